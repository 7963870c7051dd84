// Singular value decompositions (the storage conventions of elimination.h):
// Golub–Reinsch for real matrices, the singular values of a complex matrix
// through its real embedding, and the complex Householder (Businger–Golub)
// decomposition with phase transformations. Values come out non-negative
// and in descending order; column k of U and of V belongs to value k.
#pragma once

#include <cstdint>

namespace kx {

// A = U·diag(w)·Vᵀ for the m x n matrix A (n columns, m rows), which
// receives U (m x n). w: n values (the last n − m are zero up to rounding
// when m < n). V: n x n, or null, in which case the columns of U are left
// unsorted. work: SvdRealWorkSize(n, V != null) doubles. False when some
// value did not converge within 30 QR sweeps (the loop still completes;
// callers report error kErrNoConvergence).
bool SvdReal(int32_t n, double* A, int32_t m, double* w, double* V, double* work);

// n doubles, and room for n int32 more with V.
int64_t SvdRealWorkSize(int32_t n, bool withV);

// SvdReal with another budget of QR sweeps per value: a seam for tests
// that must see the budget run out.
bool SvdRealWithSweepBudget(int32_t n, double* A, int32_t m, double* w, double* V, double* work,
                            int32_t sweepsPerValue);

// The n singular values, descending, of the m x n complex matrix re + i·im
// (left unchanged) into s, from the real 2m x 2n embedding
// [Re −Im; Im Re]. work: SingularValuesComplexWorkSize(m, n) doubles. False
// when SvdReal ran out of sweeps.
bool SingularValuesComplex(const double* re, const double* im, int32_t m, int32_t n, double* s,
                           double* work);

// 4mn + 5n + 1.
int64_t SingularValuesComplexWorkSize(int32_t m, int32_t n);

// The matrices of SvdFull: A = re + i·im, m x n (both parts present; left
// unchanged when m < n, overwritten otherwise); U (ure, uim: m x nu, nu
// between min(m, n) and m), formed unless ure is null or nu < 1; V (vre,
// vim: n x nv, nv ≤ n), formed unless vre is null or nv < 1; s receives
// min(nu, nv) values.
struct ComplexSvdMatrices {
  int32_t m = 0;
  int32_t n = 0;
  double* re = nullptr;
  double* im = nullptr;
  double* s = nullptr;
  double* ure = nullptr;
  double* uim = nullptr;
  int32_t nu = 0;
  double* vre = nullptr;
  double* vim = nullptr;
  int32_t nv = 0;
};

// A = U·diag(s)·Vᴴ. work: SvdFullWorkSize doubles. False when a value needs
// more than 70 QR sweeps (the outputs are then incomplete).
bool SvdFull(const ComplexSvdMatrices& matrices, double* work);

// 4n, plus 2n² when m < n (padded copy of A), 2n² more when m < n and U is
// wanted, 2n² more when V is wanted with fewer than n columns.
int64_t SvdFullWorkSize(int32_t m, int32_t n, bool wantU, bool wantV, int32_t nv);

}  // namespace kx
