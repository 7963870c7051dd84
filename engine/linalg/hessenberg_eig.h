// Eigenvalues of a real square matrix by stabilised elimination to upper
// Hessenberg form and the double-shift QR iteration on it (the storage
// conventions of elimination.h).
#pragma once

#include <cstdint>

namespace kx {

// Reduces A (n x n) in place to upper Hessenberg form by Gaussian
// elimination with row interchanges, applied as a similarity. The entries
// below the subdiagonal receive the elimination multipliers (ignore them);
// perm[r] receives the pivot row of step r = 1 … n − 2 (other entries are
// not written). Nothing happens for n ≤ 2.
void HessenbergReduce(int32_t n, double* A, int32_t* perm);

// The eigenvalues of the upper Hessenberg matrix H (n x n, entries below
// the subdiagonal ignored, destroyed) into wr and wi (n each); complex pairs
// stand with the positive imaginary part first. tol is the relative size
// below which a subdiagonal element counts as zero (2^−52 for callers that
// want machine precision). False when the budget of 30·n iterations for the
// whole matrix runs out; wr and wi then hold the eigenvalues found so far at
// their high indices.
bool HessenbergQrEig(int32_t n, double* H, double* wr, double* wi, double tol);

}  // namespace kx
