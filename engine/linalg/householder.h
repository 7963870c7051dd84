// Householder reflectors, real and complex, built from vectors read with a
// stride and applied to blocks of row-major matrices, and the reductions of
// a square matrix to upper Hessenberg form by them (the storage conventions
// of elimination.h).
//
// A reflector of length n is H = I − β·u·uᴴ with u = (1, v[0], …, v[n−2]):
// the leading 1 is implicit and only the n − 1 values v are stored; β is one
// real double, also for complex reflectors, and β = 0 means H = I. The
// reflector built from x maps it onto −σ·‖x‖·e1 with σ = x0/|x0| (σ = 1
// when x0 = 0). A block of a matrix is given by the address of its first
// element and the row stride of the enclosing matrix.
#pragma once

#include <cstdint>

namespace kx {

// Reflector of x (n values read at x[k·stride]; x unchanged) into v (n − 1
// contiguous values) and *beta.
void HouseholderVectorReal(const double* x, int32_t stride, int32_t n, double* v, double* beta);

// X = H·X for the nrows x ncols block X (element (r, c) at X[r·rowStride +
// c]); H has length nrows and the values v[k·vStride].
void HouseholderApplyLeftReal(double* X, int32_t rowStride, int32_t ncols, int32_t nrows,
                              const double* v, int32_t vStride, double beta);

// X = X·H for the nrows x len block X; v contiguous.
void HouseholderApplyRightReal(int32_t nrows, double* X, int32_t rowStride, int32_t len,
                               const double* v, double beta);

// The complex reflector of x (two parts read with the same stride) into
// vRe, vIm (n − 1 values each) and *beta.
void HouseholderVectorComplex(int32_t stride, const double* xRe, const double* xIm, int32_t n,
                              double* vRe, double* vIm, double* beta);

// X = H·X for a complex block given by its imaginary and real parts (in
// that order).
void HouseholderApplyLeftComplex(int32_t ncols, double* XIm, double* XRe, int32_t nrows,
                                 int32_t rowStride, const double* vRe, const double* vIm,
                                 int32_t vStride, double beta);

// X = X·H for a complex block; v contiguous.
void HouseholderApplyRightComplex(int32_t rowStride, double* XRe, double* XIm, int32_t nrows,
                                  int32_t len, const double* vRe, const double* vIm, double beta);

// A (n x n) = U·H·Uᵀ with H upper Hessenberg (exact zeros below the
// subdiagonal) written over A; U (n x n) is filled when given (null
// otherwise). work: n − 1 doubles.
void HessenbergHouseholderReal(int32_t n, double* A, double* U, double* work);

// The same for a complex A given as its two blocks: A = U·H·Uᴴ; Ure and Uim
// both given or both null. work: 2n − 2 doubles (the reflector's real parts
// at work[0 …], its imaginary parts at work[n …]).
void HessenbergHouseholderComplex(int32_t n, double* Are, double* Aim, double* Ure, double* Uim,
                                  double* work);

}  // namespace kx
