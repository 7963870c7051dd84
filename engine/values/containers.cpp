// Container values and reshaping: building lists and structures in place
// from the values on top of the stack, reading container layouts, copying
// elements and fields out, exploding containers and reshaping arrays.
//
// Containers move their values once, in place: headers are inserted or
// removed while the data slide. Every record walk is bounded by the
// container's cells (kErrWrongType for a record that runs past them).
#include "engine/values/containers.h"

#include <cstring>

#include "engine/values/boxes.h"
#include "engine/values/break_poll.h"
#include "engine/values/element_index.h"
#include "engine/values/heap.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/values/sandbox_state.h"
#include "engine/values/shares.h"
#include "engine/status/status.h"
#include "engine/values/value_hooks.h"

namespace kx {

namespace {

bool HasPosition(const InterpreterContext* ctx, int position) {
  return position >= 0 && int64_t{kDescWords} * (int64_t{position} + 1) <= ctx->descTop;
}



// Appends a descriptor without a room check (the caller freed or checked
// the words) and claims its cells.
void CommitDescriptor(InterpreterContext* ctx, int32_t flags, int32_t cells, int32_t aux) {
  int32_t* d = ctx->descBase + ctx->descTop;
  d[0] = flags;
  d[1] = cells;
  d[2] = aux;
  ctx->descTop += kDescWords;
  ctx->dataTop += cells;
}

// Length in cells of the record at offset, or -1 when its header or data
// would run past the container's cells.
int32_t RecordLength(const double* data, int32_t containerCells, int32_t offset) {
  if (containerCells - offset < kElementHeaderCells) return -1;
  const int32_t cells = ReadRecordHeader(data + offset).cells;
  if (cells < 0 || cells > containerCells - offset - kElementHeaderCells) return -1;
  return cells + kElementHeaderCells;
}

// Number of records of a container; false when a record is malformed.
bool CountRecords(const double* data, int32_t containerCells, int32_t* count) {
  int32_t n = 0;
  for (int32_t offset = 0; offset < containerCells; ++n) {
    const int32_t length = RecordLength(data, containerCells, offset);
    if (length < 0) return false;
    offset += length;
  }
  CountContainerRecordVisits(n);
  *count = n;
  return true;
}

// Offset of record index (0-based), walking from offset start; -1 when the
// walk leaves the container first.
int32_t RecordOffset(const double* data, int32_t containerCells, int32_t start, int32_t index) {
  int32_t offset = start;
  CountContainerRecordVisits(index);
  for (int32_t k = 0; k < index; ++k) {
    const int32_t length = RecordLength(data, containerCells, offset);
    if (length < 0) return -1;
    offset += length;
  }
  return offset < containerCells ? offset : -1;
}

// The m values of the dimension record that opens a cell or structure
// array; false when the record is not an int32 row [1 m] of the right size.
bool ReadDimensionRecord(const double* data, int32_t containerCells, int32_t* m,
                         const int32_t** values, int32_t* recordLength) {
  const int32_t length = RecordLength(data, containerCells, 0);
  if (length < 0) return false;
  const ElementHeader h = ReadRecordHeader(data);
  if (h.flags != kFlagTypedBlock || h.aux != kBlockNumericArray || h.cells < 2) return false;
  const int32_t* w = reinterpret_cast<const int32_t*>(data + kElementHeaderCells);
  if (w[0] != kElemInt32 || w[1] != 2 || w[2] != 1) return false;
  const int32_t count = w[3];
  if (count < 0 || h.cells != 2 + (count + 1) / 2) return false;
  *m = count;
  *values = w + 4;
  *recordLength = length;
  return true;
}

// Product of dims, false when one is negative or the product passes limit.
bool CheckedProduct(int32_t ndims, const int32_t* dims, int64_t limit, int64_t* product) {
  int64_t p = 1;
  for (int32_t i = 0; i < ndims; ++i) {
    if (dims[i] < 0) return false;
    p *= dims[i];
    if (p > limit) return false;
  }
  *product = p;
  return true;
}

bool FamilyAccepts(char family, int32_t kind) {
  switch (family) {
    case kFamilyStruct:
      return kind == kContStruct || kind == kContStructArray;
    case kFamilyListCell:
      return kind == kContList || kind == kContCell;
    case kFamilyAny:
      return kind >= kContList && kind <= kContStructArray;
    default:
      return false;
  }
}

// ReadIndexedShape, inlined where a container's layout is read: that
// runs at every element access.
[[gnu::always_inline]] inline bool ReadShapeOfDimensions(const double* data, int32_t containerCells,
                                                         bool structArray, IndexedShape* shape) {
  int32_t m = 0, length = 0;
  const int32_t* values = nullptr;
  if (!ReadDimensionRecord(data, containerCells, &m, &values, &length)) return false;
  const int32_t ndims = structArray ? m - 1 : m;
  int64_t numel = 0;
  if (ndims < 2 || ndims > kMaxDims || !CheckedProduct(ndims, values, INT32_MAX, &numel)) {
    return false;
  }
  *shape = IndexedShape{values, m, ndims, length, numel};
  return true;
}

}  // namespace

bool ReadIndexedShape(const double* data, int32_t containerCells, bool structArray,
                      IndexedShape* shape) {
  return ReadShapeOfDimensions(data, containerCells, structArray, shape);
}

// Size words of a dimension record holding m values: the int32 row header
// (two cells) and the values, padded to whole cells.
int32_t DimensionRecordCells(int32_t m) { return 2 + (m + 1) / 2; }

// Writes a dimension record (header and data) holding the m values.
void WriteDimensionRecord(double* record, int32_t m, const int32_t* values) {
  const int32_t cells = DimensionRecordCells(m);
  WriteRecordHeader(record, kFlagTypedBlock, cells, kBlockNumericArray, 0);
  int32_t* w = reinterpret_cast<int32_t*>(record + kElementHeaderCells);
  std::memset(w, 0, static_cast<size_t>(cells) * 8);
  w[0] = kElemInt32;
  w[1] = 2;
  w[2] = 1;
  w[3] = m;
  for (int32_t i = 0; i < m; ++i) w[4 + i] = values[i];
}

namespace {

Status PushEmptyContainer(InterpreterContext* ctx, int32_t kind) {
  if (FreeDescriptorInts(ctx) <= kDescWords) return kErrStackOverflow;
  CommitDescriptor(ctx, kFlagContainer, 0, kind);
  return kOk;
}

// Containers that records can be appended to: lists, structures, value
// sequences and objects. Appending to a cell or structure array would
// break the count its dimension record gives.
bool TakesAppendedRecords(const ValueDescriptor& d) {
  return IsContainer(d) && d.aux != kContCell && d.aux != kContStructArray;
}

// Wraps the top n values (n >= 1) into element records named key and either
// pushes a container of the given kind or appends them to the container
// below. The data of each value slide up by the headers still needed below
// it, starting with the top value.
Status WrapTopValues(InterpreterContext* ctx, int n, bool append, KeyId key, int32_t kind) {
  const int64_t headerCells = int64_t{kElementHeaderCells} * n;
  if (FreeDataCells(ctx) < headerCells) return DataShortage(ctx, headerCells);
  if (append && !TakesAppendedRecords(*DescAt(ctx, n))) {
    PopValues(ctx, n);
    return kErrBadArg;
  }
  const int32_t* descs = ctx->descBase + ctx->descTop - kDescWords * n;  // deepest first
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += descs[kDescWords * i + 1];
  double* start = ctx->dataBase + ctx->dataTop - sum;
  int64_t end = sum;
  for (int i = n - 1; i >= 0; --i) {
    const int32_t* d = descs + kDescWords * i;
    const int64_t oldOffset = end - d[1];
    double* record = start + oldOffset + int64_t{kElementHeaderCells} * i;
    std::memmove(record + kElementHeaderCells, start + oldOffset, static_cast<size_t>(d[1]) * 8);
    WriteRecordHeader(record, d[0], d[1], d[2], key);
    end = oldOffset;
  }
  const int32_t added = static_cast<int32_t>(sum + int64_t{kElementHeaderCells} * n);
  ctx->descTop -= kDescWords * n;
  ctx->dataTop -= static_cast<int32_t>(sum);
  if (append) {
    DescAt(ctx, 0)->cells += added;
    ctx->dataTop += added;
  } else {
    CommitDescriptor(ctx, kFlagContainer, added, kind);
  }
  return kOk;
}

Status WrapValues(InterpreterContext* ctx, int n, bool append, KeyId key, int32_t kind) {
  const int below = append ? 1 : 0;
  if (n < 0 || int64_t{kDescWords} * (int64_t{n} + below) > ctx->descTop) return kErrBadArg;
  if (n == 0) return append ? kOk : PushEmptyContainer(ctx, kind);
  return WrapTopValues(ctx, n, append, key, kind);
}

// Pushes a copy of the value held in an element record lying below the top.
Status PushRecordCopy(InterpreterContext* ctx, const double* record) {
  const double* value = ElementValueRecord(ctx, record);
  const ElementHeader h = ReadRecordHeader(value);
  // A value of the heap that holds boxes is copied laid flat.
  const bool flat = h.flags == kFlagContainer &&
                    !RecordsHoldValuesInline(ctx, value, kElementHeaderCells + int64_t{h.cells});
  ValueDescriptor d{h.flags, h.cells, h.aux};
  if (flat) {
    const Status sized = HeapRecordValueOutDescriptor(ctx, value, &d);
    if (sized != 0) return sized;
  }
  if (FreeDescriptorInts(ctx) < kDescWords) return kErrStackOverflow;
  if (FreeDataCells(ctx) < d.cells) return DataShortage(ctx, d.cells);
  if (flat) {
    CopyHeapRecordValueOut(ctx, value, d.cells, DataTopPtr(ctx));
  } else {
    const Status copied =
        CopyRecordValueOut(ctx, value, h.cells, DataTopPtr(ctx), CopyOutPoll::kAtOnce);
    if (copied != 0) return copied;
  }
  CommitDescriptor(ctx, d.flags, d.cells, d.aux);
  return kOk;
}

// The same structure built a field at a time, each value copied out of its
// record as PushRecordCopy copies it: for a run whose values do not all lie
// in their records. Pushes nothing when it stops.
Status PushFieldsOneByOne(InterpreterContext* ctx, const double* records, int32_t cells) {
  const int32_t descTop = ctx->descTop;
  Status status = PushEmptyStruct(ctx);
  for (int32_t at = 0; status == 0 && at < cells;) {
    const ElementHeader h = ReadRecordHeader(records + at);
    status = PushRecordCopy(ctx, records + at);
    if (status == 0) status = AddStructField(ctx, h.key);
    at += kElementHeaderCells + h.cells;
  }
  if (status != 0) PopValues(ctx, (ctx->descTop - descTop) / kDescWords);
  return status;
}

// Pushes the structure made of a run of field records.
Status PushRecordsAsStruct(InterpreterContext* ctx, const double* records, int32_t cells) {
  if (!RecordsHoldValuesInline(ctx, records, cells)) return PushFieldsOneByOne(ctx, records, cells);
  if (FreeDescriptorInts(ctx) < kDescWords) return kErrStackOverflow;
  if (FreeDataCells(ctx) < cells) return DataShortage(ctx, cells);
  std::memcpy(DataTopPtr(ctx), records, static_cast<size_t>(cells) * 8);
  CommitDescriptor(ctx, kFlagContainer, cells, kContStruct);
  return kOk;
}

// Start and total cells of the f field records of structure n (from 1) of a
// structure or structure array; false when the records run out.
bool StructRecords(const ContainerLayout& layout, const double* data, int32_t containerCells,
                   int32_t n, int32_t* start, int32_t* cells) {
  const int32_t firstOffset = static_cast<int32_t>(layout.first - data);
  int32_t offset = firstOffset;
  const int64_t skip = int64_t{n - 1} * layout.fields;
  CountContainerRecordVisits(skip + layout.fields);
  for (int64_t k = 0; k < skip; ++k) {
    const int32_t length = RecordLength(data, containerCells, offset);
    if (length < 0) return false;
    offset += length;
  }
  int32_t end = offset;
  for (int32_t k = 0; k < layout.fields; ++k) {
    const int32_t length = RecordLength(data, containerCells, end);
    if (length < 0) return false;
    end += length;
  }
  *start = offset;
  *cells = end - offset;
  return true;
}

// Offset of the first record with key among count records from start; -1
// when there is none.
int32_t FindKeyedRecord(const double* data, int32_t containerCells, int32_t start,
                        int32_t count, KeyId key) {
  int32_t offset = start;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t length = RecordLength(data, containerCells, offset);
    if (length < 0) return -1;
    if (ReadRecordHeader(data + offset).key == key) return offset;
    offset += length;
  }
  return -1;
}

// --- structure lists ------------------------------------------------------------------

// True when every element of the list or cell array (validated layout) is a
// structure whose records are well formed.
bool AllElementsAreStructures(InterpreterContext* ctx, const ContainerLayout& layout,
                              int32_t containerCells, const double* data) {
  int32_t offset = static_cast<int32_t>(layout.first - data);
  for (int32_t e = 0; e < layout.numel; ++e) {
    const int32_t length = RecordLength(data, containerCells, offset);
    if (length < 0) return false;
    const double* value = ElementValueRecord(ctx, data + offset);
    const ElementHeader h = ReadRecordHeader(value);
    if (h.flags != kFlagContainer || h.aux != kContStruct) return false;
    int32_t records = 0;
    if (!CountRecords(value + kElementHeaderCells, h.cells, &records)) return false;
    offset += length;
  }
  return true;
}

// --- reshaping helpers -----------------------------------------------------------------

// Copies target dims (validated non-negative) and checks their product.
Status ReadTargetDims(int32_t ndims, const int32_t* dims, int64_t numel, int32_t* out) {
  int64_t product = 0;
  if (!CheckedProduct(ndims, dims, INT32_MAX, &product) || product != numel) return kErrBadSize;
  for (int32_t i = 0; i < ndims; ++i) out[i] = dims[i];
  return kOk;
}

// Drops trailing unit dimensions while more than two remain and gives
// fewer than two dimensions their [d 1] or [1 1] form.
int32_t NormalizeTarget(int32_t ndims, int32_t* dims, bool dropTrailingOnes) {
  if (dropTrailingOnes) {
    while (ndims > 2 && dims[ndims - 1] == 1) --ndims;
  }
  if (ndims == 0) dims[0] = 1;
  if (ndims < 2) {
    dims[1] = 1;
    ndims = 2;
  }
  return ndims;
}

// Shape of a plain double matrix or a numeric, char or logical block.
struct ArrayShape {
  bool plain;
  bool complex;
  int32_t ndims;
  int32_t dims[kMaxDims];
  int64_t numel;
  int32_t headerCells;  // 0 for a plain matrix
  int32_t code;         // ElementCode of a block
};

bool CodeFitsKind(int32_t kind, int32_t code) {
  switch (kind) {
    case kBlockNumericArray:
      return IsIntegerCode(code) || (code >= kElemDouble && code <= kElemComplexSingle);
    case kBlockCharArray:
      return code == kElemChar;
    case kBlockLogicalArray:
      return code == kElemLogical;
    default:
      return false;
  }
}

// Reads the shape of the top value; kErrWrongType for other kinds and for a header
// that does not fit its block.
Status ReadArrayShape(const ValueDescriptor& d, const double* data, ArrayShape* s) {
  if (IsPlainDouble(d.flags)) {
    s->plain = true;
    s->complex = d.flags == kFlagComplex;
    s->headerCells = 0;
    s->code = s->complex ? kElemComplexDouble : kElemDouble;
    const int64_t perRow = int64_t{d.aux} * (s->complex ? 2 : 1);
    if (d.aux < 0 || d.cells < 0) return kErrWrongType;
    if (d.aux == 0 ? d.cells != 0 : d.cells % perRow != 0) return kErrWrongType;
    const int32_t rows = d.aux == 0 ? 0 : static_cast<int32_t>(d.cells / perRow);
    s->ndims = 2;
    s->dims[0] = rows;
    s->dims[1] = rows == 0 ? 0 : d.aux;
    s->numel = int64_t{rows} * d.aux;
    return kOk;
  }
  if (d.flags != kFlagTypedBlock || d.cells < 1) return kErrWrongType;
  const ArrayHeaderView h = ReadArrayHeader(data);
  if (!CodeFitsKind(d.aux, h.code) || h.ndims < 2 || h.ndims > kMaxDims) return kErrWrongType;
  s->plain = false;
  s->code = h.code;
  s->complex = h.code == kElemComplexDouble || h.code == kElemComplexSingle;
  s->headerCells = ArrayHeaderCells(h.ndims);
  if (s->headerCells > d.cells) return kErrWrongType;
  s->ndims = h.ndims;
  for (int32_t i = 0; i < h.ndims; ++i) s->dims[i] = h.dims[i];
  if (!CheckedProduct(h.ndims, s->dims, INT32_MAX, &s->numel)) return kErrWrongType;
  const int64_t bytes = s->numel * ElementBytes(h.code) * (s->complex ? 2 : 1);
  if (bytes > (int64_t{d.cells} - s->headerCells) * 8) return kErrWrongType;
  return kOk;
}

// Plain double matrix to a NumericArray of 3 or more dimensions.
Status PlainToBlock(InterpreterContext* ctx, const ArrayShape& s, int32_t ndims,
                    const int32_t* dims) {
  ValueDescriptor* d = DescAt(ctx, 0);
  const int32_t header = ArrayHeaderCells(ndims);
  if (FreeDataCells(ctx) < header) return DataShortage(ctx, header);
  double* data = DataAt(ctx, 0);
  std::memmove(data + header, data, static_cast<size_t>(d->cells) * 8);
  WriteArrayHeader(data, s.complex ? kElemComplexDouble : kElemDouble, ndims, dims);
  d->flags = kFlagTypedBlock;
  d->cells += header;
  d->aux = kBlockNumericArray;
  ctx->dataTop += header;
  return kOk;
}

// N-D double block to a plain matrix with cols columns.
void BlockToPlain(InterpreterContext* ctx, const ArrayShape& s, int32_t cols) {
  ValueDescriptor* d = DescAt(ctx, 0);
  double* data = DataAt(ctx, 0);
  const int64_t numel = s.numel;
  const bool complex = s.complex && numel > 0;
  const int32_t cells = static_cast<int32_t>(numel * (complex ? 2 : 1));
  std::memmove(data, data + s.headerCells, static_cast<size_t>(cells) * 8);
  ctx->dataTop -= d->cells - cells;
  d->flags = complex ? kFlagComplex : kFlagPlain;
  d->cells = cells;
  d->aux = numel == 0 ? 0 : cols;
}

// Rewrites the header of a typed array with new dimensions, sliding the
// elements when the header's size changes.
Status RewriteBlockHeader(InterpreterContext* ctx, const ArrayShape& s, int32_t ndims,
                          const int32_t* dims) {
  ValueDescriptor* d = DescAt(ctx, 0);
  const int32_t header = ArrayHeaderCells(ndims);
  const int32_t delta = header - s.headerCells;
  if (delta > 0 && FreeDataCells(ctx) < delta) return DataShortage(ctx, delta);
  double* data = DataAt(ctx, 0);
  if (delta != 0) {
    std::memmove(data + header, data + s.headerCells,
                 static_cast<size_t>(d->cells - s.headerCells) * 8);
  }
  std::memset(data, 0, static_cast<size_t>(header) * 8);
  WriteArrayHeader(data, s.code, ndims, dims);
  d->cells += delta;
  ctx->dataTop += delta;
  return kOk;
}

Status ReshapeDouble(InterpreterContext* ctx, const ArrayShape& s, int32_t ndims, int32_t* dims) {
  ndims = NormalizeTarget(ndims, dims, true);
  if (s.numel == 0) {  // an empty double is always the plain []
    if (!s.plain) BlockToPlain(ctx, s, 0);
    DescAt(ctx, 0)->aux = 0;
    return kOk;
  }
  if (ndims == 2) {
    if (s.plain) {
      DescAt(ctx, 0)->aux = dims[1];
    } else {
      BlockToPlain(ctx, s, dims[1]);
    }
    return kOk;
  }
  if (s.plain) return PlainToBlock(ctx, s, ndims, dims);
  return RewriteBlockHeader(ctx, s, ndims, dims);
}

// Turns the cell array on top into the list of its cells.
void CellArrayToList(InterpreterContext* ctx, int32_t dimensionLength) {
  ValueDescriptor* d = DescAt(ctx, 0);
  double* data = DataAt(ctx, 0);
  std::memmove(data, data + dimensionLength,
               static_cast<size_t>(d->cells - dimensionLength) * 8);
  d->cells -= dimensionLength;
  d->aux = kContList;
  ctx->dataTop -= dimensionLength;
}

// Replaces (or inserts, oldLength 0) the dimension record of the container on
// top by one holding the given values.
Status PutDimensionRecord(InterpreterContext* ctx, int32_t oldLength, int32_t m,
                          const int32_t* values, int32_t kind) {
  ValueDescriptor* d = DescAt(ctx, 0);
  const int32_t newLength = kElementHeaderCells + DimensionRecordCells(m);
  const int32_t delta = newLength - oldLength;
  if (delta > 0 && FreeDataCells(ctx) < delta) return DataShortage(ctx, delta);
  double* data = DataAt(ctx, 0);
  std::memmove(data + newLength, data + oldLength, static_cast<size_t>(d->cells - oldLength) * 8);
  WriteDimensionRecord(data, m, values);
  d->cells += delta;
  d->aux = kind;
  ctx->dataTop += delta;
  return kOk;
}

}  // namespace

// --- building ------------------------------------------------------------------

Status PushEmptyList(InterpreterContext* ctx) { return PushEmptyContainer(ctx, kContList); }

Status PushEmptyStruct(InterpreterContext* ctx) { return PushEmptyContainer(ctx, kContStruct); }

Status MakeList(InterpreterContext* ctx, int n, bool append, const char* name, int nameLength) {
  KeyId key = 0;
  const bool named = name != nullptr && nameLength != 0;
  if (named) {
    Status status = InternKey(ctx, name, nameLength < 0 ? -1 : nameLength, kNameLimit, &key);
    if (status != 0) return status;
  }
  return WrapValues(ctx, n, append, key, named ? kContStruct : kContList);
}

Status AppendToList(InterpreterContext* ctx) { return MakeList(ctx, 1, true, nullptr, 0); }

namespace {

int32_t CharRowDataCells(int32_t n) { return ArrayHeaderCells(2) + (2 * n + 7) / 8; }

// Writes the element record of the 1 x n char row of the units at record
// and returns its cells.
int32_t WriteCharRowRecord(double* record, const char16_t* units, int32_t n) {
  const int32_t dataCells = CharRowDataCells(n);
  const int32_t cells = kElementHeaderCells + dataCells;
  WriteRecordHeader(record, kFlagTypedBlock, dataCells, kBlockCharArray, 0);
  record[cells - 1] = 0.0;  // the unused units of the last cell
  const int32_t dims[2] = {1, n};
  void* row = WriteArrayHeader(record + kElementHeaderCells, kElemChar, 2, dims);
  std::memcpy(row, units, static_cast<size_t>(n) * 2);
  return cells;
}

}  // namespace

Status AppendCharRowToList(InterpreterContext* ctx, const char16_t* units, int32_t n) {
  if (!HasPosition(ctx, 0) || !TakesAppendedRecords(*DescAt(ctx, 0)) || n < 1 ||
      n > kMaxIntegerElements) {
    return kErrBadArg;
  }
  const int32_t cells = kElementHeaderCells + CharRowDataCells(n);
  // The room the row and its record header would take on the stack.
  if (FreeDescriptorInts(ctx) <= kDescWords) return kErrStackOverflow;
  if (FreeDataCells(ctx) < cells) return DataShortage(ctx, cells);
  if (int64_t{DescAt(ctx, 0)->cells} + cells > INT32_MAX) return kErrDataOverflow;
  WriteCharRowRecord(DataTopPtr(ctx), units, n);
  DescAt(ctx, 0)->cells += cells;
  ctx->dataTop += cells;
  return kOk;
}

int64_t CharRowListCells(const int32_t* bounds, int32_t count) {
  int64_t cells = 0;
  for (int32_t k = 0; k < count; ++k) {
    cells += kElementHeaderCells + CharRowDataCells(bounds[2 * k + 1] - bounds[2 * k]);
  }
  return cells;
}

Status PushCharRowList(InterpreterContext* ctx, const char16_t* units, const int32_t* bounds,
                       int32_t count) {
  const int64_t cells = CharRowListCells(bounds, count);
  if (FreeDescriptorInts(ctx) <= kDescWords) return kErrStackOverflow;
  if (cells > INT32_MAX) return kErrDataOverflow;
  if (FreeDataCells(ctx) < cells) return DataShortage(ctx, cells);
  double* record = DataTopPtr(ctx);
  for (int32_t k = 0; k < count; ++k) {
    record += WriteCharRowRecord(record, units + bounds[2 * k], bounds[2 * k + 1] - bounds[2 * k]);
  }
  CommitDescriptor(ctx, kFlagContainer, static_cast<int32_t>(cells), kContList);
  return kOk;
}

Status AddStructField(InterpreterContext* ctx, KeyId key) {
  return WrapValues(ctx, 1, true, key, kContStruct);
}

namespace {

// The header that marks reserved room: a record of -1 cells, which every
// walk over the records refuses.
constexpr int32_t kReservedRecordCells = -1;

bool EndsInReservedRoom(InterpreterContext* ctx, int position) {
  const ValueDescriptor* d = DescAt(ctx, position);
  if (!TakesAppendedRecords(*d) || d->cells < kElementHeaderCells) return false;
  const ElementHeader h = ReadRecordHeader(DataAt(ctx, position) + d->cells - kElementHeaderCells);
  return h.flags == 0 && h.cells == kReservedRecordCells;
}

}  // namespace

Status ReserveRecordHeader(InterpreterContext* ctx) {
  if (!HasPosition(ctx, 0) || !TakesAppendedRecords(*DescAt(ctx, 0))) return kErrBadArg;
  if (FreeDataCells(ctx) < kElementHeaderCells) return kErrDataOverflow;
  WriteRecordHeader(DataTopPtr(ctx), 0, kReservedRecordCells, 0, 0);
  DescAt(ctx, 0)->cells += kElementHeaderCells;
  ctx->dataTop += kElementHeaderCells;
  return kOk;
}

Status AppendOverReservedHeader(InterpreterContext* ctx, KeyId key) {
  if (!HasPosition(ctx, 1) || !EndsInReservedRoom(ctx, 1)) return kErrBadArg;
  const ValueDescriptor top = *DescAt(ctx, 0);
  double* room = DataAt(ctx, 0) - kElementHeaderCells;
  WriteRecordHeader(room, top.flags, top.cells, top.aux, key);
  ctx->descTop -= kDescWords;
  DescAt(ctx, 0)->cells += top.cells;
  return kOk;
}

namespace {

// Zeroing the elements of a large cell costs its page faults (a second or
// more for a GB): blocks of them, between which the stop test of long
// builtins is asked (the break key, untrusted code's budget).
Status ZeroCellsPolled(InterpreterContext* ctx, double* data, int64_t cells) {
  for (int64_t start = 0; start < cells; start += kPolledCopyCells) {
    if (start > 0) {
      // A budget once spent stays spent: no fill goes on past it.
      const Status status =
          IsUntrustedBudgetSpent(ctx) ? kErrTimeout : MachineHooks().pollLongBuiltin(ctx);
      if (status != 0) return status;
    }
    const int64_t count = cells - start < kPolledCopyCells ? cells - start : kPolledCopyCells;
    std::memset(data + start, 0, static_cast<size_t>(count) * 8);
  }
  return kOk;
}

}  // namespace

Status PushEmptyCellArray(InterpreterContext* ctx, int32_t ndims, const int32_t* dims) {
  int32_t size[kMaxDims] = {0, 0};
  int32_t m = 2;
  int64_t numel = 0;
  if (dims != nullptr) {
    if (ndims < 0) return kErrOutOfRangeArg;
    m = ndims;
    while (m > 2 && dims[m - 1] == 1) --m;
    if (m > kMaxDims) return kErrOutOfRangeArg;
    numel = 1;
    for (int32_t i = 0; i < m; ++i) {
      size[i] = dims[i] < 1 ? 0 : dims[i];
      numel *= size[i];
      if (numel > INT32_MAX) return kErrDataOverflow;
    }
    if (m == 0) {
      size[0] = size[1] = 1;
      m = 2;
    } else if (m == 1) {
      size[1] = size[0];
      numel *= size[0];
      m = 2;
    }
    if (numel == 0) {
      size[0] = size[1] = 0;
      m = 2;
    }
  }
  if (numel > INT32_MAX) return kErrDataOverflow;
  const int64_t dimensionLength = kElementHeaderCells + DimensionRecordCells(m);
  const int64_t cells = dimensionLength + numel * kElementHeaderCells;
  if (FreeDescriptorInts(ctx) <= kDescWords) return kErrStackOverflow;
  if (cells > FreeDataCells(ctx)) return DataShortage(ctx, cells);
  double* data = DataTopPtr(ctx);
  WriteDimensionRecord(data, m, size);
  const Status zeroed = ZeroCellsPolled(ctx, data + dimensionLength, numel * kElementHeaderCells);
  if (zeroed != 0) return zeroed;  // stopped: nothing pushed
  CommitDescriptor(ctx, kFlagContainer, static_cast<int32_t>(cells), kContCell);
  return kOk;
}

namespace {

// Whether the structures of a validated list or cell array all have the
// fields of the first one, in its order; *fields receives their number.
bool StructuresShareFields(InterpreterContext* ctx, const ContainerLayout& layout,
                           int32_t containerCells, const double* data, int32_t* fields) {
  int32_t offset = static_cast<int32_t>(layout.first - data);
  const double* firstValue = ElementValueRecord(ctx, data + offset);
  const int32_t firstCells = ReadRecordHeader(firstValue).cells;
  const double* first = firstValue + kElementHeaderCells;
  int32_t count = 0;
  if (!CountRecords(first, firstCells, &count)) return false;
  for (int32_t e = 0; e < layout.numel; ++e) {
    const double* value = ElementValueRecord(ctx, data + offset);
    const ElementHeader h = ReadRecordHeader(value);
    const double* own = value + kElementHeaderCells;
    int32_t a = 0, b = 0;
    for (int32_t f = 0; f < count; ++f) {
      if (b >= h.cells) return false;
      if (ReadRecordHeader(own + b).key != ReadRecordHeader(first + a).key) return false;
      a += RecordLength(first, firstCells, a);
      b += RecordLength(own, h.cells, b);
    }
    if (b != h.cells) return false;
    offset += kElementHeaderCells + ReadRecordHeader(data + offset).cells;
  }
  if (offset != containerCells) return false;
  *fields = count;
  return true;
}

// Turns the list or cell array on top, of n >= 2 structures with one field
// list, into the n x 1 structure array in one pass: the element headers go
// and a dimension record {n, 1, fields} replaces the one of length skip (0
// for a list). The general join gives the same value at a cost quadratic
// in n. The elements move where they lie: they must hold their values.
Status SameFieldListToStructArray(InterpreterContext* ctx, int32_t skip, int32_t n,
                                  int32_t fields) {
  ValueDescriptor* d = DescAt(ctx, 0);
  double* data = DataAt(ctx, 0);
  int32_t from = skip, to = skip;
  for (int32_t e = 0; e < n; ++e) {
    const int32_t cells = ReadRecordHeader(data + from).cells;
    std::memmove(data + to, data + from + kElementHeaderCells, static_cast<size_t>(cells) * 8);
    from += kElementHeaderCells + cells;
    to += cells;
  }
  const int32_t removed = from - to;
  d->cells -= removed;
  ctx->dataTop -= removed;
  const int32_t dims[3] = {n, 1, fields};
  return PutDimensionRecord(ctx, skip, 3, dims, kContStructArray);
}

}  // namespace

Status StructListToStructArray(InterpreterContext* ctx) {
  if (!HasPosition(ctx, 0)) return kErrWrongType;
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (!IsContainer(d) || (d.aux != kContList && d.aux != kContCell)) return kErrWrongType;
  double* data = DataAt(ctx, 0);
  ContainerLayout layout;
  Status status = ReadContainerLayout(d, data, kFamilyListCell, &layout);
  if (status != 0) return status;
  if (!AllElementsAreStructures(ctx, layout, d.cells, data)) return kErrWrongType;
  const int32_t n = layout.numel;
  const int32_t skip = static_cast<int32_t>(layout.first - data);
  int32_t fields = 0;
  if (n >= 2 && RecordsHoldValuesInline(ctx, layout.first, d.cells - skip) &&
      StructuresShareFields(ctx, layout, d.cells, data, &fields) && fields > 0) {
    return SameFieldListToStructArray(ctx, skip, n, fields);
  }
  status = ExplodeTopContainer(ctx, nullptr);
  if (status != 0) return status;
  if (n == 0) {  // the container's descriptor words were just freed
    CommitDescriptor(ctx, kFlagContainer, 0, kContStruct);
    return kOk;
  }
  // Stacked vertically by the array layer's concatenation: an n x 1
  // structure array whose fields are the union of the structures' fields.
  return MachineHooks().concatenateValues(ctx, n, 1);
}

// --- reading --------------------------------------------------------------------

Status ReadContainerLayout(const ValueDescriptor& desc, double* data, char family,
                           ContainerLayout* layout) {
  if (!IsContainer(desc) || !FamilyAccepts(family, desc.aux) || desc.cells < 0) {
    return kErrWrongType;
  }
  int32_t records = 0;
  if (!CountRecords(data, desc.cells, &records)) return kErrWrongType;
  return ReadCountedContainerLayout(desc, data, family, records, layout);
}

Status ReadCountedContainerLayout(const ValueDescriptor& desc, double* data, char family,
                                  int32_t records, ContainerLayout* layout) {
  if (!IsContainer(desc) || !FamilyAccepts(family, desc.aux) || desc.cells < 0 || records < 0) {
    return kErrWrongType;
  }
  // A cell or structure array: its dimension record, checked before
  // anything is written.
  const bool indexed = desc.aux != kContList && desc.aux != kContStruct;
  const bool structArray = desc.aux == kContStructArray;
  int32_t m = 0, dimensionLength = 0, ndims = 1;
  const int32_t* values = nullptr;
  int64_t numel = records, fields = -1;
  if (indexed) {
    IndexedShape shape;
    if (!ReadShapeOfDimensions(data, desc.cells, structArray, &shape)) return kErrWrongType;
    m = shape.m;
    values = shape.values;
    ndims = shape.ndims;
    dimensionLength = shape.dimensionLength;
    numel = shape.numel;
    const int64_t perElement = structArray ? values[m - 1] : 1;
    if (perElement < 0 || numel * perElement != int64_t{records} - 1) return kErrWrongType;
    if (structArray) fields = perElement;
  }
  // Filled in place, field by field: this runs at every element access of
  // an indexed container.
  ContainerLayout& l = *layout;
  for (int32_t& d : l.dims) d = 0;
  l.records = records;
  l.first = data + dimensionLength;
  l.ndims = ndims;
  l.numel = static_cast<int32_t>(numel);
  l.fields = static_cast<int32_t>(fields);
  if (indexed) {
    l.dims[0] = values[0];
    l.dims[1] = values[1];
    for (int32_t i = 2; i < ndims; ++i) l.dims[i] = values[i];
  } else if (desc.aux == kContList) {
    l.dims[0] = records == 0 ? 0 : 1;
    l.dims[1] = records;
  } else {  // a structure: one element of `records` fields
    l.dims[0] = l.dims[1] = 1;
    l.numel = 1;
    l.fields = records;
  }
  return kOk;
}

Status GetContainerInfoArg(InterpreterContext* ctx, int position, char family,
                           ContainerLayout* layout) {
  if (!HasPosition(ctx, position)) return kErrWrongType;
  return ReadContainerLayout(ValueDescriptorAt(ctx, position), ValueDataAt(ctx, position), family,
                             layout);
}

Status GetCellArrayArg(InterpreterContext* ctx, int position, ContainerLayout* layout) {
  return GetContainerInfoArg(ctx, position, kFamilyListCell, layout);
}

Status GetContainerElements(InterpreterContext* ctx, int position, double** first, int32_t* count) {
  if (!HasPosition(ctx, position)) return kErrWrongType;
  const ValueDescriptor d = *DescAt(ctx, position);
  if (!IsContainer(d) || d.cells < 0) return kErrWrongType;
  double* data = DataAt(ctx, position);
  int32_t records = 0;
  if (!CountRecords(data, d.cells, &records)) return kErrWrongType;
  if (first) *first = data;
  if (count) *count = records;
  return kOk;
}

Status PushContainerElement(InterpreterContext* ctx, int position, int32_t n) {
  ContainerLayout layout;
  Status status = GetContainerInfoArg(ctx, position, kFamilyAny, &layout);
  if (status != 0) return status;
  if (n < 1 || n > layout.numel) return kErrIndexOutOfRange;
  const ValueDescriptor d = *DescAt(ctx, position);
  double* data = DataAt(ctx, position);
  switch (d.aux) {
    case kContStruct: return MachineHooks().pickValues(ctx, position, 1);
    case kContStructArray: {
      int32_t start = 0;
      int32_t cells = 0;
      if (!StructRecords(layout, data, d.cells, n, &start, &cells)) return kErrWrongType;
      return PushRecordsAsStruct(ctx, data + start, cells);
    }
    default: {  // list or cell array
      const int32_t from = static_cast<int32_t>(layout.first - data);
      const int32_t offset = RecordOffset(data, d.cells, from, n - 1);
      if (offset < 0) return kErrWrongType;
      return PushRecordCopy(ctx, data + offset);
    }
  }
}

Status PushContainerRecordAt(InterpreterContext* ctx, int position, int32_t offset, int32_t* next) {
  if (!HasPosition(ctx, position)) return kErrWrongType;
  const ValueDescriptor d = *DescAt(ctx, position);
  if (!IsContainer(d) || d.cells < 0 || offset < 0) return kErrWrongType;
  const double* data = DataAt(ctx, position);
  const int32_t length = RecordLength(data, d.cells, offset);
  if (length < 0) return kErrWrongType;
  CountContainerRecordVisits(1);
  *next = offset + length;
  return PushRecordCopy(ctx, data + offset);
}

Status PushStructField(InterpreterContext* ctx, int position, KeyId key) {
  ContainerLayout layout;
  Status status = GetContainerInfoArg(ctx, position, kFamilyStruct, &layout);
  if (status != 0) return status;
  const ValueDescriptor d = *DescAt(ctx, position);
  if (d.aux != kContStruct) return kErrWrongType;
  if (key == 0) return kErrUndefField;
  double* data = DataAt(ctx, position);
  const int32_t offset = FindKeyedRecord(data, d.cells, 0, layout.records, key);
  if (offset < 0) return kErrUndefField;
  return PushRecordCopy(ctx, data + offset);
}

Status PushStructArrayField(InterpreterContext* ctx, int position, int32_t n, KeyId key) {
  ContainerLayout layout;
  Status status = GetContainerInfoArg(ctx, position, kFamilyStruct, &layout);
  if (status != 0) return status;
  if (n < 1 || n > layout.numel) return kErrIndexOutOfRange;
  if (key == 0) return kErrUndefField;
  const ValueDescriptor d = *DescAt(ctx, position);
  double* data = DataAt(ctx, position);
  int32_t start = 0;
  int32_t cells = 0;
  if (!StructRecords(layout, data, d.cells, n, &start, &cells)) return kErrWrongType;
  const int32_t offset = FindKeyedRecord(data, d.cells, start, layout.fields, key);
  if (offset < 0) return kErrUndefField;
  return PushRecordCopy(ctx, data + offset);
}

Status GetFieldKeyId(InterpreterContext* ctx, int position, int32_t n, KeyId* key) {
  if (!HasPosition(ctx, position)) return kErrWrongType;
  const ValueDescriptor d = *DescAt(ctx, position);
  if (!IsContainer(d)) return kErrWrongType;
  if (n == 0) n = 1;
  if (n < 0) return kErrIndexOutOfRange;
  double* data = DataAt(ctx, position);
  int32_t from = 0;
  if (d.aux == kContStruct || d.aux == kContStructArray) {
    ContainerLayout layout;
    Status status = ReadContainerLayout(d, data, kFamilyStruct, &layout);
    if (status != 0) return status;
    if (n > layout.fields) return kErrIndexOutOfRange;
    from = static_cast<int32_t>(layout.first - data);
  } else if (IsObjectKind(d.aux)) {
    int32_t records = 0;
    if (d.cells < 0 || !CountRecords(data, d.cells, &records)) return kErrWrongType;
  } else {
    return kErrWrongType;
  }
  const int32_t offset = RecordOffset(data, d.cells, from, n - 1);
  if (offset < 0) return kErrIndexOutOfRange;  // no such record (an empty structure array)
  if (key) *key = ReadRecordHeader(data + offset).key;
  return kOk;
}

Status GetFieldName(InterpreterContext* ctx, int position, int32_t n, const char** name,
                    int* length) {
  KeyId key = 0;
  Status status = GetFieldKeyId(ctx, position, n, &key);
  if (status != 0) return status;
  if (key == 0) {
    if (name) *name = nullptr;
    if (length) *length = 0;
    return kOk;
  }
  return KeyName(ctx, key, name, length);
}

namespace {

// lend: the descriptor stack may take what it lacks from the heap's free
// end (its words move; see LendHeapEndToDescriptors). The values move down
// where they lie: the container on top is the stack's own (a shared value
// is no container here; its callers materialise it first), and a copy out
// of a block leaves every element's value in its record.
Status ExplodeTop(InterpreterContext* ctx, int32_t* count, bool lend) {
  if (!HasPosition(ctx, 0)) return kErrWrongType;
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (!IsContainer(d) || d.cells < 0) return kErrWrongType;
  double* data = DataAt(ctx, 0);
  int32_t skip = 0;
  int32_t values = 0;
  if (d.aux == kContValueSequence) {
    if (!CountRecords(data, d.cells, &values)) return kErrWrongType;
  } else if (d.aux == kContList || d.aux == kContStruct || d.aux == kContCell) {
    ContainerLayout layout;
    Status status = ReadContainerLayout(d, data, kFamilyAny, &layout);
    if (status != 0) return status;
    skip = static_cast<int32_t>(layout.first - data);
    values = layout.records - (d.aux == kContCell ? 1 : 0);
  } else {
    return kErrWrongType;
  }
  // The container's own descriptor words are reused by its first element.
  const int64_t lacking =
      int64_t{kDescWords} * values - kDescWords - int64_t{FreeDescriptorInts(ctx)};
  if (lacking > 0 && !(lend && LendHeapEndToDescriptors(ctx, lacking))) {
    return DescriptorShortage(ctx, int64_t{kDescWords} * values - kDescWords);
  }
  ctx->descTop -= kDescWords;
  ctx->dataTop -= d.cells;
  double* dest = data;
  for (int32_t offset = skip; offset < d.cells;) {
    const ElementHeader h = ReadRecordHeader(data + offset);
    std::memmove(dest, data + offset + kElementHeaderCells, static_cast<size_t>(h.cells) * 8);
    int32_t* w = ctx->descBase + ctx->descTop;
    w[0] = h.flags;
    w[1] = h.cells;
    w[2] = h.aux;
    ctx->descTop += kDescWords;
    dest += h.cells;
    offset += h.cells + kElementHeaderCells;
  }
  ctx->dataTop = static_cast<int32_t>(dest - ctx->dataBase);
  if (count) *count = values;
  return kOk;
}

}  // namespace

Status ExplodeTopContainer(InterpreterContext* ctx, int32_t* count) {
  return ExplodeTop(ctx, count, false);
}

Status ExplodeTopContainerMakingRoom(InterpreterContext* ctx, int32_t* count) {
  return ExplodeTop(ctx, count, true);
}

// --- reshaping ------------------------------------------------------------------

Status ReshapeTopContainer(InterpreterContext* ctx, int32_t ndims, const int32_t* dims) {
  if (dims != nullptr && (ndims < 0 || ndims > kMaxDims)) return kErrOutOfRangeArg;
  if (!HasPosition(ctx, 0)) return kErrWrongType;
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (!IsContainer(d)) return kErrWrongType;
  ContainerLayout layout;
  Status status = ReadContainerLayout(d, DataAt(ctx, 0), kFamilyAny, &layout);
  if (status != 0) return status;
  const int32_t oldLength = static_cast<int32_t>(layout.first - DataAt(ctx, 0));

  int32_t target[kMaxDims + 1];
  int32_t m = 0;
  if (dims == nullptr) {
    if (d.aux == kContList || d.aux == kContStruct) return kOk;
    if (d.aux == kContCell) {
      CellArrayToList(ctx, oldLength);
      return kOk;
    }
    target[0] = layout.numel;  // a structure array becomes a column
    target[1] = 1;
    m = 2;
  } else {
    status = ReadTargetDims(ndims, dims, layout.numel, target);
    if (status != 0) return status;
    m = NormalizeTarget(ndims, target, true);
  }
  if (layout.numel == 0) {
    target[0] = target[1] = 0;
    m = 2;
  }
  const bool structs = d.aux == kContStruct || d.aux == kContStructArray;
  if (structs) target[m++] = layout.fields;
  return PutDimensionRecord(ctx, oldLength, m, target, structs ? kContStructArray : kContCell);
}

Status ReshapeTop(InterpreterContext* ctx, int32_t ndims, const int32_t* dims) {
  if (dims != nullptr && (ndims < 0 || ndims > kMaxDims)) return kErrOutOfRangeArg;
  if (!HasPosition(ctx, 0)) return kErrWrongType;
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (IsContainer(d)) return ReshapeTopContainer(ctx, ndims, dims);
  ArrayShape shape;
  Status status = ReadArrayShape(d, DataAt(ctx, 0), &shape);
  if (status != 0) return status;
  int32_t target[kMaxDims];
  int32_t m = 2;
  if (dims == nullptr) {
    target[0] = static_cast<int32_t>(shape.numel);
    target[1] = 1;
  } else {
    status = ReadTargetDims(ndims, dims, shape.numel, target);
    if (status != 0) return status;
    m = ndims;
  }
  const bool isDouble = shape.code == kElemDouble || shape.code == kElemComplexDouble;
  if (isDouble) return ReshapeDouble(ctx, shape, m, target);
  m = NormalizeTarget(m, target, false);
  return RewriteBlockHeader(ctx, shape, m, target);
}

}  // namespace kx
