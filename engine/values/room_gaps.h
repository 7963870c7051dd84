// The rooms the values keep inside their variable blocks (value_room.h of
// the machine says when a room opens and closes) as the walks over a
// block's records read them: the context's table of rooms, the gap a
// container's data hold behind an element and its marker, and the steps
// over it. The heap, the element index and the element walks read them;
// only the machine opens and closes rooms.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/machine_tables/context_record.h"
#include "engine/machine_tables/value.h"
#include "engine/values/containers.h"

namespace kx {

enum RoomKind : int32_t {
  kRoomNone = 0,      // a slot that only remembers skips
  kRoomElements = 1,  // a gap behind an element
  kRoomImag = 2,      // a gap between a complex array's parts
  kRoomColumns = 3,   // room behind a matrix's rows
};

inline bool HasOpenRooms(const InterpreterContext* ctx) { return ctx->roomsOpen > 0; }

// The slot of block (open or only counting skips), or null.
inline ValueRoom* RoomSlotOf(InterpreterContext* ctx, int32_t block) {
  for (ValueRoom& r : ctx->rooms) {
    if (r.block == block) return &r;
  }
  return nullptr;
}
// The open room of block, or null.
inline ValueRoom* OpenRoomOf(InterpreterContext* ctx, int32_t block) {
  if (ctx->roomsOpen == 0 || block <= 0) return nullptr;
  ValueRoom* r = RoomSlotOf(ctx, block);
  return r != nullptr && r->kind != kRoomNone ? r : nullptr;
}
inline bool HoldsRoom(InterpreterContext* ctx, int32_t block) {
  return OpenRoomOf(ctx, block) != nullptr;
}

// Whether the record at `offset` of block (of `cells` data cells, as its
// header counts them) holds the block's gap: it is the gap's container or
// encloses it.
inline bool RecordHoldsGap(const ValueRoom& r, int32_t offset, int32_t cells) {
  return r.kind == kRoomElements && offset <= r.owner &&
         int64_t{r.owner} < int64_t{offset} + kElementHeaderCells + cells;
}
// Whether the container record at offset of block is the gap's own.
inline bool IsGapContainer(InterpreterContext* ctx, int32_t block, int32_t offset) {
  const ValueRoom* r = OpenRoomOf(ctx, block);
  return r != nullptr && r->kind == kRoomElements && r->owner == offset;
}

// A gap inside a container's data is marked by its first cell: the word
// kRoomMarker where a record's flags stand, then the gap's cells less two
// (-1 for a gap of one cell). No value has such flags; no marker is ever
// written out (the room closes first). Gaps may lie side by side (the gap
// that follows the writes passes those it leaves for later writes); a walk
// steps over each.
constexpr int32_t kRoomMarker = 0x52474150;
inline bool IsRoomMarker(const double* at) {
  int32_t word = 0;
  std::memcpy(&word, at, 4);
  return word == kRoomMarker;
}
inline int32_t RoomMarkerCells(const double* at) {
  int32_t words[2] = {0, 0};
  std::memcpy(words, at, 8);
  return words[1] + kElementHeaderCells;
}
inline void WriteRoomMarker(double* at, int32_t cells) {
  const int32_t words[2] = {kRoomMarker, cells - kElementHeaderCells};
  std::memcpy(at, words, 8);
}

// Where a block's gaps lie, for walks over its records: their container,
// the cells of all of them together and where the container's data end; no
// gap when cells is 0.
struct GapView {
  int32_t owner = -1;
  int32_t cells = 0;
  int64_t limit = 0;
};
inline GapView GapViewOf(InterpreterContext* ctx, int32_t block) {
  const ValueRoom* r = OpenRoomOf(ctx, block);
  if (r == nullptr || r->kind != kRoomElements) return GapView{};
  const int64_t data = int64_t{r->owner} + kElementHeaderCells;
  return GapView{r->owner, r->cells,
                 data + ReadRecordHeader(ctx->heapBase + block + r->owner).cells + r->cells};
}
// The first record of a child list from `at` of the container at
// `container` of block: the gaps there stepped over.
inline int64_t SkipRoomMarkers(const double* block, const GapView& g, int32_t container,
                               int64_t at) {
  if (g.cells == 0 || container != g.owner) return at;
  while (at < g.limit && IsRoomMarker(block + at)) at += RoomMarkerCells(block + at);
  return at;
}
// The start of the record behind the one at `at` of block (its header
// read), a child of the container record at `container`: the gaps the
// record holds, or those right behind it in the gaps' container, stepped
// over.
inline int64_t NextRecordAt(const double* block, const GapView& g, int32_t container, int64_t at) {
  const int32_t cells = ReadRecordHeader(block + at).cells;
  const int64_t next = at + kElementHeaderCells + int64_t{cells};
  if (g.cells == 0) return next;
  if (at <= g.owner && g.owner < next) return next + g.cells;
  return SkipRoomMarkers(block, g, container, next);
}

// Empties the table without moving anything: for code that rewrites the
// heap wholesale.
inline void ClearRoomTable(InterpreterContext* ctx) {
  for (ValueRoom& r : ctx->rooms) r = ValueRoom{};
  ctx->roomsOpen = 0;
}

}  // namespace kx
