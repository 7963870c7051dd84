// min and max: the elementwise form with NaN losing and complex values
// compared by modulus, and the reduction with its positions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "tests/lib/array/numerics_fixture.h"

namespace kx {
namespace {

using testing::NumericsTest;
using testing::OpCase;

// Runs ComputeMinMax in its two forms, elementwise on two operands and as a reduction along one
// dimension, and compares the results left on the stack. Tables cover the results and the refusals
// of single-output calls, while a helper checks reductions that also return positions. The last
// test compares long vectors with a plain scalar loop that states the rule for NaN and ties, so
// that block-wise code must agree with it. Operands are pushed in argument order, and an empty
// second argument marks a reduction with an explicit dimension.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class MinMaxTest : public NumericsTest {
 protected:
  // Runs a two-output reduction and checks both outputs.
  void ExpectExtremes(int nargin, Extremum selector, const std::vector<int32_t>& dims, int32_t code,
                      const std::vector<double>& values, const std::vector<double>& positions,
                      const std::vector<double>& im = {}) {
    // The caller has already pushed nargin operands, and they must be the sole content of the
    // stack: the depth of 2 expected next counts just the two outputs.
    ASSERT_EQ(ComputeMinMax(ctx, nargin, selector, 2), kOk);
    ASSERT_EQ(Depth(), 2);
    // The extremes lie on top with the positions beneath them, hence this order of check and pop.
    // Positions are doubles counted from 1, whatever the class of the operand.
    ExpectTop(code, dims, values, im);
    PopValues(ctx, 1);
    ExpectTop(kElemDouble, dims, positions);
    PopValues(ctx, 1);
  }
};

TEST_F(MinMaxTest, TwoOperands) {
  // Two operands and one output select the elementwise form. The last case of the table asks for
  // two outputs instead and is refused, as positions belong to reductions.
  auto max2 = [&] { return ComputeMinMax(ctx, 2, Extremum::kMax, 1); };
  auto min2 = [&] { return ComputeMinMax(ctx, 2, Extremum::kMin, 1); };
  Run({
      {"max(3, [1 5 2])",
       [&] {
         // The scalar is compared with each element of the row: 3 against 1, 5 and 2 gives 3, 5
         // and 3.
         PushScalar(3);
         PushRow({1, 5, 2});
       },
       max2,
       kOk,
       kElemDouble,
       {1, 3},
       {3, 5, 3}},
      {"max(NaN, 1)",
       [&] {
         PushScalar(kNaN);
         PushScalar(1);
       },
       max2,
       kOk,
       kElemDouble,
       {1, 1},
       {1}},
      {"min([1 NaN], [NaN NaN])",
       [&] {
         // NaN loses against a number on either side, so NaN is left only where both operands have
         // it.
         PushRow({1, kNaN});
         PushRow({kNaN, kNaN});
       },
       min2,
       kOk,
       kElemDouble,
       {1, 2},
       {1, kNaN}},
      {"max(int8(5), 300) is double",
       [&] {
         // The result takes the class of the double operand; 300 would not fit int8.
         PushInt(1, false, 5);
         PushScalar(300);
       },
       max2,
       kOk,
       kElemDouble,
       {1, 1},
       {300}},
      {"max(1i, -1): the real operand",
       [&] {
         // Both moduli are 1. The tie goes to the real operand although it comes second, and the
         // result is still stored complex, as -1 + 0i.
         PushComplex(0, 1);
         PushScalar(-1);
       },
       max2,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {-1},
       {0}},
      {"max(1i, -1i): the first operand",
       [&] {
         PushComplex(0, 1);
         PushComplex(0, -1);
       },
       max2,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {0},
       {1}},
      {"min of complex by modulus",
       [&] {
         // The first pair compares moduli 3 and 2 and yields the scalar, the second compares 1 and
         // 2 and yields i.
         PushRow({3, 0}, {0, 1});
         PushScalar(2);
       },
       min2,
       kOk,
       kElemComplexDouble,
       {1, 2},
       {2, 0},
       {0, 1}},
      {"max of int8 and uint8 is uint8, chosen by value",
       [&] {
         // The comparison has to use the true values. Converting -1 to uint8 first would turn it
         // into 255, which would beat 3.
         PushInt(1, false, -1);
         PushInt(1, true, 3);
       },
       max2,
       kOk,
       kElemUInt8,
       {1, 1},
       {3}},
      {"min of int16",
       [&] {
         PushInts(2, false, {1, 2}, {-5, 7});
         PushInt(2, false, 0);
       },
       min2,
       kOk,
       kElemInt16,
       {1, 2},
       {-5, 0}},
      {"max of singles",
       [&] {
         PushSingles({1, 2}, {1, 4});
         PushSingle(2);
       },
       max2,
       kOk,
       kElemSingle,
       {1, 2},
       {2, 4}},
      {"max([1 2], [1 2 3])",
       [&] {
         PushRow({1, 2});
         PushRow({1, 2, 3});
       },
       max2,
       kErrIncompSize,
       0,
       {},
       {}},
      {"max of a list",
       [&] {
         PushScalarList({1});
         PushScalar(1);
       },
       max2,
       kErrWrongArgType,
       0,
       {},
       {}},
      {"[m, i] = max(1, 2)",
       [&] {
         PushScalar(1);
         PushScalar(2);
       },
       [&] { return ComputeMinMax(ctx, 2, Extremum::kMax, 2); },
       kErrTooManyArgout,
       0,
       {},
       {}},
  });
}

TEST_F(MinMaxTest, ReductionsAndPositions) {
  // Row by row this is [1 4;3 2]. Without a dimension the columns are reduced: 3 in row 2, then 4
  // in row 1.
  PushMatrix(2, 2, {1, 4, 3, 2});
  ExpectExtremes(1, Extremum::kMax, {1, 2}, kElemDouble, {3, 4}, {2, 1});
  // The NaN is passed over but still counts as a place, so the 3 is at position 3.
  PushRow({1, kNaN, 3});
  ExpectExtremes(1, Extremum::kMax, {1, 1}, kElemDouble, {3}, {3});
  // With no number to choose, the result is NaN at position 1.
  PushRow({kNaN, kNaN});
  ExpectExtremes(1, Extremum::kMin, {1, 1}, kElemDouble, {kNaN}, {1});
  // Of equal extremes the first one gives the position.
  PushRow({2, 5, 5});
  ExpectExtremes(1, Extremum::kMax, {1, 1}, kElemDouble, {5}, {2});
  PushMatrix(2, 2, {1, 4, 3, 2});
  // The empty matrix fills the second argument's place. Reducing [1 4;3 2] along dimension 2 gives
  // 4 at position 2 and 3 at position 1.
  PushEmptyMatrix(ctx);
  PushScalar(2);
  ExpectExtremes(3, Extremum::kMax, {2, 1}, kElemDouble, {4, 3}, {2, 1});
  PushRow({1, -2}, {1, 0});  // max([1+1i, -2]) is -2, the larger modulus
  ExpectExtremes(1, Extremum::kMax, {1, 1}, kElemComplexDouble, {-2}, {2}, {0});
  // Text is reduced by its character codes and comes back as uint16: 'b' is 98.
  PushText("ab");
  ExpectExtremes(1, Extremum::kMax, {1, 1}, kElemUInt16, {98}, {2});
  PushLogicals({1, 3}, {0, 1, 1});
  ExpectExtremes(1, Extremum::kMax, {1, 1}, kElemUInt8, {1}, {2});
  PushInts(8, false, {1, 3}, {5, -7, 2});
  ExpectExtremes(1, Extremum::kMin, {1, 1}, kElemInt64, {-7}, {2});
  PushDoubles({1, 1, 3}, {4, 9, 1});  // the third dimension is the first above 1
  ExpectExtremes(1, Extremum::kMax, {1, 1}, kElemDouble, {9}, {2});

  Run({
      {"max of []",
       [&] { PushEmptyMatrix(ctx); },
       [&] { return ComputeMinMax(ctx, 1, Extremum::kMax, 1); },
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"max(x, 2, 1)",
       [&] {
         // Three arguments mean a reduction, so a second argument that is not empty is refused.
         PushRow({1});
         PushScalar(2);
         PushScalar(1);
       },
       [&] { return ComputeMinMax(ctx, 3, Extremum::kMax, 1); },
       kErrBadSize,
       0,
       {},
       {}},
      {"max(x, [], 0)",
       [&] {
         PushRow({1});
         PushEmptyMatrix(ctx);
         PushScalar(0);
       },
       [&] { return ComputeMinMax(ctx, 3, Extremum::kMax, 1); },
       kErrBadDim,
       0,
       {},
       {}},
      {"max(x, [], 3) of a matrix",
       [&] {
         // A matrix has extent 1 along dimension 3, so each element is its own extreme and the
         // input comes back unchanged.
         PushRow({1, 2});
         PushEmptyMatrix(ctx);
         PushScalar(3);
       },
       [&] { return ComputeMinMax(ctx, 3, Extremum::kMax, 1); },
       kOk,
       kElemDouble,
       {1, 2},
       {1, 2}},
      {"max of null",
       [&] { PushNull(ctx); },
       [&] { return ComputeMinMax(ctx, 1, Extremum::kMax, 1); },
       kErrWrongArgType,
       0,
       {},
       {}},
  });
}

// The extreme of a vector by the rule: the earliest of its largest
// (smallest) non-NaN elements; the first element when every one is NaN.
std::pair<double, double> ExtremeByRule(const std::vector<double>& x, bool max) {
  // x must not be empty, since x[best] is read at the end even when the loop never runs.
  size_t best = 0;
  for (size_t k = 1; k < x.size(); ++k) {
    if (std::isnan(x[k])) continue;
    // The strict comparison keeps the earlier of two equal elements, signed zeros included, and a
    // NaN held so far gives way to the first number. For {NaN, 3, 3} best moves from 0 to 1 and
    // stays there, giving 3 at position 2.
    if (std::isnan(x[best]) || (max ? x[k] > x[best] : x[k] < x[best])) best = k;
  }
  return {x[best], static_cast<double>(best + 1)};
}

TEST_F(MinMaxTest, LongVectorsKeepTheNaNAndFirstPositionRules) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Builds n copies of one value and then overwrites the listed places, whose indices count from
  // 0. An extreme set at index 95 is thus expected at position 96.
  const auto filled = [](size_t n, double value, std::vector<std::pair<size_t, double>> at) {
    std::vector<double> x(n, value);
    for (const auto& [k, v] : at) x[k] = v;
    return x;
  };
  std::vector<double> ramp(101);
  // The fractional parts of multiples of 0.618 jump up and down, so the extremes are not simply at
  // the ends as in a sorted ramp.
  for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = std::fmod(0.618 * static_cast<double>(k), 1.0);
  // Lengths below, at and above the vector blocks, ties across lanes and
  // blocks, NaN first, last and everywhere, infinities, signed zeros, and
  // extremes in the elements after the last whole block.
  const struct {
    const char* name;
    std::vector<double> x;
  } cases[] = {
      {"63 elements", filled(63, 1, {{40, 9}, {50, -9}})},
      {"a scrambled ramp", ramp},
      {"all equal", filled(130, 5, {})},
      {"ties in several lanes", filled(130, 0, {{16, 7}, {32, 7}, {64, 7}, {3, -7}, {99, -7}})},
      {"a tie between a block and the tail", filled(101, 1, {{95, 8}, {100, 8}})},
      {"the extreme last", filled(101, 1, {{100, 8}})},
      {"NaN first", filled(100, 2, {{0, kNaN}, {70, 3}, {71, 1}})},
      {"NaN everywhere but one", filled(100, kNaN, {{77, -4}})},
      {"all NaN", filled(100, kNaN, {})},
      {"-Inf after NaN", filled(100, -kInf, {{0, kNaN}})},
      {"+Inf after NaN", filled(100, kInf, {{0, kNaN}, {50, kNaN}})},
      {"infinities of both signs", filled(100, 0, {{20, kInf}, {21, -kInf}})},
      {"-0 before +0", filled(80, 0.0, {{0, -0.0}, {33, -0.0}})},
      {"+0 before -0", filled(80, -0.0, {{5, 0.0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = static_cast<int32_t>(c.x.size());
    for (const Extremum selector : {Extremum::kMax, Extremum::kMin}) {
      const auto [value, position] = ExtremeByRule(c.x, selector == Extremum::kMax);
      PushRow(c.x);
      ExpectExtremes(1, selector, {1, 1}, kElemDouble, {value}, {position});
      // The same vector as both rows of a matrix, reduced along the rows.
      std::vector<double> twice(c.x);
      // Matrices are laid out row by row, so appending the vector to itself makes it the second
      // row.
      twice.insert(twice.end(), c.x.begin(), c.x.end());
      PushMatrix(2, n, twice);
      PushEmptyMatrix(ctx);
      PushScalar(2);
      // Both rows must report the same position, because it counts within the row and not from the
      // start of the matrix.
      ExpectExtremes(3, selector, {2, 1}, kElemDouble, {value, value}, {position, position});
    }
  }
}

}  // namespace
}  // namespace kx
