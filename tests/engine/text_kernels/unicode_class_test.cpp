// The character class table: its run-length encoding covers the basic plane
// exactly, and classes and case mappings come out as the Unicode Character
// Database gives them (general categories, simple case mappings).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/text_kernels/unicode.h"

namespace kx {
namespace {

TEST(UnicodeClassTable, RunsCoverTheBasicPlaneExactly) {
  int64_t units = 0;
  for (int32_t i = 0; i < kUnicodeClassTableLength; ++i) {
    const UnicodeClassEntry& e = kUnicodeClassTable[i];
    EXPECT_EQ(e.zero[0], 0) << i;
    EXPECT_EQ(e.zero[1], 0) << i;
    ASSERT_LE(e.classCode, kClassLongRun) << i;
    const bool afterLongRun = i > 0 && kUnicodeClassTable[i - 1].classCode == kClassLongRun;
    if (e.classCode == kClassLongRun) {
      // The next entry lends its class: it must exist and be a category run.
      ASSERT_LT(i + 1, kUnicodeClassTableLength);
      EXPECT_LT(kUnicodeClassTable[i + 1].classCode, kUnicodeClassCount) << i;
      EXPECT_EQ(e.delta, 0) << i;
      EXPECT_GT(e.run, 0) << i;
      units += int64_t{e.run} * 256;
    } else {
      if (!afterLongRun) {
        EXPECT_GT(e.run, 0) << i;
      }
      if (e.classCode != kClassLu && e.classCode != kClassLl &&
          e.classCode != kClassAlternatingRun) {
        EXPECT_EQ(e.delta, 0) << i;
      }
      units += e.run;
    }
  }
  EXPECT_EQ(units, 65536);
}

TEST(UnicodeClassTable, ClassesOfSampleUnits) {
  struct Case {
    char16_t unit;
    const char* name;
  };
  const Case cases[] = {
      {u'A', "Lu"},   {u'a', "Ll"},   {u'5', "Nd"},   {u' ', "Zs"},   {0x00C0, "Lu"},
      {0x00E0, "Ll"}, {0x4E00, "Lo"}, {0x9FA5, "Lo"}, {0xAC00, "Lo"}, {0x0000, "Cc"},
      {0x007F, "Cc"}, {0x00AD, "Cf"}, {0x0300, "Mn"}, {0x0378, "Cn"}, {0xD800, "Cs"},
      {0xDFFF, "Cs"}, {0xE000, "Co"}, {0xF8FF, "Co"}, {0xFFFE, "Cn"}, {0xFFFF, "Cn"},
      {0x01C5, "Lt"}, {0x02B0, "Lm"}, {0x2160, "Nl"}, {0x00BD, "No"}, {u'_', "Pc"},
      {u'-', "Pd"},   {u'(', "Ps"},   {u')', "Pe"},   {0x00AB, "Pi"}, {0x00BB, "Pf"},
      {u'!', "Po"},   {u'+', "Sm"},   {u'$', "Sc"},   {u'^', "Sk"},   {0x00A9, "So"},
      {0x2028, "Zl"}, {0x2029, "Zp"}, {0x0903, "Mc"}, {0x20DD, "Me"}, {0x0100, "Lu"},
      {0x0101, "Ll"}, {0x012F, "Ll"}, {0x0130, "Lu"}, {0xFF21, "Lu"}, {0xFF41, "Ll"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(UnicodeClassName(UnicodeClassOf(c.unit)), c.name) << std::hex << int{c.unit};
  }
}

TEST(UnicodeClassTable, SimpleCaseMappings) {
  struct Case {
    char16_t unit;
    char16_t lower;  // UnicodeCaseMap(unit, false)
    char16_t upper;  // UnicodeCaseMap(unit, true)
  };
  const Case cases[] = {
      {u'a', u'a', u'A'},       {u'A', u'a', u'A'},       {u'z', u'z', u'Z'},
      {u'5', u'5', u'5'},       {0x0100, 0x0101, 0x0100},  // alternating pairs
      {0x0101, 0x0101, 0x0100}, {0x0102, 0x0103, 0x0102}, {0x00C0, 0x00E0, 0x00C0},
      {0x00E0, 0x00E0, 0x00C0}, {0x00FF, 0x00FF, 0x0178},  // y with diaeresis: its capital lies
                                                           // elsewhere
      {0x0178, 0x00FF, 0x0178}, {0x00B5, 0x00B5, 0x039C},  // micro sign
      {0x0131, 0x0131, u'I'},                              // dotless i
      {0x0130, u'i', 0x0130},                              // capital I with dot above
      {0x00DF, 0x00DF, 0x00DF},                            // sharp s has no single capital
      {0x03A3, 0x03C3, 0x03A3}, {0x03C2, 0x03C2, 0x03A3},  // final sigma
      {0x1F80, 0x1F80, 0x1F88},  // iota subscript: simple mapping to the titlecase letter
      {0x01C5, 0x01C5, 0x01C5},  // titlecase letters keep their case
      {0x2160, 0x2160, 0x2160},  // Nl: no mapping in the table
      {0x10A0, 0x2D00, 0x10A0}, {0xFF21, 0xFF41, 0xFF21}, {0xD800, 0xD800, 0xD800},
      {0xDC00, 0xDC00, 0xDC00}, {0x4E00, 0x4E00, 0x4E00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(int{UnicodeCaseMap(c.unit, false)}, int{c.lower}) << std::hex << int{c.unit};
    EXPECT_EQ(int{UnicodeCaseMap(c.unit, true)}, int{c.upper}) << std::hex << int{c.unit};
  }
}

TEST(UnicodeClassTable, EveryMappingStaysALetterOfTheOtherCase) {
  // A sweep over the whole plane: only Lu units have a lower case and only Ll
  // units an upper case, and each mapping lands on a letter of the other case
  // (or, for the Greek letters with iota subscript, on their titlecase form).
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    const char16_t unit = static_cast<char16_t>(u);
    const int c = UnicodeClassOf(unit);
    const char16_t lower = UnicodeCaseMap(unit, false);
    const char16_t upper = UnicodeCaseMap(unit, true);
    if (c != kClassLu) {
      ASSERT_EQ(lower, unit) << std::hex << u;
    }
    if (c != kClassLl) {
      ASSERT_EQ(upper, unit) << std::hex << u;
    }
    if (lower != unit) {
      EXPECT_EQ(UnicodeClassOf(lower), kClassLl) << std::hex << u;
    }
    if (upper != unit) {
      const int uc = UnicodeClassOf(upper);
      EXPECT_TRUE(uc == kClassLu || uc == kClassLt) << std::hex << u;
    }
  }
}

TEST(UnicodeClassTable, ClassNames) {
  EXPECT_STREQ(UnicodeClassName(kClassLu), "Lu");
  EXPECT_STREQ(UnicodeClassName(kClassSo), "So");
  EXPECT_STREQ(UnicodeClassName(kClassCn), "Cn");
  EXPECT_STREQ(UnicodeClassName(30), "Cn");
  EXPECT_STREQ(UnicodeClassName(-1), "Cn");
}

}  // namespace
}  // namespace kx
