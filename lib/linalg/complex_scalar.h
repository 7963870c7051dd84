// Complex scalar arithmetic of the linear-algebra kernels, written out on
// the two parts so that every result is the plain IEEE sequence of the
// formula (no library complex type, whose special-value rules differ).
#pragma once

#include <cmath>
#include <cstdint>

namespace kx {

struct ComplexValue {
  double re;
  double im;
};

inline ComplexValue ComplexAt(const double* re, const double* im, int64_t at) {
  return {re[at], im[at]};
}

inline void StoreComplex(double* re, double* im, int64_t at, ComplexValue z) {
  re[at] = z.re;
  im[at] = z.im;
}

inline ComplexValue AddComplex(ComplexValue a, ComplexValue b) { return {a.re + b.re, a.im + b.im}; }

inline ComplexValue SubtractComplex(ComplexValue a, ComplexValue b) {
  return {a.re - b.re, a.im - b.im};
}

inline ComplexValue MultiplyComplex(ComplexValue a, ComplexValue b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

inline ComplexValue ConjugateComplex(ComplexValue a) { return {a.re, -a.im}; }

inline double SquaredModulus(ComplexValue a) { return a.re * a.re + a.im * a.im; }

// |z| without overflow: the larger part times √(1 + (smaller/larger)²); 0 for
// z = 0.
inline double ScaledComplexModulus(ComplexValue z) {
  double big = std::fabs(z.re);
  double small = std::fabs(z.im);
  if (small > big) {
    const double t = big;
    big = small;
    small = t;
  }
  if (big == 0) return 0.0;
  const double ratio = small / big;
  return big * std::sqrt(1.0 + ratio * ratio);
}

}  // namespace kx
