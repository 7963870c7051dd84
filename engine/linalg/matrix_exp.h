// Matrix exponential e^A of a real or complex square matrix by scaling, the
// diagonal Padé approximant of degree (6, 6) and repeated squaring, and the
// scalar-to-matrix powers x^A = e^(log(x)·A) built on it (the storage
// conventions of elimination.h; a complex matrix is one block of 2n²
// doubles, the real parts followed by the imaginary parts).
#pragma once

#include <cstdint>

namespace kx {

// The largest sum of absolute values over the n rows of the n x n matrix A
// (the ∞-norm); 0 for n < 1; NaN when A holds a NaN.
double MatrixNorm1Real(const double* A, int32_t n);

// The same with the modulus √(re² + im²) of each element.
double MatrixNorm1Complex(const double* re, const double* im, int32_t n);

// X (n x n) = e^A. A is scaled in place (destroyed). work:
// MatrixExpRealWorkSize(n) = n·(2n + 1) doubles (a row buffer of n, also
// the permutation of the solve, then two n x n matrices).
void MatrixExpReal(int32_t n, double* A, double* X, double* work);

int64_t MatrixExpRealWorkSize(int32_t n);

// The same for a complex A and X (one block each). work:
// MatrixExpComplexWorkSize(n) = n·(4n + 2) doubles.
void MatrixExpComplex(int32_t n, double* A, double* X, double* work);

int64_t MatrixExpComplexWorkSize(int32_t n);

// X = x^A for a positive x: A is multiplied by log(x) in place, then
// MatrixExpReal.
void ScalarPowerMatrixReal(double x, double* A, int32_t n, double* X, double* work);

// X = z^A for z = re + i·im: A (complex, both blocks present) is multiplied
// in place by log|z| + i·arg z, then MatrixExpComplex.
void ScalarPowerMatrixComplex(double* A, int32_t n, double* X, double* work, double re,
                              double im);

}  // namespace kx
