// Argument access: the signature check and the readers that take numbers,
// arrays, flags and sizes out of a builtin's arguments. Readers never change
// the stacks when they fail.
#include "engine/machine/args.h"

#include <cmath>
#include <cstring>

#include "engine/machine/context.h"
#include "engine/values/element_index.h"
#include "engine/values/push.h"
#include "engine/values/shares.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

namespace {

// Flags are compared for equality, so a descriptor that carries any other flag bit beside the
// typed-block one does not match.
bool IsBlockOfKind(const ValueDescriptor& d, int32_t kind) {
  return d.flags == kFlagTypedBlock && d.aux == kind;
}

// The two-cell minimum lets callers read the header right after this test; a shorter block is
// treated as no array at all.
bool IsArrayBlock(const ValueDescriptor& d) {
  return d.flags == kFlagTypedBlock &&
         (d.aux == kBlockNumericArray || d.aux == kBlockCharArray || d.aux == kBlockLogicalArray) &&
         d.cells >= 2;
}

// Reads the header unconditionally, so callers first establish that the value is an array block of
// at least two cells, as the predicates below do through short-circuit tests.
int32_t BlockCode(InterpreterContext* ctx, int position) {
  return ReadArrayHeader(ValueDataAt(ctx, position)).code;
}

bool IsDoubleBlock(InterpreterContext* ctx, int position, const ValueDescriptor& d) {
  if (!IsBlockOfKind(d, kBlockNumericArray) || d.cells < 2) return false;
  int32_t code = BlockCode(ctx, position);
  return code == kElemDouble || code == kElemComplexDouble;
}

bool IsSingleBlock(InterpreterContext* ctx, int position, const ValueDescriptor& d) {
  if (!IsBlockOfKind(d, kBlockNumericArray) || d.cells < 2) return false;
  int32_t code = BlockCode(ctx, position);
  return code == kElemSingle || code == kElemComplexSingle;
}

bool IsIntegerCoded(InterpreterContext* ctx, int position, const ValueDescriptor& d) {
  return IsArrayBlock(d) && IsIntegerCode(BlockCode(ctx, position));
}

// For a plain double aux is the column count and cells the number of doubles, which a complex
// value doubles. A complex 2x3 matrix has cells 12 and aux 3, so 12 / 6 gives 2 rows. Zero columns
// return early because they would divide by zero.
int32_t PlainRows(const ValueDescriptor& d) {
  if (d.aux == 0) return 0;
  int32_t perRow = d.flags == kFlagComplex ? 2 * d.aux : d.aux;
  return d.cells / perRow;
}

// Multiplies in 64 bits and checks nothing itself; the limits on dimension count, sign and total
// size are applied in GetArgDims.
int64_t HeaderNumel(const ArrayHeaderView& h) {
  int64_t n = 1;
  for (int i = 0; i < h.ndims; ++i) n *= h.dims[i];
  return n;
}

int32_t ContainerKindOf(const ValueDescriptor& d) { return d.aux; }

// Dimension record of a cell or structure array: the m int32 values of the
// NumericArray in the first element record. m = 0 when it is malformed.
const int32_t* DimensionRecordValues(const double* data, int32_t containerCells, int32_t* m) {
  *m = 0;
  // The smallest usable record is a two-cell element header followed by a two-cell array header.
  if (containerCells < 4) return nullptr;
  const ElementHeader* h = reinterpret_cast<const ElementHeader*>(data);
  // The record's own cells plus its two header cells must fit in the container, otherwise the
  // words read below could lie outside it.
  if (h->flags != kFlagTypedBlock || h->aux != kBlockNumericArray || h->cells < 2 ||
      h->cells + 2 > containerCells) {
    return nullptr;
  }
  const int32_t* w = reinterpret_cast<const int32_t*>(data + 2);
  // Only an int32 array with two dimensions, the first being 1, is accepted, which makes w[3] the
  // number of values.
  if (w[0] != kElemInt32 || w[1] != 2 || w[2] != 1) return nullptr;
  int32_t count = w[3];
  // Two int32 values share a cell, so the count is halved rounding up and the two header cells
  // added: 3 values need 2 + 2 = 4 cells.
  if (count < 0 || (count + 1) / 2 + 2 > h->cells) return nullptr;
  *m = count;
  // The values start after the four header words checked above.
  return w + 4;
}

// Number of element records of a container, bounded by its cells.
int32_t CountRecords(const double* data, int32_t cells) {
  int32_t records = 0;
  // The offset is 64-bit so that adding a large cell count from a damaged header cannot wrap it.
  for (int64_t at = 0; at < cells;) {
    const ElementHeader* h = reinterpret_cast<const ElementHeader*>(data + at);
    // A negative length would move the walk backwards, so counting stops at the last good record.
    if (h->cells < 0) break;
    at += 2 + int64_t{h->cells};
    // A record that runs past the container's end is not counted.
    if (at > cells) break;
    ++records;
  }
  return records;
}

// The element records of the list at position: for a long list shared
// from a variable's block, the count its element index keeps (made once,
// then followed through the list's writes), so that numel(c) in a loop
// costs no walk; else counted.
int32_t ListRecords(InterpreterContext* ctx, int position, const ValueDescriptor& d,
                    const double* data) {
  // The element index is tried only for shared lists of at least kElementIndexMinCells; if none
  // can be had, control falls through to the walk, which gives the count directly from the
  // records.
  if (d.cells >= kElementIndexMinCells && IsSharedValueAt(ctx, position)) {
    const ValuePlace place = SharedValuePlace(DataAt(ctx, position));
    ElementIndex index;
    if (FindElementIndex(ctx, place.block, place.offset, true, &index)) return index.records;
  }
  return CountRecords(data, d.cells);
}

// Lists and single structures report ndims 1 yet fill two entries of dims, so callers must not
// take ndims as the number of entries written. A list of 3 elements gives ndims 1, dims {1, 3} and
// numel 3; an empty one gives dims {0, 0}.
Status ContainerDims(InterpreterContext* ctx, int position, const ValueDescriptor& d,
                     int32_t* ndims, int32_t* dims, int32_t* numel) {
  const double* data = ValueDataAt(ctx, position);
  switch (ContainerKindOf(d)) {
    case kContList: {
      const int32_t records = ListRecords(ctx, position, d, data);
      *ndims = 1;
      dims[0] = records ? 1 : 0;
      dims[1] = records;
      *numel = records;
      return kOk;
    }
    case kContStruct:
      *ndims = 1;
      dims[0] = dims[1] = 1;
      *numel = 1;
      return kOk;
    case kContCell:
    case kContStructArray: {
      int32_t m = 0;
      const int32_t* values = DimensionRecordValues(data, d.cells, &m);
      // A structure array's record carries one value after its dimensions, which is left out here.
      // The values {2, 3, 4} mean 2x3x4 for a cell array but 2x3 for a structure array.
      int32_t n = ContainerKindOf(d) == kContCell ? m : m - 1;
      // The upper bound protects dims, which has room for kMaxDims entries. A malformed record
      // arrives here as a null pointer.
      if (!values || n < 2 || n > kMaxDims) return kErrWrongType;
      int64_t count = 1;
      for (int i = 0; i < n; ++i) {
        dims[i] = values[i];
        count *= values[i];
        // Testing after each factor keeps the product within 64 bits, since the previous count was
        // at most INT32_MAX. On failure, dims may already hold the leading values.
        if (values[i] < 0 || count > INT32_MAX) return kErrWrongType;
      }
      *ndims = n;
      *numel = static_cast<int32_t>(count);
      return kOk;
    }
    default:
      return kErrWrongType;
  }
}

bool IsInt32Exact(double x) {
  // The range is tested before the cast because converting an out-of-range double to an integer is
  // undefined. Writing the test negated also turns NaN away.
  if (!(x >= -2147483648.0 && x <= 2147483647.0)) return false;
  return static_cast<double>(static_cast<int32_t>(x)) == x;
}

bool IsUInt32Exact(double x) {
  // The upper bound is exclusive: 4294967295 passes and 4294967296 does not. NaN fails the negated
  // test here too.
  if (!(x >= 0.0 && x < 4294967296.0)) return false;
  return static_cast<double>(static_cast<uint32_t>(x)) == x;
}

// A null value turns this into a pure check. An unsigned result travels as its 32-bit pattern, so
// 4294967295 is stored as -1 and the caller casts it back. The error code tells which rule failed:
// signed input gives kErrNonIntArg, unsigned input kErrNonPosIntArg.
Status IntegerFromDouble(double x, bool isUnsigned, int32_t* value) {
  if (isUnsigned) {
    if (!IsUInt32Exact(x)) return kErrNonPosIntArg;
    if (value) *value = static_cast<int32_t>(static_cast<uint32_t>(x));
    return kOk;
  }
  if (!IsInt32Exact(x)) return kErrNonIntArg;
  if (value) *value = static_cast<int32_t>(x);
  return kOk;
}

// The exact value of one integer-coded element (sign- or zero-extended).
// Unsigned 64-bit values above INT64_MAX are reported as out of range.
bool IntegerElementValue(const void* data, int32_t code, int64_t* value) {
  switch (code) {
    case kElemInt8:
      *value = *static_cast<const int8_t*>(data);
      return true;
    case kElemUInt8:
      *value = *static_cast<const uint8_t*>(data);
      return true;
    case kElemInt16: {
      int16_t v;
      // Copying the bytes avoids any reliance on the alignment or declared type of the storage
      // behind data.
      std::memcpy(&v, data, 2);
      *value = v;
      return true;
    }
    case kElemUInt16: {
      uint16_t v;
      std::memcpy(&v, data, 2);
      *value = v;
      return true;
    }
    case kElemInt32: {
      int32_t v;
      std::memcpy(&v, data, 4);
      *value = v;
      return true;
    }
    case kElemUInt32: {
      uint32_t v;
      std::memcpy(&v, data, 4);
      *value = v;
      return true;
    }
    case kElemInt64: {
      std::memcpy(value, data, 8);
      return true;
    }
    // Each code without a case above is read as eight unsigned bytes, so callers must have tested
    // the code with IsIntegerCode first.
    default: {
      uint64_t v;
      std::memcpy(&v, data, 8);
      if (v > static_cast<uint64_t>(INT64_MAX)) return false;
      *value = static_cast<int64_t>(v);
      return true;
    }
  }
}

// An integer-coded argument must lie in the target's range: [-2^31, 2^31)
// signed, [0, 2^32) unsigned (then returned as its 32-bit pattern).
Status IntegerFromElement(const void* data, int32_t code, bool isUnsigned, int32_t* out) {
  int64_t v = 0;
  if (!IntegerElementValue(data, code, &v)) return kErrOutOfRangeArg;
  // The value is compared as int64, so nothing is lost before the range is known: 5000000000 is
  // refused for both targets, and 3000000000 only for the signed one.
  if (isUnsigned ? (v < 0 || v > UINT32_MAX) : (v < INT32_MIN || v > INT32_MAX)) {
    return kErrOutOfRangeArg;
  }
  // Going through unsigned types keeps the low 32 bits: 4294967295 becomes the pattern of -1,
  // while a signed -5 stays -5.
  if (out) *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
  return kOk;
}

// An integer is zero exactly when all its bytes are, so one byte test serves each width and
// signedness.
bool ElementNonzero(const uint8_t* p, int32_t size) {
  for (int i = 0; i < size; ++i) {
    if (p[i]) return true;
  }
  return false;
}

// Returns true for zero elements; GetConditionArg therefore tests numel before calling, because an
// empty condition must be false.
bool AllIntegerElementsNonzero(const uint8_t* data, int64_t numel, int32_t size) {
  for (int64_t i = 0; i < numel; ++i) {
    if (!ElementNonzero(data + i * size, size)) return false;
  }
  return true;
}

// An element counts as nonzero when either of its parts is; im is null for real data. Like the
// integer version, this returns true for zero elements, so the caller handles the empty case.
template <typename F>
bool AllFloatElementsNonzero(const F* re, const F* im, int64_t numel) {
  for (int64_t i = 0; i < numel; ++i) {
    // NaN compares unequal to zero and so counts as nonzero.
    bool nonzero = re[i] != 0 || (im && im[i] != 0);
    if (!nonzero) return false;
  }
  return true;
}

bool IsIntegerMatrix(const double* data, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (!IsInt32Exact(data[i])) return false;
  }
  return true;
}

// Tests one value against one signature letter. Cases that read data do so only after the flags
// have matched, relying on short-circuit evaluation, so reordering the conditions would read cells
// of the wrong kind.
bool MatchesLetter(InterpreterContext* ctx, int position, char letter) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  switch (letter) {
    case 'C':
      return IsPlainDouble(d.flags);
    case 'c':
      // A complex scalar occupies two cells, its real and its imaginary part.
      return IsPlainDouble(d.flags) && d.cells == (d.flags == kFlagComplex ? 2 : 1);
    case 'R':
      return IsRealPlainDouble(d.flags);
    case 'r':
      return IsRealPlainDouble(d.flags) && d.cells == 1;
    case 'I':
      return IsRealPlainDouble(d.flags) && IsIntegerMatrix(ValueDataAt(ctx, position), d.cells);
    case 'i':
      return IsRealPlainDouble(d.flags) && d.cells == 1 &&
             IsIntegerMatrix(ValueDataAt(ctx, position), 1);
    case 'A':
      return IsPlainDouble(d.flags) || IsDoubleBlock(ctx, position, d);
    case 'a':
      return IsRealPlainDouble(d.flags) ||
             (IsDoubleBlock(ctx, position, d) && BlockCode(ctx, position) == kElemDouble);
    case 'B':
      return IsSingleBlock(ctx, position, d);
    case 'b':
      return IsSingleBlock(ctx, position, d) && BlockCode(ctx, position) == kElemSingle;
    case 'j':
      return IsIntegerCoded(ctx, position, d);
    case 'S':
      return IsBlockOfKind(d, kBlockCharArray);
    case 's': {
      // The cell count is tested separately because IsBlockOfKind looks only at the kind, and the
      // header is read next.
      if (!IsBlockOfKind(d, kBlockCharArray) || d.cells < 2) return false;
      return HeaderNumel(ReadArrayHeader(ValueDataAt(ctx, position))) == 1;
    }
    case 'L':
      return IsBlockOfKind(d, kBlockLogicalArray);
    case 'l':
      return IsContainer(d) && d.aux == kContList;
    case 'e':
      return IsContainer(d) && d.aux == kContCell;
    case 'E':
      return IsContainer(d) && (d.aux == kContList || d.aux == kContCell);
    case 't':
      return IsContainer(d) && d.aux == kContStruct;
    case 'T':
      return IsContainer(d) && (d.aux == kContStruct || d.aux == kContStructArray);
    case 'f':
      return IsBlockOfKind(d, kBlockInline) || IsBlockOfKind(d, kBlockFunctionReference);
    case '?':
      return true;
    // An unknown letter matches nothing, so a mistyped signature refuses its argument instead of
    // letting it through.
    default:
      return false;
  }
}

// Objects come in two forms: containers of an object kind, and typed blocks whose kind is at or
// above kBlockFirstNativeClass.
bool IsObjectValue(const ValueDescriptor& d) {
  if (IsContainer(d)) return IsObjectKind(d.aux);
  return d.flags == kFlagTypedBlock && d.aux >= kBlockFirstNativeClass;
}

}  // namespace

ValueDescriptor ArgDescriptor(InterpreterContext* ctx, int position) {
  return ValueDescriptorAt(ctx, position);
}

double* ArgData(InterpreterContext* ctx, int position) { return ValueDataAt(ctx, position); }

Status OwnArgument(InterpreterContext* ctx, int position) {
  return MaterializeValueAt(ctx, position);
}

// Walks the signature forwards while pos falls from nargin - 1 to 0, the last argument. With
// "r[c", no arguments fail at r, one real scalar passes at the bracket, and two must match r and
// then c. Once the last letter has matched, remaining arguments are not examined.
Status CheckArgTypes(InterpreterContext* ctx, int nargin, const char* signature) {
  if (signature == nullptr) {
    for (int k = 0; k < nargin; ++k) {
      if (IsObjectValue(ValueDescriptorAt(ctx, k))) return kErrWrongArgType;
    }
    return kOk;
  }
  bool named = false;
  if (*signature == '$') {
    named = true;
    ++signature;
  }
  // An empty signature, alone or after the dollar sign, accepts whatever was passed.
  if (*signature == 0) return kOk;
  int i = 0;
  int pos = ArgsOf(ctx, nargin).At(0);  // from the first argument on
  bool optional = false;
  for (;;) {
    if (named && pos >= 0 && IsNamedArgKey(ValueDescriptorAt(ctx, pos).flags)) {
      // A named argument takes two positions, its key and then its value, and neither consumes a
      // signature letter. pos may drop below -1 here, which is why the end is tested as pos < 0.
      pos -= 2;
      continue;
    }
    char c = signature[i];
    if (pos < 0) {
      // Running out of arguments is fine at a plus because the letter before it has already
      // matched once: "r+" needs at least one real scalar.
      return (optional || c == '[' || c == '*' || c == '+') ? kOk : kErrWrongArgType;
    }
    if (c == '*') return kOk;
    if (c == '[') {
      optional = true;
      if (signature[i + 1] == 0) return kOk;
      ++i;
      continue;
    }
    // A plus repeats the letter before it; at the very start it has none and accepts any value.
    char letter = c == '+' ? (i > 0 ? signature[i - 1] : '?') : c;
    if (!MatchesLetter(ctx, pos, letter)) return kErrWrongArgType;
    --pos;
    // The index stays on the plus, so it takes all remaining arguments and nothing after it in the
    // signature is reached.
    if (c == '+') continue;
    if (signature[i + 1] == 0) return kOk;
    ++i;
  }
}

// Handles plain doubles, array blocks and the container kinds from kContList to kContStructArray.
// ndims and numel are written only on success, but dims is filled along the way and may be partly
// overwritten when an error is returned.
Status GetArgDims(InterpreterContext* ctx, int position, int32_t* ndims, int32_t* dims,
                  int32_t* numel) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  int32_t n = 0, count = 0;
  int32_t local[kMaxDims];
  // The readers below always need somewhere to put the dimensions, even if the caller wants only
  // the element count.
  int32_t* out = dims ? dims : local;
  if (IsPlainDouble(d.flags)) {
    n = 2;
    out[0] = PlainRows(d);
    // A plain matrix without rows is reported as 0x0, whatever column count its descriptor holds.
    out[1] = out[0] ? d.aux : 0;
    count = out[0] * out[1];
  } else if (IsArrayBlock(d)) {
    ArrayHeaderView h = ReadArrayHeader(ValueDataAt(ctx, position));
    // Must come before the loop, which writes one entry of dims per dimension.
    if (h.ndims < 2 || h.ndims > kMaxDims) return kErrWrongType;
    n = h.ndims;
    int64_t c = 1;
    for (int i = 0; i < n; ++i) {
      out[i] = h.dims[i];
      c *= h.dims[i];
      // Checked at each factor so that the 64-bit product cannot overflow before it is compared.
      if (h.dims[i] < 0 || c > INT32_MAX) return kErrWrongType;
    }
    count = static_cast<int32_t>(c);
  } else if (IsContainer(d) && d.aux >= kContList && d.aux <= kContStructArray) {
    Status status = ContainerDims(ctx, position, d, &n, out, &count);
    if (status != 0) return status;
  } else {
    return kErrWrongType;
  }
  if (ndims) *ndims = n;
  if (numel) *numel = count;
  return kOk;
}

// Gives direct pointers into the value without copying. Rows and columns follow the same rule as
// GetArgDims, so an empty matrix is 0x0.
Status GetMatrixArg(InterpreterContext* ctx, int position, int32_t* rows, int32_t* cols,
                    double** re, double** im) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  if (!IsPlainDouble(d.flags)) return kErrWrongType;
  int32_t r = PlainRows(d);
  double* data = ValueDataAt(ctx, position);
  if (rows) *rows = r;
  if (cols) *cols = r ? d.aux : 0;
  if (re) *re = data;
  // All real parts come first, then all imaginary ones: a complex 2x2 value has 8 cells and its
  // imaginary part starts at data + 4. A null im is how the caller learns that the value is real.
  if (im) *im = d.flags == kFlagComplex ? data + d.cells / 2 : nullptr;
  return kOk;
}

// The pointers are taken before the pop and so refer to cells just released; use them before
// anything is pushed.
Status PopMatrix(InterpreterContext* ctx, int32_t* rows, int32_t* cols, double** re, double** im) {
  Status status = GetMatrixArg(ctx, 0, rows, cols, re, im);
  if (status != 0) return status;
  PopValues(ctx, 1);
  return kOk;
}

// Presents plain matrices and double array blocks alike, so callers need not know which form holds
// the argument.
Status GetDoubleArrayArg(InterpreterContext* ctx, int position, int32_t* ndims, int32_t* dims,
                         int32_t* numel, double** re, double** im) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  if (IsPlainDouble(d.flags)) {
    int32_t rows = 0, cols = 0;
    (void)GetMatrixArg(ctx, position, &rows, &cols, re, im);  // the kind was checked above
    if (ndims) *ndims = 2;
    if (dims) {
      dims[0] = rows;
      dims[1] = cols;
    }
    if (numel) *numel = rows * cols;
    return kOk;
  }
  if (!IsDoubleBlock(ctx, position, d)) return kErrWrongType;
  double* data = ValueDataAt(ctx, position);
  ArrayHeaderView h = ReadArrayHeader(data);
  int32_t n = 0;
  // Validates the header's dimensions before any data pointer is derived from them; re and im stay
  // untouched if this fails.
  Status status = GetArgDims(ctx, position, &n, dims, numel);
  if (status != 0) return status;
  int64_t count = HeaderNumel(h);
  // The header's length depends on the number of dimensions, so the data start cannot be a fixed
  // offset.
  double* first = data + ArrayHeaderCells(h.ndims);
  if (ndims) *ndims = n;
  if (re) *re = first;
  if (im) *im = h.code == kElemComplexDouble ? first + count : nullptr;
  return kOk;
}

Status GetSingleArrayArg(InterpreterContext* ctx, int position, int32_t* ndims, int32_t* dims,
                         int32_t* numel, float** re, float** im) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  if (!IsSingleBlock(ctx, position, d)) return kErrWrongType;
  double* data = ValueDataAt(ctx, position);
  ArrayHeaderView h = ReadArrayHeader(data);
  Status status = GetArgDims(ctx, position, ndims, dims, numel);
  if (status != 0) return status;
  float* first = reinterpret_cast<float*>(data + ArrayHeaderCells(h.ndims));
  if (re) *re = first;
  // The offset counts floats, with no padding between the parts: for 3 complex singles the
  // imaginary part starts 12 bytes in, in the middle of a cell.
  if (im) *im = h.code == kElemComplexSingle ? first + HeaderNumel(h) : nullptr;
  return kOk;
}

Status GetIntegerArrayArg(InterpreterContext* ctx, int position, int32_t* ndims, int32_t* dims,
                          int32_t* numel, int32_t* elementSize, bool* isUnsigned, void** data) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  if (!IsIntegerCoded(ctx, position, d)) return kErrWrongType;
  double* block = ValueDataAt(ctx, position);
  ArrayHeaderView h = ReadArrayHeader(block);
  Status status = GetArgDims(ctx, position, ndims, dims, numel);
  if (status != 0) return status;
  // The low seven bits of the code serve as the element size in bytes, here and in the two truth
  // readers below.
  if (elementSize) *elementSize = h.code & 127;
  if (isUnsigned) *isUnsigned = IsUnsignedCode(h.code);
  if (data) *data = block + ArrayHeaderCells(h.ndims);
  return kOk;
}

Status GetRealScalarArg(InterpreterContext* ctx, int position, double* x) {
  // A real scalar on the stack itself, the common argument, is read at once.
  const ValueDescriptor* held = DescAt(ctx, position);
  if (held->flags == kFlagPlain && held->cells == 1 && held->aux == 1) {
    if (x) *x = *DataAt(ctx, position);
    return kOk;
  }
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  if (!IsPlainDouble(d.flags)) return kErrWrongType;
  int32_t rows = PlainRows(d);
  // Tested before the imaginary part is read, so an empty or larger matrix gives kErrNonScalarArg
  // even when it is complex.
  if (rows != 1 || d.aux != 1) return kErrNonScalarArg;
  const double* data = ValueDataAt(ctx, position);
  // A complex scalar whose imaginary part is zero is accepted as real; a NaN there compares
  // unequal to zero and is refused.
  if (d.flags == kFlagComplex && data[1] != 0) return kErrWrongType;
  if (x) *x = data[0];
  return kOk;
}

Status PopRealScalar(InterpreterContext* ctx, double* x) {
  Status status = GetRealScalarArg(ctx, 0, x);
  if (status == 0) PopValues(ctx, 1);
  return status;
}

Status GetComplexScalarArg(InterpreterContext* ctx, int position, double* re, double* im) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  if (!IsPlainDouble(d.flags)) return kErrWrongType;
  if (PlainRows(d) != 1 || d.aux != 1) return kErrNonScalarArg;
  const double* data = ValueDataAt(ctx, position);
  if (re) *re = data[0];
  if (im) *im = d.flags == kFlagComplex ? data[1] : 0.0;
  return kOk;
}

Status PopComplexScalar(InterpreterContext* ctx, double* re, double* im) {
  Status status = GetComplexScalarArg(ctx, 0, re, im);
  if (status == 0) PopValues(ctx, 1);
  return status;
}

// Accepts plain doubles, singles and integer-coded arrays of one element. Floating values must be
// whole and in range; integer elements need only the range test.
Status GetIntegerArg(InterpreterContext* ctx, int position, bool isUnsigned, int32_t* value) {
  // A real scalar on the stack itself, the common argument, is read at once.
  const ValueDescriptor* held = DescAt(ctx, position);
  if (held->flags == kFlagPlain && held->cells == 1 && held->aux == 1) {
    return IntegerFromDouble(*DataAt(ctx, position), isUnsigned, value);
  }
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  if (IsPlainDouble(d.flags)) {
    double x;
    Status status = GetRealScalarArg(ctx, position, &x);
    if (status != 0) return kErrWrongType;  // complex or non-scalar plain doubles
    return IntegerFromDouble(x, isUnsigned, value);
  }
  if (IsSingleBlock(ctx, position, d)) {
    int32_t numel = 0;
    float *re = nullptr, *im = nullptr;
    // The kind was checked above.
    (void)GetSingleArrayArg(ctx, position, nullptr, nullptr, &numel, &re, &im);
    // If the reader above fails, numel keeps its initial 0, so this line returns before the null
    // re could be read.
    if (numel != 1) return kErrNonScalarArg;
    if (im && im[0] != 0) return kErrWrongType;  // a NaN imaginary part included
    return IntegerFromDouble(re[0], isUnsigned, value);
  }
  if (IsIntegerCoded(ctx, position, d)) {
    double* block = ValueDataAt(ctx, position);
    ArrayHeaderView h = ReadArrayHeader(block);
    if (HeaderNumel(h) != 1) return kErrNonScalarArg;
    return IntegerFromElement(block + ArrayHeaderCells(h.ndims), h.code, isUnsigned, value);
  }
  return kErrWrongType;
}

Status PopInteger(InterpreterContext* ctx, bool isUnsigned, int32_t* value) {
  Status status = GetIntegerArg(ctx, 0, isUnsigned, value);
  if (status == 0) PopValues(ctx, 1);
  return status;
}

Status GetBooleanArg(InterpreterContext* ctx, int position, bool* value) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  if (IsPlainDouble(d.flags)) {
    // Stricter than GetRealScalarArg: a complex plain double is refused even when its imaginary
    // part is zero.
    if (d.flags != kFlagPlain || d.cells != 1) return kErrWrongType;
    double x = ValueDataAt(ctx, position)[0];
    if (value) *value = x != 0;  // NaN counts as true
    return kOk;
  }
  if (IsSingleBlock(ctx, position, d)) {
    int32_t numel = 0;
    float *re = nullptr, *im = nullptr;
    // The kind was checked above.
    (void)GetSingleArrayArg(ctx, position, nullptr, nullptr, &numel, &re, &im);
    // The initial 0 in numel again stops a failed read before re is used.
    if (numel != 1) return kErrWrongType;
    if (value) *value = re[0] != 0 || (im && im[0] != 0);
    return kOk;
  }
  if (IsIntegerCoded(ctx, position, d)) {
    double* block = ValueDataAt(ctx, position);
    ArrayHeaderView h = ReadArrayHeader(block);
    if (HeaderNumel(h) != 1) return kErrWrongType;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(block + ArrayHeaderCells(h.ndims));
    if (value) *value = ElementNonzero(p, h.code & 127);
    return kOk;
  }
  return kErrWrongType;
}

Status PopBoolean(InterpreterContext* ctx, bool* value) {
  Status status = GetBooleanArg(ctx, 0, value);
  if (status == 0) PopValues(ctx, 1);
  return status;
}

// A condition holds only if the value has elements and all of them are nonzero: [1 0 2] is false,
// and so are an empty array and a null block. An error is returned only for kinds that have no
// truth value, and value is then left alone.
Status GetConditionArg(InterpreterContext* ctx, int position, bool* value) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  bool result = false;
  if (IsBlockOfKind(d, kBlockNull)) {
    result = false;
  } else if (IsPlainDouble(d.flags)) {
    const double* data = ValueDataAt(ctx, position);
    // A complex matrix has two cells per element, so half its cells is both the element count and
    // the offset of the imaginary parts.
    int32_t count = d.flags == kFlagComplex ? d.cells / 2 : d.cells;
    result = count > 0 &&
             AllFloatElementsNonzero(data, d.flags == kFlagComplex ? data + count : nullptr,
                                     int64_t{count});
  } else if (IsArrayBlock(d)) {
    double* block = ValueDataAt(ctx, position);
    ArrayHeaderView h = ReadArrayHeader(block);
    int64_t numel = HeaderNumel(h);
    const void* first = block + ArrayHeaderCells(h.ndims);
    if (IsIntegerCode(h.code)) {
      result = numel > 0 &&
               AllIntegerElementsNonzero(static_cast<const uint8_t*>(first), numel, h.code & 127);
    } else if (h.code == kElemDouble || h.code == kElemComplexDouble) {
      const double* re = static_cast<const double*>(first);
      result = numel > 0 && AllFloatElementsNonzero(
                                re, h.code == kElemComplexDouble ? re + numel : nullptr, numel);
    } else if (h.code == kElemSingle || h.code == kElemComplexSingle) {
      const float* re = static_cast<const float*>(first);
      result = numel > 0 && AllFloatElementsNonzero(
                                re, h.code == kElemComplexSingle ? re + numel : nullptr, numel);
    } else {
      return kErrWrongBoolType;
    }
  } else {
    return kErrWrongBoolType;
  }
  if (value) *value = result;
  return kOk;
}

namespace {

// A logical scalar lies in three cells: a 2-D header and its byte.
constexpr int32_t kLogicalScalarCells = 3;

// The truth of a scalar the stack holds itself, as most conditions are (a
// comparison's or a test's logical result, a real number), read where it
// lies; false for any other value, which the general reading answers.
bool ScalarConditionOnTop(InterpreterContext* ctx, bool* value) {
  // With no descriptor on the stack there is nothing at position 0 to look at; the general path
  // then deals with the call.
  if (ctx->descTop < kDescWords) return false;
  const ValueDescriptor* d = DescAt(ctx, 0);
  // The top value's data ends at dataTop, so its start is found by stepping back its cells. This
  // holds only for a value stored on the stack, hence nothing is read through it until the flags
  // have matched.
  const double* data = ctx->dataBase + ctx->dataTop - d->cells;
  if (d->flags == kFlagPlain && d->cells == 1 && d->aux == 1) {
    *value = data[0] != 0;  // NaN counts as nonzero, as in the general reading
    return true;
  }
  // The exact cell count is checked first, so the header and the byte behind it are present when
  // they are read.
  if (d->flags != kFlagTypedBlock || d->aux != kBlockLogicalArray ||
      d->cells != kLogicalScalarCells) {
    return false;
  }
  const ArrayHeaderView h = ReadArrayHeader(data);
  if (h.code != kElemLogical || h.ndims != 2 || h.dims[0] != 1 || h.dims[1] != 1) return false;
  *value = *reinterpret_cast<const uint8_t*>(data + ArrayHeaderCells(2)) != 0;
  return true;
}

}  // namespace

// Tries the quick reading first and falls back on GetConditionArg, so both must agree on what
// counts as true. The local truth is needed because the quick reader writes its result without a
// null test.
Status PopCondition(InterpreterContext* ctx, bool* value) {
  bool truth = false;
  if (ScalarConditionOnTop(ctx, &truth)) {
    if (value) *value = truth;
    PopValues(ctx, 1);
    return kOk;
  }
  Status status = GetConditionArg(ctx, 0, value);
  if (status == 0) PopValues(ctx, 1);
  return status;
}

// Turns size arguments into dimensions: none gives 1x1, a scalar n gives n x n, a vector gives one
// dimension per element, and several arguments give one each. firstPosition is the highest
// position, with later arguments below it. ndims and dims are written without a null test, so both
// must be supplied.
Status GetDimensionArgs(InterpreterContext* ctx, int count, int firstPosition, int32_t* ndims,
                        int32_t* dims, int32_t* numel) {
  // All kinds are checked up front, so a wrong type is reported even if an earlier size would
  // already have made the result empty.
  for (int k = 0; k < count; ++k) {
    if (!IsPlainDouble(ValueDescriptorAt(ctx, firstPosition - k).flags)) return kErrWrongType;
  }
  int32_t n = 0;
  // An empty result is reported as 0x0, however many sizes were given.
  auto emptyResult = [&]() {
    *ndims = 2;
    dims[0] = dims[1] = 0;
    if (numel) *numel = 0;
    return kOk;
  };
  if (count == 0) {
    n = 2;
    dims[0] = dims[1] = 1;
  } else if (count == 1) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    // Every position was checked above.
    (void)GetMatrixArg(ctx, firstPosition, &rows, &cols, &re, nullptr);
    int64_t elements = int64_t{rows} * cols;
    if (elements == 1) {
      double x = re[0];
      // Refusing large values before the cast also bounds the square: 16383 x 16383 is 268402689,
      // which fits an int32. NaN compares false here and is caught on the next line.
      if (x > 16383) return kErrObjTooLarge;
      if (!(x > 0)) return emptyResult();  // zero, negative and NaN
      n = 2;
      dims[0] = dims[1] = static_cast<int32_t>(x);
      // The cast drops the fraction, so 3.7 gives 3x3, while 0.5 becomes 0 and empties the result
      // here.
      if (dims[0] < 1) return emptyResult();
    } else {
      if (elements > kMaxDims) return kErrObjTooLarge;
      n = static_cast<int32_t>(elements);
      for (int i = 0; i < n; ++i) {
        double x = re[i];
        // The first offending element decides: [0 1e12] gives an empty result, but [1e12 0] is too
        // large. The test also keeps the cast below in range, where 2.9 becomes 2.
        if (!(x >= 1) || x > INT32_MAX) {  // below 1 (or NaN) empties the result
          if (x >= 1) return kErrObjTooLarge;
          return emptyResult();
        }
        dims[i] = static_cast<int32_t>(x);
      }
    }
  } else {
    if (count > kMaxDims) return kErrObjTooLarge;
    n = count;
    for (int k = 0; k < count; ++k) {
      int32_t v = 0;
      // Separate sizes must be whole numbers, unlike the scalar and vector forms, which drop the
      // fraction: 2.5 gives kErrNonIntArg.
      Status status = GetIntegerArg(ctx, firstPosition - k, false, &v);
      if (status != 0) return status;
      // Returns at once, so the values of later sizes are not examined, only their kind as checked
      // above.
      if (v <= 0) return emptyResult();
      dims[k] = v;
    }
  }
  // Several factors near 2^31 would overflow a 64-bit integer, whereas long double only loses
  // precision far above the limit tested next. 50000 x 50000 is 2500000000 and is refused.
  long double product = 1;
  for (int i = 0; i < n; ++i) product *= dims[i];
  if (product > 2147483647.0L) return kErrObjTooLarge;
  *ndims = n;
  if (numel) *numel = static_cast<int32_t>(product);
  return kOk;
}

Status GetTypedBlockArg(InterpreterContext* ctx, int position, int32_t* bytes, int32_t* kind,
                        void** data) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  if (d.flags != kFlagTypedBlock) return kErrWrongType;
  // This is the block's whole storage in 8-byte cells, header and padding included, not the size
  // of its payload: a logical scalar of three cells reports 24 bytes.
  if (bytes) *bytes = d.cells * 8;
  if (kind) *kind = d.aux;
  if (data) *data = ValueDataAt(ctx, position);
  return kOk;
}

Status GetClassBlockArg(InterpreterContext* ctx, int position, int32_t* bytes, void** data) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  // The block must belong to the class in ctx->currentClass. The second test is still needed, so
  // that a currentClass below the native class range cannot match an ordinary block such as a char
  // array.
  if (d.flags != kFlagTypedBlock || d.aux != ctx->currentClass ||
      d.aux < kBlockFirstNativeClass) {
    return kErrWrongType;
  }
  if (bytes) *bytes = d.cells * 8;
  if (data) *data = ValueDataAt(ctx, position);
  return kOk;
}

bool GetResumeMarker(InterpreterContext* ctx, int position, int32_t* state) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  // The marker is a bit that may stand beside others, so it is masked rather than compared; aux
  // then carries the state.
  if (!(d.flags & kFlagResumeMarker)) return false;
  if (state) *state = d.aux;
  return true;
}

bool IsCharArg(InterpreterContext* ctx, int position) {
  return IsBlockOfKind(ValueDescriptorAt(ctx, position), kBlockCharArray);
}
bool IsLogicalArg(InterpreterContext* ctx, int position) {
  return IsBlockOfKind(ValueDescriptorAt(ctx, position), kBlockLogicalArray);
}
bool IsNullArg(InterpreterContext* ctx, int position) {
  return IsBlockOfKind(ValueDescriptorAt(ctx, position), kBlockNull);
}
bool IsListOrCellArg(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  return IsContainer(d) && (d.aux == kContList || d.aux == kContCell);
}
bool IsStructArg(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  return IsContainer(d) && (d.aux == kContStruct || d.aux == kContStructArray);
}
// Covers object containers only; blocks of native classes, which CheckArgTypes also refuses under
// a null signature, give false here.
bool IsObjectArg(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  return IsContainer(d) && IsObjectKind(d.aux);
}

}  // namespace kx
