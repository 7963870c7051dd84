// Default end times of the step, impulse and simulated responses (the sum
// over the poles of ten time constants, at most 1e6) and the rounding of a
// time ratio to a sample index. Plain functions over raw arrays; they
// allocate nothing and never touch the value stack.
#pragma once

#include <cstdint>

namespace kx {

// From the roots of den (degree n); 10 for n = 0. work: 3n + 1 doubles.
void DefaultTimeSpanTf(int32_t n, const double* den, double* work, double* T);
// The same for a discrete denominator at sampling period Ts, each root z
// counting as the continuous magnitude |ln z|/Ts.
void DefaultTimeSpanTfDiscrete(int32_t n, const double* den, double* work, double* T, double Ts);
int64_t DefaultTimeSpanTfWorkSize(int32_t n);

// From the eigenvalues of A (n x n); 10 for n < 1 and when the eigenvalue
// iteration fails. work: n(n + 3) doubles.
void DefaultTimeSpanSs(int32_t n, const double* A, double* work, double* T);
void DefaultTimeSpanSsDiscrete(int32_t n, const double* A, double* work, double* T, double Ts);
int64_t DefaultTimeSpanSsWorkSize(int32_t n);

// ⌈q⌉ and ⌊q⌋ of a ratio of times (a range over a period), except that a
// q within rounding noise of an integer (relative 1e-9) counts as that
// integer: 1.1/0.1 or a range end built by repeated addition must not add
// a sample beyond the range. False when the result is no int32.
bool CeilSampleIndex(double q, int32_t* out);
bool FloorSampleIndex(double q, int32_t* out);

}  // namespace kx
