// The compiler driver: function headers and their variables, default
// values, constant definitions, inline expression code, pragmas, several
// functions in one text, and where errors are reported.
#include "engine/compiler/compiler.h"

#include <cstring>

#include "engine/machine/frames.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "engine/machine_tables/bytecode.h"
#include "tests/engine/compiler/compiler_fixture.h"

namespace kx::testing {
namespace {

// Compiles whole source texts and checks the status, the header's fields and the listing of the
// code behind the header. Function compiles as entry 3 of the function table, so a 3 in an
// expected stmtinfo or owner is that entry. Tests that need another mode, a tight output space or
// forward references fill in a CompileSourceRequest themselves. One buffer often serves several
// compilations, so header pointers and the word count describe the latest text compiled into it.
class CompilerDriverTest : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    ctx->optimizationLevel = 1;
  }
  // A header keeps 16 words, which is 32 bytes, for each name; the 33rd byte here leaves room for
  // the terminator.
  std::string Name(const uint16_t* header, int32_t v) {
    char name[33];
    CopyHeaderVariableName(header, v, name);
    return name;
  }
  // The word count includes the header, so its length is taken off before the rest is listed.
  std::string Code(const CodeWords& out, int32_t words) {
    const uint16_t* header = const_cast<CodeWords&>(out).data();
    const int32_t length = HeaderLength(header);
    return ListCode(ctx, header + length, words - length);
  }
};

TEST_F(CompilerDriverTest, HeaderWithoutVariables) {
  CodeWords out;
  int32_t words = 0;
  ASSERT_EQ(Function("function f", &out, &words, false, 7), kOk);
  const uint16_t* h = out.data();
  EXPECT_EQ(ReadCompiledFunctionHeader(h).flags, 0);
  EXPECT_EQ(HeaderVariableCount(h), 0);
  EXPECT_EQ(HeaderInputWordCount(h), 0);
  EXPECT_EQ(HeaderOutputCount(h), 0);
  EXPECT_EQ(HeaderSourceLine(h), 7);
  // With no inputs and no names the header is its 5 fixed words, and ret makes the sixth.
  EXPECT_EQ(words, 6);
  EXPECT_EQ(Code(out, words), "ret");
}

// Variables are numbered outputs first, then inputs that are not outputs too, then locals as they
// appear. In the second text b is both output and input but has one number: a is 0, b is 1, c is 2
// and t is 3.
TEST_F(CompilerDriverTest, OutputsInputsAndLocals) {
  CodeWords out;
  int32_t words = 0;
  ASSERT_EQ(Function("function y = f\n y = 1;", &out, &words), kOk);
  EXPECT_EQ(HeaderVariableCount(out.data()), 1);
  EXPECT_EQ(HeaderOutputCount(out.data()), 1);
  EXPECT_EQ(Name(out.data(), 0), "y");
  EXPECT_EQ(Code(out, words), "push1 setvar 0 ret");

  ASSERT_EQ(Function("function [a, b] = f(b, c)\n t = b + c;\n a = t;", &out, &words), kOk);
  const uint16_t* h = out.data();
  EXPECT_EQ(HeaderVariableCount(h), 4);
  EXPECT_EQ(HeaderInputWordCount(h), 2);
  EXPECT_EQ(HeaderInputVariable(h, 0), 1);
  EXPECT_EQ(HeaderInputVariable(h, 1), 2);
  EXPECT_EQ(HeaderOutputCount(h), 2);
  EXPECT_EQ(Name(h, 0), "a");
  EXPECT_EQ(Name(h, 1), "b");
  EXPECT_EQ(Name(h, 2), "c");
  EXPECT_EQ(Name(h, 3), "t");
  // 5 fixed words, one for each of the 2 inputs and 16 for each of the 4 names: 71 words.
  EXPECT_EQ(HeaderLength(h), 5 + 2 + 16 * 4);
  EXPECT_EQ(Code(out, words), "getvar 1 getvar 2 plus setvar 3 getvar 3 setvar 0 ret");

  // An ignored input still takes an input word, holding -1, so that later arguments keep their
  // places. It gets no variable, which leaves number 0 to x.
  ASSERT_EQ(Function("function f(~, x)\n x;", &out, &words), kOk);
  EXPECT_EQ(HeaderInputWordCount(out.data()), 2);
  EXPECT_EQ(HeaderInputVariable(out.data(), 0), -1);
  EXPECT_EQ(HeaderInputVariable(out.data(), 1), 0);
  EXPECT_EQ(HeaderVariableCount(out.data()), 1);
}

// Only namedargin may follow varargin, and namedargin and varargout come last in their lists.
// varargout also counts as an output, so [a, varargout] gives 2.
TEST_F(CompilerDriverTest, VariableArgumentFlags) {
  CodeWords out;
  int32_t words = 0;
  ASSERT_EQ(Function("function f(varargin, namedargin)", &out, &words), kOk);
  EXPECT_EQ(HeaderFlags(out.data()), kFnVarargin | kFnNamedargin);
  ASSERT_EQ(Function("function [a, varargout] = f(x)", &out, &words), kOk);
  EXPECT_EQ(HeaderFlags(out.data()), kFnVarargout);
  EXPECT_EQ(HeaderOutputCount(out.data()), 2);
  ASSERT_EQ(Function("function varargout = f", &out, &words), kOk);
  EXPECT_EQ(HeaderFlags(out.data()), kFnVarargout);
  struct Case {
    const char* text;
    Status status;
  } cases[] = {
      {"function f(namedargin, x)", kErrMisplacedNamedargin},
      {"function f(varargin, x)", kErrMisplacedVarargin},
      {"function f(varargout)", kErrMisplacedVarargout},
      {"function varargin = f", kErrMisplacedVarargin},
      {"function [namedargin] = f", kErrMisplacedNamedargin},
      {"function [varargout, a] = f", kErrMisplacedVarargout},
      {"function f(a, a)", kErrReusedVarName},
      {"function [a, a] = f", kErrReusedVarName},
      {"function", kErrMissingFunName},
      {"function y =", kErrMissingFunName},
      {"function f x", kErrBadFunHeader},
      {"function f(a b)", kErrBadFunHeader},
      {"function f(1)", kErrBadVarName},
      {"function [a, b f", kErrBadFunHeader},
      {"x = 1", kErrExpectedFunHeader},
      {"", kErrExpectedFunHeader},
      {"function f\nfunction g", kErrUnexpectedFunHeader},
      {"function f\ndefine c = 1", kErrUnexpectedConstDef},
      {"function f\nendfunction x", kErrSyntaxErr},
      {"function f\ninclude lib", kErrIncludeNotPermitted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Function(c.text, &out, &words), c.status) << c.text;
  }
}

// An argument that was passed jumps over its default. A jump counts the words after its own
// operand: pushrealint 2 and setvar 1 take 2 each, hence 4; in the second text push1, pushrealint,
// max and setvar take 1 + 2 + 3 + 2 = 8.
TEST_F(CompilerDriverTest, DefaultValuesBecomeATestOfTheArgument) {
  Status status = kOk;
  EXPECT_EQ(FunctionCode("function f(a, b = 2)", &status),
            "isdefined 1 not jumpiffalse 4 pushrealint 2 setvar 1 ret");
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(FunctionCode("function f(a = max(1, 2), b)\n b;", &status),
            "isdefined 0 not jumpiffalse 8 push1 pushrealint 2 max 2 1 setvar 0 getvar 1 pop "
            "ret");
  EXPECT_EQ(status, kOk);
}

// A second function header ends the compilation quietly only when stop is set; otherwise it is an
// error. After endfunction the rest of the text is left alone even without stop, so y = 2 yields
// no code.
TEST_F(CompilerDriverTest, SeveralFunctionsInOneText) {
  CodeWords out;
  int32_t words = 0;
  const char* text = "function f\n x = 1;\nfunction g\n y = 2;";
  EXPECT_EQ(Function(text, &out, &words, false), kErrUnexpectedFunHeader);
  ASSERT_EQ(Function(text, &out, &words, true), kOk);
  EXPECT_EQ(Code(out, words), "push1 setvar 0 ret");
  ASSERT_EQ(Function("function f\n x = 1;\nendfunction\n y = 2;", &out, &words), kOk);
  EXPECT_EQ(Code(out, words), "push1 setvar 0 ret");
  ASSERT_EQ(Function("private function f\n x = 1;", &out, &words), kOk);
  EXPECT_EQ(Code(out, words), "push1 setvar 0 ret");
  ASSERT_EQ(Function("function f\nuse lib1, lib2\n x = 1;", &out, &words), kOk);
  EXPECT_EQ(Code(out, words), "push1 setvar 0 ret");
}

TEST_F(CompilerDriverTest, ConstantDefinitionsAreExpressions) {
  CodeWords out;
  int32_t words = 0;
  ASSERT_EQ(Function("\n\ndefine c = 2 * pi;", &out, &words), kOk);
  const uint16_t* h = out.data();
  EXPECT_EQ(HeaderFlags(h), kFnConstantDefinition);
  EXPECT_EQ(HeaderSourceLine(h), 3);
  EXPECT_EQ(HeaderLength(h), 5);
  EXPECT_EQ(Code(out, words), "pushrealint 2 pushpi mtimes retexpr");
  ctx->stmtInfo = 1;
  ASSERT_EQ(Function("define c = 1", &out, &words), kOk);
  EXPECT_EQ(Code(out, words), "stmtinfo 3 0 push1 retexpr");
  EXPECT_EQ(Function("define = 1", &out, &words), kErrBadDefinition);
  EXPECT_EQ(Function("define c 1", &out, &words), kErrBadDefinition);
}

// This mode compiles for no table entry, so the request is filled in here rather than by Function,
// and stmtinfo carries -1 in place of a function's number.
TEST_F(CompilerDriverTest, InlineExpressionCode) {
  CodeWords out;
  int32_t words = 0;
  const std::string text = "2*3";
  CompileSourceRequest request{};
  request.output = out.data();
  request.text = text.data();
  request.length = static_cast<int32_t>(text.size());
  request.outputSpace = 8000;
  request.wordsWritten = &words;
  request.mode = kModeInlineExpression;
  request.startLine = 4;
  request.resultsWanted = 1;
  ASSERT_EQ(CompileSource(ctx, request), kOk);
  const uint16_t* h = out.data();
  EXPECT_EQ(HeaderFlags(h), kFnNoVariableNames);
  EXPECT_EQ(HeaderOutputCount(h), 1);
  EXPECT_EQ(HeaderSourceLine(h), 4);
  EXPECT_EQ(HeaderLength(h), 5);
  EXPECT_EQ(Code(out, words), "pushrealint 2 pushrealint 3 mtimes retexpr");
  ctx->stmtInfo = 1;
  ASSERT_EQ(CompileSource(ctx, request), kOk);
  EXPECT_EQ(Code(out, words), "stmtinfo -1 0 pushrealint 2 pushrealint 3 mtimes retexpr");
}

TEST_F(CompilerDriverTest, PragmaLineRenumbersTheText) {
  ctx->stmtInfo = 1;
  Status status = kOk;
  EXPECT_EQ(FunctionCode("function f\n_pragma line 100\nx = 1;\n\nx = 2;", &status),
            "stmtinfo 3 101 push1 setvar 0 stmtinfo 3 103 pushrealint 2 setvar 0 ret");
  EXPECT_EQ(status, kOk);
  CodeWords out;
  int32_t words = 0;
  EXPECT_EQ(Function("function f\n_pragma +", &out, &words), kErrUnrecognizedToken);
}

TEST_F(CompilerDriverTest, PersistentVariablesNeedStatementInformation) {
  CodeWords out;
  int32_t words = 0;
  EXPECT_EQ(Function("function f\npersistent p", &out, &words), kErrNotSupported);
  ctx->stmtInfo = 1;
  // Read after the failing compilation, so that only the successful one is measured: each of its
  // two persistent names takes an entry of the function table.
  const int32_t before = ctx->funcTableUsed;
  ASSERT_EQ(Function("function f\npersistent p q", &out, &words), kOk);
  EXPECT_EQ(Code(out, words), "stmtinfo 3 2 global 0 1 global 1 1 ret");
  ASSERT_EQ(ctx->funcTableUsed, before + 2);
  // Owned by the function being compiled.
  EXPECT_EQ(ReadField(EntryAt(ctx, before), kGlobalOwner), 3);
}

TEST_F(CompilerDriverTest, VariableTableIsBoundedByTheOutputSpace) {
  CodeWords out;
  int32_t words = 0;
  const std::string text = "function [a, b, c] = f";
  CompileSourceRequest request{};
  request.output = out.data();
  request.text = text.data();
  request.length = static_cast<int32_t>(text.size());
  request.outputSpace = 17 * 7;  // room for 7 - 5 = 2 variables
  request.wordsWritten = &words;
  request.mode = 3;
  request.startLine = 1;
  // The room is the free code area: a third variable does not fit.
  EXPECT_EQ(CompileSource(ctx, request), kErrCodeOverflow);
  const std::string two = "function [a, b] = f";
  request.text = two.data();
  request.length = static_cast<int32_t>(two.size());
  ASSERT_EQ(CompileSource(ctx, request), kOk);
  EXPECT_EQ(HeaderVariableCount(out.data()), 2);
  request.outputSpace = 17 * 5;  // no room for any variable
  EXPECT_EQ(CompileSource(ctx, request), kErrCodeOverflow);
  request.outputSpace = 17 * 7;
  std::string many = "function f\n";
  // A statement such as 1; pushes its value and pops it, 2 words, so 40 of them need 80 words
  // against a space of 60.
  for (int i = 0; i < 40; ++i) many += "1;";
  request.text = many.data();
  request.length = static_cast<int32_t>(many.size());
  request.outputSpace = 60;  // the code no longer fits
  EXPECT_EQ(CompileSource(ctx, request), kErrCodeOverflow);
}

TEST_F(CompilerDriverTest, ErrorsNameTheFunctionAndLine) {
  CodeWords out;
  int32_t words = 0;
  ASSERT_GE(ctx->frameIndex, 0);
  // The error is on the third line of the text and numbering starts at 10, so the reported line is
  // 10 + 2 = 12.
  EXPECT_EQ(Function("function f\n x = 1;\n y = 2 +;", &out, &words, false, 10),
            kErrIncompleteExpr);
  EXPECT_EQ(ctx->errorLine, 12);
  EXPECT_EQ(ctx->errorFunction, 3);
  const CallFrame* frame = CurrentFrame(ctx);
  EXPECT_EQ(frame->line, 12);
  EXPECT_EQ(frame->function, 3);
  // A successful compilation resets the compile location.
  ASSERT_EQ(Function("function f", &out, &words), kOk);
  EXPECT_EQ(ctx->errorLine, 0);
  EXPECT_EQ(ctx->errorFunction, -1);
}

// g is neither a variable nor a known function, which is an error until forward references are
// allowed. Then the call is compiled by name, with 1 argument and, as a statement, 0 results.
TEST_F(CompilerDriverTest, ForwardReferencesInAFunction) {
  CodeWords out;
  int32_t words = 0;
  const std::string text = "function f\n g(1);";
  CompileSourceRequest request{};
  request.output = out.data();
  request.text = text.data();
  request.length = static_cast<int32_t>(text.size());
  request.outputSpace = 8000;
  request.wordsWritten = &words;
  request.mode = 3;
  request.startLine = 1;
  EXPECT_EQ(CompileSource(ctx, request), kErrUnknownFun);
  request.forwardReferences = true;
  ASSERT_EQ(CompileSource(ctx, request), kOk);
  EXPECT_EQ(Code(out, words), "push1 -call g 1 0 ret");
}

}  // namespace
}  // namespace kx::testing
