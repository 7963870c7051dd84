// The instance state store: tables, undo levels, the value heap with its
// first-fit allocator and compaction, resizing and the restore of a dumped
// store.
//
// All positions are word or unit indices inside the store, never
// addresses; data addresses handed out are valid until the next store
// operation. Words read from the store are checked against the table area
// and the heap before they are followed.
#include "app/framework/state_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/machine_tables/dump_blocks.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

namespace {

enum StoreHeaderOffset : int {
  kStoreSize = 0,
  kStoreLevels = 4,
  kStoreTableCapacity = 8,
  kStoreTableCount = 12,
  kStoreHeapLength = 16,
  kStoreHeapStart = 20,
  kStoreCompacted = 24,
};

// Table words.
enum TableWord : int {
  kTabLength = 0,
  kTabKey = 1,
  kTabVariables = 2,
  kTabLevels = 3,
  kTabCurrent = 4,
  kTabFirstVariable = 5,
};

int32_t Hdr(const uint8_t* s, int offset) { return LoadI32(s + offset); }
void SetHdr(uint8_t* s, int offset, int32_t v) { StoreI32(s + offset, v); }

// Word w of the table area.
int32_t Word(const uint8_t* s, int64_t w) { return LoadI32(s + kStateStoreHeaderBytes + 4 * w); }
void SetWord(uint8_t* s, int64_t w, int32_t v) { StoreI32(s + kStateStoreHeaderBytes + 4 * w, v); }
uint8_t* WordAddress(uint8_t* s, int64_t w) { return s + kStateStoreHeaderBytes + 4 * w; }

int32_t TableCapacity(const uint8_t* s) { return Hdr(s, kStoreTableCapacity); }
int32_t HeapLength(const uint8_t* s) { return Hdr(s, kStoreHeapLength); }
int32_t Levels(const uint8_t* s) { return Hdr(s, kStoreLevels); }

// --- value heap -----------------------------------------------------------------------

uint8_t* BlockHeader(uint8_t* s, int32_t b) {
  return s + (int64_t{Hdr(s, kStoreHeapStart)} + b) * 8;
}
const uint8_t* BlockHeader(const uint8_t* s, int32_t b) {
  return s + (int64_t{Hdr(s, kStoreHeapStart)} + b) * 8;
}
int32_t BlockCount(const uint8_t* s, int32_t b) { return LoadI32(BlockHeader(s, b)); }
int32_t BlockLength(const uint8_t* s, int32_t b) { return LoadI32(BlockHeader(s, b) + 4); }
void SetBlock(uint8_t* s, int32_t b, int32_t count, int32_t length) {
  StoreI32(BlockHeader(s, b), count);
  StoreI32(BlockHeader(s, b) + 4, length);
}
void SetBlockCount(uint8_t* s, int32_t b, int32_t count) { StoreI32(BlockHeader(s, b), count); }

// A block whose header and data lie inside the heap.
bool BlockFits(const uint8_t* s, int32_t b) {
  const int32_t length = HeapLength(s);
  if (b < 0 || b >= length) return false;
  const int32_t n = BlockLength(s, b);
  return n >= 0 && int64_t{b} + 1 + n <= length;
}

bool UsedBlock(const uint8_t* s, int32_t b) { return BlockFits(s, b) && BlockCount(s, b) > 0; }

void SetCompactedByte(uint8_t* s, bool compacted) { s[kStoreCompacted] = compacted ? 1 : 0; }

void ReleaseBlock(uint8_t* s, int32_t slot) {
  if (slot < 0 || !UsedBlock(s, slot)) return;
  SetBlockCount(s, slot, BlockCount(s, slot) - 1);
  SetCompactedByte(s, false);
}

// --- tables -----------------------------------------------------------------------------

// Walks the tables in order: the word index of the table of *windowId
// (-1 when none is asked for or found) and the words all tables use (-1
// when a table length runs past the area).
struct TableWalk {
  int64_t found = -1;
  int64_t used = -1;
};

TableWalk WalkTables(const uint8_t* s, const int32_t* windowId) {
  TableWalk walk;
  const int32_t capacity = TableCapacity(s);
  const int32_t count = Hdr(s, kStoreTableCount);
  int64_t t = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t length = Word(s, t + kTabLength);
    if (length < kTabFirstVariable || t + length > capacity) return walk;
    if (windowId != nullptr && Word(s, t + kTabKey) == *windowId) {
      walk.found = t;
      return walk;
    }
    t += length;
  }
  walk.used = t;
  return walk;
}

int64_t TableWordsUsed(const uint8_t* s) { return WalkTables(s, nullptr).used; }
int64_t FindTable(const uint8_t* s, int32_t windowId) { return WalkTables(s, &windowId).found; }

int32_t Variables(const uint8_t* s, int64_t t) { return Word(s, t + kTabVariables); }

int64_t DeclaringLength(int32_t n) { return kTabFirstVariable + 2 * int64_t{n}; }
int64_t AllocatedLength(int32_t n, int32_t levels) {
  return (int64_t{n} + 1) * levels + 2 * int64_t{n} + kTabFirstVariable;
}

bool LevelsAllocated(const uint8_t* s, int64_t t) {
  const int32_t n = Variables(s, t);
  return n >= 0 && Word(s, t + kTabLength) == AllocatedLength(n, Levels(s));
}

int64_t RowStart(const uint8_t* s, int64_t t, int32_t k) {
  const int32_t n = Variables(s, t);
  return t + DeclaringLength(n) + int64_t{k} * (n + 1);
}

int64_t SlotWord(const uint8_t* s, int64_t t, int32_t k, int32_t j) {
  return RowStart(s, t, k) + 1 + j;
}

int32_t VariableIndex(const uint8_t* s, int64_t t, int32_t code) {
  const int32_t n = Variables(s, t);
  for (int32_t j = 0; j < n; ++j) {
    if (Word(s, t + kTabFirstVariable + 2 * j) == code) return j;
  }
  return -1;
}

int32_t VariableFlags(const uint8_t* s, int64_t t, int32_t j) {
  return Word(s, t + kTabFirstVariable + 2 * j + 1);
}

// A table whose levels are allocated and whose level words make sense.
struct TableState {
  int64_t t = -1;
  int32_t n = 0;
  int32_t levels = 0;
  int32_t current = 0;
};

Status OpenTable(const uint8_t* s, int32_t windowId, TableState* state) {
  state->t = FindTable(s, windowId);
  if (state->t < 0 || !LevelsAllocated(s, state->t)) return kKxNonexistentUndoSet;
  state->n = Variables(s, state->t);
  state->levels = Word(s, state->t + kTabLevels);
  state->current = Word(s, state->t + kTabCurrent);
  if (state->levels < 1 || state->levels > Levels(s) || state->current < 0 ||
      state->current >= state->levels) {
    return kKxNonexistentUndoSet;
  }
  return kOk;
}

void StoreLevels(uint8_t* s, const TableState& state) {
  SetWord(s, state.t + kTabLevels, state.levels);
  SetWord(s, state.t + kTabCurrent, state.current);
}

// Releases the values of row k and empties it.
void ClearRow(uint8_t* s, int64_t t, int32_t k) {
  const int32_t n = Variables(s, t);
  SetWord(s, RowStart(s, t, k), 0);
  for (int32_t j = 0; j < n; ++j) {
    const int64_t w = SlotWord(s, t, k, j);
    ReleaseBlock(s, Word(s, w));
    SetWord(s, w, kSlotNoValue);
  }
}

// Takes row k (at most the current one) out of the table without
// releasing its values: the rows above move down one row, and so does the
// current level.
void RemoveLevelRow(uint8_t* s, TableState* state, int32_t k) {
  const int32_t rowWords = state->n + 1;
  std::memmove(WordAddress(s, RowStart(s, state->t, k)),
               WordAddress(s, RowStart(s, state->t, k + 1)),
               static_cast<size_t>(state->levels - 1 - k) * rowWords * 4);
  --state->levels;
  --state->current;
  const int64_t freed = RowStart(s, state->t, state->levels);
  SetWord(s, freed, 0);
  for (int32_t j = 0; j < state->n; ++j) SetWord(s, freed + 1 + j, kSlotNoValue);
  StoreLevels(s, *state);
}

// Drops level k (at most the current one): its values go with its row.
void DropLevelRow(uint8_t* s, TableState* state, int32_t k) {
  ClearRow(s, state->t, k);
  RemoveLevelRow(s, state, k);
}

// Drops the oldest level: its row goes, the others move down one row.
void DropOldestLevel(uint8_t* s, TableState* state) { DropLevelRow(s, state, 0); }

void DropNewestLevel(uint8_t* s, TableState* state) {
  ClearRow(s, state->t, state->levels - 1);
  --state->levels;
  if (state->current > state->levels - 1) state->current = state->levels - 1;
  StoreLevels(s, *state);
}

// --- the held level ------------------------------------------------------------------------
//
// A level opened over a full history does not release the oldest level at
// once: that level is held aside until the event that opened the new one
// keeps it (CommitUndoLevel, or any later step on the levels), and goes
// back in place when the event's level is dropped or folded, so that a
// declined or failed event leaves the history as it found it. The held
// row's slots move into a heap block of their own (one word per variable)
// and keep their blocks' counts; the top row's level word names that block
// (its index + 1; 0 names none). Only the top row holds one, and only while
// its event runs: a push, an undo, a redo and a clear release it first, and
// a dump carries none (a restored store's level words are all 0).

int32_t HeldUnits(int32_t n) { return n > 1 ? (n + 1) / 2 : 1; }

uint8_t* HeldSlotAddress(uint8_t* s, int32_t b, int32_t j) { return BlockHeader(s, b) + 8 + 4 * j; }
int32_t HeldSlot(uint8_t* s, int32_t b, int32_t j) { return LoadI32(HeldSlotAddress(s, b, j)); }

// The level word of the table's top row (levels in use taken as the table
// says, within 1 .. L).
int64_t HolderWord(const uint8_t* s, int64_t t) {
  int32_t levels = Word(s, t + kTabLevels);
  if (levels < 1 || levels > Levels(s)) levels = 1;
  return RowStart(s, t, levels - 1);
}

// The block the table's top row holds, or -1.
int32_t HeldBlock(const uint8_t* s, int64_t t) {
  const int32_t word = Word(s, HolderWord(s, t));
  if (word <= 0) return -1;
  const int32_t b = word - 1;
  return UsedBlock(s, b) && BlockLength(s, b) >= HeldUnits(Variables(s, t)) ? b : -1;
}

// The held level is gone for good: its values are released.
void ReleaseHeld(uint8_t* s, int64_t t) {
  const int32_t b = HeldBlock(s, t);
  SetWord(s, HolderWord(s, t), 0);
  if (b < 0) return;
  for (int32_t j = 0; j < Variables(s, t); ++j) ReleaseBlock(s, HeldSlot(s, b, j));
  ReleaseBlock(s, b);
}

// Puts the held level back as the oldest one (the rows move up one row);
// its values pass back to the row with their counts. There is room: the
// event's own level has just gone.
void RestoreHeld(uint8_t* s, TableState* state, int32_t b) {
  const int32_t rowWords = state->n + 1;
  std::memmove(WordAddress(s, RowStart(s, state->t, 1)), WordAddress(s, RowStart(s, state->t, 0)),
               static_cast<size_t>(state->levels) * rowWords * 4);
  SetWord(s, RowStart(s, state->t, 0), 0);
  for (int32_t j = 0; j < state->n; ++j) {
    SetWord(s, SlotWord(s, state->t, 0, j), HeldSlot(s, b, j));
  }
  ++state->levels;
  ++state->current;
  StoreLevels(s, *state);
  ReleaseBlock(s, b);
}

// The held level of the top row, taken off it before the row goes or
// moves: the block, or -1. Only a current top row gives its held level
// back; any other lets it go.
int32_t TakeHeld(uint8_t* s, const TableState& state) {
  if (state.current != state.levels - 1) {
    ReleaseHeld(s, state.t);
    return -1;
  }
  const int32_t b = HeldBlock(s, state.t);
  SetWord(s, HolderWord(s, state.t), 0);
  return b;
}

// Every table whose top row holds a level: visit(holder word, block, n).
template <typename Visit>
void ForEachHeld(uint8_t* s, Visit visit) {
  const int32_t count = Hdr(s, kStoreTableCount);
  const int32_t capacity = TableCapacity(s);
  int64_t t = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t length = Word(s, t + kTabLength);
    if (length < kTabFirstVariable || t + length > capacity) return;
    if (LevelsAllocated(s, t)) {
      const int64_t holder = HolderWord(s, t);
      const int32_t word = Word(s, holder);
      const int32_t n = Variables(s, t);
      if (word > 0 && BlockFits(s, word - 1) && BlockLength(s, word - 1) >= HeldUnits(n)) {
        visit(holder, word - 1, n);
      }
    }
    t += length;
  }
}

// Every slot word of every allocated table, in table order.
template <typename Visit>
void ForEachSlot(uint8_t* s, Visit visit) {
  const int32_t count = Hdr(s, kStoreTableCount);
  const int32_t capacity = TableCapacity(s);
  int64_t t = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t length = Word(s, t + kTabLength);
    if (length < kTabFirstVariable || t + length > capacity) return;
    if (LevelsAllocated(s, t)) {
      const int32_t n = Variables(s, t);
      for (int32_t k = 0; k < Levels(s); ++k) {
        for (int32_t j = 0; j < n; ++j) visit(SlotWord(s, t, k, j));
      }
    }
    t += length;
  }
}

// Every reference to a block (the slots, the held levels' slots and the
// words that name held levels) takes the block's new index, which its
// count holds + 1 meanwhile.
void RenumberReferences(uint8_t* s) {
  ForEachSlot(s, [s](int64_t w) {
    const int32_t slot = Word(s, w);
    if (slot < 0) return;
    SetWord(s, w, UsedBlock(s, slot) ? BlockCount(s, slot) - 1 : kSlotNoValue);
  });
  ForEachHeld(s, [s](int64_t holder, int32_t b, int32_t n) {
    if (!UsedBlock(s, b)) {
      SetWord(s, holder, 0);
      return;
    }
    for (int32_t j = 0; j < n; ++j) {
      const int32_t slot = HeldSlot(s, b, j);
      if (slot < 0) continue;
      StoreI32(HeldSlotAddress(s, b, j),
               UsedBlock(s, slot) ? BlockCount(s, slot) - 1 : kSlotNoValue);
    }
    SetWord(s, holder, BlockCount(s, b));
  });
}

void CountReference(uint8_t* s, int32_t slot) {
  if (slot >= 0 && BlockFits(s, slot)) SetBlockCount(s, slot, BlockCount(s, slot) + 1);
}

// The counts, taken again from every reference.
void RecountReferences(uint8_t* s) {
  ForEachSlot(s, [s](int64_t w) { CountReference(s, Word(s, w)); });
  ForEachHeld(s, [s](int64_t, int32_t b, int32_t n) {
    CountReference(s, b);
    for (int32_t j = 0; j < n; ++j) CountReference(s, HeldSlot(s, b, j));
  });
}

// Moves the used blocks to the heap start and rewrites every reference.
// Each block's count holds its new index + 1 while the references are
// rewritten; the counts are then taken again from the references.
void CompactHeap(uint8_t* s) {
  const int32_t length = HeapLength(s);
  int32_t to = 0;
  for (int32_t b = 0; b < length && BlockFits(s, b);) {
    const int32_t n = BlockLength(s, b);
    if (BlockCount(s, b) > 0) {
      SetBlockCount(s, b, to + 1);
      to += 1 + n;
    }
    b += 1 + n;
  }
  RenumberReferences(s);
  to = 0;
  for (int32_t b = 0; b < length && BlockFits(s, b);) {
    const int32_t n = BlockLength(s, b);
    if (BlockCount(s, b) > 0) {
      if (to != b) std::memmove(BlockHeader(s, to), BlockHeader(s, b), (size_t{1} + n) * 8);
      SetBlock(s, to, 0, n);
      to += 1 + n;
    }
    b += 1 + n;
  }
  if (to < length) SetBlock(s, to, 0, length - to - 1);
  RecountReferences(s);
  SetCompactedByte(s, true);
}

// First fit over the heap, merging free neighbours on the way; compacts
// once when nothing fits. The block index, or -1.
int32_t FindRoom(uint8_t* s, int32_t need) {
  const int32_t length = HeapLength(s);
  for (int32_t b = 0; b < length && BlockFits(s, b);) {
    int32_t n = BlockLength(s, b);
    if (BlockCount(s, b) > 0) {
      b += 1 + n;
      continue;
    }
    for (int32_t next = b + 1 + n; next < length && BlockFits(s, next) && BlockCount(s, next) <= 0;
         next = b + 1 + n) {
      n += BlockLength(s, next) + 1;
    }
    SetBlock(s, b, 0, n);
    if (int64_t{n} >= int64_t{need} + 1) {
      SetBlock(s, b, 1, need);
      SetBlock(s, b + 1 + need, 0, n - need - 1);
      return b;
    }
    b += 1 + n;
  }
  return -1;
}

int32_t AllocateBlock(uint8_t* s, int32_t need) {
  if (need >= HeapLength(s)) return -1;
  int32_t b = FindRoom(s, need);
  if (b < 0 && s[kStoreCompacted] == 0) {
    CompactHeap(s);
    b = FindRoom(s, need);
  }
  return b;
}

double* BlockData(uint8_t* s, int32_t b) { return reinterpret_cast<double*>(BlockHeader(s, b) + 8); }

// Holds the oldest level aside instead of releasing it (its row leaves the
// table, the others move down one row): the block that holds it, or -1
// with the oldest level dropped when the heap has no room for that block.
int32_t HoldOldestLevel(uint8_t* s, TableState* state) {
  const int32_t units = HeldUnits(state->n);
  const int32_t b = AllocateBlock(s, units);
  if (b < 0) {
    DropOldestLevel(s, state);
    return -1;
  }
  for (int32_t j = 0; j < 2 * units; ++j) {
    StoreI32(HeldSlotAddress(s, b, j),
             j < state->n ? Word(s, SlotWord(s, state->t, 0, j)) : kSlotNoValue);
  }
  RemoveLevelRow(s, state, 0);
  return b;
}

// Opens the table and the variable; the slot word of level current - back.
Status LocateSlot(const uint8_t* s, int32_t windowId, int32_t back, int32_t code, TableState* state,
                  int32_t* variable, int64_t* slot) {
  Status status = OpenTable(s, windowId, state);
  if (status != 0) return status;
  if (back < 0 || back > state->current) return kKxNonexistentUndoSet;
  *variable = VariableIndex(s, state->t, code);
  if (*variable < 0) return kKxVariableNotFound;
  *slot = SlotWord(s, state->t, state->current - back, *variable);
  return kOk;
}

// Shifts the table area from word `from` on by delta words (tables after
// a table that grows or shrinks).
void ShiftTables(uint8_t* s, int64_t from, int64_t delta) {
  const int64_t used = TableWordsUsed(s);
  if (used < from) return;
  std::memmove(WordAddress(s, from + delta), WordAddress(s, from),
               static_cast<size_t>(used - from) * 4);
}

}  // namespace

Status InitStateStore(uint8_t* store, int32_t size) {
  if (size < kMinStateStoreBytes) return kKxTooSmallUndoBuffer;
  const int32_t capacity = (size - 36) / 32;
  const int32_t heapLength = (size - 4 * capacity - 36) / 8;
  // Only the header: table words are written as tables grow and never read
  // past the tables' total length, and a large fresh region then costs no
  // memory until it is used.
  std::memset(store, 0, kStateStoreHeaderBytes);
  SetHdr(store, kStoreSize, size);
  SetHdr(store, kStoreLevels, kStateLevels);
  SetHdr(store, kStoreTableCapacity, capacity);
  SetHdr(store, kStoreTableCount, 0);
  SetHdr(store, kStoreHeapLength, heapLength);
  SetHdr(store, kStoreHeapStart, size / 8 - heapLength);
  SetCompactedByte(store, true);
  SetBlock(store, 0, 0, heapLength - 1);
  return kOk;
}

Status ResizeStateStore(uint8_t* store, int32_t newSize) {
  const int32_t size = Hdr(store, kStoreSize);
  if (newSize < size) return kKxTooSmallUndoBuffer;
  const int32_t oldLength = HeapLength(store);
  const int32_t oldStart = Hdr(store, kStoreHeapStart);
  const int32_t capacity = (newSize - 36) / 32;
  const int32_t length = (newSize - 4 * capacity - 36) / 8;
  const int32_t start = newSize / 8 - length;
  // A layout whose tables or heap are shorter than those in use would
  // move the heap over the tables or past the region's end: nothing moves.
  const int64_t tableWords = TableWordsUsed(store);
  if (tableWords < 0 || tableWords > capacity || oldLength > length) {
    return kKxVariableTooLargeForUndo;
  }
  std::memmove(store + int64_t{start} * 8, store + int64_t{oldStart} * 8,
               static_cast<size_t>(oldLength) * 8);
  SetHdr(store, kStoreSize, newSize);
  SetHdr(store, kStoreTableCapacity, capacity);
  SetHdr(store, kStoreHeapLength, length);
  SetHdr(store, kStoreHeapStart, start);
  if (length > oldLength) SetBlock(store, oldLength, 0, length - oldLength - 1);
  return kOk;
}

namespace {

struct StoreShape {
  int32_t capacity;  // table words
  int32_t length;    // heap units
  int32_t start;     // heap start, units from the store's start
};

StoreShape ShapeOf(int32_t size) {
  StoreShape shape;
  shape.capacity = (size - 36) / 32;
  shape.length = (size - 4 * shape.capacity - 36) / 8;
  shape.start = size / 8 - shape.length;
  return shape;
}

}  // namespace

int32_t StateHeapStartFor(int32_t size) { return ShapeOf(size).start; }

bool StateStoreHolds(int64_t regionBytes, int64_t tableBytes, int64_t heapUnits) {
  if (regionBytes < kMinStateStoreBytes || regionBytes > INT32_MAX ||
      tableBytes < kStateStoreHeaderBytes || heapUnits < 0) {
    return false;
  }
  const StoreShape shape = ShapeOf(static_cast<int32_t>(regionBytes));
  return (tableBytes - kStateStoreHeaderBytes + 3) / 4 <= shape.capacity &&
         heapUnits <= shape.length;
}

int64_t StateStoreBytesFor(int64_t tableBytes, int64_t heapUnits) {
  if (tableBytes < kStateStoreHeaderBytes || heapUnits < 0) return -1;
  const int64_t words = (tableBytes - kStateStoreHeaderBytes + 3) / 4;
  // The shape gives the tables an eighth of the bytes and the heap the rest.
  int64_t size = std::max<int64_t>(
      {36 + 32 * words, 36 + (heapUnits * 64 + 6) / 7, int64_t{kMinStateStoreBytes}});
  while (size <= INT32_MAX && !StateStoreHolds(size, tableBytes, heapUnits)) size += 8;
  return size <= INT32_MAX ? size : -1;
}

void FitMovedStateStore(uint8_t* store, int32_t newSize, int32_t extent) {
  const StoreShape shape = ShapeOf(newSize);
  SetHdr(store, kStoreSize, newSize);
  SetHdr(store, kStoreTableCapacity, shape.capacity);
  SetHdr(store, kStoreHeapLength, shape.length);
  SetHdr(store, kStoreHeapStart, shape.start);
  if (shape.length > extent) SetBlock(store, extent, 0, shape.length - extent - 1);
}

int32_t StateStoreFloorBytes(const uint8_t* store, int32_t spareUnits) {
  const int64_t tableWords = TableWordsUsed(store);
  const int64_t words = (tableWords > 0 ? tableWords : 0) + 2 * int64_t{kStateTableReserveWords};
  const int64_t units = int64_t{StateHeapExtent(store)} + spareUnits + 2;
  // The shape gives the tables an eighth of the bytes and the heap the rest.
  int64_t size = std::max<int64_t>(36 + 32 * words, 36 + (units * 64 + 6) / 7 + 64);
  size = std::max<int64_t>(size, kMinStateStoreBytes);
  while (size < INT32_MAX && (ShapeOf(static_cast<int32_t>(size)).capacity < words ||
                              ShapeOf(static_cast<int32_t>(size)).length < units)) {
    size += 64;
  }
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

void MoveStateStore(uint8_t* newPlace, const uint8_t* oldPlace, int32_t newSize) {
  const int32_t tableBytes = StateTableBytesInUse(oldPlace);
  const int32_t extent = StateHeapExtent(oldPlace);
  const int32_t oldStart = Hdr(oldPlace, kStoreHeapStart);
  const int32_t start = ShapeOf(newSize).start;
  // The heap first: its new place lies above its old one, and the tables'
  // new place may reach into the old heap.
  std::memmove(newPlace + int64_t{start} * 8, oldPlace + int64_t{oldStart} * 8,
               static_cast<size_t>(extent) * 8);
  std::memmove(newPlace, oldPlace, static_cast<size_t>(tableBytes));
  FitMovedStateStore(newPlace, newSize, extent);
}

Status CreateStateTable(uint8_t* store, int32_t windowId) {
  if (FindTable(store, windowId) >= 0) return kKxVariableExists;
  const int64_t used = TableWordsUsed(store);
  if (used < 0 || TableCapacity(store) - used - kTabFirstVariable < kStateTableReserveWords) {
    return kKxTooManyVariablesForUndo;
  }
  SetWord(store, used + kTabLength, kTabFirstVariable);
  SetWord(store, used + kTabKey, windowId);
  SetWord(store, used + kTabVariables, 0);
  SetWord(store, used + kTabLevels, 1);
  SetWord(store, used + kTabCurrent, 0);
  SetHdr(store, kStoreTableCount, Hdr(store, kStoreTableCount) + 1);
  return kOk;
}

Status AddStateVariable(uint8_t* store, int32_t windowId, int32_t code, int32_t flags) {
  const int64_t t = FindTable(store, windowId);
  if (t < 0) return kKxNonexistentUndoSet;
  if (VariableIndex(store, t, code) >= 0) return kKxVariableExists;
  const int32_t n = Variables(store, t);
  const int32_t L = Levels(store);
  const bool allocated = LevelsAllocated(store, t);
  const int64_t length = Word(store, t + kTabLength);
  const int64_t used = TableWordsUsed(store);
  if (used < 0 ||
      TableCapacity(store) - (used - length + AllocatedLength(n + 1, L)) < kStateTableReserveWords) {
    return kKxTooManyVariablesForUndo;
  }
  const int64_t newLength = allocated ? AllocatedLength(n + 1, L) : DeclaringLength(n + 1);
  // A held level has no slot for the new variable: it goes now.
  if (allocated) ReleaseHeld(store, t);
  ShiftTables(store, t + length, newLength - length);
  if (allocated) {
    // Rows widen by one slot; they move up, so the last one moves first.
    for (int32_t k = L - 1; k >= 0; --k) {
      const int64_t from = t + DeclaringLength(n) + int64_t{k} * (n + 1);
      const int64_t to = t + DeclaringLength(n + 1) + int64_t{k} * (n + 2);
      std::memmove(WordAddress(store, to), WordAddress(store, from), static_cast<size_t>(n + 1) * 4);
      SetWord(store, to + 1 + n, kSlotNoValue);
    }
  }
  SetWord(store, t + kTabFirstVariable + 2 * n, code);
  SetWord(store, t + kTabFirstVariable + 2 * n + 1, flags);
  SetWord(store, t + kTabVariables, n + 1);
  SetWord(store, t + kTabLength, static_cast<int32_t>(newLength));
  return kOk;
}

Status ClearStateTable(uint8_t* store, int32_t windowId) {
  const int64_t t = FindTable(store, windowId);
  if (t < 0) return kKxNonexistentUndoSet;
  const int32_t n = Variables(store, t);
  const int32_t L = Levels(store);
  if (LevelsAllocated(store, t)) {
    ReleaseHeld(store, t);
    for (int32_t k = 0; k < L; ++k) ClearRow(store, t, k);
  } else {
    const int64_t length = Word(store, t + kTabLength);
    const int64_t newLength = AllocatedLength(n, L);
    const int64_t used = TableWordsUsed(store);
    if (used < 0 || used - length + newLength > TableCapacity(store)) {
      return kKxTooManyVariablesForUndo;
    }
    ShiftTables(store, t + length, newLength - length);
    SetWord(store, t + kTabLength, static_cast<int32_t>(newLength));
    for (int32_t k = 0; k < L; ++k) {
      SetWord(store, RowStart(store, t, k), 0);
      for (int32_t j = 0; j < n; ++j) SetWord(store, SlotWord(store, t, k, j), kSlotNoValue);
    }
  }
  SetWord(store, t + kTabLevels, 1);
  SetWord(store, t + kTabCurrent, 0);
  return kOk;
}

Status DropStateTable(uint8_t* store, int32_t windowId) {
  const int64_t t = FindTable(store, windowId);
  if (t < 0) return kKxNonexistentUndoSet;
  if (LevelsAllocated(store, t)) {
    ReleaseHeld(store, t);
    for (int32_t k = 0; k < Levels(store); ++k) ClearRow(store, t, k);
  }
  const int64_t length = Word(store, t + kTabLength);
  const int64_t used = TableWordsUsed(store);
  std::memmove(WordAddress(store, t), WordAddress(store, t + length),
               static_cast<size_t>(used - t - length) * 4);
  std::memset(WordAddress(store, used - length), 0, static_cast<size_t>(length) * 4);
  SetHdr(store, kStoreTableCount, Hdr(store, kStoreTableCount) - 1);
  return kOk;
}

Status PushUndoLevel(uint8_t* store, int32_t windowId) {
  TableState state;
  const Status status = OpenTable(store, windowId, &state);
  if (status != 0) return status;
  ReleaseHeld(store, state.t);
  while (state.levels > state.current + 1) DropNewestLevel(store, &state);
  const int32_t held = state.levels == Levels(store) ? HoldOldestLevel(store, &state) : -1;
  const int64_t from = RowStart(store, state.t, state.current);
  const int64_t to = RowStart(store, state.t, state.current + 1);
  std::memmove(WordAddress(store, to), WordAddress(store, from), static_cast<size_t>(state.n + 1) * 4);
  SetWord(store, to, held + 1);
  for (int32_t j = 0; j < state.n; ++j) {
    const int32_t slot = Word(store, to + 1 + j);
    if (slot >= 0 && UsedBlock(store, slot)) SetBlockCount(store, slot, BlockCount(store, slot) + 1);
  }
  ++state.current;
  ++state.levels;
  StoreLevels(store, state);
  return kOk;
}

Status DropUndoLevel(uint8_t* store, int32_t windowId) {
  TableState state;
  const Status status = OpenTable(store, windowId, &state);
  if (status != 0) return status;
  if (state.levels <= 1) return kKxNonexistentUndoSet;
  const int32_t held = TakeHeld(store, state);
  DropNewestLevel(store, &state);
  if (held >= 0) RestoreHeld(store, &state, held);
  return kOk;
}

Status CommitUndoLevel(uint8_t* store, int32_t windowId) {
  TableState state;
  const Status status = OpenTable(store, windowId, &state);
  if (status != 0) return status;
  ReleaseHeld(store, state.t);
  return kOk;
}

void CommitHeldUndoLevels(uint8_t* store) {
  ForEachHeld(store, [store](int64_t holder, int32_t b, int32_t n) {
    SetWord(store, holder, 0);
    if (!UsedBlock(store, b)) return;
    for (int32_t j = 0; j < n; ++j) ReleaseBlock(store, HeldSlot(store, b, j));
    ReleaseBlock(store, b);
  });
}

Status FoldUndoLevel(uint8_t* store, int32_t windowId) {
  TableState state;
  const Status status = OpenTable(store, windowId, &state);
  if (status != 0) return status;
  if (state.current < 1) return kKxNonexistentUndoSet;
  // The two levels of one event become one: the room the second one took
  // goes back to the level it held.
  const int32_t held = TakeHeld(store, state);
  DropLevelRow(store, &state, state.current - 1);
  if (held >= 0) RestoreHeld(store, &state, held);
  return kOk;
}

bool IsLevelChanged(const uint8_t* store, int32_t windowId) {
  TableState state;
  if (OpenTable(store, windowId, &state) != 0 || state.current < 1) return false;
  for (int32_t j = 0; j < state.n; ++j) {
    if (Word(store, SlotWord(store, state.t, state.current, j)) !=
        Word(store, SlotWord(store, state.t, state.current - 1, j))) {
      return true;
    }
  }
  return false;
}

namespace {

// Undo (step -1) and redo (+1) move only the current level.
Status MoveCurrentLevel(uint8_t* store, int32_t windowId, int32_t step) {
  TableState state;
  const Status status = OpenTable(store, windowId, &state);
  if (status != 0) return status;
  ReleaseHeld(store, state.t);
  const int32_t level = state.current + step;
  if (level < 0) return kKxCannotUndo;
  if (level >= state.levels) return kKxCannotRedo;
  state.current = level;
  StoreLevels(store, state);
  return kOk;
}

}  // namespace

Status StateUndo(uint8_t* store, int32_t windowId) { return MoveCurrentLevel(store, windowId, -1); }
Status StateRedo(uint8_t* store, int32_t windowId) { return MoveCurrentLevel(store, windowId, 1); }

Status GetStateValue(const uint8_t* store, int32_t windowId, LevelsBack levelsBack, int32_t code,
                     int32_t* units, const double** data) {
  *units = 0;
  *data = nullptr;
  TableState state;
  int32_t j = 0;
  int64_t w = 0;
  const Status status = LocateSlot(store, windowId, levelsBack.count, code, &state, &j, &w);
  if (status != 0) return status;
  const int32_t slot = Word(store, w);
  if (slot >= 0 && UsedBlock(store, slot)) {
    *units = BlockLength(store, slot);
    *data = reinterpret_cast<const double*>(BlockHeader(store, slot) + 8);
  }
  return kOk;
}

namespace {

// Whether the store could make room for `need` units once the slot word
// `freed` lets its value go: the blocks that the other slots still hold
// (with dropLevels, only those of the levels a store at `back` keeps: the
// current one down to the one below the level stored into), against the
// heap, which compaction makes one free block. Levels dropped in vain would
// lose history and store nothing. Held levels hold their blocks too, but for
// the table's own, which goes first when levels may be dropped.
bool CouldMakeRoom(const uint8_t* s, const TableState& state, int32_t back, int32_t need,
                   int64_t freed, bool dropLevels) {
  const int32_t keepFrom =
      !dropLevels ? 0 : state.current > back + 1 ? state.current - back - 1 : 0;
  const int64_t first = RowStart(s, state.t, 0);
  const int64_t keptStart = RowStart(s, state.t, keepFrom);
  const int64_t keptEnd = RowStart(s, state.t, dropLevels ? state.current + 1 : Levels(s));
  const int64_t tableEnd = RowStart(s, state.t, Levels(s));
  const int32_t length = HeapLength(s);
  std::vector<bool> held(static_cast<size_t>(length > 0 ? length : 0));
  int64_t used = 0;
  const auto hold = [&](int32_t slot) {
    if (slot < 0 || !UsedBlock(s, slot) || held[static_cast<size_t>(slot)]) return;
    held[static_cast<size_t>(slot)] = true;
    used += 1 + int64_t{BlockLength(s, slot)};
  };
  ForEachSlot(const_cast<uint8_t*>(s), [&](int64_t w) {
    if (w == freed || (w >= first && w < keptStart) || (w >= keptEnd && w < tableEnd)) return;
    hold(Word(s, w));
  });
  const int64_t ownHolder = HolderWord(s, state.t);
  ForEachHeld(const_cast<uint8_t*>(s), [&](int64_t holder, int32_t b, int32_t n) {
    if (dropLevels && holder == ownHolder) return;
    hold(b);
    for (int32_t j = 0; j < n; ++j) hold(HeldSlot(const_cast<uint8_t*>(s), b, j));
  });
  return length - used >= int64_t{need} + 2;
}

}  // namespace

// The variable keeps its value until the new one has its room: a store
// that fails leaves the store as it was (but for compaction).
Status SetStateValue(uint8_t* store, int32_t windowId, LevelsBack levelsBack, int32_t code,
                     int32_t units, double** data, bool dropLevels) {
  if (data != nullptr) *data = nullptr;
  // -1 addresses the current level: those who store with it read the value
  // back at the current level.
  const int32_t back = levelsBack.count == -1 ? 0 : levelsBack.count;
  TableState state;
  int32_t j = 0;
  int64_t w = 0;
  Status status = LocateSlot(store, windowId, back, code, &state, &j, &w);
  if (status != 0) return status;
  if (units < 1) {
    ReleaseBlock(store, Word(store, w));
    SetWord(store, w, kSlotEmptyValue);
    return kOk;
  }
  if ((VariableFlags(store, state.t, j) & kStateFlagNotDumpable) && back < state.current) {
    ReleaseHeld(store, state.t);
    while (state.current > back) DropOldestLevel(store, &state);
    w = SlotWord(store, state.t, state.current - back, j);
  }
  int32_t b = AllocateBlock(store, units);
  if (b < 0) {
    if (!CouldMakeRoom(store, state, back, units, w, dropLevels)) return kKxVariableTooLargeForUndo;
    ReleaseBlock(store, Word(store, w));
    SetWord(store, w, kSlotNoValue);
    b = AllocateBlock(store, units);
    while (b < 0) {
      if (dropLevels && HeldBlock(store, state.t) >= 0) {
        ReleaseHeld(store, state.t);  // older than every level in the table
      } else if (dropLevels && state.current > back + 1) {
        DropOldestLevel(store, &state);
      } else if (dropLevels && state.levels - 1 > state.current) {
        DropNewestLevel(store, &state);
      } else {
        return kKxVariableTooLargeForUndo;
      }
      b = AllocateBlock(store, units);
    }
  } else {
    // Compaction may have renumbered the blocks: the slot says which is old.
    ReleaseBlock(store, Word(store, w));
  }
  w = SlotWord(store, state.t, state.current - back, j);
  SetWord(store, w, b);
  if (data != nullptr) *data = BlockData(store, b);
  return kOk;
}

Status MarkStateChanged(uint8_t* store, int32_t windowId, LevelsBack levelsBack, int32_t code) {
  TableState state;
  int32_t j = 0;
  int64_t w = 0;
  const Status status = LocateSlot(store, windowId, levelsBack.count, code, &state, &j, &w);
  if (status != 0) return status;
  ReleaseBlock(store, Word(store, w));
  SetWord(store, w, kSlotMarked);
  return kOk;
}

bool IsStateValueSet(const uint8_t* store, int32_t windowId, LevelsBack levelsBack, int32_t code) {
  TableState state;
  int32_t j = 0;
  int64_t w = 0;
  return LocateSlot(store, windowId, levelsBack.count, code, &state, &j, &w) == 0 &&
         Word(store, w) >= kSlotEmptyValue;
}

bool IsStateValueChanged(const uint8_t* store, int32_t windowId, LevelsBack levelsBack,
                         int32_t code) {
  TableState state;
  int32_t j = 0;
  int64_t w = 0;
  return LocateSlot(store, windowId, levelsBack.count, code, &state, &j, &w) == 0 &&
         Word(store, w) == kSlotMarked;
}

Status ClearChangeMarks(uint8_t* store, int32_t windowId, LevelsBack levelsBack) {
  TableState state;
  const Status status = OpenTable(store, windowId, &state);
  if (status != 0) return status;
  if (levelsBack.count < 0 || levelsBack.count > state.current) return kKxNonexistentUndoSet;
  for (int32_t j = 0; j < state.n; ++j) {
    const int64_t w = SlotWord(store, state.t, state.current - levelsBack.count, j);
    if (Word(store, w) == kSlotMarked) SetWord(store, w, kSlotNoValue);
  }
  return kOk;
}

bool IsStateVariable(const uint8_t* store, int32_t windowId, int32_t code) {
  const int64_t t = FindTable(store, windowId);
  return t >= 0 && VariableIndex(store, t, code) >= 0;
}

Status StateVariableCode(const uint8_t* store, int32_t windowId, int32_t index,
                         bool skipNotDumpable, int32_t* code) {
  const int64_t t = FindTable(store, windowId);
  if (t < 0) return kKxNonexistentUndoSet;
  const int32_t n = Variables(store, t);
  if (index < 0) return kKxVariableNotFound;
  int32_t seen = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (skipNotDumpable && (VariableFlags(store, t, j) & kStateFlagNotDumpable)) continue;
    if (seen++ == index) {
      *code = Word(store, t + kTabFirstVariable + 2 * j);
      return kOk;
    }
  }
  return kKxVariableNotFound;
}

bool IsStateSlotOtherThanAt(const uint8_t* store, int32_t windowId, int32_t code,
                            LevelIndex level) {
  TableState state;
  int32_t j = 0;
  int64_t w = 0;
  if (LocateSlot(store, windowId, 0, code, &state, &j, &w) != 0) return true;
  const int32_t at = level.index;
  if (at < 0 || at >= state.levels || at == state.current) return true;
  return Word(store, w) != Word(store, SlotWord(store, state.t, at, j));
}

Status GetStateLevels(const uint8_t* store, int32_t windowId, int32_t* levels, int32_t* current) {
  TableState state;
  const Status status = OpenTable(store, windowId, &state);
  if (status != 0) return status;
  *levels = state.levels;
  *current = state.current;
  return kOk;
}

int32_t StateTableBytesInUse(const uint8_t* store) {
  const int64_t words = TableWordsUsed(store);
  return kStateStoreHeaderBytes + static_cast<int32_t>(words > 0 ? words : 0) * 4;
}

int32_t StateHeapExtent(const uint8_t* store) {
  const int32_t length = HeapLength(store);
  int32_t extent = 0;
  for (int32_t b = 0; b < length;) {
    if (!BlockFits(store, b)) return length;
    const int32_t n = BlockLength(store, b);
    if (BlockCount(store, b) > 0) extent = b + 1 + n;
    b += 1 + n;
  }
  return extent;
}

void FreeStateHeapTail(uint8_t* store, int32_t from) {
  const int32_t length = HeapLength(store);
  if (from >= 0 && from < length) SetBlock(store, from, 0, length - from - 1);
}

uint8_t* StateHeapStart(uint8_t* store) { return BlockHeader(store, 0); }

// --- restore --------------------------------------------------------------------------

namespace {

constexpr int32_t kStartMark = 1 << 30;

// Tables, levels and the heap chain; every slot names the start of a used
// block, and every used block is named by a slot. The counts are taken
// again from the slots on the way.
bool ValidateStore(uint8_t* s, int32_t regionBytes) {
  const int32_t size = Hdr(s, kStoreSize);
  const int32_t capacity = TableCapacity(s);
  const int32_t length = HeapLength(s);
  const int32_t start = Hdr(s, kStoreHeapStart);
  if (size < kStateStoreHeaderBytes || size > regionBytes || Levels(s) != kStateLevels ||
      capacity < 0 || length < 1 || start < 0 || Hdr(s, kStoreTableCount) < 0 ||
      kStateStoreHeaderBytes + 4 * int64_t{capacity} > int64_t{start} * 8 ||
      (int64_t{start} + length) * 8 > size) {
    return false;
  }
  if (TableWordsUsed(s) < 0) return false;
  bool ok = true;
  int64_t t = 0;
  for (int32_t i = 0; i < Hdr(s, kStoreTableCount) && ok; ++i) {
    const int32_t n = Variables(s, t);
    const int32_t tableLength = Word(s, t + kTabLength);
    const int32_t levels = Word(s, t + kTabLevels);
    const int32_t current = Word(s, t + kTabCurrent);
    ok = n >= 0 && (tableLength == DeclaringLength(n) || tableLength == AllocatedLength(n, kStateLevels)) &&
         levels >= 1 && levels <= kStateLevels && current >= 0 && current < levels;
    // A stored store holds no level aside: its level words name nothing.
    if (ok && tableLength == AllocatedLength(n, kStateLevels)) {
      for (int32_t k = 0; k < kStateLevels; ++k) SetWord(s, RowStart(s, t, k), 0);
    }
    t += tableLength;
  }
  if (!ok) return false;
  // The block chain tiles the heap; used blocks get a start mark.
  int32_t b = 0;
  while (b < length) {
    if (!BlockFits(s, b)) return false;
    const int32_t count = BlockCount(s, b);
    if (count >= kStartMark) return false;
    if (count > 0) SetBlockCount(s, b, kStartMark);
    b += 1 + BlockLength(s, b);
  }
  ForEachSlot(s, [&](int64_t w) {
    const int32_t slot = Word(s, w);
    if (slot < kSlotMarked) ok = false;
    if (slot < 0 || !ok) return;
    if (slot >= length || BlockCount(s, slot) < kStartMark) {
      ok = false;
      return;
    }
    SetBlockCount(s, slot, BlockCount(s, slot) + 1);
  });
  if (!ok) return false;
  for (b = 0; b < length; b += 1 + BlockLength(s, b)) {
    const int32_t count = BlockCount(s, b);
    if (count == kStartMark) return false;  // a used block that no slot names
    if (count > kStartMark) SetBlockCount(s, b, count - kStartMark);
  }
  return true;
}

}  // namespace

void CompactStateStore(uint8_t* store) {
  // Only the units the used blocks left behind are cleared: past the old
  // extent the heap was one free block already, and a restored store's
  // heap may span a very large region that must stay untouched.
  const int32_t before = StateHeapExtent(store);
  CompactHeap(store);
  const int32_t extent = StateHeapExtent(store);
  if (extent < HeapLength(store)) {
    if (extent < before) {
      std::memset(BlockHeader(store, extent), 0, static_cast<size_t>(before - extent) * 8);
    }
    FreeStateHeapTail(store, extent);
  }
}

bool EveryStoredValue(uint8_t* store, StoredValueCheck accept, void* data) {
  for (int32_t b = 0; BlockFits(store, b); b += 1 + BlockLength(store, b)) {
    const int32_t units = BlockLength(store, b);
    const auto* record = reinterpret_cast<const double*>(BlockHeader(store, b) + 8);
    const int32_t cells = units >= 2 ? LoadI32(BlockHeader(store, b) + 12) : -1;
    if (BlockCount(store, b) > 0 && cells >= 0 && int64_t{cells} + 2 <= units &&
        !accept(record, units, data)) {
      return false;
    }
  }
  return true;
}

Status RestoreStateStore(DumpStream* stream, uint8_t* store, const StateStoreDumpSizes& sizes) {
  const int32_t regionBytes = Hdr(store, kStoreSize);
  const int64_t tableBytes = sizes.tableBytes;
  const int64_t heapUnits = sizes.heapUnits;
  if (tableBytes < kStateStoreHeaderBytes || heapUnits < 1) return kKxVariableTooLargeForUndo;
  // The store must hold the dumped tables and heap in the layout it takes
  // for the region, not merely in the region's bytes: checked before a
  // byte is read.
  if (!StateStoreHolds(regionBytes, tableBytes, heapUnits)) return kKxVariableTooLargeForUndo;
  if (!ReadDumpBlock(store, static_cast<size_t>(tableBytes), stream)) return kErrInit;
  const int32_t capacity = static_cast<int32_t>((tableBytes - kStateStoreHeaderBytes) / 4);
  const int32_t start = (4 * capacity + 35) / 8;
  if (!ReadDumpBlock(store + int64_t{start} * 8, static_cast<size_t>(heapUnits) * 8, stream)) {
    return kErrInit;
  }
  SetHdr(store, kStoreTableCapacity, capacity);
  SetHdr(store, kStoreHeapStart, start);
  SetHdr(store, kStoreHeapLength, static_cast<int32_t>(heapUnits));
  SetHdr(store, kStoreSize, static_cast<int32_t>((start + heapUnits) * 8));
  SetCompactedByte(store, true);
  if (!ValidateStore(store, regionBytes)) return kErrInit;
  // The layout was checked above: the resize moves the heap in place.
  return ResizeStateStore(store, regionBytes) == 0 ? kOk : kErrInit;
}

}  // namespace kx
