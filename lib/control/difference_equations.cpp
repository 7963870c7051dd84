// The difference equation with a ring of past outputs, and the state step.
#include "lib/control/difference_equations.h"

#include <algorithm>

namespace kx {

namespace {

constexpr int32_t kPollInterval = 4096;

double InputAt(const DifferenceInput& in, int64_t k) {
  switch (in.kind) {
    case DifferenceInput::kStep: return k >= 0 ? 1.0 : 0.0;
    case DifferenceInput::kImpulse: return k == 0 ? 1.0 : 0.0;
    default: return k >= 0 && k < in.count ? in.u[k * in.stride] : 0.0;
  }
}

}  // namespace

bool RunDifferenceEquation(const TransferView& model, const DifferenceInput& input, int64_t first,
                           int64_t last, double* out, double* ring, const BreakPoll* poll) {
  const double* num = model.num;
  const double* den = model.den;
  const int32_t m = model.numDegree;
  const int32_t n = model.denDegree;
  const double a0 = den[0];
  const int32_t pad = n - m;
  double running = 0;  // the step's sum of the numerator so far
  // Starting one short of the interval makes the first pass ask at once.
  int32_t counter = kPollInterval - 1;
  for (int64_t k = 0; k <= last; ++k) {
    if (BreakRequestedEvery(poll, &counter, kPollInterval)) return false;
    double y = 0;
    if (input.kind == DifferenceInput::kStep) {
      // Each numerator coefficient joins the sum once, so past k = n the sum stays constant. With
      // num {1, 2} and n = 2, pad is 1 and the sums run 0, 1, 3, 3.
      if (k >= pad && k <= n) running += num[k - pad] / a0;
      y = running;
    } else {
      for (int64_t j = pad; j <= n && j <= k; ++j) y += num[j - pad] / a0 * InputAt(input, k - j);
    }
    const int64_t terms = std::min<int64_t>(k, n);
    // Slot k % n still holds y_{k−n} here, so the new output may be written only after this loop.
    // With n = 2 and k = 5 it reads slots 0 (y_4) and 1 (y_3), then y_5 replaces y_3. Capping at k
    // keeps unwritten slots unread, and n = 0 skips the modulo.
    for (int64_t j = 1; j <= terms; ++j) y -= den[j] / a0 * ring[(k - j) % n];
    if (n > 0) ring[k % n] = y;
    if (k >= first) out[k - first] = y;
  }
  return true;
}

void StepState(const double* A, const double* B, int32_t q, int32_t n, double u, double* x,
               double* xNext) {
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0;
    for (int32_t k = 0; k < n; ++k) sum += A[int64_t{i} * n + k] * x[k];
    xNext[i] = sum + B[int64_t{i} * q] * u;
  }
  // Every row needs the old x, hence the copy only after the loop; xNext must not overlap x.
  std::copy(xNext, xNext + n, x);
}

}  // namespace kx
