// Eigenvectors of a square matrix from its complex upper triangular Schur
// form A = U·T·Uᴴ: back substitution on T for each diagonal element, then
// V = U·Y, O(n³) in all (the storage conventions of elimination.h).
#pragma once

#include <cstdint>

namespace kx {

// Overwrites T (Tre, Tim: n x n; below the diagonal ignored) with the upper
// triangular Y whose column k solves (T − t_kk·I)·y = 0 with y_k = 1 (the
// whole column scaled down when the substitution grows), and U (Ure, Uim)
// with U·Y, column k an eigenvector for t_kk. The caller keeps the diagonal
// of T beforehand. A divisor t_ii − t_kk smaller than eps·|t_kk| (equal or
// nearly equal eigenvalues) is raised to that size: a defective eigenvalue
// then gets nearly parallel copies of its eigenvector. work: 2n doubles.
void SchurEigenvectors(int32_t n, double* Tre, double* Tim, double* Ure, double* Uim,
                       double* work);

// Scales each column of V (n x n) to unit 2-norm with its component of
// largest modulus real and positive (the first of equal ones).
void NormaliseEigenvectorColumns(int32_t n, double* Vre, double* Vim);

}  // namespace kx
