// Complex arithmetic of the elementwise functions, on split real and
// imaginary parts, written out so that every result follows the formulas of
// the operations exactly (no library complex type, whose special-value rules
// differ).
#pragma once

#include <cmath>

#include "engine/linalg/complex_scalar.h"
#include "engine/math/elementary.h"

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
  const ComplexValue z = DivideComplex({p, q}, {c, d});
  return {z.re, z.im};
}

inline Complex Multiply(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// log w = log|w| + i atan2(im w, re w), |w| without overflow.
inline Complex ComplexLog(Complex w) {
  return {ElementaryLog(ScaledModulus(w.re, w.im)), std::atan2(w.im, w.re)};
}

// Principal square root (the linear-algebra kernels' form).
inline Complex ComplexSqrt(Complex z) {
  const ComplexValue r = ComplexSquareRoot({z.re, z.im});
  return {r.re, r.im};
}

// Complex power of one pair: exactly 1 for a zero exponent, 0 for a zero
// base, otherwise exp(b log a) from the polar form of the base.
void ComplexPowerScalar(double p, double q, double c, double d, double* re, double* im);

}  // namespace kx
