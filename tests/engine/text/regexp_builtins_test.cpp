// regexp and regexpi through their handler: starts, ends and group extents
// on a table of patterns, the outputs asked for, the errors raised for a bad
// pattern and for a pattern that would backtrack for ever, the break key,
// and what is left on the stack in each case.
#include "engine/text/regexp_builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/machine/errors.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

using Row = std::vector<double>;

class RegexpTest : public testing::ContextTest {
 protected:
  void PushText(const std::string& text) {
    ASSERT_EQ(PushStringFromBytes(ctx, static_cast<int32_t>(text.size()), text.data()), kOk);
  }

  // Calls regexp (or regexpi) with nargout outputs and leaves them on the
  // stack; returns the status.
  Status Call(const std::string& text, const std::string& pattern, int nargout,
              char selector = kRegexpSelector) {
    PushText(text);
    PushText(pattern);
    return MatchRegexp(ctx, 2, nargout, RegexpSelectorData(selector));
  }

  // The matrix at a position as rows x cols and its elements in storage order.
  struct Matrix {
    int32_t rows = -1, cols = -1;
    Row values;
    bool operator==(const Matrix& o) const {
      return rows == o.rows && cols == o.cols && values == o.values;
    }
  };
  Matrix MatrixAt(int position) {
    Matrix m;
    double* re = nullptr;
    double* im = nullptr;
    EXPECT_EQ(GetMatrixArg(ctx, position, &m.rows, &m.cols, &re, &im), kOk);
    if (re != nullptr) m.values.assign(re, re + int64_t{m.rows} * m.cols);
    return m;
  }
  // A 1 x n row, or the empty matrix for no values.
  static Matrix RowOf(const Row& values) {
    if (values.empty()) return Matrix{0, 0, {}};
    return Matrix{1, static_cast<int32_t>(values.size()), values};
  }

  std::vector<Matrix> ListAt(int position) {
    ContainerLayout layout{};
    EXPECT_EQ(GetContainerInfoArg(ctx, position, kFamilyListCell, &layout), kOk);
    std::vector<Matrix> items;
    for (int32_t n = 1; n <= layout.numel; ++n) {
      EXPECT_EQ(PushContainerElement(ctx, position, n), kOk);
      items.push_back(MatrixAt(0));
      PopValues(ctx, 1);
    }
    return items;
  }

  std::string ErrorIdentifier(Status code) {
    EXPECT_EQ(PushErrorIdentifier(ctx, code), kOk);
    char16_t* units = nullptr;
    int32_t n = 0;
    EXPECT_EQ(GetWideStringArg(ctx, 0, &units, &n), kOk);
    std::string id(units, units + n);
    PopValues(ctx, 1);
    return id;
  }
  std::string CurrentMessage() {
    int n = 0;
    const char* text = ErrorSlotText(ctx, ctx->currentErrorSlot, &n);
    return text ? std::string(text, static_cast<size_t>(n)) : std::string();
  }
};

struct SpanCase {
  const char* text;
  const char* pattern;
  char selector;
  Row starts;
  Row ends;
};

TEST_F(RegexpTest, StartsAndEndsOnATableOfPatterns) {
  const SpanCase cases[] = {
      {"abcabc", "bc", 'r', {2, 5}, {3, 6}},
      {"aaa", "a*", 'r', {1}, {3}},
      {"xay", "a*", 'r', {1, 2, 3}, {0, 2, 2}},
      {"ABC", "b", 'i', {2}, {2}},
      {"B", "[ab]", 'i', {1}, {1}},
      {"A", "\\x61", 'i', {}, {}},
      {"ABC", "b", 'r', {}, {}},
      {"aaaa", "a{2}", 'r', {1, 3}, {2, 4}},
      {"aa", "a{3}", 'r', {}, {}},
      {"abab", "(ab)\\1", 'r', {1}, {4}},
      {"foobar", "foo(?=bar)", 'r', {1}, {3}},
      {"foobaz", "foo(?=bar)", 'r', {}, {}},
      {"foobaz", "foo(?!bar)", 'r', {1}, {3}},
      {"aab", "a*?b", 'r', {1}, {3}},
      {"abc", "(a|ab)c", 'r', {1}, {3}},
      // A repetition retries its child: the match at 1 is found.
      {"abc", "(a|ab)*c", 'r', {1}, {3}},
      {"a.c", "a[.]c", 'r', {1}, {3}},
      {"", "a*", 'r', {}, {}},
      {"one two", "\\w+", 'r', {1, 5}, {3, 7}},
  };
  for (const SpanCase& c : cases) {
    const int before = Depth();
    ASSERT_EQ(Call(c.text, c.pattern, 2, c.selector), kOk) << c.pattern << " on " << c.text;
    EXPECT_EQ(Depth(), before + 2);
    EXPECT_EQ(MatrixAt(0), RowOf(c.starts)) << c.pattern << " on " << c.text;
    EXPECT_EQ(MatrixAt(1), RowOf(c.ends)) << c.pattern << " on " << c.text;
    PopValues(ctx, 2);
  }
}

TEST_F(RegexpTest, ExtentsOfCaptureGroups) {
  struct Case {
    const char* text;
    const char* pattern;
    std::vector<Matrix> extents;
  };
  const Case cases[] = {
      {"ab12", "([a-z]+)([0-9]+)", {{2, 2, {1, 2, 3, 4}}}},
      {"b", "(a)|b", {{1, 2, {0, -2}}}},
      {"ab", "[ab]", {{0, 0, {}}, {0, 0, {}}}},
      {"x", "y", {}},
      {"a1b22", "([a-z])(\\d*)", {{2, 2, {1, 1, 2, 2}}, {2, 2, {3, 3, 4, 5}}}},
      {"abc", "(a|ab)*c", {{1, 2, {1, 2}}}},
  };
  for (const Case& c : cases) {
    const int before = Depth();
    ASSERT_EQ(Call(c.text, c.pattern, 3), kOk) << c.pattern;
    EXPECT_EQ(Depth(), before + 3);
    EXPECT_EQ(ListAt(2), c.extents) << c.pattern << " on " << c.text;
    PopValues(ctx, 3);
  }
}

TEST_F(RegexpTest, OneOutputUnlessMoreAreAsked) {
  for (int nargout : {-1, 0, 1}) {
    const int before = Depth();
    ASSERT_EQ(Call("abcabc", "bc", nargout), kOk);
    EXPECT_EQ(Depth(), before + 1);
    EXPECT_EQ(MatrixAt(0), RowOf({2, 5}));
    PopValues(ctx, 1);
  }
  const int before = Depth();
  EXPECT_EQ(Call("a", "a", 4), kErrTooManyArgout);
  EXPECT_EQ(Depth(), before + 2);
  PopValues(ctx, 2);
}

TEST_F(RegexpTest, RecordsWithoutSelectorMatchCaseSensitively) {
  PushText("ABC");
  PushText("b");
  ASSERT_EQ(MatchRegexp(ctx, 2, 1, nullptr), kOk);
  EXPECT_EQ(MatrixAt(0), RowOf({}));
  PopValues(ctx, 1);
}

TEST_F(RegexpTest, BadPatternRaisesTheParseError) {
  for (const char* pattern : {"a\\.c", "a{0}", "(a", "[a", "a{256}", "a{1,1000000}"}) {
    const int before = Depth();
    const Status code = Call("a.c", pattern, 1);
    ASSERT_NE(code, kOk) << pattern;
    EXPECT_EQ(ErrorIdentifier(code), "regexp:parse") << pattern;
    EXPECT_EQ(CurrentMessage(), "Cannot parse regexp");
    EXPECT_EQ(Depth(), before + 2);  // the inputs stay for the error path
    PopValues(ctx, 2);
  }
}

TEST_F(RegexpTest, EngineErrorRaisesTheMatchError) {
  const int before = Depth();
  const Status code = Call("aa", "(a)\\2", 1);  // no group 2
  ASSERT_NE(code, kOk);
  EXPECT_EQ(ErrorIdentifier(code), "regexp:match");
  EXPECT_EQ(CurrentMessage(), "Regexp match error");
  EXPECT_EQ(Depth(), before + 2);
  PopValues(ctx, 2);
}

// Nested repetitions over a text they cannot match would backtrack through
// exponentially many ways: the step budget ends the call with kErrNoConvergence.
TEST_F(RegexpTest, PathologicalPatternStopsWithAnError) {
  const int before = Depth();
  EXPECT_EQ(Call(std::string(40, 'a'), "(a*)*b", 1), kErrNoConvergence);
  EXPECT_EQ(CurrentMessage(), "Regexp too complex: backtracking step limit reached");
  EXPECT_EQ(Depth(), before + 2);
  PopValues(ctx, 2);
}

bool AlwaysBreak(void*) { return true; }

TEST_F(RegexpTest, BreakKeyHaltsTheMatcher) {
  ctx->breakCheck = &AlwaysBreak;
  const int before = Depth();
  EXPECT_EQ(Call(std::string(40, 'a'), "(a*)*b", 1), kCtlHalted);
  EXPECT_EQ(Depth(), before + 2);
  PopValues(ctx, 2);
  ctx->breakCheck = nullptr;
}

// The break key is asked while a pattern compiles, before any matching:
// an empty text is never scanned.
TEST_F(RegexpTest, TheBreakKeyHaltsTheCompilation) {
  std::string pattern;
  for (int k = 0; k < 300; ++k) pattern += "[a]";
  const int before = Depth();
  ASSERT_EQ(Call(std::string(300, 'a'), pattern, 1), kOk);
  EXPECT_EQ(MatrixAt(0), RowOf({1}));
  PopValues(ctx, 1);
  ctx->breakCheck = &AlwaysBreak;
  EXPECT_EQ(Call("", pattern, 1), kCtlHalted);
  EXPECT_EQ(Depth(), before + 2);
  PopValues(ctx, 2);
  ctx->breakCheck = nullptr;
}

TEST_F(RegexpTest, ArgumentsAreChecked) {
  const int before = Depth();
  PushText("a");
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  EXPECT_EQ(MatchRegexp(ctx, 2, 1, nullptr), kErrWrongArgType);
  PopValues(ctx, 2);
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  PushText("a");
  EXPECT_EQ(MatchRegexp(ctx, 2, 1, nullptr), kErrWrongArgType);
  EXPECT_EQ(MatchRegexp(ctx, 1, 1, nullptr), kErrTooFewArgin);
  PushText("a");
  EXPECT_EQ(MatchRegexp(ctx, 3, 1, nullptr), kErrTooManyArgin);
  PopValues(ctx, 3);
  EXPECT_EQ(Depth(), before);
}

// More matches than the scratch space holds records for: kErrDataOverflow, so that the
// host can grow the memory block and run the call again.
TEST_F(RegexpTest, TooManyMatchesForTheScratchSpaceIsADataOverflow) {
  // A text as long as the free data space has cells: it takes a quarter of
  // that space, and one record per character takes 8 bytes.
  const std::string text(static_cast<size_t>(FreeDataCells(ctx)), 'a');
  const int before = Depth();
  EXPECT_EQ(Call(text, "a", 1), kErrDataOverflow);
  EXPECT_EQ(Depth(), before + 2);
  PopValues(ctx, 2);
}

}  // namespace
}  // namespace kx
