// The power-of-two scaling with which kernels that sum squares of matrix
// elements keep those squares inside the double range. A kernel asks for
// the factor from the largest magnitude it will square; the factor is 1
// (and nothing changes) unless squares of that magnitude would overflow
// or underflow, and scaling by a power of two is exact for normal numbers.
#pragma once

#include <cmath>

namespace kx {

// The power of two that brings a positive finite magnitude into
// [0.5, 1), at most 2^1000 (for the smallest subnormals).
inline double PowerOfTwoToUnit(double magnitude) {
  int exponent = 0;
  std::frexp(magnitude, &exponent);
  const int shift = -exponent < 1000 ? -exponent : 1000;
  return std::ldexp(1.0, shift);
}

// 1 for a largest magnitude within [2^−440, 2^480] (or 0, or not finite):
// sums of squares over any matrix the memory can hold (fewer than 2^28
// elements) stay finite, and the square of the largest element stays far
// above the smallest normal number and the skip threshold of the complex
// SVD (about 2^−969). Otherwise PowerOfTwoToUnit.
inline double PowerOfTwoScaleFor(double largest) {
  constexpr double kHigh = 0x1p480;
  constexpr double kLow = 0x1p-440;
  if (!(largest > 0) || !std::isfinite(largest)) return 1.0;
  if (largest >= kLow && largest <= kHigh) return 1.0;
  return PowerOfTwoToUnit(largest);
}

// The largest |x[k]| over count doubles (0 for none; NaN elements are
// passed over).
inline double LargestMagnitude(const double* x, int64_t count) {
  // Four running maxima, so that the loop vectorises; NaN never wins a
  // comparison in any of them.
  double part[4] = {0.0, 0.0, 0.0, 0.0};
  int64_t k = 0;
  for (; k + 4 <= count; k += 4) {
    for (int lane = 0; lane < 4; ++lane) {
      const double a = std::fabs(x[k + lane]);
      part[lane] = a > part[lane] ? a : part[lane];
    }
  }
  for (; k < count; ++k) {
    const double a = std::fabs(x[k]);
    part[0] = a > part[0] ? a : part[0];
  }
  double largest = part[0];
  for (int lane = 1; lane < 4; ++lane) largest = part[lane] > largest ? part[lane] : largest;
  return largest;
}

}  // namespace kx
