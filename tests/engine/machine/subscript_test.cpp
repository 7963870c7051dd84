// Subscripts called directly: offsets in the row-by-row page layout, the
// checks of index values, extraction shapes, assignment with conversion and
// growth, deletion plans, and the element tables of containers.
#include "engine/machine/subscript.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/status/status.h"
#include "tests/engine/core/indexing_fixture.h"

namespace kx {
namespace {

using Vec = std::vector<double>;
using Shape = std::vector<int32_t>;

class SubscriptTest : public testing::IndexingTest {
 protected:
  // Indexes the array at position k below its k index values; the result
  // replaces them all.
  Status Extract(int32_t n, int32_t mask) {
    int32_t k = 0;
    Status status = CheckIndexArguments(ctx, mask, n, true, &k);
    if (status != 0) return status;
    ArrayLayout target = View(k);
    status = ExtractSubarray(ctx, target, n, mask, 0);
    if (status != 0) return status;
    return DropBelowResults(ctx, 1, k + 1);
  }
  // The target, the right-hand side, then the index values: the target is
  // replaced by the assigned array. (The target lies below the right-hand
  // side, which the assignment converts in place.)
  Status Assign(int32_t n, int32_t mask) {
    int32_t k = 0;
    Status status = CheckIndexArguments(ctx, mask, n, false, &k);
    if (status != 0) return status;
    ArrayLayout target = View(k + 1);
    bool replaced = false;
    int32_t bad = -1;
    status = AssignSubarray(ctx, &target, n, mask, 0, k, &replaced, &bad);
    if (status != 0) return status;
    if (replaced) return DropBelowResults(ctx, 1, k + 2);  // the new array replaces all
    PopValues(ctx, k + 1);                                 // the target, written in place, stays
    return kOk;
  }
};

TEST_F(SubscriptTest, OffsetsFollowTheRowByRowPages) {
  const int32_t dims[3] = {3, 4, 2};
  const int32_t rowTwoColumnThree[2] = {1, 2};
  EXPECT_EQ(LinearOffsetFromSubscripts(2, rowTwoColumnThree, 2, dims), 6);
  const int32_t secondPage[3] = {1, 2, 1};
  EXPECT_EQ(LinearOffsetFromSubscripts(3, secondPage, 3, dims), 18);
  const int32_t beyond[3] = {0, 1, 0};
  EXPECT_EQ(LinearOffsetFromSubscripts(3, beyond, 2, dims), 1);
  EXPECT_EQ(LinearOffsetFromSubscripts(1, rowTwoColumnThree, 2, dims), 1);
  EXPECT_EQ(LinearOffsetFromSubscripts(0, nullptr, 2, dims), 0);

  struct Split {
    int32_t dim, chosen;
    int64_t inner, along, outer;
  } cases[] = {{0, 0, 4, 3, 2}, {1, 1, 1, 4, 6}, {2, 2, 12, 2, 1}, {-1, 0, 4, 3, 2}};
  for (const Split& c : cases) {
    int32_t dim = c.dim;
    int64_t inner = 0, along = 0, outer = 0;
    SplitSizeAtDimension(&dim, 3, dims, &inner, &along, &outer);
    EXPECT_EQ(dim, c.chosen);
    EXPECT_EQ(inner, c.inner) << c.dim;
    EXPECT_EQ(along, c.along) << c.dim;
    EXPECT_EQ(outer, c.outer) << c.dim;
  }
  const int32_t column[2] = {1, 5};
  int32_t dim = -1;
  int64_t inner = 0, along = 0, outer = 0;
  SplitSizeAtDimension(&dim, 2, column, &inner, &along, &outer);
  EXPECT_EQ(dim, 1);
  EXPECT_EQ(along, 5);
}

TEST_F(SubscriptTest, LinearIndexingFollowsStorageOrder) {
  PushMatrix(2, 2, {1, 2, 3, 4});
  PushScalar(2);
  ASSERT_EQ(Extract(1, 0), kOk);
  EXPECT_EQ(Elements(0), Vec({2}));
  PopValues(ctx, 1);

  PushMatrix(2, 2, {1, 2, 3, 4});
  PushScalar(3);
  ASSERT_EQ(Extract(1, 0), kOk);
  EXPECT_EQ(Elements(0), Vec({3}));
  PopValues(ctx, 1);

  // a(:) of a 3x4 matrix: a 12x1 column, row by row.
  PushMatrix(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  ASSERT_EQ(Extract(1, 1), kOk);
  EXPECT_EQ(Dims(0), Shape({12, 1}));
  EXPECT_EQ(Elements(0), Vec({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(Depth(), 1);
}

TEST_F(SubscriptTest, ShapeOfTheResultFollowsTargetAndIndex) {
  struct Case {
    int32_t rows, cols;
    bool columnIndex;
    Shape expected;
  } cases[] = {
      {5, 1, false, {2, 1}},                         // a column indexed by a row stays a column
      {1, 5, false, {1, 2}}, {1, 5, true, {1, 2}},   // a row indexed by a column stays a row
      {3, 4, false, {1, 2}},                         // a matrix takes the index's shape
      {3, 4, true, {2, 1}},  {1, 1, false, {2, 1}},  // the column test comes first
  };
  for (const Case& c : cases) {
    std::vector<double> values(static_cast<size_t>(c.rows * c.cols), 1.0);
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, c.rows, c.cols, &re, nullptr), kOk);
    for (size_t i = 0; i < values.size(); ++i) re[i] = values[i];
    if (c.columnIndex) {
      PushMatrix(2, 1, {1, 1});
    } else {
      PushRow({1, 1});
    }
    ASSERT_EQ(Extract(1, 0), kOk) << c.rows << "x" << c.cols;
    EXPECT_EQ(Dims(0), c.expected) << c.rows << "x" << c.cols << " " << c.columnIndex;
    PopValues(ctx, 1);
  }
  // A mask on a row gives a row, on anything else a column.
  PushRow({1, 2, 3});
  PushLogicalRow({1, 0, 1});
  ASSERT_EQ(Extract(1, 0), kOk);
  EXPECT_EQ(Dims(0), Shape({1, 2}));
  EXPECT_EQ(Elements(0), Vec({1, 3}));
  PopValues(ctx, 1);
  // Several subscripts: the counts; a trailing colon covers the other dims.
  PushZeros({2, 3, 4});
  PushScalar(1);
  ASSERT_EQ(Extract(2, 2), kOk);
  EXPECT_EQ(Dims(0), Shape({1, 3, 4}));
  EXPECT_EQ(Depth(), 1);
}

TEST_F(SubscriptTest, BadIndexValuesAndSizes) {
  struct Case {
    const char* what;
    Status expected;
  } cases[] = {{"zero", kErrIndexOutOfRange},     {"negative", kErrIndexOutOfRange},
               {"fraction", kErrNonIntegerIndex}, {"struct", kErrBadIndexType},
               {"beyond", kErrIndexOutOfRange},   {"nan", kErrNonIntegerIndex},
               {"mask11", kErrIncompSizeSel}};
  for (const Case& c : cases) {
    const int depth = Depth();
    PushMatrix(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const std::string what = c.what;
    if (what == "zero") PushScalar(0);
    if (what == "negative") PushScalar(-1);
    if (what == "fraction") PushScalar(1.5);
    if (what == "struct") {
      ASSERT_EQ(PushEmptyStruct(ctx), kOk);
    }
    if (what == "beyond") PushScalar(13);
    if (what == "nan") PushScalar(std::nan(""));
    if (what == "mask11") PushLogicalRow({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(Extract(1, 0), c.expected) << c.what;
    PopValues(ctx, Depth() - depth);
  }
  // a(1, 2) on a 2x3x4 array names too few dimensions.
  PushZeros({2, 3, 4});
  PushScalar(1);
  PushScalar(2);
  EXPECT_EQ(Extract(2, 0), kErrWrongNumInd);
  PopValues(ctx, 3);
  // More than 16 subscripts.
  PushZeros({2, 2});
  for (int i = 0; i < 17; ++i) PushScalar(1);
  EXPECT_EQ(Extract(17, 0), kErrOutOfRangeArg);
}

TEST_F(SubscriptTest, AssignmentGrowsRowsAndColumnsOnly) {
  // a(5) = 7 on a 1x3 row.
  PushRow({1, 2, 3});
  PushScalar(7);
  PushScalar(5);
  ASSERT_EQ(Assign(1, 0), kOk);
  EXPECT_EQ(Dims(0), Shape({1, 5}));
  EXPECT_EQ(Elements(0), Vec({1, 2, 3, 0, 7}));
  PopValues(ctx, 1);
  // The largest index decides, whatever the order.
  PushRow({1, 2, 3});
  PushRow({8, 9});
  PushRow({5, 4});
  ASSERT_EQ(Assign(1, 0), kOk);
  EXPECT_EQ(Elements(0), Vec({1, 2, 3, 9, 8}));
  PopValues(ctx, 1);
  // A column grows as a column; a matrix cannot grow linearly.
  PushMatrix(2, 1, {1, 2});
  PushScalar(1);
  PushScalar(4);
  ASSERT_EQ(Assign(1, 0), kOk);
  EXPECT_EQ(Dims(0), Shape({4, 1}));
  PopValues(ctx, 1);
  PushMatrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  PushScalar(1);
  PushScalar(10);
  EXPECT_EQ(Assign(1, 0), kErrIndexOutOfRange);
  PopValues(ctx, 3);
  // x(2, 4) = 1 on a 2x2 matrix grows it with zeros.
  PushMatrix(2, 2, {1, 2, 3, 4});
  PushScalar(1);
  PushScalar(2);
  PushScalar(4);
  ASSERT_EQ(Assign(2, 0), kOk);
  EXPECT_EQ(Dims(0), Shape({2, 4}));
  EXPECT_EQ(Elements(0), Vec({1, 2, 0, 0, 3, 4, 0, 1}));
  EXPECT_EQ(Depth(), 1);
}

TEST_F(SubscriptTest, AssignmentConvertsToTheTargetClass) {
  // y(2) = 300 and y(3) = 2.7 on an int8 row wrap and truncate.
  PushInt8Row({1, 2, 3});
  PushScalar(300);
  PushScalar(2);
  ASSERT_EQ(Assign(1, 0), kOk);
  PushScalar(2.7);
  PushScalar(3);
  ASSERT_EQ(Assign(1, 0), kOk);
  EXPECT_EQ(View(0).code, kElemInt8);
  EXPECT_EQ(Elements(0), Vec({1, 44, 2}));
  PopValues(ctx, 1);
  // t(1) = 66.9 on a char row stores 'B'.
  PushText("abc");
  PushScalar(66.9);
  PushScalar(1);
  ASSERT_EQ(Assign(1, 0), kOk);
  EXPECT_EQ(Text(0), "Bbc");
  PopValues(ctx, 1);
  // m(2) = 5 on a logical array stores the byte 5.
  PushLogicalRow({1, 0, 1});
  PushScalar(5);
  PushScalar(2);
  ASSERT_EQ(Assign(1, 0), kOk);
  EXPECT_EQ(View(0).kind, kBlockLogicalArray);
  EXPECT_EQ(View(0).re[1], 5);
  PopValues(ctx, 1);
  // x(2) = int8(5) on a double row stores the double 5.
  PushRow({1, 2, 3});
  PushInt8Row({5});
  PushScalar(2);
  ASSERT_EQ(Assign(1, 0), kOk);
  EXPECT_EQ(View(0).code, kElemDouble);
  EXPECT_EQ(Elements(0), Vec({1, 5, 3}));
  PopValues(ctx, 1);
  // x(2) = 1i makes the whole row complex.
  PushRow({1, 2, 3});
  ASSERT_EQ(PushComplexScalar(ctx, 0, 1), kOk);
  PushScalar(2);
  ASSERT_EQ(Assign(1, 0), kOk);
  EXPECT_EQ(Desc(0).flags, kFlagComplex);
  EXPECT_EQ(Elements(0), Vec({1, 0, 3}));
  EXPECT_EQ(Imaginary(0), Vec({0, 1, 0}));
  EXPECT_EQ(Depth(), 1);
}

TEST_F(SubscriptTest, RepeatedPositionsTakeTheLastValue) {
  PushRow({1, 2, 3});
  PushRow({5, 6, 7});
  PushRow({2, 2, 2});
  ASSERT_EQ(Assign(1, 0), kOk);
  EXPECT_EQ(Elements(0), Vec({1, 7, 3}));
  PopValues(ctx, 1);
  // The count of the right-hand side must match the selection.
  PushRow({1, 2, 3});
  PushRow({5, 6});
  PushRow({1, 2, 3});
  EXPECT_EQ(Assign(1, 0), kErrIncompAsgnSize);
}

TEST_F(SubscriptTest, DeletionPlans) {
  struct Case {
    const char* what;
    Status status;
    DeletionPlan::Action action;
    Shape newDims;
  } cases[] = {
      {"row", kOk, DeletionPlan::kDeleteSome, {2, 4}},
      {"allColumns", kOk, DeletionPlan::kDeleteSome, {0, 0}},
      {"element", kErrDelMultipleDim, DeletionPlan::kDeleteNothing, {}},
      {"empty", kOk, DeletionPlan::kDeleteNothing, {}},
      {"colons", kOk, DeletionPlan::kDeleteAll, {}},
  };
  for (const Case& c : cases) {
    const int depth = Depth();
    PushMatrix(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const std::string what = c.what;
    int32_t n = 2, mask = 0;
    if (what == "row") {
      PushScalar(2);
      mask = 2;
    } else if (what == "allColumns") {
      PushRow({1, 2, 3, 4});
      mask = 1;
    } else if (what == "element") {
      PushScalar(1);
      PushScalar(2);
    } else if (what == "empty") {
      ASSERT_EQ(PushEmptyMatrix(ctx), kOk);
      n = 1;
    } else {
      mask = 3;
    }
    const int k = Depth() - depth - 1;
    ArrayLayout target = View(k);
    DeletionPlan plan;
    EXPECT_EQ(PrepareDeletion(ctx, target.ndims, target.dims, n, mask, 0, &plan), c.status)
        << c.what;
    EXPECT_EQ(plan.action, c.action) << c.what;
    if (plan.action == DeletionPlan::kDeleteSome) {
      EXPECT_EQ(Shape(plan.newDims, plan.newDims + plan.newNdims), c.newDims) << c.what;
      ASSERT_EQ(PushRemainingElements(ctx, target, plan), kOk);
      if (what == "row") {
        EXPECT_EQ(Elements(0), Vec({1, 2, 3, 4, 9, 10, 11, 12}));
      }
    }
    PopValues(ctx, Depth() - depth);
  }
  // Linear deletion: repetitions count once; a row stays a row.
  PushRow({1, 2, 3, 4, 5});
  PushRow({2, 2, 1});
  ArrayLayout row = View(1);
  DeletionPlan plan;
  ASSERT_EQ(PrepareDeletion(ctx, row.ndims, row.dims, 1, 0, 0, &plan), kOk);
  ASSERT_EQ(PushRemainingElements(ctx, row, plan), kOk);
  EXPECT_EQ(Dims(0), Shape({1, 3}));
  EXPECT_EQ(Elements(0), Vec({3, 4, 5}));
}

TEST_F(SubscriptTest, OffsetTablesAndGathering) {
  PushScalarCellRow({10, 20, 30});
  ASSERT_EQ(BuildElementOffsetTable(ctx, 0, false), kOk);
  EXPECT_EQ(Dims(0), Shape({1, 3}));
  const std::vector<double> offsets = Elements(0);
  ASSERT_EQ(offsets.size(), 3u);
  EXPECT_EQ(offsets[1] - offsets[0], 3);  // a record of one cell and its header
  // Gather the third and first cells into a 1x2 cell.
  const int32_t dims[2] = {1, 2};
  void* data = nullptr;
  PopValues(ctx, 1);
  ASSERT_EQ(AllocIntegerArray(ctx, 2, dims, 4, false, &data), kOk);
  static_cast<int32_t*>(data)[0] = static_cast<int32_t>(offsets[2]);
  static_cast<int32_t*>(data)[1] = static_cast<int32_t>(offsets[0]);
  ASSERT_EQ(GatherElements(ctx, 1, -1), kOk);
  EXPECT_EQ(Desc(0).aux, kContCell);
  ASSERT_EQ(PushContainerElement(ctx, 0, 1), kOk);
  EXPECT_EQ(Elements(0), Vec({30}));
  PopValues(ctx, 1);
  ASSERT_EQ(PushContainerElement(ctx, 0, 2), kOk);
  EXPECT_EQ(Elements(0), Vec({10}));
  PopValues(ctx, 1);
  // An offset that leaves the container is refused.
  ASSERT_EQ(AllocIntegerArray(ctx, 2, dims, 4, false, &data), kOk);
  static_cast<int32_t*>(data)[0] = 0;
  static_cast<int32_t*>(data)[1] = 1000;
  EXPECT_EQ(GatherElements(ctx, 1, -1), kErrWrongType);
}

TEST_F(SubscriptTest, ListElementsByIndex) {
  PushScalarList({10, 20, 30});
  PushRow({3, 1});
  ContainerLayout layout;
  ASSERT_EQ(GetContainerInfoArg(ctx, 1, kFamilyListCell, &layout), kOk);
  ASSERT_EQ(ExtractListElements(ctx, layout.first, Desc(1).cells, 3, false), kOk);
  EXPECT_EQ(Desc(0).aux, kContList);
  ASSERT_EQ(PushContainerElement(ctx, 0, 1), kOk);
  EXPECT_EQ(Elements(0), Vec({30}));
  PopValues(ctx, 2);
  PushRow({4});
  EXPECT_EQ(ExtractListElements(ctx, layout.first, Desc(1).cells, 3, false), kErrIndexOutOfRange);
  PopValues(ctx, 1);
  PushLogicalRow({1, 0, 1});
  EXPECT_EQ(ExtractListElements(ctx, layout.first, Desc(1).cells, 3, false), kErrIllegal);
}

}  // namespace
}  // namespace kx
