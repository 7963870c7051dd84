// Interpolation kernels: the bracket search, each method of one curve with
// the documented values, the grid form and phase unwrapping.
#include "lib/numeric/interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kx {
namespace {

// Exercises interpolation from the interval search up to whole curves and grids. A curve is
// described by its length, optional coordinates, real and optional imaginary data and a stride;
// null coordinates stand for 1 to n. At wraps the one-curve call and turns a refused query into
// NaN. The grid form works on one coordinate vector per dimension and needs a bracket array from
// the caller, while phase unwrapping changes its sequence in place.
constexpr double kTwoPi = 6.283185307179586;

TEST(Interpolation, FindBracket) {
  // The result is the zero-based index of the interval's first point, or -1. With the repeated 2
  // the search must return the last match, index 2, so that the interval [2, 3] has a width. The
  // top coordinate 5 belongs to the last interval, index 3.
  const double up[] = {1, 2, 2, 3, 5};
  const double down[] = {5, 3, 2, 1};
  struct Case {
    int32_t n;
    double value;
    const double* coords;
    int32_t expected;
  };
  // A single point forms no interval, so even its own coordinate gives -1. NaN also gives -1. In
  // the decreasing vector 2.5 lies between 3 and 2, hence index 1.
  const Case cases[] = {
      {3, 3.0, nullptr, 1},  {3, 3.5, nullptr, -1}, {3, 0.5, nullptr, -1}, {3, 1.0, nullptr, 0},
      {3, 2.7, nullptr, 1},  {1, 1.0, nullptr, -1}, {5, 1.0, up, 0},       {5, 2.0, up, 2},
      {5, 5.0, up, 3},       {5, 4.9, up, 3},       {5, 0.9, up, -1},      {5, 5.1, up, -1},
      {4, 5.0, down, 0},     {4, 1.0, down, 2},     {4, 2.5, down, 1},     {4, 0.5, down, -1},
      {3, std::nan(""), nullptr, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindBracket(c.n, c.value, c.coords), c.expected) << c.value;
  }
}

double At(const InterpCurve& curve, char method, double v) {
  double re = 0, im = 0;
  // NaN compares unequal to everything, so a refused query can't pass an EXPECT_EQ on a value by
  // accident.
  if (!InterpolateCurve(curve, method, v, &re, &im)) return std::nan("");
  return re;
}

TEST(Interpolation, MethodsOnOneCurve) {
  const double y3[] = {10, 20, 30};
  const double x3[] = {1, 2, 3};
  const InterpCurve implicit{3, nullptr, y3, nullptr, 1};
  const InterpCurve explicitX{3, x3, y3, nullptr, 1};
  EXPECT_EQ(At(implicit, kInterpLinear, 3), 30.0);
  EXPECT_TRUE(std::isnan(At(implicit, kInterpLinear, 3.5)));
  EXPECT_EQ(At(explicitX, kInterpPrevious, 2), 20.0);
  EXPECT_EQ(At(explicitX, kInterpNext, 2), 20.0);  // a grid point gives its own value
  EXPECT_EQ(At(explicitX, kInterpNext, 3), 30.0);  // the last coordinate
  EXPECT_EQ(At(explicitX, kInterpNearest, 2), 20.0);
  EXPECT_EQ(At(implicit, kInterpNearest, 1.6), 20.0);
  EXPECT_EQ(At(implicit, kInterpNearest, 1.5), 10.0);  // ties go to the lower point

  const double squares[] = {1, 4, 9, 16};
  const InterpCurve quad{4, nullptr, squares, nullptr, 1};
  // The expected values fit a Hermite cubic with centred slopes inside. At 2.5 the slopes 4 and 6
  // give (4 + 9) / 2 + (4 - 6) / 8 = 6.25. At 1.5 the end slope is (3 * 3 - 4) / 2 = 2.5, giving
  // 2.5 + (2.5 - 4) / 8 = 2.3125 instead of the exact square 2.25.
  EXPECT_EQ(At(quad, kInterpCubic, 1.5), 2.3125);
  EXPECT_EQ(At(quad, kInterpCubic, 2.5), 6.25);
  EXPECT_EQ(At(quad, kInterpCubic, 3.5), 12.3125);
  const double hump[] = {0, 1, 1, 0};
  const InterpCurve bump{4, nullptr, hump, nullptr, 1};
  // The secants beside point 2 are 1 and 0, so its slope is 0 here, against 0.5 for the plain
  // cubic. With an end slope of 1.5 the middle is 0.5 + 1.5 / 8 = 0.6875.
  EXPECT_EQ(At(bump, kInterpPchip, 1.5), 0.6875);
  EXPECT_EQ(At(bump, kInterpCubic, 1.5), 0.59375);
  // Two points: the cubics are linear.
  const InterpCurve two{2, nullptr, y3, nullptr, 1};
  EXPECT_EQ(At(two, kInterpCubic, 1.25), 12.5);
  EXPECT_EQ(At(two, kInterpPchip, 1.25), 12.5);
  // Equal neighbour coordinates: the upper point's value, not 0/0.
  const double xs[] = {1, 2, 2};
  const double ys[] = {5, 6, 9};
  const InterpCurve step{3, xs, ys, nullptr, 1};
  EXPECT_EQ(At(step, kInterpLinear, 2), 9.0);
  EXPECT_EQ(At(step, kInterpCubic, 2), 9.0);
}

TEST(Interpolation, PchipHasZeroSlopeAtALocalExtremum) {
  // The secants around coordinate 2 are 2 and -1. Their signs differ, so the slope there must be
  // 0, whereas a centred difference would give 0.5 and fail both one-sided checks.
  const double y[] = {0, 2, 1, 3};
  const InterpCurve c{4, nullptr, y, nullptr, 1};
  const double h = 1e-6;
  EXPECT_NEAR((At(c, kInterpPchip, 2 + h) - At(c, kInterpPchip, 2)) / h, 0.0, 1e-5);
  EXPECT_NEAR((At(c, kInterpPchip, 2) - At(c, kInterpPchip, 2 - h)) / h, 0.0, 1e-5);
}

TEST(Interpolation, StridedComplexData) {
  // Column 1 of a 3x2 matrix: elements 0, 2, 4 of the run.
  const double re[] = {1, 0, 3, 0, 5, 0};
  const double im[] = {2, 0, 4, 0, 6, 0};
  const InterpCurve c{3, nullptr, re, im, 2};
  double r = 0, i = 0;
  // The query lies midway between points 2 and 3: (3 + 5) / 2 and (4 + 6) / 2. The zeros belong to
  // the other column and would lower the result if the stride were ignored.
  ASSERT_TRUE(InterpolateCurve(c, kInterpLinear, 2.5, &r, &i));
  EXPECT_EQ(r, 4.0);
  EXPECT_EQ(i, 5.0);
}

TEST(Interpolation, GridCornersAndMethods) {
  const double x[] = {0, 1};
  const double y[] = {0, 2};
  const double* coords[] = {x, y};
  const int32_t lengths[] = {2, 2};
  // V(i, j) row by row: stride 2 along dimension 1, 1 along dimension 2.
  const int64_t strides[] = {2, 1};
  const double v[] = {1, 2, 3, 6};
  const InterpGrid grid{2, coords, lengths, strides, v, nullptr};
  int32_t brackets[2];
  double re = 0, im = 0;
  const double centre[] = {0.5, 1.0};
  ASSERT_TRUE(InterpolateGrid(grid, kInterpLinear, centre, brackets, &re, &im));
  // The centre weighs all four corners equally: (1 + 2 + 3 + 6) / 4.
  EXPECT_EQ(re, 3.0);
  const double nearCorner[] = {0.9, 0.2};
  ASSERT_TRUE(InterpolateGrid(grid, kInterpNearest, nearCorner, brackets, &re, &im));
  // 0.9 is nearer to x = 1 and 0.2 nearer to y = 0, which selects V(1, 0) = 3. Previous takes the
  // lower corner in both dimensions, next the upper.
  EXPECT_EQ(re, 3.0);
  ASSERT_TRUE(InterpolateGrid(grid, kInterpPrevious, nearCorner, brackets, &re, &im));
  EXPECT_EQ(re, 1.0);
  ASSERT_TRUE(InterpolateGrid(grid, kInterpNext, nearCorner, brackets, &re, &im));
  EXPECT_EQ(re, 6.0);
  // One coordinate out of range is enough for a refusal; the second is valid.
  const double outside[] = {1.5, 1.0};
  EXPECT_FALSE(InterpolateGrid(grid, kInterpLinear, outside, brackets, &re, &im));
  // A decreasing coordinate vector.
  const double xd[] = {1, 0};
  const double* coordsDown[] = {xd, y};
  const InterpGrid down{2, coordsDown, lengths, strides, v, nullptr};
  const double q[] = {0.25, 0.0};
  ASSERT_TRUE(InterpolateGrid(down, kInterpLinear, q, brackets, &re, &im));
  // Row 0 now belongs to x = 1, so at 0.25 its value 1 has weight 0.25 and the value 3 of row 1
  // has weight 0.75.
  EXPECT_EQ(re, 0.25 * 1 + 0.75 * 3);
}

TEST(Interpolation, Unwrap) {
  std::vector<double> p = {0, 4, 8};
  UnwrapSequence(p.data(), 1, 3, M_PI);
  EXPECT_DOUBLE_EQ(p[1], 4 - kTwoPi);
  // Both raw steps of 4 exceed the tolerance pi, and the corrections accumulate: the third element
  // is moved by two turns. Steps of 3 stay below pi and leave the next sequence unchanged.
  EXPECT_DOUBLE_EQ(p[2], 8 - 2 * kTwoPi);
  std::vector<double> flat = {0, 3, 6};
  UnwrapSequence(flat.data(), 1, 3, M_PI);
  EXPECT_EQ(flat, (std::vector<double>{0, 3, 6}));
  std::vector<double> strided = {0, 9, 4, 9, 8};
  UnwrapSequence(strided.data(), 2, 3, M_PI);
  EXPECT_EQ(strided[1], 9.0);
  EXPECT_DOUBLE_EQ(strided[4], 8 - 2 * kTwoPi);
}

}  // namespace
}  // namespace kx
