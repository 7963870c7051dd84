// Back-to-front ordering of the 3-D primitive buffer: a painter's
// algorithm without a depth buffer. Primitives are sorted by their largest
// depth; before the farthest remaining one is drawn it is compared with
// every other remaining one that may cover it on the screen, a primitive
// that must come first is moved ahead, and cyclic or piercing overlaps are
// cut along the plane of another triangle into pieces appended to the
// buffer. All geometry is single precision in pixels and depth.
//
// The comparisons are bounded: a paint spends at most the comparison
// budget on them; when it is spent the remaining primitives are drawn in
// the order of their largest depth, so a dense surface never freezes the
// window. Nothing is allocated: cuts use the free entries of the buffer.
#pragma once

#include <cstdint>

#include "graphics/render/draw3d.h"
#include "graphics/render/primitive_buffer.h"

namespace kx {

// Pair decisions (and forced cut attempts) allowed per paint: enough for
// the full ordering of a surface of about 5,000 overlapping triangles
// (n^2 / 2 pairs), a few tens of milliseconds of work at most.
constexpr int64_t kPainterComparisonBudget = int64_t{1} << 24;

struct PainterStats {
  int64_t comparisons = 0;  // pair decisions and forced cut attempts
  int32_t cuts = 0;
  int32_t moves = 0;
  bool budgetSpent = false;
};

// Receives the primitives in drawing order.
using EmitPrimitive3D = void (*)(const Primitive3DBuffer* b, int32_t index, void* data);

// Orders the buffer and hands every entry to `emit`, farthest first; the
// order list is empty afterwards. No buffer: nothing. `stats` may be null.
void OrderPrimitives3D(Primitive3DBuffer* b, EmitPrimitive3D emit, void* data, int64_t budget,
                       PainterStats* stats);

// Orders and draws the buffer with the comparison budget.
void SortAndDrawPrimitives3D(Primitive3DBuffer* b, const DrawContext3D& dc,
                             PainterStats* stats = nullptr);

}  // namespace kx
