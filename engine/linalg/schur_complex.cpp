// Complex Schur form. After the Hessenberg reduction, sweeps run on the
// lowest active block (two consecutive nonzero subdiagonal elements) until
// no such block remains; what is left are isolated 2 x 2 blocks, which a
// final pass triangularises with 2 x 2 unitary transformations. Deflation
// only zeroes subdiagonal elements below ε times their diagonal neighbours;
// the final pass leaves alone those below 2000·ε of them. Elements below
// the subdiagonal stay exactly zero throughout.
#include "engine/linalg/schur_complex.h"

#include <cmath>

#include "engine/linalg/complex_scalar.h"
#include "engine/linalg/householder.h"
#include "engine/linalg/power_of_two_scale.h"
#include "engine/status/kernel_stop.h"

namespace kx {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;     // 2^-52
constexpr double kBlockThreshold = 4.440892098500626e-13;  // 2000·ε
constexpr int32_t kSweepsPerRow = 100;

// The complex matrix being reduced, with its optional Schur vectors.
struct SchurMatrices {
  double* Are;
  double* Aim;
  double* Ure;  // null when not wanted
  double* Uim;
  int32_t n;
  int64_t At(int32_t r, int32_t c) const { return int64_t{r} * n + c; }
  ComplexValue A(int32_t r, int32_t c) const { return ComplexAt(Are, Aim, At(r, c)); }
  bool Nonzero(int32_t r, int32_t c) const { return Are[At(r, c)] != 0 || Aim[At(r, c)] != 0; }
  void Clear(int32_t r, int32_t c) const {
    Are[At(r, c)] = 0.0;
    Aim[At(r, c)] = 0.0;
  }
};

// |Im a| + |Re a| + |Re d| + |Im d| for the diagonal neighbours of the
// subdiagonal element (k, k − 1).
double DiagonalNeighbourSize(const SchurMatrices& m, int32_t k) {
  const ComplexValue a = m.A(k - 1, k - 1);
  const ComplexValue d = m.A(k, k);
  return std::fabs(a.im) + std::fabs(a.re) + std::fabs(d.re) + std::fabs(d.im);
}

double SubdiagonalSize(const SchurMatrices& m, int32_t k) {
  const ComplexValue c = m.A(k, k - 1);
  return std::fabs(c.im) + std::fabs(c.re);
}

void DeflateNegligibleSubdiagonal(const SchurMatrices& m) {
  for (int32_t k = 1; k < m.n; ++k) {
    if (DiagonalNeighbourSize(m, k) * kEpsilon > SubdiagonalSize(m, k)) m.Clear(k, k - 1);
  }
}

// The first off (from the bottom) at which two consecutive subdiagonal
// elements are nonzero; −1 when there is none (converged).
int32_t LowestActiveBlock(const SchurMatrices& m) {
  const int32_t n = m.n;
  for (int32_t off = 0; off < n - 2; ++off) {
    if (m.Nonzero(n - 1 - off, n - 2 - off) && m.Nonzero(n - 2 - off, n - 3 - off)) return off;
  }
  return -1;
}

int32_t ActiveBlockStart(const SchurMatrices& m, int32_t hi) {
  int32_t r = hi;
  while (r > 0 && m.Nonzero(r, r - 1)) --r;
  return r;
}

// [u, w] = [u, w]·Z with Z = [[α, −β], [conj β, conj α]] for the pairs of
// elements at u0 + k·step and w0 + k·step.
void RotateColumnPair(double* re, double* im, int64_t u0, int64_t w0, int64_t step, int32_t count,
                      ComplexValue alpha, ComplexValue beta) {
  const ComplexValue betaConj = ConjugateComplex(beta);
  const ComplexValue alphaConj = ConjugateComplex(alpha);
  const ComplexValue minusBeta = {-beta.re, -beta.im};
  for (int32_t k = 0; k < count; ++k) {
    const int64_t iu = u0 + k * step;
    const int64_t iw = w0 + k * step;
    const ComplexValue u = ComplexAt(re, im, iu);
    const ComplexValue w = ComplexAt(re, im, iw);
    StoreComplex(re, im, iu, AddComplex(MultiplyComplex(u, alpha), MultiplyComplex(w, betaConj)));
    StoreComplex(re, im, iw,
                 AddComplex(MultiplyComplex(u, minusBeta), MultiplyComplex(w, alphaConj)));
  }
}

// [u; w] = Zᴴ·[u; w] with Zᴴ = [[conj α, β], [−conj β, α]].
void RotateRowPair(double* re, double* im, int64_t u0, int64_t w0, int32_t count,
                   ComplexValue alpha, ComplexValue beta) {
  const ComplexValue alphaConj = ConjugateComplex(alpha);
  const ComplexValue minusBetaConj = {-beta.re, beta.im};
  for (int32_t k = 0; k < count; ++k) {
    const ComplexValue u = ComplexAt(re, im, u0 + k);
    const ComplexValue w = ComplexAt(re, im, w0 + k);
    StoreComplex(re, im, u0 + k, AddComplex(MultiplyComplex(alphaConj, u), MultiplyComplex(beta, w)));
    StoreComplex(re, im, w0 + k,
                 AddComplex(MultiplyComplex(minusBetaConj, u), MultiplyComplex(alpha, w)));
  }
}

// Triangularises the 2 x 2 block at rows and columns i − 1, i: the unit
// eigenvector of the block for λ = d + x/ρ becomes the first column of Z,
// and λ moves to T(i − 1, i − 1).
void TriangulariseBlock(const SchurMatrices& m, int32_t i) {
  const int32_t n = m.n;
  const ComplexValue a = m.A(i - 1, i - 1);
  const ComplexValue b = m.A(i - 1, i);
  const ComplexValue c = m.A(i, i - 1);
  const ComplexValue d = m.A(i, i);
  // ρ = conj(c)² / |c|²
  ComplexValue rho;
  rho.re = (c.re * c.re - c.im * c.im) / (c.re * c.re + c.im * c.im);
  rho.im = (c.re == 0 || c.im == 0) ? 0.0 : -2 / (c.re / c.im + c.im / c.re);
  // p = ρ·(a − d), q = p² + 4·b·(ρ·conj c) = ρ²·((a − d)² + 4·b·c)
  const ComplexValue p = MultiplyComplex(rho, SubtractComplex(a, d));
  const ComplexValue bw = MultiplyComplex(b, MultiplyComplex(rho, ConjugateComplex(c)));
  const ComplexValue q = AddComplex(MultiplyComplex(p, p), {4 * bw.re, 4 * bw.im});
  const ComplexValue r = ComplexSquareRoot(q);
  const ComplexValue x = p.re >= 0 ? ComplexValue{(p.re + r.re) / 2, (p.im + r.im) / 2}
                                   : ComplexValue{(p.re - r.re) / 2, (p.im - r.im) / 2};
  const double nu = std::sqrt(SquaredModulus(c) + SquaredModulus(x));
  const ComplexValue alpha = {x.re / nu, x.im / nu};
  const ComplexValue beta = {c.re / nu, c.im / nu};
  RotateColumnPair(m.Are, m.Aim, i - 1, i, n, n, alpha, beta);
  RotateRowPair(m.Are, m.Aim, m.At(i - 1, 0), m.At(i, 0), n, alpha, beta);
  if (m.Ure && m.Uim) RotateColumnPair(m.Ure, m.Uim, i - 1, i, n, n, alpha, beta);
}

void TriangulariseRemainingBlocks(const SchurMatrices& m) {
  int32_t i = 1;
  while (i < m.n) {
    if (DiagonalNeighbourSize(m, i) * kBlockThreshold < SubdiagonalSize(m, i)) {
      TriangulariseBlock(m, i);
      if (i + 1 < m.n) m.Clear(i + 1, i);
      i += 2;
    } else {
      i += 1;
    }
  }
}

// The power of two by which A is taken during the reduction: the shifts of
// the sweeps multiply elements and the 2 x 2 steps square them, which
// overflows beyond about 1e154 and loses digits below about 1e-154
// (PowerOfTwoScaleFor). An upper triangular A needs no sweep and keeps its
// elements exactly as they are, however far apart their sizes.
double ReductionScale(const SchurMatrices& m) {
  double largest = 0.0;
  bool belowDiagonal = false;
  for (int32_t r = 0; r < m.n; ++r) {
    for (int32_t c = 0; c < m.n; ++c) {
      largest =
          std::fmax(largest, std::fmax(std::fabs(m.Are[m.At(r, c)]), std::fabs(m.Aim[m.At(r, c)])));
      if (r > c && m.Nonzero(r, c)) belowDiagonal = true;
    }
  }
  return belowDiagonal ? PowerOfTwoScaleFor(largest) : 1.0;
}

// A times a power of two (exact, where nothing underflows).
void ScaleMatrix(const SchurMatrices& m, double factor) {
  const int64_t count = int64_t{m.n} * m.n;
  for (int64_t k = 0; k < count; ++k) {
    m.Are[k] *= factor;
    m.Aim[k] *= factor;
  }
}

// The sweeps on the Hessenberg form until it is triangular; false when
// they did not converge within the budget.
bool SweepToTriangle(const SchurMatrices& m) {
  const int32_t n = m.n;
  const int64_t budget = int64_t{kSweepsPerRow} * n;
  for (int64_t j = 0; j < budget; ++j) {
    if ((n >= 32 || (j & 15) == 15) && KernelShouldStop()) break;
    DeflateNegligibleSubdiagonal(m);
    const int32_t off = LowestActiveBlock(m);
    if (off < 0) {
      TriangulariseRemainingBlocks(m);
      return true;
    }
    const int32_t lo = ActiveBlockStart(m, n - 1 - off);
    // Exceptional shifts on sweeps 19, 39, 59, ...
    const double shift = j % 20 == 19 ? 0.02 * static_cast<double>(j) : 0.0;
    ComplexShiftQrStep(n, m.Aim, m.Are, lo, off, m.Ure, m.Uim, shift);
  }
  return false;
}

}  // namespace

void ComplexShiftQrStep(int32_t n, double* Aim, double* Are, int32_t lo, int32_t off, double* Ure,
                        double* Uim, double shift) {
  const int32_t hi = n - 1 - off;
  const int32_t e = hi - lo + 1;
  if (lo < 0 || hi >= n || e < 3) return;
  const SchurMatrices m{Are, Aim, Ure, Uim, n};
  // Sum and product of the shifts: the eigenvalues of the trailing 2 x 2.
  const ComplexValue a11 = m.A(hi - 1, hi - 1);
  const ComplexValue a12 = m.A(hi - 1, hi);
  const ComplexValue a21 = m.A(hi, hi - 1);
  const ComplexValue a22 = m.A(hi, hi);
  ComplexValue s = AddComplex(a11, a22);
  s.re += shift;
  ComplexValue t = SubtractComplex(MultiplyComplex(a11, a22), MultiplyComplex(a12, a21));
  t.re += shift;
  // The three nonzero elements of the first column of H² − s·H + t·I.
  const ComplexValue h00 = m.A(lo, lo);
  const ComplexValue h01 = m.A(lo, lo + 1);
  const ComplexValue h10 = m.A(lo + 1, lo);
  const ComplexValue h11 = m.A(lo + 1, lo + 1);
  const ComplexValue h21 = m.A(lo + 2, lo + 1);
  const ComplexValue x = AddComplex(
      AddComplex(MultiplyComplex(h00, SubtractComplex(h00, s)), MultiplyComplex(h01, h10)), t);
  const ComplexValue y = MultiplyComplex(h10, SubtractComplex(AddComplex(h00, h11), s));
  const ComplexValue z = MultiplyComplex(h10, h21);
  double vRe[2];
  double vIm[2];
  for (int32_t i = 0; i + 1 < e; ++i) {
    const int32_t len = i + 3 <= e ? 3 : 2;
    const int32_t row = lo + i;
    double beta = 0.0;
    if (i == 0) {
      const double xr[3] = {x.re, y.re, z.re};
      const double xi[3] = {x.im, y.im, z.im};
      HouseholderVectorComplex(1, xr, xi, len, vRe, vIm, &beta);
    } else {
      const int64_t first = m.At(row, row - 1);
      HouseholderVectorComplex(n, Are + first, Aim + first, len, vRe, vIm, &beta);
    }
    HouseholderApplyLeftComplex(n, Aim + m.At(row, 0), Are + m.At(row, 0), len, n, vRe, vIm, 1,
                                beta);
    if (i >= 1) {
      for (int32_t r = row + 1; r < row + len; ++r) m.Clear(r, row - 1);
    }
    HouseholderApplyRightComplex(n, Are + row, Aim + row, n, len, vRe, vIm, beta);
    if (Ure && Uim) HouseholderApplyRightComplex(n, Ure + row, Uim + row, n, len, vRe, vIm, beta);
  }
}

bool SchurComplex(double* work, double* Are, double* Aim, int32_t n, double* Ure, double* Uim) {
  // The empty matrix is its own Schur form (no sweep is ever needed).
  if (n <= 0) return true;
  const SchurMatrices m{Are, Aim, Ure, Uim, n};
  const double scale = ReductionScale(m);
  if (scale != 1.0) ScaleMatrix(m, scale);
  HessenbergHouseholderComplex(n, Are, Aim, Ure, Uim, work);
  const bool converged = SweepToTriangle(m);
  if (scale != 1.0) ScaleMatrix(m, 1.0 / scale);
  return converged;
}

}  // namespace kx
