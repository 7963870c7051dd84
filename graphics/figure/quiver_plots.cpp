// quiver. Arrows are scaled so that the longest fits the grid spacing; a
// grid of one row or one column takes the spacing of the other direction
// (1 for a single point), so that no 0/0 reaches the records or the scale.
#include "graphics/figure/quiver_plots.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/framework/framework_errors.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "graphics/figure/plot_style.h"
#include "lib/figure_records/scales.h"

namespace kx {

namespace {

// Room asked for per arrow before anything is written: the shaft stores 2*2 and the head 2*3
// coordinates, so 26 of the 36 doubles are left for the two records' headers and counts.
constexpr int32_t kArrowDoubles = 36;

// x (or y) of the grid: a matrix of the grid's size or a vector along one
// direction; absent: numbers from 1.
struct GridAxis {
  PlotMatrix m;
  bool given = false;
  // When set, a value is picked by row and column; otherwise the elements are read by a single
  // index.
  bool matrix = false;
};

// `along` is the length a vector must have: c for x, r for y. Only the element count is tested, so
// for a 3 by 4 grid x may be 3 by 4 or have any shape with 4 elements.
Status ReadGridAxis(InterpreterContext* ctx, int position, int32_t r, int32_t c, int32_t along,
                    GridAxis* a) {
  const Status status = ReadPlotMatrix(ctx, position, &a->m);
  if (status != 0) return status;
  a->given = true;
  if (a->m.rows == r && a->m.cols == c) {
    a->matrix = true;
  } else if (int64_t{a->m.rows} * a->m.cols != along) {
    return kErrIncompSize;
  }
  return kOk;
}

// x follows the column index and y the row index; matrices lie row by row, hence i * c + j.
double AxisValue(const GridAxis& a, int32_t i, int32_t j, int32_t c, bool isX) {
  const int32_t k = isX ? j : i;
  if (!a.given) return k + 1;
  return a.matrix ? a.m.re[int64_t{i} * c + j] : a.m.re[k];
}

// An element that is NaN fails both comparisons and leaves the range as it was.
void AxisRange(const GridAxis& a, int32_t count, double* lo, double* hi) {
  if (!a.given) {
    *lo = 1;
    *hi = count;
    return;
  }
  const int64_t n = int64_t{a.m.rows} * a.m.cols;
  *lo = INFINITY;
  *hi = -INFINITY;
  for (int64_t k = 0; k < n; ++k) {
    *lo = std::min(*lo, a.m.re[k]);
    *hi = std::max(*hi, a.m.re[k]);
  }
}

void WriteLineRecord(PlotTarget* t, const StyleRecord& style, const double* xs, const double* ys,
                     int32_t n) {
  // No test for room here: BuildQuiver has reserved it with RecordsFit for the whole field.
  const int32_t at = BeginRecord(t, kDlLine2D, -1, -1, kPointRunPoints + 2 * n);
  PackStyleIntoRecord(style, t->data, at, false);
  double* q = t->data + at + kRecordHeaderDoubles;
  q[kPointRunCount] = n;
  std::copy(xs, xs + n, q + kPointRunPoints);
  std::copy(ys, ys + n, q + kPointRunPoints + n);
}

Status BuildQuiver(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status == 0) status = CollectStyleArguments(ctx, &nargin);
  if (status == 0 && CountNamedArgs(ctx, nargin) > 0) status = kErrUnknownNamedArg;
  if (status != 0) return status;
  // Named style options after a style text come last and apply over it;
  // the forms count the inputs before them.
  const bool named = HasNamedStyleOptions(ctx, nargin, 1);
  const int styleStructureCount = named ? 1 : 0;
  const int inputs = nargin - styleStructureCount;
  if (inputs < 2) return kErrTooFewArgin;
  if (inputs > 6) return kErrTooManyArgin;
  const Args args = ArgsOf(ctx, nargin);
  // The fourth input tells the forms apart: in (u, v, s, style) it is a style, in (x, y, u, v) it
  // is data.
  const bool withGrid = inputs >= 4 && !IsStyleArgument(ctx, args.At(3));
  if (!withGrid && inputs > 4) return kErrTooManyArgin;
  const int uAt = withGrid ? 2 : 0;  // counted from the first input
  const StyleRecord base = WindowDrawStyle(t->window);
  StyleRecord style = base;
  if (inputs > uAt + 3) {
    StyleRecord* styles = nullptr;
    int32_t k = 0;
    status = ParseStyleArgument(ctx, args.At(uAt + 3), &base, &styles, &k);
    // Position 0 is the options structure and position 1 the style text below it.
    if (status == 0 && named) status = OverlayStyleStructure(ctx, 0, 1, k, &styles);
    if (status != 0) return status;
    // One style serves the whole field; further style elements have no effect, and an empty style
    // keeps the base.
    if (k > 0) style = styles[0];
  }
  double s = 1;
  if (inputs > uAt + 2) {
    status = args.RealScalar(uAt + 2, &s);
    if (status != 0) return status;
  }
  PlotMatrix u, v;
  status = ReadPlotMatrix(ctx, args.At(uAt), &u);
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(uAt + 1), &v);
  if (status != 0) return status;
  if (u.rows != v.rows || u.cols != v.cols) return kErrIncompSize;
  const int32_t r = u.rows, c = u.cols;
  GridAxis x, y;
  if (withGrid) {
    status = ReadGridAxis(ctx, args.At(0), r, c, c, &x);
    if (status == 0) status = ReadGridAxis(ctx, args.At(1), r, c, r, &y);
    if (status != 0) return status;
  }
  if (r == 0 || c == 0) {
    PopValues(ctx, nargin);
    return kOk;
  }
  // Tested for the whole field at once, so an overflow leaves no half-drawn arrows; the product is
  // taken in 64 bits.
  if (!RecordsFit(t, kArrowDoubles * int64_t{r} * c)) return kKxPlotOverflow;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;

  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  AxisRange(x, c, &xmin, &xmax);
  AxisRange(y, r, &ymin, &ymax);
  double dx = c > 1 ? (xmax - xmin) / (c - 1) : 0;
  double dy = r > 1 ? (ymax - ymin) / (r - 1) : 0;
  // One row or column: the other direction's spacing; one point: 1.
  if (c == 1) dx = r > 1 ? dy : 1;
  if (r == 1) dy = c > 1 ? dx : 1;
  // One spacing is added on either side, so that arrows starting at the border stay inside the
  // axes.
  const double xs[2] = {xmin - dx, xmax + dx};
  const double ys[2] = {ymin - dy, ymax + dy};
  ExtendAutoScale(t->sp, xs, ys, nullptr, 2);
  // e is the largest squared arrow length; starting from DBL_EPSILON avoids dividing by zero when
  // u and v are all zero.
  double e = DBL_EPSILON;
  const int64_t points = int64_t{r} * c;
  for (int64_t k = 0; k < points; ++k) e = std::max(e, u.re[k] * u.re[k] + v.re[k] * v.re[k]);
  const double spacing = std::min(dx, dy);
  // With s = 1, spacing 1 and longest arrow (3, 4), the root is 5 and the factor 0.18, so that
  // shaft is 0.9 long. s = 0 draws the vectors at their own length.
  const double shaft = s != 0 ? s * 0.9 * spacing / std::sqrt(e) : 1;
  const double head = (s != 0 ? s : 1) * 0.3 * spacing / std::sqrt(e);
  for (int32_t i = 0; i < r; ++i) {
    for (int32_t j = 0; j < c; ++j) {
      const double x0 = AxisValue(x, i, j, c, true), y0 = AxisValue(y, i, j, c, false);
      const double uu = MatrixAt(u, i, j), vv = MatrixAt(v, i, j);
      const double tipX = x0 + shaft * uu, tipY = y0 + shaft * vv;
      const double shaftX[2] = {x0, tipX}, shaftY[2] = {y0, tipY};
      WriteLineRecord(t, style, shaftX, shaftY, 2);
      // The barbs go back from the tip by (a, b) and sideways by half of it: a tip at (0.9, 0)
      // with a = 0.3 gives (0.6, 0.15) and (0.6, -0.15).
      const double a = head * uu, b = head * vv;
      const double headX[3] = {tipX - a - b / 2, tipX, tipX - a + b / 2};
      const double headY[3] = {tipY - b + a / 2, tipY, tipY - b - a / 2};
      WriteLineRecord(t, style, headX, headY, 3);
    }
  }
  // The inputs go last, because the loops read u, v, x and y from the stack.
  PopValues(ctx, nargin);
  return kOk;
}

}  // namespace

Status quiver(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildQuiver);
}

}  // namespace kx
