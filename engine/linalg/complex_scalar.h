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

// log |z|: ½·log(x² + y²) where the larger part lies in [2^-500, 2^500], so
// that the square neither overflows nor falls among the subnormals; beyond
// that log of the larger part plus ½·log1p of the squared ratio of the parts
// (logm(1e-200) is log(1e-200), not log(0)). Zero, infinite and NaN parts
// take the first form (-Inf, Inf, NaN).
inline double LogOfModulus(ComplexValue z) {
  const double big = std::fmax(std::fabs(z.re), std::fabs(z.im));
  const bool squareSafe = big >= 0x1p-500 && big <= 0x1p500;
  if (squareSafe || big == 0 || !std::isfinite(big)) {
    return 0.5 * std::log(z.re * z.re + z.im * z.im);
  }
  const double ratio = std::fmin(std::fabs(z.re), std::fabs(z.im)) / big;
  return std::log(big) + 0.5 * std::log1p(ratio * ratio);
}

// The principal logarithm log |z| + i·atan2(y, x).
inline ComplexValue PrincipalLog(ComplexValue z) {
  return {LogOfModulus(z), std::atan2(z.im, z.re)};
}

// Smith's step of (p + qi)/(c + di): the part of the divisor of larger
// magnitude divides the other first. With realDividend (q = 0) the formulas
// reduce to p·t and −p·r·t (or p·r·t and −p·t), which keep the signs of
// zero parts that the operators have always given.
inline ComplexValue SmithQuotient(double p, double q, double c, double d, bool realDividend) {
  if (std::fabs(d) < std::fabs(c)) {
    const double r = d / c;
    const double t = 1.0 / (c + d * r);
    if (realDividend) return {p * t, -p * r * t};
    return {(p + q * r) * t, (q - p * r) * t};
  }
  const double r = c / d;  // NaN parts land here too
  const double t = 1.0 / (c * r + d);
  if (realDividend) return {p * r * t, -p * t};
  return {(p * r + q) * t, (q * r - p) * t};
}

// Smith's step on operands brought into a safe range by powers of two,
// which are exact: a divisor whose larger part lies outside [2^-511, 2^511]
// is scaled to [1, 2), and a dividend with a part of 2^1020 or more is
// divided by 4, so that no intermediate c + d·r, 1/(c + d·r) or p + q·r
// overflows or underflows where the quotient is finite (1e308(1 + i) over
// itself is 1, (1 + i)/(1e-320 + 1e-320i) is Inf + 0i); the quotient is
// scaled back at the end. Operands in the safe range, the common case, take
// the plain step unchanged. The divisor is nonzero; a NaN or infinite part
// takes the plain step.
inline ComplexValue ScaledSmithQuotient(double p, double q, double c, double d, bool realDividend) {
  const double divisorSize = std::fmax(std::fabs(c), std::fabs(d));
  const double dividendSize = std::fmax(std::fabs(p), std::fabs(q));
  int divisorExponent = 0;
  if (std::isfinite(c) && std::isfinite(d) &&
      !(divisorSize >= 0x1p-511 && divisorSize <= 0x1p511)) {
    divisorExponent = std::ilogb(divisorSize);
  }
  const int dividendExponent = std::isfinite(dividendSize) && dividendSize >= 0x1p1020 ? 2 : 0;
  if (divisorExponent == 0 && dividendExponent == 0) return SmithQuotient(p, q, c, d, realDividend);
  const ComplexValue z = SmithQuotient(
      std::scalbn(p, -dividendExponent), std::scalbn(q, -dividendExponent),
      std::scalbn(c, -divisorExponent), std::scalbn(d, -divisorExponent), realDividend);
  const int shift = dividendExponent - divisorExponent;
  return {std::scalbn(z.re, shift), std::scalbn(z.im, shift)};
}

// num/den by Smith's method on scaled operands (ScaledSmithQuotient). A
// zero divisor gives num.re/0 + 0i when num.im is 0, NaN + NaN i otherwise.
inline ComplexValue DivideComplex(ComplexValue num, ComplexValue den) {
  const double c = den.re;
  const double d = den.im;
  if (d != 0 || c != 0) return ScaledSmithQuotient(num.re, num.im, c, d, false);
  if (num.im == 0) return {num.re / c, 0.0};
  return {NAN, NAN};
}

}  // namespace kx
