// Dense matrix products on row-major double arrays (the storage conventions
// of elimination.h). Each element of a product is the sum of its k products
// taken in increasing k, in one accumulator that starts at zero: the result
// does not depend on how the work is blocked or vectorised, only on that
// order (no fused multiply-add). P must not overlap A or B. Long products
// ask KernelShouldStop() between blocks of rows and end at once when it
// answers true, leaving P incomplete.
#pragma once

#include <cstdint>

namespace kx {

// P (m x n) = A (m x k) · B (k x n). P is overwritten; with k = 0 it is the
// zero matrix.
void MultiplyRealMatrices(int32_t m, int32_t n, int32_t k, const double* A, const double* B,
                          double* P);

// The same on split complex arrays (each array's real parts followed by its
// imaginary parts): real part Σ (Are·Bre − Aim·Bim), imaginary part
// Σ (Are·Bim + Aim·Bre), both accumulated in the same pass.
void MultiplyComplexMatrices(int32_t m, int32_t k, int32_t n, const double* A, const double* B,
                             double* P);

// Rows of C per piece of a long product that its caller computes piece by
// piece, to ask for the break key between pieces: about `terms`
// multiply-adds per piece and at least minRows rows; m (one piece) when
// the whole product is at most two pieces. The dimension split comes
// first: pieces of the sum are ProductPieceRows(k, m, n, …).
int32_t ProductPieceRows(int32_t m, int32_t n, int32_t k, int64_t terms, int32_t minRows);

// M (n x n) = Mᵀ in place.
void TransposeSquareInPlace(double* M, int32_t n);

}  // namespace kx
