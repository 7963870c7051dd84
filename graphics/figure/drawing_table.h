// The drawing back end as the figure model sees it: the parameters of a
// DrawingFunctionTable that layout and interaction read (line scales,
// subplot spacing, hit tolerance, the direction of the device's y axis).
//
// The drawing slots themselves belong to the renderer and the shell; they
// join this record when those land. The framework header keeps the address
// of the table in force (the screen table after creation).
#pragma once

#include <cstdint>

namespace kx {

struct DrawingFunctionTable {
  // Line-width scale, marker scale, horizontal and vertical spacing of the
  // legend and of subplots added or moved on the layout grid (pixels), hit
  // tolerance (pixels).
  double lineScale;
  double markerScale;
  double spacingX;
  double spacingY;
  double hitTolerance;
  uint8_t yUp;        // device y grows upward
  uint8_t noMarkers;  // lines are drawn without markers
};

// The parameters of the screen table (1, 1, 8, 8, 20, y down) and of the
// print table (1, 1, 24, 24, 20, y down).
extern const DrawingFunctionTable kScreenDrawingTable;
extern const DrawingFunctionTable kPrintDrawingTable;

}  // namespace kx
