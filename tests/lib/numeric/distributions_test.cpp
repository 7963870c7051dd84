// The distribution kernels: the incomplete beta function and the Newton
// inverses against Boost.Math, the mended failures of large parameters,
// the formulas of the table at known points, and the variates' draws.
#include "lib/numeric/distributions.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/machine/context.h"
#include "engine/machine_tables/random.h"

namespace kx {
namespace {

// Tests the distribution kernels both directly and through the table rows that callers find by
// name. Row looks up a row and Apply calls one of its function pointers, while the accuracy sweeps
// collect the worst error and compare it with one bound at the end. Returning false and returning
// true with NaN are separate outcomes, so the tests check the return value and the output
// separately. The variate tests share a context that is seeded before each test, and they reseed
// it wherever two runs must see the same draws.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

// The equality test comes first so that two zeros or two equal infinities count as no error, where
// the division would give NaN.
double Relative(double value, double reference) {
  return value == reference ? 0.0 : std::fabs(value - reference) / std::fabs(reference);
}

const DistributionRow& Row(const char* name) {
  const DistributionRow* row = FindDistribution(name, static_cast<int>(std::strlen(name)));
  EXPECT_NE(row, nullptr) << name;
  return *row;
}

// One-parameter rows such as "t" and "chi2" leave p2 at 0. A false return fails the test here, so
// a case that expects refusal has to call the pointer itself.
double Apply(DistributionFunction f, double x, double p1, double p2 = 0) {
  double out = 0;
  EXPECT_TRUE(f(x, p1, p2, &out));
  return out;
}

// Relative accuracy where I >= 1e-30 (see the incomplete gamma test).
TEST(Distributions, IncompleteBetaWithinOneEMinusThirteenOfBoost) {
  double worst = 0;
  for (double a : {0.5, 1.0, 2.5, 8.0, 30.0, 100.0}) {
    for (double b : {0.7, 1.0, 4.0, 20.0, 90.0}) {
      for (int i = 1; i < 50; ++i) {
        const double x = i / 50.0;
        double v = 0;
        ASSERT_TRUE(RegIncompleteBeta(x, a, b, &v)) << x << " " << a << " " << b;
        // Boost takes the shapes first and x last, whereas the kernel takes x first.
        const double reference = boost::math::ibeta(a, b, x);
        // Tiny values must still converge but do not count towards the worst error. With b = 1 the
        // function is x^a, so a = 100 and x = 0.02 give about 1e-170, which is skipped.
        if (reference >= 1e-30) worst = std::max(worst, Relative(v, reference));
      }
    }
  }
  EXPECT_LE(worst, 1e-13);
}

TEST(Distributions, LargeParametersConvergeWhereFixedCapsFailed) {
  for (double a : {1e3, 1e5, 1e7}) {
    double v = 0;
    // Equal shapes make the distribution symmetric about 1/2, so the value there is 0.5 for every
    // a and needs no reference.
    ASSERT_TRUE(RegIncompleteBeta(0.5, a, a, &v)) << a;
    EXPECT_NEAR(v, 0.5, 1e-12);
    // The standard deviation is about 0.354 / sqrt(a), so this point stays about 2.8 deviations
    // above the mean for each a. The result is close to 1 without saturating.
    ASSERT_TRUE(RegIncompleteBeta(0.5 + 1 / std::sqrt(a), a, a, &v)) << a;
    EXPECT_NEAR(v, boost::math::ibeta(a, a, 0.5 + 1 / std::sqrt(a)), 1e-11);
  }
  // The gamma inverse starts in the units of x and forms the density
  // through logarithms: shapes above 171 no longer overflow Gamma(a).
  double x = 0;
  ASSERT_TRUE(GammaInverseCdf(0.3, 500.0, 2.0, &x));
  // The scale only multiplies the quantile of scale 1. Here x is near 976, so the absolute bound
  // of 1e-9 amounts to about 1e-12 relative.
  EXPECT_NEAR(x, 2.0 * boost::math::gamma_p_inv(500.0, 0.3), 1e-9);
  ASSERT_TRUE(GammaInverseCdf(0.9, 3.0, 1e4, &x));
  EXPECT_NEAR(x / (1e4 * boost::math::gamma_p_inv(3.0, 0.9)), 1.0, 1e-12);
}

TEST(Distributions, NewtonInversesAgainstBoost) {
  for (double a : {0.5, 2.0, 9.0}) {
    for (double b : {0.8, 3.0, 40.0}) {
      for (double p : {0.001, 0.1, 0.5, 0.77, 0.999}) {
        double x = 0;
        ASSERT_TRUE(BetaInverseCdf(p, a, b, &x));
        // Beta quantiles lie in [0, 1], so an absolute bound is enough.
        EXPECT_NEAR(x, boost::math::ibeta_inv(a, b, p), 1e-11) << p << " " << a << " " << b;
      }
    }
  }
  for (double a : {0.3, 1.0, 4.5, 60.0}) {
    for (double p : {0.01, 0.5, 0.95}) {
      double x = 0;
      ASSERT_TRUE(GammaInverseCdf(p, a, 1.5, &x));
      // The ratio makes this a relative check, because the quantiles span many magnitudes: about
      // 2e-7 for a = 0.3, p = 0.01 and about 110 for a = 60, p = 0.95.
      EXPECT_NEAR(x / (1.5 * boost::math::gamma_p_inv(a, p)), 1.0, 1e-11) << a << " " << p;
    }
  }
  // Starting from -1 shows that the exact 0 expected below was really written.
  double x = -1;
  ASSERT_TRUE(BetaInverseCdf(0.0, 2.0, 3.0, &x));
  EXPECT_EQ(x, 0.0);
  ASSERT_TRUE(BetaInverseCdf(1.0, 2.0, 3.0, &x));
  EXPECT_EQ(x, 1.0);
  // A probability outside [0, 1] is not a failure of the kernel: it returns true and yields NaN.
  ASSERT_TRUE(BetaInverseCdf(1.5, 2.0, 3.0, &x));
  EXPECT_TRUE(std::isnan(x));
  ASSERT_TRUE(GammaInverseCdf(1.0, 2.0, 3.0, &x));
  EXPECT_EQ(x, kInf);
  ASSERT_TRUE(GammaInverseCdf(0.0, 2.0, 3.0, &x));
  EXPECT_EQ(x, 0.0);
}

TEST(Distributions, TableFormulasAtKnownPoints) {
  EXPECT_DOUBLE_EQ(Apply(Row("normal").density, 0, 0, 1), 1 / std::sqrt(2 * kPi));
  EXPECT_EQ(Apply(Row("normal").distribution, 0, 0, 1), 0.5);
  EXPECT_EQ(Apply(Row("norm").inverse, 0.5, 0, 1), 0.0);
  // The normal tails keep their relative accuracy.
  EXPECT_NEAR(Apply(Row("norm").distribution, -10, 0, 1) / 7.619853024160527e-24, 1.0, 1e-14);
  EXPECT_NEAR(Apply(Row("norm").inverse, 1e-20, 0, 1), -9.262340089798408, 1e-12);
  // At the upper bound the distribution has already reached 1 while the density is 0, so the
  // density leaves that end out of the interval.
  EXPECT_EQ(Apply(Row("uniform").distribution, 1, 0, 1), 1.0);
  EXPECT_EQ(Apply(Row("uniform").density, 1, 0, 1), 0.0);
  double out = 0;
  // Reversed bounds make the density return false, so this goes round Apply, which expects true.
  EXPECT_FALSE(Row("uniform").density(0.5, 1, 0, &out));
  // The distribution gives NaN for fractional degrees of freedom, while the inverse on the next
  // line accepts the same 2.5.
  EXPECT_TRUE(std::isnan(Apply(Row("t").distribution, 1, 2.5)));
  EXPECT_NEAR(Apply(Row("t").inverse, 0.975, 2.5),
              boost::math::quantile(boost::math::students_t(2.5), 0.975), 1e-11);
  // The inverse of the Student distribution at 1/2 is exactly 0.
  EXPECT_EQ(Apply(Row("t").inverse, 0.5, 5), 0.0);
  EXPECT_NEAR(Apply(Row("t").distribution, 1.3, 7),
              boost::math::cdf(boost::math::students_t(7), 1.3), 1e-14);
  // With 1000 degrees of freedom the textbook formula needs Gamma(500.5), which overflows a
  // double.
  EXPECT_NEAR(Apply(Row("t").density, 0.4, 1000),
              boost::math::pdf(boost::math::students_t(1000), 0.4), 1e-14);
  EXPECT_EQ(Apply(Row("beta").distribution, 1.5, 2, 3), 1.0);
  EXPECT_EQ(Apply(Row("gamma").inverse, 1, 2, 3), kInf);
  EXPECT_EQ(Apply(Row("gamma").inverse, 0, 2, 3), 0.0);
  EXPECT_EQ(Apply(Row("lognormal").inverse, 1, 0, 1), kInf);
  EXPECT_EQ(Apply(Row("lognormal").inverse, 0, 0, 1), 0.0);
  // Below zero every distribution on x >= 0 gives 0.
  EXPECT_EQ(Apply(Row("f").distribution, -1, 3, 4), 0.0);
  EXPECT_EQ(Apply(Row("lognormal").density, 0, 0, 1), 0.0);
  EXPECT_EQ(Apply(Row("lognormal").distribution, -2, 0, 1), 0.0);
  EXPECT_EQ(Apply(Row("chi").density, -1.5, 3), 0.0);
  EXPECT_EQ(Apply(Row("half-normal").distribution, -1, 2), 0.0);
  // Densities of large shapes no longer overflow Gamma.
  EXPECT_NEAR(Apply(Row("chi2").density, 600, 600) /
                  (boost::math::gamma_p_derivative(300.0, 300.0) / 2.0), 1.0, 1e-13);
  // Shape 1 reduces the gamma density to the exponential one, exp(-x / 3) / 3, about 0.171 at x =
  // 2.
  EXPECT_NEAR(Apply(Row("gamma").density, 2.0, 1.0, 3.0), std::exp(-2.0 / 3.0) / 3.0, 1e-15);
  EXPECT_NEAR(Apply(Row("f").density, 1.0, 4, 6),
              std::pow(4.0 / 10, 2) * std::pow(6.0 / 10, 3) / boost::math::beta(2.0, 3.0), 1e-14);
  // With 2 numerator degrees of freedom the power of x in the density is x^0, so the value at 0 is
  // finite and exactly 1.
  EXPECT_EQ(Apply(Row("f").density, 0, 2, 6), 1.0);
  // A row may lack an inverse, which shows as a null pointer, so callers must test it before
  // calling.
  EXPECT_EQ(Row("exp").inverse, nullptr);
  // Names are matched with their case: "normal" is found, "Normal" is not.
  EXPECT_EQ(FindDistribution("Normal", 6), nullptr);
}

class VariateTest : public ::testing::Test {
 protected:
  std::unique_ptr<InterpreterContext> owner = std::make_unique<InterpreterContext>();
  // Members are initialised in declaration order, so owner has to stay above ctx.
  InterpreterContext* ctx = owner.get();
  void SetUp() override { RngSetSeed(ctx, kRngKiss, 0, nullptr); }
};

TEST_F(VariateTest, VariatesDrawTheirWordsInOrder) {
  double v = 0;
  ASSERT_TRUE(Row("uniform").variate(ctx, 0, 1, &v));
  // The uniform variate is exactly 769445856 / 2^32, about 0.179. Scaling by a power of two does
  // not round, so exact equality is a fair test.
  EXPECT_EQ(v * 4294967296.0, 769445856.0);
  RngSetSeed(ctx, kRngKiss, 0, nullptr);
  // The raw draw and the row's variate start from the same seed. With mean 0 and deviation 1 they
  // must agree bit for bit.
  const double normal = RngDraw(ctx, RngDrawKind::kNormal);
  RngSetSeed(ctx, kRngKiss, 0, nullptr);
  ASSERT_TRUE(Row("normal").variate(ctx, 0, 1, &v));
  EXPECT_EQ(v, normal);
  // Reseeding reproduces the gamma variates (rejection included).
  double first[5], second[5];
  RngSetSeed(ctx, kRngKiss, 0, nullptr);
  for (double& x : first) ASSERT_TRUE(GammaVariate(ctx, 2.5, 1.0, &x));
  RngSetSeed(ctx, kRngKiss, 0, nullptr);
  for (double& x : second) ASSERT_TRUE(GammaVariate(ctx, 2.5, 1.0, &x));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(first[i], second[i]);
    EXPECT_GT(first[i], 0.0);
  }
  ASSERT_TRUE(Row("t").variate(ctx, 2.5, 0, &v));
  EXPECT_TRUE(std::isnan(v));
  // chi2 takes any positive degrees of freedom, as its density does.
  ASSERT_TRUE(Row("chi2").variate(ctx, 3.5, 0, &v));
  EXPECT_GT(v, 0.0);
  ASSERT_TRUE(Row("chi2").variate(ctx, -1, 0, &v));
  EXPECT_TRUE(std::isnan(v));
  // Unlike the density, the variate answers reversed bounds with true and NaN.
  ASSERT_TRUE(Row("uniform").variate(ctx, 1, 0, &v));
  EXPECT_TRUE(std::isnan(v));
}

TEST_F(VariateTest, GammaVariateMeansFollowTheShape) {
  for (double a : {0.4, 1.0, 3.0}) {
    double sum = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
      double x = 0;
      ASSERT_TRUE(GammaVariate(ctx, a, 2.0, &x));
      sum += x;
    }
    // The mean is shape times scale. For a = 0.4 the relative standard error over 20000 draws is
    // about 1.1 %, so the 5 % margin is over four of them, and the fixed seed makes the outcome
    // repeatable.
    EXPECT_NEAR(sum / n, 2.0 * a, 0.05 * 2.0 * a) << a;
  }
}

TEST_F(VariateTest, RejectionGivesUpAfterNinetyNineTrials) {
  // "mcg16807" seeded with 2147483647 repeats the uniform 1.0 forever:
  // Best's method then rejects every trial (W = 0).
  const uint32_t seed = 2147483647u;
  RngSetSeed(ctx, kRngMcg16807, 1, &seed);
  double x = 0;
  // Running out of trials returns false, which sets it apart from the NaN given for bad
  // parameters.
  EXPECT_FALSE(GammaVariate(ctx, 2.5, 1.0, &x));
}

}  // namespace
}  // namespace kx
