// contour and contour3. Each level is traced edge by edge through the grid
// cells, the higher values always on the right-hand side of the direction
// of travel, so that every crossing belongs to exactly one line and each
// line is traced once. The marks of the vertical edges crossed rightwards
// (one byte per grid point) live in the free space of the data stack; the
// points of a line are written straight into the open display list, so a
// list too short for the lines reports 10001 with nothing kept and the
// handler engine grows the plot region and runs the command again.
#include "graphics/figure/contour_plots.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/framework/framework_errors.h"
#include "engine/core/args.h"
#include "engine/core/numconv.h"
#include "engine/core/push.h"
#include "engine/core/stack.h"
#include "engine/core/status.h"
#include "graphics/figure/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "graphics/figure/plot_style.h"
#include "graphics/figure/scales.h"
#include "graphics/figure/subplot_record.h"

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

// Traces one line from the edge p-q (p low on the left, q high on the
// right of the direction (di, dj)). False when the points do not fit.
bool TraceLine(ContourGrid* g, Corner p, Corner q, int32_t di, int32_t dj, PointSink* sink) {
  double x = 0, y = 0;
  CrossingPoint(*g, p, q, &x, &y);
  if (!AddPoint(sink, x, y)) return false;
  // A vertical edge crossed rightwards has its high corner q in the lower
  // row: its mark sits at q.
  if (dj == 1) g->marks[int64_t{q.i} * g->nc + q.j] = 1;
  // Every step crosses a new edge; a line crosses each edge at most once
  // in each direction, which bounds the walk.
  const int64_t maxSteps = 4 * int64_t{g->nr} * g->nc + 4;
  for (int64_t step = 0; step < maxSteps; ++step) {
    const Corner fl{p.i + di, p.j + dj};
    const Corner fr{q.i + di, q.j + dj};
    if (fl.i < 0 || fl.i >= g->nr || fl.j < 0 || fl.j >= g->nc) return true;
    const bool frHigh = High(*g, fr.i, fr.j);
    const bool flHigh = High(*g, fl.i, fl.j);
    if (frHigh && flHigh) {  // turn left
      const int32_t ndi = dj, ndj = -di;
      q = fl;
      di = ndi;
      dj = ndj;
    } else if (frHigh) {  // straight on
      p = fl;
      q = fr;
    } else {  // turn right
      const int32_t ndi = -dj, ndj = di;
      p = fr;
      di = ndi;
      dj = ndj;
    }
    CrossingPoint(*g, p, q, &x, &y);
    if (!AddPoint(sink, x, y)) return false;
    if (dj == 1) {  // back on a marked edge: the line is closed
      uint8_t* mark = &g->marks[int64_t{q.i} * g->nc + q.j];
      if (*mark) return true;
      *mark = 1;
    }
    if (OnBorder(*g, p, q)) return true;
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
};

// Traces one line into a record at the used length; false (nothing kept)
// when the record and its scratch do not fit.
bool WriteLine(ContourWriter* w, Corner p, Corner q, int32_t di, int32_t dj) {
  PlotTarget* t = w->t;
  const int32_t at = t->used;
  const int64_t head = kRecordHeaderDoubles + kStyleLongDoubles + 1;
  // Room for 3n doubles: the record's points and the scratch of the split.
  const int64_t room = (int64_t{t->capacity} - 1 - at - head) / 3;
  if (room < 1) return false;
  PointSink sink{t->data + at + head, room, 0};
  if (!TraceLine(&w->g, p, q, di, dj, &sink)) return false;
  const int64_t n = sink.n;
  SplitPoints(sink.out, n, w->threeD, w->g.level);
  const int32_t per = w->threeD ? 3 : 2;
  BeginRecord(t, w->threeD ? kDlLine3D : kDlLine2D, -1, -1,
              static_cast<int32_t>(kStyleLongDoubles + 1 + per * n));
  PackStyleIntoRecord(w->style, t->data, at, false);
  t->data[at + head - 1] = static_cast<double>(n);
  return true;
}

// All lines of the current level, in the order of their start edges.
bool TraceLevel(ContourWriter* w) {
  ContourGrid& g = w->g;
  std::memset(g.marks, 0, static_cast<size_t>(int64_t{g.nr} * g.nc));
  const int32_t top = g.nr - 1, right = g.nc - 1;
  const double v = g.level;
  for (int32_t j = 0; j + 1 < g.nc; ++j) {
    if (Zat(g, 0, j) <= v && v < Zat(g, 0, j + 1) && !WriteLine(w, {0, j}, {0, j + 1}, 1, 0)) {
      return false;
    }
  }
  for (int32_t j = 0; j + 1 < g.nc; ++j) {
    if (Zat(g, top, j + 1) < v && v <= Zat(g, top, j) &&
        !WriteLine(w, {top, j + 1}, {top, j}, -1, 0)) {
      return false;
    }
  }
  for (int32_t i = 0; i + 1 < g.nr; ++i) {
    if (Zat(g, i + 1, 0) < v && v <= Zat(g, i, 0) && !WriteLine(w, {i + 1, 0}, {i, 0}, 0, 1)) {
      return false;
    }
  }
  for (int32_t i = 0; i + 1 < g.nr; ++i) {
    if (Zat(g, i, right) <= v && v < Zat(g, i + 1, right) &&
        !WriteLine(w, {i, right}, {i + 1, right}, 0, -1)) {
      return false;
    }
  }
  for (int32_t i = 0; i + 1 < g.nr; ++i) {
    for (int32_t j = 1; j < right; ++j) {
      if (g.marks[int64_t{i} * g.nc + j] == 0 && Zat(g, i + 1, j) < v && v <= Zat(g, i, j) &&
          !WriteLine(w, {i + 1, j}, {i, j}, 0, 1)) {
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
  if (threeD) sp[kSp3D] = 1;
  ExtendAutoScale(sp, xs, ys, threeD ? zs : nullptr, 2);
}

int BuildContour(InterpreterContext* ctx, int nargin, PlotTarget* t, bool threeD) {
  int status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  const StyleRecord base = WindowDrawStyle(t->window);
  StyleRecord* styles = nullptr;
  int32_t k = 0;
  if (nargin == 4) {
    status = ParseStyleArgument(ctx, 0, &base, &styles, &k);
    if (status != 0) return status;
  }
  PlotMatrix z, rect, levels;
  status = ReadPlotMatrix(ctx, nargin - 1, &z);
  if (status == 0 && nargin >= 2) status = ReadPlotMatrix(ctx, nargin - 2, &rect);
  if (status == 0 && nargin >= 3) status = ReadPlotMatrix(ctx, nargin - 3, &levels);
  if (status != 0) return status;
  const int64_t rectCount = int64_t{rect.rows} * rect.cols;
  if (rectCount != 0 && rectCount != 4) return kErrBadSize;
  const int64_t gridPoints = int64_t{z.rows} * z.cols;
  int64_t freeBytes = 0;
  double* freeSpace = nullptr;
  GetFreeDataSpace(ctx, &freeBytes, &freeSpace);
  if (freeBytes < gridPoints) return kErrDataOverflow;

  ContourWriter w{t, {}, threeD, base};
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
  for (int32_t m = 0; hasCells && m < lv.count; ++m) {
    w.style = k > 0 ? styles[m % k] : base;
    if (w.style.flags & kStyleDefaultColor) {
      w.style.flags &= static_cast<uint8_t>(~kStyleDefaultColor);
      w.style.color = kContourColorCycle[m % 7];
      w.style.fillColor = kContourColorCycle[m % 7];
    }
    g.level = LevelAt(lv, m);
    if (!TraceLevel(&w)) {
      t->used = start;
      return kKxPlotOverflow;
    }
  }
  ExtendContourScale(t->sp, g, lv, threeD);
  PopValues(ctx, nargin);
  return 0;
}

int Build2D(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildContour(ctx, nargin, t, false);
}
int Build3D(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildContour(ctx, nargin, t, true);
}

}  // namespace

int contour(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &Build2D);
}

int contour3(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &Build3D);
}

}  // namespace kx
