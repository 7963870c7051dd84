// Nyquist, Nichols, the root locus and the root markers through the
// generator interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/values/containers.h"
#include "engine/values/push.h"
#include "lib/figure_records/scales.h"
#include "lib/control/transfer_eval.h"
#include "tests/lib/control/response_fixture.h"

namespace kx::testing {
namespace {

// Runs the frequency-plane and root-plane generators on small models whose curves are known in
// closed form, then reads the appended records back and compares them. Block clears used, and each
// successful drawing call advances it, so two calls in a row leave two records for Records to
// return. Calls with nargout set leave their results on the interpreter stack instead, where the
// test pops or explodes them. The overflow tests rely on the marker value in the block to show
// that a refused call wrote nothing.
constexpr double kPi = 3.141592653589793;

class ParametricResponseTest : public ResponseTest {};

// The locus of 1/(s + 1) runs from 1 at zero frequency to 0 at infinity and its magnitude stays
// within 1, so limits of exactly -5 and 5 cannot come from the extremes of the curve itself.
TEST_F(ParametricResponseTest, NyquistAutoscalesToExactlyFiveEitherWay) {
  std::vector<double> num = {1}, den = {1, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(5000);
  uint8_t* sp = Subplot({});
  ASSERT_EQ(NyquistResponse(
                ctx, &m,
                ResponseRequest{
                    .list = list, .capacity = 5000, .used = &used, .scale = sp, .styles = &style}),
            kOk);
  const auto r = Records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].code, 2);
  // Nine doubles are the eight of the style and the count; the rest are the x, y and frequency
  // columns. A curve of 100 points therefore has length 309, the four header doubles not included.
  EXPECT_EQ(r[0].length, 3 * r[0].count + 9);
  EXPECT_EQ(r[0].w.front(), 0);
  EXPECT_EQ(r[0].w.back(), HUGE_VAL);
  // The last point is left out because its frequency is infinite and the polynomials cannot be
  // evaluated there. The others are recomputed at s = jw, with real part 0; the integers passed
  // are degrees, not coefficient counts.
  for (int k = 0; k + 1 < r[0].count; ++k) {
    double re = 0, im = 0;
    EvalTransferFunction(num.data(), 0, den.data(), 1, 0, r[0].w[k], &re, &im);
    EXPECT_NEAR(r[0].x[k], re, 1e-9);
    EXPECT_NEAR(r[0].y[k], im, 1e-9);
  }
  for (int axis : {kAxisX, kAxisY}) {
    EXPECT_EQ(AxisLower(sp, axis), -5);
    EXPECT_EQ(AxisUpper(sp, axis), 5);
  }
}

TEST_F(ParametricResponseTest, NyquistWithTwoOutputsReturnsTheDrawnPointsWithoutParameters) {
  std::vector<double> num = {1}, den = {1, 2, 2};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(8000);
  ASSERT_EQ(NyquistResponse(
                ctx, &m,
                ResponseRequest{.list = list, .capacity = 8000, .used = &used, .styles = &style}),
            kOk);
  const auto drawn = Records();
  // A separate counter keeps used as the drawing call left it. The drawn points were already
  // copied out by Records, so it does not matter if this call works over the same storage.
  int32_t none = 0;
  ASSERT_EQ(NyquistResponse(ctx, &m,
                            ResponseRequest{.list = list + 4000,
                                            .capacity = 4000,
                                            .used = &none,
                                            .nargout = 2,
                                            .styles = &style}),
            kOk);
  // The first result lies on top of the stack, so the real parts are popped before the imaginary
  // ones. Swapping these two lines would swap the columns.
  const auto re = PopMatrixRows();
  const auto im = PopMatrixRows();
  ASSERT_EQ(static_cast<int32_t>(re.size()), drawn[0].count);
  for (int32_t k = 0; k < drawn[0].count; ++k) {
    // Exact equality is intended: the returned values must be the very numbers that were drawn,
    // not a second computation that is merely close.
    EXPECT_EQ(re[k][0], drawn[0].x[k]);
    EXPECT_EQ(im[k][0], drawn[0].y[k]);
  }
}

// The pole at s = 0 makes the magnitude grow without bound as the frequency falls, so the upper
// limit cannot follow the data and is expected to be 5.
TEST_F(ParametricResponseTest, NicholsOfAnIntegratorScalesTheMagnitudeUpToFive) {
  std::vector<double> num = {1}, den = {1, 1, 0};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(8000);
  uint8_t* sp = Subplot({});
  ASSERT_EQ(NicholsResponse(
                ctx, &m,
                ResponseRequest{
                    .list = list, .capacity = 8000, .used = &used, .scale = sp, .styles = &style}),
            kOk);
  const auto r = Records();
  EXPECT_EQ(AxisUpper(sp, kAxisY), 5);
  const double smallest = *std::min_element(r[0].y.begin(), r[0].y.end());
  // The lower limits are the smallest stored values themselves, with no rounding outward to a neat
  // number. In a Nichols record x is the phase and y the magnitude.
  EXPECT_EQ(AxisLower(sp, kAxisY), smallest);
  EXPECT_EQ(AxisLower(sp, kAxisX), *std::min_element(r[0].x.begin(), r[0].x.end()));
}

TEST_F(ParametricResponseTest, DiscreteNyquistOverARangeOfAngles) {
  std::vector<double> num = {0.5}, den = {1, -0.5};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  PushOptions({{"Range", {0.1, 1}}});
  double* list = Block(5000);
  int32_t none = 0;
  // With nargout 1 the call returns the angles alone, whereas two outputs return the real and
  // imaginary parts. Position 0 names the option structure just pushed on top of the stack.
  ASSERT_EQ(NyquistResponse(ctx, &m,
                            ResponseRequest{.list = list,
                                            .capacity = 5000,
                                            .used = &none,
                                            .nargout = 1,
                                            .discrete = true,
                                            .optionsPosition = 0,
                                            .styles = &style}),
            kOk);
  const auto w = PopMatrixRows();
  // Both ends of the requested range must appear exactly. Between them the angles may repeat but
  // must not go backwards, hence the comparison with GE further down.
  EXPECT_EQ(w.front()[0], 0.1);
  EXPECT_EQ(w.back()[0], 1);
  for (size_t k = 1; k < w.size(); ++k) EXPECT_GE(w[k][0], w[k - 1][0]);
}

TEST_F(ParametricResponseTest, UserFrequenciesIgnoreTheDelayInNyquistButNotInNichols) {
  std::vector<double> num = {1}, den = {1, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  const double grid[] = {0.5, 1, 2};
  PushOptions({{"Delay", {1}}});
  double* list = Block(5000);
  ASSERT_EQ(NyquistResponse(ctx, &m,
                            ResponseRequest{.list = list,
                                            .capacity = 5000,
                                            .used = &used,
                                            .optionsPosition = 0,
                                            .grid = grid,
                                            .gridLength = 3,
                                            .styles = &style}),
            kOk);
  // The second call finds the same options at position 0, since a drawing call leaves nothing
  // above them, and appends after the first record because used is not cleared in between.
  ASSERT_EQ(NicholsResponse(ctx, &m,
                            ResponseRequest{.list = list,
                                            .capacity = 5000,
                                            .used = &used,
                                            .optionsPosition = 0,
                                            .grid = grid,
                                            .gridLength = 3,
                                            .styles = &style}),
            kOk);
  const auto r = Records();
  ASSERT_EQ(r.size(), 2u);
  for (int k = 0; k < 3; ++k) {
    const double w = grid[k];
    // 1/(1 + jw) splits into 1/(1 + w²) and -w/(1 + w²): at w = 2 the point is (0.2, -0.4), with
    // the delay of 1 having no effect.
    EXPECT_NEAR(r[0].x[k], 1 / (1 + w * w), 1e-15);
    EXPECT_NEAR(r[0].y[k], -w / (1 + w * w), 1e-15);
    EXPECT_EQ(r[0].w[k], w);
    // Here the delay adds -w·1 radians to the phase: at w = 1 it is -0.785 - 1 = -1.785. The
    // magnitude stays 1/sqrt(2), because a pure delay does not change it.
    EXPECT_NEAR(r[1].x[k], -std::atan(w) - w, 1e-15);
    EXPECT_NEAR(r[1].y[k], 1 / std::sqrt(1 + w * w), 1e-15);
  }
}

TEST_F(ParametricResponseTest, AConstantTransferFunctionDrawsAnEmptyCurve) {
  std::vector<double> num = {2}, den = {4};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(5000);
  // The value 2/4 is the same at all frequencies, so there is no curve to trace. Success is still
  // expected, with a record that has its header and style but a count of 0.
  ASSERT_EQ(NyquistResponse(
                ctx, &m,
                ResponseRequest{.list = list, .capacity = 5000, .used = &used, .styles = &style}),
            kOk);
  ASSERT_EQ(NicholsResponse(
                ctx, &m,
                ResponseRequest{.list = list, .capacity = 5000, .used = &used, .styles = &style}),
            kOk);
  const auto r = Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].count, 0);
  EXPECT_EQ(r[1].count, 0);
}

TEST_F(ParametricResponseTest, NyquistNeedsRoomForItsPointLimit) {
  std::vector<double> num = {1}, den = {1, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  // The room is checked against the most points the generator might produce, not against what this
  // simple curve turns out to need, so 800 doubles are refused before the first write.
  double* list = Block(800);
  EXPECT_EQ(
      NyquistResponse(
          ctx, &m, ResponseRequest{.list = list, .capacity = 800, .used = &used, .styles = &style}),
      kKxPlotOverflow);
  EXPECT_EQ(used, 0);
  for (double v : block) EXPECT_EQ(v, kBlockMarker);
}

TEST_F(ParametricResponseTest, RootLocusRecordAndList) {
  std::vector<double> num = {1}, den = {1, 3, 2};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(20000);
  uint8_t* sp = Subplot({});
  ASSERT_EQ(RootLocusResponse(ctx, &m,
                              ResponseRequest{.list = list,
                                              .capacity = 20000,
                                              .used = &used,
                                              .scale = sp,
                                              .styles = &style,
                                              .id = 4}),
            kOk);
  const auto r = Records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].code, 9);
  EXPECT_EQ(r[0].style, Packed(style, true));
  // Two poles give two branches, from -1 and -2. They meet at -1.5, where K = 0.25 makes s² + 3s +
  // 2 + K a perfect square, and then leave the real axis vertically.
  ASSERT_EQ(r[0].branches.size(), 2u);
  for (const auto& b : r[0].branches) {
    bool through = false;
    for (const auto& [x, y] : b) {
      // The meeting point has to be among the stored points of each branch, with an imaginary part
      // of exactly 0, so a trace that merely passes close by fails.
      through |= std::fabs(x + 1.5) < 1e-9 && y == 0;
      double re = 0, im = 0;  // −K = den/num is real and not positive
      // Numerator and denominator are passed in swapped order to obtain den/num. At -1.5 this is
      // 2.25 - 4.5 + 2 = -0.25, that is K = 0.25. The tolerances scale with the size of the value
      // because K grows along the branches.
      EvalTransferFunction(den.data(), 2, num.data(), 0, x, y, &re, &im);
      const double size = std::fabs(re) + std::fabs(im);
      EXPECT_LE(std::fabs(im), 1e-6 * size);
      EXPECT_LE(re, 1e-6 * size);
    }
    EXPECT_TRUE(through);
  }
  // The poles widened the automatic limits.
  EXPECT_EQ(AxisLower(sp, kAxisX), -2);
  EXPECT_EQ(AxisUpper(sp, kAxisX), -1);
  // As results: a list of two complex rows.
  int32_t none = 0;
  ASSERT_EQ(RootLocusResponse(ctx, &m,
                              ResponseRequest{.list = list,
                                              .capacity = 20000,
                                              .used = &none,
                                              .nargout = 1,
                                              .styles = &style,
                                              .id = 4}),
            kOk);
  int32_t count = 0;
  // Exploding the list leaves its elements on the stack, one per branch, and the pop that follows
  // has to remove that same number.
  ASSERT_EQ(ExplodeTopContainer(ctx, &count), kOk);
  EXPECT_EQ(count, 2);
  PopValues(ctx, count);
  // A full block is refused before anything is written.
  list = Block(10);
  used = 0;
  EXPECT_EQ(
      RootLocusResponse(
          ctx, &m,
          ResponseRequest{.list = list, .capacity = 10, .used = &used, .styles = &style, .id = 4}),
      kKxPlotOverflow);
  for (double v : block) EXPECT_EQ(v, kBlockMarker);
}

// Automatic limits take in the traced locus, not only its ends: for
// 0.1(s + 0.5)/(s^2 - 1.5s + 0.7) the branches leave the poles
// 0.75 +- 0.37i on a circle of radius sqrt(1.7) about the zero -0.5 and
// meet the real axis at -0.5 - sqrt(1.7); one goes on toward -infinity,
// held at the edge of the box traced (1.5 times the roots' span, 1.25,
// beyond them).
TEST_F(ParametricResponseTest, RootLocusLimitsTakeInTheBranches) {
  std::vector<double> num = {0.1, 0.05}, den = {1, -1.5, 0.7};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(20000);
  uint8_t* sp = Subplot({});
  ASSERT_EQ(RootLocusResponse(ctx, &m,
                              ResponseRequest{.list = list,
                                              .capacity = 20000,
                                              .used = &used,
                                              .scale = sp,
                                              .styles = &style,
                                              .id = 4}),
            kOk);
  // The squared radius is the denominator at the zero: 0.25 + 0.75 + 0.7 = 1.7. The branches
  // therefore meet the real axis near -0.5 - 1.304 = -1.804.
  const double radius = std::sqrt(1.7);
  EXPECT_LE(AxisLower(sp, kAxisX), -0.5 - radius + 1e-3);
  // The box reaches 1.5 · 1.25 = 1.875 beyond the zero, to -2.375. The lower x limit must lie
  // between that edge and the meeting point at -1.804.
  EXPECT_GE(AxisLower(sp, kAxisX), -0.5 - 1.5 * 1.25 - 1e-9);
  EXPECT_GE(AxisUpper(sp, kAxisX), 0.75);
  // The top and bottom of the circle lie at ±1.304, far outside the poles' ±0.37, so limits taken
  // from the roots alone would fail here.
  EXPECT_LE(AxisLower(sp, kAxisY), -radius + 1e-3);
  EXPECT_GE(AxisUpper(sp, kAxisY), radius - 1e-3);
}

TEST_F(ParametricResponseTest, RootMarkersAndTheRoomTheirScratchNeeds) {
  const double p[] = {1, 0, -1};
  const StyleRecord style = Markers();
  double* list = Block(200);
  uint8_t* sp = Subplot({});
  ASSERT_EQ(
      PlotRootsResponse(
          ResponseRequest{
              .list = list, .capacity = 200, .used = &used, .scale = sp, .styles = &style, .id = 2},
          p, nullptr, 2),
      kOk);
  const auto r = Records();
  ASSERT_EQ(r[0].count, 2);
  // The order in which the roots come out is not part of the contract, so they are sorted before
  // being compared with -1 and 1.
  std::vector<double> roots = r[0].x;
  std::sort(roots.begin(), roots.end());
  EXPECT_NEAR(roots[0], -1, 1e-15);
  EXPECT_NEAR(roots[1], 1, 1e-15);
  EXPECT_EQ(AxisLower(sp, kAxisX), roots[0]);
  EXPECT_EQ(AxisUpper(sp, kAxisX), roots[1]);
  // Two roots take two x and two y values; the other 13 doubles are four of header, eight of style
  // and the count.
  EXPECT_EQ(used, 2 * 2 + 13);
  // A degree-6 polynomial: 5(n + 3) = 45 doubles pass the first check, but
  // the record, the copy and the companion scratch need more.
  const double p6[] = {1, 0, 0, 0, 0, 0, -1};
  // The record alone would take 2·6 + 13 = 25 of these 60 doubles. Refusal shows that scratch
  // space counts against the block, and the markers show that the check comes before the scratch
  // is used.
  list = Block(60);
  used = 0;
  EXPECT_EQ(
      PlotRootsResponse(
          ResponseRequest{.list = list, .capacity = 60, .used = &used, .styles = &style, .id = 2},
          p6, nullptr, 6),
      kKxPlotOverflow);
  for (double v : block) EXPECT_EQ(v, kBlockMarker);
  list = Block(200);
  EXPECT_EQ(
      PlotRootsResponse(
          ResponseRequest{.list = list, .capacity = 200, .used = &used, .styles = &style, .id = 2},
          p6, nullptr, 6),
      kOk);
  EXPECT_EQ(Records()[0].count, 6);
}

}  // namespace
}  // namespace kx::testing
