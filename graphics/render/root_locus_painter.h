// The root-locus region painter (record 48): every device pixel of the
// visible complex plane coloured by the weighted size of the smallest
// change of the polynomial's lower coefficients that puts a root there.
// Rows of the upper half-plane are computed once and drawn twice, each as
// one 1-pixel-high bitmap.
//
// Never allocates: work space and the row's byte planes come from the
// renderer's scratch. Every loop is counted from pixel extents, so a zero
// or sub-ulp step (deep zoom) cannot keep the paint from ending.
#pragma once

#include <cstdint>

#include "graphics/figure/drawing_table.h"
#include "graphics/render/record_reader.h"

namespace kx {

// d at x + i·y; coefficients c0 .. cn highest first, W n x n row by row,
// work 2n doubles.
double EvaluateRootLocusPixel(const double* coefficients, const double* weights, double* work,
                              int32_t n, double x, double y);

// The colour bytes of d: by the levels (increasing) and their colours, or
// by the five fixed shades without levels.
void RootLocusPixelColour(double d, int32_t levelCount, const double* levels,
                          const uint8_t* levelColours, uint8_t rgb[3]);

// The polynomial and weights whose d is painted (as EvaluateRootLocusPixel
// takes them).
struct RootLocusField {
  const double* coefficients;
  const double* weights;
  int32_t n;
};

// The colouring of d (as RootLocusPixelColour takes it).
struct RootLocusShades {
  int32_t levelCount;
  const double* levels;
  const uint8_t* levelColours;
};

void PaintRootLocusRegion(const RootLocusField& field, const RootLocusShades& shades,
                          double* scratch, int64_t scratchDoubles, const uint8_t* sp,
                          const DrawingFunctionTable* table, void* context);

// Reads the record (skipped when its counts do not fit) and paints it.
void DrawRootLocusRegionRecord(const RecordView& r, const uint8_t* sp, double* scratch,
                               int64_t scratchDoubles, const DrawingFunctionTable* table,
                               void* context);

}  // namespace kx
