// The drawing of sorted 3-D primitives: markers, texts and formulas at a
// point, line segments, and surface triangles filled with a flat-shaded
// colour and outlined along their visible edges. Each drawing goes back to
// the display-list record the primitive came from (its code, packed style,
// colour data and face indices) through the checked record reader.
//
// Never allocates and never writes the display list; an entry whose record
// or face does not fit its payload draws nothing.
#pragma once

#include <cstdint>

#include "graphics/figure/drawing_table.h"
#include "graphics/render/primitive_buffer.h"
#include "graphics/render/record_reader.h"

namespace kx {

// What the renderer hands to the ordering and drawing of one subplot's
// primitives. The entries' references are positions in `list`.
struct DrawContext3D {
  const DrawingFunctionTable* table;
  void* context;
  const double* colormap;  // red, green and blue columns, or null
  int32_t colormapCount;
  const double* lights;  // the light record's payload, or null
  int32_t lightCount;    // six doubles each
  void* scratch;         // for the formula layout
  int64_t scratchBytes;
  double* list;  // the display list the references point into
  int64_t listLength;
};

// The default material of surfaces without a material record.
constexpr double kDefaultAmbient = 0.2;
constexpr double kDefaultDiffuse = 0.8;

// Flat-shading intensity of a face with the normal (V1 - V0) x (V2 - V0)
// of its data coordinates, reversed when `frontFacing` is clear: ka plus
// kd times each light's positive N . L, clamped to [0, 1] (NaN: 0).
double FaceIntensity(const double v0[3], const double v1[3], const double v2[3], bool frontFacing,
                     const double* lights, int32_t lightCount, double ka, double kd);

// A shaded colour channel: clamped to 0..255, NaN gives 0.
uint8_t ShadedChannel(double v);

// The polyline along the visible edges (flags != kEdgeHidden) of a
// triangle: vertex indices into `points` (at most 4); returns the count,
// 0 when no edge is visible.
int32_t VisibleEdgeRun(const int32_t edge[3], int32_t points[4]);

// A text (codes 58 and 60) or formula (59 and 61) record drawn at a pixel:
// the font's colour for texts; the stored colour for formulas.
void DrawTextRecordAt(const RecordView& r, double x, double y, void* scratch, int64_t scratchBytes,
                      const DrawingFunctionTable* table, void* context);

void DrawSortedPoint3D(const DrawContext3D& dc, const Primitive3D& p);
void DrawSortedLine3D(const DrawContext3D& dc, const Primitive3D& p);
void DrawSortedTriangle3D(const DrawContext3D& dc, const Primitive3D& p);
// By kind.
void DrawSortedPrimitive3D(const DrawContext3D& dc, const Primitive3D& p);

// The two halves of one shaded surface face, drawn one right after the
// other, as one quadrilateral: the same picture without the seam along
// their hidden common edge, in half the calls. False (nothing drawn) when
// they are not such a pair: different faces, kinds or materials, no common
// edge, a drawn common edge, a fold on the screen, or no shaded fill.
bool DrawSortedFaceHalves(const DrawContext3D& dc, const Primitive3D& a, const Primitive3D& b);

// Draws primitives in the order they are handed over, holding a surface
// triangle back until the next one shows whether it completes its face.
struct SortedDrawing {
  const DrawContext3D* dc = nullptr;
  bool holding = false;
  Primitive3D held{};
};
void DrawNextSorted3D(SortedDrawing* s, const Primitive3D& p);
// Draws what is still held.
void FinishSortedDrawing(SortedDrawing* s);

}  // namespace kx
