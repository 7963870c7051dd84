// The 3-D primitive buffer and the operations that fill it.
#include "graphics/render/primitive_buffer.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "engine/text_kernels/numconv.h"

namespace kx {

namespace {

// Carves a block of caller memory into a header, the entries and two index arrays, then appends
// projected points, lines and triangles to it. An add ignores input with a NaN or wholly beyond
// one clip side, fills the slot at `count`, and raises `count` last. The orientation stored at
// creation decides which triangles face the viewer. Sorting the vertices of an entry by depth is a
// separate step that the adds do not run.
constexpr int64_t kHeaderBytes = sizeof(Primitive3DBuffer);
// One entry with its two index slots (order and spare).
constexpr int64_t kEntryBytes = sizeof(Primitive3D) + 2 * sizeof(int32_t);

// True only when every vertex lies beyond the same side, so a shape that merely straddles a side
// is kept: with a left limit of 0, x values -5, -1 and 3 pass. The compares are strict, so a
// vertex on the limit counts as inside.
bool OutsideClip(const Primitive3DBuffer* b, const float* x, const float* y, int n) {
  if (!b->clip) return false;
  bool left = true, right = true, below = true, above = true;
  for (int k = 0; k < n; ++k) {
    left = left && x[k] < b->clipXMin;
    right = right && x[k] > b->clipXMax;
    below = below && y[k] < b->clipYMin;
    above = above && y[k] > b->clipYMax;
  }
  return left || right || below || above;
}

bool AnyNaN(const float* v, int n) {
  for (int k = 0; k < n; ++k) {
    if (std::isnan(v[k])) return true;
  }
  return false;
}

// Fills the slot at `count` but does not raise `count`; the caller must have checked the capacity
// and raises it once the vertices are in. Clearing the slot matters because the scratch memory
// holds old data and points and lines leave some fields unset.
Primitive3D* NewEntry(Primitive3DBuffer* b, int32_t kind, int32_t vertexCount,
                      const PrimitiveSource& source) {
  Primitive3D* e = PrimitiveAt(b, b->count);
  std::memset(e, 0, sizeof *e);
  e->kind = kind;
  e->vertexCount = vertexCount;
  e->record = source.record;
  e->material = source.material;
  e->element = source.element;
  return e;
}

void SwapVertices(Primitive3D* e, int a, int c) {
  std::swap(e->x[a], e->x[c]);
  std::swap(e->y[a], e->y[c]);
  std::swap(e->z[a], e->z[c]);
}

// Sorts by three compare-and-swap steps; equal depths stay put. Swapping vertices 0 and 1 only
// reverses edge 0 but makes edges 1 and 2 trade places; swapping 1 and 2 makes edges 0 and 2
// trade. Depths 1, 2, 3 with flags a, b, c end as 3, 2, 1 with b, a, c. The winding may flip here,
// so `kind` keeps the facing found earlier.
void NormalizeEntry(Primitive3D* e) {
  if (e->kind == kPrimLine) {
    if (e->z[0] < e->z[1]) SwapVertices(e, 0, 1);
    return;
  }
  if (e->kind != kPrimTriangleFront && e->kind != kPrimTriangleBack) return;
  if (e->z[0] < e->z[1]) {
    SwapVertices(e, 0, 1);
    std::swap(e->edge[1], e->edge[2]);
  }
  if (e->z[1] < e->z[2]) {
    SwapVertices(e, 1, 2);
    std::swap(e->edge[0], e->edge[2]);
  }
  if (e->z[0] < e->z[1]) {
    SwapVertices(e, 0, 1);
    std::swap(e->edge[1], e->edge[2]);
  }
}

}  // namespace

Primitive3DBuffer* MakePrimitive3DBuffer(void* memory, int64_t bytes, bool orientation) {
  if (memory == nullptr || bytes < kHeaderBytes) return nullptr;
  // An entry costs 88 + 8 = 96 bytes. For 1000 bytes, 952 / 96 gives capacity 9, with `order` at
  // 48 + 792 = 840 and `spare` at 876. Capacity 0 is valid: the buffer exists and every add that
  // gets as far as the full test reports it.
  int64_t capacity = (bytes - kHeaderBytes) / kEntryBytes;
  // Offsets are int32: the whole buffer stays below 2 GiB.
  const int64_t limit = (INT32_MAX - kHeaderBytes) / kEntryBytes;
  if (capacity > limit) capacity = limit;
  // Built in place, so the caller still owns the memory. The braces zero `count` and `clip`, which
  // leaves clipping off until the clip fields are set.
  auto* b = new (memory) Primitive3DBuffer{};
  b->primitives = static_cast<int32_t>(kHeaderBytes);
  b->order = static_cast<int32_t>(kHeaderBytes + capacity * int64_t{sizeof(Primitive3D)});
  b->spare = static_cast<int32_t>(b->order + capacity * int64_t{sizeof(int32_t)});
  b->capacity = static_cast<int32_t>(capacity);
  b->orientation = orientation ? 1 : 0;
  return b;
}

int32_t AddPoint3D(Primitive3DBuffer* b, const PrimitiveSource& source, float x, float y,
                   float z) {
  if (b == nullptr) return kAddNoBuffer;
  if (std::isnan(x) || std::isnan(y) || std::isnan(z)) return kAddStoredOrIgnored;
  // Tested before the clip, so a full buffer is reported even for a point that clipping would
  // drop; AddTriangle3D tests in the other order.
  if (b->count >= b->capacity) return kAddBufferFull;
  if (OutsideClip(b, &x, &y, 1)) return kAddStoredOrIgnored;
  Primitive3D* e = NewEntry(b, kPrimPoint, 1, source);
  e->x[0] = e->xMin = e->xMax = x;
  e->y[0] = e->yMin = e->yMax = y;
  e->z[0] = z;
  ++b->count;
  return kAddStoredOrIgnored;
}

int32_t AddLine3D(Primitive3DBuffer* b, const PrimitiveSource& source, float x0, float y0,
                  float z0, float x1, float y1, float z1) {
  if (b == nullptr) return kAddNoBuffer;
  const float all[6] = {x0, y0, z0, x1, y1, z1};
  if (AnyNaN(all, 6)) return kAddStoredOrIgnored;
  if (b->count >= b->capacity) return kAddBufferFull;
  const float xs[2] = {x0, x1}, ys[2] = {y0, y1};
  if (OutsideClip(b, xs, ys, 2)) return kAddStoredOrIgnored;
  Primitive3D* e = NewEntry(b, kPrimLine, 2, source);
  e->x[0] = x0;
  e->y[0] = y0;
  e->z[0] = z0;
  e->x[1] = x1;
  e->y[1] = y1;
  e->z[1] = z1;
  UpdatePrimitiveBounds(b, b->count);
  ++b->count;
  return kAddStoredOrIgnored;
}

int32_t AddTriangle3D(Primitive3DBuffer* b, const PrimitiveSource& source, const float x[3],
                      const float y[3], const float z[3], bool keepFirstFacing,
                      bool keepSecondFacing, int32_t edgeMask) {
  if (b == nullptr) return kAddNoBuffer;
  if (AnyNaN(x, 3) || AnyNaN(y, 3) || AnyNaN(z, 3)) return kAddStoredOrIgnored;
  if (OutsideClip(b, x, y, 3)) return kAddStoredOrIgnored;
  // Sign of the cross product of the sides from vertex 0; zero area counts as 1. Vertices (0,0),
  // (10,0), (0,10) give 100 >= 0, so s is 1: first facing with orientation 0, second facing with
  // orientation 1.
  const int32_t s = (x[1] - x[0]) * (y[2] - y[0]) >= (y[1] - y[0]) * (x[2] - x[0]) ? 1 : 0;
  const bool firstFacing = (s ^ b->orientation) != 0;
  if (firstFacing ? !keepFirstFacing : !keepSecondFacing) return kAddStoredOrIgnored;
  // The full test comes after the facing test: a culled triangle is not a loss.
  if (b->count >= b->capacity) return kAddBufferFull;
  Primitive3D* e =
      NewEntry(b, firstFacing ? kPrimTriangleFront : kPrimTriangleBack, 3, source);
  for (int k = 0; k < 3; ++k) {
    e->x[k] = x[k];
    e->y[k] = y[k];
    e->z[k] = z[k];
    // Mask 5 (binary 101) draws edges 0 and 2 and hides edge 1.
    e->edge[k] = (edgeMask >> k) & 1 ? kEdgeDrawn : kEdgeHidden;
  }
  // Needs `vertexCount` and the vertices in place; the new entry still has index `count` at this
  // point.
  UpdatePrimitiveBounds(b, b->count);
  ++b->count;
  return kAddStoredOrIgnored;
}

// Must run again whenever x or y of a vertex changes. Neither the index nor an empty buffer is
// checked.
void UpdatePrimitiveBounds(Primitive3DBuffer* b, int32_t index) {
  Primitive3D* e = PrimitiveAt(b, index);
  e->xMin = e->xMax = e->x[0];
  e->yMin = e->yMax = e->y[0];
  const int32_t n = e->vertexCount < 3 ? e->vertexCount : 3;
  for (int32_t k = 1; k < n; ++k) {
    if (e->x[k] < e->xMin) e->xMin = e->x[k];
    if (e->x[k] > e->xMax) e->xMax = e->x[k];
    if (e->y[k] < e->yMin) e->yMin = e->y[k];
    if (e->y[k] > e->yMax) e->yMax = e->y[k];
  }
}

void NormalizePrimitiveVertexOrder(Primitive3DBuffer* b, int32_t index) {
  if (index >= 0) {
    NormalizeEntry(PrimitiveAt(b, index));
    return;
  }
  for (int32_t i = 0; i < b->count; ++i) NormalizeEntry(PrimitiveAt(b, i));
}

// Segment i - 1 joins points i - 1 and i, so one point gives no segment but can give a marker. A
// NaN point removes itself and both segments touching it. Add results are dropped: once the buffer
// is full, the rest of the run is silently left out.
void AddSegments3D(Primitive3DBuffer* b, int32_t record, const double* x, const double* y,
                   const double* z, int32_t n, const StyleRecord& style, int32_t material) {
  // Every printable line style draws (a signed byte compare).
  if (static_cast<signed char>(style.lineStyle) >= 32) {
    for (int32_t i = 1; i < n; ++i) {
      AddLine3D(b, {record, material, i - 1}, DoubleToSingle(x[i - 1]), DoubleToSingle(y[i - 1]),
                DoubleToSingle(z[i - 1]), DoubleToSingle(x[i]), DoubleToSingle(y[i]),
                DoubleToSingle(z[i]));
    }
  }
  if (style.marker != 0) {
    for (int32_t i = 0; i < n; ++i) {
      AddPoint3D(b, {record, material, i}, DoubleToSingle(x[i]), DoubleToSingle(y[i]),
                 DoubleToSingle(z[i]));
    }
  }
}

}  // namespace kx
