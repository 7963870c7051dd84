// The variable heap: a gapless sequence of blocks of 8-byte cells, each a
// header cell and its data cells, with a first-fit allocator that merges
// free neighbours as it walks. A block is named by the index of its first
// data cell; blocks never move while in use.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_record.h"
#include "engine/values/area_shortage.h"
#include "engine/status/status.h"

namespace kx {

constexpr uint32_t kHeapLengthMask = (1u << 29) - 1;  // bits 0-28
constexpr uint32_t kHeapVariableFlag = 1u << 29;
constexpr uint32_t kHeapMarkBit = 1u << 30;
constexpr uint32_t kHeapInUse = 1u << 31;

// The header word of the block whose first data cell is index: its length
// and flags. Answered by reference, not as a pointer that steps on: the word
// after it is the share word, which shares.h alone reads.
inline uint32_t& HeapHeaderWord(double* heapBase, int32_t index) {
  return *reinterpret_cast<uint32_t*>(heapBase + index - 1);
}

// Makes the whole heap one free block.
void InitVariableHeap(double* heapBase, int32_t size);
// Allocates n data cells; kErrVarOverflow when no block fits.
Status AllocVarBlock(InterpreterContext* ctx, int32_t n, bool variableFlag, int32_t* index);
// Lengthens the block in use at index to n data cells by taking cells of
// the free blocks right behind it; false (nothing changed) when they are in
// use or too few. The block keeps its place, its flags and its data.
bool ExtendVarBlock(InterpreterContext* ctx, int32_t index, int32_t n);
// Makes the variable block at *index hold at least `need` data cells, its
// first `keep` cells kept: in place when the free cells behind it suffice,
// else in a new block (the old one freed, *index then naming the new one).
// A block that grows takes room for twice what it needs when the heap has
// it, so that a value grown step by step is copied O(1) times per cell. The
// spare room behind a variable's value is never part of the value: it is
// counted as free, given back when an allocation would fail, and never
// written into an image.
Status GrowVarBlock(InterpreterContext* ctx, int32_t* index, int32_t keep, int32_t need);
// Gives the spare room of every variable block back to the free blocks;
// returns the cells given back.
int32_t ReleaseSpareRoom(InterpreterContext* ctx);
// Gives the descriptor stack, which lies right above the heap, at least
// `ints` more ints (a quarter more when the heap spares it) from the free
// cells at the heap's end: the stack's words move down and the heap ends
// earlier. No block in use moves or changes, so an address into the heap,
// the data stack or the code stays good; one into the descriptor stack
// must be derived again. False (nothing changed) when the free end is too
// short, the areas do not lie so, or threads keep copies of the stack
// registers.
bool LendHeapEndToDescriptors(InterpreterContext* ctx, int64_t ints);
// Frees a block by clearing its in-use bit.
void FreeVarBlock(InterpreterContext* ctx, int32_t index);
// Tells the allocator that a block whose header is at headerIndex may have
// become free (the start of its first-fit walk moves back to it).
void NoteFreedHeapCell(InterpreterContext* ctx, int32_t headerIndex);
// Forgets what the allocator knows about the heap's used prefix, and every
// element index; for code that rewrites the heap wholesale (reset, image
// restore, sweep, a snapshot put back).
void ResetHeapScanStart(InterpreterContext* ctx);
int32_t LargestFreeVarBlock(InterpreterContext* ctx);
int32_t CountUsedVarCells(InterpreterContext* ctx);
// Cells from the heap's start to the end of its last block in use (all n
// when the chain is damaged).
int32_t VariableHeapCellsInUse(const double* heap, int32_t n);
// Cells from the heap's start to the end of the last value in use, the
// spare room behind it left out (when the chain is damaged: all n, or the
// end found before the damage).
int32_t HeapCellsInUseWithoutSpare(const double* heap, int32_t n, bool allWhenDamaged);
// In a copy of the heap's first `cells` cells (cut at the end of the last
// value), turns the spare room of every variable block into free blocks of
// zero cells.
void DropSpareRoomOfCopy(double* heap, int32_t cells);
// Copies the n cells' blocks up to the last one in use to a new area and
// makes the rest of the new size one free block.
void RelocateVariableHeap(const double* source, int32_t n, double* destination, int32_t newSize);
// Data cells of a block in use, or -1 when index does not name a block
// inside the heap. Inline: every variable access checks its block with it.
inline int32_t HeapBlockLength(InterpreterContext* ctx, int32_t index) {
  if (index < 1 || index > ctx->heapSize) return -1;
  const uint32_t header = HeapHeaderWord(ctx->heapBase, index);
  const int64_t end = int64_t{index} + (header & kHeapLengthMask);
  if (!(header & kHeapInUse) || end > ctx->heapSize) return -1;
  return static_cast<int32_t>(header & kHeapLengthMask);
}

}  // namespace kx
