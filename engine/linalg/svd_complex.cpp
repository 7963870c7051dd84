// Complex SVD by Householder bidiagonalisation with phase transformations
// (Businger–Golub): the reflectors leave a real bidiagonal (b on the
// diagonal, c above it), QR sweeps on it rotate the real parts of U and V
// only, a selection sort orders the values, and the reflectors are applied
// back to U and V at the end. A wide matrix (m < n) is decomposed as its
// copy padded with zero rows to n x n.
//
// The squared moduli summed here overflow for elements beyond about 1e154
// and underflow below about 1e−154: such a matrix is decomposed times a
// power of two and the values scaled back (U and V do not change).
//
// Like the real kernel, the column steps gather their dot products row by
// row in buffers on the stack, a chunk of columns at a time, and the sweeps
// batch their column rotations; every element sees the same operations in
// the same order.
#include <cmath>
#include <cstring>

#include "engine/linalg/complex_scalar.h"
#include "engine/linalg/plane_rotations.h"
#include "engine/linalg/power_of_two_scale.h"
#include "engine/linalg/svd.h"
#include "engine/status/kernel_stop.h"

namespace kx {

namespace {

constexpr double kSkipThreshold = 1.0020959530862092e-292;
constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
constexpr int32_t kMaxSweeps = 70;
constexpr int32_t kColumnChunk = 128;

// A complex matrix of `rows` rows and a row stride, as two blocks.
struct SplitMatrix {
  double* re;
  double* im;
  int32_t rows;
  int32_t stride;
  int64_t At(int32_t r, int32_t c) const { return int64_t{r} * stride + c; }
  ComplexValue Get(int32_t r, int32_t c) const { return ComplexAt(re, im, At(r, c)); }
  void Set(int32_t r, int32_t c, ComplexValue z) const { StoreComplex(re, im, At(r, c), z); }
};

ComplexValue Times(ComplexValue a, ComplexValue b) { return MultiplyComplex(a, b); }
ComplexValue ConjTimes(ComplexValue a, ComplexValue b) {
  return MultiplyComplex(ConjugateComplex(a), b);
}

// Σ |a(i, k)|² over rows from … to − 1 (column k of A).
double ColumnSquares(const SplitMatrix& a, int32_t k, int32_t from, int32_t to) {
  double z = 0.0;
  for (int32_t i = from; i < to; ++i) z += SquaredModulus(a.Get(i, k));
  return z;
}

// Turns x (the pivot element of a reflector of norm z) into q·(z + |x|),
// q its phase (1 for x = 0); returns |x|.
double PlaceReflectorPivot(const SplitMatrix& a, int32_t r, int32_t c, double z) {
  const ComplexValue x = a.Get(r, c);
  const double w = ScaledComplexModulus(x);
  ComplexValue q{1.0, 0.0};
  if (w != 0) q = {x.re / w, x.im / w};
  a.Set(r, c, {q.re * (z + w), q.im * (z + w)});
  return w;
}

// −conj(x)/|x| or, with conjugate false, −x/|x|.
ComplexValue NegatedPhase(ComplexValue x, bool conjugate) {
  const double size = ScaledComplexModulus(x);
  return {-x.re / size, (conjugate ? x.im : -x.im) / size};
}

// A reflector's vector h(i), i = from … M.rows − 1: h(i) at hre[i·step],
// him[i·step] (entries before `from` are never read).
struct ReflectorVector {
  const double* re;
  const double* im;
  int64_t step;
  ComplexValue At(int32_t i) const { return {re[i * step], im[i * step]}; }
};

// For the columns j0 … cols − 1 of M, rows from … M.rows − 1:
// q = (Σ_i g(i)·M(i, j))/d and M(i, j) −= q·conj(g(i)), with g = conj(h)
// (a column reflector) or, with conjugateFirst false, g = h (the reflector
// of a row, whose entries are taken as they stand in the sum). Row by row,
// a chunk of columns at a time.
void Reflect(const ReflectorVector& h, bool conjugateFirst, const SplitMatrix& M, int32_t from,
             int32_t j0, int32_t cols, double d) {
  double qr[kColumnChunk];
  double qi[kColumnChunk];
  for (int32_t c0 = j0; c0 < cols; c0 += kColumnChunk) {
    const int32_t count = cols - c0 < kColumnChunk ? cols - c0 : kColumnChunk;
    for (int32_t t = 0; t < count; ++t) {
      qr[t] = 0.0;
      qi[t] = 0.0;
    }
    for (int32_t i = from; i < M.rows; ++i) {
      const ComplexValue g = conjugateFirst ? ConjugateComplex(h.At(i)) : h.At(i);
      const double* mr = M.re + M.At(i, c0);
      const double* mi = M.im + M.At(i, c0);
      for (int32_t t = 0; t < count; ++t) {
        qr[t] += g.re * mr[t] - g.im * mi[t];
        qi[t] += g.re * mi[t] + g.im * mr[t];
      }
    }
    for (int32_t t = 0; t < count; ++t) {
      qr[t] = qr[t] / d;
      qi[t] = qi[t] / d;
    }
    for (int32_t i = from; i < M.rows; ++i) {
      const ComplexValue g = conjugateFirst ? h.At(i) : ConjugateComplex(h.At(i));
      double* mr = M.re + M.At(i, c0);
      double* mi = M.im + M.At(i, c0);
      for (int32_t t = 0; t < count; ++t) {
        mr[t] -= qr[t] * g.re - qi[t] * g.im;
        mi[t] -= qr[t] * g.im + qi[t] * g.re;
      }
    }
  }
}

// Column hc of H as a reflector vector.
ReflectorVector ColumnOf(const SplitMatrix& H, int32_t hc) {
  return {H.re + hc, H.im + hc, H.stride};
}

// Row k of M (columns 0 … cols − 1) times z.
void ScaleRow(const SplitMatrix& M, int32_t k, int32_t from, int32_t cols, ComplexValue z) {
  for (int32_t j = from; j < cols; ++j) M.Set(k, j, Times(M.Get(k, j), z));
}

// Bidiagonalisation of a (r x n) into b and c.
void Bidiagonalise(const SplitMatrix& a, int32_t n, double* b, double* c) {
  const int32_t r = a.rows;
  c[0] = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    if ((k & 3) == 3 && KernelShouldStop()) return;
    double z = ColumnSquares(a, k, k, r);
    b[k] = 0.0;
    if (z > kSkipThreshold) {
      z = std::sqrt(z);
      b[k] = z;
      const double w = PlaceReflectorPivot(a, k, k, z);
      Reflect(ColumnOf(a, k), true, a, k, k + 1, n, z * (z + w));
      if (k != n - 1) ScaleRow(a, k, k + 1, n, NegatedPhase(a.Get(k, k), true));
    }
    if (k == n - 1) break;
    z = 0.0;
    for (int32_t j = k + 1; j < n; ++j) z += SquaredModulus(a.Get(k, j));
    c[k + 1] = 0.0;
    if (z > kSkipThreshold) {
      z = std::sqrt(z);
      c[k + 1] = z;
      const double w = PlaceReflectorPivot(a, k, k + 1, z);
      const double d = z * (z + w);
      for (int32_t i = k + 1; i < r; ++i) {
        ComplexValue q{0.0, 0.0};
        for (int32_t j = k + 1; j < n; ++j) q = AddComplex(q, ConjTimes(a.Get(k, j), a.Get(i, j)));
        q = {q.re / d, q.im / d};
        for (int32_t j = k + 1; j < n; ++j) {
          a.Set(i, j, SubtractComplex(a.Get(i, j), Times(q, a.Get(k, j))));
        }
      }
      const ComplexValue phase = NegatedPhase(a.Get(k, k + 1), true);
      for (int32_t i = k + 1; i < r; ++i) a.Set(i, k + 1, Times(a.Get(i, k + 1), phase));
    }
  }
}

void SetPartialIdentity(const SplitMatrix& M, int32_t cols) {
  for (int32_t i = 0; i < M.rows; ++i) {
    for (int32_t j = 0; j < cols; ++j) M.Set(i, j, {i == j ? 1.0 : 0.0, 0.0});
  }
}

// The QR phase on the bidiagonal (s, t), rotating the real parts of U
// (its rows 0 … n − 1) and of V. False after more than 70 sweeps on a
// value.
bool Diagonalise(double* s, double* t, int32_t n, double eps, const SplitMatrix* U,
                 const SplitMatrix* V) {
  RotationBatch onU;
  RotationBatch onV;
  StartRotations(&onU, U ? U->re : nullptr, U ? U->stride : 0, U ? n : 0);
  StartRotations(&onV, V ? V->re : nullptr, V ? V->stride : 0, V ? n : 0);
  for (int32_t k = n - 1; k >= 0; --k) {
    if ((k & 3) == 3 && KernelShouldStop()) return false;
    for (int32_t sweeps = 0;; ++sweeps) {
      if (sweeps > kMaxSweeps) return false;
      bool cancel = false;
      int32_t l = k;
      for (; l >= 0; --l) {
        if (l == 0 || std::fabs(t[l]) <= eps) break;
        if (std::fabs(s[l - 1]) <= eps) {
          cancel = true;
          break;
        }
      }
      if (cancel) {
        double cs = 0.0;
        double sn = 1.0;
        for (int32_t i = l; i <= k; ++i) {
          const double f = sn * t[i];
          t[i] = cs * t[i];
          if (std::fabs(f) <= eps) break;
          const double h = s[i];
          const double w = std::sqrt(f * f + h * h);
          s[i] = w;
          cs = h / w;
          sn = -f / w;
          AddRotation(&onU, l - 1, i, cs, sn);
        }
        FlushRotations(&onU);
      }
      double w = s[k];
      if (l == k) {
        if (w < 0) {
          s[k] = -w;
          for (int32_t j = 0; V && j < n; ++j) V->re[V->At(j, k)] = -V->re[V->At(j, k)];
        }
        break;
      }
      double x = s[l];
      double y = s[k - 1];
      double g = t[k - 1];
      double h = t[k];
      double f = ((y - w) * (y + w) + (g - h) * (g + h)) / (2 * h * y);
      g = std::sqrt(f * f + 1);
      if (f < 0) g = -g;
      f = ((x - w) * (x + w) + (y / (f + g) - h) * h) / x;
      double cs = 1.0;
      double sn = 1.0;
      for (int32_t i = l + 1; i <= k; ++i) {
        g = t[i];
        y = s[i];
        h = sn * g;
        g = cs * g;
        w = std::sqrt(h * h + f * f);
        t[i - 1] = w;
        cs = f / w;
        sn = h / w;
        f = x * cs + g * sn;
        g = g * cs - x * sn;
        h = y * sn;
        y = y * cs;
        AddRotation(&onV, i - 1, i, cs, sn);
        w = std::sqrt(h * h + f * f);
        s[i - 1] = w;
        if (w != 0) {
          cs = f / w;
          sn = h / w;
        } else {
          cs = 1.0;
          sn = 0.0;
        }
        f = cs * g + sn * y;
        x = cs * y - sn * g;
        AddRotation(&onU, i - 1, i, cs, sn);
      }
      FlushRotations(&onV);
      FlushRotations(&onU);
      t[l] = 0.0;
      t[k] = f;
      s[k] = x;
    }
  }
  return true;
}

void SwapColumns(const SplitMatrix& M, int32_t a, int32_t b) {
  for (int32_t r = 0; r < M.rows; ++r) {
    const ComplexValue x = M.Get(r, a);
    M.Set(r, a, M.Get(r, b));
    M.Set(r, b, x);
  }
}

// Selection sort, descending, the first of equal values kept first.
void SortValues(double* s, int32_t n, const SplitMatrix* U, const SplitMatrix* V) {
  for (int32_t k = 0; k < n; ++k) {
    int32_t best = k;
    for (int32_t i = k + 1; i < n; ++i) {
      if (s[i] > s[best]) best = i;
    }
    if (best == k) continue;
    const double t = s[k];
    s[k] = s[best];
    s[best] = t;
    if (U) SwapColumns(*U, k, best);
    if (V) SwapColumns(*V, k, best);
  }
}

void TransformBackU(const SplitMatrix& a, int32_t n, const double* b, const SplitMatrix& U,
                    int32_t ucols) {
  for (int32_t k = n - 1; k >= 0; --k) {
    if ((k & 3) == 3 && KernelShouldStop()) return;
    if (b[k] == 0) continue;
    const ComplexValue akk = a.Get(k, k);
    ScaleRow(U, k, 0, ucols, NegatedPhase(akk, false));
    Reflect(ColumnOf(a, k), true, U, k, 0, ucols, ScaledComplexModulus(akk) * b[k]);
  }
}

void TransformBackV(const SplitMatrix& a, int32_t n, const double* c, const SplitMatrix& V,
                    int32_t vcols) {
  for (int32_t k = n - 2; k >= 0; --k) {
    if ((k & 3) == 3 && KernelShouldStop()) return;
    if (c[k + 1] == 0) continue;
    const ComplexValue ak = a.Get(k, k + 1);
    ScaleRow(V, k + 1, 0, vcols, NegatedPhase(ak, true));
    // The reflector of row k: h(i) = a(k, i) for i > k.
    const ReflectorVector h{a.re + a.At(k, 0), a.im + a.At(k, 0), 1};
    Reflect(h, false, V, k + 1, 0, vcols, ScaledComplexModulus(ak) * c[k + 1]);
  }
}

void CopyBlock(const SplitMatrix& from, SplitMatrix to, int32_t rows, int32_t cols) {
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t j = 0; j < cols; ++j) to.Set(r, j, from.Get(r, j));
  }
}

}  // namespace

bool SvdFull(const ComplexSvdMatrices& matrices, double* work) {
  const int32_t n = matrices.n;
  if (n <= 0) return true;
  const int32_t m = matrices.m < 0 ? 0 : matrices.m;
  double* re = matrices.re;
  double* im = matrices.im;
  double* s = matrices.s;
  double* Ure = matrices.ure;
  double* Uim = matrices.uim;
  const int32_t nu = matrices.nu;
  double* Vre = matrices.vre;
  double* Vim = matrices.vim;
  const int32_t nv = matrices.nv;
  const bool wantU = Ure != nullptr && nu >= 1;
  const bool wantV = Vre != nullptr && nv >= 1;
  const int64_t nn = int64_t{n} * n;
  double* b = work;
  double* c = work + n;
  double* sv = c + n;
  double* t = sv + n;
  double* extra = t + n;
  const bool padded = m < n;
  const int32_t r = padded ? n : m;
  SplitMatrix a{re, im, r, n};
  if (padded) {
    a = {extra, extra + nn, n, n};
    extra += 2 * nn;
    for (int64_t k = 0; k < 2 * nn; ++k) a.re[k] = 0.0;
    std::memcpy(a.re, re, static_cast<size_t>(int64_t{m} * n) * sizeof(double));
    std::memcpy(a.im, im, static_cast<size_t>(int64_t{m} * n) * sizeof(double));
  }
  const int64_t count = int64_t{r} * n;
  double largest = LargestMagnitude(a.re, count);
  const double largestIm = LargestMagnitude(a.im, count);
  if (largestIm > largest) largest = largestIm;
  const double scale = PowerOfTwoScaleFor(largest);
  if (scale != 1) {
    for (int64_t k = 0; k < count; ++k) {
      a.re[k] *= scale;
      a.im[k] *= scale;
    }
  }
  SplitMatrix U{Ure, Uim, m, nu};
  if (wantU && padded) {
    U = {extra, extra + nn, n, n};
    extra += 2 * nn;
  }
  SplitMatrix V{Vre, Vim, n, nv};
  if (wantV && nv < n) V = {extra, extra + nn, n, n};
  const int32_t ucols = U.stride;
  const int32_t vcols = V.stride;

  Bidiagonalise(a, n, b, c);
  double largestSum = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    if (b[k] + c[k] > largestSum) largestSum = b[k] + c[k];
  }
  const double eps = kEpsilon * largestSum;
  if (wantU) SetPartialIdentity(U, ucols);
  if (wantV) SetPartialIdentity(V, vcols);
  for (int32_t k = 0; k < n; ++k) {
    sv[k] = b[k];
    t[k] = c[k];
  }
  if (!Diagonalise(sv, t, n, eps, wantU ? &U : nullptr, wantV ? &V : nullptr)) return false;
  SortValues(sv, n, wantU ? &U : nullptr, wantV ? &V : nullptr);
  if (wantU) TransformBackU(a, n, b, U, ucols);
  if (wantV) TransformBackV(a, n, c, V, vcols);
  if (wantU && padded) CopyBlock(U, {Ure, Uim, m, nu}, m, nu);
  if (wantV && nv < n) CopyBlock(V, {Vre, Vim, n, nv}, n, nv);
  int32_t values = nu < nv ? nu : nv;
  if (values > n) values = n;
  const double back = 1.0 / scale;
  for (int32_t k = 0; k < values; ++k) s[k] = sv[k] * back;
  return true;
}

int64_t SvdFullWorkSize(int32_t m, int32_t n, bool wantU, bool wantV, int32_t nv) {
  if (n <= 0) return 0;
  const int64_t square = 2 * int64_t{n} * n;
  int64_t size = 4 * int64_t{n};
  if (m < n) size += square;
  if (m < n && wantU) size += square;
  if (wantV && nv < n) size += square;
  return size;
}

}  // namespace kx
