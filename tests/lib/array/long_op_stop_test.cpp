// The stop test of the call in the statistics whose work on a long vector
// costs seconds (the powers of the central moments): with a test that says
// stop, each asks it and the call ends with the test's status; with a test
// that says go on, each asks it and ends normally.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "engine/machine/array/array_ops.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "tests/engine/core/context_fixture.h"
#include "tests/engine/core/counting_stop.h"

namespace kx::testing {
namespace {

// A vector long enough that each operation asks the test at least once.
constexpr int32_t kLength = (1 << 20) + 5;

class LongOpStopTest : public ::testing::Test {
 protected:
  ContextBlock cb{size_t{128} << 20};
  InterpreterContext* ctx = cb.ctx;
  void SetUp() override { ASSERT_EQ(cb.status, kOk); }

  void PushRamp() {
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, 1, kLength, &re, nullptr), kOk);
    for (int32_t i = 0; i < kLength; ++i) re[i] = static_cast<double>(i % 97) / 97.0;
  }
  void PushNumber(double x) { ASSERT_EQ(PushRealScalar(ctx, x), kOk); }
};

TEST_F(LongOpStopTest, EachLongOperationEndsWithTheStatusOfTheCallsStopTest) {
  struct Case {
    const char* name;
    std::function<void()> push;
    std::function<Status()> op;
  };
  const Case cases[] = {
      {"moment(x, 5)",
       [&] {
         PushRamp();
         PushNumber(5);
       },
       [&] { return ReduceStatistic(ctx, ReduceKind::kMoment, 2); }},
      {"skewness(x)", [&] { PushRamp(); },
       [&] { return ReduceStatistic(ctx, ReduceKind::kSkewness, 1); }},
      {"kurtosis(x)", [&] { PushRamp(); },
       [&] { return ReduceStatistic(ctx, ReduceKind::kKurtosis, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Go on: the operation ends normally, having asked.
    c.push();
    CountingStop goOn{0, kErrTimeout};
    EXPECT_EQ(RunWithStopTest(&AskCountingStop, &goOn, c.op), kOk);
    EXPECT_GE(goOn.asked, 1);
    PopValues(ctx, (ctx->descTop - kTopLevelFrameInts) / 3);
    // Stop: the call ends with the test's status at its first question.
    c.push();
    CountingStop stop{1, kErrTimeout};
    EXPECT_EQ(RunWithStopTest(&AskCountingStop, &stop, c.op), kErrTimeout);
    EXPECT_EQ(stop.asked, 1);
    PopValues(ctx, (ctx->descTop - kTopLevelFrameInts) / 3);
  }
}

}  // namespace
}  // namespace kx::testing
