// Step and impulse responses. Continuous systems are sampled exactly with a
// zero-order hold at a step that puts 200 intervals in the time range (the
// impulse response being the step response of s·G(s), or of (A, B, CA,
// CB)); discrete systems run their own difference equations; the samples
// are laid out as stairs, a polyline or single points by the first
// curve's style. Records and work stay in the block beyond *used.
#include <algorithm>
#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "lib/control/difference_equations.h"
#include "lib/control/discretisation.h"
#include "lib/control/response_generator.h"
#include "lib/control/response_options.h"
#include "lib/control/response_records.h"
#include "lib/control/time_spans.h"

namespace kx {

namespace {

// Computes step and impulse responses and either pushes them as columns or leaves them in the list
// as line records. TimeResponseCore reads the options, has TimeRange settle the window, and lets
// DiscreteResponse or ContinuousResponse fill a TimeCurves view of the free part of the list. The
// default-span search, the curves and the simulation work all use that same free part, so the
// window must be settled before any curve is written. *used moves only after the records have
// their headers; on an error, or when columns are pushed, it stays put and the space remains free.
constexpr int64_t kMaxSamples = 1000000;
constexpr int32_t kContinuousIntervals = 200;
constexpr int32_t kPollInterval = 4096;

// The curves of one call: records of `stride` doubles from `base`, each
// holding N points.
struct TimeCurves {
  double* base;
  // Both response functions set this to 2·points + kLineRecordOverhead: one record with its x and
  // y arrays, so the records lie back to back.
  int64_t stride;
  // Includes the lead points, so the samples themselves number points - lead.
  int32_t points;
  int32_t count;
  int32_t lead = 0;  // drawing points before the first sample
  // The first kLineRecordOverhead doubles of each record are left free here; TimeResponseCore
  // writes the header once the curve is complete.
  double* X(int32_t j) const { return base + j * stride + kLineRecordOverhead; }
  double* Y(int32_t j) const { return X(j) + points; }
};

// The drawn times [t0, tf], the delay the response starts after and the
// offset added to its values.
struct TimeWindow {
  double t0;
  double tf;
  // Read by ContinuousResponse only; DiscreteResponse starts its response at time 0.
  double delay;
  double offset;
};

// [t0, tf] by the Range option, the subplot's fixed limits, or from 0 over
// the model's default span (whose scratch must fit in the area).
Status TimeRange(const LtiModel& m, bool discrete, double Ts, const double* range,
                 const uint8_t* scale, const ListArea& area, double* t0, double* tf) {
  const int32_t used = area.start;
  const int32_t capacity = area.capacity;
  // An equal, reversed or NaN pair fails this test and counts as no range given, so the next
  // source is tried.
  if (range[1] > range[0]) {
    *t0 = range[0];
    *tf = range[1];
    return kOk;
  }
  // scale may be null, in which case there are no axis limits to take over.
  if (scale != nullptr && AxisState(scale, kAxisX) >= kLimitsGiven) {
    GetVisibleXRange(scale, t0, tf);
    return kOk;
  }
  *t0 = 0;
  // The scratch lies exactly where the curve records go later; it is finished with once this
  // function returns.
  double* work = area.list + used;
  if (m.kind == kLtiTransferFunction) {
    if (!FitsBelow(used, DefaultTimeSpanTfWorkSize(m.denDegree), capacity)) return kKxPlotOverflow;
    if (discrete) {
      DefaultTimeSpanTfDiscrete(m.denDegree, m.den, work, tf, Ts);
    } else {
      DefaultTimeSpanTf(m.denDegree, m.den, work, tf);
    }
  } else {
    if (!FitsBelow(used, DefaultTimeSpanSsWorkSize(m.n), capacity)) return kKxPlotOverflow;
    if (discrete) {
      DefaultTimeSpanSsDiscrete(m.n, m.A, work, tf, Ts);
    } else {
      DefaultTimeSpanSs(m.n, m.A, work, tf);
    }
  }
  return kOk;
}

// Carries no sample array: the kind alone tells the difference equation what its input is.
DifferenceInput UnitInput(bool impulse) {
  return {impulse ? DifferenceInput::kImpulse : DifferenceInput::kStep, nullptr, 0, 0};
}

// The discrete state-space samples 0 … Ns of every output into curve j's y
// from `offset` on. state: 2n doubles.
bool RunSsRecursion(const LtiModel& m, bool impulse, int64_t Ns, const TimeCurves& c,
                    int64_t offset, double* state, const BreakPoll* poll) {
  // Starts from the zero state and drives the first input column only, as the index j·nu into D
  // shows. False means that the break check fired and the curves are incomplete.
  const int32_t n = m.n;
  double* x = state;
  double* xNext = state + n;
  std::fill(x, x + n, 0.0);
  const int32_t interval = PollIntervalForWork(int64_t{n} * (n + m.ny), kPollInterval);
  int32_t counter = interval - 1;
  for (int64_t k = 0; k <= Ns; ++k) {
    if (BreakRequestedEvery(poll, &counter, interval)) return false;
    // With A = 0.5, B = C = 1 and no D, the impulse gives y = 0, 1, 0.5, 0.25 and the step gives
    // 0, 1, 1.5, 1.75.
    const double u = impulse ? (k == 0 ? 1.0 : 0.0) : 1.0;
    for (int32_t j = 0; j < m.ny; ++j) {
      double y = m.D != nullptr ? m.D[int64_t{j} * m.nu] * u : 0.0;
      for (int32_t i = 0; i < n; ++i) y += m.C[int64_t{j} * n + i] * x[i];
      c.Y(j)[offset + k] = y;
    }
    // Stepping after the outputs keeps y at sample k a function of the state at k, not at k + 1.
    StepState(m.A, m.B, m.nu, n, u, x, xNext);
  }
  return true;
}

// Point layouts of the discrete samples.
enum class Layout { kStairs, kPolyline, kSamples };

// The stairs flag wins over the others; a style with stems, or without a line, gets separate
// samples, since it needs no points to join them.
Layout LayoutOf(const StyleRecord& style) {
  if (style.flags & kStyleStairs) return Layout::kStairs;
  if (!HasNoLine(style) && (style.flags & kStyleStems) == 0) return Layout::kPolyline;
  return Layout::kSamples;
}

// Simulates samples 0 … Ns even when t0 is positive, writing them compactly behind the lead
// points; the chosen layout then spreads them and fills in x.
Status DiscreteResponse(const LtiModel& m, TimeResponseKind kind, double Ts,
                        const TimeWindow& window, const StyleRecord& firstStyle, int32_t ny,
                        const ListArea& area, TimeCurves* curves, const BreakPoll* poll) {
  const double t0 = window.t0;
  const double tf = window.tf;
  const double offset = window.offset;
  double* list = area.list;
  const int32_t capacity = area.capacity;
  const int32_t start = area.start;
  int32_t ceiling = 0;
  if (!CeilSampleIndex(tf / Ts, &ceiling) || ceiling > kMaxSamples) {
    return kErrObjTooLarge;
  }
  // A negative tf still leaves sample 0, so the curve is never empty.
  const int64_t Ns = std::max(ceiling, 0);
  const Layout layout = LayoutOf(firstStyle);
  int64_t N = 0;
  int64_t lead = 0;  // points before sample 0
  int32_t k1 = 0;
  switch (layout) {
    case Layout::kStairs:
      // Two points, at t0 and at 0, draw the flat piece before the response. For Ns = 3 and t0 <
      // 0, N = 9 and x = t0, 0, 0, Ts, Ts, 2Ts, 2Ts, 3Ts, 3Ts.
      lead = t0 <= 0 ? 2 : 0;
      N = 2 * Ns + 1 + lead;
      break;
    case Layout::kPolyline:
      // The line may leave the offset only between -Ts and 0. With Ts = 1, t0 = -3 gives x = -3,
      // -1, 0, 1 …, while t0 = -0.5 needs one point: x = -0.5, 0, 1 …
      lead = t0 < -Ts ? 2 : (t0 <= 0 ? 1 : 0);
      N = Ns + 1 + lead;
      break;
    case Layout::kSamples:
      // Rounds down to a whole sample: t0 = -2.5 with Ts = 1 gives k1 = -3 and so three points
      // ahead of sample 0. For a positive t0, k1 stays 0.
      if (t0 <= 0 && !FloorSampleIndex(t0 / Ts, &k1)) return kErrObjTooLarge;
      lead = -int64_t{k1};
      N = Ns + 1 + lead;
      break;
  }
  const int64_t stride = 2 * N + kLineRecordOverhead;
  const int32_t n = m.kind == kLtiStateSpace ? m.n : m.denDegree;
  // Enough for either simulation: the state-space recursion takes two vectors of n, the difference
  // equation its past outputs.
  const int64_t work = 2 * int64_t{n} + 1;
  if (!FitsBelow(start, ny * stride + work, capacity)) return kKxPlotOverflow;
  *curves = TimeCurves{list + start, stride, static_cast<int32_t>(N), ny};
  curves->lead = static_cast<int32_t>(lead);
  double* scratch = list + start + ny * stride;
  const bool impulse = kind == TimeResponseKind::kImpulse;
  const bool ok =
      m.kind == kLtiTransferFunction
          ? RunDifferenceEquation(TransferView{m.num, m.numDegree, m.den, m.denDegree},
                                  UnitInput(impulse), 0, Ns, curves->Y(0) + lead, scratch, poll)
          : RunSsRecursion(m, impulse, Ns, *curves, lead, scratch, poll);
  if (!ok) return kCtlHalted;
  for (int32_t j = 0; j < ny; ++j) {
    double* x = curves->X(j);
    double* y = curves->Y(j);
    double* s = y + lead;
    // The offset is added while each sample is still stored once; after the stairs are expanded
    // the copies would need it too.
    for (int64_t k = 0; k <= Ns; ++k) s[k] += offset;
    for (int64_t i = 0; i < lead; ++i) y[i] = offset;
    switch (layout) {
      case Layout::kStairs:
        for (int64_t k = Ns; k >= 0; --k) {  // expanded in place from the last sample down
          const double v = s[k];
          s[2 * k] = v;
          // The last sample gets no second copy: its slot would be one past this curve's y array.
          if (k < Ns) s[2 * k + 1] = v;
        }
        if (lead > 0) {
          x[0] = t0;
          x[1] = 0;
        }
        for (int64_t i = 0; i <= 2 * Ns; ++i) x[lead + i] = static_cast<double>((i + 1) / 2) * Ts;
        break;
      case Layout::kPolyline:
        if (lead >= 1) x[0] = t0;
        if (lead == 2) x[1] = -Ts;
        for (int64_t k = 0; k <= Ns; ++k) x[lead + k] = static_cast<double>(k) * Ts;
        break;
      case Layout::kSamples:
        for (int64_t i = 0; i < N; ++i) x[i] = static_cast<double>(k1 + i) * Ts;
        break;
    }
  }
  return kOk;
}

// Simulates in time counted from the delay with a unit step as input; delay and offset are added
// to the points at the end.
Status ContinuousResponse(const LtiModel& m, TimeResponseKind kind, const TimeWindow& window,
                          int32_t ny, const ListArea& area, TimeCurves* curves,
                          const BreakPoll* poll) {
  const double t0 = window.t0;
  const double tf = window.tf;
  const double delay = window.delay;
  const double offset = window.offset;
  double* list = area.list;
  const int32_t capacity = area.capacity;
  const int32_t start = area.start;
  const double t0s = t0 - delay;  // the simulated range
  const double tfs = tf - delay;
  double dt = (tfs - t0s) / kContinuousIntervals;
  int32_t k0 = 0;
  const double q = t0s / dt;
  // For a range that starts after the response does, the step is stretched so that a sample falls
  // exactly on its start. t0s = 1 and tfs = 7 give dt = 0.03, q = 33.3 and k0 = 33, so dt becomes
  // 1/33 and the last sample, 233, lies at about 7.06.
  if (dt != 0 && !(q <= 0)) {
    int32_t k = 0;
    if (!FloorSampleIndex(q, &k)) return kErrObjTooLarge;  // q > 0: the truncation
    if (k > 0) {
      k0 = k;
      dt = t0s / k0;
    }
  }
  // Samples before k0 are computed but not stored, so a narrow range far from the start costs many
  // steps; the limit bounds that run.
  const int64_t Ns = int64_t{k0} + kContinuousIntervals;
  if (Ns > kMaxSamples) return kErrObjTooLarge;
  const int64_t lead = t0s <= 0 ? 2 : 0;
  const int64_t N = kContinuousIntervals + 1 + lead;
  const int64_t stride = 2 * N + kLineRecordOverhead;
  const bool impulse = kind == TimeResponseKind::kImpulse;
  // Work at the far end of the block.
  int64_t work = 0;
  const int32_t n = m.kind == kLtiTransferFunction ? m.denDegree : m.n;
  if (m.kind == kLtiTransferFunction) {
    // Must match the arrays carved out of far below: the numerator with one spare coefficient,
    // numd and dend, the n past outputs and the conversion's own work.
    work = TfToDiscreteZohWorkSize(n) + (m.numDegree + 2) + 2 * (int64_t{n} + 1) + n;
  } else {
    // In the order used below: Ad is n·n, Bd and b are n each, Cs and Ds together ny·(n + 1), the
    // state pair 2n, with the conversion's work behind them.
    work = SsToDiscreteZohWorkSize(n, 1) + int64_t{n} * n + 2 * int64_t{n} +
           int64_t{ny} * (n + 1) + 2 * int64_t{n};
  }
  if (!FitsBelow(start, ny * stride + work, capacity)) return kKxPlotOverflow;
  *curves = TimeCurves{list + start, stride, static_cast<int32_t>(N), ny};
  curves->lead = static_cast<int32_t>(lead);
  double* far = list + capacity - 1 - work;
  if (m.kind == kLtiTransferFunction) {
    // The impulse response is the step response of s·G(s).
    const double* den = m.den;
    int32_t nd = n;
    double* num = far;
    int32_t mn = m.numDegree;
    std::copy(m.num, m.num + mn + 1, num);
    if (impulse) {
      // A vanishing last coefficient means a pole at s = 0, which the factor s cancels: 1/(s² + s)
      // becomes 1/(s + 1). The numerator then stays as it is and the denominator is read one
      // degree shorter.
      if (std::fabs(den[nd]) < 1e-8) {
        --nd;  // G/s's denominator without its last coefficient
      } else {
        // Multiplies the numerator by s: 1/(s + 1) becomes s/(s + 1), whose step response is
        // e^(-t).
        num[++mn] = 0;
      }
      if (mn > nd) return kErrIncompSize;  // the impulse needs a strictly proper model
    }
    double* numd = num + m.numDegree + 2;
    double* dend = numd + n + 1;
    double* ring = dend + n + 1;
    double* kernelWork = ring + n;
    TfToDiscreteZoh(num, mn, den, nd, dt, numd, dend, kernelWork);
    // Only with equal degrees does the input act on the output at once; otherwise the held model
    // answers one sample later and its numerator is a degree lower.
    const int32_t numdDegree = mn == nd ? nd : nd - 1;
    // The input is a step for both kinds, since the impulse has already been folded into the
    // numerator.
    if (!RunDifferenceEquation(TransferView{numd, numdDegree, dend, nd}, UnitInput(false), k0, Ns,
                               curves->Y(0) + lead, ring, poll)) {
      return kCtlHalted;
    }
  } else {
    double* Ad = far;
    double* Bd = Ad + int64_t{n} * n;
    double* b = Bd + n;
    double* Cs = b + n;  // C, or C·A for the impulse
    double* Ds = Cs + int64_t{ny} * n;
    double* x = Ds + ny;
    double* kernelWork = x + 2 * int64_t{n};
    // Packs the first input column of B into a contiguous vector, as the conversion is called for
    // a single input.
    for (int32_t i = 0; i < n; ++i) b[i] = m.B[int64_t{i} * m.nu];
    SsToDiscreteZoh(m.A, b, n, 1, dt, Ad, Bd, kernelWork);
    for (int32_t j = 0; j < ny; ++j) {
      const double* c = m.C + int64_t{j} * n;
      if (impulse) {
        double cb = 0;
        for (int32_t i = 0; i < n; ++i) {
          double ca = 0;
          for (int32_t k = 0; k < n; ++k) ca += c[k] * m.A[int64_t{k} * n + i];
          // Differentiating y = C·x with x' = A·x + B·u gives C·A·x + C·B·u. For A = -1, B = C = 1
          // the state is 1 - e^(-t), and -1·x + 1 = e^(-t), the impulse response.
          Cs[int64_t{j} * n + i] = ca;
          cb += c[i] * b[i];
        }
        Ds[j] = cb;
      } else {
        std::copy(c, c + n, Cs + int64_t{j} * n);
        Ds[j] = m.D != nullptr ? m.D[int64_t{j} * m.nu] : 0.0;
      }
    }
    std::fill(x, x + n, 0.0);
    const int32_t interval = PollIntervalForWork(int64_t{n} * (n + ny), kPollInterval);
    int32_t counter = interval - 1;
    for (int64_t k = 0; k <= Ns; ++k) {
      if (BreakRequestedEvery(poll, &counter, interval)) return kCtlHalted;
      // The run must begin at sample 0, where the state is known to be zero; the samples before k0
      // only carry the state forward.
      if (k >= k0) {
        for (int32_t j = 0; j < ny; ++j) {
          double y = 0;
          for (int32_t i = 0; i < n; ++i) y += Cs[int64_t{j} * n + i] * x[i];
          curves->Y(j)[lead + k - k0] = y + Ds[j];
        }
      }
      StepState(Ad, Bd, 1, n, 1.0, x, x + n);
    }
  }
  for (int32_t j = 0; j < ny; ++j) {
    double* x = curves->X(j);
    double* y = curves->Y(j);
    if (lead > 0) {
      // A flat piece at the offset from t0 to the delay, where the first sample follows at the
      // same x and the curve may jump.
      x[0] = t0;
      x[1] = delay;
      y[0] = y[1] = offset;
    }
    for (int64_t k = k0; k <= Ns; ++k) {
      // Multiplying instead of adding up dt keeps rounding from accumulating over the samples.
      x[lead + k - k0] = static_cast<double>(k) * dt + delay;
      y[lead + k - k0] += offset;
    }
  }
  return kOk;
}

}  // namespace

Status TimeResponseCore(InterpreterContext* ctx, LtiModel* model, TimeResponseKind kind,
                        const ResponseRequest& request) {
  double* list = request.list;
  const int32_t capacity = request.capacity;
  uint8_t* scale = request.scale;
  const int nargout = request.nargout;
  const bool discrete = request.discrete;
  const double Ts = request.Ts;
  const StyleRecord* styles = request.styles;
  // A model that is refused here returns before the options are read or the list is touched.
  if (const Status tooHigh = CheckResponseModel(*model); tooHigh != 0) return tooHigh;
  ResponseOptions options;
  Status status = ReadResponseOptions(ctx, request.optionsPosition, discrete,
                                      kReadDelay | kReadOffset | kReadRange, &options);
  if (status != 0) return status;
  const double delay = options.delay;
  const double offset = options.offset;
  const double* range = options.range;
  if (model->kind == kLtiTransferFunction && model->numDegree > model->denDegree) {
    return kErrIncompSize;  // the builders pass proper models only
  }
  const int32_t start = *request.used;
  double t0 = 0;
  double tf = 0;
  const ListArea area{.list = list, .capacity = capacity, .start = start};
  status = TimeRange(*model, discrete != 0, Ts, range, scale, area, &t0, &tf);
  if (status != 0) return status;
  // A state-space model yields one curve per output, a transfer function a single one.
  const int32_t ny = model->kind == kLtiTransferFunction ? 1 : model->ny;
  const BreakPoll poll = ContextBreakPoll(ctx);
  const TimeWindow window{.t0 = t0, .tf = tf, .delay = delay, .offset = offset};
  TimeCurves curves{};
  // The first style settles the layout for every curve, because they share one point count and
  // stride.
  status = discrete != 0
               ? DiscreteResponse(*model, kind, Ts, window, styles[0], ny, area, &curves, &poll)
               : ContinuousResponse(*model, kind, window, ny, area, &curves, &poll);
  if (status != 0) return status;
  const int32_t N = curves.points;
  if (nargout >= 1) {
    // The outputs are the samples alone: the points that keep the drawn
    // curve flat before the response starts are not samples.
    const int32_t lead = curves.lead;
    const int32_t samples = N - lead;
    // With 203 points, a lead of 2, two outputs and nargout = 2 this is 201·2 + 201 = 603 values.
    const int64_t cells = int64_t{samples} * ny + (nargout >= 2 ? samples : 0);
    // Checked before the first push, because the values to be pushed are still being read from the
    // block beyond *used.
    status = CheckPushesClearOf(ctx, list + start, cells);
    // The times go first, then the outputs. Curve 0's x values serve for all of them, as every
    // curve has the same times.
    if (status == 0 && nargout >= 2) status = PushScaledColumn(ctx, samples, curves.X(0) + lead, 1);
    if (status != 0) return status;
    // The stride takes the copy from one curve's samples to the next, over the header space, x
    // array and lead points between.
    return PushColumns(ctx, samples, ny, curves.Y(0) + lead, curves.stride);
  }
  // The points are already in place, so each record only needs its header, at j strides from
  // start; each curve then takes part in the autoscaling.
  for (int32_t j = 0; j < ny; ++j) {
    const int32_t at = static_cast<int32_t>(start + j * curves.stride);
    WriteLineRecordHeader(list, at, request.id, request.index, N, styles[j]);
    AutoscaleCurve(scale, curves.X(j), curves.Y(j), N);
    ApplyStemsBaseline(scale, styles[0]);
  }
  *request.used = static_cast<int32_t>(start + ny * curves.stride);
  // Reached only when no outputs were asked for, after *used has claimed the finished records.
  return FinishDrawing(ctx, nargout);
}

Status StepResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request) {
  return TimeResponseCore(ctx, model, TimeResponseKind::kStep, request);
}

Status ImpulseResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request) {
  return TimeResponseCore(ctx, model, TimeResponseKind::kImpulse, request);
}

}  // namespace kx
