// Scan plans: the scan that passes over start positions by the plan finds
// the same matches, with the same captures, as the scan of every position,
// over a table of patterns whose plans differ (first units known or not,
// a leading unbounded repetition or not, case folded, units beyond ASCII,
// anchors, lookaheads, back references, empty matches, matches at both
// ends) and over random patterns; and the plans themselves.
#include "engine/text_kernels/regex_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

struct Compiled {
  RegexCompileError status{};
  std::vector<RegexNode> nodes;
};

Compiled Build(const std::u16string& pattern, int flags = 0) {
  Compiled c;
  c.nodes.resize(static_cast<size_t>(RegexNodeBound(static_cast<int32_t>(pattern.size()))));
  c.status = RegexCompile(pattern.data(), static_cast<int32_t>(pattern.size()), nullptr, flags,
                          c.nodes.data(), static_cast<int32_t>(c.nodes.size()));
  if (c.status == 0) RegexSimplify(c.nodes.data());
  return c;
}

// start, length and the group extents of every match, then the status that
// ended the scan.
std::vector<int32_t> Scan(const RegexScanPlan& plan, Compiled& c, const std::u16string& text) {
  std::vector<int32_t> area(1 << 14);
  RegexMatchWork work{area.data(), static_cast<int32_t>(area.size()), 0, 0, 0};
  RegexNode* root = c.nodes.data();
  RegexResetGroups(root);
  const int32_t groups = RegexCountGroups(root);
  const auto length = static_cast<int32_t>(text.size());
  const RegexScan scan{root, plan, text.data(), length, nullptr, nullptr, &work};
  std::vector<int32_t> out;
  for (int32_t f = 0; f < length;) {
    int32_t start = -1;
    int32_t matched = -1;
    const RegexMatchStatus status = RegexFindNext(scan, f, &start, &matched);
    if (status != kRegexMatched && status != kRegexMatchedMore) {
      out.push_back(-static_cast<int32_t>(status));
      return out;
    }
    out.push_back(start);
    out.push_back(matched);
    std::vector<int32_t> extents(2 * static_cast<size_t>(groups));
    RegexCopyGroups(root, extents.data(), extents.data() + groups, groups);
    out.insert(out.end(), extents.begin(), extents.end());
    f = start + (matched > 0 ? matched : 1);
  }
  return out;
}

void ExpectSameScans(const std::u16string& pattern, const std::u16string& text, int flags,
                     const std::string& label) {
  Compiled c = Build(pattern, flags);
  ASSERT_TRUE(c.status == 0) << label;
  RegexScanPlan plan{};
  RegexPlanScan(c.nodes.data(), &plan);
  EXPECT_EQ(Scan(plan, c, text), Scan(RegexPlanEveryStart(), c, text)) << label;
}

TEST(RegexScanTest, PlannedScanFindsWhatEveryPositionFinds) {
  const std::u16string digits = u"w123457 w77 w5 7 w1237 w 7w99997 12 7";
  const std::u16string mixed = u"Ab\u00e9 AB\u00c9 ab7_ \u00e9\u00e9x caf\u00e9 \u4e2d\u6587 x";
  const struct {
    std::u16string pattern;
    int flags;
  } patterns[] = {
      {u"[0-9]*7 ", 0},
      {u"\\d+7", 0},
      {u"[0-9]*?7", 0},
      {u"\\d*+7", 0},
      {u"[0-9]{2,}7", 0},
      {u"\\d{0,3}7", 0},
      {u"7", 0},
      {u"7$", 0},
      {u"^w", 0},
      {u"\\bw\\d", 0},
      {u"(\\d)\\1", 0},
      {u"([0-9]*)7", 0},
      {u"\\d*(7) ", 0},
      {u"(?=7)\\d", 0},
      {u"(?!w)\\w+", 0},
      {u"w|7|\\s", 0},
      {u"x*", 0},
      {u"", 0},
      {u"$", 0},
      {u"\\b", 0},
      {u"[^0-9]*7", 0},
      {u"\\D+", 0},
      {u".*7", 0},
      {u"a", kRegexIgnoreCase},
      {u"[a-c]+", kRegexIgnoreCase},
      {u"\u00e9+", 0},
      {u"[\u00e0-\u00ff]x?", 0},
      {u"[^a]b", 0},
      {u"\\W+", 0},
      {u"\\S+ ", 0},
      {u"ab|AB", kRegexIgnoreCase},
      {u"[[:alpha:]]*\\d", 0},
      {u"\u4e2d.", 0},
      {u"(a|\u00e9)*x", 0},
      {u"(?=\\1)a", 0},
      {u"(?:b|)\\1", 0},
  };
  int index = 0;
  for (const auto& p : patterns) {
    for (const std::u16string* text : {&digits, &mixed}) {
      ExpectSameScans(p.pattern, *text, p.flags, "pattern " + std::to_string(index));
    }
    ++index;
  }
}

// Random patterns of the syntax's common forms over a small alphabet with a
// unit beyond ASCII, on random texts of the same alphabet.
TEST(RegexScanTest, PlannedScanAgreesOnRandomPatterns) {
  std::mt19937 engine{20261216u};
  const auto roll = [&engine](int n) {
    return static_cast<int>(engine() % static_cast<uint32_t>(n));
  };
  const std::u16string atoms[] = {
      u"a",   u"b",     u"7",     u"\u00e9",          u"\\d",   u"\\w", u"\\W",
      u".",   u"[^a]",  u"[a7]",  u"[\u00e0-\u00ff]", u"^",     u"$",   u"\\b",
      u"(a)", u"(?=a)", u"(?!b)", u"(a|b7)",          u"(?:7|)"};
  const std::u16string quantifiers[] = {u"",     u"",   u"*",  u"+",    u"?",
                                        u"{2,}", u"*?", u"*+", u"{1,2}"};
  const std::u16string alphabet = u"ab7\u00e9 B";
  for (int round = 0; round < 1500; ++round) {
    std::u16string pattern;
    for (int k = 1 + roll(4); k > 0; --k) {
      const std::u16string& atom = atoms[roll(19)];
      pattern += atom;
      const bool lookahead = atom.size() > 2 && atom[1] == u'?' && atom[2] != u':';
      const bool zeroWidth = atom == u"^" || atom == u"$" || atom == u"\\b" || lookahead;
      if (!zeroWidth) pattern += quantifiers[roll(9)];
    }
    if (roll(6) == 0) pattern += u"\\1";
    if (roll(8) == 0) pattern = u"(" + pattern + u")|b";
    std::u16string text;
    for (int n = roll(30); n > 0; --n) text += alphabet[static_cast<size_t>(roll(6))];
    const int flags = roll(4) == 0 ? kRegexIgnoreCase : 0;
    Compiled c = Build(pattern, flags);
    if (c.status != 0) continue;
    RegexScanPlan plan{};
    RegexPlanScan(c.nodes.data(), &plan);
    ASSERT_EQ(Scan(plan, c, text), Scan(RegexPlanEveryStart(), c, text)) << "round " << round;
  }
}

TEST(RegexScanTest, PlansOfTypicalPatterns) {
  const auto planOf = [](const std::u16string& pattern, int flags = 0) {
    Compiled c = Build(pattern, flags);
    RegexScanPlan plan{};
    RegexPlanScan(c.nodes.data(), &plan);
    return plan;
  };
  const auto mayBegin = [](const RegexScanPlan& plan, char16_t unit) {
    const char16_t text[1] = {unit};
    return RegexNextStart(plan, text, 1, 0) == 0;
  };
  RegexScanPlan p = planOf(u"[0-9]*7 ");
  EXPECT_FALSE(p.everyStart);
  EXPECT_GE(p.leadingItem, 0);
  EXPECT_TRUE(mayBegin(p, u'0') && mayBegin(p, u'7') && mayBegin(p, u'9'));
  EXPECT_FALSE(mayBegin(p, u'w') || mayBegin(p, u' ') || mayBegin(p, u'\u0660'));
  p = planOf(u"B", kRegexIgnoreCase);
  EXPECT_TRUE(mayBegin(p, u'b') && mayBegin(p, u'B'));
  EXPECT_FALSE(mayBegin(p, u'c'));
  p = planOf(u"[^a]x");
  EXPECT_TRUE(mayBegin(p, u'\u4e2d') && mayBegin(p, u'b'));
  EXPECT_FALSE(mayBegin(p, u'a'));
  EXPECT_EQ(planOf(u"\\bab").leadingItem, -1);
  // Patterns that may match the empty text, and back references, are tried
  // everywhere.
  for (const char16_t* pattern : {u"a*", u"", u"(?=a)b", u"a|", u"\\b", u"(a)?\\1x", u"(?=\\1)a"}) {
    EXPECT_TRUE(planOf(pattern).everyStart) << static_cast<int>(pattern[0]);
  }
  // Bounded repetitions give no leading item.
  EXPECT_EQ(planOf(u"a{0,3}b").leadingItem, -1);
  // The skip after a failure passes over the leading item's run.
  p = planOf(u"[0-9]*7 ");
  Compiled c = Build(u"[0-9]*7 ");
  const std::u16string text = u"w12345 w";
  EXPECT_EQ(RegexStartAfterFailure(p, c.nodes.data(), text.data(), 8, 1), 7);
  EXPECT_EQ(RegexStartAfterFailure(p, c.nodes.data(), text.data(), 8, 0), 1);
  EXPECT_EQ(RegexStartAfterFailure(p, c.nodes.data(), u"123", 3, 0), 3);
}

}  // namespace
}  // namespace kx
