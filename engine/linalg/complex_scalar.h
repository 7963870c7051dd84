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

// Half the sum of two non-negative parts; when the sum overflows the parts
// are halved first (the same value, without the overflow).
inline double HalfSum(double a, double b) {
  const double sum = a + b;
  if (sum == HUGE_VAL && std::isfinite(a) && std::isfinite(b)) return a / 2 + b / 2;
  return sum / 2;
}

// The principal square root (real part ≥ 0): 0 for 0; with m = |z|, for
// x > 0 s = √((m + x)/2) and s + i·y/(2s), otherwise t = √((m − x)/2),
// negated when y < 0, and y/(2t) + i·t.
inline ComplexValue ComplexSquareRoot(ComplexValue z) {
  const double m = ScaledComplexModulus(z);
  if (m == 0) return {0.0, 0.0};
  if (z.re > 0) {
    const double s = std::sqrt(HalfSum(m, z.re));
    return {s, z.im / (2 * s)};
  }
  double t = std::sqrt(HalfSum(m, -z.re));
  if (z.im < 0) t = -t;
  return {z.im / (2 * t), t};
}

// The principal logarithm ½·log(x² + y²) + i·atan2(y, x).
inline ComplexValue PrincipalLog(ComplexValue z) {
  return {0.5 * std::log(z.re * z.re + z.im * z.im), std::atan2(z.im, z.re)};
}

// num/den by Smith's method: the part of den of larger magnitude divides
// the other first. A zero divisor gives num.re/0 + 0i when num.im is 0,
// NaN + NaN i otherwise.
inline ComplexValue DivideComplex(ComplexValue num, ComplexValue den) {
  const double c = den.re;
  const double d = den.im;
  if (std::fabs(d) < std::fabs(c)) {
    const double r = d / c;
    const double t = 1.0 / (c + d * r);
    return {(num.re + num.im * r) * t, (num.im - num.re * r) * t};
  }
  if (d != 0) {  // NaN parts land here too
    const double r = c / d;
    const double t = 1.0 / (c * r + d);
    return {(num.re * r + num.im) * t, (num.im * r - num.re) * t};
  }
  if (c == 0) {
    if (num.im == 0) return {num.re / c, 0.0};
    return {NAN, NAN};
  }
  return {num.re / c, num.im / c};  // c is NaN
}

}  // namespace kx
