// Stack operations: rotations, copies and transposition of values in place,
// named-argument lookup among a call's arguments, and value records.
#include "engine/machine/stack.h"

#include <algorithm>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/context.h"
#include "engine/machine/frames.h"
#include "engine/values/push.h"
#include "engine/values/boxes.h"
#include "engine/values/shares.h"
#include "engine/status/status.h"
#include "engine/machine/subscript.h"
#include "engine/machine_tables/value.h"

namespace kx {

namespace {

int64_t CellsOfTop(InterpreterContext* ctx, int count) {
  int64_t cells = 0;
  for (int k = 0; k < count; ++k) cells += DescAt(ctx, k)->cells;
  return cells;
}

int32_t PlainRowsOf(const ValueDescriptor& d) {
  if (d.aux == 0) return 0;
  return d.cells / (d.flags == kFlagComplex ? 2 * d.aux : d.aux);
}

template <typename T>
void CopyTransposed(const T* src, T* dst, int32_t rows, int32_t cols) {
  // Storage is row by row: element (i, j) of src lies at i * cols + j.
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < cols; ++j) dst[int64_t{j} * rows + i] = src[int64_t{i} * cols + j];
  }
}

void CopyTransposedBytes(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols,
                         int32_t size) {
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < cols; ++j) {
      std::memcpy(dst + (int64_t{j} * rows + i) * size, src + (int64_t{i} * cols + j) * size, size);
    }
  }
}

Status TransposePlain(InterpreterContext* ctx, const ValueDescriptor& d) {
  int32_t rows = PlainRowsOf(d);
  int32_t cols = rows ? d.aux : 0;
  if (rows == 1 || cols == 1) {
    DescAt(ctx, 0)->aux = rows;
    return kOk;
  }
  bool complex = d.flags == kFlagComplex;
  Status status = AllocZeroMatrix(ctx, complex, cols, rows);
  if (status != 0) return status;
  const double* src = DataAt(ctx, 1);
  double* dst = DataAt(ctx, 0);
  int64_t n = int64_t{rows} * cols;
  CopyTransposed(src, dst, rows, cols);
  if (complex && n > 0) CopyTransposed(src + n, dst + n, rows, cols);
  return DropBelowResults(ctx, 1, 1);
}

Status TransposeTypedArray(InterpreterContext* ctx, const ValueDescriptor& d) {
  double* block = DataAt(ctx, 0);
  ArrayHeaderView h = ReadArrayHeader(block);
  bool integerCoded = d.aux != kBlockNumericArray || IsIntegerCode(h.code);
  bool single = h.code == kElemSingle || h.code == kElemComplexSingle;
  if (!integerCoded && !single) {
    return (h.code == kElemDouble || h.code == kElemComplexDouble) ? kErrNonMatrix : kErrWrongType;
  }
  if (h.ndims != 2) return kErrNonMatrix;
  int32_t rows = h.dims[0], cols = h.dims[1];
  if (rows == 1 || cols == 1) {
    int32_t* w = reinterpret_cast<int32_t*>(block);
    std::swap(w[2], w[3]);
    return kOk;
  }
  int32_t swapped[2] = {cols, rows};
  void* dst = nullptr;
  Status status;
  int32_t size = ElementBytes(h.code);
  int64_t parts = 1;
  if (d.aux == kBlockCharArray) {
    char16_t* p = nullptr;
    status = AllocCharArray(ctx, 2, swapped, &p);
    dst = p;
  } else if (d.aux == kBlockLogicalArray) {
    uint8_t* p = nullptr;
    status = AllocLogicalArray(ctx, 2, swapped, &p);
    dst = p;
  } else if (single) {
    float *re = nullptr, *im = nullptr;
    bool complex = h.code == kElemComplexSingle;
    status = AllocSingleArray(ctx, 2, swapped, &re, complex ? &im : nullptr);
    dst = re;
    if (complex) parts = 2;
  } else {
    status = AllocIntegerArray(ctx, 2, swapped, size, IsUnsignedCode(h.code), &dst);
  }
  if (status != 0) return status;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(DataAt(ctx, 1) + ArrayHeaderCells(2));
  int64_t bytesPerPart = int64_t{rows} * cols * size;
  for (int64_t part = 0; part < parts; ++part) {
    CopyTransposedBytes(src + part * bytesPerPart, static_cast<uint8_t*>(dst) + part * bytesPerPart,
                        rows, cols, size);
  }
  return DropBelowResults(ctx, 1, 1);
}

}  // namespace

namespace {

// Exchanges the adjacent runs [data, data + low) and [data + low, data + low
// + high). The shorter run, when it fits the buffer, is set aside and the
// longer one moved once: a small value passed under a large one (a callee
// below its arguments) costs one move of the large one, not a rotation by
// cycles through all its cells.
void ExchangeRuns(double* data, int64_t low, int64_t high) {
  constexpr int64_t kBufferCells = 512;
  double buffer[kBufferCells];
  if (low <= high && low <= kBufferCells) {
    std::memcpy(buffer, data, static_cast<size_t>(low) * 8);
    std::memmove(data, data + low, static_cast<size_t>(high) * 8);
    std::memcpy(data + high, buffer, static_cast<size_t>(low) * 8);
  } else if (high < low && high <= kBufferCells) {
    std::memcpy(buffer, data + low, static_cast<size_t>(high) * 8);
    std::memmove(data + high, data, static_cast<size_t>(low) * 8);
    std::memcpy(data, buffer, static_cast<size_t>(high) * 8);
  } else {
    std::rotate(data, data + low, data + low + high);
  }
}

}  // namespace

void RollValues(InterpreterContext* ctx, int a, int b) {
  if (b < 1 || b >= a) return;
  int64_t totalCells = CellsOfTop(ctx, a);
  int64_t aboveCells = CellsOfTop(ctx, a - b);  // values that end up below
  double* data = ctx->dataBase + ctx->dataTop - totalCells;
  ExchangeRuns(data, totalCells - aboveCells, aboveCells);
  int32_t* desc = ctx->descBase + ctx->descTop - kDescWords * a;
  std::rotate(desc, desc + 3 * b, desc + 3 * a);
}

void BuryFreshBuffer(InterpreterContext* ctx, int32_t headCells) {
  if (ctx->descTop < 6) return;
  const int32_t bufferCells = DescAt(ctx, 0)->cells;
  const int32_t valueCells = DescAt(ctx, 1)->cells;
  double* start = ctx->dataBase + ctx->dataTop - bufferCells - valueCells;
  // The head (the array header) and the last cell (its zeroed tail) are
  // kept; the cells between them hold nothing yet.
  constexpr int32_t kMaxHeadCells = 8;
  double head[kMaxHeadCells];
  if (headCells > kMaxHeadCells) headCells = kMaxHeadCells;
  if (headCells > bufferCells) headCells = bufferCells;
  std::memcpy(head, start + valueCells, static_cast<size_t>(headCells) * 8);
  const double last = bufferCells > 0 ? start[valueCells + bufferCells - 1] : 0;
  std::memmove(start + bufferCells, start, static_cast<size_t>(valueCells) * 8);
  if (bufferCells > headCells) start[bufferCells - 1] = last;
  std::memcpy(start, head, static_cast<size_t>(headCells) * 8);
  int32_t* desc = ctx->descBase + ctx->descTop - 6;
  std::rotate(desc, desc + 3, desc + 6);
}

void BuryTopValue(InterpreterContext* ctx, int a) {
  if (a < 2) return;
  RollValues(ctx, a, a - 1);
}

// In time linear in the values' cells: all cells are reversed, then each
// value's own cells back into their order, and the descriptors are reversed.
void ReverseValues(InterpreterContext* ctx, int n) {
  if (n < 2) return;
  const int64_t totalCells = CellsOfTop(ctx, n);
  double* data = ctx->dataBase + ctx->dataTop - totalCells;
  std::reverse(data, data + totalCells);
  int32_t* desc = ctx->descBase + ctx->descTop - kDescWords * n;
  // The value that was on top now comes first.
  double* value = data;
  for (int p = n - 1; p >= 0; --p) {
    const int32_t cells = desc[kDescWords * p + 1];
    std::reverse(value, value + cells);
    value += cells;
  }
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    std::swap_ranges(desc + kDescWords * i, desc + kDescWords * (i + 1), desc + kDescWords * j);
  }
}

Status PickValues(InterpreterContext* ctx, int depth, int k) {
  if (k <= 0) return kOk;
  // Depth and count may be operands of code from a dump or an image.
  if (depth < 0 || !HasStackValues(ctx, depth + k)) return kErrIllegal;
  if (FreeDescriptorInts(ctx) < 3 * k) return DescriptorShortage(ctx, 3 * int64_t{k});
  int64_t cells = 0;
  for (int p = depth; p < depth + k; ++p) cells += DescAt(ctx, p)->cells;
  if (FreeDataCells(ctx) < cells) return DataShortage(ctx, cells);
  const double* src = DataAt(ctx, depth + k - 1);
  std::memcpy(ctx->dataBase + ctx->dataTop, src, static_cast<size_t>(cells) * 8);
  const int32_t* srcDesc = ctx->descBase + ctx->descTop - kDescWords * (depth + k);
  std::memcpy(ctx->descBase + ctx->descTop, srcDesc, static_cast<size_t>(k) * 12);
  ctx->dataTop += static_cast<int32_t>(cells);
  ctx->descTop += kDescWords * k;
  // A copy of a shared value is one more holder of what it names.
  if (ctx->sharedOnStacks != 0) {
    for (int p = 0; p < k; ++p) {
      if (!IsSharedValueAt(ctx, p)) continue;
      AddHolder(ctx, SharedValuePlace(DataAt(ctx, p)).block);
      ++ctx->sharedOnStacks;
    }
  }
  return kOk;
}

Status TransposeTop(InterpreterContext* ctx) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (IsPlainDouble(d.flags)) return TransposePlain(ctx, d);
  if (d.flags == kFlagTypedBlock && d.cells >= 2 &&
      (d.aux == kBlockNumericArray || d.aux == kBlockCharArray || d.aux == kBlockLogicalArray)) {
    return TransposeTypedArray(ctx, d);
  }
  return kErrWrongType;
}

Status ReserveScratch(InterpreterContext* ctx, int32_t n, double** address) {
  if (n < 0) return kErrDataOverflow;
  if (FreeDataCells(ctx) < n) return DataShortage(ctx, n);
  if (address) *address = ctx->dataBase + ctx->dataCapacity - n;
  return kOk;
}

void GetFreeDataSpace(InterpreterContext* ctx, int64_t* bytes, double** address) {
  if (bytes) *bytes = int64_t{FreeDataCells(ctx)} * 8;
  if (address) *address = ctx->dataBase + ctx->dataTop;
}

void HoldScratch(InterpreterContext* ctx, int32_t n) { ctx->dataCapacity -= n; }

void ReleaseScratch(InterpreterContext* ctx, int32_t n) { ctx->dataCapacity += n; }

bool PushesWouldReach(InterpreterContext* ctx, const double* address, int64_t cells) {
  const double* base = ctx->dataBase;
  if (address < base || address >= base + ctx->dataCapacity) return false;
  return int64_t{ctx->dataTop} + cells > address - base;
}

int CountNamedArgs(InterpreterContext* ctx, int n) {
  int count = 0;
  for (int p = 1; p < n; ++p) {
    if (IsNamedArgKey(DescAt(ctx, p)->flags)) ++count;
  }
  return count;
}

int FindNamedArg(InterpreterContext* ctx, int n, KeyId key) {
  if (key == 0 || n < 2) return -1;
  for (int p = n - 1; p >= 1; --p) {
    const ValueDescriptor* d = DescAt(ctx, p);
    if (IsNamedArgKey(d->flags) && d->aux == key) return p - 1;
  }
  return -1;
}

namespace {

template <typename Reader>
Status TakeNamedArg(InterpreterContext* ctx, int* n, KeyId key, Reader read) {
  int position = FindNamedArg(ctx, *n, key);
  if (position < 0) return kErrUnknownNamedArg;
  Status status = read(position);
  if (status != 0) return status;
  // The pair is gone from the stack even when a stop ends the move.
  *n -= 2;
  return DropBelowResults(ctx, position, 2);
}

}  // namespace

Status TakeNamedRealArg(InterpreterContext* ctx, int* n, KeyId key, double* value) {
  return TakeNamedArg(ctx, n, key, [&](int p) { return GetRealScalarArg(ctx, p, value); });
}

Status TakeNamedIntegerArg(InterpreterContext* ctx, int* n, KeyId key, bool isUnsigned,
                           int32_t* value) {
  return TakeNamedArg(ctx, n, key,
                      [&](int p) { return GetIntegerArg(ctx, p, isUnsigned, value); });
}

Status TakeNamedBooleanArg(InterpreterContext* ctx, int* n, KeyId key, bool* value) {
  return TakeNamedArg(ctx, n, key, [&](int p) { return GetBooleanArg(ctx, p, value); });
}

int GatherNamedArgs(InterpreterContext* ctx, int n) {
  int gathered = 0;  // values already moved to the top
  for (int i = n - 1; i > gathered;) {
    if (!IsNamedArgKey(DescAt(ctx, i)->flags)) {
      --i;
      continue;
    }
    int run = 2;
    for (int j = i - 2; j > gathered && IsNamedArgKey(DescAt(ctx, j)->flags); j -= 2) run += 2;
    RollValues(ctx, i + 1, run);
    gathered += run;
  }
  int pairs = 0;
  for (int p = 1; p < n && IsNamedArgKey(DescAt(ctx, p)->flags); p += 2) ++pairs;
  return pairs;
}

int32_t GetValueStorageSize(InterpreterContext* ctx, int position) {
  return ValueDescriptorAt(ctx, position).cells + 2;
}

void CopyValueOut(InterpreterContext* ctx, int position, double* destination) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  int32_t header[4] = {d.flags, d.cells, d.aux, 0};
  std::memcpy(destination, header, 16);
  if (!IsSharedValueAt(ctx, position)) {
    std::memcpy(destination + 2, DataAt(ctx, position), static_cast<size_t>(d.cells) * 8);
    return;
  }
  // A shared value never names a value that holds boxes: its record's
  // cells are its value. A copy at once never stops: its status is always 0.
  (void)CopyPlaceValueOut(ctx, SharedValuePlace(DataAt(ctx, position)), d.cells, destination + 2,
                          CopyOutPoll::kAtOnce);
}

namespace {

// A record of the heap that holds boxes, pushed as its value laid flat.
Status PushHeapRecordLaidFlat(InterpreterContext* ctx, const double* record) {
  ValueDescriptor d{};
  const Status sized = HeapRecordValueOutDescriptor(ctx, record, &d);
  if (sized != 0) return sized;
  if (FreeDescriptorInts(ctx) < kDescWords) return kErrStackOverflow;
  if (FreeDataCells(ctx) < d.cells) return DataShortage(ctx, d.cells);
  CopyHeapRecordValueOut(ctx, record, d.cells, ctx->dataBase + ctx->dataTop);
  CommitTopValue(ctx, d);
  return kOk;
}

}  // namespace

// The record may be an element record of a value read where it lies: its
// value is entered through ElementValueRecord.
Status PushValueRecord(InterpreterContext* ctx, const double* element) {
  const double* record = ElementValueRecord(ctx, element);
  int32_t header[4];
  std::memcpy(header, record, 16);
  if (header[1] < 0) return kErrDataOverflow;
  // Only a container holds boxes (a box itself was entered above).
  if (header[0] == kFlagContainer &&
      !RecordsHoldValuesInline(ctx, record, 2 + int64_t{header[1]})) {
    return PushHeapRecordLaidFlat(ctx, record);
  }
  if (FreeDescriptorInts(ctx) < 3) return kErrStackOverflow;
  if (FreeDataCells(ctx) < header[1]) return DataShortage(ctx, header[1]);
  // A record of a variable block or one a host holds: read out alike.
  (void)CopyRecordValueOut(ctx, record, header[1], ctx->dataBase + ctx->dataTop,
                           CopyOutPoll::kAtOnce);  // at once: never stops
  int32_t* d = ctx->descBase + ctx->descTop;
  d[0] = header[0];
  d[1] = header[1];
  d[2] = header[2];
  KX_INVARIANT(!ValueHoldsBox(ValueDescriptor{d[0], d[1], d[2]}, ctx->dataBase + ctx->dataTop));
  ctx->descTop += kDescWords;
  ctx->dataTop += header[1];
  return kOk;
}

}  // namespace kx
