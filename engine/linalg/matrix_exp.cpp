// Matrix exponential: A is scaled by the smallest power of two b with
// ‖A‖∞ < b/2 (for any norm: a cap on b would leave large norms far outside
// the range of the approximant), the Padé sums X = I + Σ c_k·A^k and
// D = I + Σ (−1)^k c_k·A^k (k = 1 … 6) are built with five products,
// D·Y = X is solved by elimination, and Y is squared log2(b) times. All
// storage is the caller's work area and X.
#include "engine/linalg/matrix_exp.h"

#include <cmath>
#include <cstring>

#include "engine/linalg/elimination.h"
#include "engine/linalg/matrix_product.h"
#include "engine/math/elementary.h"
#include "engine/status/kernel_stop.h"

namespace kx {

namespace {

constexpr double kLargestScale = 0x1p1023;  // the largest power of two
constexpr int32_t kPadeDegree = 6;

// The smallest power of two b with norm < b/2; *doublings receives
// log2(b). A norm that is not finite gives b = 1 (the result is not finite
// either way); norms from 2^1022 on get b = 2^1023.
double ScaleForNorm(double norm, int32_t* doublings) {
  double b = 1.0;
  int32_t count = 0;
  while (std::isfinite(norm) && norm >= b / 2 && b < kLargestScale) {
    b *= 2;
    ++count;
  }
  *doublings = count;
  return b;
}

// P = A·P for n x n real matrices, column by column through buffer (n).
void MultiplyIntoRightFactorReal(int32_t n, const double* A, double* P, double* buffer) {
  for (int32_t j = 0; j < n; ++j) {
    if (KernelShouldStop()) return;
    for (int32_t i = 0; i < n; ++i) {
      const double* a = A + int64_t{i} * n;
      double s = 0.0;
      for (int32_t t = 0; t < n; ++t) s += a[t] * P[int64_t{t} * n + j];
      buffer[i] = s;
    }
    for (int32_t i = 0; i < n; ++i) P[int64_t{i} * n + j] = buffer[i];
  }
}

// The same for complex matrices in one block each; buffer: 2n.
void MultiplyIntoRightFactorComplex(int32_t n, const double* A, double* P, double* buffer) {
  const int64_t nn = int64_t{n} * n;
  const double* Are = A;
  const double* Aim = A + nn;
  double* Pre = P;
  double* Pim = P + nn;
  for (int32_t j = 0; j < n; ++j) {
    if (KernelShouldStop()) return;
    for (int32_t i = 0; i < n; ++i) {
      const double* ar = Are + int64_t{i} * n;
      const double* ai = Aim + int64_t{i} * n;
      double sr = 0.0;
      double si = 0.0;
      for (int32_t t = 0; t < n; ++t) {
        const int64_t tj = int64_t{t} * n + j;
        sr += ar[t] * Pre[tj] - ai[t] * Pim[tj];
        si += ar[t] * Pim[tj] + ai[t] * Pre[tj];
      }
      buffer[i] = sr;
      buffer[n + i] = si;
    }
    for (int32_t i = 0; i < n; ++i) {
      Pre[int64_t{i} * n + j] = buffer[i];
      Pim[int64_t{i} * n + j] = buffer[n + i];
    }
  }
}

// X = I + ½·A and D = I − ½·A over `parts` blocks of n x n (the identity
// only in the first).
void StartPadeSums(int32_t n, int32_t parts, const double* A, double* X, double* D) {
  const int64_t nn = int64_t{n} * n;
  for (int32_t part = 0; part < parts; ++part) {
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < n; ++j) {
        const int64_t at = part * nn + int64_t{i} * n + j;
        const double identity = (part == 0 && i == j) ? 1.0 : 0.0;
        X[at] = identity + 0.5 * A[at];
        D[at] = identity - 0.5 * A[at];
      }
    }
  }
}

// X += c·P; D += c·P for even k, D −= c·P for odd k.
void AddPadeTerm(int64_t cells, int32_t k, double c, const double* P, double* X, double* D) {
  for (int64_t at = 0; at < cells; ++at) {
    const double term = c * P[at];
    X[at] = X[at] + term;
    D[at] = (k % 2 == 0) ? D[at] + term : D[at] - term;
  }
}

// c_k = c_{k−1}·(7 − k)/(k·(13 − k)), c_1 = ½.
double NextPadeCoefficient(double previous, int32_t k) {
  return previous * static_cast<double>(kPadeDegree + 1 - k) /
         static_cast<double>(k * (2 * kPadeDegree + 1 - k));
}

// Squares X `doublings` times, alternating the destination between P and
// X; the result ends in X.
void SquareRepeatedly(int32_t n, bool complex, int32_t doublings, double* X, double* P) {
  double* source = X;
  double* destination = P;
  for (int32_t s = 0; s < doublings; ++s) {
    if (complex) {
      MultiplyComplexMatrices(n, n, n, source, source, destination);
    } else {
      MultiplyRealMatrices(n, n, n, source, source, destination);
    }
    double* t = source;
    source = destination;
    destination = t;
  }
  if (source != X) {
    const int64_t cells = int64_t{n} * n * (complex ? 2 : 1);
    std::memcpy(X, source, static_cast<size_t>(cells) * sizeof(double));
  }
}

void ScaleBy(double* A, int64_t cells, double b) {
  for (int64_t k = 0; k < cells; ++k) A[k] = A[k] / b;
}

// True when every element below (or every element above) the diagonal of
// the n x n matrix re (+ i·im when im is not null) is zero and all are
// finite (an Inf or a NaN makes the whole result NaN).
bool IsTriangular(const double* re, const double* im, int32_t n) {
  bool upper = true;
  bool lower = true;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      const int64_t at = int64_t{i} * n + j;
      if (!std::isfinite(re[at]) || (im != nullptr && !std::isfinite(im[at]))) return false;
      if (re[at] == 0 && (im == nullptr || im[at] == 0)) continue;
      if (j < i) upper = false;
      if (j > i) lower = false;
    }
  }
  return upper || lower;
}

// The diagonal of e^A for a triangular A is e^(a_ii) exactly (as exp gives it); the squarings
// lose digits there when the norm is large (A scaled by b, a power of two,
// so b·A_ii is the original element).
void ExactTriangularDiagonalReal(int32_t n, const double* A, double b, double* X) {
  for (int32_t i = 0; i < n; ++i) {
    const int64_t at = int64_t{i} * n + i;
    X[at] = ElementaryExp(A[at] * b);
  }
}

void ExactTriangularDiagonalComplex(int32_t n, const double* A, double b, double* X) {
  const int64_t nn = int64_t{n} * n;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t at = int64_t{i} * n + i;
    const double magnitude = ElementaryExp(A[at] * b);
    const double angle = A[nn + at] * b;
    X[at] = magnitude * ElementaryCos(angle);
    X[nn + at] = angle == 0 ? 0.0 : magnitude * ElementarySin(angle);
  }
}

}  // namespace

double MatrixNorm1Real(const double* A, int32_t n) {
  double best = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double* row = A + int64_t{i} * n;
    double s = 0.0;
    for (int32_t j = 0; j < n; ++j) s += std::fabs(row[j]);
    if (std::isnan(s)) return s;
    if (s > best) best = s;
  }
  return best;
}

double MatrixNorm1Complex(const double* re, const double* im, int32_t n) {
  double best = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double* r = re + int64_t{i} * n;
    const double* m = im + int64_t{i} * n;
    double s = 0.0;
    for (int32_t j = 0; j < n; ++j) s += std::sqrt(r[j] * r[j] + m[j] * m[j]);
    if (std::isnan(s)) return s;
    if (s > best) best = s;
  }
  return best;
}

void MatrixExpReal(int32_t n, double* A, double* X, double* work) {
  if (n <= 0) return;
  const int64_t nn = int64_t{n} * n;
  double* buffer = work;
  double* P = work + n;
  double* D = P + nn;
  int32_t doublings = 0;
  const bool triangular = IsTriangular(A, nullptr, n);
  const double b = ScaleForNorm(MatrixNorm1Real(A, n), &doublings);
  ScaleBy(A, nn, b);
  std::memcpy(P, A, static_cast<size_t>(nn) * sizeof(double));
  StartPadeSums(n, 1, A, X, D);
  double c = 0.5;
  for (int32_t k = 2; k <= kPadeDegree; ++k) {
    MultiplyIntoRightFactorReal(n, A, P, buffer);
    c = NextPadeCoefficient(c, k);
    AddPadeTerm(nn, k, c, P, X, D);
  }
  // The row buffer, no longer needed, holds the solve's permutation.
  SolveLeftReal(n, D, X, n, reinterpret_cast<int32_t*>(buffer), 0);
  SquareRepeatedly(n, false, doublings, X, P);
  if (triangular) ExactTriangularDiagonalReal(n, A, b, X);
}

void MatrixExpComplex(int32_t n, double* A, double* X, double* work) {
  if (n <= 0) return;
  const int64_t nn = int64_t{n} * n;
  double* buffer = work;
  double* P = work + 2 * int64_t{n};
  double* D = P + 2 * nn;
  int32_t doublings = 0;
  const bool triangular = IsTriangular(A, A + nn, n);
  const double b = ScaleForNorm(MatrixNorm1Complex(A, A + nn, n), &doublings);
  ScaleBy(A, 2 * nn, b);
  std::memcpy(P, A, static_cast<size_t>(2 * nn) * sizeof(double));
  StartPadeSums(n, 2, A, X, D);
  double c = 0.5;
  for (int32_t k = 2; k <= kPadeDegree; ++k) {
    MultiplyIntoRightFactorComplex(n, A, P, buffer);
    c = NextPadeCoefficient(c, k);
    AddPadeTerm(2 * nn, k, c, P, X, D);
  }
  SolveLeftComplex(D, X, n, n, reinterpret_cast<int32_t*>(buffer));
  SquareRepeatedly(n, true, doublings, X, P);
  if (triangular) ExactTriangularDiagonalComplex(n, A, b, X);
}

int64_t MatrixExpRealWorkSize(int32_t n) { return n > 0 ? int64_t{n} * (2 * int64_t{n} + 1) : 0; }

int64_t MatrixExpComplexWorkSize(int32_t n) {
  return n > 0 ? int64_t{n} * (4 * int64_t{n} + 2) : 0;
}

void ScalarPowerMatrixReal(double x, double* A, int32_t n, double* X, double* work) {
  if (n <= 0) return;
  const double l = std::log(x);
  for (int64_t k = int64_t{n} * n - 1; k >= 0; --k) A[k] *= l;
  MatrixExpReal(n, A, X, work);
}

void ScalarPowerMatrixComplex(double* A, int32_t n, double* X, double* work, double re,
                              double im) {
  if (n <= 0) return;
  const int64_t nn = int64_t{n} * n;
  const double l = 0.5 * std::log(re * re + im * im);
  const double theta = std::atan2(im, re);
  double* Are = A;
  double* Aim = A + nn;
  for (int64_t k = 0; k < nn; ++k) {
    const double a = Are[k];
    const double c = Aim[k];
    Are[k] = l * a - theta * c;
    Aim[k] = theta * a + l * c;
  }
  MatrixExpComplex(n, A, X, work);
}

}  // namespace kx
