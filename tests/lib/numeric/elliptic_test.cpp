// Accuracy of the elliptic kernels against Boost.Math (K, E, F, E(phi) and
// the Jacobi functions), the transformations outside 0 <= m < 1, the step
// limits of the AGM, and the dilogarithm.
#include "lib/numeric/elliptic.h"

#include <gtest/gtest.h>

#include <boost/math/special_functions/ellint_rd.hpp>
#include <boost/math/special_functions/ellint_rf.hpp>
#include <boost/math/special_functions/jacobi_elliptic.hpp>
#include <cmath>
#include <limits>
#include <vector>

namespace kx {
namespace {

// Compares the elliptic kernels with Carlson integrals, Boost's Jacobi functions, closed forms and
// known constants. Parameters supplies values of m from 0 to just below 1 for the accuracy sweeps,
// which keep the worst error and check it once at the end. CarlsonF and CarlsonE serve as
// references for the incomplete integrals and, at phi = pi/2, for the complete ones. The complete
// and Jacobi routines return false for an m outside [0, 1] or an unreachable tolerance, but pass a
// NaN parameter through as NaN with a true result.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

double Relative(double value, double reference) {
  return value == reference ? 0.0 : std::fabs(value - reference) / std::fabs(reference);
}

// An even grid from 0 to 0.975, then points crowding towards 1, where K grows without bound, and
// one tiny m. The value 1 is left out because K is infinite there.
std::vector<double> Parameters() {
  std::vector<double> m;
  for (int i = 0; i < 40; ++i) m.push_back(i / 40.0);
  for (double v : {0.99, 0.999, 0.999999, 1e-10}) m.push_back(v);
  return m;
}

// References by Carlson's symmetric integrals, which take m itself (Boost's
// Legendre forms take k = sqrt(m), whose rounding alone costs digits near
// m = 1). They hold for every m on |phi| <= pi/2; each further half
// period adds 2K or 2E.
double CarlsonF(double phi, double m) {
  // The nearest multiple of pi leaves |p| <= pi/2: phi = 2 gives j = 1 and p = -1.14. For phi =
  // kPi / 2 the quotient is 0.5, which the default rounding takes to the even 0, so the complete
  // integral comes straight from the second term.
  const double j = std::nearbyint(phi / kPi);
  const double p = phi - j * kPi;
  const double s = std::sin(p), c = std::cos(p);
  // RF(0, 1 - m, 1) is K(m). Skipping it for j = 0 avoids evaluating it at m = 1, where it
  // diverges, when the term would vanish anyway.
  const double whole = j == 0 ? 0 : 2 * j * boost::math::ellint_rf(0.0, 1 - m, 1.0);
  return whole + s * boost::math::ellint_rf(c * c, 1 - m * s * s, 1.0);
}
// Uses the same reduction as CarlsonF. E is the RF term less m/3 times an RD term, and both parts
// are odd in s, so negative angles need no special case.
double CarlsonE(double phi, double m) {
  const double j = std::nearbyint(phi / kPi);
  const double p = phi - j * kPi;
  const double s = std::sin(p), c = std::cos(p);
  const double whole = j == 0 ? 0
                              : 2 * j * (boost::math::ellint_rf(0.0, 1 - m, 1.0) -
                                         m / 3 * boost::math::ellint_rd(0.0, 1 - m, 1.0));
  return whole + s * boost::math::ellint_rf(c * c, 1 - m * s * s, 1.0) -
         m / 3 * s * s * s * boost::math::ellint_rd(c * c, 1 - m * s * s, 1.0);
}

TEST(Elliptic, CompleteIntegralsWithinOneEMinusFourteenOfBoost) {
  double worstK = 0, worstE = 0;
  for (double m : Parameters()) {
    double k = 0, e = 0;
    ASSERT_TRUE(CompleteEllipticKE(m, kEllipticTolerance, &k, &e)) << m;
    worstK = std::max(worstK, Relative(k, CarlsonF(kPi / 2, m)));
    worstE = std::max(worstE, Relative(e, CarlsonE(kPi / 2, m)));
  }
  EXPECT_LE(worstK, 1e-14);
  EXPECT_LE(worstE, 1e-14);
}

TEST(Elliptic, CompleteIntegralsAtTheEndsAndOutside) {
  double k = 0, e = 0;
  ASSERT_TRUE(CompleteEllipticKE(0.0, kEllipticTolerance, &k, &e));
  EXPECT_DOUBLE_EQ(k, kPi / 2);
  EXPECT_DOUBLE_EQ(e, kPi / 2);
  // At m = 1 K diverges and E is exactly 1. This counts as success, with infinity as the value.
  ASSERT_TRUE(CompleteEllipticKE(1.0, kEllipticTolerance, &k, &e));
  EXPECT_EQ(k, kInf);
  EXPECT_EQ(e, 1.0);
  // The complete integrals refuse m on either side of [0, 1], whereas the incomplete ones
  // transform such values.
  EXPECT_FALSE(CompleteEllipticKE(1.2, kEllipticTolerance, &k, &e));
  EXPECT_FALSE(CompleteEllipticKE(-0.1, kEllipticTolerance, &k, &e));
  // A NaN parameter gives NaN; a tolerance that cannot be met ends after
  // the step limit instead of looping.
  ASSERT_TRUE(CompleteEllipticKE(std::nan(""), kEllipticTolerance, &k, &e));
  EXPECT_TRUE(std::isnan(k) && std::isnan(e));
  EXPECT_FALSE(CompleteEllipticKE(0.5, -1.0, &k, &e));
  EXPECT_FALSE(CompleteEllipticKE(0.5, std::nan(""), &k, &e));
  // E may be left out by passing null when only K is wanted.
  ASSERT_TRUE(CompleteEllipticKE(0.5, kEllipticTolerance, &k, nullptr));
  EXPECT_NEAR(k, 1.8540746773013717, 1e-15);
}

TEST(Elliptic, IncompleteIntegralsWithinOneEMinusFourteenOfBoost) {
  double worstF = 0, worstE = 0;
  for (double m : Parameters()) {
    // The range passes pi/2 on both sides, so the reduction by half periods is tested too: phi =
    // 1.75 already gives j = 1.
    for (double phi = -3.0; phi <= 3.0; phi += 0.25) {
      // Steps of 0.25 are exact in binary, so phi reaches exactly 0. Both integrals vanish there
      // and leave no relative error to measure.
      if (phi == 0) continue;
      double f = 0, e = 0;
      ASSERT_TRUE(EllipticIntegralF(phi, m, &f));
      ASSERT_TRUE(EllipticIntegralE(phi, m, &e));
      worstF = std::max(worstF, Relative(f, CarlsonF(phi, m)));
      worstE = std::max(worstE, Relative(e, CarlsonE(phi, m)));
    }
  }
  EXPECT_LE(worstF, 1e-14);
  EXPECT_LE(worstE, 1e-14);
}

TEST(Elliptic, TransformationsOutsideTheUnitInterval) {
  double v = 0;
  // For m > 1 the integral is real only while m sin(phi)^2 <= 1. Here 2 sin(0.3)^2 is about 0.175.
  ASSERT_TRUE(EllipticIntegralF(0.3, 2.0, &v));
  // The reference has ten decimals, which sets the looser bound.
  EXPECT_NEAR(v, 0.3096205756, 1e-9);
  ASSERT_TRUE(EllipticIntegralF(0.8, -0.5, &v));
  EXPECT_NEAR(v, 0.7663959349, 1e-9);
  ASSERT_TRUE(EllipticIntegralE(0.3, 2.0, &v));
  EXPECT_NEAR(v, 0.2909118734, 1e-9);
  for (double m : {-0.5, -3.0, -40.0}) {
    for (double phi : {0.2, 0.8, 1.4, -1.1}) {
      ASSERT_TRUE(EllipticIntegralF(phi, m, &v));
      EXPECT_NEAR(v, CarlsonF(phi, m), 1e-13 * std::fabs(v)) << phi << " " << m;
      ASSERT_TRUE(EllipticIntegralE(phi, m, &v));
      EXPECT_NEAR(v, CarlsonE(phi, m), 1e-13 * std::fabs(v)) << phi << " " << m;
    }
    // A whole period adds 2 E(m).
    double e0 = 0, e1 = 0;
    ASSERT_TRUE(EllipticIntegralE(0.4, m, &e0));
    ASSERT_TRUE(EllipticIntegralE(0.4 + kPi, m, &e1));
    EXPECT_NEAR(e1 - e0, 2 * CarlsonE(kPi / 2, m), 1e-12);
  }
  // m = 1: sin(phi) on the first half period, then 2 - sin(phi), 4 + sin(phi).
  const double cases[][2] = {{1.0, std::sin(1.0)}, {2.0, 2 - std::sin(2.0)},
                             {7.0, 4 + std::sin(7.0)}, {-2.0, -2 + std::sin(-2.0) * -1}};
  // The row for -2 is the negative of the row for 2, about -1.091 against 1.091, since E is odd in
  // phi. At 7 two half periods have passed, giving 4 + sin(7), about 4.657.
  for (const auto& c : cases) {
    ASSERT_TRUE(EllipticIntegralE(c[0], 1.0, &v));
    EXPECT_NEAR(v, c[1], 1e-15) << c[0];
  }
  // With m = 0 the integrand is 1, so F returns phi itself, even beyond pi/2.
  ASSERT_TRUE(EllipticIntegralF(2.0, 0.0, &v));
  EXPECT_EQ(v, 2.0);
  double plus = 0, minus = 0;
  ASSERT_TRUE(EllipticIntegralF(0.7, 0.5, &plus));
  ASSERT_TRUE(EllipticIntegralF(-0.7, 0.5, &minus));
  // Exact equality requires the sign to be handled apart from the magnitude, with no rounding
  // difference between the two.
  EXPECT_EQ(minus, -plus);
  double k = 0;
  ASSERT_TRUE(EllipticIntegralF(kPi / 2, 0.5, &v));
  ASSERT_TRUE(CompleteEllipticKE(0.5, kEllipticTolerance, &k, nullptr));
  EXPECT_NEAR(v, k, 1e-12);
}

TEST(Elliptic, JacobiFunctionsWithinOneEMinusFourteenOfBoost) {
  double work[400];
  double worst = 0;
  for (double m : Parameters()) {
    for (double u = -6.0; u <= 6.0; u += 0.37) {
      double am = 0, sn = 0, cn = 0, dn = 0;
      ASSERT_TRUE(JacobiElliptic(&am, &sn, &cn, &dn, work, 400, u, m, kEllipticTolerance));
      double rcn = 0, rdn = 0;
      // Boost takes the modulus k = sqrt(m) before u, while the kernel takes u and then m.
      const double rsn = boost::math::jacobi_elliptic(std::sqrt(m), u, &rcn, &rdn);
      // The values lie in [-1, 1]: errors are absolute.
      worst = std::max({worst, std::fabs(sn - rsn), std::fabs(cn - rcn), std::fabs(dn - rdn)});
    }
  }
  EXPECT_LE(worst, 1e-14);
}

TEST(Elliptic, JacobiEdgesAndLimits) {
  double work[400];
  double am = 0, sn = 0, cn = 0, dn = 0;
  ASSERT_TRUE(JacobiElliptic(&am, &sn, &cn, &dn, work, 400, 2.0, 0.0, kEllipticTolerance));
  EXPECT_DOUBLE_EQ(sn, std::sin(2.0));
  EXPECT_DOUBLE_EQ(cn, std::cos(2.0));
  EXPECT_EQ(dn, 1.0);
  // Outputs that are not wanted may be null. A tolerance of 0 is accepted at this point.
  ASSERT_TRUE(JacobiElliptic(&am, nullptr, nullptr, nullptr, work, 400, 0.0, 1.0, 0));
  EXPECT_EQ(am, 0.0);
  ASSERT_TRUE(JacobiElliptic(&am, &sn, &cn, &dn, work, 400, 0.5, 0.3, kEllipticTolerance));
  // The identities sn^2 + cn^2 = 1 and dn^2 = 1 - m sn^2 check the three values against each other
  // without an outside reference.
  EXPECT_NEAR(sn * sn + cn * cn, 1.0, 1e-15);
  EXPECT_NEAR(dn * dn, 1 - 0.3 * sn * sn, 1e-15);
  ASSERT_TRUE(JacobiElliptic(&am, nullptr, nullptr, nullptr, work, 400, 20.0, 0.5,
                             kEllipticTolerance));
  // K(0.5) is about 1.854, so u = 20 covers about 5.4 half periods and the continuous amplitude
  // would be near 17. The bound shows that the returned angle is reduced.
  EXPECT_LT(std::fabs(am), 2 * kPi);
  EXPECT_FALSE(JacobiElliptic(&am, &sn, &cn, &dn, work, 400, 1.0, 1.2, kEllipticTolerance));
  EXPECT_FALSE(JacobiElliptic(&am, &sn, &cn, &dn, work, 400, 1.0, 0.5, -1.0));
  // The work length is checked against what the iteration needs: 8 doubles are refused for the
  // same u, m and tolerance where only the space is short.
  EXPECT_FALSE(JacobiElliptic(&am, &sn, &cn, &dn, work, 8, 1.0, 0.5, kEllipticTolerance));
  ASSERT_TRUE(JacobiElliptic(&am, &sn, &cn, &dn, work, 400, 1.0, std::nan(""), 0));
  EXPECT_TRUE(std::isnan(sn));
}

TEST(Elliptic, Dilogarithm) {
  const double pi2 = kPi * kPi;
  EXPECT_EQ(Dilogarithm(0.0), -1.6449340668482264);
  const double one = Dilogarithm(1.0);
  EXPECT_EQ(one, 0.0);
  // The zero is negative, as -Li2(0) gives. EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign
  // needs its own check.
  EXPECT_TRUE(std::signbit(one));
  EXPECT_NEAR(Dilogarithm(2.0), pi2 / 12, 1e-15);
  EXPECT_NEAR(Dilogarithm(0.5), -0.5822405264650125, 1e-15);
  // diln(x) = -Li2(1 - x); Li2(-1) = -pi^2/12, Li2(1/2) = pi^2/12 - ln(2)^2/2.
  EXPECT_NEAR(Dilogarithm(0.5), -(pi2 / 12 - std::log(2.0) * std::log(2.0) / 2), 1e-15);
  // Euler's reflection formula, Li2(x) + Li2(1 - x) = pi^2/6 - ln(x) ln(1 - x), ties a value near
  // each end of (0, 1) to the other.
  EXPECT_NEAR(Dilogarithm(0.1) + Dilogarithm(0.9),
              -(pi2 / 6 - std::log(0.1) * std::log(0.9)), 1e-15);
  // Below 0 the argument 1 - x exceeds 1, where Li2 is no longer real, so the result is NaN.
  EXPECT_TRUE(std::isnan(Dilogarithm(-0.5)));
}

}  // namespace
}  // namespace kx
