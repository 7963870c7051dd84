// Complex arithmetic of the elementwise functions, on split real and
// imaginary parts, written out so that every result follows the formulas of
// the operations exactly (no library complex type, whose special-value rules
// differ).
#pragma once

#include <cmath>

#include "lib/linalg/complex_scalar.h"

namespace kx {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

struct Complex {
  double re;
  double im;
};

// Modulus without overflow (the linear-algebra kernels' form); 0 when both
// parts are 0.
inline double ScaledModulus(double x, double y) { return ScaledComplexModulus({x, y}); }

// Quotient by the scaled (Smith's) method: the component of larger magnitude
// divides the other. A zero divisor gives p/c + 0i when q is 0, NaN + NaN i
// otherwise.
inline Complex ScaledDivide(double p, double q, double c, double d) {
  if (std::fabs(d) < std::fabs(c)) {
    const double r = d / c;
    const double t = 1.0 / (c + d * r);
    return {(p + q * r) * t, (q - p * r) * t};
  }
  if (d != 0) {  // NaN parts land here too
    const double r = c / d;
    const double t = 1.0 / (c * r + d);
    return {(p * r + q) * t, (q * r - p) * t};
  }
  if (c == 0) {
    if (q == 0) return {p / c, 0.0};
    return {NAN, NAN};
  }
  return {p / c, q / c};  // c is NaN
}

inline Complex Multiply(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// log w = log|w| + i atan2(im w, re w), |w| without overflow.
inline Complex ComplexLog(Complex w) {
  return {std::log(ScaledModulus(w.re, w.im)), std::atan2(w.im, w.re)};
}

// Half the sum of two non-negative parts; when the sum overflows the parts
// are halved first (the same value, without the overflow).
inline double HalfSum(double a, double b) {
  const double sum = a + b;
  if (sum == HUGE_VAL && std::isfinite(a) && std::isfinite(b)) return a / 2 + b / 2;
  return sum / 2;
}

// Principal square root: 0 for 0; with m = |z|, for x > 0 s = sqrt((m + x)/2)
// and s + i y/(2s), otherwise t = sqrt((m - x)/2), negated when y < 0, and
// y/(2t) + i t.
inline Complex ComplexSqrt(Complex z) {
  const double m = ScaledModulus(z.re, z.im);
  if (m == 0) return {0.0, 0.0};
  if (z.re > 0) {
    const double s = std::sqrt(HalfSum(m, z.re));
    return {s, z.im / (2 * s)};
  }
  double t = std::sqrt(HalfSum(m, -z.re));
  if (z.im < 0) t = -t;
  return {z.im / (2 * t), t};
}

// Complex power of one pair: exactly 1 for a zero exponent, 0 for a zero
// base, otherwise exp(b log a) from the polar form of the base.
void ComplexPowerScalar(double p, double q, double c, double d, double* re, double* im);

}  // namespace kx
