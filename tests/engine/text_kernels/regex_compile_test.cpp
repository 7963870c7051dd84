// Pattern compiler: the node trees of the pattern language, its syntax
// errors, the bounds that do not fit the node encoding, and the node bound
// that sizes the caller's area.
#include "engine/text_kernels/regex_compile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

// The tests hand short patterns to RegexCompile and compare the node array it fills with an
// expected tree, or its status with an expected error. A tree is flat: each node is followed
// directly by its children, and its size counts itself and everything below it, so the root's size
// is the length of the tree. Compile widens the pattern unit by unit, runs the compiler and cuts
// the array to that length; Rows then turns nodes into plain integers that compare and print as a
// whole. The last test skips these helpers and checks sizes and the node bound over every short
// pattern of an alphabet.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// After a success nodes holds exactly the tree; after an error it keeps the full capacity, so its
// contents mean nothing then.
struct Compiled {
  RegexCompileError status = static_cast<RegexCompileError>(-1);
  int32_t stop = -1;
  std::vector<RegexNode> nodes;
};

Compiled Compile(const std::string& pattern, int flags = 0, int32_t capacity = 256) {
  const std::u16string p = U16(pattern);
  Compiled c;
  // The filler is -1 so that a field left unwritten shows up where a tree expects 0 or a size.
  c.nodes.assign(static_cast<size_t>(capacity), RegexNode{-1, -1, -1, -1});
  c.status = RegexCompile(p.data(), static_cast<int32_t>(p.size()), &c.stop, flags,
                          c.nodes.data(), capacity);
  // The status must be tested first: after an error nodes[0] may still be filler, whose size of -1
  // would become a huge size_t, and with capacity 0 there is no nodes[0].
  if (c.status == 0) c.nodes.resize(static_cast<size_t>(c.nodes[0].size));
  return c;
}

// Nodes as {kind, size, a, b} rows, for comparing whole trees.
using Tree = std::vector<std::vector<int32_t>>;

Tree Rows(const std::vector<RegexNode>& nodes) {
  Tree t;
  for (const RegexNode& n : nodes) t.push_back({n.kind, n.size, n.a, n.b});
  return t;
}

// The lower bound sits in the low eight bits and the upper bound above it: Bounds(2, 5) is 5 * 256
// + 2 = 1282. This can be undone only while lo stays below 256.
constexpr int32_t Bounds(int32_t lo, int32_t hi) { return hi * 256 + lo; }

TEST(RegexCompileTest, ConcatenationNestsSequencesToTheRight) {
  const Compiled c = Compile("abc");
  ASSERT_EQ(c.status, kRegexCompiled);
  // The root counts itself, 'a' and the inner sequence of three: 1 + 1 + 3 = 5. A chain of n
  // elements thus takes 2n - 1 nodes.
  EXPECT_EQ(Rows(c.nodes), (Tree{{kRxSequence, 5, 0, 0},
                                 {kRxLiteral, 1, 'a', 0},
                                 {kRxSequence, 3, 0, 0},
                                 {kRxLiteral, 1, 'b', 0},
                                 {kRxLiteral, 1, 'c', 0}}));
}

// A folded literal stores the lower-case unit, while a folded range keeps its ends as written.
TEST(RegexCompileTest, CaseInsensitiveLiteralsAreFolded) {
  const Compiled c = Compile("AbC", kRegexIgnoreCase);
  ASSERT_EQ(c.status, kRegexCompiled);
  EXPECT_EQ(Rows(c.nodes), (Tree{{kRxSequence, 5, 0, 0},
                                 {kRxLiteralFolded, 1, 'a', 0},
                                 {kRxSequence, 3, 0, 0},
                                 {kRxLiteralFolded, 1, 'b', 0},
                                 {kRxLiteralFolded, 1, 'c', 0}}));
  // Escaped characters stay case-sensitive literals.
  EXPECT_EQ(Rows(Compile("\\x41", kRegexIgnoreCase).nodes), (Tree{{kRxLiteral, 1, 'A', 0}}));
  // Set items fold too; ranges become case-insensitive ranges.
  EXPECT_EQ(Rows(Compile("[QA-C]", kRegexIgnoreCase).nodes),
            (Tree{{kRxSet, 3, 0, 0}, {kRxLiteralFolded, 1, 'q', 0}, {kRxRangeFolded, 1, 'A', 'C'}}));
}

// The quantifier becomes the parent of the element, so it precedes it in the array although it
// follows it in the pattern. A second "?" or "+" changes the kind of the node and leaves its
// bounds alone.
TEST(RegexCompileTest, QuantifiersWrapTheElement) {
  EXPECT_EQ(Rows(Compile("a{2}").nodes),
            (Tree{{kRxGreedy, 2, Bounds(2, 2), 0}, {kRxLiteral, 1, 'a', 0}}));
  EXPECT_EQ(Rows(Compile("a*?").nodes),
            (Tree{{kRxLazy, 2, Bounds(0, kRegexUnbounded), 0}, {kRxLiteral, 1, 'a', 0}}));
  EXPECT_EQ(Rows(Compile("a*+").nodes),
            (Tree{{kRxPossessive, 2, Bounds(0, kRegexUnbounded), 0}, {kRxLiteral, 1, 'a', 0}}));
  EXPECT_EQ(Rows(Compile("a+").nodes),
            (Tree{{kRxGreedy, 2, Bounds(1, kRegexUnbounded), 0}, {kRxLiteral, 1, 'a', 0}}));
  // The first "?" gives the bounds 0 and 1, the second makes them lazy.
  EXPECT_EQ(Rows(Compile("a??").nodes), (Tree{{kRxLazy, 2, Bounds(0, 1), 0}, {kRxLiteral, 1, 'a', 0}}));
  EXPECT_EQ(Rows(Compile("a{2,}").nodes),
            (Tree{{kRxGreedy, 2, Bounds(2, kRegexUnbounded), 0}, {kRxLiteral, 1, 'a', 0}}));
  EXPECT_EQ(Rows(Compile("a{2,5}").nodes),
            (Tree{{kRxGreedy, 2, Bounds(2, 5), 0}, {kRxLiteral, 1, 'a', 0}}));
  // "{m" followed by another character: m or more, and that character next.
  EXPECT_EQ(Rows(Compile("a{2x").nodes), (Tree{{kRxSequence, 4, 0, 0},
                                              {kRxGreedy, 2, Bounds(2, kRegexUnbounded), 0},
                                              {kRxLiteral, 1, 'a', 0},
                                              {kRxLiteral, 1, 'x', 0}}));
}

// 255 fills the low eight bits; 256 there would carry and read as a lower bound of 0 with an upper
// bound one higher. The packed value here is 999999 * 256 + 255 = 255999999, well inside int32_t.
TEST(RegexCompileTest, LargestBoundsThatFitTheNodeAreAccepted) {
  EXPECT_EQ(Rows(Compile("a{255,999999}").nodes),
            (Tree{{kRxGreedy, 2, Bounds(255, 999999), 0}, {kRxLiteral, 1, 'a', 0}}));
}

TEST(RegexCompileTest, SetsAndClassNames) {
  // A "]" right after the opening bracket is an item, so the set ends at the second one.
  EXPECT_EQ(Rows(Compile("[]a]").nodes),
            (Tree{{kRxSet, 3, 0, 0}, {kRxLiteral, 1, ']', 0}, {kRxLiteral, 1, 'a', 0}}));
  EXPECT_EQ(Rows(Compile("[^a-c]").nodes), (Tree{{kRxNegatedSet, 2, 0, 0}, {kRxRange, 1, 'a', 'c'}}));
  EXPECT_EQ(Rows(Compile("[[:digit:]\\s_]").nodes), (Tree{{kRxSet, 4, 0, 0},
                                                        {kRxClass, 1, kRxClassDigit, 0},
                                                        {kRxClass, 1, kRxClassSpace, 0},
                                                        {kRxLiteral, 1, '_', 0}}));
  // "[:" without a closing ":]" is no class name: "[" is a literal item.
  EXPECT_EQ(Rows(Compile("[[:]").nodes),
            (Tree{{kRxSet, 3, 0, 0}, {kRxLiteral, 1, '[', 0}, {kRxLiteral, 1, ':', 0}}));
  EXPECT_EQ(Compile("a[.]c").status, kRegexCompiled);
  EXPECT_EQ(Compile("a.c").status, kRegexCompiled);
}

TEST(RegexCompileTest, ClassByName) {
  const std::u16string text = U16("[:xdigit:]]");
  RegexNode node{};
  // The result is the number of units the name takes with its delimiters, 2 + 6 + 2 = 10; the last
  // "]" belongs to the enclosing set and is not counted.
  EXPECT_EQ(RegexClassByName(&node, text.data(), static_cast<int32_t>(text.size())), 10);
  EXPECT_EQ(node.kind, kRxClass);
  EXPECT_EQ(node.a, kRxClassXdigit);
  // In turn: an unknown name, a missing end, a missing opening colon and an empty name.
  for (const char* other : {"[:foo:]", "[:alpha", "[alpha:]", "[::]"}) {
    const std::u16string t = U16(other);
    EXPECT_EQ(RegexClassByName(&node, t.data(), static_cast<int32_t>(t.size())), -1) << other;
  }
  // The count of units left is respected.
  EXPECT_EQ(RegexClassByName(&node, text.data(), 9), -1);
}

TEST(RegexCompileTest, EscapesAsElements) {
  struct Case {
    const char* pattern;
    Tree tree;
  };
  // References are stored counting from zero, so "\3" holds 2, and it compiles although the
  // pattern has no groups: the compiler leaves that check to others.
  const Case cases[] = {
      {"\\(", {{kRxLiteral, 1, '(', 0}}},
      {"\\/", {{kRxLiteral, 1, '/', 0}}},
      {"\\0", {{kRxLiteral, 1, 0, 0}}},
      {"\\3", {{kRxBackReference, 1, 2, 0}}},
      {"\\W", {{kRxClass, 1, kRxClassNotWord, 0}}},
      {"\\b", {{kRxAnchor, 1, kRxAnchorWordBoundary, 0}}},
      {"\\v", {{kRxLiteral, 1, 11, 0}}},
      {"\\u20AC", {{kRxLiteral, 1, 0x20AC, 0}}},
      {".", {{kRxClass, 1, kRxClassAny, 0}}},
      {"$", {{kRxAnchor, 1, kRxAnchorEnd, 0}}},
  };
  // No separate status check is needed: a failed compile leaves all 256 nodes in place, which
  // cannot equal a tree of one row.
  for (const Case& c : cases) EXPECT_EQ(Rows(Compile(c.pattern).nodes), c.tree) << c.pattern;
}

TEST(RegexCompileTest, GroupsAndAlternation) {
  // A capturing group adds a node above its content, while "(?:" adds none and "(?#" leaves no
  // trace, so its neighbours become adjacent.
  EXPECT_EQ(Rows(Compile("(a)").nodes), (Tree{{kRxGroup, 2, -1, -1}, {kRxLiteral, 1, 'a', 0}}));
  EXPECT_EQ(Rows(Compile("(?:a)").nodes), (Tree{{kRxLiteral, 1, 'a', 0}}));
  EXPECT_EQ(Rows(Compile("(?!a)").nodes),
            (Tree{{kRxNegativeLookahead, 2, 0, 0}, {kRxLiteral, 1, 'a', 0}}));
  EXPECT_EQ(Rows(Compile("a(?#note)b").nodes),
            (Tree{{kRxSequence, 3, 0, 0}, {kRxLiteral, 1, 'a', 0}, {kRxLiteral, 1, 'b', 0}}));
  // The alternation spans the whole expression of its level.
  EXPECT_EQ(Rows(Compile("ab|c").nodes), (Tree{{kRxAlternation, 5, 0, 0},
                                              {kRxSequence, 3, 0, 0},
                                              {kRxLiteral, 1, 'a', 0},
                                              {kRxLiteral, 1, 'b', 0},
                                              {kRxLiteral, 1, 'c', 0}}));
}

TEST(RegexCompileTest, EmptySubexpressionsMatchNothingAnywhere) {
  const std::vector<int32_t> empty = {kRxAnchor, 1, kRxAnchorEmpty, 0};
  EXPECT_EQ(Rows(Compile("").nodes), (Tree{empty}));
  EXPECT_EQ(Rows(Compile("a|").nodes),
            (Tree{{kRxAlternation, 3, 0, 0}, {kRxLiteral, 1, 'a', 0}, empty}));
  // Alternatives are siblings under a single node, unlike sequences, which nest: 1 + 1 + 1 + 1 =
  // 4.
  EXPECT_EQ(Rows(Compile("a||b").nodes),
            (Tree{{kRxAlternation, 4, 0, 0}, {kRxLiteral, 1, 'a', 0}, empty, {kRxLiteral, 1, 'b', 0}}));
  EXPECT_EQ(Rows(Compile("()").nodes), (Tree{{kRxGroup, 2, -1, -1}, empty}));
  EXPECT_EQ(Rows(Compile("(?#only)").nodes), (Tree{empty}));
}

TEST(RegexCompileTest, SyntaxErrors) {
  struct Case {
    const char* pattern;
    RegexCompileError status;
  };
  // Some statuses depend on the context. "a]" is a stray closing bracket, but inside an open group
  // the same "]" is a parenthesis error. "[]" is unterminated because its "]" counts as an item. A
  // comment is no element, so the star in "a(?#c)*" has nothing to repeat. A bar may end an
  // expression but not begin one.
  const Case cases[] = {
      {"a\\.c", kRegexErrUnknownEscape},  {"\\-", kRegexErrUnknownEscape},
      {"[\\a]", kRegexErrUnknownEscape},  {"\\", kRegexErrTrailingBackslash},
      {"[a\\", kRegexErrTrailingBackslash}, {"\\x4", kRegexErrBadHexEscape},
      {"\\x4g", kRegexErrBadHexEscape},   {"\\u12", kRegexErrBadHexEscape},
      {"[[:foo:]]", kRegexErrUnknownClass}, {"a{0}", kRegexErrQuantifier},
      {"a{3,2}", kRegexErrQuantifier},    {"a{2", kRegexErrQuantifier},
      {"a{2,", kRegexErrQuantifier},      {"a{2,3", kRegexErrQuantifier},
      {"a{2,x}", kRegexErrQuantifier},    {"a{,2}", kRegexErrQuantifier},
      {"a{0,0}", kRegexErrQuantifier},    {"a**", kRegexErrQuantifier},
      {"a*{2}", kRegexErrQuantifier},     {"a+?+", kRegexErrQuantifier},
      {"*a", kRegexErrQuantifier},        {"{", kRegexErrQuantifier},
      {"(?<n>a)", kRegexErrQuantifier},   {"(*)", kRegexErrQuantifier},
      {"a(?#c)*", kRegexErrQuantifier},   {"|a", kRegexErrMisplacedBar},
      {"(|a)", kRegexErrMisplacedBar},    {"(a", kRegexErrParenthesis},
      {"(a]", kRegexErrParenthesis},      {"(?#open", kRegexErrParenthesis},
      {"(", kRegexErrParenthesis},        {"[a", kRegexErrUnterminatedSet},
      {"[a-", kRegexErrUnterminatedSet},  {"[", kRegexErrUnterminatedSet},
      {"[]", kRegexErrUnterminatedSet},   {"a)", kRegexErrClosingBracket},
      {"a]", kRegexErrClosingBracket},    {"}", kRegexErrClosingBracket},
  };
  for (const Case& c : cases) EXPECT_EQ(Compile(c.pattern).status, c.status) << c.pattern;
}

TEST(RegexCompileTest, StopPositionPointsAtTheFault) {
  // The stop is the unit after the backslash, not the backslash itself.
  EXPECT_EQ(Compile("ab\\.c").stop, 3);
  EXPECT_EQ(Compile("ab)").stop, 2);
  // On success the stop is the pattern's length.
  EXPECT_EQ(Compile("abc").stop, 3);
}

// Bounds beyond the node encoding are refused, never wrapped or truncated.
TEST(RegexCompileTest, BoundsTooLargeForTheNodeAreQuantifierErrors) {
  // The values fail in different ways: 256 and 300 overflow the low eight bits, 1000000 is one
  // past the largest upper bound, and 4294967296 is 0 in 32 bits. 16777217 fits an int32_t, but
  // times 256 it is 2^32 + 256, which would read as an upper bound of 1.
  for (const char* pattern : {"a{256}", "a{256,}", "a{1,1000000}", "a{0,99999999999999}",
                              "a{4294967296}", "a{16777217}", "(ab){300,400}"}) {
    EXPECT_EQ(Compile(pattern).status, kRegexErrQuantifier) << pattern;
  }
}

TEST(RegexCompileTest, GroupNestingIsBounded) {
  const std::string ok = std::string(kRegexMaxGroupDepth, '(') + "a" +
                         std::string(kRegexMaxGroupDepth, ')');
  // The tree needs a node for each group and one for 'a'; the larger capacity keeps a node
  // shortage from hiding the nesting result.
  EXPECT_EQ(Compile(ok, 0, 1024).status, kRegexCompiled);
  const std::string deep = "(" + ok + ")";
  EXPECT_EQ(Compile(deep, 0, 1024).status, kRegexErrNesting);
  // The depth limit has to strike on the way in, before the missing parentheses are noticed at the
  // end of the pattern.
  const std::string unclosed(100000, '(');
  EXPECT_EQ(Compile(unclosed, 0, 1024).status, kRegexErrNesting);
}

TEST(RegexCompileTest, RunningOutOfNodesIsReported) {
  // The tree takes five nodes, so four is one too few and five is an exact fit.
  EXPECT_EQ(Compile("abc", 0, 4).status, kRegexErrOutOfNodes);
  EXPECT_EQ(Compile("abc", 0, 5).status, kRegexCompiled);
  EXPECT_EQ(Compile("[abc]", 0, 3).status, kRegexErrOutOfNodes);
  EXPECT_EQ(Compile("a", 0, 0).status, kRegexErrOutOfNodes);
  // Even an empty pattern needs one node, so a null area of capacity 0 is reported and not written
  // to.
  EXPECT_EQ(RegexCompile(nullptr, 0, nullptr, 0, nullptr, 0), kRegexErrOutOfNodes);
}

// Every pattern of up to four characters over an alphabet of the syntax
// compiles within RegexNodeBound nodes (or fails with a syntax error), and
// a successful tree is well formed: every node's children tile its range.
TEST(RegexCompileTest, NodeBoundHoldsForAllShortPatterns) {
  const std::string alphabet = "a(|)*?+[]{}1,\\^-:#=!";
  const int k = static_cast<int>(alphabet.size());
  std::vector<RegexNode> nodes;
  for (int length = 0; length <= 4; ++length) {
    int total = 1;
    for (int i = 0; i < length; ++i) total *= k;
    for (int code = 0; code < total; ++code) {
      std::u16string p;
      // The digits of code in base k select the characters, lowest digit first: with k = 20 and
      // length 2, code 20 gives digits 0 and 1, hence "a(". Counting up to k^length reaches each
      // pattern once.
      for (int i = 0, c = code; i < length; ++i, c /= k) p += static_cast<char16_t>(alphabet[c % k]);
      const int32_t bound = static_cast<int32_t>(RegexNodeBound(length));
      // The area is exactly as large as the bound and cleared for each pattern, so a bound that is
      // too low shows as kRegexErrOutOfNodes and no earlier tree shines through.
      nodes.assign(static_cast<size_t>(bound), RegexNode{});
      const RegexCompileError status =
          RegexCompile(p.data(), length, nullptr, 0, nodes.data(), bound);
      ASSERT_NE(status, kRegexErrOutOfNodes) << std::string(p.begin(), p.end());
      if (status != 0) continue;
      ASSERT_LE(nodes[0].size, bound);
      // Parents come before their children, so by the time a node is visited its range is known to
      // lie inside the tree and the reads below stay in bounds.
      for (int32_t i = 0; i < nodes[0].size; ++i) {
        int32_t j = i + 1;
        while (j < i + nodes[i].size) {
          // A size of 0 would keep j in place and the loop would never end.
          ASSERT_GE(nodes[j].size, 1);
          j += nodes[j].size;
        }
        // For the root of "abc", j goes from 1 to 2 to 5, its exact end; a child reaching too far
        // would overshoot. A leaf skips the loop and must have size 1.
        ASSERT_EQ(j, i + nodes[i].size) << std::string(p.begin(), p.end());
      }
    }
  }
}

}  // namespace
}  // namespace kx
