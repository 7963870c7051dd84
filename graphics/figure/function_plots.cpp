// fplot. The builder asks the interpreter to call fun and returns; the
// machine enters it again with fun's value on top. Between calls the
// sampling state is a real row on the value stack above the inputs, and
// the accepted points lie in the open display list where the record will
// be (x values from payload position 9, f(x) values K doubles later).
// Since fun is user code that may plot, clear the figure or switch
// windows, every re-entry finds the open block again from the framework
// header and checks that it is still the one of the first entry; the
// builder never keeps an address across the call.
#include "graphics/figure/function_plots.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/framework/framework_errors.h"
#include "app/framework/framework_header.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "graphics/figure/plot_style.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// FunctionPlotState: the elements of the state row.
enum FunctionPlotState : int {
  kFpCapacity = 0,   // K, the most points the record can take
  kFpAccepted = 1,   // points accepted so far
  kFpEnd = 2,        // x end of the range
  kFpX = 3,          // x being evaluated
  kFpMinStep = 4,    // range / 1000
  kFpMaxStep = 5,    // range / 100
  kFpStep = 6,       // current step
  kFpInputs = 7,     // input count of the first entry
  kFpNamed = 8,      // 1 when an input is a named argument
  kFpWindow = 9,     // the open block of the first entry: window,
  kFpBlock = 10,     // position
  kFpUsed = 11,      // and used length
  kFpStateLength = 12,
};

// The head of the record before the points: frame, style, n.
constexpr int32_t kFpHead = kRecordHeaderDoubles + kPointRunPoints;

bool IsFunctionArg(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = ArgDescriptor(ctx, position);
  return d.flags == kFlagTypedBlock && (d.aux == kBlockInline || d.aux == kBlockFunctionReference);
}

double* StateAt(InterpreterContext* ctx) {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (GetMatrixArg(ctx, 0, &rows, &cols, &re, &im) != 0) return nullptr;
  if (rows != 1 || cols != kFpStateLength || im != nullptr) return nullptr;
  return re;
}

// Pushes x (and copies of the parameters when the call has no named
// arguments) and asks for fun's call with one result.
Status CallFunction(InterpreterContext* ctx, const double* state, double x) {
  const int inputs = static_cast<int>(state[kFpInputs]);
  Status status = PushRealScalar(ctx, x);
  if (status != 0) return status;
  int callArgs = 1;
  if (inputs > 4 && state[kFpNamed] == 0) {
    // The last input lies under the state and x.
    status = PickValues(ctx, 2, inputs - 4);
    if (status != 0) return status;
    callArgs += inputs - 4;
  }
  return PrepareFunctionArgCall(ctx, inputs + callArgs, callArgs, 1, true);
}

bool HasNamedArgs(InterpreterContext* ctx, int nargin) {
  for (int p = 0; p < nargin; ++p) {
    if (IsNamedArgKey(ArgDescriptor(ctx, p).flags)) return true;
  }
  return false;
}

// The range to sample: the visible x range when the subplot has x limits,
// clipped to the limits, or the limits, or -5..5.
Status SamplingRange(InterpreterContext* ctx, int nargin, const uint8_t* sp, double* start,
                     double* end) {
  *start = 0;
  *end = 0;
  if (AxisState(sp, kAxisX) >= kLimitsGiven) GetVisibleXRange(sp, start, end);
  const bool usable = std::isfinite(*start) && std::isfinite(*end) && *start < *end;
  int32_t count = 0;
  double* limits = nullptr;
  // fplot(f, limits, ...)
  const Args args = ArgsOf(ctx, nargin);
  if (nargin >= 2 && !IsNamedArgKey(args.Descriptor(1).flags)) {
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    double* im = nullptr;
    Status status = GetDoubleArrayArg(ctx, args.At(1), &ndims, dims, &count, &limits, &im);
    if (status != 0) return status;
    if (im != nullptr) return kErrWrongType;
    if (count != 0 && count != 2) return kErrBadSize;
  }
  if (count == 2) {
    // A limit that is not finite would make the sampling endless.
    if (!std::isfinite(limits[0]) || !std::isfinite(limits[1])) return kErrOutOfRangeArg;
    if (usable) {
      *start = std::max(*start, limits[0]);
      *end = std::min(*end, limits[1]);
    } else {
      *start = limits[0];
      *end = limits[1];
    }
  } else if (!usable) {
    *start = -5;
    *end = 5;
  }
  return kOk;
}

Status StartFunctionPlot(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  if (nargin < 1 || !IsFunctionArg(ctx, ArgsOf(ctx, nargin).At(0))) return kErrWrongArgType;
  double start = 0, end = 0;
  Status status = SamplingRange(ctx, nargin, t->sp, &start, &end);
  if (status != 0) return status;
  if (start > end) {
    PopValues(ctx, nargin);
    return kOk;
  }
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  if (int64_t{t->used} + 22 >= t->capacity) return kKxPlotOverflow;
  const double range = end - start;
  double* state = nullptr;
  status = AllocMatrix(ctx, 1, kFpStateLength, &state, nullptr);
  if (status != 0) return status;
  state[kFpCapacity] = std::floor((t->capacity - t->used - kFpHead) / 2.0);
  state[kFpAccepted] = 0;
  state[kFpEnd] = end;
  state[kFpX] = start;
  state[kFpMinStep] = range / 1000;
  state[kFpMaxStep] = range / 100;
  state[kFpStep] = range / 100;
  state[kFpInputs] = nargin;
  state[kFpNamed] = HasNamedArgs(ctx, nargin + 1) ? 1 : 0;
  state[kFpWindow] = ReadHeader(t->h, kHdrOpenBlockWindow);
  state[kFpBlock] = ReadHeader(t->h, kHdrOpenBlockPosition);
  state[kFpUsed] = t->used;
  return CallFunction(ctx, state, start);
}

// fun's value: a double scalar, its real part.
Status PopFunctionValue(InterpreterContext* ctx, double* y) {
  const ValueDescriptor d = ArgDescriptor(ctx, 0);
  if (!IsPlainDouble(d.flags)) return kErrWrongType;
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  Status status = GetMatrixArg(ctx, 0, &rows, &cols, &re, &im);
  if (status != 0) return status;
  if (rows != 1 || cols != 1) return kErrNonScalarArg;
  *y = re[0];
  PopValues(ctx, 1);
  return kOk;
}

// The record from the sampled points; the inputs are removed.
Status FinishFunctionPlot(InterpreterContext* ctx, PlotTarget* t, const double* state) {
  const int32_t n = static_cast<int32_t>(state[kFpAccepted]);
  const int32_t k = static_cast<int32_t>(state[kFpCapacity]);
  int nargin = static_cast<int>(state[kFpInputs]);
  const bool named = state[kFpNamed] != 0;
  PopValues(ctx, 1);
  if (nargin > 4 && !named) {
    const int countAfterFourth = nargin - 4;
    PopValues(ctx, countAfterFourth);
    nargin = 4;
  }
  double id = -1;
  Status status = TakeItemIdArg(ctx, &nargin, &id);
  if (status != 0) return status;
  if (nargin >= 4 && !IsNamedArgKey(ArgDescriptor(ctx, 1).flags)) {
    status = GetRealScalarArg(ctx, 0, &id);
    if (status != 0) return status;
    PopValues(ctx, 1);
    --nargin;
  }
  status = CollectStyleArguments(ctx, &nargin);
  if (status == 0 && CountNamedArgs(ctx, nargin) > 0) status = kErrUnknownNamedArg;
  if (status != 0) return status;
  StyleRecord style = WindowDrawStyle(t->window);
  if (nargin >= 3) {
    StyleRecord* styles = nullptr;
    int32_t count = 0;
    const StyleRecord base = style;
    status = ParseStyleArgument(ctx, 0, &base, &styles, &count);
    if (status != 0) return status;
    if (count > 0) style = styles[0];
  }
  const int32_t at = t->used;
  double* xs = t->data + at + kFpHead;
  std::memmove(xs + n, xs + k, static_cast<size_t>(n) * sizeof(double));
  BeginRecord(t, kDlLine2D, id, 1, kPointRunPoints + 2 * n);
  PackStyleIntoRecord(style, t->data, at, false);
  t->data[at + kRecordHeaderDoubles + kPointRunCount] = n;
  ExtendAutoScale(t->sp, xs, xs + n, nullptr, n);
  if (style.flags & kStyleStems) IncludeScaleOrigin(t->sp, kOriginY);
  PopValues(ctx, nargin);
  return kOk;
}

Status ResumeFunctionPlot(InterpreterContext* ctx, int results, PlotTarget* t) {
  if (results != 1) return kErrWrongType;
  double y = 0;
  Status status = PopFunctionValue(ctx, &y);
  if (status != 0) return status;
  double* state = StateAt(ctx);
  if (state == nullptr) return kErrBadContext;
  // fun may have plotted, cleared or switched windows: the points are
  // only where they were when the block is the same, unchanged.
  if (ReadHeader(t->h, kHdrOpenBlockWindow) != state[kFpWindow] ||
      ReadHeader(t->h, kHdrOpenBlockPosition) != state[kFpBlock] || t->used != state[kFpUsed]) {
    return kErrBadContext;
  }
  const int64_t k = static_cast<int64_t>(state[kFpCapacity]);
  if (int64_t{t->used} + kFpHead + 2 * k > t->capacity) return kErrBadContext;
  double* xs = t->data + t->used + kFpHead;
  double* ys = xs + k;
  int64_t j = static_cast<int64_t>(state[kFpAccepted]);
  const double x = state[kFpX];
  double step = state[kFpStep];
  double pixels = 0;
  if (j >= 2) {
    const double x1 = xs[j - 2], y1 = ys[j - 2], x2 = xs[j - 1], y2 = ys[j - 1];
    const double predicted = x2 == x1 ? y2 : y2 + (y2 - y1) * (x - x2) / (x2 - x1);
    const double dy = predicted - y;
    TransformLengthsToPixels(t->sp, nullptr, &dy, 1, nullptr, &pixels);
    pixels = std::fabs(pixels);
    if (!(pixels < 0.5) && step > state[kFpMinStep]) {
      step = std::max(step / 2, state[kFpMinStep]);
      state[kFpStep] = step;
      const double next = std::min(xs[j - 1] + step, state[kFpEnd]);
      state[kFpX] = next;
      return CallFunction(ctx, state, next);
    }
  }
  if (j >= k) return kKxPlotOverflow;
  xs[j] = x;
  ys[j] = y;
  state[kFpAccepted] = static_cast<double>(++j);
  if (state[kFpEnd] <= x) return FinishFunctionPlot(ctx, t, state);
  if (j >= 2 && state[kFpMaxStep] > step && pixels < 0.2) {
    step = std::min(step * 2, state[kFpMaxStep]);
    state[kFpStep] = step;
  }
  double next = std::min(x + step, state[kFpEnd]);
  // The end itself rather than a sliver of a step before it.
  if (state[kFpEnd] - next < state[kFpMinStep] * 1e-6) next = state[kFpEnd];
  state[kFpX] = next;
  return CallFunction(ctx, state, next);
}

Status BuildFunctionPlot(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  if (nargin >= 0) return StartFunctionPlot(ctx, nargin, t);
  return NameResumeFailure(ctx, ResumeFunctionPlot(ctx, -1 - nargin, t), "fplot");
}

}  // namespace

Status fplot(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildFunctionPlot);
}

}  // namespace kx
