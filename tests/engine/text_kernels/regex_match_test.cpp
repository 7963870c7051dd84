// Simplifier and matcher: the rewrites, the matching semantics of every
// node kind, complete backtracking (a repetition retries its child, an
// alternation its alternative), the order in which retries enumerate the
// ways to match, captures, and the limits that stop a pathological pattern:
// the step budget, the break callback, the backtracking area and the
// nesting depth.
#include "engine/text_kernels/regex_match.h"

#include <gtest/gtest.h>

// The standard library's regex, the reference of the agreement test below,
// trips GCC's maybe-uninitialized analysis inside its own headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kx {
namespace {

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

using Tree = std::vector<std::vector<int32_t>>;

struct Pattern {
  RegexCompileError status = static_cast<RegexCompileError>(-1);
  std::vector<RegexNode> nodes;
  Tree Rows() const {
    Tree t;
    for (int32_t i = 0; i < nodes[0].size; ++i) {
      t.push_back({nodes[i].kind, nodes[i].size, nodes[i].a, nodes[i].b});
    }
    return t;
  }
};

Pattern Build(const std::string& pattern, bool simplify = true, int flags = 0) {
  const std::u16string p = U16(pattern);
  Pattern r;
  r.nodes.resize(static_cast<size_t>(RegexNodeBound(static_cast<int32_t>(p.size()))));
  r.status = RegexCompile(p.data(), static_cast<int32_t>(p.size()), nullptr, flags,
                          r.nodes.data(), static_cast<int32_t>(r.nodes.size()));
  if (r.status == 0 && simplify) RegexSimplify(r.nodes.data());
  return r;
}

// A work area and budget for a series of calls.
struct Work {
  std::vector<int32_t> area;
  RegexMatchWork work{};
  explicit Work(int32_t ints = 1 << 16, int64_t budget = 0) : area(static_cast<size_t>(ints)) {
    work = RegexMatchWork{area.data(), ints, 0, 0, budget};
  }
};

struct Match {
  int32_t start;
  int32_t length;
  std::vector<std::pair<int32_t, int32_t>> groups;  // start, length
  bool operator==(const Match& o) const {
    return start == o.start && length == o.length && groups == o.groups;
  }
};

// The first way to match at each position, positions advancing past each
// match (by one after an empty one), as the builtins scan.
std::vector<Match> FindAll(Pattern& p, const std::string& text, RegexMatchStatus* error = nullptr) {
  const std::u16string t = U16(text);
  const int32_t n = static_cast<int32_t>(t.size());
  Work w;
  std::vector<Match> found;
  const int32_t groups = RegexCountGroups(p.nodes.data());
  for (int32_t f = 0; f < n;) {
    RegexResetGroups(p.nodes.data());
    int32_t len = -1;
    const RegexMatchStatus status =
        RegexMatch(p.nodes.data(), t.data(), n, f, kRegexFirstTry, nullptr, nullptr, &len, &w.work);
    if (status == kRegexNoMatch) {
      ++f;
      continue;
    }
    if (status != kRegexMatched && status != kRegexMatchedMore) {
      if (error) *error = status;
      return found;
    }
    Match m{f, len, {}};
    std::vector<int32_t> starts(static_cast<size_t>(groups)), lengths(static_cast<size_t>(groups));
    RegexCopyGroups(p.nodes.data(), starts.data(), lengths.data(), groups);
    for (int32_t g = 0; g < groups; ++g) m.groups.emplace_back(starts[g], lengths[g]);
    found.push_back(m);
    f += len > 0 ? len : 1;
  }
  if (error) *error = kRegexMatched;
  return found;
}

std::vector<Match> FindAll(const std::string& pattern, const std::string& text) {
  Pattern p = Build(pattern);
  EXPECT_EQ(p.status, kRegexCompiled) << pattern;
  if (p.status != 0) return {};
  return FindAll(p, text);
}

// Lengths of every way to match at `start`, in the order retries give them.
std::vector<int32_t> AllWays(const std::string& pattern, const std::string& text,
                             int32_t start = 0) {
  Pattern p = Build(pattern);
  const std::u16string t = U16(text);
  Work w;
  RegexResetGroups(p.nodes.data());
  std::vector<int32_t> ways;
  int mode = kRegexFirstTry;
  for (int guard = 0; guard < 1000; ++guard) {
    int32_t len = -1;
    const RegexMatchStatus status =
        RegexMatch(p.nodes.data(), t.data(), static_cast<int32_t>(t.size()), start, mode, nullptr,
                   nullptr, &len, &w.work);
    if (status != kRegexMatched && status != kRegexMatchedMore) break;
    ways.push_back(len);
    if (status == kRegexMatched) break;
    mode = kRegexRetry;
  }
  return ways;
}

std::vector<std::pair<int32_t, int32_t>> Spans(const std::vector<Match>& ms) {
  std::vector<std::pair<int32_t, int32_t>> s;
  for (const Match& m : ms) s.emplace_back(m.start, m.length);
  return s;
}

using SpanList = std::vector<std::pair<int32_t, int32_t>>;

// --- simplification -------------------------------------------------------------------------

TEST(RegexSimplifyTest, RewritesIntoRunsClassesAndSingleItems) {
  struct Case {
    const char* pattern;
    int flags;
    Tree tree;
  };
  const Case cases[] = {
      {"abc", 0, {{kRxRun, 4, 0, 0}, {kRxLiteral, 1, 'a', 0}, {kRxLiteral, 1, 'b', 0}, {kRxLiteral, 1, 'c', 0}}},
      {"[a]", 0, {{kRxLiteral, 1, 'a', 0}}},
      {"[a-z]", 0, {{kRxClass, 1, kRxClassLower, 0}}},
      {"[A-Z]", 0, {{kRxClass, 1, kRxClassUpper, 0}}},
      {"[0-9]", 0, {{kRxClass, 1, kRxClassDigit, 0}}},
      {"[x-x]", 0, {{kRxLiteral, 1, 'x', 0}}},
      {"[A-A]", kRegexIgnoreCase, {{kRxLiteralFolded, 1, 'a', 0}}},
      {"[a-z]", kRegexIgnoreCase, {{kRxRangeFolded, 1, 'a', 'z'}}},
      {"1", kRegexIgnoreCase, {{kRxLiteral, 1, '1', 0}}},
      {"[A-Za-z]", 0, {{kRxClass, 1, kRxClassAlpha, 0}}},
      {"[A-Za-z0-9]", 0, {{kRxClass, 1, kRxClassAlnum, 0}}},
      {"[[:alpha:]\\d]", 0, {{kRxClass, 1, kRxClassAlnum, 0}}},
      {"[[:alnum:][:upper:]]", 0, {{kRxClass, 1, kRxClassAlnum, 0}}},
      {"[\\w[:digit:]a-z]", 0, {{kRxClass, 1, kRxClassWord, 0}}},
      {"[^a-zA-Z_]", 0, {{kRxNegatedSet, 3, 0, 0}, {kRxClass, 1, kRxClassAlpha, 0}, {kRxLiteral, 1, '_', 0}}},
      {"[abab]", 0, {{kRxSet, 3, 0, 0}, {kRxLiteral, 1, 'a', 0}, {kRxLiteral, 1, 'b', 0}}},
      {"[^a]", 0, {{kRxNegatedSet, 2, 0, 0}, {kRxLiteral, 1, 'a', 0}}},
      // A simple item before a sequence that starts with one joins it.
      {"abc*", 0, {{kRxSequence, 6, 0, 0}, {kRxRun, 3, 0, 0}, {kRxLiteral, 1, 'a', 0},
                   {kRxLiteral, 1, 'b', 0}, {kRxGreedy, 2, kRegexUnbounded * 256, 0},
                   {kRxLiteral, 1, 'c', 0}}},
      {"(ab)", 0, {{kRxGroup, 4, -1, -1}, {kRxRun, 3, 0, 0}, {kRxLiteral, 1, 'a', 0}, {kRxLiteral, 1, 'b', 0}}},
      // Each longest stretch of simple items and runs becomes one run; a
      // non-capturing group's content joins the items around it.
      {"ab(c)de", 0, {{kRxSequence, 10, 0, 0}, {kRxRun, 3, 0, 0}, {kRxLiteral, 1, 'a', 0},
                      {kRxLiteral, 1, 'b', 0}, {kRxSequence, 6, 0, 0}, {kRxGroup, 2, -1, -1},
                      {kRxLiteral, 1, 'c', 0}, {kRxRun, 3, 0, 0}, {kRxLiteral, 1, 'd', 0},
                      {kRxLiteral, 1, 'e', 0}}},
      {"a(?:bc)[d]", 0, {{kRxRun, 5, 0, 0}, {kRxLiteral, 1, 'a', 0}, {kRxLiteral, 1, 'b', 0},
                         {kRxLiteral, 1, 'c', 0}, {kRxLiteral, 1, 'd', 0}}},
      {"(a)b(c)", 0, {{kRxSequence, 7, 0, 0}, {kRxGroup, 2, -1, -1}, {kRxLiteral, 1, 'a', 0},
                      {kRxSequence, 4, 0, 0}, {kRxLiteral, 1, 'b', 0}, {kRxGroup, 2, -1, -1},
                      {kRxLiteral, 1, 'c', 0}}},
  };
  for (const Case& c : cases) {
    const Pattern p = Build(c.pattern, true, c.flags);
    ASSERT_EQ(p.status, kRegexCompiled) << c.pattern;
    EXPECT_EQ(p.Rows(), c.tree) << c.pattern;
  }
}

TEST(RegexSimplifyTest, ReportsWhetherAnythingChanged) {
  Pattern p = Build("a|b", false);
  EXPECT_FALSE(RegexSimplify(p.nodes.data()));
  p = Build("ab", false);
  EXPECT_TRUE(RegexSimplify(p.nodes.data()));
  EXPECT_FALSE(RegexSimplify(p.nodes.data()));
}

// However long the chain of elements, every stretch of it is simplified.
TEST(RegexSimplifyTest, LongChainsOfSetsBecomeOneRun) {
  std::string pattern;
  for (int k = 0; k < 20000; ++k) pattern += "[a]";
  const Pattern p = Build(pattern + "(b)");
  ASSERT_EQ(p.status, kRegexCompiled);
  EXPECT_EQ(p.nodes[0].kind, kRxSequence);
  EXPECT_EQ(p.nodes[0].size, 20004);
  EXPECT_EQ(p.nodes[1].kind, kRxRun);
  EXPECT_EQ(p.nodes[1].size, 20001);
  EXPECT_EQ(p.nodes[20002].kind, kRxGroup);
  Pattern q = Build(pattern + "(b)");
  EXPECT_EQ(Spans(FindAll(q, "x" + std::string(20000, 'a') + "b")), (SpanList{{1, 20001}}));
}

TEST(RegexSimplifyTest, LongLiteralBecomesOneRun) {
  const std::string literal(5000, 'q');
  const Pattern p = Build(literal + "x*");
  ASSERT_EQ(p.status, kRegexCompiled);
  EXPECT_EQ(p.nodes[0].kind, kRxSequence);
  EXPECT_EQ(p.nodes[1].kind, kRxRun);
  EXPECT_EQ(p.nodes[1].size, 5001);
  Pattern q = Build(literal + "x*");
  EXPECT_EQ(Spans(FindAll(q, "z" + literal + "xxy")), (SpanList{{1, 5002}}));
}

// --- matching -------------------------------------------------------------------------------

TEST(RegexMatchTest, TableOfPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    SpanList spans;
  };
  const Case cases[] = {
      {"bc", "abcabc", {{1, 2}, {4, 2}}},
      {"a*", "aaa", {{0, 3}}},
      {"a*", "xay", {{0, 0}, {1, 1}, {2, 0}}},
      {"a{2}", "aaaa", {{0, 2}, {2, 2}}},
      {"a{3}", "aa", {}},
      {"a{2,3}", "aaaaaaa", {{0, 3}, {3, 3}}},
      {"(ab)\\1", "abab", {{0, 4}}},
      {"foo(?=bar)", "foobar", {{0, 3}}},
      {"foo(?=bar)", "foobaz", {}},
      {"foo(?!bar)", "foobaz", {{0, 3}}},
      {"foo(?!bar)", "foobar", {}},
      {"a*?b", "aab", {{0, 3}}},
      {"(a|ab)c", "abc", {{0, 3}}},
      {"a[.]c", "a.c", {{0, 3}}},
      {"a.c", "abc\na\nc", {{0, 3}, {4, 3}}},
      {"^a", "aaa", {{0, 1}}},
      {"a$", "aaa", {{2, 1}}},
      {"\\bw", "w ww", {{0, 1}, {2, 1}}},
      {"\\w+", "ab, c_9!", {{0, 2}, {4, 3}}},
      {"[^a-c]+", "abxyzc", {{2, 3}}},
      {"x|", "axb", {{0, 0}, {1, 1}, {2, 0}}},
      {"(?:ab)+", "ababa", {{0, 4}}},
      {"a++a", "aaa", {}},
      {"a?+b", "ab", {{0, 2}}},
      {"[[:punct:]]", "a,b;", {{1, 1}, {3, 1}}},
      {"\\s\\S", " a\tb", {{0, 2}, {2, 2}}},
  };
  for (const Case& c : cases) {
    Pattern p = Build(c.pattern);
    ASSERT_EQ(p.status, kRegexCompiled) << c.pattern;
    EXPECT_EQ(Spans(FindAll(p, c.text)), c.spans) << c.pattern << " on " << c.text;
  }
}

TEST(RegexMatchTest, CaseInsensitiveMatching) {
  struct Case {
    const char* pattern;
    const char* text;
    SpanList spans;
  };
  const Case cases[] = {
      {"b", "ABC", {{1, 1}}},
      {"[ab]", "B", {{0, 1}}},
      {"\\x61", "A", {}},
      {"[x-z]+", "aXyZb", {{1, 3}}},
      {"[X-Z]+", "axyzb", {{1, 3}}},
      {"(a)\\1", "aA", {}},  // references compare exactly
  };
  for (const Case& c : cases) {
    Pattern p = Build(c.pattern, true, kRegexIgnoreCase);
    ASSERT_EQ(p.status, kRegexCompiled) << c.pattern;
    EXPECT_EQ(Spans(FindAll(p, c.text)), c.spans) << c.pattern;
  }
}

// A repetition retries its child's alternatives when what follows fails.
TEST(RegexMatchTest, RepetitionRetriesItsChild) {
  EXPECT_EQ(Spans(FindAll("(a|ab)*c", "abc")), (SpanList{{0, 3}}));
  EXPECT_EQ(Spans(FindAll("(?:a|ab)+c", "ababc")), (SpanList{{0, 5}}));
  EXPECT_EQ(Spans(FindAll("(a|ab)*?c", "abc")), (SpanList{{0, 3}}));
  EXPECT_EQ(Spans(FindAll("(?:a|ab){2}c", "aabc")), (SpanList{{0, 4}}));
  EXPECT_EQ(Spans(FindAll("(?:a|ab)*+c", "abc")), (SpanList{{2, 1}}));  // possessive keeps its first way
}

// An alternation retries the alternative that matched before trying the next.
TEST(RegexMatchTest, AlternationRetriesTheAlternativeThatMatched) {
  EXPECT_EQ(Spans(FindAll("(?:x|a*)a", "aa")), (SpanList{{0, 2}}));
  EXPECT_EQ(Spans(FindAll("(?:a+|b)ab", "aaab")), (SpanList{{0, 4}}));
}

TEST(RegexMatchTest, RetriesEnumerateTheWaysInPriorityOrder) {
  EXPECT_EQ(AllWays("a*", "aaa"), (std::vector<int32_t>{3, 2, 1, 0}));
  EXPECT_EQ(AllWays("a*?", "aaa"), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(AllWays("a{1,2}", "aaa"), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(AllWays("a|ab|abc", "abc"), (std::vector<int32_t>{1, 2, 3}));
  // Greedy: more repetitions first; within one, the child's earlier ways first.
  EXPECT_EQ(AllWays("(a|ab)*", "abab"), (std::vector<int32_t>{1, 3, 4, 2, 0}));
  // Lazy: fewer repetitions first.
  EXPECT_EQ(AllWays("(a|ab)*?", "abab"), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(AllWays("a*+", "aaa"), (std::vector<int32_t>{3}));
}

TEST(RegexMatchTest, CapturesFollowTheFinalWay) {
  const std::vector<Match> m = FindAll("(a|ab)(c|bcd)(d*)", "abcd");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], (Match{0, 4, {{0, 1}, {1, 3}, {4, 0}}}));
  // Groups that did not take part read as none.
  EXPECT_EQ(FindAll("(a)|b", "b")[0].groups, (std::vector<std::pair<int32_t, int32_t>>{{-1, -1}}));
  EXPECT_EQ(FindAll("x(a)?y", "xy")[0].groups, (std::vector<std::pair<int32_t, int32_t>>{{-1, -1}}));
  EXPECT_EQ(FindAll("(?!(a)b)a", "ac")[0].groups, (std::vector<std::pair<int32_t, int32_t>>{{-1, -1}}));
  // After backing off, a repetition's groups are those of its last repetition.
  EXPECT_EQ(FindAll("(?:(a|ab))*c", "abac")[0].groups,
            (std::vector<std::pair<int32_t, int32_t>>{{2, 1}}));
  EXPECT_EQ(FindAll("([a-z]+)([0-9]+)", "ab12")[0].groups,
            (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {2, 2}}));
}

TEST(RegexMatchTest, BackReferences) {
  EXPECT_EQ(Spans(FindAll("(a+)b\\1", "aabaa aba")), (SpanList{{0, 5}, {6, 3}}));
  // A group that has not taken part makes the reference fail.
  EXPECT_EQ(Spans(FindAll("(?:(x)|y)\\1", "yy")), SpanList{});
  // A reference to a group that does not exist is an engine error.
  Pattern p = Build("(a)\\2");
  RegexMatchStatus error = kRegexMatched;
  FindAll(p, "aa", &error);
  EXPECT_EQ(error, kRegexBadReference);
}

TEST(RegexMatchTest, GroupsAreResetAndReferencesResolved) {
  Pattern p = Build("(a)(?:(b)|c)\\2", false);
  ASSERT_EQ(p.status, kRegexCompiled);
  EXPECT_EQ(RegexCountGroups(p.nodes.data()), 2);
  RegexResetGroups(p.nodes.data());
  int32_t ref = -1, second = -1;
  for (int32_t i = 0, g = 0; i < p.nodes[0].size; ++i) {
    if (p.nodes[i].kind == kRxGroup && ++g == 2) second = i;
    if (p.nodes[i].kind == kRxBackReference) ref = i;
  }
  ASSERT_GE(ref, 0);
  EXPECT_EQ(p.nodes[ref].b, second - ref);
  int32_t starts[3] = {7, 7, 7}, lengths[3] = {7, 7, 7};
  EXPECT_EQ(RegexCopyGroups(p.nodes.data(), starts, lengths, 3), 2);
  EXPECT_EQ(starts[0], -1);
  EXPECT_EQ(lengths[1], -1);
  EXPECT_EQ(starts[2], 7);
  EXPECT_EQ(RegexCopyGroups(p.nodes.data(), starts, lengths, 1), 1);
}

TEST(RegexMatchTest, EmptyRepetitionsDoNotLoop) {
  EXPECT_EQ(Spans(FindAll("(a*)*b", "aab")), (SpanList{{0, 3}}));
  EXPECT_EQ(Spans(FindAll("(?:()|a)*b", "aab")), (SpanList{{0, 3}}));
  EXPECT_EQ(Spans(FindAll("(?:a|)*b", "aab")), (SpanList{{0, 3}}));
  EXPECT_EQ(Spans(FindAll("(?:^)*a", "aa")), (SpanList{{0, 1}, {1, 1}}));
  EXPECT_EQ(Spans(FindAll("(?:^)+a", "aa")), (SpanList{{0, 1}}));
  EXPECT_EQ(Spans(FindAll("(?:a?){3}b", "ab")), (SpanList{{0, 2}}));
}

// --- limits ---------------------------------------------------------------------------------

// Nested repetitions over a text they cannot match take exponential time
// with complete backtracking: the step budget stops them.
TEST(RegexMatchTest, StepBudgetStopsAPathologicalPattern) {
  Pattern p = Build("(a*)*b");
  const std::u16string t = U16(std::string(40, 'a'));
  Work w(1 << 16, 100000);
  RegexResetGroups(p.nodes.data());
  int32_t len = 0;
  EXPECT_EQ(RegexMatch(p.nodes.data(), t.data(), 40, 0, kRegexFirstTry, nullptr, nullptr, &len,
                       &w.work),
            kRegexStepsExhausted);
  EXPECT_GT(w.work.steps, w.work.stepBudget);
  // The count goes on across calls of one series.
  EXPECT_EQ(RegexMatch(p.nodes.data(), t.data(), 40, 1, kRegexFirstTry, nullptr, nullptr, &len,
                       &w.work),
            kRegexStepsExhausted);
}

struct BreakProbe {
  int calls = 0;
  int breakAt = 0;
};

bool CountingBreak(void* data) {
  auto* probe = static_cast<BreakProbe*>(data);
  return ++probe->calls >= probe->breakAt;
}

TEST(RegexMatchTest, BreakCallbackIsPolledAndStopsTheMatch) {
  Pattern p = Build("(a*)*b");
  const std::u16string t = U16(std::string(40, 'a'));
  Work w;
  BreakProbe probe{0, 3};
  RegexResetGroups(p.nodes.data());
  int32_t len = 0;
  EXPECT_EQ(RegexMatch(p.nodes.data(), t.data(), 40, 0, kRegexFirstTry, &CountingBreak, &probe,
                       &len, &w.work),
            kRegexInterrupted);
  EXPECT_EQ(probe.calls, 3);
  EXPECT_EQ(w.work.steps, 3 * kRegexBreakPollSteps);
}

TEST(RegexMatchTest, FullBacktrackingAreaIsReported) {
  Pattern p = Build("(a)*");
  const std::u16string t = U16(std::string(100, 'a'));
  Work small(64);
  RegexResetGroups(p.nodes.data());
  int32_t len = 0;
  EXPECT_EQ(RegexMatch(p.nodes.data(), t.data(), 100, 0, kRegexFirstTry, nullptr, nullptr, &len,
                       &small.work),
            kRegexOutOfSpace);
  Work enough(1024);
  EXPECT_EQ(RegexMatch(p.nodes.data(), t.data(), 100, 0, kRegexFirstTry, nullptr, nullptr, &len,
                       &enough.work),
            kRegexMatchedMore);
  EXPECT_EQ(len, 100);
}

// Long chains of elements that stay sequences nest the tree deeply; the
// matcher refuses what would nest deeper than its limit instead of
// overflowing the stack.
TEST(RegexMatchTest, NestingDepthIsBounded) {
  std::string pattern, text;
  for (int i = 0; i < 1000; ++i) pattern += "(a)";
  text.assign(1000, 'a');
  Pattern p = Build(pattern);
  ASSERT_EQ(p.status, kRegexCompiled);
  EXPECT_EQ(Spans(FindAll(p, text)), (SpanList{{0, 1000}}));

  for (int i = 0; i < 2100; ++i) pattern += "(a)";
  text.assign(3100, 'a');
  Pattern deep = Build(pattern);
  ASSERT_EQ(deep.status, kRegexCompiled);
  RegexMatchStatus error = kRegexMatched;
  FindAll(deep, text, &error);
  EXPECT_EQ(error, kRegexTooDeep);
}

TEST(RegexMatchTest, MalformedTreesAreRefused) {
  Work w;
  const char16_t text[] = u"aa";
  int32_t len = 0;
  RegexNode noChild[] = {{kRxGreedy, 1, 0 * 256 + 1, 0}};
  EXPECT_EQ(RegexMatch(noChild, text, 2, 0, kRegexFirstTry, nullptr, nullptr, &len, &w.work),
            kRegexNoChild);
  RegexNode unknown[] = {{42, 1, 0, 0}};
  EXPECT_EQ(RegexMatch(unknown, text, 2, 0, kRegexFirstTry, nullptr, nullptr, &len, &w.work),
            kRegexUnknownNode);
  RegexNode unresolved[] = {{kRxBackReference, 1, 0, 0}};
  EXPECT_EQ(RegexMatch(unresolved, text, 2, 0, kRegexFirstTry, nullptr, nullptr, &len, &w.work),
            kRegexBadReference);
  RegexNode literal[] = {{kRxLiteral, 1, 'a', 0}};
  EXPECT_EQ(RegexMatch(literal, text, 2, 3, kRegexFirstTry, nullptr, nullptr, &len, &w.work),
            kRegexNoMatch);
  EXPECT_EQ(RegexMatch(literal, text, 2, 0, kRegexFirstTry, nullptr, nullptr, &len, nullptr),
            kRegexUnknownNode);
}

// --- agreement with ECMAScript ---------------------------------------------------------------

namespace differential {

// A small deterministic generator (std::mt19937's raw output is fixed by the
// standard; the distributions are not, so none is used).
struct Dice {
  std::mt19937 engine{20240611u};
  bool groupInLoop = false;  // a quantifier applies to a capture group
  bool groupInLookahead = false;
  int Roll(int n) { return static_cast<int>(engine() % static_cast<uint32_t>(n)); }
};

// A piece of pattern and whether it can match the empty string. Only
// pieces that cannot are quantified, and lookaheads hold no "^" or "\b":
// in those two places the standard library does not follow ECMA-262 (it
// ends loops over the empty string by its own rule, and lookaheads see
// their own start as the start of the text).
struct Piece {
  std::string text;
  bool nullable;
  bool hasGroup = false;
};

Piece Alternatives(Dice& d, int depth, bool inLookahead);

Piece Atom(Dice& d, int depth, bool inLookahead, bool* quantifiable) {
  *quantifiable = true;
  const int pick = d.Roll(depth > 2 ? 6 : 12);
  switch (pick) {
    case 0: case 1: return {"a", false};
    case 2: return {"b", false};
    case 3: return {".", false};
    case 4: return {"[ab]", false};
    case 5: return {"[^a]", false};
    case 6: case 7: {
      const Piece inner = Alternatives(d, depth + 1, inLookahead);
      return {"(" + inner.text + ")", inner.nullable, true};
    }
    case 9: {
      *quantifiable = false;
      const Piece inner = Alternatives(d, depth + 1, true);
      const bool negative = d.Roll(2) == 0;
      if (inner.hasGroup) d.groupInLookahead = true;
      return {(negative ? "(?!" : "(?=") + inner.text + ")", true, inner.hasGroup};
    }
    case 10:
      *quantifiable = false;
      if (inLookahead) return {"$", true};
      return {d.Roll(3) == 0 ? "^" : (d.Roll(2) ? "$" : "\\b"), true};
    default: {
      const Piece inner = Alternatives(d, depth + 1, inLookahead);
      return {"(?:" + inner.text + ")", inner.nullable, inner.hasGroup};
    }
  }
}

Piece Quantifier(Dice& d) {
  static const Piece kForms[] = {{"*", true},    {"+", false},     {"?", true},     {"{2}", false},
                                 {"{1,2}", false}, {"{0,2}", true}, {"{2,}", false}};
  Piece q = kForms[d.Roll(7)];
  if (d.Roll(3) == 0) q.text += "?";
  return q;
}

Piece Alternative(Dice& d, int depth, bool inLookahead) {
  Piece s{"", true};
  const int elements = 1 + d.Roll(3);
  for (int i = 0; i < elements; ++i) {
    bool quantifiable = false;
    Piece atom = Atom(d, depth, inLookahead, &quantifiable);
    if (quantifiable && !atom.nullable && d.Roll(2) == 0) {
      const Piece q = Quantifier(d);
      atom.text += q.text;
      atom.nullable = q.nullable;
      if (atom.hasGroup) d.groupInLoop = true;
    }
    s.text += atom.text;
    s.nullable = s.nullable && atom.nullable;
    s.hasGroup = s.hasGroup || atom.hasGroup;
  }
  return s;
}

Piece Alternatives(Dice& d, int depth, bool inLookahead) {
  Piece s = Alternative(d, depth, inLookahead);
  while (d.Roll(3) == 0) {
    const Piece more = Alternative(d, depth, inLookahead);
    s.text += "|" + more.text;
    s.nullable = s.nullable || more.nullable;
    s.hasGroup = s.hasGroup || more.hasGroup;
  }
  return s;
}

}  // namespace differential

// The first way to match at every position, and its captures, agree with
// the backtracking order of ECMAScript regular expressions (ECMA-262),
// which the standard library implements, on random patterns of the common
// syntax.
TEST(RegexMatchTest, AgreesWithEcmaScriptOnRandomPatterns) {
  differential::Dice dice;
  int compared = 0;
  for (int round = 0; round < 800; ++round) {
    dice.groupInLoop = false;
    dice.groupInLookahead = false;
    const std::string pattern = differential::Alternatives(dice, 0, false).text;
    // Captures are not compared for groups inside loops (ECMA-262 clears them
    // at each repetition, the standard library and ours keep them) nor inside
    // lookaheads (the standard library keeps what a lookahead captured on a
    // way that was later abandoned, where ECMA-262 and ours leave it unset).
    const bool compareGroups = !dice.groupInLoop && !dice.groupInLookahead;
    Pattern p = Build(pattern);
    Pattern raw = Build(pattern, false);
    ASSERT_EQ(p.status, kRegexCompiled) << pattern;
    const std::regex reference(pattern, std::regex::ECMAScript);
    for (int t = 0; t < 6; ++t) {
      std::string text;
      for (int n = dice.Roll(8); n > 0; --n) text += "ab"[dice.Roll(2)];
      const std::u16string units = U16(text);
      const int32_t n = static_cast<int32_t>(text.size());
      Work w;
      for (int32_t f = 0; f < n; ++f, ++compared) {
        RegexResetGroups(p.nodes.data());
        int32_t len = -1;
        const RegexMatchStatus status = RegexMatch(p.nodes.data(), units.data(), n, f,
                                                   kRegexFirstTry, nullptr, nullptr, &len, &w.work);
        ASSERT_TRUE(status == kRegexMatched || status == kRegexMatchedMore ||
                    status == kRegexNoMatch)
            << pattern << " status " << static_cast<int>(status);
        // The tree as compiled matches the same as the simplified one.
        RegexResetGroups(raw.nodes.data());
        int32_t rawLen = -1;
        const RegexMatchStatus rawStatus =
            RegexMatch(raw.nodes.data(), units.data(), n, f, kRegexFirstTry, nullptr, nullptr,
                       &rawLen, &w.work);
        ASSERT_EQ(rawStatus == kRegexNoMatch, status == kRegexNoMatch) << pattern;
        if (status != kRegexNoMatch) {
          ASSERT_EQ(rawLen, len) << pattern;
        }
        std::smatch m;
        auto flags = std::regex_constants::match_continuous;
        if (f > 0) flags |= std::regex_constants::match_prev_avail;
        const bool found = std::regex_search(text.cbegin() + f, text.cend(), m, reference, flags);
        ASSERT_EQ(status != kRegexNoMatch, found) << pattern << " on " << text << " at " << f;
        if (!found) continue;
        ASSERT_EQ(len, m.length(0)) << pattern << " on " << text << " at " << f;
        if (!compareGroups) continue;
        const int32_t groups = RegexCountGroups(p.nodes.data());
        ASSERT_EQ(static_cast<size_t>(groups) + 1, m.size()) << pattern;
        std::vector<int32_t> starts(static_cast<size_t>(groups)), lengths(starts.size());
        RegexCopyGroups(p.nodes.data(), starts.data(), lengths.data(), groups);
        for (int32_t g = 0; g < groups; ++g) {
          const auto& sub = m[static_cast<size_t>(g) + 1];
          const int32_t expectedStart =
              sub.matched ? static_cast<int32_t>(sub.first - text.cbegin()) : -1;
          const int32_t expectedLength = sub.matched ? static_cast<int32_t>(sub.length()) : -1;
          ASSERT_EQ(starts[g], expectedStart) << pattern << " on " << text << " at " << f;
          ASSERT_EQ(lengths[g], expectedLength) << pattern << " on " << text << " at " << f;
        }
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

}  // namespace
}  // namespace kx
