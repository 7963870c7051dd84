// Shell-sort kernels over int32 arrays and index permutations: order, the
// companion array moving with its key, and the stable order of equal
// elements in both directions; the merge sort of index permutations.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/machine/array/array_ops.h"
#include "engine/array_kernels/merge_sort.h"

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

// The merge sort against the standard library's stable sort, over counts
// around the insertion runs and the merge widths, with few and many
// distinct keys, sorted, reversed and mixed input.
TEST(MergeSortTest, IndicesMatchAStableSort) {
  struct Input {
    const char* name;
    int n;
    int distinct;  // keys 0 .. distinct - 1; 0: the reversed order
    bool sorted;
  };
  const Input inputs[] = {
      {"empty", 0, 5, false},         {"one", 1, 5, false},
      {"run less one", 15, 3, false}, {"one run", 16, 3, false},
      {"run and one", 17, 3, false},  {"odd merges", 1000, 7, false},
      {"all equal", 300, 1, false},   {"distinct", 513, 1 << 20, false},
      {"sorted", 700, 50, true},      {"reversed", 700, 0, false},
  };
  for (const Input& in : inputs) {
    std::vector<int> keys(static_cast<size_t>(in.n));
    uint32_t s = 12345;
    for (int i = 0; i < in.n; ++i) {
      s = s * 1664525u + 1013904223u;
      int key = in.distinct > 0 ? static_cast<int>((s >> 8) % static_cast<uint32_t>(in.distinct))
                                : in.n - i;
      if (in.sorted) key = i / 3;
      keys[static_cast<size_t>(i)] = key;
    }
    for (int descending = 0; descending <= 1; ++descending) {
      std::vector<int32_t> expected(keys.size());
      for (int i = 0; i < in.n; ++i) expected[static_cast<size_t>(i)] = i;
      std::stable_sort(expected.begin(), expected.end(), [&](int32_t v, int32_t w) {
        return descending ? keys[static_cast<size_t>(v)] > keys[static_cast<size_t>(w)]
                          : keys[static_cast<size_t>(v)] < keys[static_cast<size_t>(w)];
      });
      std::vector<int32_t> order(keys.size());
      std::vector<int32_t> spare(keys.size());
      for (int i = 0; i < in.n; ++i) order[static_cast<size_t>(i)] = i;
      const int sign = descending ? -1 : 1;
      const auto before = [&](int32_t v, int32_t w) {
        return sign * CompareKeys(v, w, keys.data()) < 0;
      };
      EXPECT_TRUE(MergeSortIndices(in.n, order.data(), spare.data(), before)) << in.name;
      EXPECT_EQ(order, expected) << in.name << " descending " << descending;
    }
  }
}

TEST(MergeSortTest, AsksTheStopTest) {
  const int n = 3 * kSortStopStride;
  std::vector<int> keys(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) keys[static_cast<size_t>(i)] = (i * 7919) % 1000;
  const auto before = [&](int32_t v, int32_t w) { return CompareKeys(v, w, keys.data()) < 0; };
  int calls = 0;
  auto ask = [](void* data) {
    ++*static_cast<int*>(data);
    return true;
  };
  const SortStop stop{ask, &calls};
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::vector<int32_t> spare(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  EXPECT_FALSE(MergeSortIndices(n, order.data(), spare.data(), before, &stop));
  EXPECT_EQ(calls, 1);
  // Still a permutation of the indices.
  std::sort(order.begin(), order.end());
  for (int i = 0; i < n; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

}  // namespace
}  // namespace kx
