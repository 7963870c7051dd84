// The painter's order against a depth buffer: a small rasteriser samples
// pixel centres, once painting the primitives in the order the painter
// emits them (the last one drawn wins), once keeping the nearest primitive
// per pixel. The two pictures may differ only within a pixel of an edge
// of a drawn piece (a triangle edge, or the end of a line piece).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/render/painter3d.h"
#include "graphics/render/primitive_buffer.h"

namespace kx {
namespace {

constexpr int kSize = 120;
constexpr int32_t kNone = -1;

struct Scene {
  std::vector<double> memory = std::vector<double>(6 + 12 * 40000);
  Primitive3DBuffer* b =
      MakePrimitive3DBuffer(memory.data(), static_cast<int64_t>(memory.size()) * 8, false);
  int32_t next = 0;  // object ids go to `record`

  void Triangle(const double a[3], const double c[3], const double d[3]) {
    const float x[3] = {static_cast<float>(a[0]), static_cast<float>(c[0]), static_cast<float>(d[0])};
    const float y[3] = {static_cast<float>(a[1]), static_cast<float>(c[1]), static_cast<float>(d[1])};
    const float z[3] = {static_cast<float>(a[2]), static_cast<float>(c[2]), static_cast<float>(d[2])};
    AddTriangle3D(b, {next++, kNoReference, 0}, x, y, z, true, true, 7);
  }
  void Line(double x0, double y0, double z0, double x1, double y1, double z1) {
    AddLine3D(b, {next++, kNoReference, 0}, static_cast<float>(x0), static_cast<float>(y0),
              static_cast<float>(z0), static_cast<float>(x1), static_cast<float>(y1),
              static_cast<float>(z1));
  }
  // A bar of half width w from a to c, its depth linear along it.
  void Bar(double ax, double ay, double az, double cx, double cy, double cz, double w) {
    const double len = std::hypot(cx - ax, cy - ay);
    const double nx = -(cy - ay) / len * w, ny = (cx - ax) / len * w;
    const double p0[3] = {ax + nx, ay + ny, az}, p1[3] = {ax - nx, ay - ny, az};
    const double p2[3] = {cx - nx, cy - ny, cz}, p3[3] = {cx + nx, cy + ny, cz};
    Triangle(p0, p1, p2);
    Triangle(p0, p2, p3);
  }
};

// What covers a pixel centre, and at which depth.
bool Covers(const Primitive3D& p, double px, double py, double* depth) {
  if (p.kind == kPrimLine) {
    const double dx = p.x[1] - p.x[0], dy = p.y[1] - p.y[0];
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((px - p.x[0]) * dx + (py - p.y[0]) * dy) / l2 : 0;
    if (t < 0 || t > 1) return false;
    const double ex = p.x[0] + t * dx - px, ey = p.y[0] + t * dy - py;
    if (ex * ex + ey * ey > 0.6 * 0.6) return false;
    *depth = p.z[0] + t * (p.z[1] - p.z[0]);
    return true;
  }
  if (p.kind != kPrimTriangleFront && p.kind != kPrimTriangleBack) return false;
  const double x0 = p.x[0], y0 = p.y[0], x1 = p.x[1], y1 = p.y[1], x2 = p.x[2], y2 = p.y[2];
  const double d = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
  if (d == 0) return false;
  const double l1 = ((px - x0) * (y2 - y0) - (x2 - x0) * (py - y0)) / d;
  const double l2 = ((x1 - x0) * (py - y0) - (px - x0) * (y1 - y0)) / d;
  const double l0 = 1 - l1 - l2;
  if (l0 < 0 || l1 < 0 || l2 < 0) return false;
  *depth = l0 * p.z[0] + l1 * p.z[1] + l2 * p.z[2];
  return true;
}

struct Picture {
  std::vector<int32_t> id = std::vector<int32_t>(kSize * kSize, kNone);
  std::vector<double> depth = std::vector<double>(kSize * kSize, -HUGE_VAL);
  void Paint(const Primitive3D& p, bool depthTest) {
    const int x0 = std::max(0, static_cast<int>(std::floor(p.xMin)) - 1);
    const int x1 = std::min(kSize - 1, static_cast<int>(std::ceil(p.xMax)) + 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(p.yMin)) - 1);
    const int y1 = std::min(kSize - 1, static_cast<int>(std::ceil(p.yMax)) + 1);
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        double z = 0;
        if (!Covers(p, x + 0.5, y + 0.5, &z)) continue;
        const int k = y * kSize + x;
        if (depthTest && !(z > depth[k])) continue;
        depth[k] = z;
        id[k] = p.record;
      }
    }
  }
};

struct Segment2 {
  double ax, ay, bx, by;
};

double DistanceToSegment(double px, double py, const Segment2& s) {
  const double dx = s.bx - s.ax, dy = s.by - s.ay;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - s.ax) * dx + (py - s.ay) * dy) / l2 : 0;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return std::hypot(s.ax + t * dx - px, s.ay + t * dy - py);
}

struct Painted {
  Picture picture;
  std::vector<Primitive3D> drawn;
};

void PaintEmitted(const Primitive3DBuffer* b, int32_t index, void* data) {
  auto* painted = static_cast<Painted*>(data);
  painted->drawn.push_back(*PrimitiveAt(b, index));
  painted->picture.Paint(*PrimitiveAt(b, index), false);
}

// Paints the scene both ways; returns the differing pixels that lie more
// than a pixel from every edge of a drawn piece.
int CheckAgainstDepthBuffer(Scene* scene, PainterStats* stats) {
  Picture reference;
  for (int32_t i = 0; i < scene->b->count; ++i) reference.Paint(*PrimitiveAt(scene->b, i), true);
  Painted painted;
  OrderPrimitives3D(scene->b, &PaintEmitted, &painted, kPainterComparisonBudget, stats);
  EXPECT_EQ(static_cast<int32_t>(painted.drawn.size()), scene->b->count);
  std::vector<Segment2> edges;
  for (const Primitive3D& p : painted.drawn) {
    if (p.kind == kPrimLine) {
      edges.push_back({p.x[0], p.y[0], p.x[0], p.y[0]});
      edges.push_back({p.x[1], p.y[1], p.x[1], p.y[1]});
      continue;
    }
    for (int k = 0; k < 3; ++k) edges.push_back({p.x[k], p.y[k], p.x[(k + 1) % 3], p.y[(k + 1) % 3]});
  }
  int far = 0, differing = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const int k = y * kSize + x;
      if (painted.picture.id[k] == reference.id[k]) continue;
      ++differing;
      bool nearEdge = false;
      for (const Segment2& e : edges) {
        if (DistanceToSegment(x + 0.5, y + 0.5, e) <= 1.0) {
          nearEdge = true;
          break;
        }
      }
      if (!nearEdge) ++far;
    }
  }
  EXPECT_LT(differing, kSize * kSize / 10);
  return far;
}

TEST(PainterDepthBufferTest, ThreeCyclicallyOverlappingBars) {
  Scene s;
  s.Bar(10, 36, 10, 110, 36, 0, 6);  // over the third at the left, under the second
  s.Bar(95, 10, 9, 45, 110, -1, 6);
  s.Bar(25, 10, 0, 75, 110, 10, 6);
  PainterStats stats;
  EXPECT_EQ(CheckAgainstDepthBuffer(&s, &stats), 0);
  EXPECT_GE(stats.cuts, 1);  // a cycle cannot be ordered without a cut
}

TEST(PainterDepthBufferTest, TwoInterpenetratingTriangles) {
  Scene s;
  // z = x / 10 and z = 10 - y / 10 meet along x + y = 100.
  const double a0[3] = {10, 10, 1}, a1[3] = {110, 30, 11}, a2[3] = {30, 110, 3};
  const double b0[3] = {100, 10, 9}, b1[3] = {110, 100, 0}, b2[3] = {10, 60, 4};
  s.Triangle(a0, a1, a2);
  s.Triangle(b0, b1, b2);
  PainterStats stats;
  EXPECT_EQ(CheckAgainstDepthBuffer(&s, &stats), 0);
  EXPECT_GE(stats.cuts, 1);
}

TEST(PainterDepthBufferTest, SphereMesh) {
  Scene s;
  const int rings = 10, sectors = 20;
  auto point = [&](int i, int j, double p[3]) {
    const double theta = M_PI * i / rings, phi = 2 * M_PI * j / sectors + 0.3;
    p[0] = 60 + 45 * std::sin(theta) * std::cos(phi);
    p[1] = 60 + 45 * std::cos(theta);
    p[2] = 45 * std::sin(theta) * std::sin(phi);
  };
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < sectors; ++j) {
      double p00[3], p01[3], p10[3], p11[3];
      point(i, j, p00);
      point(i, j + 1, p01);
      point(i + 1, j, p10);
      point(i + 1, j + 1, p11);
      if (i > 0) s.Triangle(p00, p01, p11);
      if (i + 1 < rings) s.Triangle(p00, p11, p10);
    }
  }
  PainterStats stats;
  EXPECT_EQ(CheckAgainstDepthBuffer(&s, &stats), 0);
}

TEST(PainterDepthBufferTest, Saddle30By30) {
  Scene s;
  const int n = 30;
  // z = 2 (u^2 - v^2) turned 30 degrees about the view axis and tipped 65
  // degrees toward the viewer: a dense mesh whose folds need a few moves.
  const double turn = 30 * M_PI / 180, tip = 65 * M_PI / 180;
  auto point = [&](int i, int j, double p[3]) {
    const double u = -1 + 2.0 * i / (n - 1), v = -1 + 2.0 * j / (n - 1), w = 2 * (u * u - v * v);
    const double a = u * std::cos(turn) - v * std::sin(turn);
    const double c = u * std::sin(turn) + v * std::cos(turn);
    p[0] = 60 + 40 * a;
    p[1] = 60 + 40 * (c * std::cos(tip) - w * std::sin(tip));
    p[2] = 40 * (c * std::sin(tip) + w * std::cos(tip));
  };
  for (int i = 0; i + 1 < n; ++i) {
    for (int j = 0; j + 1 < n; ++j) {
      double p00[3], p01[3], p10[3], p11[3];
      point(i, j, p00);
      point(i, j + 1, p01);
      point(i + 1, j, p10);
      point(i + 1, j + 1, p11);
      s.Triangle(p00, p10, p11);
      s.Triangle(p00, p11, p01);
    }
  }
  PainterStats stats;
  EXPECT_EQ(CheckAgainstDepthBuffer(&s, &stats), 0);
  EXPECT_GE(stats.moves, 1);
  EXPECT_FALSE(stats.budgetSpent);
}

TEST(PainterDepthBufferTest, LinesThroughTriangles) {
  Scene s;
  // The plane z = (y - 10) / 10.
  const double t0[3] = {10, 10, 0}, t1[3] = {110, 10, 0}, t2[3] = {60, 110, 10};
  s.Triangle(t0, t1, t2);
  s.Line(20, 60, -5, 100, 60, 15);   // pierces the plane at x = 60
  s.Line(60, 2, 8, 60, 118, 8);      // meets the plane at y = 90
  s.Line(15, 50, -3, 105, 50, -3);   // wholly behind
  s.Line(15, 30, 20, 105, 90, 20);   // wholly in front
  PainterStats stats;
  EXPECT_EQ(CheckAgainstDepthBuffer(&s, &stats), 0);
  EXPECT_GE(stats.cuts, 2);
}

}  // namespace
}  // namespace kx
