// The box of a 3-D subplot: its outline filled with the plot background,
// the back edges, grid lines and tick marks on the three faces farthest
// from the camera (Draw3dBox, before the primitives), and the stroked
// outline with the tick labels and axis labels beside three back edges
// (Draw3dAxes, before or after the primitives).
//
// Everything is computed from the SubplotRecord through the camera
// projection; points behind a perspective camera (NaN pixels) are
// replaced or skipped, and every stepping loop is capped by the axis's
// pixel length.
#pragma once

#include <cstdint>

#include "graphics/figure/drawing_table.h"
#include "lib/figure_records/style_records.h"

namespace kx {

struct BoxCorners3D {
  double lo[3], hi[3];
  double far[3], near[3];  // per axis, the limit farther from / nearer to the camera
  double outlineX[7], outlineY[7];
};

void BoxOutline3D(const uint8_t* sp, BoxCorners3D* box);

void Draw3dBox(const uint8_t* sp, const StyleRecord& frame, const StyleRecord& plotbg,
               const StyleRecord& xygrid, const DrawingFunctionTable* table, void* context);

// The numbers and axis labels in `tickFont` (null: the font selected).
void Draw3dAxes(const uint8_t* sp, const StyleRecord& frame, const FontRecord* tickFont,
                const DrawingFunctionTable* table, void* context);

}  // namespace kx
