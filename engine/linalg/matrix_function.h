// Matrix functions f(A) from the complex Schur form A = U·T·Uᴴ: the caller
// places f of each eigenvalue on the diagonal, the kernels fill the upper
// triangle of f(T) by the Parlett recurrence, transform the result back
// with U and tell whether it has a significant imaginary part (the storage
// conventions of elimination.h; complex matrices as separate blocks).
#pragma once

#include <cstdint>

namespace kx {

// T (Tre, Tim) and U (Ure, Uim) as left by SchurComplex; only the upper
// triangle of T is read, and T is destroyed (it receives U·F). F (Fre, Fim)
// holds f(T(i, i)) on its diagonal and zeros elsewhere on entry, f(A) on
// return. isComplex (one byte, or null) receives 1 when the imaginary part
// of the result is significant; estimate (or null) a rough accuracy
// estimate in [ε, 1]. Always true. Exactly equal diagonal elements of T
// leave the elements of F between them zero.
bool MatrixFunctionFromSchur(double* Tre, double* Tim, const double* Ure, const double* Uim,
                             int32_t n, double* Fre, double* Fim, uint8_t* isComplex,
                             double* estimate);

// The accuracy estimate that MatrixFunctionFromSchur returns, from the
// upper triangle of T alone (T unchanged): δ² is the smallest of |T(0, 0)|²
// and |T(c, c) − T(r, r)|² over r < c. For callers that complete f(T) by
// the confluent recurrence, which gives no estimate. 0 for n ≤ 0.
double MatrixFunctionEstimate(const double* Tre, const double* Tim, int32_t n);

// 0 when no two exactly equal diagonal elements T(r, r) = T(c, c), r < c,
// are linked by a chain of nonzero elements T(r, k1), T(k1, k2), …, T(kj, c)
// of the upper triangle (the Parlett recurrence is then complete);
// otherwise the number of Taylor terms that
// MatrixFunctionFromSchurConfluent needs. work: n doubles.
int32_t ConfluentTaylorTerms(const double* Tre, const double* Tim, int32_t n, double* work);

// Doubles of work that MatrixFunctionFromSchurConfluent needs.
int64_t ConfluentWorkSize(int32_t n, int32_t terms);

// The Taylor coefficients f⁽ᵏ⁾(λ)/k!, k < terms, of the principal square
// root (logarithm false) or the principal logarithm at every diagonal
// element λ = T(i, i), into row i of D (Dre, Dim: n x terms), for
// MatrixFunctionFromSchurConfluent.
void PrincipalSqrtLogTaylorCoefficients(bool logarithm, const double* Tre, const double* Tim,
                                        int32_t n, int32_t terms, double* Dre, double* Dim);

// The matrices of MatrixFunctionFromSchurConfluent: T (tre, tim) and U
// (ure, uim), n x n, as for MatrixFunctionFromSchur; D (dre, dim: n x
// terms, row i for eigenvalue i) holds the Taylor coefficients
// f⁽ᵏ⁾(T(i, i))/k!, k = 0 … terms − 1; F (fre, fim: n x n) receives f(A).
struct ConfluentMatrices {
  int32_t n = 0;
  int32_t terms = 0;
  double* tre = nullptr;
  double* tim = nullptr;
  const double* ure = nullptr;
  const double* uim = nullptr;
  const double* dre = nullptr;
  const double* dim = nullptr;
  double* fre = nullptr;
  double* fim = nullptr;
};

// f(A) when T has linked equal diagonal elements: the Parlett recurrence
// runs on truncated Taylor series in t for the matrix T + t·E, E a diagonal
// that separates equal eigenvalues, and the result is the series' constant
// term. T is destroyed; F may hold anything on entry; isComplex as above.
// Always true.
bool MatrixFunctionFromSchurConfluent(const ConfluentMatrices& matrices, double* work,
                                      uint8_t* isComplex);

// The symmetry that the logarithm of a square matrix keeps. A symmetric A
// (real or complex) has a symmetric logarithm, as every function of it
// has (f(A)ᵀ = f(Aᵀ)); complex where a real A has a negative eigenvalue. A
// Hermitian A with positive eigenvalues has a Hermitian logarithm (with a
// negative eigenvalue it is not: its iπ part is Hermitian times i).
enum class MatrixSymmetry : uint8_t { kNone, kSymmetric, kHermitian };

// kSymmetric for an A equal to its transpose, kHermitian for one equal to
// its conjugate transpose (and not to its transpose), else kNone (row by
// row, n x n; im may be null).
MatrixSymmetry SymmetryOfMatrix(const double* re, const double* im, int32_t n);

// F ← (F + Fᵀ)/2 for kSymmetric, (F + Fᴴ)/2 for kHermitian (the diagonal's
// imaginary parts then 0); nothing for kNone. im may be null for kSymmetric.
void SymmetrizeMatrix(double* re, double* im, int32_t n, MatrixSymmetry symmetry);

}  // namespace kx
