// Roots of polynomials with real or complex coefficients: the eigenvalues
// of the companion matrix, with Laguerre's iteration and deflation when
// that fails (the storage conventions of elimination.h). A polynomial of
// degree n has n + 1 coefficients, highest power first, c[0] nonzero;
// complex coefficients and roots are split into real and imaginary arrays.
// Trailing zero coefficients give zero roots, stored last.
#pragma once

#include <cstdint>

namespace kx {

// The roots of a real polynomial of degree n into re and im (n each). c is
// read only unless the Laguerre fallback runs (it is normalised and
// deflated then). work: PolyRootsRealWorkSize(n) doubles (the companion
// matrix, then n int32). True when some root has a nonzero (or NaN)
// imaginary part.
bool PolyRootsReal(int32_t n, double* c, double* re, double* im, double* work);

// n² doubles for the companion matrix and n for its balancing factors (then
// the n int32 of the reduction).
int64_t PolyRootsRealWorkSize(int32_t n);

// The roots of a complex polynomial of degree n (coefficients cRe + i·cIm,
// deflated in place when the Laguerre fallback runs). work:
// PolyRootsComplexWorkSize(n) doubles.
void PolyRootsComplex(int32_t n, double* cRe, double* cIm, double* re, double* im, double* work);

// 2n² + 2n − 2 doubles: the complex companion matrix and the Schur scratch.
int64_t PolyRootsComplexWorkSize(int32_t n);

// The roots of a real polynomial by normalisation, Laguerre's iteration
// with deflation, and closed forms for degrees 2 and 1; c is modified in
// place. Real roots have an imaginary part of exactly 0. True when a
// complex conjugate pair was found.
bool PolyRootsLaguerre(int32_t n, double* c, double* re, double* im);

// The same for complex coefficients (deflated in place); delegates to
// PolyRootsLaguerre when every coefficient is real.
void PolyRootsLaguerreComplex(int32_t n, double* cRe, double* cIm, double* re, double* im);

// Laguerre's iteration on the real polynomial c (degree n) from *zRe; a
// negative *zIm on entry starts in the real mode, which turns complex when
// the square root's argument goes negative. On return *zRe, *zIm hold the
// root, *zIm = −1 marking a real root and |Im z| otherwise. True when the
// step fell below the threshold within 200 iterations.
bool LaguerreRootReal(double* zRe, const double* c, int32_t n, double* zIm, double tol);

// Laguerre's iteration in complex arithmetic on the polynomial cRe + i·cIm
// (degree n) from z = *zRe + i·*zIm. True when converged within 200
// iterations.
bool LaguerreRootComplex(const double* cRe, const double* cIm, int32_t n, double* zRe,
                         double* zIm, double tol);

}  // namespace kx
