// Integer functions: trial division by 2, 3 and the numbers 6i -+ 1, exact
// binomial coefficients in 128-bit intermediates, and Euclid's algorithm in
// 64-bit integers. Callers guarantee integer arguments in range.
#include "lib/numeric/number_theory.h"

#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/numeric/special_functions.h"

namespace kx {

namespace {

// Above this many factors the binomial coefficient comes from log-beta.
constexpr double kProductFactors = 1000.0;

}  // namespace

int PrimeFactors(uint32_t value, double* factors) {
  int count = 0;
  auto record = [&](uint64_t f) {
    if (factors != nullptr) factors[count] = static_cast<double>(f);
    ++count;
  };
  uint64_t rest = value;
  if (rest < 2) return 0;
  uint64_t candidate = 2;
  while (candidate * candidate <= rest && count < kMaxPrimeFactors) {
    if (rest % candidate == 0) {
      record(candidate);
      rest /= candidate;
      continue;
    }
    if (candidate < 5) {
      candidate = candidate == 2 ? 3 : 5;
    } else {
      candidate += 2;
      if (candidate % 3 == 0) candidate += 2;
    }
  }
  if (rest >= 2 && count < kMaxPrimeFactors) record(rest);
  return count;
}

double BinomialCoefficient(double n, double k) {
  if (n - k < k) k = n - k;
  if (k == 0) return 1.0;
  if (n < kMaxExactInteger) {
    // C(n - k + i, i) for i = 1 ... k: every quotient is exact and the
    // values grow, so the first one at or above 2^53 ends the exact path.
    const auto top = static_cast<unsigned __int128>(DoubleToInt64TopBit(n));
    const auto steps = static_cast<uint64_t>(DoubleToInt64TopBit(k));
    unsigned __int128 c = 1;
    bool exact = true;
    for (uint64_t i = 1; i <= steps; ++i) {
      c = c * (top - steps + i) / i;
      if (c >= static_cast<unsigned __int128>(uint64_t{1} << 53)) {
        exact = false;
        break;
      }
    }
    if (exact) return static_cast<double>(static_cast<uint64_t>(c));
  }
  // Beyond 2^53: the product of the quotients (n − k + i)/i, rounded at
  // each step (relative error about 2k·eps). Its partial products are
  // binomial coefficients themselves and grow, so an overflow means the
  // result is beyond the double range (Inf). Many factors: the logarithm
  // of 1/((n + 1)·B(n − k + 1, k + 1)).
  if (k <= kProductFactors) {
    double c = 1.0;
    for (double i = 1.0; i <= k; i += 1.0) c *= (n - k + i) / i;
    return RoundHalfUp(c);
  }
  const double v = -std::log1p(n) - LogBetaFunction(n - k + 1.0, k + 1.0);
  return RoundHalfUp(std::exp(v));
}

double GreatestCommonDivisor(double a, double b) {
  uint64_t x = static_cast<uint64_t>(DoubleToInt64TopBit(std::fabs(a)));
  uint64_t y = static_cast<uint64_t>(DoubleToInt64TopBit(std::fabs(b)));
  while (y != 0) {
    const uint64_t r = x % y;
    x = y;
    y = r;
  }
  return static_cast<double>(x);
}

double LeastCommonMultiple(double a, double b) {
  if (a == 0 || b == 0) return 0.0;
  return a / GreatestCommonDivisor(a, b) * b;
}

}  // namespace kx
