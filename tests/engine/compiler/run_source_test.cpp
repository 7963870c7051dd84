// Command lines, eval, text evaluated for values, code fragments and the
// safe-code check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/values/containers.h"
#include "engine/machine/frames.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vars.h"
#include "engine/machine/vm.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/library.h"
#include "engine/machine/calls/lookup.h"
#include "engine/compiler/run_source.h"
#include "tests/engine/compiler/runtime_fixture.h"

namespace kx::testing {
namespace {

// Runs source text and raw code words in the context that RuntimeTest sets up, then checks the
// values, variable table and frame state they leave. Most tests execute whole lines with Run and
// read results back with Value. The others enter a frame themselves through CompileAndRun,
// CompileForEval or EnterCodeFragment, and then either run it with RunBytecode or drop it with
// AbandonEvalFrame. They note descTop beforehand, because what a step left on the stack is
// measured against it. PushFive, Marker and ClassFunction supply the builtin table for the
// trusted-group test.
Status PushFive(InterpreterContext* ctx, int nargin, int, void*) {
  PopValues(ctx, nargin);
  return PushRealScalar(ctx, 5);
}

// The record starts zeroed and at most kBuiltinNameBytes - 1 characters are copied, so a longer
// name is cut but still terminated. With no handler set, the record only marks a place in the
// table.
BuiltinRecord Marker(const char* name) {
  BuiltinRecord r{};
  std::strncpy(r.name, name, kBuiltinNameBytes - 1);
  return r;
}

// minIn and minOut stay 0 from Marker, so the function may be called with no input, as the
// fragment test does. PushFive pops whatever inputs it got before pushing its result.
BuiltinRecord ClassFunction(const char* name) {
  BuiltinRecord r = Marker(name);
  r.handler.function = &PushFive;
  r.kind = -1;
  r.maxIn = 1;
  r.maxOut = 1;
  return r;
}

class CommandLineTest : public RuntimeTest {
 protected:
  // The names of the top level's variables in table order.
  std::vector<std::string> TopLevelNames() {
    // The name table starts right behind the slot array, so its address depends on the slots
    // allocated, not on the variables in use. The pointer must be computed anew after a line that
    // may have grown the frame.
    const CallFrame* frame = FrameOfWords(ctx->descBase);
    const int32_t capacity = FrameSlotCount(frame);
    const char* names = reinterpret_cast<const char*>(FrameSlots(frame) + capacity);
    std::vector<std::string> found;
    for (int32_t v = 0; v < frame->varCount; ++v) {
      // Names are 32 bytes apart; strnlen stops there, so a name that fills its entry needs no
      // terminator.
      found.emplace_back(names + 32 * v, strnlen(names + 32 * v, 32));
    }
    return found;
  }
};

TEST_F(CommandLineTest, FunctionsDefinedAtTheCommandLineStay) {
  ASSERT_EQ(Run("function y = f(x), y = 3*x; endfunction, z = f(2);"), kOk) << err;
  EXPECT_EQ(Value("z"), 6);
  const int32_t cli = LibraryOf("_cli");
  const int32_t f = EntryOf("f", cli);
  EXPECT_GE(f, 0);
  // Library 0 has to use "_cli", or later command lines would not find f.
  EXPECT_TRUE(LibraryUsesLibrary(ctx, 0, cli));
  ASSERT_EQ(Run("w = f(1);"), kOk) << err;
  EXPECT_EQ(Value("w"), 3);
  // A later definition of the same name recompiles it there.
  ASSERT_EQ(Run("function y = f(x), y = 4*x; endfunction"), kOk) << err;
  EXPECT_EQ(Value("f(1)"), 4);
  // Recompiling keeps the function's table index, so an index obtained before the redefinition
  // still means f.
  EXPECT_EQ(EntryOf("f", cli), f);
}

TEST_F(CommandLineTest, TextInANewFrameGivesItsVariablesAsAStructure) {
  const int32_t top = ctx->descTop;
  CompileAndRunRequest request{};
  request.text = "a = 1; b = a + 1;";
  request.length = -1;
  request.valueMode = true;
  request.newFrame = true;
  request.ansVariable = true;
  ASSERT_EQ(CompileAndRun(ctx, request), kOk) << err;
  ASSERT_EQ(RunBytecode(ctx, false), kOk) << err;
  ASSERT_EQ(ctx->descTop, top + 3);
  ASSERT_TRUE(IsStructArg(ctx, 0));
  ContainerLayout layout{};
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout), kOk);
  EXPECT_EQ(layout.fields, 2);  // a and b; ans was never set
  ASSERT_EQ(PushStructField(ctx, 0, LookupKey(ctx, "b", -1)), kOk);
  double b = 0;
  ASSERT_EQ(GetRealScalarArg(ctx, 0, &b), kOk);
  EXPECT_EQ(b, 2);
  // Two values go: the field b on top and the structure beneath it.
  PopValues(ctx, 2);
  EXPECT_EQ(TopLevelNames(), (std::vector<std::string>{"ans"}));  // the top level is untouched
}

TEST_F(CommandLineTest, FunctionsOutsideLibrariesComeFromTheFunctionReader) {
  functions.texts["sq"] = "function y = sq(x)\ny = x*x;\n";
  ASSERT_EQ(Run("a = sq(4);"), kOk) << err;
  EXPECT_EQ(Value("a"), 16);
  // ReadFromStore answers kCtlSourceMissing for a name that is not in the map, and the line then
  // ends as an undefined function or variable.
  EXPECT_EQ(Run("b = nosuchthing(4);"), kErrUndefFunOrVar);
}

TEST_F(CommandLineTest, LibrariesUsedAtTheCommandLine) {
  libraries.texts["mlib"] = "function y = mf(x)\ny = x + 100;\n";
  ASSERT_EQ(Run("use mlib; y = mf(2);"), kOk) << err;
  EXPECT_EQ(Value("y"), 102);
  // This is a separate evaluation, so it also shows that the effect of "use" outlasts its line.
  EXPECT_EQ(Value("mf(1)"), 101);
  ClearOutput();
  EXPECT_EQ(Run("use nolib"), kErrLibNotFound);
  EXPECT_NE(err.find("Library not found 'nolib'"), std::string::npos) << err;
}

TEST_F(CommandLineTest, ClearedVariablesLeaveTheTable) {
  ASSERT_EQ(Run("a = 1; b = 2; c = 3;"), kOk) << err;
  EXPECT_EQ(TopLevelNames(), (std::vector<std::string>{"ans", "a", "b", "c"}));
  // Slots count from 0: ans, a, b, c are 0 to 3, so 2 is b. The next line closes the gap, moving c
  // to slot 2 and giving d slot 3; c + d = 3 + 4 shows that the value moved with its name.
  ClearVariableSlot(ctx, 2);  // clear b
  ASSERT_EQ(Run("d = 4;"), kOk) << err;
  EXPECT_EQ(TopLevelNames(), (std::vector<std::string>{"ans", "a", "c", "d"}));
  EXPECT_EQ(Value("c + d"), 7);
}

TEST_F(CommandLineTest, ManyNewVariablesGrowTheTopLevelTable) {
  std::string line;
  for (int k = 1; k <= 20; ++k) line += "v" + std::to_string(k) + " = " + std::to_string(k) + ";";
  // The 20 new names and ans need 21 slots, more than the 16 here. The grown table has 33: one for
  // ans and 32 spare.
  ASSERT_EQ(FrameSlotCount(FrameAt(ctx, 0)), 16);
  ASSERT_EQ(Run(line), kOk) << err;
  // 16 spare slots did not do; 32 did.
  EXPECT_EQ(FrameSlotCount(FrameAt(ctx, 0)), 33);
  EXPECT_EQ(FrameAt(ctx, 0)->varCount, 21);
  EXPECT_EQ(Value("v1 + v20"), 21);
}

TEST_F(CommandLineTest, ErrorsAreShownWithTheirLine) {
  const Status status = Run("x = 1;\ny = (2;\n");
  EXPECT_NE(status, kOk);
  EXPECT_EQ(ctx->errorLine, 2);
  EXPECT_NE(err.find("(line 2)"), std::string::npos) << err;
  EXPECT_EQ(ctx->frameIndex, 0);  // back at the top level
  EXPECT_EQ(ctx->location.area, kAreaNone);
}

TEST_F(CommandLineTest, EvalRunsInTheCallersVariables) {
  ASSERT_EQ(Run("x = 1; eval('x = 3;');"), kOk) << err;
  EXPECT_EQ(Value("x"), 3);
  ASSERT_EQ(Run("y = eval('2 + 3');"), kOk) << err;
  EXPECT_EQ(Value("y"), 5);
  // q does not exist yet: at the top level eval may add a variable, unlike in a function.
  ASSERT_EQ(Run("eval('q = 4;')"), kOk) << err;
  EXPECT_EQ(Value("q"), 4);
  ClearOutput();
  EXPECT_EQ(Run("eval(3)"), kErrWrongArgType);
  EXPECT_NE(err.find("Wrong type"), std::string::npos) << err;
  // A function definition is accepted on a command line but refused in eval's text.
  EXPECT_EQ(Run("eval('function g, endfunction')"), kErrUnexpectedFunHeader);
  // In a function, eval assigns the function's variables; it adds none.
  functions.texts["ev"] = "function y = ev(x)\ny = 0;\neval('y = x * 2;');\n";
  functions.texts["evnew"] = "function y = evnew(x)\ny = 0;\neval('z = 1;');\n";
  EXPECT_EQ(Value("ev(3)"), 6) << err;
  EXPECT_EQ(Run("evnew(1)"), kErrVarNotFound);
}

TEST_F(CommandLineTest, EvalInsideTryIsCaught) {
  // The incomplete text fails only when eval compiles it, with the try block already entered, so
  // the catch branch runs and the line itself succeeds.
  ASSERT_EQ(Run("r = 0;\ntry\n  eval('1 +');\ncatch\n  r = 1;\nend\n"), kOk) << err;
  EXPECT_EQ(Value("r"), 1);
}

TEST_F(CommandLineTest, TextEvaluatedForValues) {
  int32_t values = 0;
  ASSERT_EQ(Run("a = 7;"), kOk);
  const int32_t top = ctx->descTop;
  ASSERT_EQ(Evaluate("1, a, 3", &values), kOk) << err;
  EXPECT_EQ(values, 3);
  double x = 0;
  // Index 0 is the top of the stack, which holds the last value, 3; index 1 is therefore a.
  ASSERT_EQ(GetRealScalarArg(ctx, 1, &x), kOk);
  EXPECT_EQ(x, 7);
  while (ctx->descTop > top) PopValues(ctx, 1);
  EXPECT_NE(CompileForEval(ctx, "b = 1", -1, &values), kOk);  // no new variables
  EXPECT_EQ(ctx->descTop, top);
  EXPECT_EQ(ctx->location.area, kAreaNone);
}

TEST_F(CommandLineTest, SafeCode) {
  int32_t values = 0;
  const int32_t top = ctx->descTop;
  ASSERT_EQ(CompileForEval(ctx, "{1, 'a', -2.5, [1 2; 3 4], int8(3), true}", -1, &values), kOk)
      << err;
  EXPECT_TRUE(IsSafeCode(ctx));
  EXPECT_EQ(ctx->location.safe, 1);
  ASSERT_EQ(RunBytecode(ctx, false), kOk) << err;
  EXPECT_EQ(DescAt(ctx, 0)->flags, kFlagContainer);
  while (ctx->descTop > top) PopValues(ctx, 1);
  // Unlike the literals and constructors above, a call of sin makes the check fail. The code is
  // never run, so AbandonEvalFrame has to remove the frame that CompileForEval entered.
  ASSERT_EQ(CompileForEval(ctx, "sin(1)", -1, &values), kOk);
  EXPECT_FALSE(IsSafeCode(ctx));
  EXPECT_EQ(ctx->location.safe, 0);
  ASSERT_EQ(AbandonEvalFrame(ctx), kOk);
  EXPECT_EQ(ctx->descTop, top);
  EXPECT_EQ(ctx->location.area, kAreaNone);
}

TEST_F(CommandLineTest, ClassFunctionsAreSafeOnlyInATrustedGroup) {
  // Each marker governs the functions after it, up to the next marker; the zeroed record at the
  // end closes the table.
  BuiltinRecord table[] = {Marker("!trusted"), ClassFunction("tfun"), Marker("@untrusted"),
                           ClassFunction("ufun"), BuiltinRecord{}};
  ASSERT_EQ(InstallBuiltinLibrary(ctx, table), kOk);
  const int32_t top = ctx->descTop;
  for (const char* name : {"tfun", "ufun"}) {
    int32_t number = -1;
    ASSERT_NE(FindBuiltinRecord(ctx, name, nullptr, 0, &number), nullptr);
    // A builtin's opcode is its record number counted from kFirstBuiltinOpcode, so the number must
    // be looked up after the table is installed.
    const uint16_t words[] = {ToCodeWord(kFirstBuiltinOpcode + number), 0, 1};
    ASSERT_EQ(EnterCodeFragment(ctx, 2, 1, words, 3, 0, 0), kOk);
    EXPECT_EQ(CurrentFrame(ctx)->varCount, 2);
    EXPECT_EQ(IsSafeCode(ctx), std::strcmp(name, "tfun") == 0) << name;
    ASSERT_EQ(AbandonEvalFrame(ctx), kOk);
    EXPECT_EQ(ctx->descTop, top);
  }
}

TEST_F(CommandLineTest, CodeFragmentsRunOverTheirArguments) {
  const int32_t top = ctx->descTop;
  // The operands are pushed before the fragment is entered, which takes over the top two as its
  // arguments. The single opcode then finds 2 and 3 in place and leaves 5.
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  const uint16_t words[] = {ToCodeWord(kOpPlus)};
  ASSERT_EQ(EnterCodeFragment(ctx, 0, 1, words, 1, 2, 0), kOk);
  ASSERT_EQ(RunBytecode(ctx, false), kOk) << err;
  ASSERT_EQ(ctx->descTop, top + 3);
  double x = 0;
  ASSERT_EQ(GetRealScalarArg(ctx, 0, &x), kOk);
  EXPECT_EQ(x, 5);
  PopValues(ctx, 1);
}

TEST_F(CommandLineTest, CommandLineOfAFunctionStoppedForTheDebugger) {
  // A frame with a resume location counts as stopped: an empty line steps.
  FrameAt(ctx, 0)->debugArea = kAreaCode;
  ClearOutput();
  // The blank line is run as the command dbstep. No function of that name exists here, so the
  // error text shows which command was tried.
  EXPECT_EQ(Run("   "), kErrUndefFunOrVar);
  EXPECT_NE(err.find("'dbstep'"), std::string::npos) << err;
  FrameAt(ctx, 0)->debugArea = kAreaNone;
}

}  // namespace
}  // namespace kx::testing
