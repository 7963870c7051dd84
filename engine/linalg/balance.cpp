// Balancing by powers of two. Each index's factor is chosen from its
// column sum c and row sum r (absolute values of both parts, the diagonal
// included): while doubling the column and halving the row would still
// leave 2c < r the factor doubles (and the other way round), within the
// limits 2^±49 on the factor and on the sums and maxima. Sweeps repeat
// until one changes nothing. A change lowers the sum of the off-diagonal
// magnitudes, so the sweeps end; a generous cap on their number keeps a
// pathological rounding pattern from cycling.
#include "engine/linalg/balance.h"

#include <cmath>

namespace kx {

namespace {

constexpr double kLimit = 562949953421312.0;             // 2^49
constexpr double kInverseLimit = 1.7763568394002505e-15;  // 2^-49
constexpr int32_t kMaxSweeps = 1000;

struct LineSums {
  double sum;
  double largest;
};

void AddMagnitude(LineSums& s, double v) {
  const double a = std::fabs(v);
  s.sum += a;
  if (a > s.largest) s.largest = a;
}

// Sums and maxima over the n elements first, first + step, … of both parts.
LineSums LineMagnitudes(const double* re, const double* im, int32_t n, int64_t first,
                        int64_t step) {
  LineSums s{0.0, 0.0};
  for (int32_t k = 0; k < n; ++k) {
    const int64_t at = first + k * step;
    AddMagnitude(s, re[at]);
    if (im) AddMagnitude(s, im[at]);
  }
  return s;
}

// The power of two u for index i; 1 when the sums are already comparable.
double ScaleFactor(LineSums column, LineSums row) {
  double c = column.sum;
  double r = row.sum;
  double g = column.largest;
  double h = row.largest;
  double u = 1.0;
  if (c == 0 || r == 0) return u;
  if (c < r) {
    while (2 * c < r && u < kLimit) {
      if (c >= kLimit || h <= kInverseLimit) break;
      u *= 2;
      c *= 2;
      r /= 2;
      h /= 2;
    }
  } else {
    while (2 * r < c && u > kInverseLimit) {
      if (g <= kInverseLimit || r >= kLimit) break;
      u /= 2;
      c /= 2;
      g /= 2;
      r *= 2;
    }
  }
  return u;
}

void ScaleIndex(double* part, int32_t n, int32_t i, double u) {
  for (int32_t k = 0; k < n; ++k) part[int64_t{k} * n + i] *= u;
  const double inverse = 1.0 / u;
  for (int32_t k = 0; k < n; ++k) part[int64_t{i} * n + k] *= inverse;
}

}  // namespace

void BalanceMatrix(int32_t n, double* re, double* im, double* scale) {
  for (int32_t i = 0; i < n; ++i) scale[i] = 1.0;
  bool changed = true;
  for (int32_t sweep = 0; changed && sweep < kMaxSweeps; ++sweep) {
    changed = false;
    for (int32_t i = 0; i < n; ++i) {
      const LineSums column = LineMagnitudes(re, im, n, i, n);
      const LineSums row = LineMagnitudes(re, im, n, int64_t{i} * n, 1);
      const double u = ScaleFactor(column, row);
      const double next = u * scale[i];
      if (u == 1 || !(next > kInverseLimit && next < kLimit)) continue;
      scale[i] = next;
      ScaleIndex(re, n, i, u);
      if (im) ScaleIndex(im, n, i, u);
      changed = true;
    }
  }
}

}  // namespace kx
