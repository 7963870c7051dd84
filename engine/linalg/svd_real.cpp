// Golub–Reinsch SVD of a real matrix: Householder bidiagonalisation (each
// column and row part scaled by its absolute sum before the squares are
// summed), accumulation of the right and left transformations, implicitly
// shifted QR sweeps on the bidiagonal with splits decided by
// "|x| + anorm = anorm", and the final sort.
//
// The column steps of the bidiagonalisation and of the accumulations form,
// for every later column j, a dot product down two columns and then update
// column j. Here the dot products of all later columns are gathered row by
// row in a buffer the algorithm leaves free at that moment (the unused
// tail of the superdiagonal e, or the row of V or U that is set to zero
// afterwards), and the updates run row by row: each element sees the same
// operations in the same order, but the matrix is read along its rows. The
// QR sweeps' column rotations are batched the same way.
#include <cmath>

#include "engine/array_kernels/shell_sort.h"
#include "engine/linalg/plane_rotations.h"
#include "engine/linalg/svd.h"
#include "engine/status/kernel_stop.h"

namespace kx {

namespace {

constexpr int32_t kSweepsPerValue = 30;

struct SvdMatrices {
  double* A;  // m x n, becomes U
  int32_t m;
  int32_t n;
  double* w;
  double* V;  // n x n or null
  double* e;  // superdiagonal, n
  double* row(int32_t i) const { return A + int64_t{i} * n; }
  double& a(int32_t i, int32_t j) const { return A[int64_t{i} * n + j]; }
  double* vrow(int32_t i) const { return V + int64_t{i} * n; }
  double& v(int32_t i, int32_t j) const { return V[int64_t{i} * n + j]; }
};

// hypot as |a|·√(1 + (b/a)²) or |b|·√(1 + (a/b)²), 0 for a = b = 0.
double Pythag(double a, double b) {
  const double absa = std::fabs(a);
  const double absb = std::fabs(b);
  if (absa > absb) {
    const double r = absb / absa;
    return absa * std::sqrt(1.0 + r * r);
  }
  if (absb == 0) return 0.0;
  const double r = absa / absb;
  return absb * std::sqrt(1.0 + r * r);
}

// buf[j] = Σ_{k=from}^{to−1} x(k)·M(k, j) for j = j0 … n − 1, x(k) = A(k, i),
// the sums in increasing k from 0.
void GatherColumnDots(const SvdMatrices& s, const double* M, int32_t i, int32_t from, int32_t to,
                      int32_t j0, double* buf) {
  const int32_t n = s.n;
  for (int32_t j = j0; j < n; ++j) buf[j] = 0.0;
  for (int32_t k = from; k < to; ++k) {
    const double x = s.a(k, i);
    const double* mk = M + int64_t{k} * n;
    for (int32_t j = j0; j < n; ++j) buf[j] += x * mk[j];
  }
}

// M(k, j) += f[j]·A(k, i) for rows from … to − 1 and j = j0 … n − 1.
void ApplyColumnUpdates(const SvdMatrices& s, double* M, int32_t i, int32_t from, int32_t to,
                        int32_t j0, const double* f) {
  const int32_t n = s.n;
  for (int32_t k = from; k < to; ++k) {
    const double x = s.a(k, i);
    double* mk = M + int64_t{k} * n;
    for (int32_t j = j0; j < n; ++j) mk[j] += f[j] * x;
  }
}

// Householder bidiagonalisation; returns anorm = max |w[i]| + |e[i]|.
double Bidiagonalise(const SvdMatrices& s) {
  const int32_t m = s.m;
  const int32_t n = s.n;
  double g = 0.0;
  double scale = 0.0;
  double anorm = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    if ((i & 3) == 3 && KernelShouldStop()) return 0.0;
    const int32_t l = i + 1;
    s.e[i] = scale * g;
    g = 0.0;
    scale = 0.0;
    if (i < m) {
      for (int32_t k = i; k < m; ++k) scale += std::fabs(s.a(k, i));
      if (scale != 0) {
        double sum = 0.0;
        for (int32_t k = i; k < m; ++k) {
          s.a(k, i) /= scale;
          sum += s.a(k, i) * s.a(k, i);
        }
        const double f = s.a(i, i);
        g = f >= 0 ? -std::sqrt(sum) : std::sqrt(sum);
        const double h = f * g - sum;
        s.a(i, i) = f - g;
        // The dot products with the later columns gather in e[l …], free
        // until the row step below writes them.
        GatherColumnDots(s, s.A, i, i, m, l, s.e);
        for (int32_t j = l; j < n; ++j) s.e[j] = s.e[j] / h;
        ApplyColumnUpdates(s, s.A, i, i, m, l, s.e);
        for (int32_t k = i; k < m; ++k) s.a(k, i) *= scale;
      }
    }
    s.w[i] = scale * g;
    g = 0.0;
    scale = 0.0;
    if (i < m && i != n - 1) {
      double* ri = s.row(i);
      for (int32_t k = l; k < n; ++k) scale += std::fabs(ri[k]);
      if (scale != 0) {
        double sum = 0.0;
        for (int32_t k = l; k < n; ++k) {
          ri[k] /= scale;
          sum += ri[k] * ri[k];
        }
        const double f = ri[l];
        g = f >= 0 ? -std::sqrt(sum) : std::sqrt(sum);
        const double h = f * g - sum;
        ri[l] = f - g;
        for (int32_t k = l; k < n; ++k) s.e[k] = ri[k] / h;
        for (int32_t j = l; j < m; ++j) {
          double* rj = s.row(j);
          double dot = 0.0;
          for (int32_t k = l; k < n; ++k) dot += rj[k] * ri[k];
          for (int32_t k = l; k < n; ++k) rj[k] += dot * s.e[k];
        }
        for (int32_t k = l; k < n; ++k) ri[k] *= scale;
      }
    }
    const double size = std::fabs(s.w[i]) + std::fabs(s.e[i]);
    if (size > anorm) anorm = size;
  }
  return anorm;
}

// V = the product of the row reflectors, from the last.
void AccumulateRight(const SvdMatrices& s) {
  const int32_t n = s.n;
  for (int32_t i = n - 1; i >= 0; --i) {
    if ((i & 3) == 3 && KernelShouldStop()) return;
    if (i < n - 1) {
      const int32_t l = i + 1;
      const double g = s.e[l];
      if (g != 0) {
        for (int32_t j = l; j < n; ++j) s.v(j, i) = (s.a(i, j) / s.a(i, l)) / g;
        // Row i of V, set to zero below, holds the dot products.
        double* dots = s.vrow(i);
        for (int32_t j = l; j < n; ++j) dots[j] = 0.0;
        const double* ri = s.row(i);
        for (int32_t k = l; k < n; ++k) {
          const double x = ri[k];
          const double* vk = s.vrow(k);
          for (int32_t j = l; j < n; ++j) dots[j] += x * vk[j];
        }
        for (int32_t k = l; k < n; ++k) {
          const double x = s.v(k, i);
          double* vk = s.vrow(k);
          for (int32_t j = l; j < n; ++j) vk[j] += dots[j] * x;
        }
      }
      for (int32_t j = l; j < n; ++j) {
        s.v(i, j) = 0.0;
        s.v(j, i) = 0.0;
      }
    }
    s.v(i, i) = 1.0;
  }
}

// U = the product of the column reflectors, in A's storage, from the last.
void AccumulateLeft(const SvdMatrices& s) {
  const int32_t m = s.m;
  const int32_t n = s.n;
  for (int32_t i = (m < n ? m : n) - 1; i >= 0; --i) {
    if ((i & 3) == 3 && KernelShouldStop()) return;
    const int32_t l = i + 1;
    double* ri = s.row(i);
    for (int32_t j = l; j < n; ++j) ri[j] = 0.0;
    double g = s.w[i];
    if (g != 0) {
      g = 1.0 / g;
      // Row i, zero and left out of the sums, holds the dot products and
      // then the factors f; its own update (k = i) comes last.
      GatherColumnDots(s, s.A, i, l, m, l, ri);
      const double aii = ri[i];
      for (int32_t j = l; j < n; ++j) ri[j] = (ri[j] / aii) * g;
      ApplyColumnUpdates(s, s.A, i, l, m, l, ri);
      for (int32_t j = l; j < n; ++j) ri[j] = 0.0 + ri[j] * aii;
      for (int32_t j = i; j < m; ++j) s.a(j, i) *= g;
    } else {
      for (int32_t j = i; j < m; ++j) s.a(j, i) = 0.0;
    }
    s.a(i, i) += 1.0;
  }
}

// QR sweeps on the bidiagonal (w, e); false when some value ran out of
// sweeps.
bool Diagonalise(const SvdMatrices& s, double anorm, int32_t budget) {
  const int32_t n = s.n;
  double* w = s.w;
  double* e = s.e;
  RotationBatch onU;
  RotationBatch onV;
  StartRotations(&onU, s.A, n, s.m);
  StartRotations(&onV, s.V, n, s.V ? n : 0);
  bool converged = true;
  for (int32_t k = n - 1; k >= 0; --k) {
    if ((k & 3) == 3 && KernelShouldStop()) return false;
    for (int32_t its = 0;;) {
      bool cancel = false;
      int32_t l = k;
      for (; l >= 0; --l) {
        if (l == 0 || std::fabs(e[l]) + anorm == anorm) break;
        if (std::fabs(w[l - 1]) + anorm == anorm) {
          cancel = true;
          break;
        }
      }
      if (cancel) {
        const int32_t nm = l - 1;
        double c = 0.0;
        double sn = 1.0;
        for (int32_t i = l; i <= k; ++i) {
          const double f = sn * e[i];
          e[i] = c * e[i];
          if (std::fabs(f) + anorm == anorm) break;
          const double g = w[i];
          const double h = Pythag(f, g);
          w[i] = h;
          c = g / h;
          sn = -f / h;
          AddRotation(&onU, nm, i, c, sn);
        }
        FlushRotations(&onU);
      }
      const double z = w[k];
      if (l == k) {
        if (z < 0) {
          w[k] = -z;
          for (int32_t j = 0; s.V && j < n; ++j) s.v(j, k) = -s.v(j, k);
        }
        break;
      }
      double x = w[l];
      const int32_t nm = k - 1;
      double y = w[nm];
      double g = e[nm];
      double h = e[k];
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = Pythag(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + (f >= 0 ? g : -g))) - h)) / x;
      double c = 1.0;
      double sn = 1.0;
      for (int32_t j = l; j <= nm; ++j) {
        const int32_t i = j + 1;
        g = e[i];
        y = w[i];
        h = sn * g;
        g = c * g;
        double zz = Pythag(f, h);
        e[j] = zz;
        c = f / zz;
        sn = h / zz;
        f = x * c + g * sn;
        g = g * c - x * sn;
        h = y * sn;
        y *= c;
        AddRotation(&onV, j, i, c, sn);
        zz = Pythag(f, h);
        w[j] = zz;
        if (zz != 0) {
          c = f / zz;
          sn = h / zz;
        }
        f = c * g + sn * y;
        x = c * y - sn * g;
        AddRotation(&onU, j, i, c, sn);
      }
      FlushRotations(&onV);
      FlushRotations(&onU);
      e[l] = 0.0;
      e[k] = f;
      w[k] = x;
      if (++its == budget) {
        converged = false;
        break;
      }
    }
  }
  return converged;
}

// Descending order of w, the columns of A (and of V) following through the
// permutation held in the int32 work after the first n doubles.
void SortWithVectors(const SvdMatrices& s, double* work) {
  const int32_t n = s.n;
  int32_t* perm = reinterpret_cast<int32_t*>(work + n);
  for (int32_t k = 0; k < n; ++k) perm[k] = k;
  // Ascending from the last value to the first: descending in w.
  ShellSortRealCarryInts(n, perm + n - 1, s.w + n - 1, -1);
  double* buffer = work;
  const auto reorder = [&](double* M, int32_t rows) {
    for (int32_t r = 0; r < rows; ++r) {
      double* row = M + int64_t{r} * n;
      for (int32_t k = 0; k < n; ++k) buffer[k] = row[k];
      for (int32_t k = 0; k < n; ++k) row[k] = buffer[perm[k]];
    }
  };
  reorder(s.A, s.m);
  reorder(s.V, n);
}

}  // namespace

bool SvdRealWithSweepBudget(int32_t n, double* A, int32_t m, double* w, double* V, double* work,
                            int32_t sweepsPerValue) {
  if (n <= 0) return true;
  if (m < 0) m = 0;
  const SvdMatrices s{A, m, n, w, V, work};
  const double anorm = Bidiagonalise(s);
  if (V) AccumulateRight(s);
  AccumulateLeft(s);
  const bool converged = Diagonalise(s, anorm, sweepsPerValue);
  if (V) {
    SortWithVectors(s, work);
  } else {
    ShellSortReal(n, w, 1, 1);
  }
  return converged;
}

bool SvdReal(int32_t n, double* A, int32_t m, double* w, double* V, double* work) {
  return SvdRealWithSweepBudget(n, A, m, w, V, work, kSweepsPerValue);
}

int64_t SvdRealWorkSize(int32_t n, bool withV) {
  if (n <= 0) return 0;
  return int64_t{n} + (withV ? (int64_t{n} + 1) / 2 : 0);
}

bool SingularValuesComplex(const double* re, const double* im, int32_t m, int32_t n, double* s,
                           double* work) {
  if (n <= 0) return true;
  if (m < 0) m = 0;
  const int32_t rows = 2 * m;
  const int32_t cols = 2 * n;
  double* B = work + 3 * int64_t{n} + 1;
  double* t = B + int64_t{rows} * cols;
  for (int32_t j = 0; j < m; ++j) {
    const double* r = re + int64_t{j} * n;
    const double* i = im + int64_t{j} * n;
    double* top = B + int64_t{j} * cols;
    double* bottom = B + int64_t{m + j} * cols;
    for (int32_t k = 0; k < n; ++k) {
      top[k] = r[k];
      top[n + k] = -i[k];
      bottom[k] = i[k];
      bottom[n + k] = r[k];
    }
  }
  const bool converged = SvdReal(cols, B, rows, t, nullptr, work);
  for (int32_t k = 0; k < n; ++k) s[k] = t[2 * k];
  return converged;
}

int64_t SingularValuesComplexWorkSize(int32_t m, int32_t n) {
  const int64_t rows = m > 0 ? m : 0;
  const int64_t cols = n > 0 ? n : 0;
  return 4 * rows * cols + 5 * cols + 1;
}

}  // namespace kx
