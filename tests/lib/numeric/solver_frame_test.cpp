// The solver frame under stress, through the console host: a block that
// grows (and moves) while a search runs, a break while a search runs, two
// execution states that switch while each runs a solver, and the compiled
// ODE routines missing from a context (they are compiled again).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/machine_tables/bytecode.h"
#include "engine/machine/frames.h"
#include "engine/status/status.h"
#include "engine/machine/threads.h"
#include "engine/machine/vm.h"
#include "engine/machine/calls/functable.h"
#include "engine/machine/calls/lookup.h"
#include "tests/shell/host/console_fixture.h"
#include "tests/engine/core/thread_fixture.h"

namespace kx {
namespace {

using testing::CapturedHost;

// Runs fminsearch, ode45, quad and fzero from scripts in a console host and judges them by the
// status of each Run and the text printed. Each test opens its own CapturedHost, then feeds it
// script pieces in order; globals and function definitions persist from one Run to the next, which
// is how a later script inspects what an earlier search did. Hooks for breaks and switches are set
// on the host's context just before the Run they should affect and cleared after it.
constexpr size_t kSmallBlock = 64 * 1024;
constexpr size_t kLargeBlock = 16u << 20;
// A host opened with 64 KiB and this limit has room to grow, while one given 16 MiB for both sizes
// has none.
constexpr size_t kGrowthLimit = 64u << 20;

// Each evaluation allocates more than the last, so the data stack
// overflows in the middle of the search.
const char kGrowingSearch[] =
    "global calls\n"
    "calls = 0;\n"
    "function y = growing(x)\n"
    "  global calls\n"
    "  calls = calls + 1;\n"
    "  waste = zeros(1, 200 * calls);\n"
    "  y = 100 * (x(2) - x(1)^2)^2 + (1 - x(1))^2 + 0 * sum(waste);\n"
    "endfunction\n"
    "[x, f, ok] = fminsearch(@growing, [-1.2 1]);\n"
    "fprintf('%.12f %.12f %d %d\\n', x, ok, calls);\n"
    "[t, y] = ode45(@(t, y) -y + 0 * sum(zeros(1, 50 * numel(t))), [0 1], 1, EventTime=0.5);\n"
    "fprintf('%d %.12f\\n', size(t, 1), y(end));\n"
    "q = quad(@(x) x^2 + 0 * sum(zeros(1, 3000)), 0, 1);\n"
    "fprintf('%.15f\\n', q);\n";

// At 8 bytes an element, the waste vector of the 41st call takes 200 * 41 * 8 = 65600 bytes, more
// than the whole small block, so growth is forced long before the search ends.
TEST(SolverFrame, SameResultsWhenTheBlockGrowsDuringTheSearch) {
  CapturedHost large(kLargeBlock, kLargeBlock);
  ASSERT_EQ(large.opened, kOk);
  ASSERT_EQ(large.Run(kGrowingSearch), kOk) << large.err;
  CapturedHost small(kSmallBlock, kGrowthLimit);
  ASSERT_EQ(small.opened, kOk);
  ASSERT_EQ(small.Run(kGrowingSearch), kOk) << small.err;
  // Without a recorded growth the comparison below would prove nothing about moving.
  EXPECT_FALSE(small.host.growth.empty());
  EXPECT_EQ(small.out, large.out);
  // Pins ok = 1 and exactly 267 evaluations, so both hosts cannot pass by being wrong alike.
  EXPECT_NE(small.out.find(" 1 267\n"), std::string::npos) << small.out;
}

int gPolls = 0;
int gBreakAt = 0;
// Stays true once the count is reached: with gBreakAt = 40, polls 1 to 39 return false and every
// later one true.
bool BreakAfterSomePolls(void*) { return ++gPolls >= gBreakAt; }

TEST(SolverFrame, ABreakEndsTheSearchAtTheNextEvaluation) {
  CapturedHost h(kLargeBlock, kLargeBlock);
  ASSERT_EQ(h.opened, kOk);
  ASSERT_EQ(h.Run("global calls\ncalls = 0;\n"
                  "function y = counted(x)\n  global calls\n  calls = calls + 1;\n"
                  "  y = (x - 3)^2;\nendfunction\n"),
            kOk);
  // Both counters are set before the hook goes in, so polls from other runs don't count.
  gPolls = 0;
  gBreakAt = 40;
  ConsoleContext(&h.host)->breakCheck = &BreakAfterSomePolls;
  EXPECT_EQ(h.Run("x = fminsearch(@counted, 0);"), kCtlHalted);
  // The hook would go on answering true and halt the next Run too.
  ConsoleContext(&h.host)->breakCheck = nullptr;
  // The global calls survives the halt and shows that the search had started; the second search
  // then has to reach 3 exactly.
  ASSERT_EQ(h.Run("fprintf('%d %d\\n', calls > 0, calls < 129); x = fminsearch(@counted, 0);"
                  " fprintf('%d\\n', x == 3);"),
            kOk)
      << h.err;
  EXPECT_EQ(h.out, "1 1\n1\n");
}

bool AlwaysYield(InterpreterContext*, int32_t) { return true; }

TEST(SolverFrame, TwoStatesSwitchingAtEveryInstructionEachKeepTheirSolver) {
  CapturedHost h(kLargeBlock, kLargeBlock);
  ASSERT_EQ(h.opened, kOk);
  const char* kDefinitions =
      "global fromThread\n"
      "function side()\n"
      "  global fromThread\n"
      "  x = fzero(@(x) x^2 - 2, 1);\n"
      "  q = quad(@(x) exp(x), 0, 1);\n"
      "  fromThread = [x, q];\n"
      "endfunction\n";
  ASSERT_EQ(h.Run(kDefinitions), kOk) << h.err;
  InterpreterContext* ctx = ConsoleContext(&h.host);
  const int32_t entry = FindFunctionInScope(ctx, "side", -1, 0);
  ASSERT_GE(entry, 0);
  // A null header means the function has no compiled code yet, so it is compiled here and the
  // header looked up again.
  if (CompiledFunctionHeaderOf(ctx, entry) == nullptr) {
    ASSERT_EQ(CompileFunctionOnDemand(ctx, entry, nullptr, 0, true, 1), kOk);
  }
  const uint16_t* header = CompiledFunctionHeaderOf(ctx, entry);
  ASSERT_NE(header, nullptr);
  testing::PlacedFunction side{header, CodeOffsetInArea(ctx, kAreaCode, HeaderCode(header))};
  testing::MakeTestThread(ctx, side, 1);
  // Set only now, so defining and compiling side ran without switches.
  ctx->yieldCallback = &AlwaysYield;
  ASSERT_EQ(h.Run("[x, f] = fminsearch(@(x) (x - 3)^2, 0); global fromThread\n"
                  "fprintf('%d %d\\n', x == 3, f == 0);"),
            kOk)
      << h.err;
  ctx = ConsoleContext(&h.host);
  ctx->yieldCallback = nullptr;
  // The second value is about 5.7e-10 above e - 1: the exact comparison pins what quad itself
  // returns, not the true integral.
  ASSERT_EQ(h.Run("global fromThread\nfprintf('%d %d\\n', fromThread(1) == 1.4142135623730951,"
                  " fromThread(2) == 1.7182818290280153);"),
            kOk)
      << h.err;
  EXPECT_EQ(h.out, "1 1\n");
  EXPECT_EQ(ctx->stateListHead, 0);
}

TEST(SolverFrame, TheRoutinesAreCompiledAgainWhenTheirCodeIsGone) {
  CapturedHost h(kLargeBlock, kLargeBlock);
  ASSERT_EQ(h.opened, kOk);
  const char* kRun = "[t, y] = ode45(@(t, y) -y, [0 1], 1, EventTime=2); fprintf('%d ', size(t, 1));";
  ASSERT_EQ(h.Run(kRun), kOk) << h.err;
  // A user function of the same name changes nothing.
  ASSERT_EQ(h.Run("function r = OdeEventRoutine(varargin)\n  r = 0;\nendfunction\n"), kOk);
  ASSERT_EQ(h.Run(kRun), kOk) << h.err;
  ASSERT_EQ(ResetFunctionTable(ConsoleContext(&h.host)), kOk);
  ASSERT_EQ(h.Run(kRun), kOk) << h.err;
  // Three runs print a count but one is expected: out holds the latest Run's text alone.
  EXPECT_EQ(h.out, "113 ");
}

}  // namespace
}  // namespace kx
