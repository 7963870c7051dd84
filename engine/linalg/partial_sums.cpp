// The partial sums of partial_sums.h. The sums of squares run their eight
// accumulators as four SSE2 vectors on x86-64 (the compiler leaves the
// scalar loop unvectorised, with accumulators spilled to memory); lane r
// computes exactly what accumulator r of the scalar loop does.
#include "engine/linalg/partial_sums.h"

#include <cmath>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace kx {

namespace {

// This grouping is part of the result: the vector and scalar paths both end here with the same
// eight values, and adding them in another order could change the last bits.
double AddPairwise(const double* acc) {
  return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

// A comparison with NaN is false, so a NaN in a yields b. Callers pass the new magnitude first and
// the running maximum second; swapped, a NaN would replace the maximum.
double Larger(double a, double b) { return a > b ? a : b; }

// One term of a sum of squares added to s, its parts' magnitudes taken
// into largest (kScaled: the parts multiplied by scale before squaring).
template <bool kComplex, bool kScaled>
void AddSquare(double re, double im, double scale, double& s, double& largest) {
  // The sum carries a factor of scale² while largest does not: re = 6 with scale 0.5 adds 9 to s
  // but offers 6 to largest.
  const double a = kScaled ? re * scale : re;
  largest = Larger(std::fabs(re), largest);
  s += a * a;
  if (kComplex) {
    const double b = kScaled ? im * scale : im;
    largest = Larger(std::fabs(im), largest);
    s += b * b;
  }
}

template <bool kComplex, bool kScaled>
double SumOfSquares(const double* re, const double* im, int64_t n, double scale, double* largest) {
  // im may be null in the real instantiations, so it is read only when kComplex is set.
  auto imagAt = [im](int64_t j) { return kComplex ? im[j] : 0.0; };
  if (n < kPartialSumLength) {
    double sum = 0;
    double most = 0;
    // An empty run leaves both the sum and *largest at 0.
    for (int64_t j = 0; j < n; ++j)
      AddSquare<kComplex, kScaled>(re[j], imagAt(j), scale, sum, most);
    *largest = most;
    return sum;
  }
  double acc[kPartialSums] = {};
  double part[kPartialSums] = {};
  int64_t j = 0;
#if defined(__x86_64__)
  __m128d sums[4];
  __m128d peaks[4];
  for (int v = 0; v < 4; ++v) sums[v] = peaks[v] = _mm_setzero_pd();
  const __m128d factor = _mm_set1_pd(scale);
  // All bits but the sign bit, so the AND below gives the absolute value of both lanes.
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  for (; j + kPartialSums <= n; j += kPartialSums) {
    for (int v = 0; v < 4; ++v) {
      // Vector v holds accumulators 2v and 2v + 1, so v = 3 takes elements j + 6 and j + 7. The
      // load is unaligned because nothing requires re or im to sit on a 16-byte boundary.
      const __m128d x = _mm_loadu_pd(re + j + 2 * v);
      const __m128d a = kScaled ? _mm_mul_pd(x, factor) : x;
      // _mm_max_pd returns its second operand when either is NaN, so the running peak must stay
      // second to match Larger.
      peaks[v] = _mm_max_pd(_mm_and_pd(x, magnitude), peaks[v]);
      sums[v] = _mm_add_pd(sums[v], _mm_mul_pd(a, a));
      if (kComplex) {
        const __m128d y = _mm_loadu_pd(im + j + 2 * v);
        const __m128d b = kScaled ? _mm_mul_pd(y, factor) : y;
        peaks[v] = _mm_max_pd(_mm_and_pd(y, magnitude), peaks[v]);
        sums[v] = _mm_add_pd(sums[v], _mm_mul_pd(b, b));
      }
    }
  }
  for (int v = 0; v < 4; ++v) {
    _mm_storeu_pd(acc + 2 * v, sums[v]);
    _mm_storeu_pd(part + 2 * v, peaks[v]);
  }
#else
  for (; j + kPartialSums <= n; j += kPartialSums) {
    for (int r = 0; r < kPartialSums; ++r) {
      AddSquare<kComplex, kScaled>(re[j + r], imagAt(j + r), scale, acc[r], part[r]);
    }
  }
#endif
  // j is a multiple of eight here, so r continues the j mod 8 assignment and stays below 7. With n
  // = 67 the blocks cover 0 to 63, and terms 64, 65 and 66 go to accumulators 0, 1 and 2.
  for (int r = 0; j < n; ++j, ++r) {
    AddSquare<kComplex, kScaled>(re[j], imagAt(j), scale, acc[r], part[r]);
  }
  double most = part[0];
  for (int r = 1; r < kPartialSums; ++r) most = Larger(part[r], most);
  *largest = most;
  return AddPairwise(acc);
}

}  // namespace

double ContiguousSum(const double* x, int64_t n) {
  if (n < kPartialSumLength) {
    double sum = 0;
    for (int64_t j = 0; j < n; ++j) sum += x[j];
    return sum;
  }
  double acc[kPartialSums] = {};
  int64_t j = 0;
#if defined(__x86_64__)
  __m128d sums[4];
  for (int v = 0; v < 4; ++v) sums[v] = _mm_setzero_pd();
  for (; j + kPartialSums <= n; j += kPartialSums) {
    for (int v = 0; v < 4; ++v) sums[v] = _mm_add_pd(sums[v], _mm_loadu_pd(x + j + 2 * v));
  }
  for (int v = 0; v < 4; ++v) _mm_storeu_pd(acc + 2 * v, sums[v]);
#else
  for (; j + kPartialSums <= n; j += kPartialSums) {
    for (int r = 0; r < kPartialSums; ++r) acc[r] += x[j + r];
  }
#endif
  for (int r = 0; j < n; ++j, ++r) acc[r] += x[j];
  return AddPairwise(acc);
}

double ContiguousDot(const double* x, const double* y, int64_t n) {
  if (n < kPartialSumLength) {
    double sum = 0;
    for (int64_t j = 0; j < n; ++j) sum += x[j] * y[j];
    return sum;
  }
  double acc[kPartialSums] = {};
  int64_t j = 0;
  // The terms are grouped as in SumOfSquares, so a change to the grouping here has to be made
  // there too.
  for (; j + kPartialSums <= n; j += kPartialSums) {
    for (int r = 0; r < kPartialSums; ++r) acc[r] += x[j + r] * y[j + r];
  }
  for (int r = 0; j < n; ++j, ++r) acc[r] += x[j] * y[j];
  return AddPairwise(acc);
}

double ContiguousSumOfSquares(const double* re, const double* im, int64_t n, double scale,
                              double* largest) {
  // The choice is made once per run, keeping both tests out of the loops; a scale of 1 skips a
  // multiplication that would change nothing.
  if (im == nullptr) {
    return scale == 1.0 ? SumOfSquares<false, false>(re, im, n, scale, largest)
                        : SumOfSquares<false, true>(re, im, n, scale, largest);
  }
  return scale == 1.0 ? SumOfSquares<true, false>(re, im, n, scale, largest)
                      : SumOfSquares<true, true>(re, im, n, scale, largest);
}

}  // namespace kx
