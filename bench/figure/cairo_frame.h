// What the figure benchmarks share: a 2-D subplot laid out on a width x
// height window with a frame, margins and grids, and one frame of a
// display-list section painted on a white cairo image surface through the
// cairo drawing table (what they time).
#pragma once

#include <cairo.h>

#include <cstdint>

#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/renderer.h"
#include "shell/drawing/cairo_table.h"

namespace kx {

// A subplot filling the window, plot area (80..width-20) x (20..height-40),
// showing 0..xmax by ymin..ymax with a frame, margins and both grids.
inline void SetUpBenchSubplot(uint8_t* sp, int width, int height, double ymin, double ymax,
                              double xmax) {
  InitSubplot(sp);
  const double rect[4] = {0, static_cast<double>(width), 0, static_cast<double>(height)};
  const double area[4] = {80, width - 20.0, 20, height - 40.0};
  for (int i = 0; i < 4; ++i) {
    WriteField(sp, kSpRect[i], rect[i]);
    WriteField(sp, kSpPlotArea[i], area[i]);
  }
  WriteField(sp, kSpXFactor, (area[1] - area[0]) / xmax);
  WriteField(sp, kSpXOffset, area[0]);
  WriteField(sp, kSpYFactor, -(area[3] - area[2]) / (ymax - ymin));
  WriteField(sp, kSpYOffset, area[3] + (area[3] - area[2]) / (ymax - ymin) * ymin);
  SetAxisLimits(sp, kAxisX, 0, xmax);
  SetAxisLimits(sp, kAxisY, ymin, ymax);
  const double units[5] = {8, 16, 8, 16, 16};
  for (int i = 0; i < 5; ++i) WriteField(sp, kSpMarginUnits[i], units[i]);
  WriteField(sp, kSpScaleValid, 1);
  WriteField(sp, kSpMarginsStale, 0);
  WriteField(
      sp, kSpOptions,
      kOptFrame | kOptMargin | kOptGridX | kOptGridY | 0x1 | 0x20 | 0x2 | 0x8 | 0x40 | 0x100);
}

inline void PaintSectionFrame(double* list, int64_t length, uint8_t* sp, double* scratch,
                              int64_t scratchDoubles, cairo_surface_t* surface, int width,
                              int height) {
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  CairoDrawingContext context;
  OpenCairoDrawingContext(&context, cr, width, height, false);
  int64_t position = 0;
  RenderDisplayList(list, &position, length, sp, nullptr, false, RenderFocus{},
                    {CairoDrawingTable(), &context, scratch, scratchDoubles});
  CloseCairoDrawingContext(&context);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

}  // namespace kx
