// Variables: reading and assigning through frame slots, global and
// persistent links, and the builtins that list, test or clear variables.
#include "engine/machine/vars.h"

#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/break_poll.h"
#include "engine/values/containers.h"
#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/values/element_index.h"
#include "engine/values/heap.h"
#include "engine/values/keys.h"
#include "engine/values/machine_invariants.h"
#include "engine/values/push.h"
#include "engine/values/shares.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine/value_room.h"
#include "engine/machine_tables/bytecode.h"

namespace kx {

namespace {

// A global link: a 6-cell variable block holding a reference value whose
// words are 0, 1, entry, 0, 0, 0, variable, 0.
bool IsGlobalLink(InterpreterContext* ctx, int32_t block) { return IsGlobalLinkBlock(ctx, block); }
int32_t LinkedEntry(const double* block) {
  return reinterpret_cast<const int32_t*>(block + kVarBlockHeaderCells)[2];
}

int32_t* ScopeSlot(InterpreterContext* ctx, int32_t variable, CallFrame** frameOut) {
  CallFrame* frame = ScopeFrame(ctx);
  if (frameOut) *frameOut = frame;
  if (frame == nullptr || variable < 0 || variable >= FrameSlotCount(frame)) return nullptr;
  return FrameSlots(frame) + variable;
}

// Writes a value into a variable block: 0, or the stop test's status when
// untrusted code's time ran out during a long copy (the block then holds
// no whole value).
Status WriteVarBlock(InterpreterContext* ctx, double* block, const ValueDescriptor& d,
                     const double* data) {
  int32_t header[4] = {d.flags, d.cells, d.aux, 0};
  std::memcpy(block, header, sizeof header);
  return CopyCellsPolled(ctx, block + kVarBlockHeaderCells, data, d.cells);
}

// Takes the shared value on top into *holder: the holder names its block
// (a view of a record nested in it, where views may go), and what it named
// before is given up.
Status StoreSharedTopInto(InterpreterContext* ctx, int32_t* holder, bool viewAllowed) {
  const ValuePlace place = SharedValuePlace(DataAt(ctx, 0));
  int32_t named = place.block;
  if (place.offset != 0) {
    if (!viewAllowed) return kErrIllegal;
    const Status status = MakeView(ctx, place, &named);
    if (status != 0) return status;
  }
  const int32_t old = *holder;
  *holder = named;
  TakeOverTopSharedValue(ctx);
  ReleaseHolderValue(ctx, old);
  return kOk;
}

// Copies the top value, one of the stack's own, into a fresh block that
// *holder (holding nothing) then names, and pops it; a failed allocation or
// a copy stopped midway leaves *holder as it was and the value on the stack.
inline Status CopyTopIntoFreshBlock(InterpreterContext* ctx, int32_t* holder) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  int32_t fresh = -1;
  Status status = AllocVarBlock(ctx, d.cells + kVarBlockHeaderCells, true, &fresh);
  if (status != 0) return status;
  if (d.cells == 1 && ctx->sharedOnStacks == 0) {
    // A scalar, the most common argument: its cell moved and popped here.
    double* block = ctx->heapBase + fresh;
    const int32_t header[4] = {d.flags, d.cells, d.aux, 0};
    std::memcpy(block, header, sizeof header);
    block[kVarBlockHeaderCells] = *DataAt(ctx, 0);
    *holder = fresh;
    ctx->dataTop -= 1;
    ctx->descTop -= kDescWords;
    CheckValueStack(ctx);
    return kOk;
  }
  status = WriteVarBlock(ctx, ctx->heapBase + fresh, d, DataAt(ctx, 0));
  if (status != 0) {
    FreeVarBlock(ctx, fresh);
    return status;
  }
  *holder = fresh;
  PopValues(ctx, 1);
  return kOk;
}

// Stores the top value into the variable whose block index is held at
// *holder (a slot, or a function-table entry's word 2), reusing the block
// when it has exactly the right size and nobody else holds it. A shared
// value is taken over without a copy; a view is made only where views may
// go (frame slots), elsewhere the value is copied. A copy stopped midway
// leaves the variable without a value, as a failed allocation does, and
// the value on the stack.
Status StoreTopInto(InterpreterContext* ctx, int32_t* holder, bool viewAllowed) {
  if (IsSharedValueAt(ctx, 0)) {
    if (viewAllowed || SharedValuePlace(DataAt(ctx, 0)).offset == 0) {
      return StoreSharedTopInto(ctx, holder, viewAllowed);
    }
    const Status status = MaterializeValueAt(ctx, 0);
    if (status != 0) return status;
  }
  const ValueDescriptor d = *DescAt(ctx, 0);
  const double* data = DataAt(ctx, 0);
  int32_t block = *holder;
  // A block that holds boxes gives them up through its release instead.
  if (block >= 0 && HeapBlockLength(ctx, block) == d.cells + kVarBlockHeaderCells &&
      IsBlockPrivate(ctx, block) && !IsViewBlock(ctx, block) && !IsGlobalLink(ctx, block) &&
      !BlockHoldsBoxes(ctx, block)) {
    DropElementIndexes(ctx, block);
    ForgetRoomOf(ctx, block);  // a whole value is written over it
    const Status status = WriteVarBlock(ctx, ctx->heapBase + block, d, data);
    if (status != 0) {
      FreeVarBlock(ctx, block);
      *holder = -1;
      return status;
    }
    PopValues(ctx, 1);
    return kOk;
  }
  ReleaseHolderValue(ctx, block);
  *holder = -1;
  return CopyTopIntoFreshBlock(ctx, holder);
}

// Where the value block index of a slot is kept: the slot itself, or the
// word 2 of the linked function-table entry.
int32_t* ValueHolder(InterpreterContext* ctx, int32_t* slot) {
  if (*slot < 0 || !IsGlobalLink(ctx, *slot)) return slot;
  int32_t entry = LinkedEntry(ctx->heapBase + *slot);
  if (!IsValidEntryIndex(ctx, entry)) return nullptr;
  return GlobalBlockHolder(EntryAt(ctx, entry));
}

}  // namespace

CallFrame* ScopeFrame(InterpreterContext* ctx) {
  const int32_t current = ctx->frameIndex;
  if (current < 0) return nullptr;
  CallFrame* frame = FrameAt(ctx, current);
  if (FrameSlotCount(frame) != 0) return frame;
  // A frame without slots uses its callers' scope, kept for the current
  // frame as frames come and go; found by a walk when not known.
  const int32_t cached = ctx->scopeCacheScope;
  if (ctx->scopeCacheFrame == current && cached < current &&
      (cached < 0 || FrameSlotCount(FrameAt(ctx, cached)) != 0)) {
    return cached >= 0 ? FrameAt(ctx, cached) : nullptr;
  }
  int32_t index = current;
  int32_t scope = -1;
  while (frame->link > 0) {
    index -= frame->link;
    frame = FrameAt(ctx, index);
    if (FrameSlotCount(frame) != 0) {
      scope = index;
      break;
    }
  }
  ctx->scopeCacheFrame = current;
  ctx->scopeCacheScope = scope;
  return scope >= 0 ? FrameAt(ctx, scope) : nullptr;
}

ValuePlace ResolveSlotPlace(InterpreterContext* ctx, int32_t slotValue) {
  if (slotValue < 0 || HeapBlockLength(ctx, slotValue) < kVarBlockHeaderCells) return ValuePlace{};
  if (!IsGlobalLink(ctx, slotValue)) return HolderPlace(ctx, slotValue);
  int32_t entry = LinkedEntry(ctx->heapBase + slotValue);
  if (!IsValidEntryIndex(ctx, entry)) return ValuePlace{};
  return HolderPlace(ctx, ReadField(EntryAt(ctx, entry), kGlobalBlock));
}

int32_t ResolveSlotBlock(InterpreterContext* ctx, int32_t slotValue) {
  if (slotValue < 0 || HeapBlockLength(ctx, slotValue) < kVarBlockHeaderCells) return -1;
  int32_t held = slotValue;
  if (IsGlobalLink(ctx, slotValue)) {
    const int32_t entry = LinkedEntry(ctx->heapBase + slotValue);
    if (!IsValidEntryIndex(ctx, entry)) return -1;
    held = ReadField(EntryAt(ctx, entry), kGlobalBlock);
  }
  return HolderPlace(ctx, held).block >= 0 ? held : -1;
}

Status PopValueIntoNewBlock(InterpreterContext* ctx, int32_t* blockIndex) {
  *blockIndex = -1;
  if (ctx->sharedOnStacks != 0 && IsSharedValueAt(ctx, 0)) {
    return StoreTopInto(ctx, blockIndex, true);
  }
  // A value of the stack's own (an argument, most often) goes straight into
  // a block of its size: there is nothing held before to give up or reuse.
  return CopyTopIntoFreshBlock(ctx, blockIndex);
}

Status PushVarBlockValue(InterpreterContext* ctx, int32_t blockIndex, int32_t slotForErrors) {
  const ValuePlace place = HolderPlace(ctx, blockIndex);
  if (place.block < 0) return kErrIllegal;
  return PushPlaceValue(ctx, place, false, slotForErrors);
}

namespace {

// Pushes a variable's value: a copy, or shared when `share` is set and the
// value may be shared.
Status PushVariableValue(InterpreterContext* ctx, int32_t variable, bool share) {
  int32_t* slot = ScopeSlot(ctx, variable, nullptr);
  if (slot == nullptr) return kErrIllegal;
  const ValuePlace place = ResolveSlotPlace(ctx, *slot);
  if (place.block < 0) return RaiseErrorFromTemplate(ctx, kErrUndefVar, variable, 0, -1, nullptr);
  return PushPlaceValue(ctx, place, share, variable);
}

}  // namespace

Status GetVariable(InterpreterContext* ctx, int32_t variable) {
  return PushVariableValue(ctx, variable, false);
}

Status GetVariableShared(InterpreterContext* ctx, int32_t variable) {
  return PushVariableValue(ctx, variable, true);
}

Status SetVariable(InterpreterContext* ctx, int32_t variable) {
  const ValueDescriptor top = *DescAt(ctx, 0);
  if (top.flags == kFlagVoid) {
    PopValues(ctx, 1);
    return kOk;
  }
  if (top.flags == kFlagContainer && top.aux == kContValueSequence) {
    int32_t count = 0;
    Status status = ExplodeTopContainer(ctx, &count);
    if (status != 0) return status;
    if (count != 1) {
      PopValues(ctx, count);
      return kErrFreeListAssignment;
    }
  }
  int32_t* slot = ScopeSlot(ctx, variable, nullptr);
  if (slot == nullptr) return kErrIllegal;
  int32_t* holder = ValueHolder(ctx, slot);
  if (holder == nullptr) return kErrIllegal;
  // A global's entry holds a block of its own, never a view.
  return StoreTopInto(ctx, holder, holder == slot);
}

int32_t VariableValueBlock(InterpreterContext* ctx, int32_t variable) {
  int32_t* slot = ScopeSlot(ctx, variable, nullptr);
  int32_t* holder = slot != nullptr ? ValueHolder(ctx, slot) : nullptr;
  if (holder == nullptr || *holder < 0 || HeapBlockLength(ctx, *holder) < kVarBlockHeaderCells ||
      IsViewBlock(ctx, *holder) || IsGlobalLink(ctx, *holder)) {
    return -1;
  }
  return *holder;
}

Status ClaimVariableBlock(InterpreterContext* ctx, int32_t variable, const ValueDescriptor& d,
                          uint32_t sharers, int32_t* block) {
  int32_t* slot = ScopeSlot(ctx, variable, nullptr);
  int32_t* holder = slot != nullptr ? ValueHolder(ctx, slot) : nullptr;
  if (holder == nullptr) return kErrIllegal;
  const int32_t own = VariableValueBlock(ctx, variable);
  if (own >= 0 && own == *holder && HeapBlockLength(ctx, own) == d.cells + kVarBlockHeaderCells &&
      HasExactlyOtherHolders(ctx, own, sharers) && !BlockHoldsBoxes(ctx, own)) {
    DropElementIndexes(ctx, own);
    ForgetRoomOf(ctx, own);  // a whole value is written over it
  } else {
    ReleaseHolderValue(ctx, *holder);
    *holder = -1;
    int32_t fresh = -1;
    const Status status = AllocVarBlock(ctx, d.cells + kVarBlockHeaderCells, true, &fresh);
    if (status != 0) return status;
    *holder = fresh;
  }
  int32_t header[4] = {d.flags, d.cells, d.aux, 0};
  std::memcpy(ctx->heapBase + *holder, header, sizeof header);
  *block = *holder;
  return kOk;
}

int32_t FindVariableEntry(InterpreterContext* ctx, KeyId key, int32_t owner) {
  for (int32_t e = 1; e < ctx->funcTableUsed && e < ctx->funcTableCapacity; ++e) {
    const uint8_t* w = EntryAt(ctx, e);
    if (IsVariableEntry(w) && ReadField(w, kGlobalName) == key &&
        ReadField(w, kGlobalOwner) == owner) {
      return e;
    }
  }
  return -1;
}

namespace {

GlobalEntryCacheEntry* GlobalEntrySlot(InterpreterContext* ctx, int32_t names, int32_t slot,
                                       int32_t scope) {
  const uint32_t hash = static_cast<uint32_t>(names) * 2654435761u +
                        static_cast<uint32_t>(slot) * 40503u + static_cast<uint32_t>(scope);
  return &ctx->globalEntryCache[(hash >> 8) % kGlobalEntryCacheEntries];
}

// Whether the entry still is the key's variable in the remembered scope.
bool IsRememberedEntryCurrent(InterpreterContext* ctx, const GlobalEntryCacheEntry& c) {
  if (c.key == 0 || c.entry < 1 || c.entry >= ctx->funcTableUsed ||
      c.entry >= ctx->funcTableCapacity) {
    return false;
  }
  const uint8_t* w = EntryAt(ctx, c.entry);
  return IsVariableEntry(w) && ReadField(w, kGlobalName) == c.key &&
         ReadField(w, kGlobalOwner) == c.scope;
}

// Whether the remembered key still spells the name of the declared slot. A
// name table in code is as it was when the entry was made (a change of the
// code drops the entries, and a key's spelling never changes); any other
// is read again.
bool IsRememberedNameCurrent(InterpreterContext* ctx, const GlobalEntryCacheEntry& c) {
  if (c.names > 0) return true;
  const char* name = VariableNameOfSlot(ctx, c.slot);
  if (name == nullptr) return false;
  const int length = static_cast<int>(strnlen(name, kVariableNameBytes));
  const char* keyName = nullptr;
  int keyLength = 0;
  return KeyName(ctx, c.key, &keyName, &keyLength) == 0 && keyLength == length &&
         std::memcmp(keyName, name, static_cast<size_t>(length)) == 0;
}

// The variable entry of the name a declaration in the frame names: found
// once by its key, then remembered for the frame's name table and slot.
Status ResolveDeclaredEntry(InterpreterContext* ctx, const CallFrame* frame, int32_t variable,
                            int32_t scope, int32_t* entry) {
  const int32_t names = frame != nullptr ? frame->names : -1;
  GlobalEntryCacheEntry* c = GlobalEntrySlot(ctx, names, variable, scope);
  const bool cacheable = names > 0 || names < -1;  // a table in code or on the data stack
  if (cacheable && c->names == names && c->slot == variable && c->scope == scope &&
      IsRememberedEntryCurrent(ctx, *c) && IsRememberedNameCurrent(ctx, *c)) {
    *entry = c->entry;
    return kOk;
  }
  const char* name = VariableNameOfSlot(ctx, variable);
  if (name == nullptr) return kErrIllegal;
  const int length = static_cast<int>(strnlen(name, kVariableNameBytes));
  KeyId key = 0;
  const Status status = InternKey(ctx, name, length, kVariableNameBytes, &key);
  if (status != 0) return status;
  *entry = FindVariableEntry(ctx, key, scope);
  if (*entry < 0) return kErrIllegal;
  if (cacheable) *c = GlobalEntryCacheEntry{names, variable, scope, key, *entry};
  return kOk;
}

}  // namespace

namespace {

// Makes *slot a link to variable entry `entry`: a slot that links to it
// already keeps its link; whatever else it held is given up. A slot of a
// frame just entered holds nothing, and goes straight to its new link.
Status LinkSlotToEntry(InterpreterContext* ctx, int32_t* slot, int32_t variable, int32_t entry) {
  if (*slot >= 0) {
    if (IsGlobalLink(ctx, *slot) && HeapBlockLength(ctx, *slot) >= kVarBlockHeaderCells + 4 &&
        LinkedEntry(ctx->heapBase + *slot) == entry) {
      return kOk;
    }
    ReleaseHolderValue(ctx, *slot);
    *slot = -1;
  }
  int32_t link = -1;
  const Status status = AllocVarBlock(ctx, kVarBlockHeaderCells + 4, true, &link);
  if (status != 0) return status;
  double* block = ctx->heapBase + link;
  int32_t words[12] = {kFlagVariableReference, 4, 0, 0, 0, 1, entry, 0, 0, 0, variable, 0};
  std::memcpy(block, words, sizeof words);
  *slot = link;
  return kOk;
}

}  // namespace

Status DeclareGlobal(InterpreterContext* ctx, int32_t variable, int32_t scope) {
  CallFrame* frame = nullptr;
  int32_t* slot = ScopeSlot(ctx, variable, &frame);
  if (slot == nullptr) return kErrIllegal;
  int32_t entry = -1;
  Status status = ResolveDeclaredEntry(ctx, frame, variable, scope, &entry);
  if (status != 0) return status;
  status = LinkSlotToEntry(ctx, slot, variable, entry);
  if (status != 0) return status;
  int32_t* value = GlobalBlockHolder(EntryAt(ctx, entry));
  if (HeapBlockLength(ctx, *value) < kVarBlockHeaderCells) {
    int32_t empty = -1;
    status = AllocVarBlock(ctx, kVarBlockHeaderCells, true, &empty);
    if (status != 0) return status;
    std::memset(ctx->heapBase + empty, 0, 2 * 8);  // the empty matrix {0, 0, 0}
    *value = empty;
  }
  return kOk;
}

void ClearVariableSlot(InterpreterContext* ctx, int32_t variable) {
  int32_t* slot = ScopeSlot(ctx, variable, nullptr);
  if (slot == nullptr || *slot < 0) return;
  int32_t* holder = ValueHolder(ctx, slot);
  if (holder != nullptr && holder != slot) {
    ReleaseHolderValue(ctx, *holder);
    *holder = -1;
  }
  ReleaseHolderValue(ctx, *slot);
  *slot = -1;
}

Status IncrementVariable(InterpreterContext* ctx, int32_t variable, double delta) {
  int32_t* slot = ScopeSlot(ctx, variable, nullptr);
  if (slot == nullptr) return kErrIllegal;
  const ValuePlace place = ResolveSlotPlace(ctx, *slot);
  if (place.block < 0) return RaiseErrorFromTemplate(ctx, kErrUndefVar, variable, 0, -1, nullptr);
  if (!IsPlainDouble(PlaceDescriptor(ctx, place).flags)) {
    return RaiseErrorFromTemplate(ctx, kErrWrongVarType, variable, 0, -1, nullptr);
  }
  // The increment writes in place: into a block of the variable's own.
  int32_t* holder = ValueHolder(ctx, slot);
  if (holder == nullptr) return kErrIllegal;
  double* cells = nullptr;
  const Status status = WritableCells(ctx, holder, &cells);
  if (status != 0) return status;
  const ValueDescriptor d = VarBlockDescriptor(cells);
  int32_t count = d.flags == kFlagComplex ? d.cells / 2 : d.cells;
  double* data = cells + kVarBlockHeaderCells;
  for (int32_t i = 0; i < count; ++i) data[i] += delta;
  return kOk;
}

Status PushIsDefined(InterpreterContext* ctx, int32_t variable) {
  int32_t* slot = ScopeSlot(ctx, variable, nullptr);
  bool set = slot != nullptr && ResolveSlotPlace(ctx, *slot).block >= 0;
  return PushLogicalScalar(ctx, set ? 1 : 0);
}

void GetVariableTable(InterpreterContext* ctx, int32_t* count, const char** names) {
  CallFrame* frame = ScopeFrame(ctx);
  *count = 0;
  *names = nullptr;
  if (frame == nullptr) return;
  *count = FrameSlotCount(frame);
  *names = VariableNameOfSlot(ctx, 0);
  if (*names == nullptr) *count = 0;
}

Status PushVariablesStruct(InterpreterContext* ctx) {
  Status status = PushEmptyStruct(ctx);
  if (status != 0) return status;
  int32_t index = ctx->frameIndex;
  CallFrame* frame = nullptr;
  while (index >= 0) {
    CallFrame* f = FrameAt(ctx, index);
    if (FrameSlotCount(f) != 0 || f->function >= 0) {
      frame = f;
      break;
    }
    if (f->link <= 0) break;
    index -= f->link;
  }
  if (frame == nullptr || FrameSlotCount(frame) == 0 || frame->names < 0) return kOk;
  int32_t* slots = FrameSlots(frame);
  for (int32_t v = 0, n = FrameSlotCount(frame); v < n; ++v) {
    const ValuePlace place = ResolveSlotPlace(ctx, slots[v]);
    if (place.block < 0) continue;
    const char* name = VariableNameOfSlot(ctx, v);
    if (name == nullptr || name[0] == 0) continue;
    status = PushPlaceValue(ctx, place, false, -1);
    if (status != 0) return status;
    status = MakeList(ctx, 1, true, name, static_cast<int>(strnlen(name, kVariableNameBytes)));
    if (status != 0) return status;
  }
  return kOk;
}

Status ClearBuiltin(InterpreterContext* ctx, int nargin) {
  if (nargin == 0) {
    CallFrame* frame = ScopeFrame(ctx);
    if (frame != nullptr) {
      for (int32_t v = 0, n = FrameSlotCount(frame); v < n; ++v) ClearVariableSlot(ctx, v);
    }
    return kOk;
  }
  // The names are copied out, never packed in place: the same argument may
  // be read twice (the "-f" test, then the match).
  char text[kVariableNameBytes + 1];
  int32_t length = 0;
  if (nargin == 1) {
    const Status status = GetStringArgToBuffer(ctx, 0, text, sizeof text, &length);
    if (status != 0 && status != kErrObjTooLarge) return status;
    if (status == 0 && length >= 2 && text[0] == '-' && text[1] == 'f') {
      if (IsInsideFunction(ctx)) return kErrBadContext;
      PopValues(ctx, 1);
      return DiscardAllFunctionCode(ctx);
    }
  }
  int32_t count = 0;
  const char* names = nullptr;
  GetVariableTable(ctx, &count, &names);
  const Args a = ArgsOf(ctx, nargin);
  for (int k = 0; k < a.count; ++k) {
    const Status status = GetStringArgToBuffer(ctx, a.At(k), text, kVariableNameBytes, &length);
    if (status == kErrObjTooLarge) continue;  // longer than any name: matches nothing
    if (status != 0) {
      PopValues(ctx, nargin);
      return status;
    }
    for (int32_t v = 0; v < count; ++v) {
      const char* name = names + int64_t{v} * kVariableNameBytes;
      if (static_cast<int32_t>(strnlen(name, kVariableNameBytes)) == length &&
          std::memcmp(name, text, length) == 0) {
        ClearVariableSlot(ctx, v);
        break;
      }
    }
  }
  PopValues(ctx, nargin);
  return kOk;
}

}  // namespace kx
