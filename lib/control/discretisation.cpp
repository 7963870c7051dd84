// Holds through the exponential of augmented matrices, and the matched
// pole-zero mapping through the roots.
#include "lib/control/discretisation.h"

#include <algorithm>
#include <cmath>

#include "lib/control/model_conversion.h"
#include "engine/core/builtin_api.h"

namespace kx {

namespace {

int64_t Square(int64_t x) { return x * x; }

// M (s x s) zero but for its first n rows: [A·T, B·T] (B of q columns).
void FillAugmented(double* M, int32_t s, const double* A, const double* B, int32_t n, int32_t q,
                   double T) {
  std::fill(M, M + Square(s), 0.0);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) M[int64_t{i} * s + j] = A[int64_t{i} * n + j] * T;
    for (int32_t j = 0; j < q; ++j) M[int64_t{i} * s + n + j] = B[int64_t{i} * q + j] * T;
  }
}

// The hold proper, on the companion form of num/den; accurate while the
// entries of e^{AT} and of its integral are of one size (T of the order of
// the time unit of the coefficients).
void ZohOfCompanion(const double* num, int32_t m, const double* den, int32_t n, double T,
                    double* outNum, double* outDen, double* work) {
  const double a0 = den[0];
  if (n <= 0) {  // a static gain
    outDen[0] = 1.0;
    if (outNum != nullptr) outNum[0] = num[0] / a0;
    return;
  }
  const int32_t s = n + 1;
  double* M = work;
  double* E = M + Square(s);
  double* expWork = E + Square(s);
  // M = T times the transpose of the augmented companion matrix [[A, B],
  // [0, 0]].
  std::fill(M, M + Square(s), 0.0);
  for (int32_t i = 0; i < n; ++i) M[int64_t{i} * s] = -T * den[i + 1] / a0;
  for (int32_t i = 0; i + 1 < n; ++i) M[int64_t{i} * s + i + 1] = T;
  M[int64_t{n} * s] = T;
  MatrixExpReal(s, M, E, expWork);
  // Φ = E[0 … n−1][0 … n−1], g = E[n][0 … n−1].
  double* phi = M;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) phi[int64_t{i} * n + j] = E[int64_t{i} * s + j];
  }
  double* charWork = expWork;
  CharPolyReal(phi, n, charWork, outDen);
  if (outNum == nullptr) return;
  const double* g = E + int64_t{n} * s;
  double* c = charWork + CharPolyRealWorkSize(n);
  double* r = c + n;
  const bool biproper = m == n;
  for (int32_t i = 0; i < n; ++i) c[i] = 0.0;
  if (biproper) {
    for (int32_t i = 0; i < n; ++i) c[i] = num[i + 1] - den[i + 1] * num[0] / a0;
  } else {
    for (int32_t k = 0; k <= m; ++k) c[n - m - 1 + k] = num[k];
  }
  // det(zI − Φ + c·g) − det(zI − Φ) = g·adj(zI − Φ)·c
  double* W = M;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) W[int64_t{i} * n + j] = E[int64_t{i} * s + j] - c[i] * g[j];
  }
  CharPolyReal(W, n, charWork, r);
  if (biproper) {
    for (int32_t j = 0; j <= n; ++j) outNum[j] = ((num[0] - 1) * outDen[j] + r[j]) / a0;
  } else {
    for (int32_t j = 1; j <= n; ++j) outNum[j - 1] = (r[j] - outDen[j]) / a0;
  }
}

int64_t ZohOfCompanionWorkSize(int32_t n) {
  const int64_t s = int64_t{std::max(n, 0)} + 1;
  return 4 * Square(s) + s;
}

// The binary exponent of the largest finite magnitude among x[0 … count−1];
// 0 when there is none.
int LargestExponent(const double* x, int32_t count) {
  double largest = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (std::isfinite(x[k])) largest = std::max(largest, std::fabs(x[k]));
  }
  return largest > 0 ? std::ilogb(largest) : 0;
}

using TfHold = void (*)(const double* num, int32_t m, const double* den, int32_t n, double T,
                        double* outNum, double* outDen, double* work);

// A small T leaves the first entries of a hold's input vector (T^n/n!,
// T^(n-1)/(n-1)!, ...) far below the rounding of the others, and the
// numerator, of order T^(n-m), lost most of its digits. The hold is
// computed instead in the time unit h = 2^ilogb(T): s = σ/h turns num/den
// into h^(n-m)·num'(σ)/den'(σ) with num'_k = num_k·h^k and den'_k =
// den_k·h^k, held at the period T/h in [1, 2). The numerator of a hold is
// linear in num, and the denominator's scale cancels: both are brought
// near 1 as well, so that coefficients near the ends of the double range
// neither overflow nor vanish against the unit entries of the companion
// form. Powers of two keep every change of scale exact. work: 2(n + 1)
// cells, then the hold's own.
void HoldInTimeUnit(TfHold hold, int32_t numLength, const TransferView& model, double T,
                    double* outNum, double* outDen, double* work) {
  const double* num = model.num;
  const double* den = model.den;
  const int32_t m = model.numDegree;
  const int32_t n = model.denDegree;
  double* scaledNum = work;
  double* scaledDen = scaledNum + n + 1;
  double* holdWork = scaledDen + n + 1;
  if (n <= 0 || !std::isfinite(T) || T <= 0) {
    hold(num, m, den, n, T, outNum, outDen, holdWork);
    return;
  }
  const int unit = std::ilogb(T);
  for (int32_t k = 0; k <= m; ++k) scaledNum[k] = std::ldexp(num[k], unit * k);
  for (int32_t k = 0; k <= n; ++k) scaledDen[k] = std::ldexp(den[k], unit * k);
  const int numScale = LargestExponent(scaledNum, m + 1);
  const int denScale = LargestExponent(scaledDen, 1);
  for (int32_t k = 0; k <= m; ++k) scaledNum[k] = std::ldexp(scaledNum[k], -numScale);
  for (int32_t k = 0; k <= n; ++k) scaledDen[k] = std::ldexp(scaledDen[k], -denScale);
  hold(scaledNum, m, scaledDen, n, std::ldexp(T, -unit), outNum, outDen, holdWork);
  if (outNum == nullptr) return;
  const int outScale = unit * (n - m) + numScale - denScale;
  for (int32_t j = 0; j < numLength; ++j) outNum[j] = std::ldexp(outNum[j], outScale);
}

}  // namespace

void TfToDiscreteZoh(const double* num, int32_t m, const double* den, int32_t n, double T,
                     double* outNum, double* outDen, double* work) {
  HoldInTimeUnit(ZohOfCompanion, m == n ? n + 1 : n, TransferView{num, m, den, n}, T, outNum,
                 outDen, work);
}

int64_t TfToDiscreteZohWorkSize(int32_t n) {
  return 2 * (int64_t{std::max(n, 0)} + 1) + ZohOfCompanionWorkSize(n);
}

void SsToDiscreteZoh(const double* A, const double* B, int32_t n, int32_t q, double T, double* Ad,
                     double* Bd, double* work) {
  const int32_t s = n + q;
  if (s <= 0) return;
  double* M = work;
  double* E = M + Square(s);
  FillAugmented(M, s, A, B, n, q, T);
  MatrixExpReal(s, M, E, E + Square(s));
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) Ad[int64_t{i} * n + j] = E[int64_t{i} * s + j];
    for (int32_t j = 0; j < q; ++j) Bd[int64_t{i} * q + j] = E[int64_t{i} * s + n + j];
  }
}

int64_t SsToDiscreteZohWorkSize(int32_t n, int32_t q) {
  const int64_t s = int64_t{std::max(n, 0)} + std::max(q, 0);
  return 4 * Square(s) + s;
}

void SsToDiscreteFoh(const StateSpaceView& model, double T, const StateSpaceOut& out, double* x0,
                     const double* u0, double* work) {
  const double* A = model.A;
  const double* B = model.B;
  const double* C = model.C;
  const double* D = model.D;
  const int32_t n = model.n;
  const int32_t q = model.nu;
  const int32_t p = model.ny;
  double* Ad = out.A;
  double* Bd = out.B;
  double* Dd = out.D;
  const int32_t s = n + 2 * q;
  double* M = work;
  double* E = M + Square(s);
  FillAugmented(M, s, A, B, n, q, T);
  for (int32_t j = 0; j < q; ++j) M[int64_t{n + j} * s + n + q + j] = 1.0;
  if (s > 0) MatrixExpReal(s, M, E, E + Square(s));
  // Φ = E11, Γ1 = E12, Γ2 = E13.
  auto phi = [&](int32_t i, int32_t j) { return E[int64_t{i} * s + j]; };
  auto gamma1 = [&](int32_t i, int32_t j) { return E[int64_t{i} * s + n + j]; };
  auto gamma2 = [&](int32_t i, int32_t j) { return E[int64_t{i} * s + n + q + j]; };
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) Ad[int64_t{i} * n + j] = phi(i, j);
    for (int32_t j = 0; j < q; ++j) {
      double sum = 0;
      for (int32_t k = 0; k < n; ++k) sum += phi(i, k) * gamma2(k, j);
      Bd[int64_t{i} * q + j] = gamma1(i, j) - gamma2(i, j) + sum;
    }
  }
  for (int32_t i = 0; i < p; ++i) {
    for (int32_t j = 0; j < q; ++j) {
      double sum = D != nullptr ? D[int64_t{i} * q + j] : 0.0;
      for (int32_t k = 0; k < n; ++k) sum += C[int64_t{i} * n + k] * gamma2(k, j);
      Dd[int64_t{i} * q + j] = sum;
    }
  }
  if (x0 == nullptr) return;
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0;
    for (int32_t j = 0; j < q; ++j) sum += gamma2(i, j) * u0[j];
    x0[i] -= sum;
  }
}

int64_t SsToDiscreteFohWorkSize(int32_t n, int32_t q) {
  const int64_t s = int64_t{std::max(n, 0)} + 2 * int64_t{std::max(q, 0)};
  return 4 * Square(s) + s;
}

namespace {

// The triangle hold proper, through the companion realisation; accurate
// for T of the order of the time unit, as ZohOfCompanion.
void FohOfCompanion(const double* num, int32_t m, const double* den, int32_t n, double T,
                    double* outNum, double* outDen, double* work) {
  const int64_t nn = Square(n);
  double* A = work + std::max(SsToDiscreteFohWorkSize(n, 1), SsToTfWorkSize(n));
  double* B = A + nn;
  double* C = B + n;
  double* D = C + n;
  double* Ad = D + 1;
  double* Bd = Ad + nn;
  double* Dd = Bd + n;
  TfToSsCompanion(den, n, num, m, 1, A, B, C, D);
  SsToDiscreteFoh(StateSpaceView{.A = A, .B = B, .C = C, .D = D, .n = n, .nu = 1, .ny = 1}, T,
                  StateSpaceOut{.A = Ad, .B = Bd, .C = nullptr, .D = Dd}, nullptr, nullptr, work);
  const StateSpaceView discrete{.A = Ad, .B = Bd, .C = C, .D = Dd, .n = n, .nu = 1, .ny = 1};
  SsToTf(discrete, 0, outNum, outDen, work);
}

int64_t FohOfCompanionWorkSize(int32_t n) {
  const int64_t k = std::max(n, 0);
  return k * (2 * k + 3) + 2 + std::max(SsToDiscreteFohWorkSize(n, 1), SsToTfWorkSize(n));
}

}  // namespace

void TfToDiscreteFoh(const double* num, int32_t m, const double* den, int32_t n, double T,
                     double* outNum, double* outDen, double* work) {
  HoldInTimeUnit(FohOfCompanion, n + 1, TransferView{num, m, den, n}, T, outNum, outDen, work);
}

int64_t TfToDiscreteFohWorkSize(int32_t n) {
  return 2 * (int64_t{std::max(n, 0)} + 1) + FohOfCompanionWorkSize(n);
}

double MatchedPoleZero(const double* poly, int32_t d, int32_t e, double T, double* out,
                       double* work) {
  const int32_t total = d + e;
  double* re = work;
  double* im = re + total;
  double* copy = im + total;  // d + 1, later the imaginary coefficient parts
  double* rootWork = copy + std::max(d, total) + 1;
  std::copy(poly, poly + d + 1, copy);
  if (d > 0) PolyRootsReal(d, copy, re, im, rootWork);
  double atOneRe = 1.0;
  double atOneIm = 0.0;
  for (int32_t k = 0; k < d; ++k) {
    const double magnitude = std::exp(re[k] * T);
    const double angle = im[k] * T;
    // 1 − e^{rT} = −(expm1(aT)·cos(bT) − 2·sin²(bT/2)) − i·e^{aT}·sin(bT).
    const double half = std::sin(angle / 2);
    const double factorRe = -(std::expm1(re[k] * T) * std::cos(angle) - 2 * half * half);
    const double factorIm = -magnitude * std::sin(angle);
    const double productRe = atOneRe * factorRe - atOneIm * factorIm;
    atOneIm = atOneRe * factorIm + atOneIm * factorRe;
    atOneRe = productRe;
    re[k] = magnitude * std::cos(angle);
    im[k] = magnitude * std::sin(angle);
  }
  for (int32_t k = d; k < total; ++k) {
    re[k] = -1.0;
    im[k] = 0.0;
  }
  PolyFromComplexRoots(re, im, total, out, copy);
  return std::ldexp(atOneRe, e);
}

int64_t MatchedPoleZeroWorkSize(int32_t degree) {
  const int64_t d = std::max(degree, 0);
  return 3 * d + 1 + PolyRootsRealWorkSize(degree);
}

void MatchedPoleZeroTf(const double* num, int32_t m, const double* den, int32_t n, double T,
                       double* outNum, double* outDen, double* work) {
  const double denAtOne = MatchedPoleZero(den, n, 0, T, outDen, work);
  if (outNum == nullptr) return;
  const int32_t extra = m < n ? n - m - 1 : 0;
  const int32_t length = std::max(m, n - 1) + 1;
  const double numAtOne = MatchedPoleZero(num, m, extra, T, outNum, work);
  // The gain at z = 1 matches the gain at s = 0.
  const double k = denAtOne * num[m] / (numAtOne * den[n]);
  for (int32_t j = 0; j < length; ++j) outNum[j] *= k;
}

int64_t MatchedPoleZeroTfWorkSize(int32_t m, int32_t n) {
  return MatchedPoleZeroWorkSize(std::max(m, n));
}

}  // namespace kx
