// Float constants, eps, true/false, real ranges, any/all, concatenation and
// list building.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "engine/values/keys.h"
#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

using testing::ArrayTest;
using testing::SameDoubles;
using testing::TopValue;

// Checks the operations that build arrays and containers from values on an interpreter stack:
// float constants, eps, logical fills, real ranges, any/all, concatenation and list building. A
// test pushes its operands through the fixture, calls the operation with the number of stack
// values it may consume, then compares the status and the value left on top. The tables run their
// cases one after another on one shared context, so a case has to leave the stack empty before the
// next one pushes. Matrix contents are written row by row, and arrays of three dimensions page
// after page.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using ConstructionTest = ArrayTest;

// The table covers the three things an argument can do: give a size, name a class, or be refused.
// A single number n means n by n, a row gives the dimensions themselves, and a trailing text
// selects double or single.
TEST_F(ConstructionTest, FloatConstants) {
  struct {
    const char* name;
    // Leaves the arguments on the stack in call order, and does nothing for a call without
    // arguments.
    std::function<void()> push;
    FloatConstant letter;
    // Counts the class text too, so nan(2, 3, 'double') passes 3.
    int nargin;
    Status status;
    // This and the two fields after it describe a successful result; rows that expect an error
    // fill them with placeholders that are not compared.
    int32_t code;
    std::vector<int32_t> dims;
    // One value suffices because the result is filled uniformly; for an empty result it is never
    // looked at.
    double value;
  } cases[] = {
      {"inf", [] {}, FloatConstant::kInf, 0, kOk, kElemDouble, {1, 1}, kInf},
      {"nan", [] {}, FloatConstant::kNan, 0, kOk, kElemDouble, {1, 1}, kNaN},
      {"realmin",
       [] {},
       FloatConstant::kRealmin,
       0,
       kOk,
       kElemDouble,
       {1, 1},
       2.2250738585072014e-308},
      {"realmax",
       [] {},
       FloatConstant::kRealmax,
       0,
       kOk,
       kElemDouble,
       {1, 1},
       1.7976931348623157e308},
      {"flintmax",
       [] {},
       FloatConstant::kFlintmax,
       0,
       kOk,
       kElemDouble,
       {1, 1},
       9007199254740992.0},
      {"realmax('single')",
       [&] { PushText("single"); },
       FloatConstant::kRealmax,
       1,
       kOk,
       kElemSingle,
       {1, 1},
       static_cast<double>(FLT_MAX)},
      {"flintmax('single')",
       [&] { PushText("single"); },
       FloatConstant::kFlintmax,
       1,
       kOk,
       kElemSingle,
       {1, 1},
       16777216.0},
      {"realmin('single')",
       [&] { PushText("single"); },
       FloatConstant::kRealmin,
       1,
       kOk,
       kElemSingle,
       {1, 1},
       static_cast<double>(FLT_MIN)},
      {"inf(2, 'single')",
       [&] {
         // The size and the class text are separate arguments: 2 alone makes the result 2x2, and
         // the text turns it into singles.
         PushScalar(2);
         PushText("single");
       },
       FloatConstant::kInf,
       2,
       kOk,
       kElemSingle,
       {2, 2},
       kInf},
      {"nan(2, 3, 'double')",
       [&] {
         PushScalar(2);
         PushScalar(3);
         PushText("double");
       },
       FloatConstant::kNan,
       3,
       kOk,
       kElemDouble,
       {2, 3},
       kNaN},
      {"inf([1 2 3])",
       [&] {
         // One argument with three elements is a list of dimensions, so the result is 1x2x3 rather
         // than a square matrix.
         PushRow({1, 2, 3});
       },
       FloatConstant::kInf,
       1,
       kOk,
       kElemDouble,
       {1, 2, 3},
       kInf},
      {"inf(2.7) truncates",
       [&] { PushScalar(2.7); },
       FloatConstant::kInf,
       1,
       kOk,
       kElemDouble,
       {2, 2},
       kInf},
      {"nan(0)", [&] { PushScalar(0); }, FloatConstant::kNan, 1, kOk, kElemDouble, {0, 0}, 0},
      {"inf(2, -1)",
       [&] {
         // A negative dimension empties the whole result: 0x0 is expected here, not 2x0.
         PushScalar(2);
         PushScalar(-1);
       },
       FloatConstant::kInf,
       2,
       kOk,
       kElemDouble,
       {0, 0},
       0},
      {"inf(NaN) is empty",
       [&] { PushScalar(kNaN); },
       FloatConstant::kInf,
       1,
       kOk,
       kElemDouble,
       {0, 0},
       0},
      {"inf(16384)", [&] { PushScalar(16384); }, FloatConstant::kInf, 1, kErrObjTooLarge, 0, {}, 0},
      {"flintmax(3)",
       [&] { PushScalar(3); },
       FloatConstant::kFlintmax,
       1,
       kErrWrongArgType,
       0,
       {},
       0},
      {"inf('int8')", [&] { PushText("int8"); }, FloatConstant::kInf, 1, kErrUnknownOpt, 0, {}, 0},
      {"inf of a cell size",
       [&] { PushEmptyCellArray(ctx, 0, nullptr); },
       FloatConstant::kInf,
       1,
       kErrWrongArgType,
       0,
       {},
       0},
      {"unknown letter", [] {}, static_cast<FloatConstant>('q'), 0, kErrIllegal, 0, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.push();
    EXPECT_EQ(PushFloatConstant(ctx, c.letter, c.nargin), c.status);
    if (c.status != kOk) {
      // A refused call may leave its arguments behind, so whatever is on the stack is dropped
      // rather than a fixed count.
      PopValues(ctx, Depth());
      continue;
    }
    // Depth 1 shows that the arguments were consumed and replaced by the result.
    ASSERT_EQ(Depth(), 1);
    const TopValue t = Top();
    EXPECT_EQ(t.code, c.code);
    EXPECT_EQ(t.dims, c.dims);
    // Elements are compared through SameDoubles because the NaN rows could not pass with ==. An
    // empty result runs no iteration, so its dimensions and code are the whole check.
    for (double x : t.re) EXPECT_TRUE(SameDoubles({x}, {c.value}));
    PopValues(ctx, 1);
  }
}

// The result is the spacing of floating-point numbers at the operand, in the operand's own
// precision, and it carries the operand's sign.
TEST_F(ConstructionTest, Eps) {
  ASSERT_EQ(eps(ctx, 0), kOk);
  ExpectTop(kElemDouble, {1, 1}, {0x1p-52});
  PopValues(ctx, 1);

  // The row gathers the edges: both zeros and the smallest subnormal give 2^-1074 with the
  // operand's sign, while infinity and NaN give NaN. 1e300 lies between 2^996 and 2^997, so its
  // spacing is 2^(996-52).
  PushRow({1, 2, -1, 0, -0.0, kInf, kNaN, 5e-324, 1e300});
  ASSERT_EQ(eps(ctx, 1), kOk);
  ExpectTop(kElemDouble, {1, 9},
            {0x1p-52, 0x1p-51, -0x1p-52, 0x1p-1074, -0x1p-1074, kNaN, kNaN, 0x1p-1074,
             std::ldexp(1.0, 996 - 52)});
  PopValues(ctx, 1);

  // 4 is 2^2, hence 2^(2-52) = 2^-50; had the imaginary 9 been used, the answer would be 2^-49.
  PushComplex(4, 9);  // real parts only, real result
  ASSERT_EQ(eps(ctx, 1), kOk);
  ExpectTop(kElemDouble, {1, 1}, {0x1p-50});
  PopValues(ctx, 1);

  PushText("single");
  ASSERT_EQ(eps(ctx, 1), kOk);
  ExpectTop(kElemSingle, {1, 1}, {0x1p-23});
  PopValues(ctx, 1);

  // Single precision has its own limits: 2^-23 at 1, and the smallest single subnormal, 2^-149, at
  // 0.
  PushSingles({1, 2}, {1, 0});
  ASSERT_EQ(eps(ctx, 1), kOk);
  ExpectTop(kElemSingle, {1, 2}, {0x1p-23, 0x1p-149});
  PopValues(ctx, 1);

  PushText("double");
  ASSERT_EQ(eps(ctx, 1), kOk);
  ExpectTop(kElemDouble, {1, 1}, {0x1p-52});
  PopValues(ctx, 1);

  // Three refusals with three different statuses: a text naming an unsupported class, an integer
  // value, and an object. Merging them would fail here.
  PushText("int8");
  EXPECT_EQ(eps(ctx, 1), kErrUnknownOpt);
  PopValues(ctx, 1);
  PushInt(1, false, 1);
  EXPECT_EQ(eps(ctx, 1), kErrWrongType);
  PopValues(ctx, 1);
  PushObject();
  EXPECT_EQ(eps(ctx, 1), kErrWrongArgType);
}

// Sizes follow the same convention as the float constants: one number gives a square, two give
// rows and columns, none gives a scalar.
TEST_F(ConstructionTest, TrueAndFalse) {
  PushScalar(2);
  ASSERT_EQ(BuildLogicalArray(ctx, 1, LogicalFill::kTrue), kOk);
  ASSERT_EQ(Depth(), 1);
  ExpectTop(kElemLogical, {2, 2}, {1, 1, 1, 1});
  PopValues(ctx, 1);

  PushScalar(1);
  PushScalar(3);
  ASSERT_EQ(BuildLogicalArray(ctx, 2, LogicalFill::kFalse), kOk);
  ExpectTop(kElemLogical, {1, 3}, {0, 0, 0});
  PopValues(ctx, 1);

  ASSERT_EQ(BuildLogicalArray(ctx, 0, LogicalFill::kTrue), kOk);
  ExpectTop(kElemLogical, {1, 1}, {1});
  PopValues(ctx, 1);

  // No class can be chosen for a logical array, so a text is a wrong argument here and not an
  // unknown option.
  PushText("ab");
  EXPECT_EQ(BuildLogicalArray(ctx, 1, LogicalFill::kTrue), kErrWrongArgType);
}

// Pins the element count and the exact last value. In doubles 0.3/0.1 comes out just below 3, so
// plain truncation would lose the fourth element, and 3*0.1 is slightly above 0.3, so the end has
// to be 0.3 itself. A zero step is too large when the end lies above the start, but gives an empty
// range when the end equals the start or lies below it.
TEST_F(ConstructionTest, RealRanges) {
  struct {
    const char* name;
    // Passed directly as C++ arguments, so this operation starts from an empty stack.
    double start, step, end;
    // Nonzero asks for a single-precision result; that row uses values which are exact in single,
    // so the comparison needs no tolerance.
    int single;
    Status status;
    std::vector<double> values;
  } cases[] = {
      {"0:0.1:0.3 counts its end point and ends there", 0, 0.1, 0.3, 0, kOk, {0, 0.1, 0.2, 0.3}},
      {"1:0 is empty", 1, 1, 0, 0, kOk, {}},
      {"5:-1:1", 5, -1, 1, 0, kOk, {5, 4, 3, 2, 1}},
      {"1:0:5", 1, 0, 5, 0, kErrObjTooLarge, {}},
      {"5:0:1 is empty", 5, 0, 1, 0, kOk, {}},
      {"1:0:1 is empty", 1, 0, 1, 0, kOk, {}},
      {"NaN:1:3 is empty", kNaN, 1, 3, 0, kOk, {}},
      {"1:1:NaN is empty", 1, 1, kNaN, 0, kOk, {}},
      {"0:1:Inf", 0, 1, kInf, 0, kErrObjTooLarge, {}},
      {"single range", 1, 0.5, 2, 1, kOk, {1, 1.5, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PushRealRange(ctx, c.start, c.step, c.end, c.single), c.status);
    if (c.status != kOk) {
      // With no operands to leave behind, a failed range must not have pushed anything.
      EXPECT_EQ(Depth(), 0);
      continue;
    }
    ASSERT_EQ(Depth(), 1);
    const TopValue t = Top();
    if (c.values.empty()) {
      // An empty range is 0x0, not 1x0, which is why it cannot share the dimension check of the
      // other branch.
      EXPECT_EQ(t.dims, (std::vector<int32_t>{0, 0}));
      EXPECT_EQ(t.code, kElemDouble);
    } else {
      EXPECT_EQ(t.dims, (std::vector<int32_t>{1, static_cast<int32_t>(c.values.size())}));
      EXPECT_EQ(t.code, c.single ? kElemSingle : kElemDouble);
    }
    EXPECT_TRUE(SameDoubles(t.re, c.values));
    PopValues(ctx, 1);
  }
}

// Covers the choice of the dimension to reduce, the values on empty input, and which element types
// are accepted; singles and lists are refused with kErrWrongArgType.
TEST_F(ConstructionTest, AnyAndAll) {
  struct {
    const char* name;
    std::function<void()> push;
    AnyAllTest selector;
    // 1 when the operation picks the dimension itself, 2 when the dimension was pushed above the
    // array.
    int nargin;
    Status status;
    std::vector<int32_t> dims;
    std::vector<double> values;
  } cases[] = {
      {"any([0 NaN])",
       [&] {
         // NaN counts as true, since it is not equal to zero.
         PushRow({0, kNaN});
       },
       AnyAllTest::kAny,
       1,
       kOk,
       {1, 1},
       {1}},
      {"all([])", [&] { PushEmptyMatrix(ctx); }, AnyAllTest::kAll, 1, kOk, {1, 1}, {1}},
      {"any([])", [&] { PushEmptyMatrix(ctx); }, AnyAllTest::kAny, 1, kOk, {1, 1}, {0}},
      {"all([], 2)",
       [&] {
         // Even with a dimension given, the 0x0 matrix reduces to one value, and all of nothing is
         // true.
         PushEmptyMatrix(ctx);
         PushScalar(2);
       },
       AnyAllTest::kAll,
       2,
       kOk,
       {1, 1},
       {1}},
      {"any(zeros(2,3), 2)",
       [&] {
         PushMatrix(2, 3, {0, 0, 0, 0, 0, 0});
         PushScalar(2);
       },
       AnyAllTest::kAny,
       2,
       kOk,
       {2, 1},
       {0, 0}},
      {"all over columns",
       [&] {
         // The rows are 1 0 1 and 1 1 0, so the columns give 1, 0, 0.
         PushMatrix(2, 3, {1, 0, 1, 1, 1, 0});
       },
       AnyAllTest::kAll,
       1,
       kOk,
       {1, 3},
       {1, 0, 0}},
      {"any along rows",
       [&] {
         // Dimension 2 reduces along a row: 0 0 1 gives 1 and 0 0 0 gives 0, which leaves a 2x1
         // column.
         PushMatrix(2, 3, {0, 0, 1, 0, 0, 0});
         PushScalar(2);
       },
       AnyAllTest::kAny,
       2,
       kOk,
       {2, 1},
       {1, 0}},
      {"all of a row",
       [&] {
         // Without a dimension a row is reduced along its length; reducing along dimension 1 would
         // give 1x3 instead.
         PushRow({1, 2, 3});
       },
       AnyAllTest::kAll,
       1,
       kOk,
       {1, 1},
       {1}},
      {"any beyond the dimensions",
       [&] {
         // A row has extent 1 in dimension 3, so the shape stays 1x2 and the elements just become
         // truth values: 2 turns into 1.
         PushRow({0, 2});
         PushScalar(3);
       },
       AnyAllTest::kAny,
       2,
       kOk,
       {1, 2},
       {0, 1}},
      {"any along the third dimension",
       [&] {
         // The pages are 0 1 and 0 0; combining them position by position gives 0 1.
         PushDoubles({1, 2, 2}, {0, 1, 0, 0});
         PushScalar(3);
       },
       AnyAllTest::kAny,
       2,
       kOk,
       {1, 2},
       {0, 1}},
      {"any of complex",
       [&] {
         // The second element is 0 + 1i, so the answer depends on the imaginary part being tested
         // as well.
         PushRow({0, 0}, {0, 1});
       },
       AnyAllTest::kAny,
       1,
       kOk,
       {1, 1},
       {1}},
      {"all of a char row", [&] { PushText("ab"); }, AnyAllTest::kAll, 1, kOk, {1, 1}, {1}},
      {"any of int16",
       [&] {
         // The low byte of 256 is zero, so a test that looked at one byte per element would
         // wrongly answer 0.
         PushInts(2, false, {1, 2}, {0, 256});
       },
       AnyAllTest::kAny,
       1,
       kOk,
       {1, 1},
       {1}},
      {"any(x, 0)",
       [&] {
         // Dimensions count from 1, so 0 is refused.
         PushRow({1});
         PushScalar(0);
       },
       AnyAllTest::kAny,
       2,
       kErrBadDim,
       {},
       {}},
      {"any of single", [&] { PushSingle(1); }, AnyAllTest::kAny, 1, kErrWrongArgType, {}, {}},
      {"any of a list",
       [&] {
         PushScalar(1);
         PushList(1);
       },
       AnyAllTest::kAny,
       1,
       kErrWrongArgType,
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.push();
    EXPECT_EQ(TestAnyAll(ctx, c.selector, c.nargin), c.status);
    if (c.status != kOk) {
      PopValues(ctx, Depth());
      continue;
    }
    ASSERT_EQ(Depth(), 1);
    // The result is expected to be logical whatever the class of the operand.
    ExpectTop(kElemLogical, c.dims, c.values);
    PopValues(ctx, 1);
  }
}

// Fixture whose table form is shared by the two large concatenation tests: a case supplies the
// operands and the full expected result, and Run does the pushing, checking and clearing.
class ConcatenateTest : public ArrayTest {
 protected:
  struct Case {
    const char* name;
    std::function<void()> push;
    // The number of stack values handed over, including the dimension when that is pushed as a
    // value.
    int n;
    // The direction, 1 for vertical and 2 for horizontal, or -1 when the lowest of the n values
    // holds the dimension, as in cat(3, a, b).
    int dimension;
    Status status;
    int32_t code;
    // The block kind of the result. Plain double and complex matrices of two dimensions have -1,
    // while a double array with three dimensions has kBlockNumericArray.
    int32_t kind;
    std::vector<int32_t> dims;
    std::vector<double> re;
    // Left empty when the result is real.
    std::vector<double> im;
  };
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      c.push();
      // Guards the table itself: a push that does not produce n values would otherwise make the
      // call consume the wrong operands.
      ASSERT_EQ(Depth(), c.n);
      EXPECT_EQ(ConcatenateValues(ctx, c.n, c.dimension), c.status);
      if (c.status != kOk) {
        PopValues(ctx, Depth());
        continue;
      }
      ASSERT_EQ(Depth(), 1);
      ExpectTop(c.code, c.dims, c.re, c.im);
      // Compared separately because it is not among the arguments of ExpectTop.
      EXPECT_EQ(Top().kind, c.kind);
      PopValues(ctx, 1);
    }
  }
};

TEST_F(ConcatenateTest, ShapesAndEmptyOperands) {
  Run({
      {"[] with no operands", [] {}, 0, 2, kOk, kElemDouble, -1, {0, 0}, {}, {}},
      {"[1 2, 3]",
       [&] {
         PushRow({1, 2});
         PushScalar(3);
       },
       2,
       2,
       kOk,
       kElemDouble,
       -1,
       {1, 3},
       {1, 2, 3},
       {}},
      {"[1 2; 3 4]",
       [&] {
         PushRow({1, 2});
         PushRow({3, 4});
       },
       2,
       1,
       kOk,
       kElemDouble,
       -1,
       {2, 2},
       {1, 2, 3, 4},
       {}},
      {"[1 2; 3]",
       [&] {
         // Stacking needs equal column counts; 2 against 1 is an error, and the scalar is not
         // expanded.
         PushRow({1, 2});
         PushScalar(3);
       },
       2,
       1,
       kErrIncompSize,
       0,
       0,
       {},
       {},
       {}},
      {"[[], 1]",
       [&] {
         // The 0x0 matrix drops out instead of failing the row-count check against the 1x1 scalar.
         PushEmptyMatrix(ctx);
         PushScalar(1);
       },
       2,
       2,
       kOk,
       kElemDouble,
       -1,
       {1, 1},
       {1},
       {}},
      {"[int8 0x3; 1 2 3]",
       [&] {
         // An empty operand with matching columns adds no rows, so the result is just the 1x3 row,
         // still int8.
         PushInts(1, false, {0, 3}, {});
         PushInts(1, false, {1, 3}, {1, 2, 3});
       },
       2,
       1,
       kOk,
       kElemInt8,
       kBlockNumericArray,
       {1, 3},
       {1, 2, 3},
       {}},
      {"[ones(2,2), zeros(2,0)]",
       [&] {
         PushMatrix(2, 2, {1, 1, 1, 1});
         PushMatrix(2, 0, {});
       },
       2,
       2,
       kOk,
       kElemDouble,
       -1,
       {2, 2},
       {1, 1, 1, 1},
       {}},
      {"[A, B] of two 2x2",
       [&] {
         // Joining sideways interleaves the data row by row: 1 2 is followed by 5, then 3 4 by 6.
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushMatrix(2, 1, {5, 6});
       },
       2,
       2,
       kOk,
       kElemDouble,
       -1,
       {2, 3},
       {1, 2, 5, 3, 4, 6},
       {}},
      {"cat(3, [1 2], [3 4])",
       [&] {
         // The dimension goes below the operands, so three values are passed for two arrays;
         // joining along dimension 3 makes them two pages.
         PushScalar(3);
         PushRow({1, 2});
         PushRow({3, 4});
       },
       3,
       -1,
       kOk,
       kElemDouble,
       kBlockNumericArray,
       {1, 2, 2},
       {1, 2, 3, 4},
       {}},
      {"cat(1) of pages",
       [&] {
         // The join happens page by page: page one becomes 1 2 over 5 6 and page two 3 4 over 7 8.
         // Appending one operand's data after the other's would give the wrong order.
         PushScalar(1);
         PushDoubles({1, 2, 2}, {1, 2, 3, 4});
         PushDoubles({1, 2, 2}, {5, 6, 7, 8});
       },
       3,
       -1,
       kOk,
       kElemDouble,
       kBlockNumericArray,
       {2, 2, 2},
       {1, 2, 5, 6, 3, 4, 7, 8},
       {}},
      {"cat(2) of pages",
       [&] {
         // Each operand has two pages of one element, so page one is 1 3 and page two is 2 4.
         PushScalar(2);
         PushDoubles({1, 1, 2}, {1, 2});
         PushDoubles({1, 1, 2}, {3, 4});
       },
       3,
       -1,
       kOk,
       kElemDouble,
       kBlockNumericArray,
       {1, 2, 2},
       {1, 3, 2, 4},
       {}},
      {"cat(0, 1, 2)",
       [&] {
         PushScalar(0);
         PushScalar(1);
         PushScalar(2);
       },
       3,
       -1,
       kErrBadDim,
       0,
       0,
       {},
       {},
       {}},
      {"cat(17, 1, 2)",
       [&] {
         // Dimensions are bounded above as well as below; 17 is already refused.
         PushScalar(17);
         PushScalar(1);
         PushScalar(2);
       },
       3,
       -1,
       kErrBadDim,
       0,
       0,
       {},
       {},
       {}},
      {"cat(2, x) returns x",
       [&] {
         // With a single array left after the dimension is taken off, that array comes back with
         // its char class intact.
         PushScalar(2);
         PushText("ab");
       },
       2,
       -1,
       kOk,
       kElemChar,
       kBlockCharArray,
       {1, 2},
       {'a', 'b'},
       {}},
      {"a 3-D operand among 2-D ones",
       [&] {
         // The extents outside the joined dimension must agree, and here one page meets two.
         PushRow({1, 2});
         PushDoubles({1, 2, 2}, {1, 2, 3, 4});
       },
       2,
       2,
       kErrIncompSize,
       0,
       0,
       {},
       {},
       {}},
  });
}

// The class of the result depends on the order of the operands. The first one decides for logical,
// char, integer and double mixes, so swapping two operands can change both the class and the
// stored values.
TEST_F(ConcatenateTest, ClassesAndFamilies) {
  Run({
      {"['ab', 'c']",
       [&] {
         PushText("ab");
         PushText("c");
       },
       2,
       2,
       kOk,
       kElemChar,
       kBlockCharArray,
       {1, 3},
       {'a', 'b', 'c'},
       {}},
      {"[66, 'a'] is double",
       [&] {
         // The double comes first, so 'a' turns into its character code 97.
         PushScalar(66);
         PushText("a");
       },
       2,
       2,
       kOk,
       kElemDouble,
       -1,
       {1, 2},
       {66, 97},
       {}},
      {"['a', 66] is char",
       [&] {
         PushText("a");
         PushScalar(66);
       },
       2,
       2,
       kOk,
       kElemChar,
       kBlockCharArray,
       {1, 2},
       {'a', 'B'},
       {}},
      {"[int8(1), 2] is int8",
       [&] {
         PushInt(1, false, 1);
         PushScalar(2);
       },
       2,
       2,
       kOk,
       kElemInt8,
       kBlockNumericArray,
       {1, 2},
       {1, 2},
       {}},
      {"[int8(1), 300] wraps",
       [&] {
         // Conversion to int8 keeps the low byte: 300 - 256 = 44, where saturation would have
         // given 127.
         PushInt(1, false, 1);
         PushScalar(300);
       },
       2,
       2,
       kOk,
       kElemInt8,
       kBlockNumericArray,
       {1, 2},
       {1, 44},
       {}},
      {"[1, int8(2)] is double",
       [&] {
         PushScalar(1);
         PushInt(1, false, 2);
       },
       2,
       2,
       kOk,
       kElemDouble,
       -1,
       {1, 2},
       {1, 2},
       {}},
      {"[single(1), 2] is single",
       [&] {
         PushSingle(1);
         PushScalar(2);
       },
       2,
       2,
       kOk,
       kElemSingle,
       kBlockNumericArray,
       {1, 2},
       {1, 2},
       {}},
      {"[true, 2, 0.5, 0] is logical",
       [&] {
         // After a logical, doubles are tested against zero, so 0.5 becomes 1 just like 2.
         PushLogicals({1, 1}, {1});
         PushScalar(2);
         PushScalar(0.5);
         PushInt(2, false, 0);
       },
       4,
       2,
       kOk,
       kElemLogical,
       kBlockLogicalArray,
       {1, 4},
       {1, 1, 1, 0},
       {}},
      {"[true, single(0.5)]",
       [&] {
         // A single 0.5 becomes 0, unlike the double 0.5 in the case above; sharing one conversion
         // between the two types would break one of these rows.
         PushLogicals({1, 1}, {1});
         PushSingle(0.5f);
       },
       2,
       2,
       kOk,
       kElemLogical,
       kBlockLogicalArray,
       {1, 2},
       {1, 0},
       {}},
      {"[1, 2i]",
       [&] {
         // An exception to the first operand deciding: a complex value later in the list makes the
         // whole result complex, and the real 1 gets imaginary part 0.
         PushScalar(1);
         PushComplex(0, 2);
       },
       2,
       2,
       kOk,
       kElemComplexDouble,
       -1,
       {1, 2},
       {1, 0},
       {0, 2}},
      {"[1, {2}]",
       [&] {
         // PushList(1) wraps the 2 just pushed, so two values remain. A number and a container do
         // not mix, and the next case checks the opposite order.
         PushScalar(1);
         PushScalar(2);
         PushList(1);
       },
       2,
       2,
       kErrWrongArgType,
       0,
       0,
       {},
       {},
       {}},
      {"[{1}, 2]",
       [&] {
         PushScalar(1);
         PushList(1);
         PushScalar(2);
       },
       2,
       2,
       kErrWrongArgType,
       0,
       0,
       {},
       {},
       {}},
      {"an object",
       [&] {
         PushObject();
         PushObject();
       },
       2,
       2,
       kErrWrongArgType,
       0,
       0,
       {},
       {},
       {}},
  });
}

// A lone operand takes a shortcut that applies to containers too: the list must not be unpacked,
// rebuilt or refused.
TEST_F(ConcatenateTest, SingleValueIsReturnedAsItIs) {
  PushScalar(1);
  PushList(1);
  const ValueDescriptor before = Desc(0);
  ASSERT_EQ(ConcatenateValues(ctx, 1, 2), kOk);
  EXPECT_EQ(Desc(0).flags, before.flags);
  EXPECT_EQ(Desc(0).aux, before.aux);
  EXPECT_EQ(Depth(), 1);
}

// Adds interned keys to the array fixture, for lists built from key and value pairs.
class MakeListTest : public ArrayTest {
 protected:
  KeyId Key(const char* name) {
    KeyId key = 0;
    // EXPECT is used because ASSERT cannot return from a function with a result. If interning
    // fails the key may still be 0, which makelist refuses.
    EXPECT_EQ(InternKey(ctx, name, -1, kNameLimit, &key), kOk);
    return key;
  }
};

TEST_F(MakeListTest, PlainValuesMakeAList) {
  PushScalar(1);
  PushText("a");
  PushScalar(3);
  ASSERT_EQ(makelist(ctx, 3), kOk);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Desc(0).flags, kFlagContainer);
  EXPECT_EQ(Desc(0).aux, kContList);
  ContainerLayout layout;
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyListCell, &layout), kOk);
  EXPECT_EQ(layout.numel, 3);
}

// A key marker is pushed just before its value, and both count, so two fields take n = 4. The
// fields keep the order in which they were pushed.
TEST_F(MakeListTest, KeyValuePairsMakeAStructure) {
  const KeyId alpha = Key("alpha");
  const KeyId beta = Key("beta");
  PushNamedArgKey(ctx, alpha);
  PushScalar(1);
  PushNamedArgKey(ctx, beta);
  PushText("b");
  ASSERT_EQ(makelist(ctx, 4), kOk);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Desc(0).aux, kContStruct);
  KeyId first = 0, second = 0;
  ASSERT_EQ(GetFieldKeyId(ctx, 0, 1, &first), kOk);
  ASSERT_EQ(GetFieldKeyId(ctx, 0, 2, &second), kOk);
  EXPECT_EQ(first, alpha);
  EXPECT_EQ(second, beta);
  ASSERT_EQ(PushStructField(ctx, 0, alpha), kOk);
  ExpectTop(kElemDouble, {1, 1}, {1});
  // The field was pushed above the structure; it has to go before the next lookup, which again
  // addresses the structure as position 0 from the top.
  PopValues(ctx, 1);
  ASSERT_EQ(PushStructField(ctx, 0, beta), kOk);
  ExpectTop(kElemChar, {1, 1}, {'b'});
}

// Depth counts from the top, so with n = 4 the keys belong at depths 3 and 1, their values at 2
// and 0. Breaking this pattern, or an odd count with a key in it, gives kErrNamedArg; a
// well-placed key with id 0 gives kErrInvalidKey.
TEST_F(MakeListTest, MisplacedKeysAreRefused) {
  const KeyId k = Key("k");
  struct {
    const char* name;
    std::function<void()> push;
    int n;
    Status status;
  } cases[] = {
      {"key at depth 0", [&] { PushScalar(1); PushNamedArgKey(ctx, k); }, 2, kErrNamedArg},
      {"key at depth 2", [&] { PushNamedArgKey(ctx, k); PushScalar(1); PushScalar(2); }, 3,
       kErrNamedArg},
      {"odd count with keys",
       [&] { PushScalar(0); PushNamedArgKey(ctx, k); PushScalar(1); }, 3, kErrNamedArg},
      {"a value where a key belongs",
       [&] { PushNamedArgKey(ctx, k); PushScalar(1); PushScalar(2); PushScalar(3); }, 4,
       kErrNamedArg},
      {"key 0", [&] { PushNamedArgKey(ctx, 0); PushScalar(1); }, 2, kErrInvalidKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.push();
    EXPECT_EQ(makelist(ctx, c.n), c.status);
    // All these calls are refused, so the stack is emptied without assuming how many operands were
    // left.
    PopValues(ctx, Depth());
  }
}

}  // namespace
}  // namespace kx
