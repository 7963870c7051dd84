// Images of display lists (byte and 16-bit samples, one or three planes)
// resampled to the device pixels they cover inside the plotting area, and
// the colormap colour of a value.
#pragma once

#include <cstdint>

#include "graphics/figure/drawing_table.h"
#include "lib/figure_records/style_records.h"

namespace kx {

// Colormap: k reds, then k greens, then k blues in 0..1; k < 1 grey levels.
// NaN takes row 0 (black without a colormap).
Rgba ColormapColor(const double* colormap, int32_t k, double v);

struct ImageSamples {
  const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int32_t rows = 0, columns = 0;  // m, n
  bool sixteenBit = false, threePlanes = false, wholeMultiple = false;
  int interpolation = 0;  // 0, 2 nearest; 1 bilinear; 3 bicubic
};

// `rect`: data corner x, y and data width, height. The scratch area holds
// the output planes and colour tables; too small: nothing, or grey.
void DrawResampledImage(const ImageSamples& image, const double* colormap, int32_t colormapCount,
                        double* scratch, int64_t scratchDoubles, const uint8_t* sp,
                        const DrawingFunctionTable* table, void* context, const double rect[4]);

}  // namespace kx
