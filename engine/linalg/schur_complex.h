// Complex Schur decomposition A = U·T·Uᴴ of a complex square matrix (U
// unitary, T upper triangular) by unitary Hessenberg reduction and implicit
// double-shift QR sweeps in complex arithmetic (the storage conventions of
// elimination.h; complex matrices as separate real and imaginary blocks).
#pragma once

#include <cstdint>

namespace kx {

// Overwrites A (Are, Aim: n x n) with T and fills U (Ure, Uim: n x n, both
// null when the Schur vectors are not wanted). work: 2n − 2 doubles. False
// when the sweeps did not converge within 100·n sweeps. The subdiagonal of T
// is not cleared: it holds values of the order of the rounding errors.
bool SchurComplex(double* work, double* Are, double* Aim, int32_t n, double* Ure, double* Uim);

// One double-shift sweep on the active block lo … hi, hi = n − 1 − off, of
// the complex Hessenberg matrix A (imaginary block first), over whole rows
// and columns of A and, when given, the same columns of U. shift is added
// to the real parts of the shifts' sum and product. The block must have at
// least three rows.
void ComplexShiftQrStep(int32_t n, double* Aim, double* Are, int32_t lo, int32_t off, double* Ure,
                        double* Uim, double shift);

}  // namespace kx
