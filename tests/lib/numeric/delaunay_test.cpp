// The triangulation kernels: circumcentres by the SVD (flat simplices
// included), the empty-circumsphere property of triangulations in two and
// three dimensions, the refusal of a work space that is too small, and the
// barycentric coordinates with their slack on shared faces.
#include "lib/numeric/delaunay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kx {
namespace {

std::vector<double> Scratch(int32_t n) {
  return std::vector<double>(static_cast<size_t>(CircumcentreScratchDoubles(n)));
}

TEST(Delaunay, CircumcentresOfRegularAndFlatSimplices) {
  const double triangle[] = {0, 0, 2, 0, 0, 2};
  const int32_t v[] = {0, 1, 2};
  double c[2], r2 = 0;
  auto scratch = Scratch(2);
  ASSERT_TRUE(SolveLeastSquaresSvd(triangle, 2, v, c, &r2, scratch.data()));
  EXPECT_NEAR(c[0], 1.0, 1e-15);
  EXPECT_NEAR(c[1], 1.0, 1e-15);
  EXPECT_NEAR(r2, 2.0, 1e-14);
  // Three collinear points: the minimum-norm least-squares centre, finite.
  const double flat[] = {0, 0, 1, 1, 2, 2};
  ASSERT_TRUE(SolveLeastSquaresSvd(flat, 2, v, c, &r2, scratch.data()));
  EXPECT_TRUE(std::isfinite(c[0]) && std::isfinite(c[1]));
  EXPECT_NEAR(c[0] + c[1], 2.0, 1e-12);  // on the perpendicular bisector of the ends
  const double tetra[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const int32_t w[] = {0, 1, 2, 3};
  double c3[3];
  auto scratch3 = Scratch(3);
  ASSERT_TRUE(SolveLeastSquaresSvd(tetra, 3, w, c3, nullptr, scratch3.data()));
  for (double x : c3) EXPECT_NEAR(x, 0.5, 1e-15);
}

// Deterministic points in the unit cube.
std::vector<double> Points(int32_t m, int32_t n) {
  std::vector<double> p(static_cast<size_t>(m + n + 1) * n);
  uint64_t s = 88172645463325252u;
  for (size_t k = 0; k < static_cast<size_t>(m) * n; ++k) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    p[k] = static_cast<double>(s >> 11) / 9007199254740992.0;
  }
  return p;
}

TEST(Delaunay, TriangulationsHaveEmptyCircumspheres) {
  for (int32_t n : {2, 3}) {
    const int32_t m = n == 2 ? 300 : 80;
    std::vector<double> p = Points(m, n);
    std::vector<double> work(400000);
    std::vector<uint8_t> hull(static_cast<size_t>(m), 0);
    DelaunaySimplices t;
    ASSERT_EQ(DelaunayTriangulate(p.data(), m, n, work.data(), static_cast<int64_t>(work.size()),
                                  hull.data(), &t),
              kDelaunayDone);
    ASSERT_GT(t.count, m / 2);
    auto scratch = Scratch(n);
    std::vector<double> centre(static_cast<size_t>(n));
    // The circumcentre scratch is separate from the work space holding the
    // vertex lists; they are copied anyway for clarity.
    std::vector<int32_t> vertices(t.vertices, t.vertices + int64_t{t.count} * (n + 1));
    double worst = 1.0;
    for (int32_t s = 0; s < t.count; ++s) {
      const int32_t* v = vertices.data() + int64_t{s} * (n + 1);
      for (int32_t j = 0; j < n; ++j) ASSERT_LT(v[j], v[j + 1]);  // ascending
      double r2 = 0;
      SolveLeastSquaresSvd(p.data(), n, v, centre.data(), &r2, scratch.data());
      for (int32_t i = 0; i < m; ++i) {
        double d2 = 0;
        for (int32_t k = 0; k < n; ++k) {
          const double d = p[static_cast<size_t>(i) * n + k] - centre[static_cast<size_t>(k)];
          d2 += d * d;
        }
        worst = std::min(worst, std::sqrt(d2) - std::sqrt(r2));
      }
    }
    EXPECT_GT(worst, -1e-9) << n;
    int32_t onHull = 0;
    for (uint8_t h : hull) onHull += h;
    EXPECT_GT(onHull, n);
    EXPECT_LT(onHull, m);
  }
}

TEST(Delaunay, TooSmallAWorkSpaceIsRefused) {
  std::vector<double> p = Points(50, 2);
  std::vector<double> work(static_cast<size_t>(DelaunayMinimumWork(50, 2)) - 1);
  DelaunaySimplices t;
  EXPECT_EQ(DelaunayTriangulate(p.data(), 50, 2, work.data(), static_cast<int64_t>(work.size()),
                                nullptr, &t),
            kDelaunayNoRoom);
  // Room for the first simplices but not for all of them.
  std::vector<double> some(static_cast<size_t>(DelaunayMinimumWork(50, 2)) + 10);
  EXPECT_EQ(DelaunayTriangulate(p.data(), 50, 2, some.data(), static_cast<int64_t>(some.size()),
                                nullptr, &t),
            kDelaunayNoRoom);
}

TEST(Delaunay, BarycentricCoordinatesWithSlack) {
  const double square[] = {0, 0, 1, 0, 0, 1, 1, 1};
  const int32_t first[] = {0, 1, 2};
  const int32_t second[] = {1, 2, 3};
  std::vector<double> scratch(static_cast<size_t>(SimplexInverseScratchDoubles(2)));
  double inverse[9], b[3];
  InvertSimplexMatrix(square, 2, first, inverse, scratch.data());
  const double vertex[] = {0, 0};
  ASSERT_TRUE(BarycentricCoordinates(inverse, 2, vertex, b));
  EXPECT_EQ(b[0], 1.0);
  EXPECT_EQ(b[1], 0.0);
  EXPECT_EQ(b[2], 0.0);
  // A point on the shared edge, off by rounding, lies in both triangles.
  const double edge[] = {0.3, 0.7 + 1e-16};
  EXPECT_TRUE(BarycentricCoordinates(inverse, 2, edge, b));
  InvertSimplexMatrix(square, 2, second, inverse, scratch.data());
  EXPECT_TRUE(BarycentricCoordinates(inverse, 2, edge, b));
  const double outside[] = {0.3, 0.7 + 1e-9};
  InvertSimplexMatrix(square, 2, first, inverse, scratch.data());
  EXPECT_FALSE(BarycentricCoordinates(inverse, 2, outside, b));
}

}  // namespace
}  // namespace kx
