// Integer functions of the numerical library: prime factors, binomial
// coefficients, greatest common divisors and least common multiples of
// doubles that hold integers.
//
// Owns the arithmetic only (exact 64-bit integer work where the results are
// integers below 2^53); the builtins in number_theory_builtins.cpp check
// and convert their arguments. Nothing here allocates.
#pragma once

#include <cstdint>

namespace kx {

// Most factors PrimeFactors records.
constexpr int kMaxPrimeFactors = 32;

// The prime factors of value in increasing order with multiplicity, written
// to factors (may be null; room for kMaxPrimeFactors); returns their
// number. 0 and 1 have none.
int PrimeFactors(uint32_t value, double* factors);

// The binomial coefficient of integers 0 <= k <= n: exact while it is below
// 2^53, else the product of the quotients (n - k + i)/i (for many factors
// its value through log-beta), rounded half up.
double BinomialCoefficient(double n, double k);

// Largest integer magnitude gcd and lcm accept: 2^53.
constexpr double kMaxExactInteger = 9007199254740992.0;

// gcd(|a|, |b|) of integers of magnitude at most 2^53 (gcd(0, b) = |b|).
double GreatestCommonDivisor(double a, double b);

// a b / gcd(a, b) with the signs of a and b; 0 when either is 0.
double LeastCommonMultiple(double a, double b);

}  // namespace kx
