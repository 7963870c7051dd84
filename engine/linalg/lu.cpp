// LU factorisation kernels: the pivot stays on the diagonal unless a
// strictly larger entry lies below it; multipliers are divisions by the
// pivot (complex: the product with its conjugate over its squared modulus).
#include "engine/linalg/lu.h"

#include <cmath>

#include "engine/status/kernel_stop.h"
#include "engine/linalg/row_ops.h"

namespace kx {

namespace {

// Exchanges all n columns, so multipliers already stored left of the diagonal move with their row
// and L stays consistent with perm.
void SwapRows(double* a, int64_t r1, int64_t r2, int32_t n) {
  double* x = a + r1 * n;
  double* y = a + r2 * n;
  for (int32_t j = 0; j < n; ++j) {
    const double t = x[j];
    x[j] = y[j];
    y[j] = t;
  }
}

}  // namespace

void LuDecomposeReal(double* A, int32_t m, int32_t n, int32_t* perm) {
  for (int32_t i = 0; i < m; ++i) perm[i] = i;
  // The last row has nothing below it to eliminate: a 2 x 4 matrix takes one step, a 4 x 2 matrix
  // two.
  for (int32_t k = 0; k < n && k < m - 1; ++k) {
    // Polled at k = 3, 7, 11 and so on; a stop leaves A partly factored, with perm matching the
    // interchanges made so far.
    if ((k & 3) == 3 && KernelShouldStop()) return;
    int32_t p = k;
    double best = std::fabs(A[int64_t{k} * n + k]);
    for (int32_t r = k + 1; r < m; ++r) {
      const double v = std::fabs(A[int64_t{r} * n + k]);
      if (v > best) {
        best = v;
        p = r;
      }
    }
    const int32_t t = perm[k];
    perm[k] = perm[p];
    perm[p] = t;
    if (p != k) SwapRows(A, k, p, n);
    const double* pivotRow = A + int64_t{k} * n;
    const double pivot = pivotRow[k];
    // The pivot has the largest magnitude found, so a zero here means there is nothing to
    // eliminate, and the zeros below already serve as multipliers.
    if (pivot == 0) continue;
    for (int32_t r = k + 1; r < m; ++r) {
      double* row = A + int64_t{r} * n;
      const double l = row[k] / pivot;
      row[k] = l;
      // Starts right of column k, whose slot now holds the multiplier instead of the eliminated
      // zero.
      SubtractScaledRow(row + k + 1, pivotRow + k + 1, n - k - 1, l);
    }
  }
}

void LuDecomposeComplex(double* Are, double* Aim, int32_t m, int32_t n, int32_t* perm) {
  for (int32_t i = 0; i < m; ++i) perm[i] = i;
  for (int32_t k = 0; k < n && k < m - 1; ++k) {
    if ((k & 3) == 3 && KernelShouldStop()) return;
    const int64_t diag = int64_t{k} * n + k;
    int32_t p = k;
    // Squared moduli order the candidates as the moduli would, without square roots: 3 + 4i (25)
    // beats 4 (16).
    double best = Are[diag] * Are[diag] + Aim[diag] * Aim[diag];
    for (int32_t r = k + 1; r < m; ++r) {
      const int64_t at = int64_t{r} * n + k;
      const double v = Are[at] * Are[at] + Aim[at] * Aim[at];
      if (v > best) {
        best = v;
        p = r;
      }
    }
    const int32_t t = perm[k];
    perm[k] = perm[p];
    perm[p] = t;
    if (p != k) {
      SwapRows(Are, k, p, n);
      SwapRows(Aim, k, p, n);
    }
    const double a = Are[diag];
    const double b = Aim[diag];
    const double modulus2 = a * a + b * b;
    if (modulus2 == 0) continue;
    const double* pr = Are + int64_t{k} * n;
    const double* pi = Aim + int64_t{k} * n;
    for (int32_t r = k + 1; r < m; ++r) {
      double* rr = Are + int64_t{r} * n;
      double* ri = Aim + int64_t{r} * n;
      // l = A(r, k) · conj(pivot) / |pivot|²
      const double x = rr[k];
      const double y = ri[k];
      // For the entry 1 + 2i and pivot 3 + 4i, lr = 11/25 = 0.44 and li = 2/25 = 0.08.
      const double lr = (x * a + y * b) / modulus2;
      const double li = (y * a - x * b) / modulus2;
      rr[k] = lr;
      ri[k] = li;
      SubtractScaledRowComplex(rr + k + 1, ri + k + 1, pr + k + 1, pi + k + 1, n - k - 1, lr, li);
    }
  }
}

}  // namespace kx
