// The InstanceStateStore in the state region: per window a table of
// declared variables with up to 16 undo levels, each level a row of slots
// that refer to value blocks in the store's heap. Opening a level copies
// the current row, so unchanged values are shared by reference count; undo
// and redo only move the current level.
//
// Stored format (dumped; 32-bit little-endian words, units of 8 bytes):
//   header  0 size, 4 levels L, 8 table capacity in words, 12 table count,
//           16 heap length in units, 20 heap start in units, 24 compacted
//           byte, then the tables from byte 28;
//   table   words: length, window id, n, levels in use, current level, then
//           n pairs {code, flags}, then (once allocated) L rows of n + 1
//           words: a level word and n slots (the level word is 0 but while
//           an event's level holds the oldest level aside: PushUndoLevel);
//   slot    >= 0 a value block (units from the heap start), -1 a value of
//           no size, -2 no value, -3 marked by the make engine;
//   block   header unit {reference count, data units}, then the data (an
//           interpreter value record). A count of 0 or less is free.
//
// Every reference to a block is a slot, so a block's count equals the
// slots that name it; compaction relies on that. Slots, lengths and counts
// read from the store are checked before use: a bad one reads as no value
// and never leads outside the region.
#pragma once

#include <cstdint>

#include "engine/status/status.h"

namespace kx {

struct DumpStream;

constexpr int32_t kStateLevels = 16;
constexpr int32_t kStateStoreHeaderBytes = 28;
constexpr int32_t kMinStateStoreBytes = 8192;
constexpr int32_t kStateTableReserveWords = 128;

enum StateSlot : int32_t {
  kSlotEmptyValue = -1,  // a value of no size
  kSlotNoValue = -2,
  kSlotMarked = -3,
};

constexpr int32_t kStateFlagNotDumpable = 1;

// A level of a window's table is counted back from the current level
// (LevelsBack, 0 = current) or up from the oldest (LevelIndex, 0 = oldest).
// Each count has its own type, so that a level and a variable code cannot
// trade places in a call.
struct LevelsBack {
  int32_t count;
};
struct LevelIndex {
  int32_t index;
};

Status InitStateStore(uint8_t* store, int32_t size);
// kKxTooSmallUndoBuffer when smaller than the current size;
// kKxVariableTooLargeForUndo, with nothing moved, when the new layout's
// table area or heap is shorter than the tables or the heap in use.
Status ResizeStateStore(uint8_t* store, int32_t newSize);
// Moves the store toward the end of the block (newPlace >= oldPlace) and
// gives it newSize bytes (at least its size): only the header, the table
// words in use and the heap's blocks up to the last one in use are copied;
// the rest of the new heap is one free block.
void MoveStateStore(uint8_t* newPlace, const uint8_t* oldPlace, int32_t newSize);
// For a store moved by its caller (its header and tables, and its heap's
// blocks up to `extent` placed at StateHeapStartFor(newSize) units): the
// header takes the new size and the heap after `extent` becomes one free
// block.
int32_t StateHeapStartFor(int32_t size);
// Whether a store of regionBytes lays out room for tableBytes of header and
// tables and heapUnits of heap (a dumped store's sizes); and the smallest
// region that does (-1: none within the 32-bit sizes).
bool StateStoreHolds(int64_t regionBytes, int64_t tableBytes, int64_t heapUnits);
int64_t StateStoreBytesFor(int64_t tableBytes, int64_t heapUnits);
void FitMovedStateStore(uint8_t* store, int32_t newSize, int32_t extent);
// The least size the store could shrink to after compaction: its tables
// with room for two more, its heap's blocks in use and spareUnits more.
int32_t StateStoreFloorBytes(const uint8_t* store, int32_t spareUnits);

Status CreateStateTable(uint8_t* store, int32_t windowId);
Status AddStateVariable(uint8_t* store, int32_t windowId, int32_t code, int32_t flags);
// Allocates the levels on first use, otherwise releases every value; all
// slots -2, one level, current 0. kKxNonexistentUndoSet;
// kKxTooManyVariablesForUndo when the levels do not fit.
Status ClearStateTable(uint8_t* store, int32_t windowId);
Status DropStateTable(uint8_t* store, int32_t windowId);

// Opens a level over the current one (the redo levels go). Over a full
// history the oldest level is held aside rather than released: it is
// released when the new level is kept (CommitUndoLevel, or the next step
// on the levels: a push, an undo, a redo, a clear, a store that needs its
// room), and it comes back when the new level is dropped or folded, so
// that an event whose level goes leaves the history as it found it.
Status PushUndoLevel(uint8_t* store, int32_t windowId);
// Drops the newest level; a level it held comes back as the oldest.
Status DropUndoLevel(uint8_t* store, int32_t windowId);
// The current level takes the place of the one below it, whose values go
// (two levels opened for one user action become one); the levels above
// move down with it, and a level the current one held comes back as the
// oldest. kKxNonexistentUndoSet without a level below.
Status FoldUndoLevel(uint8_t* store, int32_t windowId);
// The newest level is kept: the oldest level it held is released.
Status CommitUndoLevel(uint8_t* store, int32_t windowId);
// Releases the levels that every table holds (before a dump: a stored
// store holds none).
void CommitHeldUndoLevels(uint8_t* store);
// Whether a value was stored at the current level since it was opened
// (its slots differ from the level below); false at the first level.
bool IsLevelChanged(const uint8_t* store, int32_t windowId);
Status StateUndo(uint8_t* store, int32_t windowId);
Status StateRedo(uint8_t* store, int32_t windowId);

// Levels back count down from the current level (0 = current). The value
// of a variable: its data (a value record, valid until the next store
// operation) and length in units; length 0 and null for a slot < 0.
Status GetStateValue(const uint8_t* store, int32_t windowId, LevelsBack levelsBack, int32_t code,
                     int32_t* units, const double** data);
// Makes room for `units` units in the variable and gives the data address
// to fill (valid until the next store operation); units < 1 stores a value
// of no size. Levels back -1 addresses the current level. Without room the
// oldest levels are dropped until the value fits, unless `dropLevels` is
// false (a larger store is to come): then kKxVariableTooLargeForUndo at once, every level kept.
// A store that fails (kKxVariableTooLargeForUndo) leaves the variable's value where it was.
Status SetStateValue(uint8_t* store, int32_t windowId, LevelsBack levelsBack, int32_t code,
                     int32_t units, double** data, bool dropLevels = true);
Status MarkStateChanged(uint8_t* store, int32_t windowId, LevelsBack levelsBack, int32_t code);
bool IsStateValueSet(const uint8_t* store, int32_t windowId, LevelsBack levelsBack, int32_t code);
bool IsStateValueChanged(const uint8_t* store, int32_t windowId, LevelsBack levelsBack,
                         int32_t code);
Status ClearChangeMarks(uint8_t* store, int32_t windowId, LevelsBack levelsBack);
bool IsStateVariable(const uint8_t* store, int32_t windowId, int32_t code);
// Whether the variable's slot at the current level differs from its slot
// at level `level` (counted from the oldest, 0): a value was stored in one
// of them since the other was left. True when that level does not exist.
bool IsStateSlotOtherThanAt(const uint8_t* store, int32_t windowId, int32_t code, LevelIndex level);
// Code of variable `index` (from 0); with skip the index counts only the
// dumpable variables.
Status StateVariableCode(const uint8_t* store, int32_t windowId, int32_t index,
                         bool skipNotDumpable, int32_t* code);

// Levels in use and the current level of a window's table.
Status GetStateLevels(const uint8_t* store, int32_t windowId, int32_t* levels, int32_t* current);

// The bytes of the store's header and tables in use, and the heap units up
// to the end of its last used block (beyond it the heap is free).
int32_t StateTableBytesInUse(const uint8_t* store);
int32_t StateHeapExtent(const uint8_t* store);
// Makes the heap from unit `from` to its end one free block.
void FreeStateHeapTail(uint8_t* store, int32_t from);
uint8_t* StateHeapStart(uint8_t* store);
// Moves the used blocks to the heap start and zeroes the units they left
// (a dump then carries no stale bytes); the free tail beyond the old last
// used block is not touched.
void CompactStateStore(uint8_t* store);

// Offers the value record of every used heap block whose declared cells
// lie inside the block (those are the values readers take; the others read
// as empty) to accept, in heap order: false at the first it refuses.
using StoredValueCheck = bool (*)(const double* record, int32_t units, void* data);
bool EveryStoredValue(uint8_t* store, StoredValueCheck accept, void* data);

// The dumped sizes of a store: bytes of its header and tables, units of
// its heap.
struct StateStoreDumpSizes {
  int32_t tableBytes;
  int32_t heapUnits;
};

// Reads a dumped store (header and tables, then the heap) into the store
// and resizes it to the region's real size. kKxVariableTooLargeForUndo,
// before anything is read, when the region's layout does not hold it
// (StateStoreHolds); kErrInit on a short read or an inconsistent store.
Status RestoreStateStore(DumpStream* stream, uint8_t* store, const StateStoreDumpSizes& sizes);

}  // namespace kx
