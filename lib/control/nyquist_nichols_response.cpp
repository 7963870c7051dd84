// Nyquist and Nichols curves of a transfer function as one record of code
// 2 (x, y and the frequency of each point): at the user's frequencies, or
// chosen by the adaptive samplers for the view box of the subplot.
#include <algorithm>
#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "lib/control/curve_sampling.h"
#include "lib/control/phase_unwrap.h"
#include "lib/control/response_generator.h"
#include "lib/control/response_options.h"
#include "lib/control/response_records.h"
#include "lib/control/transfer_eval.h"

namespace kx {

namespace {

// Evaluates a transfer function along a frequency axis and leaves the curve either as a drawable
// record at the end of a display list or as pushed columns. Both entry points lead to one routine
// that checks the model, reads the options and writes the points straight into the list beyond its
// used length: a count, the x block, the y block and, unless two results are wanted, the
// frequencies. Only then does it push those blocks or complete the record around them and extend
// the automatic limits. The used length moves only when drawing, so pushed results leave the list
// as it was.
constexpr double kOpenBound = 1e18;

// The range stays [0, 0] when none is given. It bounds the frequency for a continuous model and
// the angle on the unit circle for a discrete one.
struct Options {
  double delay;
  bool negFreq;
  double range[2];
};

// The value at the user frequency w (rad per time unit).
void EvalAtFrequency(const LtiModel& m, bool discrete, double Ts, double w, double* re,
                     double* im) {
  // A continuous model is evaluated on the imaginary axis at s = jw, a discrete one on the unit
  // circle at z = e^(j·Ts·w), so w = π/Ts lands on z = −1.
  double sRe = 0, sIm = w;
  if (discrete) {
    sRe = std::cos(Ts * w);
    sIm = std::sin(Ts * w);
  }
  EvalTransferFunction(m.num, m.numDegree, m.den, m.denDegree, sRe, sIm, re, im);
}

// The points at a user frequency vector at out (count, x, y, w); returns
// the doubles written.
int32_t UserGridCurve(CurveKind kind, const LtiModel& m, bool discrete, double Ts,
                      const Options& o, const double* grid, int32_t N, bool storeW, double* out) {
  out[0] = N;
  double* x = out + 1;
  double* y = x + N;
  double* w = y + N;
  // The caller has already checked the room. Each Nichols phase is unwrapped against the point
  // before it, so the points must be computed in grid order.
  for (int32_t k = 0; k < N; ++k) {
    double re = 0, im = 0;
    EvalAtFrequency(m, discrete, Ts, grid[k], &re, &im);
    if (kind == CurveKind::kNyquist) {
      x[k] = re;
      y[k] = im;
    } else {
      y[k] = std::sqrt(re * re + im * im);
      double phase = std::atan2(im, re);
      if (!discrete) phase -= o.delay * grid[k];
      // The first phase is brought within π of −π/2: a raw π lies above π/2 and becomes −π. Later
      // points follow their predecessor, which keeps the curve free of 2π jumps.
      x[k] = UnwrapPhase(phase, k == 0 ? -kControlPi / 2 : x[k - 1]);
    }
    if (storeW) w[k] = grid[k];
  }
  return 1 + (storeW ? 3 : 2) * N;
}

// The view box and resolutions the sampler refines to.
SamplingView ViewOf(CurveKind kind, const uint8_t* scale) {
  // Limits narrow the view only on an axis whose state is at least kLimitsGiven; without a scale
  // the defaults below stand.
  SamplingView v{};
  const bool xSet = scale != nullptr && AxisState(scale, kAxisX) >= kLimitsGiven;
  const bool ySet = scale != nullptr && AxisState(scale, kAxisY) >= kLimitsGiven;
  if (kind == CurveKind::kNyquist) {
    v = {-50, 50, -50, 50, 0.05, 0.05};
    if (xSet) {
      GetVisibleXRange(scale, &v.xmin, &v.xmax);
      // One five-hundredth of the axis width: limits −2 and 2 give 0.008.
      v.resX = std::fabs(AxisUpper(scale, kAxisX) - AxisLower(scale, kAxisX)) / 500;
    }
    if (ySet) GetVisibleYRange(scale, &v.ymin, &v.ymax);
    v.resY = v.resX;
    return v;
  }
  v = {-kOpenBound, kOpenBound, -kOpenBound, kOpenBound, 0.05, 0.05};
  if (xSet) {
    GetVisibleXRange(scale, &v.xmin, &v.xmax);
    v.resX = 2 / std::fabs(ReadField(scale, kSpXFactor));
  }
  if (ySet) {
    GetVisibleYRange(scale, &v.ymin, &v.ymax);
    v.resY = 2 / std::fabs(ReadField(scale, kSpYFactor));
  }
  return v;
}

// Adaptive sampling at out; the doubles written, −1 on a break, or kKxPlotOverflow
// (as −kKxPlotOverflow) when Nyquist's room is short.
int32_t SampledCurve(CurveKind kind, const LtiModel& m, bool discrete, const Options& o,
                     bool storeW, const uint8_t* scale, double* out, int32_t room,
                     const BreakPoll* poll) {
  const int32_t d = m.denDegree;
  const SampledModel model{m.num, m.numDegree, m.den, m.denDegree};
  const SamplingView view = ViewOf(kind, scale);
  const bool logMagnitude =
      scale != nullptr && (ReadField(scale, kSpScaleFlags) & (kScaleLogY | kScaleDbY)) != 0;
  // The limit grows with the denominator degree: at degree 3 it is 1200 points for Nyquist and 300
  // for Nichols.
  const int32_t maxPoints = (kind == CurveKind::kNyquist ? 400 : 100) * d;
  const CurveStorage storage{.storeW = storeW, .negFreq = o.negFreq, .logMagnitude = logMagnitude};
  const CurveBuffer buffer{.out = out, .room = room, .maxPoints = maxPoints};
  if (!discrete) {
    const FrequencyWalk band{.wmin = o.range[0], .wmax = o.range[1], .delay = o.delay};
    return SampleContinuousCurve(kind, model, band, storage, buffer, view, poll);
  }
  const double thetaMin = o.range[0];
  // An upper end not above the lower one is replaced by π, so the default [0, 0] walks the upper
  // half of the unit circle.
  const double thetaMax = o.range[1] > o.range[0] ? o.range[1] : kControlPi;
  return SampleDiscreteCurve(kind, model, storage, buffer, view, thetaMin, thetaMax, poll);
}

// Nichols autoscaling: every point, unless the loop has a pole at s = 0
// (z = 1); then one point at an extreme phase with the smallest magnitude
// and one at the other extreme phase with the magnitude 5.
void AutoscaleNichols(uint8_t* scale, const LtiModel& m, bool discrete, const double* x,
                      const double* y, int32_t N) {
  if (scale == nullptr || N <= 0) return;
  double denSum = 0;
  for (int32_t i = 0; i <= m.denDegree; ++i) denSum += m.den[i];
  // The coefficient sum is the denominator at z = 1, and the constant term is its value at s = 0.
  // For z² − 1.5z + 0.5 the sum is 0, so it counts as an integrator; the tolerance absorbs
  // rounding in the sum.
  const bool integrator =
      discrete ? std::fabs(denSum) < 1e-9 : m.den[m.denDegree] == 0;
  if (!integrator) {
    AutoscaleCurve(scale, x, y, N);
    return;
  }
  double lowPhase = HUGE_VAL, highPhase = -HUGE_VAL, smallest = HUGE_VAL;
  for (int32_t k = 0; k < N; ++k) {
    if (std::isfinite(x[k])) {
      lowPhase = std::min(lowPhase, x[k]);
      highPhase = std::max(highPhase, x[k]);
    }
    if (std::isfinite(y[k])) smallest = std::min(smallest, y[k]);
  }
  const double px[2] = {lowPhase, highPhase};
  const double py[2] = {smallest, 5};
  ExtendAutoScale(scale, px, py, nullptr, 2);
}

Status ParametricResponse(CurveKind kind, InterpreterContext* ctx, LtiModel* model,
                          const ResponseRequest& request) {
  double* list = request.list;
  const int32_t capacity = request.capacity;
  uint8_t* scale = request.scale;
  const int nargout = request.nargout;
  const double Ts = request.Ts;
  const double* grid = request.grid;
  const StyleRecord* styles = request.styles;
  Options o{};
  // Comes first because the room test and the point limit below are multiples of the denominator
  // degree.
  if (const Status tooHigh = CheckResponseModel(*model); tooHigh != 0) return tooHigh;
  ResponseOptions read;
  Status status = ReadResponseOptions(ctx, request.optionsPosition, request.discrete,
                                      kReadDelay | kReadNegFreq | kReadRange, &read);
  if (status != 0) return status;
  o.delay = read.delay;
  o.negFreq = read.negFreq;
  o.range[0] = read.range[0];
  o.range[1] = read.range[1];
  const bool isDiscrete = request.discrete;
  const bool storeW = nargout != 2;
  const int32_t start = *request.used;
  double* out = list + start + kLineRecordCountAt;
  int32_t written = 0;
  if (grid != nullptr) {
    // Held in 64 bits so that three doubles per point cannot overflow before the room is checked;
    // a negative length counts as an empty grid.
    const int64_t N = std::max(request.gridLength, 0);
    if (!FitsBelow(start, kLineRecordCountAt + (storeW ? 3 : 2) * N + 1, capacity)) {
      return kKxPlotOverflow;
    }
    written = UserGridCurve(kind, *model, isDiscrete, Ts, o, grid, static_cast<int32_t>(N),
                            storeW, out);
  } else {
    const int64_t room = int64_t{capacity} - start - kLineRecordCountAt;
    // Nyquist needs 800 doubles per denominator degree plus 10, so 2410 at degree 3. This is
    // tested before sampling because a negative count from the sampler is returned as kCtlHalted.
    const bool nyquistShort =
        kind == CurveKind::kNyquist && room < 800 * int64_t{model->denDegree} + 10;
    if (nyquistShort || room < 1) return kKxPlotOverflow;
    const BreakPoll poll = ContextBreakPoll(ctx);
    written = SampledCurve(kind, *model, isDiscrete, o, storeW, scale, out,
                           static_cast<int32_t>(room), &poll);
    if (written < 0) return kCtlHalted;
  }
  int32_t N = 0;
  // Recovers the point count from the length: 13 doubles with frequencies, or 9 without, mean 4
  // points. The blocks are then found from N, so the stride must match storeW.
  if (written >= 1) N = static_cast<int32_t>((written - 1) / (storeW ? 3 : 2));
  const double* x = out + 1;
  const double* y = x + N;
  const double* w = y + N;
  if (nargout >= 1) {
    const double divisor = isDiscrete && Ts != 1 ? Ts : 1;
    const int64_t cells = int64_t{N} * (nargout >= 3 ? 3 : nargout);
    // The points still lie in the list while they are copied, so the space for all columns is
    // checked before the first push could overwrite them.
    status = CheckPushesClearOf(ctx, list + start, cells);
    if (status != 0) return status;
    if (nargout == 1) return PushScaledColumn(ctx, N, w, divisor);
    const double* first = kind == CurveKind::kNyquist ? x : y;   // Re, or the magnitude
    const double* second = kind == CurveKind::kNyquist ? y : x;  // Im, or the phase
    // Pushed in reverse, so that the first result ends on top of the stack.
    if (nargout >= 3) status = PushScaledColumn(ctx, N, w, divisor);
    if (status == 0) status = PushScaledColumn(ctx, N, second, 1);
    if (status == 0) status = PushScaledColumn(ctx, N, first, 1);
    return status;
  }
  // The header is written after the points because its payload length depends on how many were
  // produced.
  WriteRecordHeader(list, start, kDlNyquistCurve, request.id, request.index,
                    kStyleLongDoubles + int64_t{written}, styles[0], false);
  if (kind == CurveKind::kNyquist) {
    if (scale != nullptr) {
      // The automatic limits are extended to take in the square from −5 to 5, whatever the curve's
      // points are.
      const double corners[2] = {-5, 5};
      ExtendAutoScale(scale, corners, corners, nullptr, 2);
    }
  } else {
    AutoscaleNichols(scale, *model, isDiscrete, x, y, N);
  }
  ApplyStemsBaseline(scale, styles[0]);
  *request.used = start + kLineRecordCountAt + written;
  return FinishDrawing(ctx, nargout);
}

}  // namespace

Status NyquistResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request) {
  return ParametricResponse(CurveKind::kNyquist, ctx, model, request);
}

Status NicholsResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request) {
  return ParametricResponse(CurveKind::kNichols, ctx, model, request);
}

}  // namespace kx
