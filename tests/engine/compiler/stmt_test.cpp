// Statement code: display and assignment, control structures with their
// jumps, break and continue, try and catch, declarations, expression mode.
#include <cstring>

#include "engine/machine/errors.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/compiler/compiler.h"
#include "tests/engine/compiler/compiler_fixture.h"

namespace kx::testing {
namespace {

// Compiles short statement texts and compares the listing of the generated code word for word,
// which pins down opcodes, variable slots and jump distances together. SetVariables assigns slots
// in order from 0, and names first met during compilation take the slots after them. A jump
// distance counts code words from the end of the jump instruction, where an opcode and each of its
// operands take one word. Tests of refused input compare the status instead, and some also check
// the error line or message.
class StatementTest : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    ctx->optimizationLevel = 1;  // no jump rewriting: distances as generated
  }
  // Allows 32 new variables and reports a failed compilation together with its source text.
  // Variables created by one call keep their slots for later calls in the same test, so reordering
  // calls changes the expected numbers.
  std::string Listing(const std::string& text, bool ans = false) {
    std::string listing;
    const Status status = Statements(text, &listing, 32, ans);
    EXPECT_EQ(status, kOk) << text;
    return listing;
  }
  // Builds the string from the reported length, and gives an empty string when the current slot
  // has no text.
  std::string CurrentMessage() {
    int length = 0;
    const char* text = ErrorSlotText(ctx, ctx->currentErrorSlot, &length);
    return text != nullptr ? std::string(text, static_cast<size_t>(length)) : "";
  }
};

TEST_F(StatementTest, ExpressionStatementsDisplayOrDropTheirValue) {
  SetVariables({"x", "s"});
  DeclareUserFunction("f");
  EXPECT_EQ(Listing("x"), "showwithvarname 0");
  EXPECT_EQ(Listing("x;"), "getvar 0 pop");
  EXPECT_EQ(Listing("x+1"), "getvar 0 push1 plus show 1");
  // The operands after the name are the input count and the output count. A displayed call asks
  // for -1 outputs, while the dropped one below asks for 0 and so needs no pop.
  EXPECT_EQ(Listing("f(x)"), "getvar 0 -call f 1 -1 show 1");
  EXPECT_EQ(Listing("f(x);"), "getvar 0 -call f 1 0");
  EXPECT_EQ(Listing("disp(x)"), "getvar 0 show 1");
  EXPECT_EQ(Listing("x, x;"), "showwithvarname 0 getvar 0 pop");
}

TEST_F(StatementTest, AnsReceivesTheResults) {
  SetVariables({"ans", "x"});
  EXPECT_EQ(Listing("1+1", true), "push1 push1 plus setshowvar 0");
  EXPECT_EQ(Listing("1+1;", true), "push1 push1 plus setvar 0");
  // A plain variable is displayed under its own name and ans is left alone, unlike the computed
  // values above.
  EXPECT_EQ(Listing("x", true), "showwithvarname 1");
  DeclareUserFunction("f");
  // Even with a semicolon the call asks for -1 outputs instead of 0, because its result has to
  // reach ans.
  EXPECT_EQ(Listing("f(x);", true), "getvar 1 -call f 1 -1 setvar 0");
  // Without the ans flag the variable is an ordinary one.
  EXPECT_EQ(Listing("1+1"), "push1 push1 plus show 1");
}

TEST_F(StatementTest, AssignmentsStoreLeftToRight) {
  SetVariables({"x"});
  DeclareUserFunction("f");
  // Here y takes slot 1. The statements below add a as 2, r and c as 3 and 4, and s as 5.
  EXPECT_EQ(Listing("y = 2"), "pushrealint 2 setvar 1 showvar 1");
  // The ~ still counts as one of the two requested outputs, and its value is popped instead of
  // stored.
  EXPECT_EQ(Listing("[a, ~] = f(x);"), "getvar 0 -call f 1 2 setvar 2 pop");
  EXPECT_EQ(Listing("[r c] = size(x);"), "getvar 0 size 1 2 setvar 3 setvar 4");
  EXPECT_EQ(Listing("[r, c] = size(x)"),
            "getvar 0 size 1 2 setvar 3 showvar 3 setvar 4 showvar 4");
  // The right side is evaluated first, then the reference to x and the index are pushed, and the
  // last instruction stores the changed variable.
  EXPECT_EQ(Listing("x(2) = 5;"),
            "pushrealint 5 pushvarrefset 0 pushrealint 2 setvarindfromref 1 0 setvarfromref");
  EXPECT_EQ(Listing("s.a = 1;"), "push1 pushvarrefset 5 -extractfield a setvarfromref");
  std::string listing;
  // A variable supplies one value for the two targets, and disp supplies none for z.
  EXPECT_EQ(Statements("[p, q] = x;", &listing), kErrIncorrectNargout);
  EXPECT_EQ(Statements("z = disp(x);", &listing), kErrIncorrectNargout);
}

TEST_F(StatementTest, CommandSyntaxCallsWithQuotedWords) {
  EXPECT_EQ(Listing("format long"), "-pushstring 'long' format 1");
  EXPECT_EQ(Listing("disp hello"), "-pushstring 'hello' show 1");
  // The quotes keep both words in one argument and are stripped from it, and the semicolon is not
  // taken as part of the text.
  EXPECT_EQ(Listing("disp 'hello world';"), "-pushstring 'hello world' show 1");
}

TEST_F(StatementTest, ConstantConditionsBecomeUnconditionalJumps) {
  SetVariables({"x"});
  EXPECT_EQ(Listing("if 0\n x = 1;\nend"), "jump 3 push1 setvar 0");
  // A true condition leaves a donotjump that is as long as the jump for a false one, so the
  // distance 3 (push1 is one word, setvar 0 is two) is the same in both.
  EXPECT_EQ(Listing("if true\n x = 1;\nend"), "donotjump 3 push1 setvar 0");
  // The break jumps 2 words, over the loop's closing jump, which goes back 6 words to the start of
  // the three two-word instructions. At level 0 the pushed condition adds a word, giving -7.
  EXPECT_EQ(Listing("while 1\n break\nend"), "donotjump 4 jump 2 jump -6");
  ctx->optimizationLevel = 0;
  EXPECT_EQ(Listing("if 0\n x = 1;\nend"), "push0 jumpiffalse 3 push1 setvar 0");
  EXPECT_EQ(Listing("while 1\n break\nend"), "push1 jumpiffalse 4 jump 2 jump -7");
}

TEST_F(StatementTest, IfElseifElse) {
  SetVariables({"x"});
  // The first test skips 5 words: push1, setvar 0 and the jump that ends the branch. That jump
  // covers the 16 words of the elseif and else parts and so reaches the end of the construct.
  EXPECT_EQ(Listing("if x\n x = 1;\nelseif x > 1\n x = 2;\nelse\n x = 3;\nend"),
            "getvar 0 jumpiffalse 5 push1 setvar 0 jump 16 getvar 0 push1 gt jumpiffalse 6 "
            "pushrealint 2 setvar 0 jump 4 pushrealint 3 setvar 0");
}

TEST_F(StatementTest, SwitchCasesJumpToTheNextTestAndToTheEnd) {
  SetVariables({"x", "y"});
  // The switch value stays on the stack during the tests and is removed by the final pop. The
  // opening jump 2 passes over a jump 22 that leads to this pop. A failed case goes to the next
  // test, and a finished body goes straight to the pop, 14 words on from the first case and 4 from
  // the second.
  EXPECT_EQ(Listing("switch x\ncase 1\n y = 1;\ncase 2\n y = 2;\notherwise\n y = 3;\nend"),
            "getvar 0 jump 2 jump 22 push1 jumpifdiff 5 push1 setvar 1 jump 14 pushrealint 2 "
            "jumpifdiff 6 pushrealint 2 setvar 1 jump 4 pushrealint 3 setvar 1 pop");
}

TEST_F(StatementTest, LoopsOverRangesAndArrays) {
  SetVariables({"x"});
  // The closing jump returns to getcount, which leaves the loop by skipping 4 words. Both ways out
  // end at the pop that removes the loop's value from the stack.
  EXPECT_EQ(Listing("for i = 1:10\nend"), "push1 pushrealint 10 makevec 2 getcount 4 setvar 1 jump -6 pop");
  EXPECT_EQ(Listing("for k = x\nend"), "getvar 0 getfor 4 setvar 2 jump -6 pop");
  EXPECT_EQ(Listing("for k = 1:2:9, end"),
            "push1 pushrealint 2 pushrealint 9 makevec 3 getcount 4 setvar 2 jump -6 pop");
  // In a repeat loop, continue goes forward to the condition. That follows directly here, hence a
  // distance of 0.
  EXPECT_EQ(Listing("repeat\n continue\nuntil x"), "jump 0 getvar 0 jumpiffalse -6");
  std::string listing;
  EXPECT_EQ(Statements("for x(1) = 1:3\nend", &listing), kErrBadForVar);
  EXPECT_EQ(Statements("for i\nend", &listing), kErrBadForAssignment);
  EXPECT_EQ(Statements("parfor i\nend", &listing), kErrBadParforAssignment);
}

TEST_F(StatementTest, BreakPopsSwitchValuesAndRestoresCatchTargets) {
  SetVariables({"i"});
  // The break first pops the switch value, then jumps 3 words, over the switch's own pop and the
  // closing jump, to the pop of the loop. Without the first pop the stack would hold one value too
  // many there.
  EXPECT_EQ(Listing("for i = 1:3\n switch i\n case 1\n break\n end\nend"),
            "push1 pushrealint 3 makevec 2 getcount 17 setvar 0 getvar 0 jump 2 jump 6 push1 "
            "jumpifdiff 3 pop jump 3 pop jump -19 pop");
  ctx->optimizationLevel = 0;
  // Leaving the try by break passes by its closing setcatch, so the break emits one of its own
  // before the jump. Distance 0 stands for no target, as no try surrounds this loop.
  EXPECT_EQ(Listing("while 1\n try\n break\n end\nend"),
            "push1 jumpiffalse 13 setcatch 5 0 setcatch 0 0 jump 5 setcatch 0 0 jump -16");
  // The target restored is that of a try around the loop.
  EXPECT_EQ(Listing("try\n while 1\n try\n break\n end\n end\nend"),
            "setcatch 16 0 push1 jumpiffalse 13 setcatch 5 0 setcatch 7 0 jump 5 setcatch 2 0 "
            "jump -16 setcatch 0 0");
}

TEST_F(StatementTest, TryAndCatch) {
  SetVariables({"x"});
  // An error skips 8 words to the catch part, which begins by clearing the target so that an error
  // inside it does not come back to it. The normal path clears the target too, then jumps over the
  // 10 words of the catch part.
  EXPECT_EQ(Listing("try\n x = 1;\ncatch err\n x = 2;\nend"),
            "setcatch 8 0 push1 setvar 0 setcatch 0 0 jump 10 setcatch 0 0 op354 setvar 1 "
            "pushrealint 2 setvar 0");
  EXPECT_EQ(Listing("try\n x = 1;\nend"), "setcatch 3 0 push1 setvar 0 setcatch 0 0");
  // Values kept by the constructs around the try: a for loop's state.
  EXPECT_EQ(Listing("for i = x\n try\n end\nend"),
            "getvar 0 getfor 10 setvar 2 setcatch 0 1 setcatch 0 0 jump -12 pop");
}

TEST_F(StatementTest, MisplacedStatementsAreRefused) {
  struct Case {
    const char* text;
    Status status;
  } cases[] = {
      {"until 1", kErrUnexpectedUntil},
      {"try\ncatch\ncatch\nend", kErrUnexpectedCatch},
      {"end", kErrUnexpectedEnd},
      {"repeat\nend", kErrUnexpectedEnd},
      {"else", kErrUnexpectedElse},
      {"if 1\nelse\nelse\nend", kErrUnexpectedElse},
      {"elseif 1", kErrUnexpectedElse},
      {"case 1", kErrUnexpectedCase},
      {"otherwise", kErrUnexpectedCase},
      {"break", kErrUnexpectedBreak},
      {"continue", kErrUnexpectedBreak},
      {"parfor i = 1:2\n break\nend", kErrIllegalParBreak},
      {"spmd\n break\nend", kErrIllegalParBreak},
      {"end 1", kErrUnexpectedExpr},
      {"if", kErrMissingExpr},
      {"while ;", kErrMissingExpr},
  };
  for (const Case& c : cases) {
    std::string listing;
    EXPECT_EQ(Statements(c.text, &listing), c.status) << c.text;
  }
}

TEST_F(StatementTest, UnboundedConstructNamesItsKeywordAndLine) {
  SetVariables({"x"});
  std::string listing;
  EXPECT_EQ(Statements("x = 1;\nif x\n x = 2;\n", &listing), kErrUnboundedConstruct);
  // The line reported is that of the opening "if", not the end of the text where the missing "end"
  // is noticed.
  EXPECT_EQ(ctx->errorLine, 2);
  EXPECT_NE(CurrentMessage().find("if"), std::string::npos) << CurrentMessage();
  EXPECT_EQ(Statements("x = 1;\nrepeat\n", &listing), kErrUnboundedConstruct);
}

TEST_F(StatementTest, ErrorsNameTheLineOfTheStatement) {
  SetVariables({"x"});
  std::string listing;
  EXPECT_EQ(Statements("x = 1;\n\n x = ;\n", &listing), kErrIncompleteExpr);
  // The blank second line counts as well.
  EXPECT_EQ(ctx->errorLine, 3);
  EXPECT_EQ(ctx->errorFunction, -1);
}

TEST_F(StatementTest, GlobalAndPersistentDeclarations) {
  const int32_t before = ctx->funcTableUsed;
  // The first operand is the variable's local slot, so it rises from 0 to 2 while each name also
  // gets an entry in the function table.
  EXPECT_EQ(Listing("global a b c"), "global 0 0 global 1 0 global 2 0");
  EXPECT_EQ(ctx->funcTableUsed, before + 3);
  const uint8_t* entry = EntryAt(ctx, before);
  EXPECT_EQ(ReadField(entry, kEntryHead), kEntryKindVariable);
  EXPECT_EQ(ReadField(entry, kGlobalName), Key("a"));
  EXPECT_EQ(ReadField(entry, kGlobalBlock), -1);
  EXPECT_EQ(ReadField(entry, kGlobalOwner), -1);
  // Declared again: the entries are found, not added.
  EXPECT_EQ(Listing("global a"), "global 0 0");
  EXPECT_EQ(ctx->funcTableUsed, before + 3);
  SetVariables({"b"});
  // The comma ends the declaration, so b is displayed as an ordinary variable. Since b already
  // holds slot 0, a is given slot 1.
  EXPECT_EQ(Listing("global a, b"), "global 1 0 showwithvarname 0");
  std::string listing;
  // A persistent declaration is refused outside a function.
  EXPECT_EQ(Statements("persistent p", &listing), kErrUnexpectedPersistent);
  EXPECT_EQ(Statements("global 1", &listing), kErrUnrecognizedToken);
}

TEST_F(StatementTest, NewVariablesNeedRoomInTheCallersTable) {
  SetVariables({"x"});
  std::string listing;
  // The last argument is the room for new variables. With 0 an unknown target is reported as not
  // found, though storing in the existing x still works. With 1, a takes the free slot and b
  // overflows the table.
  EXPECT_EQ(Statements("zz = 1", &listing, 0), kErrVarNotFound);
  EXPECT_NE(CurrentMessage().find("zz"), std::string::npos) << CurrentMessage();
  EXPECT_EQ(Statements("x = 1", &listing, 0), kOk);
  EXPECT_EQ(Statements("a = 1; b = 2;", &listing, 1), kErrVarTableOverflow);
}

TEST_F(StatementTest, ExpressionModeReturnsValues) {
  SetVariables({"x"});
  struct Case {
    const char* text;
    int32_t wanted;
    bool list;
    Status status;
    const char* listing;
    int32_t count;
  } cases[] = {
      {"x+1", 1, false, kOk, "getvar 0 push1 plus retexpr", 0},
      {"size(x)", 2, false, kOk, "getvar 0 size 1 2 retexpr", 0},
      {"x+1", 2, false, kErrTooFewArgout, "", 0},
      {"x, 2, 'a'", 0, true, kOk, "getvar 0 pushrealint 2 -pushstring 'a' retexpr", 3},
      {"x, disp(x)", 0, true, kErrIncorrectNargout, "", 0},
      {"x;", 0, true, kErrUnexpectedStatement, "", 0},
      {"x;", 1, false, kErrUnexpectedStatement, "", 0},
      {"x = 1", 1, false, kErrUnexpectedStatement, "", 0},
  };
  for (const Case& c : cases) {
    int32_t words = 0;
    int32_t count = -1;
    CompileSourceRequest request{};
    request.output = code_.data();
    request.outputSpace = 8000;
    request.wordsWritten = &words;
    request.callerNames = names_.data();
    request.callerCount = &nameCount_;
    // The limit equals the current count, so these expressions cannot add variables.
    request.callerMaxCount = nameCount_;
    request.mode = kModeStatements;
    request.startLine = 1;
    request.text = c.text;
    request.length = static_cast<int32_t>(std::strlen(c.text));
    request.resultsWanted = c.wanted;
    // Passing a count pointer is what asks for a list of any length. The null pointer in the other
    // cases leaves resultsWanted to set the number.
    request.expressionCount = c.list ? &count : nullptr;
    EXPECT_EQ(CompileSource(ctx, request), c.status) << c.text;
    if (c.status != 0) continue;
    EXPECT_EQ(ListCode(ctx, code_.data(), words), c.listing) << c.text;
    if (c.list) {
      EXPECT_EQ(count, c.count) << c.text;
    }
  }
}

TEST_F(StatementTest, StatementInformationMarksEachStatement) {
  ctx->stmtInfo = 1;
  SetVariables({"x"});
  EXPECT_EQ(Listing("x = 1;\nwhile x\n x = 0;\nend"),
            "stmtinfo -1 1 push1 setvar 0 stmtinfo -1 2 getvar 0 jumpiffalse 11 stmtinfo -1 3 "
            "push0 setvar 0 stmtinfo -1 4 jump -18");
}

TEST_F(StatementTest, SkipFlagPassesOverFunctionDefinitions) {
  SetVariables({"x"});
  int32_t words = 0;
  const std::string text = "x = 1;\nfunction y = f(a)\n y = a;\nendfunction\nx = 2;";
  CompileSourceRequest request{};
  request.output = code_.data();
  request.outputSpace = 8000;
  request.wordsWritten = &words;
  request.callerNames = names_.data();
  request.callerCount = &nameCount_;
  request.callerMaxCount = nameCount_ + 8;
  request.mode = kModeStatements;
  request.startLine = 1;
  request.text = text.data();
  request.length = static_cast<int32_t>(text.size());
  EXPECT_EQ(CompileSource(ctx, request), kErrUnexpectedFunHeader);
  request.skipFunctionDefinitions = true;
  ASSERT_EQ(CompileSource(ctx, request), kOk);
  // The function's lines leave no code behind. This listing is taken from CompileSource directly
  // and shows the closing retexpr, which the results of Listing do not.
  EXPECT_EQ(ListCode(ctx, code_.data(), words), "push1 setvar 0 pushrealint 2 setvar 0 retexpr");
  const std::string stray = "endfunction";
  request.text = stray.data();
  request.length = static_cast<int32_t>(stray.size());
  // The skip flag is still set, but it covers whole definitions, so an endfunction without a
  // header remains an error.
  EXPECT_EQ(CompileSource(ctx, request), kErrUnexpectedEndFunction);
}

TEST_F(StatementTest, JumpsBeyondAWordAreRefused) {
  SetVariables({"x"});
  // Long statements, so that the body's code passes a word's reach while
  // its statement records stay well inside the data stack of the fixture.
  std::string body;
  // Each statement gives 30 words: ten getvar of two words, nine plus and a pop. The body thus has
  // 36000 words, above the 32767 that a signed 16-bit distance can hold but below the 40000 of the
  // buffer, so a full buffer cannot be the cause of the error.
  for (int i = 0; i < 1200; ++i) body += "x+x+x+x+x+x+x+x+x+x;";
  CodeWords big(40000);
  int32_t words = 0;
  for (const std::string& text : {"for i = 1:2\n" + body + "\nend", "if x\n" + body + "\nend",
                                  "while x\n" + body + "\nend"}) {
    CompileSourceRequest request{};
    request.output = big.data();
    request.outputSpace = 40000;
    request.wordsWritten = &words;
    request.callerNames = names_.data();
    request.callerCount = &nameCount_;
    request.callerMaxCount = nameCount_ + 4;
    request.mode = kModeStatements;
    request.startLine = 1;
    request.text = text.data();
    request.length = static_cast<int32_t>(text.size());
    EXPECT_EQ(CompileSource(ctx, request), kErrCompOutOfMemory) << text.substr(0, 8);
  }
}

}  // namespace
}  // namespace kx::testing
