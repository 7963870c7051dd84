// Householder reflectors and Hessenberg reduction. The vector kernels scale
// by the largest element (multiplying by its reciprocal) before they sum
// squares, so no square overflows or underflows; every sum runs in
// increasing index order in one accumulator. The left applications walk
// the block row by row, a chunk of columns at a time, each column's sum
// still taken in increasing row order. The reductions apply each
// reflector to whole rows and columns, not only to the trailing block.
#include "engine/linalg/householder.h"

#include <cfloat>
#include <cmath>

#include "engine/linalg/power_of_two_scale.h"
#include "engine/status/kernel_stop.h"

namespace kx {

namespace {

// Columns of a block that a left application handles at a time: their
// sums are gathered row by row in buffers on the stack.
constexpr int32_t kColumnChunk = 128;

}  // namespace

void HouseholderVectorReal(const double* x, int32_t stride, int32_t n, double* v, double* beta) {
  if (n <= 0) {
    *beta = 0.0;
    return;
  }
  double s = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    const double a = std::fabs(x[int64_t{k} * stride]);
    if (a > s) s = a;
  }
  if (s == 0.0) {
    for (int32_t k = 0; k + 1 < n; ++k) v[k] = 0.0;
    *beta = 0.0;
    return;
  }
  const double d = 1.0 / s;
  const double f = d * x[0];
  double q = f * f;
  for (int32_t k = 1; k < n; ++k) {
    v[k - 1] = d * x[int64_t{k} * stride];
    q += v[k - 1] * v[k - 1];
  }
  const double h = std::sqrt(q);
  const double b = 1.0 / (h * (h + std::fabs(f)));
  const double alpha = f >= 0 ? f + h : f - h;
  for (int32_t k = 0; k + 1 < n; ++k) v[k] /= alpha;
  *beta = b * (alpha * alpha);
}

void HouseholderApplyLeftReal(double* X, int32_t rowStride, int32_t ncols, int32_t nrows,
                              const double* v, int32_t vStride, double beta) {
  if (nrows <= 0) return;
  // The reflectors of length 3 and 2 of the QR sweeps: one pass, the same
  // operations in the same order as the general loops.
  if (nrows == 3) {
    const double v0 = v[0];
    const double v1 = v[int64_t{vStride}];
    double* x0 = X;
    double* x1 = X + rowStride;
    double* x2 = x1 + rowStride;
    for (int32_t c = 0; c < ncols; ++c) {
      const double f = beta * (x0[c] + v0 * x1[c] + v1 * x2[c]);
      x0[c] -= f;
      x1[c] -= f * v0;
      x2[c] -= f * v1;
    }
    return;
  }
  if (nrows == 2) {
    const double v0 = v[0];
    double* x0 = X;
    double* x1 = X + rowStride;
    for (int32_t c = 0; c < ncols; ++c) {
      const double f = beta * (x0[c] + v0 * x1[c]);
      x0[c] -= f;
      x1[c] -= f * v0;
    }
    return;
  }
  double f[kColumnChunk];
  for (int32_t c0 = 0; c0 < ncols; c0 += kColumnChunk) {
    const int32_t count = ncols - c0 < kColumnChunk ? ncols - c0 : kColumnChunk;
    double* first = X + c0;
    for (int32_t c = 0; c < count; ++c) f[c] = first[c];
    for (int32_t k = 1; k < nrows; ++k) {
      const double vk = v[int64_t{k - 1} * vStride];
      const double* row = X + int64_t{k} * rowStride + c0;
      for (int32_t c = 0; c < count; ++c) f[c] += vk * row[c];
    }
    for (int32_t c = 0; c < count; ++c) {
      f[c] = beta * f[c];
      first[c] -= f[c];
    }
    for (int32_t k = 1; k < nrows; ++k) {
      const double vk = v[int64_t{k - 1} * vStride];
      double* row = X + int64_t{k} * rowStride + c0;
      for (int32_t c = 0; c < count; ++c) row[c] -= f[c] * vk;
    }
  }
}

void HouseholderApplyRightReal(int32_t nrows, double* X, int32_t rowStride, int32_t len,
                               const double* v, double beta) {
  if (len <= 0) return;
  // The reflectors of length 3 and 2 of the QR sweeps, written out: the
  // same operations in the same order as the general loop.
  if (len == 3) {
    const double v0 = v[0];
    const double v1 = v[1];
    for (int32_t r = 0; r < nrows; ++r) {
      double* row = X + int64_t{r} * rowStride;
      const double f = beta * (row[0] + row[1] * v0 + row[2] * v1);
      row[0] -= f;
      row[1] -= f * v0;
      row[2] -= f * v1;
    }
    return;
  }
  if (len == 2) {
    const double v0 = v[0];
    for (int32_t r = 0; r < nrows; ++r) {
      double* row = X + int64_t{r} * rowStride;
      const double f = beta * (row[0] + row[1] * v0);
      row[0] -= f;
      row[1] -= f * v0;
    }
    return;
  }
  for (int32_t r = 0; r < nrows; ++r) {
    double* row = X + int64_t{r} * rowStride;
    double w = row[0];
    for (int32_t k = 1; k < len; ++k) w += row[k] * v[k - 1];
    const double f = beta * w;
    row[0] -= f;
    for (int32_t k = 1; k < len; ++k) row[k] -= f * v[k - 1];
  }
}

void HouseholderVectorComplex(int32_t stride, const double* xRe, const double* xIm, int32_t n,
                              double* vRe, double* vIm, double* beta) {
  if (n <= 0) {
    *beta = 0.0;
    return;
  }
  double c = 0.0;
  double largest = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    const int64_t at = int64_t{k} * stride;
    const double a = xRe[at] * xRe[at] + xIm[at] * xIm[at];
    if (a > c) c = a;
    const double r = std::fabs(xRe[at]);
    const double i = std::fabs(xIm[at]);
    if (r > largest) largest = r;
    if (i > largest) largest = i;
  }
  // The plain squares overflow beyond about 1e154 and underflow below
  // about 1e−154; then x is taken times a power of two p, which leaves the
  // reflector as it is (e·x becomes (e/p)·(p·x)).
  double p = 1.0;
  if (std::isfinite(largest) && ((c == HUGE_VAL) || (c < DBL_MIN && largest > 0))) {
    p = PowerOfTwoToUnit(largest);
    c = 0.0;
    for (int32_t k = 0; k < n; ++k) {
      const int64_t at = int64_t{k} * stride;
      const double r = p * xRe[at];
      const double i = p * xIm[at];
      const double a = r * r + i * i;
      if (a > c) c = a;
    }
  }
  if (c == 0.0) {
    for (int32_t k = 0; k + 1 < n; ++k) {
      vRe[k] = 0.0;
      vIm[k] = 0.0;
    }
    *beta = 0.0;
    return;
  }
  const double e = 1.0 / std::sqrt(c);
  const double y0r = e * (p * xRe[0]);
  const double y0i = e * (p * xIm[0]);
  const double l = y0r * y0r + y0i * y0i;
  double h = l;
  for (int32_t k = 1; k < n; ++k) {
    const int64_t at = int64_t{k} * stride;
    vRe[k - 1] = e * (p * xRe[at]);
    vIm[k - 1] = e * (p * xIm[at]);
    h += vRe[k - 1] * vRe[k - 1] + vIm[k - 1] * vIm[k - 1];
  }
  const double m = std::sqrt(h);
  const double o = std::sqrt(l);
  const double b = 1.0 / (m * (o + m));
  double ar = m;
  double ai = 0.0;
  if (y0r != 0 || y0i != 0) {
    const double t = 1.0 + m / o;
    ar = y0r * t;
    ai = y0i * t;
  }
  const double a2 = ar * ar + ai * ai;
  *beta = a2 * b;
  // v / α as v·conj(α) / |α|².
  for (int32_t k = 0; k + 1 < n; ++k) {
    const double vr = vRe[k];
    const double vi = vIm[k];
    vRe[k] = (vr * ar + vi * ai) / a2;
    vIm[k] = (vi * ar - vr * ai) / a2;
  }
}

void HouseholderApplyLeftComplex(int32_t ncols, double* XIm, double* XRe, int32_t nrows,
                                 int32_t rowStride, const double* vRe, const double* vIm,
                                 int32_t vStride, double beta) {
  if (nrows <= 0) return;
  double gr[kColumnChunk];
  double gi[kColumnChunk];
  for (int32_t c0 = 0; c0 < ncols; c0 += kColumnChunk) {
    const int32_t count = ncols - c0 < kColumnChunk ? ncols - c0 : kColumnChunk;
    // s = X(0, c) + Σ conj(v) · X(k, c)
    for (int32_t c = 0; c < count; ++c) {
      gr[c] = XRe[c0 + c];
      gi[c] = XIm[c0 + c];
    }
    for (int32_t k = 1; k < nrows; ++k) {
      const double vr = vRe[int64_t{k - 1} * vStride];
      const double vi = vIm[int64_t{k - 1} * vStride];
      const double* xr = XRe + int64_t{k} * rowStride + c0;
      const double* xi = XIm + int64_t{k} * rowStride + c0;
      for (int32_t c = 0; c < count; ++c) {
        gr[c] += vr * xr[c] + vi * xi[c];
        gi[c] += vr * xi[c] - vi * xr[c];
      }
    }
    for (int32_t c = 0; c < count; ++c) {
      gr[c] = beta * gr[c];
      gi[c] = beta * gi[c];
      XRe[c0 + c] -= gr[c];
      XIm[c0 + c] -= gi[c];
    }
    for (int32_t k = 1; k < nrows; ++k) {
      const double vr = vRe[int64_t{k - 1} * vStride];
      const double vi = vIm[int64_t{k - 1} * vStride];
      double* xr = XRe + int64_t{k} * rowStride + c0;
      double* xi = XIm + int64_t{k} * rowStride + c0;
      for (int32_t c = 0; c < count; ++c) {
        xr[c] -= gr[c] * vr - gi[c] * vi;
        xi[c] -= gr[c] * vi + gi[c] * vr;
      }
    }
  }
}

void HouseholderApplyRightComplex(int32_t rowStride, double* XRe, double* XIm, int32_t nrows,
                                  int32_t len, const double* vRe, const double* vIm, double beta) {
  if (len <= 0) return;
  for (int32_t r = 0; r < nrows; ++r) {
    double* xr = XRe + int64_t{r} * rowStride;
    double* xi = XIm + int64_t{r} * rowStride;
    // s = X(r, 0) + Σ X(r, k) · v
    double sr = xr[0];
    double si = xi[0];
    for (int32_t k = 1; k < len; ++k) {
      sr += xr[k] * vRe[k - 1] - xi[k] * vIm[k - 1];
      si += xr[k] * vIm[k - 1] + xi[k] * vRe[k - 1];
    }
    const double gr = beta * sr;
    const double gi = beta * si;
    xr[0] -= gr;
    xi[0] -= gi;
    for (int32_t k = 1; k < len; ++k) {
      xr[k] -= gr * vRe[k - 1] + gi * vIm[k - 1];
      xi[k] -= gi * vRe[k - 1] - gr * vIm[k - 1];
    }
  }
}

namespace {

void SetIdentity(double* U, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) U[int64_t{i} * n + j] = i == j ? 1.0 : 0.0;
  }
}

void SetZero(double* U, int64_t count) {
  for (int64_t k = 0; k < count; ++k) U[k] = 0.0;
}

}  // namespace

void HessenbergHouseholderReal(int32_t n, double* A, double* U, double* work) {
  if (n <= 0) return;
  if (U) SetIdentity(U, n);
  for (int32_t i = 0; i + 3 <= n; ++i) {
    if ((i & 3) == 3 && KernelShouldStop()) return;
    const int32_t len = n - 1 - i;
    double beta = 0.0;
    HouseholderVectorReal(A + int64_t{i + 1} * n + i, n, len, work, &beta);
    HouseholderApplyLeftReal(A + int64_t{i + 1} * n, n, n, len, work, 1, beta);
    for (int32_t r = i + 2; r < n; ++r) A[int64_t{r} * n + i] = 0.0;
    HouseholderApplyRightReal(n, A + i + 1, n, len, work, beta);
    if (U) HouseholderApplyRightReal(n, U + i + 1, n, len, work, beta);
  }
}

void HessenbergHouseholderComplex(int32_t n, double* Are, double* Aim, double* Ure, double* Uim,
                                  double* work) {
  if (n <= 0) return;
  if (Ure && Uim) {
    SetIdentity(Ure, n);
    SetZero(Uim, int64_t{n} * n);
  }
  double* vRe = work;
  double* vIm = work + n;
  for (int32_t i = 0; i + 3 <= n; ++i) {
    if ((i & 3) == 3 && KernelShouldStop()) return;
    const int32_t len = n - 1 - i;
    const int64_t first = int64_t{i + 1} * n + i;
    double beta = 0.0;
    HouseholderVectorComplex(n, Are + first, Aim + first, len, vRe, vIm, &beta);
    HouseholderApplyLeftComplex(n, Aim + int64_t{i + 1} * n, Are + int64_t{i + 1} * n, len, n, vRe,
                                vIm, 1, beta);
    for (int32_t r = i + 2; r < n; ++r) {
      Are[int64_t{r} * n + i] = 0.0;
      Aim[int64_t{r} * n + i] = 0.0;
    }
    HouseholderApplyRightComplex(n, Are + i + 1, Aim + i + 1, n, len, vRe, vIm, beta);
    if (Ure && Uim) HouseholderApplyRightComplex(n, Ure + i + 1, Uim + i + 1, n, len, vRe, vIm, beta);
  }
}

}  // namespace kx
