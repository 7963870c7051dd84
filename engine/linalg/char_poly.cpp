// Polynomials from roots by repeated multiplication with (x − r), and
// characteristic polynomials: of a real matrix from its eigenvalues, of a
// complex matrix by elimination to Hessenberg form with unit subdiagonal
// and back-elimination to companion form, whose first row holds the
// negated coefficients.
//
// A zero pivot in the complex reduction means that the column has only
// zeros below the subdiagonal: the matrix (in the permuted order) is block
// upper triangular there. Each diagonal block is reduced and brought to
// companion form on its own, and the characteristic polynomial is the
// product of the blocks' polynomials. Without a zero pivot there is one
// block and the steps are the plain ones.
#include "engine/linalg/char_poly.h"

#include <cmath>
#include <cstdint>

#include "engine/linalg/complex_scalar.h"
#include "engine/linalg/hessenberg_eig.h"

namespace kx {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52

// A complex matrix under reduction, addressed through the permutation p.
struct PermutedMatrix {
  double* re;
  double* im;
  int32_t n;
  int32_t* p;
  int64_t At(int32_t r, int32_t c) const { return int64_t{r} * n + c; }
  ComplexValue Get(int32_t r, int32_t c) const { return ComplexAt(re, im, At(r, c)); }
  void Set(int32_t r, int32_t c, ComplexValue z) const { StoreComplex(re, im, At(r, c), z); }
};

// Line a += sign·u·line b over all n elements: rows (the elements of a row
// are adjacent) or columns (n apart).
void AddLineMultiple(const PermutedMatrix& m, bool rows, int32_t a, int32_t b, ComplexValue u,
                     double sign) {
  const ComplexValue f{sign * u.re, sign * u.im};
  for (int32_t k = 0; k < m.n; ++k) {
    const int32_t ar = rows ? a : k;
    const int32_t ac = rows ? k : a;
    const ComplexValue x = m.Get(rows ? b : k, rows ? k : b);
    m.Set(ar, ac, AddComplex(m.Get(ar, ac), MultiplyComplex(f, x)));
  }
}

// Step j of the reduction. False when the pivot is exactly zero (nothing
// is changed then but the order of the candidates).
bool ReduceColumn(const PermutedMatrix& m, int32_t j) {
  const int32_t* p = m.p;
  const int32_t col = p[j - 1];
  int32_t best = j;
  double bestSize = -1.0;  // the first candidate that is not NaN is taken
  for (int32_t k = j; k < m.n; ++k) {
    const ComplexValue z = m.Get(p[k], col);
    const double size = std::fabs(z.re) + std::fabs(z.im);
    if (size > bestSize) {
      bestSize = size;
      best = k;
    }
  }
  const int32_t t = m.p[j];
  m.p[j] = m.p[best];
  m.p[best] = t;
  const int32_t pj = p[j];
  const ComplexValue v = m.Get(pj, col);
  if (v.re == 0 && v.im == 0) return false;
  for (int32_t r = 0; r < m.n; ++r) m.Set(r, pj, MultiplyComplex(m.Get(r, pj), v));
  for (int32_t c = 0; c < m.n; ++c) m.Set(pj, c, DivideComplex(m.Get(pj, c), v));
  for (int32_t k = j + 1; k < m.n; ++k) {
    const ComplexValue u = m.Get(p[k], col);
    AddLineMultiple(m, true, p[k], pj, u, -1);   // row p[k] −= u·row p[j]
    AddLineMultiple(m, false, pj, p[k], u, 1);   // column p[j] += u·column p[k]
  }
  return true;
}

// Back-elimination of the Hessenberg block at positions b0 … b1 − 1 (unit
// subdiagonal) to companion form: only its first row stays nonzero above
// the subdiagonal.
void BlockToCompanion(const PermutedMatrix& m, int32_t b0, int32_t b1) {
  const int32_t* p = m.p;
  for (int32_t k = b1 - 2; k >= b0; --k) {
    for (int32_t l = k + 1; l < b1; ++l) {
      const ComplexValue u = m.Get(p[k + 1], p[l]);
      AddLineMultiple(m, false, p[l], p[k], u, -1);  // column p[l] −= u·column p[k]
      AddLineMultiple(m, true, p[k], p[l], u, 1);    // row p[k] += u·row p[l]
    }
  }
}

// Multiplies the polynomial c (degree `degree`) in place by that of the
// companion block at b0 … b1 − 1: 1, −M(p[b0], p[b0]), …,
// −M(p[b0], p[b1 − 1]). The first block is copied as it is.
void MultiplyByBlockPolynomial(const PermutedMatrix& m, int32_t b0, int32_t b1, double* cre,
                               double* cim) {
  const int32_t* p = m.p;
  const int32_t size = b1 - b0;
  const auto d = [&](int32_t i) -> ComplexValue {
    if (i == 0) return {1.0, 0.0};
    const ComplexValue z = m.Get(p[b0], p[b0 + i - 1]);
    return {-z.re, -z.im};
  };
  if (b0 == 0) {
    for (int32_t i = 0; i <= size; ++i) StoreComplex(cre, cim, i, d(i));
    return;
  }
  const int32_t degree = b0;
  // From the top down: c[k] needs the old c[k − i], i ≥ 0, only.
  for (int32_t k = degree + size; k >= 0; --k) {
    const int32_t iLow = k - degree > 0 ? k - degree : 0;
    const int32_t iHigh = k < size ? k : size;
    ComplexValue sum{0.0, 0.0};
    for (int32_t i = iLow; i <= iHigh; ++i) {
      sum = AddComplex(sum, MultiplyComplex(ComplexAt(cre, cim, k - i), d(i)));
    }
    StoreComplex(cre, cim, k, sum);
  }
}

}  // namespace

void PolyFromRealRoots(int32_t n, const double* roots, double* c) {
  c[0] = 1.0;
  for (int32_t i = 0; i < n; ++i) {
    c[i + 1] = 0.0;
    for (int32_t j = i + 1; j >= 1; --j) c[j] -= c[j - 1] * roots[i];
  }
}

bool PolyFromComplexRoots(const double* re, const double* im, int32_t n, double* cre,
                          double* cim) {
  bool paired = true;
  if (n > 0) {
    unsigned char* flags = reinterpret_cast<unsigned char*>(cre);
    for (int32_t i = 0; i < n; ++i) flags[i] = 0;
    for (int32_t i = 0; i < n && paired; ++i) {
      if (flags[i] != 0 || im[i] == 0) continue;  // a NaN part is not 0
      int32_t j = i + 1;
      while (j < n && !(flags[j] == 0 && re[j] == re[i] && im[j] == -im[i])) ++j;
      if (j == n) {
        paired = false;
      } else {
        flags[j] = 1;
      }
    }
  }
  cre[0] = 1.0;
  cim[0] = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    cre[i + 1] = 0.0;
    cim[i + 1] = 0.0;
    const ComplexValue root{re[i], im[i]};
    for (int32_t j = i + 1; j >= 1; --j) {
      StoreComplex(cre, cim, j,
                   SubtractComplex(ComplexAt(cre, cim, j),
                                   MultiplyComplex(ComplexAt(cre, cim, j - 1), root)));
    }
  }
  return paired;
}

void CharPolyComplex(int32_t n, double* re, double* im, double* cre, double* cim, double* work) {
  cre[0] = 1.0;
  cim[0] = 0.0;
  if (n <= 0) return;
  int32_t* p = reinterpret_cast<int32_t*>(work);
  for (int32_t k = 0; k < n; ++k) p[k] = k;
  const PermutedMatrix m{re, im, n, p};
  int32_t blockStart = 0;
  for (int32_t j = 1; j < n; ++j) {
    if (ReduceColumn(m, j)) continue;
    BlockToCompanion(m, blockStart, j);
    MultiplyByBlockPolynomial(m, blockStart, j, cre, cim);
    blockStart = j;
  }
  BlockToCompanion(m, blockStart, n);
  MultiplyByBlockPolynomial(m, blockStart, n, cre, cim);
}

int64_t CharPolyComplexWorkSize(int32_t n) { return n > 0 ? (int64_t{n} + 2) / 2 : 0; }

void CharPolyReal(double* A, int32_t n, double* work, double* c) {
  if (n <= 0) {
    c[0] = 1.0;
    return;
  }
  int32_t* perm = reinterpret_cast<int32_t*>(work);
  double* wr = work + n;
  double* wi = work + 2 * int64_t{n};
  // Eigenvalues the iteration leaves unfound make the coefficients NaN
  // instead of whatever the scratch held.
  for (int32_t k = 0; k < n; ++k) {
    wr[k] = NAN;
    wi[k] = NAN;
  }
  HessenbergReduce(n, A, perm);
  HessenbergQrEig(n, A, wr, wi, kEpsilon);
  PolyFromComplexRoots(wr, wi, n, c, work + 3 * int64_t{n});
}

int64_t CharPolyRealWorkSize(int32_t n) { return n > 0 ? 4 * int64_t{n} + 1 : 1; }

}  // namespace kx
