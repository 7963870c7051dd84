// The list, structure and cell builtins. Arrays are taken apart slice by
// slice (a permutation first brings each slice's elements together), every
// slice appended to a growing list; structures are assembled from their
// values and then given their field keys; cell arrays and structure arrays
// turn into each other by a permutation of the cells and a rewrite of the
// dimension record, never by moving records one by one.
//
// Walks over element records stay inside their container's cells: a
// container read through ReadContainerLayout has been checked record by
// record, and the walks here check again as they go.
#include "engine/machine/container_builtins.h"

#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/values/element_index.h"
#include "engine/machine/errors.h"
#include "engine/values/keys.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/values/shares.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"

namespace kx {

namespace {

// --- element records -----------------------------------------------------------------


void SetRecordKey(double* record, KeyId key) {
  std::memcpy(reinterpret_cast<uint8_t*>(record) + offsetof(ElementHeader, key), &key,
              sizeof key);
}

// Offset of the record after the one at `at`, or -1 when that record runs
// past the container's cells.
int64_t NextRecord(const double* data, int64_t cells, int64_t at) {
  if (cells - at < kElementHeaderCells) return -1;
  const ElementHeader h = ReadRecordHeader(data + at);
  if (h.cells < 0 || h.cells > cells - at - kElementHeaderCells) return -1;
  return at + kElementHeaderCells + h.cells;
}

bool IsContainerOfKind(const ValueDescriptor& d, int32_t kind) {
  return d.flags == kFlagContainer && d.aux == kind;
}

// Offset of the first of `count` records from `start` whose key is `key`
// (its index among them in *index); -1 when there is none.
int64_t FindKeyedRecord(const double* data, int64_t cells, int64_t start, int32_t count,
                        KeyId key, int32_t* index) {
  int64_t at = start;
  for (int32_t k = 0; k < count && at >= 0; ++k) {
    const int64_t next = NextRecord(data, cells, at);
    if (next < 0) return -1;
    if (key != 0 && ReadRecordHeader(data + at).key == key) {
      if (index != nullptr) *index = k;
      return at;
    }
    at = next;
  }
  return -1;
}

// Pushes a copy of the value held by the record (which lies below the top).
Status PushRecordValue(InterpreterContext* ctx, const double* record) {
  const double* value = ElementValueRecord(ctx, record);
  const ElementHeader h = ReadRecordHeader(value);
  if (h.flags == kFlagContainer &&
      !RecordsHoldValuesInline(ctx, value, kElementHeaderCells + int64_t{h.cells})) {
    return PushValueRecord(ctx, value);  // laid flat
  }
  if (FreeDescriptorInts(ctx) < kDescWords) return kErrStackOverflow;
  if (FreeDataCells(ctx) < h.cells) return kErrDataOverflow;
  const Status copied =
      CopyRecordValueOut(ctx, value, h.cells, DataTopPtr(ctx), CopyOutPoll::kAtOnce);
  if (copied != 0) return copied;
  int32_t* d = ctx->descBase + ctx->descTop;
  d[0] = h.flags;
  d[1] = h.cells;
  d[2] = h.aux;
  ctx->descTop += kDescWords;
  ctx->dataTop += h.cells;
  return kOk;
}

// Pops what an operation pushed above the descriptor top `mark` before it
// failed, so that only its inputs remain for the error path.
Status FailAbove(InterpreterContext* ctx, int32_t mark, Status status) {
  if (status != 0 && ctx->descTop > mark) PopValues(ctx, (ctx->descTop - mark) / kDescWords);
  return status;
}

// Pushes a 1 x n row of doubles.
Status PushDoubleRow(InterpreterContext* ctx, int32_t n, const int32_t* values) {
  double* re = nullptr;
  Status status = AllocMatrix(ctx, 1, n, &re, nullptr);
  if (status != 0) return status;
  for (int32_t i = 0; i < n; ++i) re[i] = values[i];
  return kOk;
}

// Applies the permutation (1-based, n entries) or its inverse to the value
// on top (PermuteDims).
Status PermuteTop(InterpreterContext* ctx, int32_t n, const int32_t* permutation, bool inverse) {
  Status status = PushDoubleRow(ctx, n, permutation);
  if (status != 0) return status;
  return PermuteDims(ctx, inverse ? PermuteDirection::kInverse : PermuteDirection::kForward);
}

// Drops trailing unit dimensions while more than two remain; a zero
// dimension makes the shape 0 x 0. Returns the new count.
int32_t NormalizeShape(int32_t ndims, int32_t* dims) {
  bool empty = false;
  for (int32_t i = 0; i < ndims; ++i) empty = empty || dims[i] == 0;
  if (empty) {
    dims[0] = dims[1] = 0;
    return 2;
  }
  while (ndims > 2 && dims[ndims - 1] == 1) --ndims;
  if (ndims < 2) {
    if (ndims == 0) dims[0] = 1;
    dims[1] = 1;
    ndims = 2;
  }
  return ndims;
}

// Gives the cell array or structure array on top a dimension record holding
// the normalised dims (and, for a structure array, the field count fields),
// and the kind; records after the dimension record move when its size
// changes.
Status SetDimensionRecord(InterpreterContext* ctx, int32_t ndims, const int32_t* dims,
                          int32_t fields, int32_t kind) {
  ContainerLayout layout;
  Status status = GetContainerInfoArg(ctx, 0, kFamilyAny, &layout);
  if (status != 0) return status;
  int32_t values[kMaxDims + 2];
  for (int32_t i = 0; i < ndims; ++i) values[i] = dims[i];
  int32_t m = NormalizeShape(ndims, values);
  if (m > kMaxDims) return kErrOutOfRangeArg;
  if (fields >= 0) values[m++] = fields;
  ValueDescriptor* d = DescAt(ctx, 0);
  double* data = DataAt(ctx, 0);
  const int32_t oldLength = static_cast<int32_t>(layout.first - data);
  const int32_t recordCells = 2 + (m + 1) / 2;
  const int32_t newLength = kElementHeaderCells + recordCells;
  const int32_t delta = newLength - oldLength;
  if (delta > 0 && FreeDataCells(ctx) < delta) return kErrDataOverflow;
  std::memmove(data + newLength, data + oldLength, static_cast<size_t>(d->cells - oldLength) * 8);
  const ElementHeader h{kFlagTypedBlock, recordCells, kBlockNumericArray, 0};
  std::memcpy(data, &h, sizeof h);
  int32_t* w = reinterpret_cast<int32_t*>(data + kElementHeaderCells);
  std::memset(w, 0, static_cast<size_t>(recordCells) * 8);
  w[0] = kElemInt32;
  w[1] = 2;
  w[2] = 1;
  w[3] = m;
  for (int32_t i = 0; i < m; ++i) w[4 + i] = values[i];
  d->cells += delta;
  d->aux = kind;
  ctx->dataTop += delta;
  return kOk;
}

// The key a name argument stands for: a named-argument key gives its own,
// text is interned (limit 32; empty 212). The text is spoilt on the way.
Status InternNameArg(InterpreterContext* ctx, int position, KeyId* key) {
  const ValueDescriptor d = *DescAt(ctx, position);
  if (IsNamedArgKey(d.flags)) {
    *key = d.aux;
    return kOk;
  }
  if (!IsCharArg(ctx, position)) return kErrWrongArgType;
  char* text = nullptr;
  int32_t length = 0;
  Status status = GetStringArg(ctx, position, &text, &length);
  if (status != 0) return status;
  if (length == 0) return kErrNullName;
  return InternKey(ctx, text, length, kNameLimit, key);
}

// The key of a text argument when that name was ever interned, else 0. The
// text is spoilt on the way.
Status LookupNameArg(InterpreterContext* ctx, int position, KeyId* key) {
  if (!IsCharArg(ctx, position)) return kErrWrongArgType;
  char* text = nullptr;
  int32_t length = 0;
  Status status = GetStringArg(ctx, position, &text, &length);
  if (status != 0) return status;
  *key = length > 0 ? LookupKey(ctx, text, length) : 0;
  return kOk;
}

// With the pairs name1 value1 ... namep valuep on top, brings the values
// above the names, both in argument order.
void GatherValuesAboveNames(InterpreterContext* ctx, int pairs) {
  for (int j = 0; j < pairs; ++j) {
    const int position = 2 * (pairs - j) - 2 + j;
    RollValues(ctx, position + 1, 1);
  }
}

// --- arrays taken apart ----------------------------------------------------------------

enum class ElementClass { kDouble, kSingle, kInteger };

// An array argument whose elements num2cell and num2list take apart. Its
// parts are byte offsets from its first data cell, so that they can be found
// again after pushes.
struct ArrayParts {
  ElementClass cls = ElementClass::kDouble;
  int32_t blockKind = kBlockNumericArray;  // of an integer-coded array
  int32_t elementBytes = 8;
  bool isUnsigned = false;
  bool complex = false;
  int32_t ndims = 0;
  int32_t dims[kMaxDims] = {};
  int64_t numel = 0;
  int64_t realOffset = 0;
  int64_t imagOffset = 0;
};

int64_t OffsetFrom(const double* base, const void* part) {
  if (part == nullptr) return 0;
  return static_cast<const uint8_t*>(part) - reinterpret_cast<const uint8_t*>(base);
}

const uint8_t* PartAt(InterpreterContext* ctx, int position, int64_t offset) {
  return reinterpret_cast<const uint8_t*>(DataAt(ctx, position)) + offset;
}

// Reads a double, single or integer-coded (integer, char, logical) array;
// kErrWrongArgType for anything else.
Status ReadArrayParts(InterpreterContext* ctx, int position, ArrayParts* a) {
  const double* base = DataAt(ctx, position);
  int32_t numel = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (GetDoubleArrayArg(ctx, position, &a->ndims, a->dims, &numel, &re, &im) == 0) {
    a->cls = ElementClass::kDouble;
    a->elementBytes = 8;
    a->complex = im != nullptr;
    a->realOffset = OffsetFrom(base, re);
    a->imagOffset = OffsetFrom(base, im);
    a->numel = numel;
    return kOk;
  }
  float* sre = nullptr;
  float* sim = nullptr;
  if (GetSingleArrayArg(ctx, position, &a->ndims, a->dims, &numel, &sre, &sim) == 0) {
    a->cls = ElementClass::kSingle;
    a->elementBytes = 4;
    a->complex = sim != nullptr;
    a->realOffset = OffsetFrom(base, sre);
    a->imagOffset = OffsetFrom(base, sim);
    a->numel = numel;
    return kOk;
  }
  void* data = nullptr;
  int32_t size = 0;
  bool isUnsigned = false;
  if (GetIntegerArrayArg(ctx, position, &a->ndims, a->dims, &numel, &size, &isUnsigned, &data) ==
      0) {
    a->cls = ElementClass::kInteger;
    a->blockKind = DescAt(ctx, position)->aux;
    a->elementBytes = size;
    a->isUnsigned = isUnsigned;
    a->realOffset = OffsetFrom(base, data);
    a->numel = numel;
    return kOk;
  }
  return kErrWrongArgType;
}

bool ImaginaryPartIsZero(const ArrayParts& a, const uint8_t* im) {
  if (a.cls == ElementClass::kDouble) return LoadF64(im) == 0.0;
  float f;
  std::memcpy(&f, im, sizeof f);
  return f == 0.0f;
}

// Pushes the `count` elements of the array at `position` that start at
// element `first` (storage order) as an array of the given shape and of the
// array's class. In element mode a double or single element with a zero
// imaginary part is pushed real.
Status PushRun(InterpreterContext* ctx, int position, const ArrayParts& a, int64_t first,
               int32_t count, int32_t ndims, const int32_t* dims, bool elementMode) {
  const int64_t from = first * a.elementBytes;
  const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(a.elementBytes);
  bool complex = a.complex;
  if (complex && elementMode && count == 1) {
    complex = !ImaginaryPartIsZero(a, PartAt(ctx, position, a.imagOffset) + from);
  }
  void* re = nullptr;
  void* im = nullptr;
  Status status = kOk;
  switch (a.cls) {
    case ElementClass::kDouble: {
      double* r = nullptr;
      double* i = nullptr;
      status = AllocDoubleArray(ctx, ndims, dims, &r, complex ? &i : nullptr);
      re = r;
      im = i;
      break;
    }
    case ElementClass::kSingle: {
      float* r = nullptr;
      float* i = nullptr;
      status = AllocSingleArray(ctx, ndims, dims, &r, complex ? &i : nullptr);
      re = r;
      im = i;
      break;
    }
    case ElementClass::kInteger:
      if (a.blockKind == kBlockCharArray) {
        char16_t* units = nullptr;
        status = AllocCharArray(ctx, ndims, dims, &units);
        re = units;
      } else if (a.blockKind == kBlockLogicalArray) {
        uint8_t* flags = nullptr;
        status = AllocLogicalArray(ctx, ndims, dims, &flags);
        re = flags;
      } else {
        status = AllocIntegerArray(ctx, ndims, dims, a.elementBytes, a.isUnsigned, &re);
      }
      break;
  }
  if (status != 0 || bytes == 0) return status;
  std::memcpy(re, PartAt(ctx, position + 1, a.realOffset) + from, bytes);
  if (complex && im != nullptr) {
    std::memcpy(im, PartAt(ctx, position + 1, a.imagOffset) + from, bytes);
  }
  return kOk;
}

// Replaces the array on top by the list of its slices that span the listed
// dimensions (listed[j] for dimension j + 1 of its ndims; none listed: its
// elements), in the storage order of the cell array they make, whose shape
// goes to cellNdims and cellDims (kMaxDims entries).
//
// A permutation first makes every slice a run of consecutive elements: in
// storage order the listed dimensions vary fastest, each group in the order
// second, first, third, ...
Status SliceTopIntoList(InterpreterContext* ctx, const bool* listed, bool elementMode,
                        int32_t* cellNdims, int32_t* cellDims) {
  ArrayParts a;
  Status status = ReadArrayParts(ctx, 0, &a);
  if (status != 0) return status;
  const int32_t n = a.ndims;
  int32_t sliceDims[kMaxDims];
  int64_t sliceNumel = 1;
  int64_t cells = 1;
  for (int32_t j = 0; j < n; ++j) {
    sliceDims[j] = listed[j] ? a.dims[j] : 1;
    cellDims[j] = listed[j] ? 1 : a.dims[j];
    sliceNumel *= sliceDims[j];
    cells *= cellDims[j];
  }
  int32_t fastest[kMaxDims] = {};  // dimensions (0-based), fastest varying first
  int32_t f = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const bool wanted = pass == 0;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t j = k == 0 ? 1 : (k == 1 ? 0 : k);
      if (listed[j] == wanted) fastest[f++] = j;
    }
  }
  int32_t permutation[kMaxDims];
  bool identity = true;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t slot = j == 0 ? 1 : (j == 1 ? 0 : j);
    permutation[j] = fastest[slot] + 1;
    identity = identity && permutation[j] == j + 1;
  }
  const int32_t mark = ctx->descTop;
  if (!identity) {
    status = PermuteTop(ctx, n, permutation, false);
    if (status != 0) return FailAbove(ctx, mark, status);
    status = ReadArrayParts(ctx, 0, &a);
    if (status != 0) return status;
  }
  status = PushEmptyList(ctx);
  for (int64_t t = 0; status == 0 && t < cells; ++t) {
    status = PushRun(ctx, 1, a, t * sliceNumel, static_cast<int32_t>(sliceNumel), n, sliceDims,
                     elementMode);
    if (status == 0) status = AppendToList(ctx);
  }
  if (status != 0) return FailAbove(ctx, mark, status);
  *cellNdims = NormalizeShape(n, cellDims);
  return DropBelowResults(ctx, 1, 1);
}

// --- structure records ------------------------------------------------------------------

// Clears the keys of the records of the container on top (after its
// dimension record, if any).
void ClearRecordKeys(InterpreterContext* ctx, const ContainerLayout& layout) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  double* data = DataAt(ctx, 0);
  for (int64_t at = layout.first - data; at >= 0 && at < d.cells;) {
    const int64_t next = NextRecord(data, d.cells, at);
    if (next < 0) return;
    SetRecordKey(data + at, 0);
    at = next;
  }
}

// Gives record r (0-based, after the dimension record) of the container on
// top the key keys[r mod count].
void SetCycledKeys(InterpreterContext* ctx, const int32_t* keys, int32_t count) {
  ContainerLayout layout;
  if (count <= 0 || GetContainerInfoArg(ctx, 0, kFamilyAny, &layout) != 0) return;
  const ValueDescriptor d = *DescAt(ctx, 0);
  double* data = DataAt(ctx, 0);
  int64_t r = 0;
  for (int64_t at = layout.first - data; at >= 0 && at < d.cells; ++r) {
    const int64_t next = NextRecord(data, d.cells, at);
    if (next < 0) return;
    SetRecordKey(data + at, keys[r % count]);
    at = next;
  }
}

// The int32 data of the integer array at a position.
int32_t* Int32Data(InterpreterContext* ctx, int position) {
  int32_t ndims = 0, numel = 0, size = 0;
  int32_t dims[kMaxDims];
  bool isUnsigned = false;
  void* data = nullptr;
  if (GetIntegerArrayArg(ctx, position, &ndims, dims, &numel, &size, &isUnsigned, &data) != 0) {
    return nullptr;
  }
  return static_cast<int32_t*>(data);
}

// Pushes an int32 column of n entries (count x 1).
Status PushInt32Column(InterpreterContext* ctx, int32_t n, int32_t** data) {
  int32_t dims[2] = {n, 1};
  void* p = nullptr;
  Status status = AllocIntegerArray(ctx, 2, dims, 4, false, &p);
  *data = static_cast<int32_t*>(p);
  return status;
}

// Reads the name held by a char-array record into buffer (kNameLimit + 1
// bytes): its low bytes; false when the record holds no text or more than
// kNameLimit units.
bool ReadNameRecord(InterpreterContext* ctx, const double* record, char* buffer, int32_t* length) {
  const double* value = ElementValueRecord(ctx, record);
  const ElementHeader h = ReadRecordHeader(value);
  if (h.flags != kFlagTypedBlock || h.aux != kBlockCharArray || h.cells < 1) return false;
  const double* data = value + kElementHeaderCells;
  const ArrayHeaderView v = ReadArrayHeader(data);
  if (v.code != kElemChar || v.ndims < 2 || v.ndims > kMaxDims) return false;
  const int32_t headerCells = ArrayHeaderCells(v.ndims);
  if (headerCells > h.cells) return false;
  int64_t numel = 1;
  for (int32_t i = 0; i < v.ndims; ++i) {
    if (v.dims[i] < 0) return false;
    numel *= v.dims[i];
    if (numel > kNameLimit) return false;
  }
  if (numel * 2 > (int64_t{h.cells} - headerCells) * 8) return false;
  const uint8_t* units = reinterpret_cast<const uint8_t*>(data + headerCells);
  for (int64_t i = 0; i < numel; ++i) buffer[i] = static_cast<char>(units[2 * i]);
  *length = static_cast<int32_t>(numel);
  return true;
}

// Field positions of s (at sPosition, `count` fields) in the order given by
// the structure, list of names or permutation vector at orderPosition.
Status OrderFromArgument(InterpreterContext* ctx, int sPosition, int orderPosition, int32_t count,
                         int32_t* p) {
  const ValueDescriptor o = *DescAt(ctx, orderPosition);
  const ValueDescriptor s = *DescAt(ctx, sPosition);
  const double* sData = DataAt(ctx, sPosition);
  if (IsContainerOfKind(o, kContStruct) || IsContainerOfKind(o, kContList)) {
    ContainerLayout layout;
    Status status = GetContainerInfoArg(ctx, orderPosition, kFamilyAny, &layout);
    if (status != 0) return status;
    if (layout.records != count) return kErrBadSize;
    const double* oData = DataAt(ctx, orderPosition);
    int64_t at = 0;
    for (int32_t k = 0; k < count; ++k) {
      KeyId key = 0;
      if (o.aux == kContStruct) {
        key = ReadRecordHeader(oData + at).key;
      } else {
        char name[kNameLimit + 1];
        int32_t length = 0;
        if (ReadNameRecord(ctx, oData + at, name, &length) && length > 0) {
          key = LookupKey(ctx, name, length);
        }
      }
      int32_t index = -1;
      if (FindKeyedRecord(sData, s.cells, 0, count, key, &index) < 0) return kErrBadArg;
      p[k] = index;
      at = NextRecord(oData, o.cells, at);
      if (at < 0) return kErrWrongType;
    }
    return kOk;
  }
  if (!IsPlainDouble(o.flags)) return kErrWrongType;
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  Status status = GetMatrixArg(ctx, orderPosition, &rows, &cols, &re, nullptr);
  if (status != 0) return status;
  if (int64_t{rows} * cols != count) return kErrBadSize;
  for (int32_t k = 0; k < count; ++k) {
    int32_t v = 0;
    if (!DoubleToInt32Exact(re[k], &v)) return kErrNonIntArg;
    p[k] = v - 1;
  }
  return kOk;
}

// kErrBadArg unless p holds every position 0 ... count - 1 once. A field named
// twice in an order would otherwise drop another field.
Status CheckPermutation(InterpreterContext* ctx, const int32_t* p, int32_t count) {
  double* scratch = nullptr;
  Status status = ReserveScratch(ctx, (count + 7) / 8, &scratch);
  if (status != 0) return status;
  uint8_t* seen = reinterpret_cast<uint8_t*>(scratch);
  std::memset(seen, 0, static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    if (p[k] < 0 || p[k] >= count || seen[p[k]] != 0) return kErrBadArg;
    seen[p[k]] = 1;
  }
  return kOk;
}

}  // namespace

// --- lists and cells of elements ----------------------------------------------------------

Status num2list(InterpreterContext* ctx, int nargin) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  ArrayParts a;
  Status status = ReadArrayParts(ctx, ArgsOf(ctx, nargin).At(0), &a);
  if (status != 0) return status;
  int32_t dim = 0;
  if (nargin == 2) {
    status = PopInteger(ctx, false, &dim);
    if (status != 0) return status;
    if (dim < 1) return kErrBadDim;
  }
  if (a.numel == 0) {
    PopValues(ctx, 1);
    return PushEmptyList(ctx);
  }
  bool listed[kMaxDims] = {};
  if (dim > 0) {
    for (int32_t j = 0; j < a.ndims; ++j) listed[j] = j != dim - 1;
  }
  int32_t cellNdims = 0;
  int32_t cellDims[kMaxDims];
  return SliceTopIntoList(ctx, listed, dim == 0, &cellNdims, cellDims);
}

Status num2cell(InterpreterContext* ctx, int nargin) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  ArrayParts a;
  Status status = ReadArrayParts(ctx, ArgsOf(ctx, nargin).At(0), &a);
  if (status != 0) return status;
  bool listed[kMaxDims] = {};
  if (nargin == 2) {
    int32_t ndims = 0, count = 0;
    int32_t dims[kMaxDims];
    double* re = nullptr;
    double* im = nullptr;
    if (GetDoubleArrayArg(ctx, 0, &ndims, dims, &count, &re, &im) != 0) return kErrWrongArgType;
    for (int32_t k = 0; k < count; ++k) {
      const int64_t dim = DoubleToInt64Saturate(std::trunc(re[k]));
      if (dim < 1) return kErrBadDim;
      if (dim <= a.ndims) listed[dim - 1] = true;
    }
    PopValues(ctx, 1);
  } else if (a.numel == 0) {
    PopValues(ctx, 1);
    return PushEmptyList(ctx);
  }
  int32_t cellNdims = 0;
  int32_t cellDims[kMaxDims];
  status = SliceTopIntoList(ctx, listed, nargin == 1, &cellNdims, cellDims);
  if (status != 0) return status;
  return ReshapeTopContainer(ctx, cellNdims, cellDims);
}

// --- kind tests ----------------------------------------------------------------------------

Status islist(InterpreterContext* ctx) {
  const bool yes = IsContainerOfKind(*DescAt(ctx, 0), kContList);
  PopValues(ctx, 1);
  return PushLogicalScalar(ctx, yes ? 1 : 0);
}

Status iscell(InterpreterContext* ctx) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  const bool yes = IsContainerOfKind(d, kContList) || IsContainerOfKind(d, kContCell);
  PopValues(ctx, 1);
  return PushLogicalScalar(ctx, yes ? 1 : 0);
}

Status isstruct(InterpreterContext* ctx) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  const bool yes = IsContainerOfKind(d, kContStruct) || IsContainerOfKind(d, kContStructArray);
  PopValues(ctx, 1);
  return PushLogicalScalar(ctx, yes ? 1 : 0);
}

// --- replist ---------------------------------------------------------------------------------

Status replist(InterpreterContext* ctx) {
  Status status = CheckArgTypes(ctx, 2, "li");
  if (status != 0) return status;
  int32_t n = 0;
  status = PopInteger(ctx, false, &n);
  if (status != 0) return status;
  if (n < 1) {
    PopValues(ctx, 1);
    return PushEmptyList(ctx);
  }
  ValueDescriptor* d = DescAt(ctx, 0);
  const int64_t cells = d->cells;
  if (cells == 0 || n == 1) return kOk;
  // The copies follow the list's records and the list's descriptor then
  // takes them all in.
  const int64_t total = cells * n;
  if (total > INT32_MAX || total - cells > FreeDataCells(ctx)) return kErrDataOverflow;
  double* data = DataAt(ctx, 0);
  for (int64_t k = 1; k < n; ++k) {
    std::memcpy(data + k * cells, data, static_cast<size_t>(cells) * 8);
  }
  d->cells = static_cast<int32_t>(total);
  ctx->dataTop += static_cast<int32_t>(total - cells);
  return kOk;
}

// --- structures ---------------------------------------------------------------------------------

Status struct_(InterpreterContext* ctx, int nargin) {
  if (nargin == 1) {
    ValueDescriptor* d = DescAt(ctx, 0);
    if (d->flags != kFlagContainer || !IsObjectKind(d->aux)) return kErrWrongArgType;
    d->aux = kContStruct;
    return kOk;
  }
  if (nargin < 0 || nargin % 2 != 0) return kErrTooFewArgin;
  const int pairs = nargin / 2;
  const Args args = ArgsOf(ctx, nargin);
  for (int k = 0; k < pairs; ++k) {
    const int position = args.At(2 * k);  // the name of pair k
    if (!IsNamedArgKey(DescAt(ctx, position)->flags) && !IsCharArg(ctx, position)) {
      return kErrWrongArgType;
    }
  }
  GatherValuesAboveNames(ctx, pairs);
  const int32_t mark = ctx->descTop - kDescWords * pairs;
  Status status = MakeList(ctx, pairs, false, nullptr, 0);
  if (status != 0) return status;
  DescAt(ctx, 0)->aux = kContStruct;
  // Names n1 ... np lie below the structure: name k + 1 at position p - k.
  int64_t at = 0;
  for (int k = 0; k < pairs; ++k) {
    KeyId key = 0;
    status = InternNameArg(ctx, pairs - k, &key);
    if (status != 0) return FailAbove(ctx, mark, status);
    const ValueDescriptor s = *DescAt(ctx, 0);
    double* data = DataAt(ctx, 0);
    SetRecordKey(data + at, key);
    at = NextRecord(data, s.cells, at);
  }
  return DropBelowResults(ctx, 1, pairs);
}

Status structarray(InterpreterContext* ctx, int nargin) {
  if (nargin < 0) return kErrTooFewArgin;
  const int pairs = nargin / 2;
  const Args args = ArgsOf(ctx, nargin);
  for (int k = 0; k < pairs; ++k) {
    const int namePosition = args.At(2 * k);
    const ValueDescriptor name = *DescAt(ctx, namePosition);
    const ValueDescriptor values = *DescAt(ctx, args.At(2 * k + 1));
    if (!IsNamedArgKey(name.flags) && !IsCharArg(ctx, namePosition)) return kErrWrongArgType;
    if (!IsContainerOfKind(values, kContList) && !IsContainerOfKind(values, kContCell)) {
      return kErrWrongArgType;
    }
  }
  if (nargin % 2 != 0) return kErrTooFewArgin;
  if (pairs == 0) return PushEmptyStruct(ctx);
  GatherValuesAboveNames(ctx, pairs);
  int32_t ndims = -1;
  bool list = false;
  for (int q = 0; q < pairs; ++q) {
    ContainerLayout layout;
    Status status = GetContainerInfoArg(ctx, q, kFamilyListCell, &layout);
    if (status != 0) return status;
    if (ndims >= 0 && layout.ndims != ndims) return kErrBadSize;
    ndims = layout.ndims;
    list = DescAt(ctx, q)->aux == kContList;
  }
  const int32_t mark = ctx->descTop - kDescWords * pairs;
  Status status = kOk;
  if (pairs > 1) {
    // Along the dimension after the values' last, the third at least: a
    // cell array of (size of the values, number of pairs).
    status = ConcatenateValues(ctx, pairs, ndims + 1 > 3 ? ndims + 1 : 3);
  } else if (list) {
    ContainerLayout layout;
    status = GetContainerInfoArg(ctx, 0, kFamilyListCell, &layout);
    const int32_t row[2] = {1, layout.numel};
    if (status == 0) status = ReshapeTopContainer(ctx, 2, row);
  }
  if (status != 0) return FailAbove(ctx, mark, status);
  ContainerLayout joined;
  status = GetContainerInfoArg(ctx, 0, kFamilyListCell, &joined);
  if (status != 0) return FailAbove(ctx, mark, status);
  if (joined.numel == 0) {
    PopValues(ctx, 1 + pairs);
    return PushEmptyStruct(ctx);
  }
  // (d1, d2, d3, ..., pairs) becomes (d2, pairs, d1, d3, ...), the storage
  // order of the structure array's records.
  const int32_t m = ndims > 2 ? ndims : 2;
  int32_t permutation[kMaxDims + 1];
  permutation[0] = 3;
  permutation[1] = 1;
  for (int32_t j = 2; j < m; ++j) permutation[j] = j + 2;
  permutation[m] = 2;
  status = PermuteTop(ctx, m + 1, permutation, true);
  if (status == 0) {
    int32_t* keys = nullptr;
    status = PushInt32Column(ctx, pairs, &keys);
    // Stack: names, the cells, the keys: name k + 1 at position p - k + 1.
    for (int k = 0; status == 0 && k < pairs; ++k) {
      KeyId key = 0;
      status = InternNameArg(ctx, pairs - k + 1, &key);
      if (status == 0) Int32Data(ctx, 0)[k] = key;
    }
    if (status == 0) {
      RollValues(ctx, 2, 1);
      SetCycledKeys(ctx, Int32Data(ctx, 1), pairs);
      status = DropBelowResults(ctx, 1, 1);
    }
  }
  if (status == 0) status = ReinterpretCellAndStructArray(ctx, 0);
  if (status != 0) return FailAbove(ctx, mark, status);
  return DropBelowResults(ctx, 1, pairs);
}

Status struct2cell(InterpreterContext* ctx) {
  ValueDescriptor* d = DescAt(ctx, 0);
  if (!IsContainerOfKind(*d, kContStruct) && !IsContainerOfKind(*d, kContStructArray)) {
    return kErrWrongArgType;
  }
  ContainerLayout layout;
  Status status = GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout);
  if (status != 0) return status;
  if (d->aux == kContStruct) {
    ClearRecordKeys(ctx, layout);
    d->aux = kContList;
    const int32_t column[2] = {layout.fields, 1};
    return ReshapeTopContainer(ctx, 2, column);
  }
  if (int64_t{layout.numel} * layout.fields == 0) {
    PopValues(ctx, 1);
    return PushEmptyCellArray(ctx, 0, nullptr);
  }
  status = ReinterpretCellAndStructArray(ctx, 1);
  if (status != 0) return status;
  status = GetContainerInfoArg(ctx, 0, kFamilyAny, &layout);
  if (status != 0) return status;
  ClearRecordKeys(ctx, layout);
  // (d2, f, d1, d3, ...) to (f, d1, d2, d3, ...).
  const int32_t permutation[3] = {3, 1, 2};
  return PermuteTop(ctx, 3, permutation, true);
}

Status cell2struct(InterpreterContext* ctx, int nargin) {
  if (nargin < 2) return kErrTooFewArgin;
  if (nargin > 3) return kErrTooManyArgin;
  Status status = CheckArgTypes(ctx, nargin, "EE[i");
  if (status != 0) return status;
  int32_t dim = 1;
  if (nargin == 3) {
    status = PopInteger(ctx, false, &dim);
    if (status != 0) return status;
    if (dim < 1) return kErrBadDim;
  }
  if (dim > kMaxDims) return kErrOutOfRangeArg;
  const int32_t mark = ctx->descTop - 2 * kDescWords;
  ContainerLayout names;
  status = GetContainerInfoArg(ctx, 0, kFamilyListCell, &names);
  if (status != 0) return status;
  const int32_t count = names.numel;
  {
    const ValueDescriptor d = *DescAt(ctx, 0);
    const double* data = DataAt(ctx, 0);
    for (int64_t at = names.first - data; at < d.cells;) {
      const ElementHeader h = ReadRecordHeader(ElementValueRecord(ctx, data + at));
      if (h.flags != kFlagTypedBlock || h.aux != kBlockCharArray) return kErrWrongArgType;
      at = NextRecord(data, d.cells, at);
      if (at < 0) return kErrWrongType;
    }
  }
  // Stack: c, names -> c, keys, names -> c, keys, name1 ... namen.
  int32_t* keys = nullptr;
  status = PushInt32Column(ctx, count, &keys);
  if (status != 0) return status;
  RollValues(ctx, 2, 1);
  int32_t exploded = 0;
  status = ExplodeTopContainer(ctx, &exploded);
  for (int32_t k = 0; status == 0 && k < exploded; ++k) {
    KeyId key = 0;
    status = InternNameArg(ctx, exploded - 1 - k, &key);
    if (status == 0) Int32Data(ctx, exploded)[k] = key;
  }
  if (status != 0) return FailAbove(ctx, mark, status);
  PopValues(ctx, exploded);
  RollValues(ctx, 2, 1);  // keys, c
  ContainerLayout cells;
  status = GetContainerInfoArg(ctx, 0, kFamilyListCell, &cells);
  if (status != 0) return FailAbove(ctx, mark, status);
  if (cells.numel == 0) {
    PopValues(ctx, 2);
    return PushEmptyStruct(ctx);
  }
  if (DescAt(ctx, 0)->aux == kContList) {
    const int32_t row[2] = {1, cells.numel};
    status = ReshapeTopContainer(ctx, 2, row);
  }
  // The dimension dim moves to the second place, the storage order of the
  // records of one structure.
  int32_t permutation[kMaxDims];
  int32_t length = dim > 3 ? dim : 3;
  if (dim == 1) {
    permutation[0] = 2;
    permutation[1] = 3;
    permutation[2] = 1;
  } else if (dim == 2) {
    permutation[0] = 3;
    permutation[1] = 2;
    permutation[2] = 1;
  } else {
    permutation[0] = 3;
    permutation[1] = 1;
    for (int32_t j = 2; j < dim - 1; ++j) permutation[j] = j + 2;
    permutation[dim - 1] = 2;
  }
  if (status == 0) status = PermuteTop(ctx, length, permutation, true);
  if (status == 0) status = ReinterpretCellAndStructArray(ctx, 0);
  if (status != 0) return FailAbove(ctx, mark, status);
  ContainerLayout result;
  status = GetContainerInfoArg(ctx, 0, kFamilyStruct, &result);
  if (status != 0) return FailAbove(ctx, mark, status);
  if (result.fields != count) return FailAbove(ctx, mark, kErrIncompSize);
  SetCycledKeys(ctx, Int32Data(ctx, 1), count);
  return DropBelowResults(ctx, 1, 1);
}

Status ReinterpretCellAndStructArray(InterpreterContext* ctx, int direction) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  ContainerLayout layout;
  int32_t dims[kMaxDims + 1] = {};
  if (direction == 1) {
    if (!IsContainerOfKind(d, kContStructArray)) return kErrWrongType;
    Status status = GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout);
    if (status != 0) return status;
    // (d1, d2, ..., dn; f) -> (d2, f, d1, d3, ..., dn)
    dims[0] = layout.dims[1];
    dims[1] = layout.fields;
    dims[2] = layout.dims[0];
    for (int32_t j = 2; j < layout.ndims; ++j) dims[j + 1] = layout.dims[j];
    return SetDimensionRecord(ctx, layout.ndims + 1, dims, -1, kContCell);
  }
  if (!IsContainerOfKind(d, kContCell)) return kErrWrongType;
  Status status = GetContainerInfoArg(ctx, 0, kFamilyListCell, &layout);
  if (status != 0) return status;
  int32_t n = layout.ndims;
  for (int32_t j = 0; j < n; ++j) dims[j] = layout.dims[j];
  if (layout.numel == 0) {
    PopValues(ctx, 1);
    return PushEmptyStruct(ctx);
  }
  if (n == 2) dims[n++] = 1;
  // (e1, e2, e3, ..., en) -> (e3, e1, e4, ..., en; f = e2)
  int32_t structDims[kMaxDims];
  structDims[0] = dims[2];
  structDims[1] = dims[0];
  for (int32_t j = 3; j < n; ++j) structDims[j - 1] = dims[j];
  return SetDimensionRecord(ctx, n - 1, structDims, dims[1], kContStructArray);
}

Status PushArrayElement(InterpreterContext* ctx, int position, int64_t index, bool keepComplex) {
  ArrayParts a;
  Status status = ReadArrayParts(ctx, position, &a);
  if (status != 0) return status;
  if (index < 0 || index >= a.numel) return kErrIndexOutOfRange;
  const int32_t one[2] = {1, 1};
  return PushRun(ctx, position, a, index, 1, 2, one, !keepComplex);
}

int CompareFieldNames(int32_t i, int32_t j, void* context) {
  auto* ctx = static_cast<InterpreterContext*>(context);
  const char* a = nullptr;
  const char* b = nullptr;
  int la = 0, lb = 0;
  if (GetFieldName(ctx, 1, i + 1, &a, &la) != 0) la = 0;
  if (GetFieldName(ctx, 1, j + 1, &b, &lb) != 0) lb = 0;
  const int n = la < lb ? la : lb;
  for (int k = 0; k < n; ++k) {
    const int8_t x = static_cast<int8_t>(a[k]);
    const int8_t y = static_cast<int8_t>(b[k]);
    if (x != y) return x < y ? -1 : 1;
  }
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

// --- field queries and edits --------------------------------------------------------------

namespace {

// Whether the structure at position (a shared one read where it lies) has
// field key: a long structure held in a variable answers through its index
// by key, any other by a walk.
// The longest name a key can have, in bytes.
constexpr int32_t kLongestKeyBytes = 255;

bool HasField(InterpreterContext* ctx, int position, KeyId key) {
  if (key == 0) return false;
  if (IsSharedValueAt(ctx, position)) {
    const ValuePlace place = SharedValuePlace(DataAt(ctx, position));
    int32_t field = -1;
    if (FindIndexedField(ctx, place.block, place.offset, key, &field)) return field >= 0;
  }
  const ValueDescriptor s = ValueDescriptorAt(ctx, position);
  return FindKeyedRecord(ValueDataAt(ctx, position), s.cells, 0, INT32_MAX, key, nullptr) >= 0;
}

}  // namespace

// Reads a large structure where it lies (the machine passes it shared): the
// name is made a copy of its own first, as reading it spoils its text.
Status isfield(InterpreterContext* ctx) {
  // A structure and a text: the name is read where it lies, each unit's low
  // byte as the general reading takes it, and no copy of it is made. Longer
  // names than a key can have name no field.
  const ValueDescriptor s = ValueDescriptorAt(ctx, 1);
  char16_t* units = nullptr;
  int32_t n = 0;
  if (IsContainer(s) && s.aux == kContStruct && GetWideStringArg(ctx, 0, &units, &n) == 0) {
    char name[kLongestKeyBytes];
    const int32_t length = n <= kLongestKeyBytes ? n : 0;
    for (int32_t i = 0; i < length; ++i) name[i] = static_cast<char>(units[i]);
    const bool found = length > 0 && HasField(ctx, 1, LookupKey(ctx, name, length));
    PopValues(ctx, 2);
    return PushLogicalScalar(ctx, found ? 1 : 0);
  }
  Status status = CheckArgTypes(ctx, 2, "tS");
  if (status == 0) status = MaterializeValueAt(ctx, 0);
  if (status != 0) return status;
  KeyId key = 0;
  status = LookupNameArg(ctx, 0, &key);
  if (status != 0) return status;
  const bool found = HasField(ctx, 1, key);
  PopValues(ctx, 2);
  return PushLogicalScalar(ctx, found ? 1 : 0);
}

Status getfield(InterpreterContext* ctx) {
  Status status = CheckArgTypes(ctx, 2, "tS");
  if (status != 0) return status;
  KeyId key = 0;
  status = LookupNameArg(ctx, 0, &key);
  if (status != 0) return status;
  if (key == 0) return kErrUndefField;
  const ValueDescriptor s = *DescAt(ctx, 1);
  const int64_t at = FindKeyedRecord(DataAt(ctx, 1), s.cells, 0, INT32_MAX, key, nullptr);
  if (at < 0) return RaiseErrorFromTemplate(ctx, kErrUndefField, -1, key, -1, nullptr);
  status = PushRecordValue(ctx, DataAt(ctx, 1) + at);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 2);
}

Status setfield(InterpreterContext* ctx) {
  Status status = CheckArgTypes(ctx, 3, "tS?");
  if (status != 0) return status;
  KeyId key = 0;
  status = InternNameArg(ctx, 1, &key);
  if (status != 0) return status;
  const ValueDescriptor s = *DescAt(ctx, 2);
  const ValueDescriptor v = *DescAt(ctx, 0);
  const double* sData = DataAt(ctx, 2);
  const int64_t at = FindKeyedRecord(sData, s.cells, 0, INT32_MAX, key, nullptr);
  if (at < 0) {
    status = DropBelowResults(ctx, 1, 1);
    if (status != 0) return status;
    return AddStructField(ctx, key);
  }
  // The new structure is built above the inputs: the records before the
  // field, the field with the new value, the records after it.
  const ElementHeader old = ReadRecordHeader(sData + at);
  const int64_t after = at + kElementHeaderCells + old.cells;
  const int64_t cells = int64_t{s.cells} - old.cells + v.cells;
  if (cells > INT32_MAX || cells > FreeDataCells(ctx)) return kErrDataOverflow;
  if (FreeDescriptorInts(ctx) < kDescWords) return kErrStackOverflow;
  double* out = DataTopPtr(ctx);
  std::memcpy(out, sData, static_cast<size_t>(at) * 8);
  const ElementHeader h{v.flags, v.cells, v.aux, key};
  std::memcpy(out + at, &h, sizeof h);
  std::memcpy(out + at + kElementHeaderCells, DataAt(ctx, 0), static_cast<size_t>(v.cells) * 8);
  std::memcpy(out + at + kElementHeaderCells + v.cells, sData + after,
              static_cast<size_t>(s.cells - after) * 8);
  int32_t* d = ctx->descBase + ctx->descTop;
  d[0] = kFlagContainer;
  d[1] = static_cast<int32_t>(cells);
  d[2] = s.aux;
  ctx->descTop += kDescWords;
  ctx->dataTop += static_cast<int32_t>(cells);
  return DropBelowResults(ctx, 1, 3);
}

Status rmfield(InterpreterContext* ctx) {
  const ValueDescriptor s = *DescAt(ctx, 1);
  if (!IsContainerOfKind(s, kContStruct) && !IsContainerOfKind(s, kContStructArray)) {
    return kErrWrongArgType;
  }
  ContainerLayout layout;
  Status status = GetContainerInfoArg(ctx, 1, kFamilyStruct, &layout);
  if (status != 0) return status;
  int32_t count = 1;
  if (!IsCharArg(ctx, 0)) {
    if (DescAt(ctx, 0)->flags != kFlagContainer) return kErrWrongArgType;
    status = ExplodeTopContainer(ctx, &count);
    if (status != 0) return status;
  }
  // The keys wait in scratch cells at the far end of the data stack while
  // the names are read and dropped.
  double* scratch = nullptr;
  status = ReserveScratch(ctx, (count + 1) / 2, &scratch);
  if (status != 0) return status;
  int32_t* keys = reinterpret_cast<int32_t*>(scratch);
  for (int32_t k = 0; k < count; ++k) {
    KeyId key = 0;
    status = LookupNameArg(ctx, k, &key);
    if (status != 0) return status;
    keys[k] = key;
  }
  PopValues(ctx, count);
  auto removed = [&](const double* record) {
    const KeyId key = ReadRecordHeader(record).key;
    for (int32_t k = 0; k < count && key != 0; ++k) {
      if (keys[k] == key) return true;
    }
    return false;
  };
  ValueDescriptor* d = DescAt(ctx, 0);
  double* data = DataAt(ctx, 0);
  const int64_t first = layout.first - data;
  // Every structure of an array must lose the same number of fields.
  int32_t perStructure = 0;
  int64_t total = 0;
  int64_t index = 0;
  for (int64_t at = first; at < d->cells; ++index) {
    const int64_t next = NextRecord(data, d->cells, at);
    if (next < 0) return kErrWrongType;
    if (removed(data + at)) {
      ++total;
      if (index < layout.fields) ++perStructure;
    }
    at = next;
  }
  if (d->aux == kContStructArray && total != int64_t{perStructure} * layout.numel) {
    return kErrWrongType;
  }
  int64_t write = first;
  for (int64_t at = first; at < d->cells;) {
    const int64_t next = NextRecord(data, d->cells, at);
    if (!removed(data + at)) {
      if (write != at) std::memmove(data + write, data + at, static_cast<size_t>(next - at) * 8);
      write += next - at;
    }
    at = next;
  }
  ctx->dataTop -= static_cast<int32_t>(d->cells - write);
  d->cells = static_cast<int32_t>(write);
  if (d->aux == kContStructArray) {
    int32_t* w = reinterpret_cast<int32_t*>(data + kElementHeaderCells);
    w[4 + layout.ndims] = layout.fields - perStructure;
  }
  return kOk;
}

Status fieldnames(InterpreterContext* ctx) {
  Status status = CheckArgTypes(ctx, 1, "T");
  if (status != 0) return status;
  ContainerLayout layout;
  status = GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout);
  if (status != 0) return status;
  const int32_t count = layout.numel > 0 ? layout.fields : 0;
  // The field records of the first structure lie one after another: one
  // walk over them names them all (by offset, the pushes move the data).
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (count > 0 &&
      (!IsContainer(d) || ReadContainerLayout(d, DataAt(ctx, 0), kFamilyStruct, &layout) != 0)) {
    return kErrWrongType;
  }
  int64_t at = count > 0 ? layout.first - DataAt(ctx, 0) : 0;
  const int32_t mark = ctx->descTop;
  status = PushEmptyList(ctx);
  for (int32_t k = 1; status == 0 && k <= count; ++k) {
    if (at + kElementHeaderCells > d.cells) {
      status = kErrIndexOutOfRange;
      break;
    }
    const ElementHeader h = ReadRecordHeader(DataAt(ctx, 1) + at);
    at += kElementHeaderCells + int64_t{h.cells};
    const char* name = nullptr;
    int length = 0;
    if (h.key != 0) status = KeyName(ctx, h.key, &name, &length);
    if (status == 0) status = PushStringFromBytes(ctx, length, length > 0 ? name : "");
    if (status == 0) status = AppendToList(ctx);
  }
  if (status != 0) return FailAbove(ctx, mark, status);
  return DropBelowResults(ctx, 1, 1);
}

Status orderfields(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  Status status = CheckArgTypes(ctx, nargin, "t*");
  if (status != 0) return status;
  ContainerLayout layout;
  status = GetContainerInfoArg(ctx, ArgsOf(ctx, nargin).At(0), kFamilyStruct, &layout);
  if (status != 0) return status;
  const int32_t count = layout.fields;
  const int32_t mark = ctx->descTop;
  int32_t* p = nullptr;
  status = PushInt32Column(ctx, count, &p);
  if (status != 0) return status;
  if (nargin == 1) {
    if (count > 0) ShellSortIndicesByCompare(count, &CompareFieldNames, p, ctx, 0);
  } else {
    status = OrderFromArgument(ctx, 2, 1, count, p);
    if (status == 0) status = CheckPermutation(ctx, p, count);
    if (status != 0) return FailAbove(ctx, mark, status);
  }
  // Stack: s, [order,] p, the new structure; s at nargin + 1 below it.
  status = PushEmptyStruct(ctx);
  for (int32_t k = 0; status == 0 && k < count; ++k) {
    const int sPosition = nargin + 1;
    const ValueDescriptor s = *DescAt(ctx, sPosition);
    const double* sData = DataAt(ctx, sPosition);
    int64_t at = 0;
    for (int32_t q = 0; q < Int32Data(ctx, 1)[k] && at >= 0; ++q) at = NextRecord(sData, s.cells, at);
    if (at < 0 || NextRecord(sData, s.cells, at) < 0) {
      status = kErrWrongType;
      break;
    }
    const KeyId key = ReadRecordHeader(sData + at).key;
    status = PushRecordValue(ctx, sData + at);
    if (status == 0) status = AddStructField(ctx, key);
  }
  if (status == 0 && nargout >= 2) {
    double* column = nullptr;
    status = AllocMatrix(ctx, count, count > 0 ? 1 : 0, &column, nullptr);
    const int32_t* order = Int32Data(ctx, 2);
    for (int32_t k = 0; status == 0 && k < count; ++k) column[k] = order[k] + 1.0;
    if (status == 0) RollValues(ctx, 2, 1);
  }
  if (status != 0) return FailAbove(ctx, mark, status);
  const int results = nargout >= 2 ? 2 : 1;
  return DropBelowResults(ctx, results, nargin + 1);
}

// The doors of the list, cell and structure builtins: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kContainerDoors[] = {
    Door("num2list", kOpNum2List, 184, CountRange(1, 2), 1,
         DOOR_OPERATION(num2list(ctx, OperationInputs(instr)))),
    Door("num2cell", kOpNum2Cell, 183, CountRange(1, 2), 1,
         DOOR_OPERATION(num2cell(ctx, OperationInputs(instr)))),
    Door("islist", kOpIsList, 123, 1, 1, DOOR_OPERATION(islist(ctx))),
    Door("iscell", kOpIsCell, 112, 1, 1, DOOR_OPERATION(iscell(ctx))),
    Door("replist", kOpRepList, 207, 2, 1, DOOR_OPERATION(replist(ctx))),
    Door("struct", kOpStruct, 245, NamedCountAtLeast(0), 1,
         DOOR_OPERATION(struct_(ctx, OperationInputs(instr)))),
    Door("structarray", kOpStructArray, 247, NamedCountAtLeast(0), 1,
         DOOR_OPERATION(structarray(ctx, OperationInputs(instr)))),
    Door("struct2cell", kOpStruct2Cell, 246, 1, 1, DOOR_OPERATION(struct2cell(ctx))),
    Door("cell2struct", kOpCell2Struct, 27, CountRange(2, 3), 1,
         DOOR_OPERATION(cell2struct(ctx, OperationInputs(instr)))),
    Door("isstruct", kOpIsStruct, 136, 1, 1, DOOR_OPERATION(isstruct(ctx))),
    Door("isfield", kOpIsField, 119, 2, 1, DOOR_OPERATION(isfield(ctx)), RestrictedUse::kQuick,
         kOpSharedInputs),
    Door("getfield", kOpGetField, 92, 2, 1, DOOR_OPERATION(getfield(ctx))),
    Door("setfield", kOpSetField, 220, 3, 1, DOOR_OPERATION(setfield(ctx))),
    Door("rmfield", kOpRmField, 211, 2, 1, DOOR_OPERATION(rmfield(ctx))),
    Door("fieldnames", kOpFieldName, 72, 1, 1, DOOR_OPERATION(fieldnames(ctx))),
    Door("orderfields", kOpOrderFields, 188, CountRange(1, 2), CountRange(1, 2),
         DOOR_OPERATION(orderfields(ctx, OperationInputs(instr), OperationOutputs(instr)))),
};

constinit const OperationDoorSet kContainerDoorSet = DoorSetOf(kContainerDoors);

}  // namespace kx
