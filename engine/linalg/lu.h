// LU factorisation of a real or complex m x n matrix in place, P·A = L·U,
// by Gaussian elimination with partial pivoting and physical row
// interchanges (the storage conventions of elimination.h).
//
// On return A holds U in its upper trapezoid and the multipliers of the unit
// lower triangular L strictly below the diagonal; perm (m int32) gives, for
// each position i, the input row that ends up there. Nothing divides by a
// zero pivot: such a column is skipped.
#pragma once

#include <cstdint>

namespace kx {

void LuDecomposeReal(double* A, int32_t m, int32_t n, int32_t* perm);

// The same with the two blocks of a complex A, both overwritten.
void LuDecomposeComplex(double* Are, double* Aim, int32_t m, int32_t n, int32_t* perm);

}  // namespace kx
