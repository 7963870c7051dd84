// Decorations around 2-D subplots besides the ticks: the polar frame, the
// scale-overview rectangle, the subplot title, lines and circles given in
// data units, and the grids (at the fine tick positions, or at the long
// ticks of ticks records).
#pragma once

#include <cstdint>

#include "graphics/figure/drawing_table.h"
#include "lib/figure_records/style_records.h"

namespace kx {

void DrawFrame(uint8_t* sp, const StyleRecord& style, const DrawingFunctionTable* table,
               void* context);
void DrawScaleOverview(const uint8_t* sp, const StyleRecord& style,
                       const DrawingFunctionTable* table, void* context);
// `figureStyle` is the 624 stored bytes, or null.
void DrawSubplotName(const uint8_t* sp, const uint8_t* figureStyle, void* scratch,
                     int64_t scratchBytes, const DrawingFunctionTable* table, void* context);

void DrawHorizontalLineAtY(const uint8_t* sp, const StyleRecord& style,
                           const DrawingFunctionTable* table, void* context, double y);
void DrawVerticalLineAtX(const uint8_t* sp, const StyleRecord& style,
                         const DrawingFunctionTable* table, void* context, double x);
void DrawDataCircle(const uint8_t* sp, const StyleRecord& style, const DrawingFunctionTable* table,
                    void* context, double cx, double cy, double r);

void DrawGrid(uint8_t* sp, const StyleRecord& style, const DrawingFunctionTable* table,
              void* context);
void DrawCustomTickGrid(const uint8_t* sp, const StyleRecord& style, int32_t axis, int32_t count,
                        const double* values, bool alternativeScale,
                        const DrawingFunctionTable* table, void* context);
void DrawLineAcrossPlot(const uint8_t* sp, const StyleRecord& style,
                        const DrawingFunctionTable* table, void* context, double a, double b,
                        double c);

}  // namespace kx
