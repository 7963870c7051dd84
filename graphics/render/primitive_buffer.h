// The 3-D primitive buffer: the projected points, line segments and surface
// triangles of one 3-D subplot, collected while the renderer walks the
// section and then ordered back to front and drawn (painter3d.h).
//
// The buffer lives in the renderer's scratch memory (the free space of the
// display-list heap) and owns nothing. Everything in it is an int32: the
// three arrays are byte offsets from the header, and the references of an
// entry are positions in the display list, never addresses, so that the
// layout is the same on every platform. Coordinates are pixels and a depth
// that grows toward the viewer, in single precision. Adds never allocate:
// a full buffer drops the primitive and says so.
#pragma once

#include <cstdint>

#include "lib/figure_records/style_records.h"

namespace kx {

enum Primitive3DKind : int32_t {
  kPrimPoint = 1,
  kPrimLine = 2,
  kPrimTriangleFront = 3,  // counter-clockwise as the viewer sees it
  kPrimTriangleBack = 4,
};

// Edge flags of a triangle: an edge of the face, or an inner diagonal / a
// cut that is not drawn.
constexpr int32_t kEdgeDrawn = 2;
constexpr int32_t kEdgeHidden = 3;

// No reference (a primitive without a material).
constexpr int32_t kNoReference = -1;

struct Primitive3D {
  int32_t kind;
  int32_t vertexCount;
  float x[3];
  float y[3];
  float z[3];
  int32_t edge[3];  // edge k runs from vertex k to vertex (k + 1) mod 3
  float xMin, xMax, yMin, yMax;
  int32_t moved;
  int32_t record;    // list position of the record the primitive comes from
  int32_t material;  // list position of the material data, or kNoReference
  int32_t element;   // segment, point or face within the record
};
static_assert(sizeof(Primitive3D) == 88, "a primitive entry is 88 bytes");

struct Primitive3DBuffer {
  int32_t primitives;  // byte offsets from this header
  int32_t order;
  int32_t spare;
  int32_t capacity;
  int32_t count;
  int32_t orderCount;
  int32_t orientation;  // 1 when area y0 < y1
  int32_t clip;
  float clipXMin, clipXMax, clipYMin, clipYMax;
};
static_assert(sizeof(Primitive3DBuffer) == 48, "the buffer header is 48 bytes");

// Results of the add operations.
enum AddPrimitiveResult : int32_t {
  kAddStoredOrIgnored = 0,
  kAddNoBuffer = 1,
  kAddBufferFull = 2,
};

// Makes an empty buffer at the start of `memory` (8-byte aligned), the
// arrays behind the header; null when the header does not fit.
Primitive3DBuffer* MakePrimitive3DBuffer(void* memory, int64_t bytes, bool orientation);

inline Primitive3D* PrimitiveAt(Primitive3DBuffer* b, int32_t i) {
  return reinterpret_cast<Primitive3D*>(reinterpret_cast<uint8_t*>(b) + b->primitives) + i;
}
inline const Primitive3D* PrimitiveAt(const Primitive3DBuffer* b, int32_t i) {
  return reinterpret_cast<const Primitive3D*>(reinterpret_cast<const uint8_t*>(b) +
                                              b->primitives) +
         i;
}
inline int32_t* OrderList(Primitive3DBuffer* b) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(b) + b->order);
}

// The references every add stores in its entry.
struct PrimitiveSource {
  int32_t record;
  int32_t material;
  int32_t element;
};

int32_t AddPoint3D(Primitive3DBuffer* b, const PrimitiveSource& source, float x, float y, float z);
int32_t AddLine3D(Primitive3DBuffer* b, const PrimitiveSource& source, float x0, float y0,
                  float z0, float x1, float y1, float z1);
// Vertices as three (x, y, z) triples; edgeMask bit k: edge k is drawn.
int32_t AddTriangle3D(Primitive3DBuffer* b, const PrimitiveSource& source, const float x[3],
                      const float y[3], const float z[3], bool keepFirstFacing,
                      bool keepSecondFacing, int32_t edgeMask);

void UpdatePrimitiveBounds(Primitive3DBuffer* b, int32_t index);
// Vertices in order of decreasing depth, edge flags following their edges;
// a negative index: every entry.
void NormalizePrimitiveVertexOrder(Primitive3DBuffer* b, int32_t index);

// The segments (a printable line style) and markers (a marker code) of a
// run of n points in pixels and depth; elements count from 0.
void AddSegments3D(Primitive3DBuffer* b, int32_t record, const double* x, const double* y,
                   const double* z, int32_t n, const StyleRecord& style, int32_t material);

}  // namespace kx
