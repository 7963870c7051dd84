// The painter's ordering of 3-D primitives: sorting by largest depth,
// pairwise conflict tests, moves, and cuts along triangle planes.
#include "graphics/render/painter3d.h"

#include <cmath>
#include <utility>

namespace kx {

namespace {

constexpr float kEps = 0.0001f;
constexpr float kShareOfArea = 0.001f;
// The scan of a candidate skips whole blocks of order positions whose
// entries all lie in front of it; a block's value is the smallest least
// depth of its entries (kept on the stack: nothing is allocated).
constexpr int32_t kDepthBlocks = 4096;
constexpr int32_t kSmallestBlockShift = 5;
// A convex polygon clipped three times by lines never exceeds 6 vertices;
// the room covers rounding that makes it slightly non-convex.
constexpr int kPolygonRoom = 24;

struct Plane {
  float a = 0, b = 0, c = 0, d = 0;
  float tolerance = 0;
};

struct Point2 {
  float x = 0, y = 0;
};

bool IsTriangle(const Primitive3D& e) {
  return e.kind == kPrimTriangleFront || e.kind == kPrimTriangleBack;
}

Plane PlaneOf(const Primitive3D& e) {
  const float x0 = e.x[0], y0 = e.y[0], z0 = e.z[0];
  Plane p;
  p.a = (e.y[1] - y0) * (e.z[2] - z0) - (e.y[2] - y0) * (e.z[1] - z0);
  p.b = (e.x[2] - x0) * (e.z[1] - z0) - (e.x[1] - x0) * (e.z[2] - z0);
  p.c = (e.x[1] - x0) * (e.y[2] - y0) - (e.x[2] - x0) * (e.y[1] - y0);
  // The normal points toward the viewer: plane(v) > 0 in front.
  if (p.c < 0) {
    p.a = -p.a;
    p.b = -p.b;
    p.c = -p.c;
  }
  p.d = -(p.a * x0 + p.b * y0 + p.c * z0);
  p.tolerance = kEps * (std::fabs(p.a) + std::fabs(p.b) + std::fabs(p.c) + std::fabs(p.d));
  return p;
}

float PlaneAt(const Plane& p, float x, float y, float z) {
  return p.a * x + p.b * y + p.c * z + p.d;
}

bool AllVerticesOnSide(const Primitive3D& e, const Plane& p, float sense) {
  for (int32_t k = 0; k < e.vertexCount && k < 3; ++k) {
    if (!(sense * PlaneAt(p, e.x[k], e.y[k], e.z[k]) >= -p.tolerance)) return false;
  }
  return true;
}

bool PointInTriangle(const Primitive3D& t, float px, float py) {
  const float x0 = t.x[0], y0 = t.y[0], x1 = t.x[1], y1 = t.y[1], x2 = t.x[2], y2 = t.y[2];
  const float d = (y1 - y2) * x0 - (y0 - y2) * x1 + (y0 - y1) * x2;
  if (!(std::fabs(d) >= kEps)) return false;
  const float margin = kEps * (std::fabs(x2) + std::fabs(y2));
  const float l0 = ((y1 - y2) * px + (x2 - x1) * py + x1 * y2 - x2 * y1) / d;
  const float l1 = ((y2 - y0) * px + (x0 - x2) * py + x2 * y0 - x0 * y2) / d;
  const float l2 = ((y0 - y1) * px + (x1 - x0) * py + x0 * y1 - x1 * y0) / d;
  return l0 > margin && l1 > margin && l2 > margin;
}

// Segments a-b and c-d: the parameters with crossing s a + (1 - s) b =
// t d + (1 - t) c, the crossing clamped to a-b; true on a proper crossing.
bool IntersectSegments(Point2 a, Point2 b, Point2 c, Point2 d, float* s, float* t, Point2* at) {
  const float den = (c.y - d.y) * (a.x - b.x) - (c.x - d.x) * (a.y - b.y);
  float ss = 0, tt = 0;
  if (den != 0) {
    ss = ((d.x - c.x) * (c.y - b.y) + (c.x - b.x) * (c.y - d.y)) / den;
    tt = ((b.y - a.y) * (c.x - b.x) + (c.y - b.y) * (a.x - b.x)) / den;
  }
  if (ss < 0) {
    *at = b;
  } else if (ss > 1) {
    *at = a;
  } else {
    *at = {ss * a.x + (1 - ss) * b.x, ss * a.y + (1 - ss) * b.y};
  }
  if (s != nullptr) *s = ss;
  if (t != nullptr) *t = tt;
  return ss > kEps && ss < 1 - kEps && tt > kEps && tt < 1 - kEps;
}

Point2 VertexOf(const Primitive3D& e, int k) { return {e.x[k], e.y[k]}; }

bool LineBehindAtCrossing(const Primitive3D& p, const Primitive3D& q) {
  float s = 0, t = 0;
  Point2 at;
  if (!IntersectSegments(VertexOf(p, 0), VertexOf(p, 1), VertexOf(q, 0), VertexOf(q, 1), &s, &t,
                         &at)) {
    return false;
  }
  const float pDepth = s * p.z[0] + (1 - s) * p.z[1];
  const float qDepth = t * q.z[1] + (1 - t) * q.z[0];
  return pDepth < qDepth;
}

// The edge lines of a triangle, positive inside.
struct EdgeLines {
  float nx[3], ny[3], w[3];
  Point2 from[3], to[3];
  float At(int k, Point2 p) const { return nx[k] * p.x + ny[k] * p.y + w[k]; }
};

EdgeLines EdgeLinesOf(const Primitive3D& t) {
  const float sigma =
      (t.y[2] - t.y[0]) * (t.x[1] - t.x[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]) < 0 ? 1.0f
                                                                                          : -1.0f;
  EdgeLines e;
  for (int k = 0; k < 3; ++k) {
    const int k1 = (k + 1) % 3;
    e.nx[k] = sigma * (t.y[k1] - t.y[k]);
    e.ny[k] = sigma * (t.x[k] - t.x[k1]);
    e.w[k] = -e.nx[k] * t.x[k] - e.ny[k] * t.y[k];
    e.from[k] = VertexOf(t, k);
    e.to[k] = VertexOf(t, k1);
  }
  return e;
}

// Squared length of the part of a-b inside the triangle; its midpoint.
float ClipSegmentToTriangle(const Primitive3D& t, Point2 a, Point2 b, Point2* mid) {
  const EdgeLines e = EdgeLinesOf(t);
  for (int k = 0; k < 3; ++k) {
    const bool inA = e.At(k, a) > 0, inB = e.At(k, b) > 0;
    if (!inA && !inB) return 0;
    Point2 at;
    if (!inA) {
      IntersectSegments(a, b, e.from[k], e.to[k], nullptr, nullptr, &at);
      a = at;
    } else if (!inB) {
      IntersectSegments(a, b, e.from[k], e.to[k], nullptr, nullptr, &at);
      b = at;
    }
  }
  if (mid != nullptr) *mid = {(a.x + b.x) / 2, (a.y + b.y) / 2};
  return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}

// Area of A inside B (of A alone when B is null); the vertex mean.
float ClipTriangleToTriangle(const Primitive3D& a, const Primitive3D* b, Point2* mean) {
  Point2 poly[kPolygonRoom], next[kPolygonRoom];
  int n = 3;
  for (int k = 0; k < 3; ++k) poly[k] = VertexOf(a, k);
  if (b != nullptr) {
    const EdgeLines e = EdgeLinesOf(*b);
    for (int k = 0; k < 3 && n > 0; ++k) {
      int m = 0;
      for (int i = 0; i < n; ++i) {
        const Point2 cur = poly[i], nxt = poly[(i + 1) % n];
        const bool inCur = e.At(k, cur) > 0, inNxt = e.At(k, nxt) > 0;
        if (inCur && m < kPolygonRoom) next[m++] = cur;
        if (inCur != inNxt && m < kPolygonRoom) {
          IntersectSegments(cur, nxt, e.from[k], e.to[k], nullptr, nullptr, &next[m++]);
        }
      }
      for (int i = 0; i < m; ++i) poly[i] = next[i];
      n = m;
    }
  }
  if (n == 0) return 0;
  float twice = 0, sx = 0, sy = 0;
  for (int i = 0; i < n; ++i) {
    const Point2 p = poly[i], q = poly[(i + 1) % n];
    twice += p.x * q.y - q.x * p.y;
    sx += p.x;
    sy += p.y;
  }
  if (mean != nullptr) *mean = {sx / static_cast<float>(n), sy / static_cast<float>(n)};
  return std::fabs(twice) / 2;
}

float TriangleArea(const Primitive3D& t) { return ClipTriangleToTriangle(t, nullptr, nullptr); }

// Line l against triangle t: its part inside is significant.
bool LineCrossesTriangle(const Primitive3D& l, const Primitive3D& t, Point2* at) {
  return ClipSegmentToTriangle(t, VertexOf(l, 0), VertexOf(l, 1), at) >
         kShareOfArea * TriangleArea(t);
}

bool ProjectionsOverlap(const Primitive3D& p, const Primitive3D& q, Point2* at) {
  *at = {0, 0};
  const bool pTri = IsTriangle(p), qTri = IsTriangle(q);
  if (p.kind == kPrimPoint) return qTri && PointInTriangle(q, p.x[0], p.y[0]);
  if (q.kind == kPrimPoint) return pTri && PointInTriangle(p, q.x[0], q.y[0]);
  if (p.kind == kPrimLine && q.kind == kPrimLine) {
    return IntersectSegments(VertexOf(p, 0), VertexOf(p, 1), VertexOf(q, 0), VertexOf(q, 1),
                             nullptr, nullptr, at);
  }
  if (p.kind == kPrimLine) return LineCrossesTriangle(p, q, at);
  if (q.kind == kPrimLine) return LineCrossesTriangle(q, p, at);
  const float common = ClipTriangleToTriangle(p, &q, at);
  return common > kShareOfArea * (TriangleArea(p) + TriangleArea(q));
}

// P's plane is behind Q's plane (or level with it) at the point.
bool TriangleBehindAtPoint(const Primitive3D& q, const Primitive3D& p, Point2 at) {
  const Plane qp = PlaneOf(q), pp = PlaneOf(p);
  const float qDepth = -(qp.a * at.x + qp.b * at.y + qp.d) / qp.c;
  const float pDepth = -(pp.a * at.x + pp.b * at.y + pp.d) / pp.c;
  return pDepth <= qDepth;
}

struct Vertex3 {
  float x, y, z;
};

Vertex3 VertexAt(const Primitive3D& e, int k) { return {e.x[k], e.y[k], e.z[k]}; }

void SetVertex(Primitive3D* e, int k, Vertex3 v) {
  e->x[k] = v.x;
  e->y[k] = v.y;
  e->z[k] = v.z;
}

Vertex3 Lerp(Vertex3 a, Vertex3 b, float t) {
  return {(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, (1 - t) * a.z + t * b.z};
}

// Where the plane cuts the segment from a toward b, as a parameter.
float CutParameter(const Plane& p, Vertex3 a, Vertex3 b) {
  return PlaneAt(p, a.x, a.y, a.z) / (p.a * (a.x - b.x) + p.b * (a.y - b.y) + p.c * (a.z - b.z));
}

int Side(const Plane& p, Vertex3 v) {
  const float value = PlaneAt(p, v.x, v.y, v.z);
  if (value > p.tolerance) return 1;
  if (value < -p.tolerance) return -1;
  return 0;
}

// The vertex alone on its side of the plane, or -1 when none straddles.
int LoneVertex(const int s[3]) {
  if (s[0] != 0 && s[1] == -s[0]) return s[2] == s[0] ? 1 : 0;
  if (s[0] != 0 && s[2] == -s[0]) return 2;
  if (s[0] == 0 && s[1] != 0 && s[1] == -s[2]) return 1;
  return -1;
}

class Painter {
 public:
  Painter(Primitive3DBuffer* b, EmitPrimitive3D emit, void* data, int64_t budget)
      : b_(b), order_(OrderList(b)), emit_(emit), data_(data), budget_(budget) {
    // A power of two, so that positions map to blocks by shifts.
    blockShift_ = kSmallestBlockShift;
    while ((int64_t{b->capacity} >> blockShift_) >= kDepthBlocks) ++blockShift_;
  }

  void Run();
  PainterStats stats;

 private:
  Primitive3D* Prim(int32_t index) { return PrimitiveAt(b_, index); }
  bool Spend() {
    if (stats.comparisons >= budget_) {
      stats.budgetSpent = true;
      return false;
    }
    ++stats.comparisons;
    return true;
  }
  void SortDrawOrder(int32_t start);
  bool Conflicts(const Primitive3D& p, const Plane* pPlane, const Primitive3D& q, Point2* at);
  bool Split(int32_t a, int32_t b, bool forced);
  bool SplitLine(int32_t a, const Plane& plane, int32_t b, bool forced);
  bool SplitTriangle(int32_t a, int32_t b, const Plane& plane, const int s[3], int lone,
                     bool forced);
  int32_t BreakCycle(int32_t j, int32_t cur, int32_t p);
  void Emit(int32_t index) { emit_(b_, index, data_); }
  void DrawRest();
  void StoreInDrawOrder();
  float LeastDepthAt(int32_t position) {
    const Primitive3D& e = *Prim(order_[position]);
    return e.z[e.vertexCount - 1];
  }
  // Recomputes the blocks from the one holding `position` to the end.
  void UpdateDepthBlocks(int32_t position);
  // The lowest position of the run that ends at j and can be passed over
  // for a candidate of largest depth `depth`, or j + 1 when none.
  int32_t SkippableFrom(int32_t j, float depth);
  void Append(int32_t index) { order_[b_->orderCount++] = index; }

  Primitive3DBuffer* b_;
  int32_t* order_;
  EmitPrimitive3D emit_;
  void* data_;
  int64_t budget_;
  int32_t blockShift_;
  float blockLeast_[kDepthBlocks];
};

void Painter::UpdateDepthBlocks(int32_t position) {
  const int32_t end = b_->orderCount;
  const int32_t size = int32_t{1} << blockShift_;
  for (int32_t block = position >> blockShift_; (block << blockShift_) < end; ++block) {
    const int32_t first = block << blockShift_;
    const int32_t last = first + size < end ? first + size : end;
    float least = HUGE_VALF;
    for (int32_t k = first; k < last; ++k) {
      const float z = LeastDepthAt(k);
      // NaN must never let a block be passed over.
      least = z < least ? z : (std::isnan(z) ? -HUGE_VALF : least);
    }
    blockLeast_[block] = least;
  }
}

int32_t Painter::SkippableFrom(int32_t j, float depth) {
  const int32_t block = j >> blockShift_;
  const int32_t first = block << blockShift_;
  // Only from the top of the scanned part of a block, and within budget.
  if (!(blockLeast_[block] >= depth)) return j + 1;
  if (stats.comparisons + (j - first + 1) > budget_) return j + 1;
  return first;
}

void Painter::SortDrawOrder(int32_t start) {
  const int32_t end = b_->orderCount;
  const int32_t n = end - start;
  if (n >= 2) {
    int32_t h = 1;
    while (3 * h + 1 < n) h = 3 * h + 1;
    for (; h >= 1; h /= 3) {
      for (int32_t i = start + h; i < end; ++i) {
        const int32_t e = order_[i];
        const float key = Prim(e)->z[0];
        int32_t k = i;
        while (k - h >= start && Prim(order_[k - h])->z[0] <= key) {
          order_[k] = order_[k - h];
          k -= h;
        }
        order_[k] = e;
      }
    }
  }
  for (int32_t i = start; i < end; ++i) Prim(order_[i])->moved = 0;
  UpdateDepthBlocks(start);
}

// Tests 1 and 2, the cheap ones that dismiss most pairs: Q lies wholly in
// front of P's depth range, or their boxes do not overlap.
// Evaluated without branches: on a dense surface the outcome is as good
// as random and a mispredicted jump would cost more than the tests.
bool QuickDismiss(const Primitive3D& p, const Primitive3D& q) {
  const bool inFront = q.z[q.vertexCount - 1] >= p.z[0];
  const bool boxesMeet = (q.xMax > p.xMin) & (q.xMin < p.xMax) & (q.yMax > p.yMin) &
                         (q.yMin < p.yMax);
  return inFront | !boxesMeet;
}

bool Painter::Conflicts(const Primitive3D& p, const Plane* pPlane, const Primitive3D& q,
                        Point2* at) {
  if (pPlane != nullptr && AllVerticesOnSide(q, *pPlane, 1)) return false;
  if (IsTriangle(q) && AllVerticesOnSide(p, PlaneOf(q), -1)) return false;
  if (p.kind == kPrimLine && q.kind == kPrimLine && LineBehindAtCrossing(p, q)) return false;
  return ProjectionsOverlap(p, q, at);
}

bool Painter::SplitLine(int32_t a, const Plane& plane, int32_t b, bool forced) {
  Primitive3D* line = Prim(a);
  const Vertex3 v0 = VertexAt(*line, 0), v1 = VertexAt(*line, 1);
  const float t = CutParameter(plane, v0, v1);
  if (!(t > kEps && t < 1 - kEps)) return false;
  const Vertex3 p = Lerp(v0, v1, t);
  if (!forced && !PointInTriangle(*Prim(b), p.x, p.y)) return false;
  const int32_t piece = b_->count;
  AddLine3D(b_, {line->record, line->material, line->element}, p.x, p.y, p.z, v1.x, v1.y, v1.z);
  if (b_->count == piece) return false;
  SetVertex(line, 1, p);
  UpdatePrimitiveBounds(b_, a);
  Append(piece);
  ++stats.cuts;
  return true;
}

bool Painter::SplitTriangle(int32_t a, int32_t b, const Plane& plane, const int s[3], int l,
                            bool forced) {
  if (b_->count + 2 >= b_->capacity) return false;
  Primitive3D* t = Prim(a);
  const int r = (l + 1) % 3, q = (l + 2) % 3;
  const Vertex3 vl = VertexAt(*t, l), vr = VertexAt(*t, r), vq = VertexAt(*t, q);
  const Vertex3 p1 = Lerp(vl, vr, CutParameter(plane, vl, vr));
  const Vertex3 p2 = Lerp(vl, vq, CutParameter(plane, vl, vq));
  if (!forced) {
    const Primitive3D& cutter = *Prim(b);
    if (ClipSegmentToTriangle(cutter, {p1.x, p1.y}, {p2.x, p2.y}, nullptr) <
        kShareOfArea * TriangleArea(cutter)) {
      return false;
    }
  }
  const int32_t edges[3] = {t->edge[0], t->edge[1], t->edge[2]};
  SetVertex(t, r, p1);
  SetVertex(t, q, p2);
  t->edge[r] = kEdgeHidden;
  t->moved = 0;
  struct Piece {
    Vertex3 v[3];
    int32_t edge[3];
  } pieces[2];
  int count = 0;
  if (s[0] != 0 && s[1] != 0 && s[2] != 0) {
    pieces[count++] = {{vr, vq, p1}, {edges[r], kEdgeHidden, edges[l]}};
    pieces[count++] = {{p2, p1, vq}, {kEdgeHidden, kEdgeHidden, edges[q]}};
  } else if (s[r] != 0) {
    pieces[count++] = {{vr, vq, p1}, {edges[r], kEdgeHidden, edges[l]}};
  } else {
    pieces[count++] = {{vr, vq, p2}, {edges[r], edges[q], kEdgeHidden}};
  }
  const int32_t first = b_->count;
  for (int i = 0; i < count; ++i) {
    Primitive3D* n = Prim(first + i);
    *n = *t;
    for (int k = 0; k < 3; ++k) {
      SetVertex(n, k, pieces[i].v[k]);
      n->edge[k] = pieces[i].edge[k];
    }
  }
  b_->count += count;
  UpdatePrimitiveBounds(b_, a);
  NormalizePrimitiveVertexOrder(b_, a);
  for (int i = 0; i < count; ++i) {
    UpdatePrimitiveBounds(b_, first + i);
    NormalizePrimitiveVertexOrder(b_, first + i);
    Append(first + i);
  }
  ++stats.cuts;
  return true;
}

bool Painter::Split(int32_t a, int32_t b, bool forced) {
  if (Prim(a)->kind == kPrimPoint || Prim(b)->kind == kPrimPoint) return false;
  if (Prim(a)->kind == kPrimLine && Prim(b)->kind == kPrimLine) return false;
  if (b_->count + 1 >= b_->capacity) return false;
  // A line is always the one cut, by the triangle's plane.
  if (Prim(b)->kind == kPrimLine) std::swap(a, b);
  Plane plane = PlaneOf(*Prim(b));
  bool exchanged = false;
  for (;;) {
    if (Prim(a)->kind == kPrimLine) return SplitLine(a, plane, b, forced);
    const Primitive3D& t = *Prim(a);
    const int s[3] = {Side(plane, VertexAt(t, 0)), Side(plane, VertexAt(t, 1)),
                      Side(plane, VertexAt(t, 2))};
    const int lone = LoneVertex(s);
    if (lone >= 0) return SplitTriangle(a, b, plane, s, lone, forced);
    // Wholly on one side: a forced cut tries the other way round once;
    // the exchange of the two entries stays.
    if (!forced || exchanged) return false;
    std::swap(*Prim(a), *Prim(b));
    exchanged = true;
    plane = PlaneOf(*Prim(b));
  }
}

// A conflict with an entry already moved ahead: cut something. Returns the
// position to restart from, -1 when nothing could be cut, -2 when the
// budget ran out.
int32_t Painter::BreakCycle(int32_t j, int32_t cur, int32_t p) {
  if (Split(order_[j], p, true)) return j;
  for (int32_t k = j - 1; k >= 0; --k) {
    if (!Prim(order_[k])->moved) continue;
    if (!Spend()) return -2;
    if (Split(order_[k], p, true)) return k;
  }
  for (int32_t k = cur - 1; k >= 1; --k) {
    for (int32_t m = k - 1; m >= 0; --m) {
      if (!Spend()) return -2;
      if (Split(order_[m], order_[k], true)) return m;
    }
  }
  return -1;
}

void Painter::DrawRest() {
  SortDrawOrder(0);
  for (int32_t c = b_->orderCount - 1; c >= 0; --c) Emit(order_[c]);
  b_->orderCount = 0;
}

// Permutes the entries so that entry i stands at order position i: the
// scans below then walk the entries in memory order. Entry indices mean
// nothing outside the buffer, so this changes no result.
void Painter::StoreInDrawOrder() {
  Primitive3D* prims = Prim(0);
  for (int32_t i = 0; i < b_->orderCount; ++i) {
    if (order_[i] == i) continue;
    const Primitive3D first = prims[i];
    int32_t j = i;
    for (;;) {
      const int32_t k = order_[j];
      order_[j] = j;
      if (k == i) {
        prims[j] = first;
        break;
      }
      prims[j] = prims[k];
      j = k;
    }
  }
}

void Painter::Run() {
  NormalizePrimitiveVertexOrder(b_, -1);
  b_->orderCount = b_->count;
  for (int32_t i = 0; i < b_->count; ++i) order_[i] = i;
  SortDrawOrder(0);
  StoreInDrawOrder();
  UpdateDepthBlocks(0);
  int32_t lowest = b_->orderCount;
  int32_t cur = b_->orderCount - 1;
  enum Outcome { kDraw, kMoved, kRestart, kBudget };
  while (cur >= 0) {
    const int32_t p = order_[cur];
    // P changes only by a cut or a move, after which the scan ends.
    const Primitive3D& candidate = *Prim(p);
    const Plane pPlane = IsTriangle(*Prim(p)) ? PlaneOf(*Prim(p)) : Plane{};
    const Plane* pPlaneIf = IsTriangle(*Prim(p)) ? &pPlane : nullptr;
    Outcome outcome = kDraw;
    int32_t restart = -1;
    for (int32_t j = cur - 1; j >= 0; --j) {
      // A block whose entries all lie in front of P (test 1) is passed
      // over whole; its pairs count as decided.
      const bool blockTop = j == cur - 1 || ((j + 1) & ((int32_t{1} << blockShift_) - 1)) == 0;
      const int32_t from = blockTop ? SkippableFrom(j, candidate.z[0]) : j + 1;
      if (from <= j) {
        stats.comparisons += j - from + 1;
        j = from;
        continue;
      }
      if (!Spend()) {
        outcome = kBudget;
        break;
      }
      const int32_t q = order_[j];
      if (QuickDismiss(candidate, *Prim(q))) continue;
      Point2 at;
      if (!Conflicts(candidate, pPlaneIf, *Prim(q), &at)) continue;
      if (Split(q, p, false)) {
        outcome = kRestart;
        restart = j;
        break;
      }
      if (IsTriangle(*Prim(p)) && IsTriangle(*Prim(q)) && TriangleBehindAtPoint(*Prim(q), *Prim(p), at)) {
        continue;
      }
      if (!Prim(q)->moved) {
        // Q must be drawn first: it becomes the candidate.
        if (j < lowest) lowest = j;
        for (int32_t k = j; k < cur; ++k) order_[k] = order_[k + 1];
        order_[cur] = q;
        UpdateDepthBlocks(j);
        Prim(p)->moved = 1;
        ++stats.moves;
        outcome = kMoved;
        break;
      }
      restart = BreakCycle(j, cur, p);
      UpdateDepthBlocks(0);  // forced cuts may exchange entries anywhere
      outcome = restart >= 0 ? kRestart : (restart == -2 ? kBudget : kDraw);
      break;
    }
    if (outcome == kBudget) {
      DrawRest();
      return;
    }
    if (outcome == kMoved) continue;
    if (outcome == kRestart) {
      SortDrawOrder(restart);
      lowest = b_->orderCount;
      cur = b_->orderCount - 1;
      continue;
    }
    Emit(order_[cur]);
    b_->orderCount = cur;
    if (lowest < cur) SortDrawOrder(lowest);
    lowest = b_->orderCount;
    --cur;
  }
}

void EmitToDrawing(const Primitive3DBuffer* b, int32_t index, void* data) {
  DrawNextSorted3D(static_cast<SortedDrawing*>(data), *PrimitiveAt(b, index));
}

}  // namespace

void OrderPrimitives3D(Primitive3DBuffer* b, EmitPrimitive3D emit, void* data, int64_t budget,
                       PainterStats* stats) {
  if (b == nullptr || emit == nullptr) return;
  Painter painter(b, emit, data, budget);
  painter.Run();
  if (stats != nullptr) *stats = painter.stats;
}

void SortAndDrawPrimitives3D(Primitive3DBuffer* b, const DrawContext3D& dc, PainterStats* stats) {
  SortedDrawing drawing;
  drawing.dc = &dc;
  OrderPrimitives3D(b, &EmitToDrawing, &drawing, kPainterComparisonBudget, stats);
  FinishSortedDrawing(&drawing);
}

}  // namespace kx
