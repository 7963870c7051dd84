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
// tiny arguments take their asymptotic forms. The inverse functions of a
// reciprocal argument (asec z = acos(1/z) and the others) take what they
// need of 1/z from z itself, and of 1/x from x, since 1/z rounded has
// already lost the digits they magnify near their branch points.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "engine/machine/array/complex_math.h"
#include "engine/machine/array/double_double.h"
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
// f(1/z) for the inverse sine and cosine takes the form for |1/z| beyond
// 2^28 below this modulus of z.
constexpr double kReciprocalTiny = 0x1p-29;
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

bool Finite(Complex z) { return std::isfinite(z.re) && std::isfinite(z.im); }

// x² + y² − c, accurate where it cancels: the squares are taken exactly as
// pairs and summed in double-double.
double SquareSumMinus(double x, double y, double c) {
  const double p = x * x;
  const double pe = std::fma(x, x, -p);
  const double q = y * y;
  const double qe = std::fma(y, y, -q);
  double h1, e1, h2, e2;
  TwoSum(p, -c, &h1, &e1);
  TwoSum(h1, q, &h2, &e2);
  return h2 + (e1 + e2 + pe + qe);
}

// x² + y² − 1 (|z| near 1).
double SquareSumMinusOne(double x, double y) { return SquareSumMinus(x, y, 1.0); }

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

// --- the real part of expm1 near its zeros ----------------------------------------------
// e^x cos y − 1 vanishes along x = −log cos y, where expm1(x) cos y and
// 2 sin²(y/2) cancel: there it is taken in double-double as A + V + A·V
// with A = e^x − 1 and V = cos y − 1, each from its series after an exact
// reduction of the argument: x by multiples of ln 2 held in 33-bit parts
// (their products with the multiple are exact), y by multiples of π/2
// through the bits of 2/π (for any y, however large).

constexpr double kLn2Parts[] = {0x1.62e42fefp-1, 0x1.473de6afp-34, 0x1.3c7673p-69,
                                0x1.f97b57a079a19p-103};
constexpr DoubleDouble kHalfPiDouble = {kHalfPi, 6.123233995736766e-17};

// The first 1344 bits of 2/π, 64 a word.
constexpr uint64_t kTwoOverPiBits[] = {
    0xa2f9836e4e441529, 0xfc2757d1f534ddc0, 0xdb6295993c439041, 0xfe5163abdebbc561,
    0xb7246e3a424dd2e0, 0x06492eea09d1921c, 0xfe1deb1cb129a73e, 0xe88235f52ebb4484,
    0xe99c7026b45f7e41, 0x3991d639835339f4, 0x9c845f8bbdf9283b, 0x1ff897ffde05980f,
    0xef2f118b5a0a6d1f, 0x6d367ecf27cb09b7, 0x4f463f669e5fea2d, 0x7527bac7ebe5f17b,
    0x3d0739f78a5292ea, 0x6bfb5fb11f8d5d08, 0x56033046fc7b6bab, 0xf0cfbc209af4361d,
    0xa9e391615ee61b08,
};

// x − k·(p₀ + p₁ + p₂ + p₃) for the parts of ln 2.
DoubleDouble ReducedByLn2(double x, double k) {
  DoubleDouble t = ExactSum(x, -k * kLn2Parts[0]);
  for (int i = 1; i < 4; ++i) t = Sum(t, {-k * kLn2Parts[i], 0});
  return t;
}

DoubleDouble Negated(DoubleDouble a) { return {-a.hi, -a.lo}; }

// Bits lowest to lowest + width − 1 (width at most 32) of an integer in
// 64-bit words, the lowest word first.
uint64_t BitsAt(const uint64_t* words, int lowest, int width) {
  const int w = lowest / 64;
  const int b = lowest % 64;
  uint64_t v = words[w] >> b;
  if (b + width > 64) v |= words[w + 1] << (64 - b);
  return v & ((uint64_t{1} << width) - 1);
}

// y = j·π/2 + t for a finite y ≥ π/4, |t| ≤ π/4, j modulo 4 (Payne and
// Hanek's reduction): with y = m·2^q, m an integer of 53 bits, the bits of
// 2/π that only add multiples of 4 to y·2/π are skipped, and m times the
// next 256, taken exactly, holds y·2/π modulo 4 to some 200 bits.
DoubleDouble ReducedByHalfPi(double y, int* j) {
  int exponent = 0;
  const auto m = static_cast<uint64_t>(std::ldexp(std::frexp(y, &exponent), 53));
  const int q = exponent - 53;
  const int first = q >= 2 ? q - 1 : 1;  // bit 1 is the first after the point
  const int word = (first - 1) / 64;
  const int shift = (first - 1) % 64;
  uint64_t product[5] = {};
  unsigned __int128 carry = 0;
  for (int k = 0; k < 4; ++k) {  // the words of the window, the lowest first
    const int at = word + 3 - k;
    const uint64_t bits =
        shift == 0 ? kTwoOverPiBits[at]
                   : (kTwoOverPiBits[at] << shift) | (kTwoOverPiBits[at + 1] >> (64 - shift));
    carry += static_cast<unsigned __int128>(m) * bits;
    product[k] = static_cast<uint64_t>(carry);
    carry >>= 64;
  }
  product[4] = static_cast<uint64_t>(carry);
  // The window is bits first to first + 255: y·2/π is product·2^-point,
  // j its bits above the point, f those below. A fraction from 1/2 on is
  // taken as −(1 − f) with j + 1, 1 − f from the two's complement.
  const int point = first + 255 - q;
  *j = static_cast<int>(BitsAt(product, point, 2));
  const bool upper = BitsAt(product, point - 1, 1) != 0;
  if (upper) {
    ++*j;
    uint64_t one = 1;
    for (uint64_t& w : product) {
      w = ~w + one;
      one = one == 1 && w == 0 ? 1 : 0;
    }
  }
  DoubleDouble f{0, 0};
  for (int i = 1; i <= 7; ++i) {
    const auto piece = static_cast<double>(BitsAt(product, point - 32 * i, 32));
    f = Sum(f, {std::ldexp(piece, -32 * i), 0});
  }
  const DoubleDouble t = Product(f, kHalfPiDouble);
  return upper ? Negated(t) : t;
}

// The sum of a series from its first term, each next term the last one
// times `factor` over next(k) for k = first, first + step, ..., until the
// terms fall below the last bit.
template <class Next>
DoubleDouble SeriesSum(DoubleDouble first, DoubleDouble factor, int k, int step, Next next) {
  DoubleDouble term = first;
  DoubleDouble sum = first;
  for (int n = 0; n < 40 && std::fabs(term.hi) > 0x1p-110 * std::fabs(sum.hi); ++n, k += step) {
    term = Quotient(Product(term, factor), next(k));
    sum = Sum(sum, term);
  }
  return sum;
}

// e^r − 1, sin t and cos t − 1 for |r|, |t| up to about π/4.
DoubleDouble SeriesExpm1(DoubleDouble r) {
  return SeriesSum(r, r, 2, 1, [](int k) { return static_cast<double>(k); });
}
DoubleDouble SeriesSin(DoubleDouble t) {
  return SeriesSum(t, Product(t, t), 2, 2, [](int k) { return -static_cast<double>(k * (k + 1)); });
}
DoubleDouble SeriesCosMinusOne(DoubleDouble t) {
  const DoubleDouble t2 = Product(t, t);
  return SeriesSum(Quotient(t2, -2), t2, 3, 2,
                   [](int k) { return -static_cast<double>(k * (k + 1)); });
}

// cos y, or cos y − 1 with minusOne set, for a finite y.
DoubleDouble Cosine(double y, bool minusOne) {
  const double ay = std::fabs(y);
  int j = 0;
  const DoubleDouble t = ay < kQuarterPi ? DoubleDouble{ay, 0} : ReducedByHalfPi(ay, &j);
  DoubleDouble c;
  switch (j & 3) {
    case 0: c = SeriesCosMinusOne(t); return minusOne ? c : Sum(c, {1, 0});
    case 1: c = Negated(SeriesSin(t)); break;
    case 2: c = Negated(Sum(SeriesCosMinusOne(t), {1, 0})); break;
    default: c = SeriesSin(t); break;
  }
  return minusOne ? Sum(c, {-1, 0}) : c;
}

// e^x, or e^x − 1 with minusOne set, for x below 710: e^x = 2^k e^r with
// x = k ln 2 + r.
DoubleDouble Exponential(double x, bool minusOne) {
  const double k = std::nearbyint(x * kInvLn2);
  const DoubleDouble q = SeriesExpm1(k == 0 ? DoubleDouble{x, 0} : ReducedByLn2(x, k));
  const int e = static_cast<int>(k);
  if (!minusOne) {
    const DoubleDouble r = Sum(q, {1, 0});
    return {std::ldexp(r.hi, e), std::ldexp(r.lo, e)};
  }
  if (k == 0) return q;
  return Sum({std::ldexp(q.hi, e), std::ldexp(q.lo, e)}, ExactSum(std::ldexp(1.0, e), -1));
}

// e^x cos y − 1 near its zeros: while x is small, A + V + A·V (A = e^x − 1
// and V = cos y − 1 are small there too), else e^x·cos y − 1 (its product
// is near 1 there); either way the error stays near 2^-106.
double ExpCosMinusOne(double x, double y) {
  if (x < 0.5) {
    const DoubleDouble a = Exponential(x, true);
    const DoubleDouble v = Cosine(y, true);
    return Sum(Sum(a, v), Product(a, v)).hi;
  }
  return Sum(Product(Exponential(x, false), Cosine(y, false)), {-1, 0}).hi;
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

// The argument w of the method: the magnitudes of its parts and the
// quantities that cancel near the branch points ±1, each within a few
// units of the last place. For a w given exactly they follow from its
// parts; for w = 1/z they are taken from z (ReciprocalArgument), since the
// parts of 1/z rounded have already lost them.
struct InverseSineArgument {
  double u;          // |Re w|
  double v;          // |Im w|
  double uMinusOne;  // u − 1
  double r;          // |u + 1 + iv|
  double s;          // |u − 1 + iv|
  bool rounded;      // u and v are rounded: u near 1 tells nothing of u − 1
};

InverseSineArgument ExactArgument(double u, double v) {
  return {u, v, u - 1, Modulus(u + 1, v), Modulus(u - 1, v), false};
}

// w = 1/(a − ib) = (a + ib)/m, m = a² + b², for the larger of a and b
// between 2^-29 and 2^28: |w ± 1| = |z ± 1|/|z| with a − 1 exact near 1,
// and u − 1 = −(a² + b² − a)/m with the numerator taken exactly.
InverseSineArgument ReciprocalArgument(double a, double b) {
  const double m = a * a + b * b;
  const double n = std::sqrt(m);
  return {a / m, b / m, -SquareSumMinus(a, b, a) / m, Modulus(a + 1, b) / n, Modulus(a - 1, b) / n,
          true};
}

// acosh u = log1p(t + √(t(u + 1))) from t = u − 1 > 0.
double AcoshFromExcess(double u, double t) { return std::log1p(t + std::sqrt(t * (u + 1))); }

// The parts for the argument w, whose real part is negative when negative
// is set (acos depends on its sign).
InverseSineParts InverseSineOfArgument(bool negative, const InverseSineArgument& w) {
  const double u = w.u;
  const double v = w.v;
  InverseSineParts p{};
  bool acosSigned = false;  // acosRe already for the signed real part
  double rc = 0;
  if (v == 0 && w.uMinusOne > 0) {  // on the cut
    p.asinRe = kHalfPi;
    rc = 0;
    p.im = w.rounded ? AcoshFromExcess(u, w.uMinusOne) : std::acosh(u);
  } else if (u >= kInverseLarge || v >= kInverseLarge) {
    // asin w = −i log(2iw) + O(1/w²): the angle and log 2|w|.
    p.asinRe = std::atan2(u, v);
    rc = std::atan2(v, u);
    p.im = LogModulus(u, v) + kLn2;
  } else if (w.uMinusOne < 0 && v < kInverseTiny * -w.uMinusOne) {
    // Close to the real segment (tiny w included): asin u + i v/√(1 − u²),
    // the next terms below 2^-56 of each part; a rounded u near 1 through
    // √(1 − u²) from 1 − u.
    const double root = std::sqrt(-w.uMinusOne * (1 + u));
    if (w.rounded && u > 0.5) {
      p.asinRe = std::atan2(u, root);
      rc = std::atan2(root, u);
    } else {
      p.asinRe = std::asin(u);
      p.acosRe = std::acos(negative ? -u : u);
      acosSigned = true;
    }
    p.im = v / root;
  } else {
    const double r = w.r;
    const double s = w.s;
    const double a = 0.5 * (r + s);
    const double b = u / a;
    const double vv = v * v;
    if (b <= kBCross) {
      p.asinRe = std::asin(b);
      rc = std::acos(b);
    } else {
      // √(A² − u²) from its factors A + u and A − u, the latter as a sum.
      const double d =
          w.uMinusOne <= 0
              ? std::sqrt(0.5 * (a + u) * (vv / (r + (u + 1)) + (s - w.uMinusOne)))
              : v * std::sqrt(0.5 * ((a + u) / (r + (u + 1)) + (a + u) / (s + w.uMinusOne)));
      p.asinRe = std::atan(u / d);
      rc = std::atan(d / u);
    }
    if (a <= kACross) {
      // A − 1 as a sum of non-negative terms.
      const double am1 = w.uMinusOne < 0 ? 0.5 * (vv / (r + (u + 1)) + vv / (s - w.uMinusOne))
                                         : 0.5 * (vv / (r + (u + 1)) + (s + w.uMinusOne));
      p.im = std::log1p(am1 + std::sqrt(am1 * (a + 1)));
    } else {
      p.im = ElementaryLog(a + std::sqrt(a * a - 1));
    }
  }
  if (!acosSigned) p.acosRe = negative ? kPi - rc : rc;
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
  return InverseSineOfArgument(std::signbit(x), ExactArgument(ax, ay));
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

// atanh(|x| + i|y|) for finite parts, not on the real axis; with
// reciprocal set, atanh(1/(|x| − i|y|)) (the magnitudes of the parts of
// atanh(1/z)), which has the same real part, the half log of
// |z + 1|/|z − 1|, and the imaginary part ½ atan2(2|y|, |z|² − 1).
Complex AtanhOfQuadrant(double ax, double ay, bool reciprocal) {
  if (ax >= kInverseLarge || ay >= kInverseLarge) {
    // atanh z = 1/z + iπ/2 + O(1/z³) and atanh(1/z) = 1/z + O(1/z³), with
    // 1/z = (x − iy)/|z|² scaled.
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
    return reciprocal ? Complex{re, im} : Complex{re, kHalfPi - im};
  }
  if (ax < kInverseTiny && ay < kInverseTiny) {
    return reciprocal ? Complex{ax, kHalfPi - ay} : Complex{ax, ay};
  }
  const double oneMinus = 1 - ax;
  const double denominator = oneMinus * oneMinus + ay * ay;
  double re;
  if (denominator < 0x1p-900) {
    // Near 1: the half difference of the logs of |1 + z| and |1 − z|.
    re = 0.5 * (LogModulus(1 + ax, ay) - LogModulus(oneMinus, ay));
  } else {
    re = 0.25 * std::log1p(4 * ax / denominator);
  }
  const double excess = SquareSumMinusOne(ax, ay);
  return {re, 0.5 * std::atan2(2 * ay, reciprocal ? excess : -excess)};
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
  const Complex q = AtanhOfQuadrant(std::fabs(x), std::fabs(y), false);
  return {std::copysign(q.re, x), std::copysign(q.im, y)};
}

// --- inverse functions of a reciprocal argument ------------------------------------------
// f(1/z) from z itself: 1/z rounded to doubles loses, near the branch
// points of f, the digits that f magnifies (as 1/|1/z − b| near a branch
// point b). w is 1/z as Reciprocal gives it, which carries the signs of
// the parts (a real z keeps the sign of its zero imaginary part) and the
// special values.

// asin and acos at w = 1/z.
InverseSineParts InverseSineOfReciprocal(Complex z, Complex w) {
  if (!Finite(z)) return InverseSineOfSides(w.re, w.im);
  const double a = std::fabs(z.re);
  const double b = std::fabs(z.im);
  const double big = std::fmax(a, b);
  if (big == 0 || big > kInverseLarge) return InverseSineOfSides(w.re, w.im);
  if (big < kReciprocalTiny) {
    // |w| beyond 2^28: asin w = −i log(2iw), where log|w| = −log|z| and
    // the angle of w is that of a + ib (no 1/z, which may overflow).
    const double rc = std::atan2(b, a);
    return {std::atan2(a, b), std::signbit(w.re) ? kPi - rc : rc, kLn2 - LogModulus(a, b)};
  }
  return InverseSineOfArgument(std::signbit(w.re), ReciprocalArgument(a, b));
}

// atanh(1/a) for a ≥ 0, the real part beyond ±1 included: the half log of
// (a + 1)/|a − 1| as a log1p.
double AcothMagnitude(double a) { return 0.5 * std::log1p(a > 1 ? 2 / (a - 1) : 2 * a / (1 - a)); }

// atanh at w = 1/z.
Complex AtanhOfReciprocal(Complex z, Complex w) {
  if (!Finite(z) || (z.re == 0 && z.im == 0)) return AtanhOfSides(w.re, w.im);
  const double a = std::fabs(z.re);
  if (z.im == 0) {
    return {std::copysign(AcothMagnitude(a), w.re), a < 1 ? std::copysign(kHalfPi, w.im) : w.im};
  }
  const Complex q = AtanhOfQuadrant(a, std::fabs(z.im), true);
  return {std::copysign(q.re, w.re), std::copysign(q.im, w.im)};
}

// acosh from acos at the same argument (imaginary part y): ±i acos, the sign
// that makes the real part non-negative.
Complex AcoshFromAcos(Complex c, double y) {
  if (std::signbit(y)) return {std::fabs(c.im), -c.re};
  return {std::fabs(c.im), c.re};
}

// acosh(1/a) for 0 ≤ a ≤ 1: log((1 + √(1 − a²))/a), a sum of two
// non-negative logs, with 1 − a exact near 1.
double AcoshOfReciprocal(double a) {
  return std::log1p(std::sqrt((1 - a) * (1 + a))) - ElementaryLog(a);
}

// acos(1/x) and asin(1/x) for |x| ≥ 1 (or NaN): near ±1 through
// √(x² − 1) from its exact factors, acos(1/x) = atan2(√(x² − 1), sign x)
// and asin(1/x) = atan2(sign x, √(x² − 1)); from |x| = 2 on, where 1/x
// rounded costs less than an ulp, the plain functions.
double AcosOfInverse(double x) {
  const double ax = std::fabs(x);
  if (!(ax < 2)) return std::acos(1 / x);
  return std::atan2(std::sqrt((ax - 1) * (ax + 1)), std::copysign(1.0, x));
}

double AsinOfInverse(double x) {
  const double ax = std::fabs(x);
  if (!(ax < 2)) return std::asin(1 / x);
  return std::atan2(std::copysign(1.0, x), std::sqrt((ax - 1) * (ax + 1)));
}

using RealRule = double (*)(double x, bool* outside, double* im);

// f(x ± 0i) for a finite nonzero x from the real rule of f: its real value
// with the zero imaginary part `zero` inside the real domain; outside it,
// the real rule's value on the +0 side and its conjugate on the −0 side.
Complex OnRealAxis(RealRule rule, double x, double y, double zero) {
  bool outside = false;
  double im = 0;
  const double re = rule(x, &outside, &im);
  if (!outside) return {re, zero};
  return {re, std::signbit(y) ? -im : im};
}

bool OnFiniteRealAxis(Complex z) { return z.im == 0 && z.re != 0 && std::isfinite(z.re); }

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
  // e^x cos y − 1 = expm1(x) cos y − 2 sin²(y/2), again in double-double
  // where the two terms cancel.
  const double half = ElementarySin(0.5 * y);
  const double scaled = RealExpm1(x) * ElementaryCos(y);
  const double versine = 2 * half * half;
  double re = scaled - versine;
  if (std::fabs(re) < 0.5 * std::fmax(std::fabs(scaled), versine)) re = ExpCosMinusOne(x, y);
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

Complex ComplexAcosh(Complex z) { return AcoshFromAcos(AcosOfSides(z.re, z.im), z.im); }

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

// asec z = acos(1/z), acsc z = asin(1/z), asech z = acosh(1/z) = ±i acos(1/z).
Complex ComplexAsec(Complex z) {
  if (OnFiniteRealAxis(z)) return OnRealAxis(RealAsec, z.re, z.im, -z.im);
  const Complex w = Reciprocal(z);
  const InverseSineParts p = InverseSineOfReciprocal(z, w);
  const Complex c{p.acosRe, -std::copysign(p.im, w.im)};
  return OnRealFunctionsCut(w) ? Complex{c.re, -c.im} : c;
}

Complex ComplexAcsc(Complex z) {
  if (OnFiniteRealAxis(z)) return OnRealAxis(RealAcsc, z.re, z.im, z.im);
  const Complex w = Reciprocal(z);
  const InverseSineParts p = InverseSineOfReciprocal(z, w);
  const Complex c{std::copysign(p.asinRe, w.re), std::copysign(p.im, w.im)};
  return OnRealFunctionsCut(w) ? Complex{c.re, -c.im} : c;
}

Complex ComplexAsech(Complex z) {
  if (OnFiniteRealAxis(z)) return OnRealAxis(RealAsech, z.re, z.im, z.im);
  const Complex w = Reciprocal(z);
  const InverseSineParts p = InverseSineOfReciprocal(z, w);
  return AcoshFromAcos({p.acosRe, -std::copysign(p.im, w.im)}, w.im);
}

// acsch z = asinh(1/z) = i asin(−i/z), with −i/z = 1/(iz).
Complex ComplexAcsch(Complex z) {
  if (OnFiniteRealAxis(z)) return {RealAcsch(z.re), z.im};
  const Complex w = Reciprocal(z);
  if (w.im == 0 && !std::isnan(w.re)) return {std::asinh(w.re), w.im};
  const Complex t{w.im, -w.re};
  const InverseSineParts p = InverseSineOfReciprocal({-z.im, z.re}, t);
  return {-std::copysign(p.im, t.im), std::copysign(p.asinRe, t.re)};
}

// acot z = atan(1/z) = −i atanh(i/z), with i/z = 1/(−iz); acoth z = atanh(1/z).
Complex ComplexAcot(Complex z) {
  const Complex w = Reciprocal(z);
  const Complex h = AtanhOfReciprocal({z.im, -z.re}, {-w.im, w.re});
  return {h.im, -h.re};
}

Complex ComplexAcoth(Complex z) { return AtanhOfReciprocal(z, Reciprocal(z)); }

double RealAsec(double x, bool* outside, double* im) {
  const double ax = std::fabs(x);
  if (!(ax < 1)) return AcosOfInverse(x);  // NaN stays real
  *outside = true;
  const double a = AcoshOfReciprocal(ax);
  *im = std::signbit(x) ? -a : a;
  return std::signbit(x) ? kPi : 0.0;
}

double RealAcsc(double x, bool* outside, double* im) {
  const double ax = std::fabs(x);
  if (!(ax < 1)) return AsinOfInverse(x);  // NaN stays real
  *outside = true;
  const double a = AcoshOfReciprocal(ax);
  *im = std::signbit(x) ? a : -a;
  return std::signbit(x) ? -kHalfPi : kHalfPi;
}

double RealAsech(double x, bool* outside, double* im) {
  if (!std::signbit(x) && x <= 1) return AcoshOfReciprocal(x);
  *outside = true;
  const double ax = std::fabs(x);
  if (ax < 1) {  // 1/x below −1
    *im = kPi;
    return AcoshOfReciprocal(ax);
  }
  if (std::isnan(x)) {
    *im = x;
    return x;
  }
  *im = AcosOfInverse(x);
  return 0.0;
}

double RealAcsch(double x) {
  // Below 2^-28 asinh(1/x) is log(2/|x|) to the last place, and 1/x may
  // overflow.
  if (std::fabs(x) < 0x1p-28) return std::copysign(kLn2 - ElementaryLog(std::fabs(x)), x);
  return std::asinh(1 / x);
}

double RealAcoth(double x, bool* outside, double* im) {
  if (std::fabs(x) < 1) {
    *outside = true;
    *im = kHalfPi;
  }
  return std::copysign(AcothMagnitude(std::fabs(x)), x);
}

}  // namespace kx
