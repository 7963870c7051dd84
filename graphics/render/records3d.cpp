// Records of 3-D subplots as primitives of the 3-D buffer.
#include "graphics/render/records3d.h"

#include <cmath>

#include "engine/text_kernels/numconv.h"
#include "engine/machine_tables/value.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/style_draw.h"

namespace kx {

namespace {

// Turns the records of a 3-D subplot, handed over one at a time, into points, segments and
// triangles of a primitive buffer. AddRecordPrimitives3D picks a handler by the record's code; the
// handler checks that the payload holds what it reads, transforms the coordinates to pixels and
// adds primitives that carry the record's list position. A material record adds nothing but
// changes the scene's material, which later records pick up, so records must come in list order.
// Surface faces go through AddFaceTriangles3D, which cuts them as a fan or by ear clipping in
// pixel x and y.
constexpr int32_t kScaleLogOrDbZ = 0x4 | 0x20;
// Material positions handed with lines: past the ambient and diffuse
// weights, as the renderer has always passed them (nothing reads them).
constexpr int32_t kRunMaterialOffset = 8;
constexpr int32_t kInfiniteLineMaterialOffset = 4;

// A list position as an entry stores it (lists stay far below 2^31 doubles).
int32_t StoredPosition(int64_t position) {
  // A position outside 0 to INT32_MAX becomes kNoReference, since cutting it to 32 bits would
  // point at some other place in the list.
  return position >= 0 && position <= INT32_MAX ? static_cast<int32_t>(position) : kNoReference;
}

int32_t ListPosition(const RecordView& r) { return StoredPosition(r.position); }

int32_t MaterialAt(const Scene3D& s, int32_t offset) {
  // The sum is formed in 64 bits, so a material near INT32_MAX ends as kNoReference instead of
  // overflowing.
  return s.material == kNoReference ? kNoReference : StoredPosition(int64_t{s.material} + offset);
}

bool Finite(double v) { return std::isfinite(v); }

// x and y are data coordinates, while X, Y and Z are the same points already in pixels. Each stem
// is a segment of its own, from the base to the point.
void AddStems(Scene3D* s, const RecordView& r, const StyleRecord& style, const double* x,
              const double* y, const double* X, const double* Y, const double* Z, int32_t n) {
  StyleRecord stem = style;
  stem.lineStyle = '_';
  stem.marker = 0;  // the run itself carries the markers
  // On a logarithmic or decibel z scale the stems start at 1, because 0 has no logarithm.
  const double base = (ReadField(s->sp, kSpScaleFlags) & kScaleLogOrDbZ) ? 1.0 : 0.0;
  for (int32_t i = 0; i < n; ++i) {
    double bx = 0, by = 0, bz = 0;
    TransformPointsToPixels(s->sp, &x[i], &y[i], &base, 1, &bx, &by, &bz);
    const double sx[2] = {bx, X[i]}, sy[2] = {by, Y[i]}, sz[2] = {bz, Z[i]};
    AddSegments3D(s->buffer, ListPosition(r), sx, sy, sz, 2, stem,
                  MaterialAt(*s, kRunMaterialOffset));
  }
}

// Codes 1, 2, 4 and 15: runs of points whose pixels are finite.
void AddPointRuns(Scene3D* s, const RecordView& r) {
  if (s->table->polygon == nullptr) return;
  StyleRecord style;
  if (!UnpackStyleFromRecord(nullptr, &style, r, false)) return;
  const int64_t n = r.CountAt(kPointRunCount);
  const int64_t coordinates = r.code == kDlLine3D ? 3 : 2;
  // The pixels take 3 n doubles of scratch even for a record without z: 100 points of a 2-D line
  // need 200 payload doubles but 300 of scratch. The counts are 64 bits wide so that these
  // products are not formed in 32.
  if (n < 1 || !r.Holds(kPointRunPoints, coordinates * n) || 3 * n > s->scratchDoubles) return;
  const double* x = r.payload() + kPointRunPoints;
  const double* y = x + n;
  const double* z = r.code == kDlLine3D ? y + n : nullptr;
  double* X = s->scratch;
  double* Y = X + n;
  double* Z = Y + n;
  const int32_t count = static_cast<int32_t>(n);
  TransformPointsToPixels(s->sp, x, y, z, count, X, Y, Z);
  int32_t i = 0;
  // Each turn skips a gap and then takes the run behind it. With finite, finite, NaN, finite the
  // runs are start 0 with k = 2 and start 3 with k = 1; a gap at the very end gives k = 0 and ends
  // the loop.
  while (i < count) {
    while (i < count && !(Finite(X[i]) && Finite(Y[i]))) ++i;
    const int32_t start = i;
    while (i < count && Finite(X[i]) && Finite(Y[i])) ++i;
    const int32_t k = i - start;
    if (k == 0) continue;
    if (style.flags & kStyleStems) {
      AddStems(s, r, style, x + start, y + start, X + start, Y + start, Z + start, k);
    }
    AddSegments3D(s->buffer, ListPosition(r), X + start, Y + start, Z + start, k, style,
                  MaterialAt(*s, kRunMaterialOffset));
  }
}

// Code 16: the line where two planes meet, across the limits of the axis
// it runs along most.
void AddInfiniteLine(Scene3D* s, const RecordView& r) {
  StyleRecord style;
  if (!UnpackStyleFromRecord(nullptr, &style, r, true) ||
      !r.Holds(kInfinitePlanes, 2 * kInfinitePlaneDoubles)) {
    return;
  }
  const double* p = r.payload() + kInfinitePlanes;
  const double* q = p + kInfinitePlaneDoubles;
  const double a1 = p[0], b1 = p[1], c1 = p[2], e1 = p[3];
  const double a2 = q[0], b2 = q[1], c2 = q[2], e2 = q[3];
  // The cross product of the two normals is the direction of the line. For z = 0 and y = 2, the
  // planes (0,0,1,0) and (0,1,0,2), it is (-1, 0, 0), so m becomes 0 and the line runs along x.
  const double d[3] = {b1 * c2 - c1 * b2, c1 * a2 - a1 * c2, a1 * b2 - b1 * a2};
  int m = 0;
  for (int k = 1; k < 3; ++k) {
    if (std::fabs(d[k]) >= std::fabs(d[m])) m = k;
  }
  // The other two coordinates solve the two plane equations (Cramer).
  const double n1[3] = {a1, b1, c1}, n2[3] = {a2, b2, c2};
  const int u = (m + 1) % 3, v = (m + 2) % 3;
  // This equals d[m], the component of largest size, so the division below is by the largest of
  // the three possible determinants; it is 0 only when d is 0. In the example det = -1, r1 = 0 and
  // r2 = 2, which gives y = (0 - 1 * 2) / -1 = 2 and z = 0.
  const double det = n1[u] * n2[v] - n1[v] * n2[u];
  double xyz[2][3];
  const double ends[2] = {AxisLower(s->sp, m), AxisUpper(s->sp, m)};
  for (int e = 0; e < 2; ++e) {
    const double t = ends[e];
    const double r1 = e1 - n1[m] * t, r2 = e2 - n2[m] * t;
    xyz[e][m] = t;
    xyz[e][u] = (r1 * n2[v] - n1[v] * r2) / det;
    xyz[e][v] = (n1[u] * r2 - r1 * n2[u]) / det;
  }
  const double xs[2] = {xyz[0][0], xyz[1][0]}, ys[2] = {xyz[0][1], xyz[1][1]};
  const double zs[2] = {xyz[0][2], xyz[1][2]};
  double X[2], Y[2], Z[2];
  TransformPointsToPixels(s->sp, xs, ys, zs, 2, X, Y, Z);
  AddSegments3D(s->buffer, ListPosition(r), X, Y, Z, 2, style,
                MaterialAt(*s, kInfiniteLineMaterialOffset));
}

// Code 17: every face of the surface as triangles.
void AddSurface(Scene3D* s, const RecordView& r) {
  if (s->table->polygon == nullptr || !r.Holds(0, kSurfaceVertices)) return;
  const int32_t flags = r.CountAt(kSurfaceFlags);
  const int64_t nv = r.CountAt(kSurfacePerPolygon);
  const int64_t n = r.CountAt(kSurfaceVertexCount);
  if (nv < 3 || n < 3 || !r.Holds(kSurfaceVertices, 3 * n) || 3 * n > s->scratchDoubles) return;
  const int64_t faceCountAt = SurfacePolygonCountIndex(flags, n);
  if (!r.Holds(faceCountAt, 1)) return;
  // A payload double holds two int32 indices, so a count above twice the length cannot be real,
  // and faces * nv stays small enough for 64 bits.
  const int64_t faces = r.CountAt(faceCountAt);
  // The indices must lie in the payload: bound the count before multiplying.
  if (faces < 1 || faces > r.length * 2) return;
  // Rounded up to whole doubles: 5 triangles have 15 indices, which take 8 doubles.
  const int64_t indexDoubles = (faces * nv + 1) / 2;
  if (!r.Holds(faceCountAt + 1, indexDoubles)) return;
  const double* p = r.payload();
  double* X = s->scratch;
  double* Y = X + n;
  double* Z = Y + n;
  const double* vertices = p + kSurfaceVertices;
  TransformPointsToPixels(s->sp, vertices, vertices + n, vertices + 2 * n, static_cast<int32_t>(n),
                          X, Y, Z);
  const uint8_t* indices = reinterpret_cast<const uint8_t*>(p + faceCountAt + 1);
  const bool earClipping = (flags & kSurfaceEarClipping) != 0 && nv >= 4;
  // The work area starts behind the pixels, at 3 n. The test asks for more than 3 n + 6 nv
  // doubles, which covers the 2 nv that ear clipping needs; with n = 10 and nv = 4 that means at
  // least 55.
  if (earClipping && s->scratchDoubles <= 3 * (n + 2 * nv)) return;
  double* work = Z + n;
  const FaceTriangulation how{.earClipping = earClipping,
                              .keepFirstFacing = (flags & kSurfaceKeepFirst) != 0,
                              .keepSecondFacing = (flags & kSurfaceKeepSecond) != 0};
  for (int64_t f = 0; f < faces && f <= INT32_MAX; ++f) {
    const uint8_t* face = indices + 4 * nv * f;
    bool valid = true;
    for (int64_t k = 0; k < nv && valid; ++k) {
      const int32_t v = LoadI32(face + 4 * k);
      valid = v >= 0 && v < n;
    }
    // One index outside 0 to n - 1 drops its own face only; the others are still added, and f
    // keeps counting so that face numbers match the record.
    if (!valid) continue;
    AddFaceTriangles3D(s->buffer, {ListPosition(r), s->material, static_cast<int32_t>(f)}, X, Y, Z,
                       face, static_cast<int32_t>(nv), how, work);
  }
}

// Codes 58 to 61: a point primitive whose drawing is the text's.
void AddTextPoint(Scene3D* s, const RecordView& r) {
  if (s->table->drawString == nullptr || s->scratchDoubles < 3 || !r.Holds(0, kTextLength + 1)) {
    return;
  }
  const double* p = r.payload();
  const bool withZ = r.code == kDlText3D || r.code == kDlFormula3D;
  double X = 0, Y = 0, Z = 0;
  TransformPointsToPixels(s->sp, p + kTextX, p + kTextY, withZ ? p + kTextZ : nullptr, 1, &X, &Y,
                          &Z);
  AddPoint3D(s->buffer, {ListPosition(r), s->material, 0}, DoubleToSingle(X), DoubleToSingle(Y),
             DoubleToSingle(Z));
}

// Borrowed arrays of one face. A corner number k within the face leads through Index to a vertex
// number, and that to the coordinates; mixing the two kinds of number reads the wrong vertex.
struct FaceCorners {
  const double* x;
  const double* y;
  const double* z;
  const uint8_t* indices;
  int32_t Index(int32_t k) const { return LoadI32(indices + 4 * int64_t{k}); }
};

// i0, i1 and i2 are corner numbers of the face. In edgeMask bit 1 stands for the edge i0-i1, bit 2
// for i1-i2 and bit 4 for i2-i0.
void AddTriangleOf(Primitive3DBuffer* b, const PrimitiveSource& source, const FaceCorners& c,
                   int32_t i0, int32_t i1, int32_t i2, bool keepFirst, bool keepSecond,
                   int32_t edgeMask) {
  const int32_t v[3] = {c.Index(i0), c.Index(i1), c.Index(i2)};
  float x[3], y[3], z[3];
  for (int k = 0; k < 3; ++k) {
    x[k] = DoubleToSingle(c.x[v[k]]);
    y[k] = DoubleToSingle(c.y[v[k]]);
    z[k] = DoubleToSingle(c.z[v[k]]);
  }
  AddTriangle3D(b, source, x, y, z, keepFirst, keepSecond, edgeMask);
}

// Turning angle at face corner `at` between its neighbours in the ring.
double TurningAngle(const FaceCorners& c, int32_t prev, int32_t at, int32_t next) {
  const int32_t a = c.Index(prev), m = c.Index(at), e = c.Index(next);
  const double ix = c.x[m] - c.x[a], iy = c.y[m] - c.y[a];
  const double ox = c.x[e] - c.x[m], oy = c.y[e] - c.y[m];
  // Signed angle from the incoming to the outgoing edge, between -pi and pi. An edge (1, 0)
  // followed by (0, 1) has cross product 1 and dot product 0, which gives +pi/2.
  return std::atan2(ix * oy - iy * ox, ix * ox + iy * oy);
}

// True when p lies inside or on the triangle a, b, c.
bool InsideOrOn(double px, double py, double ax, double ay, double bx, double by, double cx,
                double cy) {
  const double d1 = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  const double d2 = (cx - bx) * (py - by) - (cy - by) * (px - bx);
  const double d3 = (ax - cx) * (py - cy) - (ay - cy) * (px - cx);
  // Accepting all signs positive or all negative makes the test independent of the triangle's
  // winding; a zero puts p on the line of an edge and still counts.
  return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// Cuts one corner after another off the ring until three are left, so a face of nv corners gives
// nv - 2 triangles when an ear is found each time. Only pixel x and y decide the cuts; z just
// travels along.
void EarClip(Primitive3DBuffer* b, const PrimitiveSource& source, const FaceCorners& c,
             int32_t nv, bool keepFirst, bool keepSecond, double* work) {
  double* angle = work;
  // The work area holds nv doubles, then nv int32, then nv bytes. For nv = 8 that is 64 + 32 + 8 =
  // 104 bytes of the 128 in 2 nv doubles.
  int32_t* ring = reinterpret_cast<int32_t*>(work + nv);  // face corners still in the polygon
  uint8_t* faceEdge = reinterpret_cast<uint8_t*>(ring + nv);  // ring[i] -> ring[i + 1]
  int32_t m = nv;
  for (int32_t i = 0; i < m; ++i) {
    ring[i] = i;
    faceEdge[i] = 1;
  }
  // m is captured by reference, so these wrap around the ring at its current size.
  auto prev = [&](int32_t i) { return i == 0 ? m - 1 : i - 1; };
  auto next = [&](int32_t i) { return i + 1 == m ? 0 : i + 1; };
  auto angleAt = [&](int32_t i) { return TurningAngle(c, ring[prev(i)], ring[i], ring[next(i)]); };
  // The sign of the total turning tells the winding. A corner whose angle has the same sign, angle
  // * sum > 0, is convex whichever way the face runs.
  double sum = 0;
  for (int32_t i = 0; i < m; ++i) {
    angle[i] = angleAt(i);
    sum += angle[i];
  }
  // A corner is an ear only when no reflex corner lies in its triangle:
  // cutting any other corner would cover a notch of a concave face.
  int32_t reflex = 0;
  auto isEar = [&](int32_t i) {
    if (reflex == 0) return true;
    const int32_t a = c.Index(ring[prev(i)]), v = c.Index(ring[i]), e = c.Index(ring[next(i)]);
    for (int32_t j = 0; j < m; ++j) {
      if (j == i || j == prev(i) || j == next(i) || angle[j] * sum >= 0) continue;
      const int32_t w = c.Index(ring[j]);
      // A vertex number that occurs twice in the ring would lie on a corner of the triangle and
      // count as inside, blocking the cut for no reason.
      if (w == a || w == v || w == e) continue;
      if (InsideOrOn(c.x[w], c.y[w], c.x[a], c.y[a], c.x[v], c.y[v], c.x[e], c.y[e])) {
        return false;
      }
    }
    return true;
  };
  while (m > 3) {
    reflex = 0;
    for (int32_t i = 0; i < m; ++i) reflex += angle[i] * sum < 0;
    int32_t best = -1;
    double bestProduct = 0;
    for (int32_t i = 0; i < m; ++i) {
      const double product = angle[i] * sum;
      // The sharpest convex ear wins, the first one on a tie; a straight corner has product 0 and
      // is not taken. isEar scans the ring, so it runs only for a corner that beats the best so
      // far.
      if (product > bestProduct && isEar(i)) {
        bestProduct = product;
        best = i;
      }
    }
    // With no ear to be found the cutting ends here, and the first three corners of what is left
    // make the last triangle.
    if (best < 0) break;
    const int32_t p = prev(best), q = next(best);
    // The third side, from q back to p, is a cut through the face and not one of its edges, so bit
    // 4 stays clear.
    const int32_t mask = (faceEdge[p] ? 1 : 0) | (faceEdge[best] ? 2 : 0);
    AddTriangleOf(b, source, c, ring[p], ring[best], ring[q], keepFirst, keepSecond, mask);
    faceEdge[p] = 0;  // the new diagonal
    for (int32_t i = best; i + 1 < m; ++i) {
      ring[i] = ring[i + 1];
      faceEdge[i] = faceEdge[i + 1];
      angle[i] = angle[i + 1];
    }
    --m;
    // After the shift the old right neighbour sits at index best, or at 0 when the last corner was
    // cut: with m now 4 and best = 4, left is 3 and right is 0. Only these two corners have a new
    // neighbour, so the other angles stay valid.
    const int32_t left = best == 0 ? m - 1 : best - 1, right = best == m ? 0 : best;
    angle[left] = angleAt(left);
    angle[right] = angleAt(right);
  }
  const int32_t mask = (faceEdge[0] ? 1 : 0) | (faceEdge[1] ? 2 : 0) | (faceEdge[2] ? 4 : 0);
  AddTriangleOf(b, source, c, ring[0], ring[1], ring[2], keepFirst, keepSecond, mask);
}

}  // namespace

void AddFaceTriangles3D(Primitive3DBuffer* b, const PrimitiveSource& source, const double* x,
                        const double* y, const double* z, const uint8_t* indices, int32_t nv,
                        const FaceTriangulation& how, double* work) {
  if (nv < 3) return;
  const FaceCorners c{x, y, z, indices};
  const bool keepFirstFacing = how.keepFirstFacing, keepSecondFacing = how.keepSecondFacing;
  if (how.earClipping && nv >= 4) {
    EarClip(b, source, c, nv, keepFirstFacing, keepSecondFacing, work);
    return;
  }
  for (int32_t k = 0; k + 3 <= nv; ++k) {
    // The inner triangles of a fan own just the side opposite corner 0, the first and last one
    // side more. Five corners give the masks 3, 2 and 6.
    int32_t mask = 2;
    if (nv == 3) {
      mask = 7;
    } else if (k == 0) {
      mask = 3;
    } else if (k + 3 == nv) {
      mask = 6;
    }
    AddTriangleOf(b, source, c, 0, k + 1, k + 2, keepFirstFacing, keepSecondFacing, mask);
  }
}

void AddRecordPrimitives3D(Scene3D* scene, const RecordView& r) {
  switch (r.code) {
    case kDlLine2D:
    case kDlNyquistCurve:
    case kDlArea:
    case kDlLine3D:
      AddPointRuns(scene, r);
      break;
    case kDlInfiniteLine3D:
      AddInfiniteLine(scene, r);
      break;
    case kDlPolygons3D:
      AddSurface(scene, r);
      break;
    // A record too short for the weights clears the material instead of leaving the previous one
    // in force.
    case kDlMaterial:
      // Surfaces read the ambient and diffuse weights at this position.
      scene->material = r.Holds(0, kMaterialDiffuse + 1)
                            ? StoredPosition(r.position + kRecordHeaderDoubles)
                            : kNoReference;
      break;
    case kDlText2D:
    case kDlFormula2D:
    case kDlText3D:
    case kDlFormula3D:
      AddTextPoint(scene, r);
      break;
    default:
      break;
  }
}

}  // namespace kx
