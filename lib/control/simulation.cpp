// The discrete simulators and the resampling onto user times.
#include "lib/control/simulation.h"

#include <algorithm>
#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/control/difference_equations.h"
#include "lib/control/time_spans.h"

namespace kx {

namespace {

// Runs discrete transfer-function and state-space models over stored input samples, writes the
// points as flat x and y arrays into the caller's block, and resamples such arrays onto given
// times. Both simulators turn the span into integer sample indices counted from the origin, check
// the room, run the model and, for stairs, spread the compact samples in place afterwards. Past
// outputs, state vectors and resampled values borrow the same block, so the room checks have to
// cover this work as well as the points.
constexpr int32_t kPollInterval = 4096;

// Each of the count points (x_k, y_k) becomes (x_k, y_k), (x_k + Ts, y_k),
// in place from the last one down (the arrays have room for 2·count).
void ExpandStairs(double* x, double* y, int64_t count, double Ts) {
  // Step k writes slots 2k and 2k + 1, which are never below k, so the samples still to be read
  // stay intact; going upwards, step 0 would overwrite sample 1. With Ts = 1 the points (0, 5),
  // (1, 7) become x = 0, 1, 1, 2 and y = 5, 5, 7, 7.
  for (int64_t k = count - 1; k >= 0; --k) {
    const double xv = x[k];
    const double yv = y[k];
    x[2 * k] = xv;
    x[2 * k + 1] = xv + Ts;
    y[2 * k] = yv;
    y[2 * k + 1] = yv;
  }
}

}  // namespace

// The point count and *position are stored last, so an error or a break leaves *position where it
// was, whatever has been written beyond it.
Status SimulateDiscreteTf(const TransferView& model, const InputSamples& input,
                          const SimulationSpan& span, double* list, int32_t capacity,
                          int32_t* position, const BreakPoll* poll) {
  const double Ts = span.Ts;
  const double origin = span.origin;
  const bool stairs = span.stairs;
  const int32_t n = model.denDegree;
  const int32_t at = *position;
  if (!(Ts > 0)) {
    if (at >= capacity) return kKxPlotOverflow;
    // A period that is zero, negative or NaN yields a valid empty curve: a point count of 0 and
    // nothing after it.
    list[at] = 0;
    *position = at + 1;
    return kOk;
  }
  const double t0s = span.t0 - origin;
  const double tfs = span.tf - origin;
  int32_t first = 0;  // ⌊t0'/Ts⌋, the sample the range starts at
  int32_t count = 0;
  if (!FloorSampleIndex(t0s / Ts, &first)) return kErrObjTooLarge;
  const double sigma = std::min(first * Ts, 0.0);
  const int32_t start = std::min(first, 0);  // σ in samples
  // Counts from sample 0, or from the range's first sample if that is negative, through tf. For
  // origin 0, Ts = 0.5, t0 = 1.2, tf = 3: first = 2, σ = 0, count = 7; two samples are dropped and
  // samples 2 to 6 remain, x = 1 to 3.
  if (!CeilSampleIndex((tfs - sigma) / Ts + 1, &count)) return kErrObjTooLarge;
  count = std::max(count, 0);
  const int64_t perPoint = stairs ? 4 : 2;
  if (!(int64_t{at} + 1 + perPoint * count <= capacity)) return kKxPlotOverflow;
  // Samples before the range (when it starts a period or more after the
  // origin) are dropped.
  int64_t dropped = 0;
  if (first > 0) {
    dropped = std::min<int64_t>(count, static_cast<int64_t>(first) - start);
  }
  const int64_t kept = count - dropped;
  const int64_t points = stairs ? 2 * kept : kept;
  double* x = list + at + 1;
  double* y = x + points;
  const int64_t firstKept = int64_t{start} + dropped;  // sample index of the first point
  for (int64_t k = 0; k < kept; ++k) {
    x[k] = origin + static_cast<double>(firstKept + k) * Ts;
    if (firstKept + k < 0) y[k] = 0;
  }
  // Points before sample 0 have y = 0 and are not simulated. With firstKept = -2 and kept = 5 the
  // first two stay 0 and the model is run for samples 0 to 2, written from y + 2 on.
  const int64_t negative = std::max<int64_t>(0, std::min<int64_t>(kept, -firstKept));
  if (kept > negative) {
    // The ring of past outputs lies beyond the points.
    double* ring = y + points;
    // The earlier check covers the points only; the n past outputs need room of their own.
    if (!(ring + n <= list + capacity)) return kKxPlotOverflow;
    const DifferenceInput in{DifferenceInput::kSamples, input.values, input.N, 1};
    if (!RunDifferenceEquation(model, in, firstKept + negative, firstKept + kept - 1, y + negative,
                               ring, poll)) {
      return kCtlHalted;
    }
  }
  if (stairs) ExpandStairs(x, y, kept, Ts);
  list[at] = static_cast<double>(points);
  *position = static_cast<int32_t>(at + 1 + 2 * points);
  return kOk;
}

Status SimulateDiscreteSs(const StateSpaceView& model, const InputSamples& input, const double* x0,
                          bool givenState, const SimulationSpan& span, double* area, int32_t room,
                          int32_t* count, const BreakPoll* poll) {
  const double* Ad = model.A;
  const double* Bd = model.B;
  const double* C = model.C;
  const double* D = model.D;
  const int32_t n = model.n;
  const int32_t nu = model.nu;
  const int32_t ny = model.ny;
  const int32_t N = input.N;
  const double Ts = span.Ts;
  const double t0 = span.t0;
  const double tf = span.tf;
  const double origin = span.origin;
  const bool stairs = span.stairs;
  *count = 0;
  if (!(Ts > 0)) return kOk;
  const double start = givenState && t0 < 0 ? 0.0 : t0;
  int32_t w = 0;
  int32_t samples = 0;
  if (!FloorSampleIndex((start - origin) / Ts, &w) ||
      !CeilSampleIndex((tf - origin - w * Ts) / Ts + 1, &samples)) {
    return kErrObjTooLarge;
  }
  samples = std::max(samples, 0);
  const int64_t factor = stairs ? 2 : 1;
  // Sized with samples, which is at least kept, in 64-bit arithmetic; the 2n doubles are the state
  // vectors at the end of the area, which the points must not reach.
  if (!(factor * (1 + int64_t{ny}) * samples + 2 * int64_t{n} <= room)) return kKxPlotOverflow;
  // With a given initial state the points start at time 0 at the earliest.
  const int64_t firstIndex = w > 0 || !givenState ? w : 0;
  const int64_t lastIndex = int64_t{w} + samples - 1;
  const int64_t kept = std::max<int64_t>(0, lastIndex - firstIndex + 1);
  const int64_t points = factor * kept;
  double* x = area;
  double* state = area + room - 2 * int64_t{n};
  double* next = state + n;
  if (x0 != nullptr) {
    std::copy(x0, x0 + n, state);
  } else {
    std::fill(state, state + n, 0.0);
  }
  // Input rows outside 0 … N - 1 count as zero, so the simulation may run on past the end of the
  // data.
  auto inputAt = [&](int64_t h, int32_t col) {
    return h >= 0 && h < N ? input.values[h * nu + col] : 0.0;
  };
  // Computes A·x + B·u into next first, because every row needs the old state; writing into state
  // directly would mix old and new components.
  auto advance = [&](int64_t h) {
    for (int32_t i = 0; i < n; ++i) {
      double sum = 0;
      for (int32_t k = 0; k < n; ++k) sum += Ad[int64_t{i} * n + k] * state[k];
      for (int32_t c = 0; c < nu; ++c) sum += Bd[int64_t{i} * nu + c] * inputAt(h, c);
      next[i] = sum;
    }
    std::copy(next, next + n, state);
  };
  const int32_t interval = PollIntervalForWork(int64_t{n} * (n + nu + ny), kPollInterval);
  int32_t counter = interval - 1;
  // For Ts = 0.5, t0 = 1 and origin 0 the first index is 2: samples 0 and 1 only advance the
  // state, which then belongs to sample 2.
  for (int64_t h = 0; h < firstIndex; ++h) {  // the run up to the first displayed sample
    if (BreakRequestedEvery(poll, &counter, interval)) return kCtlHalted;
    advance(h);
  }
  for (int64_t p = 0; p < kept; ++p) {
    if (BreakRequestedEvery(poll, &counter, interval)) return kCtlHalted;
    const int64_t h = firstIndex + p;
    x[p] = origin + static_cast<double>(h) * Ts;
    for (int32_t j = 0; j < ny; ++j) {
      double yv = 0;
      if (h >= 0) {
        for (int32_t k = 0; k < n; ++k) yv += C[int64_t{j} * n + k] * state[k];
        if (D != nullptr) {
          for (int32_t c = 0; c < nu; ++c) yv += D[int64_t{j} * nu + c] * inputAt(h, c);
        }
      }
      x[points * (1 + j) + p] = yv;
    }
    // Negative samples leave the state alone, so x0 is still the state at sample 0. The output
    // above is computed before this step and so uses the state of sample h itself.
    if (h >= 0) advance(h);
  }
  if (stairs) {
    // The y arrays were already spaced for the doubled point count, so each can be spread without
    // running into the next.
    for (int32_t j = 0; j < ny; ++j) {
      double* y = x + points * (1 + j);
      for (int64_t k = kept - 1; k >= 0; --k) {
        y[2 * k] = y[k];
        y[2 * k + 1] = y[k];
      }
    }
    for (int64_t k = kept - 1; k >= 0; --k) {
      const double xv = x[k];
      x[2 * k] = xv;
      x[2 * k + 1] = xv + Ts;
    }
  }
  *count = static_cast<int32_t>(points);
  return kOk;
}

Status ResampleCurvesAtTimes(double* data, int32_t target, int32_t source, int32_t curves,
                             int32_t room, const double* times) {
  const int64_t blocks = int64_t{curves} + 1;
  if (!(blocks * (int64_t{target} + std::max(target, source)) <= room)) return kKxPlotOverflow;
  const double* x = data;
  // Starts past both the source data and the place of the final result, so the source can be read
  // throughout the scan and the closing copy does not overlap.
  double* out = data + blocks * std::max(target, source);
  // Shared by all curves and only moved forward, so the target times have to be ascending.
  int64_t i = 0;  // the source interval [x[i], x[i + 1]) of the scan
  bool ended = false;
  for (int32_t t = 0; t < target; ++t) {
    const double tau = times[t];
    out[t] = tau;
    for (int32_t c = 1; c <= curves; ++c) {
      const double* y = data + int64_t{c} * source;
      double value = 0;
      if (source > 0 && !ended && tau < x[0]) {
        value = 0;
      } else if (source > 0 && !ended && tau < x[source - 1]) {
        while (i + 1 < source && x[i + 1] <= tau) ++i;
        // The scan has stopped at the first x[i + 1] above tau, so the divisor is not zero even
        // where x values repeat. With x = 0, 1, 3 and y = 0, 2, 6, tau = 2 gives i = 1 and 2 +
        // 1·4/2 = 4.
        value = y[i] + (tau - x[i]) * (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
      } else if (source > 0 && t > 0) {
        value = y[source - 1];
      }
      out[int64_t{c} * target + t] = value;
    }
    if (source == 0 || !(tau < x[source - 1])) ended = true;
  }
  std::copy(out, out + blocks * target, data);
  return kOk;
}

}  // namespace kx
