// The variable heap's first-fit allocator with lazy merging.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/values/heap.h"
#include "engine/status/status.h"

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
  uint32_t Header(int32_t index) { return HeapHeaderWord(ctx->heapBase, index); }
  std::vector<double> cells_;
  std::unique_ptr<InterpreterContext> ctx;
};

TEST(VariableHeap, FirstBlockSplitsTheFreeSpace) {
  HeapOnly h(1000);
  int32_t index = 0;
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 10, false, &index), kOk);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(CountUsedVarCells(h.ctx.get()), 11);
  EXPECT_EQ(LargestFreeVarBlock(h.ctx.get()), 988);
  EXPECT_EQ(h.Header(1), 10u | kHeapInUse);
}

TEST(VariableHeap, FreedNeighboursMergeOnTheNextWalk) {
  HeapOnly h(1000);
  int32_t index = 0;
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 10, false, &index), kOk);
  FreeVarBlock(h.ctx.get(), index);
  int32_t big = 0;
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 999, false, &big), kOk);  // 10 + 988 + 1
  EXPECT_EQ(big, 1);
}

TEST(VariableHeap, ExactAndNearlyExactFits) {
  HeapOnly h(100);
  int32_t a = 0, b = 0;
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 98, false, &a), kOk);  // leaves a free block of 0
  EXPECT_EQ(LargestFreeVarBlock(h.ctx.get()), 0);
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 0, false, &b), kOk);  // takes the empty block whole
  EXPECT_EQ(b, 100);
  EXPECT_EQ(AllocVarBlock(h.ctx.get(), 1, false, &b), kErrVarOverflow);
}

TEST(VariableHeap, FailureChangesNothingButMerges) {
  HeapOnly h(64);
  int32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 10, false, &a), kOk);
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 10, false, &b), kOk);
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 10, false, &c), kOk);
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
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 7, true, &a), kOk);
  EXPECT_EQ(h.Header(a), 7u + (1u << 29) + (1u << 31));
  EXPECT_EQ(h.Header(a) & kHeapMarkBit, 0u);
}

TEST(VariableHeap, DamagedChainEndsTheWalkInsteadOfRunningPastTheHeap) {
  HeapOnly h(100);
  HeapHeaderWord(h.ctx->heapBase, 1) = 5000;  // free block claiming 5000 cells
  int32_t a = 0;
  EXPECT_EQ(AllocVarBlock(h.ctx.get(), 3, false, &a), kErrVarOverflow);
  EXPECT_EQ(LargestFreeVarBlock(h.ctx.get()), 0);
  EXPECT_EQ(CountUsedVarCells(h.ctx.get()), 0);
  EXPECT_EQ(HeapBlockLength(h.ctx.get(), 1), -1);
}

TEST(VariableHeap, RelocationAddsTheNewCellsAsOneFreeBlock) {
  HeapOnly h(50);
  int32_t a = 0;
  ASSERT_EQ(AllocVarBlock(h.ctx.get(), 49, false, &a), kOk);
  h.ctx->heapBase[a] = 7.0;
  std::vector<double> bigger(80);
  RelocateVariableHeap(h.ctx->heapBase, 50, bigger.data(), 80);
  h.ctx->heapBase = bigger.data();
  h.ctx->heapSize = 80;
  EXPECT_EQ(bigger[a], 7.0);
  EXPECT_EQ(LargestFreeVarBlock(h.ctx.get()), 29);
}

// Lengthening a block in place takes cells of the free blocks behind it
// (merged first) and leaves the rest free behind it; it fails, changing
// nothing, when the block behind is in use or the free cells are too few.
TEST(VariableHeap, BlocksLengthenIntoTheFreeCellsBehindThem) {
  struct Case {
    const char* name;
    int32_t freeBehind;  // data cells of the free block(s) behind a 10-cell block; -1: in use
    bool split;          // the free cells behind are two blocks to merge
    int32_t wanted;
    bool done;
    int32_t restFree;  // data cells of the free block left behind (-1: none)
  };
  const Case cases[] = {
      {"a few of many free cells", 50, false, 14, true, 46},
      {"all free cells but one header", 50, false, 60, true, 0},
      {"the free block whole, header too", 50, false, 61, true, -1},
      {"one cell too many", 50, false, 62, false, 50},
      {"two free blocks merged", 50, true, 55, true, 5},
      {"the block behind in use", -1, false, 11, false, -1},
      {"the same length", 50, false, 10, true, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeapOnly h(200);
    int32_t a = 0, gap = 0, gap2 = 0, wall = 0;
    ASSERT_EQ(AllocVarBlock(h.ctx.get(), 10, true, &a), kOk);
    const int32_t behind = c.freeBehind < 0 ? 5 : c.freeBehind;
    if (c.split) {
      ASSERT_EQ(AllocVarBlock(h.ctx.get(), behind / 2, false, &gap), kOk);
      ASSERT_EQ(AllocVarBlock(h.ctx.get(), behind - behind / 2 - 1, false, &gap2), kOk);
    } else {
      ASSERT_EQ(AllocVarBlock(h.ctx.get(), behind, false, &gap), kOk);
    }
    ASSERT_EQ(AllocVarBlock(h.ctx.get(), 200 - 3 - 10 - behind - 2, false, &wall), kOk);
    h.ctx->heapBase[a] = 3.5;
    if (c.freeBehind >= 0) {
      FreeVarBlock(h.ctx.get(), gap);
      if (c.split) FreeVarBlock(h.ctx.get(), gap2);
    }
    EXPECT_EQ(ExtendVarBlock(h.ctx.get(), a, c.wanted), c.done);
    EXPECT_EQ(HeapBlockLength(h.ctx.get(), a), c.done ? c.wanted : 10);
    EXPECT_EQ(h.Header(a) & ~kHeapLengthMask, kHeapInUse | kHeapVariableFlag);
    EXPECT_EQ(h.ctx->heapBase[a], 3.5);
    if (c.restFree >= 0) {
      const int32_t rest = a + HeapBlockLength(h.ctx.get(), a) + 1;
      EXPECT_EQ(h.Header(rest) & kHeapInUse, 0u);
      EXPECT_EQ(static_cast<int32_t>(h.Header(rest) & kHeapLengthMask), c.restFree);
    }
    // Whatever happened, the chain still reaches the last block.
    EXPECT_EQ(HeapBlockLength(h.ctx.get(), wall), 200 - 3 - 10 - behind - 2);
  }
  HeapOnly last(40);
  int32_t only = 0;
  ASSERT_EQ(AllocVarBlock(last.ctx.get(), 39, false, &only), kOk);
  EXPECT_FALSE(ExtendVarBlock(last.ctx.get(), only, 40));  // nothing behind the heap's last block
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
    const uint32_t action = next(6);
    if (!live.empty() && action < 2) {
      const size_t k = next(static_cast<uint32_t>(live.size()));
      FreeVarBlock(fast.ctx.get(), live[k]);
      FreeVarBlock(reference.ctx.get(), live[k]);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
    } else if (!live.empty() && action == 2) {
      // A block lengthened in place: the walk's start must stay below
      // every free block.
      const size_t k = next(static_cast<uint32_t>(live.size()));
      const int32_t n = HeapBlockLength(fast.ctx.get(), live[k]) + static_cast<int32_t>(next(12));
      const bool ea = ExtendVarBlock(fast.ctx.get(), live[k], n);
      const bool eb = ExtendVarBlock(reference.ctx.get(), live[k], n);
      ASSERT_EQ(ea, eb) << "step " << step;
    } else {
      const int32_t n = static_cast<int32_t>(next(step % 500 < 250 ? 6 : 40));
      int32_t a = -1, b = -1;
      ResetHeapScanStart(reference.ctx.get());
      const Status sa = AllocVarBlock(fast.ctx.get(), n, false, &a);
      const Status sb = AllocVarBlock(reference.ctx.get(), n, false, &b);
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
  ASSERT_EQ(AllocVarBlock(fast.ctx.get(), 4, false, &first), kOk);
  EXPECT_EQ(first, 1);
}

// A request longer than every free block the allocator has walked past
// starts its walk behind them; whatever frees, grows, trims or rewrites
// blocks meanwhile, the heap must come out as a walk from the first block
// leaves it. Calls free and take the same few small blocks over and over
// behind a hole too short for them: that pattern is mixed in.
TEST(VariableHeap, WalkPastShortHolesPlacesBlocksAsAWalkFromTheStart) {
  constexpr int32_t kCells = 400;
  HeapOnly fast(kCells), reference(kCells);
  std::vector<int32_t> live;
  uint32_t seed = 777;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  auto alloc = [&](int32_t n, int step) {
    int32_t a = -1, b = -1;
    ResetHeapScanStart(reference.ctx.get());
    const Status sa = AllocVarBlock(fast.ctx.get(), n, true, &a);
    const Status sb = AllocVarBlock(reference.ctx.get(), n, true, &b);
    EXPECT_EQ(sa, sb) << "step " << step;
    EXPECT_EQ(a, b) << "step " << step;
    if (sa != 0 || a != b) return -1;
    // A value of no cells: the rest of the block is room a trim gives back.
    std::memset(fast.ctx->heapBase + a, 0, std::min(n, 2) * sizeof(double));
    std::memset(reference.ctx->heapBase + a, 0, std::min(n, 2) * sizeof(double));
    live.push_back(a);
    return a;
  };
  auto release = [&](size_t k) {
    FreeVarBlock(fast.ctx.get(), live[k]);
    FreeVarBlock(reference.ctx.get(), live[k]);
    live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
  };
  for (int step = 0; step < 6000; ++step) {
    const uint32_t action = next(10);
    if (action < 3 && !live.empty()) {
      release(next(static_cast<uint32_t>(live.size())));
    } else if (action == 3 && !live.empty()) {
      const size_t k = next(static_cast<uint32_t>(live.size()));
      const int32_t length = HeapBlockLength(fast.ctx.get(), live[k]);
      const int32_t need = length + 1 + static_cast<int32_t>(next(10));
      int32_t a = live[k], b = live[k];
      ResetHeapScanStart(reference.ctx.get());
      const Status sa = GrowVarBlock(fast.ctx.get(), &a, std::min(length, 2), need);
      const Status sb = GrowVarBlock(reference.ctx.get(), &b, std::min(length, 2), need);
      ASSERT_EQ(sa, sb) << "step " << step;
      ASSERT_EQ(a, b) << "step " << step;
      live[k] = a;
    } else if (action == 4 && next(8) == 0) {
      ASSERT_EQ(ReleaseSpareRoom(fast.ctx.get()), ReleaseSpareRoom(reference.ctx.get()));
    } else if (action == 5) {
      // A call's pattern: two blocks taken behind a short hole, then freed.
      const int32_t first = alloc(3, step);
      const int32_t second = alloc(6, step);
      if (second >= 0) release(live.size() - 1);
      if (first >= 0) release(std::find(live.begin(), live.end(), first) - live.begin());
    } else {
      alloc(static_cast<int32_t>(next(step % 600 < 300 ? 8 : 30)), step);
    }
    ASSERT_FALSE(::testing::Test::HasFailure()) << "step " << step;
    ASSERT_EQ(0, std::memcmp(fast.cells_.data(), reference.cells_.data(), kCells * sizeof(double)))
        << "step " << step;
  }
}

}  // namespace
}  // namespace kx
