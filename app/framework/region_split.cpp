// The re-split of a block that cannot grow. The plan: every kind of room
// (interpreter area or framework region) has its size, what it holds and a
// floor (what it holds and a reserve to work in); the kind that ran short
// asks for what it needs and a quarter more (half as much again when the
// need is not known), and the others give from what they have above their
// floors, each in proportion to it. The move: the regions' used parts go to
// their new places in one ordered pass (the display-list heap and the
// state store compacted first, the list being built committed and opened
// again afterwards), and the interpreter lays its areas out again; the
// interpreter region, which starts the block, shrinks before the others
// move and grows after.
#include "app/framework/region_split.h"

#include <algorithm>
#include <iterator>

#include "app/framework/framework_errors.h"
#include "app/framework/name_table.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "engine/machine_tables/context_fwd.h"
#include "engine/core/machine_state.h"
#include "engine/machine_tables/ordered_moves.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "lib/figure_records/display_list.h"

namespace kx {

namespace {

// Room moves in whole steps of this many bytes, which keep every area and
// region on its boundary.
constexpr int64_t kRoomStep = 4096;
constexpr int64_t kMinReserveBytes = 64 * 1024;
constexpr int32_t kMaxResplitsPerRun = 64;

// Bytes per unit of the interpreter's areas, in RoomKind order.
constexpr int64_t kAreaUnitBytes[4] = {4, 8, 8, 2};

int64_t RoundDownToStep(int64_t bytes) { return bytes > 0 ? bytes / kRoomStep * kRoomStep : 0; }
int64_t RoundUpToStep(int64_t bytes) { return (bytes + kRoomStep - 1) / kRoomStep * kRoomStep; }
int64_t Reserve(int64_t held) { return std::max(held / 4, kMinReserveBytes); }

bool IsArea(int kind) { return kind < kRoomPlot; }

int64_t& AreaField(ContextAreaSizes* s, int kind) {
  switch (kind) {
    case kRoomDescriptors:
      return s->Q;
    case kRoomDataStack:
      return s->D;
    case kRoomVariables:
      return s->H;
    default:
      return s->W;
  }
}
int64_t AreaValue(ContextAreaSizes s, int kind) { return AreaField(&s, kind); }

int AreaOfOverflow(Status code) {
  switch (code.code()) {
    case kErrStackOverflow.code():
    case kErrStackOverflowVar.code(): return kRoomDescriptors;
    case kErrDataOverflow.code():
    case kErrDataOverflowVar.code(): return kRoomDataStack;
    case kErrVarOverflow.code(): return kRoomVariables;
    case kErrCodeOverflow.code(): return kRoomCode;
    default:
      return -1;
  }
}

// The open display list: its window and its used and reserved doubles.
struct OpenList {
  int32_t window = -1;
  int32_t used = 0;
  int32_t capacity = 0;
};

OpenList FindOpenList(FrameworkHeader* h) {
  OpenList open;
  OpenDisplayList list{};
  if (GetOpenDisplayList(h, &list)) {
    open.window = list.windowId;
    open.used = list.used;
    open.capacity = list.capacity;
  }
  return open;
}

// Sizes, what each kind holds and the floor it keeps, in bytes.
struct RoomState {
  int64_t size[kRoomKinds] = {};
  int64_t held[kRoomKinds] = {};
  int64_t floor[kRoomKinds] = {};
};

int64_t PlotHeldBytes(FrameworkHeader* h) {
  const OpenList open = FindOpenList(h);
  // The list being built reserves more than it uses: only its use counts.
  const int64_t doubles = int64_t{UsedDisplayListDoubles(DisplayListHeapOf(h))} -
                          (open.window >= 0 ? int64_t{open.capacity} - open.used : 0);
  return (doubles + 8) * 8 + int64_t{WindowCount(h)} * kWindowRecordBytes;
}

void MeasureRooms(FrameworkHeader* h, RoomState* r) {
  InterpreterContext* ctx = FrameworkContext(h);
  FrameworkHostRecord* host = HeaderHost(h);
  const ContextAreaSizes now = ContextAreasNow(ctx);
  ContextAreaSizes held = ContextAreasInUse(ctx);
  if (host->shortStatus != 0) {
    // What the areas held when the code ran short is what a new run needs.
    held.D = std::max(held.D, host->shortHeld.D);
    held.H = std::max(held.H, host->shortHeld.H);
    held.Q = std::max(held.Q, host->shortHeld.Q);
    held.W = std::max(held.W, host->shortHeld.W);
  }
  for (int k = kRoomDescriptors; k <= kRoomCode; ++k) {
    r->size[k] = AreaValue(now, k) * kAreaUnitBytes[k];
    r->held[k] = AreaValue(held, k) * kAreaUnitBytes[k];
  }
  r->size[kRoomPlot] = RegionSize(h, kPlotRegion);
  r->held[kRoomPlot] = PlotHeldBytes(h);
  r->size[kRoomRecords] = RegionSize(h, kRecordRegion);
  r->held[kRoomRecords] = int64_t{ReadHeader(h, kHdrRecordWordsUsed)} * 4;
  r->size[kRoomNames] = RegionSize(h, kNameRegion);
  r->held[kRoomNames] =
      kNameTableHeadBytes + int64_t{NameTableCount(RegionStart(h, kNameRegion))} * kNameEntryBytes;
  const uint8_t* store = RegionStart(h, kStateRegion);
  r->size[kRoomState] = RegionSize(h, kStateRegion);
  r->held[kRoomState] = StateStoreFloorBytes(store, 0);
  for (int k = 0; k < kRoomKinds; ++k) {
    r->floor[k] = std::max(r->held[k] + Reserve(r->held[k]), host->keptRoom[k]);
  }
  // The plot region keeps free the room the renderer takes to draw the
  // largest record of the lists.
  r->floor[kRoomPlot] = std::max(
      r->floor[kRoomPlot], r->held[kRoomPlot] + (LargestDrawingRoom(h) + kBlockHeadDoubles) * 8);
  r->floor[kRoomNames] = std::max<int64_t>(r->floor[kRoomNames], kMinNameRegionBytes);
  r->floor[kRoomState] = std::max<int64_t>(
      StateStoreFloorBytes(store, static_cast<int32_t>(Reserve(r->held[kRoomState]) / 8)),
      host->keptRoom[kRoomState]);
}

// What the kind needed in all (bytes) when it last ran short, 0 when not
// known, -1 when no block could hold it.
int64_t NotedNeed(FrameworkHeader* h, int kind, const RoomState& r) {
  const FrameworkHostRecord* host = HeaderHost(h);
  if (IsArea(kind)) {
    if (AreaOfOverflow(host->shortArea) != kind || host->shortNeed <= 0) return 0;
    if (host->shortNeed >= INT32_MAX) return -1;
    return host->shortNeed * kAreaUnitBytes[kind];
  }
  if (kind == kRoomPlot && host->shortListDoubles > 0) {
    return r.held[kRoomPlot] + (host->shortListDoubles + 16) * 8;
  }
  if (kind == kRoomState && host->shortStoreBytes != 0) return host->shortStoreBytes;
  if (kind == kRoomState && host->shortStoreUnits > 0) {
    const int64_t units = std::min<int64_t>(host->shortStoreUnits, INT32_MAX / 16);
    return StateStoreFloorBytes(RegionStart(h, kStateRegion), static_cast<int32_t>(units));
  }
  return 0;
}

// What the short kind needs now: a need it already meets is the note of
// an earlier shortage, not known.
int64_t NeedOf(FrameworkHeader* h, int kind, const RoomState& r) {
  const int64_t need = NotedNeed(h, kind, r);
  return need > 0 && need <= r.size[kind] ? 0 : need;
}

// New sizes for the kinds, the short one grown; false when the others
// cannot give what it needs (or, need unknown, a step more).
bool PlanResplit(FrameworkHeader* h, int kind, int64_t sizes[kRoomKinds]) {
  RoomState r;
  MeasureRooms(h, &r);
  const int64_t need = NeedOf(h, kind, r);
  if (need < 0) return false;
  int64_t available[kRoomKinds] = {};
  int64_t total = 0;
  for (int k = 0; k < kRoomKinds; ++k) {
    if (k == kind) continue;
    available[k] = RoundDownToStep(r.size[k] - r.floor[k]);
    // Without a known need, a kind gives at most half of what it could,
    // so that guesses leave the others room to work in.
    if (need == 0) available[k] = RoundDownToStep(available[k] / 2);
    total += available[k];
  }
  const int64_t size = r.size[kind];
  const int64_t least = need > 0 ? RoundUpToStep(need - size) : kRoomStep;
  // A need noted in bytes is the whole of what the state store is to have
  // (a restored store's share): it is asked for as it is.
  const bool whole = kind == kRoomState && HeaderHost(h)->shortStoreBytes > 0;
  // Without a known need the kind asks for half its size again, or for a
  // sixteenth of what the others can spare when that is more: a block far
  // larger than the kind then needs no chain of runs again, each adding
  // half (a deep recursion walked its descriptor stack up seven times).
  int64_t wanted = need > 0 ? need + (whole ? 0 : need / 4) - size : std::max(size / 2, total / 16);
  wanted = std::min(RoundUpToStep(std::max(wanted, least)), total);
  if (least <= 0 || wanted < least) return false;
  int64_t given = 0;
  for (int k = 0; k < kRoomKinds; ++k) {
    sizes[k] = r.size[k];
    if (available[k] == 0) continue;
    const int64_t part = RoundDownToStep(
        static_cast<int64_t>(static_cast<double>(available[k]) / static_cast<double>(total) *
                             static_cast<double>(wanted)));
    sizes[k] -= part;
    available[k] -= part;
    given += part;
  }
  // Steps the proportions rounded away come from whoever still has some.
  for (int k = 0; k < kRoomKinds && given < wanted; ++k) {
    const int64_t part = std::min(available[k], RoundUpToStep(wanted - given));
    sizes[k] -= part;
    given += part;
  }
  if (given < least) return false;
  sizes[kind] = size + given;
  return true;
}

// The regions' parts in use, from their old places to their new ones.
struct RegionPlaces {
  uint8_t* oldStart[kRegionCount];
  uint8_t* newStart[kRegionCount];
  int64_t oldSize[kRegionCount];
  int64_t newSize[kRegionCount];
};

void MoveRegionsAfterInterpreter(FrameworkHeader* h, const RegionPlaces& p, int32_t listEnd,
                                 int32_t storeExtent) {
  const int64_t windows = int64_t{WindowCount(h)} * kWindowRecordBytes;
  uint8_t* oldStore = p.oldStart[kStateRegion];
  const int64_t oldHeap = StateHeapStart(oldStore) - oldStore;
  const int32_t newStateBytes = static_cast<int32_t>(p.newSize[kStateRegion]);
  const int64_t newHeap = int64_t{StateHeapStartFor(newStateBytes)} * 8;
  const MovedPiece pieces[] = {
      {p.oldStart[kPlotRegion], p.newStart[kPlotRegion], (static_cast<size_t>(listEnd) + 1) * 8},
      {p.oldStart[kPlotRegion] + p.oldSize[kPlotRegion] - windows,
       p.newStart[kPlotRegion] + p.newSize[kPlotRegion] - windows, static_cast<size_t>(windows)},
      {p.oldStart[kRecordRegion], p.newStart[kRecordRegion],
       static_cast<size_t>(ReadHeader(h, kHdrRecordWordsUsed)) * 4},
      {p.oldStart[kNameRegion], p.newStart[kNameRegion],
       static_cast<size_t>(kNameTableHeadBytes +
                           int64_t{NameTableCount(p.oldStart[kNameRegion])} * kNameEntryBytes)},
      {oldStore, p.newStart[kStateRegion], static_cast<size_t>(StateTableBytesInUse(oldStore))},
      {oldStore + oldHeap, p.newStart[kStateRegion] + newHeap,
       static_cast<size_t>(storeExtent) * 8},
  };
  MoveOrderedPieces(pieces, static_cast<int>(std::size(pieces)));
}

// Gives the regions their new sizes and fits what lies in them.
void FitMovedRegions(FrameworkHeader* h, const RegionPlaces& p, int32_t listEnd,
                     int32_t storeExtent) {
  for (int k = 0; k < kRegionCount; ++k) SetRegionSize(h, k, static_cast<int32_t>(p.newSize[k]));
  const int64_t heapBytes =
      p.newSize[kPlotRegion] - int64_t{WindowCount(h)} * kWindowRecordBytes;
  FitMovedDisplayListHeap(DisplayListHeapOf(h), listEnd, static_cast<int32_t>(heapBytes / 8));
  uint8_t* names = RegionStart(h, kNameRegion);
  const int32_t capacity = NameTableCapacityFor(static_cast<int32_t>(p.newSize[kNameRegion]));
  if (capacity >= NameTableCount(names)) SetNameTableCapacity(names, capacity);
  FitMovedStateStore(RegionStart(h, kStateRegion), static_cast<int32_t>(p.newSize[kStateRegion]),
                     storeExtent);
}

// The list being built is committed while the heap moves, and opened again
// (its records kept, the running subplot with it) once it is in place.
int32_t CloseOpenList(FrameworkHeader* h) {
  const int32_t id = ReadHeader(h, kHdrOpenBlockWindow);
  if (id < 0) return -1;
  const int32_t subplot = ReadHeader(h, kHdrRunningSubplot);
  EndDisplayListBlock(h);
  WriteHeader(h, kHdrRunningSubplot, subplot);
  return id;
}

void ReopenList(FrameworkHeader* h, int32_t id) {
  if (id < 0) return;
  const int32_t subplot = ReadHeader(h, kHdrRunningSubplot);
  if (BeginDisplayListBlock(false, id, h) == 0) WriteHeader(h, kHdrRunningSubplot, subplot);
}

bool ApplyResplit(FrameworkHeader* h, const int64_t sizes[kRoomKinds]) {
  InterpreterContext* ctx = FrameworkContext(h);
  ContextAreaSizes areas = ContextAreasNow(ctx);
  int64_t interpreterChange = 0;
  for (int k = kRoomDescriptors; k <= kRoomCode; ++k) {
    const int64_t units = sizes[k] / kAreaUnitBytes[k];
    interpreterChange += (units - AreaValue(areas, k)) * kAreaUnitBytes[k];
    AreaField(&areas, k) = units;
  }
  RegionPlaces p{};
  for (int k = 0; k < kRegionCount; ++k) {
    p.oldStart[k] = RegionStart(h, k);
    p.oldSize[k] = RegionSize(h, k);
  }
  p.newSize[kInterpreterRegion] = p.oldSize[kInterpreterRegion] + interpreterChange;
  p.newSize[kPlotRegion] = sizes[kRoomPlot];
  p.newSize[kRecordRegion] = sizes[kRoomRecords];
  p.newSize[kNameRegion] = sizes[kRoomNames];
  p.newSize[kStateRegion] = sizes[kRoomState];
  p.newStart[0] = p.oldStart[0];
  for (int k = 1; k < kRegionCount; ++k) p.newStart[k] = p.newStart[k - 1] + p.newSize[k - 1];
  for (int k = 0; k < kRegionCount; ++k) {
    if (p.newSize[k] <= 0 || p.newSize[k] > INT32_MAX) return false;
  }
  if (p.newStart[kRegionCount - 1] + p.newSize[kRegionCount - 1] !=
      p.oldStart[kRegionCount - 1] + p.oldSize[kRegionCount - 1]) {
    return false;
  }
  if (!ContextAreasFit(ctx, p.newSize[kInterpreterRegion], areas)) return false;
  const int32_t open = CloseOpenList(h);
  CompactDisplayListHeap(DisplayListHeapOf(h));
  const int32_t listEnd = DisplayListHeapExtent(DisplayListHeapOf(h));
  uint8_t* store = RegionStart(h, kStateRegion);
  CompactStateStore(store);
  const int32_t storeExtent = StateHeapExtent(store);
  if (interpreterChange < 0 &&
      ResizeContextAreas(ctx, p.newSize[kInterpreterRegion], areas) != 0) {
    ReopenList(h, open);
    return false;
  }
  MoveRegionsAfterInterpreter(h, p, listEnd, storeExtent);
  FitMovedRegions(h, p, listEnd, storeExtent);
  if (interpreterChange >= 0) {
    // The areas now fit (they were planned to), and the room above them is free.
    // Cannot fail: ContextAreasFit said yes above to these sizes of an
    // interpreter that has not changed since.
    (void)ResizeContextAreas(ctx, p.newSize[kInterpreterRegion], areas);
  }
  ReopenList(h, open);
  return true;
}

}  // namespace

int RoomKindOf(Status status) {
  switch (status.code()) {
    case kErrStackOverflow.code():
    case kErrStackOverflowVar.code(): return kRoomDescriptors;
    case kErrDataOverflow.code():
    case kErrDataOverflowVar.code():
    case kErrCompOutOfMemory.code():
    case kErrExprTooLarge.code(): return kRoomDataStack;
    case kErrVarOverflow.code(): return kRoomVariables;
    case kErrCodeOverflow.code():
    case kErrTooManyUserFun.code(): return kRoomCode;
    case kKxExhaustedResources.code():
    case kKxPlotOverflow.code(): return kRoomPlot;
    case kKxNotEnoughMemoryForFile.code(): return kRoomRecords;
    case kKxNoMoreNameSlot.code(): return kRoomNames;
    case kKxTooManyVariablesForUndo.code():
    case kKxVariableTooLargeForUndo.code(): return kRoomState;
    default:
      return -1;
  }
}

void BeginRoomRun(FrameworkHeader* h) {
  FrameworkHostRecord* host = HeaderHost(h);
  for (int64_t& kept : host->keptRoom) kept = 0;
  host->resplits = 0;
  host->shortStatus = kOk;
  host->shortArea = kOk;
  host->shortNeed = 0;
  host->shortHeld = ContextAreaSizes{};
  host->shortListDoubles = 0;
  host->shortStoreUnits = 0;
  host->shortStoreBytes = 0;
  host->shortInUntrustedCode = false;
  host->shortAfterBudget = false;
  InterpreterContext* ctx = FrameworkContext(h);
  TakeAreaShortage(ctx);  // forgotten with the host's note of it
  ForgetUntrustedSpending(ctx);
}

void NoteRunShortage(FrameworkHeader* h, Status status) {
  FrameworkHostRecord* host = HeaderHost(h);
  InterpreterContext* ctx = FrameworkContext(h);
  host->shortStatus = status;
  if (IsInsideUntrustedCode(ctx)) {
    host->shortInUntrustedCode = true;
    NoteUntrustedShortage(ctx);
    if (IsUntrustedStretchOverTime(ctx)) host->shortAfterBudget = true;
  }
  const AreaShortage shortage = TakeAreaShortage(ctx);
  // The machine notes the area that refused room by its overflow code.
  host->shortArea = shortage.area;
  host->shortNeed = shortage.need;
  host->shortHeld = ContextAreasInUse(ctx);
}

void NoteStoreShortage(FrameworkHeader* h, int64_t units) {
  if (FrameworkHostRecord* host = HeaderHost(h)) {
    host->shortStoreUnits = units;
    host->shortStoreBytes = 0;
  }
}

void NoteStoreNeed(FrameworkHeader* h, int64_t bytes) {
  if (FrameworkHostRecord* host = HeaderHost(h)) {
    host->shortStoreBytes = bytes > 0 ? bytes : -1;
    host->shortStoreUnits = 0;
  }
}

void NoteListShortage(FrameworkHeader* h, int64_t doubles) {
  if (h == nullptr) return;
  if (FrameworkHostRecord* host = HeaderHost(h)) host->shortListDoubles = doubles;
}

bool RoomObtainable(FrameworkHeader* h, Status status) {
  const int kind = RoomKindOf(status);
  if (kind < 0) return false;
  FrameworkHostRecord* host = HeaderHost(h);
  if (IsArea(kind) && AreaOfOverflow(host->shortArea) == kind && host->shortNeed >= INT32_MAX) {
    return false;
  }
  // Untrusted code that ran short once its budget was spent gets its error
  // at once: a run again would spend the work before the shortage, and the
  // page faults of the growth, anew.
  if (host->shortInUntrustedCode && host->shortAfterBudget) return false;
  if (host->growthPossible != nullptr && host->growthPossible(host->block, host->growData)) {
    return true;
  }
  int64_t sizes[kRoomKinds];
  return host->resplits < kMaxResplitsPerRun && PlanResplit(h, kind, sizes);
}

bool ResplitFrameworkMemory(FrameworkHeader* h, Status status) {
  const int kind = RoomKindOf(status);
  const int64_t before = RoomSize(h, status);
  FrameworkHostRecord* host = HeaderHost(h);
  int64_t sizes[kRoomKinds];
  // Every split of a run raises what a kind keeps, so the splits of a run
  // end; the bound keeps a run of ever larger guesses short.
  if (kind < 0 || host->resplits >= kMaxResplitsPerRun || !PlanResplit(h, kind, sizes) ||
      !ApplyResplit(h, sizes)) {
    return false;
  }
  ++host->resplits;
  KeepShortRoom(h, status, before);
  return true;
}

void KeepShortRoom(FrameworkHeader* h, Status status, int64_t sizeBefore) {
  const int kind = RoomKindOf(status);
  if (kind < 0) return;
  RoomState r;
  MeasureRooms(h, &r);
  const int64_t need = NotedNeed(h, kind, r);
  // Without a known need: half of what it just got, so that what it gives
  // back in later splits of the run shrinks each time.
  const int64_t size = r.size[kind];
  int64_t& kept = HeaderHost(h)->keptRoom[kind];
  kept = std::max(kept, need > 0 ? std::min(need, size) : sizeBefore + (size - sizeBefore) / 2);
}

int64_t DescriptorsShortBy(FrameworkHeader* h, Status status) {
  const int kind = RoomKindOf(status);
  if (kind != kRoomDescriptors) return 0;
  RoomState r;
  MeasureRooms(h, &r);
  const int64_t need = NeedOf(h, kind, r);
  return need > 0 ? need + need / 4 - r.size[kind] : 0;
}

bool AreaShortOfNotedNeed(FrameworkHeader* h, Status status) {
  const int kind = RoomKindOf(status);
  if (kind < 0 || !IsArea(kind)) return false;
  RoomState r;
  MeasureRooms(h, &r);
  return NeedOf(h, kind, r) > 0;
}

int64_t RoomSize(FrameworkHeader* h, Status status) {
  const int kind = RoomKindOf(status);
  if (kind < 0) return 0;
  if (!IsArea(kind)) return RegionSize(h, kind - kRoomPlot + kPlotRegion);
  return AreaValue(ContextAreasNow(FrameworkContext(h)), kind) * kAreaUnitBytes[kind];
}

}  // namespace kx
