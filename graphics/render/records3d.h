// The records of a 3-D subplot turned into primitives of the 3-D buffer
// while the renderer walks the section: point runs and their stems, 3-D
// infinite lines, surfaces cut into triangles (fans, or ear clipping in the
// pixel plane), texts and formulas at a point, and the material in force.
//
// Pixel coordinates go to the scratch area the renderer lends (the first
// half of its scratch in a 3-D subplot); a record that does not fit it is
// skipped. References stored in the buffer are list positions.
#pragma once

#include <cstdint>

#include "graphics/figure/drawing_table.h"
#include "graphics/render/primitive_buffer.h"
#include "graphics/render/record_reader.h"

namespace kx {

struct Scene3D {
  Primitive3DBuffer* buffer = nullptr;  // null: every add reports it
  int32_t material = kNoReference;      // payload position of the material in force
  uint8_t* sp = nullptr;
  double* scratch = nullptr;
  int64_t scratchDoubles = 0;
  const DrawingFunctionTable* table = nullptr;
};

// Adds the primitives of one record of a 3-D subplot (codes 1, 2, 4, 15,
// 16, 17, 58 to 61) or takes its material (18); other codes do nothing.
void AddRecordPrimitives3D(Scene3D* scene, const RecordView& r);

// How a face is cut into triangles and which facings of them are kept.
struct FaceTriangulation {
  bool earClipping;  // with nv >= 4: ear clipping instead of a fan
  bool keepFirstFacing;
  bool keepSecondFacing;
};

// The triangles of one face of nv vertices: `indices` are the face's
// int32 vertex numbers (unaligned bytes) into X, Y, Z. Fan triangulation,
// or ear clipping, whose work needs 2 nv doubles. Edge masks mark the
// face's own edges.
void AddFaceTriangles3D(Primitive3DBuffer* b, const PrimitiveSource& source, const double* x,
                        const double* y, const double* z, const uint8_t* indices, int32_t nv,
                        const FaceTriangulation& how, double* work);

}  // namespace kx
