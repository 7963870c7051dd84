// The limits of sandboxed code that source text cannot observe directly:
// the instruction budget taken from the context's setting, and the symbol
// table, which unknown error identifiers raised in a sandbox may grow only
// by their quota.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/values/keys.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine/vm.h"
#include "lib/tables/core_builtins.h"
#include "tests/engine/core/counting_stop.h"
#include "tests/engine/compiler/runtime_fixture.h"

namespace kx::testing {
namespace {

// The sandbox builtins are in the core builtin tables.
class SandboxTest : public RuntimeTest {
 protected:
  explicit SandboxTest(size_t blockBytes = 4u << 20) : RuntimeTest(blockBytes) {
    installTables = &InstallCoreBuiltinTables;
  }
};

TEST_F(SandboxTest, TheBudgetSettingStopsAnEndlessLoopAndIsRenewedForTheNextSandbox) {
  ctx->sandboxInstructionBudget = 20000;
  EXPECT_EQ(SandboxInstructionBudget(ctx), 20000);
  // The sandbox's own catch does not see the timeout; the caller's does.
  EXPECT_EQ(Run("try; sandbox('try; while true; end; catch; disp(1); end'); "
                "catch e; disp(e.identifier); end"),
            kOk);
  EXPECT_EQ(out, "ZPA:timeout\n");
  ClearOutput();
  // A loop well within the budget runs to its end in a new sandbox.
  EXPECT_EQ(Run("s = sandbox('k = 0; while k < 100; k = k + 1; end'); fprintf('%d\\n', s.k)"), kOk);
  EXPECT_EQ(out, "100\n");
  ClearOutput();
  // Outside a sandbox nothing is charged.
  EXPECT_EQ(Run("k = 0; while k < 100000; k = k + 1; end; fprintf('%d\\n', k)"), kOk);
  EXPECT_EQ(out, "100000\n");
}

// Compiling a regular expression costs a sandbox one instruction per unit
// of the pattern: a few calls with a long pattern spend a small budget that
// the loop around them alone would not.
TEST_F(SandboxTest, RegularExpressionsCompiledInASandboxSpendItsBudget) {
  ctx->sandboxInstructionBudget = 20000;
  EXPECT_EQ(Run("try; sandbox('p = repmat(''a'', 1, 3000); for k = 1:10; regexp(''b'', p); end'); "
                "catch e; disp(e.identifier); end"),
            kOk);
  EXPECT_EQ(out, "ZPA:timeout\n");
  ClearOutput();
  EXPECT_EQ(Run("s = sandbox('p = repmat(''a'', 1, 30); for k = 1:10; regexp(''b'', p); end; "
                "n = k;'); fprintf('%d\\n', s.n)"),
            kOk);
  EXPECT_EQ(out, "10\n");
}

// Processor time is charged too, builtins included: a loop of a few
// expensive calls ends on the time setting long before its instructions
// would; the next sandbox starts with the whole budget again.
TEST_F(SandboxTest, TheTimeSettingStopsALoopOfExpensiveBuiltinsAndIsRenewed) {
  ctx->sandboxTimeBudgetMs = 100;
  EXPECT_EQ(SandboxTimeBudgetMs(ctx), 100);
  EXPECT_EQ(Run("try; sandbox('while true; x = sum(sum(rand(200))); end'); "
                "catch e; disp(e.identifier); end"),
            kOk);
  EXPECT_EQ(out, "ZPA:timeout\n");
  ClearOutput();
  EXPECT_EQ(Run("s = sandbox('x = sum(sum(rand(20))); y = 1;'); fprintf('%d\\n', s.y)"), kOk);
  EXPECT_EQ(out, "1\n");
  ctx->sandboxTimeBudgetMs = 0;
  EXPECT_EQ(SandboxTimeBudgetMs(ctx), kDefaultUntrustedTimeBudgetMs);
}

// What a stretch of untrusted code writes to the standard streams is
// bounded: the write that would pass the quota ends it with a timeout and
// goes out in no part.
TEST_F(SandboxTest, OutputOfASandboxEndsAtItsQuota) {
  ASSERT_EQ(Run("try; sandbox('s = repmat(''b'', 1, 99999); for k = 1:300; "
                "fprintf(''%s\\\\n'', s); end'); catch e; fprintf(2, '%s\\n', e.identifier); end"),
            kOk);
  EXPECT_EQ(err, "ZPA:timeout\n");
  EXPECT_EQ(out.size() % 100000, 0u);
  EXPECT_LE(static_cast<int64_t>(out.size()), kUntrustedOutputQuotaBytes);
  EXPECT_GT(static_cast<int64_t>(out.size()), kUntrustedOutputQuotaBytes - 200000);
}

class SandboxLargeValueTest : public SandboxTest {
 protected:
  SandboxLargeValueTest() : SandboxTest(64u << 20) {}
};

// A break check that answers "go on" and counts the questions.
bool CountBreakChecks(void* data) {
  ++*static_cast<int*>(data);
  return false;
}

// An indexed assignment that rebuilds a large cell asks a stop test between
// blocks of its elements (in a sandbox, its budget): one of its own, so that
// with the break flag up the fill of a large cell asks the break check more
// often than the same statement on a small one; or the running call's,
// which stopping it leaves the variable as it was.
TEST_F(SandboxLargeValueTest, ACellFillAsksTheStopTestAndKeepsTheVariableWhenStopped) {
  ASSERT_EQ(Run("c = cell(1, 70000); d = cell(1, 3);"), kOk);
  int asked[2] = {0, 0};
  const char* fills[2] = {"d(:) = {'ab'};", "c(:) = {'ab'};"};
  for (int k = 0; k < 2; ++k) {
    ctx->breakCheck = &CountBreakChecks;
    ctx->breakCheckArg = &asked[k];
    RaiseBreakFlag();
    EXPECT_EQ(Run(fills[k]), kOk) << fills[k];
    (void)BreakFlagCheck(nullptr);  // takes the flag down; whether it was up matters no more
    ctx->breakCheck = nullptr;
  }
  EXPECT_GT(asked[1], asked[0]);
  ASSERT_EQ(Run("c = cell(1, 70000);"), kOk);
  CountingStop stop{1, kErrTimeout};
  EXPECT_EQ(RunWithStopTest(&AskCountingStop, &stop, [&] { return Run("c(:) = {'ab'};"); }),
            kErrTimeout);
  ClearOutput();
  ASSERT_EQ(Run("fprintf('%d %d\\n', numel(c), isempty(c{end}))"), kOk);
  EXPECT_EQ(out, "70000 1\n");
}

// A block whose data stack holds a fill of several blocks and its copy.
class SandboxFillTest : public SandboxTest {
 protected:
  SandboxFillTest() : SandboxTest(256u << 20) {}
};

// A command that ran short of room runs again, and a stretch that ran out
// of processor time before ends at the same check of its clock: the checks
// must follow the work, not the wall clock. Polls brought forward (the
// break flag up makes every poll ask the break test at once, as the wall
// clock does for the polls of a fill on a slow machine) change none of
// them: the polls between the blocks of one long fill each count as one
// (the carried check falls inside the fill of three blocks), and a loop-head
// poll the flag brings forward charges nothing. The same lines either way.
TEST_F(SandboxFillTest, ARunAgainEndsAtTheSameCheckHoweverCloseThePollsCome) {
  ctx->sandboxInstructionBudget = INT32_MAX;
  ctx->sandboxTimeBudgetMs = 600000;  // the carried check ends it, not the clock
  struct Case {
    const char* loop;
    int64_t check;
    const char* shown;  // empty: some rounds, then the timeout
  };
  const Case cases[] = {
      {"disp(1); x = ones(1, 3e6); disp(2)", 3, "         1\nZPA:timeout\n"},
      {"k = 0; j = 0; while true, k = k + 1; j = j + 1; if j == 1000, j = 0; disp(k), end, end",
       200, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    UntrustedSpending spent{};
    spent.count = 1;
    spent.notes[0] = UntrustedTimeNote{0, 0, c.check, 0};
    const std::string text =
        std::string("try; sandbox('") + c.loop + "'); catch e; disp(e.identifier); end";
    std::string shown[2];
    int asked = 0;
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(k == 0 ? "polls as they come" : "every poll asks the break test");
      CarryUntrustedSpending(ctx, spent);
      if (k == 1) {
        ctx->breakCheck = &CountBreakChecks;
        ctx->breakCheckArg = &asked;
        RaiseBreakFlag();
      }
      ClearOutput();
      EXPECT_EQ(Run(text.c_str()), kOk);
      (void)BreakFlagCheck(nullptr);
      ctx->breakCheck = nullptr;
      shown[k] = out;
    }
    ForgetUntrustedSpending(ctx);
    EXPECT_GT(asked, 0);
    if (*c.shown != '\0') {
      EXPECT_EQ(shown[0], c.shown);
    } else {
      EXPECT_GE(std::count(shown[0].begin(), shown[0].end(), '\n'), 4) << shown[0];
      ASSERT_GE(shown[0].size(), 12u);
      EXPECT_EQ(shown[0].substr(shown[0].size() - 12), "ZPA:timeout\n") << shown[0];
    }
    EXPECT_EQ(shown[1], shown[0]);
  }
}

// A stretch inside which an earlier run ran short of room does the same
// work in the run again up to there, however much more processor time it
// takes now (here the note says the earlier run had spent more than the
// budget by then): the clock does not end it before, past there the
// budget holds it to what that run had spent.
TEST_F(SandboxTest, ARunAgainDoesTheWorkBeforeAnEarlierShortageWhateverItsProcessorTime) {
  ctx->sandboxInstructionBudget = INT32_MAX;
  ctx->sandboxTimeBudgetMs = 1000;
  UntrustedSpending spent{};
  spent.count = 1;
  spent.notes[0] = UntrustedTimeNote{0, 2000000000, 0, 1500000000};
  CarryUntrustedSpending(ctx, spent);
  ClearOutput();
  EXPECT_EQ(Run("try; sandbox('for k = 1:200000, if k == 100000, disp(k), end, end; disp(1)'); "
                "catch e; disp(e.identifier); end"),
            kOk);
  ForgetUntrustedSpending(ctx);
  EXPECT_EQ(out, "    100000\n         1\n");
}

// Past the check of its clock at which an earlier run ran short, a run
// again is held to the budget at once, inside the polls of a builtin too:
// the note says that run had spent more than the budget by then, so the
// first reading of the processor time past there ends the stretch.
// - Many fills (nearly 2 GB of writes, over many readings of the clock):
//   the stretch ends long before they are done.
// - One builtin that charges no instructions between its polls: the note
//   says the earlier run ran short at the first check of the stretch (the
//   compile of its text), so a poll between the three blocks of draws ends
//   it; the draws are not finished and the statement after them never
//   runs. Counted in instructions, the work before the shortage would have
//   lasted to the end of the builtin. A block of draws takes tens of
//   milliseconds, several times the clock's reading period, so one of the
//   two polls reads it (a larger draw overflows the sandbox's data stack).
TEST_F(SandboxFillTest, ARunAgainPastAnEarlierShortageIsHeldToTheBudgetInsideBuiltins) {
  ctx->sandboxInstructionBudget = INT32_MAX;
  ctx->sandboxTimeBudgetMs = 1000;
  std::string fills;
  for (int k = 0; k < 80; ++k) fills += "x = ones(1, 3e6); ";
  struct Case {
    int32_t shortCheck;  // the check of the earlier run's shortage
    std::string script;
    int64_t firstStop, lastStop;  // where the stretch may end (0: not asked)
  };
  const Case cases[] = {{2, fills + "disp(2)", 0, 0}, {1, "x = randn(1, 3e6); disp(2)", 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.substr(0, 40));
    UntrustedSpending spent{};
    spent.count = 1;
    spent.notes[0] = UntrustedTimeNote{0, c.shortCheck, 0, 3000000000};
    CarryUntrustedSpending(ctx, spent);
    ClearOutput();
    EXPECT_EQ(Run(("try; sandbox('" + c.script + "'); catch e; disp(e.identifier); end").c_str()),
              kOk);
    const UntrustedSpending after = UntrustedSpendingOfRun(ctx);
    ForgetUntrustedSpending(ctx);
    EXPECT_EQ(out, "ZPA:timeout\n");
    if (c.firstStop == 0) continue;
    ASSERT_EQ(after.count, 1);
    EXPECT_GE(after.notes[0].check, c.firstStop);
    EXPECT_LE(after.notes[0].check, c.lastStop);
  }
}

TEST_F(SandboxTest, ABudgetSettingOfZeroOrLessTakesTheDefault) {
  ctx->sandboxInstructionBudget = 0;
  EXPECT_EQ(SandboxInstructionBudget(ctx), kDefaultSandboxInstructionBudget);
  ctx->sandboxInstructionBudget = -5;
  EXPECT_EQ(SandboxInstructionBudget(ctx), kDefaultSandboxInstructionBudget);
}

// Raises `count` errors with the identifiers Many:id1, Many:id2, ... in a
// sandbox that catches them, and prints how many came back as the symbol
// table's error instead.
std::string RaiseInSandbox(int count) {
  return "s = sandbox('n = 0; for k = 1:" + std::to_string(count) +
         "; try; error(sprintf(''Many:id%d'', k), ''m''); catch e; "
         "n = n + strcmp(e.identifier, ''ZPA:symbTableTooLarge''); end; end'); "
         "fprintf('%d\\n', s.n);";
}

TEST_F(SandboxTest, UnknownErrorIdentifiersOfASandboxGrowTheSymbolTableOnlyByTheQuota) {
  const int quota = kSandboxErrorIdentifierQuota;
  ASSERT_EQ(Run(RaiseInSandbox(200)), kOk);
  EXPECT_EQ(out, std::to_string(200 - quota) + "\n");
  ClearOutput();
  // A new sandbox has a new quota; the names interned before cost nothing.
  ASSERT_EQ(Run(RaiseInSandbox(200)), kOk);
  EXPECT_EQ(out, std::to_string(200 - 2 * quota) + "\n");
  ClearOutput();
  const int32_t extent = ctx->symbolExtent;
  ASSERT_EQ(Run(RaiseInSandbox(2 * quota)), kOk);
  EXPECT_EQ(out, "0\n");
  EXPECT_EQ(ctx->symbolExtent, extent);
  // Trusted code is not held to the quota.
  ClearOutput();
  ASSERT_EQ(Run("try; error('Many:id500', 'm'); catch e; disp(e.identifier); end"), kOk);
  EXPECT_EQ(out, "Many:id500\n");
}

// Every name untrusted code adds is counted: one sandbox adds no more than
// its quota, many sandboxes together never take the last part of the
// table, which stays for trusted code.
TEST_F(SandboxTest, NamesOfUntrustedCodeStayWithinTheirQuotaAndOutOfTheReserve) {
  // The names of the trusted command line itself come first.
  ASSERT_EQ(Run("try; sandbox('s = 1;'); catch e; disp(e.identifier); end"), kOk);
  const int32_t before = -ctx->symbolExtent;
  const std::string fill =
      "try; sandbox('s = struct(); for k = 1:2000; s.(sprintf(''n%d'', k)) = k; end'); "
      "catch e; disp(e.identifier); end";
  ASSERT_EQ(Run(fill), kOk);
  EXPECT_EQ(out, "ZPA:symbTableTooLarge\n");
  EXPECT_LE(-ctx->symbolExtent - before, kUntrustedSymbolQuotaBytes);
  for (int round = 0; round < 40; ++round) {
    ClearOutput();
    const std::string more = "try; sandbox('s = struct(); for k = 1:2000; s.(sprintf(''r" +
                             std::to_string(round) + "n%d'', k)) = k; end'); catch; end";
    ASSERT_EQ(Run(more), kOk);
  }
  EXPECT_LE(-ctx->symbolExtent, kSymbolTableMaxBytes - kTrustedSymbolReserveBytes);
  ClearOutput();
  ASSERT_EQ(Run("try; error('x'); catch e; end; t = struct('aNameOfTrustedCode', 1); "
                "fprintf('%s %d\\n', e.message, t.aNameOfTrustedCode)"),
            kOk);
  EXPECT_EQ(out, "x 1\n");
}

}  // namespace
}  // namespace kx::testing
