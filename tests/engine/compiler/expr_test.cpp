// Expression compilation: operators and precedence, brackets and lists,
// indexing and fields, conditionals and short circuits, anonymous functions.
#include "tests/engine/compiler/compiler_fixture.h"

#include "engine/status/status.h"
#include "engine/compiler/expr.h"

#include <iterator>

namespace kx::testing {
namespace {

// Compiles single expressions and compares the whole listing of their code, so a change in an
// instruction, an operand or the order shows. SetVariables decides what a name is: getvar numbers
// are positions in its list, and a name outside it is taken for a function. ExpectListings runs a
// table of cases under one result count and one set of flags, while tests that also check value
// counts or target bases loop themselves. The long lists use their own buffer and
// CompileExpression request.
struct ListingCase {
  const char* text;
  const char* listing;
};

// Expr is protected in the base; making it public lets ExpectListings, a free function, call it
// through a test pointer.
class ExprTest : public CompilerTest {
 public:
  using CompilerTest::Expr;
};

// Operands are pushed first and their operator follows. 2^3^2 groups from the left, (2^3)^2 = 64,
// and -2^2 is -(2^2) = -4, while in 2^-1 the minus belongs to the exponent. In a.^b.' only b is
// transposed, and ~a==b negates the comparison, not a.
TEST_F(ExprTest, OperatorPrecedence) {
  SetVariables({"a", "b", "c", "x", "y"});
  const ListingCase cases[] = {
      {"1+2*3", "push1 pushrealint 2 pushrealint 3 mtimes plus"},
      {"2^3^2", "pushrealint 2 pushrealint 3 mpower pushrealint 2 mpower"},
      {"-2^2", "pushrealint 2 pushrealint 2 mpower uminus"},
      {"2^-1", "pushrealint 2 push1 uminus mpower"},
      {"~a==b", "getvar 0 getvar 1 eq not"},
      {"a'*b", "getvar 0 ctranspose getvar 1 mtimes"},
      {"-a'", "getvar 0 ctranspose uminus"},
      {"a.^b.'", "getvar 0 getvar 1 transpose power"},
      {"a<=b|c&a~=b", "getvar 0 getvar 1 le getvar 2 getvar 0 getvar 1 ne and or"},
      {"a===b", "getvar 0 getvar 1 same"},
      {"a~==b", "getvar 0 getvar 1 unsame"},
      {"a-b-c", "getvar 0 getvar 1 minus getvar 2 minus"},
      {"1./a", "push1 getvar 0 rdivide"},
      {"(a+b)*c", "getvar 0 getvar 1 plus getvar 2 mtimes"},
  };
  for (const ListingCase& c : cases) {
    std::string listing;
    EXPECT_EQ(Expr(c.text, &listing), kOk) << c.text;
    EXPECT_EQ(listing, c.listing) << c.text;
  }
}

void ExpectListings(ExprTest* test, const ListingCase* cases, size_t n, int32_t wanted = 1,
                    int32_t flags = 0);

// Jump operands count the words to skip after the jump. In c?x:y, 4 covers getvar 3 and jump 2, at
// 2 words each. In a||b&&c, 6 covers all of b&&c, but in a&&b||c the jumpand skips only b and
// lands on the jumpor, which gives (a&&b)||c.
TEST_F(ExprTest, ConditionalsAndShortCircuits) {
  SetVariables({"a", "b", "c", "x", "y"});
  const ListingCase cases[] = {
      {"c?x:y", "getvar 2 jumpiffalse 4 getvar 3 jump 2 getvar 4"},
      {"a||b&&c", "getvar 0 jumpor 6 getvar 1 jumpand 2 getvar 2"},
      {"a&&b||c", "getvar 0 jumpand 2 getvar 1 jumpor 2 getvar 2"},
      {"a==1||b", "getvar 0 push1 eq jumpor 2 getvar 1"},
  };
  ExpectListings(this, cases, std::size(cases));
  EXPECT_EQ(Expr("c?x", nullptr), kErrIncorrectNargin);  // "?" without ":"
}

// Each nonempty row is closed by a join that counts its items, even a row of one, and vertcat
// follows only when there are several rows. A range is one item, so [1:3] ends in horzcat 1.
TEST_F(ExprTest, BracketsBuildRowsAndLists) {
  SetVariables({"a", "b", "c", "x"});
  const ListingCase cases[] = {
      {"[1,2;3,4]",
       "push1 pushrealint 2 horzcat 2 pushrealint 3 pushrealint 4 horzcat 2 vertcat 2"},
      {"[x]", "getvar 3 horzcat 1"},
      {"[]", "pushemptya"},
      {"{}", "makelist 0"},
      {"{1,2}", "push1 pushrealint 2 makelist 2"},
      {"{1;2}", "push1 makelist 1 pushrealint 2 makelist 1 vertcat 2"},
      {"[a,[b,c]]", "getvar 0 getvar 1 getvar 2 horzcat 2 horzcat 2"},
      {"[1:3]", "push1 pushrealint 3 colon 2 horzcat 1"},
  };
  ExpectListings(this, cases, std::size(cases));
}

// The listing of a long list's code without the pushes of its items (each
// item is a 1): the instructions that join them.
std::string JoinsOfLongList(InterpreterContext* ctx, const std::string& text, Status* status) {
  // A row of a column takes three words ("push1 horzcat 1") for two bytes.
  const size_t room = 2 * text.size() + 64;
  CodeWords words(room);
  CodeBuffer code{words.data(), 0, static_cast<int32_t>(room)};
  int32_t position = 0;
  std::vector<int32_t> stack(7 * 64);
  ExpressionRequest request{};
  request.code = &code;
  request.text = text.data();
  request.position = &position;
  request.end = static_cast<int32_t>(text.size());
  request.resultsWanted = 1;
  request.operatorStack = stack.data();
  request.operatorStackInts = static_cast<int32_t>(stack.size());
  *status = CompileExpression(ctx, request);
  std::string joins;
  const std::string listing = ListCode(ctx, code.words, code.position);
  size_t at = 0;
  // Operands are tokens of their own, so "horzcat 1" survives as two tokens and only an exact
  // push1 is dropped.
  while (at < listing.size()) {
    size_t end = listing.find(' ', at);
    if (end == std::string::npos) end = listing.size();
    const std::string token = listing.substr(at, end - at);
    if (token != "push1") joins += (joins.empty() ? "" : " ") + token;
    at = end + 1;
  }
  return joins;
}

// For n = 3 and a comma this gives 1,1,1, with no separator at the end.
std::string ItemsJoinedBy(int32_t n, const char* separator) {
  std::string items;
  for (int32_t k = 0; k < n; ++k) items += k == 0 ? std::string("1") : separator + std::string("1");
  return items;
}

// An operand word counts at most 32767 items: longer rows, lists and
// columns are built in chunks of that many, each joined before the next
// is pushed, and the chunks joined at the end (lists by join, which keeps
// one list).
TEST_F(ExprTest, LongRowsListsAndColumnsAreJoinedInChunks) {
  struct Case {
    const char* open;
    const char* separator;
    const char* close;
    int32_t n;
    const char* joins;
  };
  // 65535 items are 2 * 32767 + 1, so three chunks are joined by horzcat 3. A leftover item in a
  // row still gets horzcat 1, but a leftover row goes straight into the final vertcat 2.
  const Case cases[] = {
      {"[", ",", "]", 32767, "horzcat 32767"},
      {"[", ",", "]", 32768, "horzcat 32767 horzcat 1 horzcat 2"},
      {"[", ",", "]", 65535, "horzcat 32767 horzcat 32767 horzcat 1 horzcat 3"},
      {"{", ",", "}", 32768, "makelist 32767 makelist 1 join 2"},
      {"[", ";", "]", 3, "vertcat 3"},
      {"[", ";", "]", 32768, "vertcat 32767 vertcat 2"},
  };
  for (const Case& c : cases) {
    Status status = kOk;
    std::string joins =
        JoinsOfLongList(ctx, c.open + ItemsJoinedBy(c.n, c.separator) + c.close, &status);
    EXPECT_EQ(status, kOk) << c.open << c.n;
    // A column's rows each end in horzcat 1: only the joins of the rows count.
    if (std::string(c.separator) == ";") {
      // The blank after the 1 keeps longer counts such as horzcat 10 from matching, and with it
      // the text is the 10 characters that erase removes.
      for (size_t at = 0; (at = joins.find("horzcat 1 ")) != std::string::npos;) {
        joins.erase(at, 10);
      }
    }
    EXPECT_EQ(joins, c.joins) << c.open << c.n;
  }
}

// With a user function named vertcat, the rows of a bracket list go to it
// two at a time, as they end.
TEST_F(ExprTest, UserVertcatJoinsRowsInPairs) {
  DeclareUserFunction("vertcat");
  std::string listing;
  // The result of the first call is the first argument of the second, so 3 rows make 2 calls, each
  // with 2 arguments and 1 result.
  ASSERT_EQ(Expr("[1;1;1]", &listing), kOk);
  EXPECT_EQ(listing,
            "push1 horzcat 1 push1 horzcat 1 -call vertcat 2 1 push1 horzcat 1 -call "
            "vertcat 2 1");
}

TEST_F(ExprTest, RangesAndLoopStates) {
  SetVariables({"a", "b", "c", "d"});
  // One colon takes up to three operands. The fourth in a:b:c:d starts a new colon whose first
  // operand is the range built so far.
  const ListingCase cases[] = {
      {"a:b", "getvar 0 getvar 1 colon 2"},
      {"a:b:c", "getvar 0 getvar 1 getvar 2 colon 3"},
      {"a:b:c:d", "getvar 0 getvar 1 getvar 2 colon 3 getvar 3 colon 2"},
      {"a+1:b", "getvar 0 push1 plus getvar 1 colon 2"},
  };
  ExpectListings(this, cases, std::size(cases));
  // In range mode an outermost colon becomes makevec; in parentheses it stays an ordinary colon,
  // and an expression without one is unchanged.
  const ListingCase ranges[] = {
      {"1:10", "push1 pushrealint 10 makevec 2"},
      {"a:2:b", "getvar 0 pushrealint 2 getvar 1 makevec 3"},
      {"(1:10)", "push1 pushrealint 10 colon 2"},
      {"a", "getvar 0"},
  };
  ExpectListings(this, ranges, std::size(ranges), 1, kExprRangeMode);
}

// Access to a variable starts with pushvarrefget and ends with getvarfromref, while a computed
// value such as x' is indexed by extractmat. A bare colon pushes nothing and is marked in the
// second operand: x(:,1) has 2 1 1, for two indices, the first a colon, and one result.
TEST_F(ExprTest, IndexingFieldsAndIndexKeywords) {
  SetVariables({"s", "x", "c", "y"});
  // The operands of getexprend are the number of values above the indexed one on the stack, the
  // index's place counted from 1, and the number of indices. x(2,end) gives 1 2 2; in
  // x(beginning:end-1) one value is already pushed, so end gives 1 1 1. In x(y(end)) it refers to
  // y.
  const ListingCase cases[] = {
      {"x(:,1)", "pushvarrefget 1 push1 getvarindfromref 2 1 1 getvarfromref"},
      {"x(end)", "pushvarrefget 1 getexprend 0 1 1 getvarindfromref 1 0 1 getvarfromref"},
      {"x(2,end)",
       "pushvarrefget 1 pushrealint 2 getexprend 1 2 2 getvarindfromref 2 0 1 getvarfromref"},
      {"x(y(end))",
       "pushvarrefget 1 pushvarrefget 3 getexprend 0 1 1 getvarindfromref 1 0 1 getvarfromref "
       "getvarindfromref 1 0 1 getvarfromref"},
      {"x(beginning:end-1)",
       "pushvarrefget 1 getexprbeg 0 1 1 getexprend 1 1 1 push1 minus colon 2 "
       "getvarindfromref 1 0 1 getvarfromref"},
      {"x(matrixrow,matrixcol)",
       "pushvarrefget 1 op115 0 1 2 op116 1 2 2 getvarindfromref 2 0 1 getvarfromref"},
      {"c{2}", "pushvarrefget 2 pushrealint 2 extractlistel 1 0 getvarfromref"},
      {"c{:}", "pushvarrefget 2 extractlistel 1 1 getvarfromref"},
      {"c{end}", "pushvarrefget 2 getexprend 0 1 1 extractlistel 1 0 getvarfromref"},
      {"s.a.b", "pushvarrefget 0 -extractfield a -extractfield b getvarfromref"},
      {"s(2).a", "pushvarrefget 0 pushrealint 2 extractstructarrayel 1 0 a getvarfromref"},
      {"s.(y)", "pushvarrefget 0 getvar 3 extractindfield getvarfromref"},
      {"s(2).(y)",
       "pushvarrefget 0 pushrealint 2 getvar 3 extractstructarrayelind 1 0 getvarfromref"},
      {"x(1)(2)",
       "pushvarrefget 1 push1 getvarindfromref 1 0 1 pushrealint 2 getvarindfromref 1 0 1 "
       "getvarfromref"},
      {"x'(1)", "getvar 1 ctranspose push1 extractmat 1 0 1"},
      {"[x](1)", "getvar 1 horzcat 1 push1 extractmat 1 0 1"},
  };
  ExpectListings(this, cases, std::size(cases));
  EXPECT_EQ(Expr("x(matrixcol,1)", nullptr), kErrWrongIndex);
  EXPECT_EQ(Expr("end", nullptr), kErrMisplacedEnd);
  EXPECT_EQ(Expr("beginning+1", nullptr), kErrMisplacedBeginning);
  EXPECT_EQ(Expr("matrixrow", nullptr), kErrMisplacedMatrixrow);
  EXPECT_EQ(Expr("matrixcol", nullptr), kErrMisplacedMatrixcol);
  EXPECT_EQ(Expr("x(:+1)", nullptr), kErrUnexpectedColon);
  EXPECT_EQ(Expr(":", nullptr), kErrUnexpectedColon);
  // The colon is the 17th index here and is refused; as the 16th, below, it is accepted.
  EXPECT_EQ(Expr("x(1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,:)", nullptr), kErrIndexOutOfRange);
  std::string listing;
  EXPECT_EQ(Expr("x(1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,:)", &listing), kOk);
}

// Target mode opens a set reference and closes it with setvarfromref, except for a bare name,
// which stays a getvar. Unlike its get form, setvarindfromref has no result count.
TEST_F(ExprTest, TargetsAccessTheirBaseVariable) {
  SetVariables({"s", "x", "i"});
  struct Case {
    const char* text;
    const char* listing;
  } cases[] = {
      {"x", "getvar 1"},
      {"x(i)", "pushvarrefset 1 getvar 2 setvarindfromref 1 0 setvarfromref"},
      {"s.a(2)",
       "pushvarrefset 0 -extractfield a pushrealint 2 setvarindfromref 1 0 setvarfromref"},
      {"s(2).a", "pushvarrefset 0 pushrealint 2 extractstructarrayel 1 0 a setvarfromref"},
      {"x(end+1)", "pushvarrefset 1 getexprend 0 1 1 push1 plus setvarindfromref 1 0 "
                   "setvarfromref"},
  };
  for (const Case& c : cases) {
    std::string listing;
    // Starts at -2 so that the 0 expected below shows it was written.
    int32_t base = -2;
    EXPECT_EQ(Expr(c.text, &listing, 0, kExprTargetMode, nullptr, &base), kOk) << c.text;
    EXPECT_EQ(listing, c.listing) << c.text;
    EXPECT_EQ(base, 0) << c.text;
  }
  // A target list is compiled target by target: each stops at its separator.
  std::string listing;
  EXPECT_EQ(Expr("x,s", &listing, 0, kExprTargetMode), kErrUnexpectedExprEnd);
  EXPECT_EQ(listing, "getvar 1");
}

// feval counts the called value with its arguments, so f() gives 1 and (f)(x) gives 2, followed by
// the results wanted. With f a variable, f(x) compiles as an index that carries the result count
// as its third operand.
TEST_F(ExprTest, CallingAValue) {
  SetVariables({"f", "x"});
  std::string listing;
  ASSERT_EQ(Expr("f()", &listing), kOk);
  EXPECT_EQ(listing, "pushvarrefget 0 getvarfromref feval 1 1");
  int32_t values = 0;
  ASSERT_EQ(Expr("(f)(x)", &listing, 2, 0, &values), kOk);
  EXPECT_EQ(listing, "getvar 0 getvar 1 feval 2 2");
  EXPECT_EQ(values, 2);
  ASSERT_EQ(Expr("f(x)", &listing, 2, 0, &values), kOk);
  EXPECT_EQ(listing, "pushvarrefget 0 getvar 1 getvarindfromref 1 0 2 getvarfromref");
  EXPECT_EQ(values, 2);
  ASSERT_EQ(Expr("f(x)", &listing, 1), kOk);
  EXPECT_EQ(listing, "pushvarrefget 0 getvar 1 getvarindfromref 1 0 1 getvarfromref");
}

// inline counts what was pushed: the body text, the parameter names and, where variables are
// captured, one struct of name and value pairs. In y+z*y, y is captured once though used twice, so
// y and z make struct 4. An unknown name in the body is no error here, unlike nosuchname alone.
TEST_F(ExprTest, AnonymousFunctionsAreBuiltFromTheirText) {
  SetVariables({"y", "z"});
  const ListingCase cases[] = {
      {"@(x)x+y", "-pushstring 'x+y' -pushstring 'x' -pushstring 'y' getvar 0 struct 2 inline 3"},
      {"@(x)sin(x)", "-pushstring 'sin(x)' -pushstring 'x' inline 2"},
      {"@(a,b)a*b", "-pushstring 'a*b' -pushstring 'a' -pushstring 'b' inline 3"},
      {"@()disp(1)", "-pushstring 'disp(1)' pushtrue 0 inline 2"},
      {"@(x)nosuchname(x)", "-pushstring 'nosuchname(x)' -pushstring 'x' pushtrue 0 inline 3"},
      {"@(x)y+z*y", "-pushstring 'y+z*y' -pushstring 'x' -pushstring 'y' getvar 0 "
                    "-pushstring 'z' getvar 1 struct 4 inline 3"},
      {"{@(x)x,2}", "-pushstring 'x' -pushstring 'x' inline 2 pushrealint 2 makelist 2"},
      {"@(x)@(w)w+y",
       "-pushstring '@(w)w+y' -pushstring 'x' -pushstring 'y' getvar 0 struct 2 inline 3"},
      {"@sin", "-pushstring 'sin' str2funincontext 0"},
  };
  ExpectListings(this, cases, std::size(cases));
  EXPECT_EQ(Expr("@(x=1)x", nullptr), kErrBadAnonFun);
  EXPECT_EQ(Expr("@(x)", nullptr), kErrBadAnonFun);
  EXPECT_EQ(Expr("@(x", nullptr), kErrBadAnonFun);
  EXPECT_EQ(Expr("@1", nullptr), kErrBadFunRef);
}

// Text that stops early is incomplete. A closing bracket with nothing open ends the expression too
// soon, while one that does not match the open bracket is reported by its own kind.
TEST_F(ExprTest, SyntaxErrorsHaveTheirIdentifiers) {
  SetVariables({"a", "b"});
  struct Case {
    const char* text;
    Status status;
  } cases[] = {
      {"", kErrIncompleteExpr},        {"1+", kErrIncompleteExpr},
      {"(1", kErrIncompleteExpr},      {"sin(", kErrIncompleteExpr},
      {"[1,2", kErrIncompleteExpr},    {"1)", kErrUnexpectedExprEnd},
      {"1,2", kErrUnexpectedExprEnd},  {"1]", kErrUnexpectedExprEnd},
      {"1}", kErrUnexpectedExprEnd},   {"(1,2)", kErrUnexpectedComma},
      {"a;b", kErrUnexpectedSemicolon}, {"(1]", kErrUnexpectedRightBracket},
      {"[1)", kErrUnexpectedRightPar}, {"(1}", kErrUnexpectedRightBrace},
      {"$", kErrUnrecognizedToken},    {"a b", kErrUnrecognizedToken},
      {"a=1", kErrUnrecognizedToken},  {"1 2", kErrUnrecognizedToken},
      {"nosuchname", kErrUnknownFun},
  };
  for (const Case& c : cases) EXPECT_EQ(Expr(c.text, nullptr), c.status) << c.text;
  EXPECT_EQ(Expr(std::string(70, '(') + "1" + std::string(70, ')'), nullptr),
            kErrTooManyNestedSubexpr);
  EXPECT_EQ(Expr(std::string(33, 'n'), nullptr), kErrNameTooLong);
}

// f is not among the variables, so it compiles to a call. kExprResultOptional turns a count of 0
// into -1, but in f(x)+1 the operand needs one value and the count is 1. With none wanted, sin and
// rand still leave 1 value, which the value count tells the caller.
TEST_F(ExprTest, ValueCountsAndResultCounts) {
  SetVariables({"x"});
  DeclareUserFunction("f");
  struct Case {
    const char* text;
    int32_t wanted;
    int32_t flags;
    const char* listing;
    int32_t values;
  } cases[] = {
      {"size(x)", 2, 0, "getvar 0 size 1 2", 2},
      {"size(x)", 1, 0, "getvar 0 size 1 1", 1},
      {"disp(x)", 0, 0, "getvar 0 show 1", 0},
      {"f(x)", 0, 0, "getvar 0 -call f 1 0", 0},
      {"f(x)", 0, kExprResultOptional, "getvar 0 -call f 1 -1", 1},
      {"f(x)+1", 0, kExprResultOptional, "getvar 0 -call f 1 1 push1 plus", 1},
      {"f", 3, 0, "-call f 0 3", 3},
      {"x(1)", 0, 0, "pushvarrefget 0 push1 getvarindfromref 1 0 0 getvarfromref", 0},
      {"x(1)", 0, kExprResultOptional,
       "pushvarrefget 0 push1 getvarindfromref 1 0 -1 getvarfromref", 1},
      {"sin(x)", 0, 0, "getvar 0 sin", 1},
      {"rand", 0, 0, "rand 0", 1},
      {"pi", 1, 0, "pushpi", 1},
  };
  for (const Case& c : cases) {
    std::string listing;
    int32_t values = -1;
    EXPECT_EQ(Expr(c.text, &listing, c.wanted, c.flags, &values), kOk) << c.text;
    EXPECT_EQ(listing, c.listing) << c.text;
    EXPECT_EQ(values, c.values) << c.text;
  }
  EXPECT_EQ(Expr("x+1", nullptr, 2), kErrIncorrectNargout);
  EXPECT_EQ(Expr("pi", nullptr, 2), kErrIncorrectNargout);
  EXPECT_EQ(Expr("disp(x)+1", nullptr, 1), kErrIncorrectNargout);
}

// EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the text in the
// message tells which one failed.
void ExpectListings(ExprTest* test, const ListingCase* cases, size_t n, int32_t wanted,
                    int32_t flags) {
  for (size_t i = 0; i < n; ++i) {
    std::string listing;
    EXPECT_EQ(test->Expr(cases[i].text, &listing, wanted, flags), kOk) << cases[i].text;
    EXPECT_EQ(listing, cases[i].listing) << cases[i].text;
  }
}

}  // namespace
}  // namespace kx::testing
