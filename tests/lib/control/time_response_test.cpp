// Step and impulse responses, hstep, lsim and dlsim through the generator
// interface.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/values/push.h"
#include "lib/figure_records/scales.h"
#include "tests/engine/core/counting_stop.h"
#include "tests/lib/control/response_fixture.h"

namespace kx::testing {
namespace {

// Checks the time-domain generators against exponentials, ramps and difference equations worked
// out by hand. A test sets up the block, optionally pushes options or gives a subplot, calls a
// generator and reads the points back through Records; where one block serves several runs, used
// is cleared so that the next record starts at the front. Continuous step and impulse curves that
// start at or before time 0 carry two leading drawing points, so their sample k sits at index k +
// 2. The last two tests interrupt the generators and expect used to stay 0.
class TimeResponseTest : public ResponseTest {};

TEST_F(TimeResponseTest, StepOfAFirstOrderLagOverItsDefaultSpan) {
  std::vector<double> num = {1}, den = {1, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(2000);
  uint8_t* sp = Subplot({});
  ASSERT_EQ(StepResponse(
                ctx, &m,
                ResponseRequest{
                    .list = list, .capacity = 2000, .used = &used, .scale = sp, .styles = &style}),
            kOk);
  const auto r = Records();
  ASSERT_EQ(r.size(), 1u);
  // The default span of this lag is 10, cut into 200 steps of 0.05. That gives 201 samples, and
  // the two leading points bring the count to 203.
  ASSERT_EQ(r[0].count, 203);
  EXPECT_EQ(r[0].x[0], 0);
  EXPECT_EQ(r[0].y[0], 0);
  // Both leading points fall on the origin here, because there is neither a negative start nor a
  // delay to draw before the response. They are still stored, so the index offset of 2 holds.
  EXPECT_EQ(r[0].x[1], 0);
  EXPECT_EQ(r[0].y[1], 0);
  for (int k = 0; k <= 200; ++k) {
    EXPECT_NEAR(r[0].x[2 + k], 0.05 * k, 1e-12);
    EXPECT_NEAR(r[0].y[2 + k], 1 - std::exp(-0.05 * k), 1e-12);
  }
  EXPECT_NEAR(r[0].y.back(), 1 - std::exp(-10.0), 1e-14);
  // The upper limit is the end of the span itself, not a value rounded up from it.
  EXPECT_EQ(AxisUpper(sp, kAxisX), 10);
}

TEST_F(TimeResponseTest, RangesBeforeZeroAfterZeroAndWithADelay) {
  std::vector<double> num = {1}, den = {1, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(4000);
  // A negative start draws a flat stretch ahead of the step. The offset of 0.5 is added to the
  // whole curve, that stretch included.
  PushOptions({{"Range", {-2, 8}}, {"Offset", {0.5}}});
  ASSERT_EQ(StepResponse(ctx, &m,
                         ResponseRequest{.list = list,
                                         .capacity = 4000,
                                         .used = &used,
                                         .optionsPosition = 0,
                                         .styles = &style}),
            kOk);
  auto r = Records();
  ASSERT_EQ(r[0].count, 203);
  EXPECT_EQ(r[0].x[0], -2);
  EXPECT_EQ(r[0].x[1], 0);
  EXPECT_EQ(r[0].y[0], 0.5);
  EXPECT_EQ(r[0].y[1], 0.5);
  // The samples start at time 0 and cover the full length of the range, 8 - (-2) = 10, so the last
  // one lies at 10. The final value is the lag's 1 - e^-10 raised by the offset.
  EXPECT_NEAR(r[0].x.back(), 10, 1e-12);
  EXPECT_NEAR(r[0].y.back(), 0.5 + 1 - std::exp(-10.0), 1e-12);

  used = 0;
  // The new options go on top of the older ones, so position 0 refers to this pair.
  PushOptions({{"Range", {1, 51}}});
  ASSERT_EQ(StepResponse(ctx, &m,
                         ResponseRequest{.list = list,
                                         .capacity = 4000,
                                         .used = &used,
                                         .optionsPosition = 0,
                                         .styles = &style}),
            kOk);
  r = Records();
  // A range that begins after time 0 has no flat stretch to draw, so the two leading points are
  // absent and sample k is at index k. The step is 50/200 = 0.25, which a double holds exactly.
  ASSERT_EQ(r[0].count, 201);
  EXPECT_EQ(r[0].x[0], 1);
  EXPECT_EQ(r[0].x[1] - r[0].x[0], 0.25);
  EXPECT_EQ(r[0].x.back(), 51);
  // The first drawn value is 1 - e^-1 = 0.632 and not 0: the step still happens at time 0, and the
  // range only chooses the part that is shown.
  EXPECT_NEAR(r[0].y[0], 1 - std::exp(-1.0), 1e-14);

  used = 0;
  PushOptions({{"Range", {0, 10}}, {"Delay", {1}}});
  ASSERT_EQ(StepResponse(ctx, &m,
                         ResponseRequest{.list = list,
                                         .capacity = 4000,
                                         .used = &used,
                                         .optionsPosition = 0,
                                         .styles = &style}),
            kOk);
  r = Records();
  ASSERT_EQ(r[0].count, 203);
  EXPECT_EQ(r[0].x[0], 0);
  // The delay moves the start of the samples to 1, and the leading points join time 0 to it. The
  // samples then run over the length of 10 from there, ending at 11.
  EXPECT_EQ(r[0].x[1], 1);
  EXPECT_EQ(r[0].x[2], 1);
  EXPECT_NEAR(r[0].x.back(), 11, 1e-12);
  // Index 12 is sample 10, at 1 + 10 · 0.05 = 1.5. The response has been running for 0.5 by then
  // and has reached 0.393.
  EXPECT_NEAR(r[0].y[12], 1 - std::exp(-0.5), 1e-12);  // t = 1.5
}

TEST_F(TimeResponseTest, ImpulseOfAnIntegratorIsTheStepOfOne) {
  std::vector<double> num = {1}, den = {1, 0};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(4000);
  // An explicit range is needed because a pole at the origin has no decay from which a default
  // span could be taken.
  PushOptions({{"Range", {0, 10}}});
  ASSERT_EQ(ImpulseResponse(ctx, &m,
                            ResponseRequest{.list = list,
                                            .capacity = 4000,
                                            .used = &used,
                                            .optionsPosition = 0,
                                            .styles = &style}),
            kOk);
  const auto r = Records();
  // The impulse response of 1/s is 1 from time 0 onward. The loop begins at 2 to pass over the
  // leading points.
  for (int k = 2; k < r[0].count; ++k) EXPECT_EQ(r[0].y[k], 1);
  // An impulse of 1/(s + 1) is e^-t.
  std::vector<double> lag = {1, 1};
  LtiModel g = Tf(num, lag);
  // Clearing used puts the second record at the front of the block, so e[0] is the lag's response
  // and not the integrator's.
  used = 0;
  ASSERT_EQ(ImpulseResponse(
                ctx, &g,
                ResponseRequest{.list = list, .capacity = 4000, .used = &used, .styles = &style}),
            kOk);
  const auto e = Records();
  for (int k = 2; k < e[0].count; ++k) EXPECT_NEAR(e[0].y[k], std::exp(-e[0].x[k]), 1e-12);
}

TEST_F(TimeResponseTest, DiscreteLayoutsFollowTheFirstStyle) {
  std::vector<double> num = {1}, den = {1, -0.5};
  LtiModel m = Tf(num, den);
  double* list = Block(4000);
  const StyleRecord stairs = Stairs();
  // No Ts is given, and the times expected further down are whole numbers, so the default period
  // is 1.
  ASSERT_EQ(
      StepResponse(
          ctx, &m,
          ResponseRequest{
              .list = list, .capacity = 4000, .used = &used, .discrete = true, .styles = &stairs}),
      kOk);
  auto r = Records();
  // Default span: 10/ln 2 = 14.43, so N_s = 15 samples after 0.
  ASSERT_EQ(r[0].count, 2 * 15 + 3);
  EXPECT_EQ(r[0].x[0], 0);
  // A stairs record has two leading points, then two points for each of the 15 periods and one
  // closing point: 2 + 30 + 1 = 33.
  EXPECT_EQ(r[0].x[1], 0);
  // y_k = 2(1 − 0.5^k): held flat over each period.
  for (int k = 0; k < 15; ++k) {
    // The pair at 2 + 2k and 3 + 2k carries y_k across the period, and the next point has the same
    // time as the second of them, which draws the vertical riser at k + 1.
    EXPECT_EQ(r[0].y[2 + 2 * k], r[0].y[3 + 2 * k]);
    EXPECT_EQ(r[0].x[3 + 2 * k], k + 1);
    EXPECT_EQ(r[0].x[4 + 2 * k], k + 1);
  }
  EXPECT_EQ(r[0].y[2], 0);  // y_0 = 0 (a delay of one sample)
  EXPECT_EQ(r[0].y[4], 1);
  EXPECT_EQ(r[0].y[6], 1.5);
  used = 0;
  const StyleRecord markers = Markers();
  ASSERT_EQ(
      StepResponse(
          ctx, &m,
          ResponseRequest{
              .list = list, .capacity = 4000, .used = &used, .discrete = true, .styles = &markers}),
      kOk);
  r = Records();
  // Markers get one point for each of the samples 0 to 15, with no leading points and no doubled
  // ones, so the index is the sample number.
  ASSERT_EQ(r[0].count, 16);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(r[0].x[k], k);
  // y_3 = 2(1 - 0.125) = 1.75. The values are sums of powers of two, which lets these checks ask
  // for exact equality.
  EXPECT_EQ(r[0].y[3], 1.75);
}

TEST_F(TimeResponseTest, ADiscreteRangeOfTooManySamplesIsRefused) {
  std::vector<double> num = {1}, den = {1, -0.5};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(4000);
  // With the default period of 1 this range asks for about two million samples.
  PushOptions({{"Range", {0, 2e6}}});
  EXPECT_EQ(StepResponse(ctx, &m,
                         ResponseRequest{.list = list,
                                         .capacity = 4000,
                                         .used = &used,
                                         .discrete = true,
                                         .optionsPosition = 0,
                                         .styles = &style}),
            kErrObjTooLarge);
  // The structure is still on the stack after the refusal, and is taken off before the next one is
  // pushed.
  PopValues(ctx, 1);
  // Dividing 1e300 by a period of 1e-300 overflows to infinity, which has no integer value. The
  // size has to be judged while it is still a double, before any conversion to a count.
  PushOptions({{"Range", {0, 1e300}}});
  EXPECT_EQ(StepResponse(ctx, &m,
                         ResponseRequest{.list = list,
                                         .capacity = 4000,
                                         .used = &used,
                                         .discrete = true,
                                         .Ts = 1e-300,
                                         .optionsPosition = 0,
                                         .styles = &style}),
            kErrObjTooLarge);
  // One check serves both calls, since used was 0 at the start and neither refusal may advance it.
  EXPECT_EQ(used, 0);
}

TEST_F(TimeResponseTest, TwoOutputsShareTheirTimesAndComeBackAsColumns) {
  // The two states do not interact: output 1 is 1/(s + 1) and output 2 is 2/(s + 2). Both settle
  // at 1, the second twice as fast.
  std::vector<double> A = {-1, 0, 0, -2}, B = {1, 1}, C = {1, 0, 0, 2};
  LtiModel m = Ss(A, B, C, nullptr, 2, 1, 2);
  // One style per output is supplied, as the call draws a curve for each.
  const StyleRecord styles[2] = {Line(), Line()};
  double* list = Block(4000);
  ASSERT_EQ(StepResponse(
                ctx, &m,
                ResponseRequest{.list = list, .capacity = 4000, .used = &used, .styles = styles}),
            kOk);
  const auto r = Records();
  ASSERT_EQ(r.size(), 2u);
  // Both curves must use the same time values exactly, which is what allows a single time column
  // to be returned for them.
  EXPECT_EQ(r[0].x, r[1].x);
  // Default span 10 + 5; output 2 is 2·(1 − e^{-2t})/2.
  EXPECT_NEAR(r[0].x.back(), 15, 1e-12);
  for (int k = 2; k < r[0].count; ++k) {
    EXPECT_NEAR(r[0].y[k], 1 - std::exp(-r[0].x[k]), 1e-12);
    EXPECT_NEAR(r[1].y[k], 1 - std::exp(-2 * r[1].x[k]), 1e-12);
  }
  std::vector<double> A2 = A, B2 = B, C2 = C;
  LtiModel m2 = Ss(A2, B2, C2, nullptr, 2, 1, 2);
  // A counter of its own lets this call start from 0 while the drawn records in r, already copied,
  // serve as the reference.
  int32_t none = 0;
  ASSERT_EQ(StepResponse(
                ctx, &m2,
                ResponseRequest{
                    .list = list, .capacity = 4000, .used = &none, .nargout = 2, .styles = styles}),
            kOk);
  // The outputs are on top of the stack and the times below them, so y has to be popped first.
  // Each row of y is one sample and each column one output.
  const auto y = PopMatrixRows();
  const auto t = PopMatrixRows();
  // The outputs are the 201 samples: the two drawing points before the
  // response starts are left out.
  ASSERT_EQ(y.size(), 201u);
  ASSERT_EQ(y[0].size(), 2u);
  EXPECT_EQ(t[0][0], 0);
  // Row 100 of the results corresponds to drawn point 102, because of the two leading points. Its
  // time is half the span of 15, that is 7.5.
  EXPECT_EQ(t[100][0], r[0].x[102]);
  EXPECT_EQ(y[100][1], r[1].y[102]);
}

TEST_F(TimeResponseTest, PolesAtTheOriginGiveASpanOfZero) {
  // The double pole at 0 never decays, so it adds nothing to the default span and all samples fall
  // on the same instant.
  std::vector<double> num = {1}, den = {1, 0, 0};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  double* list = Block(4000);
  PushOptions({{"Delay", {2}}});
  ASSERT_EQ(StepResponse(ctx, &m,
                         ResponseRequest{.list = list,
                                         .capacity = 4000,
                                         .used = &used,
                                         .optionsPosition = 0,
                                         .styles = &style}),
            kOk);
  const auto r = Records();
  // With a delay of 2 the samples collapse onto time 2, and only the start of the flat stretch
  // before them is at 0. The call still has to succeed and not divide by the empty span.
  for (double x : r[0].x) EXPECT_TRUE(x == 2 || x == 0);
}

TEST_F(TimeResponseTest, HstepOfAHeldLagOverTheDefaultRange) {
  // Each polynomial pair is given with its degrees. The first pair is the discrete part H, here 1,
  // and the second the continuous part G, here 1/(s + 1).
  const double one[] = {1};
  const double lag[] = {1, 1};
  const StyleRecord style = Line();
  double* list = Block(4000);
  uint8_t* sp = Subplot({});
  ASSERT_EQ(HstepResponse(ctx,
                          ResponseRequest{.list = list,
                                          .capacity = 4000,
                                          .used = &used,
                                          .scale = sp,
                                          .styles = &style,
                                          .id = 3},
                          TransferPolynomials{one, 0, one, 0}, TransferPolynomials{one, 0, lag, 1}),
            kOk);
  const auto r = Records();
  // The samples run from 0 to 20 in steps of 0.1, which is 201 of them plus two leading points. A
  // step held between sampling instants is still the same step, so the lag's own response is exact
  // here.
  ASSERT_EQ(r[0].count, 203);
  // The id given in the request must reach the record unchanged.
  EXPECT_EQ(r[0].id, 3);
  for (int k = 0; k <= 200; ++k) {
    EXPECT_NEAR(r[0].x[2 + k], 0.1 * k, 1e-12);
    EXPECT_NEAR(r[0].y[2 + k], 1 - std::exp(-0.1 * k), 1e-12);
  }
}

TEST_F(TimeResponseTest, HstepOverAVisibleRangeAndADelayedStaircase) {
  const double one[] = {1};
  const double lag[] = {1, 1};
  const StyleRecord style = Line();
  double* list = Block(4000);
  // Fixed x limits take the place of the default range, so only the visible part of the response
  // is computed into the record.
  uint8_t* sp = Subplot({.xLimits = true, .x0 = 2.5, .x1 = 7.5});
  ASSERT_EQ(HstepResponse(
                ctx,
                ResponseRequest{
                    .list = list, .capacity = 4000, .used = &used, .scale = sp, .styles = &style},
                TransferPolynomials{one, 0, one, 0}, TransferPolynomials{one, 0, lag, 1}),
            kOk);
  auto r = Records();
  // v = 33, k0 = 82, kf = 248.
  ASSERT_EQ(r[0].count, 248 - 82 + 1);
  EXPECT_DOUBLE_EQ(r[0].x.front(), 82.0 / 33);
  EXPECT_DOUBLE_EQ(r[0].x.back(), 248.0 / 33);
  // H = 0.5/(z − 0.5), G = 1: steps of v = 10 fine samples, the first
  // delayed by one period.
  used = 0;
  const double half[] = {0.5};
  const double pole[] = {1, -0.5};
  ASSERT_EQ(
      HstepResponse(ctx,
                    ResponseRequest{.list = list,
                                    .capacity = 4000,
                                    .used = &used,
                                    .scale = Subplot({.xLimits = true, .x0 = 0, .x1 = 20}),
                                    .styles = &style},
                    TransferPolynomials{half, 0, pole, 1}, TransferPolynomials{one, 0, one, 0}),
      kOk);
  r = Records();
  const auto& y = r[0].y;
  // Twenty periods of ten fine samples give 201 points including both ends, and the two leading
  // points come on top.
  ASSERT_EQ(r[0].count, 2 + 201);
  // The held output follows y_{k+1} = 0.5·y_k + 0.5 from rest: 0 in the first period, then 0.5,
  // then 0.75. Each value fills ten fine samples because G = 1 passes the staircase through
  // unchanged.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(y[2 + k], 0);
  for (int k = 10; k < 20; ++k) EXPECT_NEAR(y[2 + k], 0.5, 1e-15);
  for (int k = 20; k < 30; ++k) EXPECT_NEAR(y[2 + k], 0.75, 1e-15);
}

TEST_F(TimeResponseTest, HstepWithoutASamplingPeriodInRangeDrawsAnEmptyCurve) {
  const double one[] = {1};
  const double integrator[] = {1, -1};  // z = 1
  const double origin[] = {1, 0};       // s = 0
  const StyleRecord style = Line();
  double* list = Block(4000);
  // Neither z = 1 nor s = 0 decays, so there is no settling time to build a range from. The call
  // succeeds all the same.
  ASSERT_EQ(HstepResponse(ctx,
                          ResponseRequest{.list = list,
                                          .capacity = 4000,
                                          .used = &used,
                                          .scale = Subplot({}),
                                          .styles = &style},
                          TransferPolynomials{one, 0, integrator, 1},
                          TransferPolynomials{one, 0, origin, 1}),
            kOk);
  const auto r = Records();
  // The record is present with a count of 0, so its place in the list is kept even though it has
  // no points.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].count, 0);
}

TEST_F(TimeResponseTest, DlsimRunsTheDifferenceEquation) {
  std::vector<double> num = {1}, den = {1, -0.5};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  // A single unit sample followed by zeros makes the output the impulse response of the model.
  const double u[] = {1, 0, 0, 0};
  double* list = Block(2000);
  ASSERT_EQ(
      LsimResponse(
          ctx, &m,
          ResponseRequest{
              .list = list, .capacity = 2000, .used = &used, .discrete = true, .styles = &style},
          LsimSamples{.N = 4, .times = nullptr, .input = u, .x0 = nullptr}),
      kOk);
  const auto r = Records();
  ASSERT_EQ(r[0].count, 4);
  // The equation is y_k = 0.5·y_{k-1} + u_{k-1}, starting at rest. The unit input shows up one
  // sample later as 1 and is then halved twice.
  const double want[] = {0, 1, 0.5, 0.25};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(r[0].x[k], k);
    EXPECT_EQ(r[0].y[k], want[k]);
  }
  used = 0;
  const StyleRecord stairs = Stairs();
  ASSERT_EQ(
      LsimResponse(
          ctx, &m,
          ResponseRequest{
              .list = list, .capacity = 2000, .used = &used, .discrete = true, .styles = &stairs},
          LsimSamples{.N = 4, .times = nullptr, .input = u, .x0 = nullptr}),
      kOk);
  // With stairs each of the four samples is held for a period and so takes two points. There are
  // no leading points here, unlike in the step response.
  EXPECT_EQ(Records()[0].count, 8);
}

TEST_F(TimeResponseTest, LsimResamplesOrUsesTheUsersUniformGrid) {
  std::vector<double> num = {1}, den = {1, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  std::vector<double> t(11), u(11, 1.0);
  // Eleven whole-number times from 0 to 10 are too coarse for a smooth curve, so the generator
  // works on a finer grid of its own.
  for (int i = 0; i < 11; ++i) t[i] = i;
  double* list = Block(8000);
  ASSERT_EQ(
      LsimResponse(ctx, &m,
                   ResponseRequest{.list = list, .capacity = 8000, .used = &used, .styles = &style},
                   LsimSamples{.N = 11, .times = t.data(), .input = u.data(), .x0 = nullptr}),
      kOk);
  auto r = Records();
  // The span of 10 is cut into 200 steps of 0.05, which gives 201 points. An lsim curve has no
  // leading points, so index 0 is the sample at time 0.
  ASSERT_EQ(r[0].count, 201);
  EXPECT_NEAR(r[0].x[1], 0.05, 1e-15);
  // The first-order hold is exact for an input linear between samples, and
  // the system is at rest at time 0: the samples are those of 1 − e^-t.
  auto stepResponse = [](double time) { return 1 - std::exp(-time); };
  EXPECT_EQ(r[0].y[0], 0);
  for (int k = 0; k <= 200; ++k) EXPECT_NEAR(r[0].y[k], stepResponse(r[0].x[k]), 1e-10) << k;
  // 1000 uniform times: no resampling, dt = 0.01.
  std::vector<double> t2(1000), u2(1000, 1.0);
  for (int i = 0; i < 1000; ++i) t2[i] = i * 0.01;
  // A new block is taken because the longer curve needs more room. The pointer must be assigned
  // again, since the old storage may have moved.
  list = Block(20000);
  ASSERT_EQ(LsimResponse(
                ctx, &m,
                ResponseRequest{.list = list, .capacity = 20000, .used = &used, .styles = &style},
                LsimSamples{.N = 1000, .times = t2.data(), .input = u2.data(), .x0 = nullptr}),
            kOk);
  r = Records();
  // The user's own times are kept when they are uniform and numerous enough: 1000 in and 1000 out,
  // the last at 999 · 0.01 = 9.99.
  ASSERT_EQ(r[0].count, 1000);
  EXPECT_NEAR(r[0].x[999], 9.99, 1e-12);
  EXPECT_NEAR(r[0].y[1], stepResponse(0.01), 1e-12);
  EXPECT_NEAR(r[0].y[999], stepResponse(9.99), 1e-10);
  // tOnly brings the curve onto the user's times.
  used = 0;
  PushOptions({{"tOnly", {1}}, {"Delay", {1}}});
  list = Block(8000);
  ASSERT_EQ(LsimResponse(ctx, &m,
                         ResponseRequest{.list = list,
                                         .capacity = 8000,
                                         .used = &used,
                                         .optionsPosition = 0,
                                         .styles = &style},
                         LsimSamples{.N = 11, .times = t.data(), .input = u.data(), .x0 = nullptr}),
            kOk);
  r = Records();
  ASSERT_EQ(r[0].count, 11);
  // With the delay the output at time i is the undelayed one at i - 1, and it is 0 before that. At
  // i = 3, for instance, it is 1 - e^-2 = 0.865.
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(r[0].x[i], i);
    // Shifted right by the delay of 1.
    EXPECT_NEAR(r[0].y[i], i < 1 ? 0 : stepResponse(i - 1.0), 1e-9) << i;
  }
}

// Inputs linear between the user's times are simulated exactly from rest,
// whether the model is a transfer function or a state-space model with a
// direct feed-through, and on a grid whose end carries rounding noise.
TEST_F(TimeResponseTest, LsimIsExactForPiecewiseLinearInputsFromRest) {
  const StyleRecord style = Line();
  // Runs one simulation from a fresh block, so Records afterwards returns just that curve. It
  // reads the shared style and leaves the model untouched for the next use.
  auto lsim = [&](LtiModel* m, int32_t N, const double* t, const double* u, int32_t capacity) {
    used = 0;
    double* list = Block(capacity);
    return LsimResponse(
        ctx, m,
        ResponseRequest{.list = list, .capacity = capacity, .used = &used, .styles = &style},
        LsimSamples{.N = N, .times = t, .input = u, .x0 = nullptr});
  };
  // The ramp u = t through (s + 2)/(s + 1) = 1 + 1/(s + 1):
  // y = t + (t − 1 + e^-t).
  auto ramp = [](double t) { return t + t - 1 + std::exp(-t); };
  std::vector<double> t(11), u(11);
  for (int i = 0; i < 11; ++i) t[i] = u[i] = i;
  std::vector<double> num = {1, 2}, den = {1, 1};
  LtiModel tf = Tf(num, den);
  std::vector<double> A = {-1}, B = {1}, C = {1}, D = {1};
  // This is the same system in state-space form: the lag is in A, B and C, and D = 1 is the direct
  // path. Both forms must meet the same formula.
  LtiModel ss = Ss(A, B, C, &D, 1, 1, 1);
  for (LtiModel* m : {&tf, &ss}) {
    ASSERT_EQ(lsim(m, 11, t.data(), u.data(), 8000), kOk);
    const auto r = Records();
    ASSERT_EQ(r[0].count, 201);
    EXPECT_NEAR(r[0].x.back(), 10, 1e-9);
    for (int k = 0; k <= 200; ++k) EXPECT_NEAR(r[0].y[k], ramp(r[0].x[k]), 1e-9) << k;
  }
  // A step on 201 times built by repeated addition of 0.05 (the last one
  // lies a few ulps above 10): 201 samples ending at 10, not one beyond.
  std::vector<double> t3(201), u3(201, 1.0);
  for (int i = 1; i < 201; ++i) t3[i] = t3[i - 1] + 0.05;
  // The test is only meaningful if the repeated additions really ended above 10, so this is
  // asserted first.
  ASSERT_GT(t3[200], 10);
  for (LtiModel* m : {&tf, &ss}) {
    ASSERT_EQ(lsim(m, 201, t3.data(), u3.data(), 20000), kOk);
    const auto r = Records();
    // A last time slightly over 10 must not be taken for the start of another step, which would
    // give 202 points.
    ASSERT_EQ(r[0].count, 201);
    EXPECT_NEAR(r[0].x.back(), 10, 1e-9);
    // Both models are 1 + 1/(s + 1): y = 2 − e^-t after the step.
    for (int k = 0; k <= 200; ++k) EXPECT_NEAR(r[0].y[k], 2 - std::exp(-r[0].x[k]), 1e-9) << k;
  }
}

// dlsim gives one point per input sample by default, whatever the period
// (N − 1)·Ts rounds to.
TEST_F(TimeResponseTest, DlsimGivesOnePointPerInputSample) {
  std::vector<double> num = {1}, den = {1, -0.5};
  LtiModel m = Tf(num, den);
  std::vector<double> A = {0.5}, B = {1}, C = {1};
  LtiModel ss = Ss(A, B, C, nullptr, 1, 1, 1);
  const StyleRecord style = Line();
  const struct {
    double Ts;
    int N;
  } cases[] = {{0.1, 7}, {0.1, 13}, {0.05, 25}, {0.3, 15}, {0.01, 58}};
  for (const auto& c : cases) {
    std::vector<double> u(static_cast<size_t>(c.N), 1.0);
    // The transfer function and the state-space model both describe 1/(z - 0.5), so a difference
    // in the count would point to the way one of the forms is handled.
    for (LtiModel* model : {&m, &ss}) {
      used = 0;
      double* list = Block(4000);
      ASSERT_EQ(
          LsimResponse(ctx, model,
                       ResponseRequest{.list = list,
                                       .capacity = 4000,
                                       .used = &used,
                                       .discrete = true,
                                       .Ts = c.Ts,
                                       .styles = &style},
                       LsimSamples{.N = c.N, .times = nullptr, .input = u.data(), .x0 = nullptr}),
          kOk);
      const auto r = Records();
      ASSERT_EQ(r[0].count, c.N) << c.Ts << " " << c.N;
      // The last point has to be the time of the last input sample; N = 7 at 0.1 ends at 0.6.
      EXPECT_NEAR(r[0].x.back(), (c.N - 1) * c.Ts, 1e-12);
    }
  }
}

TEST_F(TimeResponseTest, LsimFreeResponseFromAnInitialState) {
  std::vector<double> A = {-1}, B = {1}, C = {2};
  LtiModel m = Ss(A, B, C, nullptr, 1, 1, 1);
  const StyleRecord style = Line();
  std::vector<double> t(11), u(11, 0.0);
  for (int i = 0; i < 11; ++i) t[i] = i;
  // The input is zero throughout, so the initial state alone drives the output: the state is 3e^-t
  // and C doubles it to 6e^-t.
  const double x0[] = {3};
  double* list = Block(8000);
  ASSERT_EQ(
      LsimResponse(ctx, &m,
                   ResponseRequest{.list = list, .capacity = 8000, .used = &used, .styles = &style},
                   LsimSamples{.N = 11, .times = t.data(), .input = u.data(), .x0 = x0}),
      kOk);
  const auto r = Records();
  ASSERT_EQ(r.size(), 1u);
  // The index of the first output's curve is 1, not 0.
  EXPECT_EQ(r[0].index, 1);
  EXPECT_EQ(r[0].x[0], 0);
  // The first point must show the initial state itself, 2 · 3 = 6, before any step of the
  // simulation has been taken.
  EXPECT_EQ(r[0].y[0], 6);
  for (int k = 0; k < r[0].count; ++k) EXPECT_NEAR(r[0].y[k], 6 * std::exp(-r[0].x[k]), 1e-10);
}

TEST_F(TimeResponseTest, LsimRefusesTimesThatDoNotIncrease) {
  std::vector<double> num = {1}, den = {1, 1};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  // The repeated 1 makes an interval of length zero, over which no input slope can be formed.
  // Equal times are refused just as falling ones would be.
  const double t[] = {0, 1, 1, 2};
  const double u[] = {1, 1, 1, 1};
  double* list = Block(8000);
  EXPECT_EQ(
      LsimResponse(ctx, &m,
                   ResponseRequest{.list = list, .capacity = 8000, .used = &used, .styles = &style},
                   LsimSamples{.N = 4, .times = t, .input = u, .x0 = nullptr}),
      kErrBadArg);
  EXPECT_EQ(used, 0);
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

// A user break ends every generator's long loop with kCtlHalted and nothing kept.
TEST_F(TimeResponseTest, ABreakEndsTheLongLoopsWithNothingAppended) {
  // The callback reports a break whenever it is asked, so a generator stops at its first check.
  // One that never asked would return success and fail the test.
  ctx->breakCheck = [](void*) { return true; };
  std::vector<double> num = {1}, den = {1, 3, 2};
  LtiModel m = Tf(num, den);
  const StyleRecord style = Line();
  // One block serves all the calls below, since an interrupted generator leaves used at 0 and the
  // next one starts from the front again.
  double* list = Block(20000);
  EXPECT_EQ(StepResponse(
                ctx, &m,
                ResponseRequest{.list = list, .capacity = 20000, .used = &used, .styles = &style}),
            kCtlHalted);
  EXPECT_EQ(
      StepResponse(
          ctx, &m,
          ResponseRequest{
              .list = list, .capacity = 20000, .used = &used, .discrete = true, .styles = &style}),
      kCtlHalted);
  EXPECT_EQ(BodeMagResponse(
                ctx, &m,
                ResponseRequest{.list = list, .capacity = 20000, .used = &used, .styles = &style}),
            kCtlHalted);
  EXPECT_EQ(NyquistResponse(
                ctx, &m,
                ResponseRequest{.list = list, .capacity = 20000, .used = &used, .styles = &style}),
            kCtlHalted);
  EXPECT_EQ(RootLocusResponse(
                ctx, &m,
                ResponseRequest{.list = list, .capacity = 20000, .used = &used, .styles = &style}),
            kCtlHalted);
  const double one[] = {1};
  // hstep takes its polynomials directly and not through a model. Here the continuous part is
  // 1/(s² + 3s + 2), the same system that the other calls use.
  EXPECT_EQ(HstepResponse(ctx,
                          ResponseRequest{.list = list,
                                          .capacity = 20000,
                                          .used = &used,
                                          .scale = Subplot({}),
                                          .styles = &style},
                          TransferPolynomials{one, 0, one, 0},
                          TransferPolynomials{num.data(), 0, den.data(), 2}),
            kCtlHalted);
  const double u[] = {1, 0, 0, 0};
  EXPECT_EQ(
      LsimResponse(
          ctx, &m,
          ResponseRequest{
              .list = list, .capacity = 20000, .used = &used, .discrete = true, .styles = &style},
          LsimSamples{.N = 4, .times = nullptr, .input = u, .x0 = nullptr}),
      kCtlHalted);
  // Checked once after all the calls: a single record appended by one of them would have moved
  // used away from 0.
  EXPECT_EQ(used, 0);
  // The callback is removed so that later work on this context, tear-down included, does not see a
  // break.
  ctx->breakCheck = nullptr;
}

// Inside a builtin call the stop test the machine opened decides, and its
// status ends the call: the budget of untrusted code ends each long loop
// (a state-space model's too) as the break does, with nothing kept.
TEST_F(TimeResponseTest, TheCallsStopTestEndsTheLongLoopsWithItsStatus) {
  std::vector<double> num = {1}, den = {1, 3, 2};
  LtiModel tf = Tf(num, den);
  // The state-space model has its poles at -1 and -2, like the transfer function above, so both
  // forms give the generators loops of similar length.
  std::vector<double> A = {-1, 0.5, 0, -2}, B = {1, 1}, C = {1, 0};
  LtiModel ss = Ss(A, B, C, nullptr, 2, 1, 1);
  const StyleRecord style = Line();
  double* list = Block(20000);
  const double u[] = {1, 0, 0, 0};
  // Each entry pairs a generator call with a name for failure messages. The calls capture the
  // local models, list and input by reference, so they may run only while this test's variables
  // exist.
  struct Generator {
    const char* name;
    std::function<Status()> run;
  };
  // The same kind of response appears for both model forms and for continuous and discrete time,
  // because these may be computed by different loops and each loop has to ask the stop test
  // itself.
  const Generator generators[] = {
      {"step",
       [&] {
         return StepResponse(
             ctx, &tf,
             ResponseRequest{.list = list, .capacity = 20000, .used = &used, .styles = &style});
       }},
      {"state-space step",
       [&] {
         return StepResponse(
             ctx, &ss,
             ResponseRequest{.list = list, .capacity = 20000, .used = &used, .styles = &style});
       }},
      {"state-space impulse",
       [&] {
         return ImpulseResponse(
             ctx, &ss,
             ResponseRequest{.list = list, .capacity = 20000, .used = &used, .styles = &style});
       }},
      {"discrete state-space step",
       [&] {
         return StepResponse(ctx, &ss,
                             ResponseRequest{.list = list,
                                             .capacity = 20000,
                                             .used = &used,
                                             .discrete = true,
                                             .styles = &style});
       }},
      {"bode",
       [&] {
         return BodeMagResponse(
             ctx, &tf,
             ResponseRequest{.list = list, .capacity = 20000, .used = &used, .styles = &style});
       }},
      {"root locus",
       [&] {
         return RootLocusResponse(
             ctx, &tf,
             ResponseRequest{.list = list, .capacity = 20000, .used = &used, .styles = &style});
       }},
      {"dlsim",
       [&] {
         return LsimResponse(ctx, &tf,
                             ResponseRequest{.list = list,
                                             .capacity = 20000,
                                             .used = &used,
                                             .discrete = true,
                                             .styles = &style},
                             LsimSamples{.N = 4, .times = nullptr, .input = u, .x0 = nullptr});
       }},
      {"state-space dlsim",
       [&] {
         return LsimResponse(ctx, &ss,
                             ResponseRequest{.list = list,
                                             .capacity = 20000,
                                             .used = &used,
                                             .discrete = true,
                                             .styles = &style},
                             LsimSamples{.N = 4, .times = nullptr, .input = u, .x0 = nullptr});
       }},
  };
  for (const Generator& g : generators) {
    // The name is attached to a failure in this pass, as the expectations below are shared by all
    // the generators.
    SCOPED_TRACE(g.name);
    used = 0;
    // A fresh stop test is made for each generator, so the number of times it was asked belongs to
    // that run alone.
    CountingStop stop{1, kErrTimeout};
    // The timeout status must come back unchanged. It differs from the kCtlHalted of the break, so
    // a generator that turned each interruption into a halt would fail here.
    EXPECT_EQ(RunWithStopTest(&AskCountingStop, &stop, g.run), kErrTimeout);
    // At least one question must have been asked, which ties the returned status to the stop test
    // and not to some other failure.
    EXPECT_GE(stop.asked, 1);
    EXPECT_EQ(used, 0);
  }
}

}  // namespace
}  // namespace kx::testing
