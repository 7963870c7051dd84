// Circular and hyperbolic functions, atan2 and the degree builtins: exact
// values the design fixes, complex results outside the real domain,
// reciprocal forms, sizes and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "lib/array/array_builtins.h"
#include "engine/machine/array/complex_math.h"
#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

using testing::ArrayTest;

// Expected value at the poles, and the direction in which nextafter steps when the size of an ulp
// is measured.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Serves as operand and as expected result, so the acos(NaN) row relies on SameDoubles accepting
// NaN against NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// acosh(2) as the C library gives it (not the compiler's folded constant):
// the magnitude of the imaginary parts of asin and acos at ±2.
double LibraryAcosh(double x) {
  // The volatile read hides the value from the optimizer, so the library is called at run time.
  volatile double v = x;
  return std::acosh(v);
}
const double kAcosh2 = LibraryAcosh(2);

// One row: push leaves a single operand and op replaces it. A real result has an empty im; when
// status is not kOk, the fields code, re and im are not looked at.
struct Case {
  const char* name;
  std::function<void()> push;
  std::function<Status()> op;
  Status status;
  int32_t code;
  std::vector<double> re;
  std::vector<double> im;
};

class TrigTest : public ArrayTest {
 protected:
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Depth is compared relative to this point, so values already on the stack do not disturb a
      // row.
      const int depth = Depth();
      c.push();
      EXPECT_EQ(c.op(), c.status);
      // One value must remain after a refusal as well as after a result, because the pop below
      // removes exactly one. A wrong depth ends the whole table, since later rows would start from
      // a bad stack.
      ASSERT_EQ(Depth(), depth + 1);
      if (c.status == kOk) {
        const testing::TopValue t = Top();
        EXPECT_EQ(t.code, c.code);
        EXPECT_TRUE(testing::SameDoubles(t.re, c.re));
        EXPECT_TRUE(testing::SameDoubles(t.im, c.im));
      }
      PopValues(ctx, 1);
    }
  }
  // The factories copy f, a parameter that no longer exists when the row runs.
  std::function<Status()> Trig(TrigFunction f) {
    return [this, f] { return ApplyTrigFunction(ctx, f); };
  }
  std::function<Status()> Hyp(HyperbolicFunction f) {
    return [this, f] { return ApplyHyperbolicFunction(ctx, f); };
  }
  std::function<Status()> Deg(DegreeTrig f) {
    return [this, f] { return ApplyDegreeTrig(ctx, 1, 1, f); };
  }
  // The inverse functions are chosen with the same enumerators as the direct ones: InvDeg(kSin) is
  // asind.
  std::function<Status()> InvDeg(DegreeTrig f) {
    return [this, f] { return ApplyInverseDegreeTrig(ctx, 1, 1, f); };
  }
};

// The enumerators are brought in per test because TrigFunction and DegreeTrig share names such as
// kSin, which would clash in a common scope.
TEST_F(TrigTest, CircularFunctions) {
  using enum TrigFunction;
  // Outside [-1, 1] the inverse functions turn complex, with signs that keep asin(x) + acos(x) =
  // pi/2: for 2 that is (pi/2 - 1.317i) + (0 + 1.317i). sec(pi/2) stays finite because kHalfPi is
  // a rounded value whose cosine is not quite 0. A complex operand keeps a complex result even
  // when the imaginary part is 0.
  Run({
      {"sin(0)", [&] { PushScalar(0); }, Trig(kSin), kOk, kElemDouble, {0}, {}},
      {"cos(pi)", [&] { PushScalar(kPi); }, Trig(kCos), kOk, kElemDouble, {-1}, {}},
      {"sec(pi/2) is large and finite",
       [&] { PushScalar(kHalfPi); },
       Trig(kSec),
       kOk,
       kElemDouble,
       {1 / std::cos(kHalfPi)},
       {}},
      {"cot(0)", [&] { PushScalar(0); }, Trig(kCot), kOk, kElemDouble, {kInf}, {}},
      {"csc(0)", [&] { PushScalar(0); }, Trig(kCsc), kOk, kElemDouble, {kInf}, {}},
      {"acos(2)", [&] { PushScalar(2); }, Trig(kAcos), kOk, kElemComplexDouble, {0}, {kAcosh2}},
      {"acos(-2) has real part pi",
       [&] { PushScalar(-2); },
       Trig(kAcos),
       kOk,
       kElemComplexDouble,
       {kPi},
       {-kAcosh2}},
      {"asin(2)",
       [&] { PushScalar(2); },
       Trig(kAsin),
       kOk,
       kElemComplexDouble,
       {kHalfPi},
       {-kAcosh2}},
      {"acos(NaN) is NaN", [&] { PushScalar(kNaN); }, Trig(kAcos), kOk, kElemDouble, {kNaN}, {}},
      {"acos([0.5 2])",
       [&] {
         // One element outside the domain makes the whole result complex; 0.5 keeps its real acos
         // and gets an imaginary part of 0.
         PushRow({0.5, 2});
       },
       Trig(kAcos),
       kOk,
       kElemComplexDouble,
       {std::acos(0.5), 0},
       {0, kAcosh2}},
      {"asec(0.5) is acos(2)",
       [&] { PushScalar(0.5); },
       Trig(kAsec),
       kOk,
       kElemComplexDouble,
       {0},
       {kAcosh2}},
      {"acot(0) is atan(Inf)",
       [&] { PushScalar(0); },
       Trig(kAcot),
       kOk,
       kElemDouble,
       {kHalfPi},
       {}},
      {"sinc(0)", [&] { PushScalar(0); }, Trig(kSinc), kOk, kElemDouble, {1}, {}},
      {"sinc of a complex zero",
       [&] { PushComplex(0, 0); },
       Trig(kSinc),
       kOk,
       kElemComplexDouble,
       {1},
       {0}},
      {"sin of complex",
       [&] { PushComplex(0, 1); },
       Trig(kSin),
       kOk,
       kElemComplexDouble,
       {0},
       {(ElementaryExp(1.0) - ElementaryExp(-1.0)) / 2}},
      {"atan of complex 0",
       [&] { PushComplex(0, 0); },
       Trig(kAtan),
       kOk,
       kElemComplexDouble,
       {0},
       {0}},
      {"sin(int8)", [&] { PushInt(1, false, 1); }, Trig(kSin), kErrWrongArgType, 0, {}, {}},
      {"unknown function",
       [&] { PushScalar(1); },
       Trig(static_cast<TrigFunction>(99)),
       kErrIllegal,
       0,
       {},
       {}},
  });
  // The value is sin(pi)/pi, which rounding keeps from being exactly 0, hence the tolerance. An
  // unscaled sin(x)/x would give about 0.84 and fail.
  PushScalar(1);
  ASSERT_EQ(ApplyTrigFunction(ctx, kSinc), kOk);
  EXPECT_NEAR(Top().re[0], 0, 1e-15);  // sinc(1)
}

TEST_F(TrigTest, HyperbolicFunctions) {
  using enum HyperbolicFunction;
  Run({
      {"acosh(-1) is i pi",
       [&] { PushScalar(-1); },
       Hyp(kAcosh),
       kOk,
       kElemComplexDouble,
       {0},
       {kPi}},
      {"atanh(1)", [&] { PushScalar(1); }, Hyp(kAtanh), kOk, kElemDouble, {kInf}, {}},
      {"cosh(0)", [&] { PushScalar(0); }, Hyp(kCosh), kOk, kElemDouble, {1}, {}},
      {"coth(0)", [&] { PushScalar(0); }, Hyp(kCoth), kOk, kElemDouble, {kInf}, {}},
      {"tanh(Inf) and its limits",
       [&] {
         // exp(800) overflows a double, so a plain quotient of exponentials would give Inf/Inf, a
         // NaN. The limits 1 and -1 are required instead.
         PushRow({kInf, -kInf, 800, -800});
       },
       Hyp(kTanh),
       kOk,
       kElemDouble,
       {1, -1, 1, -1},
       {}},
      {"sinh(-800)", [&] { PushScalar(-800); }, Hyp(kSinh), kOk, kElemDouble, {-kInf}, {}},
      {"acosh(1)", [&] { PushScalar(1); }, Hyp(kAcosh), kOk, kElemDouble, {0}, {}},
      {"cosh of complex i pi",
       [&] { PushComplex(0, kPi); },
       Hyp(kCosh),
       kOk,
       kElemComplexDouble,
       {std::cos(kPi)},
       {0}},
      {"unknown function",
       [&] { PushScalar(1); },
       Hyp(static_cast<HyperbolicFunction>(99)),
       kErrIllegal,
       0,
       {},
       {}},
  });
  // Below 1 acosh is imaginary: cosh(iy) = cos(y), so acosh(0.5) is i times acos(0.5), about
  // 1.0472i.
  Run({
      {"acosh(0.5) is i acos(0.5)",
       [&] { PushScalar(0.5); },
       Hyp(kAcosh),
       kOk,
       kElemComplexDouble,
       {0},
       {std::acos(0.5)}},
  });
  // Beyond 1, atanh is the half log of (1 + x)/(x - 1) + i pi/2, on both
  // sides and without cancellation for large |x|: within 2 ulp of the
  // correctly rounded real parts.
  const struct {
    double x;
    // For 2 the real part is half of log(3/1), about 0.5493; for -2 it is half of log(1/3), the
    // negative of that. At 1e10 the quotient is so close to 1 that a plain log would lose about
    // half of the digits.
    double re;
  } beyond[] = {{2, 0.5493061443340549}, {-2, -0.5493061443340549}, {1e10, 1e-10}};
  for (const auto& b : beyond) {
    SCOPED_TRACE(b.x);
    PushScalar(b.x);
    ASSERT_EQ(ApplyHyperbolicFunction(ctx, kAtanh), kOk);
    const testing::TopValue t = Top();
    ASSERT_EQ(t.code, kElemComplexDouble);
    // The gap from |re| to the next larger double, so the tolerance scales with the expected
    // value; for 0.5493 it is about 1.1e-16.
    const double ulp = std::nextafter(std::fabs(b.re), kInf) - std::fabs(b.re);
    EXPECT_LE(std::fabs(t.re[0] - b.re), 2 * ulp);
    EXPECT_EQ(t.im[0], kHalfPi);
    PopValues(ctx, 1);
  }
  // asinh must be odd to the last bit. For -1e10 the sum x + sqrt(x*x + 1) cancels to 0, as the 1
  // is lost beside 1e20, and its log would be -Inf.
  PushScalar(-1e10);
  ASSERT_EQ(ApplyHyperbolicFunction(ctx, kAsinh), kOk);
  PushScalar(1e10);
  ASSERT_EQ(ApplyHyperbolicFunction(ctx, kAsinh), kOk);
  // Index 0 is the top, the result for 1e10, and index 1 the earlier one for -1e10.
  EXPECT_EQ(DataAt(ctx, 1)[0], -DataAt(ctx, 0)[0]);
}

TEST_F(TrigTest, DegreeFunctions) {
  using enum DegreeTrig;
  // Multiples of 90 degrees give exact zeros, and so exact infinities in secd and cscd. Angles
  // such as 30, 45 and 60 keep their rounding error, and the literals pin it to the last bit, so
  // another way of converting degrees would show here. For asind(2) the real part is exactly 90
  // and the imaginary part is scaled to degrees, about -75.456.
  Run({
      {"exact zeros of sind and tand",
       [&] {
         // Going through a rounded pi would leave about 1.2e-16 for sin(180) instead of 0.
         PushRow({180, -360, 0, 540});
       },
       Deg(kSin),
       kOk,
       kElemDouble,
       {0, 0, 0, 0},
       {}},
      {"tand(180)", [&] { PushScalar(180); }, Deg(kTan), kOk, kElemDouble, {0}, {}},
      {"cosd(90) and cosd(-270)",
       [&] {
         PushRow({90, -270});
       },
       Deg(kCos),
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"sind(30)", [&] { PushScalar(30); }, Deg(kSin), kOk, kElemDouble, {0.49999999999999994}, {}},
      {"cosd(60)", [&] { PushScalar(60); }, Deg(kCos), kOk, kElemDouble, {0.5000000000000001}, {}},
      {"tand(45)", [&] { PushScalar(45); }, Deg(kTan), kOk, kElemDouble, {0.9999999999999999}, {}},
      {"secd(90)", [&] { PushScalar(90); }, Deg(kSec), kOk, kElemDouble, {kInf}, {}},
      {"cscd(0)", [&] { PushScalar(0); }, Deg(kCsc), kOk, kElemDouble, {kInf}, {}},
      {"asind(1)", [&] { PushScalar(1); }, InvDeg(kSin), kOk, kElemDouble, {90}, {}},
      {"asind(2) has real part exactly 90",
       [&] { PushScalar(2); },
       InvDeg(kSin),
       kOk,
       kElemComplexDouble,
       {90},
       {-kAcosh2 * 57.29577951308232}},
      {"acosd(-2) has real part exactly 180",
       [&] { PushScalar(-2); },
       InvDeg(kCos),
       kOk,
       kElemComplexDouble,
       {180},
       {-kAcosh2 * 57.29577951308232}},
      {"atand(1)", [&] { PushScalar(1); }, InvDeg(kTan), kOk, kElemDouble, {45}, {}},
      {"acotd(0)", [&] { PushScalar(0); }, InvDeg(kCot), kOk, kElemDouble, {90}, {}},
      {"asecd(1)", [&] { PushScalar(1); }, InvDeg(kSec), kOk, kElemDouble, {0}, {}},
      {"sind of a char", [&] { PushText("a"); }, Deg(kSin), kErrWrongArgType, 0, {}, {}},
      {"unknown function",
       [&] { PushScalar(1); },
       Deg(static_cast<DegreeTrig>(99)),
       kErrIllegal,
       0,
       {},
       {}},
  });
}

TEST_F(TrigTest, Atan2) {
  // A table of its own, because these rows take two operands and check dimensions, which Case does
  // not hold.
  struct {
    const char* name;
    std::function<void()> push;
    bool degrees;
    Status status;
    std::vector<int32_t> dims;
    std::vector<double> values;
  } cases[] = {
      {"atan2(1, [1 -1]) expands the scalar",
       [&] {
         PushScalar(1);
         PushRow({1, -1});
       },
       false,
       kOk,
       {1, 2},
       {std::atan2(1.0, 1.0), std::atan2(1.0, -1.0)}},
      {"only real parts",
       [&] {
         // The first operand is y. Its imaginary part 5 is dropped, leaving y = 0 and x = -1,
         // whose angle is pi.
         PushComplex(0, 5);
         PushScalar(-1);
       },
       false,
       kOk,
       {1, 1},
       {kPi}},
      {"atan2 of int8",
       [&] {
         PushInt(1, false, 1);
         PushInt(1, false, 1);
       },
       false,
       kErrWrongArgType,
       {},
       {}},
      {"1x2 with 1x3",
       [&] {
         // Only a scalar is expanded; two rows of different length are refused.
         PushRow({1, 2});
         PushRow({1, 2, 3});
       },
       false,
       kErrIncompSize,
       {},
       {}},
      {"atan2d(1, 1)",
       [&] {
         PushScalar(1);
         PushScalar(1);
       },
       true,
       kOk,
       {1, 1},
       {45}},
      {"atan2d(0, -1)",
       [&] {
         PushScalar(0);
         PushScalar(-1);
       },
       true,
       kOk,
       {1, 1},
       {180}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.push();
    // The qualifier names the builtin, which takes its operands from the stack, apart from the
    // std::atan2 that supplies expected values.
    const Status status = c.degrees ? atan2d(ctx, 2, 1) : kx::atan2(ctx);
    EXPECT_EQ(status, c.status);
    if (status != kOk) {
      // After a refusal the whole stack is cleared, however many operands were left, because the
      // next row expects a depth of exactly 1.
      PopValues(ctx, Depth());
      continue;
    }
    ASSERT_EQ(Depth(), 1);
    ExpectTop(kElemDouble, c.dims, c.values);
    PopValues(ctx, 1);
  }
}

}  // namespace
}  // namespace kx
