// The variable heap: first-fit allocation over a gapless chain of blocks,
// merging free neighbours during the same walk. A header's length is
// trusted only as far as it stays inside the heap: a chain that runs past
// the end (a damaged image) ends the walk instead of reading past it.
#include "engine/core/heap.h"

#include <cstring>

#include "engine/core/element_index.h"
#include "engine/core/status.h"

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

// The walk starts at ctx->heapScanStart: every block below it is in use, so
// first fit from there takes the same block (and merges the same free
// neighbours) as a walk from index 0 would.
Status AllocVarBlock(InterpreterContext* ctx, int32_t n, bool variableFlag, int32_t* index) {
  double* heap = ctx->heapBase;
  const int32_t size = ctx->heapSize;
  if (n < 0 || static_cast<uint32_t>(n) > kHeapLengthMask) return kErrVarOverflow;
  int32_t start = ctx->heapScanStart;
  if (start < 0 || start >= size) start = 0;
  int32_t firstFree = -1;
  // Every block below the start is in use: the used part ends at least there.
  int64_t usedEnd = start;
  for (int32_t h = start; h < size;) {
    uint32_t header = *HeaderAt(heap, h);
    if (!InUse(header)) {
      MergeFreeNeighbours(heap, size, h);
      header = *HeaderAt(heap, h);
    }
    int64_t end = int64_t{h} + LengthOf(header) + 1;
    if (end > size) break;
    if (InUse(header)) usedEnd = end;
    if (!InUse(header)) {
      if (firstFree < 0) firstFree = h;
      if (LengthOf(header) >= static_cast<uint32_t>(n)) {
        uint32_t length = LengthOf(header);
        if (length > static_cast<uint32_t>(n)) {
          WriteHeader(heap, h + 1 + n, length - n - 1);
        }
        WriteHeader(heap, h, static_cast<uint32_t>(n) | kHeapInUse |
                                 (variableFlag ? kHeapVariableFlag : 0));
        ctx->heapScanStart = firstFree == h ? h + 1 + n : firstFree;
        *index = h + 1;
        DropElementIndexes(ctx, h + 1);
        return kOk;
      }
    }
    h = static_cast<int32_t>(end);
  }
  if (firstFree >= 0) ctx->heapScanStart = firstFree;
  // A heap that ends in a free block of n cells after its last block in
  // use would have had room.
  return NoteShortArea(ctx, kErrVarOverflow, usedEnd + int64_t{n} + 1);
}

bool ExtendVarBlock(InterpreterContext* ctx, int32_t index, int32_t n) {
  double* heap = ctx->heapBase;
  const int32_t size = ctx->heapSize;
  const int32_t length = HeapBlockLength(ctx, index);
  if (length < 0 || n < length || static_cast<uint32_t>(n) > kHeapLengthMask) return false;
  if (n == length) return true;
  DropElementIndexes(ctx, index);
  const int32_t next = index + length;  // the header of the block behind
  if (next >= size || InUse(*HeaderAt(heap, next))) return false;
  MergeFreeNeighbours(heap, size, next);
  const int64_t available = int64_t{LengthOf(*HeaderAt(heap, next))} + 1;  // with its header
  if (next + available > size) return false;  // a damaged chain
  const int64_t extra = int64_t{n} - length;
  if (extra > available) return false;
  if (extra < available) WriteHeader(heap, index + n, static_cast<uint32_t>(available - extra - 1));
  uint32_t* header = HeapHeaderWord(heap, index);
  *header = (*header & ~kHeapLengthMask) | static_cast<uint32_t>(n);
  // Every block below the walk's start is in use: the taken free cells may
  // have been where it started.
  if (ctx->heapScanStart >= next && ctx->heapScanStart < index + n) {
    ctx->heapScanStart = index + n;
  }
  return true;
}

void FreeVarBlock(InterpreterContext* ctx, int32_t index) {
  if (index < 1 || index > ctx->heapSize) return;
  *HeapHeaderWord(ctx->heapBase, index) &= ~kHeapInUse;
  DropElementIndexes(ctx, index);
  NoteFreedHeapCell(ctx, index - 1);
}

void NoteFreedHeapCell(InterpreterContext* ctx, int32_t headerIndex) {
  if (headerIndex < ctx->heapScanStart) ctx->heapScanStart = headerIndex < 0 ? 0 : headerIndex;
}

void ResetHeapScanStart(InterpreterContext* ctx) {
  ctx->heapScanStart = 0;
  DropElementIndexes(ctx, kAllBlocks);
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
    if (InUse(header)) used += LengthOf(header) + 1;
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

// Only the blocks up to the last one in use are copied: the free space
// after them becomes part of the new free block, so a large heap with
// little in it moves (and touches) little.
void RelocateVariableHeap(const double* source, int32_t n, double* destination, int32_t newSize) {
  const int32_t used = VariableHeapCellsInUse(source, n);
  std::memmove(destination, source, static_cast<size_t>(used) * 8);
  if (newSize > used) WriteHeader(destination, used, static_cast<uint32_t>(newSize - used - 1));
}

}  // namespace kx
