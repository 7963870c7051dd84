// settabs and vertcontrols. The tab-stop positions of record 73 are the
// renderer's to fill (it measures the sample text); the builder writes
// them as zeros.
#include "graphics/figure/control_layout.h"

#include <cmath>
#include <cstring>

#include "app/framework/framework_errors.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"

namespace kx {

namespace {

constexpr uint8_t kTab = '\t';

// Tab stops of a sample text: its tabs, plus one when it does not end
// with a tab.
int32_t CountTabStops(const uint8_t* text, int32_t n) {
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) m += text[i] == kTab ? 1 : 0;
  if (n > 0 && text[n - 1] != kTab) ++m;
  return m;
}

// Writes record 73 from the sample text (the stops zero).
Status WriteTabStops(PlotTarget* t, const uint8_t* text, int32_t n, int32_t m) {
  const int64_t payload = int64_t{m} + 2 + PackedTextDoubles(n);
  if (!RecordsFit(t, kRecordHeaderDoubles + payload)) return kKxPlotOverflow;
  const int32_t at = BeginRecord(t, kDlTabs, -1, -1, static_cast<int32_t>(payload));
  double* q = t->data + at + kRecordHeaderDoubles;
  q[0] = m;
  std::memset(q + 1, 0, static_cast<size_t>(m) * sizeof(double));
  q[m + 1] = n;
  PackTextBytes(q + m + 2, text, n);
  return kOk;
}

// The sample text of column widths: per number, as many "x" as its
// integer part, then a tab; built in a byte buffer on the value stack.
// An infinite width names no text and is refused (NaN counts as below 1);
// the length is checked before each addition so that a huge width cannot
// overflow it.
Status PushWidthsText(InterpreterContext* ctx, const PlotMatrix& w, uint8_t** text, int32_t* n) {
  const int64_t count = int64_t{w.rows} * w.cols;
  int64_t length = 0;
  for (int64_t e = 0; e < count; ++e) {
    const double v = w.re[e];
    if (std::isinf(v)) return kErrOutOfRangeArg;
    const int64_t xs = v >= 1 && v < double{INT32_MAX} ? static_cast<int64_t>(v) : 0;
    // A text this long can never be stored, however far the block grows.
    if (v >= double{INT32_MAX} || length + xs + 1 > INT32_MAX / 2) return kErrObjTooLarge;
    length += xs + 1;
  }
  int32_t size = static_cast<int32_t>(length);
  uint8_t* bytes = nullptr;
  Status status = PushByteBuffer(ctx, &size, &bytes);
  if (status != 0) return status;
  // The widths lie under the buffer now: their address is taken again.
  PlotMatrix again;
  status = ReadPlotMatrix(ctx, 1, &again);
  if (status != 0) return status;
  int64_t k = 0;
  for (int64_t e = 0; e < count; ++e) {
    const double v = again.re[e];
    const int64_t xs = v >= 1 ? DoubleToInt64Saturate(v) : 0;
    std::memset(bytes + k, 'x', static_cast<size_t>(xs));
    k += xs;
    bytes[k++] = kTab;
  }
  *text = bytes;
  *n = static_cast<int32_t>(length);
  return kOk;
}

Status BuildTabStops(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  uint8_t* text = nullptr;
  int32_t n = 0;
  int pushed = 0;
  if (IsCharArg(ctx, 0)) {
    status = GetNativeStringArg(ctx, 0, false, &text, &n);
    if (status != 0) return status;
  } else {
    PlotMatrix w;
    status = ReadPlotMatrix(ctx, 0, &w);
    if (status != 0) return status;
    status = PushWidthsText(ctx, w, &text, &n);
    if (status != 0) return status;
    pushed = 1;
  }
  // Built from widths, every field ends with a tab: one stop per number.
  status = WriteTabStops(t, text, n, CountTabStops(text, n));
  if (status != 0) return status;
  PopValues(ctx, 1 + pushed);
  return kOk;
}

Status BuildVerticalControls(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  (void)nargin;
  bool vertical = false;
  if (GetBooleanArg(ctx, 0, &vertical) != 0) return kErrWrongArgType;
  const Status status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  if (!RecordsFit(t, kRecordHeaderDoubles + 1)) return kKxPlotOverflow;
  const int32_t at = BeginRecord(t, kDlVerticalControls, -1, -1, 1);
  t->data[at + kRecordHeaderDoubles] = vertical ? 1 : 0;
  PopValues(ctx, 1);
  return kOk;
}

}  // namespace

Status settabs(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildTabStops);
}

Status vertcontrols(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildVerticalControls);
}

}  // namespace kx
