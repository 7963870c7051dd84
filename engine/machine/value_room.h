// The room a value keeps inside its variable block while it grows, one
// slot of the context's table a value (ctx->rooms):
// - a gap behind an element of a list, cell array or structure array that
//   changes size (record_gap.h), so that the elements behind it stay put;
// - a gap between the real and the imaginary part of a complex array grown
//   at its end (complex_gap.h), so that neither part moves;
// - room behind the rows of a matrix grown by columns (column_room.h).
// The room is never part of the value: its header and record counts are
// the value's, and no room is ever written out.
//
// When a value's room closes (the value laid end to end again), and only
// then:
// - the value is read whole: pushed on a stack, shared or copied, which is
//   how it is captured, passed to a function, returned, shown or compared
//   (HolderPlace, PushTargetValue of a record that holds the room), or read
//   by an operation that walks or copies the record holding the room and
//   has no index to cross it;
// - it gains a second holder (AddHolder): a block that holds room is held by
//   its variable alone, so no shared value or view names a record of it;
// - it is moved (its block grows into a new one, the heap gives spare room
//   back), or another value's room takes its slot when all are in use;
// - a whole value is stored over it (the room is then forgotten);
// - the running code leaves the machine: the outermost run ends, stops or
//   fails, a host call, a debugger or another execution state runs; so
//   images, dumps, undo levels and exchange text, which are taken between
//   runs, see every value end to end.
// Any other instruction leaves it open: writes and reads of other values,
// calls of user functions, anonymous functions, library builtins and
// callbacks. An element assignment into the value, the size of the value
// (`end`) and a read of one element reach its records through the
// container's element index, which knows where the records behind a gap
// lie (element_index.h); references on the running stack follow the
// records they name.
//
// A room opens only for a value held by a frame's slot or by a global's or
// persistent's entry, and only while no other execution state exists.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/values/containers.h"
#include "engine/machine/context.h"
#include "engine/values/element_index.h"
#include "engine/machine_tables/value.h"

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
// Cells the block's gap adds to the record at offset (0 when it holds none).
int32_t GapCellsWithin(InterpreterContext* ctx, int32_t block, int32_t offset);
// Whether the container record at offset of block is the gap's own.
inline bool IsGapContainer(InterpreterContext* ctx, int32_t block, int32_t offset) {
  const ValueRoom* r = OpenRoomOf(ctx, block);
  return r != nullptr && r->kind == kRoomElements && r->owner == offset;
}

// A gap inside a container's data is marked by its first cell: the word
// kRoomMarker where a record's flags stand, then the gap's cells less two
// (-1 for a gap of one cell). No value has such flags; no marker is ever
// written out (the room closes first). Two gaps never lie side by side.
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

// Closes the room of block (kAllBlocks: every room), the value laid end to
// end.
void CloseRoomOf(InterpreterContext* ctx, int32_t block);
// Closes the room of block when the record at *offset holds it (any room of
// the value for offset 0); *offset follows its record.
void CloseRoomWithin(InterpreterContext* ctx, int32_t block, int32_t* offset);
// Closes the room of block, *offset (a record of block) following its
// record.
void CloseRoomFollowing(InterpreterContext* ctx, int32_t block, int32_t* offset);
// Forgets the room of a block whose contents are gone (freed, rewritten
// whole), or of every block (kAllBlocks): nothing moves.
void ForgetRoomOf(InterpreterContext* ctx, int32_t block);

// Empties the table without moving anything: for code that rewrites the
// heap wholesale.
inline void ClearRoomTable(InterpreterContext* ctx) {
  for (ValueRoom& r : ctx->rooms) r = ValueRoom{};
  ctx->roomsOpen = 0;
}

// Whether a room may open in block, held by *holder: a frame's slot or a
// global's or persistent's entry that names the block itself, and no other
// execution state.
bool MayHoldRoom(InterpreterContext* ctx, const int32_t* holder, int32_t block);
// Whether the next write of block is to be made without room (the last one
// closed too soon): counts it.
bool SkipsRoom(InterpreterContext* ctx, int32_t block);
// A slot for a new room of block: its own, a free one, or the least
// recently used one, whose room closes first. Marked open with kind.
ValueRoom* OpenRoomSlot(InterpreterContext* ctx, int32_t block, RoomKind kind);
// Notes a write through the room.
void NoteRoomWrite(InterpreterContext* ctx, ValueRoom* r);
// The room's slot goes (nothing moved: its room is used up or laid out).
void ReleaseRoomSlot(InterpreterContext* ctx, ValueRoom* r);
// Closes the room r whose value its own code has just laid end to end (a
// value read whole right after its first write makes the next writes skip
// making room, as CloseRoomOf does).
void CloseRoomLaidOut(InterpreterContext* ctx, ValueRoom* r);
// Grows block for `need` cells, its value kept, *holder and *block naming
// the block it moved to. False when the heap has no room: a room that does
// not fit is no shortage, nothing is noted.
bool GrowBlockForRoom(InterpreterContext* ctx, int32_t* holder, int32_t* block, int64_t need);

}  // namespace kx
