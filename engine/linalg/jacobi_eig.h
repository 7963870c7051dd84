// Eigenvalues and eigenvectors of a real symmetric matrix by cyclic Jacobi
// rotations with a threshold strategy (the storage conventions of
// elimination.h).
#pragma once

#include <cstdint>

namespace kx {

// A (n x n) is read on and above the diagonal only: its strict upper
// triangle is destroyed, its strict lower triangle never touched. d (n)
// receives the eigenvalues; V (n x n, or null) the eigenvectors as columns
// (column k belongs to d[k]). work: 2n doubles. At most 50 sweeps; the
// kernel never reports failure.
void JacobiEigSymmetric(int32_t n, double* A, double* d, double* V, double* work);

}  // namespace kx
