// Ten time constants per pole from the roots of a denominator or the
// eigenvalues of A.
#include "lib/control/time_spans.h"

#include <algorithm>
#include <cmath>

#include "engine/core/builtin_api.h"

namespace kx {

namespace {

constexpr double kMachineEpsilon = 2.220446049250313e-16;
constexpr double kFallbackSpan = 10;
constexpr double kLongestSpan = 1e6;
constexpr double kSampleRatioNoise = 1e-9;

// q itself, or the integer it lies within rounding noise of.
double SnapNearInteger(double q) {
  // The tolerance is relative above 1 and absolute below: 3.0000000001 is 1e-10 from 3, within
  // 3e-9, so it becomes 3 and its ceiling is 3, not 4. A NaN fails the comparison and comes back
  // as it is.
  const double nearest = std::nearbyint(q);
  return std::fabs(q - nearest) <= kSampleRatioNoise * std::max(1.0, std::fabs(q)) ? nearest : q;
}

// Σ 10/r over the poles with r² > 1e-12; a discrete pole z counts as
// r² = ((½·ln|z|²)² + arg(z)²)/Ts².
double SpanFromPoles(const double* re, const double* im, int32_t n, bool discrete, double Ts) {
  double span = 0;
  for (int32_t k = 0; k < n; ++k) {
    double r2 = re[k] * re[k] + im[k] * im[k];
    if (discrete) {
      // For a root at z = 0 the logarithm is minus infinity, r2 becomes infinite and the pole adds
      // 0 to the span.
      const double logMagnitude = 0.5 * std::log(r2);
      const double angle = std::atan2(im[k], re[k]);
      r2 = (logMagnitude * logMagnitude + angle * angle) / (Ts * Ts);
    }
    // Poles at the origin (z = 1 when discrete) have no finite time constant and would divide by
    // zero, so they are skipped, as is a NaN. A pole at -2 gives r2 = 4 and adds 5.
    if (r2 > 1e-12) span += 10 / std::sqrt(r2);
  }
  return std::min(span, kLongestSpan);
}

void SpanOfDenominator(int32_t n, const double* den, double* work, double* T, bool discrete,
                       double Ts) {
  if (n <= 0) {
    *T = kFallbackSpan;
    return;
  }
  // The work array holds n real parts, n imaginary parts and the n + 1 copied coefficients, which
  // is the 3n + 1 of DefaultTimeSpanTfWorkSize. The copy lets the root finder work without
  // touching den.
  double* re = work;
  double* im = re + n;
  double* copy = im + n;
  std::copy(den, den + n + 1, copy);
  PolyRootsLaguerre(n, copy, re, im);
  *T = SpanFromPoles(re, im, n, discrete, Ts);
}

void SpanOfMatrix(int32_t n, const double* A, double* work, double* T, bool discrete, double Ts) {
  *T = kFallbackSpan;
  if (n < 1) return;
  double* re = work;
  double* im = re + n;
  // The n integers of perm sit in the third run of n doubles and H takes the n² after it, together
  // n(n + 3). Changing this layout means changing DefaultTimeSpanSsWorkSize too.
  int32_t* perm = reinterpret_cast<int32_t*>(im + n);
  double* H = im + 2 * int64_t{n};
  std::copy(A, A + int64_t{n} * n, H);
  HessenbergReduce(n, H, perm);
  if (!HessenbergQrEig(n, H, re, im, kMachineEpsilon)) return;
  *T = SpanFromPoles(re, im, n, discrete, Ts);
}

}  // namespace

void DefaultTimeSpanTf(int32_t n, const double* den, double* work, double* T) {
  SpanOfDenominator(n, den, work, T, false, 1);
}

void DefaultTimeSpanTfDiscrete(int32_t n, const double* den, double* work, double* T, double Ts) {
  SpanOfDenominator(n, den, work, T, true, Ts);
}

int64_t DefaultTimeSpanTfWorkSize(int32_t n) { return 3 * int64_t{std::max(n, 0)} + 1; }

void DefaultTimeSpanSs(int32_t n, const double* A, double* work, double* T) {
  SpanOfMatrix(n, A, work, T, false, 1);
}

void DefaultTimeSpanSsDiscrete(int32_t n, const double* A, double* work, double* T, double Ts) {
  SpanOfMatrix(n, A, work, T, true, Ts);
}

int64_t DefaultTimeSpanSsWorkSize(int32_t n) {
  const int64_t k = std::max(n, 0);
  return k * (k + 3);
}

bool CeilSampleIndex(double q, int32_t* out) {
  return DoubleToInt32Exact(std::ceil(SnapNearInteger(q)), out);
}

bool FloorSampleIndex(double q, int32_t* out) {
  return DoubleToInt32Exact(std::floor(SnapNearInteger(q)), out);
}

}  // namespace kx
