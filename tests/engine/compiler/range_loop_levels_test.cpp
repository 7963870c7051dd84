// Counted loops over floating ranges at every optimisation level: a loop
// in a function (a register program where its body is scalar code), a loop
// that indexes a vector with its variable, and an empty loop (at level 3 and
// above its variable gets the range's last value at once) all take the
// range's own elements, whatever code the compiler made of them.
#include <gtest/gtest.h>

#include <string>

#include "engine/status/status.h"
#include "tests/engine/compiler/runtime_fixture.h"

namespace kx::testing {
namespace {

class RangeLoopLevelTest : public RuntimeTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ctx->optimizationLevel = GetParam();
    functions.texts["sumof"] =
        "function s = sumof(a, st, e)\n  s = 0;\n  for k = a:st:e\n    s = s + k;\n  end\n"
        "endfunction\n";
    functions.texts["lastof"] =
        "function k = lastof(a, st, e)\n  k = NaN;\n  for k = a:st:e\n  end\nendfunction\n";
    functions.texts["pick"] =
        "function s = pick(x, a, st, e)\n  s = 0;\n  for k = a:st:e\n    s = s + x(k);\n  end\n"
        "endfunction\n";
  }
};

struct RangeLoopCase {
  const char* start;
  const char* step;
  const char* end;
  double sum;   // of the range's elements
  double last;  // the range's last element, bit for bit
};

// Whole starts and steps whose end carries rounding (0.3/0.1 is
// 2.9999999999999996, 2.1/0.3 is 7.000000000000001) hold whole numbers;
// the ranges with a fractional start or step end at their end point.
const RangeLoopCase kRangeLoopCases[] = {
    {"1", "1", "0.3/0.1", 6, 3},
    {"10", "-1", "2.1/0.3", 34, 7},
    {"0", "2", "2*(0.3/0.1)", 12, 6},
    {"-1", "-1", "-(0.3/0.1)", -6, -3},
    {"3", "1", "0.3/0.1", 3, 3},
    {"0", "0.1", "0.3", 0.6000000000000001, 0.3},
    {"0.5", "1", "2.5*(0.3/0.1)/3", 4.5, 2.4999999999999996},
};

TEST_P(RangeLoopLevelTest, LoopsTakeTheRangesElements) {
  for (const RangeLoopCase& c : kRangeLoopCases) {
    const std::string args = std::string(c.start) + ", " + c.step + ", " + c.end;
    SCOPED_TRACE(args);
    EXPECT_EQ(Value("sumof(" + args + ")"), c.sum);
    EXPECT_EQ(Value("lastof(" + args + ")"), c.last);
    ASSERT_EQ(Run(std::string("t = 0; for k = ") + c.start + ":" + c.step + ":" + c.end +
                  "\n t = t + k;\nend\n"),
              kOk)
        << err;
    EXPECT_EQ(Value("t"), c.sum);
    EXPECT_EQ(Value("k"), c.last);
  }
  // The loop variable indexes a vector: no "Non-integer index".
  EXPECT_EQ(Value("pick([10 20 30], 1, 1, 0.3/0.1)"), 60);
  EXPECT_EQ(Value("pick(1:10, 10, -1, 2.1/0.3)"), 34);
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, RangeLoopLevelTest, ::testing::Values(0, 1, 2, 3, 4));

}  // namespace
}  // namespace kx::testing
