// The plot records whose geometry the renderer computes before handing it
// to the drawing table: point runs (lines, areas), infinite lines, circles
// and ellipses, bars, root-locus branches and pcolor grids of 2-D subplots.
//
// Coordinates that would reach the back end are bounded: point runs are
// clipped to the plotting area enlarged by the far distance (segments by
// Liang-Barsky, filled areas by Sutherland-Hodgman), so long segments keep
// their direction; markers stand only at real points.
#pragma once

#include <cstdint>

#include "graphics/figure/drawing_table.h"
#include "lib/figure_records/style_records.h"
#include "graphics/render/record_reader.h"

namespace kx {

struct PlotDrawContext {
  uint8_t* sp;
  double* scratch;
  int64_t scratchDoubles;
  double far;
  const double* colormap;
  int32_t colormapCount;
  const DrawingFunctionTable* table;
  void* context;
};

// Codes 1, 2, 4 and 15 in a 2-D subplot.
void DrawPointRuns(const PlotDrawContext& pc, const RecordView& record);
void DrawInfiniteLine(const PlotDrawContext& pc, const RecordView& record);
// Codes 6 (circles) and 7 (ellipses).
void DrawCirclesOrEllipses(const PlotDrawContext& pc, const RecordView& record);
void DrawBars(const PlotDrawContext& pc, const RecordView& record);
void DrawRootLocusBranches(const PlotDrawContext& pc, const RecordView& record);
void DrawPcolor(const PlotDrawContext& pc, const RecordView& record);

// The visible part [t0, t1] of the segment a-b inside the box; false when
// none (or a coordinate is not finite).
bool ClipSegmentToBox(double ax, double ay, double bx, double by, const double box[4], double* t0,
                      double* t1);

}  // namespace kx
