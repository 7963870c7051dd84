// lsim and dlsim: the response to an arbitrary input. A continuous model is
// discretised with a first-order hold (exact for inputs linear between
// samples) on a grid of at least 200 steps, the input resampled onto it by
// linear interpolation (or the user's own grid when it is long and
// uniform); the discrete model then runs sample by sample. The simulators
// count input sample 0 as time 0 of the model, so the input is resampled
// from time 0 whatever range is drawn (a range starting after the delay
// pre-runs or drops the samples before it). A continuous model starts at
// rest (or in x0) at time 0, which for the first-order-hold model means the
// discrete state −Γ2·u_0; a transfer function runs as its companion
// realisation for that. Work and the resampled input sit at the far end of
// the block.
#include <algorithm>
#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "lib/control/discretisation.h"
#include "lib/control/model_conversion.h"
#include "lib/control/response_generator.h"
#include "lib/control/response_options.h"
#include "lib/control/response_records.h"
#include "lib/control/simulation.h"

namespace kx {

namespace {

constexpr int32_t kGridIntervals = 200;
constexpr int32_t kLongestRefinedGrid = 1000;
constexpr double kUniformTolerance = 1e-5;
constexpr int64_t kMaxInputSamples = 1000000;

// The input samples at τ_k = k·dt (k < count), column by column (nu
// columns, rows of the user's input one per time): linear between the
// user's times, 0 before the first and after the last.
void ResampleInput(const double* times, const double* input, int32_t N, int32_t nu, double dt,
                   int64_t count, double* out) {
  int64_t i = 0;
  for (int64_t k = 0; k < count; ++k) {
    const double tau = static_cast<double>(k) * dt;
    while (i + 1 < N && times[i + 1] < tau) ++i;
    for (int32_t c = 0; c < nu; ++c) {
      double u = 0;
      if (N > 0 && tau >= times[0] && tau <= times[N - 1]) {
        if (i + 1 < N) {
          const double a = times[i];
          const double b = times[i + 1];
          u = ((b - tau) * input[i * nu + c] + (tau - a) * input[(i + 1) * nu + c]) / (b - a);
        } else {
          u = input[i * nu + c];
        }
      }
      out[k * nu + c] = u;
    }
  }
}

// True when the N ≥ 200 times are uniform within 1e-5 of their first step.
// (The caller also wants them to start at 0, where the simulators put input
// sample 0.)
bool UniformGrid(const double* times, int32_t N) {
  if (N < kGridIntervals) return false;
  const double h = times[1] - times[0];
  for (int32_t i = 2; i < N; ++i) {
    if (!(std::fabs((times[i] - times[i - 1] - h) / h) <= kUniformTolerance)) return false;
  }
  return true;
}

// The number of input samples spanning [0, tf − min(t0, 0)] at dt.
Status SampleCount(double t0, double tf, double dt, int64_t* count) {
  int32_t k = 0;
  if (!DoubleToInt32Exact(RoundHalfUp((tf - std::min(t0, 0.0)) / dt), &k) ||
      k + int64_t{1} > kMaxInputSamples) {
    return kErrObjTooLarge;
  }
  *count = std::max(k + int64_t{1}, int64_t{1});
  return kOk;
}

// The curves as records (or results): `data` holds x then the y arrays,
// `points` values each.
Status FinishCurves(InterpreterContext* ctx, const ResponseRequest& request, const double* data,
                    int32_t points, int32_t curves, bool stateSpace) {
  double* list = request.list;
  const int nargout = request.nargout;
  const StyleRecord* styles = request.styles;
  const int32_t start = *request.used;
  if (nargout >= 1) {
    const int64_t cells = int64_t{points} * (curves + (nargout >= 2 ? 1 : 0));
    Status status = CheckPushesClearOf(ctx, list + start, cells);
    if (status == 0 && nargout >= 2) status = PushScaledColumn(ctx, points, data, 1);
    if (status != 0) return status;
    return PushColumns(ctx, points, curves, data + points, points);
  }
  const int64_t stride = 2 * int64_t{points} + kLineRecordOverhead;
  for (int32_t j = 0; j < curves; ++j) {
    const int32_t at = static_cast<int32_t>(start + j * stride);
    double* x = list + at + kLineRecordOverhead;
    double* y = x + points;
    // The data lies at or beyond this record (moved there by the caller).
    const double* from = data + int64_t{points} * (1 + j);
    if (x != data) std::copy(data, data + points, x);
    if (y != from) std::copy(from, from + points, y);
    WriteLineRecordHeader(list, at, request.id, stateSpace ? j + 1 : request.index, points,
                          styles[stateSpace ? j : 0]);
    AutoscaleCurve(request.scale, x, y, points);
    ApplyStemsBaseline(request.scale, styles[0]);
  }
  *request.used = static_cast<int32_t>(start + curves * stride);
  return FinishDrawing(ctx, nargout);
}

}  // namespace

Status LsimResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request,
                    const LsimSamples& signal) {
  double* list = request.list;
  const int32_t capacity = request.capacity;
  uint8_t* scale = request.scale;
  const int nargout = request.nargout;
  const double Ts = request.Ts;
  const StyleRecord* styles = request.styles;
  const int32_t N = signal.N;
  const double* times = signal.times;
  const double* input = signal.input;
  const double* x0 = signal.x0;
  if (const Status tooHigh = CheckResponseModel(*model); tooHigh != 0) return tooHigh;
  ResponseOptions options;
  Status status = ReadResponseOptions(ctx, request.optionsPosition, request.discrete,
                                      kReadDelay | kReadOffset | kReadTOnly | kReadRange, &options);
  if (status != 0) return status;
  const double delay = options.delay;  // Offset is read (and checked) but not applied here
  const double* range = options.range;
  const bool tOnly = options.tOnly;
  const bool isDiscrete = request.discrete;
  if (!isDiscrete) {
    for (int32_t i = 1; i < N; ++i) {
      if (!(times[i] > times[i - 1])) {
        return RaiseErrorWithIdentifier(ctx, "ZPA:badArg", -1,
                                        "The times must increase strictly", -1);
      }
    }
  }
  const bool ss = model->kind == kLtiStateSpace;
  if (!ss && model->numDegree > model->denDegree) return kErrIncompSize;
  const int32_t nu = ss ? model->nu : 1;
  const int32_t ny = ss ? model->ny : 1;
  const int32_t n = ss ? model->n : model->denDegree;
  double t0 = 0;
  double tf = 0;
  if (range[1] > range[0]) {
    t0 = range[0];
    tf = range[1];
  } else if (scale != nullptr && AxisState(scale, kAxisX) >= kLimitsGiven) {
    GetVisibleXRange(scale, &t0, &tf);
  } else if (isDiscrete) {
    tf = (N - 1) * Ts;
  } else if (N > 0) {
    t0 = times[0];
    tf = times[N - 1];
  }
  const bool stairs = (styles[0].flags & kStyleStairs) != 0;
  const int32_t start = *request.used;
  const BreakPoll poll = ContextBreakPoll(ctx);

  // The discrete model and its input samples.
  const double* u = input;
  int64_t samples = N;
  double dt = Ts;
  double origin = 0;
  const double* Ad = model->A;
  const double* Bd = model->B;
  const double* C = model->C;
  const double* Dd = model->D;
  const double* xs = x0;
  int64_t far = capacity - 1;  // the far-end allocations grow down from here
  auto reserve = [&](int64_t cells) -> double* {
    far -= cells;
    return list + far;
  };
  if (!isDiscrete) {
    origin = delay;
    bool userGrid = false;
    if (!ss) {
      if (tf <= t0) {
        dt = 1;
        samples = 1;
      } else if (times[0] == 0 && UniformGrid(times, N)) {  // sample 0 is time 0
        userGrid = true;
        dt = times[1] - times[0];
      } else {
        dt = (tf - t0) / kGridIntervals;
        status = SampleCount(t0, tf, dt, &samples);
      }
    } else {
      dt = (tf - t0) / kGridIntervals;
      int64_t spanned = kGridIntervals + 1;
      if (capacity - int64_t{start} > 3015) {
        double smallest = dt;
        for (int32_t i = 1; i < N; ++i) smallest = std::min(smallest, times[i] - times[i - 1]);
        if (smallest < dt) {
          int32_t k = 0;
          if (1 + (tf - t0) / smallest < kLongestRefinedGrid &&
              DoubleToInt32Exact(std::floor((tf - t0) / smallest), &k)) {
            dt = smallest;
            spanned = k + int64_t{1};
          } else {
            dt = (tf - t0) / (kLongestRefinedGrid - 1);
            spanned = kLongestRefinedGrid;
          }
        }
      }
      // Input samples from time 0 through the end of the range.
      if (!(dt > 0)) {
        samples = 1;
      } else {
        status = SampleCount(t0, tf, dt, &samples);
        samples = std::max(samples, spanned);
      }
    }
    if (status != 0) return status;
    // A transfer function runs as its companion realisation, so that both
    // kinds of model start from rest at time 0 (below).
    const int64_t companion = ss ? 0 : int64_t{n} * n + 2 * int64_t{n} + 1;
    const int64_t hold = SsToDiscreteFohWorkSize(n, nu) + int64_t{n} * n + int64_t{n} * nu +
                         int64_t{ny} * nu + n + companion;
    const int64_t inputCells = userGrid ? 0 : samples * nu;
    if (!FitsBelow(start, hold + inputCells + 3 * samples, capacity)) return kKxPlotOverflow;
    if (!userGrid) {
      double* resampled = reserve(inputCells);
      ResampleInput(times, input, N, nu, dt, samples, resampled);
      u = resampled;
    }
    const double* A = model->A;
    const double* B = model->B;
    const double* D = model->D;
    if (!ss) {
      double* Ac = reserve(int64_t{n} * n);
      double* Bc = reserve(n);
      double* Cc = reserve(n);
      double* Dc = reserve(1);
      TfToSsCompanion(model->den, n, model->num, model->numDegree, 1, Ac, Bc, Cc, Dc);
      A = Ac;
      B = Bc;
      C = Cc;
      D = Dc;
    }
    double* A2 = reserve(int64_t{n} * n);
    double* B2 = reserve(int64_t{n} * nu);
    double* D2 = reserve(int64_t{ny} * nu);
    double* x2 = reserve(n);
    // The discrete model's state is x − Γ2·u: a system at rest (or in x0)
    // at time 0, where the input is u_0, starts in −Γ2·u_0 (+ x0). Starting
    // it in 0 instead would answer for an input rising from 0 at −dt.
    if (x0 != nullptr) {
      std::copy(x0, x0 + n, x2);
    } else {
      std::fill(x2, x2 + n, 0.0);
    }
    SsToDiscreteFoh(StateSpaceView{.A = A, .B = B, .C = C, .D = D, .n = n, .nu = nu, .ny = ny}, dt,
                    StateSpaceOut{.A = A2, .B = B2, .C = nullptr, .D = D2}, x2, u,
                    reserve(SsToDiscreteFohWorkSize(n, nu)));
    Ad = A2;
    Bd = B2;
    Dd = D2;
    xs = x2;
  }
  const int32_t room = static_cast<int32_t>(far);  // the simulators stay below the reserved part
  int32_t points = 0;
  double* data = nullptr;
  if (isDiscrete && !ss) {
    int32_t position = start + kLineRecordCountAt;
    if (position >= room) return kKxPlotOverflow;
    status = SimulateDiscreteTf(
        TransferView{model->num, model->numDegree, model->den, n},
        InputSamples{u, static_cast<int32_t>(samples)},
        SimulationSpan{.Ts = dt, .t0 = t0, .tf = tf, .origin = origin, .stairs = stairs}, list,
        room, &position, &poll);
    if (status != 0) return status;
    data = list + start + kLineRecordOverhead;
    points = position - (start + kLineRecordOverhead);
    points /= 2;
  } else {
    // A transfer function's curve is simulated in the place of its record.
    const int32_t at = ss ? start : start + kLineRecordOverhead;
    if (at >= room) return kKxPlotOverflow;
    const StateSpaceView discrete{.A = Ad, .B = Bd, .C = C, .D = Dd, .n = n, .nu = nu, .ny = ny};
    status = SimulateDiscreteSs(
        discrete, InputSamples{u, static_cast<int32_t>(samples)}, xs, x0 != nullptr,
        SimulationSpan{.Ts = dt, .t0 = t0, .tf = tf, .origin = origin, .stairs = stairs}, list + at,
        room - at, &points, &poll);
    if (status != 0) return status;
    data = list + at;
  }
  if (tOnly && !isDiscrete) {
    const int32_t dataRoom = room - static_cast<int32_t>(data - list);
    status = ResampleCurvesAtTimes(data, N, points, ny, dataRoom, times);
    if (status != 0) return status;
    points = N;
  }
  if (ss && nargout < 1) {
    // The records need more room than the data: move the data to the far
    // end of the block first (it may overlap its old place).
    const int64_t dataCells = (1 + int64_t{ny}) * points;
    const int64_t records = ny * (2 * int64_t{points} + kLineRecordOverhead);
    if (!FitsBelow(start, records + dataCells, capacity)) return kKxPlotOverflow;
    double* moved = list + capacity - 1 - dataCells;
    std::copy_backward(data, data + dataCells, moved + dataCells);
    data = moved;
  }
  return FinishCurves(ctx, request, data, points, ny, ss);
}

}  // namespace kx
