// The plane grids: one builder for the four builtins, which differ in
// their record codes, the value inputs they accept and the default region
// they show before the subplot has a scale.
#include "graphics/figure/plane_grids.h"

#include "app/framework/framework_errors.h"
#include "app/framework/window_records.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "graphics/figure/plot_style.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// Writes grid records into the current figure's display list, either one record for a whole grid
// or one per value given. The builtins go through RunPlotBuilder, which opens the list and calls a
// small adapter; the adapter hands BuildPlaneGrid its constant PlaneGridKind. BuildPlaneGrid
// settles the style first, then the value inputs, and writes to the list only once both are
// accepted. The subplot's scale and grid options are updated along the way, so a grid drawn into
// an unscaled subplot has a region to show.
struct PlaneGridKind {
  int32_t wholeCode;
  int32_t firstCode;   // per value of the first input; 0 when none
  int32_t secondCode;  // per value of the second input
  int valueInputs;
  double x0, x1, y0, y1;  // the region shown before the scale is computed
};

// With both inputs given, values of the first become records of code 54 and values of the second
// records of code 53.
constexpr PlaneGridKind kZGrid{kDlZGrid, 54, 53, 2, -1.1, 1.1, -1.1, 1.1};
constexpr PlaneGridKind kSGrid{kDlSGrid, 56, 55, 2, -0.001, 0.001, -0.001, 0.001};
// With no value inputs allowed, BuildPlaneGrid returns kErrTooManyArgin before the zero codes
// could reach a record.
constexpr PlaneGridKind kHGrid{kDlHGrid, 0, 0, 0, -1.1, 1.1, -1.1, 1.1};
constexpr PlaneGridKind kNGrid{kDlNGrid, 0, 0, 0, -6.283185307179586, 0, 0.1, 2};

constexpr int32_t kGridValueRecord = kRecordHeaderDoubles + kStyleShortDoubles + 1;

// Position 0 is the last input, so the style is looked for from the end and what remains in front
// of it is values. With two values, a style text and gathered options, nargin is 4, the style sits
// at position 1 and values becomes 4 - 2 = 2.
Status BuildPlaneGrid(InterpreterContext* ctx, int nargin, PlotTarget* t,
                      const PlaneGridKind& kind) {
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status == 0) status = CollectStyleArguments(ctx, &nargin);
  if (status == 0 && CountNamedArgs(ctx, nargin) > 0) status = kErrUnknownNamedArg;
  if (status != 0) return status;
  StyleRecord base = LoadStylePart(BytesAt(t->window, kWinFigureStyle), kFsGrid);
  StyleRecord style = base;
  int values = nargin;
  // Named style options after a style text come last and apply over it.
  const bool named = HasNamedStyleOptions(ctx, nargin, 1);
  const int stylePosition = named ? 1 : 0;
  if (nargin > stylePosition &&
      (IsCharArg(ctx, stylePosition) || IsStructArg(ctx, stylePosition))) {
    StyleRecord* styles = nullptr;
    int32_t k = 0;
    status = ParseStyleArgument(ctx, stylePosition, &base, &styles, &k);
    if (status == 0 && named) status = OverlayStyleStructure(ctx, 0, 1, k, &styles);
    if (status != 0) return status;
    // One style serves the whole call, so further styles in the argument have no effect.
    if (k > 0) style = styles[0];
    values -= 1 + stylePosition;
  }
  if (values > kind.valueInputs) return kErrTooManyArgin;
  const Args args = ArgsOf(ctx, nargin);
  PlotMatrix inputs[2];
  for (int i = 0; i < values; ++i) {
    status = ReadPlotMatrix(ctx, args.At(i), &inputs[i]);
    if (status != 0) return status;
  }
  // This must precede the scale update below, because starting an empty list resets the subplot's
  // automatic scale.
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  if (ReadField(t->sp, kSpScaleValid) == 0) {
    const double xs[2] = {kind.x0, kind.x1};
    const double ys[2] = {kind.y0, kind.y1};
    ExtendAutoScale(t->sp, xs, ys, nullptr, 2);
  }
  if (values == 0) {
    if (!RecordsFit(t, kRecordHeaderDoubles + kStyleShortDoubles)) return kKxPlotOverflow;
    const int32_t at = BeginRecord(t, kind.wholeCode, -1, -1, kStyleShortDoubles);
    PackStyleIntoRecord(style, t->data, at, true);
  }
  // The inputs from the last to the first, each input's records checked
  // for room before any is written.
  for (int i = values - 1; i >= 0; --i) {
    const PlotMatrix& m = inputs[i];
    // The product is taken in 64 bits so that large inputs cannot overflow it. An empty matrix
    // gives 0 and writes no record, and since it still counts as an input, the whole grid is not
    // drawn either.
    const int64_t count = int64_t{m.rows} * m.cols;
    if (!RecordsFit(t, count * kGridValueRecord)) return kKxPlotOverflow;
    for (int64_t e = 0; e < count; ++e) {
      const int32_t at = BeginRecord(t, i == 0 ? kind.firstCode : kind.secondCode, -1, -1,
                                     kStyleShortDoubles + 1);
      PackStyleIntoRecord(style, t->data, at, true);
      t->data[at + kRecordHeaderDoubles + kStyleShortDoubles] = m.re[e];
    }
  }
  WriteField(t->sp, kSpAvailableOptions, kOptGridKinds);
  // Only the first grid call in a subplot selects the basic kind; later calls leave the current
  // choice alone.
  if (ReadField(t->sp, kSpGridKindChosen) == 0) {
    SetSubplotOptions(t->sp, kOptGridBasic, kOptGridKinds);
    WriteField(t->sp, kSpGridKindChosen, 1);
  }
  // The inputs stay on the stack until their values have been copied into the records.
  PopValues(ctx, nargin);
  return kOk;
}

// PlotBuilder has no parameter for the kind, so each builtin needs an adapter that binds its
// constant.
Status BuildZGrid(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildPlaneGrid(ctx, nargin, t, kZGrid);
}
Status BuildSGrid(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildPlaneGrid(ctx, nargin, t, kSGrid);
}
Status BuildHGrid(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildPlaneGrid(ctx, nargin, t, kHGrid);
}
Status BuildNGrid(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildPlaneGrid(ctx, nargin, t, kNGrid);
}

}  // namespace

Status zgrid(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildZGrid);
}
Status sgrid(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildSGrid);
}
Status hgrid(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildHGrid);
}
Status ngrid(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildNGrid);
}

}  // namespace kx
