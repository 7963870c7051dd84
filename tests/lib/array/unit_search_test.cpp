// The substring search of code units against a search one place at a time:
// every occurrence found in order, over patterns at the ends, overlapping
// occurrences, patterns as long as or longer than the text, places at and
// around the eight-unit steps, units beyond ASCII (whose bytes could meet
// the pattern's bytes at an odd offset) and hits of the first and last
// units without the middle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/array_kernels/unit_search.h"

namespace kx {
namespace {

std::vector<int64_t> EveryPlace(const std::u16string& text, const std::u16string& pattern) {
  std::vector<int64_t> places;
  for (size_t p = 0; p + pattern.size() <= text.size(); ++p) {
    if (text.compare(p, pattern.size(), pattern) == 0) places.push_back(static_cast<int64_t>(p));
  }
  return places;
}

std::vector<int64_t> FoundPlaces(const std::u16string& text, const std::u16string& pattern) {
  std::vector<int64_t> places;
  const auto n = static_cast<int64_t>(text.size());
  const auto m = static_cast<int64_t>(pattern.size());
  for (int64_t p = FindUnits(text.data(), n, 0, pattern.data(), m); p >= 0;
       p = FindUnits(text.data(), n, p + 1, pattern.data(), m)) {
    places.push_back(p);
  }
  return places;
}

TEST(UnitSearchTest, FindsEveryPlaceInOrder) {
  std::u16string longText;
  for (int k = 0; k < 40; ++k) longText += u"ab" + std::u16string(static_cast<size_t>(k % 9), u'x');
  const struct {
    std::u16string text;
    std::u16string pattern;
  } cases[] = {
      {u"", u"a"},
      {u"a", u"a"},
      {u"abc", u"abcd"},
      {u"abc", u"abc"},
      {u"aaaaaaaaaaaaaaaaaaaaa", u"aa"},
      {u"abababababababababab", u"aba"},
      {u"xxxxxxxab", u"ab"},
      {u"xxxxxxxxab", u"ab"},
      {u"xxxxxxxxxxxxxxxab", u"xab"},
      {u"abxxxxxxxxxxxxxxxxxxxxxxxxxxab", u"ab"},
      {u"a_b a-b axb ab a__b", u"a_b"},
      {longText, u"abx"},
      {longText, u"x"},
      // The bytes of U+6100 U+0062 hold "a" "b" one byte off.
      {u"\u6100\u0062\u0061\u0062\u6100\u6200", u"ab"},
      {u"\u00e9t\u00e9 \u00e9t\u00e9\u00e9\u00e9", u"\u00e9"},
      {u"\xd83d\xde00 x \xd83d\xde00\xd83d\xde00", u"\xd83d\xde00"},
      {u"\xffff\xfffe\xffff\xffff\xfffe\xffff\xffff\xffff\xffff\xfffe", u"\xffff\xfffe"},
  };
  int index = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(FoundPlaces(c.text, c.pattern), EveryPlace(c.text, c.pattern)) << "case " << index;
    ++index;
  }
}

TEST(UnitSearchTest, StartsFromTheGivenPlace) {
  const std::u16string text = u"ab ab ab ab ab ab ab ab";
  const auto n = static_cast<int64_t>(text.size());
  for (int64_t from = 0; from <= n + 2; ++from) {
    int64_t expected = -1;
    for (int64_t p = from; p + 2 <= n; ++p) {
      if (text[static_cast<size_t>(p)] == u'a' && text[static_cast<size_t>(p + 1)] == u'b') {
        expected = p;
        break;
      }
    }
    EXPECT_EQ(FindUnits(text.data(), n, from, u"ab", 2), expected) << from;
  }
  EXPECT_EQ(FindUnits(text.data(), n, 0, u"", 0), -1);
}

}  // namespace
}  // namespace kx
