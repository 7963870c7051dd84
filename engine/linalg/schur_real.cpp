// Real Schur form. After the Householder reduction, sweeps run on the
// lowest active block (two consecutive nonzero subdiagonal elements), with
// an exceptional shift of 0.02 times the sweep count on every tenth sweep,
// until only isolated 2 x 2 blocks remain; a final pass rotates those with
// real eigenvalues into triangular form and clears everything below the
// subdiagonal. The sweeps touch whole rows and columns, so T and U stay
// consistent without a back-transformation; U is held transposed while
// they run, so that its reflections run along rows. The sweep counter runs
// over the whole call.
#include "engine/linalg/schur_real.h"

#include <cmath>

#include "engine/linalg/complex_scalar.h"
#include "engine/linalg/householder.h"
#include "engine/linalg/matrix_product.h"
#include "engine/status/kernel_stop.h"

namespace kx {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
constexpr int32_t kSweepsPerRow = 100;

inline double& At(double* A, int32_t n, int32_t r, int32_t c) { return A[int64_t{r} * n + c]; }

void DeflateNegligibleSubdiagonal(double* A, int32_t n) {
  for (int32_t k = 1; k < n; ++k) {
    const double size = std::fabs(At(A, n, k - 1, k - 1)) + std::fabs(At(A, n, k, k));
    if (size * kEpsilon > std::fabs(At(A, n, k, k - 1))) At(A, n, k, k - 1) = 0.0;
  }
}

// The first off (from the bottom) where two consecutive subdiagonal
// elements are nonzero; −1 when there is none.
int32_t LowestActiveBlock(double* A, int32_t n) {
  for (int32_t off = 0; off < n - 2; ++off) {
    if (At(A, n, n - 1 - off, n - 2 - off) != 0 && At(A, n, n - 2 - off, n - 3 - off) != 0) {
      return off;
    }
  }
  return -1;
}

int32_t ActiveBlockStart(double* A, int32_t n, int32_t hi) {
  int32_t r = hi;
  while (r > 0 && At(A, n, r, r - 1) != 0) --r;
  return r;
}

// [col a, col b] = [cs·a + sn·b, cs·b − sn·a] over rows 0 … rows − 1.
void RotateColumns(double* M, int32_t n, int32_t rows, int32_t a, int32_t b, double cs, double sn) {
  for (int32_t r = 0; r < rows; ++r) {
    double* row = M + int64_t{r} * n;
    const double x = row[a];
    const double y = row[b];
    row[a] = cs * x + sn * y;
    row[b] = cs * y - sn * x;
  }
}

// The same on rows a and b over the columns from … n − 1.
void RotateRows(double* M, int32_t n, int32_t a, int32_t b, int32_t from, double cs, double sn) {
  double* ra = M + int64_t{a} * n;
  double* rb = M + int64_t{b} * n;
  for (int32_t c = from; c < n; ++c) {
    const double x = ra[c];
    const double y = rb[c];
    ra[c] = cs * x + sn * y;
    rb[c] = cs * y - sn * x;
  }
}

// The 2 x 2 block at rows and columns j − 1, j.
struct Block {
  double a;
  double b;
  double c;
  double d;
  double t;     // a − d
  double disc;  // 4·b·c + t²
};

Block BlockAt(const double* T, int32_t n, int32_t j) {
  Block k;
  k.a = T[int64_t{j - 1} * n + j - 1];
  k.b = T[int64_t{j - 1} * n + j];
  k.c = T[int64_t{j} * n + j - 1];
  k.d = T[int64_t{j} * n + j];
  k.t = k.a - k.d;
  k.disc = 4 * k.b * k.c + k.t * k.t;
  return k;
}

bool IsBlock(const Block& k) { return (std::fabs(k.d) + std::fabs(k.a)) * 2 * kEpsilon < std::fabs(k.c); }

// The rotation (cs, sn) = (p, c)/√(c² + p²) of a block with real
// eigenvalues: its first column is the eigenvector for d + p.
void RealEigenvectorRotation(const Block& k, double* cs, double* sn) {
  const double root = std::sqrt(k.disc);
  const double p = k.t >= 0 ? (k.t + root) / 2 : (k.t - root) / 2;
  const double r = std::sqrt(k.c * k.c + p * p);
  *cs = p / r;
  *sn = k.c / r;
}

void Standardise(double* A, int32_t n, double* U, uint8_t* hasComplexPairs) {
  if (hasComplexPairs) *hasComplexPairs = 0;
  int32_t j = 1;
  while (j < n) {
    const Block k = BlockAt(A, n, j);
    if (!IsBlock(k)) {
      At(A, n, j, j - 1) = 0.0;
      j += 1;
      continue;
    }
    if (k.disc >= 0) {
      double cs = 0.0;
      double sn = 0.0;
      RealEigenvectorRotation(k, &cs, &sn);
      RotateColumns(A, n, j + 1, j - 1, j, cs, sn);
      RotateRows(A, n, j - 1, j, j - 1, cs, sn);
      At(A, n, j, j - 1) = 0.0;
      if (U) RotateColumns(U, n, n, j - 1, j, cs, sn);
    } else if (hasComplexPairs) {
      *hasComplexPairs = 1;
    }
    if (j + 1 < n) At(A, n, j + 1, j) = 0.0;
    j += 2;
  }
  for (int32_t r = 2; r < n; ++r) {
    for (int32_t c = 0; c + 1 < r; ++c) At(A, n, r, c) = 0.0;
  }
}

}  // namespace

namespace {

// The sweep, with U given as it is or (uTransposed) as Uᵀ: a reflection of
// U's columns is then one of Uᵀ's rows, the same operations on the same
// elements along contiguous rows.
void FrancisSweep(int32_t n, double* A, int32_t lo, int32_t off, double* U, bool uTransposed,
                  double shift) {
  const int32_t hi = n - 1 - off;
  const int32_t e = hi - lo + 1;
  if (lo < 0 || hi >= n || e < 3) return;
  const double a11 = At(A, n, hi - 1, hi - 1);
  const double a22 = At(A, n, hi, hi);
  const double s = a11 + a22 + shift;
  const double t = a11 * a22 - At(A, n, hi - 1, hi) * At(A, n, hi, hi - 1) + shift;
  const double h00 = At(A, n, lo, lo);
  const double h01 = At(A, n, lo, lo + 1);
  const double h10 = At(A, n, lo + 1, lo);
  const double h11 = At(A, n, lo + 1, lo + 1);
  const double h21 = At(A, n, lo + 2, lo + 1);
  const double first[3] = {h00 * (h00 - s) + h01 * h10 + t, (h11 + h00 - s) * h10, h21 * h10};
  double v[2];
  for (int32_t i = 0; i + 1 < e; ++i) {
    const int32_t len = i + 3 <= e ? 3 : 2;
    const int32_t row = lo + i;
    double beta = 0.0;
    if (i == 0) {
      HouseholderVectorReal(first, 1, len, v, &beta);
    } else {
      HouseholderVectorReal(A + int64_t{row} * n + row - 1, n, len, v, &beta);
    }
    HouseholderApplyLeftReal(A + int64_t{row} * n, n, n, len, v, 1, beta);
    if (i >= 1 && shift == 0) {
      for (int32_t r = row + 1; r < row + len; ++r) At(A, n, r, row - 1) = 0.0;
    }
    HouseholderApplyRightReal(n, A + row, n, len, v, beta);
    if (U && uTransposed) HouseholderApplyLeftReal(U + int64_t{row} * n, n, n, len, v, 1, beta);
    if (U && !uTransposed) HouseholderApplyRightReal(n, U + row, n, len, v, beta);
  }
}

}  // namespace

bool SchurReal(double* work, int32_t n, double* A, double* U, uint8_t* hasComplexPairs) {
  if (n <= 0) return false;
  HessenbergHouseholderReal(n, A, U, work);
  // The sweeps work on Uᵀ (see FrancisSweep).
  if (U) TransposeSquareInPlace(U, n);
  const int64_t budget = int64_t{kSweepsPerRow} * n;
  for (int64_t i = 0; i < budget; ++i) {
    if ((n >= 32 || (i & 15) == 15) && KernelShouldStop()) break;
    DeflateNegligibleSubdiagonal(A, n);
    const int32_t off = LowestActiveBlock(A, n);
    if (off < 0) {
      if (U) TransposeSquareInPlace(U, n);
      Standardise(A, n, U, hasComplexPairs);
      return true;
    }
    const int32_t lo = ActiveBlockStart(A, n, n - 1 - off);
    // Exceptional shifts on sweeps 9, 19, 29, ...
    const double shift = i % 10 == 9 ? 0.02 * static_cast<double>(i) : 0.0;
    FrancisSweep(n, A, lo, off, U, true, shift);
  }
  if (U) TransposeSquareInPlace(U, n);
  return false;
}

namespace {

// [col a, col b] = [col a, col b]·Z, Z = [[cs, −sn], [sn, conj cs]] with a
// complex cs and a real sn, over rows 0 … rows − 1.
void RotateColumnsComplex(double* re, double* im, int32_t n, int32_t rows, int32_t a, int32_t b,
                          ComplexValue cs, double sn) {
  const ComplexValue csConj = ConjugateComplex(cs);
  for (int32_t r = 0; r < rows; ++r) {
    const int64_t ia = int64_t{r} * n + a;
    const int64_t ib = int64_t{r} * n + b;
    const ComplexValue x = ComplexAt(re, im, ia);
    const ComplexValue y = ComplexAt(re, im, ib);
    StoreComplex(re, im, ia, AddComplex(MultiplyComplex(x, cs), {y.re * sn, y.im * sn}));
    StoreComplex(re, im, ib, SubtractComplex(MultiplyComplex(y, csConj), {x.re * sn, x.im * sn}));
  }
}

// [row a; row b] = Zᴴ·[row a; row b] over the columns from … n − 1.
void RotateRowsComplex(double* re, double* im, int32_t n, int32_t a, int32_t b, int32_t from,
                       ComplexValue cs, double sn) {
  const ComplexValue csConj = ConjugateComplex(cs);
  for (int32_t c = from; c < n; ++c) {
    const int64_t ia = int64_t{a} * n + c;
    const int64_t ib = int64_t{b} * n + c;
    const ComplexValue x = ComplexAt(re, im, ia);
    const ComplexValue y = ComplexAt(re, im, ib);
    StoreComplex(re, im, ia, AddComplex(MultiplyComplex(csConj, x), {sn * y.re, sn * y.im}));
    StoreComplex(re, im, ib, SubtractComplex(MultiplyComplex(cs, y), {sn * x.re, sn * x.im}));
  }
}

}  // namespace

void SchurRealToComplex(double* Uim, double* Tre, double* Tim, double* Ure, int32_t n) {
  const int64_t nn = n > 0 ? int64_t{n} * n : 0;
  for (int64_t k = 0; k < nn; ++k) Tim[k] = 0.0;
  const bool withU = Ure && Uim;
  if (withU) {
    for (int64_t k = 0; k < nn; ++k) Uim[k] = 0.0;
  }
  int32_t j = 1;
  while (j < n) {
    const Block k = BlockAt(Tre, n, j);
    const int64_t sub = int64_t{j} * n + j - 1;
    if (!IsBlock(k)) {
      Tre[sub] = 0.0;
      Tim[sub] = 0.0;
      j += 1;
      continue;
    }
    ComplexValue cs{0.0, 0.0};
    double sn = 0.0;
    if (k.disc >= 0) {
      RealEigenvectorRotation(k, &cs.re, &sn);
    } else {
      // The unit eigenvector (λ − d, c)/r for λ = (a + d)/2 + i·w/2.
      const double w = std::sqrt(-k.disc);
      const double r = std::sqrt(w * w / 4 + k.t * k.t / 4 + k.c * k.c);
      cs = {k.t / 2 / r, w / 2 / r};
      sn = k.c / r;
    }
    RotateColumnsComplex(Tre, Tim, n, j + 1, j - 1, j, cs, sn);
    RotateRowsComplex(Tre, Tim, n, j - 1, j, j - 1, cs, sn);
    if (withU) RotateColumnsComplex(Ure, Uim, n, n, j - 1, j, cs, sn);
    Tre[sub] = 0.0;
    Tim[sub] = 0.0;
    if (j + 1 < n) {
      Tre[sub + n + 1] = 0.0;
      Tim[sub + n + 1] = 0.0;
    }
    j += 2;
  }
}

}  // namespace kx
