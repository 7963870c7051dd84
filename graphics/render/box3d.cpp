// The 3-D box and 3-D axes.
#include "graphics/render/box3d.h"

#include <cmath>

#include "engine/text_kernels/numfmt.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/rich_text.h"
#include "graphics/render/ticks.h"

namespace kx {

namespace {

// Projects a box's edges, grid lines, tick marks and labels to pixels and hands them to the
// callbacks of a drawing table. BoxOutline3D comes first: it sorts the axis limits into far and
// near, and the later steps read them from BoxCorners3D. PixelScale then measures a data unit on
// the screen for the three axes, because tick marks of one axis run along the other two. Ticks are
// chosen and printed in scaled units but projected in data units, so a scaled value is divided by
// its factor before projection.
constexpr int32_t kTickBits[3] = {0x2, 0x40, 0x800};
// The masks of one axis lie five bits above those of the axis before: 0x4, then 0x80, then 0x1000.
// The tick and label masks keep the same spacing.
constexpr int32_t kGridBits[3] = {0x4, 0x80, 0x1000};
constexpr int32_t kLabelBits[3] = {0x8, 0x100, 0x2000};

struct Pixel {
  double x = 0, y = 0;
};

Pixel Project(const uint8_t* sp, const double c[3]) {
  Pixel p;
  TransformPointsToPixels(sp, &c[0], &c[1], &c[2], 1, &p.x, &p.y, nullptr);
  return p;
}

// The far corner with axis k at v.
void FarCornerWith(const BoxCorners3D& box, int k, double v, double c[3]) {
  for (int i = 0; i < 3; ++i) c[i] = box.far[i];
  c[k] = v;
}

// Pixels per data unit along the back edge of axis k (NaN when unknown).
double PixelScale(const uint8_t* sp, const BoxCorners3D& box, int k) {
  // The step is a millionth of the range, signed toward the near limit, so the scale is the local
  // one at the far corner even when perspective shortens the rest of the edge.
  const double delta = 1e-6 * (box.near[k] - box.far[k]);
  double moved[3];
  FarCornerWith(box, k, box.far[k] + delta, moved);
  const Pixel a = Project(sp, box.far), b = Project(sp, moved);
  // An empty range makes delta zero and this 0/0, a NaN that the tick and label code tests before
  // it uses the axis.
  return std::hypot(b.x - a.x, b.y - a.y) / std::fabs(delta);
}

// The tick values of an axis in the units it is labelled in: the value
// times its scale factor (a positive finite factor; others count as 1).
struct AxisUnits {
  double factor = 1;
  double lo = 0, hi = 1;  // scaled
  double scale = 0;       // pixels per scaled unit
};

// With factor 1000, limits 0 to 0.005 become 0 to 5, and 20000 pixels per data unit become 20 per
// scaled unit.
AxisUnits UnitsOf(const uint8_t* sp, const BoxCorners3D& box, int k, double pixelScale) {
  AxisUnits u;
  const double f = ReadField(sp, kSpScaleFactors[k]);
  if (std::isfinite(f) && f > 0) u.factor = f;
  u.lo = box.lo[k] * u.factor;
  u.hi = box.hi[k] * u.factor;
  u.scale = pixelScale / u.factor;
  return u;
}

void Segment(const uint8_t* sp, const double a[3], const double b[3], const StyleRecord& style,
             const DrawingFunctionTable* table, void* context) {
  // The four coordinates are summed below so that one test catches a NaN or an infinity in any of
  // them.
  const Pixel pa = Project(sp, a), pb = Project(sp, b);
  // Behind the camera (NaN) or thrown to infinity by a degenerate axis.
  if (!std::isfinite(pa.x + pa.y + pb.x + pb.y)) return;
  const double xs[2] = {pa.x, pb.x}, ys[2] = {pa.y, pb.y};
  table->polygon(xs, ys, 2, &style, context);
}

// The two back-face segments at value v of axis k (a grid L or a pair of
// tick marks): from (k: v, k1: near, k2: far) to k1 = end1, and from
// (k: v, k1: far, k2: near) to k2 = end2.
void BackFaceSegments(const uint8_t* sp, const BoxCorners3D& box, int k, double v, double end1,
                      double end2, const StyleRecord& style, const DrawingFunctionTable* table,
                      void* context) {
  // The other two axes follow cyclically, so k = 2 gives k1 = 0 and k2 = 1. Passing the far limits
  // as ends draws full grid lines; ends closer to the near limits draw tick marks.
  const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
  double from[3], to[3];
  from[k] = to[k] = v;
  from[k1] = box.near[k1];
  to[k1] = end1;
  from[k2] = to[k2] = box.far[k2];
  Segment(sp, from, to, style, table, context);
  from[k1] = to[k1] = box.far[k1];
  from[k2] = box.near[k2];
  to[k2] = end2;
  Segment(sp, from, to, style, table, context);
}

// Axis j's near value moved `pixels` toward (sense 1) or away from
// (sense -1) its far value.
double MovedFromNear(const BoxCorners3D& box, int j, double pixels, double scale, double sense) {
  // The direction is needed because far may be the lower limit. With near 10, far 0, 20 pixels and
  // scale 5, sense 1 gives 10 - 4 = 6, inside the box, and sense -1 gives 14, outside it.
  const double dir = box.far[j] >= box.near[j] ? 1.0 : -1.0;
  return box.near[j] + sense * dir * pixels / scale;
}

void GridAndTicks(const uint8_t* sp, const BoxCorners3D& box, const double scales[3], int k,
                  const StyleRecord& frame, const StyleRecord& xygrid,
                  const DrawingFunctionTable* table, void* context) {
  const int32_t options = ReadField(sp, kSpOptions);
  const bool ticks = (options & kTickBits[k]) != 0, grid = (options & kGridBits[k]) != 0;
  if ((!ticks && !grid) || std::isnan(scales[k])) return;
  const AxisUnits u = UnitsOf(sp, box, k, scales[k]);
  const double minSpacing = ReadField(sp, kSpTickParams[0]);
  const double wt = ReadField(sp, kSpUnitWidth);
  TickSteps steps;
  // Pixel distances are divided by u.scale, because the limits passed here are in scaled units.
  if (!ComputeTickSteps(u.lo, u.hi, u.hi, minSpacing / u.scale, 6 * wt / u.scale, false,
                        &steps)) {
    return;
  }
  // Data range times pixels per data unit is the length of the back edge in pixels. The cap bounds
  // the stepping when the step is tiny against the range.
  const int64_t cap = TickMarkCap(sp, scales[k] * (box.hi[k] - box.lo[k]));
  const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
  if (grid) {
    StepTickValues(steps.firstMajor, steps.major, u.hi, cap, false, [&](double v) {
      BackFaceSegments(sp, box, k, v / u.factor, box.far[k1], box.far[k2], xygrid, table,
                       context);
    });
  }
  if (!ticks) return;
  // Minor marks go first, so that major marks at the same values are drawn over them.
  const struct {
    double first, step, length;
  } passes[2] = {{steps.firstMinor, steps.minor, ReadField(sp, kSpTickParams[2])},
                 {steps.firstMajor, steps.major, ReadField(sp, kSpTickParams[1])}};
  for (const auto& pass : passes) {
    // The two marks run along different axes, so each length in pixels is converted with the scale
    // of the axis it runs along, not with that of axis k.
    const double end1 = MovedFromNear(box, k1, pass.length, scales[k1], 1);
    const double end2 = MovedFromNear(box, k2, pass.length, scales[k2], 1);
    StepTickValues(pass.first, pass.step, u.hi, cap, false, [&](double v) {
      BackFaceSegments(sp, box, k, v / u.factor, end1, end2, frame, table, context);
    });
  }
}

// Which side of the point a label stands on, from the edge's direction on
// the screen and the outward direction.
int32_t LabelAnchor(Pixel b, Pixel e, Pixel a, double ht) {
  // The sign of the cross product tells on which side of the edge b to e the outward point a lies.
  // For a flat edge from (0,0) to (10,0) with a at (0,5) and ht positive, cross is 50 and the
  // result 4; a at (0,-5) gives 8, and a negative ht swaps the two. For a steep edge, a to the
  // right gives 1 and to the left 2. Reversing the edge leaves the answer unchanged.
  const double dX = e.x - b.x, dY = e.y - b.y;
  const double cross = dX * (a.y - b.y) - dY * (a.x - b.x);
  if (std::fabs(dY) <= std::fabs(dX)) {
    return (((ht > 0) != (cross > 0)) != (dX > 0)) ? 4 : 8;
  }
  return ((cross > 0) == (dY >= 0)) ? 2 : 1;
}

void AxisLabels(const uint8_t* sp, const BoxCorners3D& box, const double scales[3], int k,
                const char* label, int32_t labelLength, const DrawingFunctionTable* table,
                void* context) {
  const double wt = ReadField(sp, kSpUnitWidth), ht = ReadField(sp, kSpUnitBottom);
  // This estimate from the unit sizes stands when the table cannot measure text.
  double w = labelLength * wt, h = std::fabs(ht);
  if (table->measureText != nullptr) {
    table->measureText(label, labelLength, &w, &h, nullptr, nullptr, context);
  }
  double alongK[3];
  FarCornerWith(box, k, box.near[k], alongK);
  const Pixel f = Project(sp, box.far), g = Project(sp, alongK);
  const bool horizontal = std::fabs(g.y - f.y) <= std::fabs(g.x - f.x);
  const AxisUnits u = UnitsOf(sp, box, k, scales[k]);
  const double reserve = horizontal ? w : 1.5 * std::fabs(h);
  // Numbers stop short of the upper limit to leave room for the axis label drawn there. With u.hi
  // 100, a label 40 pixels wide and 4 pixels per unit on a horizontal edge, c is 90.
  const double c = u.hi - reserve / u.scale;
  const double smallest = (horizontal ? 6 * wt : 2 * std::fabs(ht)) / u.scale;
  TickSteps steps;
  if (!ComputeTickSteps(u.lo, u.hi, c, ReadField(sp, kSpTickParams[0]) / u.scale, smallest, true,
                        &steps)) {
    return;
  }
  const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
  // Labels stand one unit width outside the box, beyond the near limit of k1.
  const double outward = MovedFromNear(box, k1, wt, scales[k1], -1);
  auto at = [&](double v, double onK1) {
    double p[3];
    p[k] = v;
    p[k1] = onK1;
    p[k2] = box.far[k2];
    return Project(sp, p);
  };
  // The anchor is found once, from the first two label positions, and shared by the numbers and
  // the axis label so that they line up.
  const double first = steps.firstLabel / u.factor;
  const int32_t anchor = LabelAnchor(at(first, box.near[k1]),
                                     at(first + steps.labelStep / u.factor, box.near[k1]),
                                     at(first, outward), ht);
  const int64_t cap = TickMarkCap(sp, scales[k] * (box.hi[k] - box.lo[k]));
  StepTickValues(steps.firstLabel, steps.labelStep, c, cap, true, [&](double v) {
    const Pixel p = at(v / u.factor, outward);
    if (!std::isfinite(p.x + p.y)) return;
    char buffer[32];
    int length = 0;
    // The printed number is the scaled v, while its position above uses v divided by the factor.
    FormatDouble(buffer, length, 20,
                 NumberFormat{.conversion = 'K', .precision = 3, .leftAlign = true}, v);
    table->drawString(p.x, p.y, buffer, length, anchor, nullptr, context);
  });
  if (labelLength <= 0) return;
  const Pixel p = at(box.hi[k], outward);
  if (std::isfinite(p.x + p.y)) table->drawString(p.x, p.y, label, labelLength, anchor, nullptr, context);
}

}  // namespace

void BoxOutline3D(const uint8_t* sp, BoxCorners3D* box) {
  const bool orthographic = ReadField(sp, kSpOrthographic) != 0;
  for (int k = 0; k < 3; ++k) {
    box->lo[k] = AxisLower(sp, k);
    box->hi[k] = AxisUpper(sp, k);
    const double position = ReadField(sp, kSpCameraPosition[k]);
    const double target = ReadField(sp, kSpCameraTarget[k]);
    // An orthographic camera's position is a direction.
    const bool lowIsFar = orthographic ? position >= 0 : !(position < target);
    // The limit on the camera's side is the near one: a perspective camera at 5 aimed at 0 makes
    // the lower limit far. Equal position and target also count the lower limit as far.
    box->far[k] = lowIsFar ? box->lo[k] : box->hi[k];
    box->near[k] = lowIsFar ? box->hi[k] : box->lo[k];
  }
  const double* f = box->far;
  const double* n = box->near;
  // Consecutive corners differ in one axis only, which walks the six-sided silhouette; the seventh
  // repeats the first to close it. The corners with three far or three near limits are not on it.
  const double corners[7][3] = {{n[0], f[1], f[2]}, {n[0], n[1], f[2]}, {f[0], n[1], f[2]},
                                {f[0], n[1], n[2]}, {f[0], f[1], n[2]}, {n[0], f[1], n[2]},
                                {n[0], f[1], f[2]}};
  for (int i = 0; i < 7; ++i) {
    const Pixel p = Project(sp, corners[i]);
    box->outlineX[i] = p.x;
    box->outlineY[i] = p.y;
  }
  // Points behind the camera take a neighbour.
  for (int i = 0; i < 7; ++i) {
    if (!std::isnan(box->outlineX[i])) continue;
    // Going upward lets a run of missing points inherit the last good one. The first point has no
    // predecessor, so it takes point 5, the last distinct corner, or the origin if that is missing
    // too.
    if (i > 0) {
      box->outlineX[i] = box->outlineX[i - 1];
      box->outlineY[i] = box->outlineY[i - 1];
    } else if (!std::isnan(box->outlineX[5])) {
      box->outlineX[0] = box->outlineX[5];
      box->outlineY[0] = box->outlineY[5];
    } else {
      box->outlineX[0] = box->outlineY[0] = 0;
    }
  }
}

void Draw3dBox(const uint8_t* sp, const StyleRecord& frame, const StyleRecord& plotbg,
               const StyleRecord& xygrid, const DrawingFunctionTable* table, void* context) {
  if (table == nullptr || table->polygon == nullptr) return;
  BoxCorners3D box;
  BoxOutline3D(sp, &box);
  table->polygon(box.outlineX, box.outlineY, 7, &plotbg, context);
  double scales[3];
  // The three scales must be complete before GridAndTicks runs for any axis, since it reads those
  // of the other two.
  for (int k = 0; k < 3; ++k) scales[k] = PixelScale(sp, box, k);
  for (int k = 0; k < 3; ++k) {
    double a[3], b[3];
    FarCornerWith(box, k, box.lo[k], a);
    FarCornerWith(box, k, box.hi[k], b);
    Segment(sp, a, b, xygrid, table, context);
  }
  for (int k = 0; k < 3; ++k) GridAndTicks(sp, box, scales, k, frame, xygrid, table, context);
}

void Draw3dAxes(const uint8_t* sp, const StyleRecord& frame, const FontRecord* tickFont,
                const DrawingFunctionTable* table, void* context) {
  if (table == nullptr || table->polygon == nullptr) return;
  BoxCorners3D box;
  BoxOutline3D(sp, &box);
  table->polygon(box.outlineX, box.outlineY, 7, &frame, context);
  if (table->drawString == nullptr) return;
  double scales[3];
  for (int k = 0; k < 3; ++k) scales[k] = PixelScale(sp, box, k);
  SubplotTexts texts{};
  GetSubplotTexts(sp, &texts);
  const char* labels[3] = {texts.x, texts.y, texts.z};
  const int32_t lengths[3] = {texts.xLength, texts.yLength, texts.zLength};
  // The font has to be selected before AxisLabels, which measures the label to reserve its room.
  if (tickFont != nullptr) SelectFontRecord(*tickFont, false, table, context);
  const int32_t options = ReadField(sp, kSpOptions);
  for (int k = 0; k < 3; ++k) {
    if (std::isnan(scales[k]) || !(options & kLabelBits[k])) continue;
    AxisLabels(sp, box, scales, k, labels[k], lengths[k], table, context);
  }
}

}  // namespace kx
