// plot, plot3 and area: one line record (code 1, or 15 in 3-D) per data
// row, and one filled area record (code 4) per data column, stacked.
#include "graphics/figure/line_plots.h"

#include <algorithm>
#include <cstring>

#include "app/framework/framework_errors.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "graphics/figure/plot_style.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// Value k (0 .. S-1) of line i: the input's row i (or its only row), its
// column k (or its only column repeated).
inline double LineValue(const PlotMatrix& m, int32_t i, int32_t k) {
  const int32_t r = m.rows == 1 ? 0 : i;
  const int32_t c = m.cols == 1 ? 0 : k;
  return MatrixAt(m, r, c);
}

// The S values of line i into out: a row copied as it is, a single
// column repeated, or (for an x not given) 1 .. S.
void FillLineValues(const PlotMatrix& m, int32_t i, int32_t s, double* out, bool countIfAbsent) {
  if (!m.given) {
    for (int32_t c = 0; c < s && countIfAbsent; ++c) out[c] = c + 1;
    return;
  }
  const double* row = m.re + int64_t{m.rows == 1 ? 0 : i} * m.cols;
  if (m.cols == s) {
    std::memcpy(out, row, sizeof(double) * static_cast<size_t>(s));
  } else {
    std::fill(out, out + s, row[0]);
  }
}

// Index (from the first input) of the first style argument, or nargin.
int FindStyleInput(InterpreterContext* ctx, int nargin) {
  const Args args = ArgsOf(ctx, nargin);
  for (int i = 0; i < nargin; ++i) {
    if (IsStyleArgument(ctx, args.At(i))) return i;
  }
  return nargin;
}

// Parses the style at input index `at` and reads the id after it, if any.
// Named style options given with a text style were gathered into a style
// structure after the last input: its fields apply over the text's styles.
Status ReadStyleAndId(InterpreterContext* ctx, int nargin, int at, const StyleRecord& base,
                      StyleRecord** styles, int32_t* count, double* id) {
  *styles = nullptr;
  *count = 0;
  if (at >= nargin) return kOk;
  const int stylePosition = ArgsOf(ctx, nargin).At(at);
  const bool named = at + 1 < nargin && IsCharArg(ctx, stylePosition) && IsStructArg(ctx, 0) &&
                     IsStyleArgument(ctx, 0);
  const int last = named ? 1 : 0;  // position of the last input other than the options
  if (stylePosition - last > 1) return kErrWrongType;
  Status status = ParseStyleArgument(ctx, stylePosition, &base, styles, count);
  if (status == 0 && named) status = OverlayStyleStructure(ctx, 0, stylePosition, *count, styles);
  if (status == 0 && at + 1 + last < nargin) status = GetRealScalarArg(ctx, last, id);
  return status;
}

bool FitsShape(const PlotMatrix& m, int32_t v, int32_t s) {
  return !m.given || ((m.rows == 1 || m.rows == v) && (m.cols == 1 || m.cols == s));
}

Status BuildLines(InterpreterContext* ctx, int nargin, PlotTarget* t, bool threeD) {
  double id = -1;
  Status status = TakePlotArguments(ctx, &nargin, &id, true);
  if (status != 0) return status;
  const int styleAt = FindStyleInput(ctx, nargin);
  const StyleRecord base = WindowDrawStyle(t->window);
  StyleRecord* styles = nullptr;
  int32_t k = 0;
  const int dataCount = styleAt;
  if (threeD ? dataCount != 3 : (dataCount < 1 || dataCount > 2)) return kErrWrongType;
  status = ReadStyleAndId(ctx, nargin, styleAt, base, &styles, &k, &id);
  if (status != 0) return status;
  PlotMatrix x, y, z;
  PlotMatrix* inputs[3] = {&x, &y, &z};
  if (!threeD && dataCount == 1) inputs[0] = &y;
  const Args args = ArgsOf(ctx, nargin);
  for (int j = 0; j < dataCount; ++j) {
    status = ReadPlotMatrix(ctx, args.At(j), inputs[j]);
    if (status != 0) return status;
  }
  int32_t v = 0, s = 0;
  for (const PlotMatrix* m : {&x, &y, &z}) {
    if (!m->given) continue;
    v = std::max(v, m->rows);
    s = std::max(s, m->cols);
  }
  for (const PlotMatrix* m : {&x, &y, &z}) {
    if (!FitsShape(*m, v, s)) return kErrIncompSize;
  }
  // The exact size of the records, and the reserve the design asks for.
  const int per = threeD ? 3 : 2;
  int64_t exact = 0;
  for (int32_t i = 0; i < v; ++i) {
    const StyleRecord& st = k > 0 ? styles[i % k] : base;
    const int64_t points = !threeD && (st.flags & kStyleStairs) && s > 0 ? 2 * int64_t{s} - 1 : s;
    exact += kRecordHeaderDoubles + kPointRunPoints + per * points;
  }
  const int64_t reserve = 4 * int64_t{v} * (int64_t{s} + 1);
  if (!RecordsFit(t, std::max(exact, reserve))) return kKxPlotOverflow;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  const bool empty = (x.given && x.rows == 0) || y.rows == 0 || (z.given && z.rows == 0);
  for (int32_t i = 0; !empty && i < v; ++i) {
    const StyleRecord& st = k > 0 ? styles[i % k] : base;
    const bool stairs = !threeD && (st.flags & kStyleStairs) != 0;
    const int32_t points = stairs ? 2 * s - 1 : s;
    const int32_t at =
        BeginRecord(t, threeD ? kDlLine3D : kDlLine2D, id, i + 1, kPointRunPoints + per * points);
    PackStyleIntoRecord(st, t->data, at, false);
    double* r = t->data + at + kRecordHeaderDoubles;
    r[kPointRunCount] = points;
    double* xs = r + kPointRunPoints;
    double* ys = xs + points;
    double* zs = threeD ? ys + points : nullptr;
    if (!stairs) {
      FillLineValues(x, i, s, xs, true);
      FillLineValues(y, i, s, ys, false);
      if (threeD) FillLineValues(z, i, s, zs, false);
    }
    // Stairs: a horizontal step, then a vertical one.
    for (int32_t c = 0; stairs && c < s; ++c) {
      const double xv = x.given ? LineValue(x, i, c) : c + 1;
      const double yv = LineValue(y, i, c);
      xs[2 * c] = xv;
      if (c > 0) xs[2 * c - 1] = xv;
      ys[2 * c] = yv;
      if (c + 1 < s) ys[2 * c + 1] = yv;
    }
    if (threeD) {
      WriteField(t->sp, kSp3D, 1);
      ExtendAutoScale(t->sp, xs, ys, zs, points);
      if ((st.flags & kStyleStairs) && AxisState(t->sp, kAxisZ) <= kLimitsAuto) {
        IncludeScaleOrigin(t->sp, kOriginZ);
      }
      ComputeScale(t->sp, 0.04, true);
    } else {
      ExtendAutoScale(t->sp, xs, ys, nullptr, points);
      if (st.flags & kStyleStems) IncludeScaleOrigin(t->sp, kOriginY);
    }
  }
  PopValues(ctx, nargin);
  return kOk;
}

// The area base style: no line, no marker, default colour and fill.
StyleRecord AreaBaseStyle() {
  StyleRecord s{};
  s.lineStyle = '_';
  s.flags = kStyleDefaultColor | kStyleFill;
  s.color = s.fillColor = s.markerEdgeColor = Rgba{0, 0, 0, 255};
  s.markerFaceColor = Rgba{255, 255, 255, 255};
  return s;
}

bool AreaColumnsFit(int32_t cols, int32_t areas) {
  return cols == 0 || cols == 1 || cols == areas;
}

Status BuildAreas(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  double id = -1;
  Status status = TakePlotArguments(ctx, &nargin, &id, true);
  if (status != 0) return status;
  const int styleAt = FindStyleInput(ctx, nargin);
  const int dataCount = styleAt;
  if (dataCount < 1 || dataCount > 3) return kErrBadArg;
  StyleRecord* styles = nullptr;
  int32_t k = 0;
  status = ReadStyleAndId(ctx, nargin, styleAt, AreaBaseStyle(), &styles, &k, &id);
  if (status != 0) return status;
  const Args args = ArgsOf(ctx, nargin);
  double base = 0;
  if (dataCount == 3) {
    status = args.RealScalar(2, &base);
    if (status != 0) return status;
  }
  PlotMatrix x, y;
  status = ReadPlotMatrix(ctx, args.At(dataCount >= 2 ? 1 : 0), &y);
  if (status == 0 && dataCount >= 2) status = ReadPlotMatrix(ctx, args.At(0), &x);
  if (status != 0) return status;
  const int32_t m = x.given ? std::max(x.cols, y.cols) : y.cols;
  if (x.given) {
    // Each input has one column (shared by every area) or one per area; an
    // empty one draws nothing.
    if (!AreaColumnsFit(x.cols, m) || !AreaColumnsFit(y.cols, m)) return kErrIncompSize;
    if (x.rows > 0 && y.rows > 0 && x.rows != y.rows) return kErrIncompSize;
  }
  const int32_t n = x.given ? x.rows : y.rows;
  const int64_t exact = int64_t{m} * (2 * int64_t{n} + 17);
  const int64_t reserve = 2 * ((int64_t{m} + 2) * n + 2 * int64_t{m});
  if (!RecordsFit(t, std::max(exact, reserve))) return kKxPlotOverflow;
  // Without x columns of their own, the columns of y stack up: the running
  // sums along each row are written into y's own data (the input goes).
  if (!x.given || x.cols == 1) {
    for (int32_t i = 0; i < y.rows; ++i) {
      for (int32_t c = 1; c < y.cols; ++c) {
        y.re[int64_t{i} * y.cols + c] += y.re[int64_t{i} * y.cols + c - 1];
      }
    }
  }
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  const bool none = (x.given && x.cols == 0) || y.cols == 0;
  for (int32_t c = m - 1; !none && c >= 0; --c) {
    StyleRecord st{};
    if (k > 0) {
      st = styles[c % k];
    } else {
      InitDefaultStyle(&st);
      st.lineStyle = 0;
    }
    if (!(st.flags & kStyleFill)) {
      st.flags = static_cast<uint8_t>((st.flags & ~kStyleDefaultColor) | kStyleFill);
      st.fillColor = kPlotColorCycle[c % 7];
    }
    const int32_t at = BeginRecord(t, kDlArea, id, c + 1, kPointRunPoints + 2 * (n + 2));
    PackStyleIntoRecord(st, t->data, at, false);
    double* r = t->data + at + kRecordHeaderDoubles;
    r[kPointRunCount] = n + 2;
    double* xs = r + kPointRunPoints;
    double* ys = xs + n + 2;
    const int32_t yc = y.cols == 1 ? 0 : c;
    const int32_t xc = x.given && x.cols > 1 ? c : 0;
    for (int32_t i = 0; i < n; ++i) {
      xs[i] = x.given ? x.re[int64_t{i} * x.cols + xc] : i + 1;
      ys[i] = y.rows == 1 ? y.re[yc] : y.re[int64_t{i} * y.cols + yc];
    }
    xs[n] = n > 0 ? xs[n - 1] : 0;
    xs[n + 1] = n > 0 ? xs[0] : 0;
    ys[n] = base;
    ys[n + 1] = base;
    ExtendAutoScale(t->sp, xs, ys, nullptr, n + 2);
  }
  PopValues(ctx, nargin);
  return kOk;
}

Status Build2D(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildLines(ctx, nargin, t, false);
}
Status Build3D(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildLines(ctx, nargin, t, true);
}

}  // namespace

Status plot(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &Build2D);
}

Status plot3(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &Build3D);
}

Status area(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildAreas);
}

}  // namespace kx
