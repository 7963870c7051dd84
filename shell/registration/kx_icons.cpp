// The runtime's icons (see kx_icons.h).
#include "shell/registration/kx_icons.h"

#include <cmath>

namespace kx {

namespace {

// Only adds the path; the caller sets the colour and fills. The new sub-path keeps cairo from
// drawing a line from an earlier current point to the first arc. The four quarter arcs run
// clockwise from the top right, and cairo joins each to the end of the one before, which makes the
// straight sides.
void RoundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A plotted line through five points of the unit square, drawn in the
// rectangle (x, y, w, h).
void PlotLine(cairo_t* cr, double x, double y, double w, double h, double width) {
  static const double kPoints[5][2] = {{0, 0.2}, {0.25, 0.65}, {0.5, 0.45}, {0.75, 0.9}, {1, 0.7}};
  for (int k = 0; k < 5; ++k) {
    const double px = x + kPoints[k][0] * w;
    // The points count y upwards and cairo counts it downwards, so the height is taken from the
    // bottom edge: with y = 0 and h = 100, the first point's 0.2 lands at 80.
    const double py = y + h - kPoints[k][1] * h;
    if (k == 0) {
      cairo_move_to(cr, px, py);
    } else {
      cairo_line_to(cr, px, py);
    }
  }
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Strokes in the source colour the caller has set, and leaves the path empty.
  cairo_stroke(cr);
}

// A page with a folded corner filling most of the square.
void Page(cairo_t* cr, double s) {
  const double left = 0.16 * s, top = 0.06 * s, right = 0.84 * s, bottom = 0.94 * s;
  const double fold = 0.2 * s;
  cairo_move_to(cr, left, top);
  cairo_line_to(cr, right - fold, top);
  cairo_line_to(cr, right, top + fold);
  cairo_line_to(cr, right, bottom);
  cairo_line_to(cr, left, bottom);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // The outline is kept after the fill, as the grey stroke below follows the same path.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.45, 0.47, 0.5);
  // Below 32 units s / 32 would be thinner than one unit, so the width stops at 1; at 48 it is
  // 1.5.
  cairo_set_line_width(cr, std::fmax(1, s / 32));
  cairo_stroke(cr);
  // The two inner edges of the fold, in the grey and width still set from the outline.
  cairo_move_to(cr, right - fold, top);
  cairo_line_to(cr, right - fold, top + fold);
  cairo_line_to(cr, right, top + fold);
  cairo_stroke(cr);
}

}  // namespace

const char* KxIconName(KxIcon icon) {
  switch (icon) {
    case kIconApplicationFile: return "application-x-kestrix";
    case kIconDataFile: return "application-x-kestrix-data";
    default: return "kestrix";
  }
}

void DrawKxIcon(cairo_t* cr, double s, KxIcon icon) {
  cairo_save(cr);
  if (icon == kIconProgram) {
    RoundedRectangle(cr, 0.06 * s, 0.06 * s, 0.88 * s, 0.88 * s, 0.16 * s);
    cairo_set_source_rgb(cr, 0.13, 0.33, 0.71);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    PlotLine(cr, 0.2 * s, 0.22 * s, 0.6 * s, 0.56 * s, std::fmax(1.5, s / 12));
  } else if (icon == kIconApplicationFile) {
    Page(cr, s);
    cairo_set_source_rgb(cr, 0.13, 0.33, 0.71);
    PlotLine(cr, 0.26 * s, 0.4 * s, 0.48 * s, 0.4 * s, std::fmax(1.2, s / 16));
  } else {
    Page(cr, s);
    cairo_set_source_rgb(cr, 0.93, 0.5, 0.1);
    static const double kBars[4] = {0.35, 0.7, 0.5, 0.9};
    // The bars stand on a common base and grow upwards. For s = 100 the base is at 82 and the
    // first bar is 0.35 * 45 = 15.75 tall, so it starts at 66.25; bars 9 wide at steps of 12 leave
    // gaps of 3.
    const double barWidth = 0.09 * s, base = 0.82 * s, height = 0.45 * s;
    for (int k = 0; k < 4; ++k) {
      const double x = 0.26 * s + k * 0.12 * s;
      cairo_rectangle(cr, x, base - kBars[k] * height, barWidth, kBars[k] * height);
    }
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

cairo_surface_t* NewKxIconSurface(int size, KxIcon icon) {
  if (size < 1 || size > 1024) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  // On failure cairo returns a surface in an error state, not null, so the status is tested and
  // that surface is still released.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t* cr = cairo_create(surface);
  DrawKxIcon(cr, size, icon);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

std::string KxIconPng(int size, KxIcon icon) {
  cairo_surface_t* surface = NewKxIconSurface(size, icon);
  if (surface == nullptr) return "";
  std::string png;
  auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  // The writer hands over the bytes in pieces, so a failure may leave the start of an image in the
  // string. It is emptied, so that callers can take an empty result as the sign of failure.
  if (cairo_surface_write_to_png_stream(surface, append, &png) != CAIRO_STATUS_SUCCESS) png.clear();
  cairo_surface_destroy(surface);
  return png;
}

}  // namespace kx
