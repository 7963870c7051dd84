// The TeX tokenizer, the table look-ups, \not and \color, and the decoders.
#include "markup/tex_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

// Tokens of a UTF-8 text up to the end, or the error that stopped them
// (appended as the value 0x80000000 + code).
std::vector<uint32_t> Tokens(const std::string& text) {
  // The tokenizer is driven without TexToMathML: the structure starts zeroed, and the source, its
  // length and the decoder are the fields set. It points into text, which outlives it.
  TexWorkArea w{};
  w.source = text.data();
  w.sourceLength = static_cast<int32_t>(text.size());
  w.decoder = TexDecodeUtf8;
  std::vector<uint32_t> tokens;
  // The guard ends the loop after 1000 tokens, so a tokenizer that never reports the end fails the
  // comparison instead of hanging the test.
  for (int guard = 0; guard < 1000; ++guard) {
    uint32_t token = 0;
    const TexErrorCode status = TexNextToken(&w, &token);
    // The end of the text is a status of its own and adds nothing to the list.
    if (status == kTexEnd) break;
    if (status != 0) {
      // Bit 31 keeps error entries apart from characters, since Unicode ends at 0x10FFFF. Tokens
      // read before the error stay in the list.
      tokens.push_back(0x80000000u + static_cast<uint32_t>(status));
      break;
    }
    tokens.push_back(token);
  }
  return tokens;
}

// Builds the same entry that Tokens appends, for use in the expected lists.
constexpr uint32_t Error(TexErrorCode code) { return 0x80000000u + static_cast<uint32_t>(code); }

TEST(TexTokenizer, ControlSequencesSymbolsAndErrors) {
  struct Case {
    const char* text;
    std::vector<uint32_t> tokens;
  };
  // A run of letters is one name, so \alphabet is unknown and not \alpha followed by "bet". The
  // length check comes before the look-up: 30 unknown letters are an unknown command, 31 are too
  // large. \not joins with the next token into one code, as = becomes 0x2260, and fails when no
  // negated form is found or nothing follows.
  const Case cases[] = {
      {"\\alpha+\\beta", {0x03B1, '+', 0x03B2}},
      {" a \t\r\n b", {'a', 'b'}},
      {"\\{", {kTexLeftBrace}},
      {"\\}", {kTexRightBrace}},
      {"\\,", {0xE05F}},
      {"\\|", {0x2016}},
      {"\\\\", {kTexRowEnd}},
      {"\\backslash", {kTexBackslash}},  // the command table is searched first
      {"\\frac", {kTexFrac}},
      {"\\sin", {0xE039}},
      {"\\sb\\sp", {'_', '^'}},
      {"\\leq\\le", {0x2264, 0x2264}},
      {"\\lbrace\\rbrace", {kTexLeftBrace, kTexRightBrace}},  // delimiters, not groups
      {"\\alphabet", {Error(kTexUnknownControlSequence)}},
      {"\\foo", {Error(kTexUnknownControlSequence)}},
      {"x\\", {'x', Error(kTexTrailingBackslash)}},
      {"\\abcdefghijklmnopqrstuvwxyzabcd", {Error(kTexUnknownControlSequence)}},  // 30 letters
      {"\\abcdefghijklmnopqrstuvwxyzabcde", {Error(kTexTokenTooLarge)}},          // 31 letters
      {"\\not=", {0x2260}},
      {"\\not\\approx", {0x2249}},
      {"\\not<\\not\\in", {0x226E, 0x2209}},
      {"\\not+", {Error(kTexInvalidNot)}},
      {"\\not", {Error(kTexInvalidNot)}},
      {"\\not\\not=", {Error(kTexInvalidNot)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
  }
}

TEST(TexTokenizer, LookupFindsCommandsBeforeSymbols) {
  uint32_t code = 0;
  // The name is passed without its backslash and with an explicit length.
  EXPECT_EQ(TexLookupControlSequence("backslash", 9, &code), kTexOk);
  EXPECT_EQ(code, kTexBackslash);
  EXPECT_EQ(TexLookupControlSequence("quad", 4, &code), kTexOk);
  // \quad has no character of its own here and gets a code in Unicode's private use area.
  EXPECT_EQ(code, 0xE063u);
  EXPECT_EQ(TexLookupControlSequence("sum", 3, &code), kTexOk);
  EXPECT_EQ(code, 0x2211u);
  EXPECT_EQ(TexLookupControlSequence("Sum", 3, &code), kTexUnknownControlSequence);
}

// Starts where the tokenizer would be just after \color, with the text at its first position.
TexErrorCode ParseColor(const std::string& text, uint32_t* colour) {
  TexWorkArea w{};
  w.source = text.data();
  w.sourceLength = static_cast<int32_t>(text.size());
  w.decoder = TexDecodeUtf8;
  return TexParseColor(&w, colour);
}

TEST(TexTokenizer, ColorNamesAreExactAndShort) {
  uint32_t colour = 0;
  EXPECT_EQ(ParseColor("{red}", &colour), kTexOk);
  // The upper three bytes are red, green and blue; orange below, 0xFF8000FF, is the #ff8000 of the
  // conversion table. The lowest byte is FF in both.
  EXPECT_EQ(colour, 0xFF0000FFu);
  EXPECT_EQ(ParseColor(" {orange}", &colour), kTexOk);
  EXPECT_EQ(colour, 0xFF8000FFu);
  EXPECT_EQ(ParseColor("{Red}", &colour), kTexUnknownColor);
  EXPECT_EQ(ParseColor("{ red}", &colour), kTexUnknownColor);  // blanks belong to the name
  EXPECT_EQ(ParseColor("{verylonglightgray}", &colour), kTexUnknownColor);
  EXPECT_EQ(ParseColor("{red", &colour), kTexUnclosedGroup);
  // Without a brace even a known name is a missing argument.
  EXPECT_EQ(ParseColor("red", &colour), kTexMissingArgument);
  EXPECT_EQ(ParseColor("", &colour), kTexMissingArgument);
}

TEST(TexTokenizer, TokenClasses) {
  int32_t cls = 0;
  // The return value tells whether a class was found. The flag selects the role: + has one class
  // with true and another with false.
  EXPECT_EQ(TexTokenClass(true, '+', &cls, 0), 1);
  EXPECT_EQ(cls, 0x1140);
  EXPECT_EQ(TexTokenClass(false, '+', &cls, 0), 1);
  EXPECT_EQ(cls, 0x184);
  EXPECT_EQ(TexTokenClass(true, '/', &cls, 0), 1);
  EXPECT_EQ(cls, 0x11A0);
  EXPECT_EQ(TexTokenClass(true, '=', &cls, 0), 1);
  EXPECT_EQ(cls, 0x1101);
  EXPECT_EQ(TexTokenClass(true, ',', &cls, 0), 1);
  EXPECT_EQ(cls, 0x10E0);
  EXPECT_EQ(TexTokenClass(false, 0x2211, &cls, 0), 1);
  EXPECT_EQ(cls, 0x2123);
  EXPECT_EQ(TexTokenClass(false, 0x222B, &cls, 0), 1);
  // The integral differs from the sum above by the missing bit 0x2000, the same bit that lim loses
  // with the inline option. It goes with limits placed above and below.
  EXPECT_EQ(cls, 0x123);
  EXPECT_EQ(TexTokenClass(false, 0xE02F, &cls, 0), 1);  // lim
  EXPECT_EQ(cls, 0x21C5);
  EXPECT_EQ(TexTokenClass(false, 0xE02F, &cls, kTexOptionInline), 1);
  EXPECT_EQ(cls, 0x1C5);
  EXPECT_EQ(TexTokenClass(false, 0xE039, &cls, 0), 1);  // sin never takes limits
  EXPECT_EQ(cls, 0x1C5);
  // For 0 the class is not checked, as cls still holds the value of an earlier call.
  EXPECT_EQ(TexTokenClass(false, 'x', &cls, 0), 0);
  EXPECT_EQ(TexTokenClass(false, '(', &cls, 0), 0);
  EXPECT_EQ(TexTokenClass(false, 0x25B3, &cls, 0), 0);  // the ordinary triangle comes first
}

TEST(TexDecoders, Utf8StopsAtABadByteAndUtf16ReplacesALoneHighSurrogate) {
  const char bytes[] = "a\xC3\xA9\x80z";
  int32_t position = 0;
  uint32_t c = 0;
  ASSERT_EQ(TexDecodeUtf8(bytes, -1, &position, &c), 1);
  EXPECT_EQ(c, 'a');
  ASSERT_EQ(TexDecodeUtf8(bytes, -1, &position, &c), 1);
  EXPECT_EQ(c, 0xE9u);
  EXPECT_EQ(TexDecodeUtf8(bytes, -1, &position, &c), 0);  // the stray continuation byte
  // The stray byte is at index 3 and is consumed although decoding fails.
  EXPECT_EQ(position, 4);

  const char16_t units[] = {0xD835, 0xDC00, 0xD800, 'x', 0xDC00, 0};
  position = 0;
  ASSERT_EQ(TexDecodeUtf16(units, 5, &position, &c), 1);
  // 0xD835 gives 0x35, shifted left by ten bits 0xD400; with 0x10000 added and a low part of 0 the
  // pair is 0x1D400.
  EXPECT_EQ(c, 0x1D400u);
  ASSERT_EQ(TexDecodeUtf16(units, 5, &position, &c), 1);
  // The replacement consumes just the lone surrogate, so x is still read next.
  EXPECT_EQ(c, 0xFFFDu);
  ASSERT_EQ(TexDecodeUtf16(units, 5, &position, &c), 1);
  EXPECT_EQ(c, 'x');
  // With length -1 the text runs to its zero unit, which the last call reports as the end.
  ASSERT_EQ(TexDecodeUtf16(units, -1, &position, &c), 1);
  EXPECT_EQ(c, 0xDC00u);  // a lone low surrogate passes through
  EXPECT_EQ(TexDecodeUtf16(units, -1, &position, &c), 0);
}

TEST(TexMessages, CodesAndUnknownCodes) {
  // The codes are written as numbers, so renumbering the enumeration breaks this test. 37 has the
  // last message; 38 and -1 lie just outside the range.
  EXPECT_STREQ(TexErrorMessage(static_cast<TexErrorCode>(10)), "Multiple \\over");
  EXPECT_STREQ(TexErrorMessage(static_cast<TexErrorCode>(16)), "Empty math");
  EXPECT_STREQ(TexErrorMessage(static_cast<TexErrorCode>(35)), "Not implemented");
  EXPECT_STREQ(TexErrorMessage(static_cast<TexErrorCode>(36)), "Formula nested too deeply");
  EXPECT_STREQ(TexErrorMessage(static_cast<TexErrorCode>(37)), "Interrupted");
  EXPECT_STREQ(TexErrorMessage(static_cast<TexErrorCode>(38)), "???");
  EXPECT_STREQ(TexErrorMessage(static_cast<TexErrorCode>(-1)), "???");
}

}  // namespace
}  // namespace kx
