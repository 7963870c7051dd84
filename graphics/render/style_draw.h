// Styles packed in display-list records, styled polylines with their
// markers, and arrow heads: the way every line-like item turns its
// StyleRecord into calls of the drawing table.
//
// All coordinates are device pixels; each operation works on a local copy
// of the style and never allocates.
#pragma once

#include <cstdint>

#include "graphics/figure/drawing_table.h"
#include "lib/figure_records/style_records.h"
#include "graphics/render/record_reader.h"

namespace kx {

// The style every record starts from: width 0, "_", no marker, default
// colour, black line, fill and edge, white face.
StyleRecord DefaultRenderStyle();

// Reads the long (8 doubles) or short (4 doubles) packed style at the start
// of the record's payload over the template (null: the default style).
// False, and *out the template, when the payload is too short.
bool UnpackStyleFromRecord(const StyleRecord* tmpl, StyleRecord* out, const RecordView& record,
                           bool shortForm);

// The polyline through all n points, then the style's marker on each.
void DrawPolylineWithMarkers(const double* xs, const double* ys, int32_t n,
                             const StyleRecord& style, const DrawingFunctionTable* table,
                             void* context);
// The markers alone (the second half of the above).
void DrawMarkers(const double* xs, const double* ys, int32_t n, const StyleRecord& style,
                 const DrawingFunctionTable* table, void* context);

// One arrow head at the tip, the line arriving from (fromX, fromY). Nothing
// when the two points coincide or their distance is not finite.
void DrawArrowHead(const StyleRecord& style, double tipX, double tipY, double fromX, double fromY,
                   const DrawingFunctionTable* table, void* context);

}  // namespace kx
