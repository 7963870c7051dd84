// Layout converters between the value model and LAPACK. A value keeps an
// m x n matrix row by row (element (i, j) at i·n + j) and a complex matrix
// as a real block followed by an imaginary block; LAPACK and BLAS want
// column-major arrays with a leading dimension ld ≥ m (element (i, j) at
// i + ld·j) and complex numbers as interleaved (real, imaginary) pairs.
//
// The "transposed" variants copy in storage order: LAPACK then reads the
// transpose of the value (with negated imaginary parts, its conjugate
// transpose). An absent imaginary block reads as zeros when copying into
// LAPACK and is not written when copying out. Nothing here allocates,
// checks sizes or lets source and destination overlap.
#pragma once

#include <cstdint>

namespace kx {

// --- into LAPACK (an m x n value) --------------------------------------------------

void CopyToLapackReal(int32_t m, int32_t n, const double* s, double* d);
// Rows m … ld − 1 of the destination are left as they are.
void CopyToLapackRealLd(int32_t m, int32_t n, const double* s, double* d, int64_t ld);
void CopyToLapackComplex(int32_t m, int32_t n, const double* re, const double* im, double* d);
void CopyToLapackComplexLd(int32_t m, int32_t n, const double* re, const double* im, double* d,
                           int64_t ld);
// LAPACK reads the n x m transpose with leading dimension n.
void CopyToLapackTransposedReal(int32_t m, int32_t n, const double* s, double* d);
// The transpose with leading dimension ld ≥ n: d[i·ld + j] = s[i·n + j].
void CopyToLapackTransposedRealLd(int32_t m, int32_t n, const double* s, double* d, int64_t ld);
void CopyToLapackTransposedComplex(int32_t m, int32_t n, const double* re, const double* im,
                                   double* d);
void CopyToLapackConjTransposedComplex(int32_t m, int32_t n, const double* re, const double* im,
                                       double* d);
void CopyToLapackConjTransposedComplexLd(int32_t m, int32_t n, const double* re,
                                         const double* im, double* d, int64_t ld);

// --- out of LAPACK (into an m x n value) ---------------------------------------------

void CopyFromLapackReal(int32_t m, int32_t n, const double* s, double* v);
// Reads the first m rows of an array with leading dimension ld.
void CopyFromLapackRealLd(int32_t m, int32_t n, const double* s, int64_t ld, double* v);
void CopyFromLapackComplex(int32_t m, int32_t n, const double* s, double* re, double* im);
void CopyFromLapackComplexLd(int32_t m, int32_t n, const double* s, int64_t ld, double* re,
                             double* im);
// The value (m·n elements in storage order) is the transpose of the array.
void CopyFromLapackTransposedReal(int32_t m, int32_t n, const double* s, double* v);
// v[i + m·j] = s[i + ld·j] for the m rows and n columns of an ld-array: the
// value, n x m, is the transpose of that block.
void CopyFromLapackTransposedRealLd(int32_t m, int32_t n, const double* s, int64_t ld, double* v);
void CopyFromLapackTransposedComplex(int32_t m, int32_t n, const double* s, double* re,
                                     double* im);
void CopyFromLapackConjTransposedComplex(int32_t m, int32_t n, const double* s, double* re,
                                         double* im);
void CopyFromLapackConjTransposedComplexLd(int32_t m, int32_t n, const double* s, int64_t ld,
                                           double* re, double* im);

// --- result shapes ---------------------------------------------------------------------

// The n x n identity, every element written.
void FillIdentityReal(int32_t n, double* d);
void FillIdentityInterleaved(int32_t n, double* d);
// An m x n value of zeros with vector[i] at (i, i), i < min(m, n).
void DiagonalMatrixReal(const double* vector, double* d, int32_t m, int32_t n);
// From an array with leading dimension m: the m x q value of its lower
// trapezoid (j ≤ i), zeros above the diagonal.
void ExtractLowerReal(const double* s, double* d, int32_t m, int32_t q);
void ExtractLowerComplex(const double* s, double* re, double* im, int32_t m, int32_t q);
// From an array with leading dimension n: row i of its lower trapezoid (j ≤
// i, j < q; zeros for i < j < q) becomes row perm[i] of the n x q value.
void ExtractPermutedLowerReal(int32_t q, const int32_t* perm, const double* s, double* d,
                              int32_t n);
void ExtractPermutedLowerComplex(int32_t q, const int32_t* perm, const double* s, double* re,
                                 double* im, int32_t n);
// From an array with leading dimension m: the m x n value of its upper
// trapezoid (j ≥ i), zeros below.
void ExtractUpperReal(int32_t m, const double* s, double* d, int32_t n);
// The same for the first r rows of an array with leading dimension ld.
void ExtractUpperRealLd(const double* s, int64_t ld, double* d, int32_t r, int32_t n);
void ExtractUpperComplex(int32_t m, const double* s, double* re, double* im, int32_t n);
void ExtractUpperComplexLd(const double* s, int64_t ld, double* re, double* im, int32_t r,
                           int32_t n);
// m·n elements set to +Inf.
void FillInfinity(int32_t m, double* d, int32_t n);
// The eigenvectors of a real matrix from the column-major n x n VR of the
// routine: column j is real when WI[j] = 0; otherwise columns j and j + 1
// become VR(:, j) ± i·VR(:, j + 1) and column j + 1 is not examined again.
void UnpackRealEigenvectors(int32_t n, const double* vr, const double* wi, double* re,
                            double* im);

}  // namespace kx
