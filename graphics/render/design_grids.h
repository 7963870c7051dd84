// Control-design grids: the z-plane, s-plane, Nyquist and Nichols grids
// (records 49 to 52) and the single z- and s-plane curves given by a
// natural frequency or a damping ratio (53 to 56), computed in data
// coordinates and drawn as polylines, lines and circles.
//
// Every curve has a fixed number of points or a bounded number of steps;
// non-finite values draw nothing.
#pragma once

#include <cstdint>

#include "graphics/figure/drawing_table.h"
#include "lib/figure_records/style_records.h"
#include "graphics/render/record_reader.h"

namespace kx {

void DrawZPlaneGrid(const DrawingFunctionTable* table, const uint8_t* sp, const StyleRecord& style,
                    void* context, bool full);
void DrawSPlaneGrid(const DrawingFunctionTable* table, const uint8_t* sp, const StyleRecord& style,
                    void* context, bool full);
void DrawNyquistGrid(const DrawingFunctionTable* table, const uint8_t* sp,
                     const StyleRecord& style, void* context, bool full);
void DrawNicholsGrid(const DrawingFunctionTable* table, const uint8_t* sp,
                     const StyleRecord& style, void* context, bool full);
void DrawZPlaneFrequencyCurve(const DrawingFunctionTable* table, const uint8_t* sp,
                              const StyleRecord& style, void* context, double omega);
void DrawZPlaneDampingCurve(const DrawingFunctionTable* table, const uint8_t* sp,
                            const StyleRecord& style, void* context, double zeta);
void DrawSPlaneDampingLines(const DrawingFunctionTable* table, const uint8_t* sp,
                            const StyleRecord& style, void* context, double zeta);
void DrawNicholsMagnitudeContour(const DrawingFunctionTable* table, const uint8_t* sp,
                                 const StyleRecord& style, void* context, double magnitude);

// The 16 points of the z-plane curve of natural frequency omega.
void ZPlaneFrequencyPoints(double omega, double xs[16], double ys[16]);
// The M circle of a Nyquist grid (M != 1): centre on the real axis, radius.
void NyquistMagnitudeCircle(double magnitude, double* centre, double* radius);

// Records 49 .. 56 of a 2-D subplot (the grid kind decides 49 .. 52).
void DrawDesignGridRecord(const RecordView& r, const uint8_t* sp,
                          const DrawingFunctionTable* table, void* context);

}  // namespace kx
