// Eigenvectors from a complex triangular Schur form. The back substitution
// keeps its numbers far from overflow by scaling the column computed so
// far whenever a quotient would pass kGrowthLimit; the tiny divisors of
// multiple eigenvalues are raised to eps relative to the eigenvalue.
#include "engine/linalg/schur_vectors.h"

#include <cfloat>
#include <cmath>

#include "engine/linalg/complex_scalar.h"

namespace kx {

namespace {

constexpr double kEps = 0x1p-52;
constexpr double kGrowthLimit = 0x1p300;

double Modulus1(ComplexValue z) { return std::fabs(z.re) + std::fabs(z.im); }

// Column k of Y into rows 0 … k of column k of T (rows below cleared),
// computed in y (2n doubles: real parts, then imaginary parts).
void BackSubstituteColumn(int32_t n, double* Tre, double* Tim, int32_t k, double* y) {
  const int64_t nn = n;
  double* yRe = y;
  double* yIm = y + n;
  const ComplexValue lambda = ComplexAt(Tre, Tim, k * nn + k);
  const double smallest = std::fmax(kEps * Modulus1(lambda), DBL_MIN * n / kEps);
  yRe[k] = 1.0;
  yIm[k] = 0.0;
  for (int32_t i = k - 1; i >= 0; --i) {
    // s = Σ_{j = i+1 … k} t_ij·y_j.
    const double* rowRe = Tre + i * nn;
    const double* rowIm = Tim + i * nn;
    ComplexValue s{0.0, 0.0};
    for (int32_t j = i + 1; j <= k; ++j) {
      s.re += rowRe[j] * yRe[j] - rowIm[j] * yIm[j];
      s.im += rowRe[j] * yIm[j] + rowIm[j] * yRe[j];
    }
    ComplexValue d = SubtractComplex(ComplexValue{rowRe[i], rowIm[i]}, lambda);
    if (Modulus1(d) < smallest) d = {smallest, 0.0};
    const double sizeS = Modulus1(s);
    const double sizeD = Modulus1(d);
    if (sizeS > kGrowthLimit * sizeD) {
      // Scale y_{i+1} … y_k (and s) so that the quotient is of size 1.
      const double f = sizeD / sizeS;
      for (int32_t j = i + 1; j <= k; ++j) {
        yRe[j] *= f;
        yIm[j] *= f;
      }
      s = {s.re * f, s.im * f};
    }
    const ComplexValue q = DivideComplex(s, d);
    yRe[i] = -q.re;
    yIm[i] = -q.im;
  }
  for (int32_t i = 0; i <= k; ++i) StoreComplex(Tre, Tim, i * nn + k, {yRe[i], yIm[i]});
  for (int32_t i = k + 1; i < n; ++i) StoreComplex(Tre, Tim, i * nn + k, {0.0, 0.0});
}

}  // namespace

void SchurEigenvectors(int32_t n, double* Tre, double* Tim, double* Ure, double* Uim,
                       double* work) {
  const int64_t nn = n;
  for (int32_t k = n - 1; k >= 0; --k) BackSubstituteColumn(n, Tre, Tim, k, work);
  // V = U·Y row by row: row r of V is row r of U times the upper triangular Y.
  double* rowRe = work;
  double* rowIm = work + n;
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t k = 0; k < n; ++k) rowRe[k] = rowIm[k] = 0.0;
    // Row r of U times the rows of Y, each from its diagonal on.
    for (int32_t j = 0; j < n; ++j) {
      const ComplexValue f = ComplexAt(Ure, Uim, r * nn + j);
      const double* yRe = Tre + j * nn;
      const double* yIm = Tim + j * nn;
      for (int32_t k = j; k < n; ++k) {
        rowRe[k] += f.re * yRe[k] - f.im * yIm[k];
        rowIm[k] += f.re * yIm[k] + f.im * yRe[k];
      }
    }
    for (int32_t k = 0; k < n; ++k) StoreComplex(Ure, Uim, r * nn + k, {rowRe[k], rowIm[k]});
  }
}

void NormaliseEigenvectorColumns(int32_t n, double* Vre, double* Vim) {
  const int64_t nn = n;
  for (int32_t k = 0; k < n; ++k) {
    int32_t largest = 0;
    double largestModulus = -1.0;
    for (int32_t i = 0; i < n; ++i) {
      const double m = ScaledComplexModulus(ComplexAt(Vre, Vim, i * nn + k));
      if (m > largestModulus) {
        largestModulus = m;
        largest = i;
      }
    }
    if (!(largestModulus > 0)) continue;
    // Divide by the largest component (phase and size at once), then by
    // the 2-norm of the result, which lies in [1, √n].
    const ComplexValue pivot = ComplexAt(Vre, Vim, largest * nn + k);
    double sumSquares = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      ComplexValue v = DivideComplex(ComplexAt(Vre, Vim, i * nn + k), pivot);
      if (i == largest) v = {1.0, 0.0};
      StoreComplex(Vre, Vim, i * nn + k, v);
      sumSquares += SquaredModulus(v);
    }
    const double norm = std::sqrt(sumSquares);
    for (int32_t i = 0; i < n; ++i) {
      Vre[i * nn + k] /= norm;
      Vim[i * nn + k] /= norm;
    }
  }
}

}  // namespace kx
