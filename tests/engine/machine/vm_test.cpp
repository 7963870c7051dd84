// The virtual machine running hand-assembled bytecode: constants and
// arithmetic, loops, switch, try/catch, uncaught errors with their message
// line, and the display of results.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/machine/args.h"
#include "engine/text/console_io.h"
#include "tests/engine/core/engine_tables.h"
#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/machine/hostcalls.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine/vm.h"
#include "tests/engine/core/bytecode_assembler.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

using testing::Assembler;
using testing::PlaceFunction;

void AppendTo(void* data, const char* bytes, int32_t count) {
  static_cast<std::string*>(data)->append(bytes, count);
}

class VmTest : public ::testing::Test {
 protected:
  testing::ContextBlock cb;
  InterpreterContext* ctx = cb.ctx;
  ConsoleIo io;
  std::string out, err;

  void SetUp() override {
    ASSERT_EQ(cb.status, kOk);
    ASSERT_EQ(InstallEngineBuiltinTable(ctx), kOk);
    io.out = &AppendTo;
    io.outData = &out;
    io.err = &AppendTo;
    io.errData = &err;
    ASSERT_EQ(InstallConsoleIo(ctx, &io), kOk);
    ResetInterpreterContext(ctx);
  }

  // An assembler for a function with the given input and variable counts.
  Assembler NewCode(int32_t inputs, int32_t variables) {
    return Assembler(testing::NextCodeStart(ctx, inputs, variables));
  }

  // Places the code as a function with named variables (the first
  // `outputs` of them are its outputs), enters it from the host and runs it.
  Status Run(const Assembler& code, const std::vector<std::string>& variables, int32_t outputs = 0,
             int nargout = 0, const std::vector<int32_t>& inputs = {}, int nargin = 0) {
    auto fn = PlaceFunction(ctx, 0, variables, inputs, outputs, code.Words());
    return RunPlacedFunction(ctx, fn, nargout, nargin);
  }

  double TopScalar() {
    double x = NAN;
    EXPECT_EQ(GetRealScalarArg(ctx, 0, &x), kOk);
    return x;
  }
};

TEST_F(VmTest, ArithmeticOnScalarsThroughTheOperators) {
  // r = (2 + 3) * 4 - 6 / 3
  Assembler a = NewCode(0, 1);
  a.Op(kOpPushRealInt, {2})
      .Op(kOpPushRealInt, {3})
      .Op(kOpPlus)
      .Op(kOpPushRealInt, {4})
      .Op(kOpTimes)
      .Op(kOpPushRealInt, {6})
      .Op(kOpPushRealInt, {3})
      .Op(kOpRDivide)
      .Op(kOpMinus)
      .Op(kOpSetVar, {0})
      .Op(kOpRet);
  ASSERT_EQ(Run(a, {"r"}, 1, 1), kOk) << err;
  EXPECT_EQ(TopScalar(), 18.0);
  EXPECT_EQ(ctx->location.area, kAreaNone);
}

TEST_F(VmTest, DoubleOperandsAreAligned) {
  Assembler a = NewCode(0, 1);
  a.Op(kOpPush1).Double(kOpPushReal, 0.25).Op(kOpPlus).Op(kOpSetVar, {0}).Op(kOpRet);
  ASSERT_EQ(Run(a, {"r"}, 1, 1), kOk) << err;
  EXPECT_EQ(TopScalar(), 1.25);
}

TEST_F(VmTest, CountedLoopSumsOneToTen) {
  // s = 0; for k = 1:10, s = s + k; end
  Assembler a = NewCode(0, 2);
  a.Op(kOpPush0)
      .Op(kOpSetVar, {0})
      .Op(kOpPush1)
      .Op(kOpPushRealInt, {10})
      .Op(kOpMakeVec, {2})
      .Label("next")
      .Jump(kOpGetCount, "done")
      .Op(kOpSetVar, {1})
      .Op(kOpGetVar, {0})
      .Op(kOpGetVar, {1})
      .Op(kOpPlus)
      .Op(kOpSetVar, {0})
      .Jump(kOpJump, "next")
      .Label("done")
      .Op(kOpPop)
      .Op(kOpRet);
  ASSERT_EQ(Run(a, {"s", "k"}, 1, 1), kOk) << err;
  EXPECT_EQ(TopScalar(), 55.0);
}

TEST_F(VmTest, CountedLoopsWithStepsAndEmptyRanges) {
  struct Case {
    int start, step, end;
    double sum;  // of the values taken
    int iterations;
  };
  const Case cases[] = {{5, -2, 1, 9, 3}, {1, 0, 5, 0, 0}, {3, 1, 1, 0, 0}, {1, 3, 10, 22, 4}};
  for (const Case& c : cases) {
    ResetInterpreterContext(ctx);
    Assembler a = NewCode(0, 3);
    a.Op(kOpPush0)
        .Op(kOpSetVar, {0})
        .Op(kOpPush0)
        .Op(kOpSetVar, {1})
        .Op(kOpPushRealInt, {c.start})
        .Op(kOpPushRealInt, {c.step})
        .Op(kOpPushRealInt, {c.end})
        .Op(kOpMakeVec, {3})
        .Label("next")
        .Jump(kOpGetCount, "done")
        .Op(kOpSetVar, {2})
        .Op(kOpGetVar, {0})
        .Op(kOpGetVar, {2})
        .Op(kOpPlus)
        .Op(kOpSetVar, {0})
        .Op(kOpInc, {1})
        .Jump(kOpJump, "next")
        .Label("done")
        .Op(kOpPop)
        .Op(kOpRet);
    ASSERT_EQ(Run(a, {"s", "n", "k"}, 2, 2), kOk) << err;
    EXPECT_EQ(TopScalar(), c.sum) << c.start << ":" << c.step << ":" << c.end;
    double n = NAN;
    ASSERT_EQ(GetRealScalarArg(ctx, 1, &n), kOk);
    EXPECT_EQ(n, c.iterations) << c.start << ":" << c.step << ":" << c.end;
  }
}

// for k = 1:n with a body of scalar statements:
//   s = s + k; p = p * 2; d = k - 3; q = s / 4; c = k; z = 1 + 0
// (statement information before each). Variables: s p d q c z k.
Assembler ScalarLoop(Assembler a, int n) {
  for (int v : {0, 1, 2, 3, 4, 5}) a.Op(kOpPush1).Op(kOpSetVar, {v});
  a.Op(kOpPush1)
      .Op(kOpPushRealInt, {n})
      .Op(kOpMakeVec, {2})
      .Label("next")
      .Jump(kOpGetCount, "done")
      .Op(kOpSetVar, {6})
      .Op(kOpStmtInfo, {-1, 2})
      .Op(kOpGetVar, {0}).Op(kOpGetVar, {6}).Op(kOpPlus).Op(kOpSetVar, {0})
      .Op(kOpStmtInfo, {-1, 3})
      .Op(kOpGetVar, {1}).Op(kOpPushRealInt, {2}).Op(kOpTimes).Op(kOpSetVar, {1})
      .Op(kOpNop)
      .Op(kOpGetVar, {6}).Op(kOpPushRealInt, {3}).Op(kOpMinus).Op(kOpSetVar, {2})
      .Op(kOpGetVar, {0}).Op(kOpPushRealInt, {4}).Op(kOpRDivide).Op(kOpSetVar, {3})
      .Op(kOpGetVar, {6}).Op(kOpSetVar, {4})
      .Op(kOpPush1).Op(kOpPush0).Op(kOpPlus).Op(kOpSetVar, {5})
      .Op(kOpStmtInfo, {-1, 4})
      .Jump(kOpJump, "next")
      .Label("done")
      .Op(kOpPop)
      .Op(kOpRet);
  return a;
}

TEST_F(VmTest, ScalarLoopBodiesGiveTheValuesOfTheirStatements) {
  const int n = 40;
  ASSERT_EQ(Run(ScalarLoop(NewCode(0, 7), n), {"s", "p", "d", "q", "c", "z", "k"}, 7, 7), kOk)
      << err;
  double s = 1, p = 1, d = 1, q = 1, c = 1;
  for (int k = 1; k <= n; ++k) {
    s = s + k;
    p = p * 2;
    d = k - 3;
    q = s / 4;
    c = k;
  }
  const double expected[] = {s, p, d, q, c, 1, n};
  for (int v = 0; v < 7; ++v) {
    double x = NAN;
    ASSERT_EQ(GetRealScalarArg(ctx, v, &x), kOk);
    EXPECT_EQ(x, expected[v]) << "output " << v;
  }
}

int gBreakChecks = 0;
bool CountBreakChecks(void*) {
  ++gBreakChecks;
  return false;
}
bool BreakOnThirdCheck(void*) { return ++gBreakChecks == 3; }

TEST_F(VmTest, LongScalarLoopsStillPollForABreak) {
  // 22 slow instructions per iteration: the break check is asked at least
  // once every 503 of them.
  const int n = 20000;
  gBreakChecks = 0;
  ctx->breakCheck = &CountBreakChecks;
  ASSERT_EQ(Run(ScalarLoop(NewCode(0, 7), n), {"s", "p", "d", "q", "c", "z", "k"}, 1, 1), kOk)
      << err;
  EXPECT_GE(gBreakChecks, 22 * n / 503 - 1);
  EXPECT_EQ(TopScalar(), 1.0 + n * (n + 1.0) / 2);

  // A break stops the loop with kCtlHalted and the message of a halted run.
  ResetInterpreterContext(ctx);
  gBreakChecks = 0;
  ctx->breakCheck = &BreakOnThirdCheck;
  EXPECT_EQ(Run(ScalarLoop(NewCode(0, 7), n), {"s", "p", "d", "q", "c", "z", "k"}, 1, 1),
            kCtlHalted);
  ctx->breakCheck = nullptr;
  EXPECT_NE(err.find("Execution halted"), std::string::npos) << err;
}

TEST_F(VmTest, DeferredCallsRunDuringScalarLoops) {
  static int calls = 0;
  calls = 0;
  CallQueueInterface queue{};
  GetCallQueueInterface(ctx, &queue);
  auto count = [](InterpreterContext*, void*) { ++calls; };
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(QueueNativeCall(&queue, count, nullptr));
  ASSERT_EQ(Run(ScalarLoop(NewCode(0, 7), 10), {"s", "p", "d", "q", "c", "z", "k"}, 1, 1), kOk)
      << err;
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(TopScalar(), 56.0);
}

TEST_F(VmTest, WhileAndRepeatLoops) {
  // n = 0; while n < 5, n = n + 1; end;  repeat m = m*2 until m > 100 (m from 1)
  Assembler a = NewCode(0, 2);
  a.Op(kOpPush0)
      .Op(kOpSetVar, {0})
      .Label("test")
      .Op(kOpGetVar, {0})
      .Op(kOpPushRealInt, {5})
      .Op(kOpLt)
      .Jump(kOpJumpIfFalse, "after")
      .Op(kOpInc, {0})
      .Jump(kOpJump, "test")
      .Label("after")
      .Op(kOpPush1)
      .Op(kOpSetVar, {1})
      .Label("body")
      .Op(kOpGetVar, {1})
      .Op(kOpPushRealInt, {2})
      .Op(kOpTimes)
      .Op(kOpSetVar, {1})
      .Op(kOpGetVar, {1})
      .Op(kOpPushRealInt, {100})
      .Op(kOpGt)
      .Jump(kOpJumpIfFalse, "body")
      .Op(kOpRet);
  ASSERT_EQ(Run(a, {"n", "m"}, 2, 2), kOk) << err;
  EXPECT_EQ(TopScalar(), 5.0);
  double m = 0;
  ASSERT_EQ(GetRealScalarArg(ctx, 1, &m), kOk);
  EXPECT_EQ(m, 128.0);
}

TEST_F(VmTest, ShortCircuitKeepsTheOperand) {
  // r = 2 || anything  gives 2 itself
  Assembler a = NewCode(0, 1);
  a.Op(kOpPushRealInt, {2})
      .Jump(kOpJumpOr, "done")
      .Op(kOpPush0)
      .Label("done")
      .Op(kOpSetVar, {0})
      .Op(kOpRet);
  ASSERT_EQ(Run(a, {"r"}, 1, 1), kOk) << err;
  EXPECT_EQ(TopScalar(), 2.0);
}

// switch x: case 1 -> r = 10; case {2, 3} -> r = 20; case 'a' -> r = 30;
// otherwise r = 40.
Assembler SwitchCode(int32_t start) {
  Assembler a(start);
  a.Op(kOpGetVar, {1})
      .Op(kOpPush1)
      .Jump(kOpJumpIfDiff, "case2")
      .Op(kOpPushRealInt, {10})
      .Op(kOpSetVar, {0})
      .Jump(kOpJump, "end")
      .Label("case2")
      .Op(kOpPushRealInt, {2})
      .Op(kOpPushRealInt, {3})
      .Op(kOpMakeList, {2})
      .Jump(kOpJumpIfDiff, "case3")
      .Op(kOpPushRealInt, {20})
      .Op(kOpSetVar, {0})
      .Jump(kOpJump, "end")
      .Label("case3")
      .String(kOpPushString, "a")
      .Jump(kOpJumpIfDiff, "otherwise")
      .Op(kOpPushRealInt, {30})
      .Op(kOpSetVar, {0})
      .Jump(kOpJump, "end")
      .Label("otherwise")
      .Op(kOpPushRealInt, {40})
      .Op(kOpSetVar, {0})
      .Label("end")
      .Op(kOpPop)
      .Op(kOpRet);
  return a;
}

TEST_F(VmTest, SwitchWithSeveralCaseKinds) {
  struct Case {
    const char* label;
    Status (*push)(InterpreterContext*);
    double expected;
  };
  const Case cases[] = {
      {"1", [](InterpreterContext* c) { return PushRealScalar(c, 1); }, 10},
      {"3 in a list", [](InterpreterContext* c) { return PushRealScalar(c, 3); }, 20},
      {"'a'", [](InterpreterContext* c) { return PushStringFromBytes(c, 1, "a"); }, 30},
      {"'b'", [](InterpreterContext* c) { return PushStringFromBytes(c, 1, "b"); }, 40},
      {"[]", [](InterpreterContext* c) { return PushEmptyMatrix(c); }, 40},
      {"NaN", [](InterpreterContext* c) { return PushNaN(c); }, 40},
  };
  for (const Case& c : cases) {
    ResetInterpreterContext(ctx);
    ASSERT_EQ(c.push(ctx), kOk);
    Assembler a = SwitchCode(testing::NextCodeStart(ctx, 1, 2));
    ASSERT_EQ(Run(a, {"r", "x"}, 1, 1, {1}, 1), kOk) << c.label << err;
    EXPECT_EQ(TopScalar(), c.expected) << c.label;
  }
}

TEST_F(VmTest, TryCatchTakesTheErrorWithItsIdentifierAndMessage) {
  // try; r = [1 2] + [1 2 3]; catch; r = -1; end
  Assembler a = NewCode(0, 1);
  a.SetCatch("catch", 0)
      .Op(kOpPush1)
      .Op(kOpPushRealInt, {2})
      .Op(kOpHorzCat, {2})
      .Op(kOpPush1)
      .Op(kOpPushRealInt, {2})
      .Op(kOpPushRealInt, {3})
      .Op(kOpHorzCat, {3})
      .Op(kOpPlus)
      .Op(kOpSetVar, {0})
      .Jump(kOpJump, "end")
      .Label("catch")
      .Op(kOpSetCatch, {0, 0})
      .Op(kOpPushRealInt, {-1})
      .Op(kOpSetVar, {0})
      .Label("end")
      .Op(kOpRet);
  ASSERT_EQ(Run(a, {"r"}, 1, 1), kOk) << err;
  EXPECT_EQ(TopScalar(), -1.0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(PushErrorIdentifier(ctx, kErrIncompSize), kOk);
  char message[128];
  int length = 0;
  CopyErrorMessage(ctx, kErrIncompSize, message, sizeof message, false, &length);
  EXPECT_EQ(std::string(message, length), "Incompatible size");
}

TEST_F(VmTest, ErrorInsideALoopIsCaughtWithTheLoopStateKept) {
  // s = 0; for k = 1:3, try, error unless k ~= 2 ... ; catch, s = s + 100; end, s = s + k; end
  Assembler a = NewCode(0, 2);
  a.Op(kOpPush0)
      .Op(kOpSetVar, {0})
      .Op(kOpPush1)
      .Op(kOpPushRealInt, {3})
      .Op(kOpMakeVec, {2})
      .Label("next")
      .Jump(kOpGetCount, "done")
      .Op(kOpSetVar, {1})
      .SetCatch("catch", 1)
      .Op(kOpGetVar, {1})
      .Op(kOpPushRealInt, {2})
      .Op(kOpEq)
      .Jump(kOpJumpIfFalse, "ok")
      .Op(kOpPush1)
      .Op(kOpPushRealInt, {2})
      .Op(kOpHorzCat, {2})
      .Op(kOpPush1)
      .Op(kOpPushRealInt, {2})
      .Op(kOpPushRealInt, {3})
      .Op(kOpHorzCat, {3})
      .Op(kOpPlus)  // fails: the operands stay on the stack until the catch
      .Label("ok")
      .Op(kOpSetCatch, {0, 0})
      .Jump(kOpJump, "add")
      .Label("catch")
      .Op(kOpSetCatch, {0, 0})
      .Op(kOpGetVar, {0})
      .Op(kOpPushRealInt, {100})
      .Op(kOpPlus)
      .Op(kOpSetVar, {0})
      .Label("add")
      .Op(kOpGetVar, {0})
      .Op(kOpGetVar, {1})
      .Op(kOpPlus)
      .Op(kOpSetVar, {0})
      .Jump(kOpJump, "next")
      .Label("done")
      .Op(kOpPop)
      .Op(kOpRet);
  ASSERT_EQ(Run(a, {"s", "k"}, 1, 1), kOk) << err;
  EXPECT_EQ(TopScalar(), 106.0);
}

TEST_F(VmTest, UncaughtErrorShowsItsMessageOnTheErrorStream) {
  Assembler a = NewCode(0, 1);
  a.Op(kOpGetVar, {0}).Op(kOpRet);
  EXPECT_EQ(Run(a, {"x"}, 0, 0), kErrUndefArgin);
  // x is an output-less function's variable, not an input: the machine turns
  // kErrUndefVar into kErrUndefArgin only below the frame's variable count.
  EXPECT_EQ(err, "Undefined input argument 'x'\n");
  EXPECT_EQ(ctx->location.area, kAreaNone);
}

TEST_F(VmTest, UnsupportedOpcodeAndBadBuiltinNumbersFailCleanly) {
  Assembler a = NewCode(0, 0);
  a.Builtin(30000, 0, 0).Op(kOpRet);
  EXPECT_EQ(Run(a, {}), kErrNotSupported);
}

TEST_F(VmTest, NestedRunOfUnverifiedCodeIsRefused) {
  ctx->running = 1;
  EXPECT_EQ(RunBytecode(ctx, false), kErrBadContext);
  ctx->running = 0;
}

// A builtin of a waiting run may have a function run that the host entered
// above it: that function alone runs, to its return or its error, never
// the waiting run's code or its catch.
TEST_F(VmTest, AFunctionEnteredAboveAWaitingRunRunsAlone) {
  Assembler w = NewCode(0, 1);
  w.Op(kOpPushRealInt, {5}).Op(kOpSetVar, {0}).Op(kOpRet);
  const auto waiting = PlaceFunction(ctx, 0, {"w"}, {}, 1, w.Words());
  ASSERT_EQ(EnterFunction(ctx, {.header = waiting.header}), kOk);
  const CodeLocation resume{kAreaCode, 0, {0, 0, 0}, waiting.codeByteOffset};
  SetCodeLocation(ctx, &resume);
  const int32_t waitingFrame = ctx->frameIndex;
  // The waiting run would take an error at its own code.
  FrameAt(ctx, waitingFrame)->catchArea = kAreaCode;
  FrameAt(ctx, waitingFrame)->catchOffset = waiting.codeByteOffset;
  ctx->running = 1;
  // Nothing entered above it: its own code does not run here.
  EXPECT_EQ(RunEnteredCall(ctx, false, waitingFrame), kErrBadContext);
  EXPECT_EQ(ctx->frameIndex, waitingFrame);

  struct Entered {
    const char* what;
    bool fails;
    Status status;
  };
  const Entered cases[] = {{"returns a value", false, kOk}, {"fails", true, kErrNotSupported}};
  for (const Entered& c : cases) {
    Assembler e = NewCode(0, 1);
    if (c.fails) e.Builtin(30000, 0, 0);
    e.Op(kOpPushRealInt, {7}).Op(kOpSetVar, {0}).Op(kOpRet);
    const auto entered = PlaceFunction(ctx, 0, {"r"}, {}, 1, e.Words());
    ASSERT_EQ(EnterFunction(ctx, {.header = entered.header, .nargout = 1}), kOk);
    const int32_t enteredFrame = ctx->frameIndex;
    const CodeLocation start{kAreaCode, 0, {0, 0, 0}, entered.codeByteOffset};
    SetCodeLocation(ctx, &start);
    EXPECT_EQ(RunEnteredCall(ctx, false, waitingFrame), c.status) << c.what << err;
    EXPECT_EQ(ctx->running, 1) << c.what;
    EXPECT_EQ(ctx->location.area, kAreaNone) << c.what;
    if (c.fails) {
      // The error left the entered frame for its host to unwind.
      EXPECT_EQ(ctx->frameIndex, enteredFrame) << c.what;
      UnwindFrames(ctx, waitingFrame + 1);
    } else {
      EXPECT_EQ(TopScalar(), 7.0);
      PopValues(ctx, 1);
    }
    EXPECT_EQ(ctx->frameIndex, waitingFrame) << c.what;
  }
  ctx->running = 0;
}

}  // namespace
}  // namespace kx
