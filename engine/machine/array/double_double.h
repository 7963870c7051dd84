// Double-double arithmetic: a value as the unevaluated sum hi + lo of two
// doubles (|lo| at most half a unit in the last place of hi), about 106
// bits, for the few results that are small differences of larger terms.
#pragma once

#include <cmath>

namespace kx {

struct DoubleDouble {
  double hi;
  double lo;
};

// a + b exactly as s + e.
inline void TwoSum(double a, double b, double* s, double* e) {
  *s = a + b;
  const double v = *s - a;
  *e = (a - (*s - v)) + (b - v);
}

inline DoubleDouble ExactSum(double a, double b) {
  DoubleDouble r;
  TwoSum(a, b, &r.hi, &r.lo);
  return r;
}

inline DoubleDouble Sum(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble s = ExactSum(a.hi, b.hi);
  return ExactSum(s.hi, s.lo + (a.lo + b.lo));
}

inline DoubleDouble Product(DoubleDouble a, DoubleDouble b) {
  const double p = a.hi * b.hi;
  return ExactSum(p, std::fma(a.hi, b.hi, -p) + (a.hi * b.lo + a.lo * b.hi));
}

inline DoubleDouble Quotient(DoubleDouble a, double b) {
  const double q = a.hi / b;
  return ExactSum(q, (std::fma(-q, b, a.hi) + a.lo) / b);
}

}  // namespace kx
