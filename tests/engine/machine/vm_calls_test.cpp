// Calls of compiled functions in hand-assembled bytecode: inputs and
// outputs through -call, too many inputs, calls, picks, rolls, deals,
// clears, error operations and builtin calls naming values not on the
// stack or counts the builtin does not take, recursion to a depth, and the
// message line and traceback of an uncaught error in a recursion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/text/console_io.h"
#include "engine/machine_tables/bytecode.h"
#include "tests/engine/core/engine_tables.h"
#include "engine/machine/frames.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "engine/machine/vm.h"
#include "tests/engine/core/bytecode_assembler.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

using testing::Assembler;

void AppendTo(void* data, const char* bytes, int32_t count) {
  static_cast<std::string*>(data)->append(bytes, count);
}

class VmCallsTest : public ::testing::Test {
 protected:
  testing::ContextBlock cb{2 << 20};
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

  KeyId Key(const char* name) {
    KeyId key = 0;
    EXPECT_EQ(InternKey(ctx, name, -1, 32, &key), kOk);
    return key;
  }

  // The function-table index the next declared function gets.
  int32_t NextEntry() const { return ctx->funcTableUsed; }

  // Places a function of the base library and declares it in the function
  // table: word 0 its name's key, word 1 library 0, word 2 the header's
  // word offset, word 3 no class.
  testing::PlacedFunction Declare(const char* name, const Assembler& code,
                                  const std::vector<std::string>& variables,
                                  const std::vector<int32_t>& inputs, int32_t outputs) {
    auto fn = testing::PlaceFunction(ctx, 0, variables, inputs, outputs, code.Words());
    uint8_t* entry = EntryAt(ctx, ctx->funcTableUsed++);
    WriteField(entry, kFnName, Key(name));
    WriteField(entry, kFnWord, 0u);
    WriteField(entry, kFnCode, static_cast<int32_t>(fn.header - ctx->codeBase));
    WriteField(entry, kFnClass, 0);
    return fn;
  }

  Status RunEntered(const testing::PlacedFunction& fn, int nargout, int nargin) {
    return testing::RunPlacedFunction(ctx, fn, nargout, nargin);
  }

  double TopScalar() {
    double x = NAN;
    EXPECT_EQ(GetRealScalarArg(ctx, 0, &x), kOk);
    return x;
  }
};

TEST_F(VmCallsTest, CallPassesInputsAndReturnsOutputs) {
  // function [s, d] = sumdiff(a, b): s = a + b; d = a - b
  Assembler f(testing::NextCodeStart(ctx, 2, 4));
  f.Op(kOpGetVar, {2})
      .Op(kOpGetVar, {3})
      .Op(kOpPlus)
      .Op(kOpSetVar, {0})
      .Op(kOpGetVar, {2})
      .Op(kOpGetVar, {3})
      .Op(kOpMinus)
      .Op(kOpSetVar, {1})
      .Op(kOpRet);
  Declare("sumdiff", f, {"s", "d", "a", "b"}, {2, 3}, 2);
  const KeyId name = Key("sumdiff");

  // [p, q] = sumdiff(7, 3); r = p * 10 + q
  Assembler c(testing::NextCodeStart(ctx, 0, 3));
  c.Op(kOpPushRealInt, {7})
      .Op(kOpPushRealInt, {3})
      .Op(kOpCall, {name, 2, 2})
      .Op(kOpSetVar, {1})  // the first output lies on top
      .Op(kOpSetVar, {2})
      .Op(kOpGetVar, {1})
      .Op(kOpPushRealInt, {10})
      .Op(kOpTimes)
      .Op(kOpGetVar, {2})
      .Op(kOpPlus)
      .Op(kOpSetVar, {0})
      .Op(kOpRet);
  auto caller = testing::PlaceFunction(ctx, 0, {"r", "p", "q"}, {}, 1, c.Words());
  ASSERT_EQ(RunEntered(caller, 1, 0), kOk) << err;
  EXPECT_EQ(TopScalar(), 104.0);
  EXPECT_EQ(err, "");
}

TEST_F(VmCallsTest, TooManyInputsIsRefused) {
  Assembler f(testing::NextCodeStart(ctx, 1, 2));
  f.Op(kOpGetVar, {1}).Op(kOpSetVar, {0}).Op(kOpRet);
  Declare("ident", f, {"y", "x"}, {1}, 1);
  const KeyId name = Key("ident");
  Assembler c(testing::NextCodeStart(ctx, 0, 0));
  c.Op(kOpPush1).Op(kOpPush1).Op(kOpCall, {name, 2, 1}).Op(kOpPop).Op(kOpRet);
  auto caller = testing::PlaceFunction(ctx, 0, {}, {}, 0, c.Words());
  EXPECT_EQ(RunEntered(caller, 0, 0), kErrTooManyArgin);
  EXPECT_EQ(err.rfind("Too many input arguments", 0), 0u) << err;
}

// Code from a dump or an image may name more values than the stack holds,
// or a count or depth below zero: a call or a copy of values is refused
// before anything is entered or copied.
TEST_F(VmCallsTest, CodeNamingValuesNotOnTheStackIsRefused) {
  Assembler f(testing::NextCodeStart(ctx, 1, 2));
  f.Op(kOpGetVar, {1}).Op(kOpSetVar, {0}).Op(kOpRet);
  Declare("ident", f, {"y", "x"}, {1}, 1);
  const KeyId name = Key("ident");
  // regexp takes exactly two inputs.
  int32_t regexp = -1;
  ASSERT_NE(FindBuiltinRecord(ctx, "regexp", nullptr, 0, &regexp), nullptr);
  const int32_t builtin = kFirstBuiltinOpcode + regexp;
  // One value on the stack (three for the builtin), then the call
  // (nargin, nargout), pickn, rolln or deal (n, k), the builtin (nargin,
  // nargout), error, rethrow or clear (nargin). A builtin count that names
  // values on the stack but lies outside the record's limits is the
  // builtin's count error; the builtin never runs.
  struct Case {
    int32_t op;
    int32_t first;
    int32_t second;
    Status expected = kErrIllegal;
  };
  const Case cases[] = {
      {kOpCall, 3, 1},
      {kOpCall, -1, 1},
      {kOpCall, -28048, 1},
      {kOpPickN, 0, 1},
      {kOpPickN, 5, 1},
      {builtin, 3, 1, kErrIncorrectNargin},
      {builtin, 1, 1, kErrIncorrectNargin},
      {builtin, 5, 1},
      {kOpRollN, 7, 1},
      {kOpError, 5, 0},
      {kOpRethrow, 5, 0},
      {kOpClear, 5, 0},
      {kOpDeal, 4, 1},
  };
  for (const Case& k : cases) {
    Assembler c(testing::NextCodeStart(ctx, 0, 0));
    c.Op(kOpPush1);
    if (k.op == kOpCall) {
      c.Op(kOpCall, {name, k.first, k.second});
    } else if (k.op == kOpPickN || k.op == kOpRollN || k.op == kOpDeal) {
      c.Op(k.op, {k.first, k.second});
    } else if (k.op == kOpError || k.op == kOpRethrow || k.op == kOpClear) {
      c.Op(k.op, {k.first});
    } else {
      c.Op(kOpPush1).Op(kOpPush1).Op(k.op, {k.first, k.second});
    }
    c.Op(kOpPop).Op(kOpPop).Op(kOpRet);
    auto caller = testing::PlaceFunction(ctx, 0, {}, {}, 0, c.Words());
    EXPECT_EQ(RunEntered(caller, 0, 0), k.expected) << k.op << " " << k.first;
  }
}

TEST_F(VmCallsTest, RecursionToADepth) {
  // function r = depth(n): if n > 0, r = depth(n - 1) + 1; else r = 0; end
  const int32_t entry = NextEntry();
  const KeyId name = Key("depth");
  Assembler f(testing::NextCodeStart(ctx, 1, 2));
  f.Op(kOpGetVar, {1})
      .Op(kOpPush0)
      .Op(kOpGt)
      .Jump(kOpJumpIfFalse, "base")
      .Op(kOpGetVar, {1})
      .Op(kOpPush1)
      .Op(kOpMinus)
      .Op(kOpCall, {name, 1, 1})
      .Op(kOpPush1)
      .Op(kOpPlus)
      .Op(kOpSetVar, {0})
      .Op(kOpRet)
      .Label("base")
      .Op(kOpPush0)
      .Op(kOpSetVar, {0})
      .Op(kOpRet);
  auto fn = Declare("depth", f, {"r", "n"}, {1}, 1);
  ASSERT_EQ(entry, 1);
  ASSERT_EQ(PushRealScalar(ctx, 200), kOk);
  ASSERT_EQ(RunEntered(fn, 1, 1), kOk) << err;
  EXPECT_EQ(TopScalar(), 200.0);
  EXPECT_EQ(ctx->frameIndex, 0);  // every frame of the recursion is gone
}

TEST_F(VmCallsTest, UncaughtErrorShowsItsLocationAndTheCallsThatLedThere) {
  // function fail(n)            line 1
  //   if n == 0                 line 2
  //     zz                      line 3: never set
  //   end
  //   fail(n - 1)               line 4
  const int32_t entry = NextEntry();
  const KeyId name = Key("fail");
  Assembler f(testing::NextCodeStart(ctx, 1, 2));
  f.Op(kOpStmtInfo, {entry, 2})
      .Op(kOpGetVar, {0})
      .Op(kOpPush0)
      .Op(kOpEq)
      .Jump(kOpJumpIfFalse, "recurse")
      .Op(kOpStmtInfo, {entry, 3})
      .Op(kOpGetVar, {1})
      .Op(kOpPop)
      .Label("recurse")
      .Op(kOpStmtInfo, {entry, 4})
      .Op(kOpGetVar, {0})
      .Op(kOpPush1)
      .Op(kOpMinus)
      .Op(kOpCall, {name, 1, 0})
      .Op(kOpRet);
  auto fn = Declare("fail", f, {"n", "zz"}, {0}, 0);
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  EXPECT_EQ(RunEntered(fn, 0, 1), kErrUndefArgin);
  // The frame entered by the host (n = 3) is not listed; fail(2) and
  // fail(1) stood at line 4 and collapse into one line with their count.
  EXPECT_EQ(err,
            "Undefined input argument 'zz' (fail;3)\n"
            "-> fail;4\n"
            "2 recursive calls\n");
  EXPECT_EQ(ctx->location.area, kAreaNone);
}

}  // namespace
}  // namespace kx
