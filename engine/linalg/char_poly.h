// Polynomials from roots and characteristic polynomials of square matrices
// (the storage conventions of elimination.h). Coefficient vectors hold
// n + 1 doubles for n roots, highest degree first, the leading coefficient
// exactly 1; complex values are split into arrays of real and imaginary
// parts.
#pragma once

#include <cstdint>

namespace kx {

// c (n + 1) = the coefficients of the product of (x − roots[i]).
void PolyFromRealRoots(int32_t n, const double* roots, double* c);

// cre, cim (n + 1 each) = the coefficients of the product of (x − r) over
// the complex roots re + i·im. True when every root with a nonzero (or NaN)
// imaginary part was paired with its conjugate among the roots (NaN never
// pairs), so that the caller may keep the real parts only. The first n
// bytes of cre serve as pairing flags before the coefficients are written.
bool PolyFromComplexRoots(const double* re, const double* im, int32_t n, double* cre,
                          double* cim);

// The characteristic polynomial of the complex n x n matrix re + i·im
// (both destroyed) by similarity reduction to companion form, into cre and
// cim (n + 1 each). work: n int32 (CharPolyComplexWorkSize doubles). A zero
// pivot splits the matrix into diagonal blocks whose polynomials are
// multiplied.
void CharPolyComplex(int32_t n, double* re, double* im, double* cre, double* cim, double* work);

// Doubles of work that CharPolyComplex needs: ⌈(n + 1)/2⌉.
int64_t CharPolyComplexWorkSize(int32_t n);

// The characteristic polynomial of the real n x n matrix A (destroyed) from
// its eigenvalues (Hessenberg reduction and QR iteration with tolerance
// 2^−52, whose failure is ignored), real parts only, into c (n + 1).
// work: CharPolyRealWorkSize(n) = 4n + 1 doubles.
void CharPolyReal(double* A, int32_t n, double* work, double* c);

int64_t CharPolyRealWorkSize(int32_t n);

}  // namespace kx
