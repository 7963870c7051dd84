// Row operations of the elimination kernels, four elements per step with a
// plain loop for the remaining zero to three. Every element gets exactly one
// IEEE operation sequence, so the unrolling changes no result.
#pragma once

#include <cstdint>

namespace kx {

// y[j] *= s
inline void ScaleRow(double* y, int32_t count, double s) {
  int32_t j = 0;
  for (; j + 4 <= count; j += 4) {
    y[j] *= s;
    y[j + 1] *= s;
    y[j + 2] *= s;
    y[j + 3] *= s;
  }
  for (; j < count; ++j) y[j] *= s;
}

// y[j] /= d
inline void DivideRow(double* y, int32_t count, double d) {
  int32_t j = 0;
  for (; j + 4 <= count; j += 4) {
    y[j] /= d;
    y[j + 1] /= d;
    y[j + 2] /= d;
    y[j + 3] /= d;
  }
  for (; j < count; ++j) y[j] /= d;
}

// y[j] -= f * x[j]
inline void SubtractScaledRow(double* __restrict y, const double* __restrict x, int32_t count,
                              double f) {
  int32_t j = 0;
  for (; j + 4 <= count; j += 4) {
    y[j] -= f * x[j];
    y[j + 1] -= f * x[j + 1];
    y[j + 2] -= f * x[j + 2];
    y[j + 3] -= f * x[j + 3];
  }
  for (; j < count; ++j) y[j] -= f * x[j];
}

// y[j] = (((y[j] - f[0]·x0[j]) - f[1]·x1[j]) - f[2]·x2[j]) - f[3]·x3[j]:
// four row updates in their order, y read and written once.
inline void SubtractScaledRows4(double* __restrict y, const double* __restrict x0,
                                const double* __restrict x1, const double* __restrict x2,
                                const double* __restrict x3, const double* f, int32_t count) {
  const double f0 = f[0];
  const double f1 = f[1];
  const double f2 = f[2];
  const double f3 = f[3];
  int32_t j = 0;
  for (; j + 4 <= count; j += 4) {
    double v0 = y[j];
    double v1 = y[j + 1];
    double v2 = y[j + 2];
    double v3 = y[j + 3];
    v0 -= f0 * x0[j];
    v1 -= f0 * x0[j + 1];
    v2 -= f0 * x0[j + 2];
    v3 -= f0 * x0[j + 3];
    v0 -= f1 * x1[j];
    v1 -= f1 * x1[j + 1];
    v2 -= f1 * x1[j + 2];
    v3 -= f1 * x1[j + 3];
    v0 -= f2 * x2[j];
    v1 -= f2 * x2[j + 1];
    v2 -= f2 * x2[j + 2];
    v3 -= f2 * x2[j + 3];
    v0 -= f3 * x3[j];
    v1 -= f3 * x3[j + 1];
    v2 -= f3 * x3[j + 2];
    v3 -= f3 * x3[j + 3];
    y[j] = v0;
    y[j + 1] = v1;
    y[j + 2] = v2;
    y[j + 3] = v3;
  }
  for (; j < count; ++j) {
    double v = y[j];
    v -= f0 * x0[j];
    v -= f1 * x1[j];
    v -= f2 * x2[j];
    v -= f3 * x3[j];
    y[j] = v;
  }
}

// y -= f[t] · x[t] for t = 0 .. terms - 1, in that order.
inline void SubtractScaledRowsInOrder(double* y, const double* const* x, const double* f,
                                      int32_t terms, int32_t count) {
  int32_t t = 0;
  for (; t + 4 <= terms; t += 4) SubtractScaledRows4(y, x[t], x[t + 1], x[t + 2], x[t + 3], f + t, count);
  for (; t < terms; ++t) SubtractScaledRow(y, x[t], count, f[t]);
}

// (yr + i yi)[j] *= (sr + i si)
inline void ScaleRowComplex(double* __restrict yr, double* __restrict yi, int32_t count, double sr,
                            double si) {
  for (int32_t j = 0; j < count; ++j) {
    const double a = yr[j];
    const double b = yi[j];
    yr[j] = a * sr - b * si;
    yi[j] = a * si + b * sr;
  }
}

// (yr + i yi)[j] -= (fr + i fi) * (xr + i xi)[j]
inline void SubtractScaledRowComplex(double* __restrict yr, double* __restrict yi,
                                     const double* __restrict xr, const double* __restrict xi,
                                     int32_t count, double fr, double fi) {
  for (int32_t j = 0; j < count; ++j) {
    const double a = xr[j];
    const double b = xi[j];
    yr[j] -= fr * a - fi * b;
    yi[j] -= fr * b + fi * a;
  }
}

}  // namespace kx
