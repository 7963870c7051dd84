// The radix sorts of doubles against the Shell sorts they stand in for: the
// same bits in values and positions, in both directions, with strides, over
// inputs with ties, signed zeros, NaNs of several payloads, infinities and
// subnormals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/array_kernels/radix_sort.h"
#include "engine/array_kernels/shell_sort.h"

namespace kx {
namespace {

// Sorts copies of the same inputs with a radix routine and with a Shell sort, whose result is the
// expected one; the last test, on integer keys, has a written-out order instead. Doubles are
// compared as 64-bit patterns, because == fails on NaN and takes -0 for +0. Cases builds the
// inputs, mostly through Mixed, whose fixed seeds repeat the same data on each run. Whole arrays
// are compared, including the slots between strided elements.
uint64_t Bits(double v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The base pattern is a quiet NaN, so the payload must stay within the low 51 bits; higher bits
// belong to the quiet flag, the exponent and the sign.
double NaNWithPayload(uint64_t payload) {
  const uint64_t b = 0x7FF8000000000000ull | payload;
  double v = 0;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

std::vector<uint64_t> AllBits(const std::vector<double>& v) {
  std::vector<uint64_t> out;
  for (double x : v) out.push_back(Bits(x));
  return out;
}

// A deterministic mix of the values that make sorting hard.
std::vector<double> Mixed(int n, uint32_t seed, bool withDistinctEquals) {
  // Zero and NaN each appear here with a single bit pattern, so a mix without the overwrites below
  // has no equal values that differ in bits.
  const double specials[] = {0.0, 1.0, -1.0, 2.5, -2.5, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 4.9e-324, -4.9e-324,
                             1e300, -1e-300, std::numeric_limits<double>::quiet_NaN()};
  std::vector<double> v;
  uint32_t s = seed;
  for (int k = 0; k < n; ++k) {
    s = s * 1664525u + 1013904223u;
    // The top byte picks the branch: below 60 a special value, 60 to 119 a whole number from -10
    // to 9, otherwise a widely spread value.
    const uint32_t pick = s >> 24;
    if (pick < 60) {
      v.push_back(specials[pick % 12]);
    } else if (pick < 120) {
      v.push_back(static_cast<double>(static_cast<int32_t>(s % 20) - 10));  // many ties
    } else {
      v.push_back((static_cast<double>(s) - 2147483648.0) * 1e-3);
    }
  }
  if (withDistinctEquals) {
    // Fixed slots, so n must be at least 14. With stride 3 only index 3 is a sorted element; 7, 11
    // and 13 lie between them.
    v[3] = -0.0;
    v[7] = 0.0;
    v[11] = NaNWithPayload(5);
    v[13] = -NaNWithPayload(9);
  }
  return v;
}

struct Case {
  // The values-only test searches this text for "distinct" and "signed zeros" to know what to
  // expect, so renaming a case can break it.
  std::string name;
  std::vector<double> values;
  int32_t stride;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"ties and specials", Mixed(3000, 7, false), 1});
  cases.push_back({"signed zeros and NaN payloads", Mixed(3000, 11, true), 1});
  cases.push_back({"strided", Mixed(4 * 700, 3, false), 4});
  cases.push_back({"strided with distinct equals", Mixed(3 * 900, 5, true), 3});
  std::vector<double> equal(1000, 2.0);
  cases.push_back({"all equal", equal, 1});
  std::vector<double> nans(600, std::numeric_limits<double>::quiet_NaN());
  nans[10] = 1.0;
  cases.push_back({"mostly NaN", nans, 1});
  return cases;
}

TEST(RadixSortTest, PositionsMatchTheShellSortBitForBit) {
  for (const Case& c : Cases()) {
    const int n = static_cast<int>(c.values.size()) / c.stride;
    for (int descending = 0; descending <= 1; ++descending) {
      std::vector<double> shell = c.values;
      std::vector<double> shellPositions(c.values.size(), 0.0);
      // Positions count from 1, and the slots between strided elements stay 0.
      for (int k = 0; k < n; ++k) shellPositions[int64_t{k} * c.stride] = k + 1.0;
      ShellSortRealWithIndex(n, shell.data(), shellPositions.data(), c.stride, descending);

      std::vector<double> radix = c.values;
      std::vector<double> radixPositions(c.values.size(), 0.0);
      std::vector<uint64_t> keys(2 * n);
      std::vector<uint32_t> order(2 * n);
      RadixSortRealWithPositions(n, radix.data(), radixPositions.data(), c.stride, descending,
                                 keys.data(), keys.data() + n, order.data(), order.data() + n);
      EXPECT_EQ(AllBits(radix), AllBits(shell)) << c.name << " descending " << descending;
      EXPECT_EQ(radixPositions, shellPositions) << c.name << " descending " << descending;
    }
  }
}

TEST(RadixSortTest, ValuesMatchTheShellSortWhereEqualValuesAgree) {
  for (const Case& c : Cases()) {
    const int n = static_cast<int>(c.values.size()) / c.stride;
    const bool distinct = HasDistinctEqualValues(n, c.values.data(), c.stride);
    EXPECT_EQ(distinct, c.name.find("distinct") != std::string::npos ||
                            c.name.find("signed zeros") != std::string::npos)
        << c.name;
    // Where equal values differ in bits, more than one bit sequence is correctly sorted, so an
    // exact match is not asked for.
    if (distinct) continue;
    for (int descending = 0; descending <= 1; ++descending) {
      std::vector<double> shell = c.values;
      ShellSortReal(n, shell.data(), c.stride, descending);
      std::vector<double> radix = c.values;
      std::vector<uint64_t> keys(2 * n);
      RadixSortReal(n, radix.data(), c.stride, descending, keys.data(), keys.data() + n);
      EXPECT_EQ(AllBits(radix), AllBits(shell)) << c.name << " descending " << descending;
    }
  }
}

// The order of the set operations: the Shell sort's with companions 0 ..
// n - 1 (-0 and +0 one value, NaNs last by position), the values unmoved.
TEST(RadixSortTest, OrderMatchesTheShellSortWithIndices) {
  std::vector<Case> cases = Cases();
  cases.push_back({"empty", {}, 1});
  cases.push_back({"one NaN", {std::numeric_limits<double>::quiet_NaN()}, 1});
  // The four zeros tie and keep their positions, so the expected order is 5, 0, 1, 3, 4, 2.
  cases.push_back({"zeros of both signs", {0.0, -0.0, 1.0, -0.0, 0.0, -1.0}, 1});
  for (const Case& c : cases) {
    if (c.stride != 1) continue;
    const int n = static_cast<int>(c.values.size());
    std::vector<double> shell = c.values;
    std::vector<double> companions(c.values.size());
    for (int k = 0; k < n; ++k) companions[static_cast<size_t>(k)] = k;
    ShellSortRealWithIndex(n, shell.data(), companions.data(), 1, 0);
    std::vector<uint32_t> expected;
    for (double k : companions) expected.push_back(static_cast<uint32_t>(k));

    std::vector<uint64_t> keys(2 * c.values.size());
    std::vector<uint32_t> order(c.values.size());
    std::vector<uint32_t> spare(c.values.size());
    const std::vector<double> values = c.values;
    EXPECT_TRUE(
        RadixOrderReal(n, values.data(), keys.data(), keys.data() + n, order.data(), spare.data()))
        << c.name;
    EXPECT_EQ(order, expected) << c.name;
    EXPECT_EQ(AllBits(values), AllBits(c.values)) << c.name;
  }
}

TEST(RadixSortTest, KeysSortStablyWithTheirPlaces) {
  // Repeated keys test stability: the 5s at 0, 3 and 7 must stay in that order. The key 1 << 40
  // has only zeros in its low 32 bits, so a sort that ignored the high half would place it among
  // the 0s.
  const std::vector<uint64_t> input = {5, ~uint64_t{0}, 0, 5, uint64_t{1} << 40, 0, 7, 5};
  std::vector<uint64_t> keys = input;
  std::vector<uint64_t> spareKeys(keys.size());
  std::vector<uint32_t> order(keys.size());
  std::vector<uint32_t> spareOrder(keys.size());
  const int n = static_cast<int>(keys.size());
  EXPECT_TRUE(RadixOrderKeys(n, keys.data(), spareKeys.data(), order.data(), spareOrder.data()));
  EXPECT_EQ(order, (std::vector<uint32_t>{2, 5, 0, 3, 7, 6, 4, 1}));
  // The sorted keys must end up in the caller's first buffer, not in the spare one, and agree with
  // the places in order.
  for (int k = 0; k < n; ++k)
    EXPECT_EQ(keys[static_cast<size_t>(k)], input[order[static_cast<size_t>(k)]]);
}

}  // namespace
}  // namespace kx
