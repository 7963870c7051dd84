// Point runs, infinite lines, circles, ellipses, bars, root-locus branches
// and pcolor grids.
#include "graphics/render/plot_records.h"

#include <cmath>

#include "engine/status/kernel_stop.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/image.h"
#include "graphics/render/style_draw.h"

namespace kx {

namespace {

double Area(const uint8_t* sp, int i) { return ReadField(sp, kSpPlotArea[i]); }

bool Finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// The plotting area enlarged by the far distance: xmin, xmax, ymin, ymax.
void FarBox(const PlotDrawContext& pc, double box[4]) {
  // The two x edges and the two y edges may come in either order, hence fmin and fmax. With y
  // edges 400 and 50 and a far distance of 1000, the y limits become -950 and 1400.
  const double x0 = Area(pc.sp, 0), x1 = Area(pc.sp, 1);
  const double y0 = Area(pc.sp, 2), y1 = Area(pc.sp, 3);
  box[0] = std::fmin(x0, x1) - pc.far;
  box[1] = std::fmax(x0, x1) + pc.far;
  box[2] = std::fmin(y0, y1) - pc.far;
  box[3] = std::fmax(y0, y1) + pc.far;
}

// The edges themselves count as inside. A NaN coordinate fails its comparisons, so such a point is
// outside.
bool InBox(double x, double y, const double box[4]) {
  return x >= box[0] && x <= box[1] && y >= box[2] && y <= box[3];
}

// Collects connected visible pieces of a polyline and hands each to the
// polygon slot; long pieces go out in chunks that share their end points.
class PieceWriter {
 public:
  // Style and context are held by reference, so both must outlive the writer.
  PieceWriter(const StyleRecord& style, const PlotDrawContext& pc) : style_(style), pc_(pc) {}
  // The last piece goes out here; ClippedPolyline relies on this and returns without flushing.
  ~PieceWriter() { Flush(); }
  void Start(double x, double y) {
    Flush();
    Add(x, y);
  }
  void Add(double x, double y) {
    // A full buffer goes out and its last point opens the next chunk, so the line has no gap at
    // the seam. A piece of 300 points leaves as 256 points and then 45, the first of which repeats
    // point 256.
    if (count_ == kCapacity) {
      const double lx = xs_[count_ - 1], ly = ys_[count_ - 1];
      Flush();
      xs_[0] = lx;
      ys_[0] = ly;
      count_ = 1;
    }
    xs_[count_] = x;
    ys_[count_] = y;
    ++count_;
  }
  bool Empty() const { return count_ == 0; }
  void Flush() {
    // The count test makes a repeated flush harmless, as when Start is called on an empty writer.
    // A piece of one point is still handed on.
    if (count_ > 0) pc_.table->polygon(xs_, ys_, count_, &style_, pc_.context);
    count_ = 0;
  }

 private:
  static constexpr int32_t kCapacity = 256;
  const StyleRecord& style_;
  const PlotDrawContext& pc_;
  double xs_[kCapacity];
  double ys_[kCapacity];
  int32_t count_ = 0;
};

void ClippedPolyline(const double* X, const double* Y, int32_t k, const StyleRecord& style,
                     const PlotDrawContext& pc, const double box[4]) {
  PieceWriter writer(style, pc);
  // A single point forms no segment, so the loop below would drop it.
  if (k == 1) {
    if (InBox(X[0], Y[0], box)) writer.Start(X[0], Y[0]);
    return;
  }
  bool open = false;  // the piece continues at the end of the last segment
  for (int32_t i = 0; i + 1 < k; ++i) {
    // The visible part of segment i runs from t0 to t1, as fractions of its length. With x limits
    // 0 and 10, the points x = -5, 5, 15 give 0.5..1 and then 0..0.5, which join into one piece
    // from 0 over 5 to 10.
    double t0 = 0, t1 = 1;
    if (!ClipSegmentToBox(X[i], Y[i], X[i + 1], Y[i + 1], box, &t0, &t1)) {
      open = false;
      continue;
    }
    const double dx = X[i + 1] - X[i], dy = Y[i + 1] - Y[i];
    // A new piece starts when the line was outside before or enters the box within this segment.
    // An unclipped end uses the stored vertex instead of the interpolated value, so neighbouring
    // segments meet without rounding differences.
    if (!open || t0 > 0) writer.Start(t0 > 0 ? X[i] + t0 * dx : X[i], t0 > 0 ? Y[i] + t0 * dy : Y[i]);
    writer.Add(t1 < 1 ? X[i] + t1 * dx : X[i + 1], t1 < 1 ? Y[i] + t1 * dy : Y[i + 1]);
    // Only a segment whose far end survived can be continued by the next one; otherwise the next
    // visible part needs its own Start.
    open = t1 >= 1;
  }
}

// Sutherland-Hodgman against one edge of the box; false on overflow.
bool ClipPolygonEdge(const double* ix, const double* iy, int64_t n, double* ox, double* oy,
                     int64_t capacity, int64_t* outCount, int edge, double limit) {
  // The edge numbers follow the order of the box array: xmin, xmax, ymin, ymax. A vertex exactly
  // on the limit is inside.
  auto inside = [&](double x, double y) {
    switch (edge) {
      case 0: return x >= limit;
      case 1: return x <= limit;
      case 2: return y >= limit;
      default: return y <= limit;
    }
  };
  // Called only when one end is inside and the other is not, so the two differ along the tested
  // axis and the divisor is not zero. The clipped coordinate is set to the limit itself, free of
  // rounding.
  auto cross = [&](double ax, double ay, double bx, double by, double* cx, double* cy) {
    if (edge < 2) {
      const double t = (limit - ax) / (bx - ax);
      *cx = limit;
      *cy = ay + t * (by - ay);
    } else {
      const double t = (limit - ay) / (by - ay);
      *cx = ax + t * (bx - ax);
      *cy = limit;
    }
  };
  int64_t out = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double cx = ix[i], cy = iy[i];
    // The predecessor of vertex 0 is the last vertex, which treats the polygon as closed.
    const double px = ix[(i + n - 1) % n], py = iy[(i + n - 1) % n];
    const bool cin = inside(cx, cy), pin = inside(px, py);
    // The crossing is written before the current vertex to keep the outline in order. Entering
    // yields crossing and vertex, leaving yields the crossing alone, staying inside yields the
    // vertex alone.
    if (cin != pin) {
      if (out >= capacity) return false;
      cross(px, py, cx, cy, &ox[out], &oy[out]);
      ++out;
    }
    if (cin) {
      if (out >= capacity) return false;
      ox[out] = cx;
      oy[out] = cy;
      ++out;
    }
  }
  *outCount = out;
  return true;
}

// A filled run clipped to the box in the spare scratch; false when the
// clipped polygon does not fit there (nothing is drawn then).
bool ClippedFill(const double* X, const double* Y, int32_t k, const StyleRecord& style,
                 const PlotDrawContext& pc, const double box[4], double* spare,
                 int64_t spareDoubles) {
  // The scratch is divided into four equal arrays: x and y of the polygon being read, and x and y
  // of the one being written.
  const int64_t capacity = spareDoubles / 4;
  if (capacity < 1 || k > capacity) return false;
  double* ax = spare;
  double* ay = ax + capacity;
  double* bx = ay + capacity;
  double* by = bx + capacity;
  // Clipping works on a copy because DrawRun still needs the original points for the markers.
  for (int32_t i = 0; i < k; ++i) {
    ax[i] = X[i];
    ay[i] = Y[i];
  }
  int64_t n = k;
  for (int edge = 0; edge < 4 && n > 0; ++edge) {
    int64_t out = 0;
    if (!ClipPolygonEdge(ax, ay, n, bx, by, capacity, &out, edge, box[edge])) return false;
    // The output of this edge becomes the input of the next, so after the loop the result is
    // always in ax and ay.
    double* swapX = ax;
    double* swapY = ay;
    ax = bx;
    ay = by;
    bx = swapX;
    by = swapY;
    n = out;
  }
  // A polygon that lies wholly outside ends with n = 0: nothing is drawn, yet this counts as
  // success.
  if (n > 0) pc.table->polygon(ax, ay, static_cast<int32_t>(n), &style, pc.context);
  return true;
}

// Markers go out one point at a time, since visible points need not be neighbours. Points made by
// clipping get no marker.
void MarkersInBox(const double* X, const double* Y, int32_t k, const StyleRecord& style,
                  const PlotDrawContext& pc, const double box[4]) {
  for (int32_t i = 0; i < k; ++i) {
    if (InBox(X[i], Y[i], box)) DrawMarkers(&X[i], &Y[i], 1, style, pc.table, pc.context);
  }
}

void ClippedSegment(double ax, double ay, double bx, double by, const StyleRecord& style,
                    const PlotDrawContext& pc, const double box[4]) {
  double t0 = 0, t1 = 1;
  if (!ClipSegmentToBox(ax, ay, bx, by, box, &t0, &t1)) return;
  const double xs[2] = {ax + t0 * (bx - ax), ax + t1 * (bx - ax)};
  const double ys[2] = {ay + t0 * (by - ay), ay + t1 * (by - ay)};
  pc.table->polygon(xs, ys, 2, &style, pc.context);
}

void DrawRun(const double* X, const double* Y, int32_t k, const StyleRecord& style,
             const PlotDrawContext& pc, const double box[4], double* spare, int64_t spareDoubles) {
  // A run wholly inside the box takes the direct path with its points unchanged; the first point
  // outside ends the test and leads to clipping.
  bool allInside = true;
  for (int32_t i = 0; i < k && allInside; ++i) allInside = InBox(X[i], Y[i], box);
  if (allInside) {
    DrawPolylineWithMarkers(X, Y, k, style, pc.table, pc.context);
    return;
  }
  // A filled run is clipped as a closed polygon, because separate open pieces would not enclose
  // the same area.
  if (style.flags & kStyleFill) {
    ClippedFill(X, Y, k, style, pc, box, spare, spareDoubles);
  } else {
    ClippedPolyline(X, Y, k, style, pc, box);
  }
  MarkersInBox(X, Y, k, style, pc, box);
}

}  // namespace

// Narrows the range lo..hi by one box edge after another and writes t0 and t1 only on success. For
// x from -5 to 15 at constant y and x limits 0 and 10, the left edge gives 5/20 = 0.25 and the
// right edge 15/20 = 0.75. A segment that just touches the box is kept, with t0 equal to t1.
bool ClipSegmentToBox(double ax, double ay, double bx, double by, const double box[4], double* t0,
                      double* t1) {
  if (!Finite(ax, ay) || !Finite(bx, by)) return false;
  double lo = 0, hi = 1;
  const double dx = bx - ax, dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - box[0], box[1] - ax, ay - box[2], box[3] - ay};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge: it is either wholly beyond it or not limited by it.
    // Handling this first also avoids a division by zero, including for a segment of no length.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    // A negative p means the segment enters across this edge, which can only raise lo; a positive
    // p means it leaves, which can only lower hi. The segment is invisible once the two would pass
    // each other.
    if (p[i] < 0) {
      if (r > hi) return false;
      if (r > lo) lo = r;
    } else {
      if (r < lo) return false;
      if (r < hi) hi = r;
    }
  }
  *t0 = lo;
  *t1 = hi;
  return true;
}

void DrawPointRuns(const PlotDrawContext& pc, const RecordView& record) {
  const DrawingFunctionTable* table = pc.table;
  if (table->polygon == nullptr) return;
  StyleRecord style;
  if (!UnpackStyleFromRecord(nullptr, &style, record, false)) return;
  const int64_t n = record.CountAt(kPointRunCount);
  // The record stores all x, then all y. A 3-D record must also hold its third array, although
  // only the first two are transformed here.
  const int64_t coordinates = record.code == kDlLine3D ? 3 : 2;
  if (n < 0 || !record.Holds(kPointRunPoints, coordinates * n)) return;
  if (PointRunDrawingDoubles(n) > pc.scratchDoubles) return;
  const double* p = record.payload();
  double* X = pc.scratch;
  double* Y = pc.scratch + n;
  const int32_t count = static_cast<int32_t>(n);
  TransformPointsToPixels(pc.sp, p + kPointRunPoints, p + kPointRunPoints + n, nullptr, count, X, Y,
                          nullptr);
  // A writer of the figure asked to stop meanwhile has incomplete pixels.
  if (KernelShouldStop()) return;
  double box[4];
  FarBox(pc, box);
  // The first 2n doubles hold the pixel coordinates; ClippedFill may use what lies behind them.
  double* spare = pc.scratch + 2 * n;
  const int64_t spareDoubles = pc.scratchDoubles - 2 * n;
  StyleRecord runStyle = style;
  const int32_t flags = ReadField(pc.sp, kSpScaleFlags);
  double baseX = 0, baseY = 0;
  // Stems start at data value 0, or at 1 on a logarithmic or dB axis, where 0 has no finite
  // logarithm.
  if (style.flags & kStyleStems) {
    const double bx = (flags & (kScaleLogX | kScaleDbX)) ? 1 : 0;
    const double by = (flags & (kScaleLogY | kScaleDbY)) ? 1 : 0;
    TransformPointsToPixels(pc.sp, &bx, &by, nullptr, 1, &baseX, &baseY, nullptr);
    runStyle.lineStyle = 0;
  }
  // The work is shared between two styles: stems keep the line style but lose the marker, while
  // the run keeps the marker and has its line style cleared. Each marker is thus drawn once.
  StyleRecord stemStyle = style;
  stemStyle.marker = 0;
  int32_t i = 0;
  // Non-finite points split the data into separate runs: with the third of four points NaN, runs
  // of two points and one point are drawn. k is 0 only when the data end in non-finite points.
  while (i < count) {
    while (i < count && !Finite(X[i], Y[i])) ++i;
    const int32_t start = i;
    while (i < count && Finite(X[i], Y[i])) ++i;
    const int32_t k = i - start;
    if (k < 1) continue;
    if (style.flags & kStyleStems) {
      // Stems come before the run, so the markers lie on top of them. In a polar plot they all
      // start from the transformed base point, otherwise straight above or below their own point.
      for (int32_t j = start; j < i; ++j) {
        const double fromX = ReadField(pc.sp, kSpPolar) ? baseX : X[j];
        ClippedSegment(fromX, baseY, X[j], Y[j], stemStyle, pc, box);
      }
    }
    DrawRun(X + start, Y + start, k, runStyle, pc, box, spare, spareDoubles);
  }
  if (count >= 2) {
    auto arrow = [&](int32_t tip, int32_t from) {
      // The neighbour only gives the arrow its direction, so it must be finite but may lie outside
      // the box.
      if (Finite(X[tip], Y[tip]) && Finite(X[from], Y[from]) && InBox(X[tip], Y[tip], box)) {
        DrawArrowHead(runStyle, X[tip], Y[tip], X[from], Y[from], table, pc.context);
      }
    };
    if (style.flags & kStyleArrowStart) arrow(0, 1);
    if (style.flags & kStyleArrowEnd) arrow(count - 1, count - 2);
  }
}

void DrawInfiniteLine(const PlotDrawContext& pc, const RecordView& record) {
  if (pc.table->polygon == nullptr) return;
  StyleRecord style;
  if (!UnpackStyleFromRecord(nullptr, &style, record, true) || !record.Holds(kInfiniteLineA, 3)) {
    return;
  }
  const double a = record.At(kInfiniteLineA), b = record.At(kInfiniteLineB);
  const double c = record.At(kInfiniteLineC);
  double x[2], y[2];
  // Solves a x + b y = c for the variable with the larger coefficient, which keeps steep and flat
  // lines from dividing by a tiny number. With a = 1, b = 2, c = 4 and visible x from 0 to 4, y
  // runs from 2 to 0.
  const bool alongX = std::fabs(b) > std::fabs(a);
  if (alongX) {
    GetVisibleXRange(pc.sp, &x[0], &x[1]);
    y[0] = (c - a * x[0]) / b;
    y[1] = (c - a * x[1]) / b;
  } else {
    GetVisibleYRange(pc.sp, &y[0], &y[1]);
    x[0] = (c - b * y[0]) / a;
    x[1] = (c - b * y[1]) / a;
  }
  const int32_t flags = ReadField(pc.sp, kSpScaleFlags);
  // Both ends must be positive on a logarithmic axis. The negated form also rejects NaN.
  if ((flags & (kScaleLogX | kScaleDbX)) && !(x[0] > 0 && x[1] > 0)) return;
  if ((flags & (kScaleLogY | kScaleDbY)) && !(y[0] > 0 && y[1] > 0)) return;
  double X[4], Y[4];
  TransformPointsToPixels(pc.sp, x, y, nullptr, 2, X, Y, nullptr);
  for (int i = 0; i < 2; ++i) {
    if (!Finite(X[i], Y[i])) return;
  }
  int32_t count = 2;
  // The fill extends the line to one edge of the plotting area, chosen by the sign of the dividing
  // coefficient. The added corners go from the second end back to the first, so the outline does
  // not cross itself.
  if (style.flags & kStyleFill) {
    if (alongX) {
      const double e = b > 0 ? Area(pc.sp, 3) : Area(pc.sp, 2);
      X[2] = X[1];
      Y[2] = e;
      X[3] = X[0];
      Y[3] = e;
    } else {
      const double e = a > 0 ? Area(pc.sp, 0) : Area(pc.sp, 1);
      X[2] = e;
      Y[2] = Y[1];
      X[3] = e;
      Y[3] = Y[0];
    }
    count = 4;
  }
  pc.table->polygon(X, Y, count, &style, pc.context);
}

void DrawCirclesOrEllipses(const PlotDrawContext& pc, const RecordView& record) {
  if (pc.table->ellipse == nullptr) return;
  if (ReadField(pc.sp, kSpScaleFlags) & (kScaleLogX | kScaleLogY)) return;
  StyleRecord style;
  if (!UnpackStyleFromRecord(nullptr, &style, record, true)) return;
  const int64_t n = record.CountAt(kCircleCount);
  // A circle record holds x, y and one radius array; an ellipse record has a second radius array.
  const int64_t arrays = record.code == kDlCircle ? 3 : 4;
  if (n < 0 || !record.Holds(kCircleCentres, arrays * n) ||
      CircleDrawingDoubles(n) > pc.scratchDoubles) {
    return;
  }
  const double* p = record.payload() + kCircleCentres;
  double* X = pc.scratch;
  double* Y = X + n;
  double* RX = Y + n;
  double* RY = RX + n;
  const int32_t count = static_cast<int32_t>(n);
  TransformPointsToPixels(pc.sp, p, p + n, nullptr, count, X, Y, nullptr);
  const double* rx = p + 2 * n;
  // A circle passes its radius for both axes. Each is converted separately, so it may appear as an
  // ellipse when the axes are scaled differently.
  const double* ry = record.code == kDlCircle ? rx : p + 3 * n;
  TransformLengthsToPixels(pc.sp, rx, ry, count, RX, RY);
  for (int32_t i = 0; i < count; ++i) {
    if (!Finite(X[i], Y[i]) || !Finite(RX[i], RY[i])) continue;
    // The drawing slot gets radii without sign, whatever the sign of the converted length.
    pc.table->ellipse(X[i], Y[i], std::fabs(RX[i]), std::fabs(RY[i]), &style, pc.context);
  }
}

void DrawBars(const PlotDrawContext& pc, const RecordView& record) {
  StyleRecord style;
  if (!UnpackStyleFromRecord(nullptr, &style, record, true) || !record.Holds(kBarMode, 3)) return;
  const int32_t mode = record.CountAt(kBarMode);
  const double width = record.At(kBarWidth);
  const int64_t n = record.CountAt(kBarCount);
  const bool ownBase = (mode & kBarsOwnBases) != 0;
  // Positions come first, then values, then the bases if the bars have their own; without them
  // each bar starts at 0.
  if (n < 0 || !record.Holds(kBarPositions, (ownBase ? 3 : 2) * n)) return;
  const double* p = record.payload() + kBarPositions;
  const double x0 = Area(pc.sp, 0), x1 = Area(pc.sp, 1);
  const double ylo = std::fmin(Area(pc.sp, 2), Area(pc.sp, 3));
  const double yhi = std::fmax(Area(pc.sp, 2), Area(pc.sp, 3));
  for (int64_t i = 0; i < n; ++i) {
    // The position is the middle of the bar: position 3 with width 0.8 covers 2.6 to 3.4.
    const double lo = p[i] - width / 2, hi = lo + width;
    const double value = p[n + i], base = ownBase ? p[2 * n + i] : 0;
    double x[5], y[5];
    if (mode & kBarsHorizontal) {
      const double xs[5] = {base, base, value, value, base}, ys[5] = {lo, hi, hi, lo, lo};
      for (int k = 0; k < 5; ++k) x[k] = xs[k], y[k] = ys[k];
    } else {
      // The fifth corner repeats the first to close the outline.
      const double xs[5] = {lo, hi, hi, lo, lo}, ys[5] = {base, base, value, value, base};
      for (int k = 0; k < 5; ++k) x[k] = xs[k], y[k] = ys[k];
    }
    double X[5], Y[5];
    TransformPointsToPixels(pc.sp, x, y, nullptr, 5, X, Y, nullptr);
    // Corners 0 and 2 are opposite, so together they hold both x and both y values of the bar.
    // Infinite values pass this test and are pulled in below.
    if (pc.table->polygon == nullptr || std::isnan(X[0]) || std::isnan(Y[0]) ||
        std::isnan(X[2]) || std::isnan(Y[2])) {
      continue;
    }
    // A coordinate beyond an edge moves to one full area width or height outside it: with x edges
    // 100 and 500, 700 becomes 900 and 50 becomes -300. The sides are parallel to the axes, so the
    // visible part stays the same while the border line falls outside the area.
    for (int k = 0; k < 5; ++k) {
      if (X[k] < x0) X[k] = 2 * x0 - x1;
      if (X[k] > x1) X[k] = 2 * x1 - x0;
      if (Y[k] < ylo) Y[k] = 2 * ylo - yhi;
      if (Y[k] > yhi) Y[k] = 2 * yhi - ylo;
    }
    DrawPolylineWithMarkers(X, Y, 5, style, pc.table, pc.context);
  }
}

void DrawRootLocusBranches(const PlotDrawContext& pc, const RecordView& record) {
  if (pc.table->polygon == nullptr) return;
  StyleRecord style;
  if (!UnpackStyleFromRecord(nullptr, &style, record, true)) return;
  int64_t at = kBranchesFirst;
  while (record.Holds(at, 1)) {
    const double count = record.At(at);
    if (!(count >= 0)) break;  // a negative or NaN count ends the list
    const int64_t m = record.CountAt(at);
    // A branch that does not fit ends the whole list, not just this entry.
    if (!record.Holds(at + 1, 2 * m) || BranchDrawingDoubles(m) > pc.scratchDoubles) break;
    const double* p = record.payload() + at + 1;
    TransformPointsToPixels(pc.sp, p, p + m, nullptr, static_cast<int32_t>(m), pc.scratch,
                            pc.scratch + m, nullptr);
    pc.table->polygon(pc.scratch, pc.scratch + m, static_cast<int32_t>(m), &style, pc.context);
    // Each branch is its count followed by m x values and m y values, so a branch of 3 points
    // takes 7 doubles.
    at += 1 + 2 * m;
  }
}

void DrawPcolor(const PlotDrawContext& pc, const RecordView& record) {
  if (pc.table->polygon == nullptr) return;
  StyleRecord style;
  if (!UnpackStyleFromRecord(nullptr, &style, record, true) || !record.Holds(kPcolorMode, 3)) {
    return;
  }
  const int32_t mode = record.CountAt(kPcolorMode);
  const int64_t A = record.CountAt(kPcolorRows), B = record.CountAt(kPcolorColumns);
  // The upper limits keep A * B at 10^18 or less, which fits into 64 bits.
  if (A < 1 || B < 1 || A > 1000000000 || B > 1000000000) return;
  const bool xGiven = (mode & (kPcolorXVector | kPcolorXMatrix)) != 0;
  const bool xGrid = (mode & kPcolorXMatrix) != 0;
  const bool yGiven = (mode & (kPcolorYVector | kPcolorYMatrix)) != 0;
  const bool yGrid = (mode & kPcolorYMatrix) != 0;
  const int64_t xPixels = PcolorXNodes(mode, A, B), yPixels = PcolorYNodes(mode, A, B);
  // Nodes that are not given take no room in the record but still need scratch, so the two counts
  // are kept apart.
  const int64_t xCount = xGiven ? xPixels : 0, yCount = yGiven ? yPixels : 0;
  if (!record.Holds(kPcolorNodes, xCount) || !record.Holds(kPcolorNodes + xCount, yCount) ||
      !record.Holds(kPcolorNodes + xCount + yCount, A * B)) {
    return;
  }
  if (GridDrawingDoubles(xPixels, yPixels, 0) > pc.scratchDoubles) return;
  const double* p = record.payload();
  const double* nodes = p + kPcolorNodes;
  const double* values = nodes + xCount + yCount;
  double* X = pc.scratch;
  double* Y = pc.scratch + xPixels;
  // Without given nodes the columns stand at 1, 2, 3 and so on; the rows below likewise.
  for (int64_t j = 0; j < xPixels; ++j) X[j] = xGiven ? nodes[j] : static_cast<double>(j + 1);
  for (int64_t j = 0; j < yPixels; ++j) {
    Y[j] = yGiven ? nodes[xCount + j] : static_cast<double>(j + 1);
  }
  // x and y are transformed in place and in separate calls, because their node counts can differ.
  TransformPointsToPixels(pc.sp, X, nullptr, nullptr, static_cast<int32_t>(xPixels), X, nullptr,
                          nullptr);
  TransformPointsToPixels(pc.sp, nullptr, Y, nullptr, static_cast<int32_t>(yPixels), nullptr, Y,
                          nullptr);
  // Matrix nodes are stored row by row with B per row. Vector nodes depend on the column alone for
  // x and on the row alone for y.
  auto nodeX = [&](int64_t r, int64_t j) { return xGrid ? X[r * B + j] : X[j]; };
  auto nodeY = [&](int64_t r, int64_t j) { return yGrid ? Y[r * B + j] : Y[r]; };
  StyleRecord cell = style;
  cell.lineStyle = 0;
  cell.marker = 0;
  cell.flags = kStyleFill;
  // A by B nodes bound (A - 1)(B - 1) cells, so 3 by 4 nodes give 6. Each cell takes the mean of
  // its four corner values, and one NaN corner makes the whole mean NaN.
  for (int64_t r = 1; r < A; ++r) {
    for (int64_t j = 1; j < B; ++j) {
      const double v = (values[(r - 1) * B + j - 1] + values[(r - 1) * B + j] +
                        values[r * B + j] + values[r * B + j - 1]) * 0.25;
      if (pc.colormap != nullptr && pc.colormapCount >= 1) {
        cell.fillColor = ColormapColor(pc.colormap, pc.colormapCount, v);
      } else {
        // trunc(255.49 v) held to 0..255: values beyond 0 and 1 are black
        // and white, NaN black.
        const int32_t level = SaturatingCount(v * 255.49);
        const auto g = static_cast<uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
        cell.fillColor = {g, g, g, 255};
      }
      // The corners go round the cell; row by row order would give a crossed outline.
      const double xs[4] = {nodeX(r - 1, j - 1), nodeX(r - 1, j), nodeX(r, j), nodeX(r, j - 1)};
      const double ys[4] = {nodeY(r - 1, j - 1), nodeY(r - 1, j), nodeY(r, j), nodeY(r, j - 1)};
      pc.table->polygon(xs, ys, 4, &cell, pc.context);
    }
  }
  // The cast makes a negative char count as a large style number, so it still draws grid lines.
  if (static_cast<unsigned char>(style.lineStyle) <= 31) return;
  // With vector nodes each grid line is straight and two end points suffice. They span the
  // extremes, since the nodes need not be in rising order.
  if (!xGrid && !yGrid) {
    double xmin = X[0], xmax = X[0], ymin = Y[0], ymax = Y[0];
    for (int64_t j = 0; j < B; ++j) xmin = std::fmin(xmin, X[j]), xmax = std::fmax(xmax, X[j]);
    for (int64_t r = 0; r < A; ++r) ymin = std::fmin(ymin, Y[r]), ymax = std::fmax(ymax, Y[r]);
    for (int64_t r = 0; r < A; ++r) {
      const double xs[2] = {xmin, xmax}, ys[2] = {Y[r], Y[r]};
      DrawPolylineWithMarkers(xs, ys, 2, style, pc.table, pc.context);
    }
    for (int64_t j = 0; j < B; ++j) {
      const double xs[2] = {X[j], X[j]}, ys[2] = {ymin, ymax};
      DrawPolylineWithMarkers(xs, ys, 2, style, pc.table, pc.context);
    }
    return;
  }
  // Lines through the nodes of each row and column, in the spare scratch.
  const int64_t longest = A > B ? A : B;
  // The two line buffers need more scratch than the cells did. If it is too small, the cells
  // already drawn remain and only the lines are left out.
  if (GridDrawingDoubles(xPixels, yPixels, longest) > pc.scratchDoubles) return;
  // The buffers follow the node pixels and are as long as the larger of A and B, so the same pair
  // serves rows and columns.
  double* lx = Y + yPixels;
  double* ly = lx + longest;
  for (int64_t r = 0; r < A; ++r) {
    for (int64_t j = 0; j < B; ++j) lx[j] = nodeX(r, j), ly[j] = nodeY(r, j);
    DrawPolylineWithMarkers(lx, ly, static_cast<int32_t>(B), style, pc.table, pc.context);
  }
  for (int64_t j = 0; j < B; ++j) {
    for (int64_t r = 0; r < A; ++r) lx[r] = nodeX(r, j), ly[r] = nodeY(r, j);
    DrawPolylineWithMarkers(lx, ly, static_cast<int32_t>(A), style, pc.table, pc.context);
  }
}

}  // namespace kx
