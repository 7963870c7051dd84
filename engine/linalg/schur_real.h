// Real Schur decomposition A = U·T·Uᵀ (U orthogonal, T upper
// quasi-triangular with 1 x 1 blocks for real eigenvalues and 2 x 2 blocks
// for complex pairs) by Householder reduction to Hessenberg form and
// implicit double-shift (Francis) QR sweeps over the whole matrix, and its
// conversion to a complex triangular Schur form (the storage conventions
// of elimination.h).
#pragma once

#include <cstdint>

namespace kx {

// Overwrites A (n x n) with T and fills U (n x n, or null). work: n − 1
// doubles. hasComplexPairs (one byte, or null) receives 1 when a 2 x 2
// block remains, 0 otherwise. False when 100·n sweeps did not converge (A
// and U then hold the partial state, the flag is not written), and for
// n = 0. On success every element below the subdiagonal is exactly zero and
// a nonzero subdiagonal element marks a 2 x 2 block with complex
// eigenvalues.
bool SchurReal(double* work, int32_t n, double* A, double* U, uint8_t* hasComplexPairs);

// Turns the real Schur form Tre (as SchurReal leaves it) into a complex
// upper triangular form (Tre, Tim), a complex pair standing as λ then its
// conjugate, positive imaginary part first; Ure (the real Schur vectors) and
// Uim (output) become the unitary factor, both given or both null.
void SchurRealToComplex(double* Uim, double* Tre, double* Tim, double* Ure, int32_t n);

}  // namespace kx
