// Base64 and base32 codecs: RFC 4648 test vectors, line breaks, buffer
// bounds, white space and rejected characters.
#include "engine/text_kernels/basen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kx {
namespace {

// '#' belongs to neither alphabet, so a byte that still holds it was not overwritten by encoded
// text.
constexpr char kSentinel = '#';

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

struct EncodeResult {
  bool ok;
  std::string text;
  // Encode checks more than this: after a success no byte from the end of the text on may have
  // changed, which also rules out a terminator written by the encoder, and after a failure the
  // whole buffer must be untouched.
  bool boundsKept;  // nothing written at or past size - 1
};

template <typename Encoder>
EncodeResult Encode(Encoder encode, const std::string& input, int size) {
  // The 16 spare bytes past size let an overrun land in memory the test owns, where the scan below
  // can find it.
  std::vector<char> buffer(static_cast<size_t>(size) + 16, kSentinel);
  int length = -1;
  bool ok = encode(buffer.data(), input, size, length);
  EncodeResult result = {ok, std::string(buffer.data(), ok ? length : 0),
                         true};
  for (size_t i = static_cast<size_t>(ok ? length : 0); i < buffer.size();
       ++i) {
    if (buffer[i] != kSentinel) result.boundsKept = false;
  }
  return result;
}

EncodeResult EncodeBase64(const std::string& input, int size) {
  return Encode(
      [](char* out, const std::string& in, int n, int& length) {
        return Base64Encode(out, Bytes(in), static_cast<int>(in.size()), n,
                            length);
      },
      input, size);
}

EncodeResult EncodeBase32(const std::string& input, int size) {
  return Encode(
      [](char* out, const std::string& in, int n, int& length) {
        // The input length comes first here, while Base64Encode takes it after the input; the
        // lambdas hide this difference from Encode.
        return Base32Encode(static_cast<int>(in.size()), out, Bytes(in), n,
                            length);
      },
      input, size);
}

struct DecodeResult {
  DecodeStatus status;
  std::string bytes;
  bool boundsKept;
};

using Decoder = DecodeStatus (*)(const char*, int, uint8_t*, int, int&);

// Runs a decoder on a guarded buffer and keeps the bytes whatever the status is, so that tests can
// see what was decoded before an error. The decoder therefore has to set count on failure too: the
// initial -1 would turn into a huge string length.
DecodeResult Decode(Decoder decode, const std::string& text, int size = 256) {
  std::vector<uint8_t> buffer(static_cast<size_t>(size) + 16, kSentinel);
  int count = -1;
  DecodeStatus status =
      decode(text.data(), static_cast<int>(text.size()), buffer.data(), size, count);
  DecodeResult result = {
      status, std::string(reinterpret_cast<char*>(buffer.data()), count),
      true};
  for (size_t i = static_cast<size_t>(count); i < buffer.size(); ++i) {
    if (buffer[i] != kSentinel) result.boundsKept = false;
  }
  // A full buffer breaks the rule as well, because the last byte is reserved; the second condition
  // exempts an empty result with size 0.
  if (count >= size && count > 0) result.boundsKept = false;
  return result;
}

struct Vector {
  const char* plain;
  const char* encoded;
};

// RFC 4648, section 10.
const Vector kBase64Vectors[] = {
    {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
    {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};
// Five bytes make eight characters of five bits. For "f", 0x66 is 01100110: the bits 01100 give
// 'M', the remaining 110 is filled up to 11000 and gives 'Y', and six '=' complete the group.
const Vector kBase32Vectors[] = {
    {"", ""},
    {"f", "MY======"},
    {"fo", "MZXQ===="},
    {"foo", "MZXW6==="},
    {"foob", "MZXW6YQ="},
    {"fooba", "MZXW6YTB"},
    {"foobar", "MZXW6YTBOI======"},
};

TEST(Base64Test, EncodesAndDecodesTheRfcVectors) {
  for (const Vector& v : kBase64Vectors) {
    EncodeResult encoded = EncodeBase64(v.plain, 64);
    EXPECT_TRUE(encoded.ok) << v.plain;
    EXPECT_EQ(encoded.text, v.encoded);
    DecodeResult decoded = Decode(Base64Decode, v.encoded);
    EXPECT_EQ(decoded.status, kDecodeOk) << v.encoded;
    EXPECT_EQ(decoded.bytes, v.plain);
  }
}

TEST(Base32Test, EncodesAndDecodesTheRfcVectors) {
  for (const Vector& v : kBase32Vectors) {
    EncodeResult encoded = EncodeBase32(v.plain, 64);
    EXPECT_TRUE(encoded.ok) << v.plain;
    EXPECT_EQ(encoded.text, v.encoded);
    DecodeResult decoded = Decode(Base32Decode, v.encoded);
    EXPECT_EQ(decoded.status, kDecodeOk) << v.encoded;
    EXPECT_EQ(decoded.bytes, v.plain);
  }
}

// Zero bytes encode to 'A' characters in both alphabets.
TEST(Base64Test, BreaksLinesAfterSixtyCharacters) {
  // 45 bytes are 15 groups of three and fill one line of 60 characters. A break is written when
  // more text follows, so this line has none at its end.
  EncodeResult one = EncodeBase64(std::string(45, '\0'), 128);
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(one.text, std::string(60, 'A'));

  EncodeResult two = EncodeBase64(std::string(46, '\0'), 128);
  ASSERT_TRUE(two.ok);
  EXPECT_EQ(two.text, std::string(60, 'A') + "\nAA==");

  // 91 = 2 * 45 + 1: two full lines, each followed by a break, then one padded group.
  EncodeResult three = EncodeBase64(std::string(91, '\0'), 256);
  ASSERT_TRUE(three.ok);
  EXPECT_EQ(three.text,
            std::string(60, 'A') + "\n" + std::string(60, 'A') + "\nAA==");
}

TEST(Base32Test, BreaksLinesAfterFiftySixCharacters) {
  // 35 bytes are seven groups of five, or 7 * 8 = 56 characters. The 36th byte below starts a
  // second line.
  EncodeResult one = EncodeBase32(std::string(35, '\0'), 128);
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(one.text, std::string(56, 'A'));

  EncodeResult two = EncodeBase32(std::string(36, '\0'), 128);
  ASSERT_TRUE(two.ok);
  EXPECT_EQ(two.text, std::string(56, 'A') + "\nAA======");
}

TEST(BaseNTest, LineBrokenTextDecodesBack) {
  std::string plain;
  // 37 is odd, so the 200 values differ modulo 256, and they include bytes with the high bit set.
  // The encoded texts take 272 and 325 characters with their breaks, which leaves room in 512.
  for (int i = 0; i < 200; ++i) plain += static_cast<char>(i * 37 + 11);
  EncodeResult base64 = EncodeBase64(plain, 512);
  ASSERT_TRUE(base64.ok);
  EXPECT_EQ(Decode(Base64Decode, base64.text, 512).bytes, plain);
  EncodeResult base32 = EncodeBase32(plain, 512);
  ASSERT_TRUE(base32.ok);
  EXPECT_EQ(Decode(Base32Decode, base32.text, 512).bytes, plain);
}

// Every writer keeps the last byte of its buffer for the caller.
TEST(BaseNTest, EncodersNeedRoomForTheTextAndATerminator) {
  struct Case {
    EncodeResult (*encode)(const std::string&, int);
    std::string plain;
    // Counts padding and line breaks: 46 bytes in base64 give 60 + 1 + 4 = 65, and 36 bytes in
    // base32 give 56 + 1 + 8 = 65.
    int textLength;
  };
  const Case cases[] = {
      {EncodeBase64, "foobar", 8},
      {EncodeBase64, "fooba", 8},
      {EncodeBase64, std::string(46, 'x'), 65},
      {EncodeBase32, "foobar", 16},
      {EncodeBase32, std::string(36, 'x'), 65},
  };
  for (const Case& c : cases) {
    EncodeResult fits = c.encode(c.plain, c.textLength + 1);
    EXPECT_TRUE(fits.ok) << c.plain.size();
    EXPECT_TRUE(fits.boundsKept);
    // One byte less than needed must fail without writing anything, not even the part that would
    // have fitted.
    EncodeResult tooSmall = c.encode(c.plain, c.textLength);
    EXPECT_FALSE(tooSmall.ok) << c.plain.size();
    EXPECT_TRUE(tooSmall.boundsKept);
  }
  // The reserved byte is needed even for empty input, so size 0 fails and size 1 is enough.
  EXPECT_FALSE(EncodeBase64("", 0).ok);
  EXPECT_TRUE(EncodeBase64("", 1).ok);
}

TEST(BaseNTest, DecodersNeedRoomForTheBytesAndOneMore) {
  struct Case {
    Decoder decode;
    const char* text;
    int byteCount;
  };
  const Case cases[] = {
      {Base64Decode, "Zm9vYmFy", 6},
      {Base64Decode, "Zm9vYg==", 4},
      {Base32Decode, "MZXW6YTBOI======", 6},
      {Base32Decode, "MZXW6===", 3},
  };
  for (const Case& c : cases) {
    DecodeResult fits = Decode(c.decode, c.text, c.byteCount + 1);
    EXPECT_EQ(fits.status, kDecodeOk) << c.text;
    EXPECT_TRUE(fits.boundsKept);
    // With room for the data but not for the reserved byte the decoder must report the shortage,
    // and any bytes it did store must stay below the last position.
    DecodeResult tooSmall = Decode(c.decode, c.text, c.byteCount);
    EXPECT_EQ(tooSmall.status, kDecodeBufferTooSmall) << c.text;
    EXPECT_TRUE(tooSmall.boundsKept) << c.text;
  }
}

TEST(BaseNTest, DecodersSkipWhiteSpace) {
  EXPECT_EQ(Decode(Base64Decode, " Zm9v\r\nYm Fy\t\f\v").bytes, "foobar");
  // White space may also split a group and stand between its padding characters.
  EXPECT_EQ(Decode(Base64Decode, "Z g = =").bytes, "f");
  EXPECT_EQ(Decode(Base32Decode, "MZXW 6YTB\nOI== ====\n").bytes, "foobar");
}

struct InvalidCase {
  Decoder decode;
  std::string text;
  // Whole groups count here: characters of the group that holds the bad one yield nothing, so
  // "Zm-9" gives no byte although "Zm" already carries twelve bits.
  const char* bytesBefore;  // what was decoded before the bad character
};

TEST(BaseNTest, DecodersRejectCharactersOutsideTheAlphabet) {
  // '-' and '_' come from the URL-safe alphabet and are refused. The embedded zero needs the
  // explicit length 5, or the string would end before it. In base32 one character has 5 bits, less
  // than a byte, and three have 15, which no whole number of bytes produces, so padding is refused
  // after either.
  const InvalidCase cases[] = {
      {Base64Decode, "Zm9v!mFy", "foo"},
      {Base64Decode, "Zm-9", ""},
      {Base64Decode, "Zm9v_", "foo"},
      {Base64Decode, "Zm9\x80", ""},
      {Base64Decode, std::string("Zm9v\0", 5), "foo"},
      {Base64Decode, "=Zm9", ""},      // padding cannot start a group
      {Base64Decode, "Z===", ""},      // nor follow a single character
      {Base64Decode, "Zg=A", ""},      // data after padding
      {Base32Decode, "MZXW6YTB_", "fooba"},
      {Base32Decode, "mzxw6ytb", ""},  // lower case is not in the alphabet
      {Base32Decode, "MZXW1===", ""},
      {Base32Decode, "M=======", ""},
      {Base32Decode, "MZX=====", ""},
  };
  for (const InvalidCase& c : cases) {
    DecodeResult result = Decode(c.decode, c.text);
    EXPECT_EQ(result.status, kDecodeInvalidCharacter) << c.text;
    EXPECT_EQ(result.bytes, c.bytesBefore) << c.text;
  }
}

TEST(BaseNTest, PaddedOrShortGroupEndsDecoding) {
  // Nothing after a completed padded group reaches the output, not even a valid group. Inside the
  // group padding is still checked, which is why "Zg=A" is rejected in the test above.
  EXPECT_EQ(Decode(Base64Decode, "Zg==Zm9v").bytes, "f");
  EXPECT_EQ(Decode(Base64Decode, "Zm8=!!").bytes, "fo");
  EXPECT_EQ(Decode(Base32Decode, "MY======MZXW6===").bytes, "f");
  // Unpadded text keeps the bytes its characters complete.
  EXPECT_EQ(Decode(Base64Decode, "Zm9vYg").bytes, "foob");
  // The last 'Y' carries six bits, too few for a byte, and adds nothing. In the base32 case below
  // seven characters carry 35 bits: four bytes, with three bits left over.
  EXPECT_EQ(Decode(Base64Decode, "Zm9vY").bytes, "foo");
  EXPECT_EQ(Decode(Base32Decode, "MZXW6YQ").bytes, "foob");
}

TEST(BaseNTest, BadArgumentsAreReported) {
  uint8_t out[8];
  int count = -1;
  EXPECT_EQ(Base64Decode("Zg==", -1, out, 8, count), kDecodeBadArgument);
  EXPECT_EQ(Base32Decode("MY", 2, out, -1, count), kDecodeBadArgument);
  // count started at -1, so this shows that a rejected call still sets it, and a caller can use it
  // without looking at the status first.
  EXPECT_EQ(count, 0);
  int length = -1;
  char text[8];
  EXPECT_FALSE(Base64Encode(text, Bytes("f"), -1, 8, length));
  EXPECT_FALSE(Base32Encode(1, text, nullptr, 8, length));
}

TEST(Base64DecodeGroupTest, ReadsOneGroupAtATime) {
  // The first group ends at index 4, the second spans the line break and ends at 10, and the
  // padded one ends at 16, before the final newline. White space ahead of a group is skipped by
  // the call that reads the group.
  const std::string text = "Zm9v Ym\nFy\n Zg==\n";
  const int end = static_cast<int>(text.size());
  uint8_t out[3];
  int position = 0;
  int count = -1;

  ASSERT_EQ(Base64DecodeGroup(position, text.data(), end, out, count),
            kDecodeOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), count), "foo");
  EXPECT_EQ(position, 4);

  ASSERT_EQ(Base64DecodeGroup(position, text.data(), end, out, count),
            kDecodeOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), count), "bar");
  EXPECT_EQ(position, 10);

  ASSERT_EQ(Base64DecodeGroup(position, text.data(), end, out, count),
            kDecodeOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), count), "f");
  EXPECT_EQ(position, 16);

  ASSERT_EQ(Base64DecodeGroup(position, text.data(), end, out, count),
            kDecodeOk);
  // Success with no bytes marks the end of the input: only the newline was left, and position
  // moves past it to end. A loop over the groups can stop on this.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(position, end);
}

TEST(Base64DecodeGroupTest, StopsAtAnInvalidCharacter) {
  const std::string text = "Zm!v";
  uint8_t out[3];
  int position = 0;
  int count = -1;
  EXPECT_EQ(Base64DecodeGroup(position, text.data(), 4, out, count),
            kDecodeInvalidCharacter);
  EXPECT_EQ(count, 0);
  // position stays on the rejected '!' at index 2, so a caller can tell where the text went wrong;
  // the two characters before it deliver nothing.
  EXPECT_EQ(position, 2);

  // A start beyond the end, 5 in a text of 4, is a bad argument, and so is a negative one.
  position = 5;
  EXPECT_EQ(Base64DecodeGroup(position, text.data(), 4, out, count),
            kDecodeBadArgument);
  position = -1;
  EXPECT_EQ(Base64DecodeGroup(position, text.data(), 4, out, count),
            kDecodeBadArgument);
}

}  // namespace
}  // namespace kx
