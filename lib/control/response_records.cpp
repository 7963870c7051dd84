// Record headers, autoscaling, the Stems baseline and result pushes of the
// response generators.
#include "lib/control/response_records.h"

#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/control/response_generator.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/scales.h"

namespace kx {

namespace {

// Cells kept between the pushed results and the data they are made from.
constexpr int64_t kPushSlack = 16;

// Inside a builtin call the machine's stop test answers for the break key
// and for the budget of untrusted code, and the machine ends the call with
// its status (a timeout is no break); a kernel run by itself asks for the
// break key alone.
bool PollContext(void* data) {
  if (tKernelStop != nullptr) return KernelShouldStop();
  return PollBreak(static_cast<InterpreterContext*>(data));
}

}  // namespace

Status CheckResponseDegrees(int32_t a, int32_t b) {
  return a > kMostResponseDegree || b > kMostResponseDegree ? kErrObjTooLarge : kOk;
}

Status CheckResponseModel(const LtiModel& model) {
  if (model.kind != kLtiTransferFunction) return kOk;
  return CheckResponseDegrees(model.numDegree, model.denDegree);
}

void WriteRecordHeader(double* list, int32_t at, int32_t code, double id, double index,
                       int64_t payload, const StyleRecord& style, bool shortStyle) {
  list[at + kRecordCode] = code;
  list[at + kRecordFirstId] = id;
  list[at + kRecordSecondId] = index;
  list[at + kRecordPayloadLength] = static_cast<double>(payload);
  PackStyleIntoRecord(style, list, at, shortStyle);
}

void WriteLineRecordHeader(double* list, int32_t at, double id, double index, int64_t points,
                           const StyleRecord& style) {
  WriteRecordHeader(list, at, kDlLine2D, id, index, kPointRunPoints + 2 * points, style, false);
  list[at + kLineRecordCountAt] = static_cast<double>(points);
}

void AutoscaleCurve(uint8_t* scale, const double* x, const double* y, int32_t n) {
  if (scale == nullptr || n <= 0) return;
  if (std::isinf(y[0])) {
    ExtendAutoScale(scale, x, nullptr, nullptr, n);
    if (n > 1) ExtendAutoScale(scale, nullptr, y + 1, nullptr, n - 1);
    return;
  }
  ExtendAutoScale(scale, x, y, nullptr, n);
}

void ApplyStemsBaseline(uint8_t* scale, const StyleRecord& style) {
  if (scale == nullptr || (style.flags & kStyleStems) == 0) return;
  IncludeScaleOrigin(scale, kOriginY);
}

bool HasNoLine(const StyleRecord& style) { return style.lineStyle == 0 || style.lineStyle == ' '; }

BreakPoll ContextBreakPoll(InterpreterContext* ctx) { return BreakPoll{&PollContext, ctx}; }

Status CheckPushesClearOf(InterpreterContext* ctx, const double* source, int64_t cells) {
  return PushesWouldReach(ctx, source, cells + kPushSlack) ? kErrDataOverflow : kOk;
}

Status PushColumns(InterpreterContext* ctx, int32_t rows, int32_t cols, const double* first,
                   int64_t stride) {
  double* data = nullptr;
  const Status status = AllocMatrix(ctx, rows, cols, &data, nullptr);
  if (status != 0 || rows < 1 || cols < 1) return status;
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < cols; ++j) data[int64_t{i} * cols + j] = first[j * stride + i];
  }
  return kOk;
}

Status PushScaledColumn(InterpreterContext* ctx, int32_t rows, const double* values,
                        double divisor) {
  double* data = nullptr;
  const Status status = AllocMatrix(ctx, rows, 1, &data, nullptr);
  if (status != 0 || rows < 1) return status;
  for (int32_t i = 0; i < rows; ++i) data[i] = divisor == 1 ? values[i] : values[i] / divisor;
  return kOk;
}

Status FinishDrawing(InterpreterContext* ctx, int nargout) {
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

}  // namespace kx
