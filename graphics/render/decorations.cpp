// Polar frame, scale overview, subplot title, data-space lines and the
// grids of 2-D subplots.
#include "graphics/render/decorations.h"

#include <cmath>
#include <cstring>

#include "graphics/figure/figure_style.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/rich_text.h"
#include "graphics/render/ticks.h"

namespace kx {

namespace {

// Indices 0 and 1 are the two x edges of the plotting area, 2 and 3 the two y edges, in pixels.
double Area(const uint8_t* sp, int i) { return ReadField(sp, kSpPlotArea[i]); }

// Calls polygon without a test, so callers must have made sure that the table has one.
void Line2(const StyleRecord& style, const DrawingFunctionTable* table, void* context, double ax,
           double ay, double bx, double by) {
  const double xs[2] = {ax, bx}, ys[2] = {ay, by};
  table->polygon(xs, ys, 2, &style, context);
}

}  // namespace

void DrawHorizontalLineAtY(const uint8_t* sp, const StyleRecord& style,
                           const DrawingFunctionTable* table, void* context, double y) {
  if (table == nullptr || table->polygon == nullptr) return;
  double py = 0;
  // Only y is transformed; the other coordinates are passed as null. The line then spans the area
  // from one x edge to the other.
  TransformPointsToPixels(sp, nullptr, &y, nullptr, 1, nullptr, &py, nullptr);
  Line2(style, table, context, Area(sp, 0), py, Area(sp, 1), py);
}

void DrawVerticalLineAtX(const uint8_t* sp, const StyleRecord& style,
                         const DrawingFunctionTable* table, void* context, double x) {
  // The function draws nothing in a 3-D subplot, where one x value does not correspond to a single
  // upright pixel line.
  if (table == nullptr || table->polygon == nullptr || ReadField(sp, kSp3D)) return;
  const double px = XValueToPixel(sp, x);
  Line2(style, table, context, px, Area(sp, 3), px, Area(sp, 2));
}

void DrawDataCircle(const uint8_t* sp, const StyleRecord& style, const DrawingFunctionTable* table,
                    void* context, double cx, double cy, double r) {
  if (table == nullptr || table->ellipse == nullptr) return;
  double X = 0, Y = 0, RX = 0, RY = 0;
  TransformPointsToPixels(sp, &cx, &cy, nullptr, 1, &X, &Y, nullptr);
  TransformLengthsToPixels(sp, &r, &r, 1, &RX, &RY);
  // A length can come back negative where an axis runs against the pixels, so the radii lose their
  // sign. They differ when the two axes have different scales, and the circle is then drawn as an
  // ellipse.
  table->ellipse(X, Y, std::fabs(RX), std::fabs(RY), &style, context);
}

// Draws the frame of a polar subplot and does nothing for others: the two axes through the origin
// and one outer circle, each under its own option bit.
void DrawFrame(uint8_t* sp, const StyleRecord& style, const DrawingFunctionTable* table,
               void* context) {
  if (table == nullptr || !ReadField(sp, kSpPolar)) return;
  double xa = 0, xb = 0, ya = 0, yb = 0;
  GetVisibleXRange(sp, &xa, &xb);
  GetVisibleYRange(sp, &ya, &yb);
  const int32_t options = ReadField(sp, kSpOptions);
  if ((options & 0x2) && table->polygon != nullptr) {
    DrawHorizontalLineAtY(sp, style, table, context, 0);
    DrawVerticalLineAtX(sp, style, table, context, 0);
  }
  // With the y grid on, DrawGrid draws circles of its own, so the outer circle is left out here.
  if ((options & 0x40) && !(options & kOptGridY) && table->ellipse != nullptr) {
    const double r = std::fabs(xb) >= std::fabs(yb) ? std::fabs(xb) : std::fabs(yb);
    double f, e;
    // The axis with the larger upper end decides the spacing. Dividing a pixel length by that
    // axis's factor gives data units, so e is the room a label needs: two heights along y, or six
    // widths along x.
    if (yb >= xb) {
      f = ReadField(sp, kSpYFactor);
      e = 2 * std::fabs(ReadField(sp, kSpUnitExtraBottom) / f);
    } else {
      f = ReadField(sp, kSpXFactor);
      e = 6 * ReadField(sp, kSpUnitExtraWidth) / std::fabs(f);
    }
    TickSteps st;
    double R = r;
    if (ComputeTickSteps(0, r, r, 10 / std::fabs(f), e, true, &st)) {
      // The circle goes to the last labelled step inside the range: a radius of 4.7 with a label
      // step of 2 gives 4. If no steps can be computed, the full radius is used.
      R = std::floor(r / st.labelStep) * st.labelStep;
    }
    DrawDataCircle(sp, style, table, context, 0, 0, R);
  }
}

void DrawScaleOverview(const uint8_t* sp, const StyleRecord& style,
                       const DrawingFunctionTable* table, void* context) {
  if (table == nullptr || table->polygon == nullptr || ReadField(sp, kSp3D)) return;
  double rect[4];
  if (!GetScaleOverview(sp, rect)) return;
  // rect: x from, x to, y from, y to.
  double xs[2] = {rect[0], rect[1]}, ys[2] = {rect[2], rect[3]};
  double X[2], Y[2];
  TransformPointsToPixels(sp, xs, ys, nullptr, 2, X, Y, nullptr);
  // Equal ends mean that the overview does not limit x, so the rectangle takes the whole width of
  // the area. The y ends below work the same way.
  if (rect[0] == rect[1]) {
    X[0] = Area(sp, 0);
    X[1] = Area(sp, 1);
  }
  if (rect[2] == rect[3]) {
    Y[0] = Area(sp, 2);
    Y[1] = Area(sp, 3);
  }
  // The first corner is repeated at the end, because the outline is drawn as a chain of five
  // points.
  const double px[5] = {X[0], X[1], X[1], X[0], X[0]};
  const double py[5] = {Y[0], Y[0], Y[1], Y[1], Y[0]};
  table->polygon(px, py, 5, &style, context);
}

// Draws the title midway between the subplot rectangle and the plotting area. The title font is
// selected in the table only for plain titles, and the figure font is put back at the end, so
// later drawing does not inherit the title's.
void DrawSubplotName(const uint8_t* sp, const uint8_t* figureStyle, void* scratch,
                     int64_t scratchBytes, const DrawingFunctionTable* table, void* context) {
  if (table == nullptr) return;
  const bool math = (ReadField(sp, kSpOptions) & kOptMath) != 0;
  FontRecord titleFont{}, figFont{};
  if (figureStyle != nullptr) {
    titleFont = LoadFontPart(figureStyle, kFsTitleFont);
    figFont = LoadFontPart(figureStyle, kFsFigFont);
  }
  if (!math && figureStyle != nullptr) SelectFontRecord(titleFont, false, table, context);
  const char* title = reinterpret_cast<const char*>(BytesAt(sp, kSpTitle));
  // The title field has a fixed size and may be filled to the last byte without a zero, so the
  // scan is bounded by that size.
  int32_t length = 0;
  while (length < kSubplotTextBytes && title[length] != 0) ++length;
  const double y = (ReadField(sp, kSpRect[2]) + Area(sp, 2)) / 2;
  const FontRecord* font = figureStyle != nullptr ? &titleFont : nullptr;
  // A title too long for the room right of the plotting area's left edge
  // moves left, as far as the rectangle's left edge. No glyph is wider
  // than a line is high: shorter titles need no measuring.
  double x = Area(sp, 0);
  const double left = std::fmin(ReadField(sp, kSpRect[0]), ReadField(sp, kSpRect[1]));
  const double right = std::fmax(ReadField(sp, kSpRect[0]), ReadField(sp, kSpRect[1]));
  // With 400 of room and a line height of 16, a title of 25 bytes passes unmeasured and one of 26
  // is measured. Counting bytes can only overstate the number of characters, so no long title is
  // missed.
  if (length * std::fabs(ReadField(sp, kSpUnitTop)) > right - x) {
    const double width =
        MeasureRichText(sp, font, true, title, length, scratch, scratchBytes, table, context);
    // With the right edge at 500 and x at 100, a width of 450 moves the title to 50. One wider
    // than the rectangle starts at its left edge and runs out on the right.
    if (x + width > right) x = std::fmax(left, right - width);
  }
  DrawRichText({.text = title, .length = length, .x = x, .y = y, .alignment = 1},
               {.font = font, .formula = math}, {table, context, scratch, scratchBytes});
  if (!math && figureStyle != nullptr) SelectFontRecord(figFont, false, table, context);
}

// Draws the line a x + b y = c across the visible range. At least one of a and b must be nonzero,
// or both ends come from a division by zero.
void DrawLineAcrossPlot(const uint8_t* sp, const StyleRecord& style,
                        const DrawingFunctionTable* table, void* context, double a, double b,
                        double c) {
  if (table == nullptr || table->polygon == nullptr) return;
  // On a logarithmic or decibel axis this equation is in general a curve, which two end points
  // cannot show.
  if (ReadField(sp, kSpScaleFlags) & (kScaleLogX | kScaleLogY | kScaleDbX | kScaleDbY)) return;
  double x[2], y[2];
  // Solving for the coordinate with the larger coefficient keeps the division stable. For a = 1, b
  // = 0, c = 3 the second branch gives x = 3 at both ends, where the first would divide by zero.
  if (std::fabs(b) > std::fabs(a)) {
    GetVisibleXRange(sp, &x[0], &x[1]);
    y[0] = (c - a * x[0]) / b;
    y[1] = (c - a * x[1]) / b;
  } else {
    GetVisibleYRange(sp, &y[0], &y[1]);
    x[0] = (c - b * y[0]) / a;
    x[1] = (c - b * y[1]) / a;
  }
  double X[2], Y[2];
  TransformPointsToPixels(sp, x, y, nullptr, 2, X, Y, nullptr);
  table->polygon(X, Y, 2, &style, context);
}

// Draws the grid from the same step functions for each scale: steps are chosen in displayed units,
// walked up to a cap, and each value is turned back into a pixel line. Polar subplots get rays and
// circles instead.
void DrawGrid(uint8_t* sp, const StyleRecord& style, const DrawingFunctionTable* table,
              void* context) {
  if (table == nullptr || table->polygon == nullptr) return;
  const int32_t options = ReadField(sp, kSpOptions);
  const bool xGrid = (options & kOptGridX) && !(options & 0x10);
  const bool yGrid = (options & kOptGridY) != 0;
  if (!xGrid && !yGrid && !(options & 0x200)) return;
  const uint8_t selected = ReadField(sp, kSpAltSelected), inUse = ReadField(sp, kSpAltInUse);
  // With the alternative scale switched off, the ranges and transforms below work on the main one.
  // Both fields are restored at the end, so a return added in between would leave the subplot
  // changed.
  WriteField(sp, kSpAltSelected, 0);
  WriteField(sp, kSpAltInUse, 0);
  double xa = 0, xb = 0, ya = 0, yb = 0;
  GetVisibleXRange(sp, &xa, &xb);
  GetVisibleYRange(sp, &ya, &yb);
  const double fx = ReadField(sp, kSpXFactor), fy = ReadField(sp, kSpYFactor);
  const double wl = ReadField(sp, kSpUnitExtraWidth), hl = ReadField(sp, kSpUnitExtraBottom);
  const double sx = AxisScaleFactor(sp, 0), sy = AxisScaleFactor(sp, 1);
  const double x0 = Area(sp, 0), x1 = Area(sp, 1), y0 = Area(sp, 2), y1 = Area(sp, 3);
  const int32_t flags = ReadField(sp, kSpScaleFlags);
  if (ReadField(sp, kSpPolar)) {
    if (options & kOptGridX) {
      for (int k = 0; k < 12; ++k) {
        const double theta = k * 3.141592653589793 / 12;
        DrawLineAcrossPlot(sp, style, table, context, std::cos(theta), std::sin(theta), 0);
      }
    }
    if (yGrid && table->ellipse != nullptr) {
      // The largest circle reaches the farthest corner of the visible range: for x from -3 to 4
      // and y from -2 to 3 it is the root of 16 + 9, which is 5.
      const double r = std::sqrt(std::fmax(xa * xa, xb * xb) + std::fmax(ya * ya, yb * yb));
      TickSteps st;
      if (ComputeTickSteps(0, r, 0, 10 / std::fabs(fx), 6 * wl / std::fabs(fx), false, &st)) {
        // The walk starts at one step, not at zero, because a circle of radius zero shows nothing.
        StepTickValues(st.minor, st.minor, r, TickMarkCap(sp, (x1 - x0) + (y1 - y0)), false,
             [&](double v) { DrawDataCircle(sp, style, table, context, 0, 0, v); });
      }
    }
  } else {
    if (xGrid) {
      // The cap is derived from the pixel width and bounds the walk, so a very fine step cannot
      // produce an endless number of lines.
      const int64_t cap = TickMarkCap(sp, x1 - x0);
      auto line = [&](double v) {
        const double px = XValueToPixel(sp, v);
        Line2(style, table, context, px, y1, px, y0);
      };
      if (flags & kScaleLogX) {
        // On a logarithmic axis a pixel distance is a ratio of values, hence the exponentials:
        // with a factor of 100, ten pixels are exp(0.1), about 1.105.
        const LogTickChoice choice = ChooseLogTicksOrDecades(
            sx * xa, sx * xb, std::exp(10 / std::fabs(fx)), std::exp(6 * wl / std::fabs(fx)));
        WalkLogSequence(choice.firstDecade, choice.fine, sx * xb, cap, [&](double qv) {
          const double t = qv / sx;
          // The sequence starts at a whole decade, which can lie below the visible range, so
          // values outside it are dropped here.
          if (xa <= t && t <= xb) line(t);
        });
      } else {
        TickSteps st;
        if (ComputeTickSteps(sx * xa, sx * xb, sx * xb, 10 / std::fabs(fx) * sx,
                             6 * wl / std::fabs(fx), false, &st)) {
          // The steps are round numbers in displayed units, x times sx. Each is divided by sx
          // again before it is placed on the data axis.
          StepTickValues(st.firstMinor, st.minor, sx * xb, cap, false,
                         [&](double v) { line(v / sx); });
        }
      }
    }
    if (yGrid && !(options & 0x200)) {
      const int64_t cap = TickMarkCap(sp, y1 - y0);
      auto lineAt = [&](double py) { Line2(style, table, context, x0, py, x1, py); };
      auto lineY = [&](double v) {
        double py = 0;
        TransformPointsToPixels(sp, nullptr, &v, nullptr, 1, nullptr, &py, nullptr);
        lineAt(py);
      };
      if (flags & kScaleLogY) {
        const LogTickChoice choice = ChooseLogTicksOrDecades(
            sy * ya, sy * yb, std::exp(10 / std::fabs(fy)), std::exp(2 * hl / std::fabs(fy)));
        WalkLogSequence(choice.firstDecade, choice.fine, sy * yb, cap, [&](double qv) {
          const double t = qv / sy;
          if (ya <= t && t <= yb) lineY(t);
        });
      } else if (flags & kScaleDbY) {
        // Decibels exist only for positive values, so a range that ends at or below zero gets no
        // lines.
        if (0 < yb) {
          const double ln10 = std::log(10.0);
          // One decibel is ln(10)/20 in natural logarithm units, so g is the number of pixels per
          // decibel. Its sign follows the axis direction, which is why its absolute value is used
          // for distances.
          const double g = ln10 * fy / 20;
          // A scale factor on the values becomes a constant shift in decibels: a factor of 10 adds
          // 20.
          const double shift = 20 * std::log10(sy);
          TickSteps st;
          const double da = 20 * std::log10(ya) + shift, db = 20 * std::log10(yb) + shift;
          if (ComputeTickSteps(da, db, db, 10 / std::fabs(g), 2 * std::fabs(hl / g), false, &st)) {
            const double oy = ReadField(sp, kSpYOffset);
            // This turns decibels back into the logarithm of the data value and then into a pixel.
            // With sy = 10 and v = 40 it takes 4.605 - 2.303 = 2.303, the logarithm of 10, and 10
            // times 10 is indeed 40 decibels.
            StepTickValues(st.firstMinor, st.minor, db, cap, false,
                 [&](double v) { lineAt((v * ln10 / 20 - std::log(sy)) * fy + oy); });
          }
        }
      } else {
        TickSteps st;
        if (ComputeTickSteps(sy * ya, sy * yb, sy * yb, 10 / std::fabs(fy) * sy,
                             2 * std::fabs(hl / fy), false, &st)) {
          // As for x, steps are round in displayed units and divided by the scale factor, so that
          // lineY receives a data value.
          StepTickValues(st.firstMinor, st.minor, sy * yb, cap, false,
                         [&](double v) { lineY(v / sy); });
        }
      }
    }
  }
  // Puts back the alternative scale fields that were cleared at the start.
  WriteField(sp, kSpAltSelected, selected);
  WriteField(sp, kSpAltInUse, inUse);
}

// Draws grid lines at ticks given by the caller instead of computed ones. The values must be in
// data units, since they go straight to the line functions.
void DrawCustomTickGrid(const uint8_t* sp, const StyleRecord& style, int32_t axis, int32_t count,
                        const double* values, bool alternativeScale,
                        const DrawingFunctionTable* table, void* context) {
  if (table == nullptr || table->polygon == nullptr) return;
  const int32_t options = ReadField(sp, kSpOptions);
  const int32_t bit = axis == 0 ? kOptGridX : (axis == 1 ? kOptGridY : kOptGridZ);
  if (!(options & bit)) return;
  // When the alternative scale is shown, ticks that belong to it get no lines, so the grid follows
  // the main scale.
  if (ReadField(sp, kSpAltShown) && alternativeScale) return;
  double vmin = 0, vmax = 0;
  VisibleAxisRange(sp, axis, &vmin, &vmax);
  for (int32_t i = 0; i < count; ++i) {
    const double v = values[i];
    // Values on the edges are left out, because a line there would lie on the area's border.
    // Written as a negated test, this also drops NaN values.
    if (!(vmin < v && v < vmax)) continue;
    if (axis == 0) {
      DrawVerticalLineAtX(sp, style, table, context, v);
    } else {
      DrawHorizontalLineAtY(sp, style, table, context, v);
    }
  }
}

}  // namespace kx
