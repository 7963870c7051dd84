// Cholesky factorisation of a symmetric (Hermitian) positive definite
// matrix in place: A = Rᵀ·R (Rᴴ·R) with R upper triangular (the storage
// conventions of elimination.h).
#pragma once

#include <cstdint>

namespace kx {

// Reads the diagonal and the strict upper triangle of A (n x n) and
// overwrites A with R, zeros below the diagonal. False at once when a
// pivot is zero or negative (A is then partly overwritten). Asks
// KernelShouldStop() between columns: stopped, it answers true with A
// incomplete.
bool CholeskyReal(int32_t n, double* A);

// The same for a complex A; only the real parts of the diagonal are read,
// and the imaginary parts of the diagonal are neither read nor changed.
bool CholeskyComplex(double* re, double* im, int32_t n);

}  // namespace kx
