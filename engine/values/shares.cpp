// Shared values: the holder counts in the heap blocks' headers, shared
// values on the value stacks, views in frame slots, copy on first write,
// and the recount of every holder.
#include "engine/values/shares.h"

#include <cstring>
#include <vector>

#include "engine/values/boxes.h"
#include "engine/values/break_poll.h"
#include "engine/values/frame_record.h"
#include "engine/values/reference_words.h"
#include "engine/values/value_hooks.h"
#include "engine/values/function_entry.h"

namespace kx {

namespace {

constexpr int32_t kHeaderCells = 2;  // a record's (or a variable block's) header
constexpr int32_t kViewCells = kHeaderCells + kReferenceCells;

int32_t RefWord(const double* data, int32_t word) {
  return LoadI32(reinterpret_cast<const uint8_t*>(data) + 4 * word);
}

// The reference words of a shared value or a view naming place.
void WriteSharedWords(double* data, ValuePlace place) {
  const int32_t words[8] = {kRefModeRead, kRefTagShared, -1, place.block, place.offset, 0, -1, 0};
  std::memcpy(data, words, sizeof words);
}

bool IsVariableBlockInUse(InterpreterContext* ctx, int32_t block) {
  return HeapBlockLength(ctx, block) >= kHeaderCells &&
         (HeapHeaderWord(ctx->heapBase, block) & kHeapVariableFlag) != 0;
}

// Copies n cells, polled for untrusted code's budget as every long copy into
// or out of a variable is.
Status CopyValueCells(InterpreterContext* ctx, double* to, const double* from, int64_t n) {
  return MachineHooks().copyCellsPolled(ctx, to, from, n, MachineHooks().pollLongBuiltin);
}

StackView SavedStack(InterpreterContext* ctx, const ExecutionStateRecord& s) {
  uint8_t* base = ContextBlockStart(ctx);
  return StackView{reinterpret_cast<int32_t*>(base + s.descBaseOffset), s.descTop, s.frameIndex,
                   reinterpret_cast<double*>(base + s.dataBaseOffset), s.dataTop};
}

// Calls visit(headerIndex) for every variable block in use.
template <typename Visit>
void ForEachVariableBlock(InterpreterContext* ctx, Visit&& visit) {
  for (int32_t h = 0; h < ctx->heapSize;) {
    const uint32_t header = *reinterpret_cast<const uint32_t*>(ctx->heapBase + h);
    const int64_t next = int64_t{h} + (header & kHeapLengthMask) + 1;
    if (next > ctx->heapSize) return;
    if ((header & kHeapInUse) && (header & kHeapVariableFlag)) visit(h + 1);
    h = static_cast<int32_t>(next);
  }
}

// Calls slot(holderValue) for every frame slot of a stack and
// shared(place) for every shared value on it.
template <typename Slot, typename Shared>
void WalkStackHolders(const StackView& v, Slot&& slot, Shared&& shared) {
  WalkStack(v, slot, [&](const int32_t* d, const double* data) {
    if (IsSharedValue(d, data)) shared(SharedValuePlace(data));
  });
}

// Calls block(index) once for every holder of a variable block (a view is
// its parent's holder; a slot's view or global link is the slot's own),
// and counts the shared values on the stacks.
template <typename Visit>
int64_t ForEachHolder(InterpreterContext* ctx, Visit&& block) {
  int64_t sharedValues = 0;
  auto slot = [&](int32_t holderValue) {
    if (holderValue < 0 || !IsVariableBlockInUse(ctx, holderValue)) return;
    if (IsGlobalLinkBlock(ctx, holderValue)) return;
    const ValuePlace p = HolderPlace(ctx, holderValue);
    if (p.block >= 0) block(p.block);
  };
  auto shared = [&](ValuePlace p) {
    ++sharedValues;
    if (IsVariableBlockInUse(ctx, p.block)) block(p.block);
  };
  for (int32_t e = 1; e < EntriesInUse(ctx); ++e) {
    uint8_t* entry = EntryAt(ctx, e);
    if (!IsVariableEntry(entry)) continue;
    const int32_t b = *GlobalBlockHolder(entry);
    if (b >= 0 && IsVariableBlockInUse(ctx, b) && !IsViewBlock(ctx, b)) block(b);
  }
  WalkStackHolders(CurrentStack(ctx), slot, shared);
  if (ctx->runningState != 0) WalkStackHolders(SavedStack(ctx, ctx->mainState), slot, shared);
  int guard = 0;
  for (int32_t id = ctx->stateListHead; id != 0 && guard < ctx->heapSize; ++guard) {
    ExecutionStateRecord s{};
    if (!MachineHooks().readThreadState(ctx, id, &s)) break;
    if (id != ctx->runningState) WalkStackHolders(SavedStack(ctx, s), slot, shared);
    id = s.nextState;
  }
  // Each box holds the block it names.
  ForEachVariableBlock(ctx, [&](int32_t b) {
    if (!BlockHoldsBoxes(ctx, b) || IsViewBlock(ctx, b) || IsGlobalLinkBlock(ctx, b)) return;
    ForEachBoxOfRecord(ctx, ValuePlace{b, 0}, [&](const double* box) {
      const int32_t target = BoxTarget(box);
      if (IsVariableBlockInUse(ctx, target)) block(target);
    });
  });
  return sharedValues;
}

}  // namespace

// A block that keeps room is held by its variable alone: a second holder
// reads it whole, laid end to end first (value_room.h).
void AddHolder(InterpreterContext* ctx, int32_t block) {
  if (ctx->roomsOpen > 0) MachineHooks().closeRoomOf(ctx, block);
  ++*ShareWord(ctx, block);
}

namespace {

// Frees a block whose last holder goes, then gives up the holders its
// boxes were, the blocks that lose their last one freed in turn: a work
// list, since a degenerate tree of boxes is as deep as it is long.
void FreeBlockAndItsBoxes(InterpreterContext* ctx, int32_t block) {
  std::vector<int32_t> work{block};
  while (!work.empty()) {
    const int32_t b = work.back();
    work.pop_back();
    if (HeapBlockLength(ctx, b) < 0) continue;
    uint32_t* word = ShareWord(ctx, b);
    if ((*word & kShareCountMask) > 0) {
      --*word;
      continue;
    }
    if (*word & kShareHoldsBoxes) {
      ForEachBoxOfRecord(ctx, ValuePlace{b, 0},
                         [&](const double* box) { work.push_back(BoxTarget(box)); });
    }
    FreeVarBlock(ctx, b);
  }
}

// Gives up one holder of a block in use: the last one frees it.
void DropHolderOfBlockInUse(InterpreterContext* ctx, int32_t block) {
  uint32_t* word = ShareWord(ctx, block);
  if (*word == 0) {
    FreeVarBlock(ctx, block);
  } else if ((*word & kShareCountMask) > 0) {
    --*word;
  } else {
    FreeBlockAndItsBoxes(ctx, block);
  }
}

}  // namespace

void MarkBlockHoldingBoxes(InterpreterContext* ctx, int32_t block) {
  *ShareWord(ctx, block) |= kShareHoldsBoxes;
}

void DropHolder(InterpreterContext* ctx, int32_t block) {
  if (HeapBlockLength(ctx, block) < 0) return;
  DropHolderOfBlockInUse(ctx, block);
}

Status CopyLongRecordValueOut(InterpreterContext* ctx, const double* from, int64_t cells,
                              double* to) {
  return CopyValueCells(ctx, to, from, cells);
}

ValueDescriptor PlaceDescriptor(InterpreterContext* ctx, ValuePlace p) {
  const ElementHeader h = ReadRecordHeader(PlaceRecord(ctx, p));
  return ValueDescriptor{h.flags, h.cells, h.aux};
}

namespace {

bool IsShareableKind(const ValueDescriptor& d) {
  switch (d.flags) {
    case kFlagPlain:
    case kFlagComplex: return true;
    case kFlagTypedBlock:
      return d.aux == kBlockInline || d.aux == kBlockNumericArray || d.aux == kBlockCharArray ||
             d.aux == kBlockLogicalArray || d.aux == kBlockRawBytes;
    case kFlagContainer: return d.aux >= kContList && d.aux <= kContStructArray;
    default: return false;
  }
}

}  // namespace

bool IsShareableValue(InterpreterContext* ctx, const ValueDescriptor& d) {
  if (d.cells < kShareMinCells || !IsShareableKind(d)) return false;
  const CallFrame* frame = CurrentFrame(ctx);
  return frame == nullptr || frame->restricted == 0;
}

// A container of a block that holds boxes is shared whatever its size: a
// copy would lay the values of its boxes flat.
bool IsShareableValueOf(InterpreterContext* ctx, ValuePlace place, const ValueDescriptor& d) {
  const bool container = d.flags == kFlagBoxed || (d.flags == kFlagContainer &&
                                                   d.aux >= kContList && d.aux <= kContStructArray);
  if (d.cells >= kShareMinCells || !container || !BlockHoldsBoxes(ctx, place.block)) {
    return IsShareableValue(ctx, d);
  }
  const CallFrame* frame = CurrentFrame(ctx);
  return frame == nullptr || frame->restricted == 0;
}

bool IsSharedValueAt(InterpreterContext* ctx, int position) {
  const int32_t* d = ctx->descBase + ctx->descTop - kDescWords * (position + 1);
  return d[0] == kFlagVariableReference && d[1] == 4 && IsSharedValue(d, DataAt(ctx, position));
}

ValuePlace SharedValuePlace(const double* data) {
  return ValuePlace{RefWord(data, kRefBlock), RefWord(data, kRefOffset)};
}

ValueDescriptor ValueDescriptorAt(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = *DescAt(ctx, position);
  if (d.flags != kFlagVariableReference || d.cells != 4) return d;
  const double* data = DataAt(ctx, position);
  if (RefWord(data, kRefTag) != kRefTagShared) return d;
  return PlaceDescriptor(ctx, SharedValuePlace(data));
}

double* ValueDataAt(InterpreterContext* ctx, int position) {
  double* data = DataAt(ctx, position);
  const ValueDescriptor* d = DescAt(ctx, position);
  if (d->flags != kFlagVariableReference || d->cells != 4 ||
      RefWord(data, kRefTag) != kRefTagShared) {
    return data;
  }
  return PlaceRecord(ctx, SharedValuePlace(data)) + kHeaderCells;
}

namespace {

// A shared value never names a box: the value it holds, at the root of its
// block.
ValuePlace PlaceOfSharedValue(InterpreterContext* ctx, ValuePlace place) {
  const double* record = PlaceRecord(ctx, place);
  return IsBoxRecord(record) ? ValuePlace{BoxTarget(record), 0} : place;
}

}  // namespace

Status PushSharedValue(InterpreterContext* ctx, ValuePlace place) {
  place = PlaceOfSharedValue(ctx, place);
  const Status status = PushSharedValueTakingHolder(ctx, place);
  if (status == 0) AddHolder(ctx, place.block);
  return status;
}

Status PushSharedValueTakingHolder(InterpreterContext* ctx, ValuePlace place) {
  if (FreeDescriptorInts(ctx) < 3) return kErrStackOverflow;
  const ValuePlace held = PlaceOfSharedValue(ctx, place);
  if (held.block != place.block) {
    // The holder taken is of the box's block: one of the value's instead.
    AddHolder(ctx, held.block);
    DropHolder(ctx, place.block);
    place = held;
  }
  if (ctx->roomsOpen > 0) MachineHooks().closeRoomOf(ctx, place.block);  // read whole
  if (FreeDataCells(ctx) < kReferenceCells) return DataShortage(ctx, kReferenceCells);
  WriteSharedWords(DataTopPtr(ctx), place);
  int32_t* d = ctx->descBase + ctx->descTop;
  d[0] = kFlagVariableReference;
  d[1] = kReferenceCells;
  d[2] = 0;
  ctx->descTop += kDescWords;
  ctx->dataTop += kReferenceCells;
  ++ctx->sharedOnStacks;
  return kOk;
}

Status PushPlaceValue(InterpreterContext* ctx, ValuePlace place, bool share,
                      int32_t slotForErrors) {
  ValueDescriptor d = PlaceDescriptor(ctx, place);
  const int32_t length = HeapBlockLength(ctx, place.block);
  if (d.cells < 0 || int64_t{place.offset} + kHeaderCells + d.cells > length) {
    return kErrIllegal;  // a damaged block: never copy past it
  }
  if (share && IsShareableValueOf(ctx, place, d)) return PushSharedValue(ctx, place);
  const Status sized = PlaceValueOutDescriptor(ctx, place, &d);
  if (sized != 0) return sized;
  if (FreeDescriptorInts(ctx) < 3) {
    return slotForErrors >= 0 ? MachineHooks().raiseErrorFromTemplate(ctx, kErrStackOverflowVar,
                                                                      slotForErrors, 0, -1, nullptr)
                              : kErrStackOverflow;
  }
  if (FreeDataCells(ctx) < d.cells) {
    (void)DataShortage(ctx, d.cells);  // notes the shortage; the error raised is below
    return slotForErrors >= 0 ? MachineHooks().raiseErrorFromTemplate(ctx, kErrDataOverflowVar,
                                                                      slotForErrors, 0, -1, nullptr)
                              : kErrDataOverflow;
  }
  const Status status =
      CopyPlaceValueOut(ctx, place, d.cells, DataTopPtr(ctx), CopyOutPoll::kPolled);
  if (status != 0) return status;
  CommitTopValue(ctx, d);
  return kOk;
}

namespace {

// Replaces the shared value at position by a copy of the first `cells`
// cells of the value it names (all of them for -1), under the value's own
// flags and aux word.
Status CopyIntoPlace(InterpreterContext* ctx, int position, int32_t cells) {
  double* data = DataAt(ctx, position);
  const ValuePlace place = SharedValuePlace(data);
  ValueDescriptor d{};
  const Status sized = PlaceValueOutDescriptor(ctx, place, &d);
  if (sized != 0) return sized;
  if (cells >= 0 && cells < d.cells) d.cells = cells;
  const int64_t extra = int64_t{d.cells} - kReferenceCells;
  if (extra > 0 && FreeDataCells(ctx) < extra) return DataShortage(ctx, extra);
  const int64_t above = ctx->dataTop - (data - ctx->dataBase) - kReferenceCells;
  if (above > 0) {
    std::memmove(data + kReferenceCells + extra, data + kReferenceCells,
                 static_cast<size_t>(above) * 8);
  }
  // Whatever the copy does, the value is a copy now and no longer holds
  // the block: a copy that the budget stops leaves it incomplete for the
  // error path to drop.
  const Status status = CopyPlaceValueOut(ctx, place, d.cells, data, CopyOutPoll::kPolled);
  ValueDescriptor* desc = DescAt(ctx, position);
  *desc = d;
  ctx->dataTop += static_cast<int32_t>(extra);
  --ctx->sharedOnStacks;
  DropHolder(ctx, place.block);
  return status;
}

}  // namespace

Status MaterializeValueAt(InterpreterContext* ctx, int position) {
  if (!IsSharedValueAt(ctx, position)) return kOk;
  return CopyIntoPlace(ctx, position, -1);
}

Status MaterializeValuePrefix(InterpreterContext* ctx, int position, int32_t cells) {
  if (!IsSharedValueAt(ctx, position)) return kOk;
  return CopyIntoPlace(ctx, position, cells);
}

Status MaterializeTopValues(InterpreterContext* ctx, int count) {
  if (ctx->sharedOnStacks == 0) return kOk;
  // Never below the frame's values (counts may come from code of a dump).
  const int available = ctx->frameIndex >= 0 ? FrameStackDepth(ctx) : ctx->descTop / kDescWords;
  if (count > available) count = available;
  for (int p = count - 1; p >= 0; --p) {
    const Status status = MaterializeValueAt(ctx, p);
    if (status != 0) return status;
  }
  return kOk;
}

Status MaterializeTopValuesButFunctions(InterpreterContext* ctx, int count) {
  if (ctx->sharedOnStacks == 0) return kOk;
  const int available = ctx->frameIndex >= 0 ? FrameStackDepth(ctx) : ctx->descTop / kDescWords;
  if (count > available) count = available;
  for (int p = count - 1; p >= 0; --p) {
    if (!IsSharedValueAt(ctx, p)) continue;
    const ValueDescriptor d = ValueDescriptorAt(ctx, p);
    if (d.flags == kFlagTypedBlock && d.aux == kBlockInline) continue;
    const Status status = MaterializeValueAt(ctx, p);
    if (status != 0) return status;
  }
  return kOk;
}

void ReleaseSharedValues(InterpreterContext* ctx, int first, int count) {
  if (ctx->sharedOnStacks == 0) return;
  const int32_t* d = ctx->descBase + ctx->descTop - kDescWords * first;
  const double* end = ctx->dataBase + ctx->dataTop;
  for (int p = 0; p < first; ++p) end -= ctx->descBase[ctx->descTop - kDescWords * p - 2];
  for (int k = 0; k < count; ++k) {
    d -= 3;
    end -= d[1];
    if (IsSharedValue(d, end)) {
      --ctx->sharedOnStacks;
      DropHolder(ctx, SharedValuePlace(end).block);
    }
  }
}

void TakeOverTopSharedValue(InterpreterContext* ctx) {
  ctx->descTop -= kDescWords;
  ctx->dataTop -= kReferenceCells;
  --ctx->sharedOnStacks;
}

Status ShareFunctionArgument(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = *DescAt(ctx, position);
  if (d.flags != kFlagTypedBlock || d.aux != kBlockInline || !IsShareableValue(ctx, d)) return kOk;
  int32_t block = -1;
  Status status = AllocVarBlock(ctx, d.cells + kHeaderCells, true, &block);
  if (status != 0) return status;
  double* data = DataAt(ctx, position);
  WriteRecordHeader(ctx->heapBase + block, d.flags, d.cells, d.aux, 0);
  status = CopyValueCells(ctx, ctx->heapBase + block + kHeaderCells, data, d.cells);
  if (status != 0) {
    FreeVarBlock(ctx, block);
    return status;
  }
  const int64_t above = ctx->dataTop - (data - ctx->dataBase) - d.cells;
  WriteSharedWords(data, ValuePlace{block, 0});
  if (above > 0) {
    std::memmove(data + kReferenceCells, data + d.cells, static_cast<size_t>(above) * 8);
  }
  *DescAt(ctx, position) = ValueDescriptor{kFlagVariableReference, kReferenceCells, 0};
  ctx->dataTop -= d.cells - kReferenceCells;
  ++ctx->sharedOnStacks;
  return kOk;
}

namespace {

// Whether a reference block of `length` cells carries the tag of a view;
// one that does not is a global's link.
bool HoldsViewTag(const double* cells, int32_t length) {
  return length >= kViewCells && RefWord(cells + kHeaderCells, kRefTag) == kRefTagShared;
}

}  // namespace

bool IsViewBlock(InterpreterContext* ctx, int32_t block) {
  const int32_t length = HeapBlockLength(ctx, block);
  if (length < kHeaderCells) return false;
  const double* cells = ctx->heapBase + block;
  const ElementHeader h = ReadRecordHeader(cells);
  return h.flags == kFlagVariableReference && h.cells == kReferenceCells &&
         HoldsViewTag(cells, length);
}

bool IsGlobalLinkBlock(InterpreterContext* ctx, int32_t block) {
  const int32_t length = HeapBlockLength(ctx, block);
  if (length < kHeaderCells) return false;
  const double* cells = ctx->heapBase + block;
  return ReadRecordHeader(cells).flags == kFlagVariableReference && !HoldsViewTag(cells, length);
}

ValuePlace HolderPlace(InterpreterContext* ctx, int32_t holderValue) {
  if (holderValue < 0 || HeapBlockLength(ctx, holderValue) < kHeaderCells) return ValuePlace{};
  const double* cells = ctx->heapBase + holderValue;
  if (ReadRecordHeader(cells).flags != kFlagVariableReference) {
    // Whoever asks for a holder's value reads it whole (value_room.h).
    if (ctx->roomsOpen > 0) MachineHooks().closeRoomOf(ctx, holderValue);
    return ValuePlace{holderValue, 0};
  }
  if (!IsViewBlock(ctx, holderValue)) return ValuePlace{};
  const ValuePlace p = SharedValuePlace(cells + kHeaderCells);
  return HeapBlockLength(ctx, p.block) >= kHeaderCells ? p : ValuePlace{};
}

void ReleaseHolderValue(InterpreterContext* ctx, int32_t holderValue) {
  const int32_t length = HeapBlockLength(ctx, holderValue);
  if (length < 0) return;
  // A block of a value of its own (what a frame's slots mostly hold) is
  // told from a view or a link by its header, read once.
  if (length < kHeaderCells ||
      ReadRecordHeader(ctx->heapBase + holderValue).flags != kFlagVariableReference) {
    DropHolderOfBlockInUse(ctx, holderValue);
    return;
  }
  // The tests of IsViewBlock and IsGlobalLinkBlock over the header read.
  const double* cells = ctx->heapBase + holderValue;
  const bool sharedTag = HoldsViewTag(cells, length);
  if (sharedTag && ReadRecordHeader(cells).cells == kReferenceCells) {  // a view
    DropHolder(ctx, SharedValuePlace(cells + kHeaderCells).block);
    FreeVarBlock(ctx, holderValue);
  } else if (!sharedTag) {  // a global's link
    FreeVarBlock(ctx, holderValue);
  } else {
    DropHolder(ctx, holderValue);
  }
}

Status MakeView(InterpreterContext* ctx, ValuePlace place, int32_t* view) {
  int32_t block = -1;
  const Status status = AllocVarBlock(ctx, kViewCells, true, &block);
  if (status != 0) return status;
  double* cells = ctx->heapBase + block;
  WriteRecordHeader(cells, kFlagVariableReference, kReferenceCells, 0, 0);
  WriteSharedWords(cells + kHeaderCells, place);
  *view = block;
  return kOk;
}

namespace {

// The copy of WritableCells: *holder then names a block of its own holding
// the value it named.
Status CopyHolderValue(InterpreterContext* ctx, int32_t* holder) {
  const int32_t old = *holder;
  if (old < 0 || HeapBlockLength(ctx, old) < kHeaderCells) return kOk;
  const bool view = IsViewBlock(ctx, old);
  if (!view && (IsGlobalLinkBlock(ctx, old) || IsBlockPrivate(ctx, old))) return kOk;
  const ValuePlace place = HolderPlace(ctx, old);
  if (place.block < 0) return kErrIllegal;
  const ValueDescriptor d = PlaceDescriptor(ctx, place);
  if (d.cells < 0 ||
      int64_t{place.offset} + kHeaderCells + d.cells > HeapBlockLength(ctx, place.block)) {
    return kErrIllegal;
  }
  int32_t fresh = -1;
  Status status = AllocVarBlock(ctx, d.cells + kHeaderCells, true, &fresh);
  if (status != 0) return status;
  double* to = ctx->heapBase + fresh;
  WriteRecordHeader(to, d.flags, d.cells, d.aux, 0);
  status = CopyValueCells(ctx, to + kHeaderCells, PlaceRecord(ctx, place) + kHeaderCells, d.cells);
  if (status != 0) {
    FreeVarBlock(ctx, fresh);  // no box of it counted yet
    return status;
  }
  // The copy is one more holder of what its boxes name.
  if (BlockHoldsBoxes(ctx, place.block) && d.flags == kFlagContainer) {
    AddBoxHoldersWithin(ctx, fresh, int64_t{fresh} + kHeaderCells, d.cells);
  }
  *holder = fresh;
  ReleaseHolderValue(ctx, old);
  return kOk;
}

}  // namespace

Status WritableCells(InterpreterContext* ctx, int32_t* holder, double** cells) {
  const Status status = CopyHolderValue(ctx, holder);
  if (cells != nullptr) *cells = status == 0 && *holder >= 0 ? ctx->heapBase + *holder : nullptr;
  return status;
}

void RecountShares(InterpreterContext* ctx) {
  // Each block's word counts its holders first, then says how many it has
  // beyond the first; the mark of a block holding boxes stays.
  ForEachVariableBlock(ctx, [&](int32_t b) { *ShareWord(ctx, b) &= kShareHoldsBoxes; });
  const int64_t shared = ForEachHolder(ctx, [&](int32_t b) { ++*ShareWord(ctx, b); });
  ForEachVariableBlock(ctx, [&](int32_t b) {
    uint32_t* word = ShareWord(ctx, b);
    if ((*word & kShareCountMask) > 0) --*word;
  });
  ctx->sharedOnStacks = static_cast<int32_t>(shared);
}

bool AreShareCountsExact(InterpreterContext* ctx) {
  std::vector<int64_t> holders(static_cast<size_t>(ctx->heapSize) + 1, 0);
  std::vector<uint8_t> held(static_cast<size_t>(ctx->heapSize) + 1, 0);
  const int64_t shared = ForEachHolder(ctx, [&](int32_t b) { ++holders[static_cast<size_t>(b)]; });
  // Views and global links are held by their slots; both are variable
  // blocks of their own.
  auto noteSlot = [&](int32_t holderValue) {
    if (holderValue > 0 && holderValue <= ctx->heapSize) held[static_cast<size_t>(holderValue)] = 1;
  };
  WalkStackHolders(CurrentStack(ctx), noteSlot, [](ValuePlace) {});
  if (ctx->runningState != 0)
    WalkStackHolders(SavedStack(ctx, ctx->mainState), noteSlot, [](ValuePlace) {});
  int guard = 0;
  for (int32_t id = ctx->stateListHead; id != 0 && guard < ctx->heapSize; ++guard) {
    ExecutionStateRecord s{};
    if (!MachineHooks().readThreadState(ctx, id, &s)) break;
    if (id != ctx->runningState) WalkStackHolders(SavedStack(ctx, s), noteSlot, [](ValuePlace) {});
    id = s.nextState;
  }
  bool exact = shared == ctx->sharedOnStacks;
  ForEachVariableBlock(ctx, [&](int32_t b) {
    const int64_t n = holders[static_cast<size_t>(b)];
    const bool slotOwned = held[static_cast<size_t>(b)] != 0;
    if (n == 0 && !slotOwned) exact = false;  // in use, held by nothing
    if (n > 0 && ShareCount(ctx, b) != static_cast<uint32_t>(n - 1)) exact = false;
  });
  return exact;
}

}  // namespace kx
