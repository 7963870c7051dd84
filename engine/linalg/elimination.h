// Gaussian elimination with partial pivoting for square systems A·X = B and
// X·A = B, real and complex, and determinants by the same elimination.
//
// Conventions of every dense kernel of this library: matrices are stored row
// by row (element (i, j) of an m x n matrix at i*n + j); complex matrices are
// split, all real parts then all imaginary parts; sizes are 32-bit and a size
// of 0 or less makes every loop run zero times. Kernels work in place,
// allocate nothing (work arrays come from the caller), raise no errors and
// never test for singularity: a zero pivot propagates as infinities or NaNs.
// Permutation vectors hold n int32: perm[i] is the index, in the input, of
// the row (or column) that plays the role of row (or column) i.
#pragma once

#include <cstdint>

namespace kx {

// X with A·X = B. A is n x n (destroyed; its first n doubles serve as the
// gather buffer of the final reordering); B is n x m, followed by its
// imaginary block of n*m doubles when complexB is nonzero, and receives X;
// perm (n int32, work) holds the final pivot order.
void SolveLeftReal(int32_t m, double* A, double* B, int32_t n, int32_t* perm, uint8_t complexB);

// The same for a complex A (one block: n*n real parts, then n*n imaginary
// parts) and a complex n x m right-hand side B in one block.
void SolveLeftComplex(double* A, double* B, int32_t n, int32_t m, int32_t* perm);

// X with X·A = B. B is rows x n, real (a split complex right-hand side of r
// rows is passed as 2r rows), and receives X; A is n x n and destroyed.
void SolveRightReal(double* B, int32_t n, double* A, int32_t rows, int32_t* perm);

// The same for a complex A and a complex rows x n right-hand side, each in
// one block.
void SolveRightComplex(double* B, double* A, int32_t n, int32_t rows, int32_t* perm);

// Determinant of the n x n matrix A (destroyed): the product of the pivots
// with the sign of the row permutation; 1 for n = 0.
void DeterminantReal(int32_t n, double* A, double* det, int32_t* perm);

// The same for a complex A given as its two blocks (Aim = Are + n*n).
void DeterminantComplex(int32_t n, double* Aim, double* Are, double* detRe, double* detIm,
                        int32_t* perm);

}  // namespace kx
