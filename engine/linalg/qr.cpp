// Householder QR with optional column pivoting, real and complex. The
// pivoting keeps squared column norms of the unreduced rows and downdates
// them after each step; a downdate cancels badly when a column is nearly
// in the span of the chosen ones, so a norm that falls below 1e−8 of the
// value it was last computed from is computed again from the rows below
// (the rule of LAPACK's pivoted QR). When squares of the largest element
// would overflow or underflow, the matrix is first scaled by a power of
// two and R scaled back at the end (the reflectors do not change).
#include "engine/linalg/qr.h"

#include <cstdint>

#include "engine/linalg/householder.h"
#include "engine/linalg/power_of_two_scale.h"
#include "engine/status/kernel_stop.h"

namespace kx {

namespace {

constexpr double kRecomputeRatio = 1e-8;

// An m x n matrix, real (im null) or complex, with the pivoting state.
struct PivotedMatrix {
  double* re;
  double* im;
  int32_t m;
  int32_t n;
  int32_t* perm;
  double* norm;  // squared norms of the unreduced rows of each column
  double* last;  // the values they were last computed from
  double* At(double* part, int32_t r, int32_t c) const { return part + int64_t{r} * n + c; }
  double Square(int32_t r, int32_t c) const {
    const double a = *At(re, r, c);
    double s = a * a;
    if (im) {
      const double b = *At(im, r, c);
      s += b * b;
    }
    return s;
  }
};

double LargestElement(const PivotedMatrix& a) {
  const int64_t count = int64_t{a.m} * a.n;
  double largest = LargestMagnitude(a.re, count);
  if (a.im) {
    const double b = LargestMagnitude(a.im, count);
    if (b > largest) largest = b;
  }
  return largest;
}

void ScaleAll(double* part, int64_t count, double s) {
  for (int64_t k = 0; k < count; ++k) part[k] *= s;
}

// R and the columns the factorisation did not reach, times s; the
// reflector vectors of the steps 0 … done − 1 stay as they are.
void ScaleBackR(const PivotedMatrix& a, int32_t done, double s) {
  for (int32_t i = 0; i < a.m; ++i) {
    for (int32_t j = 0; j < a.n; ++j) {
      if (j < i && j < done) continue;
      *a.At(a.re, i, j) *= s;
      if (a.im) *a.At(a.im, i, j) *= s;
    }
  }
}

// norm[j] = Σ_{i ≥ from} |A(i, j)|² for the columns from … n − 1, rows
// summed in order.
void ComputeNorms(const PivotedMatrix& a, int32_t from, int32_t firstColumn) {
  for (int32_t j = firstColumn; j < a.n; ++j) a.norm[j] = 0.0;
  for (int32_t i = from; i < a.m; ++i) {
    for (int32_t j = firstColumn; j < a.n; ++j) a.norm[j] += a.Square(i, j);
  }
  for (int32_t j = firstColumn; j < a.n; ++j) a.last[j] = a.norm[j];
}

void RecomputeNorm(const PivotedMatrix& a, int32_t from, int32_t j) {
  double s = 0.0;
  for (int32_t i = from; i < a.m; ++i) s += a.Square(i, j);
  a.norm[j] = s;
  a.last[j] = s;
}

void SwapColumns(double* part, int32_t m, int32_t n, int32_t a, int32_t b) {
  for (int32_t r = 0; r < m; ++r) {
    double* row = part + int64_t{r} * n;
    const double t = row[a];
    row[a] = row[b];
    row[b] = t;
  }
}

// Brings the column with the largest remaining norm (the first on ties) to
// position k; false when that norm is exactly zero.
bool PivotColumn(const PivotedMatrix& a, int32_t k) {
  int32_t c = k;
  for (int32_t j = k + 1; j < a.n; ++j) {
    if (a.norm[j] > a.norm[c]) c = j;
  }
  if (a.norm[c] == 0) return false;
  if (c != k) {
    const int32_t p = a.perm[k];
    a.perm[k] = a.perm[c];
    a.perm[c] = p;
    const double best = a.norm[c];
    const double bestLast = a.last[c];
    a.norm[c] = a.norm[k];
    a.last[c] = a.last[k];
    a.norm[k] = best;
    a.last[k] = bestLast;
    SwapColumns(a.re, a.m, a.n, k, c);
    if (a.im) SwapColumns(a.im, a.m, a.n, k, c);
  }
  return true;
}

// After step k: norm[j] −= |A(k, j)|², computed again when it cancels.
void DowndateNorms(const PivotedMatrix& a, int32_t k) {
  for (int32_t j = k + 1; j < a.n; ++j) {
    a.norm[j] -= a.Square(k, j);
    if (a.norm[j] < kRecomputeRatio * a.last[j]) RecomputeNorm(a, k + 1, j);
  }
}

// Stores the m − k − 1 values of v below the diagonal of column k.
void StoreReflector(double* part, int32_t m, int32_t n, int32_t k, const double* v) {
  for (int32_t i = k + 1; i < m; ++i) part[int64_t{i} * n + k] = v[i - k - 1];
}

void ReflectStep(const PivotedMatrix& a, int32_t k, double* work, double* beta) {
  const int32_t len = a.m - k;
  const int64_t corner = int64_t{k} * a.n + k;
  double b = 0.0;
  if (a.im) {
    double* vRe = work;
    double* vIm = work + a.m;
    HouseholderVectorComplex(a.n, a.re + corner, a.im + corner, len, vRe, vIm, &b);
    HouseholderApplyLeftComplex(a.n - k, a.im + corner, a.re + corner, len, a.n, vRe, vIm, 1, b);
    StoreReflector(a.re, a.m, a.n, k, vRe);
    StoreReflector(a.im, a.m, a.n, k, vIm);
  } else {
    HouseholderVectorReal(a.re + corner, a.n, len, work, &b);
    HouseholderApplyLeftReal(a.re + corner, a.n, a.n - k, len, work, 1, b);
    StoreReflector(a.re, a.m, a.n, k, work);
  }
  if (beta) beta[k] = b;
}

void Factorise(const PivotedMatrix& a, double* beta, double* work) {
  const int64_t count = int64_t{a.m} * a.n;
  double scale = 1.0;
  if (a.perm) {
    scale = PowerOfTwoScaleFor(LargestElement(a));
    if (scale != 1) {
      ScaleAll(a.re, count, scale);
      if (a.im) ScaleAll(a.im, count, scale);
    }
    for (int32_t j = 0; j < a.n; ++j) a.perm[j] = j;
    ComputeNorms(a, 0, 0);
  }
  int32_t k = 0;
  for (; k < a.m && k < a.n; ++k) {
    if ((k & 3) == 3 && KernelShouldStop()) break;
    if (a.perm && !PivotColumn(a, k)) break;
    ReflectStep(a, k, work, beta);
    if (a.perm) DowndateNorms(a, k);
  }
  if (scale != 1) ScaleBackR(a, k, 1.0 / scale);
}

}  // namespace

void QrHouseholderReal(int32_t n, double* A, int32_t m, double* beta, int32_t* perm, double* work) {
  if (m <= 0 || n <= 0) {
    for (int32_t j = 0; perm && j < n; ++j) perm[j] = j;
    return;
  }
  double* norms = perm ? work + m : nullptr;
  const PivotedMatrix a{A, nullptr, m, n, perm, norms, perm ? norms + n : nullptr};
  Factorise(a, beta, work);
}

void QrHouseholderComplex(int32_t n, double* Are, double* Aim, int32_t m, double* beta,
                          int32_t* perm, double* work) {
  if (m <= 0 || n <= 0) {
    for (int32_t j = 0; perm && j < n; ++j) perm[j] = j;
    return;
  }
  double* norms = perm ? work + 2 * int64_t{m} : nullptr;
  const PivotedMatrix a{Are, Aim, m, n, perm, norms, perm ? norms + n : nullptr};
  Factorise(a, beta, work);
}

int64_t QrWorkSize(int32_t m, int32_t n, bool pivoting, bool complex) {
  const int64_t rows = m > 0 ? m : 0;
  const int64_t cols = n > 0 ? n : 0;
  return (complex ? 2 : 1) * rows + (pivoting ? 2 * cols : 0);
}

namespace {

void SetPartialIdentity(double* Q, int32_t m, int32_t q) {
  for (int32_t i = 0; i < m; ++i) {
    for (int32_t j = 0; j < q; ++j) Q[int64_t{i} * q + j] = i == j ? 1.0 : 0.0;
  }
}

int32_t ReflectorCount(int32_t m, int32_t q, int32_t n) {
  int32_t r = n < q ? n : q;
  return r < m ? r : m;
}

}  // namespace

void QrFormQReal(int32_t m, int32_t q, double* Q, const double* A, int32_t n, const double* beta) {
  if (m <= 0 || q <= 0) return;
  SetPartialIdentity(Q, m, q);
  for (int32_t j = ReflectorCount(m, q, n) - 1; j >= 0; --j) {
    if ((j & 3) == 3 && KernelShouldStop()) return;
    const int32_t len = m - j;
    const double* v = len > 1 ? A + int64_t{j + 1} * n + j : nullptr;
    HouseholderApplyLeftReal(Q + int64_t{j} * q, q, q, len, v, n, beta[j]);
  }
}

void QrFormQComplex(int32_t m, int32_t q, const double* Are, const double* Aim, int32_t n,
                    const double* beta, double* Qre, double* Qim) {
  if (m <= 0 || q <= 0) return;
  SetPartialIdentity(Qre, m, q);
  for (int64_t k = 0; k < int64_t{m} * q; ++k) Qim[k] = 0.0;
  for (int32_t j = ReflectorCount(m, q, n) - 1; j >= 0; --j) {
    if ((j & 3) == 3 && KernelShouldStop()) return;
    const int32_t len = m - j;
    const int64_t first = int64_t{j + 1} * n + j;
    const double* vRe = len > 1 ? Are + first : nullptr;
    const double* vIm = len > 1 ? Aim + first : nullptr;
    HouseholderApplyLeftComplex(q, Qim + int64_t{j} * q, Qre + int64_t{j} * q, len, q, vRe, vIm, n,
                                beta[j]);
  }
}

void ZeroBelowDiagonal(double* A, int32_t width, int32_t height) {
  for (int32_t i = 1; i < height; ++i) {
    const int32_t end = i < width ? i : width;
    for (int32_t j = 0; j < end; ++j) A[int64_t{i} * width + j] = 0.0;
  }
}

}  // namespace kx
