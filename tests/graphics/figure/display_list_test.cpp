// The display-list heap: a new heap, commit remainders, merging of free
// neighbours, continuing a list in place, compaction of a fragmented
// heap, shrinking, moving, the open block counted as used, and packed
// styles with zeroed filler bytes.
#include "lib/figure_records/display_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/figure/plot_style.h"

namespace kx {
namespace {

class HeapTest : public ::testing::Test {
 protected:
  std::vector<double> area = std::vector<double>(2100, 0.0);
  double* heap = area.data();

  void SetUp() override { InitDisplayListHeap(heap, 1000); }

  // Commits a list of n doubles (valued by the window id) for a window.
  void CommitList(int32_t window, int32_t n) {
    int32_t data = 0, used = 0, capacity = 0;
    ASSERT_EQ(OpenDisplayListBlock(heap, window, &data, &used, &capacity), kOk);
    for (int32_t i = used; i < n; ++i) heap[data + i] = window;
    CommitDisplayListBlock(data, heap, window, n);
  }
  std::vector<int32_t> Sizes() {
    std::vector<int32_t> sizes;
    for (int32_t k = 0; k < HeapLength(heap);) {
      const int32_t s = static_cast<int32_t>(heap[k + 1]);
      sizes.push_back(s);
      k += s < 0 ? -s : s;
    }
    return sizes;
  }
};

TEST_F(HeapTest, NewHeapIsOneFreeBlock) {
  EXPECT_EQ(Sizes(), std::vector<int32_t>{-1000});
  EXPECT_TRUE(HeapCompacted(heap));
  int32_t data = 0, used = -1, capacity = 0;
  ASSERT_EQ(OpenDisplayListBlock(heap, 7, &data, &used, &capacity), kOk);
  EXPECT_EQ(capacity, 998);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(data, 3);
  // The bytes of H[0] that carry nothing are zero.
  const auto* bytes = reinterpret_cast<const uint8_t*>(heap);
  EXPECT_EQ(bytes[5] | bytes[6] | bytes[7], 0);
}

TEST_F(HeapTest, CommitRemainders) {
  int32_t data = 0, used = 0, capacity = 0;
  ASSERT_EQ(OpenDisplayListBlock(heap, 1, &data, &used, &capacity), kOk);
  CommitDisplayListBlock(data, heap, 1, capacity);  // exactly the capacity
  EXPECT_EQ(Sizes(), std::vector<int32_t>{1000});
  FreeDisplayListBlock(heap, 1);
  ASSERT_EQ(OpenDisplayListBlock(heap, 1, &data, &used, &capacity), kOk);
  CommitDisplayListBlock(data, heap, 1, capacity - 1);  // one double less
  EXPECT_EQ(Sizes(), (std::vector<int32_t>{999, -1}));
  int32_t position = 0, length = 0;
  ASSERT_TRUE(FindDisplayListBlock(heap, 1, &position, &length));
  EXPECT_EQ(length, 997);
  EXPECT_FALSE(FindDisplayListBlock(heap, 2, &position, &length));
  FreeDisplayListBlock(heap, 2);  // no block: nothing happens
  EXPECT_EQ(Sizes(), (std::vector<int32_t>{999, -1}));
}

TEST_F(HeapTest, AdjacentFreeBlocksMergeOnSearch) {
  CommitList(1, 98);
  CommitList(2, 98);
  CommitList(3, 98);
  FreeDisplayListBlock(heap, 1);
  FreeDisplayListBlock(heap, 2);
  EXPECT_FALSE(HeapCompacted(heap));
  EXPECT_EQ(Sizes(), (std::vector<int32_t>{-100, -100, 100, -700}));
  int32_t data = 0, capacity = 0, total = 0;
  FindLargestFreeBlock(heap, false, &data, &capacity, &total);
  EXPECT_EQ(Sizes(), (std::vector<int32_t>{-200, 100, -700}));
  EXPECT_EQ(capacity, 698);
  EXPECT_EQ(total, 900);
}

TEST_F(HeapTest, ReopeningContinuesInPlace) {
  CommitList(1, 10);
  CommitList(2, 10);
  FreeDisplayListBlock(heap, 2);  // a large free block follows window 1
  int32_t data = 0, used = 0, capacity = 0;
  ASSERT_EQ(OpenDisplayListBlock(heap, 1, &data, &used, &capacity), kOk);
  EXPECT_EQ(data, 3);  // the same place
  EXPECT_EQ(used, 10);
  EXPECT_EQ(capacity, 998);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(heap[data + i], 1);
}

TEST_F(HeapTest, FragmentedHeapIsCompactedForTheLargestBlock) {
  for (int32_t w = 1; w <= 5; ++w) CommitList(w, 198);
  for (int32_t w : {1, 3, 5}) FreeDisplayListBlock(heap, w);
  int32_t data = 0, capacity = 0, total = 0;
  FindLargestFreeBlock(heap, false, &data, &capacity, &total);
  EXPECT_EQ(capacity, 198);
  EXPECT_EQ(total, 600);
  FindLargestFreeBlock(heap, true, &data, &capacity, &total);
  EXPECT_EQ(capacity, 598);
  EXPECT_EQ(heap[401], -600);
  EXPECT_TRUE(HeapCompacted(heap));
  int32_t position = 0, length = 0;
  ASSERT_TRUE(FindDisplayListBlock(heap, 4, &position, &length));
  EXPECT_EQ(position, 203);
  EXPECT_EQ(heap[position], 4);
}

TEST_F(HeapTest, ShrinkingBelowTheUsedTotalFails) {
  CommitList(1, 98);
  CommitList(2, 298);
  FreeDisplayListBlock(heap, 1);
  EXPECT_EQ(ResizeDisplayListHeap(300 + 4, heap), kKxExhaustedResources);
  // Compacted, but every block is unchanged.
  EXPECT_EQ(Sizes(), (std::vector<int32_t>{300, -700}));
  EXPECT_EQ(ResizeDisplayListHeap(301 + 4, heap), kOk);
  EXPECT_EQ(Sizes(), (std::vector<int32_t>{300, -1}));
  EXPECT_EQ(ResizeDisplayListHeap(1000 + 4, heap), kOk);
  EXPECT_EQ(Sizes(), (std::vector<int32_t>{300, -1, -699}));
}

TEST_F(HeapTest, MovedHeapKeepsItsBlocks) {
  CommitList(1, 20);
  CommitList(2, 30);
  MoveDisplayListHeap(heap + 50, heap, 1100 + 4);  // overlapping, higher
  double* moved = heap + 50;
  EXPECT_EQ(HeapLength(moved), 1100);
  int32_t position = 0, length = 0;
  ASSERT_TRUE(FindDisplayListBlock(moved, 2, &position, &length));
  EXPECT_EQ(length, 30);
  EXPECT_EQ(moved[position + 29], 2);
}

TEST_F(HeapTest, OpenBlockCountsAsUsed) {
  CommitList(1, 100);
  int32_t data = 0, capacity = 0;
  ASSERT_TRUE(OpenFreshDisplayListBlock(heap, &data, &capacity));
  heap[data] = 42;
  // No search hands out its room; compaction moves it whole.
  int32_t free = 0, room = 0, total = 0;
  FindLargestFreeBlock(heap, true, &free, &room, &total);
  EXPECT_EQ(room, -3);
  EXPECT_EQ(total, 0);
  FreeDisplayListBlock(heap, 1);
  CompactDisplayListHeap(heap);
  int32_t position = 0;
  ASSERT_TRUE(FindOpenDisplayListBlock(heap, &position, &capacity));
  EXPECT_EQ(heap[position + 1], 42);
  EXPECT_EQ(ResizeDisplayListHeap(500, heap), kKxExhaustedResources);  // it is counted
  CommitDisplayListBlock(position + 1, heap, 9, 1);
  FindLargestFreeBlock(heap, true, &free, &room, &total);
  EXPECT_EQ(total, 997);
}

TEST_F(HeapTest, ReopenedListLongerThanAnyFreeBlockAsksForGrowth) {
  CommitList(1, 300);
  CommitList(2, 300);
  CommitList(3, 300);
  FreeDisplayListBlock(heap, 2);
  CommitList(4, 96);
  int32_t data = 0, used = 0, capacity = 0;
  EXPECT_EQ(OpenDisplayListBlock(heap, 3, &data, &used, &capacity), kOk);  // continues in place
  CommitDisplayListBlock(data, heap, 3, 300);
  FreeDisplayListBlock(heap, 4);
  CommitList(5, 299);  // takes window 2's old place
  // Window 1's 300 doubles fit no free block (the largest holds 92), and
  // the heap is not fragmented enough to compact: the region must grow.
  EXPECT_EQ(OpenDisplayListBlock(heap, 1, &data, &used, &capacity), kKxPlotOverflow);
  int32_t position = 0, length = 0;
  ASSERT_TRUE(FindDisplayListBlock(heap, 1, &position, &length));
  EXPECT_EQ(length, 300);  // nothing cut
}

TEST(DisplayListRecords, MarkerAndPackedStyle) {
  double list[16];
  int32_t used = 3;
  EXPECT_TRUE(AppendSubplotMarker(&used, list, 2));
  EXPECT_EQ(used, 8);
  EXPECT_EQ(std::vector<double>(list + 3, list + 8), (std::vector<double>{78, -1, -1, 1, 2}));
  StyleRecord style;
  InitDefaultStyle(&style);
  style.lineWidth = 2000000;
  style.marker = 'o';
  style.color = {255, 0, 0, 128};
  std::memset(list, 0xAB, sizeof list);
  PackStyleIntoRecord(style, list, 0, false);
  EXPECT_EQ(list[4], 2000000.0);
  uint8_t bytes[8];
  std::memcpy(bytes, &list[5], 8);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{'_', 0x01, 0, 0, 0, 0, 0, 0}));
  std::memcpy(bytes, &list[6], 8);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{255, 0, 0, 128, 0, 0, 0, 0}));
  std::memcpy(bytes, &list[9], 8);
  EXPECT_EQ(bytes[0], 'o');
  std::memset(list, 0xAB, sizeof list);
  PackStyleIntoRecord(style, list, 0, true);
  std::memcpy(bytes, &list[8], 8);
  EXPECT_EQ(bytes[0], 0xAB);  // the short form stops after the fill colour
}

}  // namespace
}  // namespace kx
