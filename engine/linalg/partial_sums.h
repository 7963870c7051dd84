// Sums over long runs of contiguous doubles: the sums of sum and mean, the
// dot product of the dot builtin and the sums of squares of the vector 2-norm and the Frobenius
// norm. A run shorter than kPartialSumLength is summed in one accumulator
// in increasing index order; a longer one in kPartialSums accumulators
// (accumulator r takes the terms j ≡ r, in increasing j), added pairwise at
// the end, so that the additions do not wait on one another and the sum
// runs at the speed of memory. The rounding differs from the single sum's
// in the last bits (its error bound is smaller); sums of integers below
// 2^53 are exact either way. The order is the same on every processor and
// at every vector width, and x·x sums as the dot product of x with itself.
#pragma once

#include <cstdint>

namespace kx {

constexpr int64_t kPartialSumLength = 64;
constexpr int kPartialSums = 8;

// Σ x[j] over n elements: the sum of sum and mean along a contiguous line.
double ContiguousSum(const double* x, int64_t n);

// Σ x[j]·y[j] over n elements.
double ContiguousDot(const double* x, const double* y, int64_t n);

// Σ |z_j|² over n elements z_j = re[j] + i·im[j] (im null for a real run),
// each term added as (s + re²) + im², each part multiplied by scale first
// (a power of two, 1 for none); *largest receives the largest magnitude of
// a part before scaling (NaN passed over).
double ContiguousSumOfSquares(const double* re, const double* im, int64_t n, double scale,
                              double* largest);

}  // namespace kx
