// Literals and the instructions that push them: numbers in every base with
// their suffixes, strings in both quote styles with their escapes, inline
// base64 data.
#include <cstring>

#include "engine/status/status.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/compiler/lexer.h"
#include "tests/engine/compiler/compiler_fixture.h"

namespace kx::testing {
namespace {

// One row of a table-driven test: a source expression and the exact text its compiled code must
// list as. The whole listing is compared, so an extra instruction fails a row just as a wrong
// operand does.
struct LiteralCase {
  const char* text;
  const char* listing;
};

class LiteralTest : public CompilerTest {};

// Value and spelling both count. 0 and 1 have instructions without an operand, and whole numbers
// up to 32767 fit the 16-bit operand of pushrealint, while 32768 needs a full double. A fraction
// digit or a negative exponent keeps the double form even for a whole value: 2. gives pushrealint
// 2, but 2.0 and 20e-1 give -pushreal 2. 1e-400 underflows to zero and so becomes push0; 1e400 and
// the long hex number overflow to inf.
TEST_F(LiteralTest, NumbersBecomeTheShortestPush) {
  const LiteralCase cases[] = {
      {"0", "push0"},
      {"1", "push1"},
      {"1i", "pushj"},
      {"0i", "push0"},
      {"010", "pushrealint 8"},
      {"012", "pushrealint 10"},
      {"0x1F", "pushrealint 31"},
      {"0b101", "pushrealint 5"},
      {"2e3", "pushrealint 2000"},
      {"2.", "pushrealint 2"},
      {"2.0", "-pushreal 2"},
      {"1.5e3", "-pushreal 1500"},
      {"20e-1", "-pushreal 2"},
      {".5", "-pushreal 0.5"},
      {"32767", "pushrealint 32767"},
      {"32768", "-pushreal 32768"},
      {"3i", "pushintimag 3"},
      {"2.5j", "-pushimag 2.5"},
      {"2single", "-pushsinglereal 2"},
      {"2isingle", "-pushsingleimag 2"},
      {"0.1", "-pushreal 0.10000000000000001"},
      {"1e400", "-pushreal inf"},
      {"1e-400", "push0"},
      {"0x10000", "-pushreal 65536"},
      {"0x1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000",
       "-pushreal inf"},
  };
  // The listing is declared inside the loop so that a row that fails to compile cannot be compared
  // with the text of the row before it. EXPECT lets the remaining rows run after a failure.
  for (const LiteralCase& c : cases) {
    std::string listing;
    EXPECT_EQ(Expr(c.text, &listing), kOk) << c.text;
    EXPECT_EQ(listing, c.listing) << c.text;
  }
}

// Values wrap to the width of the class instead of saturating: 300 - 256 = 44, 200 - 256 = -56 and
// 70000 - 65536 = 4464. The listing shows operands as signed numbers, so 65535uint16 reads -1
// though the bits are right. A 32-bit class uses the 16-bit operand when the value fits, as 5int32
// does, and a wider instruction when it does not.
TEST_F(LiteralTest, IntegerLiteralsTakeTheirClassSuffix) {
  const LiteralCase cases[] = {
      {"10int8", "pushint8 10"},
      {"300int8", "pushint8 44"},        // the low byte
      {"200int8", "pushint8 -56"},
      {"255uint8", "pushuint8 255"},
      {"70000int16", "pushint16 4464"},  // the low 16 bits
      {"65535uint16", "pushuint16 -1"},
      {"5int32", "pushint32 5"},
      {"70000int32", "op27 70000"},      // a 32-bit operand
      {"4294967295uint32", "op28 -1"},
      {"5uint64", "op30 5"},             // a 16-bit operand
      {"100000int64", "op31 100000"},     // a 64-bit operand
      {"0xFFint16", "pushint16 255"},
      {"0b11uint8", "pushuint8 3"},
  };
  for (const LiteralCase& c : cases) {
    std::string listing;
    EXPECT_EQ(Expr(c.text, &listing), kOk) << c.text;
    EXPECT_EQ(listing, c.listing) << c.text;
  }
}

TEST_F(LiteralTest, BadIntegerSuffixesAreRefused) {
  // A suffix with a number that is no integer size has its own error; int followed by something
  // other than a size is reported as a bad token.
  EXPECT_EQ(Expr("7int12", nullptr), kErrUnsupportedIntSize);
  EXPECT_EQ(Expr("7intx", nullptr), kErrUnrecognizedToken);
  EXPECT_EQ(Expr("2x", nullptr), kErrUnrecognizedToken);
  EXPECT_EQ(Expr("08", nullptr), kErrUnrecognizedToken);  // octal digits only after 0
}

// The opcode takes one 16-bit word and the double starts in the next, so that next word must lie
// on an 8-byte boundary. The four texts put different amounts of code before the double, which
// changes the padding needed.
TEST_F(LiteralTest, DoubleOperandsAreEightByteAligned) {
  for (const char* text : {"2.5", "1+2.5", "[1,2,2.5]", "0.5+0.25*1.5"}) {
    std::string listing;
    ASSERT_EQ(Expr(text, &listing), kOk) << text;
    const uint16_t* code = code_.data();
    int32_t found = 0;
    // Steps by instruction length, because an operand word may hold the same number as an opcode
    // and must not be read as one.
    for (int32_t p = 0; p < 64; p += InstructionLength(code + p)) {
      if (InstructionOpcode(code + p) == kOpPushReal) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(code + p + 1) % 8, 0u) << text;
        ++found;
      }
      // Nops early in the code can be alignment padding and must not end the walk; a nop beyond
      // word 40 is taken as the end, since these expressions are short.
      if (InstructionOpcode(code + p) == kOpNop && p > 40) break;
    }
    // Without this count the test would pass when no pushreal was found at all.
    EXPECT_GT(found, 0) << text;
  }
}

TEST_F(LiteralTest, StringsAndTheirEscapes) {
  const LiteralCase cases[] = {
      {"'abc'", "-pushstring 'abc'"},
      {"''", "-pushstring ''"},
      {"'it''s'", "-pushstring 'it's'"},
      {"'\\x41\\u0042'", "-pushstring 'AB'"},
      {"'\\101\\60'", "-pushstring 'A0'"},
      {"'a\\tb\\n'", "-pushstring 'a\\x09b\\x0a'"},
      {"'\\\\\\''", "-pushstring '\\''"},
      {"\"abc\"", "pushwstring 'abc'"},
      {"\"a'b\\\"c\"", "pushwstring 'a'b\"c'"},
      {"'\\u0100x'", "pushwstring '\\u0100x'"},
      {"'\\U0001F600'", "pushwstring '\\ud83d\\ude00'"},
      {"'\\777'", "pushwstring '\\u01ff'"},
  };
  for (const LiteralCase& c : cases) {
    std::string listing;
    EXPECT_EQ(Expr(c.text, &listing), kOk) << c.text;
    EXPECT_EQ(listing, c.listing) << c.text;
  }
}

TEST_F(LiteralTest, BadStringsAreRefused) {
  EXPECT_EQ(Expr("'\\q'", nullptr), kErrUnknownEscape);
  EXPECT_EQ(Expr("'\\xg'", nullptr), kErrUnknownEscape);
  EXPECT_EQ(Expr("'\\U00110000'", nullptr), kErrUnknownEscape);  // beyond Unicode
  EXPECT_EQ(Expr("'\\U0000D800'", nullptr), kErrUnknownEscape);  // a surrogate
  EXPECT_EQ(Expr("'abc", nullptr), kErrUnterminatedString);
  // The last quote is escaped, so it belongs to the text and the string has no end.
  EXPECT_EQ(Expr("\"abc\\\"", nullptr), kErrUnterminatedString);
  // A buffer that is full.
  CodeWords big(16);
  // The buffer claims room for 3 words while the vector holds 16, so the error must come from the
  // stated capacity and not from the real size of the storage.
  CodeBuffer small{big.data(), 0, 3};
  int32_t pos = 0;
  EXPECT_EQ(CompileStringLiteral(ctx, &small, "'abcd'", 6, &pos), kErrCodeOverflow);
}

// A string longer than a length word can say is pushed in pieces of at
// most 32767 units, joined by horzcat; each piece is wide only when its own
// units need it.
TEST_F(LiteralTest, LongStringsArePushedInPieces) {
  struct Case {
    std::string body;
    const char* pieces;  // each piece's instruction and unit count, then the join
  };
  const std::string wide = "\\u0100";
  // The third row has 40000 + 1 + 30000 = 70001 units, split as 32767 + 32767 + 4467; the wide
  // unit at index 40000 falls in the second piece, so that one alone is wide. The last row has
  // 32766 + 2 = 32768 units, and the cut goes through the surrogate pair, leaving a wide half in
  // each piece. The operand of horzcat is the number of pieces.
  const Case cases[] = {
      {std::string(32767, 'a'), "-pushstring 32767"},
      {std::string(32768, 'a'), "-pushstring 32767 -pushstring 1 horzcat 2"},
      {std::string(40000, 'a') + wide + std::string(30000, 'b'),
       "-pushstring 32767 pushwstring 32767 -pushstring 4467 horzcat 3"},
      {std::string(32766, 'a') + "\\U0001F600", "pushwstring 32767 pushwstring 1 horzcat 2"},
  };
  for (const Case& c : cases) {
    const std::string text = "'" + c.body + "'";
    // One word for each source character is enough even for wide text, as no escape yields more
    // units than it has characters; the extra 64 words hold the instruction headers.
    CodeWords words(text.size() + 64);
    CodeBuffer code{words.data(), 0, static_cast<int32_t>(text.size() + 64)};
    int32_t pos = 0;
    ASSERT_EQ(
        CompileStringLiteral(ctx, &code, text.data(), static_cast<int32_t>(text.size()), &pos),
        kOk);
    // The position must end just past the closing quote, or the caller would go on reading inside
    // the literal.
    EXPECT_EQ(pos, static_cast<int32_t>(text.size()));
    std::string pieces;
    // Records the opcode and first operand of each instruction, since a full listing would repeat
    // the long text. An unexpected instruction appears as "other" and fails the comparison.
    for (int32_t p = 0; p < code.position; p += InstructionLength(code.words + p)) {
      const int32_t op = InstructionOpcode(code.words + p);
      const char* name = op == kOpPushString    ? "-pushstring"
                         : op == kOpPushWString ? "pushwstring"
                         : op == kOpHorzCat     ? "horzcat"
                                                : "other";
      pieces += (pieces.empty() ? "" : " ") + std::string(name) + " " +
                std::to_string(WordOperand(code.words + p, 0));
    }
    EXPECT_EQ(pieces, c.pieces) << c.body.size();
  }
}

// The flag also reaches strings the compiler makes itself, such as the function name pushed for
// @sin.
TEST_F(LiteralTest, WideStringFlagMakesEveryStringWide) {
  ctx->wideStrings = 1;
  std::string listing;
  ASSERT_EQ(Expr("'abc'", &listing), kOk);
  EXPECT_EQ(listing, "pushwstring 'abc'");
  ASSERT_EQ(Expr("@sin", &listing), kOk);
  EXPECT_EQ(listing, "pushwstring 'sin' str2funincontext 0");
}

TEST_F(LiteralTest, HighBytesGoThroughTheDecoder) {
  std::string listing;
  ASSERT_EQ(Expr("'\xc3\xa9'", &listing), kOk);
  EXPECT_EQ(listing, "-pushstring '\\xc3\\xa9'");  // no decoder: one unit per byte
  // The decoder joins two bytes into one unit, advances the position past both and returns the
  // number of units written; with fewer than two bytes left it returns 0 and moves nothing. For c3
  // a9 it computes 3 << 6 | 0x29 = 0xe9, which stays narrow; for c4 80 it gets 4 << 6 = 0x100,
  // which makes the string wide.
  ctx->charDecoder = [](const uint8_t* bytes, char16_t* dest, int* pos, int length) -> int {
    if (*pos + 1 >= length) return 0;
    dest[0] = static_cast<char16_t>(((bytes[*pos] & 0x1f) << 6) | (bytes[*pos + 1] & 0x3f));
    *pos += 2;
    return 1;
  };
  ASSERT_EQ(Expr("'\xc3\xa9'", &listing), kOk);
  EXPECT_EQ(listing, "-pushstring '\\xe9'");
  ASSERT_EQ(Expr("'\xc4\x80'", &listing), kOk);
  EXPECT_EQ(listing, "pushwstring '\\u0100'");
}

// The data follows the prefix directly, and no data gives an empty array. Padding is required:
// eight characters ending in = give the five bytes of Hello, and the same text without the = is
// refused.
TEST_F(LiteralTest, InlineBase64Data) {
  std::string listing;
  ASSERT_EQ(Expr("@/base64SGVsbG8=", &listing), kOk);
  EXPECT_EQ(listing, "pushuint8array 'Hello'");
  ASSERT_EQ(Expr("@/base64SGk=", &listing), kOk);
  EXPECT_EQ(listing, "pushuint8array 'Hi'");
  ASSERT_EQ(Expr("@/base64SGVsbG8h", &listing), kOk);
  EXPECT_EQ(listing, "pushuint8array 'Hello!'");
  ASSERT_EQ(Expr("@/base64", &listing), kOk);
  EXPECT_EQ(listing, "pushuint8array ''");
  EXPECT_EQ(Expr("@/base64SGVsbG8", nullptr), kErrBadBase64Data);
  // Padding may not stand before a data character, and a character outside the base64 alphabet is
  // an error, not something to skip.
  EXPECT_EQ(Expr("@/base64SG=s", nullptr), kErrBadBase64Data);
  EXPECT_EQ(Expr("@/base64S!Vs", nullptr), kErrBadBase64Data);
}

TEST_F(LiteralTest, MarkedSourceTextBecomesAString) {
  std::strcpy(ctx->sourceMarker1, "%{");
  std::strcpy(ctx->sourceMarker2, "%}");
  std::string listing;
  // Starts at -1 so that a count of 0 checked further down must have been stored by a call.
  int32_t values = -1;
  // The start marker is no comment, and the text is carried unchanged.
  ASSERT_EQ(Statements("x = %{a; b %};", &listing), kOk);
  // The semicolon between the markers is text and ends no statement, and the space before the end
  // marker is kept.
  EXPECT_EQ(listing, "-pushstring 'a; b ' setvar 0");
  ASSERT_EQ(Expr("%{hello%}", &listing, 1, 0, &values), kOk);
  EXPECT_EQ(listing, "-pushstring 'hello'");
  // With the marker flag the text is written out, or handed to the "?"
  // builtin named after the end marker together with what follows.
  ctx->sourceMarker3[0] = 1;
  ASSERT_EQ(Expr("%{hi%}", &listing, 0, 0, &values), kOk);
  EXPECT_EQ(listing, "-dispstring 'hi'");
  EXPECT_EQ(values, 0);
  ASSERT_EQ(Expr("%{hi%}up'x'", &listing, 0, 0, &values), kOk);
  EXPECT_EQ(listing, "-dispstring 'hi' -pushstring 'x' <?up> 1 0");
  EXPECT_EQ(values, 0);
  // A marker after collected text ends the statement there.
  ASSERT_EQ(Statements("y = 1 %{t%}", &listing), kOk);
  // y is variable 1 because x took 0 in the first compile of this test, so variable numbers carry
  // over between calls. With no semicolon before the marker, the assignment is also shown.
  EXPECT_EQ(listing, "push1 setvar 1 showvar 1 -dispstring 't'");
}

}  // namespace
}  // namespace kx::testing
