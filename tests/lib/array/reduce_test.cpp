// Reductions: the statistics with their empty-input values and
// normalisations, the median selection, the running operations in both
// directions, nnz, trace, cov, cross and dot.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/lib/array/numerics_fixture.h"

namespace kx {
namespace {

using testing::NumericsTest;
using testing::OpCase;

// NaN compares unequal even to itself, so a case that expects it needs a comparison that treats
// two NaNs as a match; plain EXPECT_EQ would fail.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using ReduceTest = NumericsTest;

// Each case pushes its operands, runs one reduction and lists status, element class, dims, real
// parts and, for complex results, imaginary parts. Matrix elements are listed row by row: {1, 2,
// 3, 4} is [1 2; 3 4], so the column sums are 1 + 3 = 4 and 2 + 4 = 6. Without a dimension
// argument, an empty matrix gives the neutral value of the operation: 0 for sum, 1 for prod and
// NaN for mean.
TEST_F(ReduceTest, SumProdMeanAndEmptyInputs) {
  auto stat = [&](ReduceKind code, int nargin) {
    // The returned lambda runs after stat has returned, so code and nargin must be captured by
    // copy; references to these parameters would dangle.
    return [=, this] { return ReduceStatistic(ctx, code, nargin); };
  };
  Run({
      {"sum([1 2; 3 4])",
       [&] {
         PushMatrix(2, 2, {1, 2, 3, 4});
       },
       stat(ReduceKind::kSum, 1),
       kOk,
       kElemDouble,
       {1, 2},
       {4, 6}},
      {"sum([1 2; 3 4], 2)",
       [&] {
         // The dimension is the second operand, and nargin must count it. Along dimension 2 the
         // rows add up: 1 + 2 = 3 and 3 + 4 = 7, in a 2x1 column.
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushScalar(2);
       },
       stat(ReduceKind::kSum, 2),
       kOk,
       kElemDouble,
       {2, 1},
       {3, 7}},
      {"sum(x, 3) of a matrix is x",
       [&] {
         // A matrix has length 1 along dimension 3, so each sum has a single term and both shape
         // and values come back unchanged.
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushScalar(3);
       },
       stat(ReduceKind::kSum, 2),
       kOk,
       kElemDouble,
       {2, 2},
       {1, 2, 3, 4}},
      {"sum over pages",
       [&] {
         // The elements come page after page: {1, 2} is the first page and {3, 4} the second.
         // Summing over pages gives 1 + 3 and 2 + 4, and the trailing dimension of length 1 is
         // dropped from the result.
         PushDoubles({1, 2, 2}, {1, 2, 3, 4});
         PushScalar(3);
       },
       stat(ReduceKind::kSum, 2),
       kOk,
       kElemDouble,
       {1, 2},
       {4, 6}},
      {"sum([])",
       [&] { PushEmptyMatrix(ctx); },
       stat(ReduceKind::kSum, 1),
       kOk,
       kElemDouble,
       {1, 1},
       {0}},
      {"prod([])",
       [&] { PushEmptyMatrix(ctx); },
       stat(ReduceKind::kProd, 1),
       kOk,
       kElemDouble,
       {1, 1},
       {1}},
      {"mean([])",
       [&] { PushEmptyMatrix(ctx); },
       stat(ReduceKind::kMean, 1),
       kOk,
       kElemDouble,
       {1, 1},
       {kNaN}},
      {"sum([], 1)",
       [&] {
         // Naming the dimension changes the empty case: the result stays a 0x0 array instead of
         // becoming the scalar 0 that sum([]) gives.
         PushEmptyMatrix(ctx);
         PushScalar(1);
       },
       stat(ReduceKind::kSum, 2),
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"prod of complex",
       [&] {
         // The second list holds the imaginary parts, so this is (1 + i) * i = -1 + i.
         PushRow({1, 0}, {1, 1});
       },
       stat(ReduceKind::kProd, 1),
       kOk,
       kElemComplexDouble,
       {1, 1},
       {-1},
       {1}},
      {"mean of a column",
       [&] {
         // With no dimension given, a column is reduced down its length: (1 + 2 + 6) / 3 = 3.
         PushMatrix(3, 1, {1, 2, 6});
       },
       stat(ReduceKind::kMean, 1),
       kOk,
       kElemDouble,
       {1, 1},
       {3}},
      {"sum of int8",
       [&] {
         // Integer arrays are refused with an error status, not converted to double. Failing cases
         // carry 0 and empty lists in place of a result.
         PushInts(1, false, {1, 2}, {1, 2});
       },
       stat(ReduceKind::kSum, 1),
       kErrWrongArgType,
       0,
       {},
       {}},
      {"sum(x, 0)",
       [&] {
         // Dimensions count from 1, so 0 is reported as a bad dimension.
         PushRow({1, 2});
         PushScalar(0);
       },
       stat(ReduceKind::kSum, 2),
       kErrBadDim,
       0,
       {},
       {}},
      {"unknown code",
       [&] {
         // The operand is valid here, so the error can only come from the code, which matches none
         // of the named reductions used in this test.
         PushRow({1, 2});
       },
       stat(static_cast<ReduceKind>('q'), 1),
       kErrIllegal,
       0,
       {},
       {}},
  });
}

// sum and mean add a line across a matrix (the strided walk) and a
// contiguous line shorter than 64 elements in increasing index order, one
// rounding after another, starting from +0; a longer contiguous line (a row,
// a column vector, a row of a matrix summed along, either part of a complex
// vector) in eight partial sums, accumulator r taking the elements j ≡ r
// (mod 8), added pairwise at the end. The long inputs below give other bits
// in any other order (one accumulator, reversed, another grouping), so they
// pin both orders, together with signed zeros, infinities, NaN and
// subnormal numbers.
TEST_F(ReduceTest, SumAndMeanAddInIndexOrderOrInPartialSums) {
  const double inf = std::numeric_limits<double>::infinity();
  // One input line with its two expected sums. Which one applies depends on how the line lies in
  // memory, so the two differ only for long inputs whose roundings depend on the order.
  struct SumCase {
    const char* name;
    std::vector<double> x;
    double sum;         // in index order
    double partialSum;  // in partial sums, for a contiguous line
  };
  // Builds head, then count copies of value, then tail. The head is taken by value because it is
  // extended in place and returned.
  auto repeat = [](std::vector<double> head, double value, size_t count, std::vector<double> tail) {
    head.insert(head.end(), count, value);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // The lengths matter. Inputs under 64 elements use index order in both layouts, so their two
  // sums agree. In the case with infinities in two accumulators, the 66 elements put inf at index
  // 0 and -inf at index 65; 65 mod 8 is 1, so they meet only when the partial sums are combined,
  // and the NaN must arise there.
  const SumCase cases[] = {
      // 1e16 + 1 is a tie that rounds back to 1e16 at every step: in order
      // every one is lost; in partial sums only the 125 that meet 1e16 in
      // the first accumulator, the other 876 summed apart first.
      {"ones after 1e16 are lost one by one", repeat({1e16}, 1, 1001, {}), 1e16, 1e16 + 876},
      // In partial sums 1 meets 125 halves (62.5 ulps, a tie kept even at
      // 62), then 375 and 500 halves that add exactly.
      {"halves of an ulp after 1 vanish", repeat({1}, 0x1p-53, 1000, {}), 1, 1 + 437 * 0x1p-52},
      // 1 + 125 halves gives 1 + 62 ulps, plus the next 125 halves a tie at
      // 124.5 kept at 124; the other 750 halves add exactly.
      {"halves of an ulp before 1 add up first", repeat({}, 0x1p-53, 1000, {1}), 1 + 500 * 0x1p-52,
       1 + 499 * 0x1p-52},
      {"the first two overflow before the third comes", repeat({1e308, 1e308}, 0, 6, {-1e308}), inf,
       inf},
      {"negative zeros sum to +0", {-0.0, -0.0, -0.0}, 0.0, 0.0},
      {"opposite infinities", {inf, 1, -inf}, kNaN, kNaN},
      {"NaN among infinities", {1, kNaN, inf}, kNaN, kNaN},
      {"an infinity with finite values", repeat({}, -2.5, 13, {-inf}), -inf, -inf},
      {"a NaN at the end of a long line", repeat({}, 1, 100, {kNaN}), kNaN, kNaN},
      {"opposite infinities in two accumulators", repeat({inf}, 1, 64, {-inf}), kNaN, kNaN},
      {"subnormal numbers add exactly", repeat({}, 0x1p-1074, 67, {}), 67 * 0x1p-1074,
       67 * 0x1p-1074},
      // Integers whose sums stay below 2^53 are exact in either order.
      {"integers add exactly", repeat({}, 3, 1000, {-7}), 2993, 2993},
  };
  // Runs one reduction on the operands already pushed, copies the result and then empties the
  // stack, so that the next push in the loop starts from nothing whether or not the call
  // succeeded.
  auto reduce = [&](ReduceKind code, int nargin) {
    EXPECT_EQ(ReduceStatistic(ctx, code, nargin), kOk);
    const testing::TopValue t = Top();
    PopValues(ctx, Depth());
    return t;
  };
  for (const SumCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<int32_t>(c.x.size());
    // Serves as the real part when the case itself is placed in the imaginary part.
    const std::vector<double> zeros(c.x.size(), 0.0);
    // The same values in the opposite order, used as the imaginary part beside the case. For the
    // inputs that depend on order, a mix-up of the two parts would change the real result.
    std::vector<double> reversed(c.x.rbegin(), c.x.rend());
    for (ReduceKind code : {ReduceKind::kSum, ReduceKind::kMean}) {
      // The mean is the finished sum divided once by n, so it inherits the rounding of the sum.
      // Dividing each element first would round differently.
      const double inOrder = code == ReduceKind::kSum ? c.sum : c.sum / n;
      const double expected = code == ReduceKind::kSum ? c.partialSum : c.partialSum / n;
      // A row, a column, and complex rows with the case in either part.
      PushRow(c.x);
      EXPECT_TRUE(testing::SameDoubles(reduce(code, 1).re, {expected}));
      // A single column is contiguous as well, although it is summed down, so it shares the
      // expected value of the row.
      PushMatrix(n, 1, c.x);
      EXPECT_TRUE(testing::SameDoubles(reduce(code, 1).re, {expected}));
      // Only the imaginary part is compared here; it must follow the same order of additions as a
      // real line.
      PushRow(zeros, c.x);
      EXPECT_TRUE(testing::SameDoubles(reduce(code, 1).im, {expected}));
      // Both parts are nonzero now, and the real sum must not be disturbed by the imaginary one.
      PushRow(c.x, reversed);
      EXPECT_TRUE(testing::SameDoubles(reduce(code, 1).re, {expected}));
      // Three columns holding the case, summed down (a strided walk over
      // whole lines), and three rows summed along (contiguous lines).
      std::vector<double> columns;
      std::vector<double> rows;
      // Elements are listed by rows, so repeating each value three times makes one row of the n x
      // 3 matrix, and each column then holds the whole case.
      for (double v : c.x) columns.insert(columns.end(), 3, v);
      // Here the whole case is appended three times, which makes each row of the 3 x n matrix a
      // copy of it.
      for (int r = 0; r < 3; ++r) rows.insert(rows.end(), c.x.begin(), c.x.end());
      PushMatrix(n, 3, columns);
      // Neighbouring elements of a column lie three apart, so no column is contiguous and the
      // index-order sum is expected even for the long inputs.
      EXPECT_TRUE(testing::SameDoubles(reduce(code, 1).re, {inOrder, inOrder, inOrder}));
      PushMatrix(3, n, rows);
      // The dimension must be named: the default would add down the three rows instead of along
      // them.
      PushScalar(2);
      EXPECT_TRUE(testing::SameDoubles(reduce(code, 2).re, {expected, expected, expected}));
    }
  }
}

// Statistics that need more than a plain sum. The variance divides by n - 1 by default and by n
// when the flag is 1; the moments divide by n.
TEST_F(ReduceTest, MedianVarianceAndMoments) {
  auto stat = [&](ReduceKind code, int nargin) {
    return [=, this] { return ReduceStatistic(ctx, code, nargin); };
  };
  Run({
      {"median([3 1 2])",
       [&] {
         // An odd count has a single middle value: sorted, the row is 1, 2, 3.
         PushRow({3, 1, 2});
       },
       stat(ReduceKind::kMedian, 1),
       kOk,
       kElemDouble,
       {1, 1},
       {2}},
      {"median([4 1 3 2])",
       [&] {
         // An even count averages the two middle values: (2 + 3) / 2 = 2.5.
         PushRow({4, 1, 3, 2});
       },
       stat(ReduceKind::kMedian, 1),
       kOk,
       kElemDouble,
       {1, 1},
       {2.5}},
      {"median([1 NaN 3])",
       [&] {
         // One NaN makes the whole median NaN; it is not skipped as the running maximum and
         // minimum skip it.
         PushRow({1, kNaN, 3});
       },
       stat(ReduceKind::kMedian, 1),
       kOk,
       kElemDouble,
       {1, 1},
       {kNaN}},
      {"median of a complex array uses real parts",
       [&] {
         // The imaginary parts are ignored and the result is a real double: the median of 5, 1, 3
         // is 3.
         PushRow({5, 1, 3}, {9, 9, 9});
       },
       stat(ReduceKind::kMedian, 1),
       kOk,
       kElemDouble,
       {1, 1},
       {3}},
      {"median of columns",
       [&] {
         // The columns are 1, 5, 3 and 9, 7, 8, with medians 3 and 8.
         PushMatrix(3, 2, {1, 9, 5, 7, 3, 8});
       },
       stat(ReduceKind::kMedian, 1),
       kOk,
       kElemDouble,
       {1, 2},
       {3, 8}},
      {"var([1 2 3 4])",
       [&] {
         // The mean is 2.5 and the squared deviations are 2.25, 0.25, 0.25 and 2.25. Their sum 5
         // is divided by n - 1 = 3.
         PushRow({1, 2, 3, 4});
       },
       stat(ReduceKind::kVar, 1),
       kOk,
       kElemDouble,
       {1, 1},
       {5.0 / 3}},
      {"var([1 2 3 4], 1)",
       [&] {
         // The second operand is the normalisation flag, not a dimension: 1 divides the same sum 5
         // by n = 4, giving 1.25.
         PushRow({1, 2, 3, 4});
         PushScalar(1);
       },
       stat(ReduceKind::kVar, 2),
       kOk,
       kElemDouble,
       {1, 1},
       {1.25}},
      {"var([1 2; 3 5], 0, 2)",
       [&] {
         // The dimension comes third, after the flag. Row [1 2] has squared deviations 0.25 + 0.25
         // = 0.5 and row [3 5] has 1 + 1 = 2, each divided by n - 1 = 1.
         PushMatrix(2, 2, {1, 2, 3, 5});
         PushScalar(0);
         PushScalar(2);
       },
       stat(ReduceKind::kVar, 3),
       kOk,
       kElemDouble,
       {2, 1},
       {0.5, 2}},
      {"var(5)",
       [&] { PushScalar(5); },
       stat(ReduceKind::kVar, 1),
       kOk,
       kElemDouble,
       {1, 1},
       {kNaN}},
      {"std of a complex array is real",
       [&] {
         // The elements i and -i have mean 0 and squared moduli 1 and 1. Their sum 2 over n - 1 =
         // 1 has the root sqrt(2), and the result is of the real class.
         PushRow({0, 0}, {1, -1});
       },
       stat(ReduceKind::kStd, 1),
       kOk,
       kElemDouble,
       {1, 1},
       {std::sqrt(2.0)}},
      {"moment([1 2 3 4], 3)",
       [&] {
         // The deviations -1.5, -0.5, 0.5 and 1.5 have cubes that cancel, so the third central
         // moment is 0.
         PushRow({1, 2, 3, 4});
         PushScalar(3);
       },
       stat(ReduceKind::kMoment, 2),
       kOk,
       kElemDouble,
       {1, 1},
       {0}},
      {"moment([1 2 3 4], 2)",
       [&] {
         // The second central moment is 5 / 4 = 1.25, equal to the variance with flag 1 and not to
         // the default variance.
         PushRow({1, 2, 3, 4});
         PushScalar(2);
       },
       stat(ReduceKind::kMoment, 2),
       kOk,
       kElemDouble,
       {1, 1},
       {1.25}},
      {"moment(x, -1)",
       [&] {
         // A negative order is refused as out of range.
         PushRow({1, 2});
         PushScalar(-1);
       },
       stat(ReduceKind::kMoment, 2),
       kErrOutOfRangeArg,
       0,
       {},
       {}},
      {"kurtosis([1 2 3 4])",
       [&] {
         // The fourth central moment is (5.0625 + 0.0625 + 0.0625 + 5.0625) / 4 = 2.5625. Divided
         // by the squared variance 1.25 * 1.25 = 1.5625 it gives 1.64; 3 is not subtracted.
         PushRow({1, 2, 3, 4});
       },
       stat(ReduceKind::kKurtosis, 1),
       kOk,
       kElemDouble,
       {1, 1},
       {1.64}},
      {"skewness of a symmetric row",
       [&] {
         // The deviations -1, 0, 1 have cubes that add to 0, and the spread is not zero, so the
         // quotient is 0 and not NaN.
         PushRow({1, 2, 3});
       },
       stat(ReduceKind::kSkewness, 1),
       kOk,
       kElemDouble,
       {1, 1},
       {0}},
  });
}

// Compares MedianOfStrided with the median read from a fully sorted copy, on inputs that are
// awkward for a selection: many ties, already ordered, and all equal.
TEST_F(ReduceTest, MedianSelectionAgreesWithSorting) {
  // A fixed seed makes the inputs the same on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // Odd and even lengths come next to each other, so both the single middle value and the average
  // of two are tested at small and large sizes.
  for (int n : {2, 3, 10, 11, 1000, 1001}) {
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<double> x(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        // Kind 0 draws from the 17 integers 0 to 16, which forces many duplicates at n = 1000;
        // kind 1 is increasing; kind 2 holds the same value throughout.
        x[i] = kind == 0 ? static_cast<double>(random() % 17) : kind == 1 ? i : 5.0;
      }
      // Sorting a copy keeps x in its original order for the call under test.
      std::vector<double> sorted = x;
      std::sort(sorted.begin(), sorted.end());
      // For n = 11 this is sorted[5]; for n = 10 it is the average of sorted[4] and sorted[5]. The
      // values are small integers, so the average is exact and EXPECT_EQ is justified.
      const double expected = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
      EXPECT_EQ(MedianOfStrided(x.data(), 1, n), expected) << n << " " << kind;
    }
  }
  // Strided: every second element.
  double y[] = {9, 0, 1, 0, 5, 0};
  // Stride 2 reads 9, 1, 5, whose median is 5. Reading the first three neighbours 9, 0, 1 would
  // give 1, so a lost stride shows.
  EXPECT_EQ(MedianOfStrided(y, 2, 3), 5);
  // A count of zero returns 0.
  EXPECT_EQ(MedianOfStrided(y, 2, 0), 0);
}

// The running operations keep the shape of their input. The number passed to AccumulateAlongDim
// counts the array and whatever dimension or direction text follows it.
TEST_F(ReduceTest, RunningOperations) {
  Run({
      {"cumsum([1 2 3], 'r')",
       [&] {
         // The direction may follow the array without a dimension. In reverse the sum starts at
         // the last element: 3, then 2 + 3 = 5, then 1 + 5 = 6.
         PushRow({1, 2, 3});
         PushText("r");
       },
       [&] { return AccumulateAlongDim(ctx, 2, AccumulateKind::kCumsum); },
       kOk,
       kElemDouble,
       {1, 3},
       {6, 5, 3}},
      {"cumsum down the columns",
       [&] {
         // The default runs down the columns: the first row stays 1 2 and the second becomes 1 + 3
         // = 4 and 2 + 4 = 6.
         PushMatrix(2, 2, {1, 2, 3, 4});
       },
       [&] { return AccumulateAlongDim(ctx, 1, AccumulateKind::kCumsum); },
       kOk,
       kElemDouble,
       {2, 2},
       {1, 2, 4, 6}},
      {"cumsum(x, 2, 'f')",
       [&] {
         // Dimension and direction together: along the rows the results are 1, 1 + 2 = 3 and 3, 3
         // + 4 = 7.
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushScalar(2);
         PushText("f");
       },
       [&] { return AccumulateAlongDim(ctx, 3, AccumulateKind::kCumsum); },
       kOk,
       kElemDouble,
       {2, 2},
       {1, 3, 3, 7}},
      {"cumprod([1 2 3])",
       [&] {
         PushRow({1, 2, 3});
       },
       [&] { return AccumulateAlongDim(ctx, 1, AccumulateKind::kCumprod); },
       kOk,
       kElemDouble,
       {1, 3},
       {1, 2, 6}},
      {"cummax([NaN 2 1 3])",
       [&] {
         // A leading NaN stays in the result until the first number arrives, after which the
         // maximum is taken over numbers alone.
         PushRow({kNaN, 2, 1, 3});
       },
       [&] { return AccumulateAlongDim(ctx, 1, AccumulateKind::kCummax); },
       kOk,
       kElemDouble,
       {1, 4},
       {kNaN, 2, 2, 3}},
      {"cummax([1 NaN 0])",
       [&] {
         // Once a number has been seen, a NaN is skipped and the maximum so far is repeated.
         PushRow({1, kNaN, 0});
       },
       [&] { return AccumulateAlongDim(ctx, 1, AccumulateKind::kCummax); },
       kOk,
       kElemDouble,
       {1, 3},
       {1, 1, 1}},
      {"cummin([3 NaN 4 1])",
       [&] {
         // The minimum follows the same rule: NaN leaves 3 in place, 4 is larger, and 1 finally
         // replaces it.
         PushRow({3, kNaN, 4, 1});
       },
       [&] { return AccumulateAlongDim(ctx, 1, AccumulateKind::kCummin); },
       kOk,
       kElemDouble,
       {1, 4},
       {3, 3, 3, 1}},
      {"cummax of complex by modulus",
       [&] {
         // The elements are 3, 4i and 1, with moduli 3, 4 and 1. The element itself is carried on,
         // so 4i is repeated, not its modulus.
         PushRow({3, 0, 1}, {0, 4, 0});
       },
       [&] { return AccumulateAlongDim(ctx, 1, AccumulateKind::kCummax); },
       kOk,
       kElemComplexDouble,
       {1, 3},
       {3, 0, 0},
       {0, 4, 4}},
      {"cumsum(x, 1, 'x')",
       [&] {
         // Text in the third place is accepted as a type, but a letter that names no direction
         // gives the unknown-option error.
         PushRow({1});
         PushScalar(1);
         PushText("x");
       },
       [&] { return AccumulateAlongDim(ctx, 3, AccumulateKind::kCumsum); },
       kErrUnknownOpt,
       0,
       {},
       {}},
      {"cumsum with three numbers",
       [&] {
         // A number where the direction text belongs is a type error, distinct from the
         // unknown-letter error above.
         PushRow({1});
         PushScalar(1);
         PushScalar(1);
       },
       [&] { return AccumulateAlongDim(ctx, 3, AccumulateKind::kCumsum); },
       kErrWrongType,
       0,
       {},
       {}},
      {"cumsum of a char",
       [&] { PushText("ab"); },
       [&] { return AccumulateAlongDim(ctx, 1, AccumulateKind::kCumsum); },
       kErrWrongArgType,
       0,
       {},
       {}},
  });
}

TEST_F(ReduceTest, NnzTraceAndCov) {
  Run({
      {"nnz([1 0 NaN])",
       [&] {
         // NaN is not equal to zero, so it counts along with the 1.
         PushRow({1, 0, kNaN});
       },
       [&] { return nnz(ctx); },
       kOk,
       kElemDouble,
       {1, 1},
       {2}},
      {"nnz of complex",
       [&] {
         // An element counts when either part is nonzero: here i counts and 0 does not.
         PushRow({0, 0}, {1, 0});
       },
       [&] { return nnz(ctx); },
       kOk,
       kElemDouble,
       {1, 1},
       {1}},
      {"nnz of a char row",
       [&] {
         // Characters count by their code, so only the one with code 0 is left out.
         PushChars({1, 3}, {'a', 0, 'b'});
       },
       [&] { return nnz(ctx); },
       kOk,
       kElemDouble,
       {1, 1},
       {2}},
      {"nnz of a list",
       [&] { PushScalarList({1}); },
       [&] { return nnz(ctx); },
       kErrWrongArgType,
       0,
       {},
       {}},
      {"trace([1 2; 3 4])",
       [&] {
         // The diagonal holds 1 and 4.
         PushMatrix(2, 2, {1, 2, 3, 4});
       },
       [&] { return trace(ctx); },
       kOk,
       kElemDouble,
       {1, 1},
       {5}},
      {"trace of complex",
       [&] {
         // Both parts are added along the diagonal: 1 + 4 = 5 and 1 + 2 = 3.
         PushMatrix(2, 2, {1, 2, 3, 4}, {1, 0, 0, 2});
       },
       [&] { return trace(ctx); },
       kOk,
       kElemComplexDouble,
       {1, 1},
       {5},
       {3}},
      {"cov([1 2; 3 4; 5 9])",
       [&] {
         // Rows are observations and columns are variables. The deviations are -2, 0, 2 and -3,
         // -1, 4, so the products give 8 / 2 = 4, (6 + 0 + 8) / 2 = 7 and 26 / 2 = 13.
         PushMatrix(3, 2, {1, 2, 3, 4, 5, 9});
       },
       [&] { return cov(ctx, 1); },
       kOk,
       kElemDouble,
       {2, 2},
       {4, 7, 7, 13}},
      {"cov normalised by n",
       [&] {
         // The flag 1 divides the same sums 8, 14 and 26 by n = 3 instead of n - 1 = 2.
         PushMatrix(3, 2, {1, 2, 3, 4, 5, 9});
         PushScalar(1);
       },
       [&] { return cov(ctx, 2); },
       kOk,
       kElemDouble,
       {2, 2},
       {8.0 / 3, 14.0 / 3, 14.0 / 3, 26.0 / 3}},
      {"cov([1 2 3]) is 3x3 zeros",
       [&] {
         // A row is one observation of three variables here, not three observations of one. The
         // result is zeros, unlike var(5), which is NaN.
         PushRow({1, 2, 3});
       },
       [&] { return cov(ctx, 1); },
       kOk,
       kElemDouble,
       {3, 3},
       std::vector<double>(9, 0)},
      {"cov of complex columns",
       [&] {
         // The columns are 0, 2 and 0, 2 + 2i, with deviations -1, 1 and -(1 + i), 1 + i. The
         // first factor is conjugated, so entry (1, 2) is 2 + 2i and entry (2, 1) its conjugate 2
         // - 2i.
         PushMatrix(2, 2, {0, 0, 2, 2}, {0, 0, 0, 2});
       },
       [&] { return cov(ctx, 1); },
       kOk,
       kElemComplexDouble,
       {2, 2},
       {2, 2, 2, 4},
       {0, 2, -2, 0}},
  });
}

TEST_F(ReduceTest, CovOfThreeObservations) {
  // cov([1 2; 3 4; 5 7]) is [4 5; 5 6.3333]; the column mean 13/3 is not a
  // double, so the last digits follow the centring.
  PushMatrix(3, 2, {1, 2, 3, 4, 5, 7});
  ASSERT_EQ(cov(ctx, 1), kOk);
  const testing::TopValue t = Top();
  ASSERT_EQ(t.dims, (std::vector<int32_t>{2, 2}));
  // The first column has the mean 3, which is exact, so its variance 8 / 2 = 4 can be compared
  // without a tolerance.
  EXPECT_EQ(t.re[0], 4);
  EXPECT_NEAR(t.re[1], 5, 1e-14);
  EXPECT_EQ(t.re[1], t.re[2]);  // mirrored
  // The deviations of the second column are -7/3, -1/3 and 8/3; their squares add to 114/9, and
  // half of that is 19/3.
  EXPECT_NEAR(t.re[3], 19.0 / 3, 1e-14);
}

// Vector products with and without an explicit dimension, including operands that differ in
// orientation or do not fit together.
TEST_F(ReduceTest, CrossAndDot) {
  Run({
      {"cross([1 0 0], [0 1 0])",
       [&] {
         PushRow({1, 0, 0});
         PushRow({0, 1, 0});
       },
       [&] { return cross(ctx, 2); },
       kOk,
       kElemDouble,
       {1, 3},
       {0, 0, 1}},
      {"cross of a row and a column",
       [&] {
         // Orientation may differ between the operands; the result takes the row shape of the
         // first.
         PushRow({0, 1, 0});
         PushMatrix(3, 1, {0, 0, 1});
       },
       [&] { return cross(ctx, 2); },
       kOk,
       kElemDouble,
       {1, 3},
       {1, 0, 0}},
      {"cross(ones(2,3), ones(2,3))",
       [&] {
         // The dimension of length 3 is found to be the second one, so each row is a vector, and
         // the product of two equal vectors is zero.
         PushMatrix(2, 3, std::vector<double>(6, 1));
         PushMatrix(2, 3, std::vector<double>(6, 1));
       },
       [&] { return cross(ctx, 2); },
       kOk,
       kElemDouble,
       {2, 3},
       std::vector<double>(6, 0)},
      {"cross along dimension 1",
       [&] {
         // The third operand names the dimension to work along, and it must have length 3.
         PushMatrix(3, 1, {1, 0, 0});
         PushMatrix(3, 1, {0, 1, 0});
         PushScalar(1);
       },
       [&] { return cross(ctx, 3); },
       kOk,
       kElemDouble,
       {3, 1},
       {0, 0, 1}},
      {"cross(ones(2,4), ones(2,4))",
       [&] {
         // The sizes agree with each other, but neither dimension has length 3, so the error is
         // about the size itself.
         PushMatrix(2, 4, std::vector<double>(8, 1));
         PushMatrix(2, 4, std::vector<double>(8, 1));
       },
       [&] { return cross(ctx, 2); },
       kErrBadSize,
       0,
       {},
       {}},
      {"cross of 1x3 and 1x4",
       [&] {
         // Here the operands disagree in length, which is reported as incompatible sizes although
         // the first has length 3.
         PushRow({1, 2, 3});
         PushRow({1, 2, 3, 4});
       },
       [&] { return cross(ctx, 2); },
       kErrIncompSize,
       0,
       {},
       {}},
      {"dot([1 2 3], [4; 5; 6])",
       [&] {
         // Two vectors are multiplied regardless of orientation: 4 + 10 + 18 = 32.
         PushRow({1, 2, 3});
         PushMatrix(3, 1, {4, 5, 6});
       },
       [&] { return dot(ctx, 2); },
       kOk,
       kElemDouble,
       {1, 1},
       {32}},
      {"dot([1i 2], [1i 2])",
       [&] {
         // Conjugating the first operand gives (-i)(i) + 2 * 2 = 5. The imaginary part is 0, yet
         // the result keeps the complex class.
         PushRow({0, 2}, {1, 0});
         PushRow({0, 2}, {1, 0});
       },
       [&] { return dot(ctx, 2); },
       kOk,
       kElemComplexDouble,
       {1, 1},
       {5},
       {0}},
      {"dot([1i], [2]) conjugates the first",
       [&] {
         // The conjugate of i is -i, so the product is -2i. Conjugating the second operand instead
         // would give 2i.
         PushComplex(0, 1);
         PushScalar(2);
       },
       [&] { return dot(ctx, 2); },
       kOk,
       kElemComplexDouble,
       {1, 1},
       {0},
       {-2}},
      {"dot([1 2; 3 4], [1 2; 3 4])",
       [&] {
         // Matrices are multiplied column by column: 1 + 9 = 10 and 4 + 16 = 20.
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushMatrix(2, 2, {1, 2, 3, 4});
       },
       [&] { return dot(ctx, 2); },
       kOk,
       kElemDouble,
       {1, 2},
       {10, 20}},
      {"dot(x, y, 2)",
       [&] {
         // Along dimension 2 the rows are used: 1 + 4 = 5 and 9 + 16 = 25.
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushScalar(2);
       },
       [&] { return dot(ctx, 3); },
       kOk,
       kElemDouble,
       {2, 1},
       {5, 25}},
      {"dot of 2x2 and 2x3",
       [&] {
         // Matrices must agree in size; the values do not matter for this error, so zeros are
         // enough.
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushMatrix(2, 3, std::vector<double>(6));
       },
       [&] { return dot(ctx, 2); },
       kErrIncompSize,
       0,
       {},
       {}},
  });
}

}  // namespace
}  // namespace kx
