// Rearrangement: flips, rot90, tril/triu, diag, repmat, reshape, squeeze,
// permute/ipermute and N-D transposition, on numeric, char and logical
// arrays and (through element-offset tables) on cells, lists and
// structure arrays.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/lib/array/numerics_fixture.h"

namespace kx {
namespace {

using testing::NumericsTest;
using testing::OpCase;

using RearrangeTest = NumericsTest;

// Drives the rearranging operations through the interpreter's value stack: a case pushes its
// operands, calls the operation, and states the expected status, element class, dimensions, real
// parts and, for complex results, imaginary parts. Where an error is expected the class is 0 and
// the lists are empty. Elements are listed row by row within a page, and pages follow one another,
// so 1, 2, 3, 4 as 2x2 has the rows 1 2 and 3 4. Operations with optional arguments are told how
// many were pushed, and that count must match the pushes. Containers are checked step by step in
// the last test.
std::vector<double> Iota(int n) {
  std::vector<double> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), 1.0);
  return v;
}

TEST_F(RearrangeTest, Flips) {
  // FlipAlongDim serves both functions: flipud takes just the array, while flipdim also takes the
  // dimension from the top of the stack.
  auto flipud = [&] { return FlipAlongDim(ctx, FlipKind::kFlipud); };
  auto flipdim = [&] { return FlipAlongDim(ctx, FlipKind::kFlipdim); };
  Run({
      {"flipud([1 2; 3 4])",
       [&] {
         PushMatrix(2, 2, {1, 2, 3, 4});
       },
       flipud,
       kOk,
       kElemDouble,
       {2, 2},
       {3, 4, 1, 2}},
      {"flipud of a row is the row",
       [&] {
         // The flip runs over rows, and a row vector has only one, so nothing moves.
         PushRow({1, 2, 3});
       },
       flipud,
       kOk,
       kElemDouble,
       {1, 3},
       {1, 2, 3}},
      {"fliplr([1 2 3])",
       [&] {
         PushRow({1, 2, 3});
       },
       [&] { return fliplr(ctx); },
       kOk,
       kElemDouble,
       {1, 3},
       {3, 2, 1}},
      {"fliplr of a complex row",
       [&] {
         // Real and imaginary parts must move together: 1+3i, 2+4i becomes 2+4i, 1+3i.
         PushRow({1, 2}, {3, 4});
       },
       [&] { return fliplr(ctx); },
       kOk,
       kElemComplexDouble,
       {1, 2},
       {2, 1},
       {4, 3}},
      {"flipdim(x, 3) of pages",
       [&] {
         // Two pages of one row each, 1 2 and 3 4, change places while the order within each page
         // stays.
         PushDoubles({1, 2, 2}, {1, 2, 3, 4});
         PushScalar(3);
       },
       flipdim,
       kOk,
       kElemDouble,
       {1, 2, 2},
       {3, 4, 1, 2}},
      {"flipdim(x, 3) of a matrix is x",
       [&] {
         // A dimension beyond those the array has counts as length 1, so flipping along it is no
         // error and changes nothing.
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushScalar(3);
       },
       flipdim,
       kOk,
       kElemDouble,
       {2, 2},
       {1, 2, 3, 4}},
      {"flipdim(x, 0)",
       [&] {
         // Dimensions count from 1, so 0 is refused.
         PushRow({1, 2});
         PushScalar(0);
       },
       flipdim,
       kErrBadDim,
       0,
       {},
       {}},
      {"flipud of a char column",
       [&] {
         PushChars({2, 1}, {'a', 'b'});
       },
       flipud,
       kOk,
       kElemChar,
       {2, 1},
       {'b', 'a'}},
      {"flipud of null", [&] { PushNull(ctx); }, flipud, kErrWrongType, 0, {}, {}},
  });
}

TEST_F(RearrangeTest, Rot90) {
  // The second argument of rot90 is the number of values pushed; with 1 it makes a single quarter
  // turn. Null is refused with kErrWrongArgType, unlike flipud, which answers kErrWrongType.
  auto rot1 = [&] { return rot90(ctx, 1); };
  auto rot2 = [&] { return rot90(ctx, 2); };
  Run({
      {"rot90([1 2; 3 4])",
       [&] {
         // The turn is counterclockwise: the last column, 2 4, becomes the first row.
         PushMatrix(2, 2, {1, 2, 3, 4});
       },
       rot1,
       kOk,
       kElemDouble,
       {2, 2},
       {2, 4, 1, 3}},
      {"rot90(x, 2)",
       [&] {
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushScalar(2);
       },
       rot2,
       kOk,
       kElemDouble,
       {2, 2},
       {4, 3, 2, 1}},
      {"rot90(x, -1) is rot90(x, 3)",
       [&] {
         PushMatrix(2, 2, {1, 2, 3, 4});
         // Turn counts work modulo 4, so -1 is three turns, or one clockwise: the first column,
         // read upwards as 3 1, becomes the first row.
         PushScalar(-1);
       },
       rot2,
       kOk,
       kElemDouble,
       {2, 2},
       {3, 1, 4, 2}},
      {"rot90(x, 4) is x",
       [&] {
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushScalar(4);
       },
       rot2,
       kOk,
       kElemDouble,
       {2, 2},
       {1, 2, 3, 4}},
      {"rot90 of 2x3",
       [&] {
         // An odd number of turns swaps the dimensions, 2x3 to 3x2, and the columns from last to
         // first become the rows: 3 6, 2 5, 1 4.
         PushMatrix(2, 3, {1, 2, 3, 4, 5, 6});
       },
       rot1,
       kOk,
       kElemDouble,
       {3, 2},
       {3, 6, 2, 5, 1, 4}},
      {"rot90 of [] is []",
       [&] {
         PushEmptyMatrix(ctx);
         // A text would be no valid turn count; the case passes because an empty array is returned
         // before the count is looked at.
         PushText("not read");
       },
       rot2,
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"rot90 of int16 pages",
       [&] {
         // Each page turns on its own: the row 1 2 becomes the column 2, 1 and the row 3 4 the
         // column 4, 3, with the pages in their old order.
         PushInts(2, false, {1, 2, 2}, {1, 2, 3, 4});
       },
       rot1,
       kOk,
       kElemInt16,
       {2, 1, 2},
       {2, 1, 4, 3}},
      {"rot90 of null", [&] { PushNull(ctx); }, rot1, kErrWrongArgType, 0, {}, {}},
  });
}

TEST_F(RearrangeTest, Triangles) {
  Run({
      {"tril(ones(3), -1)",
       [&] {
         // tril keeps the elements whose column minus row is at most the given diagonal. With -1
         // the main diagonal is cleared too, leaving (2,1), (3,1) and (3,2).
         PushMatrix(3, 3, std::vector<double>(9, 1));
         PushScalar(-1);
       },
       [&] { return ExtractTriangle(ctx, 2, Triangle::kLower); },
       kOk,
       kElemDouble,
       {3, 3},
       {0, 0, 0, 1, 0, 0, 1, 1, 0}},
      {"triu(ones(2,3), 1)",
       [&] {
         // triu keeps column minus row of at least 1, so the first row loses one element and the
         // second row two.
         PushMatrix(2, 3, std::vector<double>(6, 1));
         PushScalar(1);
       },
       [&] { return ExtractTriangle(ctx, 2, Triangle::kUpper); },
       kOk,
       kElemDouble,
       {2, 3},
       {0, 1, 1, 0, 0, 1}},
      {"triu of a char matrix",
       [&] {
         // A cleared char element is the character with code 0, not a blank, and the class stays
         // char.
         PushChars({2, 2}, {'a', 'b', 'c', 'd'});
       },
       [&] { return ExtractTriangle(ctx, 1, Triangle::kUpper); },
       kOk,
       kElemChar,
       {2, 2},
       {'a', 'b', 0, 'd'}},
      {"tril of a complex matrix",
       [&] {
         // Clearing an element must zero both of its parts, so 2+6i becomes 0+0i.
         PushMatrix(2, 2, {1, 2, 3, 4}, {5, 6, 7, 8});
       },
       [&] { return ExtractTriangle(ctx, 1, Triangle::kLower); },
       kOk,
       kElemComplexDouble,
       {2, 2},
       {1, 0, 3, 4},
       {5, 0, 7, 8}},
      {"tril of 3-D int8",
       [&] {
         // Arrays with more than two dimensions are refused, but the status depends on the class:
         // kErrBadDim for int8 here, kErrWrongArgType for double in the next case.
         PushInts(1, false, {1, 1, 2}, {1, 2});
       },
       [&] { return ExtractTriangle(ctx, 1, Triangle::kLower); },
       kErrBadDim,
       0,
       {},
       {}},
      {"tril of a 3-D double",
       [&] {
         PushDoubles({1, 1, 2}, {1, 2});
       },
       [&] { return ExtractTriangle(ctx, 1, Triangle::kLower); },
       kErrWrongArgType,
       0,
       {},
       {}},
  });
}

TEST_F(RearrangeTest, Diag) {
  // diag works in two directions: a vector is laid out on a diagonal of a new square matrix, while
  // a matrix gives up one of its diagonals as a column.
  auto diag1 = [&] { return diag(ctx, 1); };
  auto diag2 = [&] { return diag(ctx, 2); };
  Run({
      {"diag([1 2], 1)",
       [&] {
         PushRow({1, 2});
         // The side is the length plus the distance from the main diagonal, 2 + 1 = 3, and element
         // i goes to row i, column i + 1.
         PushScalar(1);
       },
       diag2,
       kOk,
       kElemDouble,
       {3, 3},
       {0, 1, 0, 0, 0, 2, 0, 0, 0}},
      {"diag([1; 2], -1)",
       [&] {
         PushMatrix(2, 1, {1, 2});
         // A negative number means a diagonal below the main one, so the values go to (2,1) and
         // (3,2). A column works like a row.
         PushScalar(-1);
       },
       diag2,
       kOk,
       kElemDouble,
       {3, 3},
       {0, 0, 0, 1, 0, 0, 0, 2, 0}},
      {"diag(5)", [&] { PushScalar(5); }, diag1, kOk, kElemDouble, {1, 1}, {5}},
      {"diag([1 2; 3 4])",
       [&] {
         PushMatrix(2, 2, {1, 2, 3, 4});
       },
       diag1,
       kOk,
       kElemDouble,
       {2, 1},
       {1, 4}},
      {"diag(2x3, -1)",
       [&] {
         PushMatrix(2, 3, {1, 2, 3, 4, 5, 6});
         // The diagonal below the main one in a 2x3 matrix has a single element, (2,1), which is
         // 4.
         PushScalar(-1);
       },
       diag2,
       kOk,
       kElemDouble,
       {1, 1},
       {4}},
      {"diag(2x3, 1)",
       [&] {
         PushMatrix(2, 3, {1, 2, 3, 4, 5, 6});
         // The wider side matters here: diagonal 1 of a 2x3 matrix still has two elements, (1,2)
         // and (2,3), because there is a third column.
         PushScalar(1);
       },
       diag2,
       kOk,
       kElemDouble,
       {2, 1},
       {2, 6}},
      {"diag(ones(2,3), 5)",
       [&] {
         PushMatrix(2, 3, std::vector<double>(6, 1));
         // A diagonal wholly outside the matrix gives a 0x0 result, not an error and not a 0x1
         // column.
         PushScalar(5);
       },
       diag2,
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"diag([])", [&] { PushEmptyMatrix(ctx); }, diag1, kOk, kElemDouble, {0, 0}, {}},
      {"diag of a logical row",
       [&] {
         // The filled-in zeros take the class of the input, so the result stays logical.
         PushLogicals({1, 2}, {1, 1});
       },
       diag1,
       kOk,
       kElemLogical,
       {2, 2},
       {1, 0, 0, 1}},
      {"diag of 3-D",
       [&] {
         PushDoubles({1, 1, 2}, {1, 2});
       },
       diag1,
       kErrBadDim,
       0,
       {},
       {}},
      {"diag of a list", [&] { PushScalarList({1}); }, diag1, kErrWrongType, 0, {}, {}},
  });
}

TEST_F(RearrangeTest, Repmat) {
  Run({
      {"repmat([1 2], 2, 2)",
       [&] {
         PushRow({1, 2});
         PushScalar(2);
         PushScalar(2);
       },
       [&] { return repmat(ctx, 3); },
       kOk,
       kElemDouble,
       {2, 4},
       {1, 2, 1, 2, 1, 2, 1, 2}},
      {"repmat([1; 2], 1, 3)",
       [&] {
         // Copies side by side are interleaved in row order: each row is repeated three times
         // before the next row starts.
         PushMatrix(2, 1, {1, 2});
         PushScalar(1);
         PushScalar(3);
       },
       [&] { return repmat(ctx, 3); },
       kOk,
       kElemDouble,
       {2, 3},
       {1, 1, 1, 2, 2, 2}},
      {"repmat of 2x2 by [2 1 2]",
       [&] {
         PushMatrix(2, 2, {1, 2, 3, 4});
         // A single row of counts can name more dimensions than the array has: 2x2 by 2, 1, 2
         // gives 4x2x2, two copies stacked in each of two pages.
         PushRow({2, 1, 2});
       },
       [&] { return repmat(ctx, 2); },
       kOk,
       kElemDouble,
       {4, 2, 2},
       {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}},
      {"repmat(x, 2) of a char",
       [&] {
         PushText("a");
         // One scalar count applies to both rows and columns, so a single character becomes 2x2.
         PushScalar(2);
       },
       [&] { return repmat(ctx, 2); },
       kOk,
       kElemChar,
       {2, 2},
       {'a', 'a', 'a', 'a'}},
      {"repmat(int8, 0, 3)",
       [&] {
         PushInt(1, false, 5);
         // A zero count makes the whole result 0x0, not 0x3, though the other count is 3; the int8
         // class is kept.
         PushScalar(0);
         PushScalar(3);
       },
       [&] { return repmat(ctx, 3); },
       kOk,
       kElemInt8,
       {0, 0},
       {}},
      {"repmat of complex",
       [&] {
         PushComplex(1, 2);
         PushRow({1, 2});
       },
       [&] { return repmat(ctx, 2); },
       kOk,
       kElemComplexDouble,
       {1, 2},
       {1, 1},
       {2, 2}},
      {"repmat with [] counts",
       [&] {
         PushScalar(1);
         // An empty list of counts is an error here, unlike the [] in reshape, which stands for a
         // size to be worked out.
         PushEmptyMatrix(ctx);
       },
       [&] { return repmat(ctx, 2); },
       kErrOutOfRangeArg,
       0,
       {},
       {}},
      {"repmat with char counts",
       [&] {
         PushScalar(1);
         PushText("ab");
       },
       [&] { return repmat(ctx, 2); },
       kErrWrongArgType,
       0,
       {},
       {}},
  });
}

TEST_F(RearrangeTest, ReshapeAndSqueeze) {
  Run({
      {"reshape(1:6, [], 2)",
       [&] {
         PushRow(Iota(6));
         // One size may be left as [] and is found from the element count: 6 / 2 = 3 rows.
         PushEmptyMatrix(ctx);
         PushScalar(2);
       },
       [&] { return ReshapeArray(ctx, 3); },
       kOk,
       kElemDouble,
       {3, 2},
       {1, 2, 3, 4, 5, 6}},
      {"reshape(2x3, [3 2])",
       [&] {
         // Reshaping keeps the row-by-row order of the elements and changes only the dimensions,
         // so the rows become 1 2, 3 4 and 5 6.
         PushMatrix(2, 3, Iota(6));
         PushRow({3, 2});
       },
       [&] { return ReshapeArray(ctx, 2); },
       kOk,
       kElemDouble,
       {3, 2},
       Iota(6)},
      {"reshape([1 2 3; 4 5 6], 1, 6)",
       [&] {
         PushMatrix(2, 3, Iota(6));
         PushScalar(1);
         PushScalar(6);
       },
       [&] { return ReshapeArray(ctx, 3); },
       kOk,
       kElemDouble,
       {1, 6},
       Iota(6)},
      {"reshape(x) is a column",
       [&] { PushMatrix(2, 3, Iota(6)); },
       [&] { return ReshapeArray(ctx, 1); },
       kOk,
       kElemDouble,
       {6, 1},
       Iota(6)},
      {"reshape to 1x2x3 with a trailing 1",
       [&] {
         PushRow(Iota(6));
         // Trailing dimensions of length 1 beyond the second are dropped, so 1x2x3x1 is reported
         // as 1x2x3.
         PushRow({1, 2, 3, 1});
       },
       [&] { return ReshapeArray(ctx, 2); },
       kOk,
       kElemDouble,
       {1, 2, 3},
       Iota(6)},
      {"reshape(x, [], [])",
       [&] {
         PushRow(Iota(6));
         // With two sizes left open the element count cannot settle both, so this is refused.
         PushEmptyMatrix(ctx);
         PushEmptyMatrix(ctx);
       },
       [&] { return ReshapeArray(ctx, 3); },
       kErrBadArg,
       0,
       {},
       {}},
      {"reshape(x, 4, 2) of 6",
       [&] {
         PushRow(Iota(6));
         // The sizes must multiply to the element count exactly; 4 times 2 is 8, not 6.
         PushScalar(4);
         PushScalar(2);
       },
       [&] { return ReshapeArray(ctx, 3); },
       kErrBadSize,
       0,
       {},
       {}},
      {"reshape(x, -2, -3)",
       [&] {
         PushRow(Iota(6));
         // The product of -2 and -3 is 6, the right element count, so a check of the product alone
         // would let this through; the signs must be checked as well.
         PushScalar(-2);
         PushScalar(-3);
       },
       [&] { return ReshapeArray(ctx, 3); },
       kErrBadSize,
       0,
       {},
       {}},
      {"reshape with a NaN size",
       [&] {
         PushRow(Iota(6));
         PushRow({NAN, 6});
       },
       [&] { return ReshapeArray(ctx, 2); },
       kErrBadSize,
       0,
       {},
       {}},
      {"reshape with a char size",
       [&] {
         PushRow(Iota(6));
         PushText("ab");
       },
       [&] { return ReshapeArray(ctx, 2); },
       kErrWrongType,
       0,
       {},
       {}},
      {"reshape of int8 keeps its class",
       [&] {
         PushInts(1, false, {1, 4}, {1, 2, 3, 4});
         PushRow({2, 2});
       },
       [&] { return ReshapeArray(ctx, 2); },
       kOk,
       kElemInt8,
       {2, 2},
       {1, 2, 3, 4}},
      {"squeeze of a 1x5 row",
       [&] { PushRow(Iota(5)); },
       [&] { return Squeeze(ctx); },
       kOk,
       kElemDouble,
       {5, 1},
       Iota(5)},
      {"squeeze of 2x1x3",
       [&] {
         // The length-1 dimension in the middle disappears and the elements keep their storage
         // order.
         PushDoubles({2, 1, 3}, Iota(6));
       },
       [&] { return Squeeze(ctx); },
       kOk,
       kElemDouble,
       {2, 3},
       Iota(6)},
      {"squeeze of 1x1x3",
       [&] {
         // When a single dimension longer than 1 remains, the result is a column, 3x1; the 1x5 row
         // above likewise becomes 5x1.
         PushDoubles({1, 1, 3}, Iota(3));
       },
       [&] { return Squeeze(ctx); },
       kOk,
       kElemDouble,
       {3, 1},
       Iota(3)},
  });
}

TEST_F(RearrangeTest, PermuteAndTranspose) {
  // 2x3x4 source: element (i, j, k) holds 100 i + 10 j + k (0-based).
  std::vector<double> x;
  // Fills x with 24 zeros first, because the loop below writes by index and not in storage order.
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 4; ++k) x.push_back(0);
    }
  }
  // Gives the storage index of (i, j, k) for pages of d0 rows by d1 columns. For (1, 2, 3) in
  // 2x3x4 that is 3 * 6 + 1 * 3 + 2 = 23, the last element.
  auto at = [](int i, int j, int k, int d0, int d1) { return k * d0 * d1 + i * d1 + j; };
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 4; ++k) x[at(i, j, k, 2, 3)] = 100 * i + 10 * j + k;
    }
  }
  PushDoubles({2, 3, 4}, x);
  PushRow({2, 1, 3});
  ASSERT_EQ(PermuteDims(ctx, PermuteDirection::kForward), kOk);
  const testing::TopValue t = Top();
  ASSERT_EQ(t.dims, (std::vector<int32_t>{3, 2, 4}));
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Rows and columns have changed places, so the value made for (i, j, k) is looked up at (j,
      // i, k) in pages of 3 by 2.
      for (int k = 0; k < 4; ++k) EXPECT_EQ(t.re[at(j, i, k, 3, 2)], 100 * i + 10 * j + k);
    }
  }
  // ipermute undoes permute.
  PushRow({2, 1, 3});
  // Works on the permuted array still on the stack. The order 2, 1, 3 is its own inverse, so this
  // step alone would not tell kInverse from kForward.
  ASSERT_EQ(PermuteDims(ctx, PermuteDirection::kInverse), kOk);
  ExpectTop(kElemDouble, {2, 3, 4}, x);
  PopValues(ctx, 1);

  PushDoubles({2, 3, 4}, x);
  // This order is not its own inverse: forward gives 4x2x3, and applying it forward again would
  // give 3x4x2, so only a true inverse brings back 2x3x4.
  PushRow({3, 1, 2});
  ASSERT_EQ(PermuteDims(ctx, PermuteDirection::kForward), kOk);
  PushRow({3, 1, 2});
  ASSERT_EQ(PermuteDims(ctx, PermuteDirection::kInverse), kOk);
  ExpectTop(kElemDouble, {2, 3, 4}, x);
  PopValues(ctx, 1);

  Run({
      {"permute(2x3, [3 1 2]) is 1x2x3",
       [&] {
         PushMatrix(2, 3, Iota(6));
         // The order may be longer than the number of dimensions; the third counts as length 1.
         // Old columns become pages, hence the pairs 1 4, 2 5 and 3 6.
         PushRow({3, 1, 2});
       },
       [&] { return PermuteDims(ctx, PermuteDirection::kForward); },
       kOk,
       kElemDouble,
       {1, 2, 3},
       {1, 4, 2, 5, 3, 6}},
      {"permute(x, [1 1])",
       [&] {
         PushMatrix(2, 3, Iota(6));
         // The order must hold each number from 1 to its length exactly once; here 1 comes twice,
         // and in the next case 2 is missing.
         PushRow({1, 1});
       },
       [&] { return PermuteDims(ctx, PermuteDirection::kForward); },
       kErrNonPermutation,
       0,
       {},
       {}},
      {"permute(x, [1 3])",
       [&] {
         PushMatrix(2, 3, Iota(6));
         PushRow({1, 3});
       },
       [&] { return PermuteDims(ctx, PermuteDirection::kForward); },
       kErrNonPermutation,
       0,
       {},
       {}},
      {"permute of an empty array skips the check",
       [&] {
         PushEmptyMatrix(ctx);
         PushText("x");
       },
       [&] { return PermuteDims(ctx, PermuteDirection::kForward); },
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"permute of a logical",
       [&] {
         PushLogicals({1, 2}, {1, 0});
         PushRow({2, 1});
       },
       [&] { return PermuteDims(ctx, PermuteDirection::kForward); },
       kOk,
       kElemLogical,
       {2, 1},
       {1, 0}},
      {"transpose of 2x2",
       [&] {
         PushMatrix(2, 2, {1, 2, 3, 4});
       },
       [&] { return TransposeArray(ctx); },
       kOk,
       kElemDouble,
       {2, 2},
       {1, 3, 2, 4}},
      {"transpose of 1x2x2 pages",
       [&] {
         // Each page is transposed alone and the page order stays. A row turned into a column
         // keeps its storage order, so only the dimensions differ.
         PushDoubles({1, 2, 2}, {1, 2, 3, 4});
       },
       [&] { return TransposeArray(ctx); },
       kOk,
       kElemDouble,
       {2, 1, 2},
       {1, 2, 3, 4}},
  });
}

TEST_F(RearrangeTest, ContainersMoveTheirElements) {
  // fliplr of a list reverses it and stays a list.
  PushText("a");
  PushScalar(1);
  PushRow({2, 3});
  // Gathers the three values above into one list, which is why the depth is 1 afterwards.
  PushList(3);
  ASSERT_EQ(fliplr(ctx), kOk);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Desc(0).aux, kContList);
  // Pushes a copy or reference of element 1 above the list; it must be popped before the next
  // call, which again expects the list on top.
  ASSERT_EQ(PushContainerElement(ctx, 0, 1), kOk);
  ExpectTop(kElemDouble, {1, 2}, {2, 3});
  PopValues(ctx, 1);
  ASSERT_EQ(PushContainerElement(ctx, 0, 3), kOk);
  ExpectTop(kElemChar, {1, 1}, {'a'});
  PopValues(ctx, 2);

  // fliplr of a 1x3 cell flips its columns.
  PushScalarList({1, 2, 3});
  // Giving a list explicit dimensions turns it into a cell, as the kind checked below shows.
  ASSERT_EQ(ReshapeTopContainer(ctx, 2, std::vector<int32_t>{1, 3}.data()), kOk);
  ASSERT_EQ(fliplr(ctx), kOk);
  int32_t kind = 0;
  EXPECT_EQ(ContainerDims(&kind), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(kind, kContCell);
  EXPECT_EQ(ElementScalars(), (std::vector<double>{3, 2, 1}));
  PopValues(ctx, 1);

  // rot90 of a 2x2 cell; rot90(x, 4) of a cell leaves it as it is.
  PushScalarList({1, 2, 3, 4});
  ASSERT_EQ(ReshapeTopContainer(ctx, 2, std::vector<int32_t>{2, 2}.data()), kOk);
  ASSERT_EQ(rot90(ctx, 1), kOk);
  EXPECT_EQ(ElementScalars(), (std::vector<double>{2, 4, 1, 3}));
  // The turned cell is still on the stack and serves as the operand, so the expected values are
  // those after the first turn, not 1, 2, 3, 4.
  PushScalar(4);
  ASSERT_EQ(rot90(ctx, 2), kOk);
  EXPECT_EQ(ElementScalars(), (std::vector<double>{2, 4, 1, 3}));
  PopValues(ctx, 1);

  // A permuted or replicated list becomes a cell.
  PushScalarList({1, 2});
  PushRow({2, 1});
  ASSERT_EQ(PermuteDims(ctx, PermuteDirection::kForward), kOk);
  EXPECT_EQ(ContainerDims(&kind), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(kind, kContCell);
  PopValues(ctx, 1);
  PushScalarList({1, 2});
  PushScalar(2);
  PushScalar(1);
  ASSERT_EQ(repmat(ctx, 3), kOk);
  // A list counts as a single row, so two copies stacked along the first dimension make it 2x2.
  EXPECT_EQ(ContainerDims(&kind), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(ElementScalars(), (std::vector<double>{1, 2, 1, 2}));
  PopValues(ctx, 1);

  // repmat of a cell with count 0 is the empty list.
  PushScalarList({1});
  // Makes a 1x1 cell first, so the list found at the end comes from the zero count and not from
  // the input.
  ASSERT_EQ(ReshapeTopContainer(ctx, 2, std::vector<int32_t>{1, 1}.data()), kOk);
  PushScalar(0);
  ASSERT_EQ(repmat(ctx, 2), kOk);
  EXPECT_EQ(Desc(0).aux, kContList);
  EXPECT_EQ(Desc(0).cells, 0);
  PopValues(ctx, 1);

  // A structure replicated into a 1x2 structure array keeps its fields.
  PushStruct({{"a", 1}, {"b", 2}});
  PushScalar(1);
  PushScalar(2);
  ASSERT_EQ(repmat(ctx, 3), kOk);
  EXPECT_EQ(ContainerDims(&kind), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(kind, kContStructArray);
  EXPECT_EQ(FieldNames(), "a,b");
  // Reads from the second copy, to show that the values were replicated along with the field
  // names.
  EXPECT_EQ(FieldValue(2, "b"), 2);
}

}  // namespace
}  // namespace kx
