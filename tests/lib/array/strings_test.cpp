// String operations (case, comparison, search, replacement, matching,
// tokens, blanks) and the recursive equality isequal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/lib/array/numerics_fixture.h"

namespace kx {
namespace {

using testing::NumericsTest;
using testing::OpCase;

// The NaN operand of Isequal, where isequal(NaN, NaN) has to come out 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Widens each char to a double so that an expected string can stand in the values column of a
// table: "ABZ1" becomes {65, 66, 90, 49}. Use it for ASCII only, since a plain char may be signed;
// the non-ASCII case writes 0xC9 as a number instead.
std::vector<double> Units(const std::string& text) {
  return std::vector<double>(text.begin(), text.end());
}

// Fixture of the table tests. A row holds a name, a lambda that pushes the operands in call order,
// a lambda that runs the operation, and then the expected status, element code, dimensions and
// values. Rows that expect a refusal leave the last three as 0 and empty.
class StringsTest : public NumericsTest {
 protected:
  // The list on top becomes a 1 x n cell.
  void MakeCell() {
    // Only the dimensions are wanted here; kind is there because ContainerDims needs somewhere to
    // put it. They go back unchanged, and it is the reshape to rank 2 that turns the list into a
    // cell.
    int32_t kind = 0;
    const std::vector<int32_t> dims = ContainerDims(&kind);
    // ASSERT_EQ returns from this helper only, so after a failure the calling push lambda still
    // goes on.
    ASSERT_EQ(ReshapeTopContainer(ctx, 2, dims.data()), kOk);
  }

  // A cell array of char rows.
  void PushTextCell(const std::vector<std::string>& texts) {
    // The texts are pushed first to last, so texts[0] lies deepest and becomes element 1 of the
    // list. The indices expected from strmatch depend on this order.
    for (const std::string& t : texts) PushText(t);
    PushList(static_cast<int>(texts.size()));
    // The temporary vector lives until the end of the full expression, so the pointer from data()
    // is still valid during the call.
    ASSERT_EQ(ReshapeTopContainer(
                  ctx, 2, std::vector<int32_t>{1, static_cast<int32_t>(texts.size())}.data()),
              kOk);
  }
};

TEST_F(StringsTest, CaseAndComparison) {
  // Builds the operation for a row. The inner lambda copies nargin and selector because they are
  // parameters of the outer one and are gone by the time the row runs; a capture by reference
  // would dangle.
  auto cmp = [&](int nargin, StringMatch selector) {
    return [=, this] { return CompareStrings(ctx, nargin, selector); };
  };
  Run({
      {"upper('aBz1')",
       [&] { PushText("aBz1"); },
       [&] { return ConvertCase(ctx, LetterCase::kUpper); },
       kOk,
       kElemChar,
       {1, 4},
       Units("ABZ1")},
      {"lower leaves non-ASCII alone",
       [&] {
         // U+00C9 has a lower case form, U+00E9, yet it must stay 0xC9 while the Q beside it
         // becomes q.
         PushChars({1, 2}, {u'\u00C9', u'Q'});
       },
       [&] { return ConvertCase(ctx, LetterCase::kLower); },
       kOk,
       kElemChar,
       {1, 2},
       {0xC9, 'q'}},
      {"upper of a number",
       [&] { PushScalar(1); },
       [&] { return ConvertCase(ctx, LetterCase::kUpper); },
       kErrWrongArgType,
       0,
       {},
       {}},
      {"strcmp(abc, abc)",
       [&] {
         PushText("abc");
         PushText("abc");
       },
       cmp(2, StringMatch::kExact),
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"strcmp(abc, abcd)",
       [&] {
         // Without a count the lengths matter, so a common prefix is not enough.
         PushText("abc");
         PushText("abcd");
       },
       cmp(2, StringMatch::kExact),
       kOk,
       kElemLogical,
       {1, 1},
       {0}},
      {"strcmp(abc, abd, 2)",
       [&] {
         // The third operand limits the comparison to the first 2 characters, "ab" on both sides,
         // so the differing third one is not seen.
         PushText("abc");
         PushText("abd");
         PushScalar(2);
       },
       cmp(3, StringMatch::kExact),
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"strcmp(ab, ab, 5)",
       [&] {
         // A count beyond the end of both strings is no error and does not spoil the match.
         PushText("ab");
         PushText("ab");
         PushScalar(5);
       },
       cmp(3, StringMatch::kExact),
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"strcmp(ab, abc, 5)",
       [&] {
         // A count of 5 covers both strings whole, so the lengths 2 and 3 still make them differ.
         PushText("ab");
         PushText("abc");
         PushScalar(5);
       },
       cmp(3, StringMatch::kExact),
       kOk,
       kElemLogical,
       {1, 1},
       {0}},
      {"strcmp(abc, abx, 0)",
       [&] {
         // With a count of 0 nothing is compared, and the result is true whatever the texts hold.
         PushText("abc");
         PushText("abx");
         PushScalar(0);
       },
       cmp(3, StringMatch::kExact),
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"strcmpi(ABC, abc)",
       [&] {
         PushText("ABC");
         PushText("abc");
       },
       cmp(2, StringMatch::kIgnoreCase),
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"a row equals a column",
       [&] {
         // Only the characters in order count for strcmp, not the shape; isequal below is stricter
         // and tells a row from a column.
         PushText("ab");
         PushChars({2, 1}, {'a', 'b'});
       },
       cmp(2, StringMatch::kExact),
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"strcmp of a number and a string",
       [&] {
         // A number is refused with an error instead of being reported as unequal.
         PushScalar(1);
         PushText("a");
       },
       cmp(2, StringMatch::kExact),
       kErrWrongArgType,
       0,
       {},
       {}},
  });
}

TEST_F(StringsTest, FindAndReplace) {
  // Neither operation takes an argument count, so a row has to push exactly two operands for
  // strfind (text, pattern) and three for strrep (text, from, to).
  auto find2 = [&] { return strfind(ctx); };
  auto rep = [&] { return strrep(ctx); };
  Run({
      {"strfind(aaa, aa)",
       [&] {
         // Matches may overlap: "aa" starts at positions 1 and 2 of "aaa".
         PushText("aaa");
         PushText("aa");
       },
       find2,
       kOk,
       kElemDouble,
       {1, 2},
       {1, 2}},
      {"strfind with an empty pattern",
       [&] {
         // An empty pattern matches nowhere, and the result is a 0 x 0 double rather than a list
         // of all positions.
         PushText("abc");
         PushText("");
       },
       find2,
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"strfind(ab, abc)",
       [&] {
         PushText("ab");
         PushText("abc");
       },
       find2,
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"strfind(abcabc, bc)",
       [&] {
         // Positions are one-based: "bc" lies at offsets 1 and 4, reported as 2 and 5.
         PushText("abcabc");
         PushText("bc");
       },
       find2,
       kOk,
       kElemDouble,
       {1, 2},
       {2, 5}},
      {"strfind of a number",
       [&] {
         PushText("abc");
         PushScalar(1);
       },
       find2,
       kErrWrongArgType,
       0,
       {},
       {}},
      {"strrep(aaa, aa, b)",
       [&] {
         // Replacement does not overlap, unlike the search above. The match at position 1 uses up
         // two characters, the last a has no partner and is kept, which gives "ba".
         PushText("aaa");
         PushText("aa");
         PushText("b");
       },
       rep,
       kOk,
       kElemChar,
       {1, 2},
       Units("ba")},
      {"strrep with an empty from",
       [&] {
         // An empty pattern leaves the text alone, and the column shows that its 2 x 1 shape
         // survives too.
         PushChars({2, 1}, {'a', 'b'});
         PushText("");
         PushText("x");
       },
       rep,
       kOk,
       kElemChar,
       {2, 1},
       Units("ab")},
      {"strrep(abc, b, '')",
       [&] {
         PushText("abc");
         PushText("b");
         PushText("");
       },
       rep,
       kOk,
       kElemChar,
       {1, 2},
       Units("ac")},
      {"strrep growing",
       [&] {
         // The result is longer than the source: 5 characters less 2 dashes plus 2 times 2 colons
         // make 7.
         PushText("a-b-c");
         PushText("-");
         PushText("::");
       },
       rep,
       kOk,
       kElemChar,
       {1, 7},
       Units("a::b::c")},
      {"strrep to nothing",
       [&] {
         // When nothing remains the result is 0 x 0, not 1 x 0.
         PushText("abab");
         PushText("ab");
         PushText("");
       },
       rep,
       kOk,
       kElemChar,
       {0, 0},
       {}},
  });
}

TEST_F(StringsTest, Strmatch) {
  auto match = [&](int nargin) { return [=, this] { return strmatch(ctx, nargin); }; };
  // The characters are given row after row: the first three form "abc", the next three "xab".
  auto rows = [&] { PushChars({2, 3}, {'a', 'b', 'c', 'x', 'a', 'b'}); };
  Run({
      {"strmatch(ab, [abc; xab])",
       [&] {
         // The text must begin the row. "ab" begins row 1; in row 2 it occurs only from the second
         // character, which does not count.
         PushText("ab");
         rows();
       },
       match(2),
       kOk,
       kElemDouble,
       {1, 1},
       {1}},
      {"strmatch(ab, [abc; xab], 'exact')",
       [&] {
         // With 'exact' the three-character rows no longer match "ab", and the answer is a scalar
         // 0, not an empty matrix.
         PushText("ab");
         rows();
         PushText("exact");
       },
       match(3),
       kOk,
       kElemDouble,
       {1, 1},
       {0}},
      {"strmatch(xab, rows, 'exact')",
       [&] {
         PushText("xab");
         rows();
         PushText("exact");
       },
       match(3),
       kOk,
       kElemDouble,
       {1, 1},
       {2}},
      {"strmatch(ab, {x, abc, ab})",
       [&] {
         // Elements 2 and 3 both begin with "ab"; only the first index is returned.
         PushText("ab");
         PushTextCell({"x", "abc", "ab"});
       },
       match(2),
       kOk,
       kElemDouble,
       {1, 1},
       {2}},
      {"strmatch(ab, {x, abc, ab}, 'exact')",
       [&] {
         // 'exact' passes over "abc" at 2 and reaches the equal text at 3.
         PushText("ab");
         PushTextCell({"x", "abc", "ab"});
         PushText("exact");
       },
       match(3),
       kOk,
       kElemDouble,
       {1, 1},
       {3}},
      {"strmatch in a list",
       [&] {
         // A plain list is searched just like a cell, so no reshape is needed here.
         PushText("b");
         PushText("a");
         PushText("b");
         PushList(2);
       },
       match(2),
       kOk,
       kElemDouble,
       {1, 1},
       {2}},
      {"no match",
       [&] {
         PushText("q");
         PushTextCell({"x", "y"});
       },
       match(2),
       kOk,
       kElemDouble,
       {1, 1},
       {0}},
      {"an option not beginning with e",
       [&] {
         // The option is refused even though row 1 would have matched.
         PushText("ab");
         rows();
         PushText("first");
       },
       match(3),
       kErrUnknownOpt,
       0,
       {},
       {}},
      {"a number in the cell",
       [&] {
         // A bad element inside the container gives kErrWrongType, while a first operand that is
         // not text gives kErrWrongArgType, as in the last row of this table.
         PushText("ab");
         PushScalar(1);
         PushList(1);
       },
       match(2),
       kErrWrongType,
       0,
       {},
       {}},
      {"strmatch in a structure",
       [&] {
         PushText("ab");
         PushStruct({{"a", 1}});
       },
       match(2),
       kErrWrongType,
       0,
       {},
       {}},
      {"strmatch of a number",
       [&] {
         PushScalar(1);
         rows();
       },
       match(2),
       kErrWrongArgType,
       0,
       {},
       {}},
  });
}

TEST_F(StringsTest, TokensAndBlanks) {
  // strtok("  hello world"): token hello, remainder " world".
  PushText("  hello world");
  // The two numbers are the counts of operands and of results. With two results the token lies on
  // top and the remainder below it, so the checks pop the token first.
  ASSERT_EQ(strtok(ctx, 1, 2), kOk);
  ASSERT_EQ(Depth(), 2);
  ExpectTop(kElemChar, {1, 5}, Units("hello"));
  PopValues(ctx, 1);
  ExpectTop(kElemChar, {1, 6}, Units(" world"));
  PopValues(ctx, 1);
  // Only blanks: an empty token and the whole string as remainder.
  PushText("   ");
  ASSERT_EQ(strtok(ctx, 1, 2), kOk);
  ExpectTop(kElemChar, {0, 0}, {});
  PopValues(ctx, 1);
  ExpectTop(kElemChar, {1, 3}, Units("   "));
  PopValues(ctx, 1);

  Run({
      {"strtok(a,b;c, ';,')",
       [&] {
         // The second operand is a set of delimiters, not a sequence: the comma ends the token
         // although the semicolon stands first in the set.
         PushText("a,b;c");
         PushText(";,");
       },
       [&] { return strtok(ctx, 2, 1); },
       kOk,
       kElemChar,
       {1, 1},
       Units("a")},
      {"strtok with no delimiters",
       [&] {
         // With an empty set nothing separates, so the leading blank belongs to the token and all
         // 4 characters come back.
         PushText(" a b");
         PushText("");
       },
       [&] { return strtok(ctx, 2, 1); },
       kOk,
       kElemChar,
       {1, 4},
       Units(" a b")},
      {"strtok of a number",
       [&] { PushScalar(1); },
       [&] { return strtok(ctx, 1, 1); },
       kErrWrongArgType,
       0,
       {},
       {}},
      {"deblank(a, tab, space)",
       [&] { PushText("a\t "); },
       [&] { return TrimBlanks(ctx, BlankTrim::kTrailing); },
       kOk,
       kElemChar,
       {1, 1},
       Units("a")},
      {"deblank keeps leading blanks",
       [&] { PushText(" a "); },
       [&] { return TrimBlanks(ctx, BlankTrim::kTrailing); },
       kOk,
       kElemChar,
       {1, 2},
       Units(" a")},
      {"strtrim(two spaces, a, NUL)",
       [&] {
         // NUL counts as a blank like the space, so it is cut from the end.
         PushChars({1, 4}, {' ', ' ', 'a', 0});
       },
       [&] { return TrimBlanks(ctx, BlankTrim::kBoth); },
       kOk,
       kElemChar,
       {1, 1},
       Units("a")},
      {"deblank of three spaces",
       [&] { PushText("   "); },
       [&] { return TrimBlanks(ctx, BlankTrim::kTrailing); },
       kOk,
       kElemChar,
       {0, 0},
       {}},
      {"strtrim of a char column",
       [&] {
         // A column is trimmed as well, here from 3 x 1 to the single x; the newline counts as a
         // blank.
         PushChars({3, 1}, {' ', 'x', '\n'});
       },
       [&] { return TrimBlanks(ctx, BlankTrim::kBoth); },
       kOk,
       kElemChar,
       {1, 1},
       Units("x")},
      {"deblank of a number",
       [&] { PushScalar(1); },
       [&] { return TrimBlanks(ctx, BlankTrim::kTrailing); },
       kErrWrongArgType,
       0,
       {},
       {}},
  });
}

TEST_F(StringsTest, Isequal) {
  auto eq = [&](int nargin) { return [=, this] { return isequal(ctx, nargin); }; };
  Run({
      {"isequal(1, 1, 1)",
       [&] {
         PushScalar(1);
         PushScalar(1);
         PushScalar(1);
       },
       eq(3),
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"isequal(1, 1, 2)",
       [&] {
         // The first two agree, so the 0 shows that the third operand is compared too.
         PushScalar(1);
         PushScalar(1);
         PushScalar(2);
       },
       eq(3),
       kOk,
       kElemLogical,
       {1, 1},
       {0}},
      {"isequal(x) is true", [&] { PushNull(ctx); }, eq(1), kOk, kElemLogical, {1, 1}, {1}},
      {"isequal(1, int8(1))",
       [&] {
         // Numeric classes may differ as long as the values agree; the rows below extend this to
         // logicals and chars.
         PushScalar(1);
         PushInt(1, false, 1);
       },
       eq(2),
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"isequal(true, char(1))",
       [&] {
         PushLogicals({1, 1}, {1});
         PushChars({1, 1}, {1});
       },
       eq(2),
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"isequal('a', 97)",
       [&] {
         PushText("a");
         PushScalar(97);
       },
       eq(2),
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"isequal([1 2], [1; 2])",
       [&] {
         // The same values in another shape are not equal.
         PushRow({1, 2});
         PushMatrix(2, 1, {1, 2});
       },
       eq(2),
       kOk,
       kElemLogical,
       {1, 1},
       {0}},
      {"isequal(NaN, NaN)",
       [&] {
         PushScalar(kNaN);
         PushScalar(kNaN);
       },
       eq(2),
       kOk,
       kElemLogical,
       {1, 1},
       {0}},
      {"isequal(1, complex(1, 0))",
       [&] {
         // A zero imaginary part makes a complex value equal to the real one; the next row shows
         // that any other does not.
         PushScalar(1);
         PushComplex(1, 0);
       },
       eq(2),
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"isequal(1, 1+1i)",
       [&] {
         PushScalar(1);
         PushComplex(1, 1);
       },
       eq(2),
       kOk,
       kElemLogical,
       {1, 1},
       {0}},
      {"a list and a cell",
       [&] {
         // MakeCell converts only the list on top, so a list meets a cell of the same content and
         // the kind alone decides.
         PushScalarList({1});
         PushScalarList({1});
         MakeCell();
       },
       eq(2),
       kOk,
       kElemLogical,
       {1, 1},
       {0}},
      {"two equal lists",
       [&] {
         // Elements follow the same rule as scalars: a double 2 equals an integer 2 inside a list.
         PushScalarList({1, 2});
         PushScalar(1);
         PushInt(2, false, 2);
         PushList(2);
       },
       eq(2),
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"nested lists differ",
       [&] {
         // The outer lists look alike, each with one element; the difference is found only by
         // descending a level.
         PushScalarList({1});
         PushList(1);
         PushScalarList({2});
         PushList(1);
       },
       eq(2),
       kOk,
       kElemLogical,
       {1, 1},
       {0}},
      {"1 and a cell holding 1",
       [&] {
         PushScalar(1);
         PushScalarList({1});
         MakeCell();
       },
       eq(2),
       kOk,
       kElemLogical,
       {1, 1},
       {0}},
      {"structures in another field order",
       [&] {
         // Fields are paired by name, not by position.
         PushStruct({{"a", 1}, {"b", 2}});
         PushStruct({{"b", 2}, {"a", 1}});
       },
       eq(2),
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"structures with another value",
       [&] {
         // Paired by name, b is 2 against 3; the changed order must not hide that.
         PushStruct({{"a", 1}, {"b", 2}});
         PushStruct({{"b", 3}, {"a", 1}});
       },
       eq(2),
       kOk,
       kElemLogical,
       {1, 1},
       {0}},
      {"structures with another field",
       [&] {
         PushStruct({{"a", 1}});
         PushStruct({{"b", 1}});
       },
       eq(2),
       kOk,
       kElemLogical,
       {1, 1},
       {0}},
      {"isequal of null and 1",
       [&] {
         // Two operands are needed for this refusal: a single null passed isequal(x) above, with
         // nothing to compare it to.
         PushNull(ctx);
         PushScalar(1);
       },
       eq(2),
       kErrWrongType,
       0,
       {},
       {}},
      {"isequal of objects",
       [&] {
         PushObject();
         PushObject();
       },
       eq(2),
       kErrWrongArgType,
       0,
       {},
       {}},
  });
}

TEST_F(StringsTest, IsequalOfStructureArrays) {
  // Pushes a structure array of two elements. The parameter sets field a of the first element, so
  // two calls can differ in exactly one value.
  auto stack = [&](double first) {
    PushStruct({{"a", first}, {"b", 2}});
    PushStruct({{"a", 3}, {"b", 4}});
    PushList(2);
    ASSERT_EQ(StructListToStructArray(ctx), kOk);
  };
  stack(1);
  stack(1);
  ASSERT_EQ(isequal(ctx, 2), kOk);
  ExpectTop(kElemLogical, {1, 1}, {1});
  PopValues(ctx, 1);
  // The arrays differ only in a of their first element, 1 against 9.
  stack(1);
  stack(9);
  ASSERT_EQ(isequal(ctx, 2), kOk);
  ExpectTop(kElemLogical, {1, 1}, {0});
  PopValues(ctx, 1);
  // A single structure equal to the first element is still not equal to the array of two.
  stack(1);
  PushStruct({{"a", 1}, {"b", 2}});
  ASSERT_EQ(isequal(ctx, 2), kOk);
  ExpectTop(kElemLogical, {1, 1}, {0});
}

TEST(IsequalNesting, BottomlessNestingIsRefused) {
  // Lists nested deeper than the comparison recurses are refused, not a
  // stack overflow of the host; the copies of 1100 levels need a large block.
  testing::ContextBlock cb(160u << 20);
  ASSERT_EQ(cb.status, kOk);
  InterpreterContext* ctx = cb.ctx;
  // Both sides are built alike and hold the same scalar, so no difference can end the comparison
  // early and the depth alone decides.
  for (int side = 0; side < 2; ++side) {
    ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
    // Each call wraps the value on top in a list of one element, adding one level.
    for (int k = 0; k < 1100; ++k) ASSERT_EQ(MakeList(ctx, 1, false, nullptr, 0), kOk);
  }
  EXPECT_EQ(isequal(ctx, 2), kErrObjTooLarge);
}

}  // namespace
}  // namespace kx
