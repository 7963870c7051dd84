// File and stream builtins over the stream dispatchers: arrays become bytes
// (and bytes arrays) in storage order under a precision name, and the
// control builtins map the answers of "+iocontrol" to their outputs.
//
// Binary reads of unknown length run into the free data space above the
// stack top, and the result array is then pushed over the bytes already in
// place; nothing pushes while those bytes are unclaimed.
#include "engine/streams/fileio_builtins.h"

#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/machine/context.h"
#include "engine/machine/convert.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"

namespace kx {

// Each row reads name, size, isUnsigned, swap, isChar, isFloat. The suffix is joined to the name
// by literal concatenation, and the three swap arguments go to the 2, 4 and 8 byte elements, so
// (";b", 1, 1, 1) yields {"int16;b", 2, 0, 1, 0, 0}. One-byte rows have a fixed swap of 0, since a
// single byte has no order.
#define KX_PRECISION_ROWS(suffix, swap2, swap4, swap8)                            \
  {"int8" suffix, 1, 0, 0, 0, 0}, {"int16" suffix, 2, 0, swap2, 0, 0},            \
      {"int32" suffix, 4, 0, swap4, 0, 0}, {"int64" suffix, 8, 0, swap8, 0, 0},   \
      {"uint8" suffix, 1, 1, 0, 0, 0}, {"uint16" suffix, 2, 1, swap2, 0, 0},      \
      {"uint32" suffix, 4, 1, swap4, 0, 0}, {"uint64" suffix, 8, 1, swap8, 0, 0}, \
      {"char" suffix, 1, 0, 0, 1, 0}, {"uchar" suffix, 1, 1, 0, 1, 0},            \
      {"single" suffix, 4, 0, swap4, 0, 1}, {                                     \
    "double" suffix, 8, 0, swap8, 0, 1                                            \
  }

// Three expansions of twelve rows give the 36 names. The last row must stay last: its empty name
// is what stops the search loop in PrecisionFromName.
const PrecisionRow kPrecisionTable[kPrecisionRows + 1] = {
    KX_PRECISION_ROWS("", 0, 0, 0),
    KX_PRECISION_ROWS(";l", 0, 0, 0),
    KX_PRECISION_ROWS(";b", 1, 1, 1),
    {"", 0, 0, 0, 0, 0},
};

#undef KX_PRECISION_ROWS

namespace {

// "double" is set apart because its results are plain matrices without array header cells, while
// "single" and the integer names have a header in front of their elements.
bool IsDoublePrecision(const BinaryPrecision& p) { return p.isFloat && p.size == 8; }

// Elements a result array of the precision's class may hold.
int64_t MaxElements(const BinaryPrecision& p) {
  if (IsDoublePrecision(p)) return kMaxPlainCells;
  if (p.isFloat) return kMaxFloatElements;
  return kMaxIntegerElements;
}

// Header cells in front of the elements of a two-dimensional result.
int32_t ResultHeaderCells(const BinaryPrecision& p) {
  // This has to agree with where AllocResultArray places the elements: ReadFromStream puts bytes
  // at the stack top plus this offset before the array exists.
  return IsDoublePrecision(p) ? 0 : ArrayHeaderCells(2);
}

// Pushes a rows x cols array of the precision's class (a plain matrix for
// "double"); the elements are left as they are in the data space.
Status AllocResultArray(InterpreterContext* ctx, const BinaryPrecision& p, int64_t rows,
                        int64_t cols, uint8_t** data) {
  // Both counts are checked before the casts to int32 below, which would otherwise cut a large
  // count down to a wrong but plausible one.
  if (rows < 0 || cols < 0 || rows > INT32_MAX || cols > INT32_MAX) return kErrDataOverflow;
  // Dividing the limit instead of multiplying the counts keeps the test free of overflow, and cols
  // > 0 guards the division. An array with zero columns passes with any row count that fits int32.
  if (cols > 0 && rows > MaxElements(p) / cols) return kErrDataOverflow;
  const int32_t dims[2] = {static_cast<int32_t>(rows), static_cast<int32_t>(cols)};
  if (IsDoublePrecision(p)) {
    double* re = nullptr;
    const Status status = AllocMatrix(ctx, dims[0], dims[1], &re, nullptr);
    if (data) *data = reinterpret_cast<uint8_t*>(re);
    return status;
  }
  if (p.isFloat) {
    float* re = nullptr;
    const Status status = AllocSingleArray(ctx, 2, dims, &re, nullptr);
    if (data) *data = reinterpret_cast<uint8_t*>(re);
    return status;
  }
  void* elements = nullptr;
  const Status status = AllocIntegerArray(ctx, 2, dims, p.size, p.isUnsigned, &elements);
  if (data) *data = static_cast<uint8_t*>(elements);
  return status;
}

// Reverses the bytes of each of count elements of size bytes.
void SwapElementBytes(uint8_t* data, int64_t count, int32_t size) {
  // One-byte elements have nothing to reverse, and a null pointer is accepted as nothing to do.
  if (size < 2 || data == nullptr) return;
  for (int64_t i = 0; i < count; ++i) {
    uint8_t* e = data + i * size;
    // The two indexes walk inward and swap pairs: for size 4, bytes 01 02 03 04 swap at 0 and 3,
    // then at 1 and 2, giving 04 03 02 01.
    for (int32_t a = 0, b = size - 1; a < b; ++a, --b) {
      const uint8_t t = e[a];
      e[a] = e[b];
      e[b] = t;
    }
  }
}

// --- size argument ---------------------------------------------------------------

struct ReadShape {
  bool unlimited = true;  // rows: everything there is
  // Meaningful only once unlimited is false.
  int64_t rows = 0;
  bool colsGiven = false;
  int64_t cols = 1;
};

constexpr int64_t kRowLimit = int64_t{1} << 40;  // beyond any array; keeps products exact

Status ReadSizeArg(InterpreterContext* ctx, int position, ReadShape* shape) {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  Status status = GetMatrixArg(ctx, position, &rows, &cols, &re, &im);
  if (status != 0) return status;
  if (im != nullptr) return kErrWrongType;
  const int64_t n = int64_t{rows} * cols;
  if (n > 2) return kErrBadSize;
  if (n >= 1) {
    const double t = std::trunc(re[0]);
    if (std::isfinite(t) && t >= 0) {
      shape->unlimited = false;
      // The comparison is made on the double, before the cast, because converting a double beyond
      // the int64 range is undefined.
      shape->rows = t > static_cast<double>(kRowLimit) ? kRowLimit : static_cast<int64_t>(t);
    }
  }
  if (n == 2) {
    const double t = std::trunc(re[1]);
    // Unlike the row count, the column count has no "everything" meaning, so Inf and NaN are
    // errors here.
    if (!std::isfinite(t)) return kErrBadSize;
    shape->colsGiven = true;
    // A count beyond any array is kept finite; the allocation refuses it.
    const double capped = t > INT32_MAX ? INT32_MAX : t;
    // A negative count falls back to one column, but colsGiven stays true, which later keeps
    // "*char" results from being turned into a row. Zero is kept as it is, and ReadBinaryData
    // answers it with an empty result.
    shape->cols = t < 0 ? 1 : static_cast<int64_t>(capped);
  }
  return kOk;
}

// --- reading ------------------------------------------------------------------------

// The bytes of a sread source: a char array (the low byte of each unit) or
// an array of one-byte integers or logicals.
struct ByteSource {
  const uint8_t* bytes = nullptr;   // one-byte elements
  const char16_t* units = nullptr;  // char units
  int64_t count = 0;
  // A non-null units pointer selects the text form. Only the low byte counts there, so the unit
  // 0x0141 reads as 0x41.
  uint8_t At(int64_t i) const { return units ? static_cast<uint8_t>(units[i]) : bytes[i]; }
};

// The source points at the elements of the argument and holds no copy of its own, so the argument
// has to stay on the stack until the last At() call.
Status ReadByteSource(InterpreterContext* ctx, int position, ByteSource* source) {
  if (IsCharArg(ctx, position)) {
    char16_t* units = nullptr;
    int32_t n = 0;
    const Status status = GetWideStringArg(ctx, position, &units, &n);
    if (status != 0) return status;
    source->units = units;
    source->count = n;
    return kOk;
  }
  int32_t ndims = 0;
  int32_t numel = 0;
  if (IsLogicalArg(ctx, position)) {
    const Status status = GetArgDims(ctx, position, &ndims, nullptr, &numel);
    if (status != 0) return status;
    const double* data = DataAt(ctx, position);
    // Logical elements take one byte each behind the header, and the block must have the cells to
    // hold them. With a header of one cell, 9 elements need 8 + 9 = 17 bytes, hence three cells; a
    // shorter block is refused before its bytes are read.
    const int64_t needed = int64_t{ArrayHeaderCells(ndims)} * 8 + numel;
    if (needed > int64_t{DescAt(ctx, position)->cells} * 8) return kErrWrongType;
    source->bytes = reinterpret_cast<const uint8_t*>(data + ArrayHeaderCells(ndims));
    source->count = numel;
    return kOk;
  }
  int32_t size = 0;
  void* data = nullptr;
  const Status status =
      GetIntegerArrayArg(ctx, position, &ndims, nullptr, &numel, &size, nullptr, &data);
  // Failures of the lookup and integer arrays of wider elements get the same answer, whatever
  // status the lookup gave.
  if (status != 0 || size != 1) return kErrWrongType;
  source->bytes = static_cast<const uint8_t*>(data);
  source->count = numel;
  return kOk;
}

// sread: the array of the rows the source holds, then the inputs removed.
Status ReadFromSource(InterpreterContext* ctx, int nargin, const BinaryPrecision& p,
                      const ReadShape& shape, int64_t cols, int64_t* count) {
  ByteSource source;
  Status status = ReadByteSource(ctx, ArgsOf(ctx, nargin).At(0), &source);
  if (status != 0) return status;
  // ReadBinaryData has already turned away zero columns and ReadSizeArg negative ones, so rowBytes
  // is at least 1 and the division below is defined.
  const int64_t rowBytes = cols * p.size;
  // Only whole rows count: 10 source bytes read as "int16" in 2 columns make rowBytes 4 and 2
  // rows, and the last 2 bytes are ignored.
  const int64_t available = source.count / rowBytes;
  // Asking for more rows than the source holds is not an error; the result is just shorter.
  const int64_t rows = shape.unlimited || shape.rows > available ? available : shape.rows;
  uint8_t* data = nullptr;
  // The result is pushed above the inputs, which are still needed as the source of the copy loop;
  // they are removed from below it at the very end.
  status = AllocResultArray(ctx, p, rows, cols, &data);
  if (status != 0) return status;
  const int64_t bytes = rows * rowBytes;
  for (int64_t i = 0; i < bytes; ++i) data[i] = source.At(i);
  if (p.swap) SwapElementBytes(data, rows * cols, p.size);
  *count = rows * cols;
  return DropBelowResults(ctx, 1, nargin);
}

// Reads up to capacity bytes at data; a read that delivers bytes and then
// has to wait, or meets the end, still counts as a success.
Status ReadRawBytes(InterpreterContext* ctx, FileDescriptor fd, uint8_t* data, int64_t capacity,
                    int32_t* got) {
  *got = 0;
  // StreamRead counts in int32, so one call is limited to that range.
  const int32_t room = capacity > INT32_MAX ? INT32_MAX : static_cast<int32_t>(capacity);
  Status status = StreamRead(ctx, fd, reinterpret_cast<char*>(data), room, false, got);
  // This holds even when no byte arrived: the caller then sees success with *got at 0 and builds
  // an array with no rows. The end of the stream differs, as it stays an error when nothing was
  // read.
  if (status == kCtlRetryLater) status = kOk;
  if (status == kErrEof && *got > 0) status = kOk;
  return status;
}

// fread: the array of the whole rows that arrived (the inputs are gone).
Status ReadFromStream(InterpreterContext* ctx, FileDescriptor fd, const BinaryPrecision& p,
                      const ReadShape& shape, int64_t cols, int64_t* count) {
  const int64_t rowBytes = cols * p.size;
  // A hint: the answer does not matter.
  (void)StreamControl(ctx, fd, IocBeforeRawRead, 0, nullptr, nullptr);
  uint8_t* data = nullptr;
  int32_t got = 0;
  if (!shape.unlimited) {
    // Keeps the byte count within int32 and the product below from overflowing. It is decided
    // before anything is pushed or read.
    if (shape.rows > INT32_MAX / rowBytes) return kErrDataOverflow;
    const int64_t bytes = shape.rows * rowBytes;
    // This array only reserves room for the full request. It is popped after the read, and a
    // second one sized to the rows that arrived is pushed over the same bytes further down.
    Status status = AllocResultArray(ctx, p, shape.rows, cols, &data);
    if (status != 0) return status;
    status = ReadRawBytes(ctx, fd, data, bytes, &got);
    // Popped before the status is looked at, so the reservation is gone on failure too. The bytes
    // stay in the data space, and no push may come between this line and the final allocation.
    PopValues(ctx, 1);
    if (status != 0) return status;
  } else {
    // The bytes run into the free space; the array is pushed over them.
    if (FreeDescriptorInts(ctx) <= 3) return kErrStackOverflow;
    // The header of the future array is set aside first. The difference can be negative when
    // little space is left; the capacity test below catches that.
    const int64_t cells = int64_t{FreeDataCells(ctx)} - ResultHeaderCells(p);
    int64_t capacity = cells * 8;
    // Bytes for more elements than any array holds: no room would help.
    const bool arrayLimit = capacity >= MaxElements(p) * p.size;
    if (arrayLimit) capacity = MaxElements(p) * p.size;
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    if (capacity <= 0) return kErrDataOverflow;
    // Exactly where AllocResultArray will place the elements of this class, so the later push
    // finds them without a copy.
    data = reinterpret_cast<uint8_t*>(DataTopPtr(ctx) + ResultHeaderCells(p));
    // The stack top does not cover these bytes yet; anything pushed before the array claims them
    // would overwrite them.
    const Status status = ReadRawBytes(ctx, fd, data, capacity, &got);
    if (status != 0) return status;
    // There may be more than fits.
    if (got >= capacity) return arrayLimit ? kErrObjTooLarge : kErrDataOverflow;
  }
  // The division drops an incomplete last row: with "int16" and 2 columns, 10 bytes received give
  // 2 rows, and the last 2 bytes are not part of the result.
  const int64_t rows = got / rowBytes;
  // The allocator leaves the elements untouched, which is what turns the bytes already in place
  // into the array's contents. Swapping waits until the array owns them.
  const Status status = AllocResultArray(ctx, p, rows, cols, &data);
  if (status != 0) return status;
  if (p.swap) SwapElementBytes(data, rows * cols, p.size);
  *count = rows * cols;
  return kOk;
}

// The class of the result: double unless "*" keeps the precision's class;
// "*char" and "*uchar" give char arrays (a row when no column count was
// given).
Status ConvertResultClass(InterpreterContext* ctx, const BinaryPrecision& p, bool colsGiven,
                          int64_t count) {
  // Without "*" even the character names end as doubles, so "char" gives numbers and "*char" gives
  // text.
  if (!p.keepClass) return ConvertArgToFloatClass(ctx, 0, false, nullptr);
  // For the other "*" names the array already has the right class, because AllocResultArray built
  // it from the same precision.
  if (!p.isChar) return kOk;
  Status status = ConvertArgToIntegerClass(ctx, 0, 2, true, false);
  if (status != 0) return status;
  // The preceding conversion made two-byte unsigned elements, so changing the tag alone makes them
  // text; doing it before that conversion would label one-byte elements as char units.
  DescAt(ctx, 0)->aux = kBlockCharArray;  // uint16 and char share the element code
  // With given columns the requested shape is kept, and an empty result has nothing to reshape.
  // Otherwise the data is a single column, so count equals its rows and fits int32: 5 characters
  // go from 5 x 1 to 1 x 5.
  if (colsGiven || count == 0) return kOk;
  const int32_t dims[2] = {1, static_cast<int32_t>(count)};
  return ReshapeTop(ctx, 2, dims);
}

// The count goes down first so that the data ends on top, the same order ReadBinaryData produces
// for a real read. The result is a plain empty matrix even when "*" asked for another class.
Status PushEmptyReadResult(InterpreterContext* ctx, int nargout) {
  if (nargout == 2) {
    Status status = PushRealScalar(ctx, 0);
    if (status != 0) return status;
  }
  return nargout > 0 ? PushEmptyMatrix(ctx) : kOk;
}

// --- writing --------------------------------------------------------------------------

// The elements of the converted value on top, as bytes in storage order
// (only the real parts of complex values).
Status TopElementBytes(InterpreterContext* ctx, const BinaryPrecision& p, const uint8_t** data,
                       int32_t* numel) {
  // Relies on ConvertForWriting having run with the same precision: the getters are chosen by p
  // alone, and callers step through the bytes in units of p.size.
  if (IsDoublePrecision(p)) {
    double* re = nullptr;
    const Status status = GetDoubleArrayArg(ctx, 0, nullptr, nullptr, numel, &re, nullptr);
    *data = reinterpret_cast<const uint8_t*>(re);
    return status;
  }
  if (p.isFloat) {
    float* re = nullptr;
    const Status status = GetSingleArrayArg(ctx, 0, nullptr, nullptr, numel, &re, nullptr);
    *data = reinterpret_cast<const uint8_t*>(re);
    return status;
  }
  void* elements = nullptr;
  const Status status =
      GetIntegerArrayArg(ctx, 0, nullptr, nullptr, numel, nullptr, nullptr, &elements);
  *data = static_cast<const uint8_t*>(elements);
  return status;
}

// Converts the value on top in place; among the float names, size 4 selects single and size 8
// double.
Status ConvertForWriting(InterpreterContext* ctx, const BinaryPrecision& p) {
  if (p.isFloat) return ConvertArgToFloatClass(ctx, 0, p.size == 4, nullptr);
  return ConvertArgToIntegerClass(ctx, 0, p.size, p.isUnsigned, false);
}

Status CheckArgCount(int nargin, int least, int most) {
  if (nargin < least) return kErrTooFewArgin;
  if (nargin > most) return kErrTooManyArgin;
  return kOk;
}

// The void value for callers that did not say how many outputs they want.
Status FinishWithoutResult(InterpreterContext* ctx, int nargout) {
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

// Reads the descriptor (an integer) at a position.
Status GetIntegerDescriptor(InterpreterContext* ctx, int position, FileDescriptor* fd) {
  // The control builtins leave the check of the number to GetIntegerArg, while fread and fwrite
  // truncate first, through GetDescriptorArg.
  return GetIntegerArg(ctx, position, false, fd);
}

}  // namespace

// --- shared readers -------------------------------------------------------------------

Status PrecisionFromName(InterpreterContext* ctx, KeepClassPrefix keep, BinaryPrecision* p) {
  char16_t* units = nullptr;
  int32_t length = 0;
  Status status = GetWideStringArg(ctx, 0, &units, &length);
  if (status != 0) return status;
  if (length > kPrecisionNameLimit) return kErrObjTooLarge;
  int32_t start = 0;
  // The star is skipped, so "*int16" is compared as the five characters "int16". Where the prefix
  // is refused the star stays part of the name, and the search ends in kErrUnknownOpt.
  if (keep == KeepClassPrefix::kAllowed && length > 0 && units[0] == u'*') start = 1;
  // An empty name matches no row, because the loop stops at the empty row before comparing it.
  for (const PrecisionRow* row = kPrecisionTable; row->name[0] != 0; ++row) {
    const int32_t n = static_cast<int32_t>(std::strlen(row->name));
    // Comparing lengths first makes the match exact, so "int8" cannot match the start of "int8;b".
    if (n != length - start) continue;
    int32_t i = 0;
    while (i < n && units[start + i] == static_cast<char16_t>(row->name[i])) ++i;
    if (i < n) continue;
    p->size = row->size;
    p->isUnsigned = row->isUnsigned != 0;
    p->swap = row->swap != 0;
    p->isChar = row->isChar != 0;
    p->isFloat = row->isFloat != 0;
    if (keep == KeepClassPrefix::kAllowed) p->keepClass = start == 1;
    return kOk;
  }
  return kErrUnknownOpt;
}

Status GetTruncatedScalarArg(InterpreterContext* ctx, int position, double* value) {
  double x = 0;
  const Status status = GetRealScalarArg(ctx, position, &x);
  // Only this status is translated; other failures, such as a value that is not a scalar, pass
  // through as they came.
  if (status == kErrWrongType) return kErrWrongArgType;
  if (status != 0) return status;
  *value = std::trunc(x);
  return kOk;
}

Status GetDescriptorArg(InterpreterContext* ctx, int position, FileDescriptor* fd) {
  double x = 0;
  const Status status = GetTruncatedScalarArg(ctx, position, &x);
  if (status != 0) return status;
  // The cast below is defined only inside the int32 range. The upper bound is excluded because
  // 2^31 is one more than the largest int32.
  if (!(x >= -kTwoPow31 && x < kTwoPow31)) return kErrBadFileID;  // NaN too
  *fd = static_cast<FileDescriptor>(x);
  return kOk;
}

// --- reading and writing arrays ------------------------------------------------------------

Status ReadBinaryData(InterpreterContext* ctx, int nargin, int nargout, BinaryReadSource source) {
  Status status = CheckArgCount(nargin, 1, 3);
  if (status != 0) return status;
  if (nargout > 2) return kErrTooManyArgout;
  // A caller that does not state its outputs gets the data alone.
  if (nargout < 0) nargout = 1;
  status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;

  const Args a = ArgsOf(ctx, nargin);
  BinaryPrecision p;
  if (nargin == 3 && (status = PrecisionFromName(ctx, KeepClassPrefix::kAllowed, &p)) != 0)
    return status;
  ReadShape shape;
  if (nargin >= 2 && (status = ReadSizeArg(ctx, a.At(1), &shape)) != 0) return status;
  const int64_t cols = shape.colsGiven ? shape.cols : 1;
  // Answered without looking at the first input: no descriptor is checked and no stream is
  // touched. It also keeps a zero column count away from the divisions by rowBytes in both
  // readers.
  if ((!shape.unlimited && shape.rows == 0) || cols == 0) {
    PopValues(ctx, nargin);
    return PushEmptyReadResult(ctx, nargout);
  }

  int64_t count = 0;
  if (source == BinaryReadSource::kStream) {
    FileDescriptor fd = 0;
    status = GetDescriptorArg(ctx, a.At(0), &fd);
    if (status != 0) return status;
    // All inputs are in locals by now. They must go before the read, since the unlimited form
    // reads straight into the space above the stack top.
    PopValues(ctx, nargin);
    status = ReadFromStream(ctx, fd, p, shape, cols, &count);
  } else {
    status = ReadFromSource(ctx, nargin, p, shape, cols, &count);
  }
  if (status != 0) return status;
  status = ConvertResultClass(ctx, p, shape.colsGiven, count);
  if (status != 0) return status;
  // The read has still taken place and moved the stream; only its value is dropped.
  if (nargout == 0) {
    PopValues(ctx, 1);
    return kOk;
  }
  if (nargout == 2) {
    // The count is in elements, not bytes: 10 bytes read as "int16" count as 5. It is pushed above
    // the data and then rolled beneath it.
    status = PushRealScalar(ctx, static_cast<double>(count));
    if (status != 0) return status;
    RollValues(ctx, 2, 1);
  }
  return kOk;
}

Status WriteBinaryData(InterpreterContext* ctx, int nargin, int nargout, BinaryWriteTarget target) {
  (void)nargout;  // one result, always
  const bool toStream = target == BinaryWriteTarget::kStream;
  Status status = toStream ? CheckArgCount(nargin, 2, 3) : CheckArgCount(nargin, 1, 2);
  if (status != 0) return status;
  status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;

  int n = nargin;
  BinaryPrecision p;
  if (n == (toStream ? 3 : 2)) {
    status = PrecisionFromName(ctx, KeepClassPrefix::kRefused, &p);
    if (status != 0) return status;
    // With the precision gone, the data is on top at position 0 and, for fwrite, the descriptor at
    // position 1; the steps below depend on those positions.
    PopValues(ctx, 1);
    --n;
  }
  status = ConvertForWriting(ctx, p);
  if (status != 0) return status;
  FileDescriptor fd = 0;
  if (toStream && (status = GetDescriptorArg(ctx, 1, &fd)) != 0) return status;

  const uint8_t* source = nullptr;
  int32_t numel = 0;
  status = TopElementBytes(ctx, p, &source, &numel);
  if (status != 0) return status;
  const int64_t bytes = int64_t{numel} * p.size;
  // The output has one element per byte, so the byte count, not numel, is held against the element
  // limit before it is narrowed to int32.
  if (bytes > kMaxIntegerElements) return kErrDataOverflow;

  uint8_t* out = nullptr;
  char16_t* units = nullptr;
  // fwrite shares the byte row with bwrite, using it as a temporary buffer. Either row is pushed
  // above the inputs, so source stays readable during the copy.
  if (target == BinaryWriteTarget::kCharRow) {
    status = AllocCharRow(ctx, static_cast<int32_t>(bytes), &units);
  } else {
    const int32_t dims[2] = {1, static_cast<int32_t>(bytes)};
    void* data = nullptr;
    status = AllocIntegerArray(ctx, 2, dims, 1, true, &data);
    out = static_cast<uint8_t*>(data);
  }
  if (status != 0) return status;
  for (int32_t i = 0; i < numel; ++i) {
    for (int32_t b = 0; b < p.size; ++b) {
      // With swap set the element is read from its far end: output bytes 0 1 2 3 of a four-byte
      // element come from source bytes 3 2 1 0. The converted input itself is not changed.
      const uint8_t byte = source[int64_t{i} * p.size + (p.swap ? p.size - 1 - b : b)];
      const int64_t at = int64_t{i} * p.size + b;
      if (units) {
        // Each byte becomes one char unit from 0 to 255, which sread turns back into the same
        // byte.
        units[at] = byte;
      } else {
        out[at] = byte;
      }
    }
  }
  if (!toStream) return DropBelowResults(ctx, 1, n);

  status = StreamWrite(ctx, fd, reinterpret_cast<const char*>(out), static_cast<int32_t>(bytes));
  // The buffer is dropped whether or not the write succeeded; the inputs are removed only after
  // success.
  PopValues(ctx, 1);
  if (status != 0) return status;
  PopValues(ctx, n);
  // Answers elements, not bytes: three doubles give 3 although 24 bytes were written.
  return PushRealScalar(ctx, numel);
}

// --- control builtins ---------------------------------------------------------------------

Status fclose(InterpreterContext* ctx, int nargin, int nargout) {
  Status status = CheckArgCount(nargin, 1, 1);
  if (status != 0) return status;
  FileDescriptor fd = 0;
  // A value that is not accepted as an integer gets a second chance as text, and only the exact
  // lower-case word "all" is taken.
  if (GetIntegerArg(ctx, 0, false, &fd) != 0) {
    if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
    char16_t* units = nullptr;
    int32_t n = 0;
    status = GetWideStringArg(ctx, 0, &units, &n);
    if (status != 0) return status;
    if (n != 3 || units[0] != u'a' || units[1] != u'l' || units[2] != u'l') return kErrUnknownOpt;
    fd = kAllDescriptors;
  }
  PopValues(ctx, 1);
  status = StreamClose(ctx, fd);
  if (status != 0) return status;
  return FinishWithoutResult(ctx, nargout);
}

Status fflush(InterpreterContext* ctx, int nargin, int nargout) {
  Status status = CheckArgCount(nargin, 1, 1);
  if (status != 0) return status;
  FileDescriptor fd = 0;
  status = GetIntegerDescriptor(ctx, 0, &fd);
  if (status != 0) return status;
  PopValues(ctx, 1);
  status = StreamControl(ctx, fd, IocFlush, 0, nullptr, nullptr);
  if (status != 0) return status;
  return FinishWithoutResult(ctx, nargout);
}

Status SeekStream(InterpreterContext* ctx, int nargin, int nargout) {
  Status status = CheckArgCount(nargin, 1, 3);
  if (status != 0) return status;
  // Serves both fseek and frewind: with one input the offset stays 0 and the origin stays the
  // beginning, which is a rewind.
  int32_t request = IocSeekBegin;
  if (nargin == 3) {
    char16_t* units = nullptr;
    int32_t n = 0;
    status = GetWideStringArg(ctx, 0, &units, &n);
    if (status != 0) return status;
    // Has to precede the switch, which reads the first unit. Only that unit decides, so "bof" and
    // "b" mean the same.
    if (n == 0) return kErrUnknownOpt;
    switch (units[0]) {
      case u'b':
        request = IocSeekBegin;
        break;
      case u'c':
        request = IocSeekCurrent;
        break;
      case u'e':
        request = IocSeekEnd;
        break;
      default:
        return kErrUnknownOpt;
    }
  }
  const Args a = ArgsOf(ctx, nargin);
  int32_t offset = 0;
  if (nargin >= 2 && (status = a.Integer(1, false, &offset)) != 0) return status;
  FileDescriptor fd = 0;
  status = GetIntegerDescriptor(ctx, a.At(0), &fd);
  if (status != 0) return status;
  PopValues(ctx, nargin);

  status = StreamControl(ctx, fd, request, offset, nullptr, nullptr);
  // A failed seek is an answer rather than an error: it becomes -1 if an output was asked for and
  // is otherwise not reported. Other failures are passed on.
  if (status != 0 && status != kErrIoErr) return status;
  if (nargout < 0) return PushVoid(ctx);
  if (nargout > 0) return PushRealScalar(ctx, status == 0 ? 0 : -1);
  return kOk;
}

Status ftell(InterpreterContext* ctx, int nargin, int nargout) {
  (void)nargout;
  Status status = CheckArgCount(nargin, 1, 1);
  if (status != 0) return status;
  FileDescriptor fd = 0;
  status = GetIntegerDescriptor(ctx, 0, &fd);
  if (status != 0) return status;
  PopValues(ctx, 1);
  int32_t position = 0;
  status = StreamControl(ctx, fd, IocTell, 0, &position, nullptr);
  // An I/O error is reported as position -1, not raised.
  if (status == kErrIoErr) return PushRealScalar(ctx, -1);
  if (status != 0) return status;
  return PushRealScalar(ctx, position);
}

Status feof(InterpreterContext* ctx, int nargin, int nargout) {
  (void)nargout;
  Status status = CheckArgCount(nargin, 1, 1);
  if (status != 0) return status;
  FileDescriptor fd = 0;
  status = GetIntegerDescriptor(ctx, 0, &fd);
  if (status != 0) return status;
  PopValues(ctx, 1);
  bool atEnd = false;
  status = StreamControl(ctx, fd, IocEof, 0, nullptr, &atEnd);
  if (status != 0) return status;
  return PushLogicalScalar(ctx, atEnd ? 1 : 0);
}

Status clc(InterpreterContext* ctx, int nargin, int nargout) {
  Status status = CheckArgCount(nargin, 0, 1);
  if (status != 0) return status;
  FileDescriptor fd = kStdoutDescriptor;
  if (nargin == 1) {
    status = GetIntegerDescriptor(ctx, 0, &fd);
    if (status != 0) return status;
    PopValues(ctx, 1);
  }
  status = StreamControl(ctx, fd, IocClear, 0, nullptr, nullptr);
  if (status != 0) return status;
  return FinishWithoutResult(ctx, nargout);
}

namespace {

// The distance from the current position to the end, measured by seeking
// there and back. *count is -1 when a step fails with kErrIoErr.
Status MeasureBytesToEnd(InterpreterContext* ctx, FileDescriptor fd, int32_t* count) {
  // Tells the position, seeks to the end, tells again and subtracts: start 100 and end 250 give
  // 150. A start beyond the end, say 300, gives 0 rather than a negative count.
  int32_t start = 0;
  Status status = StreamControl(ctx, fd, IocTell, 0, &start, nullptr);
  if (status == 0) status = StreamControl(ctx, fd, IocSeekEnd, 0, nullptr, nullptr);
  int32_t end = 0;
  if (status == 0) {
    status = StreamControl(ctx, fd, IocTell, 0, &end, nullptr);
    // Back to where the stream was, even when the second tell failed.
    const Status back = StreamControl(ctx, fd, IocSeekBegin, start, nullptr, nullptr);
    // The first failure is kept; the outcome of seeking back counts only if the second tell
    // succeeded.
    if (status == 0) status = back;
  }
  *count = -1;
  // Reported as success with the count of -1 set just above, so fionread pushes that value instead
  // of failing.
  if (status == kErrIoErr) return kOk;
  if (status != 0) return status;
  *count = static_cast<int32_t>(int64_t{end} - start < 0 ? 0 : int64_t{end} - start);
  return kOk;
}

}  // namespace

Status fionread(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  Status status = CheckArgCount(nargin, 1, 1);
  if (status != 0) return status;
  FileDescriptor fd = 0;
  status = GetIntegerDescriptor(ctx, 0, &fd);
  if (status != 0) return status;
  PopValues(ctx, 1);
  int32_t count = 0;
  status = StreamControl(ctx, fd, IocBytesAvailable, 0, &count, nullptr);
  // Only a stream that does not support the direct question is measured by seeking, which moves
  // its position for a moment.
  if (status == kErrNotSupported) {
    status = MeasureBytesToEnd(ctx, fd, &count);
  } else if (status == kErrIoErr) {
    count = -1;
    status = kOk;
  }
  if (status != 0) return status;
  return PushRealScalar(ctx, count);
}

// The doors of the binary reads and writes and the stream controls: {name, opcode, place, inputs,
// outputs, operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kFileIoDoors[] = {
    Door("fread", kOpFread, 84, CountRange(1, 3), CountRange(0, 2),
         DOOR_OPERATION(ReadBinaryData(ctx, OperationInputs(instr), OperationOutputs(instr),
                                       BinaryReadSource::kStream)),
         RestrictedUse::kLong),
    Door("sread", kOpSread, 234, CountRange(1, 3), CountRange(0, 2),
         DOOR_OPERATION(ReadBinaryData(ctx, OperationInputs(instr), OperationOutputs(instr),
                                       BinaryReadSource::kValue))),
    Door("fwrite", kOpFwrite, 90, CountRange(2, 3), 1,
         DOOR_OPERATION(WriteBinaryData(ctx, OperationInputs(instr), OperationOutputs(instr),
                                        BinaryWriteTarget::kStream))),
    Door("swrite", kOpSwrite, 256, CountRange(1, 2), 1,
         DOOR_OPERATION(WriteBinaryData(ctx, OperationInputs(instr), OperationOutputs(instr),
                                        BinaryWriteTarget::kCharRow))),
    Door("bwrite", kOpBwrite, 21, CountRange(1, 2), 1,
         DOOR_OPERATION(WriteBinaryData(ctx, OperationInputs(instr), OperationOutputs(instr),
                                        BinaryWriteTarget::kByteRow))),
    Door("fclose", kOpFclose, 66, 1, 0,
         DOOR_OPERATION(fclose(ctx, OperationInputs(instr), OperationOutputs(instr)))),
    Door("fflush", kOpFflush, 69, 1, 0,
         DOOR_OPERATION(fflush(ctx, OperationInputs(instr), OperationOutputs(instr)))),
    Door("fseek", kOpFseek, 87, CountRange(2, 3), CountRange(0, 1),
         DOOR_OPERATION(SeekStream(ctx, OperationInputs(instr), OperationOutputs(instr)))),
    Door("frewind", kOpFrewind, 85, 1, 0,
         DOOR_OPERATION(SeekStream(ctx, OperationInputs(instr), 0))),
    Door("ftell", kOpFtell, 88, 1, 1,
         DOOR_OPERATION(ftell(ctx, OperationInputs(instr), OperationOutputs(instr)))),
    Door("feof", kOpFeof, 67, 1, 1,
         DOOR_OPERATION(feof(ctx, OperationInputs(instr), OperationOutputs(instr)))),
    Door("clc", kOpClc, 29, CountRange(0, 1), 0,
         DOOR_OPERATION(clc(ctx, OperationInputs(instr), OperationOutputs(instr)))),
};

constinit const OperationDoorSet kFileIoDoorSet = DoorSetOf(kFileIoDoors);

}  // namespace kx
