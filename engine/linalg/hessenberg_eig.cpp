// Stabilised elimination to Hessenberg form and the hqr double-shift QR
// iteration. The elimination step applies its row and column operations
// row by row: each row's elements receive exactly the operations, in the
// same order, of the step's interleaved row and column loops, but the
// column operations no longer walk down the matrix a row per element.
// The iteration keeps its exceptional shift in t and spends a budget shared
// by the whole matrix.
#include "engine/linalg/hessenberg_eig.h"

#include <cmath>

#include "engine/linalg/row_ops.h"
#include "engine/status/kernel_stop.h"

namespace kx {

namespace {

constexpr int32_t kIterationsPerEigenvalue = 30;

void SwapRowParts(double* a, double* b, int32_t count) {
  for (int32_t j = 0; j < count; ++j) {
    const double t = a[j];
    a[j] = b[j];
    b[j] = t;
  }
}

void SwapColumns(double* A, int32_t n, int32_t i, int32_t r) {
  for (int32_t row = 0; row < n; ++row) {
    double* p = A + int64_t{row} * n;
    const double t = p[i];
    p[i] = p[r];
    p[r] = t;
  }
}

// Step r of the elimination exactly as the algorithm states it: for each
// row j > r with a nonzero A(j, r − 1), the multiplier y = A(j, r − 1)/x
// is stored in place, row j −= y·row r (columns r … n − 1), then column r
// += y·column j (all rows).
void EliminateInOrder(int32_t n, double* A, int32_t r, double x) {
  double* pivotRow = A + int64_t{r} * n;
  for (int32_t j = r + 1; j < n; ++j) {
    double* row = A + int64_t{j} * n;
    double y = row[r - 1];
    if (y == 0) continue;
    y = y / x;
    row[r - 1] = y;
    SubtractScaledRow(row + r, pivotRow + r, n - r, y);
    for (int32_t i = 0; i < n; ++i) A[int64_t{i} * n + r] += y * A[int64_t{i} * n + j];
  }
}

constexpr int32_t kMultiplierChunk = 256;

// a + Σ y[i]·row[i] over i = from … to − 1 with y[i] ≠ 0, in order.
inline double AddColumnTerms(double a, const double* row, const double* y, int32_t from,
                             int32_t to) {
  for (int32_t i = from; i < to; ++i) {
    if (y[i] != 0) a += y[i] * row[i];
  }
  return a;
}

// The same step, row by row. Only A(r, r) in row r and column r of the
// other rows change through the column operations: operation i adds
// y_i·A(j, i) to A(j, r). Row j's own operation stands between the terms
// of the columns i < j (which see A(j, i) before it) and those of i ≥ j
// (after it), and uses A(r, r) as the column operations i < j left it.
// The multipliers (the stored column r − 1, nonzero exactly for the
// applied rows: the caller has ruled out quotients that underflow to zero)
// are taken a chunk at a time into a contiguous buffer, and every row
// receives the chunk's terms in order, its own row operation at its place.
void EliminateByRows(int32_t n, double* A, int32_t r) {
  double* pivotRow = A + int64_t{r} * n;
  double chunk[kMultiplierChunk];
  for (int32_t i0 = r + 1; i0 < n; i0 += kMultiplierChunk) {
    const int32_t i1 = n - i0 > kMultiplierChunk ? i0 + kMultiplierChunk : n;
    for (int32_t i = i0; i < i1; ++i) chunk[i - i0] = A[int64_t{i} * n + r - 1];
    const int32_t count = i1 - i0;
    for (int32_t j = 0; j < n; ++j) {
      if (j == r) continue;
      double* row = A + int64_t{j} * n;
      const double* part = row + i0;  // columns i0 … i1 − 1
      if (j < i0 || j >= i1) {
        row[r] = AddColumnTerms(row[r], part, chunk, 0, count);
        continue;
      }
      const int32_t at = j - i0;
      row[r] = AddColumnTerms(row[r], part, chunk, 0, at);
      const double yj = chunk[at];
      if (yj != 0) SubtractScaledRow(row + r, pivotRow + r, n - r, yj);
      row[r] = AddColumnTerms(row[r], part, chunk, at, count);
      if (yj != 0) pivotRow[r] += yj * pivotRow[j];
    }
  }
}

}  // namespace

void HessenbergReduce(int32_t n, double* A, int32_t* perm) {
  for (int32_t r = 1; r + 1 < n; ++r) {
    if ((r & 3) == 3 && KernelShouldStop()) {
      for (; r + 1 < n; ++r) perm[r] = r;  // the steps left undone move nothing
      return;
    }
    double x = 0.0;
    int32_t pivot = r;
    for (int32_t j = r; j < n; ++j) {
      const double v = A[int64_t{j} * n + r - 1];
      if (std::fabs(v) > std::fabs(x)) {
        x = v;
        pivot = j;
      }
    }
    perm[r] = pivot;
    if (pivot != r) {
      SwapRowParts(A + int64_t{pivot} * n + r - 1, A + int64_t{r} * n + r - 1, n - r + 1);
      SwapColumns(A, n, pivot, r);
    }
    if (x == 0) continue;
    // A quotient that underflows to zero would hide an applied row from
    // the row-by-row form; such rare steps run in the stated order.
    bool underflow = false;
    for (int32_t j = r + 1; j < n && !underflow; ++j) {
      const double v = A[int64_t{j} * n + r - 1];
      underflow = v != 0 && v / x == 0;
    }
    if (underflow) {
      EliminateInOrder(n, A, r, x);
      continue;
    }
    for (int32_t j = r + 1; j < n; ++j) {
      double* m = A + int64_t{j} * n + r - 1;
      if (*m != 0) *m = *m / x;
    }
    EliminateByRows(n, A, r);
  }
}

namespace {

// The Hessenberg matrix under iteration and its registers.
struct HqrState {
  double* H;
  int32_t n;
  double& h(int32_t i, int32_t j) const { return H[int64_t{i} * n + j]; }
};

double HessenbergAbsSum(const HqrState& s) {
  double anorm = 0.0;
  for (int32_t i = 0; i < s.n; ++i) {
    for (int32_t j = i > 0 ? i - 1 : 0; j < s.n; ++j) anorm += std::fabs(s.h(i, j));
  }
  return anorm;
}

// The lowest l ≥ 1 (searching up from nn) whose subdiagonal element is
// negligible, or 0.
int32_t SmallSubdiagonal(const HqrState& s, int32_t nn, double anorm, double tol) {
  for (int32_t l = nn; l >= 1; --l) {
    double size = std::fabs(s.h(l - 1, l - 1)) + std::fabs(s.h(l, l));
    if (size == 0) size = anorm / (0.5 * (static_cast<double>(nn) + 1) * (static_cast<double>(nn) + 1));
    if (std::fabs(s.h(l, l - 1)) <= tol * size) return l;
  }
  return 0;
}

// The eigenvalues of the trailing 2 x 2 block at nn − 1, nn.
void StoreTwoByTwo(double* wr, double* wi, int32_t nn, double x, double y, double w, double t) {
  const double p = 0.5 * (y - x);
  const double q = p * p + w;
  double z = std::sqrt(std::fabs(q));
  x += t;
  if (q > 0) {
    z = p >= 0 ? p + z : p - z;
    wr[nn - 1] = x + z;
    wr[nn] = x - w / z;
    wi[nn - 1] = 0.0;
    wi[nn] = 0.0;
  } else {
    wr[nn - 1] = x + p;
    wr[nn] = x + p;
    wi[nn - 1] = z;
    wi[nn] = -z;
  }
}

struct Shifts {
  double x;
  double y;
  double w;
};

struct FirstColumn {
  int32_t m;
  double p;
  double q;
  double r;
};

// Looks for two consecutive small subdiagonal elements from nn − 2 up to
// l and forms the scaled first column (p, q, r) of the double shift there.
FirstColumn StartOfSweep(const HqrState& s, int32_t l, int32_t nn, Shifts sh, double tol) {
  FirstColumn f{nn - 2, 0.0, 0.0, 0.0};
  for (int32_t m = nn - 2; m >= l; --m) {
    const double z = s.h(m, m);
    double r = sh.x - z;
    double t = sh.y - z;
    double p = (r * t - sh.w) / s.h(m + 1, m) + s.h(m, m + 1);
    double q = s.h(m + 1, m + 1) - z - r - t;
    r = s.h(m + 2, m + 1);
    const double scale = std::fabs(p) + std::fabs(q) + std::fabs(r);
    if (scale != 0) {
      p /= scale;
      q /= scale;
      r /= scale;
    }
    f = {m, p, q, r};
    if (m == l) break;
    const double u = std::fabs(s.h(m, m - 1)) * (std::fabs(q) + std::fabs(r));
    const double v =
        std::fabs(p) * (std::fabs(s.h(m - 1, m - 1)) + std::fabs(z) + std::fabs(s.h(m + 1, m + 1)));
    if (u <= tol * v) break;
  }
  return f;
}

// One double-shift sweep over k = m … nn − 1 of the block l … nn.
void DoubleShiftSweep(const HqrState& s, int32_t l, int32_t nn, FirstColumn f) {
  const int32_t m = f.m;
  double p = f.p;
  double q = f.q;
  double r = f.r;
  double x = 0.0;
  for (int32_t i = m + 2; i <= nn; ++i) {
    s.h(i, i - 2) = 0.0;
    if (i != m + 2) s.h(i, i - 3) = 0.0;
  }
  for (int32_t k = m; k <= nn - 1; ++k) {
    const bool third = k != nn - 1;
    if (k != m) {
      p = s.h(k, k - 1);
      q = s.h(k + 1, k - 1);
      r = third ? s.h(k + 2, k - 1) : 0.0;
      x = std::fabs(p) + std::fabs(q) + std::fabs(r);
      if (x == 0) continue;
      p /= x;
      q /= x;
      r /= x;
    }
    double sn = std::sqrt(p * p + q * q + r * r);
    if (p < 0) sn = -sn;
    if (sn == 0) continue;  // only a zero shift column at k = m
    if (k != m) {
      s.h(k, k - 1) = -sn * x;
    } else if (l != m) {
      s.h(k, k - 1) = -s.h(k, k - 1);
    }
    p += sn;
    x = p / sn;
    const double y = q / sn;
    const double z = r / sn;
    q /= p;
    r /= p;
    double* rk = &s.h(k, 0);
    double* rk1 = &s.h(k + 1, 0);
    double* rk2 = third ? &s.h(k + 2, 0) : nullptr;
    for (int32_t j = k; j <= nn; ++j) {
      p = rk[j] + q * rk1[j];
      if (third) {
        p += r * rk2[j];
        rk2[j] -= p * z;
      }
      rk1[j] -= p * y;
      rk[j] -= p * x;
    }
    const int32_t last = nn < k + 3 ? nn : k + 3;
    for (int32_t i = l; i <= last; ++i) {
      double* row = &s.h(i, 0);
      p = x * row[k] + y * row[k + 1];
      if (third) {
        p += z * row[k + 2];
        row[k + 2] -= p * r;
      }
      row[k + 1] -= p * q;
      row[k] -= p;
    }
  }
}

}  // namespace

bool HessenbergQrEig(int32_t n, double* H, double* wr, double* wi, double tol) {
  if (n <= 0) return true;
  const HqrState s{H, n};
  const double anorm = HessenbergAbsSum(s);
  if (anorm == 0) {
    for (int32_t k = 0; k < n; ++k) {
      wr[k] = 0.0;
      wi[k] = 0.0;
    }
    return true;
  }
  double t = 0.0;
  int64_t budget = int64_t{kIterationsPerEigenvalue} * n;
  int32_t nn = n - 1;
  while (nn >= 0) {
    int32_t its = 0;
    for (;;) {
      const int32_t l = SmallSubdiagonal(s, nn, anorm, tol);
      Shifts sh{s.h(nn, nn), 0.0, 0.0};
      if (l == nn) {
        wr[nn] = sh.x + t;
        wi[nn] = 0.0;
        nn -= 1;
        break;
      }
      sh.y = s.h(nn - 1, nn - 1);
      sh.w = s.h(nn, nn - 1) * s.h(nn - 1, nn);
      if (l == nn - 1) {
        StoreTwoByTwo(wr, wi, nn, sh.x, sh.y, sh.w, t);
        nn -= 2;
        break;
      }
      if (budget < 1) return false;
      --budget;
      if ((n >= 32 || (budget & 15) == 15) && KernelShouldStop()) return false;
      if (its == 10 || its == 20) {
        t += sh.x;
        for (int32_t i = 0; i <= nn; ++i) s.h(i, i) -= sh.x;
        const double size = std::fabs(s.h(nn, nn - 1)) + std::fabs(s.h(nn - 1, nn - 2));
        sh.x = 0.75 * size;
        sh.y = sh.x;
        sh.w = -0.4375 * size * size;
      }
      ++its;
      const FirstColumn f = StartOfSweep(s, l, nn, sh, tol);
      DoubleShiftSweep(s, l, nn, f);
    }
  }
  return true;
}

}  // namespace kx
