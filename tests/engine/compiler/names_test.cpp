// Names in expressions: inline builtins, library builtins, user functions,
// named arguments, free-list calls, generic-function hooks, operators
// compiled as calls, and the checks of argument and result counts.
#include <cstring>
#include <iterator>

#include "engine/machine/errors.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/compiler/compiler_hooks.h"
#include "engine/compiler/expr.h"
#include "tests/engine/compiler/compiler_fixture.h"

namespace kx::testing {
namespace {

class NamesTest : public CompilerTest {
 protected:
  // Gives the text of the current error slot, or an empty string when there is none, so a search
  // in it fails as a normal expectation instead of reading a null pointer.
  std::string CurrentMessage() {
    int length = 0;
    const char* text = ErrorSlotText(ctx, ctx->currentErrorSlot, &length);
    return text != nullptr ? std::string(text, static_cast<size_t>(length)) : "";
  }
  // Compiles each source text and compares the whole listing. Plain pointer and count let each
  // test keep its table as a local array; wanted is the number of results asked for, one unless
  // the test says otherwise.
  void ExpectCases(const std::pair<const char*, const char*>* cases, size_t n, int32_t wanted = 1,
                   int32_t flags = 0) {
    for (size_t i = 0; i < n; ++i) {
      std::string listing;
      EXPECT_EQ(Expr(cases[i].first, &listing, wanted, flags), kOk) << cases[i].first;
      EXPECT_EQ(listing, cases[i].second) << cases[i].first;
    }
  }
};

// Variables are numbered in the order given to SetVariables, so x is getvar 0. The name i means
// the imaginary unit here because no variable i is set. isdefined takes the variable's number as
// its operand and loads no value, so it can ask about a variable that is unset.
TEST_F(NamesTest, InlineBuiltinsCompileToTheirOperation) {
  SetVariables({"x"});
  const std::pair<const char*, const char*> cases[] = {
      {"sin(x)", "getvar 0 sin"},
      {"size(x)", "getvar 0 size 1 1"},
      {"rand", "rand 0"},
      {"rand()", "rand 0"},
      {"zeros(2,3)", "pushrealint 2 pushrealint 3 zeros 2"},
      {"pi", "pushpi"},
      {"i", "pushj"},
      {"nargin", "nargin 0"},
      {"max(x)", "getvar 0 max 1 1"},
      {"isdefined(x)", "isdefined 0"},
  };
  ExpectCases(cases, std::size(cases));
  std::string listing;
  ASSERT_EQ(Expr("disp(x,fd=2)", &listing, 0), kOk);
  // A named argument pushes a key and a value and counts as two, so with x the operand of show is
  // 3.
  EXPECT_EQ(listing, "getvar 0 pushkey fd pushrealint 2 show 3");
}

// Too many arguments, too few, and a missing list are all refused at compile time. The message
// must carry the count given and the function's name, so that the user can find the call.
TEST_F(NamesTest, ArgumentCountsAreChecked) {
  SetVariables({"x"});
  EXPECT_EQ(Expr("sum(x,1,2)", nullptr), kErrIncorrectNargin);
  EXPECT_NE(CurrentMessage().find("(3)"), std::string::npos) << CurrentMessage();
  EXPECT_NE(CurrentMessage().find("sum"), std::string::npos) << CurrentMessage();
  EXPECT_EQ(Expr("ones()", nullptr), kErrIncorrectNargin);
  EXPECT_EQ(Expr("ones", nullptr), kErrIncorrectNargin);
  EXPECT_EQ(Expr("sin(x,x)", nullptr), kErrIncorrectNargin);
  // The argument must be a bare variable name: a constant or a sum has no variable number to put
  // in the operand.
  EXPECT_EQ(Expr("isdefined(1)", nullptr), kErrBadIsDefArg);
  EXPECT_EQ(Expr("isdefined(x+1)", nullptr), kErrBadIsDefArg);
  EXPECT_EQ(Expr("sin(x=1)", nullptr), kErrNamedArg);
  EXPECT_EQ(Expr("nosuchfunction(1)", nullptr), kErrUnknownFun);
  EXPECT_NE(CurrentMessage().find("nosuchfunction"), std::string::npos) << CurrentMessage();
}

// The two numbers after a builtin's name are the argument and result counts. withnames(a=1)
// therefore lists 2 1, the key and the value being counted separately, while libf refuses names
// altogether.
TEST_F(NamesTest, LibraryBuiltinsAreCalledThroughTheirRecords) {
  SetVariables({"x"});
  const std::pair<const char*, const char*> cases[] = {
      {"libf(x)", "getvar 0 <libf> 1 1"},
      {"libf(x,2)", "getvar 0 pushrealint 2 <libf> 2 1"},
      {"withnames(a=1)", "pushkey a push1 <withnames> 2 1"},
      {"withnames", "<withnames> 0 1"},
      {"methonly(x)", "getvar 0 <methonly> 1 1"},
  };
  ExpectCases(cases, std::size(cases));
  EXPECT_EQ(Expr("libf", nullptr), kErrIncorrectNargin);
  EXPECT_EQ(Expr("libf(1,2,3)", nullptr), kErrIncorrectNargin);
  EXPECT_EQ(Expr("libf(a=1)", nullptr), kErrNamedArg);
  // The result count is checked as well: twoout does not accept a call that wants one value, but
  // compiles when two are wanted.
  EXPECT_EQ(Expr("twoout(x)", nullptr, 1), kErrIncorrectNargout);
  std::string listing;
  ASSERT_EQ(Expr("twoout(x)", &listing, 2), kOk);
  EXPECT_EQ(listing, "getvar 0 <twoout> 1 2");
}

// A misfitting call goes to a user function of the builtin's name when
// there is one. Without one, code with forward references (a command line)
// keeps the builtin call, whose count error comes at run time where a try
// can catch it, and declares no function that would hide the builtin; other
// code fails to compile.
TEST_F(NamesTest, MisfittingBuiltinCallsGoToAUserFunctionOrFailAtRunTime) {
  SetVariables({"x"});
  std::string listing;
  ASSERT_EQ(Expr("libf(1,2,3)", &listing, 1, kExprForwardRefs), kOk);
  EXPECT_EQ(listing, "push1 pushrealint 2 pushrealint 3 <libf> 3 1");
  ASSERT_EQ(Expr("libf", &listing, 1, kExprForwardRefs), kOk);
  EXPECT_EQ(listing, "<libf> 0 1");
  EXPECT_EQ(Expr("libf(1,2,3)", nullptr), kErrIncorrectNargin);
  // The call that was refused above for wanting one result now has a function to go to. It must
  // choose that function with and without forward references.
  DeclareUserFunction("twoout");
  ASSERT_EQ(Expr("twoout(x)", &listing, 1), kOk);
  EXPECT_EQ(listing, "getvar 0 -call twoout 1 1");
  ASSERT_EQ(Expr("twoout(x)", &listing, 1, kExprForwardRefs), kOk);
  EXPECT_EQ(listing, "getvar 0 -call twoout 1 1");
}

// User functions are looked for before builtins and also behind operators, so a+b becomes a call
// of plus with two arguments. A bare sum calls the function with none, where the builtin's own
// argument check no longer applies.
TEST_F(NamesTest, UserFunctionsShadowBuiltinsAndOperators) {
  SetVariables({"a", "b", "x"});
  DeclareUserFunction("sum");
  DeclareUserFunction("plus");
  const std::pair<const char*, const char*> cases[] = {
      {"sum(x)", "getvar 2 -call sum 1 1"},
      {"a+b", "getvar 0 getvar 1 -call plus 2 1"},
      {"sum", "-call sum 0 1"},
      {"sum()", "-call sum 0 1"},
  };
  ExpectCases(cases, std::size(cases));
  // A declared function becomes pending: it is compiled before the code runs.
  const uint8_t* entry = EntryAt(ctx, ctx->funcTableUsed - 1);
  EXPECT_EQ(ReadField(entry, kFnCode), kCodePending);
}

TEST_F(NamesTest, DeclaredFunctionsBecomePending) {
  DeclareUserFunction("g");
  uint8_t* entry = EntryAt(ctx, ctx->funcTableUsed - 1);
  // Set by hand so that the pending state checked below can have come from nothing but compiling
  // the call.
  WriteField(entry, kFnCode, kCodeDeclared);  // declared, not compiled
  std::string listing;
  ASSERT_EQ(Expr("g(1)", &listing), kOk);
  EXPECT_EQ(listing, "push1 -call g 1 1");
  EXPECT_EQ(ReadField(entry, kFnCode), kCodePending);
}

// Without the flag an unknown name fails and must leave the function table as it was. With it the
// first use adds one entry and the second finds that entry, so the table grows by one and not by
// two.
TEST_F(NamesTest, ForwardReferencesDeclareTheFunction) {
  const int32_t before = ctx->funcTableUsed;
  std::string listing;
  EXPECT_EQ(Expr("later(1)", nullptr), kErrUnknownFun);
  EXPECT_EQ(ctx->funcTableUsed, before);
  ASSERT_EQ(Expr("later(1)", &listing, 1, kExprForwardRefs), kOk);
  EXPECT_EQ(listing, "push1 -call later 1 1");
  EXPECT_EQ(ctx->funcTableUsed, before + 1);
  ASSERT_EQ(Expr("later(2)", &listing, 1, kExprForwardRefs), kOk);
  EXPECT_EQ(ctx->funcTableUsed, before + 1);  // found now, not declared again
}

TEST_F(NamesTest, ForwardReferencesWithAFullFunctionTableFail) {
  // While code runs the table cannot grow.
  ctx->funcTableUsed = ctx->funcTableCapacity;
  // A full table is not enough for this error: the area must also say that code is running. It is
  // set back once the call has been checked.
  ctx->location.area = kAreaCode;
  EXPECT_EQ(Expr("later(1)", nullptr, 1, kExprForwardRefs), kErrTooManyUserFun);
  ctx->location.area = kAreaNone;
}

// c{:} and s.a can yield any number of values, so the argument count is unknown until run time.
// Such calls push the function name last and count it: f(x,s.a) gives 3 for x, the field and the
// name. feval pushes pushemptya in place of a name, since its function is already the first
// argument. c(1) stands for one value, so that call stays an ordinary one.
TEST_F(NamesTest, FreeListCalls) {
  SetVariables({"c", "x", "s"});
  DeclareUserFunction("f");
  const std::pair<const char*, const char*> cases[] = {
      {"f(c{:})",
       "pushvarrefget 0 extractlistel 1 1 getvarfromref -pushstring 'f' fevalfreelistargs 2 1"},
      {"f(x,s.a)",
       "getvar 1 pushvarrefget 2 -extractfield a getvarfromref -pushstring 'f' "
       "fevalfreelistargs 3 1"},
      {"feval(x,c{:})",
       "getvar 1 pushvarrefget 0 extractlistel 1 1 getvarfromref pushemptya "
       "fevalfreelistargs 3 1"},
      {"max(c{:})",
       "pushvarrefget 0 extractlistel 1 1 getvarfromref -pushstring 'max' "
       "fevalfreelistargs 2 1"},
      {"f(c(1))",
       "pushvarrefget 0 push1 getvarindfromref 1 0 1 getvarfromref -call f 1 1"},
      {"{c{:}}", "pushvarrefget 0 extractlistel 1 1 getvarfromref makelist 1"},
  };
  ExpectCases(cases, std::size(cases));
}

TEST_F(NamesTest, NamedArgumentsInBraceRows) {
  std::string listing;
  ASSERT_EQ(Expr("{a=1,2}", &listing), kOk);
  // The key, its value and the 2 are three items on the stack, and makelist must take all of them.
  EXPECT_EQ(listing, "pushkey a push1 pushrealint 2 makelist 3");
}

// A claimed name is passed on as a string before the real arguments, so zzfoo(1) has two
// arguments. The bare name and the empty list compile alike, each passing the name alone.
TEST_F(NamesTest, GenericFunctionHooksClaimNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"zzfoo(1)", "-pushstring 'zzfoo' push1 <+genericFun> 2 1"},
      {"zzfoo", "-pushstring 'zzfoo' <+genericFun> 1 1"},
      {"zzfoo()", "-pushstring 'zzfoo' <+genericFun> 1 1"},
  };
  ExpectCases(cases, std::size(cases));
}

// The flag removes the code of the arguments as well as the assert itself; a leftover getvar or
// comparison would still run and leave a value on the stack.
TEST_F(NamesTest, AssertStatementsAreDroppedWithTheAssertFlag) {
  SetVariables({"x"});
  std::string listing;
  ASSERT_EQ(Statements("assert(x > 0)", &listing), kOk);
  EXPECT_EQ(listing, "getvar 0 push0 gt assert 1");
  ctx->assertFlag = 1;
  ASSERT_EQ(Statements("assert(x > 0)", &listing), kOk);
  EXPECT_EQ(listing, "");
  // The statements on either side must survive, and the message string must go together with the
  // condition.
  ASSERT_EQ(Statements("x = 1; assert(x > 0, 'bad'); x = 2;", &listing), kOk);
  EXPECT_EQ(listing, "push1 setvar 0 pushrealint 2 setvar 0");
}

}  // namespace
}  // namespace kx::testing
