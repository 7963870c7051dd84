// The room behind the rows of a matrix grown by columns: making it,
// growing into it and laying the rows end to end again.
#include "engine/machine/column_room.h"

#include <cstring>

#include "engine/values/containers.h"
#include "engine/values/element_index.h"
#include "engine/values/heap.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/record_gap.h"
#include "engine/machine/value_room.h"

namespace kx {

namespace {

// The array that is the value of a block, as it lies there.
bool ReadRootArray(InterpreterContext* ctx, int32_t block, ArrayLayout* view) {
  double* record = ctx->heapBase + block;
  const ElementHeader h = ReadRecordHeader(record);
  return ReadArrayLayout(ValueDescriptor{h.flags, h.cells, h.aux}, record + kElementHeaderCells,
                         view) == 0;
}

// Moves the rows after the first from `from` to `to` elements apart: up
// from the last row when they spread, down from the second when they
// close.
void MoveRows(uint8_t* re, int64_t rows, int64_t cols, int64_t from, int64_t to, int32_t bytes) {
  const auto move = [&](int64_t r) {
    std::memmove(re + r * to * bytes, re + r * from * bytes, static_cast<size_t>(cols * bytes));
  };
  if (to > from) {
    for (int64_t r = rows - 1; r > 0; --r) move(r);
  } else {
    for (int64_t r = 1; r < rows; ++r) move(r);
  }
}

// The cells of the block that hold the rows `stride` elements apart.
int64_t CellsWithRoom(const ArrayLayout& old, int32_t lead, int64_t stride) {
  return lead + (int64_t{old.dims[0]} * stride * old.elementBytes + 7) / 8;
}

// Makes room for rows `stride` elements apart in the block of t (which
// then may be a new one). A heap without the room is no shortage when
// `quiet`: the caller asks for less.
Status ReserveRoom(InterpreterContext* ctx, RefTarget* t, const ArrayLayout& old, int32_t lead,
                   int64_t stride, bool quiet) {
  const int64_t need = CellsWithRoom(old, lead, stride);
  if (need > kHeapLengthMask || need > INT32_MAX) return kErrVarOverflow;
  if (need <= HeapBlockLength(ctx, t->block)) return kOk;
  const int64_t used = CellsWithRoom(old, lead, old.dims[1]);
  int32_t grown = t->block;
  const Status shortArea = ctx->shortArea;
  const int32_t shortAreaNeed = ctx->shortAreaNeed;
  const Status status =
      GrowVarBlock(ctx, &grown, static_cast<int32_t>(used), static_cast<int32_t>(need));
  if (status != 0) {
    if (quiet) {
      ctx->shortArea = shortArea;
      ctx->shortAreaNeed = shortAreaNeed;
    }
    return status;
  }
  NoteStackReferencesRegrown(ctx, t->block, grown);
  *t->holder = grown;
  t->block = grown;
  return kOk;
}

// Writes the size rows x cols into the header of the block's array.
void WriteGrownSize(InterpreterContext* ctx, int32_t block, const ArrayLayout& old, int32_t lead,
                    int32_t cols) {
  double* record = ctx->heapBase + block;
  const int32_t dims[2] = {old.dims[0], cols};
  const int64_t cells = CellsWithRoom(old, lead, cols) - kElementHeaderCells;
  ElementHeader h = ReadRecordHeader(record);
  h.cells = static_cast<int32_t>(cells);
  if (old.kind < 0) {
    h.aux = cols;
  } else {
    (void)WriteArrayHeader(record + kElementHeaderCells, old.code, 2, dims);  // elements stay
  }
  WriteRecordHeader(record, h);
}

}  // namespace

void CloseColumnRoom(InterpreterContext* ctx, ValueRoom* room) {
  const int64_t stride = room->stride;
  ArrayLayout v;
  if (!ReadRootArray(ctx, room->block, &v) || v.ndims != 2) return;
  const int64_t bytes = v.numel * v.elementBytes;
  MoveRows(v.re, v.dims[0], v.dims[1], stride, v.dims[1], v.elementBytes);
  // The last cell's bytes behind the value are zero, as in a value built
  // at once.
  const int64_t padded = (bytes + 7) / 8 * 8;
  std::memset(v.re + bytes, 0, static_cast<size_t>(padded - bytes));
}

bool GrowsByColumns(InterpreterContext* ctx, const RefTarget& t, const ArrayLayout& old,
                    int32_t ndims, const int32_t* dims) {
  return t.offset == 0 && MayHoldRoom(ctx, t.holder, t.block) && !old.complex && old.ndims == 2 &&
         ndims == 2 && old.dims[0] >= 2 && old.dims[1] >= 1 && dims[0] == old.dims[0] &&
         dims[1] > old.dims[1];
}

Status GrowColumnsInRoom(InterpreterContext* ctx, RefTarget* t, const ArrayLayout& old,
                         int32_t cols, ArrayLayout* grown) {
  auto* start = reinterpret_cast<uint8_t*>(ctx->heapBase + t->block);
  const int32_t lead = static_cast<int32_t>((old.re - start) / 8);
  const int64_t rows = old.dims[0], kept = old.dims[1];
  const int32_t b = old.elementBytes;
  ValueRoom* room = OpenRoomOf(ctx, t->block);
  if (room != nullptr && (room->kind != kRoomColumns || room->stride < cols)) {
    // Another room, or this one used up: the rows lie end to end first.
    if (room->kind == kRoomColumns) {
      CloseColumnRoom(ctx, room);
      ReleaseRoomSlot(ctx, room);
    } else {
      CloseRoomOf(ctx, t->block);
    }
    room = nullptr;
  }
  if (room == nullptr) {
    int64_t stride = 2 * int64_t{cols};
    if (SkipsRoom(ctx, t->block) || ReserveRoom(ctx, t, old, lead, stride, true) != 0) {
      stride = cols;
      const Status status = ReserveRoom(ctx, t, old, lead, stride, false);
      if (status != 0) return status;
    }
    auto* re = reinterpret_cast<uint8_t*>(ctx->heapBase + t->block) + int64_t{lead} * 8;
    MoveRows(re, rows, kept, kept, stride, b);
    if (stride > cols) {
      room = OpenRoomSlot(ctx, t->block, kRoomColumns);
      room->stride = static_cast<int32_t>(stride);
    }
  }
  const int64_t stride = room != nullptr ? room->stride : cols;
  if (room != nullptr) NoteRoomWrite(ctx, room);
  auto* re = reinterpret_cast<uint8_t*>(ctx->heapBase + t->block) + int64_t{lead} * 8;
  for (int64_t r = 0; r < rows; ++r) {
    std::memset(re + (r * stride + kept) * b, 0, static_cast<size_t>((cols - kept) * b));
  }
  WriteGrownSize(ctx, t->block, old, lead, cols);
  if (!ReadRootArray(ctx, t->block, grown)) return kErrIllegal;
  grown->dims[1] = static_cast<int32_t>(stride);
  return kOk;
}

}  // namespace kx
