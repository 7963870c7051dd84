// diff and kron, the grids ndgrid and meshgrid, linspace and logspace, and
// the conversions between subscripts and linear indices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/lib/array/numerics_fixture.h"

namespace kx {
namespace {

using testing::NumericsTest;
using testing::OpCase;

// Runs array functions on the value stack of a context: a test pushes the arguments in call order,
// calls the function with a count of arguments or outputs, then compares status, element class,
// size and values. Functions with one result go through tables given to Run; the grid functions
// and ind2sub, which can leave several results, are called directly and mostly checked by
// ExpectOutputs. That check counts the whole stack, so one direct step has to clear it before the
// next. Expected values are listed row by row, then page by page.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class GridsTest : public NumericsTest {
 protected:
  // Pops the n results on top, first output first, checking each.
  void ExpectOutputs(const std::vector<std::pair<std::vector<int32_t>, std::vector<double>>>& outs) {
    // Depth counts the whole stack, so a value left over from an earlier step fails here.
    // ASSERT_EQ returns from this helper alone; the calling test goes on.
    ASSERT_EQ(Depth(), static_cast<int>(outs.size()));
    for (const auto& o : outs) {
      ExpectTop(kElemDouble, o.first, o.second);
      PopValues(ctx, 1);
    }
  }
};

// Without a dimension argument, the differences run along the first dimension whose extent is not
// 1: along the row for 1x4, down the columns for 2x2, over the pages for 1x1x3.
TEST_F(GridsTest, Diff) {
  // The number is the count of arguments on the stack, so it must match what the case pushes.
  auto diff1 = [&] { return diff(ctx, 1); };
  auto diff2 = [&] { return diff(ctx, 2); };
  auto diff3 = [&] { return diff(ctx, 3); };
  Run({
      {"diff([1 4 9 16])",
       [&] {
         PushRow({1, 4, 9, 16});
       },
       diff1,
       kOk,
       kElemDouble,
       {1, 3},
       {3, 5, 7}},
      {"diff([1 4 9 16], 2)",
       [&] {
         // The second argument is the number of rounds: 1 4 9 16 gives 3 5 7, then 2 2.
         PushRow({1, 4, 9, 16});
         PushScalar(2);
       },
       diff2,
       kOk,
       kElemDouble,
       {1, 2},
       {2, 2}},
      {"diff([1 4 9 16], 4)",
       [&] {
         // A round shortens the row by one, so four rounds use up four elements; the result is
         // then 0x0, not 1x0.
         PushRow({1, 4, 9, 16});
         PushScalar(4);
       },
       diff2,
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"diff([1 2; 4 8])",
       [&] {
         // The values are given row by row, so the columns are 1, 4 and 2, 8, with differences 3
         // and 6.
         PushMatrix(2, 2, {1, 2, 4, 8});
       },
       diff1,
       kOk,
       kElemDouble,
       {1, 2},
       {3, 6}},
      {"diff([1 2; 4 8], 1, 2)",
       [&] {
         // Along dimension 2 the rows are differenced instead: 2 - 1 = 1 and 8 - 4 = 4.
         PushMatrix(2, 2, {1, 2, 4, 8});
         PushScalar(1);
         PushScalar(2);
       },
       diff3,
       kOk,
       kElemDouble,
       {2, 1},
       {1, 4}},
      {"diff(x, 0) is x",
       [&] {
         PushRow({1, 4});
         PushScalar(0);
       },
       diff2,
       kOk,
       kElemDouble,
       {1, 2},
       {1, 4}},
      {"diff(x, []) is diff(x)",
       [&] {
         // An empty order counts as not given, so one round is taken.
         PushRow({1, 4});
         PushEmptyMatrix(ctx);
       },
       diff2,
       kOk,
       kElemDouble,
       {1, 1},
       {3}},
      {"diff of complex",
       [&] {
         PushRow({1, 2}, {0, 5});
       },
       diff1,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {1},
       {5}},
      {"diff beyond the dimensions",
       [&] {
         // A 1x2 row has extent 1 along dimension 3, so one round leaves nothing. A dimension past
         // the last one is therefore no error.
         PushRow({1, 2});
         PushScalar(1);
         PushScalar(3);
       },
       diff3,
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"diff of pages",
       [&] {
         PushDoubles({1, 1, 3}, {1, 4, 9});
       },
       diff1,
       kOk,
       kElemDouble,
       {1, 1, 2},
       {3, 5}},
      {"diff(x, -1)",
       [&] {
         PushRow({1, 2});
         PushScalar(-1);
       },
       diff2,
       kErrOutOfRangeArg,
       0,
       {},
       {}},
      {"diff(x, NaN)",
       [&] {
         PushRow({1, 2});
         PushScalar(kNaN);
       },
       diff2,
       kErrOutOfRangeArg,
       0,
       {},
       {}},
      {"diff(x, [1 2])",
       [&] {
         // The order must be a scalar or empty; two elements are a size error, not a range error.
         PushRow({1, 2});
         PushRow({1, 2});
       },
       diff2,
       kErrBadSize,
       0,
       {},
       {}},
      {"diff(x, 1, 0)",
       [&] {
         PushRow({1, 2});
         PushScalar(1);
         PushScalar(0);
       },
       diff3,
       kErrBadDim,
       0,
       {},
       {}},
      {"diff of int8",
       [&] {
         PushInts(1, false, {1, 2}, {1, 2});
       },
       diff1,
       kErrWrongArgType,
       0,
       {},
       {}},
  });
}

// An element of the first operand is replaced by itself times the whole second operand, so the
// sizes multiply: 2x2 by 1x2 gives 2x4.
TEST_F(GridsTest, Kron) {
  auto k = [&] { return kron(ctx); };
  Run({
      {"kron([1 2], [1; 1])",
       [&] {
         PushRow({1, 2});
         PushMatrix(2, 1, {1, 1});
       },
       k,
       kOk,
       kElemDouble,
       {2, 2},
       {1, 2, 1, 2}},
      {"kron(2, [1 2; 3 4])",
       [&] {
         PushScalar(2);
         PushMatrix(2, 2, {1, 2, 3, 4});
       },
       k,
       kOk,
       kElemDouble,
       {2, 2},
       {2, 4, 6, 8}},
      {"kron([1 2; 3 4], [1 10])",
       [&] {
         // The first result row is 1 * [1 10] followed by 2 * [1 10], which is 1 10 2 20.
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushRow({1, 10});
       },
       k,
       kOk,
       kElemDouble,
       {2, 4},
       {1, 10, 2, 20, 3, 30, 4, 40}},
      {"kron(1i, [1 1])",
       [&] {
         PushComplex(0, 1);
         PushRow({1, 1});
       },
       k,
       kOk,
       kElemComplexDouble,
       {1, 2},
       {0, 0},
       {1, 1}},
      {"kron(1i, 1i)",
       [&] {
         // i * i = -1 has no imaginary part, yet the result keeps the complex class and stores a
         // 0.
         PushComplex(0, 1);
         PushComplex(0, 1);
       },
       k,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {-1},
       {0}},
      {"kron(2, Inf) stays real",
       [&] {
         // A complex product with zero imaginary parts would compute 0 * Inf, which is NaN, so two
         // real operands need the real product.
         PushScalar(2);
         PushScalar(kInf);
       },
       k,
       kOk,
       kElemDouble,
       {1, 1},
       {kInf}},
      {"kron of int8",
       [&] {
         PushInt(1, false, 1);
         PushScalar(2);
       },
       k,
       kErrWrongArgType,
       0,
       {},
       {}},
  });
}

// BuildGrid takes the number of inputs, then the number of outputs. meshgrid varies its first
// input across a row and its second down a column; ndgrid does the reverse, so the first two calls
// yield the same two grids in opposite order.
TEST_F(GridsTest, MeshgridAndNdgrid) {
  // [X, Y] = meshgrid(1:3, 1:2).
  PushRow({1, 2, 3});
  PushRow({1, 2});
  ASSERT_EQ(BuildGrid(ctx, 2, 2, GridKind::kMeshgrid), kOk);
  ExpectOutputs({{{2, 3}, {1, 2, 3, 1, 2, 3}}, {{2, 3}, {1, 1, 1, 2, 2, 2}}});
  // [A, B] = ndgrid(1:2, 1:3).
  PushRow({1, 2});
  PushRow({1, 2, 3});
  ASSERT_EQ(BuildGrid(ctx, 2, 2, GridKind::kNdgrid), kOk);
  ExpectOutputs({{{2, 3}, {1, 1, 1, 2, 2, 2}}, {{2, 3}, {1, 2, 3, 1, 2, 3}}});
  // ndgrid(x) with one output is x as a column.
  PushRow({4, 5, 6});
  ASSERT_EQ(BuildGrid(ctx, 1, 1, GridKind::kNdgrid), kOk);
  ExpectOutputs({{{3, 1}, {4, 5, 6}}});
  // meshgrid(x) is meshgrid(x, x); with one output only X.
  PushRow({1, 2});
  ASSERT_EQ(BuildGrid(ctx, 1, 2, GridKind::kMeshgrid), kOk);
  ExpectOutputs({{{2, 2}, {1, 2, 1, 2}}, {{2, 2}, {1, 1, 2, 2}}});
  PushRow({1, 2, 3});
  PushRow({1, 2});
  ASSERT_EQ(BuildGrid(ctx, 2, 1, GridKind::kMeshgrid), kOk);
  ExpectOutputs({{{2, 3}, {1, 2, 3, 1, 2, 3}}});
  // ndgrid(x, y, z) with one output: only the first grid, of size [nx ny nz].
  PushRow({1, 2});
  PushRow({1, 2, 3});
  PushRow({1, 2});
  // The first input varies with the row, so a page reads 1 1 1 2 2 2, and the second page repeats
  // it.
  ASSERT_EQ(BuildGrid(ctx, 3, 1, GridKind::kNdgrid), kOk);
  ExpectOutputs({{{2, 3, 2}, {1, 1, 1, 2, 2, 2, 1, 1, 1, 2, 2, 2}}});
  // Three outputs from two inputs.
  PushRow({1, 2});
  PushRow({1, 2});
  EXPECT_EQ(BuildGrid(ctx, 2, 3, GridKind::kNdgrid), kErrTooManyArgout);
  // A refused call leaves its inputs on the stack, so the test has to remove them itself.
  PopValues(ctx, 2);
  PushNull(ctx);
  EXPECT_EQ(BuildGrid(ctx, 1, 1, GridKind::kNdgrid), kErrWrongArgType);
  PopValues(ctx, 1);
  // The grid keeps its input's class.
  PushText("ab");
  PushRow({1, 2, 3});
  ASSERT_EQ(BuildGrid(ctx, 2, 1, GridKind::kMeshgrid), kOk);
  // ExpectOutputs expects doubles, so the char grid is checked directly. The three y values give
  // three rows, each holding a and b.
  ExpectTop(kElemChar, {3, 2}, {'a', 'b', 'a', 'b', 'a', 'b'});
}

TEST_F(GridsTest, SpacedVectors) {
  auto lin = [&](int nargin) {
    // The inner lambda copies nargin, because the parameter of lin is gone by the time Run calls
    // it.
    return [=, this] { return BuildSpacedVector(ctx, nargin, Spacing::kLinear); };
  };
  Run({
      {"linspace(0, 1, 5)",
       [&] {
         // Both ends are included, so the step is (1 - 0) / (5 - 1) = 0.25.
         PushScalar(0);
         PushScalar(1);
         PushScalar(5);
       },
       lin(3),
       kOk,
       kElemDouble,
       {1, 5},
       {0, 0.25, 0.5, 0.75, 1}},
      {"linspace(3, 7, 1)",
       [&] {
         // With one point a step of (7 - 3) / (n - 1) would divide by zero; the result is the
         // start value, not the end.
         PushScalar(3);
         PushScalar(7);
         PushScalar(1);
       },
       lin(3),
       kOk,
       kElemDouble,
       {1, 1},
       {3}},
      {"linspace(0, 1, 0)",
       [&] {
         PushScalar(0);
         PushScalar(1);
         PushScalar(0);
       },
       lin(3),
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"linspace(0, 1, -2)",
       [&] {
         // A negative count acts like 0 and gives an empty result, while the fractional count
         // below is refused.
         PushScalar(0);
         PushScalar(1);
         PushScalar(-2);
       },
       lin(3),
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"linspace(0, 1i, 3)",
       [&] {
         PushScalar(0);
         PushComplex(0, 1);
         PushScalar(3);
       },
       lin(3),
       kOk,
       kElemComplexDouble,
       {1, 3},
       {0, 0, 0},
       {0, 0.5, 1}},
      {"logspace(0, 2, 3)",
       [&] {
         // The end points are exponents of ten: 10^0, 10^1 and 10^2.
         PushScalar(0);
         PushScalar(2);
         PushScalar(3);
       },
       [&] { return BuildSpacedVector(ctx, 3, Spacing::kLogarithmic); },
       kOk,
       kElemDouble,
       {1, 3},
       {1, 10, 100}},
      {"linspace(0, 1, 2.5)",
       [&] {
         PushScalar(0);
         PushScalar(1);
         PushScalar(2.5);
       },
       lin(3),
       kErrNonIntArg,
       0,
       {},
       {}},
      {"linspace('a', 1)",
       [&] {
         PushText("a");
         PushScalar(1);
       },
       lin(2),
       kErrWrongArgType,
       0,
       {},
       {}},
  });
  PushScalar(0);
  PushScalar(1);
  // With two arguments the count defaults to 50.
  ASSERT_EQ(BuildSpacedVector(ctx, 2, Spacing::kLinear), kOk);
  const testing::TopValue t = Top();
  ASSERT_EQ(t.dims, (std::vector<int32_t>{1, 50}));
  EXPECT_EQ(t.re[0], 0);
  // The end must come out exactly 1, with no tolerance for rounding in the 49 steps.
  EXPECT_EQ(t.re[49], 1);
}

// Indices count from 1 and run along a row first, then over the rows, then over the pages. For
// size [2 3] the index is (row - 1) * 3 + column.
TEST_F(GridsTest, SubscriptsAndIndices) {
  // The count given to sub2ind includes the size vector, so s2i(3) means two subscripts.
  auto s2i = [&](int nargin) { return [=, this] { return sub2ind(ctx, nargin); }; };
  Run({
      {"sub2ind([2 3], 1, 2)",
       [&] {
         PushRow({2, 3});
         PushScalar(1);
         PushScalar(2);
       },
       s2i(3),
       kOk,
       kElemDouble,
       {1, 1},
       {2}},
      {"sub2ind([2 3], 2, 1)",
       [&] {
         PushRow({2, 3});
         PushScalar(2);
         PushScalar(1);
       },
       s2i(3),
       kOk,
       kElemDouble,
       {1, 1},
       {4}},
      {"sub2ind([2 3], 3, 1) is not checked",
       [&] {
         // Row 3 does not exist, yet (3 - 1) * 3 + 1 = 7 is returned. A caller that needs an index
         // within the array must check the range itself.
         PushRow({2, 3});
         PushScalar(3);
         PushScalar(1);
       },
       s2i(3),
       kOk,
       kElemDouble,
       {1, 1},
       {7}},
      {"sub2ind([2 3 4], 1, 2, 2)",
       [&] {
         // A page holds 2 * 3 = 6 elements, so the index is (2 - 1) * 6 + (1 - 1) * 3 + 2 = 8.
         PushRow({2, 3, 4});
         PushScalar(1);
         PushScalar(2);
         PushScalar(2);
       },
       s2i(4),
       kOk,
       kElemDouble,
       {1, 1},
       {8}},
      {"sub2ind([2 3], [1 2], 3)",
       [&] {
         // The scalar column is paired with both rows: 0 * 3 + 3 = 3 and 1 * 3 + 3 = 6.
         PushRow({2, 3});
         PushRow({1, 2});
         PushScalar(3);
       },
       s2i(3),
       kOk,
       kElemDouble,
       {1, 2},
       {3, 6}},
      {"sub2ind(3, 2, 2) means [3 3]",
       [&] {
         PushScalar(3);
         PushScalar(2);
         PushScalar(2);
       },
       s2i(3),
       kOk,
       kElemDouble,
       {1, 1},
       {5}},
      {"sub2ind(size, subs) returns subs",
       [&] {
         PushRow({2, 3});
         PushRow({5, 6});
       },
       s2i(2),
       kOk,
       kElemDouble,
       {1, 2},
       {5, 6}},
      {"sub2ind([2 3], [1 2], [1 2 3])",
       [&] {
         PushRow({2, 3});
         PushRow({1, 2});
         PushRow({1, 2, 3});
       },
       s2i(3),
       kErrIncompSize,
       0,
       {},
       {}},
      {"sub2ind([2 3 4], 1, 1)",
       [&] {
         // Fewer subscripts than dimensions are refused, apart from the single subscript accepted
         // above.
         PushRow({2, 3, 4});
         PushScalar(1);
         PushScalar(1);
       },
       s2i(3),
       kErrTooFewArgin,
       0,
       {},
       {}},
      {"sub2ind with a size of 0",
       [&] {
         PushRow({2, 0});
         PushScalar(1);
         PushScalar(1);
       },
       s2i(3),
       kErrOutOfRangeArg,
       0,
       {},
       {}},
      {"sub2ind with a NaN subscript",
       [&] {
         PushRow({2, 3});
         PushScalar(kNaN);
         PushScalar(1);
       },
       s2i(3),
       kErrOutOfRangeArg,
       0,
       {},
       {}},
      {"sub2ind with a char subscript",
       [&] {
         PushRow({2, 3});
         PushText("a");
         PushScalar(1);
       },
       s2i(3),
       kErrWrongType,
       0,
       {},
       {}},
      {"sub2ind(size)",
       [&] {
         PushRow({2, 3});
       },
       s2i(1),
       kErrTooFewArgin,
       0,
       {},
       {}},
  });
  // ind2sub([2 3], 4) gives 2 and 1; index 7 wraps to 1 and 1.
  PushRow({2, 3});
  PushRow({4, 7});
  // The count here is the number of outputs. Counted from 0, index 7 is 6, and 6 mod 6 = 0 is the
  // first element again.
  ASSERT_EQ(ind2sub(ctx, 2), kOk);
  ExpectOutputs({{{1, 2}, {2, 1}}, {{1, 2}, {1, 1}}});
  // [r, c, p] = ind2sub([2 3], 4) gives 2, 1 and 1.
  PushRow({2, 3});
  PushScalar(4);
  // An output beyond the dimensions of the size is 1.
  ASSERT_EQ(ind2sub(ctx, 3), kOk);
  ExpectOutputs({{{1, 1}, {2}}, {{1, 1}, {1}}, {{1, 1}, {1}}});
  // Three dimensions: index 8 of [2 3 4] is (1, 2, 2).
  PushRow({2, 3, 4});
  PushScalar(8);
  // 8 - 1 = 7 = 1 * 6 + 0 * 3 + 1, so page 2, row 1, column 2.
  ASSERT_EQ(ind2sub(ctx, 3), kOk);
  ExpectOutputs({{{1, 1}, {1}}, {{1, 1}, {2}}, {{1, 1}, {2}}});

  struct {
    const char* name;
    std::vector<double> size;
    double index;
    int nargout;
    Status status;
  } refused[] = {
      {"[r] = ind2sub([2 3], 4)", {2, 3}, 4, 1, kErrTooFewArgout},
      {"a size of 0", {2, 0}, 1, 2, kErrOutOfRangeArg},
      {"a negative size", {-2, 3}, 1, 2, kErrOutOfRangeArg},
      {"a NaN index", {2, 3}, kNaN, 2, kErrOutOfRangeArg},
      {"an infinite index", {2, 3}, kInf, 2, kErrOutOfRangeArg},
      {"17 outputs", {2, 3}, 1, 17, kErrTooManyArgout},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    PushRow(c.size);
    PushScalar(c.index);
    EXPECT_EQ(ind2sub(ctx, c.nargout), c.status);
    // Removes whatever the call left, inputs or outputs, so that a failing row does not disturb
    // the next.
    PopValues(ctx, Depth());
  }
}

}  // namespace
}  // namespace kx
