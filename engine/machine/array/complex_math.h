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

// The elementwise complex functions (complex_functions.cpp): C's special
// values and sides of the branch cuts, each part within a few units of the
// last place over the whole plane.
Complex ComplexSqrt(Complex z);
Complex ComplexLog(Complex z);
Complex ComplexLog1p(Complex z);
Complex ComplexExp(Complex z);
Complex ComplexExpm1(Complex z);
Complex ComplexSin(Complex z);
Complex ComplexCos(Complex z);
Complex ComplexTan(Complex z);
Complex ComplexSec(Complex z);
Complex ComplexCsc(Complex z);
Complex ComplexCot(Complex z);
Complex ComplexSinh(Complex z);
Complex ComplexCosh(Complex z);
Complex ComplexTanh(Complex z);
Complex ComplexSech(Complex z);
Complex ComplexCsch(Complex z);
Complex ComplexCoth(Complex z);
// asin and acos of x ± 0i with x > 1 are those of the real functions on
// the +0 side (π/2 − i acosh x and i acosh x), their conjugates on the −0
// side.
Complex ComplexAsin(Complex z);
Complex ComplexAcos(Complex z);
Complex ComplexAtan(Complex z);
Complex ComplexAsinh(Complex z);
Complex ComplexAcosh(Complex z);
Complex ComplexAtanh(Complex z);
// The inverse functions of the reciprocals, f(1/z) taken from z so that
// they keep their digits near the branch points (1/z rounded would lose
// them), with the signs and special values of f at Reciprocal(z); on the
// real axis those of the real rules below.
Complex ComplexAsec(Complex z);
Complex ComplexAcsc(Complex z);
Complex ComplexAcot(Complex z);
Complex ComplexAsech(Complex z);
Complex ComplexAcsch(Complex z);
Complex ComplexAcoth(Complex z);

// 1/z: +Inf + 0i for 0, a signed zero for an infinite z, and 1/x with the
// zero imaginary part kept for a real z (so that the inverse reciprocal
// functions of x + 0i are those of the real x).
Complex Reciprocal(Complex z);

// The real rules these share with the real arrays. expm1 and log1p by
// their quotient forms; log1p below −1 sets *im to its imaginary part.
// asin, acos and atanh outside their real domain set *outside and the
// imaginary part *im (asin(x) = ±π/2 ∓ i acosh|x|, acos(x) = 0 + i acosh x
// or π − i acosh|x|, atanh(x) = ½ log1p(2/(|x| − 1)) + iπ/2); NaN stays
// real.
double RealExpm1(double x);
double RealLog1p(double x, double* im);
double RealAsin(double x, bool* outside, double* im);
double RealAcos(double x, bool* outside, double* im);
double RealAtanh(double x, bool* outside, double* im);
// asec, acsc, asech, acsch and acoth of x as acos, asin, acosh, asinh and
// atanh of 1/x, taken from x itself (1/x rounded loses the digits near ±1
// and overflows for subnormal x).
double RealAsec(double x, bool* outside, double* im);
double RealAcsc(double x, bool* outside, double* im);
double RealAsech(double x, bool* outside, double* im);
double RealAcsch(double x);
double RealAcoth(double x, bool* outside, double* im);

// Complex power of one pair: exactly 1 for a zero exponent; for a zero
// base 0, or an infinite modulus when the exponent's real part is negative;
// otherwise exp(b log a) from the polar form of the base.
void ComplexPowerScalar(double p, double q, double c, double d, double* re, double* im);

}  // namespace kx
