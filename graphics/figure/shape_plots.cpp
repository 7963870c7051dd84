// line, line3, circle, activeregion, bar and barh.
#include "graphics/figure/shape_plots.h"

#include <algorithm>
#include <cmath>

#include "app/framework/framework_errors.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "graphics/figure/plot_style.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// An array of any shape as a flat run of doubles (real part).
Status ReadArray(InterpreterContext* ctx, int position, double** re, int32_t* n) {
  // The shape is read only to satisfy GetDoubleArrayArg and is then dropped, so a row and a column
  // of equal length count as the same. The last argument is null because an imaginary part is not
  // asked for.
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  return GetDoubleArrayArg(ctx, position, &ndims, dims, n, re, nullptr);
}

// Takes the box as two opposite corners. Callers may give either pair in falling order, as
// WidenForFirstLine does with m / 2 and -m / 2.
void Widen2D(uint8_t* sp, double x0, double x1, double y0, double y1) {
  const double xs[2] = {x0, x1};
  const double ys[2] = {y0, y1};
  ExtendAutoScale(sp, xs, ys, nullptr, 2);
}

// The argument form "data inputs, then a style, then an id" of line,
// line3 and circle: the common steps, then the id (the input after the
// style) and the parsed style (the input after the data).
Status TakeDataStyleAndId(InterpreterContext* ctx, int* nargin, int data, const StyleRecord& base,
                          StyleRecord** styles, int32_t* count, double* id) {
  // TakePlotArguments may change the input count through nargin, so every position below is worked
  // out from the count read after it.
  Status status = TakePlotArguments(ctx, nargin, id, true);
  if (status != 0) return status;
  const int n = *nargin;
  if (n < data) return kErrTooFewArgin;
  // Named style options after a style text come last and apply over it.
  const bool named = HasNamedStyleOptions(ctx, n, n - 1 - data);
  // Positions count back from the last input, which is 0. For two data inputs, a style and an id,
  // n is 4: the style is at 4 - 1 - 2 = 1 and the id at 0. With an options structure on top, n is
  // 5, the style moves to 2 and the id to 1, which is the value of `last`.
  const int last = named ? 1 : 0;
  if (n > data + 2 + last) return kErrTooManyArgin;
  if (n == data + 2 + last) {
    status = GetRealScalarArg(ctx, last, id);
    if (status != 0) return status;
  }
  // With data alone, styles stays null and count 0. Callers must test the count and fall back to
  // their base style.
  if (n < data + 1) return kOk;
  status = ParseStyleArgument(ctx, n - 1 - data, &base, styles, count);
  if (status == 0 && named) status = OverlayStyleStructure(ctx, 0, n - 1 - data, *count, styles);
  return status;
}

// --- line and line3 ---------------------------------------------------------------------

// The scale a first line of a subplot widens: around its point, or along
// its equation. A degenerate equation (a = b = 0) leaves the scale alone.
void WidenForFirstLine(uint8_t* sp, bool pointForm, const double* row, double rhs, double x0,
                       double y0) {
  // In point form the box is 2 by 2 units around the point. The direction does not matter, because
  // any line through the centre crosses the box.
  if (pointForm) {
    Widen2D(sp, x0 - 1, x0 + 1, y0 - 1, y0 + 1);
    return;
  }
  const double a = row[0], b = row[1];
  if (a == 0 && b == 0) return;
  // Uses the axis that the line crosses more steeply, so the division is by the larger
  // coefficient. For 2x + y = 6, m is 6 / 2 = 3 and the box is x 0 to 3, y -1.5 to 1.5, with the
  // crossing (3, 0) on its edge. A right side near zero would shrink the box to a point, so m
  // becomes 1.
  if (std::fabs(b) <= std::fabs(a)) {
    const double m = std::fabs(rhs) < 1e-6 ? 1 : rhs / a;
    Widen2D(sp, 0, m, m / 2, -m / 2);
  } else {
    const double m = std::fabs(rhs) < 1e-6 ? 1 : rhs / b;
    Widen2D(sp, m / 2, -m / 2, 0, m);
  }
}

// Builds the records of line and line3. The first input holds directions or coefficients and the
// second holds points or right sides; the width of the second tells which. Sizes and free space
// are checked before the first record is begun.
Status BuildInfiniteLines(InterpreterContext* ctx, int nargin, PlotTarget* t, bool threeD) {
  double id = -1;
  StyleRecord* styles = nullptr;
  int32_t k = 0;
  const StyleRecord base = WindowDrawStyle(t->window);
  Status status = TakeDataStyleAndId(ctx, &nargin, 2, base, &styles, &k, &id);
  if (status != 0) return status;
  const Args args = ArgsOf(ctx, nargin);
  PlotMatrix a, b;
  status = ReadPlotMatrix(ctx, args.At(1), &b);
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(0), &a);
  if (status != 0) return status;
  const int32_t width = threeD ? 3 : 2;
  if (a.rows > 0 && a.cols != width) return kErrBadSize;
  if (b.rows > 0 && b.cols != 1 && b.cols != width) return kErrBadSize;
  const bool pointForm = b.cols == width;
  // One side empty and the other a single row means no lines: the inputs are popped and the call
  // succeeds. An empty side against several rows fails the size check below instead.
  if ((a.rows == 0 && b.rows == 1) || (b.rows == 0 && a.rows == 1)) {
    PopValues(ctx, nargin);
    return kOk;
  }
  if (a.rows != b.rows && a.rows != 1 && b.rows != 1) return kErrIncompSize;
  int32_t lines = std::max(a.rows, b.rows);
  // In 3-D one equation is a plane, so two successive rows make one line: 6 rows give 3 lines. A
  // single row is accepted as a lone plane. The point form takes just one line in 3-D.
  if (threeD && lines > 1) {
    if (pointForm || lines % 2 != 0) return kErrBadSize;
  }
  const int32_t count = threeD && lines > 1 ? lines / 2 : lines;
  const int32_t recordDoubles =
      kRecordHeaderDoubles + (threeD ? kInfiniteLine3DDoubles : kInfiniteLineDoubles);
  // The whole batch is checked at once, in 64 bits so that a large count cannot wrap. The loop
  // below then begins records without checking again.
  if (!RecordsFit(t, int64_t{count} * recordDoubles)) return kKxPlotOverflow;
  // Taken before the section is begun, so that it tells whether the list was empty when the call
  // came. Only then may the first line widen the scale.
  const bool first = t->used == 0;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  // A matrix of one row serves every line, so one direction can be paired with many points and the
  // reverse.
  auto row = [](const PlotMatrix& m, int32_t r) { return m.rows == 1 ? 0 : r; };
  for (int32_t j = 0; j < count; ++j) {
    if (KernelShouldStopAt(j)) return KernelStopStatus();
    // r0 is the equation row and not the line number. Styles are chosen by it too: three 3-D lines
    // with three styles use rows 0, 2, 4 and so styles 0, 2, 1.
    const int32_t r0 = threeD && lines > 1 ? 2 * j : j;
    const StyleRecord& st = k > 0 ? styles[r0 % k] : base;
    const int32_t at = BeginRecord(t, threeD ? kDlInfiniteLine3D : kDlInfiniteLine, id, j + 1,
                                   recordDoubles - kRecordHeaderDoubles);
    PackStyleIntoRecord(st, t->data, at, true);
    double* line = t->data + at + kRecordHeaderDoubles;
    double* p = line + kInfinitePlanes;  // the planes of a 3-D line
    const int32_t ar = row(a, r0), br = row(b, r0);
    if (!threeD) {
      // These two numbers are the direction (dx, dy) in point form and the coefficients (a, b)
      // otherwise.
      double coeff[2] = {MatrixAt(a, ar, 0), MatrixAt(a, ar, 1)};
      if (pointForm) {
        const double dx = coeff[0], dy = coeff[1];
        const double x0 = MatrixAt(b, br, 0), y0 = MatrixAt(b, br, 1);
        // Turns the direction into a normal, so that both forms are stored as A x + B y = C. The
        // point (1, 2) with direction (3, 4) gives A = 4, B = -3 and C = 4 * 1 - 3 * 2 = -2.
        line[kInfiniteLineA] = dy;
        line[kInfiniteLineB] = -dx;
        line[kInfiniteLineC] = dy * x0 - dx * y0;
        if (first && j == 0) WidenForFirstLine(t->sp, true, coeff, 0, x0, y0);
      } else {
        line[kInfiniteLineA] = coeff[0];
        line[kInfiniteLineB] = coeff[1];
        line[kInfiniteLineC] = MatrixAt(b, br, 0);
        if (first && j == 0) WidenForFirstLine(t->sp, false, coeff, line[kInfiniteLineC], 0, 0);
      }
      continue;
    }
    if (pointForm) {
      const double dx = MatrixAt(a, 0, 0), dy = MatrixAt(a, 0, 1), dz = MatrixAt(a, 0, 2);
      const double x0 = MatrixAt(b, 0, 0), y0 = MatrixAt(b, 0, 1), z0 = MatrixAt(b, 0, 2);
      // Three planes that contain the line, each parallel to one axis: p1 to z, p2 to x and p3 to
      // y. The fourth value is the right side, found by putting the point into the plane's
      // equation.
      const double p1[4] = {dy, -dx, 0, x0 * dy - y0 * dx};
      const double p2[4] = {0, dz, -dy, y0 * dz - z0 * dy};
      const double p3[4] = {-dz, 0, dx, z0 * dx - x0 * dz};
      const double* first2 = p1;
      const double* second = p2;
      // Two planes are enough, but one of the three vanishes if the line runs along its axis. The
      // pair is therefore chosen so that both planes contain the largest direction component. For
      // direction (1, 0, 0), p2 is all zeros, and p1 and p3 are taken with normals (0, -1, 0) and
      // (0, 0, 1).
      if (std::fabs(dz) <= std::max(std::fabs(dx), std::fabs(dy))) {
        second = std::fabs(dy) <= std::fabs(dx) ? p3 : p2;
      } else {
        first2 = p2;
        second = p3;
      }
      std::copy(first2, first2 + kInfinitePlaneDoubles, p);
      std::copy(second, second + kInfinitePlaneDoubles, p + kInfinitePlaneDoubles);
      continue;
    }
    for (int plane = 0; plane < 2; ++plane) {
      double* q = p + kInfinitePlaneDoubles * plane;
      // A single equation row describes a plane, which is marked by leaving the second set of four
      // values zero.
      if (lines == 1 && plane == 1) {
        std::fill(q, q + kInfinitePlaneDoubles, 0.0);
        continue;
      }
      const int32_t r = r0 + plane;
      for (int c = 0; c < 3; ++c) q[c] = MatrixAt(a, row(a, r), c);
      q[3] = MatrixAt(b, row(b, r), 0);
    }
  }
  PopValues(ctx, nargin);
  return kOk;
}

// --- circle -----------------------------------------------------------------------------

Status BuildCircles(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  double id = -1;
  StyleRecord* styles = nullptr;
  int32_t k = 0;
  const StyleRecord base = WindowDrawStyle(t->window);
  Status status = TakeDataStyleAndId(ctx, &nargin, 3, base, &styles, &k, &id);
  if (status != 0) return status;
  const Args args = ArgsOf(ctx, nargin);
  double* v[3] = {};
  int32_t sizes[3] = {};
  for (int j = 0; j < 3; ++j) {
    status = ReadArray(ctx, args.At(j), &v[j], &sizes[j]);
    if (status != 0) return status;
  }
  // The common length is that of the inputs that are not single values, and single values are
  // repeated. Sizes 5, 1, 5 give 5. Size 0 also counts as not single, so 1, 0, 1 gives 0 and
  // nothing is drawn.
  int32_t n = 1;
  for (int32_t s : sizes) {
    if (s != 1) n = s;
  }
  for (int32_t s : sizes) {
    if (s != 1 && s != n) return kErrIncompSize;
  }
  if (n == 0) {
    PopValues(ctx, nargin);
    return kOk;
  }
  auto value = [&](int j, int32_t i) { return sizes[j] == 1 ? v[j][0] : v[j][i]; };
  const bool each = k > 1;
  // Several styles need a record for each circle, since a record holds one style; otherwise all
  // circles share one record. The sizes include the header and must match the payloads of 8 and 5
  // + 3n passed to BeginRecord. Ten circles take 120 doubles one way and 39 the other.
  const int64_t size = each ? 12 * int64_t{n} : 9 + 3 * int64_t{n};
  if (!RecordsFit(t, size)) return kKxPlotOverflow;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  if (each) {
    for (int32_t i = 0; i < n; ++i) {
      const int32_t at = BeginRecord(t, kDlCircle, id, i + 1, 8);
      PackStyleIntoRecord(styles[i % k], t->data, at, true);
      double* p = t->data + at + kRecordHeaderDoubles;
      p[kCircleCount] = 1;
      p[kCircleCentres] = value(0, i);
      p[kCircleCentres + 1] = value(1, i);
      p[kCircleCentres + 2] = value(2, i);
    }
  } else {
    // The shared record gets -1 in place of an item number. Its data goes by columns: all x, then
    // all y, then all radii.
    const int32_t at = BeginRecord(t, kDlCircle, id, -1, 5 + 3 * n);
    PackStyleIntoRecord(k > 0 ? styles[0] : base, t->data, at, true);
    double* p = t->data + at + kRecordHeaderDoubles;
    p[kCircleCount] = n;
    double* centres = p + kCircleCentres;
    for (int32_t i = 0; i < n; ++i) {
      centres[i] = value(0, i);
      centres[n + i] = value(1, i);
      centres[2 * n + i] = value(2, i);
    }
  }
  // Each circle widens the scale by its bounding box on every call, unlike line, where only the
  // first one on an empty list does.
  for (int32_t i = 0; i < n; ++i) {
    const double x = value(0, i), y = value(1, i), r = value(2, i);
    Widen2D(t->sp, x - r, x + r, y - r, y + r);
  }
  PopValues(ctx, nargin);
  return kOk;
}

// --- activeregion -----------------------------------------------------------------------

Status BuildActiveRegion(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  double id = -1;
  // Whether the id came by name is found out first, because TakePlotArguments can change the input
  // count. Without a name the id must be the last input.
  const KeyId key = FixedNameKey(ctx, kFixedNameId);
  const bool named = key != 0 && FindNamedArg(ctx, nargin, key) >= 0;
  Status status = TakePlotArguments(ctx, &nargin, &id, false);
  if (status != 0) return status;
  const Args args = ArgsOf(ctx, nargin);
  int data = nargin;
  if (!named) {
    if (nargin < 1) return kErrTooFewArgin;
    status = GetRealScalarArg(ctx, 0, &id);
    if (status != 0) return status;
    --data;
  }
  // The remaining inputs choose the form: two are arrays of x and y vertices, four are the limits
  // of a rectangle.
  if (data == 3) return kErrTooFewArgin;
  if (data != 2 && data != 4) return kErrIllegal;
  if (data == 2) {
    double* x = nullptr;
    double* y = nullptr;
    int32_t nx = 0, ny = 0;
    status = ReadArray(ctx, args.At(0), &x, &nx);
    if (status == 0) status = ReadArray(ctx, args.At(1), &y, &ny);
    if (status != 0) return status;
    if (nx != ny) return kErrIncompSize;
    // The payload is the vertex count, then all x, then all y, hence 2 * nx + 1.
    if (!RecordsFit(t, kRecordHeaderDoubles + 2 * int64_t{nx} + 1)) return kKxPlotOverflow;
    status = BeginSectionIfEmpty(t);
    if (status != 0) return status;
    const int32_t at = BeginRecord(t, kDlActiveRegion, id, -1, 2 * nx + 1);
    double* p = t->data + at + kRecordHeaderDoubles;
    p[kActiveRegionCount] = nx;
    std::copy(x, x + nx, p + kActiveRegionVertices);
    std::copy(y, y + nx, p + kActiveRegionVertices + nx);
  } else {
    double b[4] = {};
    for (int j = 0; j < 4; ++j) {
      status = args.RealScalar(j, &b[j]);
      if (status != 0) return status;
    }
    if (!RecordsFit(t, kRecordHeaderDoubles + 9)) return kKxPlotOverflow;
    status = BeginSectionIfEmpty(t);
    if (status != 0) return status;
    const int32_t at = BeginRecord(t, kDlActiveRegion, id, -1, 9);
    // The limits become a polygon of four corners in order around the rectangle. Limits 0, 2, 1, 3
    // give (0, 1), (2, 1), (2, 3) and (0, 3).
    const double v[9] = {4, b[0], b[1], b[1], b[0], b[2], b[2], b[3], b[3]};
    std::copy(v, v + 9, t->data + at + kRecordHeaderDoubles);
  }
  PopValues(ctx, nargin);
  return kOk;
}

// --- bar and barh -----------------------------------------------------------------------

enum BarKind : int { kBarGrouped, kBarStacked, kBarInterleaved };

Status ReadBarKind(InterpreterContext* ctx, int position, BarKind* kind) {
  char text[8] = {};
  int32_t length = 0;
  Status status = GetStringArgToBuffer(ctx, position, text, sizeof text, &length);
  if (status == kErrObjTooLarge) status = kOk;  // only the first letter counts
  if (status != 0) {
    // Text that cannot be read into the byte buffer is read as UTF-16. A first unit outside ASCII
    // becomes '?', which matches no kind and ends in kErrUnknownOpt.
    char16_t* units = nullptr;
    status = GetWideStringArg(ctx, position, &units, &length);
    if (status != 0) return status;
    text[0] = length > 0 && units[0] < 128 ? static_cast<char>(units[0]) : '?';
  }
  // Setting bit 0x20 turns an ASCII capital into its small letter, so "Stacked" and "stacked" are
  // the same. Empty text means grouped.
  const char c = length == 0 ? 'g' : static_cast<char>(text[0] | 0x20);
  if (c == 'g') *kind = kBarGrouped;
  else if (c == 's') *kind = kBarStacked;
  else if (c == 'i') *kind = kBarInterleaved;
  else return kErrUnknownOpt;
  return kOk;
}

// The black here is a placeholder: while kStyleDefaultColor is set, BuildBars replaces it with a
// colour of the cycle for each series.
StyleRecord BarDefaultStyle() {
  StyleRecord s{};
  InitDefaultStyle(&s);
  s.lineStyle = 0;
  s.flags = kStyleDefaultColor | kStyleFill;
  s.color = s.fillColor = Rgba{0, 0, 0, 255};
  return s;
}

Status BuildBars(InterpreterContext* ctx, int nargin, PlotTarget* t, bool horizontal) {
  double id = -1;
  Status status = TakePlotArguments(ctx, &nargin, &id, true);
  if (status != 0) return status;
  const Args args = ArgsOf(ctx, nargin);
  int inputs = nargin;
  // A last number is read as the id only with four inputs or more; with fewer it stays among the
  // ordinary inputs. Lowering `inputs` does not disturb args, which was made with the full count
  // and so still finds the right positions.
  if (inputs >= 4 && IsPlainDouble(ArgDescriptor(ctx, 0).flags)) {
    status = GetRealScalarArg(ctx, 0, &id);
    if (status != 0) return status;
    --inputs;
  }
  // The first text or structure ends the numeric inputs. A text there is the kind, with a style
  // allowed after it; a structure is the style itself.
  int textAt = inputs;
  for (int i = 0; i < inputs; ++i) {
    if (args.IsChar(i) || args.IsStruct(i)) {
      textAt = i;
      break;
    }
  }
  const int numeric = textAt;
  if (numeric < 1 || numeric > 3) return kErrBadArg;
  BarKind kind = kBarGrouped;
  int styleAt = -1;
  if (textAt < inputs) {
    if (args.IsChar(textAt)) {
      status = ReadBarKind(ctx, args.At(textAt), &kind);
      if (status != 0) return status;
      if (textAt + 1 < inputs) styleAt = textAt + 1;
    } else {
      styleAt = textAt;
    }
  }
  const StyleRecord base = BarDefaultStyle();
  StyleRecord* styles = nullptr;
  int32_t k = 0;
  if (styleAt >= 0) {
    // Named style options after a text style were gathered into a
    // structure after the last input: they apply over the text's styles.
    const int stylePosition = args.At(styleAt);
    const int namedPosition = args.At(styleAt + 1);
    const bool named = styleAt + 1 < inputs && IsCharArg(ctx, stylePosition) &&
                       IsStructArg(ctx, namedPosition) && IsStyleArgument(ctx, namedPosition);
    status = ParseStyleArgument(ctx, stylePosition, &base, &styles, &k);
    if (status != 0) return status;
    // A colour given without a line style is meant for the bars, so it also becomes the fill. This
    // runs before the named options are laid over, which can then still change it.
    for (int32_t j = 0; j < k; ++j) {
      StyleRecord& s = styles[j];
      if (static_cast<uint8_t>(s.lineStyle) <= ' ' && !(s.flags & kStyleDefaultColor)) {
        s.fillColor = s.color;
        s.flags |= kStyleFill;
      }
    }
    if (named) {
      status = OverlayStyleStructure(ctx, namedPosition, stylePosition, k, &styles);
      if (status != 0) return status;
    }
  }
  // g is the width of a bar relative to the distance between bars, and o is the share of the
  // position step that a whole group fills. An empty width input keeps both defaults, and one
  // value changes only g.
  double g = 0.8, o = 0.8;
  if (numeric == 3) {
    double* w = nullptr;
    int32_t nw = 0;
    status = ReadArray(ctx, args.At(2), &w, &nw);
    if (status != 0) return status;
    if (nw > 2) return kErrBadSize;
    if (nw >= 1) g = w[0];
    if (nw == 2) o = w[1];
  }
  PlotMatrix y, x;
  // The values are the only numeric input, or the second of two or three
  // (after the positions, before the width).
  status = ReadPlotMatrix(ctx, args.At(numeric >= 2 ? 1 : 0), &y);
  if (status == 0 && numeric >= 2) status = ReadPlotMatrix(ctx, args.At(0), &x);
  if (status != 0) return status;
  const int32_t d = y.cols;
  int32_t series = y.rows;
  const bool hasX = numeric >= 2 && x.rows * x.cols > 0;
  if (hasX && x.cols != d) return kErrIncompSize;
  const bool interleaved = kind == kBarInterleaved;
  // Interleaved rows come in pairs, so the number of series is half the number of rows and an odd
  // count is refused.
  if (interleaved) {
    if (series % 2 != 0) return kErrBadSize;
    series /= 2;
  }
  // The step between bars comes from the first two positions of the first row. Without positions,
  // or with a single one, it is 1.
  const double s = hasX && d >= 2 ? MatrixAt(x, 0, 1) - MatrixAt(x, 0, 0) : 1;
  double width = 0, shift = 0, spacing = 0;
  if (kind == kBarStacked) {
    width = g;
    // Running totals down the rows, made in place: row r - 1 already holds its total when row r
    // adds it. A column 1, 2, 3 becomes 1, 3, 6.
    for (int32_t r = 1; r < y.rows; ++r) {
      for (int32_t c = 0; c < d; ++c) y.re[int64_t{r} * y.cols + c] += MatrixAt(y, r - 1, c);
    }
  } else if (series <= 1) {
    width = g * s;
  } else {
    // Chosen so that the group, from the left edge of its first bar to the right edge of its last,
    // is exactly o * s wide. Two series with g = o = 0.8 and s = 1 give spacing 0.444, width 0.356
    // and shift -0.222, so the bars are centred at -0.222 and +0.222 around the position.
    spacing = o * s / (g + series - 1);
    width = g * spacing;
    shift = width / 2 - o * s / 2;
  }
  const int32_t recordCount = kind == kBarStacked ? y.rows : series;
  const int64_t each = 11 + int64_t{interleaved ? 3 : 2} * d;
  if (!RecordsFit(t, each * recordCount)) return kKxPlotOverflow;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  // The automatic scale: the values (and 0 unless interleaved) on the
  // value axis, the bars' extent on the position axis.
  uint8_t* sp = t->sp;
  // Starting at 0 keeps the foot of the bars in view. Interleaved bars bring their own bases, so
  // their range starts empty and is set by the data.
  double vlo = interleaved ? HUGE_VAL : 0, vhi = interleaved ? -HUGE_VAL : 0;
  for (int64_t i = 0; i < int64_t{y.rows} * d; ++i) {
    if (!std::isfinite(y.re[i])) continue;
    vlo = std::min(vlo, y.re[i]);
    vhi = std::max(vhi, y.re[i]);
  }
  const double spread = (series > 0 ? series - 1 : 0) * spacing;
  // Without given positions the columns stand at 1 to d. Two series and three columns at the
  // default widths reach from 0.6 to 3.4.
  double plo = shift + 1 - width / 2, phi = shift + d + spread + width / 2;
  if (hasX) {
    const int64_t n = int64_t{x.rows} * x.cols;
    double xmin = x.re[0], xmax = x.re[0];
    for (int64_t i = 1; i < n; ++i) {
      xmin = std::min(xmin, x.re[i]);
      xmax = std::max(xmax, x.re[i]);
    }
    plo = xmin + shift - width / 2;
    phi = xmax + shift + spread + width / 2;
  }
  if (d > 0 && y.rows > 0) {
    if (horizontal) Widen2D(sp, vlo, vhi, plo, phi);
    else Widen2D(sp, plo, phi, vlo, vhi);
  }
  const int32_t flags = (horizontal ? kBarsHorizontal : 0) | (interleaved ? kBarsOwnBases : 0);
  for (int32_t j = 0; j < recordCount; ++j) {
    // Stacked series go from the last row to the first.
    const int32_t seriesIndex = kind == kBarStacked ? recordCount - 1 - j : j;
    const int32_t row = interleaved ? 2 * seriesIndex : seriesIndex;
    // A copy, because several series can share one entry of styles and the colour put in below
    // belongs to this series only.
    StyleRecord st = k > 0 ? styles[seriesIndex % k] : base;
    if (st.flags & kStyleDefaultColor) {
      st.flags = static_cast<uint8_t>(st.flags & ~kStyleDefaultColor);
      st.color = st.fillColor = kPlotColorCycle[seriesIndex % 7];
    }
    const int32_t at = BeginRecord(t, kDlBars, id, row + 1, static_cast<int32_t>(each) - 4);
    PackStyleIntoRecord(st, t->data, at, true);
    double* p = t->data + at + kRecordHeaderDoubles;
    p[kBarMode] = flags;
    p[kBarWidth] = width;
    p[kBarCount] = d;
    const double offset = kind == kBarStacked ? 0 : shift + seriesIndex * spacing;
    // One row of positions serves all series. With more rows each series has its own, and series
    // beyond the last row reuse that row.
    const int32_t xr = hasX && x.rows > 1 ? std::min(seriesIndex, x.rows - 1) : 0;
    double* pos = p + kBarPositions;
    for (int32_t c = 0; c < d; ++c) pos[c] = (hasX ? MatrixAt(x, xr, c) : c + 1) + offset;
    double* values = pos + d;
    // The arrays follow one another in the record: positions, then for interleaved bars the second
    // row of the pair, then the row itself. For other kinds the values come straight after the
    // positions.
    if (interleaved) {
      for (int32_t c = 0; c < d; ++c) values[c] = MatrixAt(y, row + 1, c);
      values += d;
    }
    for (int32_t c = 0; c < d; ++c) values[c] = MatrixAt(y, row, c);
  }
  PopValues(ctx, nargin);
  return kOk;
}

// RunPlotBuilder takes a plain function pointer without room for an extra flag, so these four
// wrappers fix the flag for the shared builders.
Status BuildLines2D(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildInfiniteLines(ctx, nargin, t, false);
}
Status BuildLines3D(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildInfiniteLines(ctx, nargin, t, true);
}
Status BuildVerticalBars(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildBars(ctx, nargin, t, false);
}
Status BuildHorizontalBars(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildBars(ctx, nargin, t, true);
}

}  // namespace

Status line(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildLines2D);
}
Status line3(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildLines3D);
}
Status circle(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildCircles);
}
Status activeregion(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildActiveRegion);
}
Status bar(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildVerticalBars);
}
Status barh(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildHorizontalBars);
}

}  // namespace kx
