// contour and contour3. Each level is traced edge by edge through the grid
// cells, the higher values always on the right-hand side of the direction
// of travel, so that every crossing belongs to exactly one line and each
// line is traced once. The marks of the vertical edges crossed rightwards
// (one byte per grid point) live in the free space of the data stack; the
// points of a line are written straight into the open display list, so a
// list too short for the lines reports kKxPlotOverflow with nothing kept and the
// handler engine grows the plot region and runs the command again.
#include "graphics/figure/contour_plots.h"

#include <algorithm>
#include <cmath>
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

// The colours of levels whose style has no colour of its own.
constexpr Rgba kContourColorCycle[7] = {
    {0, 0, 0, 255},   {0, 0, 255, 255},   {255, 0, 0, 255},  {255, 0, 255, 255},
    {0, 128, 0, 255}, {0, 255, 255, 255}, {255, 255, 0, 255},
};

constexpr int32_t kMaxContourLevels = 100;
constexpr int32_t kDefaultContourLevels = 7;

// The grid, its placement and the level being traced.
struct ContourGrid {
  const double* z;  // row by row
  int32_t nr, nc;
  double xmin, xmax, ymin, ymax;
  double level;
  uint8_t* marks;  // one per grid point: vertical edge (i, j) crossed rightwards
};

inline double Zat(const ContourGrid& g, int32_t i, int32_t j) {
  return g.z[int64_t{i} * g.nc + j];
}
inline bool High(const ContourGrid& g, int32_t i, int32_t j) { return g.level < Zat(g, i, j); }

// A grid corner (row i, column j).
struct Corner {
  int32_t i, j;
};

// The crossing point of the level on the edge between two neighbouring
// corners, interpolated from the corner with the lower indices.
void CrossingPoint(const ContourGrid& g, Corner p, Corner q, double* x, double* y) {
  if (q.i < p.i || q.j < p.j) std::swap(p, q);
  const double a = Zat(g, p.i, p.j), b = Zat(g, q.i, q.j);
  const double s = a == b ? 0.0 : (g.level - a) / (b - a);
  const double col = p.j + (q.j - p.j) * s;
  const double row = p.i + (q.i - p.i) * s;
  *x = g.xmin + (g.xmax - g.xmin) * col / (g.nc - 1);
  *y = g.ymin + (g.ymax - g.ymin) * row / (g.nr - 1);
}

bool OnBorder(const ContourGrid& g, Corner p, Corner q) {
  if (p.i == q.i) return p.i == 0 || p.i == g.nr - 1;
  return p.j == 0 || p.j == g.nc - 1;
}

// Where the points of a line go: interleaved (x, y) pairs from `out`, at
// most `room` of them.
struct PointSink {
  double* out;
  int64_t room;
  int64_t n;
};

bool AddPoint(PointSink* s, double x, double y) {
  if (s->n >= s->room) return false;
  s->out[2 * s->n] = x;
  s->out[2 * s->n + 1] = y;
  ++s->n;
  return true;
}

// Marks per grid point (bits): the vertical edge below it crossed
// rightwards; the horizontal and the vertical border edge at it used as
// the start of a line (filled levels only).
enum ContourMark : uint8_t {
  kMarkRightwards = 0x1,
  kMarkHorizontalStart = 0x2,
  kMarkVerticalStart = 0x4,
};

inline uint8_t& MarkAt(ContourGrid* g, Corner c) { return g->marks[int64_t{c.i} * g->nc + c.j]; }

// An edge with its orientation: p low on the left, q high on the right of
// the direction (di, dj).
struct Crossing {
  Corner p, q;
  int32_t di, dj;
};

// The border edges in clockwise order (x to the right, y up): down the
// right column, left along the bottom row, up the left column, right
// along the top row.
int32_t BorderLength(const ContourGrid& g) { return 2 * (g.nr - 1) + 2 * (g.nc - 1); }

// Border edge w, oriented as a line starting there would be; true when
// the start condition of its border holds.
bool BorderStart(const ContourGrid& g, int32_t w, Crossing* c) {
  const int32_t top = g.nr - 1, right = g.nc - 1;
  const double v = g.level;
  if (w < g.nr - 1) {  // right column
    const int32_t i = g.nr - 2 - w;
    *c = {{i, right}, {i + 1, right}, 0, -1};
    return Zat(g, i, right) <= v && v < Zat(g, i + 1, right);
  }
  w -= g.nr - 1;
  if (w < g.nc - 1) {  // bottom row
    const int32_t j = g.nc - 2 - w;
    *c = {{0, j}, {0, j + 1}, 1, 0};
    return Zat(g, 0, j) <= v && v < Zat(g, 0, j + 1);
  }
  w -= g.nc - 1;
  if (w < g.nr - 1) {  // left column
    *c = {{w + 1, 0}, {w, 0}, 0, 1};
    return Zat(g, w + 1, 0) < v && v <= Zat(g, w, 0);
  }
  w -= g.nr - 1;  // top row
  *c = {{top, w + 1}, {top, w}, -1, 0};
  return Zat(g, top, w + 1) < v && v <= Zat(g, top, w);
}

// The walk index of a border edge.
int32_t BorderIndex(const ContourGrid& g, Corner p, Corner q) {
  if (p.i == q.i) {
    const int32_t j = std::min(p.j, q.j);
    if (p.i == 0) return (g.nr - 1) + (g.nc - 2 - j);
    return 2 * (g.nr - 1) + (g.nc - 1) + j;
  }
  const int32_t i = std::min(p.i, q.i);
  if (p.j == g.nc - 1) return g.nr - 2 - i;
  return (g.nr - 1) + (g.nc - 1) + i;
}

// Marks a border start edge as used; false when it was used already.
bool ClaimBorderStart(ContourGrid* g, const Crossing& c) {
  const bool horizontal = c.p.i == c.q.i;
  const Corner at{std::min(c.p.i, c.q.i), std::min(c.p.j, c.q.j)};
  const uint8_t bit = horizontal ? kMarkHorizontalStart : kMarkVerticalStart;
  uint8_t& m = MarkAt(g, at);
  if (m & bit) return false;
  m |= bit;
  return true;
}

// The grid corner that ends the border segment before walk index w, when
// w starts a segment.
bool CornerBefore(const ContourGrid& g, int32_t w, double* x, double* y) {
  const int32_t r = g.nr - 1, c = g.nc - 1;
  if (w == r) {
    *x = g.xmax, *y = g.ymin;
  } else if (w == r + c) {
    *x = g.xmin, *y = g.ymin;
  } else if (w == 2 * r + c) {
    *x = g.xmin, *y = g.ymax;
  } else if (w == 0) {
    *x = g.xmax, *y = g.ymax;
  } else {
    return false;
  }
  return true;
}

// Result of one stretch of tracing inside the grid.
enum StretchEnd { kStretchClosed, kStretchBorder, kStretchFull };

StretchEnd TraceStretch(ContourGrid* g, Crossing* c, PointSink* sink) {
  double x = 0, y = 0;
  CrossingPoint(*g, c->p, c->q, &x, &y);
  if (!AddPoint(sink, x, y)) return kStretchFull;
  // A vertical edge crossed rightwards has its high corner q in the lower
  // row: its mark sits at q.
  if (c->dj == 1) MarkAt(g, c->q) |= kMarkRightwards;
  // Every step crosses a new edge; a line crosses each edge at most once
  // in each direction, which bounds the walk.
  const int64_t maxSteps = 4 * int64_t{g->nr} * g->nc + 4;
  for (int64_t step = 0; step < maxSteps; ++step) {
    const Corner fl{c->p.i + c->di, c->p.j + c->dj};
    const Corner fr{c->q.i + c->di, c->q.j + c->dj};
    if (fl.i < 0 || fl.i >= g->nr || fl.j < 0 || fl.j >= g->nc) return kStretchBorder;
    const bool frHigh = High(*g, fr.i, fr.j);
    const bool flHigh = High(*g, fl.i, fl.j);
    if (frHigh && flHigh) {  // turn left
      *c = {c->p, fl, c->dj, -c->di};
    } else if (frHigh) {  // straight on
      *c = {fl, fr, c->di, c->dj};
    } else {  // turn right
      *c = {fr, c->q, -c->dj, c->di};
    }
    CrossingPoint(*g, c->p, c->q, &x, &y);
    if (!AddPoint(sink, x, y)) return kStretchFull;
    if (c->dj == 1) {  // back on a marked edge: the line is closed
      uint8_t& mark = MarkAt(g, c->q);
      if (mark & kMarkRightwards) return kStretchClosed;
      mark |= kMarkRightwards;
    }
    if (OnBorder(*g, c->p, c->q)) return kStretchBorder;
  }
  return kStretchClosed;
}

// Traces one line from the crossing c. A line of a filled level that
// reaches the border follows it clockwise, adding the corners it passes,
// and goes inside again at the next border edge where a line could start,
// until it comes back to its start edge (start: its walk index, -1 for a
// line started inside). False when the points do not fit.
bool TraceLine(ContourGrid* g, Crossing c, bool fill, int32_t start, PointSink* sink) {
  const int32_t length = BorderLength(*g);
  // Each return to the border goes inside again at another start edge.
  for (int32_t round = 0; round <= length; ++round) {
    const StretchEnd end = TraceStretch(g, &c, sink);
    if (end == kStretchFull) return false;
    if (end == kStretchClosed || !fill) return true;
    const int32_t exit = BorderIndex(*g, c.p, c.q);
    bool inside = false;
    for (int32_t s = 1; s <= length && !inside; ++s) {
      const int32_t w = (exit + s) % length;
      double x = 0, y = 0;
      if (CornerBefore(*g, w, &x, &y) && !AddPoint(sink, x, y)) return false;
      Crossing next;
      if (!BorderStart(*g, w, &next)) continue;
      if (w == start) {
        CrossingPoint(*g, next.p, next.q, &x, &y);
        return AddPoint(sink, x, y);
      }
      if (ClaimBorderStart(g, next)) {
        c = next;
        inside = true;
      }
    }
    if (!inside) return true;
  }
  return true;
}

// The levels: the levels input as given, or n levels spread evenly inside
// the range of Z.
struct ContourLevels {
  const double* given;
  int32_t count;
  double zmin, zmax;
};

double LevelAt(const ContourLevels& lv, int32_t m) {
  if (lv.given != nullptr) return lv.given[m];
  return lv.zmin + (lv.zmax - lv.zmin) * (m + 1) / (lv.count + 1);
}

void ZRange(const double* z, int64_t n, double* lo, double* hi) {
  *lo = INFINITY;
  *hi = -INFINITY;
  for (int64_t k = 0; k < n; ++k) {
    if (z[k] < *lo) *lo = z[k];
    if (z[k] > *hi) *hi = z[k];
  }
  if (*lo > *hi) *lo = *hi = 0;
}

int ReadLevels(const PlotMatrix& m, const double* z, int64_t zn, ContourLevels* lv) {
  ZRange(z, zn, &lv->zmin, &lv->zmax);
  lv->given = nullptr;
  const int64_t n = int64_t{m.rows} * m.cols;
  if (!m.given || n == 0) {
    lv->count = kDefaultContourLevels;
  } else if (n == 1) {
    const double k = std::isnan(m.re[0]) ? 0.0 : std::clamp(m.re[0], 0.0, double{kMaxContourLevels});
    lv->count = DoubleToInt32Saturate(k);
  } else if (n == 2 && m.re[0] == m.re[1]) {
    lv->given = m.re;
    lv->count = 1;
  } else {
    lv->given = m.re;
    lv->count = static_cast<int32_t>(n);
  }
  return 0;
}

// Turns the interleaved points at p[0 .. 2n) into n x values then n y
// values (then n z values equal to the level in 3-D), using the n doubles
// after them as scratch.
void SplitPoints(double* p, int64_t n, bool threeD, double level) {
  double* scratch = p + 2 * n;
  for (int64_t k = 0; k < n; ++k) scratch[k] = p[2 * k + 1];
  for (int64_t k = 0; k < n; ++k) p[k] = p[2 * k];
  std::memmove(p + n, scratch, static_cast<size_t>(n) * sizeof(double));
  if (threeD) std::fill(p + 2 * n, p + 3 * n, level);
}

// The state of one call: the target, the grid and the record being built.
struct ContourWriter {
  PlotTarget* t;
  ContourGrid g;
  bool threeD;
  StyleRecord style;
  bool fill;  // the level's style fills: lines close along the border
};

// Traces one line into a record at the used length; false (nothing kept)
// when the record and its scratch do not fit.
bool WriteLine(ContourWriter* w, const Crossing& c, int32_t start) {
  PlotTarget* t = w->t;
  const int32_t at = t->used;
  const int64_t head = kRecordHeaderDoubles + kPointRunPoints;
  // Room for 3n doubles: the record's points and the scratch of the split.
  const int64_t room = (int64_t{t->capacity} - 1 - at - head) / 3;
  if (room < 1) return false;
  PointSink sink{t->data + at + head, room, 0};
  if (!TraceLine(&w->g, c, w->fill, start, &sink)) return false;
  const int64_t n = sink.n;
  SplitPoints(sink.out, n, w->threeD, w->g.level);
  const int32_t per = w->threeD ? 3 : 2;
  BeginRecord(t, w->threeD ? kDlLine3D : kDlLine2D, -1, -1,
              static_cast<int32_t>(kPointRunPoints + per * n));
  PackStyleIntoRecord(w->style, t->data, at, false);
  t->data[at + kRecordHeaderDoubles + kPointRunCount] = static_cast<double>(n);
  return true;
}

// All lines of the current level: from the border edges (bottom row,
// top row, left column, right column, each in its own order) where the
// level is crossed with the higher values on the right, then from the
// interior vertical edges not crossed yet.
bool TraceLevel(ContourWriter* w) {
  ContourGrid& g = w->g;
  std::memset(g.marks, 0, static_cast<size_t>(int64_t{g.nr} * g.nc));
  const int32_t r = g.nr - 1, c = g.nc - 1;
  // Walk indices of the first edge of each border in the start order.
  struct Side {
    int32_t first, count;
    bool backwards;
  };
  const Side sides[4] = {{r + c - 1, c, true},      // bottom, j = 0 .. nc - 2
                         {2 * r + c, c, false},     // top
                         {r + c, r, false},         // left, i = 0 .. nr - 2
                         {r - 1, r, true}};         // right
  for (const Side& side : sides) {
    for (int32_t k = 0; k < side.count; ++k) {
      const int32_t index = side.backwards ? side.first - k : side.first + k;
      Crossing start;
      if (!BorderStart(g, index, &start) || !ClaimBorderStart(&g, start)) continue;
      if (!WriteLine(w, start, index)) return false;
    }
  }
  for (int32_t i = 0; i < r; ++i) {
    for (int32_t j = 1; j < c; ++j) {
      if ((g.marks[int64_t{i} * g.nc + j] & kMarkRightwards) == 0 && Zat(g, i + 1, j) < g.level &&
          g.level <= Zat(g, i, j) && !WriteLine(w, {{i + 1, j}, {i, j}, 0, 1}, -1)) {
        return false;
      }
    }
  }
  return true;
}

// The automatic limits: the two corners, with z the first and last level
// (given levels) or the range of Z (contour3 only).
void ExtendContourScale(uint8_t* sp, const ContourGrid& g, const ContourLevels& lv, bool threeD) {
  const double xs[2] = {g.xmin, g.xmax};
  const double ys[2] = {g.ymin, g.ymax};
  double zs[2] = {lv.zmin, lv.zmax};
  if (lv.given != nullptr && lv.count > 0) {
    zs[0] = lv.given[0];
    zs[1] = lv.given[lv.count - 1];
  }
  if (threeD) WriteField(sp, kSp3D, 1);
  ExtendAutoScale(sp, xs, ys, threeD ? zs : nullptr, 2);
}

// The style of level m: element m mod k of the style argument, or the
// default; without a colour of its own it takes the level's cycle colour.
StyleRecord LevelStyle(const StyleRecord* styles, int32_t k, const StyleRecord& base, int32_t m) {
  StyleRecord style = k > 0 ? styles[m % k] : base;
  if (style.flags & kStyleDefaultColor) {
    style.flags &= static_cast<uint8_t>(~kStyleDefaultColor);
    style.color = kContourColorCycle[m % 7];
    style.fillColor = kContourColorCycle[m % 7];
  }
  return style;
}

// The background rectangle in the style of the highest filled level below
// the smallest value of Z (the first such level on a tie). False when it
// does not fit.
bool AppendBackground(PlotTarget* t, const ContourGrid& g, const ContourLevels& lv,
                      const StyleRecord* styles, int32_t k, const StyleRecord& base) {
  int32_t chosen = -1;
  for (int32_t m = 0; m < lv.count; ++m) {
    const StyleRecord style = LevelStyle(styles, k, base, m);
    const double v = LevelAt(lv, m);
    if ((style.flags & kStyleFill) && v < lv.zmin && (chosen < 0 || v > LevelAt(lv, chosen))) {
      chosen = m;
    }
  }
  if (chosen < 0) return true;
  // The border as a closed run of four points.
  constexpr int32_t kBorderPayload = kPointRunPoints + 2 * 4;
  if (int64_t{t->used} + kRecordHeaderDoubles + kBorderPayload >= t->capacity) return false;
  const int32_t at = BeginRecord(t, kDlLine2D, -1, -1, kBorderPayload);
  PackStyleIntoRecord(LevelStyle(styles, k, base, chosen), t->data, at, false);
  double* q = t->data + at + kRecordHeaderDoubles + kPointRunCount;
  const double pts[9] = {4, g.xmin, g.xmin, g.xmax, g.xmax, g.ymin, g.ymax, g.ymax, g.ymin};
  std::copy(pts, pts + 9, q);
  return true;
}

// Absolute shoelace area of the closed point list of a line record.
double RecordArea(const double* record) {
  const double* q = record + kRecordHeaderDoubles;
  const int64_t n = static_cast<int64_t>(q[kPointRunCount]);
  const double* x = q + kPointRunPoints;
  const double* y = x + n;
  double sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t j = i + 1 < n ? i + 1 : 0;
    sum += x[i] * y[j] - x[j] * y[i];
  }
  return std::fabs(sum) / 2;
}

// Reorders the records from `first` on by decreasing area. The free list
// after them holds, per record, its start, its area and its place in the
// order, then a copy of the records. False when that room is missing.
bool OrderByArea(PlotTarget* t, int32_t first) {
  double* list = t->data;
  const int64_t total = t->used - first;
  int64_t count = 0;
  for (int64_t at = first; at < t->used; at += kRecordHeaderDoubles + static_cast<int64_t>(list[at + 3])) {
    ++count;
  }
  if (count < 2) return true;
  if (int64_t{t->used} + 3 * count + total >= t->capacity) return false;
  double* starts = list + t->used;
  double* areas = starts + count;
  double* order = areas + count;
  double* copy = order + count;
  int64_t r = 0;
  for (int64_t at = first; at < t->used; at += kRecordHeaderDoubles + static_cast<int64_t>(list[at + 3])) {
    starts[r] = static_cast<double>(at - first);
    areas[r] = RecordArea(list + at);
    order[r] = static_cast<double>(r);
    ++r;
  }
  std::sort(order, order + count, [areas](double a, double b) {
    return areas[static_cast<int64_t>(a)] > areas[static_cast<int64_t>(b)];
  });
  std::memcpy(copy, list + first, static_cast<size_t>(total) * sizeof(double));
  int64_t out = first;
  for (int64_t i = 0; i < count; ++i) {
    const double* rec = copy + static_cast<int64_t>(starts[static_cast<int64_t>(order[i])]);
    const int64_t size = kRecordHeaderDoubles + static_cast<int64_t>(rec[3]);
    std::memcpy(list + out, rec, static_cast<size_t>(size) * sizeof(double));
    out += size;
  }
  return true;
}

Status BuildContour(InterpreterContext* ctx, int nargin, PlotTarget* t, bool threeD) {
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  const StyleRecord base = WindowDrawStyle(t->window);
  StyleRecord* styles = nullptr;
  int32_t k = 0;
  if (nargin == 4) {
    status = ParseStyleArgument(ctx, 0, &base, &styles, &k);
    if (status != 0) return status;
  }
  const Args args = ArgsOf(ctx, nargin);
  PlotMatrix z, rect, levels;
  status = ReadPlotMatrix(ctx, args.At(0), &z);
  if (status == 0 && nargin >= 2) status = ReadPlotMatrix(ctx, args.At(1), &rect);
  if (status == 0 && nargin >= 3) status = ReadPlotMatrix(ctx, args.At(2), &levels);
  if (status != 0) return status;
  const int64_t rectCount = int64_t{rect.rows} * rect.cols;
  if (rectCount != 0 && rectCount != 4) return kErrBadSize;
  const int64_t gridPoints = int64_t{z.rows} * z.cols;
  int64_t freeBytes = 0;
  double* freeSpace = nullptr;
  GetFreeDataSpace(ctx, &freeBytes, &freeSpace);
  if (freeBytes < gridPoints) return kErrDataOverflow;

  ContourWriter w{t, {}, threeD, base, false};
  ContourGrid& g = w.g;
  g.z = z.re;
  g.nr = z.rows;
  g.nc = z.cols;
  g.marks = reinterpret_cast<uint8_t*>(freeSpace);
  g.xmin = 1;
  g.xmax = z.cols;
  g.ymin = 1;
  g.ymax = z.rows;
  if (rectCount == 4 && rect.re[0] != rect.re[1] && rect.re[2] != rect.re[3]) {
    g.xmin = rect.re[0];
    g.xmax = rect.re[1];
    g.ymin = rect.re[2];
    g.ymax = rect.re[3];
  }
  ContourLevels lv{};
  ReadLevels(levels, z.re, gridPoints, &lv);

  const int32_t start = t->used;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  // A grid of one row or one column has no cells: the marker alone.
  const bool hasCells = g.nr >= 2 && g.nc >= 2;
  const int32_t firstRecord = t->used;
  bool anyFill = false;
  for (int32_t m = 0; hasCells && m < lv.count; ++m) {
    w.style = LevelStyle(styles, k, base, m);
    w.fill = (w.style.flags & kStyleFill) != 0;
    anyFill = anyFill || w.fill;
    g.level = LevelAt(lv, m);
    if (!TraceLevel(&w)) {
      t->used = start;
      return kKxPlotOverflow;
    }
  }
  // Filled regions: the background below the lowest filled level, the
  // larger regions drawn first. A list too short for them is refused
  // (the handler engine grows it), never drawn with regions missing.
  if (hasCells && anyFill && !threeD &&
      (!AppendBackground(t, g, lv, styles, k, base) || !OrderByArea(t, firstRecord))) {
    t->used = start;
    return kKxPlotOverflow;
  }
  ExtendContourScale(t->sp, g, lv, threeD);
  PopValues(ctx, nargin);
  return kOk;
}

Status Build2D(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildContour(ctx, nargin, t, false);
}
Status Build3D(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildContour(ctx, nargin, t, true);
}

}  // namespace

Status contour(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &Build2D);
}

Status contour3(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &Build3D);
}

}  // namespace kx
