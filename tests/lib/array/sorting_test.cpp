// Sorting: the double kernels (NaN last in both directions, stable with
// companions, complex order by modulus, absolute real part and imaginary
// part with NaN parts last), the comparators, and the sort operation on
// every class, along a dimension, with positions, and on lists of strings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/values/containers.h"
#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

using testing::ArrayTest;
using testing::SameDoubles;
using testing::TopValue;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SortKernelTest, RealNaNLastBothWays) {
  std::vector<double> v = {3, kNaN, 1, kNaN, 2, -0.5};
  ShellSortReal(6, v.data(), 1, 0);
  EXPECT_TRUE(SameDoubles(v, {-0.5, 1, 2, 3, kNaN, kNaN}));
  ShellSortReal(6, v.data(), 1, 1);
  EXPECT_TRUE(SameDoubles(v, {3, 2, 1, -0.5, kNaN, kNaN}));
  // A stride walks a column; a negative one walks it backward.
  std::vector<double> m = {5, 0, 4, 0, 6, 0};
  ShellSortReal(3, m.data(), 2, 0);
  EXPECT_EQ(m, (std::vector<double>{4, 0, 5, 0, 6, 0}));
  ShellSortReal(3, m.data() + 4, -2, 0);
  EXPECT_EQ(m, (std::vector<double>{6, 0, 5, 0, 4, 0}));
}

TEST(SortKernelTest, CompanionsMakeTheSortStable) {
  // Many equal values and NaNs: each run keeps ascending companions.
  std::vector<double> v;
  std::vector<double> c;
  for (int i = 0; i < 60; ++i) {
    v.push_back(i % 7 == 0 ? kNaN : static_cast<double>((i * 5) % 3));
    c.push_back(i + 1);
  }
  for (int descending = 0; descending <= 1; ++descending) {
    std::vector<double> values = v;
    std::vector<double> companions = c;
    ShellSortRealWithIndex(60, values.data(), companions.data(), 1, descending);
    for (int k = 1; k < 60; ++k) {
      const double a = values[k - 1];
      const double b = values[k];
      if (std::isnan(b)) {
        if (std::isnan(a)) {
          EXPECT_LT(companions[k - 1], companions[k]);
        }
        continue;
      }
      ASSERT_FALSE(std::isnan(a));
      EXPECT_TRUE(descending ? a >= b : a <= b);
      if (a == b) {
        EXPECT_LT(companions[k - 1], companions[k]);
      }
      EXPECT_EQ(values[k], v[static_cast<size_t>(companions[k]) - 1]);  // moved together
    }
  }
}

TEST(SortKernelTest, ComplexOrder) {
  // 1+i, -1, 0.5, i, NaN+i, 1: moduli 2, 1, 0.25, 1, -, 1.
  std::vector<double> re = {1, -1, 0.5, 0, kNaN, 1};
  std::vector<double> im = {1, 0, 0, 1, 1, 0};
  std::vector<double> c = {1, 2, 3, 4, 5, 6};
  ShellSortComplex(6, c.data(), re.data(), im.data(), 1, 0);
  // Modulus 1: i (|re| 0) first, then -1 and 1 (same |re|, same im: equal,
  // so by position); NaN last.
  EXPECT_EQ(c, (std::vector<double>{3, 4, 2, 6, 1, 5}));
  ShellSortComplex(6, c.data(), re.data(), im.data(), 1, 1);
  EXPECT_EQ(c, (std::vector<double>{1, 2, 6, 4, 3, 5}));
  // Without companions the values still end in order.
  re = {2, 0, kNaN};
  im = {0, 1, 0};
  ShellSortComplex(3, nullptr, re.data(), im.data(), 1, 0);
  EXPECT_TRUE(SameDoubles(re, {0, 2, kNaN}));
}

TEST(SortKernelTest, CarriedIntsAndComparators) {
  std::vector<double> v = {3, 1, 2};
  std::vector<int32_t> carried = {30, 10, 20};
  ShellSortRealCarryInts(3, carried.data(), v.data(), 1);
  EXPECT_EQ(carried, (std::vector<int32_t>{10, 20, 30}));
  // Walking backward (the singular value sort): ascending from the last
  // element, so descending from the first, the ints along at the same
  // stride.
  v = {2, 5, 1, 4};
  carried = {0, 1, 2, 3};
  ShellSortRealCarryInts(4, carried.data() + 3, v.data() + 3, -1);
  EXPECT_EQ(v, (std::vector<double>{5, 4, 2, 1}));
  EXPECT_EQ(carried, (std::vector<int32_t>{1, 3, 0, 2}));

  const int64_t big[] = {INT64_MIN, -1, 0, INT64_MAX};
  ElementCompareContext c{big, nullptr, 1, 1};
  EXPECT_EQ(CompareInt64Elements(0, 1, &c), -1);
  EXPECT_EQ(CompareInt64Elements(3, 2, &c), 1);
  EXPECT_EQ(CompareUint64Elements(1, 3, &c), 1);  // all ones is the largest unsigned
  const uint8_t bytes[] = {200, 100, 200};
  c = ElementCompareContext{bytes, nullptr, 1, 1};
  EXPECT_EQ(CompareUint8Elements(0, 1, &c), 1);
  EXPECT_EQ(CompareInt8Elements(0, 1, &c), -1);  // 200 is -56 as int8
  EXPECT_EQ(CompareUint8Elements(0, 2, &c), 0);
  EXPECT_EQ(IntegerComparatorFor(kElemChar), CompareUint16Elements);
  EXPECT_EQ(IntegerComparatorFor(kElemDouble), nullptr);

  const float singles[] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f};
  c = ElementCompareContext{singles, nullptr, 1, 1};
  EXPECT_EQ(CompareSingleElements(1, 0, &c), 1);  // NaN after numbers ascending
  c.nanLast = 0;
  EXPECT_EQ(CompareSingleElements(1, 0, &c), -1);  // negated by a descending sort
  EXPECT_EQ(CompareSingleElements(1, 1, &c), 0);
  // Complex singles: 2 and 2i tie on modulus; 2i has the smaller real part.
  const float re[] = {2.0f, 0.0f};
  const float im[] = {0.0f, 2.0f};
  c = ElementCompareContext{re, im, 1, 1};
  EXPECT_EQ(CompareSingleElements(0, 1, &c), 1);
}

class SortTest : public ArrayTest {
 protected:
  // The strings of the list on top, popped.
  std::vector<std::string> PopStrings() {
    EXPECT_EQ(Desc(0).flags, kFlagContainer);
    EXPECT_EQ(Desc(0).aux, kContList);
    int32_t count = 0;
    EXPECT_EQ(ExplodeTopContainer(ctx, &count), kOk);
    std::vector<std::string> items(count);
    for (int32_t k = count - 1; k >= 0; --k) {
      const TopValue t = Top();
      for (double u : t.re) items[k].push_back(static_cast<char>(u));
      PopValues(ctx, 1);
    }
    return items;
  }
  void PushStrings(const std::vector<std::string>& items, bool cell) {
    for (const std::string& s : items) PushText(s);
    PushList(static_cast<int>(items.size()));
    if (cell) {
      const int32_t dims[2] = {1, static_cast<int32_t>(items.size())};
      ASSERT_EQ(ReshapeTopContainer(ctx, 2, dims), kOk);
      ASSERT_EQ(Desc(0).aux, kContCell);
    }
  }
};

TEST_F(SortTest, Doubles) {
  PushRow({3, kNaN, 1, 2});
  ASSERT_EQ(sort(ctx, 1, 1), kOk);
  ExpectTop(kElemDouble, {1, 4}, {1, 2, 3, kNaN});
  PopValues(ctx, 1);
  PushRow({3, kNaN, 1, 2});
  PushText("descend");
  ASSERT_EQ(sort(ctx, 2, 1), kOk);
  ExpectTop(kElemDouble, {1, 4}, {3, 2, 1, kNaN});
  PopValues(ctx, 1);
  // Positions, equal values in their original order.
  PushRow({2, 1, 2, 1});
  ASSERT_EQ(sort(ctx, 1, 2), kOk);
  ExpectTop(kElemDouble, {1, 4}, {1, 1, 2, 2});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {1, 4}, {2, 4, 1, 3});
  PopValues(ctx, 1);
  // Descending positions keep equal values in order too; NaN last.
  PushRow({kNaN, 2, 1, 2, kNaN});
  PushText("d");
  ASSERT_EQ(sort(ctx, 2, 2), kOk);
  ExpectTop(kElemDouble, {1, 5}, {2, 2, 1, kNaN, kNaN});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {1, 5}, {2, 4, 3, 1, 5});
  PopValues(ctx, 1);
  // Columns by default, rows with dimension 2.
  PushMatrix(2, 2, {3, 1, 2, 4});
  ASSERT_EQ(sort(ctx, 1, 1), kOk);
  ExpectTop(kElemDouble, {2, 2}, {2, 1, 3, 4});
  PopValues(ctx, 1);
  PushMatrix(2, 2, {3, 1, 2, 4});
  PushScalar(2);
  ASSERT_EQ(sort(ctx, 2, 2), kOk);
  ExpectTop(kElemDouble, {2, 2}, {1, 3, 2, 4});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {2, 2}, {2, 1, 1, 2});
  PopValues(ctx, 1);
  // A page-wise dimension of an N-D array.
  PushDoubles({1, 2, 2}, {4, 1, 3, 2});
  PushScalar(3);
  ASSERT_EQ(sort(ctx, 2, 1), kOk);
  ExpectTop(kElemDouble, {1, 2, 2}, {3, 1, 4, 2});
  PopValues(ctx, 1);
}

TEST_F(SortTest, ComplexValues) {
  PushRow({1, -1, 0.5}, {1, 0, 0});
  ASSERT_EQ(sort(ctx, 1, 1), kOk);
  ExpectTop(kElemComplexDouble, {1, 3}, {0.5, -1, 1}, {0, 0, 1});
  PopValues(ctx, 1);
  // i before 1 (equal moduli, smaller |re|); equal values keep their order;
  // a NaN part goes last in both directions.
  for (int descending = 0; descending <= 1; ++descending) {
    PushRow({1, kNaN, 0, 0}, {0, 1, 1, 1});
    if (descending) PushText("d");
    ASSERT_EQ(sort(ctx, 1 + descending, 2), kOk);
    PopValues(ctx, 1);
    ExpectTop(kElemDouble, {1, 4}, descending ? std::vector<double>{1, 3, 4, 2}
                                              : std::vector<double>{3, 4, 1, 2});
    PopValues(ctx, 1);
  }
}

TEST_F(SortTest, SingleIntegerCharLogical) {
  PushSingles({1, 3}, {2, std::numeric_limits<float>::quiet_NaN(), 1});
  ASSERT_EQ(sort(ctx, 1, 1), kOk);
  ExpectTop(kElemSingle, {1, 3}, {1, 2, kNaN});
  PopValues(ctx, 1);
  PushSingles({1, 3}, {2, std::numeric_limits<float>::quiet_NaN(), 1});
  PushText("d");
  ASSERT_EQ(sort(ctx, 2, 2), kOk);
  ExpectTop(kElemSingle, {1, 3}, {2, 1, kNaN});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {1, 3}, {1, 3, 2});
  PopValues(ctx, 1);
  PushInts(1, false, {1, 3}, {3, -1, 2});
  PushText("d");
  ASSERT_EQ(sort(ctx, 2, 1), kOk);
  ExpectTop(kElemInt8, {1, 3}, {3, 2, -1});
  PopValues(ctx, 1);
  PushInts(8, true, {2, 1}, {-1, 5});  // 2^64 - 1 and 5
  ASSERT_EQ(sort(ctx, 1, 2), kOk);
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {2, 1}, {2, 1});
  PopValues(ctx, 1);
  PushText("dcab");
  ASSERT_EQ(sort(ctx, 1, 1), kOk);
  ExpectTop(kElemChar, {1, 4}, {'a', 'b', 'c', 'd'});
  PopValues(ctx, 1);
  PushLogicals({1, 3}, {1, 0, 1});
  ASSERT_EQ(sort(ctx, 1, 1), kOk);
  ExpectTop(kElemLogical, {1, 3}, {0, 1, 1});
  PopValues(ctx, 1);
}

TEST_F(SortTest, EdgesAndErrors) {
  const int depth = Depth();
  PushMatrix(0, 0, {});
  ASSERT_EQ(sort(ctx, 1, 1), kOk);
  ExpectTop(kElemDouble, {0, 0}, {});
  PopValues(ctx, 1);
  PushScalar(7);
  ASSERT_EQ(sort(ctx, 1, 2), kOk);
  ExpectTop(kElemDouble, {1, 1}, {7});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {1, 1}, {1});
  PopValues(ctx, 1);
  PushRow({3, 1});
  ASSERT_EQ(sort(ctx, 1, 0), kOk);  // no output: nothing is left
  EXPECT_EQ(Depth(), depth);
  PushRow({3, 1, 2});
  PushText("x");
  EXPECT_EQ(sort(ctx, 2, 1), kErrUnknownOpt);
  PopValues(ctx, Depth() - depth);
  PushRow({3, 1, 2});
  PushScalar(0);
  EXPECT_EQ(sort(ctx, 2, 1), kErrBadDim);
  PopValues(ctx, Depth() - depth);
}

TEST_F(SortTest, ListsOfStrings) {
  PushStrings({"pear", "apple", "app"}, true);  // a cell array gives a list too
  ASSERT_EQ(sort(ctx, 1, 1), kOk);
  EXPECT_EQ(PopStrings(), (std::vector<std::string>{"app", "apple", "pear"}));
  // Equal strings keep their order in both directions.
  PushStrings({"b", "a", "b"}, false);
  ASSERT_EQ(sort(ctx, 1, 2), kOk);
  EXPECT_EQ(PopStrings(), (std::vector<std::string>{"a", "b", "b"}));
  ExpectTop(kElemDouble, {1, 3}, {2, 1, 3});
  PopValues(ctx, 1);
  PushStrings({"b", "a", "b", ""}, false);
  PushText("descend");
  ASSERT_EQ(sort(ctx, 2, 2), kOk);
  EXPECT_EQ(PopStrings(), (std::vector<std::string>{"b", "b", "a", ""}));
  ExpectTop(kElemDouble, {1, 4}, {1, 3, 2, 4});
  PopValues(ctx, 1);
  // The comparator over strings lying on the stack: item i at depth i + 1,
  // the opposite of the string order.
  PushText("b");
  PushText("ab");
  PushScalar(0);
  EXPECT_EQ(CompareStringElements(0, 1, ctx), 1);
  EXPECT_EQ(CompareStringElements(1, 0, ctx), -1);
  EXPECT_EQ(CompareStringElements(1, 1, ctx), 0);
  PopValues(ctx, 3);
  // The empty list.
  PushList(0);
  ASSERT_EQ(sort(ctx, 1, 1), kOk);
  EXPECT_TRUE(PopStrings().empty());
  const int depth = Depth();
  PushText("a");
  PushScalar(1);
  PushList(2);
  EXPECT_EQ(sort(ctx, 1, 1), kErrWrongType);  // an item that is not a string
  PopValues(ctx, Depth() - depth);
  PushStrings({"a"}, false);
  PushScalar(1);
  EXPECT_EQ(sort(ctx, 2, 1), kErrWrongType);  // no dimension for lists
  PopValues(ctx, Depth() - depth);
  PushStrings({"a"}, false);
  PushScalar(1);
  PushScalar(2);
  PushText("a");
  EXPECT_EQ(sort(ctx, 4, 1), kErrTooManyArgin);
  PopValues(ctx, Depth() - depth);
}

}  // namespace
}  // namespace kx
