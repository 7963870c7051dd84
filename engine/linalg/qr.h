// Householder QR factorisation A·P = Q·R of a real or complex m x n
// matrix, with column pivoting when a permutation vector is given, the
// forming of Q from the stored reflectors, and the clearing that leaves R
// (the storage conventions of elimination.h).
//
// A is overwritten: R in its upper trapezoid, the vector v of reflector k
// (without its implicit leading 1) in A(k+1 … m−1, k); beta[k] is the
// reflector's scale (real also for complex data). perm[j] is the input
// column placed at position j.
#pragma once

#include <cstdint>

namespace kx {

// beta: min(m, n) doubles, or null; perm: n int32, or null for no
// pivoting; work: QrWorkSize(m, n, perm != null, false) doubles. With
// pivoting the factorisation stops when every remaining column part is
// exactly zero; the beta entries of the steps not performed are not
// written (give them 0 before forming Q).
void QrHouseholderReal(int32_t n, double* A, int32_t m, double* beta, int32_t* perm, double* work);

// The same for a complex A given as two blocks; work:
// QrWorkSize(m, n, perm != null, true) doubles.
void QrHouseholderComplex(int32_t n, double* Are, double* Aim, int32_t m, double* beta,
                          int32_t* perm, double* work);

// The reflector vector (m, or 2m for complex data), then with pivoting the
// n column norms and the n values they were last computed from.
int64_t QrWorkSize(int32_t m, int32_t n, bool pivoting, bool complex);

// Q (m x q, row by row) from the reflectors in A (m x n) and beta: q = m
// for the full Q, min(m, n) for the economy one.
void QrFormQReal(int32_t m, int32_t q, double* Q, const double* A, int32_t n, const double* beta);

void QrFormQComplex(int32_t m, int32_t q, const double* Are, const double* Aim, int32_t n,
                    const double* beta, double* Qre, double* Qim);

// Sets every element (i, j) with j < i of the height x width matrix A to 0.
void ZeroBelowDiagonal(double* A, int32_t width, int32_t height);

}  // namespace kx
