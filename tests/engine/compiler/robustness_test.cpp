// Hostile source text: every prefix of a program, and every single-byte
// change of it, compiles to a status (an error or success) without reading
// or writing outside the text and the buffers, and without hanging.
#include <memory>
#include <string>

#include "engine/status/status.h"
#include "engine/machine_tables/bytecode.h"

#include "engine/compiler/compiler.h"
#include "engine/compiler/lexer.h"
#include "tests/engine/compiler/compiler_fixture.h"

namespace kx::testing {
namespace {

const char kProgram[] =
    "function [a, b] = f(x, y = 2, varargin)\n"
    "% a comment\n"
    "a = [1 -2; x' 'y'] * 2.5e3 + 0x1F;  /* block */\n"
    "s.f(end).g{1} = @(t) t + y;\n"
    "if x > 1 && y ~= 0, b = sum(x(:, 1), 2); elseif ~x, b = []; else b = {}; end\n"
    "switch x\n case {1, 2}\n  disp hello\n otherwise\n  b = 'it''s' + \"q\\n\";\nend\n"
    "for k = 1:3:10\n try\n  c = x(k) ...\n   + 1;\n catch err\n  break\n end\nend\n"
    "while true\n repeat\n  continue\n until k\nend\n"
    "global g1 g2\n"
    "d = @/base64 SGVsbG8=;\n"
    "e = @/text EOF\nraw text\nEOF\n"
    "z = c ? 1 : 2; w = 10int8;\n"
    "endfunction\n";

class RobustnessTest : public CompilerTest {
 protected:
  // Compiles the text as a function from a heap copy of exactly its length,
  // so that a read past its end is caught; returns the status.
  Status CompileFunctionExactly(const std::string& text) {
    std::unique_ptr<char[]> copy(new char[text.size() > 0 ? text.size() : 1]);
    text.copy(copy.get(), text.size());
    CodeWords out(4096);
    int32_t words = 0;
    CompileSourceRequest request{};
    request.output = out.data();
    request.text = copy.get();
    request.length = static_cast<int32_t>(text.size());
    request.outputSpace = 4096;
    request.wordsWritten = &words;
    request.mode = 3;
    request.startLine = 1;
    request.forwardReferences = true;
    const Status status = CompileSource(ctx, request);
    if (status == 0) {
      EXPECT_LE(words, 4096);
    }
    return status;
  }

  void CompileBoth(const std::string& text) {
    EXPECT_GE(CompileFunctionExactly(text).code(), 0);
    std::string listing;
    SetVariables({"x", "y"});
    EXPECT_GE(Statements(text, &listing, 40, true, true).code(), 0);
  }
};

TEST_F(RobustnessTest, TheSampleProgramCompiles) {
  CodeWords out(4096);
  int32_t words = 0;
  ctx->stmtInfo = 1;
  ctx->optimizationLevel = 4;
  ASSERT_EQ(Function(kProgram, &out, &words), kOk);
  const int32_t header = HeaderLength(out.data());
  const std::string listing = ListCode(ctx, out.data() + header, words - header);
  EXPECT_NE(listing.find("pushuint8array 'Hello'"), std::string::npos);
  EXPECT_NE(listing.find("-pushstring 'raw text\\x0a'"), std::string::npos);
  EXPECT_EQ(listing.substr(listing.size() - 4), " ret");
}

TEST_F(RobustnessTest, EveryPrefixGivesAStatus) {
  ctx->stmtInfo = 1;
  ctx->optimizationLevel = 4;
  const std::string program = kProgram;
  for (size_t n = 0; n <= program.size(); ++n) CompileBoth(program.substr(0, n));
}

TEST_F(RobustnessTest, EveryByteChangeGivesAStatus) {
  ctx->stmtInfo = 1;
  ctx->optimizationLevel = 3;
  const std::string program = kProgram;
  const char replacements[] = {'(', ')', '[', ']', '{', '}', '\'', '"', '\\', '@', ':',
                               '=', ',', ';', '\n', '.', ' ', '\0', '\x80', 'e'};
  for (size_t i = 0; i < program.size(); ++i) {
    for (char r : replacements) {
      std::string text = program;
      text[i] = r;
      CompileBoth(text);
    }
  }
}

TEST_F(RobustnessTest, AStringLeftOpenInADefaultValueIsUnterminated) {
  const char* const texts[] = {
      "function s(e='", "function s(e=\"ab", "function s(e='a\\", "function s(e='a\\'",
      "function s(e='a\n", "function s(x, e=[1 'b\n)\ne = 1\n",
  };
  for (const char* text : texts) {
    EXPECT_EQ(CompileFunctionExactly(text), kErrUnterminatedString) << text;
  }
}

// Variable indices are 16-bit operands: a table one short of the limit
// takes one more name, and then overflows whatever room the caller offers.
TEST_F(RobustnessTest, TheVariableTableStopsAtTheOperandLimit) {
  names_.assign(static_cast<size_t>(kMaxCompiledVariables + 100) * kMaxNameLength, '\0');
  nameCount_ = kMaxCompiledVariables - 1;
  std::string listing;
  ASSERT_EQ(Statements("a = 1;", &listing, 100), kOk);
  EXPECT_EQ(listing, "push1 setvar 32766");
  EXPECT_EQ(Statements("a = 2; b = 3;", &listing, 100), kErrVarTableOverflow);
  EXPECT_EQ(nameCount_, kMaxCompiledVariables);
}

}  // namespace
}  // namespace kx::testing
