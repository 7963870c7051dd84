// The function table: growth, declaration, compilation on demand and of
// pending functions, discarding and dropping code, reset.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/values/keys.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/library.h"
#include "engine/machine/calls/lookup.h"
#include "tests/engine/compiler/runtime_fixture.h"

namespace kx::testing {
namespace {

// Tests the table of function entries that sits at the start of the code area, with compiled code
// right behind it. Tests declare names, compile them from text given directly or held in the
// fixture's functions.texts, then grow, shrink or reset the table and call the functions to see
// that the moved code still runs. The code end, the used count and the capacity in ctx are shared
// by these steps, so a change to one shows in the others. Offsets read before a growth or a
// discard are stale afterwards.
class FunctionTableTest : public RuntimeTest {
 protected:
  // Adds an entry with no source and gives its index. The name length -1 means a terminated
  // string, and library 0 is the base library. A failed declaration is recorded but does not stop
  // the test.
  int32_t Declare(const char* name, int32_t library = 0, bool isPrivate = false,
                  bool hidden = false) {
    int32_t index = -1;
    EXPECT_EQ(DeclareFunction(ctx, name, -1, nullptr, 0, library,
                              {.isPrivate = isPrivate, .hideImplementation = hidden}, 0, &index),
              kOk);
    return index;
  }
  // Passes the text straight to the compiler, so functions.texts needs no entry for it. The index
  // comes back even when the compile fails, and the caller then carries on with an entry that has
  // no code.
  int32_t Compile(const char* name, const std::string& source) {
    const int32_t index = Declare(name);
    EXPECT_EQ(CompileFunctionOnDemand(ctx, index, source.data(),
                                      static_cast<int32_t>(source.size()), true, 1),
              kOk)
        << err;
    return index;
  }
  // Gives either a word offset from ctx->codeBase or a marker such as kCodePending or
  // kCodeDeclared, so check for a marker before using the result as a position.
  int32_t CodeOf(int32_t index) { return ReadField(EntryAt(ctx, index), kFnCode); }
  // Leaves `free` words between the code end and the symbol table.
  void SetFreeCodeWords(int32_t free) {
    // Moves only the code end and writes no code into the skipped words. With 1000 words free and
    // 10 wanted, the end goes up by 990.
    ctx->codeEnd += FreeCodeWords(ctx) - free;
    // ASSERT returns from this helper only; the calling test goes on after a failure here.
    ASSERT_EQ(FreeCodeWords(ctx), free);
  }
};

TEST_F(FunctionTableTest, GrowthStepFollowsTheFreeWords) {
  const struct {
    int32_t free;
    int32_t step;
  } cases[] = {{40000, 156}, {300, 2}, {10, 0}};
  for (const auto& c : cases) {
    // The previous case left the code end displaced, so each case starts again from an empty
    // table.
    ASSERT_EQ(ResetFunctionTable(ctx), kOk);
    SetFreeCodeWords(c.free);
    const int32_t capacity = ctx->funcTableCapacity;
    // A step of 0 is still kOk: with 10 free words the capacity stays the same. Callers must
    // compare capacities to learn whether there is more room.
    EXPECT_EQ(GrowFunctionTable(ctx), kOk);
    EXPECT_EQ(ctx->funcTableCapacity - capacity, c.step) << c.free;
  }
}

TEST_F(FunctionTableTest, GrowthMovesCodeButNotHeapBlocksOfGlobals) {
  const int32_t f = Compile("f", "function y = f(x)\ny = x + 1;\n");
  const int32_t before = CodeOf(f);
  // A global variable's entry holds a heap block in word 2.
  uint8_t* g = EntryAt(ctx, ctx->funcTableUsed++);
  // The entry is built by hand in the slot just claimed, so the words set here are the ones growth
  // gets to see.
  WriteField(g, kEntryHead, kEntryKindVariable);
  WriteField(g, kGlobalName, -1);
  // A small number like 7 could be mistaken for a code offset. Growth has to look at the entry
  // kind before it relocates this word.
  WriteField(g, kGlobalBlock, 7);
  WriteField(g, kGlobalOwner, -1);
  const int32_t capacity = ctx->funcTableCapacity;
  ASSERT_EQ(GrowFunctionTable(ctx), kOk);
  // Code starts where the table ends, so it shifts by the size of the added entries.
  const int32_t words = (ctx->funcTableCapacity - capacity) * kFunctionEntryWords;
  // Growth may succeed without adding anything, and the checks below would then prove nothing
  // about moving.
  ASSERT_GT(words, 0);
  EXPECT_EQ(CodeOf(f), before + words);
  EXPECT_EQ(ReadField(EntryAt(ctx, ctx->funcTableUsed - 1), kGlobalBlock), 7);
  double y = 0;
  // Takes the handmade entry off again before the call, since 7 stands for no block that was
  // really allocated.
  ctx->funcTableUsed--;
  EXPECT_EQ(Call("f", {2}, 1, &y), kOk);
  EXPECT_EQ(y, 3);
}

TEST_F(FunctionTableTest, NoGrowthWhileCodeRuns) {
  // Any code location other than kAreaNone stands for running code here. Growth then declines
  // quietly with kOk, because moving code would pull it from under the machine.
  ctx->location.area = kAreaDataStack;
  const int32_t capacity = ctx->funcTableCapacity;
  EXPECT_EQ(GrowFunctionTable(ctx), kOk);
  EXPECT_EQ(ctx->funcTableCapacity, capacity);
  ctx->location.area = kAreaNone;
}

TEST_F(FunctionTableTest, DeclaringTwiceKeepsOneEntryWithTheLaterFlags) {
  const int32_t first = Declare("g", 0, true, false);
  const int32_t used = ctx->funcTableUsed;
  // The second declaration replaces the flags instead of merging them: private goes from set to
  // clear, hidden from clear to set.
  const int32_t second = Declare("g", 0, false, true);
  EXPECT_EQ(first, second);
  EXPECT_EQ(ctx->funcTableUsed, used);
  const uint32_t word1 = ReadField(EntryAt(ctx, first), kFnWord);
  EXPECT_EQ(word1 & kEntryPrivateBit, 0u);
  EXPECT_NE(word1 & kEntryHiddenBit, 0u);
  EXPECT_EQ(CodeOf(first), kCodePending);
}

TEST_F(FunctionTableTest, AFullTableThatCannotGrowRefusesDeclarations) {
  // Only the count is raised; the slots it now covers are not filled in. A full table alone would
  // just grow, so the next line also takes away the room, 10 words being a case where the growth
  // step is 0.
  ctx->funcTableUsed = ctx->funcTableCapacity;
  SetFreeCodeWords(10);
  int32_t index = -1;
  EXPECT_EQ(DeclareFunction(ctx, "h", -1, nullptr, 0, 0, {}, 0, &index), kErrTooManyUserFun);
}

TEST_F(FunctionTableTest, MissingSourceAndRedefinition) {
  const int32_t gone = Declare("gone");
  // With no source the compile fails, but the entry stays and turns from kCodePending to
  // kCodeDeclared.
  EXPECT_EQ(CompileFunctionOnDemand(ctx, gone, nullptr, 0, true, 1), kErrUndefFunOrVar);
  EXPECT_EQ(CodeOf(gone), kCodeDeclared);
  double y = 0;
  ClearOutput();
  EXPECT_EQ(Run("gone(1)"), kErrUndefFunOrVar);
  EXPECT_NE(err.find("Undefined function or variable 'gone'"), std::string::npos) << err;

  const std::string source = "function y = k(x)\ny = x;\n";
  const int32_t k = Compile("k", source);
  // A second compile of a function that has code is refused, and the first code must stay
  // callable, as k(5) shows.
  EXPECT_EQ(CompileFunctionOnDemand(ctx, k, source.data(), static_cast<int32_t>(source.size()),
                                    true, 1),
            kErrFunAlreadyDefined);
  EXPECT_EQ(Call("k", {5}, 1, &y), kOk);
  EXPECT_EQ(y, 5);
}

TEST_F(FunctionTableTest, CompiledFunctionsAreAlignedAndCarryTheEntryFlags) {
  int32_t index = -1;
  ASSERT_EQ(DeclareFunction(ctx, "r", -1, nullptr, 0, 0,
                            {.restricted = true, .hideImplementation = true}, 0, &index),
            kOk);
  ctx->codeEnd += 1;  // off the grid
  const std::string source = "function r\n";
  // Starting one word off the grid, the compile has to round the start up and also leave the code
  // end aligned for whatever follows.
  ASSERT_EQ(CompileFunctionOnDemand(ctx, index, source.data(), static_cast<int32_t>(source.size()),
                                    true, 1),
            kOk);
  EXPECT_EQ(CodeOf(index) % kFunctionAlignWords, 0);
  EXPECT_EQ(ctx->codeEnd % kFunctionAlignWords, 0);
  // The flags were given only at declaration and do not appear in the source, so the compile must
  // copy them from the entry into the code header.
  const int32_t flags = HeaderFlags(ctx->codeBase + CodeOf(index));
  EXPECT_NE(flags & kFnRestricted, 0);
  EXPECT_NE(flags & kFnHideImplementation, 0);
}

TEST_F(FunctionTableTest, DiscardingTheFirstOfThreeMovesTheOthersDown) {
  const int32_t a = Compile("fa", "function y = fa(x)\ny = x + 1;\n");
  const int32_t b = Compile("fb", "function y = fb(x)\ny = 2*x;\n");
  const int32_t c = Compile("fc", "function y = fc(x)\ny = x - 1;\n");
  // The distance between the two starts includes any padding after fa, which is the amount the
  // later code has to move.
  const int32_t size = CodeOf(b) - CodeOf(a);
  const int32_t bAt = CodeOf(b), cAt = CodeOf(c), end = ctx->codeEnd;
  ASSERT_EQ(DiscardFunctionCode(ctx, a), kOk);
  EXPECT_EQ(CodeOf(a), kCodeDeclared);
  EXPECT_EQ(CodeOf(b), bAt - size);
  EXPECT_EQ(CodeOf(c), cAt - size);
  EXPECT_EQ(ctx->codeEnd, end - size);
  double y = 0;
  EXPECT_EQ(Call("fb", {4}, 1, &y), kOk);
  EXPECT_EQ(y, 8);
  EXPECT_EQ(Call("fc", {4}, 1, &y), kOk);
  EXPECT_EQ(y, 3);
  // The discarded one is compiled again from its source on its next call.
  functions.texts["fa"] = "function y = fa(x)\ny = x + 1;\n";
  // An entry marked kCodeDeclared is not a dead end: the call looks for the source again, and
  // fa(4) gives 5.
  EXPECT_EQ(Call("fa", {4}, 1, &y), kOk) << err;
  EXPECT_EQ(y, 5);
}

TEST_F(FunctionTableTest, DiscardingKeepsLaterFunctionsOnTheirAlignment) {
  const int32_t a = Compile("fa", "function y = fa(x)\ny = x + 1;\n");
  // Use lists of odd sizes behind it, one abandoned when it grows.
  const int32_t l1 = LibraryOf("one"), l2 = LibraryOf("two");
  ASSERT_EQ(GrowUseList(ctx, l1, "/apps/x"), kOk);
  ASSERT_EQ(GrowUseList(ctx, l2, "/apps/y"), kOk);
  ASSERT_EQ(GrowUseList(ctx, l1, nullptr), kOk);
  const int32_t b = Compile("fb", "function y = fb(x)\ny = x + 0.25;\n");
  // Makes sure the setup is a real test: if the list behind fa lay on the grid, closing the gap by
  // any plain amount might keep fb aligned by luck.
  ASSERT_NE((ReadField(EntryAt(ctx, l2), kLibUses) - CodeOf(a)) % kFunctionAlignWords, 0);
  ASSERT_EQ(DiscardFunctionCode(ctx, a), kOk);
  // Since fb was aligned before, it may only move by a multiple of kFunctionAlignWords, even if
  // that leaves some words unused.
  EXPECT_EQ(CodeOf(b) % kFunctionAlignWords, 0);
  double y = 0;
  EXPECT_EQ(Call("fb", {4}, 1, &y), kOk);
  EXPECT_EQ(y, 4.25);
  UseListView list;
  // The use list lies behind fa too, so its entry must still lead to it after the discard. The
  // origin "/apps/y" reads back as its folder.
  ASSERT_TRUE(ReadUseList(ctx, l2, &list));
  EXPECT_STREQ(list.originFolder, "/apps/");
}

TEST_F(FunctionTableTest, PendingFunctionsAreCompiledAndMissingOnesReported) {
  functions.texts["p1"] = "function y = p1(x)\ny = p2(x) + 1;\n";
  functions.texts["p2"] = "function y = p2(x)\ny = 3*x;\n";
  const int32_t p1 = Declare("p1");
  const int32_t missing = Declare("nowhere");
  // The error for the missing function is returned only after the rest is done. p2 joins the table
  // while p1 is being compiled, after "nowhere" was declared, so the pass must go on past the
  // failure and take in entries added on the way.
  EXPECT_EQ(CompilePendingFunctions(ctx), kErrFunNotFound);
  EXPECT_GT(CodeOf(p1), 0);
  EXPECT_GT(CodeOf(EntryOf("p2")), 0);  // declared by p1's call and compiled too
  EXPECT_EQ(CodeOf(missing), kCodeDeclared);
  double y = 0;
  EXPECT_EQ(Call("p1", {2}, 1, &y), kOk);
  // p2(2) is 6, and p1 adds 1.
  EXPECT_EQ(y, 7);
}

TEST_F(FunctionTableTest, DeclarationFunctionIsDroppedWithItsCode) {
  const int32_t used = ctx->funcTableUsed;
  const std::string text = "function _d_\nnote(4);\n";
  ASSERT_EQ(CompileDeclarationFunction(ctx, text.data(), static_cast<int32_t>(text.size())), kOk)
      << err;
  const int32_t code = CodeOf(EntryOf("_d_"));
  double y = 0;
  EXPECT_EQ(Call("_d_", {}, 0, &y), kOk) << err;
  EXPECT_EQ(noted, 4);
  // Removes the newest entry and sets the code end back to where that function's code began, which
  // works because its code is also the last in the area.
  ASSERT_EQ(DropLastFunction(ctx), kOk);
  EXPECT_EQ(ctx->funcTableUsed, used);
  EXPECT_EQ(ctx->codeEnd, code);
  EXPECT_EQ(EntryOf("_d_"), -1);
}

TEST_F(FunctionTableTest, DroppingAFunctionWithoutCodeKeepsTheCodeEnd) {
  Compile("kept", "function kept\n");
  const int32_t end = ctx->codeEnd;
  Declare("late");
  // The code word of "late" holds a marker, not an offset. Taking it for the new code end would
  // cut off or corrupt the code of "kept".
  ASSERT_EQ(DropLastFunction(ctx), kOk);
  EXPECT_EQ(ctx->codeEnd, end);
  EXPECT_EQ(EntryOf("late"), -1);
}

TEST_F(FunctionTableTest, ResetLeavesTheBaseLibraryAndTheKeys) {
  Compile("kept", "function kept\n");
  const KeyId key = LookupKey(ctx, "kept", -1);
  ASSERT_EQ(ResetFunctionTable(ctx), kOk);
  // The one entry left is the base library. Keys outlive the reset, so a KeyId obtained earlier
  // still names the same text.
  EXPECT_EQ(ctx->funcTableUsed, 1);
  EXPECT_EQ(ctx->codeEnd, ctx->funcTableCapacity * kFunctionEntryWords);
  EXPECT_EQ(LookupKey(ctx, "kept", -1), key);
  EXPECT_EQ(EntryOf("kept"), -1);
}

TEST_F(FunctionTableTest, FunctionsDeclaredInTheBaseAreHandedToTheLibraryThatDefinesIt) {
  const int32_t lib = LibraryOf("tools");
  const int32_t forward = Declare("shared", lib);
  int32_t index = -1;
  // The library "tools" is the other library: its entry moves.
  ASSERT_EQ(DeclareFunction(ctx, "shared", -1, nullptr, 0, 0, {.restricted = true}, lib, &index),
            kOk);
  // The entry is moved to library 0 in place rather than duplicated, so an index obtained from the
  // first declaration stays good.
  EXPECT_EQ(index, forward);
  EXPECT_EQ(EntryLibrary(EntryAt(ctx, index)), 0);
  EXPECT_NE(ReadField(EntryAt(ctx, index), kFnWord) & kEntryRestrictedBit, 0u);
}

// Calls by key remember the entry they found while the generation stays;
// every change that can alter what a lookup finds must advance it.
TEST_F(FunctionTableTest, ChangesThatLookupsCanSeeAdvanceTheGeneration) {
  // Set up before the loop so that these changes do not count towards a case. The cases build on
  // one another: the second declares "fresh" again, and the reset comes last because it removes
  // "tools".
  const int32_t tools = LibraryOf("tools");
  Declare("moving", tools);
  const struct {
    const char* change;
    std::function<void()> run;
  } cases[] = {
      {"a new function", [&] { Declare("fresh"); }},
      {"a function declared again private", [&] { Declare("fresh", 0, true); }},
      {"a function handed over from another library",
       [&] {
         int32_t index = -1;
         ASSERT_EQ(DeclareFunction(ctx, "moving", -1, nullptr, 0, 0, {}, tools, &index), kOk);
       }},
      {"a new library", [&] { LibraryOf("other"); }},
      {"a use list made or grown", [&] { ASSERT_EQ(GrowUseList(ctx, tools, nullptr), kOk); }},
      // The entry changes before the compile, whatever the compile answers.
      {"the declaration function", [&] { (void)CompileDeclarationFunction(ctx, "x = 1;", 6); }},
      {"the last function dropped", [&] { ASSERT_EQ(DropLastFunction(ctx), kOk); }},
      {"the table reset", [&] { ASSERT_EQ(ResetFunctionTable(ctx), kOk); }},
  };
  for (const auto& c : cases) {
    const int32_t before = ctx->functionTableGeneration;
    // A failed ASSERT inside a case leaves only its lambda, so the generation check and the
    // remaining cases still run.
    c.run();
    // Only a difference matters; a change may advance the generation by more than one.
    EXPECT_NE(ctx->functionTableGeneration, before) << c.change;
  }
}

TEST_F(FunctionTableTest, CompileHookGetsTheEventDetails) {
  struct Seen {
    int event = 0;
    int32_t a = 0, b = 0;
    std::string text;
  } seen;
  // The hook captures nothing and reaches its state through the data pointer handed over at
  // registration.
  auto hook = [](InterpreterContext*, int event, int32_t a, int32_t b, const char* text,
                 int32_t length, void* data) {
    auto* s = static_cast<Seen*>(data);
    s->event = event;
    s->a = a;
    s->b = b;
    s->text.assign(text, static_cast<size_t>(length));
    return kOk;
  };
  // With no hook set, notifying does nothing and succeeds.
  EXPECT_EQ(NotifyCompileHook(ctx, 128, 1, 2, "x", -1), kOk);
  SetCompileEventHook(ctx, hook, &seen);
  // The length -1 is resolved before the hook runs, which receives 4 for "name" and can copy by
  // length.
  EXPECT_EQ(NotifyCompileHook(ctx, 129, 3, 4, "name", -1), kOk);
  EXPECT_EQ(seen.event, 129);
  EXPECT_EQ(seen.a, 3);
  EXPECT_EQ(seen.b, 4);
  EXPECT_EQ(seen.text, "name");
  // The context holds a pointer to the local seen, so the hook must be removed before the test
  // returns.
  SetCompileEventHook(ctx, nullptr, nullptr);
}

}  // namespace
}  // namespace kx::testing
