// Unpacking of record styles, polylines with markers and arrow heads.
#include "graphics/render/style_draw.h"

#include <cmath>
#include <utility>

#include "lib/figure_records/display_list.h"

namespace kx {

namespace {

// Turns styles and pixel coordinates into polygon and ellipse calls of a drawing table. A style is
// first unpacked from a record over a template; the drawing functions then take it by const
// reference and adjust private copies, so the caller's style stays unchanged. A polyline goes out
// before its markers, which therefore lie on top of it. Nothing is kept between calls, and without
// a table or its polygon slot the drawing functions return early.
constexpr Rgba kOpaqueBlack = {0, 0, 0, 255};
constexpr Rgba kAllWhite = {255, 255, 255, 255};

void Segment(double ax, double ay, double bx, double by, const StyleRecord& style,
             const DrawingFunctionTable* table, void* context) {
  const double xs[2] = {ax, bx}, ys[2] = {ay, by};
  table->polygon(xs, ys, 2, &style, context);
}

void DrawOneMarker(char marker, double x, double y, double s, const StyleRecord& ms,
                   const DrawingFunctionTable* table, void* context) {
  // Pointed markers reach h from the centre at the apex and t on the opposite side: for s = 6 a
  // triangle extends 3 one way and 2 the other.
  const double h = s / 2, t = s / 3;
  switch (marker) {
    case 'o':
      table->ellipse(x, y, h, h, &ms, context);
      break;
    case '+':
      Segment(x - h, y, x + h, y, ms, table, context);
      Segment(x, y - h, x, y + h, ms, table, context);
      break;
    case 'x':
      Segment(x - h, y - h, x + h, y + h, ms, table, context);
      Segment(x - h, y + h, x + h, y - h, ms, table, context);
      break;
    case '*':
      Segment(x - t, y + h, x + t, y - h, ms, table, context);
      Segment(x + t, y + h, x - t, y - h, ms, table, context);
      Segment(x - h, y, x + h, y, ms, table, context);
      break;
    case '[': {
      const double xs[5] = {x - h, x - h, x + h, x + h, x - h};
      const double ys[5] = {y - h, y + h, y + h, y - h, y - h};
      table->polygon(xs, ys, 5, &ms, context);
      break;
    }
    case 'd': {
      const double xs[5] = {x + h, x, x - h, x, x + h};
      const double ys[5] = {y, y + h, y, y - h, y};
      table->polygon(xs, ys, 5, &ms, context);
      break;
    }
    // The apex is at the smaller y, which is up only when y grows downwards; DrawMarkers swaps '^'
    // and 'v' beforehand for the other orientation.
    case '^': {
      const double xs[4] = {x, x - h, x + h, x};
      const double ys[4] = {y - h, y + t, y + t, y - h};
      table->polygon(xs, ys, 4, &ms, context);
      break;
    }
    case 'v': {
      const double xs[4] = {x, x - h, x + h, x};
      const double ys[4] = {y + h, y - t, y - t, y + h};
      table->polygon(xs, ys, 4, &ms, context);
      break;
    }
    case '<': {
      const double xs[4] = {x - h, x + t, x + t, x - h};
      const double ys[4] = {y, y - h, y + h, y};
      table->polygon(xs, ys, 4, &ms, context);
      break;
    }
    case '>': {
      const double xs[4] = {x + h, x - t, x - t, x + h};
      const double ys[4] = {y, y - h, y + h, y};
      table->polygon(xs, ys, 4, &ms, context);
      break;
    }
    // Unknown characters, including the 0 that DrawArrowHead stores, draw nothing.
    default:
      break;
  }
}

}  // namespace

StyleRecord DefaultRenderStyle() {
  StyleRecord s{};
  s.lineStyle = '_';
  s.flags = kStyleDefaultColor;
  s.color = s.fillColor = s.markerEdgeColor = kOpaqueBlack;
  s.markerFaceColor = kAllWhite;
  return s;
}

bool UnpackStyleFromRecord(const StyleRecord* tmpl, StyleRecord* out, const RecordView& record,
                           bool shortForm) {
  *out = tmpl != nullptr ? *tmpl : DefaultRenderStyle();
  // The length is checked before the payload is read. On failure *out already holds the complete
  // template, so it is still a defined style.
  if (!record.Holds(0, shortForm ? kStyleShortDoubles : kStyleLongDoubles)) return false;
  ReadPackedStyle(record.payload(), shortForm, out);
  return true;
}

void DrawMarkers(const double* xs, const double* ys, int32_t n, const StyleRecord& style,
                 const DrawingFunctionTable* table, void* context) {
  if (table == nullptr || table->polygon == nullptr || table->noMarkers) return;
  // Sizes are stored in millionths of a pixel: 5000000 gives 5. Zero or negative selects 8.
  double s = style.markerSize > 0 ? style.markerSize * 0.000001 : 8.0;
  StyleRecord ms = style;
  ms.color = style.markerEdgeColor;
  ms.lineStyle = '_';
  // A dot takes the edge colour inside as well, so it appears as one solid spot.
  ms.fillColor = style.marker == '.' ? style.markerEdgeColor : style.markerFaceColor;
  ms.flags |= kStyleFill;
  ms.penShape |= 0x3;
  char marker = style.marker;
  // A dot is a circle a fifth as large: the default size 8 becomes 1.6, a radius of 0.8.
  if (marker == '.') {
    marker = 'o';
    s /= 5;
  }
  // This must follow the dot's rewriting, so that dots also fall back to a diamond when the table
  // has no ellipse.
  if (marker == 'o' && table->ellipse == nullptr) marker = 'd';
  if (table->yUp) {
    if (marker == '^') {
      marker = 'v';
    } else if (marker == 'v') {
      marker = '^';
    }
  }
  if (n < 1) return;
  for (int32_t i = 0; i < n; ++i) DrawOneMarker(marker, xs[i], ys[i], s, ms, table, context);
}

void DrawPolylineWithMarkers(const double* xs, const double* ys, int32_t n,
                             const StyleRecord& style, const DrawingFunctionTable* table,
                             void* context) {
  if (table == nullptr || table->polygon == nullptr) return;
  table->polygon(xs, ys, n, &style, context);
  DrawMarkers(xs, ys, n, style, table, context);
}

void DrawArrowHead(const StyleRecord& style, double tipX, double tipY, double fromX, double fromY,
                   const DrawingFunctionTable* table, void* context) {
  if (table == nullptr || table->polygon == nullptr) return;
  const double s = style.markerSize > 0 ? style.markerSize * 0.000001 : 6.0;
  const double dx = tipX - fromX, dy = tipY - fromY;
  const double length = std::sqrt(dx * dx + dy * dy);
  // A head needs a direction: none for coinciding or non-finite points.
  if (!(length > 0) || !std::isfinite(length)) return;
  // u * (dx, dy) has length s whatever the line's length, so the head's size does not depend on
  // it.
  const double u = s / length;
  StyleRecord hs = style;
  hs.penShape |= 0x3;
  hs.lineStyle = '_';
  hs.marker = 0;
  // The default marker colours (opaque white) were not chosen for the head:
  // it takes the line's colour, else it would vanish on the background.
  const bool edgeGiven = !SameRgba(style.markerEdgeColor, kAllWhite);
  const bool faceGiven = !SameRgba(style.markerFaceColor, kAllWhite);
  hs.color = edgeGiven ? style.markerEdgeColor : style.color;
  // Both rear corners lie 2s behind the tip and s to either side. With s = 6, tip (10, 0) and
  // origin (0, 0), u is 0.6 and the corners are (-2, 6) and (-2, -6).
  const double p0x = tipX + u * (-2 * dx - dy), p0y = tipY + u * (dx - 2 * dy);
  const double p2x = tipX + u * (dy - 2 * dx), p2y = tipY + u * (-dx - 2 * dy);
  // Without a face colour the head is open: two strokes meeting at the tip, with no base line.
  if (style.flags & kStyleNoFaceColor) {
    const double xs[3] = {p0x, tipX, p2x}, ys[3] = {p0y, tipY, p2y};
    table->polygon(xs, ys, 3, &hs, context);
    return;
  }
  hs.flags |= kStyleFill;
  // hs.color is already resolved here, so a head without its own face colour is filled like its
  // outline.
  hs.fillColor = faceGiven ? style.markerFaceColor : hs.color;
  const double xs[4] = {p0x, tipX, p2x, p0x}, ys[4] = {p0y, tipY, p2y, p0y};
  table->polygon(xs, ys, 4, &hs, context);
}

}  // namespace kx
