// Code optimisation: peephole folding of constants, jump rewriting, the
// counted-loop rule, and the statements dropped at level 4.
#include "engine/compiler/optimize.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/status/status.h"
#include "engine/machine_tables/bytecode.h"
#include "tests/engine/compiler/compiler_fixture.h"

namespace kx::testing {
namespace {

class OptimizeTest : public CompilerTest {
 protected:
  // Compiles at whatever optimization level the context holds, so the test has to set the level
  // first. A failed compile is reported here with its source text.
  std::string Folded(const char* text) {
    std::string listing;
    EXPECT_EQ(Expr(text, &listing), kOk) << text;
    return listing;
  }
  // Seventeen significant digits are enough to tell any two doubles apart, and the format has to
  // match that of the listing, which shows 0.1 as 0.10000000000000001.
  std::string DoubleText(double x) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", x);
    return buffer;
  }
};

// Signs on a variable merge into one operation but do not vanish: -(-x) keeps uplus, because the
// type of x is unknown. Constants fold into their push, wrapping like suffixed literals:
// uint8(300) is 300 - 256 = 44. -32768 stays a double because 32768 was already one before the
// sign was applied.
TEST_F(OptimizeTest, PeepholeFoldsConstantsAtLevelFour) {
  SetVariables({"x"});
  ctx->optimizationLevel = 4;
  const std::pair<const char*, const char*> cases[] = {
      {"-(-x)", "getvar 0 uplus"},
      {"-(+x)", "getvar 0 uminus"},
      {"+(-x)", "getvar 0 uminus"},
      {"+(+x)", "getvar 0 uplus"},
      {"-1", "pushrealint -1"},
      {"-7", "pushrealint -7"},
      {"-2.5", "-pushreal -2.5"},
      {"-3i", "pushintimag -3"},
      {"-2.5i", "-pushimag -2.5"},
      {"abs(-3)", "pushrealint 3"},
      {"sign(-0.5)", "pushrealint -1"},
      {"sign(0.5)", "push1"},
      {"sign(-7)", "pushrealint -1"},
      {"imag(2.5)", "push0"},
      {"real(2.5)", "-pushreal 2.5"},
      {"double(7)", "pushrealint 7"},
      {"int8(200)", "pushint8 -56"},
      {"uint8(1)", "pushuint8 1"},
      {"uint8(300)", "pushuint8 44"},
      {"uint16(-1)", "pushuint16 -1"},
      {"int32(-5)", "pushint32 -5"},
      {"uint64(0)", "op30 0"},
      {"sqrt(-1)", "pushj"},
      {"3*i", "pushintimag 3"},
      {"i*3", "pushintimag 3"},
      {"-32768", "-pushreal -32768"},
  };
  for (const auto& c : cases) EXPECT_EQ(Folded(c.first), c.second) << c.first;
  // The expected value is computed with the same math function when the test runs, so the
  // comparison does not depend on digits written down for one platform.
  EXPECT_EQ(Folded("exp(0.5)"), "-pushreal " + DoubleText(std::exp(0.5)));
  EXPECT_EQ(Folded("sin(-1.5)"), "-pushreal " + DoubleText(std::sin(-1.5)));
  // Below level 4 nothing is folded.
  ctx->optimizationLevel = 3;
  EXPECT_EQ(Folded("-1"), "push1 uminus");
}

TEST_F(OptimizeTest, PeepholeKeepsJumpDistancesAfterTheFirstJump) {
  SetVariables({"c"});
  ctx->optimizationLevel = 4;
  std::string listing;
  // Packed tightly, the jump would start at word 5; two nops move it to word 7. A distance counts
  // from the word after the operand, so jumpiffalse 3 leads to 7 + 2 + 3 = 12, the pushrealint -1.
  ASSERT_EQ(Expr("abs(-3)+c?1:-1", &listing), kOk);
  // Before the jump the code is compacted and the jump realigned to the
  // read position modulo 4; after it rewrites keep their length.
  EXPECT_EQ(ListCode(ctx, code_.data(), 14, true),
            "pushrealint 3 getvar 0 plus nop nop jumpiffalse 3 push1 jump 2 pushrealint -1");
  // Here the constant lies behind a jump. The sign folds into the push and a nop takes its word,
  // so jumpiffalse 6 still reaches word 10. The nop now stands between the push and abs, which is
  // left unfolded.
  ASSERT_EQ(Expr("c?abs(-3):2", &listing), kOk);
  EXPECT_EQ(ListCode(ctx, code_.data(), 12, true),
            "getvar 0 jumpiffalse 6 pushrealint -3 nop abs jump 2 pushrealint 2");
}

// Folding away a sign shifts the code that follows, so a double cannot just be copied down: its
// padding must be worked out again for the new place.
TEST_F(OptimizeTest, PeepholeRealignsDoubles) {
  ctx->optimizationLevel = 4;
  std::string listing;
  ASSERT_EQ(Expr("-2.5+-1.25", &listing), kOk);
  EXPECT_EQ(listing, "-pushreal -2.5 -pushreal -1.25 plus");
  const uint16_t* code = code_.data();
  for (int32_t p = 0; p < 16; p += InstructionLength(code + p)) {
    if (InstructionOpcode(code + p) == kOpPushReal) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(code + p + 1) % 8, 0u);
    }
    // plus is the last operation of the expression; the words after it are not part of what is
    // checked.
    if (InstructionOpcode(code + p) == kOpPlus) break;
  }
}

TEST_F(OptimizeTest, JumpChainsAreShortened) {
  // A jump to a jump to ret becomes ret after two passes.
  uint16_t chain[] = {kOpJump, 0, kOpJump, 0, kOpRet};
  // A distance of 0 leads to the next instruction, so the first jump goes to word 2 and the second
  // to word 4, the ret. A jump takes two words and ret one, and the nop after each ret keeps all
  // later positions unchanged.
  OptimizeJumps(chain, 5, false);
  EXPECT_EQ(ListCode(ctx, chain, 5, true), "ret nop ret nop ret");
  // A jump to itself is left alone.
  uint16_t self[] = {kOpJump, ToCodeWord(-2), kOpRet};
  // Distance -2 leads back to the jump's own first word: 0 + 2 - 2 = 0. Following such a chain
  // would not end.
  OptimizeJumps(self, 3, false);
  EXPECT_EQ(ListCode(ctx, self, 3), "jump -2 ret");
  // Nops, donotjump and statement information before a jump are skipped.
  uint16_t nops[] = {kOpJumpIfFalse, 0, kOpNop, kOpNop, kOpNop, kOpPush1, kOpRetExpr};
  // The three nops fill words 2 to 4, so the target moves to push1 at word 5 and the distance
  // becomes 5 - 2 = 3.
  OptimizeJumps(nops, 7, false);
  EXPECT_EQ(ListCode(ctx, nops, 7), "jumpiffalse 3 push1 retexpr");
  uint16_t skip[] = {kOpJump, 0, kOpDoNotJump, 0, kOpPush1, kOpRetExpr};
  OptimizeJumps(skip, 6, false);
  EXPECT_EQ(ListCode(ctx, skip, 6), "jump 2 donotjump 0 push1 retexpr");
  // Each stmtinfo takes three words. The distance 3 leads to word 5, the second stmtinfo, and not
  // on to push1 at word 8, so the position nearest to the code is still recorded.
  uint16_t info[] = {kOpJumpIfFalse, 0, kOpStmtInfo, 3, 7, kOpStmtInfo, 3, 8, kOpPush1,
                     kOpRetExpr};
  OptimizeJumps(info, 10, false);
  EXPECT_EQ(ListCode(ctx, info, 10), "jumpiffalse 3 stmtinfo 3 7 stmtinfo 3 8 push1 retexpr");
}

// At level 1 the inner jumpiffalse goes to the jump that closes the loop; at level 2 it goes
// straight to the loop's start, 8 - 8 = 0. The jump made by break led to the ret and becomes a ret
// itself.
TEST_F(OptimizeTest, JumpsAreRewrittenAfterEachFunctionAboveLevelOne) {
  ctx->optimizationLevel = 2;
  Status status = kOk;
  EXPECT_EQ(FunctionCode("function f(x)\nif x\n return\nend", &status),
            "getvar 0 jumpiffalse 1 ret ret");
  EXPECT_EQ(status, kOk);
  ctx->optimizationLevel = 1;
  EXPECT_EQ(FunctionCode("function f(x)\nwhile x\n if x\n break\n end\nend", &status),
            "getvar 0 jumpiffalse 8 getvar 0 jumpiffalse 2 jump 2 jump -12 ret");
  ctx->optimizationLevel = 2;
  EXPECT_EQ(FunctionCode("function f(x)\nwhile x\n if x\n break\n end\nend", &status),
            "getvar 0 jumpiffalse 8 getvar 0 jumpiffalse -8 ret jump -12 ret");
}

TEST_F(OptimizeTest, EmptyCountedLoopGetsItsLastValueAtOnce) {
  // Statement information adds three words to each statement, which the word positions used below
  // depend on.
  ctx->stmtInfo = 1;
  SetVariables({"i"});
  std::string listing;
  ctx->optimizationLevel = 2;
  ASSERT_EQ(Statements("for i = 1:10\nend", &listing), kOk);
  // getcount stands at word 8 and leaves for 8 + 2 + 7 = 17, the pop, when the count is used up;
  // jump -9 at word 15 returns to word 8. At this level the empty body still runs ten times.
  EXPECT_EQ(listing, "stmtinfo -1 1 push1 pushrealint 10 makevec 2 getcount 7 setvar 0 "
                     "stmtinfo -1 2 jump -9 pop");
  ctx->optimizationLevel = 3;
  ASSERT_EQ(Statements("for i = 1:10\nend", &listing), kOk);
  // The range is still tested once: an empty range jumps to the pop and
  // leaves the variable alone; otherwise discardcount gives the last value.
  EXPECT_EQ(listing, "stmtinfo -1 1 push1 pushrealint 10 makevec 2 getcount 7 pop discardcount "
                     "setvar 0 jump 2 pop");
  const uint16_t* code = code_.data();
  // stmtinfo takes three words, push1 one, pushrealint two and makevec two, which puts getcount at
  // word 8.
  const int32_t getcount = 8;
  ASSERT_EQ(InstructionOpcode(code + getcount), kOpGetCount);
  EXPECT_EQ(InstructionOpcode(code + JumpTarget(code, getcount)), kOpPop);
  // getcount, pop, discardcount and setvar take 2 + 1 + 1 + 2 words after word 8. The jump must
  // pass the pop at word 17, as the pop before discardcount and discardcount itself have already
  // cleared the stack on this path.
  const int32_t jump = 14;
  ASSERT_EQ(InstructionOpcode(code + jump), kOpJump);
  EXPECT_EQ(JumpTarget(code, jump), 18);  // just after the loop's pop
  EXPECT_EQ(InstructionOpcode(code + 17), kOpPop);
  // A loop over an array, and a loop with a body, are kept.
  ASSERT_EQ(Statements("for i = [1 2]\nend", &listing), kOk);
  EXPECT_NE(listing.find("getfor"), std::string::npos);
  EXPECT_EQ(listing.find("discardcount"), std::string::npos);
  ASSERT_EQ(Statements("for i = 1:3\n i;\nend", &listing), kOk);
  EXPECT_EQ(listing.find("discardcount"), std::string::npos);
}

// Even at level 4 a statement goes away entirely just when it pushes constants. Reading x can fail
// if x is unset, and so can indexing or arithmetic. Calls such as f(x) and libf(x) ask for 0
// results and need no pop, while zeros leaves a value that must be removed.
TEST_F(OptimizeTest, SilentStatementsThatCanFailAreKept) {
  SetVariables({"x", "c", "s"});
  DeclareUserFunction("f");
  ctx->optimizationLevel = 4;
  const std::pair<const char*, const char*> cases[] = {
      {"x;", "getvar 0 pop"},
      {"1;", ""},
      {"'text';", ""},
      {"s.a;", "pushvarrefget 2 -extractfield a getvarfromref pop"},
      {"c{1};", "pushvarrefget 1 push1 extractlistel 1 0 getvarfromref pop"},
      {"x+1;", "getvar 0 push1 plus pop"},
      {"[x, 1];", "getvar 0 push1 horzcat 2 pop"},
      {"x(1);", "pushvarrefget 0 push1 getvarindfromref 1 0 0 getvarfromref"},
      {"f(x);", "getvar 0 -call f 1 0"},
      {"libf(x);", "getvar 0 <libf> 1 0"},
      {"zeros(2);", "pushrealint 2 zeros 1 pop"},
  };
  for (const auto& c : cases) {
    std::string listing;
    EXPECT_EQ(Statements(c.first, &listing), kOk) << c.first;
    EXPECT_EQ(listing, c.second) << c.first;
  }
}

// The two tests differ in strictness: code may change nothing and still be able to raise an error,
// and then it must not be dropped. The second argument is a length in words, operands included.
TEST_F(OptimizeTest, SideEffectTests) {
  const uint16_t pure[] = {kOpGetVar, 0, kOpPush1, kOpPlus};
  EXPECT_TRUE(IsSideEffectFree(pure, 4));
  EXPECT_FALSE(IsDroppableStatementCode(pure, 4));  // plus can fail
  const uint16_t literal[] = {kOpPush1, kOpPushRealInt, 5, kOpPushTrue, 0};
  EXPECT_TRUE(IsDroppableStatementCode(literal, 5));
  const uint16_t read[] = {kOpPush1, kOpGetVar, 2};
  EXPECT_FALSE(IsDroppableStatementCode(read, 3));  // the variable may be unset
  // The same opcode with operand 0 was accepted above; with operand 1 it is refused, so the
  // operand matters and not the opcode alone.
  const uint16_t sized[] = {kOpPush1, kOpPushTrue, 1};
  EXPECT_FALSE(IsDroppableStatementCode(sized, 3));
  // A library builtin called with no arguments for one result: the call as such rules the code
  // out, whichever builtin it is.
  const uint16_t builtin[] = {static_cast<uint16_t>(kFirstBuiltinOpcode + 2), 0, 1};
  EXPECT_FALSE(IsSideEffectFree(builtin, 3));
  const uint16_t display[] = {kOpPush1, kOpShow, 1};
  EXPECT_FALSE(IsSideEffectFree(display, 3));
}

}  // namespace
}  // namespace kx::testing
