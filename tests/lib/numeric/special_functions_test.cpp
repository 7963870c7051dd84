// Accuracy of the scalar special functions against Boost.Math over their
// ranges, and the values the builtins pin (special points, infinities,
// the mended zero of gamma and the infinite components of hypot).
#include "lib/numeric/special_functions.h"

#include <gtest/gtest.h>

#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <limits>
#include <vector>

namespace kx {
namespace {

// Measures the scalar functions against Boost.Math or a closed form, and checks exact results at
// poles, infinities and domain ends. The sweeps share one pattern: Spread builds the grid,
// RelativeError compares each point, and the largest error found is held against a bound once the
// loop is done. Where a relative error would lose its meaning, a sweep skips the point or changes
// the measure.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

double RelativeError(double value, double reference) {
  // Equal values return early because 0/0 and Inf - Inf would both give NaN.
  if (value == reference) return 0.0;
  return std::fabs(value - reference) / std::fabs(reference);
}

// Points from lo to hi: n evenly spaced ones.
std::vector<double> Spread(double lo, double hi, int n) {
  std::vector<double> points;
  // Both ends are included, so there are n - 1 steps: -6 to 6 with 2401 points gives a step of
  // 12/2400 = 0.005. n must be at least 2, or the division is by zero.
  for (int i = 0; i < n; ++i) points.push_back(lo + (hi - lo) * i / (n - 1));
  return points;
}

TEST(SpecialFunctions, ErrorFunctionsWithinOneEMinusFifteenOfBoost) {
  // One slot each for erf, erfc and erfcx, in that order.
  double worst[3] = {0, 0, 0};
  for (double x : Spread(-6.0, 6.0, 2401)) {
    worst[0] = std::max(
        worst[0], RelativeError(ErrorFunction(x, ErrorFunctionKind::kErf), boost::math::erf(x)));
    worst[1] = std::max(
        worst[1], RelativeError(ErrorFunction(x, ErrorFunctionKind::kErfc), boost::math::erfc(x)));
    // The reference in long double: exp(x^2) would pass on the rounding of x^2.
    const long double lx = x;
    // An absolute error in x^2 becomes a relative error of exp. Near x = 6, rounding 36 to double
    // can be off by 3.6e-15, already more than the 1e-15 allowed below.
    const auto erfcx = static_cast<double>(std::exp(lx * lx) * boost::math::erfc(lx));
    worst[2] =
        std::max(worst[2], RelativeError(ErrorFunction(x, ErrorFunctionKind::kErfcx), erfcx));
  }
  // The far tail of erfc and erfcx of large arguments.
  for (double x : Spread(6.0, 26.0, 201)) {
    // erfc(26) is about 5.7e-296, still a normal double, so a relative error keeps its meaning up
    // to the end of this range.
    worst[1] = std::max(
        worst[1], RelativeError(ErrorFunction(x, ErrorFunctionKind::kErfc), boost::math::erfc(x)));
  }
  EXPECT_LE(worst[0], 1e-15);
  EXPECT_LE(worst[1], 1e-15);
  EXPECT_LE(worst[2], 1e-15);
  // erfcx(x) ~ 1/(x sqrt(pi)) for large x.
  EXPECT_NEAR(ErrorFunction(30.0, ErrorFunctionKind::kErfcx) * 30.0 * std::sqrt(kPi), 1.0, 1e-3);
}

TEST(SpecialFunctions, ErrorFunctionSpecialValues) {
  EXPECT_EQ(ErrorFunction(0.0, ErrorFunctionKind::kErf), 0.0);
  EXPECT_EQ(ErrorFunction(kInf, ErrorFunctionKind::kErf), 1.0);
  EXPECT_EQ(ErrorFunction(-kInf, ErrorFunctionKind::kErf), -1.0);
  EXPECT_EQ(ErrorFunction(kInf, ErrorFunctionKind::kErfc), 0.0);
  EXPECT_EQ(ErrorFunction(-kInf, ErrorFunctionKind::kErfc), 2.0);
  EXPECT_TRUE(std::isnan(ErrorFunction(std::nan(""), ErrorFunctionKind::kErfc)));
  // Reflection: erfc(-x) = 2 - erfc(x).
  EXPECT_DOUBLE_EQ(ErrorFunction(-2.0, ErrorFunctionKind::kErfc),
                   2.0 - ErrorFunction(2.0, ErrorFunctionKind::kErfc));
}

TEST(SpecialFunctions, InverseErrorFunctionsAgainstBoost) {
  double worst = 0;
  for (double y : Spread(-0.999999, 0.999999, 2001)) {
    worst = std::max(worst, RelativeError(InverseErrorFunction(y), boost::math::erf_inv(y)));
  }
  EXPECT_LE(worst, 1e-14);
  worst = 0;
  // Steps of 0.5 are exact in binary, so the loop does reach e = 0. There x = 1 and the reference
  // is 0, which only an exact 0 can match.
  for (double e = -300; e <= 0; e += 0.5) {
    const double x = std::pow(10.0, e);
    worst = std::max(worst, RelativeError(InverseComplementaryErrorFunction(x),
                                          boost::math::erfc_inv(x)));
  }
  EXPECT_LE(worst, 1e-14);
  // erfcinv(1e-20) no longer goes through 1 - x.
  EXPECT_NEAR(InverseComplementaryErrorFunction(1e-20), 6.6015806223551, 1e-12);
  EXPECT_EQ(InverseErrorFunction(1.0), kInf);
  EXPECT_EQ(InverseErrorFunction(-1.0), -kInf);
  EXPECT_TRUE(std::isnan(InverseErrorFunction(1.5)));
  // The domain runs from 0 to 2, and its ends mirror erfc(Inf) = 0 and erfc(-Inf) = 2.
  EXPECT_EQ(InverseComplementaryErrorFunction(0.0), kInf);
  EXPECT_EQ(InverseComplementaryErrorFunction(2.0), -kInf);
}

TEST(SpecialFunctions, GammaWithinOneEMinusFourteenOfBoost) {
  double worst = 0;
  // Gamma overflows a double a little above 171.6, so the grid stops short of that.
  std::vector<double> points = Spread(0.01, 171.5, 3000);
  for (double x : Spread(-20.7, -0.3, 400)) points.push_back(x);
  for (double x : points) {
    // Zero and the negative integers are poles, with no finite reference to compare.
    if (x == std::floor(x) && x <= 0) continue;
    worst = std::max(worst, RelativeError(GammaFunction(false, x), boost::math::tgamma(x)));
  }
  EXPECT_LE(worst, 1e-14);
}

TEST(SpecialFunctions, GammaAndFactorialSpecialValues) {
  EXPECT_DOUBLE_EQ(GammaFunction(false, 0.5), std::sqrt(kPi));
  EXPECT_EQ(GammaFunction(false, 0.0), kInf);  // +0
  EXPECT_EQ(GammaFunction(false, -0.0), -kInf);
  // The infinity has the sign of the limit from below: gamma is positive on (-2, -1), so -1 gives
  // +Inf, and negative on (-3, -2), so -2 gives -Inf.
  EXPECT_EQ(GammaFunction(false, -1.0), kInf);
  EXPECT_EQ(GammaFunction(false, -2.0), -kInf);
  // From gamma(x) = gamma(x + 1) / x: sqrt(pi) / -0.5.
  EXPECT_DOUBLE_EQ(GammaFunction(false, -0.5), -2.0 * std::sqrt(kPi));
  EXPECT_EQ(GammaFunction(false, 200.0), kInf);
  EXPECT_EQ(GammaFunction(false, -kInf), -kInf);
  // With true as first argument the result is the factorial, defined here for non-negative
  // integers only.
  EXPECT_EQ(GammaFunction(true, 5.0), 120.0);
  // 20! exceeds 2^53 but contains the factor 2^18, so a double holds it exactly.
  EXPECT_EQ(GammaFunction(true, 20.0), 2432902008176640000.0);
  EXPECT_TRUE(std::isnan(GammaFunction(true, 2.5)));
  EXPECT_TRUE(std::isnan(GammaFunction(true, -1.0)));
  EXPECT_TRUE(std::isnan(GammaFunction(true, -kInf)));
  // 170! is about 7.3e306 and is the last factorial that fits.
  EXPECT_EQ(GammaFunction(true, 171.0), kInf);
}

TEST(SpecialFunctions, LanczosLogGammaKeepsItsDocumentedAccuracy) {
  double worst = 0;
  for (double x : Spread(0.01, 1000.0, 2000)) {
    const double reference = boost::math::lgamma(x);
    // lgamma is zero at 1 and 2, where a relative error would blow up, so below magnitude 1 the
    // absolute error counts.
    worst = std::max(worst, std::fabs(LogGamma(x) - reference) / std::max(1.0, std::fabs(reference)));
  }
  EXPECT_LE(worst, 1e-10);
  EXPECT_EQ(LogGamma(0.0), kInf);
}

// Relative accuracy where P >= 1e-30: deeper in the lower tail the size of
// the exponent of x^a e^-x (hundreds) costs digits of the power term.
TEST(SpecialFunctions, IncompleteGammaWithinOneEMinusThirteenOfBoost) {
  double worst = 0;
  for (double a : {0.1, 0.5, 1.0, 2.5, 7.0, 20.0, 55.0, 150.0, 1000.0}) {
    for (double r : Spread(0.02, 4.0, 60)) {
      // Scaling x by a makes each sweep cross the steep rise near x = a; for a = 20 it runs from
      // 0.4 to 80.
      const double x = a * r;
      double p = 0;
      ASSERT_TRUE(RegIncompleteGamma(a, x, &p)) << a << " " << x;
      const double reference = boost::math::gamma_p(a, x);
      if (reference >= 1e-30) worst = std::max(worst, RelativeError(p, reference));
    }
  }
  EXPECT_LE(worst, 1e-13);
  double p = 0;
  // Beyond the fixed caps of 100 steps.
  ASSERT_TRUE(RegIncompleteGamma(1000.0, 1000.0, &p));
  // P(a, a) lies about 1/(3 sqrt(2 pi a)) above one half, which is 0.0042 for a = 1000.
  EXPECT_NEAR(p, 0.5042052441802175, 1e-13);
  ASSERT_TRUE(RegIncompleteGamma(1e6, 1e6, &p));
  EXPECT_NEAR(p, boost::math::gamma_p(1e6, 1e6), 1e-10);
  ASSERT_TRUE(RegIncompleteGamma(2.0, 0.0, &p));
  EXPECT_EQ(p, 0.0);
  // A negative x still returns true; the domain error shows only as NaN in p.
  ASSERT_TRUE(RegIncompleteGamma(2.0, -1.0, &p));
  EXPECT_TRUE(std::isnan(p));
}

TEST(SpecialFunctions, PowerTermsMatchTheirDefinitions) {
  for (double a : {0.3, 2.0, 15.0, 400.0}) {
    for (double x : {0.1, 1.0, 10.0, 300.0, 450.0}) {
      // For a = 400 and x = 10 the exponent is about -1083, so the reference would be 0 and the
      // ratio below meaningless.
      if (a > x * 3) continue;  // the term underflows
      const double reference = std::exp(a * std::log(x) - x - boost::math::lgamma(a));
      EXPECT_NEAR(GammaPowerTerm(a, x) / reference, 1.0, 1e-11) << a << " " << x;
    }
  }
  for (double a : {0.5, 3.0, 80.0}) {
    for (double b : {0.7, 9.0, 200.0}) {
      for (double x : {0.01, 0.4, 0.93}) {
        // The term is x^a (1-x)^b / B(a, b), built from logarithms; log1p keeps the digits of 1 -
        // x when x is small.
        const double reference = std::exp(a * std::log(x) + b * std::log1p(-x) -
                                          boost::math::lgamma(a) - boost::math::lgamma(b) +
                                          boost::math::lgamma(a + b));
        EXPECT_NEAR(BetaPowerTerm(a, b, x) / reference, 1.0, 1e-11) << a << " " << b << " " << x;
      }
    }
  }
  EXPECT_EQ(BetaPowerTerm(2.0, 3.0, 0.0), 0.0);
  EXPECT_EQ(BetaPowerTerm(2.0, 3.0, 1.0), 0.0);
  // The ratio is gamma(a + 1/2) / gamma(a): gamma(3.5) = 15 sqrt(pi) / 8, divided by gamma(3) = 2.
  EXPECT_NEAR(GammaHalfRatio(3.0), 15.0 * std::sqrt(kPi) / 16.0, 1e-14);
  // Boost's ratio is the inverse one, gamma(500) / gamma(500.5), hence a product of 1. Either
  // gamma alone would overflow.
  EXPECT_NEAR(GammaHalfRatio(500.0) * boost::math::tgamma_delta_ratio(500.0, 0.5), 1.0, 1e-14);
}

TEST(SpecialFunctions, BetaFunctions) {
  // gamma(2) gamma(3) / gamma(5) = 1 * 2 / 24.
  EXPECT_NEAR(BetaFunction(2.0, 3.0), 1.0 / 12.0, 1e-10);
  EXPECT_TRUE(std::isnan(BetaFunction(-1.0, 2.0)));
  EXPECT_TRUE(std::isnan(LogBetaFunction(2.0, -1.0)));
  EXPECT_NEAR(LogBetaFunction(2.0, 3.0), std::log(1.0 / 12.0), 1e-10);
}

TEST(SpecialFunctions, HypotAndNthRoot) {
  const double nan = std::nan("");
  struct Case {
    std::vector<double> components;
    double expected;
  };
  // Squaring 1e200 directly would overflow, and an infinite component wins over NaN in either
  // position.
  const Case cases[] = {
      {{3, 4}, 5},
      {{1e200, 1e200}, 1.4142135623730951e200},
      {{3, 0, 4, 0}, 5},
      {{0, 0}, 0},
      {{nan, kInf}, kInf},
      {{kInf, nan}, kInf},
      {{-kInf, 1}, kInf},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(HypotOfComponents(c.components.data(), static_cast<int>(c.components.size())),
                     c.expected);
  }
  // Without an infinity NaN carries through from either position; it never equals itself, so it
  // can't sit in the table above.
  const double first[] = {nan, 1.0};
  const double second[] = {1.0, nan};
  EXPECT_TRUE(std::isnan(HypotOfComponents(first, 2)));
  EXPECT_TRUE(std::isnan(HypotOfComponents(second, 2)));
  // A negative base has a real root only for an odd integer degree; even and fractional degrees
  // give NaN.
  EXPECT_EQ(RealNthRoot(-8.0, 3.0), -2.0);
  EXPECT_TRUE(std::isnan(RealNthRoot(-8.0, 2.0)));
  EXPECT_TRUE(std::isnan(RealNthRoot(-8.0, 2.5)));
  EXPECT_EQ(RealNthRoot(16.0, 4.0), 2.0);
}

}  // namespace
}  // namespace kx
