// Discretisation kernels: zero-order and first-order (triangle) hold of
// transfer functions and state-space models through the exponential of an
// augmented matrix, and the matched pole-zero mapping.
//
// Plain functions over raw arrays (polynomials in descending powers,
// matrices row by row); they allocate nothing, take every scratch array
// from the caller (the *WorkSize functions), report nothing and never
// fail. Callers check the preconditions: a nonzero leading denominator
// coefficient, m ≤ n for the holds, no pole or zero at s = 0 for the
// matched mapping.
#pragma once

#include <cstdint>

#include "lib/control/model_views.h"

namespace kx {

// Zero-order hold of num (degree m ≤ n) / den (degree n) at period T:
// outDen gets n + 1 coefficients (monic), outNum (optional) n + 1 when
// m = n, else n.
void TfToDiscreteZoh(const double* num, int32_t m, const double* den, int32_t n, double T,
                     double* outNum, double* outDen, double* work);
int64_t TfToDiscreteZohWorkSize(int32_t n);  // 4(n + 1)² + 3(n + 1)

// First-order hold of num/den at period T: outNum (optional) and outDen
// (monic) get n + 1 coefficients each.
void TfToDiscreteFoh(const double* num, int32_t m, const double* den, int32_t n, double T,
                     double* outNum, double* outDen, double* work);
int64_t TfToDiscreteFohWorkSize(int32_t n);

// Zero-order hold of (A n x n, B n x q): Ad (n x n), Bd (n x q).
void SsToDiscreteZoh(const double* A, const double* B, int32_t n, int32_t q, double T, double* Ad,
                     double* Bd, double* work);
int64_t SsToDiscreteZohWorkSize(int32_t n, int32_t q);  // 4(n + q)² + n + q

// First-order hold of the model at period T: out.A (n x n), out.B (n x nu)
// and out.D (ny x nu); out.C is not written, the discrete C being C
// itself. With x0 (n values) the state at a sample instant with input u0
// (nu values) becomes the discrete model's state x0 − Γ2·u0, in place.
void SsToDiscreteFoh(const StateSpaceView& model, double T, const StateSpaceOut& out, double* x0,
                     const double* u0, double* work);
int64_t SsToDiscreteFohWorkSize(int32_t n, int32_t q);  // 4(n + 2q)² + n + 2q

// The monic polynomial (degree d + e) whose roots are e^{rT} for the
// roots r of poly (degree d) and e further roots at −1; returns its value
// at z = 1, Π(1 − e^{rT})·2^e, with each factor from expm1 (the sum of the
// coefficients loses the digits of roots that cluster near 1). work:
// MatchedPoleZeroWorkSize(d + e).
double MatchedPoleZero(const double* poly, int32_t d, int32_t e, double T, double* out,
                       double* work);
int64_t MatchedPoleZeroWorkSize(int32_t degree);

// Matched pole-zero conversion of num (degree m) / den (degree n): outDen
// (n + 1, monic) and outNum (optional, max(m, n − 1) + 1 coefficients, the
// zeros of a strictly proper system completed by zeros at −1), scaled so
// that the gain at z = 1 equals the gain at s = 0. Needs num[m] ≠ 0 and
// den[n] ≠ 0 (no zero or pole at s = 0).
void MatchedPoleZeroTf(const double* num, int32_t m, const double* den, int32_t n, double T,
                       double* outNum, double* outDen, double* work);
int64_t MatchedPoleZeroTfWorkSize(int32_t m, int32_t n);

}  // namespace kx
