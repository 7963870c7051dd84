// The variable heap's first-fit allocator with lazy merging.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/heap.h"
#include "engine/core/status.h"

namespace kx {
namespace {

// A context record whose heap is a plain array: the allocator touches only
// the heap registers.
struct HeapOnly {
  explicit HeapOnly(int32_t cells) : cells_(cells) {
    ctx = std::make_unique<InterpreterContext>();
    ctx->heapBase = cells_.data();
    ctx->heapSize = cells;
    InitVariableHeap(ctx->heapBase, cells);
  }
  uint32_t Header(int32_t index) { return *HeapHeaderWord(ctx->heapBase, index); }
  std::vector<double> cells_;
  std::unique_ptr<InterpreterContext> ctx;
};

TEST(VariableHeap, FirstBlockSplitsTheFreeSpace) {
  HeapOnly h(1000);
  int32_t index = 0;
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 10, false, &index), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(CountUsedVarCells(h.ctx.get()), 11);
  EXPECT_EQ(LargestFreeVarBlock(h.ctx.get()), 988);
  EXPECT_EQ(h.Header(1), 10u | kHeapInUse);
}

TEST(VariableHeap, FreedNeighboursMergeOnTheNextWalk) {
  HeapOnly h(1000);
  int32_t index = 0;
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 10, false, &index), 0);
  FreeVarBlock(h.ctx.get(), index);
  int32_t big = 0;
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 999, false, &big), 0);  // 10 + 988 + 1
  EXPECT_EQ(big, 1);
}

TEST(VariableHeap, ExactAndNearlyExactFits) {
  HeapOnly h(100);
  int32_t a = 0, b = 0;
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 98, false, &a), 0);  // leaves a free block of 0
  EXPECT_EQ(LargestFreeVarBlock(h.ctx.get()), 0);
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 0, false, &b), 0);  // takes the empty block whole
  EXPECT_EQ(b, 100);
  EXPECT_EQ(AllocVarBlock(h.ctx.get(), 1, false, &b), kErrVarOverflow);
}

TEST(VariableHeap, FailureChangesNothingButMerges) {
  HeapOnly h(64);
  int32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 10, false, &a), 0);
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 10, false, &b), 0);
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 10, false, &c), 0);
  FreeVarBlock(h.ctx.get(), a);
  FreeVarBlock(h.ctx.get(), b);
  int32_t used = CountUsedVarCells(h.ctx.get());
  int32_t none = -1;
  EXPECT_EQ(AllocVarBlock(h.ctx.get(), 40, false, &none), kErrVarOverflow);
  EXPECT_EQ(none, -1);
  EXPECT_EQ(CountUsedVarCells(h.ctx.get()), used);
  EXPECT_EQ(LargestFreeVarBlock(h.ctx.get()), 30);  // a and b merged are 21
}

TEST(VariableHeap, HeadersCarryTheCallerFlagAndNeverTheMark) {
  HeapOnly h(100);
  int32_t a = 0;
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 7, true, &a), 0);
  EXPECT_EQ(h.Header(a), 7u + (1u << 29) + (1u << 31));
  EXPECT_EQ(h.Header(a) & kHeapMarkBit, 0u);
}

TEST(VariableHeap, DamagedChainEndsTheWalkInsteadOfRunningPastTheHeap) {
  HeapOnly h(100);
  *HeapHeaderWord(h.ctx->heapBase, 1) = 5000;  // free block claiming 5000 cells
  int32_t a = 0;
  EXPECT_EQ(AllocVarBlock(h.ctx.get(), 3, false, &a), kErrVarOverflow);
  EXPECT_EQ(LargestFreeVarBlock(h.ctx.get()), 0);
  EXPECT_EQ(CountUsedVarCells(h.ctx.get()), 0);
  EXPECT_EQ(HeapBlockLength(h.ctx.get(), 1), -1);
}

TEST(VariableHeap, RelocationAddsTheNewCellsAsOneFreeBlock) {
  HeapOnly h(50);
  int32_t a = 0;
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 49, false, &a), 0);
  h.ctx->heapBase[a] = 7.0;
  std::vector<double> bigger(80);
  RelocateVariableHeap(h.ctx->heapBase, 50, bigger.data(), 80);
  h.ctx->heapBase = bigger.data();
  h.ctx->heapSize = 80;
  EXPECT_EQ(bigger[a], 7.0);
  EXPECT_EQ(LargestFreeVarBlock(h.ctx.get()), 29);
}

// The allocator starts its walk after the blocks it knows to be in use; the
// result must be what a walk from the first block gives: same index, same
// headers, same merges, same failures. The reference heap forgets the hint
// before every allocation.
TEST(VariableHeap, WalkFromTheUsedPrefixPlacesBlocksAsAWalkFromTheStart) {
  HeapOnly fast(300), reference(300);
  std::vector<int32_t> live;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int step = 0; step < 4000; ++step) {
    if (!live.empty() && next(3) == 0) {
      const size_t k = next(static_cast<uint32_t>(live.size()));
      FreeVarBlock(fast.ctx.get(), live[k]);
      FreeVarBlock(reference.ctx.get(), live[k]);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      const int32_t n = static_cast<int32_t>(next(step % 500 < 250 ? 6 : 40));
      int32_t a = -1, b = -1;
      ResetHeapScanStart(reference.ctx.get());
      const int sa = AllocVarBlock(fast.ctx.get(), n, false, &a);
      const int sb = AllocVarBlock(reference.ctx.get(), n, false, &b);
      ASSERT_EQ(sa, sb) << "step " << step;
      ASSERT_EQ(a, b) << "step " << step;
      if (sa == 0) live.push_back(a);
    }
    ASSERT_EQ(0, std::memcmp(fast.cells_.data(), reference.cells_.data(), 300 * sizeof(double)))
        << "step " << step;
  }
  // A heap rewritten behind the allocator's back: after the reset the walk
  // starts from the first block again.
  InitVariableHeap(fast.ctx->heapBase, 300);
  ResetHeapScanStart(fast.ctx.get());
  int32_t first = 0;
  ASSERT_EQ(AllocVarBlock(fast.ctx.get(), 4, false, &first), 0);
  EXPECT_EQ(first, 1);
}

}  // namespace
}  // namespace kx
