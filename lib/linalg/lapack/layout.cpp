// Layout converters between the value model and LAPACK. A copy that
// transposes the layout walks the matrix in square tiles, so that both the
// rows of one side and the columns of the other stay in cache; within a
// tile the inner loop runs four elements per step with a remainder loop.
// Copies in storage order are plain loops.
#include "lib/linalg/lapack/layout.h"

#include <cmath>
#include <cstring>

namespace kx {

namespace {

// A tile of doubles is 32 · 32 · 8 bytes = 8 KiB on each side, and twice that for interleaved
// complex data.
constexpr int32_t kTile = 32;

// Calls element(i, j) for every i < m, j < n, tile by tile, i fastest.
template <typename Element>
void ForEachTiled(int32_t m, int32_t n, Element element) {
  // The last tile in each direction is cut at the edge: m = 70 gives rows 0-31, 32-63 and 64-69. A
  // zero or negative dimension makes no calls at all.
  for (int32_t j0 = 0; j0 < n; j0 += kTile) {
    const int32_t j1 = j0 + kTile < n ? j0 + kTile : n;
    for (int32_t i0 = 0; i0 < m; i0 += kTile) {
      const int32_t i1 = i0 + kTile < m ? i0 + kTile : m;
      for (int32_t j = j0; j < j1; ++j) {
        int32_t i = i0;
        // Six rows left in a tile take one step of four here and two in the remainder loop.
        for (; i + 4 <= i1; i += 4) {
          element(i, j);
          element(i + 1, j);
          element(i + 2, j);
          element(i + 3, j);
        }
        for (; i < i1; ++i) element(i, j);
      }
    }
  }
}

// Calls element(k) for k < count, four per step.
template <typename Element>
void ForEachInOrder(int64_t count, Element element) {
  int64_t k = 0;
  for (; k + 4 <= count; k += 4) {
    element(k);
    element(k + 1);
    element(k + 2);
    element(k + 3);
  }
  for (; k < count; ++k) element(k);
}

// One factor is widened before multiplying, because 50000 x 50000 elements no longer fit 32 bits.
// Empty or negative dimensions count as 0.
int64_t Count(int32_t m, int32_t n) { return m > 0 && n > 0 ? int64_t{m} * n : 0; }

}  // namespace

// --- into LAPACK -------------------------------------------------------------------------

void CopyToLapackReal(int32_t m, int32_t n, const double* s, double* d) {
  CopyToLapackRealLd(m, n, s, d, m);
}

// Values are stored by rows and LAPACK's by columns: for 2 x 3 with ld = 2, element (0, 1) moves
// from s[1] to d[2]. ld must be at least m, and any rows between m and ld are left untouched.
void CopyToLapackRealLd(int32_t m, int32_t n, const double* s, double* d, int64_t ld) {
  ForEachTiled(m, n, [&](int32_t i, int32_t j) { d[i + ld * j] = s[int64_t{i} * n + j]; });
}

void CopyToLapackComplex(int32_t m, int32_t n, const double* re, const double* im, double* d) {
  CopyToLapackComplexLd(m, n, re, im, d, m);
}

// Joins the separate real and imaginary arrays into (re, im) pairs, hence the factor 2 in the
// indices. A null im stands for a real matrix and writes zeros.
void CopyToLapackComplexLd(int32_t m, int32_t n, const double* re, const double* im, double* d,
                           int64_t ld) {
  ForEachTiled(m, n, [&](int32_t i, int32_t j) {
    const int64_t k = int64_t{i} * n + j;
    d[2 * (i + ld * j)] = re[k];
    d[2 * (i + ld * j) + 1] = im != nullptr ? im[k] : 0.0;
  });
}

// Rows stored one after another are already the columns of the transpose, so a straight copy gives
// LAPACK the n x m transpose. The guard keeps memcpy from being called for an empty matrix, whose
// pointers may be null.
void CopyToLapackTransposedReal(int32_t m, int32_t n, const double* s, double* d) {
  if (Count(m, n) > 0) std::memcpy(d, s, static_cast<size_t>(Count(m, n)) * sizeof(double));
}

// Row i becomes column i of the transpose, starting at i · ld, so ld must be at least n here, not
// m.
void CopyToLapackTransposedRealLd(int32_t m, int32_t n, const double* s, double* d, int64_t ld) {
  for (int32_t i = 0; i < m; ++i) {
    if (n > 0) std::memcpy(d + i * ld, s + int64_t{i} * n, static_cast<size_t>(n) * sizeof(double));
  }
}

void CopyToLapackTransposedComplex(int32_t m, int32_t n, const double* re, const double* im,
                                   double* d) {
  ForEachInOrder(Count(m, n), [&](int64_t k) {
    d[2 * k] = re[k];
    d[2 * k + 1] = im != nullptr ? im[k] : 0.0;
  });
}

// Negating the imaginary parts during the same straight walk yields the conjugate transpose. For a
// null im it is the plain transpose with zero imaginary parts.
void CopyToLapackConjTransposedComplex(int32_t m, int32_t n, const double* re, const double* im,
                                       double* d) {
  ForEachInOrder(Count(m, n), [&](int64_t k) {
    d[2 * k] = re[k];
    d[2 * k + 1] = im != nullptr ? -im[k] : 0.0;
  });
}

void CopyToLapackConjTransposedComplexLd(int32_t m, int32_t n, const double* re,
                                         const double* im, double* d, int64_t ld) {
  // Both sides are walked in storage order, one row of the value along one column of the result,
  // so tiles would gain nothing.
  for (int32_t i = 0; i < m; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      const int64_t k = int64_t{i} * n + j;
      d[2 * (i * ld + j)] = re[k];
      d[2 * (i * ld + j) + 1] = im != nullptr ? -im[k] : 0.0;
    }
  }
}

// --- out of LAPACK -----------------------------------------------------------------------

void CopyFromLapackReal(int32_t m, int32_t n, const double* s, double* v) {
  CopyFromLapackRealLd(m, n, s, m, v);
}

// The inverse of CopyToLapackRealLd: m and n are the matrix's own dimensions, and rows of s beyond
// m are skipped through ld.
void CopyFromLapackRealLd(int32_t m, int32_t n, const double* s, int64_t ld, double* v) {
  ForEachTiled(m, n, [&](int32_t i, int32_t j) { v[int64_t{i} * n + j] = s[i + ld * j]; });
}

void CopyFromLapackComplex(int32_t m, int32_t n, const double* s, double* re, double* im) {
  CopyFromLapackComplexLd(m, n, s, m, re, im);
}

void CopyFromLapackComplexLd(int32_t m, int32_t n, const double* s, int64_t ld, double* re,
                             double* im) {
  ForEachTiled(m, n, [&](int32_t i, int32_t j) {
    const int64_t k = int64_t{i} * n + j;
    re[k] = s[2 * (i + ld * j)];
    // With a null im the imaginary parts are dropped, for callers that want only the real part.
    if (im != nullptr) im[k] = s[2 * (i + ld * j) + 1];
  });
}

void CopyFromLapackTransposedReal(int32_t m, int32_t n, const double* s, double* v) {
  if (Count(m, n) > 0) std::memcpy(v, s, static_cast<size_t>(Count(m, n)) * sizeof(double));
}

// Here m and n describe the LAPACK side: each column of m elements becomes one row of v, which is
// therefore n x m and closely packed whatever ld is.
void CopyFromLapackTransposedRealLd(int32_t m, int32_t n, const double* s, int64_t ld, double* v) {
  for (int32_t j = 0; j < n; ++j) {
    if (m > 0) std::memcpy(v + int64_t{m} * j, s + ld * j, static_cast<size_t>(m) * sizeof(double));
  }
}

void CopyFromLapackTransposedComplex(int32_t m, int32_t n, const double* s, double* re,
                                     double* im) {
  ForEachInOrder(Count(m, n), [&](int64_t k) {
    re[k] = s[2 * k];
    if (im != nullptr) im[k] = s[2 * k + 1];
  });
}

void CopyFromLapackConjTransposedComplex(int32_t m, int32_t n, const double* s, double* re,
                                         double* im) {
  ForEachInOrder(Count(m, n), [&](int64_t k) {
    re[k] = s[2 * k];
    if (im != nullptr) im[k] = -s[2 * k + 1];
  });
}

// As in the other transposing copies out of LAPACK, m and n are the dimensions of s. Column j of
// s, with its imaginary signs turned, becomes row j of the n x m result.
void CopyFromLapackConjTransposedComplexLd(int32_t m, int32_t n, const double* s, int64_t ld,
                                           double* re, double* im) {
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < m; ++i) {
      const int64_t k = i + int64_t{m} * j;
      re[k] = s[2 * (i + ld * j)];
      if (im != nullptr) im[k] = -s[2 * (i + ld * j) + 1];
    }
  }
}

// --- result shapes -------------------------------------------------------------------------

void FillIdentityReal(int32_t n, double* d) {
  if (n <= 0) return;
  std::memset(d, 0, static_cast<size_t>(Count(n, n)) * sizeof(double));
  for (int32_t i = 0; i < n; ++i) d[int64_t{i} * n + i] = 1.0;
}

void FillIdentityInterleaved(int32_t n, double* d) {
  if (n <= 0) return;
  std::memset(d, 0, static_cast<size_t>(2 * Count(n, n)) * sizeof(double));
  // Each element takes two doubles, so for n = 3 the ones land at d[0], d[8] and d[16]; the
  // imaginary parts keep the zeros of the memset.
  for (int32_t i = 0; i < n; ++i) d[2 * (int64_t{i} * n + i)] = 1.0;
}

// Reads only the first min(m, n) entries of vector. A 2 x 3 result gets them at d[0] and d[4], and
// zeros elsewhere.
void DiagonalMatrixReal(const double* vector, double* d, int32_t m, int32_t n) {
  if (Count(m, n) == 0) return;
  std::memset(d, 0, static_cast<size_t>(Count(m, n)) * sizeof(double));
  const int32_t k = m < n ? m : n;
  for (int32_t i = 0; i < k; ++i) d[int64_t{i} * n + i] = vector[i];
}

// LAPACK may keep another factor above the diagonal of s, so those places become zeros instead of
// being copied. The diagonal is taken as stored: if a unit diagonal is wanted, the ones must
// already be in s.
void ExtractLowerReal(const double* s, double* d, int32_t m, int32_t q) {
  ForEachTiled(m, q, [&](int32_t i, int32_t j) {
    d[int64_t{i} * q + j] = j <= i ? s[i + int64_t{m} * j] : 0.0;
  });
}

// Unlike the plain copies, the triangular extractions write im without a null test, so both parts
// need storage.
void ExtractLowerComplex(const double* s, double* re, double* im, int32_t m, int32_t q) {
  ForEachTiled(m, q, [&](int32_t i, int32_t j) {
    const int64_t k = int64_t{i} * q + j;
    const int64_t at = 2 * (i + int64_t{m} * j);
    re[k] = j <= i ? s[at] : 0.0;
    im[k] = j <= i ? s[at + 1] : 0.0;
  });
}

// Row i of the factor goes to row perm[i] of the result: with perm = {2, 0, 1}, row 0 lands in row
// 2. perm must hold each of 0 to n - 1 once, since a repeated entry would leave some row
// unwritten. The triangle test uses the factor's row i, not the permuted one.
void ExtractPermutedLowerReal(int32_t q, const int32_t* perm, const double* s, double* d,
                              int32_t n) {
  ForEachTiled(n, q, [&](int32_t i, int32_t j) {
    d[int64_t{perm[i]} * q + j] = j <= i ? s[i + int64_t{n} * j] : 0.0;
  });
}

void ExtractPermutedLowerComplex(int32_t q, const int32_t* perm, const double* s, double* re,
                                 double* im, int32_t n) {
  ForEachTiled(n, q, [&](int32_t i, int32_t j) {
    const int64_t k = int64_t{perm[i]} * q + j;
    const int64_t at = 2 * (i + int64_t{n} * j);
    re[k] = j <= i ? s[at] : 0.0;
    im[k] = j <= i ? s[at + 1] : 0.0;
  });
}

void ExtractUpperReal(int32_t m, const double* s, double* d, int32_t n) {
  ExtractUpperRealLd(s, m, d, m, n);
}

// r may be smaller than ld, which takes just the top of a taller factor: a 5 x 3 QR result with ld
// = 5 and r = 3 gives the 3 x 3 R.
void ExtractUpperRealLd(const double* s, int64_t ld, double* d, int32_t r, int32_t n) {
  ForEachTiled(r, n, [&](int32_t i, int32_t j) {
    d[int64_t{i} * n + j] = j >= i ? s[i + ld * j] : 0.0;
  });
}

void ExtractUpperComplex(int32_t m, const double* s, double* re, double* im, int32_t n) {
  ExtractUpperComplexLd(s, m, re, im, m, n);
}

void ExtractUpperComplexLd(const double* s, int64_t ld, double* re, double* im, int32_t r,
                           int32_t n) {
  ForEachTiled(r, n, [&](int32_t i, int32_t j) {
    const int64_t k = int64_t{i} * n + j;
    re[k] = j >= i ? s[2 * (i + ld * j)] : 0.0;
    im[k] = j >= i ? s[2 * (i + ld * j) + 1] : 0.0;
  });
}

void FillInfinity(int32_t m, double* d, int32_t n) {
  ForEachInOrder(Count(m, n), [&](int64_t k) { d[k] = HUGE_VAL; });
}

// LAPACK packs a conjugate pair of eigenvectors into two real columns, the real part and then the
// imaginary part. With wi = {0, 2, -2}, column 0 is copied as real, and columns 1 and 2 become vr1
// + i·vr2 and vr1 - i·vr2.
void UnpackRealEigenvectors(int32_t n, const double* vr, const double* wi, double* re,
                            double* im) {
  for (int32_t j = 0; j < n; ++j) {
    const double* col = vr + int64_t{n} * j;
    // The second test keeps a nonzero wi in the last column from reading a column past the end of
    // vr; that column is treated as real.
    if (wi[j] == 0 || j + 1 >= n) {
      for (int32_t i = 0; i < n; ++i) {
        re[int64_t{i} * n + j] = col[i];
        im[int64_t{i} * n + j] = 0.0;
      }
      continue;
    }
    const double* next = col + n;
    for (int32_t i = 0; i < n; ++i) {
      re[int64_t{i} * n + j] = col[i];
      im[int64_t{i} * n + j] = next[i];
      re[int64_t{i} * n + j + 1] = col[i];
      im[int64_t{i} * n + j + 1] = -next[i];
    }
    // Steps over the partner column just written, on top of the loop's own increment; otherwise it
    // would be taken for the start of another pair.
    ++j;
  }
}

}  // namespace kx
