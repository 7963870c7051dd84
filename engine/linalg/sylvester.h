// The continuous Sylvester equation A·X + X·B + Q = 0 by the
// Hessenberg–Schur method, and the discrete Lyapunov equation
// A·X·Aᵀ − X + Q = 0 through the Cayley transform (the storage conventions
// of elimination.h; all matrices real).
#pragma once

#include <cstdint>

namespace kx {

// Doubles of work that SolveSylvester needs for A of order m and B of order
// n: m² + n² + m·n + max(m − 1, n − 1, m·n, 4m² + 4m). Computed in 64 bits:
// callers compare it with the room they have (it passes 2^31 − 1 long
// before the sizes do).
int64_t SylvesterWorkSize(int32_t n, int32_t m);

// Solves A·X + X·B = −Q for X (m x n), written over Q. A (m x m) and B
// (n x n) are destroyed; B may be null, which means B = Aᵀ (m = n). work:
// SylvesterWorkSize(n, m) doubles. False when a Schur decomposition does
// not converge (Q is then unchanged), and for m = 0 or n = 0. A and −B
// sharing an eigenvalue give non-finite entries.
bool SolveSylvester(int32_t m, int32_t n, double* A, double* B, double* Q, double* work);

// Solves A·X·Aᵀ − X + Q = 0 for X (n x n), written over Q; A (n x n) is
// destroyed. work: SylvesterWorkSize(n, n) = 7n² + 4n doubles. The result
// is that of the closing SolveSylvester.
bool SolveDiscreteLyapunov(int32_t n, double* A, double* Q, double* work);

}  // namespace kx
