// The constructed characters of the draw pass: fences, accents, large
// operators and radical signs as polylines and filled outlines that fit any
// box. Curves are paths of cubic segments, handed to drawBezier when the
// caller has one and otherwise flattened here (15 samples a segment, at
// most 7 segments, so at most 106 points a path, in a fixed array).
#include <algorithm>
#include <cmath>

#include "markup/mathml_internal.h"

namespace kx::mathml {

namespace {

constexpr int32_t kSamplesPerSegment = 15;
// The longest path built here, one half of a brace, takes six segments.
constexpr int32_t kMaxSegments = 7;
constexpr int32_t kMaxPathPoints = 1 + kSamplesPerSegment * kMaxSegments;  // 106

// A path of cubic segments: control points (for drawBezier) and the
// flattened polyline.
struct Path {
  // The start point is followed by three entries a segment, two controls and the end. Entry 3 *
  // segments is therefore the current end of the path, where the next segment starts.
  double cx[1 + 3 * kMaxSegments];
  double cy[1 + 3 * kMaxSegments];
  double xs[kMaxPathPoints];
  double ys[kMaxPathPoints];
  int32_t segments;
  // Stays at 1 + 15 * segments, as Begin stores one point and CurveTo adds 15.
  int32_t points;
};

// Must come before any CurveTo or LineTo: a declared Path holds indeterminate values until this
// sets the counts and the start point.
void Begin(Path* p, double x, double y) {
  p->segments = 0;
  p->cx[0] = p->xs[0] = x;
  p->cy[0] = p->ys[0] = y;
  p->points = 1;
}

void CurveTo(Path* p, double x1, double y1, double x2, double y2, double x3, double y3) {
  // A full path ignores further segments, which keeps the writes below inside the fixed arrays.
  if (p->segments == kMaxSegments) return;
  // With two segments stored, c is 7 and the previous end point, which starts this segment, is at
  // 6.
  const int32_t c = 1 + 3 * p->segments;
  const double x0 = p->cx[c - 1], y0 = p->cy[c - 1];
  p->cx[c] = x1;
  p->cy[c] = y1;
  p->cx[c + 1] = x2;
  p->cy[c + 1] = y2;
  p->cx[c + 2] = x3;
  p->cy[c + 2] = y3;
  ++p->segments;
  // k starts at 1 because the segment's start is already stored as the last point of the path. At
  // k = 15, t is exactly 1, so the last sample is the end point itself and neighbouring segments
  // meet without a gap.
  for (int32_t k = 1; k <= kSamplesPerSegment; ++k) {
    const double t = static_cast<double>(k) / kSamplesPerSegment;
    const double u = 1 - t;
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    p->xs[p->points] = b0 * x0 + b1 * x1 + b2 * x2 + b3 * x3;
    p->ys[p->points] = b0 * y0 + b1 * y1 + b2 * y2 + b3 * y3;
    ++p->points;
  }
}

// Controls at one and two thirds of the way make the cubic a straight line: from 0 to 9 they lie
// at 3 and 6. A straight piece thus uses up one of the path's segments like a curve does.
void LineTo(Path* p, double x, double y) {
  const int32_t c = 3 * p->segments;
  const double x0 = p->cx[c], y0 = p->cy[c];
  CurveTo(p, x0 + (x - x0) / 3, y0 + (y - y0) / 3, x0 + 2 * (x - x0) / 3, y0 + 2 * (y - y0) / 3,
          x, y);
}

// A path of four segments goes to drawBezier as 13 control points or to drawLines as 61 samples.
// The callback's result is returned, and the callers stop drawing when it is false.
bool Emit(MathMLContext* context, const ShapeStyle& style, const Path& p, bool filled) {
  if (context->drawBezier != nullptr) {
    return context->drawBezier(p.cx, p.cy, 1 + 3 * p.segments, style.weight, style.colour, filled,
                               context->formulaCallbackData);
  }
  return DrawPolyline(context, style, p.xs, p.ys, p.points, filled);
}

bool Line(MathMLContext* context, const ShapeStyle& style, double x0, double y0, double x1,
          double y1) {
  const double xs[2] = {x0, x1};
  const double ys[2] = {y0, y1};
  return DrawPolyline(context, style, xs, ys, 2, false);
}

bool Polyline3(MathMLContext* context, const ShapeStyle& style, double x0, double y0, double x1,
               double y1, double x2, double y2) {
  const double xs[3] = {x0, x1, x2};
  const double ys[3] = {y0, y1, y2};
  return DrawPolyline(context, style, xs, ys, 3, false);
}

// Taking references to arrays of exactly four makes the compiler reject any other length, so the
// fixed count below can't run past the end.
bool Polyline4(MathMLContext* context, const ShapeStyle& style, const double (&xs)[4],
               const double (&ys)[4]) {
  return DrawPolyline(context, style, xs, ys, 4, false);
}

// Shapes are built in (along, across) coordinates and mapped to the page:
// vertical shapes run along y, horizontal ones along x.
struct Frame {
  bool horizontal;
  double Px(double along, double across) const { return horizontal ? along : across; }
  double Py(double along, double across) const { return horizontal ? across : along; }
};

// A filled crescent between the tips at `tip` (across) and the ends `a0`,
// `a1` (along), bulging towards `bulge`: the parenthesis shape.
bool Crescent(MathMLContext* context, const ShapeStyle& style, const Frame& f, double a0,
              double a1, double tip, double bulge, double s) {
  const double span = a1 - a0;
  const double width = bulge - tip;  // signed: towards the bulging side
  // A cubic whose two inner controls share a level reaches three quarters of the way to it at its
  // middle. Moving the controls a third of the width past the bulge makes the curve just touch it:
  // for tip 0 and bulge 6 they lie at 8, and 0.75 * 8 = 6.
  const double outer = bulge + width / 3;
  const double direction = width < 0 ? -1 : 1;
  // Pulling the inner controls back by s leaves a stroke about 0.76 s thick at the middle,
  // narrowing towards the tips.
  const double inner = outer - direction * s;
  // Offsets the inner edge at the tips, away from the bulge, so the ends are 0.05 s thick instead
  // of running to a sharp point.
  const double gap = -direction * 0.05 * s;
  Path p;
  // The outline runs along the outer edge from a1 to a0, steps across the blunt tip and comes back
  // along the inner edge.
  Begin(&p, f.Px(a1, tip), f.Py(a1, tip));
  CurveTo(&p, f.Px(a1 - 0.25 * span, outer), f.Py(a1 - 0.25 * span, outer),
          f.Px(a0 + 0.25 * span, outer), f.Py(a0 + 0.25 * span, outer), f.Px(a0, tip),
          f.Py(a0, tip));
  LineTo(&p, f.Px(a0, tip + gap), f.Py(a0, tip + gap));
  CurveTo(&p, f.Px(a0 + 0.25 * span, inner), f.Py(a0 + 0.25 * span, inner),
          f.Px(a1 - 0.25 * span, inner), f.Py(a1 - 0.25 * span, inner), f.Px(a1, tip + gap),
          f.Py(a1, tip + gap));
  return Emit(context, style, p, true);
}

// A filled brace from a0 to a1 (along) with its tips at `tip` and its point
// at mid-length at `point` (across), drawn as two halves.
bool Brace(MathMLContext* context, const ShapeStyle& style, const Frame& f, double a0, double a1,
           double tip, double point, double s) {
  const double span = a1 - a0;
  // The straight part lies halfway between tips and point, with its second edge s further towards
  // the tips. For '{' from x = 0 to 4 with s = 0.5, the edges are at 2 and 2.5.
  const double spine = (tip + point) / 2;
  const double direction = point < tip ? 1 : -1;  // from the outer edge inwards
  const double in = direction * s;
  for (int half = 0; half < 2; ++half) {
    // The upper half runs from the end a1 down to the middle; the lower one
    // mirrors it from a0 up.
    const double sign = half == 0 ? -1 : 1;
    const double end = half == 0 ? a1 : a0;
    // Measures fractions of the whole span from the outer end of this half. For a span from 0 to
    // 20, at(0.1) is 18 in the upper half and 2 in the lower one, and at(0.5) is 10 in both, so
    // the halves meet at the point.
    auto at = [&](double fraction) { return end + sign * fraction * span; };
    Path p;
    Begin(&p, f.Px(at(0), tip), f.Py(at(0), tip));
    // The first edge bends from the tip to the spine within a tenth of the span, runs straight to
    // 0.4 and bends out to the point at 0.5. The segments after that retrace it on the other edge
    // and end back at the tip.
    CurveTo(&p, f.Px(at(0), spine), f.Py(at(0), spine), f.Px(at(0.05), spine),
            f.Py(at(0.05), spine), f.Px(at(0.1), spine), f.Py(at(0.1), spine));
    LineTo(&p, f.Px(at(0.4), spine), f.Py(at(0.4), spine));
    CurveTo(&p, f.Px(at(0.45), spine), f.Py(at(0.45), spine), f.Px(at(0.5), spine),
            f.Py(at(0.5), spine), f.Px(at(0.5), point), f.Py(at(0.5), point));
    CurveTo(&p, f.Px(at(0.5), spine + in), f.Py(at(0.5), spine + in),
            f.Px(at(0.45), spine + in), f.Py(at(0.45), spine + in), f.Px(at(0.4), spine + in),
            f.Py(at(0.4), spine + in));
    LineTo(&p, f.Px(at(0.1), spine + in), f.Py(at(0.1), spine + in));
    CurveTo(&p, f.Px(at(0.05), spine + in), f.Py(at(0.05), spine + in),
            f.Px(at(0), spine + in), f.Py(at(0), spine + in), f.Px(at(0), tip),
            f.Py(at(0), tip));
    if (!Emit(context, style, p, true)) return false;
  }
  return true;
}

bool Integral(MathMLContext* context, const ShapeStyle& style, double u0, double u1, double bottom,
              double top, double s) {
  const double w = u1 - u0;
  const double h = top - bottom;
  Path p;
  Begin(&p, u1 - 0.05 * w, top);
  // The first control lies far left above the top and the second far right below the bottom, which
  // bends the stroke into an S. For u0 = 0 and u1 = 10 the curve starts at x = 9.5, is pulled
  // towards 1 and then 9, and ends at 0.5.
  CurveTo(&p, u0 + 0.1 * w, top + 0.05 * h, u1 - 0.1 * w, bottom - 0.05 * h, u0 + 0.05 * w, bottom);
  LineTo(&p, u0 + 0.05 * w + s, bottom);
  // The same curve backwards with each x moved right by s, so the sign is s wide at every height.
  CurveTo(&p, u1 - 0.1 * w + s, bottom - 0.05 * h, u0 + 0.1 * w + s, top + 0.05 * h,
          u1 - 0.05 * w + s, top);
  return Emit(context, style, p, true);
}

bool Circle(MathMLContext* context, const ShapeStyle& style, double cx, double cy, double r) {
  constexpr double k = 0.5522847498;  // control distance of a cubic quarter arc
  Path p;
  // Four quarter arcs starting and ending at the rightmost point. The path is stroked, not filled,
  // so the integral signs under it stay visible.
  Begin(&p, cx + r, cy);
  CurveTo(&p, cx + r, cy + k * r, cx + k * r, cy + r, cx, cy + r);
  CurveTo(&p, cx - k * r, cy + r, cx - r, cy + k * r, cx - r, cy);
  CurveTo(&p, cx - r, cy - k * r, cx - k * r, cy - r, cx, cy - r);
  CurveTo(&p, cx + k * r, cy - r, cx + r, cy - k * r, cx + r, cy);
  return Emit(context, style, p, false);
}

// The arch of a cap (opening down) or, mirrored, a cup.
bool Arch(MathMLContext* context, const ShapeStyle& style, double x0, double x1, double bottom,
          double top, bool cup) {
  const double h = top - bottom;
  // Heights are measured from the open end, so one path serves both shapes: for a cup the open end
  // is at the top.
  auto y = [&](double fromFoot) { return cup ? top - fromFoot : bottom + fromFoot; };
  const double shoulder = 0.45 * h;
  // The arc reaches only three quarters of its control height, hence the division. With h = 20 the
  // shoulder is 9 and the rise 14.67, and 9 + 0.75 * 14.67 = 20 touches the far edge exactly.
  const double rise = (h - shoulder) / 0.75;
  Path p;
  Begin(&p, x0, y(0));
  LineTo(&p, x0, y(shoulder));
  CurveTo(&p, x0, y(shoulder + rise), x1, y(shoulder + rise), x1, y(shoulder));
  LineTo(&p, x1, y(0));
  return Emit(context, style, p, false);
}

bool DrawCharacter(MathMLContext* context, const ShapeStyle& style, char16_t c, int32_t level,
                   double x, double y) {
  CallbackText t{};
  if (!MakeCallbackText(context, &c, 1, &t)) return false;
  // The result is held back because the converted text must be released after the call that reads
  // it, whether or not drawing succeeded.
  const bool drawn = context->drawText(t.text, t.length, level, false, false, style.colour, x, y,
                                       context->formulaCallbackData);
  DropCallbackText(context, &t);
  return drawn;
}

}  // namespace

// Five percent of the extent, held between 0.005 and 0.1 em. With an em of 10, an extent of 10
// gives 0.5, 20 and more give 1, and anything below 1 gives 0.05. The pieces meet at both limits,
// so the thickness doesn't jump as a box grows.
double StrokeThickness(double em, double extent) {
  if (extent >= 2 * em) return 0.1 * em;
  if (extent < 0.1 * em) return 0.005 * em;
  return 0.05 * extent;
}

bool DrawPolyline(MathMLContext* context, const ShapeStyle& style, const double* xs,
                  const double* ys, int32_t count, bool filled) {
  return context->drawLines(xs, ys, count, style.weight, style.colour, filled,
                            context->formulaCallbackData);
}

// The box is in page coordinates with top above bottom. Only parentheses and braces use s, as they
// are filled outlines; the other fences are open lines drawn with the style's weight.
bool DrawFence(MathMLContext* context, const ShapeStyle& style, char16_t c, double x0, double x1,
               double bottom, double top) {
  const double w = x1 - x0;
  const double h = top - bottom;
  const double s = StrokeThickness(style.em, h);
  const double middle = (bottom + top) / 2;
  const Frame vertical{false};
  switch (c) {
    case '(':
      // The tips face the content, so an opening parenthesis has them at x1 and bulges to x0; the
      // closing one swaps the two.
      return Crescent(context, style, vertical, bottom, top, x1, x0, s);
    case ')':
      return Crescent(context, style, vertical, bottom, top, x0, x1, s);
    case '{':
      return Brace(context, style, vertical, bottom, top, x1, x0, s);
    case '}':
      return Brace(context, style, vertical, bottom, top, x0, x1, s);
    case '[':
    case ']': {
      // Brackets are inset by a tenth of the width on both sides. For a box from 0 to 10, '[' has
      // its upright at 1 and its arms reach to 9.
      const double xl = 0.9 * x0 + 0.1 * x1;
      const double xr = 0.1 * x0 + 0.9 * x1;
      const double inner = c == '[' ? xr : xl;
      const double outer = c == '[' ? xl : xr;
      const double xs[4] = {inner, outer, outer, inner};
      const double ys[4] = {top, top, bottom, bottom};
      return Polyline4(context, style, xs, ys);
    }
    case '|':
      return Line(context, style, x0 + w / 2, top, x0 + w / 2, bottom);
    case 0x2016:
      return Line(context, style, x0 + 0.1 * w, top, x0 + 0.1 * w, bottom) &&
             Line(context, style, x0 + 0.9 * w, top, x0 + 0.9 * w, bottom);
    case '<':
    case 0x27E8:
      return Polyline3(context, style, x1, top, x0, middle, x1, bottom);
    case '>':
    case 0x27E9:
      return Polyline3(context, style, x0, top, x1, middle, x0, bottom);
    case '/':
      return Line(context, style, x0, bottom, x1, top);
    case '\\':
      return Line(context, style, x0, top, x1, bottom);
    case 0x2308:  // left ceiling
      return Polyline3(context, style, x1, top, x0, top, x0, bottom);
    case 0x230A:  // left floor
      return Polyline3(context, style, x0, top, x0, bottom, x1, bottom);
    case 0x2309:  // right ceiling
      return Polyline3(context, style, x0, top, x1, top, x1, bottom);
    case 0x230B:  // right floor
      return Polyline3(context, style, x1, top, x1, bottom, x0, bottom);
    default:
      // An unknown fence draws nothing but counts as success, so the caller goes on with the rest
      // of the formula.
      return true;
  }
}

bool DrawAccent(MathMLContext* context, const ShapeStyle& style, char16_t c, double x0, double x1,
                double y) {
  const double w = x1 - x0;
  const double e = style.em;
  // Half the height of the accent around y: 7.5 percent of the width, but at most 0.15 em. With an
  // em of 10, a width of 10 gives 0.75, and widths from 20 up give 1.5.
  const double half = std::min(0.15 * e, 0.075 * w);
  const double middle = (x0 + x1) / 2;
  const double s = StrokeThickness(e, w);
  const Frame horizontal{true};
  switch (c) {
    case '^':
      return Polyline3(context, style, x0, y - half, middle, y + half, x1, y - half);
    case 0x02C7:  // caron
      return Polyline3(context, style, x0, y + half, middle, y - half, x1, y + half);
    case '~': {
      Path p;
      Begin(&p, x0, y - half / 2);
      // Three equal pieces that rise, fall and rise again. Each control is level with the end next
      // to it, so the curve is flat at the joints and the pieces join smoothly.
      for (int k = 1; k <= 3; ++k) {
        const double xa = x0 + (k - 1) * w / 3, xb = x0 + k * w / 3;
        const double ya = k % 2 == 1 ? y - half / 2 : y + half / 2;
        const double yb = k % 2 == 1 ? y + half / 2 : y - half / 2;
        CurveTo(&p, xa + w / 9, ya, xb - w / 9, yb, xb, yb);
      }
      return Emit(context, style, p, false);
    }
    case '_':
    case 0x203E:
      return Line(context, style, x0, y, x1, y);
    case 0x00A8:
    case 0x02D9:
    case 0x20DB:
    case 0x20DC: {
      const int32_t dots = c == 0x02D9 ? 1 : c == 0x00A8 ? 2 : c == 0x20DB ? 3 : 4;
      for (int32_t k = 0; k < dots; ++k) {
        // Dots are a quarter of the width apart and centred: for a width of 8, three lie at -2, 0
        // and 2 from the middle. The division by 2.0 keeps the half step that two or four dots
        // need. Each dot is a polyline of a single point.
        const double xs[1] = {middle + (k - (dots - 1) / 2.0) * w / 4};
        const double ys[1] = {y};
        if (!DrawPolyline(context, style, xs, ys, 1, false)) return false;
      }
      return true;
    }
    case 0x2190:
    case 0x2192:
    case 0x2194: {
      // The head's length depends on the em alone, so a longer arrow gets a longer shaft but the
      // same head length.
      const double head = 0.3 * e;
      if (!Line(context, style, x0, y, x1, y)) return false;
      // The left head is skipped just for the right arrow, and the return below skips the right
      // head for the left arrow; the double arrow gets both.
      if (c != 0x2192 &&
          !Polyline3(context, style, x0 + head, y + half, x0, y, x0 + head, y - half)) {
        return false;
      }
      return c == 0x2190 || Polyline3(context, style, x1 - head, y + half, x1, y, x1 - head, y - half);
    }
    case 0x23B4:
    case 0x23B5: {
      const double xa = x0 + 0.1 * w, xb = x0 + 0.9 * w;
      // The over-bracket has its bar above and its ends pointing down to the content; the
      // under-bracket is the reverse.
      const double ends = c == 0x23B4 ? y - half : y + half;
      const double bar = c == 0x23B4 ? y + half : y - half;
      const double xs[4] = {xa, xa, xb, xb};
      const double ys[4] = {ends, bar, bar, ends};
      return Polyline4(context, style, xs, ys);
    }
    case 0x02D8:  // breve and the under-parenthesis: the bulge below
    case 0x23DD:
      return Crescent(context, style, horizontal, x0, x1, y + half, y - half, s);
    case 0x23DC:  // over-parenthesis: the bulge above
      return Crescent(context, style, horizontal, x0, x1, y - half, y + half, s);
    case 0x23DE:  // over-brace: the point above
      return Brace(context, style, horizontal, x0, x1, y - half, y + half, s);
    case 0x23DF:
      return Brace(context, style, horizontal, x0, x1, y + half, y - half, s);
    default:
      return true;
  }
}

// The level matters only to the fallback, which draws the operator as text. The constructed
// operators get their size from the box.
bool DrawLargeOperator(MathMLContext* context, const ShapeStyle& style, char16_t c,
                       int32_t level, double x0, double x1, double bottom, double top) {
  const double w = x1 - x0;
  const double h = top - bottom;
  const double s = StrokeThickness(style.em, h);
  const double middle = (bottom + top) / 2;
  const double xm = (x0 + x1) / 2;
  switch (c) {
    case 0x220F: {  // product: two legs and a top bar
      const double xl = x0 + 0.1 * w, xr = x1 - 0.1 * w;
      // One closed outline: up the outer left side, across, down the right, then back along the
      // inner edge. For a box 10 wide from 0 with s = 1, the legs span 1 to 2 and 8 to 9.
      const double xs[8] = {xl, xl, xr, xr, xr - s, xr - s, xl + s, xl + s};
      const double ys[8] = {bottom, top, top, bottom, bottom, top - s, top - s, bottom};
      return DrawPolyline(context, style, xs, ys, 8, true);
    }
    case 0x2210:  // coproduct: the product upside down
    case 0x2A3F: {
      const double xl = x0 + 0.1 * w, xr = x1 - 0.1 * w;
      const double xs[4] = {xl, xl, xr, xr};
      const double ys[4] = {top, bottom, bottom, top};
      return Polyline4(context, style, xs, ys);
    }
    case 0x2211: {  // sum: top bar, a diagonal to the middle and back, bottom bar
      const double apex = x0 + 0.55 * w;
      const double xs[10] = {x1, x0, apex, x0, x1, x1, x0 + 2 * s, apex - 1.5 * s, x0 + 2 * s, x1};
      const double ys[10] = {top, top, middle, bottom, bottom, bottom + s, bottom + s, middle,
                             top - s, top - s};
      return DrawPolyline(context, style, xs, ys, 10, true);
    }
    case 0x22C0:
      return Polyline3(context, style, x0, bottom, xm, top, x1, bottom);
    case 0x22C1:
      return Polyline3(context, style, x0, top, xm, bottom, x1, top);
    case 0x22C2:
      return Arch(context, style, x0, x1, bottom, top, false);
    case 0x22C3:
      return Arch(context, style, x0, x1, bottom, top, true);
    case 0x2A04:
      // Both arms of the plus are measured by the width, so it keeps equal arms in a tall box: a
      // width of 8 gives arms of 2 from the centre.
      return Arch(context, style, x0, x1, bottom, top, true) &&
             Line(context, style, xm - 0.25 * w, middle, xm + 0.25 * w, middle) &&
             Line(context, style, xm, middle - 0.25 * w, xm, middle + 0.25 * w);
    case 0x2A06: {
      const double xs[4] = {x0, x0, x1, x1};
      const double ys[4] = {top, bottom, bottom, top};
      return Polyline4(context, style, xs, ys);
    }
    case 0x222B:
    case 0x222C:
    case 0x222D:
    case 0x2A0C:
    case 0x222E:
    case 0x222F: {
      const int32_t signs = c == 0x222C || c == 0x222F ? 2 : c == 0x222D ? 3 : c == 0x2A0C ? 4 : 1;
      // Multiple integrals share the width equally: a triple one in a box 12 wide gets three signs
      // in strips of 4.
      const double each = w / signs;
      for (int32_t k = 0; k < signs; ++k) {
        if (!Integral(context, style, x0 + k * each, x0 + (k + 1) * each, bottom, top, s)) {
          return false;
        }
      }
      // One circle is centred over the whole group of signs, with a radius taken from the full
      // width instead of one strip.
      if (c == 0x222E || c == 0x222F) return Circle(context, style, xm, middle, w / 3);
      return true;
    }
    default:
      return DrawCharacter(context, style, c, level, x0, middle);
  }
}

// Unlike the fences, bottom and top are relative to y here. The roof starts at x and covers the
// width, while the hook reaches h / 2 to the left of x, so the caller must leave that room.
bool DrawRadical(MathMLContext* context, const ShapeStyle& style, double x, double width,
                 double y, double bottom, double top) {
  const double e = style.em;
  const double h = top - bottom;
  const double b = y + bottom;
  const double s = StrokeThickness(e, h);
  // The gap of 0.2 em keeps the roof clear of the content's top. For an em of 10, y = 0, bottom =
  // -3 and top = 7, the roof is at 9.
  const double roof = y + top + 0.2 * e;
  const double inner = 0.3 * s;
  // The long stroke climbs h + 0.2 em over a run of 0.3 h, so this is its height one `inner` to
  // the right of its foot. With an em of 10 and h = 10, `inner` is 0.15 and the point lies 0.6
  // above b. The test avoids dividing by a zero height.
  const double lowY = h > 0 ? b + inner * (h + 0.2 * e) / (0.3 * h) : b;
  const double xs[8] = {x - h / 2, x - 0.3 * h, x, x + width, x + width, x + inner,
                        x - 0.3 * h + inner, x - h / 2 + inner};
  const double ys[8] = {b + h / 2, b, roof, roof, roof - inner, roof - inner, lowY, b + h / 2};
  return DrawPolyline(context, style, xs, ys, 8, true);
}

}  // namespace kx::mathml
