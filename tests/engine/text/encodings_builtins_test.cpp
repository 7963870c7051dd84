// base64encode, base64decode, base32encode and base32decode through their
// shared handler: RFC 4648 vectors, the argument forms and the failures.
#include "engine/text/encodings_builtins.h"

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

void* Selector(const char& c) { return const_cast<char*>(&c); }
void* Base64Enc() { return Selector(kBase64EncodeSelector); }
void* Base64Dec() { return Selector(kBase64DecodeSelector); }
void* Base32Enc() { return Selector(kBase32EncodeSelector); }
void* Base32Dec() { return Selector(kBase32DecodeSelector); }

class EncodingsBuiltinsTest : public EncodingTest {
 protected:
  // Runs the codec on a text argument and returns the result's text.
  std::string Apply(void* selector, const std::string& text) {
    PushText(text);
    const Status status = Call(&ApplyBaseNCodec, 1, selector);
    EXPECT_EQ(status, kOk) << text;
    if (status != 0) {
      PopValues(ctx, 1);
      return "<error>";
    }
    std::string out = TopText();
    PopValues(ctx, 1);
    return out;
  }
};

TEST_F(EncodingsBuiltinsTest, Rfc4648Vectors) {
  struct Case {
    const char* data;
    const char* base64;
    const char* base32;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "MY======"},
      {"fo", "Zm8=", "MZXQ===="},
      {"foo", "Zm9v", "MZXW6==="},
      {"foob", "Zm9vYg==", "MZXW6YQ="},
      {"fooba", "Zm9vYmE=", "MZXW6YTB"},
      {"foobar", "Zm9vYmFy", "MZXW6YTBOI======"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Apply(Base64Enc(), c.data), c.base64);
    EXPECT_EQ(Apply(Base32Enc(), c.data), c.base32);
    EXPECT_EQ(Apply(Base64Dec(), c.base64), c.data);
    EXPECT_EQ(Apply(Base32Dec(), c.base32), c.data);
  }
}

TEST_F(EncodingsBuiltinsTest, ByteArraysAndTextGiveTheSameCode) {
  PushBytes(std::vector<uint8_t>{77, 97, 110});
  ASSERT_EQ(Call(&ApplyBaseNCodec, 1, Base64Enc()), kOk);
  EXPECT_EQ(TopText(), "TWFu");
  EXPECT_EQ(Apply(Base64Enc(), "Man"), "TWFu");
  PopValues(ctx, 1);
  PushIntegers<int8_t>({77, 97, 110}, false);
  ASSERT_EQ(Call(&ApplyBaseNCodec, 1, Base32Enc()), kOk);
  EXPECT_EQ(TopText(), "JVQW4===");
  PopValues(ctx, 1);
  PushLogicals({1, 0, 1});
  ASSERT_EQ(Call(&ApplyBaseNCodec, 1, Base64Enc()), kOk);
  EXPECT_EQ(TopText(), "AQAB");
}

TEST_F(EncodingsBuiltinsTest, DecodingRestoresEveryByteAsOneChar) {
  std::vector<uint8_t> all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
  for (void* codec : {Base64Enc(), Base32Enc()}) {
    PushBytes(all);
    ASSERT_EQ(Call(&ApplyBaseNCodec, 1, codec), kOk);
    ASSERT_EQ(Call(&ApplyBaseNCodec, 1, codec == Base64Enc() ? Base64Dec() : Base32Dec()), kOk);
    const std::u16string text = TopUnits();
    ASSERT_EQ(text.size(), 256u);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(int{text[static_cast<size_t>(b)]}, b);
    PopValues(ctx, 1);
  }
}

TEST_F(EncodingsBuiltinsTest, LineBreaksAndBlanksAreSkippedWhenDecoding) {
  EXPECT_EQ(Apply(Base64Dec(), "Zm9v\nYm Fy"), "foobar");
  EXPECT_EQ(Apply(Base32Dec(), "MZXW6\r\nYTBOI======"), "foobar");
  // 46 bytes of base64: a line of 60 characters, a line break, then the rest.
  const std::string encoded = Apply(Base64Enc(), std::string(46, 'x'));
  ASSERT_EQ(encoded.size(), 60u + 1 + 4);
  EXPECT_EQ(encoded[60], '\n');
  EXPECT_EQ(Apply(Base64Dec(), encoded), std::string(46, 'x'));
}

TEST_F(EncodingsBuiltinsTest, Failures) {
  struct Case {
    void* selector;
    std::u16string text;
    Status status;
  };
  const Case cases[] = {
      {Base64Dec(), u"Zm9v!", kErrBadBase64Data},
      {Base32Dec(), u"mzxw6===", kErrBadArg},          // lower case is outside the alphabet
      {Base64Enc(), u"\u20AC", kErrOutOfRangeArg},     // no byte stands for this unit
      {Base64Dec(), u"Zm\u0139v", kErrBadBase64Data},  // nor here, where its low byte is '9'
      {Base32Dec(), u"MZ\u0158W6===", kErrBadArg},
  };
  for (const Case& c : cases) {
    PushUnits(c.text);
    EXPECT_EQ(Call(&ApplyBaseNCodec, 1, c.selector), c.status);
    PopValues(ctx, 1);
  }
  PushIntegers<int16_t>({77, 97}, false);  // wider integers are refused, not truncated
  EXPECT_EQ(Call(&ApplyBaseNCodec, 1, Base64Enc()), kErrWrongArgType);
  PopValues(ctx, 1);
  PushDouble(77);
  EXPECT_EQ(Call(&ApplyBaseNCodec, 1, Base64Enc()), kErrWrongArgType);
  PopValues(ctx, 1);
  PushText("abc");
  EXPECT_EQ(Call(&ApplyBaseNCodec, 1, nullptr), kErrIllegal);
  EXPECT_EQ(Call(&ApplyBaseNCodec, 1, reinterpret_cast<void*>(uintptr_t{'x'})), kErrIllegal);
  // The selector letter may also stand in the user-data word itself.
  ASSERT_EQ(Call(&ApplyBaseNCodec, 1, reinterpret_cast<void*>(uintptr_t{'e'})), kOk);
  EXPECT_EQ(TopText(), "YWJj");
  PushText("x");
  EXPECT_EQ(Call(&ApplyBaseNCodec, 2, Base64Enc()), kErrTooManyArgin);
}

TEST_F(EncodingsBuiltinsTest, OutputThatDoesNotFitIsAnOverflow) {
  // 600 bytes encode to 800 characters (1600 bytes as a char row); leave
  // room for the input and less than that.
  double* filler = nullptr;
  ASSERT_EQ(AllocMatrix(ctx, 1, FreeDataCells(ctx) - 200, &filler, nullptr), kOk);
  PushBytes(std::vector<uint8_t>(600, 7));
  EXPECT_EQ(Call(&ApplyBaseNCodec, 1, Base64Enc()), kErrDataOverflow);
  EXPECT_EQ(TopIntegers(1).size(), 600u);  // the argument is left for the error path
}

}  // namespace
}  // namespace kx
