// Control-design grids.
#include "graphics/render/design_grids.h"

#include <algorithm>
#include <cmath>

#include "lib/figure_records/display_list.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/decorations.h"
#include "graphics/render/style_draw.h"

namespace kx {

namespace {

constexpr double kPi = 3.141592653589793;
// Samples per curve. The step π/30 and the divisor 225 (15 squared) used below assume 16, and so
// do the 16-element arrays in the header, so change them together.
constexpr int kCurvePoints = 16;
// A damping spiral turns by 0.05 radians a step and ends at the negative
// real axis (about 63 steps); the bound only guards against bad values.
constexpr int kMaxSpiralSteps = 1000;
// Decades searched for the s-plane circle spacing.
constexpr int kMaxDecades = 400;

// Closed-loop magnitudes of the Nyquist grid (10^e, M = 1 as the line).
constexpr double kNyquistExponents[] = {-1, -0.5, -0.3, -0.2, -0.1, 0, 0.1, 0.2, 0.3, 0.5, 1};
// Phase angles of 75, 60, 45, 30, 20 and 10 degrees in radians; each gives a pair of circles
// mirrored about the real axis.
constexpr double kNyquistPhases[] = {1.3089969389957472, 1.0471975511965976, 0.7853981633974483,
                                     0.5235987755982988, 0.3490658503988659,
                                     0.17453292519943295};
constexpr double kNicholsMagnitudes[] = {4, 2, 1.4142135623731, 1, 0.70710678118655, 0.5, 0.25};

// Tests the polygon slot only. Code that draws circles has to test the ellipse slot itself.
bool CanDraw(const DrawingFunctionTable* table) {
  return table != nullptr && table->polygon != nullptr;
}

// A polyline given in data coordinates.
void DataPolyline(const DrawingFunctionTable* table, const uint8_t* sp, const StyleRecord& style,
                  void* context, const double* xs, const double* ys, int32_t n) {
  double px[kCurvePoints + 1], py[kCurvePoints + 1];
  // Clips to the size of the pixel buffers, so a larger n loses its tail instead of overrunning
  // them.
  if (n > kCurvePoints + 1) n = kCurvePoints + 1;
  TransformPointsToPixels(sp, xs, ys, nullptr, n, px, py, nullptr);
  table->polygon(px, py, n, &style, context);
}

// The polyline and its mirror image about the real axis.
void MirroredPolyline(const DrawingFunctionTable* table, const uint8_t* sp,
                      const StyleRecord& style, void* context, const double* xs, const double* ys,
                      int32_t n) {
  DataPolyline(table, sp, style, context, xs, ys, n);
  double mirrored[kCurvePoints + 1];
  // The bound on i keeps writes inside mirrored for the same n that DataPolyline would clip.
  for (int32_t i = 0; i < n && i <= kCurvePoints; ++i) mirrored[i] = -ys[i];
  DataPolyline(table, sp, style, context, xs, mirrored, n);
}

void UnitCircle(const DrawingFunctionTable* table, const uint8_t* sp, const StyleRecord& style,
                void* context) {
  DrawDataCircle(sp, style, table, context, 0, 0, 1);
}

// The x value at the left edge of the plotting area (the x minimum when
// the mapping is degenerate).
double LeftEdgeX(const uint8_t* sp) {
  const double factor = ReadField(sp, kSpXFactor);
  double x = 0, y = 0;
  PixelToData(sp, ReadField(sp, kSpPlotArea[0]), ReadField(sp, kSpPlotArea[2]), &x, &y);
  // The factor is in pixels per data unit. Beyond 1e9, or when the inverse mapping gives NaN, the
  // axis minimum stands in for the edge.
  if (std::isnan(x) || std::fabs(factor) > 1e9) x = AxisLower(sp, kAxisX);
  return x;
}

// Draws the pixel polyline again shifted by -k·period for k = k0 .. k1.
void PeriodicCopies(const DrawingFunctionTable* table, const StyleRecord& style, void* context,
                    const double* px, const double* py, int32_t n, double k0, double k1,
                    double period) {
  double shifted[kCurvePoints];
  // Draws nothing when k1 is below k0 or either bound is NaN. Only x moves, so the pixel y values
  // serve every copy.
  for (double k = k0; k <= k1; k += 1) {
    for (int32_t i = 0; i < n; ++i) shifted[i] = px[i] - k * period;
    table->polygon(shifted, py, n, &style, context);
  }
}

// Draws a branch and its reflection about phase -π, each with its periodic copies. The phase array
// is overwritten with the reflection (-π/2 becomes -3π/2), so the caller must refill it before the
// next branch. Magnitudes do not change, which is why py is reused and no y output is requested
// the second time.
void NicholsBranch(const DrawingFunctionTable* table, const uint8_t* sp, const StyleRecord& style,
                   void* context, double* phase, const double* magnitude, double k0, double k1,
                   double period) {
  double px[kCurvePoints], py[kCurvePoints];
  TransformPointsToPixels(sp, phase, magnitude, nullptr, kCurvePoints, px, py, nullptr);
  PeriodicCopies(table, style, context, px, py, kCurvePoints, k0, k1, period);
  for (int i = 0; i < kCurvePoints; ++i) phase[i] = -2 * kPi - phase[i];
  TransformPointsToPixels(sp, phase, magnitude, nullptr, kCurvePoints, px, nullptr, nullptr);
  PeriodicCopies(table, style, context, px, py, kCurvePoints, k0, k1, period);
}

}  // namespace

// Maps s = ω(-sin φ + i cos φ) through z = e^s, with φ from 0 to 90 degrees in steps of 6. The
// curve starts on the unit circle at angle ω and ends on the real axis at e^-ω; for ω = π/2 it
// runs from (0, 1) to about (0.208, 0).
void ZPlaneFrequencyPoints(double omega, double xs[16], double ys[16]) {
  for (int k = 0; k < kCurvePoints; ++k) {
    const double phi = k * kPi / 30;
    const double r = std::exp(-omega * std::sin(phi));
    xs[k] = r * std::cos(omega * std::cos(phi));
    ys[k] = r * std::sin(omega * std::cos(phi));
  }
}

// The points L where |L/(1+L)| equals the magnitude. For 2 the centre is -4/3 and the radius 2/3,
// so the circle crosses the real axis at -2 and -2/3. A magnitude of 1 would divide by zero, so
// callers draw a line for it.
void NyquistMagnitudeCircle(double magnitude, double* centre, double* radius) {
  const double m2 = magnitude * magnitude;
  *centre = -m2 / (m2 - 1);
  *radius = std::fabs(magnitude / (m2 - 1));
}

void DrawZPlaneFrequencyCurve(const DrawingFunctionTable* table, const uint8_t* sp,
                              const StyleRecord& style, void* context, double omega) {
  if (!CanDraw(table) || !std::isfinite(omega)) return;
  double xs[kCurvePoints], ys[kCurvePoints];
  ZPlaneFrequencyPoints(omega, xs, ys);
  MirroredPolyline(table, sp, style, context, xs, ys, kCurvePoints);
}

void DrawZPlaneDampingCurve(const DrawingFunctionTable* table, const uint8_t* sp,
                            const StyleRecord& style, void* context, double zeta) {
  if (!CanDraw(table) || !(zeta >= 0 && zeta <= 1)) return;
  // The spiral formula divides by zero here; the curve collapses to the real segment from 0 to 1.
  if (zeta == 1) {
    const double xs[2] = {0, 1}, ys[2] = {0, 0};
    DataPolyline(table, sp, style, context, xs, ys, 2);
    return;
  }
  // Each step multiplies the point by rho·e^(0.05i), so the radius decays by a fixed ratio per
  // radian. For a ratio of 0.5, rho is about 0.9716 and the radius is about 0.163 after half a
  // turn.
  const double rho = std::exp(-0.05 * zeta / std::sqrt(1 - zeta * zeta));
  const double stepRe = rho * std::cos(0.05), stepIm = rho * std::sin(0.05);
  double xs[kCurvePoints], ys[kCurvePoints];
  int32_t n = 1;
  xs[0] = 1;
  ys[0] = 0;
  for (int step = 0; step < kMaxSpiralSteps; ++step) {
    const double px = xs[n - 1], py = ys[n - 1];
    double x = px * stepRe - py * stepIm, y = px * stepIm + py * stepRe;
    // The step went past the negative real axis, so interpolate linearly back to y = 0. The
    // previous y is not negative, hence the divisor is positive.
    if (y < 0) {
      x = (py * x - y * px) / (py - y);
      y = 0;
    }
    xs[n] = x;
    ys[n] = y;
    ++n;
    // Flush a full buffer or the final piece, then restart from its last point so that consecutive
    // pieces join without a gap.
    if (n == kCurvePoints || y == 0) {
      MirroredPolyline(table, sp, style, context, xs, ys, n);
      xs[0] = x;
      ys[0] = y;
      n = 1;
    }
    // Stops on the negative real axis, and also when the radius underflows to zero or a coordinate
    // is NaN.
    if (!(y > 0 || x > 0)) break;
  }
}

void DrawSPlaneDampingLines(const DrawingFunctionTable* table, const uint8_t* sp,
                            const StyleRecord& style, void* context, double zeta) {
  if (!CanDraw(table) || !std::isfinite(zeta)) return;
  // The slope below would divide by zero; with no damping both rays fall on the imaginary axis.
  if (zeta == 0) {
    DrawVerticalLineAtX(sp, style, table, context, 0);
    return;
  }
  const double xl = LeftEdgeX(sp);
  // Slope of the rays whose angle from the negative real axis has cosine zeta. For zeta 0.6 k is
  // 4/3, and a left edge at -3 gives the points (-3, 4), (0, 0), (-3, -4).
  const double k = std::sqrt(1 - zeta * zeta) / zeta;
  const double xs[3] = {xl, 0, xl}, ys[3] = {-k * xl, 0, k * xl};
  DataPolyline(table, sp, style, context, xs, ys, 3);
}

void DrawZPlaneGrid(const DrawingFunctionTable* table, const uint8_t* sp, const StyleRecord& style,
                    void* context, bool full) {
  if (!CanDraw(table)) return;
  UnitCircle(table, sp, style, context);
  if (!full) return;
  // Starts at 0.1 because the curve for zero damping is the unit circle already drawn.
  for (int i = 1; i < 10; ++i) DrawZPlaneDampingCurve(table, sp, style, context, i / 10.0);
  for (int i = 1; i <= 10; ++i) DrawZPlaneFrequencyCurve(table, sp, style, context, i * kPi / 10);
}

void DrawSPlaneGrid(const DrawingFunctionTable* table, const uint8_t* sp, const StyleRecord& style,
                    void* context, bool full) {
  if (!CanDraw(table)) return;
  DrawVerticalLineAtX(sp, style, table, context, 0);
  if (!full) return;
  for (int i = 1; i < 10; ++i) DrawSPlaneDampingLines(table, sp, style, context, i / 10.0);
  if (table->ellipse == nullptr) return;
  const double xl = std::fabs(LeftEdgeX(sp));
  if (!std::isfinite(xl)) return;
  // Brings d to the smallest π·10^k that is not below the left edge's distance: down past it
  // first, then back up. An edge at -20 gives 31.4 and circles at 3.14, 6.28 and so on up to 31.4.
  double d = kPi;
  for (int i = 0; i < kMaxDecades && xl < d; ++i) d /= 10;
  for (int i = 0; i < kMaxDecades && d < xl; ++i) d *= 10;
  for (int i = 1; i <= 10; ++i) DrawDataCircle(sp, style, table, context, 0, 0, d * i / 10);
}

void DrawNyquistGrid(const DrawingFunctionTable* table, const uint8_t* sp,
                     const StyleRecord& style, void* context, bool full) {
  if (!CanDraw(table) || table->ellipse == nullptr) return;
  UnitCircle(table, sp, style, context);
  DrawHorizontalLineAtY(sp, style, table, context, 0);
  if (!full) return;
  // A tenth of the two axis lengths added together, used below as the scale for choosing phase
  // circles.
  const double s = (AxisUpper(sp, kAxisX) - AxisLower(sp, kAxisX) + AxisUpper(sp, kAxisY) -
                    AxisLower(sp, kAxisY)) /
                   10;
  for (double e : kNyquistExponents) {
    // At magnitude 1 the circle's radius becomes infinite and the locus is the vertical line x =
    // -0.5.
    if (e == 0) {
      DrawVerticalLineAtX(sp, style, table, context, -0.5);
      continue;
    }
    double centre = 0, radius = 0;
    NyquistMagnitudeCircle(std::pow(10.0, e), &centre, &radius);
    DrawDataCircle(sp, style, table, context, centre, 0, radius);
  }
  DrawDataCircle(sp, style, table, context, -0.5, 0, 0.5);
  for (double phi : kNyquistPhases) {
    // Every phase circle passes through 0 and -1. For 30 degrees the radius is 1 and the centres
    // lie at y = ±0.866.
    const double r = 0.5 / std::sin(phi);
    // Leaves out circles too small or too flat for the view. With both axes from -2 to 2, s is
    // 0.8, so 75, 60 and 45 degrees are skipped and 30, 20 and 10 are drawn.
    if (!(s < r && r < 25 * s)) continue;
    const double cy = 0.5 / std::tan(phi);
    DrawDataCircle(sp, style, table, context, -0.5, cy, r);
    DrawDataCircle(sp, style, table, context, -0.5, -cy, r);
  }
}

void DrawNicholsGrid(const DrawingFunctionTable* table, const uint8_t* sp,
                     const StyleRecord& style, void* context, bool full) {
  if (!CanDraw(table)) return;
  // Phases -π, -3π and so on to -9π, the odd multiples at which the open loop is negative real.
  for (int k = 0; k <= 4; ++k) DrawVerticalLineAtX(sp, style, table, context, -kPi - 2 * kPi * k);
  DrawHorizontalLineAtY(sp, style, table, context, 1);
  if (!full) return;
  for (double m : kNicholsMagnitudes) DrawNicholsMagnitudeContour(table, sp, style, context, m);
}

void DrawNicholsMagnitudeContour(const DrawingFunctionTable* table, const uint8_t* sp,
                                 const StyleRecord& style, void* context, double magnitude) {
  if (!CanDraw(table) || !std::isfinite(magnitude)) return;
  double xa = 0, xb = 0, ya = 0, yb = 0;
  GetVisibleXRange(sp, &xa, &xb);
  GetVisibleYRange(sp, &ya, &yb);
  if (!(yb > 0 && xb > xa && yb > ya) || !std::isfinite(xa) || !std::isfinite(xb)) return;
  // Range of whole periods to shift left. A visible range of -10 to -1 gives k0 = 0 and k1 = 2;
  // the cap below limits a wide view to five copies.
  const double k0 = std::floor(xb / (-2 * kPi));
  double k1 = std::ceil(xa / (-2 * kPi));
  if (k1 > k0 + 4) k1 = k0 + 4;
  const bool logX = (ReadField(sp, kSpScaleFlags) & kScaleLogX) != 0;
  const double period = (logX ? std::log(2 * kPi) : 2 * kPi) * ReadField(sp, kSpXFactor);
  double phase[kCurvePoints], mag[kCurvePoints];
  if (magnitude == 1) {
    // On this contour the real part of the open loop is -0.5, so its magnitude is at least 0.5 and
    // a lower view shows none of it.
    if (!(yb >= 0.5)) return;
    const double tmax = std::sqrt(yb * yb - 0.25);
    for (int i = 0; i < kCurvePoints; ++i) {
      // Samples grow with the square of i to crowd the bend at the bottom. For a tall view the
      // first 15 stay below 10 and the last alone jumps to tmax, along the nearly straight part.
      const double top = tmax > 10 && i < 15 ? 10.0 : tmax;
      const double t = top * i * i / 225;
      phase[i] = std::atan2(t, -0.5) - 2 * kPi;
      mag[i] = std::sqrt(t * t + 0.25);
    }
    NicholsBranch(table, sp, style, context, phase, mag, k0, k1, period);
    return;
  }
  // The same circle as in NyquistMagnitudeCircle, with centre c and signed radius a; for 0.5 they
  // are 1/3 and 2/3. Each branch samples a quarter of it, starting from the real-axis point c + a
  // or c - a.
  const double a = magnitude / (1 - magnitude * magnitude), c = magnitude * a;
  const double offset = magnitude < 1 ? 2 * kPi : 0.0;
  for (int branch = 0; branch < 2; ++branch) {
    const double sign = branch == 0 ? 1.0 : -1.0;
    phase[0] = branch == 0 ? (magnitude < 1 ? -2 * kPi : -kPi) : -kPi;
    mag[0] = std::fabs(c + sign * a);
    for (int i = 1; i < kCurvePoints; ++i) {
      const double theta = i * kPi / 30;
      const double re = c + sign * a * std::cos(theta), im = sign * a * std::sin(theta);
      phase[i] = std::atan2(im, re) - offset;
      mag[i] = std::hypot(re, im);
    }
    NicholsBranch(table, sp, style, context, phase, mag, k0, k1, period);
  }
}

void DrawDesignGridRecord(const RecordView& r, const uint8_t* sp,
                          const DrawingFunctionTable* table, void* context) {
  StyleRecord style;
  if (!UnpackStyleFromRecord(nullptr, &style, r, true)) return;
  // With neither grid option set, the four whole-grid records draw nothing. The single-curve
  // records further down do not depend on these options.
  const int32_t kinds = ReadField(sp, kSpOptions) & (kOptGridBasic | kOptGridFull);
  const bool full = (kinds & kOptGridFull) != 0;
  switch (r.code) {
    case kDlZGrid:
      if (kinds) DrawZPlaneGrid(table, sp, style, context, full);
      return;
    case kDlSGrid:
      if (kinds) DrawSPlaneGrid(table, sp, style, context, full);
      return;
    case kDlHGrid:
      if (kinds) DrawNyquistGrid(table, sp, style, context, full);
      return;
    case kDlNGrid:
      if (kinds) DrawNicholsGrid(table, sp, style, context, full);
      return;
    default:
      break;
  }
  if (!r.Holds(4, 1)) return;
  const double value = r.At(4);
  switch (r.code) {
    case kDlZGrid + 4:
      DrawZPlaneFrequencyCurve(table, sp, style, context, value);
      break;
    case kDlZGrid + 5:
      DrawZPlaneDampingCurve(table, sp, style, context, value);
      break;
    case kDlZGrid + 6:
      // This case calls DrawDataCircle directly, without a drawer that tests the table first, so
      // the test is made here.
      if (table != nullptr && table->ellipse != nullptr) {
        DrawDataCircle(sp, style, table, context, 0, 0, value);
      }
      break;
    case kDlZGrid + 7:
      DrawSPlaneDampingLines(table, sp, style, context, value);
      break;
    default:
      break;
  }
}

}  // namespace kx
