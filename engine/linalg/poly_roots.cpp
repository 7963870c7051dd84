// Polynomial roots. The drivers take the companion matrix's eigenvalues
// (elimination Hessenberg and QR iteration for real coefficients, then a
// few guarded Newton steps on the polynomial; the complex Schur form for
// complex ones) and fall back on Laguerre's
// iteration with deflation, which finds one root (or a conjugate pair) at a
// time from the starting points 1 − i, 1 − i, 2 − i, … and divides it out.
//
// Both Laguerre drivers try at most 30 starting points per root: roots far
// from the origin (near 1e8) never bring the step below its absolute
// threshold, and an unbounded search would never end. When every attempt
// fails, the final iterate with the smallest |p(z)| is taken (NaN when none
// is finite) and divided out, as a real root by the real driver.
//
// Every driver asks the break test (kernel_stop.h) once per root: when it
// says stop, the driver ends with the roots not found yet left as they
// are, and an eigenvalue iteration that the test stopped is not taken for
// one that failed to converge, so no fallback runs after it.
#include "engine/linalg/poly_roots.h"

#include <cmath>

#include "engine/status/kernel_stop.h"
#include "engine/linalg/complex_scalar.h"
#include "engine/linalg/balance.h"
#include "engine/linalg/hessenberg_eig.h"
#include "engine/linalg/schur_complex.h"

namespace kx {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
constexpr double kLaguerreTolerance = 1e-7;
constexpr double kSmallestStep = 1e-9;
constexpr double kSmallestQuadraticImaginary = 1e-7;
constexpr double kPairResidual = 1e-9;
constexpr int32_t kLaguerreIterations = 200;
constexpr int32_t kStartingPoints = 30;
constexpr int32_t kComplexStartsBeforeAnyValue = 10;
constexpr int32_t kPolishSteps = 8;

// The step threshold max(e^−d·tol, 1e−9) for degree d.
double StepThreshold(int32_t d, double tol) {
  const double t = std::exp(-static_cast<double>(d)) * tol;
  return t > kSmallestStep ? t : kSmallestStep;
}

struct Derivatives {
  ComplexValue p;
  ComplexValue p1;
  ComplexValue p2;
};

ComplexValue Scaled(double f, ComplexValue z) { return {f * z.re, f * z.im}; }

// p, p′ and p″ at z from the terms c[d − k]·z^k, k·c[d − k]·z^(k−1) and
// k·(k − 1)·c[d − k]·z^(k−2), the powers built up one by one. cIm may be
// null (real coefficients).
Derivatives Evaluate(const double* cRe, const double* cIm, int32_t d, ComplexValue z) {
  Derivatives v{{cRe[d], cIm ? cIm[d] : 0.0}, {0.0, 0.0}, {0.0, 0.0}};
  ComplexValue below{0.0, 0.0};  // z^(k−2)
  ComplexValue power{1.0, 0.0};  // z^(k−1)
  for (int32_t k = 1; k <= d; ++k) {
    const ComplexValue coefficient{cRe[d - k], cIm ? cIm[d - k] : 0.0};
    const double kk = static_cast<double>(k);
    if (k >= 2) v.p2 = AddComplex(v.p2, Scaled(kk * (kk - 1), MultiplyComplex(coefficient, below)));
    v.p1 = AddComplex(v.p1, Scaled(kk, MultiplyComplex(coefficient, power)));
    const ComplexValue next = MultiplyComplex(power, z);
    v.p = AddComplex(v.p, MultiplyComplex(coefficient, next));
    below = power;
    power = next;
  }
  return v;
}

struct RealDerivatives {
  double p;
  double p1;
  double p2;
};

RealDerivatives EvaluateReal(const double* c, int32_t d, double x) {
  RealDerivatives v{c[d], 0.0, 0.0};
  double below = 0.0;
  double power = 1.0;
  for (int32_t k = 1; k <= d; ++k) {
    const double kk = static_cast<double>(k);
    if (k >= 2) v.p2 += kk * (kk - 1) * c[d - k] * below;
    v.p1 += kk * c[d - k] * power;
    const double next = power * x;
    v.p += c[d - k] * next;
    below = power;
    power = next;
  }
  return v;
}

bool StepIsFinal(ComplexValue a, double thr) {
  if (std::isnan(a.re) || std::isnan(a.im)) return true;
  return std::fabs(a.re) < thr && std::fabs(a.im) < thr;
}

// The Laguerre step a = d·p/(p′ ± √((d − 1)·((d − 1)·p′² − d·p·p″))), the
// sign chosen to make the denominator larger.
ComplexValue LaguerreStep(const double* cRe, const double* cIm, int32_t d, ComplexValue z) {
  const Derivatives v = Evaluate(cRe, cIm, d, z);
  const double dd = static_cast<double>(d);
  const ComplexValue g = SubtractComplex(Scaled(dd - 1, MultiplyComplex(v.p1, v.p1)),
                                         Scaled(dd, MultiplyComplex(v.p, v.p2)));
  const ComplexValue r = ComplexSquareRoot(Scaled(dd - 1, g));
  const bool plus = v.p1.re * r.re + v.p1.im * r.im >= 0;
  const ComplexValue den = plus ? AddComplex(v.p1, r) : SubtractComplex(v.p1, r);
  return DivideComplex(Scaled(dd, v.p), den);
}

double Modulus(ComplexValue z) { return ScaledComplexModulus(z); }

// Whether x² − 2·Re z·x + |z|² fails to divide the real polynomial c
// (degree d) to within 1e−9 of the size of its terms at |z|: then the
// converged z is not taken for one of a conjugate pair.
bool QuadraticLeavesRemainder(const double* c, int32_t d, ComplexValue z) {
  const double u = 2 * z.re;
  const double v = -(z.re * z.re + z.im * z.im);
  const double size = Modulus(z);
  double b1 = 0.0;  // b[k − 1]
  double b2 = 0.0;  // b[k − 2]
  double terms = 0.0;
  for (int32_t k = 0; k <= d; ++k) {
    const double b = c[k] + u * b1 + v * b2;
    b2 = b1;
    b1 = b;
    terms = terms * size + std::fabs(c[k]);
  }
  // The remainder is b[d − 1]·(x − 2·Re z) + b[d]; |z − 2·Re z| = |z|.
  const double remainder = std::fabs(b2) * size + std::fabs(b1);
  return !(remainder <= kPairResidual * terms);
}

// |p(z)| of a final iterate, +∞ when it is not finite (so that any finite
// value wins).
double ResidualSize(const double* cRe, const double* cIm, int32_t d, ComplexValue z) {
  const double r = Modulus(Evaluate(cRe, cIm, d, z).p);
  return std::isfinite(r) ? r : HUGE_VAL;
}

bool IsFinite(ComplexValue z) { return std::isfinite(z.re) && std::isfinite(z.im); }

// Drops trailing zero coefficients of c (degree d), writing a zero root at
// the end of the root arrays for each; returns the remaining degree.
int32_t RemoveZeroRoots(const double* cRe, const double* cIm, int32_t d, double* re, double* im) {
  while (d >= 1 && cRe[d] == 0 && (cIm == nullptr || cIm[d] == 0)) {
    re[d - 1] = 0.0;
    im[d - 1] = 0.0;
    --d;
  }
  return d;
}

// c ÷ (x − r) in place: c[k] += r·c[k − 1] for k = 1 … d.
void DeflateReal(double* c, int32_t d, double r) {
  for (int32_t k = 1; k <= d; ++k) c[k] = c[k] + r * c[k - 1];
}

// c ÷ (x² − 2·Re z·x + |z|²) in place; the quotient is c[0 … d − 2].
void DeflatePair(double* c, int32_t d, ComplexValue z) {
  const double u = 2 * z.re;
  const double v = z.re * z.re + z.im * z.im;
  for (int32_t k = 1; k <= d - 2; ++k) {
    const double before = k >= 2 ? c[k - 2] : 0.0;
    c[k] = c[k] + u * c[k - 1] - v * before;
  }
}

void DeflateComplex(double* cRe, double* cIm, int32_t d, ComplexValue z) {
  for (int32_t k = 1; k <= d; ++k) {
    StoreComplex(cRe, cIm, k,
                 AddComplex(ComplexAt(cRe, cIm, k), MultiplyComplex(z, ComplexAt(cRe, cIm, k - 1))));
  }
}

double StartingPoint(int32_t attempt) { return attempt == 0 ? 1.0 : static_cast<double>(attempt); }

// The closing quadratic of the real driver; true for a complex pair.
bool QuadraticRoots(const double* c, double* re, double* im) {
  const double disc = c[1] * c[1] - 4 * c[0] * c[2];
  if (disc >= 0) {
    const double s = std::sqrt(disc);
    re[0] = (s - c[1]) / (2 * c[0]);
    re[1] = (-c[1] - s) / (2 * c[0]);
    im[0] = 0.0;
    im[1] = 0.0;
    return false;
  }
  const double s = std::sqrt(-disc);
  re[0] = -c[1] / (2 * c[0]);
  re[1] = re[0];
  if (s < kSmallestQuadraticImaginary) {
    im[0] = 0.0;
    im[1] = 0.0;
    return false;
  }
  im[0] = s / (2 * c[0]);
  im[1] = -s / (2 * c[0]);
  return true;
}

// p and p′ at z by Horner's rule on the real coefficients c[0 … d].
void HornerWithDerivative(const double* c, int32_t d, ComplexValue z, ComplexValue* p,
                          ComplexValue* p1) {
  ComplexValue v{c[0], 0.0};
  ComplexValue w{0.0, 0.0};
  for (int32_t k = 1; k <= d; ++k) {
    w = AddComplex(MultiplyComplex(w, z), v);
    v = MultiplyComplex(v, z);
    v.re += c[k];
  }
  *p = v;
  *p1 = w;
}

// The distance from root k to the nearest other root (its conjugate
// included).
double NearestOtherRoot(const double* re, const double* im, int32_t d, int32_t k) {
  double nearest = HUGE_VAL;
  for (int32_t j = 0; j < d; ++j) {
    if (j == k) continue;
    const double dist = Modulus({re[j] - re[k], im[j] - im[k]});
    if (dist < nearest) nearest = dist;
  }
  return nearest;
}

// Newton steps on the polynomial itself from an eigenvalue of the
// companion matrix. That eigenvalue is exact for a nearby matrix, not for
// nearby coefficients, and on polynomials of high degree with spread-out
// roots (Wilkinson's) Horner's rule resolves the roots far better. A step
// is taken only while |p| decreases and the root stays within a quarter of
// the distance to its nearest neighbour, so that no root can wander onto
// another: clustered and multiple roots are left as they are.
ComplexValue PolishRoot(const double* c, int32_t d, ComplexValue z, double reach) {
  ComplexValue p, p1;
  HornerWithDerivative(c, d, z, &p, &p1);
  double moved = 0.0;
  for (int32_t iteration = 0; iteration < kPolishSteps; ++iteration) {
    const ComplexValue step = DivideComplex(p, p1);
    const double size = Modulus(step);
    if (!(size > 0) || !(moved + size < reach)) break;
    const ComplexValue next = SubtractComplex(z, step);
    ComplexValue q, q1;
    HornerWithDerivative(c, d, next, &q, &q1);
    if (!(Modulus(q) < Modulus(p))) break;
    moved += size;
    z = next;
    p = q;
    p1 = q1;
  }
  return z;
}

// Polishes the d roots of c (degree d) in place; a complex pair (positive
// imaginary part first) is polished once and stays an exact conjugate pair.
void PolishRealPolynomialRoots(const double* c, int32_t d, double* re, double* im) {
  for (int32_t k = 0; k < d; ++k) {
    const bool pair = im[k] != 0 && k + 1 < d && re[k + 1] == re[k] && im[k + 1] == -im[k];
    const double reach = 0.25 * NearestOtherRoot(re, im, d, k);
    const ComplexValue z = PolishRoot(c, d, {re[k], im[k]}, reach);
    re[k] = z.re;
    im[k] = im[k] == 0 ? 0.0 : z.im;
    if (pair) {
      re[k + 1] = z.re;
      im[k + 1] = -z.im;
      ++k;
    }
  }
}

}  // namespace

bool LaguerreRootComplex(const double* cRe, const double* cIm, int32_t n, double* zRe,
                         double* zIm, double tol) {
  const double thr = StepThreshold(n, tol);
  ComplexValue z{*zRe, *zIm};
  bool converged = false;
  for (int32_t it = 0; it < kLaguerreIterations && !converged; ++it) {
    const ComplexValue a = LaguerreStep(cRe, cIm, n, z);
    if (StepIsFinal(a, thr)) {
      converged = true;
    } else {
      z = SubtractComplex(z, a);
    }
  }
  *zRe = z.re;
  *zIm = z.im;
  return converged;
}

bool LaguerreRootReal(double* zRe, const double* c, int32_t n, double* zIm, double tol) {
  const double thr = StepThreshold(n, tol);
  const double dd = static_cast<double>(n);
  bool realMode = *zIm < 0;
  double x = *zRe;
  ComplexValue z{*zRe, *zIm};
  bool converged = false;
  for (int32_t it = 0; it < kLaguerreIterations && !converged; ++it) {
    if (!realMode) {
      const ComplexValue a = LaguerreStep(c, nullptr, n, z);
      if (StepIsFinal(a, thr)) {
        converged = true;
      } else {
        z = SubtractComplex(z, a);
      }
      continue;
    }
    const RealDerivatives v = EvaluateReal(c, n, x);
    const double disc = (dd - 1) * ((dd - 1) * v.p1 * v.p1 - dd * v.p * v.p2);
    if (disc < 0) {
      // The step from the real point x, applied to z = x + i·(entry value).
      const ComplexValue a = DivideComplex({dd * v.p, 0.0}, {v.p1, std::sqrt(-disc)});
      if (StepIsFinal(a, thr)) {
        converged = true;  // x itself is the root: the mode stays real
      } else {
        z = SubtractComplex({x, *zIm}, a);
        realMode = false;
      }
      continue;
    }
    double r = std::sqrt(disc);
    if (v.p1 < 0) r = -r;
    const double den = v.p1 + r;
    const double a = den == 0 ? 0.0 : dd * v.p / den;
    if (std::fabs(a) < thr) {
      converged = true;
    } else {
      x -= a;
    }
  }
  if (realMode) {
    *zRe = x;
    *zIm = -1.0;
  } else {
    *zRe = z.re;
    const bool real = std::fabs(z.im) < thr || QuadraticLeavesRemainder(c, n, z);
    *zIm = real ? -1.0 : std::fabs(z.im);
  }
  return converged;
}

bool PolyRootsLaguerre(int32_t n, double* c, double* re, double* im) {
  if (n <= 0) return false;
  const double inverse = 1.0 / c[0];
  for (int32_t k = 1; k <= n; ++k) c[k] *= inverse;
  c[0] = 1.0;
  int32_t d = RemoveZeroRoots(c, nullptr, n, re, im);
  bool pairFound = false;
  while (d >= 3) {
    if (KernelShouldStop()) return pairFound;
    ComplexValue z{NAN, -1.0};
    bool found = false;
    double bestResidual = HUGE_VAL;
    double bestRoot = NAN;
    for (int32_t attempt = 0; attempt < kStartingPoints && !found; ++attempt) {
      double zr = StartingPoint(attempt);
      double zi = -1.0;
      const bool ok = LaguerreRootReal(&zr, c, d, &zi, kLaguerreTolerance);
      if (ok && std::isfinite(zr) && std::isfinite(zi)) {
        z = {zr, zi};
        found = true;
        continue;
      }
      const double residual = ResidualSize(c, nullptr, d, {zr, zi < 0 ? 0.0 : zi});
      if (residual < bestResidual) {
        bestResidual = residual;
        bestRoot = zr;
      }
    }
    if (!found) z = {bestRoot, -1.0};
    if (z.im < 0) {
      re[d - 1] = z.re;
      im[d - 1] = 0.0;
      DeflateReal(c, d, z.re);
      d -= 1;
    } else {
      re[d - 1] = z.re;
      re[d - 2] = z.re;
      im[d - 1] = z.im;
      im[d - 2] = -z.im;
      pairFound = true;
      DeflatePair(c, d, z);
      d -= 2;
    }
  }
  if (d == 2) {
    if (QuadraticRoots(c, re, im)) pairFound = true;
  } else if (d == 1) {
    re[0] = -c[1] / c[0];
    im[0] = 0.0;
  }
  return pairFound;
}

void PolyRootsLaguerreComplex(int32_t n, double* cRe, double* cIm, double* re, double* im) {
  if (n <= 0) return;
  bool real = true;
  for (int32_t k = 0; k <= n && real; ++k) real = cRe[k] + cIm[k] == cRe[k];
  if (real) {
    PolyRootsLaguerre(n, cRe, re, im);
    return;
  }
  int32_t d = RemoveZeroRoots(cRe, cIm, n, re, im);
  while (d >= 2) {
    if (KernelShouldStop()) return;
    ComplexValue z{NAN, NAN};
    bool found = false;
    double bestResidual = HUGE_VAL;
    for (int32_t attempt = 0; attempt < kStartingPoints && !found; ++attempt) {
      double zr = StartingPoint(attempt);
      double zi = -1.0;
      const bool ok = LaguerreRootComplex(cRe, cIm, d, &zr, &zi, kLaguerreTolerance);
      if (ok && (attempt >= kComplexStartsBeforeAnyValue || IsFinite({zr, zi}))) {
        z = {zr, zi};
        found = true;
        continue;
      }
      const double residual = ResidualSize(cRe, cIm, d, {zr, zi});
      if (residual < bestResidual) {
        bestResidual = residual;
        z = {zr, zi};
      }
    }
    re[d - 1] = z.re;
    im[d - 1] = z.im;
    DeflateComplex(cRe, cIm, d, z);
    d -= 1;
  }
  if (d == 1) {
    const ComplexValue c0 = ComplexAt(cRe, cIm, 0);
    const ComplexValue c1 = ComplexAt(cRe, cIm, 1);
    const double size = SquaredModulus(c0);
    const ComplexValue q = MultiplyComplex(c1, ConjugateComplex(c0));
    re[0] = -q.re / size;
    im[0] = -q.im / size;
  }
}

bool PolyRootsReal(int32_t n, double* c, double* re, double* im, double* work) {
  if (n <= 0) return false;
  const int32_t d = RemoveZeroRoots(c, nullptr, n, re, im);
  if (d == 0) return false;
  if (d == 1) {
    re[0] = -c[1] / c[0];
    im[0] = 0.0;
    return false;
  }
  const int64_t dd = int64_t{d} * d;
  double* A = work;
  for (int64_t k = 0; k < dd; ++k) A[k] = 0.0;
  for (int32_t k = 0; k < d; ++k) A[k] = -c[k + 1] / c[0];
  for (int32_t i = 1; i < d; ++i) A[int64_t{i} * d + i - 1] = 1.0;
  // Balanced first: the entries of a companion matrix may span many orders
  // of magnitude, and the deflation test of the iteration then splits it
  // at the wrong places.
  BalanceMatrix(d, A, nullptr, work + dd);
  HessenbergReduce(d, A, reinterpret_cast<int32_t*>(work + dd));
  if (!HessenbergQrEig(d, A, re, im, kEpsilon)) {
    if (KernelShouldStop()) return false;
    return PolyRootsLaguerre(n, c, re, im);
  }
  PolishRealPolynomialRoots(c, d, re, im);
  for (int32_t k = 0; k < n; ++k) {
    if (im[k] != 0) return true;  // a NaN part is not 0
  }
  return false;
}

int64_t PolyRootsRealWorkSize(int32_t n) {
  return n > 0 ? int64_t{n} * n + n : 0;
}

void PolyRootsComplex(int32_t n, double* cRe, double* cIm, double* re, double* im, double* work) {
  if (n <= 0) return;
  const int32_t d = RemoveZeroRoots(cRe, cIm, n, re, im);
  if (d == 0) return;
  const ComplexValue lead = ComplexAt(cRe, cIm, 0);
  if (d == 1) {
    const ComplexValue q = DivideComplex(ComplexAt(cRe, cIm, 1), lead);
    re[0] = -q.re;
    im[0] = -q.im;
    return;
  }
  const int64_t dd = int64_t{d} * d;
  double* Are = work;
  double* Aim = work + dd;
  for (int64_t k = 0; k < 2 * dd; ++k) work[k] = 0.0;
  for (int32_t k = 0; k < d; ++k) {
    const ComplexValue q = DivideComplex(ComplexAt(cRe, cIm, k + 1), lead);
    Are[k] = -q.re;
    Aim[k] = -q.im;
  }
  for (int32_t i = 1; i < d; ++i) Are[int64_t{i} * d + i - 1] = 1.0;
  if (!SchurComplex(work + 2 * dd, Are, Aim, d, nullptr, nullptr)) {
    if (KernelShouldStop()) return;
    PolyRootsLaguerreComplex(n, cRe, cIm, re, im);
    return;
  }
  for (int32_t i = 0; i < d; ++i) {
    re[i] = Are[int64_t{i} * d + i];
    im[i] = Aim[int64_t{i} * d + i];
  }
}

int64_t PolyRootsComplexWorkSize(int32_t n) {
  return n > 0 ? 2 * int64_t{n} * n + 2 * int64_t{n} - 2 : 0;
}

}  // namespace kx
