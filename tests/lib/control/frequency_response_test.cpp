// Bode magnitude and phase and the singular values through the generator
// interface: ranges, grids, records, autoscaling, results and overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/machine/stack.h"
#include "lib/figure_records/scales.h"
#include "tests/lib/control/response_fixture.h"

namespace kx::testing {
namespace {

// Runs small models with known closed-form responses through BodeMagResponse, BodePhaseResponse
// and SigmaResponse. A test builds a model, obtains a block of doubles, pushes options if it needs
// them, and describes the call in a ResponseRequest. When drawing, a call appends curve records to
// the block and advances the used counter, and Records() reads them back. With nargout set, the
// results are popped from the stack instead and the block is only working space. The expected
// numbers are worked out from the transfer function at each frequency.
constexpr double kPi = 3.141592653589793;

class FrequencyResponseTest : public ResponseTest {};

// A curve of 200 points needs 413 doubles here, so with 40 already in use it would end at 453,
// beyond the capacity of 300. The refusal has to come before anything is written, because the
// caller repeats the same call with a larger block.
TEST_F(FrequencyResponseTest, AFullBlockIsRefusedAndLeftAsItWas) {
  std::vector<double> num = {1}, den = {1, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(300);
  // Stands for records already in the block, so the test also shows that a call starts from used
  // and not from 0.
  used = 40;
  EXPECT_EQ(BodeMagResponse(ctx, &m,
                            ResponseRequest{.list = list,
                                            .capacity = 300,
                                            .used = &used,
                                            .scale = Subplot({}),
                                            .styles = &style}),
            kKxPlotOverflow);
  EXPECT_EQ(used, 40);
  // Looks at the whole block, so even a partly written record would show up.
  for (double v : block) EXPECT_EQ(v, kBlockMarker);
  // After the framework enlarges the block the same call succeeds.
  list = Block(1000);
  used = 40;
  EXPECT_EQ(BodeMagResponse(ctx, &m,
                            ResponseRequest{.list = list,
                                            .capacity = 1000,
                                            .used = &used,
                                            .scale = Subplot({}),
                                            .styles = &style}),
            kOk);
  // 413 is 4 more than the record length 2 * 200 + 9 = 409 that the next test reads, so used
  // advances by more than the length stored in the record.
  EXPECT_EQ(used, 40 + 413);
}

// The lag 1/(s + 1) has its corner at 1 rad/s, so the automatic range is 0.1 to 10.
TEST_F(FrequencyResponseTest, LogarithmicAxisFromADecadeBelowToADecadeAbove) {
  std::vector<double> num = {1}, den = {1, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(2000);
  uint8_t* sp = Subplot({.logX = true});
  ASSERT_EQ(BodeMagResponse(ctx, &m,
                            ResponseRequest{.list = list,
                                            .capacity = 2000,
                                            .used = &used,
                                            .scale = sp,
                                            .styles = &style,
                                            .id = 7}),
            kOk);
  const auto r = Records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].code, 1);
  EXPECT_EQ(r[0].id, 7);
  EXPECT_EQ(r[0].index, 1);
  EXPECT_EQ(r[0].length, 2 * 200 + 9);
  EXPECT_EQ(r[0].style, Packed(style, false));
  ASSERT_EQ(r[0].count, 200);
  // The end points are compared exactly, while the inner points below get a tolerance. A grid
  // built purely by repeated multiplication could miss 10 by rounding.
  EXPECT_EQ(r[0].x.front(), 0.1);
  EXPECT_EQ(r[0].x.back(), 10);
  // 200 points make 199 intervals over two decades, so neighbours differ by the factor
  // 100^(1/199), about 1.0234.
  const double ratio = std::pow(100.0, 1.0 / 199);
  for (int k = 0; k < 200; ++k) {
    // The tolerance scales with x, because the grid spans a factor of 100.
    EXPECT_NEAR(r[0].x[k], 0.1 * std::pow(ratio, k), 1e-12 * r[0].x[k]);
    EXPECT_NEAR(r[0].y[k], 1 / std::sqrt(1 + r[0].x[k] * r[0].x[k]), 1e-14);
  }
  // Autoscaling writes the range into the subplot itself and leaves the axis in its automatic
  // state.
  EXPECT_EQ(AxisState(sp, kAxisX), kLimitsAuto);
  EXPECT_EQ(AxisLower(sp, kAxisX), 0.1);
  EXPECT_EQ(AxisUpper(sp, kAxisX), 10);
}

// Same model as on the logarithmic axis, but a linear axis can start at 0, so the 199 steps cover
// 0 to 10 at about 0.05 each.
TEST_F(FrequencyResponseTest, LinearAxisFromZeroEvenlySpaced) {
  std::vector<double> num = {1}, den = {1, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(2000);
  ASSERT_EQ(BodeMagResponse(ctx, &m,
                            ResponseRequest{.list = list,
                                            .capacity = 2000,
                                            .used = &used,
                                            .scale = Subplot({}),
                                            .styles = &style}),
            kOk);
  const auto r = Records();
  ASSERT_EQ(r[0].count, 200);
  const double step = 10.0 / 199;
  EXPECT_EQ(r[0].x.front(), 0);
  EXPECT_EQ(r[0].x.back(), 10);
  for (int k = 1; k < 199; ++k) EXPECT_NEAR(r[0].x[k] - r[0].x[k - 1], step, 1e-13);
}

// 1/s is infinite at w = 0, yet its phase there has to be the limit -π/2 and not the result of a
// division by zero.
TEST_F(FrequencyResponseTest, IntegratorPhaseAtZeroAndTheFinerFirstSteps) {
  std::vector<double> num = {1}, den = {1, 0};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(2000);
  ASSERT_EQ(BodePhaseResponse(ctx, &m,
                              ResponseRequest{.list = list,
                                              .capacity = 2000,
                                              .used = &used,
                                              .scale = Subplot({}),
                                              .styles = &style}),
            kOk);
  const auto r = Records();
  const auto& x = r[0].x;
  const double step = 10.0 / 199;  // the default range [0, 10]
  EXPECT_EQ(x[0], 0);
  EXPECT_DOUBLE_EQ(r[0].y[0], -kPi / 2);
  // Ten steps of a tenth reach only x[10] = step, nine steps behind an even grid. Full steps then
  // lead to x[189] = 180 * step, and the nine double steps up to k = 198 make up the difference:
  // 180 + 18 = 198. The number of points and the end of the range thus stay the same.
  for (int k = 1; k <= 10; ++k) EXPECT_NEAR(x[k] - x[k - 1], step / 10, 1e-15);
  EXPECT_NEAR(x[11] - x[10], step, 1e-14);
  for (int k = 190; k <= 198; ++k) EXPECT_NEAR(x[k] - x[k - 1], 2 * step, 1e-13);
  EXPECT_NEAR(x[198], 198 * step, 1e-12);
  EXPECT_EQ(x[199], 10);
  for (double y : r[0].y) EXPECT_NEAR(y, -kPi / 2, 1e-15);
}

// 1/(s + 1)³ has the phase -3 atan(w), which passes -π at w = √3. An angle reduced to (-π, π]
// would jump by 2π there, so the curve has to be continued across that point.
TEST_F(FrequencyResponseTest, PhaseOfThreeLagsRunsWithoutJumps) {
  std::vector<double> num = {1}, den = {1, 3, 3, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(2000);
  ASSERT_EQ(BodePhaseResponse(ctx, &m,
                              ResponseRequest{.list = list,
                                              .capacity = 2000,
                                              .used = &used,
                                              .scale = Subplot({.logX = true}),
                                              .styles = &style}),
            kOk);
  const auto r = Records();
  const auto& y = r[0].y;
  for (size_t k = 0; k < y.size(); ++k) {
    EXPECT_NEAR(y[k], -3 * std::atan(r[0].x[k]), 1e-12);
    if (k > 0) {
      // The true phase changes by at most about 0.035 between neighbours, near w = 1, so 0.1
      // leaves room for the slope but not for a jump of 2π.
      EXPECT_LT(std::fabs(y[k] - y[k - 1]), 0.1);
    }
  }
  EXPECT_LT(y.back(), -4.2);  // towards −3π/2
}

// The model is 0.5/(z - 0.5), evaluated on the unit circle at z = e^{jwTs}.
TEST_F(FrequencyResponseTest, DiscreteModelUpToTheNyquistFrequencyAndDelayIgnored) {
  std::vector<double> num = {0.5}, den = {1, -0.5};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(2000);
  ASSERT_EQ(BodeMagResponse(ctx, &m,
                            ResponseRequest{.list = list,
                                            .capacity = 2000,
                                            .used = &used,
                                            .scale = Subplot({}),
                                            .discrete = true,
                                            .Ts = 0.1,
                                            .styles = &style}),
            kOk);
  const auto r = Records();
  // The range ends at π/Ts, about 31.4 for Ts = 0.1, which corresponds to z = -1. The last gain is
  // therefore 0.5/|-1 - 0.5| = 1/3.
  EXPECT_NEAR(r[0].x.back(), kPi / 0.1, 1e-12);
  EXPECT_NEAR(r[0].y.front(), 1, 1e-15);  // the gain at z = 1
  EXPECT_NEAR(r[0].y.back(), 0.5 / 1.5, 1e-15);
}

// A gain of 1 with a delay of 1 is e^{-jw}, so the phase is simply -w. The last point, 4.5, lies
// beyond π and must stay at -4.5 instead of wrapping to about 1.78.
TEST_F(FrequencyResponseTest, DelayTurnsThePhaseLinearly) {
  std::vector<double> num = {1}, den = {1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  PushOptions({{"Delay", {1}}});
  double* list = Block(2000);
  // A grid passed in the request takes the place of the automatic range and is used as given,
  // uneven spacing included.
  const double grid[] = {0, 1, 2, 3, 4.5};
  ASSERT_EQ(BodePhaseResponse(ctx, &m,
                              ResponseRequest{.list = list,
                                              .capacity = 2000,
                                              .used = &used,
                                              .scale = Subplot({}),
                                              .optionsPosition = 0,
                                              .grid = grid,
                                              .gridLength = 5,
                                              .styles = &style}),
            kOk);
  const auto r = Records();
  ASSERT_EQ(r[0].count, 5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(r[0].x[k], grid[k]);
    EXPECT_NEAR(r[0].y[k], -grid[k], 1e-14);
  }
}

// The same model is drawn twice into one block, first with a Delay option and then without
// options, and both phase curves have to agree exactly.
TEST_F(FrequencyResponseTest, ADiscreteDelayIsIgnoredWithAWarningOncePerCall) {
  std::vector<double> num = {0.5}, den = {1, -0.5};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  const double grid[] = {0.5, 1, 2};
  PushOptions({{"Delay", {2}}});
  double* list = Block(2000);
  ASSERT_EQ(BodePhaseResponse(ctx, &m,
                              ResponseRequest{.list = list,
                                              .capacity = 2000,
                                              .used = &used,
                                              .discrete = true,
                                              .optionsPosition = 0,
                                              .grid = grid,
                                              .gridLength = 3,
                                              .styles = &style}),
            kOk);
  // Comparing the whole text shows that the warning appears once for the call and not once for
  // each of the three frequencies. It is checked before the second call, so that only the first
  // can have produced it.
  EXPECT_EQ(console.err, "Delay option is ignored for discrete-time responses.\n");
  ASSERT_EQ(BodePhaseResponse(ctx, &m,
                              ResponseRequest{.list = list,
                                              .capacity = 2000,
                                              .used = &used,
                                              .discrete = true,
                                              .grid = grid,
                                              .gridLength = 3,
                                              .styles = &style}),
            kOk);
  const auto r = Records();
  EXPECT_EQ(r[0].y, r[1].y);
}

// A range needs a lower and an upper end; a vector of another length is refused with used still at
// 0, so no record is counted.
TEST_F(FrequencyResponseTest, RangeWithThreeElementsIsRefused) {
  std::vector<double> num = {1}, den = {1, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  PushOptions({{"Range", {1, 2, 3}}});
  double* list = Block(2000);
  EXPECT_EQ(BodeMagResponse(ctx, &m,
                            ResponseRequest{.list = list,
                                            .capacity = 2000,
                                            .used = &used,
                                            .optionsPosition = 0,
                                            .styles = &style}),
            kErrBadSize);
  EXPECT_EQ(used, 0);
}

// A = diag(-1, -2) with B and C the identity gives the diagonal response 1/(s + 1), 1/(s + 2). Its
// singular values are therefore the two magnitudes, 1 and 0.5 at w = 0, and the larger one comes
// first at every frequency.
TEST_F(FrequencyResponseTest, SingularValuesOfTwoInputsAreTwoCurvesAndTheirResults) {
  std::vector<double> A = {-1, 0, 0, -2}, B = {1, 0, 0, 1}, C = {1, 0, 0, 1};
  LtiModel m = Ss(A, B, C, nullptr, 2, 2, 2);
  // One style per curve, in the order of the singular values.
  const StyleRecord styles[2] = {Line(), Markers()};
  double* list = Block(4000);
  ASSERT_EQ(SigmaResponse(ctx, &m,
                          ResponseRequest{.list = list,
                                          .capacity = 4000,
                                          .used = &used,
                                          .scale = Subplot({}),
                                          .styles = styles}),
            kOk);
  const auto r = Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].style, Packed(styles[1], false));
  EXPECT_EQ(r[0].x, r[1].x);
  for (int k = 0; k < 200; ++k) {
    const double w = r[0].x[k];
    EXPECT_NEAR(r[0].y[k], 1 / std::sqrt(1 + w * w), 1e-13);
    EXPECT_NEAR(r[1].y[k], 1 / std::sqrt(4 + w * w), 1e-13);
  }
  // The same with two outputs: Y (200 x 2) first, then the frequencies.
  std::vector<double> A2 = {-1, 0, 0, -2}, B2 = {1, 0, 0, 1}, C2 = {1, 0, 0, 1};
  // Built from fresh arrays, so this call does not depend on what the first one did with the
  // storage of its model.
  LtiModel m2 = Ss(A2, B2, C2, nullptr, 2, 2, 2);
  int32_t scratchUsed = 0;
  ASSERT_EQ(SigmaResponse(ctx, &m2,
                          ResponseRequest{.list = list,
                                          .capacity = 4000,
                                          .used = &scratchUsed,
                                          .nargout = 2,
                                          .styles = styles}),
            kOk);
  // The block lent to the call serves as scratch, so no record is counted.
  EXPECT_EQ(scratchUsed, 0);
  // The values lie on top of the frequencies, so Y has to be popped first. Its rows are
  // frequencies and its columns singular values.
  const auto Y = PopMatrixRows();
  const auto w = PopMatrixRows();
  ASSERT_EQ(Y.size(), 200u);
  ASSERT_EQ(Y[0].size(), 2u);
  ASSERT_EQ(w[0].size(), 1u);
  // Exact equality: returned results and drawn records have to come from the same grid and the
  // same computation.
  EXPECT_EQ(w[5][0], r[0].x[5]);
  EXPECT_EQ(Y[5][1], r[1].y[5]);
}

// The poles are at -100 and -200, and the entries of A range from 1 to 20000 in size, which makes
// the state-space evaluation sensitive to scaling.
TEST_F(FrequencyResponseTest, StateSpaceBodeEqualsTheTransferFunctionAfterBalancing) {
  // (s + 3)/(s² + 300s + 20000) in companion form, badly scaled.
  std::vector<double> A = {-300, -20000, 1, 0}, B = {1, 0}, C = {1, 3};
  std::vector<double> num = {1, 3}, den = {1, 300, 20000};
  LtiModel ss = Ss(A, B, C, nullptr, 2, 1, 1);
  LtiModel tf = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(4000);
  uint8_t* sp = Subplot({.logX = true});
  ASSERT_EQ(BodeMagResponse(
                ctx, &ss,
                ResponseRequest{
                    .list = list, .capacity = 4000, .used = &used, .scale = sp, .styles = &style}),
            kOk);
  ASSERT_EQ(BodeMagResponse(
                ctx, &tf,
                ResponseRequest{
                    .list = list, .capacity = 4000, .used = &used, .scale = sp, .styles = &style}),
            kOk);
  const auto r = Records();
  ASSERT_EQ(r.size(), 2u);
  // Points are compared index by index, so both forms must also arrive at the same frequencies.
  // The tolerance is relative because the gains are small: 3/20000 = 1.5e-4 at s = 0.
  for (int k = 0; k < 200; ++k) EXPECT_NEAR(r[0].y[k], r[1].y[k], 1e-12 * r[1].y[k]);
}

// The magnitudes at 1, 2 and 3 are about 0.71, 0.45 and 0.32, so neither 0 nor 1 would be a limit
// if only the data counted. On a linear axis the stems stand on 0.
TEST_F(FrequencyResponseTest, StemsTakeTheBaselineIntoTheAutomaticLimits) {
  std::vector<double> num = {1}, den = {1, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Stems();
  const double grid[] = {1, 2, 3};
  double* list = Block(2000);
  uint8_t* sp = Subplot({});
  ASSERT_EQ(BodeMagResponse(ctx, &m,
                            ResponseRequest{.list = list,
                                            .capacity = 2000,
                                            .used = &used,
                                            .scale = sp,
                                            .grid = grid,
                                            .gridLength = 3,
                                            .styles = &style}),
            kOk);
  EXPECT_EQ(AxisLower(sp, kAxisY), 0);
  // In decibels the baseline is 0 dB. The limit is kept as a magnitude, hence 1 and not 0, and it
  // lies above the data, so the stems hang down from it.
  sp = Subplot({.dbY = true});
  ASSERT_EQ(BodeMagResponse(ctx, &m,
                            ResponseRequest{.list = list,
                                            .capacity = 2000,
                                            .used = &used,
                                            .scale = sp,
                                            .grid = grid,
                                            .gridLength = 3,
                                            .styles = &style}),
            kOk);
  EXPECT_EQ(AxisUpper(sp, kAxisY), 1);  // every magnitude is below 1
  EXPECT_LT(AxisLower(sp, kAxisY), 1);
}

// With no scale in the request there is nothing to draw, and the results and the working block
// have to share the free data space.
TEST_F(FrequencyResponseTest, WithoutAFigureTheBlockInTheFreeDataSpaceServesAsScratch) {
  std::vector<double> num = {1}, den = {1, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  int64_t bytes = 0;
  double* free = nullptr;
  GetFreeDataSpace(ctx, &bytes, &free);
  // bytes / 16 is half the number of doubles: 1600 bytes hold 200 doubles, of which 100 form the
  // upper half. The lower half stays free for the results.
  const int32_t half = static_cast<int32_t>(bytes / 16);
  double* list = free + half;  // the upper half
  int32_t scratchUsed = 0;
  ASSERT_EQ(BodeMagResponse(ctx, &m,
                            ResponseRequest{.list = list,
                                            .capacity = half,
                                            .used = &scratchUsed,
                                            .nargout = 1,
                                            .styles = &style}),
            kOk);
  const auto Y = PopMatrixRows();
  ASSERT_EQ(Y.size(), 200u);
  // The last point of the automatic range is w = 10, where the gain is 1/√(1 + 100).
  EXPECT_NEAR(Y[199][0], 1 / std::sqrt(101.0), 1e-15);
  // A block that leaves no room below it for the results is refused.
  EXPECT_EQ(BodeMagResponse(ctx, &m,
                            ResponseRequest{.list = free + 8,
                                            .capacity = 2000,
                                            .used = &scratchUsed,
                                            .nargout = 1,
                                            .styles = &style}),
            kErrDataOverflow);
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

// Zero has no place on a logarithmic axis, so the lower end is replaced by the upper end divided
// by 10⁴: a range of 0 to 10 is drawn from 0.001 to 10.
TEST_F(FrequencyResponseTest, ALogarithmicGridOverARangeFromZeroKeepsFourDecades) {
  std::vector<double> num = {1}, den = {1, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  PushOptions({{"Range", {0, 10}}});
  double* list = Block(2000);
  ASSERT_EQ(BodeMagResponse(ctx, &m,
                            ResponseRequest{.list = list,
                                            .capacity = 2000,
                                            .used = &used,
                                            .scale = Subplot({.logX = true}),
                                            .optionsPosition = 0,
                                            .styles = &style}),
            kOk);
  const auto r = Records();
  EXPECT_DOUBLE_EQ(r[0].x.front(), 1e-3);
  EXPECT_EQ(r[0].x.back(), 10);
  for (double y : r[0].y) EXPECT_TRUE(std::isfinite(y));
}

}  // namespace
}  // namespace kx::testing
