// The drawing table on cairo and Pango. Owns no figure state: everything
// it draws comes through the table's slots during one paint.
#include "engine/status/status.h"
#include "shell/drawing/cairo_table.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/framework/window_records.h"
#include "engine/status/kernel_stop.h"
#include "engine/text_kernels/numconv.h"
#include "graphics/figure/subplot_layout.h"
#include "graphics/render/recording_table.h"
#include "graphics/render/renderer.h"
#include "shell/drawing/svg_text.h"

namespace kx {

namespace {

constexpr double kCoordinateLimit = 1e6;
constexpr double kDpi = 96;
constexpr int32_t kStrokeChunk = 256;

// Marker stamps outlive a paint: every repaint draws the same few styles.
CircleStamp gStamps[kCircleStamps];

void ReleaseStamps() {
  for (CircleStamp& stamp : gStamps) {
    if (stamp.surface != nullptr) cairo_surface_destroy(stamp.surface);
    stamp = CircleStamp{};
  }
}

CairoDrawingContext* Ctx(void* context) { return static_cast<CairoDrawingContext*>(context); }

double Held(double v) {
  return v > kCoordinateLimit ? kCoordinateLimit : (v < -kCoordinateLimit ? -kCoordinateLimit : v);
}

void SetSource(cairo_t* cr, const Rgba& c) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

// The preferences of the window mode (defaults everywhere else).
std::string gViewFontName = kFigFontName;
double gViewFontPoints = -kFigFontSize;
uint8_t gViewFontStyle = 0;  // font flags: 1 bold, 2 italic
bool gThickLines = false;

// The pen's width: the style's, else 1 (2 thick), doubled with thick lines.
double PenWidth(const StyleRecord& s) {
  const double thin = gThickLines ? 2 : 1;
  return s.lineWidth > 0 ? s.lineWidth * 0.000001 : ((s.flags & kStyleThick) ? 2 * thin : thin);
}

// The pen of a style: width, dashes (multiples of the width), joins, caps.
// The default widths double with the thick-lines preference.
void ApplyPen(cairo_t* cr, const StyleRecord& s) {
  const double width = PenWidth(s);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, (s.penShape & 0x1) ? CAIRO_LINE_JOIN_MITER : CAIRO_LINE_JOIN_ROUND);
  cairo_line_cap_t cap = (s.penShape & 0x2) ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND;
  double dashes[4];
  int count = 0;
  if (s.lineStyle == '-') {
    dashes[0] = 8 * width, dashes[1] = 4 * width, count = 2;
    cap = CAIRO_LINE_CAP_BUTT;
  } else if (s.lineStyle == ':') {
    dashes[0] = 1 * width, dashes[1] = 4 * width, count = 2;
    cap = CAIRO_LINE_CAP_ROUND;
  } else if (s.lineStyle == '!') {
    dashes[0] = 8 * width, dashes[1] = 4 * width, dashes[2] = 1 * width, dashes[3] = 4 * width;
    count = 4;
    cap = CAIRO_LINE_CAP_BUTT;
  }
  cairo_set_dash(cr, dashes, count, 0);
  cairo_set_line_cap(cr, cap);
  SetSource(cr, s.color);
}

bool Strokes(const StyleRecord& s) { return static_cast<unsigned char>(s.lineStyle) >= 32; }
bool Fills(const StyleRecord& s) { return (s.flags & kStyleFill) != 0; }

// The centre of the pixel that a one-pixel pen at c covers most.
double PixelCentre(double c) { return std::round(c - 0.5) + 0.5; }

// A stroke of a pen one pixel wide or thinner, without fill, has its
// horizontal and vertical segments moved onto pixel centres (grid lines,
// tick marks, frames, and the level runs of any line), so that each covers
// one row or column fully instead of two halfway: equal data give equal
// pixels, however the line around them runs.
bool SnapsToPixels(int32_t n, const StyleRecord& s) {
  return n >= 2 && !Fills(s) && Strokes(s) && PenWidth(s) <= 1;
}

// Whether every segment of the run is horizontal or vertical.
bool AxisAlignedOnly(const double* xs, const double* ys, int32_t n) {
  for (int32_t i = 1; i < n; ++i) {
    if (xs[i] != xs[i - 1] && ys[i] != ys[i - 1]) return false;
  }
  return true;
}

// Vertex i of a run of `points` vertices (closed: the last joins the
// first), snapped on the axes along which a segment at it runs.
void SnappedVertex(const double* xs, const double* ys, int32_t points, bool closed, int32_t i,
                   double* x, double* y) {
  *x = Held(xs[i]);
  *y = Held(ys[i]);
  const int32_t before = i > 0 ? i - 1 : (closed ? points - 1 : -1);
  const int32_t after = i + 1 < points ? i + 1 : (closed ? 0 : -1);
  bool vertical = false, horizontal = false;
  for (const int32_t j : {before, after}) {
    if (j < 0 || j == i) continue;
    vertical = vertical || xs[j] == xs[i];
    horizontal = horizontal || ys[j] == ys[i];
  }
  if (vertical) *x = PixelCentre(*x);
  if (horizontal) *y = PixelCentre(*y);
}

// A small opaque fill without a pen (a facet of a surface, a bar) is
// filled without antialiasing on a raster: neighbouring facets then meet
// without a light seam along their shared edge.
bool FillsWithoutSeams(int32_t n, const StyleRecord& s) {
  return n >= 3 && n <= 5 && Fills(s) && !Strokes(s) && s.fillColor.a == 255;
}

// One run of finite points: filled and stroked as the slot describes.
void DrawRun(cairo_t* cr, const double* xs, const double* ys, int32_t n, const StyleRecord& s,
             bool raster) {
  if (n < 1) return;
  const bool closed = n >= 2 && xs[0] == xs[n - 1] && ys[0] == ys[n - 1];
  const int32_t points = closed ? n - 1 : n;
  // Snapped in vector exports too: one pixel is one point there, and the
  // rasterised export then looks as the screen does.
  const bool snap = SnapsToPixels(n, s);
  // A run of level and upright segments only has its ends on pixel
  // centres too, so that its caps end on whole pixels.
  const bool aligned = snap && AxisAlignedOnly(xs, ys, n);
  auto vertex = [&](int32_t i, double* x, double* y) {
    if (aligned) {
      *x = PixelCentre(Held(xs[i]));
      *y = PixelCentre(Held(ys[i]));
    } else if (snap) {
      SnappedVertex(xs, ys, points, closed, i, x, y);
    } else {
      *x = Held(xs[i]);
      *y = Held(ys[i]);
    }
  };
  // Long opaque solid lines are stroked in pieces that share their end
  // points: the stroker's cost grows faster than the path's length. A
  // writer of the figure may be asked to stop between the pieces.
  const bool chunked = Strokes(s) && points > kStrokeChunk && s.color.a == 255 &&
                       s.lineStyle != '-' && s.lineStyle != ':' && s.lineStyle != '!';
  double x = 0, y = 0;
  cairo_new_path(cr);
  // The whole path is made only for what needs it whole: a fill, or a
  // stroke in one piece.
  if (Fills(s) || !chunked) {
    vertex(0, &x, &y);
    cairo_move_to(cr, x, y);
    for (int32_t i = 1; i < points; ++i) {
      vertex(i, &x, &y);
      cairo_line_to(cr, x, y);
    }
    if (closed) cairo_close_path(cr);
  }
  if (Fills(s)) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    SetSource(cr, s.fillColor);
    const bool sharp = raster && FillsWithoutSeams(n, s);
    if (sharp) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_fill_preserve(cr);
    if (sharp) cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  }
  if (Strokes(s)) {
    ApplyPen(cr, s);
    if (aligned && s.lineStyle == '_' && n <= 5) {
      // On pixel centres a square cap covers what the round one does, and
      // lets cairo stroke the segments as boxes.
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    }
    if (!chunked) {
      cairo_stroke(cr);
    } else {
      cairo_new_path(cr);
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
      for (int32_t start = 0; start + 1 < n && !KernelShouldStop(); start += kStrokeChunk) {
        const int32_t end = start + kStrokeChunk < n - 1 ? start + kStrokeChunk : n - 1;
        vertex(start, &x, &y);
        cairo_move_to(cr, x, y);
        for (int32_t i = start + 1; i <= end; ++i) {
          vertex(i < points ? i : 0, &x, &y);
          cairo_line_to(cr, x, y);
        }
        cairo_stroke(cr);
      }
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    }
  }
  cairo_new_path(cr);
}

void CairoPushClip(double x0, double x1, double y0, double y1, void* context) {
  CairoDrawingContext* c = Ctx(context);
  cairo_save(c->cr);
  ++c->clipDepth;
  c->stampBoundsValid = false;
  if (!std::isfinite(x0 + x1 + y0 + y1)) return;
  const double left = Held(std::fmin(x0, x1)), top = Held(std::fmin(y0, y1));
  cairo_rectangle(c->cr, left, top, Held(std::fmax(x0, x1)) - left,
                  Held(std::fmax(y0, y1)) - top);
  cairo_clip(c->cr);
}

void CairoPopClip(void* context) {
  CairoDrawingContext* c = Ctx(context);
  if (c->clipDepth <= 0) return;  // unmatched: cairo's error state is sticky
  cairo_restore(c->cr);
  --c->clipDepth;
  c->stampBoundsValid = false;
}

void CairoPolygon(const double* xs, const double* ys, int32_t count, const StyleRecord* style,
                  void* context) {
  if (count <= 0 || style == nullptr) return;
  if (static_cast<unsigned char>(style->lineStyle) <= 32 && style->marker == 0 && !Fills(*style)) {
    return;
  }
  cairo_t* cr = Ctx(context)->cr;
  const bool raster = Ctx(context)->rasterStamps;
  int32_t i = 0;
  while (i < count) {
    while (i < count && !(std::isfinite(xs[i]) && std::isfinite(ys[i]))) ++i;
    const int32_t start = i;
    while (i < count && std::isfinite(xs[i]) && std::isfinite(ys[i])) ++i;
    DrawRun(cr, xs + start, ys + start, i - start, *style, raster);
  }
}

void FillAndStrokeEllipse(cairo_t* cr, double cx, double cy, double rx, double ry,
                          const StyleRecord& style) {
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  if (Fills(style)) {
    SetSource(cr, style.fillColor);
    cairo_fill_preserve(cr);
  }
  if (Strokes(style)) {
    ApplyPen(cr, style);
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
}

bool SameStampStyle(const StyleRecord& a, const StyleRecord& b) {
  return a.lineWidth == b.lineWidth && a.lineStyle == b.lineStyle && a.flags == b.flags &&
         a.penShape == b.penShape && SameRgba(a.color, b.color) &&
         SameRgba(a.fillColor, b.fillColor);
}

// The whole-pixel rectangle stamps may touch: the clip's extents within
// the image target.
void UpdateStampBounds(CairoDrawingContext* c) {
  if (c->stampBoundsValid) return;
  cairo_surface_t* target = cairo_get_target(c->cr);
  double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
  cairo_clip_extents(c->cr, &cx0, &cy0, &cx1, &cy1);
  c->stampLeft = std::max(0, static_cast<int>(std::floor(cx0)));
  c->stampTop = std::max(0, static_cast<int>(std::floor(cy0)));
  c->stampRight = std::min(cairo_image_surface_get_width(target), static_cast<int>(std::ceil(cx1)));
  c->stampBottom =
      std::min(cairo_image_surface_get_height(target), static_cast<int>(std::ceil(cy1)));
  c->stampBoundsValid = true;
}

// Finds each row's inked columns of a freshly drawn stamp.
void MeasureStampRows(CircleStamp* stamp) {
  cairo_surface_flush(stamp->surface);
  const uint8_t* data = cairo_image_surface_get_data(stamp->surface);
  const int stride = cairo_image_surface_get_stride(stamp->surface);
  const int side = 2 * stamp->half;
  for (int y = 0; y < side; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    int first = 0, last = side;
    while (first < side && row[first] >> 24 == 0) ++first;
    while (last > first && row[last - 1] >> 24 == 0) --last;
    stamp->rowFirst[y] = static_cast<uint8_t>(first);
    stamp->rowLast[y] = static_cast<uint8_t>(last);
  }
}

// Composites a premultiplied stamp over the image target at whole-pixel
// place (x, y), inside the clip's extents: thousands of markers cost a
// few hundred pixel operations each instead of a cairo paint.
void BlendStamp(CairoDrawingContext* c, const CircleStamp& stamp, int x, int y) {
  UpdateStampBounds(c);
  const int side = 2 * stamp.half;
  const int left = std::max(x, c->stampLeft), top = std::max(y, c->stampTop);
  const int right = std::min(x + side, c->stampRight);
  const int bottom = std::min(y + side, c->stampBottom);
  if (left >= right || top >= bottom) return;
  cairo_surface_t* target = cairo_get_target(c->cr);
  cairo_surface_flush(target);
  uint8_t* dst = cairo_image_surface_get_data(target);
  const uint8_t* src = cairo_image_surface_get_data(stamp.surface);
  const int dstStride = cairo_image_surface_get_stride(target);
  const int srcStride = cairo_image_surface_get_stride(stamp.surface);
  for (int py = top; py < bottom; ++py) {
    uint32_t* d = reinterpret_cast<uint32_t*>(dst + py * dstStride) + x;
    const uint32_t* s = reinterpret_cast<const uint32_t*>(src + (py - y) * srcStride);
    const int from = std::max(left - x, static_cast<int>(stamp.rowFirst[py - y]));
    const int to = std::min(right - x, static_cast<int>(stamp.rowLast[py - y]));
    for (int px = from; px < to; ++px) {
      // Premultiplied "over": two channels at a time, x / 255 as
      // (x + 128 + ((x + 128) >> 8)) >> 8, exact for alpha 0 and 255 too;
      // no branch, so the row vectorises.
      const uint32_t sp = s[px], keep = 255 - (sp >> 24), dp = d[px];
      uint32_t rb = (dp & 0x00ff00ffu) * keep + 0x00800080u;
      rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
      uint32_t ag = ((dp >> 8) & 0x00ff00ffu) * keep + 0x00800080u;
      ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
      d[px] = sp + (rb | ag);
    }
  }
  cairo_surface_mark_dirty_rectangle(target, left, top, right - left, bottom - top);
}

// Paints a small circle from the stamp cache; false when it cannot.
bool PaintCircleStamp(CairoDrawingContext* c, double cx, double cy, double r,
                      const StyleRecord& style) {
  const double pen = style.lineWidth > 0 ? style.lineWidth * 0.000001 : 2;
  if (!c->rasterStamps || r > 24 || pen > 8 || std::fabs(cx) > 1e5 || std::fabs(cy) > 1e5) {
    return false;
  }
  const double baseX = std::floor(cx), baseY = std::floor(cy);
  const int fx = static_cast<int>(std::floor((cx - baseX) * 4 + 0.5));
  const int fy = static_cast<int>(std::floor((cy - baseY) * 4 + 0.5));
  uint32_t hash = 2166136261u;
  auto mix = [&hash](uint32_t v) { hash = (hash ^ v) * 16777619u; };
  mix(static_cast<uint32_t>(fx * 5 + fy));
  mix(static_cast<uint32_t>(style.lineWidth));
  mix(static_cast<uint32_t>(r * 64));
  uint32_t colors[2];
  std::memcpy(&colors[0], &style.color, 4);
  std::memcpy(&colors[1], &style.fillColor, 4);
  mix(colors[0]);
  mix(colors[1]);
  mix(static_cast<uint32_t>(style.flags) << 8 | static_cast<uint8_t>(style.lineStyle));
  // Four slots per key (the last one is recycled on a miss): a few hundred
  // keys then share the table without evicting one another every paint.
  const uint32_t first = (hash % kCircleStamps) & ~3u;
  CircleStamp* stamp = nullptr;
  for (uint32_t k = first; k < first + 4 && stamp == nullptr; ++k) {
    CircleStamp* s = &gStamps[k];
    if (s->surface == nullptr || (s->radius == r && s->fractionX == fx && s->fractionY == fy &&
                                  SameStampStyle(s->style, style))) {
      stamp = s;
    }
  }
  const bool hit = stamp != nullptr && stamp->surface != nullptr;
  if (stamp == nullptr) stamp = &gStamps[first + (hash >> 28) % 4];
  if (!hit) {
    if (stamp->surface != nullptr) cairo_surface_destroy(stamp->surface);
    stamp->half = static_cast<int>(std::ceil(r + pen)) + 2;
    stamp->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * stamp->half,
                                                2 * stamp->half);
    stamp->style = style;
    stamp->radius = r;
    stamp->fractionX = fx;
    stamp->fractionY = fy;
    cairo_t* sc = cairo_create(stamp->surface);
    FillAndStrokeEllipse(sc, stamp->half + fx / 4.0, stamp->half + fy / 4.0, r, r, style);
    cairo_destroy(sc);
    MeasureStampRows(stamp);
  }
  BlendStamp(c, *stamp, static_cast<int>(baseX) - stamp->half,
             static_cast<int>(baseY) - stamp->half);
  return true;
}

void CairoEllipse(double cx, double cy, double rx, double ry, const StyleRecord* style,
                  void* context) {
  if (style == nullptr || rx > 5000 || ry > 5000) return;
  if (!Fills(*style) && static_cast<unsigned char>(style->lineStyle) <= 32) return;
  if (!std::isfinite(cx + cy) || !(rx > 0) || !(ry > 0)) return;
  CairoDrawingContext* c = Ctx(context);
  if (rx == ry && PaintCircleStamp(c, cx, cy, rx, *style)) return;
  FillAndStrokeEllipse(c->cr, Held(cx), Held(cy), rx, ry, *style);
}

// Puts the text into the context's layout (invalid UTF-8 made valid).
void SetLayoutText(CairoDrawingContext* c, const char* text, int32_t length) {
  if (length < 0) length = 0;
  pango_layout_set_font_description(c->layout, c->font);
  PangoAttrList* attributes = pango_attr_list_new();
  if (c->underline) pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  pango_layout_set_attributes(c->layout, attributes);
  pango_attr_list_unref(attributes);
  if (g_utf8_validate(text, length, nullptr)) {
    pango_layout_set_text(c->layout, text, length);
  } else {
    gchar* valid = g_utf8_make_valid(text, length);
    pango_layout_set_text(c->layout, valid, -1);
    g_free(valid);
  }
}

void CairoMeasureText(const char* text, int32_t length, double* width, double* lineSpacing,
                      double* descent, double* midHeight, void* context) {
  CairoDrawingContext* c = Ctx(context);
  if (text == nullptr || length <= 0) {
    if (width) *width = 0;
    if (lineSpacing) *lineSpacing = 0;
    if (descent) *descent = 0;
    if (midHeight) *midHeight = 0;
    return;
  }
  if (c->fixedMetrics) {
    RecordingMeasure(length, width, lineSpacing, descent, midHeight);
    return;
  }
  if (width) {
    SetLayoutText(c, text, length);
    PangoRectangle logical;
    pango_layout_get_extents(c->layout, nullptr, &logical);
    *width = logical.width / static_cast<double>(PANGO_SCALE);
  }
  if (lineSpacing || descent || midHeight) {
    PangoFontMetrics* m =
        pango_context_get_metrics(pango_layout_get_context(c->layout), c->font, nullptr);
    const double ascent = pango_font_metrics_get_ascent(m) / static_cast<double>(PANGO_SCALE);
    const double below = pango_font_metrics_get_descent(m) / static_cast<double>(PANGO_SCALE);
    double height = pango_font_metrics_get_height(m) / static_cast<double>(PANGO_SCALE);
    if (!(height > 0)) height = ascent + below;
    pango_font_metrics_unref(m);
    if (lineSpacing) *lineSpacing = height;
    if (descent) *descent = -below;
    if (midHeight) *midHeight = 0.4 * ascent;
  }
}

// The font of the layout as an SVG text names it: the family asked for,
// then the one the font configuration gave for it.
std::string FontFamilies(CairoDrawingContext* c) {
  std::string families;
  auto add = [&families](const char* name) {
    if (name == nullptr || name[0] == 0) return;
    std::string quoted = "'";
    for (const char* p = name; *p != 0; ++p) {
      if (*p != '\'' && *p != '"' && *p != ';') quoted.push_back(*p);
    }
    quoted.push_back('\'');
    if (families.find(quoted) != std::string::npos) return;
    if (!families.empty()) families.push_back(',');
    families += quoted;
  };
  add(pango_font_description_get_family(c->font));
  PangoFont* font = pango_context_load_font(pango_layout_get_context(c->layout), c->font);
  if (font != nullptr) {
    PangoFontDescription* used = pango_font_describe(font);
    add(pango_font_description_get_family(used));
    pango_font_description_free(used);
    g_object_unref(font);
  }
  return families;
}

// Shows the layout with its top left at (left, top) as glyphs of the
// font, which vector surfaces embed; an SVG surface that collects texts
// gets the text itself in place of the glyphs.
void ShowTextAsGlyphs(CairoDrawingContext* c, double left, double top, const Rgba& ink) {
  int64_t mark = -1;
  SvgTextBox box;
  if (CollectsSvgTexts(cairo_get_target(c->cr))) {
    PangoRectangle inkBox, logical;
    pango_layout_get_extents(c->layout, &inkBox, &logical);
    const double s = PANGO_SCALE;
    box.x0 = left + std::min(inkBox.x, logical.x) / s - 1;
    box.y0 = top + std::min(inkBox.y, logical.y) / s - 1;
    box.x1 = left + std::max(inkBox.x + inkBox.width, logical.x + logical.width) / s + 1;
    box.y1 = top + std::max(inkBox.y + inkBox.height, logical.y + logical.height) / s + 1;
    SvgTextRun run;
    run.text = pango_layout_get_text(c->layout);
    run.x = left + logical.x / s;
    run.y = top + pango_layout_get_baseline(c->layout) / s;
    run.families = FontFamilies(c);
    run.size = pango_font_description_get_size(c->font) / s * kDpi / 72;
    run.bold = pango_font_description_get_weight(c->font) >= PANGO_WEIGHT_SEMIBOLD;
    run.italic = pango_font_description_get_style(c->font) != PANGO_STYLE_NORMAL;
    run.underline = c->underline;
    run.color = ink;
    mark = BeginSvgText(c->cr, run, box);
  }
  SetSource(c->cr, ink);
  cairo_move_to(c->cr, left, top);
  pango_cairo_show_layout(c->cr, c->layout);
  cairo_new_path(c->cr);
  EndSvgText(c->cr, mark, box);
}

void CairoDrawString(double x, double y, const char* text, int32_t length, int32_t alignment,
                     const Rgba* color, void* context) {
  CairoDrawingContext* c = Ctx(context);
  if (text == nullptr || length <= 0 || !std::isfinite(x + y)) return;
  SetLayoutText(c, text, length);
  double w, h;
  if (c->fixedMetrics) {
    // Place by the fixed numbers, so that layouts agree on every machine.
    RecordingMeasure(length, &w, &h, nullptr, nullptr);
  } else {
    PangoRectangle logical;
    pango_layout_get_extents(c->layout, nullptr, &logical);
    w = logical.width / static_cast<double>(PANGO_SCALE);
    h = logical.height / static_cast<double>(PANGO_SCALE);
  }
  double left = (alignment & 0x1) ? x : ((alignment & 0x2) ? x - w : x - w / 2);
  double top = (alignment & 0x8) ? y - h : ((alignment & 0x4) ? y : y - h / 2);
  if (c->fixedMetrics) {
    // The real text centred in the fixed box.
    PangoRectangle logical;
    pango_layout_get_extents(c->layout, nullptr, &logical);
    const double rw = logical.width / static_cast<double>(PANGO_SCALE);
    const double rh = logical.height / static_cast<double>(PANGO_SCALE);
    if (alignment & 0x1) {
    } else if (alignment & 0x2) {
      left += w - rw;
    } else {
      left += (w - rw) / 2;
    }
    top += (h - rh) / 2;
  }
  const Rgba ink = color != nullptr ? *color : (c->colorGiven ? c->fontColor : Rgba{0, 0, 0, 255});
  cairo_new_path(c->cr);
  if (c->textAsGlyphs) {
    ShowTextAsGlyphs(c, Held(left), Held(top), ink);
    return;
  }
  SetSource(c->cr, ink);
  // On raster surfaces, glyph outlines filled at their exact positions (an
  // image surface would round shown glyphs to whole pixels).
  cairo_move_to(c->cr, Held(left), Held(top));
  pango_cairo_layout_path(c->cr, c->layout);
  cairo_set_fill_rule(c->cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(c->cr);
}

void SetFont(CairoDrawingContext* c, const char* family, double points, uint8_t flags) {
  if (c->font != nullptr) pango_font_description_free(c->font);
  c->font = pango_font_description_new();
  pango_font_description_set_family(c->font, family);
  pango_font_description_set_size(c->font, static_cast<gint>(points * PANGO_SCALE));
  pango_font_description_set_weight(c->font, (flags & 0x1) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(c->font, (flags & 0x2) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  c->underline = (flags & 0x4) != 0;
}

void CairoSelectFont(const char* name, double size, uint8_t flags, const Rgba* color,
                     void* context) {
  CairoDrawingContext* c = Ctx(context);
  if (name == nullptr && !(size > 0) && color == nullptr) {
    SetFont(c, gViewFontName.c_str(), gViewFontPoints, gViewFontStyle);
    c->colorGiven = false;
    return;
  }
  const double points = (size > 0 && size < 1000) ? size : 12;
  SetFont(c, (name != nullptr && name[0] != 0) ? name : "sans-serif", points, flags & 7);
  c->colorGiven = color != nullptr;
  if (color != nullptr) c->fontColor = *color;
}

void CairoFrameRect(double x0, double y0, double x1, double y1, void* context) {
  CairoDrawingContext* c = Ctx(context);
  if (!std::isfinite(x0 + y0 + x1 + y1)) return;
  const double w = c->surfaceWidth, h = c->surfaceHeight;
  if ((x0 < 0 && x1 < 0) || (x0 > w && x1 > w) || (y0 < 0 && y1 < 0) || (y0 > h && y1 > h)) {
    return;
  }
  cairo_t* cr = c->cr;
  cairo_new_path(cr);
  // A one-pixel pen on pixel centres covers whole pixels: crisp edges.
  const double left = PixelCentre(std::min(Held(x0), Held(x1)));
  const double right = PixelCentre(std::max(Held(x0), Held(x1)));
  const double top = PixelCentre(std::min(Held(y0), Held(y1)));
  const double bottom = PixelCentre(std::max(Held(y0), Held(y1)));
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_set_line_width(cr, 1);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_source_rgba(cr, 128 / 255.0, 128 / 255.0, 128 / 255.0, 1);
  cairo_stroke(cr);
}

void CairoDrawImage(double x, double y, int32_t columns, int32_t rows, int32_t hz, int32_t vz,
                    const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                    void* context) {
  if (hz <= 0 || vz <= 0 || columns <= 0 || rows <= 0 || red == nullptr) return;
  if (!std::isfinite(x + y)) return;
  const int64_t width = int64_t{columns} * hz, height = int64_t{rows} * vz;
  if (width > 32767 || height > 32767) return;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                                      static_cast<int>(height));
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return;
  }
  cairo_surface_flush(image);
  uint8_t* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  const bool rgb = green != nullptr && blue != nullptr;
  for (int64_t py = 0; py < height; ++py) {
    uint32_t* out = reinterpret_cast<uint32_t*>(data + py * stride);
    const int64_t row = py / vz;
    for (int64_t px = 0; px < width; ++px) {
      const int64_t i = row * columns + px / hz;
      const uint32_t r = red[i], g = rgb ? green[i] : red[i], b = rgb ? blue[i] : red[i];
      out[px] = 0xff000000u | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(image);
  cairo_t* cr = Ctx(context)->cr;
  cairo_save(cr);
  cairo_set_source_surface(cr, image, Held(x), Held(y));
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, Held(x), Held(y), static_cast<double>(width), static_cast<double>(height));
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
}

void CairoPixelScale(double* sx, double* sy, void* /*context*/) {
  if (sx) *sx = 1;
  if (sy) *sy = 1;
}

const DrawingFunctionTable kCairoTable = {
    CairoPushClip,   CairoPopClip,   CairoPolygon,   CairoEllipse, nullptr, CairoDrawString,
    CairoMeasureText, CairoSelectFont, CairoFrameRect, CairoDrawImage, CairoPixelScale, nullptr,
    1,               1,              8,              8,            20,      0,
    0};

const DrawingFunctionTable kCairoPrintTable = {
    CairoPushClip,   CairoPopClip,   CairoPolygon,   CairoEllipse, nullptr, CairoDrawString,
    CairoMeasureText, CairoSelectFont, CairoFrameRect, CairoDrawImage, CairoPixelScale, nullptr,
    1,               1,              24,             24,           20,      0,
    0};

}  // namespace

bool OpenCairoDrawingContext(CairoDrawingContext* context, cairo_t* cr, double width,
                             double height, bool fixedMetrics) {
  *context = CairoDrawingContext{};
  context->cr = cr;
  context->surfaceWidth = width;
  context->surfaceHeight = height;
  context->fixedMetrics = fixedMetrics;
  context->layout = pango_cairo_create_layout(cr);
  if (context->layout == nullptr) return false;
  PangoContext* pc = pango_layout_get_context(context->layout);
  pango_cairo_context_set_resolution(pc, kDpi);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pc, options);
  cairo_font_options_destroy(options);
  pango_layout_context_changed(context->layout);
  SetFont(context, gViewFontName.c_str(), gViewFontPoints, gViewFontStyle);
  cairo_surface_t* target = cairo_get_target(cr);
  // Round joins and caps are flattened to a third of a pixel: finer steps
  // cost the stroker time that no pixel shows.
  cairo_set_tolerance(cr, 0.3);
  const cairo_surface_type_t type = cairo_surface_get_type(target);
  context->rasterStamps =
      type == CAIRO_SURFACE_TYPE_IMAGE &&
      (cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32 ||
       cairo_image_surface_get_format(target) == CAIRO_FORMAT_RGB24);
  context->textAsGlyphs = type == CAIRO_SURFACE_TYPE_PDF || type == CAIRO_SURFACE_TYPE_PS ||
                          type == CAIRO_SURFACE_TYPE_SVG || type == CAIRO_SURFACE_TYPE_RECORDING;
  return true;
}

void CloseCairoDrawingContext(CairoDrawingContext* context) {
  while (context->clipDepth > 0) CairoPopClip(context);
  if (context->layout != nullptr) g_object_unref(context->layout);
  if (context->font != nullptr) pango_font_description_free(context->font);
  context->layout = nullptr;
  context->font = nullptr;
}

void SetDrawingPreferences(const char* viewFontName, int32_t viewFontHeight, bool thickLines,
                           uint8_t viewFontStyle) {
  gViewFontName = viewFontName != nullptr && viewFontName[0] != 0 ? viewFontName : kFigFontName;
  // The height is read as points; an unusable one gives 9 points.
  const double points = viewFontHeight < 0 ? -static_cast<double>(viewFontHeight) : viewFontHeight;
  gViewFontPoints = points >= 1 && points <= 1000 ? points : 9;
  gViewFontStyle = viewFontStyle & 3;
  gThickLines = thickLines;
}

const DrawingFunctionTable* CairoDrawingTable() { return &kCairoTable; }
const DrawingFunctionTable* CairoPrintDrawingTable() { return &kCairoPrintTable; }

void UsePinnedFontConfig(const char* configPath) {
  if (configPath != nullptr && std::getenv("FONTCONFIG_FILE") == nullptr) {
    setenv("FONTCONFIG_FILE", configPath, 0);
  }
}

void ReleaseDrawingResources() { ReleaseStamps(); }

const char* SourceFontConfigPath() { return KX_SOURCE_DIR "/shell/drawing/fonts.conf"; }

}  // namespace kx
