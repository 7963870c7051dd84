// Elliptic integrals and functions by the arithmetic-geometric mean: the
// complete integrals K and E, the descending Landen transformation for the
// incomplete integrals F and E (with the reciprocal and imaginary-modulus
// transformations outside 0 <= m < 1), the Jacobi functions by the AGM with
// the backward phase recurrence, and the dilogarithm by its power series.
#include "lib/numeric/elliptic.h"

#include <cmath>
#include <limits>

#include "engine/core/builtin_api.h"
#include "lib/numeric/numeric_constants.h"

namespace kx {

namespace {

using numeric::kNaN;
using numeric::kInf;
using numeric::kPi;
using numeric::kHalfPi;
using numeric::kTwoPi;

constexpr double kPiSquaredOverSix = 1.6449340668482264;
constexpr double kLandenTolerance = 1.1102230246251565e-15;
// Moves an angle at an odd multiple of pi/2 off the pole of the tangent.
constexpr double kPoleNudge = 1.000000000000222;
constexpr int kFirstKindSteps = 101;
constexpr int kSecondKindSteps = 100;

// F(phi, m) and E(phi, m) for 0 <= m < 1 by the descending Landen
// transformation, with the final AGM value a_N (K(m) = pi / (2 a_N)). The
// first kind tracks the branch of the angle with the pole nudge, the second
// kind with its own rule; e may be null.
struct Landen {
  double f = 0;
  double e = 0;
  double agm = 1;
};

bool LandenTransform(double phi, double m, bool secondKind, Landen* out) {
  const double s = phi > 0 ? 1.0 : -1.0;
  phi = std::fabs(phi);
  double a = 1.0;
  double b = std::sqrt(1.0 - m);
  if ((1.0 - b) / 2.0 == 0.0) {
    *out = Landen{s * phi, s * phi, 1.0};
    return true;
  }
  double p = s;
  double t = 0.0;
  double w = 1.0 - m / 2.0;
  double weight = 1.0;  // 2^(n-1)
  const int steps = secondKind ? kSecondKindSteps : kFirstKindSteps;
  for (int n = 1; n <= steps; ++n) {
    const double tangent = std::tan(phi);
    double turns;
    if (secondKind) {
      turns = std::floor((phi + (tangent > 0 ? 0.4 : 0.6) * kPi) / kPi);
    } else {
      const double q = (phi + kHalfPi) / kPi;
      turns = std::floor(q);
      if (q == turns) phi *= kPoleNudge;
    }
    phi = phi + std::atan((b / a) * std::tan(phi)) + kPi * turns;
    p *= 2.0;
    const double an = (a + b) / 2.0;
    const double bn = std::sqrt(a * b);
    const double cn = (a - b) / 2.0;
    t += cn * std::sin(phi);
    w -= weight * cn * cn;
    weight *= 2.0;
    const bool done =
        std::fabs(an - a) < kLandenTolerance * (std::fabs(an) + std::fabs(a)) || cn == 0.0;
    a = an;
    b = bn;
    if (done) {
      out->f = phi / (p * a);
      out->e = out->f * w + s * t;
      out->agm = a;
      return true;
    }
  }
  return false;
}

// E(phi, 1): 2j + (-1)^j sin(phi) with j the nearest multiple of pi, which
// follows the integral of |cos| over every period.
double SecondKindAtOne(double phi) {
  const double j = std::nearbyint(phi / kPi);
  const double sign = std::fmod(j, 2.0) == 0.0 ? 1.0 : -1.0;
  return 2.0 * j + sign * std::sin(phi);
}

}  // namespace

bool CompleteEllipticKE(double m, double tol, double* k, double* e) {
  auto put = [&](double kv, double ev) {
    if (k != nullptr) *k = kv;
    if (e != nullptr) *e = ev;
    return true;
  };
  if (std::isnan(m)) return put(kNaN, kNaN);
  if (m == 1.0) return put(kInf, 1.0);
  if (m > 1.0 || m < 0.0) return false;
  double a = 1.0;
  double b = std::sqrt(1.0 - m);
  double s = m;
  double p = 1.0;
  for (int step = 0; step < kMaxAgmSteps; ++step) {
    const double c = (a - b) / 2.0;
    const double an = (a + b) / 2.0;
    b = std::sqrt(a * b);
    a = an;
    p *= 2.0;
    s += p * c * c;
    if (c <= tol) {
      const double kv = kPi / (2.0 * a);
      return put(kv, kv * (1.0 - s / 2.0));
    }
  }
  return false;
}

bool EllipticIntegralF(double phi, double m, double* out) {
  Landen l;
  if (m > 1.0) {
    if (!LandenTransform(std::asin(std::sqrt(m) * std::sin(phi)), 1.0 / m, false, &l)) {
      return false;
    }
    *out = l.f / std::sqrt(m);
    return true;
  }
  if (m < 0.0) {
    if (!LandenTransform(kHalfPi - phi, -m / (1.0 - m), false, &l)) return false;
    *out = (kPi / (2.0 * l.agm) - l.f) / std::sqrt(1.0 - m);
    return true;
  }
  if (m == 1.0) {
    const double s = std::sin(phi);
    *out = 0.5 * std::log((1.0 + s) / (1.0 - s));
    return true;
  }
  if (!LandenTransform(phi, m, false, &l)) return false;
  *out = l.f;
  return true;
}

bool EllipticIntegralE(double phi, double m, double* out) {
  Landen l;
  if (m > 1.0) {
    const double mr = 1.0 / m;
    if (!LandenTransform(std::asin(std::sqrt(m) * std::sin(phi)), mr, true, &l)) return false;
    *out = std::sqrt(m) * (l.e - (1.0 - mr) * l.f);
    return true;
  }
  if (m == 1.0) {
    *out = SecondKindAtOne(phi);
    return true;
  }
  if (m < 0.0) {
    // Imaginary modulus: E(phi, m) = sqrt(1-m) (E(theta, m') - m' sin(theta)
    // cos(theta) / sqrt(1 - m' sin^2(theta))), m' = -m/(1-m), with
    // tan(theta) = sqrt(1-m) tan(phi) on the half period around 0, and 2 E(m)
    // for every whole period.
    const double mp = -m / (1.0 - m);
    const double root = std::sqrt(1.0 - m);
    const double j = std::nearbyint(phi / kPi);
    const double phi0 = phi - j * kPi;
    const double theta = std::atan2(root * std::sin(phi0), std::cos(phi0));
    if (!LandenTransform(theta, mp, true, &l)) return false;
    const double st = std::sin(theta);
    double value = root * (l.e - mp * st * std::cos(theta) / std::sqrt(1.0 - mp * st * st));
    if (j != 0.0) {
      Landen whole;
      if (!LandenTransform(kHalfPi, mp, true, &whole)) return false;
      value += 2.0 * j * root * whole.e;
    }
    *out = value;
    return true;
  }
  if (!LandenTransform(phi, m, true, &l)) return false;
  *out = l.e;
  return true;
}

bool JacobiElliptic(double* am, double* sn, double* cn, double* dn, double* work,
                    int64_t capacity, double u, double m, double tol) {
  auto put = [&](double a, double s, double c, double d) {
    if (am != nullptr) *am = a;
    if (sn != nullptr) *sn = s;
    if (cn != nullptr) *cn = c;
    if (dn != nullptr) *dn = d;
    return true;
  };
  if (std::isnan(m) || std::isnan(u)) return put(kNaN, kNaN, kNaN, kNaN);
  if (m == 1.0) {
    const double c = 1.0 / std::cosh(u);
    return put(2.0 * std::atan(std::exp(u)) - kHalfPi, std::tanh(u), c, c);
  }
  if (m > 1.0 || m < 0.0) return false;
  int64_t length = capacity / 4;
  if (length > kMaxAgmSteps + 1) length = kMaxAgmSteps + 1;
  if (length < 1) return false;
  double* a = work;
  double* b = a + length;
  double* c = b + length;
  double* phi = c + length;
  a[0] = 1.0;
  b[0] = std::sqrt(1.0 - m);
  c[0] = std::sqrt(m);
  int64_t n = 0;
  while (!(std::fabs(c[n]) <= tol)) {
    if (n + 1 >= length) return false;
    a[n + 1] = (a[n] + b[n]) / 2.0;
    b[n + 1] = std::sqrt(a[n] * b[n]);
    c[n + 1] = (a[n] - b[n]) / 2.0;
    ++n;
  }
  phi[n] = std::ldexp(a[n] * u, static_cast<int>(n));
  for (int64_t i = n; i >= 1; --i) {
    phi[i - 1] = (phi[i] + std::asin(c[i] * std::sin(std::fmod(phi[i], kTwoPi)) / a[i])) / 2.0;
  }
  const double amplitude = std::fmod(phi[0], kTwoPi);
  // The sine and cosine of the amplitude as sin and cos give them (m = 0:
  // exactly sin(u) and cos(u)).
  const double s = ElementarySin(amplitude);
  return put(amplitude, s, ElementaryCos(amplitude), std::sqrt(1.0 - m * s * s));
}

double Dilogarithm(double x) {
  if (std::isnan(x) || x < 0.0) return kNaN;
  double c = 1.0;
  double offset = 0.0;
  if (x > 1.0) {
    const double l = std::log(x);
    offset = -l * l / 2.0;
    c = -1.0;
    x = 1.0 / x;
  }
  if (x < 0.5) {
    // ln(x) ln(1 - x) tends to 0 at x = 0.
    const double product = x == 0.0 ? 0.0 : std::log(x) * std::log1p(-x);
    offset += c * (kPiSquaredOverSix - product);
    c = -c;
    x = 1.0 - x;
  }
  // y <= 1/2: terms until y^N / N^2 falls below eps/4.
  const double y = 1.0 - x;
  int terms = 1;
  for (double power = y; terms < 200 && power / (double(terms) * terms) >= 5.551115123125783e-17;
       power *= y) {
    ++terms;
  }
  double sum = 0.0;
  for (int k = terms; k >= 1; --k) sum = (sum + 1.0 / (double(k) * k)) * y;
  return -offset - c * sum;
}

}  // namespace kx
