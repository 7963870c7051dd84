// One frame of a display-list section painted on a white cairo image
// surface through the cairo drawing table: what the figure benchmarks time.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "graphics/render/renderer.h"
#include "shell/drawing/cairo_table.h"

namespace kx {

inline void PaintSectionFrame(double* list, int64_t length, uint8_t* sp, double* scratch,
                              int64_t scratchDoubles, cairo_surface_t* surface, int width,
                              int height) {
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  CairoDrawingContext context;
  OpenCairoDrawingContext(&context, cr, width, height, false);
  int64_t position = 0;
  RenderDisplayList(list, &position, length, scratch, scratchDoubles, sp, nullptr, false,
                    RenderFocus{}, CairoDrawingTable(), &context);
  CloseCairoDrawingContext(&context);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

}  // namespace kx
