// The complex elementary functions through the elementwise operations: their
// accuracy over a grid of the plane against values computed once with
// mpmath (complex_reference.inc, tools/gen_complex_reference.py), and the
// special values of C's complex functions (infinite and NaN parts, signed
// zeros, sides of the cuts) with the language's own rules where they
// differ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/machine/array/array_ops.h"
#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

#include "tests/lib/array/complex_reference.inc"

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kThreeQuarterPi = 2.356194490192345;

using Op = std::function<Status(InterpreterContext*)>;

Op ExpLog(ExpLogFunction f) {
  return [f](InterpreterContext* c) { return ApplyExpLogSqrt(c, f); };
}
Op Trig(TrigFunction f) {
  return [f](InterpreterContext* c) { return ApplyTrigFunction(c, f); };
}
Op Hyp(HyperbolicFunction f) {
  return [f](InterpreterContext* c) { return ApplyHyperbolicFunction(c, f); };
}
Op InvDeg(DegreeTrig f) {
  return [f](InterpreterContext* c) { return ApplyInverseDegreeTrig(c, 1, 1, f); };
}

// The operation of each function name of the reference table.
Op OperationNamed(const std::string& name) {
  using E = ExpLogFunction;
  using T = TrigFunction;
  using H = HyperbolicFunction;
  using D = DegreeTrig;
  const struct {
    const char* name;
    Op op;
  } table[] = {
      {"exp", ExpLog(E::kExp)},   {"expm1", ExpLog(E::kExpm1)}, {"log", ExpLog(E::kLog)},
      {"log2", ExpLog(E::kLog2)}, {"log10", ExpLog(E::kLog10)}, {"log1p", ExpLog(E::kLog1p)},
      {"sqrt", ExpLog(E::kSqrt)}, {"sin", Trig(T::kSin)},       {"cos", Trig(T::kCos)},
      {"tan", Trig(T::kTan)},     {"sec", Trig(T::kSec)},       {"csc", Trig(T::kCsc)},
      {"cot", Trig(T::kCot)},     {"sinh", Hyp(H::kSinh)},      {"cosh", Hyp(H::kCosh)},
      {"tanh", Hyp(H::kTanh)},    {"sech", Hyp(H::kSech)},      {"csch", Hyp(H::kCsch)},
      {"coth", Hyp(H::kCoth)},    {"asin", Trig(T::kAsin)},     {"acos", Trig(T::kAcos)},
      {"atan", Trig(T::kAtan)},   {"asec", Trig(T::kAsec)},     {"acsc", Trig(T::kAcsc)},
      {"acot", Trig(T::kAcot)},   {"asinh", Hyp(H::kAsinh)},    {"acosh", Hyp(H::kAcosh)},
      {"atanh", Hyp(H::kAtanh)},  {"asech", Hyp(H::kAsech)},    {"acsch", Hyp(H::kAcsch)},
      {"acoth", Hyp(H::kAcoth)},  {"asecd", InvDeg(D::kSec)},
  };
  for (const auto& entry : table) {
    if (name == entry.name) return entry.op;
  }
  return nullptr;
}

// The error of a part in units of the last place of the exact value (of
// the smallest subnormal for a zero), infinite for a wrong infinity or NaN.
// A NaN exact value (a pole or a value left to the special values) counts
// nothing.
// A reference part below 2^-990 is the 1e-600 that stands for the side of
// a cut, seen through the square root at a branch point on the cut (acosh
// at −1): its value is 0.
double UlpError(double got, double exact) {
  if (std::isnan(exact)) return 0;
  if (got == 0 && std::fabs(exact) < 0x1p-990) return 0;
  if (std::isnan(got)) return kInf;
  if (std::isinf(exact) || std::isinf(got)) return got == exact ? 0 : kInf;
  const double magnitude = std::fabs(exact);
  const double ulp = std::nextafter(magnitude, kInf) - magnitude;
  return std::fabs(got - exact) / ulp;
}

class ComplexFunctionsTest : public testing::ArrayTest {};

// The largest error, in ulp, that each function may make over the grid:
// one more than this build's worst point, which leaves room for an ulp of
// difference in the C library's real functions.
struct AccuracyBound {
  const char* name;
  double ulp;
};
constexpr AccuracyBound kAccuracyBounds[] = {
    {"exp", 3},   {"expm1", 4}, {"log", 2},   {"log2", 2}, {"log10", 2}, {"log1p", 3}, {"sqrt", 2},
    {"sin", 3},   {"cos", 3},   {"tan", 4},   {"sec", 3},  {"csc", 4},   {"cot", 3},   {"sinh", 3},
    {"cosh", 3},  {"tanh", 4},  {"sech", 3},  {"csch", 4}, {"coth", 3},  {"asin", 3},  {"acos", 2},
    {"atan", 2},  {"asec", 3},  {"acsc", 3},  {"acot", 2}, {"asinh", 3}, {"acosh", 2}, {"atanh", 2},
    {"asech", 3}, {"acsch", 3}, {"acoth", 2},
};

double AccuracyBoundOf(const std::string& name) {
  for (const AccuracyBound& b : kAccuracyBounds) {
    if (name == b.name) return b.ulp;
  }
  return 0;
}

// Every function over the whole grid, as one complex array (the array path,
// element by element): each part within the function's bound of the exact
// value, a wrong infinity or NaN counting as an infinite error.
TEST_F(ComplexFunctionsTest, EveryFunctionWithinItsBoundOverThePlane) {
  std::vector<double> xs;
  std::vector<double> ys;
  for (const auto& p : kReferencePoints) {
    xs.push_back(p[0]);
    ys.push_back(p[1]);
  }
  int f = 0;
  for (const char* name : kReferenceFunctions) {
    SCOPED_TRACE(name);
    const Op op = OperationNamed(name);
    ASSERT_TRUE(op != nullptr);
    const double bound = AccuracyBoundOf(name);
    ASSERT_GT(bound, 0) << "no bound for " << name;
    PushRow(xs, ys);
    ASSERT_EQ(op(ctx), kOk);
    const testing::TopValue t = Top();
    ASSERT_EQ(t.im.size(), xs.size());
    double worst = 0;
    int worstAt = 0;
    for (int k = 0; k < kReferencePointCount; ++k) {
      const double e = std::fmax(UlpError(t.re[k], kReferenceValues[f][k][0]),
                                 UlpError(t.im[k], kReferenceValues[f][k][1]));
      if (e > worst) {
        worst = e;
        worstAt = k;
      }
    }
    std::printf("%-6s largest error %.2f ulp\n", name, worst);
    EXPECT_LE(worst, bound) << "at " << xs[worstAt] << " + " << ys[worstAt]
                            << "i: " << t.re[worstAt] << " + " << t.im[worstAt] << "i instead of "
                            << kReferenceValues[f][worstAt][0] << " + "
                            << kReferenceValues[f][worstAt][1] << "i";
    PopValues(ctx, 1);
    ++f;
  }
}

struct RealCase {
  const char* name;
  double x;
  double re, im;  // im 0 for a real result
};

// The inverse functions of the reciprocals of real arrays next to ±1,
// where 1/x rounded loses half the digits, and below the normal range,
// where 1/x overflows: within 2 ulp of the exact value (mpmath), real or
// complex as the exact value is.
TEST_F(ComplexFunctionsTest, ReciprocalInverseFunctionsOfRealArraysNearTheirBranchPoints) {
  const double above = 1 + 0x1p-52;
  const double below = 1 - 0x1p-53;
  const RealCase cases[] = {
      {"asec", above, 2.1073424255447014e-08, 0},
      {"asec", -above, 3.1415926325163688, 0},
      {"asec", below, 0, 1.4901161193847656e-08},
      {"asec", 4e-320, 0, 736.1340937104139},
      {"acsc", -above, -1.5707963057214724, 0},
      {"acsc", below, kHalfPi, -1.4901161193847656e-08},
      {"asech", below, 1.4901161193847656e-08, 0},
      {"asech", above, 0, 2.1073424255447014e-08},
      {"asech", -below, 1.4901161193847656e-08, kPi},
      {"acoth", above, 18.36840028483855, 0},
      {"acoth", -below, -18.714973875118524, kHalfPi},
      {"acsch", 4e-320, 736.1340937104139, 0},
      {"asecd", 1.000000001, 0.0025623452612388857, 0},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "(" + ::testing::PrintToString(c.x) + ")");
    PushScalar(c.x);
    ASSERT_EQ(OperationNamed(c.name)(ctx), kOk);
    const testing::TopValue t = Top();
    ASSERT_EQ(t.im.empty(), c.im == 0);
    EXPECT_LE(UlpError(t.re[0], c.re), 2) << t.re[0];
    if (c.im != 0) {
      EXPECT_LE(UlpError(t.im[0], c.im), 2) << t.im[0];
    }
    PopValues(ctx, 1);
  }
}

struct SpecialCase {
  const char* name;
  double x, y;
  double re, im;
};

// The special values, exactly: NaN for NaN, and the sign of every zero and
// infinity.
TEST_F(ComplexFunctionsTest, SpecialValues) {
  volatile double two = 2;
  // acosh(2) as the C library's acosh gives it (the compiler's folded
  // constant may differ in the last place).
  const double a2 = std::acosh(two);
  // atanh(2) as the real function gives it: complex values on the real
  // axis are those of the real functions.
  const double kAtanh2 = 0.5 * std::log1p(two);
  const SpecialCase cases[] = {
      // sqrt
      {"sqrt", 0.0, 0.0, 0.0, 0.0},
      {"sqrt", -0.0, 0.0, 0.0, 0.0},
      {"sqrt", 0.0, -0.0, 0.0, -0.0},
      {"sqrt", 1, kInf, kInf, kInf},
      {"sqrt", kNaN, kInf, kInf, kInf},
      {"sqrt", -kInf, -kInf, kInf, -kInf},
      {"sqrt", 1, kNaN, kNaN, kNaN},
      {"sqrt", -kInf, 1, 0.0, kInf},
      {"sqrt", -kInf, -1, 0.0, -kInf},
      {"sqrt", kInf, 1, kInf, 0.0},
      {"sqrt", kInf, -1, kInf, -0.0},
      {"sqrt", kInf, kNaN, kInf, kNaN},
      {"sqrt", kNaN, 1, kNaN, kNaN},
      {"sqrt", -kInf, kNaN, kNaN, kInf},
      {"sqrt", kNaN, kNaN, kNaN, kNaN},
      {"sqrt", -4, 0.0, 0.0, 2},
      {"sqrt", -4, -0.0, 0.0, -2},
      // exp
      {"exp", 0.0, 0.0, 1, 0.0},
      {"exp", -0.0, -0.0, 1, -0.0},
      {"exp", 1, kInf, kNaN, kNaN},
      {"exp", 1, kNaN, kNaN, kNaN},
      {"exp", kInf, 0.0, kInf, 0.0},
      {"exp", kInf, -0.0, kInf, -0.0},
      {"exp", -kInf, 1, 0.0, 0.0},
      {"exp", -kInf, 3, -0.0, 0.0},
      {"exp", kInf, 1, kInf, kInf},
      {"exp", kInf, 3, -kInf, kInf},
      {"exp", kInf, kNaN, kInf, kNaN},
      {"exp", kNaN, 0.0, kNaN, 0.0},
      {"exp", kNaN, 1, kNaN, kNaN},
      {"exp", -kInf, kInf, 0.0, 0.0},
      {"exp", -kInf, kNaN, 0.0, 0.0},
      {"exp", kInf, kInf, kInf, kNaN},
      {"exp", kNaN, kNaN, kNaN, kNaN},
      {"expm1", kInf, 0.0, kInf, 0.0},
      {"expm1", -kInf, 1, -1, 0.0},
      {"expm1", kNaN, -0.0, kNaN, -0.0},
      // log, log1p
      {"log", -0.0, 0.0, -kInf, kPi},
      {"log", 0.0, 0.0, -kInf, 0.0},
      {"log", 0.0, -0.0, -kInf, -0.0},
      {"log", -0.0, -0.0, -kInf, -kPi},
      {"log", 1, kInf, kInf, kHalfPi},
      {"log", 1, kNaN, kNaN, kNaN},
      {"log", -kInf, 1, kInf, kPi},
      {"log", kInf, 1, kInf, 0.0},
      {"log", -kInf, kInf, kInf, kThreeQuarterPi},
      {"log", kInf, kInf, kInf, kQuarterPi},
      {"log", kInf, kNaN, kInf, kNaN},
      {"log", -kInf, kNaN, kInf, kNaN},
      {"log", kNaN, kInf, kInf, kNaN},
      {"log", kNaN, 1, kNaN, kNaN},
      {"log", kNaN, kNaN, kNaN, kNaN},
      {"log", -1, 0.0, 0.0, kPi},
      {"log", -1, -0.0, 0.0, -kPi},
      {"log1p", -1, 0.0, -kInf, 0.0},
      {"log1p", -kInf, 1, kInf, kPi},
      {"log1p", -2, -0.0, 0.0, -kPi},
      // sinh, cosh, tanh
      {"sinh", 0.0, 0.0, 0.0, 0.0},
      {"sinh", 1, kInf, kNaN, kNaN},
      {"sinh", 1, kNaN, kNaN, kNaN},
      {"sinh", kInf, 0.0, kInf, 0.0},
      {"sinh", -kInf, -0.0, -kInf, -0.0},
      {"sinh", kInf, 1, kInf, kInf},
      {"sinh", kInf, 3, -kInf, kInf},
      {"sinh", -kInf, 1, -kInf, kInf},
      {"sinh", kNaN, 0.0, kNaN, 0.0},
      {"sinh", kNaN, 1, kNaN, kNaN},
      {"sinh", 0.0, kInf, 0.0, kNaN},
      {"sinh", 0.0, kNaN, 0.0, kNaN},
      {"sinh", kInf, kInf, kInf, kNaN},
      {"sinh", kInf, kNaN, kInf, kNaN},
      {"sinh", kNaN, kNaN, kNaN, kNaN},
      {"cosh", 0.0, 0.0, 1, 0.0},
      {"cosh", 1, kInf, kNaN, kNaN},
      {"cosh", kInf, 0.0, kInf, 0.0},
      {"cosh", -kInf, 0.0, kInf, -0.0},
      {"cosh", kInf, 1, kInf, kInf},
      {"cosh", kInf, 3, -kInf, kInf},
      {"cosh", kInf, kNaN, kInf, kNaN},
      {"cosh", kNaN, 1, kNaN, kNaN},
      {"cosh", 0.0, kInf, kNaN, 0.0},
      {"cosh", 0.0, kNaN, kNaN, 0.0},
      {"cosh", 1, kNaN, kNaN, kNaN},
      {"cosh", kInf, kInf, kInf, kNaN},
      {"cosh", kNaN, 0.0, kNaN, 0.0},
      {"cosh", kNaN, kNaN, kNaN, kNaN},
      {"tanh", 0.0, 0.0, 0.0, 0.0},
      {"tanh", -0.0, -0.0, -0.0, -0.0},
      {"tanh", 1, kInf, kNaN, kNaN},
      {"tanh", 1, kNaN, kNaN, kNaN},
      {"tanh", 0.0, kInf, 0.0, kNaN},
      {"tanh", kInf, 1, 1, 0.0},
      {"tanh", kInf, 2, 1, -0.0},
      {"tanh", -kInf, 1, -1, 0.0},
      {"tanh", kNaN, 0.0, kNaN, 0.0},
      {"tanh", kNaN, 1, kNaN, kNaN},
      {"tanh", 0.0, kNaN, 0.0, kNaN},
      {"tanh", kInf, kInf, 1, 0.0},
      {"tanh", kInf, kNaN, 1, 0.0},
      {"tanh", kNaN, kNaN, kNaN, kNaN},
      // the circular functions as the hyperbolic ones of iz
      {"cos", 0.0, kInf, kInf, -0.0},
      {"sin", 0.0, kInf, 0.0, kInf},
      {"tan", 0.0, kInf, 0.0, 1},
      {"tan", 1, kNaN, kNaN, kNaN},
      {"tan", kNaN, kInf, 0.0, 1},
      {"sin", kInf, 0.0, kNaN, 0.0},
      {"sin", kNaN, 0.0, kNaN, 0.0},
      {"cos", kInf, 0.0, kNaN, 0.0},
      // asin, acos: C's values, and the language's side of the cut x > 1
      {"asin", 0.0, 0.0, 0.0, 0.0},
      {"asin", -0.0, -0.0, -0.0, -0.0},
      {"asin", 1, kInf, 0.0, kInf},
      {"asin", -1, -kInf, -0.0, -kInf},
      {"asin", kInf, 1, kHalfPi, kInf},
      {"asin", kInf, kInf, kQuarterPi, kInf},
      {"asin", kNaN, kInf, kNaN, kInf},
      {"asin", 0.0, kNaN, 0.0, kNaN},
      {"asin", 1, kNaN, kNaN, kNaN},
      {"asin", kNaN, 1, kNaN, kNaN},
      {"asin", kInf, kNaN, kNaN, kInf},
      {"asin", kNaN, kNaN, kNaN, kNaN},
      {"asin", 2, 0.0, kHalfPi, -a2},
      {"asin", 2, -0.0, kHalfPi, a2},
      {"asin", -2, 0.0, -kHalfPi, a2},
      {"asin", -2, -0.0, -kHalfPi, -a2},
      {"asin", kInf, 0.0, kHalfPi, -kInf},
      {"asin", -kInf, 0.0, -kHalfPi, kInf},
      {"acos", 0.0, 0.0, kHalfPi, -0.0},
      {"acos", -0.0, 0.0, kHalfPi, -0.0},
      {"acos", 0.0, -0.0, kHalfPi, 0.0},
      {"acos", 0.0, kNaN, kHalfPi, kNaN},
      {"acos", 1, kInf, kHalfPi, -kInf},
      {"acos", 1, kNaN, kNaN, kNaN},
      {"acos", -kInf, 1, kPi, -kInf},
      {"acos", kInf, 1, 0.0, -kInf},
      {"acos", -kInf, kInf, kThreeQuarterPi, -kInf},
      {"acos", kInf, kInf, kQuarterPi, -kInf},
      {"acos", kNaN, kInf, kNaN, -kInf},
      {"acos", kNaN, 1, kNaN, kNaN},
      {"acos", kInf, kNaN, kNaN, -kInf},
      {"acos", -kInf, kNaN, kNaN, -kInf},
      {"acos", kNaN, kNaN, kNaN, kNaN},
      {"acos", 2, 0.0, 0.0, a2},
      {"acos", 2, -0.0, 0.0, -a2},
      {"acos", -2, 0.0, kPi, -a2},
      {"acos", kInf, 0.0, 0.0, kInf},
      // atan, atanh
      {"atanh", 0.0, 0.0, 0.0, 0.0},
      {"atanh", 0.0, kNaN, 0.0, kNaN},
      {"atanh", 1, 0.0, kInf, 0.0},
      {"atanh", -1, -0.0, -kInf, -0.0},
      {"atanh", 1, kInf, 0.0, kHalfPi},
      {"atanh", 1, kNaN, kNaN, kNaN},
      {"atanh", kInf, 1, 0.0, kHalfPi},
      {"atanh", -kInf, -1, -0.0, -kHalfPi},
      {"atanh", kInf, kInf, 0.0, kHalfPi},
      {"atanh", kInf, kNaN, 0.0, kNaN},
      {"atanh", kNaN, 1, kNaN, kNaN},
      {"atanh", kNaN, kInf, 0.0, kHalfPi},
      {"atanh", kNaN, -kInf, 0.0, -kHalfPi},
      {"atanh", kNaN, kNaN, kNaN, kNaN},
      {"atanh", 2, 0.0, kAtanh2, kHalfPi},
      {"atanh", -2, 0.0, -kAtanh2, kHalfPi},
      {"atanh", 2, -0.0, kAtanh2, -kHalfPi},
      {"atan", kInf, 0.0, kHalfPi, 0.0},
      {"atan", -kInf, 0.0, -kHalfPi, 0.0},
      {"atan", kNaN, kInf, kNaN, 0.0},
      {"atan", kInf, kNaN, kHalfPi, 0.0},
      {"atan", kNaN, 0.0, kNaN, 0.0},
      {"atan", kNaN, kNaN, kNaN, kNaN},
      {"atan", 0.0, 1, 0.0, kInf},
      {"atan", 0.0, 2, kHalfPi, kAtanh2},
      {"atan", -0.0, 2, -kHalfPi, kAtanh2},
      // asinh, acosh
      {"asinh", 0.0, 0.0, 0.0, 0.0},
      {"asinh", 1, kInf, kInf, kHalfPi},
      {"asinh", 1, kNaN, kNaN, kNaN},
      {"asinh", kInf, 1, kInf, 0.0},
      {"asinh", kInf, kInf, kInf, kQuarterPi},
      {"asinh", -kInf, -kInf, -kInf, -kQuarterPi},
      {"asinh", kInf, kNaN, kInf, kNaN},
      {"asinh", kNaN, 0.0, kNaN, 0.0},
      {"asinh", kNaN, 1, kNaN, kNaN},
      {"asinh", -0.0, 0.0, -0.0, 0.0},
      {"asinh", kNaN, kInf, kInf, kNaN},
      {"asinh", kNaN, kNaN, kNaN, kNaN},
      {"asinh", 0.0, 2, a2, kHalfPi},
      {"asinh", -0.0, 2, -a2, kHalfPi},
      {"acosh", 0.0, 0.0, 0.0, kHalfPi},
      {"acosh", -0.0, -0.0, 0.0, -kHalfPi},
      {"acosh", 1, kInf, kInf, kHalfPi},
      {"acosh", 1, kNaN, kNaN, kNaN},
      {"acosh", -kInf, 1, kInf, kPi},
      {"acosh", kInf, 1, kInf, 0.0},
      {"acosh", -kInf, kInf, kInf, kThreeQuarterPi},
      {"acosh", kInf, kInf, kInf, kQuarterPi},
      {"acosh", kInf, kNaN, kInf, kNaN},
      {"acosh", kNaN, kInf, kInf, kNaN},
      {"acosh", kNaN, 1, kNaN, kNaN},
      {"acosh", -0.0, 0.0, 0.0, kHalfPi},
      {"acosh", 0.0, kNaN, kNaN, kHalfPi},
      {"acosh", -kInf, kNaN, kInf, kNaN},
      {"acosh", kNaN, kNaN, kNaN, kNaN},
      {"acosh", -2, 0.0, a2, kPi},
      {"acosh", -2, -0.0, a2, -kPi},
      // the reciprocal forms: 1/0 is Inf + 0i
      {"csc", 0.0, 0.0, kInf, 0.0},
      {"cot", 0.0, 0.0, kInf, 0.0},
      {"coth", 0.0, 0.0, kInf, 0.0},
      {"sech", kInf, 1, 0.0, -0.0},
      {"sech", 800, 0.5, 0.0, -0.0},
      {"csch", 800, 0.5, 0.0, -0.0},
      {"sech", -750, 0.0, 0.0, 0.0},
      {"acot", 0.0, 0.0, kHalfPi, 0.0},
      {"acoth", 0.0, 0.0, 0.0, kHalfPi},
      {"asec", 0.0, 0.0, 0.0, kInf},
      {"acsc", 0.0, 0.0, kHalfPi, -kInf},
      {"asech", 0.0, 0.0, kInf, 0.0},
      {"acsch", 0.0, 0.0, kInf, 0.0},
  };
  for (const SpecialCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.x) + ", " + std::to_string(c.y) +
                 ")");
    PushComplex(c.x, c.y);
    ASSERT_EQ(OperationNamed(c.name)(ctx), kOk);
    const testing::TopValue t = Top();
    EXPECT_TRUE(testing::SameDoubles(t.re, {c.re}));
    EXPECT_TRUE(testing::SameDoubles(t.im, {c.im}));
    PopValues(ctx, 1);
  }
}

}  // namespace
}  // namespace kx
