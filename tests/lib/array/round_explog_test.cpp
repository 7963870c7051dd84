// Rounding, roundn and the exponential family: exact last digits, the
// switch of real arrays to complex outside the real domain, the complex
// formulas and the refusal of other classes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/machine/array/complex_math.h"
#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

using testing::ArrayTest;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One table row for an operation on a single operand, where Function is the enum that selects the
// operation.
template <class Function>
struct Case {
  const char* name;
  // Must leave one more value on the stack, because Run checks the depth against that.
  std::function<void()> push;
  Function function;
  Status status;
  // Element class expected of the result; it is read only when status is kOk, as are the dims and
  // parts below.
  int32_t code;
  std::vector<int32_t> dims;
  std::vector<double> re;
  // Left empty when the result is real.
  std::vector<double> im;
};

// Runs a table of cases against one entry point that replaces the value on top of the stack with
// its result.
class RoundExpLogTest : public ArrayTest {
 protected:
  template <class Function>
  void Run(const std::function<Status(Function)>& op, const std::vector<Case<Function>>& cases) {
    for (const Case<Function>& c : cases) {
      SCOPED_TRACE(c.name);
      // The depth is taken before the push, so the check below is relative to whatever is already
      // on the stack.
      const int depth = Depth();
      c.push();
      EXPECT_EQ(op(c.function), c.status);
      // One value must remain after a failure as well as after success. If not, the pop below
      // would unbalance the stack for later cases, so the loop stops here.
      ASSERT_EQ(Depth(), depth + 1);
      if (c.status == kOk) ExpectTop(c.code, c.dims, c.re, c.im);
      PopValues(ctx, 1);
    }
  }
};

// The basic rules on real and complex values. Each part of a complex number is rounded by itself:
// floor takes 1.5 - 1.5i to 1 - 2i and ceil takes it to 2 - i. Integers and singles are refused,
// even though an integer is already round.
TEST_F(RoundExpLogTest, Rounding) {
  using enum Rounding;
  Run<Rounding>(
      [&](Rounding f) { return RoundElementwise(ctx, f); },
      {
          {"fix toward zero",
           [&] {
             // Rounding toward zero keeps the sign: -0.5 becomes -0.0, not +0.
             PushRow({-2.7, 2.7, -0.5});
           },
           kFix,
           kOk,
           kElemDouble,
           {1, 3},
           {-2, 2, -0.0},
           {}},
          {"floor of complex",
           [&] { PushComplex(1.5, -1.5); },
           kFloor,
           kOk,
           kElemComplexDouble,
           {1, 1},
           {1},
           {-2}},
          {"ceil of complex",
           [&] { PushComplex(1.5, -1.5); },
           kCeil,
           kOk,
           kElemComplexDouble,
           {1, 1},
           {2},
           {-1}},
          {"NaN stays NaN",
           [&] {
             // Infinity passes through unchanged too.
             PushRow({kNaN, kInf});
           },
           kFix,
           kOk,
           kElemDouble,
           {1, 2},
           {kNaN, kInf},
           {}},
          {"round(int8(3))",
           [&] { PushInt(1, false, 3); },
           kRound,
           kErrWrongArgType,
           0,
           {},
           {},
           {}},
          {"round(single)", [&] { PushSingle(1.5f); }, kRound, kErrWrongArgType, 0, {}, {}, {}},
      });
}

TEST_F(RoundExpLogTest, RoundingHalves) {
  using enum Rounding;
  Run<Rounding>([&](Rounding f) { return RoundElementwise(ctx, f); },
                {
                    {"round halves go up; the double just below a half goes down",
                     [&] {
                       // Halves go toward plus infinity, so 2.5 gives 3 but -2.5 gives -2. The
                       // last value shows why floor(x + 0.5) is not enough: adding 0.5 to the
                       // double just below a half rounds to 1, while the right answer is 0.
                       PushRow({2.5, -2.5, -0.5, 0.49999999999999994});
                     },
                     kRound,
                     kOk,
                     kElemDouble,
                     {1, 4},
                     {3, -2, 0, 0},
                     {}},
                });
}

// Rows long enough for whole vectors of four and a last element: signed
// zeros, halves on both sides, the largest doubles with a fraction, the
// first without one, NaN.
TEST_F(RoundExpLogTest, EveryRuleOnRowsOfSeveralVectors) {
  using enum Rounding;
  // From 2^52 on, doubles are whole numbers; just below it they are 0.5 apart, so kBig - 0.5 is
  // the largest with a fraction.
  constexpr double kBig = 0x1p52;
  const auto row = [&] {
    // Nine elements make two groups of four and one left over, which is the NaN. All four rules
    // share this row, so their tables can be compared column by column. Under round, -0.0 keeps
    // its sign but -0.2 gives +0, while ceil and fix turn -0.2 into -0.0; -(kBig - 0.5) is a half
    // and goes up to -(kBig - 1).
    PushRow({-0.0, -0.2, 0.2, 2.5, -2.5, kBig - 0.5, -(kBig - 0.5), kBig + 2, kNaN});
  };
  Run<Rounding>([&](Rounding f) { return RoundElementwise(ctx, f); },
                {
                    {"round",
                     row,
                     kRound,
                     kOk,
                     kElemDouble,
                     {1, 9},
                     {-0.0, 0.0, 0.0, 3, -2, kBig, -(kBig - 1), kBig + 2, kNaN},
                     {}},
                    {"floor",
                     row,
                     kFloor,
                     kOk,
                     kElemDouble,
                     {1, 9},
                     {-0.0, -1, 0, 2, -3, kBig - 1, -kBig, kBig + 2, kNaN},
                     {}},
                    {"ceil",
                     row,
                     kCeil,
                     kOk,
                     kElemDouble,
                     {1, 9},
                     {-0.0, -0.0, 1, 3, -2, kBig, -(kBig - 1), kBig + 2, kNaN},
                     {}},
                    {"fix",
                     row,
                     kFix,
                     kOk,
                     kElemDouble,
                     {1, 9},
                     {-0.0, -0.0, 0, 2, -2, kBig - 1, -(kBig - 1), kBig + 2, kNaN},
                     {}},
                });
}

// A real array stays real unless an element lies outside the real domain. NaN, zero and -0 do not
// count as outside, so log(0) is a real -Inf and sqrt(-0) a real -0. A complex operand gives a
// complex result even when its imaginary part is 0. For log1p the border is -1: log1p(-2) is
// log(-1) = i pi. At 1e-20, adding 1 first would lose the argument and give 0.
TEST_F(RoundExpLogTest, LogarithmsAndSquareRoots) {
  using enum ExpLogFunction;
  // The last digits are part of the expectation. log2(8) is the double just below 3, and a formula
  // that returns 3 itself would fail here. Dividing pi by ln 10 and by ln 2 gives the imaginary
  // parts of log10(-10) and log2(-8).
  Run<ExpLogFunction>(
      [&](ExpLogFunction f) { return ApplyExpLogSqrt(ctx, f); },
      {
          {"log([1 -1])",
           [&] {
             // One negative element makes the whole array complex, so log(1) also gets an
             // imaginary part, 0.
             PushRow({1, -1});
           },
           kLog,
           kOk,
           kElemComplexDouble,
           {1, 2},
           {0, 0},
           {0, kPi}},
          {"log(0)", [&] { PushScalar(0); }, kLog, kOk, kElemDouble, {1, 1}, {-kInf}, {}},
          {"log(NaN) stays real",
           [&] { PushScalar(kNaN); },
           kLog,
           kOk,
           kElemDouble,
           {1, 1},
           {kNaN},
           {}},
          {"sqrt(-4) is 2i",
           [&] { PushScalar(-4); },
           kSqrt,
           kOk,
           kElemComplexDouble,
           {1, 1},
           {0},
           {2}},
          {"sqrt(-0) is -0",
           [&] { PushScalar(-0.0); },
           kSqrt,
           kOk,
           kElemDouble,
           {1, 1},
           {-0.0},
           {}},
          {"sqrt of complex -4",
           [&] { PushComplex(-4, 0); },
           kSqrt,
           kOk,
           kElemComplexDouble,
           {1, 1},
           {0},
           {2}},
          {"sqrt(3 - 4i)",
           [&] { PushComplex(3, -4); },
           kSqrt,
           kOk,
           kElemComplexDouble,
           {1, 1},
           {2},
           {-1}},
          {"sqrt([4 -9 16]) switches once",
           [&] {
             // The negative element stands between two positive ones: the 2 computed before the
             // switch must survive it, and 16 after it must still give 4 with imaginary part 0.
             PushRow({4, -9, 16});
           },
           kSqrt,
           kOk,
           kElemComplexDouble,
           {1, 3},
           {2, 0, 4},
           {0, 3, 0}},
          {"log10(-10)",
           [&] { PushScalar(-10); },
           kLog10,
           kOk,
           kElemComplexDouble,
           {1, 1},
           {1},
           {1.3643763538418412}},
          {"log10(1000)", [&] { PushScalar(1000); }, kLog10, kOk, kElemDouble, {1, 1}, {3}, {}},
          {"log2(8)",
           [&] { PushScalar(8); },
           kLog2,
           kOk,
           kElemDouble,
           {1, 1},
           {2.9999999999999996},
           {}},
          {"log2(-8)",
           [&] { PushScalar(-8); },
           kLog2,
           kOk,
           kElemComplexDouble,
           {1, 1},
           {2.9999999999999996},
           {4.532360141827194}},
          {"log1p(1e-20)",
           [&] { PushScalar(1e-20); },
           kLog1p,
           kOk,
           kElemDouble,
           {1, 1},
           {1e-20},
           {}},
          {"log1p(-1)", [&] { PushScalar(-1); }, kLog1p, kOk, kElemDouble, {1, 1}, {-kInf}, {}},
          {"log1p(-2)",
           [&] { PushScalar(-2); },
           kLog1p,
           kOk,
           kElemComplexDouble,
           {1, 1},
           {0},
           {kPi}},
          {"log1p(Inf)", [&] { PushScalar(kInf); }, kLog1p, kOk, kElemDouble, {1, 1}, {kInf}, {}},
          {"log1p(-Inf)",
           [&] { PushScalar(-kInf); },
           kLog1p,
           kOk,
           kElemComplexDouble,
           {1, 1},
           {kInf},
           {kPi}},
          {"log of complex",
           [&] { PushComplex(0, 1); },
           kLog,
           kOk,
           kElemComplexDouble,
           {1, 1},
           {0},
           {kHalfPi}},
          {"log(int8(1))", [&] { PushInt(1, false, 1); }, kLog, kErrWrongArgType, 0, {}, {}, {}},
          {"unknown function",
           [&] { PushScalar(1); },
           static_cast<ExpLogFunction>(99),
           kErrIllegal,
           0,
           {},
           {},
           {}},
      });
}

// Complex arguments whose squared modulus leaves the double range: the
// logarithms and square roots still give the finite values (checked
// against the mathematical ones to a few units in the last place).
TEST_F(RoundExpLogTest, ComplexExtremesDoNotOverflow) {
  using enum ExpLogFunction;
  // The argument is x + iy, and re and im are the expected parts. For 1e200 the squared modulus
  // would be about 1e400, above the largest double near 1.8e308; for 1e-200 and 1e-300 the squares
  // would underflow to 0 and the logarithm to -Inf.
  struct {
    const char* name;
    double x, y;
    ExpLogFunction function;
    double re, im;
  } cases[] = {
      {"sqrt(1e308 + 1e308i)", 1e308, 1e308, kSqrt, 1.0986841134678100e154, 4.5508986056222734e153},
      {"sqrt(-1e308 - 1e308i)", -1e308, -1e308, kSqrt, 4.5508986056222734e153,
       -1.0986841134678100e154},
      {"log(1e300i)", 0, 1e300, kLog, 690.77552789821368, kHalfPi},
      {"log(1e-300 - 1e-300i)", 1e-300, -1e-300, kLog, -690.42895430793370, -kPi / 4},
      {"log10(1e200 + 1e200i)", 1e200, 1e200, kLog10, 200.15051499783199, 0.34109408846046034},
      {"log2(1e-200i)", 0, 1e-200, kLog2, -664.38561897747248, 2.2661800709135970},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PushComplex(c.x, c.y);
    ASSERT_EQ(ApplyExpLogSqrt(ctx, c.function), kOk);
    const auto t = Top();
    // The sizes are asserted before the elements are indexed; a real result would have no
    // imaginary part to read.
    ASSERT_EQ(t.re.size(), 1u);
    ASSERT_EQ(t.im.size(), 1u);
    // The tolerance is relative, about 4.5 to 9 units in the last place. An expected part of 0
    // would make it zero, so each part in the table is nonzero.
    EXPECT_NEAR(t.re[0], c.re, std::fabs(c.re) * 1e-15);
    EXPECT_NEAR(t.im[0], c.im, std::fabs(c.im) * 1e-15);
    PopValues(ctx, 1);
  }
}

// For expm1 a tiny argument matters: exp(1e-20) rounds to 1, so subtracting 1 afterwards would
// give 0 instead of 1e-20. The expected exp(i pi) is written with cos and sin of kPi because kPi
// is only the nearest double to pi, and its sine is not zero.
TEST_F(RoundExpLogTest, Exponentials) {
  using enum ExpLogFunction;
  Run<ExpLogFunction>(
      [&](ExpLogFunction f) { return ApplyExpLogSqrt(ctx, f); },
      {
          {"exp of reals",
           [&] {
             // The limits are exact: exp(-Inf) is 0 and exp(Inf) is Inf, with no NaN or error.
             PushRow({0, -kInf, kInf});
           },
           kExp,
           kOk,
           kElemDouble,
           {1, 3},
           {1, 0, kInf},
           {}},
          {"exp(i pi)",
           [&] { PushComplex(0, kPi); },
           kExp,
           kOk,
           kElemComplexDouble,
           {1, 1},
           {std::cos(kPi)},
           {std::sin(kPi)}},
          {"expm1(1e-20)",
           [&] { PushScalar(1e-20); },
           kExpm1,
           kOk,
           kElemDouble,
           {1, 1},
           {1e-20},
           {}},
          {"expm1(-Inf)", [&] { PushScalar(-kInf); }, kExpm1, kOk, kElemDouble, {1, 1}, {-1}, {}},
          {"expm1(Inf)", [&] { PushScalar(kInf); }, kExpm1, kOk, kElemDouble, {1, 1}, {kInf}, {}},
          {"expm1 of a complex zero keeps z",
           [&] { PushComplex(0, 0); },
           kExpm1,
           kOk,
           kElemComplexDouble,
           {1, 1},
           {0},
           {0}},
      });
}

// These variants never switch to complex in the cases below: outside the real domain they give
// NaN, and a complex operand loses its imaginary part, so reallog(1 + 5i) is log(1) = 0. A single
// and an int8 are both refused, but with different statuses.
TEST_F(RoundExpLogTest, RealOnlyVariants) {
  using enum RealOnlyFunction;
  Run<RealOnlyFunction>(
      [&](RealOnlyFunction f) { return ApplyRealLogSqrt(ctx, f); },
      {
          {"reallog(-1)", [&] { PushScalar(-1); }, kRealLog, kOk, kElemDouble, {1, 1}, {kNaN}, {}},
          {"realsqrt(-1)",
           [&] { PushScalar(-1); },
           kRealSqrt,
           kOk,
           kElemDouble,
           {1, 1},
           {kNaN},
           {}},
          {"reallog of complex uses the real part",
           [&] { PushComplex(1, 5); },
           kRealLog,
           kOk,
           kElemDouble,
           {1, 1},
           {0},
           {}},
          {"reallog(0)", [&] { PushScalar(0); }, kRealLog, kOk, kElemDouble, {1, 1}, {-kInf}, {}},
          {"realsqrt(single)", [&] { PushSingle(4); }, kRealSqrt, kErrWrongType, 0, {}, {}, {}},
          {"realsqrt(int8)",
           [&] { PushInt(1, false, 4); },
           kRealSqrt,
           kErrWrongArgType,
           0,
           {},
           {},
           {}},
          {"unknown function",
           [&] { PushScalar(4); },
           static_cast<RealOnlyFunction>(9),
           kErrIllegal,
           0,
           {},
           {},
           {}},
      });
}

// roundn takes two operands, x and n, and rounds x to a multiple of 10^n. The shared Run is for
// operations chosen by an enum on one operand, so this test has its own table and loop.
TEST_F(RoundExpLogTest, RoundN) {
  struct {
    const char* name;
    std::function<void()> push;
    Status status;
    std::vector<int32_t> dims;
    std::vector<double> re;
    std::vector<double> im;
  } cases[] = {
      {"roundn(123.456, -2)",
       [&] {
         // Two decimals are kept. The expected value is not the double nearest to 123.46 but a
         // neighbour, which pins the order of the arithmetic.
         PushScalar(123.456);
         PushScalar(-2);
       },
       kOk,
       {1, 1},
       {123.46000000000001},
       {}},
      {"roundn(123.456, 1)",
       [&] {
         // A positive n rounds to the left of the decimal point: the nearest multiple of 10 is
         // 120.
         PushScalar(123.456);
         PushScalar(1);
       },
       kOk,
       {1, 1},
       {120},
       {}},
      {"roundn(x, 400)",
       [&] {
         // 10^400 is beyond the double range, and any finite x is nearer to 0 than to such a step.
         // The expected result is a real 0 although x is complex.
         PushComplex(5, 6);
         PushScalar(400);
       },
       kOk,
       {1, 1},
       {0},
       {}},
      {"roundn(x, -400)",
       [&] {
         // 10^-400 underflows to 0, so x must come back unchanged instead of turning into NaN
         // through a division by zero.
         PushRow({1.25, 2});
         PushScalar(-400);
       },
       kOk,
       {1, 2},
       {1.25, 2},
       {}},
      {"roundn(x, 0.5)",
       [&] {
         // A fractional n is refused, not rounded.
         PushScalar(1);
         PushScalar(0.5);
       },
       kErrNonIntArg,
       {},
       {},
       {}},
      {"complex n",
       [&] {
         // A complex n gives the same error as a fractional one.
         PushScalar(1);
         PushComplex(1, 1);
       },
       kErrNonIntArg,
       {},
       {},
       {}},
      {"vector n",
       [&] {
         // An n of the same size as x applies element by element: 123.456 becomes 120 to the tens
         // and 100 to the hundreds.
         PushRow({123.456, 123.456});
         PushRow({1, 2});
       },
       kOk,
       {1, 2},
       {120, 100},
       {}},
      {"complex x",
       [&] {
         // Both parts are rounded separately: 126 goes to 130 and -124 to -120.
         PushComplex(126, -124);
         PushScalar(1);
       },
       kOk,
       {1, 1},
       {130},
       {-120}},
      {"sizes",
       [&] {
         // Two vectors of different lengths cannot be paired.
         PushRow({1, 2});
         PushRow({1, 2, 3});
       },
       kErrIncompSize,
       {},
       {},
       {}},
      {"int8 x",
       [&] {
         // The operand is valid apart from its class, so the status reflects the class check
         // alone.
         PushInt(1, false, 1);
         PushScalar(1);
       },
       kErrWrongArgType,
       {},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.push();
    EXPECT_EQ(roundn(ctx), c.status);
    // After an error the number of values left is not checked; the stack is simply emptied so that
    // the next case starts at depth 0.
    if (c.status != kOk) {
      PopValues(ctx, Depth());
      continue;
    }
    // Success must consume both operands and leave a single result.
    ASSERT_EQ(Depth(), 1);
    const testing::TopValue t = Top();
    EXPECT_EQ(t.dims, c.dims);
    // The rounded values are compared as they are, without a tolerance, since the last digit is
    // what the first case is about.
    EXPECT_TRUE(testing::SameDoubles(t.re, c.re));
    EXPECT_TRUE(testing::SameDoubles(t.im, c.im));
    PopValues(ctx, 1);
  }
}

}  // namespace
}  // namespace kx
