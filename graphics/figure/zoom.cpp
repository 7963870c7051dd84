// Zoom and drag of a subplot's scale and of its scale overview. Every
// change leaves the changed axes fixed (limit state 3); zooms stay within
// the bounds a subplot records at its first zoom: 1/20 and 20 times the
// range it had then.
#include <algorithm>
#include <cmath>

#include "app/framework/undo_scope.h"
#include "app/framework/window_records.h"
#include "graphics/figure/figure_interaction.h"
#include "lib/figure_records/scales.h"
#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// Pointer actions in pixels become new axis limits in a subplot record, where all state lives. The
// zooms check the recorded bounds, convert pixels to data under the present scale, set limits, and
// let FixAxes recompute and freeze the scale; 3-D subplots zoom their camera in ZoomIn and ZoomOut
// instead. Scale drags shift the map offsets and limits directly, without recomputing.
// DragScaleOverview moves the edges of the overview rectangle, and ZoomSelectedSubplots applies a
// centered zoom to a window's selected subplots and carries it to those synchronized with them.
double Area(const uint8_t* sp, int i) { return ReadField(sp, kSpPlotArea[i]); }
// Zooms change just this one of the two y axes, while DragScale shifts both.
int YAxisInUse(const uint8_t* sp) { return ReadField(sp, kSpAltInUse) ? kAxisAlt : kAxisY; }

bool IsLogAxis(const uint8_t* sp, int axis) {
  const int32_t f = ReadField(sp, kSpScaleFlags);
  if (axis == kAxisX) return (f & kScaleLogX) != 0;
  if (axis == kAxisY) return (f & kScaleLogY) != 0;
  return axis == kAxisAlt && (f & kScaleLogAlt) != 0;
}

// A range as zooming measures it: in data units on every axis. Measured
// in logarithms, the bounds of a log axis would let repeated zoom-outs run
// far past what a scale can show.
double Span(double lo, double hi) { return hi - lo; }

// The smallest and largest range allowed for an axis, with a flag telling whether they have been
// recorded.
struct ZoomBounds {
  RecordField<double> minField, maxField;
  RecordField<uint8_t> recordedField;
};
constexpr ZoomBounds kBoundsX{kSpMinRangeX, kSpMaxRangeX, kSpZoomBoundsX};
// These fields serve kAxisY and kAxisAlt alike: the one in use when the bounds are recorded sets
// them for both.
constexpr ZoomBounds kBoundsY{kSpMinRangeY, kSpMaxRangeY, kSpZoomBoundsY};

// Records the bounds when the axis has limits and none are recorded; then
// whether a zoom in (or out) stays within them.
bool WithinBounds(uint8_t* sp, const ZoomBounds& b, int axis, double range, bool zoomIn) {
  // A first range of 10 records 0.5 and 200. Zooming in is then refused from a range of about
  // 0.505 down and zooming out from about 198 up; the 1% margin absorbs rounding. The range tested
  // is the one before the zoom, not the one it would produce.
  if (!ReadField(sp, b.recordedField) && AxisState(sp, axis) > kLimitsNone) {
    WriteField(sp, b.minField, 0.05 * range);
    WriteField(sp, b.maxField, 20 * range);
    WriteField(sp, b.recordedField, 1);
  }
  // An axis without limits has no bounds recorded and may zoom freely.
  if (!ReadField(sp, b.recordedField)) return true;
  if (zoomIn) return !(0.99 * range <= ReadField(sp, b.minField));
  return !(ReadField(sp, b.maxField) <= 1.01 * range);
}

// Equal limits say nothing about the range shown, so it is then measured between the data values
// at the two edges of the plot area. The absolute value covers axes that run backwards.
double XRange(const uint8_t* sp) {
  double lo = AxisLower(sp, kAxisX), hi = AxisUpper(sp, kAxisX);
  if (lo == hi) {
    PixelToData(sp, Area(sp, 0), 0, &lo, nullptr);
    PixelToData(sp, Area(sp, 1), 0, &hi, nullptr);
  }
  return std::fabs(Span(lo, hi));
}

double YRange(const uint8_t* sp) {
  const int axis = YAxisInUse(sp);
  double lo = AxisLower(sp, axis), hi = AxisUpper(sp, axis);
  if (lo == hi) {
    PixelToData(sp, 0, Area(sp, 2), nullptr, &lo);
    PixelToData(sp, 0, Area(sp, 3), nullptr, &hi);
  }
  return std::fabs(Span(lo, hi));
}

// New limits of one axis, then the scale computed from them and fixed.
void FixAxes(uint8_t* sp, bool x, bool y) {
  // ComputeScale has to see the axes as given in order to use the new limits; marking them fixed
  // comes after it. An axis whose flag is false keeps its state.
  const int yAxis = YAxisInUse(sp);
  if (x) SetAxisState(sp, kAxisX, kLimitsGiven);
  if (y) SetAxisState(sp, yAxis, kLimitsGiven);
  ComputeScale(sp, 0, false);
  if (x) SetAxisState(sp, kAxisX, kLimitsFixed);
  if (y) SetAxisState(sp, yAxis, kLimitsFixed);
}

// The two pixels may come from a rectangle drawn in either direction, or from a reversed axis, so
// the values are sorted first.
void SetOrdered(uint8_t* sp, int axis, double a, double b) {
  SetAxisLimits(sp, axis, std::min(a, b), std::max(a, b));
}

// The view halved about c: midpoints, or geometric means on a log axis.
void HalveAbout(uint8_t* sp, int axis, double c, double lo, double hi) {
  // With c = 3 the range 0 to 10 becomes 1.5 to 6.5, and c stays three tenths of the way along. On
  // a log axis c = 10 turns 1 to 1000 into about 3.16 to 100, half as many decades.
  if (lo > hi) std::swap(lo, hi);
  if (IsLogAxis(sp, axis)) {
    SetAxisLimits(sp, axis, std::sqrt(c * lo), std::sqrt(c * hi));
  } else {
    SetAxisLimits(sp, axis, (c + lo) / 2, (c + hi) / 2);
  }
}

// The view doubled about c: the visible span (linear) or the current
// limits pushed away by their own logarithmic distance (log).
void DoubleAbout(uint8_t* sp, int axis, double c, double lo, double hi) {
  // This undoes HalveAbout: with c = 3, 1.5 to 6.5 goes back to 0 to 10, and on a log axis with c
  // = 10, about 3.16 to 100 goes back to 1 to 1000. The log case works from the stored limits and
  // ignores lo and hi.
  if (IsLogAxis(sp, axis)) {
    const double lower = AxisLower(sp, axis), upper = AxisUpper(sp, axis);
    SetAxisLimits(sp, axis, lower * lower / c, upper * upper / c);
  } else {
    if (lo > hi) std::swap(lo, hi);
    SetAxisLimits(sp, axis, 2 * lo - c, 2 * hi - c);
  }
}

// The transform is brought up to date before the stored zoom is read and again after it is
// changed. Just the automatic zoom bit is cleared; the other automatic camera settings stay on.
void ZoomCamera(uint8_t* sp, double factor) {
  UpdateCameraTransform(sp);
  WriteField(sp, kSpCameraAuto, ReadField(sp, kSpCameraAuto) & ~kCameraAutoZoom);
  WriteField(sp, kSpCameraZoom, ReadField(sp, kSpCameraZoom) * factor);
  UpdateCameraTransform(sp);
}

// Shifts an axis by a pixel displacement through its map.
void ShiftAxis(uint8_t* sp, int axis, RecordField<double> offsetField,
               RecordField<double> factorField, double dp) {
  // Offset and limits must move together for the map to keep matching the limits. At 50 pixels per
  // unit, a shift of 100 pixels gives d = 2 and turns 0 to 10 into -2 to 8. On a log axis the
  // factor applies to natural logarithms, so the limits are multiplied by exp(-d). A zero factor
  // leaves the limits alone.
  WriteField(sp, offsetField, ReadField(sp, offsetField) + dp);
  const double factor = ReadField(sp, factorField);
  const double d = factor != 0 ? dp / factor : 0;
  const double lo = AxisLower(sp, axis), hi = AxisUpper(sp, axis);
  if (IsLogAxis(sp, axis)) {
    const double k = std::exp(-d);
    SetAxisLimits(sp, axis, lo * k, hi * k);
  } else {
    SetAxisLimits(sp, axis, lo - d, hi - d);
  }
  SetAxisState(sp, axis, kLimitsFixed);
}

}  // namespace

bool CanZoomXY(uint8_t* sp, bool zoomIn) {
  // Both results are computed before they are combined, so the y bounds get recorded even when x
  // already refuses. The test can therefore write to the record.
  const bool x = WithinBounds(sp, kBoundsX, kAxisX, XRange(sp), zoomIn);
  const bool y = WithinBounds(sp, kBoundsY, YAxisInUse(sp), YRange(sp), zoomIn);
  return x && y;
}

bool CanZoomX(uint8_t* sp, bool zoomIn) {
  const double range = std::fabs(Span(AxisLower(sp, kAxisX), AxisUpper(sp, kAxisX)));
  return WithinBounds(sp, kBoundsX, kAxisX, range, zoomIn);
}

void ZoomIn(uint8_t* sp, double x0, double x1, double y0, double y1) {
  // The validity test comes first because CanZoomXY may record bounds, which must not be derived
  // from an invalid scale.
  if (!ReadField(sp, kSpScaleValid) || !CanZoomXY(sp, true)) return;
  const double pw = std::fabs(Area(sp, 1) - Area(sp, 0));
  const double ph = std::fabs(Area(sp, 3) - Area(sp, 2));
  // A rectangle counts as drawn when it covers at least 1/50 of the plot area in both directions:
  // 10 by 8 pixels in an area of 500 by 400. Anything smaller is treated as a click.
  const bool large = pw <= 50 * std::fabs(x0 - x1) && ph <= 50 * std::fabs(y0 - y1);
  // In 3-D a click doubles the camera zoom, and a drawn rectangle does nothing.
  if (ReadField(sp, kSp3D)) {
    if (!large) ZoomCamera(sp, 2);
    return;
  }
  const int yAxis = YAxisInUse(sp);
  if (large) {
    // Both corners are converted under the old scale before either axis gets new limits.
    double ax = 0, ay = 0, bx = 0, by = 0;
    PixelToData(sp, x0, y0, &ax, &ay);
    PixelToData(sp, x1, y1, &bx, &by);
    SetOrdered(sp, kAxisX, ax, bx);
    SetOrdered(sp, yAxis, ay, by);
  } else {
    double cx = 0, cy = 0, lo = 0, hi = 0;
    PixelToData(sp, (x0 + x1) / 2, (y0 + y1) / 2, &cx, &cy);
    GetVisibleXRange(sp, &lo, &hi);
    double ylo = 0, yhi = 0;
    GetVisibleYRange(sp, &ylo, &yhi);
    HalveAbout(sp, kAxisX, cx, lo, hi);
    HalveAbout(sp, yAxis, cy, ylo, yhi);
  }
  FixAxes(sp, true, true);
}

void ZoomInX(uint8_t* sp, double x0, double x1) {
  if (!ReadField(sp, kSpScaleValid) || !CanZoomX(sp, true)) return;
  const double pw = std::fabs(Area(sp, 1) - Area(sp, 0));
  // Only the width decides here between a drawn range and a click; y keeps its limits and state.
  if (pw <= 50 * std::fabs(x0 - x1)) {
    double a = 0, b = 0;
    PixelToData(sp, x0, 0, &a, nullptr);
    PixelToData(sp, x1, 0, &b, nullptr);
    SetOrdered(sp, kAxisX, a, b);
  } else {
    double c = 0, lo = 0, hi = 0;
    PixelToData(sp, (x0 + x1) / 2, 0, &c, nullptr);
    GetVisibleXRange(sp, &lo, &hi);
    HalveAbout(sp, kAxisX, c, lo, hi);
  }
  FixAxes(sp, true, false);
}

void ZoomOut(uint8_t* sp, double x, double y) {
  if (!ReadField(sp, kSpScaleValid) || !CanZoomXY(sp, false)) return;
  if (ReadField(sp, kSp3D)) {
    ZoomCamera(sp, 0.5);
    return;
  }
  // The center and both visible ranges are read before the first limit changes, so x and y are
  // doubled from the same view.
  double cx = 0, cy = 0, lo = 0, hi = 0, ylo = 0, yhi = 0;
  PixelToData(sp, x, y, &cx, &cy);
  GetVisibleXRange(sp, &lo, &hi);
  GetVisibleYRange(sp, &ylo, &yhi);
  DoubleAbout(sp, kAxisX, cx, lo, hi);
  DoubleAbout(sp, YAxisInUse(sp), cy, ylo, yhi);
  FixAxes(sp, true, true);
}

void ZoomOutX(uint8_t* sp, double x) {
  if (!ReadField(sp, kSpScaleValid) || !CanZoomX(sp, false)) return;
  double c = 0, lo = 0, hi = 0;
  PixelToData(sp, x, 0, &c, nullptr);
  GetVisibleXRange(sp, &lo, &hi);
  DoubleAbout(sp, kAxisX, c, lo, hi);
  FixAxes(sp, true, false);
}

// Both y axes shift by the same dy and so stay aligned with each other. All three axes end up
// fixed, even when their displacement is 0.
void DragScale(uint8_t* sp, double dx, double dy) {
  if (!ReadField(sp, kSpScaleValid)) return;
  ShiftAxis(sp, kAxisX, kSpXOffset, kSpXFactor, dx);
  ShiftAxis(sp, kAxisY, kSpYOffset, kSpYFactor, dy);
  ShiftAxis(sp, kAxisAlt, kSpAltOffset, kSpAltFactor, dy);
}

void DragScaleX(uint8_t* sp, double dx) {
  // With equal or unit scales the drag goes through DragScale: dy = 0 leaves the y limits where
  // they are, but the y axes become fixed too.
  if (ReadField(sp, kSpScaleFlags) & (kScaleEqual | kScaleUnit)) {
    DragScale(sp, dx, 0);
    return;
  }
  if (!ReadField(sp, kSpScaleValid)) return;
  ShiftAxis(sp, kAxisX, kSpXOffset, kSpXFactor, dx);
}

bool ClampToViewport(const uint8_t* sp, double* x, double* y) {
  // The plot area may be stored with its edges in descending order, while std::clamp needs the
  // lower bound first.
  const double x0 = std::min(Area(sp, 0), Area(sp, 1)), x1 = std::max(Area(sp, 0), Area(sp, 1));
  const double y0 = std::min(Area(sp, 2), Area(sp, 3)), y1 = std::max(Area(sp, 2), Area(sp, 3));
  const double cx = std::clamp(*x, x0, x1), cy = std::clamp(*y, y0, y1);
  const bool moved = cx != *x || cy != *y;
  *x = cx;
  *y = cy;
  return moved;
}

namespace {

// Moves an overview edge by a pixel displacement through its axis map.
double MoveEdge(const uint8_t* sp, double value, double dp, int axis) {
  // At 50 pixels per unit, 25 pixels add 0.5 to the value, or multiply it by exp(0.5), about 1.65,
  // on a log axis. A zero factor cannot be inverted, so the edge stays.
  const double factor = ReadField(sp, axis == kAxisX ? kSpXFactor : kSpYFactor);
  if (factor == 0) return value;
  const double d = dp / factor;
  return IsLogAxis(sp, axis) ? value * std::exp(d) : value + d;
}

// The edge displacements (x0, x1, y0, y1) of a drag with equal scales:
// the rectangle keeps its aspect r; t and the limits of the table.
void EqualScaleDrag(int32_t* mask, double dx, double dy, double r, double s, double w, double h,
                    double m, double move[4]) {
  // These limit the travel of the left edge to the right and of the right edge to the left, judged
  // by the shorter side. With w = 200, h = 100, r = 0.5, s = 1 and m = 20, shrink is (100 - 20) /
  // 0.5 = 160, which leaves 40 by 20; grow is -160.
  const double shrink = r <= 1 ? (s * h - m) / r : w - m;
  const double grow = r <= 1 ? (m - s * h) / r : m - w;
  double t = 0;
  // Mask bits 1, 2, 4 and 8 stand for x0, x1, y0 and y1. Dragging a single edge spreads the change
  // of the other side evenly over its two edges, and their bits are added to the mask because the
  // caller moves no edge without its bit. With r = 0.5 and s = 1, moving x0 by 10 moves y0 by 2.5
  // and y1 by -2.5, so 200 by 100 becomes 190 by 95.
  switch (*mask) {
    case 1:
      t = std::min(dx, shrink);
      move[0] = t;
      move[2] = r * s * t / 2;
      move[3] = -r * s * t / 2;
      *mask |= 0xc;
      break;
    case 2:
      t = std::max(dx, grow);
      move[1] = t;
      move[3] = r * s * t / 2;
      move[2] = -r * s * t / 2;
      *mask |= 0xc;
      break;
    case 4:
    case 8: {
      // The height (r <= 1) or the width (r > 1) stays at least m.
      double d = dy;
      // The sign makes one formula serve both y edges. For y0 with h = 100, s = 1, r = 0.5 and m =
      // 20, d = 90 would leave a height of 10, so d is cut to 80; each x edge then moves 80 inward
      // and a width of 200 becomes 40.
      const double sign = *mask == 4 ? -1 : 1;
      const double size = r <= 1 ? s * (h + sign * d) : s * (h + sign * d) / r;
      if (size < m) d = sign * ((r <= 1 ? m : m * r) / s - h);
      move[*mask == 4 ? 2 : 3] = d;
      const double side = d / (2 * s * r);
      move[*mask == 4 ? 0 : 1] = side;
      move[*mask == 4 ? 1 : 0] = -side;
      *mask |= 3;
      break;
    }
    case 5:
      // A corner follows the mean of dx and of dy converted to x pixels. With dx = 10, dy = 4, r =
      // 0.5 and s = 1 that is (10 + 8) / 2 = 9, and y0 moves 4.5. The signs in the other corner
      // cases follow from which edges meet there.
      t = std::min((dx + s * dy / r) / 2, shrink);
      move[0] = t;
      move[2] = s * r * t;
      break;
    case 6:
      t = std::max((dx - s * dy / r) / 2, grow);
      move[1] = t;
      move[2] = -s * r * t;
      break;
    case 9:
      t = std::min((dx - s * dy / r) / 2, shrink);
      move[0] = t;
      move[3] = -s * r * t;
      break;
    case 10:
      t = std::max((dx + s * dy / r) / 2, grow);
      move[1] = t;
      move[3] = s * r * t;
      break;
    default:
      // With all four bits set this shifts the whole rectangle without changing its size.
      move[0] = move[1] = dx;
      move[2] = move[3] = dy;
      break;
  }
}

}  // namespace

void DragScaleOverview(uint8_t* sp, double* lastX, double* lastY, int32_t edges, double x, double y,
                       double minimumSize) {
  ClampToViewport(sp, &x, &y);
  double rect[4];
  for (int i = 0; i < 4; ++i) rect[i] = ReadField(sp, kSpOverviewRect[i]);
  double px0 = 0, py0 = 0, px1 = 0, py1 = 0;
  const double xs[2] = {rect[0], rect[1]}, ys[2] = {rect[2], rect[3]};
  double pxs[2], pys[2];
  // The minimum size is in pixels, so the rectangle is measured there, while the edges themselves
  // are kept in data units.
  TransformPointsToPixels(sp, xs, ys, nullptr, 2, pxs, pys, nullptr);
  px0 = pxs[0];
  px1 = pxs[1];
  py0 = pys[0];
  py1 = pys[1];
  int32_t mask = edges & 15;
  // A direction in which the rectangle has no extent takes no part in the drag: 3 covers the x
  // edges, 12 the y edges.
  if (rect[0] == rect[1]) mask &= ~3;
  if (rect[2] == rect[3]) mask &= ~12;
  const double dx = x - *lastX, dy = y - *lastY;
  const double s = Area(sp, 3) <= Area(sp, 2) ? 1 : -1;
  const double m = minimumSize;
  double move[4] = {};
  const bool equal = (ReadField(sp, kSpScaleFlags) & kScaleEqual) != 0;
  // EqualScaleDrag adds edges to mask, so the edges actually grabbed are kept apart.
  const int32_t given = mask;
  if (!equal) {
    double ddx = dx, ddy = dy;
    // The dragged edge must stop m pixels short of the opposite one: with edges at 100 and 160 and
    // m = 20, the left edge moves at most 40 to the right.
    if (mask == 1 || mask == 5 || mask == 9) ddx = std::min(ddx, (px1 - px0) - m);
    if (mask == 2 || mask == 6 || mask == 10) ddx = std::max(ddx, m - (px1 - px0));
    if (mask == 4 || mask == 5 || mask == 6) {
      // s (py1 - py0 - dy) >= m
      const double limit = (py1 - py0) - m / s;
      // Dividing the condition by a negative s turns the comparison round, hence max in place of
      // min.
      ddy = s > 0 ? std::min(ddy, limit) : std::max(ddy, limit);
    }
    if (mask == 8 || mask == 9 || mask == 10) {
      // s (py1 - py0 + dy) >= m
      const double limit = m / s - (py1 - py0);
      ddy = s > 0 ? std::max(ddy, limit) : std::min(ddy, limit);
    }
    // Both edges of a direction get the same displacement; the mask decides below which of them
    // use it.
    move[0] = move[1] = ddx;
    move[2] = move[3] = ddy;
  } else {
    // A rectangle without width or height has no aspect to keep, so the drag ends before anything
    // is written.
    if (rect[1] == rect[0] || rect[3] == rect[2]) return;
    const double r = (rect[3] - rect[2]) / (rect[1] - rect[0]);
    EqualScaleDrag(&mask, dx, dy, std::fabs(r), s, px1 - px0, py1 - py0, m, move);
  }
  const int axisOf[4] = {kAxisX, kAxisX, kAxisY, kAxisY};
  bool movedX = false, movedY = false;
  // Where an edge moves, the last position advances by the pixels the first moved edge of that
  // direction took; where none moves, the pointer's full displacement counts as used.
  double appliedX = dx, appliedY = dy;
  for (int e = 0; e < 4; ++e) {
    if (!(mask & (1 << e)) || move[e] == 0) continue;
    rect[e] = MoveEdge(sp, rect[e], move[e], axisOf[e]);
    if (e < 2 && !movedX) {
      movedX = true;
      appliedX = move[e];
    } else if (e >= 2 && !movedY) {
      movedY = true;
      appliedY = move[e];
    }
  }
  for (int i = 0; i < 4; ++i) WriteField(sp, kSpOverviewRect[i], rect[i]);
  WriteField(sp, kSpOverviewState, kLimitsFixed);
  *lastX += appliedX;
  const bool byDy = equal && (given == 1 || given == 2 || given == 6 || given == 9 || given == 10);
  *lastY += byDy ? dy : appliedY;
}

// The factor matters just by its side of 1: above 1 zooms in, 1 or less zooms out, and the step is
// the fixed one of the zoom functions. With axes equal to 1, x alone is zoomed.
void ZoomSelectedSubplots(FrameworkHeader* h, int32_t id, double factor, int32_t axes) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return;
  const uint32_t selected = SelectedSubplotMask(w);
  const int32_t n = SubplotsInUse(w);
  for (int32_t i = 0; i < n; ++i) {
    if (!(selected & (1u << i))) continue;
    uint8_t* sp = SubplotOf(w, i);
    const double cx = (Area(sp, 0) + Area(sp, 1)) / 2, cy = (Area(sp, 2) + Area(sp, 3)) / 2;
    if (factor > 1) {
      // Passing the center as both ends gives a rectangle of no size, which takes the click path
      // and halves the view about the center.
      if (axes == 1) ZoomInX(sp, cx, cx);
      else ZoomIn(sp, cx, cx, cy, cy);
    } else {
      if (axes == 1) ZoomOutX(sp, cx);
      else ZoomOut(sp, cx, cy);
    }
    const int32_t mode = ReadField(sp, kSpSyncMode);
    if (mode == kSyncNone || mode == 0) continue;
    const int32_t group = ReadField(sp, kSpSyncGroup);
    for (int32_t j = 0; j < n; ++j) {
      const uint8_t* other = SubplotOf(w, j);
      // Selected subplots are left out as partners because this loop zooms them itself; syncing
      // them as well would change them twice.
      if (j == i || (selected & (1u << j)) || ReadField(other, kSpSyncMode) != mode ||
          ReadField(other, kSpSyncGroup) != group) {
        continue;
      }
      SyncSubplotScale(h, id, i, j, mode);
    }
  }
  OpenFigureCommandLevel(h, id);
  // The record is looked up again after OpenFigureCommandLevel instead of reusing w, and the flags
  // are skipped if it is not found.
  if (uint8_t* r = FindWindowRecord(id, h)) AddWindowFlags(r, kUpdateDraw | kUpdateEvent);
}

}  // namespace kx
