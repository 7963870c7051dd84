// Bode magnitude and phase and the singular values over a frequency grid:
// the range (Range option, visible range, Nyquist frequency or the model's
// default), the grid (logarithmic, evenly spaced with finer first steps at
// an infinite response at 0, or the user's), one evaluation per point, and
// the curves drawn or returned. Records and scratch stay in the block
// beyond *used.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/builtin_api.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "lib/control/frequency_kernels.h"
#include "lib/control/phase_unwrap.h"
#include "lib/control/response_generator.h"
#include "lib/control/response_options.h"
#include "lib/control/response_records.h"
#include "lib/control/transfer_eval.h"

namespace kx {

namespace {

constexpr int32_t kDefaultPoints = 200;
constexpr double kNearZero = 1e-9;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One evaluation at a frequency (already multiplied by Ts for a discrete
// model) into one value per curve.
struct Evaluator {
  LtiModel* model;
  FrequencyCurve kind;
  bool discrete;
  double delay;
  double* re;  // c values
  double* im;
  double* infinite;  // c flags: the phase comes from beside w = 0
  double* work;
  int32_t curves;
  // A state-space model of finite entries meets a pole on the axis as 0/0
  // in its solve: its response there counts as infinite.
  bool polesInfinite;

  void PointOf(double w, double* sRe, double* sIm) const {
    if (discrete) {
      *sRe = std::cos(w);
      *sIm = std::sin(w);
    } else {
      *sRe = 0;
      *sIm = w;
    }
  }

  // The complex responses (or, for the singular-value curve, the singular
  // values in re).
  void At(double sRe, double sIm) {
    if (model->kind == kLtiTransferFunction) {
      EvalTransferFunction(model->num, model->numDegree, model->den, model->denDegree, sRe, sIm,
                           re, im);
      return;
    }
    const StateSpaceView ss{.A = model->A,
                            .B = model->B,
                            .C = model->C,
                            .D = model->D,
                            .n = model->n,
                            .nu = model->nu,
                            .ny = model->ny};
    if (kind == FrequencyCurve::kSingularValues) {
      // A stalled iteration leaves its last values, which are drawn.
      (void)StateSpaceSingularValues(ss, sRe, sIm, re, work);
    } else {
      EvalStateSpaceResponse(ss, sRe, sIm, re, im, work);
    }
    if (polesInfinite) MarkPolesInfinite();
  }

  // At a pole the magnitude or singular value is +Inf, and a phase is NaN
  // unless it comes from beside w = 0.
  void MarkPolesInfinite() {
    for (int32_t j = 0; j < curves; ++j) {
      if (kind == FrequencyCurve::kSingularValues) {
        if (!std::isfinite(re[j])) re[j] = kInfinity;
      } else if (!std::isfinite(re[j]) || !std::isfinite(im[j])) {
        re[j] = kInfinity;
        im[j] = std::nan("");
      }
    }
  }

  bool InfiniteAtZero() {
    double sRe = 0, sIm = 0;
    PointOf(0, &sRe, &sIm);
    At(sRe, sIm);
    for (int32_t j = 0; j < curves; ++j) {
      if (!std::isfinite(re[j]) ||
          (kind != FrequencyCurve::kSingularValues && !std::isfinite(im[j])))
        return true;
    }
    return false;
  }

  // Replaces the phases of the flagged curves (phase[j·stride]) by the
  // phase just beside w = 0: a transfer function evaluated upside down,
  // den/num, and negated; a state-space model evaluated there.
  void PhasesBesideZero(double* phase, int64_t stride) {
    const double sRe = discrete ? 1.0 : 0.0;
    if (model->kind == kLtiTransferFunction) {
      double r = 0, i = 0;
      EvalTransferFunction(model->den, model->denDegree, model->num, model->numDegree, sRe,
                           kNearZero, &r, &i);
      phase[0] = -std::atan2(i, r);
      return;
    }
    At(sRe, kNearZero);
    for (int32_t j = 0; j < curves; ++j) {
      if (infinite[j] != 0) phase[j * stride] = std::atan2(im[j], re[j]);
    }
  }
};

struct Curves {
  double* base;  // the first record
  int64_t stride;
  int32_t points;
  double* X(int32_t j) const { return base + j * stride + kLineRecordOverhead; }
  double* Y(int32_t j) const { return X(j) + points; }
};

bool AllFinite(const double* v, int64_t count) {
  if (v == nullptr) return true;
  for (int64_t k = 0; k < count; ++k) {
    if (!std::isfinite(v[k])) return false;
  }
  return true;
}

bool FiniteStateSpace(const LtiModel& m) {
  const int64_t n = m.n;
  return AllFinite(m.A, n * n) && AllFinite(m.B, n * m.nu) && AllFinite(m.C, m.ny * n) &&
         AllFinite(m.D, int64_t{m.ny} * m.nu);
}

// |re + j·im|, infinite when a part is (a pole's NaN phase part included).
double Modulus(double re, double im) {
  if (std::isinf(re) || std::isinf(im)) return kInfinity;
  return std::sqrt(re * re + im * im);
}

int32_t CurveCount(const LtiModel& m, FrequencyCurve kind) {
  if (m.kind == kLtiTransferFunction) return 1;
  return kind == FrequencyCurve::kSingularValues ? m.nu : m.ny;
}

int64_t KernelWork(const LtiModel& m, FrequencyCurve kind) {
  if (m.kind == kLtiTransferFunction) return 0;
  return kind == FrequencyCurve::kSingularValues ? StateSpaceSingularValuesWorkSize(m.n, m.ny, m.nu)
                                                 : EvalStateSpaceResponseWorkSize(m.n, m.ny);
}

// Range without a user grid, in order of precedence: the Range option, the
// subplot's fixed limits, up to the Nyquist frequency of a discrete model,
// the model's default range; kKxPlotOverflow when the default range's scratch does
// not fit.
Status FrequencyRange(LtiModel* model, bool discrete, double Ts, const double* range,
                      const uint8_t* scale, bool logX, const ListArea& area, double* wmin,
                      double* wmax) {
  const int32_t used = area.start;
  const int32_t capacity = area.capacity;
  if (range[1] > range[0]) {
    *wmin = range[0];
    *wmax = range[1];
    return kOk;
  }
  if (scale != nullptr && AxisState(scale, kAxisX) >= kLimitsGiven) {
    GetVisibleXRange(scale, wmin, wmax);
    if (*wmin < 0 && -10 * *wmin < *wmax) *wmin = 0;
    return kOk;
  }
  if (discrete) {
    *wmax = kControlPi / Ts;
    *wmin = logX ? kControlPi / (1000 * Ts) : 0;
    return kOk;
  }
  double* scratch = area.list + used;
  if (model->kind == kLtiTransferFunction) {
    if (!FitsBelow(used, DefaultFreqRangeTfWorkSize(model->denDegree), capacity)) {
      return kKxPlotOverflow;
    }
    DefaultFreqRangeTf(model->den, model->denDegree, logX, scratch, wmin, wmax);
  } else {
    if (!FitsBelow(used, DefaultFreqRangeSsWorkSize(model->n), capacity)) return kKxPlotOverflow;
    DefaultFreqRangeSs(model->A, model->n, logX, scratch, wmin, wmax);
  }
  return kOk;
}

// The increment that leads to point k of an evenly spaced grid: finer for
// the first ten and coarser for the last nine before the end when the
// response is infinite at 0, so that point N − 2 lands where it would.
double Increment(int32_t k, int32_t n, double step, bool infiniteAtZero) {
  if (!infiniteAtZero) return step;
  if (k <= 10) return step / 10;
  if (k >= n - 10) return 2 * step;
  return step;
}

}  // namespace

Status FrequencyResponseCore(InterpreterContext* ctx, LtiModel* model, FrequencyCurve kind,
                             const ResponseRequest& request) {
  double* list = request.list;
  const int32_t capacity = request.capacity;
  uint8_t* scale = request.scale;
  const int nargout = request.nargout;
  const bool discrete = request.discrete;
  const double Ts = request.Ts;
  const int optionsPosition = request.optionsPosition;
  const double* grid = request.grid;
  const int32_t gridLength = request.gridLength;
  if (const Status tooHigh = CheckResponseModel(*model); tooHigh != 0) return tooHigh;
  ResponseOptions options;
  if (optionsPosition >= 0) {
    const Status status =
        ReadResponseOptions(ctx, optionsPosition, discrete != 0, kReadDelay | kReadRange, &options);
    if (status != 0) return status;
  }
  const double delay = options.delay;
  const double* range = options.range;
  const bool isDiscrete = discrete != 0;
  const bool logX = scale != nullptr && (ReadField(scale, kSpScaleFlags) & kScaleLogX) != 0;
  const int32_t N = grid != nullptr ? std::max(gridLength, 0) : kDefaultPoints;
  const int32_t c = CurveCount(*model, kind);
  const int32_t start = *request.used;
  const int64_t recordSize = 2 * int64_t{N} + kLineRecordOverhead;
  const int32_t n = model->kind == kLtiStateSpace ? model->n : 0;
  const int64_t scratchSize = n + 3 * int64_t{c} + KernelWork(*model, kind);
  if (!FitsBelow(start, c * recordSize + scratchSize, capacity)) return kKxPlotOverflow;
  double wmin = 0;
  double wmax = 0;
  if (grid == nullptr) {
    const ListArea area{.list = list, .capacity = capacity, .start = start};
    const Status status =
        FrequencyRange(model, isDiscrete, Ts, range, scale, logX, area, &wmin, &wmax);
    if (status != 0) return status;
  }
  const Curves curves{list + start, recordSize, N};
  double* scratch = list + start + c * recordSize;
  const bool polesInfinite = model->kind == kLtiStateSpace && FiniteStateSpace(*model);
  Evaluator eval{model,
                 kind,
                 isDiscrete,
                 delay,
                 scratch + n,
                 scratch + n + c,
                 scratch + n + 2 * c,
                 scratch + n + 3 * int64_t{c},
                 c,
                 polesInfinite};
  if (model->kind == kLtiStateSpace) {
    BalanceStateSpace(model, scratch);
    // Once in Hessenberg form, each frequency costs O(n²); the kernel's
    // work (at least n² + n doubles) serves the reduction first.
    ReduceStateSpaceToHessenberg(model->A, model->B, model->C, n, model->nu, model->ny,
                                 eval.work);
  }
  const double scaleBy = isDiscrete ? Ts : 1.0;
  double* x = curves.X(0);
  const bool logGrid = grid == nullptr && logX;
  double step = 0;
  double ratio = 1;
  double w = 0;  // the evaluation frequency
  bool infiniteAtZero = false;
  if (grid == nullptr) {
    wmin *= scaleBy;
    wmax *= scaleBy;
    if (logGrid) {
      // A range from 0 (or below) has no logarithmic grid: it keeps the four
      // decades below its end that the default range would.
      if (!(wmin > 0)) wmin = wmax / 1e4;
      ratio = std::pow(wmax / wmin, 1.0 / (N - 1));
    } else {
      step = (wmax - wmin) / (N - 1);
      if (wmin == 0) infiniteAtZero = eval.InfiniteAtZero();
    }
  }
  BreakPoll poll = ContextBreakPoll(ctx);
  int32_t pollCounter = 0;
  for (int32_t k = 0; k < N; ++k) {
    if (BreakRequestedEvery(&poll, &pollCounter, 64)) return kCtlHalted;
    if (grid != nullptr) {
      w = grid[k] * scaleBy;
      x[k] = grid[k];
    } else {
      if (k == N - 1) {
        w = wmax;
      } else if (logGrid) {
        w = wmin * std::pow(ratio, k);
      } else {
        w = k == 0 ? wmin : w + Increment(k, N, step, infiniteAtZero);
      }
      x[k] = w / scaleBy;
    }
    double sRe = 0, sIm = 0;
    eval.PointOf(w, &sRe, &sIm);
    eval.At(sRe, sIm);
    if (kind != FrequencyCurve::kPhase) {
      for (int32_t j = 0; j < c; ++j) {
        const double re = eval.re[j];
        const double im = kind == FrequencyCurve::kSingularValues ? 0.0 : eval.im[j];
        curves.Y(j)[k] = kind == FrequencyCurve::kSingularValues ? re : Modulus(re, im);
      }
      continue;
    }
    // Phases; an infinite response at w = 0 takes the phase from beside it.
    bool besideZero = false;
    for (int32_t j = 0; j < c; ++j) {
      const bool infinite = std::isinf(eval.re[j]) || std::isinf(eval.im[j]);
      eval.infinite[j] = w == 0 && !logGrid && infinite;
      besideZero |= eval.infinite[j] != 0;
      curves.Y(j)[k] = std::atan2(eval.im[j], eval.re[j]);
    }
    if (besideZero) eval.PhasesBesideZero(curves.base + kLineRecordOverhead + N + k, recordSize);
    for (int32_t j = 0; j < c; ++j) {
      double* y = curves.Y(j);
      double phi = y[k];
      if (!isDiscrete) phi -= w * delay;
      y[k] = UnwrapPhase(phi, k == 0 ? -kControlPi / 2 : y[k - 1]);
    }
  }
  for (int32_t j = 1; j < c; ++j) std::copy(x, x + N, curves.X(j));

  if (nargout >= 1) {
    const int64_t cells = int64_t{N} * c + (nargout >= 2 ? N : 0);
    Status status = CheckPushesClearOf(ctx, list + start, cells);
    if (status == 0 && nargout >= 2) status = PushScaledColumn(ctx, N, x, 1);
    if (status != 0) return status;
    return PushColumns(ctx, N, c, curves.Y(0), recordSize);
  }
  for (int32_t j = 0; j < c; ++j) {
    const int32_t at = static_cast<int32_t>(start + j * recordSize);
    const StyleRecord& style =
        model->kind == kLtiStateSpace ? request.styles[j] : request.styles[0];
    WriteLineRecordHeader(list, at, request.id, request.index, N, style);
    AutoscaleCurve(scale, curves.X(j), curves.Y(j), N);
    ApplyStemsBaseline(scale, style);
  }
  *request.used = static_cast<int32_t>(start + c * recordSize);
  return FinishDrawing(ctx, nargout);
}

Status BodeMagResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request) {
  return FrequencyResponseCore(ctx, model, FrequencyCurve::kMagnitude, request);
}

Status BodePhaseResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request) {
  return FrequencyResponseCore(ctx, model, FrequencyCurve::kPhase, request);
}

Status SigmaResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request) {
  return FrequencyResponseCore(ctx, model, FrequencyCurve::kSingularValues, request);
}

void BalanceStateSpace(LtiModel* model, double* scale) {
  if (model->kind != kLtiStateSpace) return;
  const int32_t n = model->n;
  BalanceMatrix(n, model->A, nullptr, scale);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t k = 0; k < model->nu; ++k) model->B[int64_t{i} * model->nu + k] /= scale[i];
  }
  for (int32_t j = 0; j < model->ny; ++j) {
    for (int32_t i = 0; i < n; ++i) model->C[int64_t{j} * n + i] *= scale[i];
  }
}

}  // namespace kx
