// Prime factors, exact binomial coefficients and the mended gcd and lcm.
#include "lib/numeric/number_theory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kx {
namespace {

// Runs integer arithmetic whose results are handed over as doubles, at values chosen near the
// 32-bit and 53-bit limits. Factors gives PrimeFactors a buffer of kMaxPrimeFactors entries and
// copies just the returned count, so 0 and 1 yield empty vectors.
std::vector<double> Factors(uint32_t value) {
  double f[kMaxPrimeFactors];
  const int n = PrimeFactors(value, f);
  return std::vector<double>(f, f + n);
}

TEST(NumberTheory, PrimeFactorsInIncreasingOrder) {
  EXPECT_EQ(Factors(0), std::vector<double>{});
  EXPECT_EQ(Factors(1), std::vector<double>{});
  EXPECT_EQ(Factors(360), (std::vector<double>{2, 2, 2, 3, 3, 5}));
  EXPECT_EQ(Factors(4294967291u), std::vector<double>{4294967291.0});  // prime
  EXPECT_EQ(Factors(4294967295u), (std::vector<double>{3, 5, 17, 257, 65537}));
  // 2^31 has 31 prime factors, the most a 32-bit value can have, so the buffer must hold at least
  // that many.
  EXPECT_EQ(Factors(2147483648u), std::vector<double>(31, 2.0));
  // The product is 65520^2 - 1 = 4292870399, which still fits in 32 unsigned bits.
  EXPECT_EQ(Factors(65521u * 65519u), (std::vector<double>{65519, 65521}));
  EXPECT_EQ(Factors(25), (std::vector<double>{5, 5}));
  // A null output asks for the count alone.
  EXPECT_EQ(PrimeFactors(97, nullptr), 1);
}

TEST(NumberTheory, BinomialCoefficientsAreExactBelowTwoToTheFiftyThree) {
  EXPECT_EQ(BinomialCoefficient(5, 2), 10.0);
  EXPECT_EQ(BinomialCoefficient(33, 16), 1166803110.0);
  EXPECT_EQ(BinomialCoefficient(38, 17), 28781143380.0);
  // Beyond 2^53 the logarithm of the gamma function takes over (about 1e-10).
  EXPECT_NEAR(BinomialCoefficient(60, 30) / 118264581564861424.0, 1.0, 1e-9);
  // This value is still below 2^53 = 9007199254740992, so equality is required.
  EXPECT_EQ(BinomialCoefficient(56, 28), 7648690600760440.0);
  EXPECT_EQ(BinomialCoefficient(1e15, 1), 1e15);
  EXPECT_EQ(BinomialCoefficient(7, 7), 1.0);
  EXPECT_EQ(BinomialCoefficient(7, 0), 1.0);
  EXPECT_NEAR(BinomialCoefficient(1000, 500) / 2.7028824094543656e299, 1.0, 1e-9);
}

TEST(NumberTheory, GcdAndLcmOfZeroAndLargeIntegers) {
  EXPECT_EQ(GreatestCommonDivisor(12, 18), 6.0);
  EXPECT_EQ(GreatestCommonDivisor(-12, 18), 6.0);
  EXPECT_EQ(GreatestCommonDivisor(0, 5), 5.0);
  EXPECT_EQ(GreatestCommonDivisor(0, -5), 5.0);
  EXPECT_EQ(GreatestCommonDivisor(0, 0), 0.0);
  // The arguments are 2^53 and 3 * 2^31, both outside the 32-bit range.
  EXPECT_EQ(GreatestCommonDivisor(9007199254740992.0, 6442450944.0), 2147483648.0);
  EXPECT_EQ(LeastCommonMultiple(4, 6), 12.0);
  // The sign follows the product of the arguments, unlike the gcd, which is not negative in these
  // cases.
  EXPECT_EQ(LeastCommonMultiple(-4, 6), -12.0);
  EXPECT_EQ(LeastCommonMultiple(-4, -6), 12.0);
  EXPECT_EQ(LeastCommonMultiple(0, 5), 0.0);
  EXPECT_EQ(LeastCommonMultiple(0, 0), 0.0);
  EXPECT_EQ(LeastCommonMultiple(4294967296.0, 6.0), 12884901888.0);
}

}  // namespace
}  // namespace kx
