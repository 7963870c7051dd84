// The variable heap: first-fit allocation over a gapless chain of blocks,
// merging free neighbours during the same walk. A header's length is
// trusted only as far as it stays inside the heap: a chain that runs past
// the end (a damaged image) ends the walk instead of reading past it.
#include "engine/values/heap.h"

#include <algorithm>
#include <cstring>

#include "engine/values/containers.h"
#include "engine/values/element_index.h"
#include "engine/values/room_gaps.h"
#include "engine/values/shares.h"
#include "engine/status/status.h"
#include "engine/values/value_hooks.h"

namespace kx {

namespace {

uint32_t* HeaderAt(double* heap, int32_t headerIndex) {
  return reinterpret_cast<uint32_t*>(heap + headerIndex);
}

uint32_t LengthOf(uint32_t header) { return header & kHeapLengthMask; }
bool InUse(uint32_t header) { return (header & kHeapInUse) != 0; }

// Writes a fresh header cell: both words, so no stale bits survive.
void WriteHeader(double* heap, int32_t headerIndex, uint32_t word) {
  uint32_t* h = HeaderAt(heap, headerIndex);
  h[0] = word;
  h[1] = 0;
}

// Merges the free block at headerIndex with the free blocks that follow it,
// as long as the result stays inside the heap.
void MergeFreeNeighbours(double* heap, int32_t size, int32_t headerIndex) {
  uint32_t* h = HeaderAt(heap, headerIndex);
  for (;;) {
    int64_t next = int64_t{headerIndex} + LengthOf(*h) + 1;
    if (next >= size) return;
    uint32_t nextHeader = *HeaderAt(heap, static_cast<int32_t>(next));
    if (InUse(nextHeader)) return;
    int64_t merged = int64_t{LengthOf(*h)} + LengthOf(nextHeader) + 1;
    if (headerIndex + merged + 1 > size || merged > kHeapLengthMask) return;
    *h = static_cast<uint32_t>(merged);
  }
}

}  // namespace

void InitVariableHeap(double* heapBase, int32_t size) {
  if (size <= 0) return;
  WriteHeader(heapBase, 0, static_cast<uint32_t>(size - 1));
}

namespace {

// What a walk for a free block passed and found.
struct FitWalk {
  int32_t found = -1;      // header of the first free block that fits
  int32_t firstFree = -1;  // header of the first free block passed or found
  int64_t usedEnd = 0;     // where the blocks in use end, as far as walked
  int32_t longestPassed = 0;
  int32_t lastFreeEnd = 0;  // end of the last free block passed, 0 none
};

// Walks the chain from `start` for the first free block of n cells or
// more, merging free neighbours on the way.
void WalkForFit(InterpreterContext* ctx, int32_t start, int32_t n, FitWalk* walk) {
  double* heap = ctx->heapBase;
  const int32_t size = ctx->heapSize;
  walk->usedEnd = start;
  for (int32_t h = start; h < size;) {
    uint32_t header = *HeaderAt(heap, h);
    if (!InUse(header)) {
      MergeFreeNeighbours(heap, size, h);
      header = *HeaderAt(heap, h);
    }
    const int64_t end = int64_t{h} + LengthOf(header) + 1;
    if (end > size) return;
    if (InUse(header)) {
      walk->usedEnd = end;
    } else {
      if (walk->firstFree < 0) walk->firstFree = h;
      if (LengthOf(header) >= static_cast<uint32_t>(n)) {
        walk->found = h;
        return;
      }
      walk->longestPassed = std::max(walk->longestPassed, static_cast<int32_t>(LengthOf(header)));
      walk->lastFreeEnd = static_cast<int32_t>(end);
    }
    h = static_cast<int32_t>(end);
  }
}

// Marks the free block at h in use with n cells, the rest behind it free.
int32_t TakeFreeBlock(InterpreterContext* ctx, int32_t h, int32_t n, bool variableFlag) {
  double* heap = ctx->heapBase;
  const uint32_t length = LengthOf(*HeaderAt(heap, h));
  if (length > static_cast<uint32_t>(n)) WriteHeader(heap, h + 1 + n, length - n - 1);
  WriteHeader(heap, h,
              static_cast<uint32_t>(n) | kHeapInUse | (variableFlag ? kHeapVariableFlag : 0));
  DropElementIndexes(ctx, h + 1);
  return h + 1;
}

void ForgetFitHint(InterpreterContext* ctx) { ctx->heapFitStart = 0; }

// A request longer than every free block below the fit hint starts its walk
// there: the first fit lies beyond it. False when the hint does not serve
// (the caller walks from heapScanStart).
bool TakeBeyondFitHint(InterpreterContext* ctx, int32_t n, bool variableFlag, int32_t* index) {
  const int32_t start = ctx->heapFitStart;
  if (start <= ctx->heapScanStart || start >= ctx->heapSize || n <= ctx->heapFitLongest) {
    return false;
  }
  FitWalk walk;
  WalkForFit(ctx, start, n, &walk);
  if (walk.found < 0) return false;
  *index = TakeFreeBlock(ctx, walk.found, n, variableFlag);
  ctx->heapFitStart = walk.found + 1 + n;
  ctx->heapFitLongest = std::max(ctx->heapFitLongest, walk.longestPassed);
  if (walk.lastFreeEnd > 0) ctx->heapFitLastFreeEnd = walk.lastFreeEnd;
  return true;
}

// The walk starts at ctx->heapScanStart: every block below it is in use, so
// first fit from there takes the same block (and merges the same free
// neighbours) as a walk from index 0 would. False when no free block fits;
// *usedEnd then holds where the blocks in use end.
bool FirstFitVarBlock(InterpreterContext* ctx, int32_t n, bool variableFlag, int32_t* index,
                      int64_t* usedEnd) {
  if (TakeBeyondFitHint(ctx, n, variableFlag, index)) return true;
  int32_t start = ctx->heapScanStart;
  if (start < 0 || start >= ctx->heapSize) start = 0;
  FitWalk walk;
  WalkForFit(ctx, start, n, &walk);
  if (walk.found < 0) {
    // Every block below the start is in use: the used part ends at least there.
    *usedEnd = walk.usedEnd;
    if (walk.firstFree >= 0) ctx->heapScanStart = walk.firstFree;
    ForgetFitHint(ctx);
    return false;
  }
  const int32_t h = walk.found;
  *index = TakeFreeBlock(ctx, h, n, variableFlag);
  ctx->heapScanStart = walk.firstFree == h ? h + 1 + n : walk.firstFree;
  ctx->heapFitStart = h + 1 + n;
  ctx->heapFitLongest = walk.longestPassed;
  ctx->heapFitLastFreeEnd = walk.lastFreeEnd;
  return true;
}

// The cells a variable block's value takes: its two header cells and its
// data, as the block's own header says (all of them when that says more).
int32_t ValueCellsOfBlock(const double* heap, int32_t headerIndex, int32_t length) {
  const int32_t cells = reinterpret_cast<const int32_t*>(heap + headerIndex + 1)[1];
  if (length < kElementHeaderCells || cells < 0 || cells > length - kElementHeaderCells) {
    return length;
  }
  return cells + kElementHeaderCells;
}

// Spare cells behind the value of a block in use (0 for a block that is
// not a variable's).
int32_t SpareCellsOf(const double* heap, int32_t headerIndex, uint32_t header) {
  if (!InUse(header) || (header & kHeapVariableFlag) == 0) return 0;
  const int32_t length = static_cast<int32_t>(LengthOf(header));
  return length - ValueCellsOfBlock(heap, headerIndex, length);
}

// A grown block's room: twice what it needs now, so that a value grown
// step by step is copied O(1) times per cell on average.
int32_t RoomForGrowth(int32_t need) {
  const int64_t room = 2 * int64_t{need};
  return room > kHeapLengthMask ? static_cast<int32_t>(kHeapLengthMask)
                                : static_cast<int32_t>(room);
}

}  // namespace

Status AllocVarBlock(InterpreterContext* ctx, int32_t n, bool variableFlag, int32_t* index) {
  if (n < 0 || static_cast<uint32_t>(n) > kHeapLengthMask) return kErrVarOverflow;
  int64_t usedEnd = 0;
  if (FirstFitVarBlock(ctx, n, variableFlag, index, &usedEnd)) return kOk;
  // The spare room of grown blocks is given back before the heap is
  // reported short.
  if (ReleaseSpareRoom(ctx) > 0 && FirstFitVarBlock(ctx, n, variableFlag, index, &usedEnd)) {
    return kOk;
  }
  // A heap that ends in a free block of n cells after its last block in
  // use would have had room.
  return NoteShortArea(ctx, kErrVarOverflow, usedEnd + int64_t{n} + 1);
}

namespace {

// Lengthens the block in use at index to at most `most` data cells, at
// least `least`, with the free cells right behind it.
bool ExtendVarBlockWithin(InterpreterContext* ctx, int32_t index, int32_t least, int32_t most) {
  double* heap = ctx->heapBase;
  const int32_t size = ctx->heapSize;
  const int32_t length = HeapBlockLength(ctx, index);
  if (length < 0 || least < length || most < least ||
      static_cast<uint32_t>(most) > kHeapLengthMask) {
    return false;
  }
  if (least == length) return true;
  const int32_t next = index + length;  // the header of the block behind
  if (next >= size || InUse(*HeaderAt(heap, next))) return false;
  MergeFreeNeighbours(heap, size, next);
  const int64_t available = int64_t{LengthOf(*HeaderAt(heap, next))} + 1;  // with its header
  if (next + available > size) return false;  // a damaged chain
  if (int64_t{least} - length > available) return false;
  const int64_t n = std::min<int64_t>(most, length + available);
  const int64_t extra = n - length;
  if (extra < available)
    WriteHeader(heap, static_cast<int32_t>(index + n),
                static_cast<uint32_t>(available - extra - 1));
  uint32_t& header = HeapHeaderWord(heap, index);
  header = (header & ~kHeapLengthMask) | static_cast<uint32_t>(n);
  ForgetFitHint(ctx);  // the free block it took may have lain at the hint
  // Every block below the walk's start is in use: the taken free cells may
  // have been where it started.
  if (ctx->heapScanStart >= next && ctx->heapScanStart < index + n) {
    ctx->heapScanStart = static_cast<int32_t>(index + n);
  }
  return true;
}

// Gives the spare cells of the variable block whose header is at h (length
// data cells, spare of them spare) to a free block behind its value.
void TrimBlock(double* heap, int32_t h, int32_t length, int32_t spare) {
  uint32_t* header = HeaderAt(heap, h);
  *header = (*header & ~kHeapLengthMask) | static_cast<uint32_t>(length - spare);
  WriteHeader(heap, h + 1 + length - spare, static_cast<uint32_t>(spare - 1));
}

}  // namespace

bool ExtendVarBlock(InterpreterContext* ctx, int32_t index, int32_t n) {
  const int32_t length = HeapBlockLength(ctx, index);
  if (length >= 0 && n > length) DropElementIndexes(ctx, index);
  return ExtendVarBlockWithin(ctx, index, n, n);
}

Status GrowVarBlock(InterpreterContext* ctx, int32_t* index, int32_t keep, int32_t need) {
  const int32_t length = HeapBlockLength(ctx, *index);
  if (length < 0 || keep < 0 || keep > length || need < 0 ||
      static_cast<uint32_t>(need) > kHeapLengthMask) {
    return kErrVarOverflow;
  }
  if (need <= length) return kOk;
  if (ctx->roomsOpen > 0) {
    MachineHooks().closeRoomOf(ctx, *index);  // its value is moved end to end
  }
  const int32_t room = RoomForGrowth(need);
  if (ExtendVarBlockWithin(ctx, *index, need, room)) return kOk;
  const bool variable = (HeapHeaderWord(ctx->heapBase, *index) & kHeapVariableFlag) != 0;
  int32_t fresh = -1;
  int64_t usedEnd = 0;
  if (!FirstFitVarBlock(ctx, room, variable, &fresh, &usedEnd)) {
    const Status status = AllocVarBlock(ctx, need, variable, &fresh);
    if (status != 0) return status;
  }
  std::memcpy(ctx->heapBase + fresh, ctx->heapBase + *index, static_cast<size_t>(keep) * 8);
  // A value grown into another block holds the boxes it held.
  if (variable && BlockHoldsBoxes(ctx, *index)) MarkBlockHoldingBoxes(ctx, fresh);
  MoveElementIndexes(ctx, *index, fresh);
  FreeVarBlock(ctx, *index);
  *index = fresh;
  return kOk;
}

int32_t ReleaseSpareRoom(InterpreterContext* ctx) {
  // A gap lies inside a value: never given away.
  if (ctx->roomsOpen > 0) MachineHooks().closeRoomOf(ctx, kAllBlocks);
  double* heap = ctx->heapBase;
  const int32_t size = ctx->heapSize;
  int64_t released = 0;
  ForgetFitHint(ctx);
  for (int32_t h = 0; h < size;) {
    const uint32_t header = *HeaderAt(heap, h);
    const int64_t end = int64_t{h} + LengthOf(header) + 1;
    if (end > size) break;
    const int32_t spare = SpareCellsOf(heap, h, header);
    if (spare > 0) {
      TrimBlock(heap, h, static_cast<int32_t>(LengthOf(header)), spare);
      NoteFreedHeapCell(ctx, static_cast<int32_t>(end) - spare);
      released += spare;
    }
    h = static_cast<int32_t>(end);
  }
  return released > INT32_MAX ? INT32_MAX : static_cast<int32_t>(released);
}

bool LendHeapEndToDescriptors(InterpreterContext* ctx, int64_t ints) {
  if (ints <= 0 || ctx->runningState != 0 || ctx->stateListHead != 0) return false;
  if (reinterpret_cast<int32_t*>(ctx->heapBase + ctx->heapSize) != ctx->descBase) return false;
  const int64_t used = VariableHeapCellsInUse(ctx->heapBase, ctx->heapSize);
  const int64_t spare = ctx->heapSize - used;
  // Whole pairs of cells, four ints, keep both areas on their alignment.
  const auto cellsFor = [](int64_t n) { return (n + 3) / 4 * 2; };
  int64_t cells = cellsFor(ints + ints / 4);
  if (cells > spare) cells = cellsFor(ints);
  if (cells > spare || int64_t{ctx->descCapacity} + 2 * cells > INT32_MAX) return false;
  const auto newSize = static_cast<int32_t>(ctx->heapSize - cells);
  int32_t* descBase = reinterpret_cast<int32_t*>(ctx->heapBase + newSize);
  // The words go down over free cells; the heap's new end is written after.
  std::memmove(descBase, ctx->descBase, static_cast<size_t>(ctx->descTop) * 4);
  ctx->descBase = descBase;
  ctx->descCapacity += static_cast<int32_t>(2 * cells);
  ctx->heapSize = newSize;
  if (newSize > used) InitVariableHeap(ctx->heapBase + used, static_cast<int32_t>(newSize - used));
  if (ctx->heapScanStart > used) ctx->heapScanStart = static_cast<int32_t>(used);
  ForgetFitHint(ctx);
  return true;
}

namespace {

// A block freed at or below the fit hint: the hint moves back to it while
// the free blocks below stay apart from it, else it is forgotten.
void NoteBlockFreedForFit(InterpreterContext* ctx, int32_t headerIndex) {
  const int32_t start = ctx->heapFitStart;
  if (start == 0 || headerIndex > start) return;
  const int32_t lastFreeEnd = ctx->heapFitLastFreeEnd;
  if (headerIndex == start) {
    if (lastFreeEnd == start) ForgetFitHint(ctx);  // the walk would merge the two
    return;
  }
  if (lastFreeEnd >= headerIndex) {
    ForgetFitHint(ctx);  // a neighbour, or the last free block lies behind it
    return;
  }
  ctx->heapFitStart = headerIndex;
}

}  // namespace

void FreeVarBlock(InterpreterContext* ctx, int32_t index) {
  if (index < 1 || index > ctx->heapSize) return;
  HeapHeaderWord(ctx->heapBase, index) &= ~kHeapInUse;
  DropElementIndexes(ctx, index);
  if (ctx->roomsOpen > 0) MachineHooks().forgetRoomOf(ctx, index);
  NoteBlockFreedForFit(ctx, index - 1);
  if (index - 1 < ctx->heapScanStart) ctx->heapScanStart = index - 1;
}

Status NoteShortArea(InterpreterContext* ctx, Status area, int64_t need) {
  ctx->shortArea = area;
  ctx->shortAreaNeed = static_cast<int32_t>(need > 0 && need < INT32_MAX ? need : INT32_MAX);
  return area;
}

Status DataShortage(InterpreterContext* ctx, int64_t cells) {
  return NoteShortArea(ctx, kErrDataOverflow, int64_t{ctx->dataTop} + cells + 1);
}

Status DescriptorShortage(InterpreterContext* ctx, int64_t ints) {
  return NoteShortArea(ctx, kErrStackOverflow, int64_t{ctx->descTop} + ints + 1);
}

void NoteFreedHeapCell(InterpreterContext* ctx, int32_t headerIndex) {
  if (headerIndex < ctx->heapFitStart) ForgetFitHint(ctx);
  if (headerIndex < ctx->heapScanStart) ctx->heapScanStart = headerIndex < 0 ? 0 : headerIndex;
}

void ResetHeapScanStart(InterpreterContext* ctx) {
  ctx->heapScanStart = 0;
  ForgetFitHint(ctx);
  DropElementIndexes(ctx, kAllBlocks);
  ClearRoomTable(ctx);  // the heap was rewritten: no room is left in it
}

int32_t LargestFreeVarBlock(InterpreterContext* ctx) {
  double* heap = ctx->heapBase;
  const int32_t size = ctx->heapSize;
  int32_t largest = 0;
  for (int32_t h = 0; h < size;) {
    uint32_t header = *HeaderAt(heap, h);
    if (!InUse(header)) {
      MergeFreeNeighbours(heap, size, h);
      header = *HeaderAt(heap, h);
    }
    int64_t end = int64_t{h} + LengthOf(header) + 1;
    if (end > size) break;
    if (!InUse(header) && static_cast<int32_t>(LengthOf(header)) > largest) {
      largest = static_cast<int32_t>(LengthOf(header));
    }
    h = static_cast<int32_t>(end);
  }
  return largest;
}

int32_t CountUsedVarCells(InterpreterContext* ctx) {
  double* heap = ctx->heapBase;
  const int32_t size = ctx->heapSize;
  int64_t used = 0;
  for (int32_t h = 0; h < size;) {
    uint32_t header = *HeaderAt(heap, h);
    int64_t end = int64_t{h} + LengthOf(header) + 1;
    if (end > size) break;
    if (InUse(header)) used += LengthOf(header) + 1 - SpareCellsOf(heap, h, header);
    h = static_cast<int32_t>(end);
  }
  return static_cast<int32_t>(used);
}

int32_t VariableHeapCellsInUse(const double* heap, int32_t size) {
  int32_t end = 0;
  for (int64_t h = 0; h < size;) {
    const uint32_t header = *reinterpret_cast<const uint32_t*>(heap + h);
    const int64_t next = h + 1 + LengthOf(header);
    if (next > size) return size;
    if (InUse(header)) end = static_cast<int32_t>(next);
    h = next;
  }
  return end;
}

int32_t HeapCellsInUseWithoutSpare(const double* heap, int32_t size, bool allWhenDamaged) {
  int32_t end = 0;
  for (int64_t h = 0; h < size;) {
    const uint32_t header = *reinterpret_cast<const uint32_t*>(heap + h);
    const int64_t next = h + 1 + LengthOf(header);
    if (next > size) return allWhenDamaged ? size : end;
    if (InUse(header))
      end = static_cast<int32_t>(next) - SpareCellsOf(heap, static_cast<int32_t>(h), header);
    h = next;
  }
  return end;
}

void DropSpareRoomOfCopy(double* heap, int32_t cells) {
  for (int32_t h = 0; h < cells;) {
    const uint32_t header = *HeaderAt(heap, h);
    const int64_t end = int64_t{h} + LengthOf(header) + 1;
    const int32_t spare = SpareCellsOf(heap, h, header);
    if (spare > 0 && end - spare <= cells) {
      const int32_t length = static_cast<int32_t>(LengthOf(header));
      const int32_t kept = static_cast<int32_t>(std::min<int64_t>(end, cells) - (end - spare));
      if (kept == 0) {  // the copy ends with the value
        *HeaderAt(heap, h) = (header & ~kHeapLengthMask) | static_cast<uint32_t>(length - spare);
        return;
      }
      TrimBlock(heap, h, length, spare);
      const int32_t freed = h + 1 + length - spare;
      WriteHeader(heap, freed, static_cast<uint32_t>(kept - 1));
      std::memset(heap + freed + 1, 0, static_cast<size_t>(kept - 1) * 8);
      MergeFreeNeighbours(heap, cells, freed);
      h = freed;
      continue;
    }
    if (end > cells) return;
    h = static_cast<int32_t>(end);
  }
}

// Only the blocks up to the last one in use are copied: the free space
// after them becomes part of the new free block, so a large heap with
// little in it moves (and touches) little.
void RelocateVariableHeap(const double* source, int32_t n, double* destination, int32_t newSize) {
  const int32_t used = VariableHeapCellsInUse(source, n);
  std::memmove(destination, source, static_cast<size_t>(used) * 8);
  if (newSize > used) WriteHeader(destination, used, static_cast<uint32_t>(newSize - used - 1));
}

}  // namespace kx
