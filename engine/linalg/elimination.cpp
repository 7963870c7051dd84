// Elimination solvers and determinants. Row interchanges are logical: only
// the permutation vector changes until the solvers' single reordering pass.
// Rows (or columns) whose multiplier is exactly zero are skipped; a NaN
// multiplier is not zero and spreads into its row. The real left solver,
// the one that large systems and inv use, is blocked for the caches without
// changing any element's sequence of operations.
#include "engine/linalg/elimination.h"

#include <cmath>
#include <cstddef>

#include "engine/status/kernel_stop.h"
#include "engine/linalg/row_ops.h"

namespace kx {

namespace {

inline double* Row(double* a, int64_t row, int64_t width) { return a + row * width; }

void FillIdentityPermutation(int32_t* perm, int32_t n) {
  for (int32_t i = 0; i < n; ++i) perm[i] = i;
}

// Position k >= i (in the current order) of the first strictly largest
// |A(perm[k], i)|. Starting below every absolute value takes the first
// candidate that is not NaN; when all are NaN the pivot stays at i.
int32_t PivotPositionInColumn(const double* A, int32_t n, const int32_t* perm, int32_t i) {
  int32_t best = i;
  double bestValue = -1.0;
  for (int32_t k = i; k < n; ++k) {
    const double v = std::fabs(A[int64_t{perm[k]} * n + i]);
    if (v > bestValue) {
      bestValue = v;
      best = k;
    }
  }
  return best;
}

// The same by squared modulus, for a complex A given as its two blocks.
int32_t PivotPositionInColumnComplex(const double* Are, const double* Aim, int32_t n,
                                     const int32_t* perm, int32_t i) {
  int32_t best = i;
  double bestValue = -1.0;
  for (int32_t k = i; k < n; ++k) {
    const int64_t at = int64_t{perm[k]} * n + i;
    const double v = Are[at] * Are[at] + Aim[at] * Aim[at];
    if (v > bestValue) {
      bestValue = v;
      best = k;
    }
  }
  return best;
}

// Along row i of A over the columns perm[k], k >= i (right division).
int32_t PivotPositionInRow(const double* A, int32_t n, const int32_t* perm, int32_t i) {
  int32_t best = i;
  double bestValue = -1.0;
  const double* row = A + int64_t{i} * n;
  for (int32_t k = i; k < n; ++k) {
    const double v = std::fabs(row[perm[k]]);
    if (v > bestValue) {
      bestValue = v;
      best = k;
    }
  }
  return best;
}

int32_t PivotPositionInRowComplex(const double* Are, const double* Aim, int32_t n,
                                  const int32_t* perm, int32_t i) {
  int32_t best = i;
  double bestValue = -1.0;
  const int64_t row = int64_t{i} * n;
  for (int32_t k = i; k < n; ++k) {
    const int64_t at = row + perm[k];
    const double v = Are[at] * Are[at] + Aim[at] * Aim[at];
    if (v > bestValue) {
      bestValue = v;
      best = k;
    }
  }
  return best;
}

inline void SwapInts(int32_t* a, int32_t* b) {
  const int32_t t = *a;
  *a = *b;
  *b = t;
}

// Reciprocal of a + ib as (a - ib) / (a² + b²), without any test.
inline void ComplexReciprocal(double a, double b, double* re, double* im) {
  const double d = a * a + b * b;
  *re = a / d;
  *im = -b / d;
}

// Writes row i of X = row perm[i] of B for every column of a rows x cols
// block, gathering each column through buffer (rows doubles).
void ReorderRows(double* B, int32_t rows, int32_t cols, const int32_t* perm, double* buffer) {
  for (int32_t c = 0; c < cols; ++c) {
    for (int32_t i = 0; i < rows; ++i) buffer[i] = B[int64_t{perm[i]} * cols + c];
    for (int32_t i = 0; i < rows; ++i) B[int64_t{i} * cols + c] = buffer[i];
  }
}

// Writes column j of X = column perm[j] of B, row by row.
void ReorderColumns(double* B, int32_t rows, int32_t cols, const int32_t* perm, double* buffer) {
  for (int32_t r = 0; r < rows; ++r) {
    double* row = B + int64_t{r} * cols;
    for (int32_t j = 0; j < cols; ++j) buffer[j] = row[perm[j]];
    for (int32_t j = 0; j < cols; ++j) row[j] = buffer[j];
  }
}

// The elimination works on panels of kPanel pivot columns: the pivots of a
// panel are found and applied to the panel's columns first; then the rows
// of the panel's pivots get their remaining columns (and B) completed, and
// every later row receives the panel's updates one row at a time, so that
// the panel's pivot rows stay in the cache while the rest of the matrix
// streams past once per panel instead of once per pivot. Every element
// still receives exactly the updates of the plain algorithm, in the same
// order and with the same zero-multiplier skips.
constexpr int32_t kPanel = 32;

// Rows of the right-hand side: the real block and, for a complex B, the
// imaginary block, updated alike.
struct RightHandSide {
  double* re;
  double* im;  // null when real
  int32_t cols;
  double* Re(int32_t row) const { return re + int64_t{row} * cols; }
  double* Im(int32_t row) const { return im + int64_t{row} * cols; }
  // row q -= f * row p
  void Subtract(int32_t q, int32_t p, double f) const {
    SubtractScaledRow(Re(q), Re(p), cols, f);
    if (im) SubtractScaledRow(Im(q), Im(p), cols, f);
  }
  void Scale(int32_t p, double r) const {
    ScaleRow(Re(p), cols, r);
    if (im) ScaleRow(Im(p), cols, r);
  }
};

// The updates one row receives from a run of pivots: the non-zero
// multipliers with the pivot rows they take, in the order they apply.
struct UpdateTerms {
  double f[kPanel];
  int32_t row[kPanel];
  const double* x[kPanel];
  int32_t count = 0;
  void Add(double multiplier, int32_t pivotRow) {
    f[count] = multiplier;
    row[count] = pivotRow;
    ++count;
  }
  // Row q of A from column `from`, then of B, take every term in order.
  void Apply(double* A, int32_t n, int32_t from, const RightHandSide& rhs, int32_t q) {
    if (count == 0) return;
    const int32_t width = n - from;
    if (width > 0) {
      for (int32_t t = 0; t < count; ++t) x[t] = A + int64_t{row[t]} * n + from;
      SubtractScaledRowsInOrder(A + int64_t{q} * n + from, x, f, count, width);
    }
    ApplyToRightHandSide(rhs, q);
  }
  void ApplyToRightHandSide(const RightHandSide& rhs, int32_t q) {
    if (count == 0 || rhs.cols == 0) return;
    for (int32_t t = 0; t < count; ++t) x[t] = rhs.Re(row[t]);
    SubtractScaledRowsInOrder(rhs.Re(q), x, f, count, rhs.cols);
    if (rhs.im) {
      for (int32_t t = 0; t < count; ++t) x[t] = rhs.Im(row[t]);
      SubtractScaledRowsInOrder(rhs.Im(q), x, f, count, rhs.cols);
    }
  }
};

}  // namespace

void SolveLeftReal(int32_t m, double* A, double* B, int32_t n, int32_t* perm, uint8_t complexB) {
  if (n <= 0) return;
  FillIdentityPermutation(perm, n);
  const int32_t cols = m > 0 ? m : 0;
  const RightHandSide rhs{B, complexB ? B + int64_t{n} * cols : nullptr, cols};
  double reciprocals[kPanel];
  for (int32_t c0 = 0; c0 < n; c0 += kPanel) {
    if (c0 > 0 && KernelShouldStop()) return;
    const int32_t c1 = n - c0 < kPanel ? n : c0 + kPanel;
    // Pivots of the panel, on the panel's columns.
    for (int32_t i = c0; i < c1; ++i) {
      const int32_t k = PivotPositionInColumn(A, n, perm, i);
      SwapInts(&perm[i], &perm[k]);
      double* pivotRow = Row(A, perm[i], n);
      const double r = 1.0 / pivotRow[i];
      reciprocals[i - c0] = r;
      const int32_t width = c1 - i - 1;
      ScaleRow(pivotRow + i + 1, width, r);
      for (int32_t k2 = i + 1; k2 < n; ++k2) {
        double* row = Row(A, perm[k2], n);
        const double f = row[i];
        if (f == 0) continue;
        SubtractScaledRow(row + i + 1, pivotRow + i + 1, width, f);
      }
    }
    const int32_t rest = n - c1;
    // The pivot rows beyond the panel: the updates of the earlier pivots of
    // the panel, then the scaling by their own reciprocal.
    for (int32_t i = c0; i < c1; ++i) {
      const int32_t p = perm[i];
      double* row = Row(A, p, n);
      UpdateTerms terms;
      for (int32_t i2 = c0; i2 < i; ++i2) {
        if (row[i2] != 0) terms.Add(row[i2], perm[i2]);
      }
      terms.Apply(A, n, c1, rhs, p);
      ScaleRow(row + c1, rest, reciprocals[i - c0]);
      rhs.Scale(p, reciprocals[i - c0]);
    }
    // Every later row, all the panel's pivots in order.
    for (int32_t k = c1; k < n; ++k) {
      const int32_t q = perm[k];
      const double* row = Row(A, q, n);
      UpdateTerms terms;
      for (int32_t i = c0; i < c1; ++i) {
        if (row[i] != 0) terms.Add(row[i], perm[i]);
      }
      terms.Apply(A, n, c1, rhs, q);
    }
  }
  // Back substitution, a block of kPanel pivots at a time from the last:
  // first inside the block (from its last pivot up), then every row above
  // it, each taking the block's pivots from the last.
  for (int32_t j1 = n; j1 > 0;) {
    if (j1 < n && KernelShouldStop()) return;
    const int32_t j0 = j1 > kPanel ? j1 - kPanel : 0;
    for (int32_t j = j1 - 1; j >= j0; --j) {
      const int32_t d = perm[j];
      for (int32_t k = j0; k < j; ++k) {
        const int32_t q = perm[k];
        const double f = A[int64_t{q} * n + j];
        if (f == 0) continue;
        rhs.Subtract(q, d, f);
      }
    }
    for (int32_t k = 0; k < j0; ++k) {
      if ((k & 255) == 255 && KernelShouldStop()) return;
      const int32_t q = perm[k];
      const double* row = Row(A, q, n);
      UpdateTerms terms;
      for (int32_t j = j1 - 1; j >= j0; --j) {
        if (row[j] != 0) terms.Add(row[j], perm[j]);
      }
      terms.ApplyToRightHandSide(rhs, q);
    }
    j1 = j0;
  }
  ReorderRows(B, n, cols, perm, A);
  if (rhs.im) ReorderRows(rhs.im, n, cols, perm, A);
}

void SolveLeftComplex(double* A, double* B, int32_t n, int32_t m, int32_t* perm) {
  if (n <= 0) return;
  FillIdentityPermutation(perm, n);
  const int32_t cols = m > 0 ? m : 0;
  double* Are = A;
  double* Aim = A + int64_t{n} * n;
  double* Bre = B;
  double* Bim = B + int64_t{n} * cols;
  for (int32_t i = 0; i < n; ++i) {
    if ((i & 3) == 3 && KernelShouldStop()) return;
    const int32_t k = PivotPositionInColumnComplex(Are, Aim, n, perm, i);
    SwapInts(&perm[i], &perm[k]);
    const int32_t p = perm[i];
    double* pr = Row(Are, p, n);
    double* pi = Row(Aim, p, n);
    double rr;
    double ri;
    ComplexReciprocal(pr[i], pi[i], &rr, &ri);
    const int32_t rest = n - i - 1;
    ScaleRowComplex(pr + i + 1, pi + i + 1, rest, rr, ri);
    ScaleRowComplex(Row(Bre, p, cols), Row(Bim, p, cols), cols, rr, ri);
    for (int32_t k2 = i + 1; k2 < n; ++k2) {
      const int32_t q = perm[k2];
      double* qr = Row(Are, q, n);
      double* qi = Row(Aim, q, n);
      const double fr = qr[i];
      const double fi = qi[i];
      if (fr == 0 && fi == 0) continue;
      SubtractScaledRowComplex(qr + i + 1, qi + i + 1, pr + i + 1, pi + i + 1, rest, fr, fi);
      SubtractScaledRowComplex(Row(Bre, q, cols), Row(Bim, q, cols), Row(Bre, p, cols),
                               Row(Bim, p, cols), cols, fr, fi);
    }
  }
  for (int32_t j = n - 1; j >= 0; --j) {
    if ((j & 3) == 3 && KernelShouldStop()) return;
    const int32_t d = perm[j];
    for (int32_t k = 0; k < j; ++k) {
      const int32_t q = perm[k];
      const int64_t at = int64_t{q} * n + j;
      const double fr = Are[at];
      const double fi = Aim[at];
      if (fr == 0 && fi == 0) continue;
      SubtractScaledRowComplex(Row(Bre, q, cols), Row(Bim, q, cols), Row(Bre, d, cols),
                               Row(Bim, d, cols), cols, fr, fi);
    }
  }
  ReorderRows(Bre, n, cols, perm, Are);
  ReorderRows(Bim, n, cols, perm, Are);
}

// The right solvers eliminate columns. Each row is worked through on its
// own (a row stays in the cache while the pivot's columns are combined),
// which changes no element's sequence of operations: within one pivot step
// an element is updated once, from its own row's pivot column.
void SolveRightReal(double* B, int32_t n, double* A, int32_t rows, int32_t* perm) {
  if (n <= 0) return;
  FillIdentityPermutation(perm, n);
  const int32_t bRows = rows > 0 ? rows : 0;
  // Column p of one row scaled by s, then every later column q = perm[k]
  // less f_k times it, f_k from the pivot's row.
  auto eliminate = [&](double* row, const double* pivotRow, int32_t i, int32_t p, double s) {
    row[p] *= s;
    const double g = row[p];
    for (int32_t k = i + 1; k < n; ++k) {
      const int32_t q = perm[k];
      const double f = pivotRow[q];
      if (f == 0) continue;
      row[q] -= f * g;
    }
  };
  for (int32_t i = 0; i < n; ++i) {
    if ((i & 3) == 3 && KernelShouldStop()) return;
    const int32_t k = PivotPositionInRow(A, n, perm, i);
    SwapInts(&perm[i], &perm[k]);
    const int32_t p = perm[i];
    const double* pivotRow = Row(A, i, n);
    const double s = 1.0 / pivotRow[p];
    for (int32_t r = i + 1; r < n; ++r) eliminate(Row(A, r, n), pivotRow, i, p, s);
    for (int32_t r = 0; r < bRows; ++r) eliminate(Row(B, r, n), pivotRow, i, p, s);
  }
  for (int32_t r = 0; r < bRows; ++r) {
    if ((r & 3) == 3 && KernelShouldStop()) return;
    double* row = Row(B, r, n);
    for (int32_t l = n - 1; l >= 0; --l) {
      const double* factors = Row(A, l, n);
      const double g = row[perm[l]];
      for (int32_t j = 0; j < l; ++j) {
        const int32_t q = perm[j];
        const double f = factors[q];
        if (f == 0) continue;
        row[q] -= f * g;
      }
    }
  }
  ReorderColumns(B, bRows, n, perm, A);
}

void SolveRightComplex(double* B, double* A, int32_t n, int32_t rows, int32_t* perm) {
  if (n <= 0) return;
  FillIdentityPermutation(perm, n);
  const int32_t bRows = rows > 0 ? rows : 0;
  double* Are = A;
  double* Aim = A + int64_t{n} * n;
  double* Bre = B;
  double* Bim = B + int64_t{bRows} * n;
  // One row pair: column p times (sr + i si), then column q = perm[k] less
  // f_k times it for the later k.
  auto eliminate = [&](double* re, double* im, const double* fre, const double* fim, int32_t i,
                       int32_t p, double sr, double si) {
    const double xr = re[p];
    const double xi = im[p];
    re[p] = xr * sr - xi * si;
    im[p] = xr * si + xi * sr;
    const double gr = re[p];
    const double gi = im[p];
    for (int32_t k = i + 1; k < n; ++k) {
      const int32_t q = perm[k];
      const double fr = fre[q];
      const double fi = fim[q];
      if (fr == 0 && fi == 0) continue;
      re[q] -= fr * gr - fi * gi;
      im[q] -= fr * gi + fi * gr;
    }
  };
  for (int32_t i = 0; i < n; ++i) {
    if ((i & 3) == 3 && KernelShouldStop()) return;
    const int32_t k = PivotPositionInRowComplex(Are, Aim, n, perm, i);
    SwapInts(&perm[i], &perm[k]);
    const int32_t p = perm[i];
    const double* fre = Row(Are, i, n);
    const double* fim = Row(Aim, i, n);
    double sr;
    double si;
    ComplexReciprocal(fre[p], fim[p], &sr, &si);
    for (int32_t r = i + 1; r < n; ++r) {
      eliminate(Row(Are, r, n), Row(Aim, r, n), fre, fim, i, p, sr, si);
    }
    for (int32_t r = 0; r < bRows; ++r) {
      eliminate(Row(Bre, r, n), Row(Bim, r, n), fre, fim, i, p, sr, si);
    }
  }
  for (int32_t r = 0; r < bRows; ++r) {
    if ((r & 3) == 3 && KernelShouldStop()) return;
    double* re = Row(Bre, r, n);
    double* im = Row(Bim, r, n);
    for (int32_t l = n - 1; l >= 0; --l) {
      const double* fre = Row(Are, l, n);
      const double* fim = Row(Aim, l, n);
      const int32_t d = perm[l];
      const double gr = re[d];
      const double gi = im[d];
      for (int32_t j = 0; j < l; ++j) {
        const int32_t q = perm[j];
        const double fr = fre[q];
        const double fi = fim[q];
        if (fr == 0 && fi == 0) continue;
        re[q] -= fr * gr - fi * gi;
        im[q] -= fr * gi + fi * gr;
      }
    }
  }
  ReorderColumns(Bre, bRows, n, perm, Are);
  ReorderColumns(Bim, bRows, n, perm, Are);
}

void DeterminantReal(int32_t n, double* A, double* det, int32_t* perm) {
  double d = 1.0;
  FillIdentityPermutation(perm, n);
  for (int32_t i = 0; i < n; ++i) {
    if ((i & 3) == 3 && KernelShouldStop()) break;
    const int32_t k = PivotPositionInColumn(A, n, perm, i);
    SwapInts(&perm[i], &perm[k]);
    if (k != i) d = -d;
    const int32_t p = perm[i];
    double* pivotRow = Row(A, p, n);
    const double pivot = pivotRow[i];
    d = d * pivot;
    if (pivot == 0) break;
    const int32_t rest = n - i - 1;
    DivideRow(pivotRow + i + 1, rest, pivot);
    for (int32_t k2 = i + 1; k2 < n; ++k2) {
      double* row = Row(A, perm[k2], n);
      SubtractScaledRow(row + i + 1, pivotRow + i + 1, rest, row[i]);
    }
  }
  *det = d;
}

void DeterminantComplex(int32_t n, double* Aim, double* Are, double* detRe, double* detIm,
                        int32_t* perm) {
  double dr = 1.0;
  double di = 0.0;
  FillIdentityPermutation(perm, n);
  for (int32_t i = 0; i < n; ++i) {
    if ((i & 3) == 3 && KernelShouldStop()) break;
    const int32_t k = PivotPositionInColumnComplex(Are, Aim, n, perm, i);
    SwapInts(&perm[i], &perm[k]);
    if (k != i) {
      dr = -dr;
      di = -di;
    }
    const int32_t p = perm[i];
    double* pr = Row(Are, p, n);
    double* pi = Row(Aim, p, n);
    const double a = pr[i];
    const double b = pi[i];
    const double nr = dr * a - di * b;
    const double ni = dr * b + di * a;
    dr = nr;
    di = ni;
    if (a == 0 && b == 0) break;
    double rr;
    double ri;
    ComplexReciprocal(a, b, &rr, &ri);
    const int32_t rest = n - i - 1;
    ScaleRowComplex(pr + i + 1, pi + i + 1, rest, rr, ri);
    for (int32_t k2 = i + 1; k2 < n; ++k2) {
      const int32_t q = perm[k2];
      double* qr = Row(Are, q, n);
      double* qi = Row(Aim, q, n);
      SubtractScaledRowComplex(qr + i + 1, qi + i + 1, pr + i + 1, pi + i + 1, rest, qr[i], qi[i]);
    }
  }
  *detRe = dr;
  *detIm = di;
}

}  // namespace kx
