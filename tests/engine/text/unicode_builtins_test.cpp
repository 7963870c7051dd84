// The Unicode builtins: UTF-8 and UTF-32 conversions of char arrays,
// character classes, and lower/upper through the class table.
#include "engine/text/unicode_builtins.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "tests/engine/core/encoding_fixture.h"

namespace kx {
namespace {

using testing::EncodingTest;

using Bytes = std::vector<uint64_t>;

// Tests share the engine value stack behind ctx: each pushes an argument, runs a builtin through
// Call with an argument count, and checks the status and the value on top. A result takes the
// place of its argument, so one PopValues(ctx, 1) clears the stack before the next case, after a
// success as well as after an error.
class UnicodeBuiltinsTest : public EncodingTest {};

TEST_F(UnicodeBuiltinsTest, Utf8EncodeGivesTheBytesOfEachCharacter) {
  struct Case {
    std::u16string text;
    Bytes bytes;
  };
  // The euro sign 0x20AC splits into the bit groups 0010, 000010 and 101100, which gives E2 82 AC.
  // The pair D83D DE00 is first joined to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and then takes
  // four bytes. An unpaired half is encoded as three bytes that utf8decode drops again, so such
  // text does not survive a round trip.
  const Case cases[] = {
      {u"A", {0x41}},
      {u"\u20AC", {0xE2, 0x82, 0xAC}},
      {u"\u00E9t\u00E9", {0xC3, 0xA9, 0x74, 0xC3, 0xA9}},
      {std::u16string(1, u'\0'), {0x00}},
      {u"\xD83D\xDE00", {0xF0, 0x9F, 0x98, 0x80}},              // a surrogate pair: one character
      {u"\xD800", {0xED, 0xA0, 0x80}},                          // a lone surrogate: its unit
      {u"\xDE00\xD83D", {0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD}},  // halves in the wrong order
  };
  for (const Case& c : cases) {
    PushUnits(c.text);
    ASSERT_EQ(Call(&utf8encode, 1), kOk);
    EXPECT_EQ(TopIntegers(1), c.bytes);
    EXPECT_EQ(TopDims(), (std::vector<int32_t>{1, static_cast<int32_t>(c.bytes.size())}));
    PopValues(ctx, 1);
  }
  // Empty text is a success with no bytes, not an error.
  PushUnits(u"");
  ASSERT_EQ(Call(&utf8encode, 1), kOk);
  EXPECT_TRUE(TopIntegers(1).empty());
}

// Malformed input never fails the call: the offending bytes vanish from the result without a
// replacement character, and decoding goes on with what follows.
TEST_F(UnicodeBuiltinsTest, Utf8DecodeFollowsRfc3629) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  // F4 90 80 80 would be 0x110000, one past the last code point, while F4 8F BF BF is 0x10FFFF and
  // becomes DBFF DFFF. In "\xE2\x82x" the hex escape ends at the 'x', which is no hex digit, so
  // the string holds three bytes.
  const Case cases[] = {
      {"\x41\xFF\x42", u"AB"},                // a byte that starts nothing is dropped
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},  // four bytes: a surrogate pair
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xC0\xAF", u""},                      // overlong '/'
      {"\xE0\x80\xAF", u""},                  // overlong in three bytes
      {"\xED\xA0\x80", u""},                  // an encoded surrogate
      {"\xF4\x90\x80\x80", u""},              // above U+10FFFF
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},  // U+10FFFF itself
      {"\xE2\x82x", u"x"},                    // cut short: the lead and its continuation drop
      {"\xE2\x82", u""},                      // cut short by the end
  };
  for (const Case& c : cases) {
    PushBytes(c.bytes);
    ASSERT_EQ(Call(&utf8decode, 1), kOk);
    EXPECT_EQ(TopUnits(), c.text) << ::testing::PrintToString(c.bytes);
    PopValues(ctx, 1);
  }
}

TEST_F(UnicodeBuiltinsTest, Utf8DecodeTakesOneByteArraysOnly) {
  // Signedness does not matter: the int8 value -1 is the byte 0xFF, which starts no sequence and
  // is dropped, leaving "AB".
  PushIntegers<int8_t>({0x41, -1, 0x42}, false);
  ASSERT_EQ(Call(&utf8decode, 1), kOk);
  EXPECT_EQ(TopUnits(), u"AB");
  PopValues(ctx, 1);
  PushLogicals({1, 0});
  ASSERT_EQ(Call(&utf8decode, 1), kOk);
  // The explicit length 2 is needed because the expected text ends in a zero unit, where the plain
  // pointer constructor would stop.
  EXPECT_EQ(TopUnits(), std::u16string(u"\x01\x00", 2));
  PopValues(ctx, 1);

  PushUnits(u"AB");
  EXPECT_EQ(Call(&utf8decode, 1), kErrWrongArgType);
  PopValues(ctx, 1);
  // The element type decides, not the value: 0x41 would fit in a byte, yet a two-byte integer is
  // refused, and so is the double 65 below.
  PushIntegers<uint16_t>({0x41}, true);
  EXPECT_EQ(Call(&utf8decode, 1), kErrWrongArgType);
  PopValues(ctx, 1);
  PushDouble(65);
  EXPECT_EQ(Call(&utf8decode, 1), kErrWrongArgType);
  PopValues(ctx, 1);
}

TEST_F(UnicodeBuiltinsTest, Utf32EncodeCombinesPairsAndReplacesLoneHighSurrogates) {
  struct Case {
    std::u16string text;
    Bytes codes;
  };
  // The literal for a high surrogate followed by 'A' is written in two pieces because 'A' is a hex
  // digit: in one piece it would be read as part of the escape. Unlike utf8encode, which keeps the
  // unit of a lone high surrogate, this conversion gives 0xFFFD for it.
  const Case cases[] = {
      {u"A\u20AC", {0x41, 0x20AC}},
      {u"\xD83D\xDE00", {0x1F600}},
      {u"\xD800"
       u"A",
       {0xFFFD, 0x41}},  // high surrogate not followed by a low one
      {u"\xD800", {0xFFFD}},
      {u"\xDC00", {0xDC00}},  // a lone low surrogate keeps its value
  };
  for (const Case& c : cases) {
    PushUnits(c.text);
    ASSERT_EQ(Call(&utf32encode, 1), kOk);
    EXPECT_EQ(TopIntegers(4), c.codes);
    PopValues(ctx, 1);
  }
  PushBytes(std::string("A"));
  EXPECT_EQ(Call(&utf32encode, 1), kErrWrongArgType);
}

TEST_F(UnicodeBuiltinsTest, Utf32DecodeGivesUnitsOfCharactersOnly) {
  struct Case {
    std::vector<uint32_t> codes;
    std::u16string text;
  };
  // 0x10000 is the first code that needs a pair, D800 DC00. 0x10FFFF is dropped here because it
  // ends in FFFF, although utf8decode accepts the same character. 0x01000041 must vanish as a
  // whole and not be cut down to its low bits, which would give 'A'.
  const Case cases[] = {
      {{0x41, 0x20AC}, u"A\u20AC"},
      {{0x10000}, u"\xD800\xDC00"},
      {{0x1F600}, u"\xD83D\xDE00"},
      {{0xD800}, u""},   // a surrogate is no character
      {{0x1FFFE}, u""},  // nor are U+xFFFE and U+xFFFF beyond the basic plane
      {{0x10FFFF}, u""},
      {{0xFFFE}, u"\xFFFE"},  // in the basic plane they stay units
      {{0x110000}, u""},      // beyond Unicode
      {{0x01000041}, u""},
      {{0xFFFFFFFF, 0x42}, u"B"},
  };
  for (const Case& c : cases) {
    PushIntegers(c.codes, true);
    ASSERT_EQ(Call(&utf32decode, 1), kOk);
    EXPECT_EQ(TopUnits(), c.text) << std::hex << c.codes[0];
    PopValues(ctx, 1);
  }
  // As a 32-bit pattern -1 is 0xFFFFFFFF, which lies beyond Unicode and is dropped, so "C" alone
  // remains.
  PushIntegers<int32_t>({-1, 0x43}, false);
  ASSERT_EQ(Call(&utf32decode, 1), kOk);
  EXPECT_EQ(TopUnits(), u"C");
  PopValues(ctx, 1);
  PushIntegers<uint16_t>({0x41}, true);
  EXPECT_EQ(Call(&utf32decode, 1), kErrWrongArgType);
  PopValues(ctx, 1);
  PushIntegers<int64_t>({0x41}, false);
  EXPECT_EQ(Call(&utf32decode, 1), kErrWrongArgType);
}

TEST_F(UnicodeBuiltinsTest, RoundTripsThroughUtf8AndUtf32) {
  // The text has no lone surrogate and no code that utf32decode drops, since either would be lost
  // on the way. No value is popped between the calls: each one converts the result of the one
  // before.
  const std::u16string text = u"a\u00E9\u20AC\xD83D\xDE00\uFFFD";
  PushUnits(text);
  ASSERT_EQ(Call(&utf8encode, 1), kOk);
  ASSERT_EQ(Call(&utf8decode, 1), kOk);
  EXPECT_EQ(TopUnits(), text);
  ASSERT_EQ(Call(&utf32encode, 1), kOk);
  ASSERT_EQ(Call(&utf32decode, 1), kOk);
  EXPECT_EQ(TopUnits(), text);
}

TEST_F(UnicodeBuiltinsTest, UnicodeClassOfOneCharacter) {
  struct Case {
    char16_t unit;
    const char* name;
  };
  for (const Case& c :
       {Case{u'A', "Lu"}, Case{u'a', "Ll"}, Case{u'5', "Nd"}, Case{u' ', "Zs"}, Case{0x00C0, "Lu"},
        Case{0x00E0, "Ll"}, Case{0x4E00, "Lo"}, Case{0xD800, "Cs"}}) {
    PushUnits(std::u16string(1, c.unit));
    ASSERT_EQ(Call(&unicodeclass, 1), kOk);
    EXPECT_EQ(TopText(), c.name);
    PopValues(ctx, 1);
  }
  // The argument must hold one unit: two units and none give the same size error, whereas a single
  // double fails on its type.
  PushUnits(u"ab");
  EXPECT_EQ(Call(&unicodeclass, 1), kErrBadSize);
  PopValues(ctx, 1);
  PushUnits(u"");
  EXPECT_EQ(Call(&unicodeclass, 1), kErrBadSize);
  PopValues(ctx, 1);
  PushDouble(65);
  EXPECT_EQ(Call(&unicodeclass, 1), kErrWrongArgType);
}

// Takes a reference so that the address passed as user data is that of the caller's constant. The
// address of a by-value parameter would dangle once this function returns.
void* Selector(const char& c) { return const_cast<char*>(&c); }

TEST_F(UnicodeBuiltinsTest, LowerAndUpperMapEveryUnitInPlace) {
  struct Case {
    std::u16string text;
    std::u16string lower, upper;
  };
  const Case cases[] = {
      {u"aBz1", u"abz1", u"ABZ1"},
      {u"\u0101\u0100", u"\u0101\u0101", u"\u0100\u0100"},  // an alternating run
      {u"\u00C0\u00E0\u00FF", u"\u00E0\u00E0\u00FF", u"\u00C0\u00C0\u0178"},
      {u"\u03A3\u03C3\u03C2", u"\u03C3\u03C3\u03C2", u"\u03A3\u03A3\u03A3"},
      {u"\xD83D\xDE00\u4E00-", u"\xD83D\xDE00\u4E00-", u"\xD83D\xDE00\u4E00-"},
  };
  for (const Case& c : cases) {
    PushUnits(c.text);
    // The second call works on the lowered text, so the last column is the upper case of the lower
    // case. Final sigma U+03C2 shows the difference: lowering leaves it alone, raising it gives
    // U+03A3.
    ASSERT_EQ(Call(&ApplyCaseMap, 1, Selector(kCaseSelectorLower)), kOk);
    EXPECT_EQ(TopUnits(), c.lower);
    ASSERT_EQ(Call(&ApplyCaseMap, 1, Selector(kCaseSelectorUpper)), kOk);
    EXPECT_EQ(TopUnits(), c.upper);
    PopValues(ctx, 1);
  }
}

TEST_F(UnicodeBuiltinsTest, CaseMappingKeepsTheShapeAndTakesLettersAsSelectors) {
  // The three dimensions give 2 * 1 * 2 = 4 units, as many as the text copied in below; a longer
  // text would run past the array.
  const int32_t dims[3] = {2, 1, 2};
  char16_t* units = nullptr;
  ASSERT_EQ(AllocCharArray(ctx, 3, dims, &units), kOk);
  const std::u16string text = u"ab\u00E9d";
  std::copy(text.begin(), text.end(), units);
  // The selector may also be the letter itself in the user-data word.
  ASSERT_EQ(Call(&ApplyCaseMap, 1, reinterpret_cast<void*>(uintptr_t{'u'})), kOk);
  EXPECT_EQ(TopUnits(), u"AB\u00C9D");
  EXPECT_EQ(TopDims(), (std::vector<int32_t>{2, 1, 2}));

  // A null user-data word and an unknown letter are refused with kErrIllegal, and the char array
  // stays in place for the next call.
  EXPECT_EQ(Call(&ApplyCaseMap, 1, nullptr), kErrIllegal);
  EXPECT_EQ(Call(&ApplyCaseMap, 1, reinterpret_cast<void*>(uintptr_t{'x'})), kErrIllegal);
  PopValues(ctx, 1);
  PushDouble(65);
  EXPECT_EQ(Call(&ApplyCaseMap, 1, Selector(kCaseSelectorUpper)), kErrWrongArgType);
}

TEST_F(UnicodeBuiltinsTest, ArgumentCounts) {
  PushUnits(u"a");
  PushUnits(u"b");
  // The count given to Call is independent of how many values were pushed, so zero arguments can
  // be tested with two values still on the stack.
  EXPECT_EQ(Call(&utf8encode, 2), kErrTooManyArgin);
  EXPECT_EQ(Call(&utf8encode, 0), kErrTooFewArgin);
  EXPECT_EQ(Call(&unicodeclass, 2), kErrTooManyArgin);
}

TEST_F(UnicodeBuiltinsTest, ResultThatDoesNotFitIsAnOverflow) {
  // 1000 euro signs take 252 cells as text and 3000 bytes as UTF-8: after
  // them only 100 cells stay free.
  double* filler = nullptr;
  // 352 is the 252 cells of the text plus the 100 that are to stay free.
  ASSERT_EQ(AllocMatrix(ctx, 1, FreeDataCells(ctx) - 352, &filler, nullptr), kOk);
  PushUnits(std::u16string(1000, u'\u20AC'));
  // Checks the precondition first: if the space taken by an array changed, the test would stop
  // here and not go on to measure some other limit.
  ASSERT_EQ(FreeDataCells(ctx), 100);
  EXPECT_EQ(Call(&utf8encode, 1), kErrDataOverflow);
}

}  // namespace
}  // namespace kx
