// Real test matrices and reference arithmetic for the dense kernel tests:
// seeded random matrices, the classic ill-conditioned ones (Hilbert, Kahan,
// Frank, Rosser, Wilkinson W21+), plain products, transposes and norms of
// row-major matrices, and typed views that keep the real and imaginary
// blocks of a complex matrix apart at the call sites of the kernels that
// take them in an unusual order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kx::testing {

using Matrix = std::vector<double>;  // row by row

inline Matrix RandomMatrix(uint64_t seed, int rows, int cols) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix a(static_cast<size_t>(rows) * cols);
  for (double& x : a) x = u(g);
  return a;
}

inline Matrix IdentityMatrix(int n) {
  Matrix a(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) a[i * n + i] = 1.0;
  return a;
}

// P (m x n) = A (m x k) · B (k x n), plain loops.
inline Matrix Multiply(const Matrix& a, const Matrix& b, int m, int k, int n) {
  Matrix p(static_cast<size_t>(m) * n, 0.0);
  for (int i = 0; i < m; ++i) {
    for (int t = 0; t < k; ++t) {
      const double x = a[i * k + t];
      for (int j = 0; j < n; ++j) p[i * n + j] += x * b[t * n + j];
    }
  }
  return p;
}

inline Matrix Transpose(const Matrix& a, int rows, int cols) {
  Matrix t(a.size());
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) t[j * rows + i] = a[i * cols + j];
  }
  return t;
}

inline double FrobeniusNorm(const Matrix& a) {
  double s = 0.0;
  for (double x : a) s += x * x;
  return std::sqrt(s);
}

inline double FrobeniusDistance(const Matrix& a, const Matrix& b) {
  double s = 0.0;
  for (size_t k = 0; k < a.size(); ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
  return std::sqrt(s);
}

// ‖QᵀQ − I‖ (Frobenius) for the columns of a rows x cols matrix.
inline double OrthogonalityError(const Matrix& q, int rows, int cols) {
  const Matrix p = Multiply(Transpose(q, rows, cols), q, cols, rows, cols);
  return FrobeniusDistance(p, IdentityMatrix(cols));
}

inline Matrix Scaled(Matrix a, double f) {
  for (double& x : a) x *= f;
  return a;
}

inline Matrix Hilbert(int n) {
  Matrix a(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[i * n + j] = 1.0 / (i + j + 1);
  }
  return a;
}

// diag(1, s, s², …)·(I − c·(strict upper ones)), s² + c² = 1.
inline Matrix Kahan(int n, double c) {
  const double s = std::sqrt(1 - c * c);
  Matrix a(static_cast<size_t>(n) * n, 0.0);
  double scale = 1.0;
  for (int i = 0; i < n; ++i) {
    a[i * n + i] = scale;
    for (int j = i + 1; j < n; ++j) a[i * n + j] = -c * scale;
    scale *= s;
  }
  return a;
}

// F(i, j) = n − max(i, j) + 1 (1-based) on and above the subdiagonal.
inline Matrix Frank(int n) {
  Matrix a(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = i > 0 ? i - 1 : 0; j < n; ++j) a[i * n + j] = n - std::max(i, j);
  }
  return a;
}

inline Matrix Rosser() {
  return {611,  196,  -192, 407,  -8,   -52,  -49,  29,   196,  899,  113, -192, -71,
          -43,  -8,   -44,  -192, 113,  899,  196,  61,   49,   8,    52,  407,  -192,
          196,  611,  8,    44,   59,   -23,  -8,   -71,  61,   8,    411, -599, 208,
          208,  -52,  -43,  49,   44,   -599, 411,  208,  208,  -49,  -8,  8,    59,
          208,  208,  99,   -911, 29,   -44,  52,   -23,  208,  208,  -911, 99};
}

// Tridiagonal, diagonal |10 − i| (i = 0 … 20), ones beside it.
inline Matrix WilkinsonPlus21() {
  const int n = 21;
  Matrix a(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    a[i * n + i] = std::fabs(10.0 - i);
    if (i + 1 < n) {
      a[i * n + i + 1] = 1.0;
      a[(i + 1) * n + i] = 1.0;
    }
  }
  return a;
}

inline Matrix SymmetricPart(const Matrix& a, int n) {
  Matrix s(a.size());
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) s[i * n + j] = 0.5 * (a[i * n + j] + a[j * n + i]);
  }
  return s;
}

// The blocks of a split complex matrix, typed so that a call site cannot
// pass them in the wrong order without a compile error.
struct RealBlock {
  double* p;
};
struct ImagBlock {
  double* p;
};

}  // namespace kx::testing
