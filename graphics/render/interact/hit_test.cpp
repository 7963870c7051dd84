// The hit test of a subplot's section of a window's display list: which
// plotted element lies under the pointer and where, written into an
// EventContext record. Pixel coordinates of an element are computed into
// the largest free block of the display-list heap (borrowed, never
// allocated); an element whose arrays do not fit, or whose counts do not
// fit its payload, is skipped.
//
// Must never move the heap (no compaction) and never run a handler.
#include <algorithm>
#include <cmath>

#include "app/framework/window_records.h"
#include "engine/text_kernels/numconv.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/drawing_table.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/interact/control_press.h"
#include "graphics/render/interact/interaction.h"
#include "graphics/render/interact/interaction_internal.h"
#include "graphics/render/interaction_state.h"
#include "graphics/render/record_reader.h"
#include "graphics/render/renderer.h"
#include "lib/control/transfer_eval.h"

namespace kx {
namespace {

// Finds the plotted element nearest the pointer by walking one subplot's records in list order and
// testing each by its kind. HitTestDisplayList resets the event record, fills a Walk and hands
// each record to a Hit function, which overwrites the event record when its element beats the hit
// held so far. The Walk carries that contest from record to record: a smaller state is a stronger
// hit, and best is its distance in pixels. Point runs, bars, labels and controls hit strongly,
// infinite lines, circles and Bode curves weakly, while images, pseudocolor cells and regions
// leave the state at kNothing. A legend hit ends the walk.
constexpr int32_t kStrong = 0, kWeak = 1, kNothing = 2;

// A count stored as a double, truncated; -1 for NaN or a negative value.
int64_t CountOf(double v) {
  // The negated test also catches NaN, which compares false with everything. Callers refuse the -1
  // through their n < 1, m < 0 or len < 0 checks.
  if (!(v >= 0)) return -1;
  return DoubleToInt64Saturate(v);
}

// State of one walk over a section, shared by the Hit functions. It owns nothing: ec and sp are
// the caller's records, and scratch points into the display-list heap.
struct Walk {
  uint8_t* ec;
  uint8_t* sp;
  double x, y;      // pointer, pixels
  double dataX, dataY;
  double tolerance;
  // Pixel distance of the hit held so far. Images, pseudocolor cells and regions set it to 0
  // without raising state, so a later test that needs d < best no longer passes, while point runs
  // and labels still do.
  double best;
  int32_t state = kNothing;
  // 1 while the records being walked belong to the alternate scale; copied into the event record
  // with each accepted id.
  uint8_t alt = 0;
  double* scratch;
  // Room at scratch in doubles. Each user compares its need with this before writing, since the
  // arrays lie in heap memory that is only borrowed.
  int64_t scratchDoubles;
};

// Stores the ids of an accepted element together with the scale it was drawn on. Both ids are
// doubles in the list and saturate to int32_t.
void AcceptIds(Walk& w, double id1, double id2) {
  WriteField(w.ec, kEcId, DoubleToInt32Saturate(id1));
  WriteField(w.ec, kEcNb, DoubleToInt32Saturate(id2));
  WriteField(w.ec, kEcAltScale, w.alt);
}
void AcceptPoint(Walk& w, double x0, double y0) {
  WriteField(w.ec, kEcX0, x0);
  WriteField(w.ec, kEcY0, y0);
}

// Point runs: the nearest point by Manhattan distance.
void HitLine(Walk& w, int32_t code, const double* r, const double* p, int64_t len) {
  // The fixed part of the payload must be there before the count in it is read.
  if (len < kPointRunPoints) return;
  const int64_t n = CountOf(p[kPointRunCount]);
  // Nyquist curves and 3D lines carry a third array after x and y; it is passed on as z only for
  // 3D lines.
  const int64_t arrays = code == kDlLine2D || code == kDlArea ? 2 : 3;
  // Dividing the room instead of multiplying n keeps a saturated count from overflowing. The order
  // matters too: 2 * n is computed only once n is known to fit the payload.
  if (n < 1 || n > (len - kPointRunPoints) / arrays || 2 * n > w.scratchDoubles) return;
  const double* xs = p + kPointRunPoints;
  const double* ys = xs + n;
  const double* third = ys + n;
  double* px = w.scratch;
  double* py = w.scratch + n;
  TransformPointsToPixels(w.sp, xs, ys, code == kDlLine3D ? third : nullptr,
                          static_cast<int32_t>(n), px, py, nullptr);
  // The last two points of an area are left out, so an area of one or two points is not hit at
  // all.
  const int64_t tested = code == kDlArea ? n - 2 : n;  // an area's closing points
  for (int64_t i = 0; i < tested; ++i) {
    const double d = std::fabs(w.x - px[i]) + std::fabs(w.y - py[i]);
    // A point within tolerance replaces a weak hit or none at whatever distance, but a strong hit
    // only when strictly nearer, so the earlier of two equal points stays. With the pointer at
    // (100, 100), a point at (103, 104) has d = 7. The negated test drops NaN pixels.
    if (!(d < w.tolerance) || !(w.state > 0 || d < w.best)) continue;
    AcceptIds(w, r[kRecordFirstId], r[kRecordSecondId]);
    WriteField(w.ec, kEcIx, static_cast<int32_t>(i + 1));
    AcceptPoint(w, xs[i], ys[i]);
    int32_t flags = 0x3812;
    if (code == kDlNyquistCurve) {
      WriteField(w.ec, kEcQ[0], third[i]);
      flags |= kEcfQ;
    } else if (code == kDlLine3D) {
      WriteField(w.ec, kEcZ0, third[i]);
      flags |= kEcfZ0;
    }
    AddEcFlags(w.ec, flags);
    w.state = kStrong;
    w.best = d;
  }
}

void HitInfiniteLine(Walk& w, const double* r, const double* p, int64_t len) {
  // A line never displaces a strong hit, however near it runs.
  if (w.state < kWeak || len < kInfiniteLineC + 1) return;
  const double a = p[kInfiniteLineA], b = p[kInfiniteLineB], c = p[kInfiniteLineC];
  double q = 0, pp = 0, rr = 0;  // q X + pp Y = rr in pixels
  TransformLineEquation(w.sp, a, b, c, &pp, &q, &rr);
  const double norm = std::sqrt(q * q + pp * pp);
  // Refuses a degenerate or NaN equation before the division by norm.
  if (!(norm > 0)) return;
  const double d = std::fabs(q * w.x + pp * w.y - rr) / norm;
  if (!(d < w.tolerance && d < w.best)) return;
  const double s = a * a + b * b;
  AcceptIds(w, r[kRecordFirstId], r[kRecordSecondId]);
  // The foot of the perpendicular from the pointer onto a x + b y = c, in data coordinates,
  // although d was measured in pixels. For a = 1, b = 0, c = 3 it is (3, dataY).
  AcceptPoint(w, (b * (b * w.dataX - a * w.dataY) + a * c) / s,
              (a * (a * w.dataY - b * w.dataX) + b * c) / s);
  AddEcFlags(w.ec, 0x1812);
  w.state = kWeak;
  w.best = d;
}

void HitCircles(Walk& w, const double* r, const double* p, int64_t len) {
  if (w.state < kWeak || len < kCircleCentres) return;
  const int64_t n = CountOf(p[kCircleCount]);
  // Each circle has three stored values, two centre coordinates and a radius, but needs four pixel
  // values, because its radius can differ along x and y.
  if (n < 1 || n > (len - kCircleCentres) / 3 || 4 * n > w.scratchDoubles) return;
  const double* centres = p + kCircleCentres;
  const double* radii = centres + 2 * n;
  double* cx = w.scratch;
  double* cy = cx + n;
  double* rx = cy + n;
  double* ry = rx + n;
  TransformPointsToPixels(w.sp, centres, centres + n, nullptr, static_cast<int32_t>(n), cx, cy,
                          nullptr);
  TransformLengthsToPixels(w.sp, radii, radii, static_cast<int32_t>(n), rx, ry);
  for (int64_t i = 0; i < n; ++i) {
    // In units of the two pixel radii the drawn ellipse becomes the unit circle, so rr is below 1
    // inside and above 1 outside.
    const double u = (w.x - cx[i]) / rx[i], v = (w.y - cy[i]) / ry[i];
    const double rr = std::sqrt(u * u + v * v);
    // Dividing the offset by rr puts (ex, ey) on the outline along the ray from the centre through
    // the pointer. With centre (100, 100), rx = 50, ry = 25 and pointer (160, 100), rr = 1.2, ex =
    // 150 and d = 10. At the exact centre 0 / 0 gives NaN and the circle is passed over.
    const double ex = cx[i] + (w.x - cx[i]) / rr, ey = cy[i] + (w.y - cy[i]) / rr;
    const double d = std::fabs(w.x - ex) + std::fabs(w.y - ey);
    if (!(d < w.tolerance && d < w.best)) continue;
    double x0 = 0, y0 = 0;
    PixelToData(w.sp, ex, ey, &x0, &y0);
    // The second id is the circle's 1-based place in the record, not the record's own second id.
    AcceptIds(w, r[kRecordFirstId], static_cast<double>(i + 1));
    WriteField(w.ec, kEcIx, 1);
    AcceptPoint(w, x0, y0);
    AddEcFlags(w.ec, 0x1812);
    w.state = kWeak;
    w.best = d;
  }
}

// A value along the bar's value axis (y for vertical bars) in pixels.
double ValuePixel(const uint8_t* sp, bool horizontal, double v) {
  double px = 0, py = 0;
  // Only the coordinate of the wanted axis goes through the transform; the other inputs and
  // outputs are null.
  if (horizontal) {
    TransformPointsToPixels(sp, &v, nullptr, nullptr, 1, &px, nullptr, nullptr);
    return px;
  }
  TransformPointsToPixels(sp, nullptr, &v, nullptr, 1, nullptr, &py, nullptr);
  return py;
}
// Positions run along the axis the values do not use, hence the inverted flag: for vertical bars
// this is an x pixel.
double PositionPixel(const uint8_t* sp, bool horizontal, double v) {
  return ValuePixel(sp, !horizontal, v);
}

// Bars: the pointer across a bar within its drawn extent (position ±
// width/2 transformed, which also holds on a logarithmic axis), then the
// nearer of the value and base edges.
void HitBars(Walk& w, const double* r, const double* p, int64_t len) {
  if (len < kBarPositions) return;
  const int32_t flags = DoubleToInt32Saturate(p[kBarMode]);
  const bool horizontal = flags & kBarsHorizontal, bases = flags & kBarsOwnBases;
  const double half = 0.5 * p[kBarWidth];
  const int64_t n = CountOf(p[kBarCount]);
  // No scratch is needed here, since edges are transformed one at a time; bars are therefore
  // tested even when the heap has no free block.
  if (n < 1 || n > (len - kBarPositions) / (bases ? 3 : 2)) return;
  const double* pos = p + kBarPositions;
  const double* val = pos + n;
  const double* base = val + n;
  const double across = horizontal ? w.y : w.x, along = horizontal ? w.x : w.y;
  for (int64_t i = 0; i < n; ++i) {
    const double e0 = PositionPixel(w.sp, horizontal, pos[i] - half);
    const double e1 = PositionPixel(w.sp, horizontal, pos[i] + half);
    // The absolute value keeps the extent positive on a reversed axis. A bar of zero width gives 0
    // and cannot be hit.
    const double centre = 0.5 * (e0 + e1), halfPixels = 0.5 * std::fabs(e1 - e0);
    if (!(std::fabs(across - centre) < halfPixels)) continue;
    const double d1 = std::fabs(along - ValuePixel(w.sp, horizontal, val[i]));
    // Without own bases the infinite distance makes the value edge win, so base, which then points
    // past the stored arrays, is not read.
    const double d2 = bases ? std::fabs(along - ValuePixel(w.sp, horizontal, base[i])) : INFINITY;
    if (!((d1 < w.tolerance && d1 < w.best) || (d2 < w.tolerance && d2 < w.best))) continue;
    const bool valueEdge = d1 < d2;
    const double edge = valueEdge ? val[i] : base[i];
    const double element = r[kRecordSecondId];
    // With own bases the two edges get different second ids: for a stored id of 4 the base edge
    // reports 4 and the value edge 5.
    AcceptIds(w, r[kRecordFirstId], bases ? element + (valueEdge ? 1 : 0) : element);
    WriteField(w.ec, kEcIx, static_cast<int32_t>(i + 1));
    if (horizontal) {
      AcceptPoint(w, edge, pos[i]);
    } else {
      AcceptPoint(w, pos[i], edge);
    }
    AddEcFlags(w.ec, 0x3812);
    w.state = kStrong;
    w.best = valueEdge ? d1 : d2;
  }
}

// Takes the bounds in either order, as pixel coordinates may fall while data coordinates rise. A
// pointer on a bound does not count.
bool StrictlyBetween(double v, double a, double b) {
  return (v > a && v < b) || (v > b && v < a);
}
bool Between(double v, double a, double b) { return (v >= a && v <= b) || (v >= b && v <= a); }

// An image is a background hit: it counts only while nothing stronger was found, and a later
// image, cell or region under the pointer replaces it.
void HitImage(Walk& w, const double* r, const double* p, int64_t len) {
  if (w.state != kNothing || len < kImageSamples) return;
  const double xs[2] = {p[kImageX], p[kImageX] + p[kImageWidth]};
  const double ys[2] = {p[kImageY], p[kImageY] + p[kImageHeight]};
  double px[2], py[2];
  TransformPointsToPixels(w.sp, xs, ys, nullptr, 2, px, py, nullptr);
  if (!StrictlyBetween(w.x, px[0], px[1]) || !StrictlyBetween(w.y, py[0], py[1])) return;
  AcceptIds(w, r[kRecordFirstId], r[kRecordSecondId]);
  AcceptPoint(w, w.dataX, w.dataY);
  AddEcFlags(w.ec, 0x1812);
  w.best = 0;
}

// The even-odd rule over a closed polygon of n vertices.
bool InsidePolygon(const double* px, const double* py, int64_t n, double x, double y) {
  // Counts the edges crossed to the left of the point; an odd count means inside. In the square
  // (0,0), (10,0), (10,10), (0,10) the point (5, 5) has one crossing at x = 0 and is inside.
  bool inside = false;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t j = (i + 1) % n;
    if (py[i] == py[j]) continue;
    // A vertex exactly at height y counts as the same side for both of its edges, so a ray through
    // it is not miscounted.
    if ((py[i] <= y) == (py[j] <= y)) continue;
    const double cx = px[i] + (y - py[i]) * (px[j] - px[i]) / (py[j] - py[i]);
    if (cx < x) inside = !inside;
  }
  return inside;
}

void HitPcolor(Walk& w, const double* r, const double* p, int64_t len) {
  if (w.state != kNothing || len < kPcolorNodes) return;
  const int32_t flags = DoubleToInt32Saturate(p[kPcolorMode]);
  const int64_t m = CountOf(p[kPcolorRows]), n = CountOf(p[kPcolorColumns]);
  // The limit of 2^20 per side keeps products of the two counts well inside int64_t.
  if (m < 1 || n < 1 || m > (1 << 20) || n > (1 << 20)) return;
  const bool xMatrix = flags & kPcolorXMatrix, yMatrix = flags & kPcolorYMatrix;
  const bool xGiven = flags & (kPcolorXVector | kPcolorXMatrix);
  const bool yGiven = flags & (kPcolorYVector | kPcolorYMatrix);
  const int64_t nx = PcolorXNodes(flags, m, n), ny = PcolorYNodes(flags, m, n);
  const int64_t stored = (xGiven ? nx : 0) + (yGiven ? ny : 0);
  // Only given coordinates are read from the payload, but both axes need scratch, as missing ones
  // are made up below.
  if (stored > len - kPcolorNodes || nx + ny > w.scratchDoubles) return;
  double* px = w.scratch;
  double* py = w.scratch + nx;
  const double* coords = p + kPcolorNodes;
  // Without stored coordinates the nodes are numbered from 1, so the first column lies at x = 1
  // and the first row at y = 1.
  for (int64_t k = 0; k < nx; ++k) px[k] = xGiven ? coords[k] : static_cast<double>(k % n + 1);
  const double* yc = coords + (xGiven ? nx : 0);
  for (int64_t k = 0; k < ny; ++k) {
    py[k] = yGiven ? yc[k] : static_cast<double>((yMatrix ? k / n : k) + 1);
  }
  // Transforms in place: the scratch array is both input and output.
  TransformPointsToPixels(w.sp, px, nullptr, nullptr, static_cast<int32_t>(nx), px, nullptr,
                          nullptr);
  TransformPointsToPixels(w.sp, nullptr, py, nullptr, static_cast<int32_t>(ny), nullptr, py,
                          nullptr);
  int64_t row = 0, column = 0;
  // With vectors on both axes the grid is rectangular, and column and row can be searched
  // separately.
  if (!xMatrix && !yMatrix) {
    if (!Between(w.x, px[0], px[n - 1]) || !Between(w.y, py[0], py[m - 1])) return;
    // The fallback serves a single column, where the loop below does not run; row = m does the
    // same for a single row.
    column = n;
    for (int64_t j = 1; j < n; ++j) {
      // Inclusive bounds give a shared node to the lower cell: with nodes at 10, 20 and 30, a
      // pointer at 20 finds column 1.
      if (Between(w.x, px[j - 1], px[j])) {
        column = j;
        break;
      }
    }
    row = m;
    for (int64_t i = 1; i < m; ++i) {
      if (Between(w.y, py[i - 1], py[i])) {
        row = i;
        break;
      }
    }
  } else {
    // Matrices are stored row by row; an axis that is still a vector ignores the other index.
    auto X = [&](int64_t i, int64_t j) { return xMatrix ? px[i * n + j] : px[j]; };
    auto Y = [&](int64_t i, int64_t j) { return yMatrix ? py[i * n + j] : py[i]; };
    // Row 0 means nothing found yet. The inner break leaves only the column loop, so this
    // condition is what stops the search at the first cell that holds the pointer.
    for (int64_t i = 1; i < m && row == 0; ++i) {
      for (int64_t j = 1; j < n; ++j) {
        // The corners go round the cell in order, as InsidePolygon joins neighbouring vertices
        // with edges.
        const double cx[4] = {X(i - 1, j - 1), X(i - 1, j), X(i, j), X(i, j - 1)};
        const double cy[4] = {Y(i - 1, j - 1), Y(i - 1, j), Y(i, j), Y(i, j - 1)};
        if (InsidePolygon(cx, cy, 4, w.x, w.y)) {
          row = i;
          column = j;
          break;
        }
      }
    }
    if (row == 0) return;
  }
  WriteField(w.ec, kEcId, DoubleToInt32Saturate(r[kRecordFirstId]));
  // A 1-based index counted along rows: with n = 4, row 2 and column 3 give 7. Large grids are
  // capped at INT32_MAX.
  WriteField(w.ec, kEcIx,
             static_cast<int32_t>(std::min<int64_t>((row - 1) * n + column, INT32_MAX)));
  WriteField(w.ec, kEcAltScale, w.alt);
  AddEcFlags(w.ec, 0x2800);
  w.best = 0;
}

// Tests the region's polygon in pixels, with the same background rank as an image; only the first
// id is reported.
void HitRegion(Walk& w, const double* r, const double* p, int64_t len) {
  if (w.state != kNothing || len < kActiveRegionVertices) return;
  const int64_t n = CountOf(p[kActiveRegionCount]);
  if (n < 1 || n > (len - kActiveRegionVertices) / 2 || 2 * n > w.scratchDoubles) return;
  const double* vertices = p + kActiveRegionVertices;
  double* px = w.scratch;
  double* py = w.scratch + n;
  TransformPointsToPixels(w.sp, vertices, vertices + n, nullptr, static_cast<int32_t>(n), px, py,
                          nullptr);
  if (!InsidePolygon(px, py, n, w.x, w.y)) return;
  WriteField(w.ec, kEcId, DoubleToInt32Saturate(r[kRecordFirstId]));
  WriteField(w.ec, kEcAltScale, w.alt);
  AddEcFlags(w.ec, 0x800);
  w.best = 0;
}

// Evaluates the transfer function at the pointer's own x, taken as the frequency, and compares the
// curve's height there with the pointer. No sampled points are involved, so no scratch is needed.
void HitBode(Walk& w, int32_t code, const double* r, const double* p, int64_t len) {
  if (w.state == kStrong) return;
  const bool discrete = code == kDlDiscreteBodeMagnitudeModel || code == kDlDiscreteBodePhaseModel;
  // A discrete model's sample time comes before the model.
  const double* model = discrete ? p + kModelSampleTime + 1 : p;
  const int64_t modelLength = discrete ? len - 1 : len;
  if (modelLength < kModelCoefficients) return;
  // Numerator and denominator hold m + 1 and k + 1 coefficients; counts
  // saturate, so they are checked one by one against the room left.
  const int64_t m = CountOf(model[kModelNumeratorDegree]);
  const int64_t k = CountOf(model[kModelDenominatorDegree]);
  // The 2 stands for the extra coefficient of each polynomial. Degrees m = 1 and k = 2 need five
  // coefficients, which is a room of 3. Testing k against room - m avoids overflowing m + k.
  const int64_t room = modelLength - kModelCoefficients - 2;
  if (m < 0 || k < 0 || m > room || k > room - m) return;
  const double* num = model + kModelCoefficients;
  const double* den = num + m + 1;
  // A continuous model is evaluated at s = jw, a discrete one at z = exp(jwT); w = 2 and T = 0.5
  // give the point at an angle of 1 radian on the unit circle.
  double sr = 0, si = w.dataX;
  if (discrete) {
    sr = std::cos(w.dataX * p[kModelSampleTime]);
    si = std::sin(w.dataX * p[kModelSampleTime]);
  }
  double hr = 0, hi = 0;
  EvalTransferFunction(num, static_cast<int32_t>(m), den, static_cast<int32_t>(k), sr, si, &hr, &hi);
  const bool magnitude = code == kDlBodeMagnitudeModel || code == kDlDiscreteBodeMagnitudeModel;
  // The phase is the principal value in radians, between -pi and pi.
  const double value = magnitude ? std::hypot(hr, hi) : std::atan2(hi, hr);
  const double py = ValuePixel(w.sp, false, value);
  const double d = std::fabs(w.y - py);
  if (!(d < w.tolerance && d < w.best)) return;
  AcceptIds(w, r[kRecordFirstId], r[kRecordSecondId]);
  AcceptPoint(w, w.dataX, value);
  AddEcFlags(w.ec, 0x1812);
  w.state = kWeak;
  w.best = d;
}

// Measures to the label's anchor point, not to the extent of its text, and competes by the same
// rule as HitLine.
void HitLabel(Walk& w, int32_t code, const double* r, const double* p, int64_t len) {
  const bool withZ = code == kDlText3D || code == kDlFormula3D;
  if (len < (withZ ? kTextZ : kTextY) + 1) return;
  double px = 0, py = 0;
  TransformPointsToPixels(w.sp, p + kTextX, p + kTextY, withZ ? p + kTextZ : nullptr, 1, &px, &py,
                          nullptr);
  const double d = std::fabs(w.x - px) + std::fabs(w.y - py);
  if (!(d < w.tolerance) || !(w.state > 0 || d < w.best)) return;
  AcceptIds(w, r[kRecordFirstId], r[kRecordSecondId]);
  AcceptPoint(w, p[kTextX], p[kTextY]);
  int32_t flags = 0x812;  // nb is stored, its flag stays clear
  if (withZ) {
    WriteField(w.ec, kEcZ0, p[kTextZ]);
    flags |= kEcfZ0;
  }
  AddEcFlags(w.ec, flags);
  w.state = kStrong;
  w.best = d;
}

// The legend: true when hit (the walk then ends at once).
bool HitLegend(Walk& w, const double* p, int64_t len) {
  // The legend's centre and half sizes are compared with the pointer directly, so they are pixels
  // and need no transform.
  if (!(ReadField(w.sp, kSpOptions) & kOptLegend) || len < kLegendStyles) return false;
  const double cx = p[kLegendCentreX], cy = p[kLegendCentreY];
  const double hw = p[kLegendHalfWidth], hh = p[kLegendHalfHeight];
  if (!(std::fabs(w.x - cx) < hw && std::fabs(w.y - cy) < hh)) return false;
  // Chooses which horizontal edge the reported corner lies on. With centre (200, 100) and half
  // sizes 40 and 30, s = -1 gives (160, 70) and s = 1 gives (160, 130).
  const double s = ReadField(w.sp, kSpPlotArea[3]) > ReadField(w.sp, kSpPlotArea[2]) ? -1 : 1;
  AddEcFlags(w.ec, kEcfLegend | kEcfX0 | kEcfY0);
  AcceptPoint(w, cx - hw, cy + s * hh);
  // The offset from the pointer to the centre; adding it to the pointer's position gives the
  // centre back.
  WriteField(w.ec, kEcDx, cx - w.x);
  WriteField(w.ec, kEcDy, cy - w.y);
  return true;
}

}  // namespace

// Finds the record after the subplot's marker. The position is capped at length, so a marker that
// ends the list yields an empty section; on failure *position is left alone.
bool FirstRecordOfSection(const double* list, int64_t length, int32_t subplot, int64_t* position) {
  int64_t at = 0;
  RecordView marker;
  if (!FindSubplotMarkerInList(list, length, &at, subplot) ||
      !ReadRecord(const_cast<double*>(list), at, length, &marker)) {
    return false;
  }
  *position = std::min(NextRecordPosition(marker), length);
  return true;
}

namespace {

// The hit tolerance of the installed drawing table (20 without one).
double HitTolerance(FrameworkHeader* h) {
  FrameworkHostRecord* host = HeaderHost(h);
  if (host != nullptr && host->drawingTable != nullptr) return host->drawingTable->hitTolerance;
  return kScreenDrawingTable.hitTolerance;
}

}  // namespace

// The event record is reset before anything can fail, so a false return still leaves ids of -1 in
// it. ec and sp are both written to.
bool HitTestDisplayList(FrameworkHeader* h, const HitProbe& probe, bool* handled, uint8_t* ec) {
  const int32_t windowId = probe.windowId, subplot = probe.subplot;
  uint8_t* sp = probe.sp;
  const double x = probe.x, y = probe.y, tolerance = HitTolerance(h);
  if (handled != nullptr) *handled = false;
  WriteField(ec, kEcSubplot, subplot);
  WriteField(ec, kEcPressPixelX, x);
  WriteField(ec, kEcPressPixelY, y);
  WriteField(ec, kEcId, -1);
  WriteField(ec, kEcNb, -1);
  WriteField(ec, kEcIx, -1);
  for (int k = 0; k < 4; ++k) WriteField(ec, kEcControlExtent[k], 0);
  WriteField(ec, kEcAltScale, 0);
  SetEcFlags(ec, 0);

  double* heap = DisplayListHeapOf(h);
  int32_t dataPosition = 0, dataLength = 0;
  if (!FindDisplayListBlock(heap, windowId, &dataPosition, &dataLength)) return false;
  const double* list = heap + dataPosition;
  int32_t freePosition = 0, freeCapacity = 0, totalFree = 0;
  FindLargestFreeBlock(heap, false, &freePosition, &freeCapacity, &totalFree);

  Walk w;
  w.ec = ec;
  w.sp = sp;
  w.x = x;
  w.y = y;
  w.dataX = w.dataY = 0;
  w.tolerance = tolerance;
  w.best = 1000 * tolerance;
  w.scratch = freeCapacity > 0 ? heap + freePosition : nullptr;
  // The mask keeps the room below 2^29 doubles, so counts checked against it survive the casts to
  // int32_t.
  w.scratchDoubles = freeCapacity > 0 ? (freeCapacity & 0x1fffffff) : 0;
  if (ReadField(sp, kSpScaleValid)) {
    // Taken once, before the walk meets an alternate-scale record; without a valid scale the data
    // coordinates stay 0.
    PixelToData(sp, x, y, &w.dataX, &w.dataY);
    WriteField(ec, kEcX, w.dataX);
    WriteField(ec, kEcY, w.dataY);
    WriteField(ec, kEcX1, w.dataX);
    WriteField(ec, kEcY1, w.dataY);
    SetEcFlags(ec, 0x2d);
  }
  int64_t position = 0;
  if (!FirstRecordOfSection(list, dataLength, subplot, &position)) return false;
  const int64_t end = dataLength;
  bool legend = false;
  ControlWalkState controls;
  // The header must fit before it is read, and the payload is checked against the list's end next,
  // so the Hit functions may read len doubles from p.
  while (position + kRecordHeaderDoubles <= end && !legend) {
    const double* r = list + position;
    const int64_t len = CountOf(r[kRecordPayloadLength]);
    // A damaged record ends the walk.
    if (len < 0 || len > end - position - kRecordHeaderDoubles) break;
    const double* p = r + kRecordHeaderDoubles;
    const int32_t code = DoubleToInt32Saturate(std::trunc(r[kRecordCode]));
    if (code == kDlSubplotMarker) break;
    // Runs for every record, before its own test, so that a control is tested with the layout
    // records that precede it already noted.
    NoteControlLayoutRecord(code, p, len, &controls);
    switch (code) {
      case kDlLegend: legend = HitLegend(w, p, len); break;
      case kDlAltScale:
        if (len > kAltScaleOn) {
          w.alt = DoubleToInt32Saturate(p[kAltScaleOn]) != 0 ? 1 : 0;
          // The transforms receive only the subplot record, so the scale in use is kept there as
          // well. Each return after this point must set it back to 0.
          WriteField(sp, kSpAltInUse, w.alt);
        }
        break;
      default: {
        if (!(r[kRecordFirstId] >= 0)) break;  // negative or NaN ids are not hit
        switch (code) {
          case kDlLine2D:
          case kDlNyquistCurve:
          case kDlArea:
          case kDlLine3D:
            // Kinds that need pixel arrays are skipped when the heap has no free block; the others
            // work from locals.
            if (w.scratch != nullptr) HitLine(w, code, r, p, len);
            break;
          case kDlInfiniteLine: HitInfiniteLine(w, r, p, len); break;
          case kDlCircle:
            if (w.scratch != nullptr) HitCircles(w, r, p, len);
            break;
          case kDlBars: HitBars(w, r, p, len); break;
          case kDlIndexImage:
          case kDlRgbImage: HitImage(w, r, p, len); break;
          case kDlPseudocolor:
            if (w.scratch != nullptr) HitPcolor(w, r, p, len);
            break;
          case kDlActiveRegion:
            if (w.scratch != nullptr) HitRegion(w, r, p, len);
            break;
          case kDlBodeMagnitudeModel:
          case kDlBodePhaseModel:
          case kDlDiscreteBodeMagnitudeModel:
          case kDlDiscreteBodePhaseModel: HitBode(w, code, r, p, len); break;
          case kDlText2D:
          case kDlFormula2D:
          case kDlText3D:
          case kDlFormula3D: HitLabel(w, code, r, p, len); break;
          case kDlSlider:
          case kDlLogSlider:
          case kDlPushButton:
          case kDlCheckBox:
          case kDlRadioButton:
          case kDlPopupMenu:
          case kDlTextField: {
            const int hit = HitControlRecord(h, probe, controls, const_cast<double*>(r), position,
                                             len, handled, ec);
            // Gives up the whole test, not just this record, and clears the alternate scale on the
            // way out.
            if (hit == kControlNotDrawn) {
              WriteField(sp, kSpAltInUse, 0);
              return false;
            }
            // A strong state keeps later lines, circles, Bode curves and background elements from
            // replacing the control.
            if (hit == kControlHit) w.state = kStrong;
            break;
          }
          default: break;
        }
      }
    }
    // Reached after unknown codes and skipped ids too, since their breaks leave only a switch;
    // without it the loop would not advance.
    position += kRecordHeaderDoubles + len;
  }
  if (!legend && probe.shift) AddEcFlags(ec, kEcfShift);
  WriteField(sp, kSpAltInUse, 0);
  return true;
}

}  // namespace kx
