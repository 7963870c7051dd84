// Tests of the UTF-8/UTF-16 character codecs, the character-set conversion
// to UTF-8 and the host text codec callbacks.
#include "engine/text_kernels/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// Only for the callback types: the codecs must fit the context's slots.
#include "engine/machine/context.h"

namespace kx {
namespace {

// The comparison is of exact function pointer types, so a changed parameter or return type on
// either side stops the build here. DecodeAll and EncodeAll below drive the decoder and encoder
// directly, one character per call, carrying the position from call to call.
static_assert(std::is_same_v<decltype(&Utf8BomLength), BomLengthFn>);
static_assert(std::is_same_v<decltype(&Utf8CharDecoder), CharDecoderFn>);
static_assert(std::is_same_v<decltype(&Utf8CharEncoder), CharEncoderFn>);

using Bytes = std::vector<uint8_t>;
using Units = std::u16string;

// Decodes a whole byte string with the context's decoder callback.
Units DecodeAll(const Bytes& bytes) {
  Units out;
  int pos = 0;
  const int n = static_cast<int>(bytes.size());
  while (pos < n) {
    // One UTF-8 sequence gives at most two units, a surrogate pair.
    char16_t units[2];
    const int before = pos;
    const int count = Utf8CharDecoder(bytes.data(), units, &pos, n);
    // The position must move even when the count is 0, as it is for an invalid byte; the loop
    // relies on this to end.
    EXPECT_GT(pos, before);
    out.append(units, static_cast<size_t>(count));
  }
  return out;
}

// Encodes a whole 16-bit text with the context's encoder callback.
Bytes EncodeAll(const Units& text) {
  // A unit needs at most 3 bytes, and a pair takes 4 for its two units. The extra 4 leave room for
  // a four-byte form at every step, which EncodeUtf16CharAsUtf8 demands even for a one-byte
  // character: "A" alone would otherwise get only 3 bytes.
  Bytes out(text.size() * 3 + 4);
  int pos = 0;
  size_t i = 0;
  while (i < text.size()) {
    // The encoder is given all remaining units, not just one, so that it can see the second half
    // of a pair; it returns how many units it used.
    const int used = Utf8CharEncoder(text.data() + i, static_cast<int>(text.size() - i),
                                     out.data(), &pos, static_cast<int>(out.size()));
    // 0 means no progress. Leaving the loop keeps it from running forever, and the check of i
    // below then reports the text that was left over.
    if (used == 0) break;
    i += static_cast<size_t>(used);
  }
  EXPECT_EQ(i, text.size());
  out.resize(static_cast<size_t>(pos));
  return out;
}

// The number of units, 1 or 2, is also the return value expected from DecodeUtf8Char.
struct ValidCase {
  Bytes bytes;
  uint32_t codePoint;
  Units units;
};

// The cases sit at the edges where the sequence length changes (0x7FF and 0x800, 0xFFFF and
// 0x10000) and on both sides of the surrogates. For E2 82 AC the payloads are 2, 2 and 0x2C,
// giving 0x2000 + 0x80 + 0x2C = 0x20AC. For 0x1F600, subtracting 0x10000 leaves 0xF600, whose
// upper ten bits 0x3D and lower ten bits 0x200 make D83D DE00.
TEST(Utf8Decode, WellFormedSequences) {
  const ValidCase cases[] = {
      {{0x41}, 0x41, u"A"},
      {{0x00}, 0x00, Units(1, u'\0')},
      {{0xC2, 0x80}, 0x80, u"\u0080"},
      {{0xC3, 0xA9}, 0xE9, u"\u00E9"},
      {{0xDF, 0xBF}, 0x7FF, u"\u07FF"},
      {{0xE0, 0xA0, 0x80}, 0x800, u"\u0800"},
      {{0xE2, 0x82, 0xAC}, 0x20AC, u"\u20AC"},
      {{0xED, 0x9F, 0xBF}, 0xD7FF, u"\uD7FF"},
      {{0xEE, 0x80, 0x80}, 0xE000, u"\uE000"},
      {{0xEF, 0xBF, 0xBF}, 0xFFFF, u"\uFFFF"},
      {{0xF0, 0x90, 0x80, 0x80}, 0x10000, {0xD800, 0xDC00}},
      {{0xF0, 0x9F, 0x98, 0x80}, 0x1F600, {0xD83D, 0xDE00}},
      {{0xF4, 0x80, 0x80, 0x80}, 0x100000, {0xDBC0, 0xDC00}},
      {{0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF, {0xDBFF, 0xDFFF}},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.codePoint);
    const int n = static_cast<int>(c.bytes.size());
    char16_t units[2] = {0xAAAA, 0xAAAA};
    int pos = 0;
    EXPECT_EQ(DecodeUtf8Char(n, c.bytes.data(), units, &pos), static_cast<int>(c.units.size()));
    EXPECT_EQ(pos, n);
    EXPECT_EQ(Units(units, c.units.size()), c.units);

    pos = 0;
    uint32_t cp = 0xDEAD;
    // The result is 1 for any decoded character, even one that takes two units: it counts
    // characters, where DecodeUtf8Char counts units.
    EXPECT_EQ(DecodeUtf8CodePoint(n, c.bytes.data(), &pos, &cp), 1);
    EXPECT_EQ(pos, n);
    EXPECT_EQ(cp, c.codePoint);

    // Counting only, from position 0.
    EXPECT_EQ(DecodeUtf8Char(n, c.bytes.data(), nullptr, nullptr),
              static_cast<int>(c.units.size()));
  }
}

// Sequences RFC 3629 rules out, and sequences cut short or broken: the lead
// byte is invalid, nothing is produced and decoding resumes at the next byte.
TEST(Utf8Decode, IllFormedSequencesSkipTheLeadByte) {
  // The lead byte narrows what the second byte may be: at least A0 after E0, at most 9F after ED,
  // at least 90 after F0, at most 8F after F4. E0 9F BF, for example, would come to 0x7FF, which
  // has the two-byte form DF BF.
  const std::vector<Bytes> cases = {
      {0xC0, 0x80},              // overlong U+0000
      {0xC1, 0xBF},              // overlong U+007F
      {0xE0, 0x80, 0x80},        // overlong U+0000
      {0xE0, 0x9F, 0xBF},        // overlong U+07FF
      {0xED, 0xA0, 0x80},        // encoded high surrogate D800
      {0xED, 0xBF, 0xBF},        // encoded low surrogate DFFF
      {0xF0, 0x80, 0x80, 0x80},  // overlong U+0000
      {0xF0, 0x8F, 0xBF, 0xBF},  // overlong U+FFFF
      {0xF4, 0x90, 0x80, 0x80},  // U+110000
      {0xF5, 0x80, 0x80, 0x80},  // lead beyond U+10FFFF
      {0xF7, 0xBF, 0xBF, 0xBF},
      {0xF8, 0x88, 0x80, 0x80, 0x80},  // five-byte form
      {0xFE},
      {0xFF},
      {0x80},                    // lone continuation bytes
      {0xBF},
      {0xC3},                    // cut short by the end
      {0xE2, 0x82},
      {0xF0, 0x9F, 0x98},
      {0xC3, 0x41},              // continuation missing
      {0xE2, 0x28, 0xA1},
      {0xF0, 0x9F, 0x98, 0x41},
  };
  for (const Bytes& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    const int n = static_cast<int>(c.size());
    char16_t units[2] = {0xAAAA, 0xAAAA};
    int pos = 0;
    EXPECT_EQ(DecodeUtf8Char(n, c.data(), units, &pos), 0);
    // Only the lead byte is skipped, however long the sequence claims to be. In C3 41 this keeps
    // the valid 41 for the next call.
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(units[0], 0xAAAA);

    pos = 0;
    uint32_t cp = 0xDEAD;
    EXPECT_EQ(DecodeUtf8CodePoint(n, c.data(), &pos, &cp), 0);
    EXPECT_EQ(pos, 1);
    // On failure the code point is set to 0, whereas the units above are left alone. Since 0 is
    // also a valid character, only the return value tells the two apart.
    EXPECT_EQ(cp, 0u);
  }
}

// Nothing stands in for dropped bytes, so the output is simply shorter. ED A0 80 43 takes four
// calls: ED is refused, A0 and 80 are then lone continuation bytes, and only 43 gives a character.
TEST(Utf8Decode, InvalidBytesAreDroppedAndDecodingGoesOn) {
  EXPECT_EQ(DecodeAll({0x41, 0xFF, 0x42}), u"AB");
  EXPECT_EQ(DecodeAll({0xED, 0xA0, 0x80, 0x43}), u"C");
  EXPECT_EQ(DecodeAll({0xE2, 0x82, 0x41}), u"A");
}

TEST(Utf8Decode, PositionsOutsideTheBytesReadNothing) {
  const Bytes b = {0x41, 0x42};
  int pos = 2;
  EXPECT_EQ(DecodeUtf8Char(2, b.data(), nullptr, &pos), 0);
  EXPECT_EQ(pos, 2);  // at the end: nothing to skip
  uint32_t cp = 7;
  EXPECT_EQ(DecodeUtf8CodePoint(2, b.data(), &pos, &cp), 0);
  EXPECT_EQ(cp, 0u);
  // A negative position moves one step per call, here from -3 to -2, so a loop over the text still
  // makes progress.
  pos = -3;
  EXPECT_EQ(DecodeUtf8Char(2, b.data(), nullptr, &pos), 0);
  EXPECT_EQ(pos, -2);  // moves towards the text without reading before it
  pos = 0;
  // With a negative length position 0 already counts as the end, so it does not move.
  EXPECT_EQ(DecodeUtf8Char(-1, b.data(), nullptr, &pos), 0);
  EXPECT_EQ(pos, 0);
}

// The second argument is the unit that follows, and it matters only after a high surrogate. D83D
// DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate without its partner
// becomes U+FFFD, but a low surrogate in first place comes back unchanged, so the result can still
// be a surrogate value.
TEST(Utf16Decode, PairsLoneUnitsAndBrokenPairs) {
  EXPECT_EQ(DecodeUtf16Char(u'A', 0xD800), 0x41u);
  EXPECT_EQ(DecodeUtf16Char(0xD83D, 0xDE00), 0x1F600u);
  EXPECT_EQ(DecodeUtf16Char(0xDBFF, 0xDFFF), 0x10FFFFu);
  EXPECT_EQ(DecodeUtf16Char(0xD83D, u'A'), 0xFFFDu);
  EXPECT_EQ(DecodeUtf16Char(0xD83D, 0), 0xFFFDu);
  EXPECT_EQ(DecodeUtf16Char(0xDE00, 0xDE00), 0xDE00u);  // a low surrogate is no lead
}

TEST(Utf8Encode, CodePointLengthsAndBytes) {
  struct Case {
    uint32_t codePoint;
    Bytes bytes;
  };
  const Case cases[] = {
      {0x00, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0xC2, 0x80}},
      {0x7FF, {0xDF, 0xBF}},
      {0x800, {0xE0, 0xA0, 0x80}},
      {0x20AC, {0xE2, 0x82, 0xAC}},
      {0xFFFF, {0xEF, 0xBF, 0xBF}},
      {0x10000, {0xF0, 0x90, 0x80, 0x80}},
      {0x100000, {0xF4, 0x80, 0x80, 0x80}},
      {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
      {0x110000, {0xEF, 0xBF, 0xBD}},  // no UTF-8 form: U+FFFD
      {0xFFFFFFFF, {0xEF, 0xBF, 0xBD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePoint);
    // Two bytes more than the longest form, so that the byte just after the output can be checked
    // for every case.
    uint8_t buffer[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    const int n = EncodeUtf8CodePoint(c.codePoint, buffer);
    EXPECT_EQ(Bytes(buffer, buffer + n), c.bytes);
    EXPECT_EQ(buffer[n], 0xAA);
    // A null buffer asks for the length only, which must match what was really written.
    EXPECT_EQ(EncodeUtf8CodePoint(c.codePoint, nullptr), n);
  }
}

// The return value counts units consumed, not bytes written. Lone surrogates and the zero unit are
// consumed but write nothing, so a caller must not take an unchanged position as a sign that the
// encoder is stuck; only a return of 0 means that.
TEST(Utf16ToUtf8, OneCharacterAtATime) {
  struct Case {
    Units units;
    int consumed;
    Bytes bytes;
  };
  const Case cases[] = {
      {u"A", 1, {0x41}},
      {u"\u00E9", 1, {0xC3, 0xA9}},
      {u"\u20AC", 1, {0xE2, 0x82, 0xAC}},
      {{0xD83D, 0xDE00}, 2, {0xF0, 0x9F, 0x98, 0x80}},
      {{0xD83D}, 1, {}},          // high surrogate at the end
      {{0xD83D, u'A'}, 1, {}},    // high surrogate not followed by a low one
      {{0xDE00, 0xD83D}, 1, {}},  // lone low surrogate
      {Units(1, u'\0'), 1, {}},   // zero unit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    uint8_t buffer[8] = {};
    // Starting at 2 shows that output goes to the given position and that the position advances by
    // the bytes written; 6 free bytes are enough for every case.
    int pos = 2;
    EXPECT_EQ(EncodeUtf16CharAsUtf8(&pos, buffer, c.units.data(), static_cast<int>(c.units.size()),
                                    8),
              c.consumed);
    EXPECT_EQ(pos, 2 + static_cast<int>(c.bytes.size()));
    EXPECT_EQ(Bytes(buffer + 2, buffer + pos), c.bytes);
  }
}

// The room is checked before the character's length counts: 'A' needs one byte, yet it is refused
// when only 3 of the 8 are left. A refusal returns 0 and leaves the position unchanged, as do a
// missing unit, a negative position and a negative size.
TEST(Utf16ToUtf8, NeedsUnitsAndRoomForFourBytes) {
  const char16_t a = u'A';
  uint8_t buffer[8] = {};
  int pos = 4;
  EXPECT_EQ(EncodeUtf16CharAsUtf8(&pos, buffer, &a, 1, 8), 1);  // exactly 4 left
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(EncodeUtf16CharAsUtf8(&pos, buffer, &a, 1, 8), 0);  // 3 left
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(EncodeUtf16CharAsUtf8(&pos, buffer, &a, 0, 8), 0);
  pos = -1;
  EXPECT_EQ(EncodeUtf16CharAsUtf8(&pos, buffer, &a, 1, 8), 0);
  pos = 0;
  EXPECT_EQ(EncodeUtf16CharAsUtf8(&pos, buffer, &a, 1, -5), 0);
  EXPECT_EQ(pos, 0);
}

// The pairs include the lowest, D800 DC00 for U+10000, and the highest, DBFF DFFF for U+10FFFF.
// Zero units and lone surrogates are left out because the encoder writes nothing for them, so they
// could not survive the round trip.
TEST(Utf8Callbacks, RoundTripOfBasicAndAstralCharacters) {
  const Units text = {u'A', 0x00E9, 0x20AC, 0xFFFF, 0xD83D, 0xDE00, 0xD800, 0xDC00,
                      0xDBFF, 0xDFFF, u'z'};
  const Bytes utf8 = {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xEF, 0xBF, 0xBF,
                      0xF0, 0x9F, 0x98, 0x80, 0xF0, 0x90, 0x80, 0x80,
                      0xF4, 0x8F, 0xBF, 0xBF, 0x7A};
  EXPECT_EQ(EncodeAll(text), utf8);
  EXPECT_EQ(DecodeAll(utf8), text);
}

// The mark counts only if all three bytes lie within the given length, so the same bytes give 3
// for length 3 and 0 for length 2. A null pointer gives 0 whatever the length.
TEST(Utf8Callbacks, ByteOrderMark) {
  const uint8_t bom[] = {0xEF, 0xBB, 0xBF, 0x41};
  const uint8_t other[] = {0xEF, 0xBB, 0x41};
  EXPECT_EQ(Utf8BomLength(bom, 4), 3);
  EXPECT_EQ(Utf8BomLength(bom, 3), 3);
  EXPECT_EQ(Utf8BomLength(bom, 2), 0);
  EXPECT_EQ(Utf8BomLength(other, 3), 0);
  EXPECT_EQ(Utf8BomLength(nullptr, 3), 0);
}

// The tables hold only the bytes from 0x80 up, hence the subtraction in each index. In the Latin-1
// table bytes from 0xA0 map to themselves; below that it follows Windows code page 1252, where
// five bytes have no character and get a marker value instead.
TEST(CharsetTables, Latin1AndMacRoman) {
  for (int b = 0xA0; b <= 0xFF; ++b) EXPECT_EQ(kLatin1HighBytes[b - 0x80], b);
  for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    EXPECT_EQ(kLatin1HighBytes[b - 0x80], static_cast<int32_t>(kUndefinedLatin1Char));
  }
  EXPECT_EQ(kLatin1HighBytes[0x80 - 0x80], 0x20AC);
  EXPECT_EQ(kLatin1HighBytes[0x9F - 0x80], 0x0178);
  // Mac OS Roman, a few rows of Apple's table.
  EXPECT_EQ(kMacRomanHighBytes[0x80 - 0x80], 0x00C4);
  EXPECT_EQ(kMacRomanHighBytes[0xA5 - 0x80], 0x2022);
  EXPECT_EQ(kMacRomanHighBytes[0xCA - 0x80], 0x00A0);
  EXPECT_EQ(kMacRomanHighBytes[0xDB - 0x80], 0x20AC);
  EXPECT_EQ(kMacRomanHighBytes[0xF0 - 0x80], 0xF8FF);
  EXPECT_EQ(kMacRomanHighBytes[0xFF - 0x80], 0x02C7);
}

// Sizes are in bytes, and they are bounds rather than exact lengths: ten UTF-16 bytes are 5 units,
// at most 15 bytes of UTF-8, yet 36 are given. A target with a byte order mark adds 2, as 32
// against 30 shows. A negative length gives 0, and the largest int times 4 needs the 64-bit
// result.
TEST(ConvertedSize, UpperBounds) {
  struct Case {
    int n, from, to;
    int64_t size;
  };
  const Case cases[] = {
      {10, kCharsetUtf8, kCharsetUtf8, 10},
      {10, kCharsetUtf16Be, kCharsetUtf8, 36},
      {11, kCharsetUtf16LeBom, kCharsetUtf8, 36},
      {10, kCharsetLatin1, kCharsetUtf8, 40},
      {10, kCharsetNone, kCharsetUtf8, 40},
      {11, kCharsetUtf16Le, kCharsetAscii, 6},
      {10, kCharsetUtf8, kCharsetAscii, 10},
      {10, kCharsetUtf8, kCharsetUtf16BeBom, 32},
      {10, kCharsetUtf8, kCharsetUtf16Be, 30},
      {10, kCharsetUtf16Be, kCharsetUtf16BeBom, 12},
      {10, kCharsetUtf16Be, kCharsetUtf16Le, 10},
      {10, kCharsetLatin1, kCharsetUtf16Be, 20},
      // Both byte-order-mark codes get room for the mark.
      {10, kCharsetUtf8, kCharsetUtf16LeBom, 32},
      {10, kCharsetLatin1, kCharsetUtf16LeBom, 22},
      {10, kCharsetUtf16Be, kCharsetLatin1, 6},
      {10, kCharsetUtf8, kCharsetMacRoman, 10},
      {-4, kCharsetUtf8, kCharsetUtf8, 0},
      {2147483647, kCharsetLatin1, kCharsetUtf8, 4 * int64_t{2147483647}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << " " << c.from << " -> " << c.to);
    EXPECT_EQ(ConvertedTextSize(c.n, c.from, c.to), c.size);
  }
}

// Converts into a buffer of exactly the size ConvertedTextSize gives, so every case also depends
// on that bound being large enough.
Bytes Convert(int from, const Bytes& source) {
  Bytes out(static_cast<size_t>(ConvertedTextSize(static_cast<int>(source.size()), from,
                                                  kCharsetUtf8)));
  int64_t n = -1;
  ConvertToUtf8(from, source.data(), static_cast<int>(source.size()), out.data(), &n);
  int64_t counted = -1;
  // A null destination only counts; the count has to agree with the run that wrote the bytes.
  ConvertToUtf8(from, source.data(), static_cast<int>(source.size()), nullptr, &counted);
  EXPECT_EQ(counted, n);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Broken input is treated differently from the single-character functions. An invalid UTF-8 byte
// becomes a zero byte instead of being dropped, and any lone surrogate, low ones included, becomes
// U+FFFD (EF BF BD). An odd last byte of UTF-16 is ignored. ASCII keeps seven bits, so C1 becomes
// 41.
TEST(ConvertToUtf8, EachCharacterSet) {
  struct Case {
    const char* what;
    int from;
    Bytes source;
    Bytes utf8;
  };
  const Case cases[] = {
      {"latin1 euro, A-ring, undefined", kCharsetLatin1, {0x80, 0xC5, 0x81, 0x41},
       {0xE2, 0x82, 0xAC, 0xC3, 0x85, 0xEF, 0x9C, 0x82, 0x41}},
      {"mac roman", kCharsetMacRoman, {0xDB, 0xF0, 0x80, 0x61},
       {0xE2, 0x82, 0xAC, 0xEF, 0xA3, 0xBF, 0xC3, 0x84, 0x61}},
      {"ascii clears the top bit", kCharsetAscii, {0xC1, 0x42}, {0x41, 0x42}},
      {"utf8 invalid byte gives 0", kCharsetUtf8, {0x41, 0xFF, 0xF0, 0x9F, 0x98, 0x80},
       {0x41, 0x00, 0xF0, 0x9F, 0x98, 0x80}},
      {"utf16 be pair", kCharsetUtf16Be, {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00},
       {0x41, 0xF0, 0x9F, 0x98, 0x80}},
      {"utf16 be with mark code", kCharsetUtf16BeBom, {0x20, 0xAC}, {0xE2, 0x82, 0xAC}},
      {"utf16 le pair", kCharsetUtf16LeBom, {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE},
       {0x41, 0xF0, 0x9F, 0x98, 0x80}},
      {"utf16 le without mark", kCharsetUtf16Le, {0xAC, 0x20, 0x41, 0x00},
       {0xE2, 0x82, 0xAC, 0x41}},
      {"high surrogate then A", kCharsetUtf16Be, {0xD8, 0x3D, 0x00, 0x41},
       {0xEF, 0xBF, 0xBD, 0x41}},
      {"high surrogate at the end", kCharsetUtf16Be, {0x00, 0x41, 0xD8, 0x3D},
       {0x41, 0xEF, 0xBF, 0xBD}},
      {"lone low surrogate", kCharsetUtf16Le, {0x00, 0xDE, 0x41, 0x00}, {0xEF, 0xBF, 0xBD, 0x41}},
      {"odd last byte", kCharsetUtf16Be, {0x00, 0x41, 0x42}, {0x41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Convert(c.from, c.source), c.utf8);
  }
}

TEST(ConvertToUtf8, NoneAndUnknownWriteNothing) {
  const Bytes source = {0x41, 0x42};
  for (int from : {0, 1, 10, -1}) {  // none, unknown, out of range
    uint8_t dest[8] = {0xAA};
    // Starts at -1 so that the check below proves the count is set to 0, not just left alone.
    int64_t n = -1;
    ConvertToUtf8(from, source.data(), 2, dest, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(dest[0], 0xAA);
  }
}

// Source and destination are the same pointer, and the text may grow: four Latin-1 bytes become
// eleven. The first euro sign alone takes 3 bytes, so writing it straight away would overwrite two
// source bytes not yet read. The buffer therefore has the full ConvertedTextSize, with the source
// at its start.
TEST(ConvertToUtf8, InPlaceConversionUsesTheRoomAfterTheText) {
  struct Case {
    int from;
    Bytes source;
    Bytes utf8;
  };
  const Case cases[] = {
      {kCharsetLatin1, {0x80, 0x80, 0x80, 0xC5},
       {0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC, 0xC3, 0x85}},
      {kCharsetUtf16Be, {0x20, 0xAC, 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00},
       {0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
      {kCharsetUtf8, {0x41, 0xC3, 0xA9, 0xFF}, {0x41, 0xC3, 0xA9, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const int n = static_cast<int>(c.source.size());
    Bytes buffer(static_cast<size_t>(ConvertedTextSize(n, c.from, kCharsetUtf8)));
    std::copy(c.source.begin(), c.source.end(), buffer.begin());
    int64_t out = -1;
    ConvertToUtf8(c.from, buffer.data(), n, buffer.data(), &out);
    // Has to stop the test on a mismatch, because the next line uses this count to form a range
    // within the buffer.
    ASSERT_EQ(out, static_cast<int64_t>(c.utf8.size()));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + out), c.utf8);
  }
}

}  // namespace
}  // namespace kx
