// The complex elementary functions of the elementwise operations, on split
// parts: exp, expm1, log, log1p, sqrt, the circular and hyperbolic functions
// with their reciprocals, and the inverse functions.
//
// Special values are those of C's complex functions: infinite and NaN
// parts, signed zeros, and the sides of the branch cuts, with f(conj z) =
// conj f(z) throughout. One rule of the language differs: asin and acos of
// x ± 0i with x > 1 take the value of the real functions on the +0 side
// (asin(2) = π/2 − 1.3170i, acos(2) = 1.3170i, as for real arguments) and
// its conjugate on the −0 side, so that a number gives the same value stored
// real or complex.
//
// Away from the special values each part stays within a few units of the
// last place of the exact value over the whole plane: each function is
// evaluated by region so that no part comes from a cancelling difference,
// no square overflows or underflows where the value does not, and huge or
// tiny arguments take their asymptotic forms.
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/array/complex_math.h"
#include "engine/math/elementary.h"

namespace kx {

namespace {

constexpr double kInf = HUGE_VAL;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kThreeQuarterPi = 2.356194490192345;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kInvLn2 = 1.4426950408889634;
constexpr double kLn2Upper = 6.93147180369123816490e-01;  // 32 significant bits
constexpr double kLn2Lower = 1.90821492927058770002e-10;  // ln 2 − kLn2Upper

// Beyond |x| = 22 cosh x and |sinh x| are e^|x|/2 to within 2^-63.
constexpr double kHyperbolicAsymptote = 22;
// Beyond |x| = 20 tanh x is ±1 and its imaginary part 2 sin 2y e^-2|x|.
constexpr double kTanhAsymptote = 20;
// The inverse functions take their asymptotic forms above this modulus
// (the next terms are below 2^-56 of the value); atanh is z itself below
// kInverseTiny, asin and acos take the expansion about the real segment
// when |y| is below kInverseTiny·(1 − |x|).
constexpr double kInverseLarge = 0x1p28;
constexpr double kInverseTiny = 0x1p-28;
// The crossovers of the inverse sine and cosine between their formulas.
constexpr double kACross = 1.5;
constexpr double kBCross = 0.6417;

// f·2^n·e^x for finite x, formed without overflow or underflow before the
// last scaling: x = k·ln 2 + r with k·ln 2 in two parts (the first times
// k is exact), and f's exponent moved into the scaling.
double ExpScaled(double x, double f, int n) {
  if (f == 0 || !std::isfinite(f)) return f;
  if (x > 1500) return std::copysign(kInf, f);
  if (x < -1600) return std::copysign(0.0, f);
  const double k = std::nearbyint(x * kInvLn2);
  const double r = (x - k * kLn2Upper) - k * kLn2Lower;
  int fractionExponent = 0;
  const double fraction = std::frexp(f, &fractionExponent);
  return std::ldexp(fraction * ElementaryExp(r), static_cast<int>(k) + fractionExponent + n);
}

// e^x·f with m = e^x: the plain product, unless e^x overflowed while the
// product need not (e^710·sin π is 2.7e292).
double ExpTimes(double x, double m, double f) {
  if (m != HUGE_VAL || !std::isfinite(x)) return m * f;
  return ExpScaled(x, f, 0);
}

// a + b exactly as s + e.
void TwoSum(double a, double b, double* s, double* e) {
  *s = a + b;
  const double v = *s - a;
  *e = (a - (*s - v)) + (b - v);
}

// x² + y² − 1, accurate where it cancels (|z| near 1): the squares are
// taken exactly as pairs and summed in double-double.
double SquareSumMinusOne(double x, double y) {
  const double p = x * x;
  const double pe = std::fma(x, x, -p);
  const double q = y * y;
  const double qe = std::fma(y, y, -q);
  double h1, e1, h2, e2;
  TwoSum(p, -1.0, &h1, &e1);
  TwoSum(h1, q, &h2, &e2);
  return h2 + (e1 + e2 + pe + qe);
}

// log |x + iy| for finite parts, not both 0: half the log of x² + y² where
// that neither overflows nor loses digits; near the unit circle from the
// exact x² + y² − 1; for huge and tiny moduli from scaled parts.
double LogModulus(double x, double y) {
  double a = std::fabs(x);
  double b = std::fabs(y);
  if (a < b) std::swap(a, b);
  if (a > 0x1p500) {
    const double ratio = b / a;
    return ElementaryLog(a) + 0.5 * std::log1p(ratio * ratio);
  }
  if (a < 0x1p-500) {
    // Scaled by 2^600 (exact); 600·ln 2 subtracted in two parts.
    const double m = ScaledModulus(a * 0x1p600, b * 0x1p600);
    return (ElementaryLog(m) - 600 * kLn2Upper) - 600 * kLn2Lower;
  }
  const double square = a * a + b * b;
  if (square > 0.5 && square < 2) return 0.5 * std::log1p(SquareSumMinusOne(a, b));
  return 0.5 * ElementaryLog(square);
}

// --- inverse sine and cosine ------------------------------------------------------------
// The parts of asin(|x| + i|y|) = R + iI and acos(|x| + i|y|) = Rc − iI, by
// the method of Hull, Fairgrieve and Tang: with r = |z + 1|, s = |z − 1|,
// A = (r + s)/2 and B = |x|/A, R = asin B, Rc = acos B and I = acosh A, each
// taken from a form without cancellation.
struct InverseSineParts {
  double asinRe;  // R
  double acosRe;  // acos(x + i|y|) for the signed x
  double im;      // I
};

// |a + ib| for the moduli of the general region (below 2^29): the root of
// the sum of squares where that neither underflows nor overflows.
double Modulus(double a, double b) {
  const double square = a * a + b * b;
  if (square >= 0x1p-1000 && square <= 0x1p1000) return std::sqrt(square);
  return std::hypot(a, b);
}

InverseSineParts InverseSineOfFinite(double x, double ax, double ay) {
  InverseSineParts p{};
  bool acosSigned = false;  // acosRe already for the signed x
  double rc = 0;
  if (ay == 0 && ax > 1) {  // on the cut
    p.asinRe = kHalfPi;
    rc = 0;
    p.im = std::acosh(ax);
  } else if (ax >= kInverseLarge || ay >= kInverseLarge) {
    // asin z = −i log(2iz) + O(1/z²): the angle and log 2|z|.
    p.asinRe = std::atan2(ax, ay);
    rc = std::atan2(ay, ax);
    p.im = LogModulus(ax, ay) + kLn2;
  } else if (ax < 1 && ay < kInverseTiny * (1 - ax)) {
    // Close to the real segment (tiny z included): asin x + i y/√(1 − x²),
    // the next terms below 2^-56 of each part.
    p.asinRe = std::asin(ax);
    p.acosRe = std::acos(x);
    acosSigned = true;
    p.im = ay / std::sqrt((1 - ax) * (1 + ax));
  } else {
    const double r = Modulus(ax + 1, ay);
    const double s = Modulus(ax - 1, ay);
    const double a = 0.5 * (r + s);
    const double b = ax / a;
    const double yy = ay * ay;
    if (b <= kBCross) {
      p.asinRe = std::asin(b);
      rc = std::acos(b);
    } else {
      // √(A² − x²) from its factors A + x and A − x, the latter as a sum.
      const double d =
          ax <= 1 ? std::sqrt(0.5 * (a + ax) * (yy / (r + (ax + 1)) + (s + (1 - ax))))
                  : ay * std::sqrt(0.5 * ((a + ax) / (r + (ax + 1)) + (a + ax) / (s + (ax - 1))));
      p.asinRe = std::atan(ax / d);
      rc = std::atan(d / ax);
    }
    if (a <= kACross) {
      // A − 1 as a sum of non-negative terms.
      const double am1 = ax < 1 ? 0.5 * (yy / (r + (ax + 1)) + yy / (s + (1 - ax)))
                                : 0.5 * (yy / (r + (ax + 1)) + (s + (ax - 1)));
      p.im = std::log1p(am1 + std::sqrt(am1 * (a + 1)));
    } else {
      p.im = ElementaryLog(a + std::sqrt(a * a - 1));
    }
  }
  if (!acosSigned) p.acosRe = std::signbit(x) ? kPi - rc : rc;
  return p;
}

InverseSineParts InverseSineOfSides(double x, double y) {
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  if (std::isnan(x) || std::isnan(y)) {
    if (std::isinf(x) || std::isinf(y)) return {kNaN, kNaN, kInf};
    if (x == 0) return {0.0, kHalfPi, kNaN};
    return {kNaN, kNaN, kNaN};
  }
  if (std::isinf(x) || std::isinf(y)) {
    const double asinRe = std::isinf(x) ? (std::isinf(y) ? kQuarterPi : kHalfPi) : 0.0;
    double acosRe = std::isinf(x) ? (std::isinf(y) ? kQuarterPi : 0.0) : kHalfPi;
    if (std::signbit(x)) acosRe = std::isinf(y) ? kThreeQuarterPi : kPi - acosRe;
    return {asinRe, acosRe, kInf};
  }
  return InverseSineOfFinite(x, ax, ay);
}

Complex AsinOfSides(double x, double y) {
  const InverseSineParts p = InverseSineOfSides(x, y);
  return {std::copysign(p.asinRe, x), std::copysign(p.im, y)};
}

Complex AcosOfSides(double x, double y) {
  const InverseSineParts p = InverseSineOfSides(x, y);
  return {p.acosRe, -std::copysign(p.im, y)};
}

// The side of the cut x > 1 that the real functions take: x + 0i counts as
// x − 0i.
bool OnRealFunctionsCut(Complex z) { return z.im == 0 && z.re > 1; }

// --- inverse hyperbolic tangent ---------------------------------------------------------

// The real atanh on the whole line: beyond 1 the half log of (1 + x)/(x − 1)
// as log1p(2/(|x| − 1)), with imaginary part π/2.
double RealAtanhPart(double x) {
  if (!(x < -1 || x > 1)) return std::atanh(x);
  return std::copysign(0.5 * std::log1p(2 / (std::fabs(x) - 1)), x);
}

// atanh(|x| + i|y|) for finite parts, not on the real axis.
Complex AtanhOfQuadrant(double ax, double ay) {
  if (ax >= kInverseLarge || ay >= kInverseLarge) {
    // atanh z = 1/z + iπ/2 + O(1/z³), with 1/z = (x − iy)/|z|² scaled.
    double re, im;
    if (ax >= ay) {
      const double ratio = ay / ax;
      const double d = ax + ay * ratio;
      re = 1 / d;
      im = ratio / d;
    } else {
      const double ratio = ax / ay;
      const double d = ay + ax * ratio;
      re = ratio / d;
      im = 1 / d;
    }
    return {re, kHalfPi - im};
  }
  if (ax < kInverseTiny && ay < kInverseTiny) return {ax, ay};
  const double oneMinus = 1 - ax;
  const double denominator = oneMinus * oneMinus + ay * ay;
  double re;
  if (denominator < 0x1p-900) {
    // Near 1: the half difference of the logs of |1 + z| and |1 − z|.
    re = 0.5 * (LogModulus(1 + ax, ay) - LogModulus(oneMinus, ay));
  } else {
    re = 0.25 * std::log1p(4 * ax / denominator);
  }
  const double im = 0.5 * std::atan2(2 * ay, -SquareSumMinusOne(ax, ay));
  return {re, im};
}

Complex AtanhOfSides(double x, double y) {
  if (std::isnan(x)) {
    if (std::isinf(y)) return {std::copysign(0.0, x), std::copysign(kHalfPi, y)};
    return {kNaN, kNaN};
  }
  if (std::isnan(y)) {
    if (x == 0) return {x, kNaN};
    if (std::isinf(x)) return {std::copysign(0.0, x), kNaN};
    return {kNaN, kNaN};
  }
  if (std::isinf(x) || std::isinf(y)) return {std::copysign(0.0, x), std::copysign(kHalfPi, y)};
  if (y == 0) {
    const double im = (x < -1 || x > 1) ? std::copysign(kHalfPi, y) : y;
    return {RealAtanhPart(x), im};
  }
  const Complex q = AtanhOfQuadrant(std::fabs(x), std::fabs(y));
  return {std::copysign(q.re, x), std::copysign(q.im, y)};
}

// --- hyperbolic functions -----------------------------------------------------------------

Complex SinhOfNonFinite(double x, double y) {
  if (std::isinf(x)) {
    if (!std::isfinite(y)) return {x, kNaN};
    if (y == 0) return {x, y};
    return {x * ElementaryCos(y), kInf * ElementarySin(y)};
  }
  if (std::isnan(x)) return {x, y == 0 ? y : kNaN};
  return {x == 0 ? x : kNaN, kNaN};  // finite x, infinite or NaN y
}

Complex CoshOfNonFinite(double x, double y) {
  if (std::isinf(x)) {
    if (!std::isfinite(y)) return {kInf, kNaN};
    if (y == 0) return {kInf, x > 0 ? y : -y};
    return {kInf * ElementaryCos(y), x * ElementarySin(y)};
  }
  if (std::isnan(x)) return {x, y == 0 ? y : kNaN};
  return {kNaN, x == 0 ? 0.0 : kNaN};  // finite x, infinite or NaN y
}

bool Finite(Complex z) { return std::isfinite(z.re) && std::isfinite(z.im); }

}  // namespace

// 1/z = (x − iy)/(x² + y²) from z scaled by a power of two to a larger
// part in [1, 2) (exact), so that neither the sum of squares nor a quotient
// overflows or loses digits below the normal range; a part that would be
// subnormal there is divided with 600 more bits of exponent and scaled
// once at the end.
Complex Reciprocal(Complex z) {
  const double x = z.re;
  const double y = z.im;
  if (x == 0 && y == 0) return {kInf, 0.0};
  if (std::isinf(x) || std::isinf(y)) return {std::copysign(0.0, x), -std::copysign(0.0, y)};
  if (std::isnan(x) || std::isnan(y)) return {kNaN, kNaN};
  if (y == 0) return {1 / x, y};
  if (x == 0) return {x, -1 / y};
  const int k = std::ilogb(std::fmax(std::fabs(x), std::fabs(y)));
  const double c = std::ldexp(x, -k);
  const double d = std::ldexp(y, -k);
  const double q = c * c + d * d;
  const auto part = [&](double v) {
    if (std::fabs(v) >= 0x1p-900) return std::ldexp(v / q, -k);
    return std::ldexp(std::ldexp(v, 600) / q, -k - 600);
  };
  return {part(c), -part(d)};
}

// The special values and the moduli beyond 2^±1000, which are scaled by an
// even power of two (exact both ways).
Complex SqrtOutsideRange(double x, double y) {
  if (std::isinf(y)) return {kInf, y};
  if (std::isnan(x)) return {x, kNaN};
  if (std::isinf(x)) {
    if (x > 0) return {x, std::isnan(y) ? y : std::copysign(0.0, y)};
    if (std::isnan(y)) return {y, kInf};
    return {0.0, std::copysign(kInf, y)};
  }
  if (std::isnan(y)) return {kNaN, y};
  if (x == 0 && y == 0) return {0.0, y};
  const int shift = std::fabs(x) < 1 && std::fabs(y) < 1 ? 100 : -100;
  const Complex r = ComplexSqrt({std::ldexp(x, shift), std::ldexp(y, shift)});
  return {std::ldexp(r.re, -shift / 2), std::ldexp(r.im, -shift / 2)};
}

Complex ComplexSqrt(Complex z) {
  const double x = z.re;
  const double y = z.im;
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  const double big = ax > ay ? ax : ay;
  if (!(big >= 0x1p-1000 && big <= 0x1p1000)) return SqrtOutsideRange(x, y);
  const double m = ScaledModulus(x, y);
  if (x > 0) {
    const double s = std::sqrt((m + x) / 2);
    return {s, y / (2 * s)};
  }
  const double t = std::sqrt((m - x) / 2);
  return {ay / (2 * t), std::copysign(t, y)};
}

Complex ComplexLog(Complex z) {
  const double x = z.re;
  const double y = z.im;
  if (std::isnan(x) || std::isnan(y)) {
    return {std::isinf(x) || std::isinf(y) ? kInf : kNaN, kNaN};
  }
  if (std::isinf(x) || std::isinf(y)) return {kInf, std::atan2(y, x)};
  if (x == 0 && y == 0) return {-kInf, std::atan2(y, x)};
  return {LogModulus(x, y), std::atan2(y, x)};
}

double RealLog1p(double x, double* im) {
  *im = 0;
  if (std::isinf(x)) {
    if (x < 0) *im = kPi;
    return kInf;
  }
  const double w = 1 + x;
  if (w == 1) return x;
  if (!(x < -1)) return ElementaryLog(w) * x / (w - 1);
  *im = kPi * x / (w - 1);
  return ElementaryLog(-w) * x / (w - 1);
}

Complex ComplexLog1p(Complex z) {
  const double x = z.re;
  const double y = z.im;
  if (!std::isfinite(x) || !std::isfinite(y)) return ComplexLog({1 + x, y});
  if (y == 0) {
    double im = 0;
    const double re = RealLog1p(x, &im);
    return {re, x < -1 ? std::copysign(im, y) : y};
  }
  const double im = std::atan2(y, 1 + x);
  if (std::fmax(std::fabs(x), std::fabs(y)) > 0x1p500) return {LogModulus(1 + x, y), im};
  // |1 + z|² − 1 = x(2 + x) + y², exact products summed in double-double.
  const double p = x * x;
  const double pe = std::fma(x, x, -p);
  const double q = y * y;
  const double qe = std::fma(y, y, -q);
  double h1, e1, h2, e2;
  TwoSum(2 * x, p, &h1, &e1);
  TwoSum(h1, q, &h2, &e2);
  const double t = h2 + (e1 + e2 + pe + qe);
  if (t > -0.5 && t < 1) return {0.5 * std::log1p(t), im};
  // Far from the circle |1 + z| = 1: the log of the modulus of 1 + z,
  // whose real part is exact where it matters (x between −2 and 0).
  return {LogModulus(1 + x, y), im};
}

Complex ComplexExp(Complex z) {
  const double x = z.re;
  const double y = z.im;
  if (y == 0) return {ElementaryExp(x), y};
  if (std::isinf(x)) {
    if (x < 0) {
      if (!std::isfinite(y)) return {0.0, std::copysign(0.0, y)};
      return {0.0 * ElementaryCos(y), 0.0 * ElementarySin(y)};
    }
    if (!std::isfinite(y)) return {kInf, kNaN};
    return {kInf * ElementaryCos(y), kInf * ElementarySin(y)};
  }
  if (!std::isfinite(x) || !std::isfinite(y)) return {kNaN, kNaN};
  const double m = ElementaryExp(x);
  return {ExpTimes(x, m, ElementaryCos(y)), ExpTimes(x, m, ElementarySin(y))};
}

double RealExpm1(double x) {
  const double u = ElementaryExp(x);
  if (u == 1) return x;
  if (u - 1 == -1) return -1.0;
  if (u == HUGE_VAL) return HUGE_VAL;  // the quotient below would be Inf/Inf
  return (u - 1) * x / ElementaryLog(u);
}

Complex ComplexExpm1(Complex z) {
  const double x = z.re;
  const double y = z.im;
  if (y == 0 && !std::isnan(x)) return {RealExpm1(x), y};
  if (!std::isfinite(x) || !std::isfinite(y) || x > 700) {
    const Complex e = ComplexExp(z);
    return {e.re - 1, e.im};
  }
  // e^x cos y − 1 = expm1(x) cos y − 2 sin²(y/2).
  const double half = ElementarySin(0.5 * y);
  const double re = RealExpm1(x) * ElementaryCos(y) - 2 * half * half;
  return {re, ExpTimes(x, ElementaryExp(x), ElementarySin(y))};
}

Complex ComplexSinh(Complex z) {
  const double x = z.re;
  const double y = z.im;
  if (!Finite(z)) return SinhOfNonFinite(x, y);
  if (std::fabs(x) <= kHyperbolicAsymptote) {
    return {std::sinh(x) * ElementaryCos(y), std::cosh(x) * ElementarySin(y)};
  }
  const double re = ExpScaled(std::fabs(x), ElementaryCos(y), -1);
  return {x < 0 ? -re : re, ExpScaled(std::fabs(x), ElementarySin(y), -1)};
}

Complex ComplexCosh(Complex z) {
  const double x = z.re;
  const double y = z.im;
  if (!Finite(z)) return CoshOfNonFinite(x, y);
  if (std::fabs(x) <= kHyperbolicAsymptote) {
    return {std::cosh(x) * ElementaryCos(y), std::sinh(x) * ElementarySin(y)};
  }
  const double im = ExpScaled(std::fabs(x), ElementarySin(y), -1);
  return {ExpScaled(std::fabs(x), ElementaryCos(y), -1), x < 0 ? -im : im};
}

// tanh z = (β ρ s + i t)/(1 + β s²) with t = tan y, β = 1 + t², s = sinh x,
// ρ = √(1 + s²) (Kahan's form: products and sums of positive terms only).
Complex ComplexTanh(Complex z) {
  const double x = z.re;
  const double y = z.im;
  if (std::isinf(x)) {
    const double im = std::isfinite(y) ? ElementarySin(y) * ElementaryCos(y) : y;
    return {std::copysign(1.0, x), std::copysign(0.0, im)};
  }
  if (std::isnan(x)) return {x, y == 0 ? y : kNaN};
  if (!std::isfinite(y)) return {x == 0 ? x : kNaN, kNaN};
  if (y == 0) return {std::tanh(x), y};
  if (std::fabs(x) > kTanhAsymptote) {
    const double scale = 2 * ElementaryExp(-2 * std::fabs(x));
    const double twice = 2 * y;
    const double sine =
        std::isfinite(twice) ? ElementarySin(twice) : 2 * ElementarySin(y) * ElementaryCos(y);
    return {std::copysign(1.0, x), scale * sine};
  }
  const double t = std::tan(y);
  const double beta = 1 + t * t;
  const double s = std::sinh(x);
  const double rho = std::sqrt(1 + s * s);
  const double denominator = 1 + beta * s * s;
  return {beta * rho * s / denominator, t / denominator};
}

// The reciprocals from their quotient forms over sums of squares
// (sech z = (cosh x cos y − i sinh x sin y)/(sinh²x + cos²y), csch z =
// (sinh x cos y − i cosh x sin y)/(sinh²x + sin²y), coth z = (sinh x cosh x
// − i sin y cos y)/(sinh²x + sin²y)), the small factors last so that a part
// below the normal range is rounded once; where the denominator vanishes
// below 2^-900 (|z| tiny) csch and coth are 1/z.
Complex ComplexSech(Complex z) {
  const double x = z.re;
  const double y = z.im;
  if (!Finite(z)) return Reciprocal(ComplexCosh(z));
  if (std::fabs(x) > kHyperbolicAsymptote) {
    // 2e^-|x| (cos y − i sign(x) sin y), which underflows where the value does.
    const double im = ExpScaled(-std::fabs(x), ElementarySin(y), 1);
    return {ExpScaled(-std::fabs(x), ElementaryCos(y), 1), x > 0 ? -im : im};
  }
  const double sh = std::sinh(x);
  const double cosine = ElementaryCos(y);
  const double d = sh * sh + cosine * cosine;
  return {cosine * (std::cosh(x) / d), -(ElementarySin(y) * (sh / d))};
}

Complex ComplexCsch(Complex z) {
  const double x = z.re;
  const double y = z.im;
  if (!Finite(z)) return Reciprocal(ComplexSinh(z));
  if (std::fabs(x) > kHyperbolicAsymptote) {
    // 2e^-|x| (sign(x) cos y − i sin y).
    const double re = ExpScaled(-std::fabs(x), ElementaryCos(y), 1);
    return {x < 0 ? -re : re, -ExpScaled(-std::fabs(x), ElementarySin(y), 1)};
  }
  const double sh = std::sinh(x);
  const double sine = ElementarySin(y);
  const double d = sh * sh + sine * sine;
  if (d < 0x1p-900) return Reciprocal(z);
  return {ElementaryCos(y) * (sh / d), -(sine * (std::cosh(x) / d))};
}

Complex ComplexCoth(Complex z) {
  const double x = z.re;
  const double y = z.im;
  if (!Finite(z) || std::fabs(x) > kTanhAsymptote) return Reciprocal(ComplexTanh(z));
  const double sh = std::sinh(x);
  const double sine = ElementarySin(y);
  const double d = sh * sh + sine * sine;
  if (d < 0x1p-900) return Reciprocal(z);
  return {sh * (std::cosh(x) / d), -(sine * (ElementaryCos(y) / d))};
}

// The circular functions through the hyperbolic ones of iz = −y + ix:
// sin z = −i sinh(iz), cos z = cosh(iz), tan z = −i tanh(iz).
Complex ComplexSin(Complex z) {
  const Complex h = ComplexSinh({-z.im, z.re});
  return {h.im, -h.re};
}
Complex ComplexCos(Complex z) { return ComplexCosh({-z.im, z.re}); }
Complex ComplexTan(Complex z) {
  const Complex h = ComplexTanh({-z.im, z.re});
  return {h.im, -h.re};
}
Complex ComplexSec(Complex z) { return ComplexSech({-z.im, z.re}); }
// csc z = i csch(iz); 1/0 is Inf + 0i.
Complex ComplexCsc(Complex z) {
  if (z.re == 0 && z.im == 0) return Reciprocal(z);
  const Complex h = ComplexCsch({-z.im, z.re});
  return {-h.im, h.re};
}
// cot z = i coth(iz); 1/0 is Inf + 0i.
Complex ComplexCot(Complex z) {
  if (z.re == 0 && z.im == 0) return Reciprocal(z);
  const Complex h = ComplexCoth({-z.im, z.re});
  return {-h.im, h.re};
}

Complex ComplexAsin(Complex z) {
  const Complex w = AsinOfSides(z.re, z.im);
  return OnRealFunctionsCut(z) ? Complex{w.re, -w.im} : w;
}

Complex ComplexAcos(Complex z) {
  const Complex w = AcosOfSides(z.re, z.im);
  return OnRealFunctionsCut(z) ? Complex{w.re, -w.im} : w;
}

// atan z = −i atanh(iz).
Complex ComplexAtan(Complex z) {
  const Complex h = AtanhOfSides(-z.im, z.re);
  return {h.im, -h.re};
}

// asinh z = i asin(−iz), with C's sides of the cuts on the imaginary axis.
Complex ComplexAsinh(Complex z) {
  if (z.im == 0 && !std::isnan(z.re)) return {std::asinh(z.re), z.im};
  const Complex w = AsinOfSides(z.im, -z.re);
  return {-w.im, w.re};
}

// acosh z = ±i acos z, the sign that makes the real part non-negative.
Complex ComplexAcosh(Complex z) {
  const Complex w = AcosOfSides(z.re, z.im);
  if (std::signbit(z.im)) return {std::fabs(w.im), -w.re};
  return {std::fabs(w.im), w.re};
}

Complex ComplexAtanh(Complex z) { return AtanhOfSides(z.re, z.im); }

double RealAsin(double x, bool* outside, double* im) {
  if (!(x < -1 || x > 1)) return std::asin(x);  // NaN stays real
  *outside = true;
  if (x > 0) {
    *im = -std::acosh(x);
    return kHalfPi;
  }
  *im = std::acosh(-x);
  return -kHalfPi;
}

double RealAcos(double x, bool* outside, double* im) {
  if (!(x < -1 || x > 1)) return std::acos(x);  // NaN stays real
  *outside = true;
  if (x > 0) {
    *im = std::acosh(x);
    return 0.0;
  }
  *im = -std::acosh(-x);
  return kPi;
}

double RealAtanh(double x, bool* outside, double* im) {
  if (x < -1 || x > 1) {
    *outside = true;
    *im = kHalfPi;
  }
  return RealAtanhPart(x);
}

}  // namespace kx
