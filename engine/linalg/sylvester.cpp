// Sylvester and discrete Lyapunov solvers. With B, only A is reduced (to
// Hessenberg form H = Uᵀ·A·U) and Bᵀ gets a real Schur form, so that
// B = V·L·Vᵀ with L lower quasi-triangular; without B, A = V·T·Vᵀ serves
// both sides (H = T, L = Tᵀ, left factor V). The transformed equation
// H·Y + Y·L = F, F = −(left)ᵀ·Q·V, is solved column by column from the
// last, a 2 x 2 block of L giving one system of order 2m for its two
// columns; every small system is solved by dense elimination. The work
// area holds U, V, Y and a region R for the reductions' scratch, the
// product Q·V, and the small systems (permutation, matrix, right-hand
// side).
#include "engine/linalg/sylvester.h"

#include <cstring>

#include "engine/linalg/elimination.h"
#include "engine/linalg/householder.h"
#include "engine/linalg/matrix_product.h"
#include "engine/linalg/schur_real.h"

namespace kx {

namespace {

// P (m x n) = Mᵀ·B for a square M (m x m), through an in-place transpose
// that is undone afterwards.
void MultiplyTransposedLeft(int32_t m, int32_t n, double* M, const double* B, double* P) {
  TransposeSquareInPlace(M, m);
  MultiplyRealMatrices(m, n, m, M, B, P);
  TransposeSquareInPlace(M, m);
}

// P (m x n) = B·Mᵀ for a square M (n x n).
void MultiplyTransposedRight(int32_t m, int32_t n, const double* B, double* M, double* P) {
  TransposeSquareInPlace(M, n);
  MultiplyRealMatrices(m, n, n, B, M, P);
  TransposeSquareInPlace(M, n);
}

// The transformed equation H·Y + Y·L = F with its work regions.
struct TransformedEquation {
  int32_t m;
  int32_t n;
  const double* H;  // m x m, upper Hessenberg (or quasi-triangular)
  const double* L;  // n x n, lower quasi-triangular
  const double* F;  // m x n
  double* Y;        // m x n
  int32_t* perm;    // 2m int32
  double* J;        // up to 2m x 2m
  double* K;        // up to 2m
  double l(int32_t r, int32_t c) const { return L[int64_t{r} * n + c]; }
};

// F(r, j) − Σ_{k ≥ first} Y(r, k)·L(k, j) over the columns already solved
// (first = j + 1, or j + 2 for the first column of a pair, whose partner
// is solved with it), the sum taken in increasing k.
double RightHandSide(const TransformedEquation& e, int32_t r, int32_t j, int32_t first) {
  const double* y = e.Y + int64_t{r} * e.n;
  double s = 0.0;
  for (int32_t k = first; k < e.n; ++k) s += y[k] * e.l(k, j);
  return e.F[int64_t{r} * e.n + j] - s;
}

// Writes H + d·I as the size x size block at (row0, col0) of J (order).
void PlaceShiftedH(const TransformedEquation& e, int32_t order, int32_t row0, int32_t col0,
                   double d) {
  for (int32_t r = 0; r < e.m; ++r) {
    const double* h = e.H + int64_t{r} * e.m;
    double* j = e.J + int64_t{row0 + r} * order + col0;
    for (int32_t c = 0; c < e.m; ++c) j[c] = h[c];
    j[r] = h[r] + d;
  }
}

void SolveSingleColumn(const TransformedEquation& e, int32_t j) {
  const int32_t m = e.m;
  PlaceShiftedH(e, m, 0, 0, e.l(j, j));
  for (int32_t r = 0; r < m; ++r) e.K[r] = RightHandSide(e, r, j, j + 1);
  SolveLeftReal(1, e.J, e.K, m, e.perm, 0);
  for (int32_t r = 0; r < m; ++r) e.Y[int64_t{r} * e.n + j] = e.K[r];
}

// Columns j − 1 and j of a 2 x 2 block of L:
// [[H + L(j−1, j−1)·I, L(j, j−1)·I], [L(j−1, j)·I, H + L(j, j)·I]].
void SolveColumnPair(const TransformedEquation& e, int32_t j) {
  const int32_t m = e.m;
  const int32_t order = 2 * m;
  std::memset(e.J, 0, static_cast<size_t>(int64_t{order} * order) * sizeof(double));
  PlaceShiftedH(e, order, 0, 0, e.l(j - 1, j - 1));
  PlaceShiftedH(e, order, m, m, e.l(j, j));
  for (int32_t r = 0; r < m; ++r) {
    e.J[int64_t{r} * order + m + r] = e.l(j, j - 1);
    e.J[int64_t{m + r} * order + r] = e.l(j - 1, j);
  }
  for (int32_t r = 0; r < m; ++r) {
    e.K[r] = RightHandSide(e, r, j - 1, j + 1);
    e.K[m + r] = RightHandSide(e, r, j, j + 1);
  }
  SolveLeftReal(1, e.J, e.K, order, e.perm, 0);
  for (int32_t r = 0; r < m; ++r) {
    e.Y[int64_t{r} * e.n + j - 1] = e.K[r];
    e.Y[int64_t{r} * e.n + j] = e.K[m + r];
  }
}

void SolveTransformed(const TransformedEquation& e) {
  int32_t j = e.n - 1;
  while (j >= 0) {
    if (j > 0 && e.l(j - 1, j) != 0) {
      SolveColumnPair(e, j);
      j -= 2;
    } else {
      SolveSingleColumn(e, j);
      j -= 1;
    }
  }
}

}  // namespace

int64_t SylvesterWorkSize(int32_t n, int32_t m) {
  const int64_t mm = int64_t{m} * m;
  const int64_t nn = int64_t{n} * n;
  const int64_t mn = int64_t{m} * n;
  int64_t r = int64_t{m} - 1;
  if (int64_t{n} - 1 > r) r = int64_t{n} - 1;
  if (mn > r) r = mn;
  if (4 * mm + 4 * int64_t{m} > r) r = 4 * mm + 4 * int64_t{m};
  return mm + nn + mn + r;
}

bool SolveSylvester(int32_t m, int32_t n, double* A, double* B, double* Q, double* work) {
  if (m <= 0 || n <= 0) return false;
  const int64_t mm = int64_t{m} * m;
  const int64_t nn = int64_t{n} * n;
  const int64_t mn = int64_t{m} * n;
  double* U = work;
  double* V = U + mm;
  double* Y = V + nn;
  double* R = Y + mn;
  const double* H = nullptr;
  const double* L = nullptr;
  double* left = nullptr;
  if (B) {
    HessenbergHouseholderReal(m, A, U, R);
    TransposeSquareInPlace(B, n);
    if (!SchurReal(R, n, B, V, nullptr)) return false;
    TransposeSquareInPlace(B, n);
    H = A;
    L = B;
    left = U;
  } else {
    if (!SchurReal(R, m, A, V, nullptr)) return false;
    TransposeSquareInPlace(A, m);
    for (int32_t i = 0; i < m; ++i) {
      for (int32_t j = 0; j < m; ++j) U[int64_t{i} * m + j] = A[int64_t{j} * m + i];
    }
    H = U;
    L = A;
    left = V;
  }
  // F = −leftᵀ·Q·V, into Q.
  MultiplyRealMatrices(m, n, n, Q, V, R);
  MultiplyTransposedLeft(m, n, left, R, Q);
  for (int64_t k = 0; k < mn; ++k) Q[k] = -Q[k];
  const TransformedEquation e{m, n, H, L, Q, Y, reinterpret_cast<int32_t*>(R), R + 2 * int64_t{m},
                              R + 2 * int64_t{m} + 4 * mm};
  SolveTransformed(e);
  // X = left·Y·Vᵀ.
  MultiplyTransposedRight(m, n, Y, V, R);
  MultiplyRealMatrices(m, n, m, left, R, Q);
  return true;
}

bool SolveDiscreteLyapunov(int32_t n, double* A, double* Q, double* work) {
  if (n <= 0) return false;
  const int64_t nn = int64_t{n} * n;
  double* W = work;
  std::memcpy(W, A, static_cast<size_t>(nn) * sizeof(double));
  for (int32_t i = 0; i < n; ++i) {
    W[int64_t{i} * n + i] += 1.0;
    A[int64_t{i} * n + i] -= 1.0;
  }
  // A = (A + I)⁻¹·(A − I), the Cayley transform Ac.
  SolveLeftReal(n, W, A, n, reinterpret_cast<int32_t*>(W + nn), 0);
  // W = (Ac − I)·Q as −Q + Ac·Q, then Q = ½·(W·Acᵀ − W).
  MultiplyRealMatrices(n, n, n, A, Q, W);
  for (int64_t k = 0; k < nn; ++k) W[k] = -Q[k] + W[k];
  MultiplyTransposedRight(n, n, W, A, Q);
  for (int64_t k = 0; k < nn; ++k) Q[k] = 0.5 * (Q[k] - W[k]);
  return SolveSylvester(n, n, A, nullptr, Q, work);
}

}  // namespace kx
