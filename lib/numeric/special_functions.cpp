// Scalar special functions: series and continued fractions of the error
// function, Cody's rational approximation of the gamma function, the
// logarithm of the gamma function (a Taylor series around its zeros at 1
// and 2, Stirling's series from 10 on), and the incomplete gamma
// function with power terms formed through Stirling corrections, so that
// large arguments keep full relative accuracy.
//
// Every loop here has a fixed or argument-bounded number of steps; NaN
// arguments never reach a conversion to an integer.
#include "lib/numeric/special_functions.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/core/builtin_api.h"
#include "lib/numeric/numeric_constants.h"

namespace kx {

namespace {

using numeric::kNaN;
using numeric::kInf;
using numeric::kEps;
constexpr double kTiny = numeric::kLentzTiny;
using numeric::kPi;

constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kSqrtTwoOverPi = 0.7978845608028654;
constexpr double kHalfLogTwoPi = 0.9189385332046728;

// --- error function ----------------------------------------------------------------

// Terms of the Taylor series for |x| <= 1.5: the last term left out is below
// eps relative to the sum.
int TaylorTermCount(double ax) { return 8 + static_cast<int>(13.0 * ax); }

// Terms of the continued fraction of the normal tail for |x| >= 0.75
// (about 350 at 0.75, 100 at 1.5, 10 for large x); enough for eps.
int ContinuedFractionTermCount(double ax) {
  const double n = 250.0 / (ax * ax) + 8.0 / ax;
  return 10 + (n < 1000.0 ? static_cast<int>(n) : 1000);
}

// erf(x) from its Taylor series, |x| <= 1.5.
double ErfBySeries(double x) {
  const double x2 = x * x;
  double s = 1.0;
  for (int k = TaylorTermCount(std::fabs(x)); k >= 1; --k) {
    s = 1.0 + x2 * (0.5 - k) * s / (k * (k + 0.5));
  }
  return kTwoOverSqrtPi * x * s;
}

// R with erfc(ax) = R exp(-ax^2), ax >= 0.75 (the Mills ratio of the normal
// tail, by its continued fraction evaluated from the back).
double ErfcFactorByFraction(double ax) {
  const double t = 1.4142135623730951 * ax;
  double f = 0.0;
  for (int k = ContinuedFractionTermCount(ax); k >= 1; --k) f = 1.0 / (k * f + t);
  return kSqrtTwoOverPi * f;
}

// exp(-x^2) (sign +1) or exp(x^2) (sign -1) without the rounding of x^2,
// whose error the exponential would multiply by x^2: x = hi + lo with hi
// of 26 significant bits, so hi^2 is exact and x^2 - hi^2 = lo (x + hi).
double ExpOfSquare(double x, double sign) {
  if (std::isinf(x)) return std::exp(-sign * x * x);
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= ~((uint64_t{1} << 27) - 1);
  double hi = 0;
  std::memcpy(&hi, &bits, sizeof hi);
  const double lo = x - hi;
  return std::exp(-sign * hi * hi) * std::exp(-sign * lo * (x + hi));
}

// The tail form for x >= 0.75 in magnitude.
double ErrorFunctionByFraction(double x, ErrorFunctionKind kind) {
  const double r = ErfcFactorByFraction(std::fabs(x));
  if (kind == ErrorFunctionKind::kErfcx) return x > 0 ? r : 2.0 * ExpOfSquare(x, -1.0) - r;
  const double tail = r * ExpOfSquare(x, 1.0);
  if (kind == ErrorFunctionKind::kErf) return x > 0 ? 1.0 - tail : tail - 1.0;
  return x > 0 ? tail : 2.0 - tail;
}

// --- gamma function ------------------------------------------------------------------

// Cody's rational approximation of Gamma on [1, 2): numerator and
// denominator coefficients.
constexpr double kGammaP[8] = {-1.716185138865495,  24.76565080557592,  -379.80425647094563,
                               629.3311553128184,   866.9662027904133,  -31451.272968848367,
                               -36144.413418691176, 66456.14382024054};
constexpr double kGammaQ[8] = {-30.840230011973897, 315.35062697960416, -1015.1563674902192,
                               -3107.771671572311,  22538.118420980151, 4755.846277527881,
                               -134659.9598649693,  -115132.25967555349};
// Cody's Stirling series for x >= 12, c7 first.
constexpr double kGammaC[7] = {-0.001910444077728,       0.00084171387781295,
                               -0.0005952379913043012,   0.0007936507935003503,
                               -0.0027777777777776816,   0.08333333333333333,
                               0.0057083835261};

// Gamma(x) on [1, 2).
double GammaOnOneTwo(double y) {
  const double z = y - 1.0;
  double num = 0.0;
  double den = 1.0;
  for (int i = 0; i < 8; ++i) {
    num = (num + kGammaP[i]) * z;
    den = den * z + kGammaQ[i];
  }
  return num / den + 1.0;
}

// Beyond this Gamma overflows.
constexpr double kGammaOverflow = 171.62437695630272;

// Gamma(x) for x >= 12 by Cody's series. The power x^(x - 1/2) e^-x is formed
// as two halves of the power around the exponential, each correctly
// rounded, which keeps the relative error at a few ulps where a single
// exponential of the whole logarithm would lose digits to its size.
double GammaByStirling(double x) {
  if (x > kGammaOverflow) return kInf;
  const double ysq = x * x;
  double s = kGammaC[6];
  for (int i = 0; i < 6; ++i) s = s / ysq + kGammaC[i];
  const double half = std::pow(x, (x - 0.5) / 2.0);
  return half * std::exp(-x) * half * std::exp(s / x + kHalfLogTwoPi);
}

// Gamma(x) for x > 0.
double GammaOfPositive(double x) {
  if (x < 1.0) return GammaOnOneTwo(x + 1.0) / x;
  if (x >= 12.0) return GammaByStirling(x);
  double y = x;
  const double n = std::floor(y) - 1.0;
  y -= n;
  double g = GammaOnOneTwo(y);
  for (double i = 0; i < n; i += 1.0) {
    g *= y;
    y += 1.0;
  }
  return g;
}

// --- incomplete gamma ------------------------------------------------------------------

// Iteration caps of the series and continued fractions: 100 for arguments up
// to 1, growing with the square root of the largest so that values near the
// centre of large distributions converge.
int IterationCap(double largest) {
  if (!(largest > 1.0)) return 100;
  const double grow = 10.0 * std::sqrt(largest);
  return 100 + (grow < 1e7 ? static_cast<int>(grow) : 10000000);
}

// ln Gamma(2 + z) for |z| <= 1/2 by its Taylor series written with
// zeta(k) - 1: (1 - gamma) z + sum over k >= 2 of (-1)^k (zeta(k) - 1)/k z^k.
// The terms shrink like (z/2)^k, so 29 of them reach eps at |z| = 1/2, and
// the leading term keeps full relative accuracy near z = 0, where the
// logarithm of Gamma itself would lose it (ln Gamma vanishes at 1 and 2).
// The coefficients (zeta(k) - 1)/k for k = 2 ... 30, rounded to double from
// 40-digit values (mpmath).
constexpr double kOneMinusEulerGamma = 0.42278433509846713;
constexpr double kLogGammaSeries[29] = {
    0.3224670334241132,     0.0673523010531981,     0.020580808427784546,
    0.007385551028673986,   0.0028905103307415234,  0.001192753911703261,
    0.0005096695247430425,  0.00022315475845357939, 9.945751278180853e-05,
    4.492623673813314e-05,  2.050721277567069e-05,  9.439488275268397e-06,
    4.374866789907488e-06,  2.039215753801366e-06,  9.55141213040742e-07,
    4.492469198764566e-07,  2.1207184805554665e-07, 1.0043224823968099e-07,
    4.7698101693639804e-08, 2.2711094608943164e-08, 1.0838659214896955e-08,
    5.183475041970047e-09,  2.4836745438024785e-09, 1.1921401405860912e-09,
    5.731367241678862e-10,  2.7595228851242334e-10, 1.330476437424449e-10,
    6.4229645638381e-11,    3.1044247747322276e-11};

double LogGammaOfTwoPlus(double z) {
  double sum = 0.0;
  for (int i = 28; i >= 0; --i) {
    const double c = (i % 2 == 0) ? kLogGammaSeries[i] : -kLogGammaSeries[i];  // (-1)^(i+2)
    sum = sum * z + c;
  }
  return z * (kOneMinusEulerGamma + z * sum);
}

// ln B(a, b) for a, b ≥ 10 by Stirling's series for all three terms, with
// the large parts combined before they cancel: ½ln 2π − a·ln(1 + b/a)
// − b·ln(1 + a/b) + ½ln((a + b)/(a·b)) + μ(a) + μ(b) − μ(a + b), the
// logarithms in extended precision.
long double LogBetaOfLarge(double a, double b) {
  const long double la = a;
  const long double lb = b;
  const long double sum = la + lb;
  return static_cast<long double>(kHalfLogTwoPi) - la * std::log1p(lb / la) -
         lb * std::log1p(la / lb) + 0.5L * std::log(sum / (la * lb)) +
         static_cast<long double>(StirlingCorrection(a) + StirlingCorrection(b) -
                                  StirlingCorrection(a + b));
}

// ln B(a, b) for a < 10 <= b (finite): ln Gamma(a) + ln Gamma(b) -
// ln Gamma(a + b) with the last two by Stirling's series, combined before
// they cancel (each is about b ln b): with u = a/b,
// ln Gamma(b) - ln Gamma(a + b) = -a ln(a + b) - b (ln(1 + u) - u)
// + ln(1 + u)/2 + mu(b) - mu(a + b), in extended precision.
long double LogBetaOfOneLarge(double a, double b) {
  const double u = a / b;
  const long double la = a;
  const long double lb = b;
  return static_cast<long double>(LogGamma(a)) - la * std::log(la + lb) -
         lb * static_cast<long double>(Log1pMinusX(u)) + 0.5L * std::log1p(la / lb) +
         static_cast<long double>(StirlingCorrection(b) - StirlingCorrection(a + b));
}

// Which form of ln B(a, b) holds its digits: 2 both arguments large, 1 one of
// them (b after the exchange), 0 neither.
int LogBetaForm(double* a, double* b) {
  if (!std::isfinite(*a + *b)) return 0;
  if (*a >= 10.0 && *b >= 10.0) return 2;
  if (*a >= 10.0) std::swap(*a, *b);
  return *b >= 10.0 ? 1 : 0;
}

}  // namespace

double ErrorFunction(double x, ErrorFunctionKind kind) {
  if (std::isnan(x)) return kNaN;
  const double ax = std::fabs(x);
  // erfc and erfcx of positive arguments lose digits to 1 - erf; from 0.75 on
  // they come from the tail's continued fraction.
  const bool tail = ax > 1.5 || (kind != ErrorFunctionKind::kErf && x >= 0.75);
  if (tail) return ErrorFunctionByFraction(x, kind);
  const double e = ErfBySeries(x);
  if (kind == ErrorFunctionKind::kErf) return e;
  if (kind == ErrorFunctionKind::kErfc) return 1.0 - e;
  return std::exp(x * x) * (1.0 - e);
}

namespace {

// The first approximation of erfinv: a rational function of y near 0, of
// z = sqrt(-ln((1 - |y|)/2)) in the tails (given 1 - |y| as q).
double InverseErfCentral(double y) {
  const double z = y * y;
  return y * (((-0.140543331 * z + 0.914624893) * z - 1.645349621) * z + 0.886226899) /
         ((((0.012229801 * z - 0.329097515) * z + 1.442710462) * z - 2.118377725) * z + 1.0);
}

double InverseErfTail(double q) {
  const double z = std::sqrt(-std::log(q / 2.0));
  return (((1.641345311 * z + 3.429567803) * z - 1.624906493) * z - 1.970840454) /
         ((1.6370678 * z + 3.5438892) * z + 1.0);
}

// Newton steps on erfc(t) = q for t > 0 (q = 1 - |y|, exact for |y| >= 1/2),
// which keep full accuracy where erf(t) is close to 1. Stops when the step
// no longer changes t, after at most 8 steps.
double NewtonOnErfc(double t, double q, int minimumSteps) {
  for (int step = 0; step < 8; ++step) {
    const double d =
        (ErrorFunction(t, ErrorFunctionKind::kErfc) - q) / (kTwoOverSqrtPi * std::exp(-t * t));
    if (!std::isfinite(d)) break;
    const double next = t + d;
    if (step + 1 >= minimumSteps && std::fabs(next - t) <= 4.0 * kEps * std::fabs(next)) {
      return next;
    }
    t = next;
  }
  return t;
}

}  // namespace

double InverseErrorFunction(double y) {
  if (std::isnan(y) || y > 1.0 || y < -1.0) return kNaN;
  if (y == 1.0) return kInf;
  if (y == -1.0) return -kInf;
  const double ay = std::fabs(y);
  if (ay < 0.5) {
    double x = InverseErfCentral(y);
    for (int step = 0; step < 2; ++step) {
      x -= (ErrorFunction(x, ErrorFunctionKind::kErf) - y) / (kTwoOverSqrtPi * std::exp(-x * x));
    }
    return x;
  }
  const double q = 1.0 - ay;
  const double start = ay < 0.7 ? InverseErfCentral(ay) : InverseErfTail(q);
  return std::copysign(NewtonOnErfc(start, q, 2), y);
}

double InverseComplementaryErrorFunction(double x) {
  if (std::isnan(x) || x < 0.0 || x > 2.0) return kNaN;
  if (x == 0.0) return kInf;
  if (x == 2.0) return -kInf;
  // Below 1e-3, 1 - x would round away the information: the start comes
  // from x itself and the steps solve erfc(t) = x.
  if (x < 1e-3) return NewtonOnErfc(InverseErfTail(x), x, 2);
  return InverseErrorFunction(1.0 - x);
}

namespace {

// The largest n whose factorial a double holds exactly (the odd part of 22!
// lies below 2^53): up to it every partial product 1·2···k is exact.
constexpr double kLargestExactFactorial = 22.0;

double ExactFactorial(double n) {
  double product = 1.0;
  for (double k = 2.0; k <= n; k += 1.0) product *= k;
  return product;
}

}  // namespace

double GammaFunction(bool integerOnly, double x) {
  if (!std::isfinite(x)) {
    if (!integerOnly) return x;
    return x > 0 ? x : kNaN;
  }
  if (integerOnly) {
    if (x < 0 || std::floor(x) != x) return kNaN;
    // The gamma approximation is a few units in the last place off, which
    // rounding to an integer cannot mend where the factorial lies beyond
    // 2^52 (18! would come out odd).
    if (x <= kLargestExactFactorial) return ExactFactorial(x);
    x += 1.0;
  }
  double value;
  if (x == 0.0) {
    value = std::copysign(kInf, x);  // the sign of the zero decides
  } else if (x < 0.0) {
    // Reflection: Gamma(x) = R / Gamma(1 - x) with R = -pi / sin(pi f).
    const double y = -x;
    const double whole = std::floor(y);
    const double f = y - whole;
    // sin(pi f) = sin(pi (1 - f)); the smaller argument keeps its digits.
    double r = kPi / std::sin(kPi * (f > 0.5 ? 1.0 - f : f));
    if (std::fmod(whole, 2.0) == 0.0) r = -r;
    value = r / GammaOfPositive(y + 1.0);
  } else {
    value = GammaOfPositive(x);
  }
  if (integerOnly) return RoundHalfUp(value);
  return value;
}

double LogGamma(double x) {
  if (std::isnan(x) || x < 0.0) return kNaN;
  if (x == kInf) return kInf;
  // Stirling's series with its correction from 10 on; below, the logarithm
  // of the gamma function itself (which would overflow only for subnormal
  // x, where ln Γ(x) = −ln x to double precision).
  if (x >= 10.0) return (x - 0.5) * std::log(x) - x + kHalfLogTwoPi + StirlingCorrection(x);
  if (x < 1e-300) return -std::log(x);
  // Around the zeros at 1 and 2: ln Gamma(1 + z) = ln Gamma(2 + z) - ln(1 + z).
  if (x >= 0.5 && x < 1.5) return LogGammaOfTwoPlus(x - 1.0) - std::log1p(x - 1.0);
  if (x >= 1.5 && x < 2.5) return LogGammaOfTwoPlus(x - 2.0);
  return std::log(GammaOfPositive(x));
}

double StirlingCorrection(double z) {
  if (z >= 10.0) {
    // The asymptotic series with Bernoulli numbers; eight terms reach eps at 10.
    const double w = 1.0 / (z * z);
    const double s =
        (((((((-3617.0 / 122400.0 * w + 1.0 / 156.0) * w - 691.0 / 360360.0) * w +
             1.0 / 1188.0) * w - 1.0 / 1680.0) * w + 1.0 / 1260.0) * w - 1.0 / 360.0) * w +
         1.0 / 12.0);
    return s / z;
  }
  return std::log(GammaOfPositive(z)) - (z - 0.5) * std::log(z) + z - kHalfLogTwoPi;
}

double GammaHalfRatio(double z) {
  if (z < 100.0) return GammaOfPositive(z + 0.5) / GammaOfPositive(z);
  // z^(1/2) (1 + 1/(2z))^z e^(-1/2) e^(mu(z + 1/2) - mu(z)) by Stirling's formula.
  const double h = 0.5 / z;
  return std::sqrt(z) *
         std::exp(z * Log1pMinusX(h) + StirlingCorrection(z + 0.5) - StirlingCorrection(z));
}

double Log1pMinusX(double u) {
  if (std::fabs(u) < 0.5) {
    // ln(1 + u) = 2 atanh(s) with s = u/(2 + u); u - 2s = s u.
    const double s = u / (2.0 + u);
    const double s2 = s * s;
    double odd = 0.0;  // s^3/3 + s^5/5 + ...
    double power = s * s2;
    for (int k = 3; k < 60 && std::fabs(power) > 1e-18 * std::fabs(s * u); k += 2) {
      odd += power / k;
      power *= s2;
    }
    return -s * u + 2.0 * odd;
  }
  return std::log1p(u) - u;
}

double GammaPowerTerm(double a, double x) {
  if (std::isnan(x) || x < 0.0) return kNaN;
  if (x == 0.0) return 0.0;
  // x^a e^-x / Gamma(a) = sqrt(a / 2pi) exp(a (ln(1 + u) - u) - mu(a)),
  // u = (x - a)/a.
  const double u = (x - a) / a;
  double exponent;
  if (std::fabs(u) < 0.5) {
    exponent = a * Log1pMinusX(u);
  } else {
    exponent = a * std::log(x / a) - (x - a);
  }
  return std::sqrt(a / (2.0 * kPi)) * std::exp(exponent - StirlingCorrection(a));
}

double BetaPowerTerm(double a, double b, double x) {
  if (std::isnan(x) || x < 0.0 || x > 1.0) return kNaN;
  if (x == 0.0 || x == 1.0) return 0.0;
  // With d = x (a + b) - a, u = d/a and v = -d/b: x^a (1-x)^b / B(a, b) =
  // sqrt(ab / (2pi (a+b))) exp(a L(u) + b L(v) + mu(a+b) - mu(a) - mu(b)),
  // L(u) = ln(1 + u) - u (the linear terms a u + b v cancel).
  const double sum = a + b;
  const double d = x * sum - a;
  const double u = d / a;
  const double v = -d / b;
  const double termA =
      std::fabs(u) < 0.5 ? a * Log1pMinusX(u) : a * (std::log(x) + std::log(sum / a)) - d;
  const double termB =
      std::fabs(v) < 0.5 ? b * Log1pMinusX(v) : b * (std::log1p(-x) + std::log(sum / b)) + d;
  const double mu = StirlingCorrection(sum) - StirlingCorrection(a) - StirlingCorrection(b);
  return std::sqrt(a / (2.0 * kPi) * (b / sum)) * std::exp(termA + termB + mu);
}

bool RegIncompleteGamma(double a, double x, double* out) {
  if (std::isnan(a) || std::isnan(x)) {
    *out = kNaN;
    return true;
  }
  if ((x == kInf && a < kInf) || (a == 0.0 && x > 0.0)) {
    *out = 1.0;  // the limits of P at x = +Inf and at a = 0
    return true;
  }
  const int cap = IterationCap(a > x ? a : x);
  if (x < a + 1.0) {
    // Series: P = x^a e^-x / Gamma(a) * sum of x^n / (a (a+1) ... (a+n)).
    double ap = a;
    double del = 1.0 / a;
    double sum = del;
    for (int n = 0; n < cap; ++n) {
      ap += 1.0;
      del *= x / ap;
      sum += del;
      if (std::fabs(del) < std::fabs(sum) * kEps) {
        *out = sum * GammaPowerTerm(a, x);
        return true;
      }
    }
    return false;
  }
  // Continued fraction for Q = 1 - P by the modified Lentz method.
  double b = x + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < cap; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < kEps) {
      *out = 1.0 - h * GammaPowerTerm(a, x);
      return true;
    }
  }
  return false;
}

double BetaFunction(double a, double b) {
  if (a < 0 || b < 0) return kNaN;
  // The exponential multiplies the absolute error of the logarithm (some
  // hundreds for large arguments) into the relative error of the result:
  // that logarithm is kept in extended precision up to the exponential.
  switch (LogBetaForm(&a, &b)) {
    case 2: return static_cast<double>(std::exp(LogBetaOfLarge(a, b)));
    case 1: return static_cast<double>(std::exp(LogBetaOfOneLarge(a, b)));
    default: return std::exp(LogGamma(a) + LogGamma(b) - LogGamma(a + b));
  }
}

double LogBetaFunction(double a, double b) {
  if (a < 0 || b < 0) return kNaN;
  switch (LogBetaForm(&a, &b)) {
    case 2: return static_cast<double>(LogBetaOfLarge(a, b));
    case 1: return static_cast<double>(LogBetaOfOneLarge(a, b));
    default: return LogGamma(a) + LogGamma(b) - LogGamma(a + b);
  }
}

double HypotOfComponents(const double* components, int count) {
  double m = 0.0;
  for (int i = 0; i < count; ++i) {
    const double c = std::fabs(components[i]);
    if (std::isinf(c)) return kInf;
    if (i == 0 || c > m) m = c;
  }
  if (std::isnan(m) || m == 0.0) return m;
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    const double r = components[i] / m;
    sum += r * r;
  }
  return m * std::sqrt(sum);
}

double RealNthRoot(double x, double n) {
  const bool oddInteger = std::isfinite(n) && std::trunc(n) == n && std::fmod(n, 2.0) != 0.0;
  if (x < 0 && oddInteger) return -std::pow(-x, 1.0 / n);
  return std::pow(x, 1.0 / n);
}

}  // namespace kx
