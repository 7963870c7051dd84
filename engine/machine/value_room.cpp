// The table of the rooms values keep while they grow: finding a value's
// slot, giving one to a new room, closing, forgetting and skipping rooms.
#include "engine/machine/value_room.h"

#include "engine/machine/column_room.h"
#include "engine/machine/complex_gap.h"
#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/values/invariant.h"
#include "engine/machine/record_gap.h"
#include "engine/machine/ref.h"
#include "engine/values/shares.h"
#include "engine/machine_tables/value.h"

namespace kx {

namespace {

// A room that a whole read closes after one write moved what lies behind it
// twice for that write: the next writes of the value make no room, twice as
// many each time up to this many, before one opens again.
constexpr int32_t kMostSkips = 4096;

// Whether nothing but its variable holds the block: no other holder is
// counted and no shared value on the running stack names it. A value that
// keeps room is read and moved only by code that knows where its parts lie,
// which a second holder would not (checked in the test configuration).
bool HeldByVariableAlone(InterpreterContext* ctx, int32_t block) {
  if (!IsBlockPrivate(ctx, block)) return false;
  bool named = false;
  WalkStack(
      CurrentStack(ctx), [](int32_t) {},
      [&](const int32_t* d, double* data) {
        if (IsSharedValue(d, data) && SharedValuePlace(data).block == block) named = true;
      });
  return !named;
}

// Lays the value of an open room end to end; the slot stays.
void LayOut(InterpreterContext* ctx, ValueRoom* r) {
  KX_INVARIANT(HeldByVariableAlone(ctx, r->block));
  switch (r->kind) {
    case kRoomElements: CloseElementGap(ctx, r); break;
    case kRoomImag: CloseImagGap(ctx, r); break;
    case kRoomColumns: CloseColumnRoom(ctx, r); break;
    default: break;
  }
}

void MarkClosed(InterpreterContext* ctx, ValueRoom* r) {
  if (r->kind != kRoomNone) --ctx->roomsOpen;
  r->kind = kRoomNone;
}

// Closes one room: after a single write the value's next writes skip
// making room (twice as many as the last time), else the slot goes.
void CloseRoom(InterpreterContext* ctx, ValueRoom* r) {
  if (r->kind == kRoomNone) return;
  LayOut(ctx, r);
  CloseRoomLaidOut(ctx, r);
}

}  // namespace

void CloseRoomLaidOut(InterpreterContext* ctx, ValueRoom* r) {
  MarkClosed(ctx, r);
  if (r->writes <= 1) {
    const int32_t last = r->lastSkip;
    r->lastSkip = last < 1 ? 1 : (last >= kMostSkips / 2 ? kMostSkips : 2 * last);
    r->skips = r->lastSkip;
    r->writes = 0;
    return;
  }
  *r = ValueRoom{};
}

namespace {

// The slot to give a new room when none is free: one that only counts
// skips, else the least recently used.
ValueRoom* LeastRecentlyUsed(InterpreterContext* ctx) {
  ValueRoom* best = nullptr;
  for (ValueRoom& r : ctx->rooms) {
    const bool better = best == nullptr || (r.kind == kRoomNone && best->kind != kRoomNone) ||
                        ((r.kind == kRoomNone) == (best->kind == kRoomNone) && r.used < best->used);
    if (better) best = &r;
  }
  return best;
}

}  // namespace

int32_t GapCellsWithin(InterpreterContext* ctx, int32_t block, int32_t offset) {
  const ValueRoom* r = OpenRoomOf(ctx, block);
  if (r == nullptr || r->kind != kRoomElements) return 0;
  const ElementHeader h = ReadRecordHeader(ctx->heapBase + block + offset);
  return RecordHoldsGap(*r, offset, h.cells) ? r->cells : 0;
}

void CloseRoomOf(InterpreterContext* ctx, int32_t block) {
  if (ctx->roomsOpen == 0) return;
  if (block != kAllBlocks) {
    ValueRoom* r = RoomSlotOf(ctx, block);
    if (r != nullptr) CloseRoom(ctx, r);
    return;
  }
  for (ValueRoom& r : ctx->rooms) {
    if (r.kind == kRoomNone) continue;
    LayOut(ctx, &r);
    MarkClosed(ctx, &r);
    r = ValueRoom{};
  }
}

void CloseRoomWithin(InterpreterContext* ctx, int32_t block, int32_t* offset) {
  ValueRoom* r = OpenRoomOf(ctx, block);
  if (r == nullptr) return;
  if (*offset != 0) {
    const ElementHeader h = ReadRecordHeader(ctx->heapBase + block + *offset);
    if (!RecordHoldsGap(*r, *offset, h.cells)) return;
  }
  CloseRoom(ctx, r);
}

void CloseRoomFollowing(InterpreterContext* ctx, int32_t block, int32_t* offset) {
  ValueRoom* r = OpenRoomOf(ctx, block);
  if (r == nullptr) return;
  if (r->kind != kRoomElements) {
    CloseRoom(ctx, r);
    return;
  }
  LayOutElementGaps(ctx, r, offset);
  CloseRoomLaidOut(ctx, r);
}

bool GrowBlockForRoom(InterpreterContext* ctx, int32_t* holder, int32_t* block, int64_t need) {
  if (need > kHeapLengthMask) return false;
  if (need <= HeapBlockLength(ctx, *block)) return true;
  int32_t grown = *block;
  const Status shortArea = ctx->shortArea;
  const int32_t shortAreaNeed = ctx->shortAreaNeed;
  const int32_t keep = kElementHeaderCells + ReadRecordHeader(ctx->heapBase + *block).cells;
  if (GrowVarBlock(ctx, &grown, keep, static_cast<int32_t>(need)) != 0) {
    ctx->shortArea = shortArea;
    ctx->shortAreaNeed = shortAreaNeed;
    return false;
  }
  NoteStackReferencesRegrown(ctx, *block, grown);
  *holder = grown;
  *block = grown;
  return true;
}

void ForgetRoomOf(InterpreterContext* ctx, int32_t block) {
  // A slot that only counts skips may outlive its value: it costs a few
  // writes made without room, nothing else.
  if (ctx->roomsOpen == 0 && block != kAllBlocks) return;
  for (ValueRoom& r : ctx->rooms) {
    if (r.block == 0 || (block != kAllBlocks && r.block != block)) continue;
    MarkClosed(ctx, &r);
    r = ValueRoom{};
  }
}

bool MayHoldRoom(InterpreterContext* ctx, const int32_t* holder, int32_t block) {
  return ctx->stateListHead == 0 && block > 0 && *holder == block && IsVariableHolder(ctx, holder);
}

bool SkipsRoom(InterpreterContext* ctx, int32_t block) {
  ValueRoom* r = RoomSlotOf(ctx, block);
  if (r == nullptr || r->kind != kRoomNone || r->skips <= 0) return false;
  --r->skips;
  r->used = ++ctx->roomClock;
  return true;
}

ValueRoom* OpenRoomSlot(InterpreterContext* ctx, int32_t block, RoomKind kind) {
  ValueRoom* r = RoomSlotOf(ctx, block);
  if (r == nullptr) r = RoomSlotOf(ctx, 0);
  if (r == nullptr) {
    r = LeastRecentlyUsed(ctx);
    CloseRoom(ctx, r);
    *r = ValueRoom{};
  }
  if (r->kind != kRoomNone) CloseRoom(ctx, r);
  KX_INVARIANT(HeldByVariableAlone(ctx, block));
  const int32_t lastSkip = r->block == block ? r->lastSkip : 0;
  *r = ValueRoom{};
  r->block = block;
  r->kind = kind;
  r->lastSkip = lastSkip;
  r->used = ++ctx->roomClock;
  ++ctx->roomsOpen;
  return r;
}

void NoteRoomWrite(InterpreterContext* ctx, ValueRoom* r) {
  KX_INVARIANT(HeldByVariableAlone(ctx, r->block));
  ++r->writes;
  r->used = ++ctx->roomClock;
}

void ReleaseRoomSlot(InterpreterContext* ctx, ValueRoom* r) {
  MarkClosed(ctx, r);
  *r = ValueRoom{};
}

}  // namespace kx
