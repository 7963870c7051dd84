// Concatenation of lists, cells, structures and structure arrays, the
// conforming of structure fields, structmerge, and the stacking of a list
// of structures into a structure array.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/lib/array/numerics_fixture.h"

namespace kx {
namespace {

using testing::NumericsTest;

class ConcatContainersTest : public NumericsTest {
 protected:
  void PushCellOf(const std::vector<double>& values, int32_t rows, int32_t cols) {
    PushScalarList(values);
    ASSERT_EQ(ReshapeTopContainer(ctx, 2, std::vector<int32_t>{rows, cols}.data()), kOk);
  }
  // A structure array of the structures with fields a and b given by pairs.
  void PushStructArray(const std::vector<std::pair<double, double>>& ab) {
    for (const auto& p : ab) PushStruct({{"a", p.first}, {"b", p.second}});
    PushList(static_cast<int>(ab.size()));
    ASSERT_EQ(StructListToStructArray(ctx), kOk);
    const int32_t dims[2] = {1, static_cast<int32_t>(ab.size())};
    ASSERT_EQ(ReshapeTopContainer(ctx, 2, dims), kOk);
  }
};

TEST_F(ConcatContainersTest, ListsAndCells) {
  // Two lists of lengths 2 and 3 side by side are a 1x5 cell.
  PushScalarList({1, 2});
  PushScalarList({3, 4, 5});
  ASSERT_EQ(ConcatenateValues(ctx, 2, 2), kOk);
  ASSERT_EQ(Depth(), 1);
  int32_t kind = 0;
  EXPECT_EQ(ContainerDims(&kind), (std::vector<int32_t>{1, 5}));
  EXPECT_EQ(kind, kContCell);
  EXPECT_EQ(ElementScalars(), (std::vector<double>{1, 2, 3, 4, 5}));
  PopValues(ctx, 1);

  // Vertically they do not fit.
  PushScalarList({1, 2});
  PushScalarList({3, 4, 5});
  EXPECT_EQ(ConcatenateValues(ctx, 2, 1), kErrIncompSize);
  PopValues(ctx, Depth());

  // A 2x1 cell on top of a list of one: the list counts as a 1x1 row.
  PushCellOf({1, 2}, 2, 1);
  PushScalarList({3});
  ASSERT_EQ(ConcatenateValues(ctx, 2, 1), kOk);
  EXPECT_EQ(ContainerDims(&kind), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(ElementScalars(), (std::vector<double>{1, 2, 3}));
  PopValues(ctx, 1);

  // cat(3, {1, 2}, {3, 4}) is a 1x2x2 cell.
  PushScalar(3);
  PushCellOf({1, 2}, 1, 2);
  PushCellOf({3, 4}, 1, 2);
  ASSERT_EQ(ConcatenateValues(ctx, 3, -1), kOk);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(ContainerDims(&kind), (std::vector<int32_t>{1, 2, 2}));
  EXPECT_EQ(ElementScalars(), (std::vector<double>{1, 2, 3, 4}));
  PopValues(ctx, 1);

  // Empty lists take no part; two of them give the empty list.
  PushList(0);
  PushScalarList({7});
  PushList(0);
  ASSERT_EQ(ConcatenateValues(ctx, 3, 2), kOk);
  EXPECT_EQ(ElementScalars(), (std::vector<double>{7}));
  PopValues(ctx, 1);
  PushList(0);
  PushList(0);
  ASSERT_EQ(ConcatenateValues(ctx, 2, 2), kOk);
  EXPECT_EQ(Desc(0).aux, kContList);
  EXPECT_EQ(Desc(0).cells, 0);
  PopValues(ctx, 1);

  // A list and a structure are of different families.
  PushScalarList({1});
  PushStruct({{"a", 1}});
  EXPECT_EQ(ConcatenateValues(ctx, 2, 2), kErrWrongArgType);
}

TEST_F(ConcatContainersTest, StructuresMergeTheirFields) {
  // [s1, s2] with fields a, b and b, c: a 1x2 structure array with fields
  // b, c, a; missing fields are empty matrices.
  PushStruct({{"a", 1}, {"b", 2}});
  PushStruct({{"b", 3}, {"c", 4}});
  ASSERT_EQ(ConcatenateValues(ctx, 2, 2), kOk);
  ASSERT_EQ(Depth(), 1);
  int32_t kind = 0;
  EXPECT_EQ(ContainerDims(&kind), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(kind, kContStructArray);
  EXPECT_EQ(FieldNames(), "b,c,a");
  EXPECT_EQ(FieldValue(1, "a"), 1);
  EXPECT_EQ(FieldValue(1, "b"), 2);
  EXPECT_TRUE(std::isnan(FieldValue(1, "c")));
  EXPECT_TRUE(std::isnan(FieldValue(2, "a")));
  EXPECT_EQ(FieldValue(2, "c"), 4);
  PopValues(ctx, 1);

  // A structure array below a structure.
  PushStructArray({{1, 2}, {3, 4}});
  PushStruct({{"b", 6}, {"a", 5}});
  EXPECT_EQ(ConcatenateValues(ctx, 2, 1), kErrIncompSize);  // 1x2 over 1x1
  PopValues(ctx, Depth());
  PushStructArray({{1, 2}, {3, 4}});
  PushStruct({{"b", 6}, {"a", 5}});
  ASSERT_EQ(ConcatenateValues(ctx, 2, 2), kOk);
  EXPECT_EQ(ContainerDims(&kind), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(FieldNames(), "b,a");
  EXPECT_EQ(FieldValue(1, "a"), 1);
  EXPECT_EQ(FieldValue(3, "a"), 5);
  EXPECT_EQ(FieldValue(3, "b"), 6);
}

TEST_F(ConcatContainersTest, StructListToStructArrayUsesConcatenation) {
  // Structures with different fields now stack, their fields merged.
  PushStruct({{"a", 1}});
  PushStruct({{"b", 2}});
  PushList(2);
  ASSERT_EQ(StructListToStructArray(ctx), kOk);
  int32_t kind = 0;
  EXPECT_EQ(ContainerDims(&kind), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(FieldNames(), "b,a");
  EXPECT_EQ(FieldValue(1, "a"), 1);
  EXPECT_EQ(FieldValue(2, "b"), 2);
  PopValues(ctx, 1);

  // A list holding a structure and a number is refused and left alone.
  PushStruct({{"a", 1}});
  PushScalar(1);
  PushList(2);
  const ValueDescriptor before = Desc(0);
  EXPECT_EQ(StructListToStructArray(ctx), kErrWrongType);
  EXPECT_EQ(Depth(), 1);
  EXPECT_EQ(Desc(0).cells, before.cells);
}

TEST_F(ConcatContainersTest, ConformStructFields) {
  const KeyId keys[3] = {Key("c"), Key("a"), Key("z")};
  PushStruct({{"a", 1}, {"b", 2}, {"c", 3}});
  // The key row must lie below the structure: keep it in host memory here.
  ASSERT_EQ(ConformStructFields(ctx, keys, 3), kOk);
  EXPECT_EQ(FieldNames(), "c,a,z");
  EXPECT_EQ(FieldValue(1, "c"), 3);
  EXPECT_TRUE(std::isnan(FieldValue(1, "z")));
  // Already in that order: nothing changes.
  const int32_t cells = Desc(0).cells;
  ASSERT_EQ(ConformStructFields(ctx, keys, 3), kOk);
  EXPECT_EQ(Desc(0).cells, cells);
  PopValues(ctx, 1);

  PushStructArray({{1, 2}, {3, 4}});
  const KeyId one[1] = {Key("b")};
  ASSERT_EQ(ConformStructFields(ctx, one, 1), kOk);
  int32_t kind = 0;
  EXPECT_EQ(ContainerDims(&kind), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(FieldNames(), "b");
  EXPECT_EQ(FieldValue(2, "b"), 4);
  PopValues(ctx, 1);

  PushScalarList({1});
  EXPECT_EQ(ConformStructFields(ctx, keys, 1), kErrWrongType);
  PopValues(ctx, 1);
  PushScalar(1);
  EXPECT_EQ(ConformStructFields(ctx, keys, 1), kErrWrongType);
}

TEST_F(ConcatContainersTest, Structmerge) {
  // A 1x1 structure (a, b) merged with a 1x3 array (b, c): 1x3 with fields
  // a, b, c; a from the scalar in every element, b from the array.
  PushStruct({{"a", 10}, {"b", 20}});
  for (double k : {1, 2, 3}) PushStruct({{"b", k}, {"c", 100 + k}});
  PushList(3);
  ASSERT_EQ(StructListToStructArray(ctx), kOk);
  ASSERT_EQ(ReshapeTopContainer(ctx, 2, std::vector<int32_t>{1, 3}.data()), kOk);
  ASSERT_EQ(structmerge(ctx), kOk);
  ASSERT_EQ(Depth(), 1);
  int32_t kind = 0;
  EXPECT_EQ(ContainerDims(&kind), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(FieldNames(), "a,b,c");
  for (int32_t e = 1; e <= 3; ++e) {
    EXPECT_EQ(FieldValue(e, "a"), 10);
    EXPECT_EQ(FieldValue(e, "b"), e);
    EXPECT_EQ(FieldValue(e, "c"), 100 + e);
  }
  PopValues(ctx, 1);

  // Two structures: one structure, s2 winning on common fields.
  PushStruct({{"a", 1}, {"b", 2}});
  PushStruct({{"b", 3}});
  ASSERT_EQ(structmerge(ctx), kOk);
  EXPECT_EQ(Desc(0).aux, kContStruct);
  EXPECT_EQ(FieldNames(), "a,b");
  EXPECT_EQ(FieldValue(1, "b"), 3);
  PopValues(ctx, 1);

  PushStructArray({{1, 2}, {3, 4}});
  PushStructArray({{1, 2}, {3, 4}, {5, 6}});
  EXPECT_EQ(structmerge(ctx), kErrIncompSize);
  PopValues(ctx, Depth());
  PushStruct({{"a", 1}});
  PushScalar(1);
  EXPECT_EQ(structmerge(ctx), kErrWrongArgType);
}

}  // namespace
}  // namespace kx
