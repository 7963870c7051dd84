// Shell-sort kernels over int32 arrays and index permutations: order, the
// companion array moving with its key, and the stable order of equal
// elements in both directions.
#include <gtest/gtest.h>

#include <vector>

#include "engine/array/array_ops.h"

namespace kx {
namespace {

TEST(ShellSortTest, IntsAndPairs) {
  std::vector<int32_t> values = {5, -1, 3, 3, INT32_MIN, 0, 99, -7, 2, 1, 8, 4, 6, 13, -2};
  ShellSortInts(values.data(), static_cast<int>(values.size()));
  EXPECT_EQ(values, (std::vector<int32_t>{INT32_MIN, -7, -2, -1, 0, 1, 2, 3, 3, 4, 5, 6, 8, 13,
                                          99}));

  std::vector<int32_t> keys = {30, 10, 20, 0};
  std::vector<int32_t> carried = {3, 1, 2, 0};
  ShellSortIntPairs(keys.data(), carried.data(), 4);
  EXPECT_EQ(keys, (std::vector<int32_t>{0, 10, 20, 30}));
  EXPECT_EQ(carried, (std::vector<int32_t>{0, 1, 2, 3}));

  int32_t one = 7;
  ShellSortInts(&one, 1);  // counts below 2 leave the array alone
  ShellSortInts(nullptr, 0);
  EXPECT_EQ(one, 7);
}

int CompareKeys(int32_t i, int32_t j, void* user) {
  const int* keys = static_cast<const int*>(user);
  return keys[i] < keys[j] ? -1 : (keys[i] > keys[j] ? 1 : 0);
}

TEST(ShellSortTest, IndicesByCompareAreStableBothWays) {
  // Enough elements for several gaps; many equal keys.
  std::vector<int> keys;
  for (int i = 0; i < 50; ++i) keys.push_back((i * 7) % 5);
  std::vector<int32_t> order(keys.size());
  for (int descending = 0; descending <= 1; ++descending) {
    ShellSortIndicesByCompare(static_cast<int>(keys.size()), CompareKeys, order.data(),
                              keys.data(), descending);
    for (size_t k = 1; k < order.size(); ++k) {
      const int previous = keys[order[k - 1]];
      const int current = keys[order[k]];
      if (descending) {
        EXPECT_GE(previous, current);
      } else {
        EXPECT_LE(previous, current);
      }
      if (previous == current) {
        EXPECT_LT(order[k - 1], order[k]);  // ascending index order
      }
    }
  }
  int32_t single = -1;
  ShellSortIndicesByCompare(1, CompareKeys, &single, keys.data(), 0);
  EXPECT_EQ(single, 0);
}

// A long index sort asks its stop test and ends when it says stop (the
// sets' sorts pass the machine's break test); one that never says stop
// sorts as without a test.
TEST(ShellSortTest, IndicesByCompareAskTheStopTest) {
  const int n = 3 * kSortStopStride;
  std::vector<int> keys(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) keys[static_cast<size_t>(i)] = (i * 7919) % 1000;
  struct Asked {
    bool answer;
    int calls = 0;
  };
  auto ask = [](void* data) {
    auto* asked = static_cast<Asked*>(data);
    ++asked->calls;
    return asked->answer;
  };
  std::vector<int32_t> order(static_cast<size_t>(n));
  Asked stopping{true};
  const SortStop stop{ask, &stopping};
  EXPECT_FALSE(ShellSortIndicesByCompare(n, CompareKeys, order.data(), keys.data(), 0, &stop));
  EXPECT_EQ(stopping.calls, 1);
  Asked going{false};
  const SortStop goOn{ask, &going};
  std::vector<int32_t> plain(static_cast<size_t>(n));
  EXPECT_TRUE(ShellSortIndicesByCompare(n, CompareKeys, order.data(), keys.data(), 0, &goOn));
  EXPECT_TRUE(ShellSortIndicesByCompare(n, CompareKeys, plain.data(), keys.data(), 0));
  EXPECT_GT(going.calls, 0);
  EXPECT_EQ(order, plain);
}

}  // namespace
}  // namespace kx
