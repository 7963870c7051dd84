// Drawing of sorted 3-D primitives and the flat shading of surface faces.
#include "graphics/render/draw3d.h"

#include <cmath>

#include "engine/text_kernels/numconv.h"
#include "engine/machine_tables/value.h"
#include "lib/figure_records/display_list.h"
#include "graphics/render/image.h"
#include "graphics/render/rich_text.h"
#include "graphics/render/style_draw.h"

namespace kx {

namespace {

// Fetches the display-list record a primitive came from. It fails without a list, and callers then
// draw nothing for that primitive.
bool ReadSourceRecord(const DrawContext3D& dc, int32_t position, RecordView* r) {
  return dc.list != nullptr && ReadRecord(dc.list, position, dc.listLength, r);
}

// Long-form style for every code but the 3-D infinite line's short one.
StyleRecord RecordStyle(const RecordView& r) {
  StyleRecord s;
  UnpackStyleFromRecord(nullptr, &s, r, r.code == kDlInfiniteLine3D);
  return s;
}

// The shaded fill alone: no pen, only the fill flag.
StyleRecord FillOnly(const StyleRecord& style, Rgba color) {
  StyleRecord fill = style;
  fill.lineWidth = 0;
  fill.lineStyle = 0;
  // Assigned, not combined, so no other flag of the record carries over into the fill.
  fill.flags = kStyleFill;
  fill.fillColor = color;
  return fill;
}

// The record's pen and the shaded fill in one call.
StyleRecord FilledAndStroked(const StyleRecord& style, Rgba color) {
  StyleRecord both = style;
  both.flags |= kStyleFill;
  both.fillColor = color;
  return both;
}

// One face of a surface record: its vertex data and the indices of face f.
struct SurfaceFace {
  // The pointers below refer into the record's payload and own nothing, so a face is usable only
  // while the display list stays in place.
  int32_t flags = 0;
  int32_t perFace = 0;  // vertices per face
  int32_t vertices = 0;
  const double* x = nullptr;
  const double* y = nullptr;
  const double* z = nullptr;
  const double* colors = nullptr;  // the colour block
  const uint8_t* faceIndices = nullptr;  // perFace int32 vertex indices

  // The 32-bit indices are packed into the payload's doubles, so they are loaded from bytes. k
  // must be below perFace.
  int32_t Index(int32_t k) const { return LoadI32(faceIndices + 4 * int64_t{k}); }
};

// Checks everything the later helpers rely on: the header before its counts are read, the vertex
// columns, the colour block and this face's indices. On false the struct may be partly filled and
// must not be used.
bool ReadSurfaceFace(const RecordView& r, int32_t face, SurfaceFace* s) {
  if (!r.Holds(0, kSurfaceVertices) || face < 0) return false;
  s->flags = r.CountAt(kSurfaceFlags);
  s->perFace = r.CountAt(kSurfacePerPolygon);
  s->vertices = r.CountAt(kSurfaceVertexCount);
  const int64_t nf = s->perFace, nv = s->vertices;
  if (nf < 3 || nv < 3 || !r.Holds(kSurfaceVertices, 3 * nv)) return false;
  const double* p = r.payload();
  s->x = p + kSurfaceVertices;
  s->y = s->x + nv;
  s->z = s->y + nv;
  s->colors = p + SurfaceColorIndex(nv);
  // The integer block opens with the polygon count; the added 1 steps over the double that holds
  // it.
  const int64_t intStart = SurfacePolygonCountIndex(s->flags, nv) + 1;
  // Two integers fit in a double, so the size is rounded up. Face 1 of a triangle surface needs 6
  // integers, 24 bytes or 3 doubles; face 0 needs 3 integers and 2 doubles.
  const int64_t lastInt = nf * (int64_t{face} + 1);  // integers up to the face's end
  if (!r.Holds(SurfaceColorIndex(nv), SurfaceColorDoubles(s->flags, nv)) ||
      !r.Holds(intStart, (lastInt * 4 + 7) / 8)) {
    return false;
  }
  s->faceIndices = reinterpret_cast<const uint8_t*>(p + intStart) + 4 * nf * face;
  // Only this face's indices are checked. That is what lets FaceVertex and FaceMean index the
  // columns without a test of their own.
  for (int32_t k = 0; k < s->perFace; ++k) {
    const int32_t v = s->Index(k);
    if (v < 0 || v >= nv) return false;
  }
  return true;
}

void FaceVertex(const SurfaceFace& s, int32_t k, double v[3]) {
  const int32_t i = s.Index(k);
  v[0] = s.x[i];
  v[1] = s.y[i];
  v[2] = s.z[i];
}

// Averages a per-vertex column over the face's corners. perFace is at least 3 after
// ReadSurfaceFace, so the division is sound.
double FaceMean(const SurfaceFace& s, const double* column) {
  double sum = 0;
  for (int32_t k = 0; k < s.perFace; ++k) sum += column[s.Index(k)];
  return sum / s.perFace;
}

// The colour comes from stored RGB, from stored values through the colormap, or from the mean
// height through the colormap. Each may be one entry for the surface or per vertex, except height,
// and the intensity then scales it.
Rgba ShadedFillColor(const DrawContext3D& dc, const SurfaceFace& s, double intensity) {
  const int64_t nv = s.vertices;
  if (s.flags & kSurfaceRgb) {
    Rgba c{0, 0, 0, 255};
    uint8_t* channel[3] = {&c.r, &c.g, &c.b};
    for (int k = 0; k < 3; ++k) {
      // Per-vertex RGB is stored as three columns of nv doubles, hence the offset k * nv; a single
      // colour is just three doubles.
      const double m =
          (s.flags & kSurfaceOneColor) ? s.colors[k] : FaceMean(s, s.colors + k * nv);
      *channel[k] = ShadedChannel(std::floor(m * intensity * 255.9999));
    }
    return c;
  }
  double v = 0;
  if (s.flags & kSurfaceValues) {
    v = (s.flags & kSurfaceOneColor) ? s.colors[0] : FaceMean(s, s.colors);
  } else {
    v = FaceMean(s, s.z);
    // The colour block holds the lower and upper limits here. Limits of 10 and 30 with a mean
    // height of 15 give 0.25; without the flag the height itself goes to the colormap.
    if (s.flags & kSurfaceRange) v = (v - s.colors[0]) / (s.colors[1] - s.colors[0]);
  }
  Rgba c = ColormapColor(dc.colormap, dc.colormapCount, v);
  // Scales and rounds to nearest: 201 at intensity 0.5 gives 101. Alpha keeps the colormap's
  // value.
  c.r = ShadedChannel(std::floor(c.r * intensity + 0.5));
  c.g = ShadedChannel(std::floor(c.g * intensity + 0.5));
  c.b = ShadedChannel(std::floor(c.b * intensity + 0.5));
  return c;
}

// The material's ambient and diffuse weights, or the defaults.
void MaterialWeights(const DrawContext3D& dc, int32_t material, double* ka, double* kd) {
  *ka = kDefaultAmbient;
  *kd = kDefaultDiffuse;
  // The material is a position in the display list and a negative one means none. The sum is made
  // in 64 bits so that a huge position cannot overflow and pass the test.
  if (material < 0 || dc.list == nullptr || int64_t{material} + 2 > dc.listLength) return;
  *ka = dc.list[material + kMaterialAmbient];
  *kd = dc.list[material + kMaterialDiffuse];
}

// The fill colour of a face lit as the primitive's facing and material say.
Rgba ShadedFaceColor(const DrawContext3D& dc, const SurfaceFace& face, const Primitive3D& p) {
  // The first three corners give the face's plane, even when it has more. Both halves of a split
  // face therefore get the same normal and the same colour.
  double v0[3], v1[3], v2[3], ka = 0, kd = 0;
  FaceVertex(face, 0, v0);
  FaceVertex(face, 1, v1);
  FaceVertex(face, 2, v2);
  MaterialWeights(dc, p.material, &ka, &kd);
  const double intensity = FaceIntensity(v0, v1, v2, p.kind == kPrimTriangleFront, dc.lights,
                                         dc.lightCount, ka, kd);
  return ShadedFillColor(dc, face, intensity);
}

}  // namespace

// Ambient weight plus a diffuse share for each light, clamped to 0..1. Without lights the result
// is 1 and the weights are ignored. With ka 0.2, kd 0.5 and one unit-length light straight along
// the normal it is 0.7.
double FaceIntensity(const double v0[3], const double v1[3], const double v2[3], bool frontFacing,
                     const double* lights, int32_t lightCount, double ka, double kd) {
  double intensity = 1.0;
  if (lights != nullptr && lightCount > 0) {
    const double a[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
    const double b[3] = {v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
    double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                   a[0] * b[1] - a[1] * b[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double sign = frontFacing ? 1.0 : -1.0;
    // A back face uses the reversed normal. Collinear corners have length 0 and give a NaN normal;
    // every comparison with it fails below, leaving the ambient weight alone.
    for (double& c : n) c = sign * c / length;
    intensity = ka;
    for (int32_t i = 0; i < lightCount; ++i) {
      const double* l = lights + kLightDoubles * int64_t{i} + kLightDirection;
      const double dot = n[0] * l[0] + n[1] * l[1] + n[2] * l[2];
      // A light behind the face adds nothing instead of darkening it.
      if (dot > 0) intensity += dot * kd;
    }
  }
  // Out-of-range weights must not wrap the colour: clamp, NaN to dark.
  if (!(intensity > 0)) return 0;
  return intensity > 1 ? 1 : intensity;
}

// The negated test also sends NaN to 0, so only values above 0 and below 255 reach the conversion.
uint8_t ShadedChannel(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(DoubleToInt32Saturate(v));
}

// Turns the visible edges into one polyline of vertex indices, where edge k joins vertex k to
// vertex (k + 1) % 3. It returns 0, 2, 3 or 4 points: only edge 1 visible gives 1, 2, and all
// three give 0, 1, 2, 0.
int32_t VisibleEdgeRun(const int32_t edge[3], int32_t points[4]) {
  const bool visible[3] = {edge[0] != kEdgeHidden, edge[1] != kEdgeHidden,
                           edge[2] != kEdgeHidden};
  // Edges 2 and 0 meet at vertex 0, a run that wraps past the end. The forward scan below would
  // start at edge 0 and lose edge 2.
  if (visible[0] && !visible[1] && visible[2]) {
    points[0] = 2;
    points[1] = 0;
    points[2] = 1;
    return 3;
  }
  int32_t j = 0;
  while (j < 3 && !visible[j]) ++j;
  if (j == 3) return 0;
  int32_t n = 0;
  points[n++] = j;
  for (int32_t k = j; k < 3 && visible[k]; ++k) points[n++] = (k + 1) % 3;
  return n;
}

// Draws a text or formula record at a position the caller has already computed. Records of other
// codes, or with a payload too short for their length field, draw nothing.
void DrawTextRecordAt(const RecordView& r, double x, double y, void* scratch, int64_t scratchBytes,
                      const DrawingFunctionTable* table, void* context) {
  if (table == nullptr || table->drawString == nullptr || !r.Holds(0, kTextLength + 1)) return;
  const int32_t alignment = r.CountAt(kTextAlignment);
  if (r.code == kDlText2D || r.code == kDlText3D) {
    const int32_t length = r.CountAt(kTextLength);
    const char* text = r.Text(kTextLength + 1, length);
    if (text == nullptr) return;
    // No colour: the selected font's, as for every text at a point.
    table->drawString(x, y, text, length, alignment, nullptr, context);
    return;
  }
  if ((r.code != kDlFormula2D && r.code != kDlFormula3D) || !r.Holds(0, kFormulaLength + 1)) return;
  const int32_t length = r.CountAt(kFormulaLength);
  const char* text = r.Text(kFormulaLength + 1, length);
  if (text == nullptr) return;
  const Rgba color = RgbaFromWord(r.At(kFormulaColour));
  // The stored text is MathML (the builder converts TeX before storing it).
  const bool layoutDisplay = (r.CountAt(kFormulaDebug) & 0xff) != 0;
  DrawFormula({.text = text, .length = length, .x = x, .y = y, .alignment = alignment},
              {.fontSize = r.At(kFormulaSize), .color = &color, .layoutDisplay = layoutDisplay},
              {table, context, scratch, scratchBytes});
}

// Line-type records contribute a marker at the point, text and formula records their string. The
// table must not be null, which DrawSortedPrimitive3D ensures.
void DrawSortedPoint3D(const DrawContext3D& dc, const Primitive3D& p) {
  RecordView r;
  if (!ReadSourceRecord(dc, p.record, &r)) return;
  const double x = p.x[0], y = p.y[0];
  switch (r.code) {
    case kDlLine2D:
    case kDlNyquistCurve:
    case kDlArea:
    case kDlLine3D:
      DrawMarkers(&x, &y, 1, RecordStyle(r), dc.table, dc.context);
      break;
    case kDlText3D:
    case kDlFormula2D:
    case kDlFormula3D:
      DrawTextRecordAt(r, x, y, dc.scratch, dc.scratchBytes, dc.table, dc.context);
      break;
    default:  // texts at a 2-D position (58) have no drawing here
      break;
  }
}

void DrawSortedLine3D(const DrawContext3D& dc, const Primitive3D& p) {
  RecordView r;
  if (dc.table->polygon == nullptr || !ReadSourceRecord(dc, p.record, &r)) return;
  switch (r.code) {
    case kDlLine2D:
    case kDlNyquistCurve:
    case kDlArea:
    case kDlLine3D:
    case kDlInfiniteLine3D:
    case kDlPolygons3D: {
      StyleRecord s = RecordStyle(r);
      // Stems take this line style whatever style the record stores.
      if (s.flags & kStyleStems) s.lineStyle = '_';
      const double xs[2] = {p.x[0], p.x[1]}, ys[2] = {p.y[0], p.y[1]};
      dc.table->polygon(xs, ys, 2, &s, dc.context);
      break;
    }
    default:
      break;
  }
}

// Paints one triangle of a surface face: the fill first, then its visible edges on top. The
// primitive supplies projected corners and edge flags, while the source record supplies style,
// colours and the face's vertices for lighting.
void DrawSortedTriangle3D(const DrawContext3D& dc, const Primitive3D& p) {
  RecordView r;
  if (dc.table->polygon == nullptr || !ReadSourceRecord(dc, p.record, &r)) return;
  if (r.code != kDlPolygons3D) return;
  SurfaceFace face;
  if (!ReadSurfaceFace(r, p.element, &face)) return;
  const StyleRecord edgeStyle = RecordStyle(r);
  const double xs[4] = {p.x[0], p.x[1], p.x[2], p.x[0]};
  const double ys[4] = {p.y[0], p.y[1], p.y[2], p.y[0]};
  const bool edges = (face.flags & (kSurfaceDataEdges | kSurfaceStyleEdges)) != 0;
  int32_t run[4];
  const int32_t runLength = edges ? VisibleEdgeRun(p.edge, run) : 0;
  double ex[4], ey[4];
  for (int32_t k = 0; k < runLength; ++k) {
    ex[k] = p.x[run[k]];
    ey[k] = p.y[run[k]];
  }
  if (face.flags & kSurfaceShadedFill) {
    const Rgba color = ShadedFaceColor(dc, face, p);
    if (runLength >= 3) {
      // The run of three or four points spans the whole triangle: one
      // call fills it (the slot closes the fill) and strokes the run,
      // the picture of a fill followed by the edges at half the calls.
      const StyleRecord both = FilledAndStroked(edgeStyle, color);
      dc.table->polygon(ex, ey, runLength, &both, dc.context);
      return;
    }
    // Fewer than three run points do not cover the triangle, so it is filled separately without a
    // pen.
    const StyleRecord fill = FillOnly(edgeStyle, color);
    dc.table->polygon(xs, ys, 3, &fill, dc.context);
  } else if (face.flags & kSurfaceStyleFill) {
    dc.table->polygon(xs, ys, 3, &edgeStyle, dc.context);
  }
  // Comes after the fill so that the edges stay visible over it. The combined call above has
  // already returned.
  if (runLength > 0) dc.table->polygon(ex, ey, runLength, &edgeStyle, dc.context);
}

namespace {

// The index of the triangle edge joining vertices i and k.
int32_t EdgeBetween(int32_t i, int32_t k) { return (i + 1) % 3 == k ? i : k; }

// Compares exactly, with no tolerance. Corners that differ in the last bit count as distinct, and
// the triangles are then drawn one by one.
bool SameVertex(const Primitive3D& a, int32_t i, const Primitive3D& b, int32_t j) {
  return a.x[i] == b.x[j] && a.y[i] == b.y[j] && a.z[i] == b.z[j];
}

// The quadrilateral p, u, q, v of two triangles (p, u, v) and (q, u, v)
// with their common edge u-v hidden, and the flags of its four sides.
struct FaceQuad {
  double x[5], y[5];
  int32_t edge[4];  // side k from corner k to corner k + 1
};

bool QuadOfHalves(const Primitive3D& a, const Primitive3D& b, FaceQuad* quad) {
  int32_t ai[2], bj[2], shared = 0;
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 3; ++j) {
      if (!SameVertex(a, i, b, j)) continue;
      // A third match means the triangles coincide or have repeated corners, which leaves no
      // quadrilateral.
      if (shared == 2) return false;
      ai[shared] = i;
      bj[shared] = j;
      ++shared;
    }
  }
  if (shared != 2 || ai[0] == ai[1] || bj[0] == bj[1]) return false;
  // A shared edge that either half shows must still be drawn, and the merged outline would drop
  // it.
  if (a.edge[EdgeBetween(ai[0], ai[1])] != kEdgeHidden ||
      b.edge[EdgeBetween(bj[0], bj[1])] != kEdgeHidden) {
    return false;
  }
  // Vertex indices add up to 3, so the remaining one is found by subtraction: shared corners 0 and
  // 2 leave 1.
  const int32_t ap = 3 - ai[0] - ai[1], bq = 3 - bj[0] - bj[1];
  const double ux = a.x[ai[0]], uy = a.y[ai[0]], vx = a.x[ai[1]], vy = a.y[ai[1]];
  // p and q on opposite sides of u-v, or the outline would cross itself.
  const double sp = (vx - ux) * (a.y[ap] - uy) - (vy - uy) * (a.x[ap] - ux);
  const double sq = (vx - ux) * (b.y[bq] - uy) - (vy - uy) * (b.x[bq] - ux);
  // Cross products of opposite sign put p and q on either side of the shared edge. Zero, for a
  // flat triangle, and NaN are refused too.
  if (!(sp * sq < 0)) return false;
  const double xs[4] = {a.x[ap], ux, b.x[bq], vx}, ys[4] = {a.y[ap], uy, b.y[bq], vy};
  for (int k = 0; k < 5; ++k) {
    quad->x[k] = xs[k % 4];
    quad->y[k] = ys[k % 4];
  }
  // Sides follow the corner order p, u, q, v: the first and last belong to a, the middle two to b.
  quad->edge[0] = a.edge[EdgeBetween(ap, ai[0])];
  quad->edge[1] = b.edge[EdgeBetween(bj[0], bq)];
  quad->edge[2] = b.edge[EdgeBetween(bq, bj[1])];
  quad->edge[3] = a.edge[EdgeBetween(ai[1], ap)];
  return true;
}

// Fill and visible sides of the quadrilateral in as few calls as the
// slot allows: one when the drawn sides run through all four corners.
void DrawQuad(const DrawContext3D& dc, const FaceQuad& q, bool edges, const StyleRecord& edgeStyle,
              Rgba color) {
  bool visible[4];
  int32_t count = 0, hidden = 0;
  for (int32_t k = 0; k < 4; ++k) {
    visible[k] = edges && q.edge[k] != kEdgeHidden;
    count += visible[k];
    // Ends as the last hidden side. With three visible sides it is the only one, and the run
    // starts just after it.
    if (!visible[k]) hidden = k;
  }
  const StyleRecord both = FilledAndStroked(edgeStyle, color);
  if (count == 4) {
    dc.table->polygon(q.x, q.y, 5, &both, dc.context);
    return;
  }
  double rx[5], ry[5];
  if (count == 3) {
    // With side 1 hidden the corners run 2, 3, 0, 1, so the stroke leaves out exactly the side
    // from corner 1 to corner 2 while the fill still covers all four.
    for (int32_t k = 0; k < 4; ++k) {
      rx[k] = q.x[(hidden + 1 + k) % 4];
      ry[k] = q.y[(hidden + 1 + k) % 4];
    }
    dc.table->polygon(rx, ry, 4, &both, dc.context);
    return;
  }
  const StyleRecord fill = FillOnly(edgeStyle, color);
  dc.table->polygon(q.x, q.y, 4, &fill, dc.context);
  // At most two runs of sides, each starting after a hidden side.
  for (int32_t k = 1; k <= 4; ++k) {
    const int32_t side = (hidden + k) % 4;
    // Starts only at a visible side whose predecessor is hidden, so each run is drawn once. With
    // sides 0 and 2 visible this gives corners 0, 1 and then 2, 3.
    if (!visible[side] || visible[(side + 3) % 4]) continue;
    int32_t n = 0;
    for (int32_t e = side; visible[e] && n < 4; e = (e + 1) % 4) {
      if (n == 0) {
        rx[n] = q.x[e];
        ry[n++] = q.y[e];
      }
      rx[n] = q.x[(e + 1) % 4];
      ry[n++] = q.y[(e + 1) % 4];
    }
    dc.table->polygon(rx, ry, n, &edgeStyle, dc.context);
  }
}

bool MayHalveAFace(const Primitive3D& p) {
  return p.kind == kPrimTriangleFront || p.kind == kPrimTriangleBack;
}

}  // namespace

// Draws two triangles as one quadrilateral if they are halves of the same shaded face. On false
// nothing has been drawn and the caller must draw both itself.
bool DrawSortedFaceHalves(const DrawContext3D& dc, const Primitive3D& a, const Primitive3D& b) {
  // Equal kind, face and material guarantee equal shading, so the colour computed for a below
  // holds for b as well.
  if (!MayHalveAFace(a) || a.kind != b.kind || a.record != b.record ||
      a.element != b.element || a.material != b.material || dc.table == nullptr ||
      dc.table->polygon == nullptr) {
    return false;
  }
  FaceQuad quad;
  RecordView r;
  SurfaceFace face;
  if (!QuadOfHalves(a, b, &quad) || !ReadSourceRecord(dc, a.record, &r) ||
      r.code != kDlPolygons3D || !ReadSurfaceFace(r, a.element, &face) ||
      !(face.flags & kSurfaceShadedFill)) {
    return false;
  }
  const bool edges = (face.flags & (kSurfaceDataEdges | kSurfaceStyleEdges)) != 0;
  DrawQuad(dc, quad, edges, RecordStyle(r), ShadedFaceColor(dc, face, a));
  return true;
}

// Takes the primitives in sorted order and holds back one triangle until the next arrives. If the
// two merge, both are done; otherwise the held one is drawn first, which preserves the order, and
// the new one is then held or drawn. Only neighbours in the order can merge.
void DrawNextSorted3D(SortedDrawing* s, const Primitive3D& p) {
  if (s->holding) {
    s->holding = false;
    if (DrawSortedFaceHalves(*s->dc, s->held, p)) return;
    DrawSortedPrimitive3D(*s->dc, s->held);
  }
  if (MayHalveAFace(p)) {
    s->held = p;
    s->holding = true;
    return;
  }
  DrawSortedPrimitive3D(*s->dc, p);
}

// Must follow the last primitive, or a triangle still held is never drawn. A second call does
// nothing.
void FinishSortedDrawing(SortedDrawing* s) {
  if (!s->holding) return;
  s->holding = false;
  DrawSortedPrimitive3D(*s->dc, s->held);
}

void DrawSortedPrimitive3D(const DrawContext3D& dc, const Primitive3D& p) {
  // The point, line and triangle drawers use the table without testing it for null, so it is
  // tested here.
  if (dc.table == nullptr) return;
  switch (p.kind) {
    case kPrimPoint:
      DrawSortedPoint3D(dc, p);
      break;
    case kPrimLine:
      DrawSortedLine3D(dc, p);
      break;
    case kPrimTriangleFront:
    case kPrimTriangleBack:
      DrawSortedTriangle3D(dc, p);
      break;
    default:
      break;
  }
}

}  // namespace kx
