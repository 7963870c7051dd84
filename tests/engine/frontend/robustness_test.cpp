// Hostile source text: every prefix of a program, and every single-byte
// change of it, compiles to a status (an error or success) without reading
// or writing outside the text and the buffers, and without hanging.
#include <string>

#include "engine/frontend/bytecode.h"

#include "engine/frontend/compiler.h"
#include "tests/engine/frontend/compiler_fixture.h"

namespace kx::testing {
namespace {

// The sample mixes nested brackets, both quote styles, comments, a continued line, raw data blocks
// and most block statements, so that cuts and changed bytes fall inside many different constructs.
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
  // Compiles the text twice, as a source with functions and as plain statements. Any status from 0
  // up passes, since damaged text may be an error or still be valid; only a negative result fails.
  void CompileBoth(const std::string& text) {
    CodeWords out(4096);
    int32_t words = 0;
    CompileSourceRequest request{};
    request.output = out.data();
    request.text = text.data();
    // The length is passed explicitly, so a zero byte put into the text does not shorten it.
    request.length = static_cast<int32_t>(text.size());
    request.outputSpace = 4096;
    request.wordsWritten = &words;
    request.mode = 3;
    request.startLine = 1;
    request.forwardReferences = true;
    const int function = CompileSource(ctx, request);
    EXPECT_GE(function, 0);
    // The word count is checked only after success, when the code must fit the 4096 words of the
    // buffer.
    if (function == 0) {
      EXPECT_LE(words, 4096);
    }
    std::string listing;
    SetVariables({"x", "y"});
    EXPECT_GE(Statements(text, &listing, 40, true, true), 0);
  }
};

TEST_F(RobustnessTest, TheSampleProgramCompiles) {
  CodeWords out(4096);
  int32_t words = 0;
  ctx->stmtInfo = 1;
  ctx->optimizationLevel = 4;
  ASSERT_EQ(Function(kProgram, &out, &words), 0);
  const int32_t header = HeaderLength(out.data());
  // The word count includes the header, so it is subtracted to list the instructions alone.
  const std::string listing = ListCode(ctx, out.data() + header, words - header);
  EXPECT_NE(listing.find("pushuint8array 'Hello'"), std::string::npos);
  EXPECT_NE(listing.find("-pushstring 'raw text\\x0a'"), std::string::npos);
  EXPECT_EQ(listing.substr(listing.size() - 4), " ret");
}

TEST_F(RobustnessTest, EveryPrefixGivesAStatus) {
  ctx->stmtInfo = 1;
  ctx->optimizationLevel = 4;
  const std::string program = kProgram;
  // The bounds take in the empty text and the complete program.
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
      // Each change starts from a fresh copy, so at most one byte differs; where the replacement
      // equals the original, the program is compiled unchanged.
      std::string text = program;
      text[i] = r;
      CompileBoth(text);
    }
  }
}

}  // namespace
}  // namespace kx::testing
