// Cholesky factorisation, column by column: the transpose L of R is built
// in the strict lower triangle (row j of L then holds the column of R that
// the next columns need, contiguous), and moved into the upper triangle at
// the end. The pivot subtracts its squares one by one from the last; the
// other inner products run over contiguous rows of L with four partial
// sums.
#include "engine/linalg/cholesky.h"

#include <cmath>

#include "engine/status/kernel_stop.h"

namespace kx {

namespace {

// Σ_{k < count} x[k]·y[k] with four partial sums, combined as
// (s0 + s1) + (s2 + s3), then the remainder in order.
double Dot(const double* x, const double* y, int32_t count) {
  double s0 = 0.0;
  double s1 = 0.0;
  double s2 = 0.0;
  double s3 = 0.0;
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    s0 += x[k] * y[k];
    s1 += x[k + 1] * y[k + 1];
    s2 += x[k + 2] * y[k + 2];
    s3 += x[k + 3] * y[k + 3];
  }
  double s = (s0 + s1) + (s2 + s3);
  for (; k < count; ++k) s += x[k] * y[k];
  return s;
}

// Σ conj(x[k])·y[k], the same way for each part.
void DotConjugate(const double* xr, const double* xi, const double* yr, const double* yi,
                  int32_t count, double* sr, double* si) {
  double r[4] = {0.0, 0.0, 0.0, 0.0};
  double i[4] = {0.0, 0.0, 0.0, 0.0};
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    for (int32_t t = 0; t < 4; ++t) {
      r[t] += xr[k + t] * yr[k + t] + xi[k + t] * yi[k + t];
      i[t] += xr[k + t] * yi[k + t] - xi[k + t] * yr[k + t];
    }
  }
  double a = (r[0] + r[1]) + (r[2] + r[3]);
  double b = (i[0] + i[1]) + (i[2] + i[3]);
  for (; k < count; ++k) {
    a += xr[k] * yr[k] + xi[k] * yi[k];
    b += xr[k] * yi[k] - xi[k] * yr[k];
  }
  *sr = a;
  *si = b;
}

// a(e, j) = a(j, e), a(j, e) = 0 for e < j: L's transpose into the upper
// triangle.
void MoveLowerToUpper(double* A, int32_t n) {
  for (int32_t j = 1; j < n; ++j) {
    for (int32_t e = 0; e < j; ++e) {
      A[int64_t{e} * n + j] = A[int64_t{j} * n + e];
      A[int64_t{j} * n + e] = 0.0;
    }
  }
}

}  // namespace

bool CholeskyReal(int32_t n, double* A) {
  for (int32_t j = 0; j < n; ++j) {
    if ((j & 3) == 3 && KernelShouldStop()) return true;
    double* lj = A + int64_t{j} * n;  // row j of L: l(j, 0 … j − 1)
    double d = lj[j];
    for (int32_t k = j - 1; k >= 0; --k) d -= lj[k] * lj[k];
    if (d <= 0) return false;
    const double f = std::sqrt(d);
    for (int32_t r = j + 1; r < n; ++r) {
      double* lr = A + int64_t{r} * n;
      lr[j] = (lj[r] - Dot(lj, lr, j)) / f;
    }
    lj[j] = f;
  }
  MoveLowerToUpper(A, n);
  return true;
}

bool CholeskyComplex(double* re, double* im, int32_t n) {
  for (int32_t j = 0; j < n; ++j) {
    if ((j & 3) == 3 && KernelShouldStop()) return true;
    double* ljr = re + int64_t{j} * n;
    double* lji = im + int64_t{j} * n;
    double d = ljr[j];
    for (int32_t k = j - 1; k >= 0; --k) d -= ljr[k] * ljr[k] + lji[k] * lji[k];
    if (d <= 0) return false;
    const double f = std::sqrt(d);
    for (int32_t r = j + 1; r < n; ++r) {
      double* lrr = re + int64_t{r} * n;
      double* lri = im + int64_t{r} * n;
      double sr = 0.0;
      double si = 0.0;
      DotConjugate(ljr, lji, lrr, lri, j, &sr, &si);
      lrr[j] = (ljr[r] - sr) / f;
      lri[j] = (lji[r] - si) / f;
    }
    ljr[j] = f;
  }
  MoveLowerToUpper(re, n);
  MoveLowerToUpper(im, n);
  return true;
}

}  // namespace kx
