// Formatted input: sscanf conversions and their outputs, correct rounding
// of scanned numbers, scans that cannot make progress, and the line readers
// fgetl, fgets and fscanf over a stream in memory (line ends, maximum
// counts, waiting for input, decoding).
#include "engine/streams/scanf.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/text_kernels/unicode.h"
#include "tests/engine/core/context_fixture.h"
#include "tests/engine/core/counting_stop.h"
#include "tests/engine/core/memory_stream_fixture.h"

namespace kx {
namespace {

using testing::ContextTest;
using testing::MemoryStream;
using testing::TopDoubles;
using testing::TopText;
using testing::TopUnits;

class ScanTest : public ContextTest {
 protected:
  // sscanf(input, format) with three outputs; leaves them on the stack.
  Status Scan(const std::string& input, const std::string& format, int nargout = 3) {
    EXPECT_EQ(PushStringFromBytes(ctx, static_cast<int32_t>(input.size()), input.data()), kOk);
    EXPECT_EQ(PushStringFromBytes(ctx, static_cast<int32_t>(format.size()), format.data()), kOk);
    return sscanf(ctx, 2, nargout);
  }
  double ScanOne(const std::string& input, const std::string& format) {
    EXPECT_EQ(Scan(input, format, 1), kOk);
    int32_t rows = 0, cols = 0;
    const std::vector<double> v = TopDoubles(ctx, &rows, &cols);
    EXPECT_EQ(v.size(), 1u) << input;
    PopValues(ctx, 1);
    return v.empty() ? std::nan("") : v[0];
  }
};

struct ScanCase {
  const char* input;
  const char* format;
  char kind;  // 'n' column of numbers, 't' char row, 'e' empty
  std::vector<double> numbers;
  const char* text;
  double count;
  double consumed;  // < 0: not checked
};

TEST_F(ScanTest, ConversionsGiveValuesCountAndConsumedUnits) {
  const ScanCase cases[] = {
      {"1 2 3", "%d", 'n', {1, 2, 3}, "", 3, 5},
      {"3,4", "%d,%d", 'n', {3, 4}, "", 2, 3},
      {"x", "%d", 'e', {}, "", 0, 0},
      {"abc def", "%s", 't', {}, "abcdef", 2, 7},
      {"a1", "%c%d", 'n', {97, 1}, "", 2, 2},
      {"ab", "%c%d", 't', {}, "a", 1, 1},
      {"0x1F 010 0b101", "%i", 'n', {31, 8, 5}, "", 3, 14},
      {"1F", "%x", 'n', {31}, "", 1, 2},
      {"-5", "%o", 'e', {}, "", 0, 0},
      {"12345", "%3d", 'n', {123, 45}, "", 2, 5},
      {"1.5e2", "%f", 'n', {150}, "", 1, 5},
      {".", "%f", 'n', {0}, "", 1, 1},
      {"-", "%f", 'e', {}, "", 0, -1},
      {"%5", "%%%d", 'n', {5}, "", 1, 2},
      {"1 2", "%*d%d", 'n', {2}, "", 2, 3},
      {"-12 +7", "%d", 'n', {-12, 7}, "", 2, 6},
      {"1e3x", "%g", 'n', {1000}, "", 1, 3},
      {"2.5e", "%e", 'n', {2.5}, "", 1, 4},
      {"12 34", "%d%q%d", 'n', {12}, "", 1, 2},  // an unknown conversion ends the scan
      {"ab\tcd", "%s", 't', {}, "abcd", 2, 5},
      {"1,2;3", "%d%c", 'n', {1, 44, 2, 59, 3}, "", 5, 5},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " / " + c.format);
    ASSERT_EQ(Scan(c.input, c.format), kOk);
    ASSERT_EQ(Depth(), 3);
    if (c.kind == 't') {
      EXPECT_EQ(TopText(ctx), c.text);
      EXPECT_EQ(Desc(0).aux, kBlockCharArray);
    } else {
      int32_t rows = 0, cols = 0;
      const std::vector<double> v = TopDoubles(ctx, &rows, &cols);
      EXPECT_EQ(v, c.numbers);
      if (!v.empty()) {
        EXPECT_EQ(cols, 1);
      }
    }
    double count = 0, consumed = 0;
    ASSERT_EQ(GetRealScalarArg(ctx, 1, &count), kOk);
    ASSERT_EQ(GetRealScalarArg(ctx, 2, &consumed), kOk);
    EXPECT_EQ(count, c.count);
    if (c.consumed >= 0) {
      EXPECT_EQ(consumed, c.consumed);
    }
    PopValues(ctx, 3);
  }
}

TEST_F(ScanTest, FormatsThatConsumeNothingStopInsteadOfLooping) {
  ASSERT_EQ(Scan("abc", " "), kOk);
  EXPECT_EQ(Desc(0).cells, 0);  // []
  PopValues(ctx, 3);
  ASSERT_EQ(Scan("a b", "%0s"), kOk);
  double count = -1;
  ASSERT_EQ(GetRealScalarArg(ctx, 1, &count), kOk);
  EXPECT_EQ(count, 1);
  PopValues(ctx, 3);
  ASSERT_EQ(Scan("x", ""), kOk);
  EXPECT_EQ(Desc(0).cells, 0);
}

TEST_F(ScanTest, DecimalNumbersAreCorrectlyRounded) {
  const std::string longTie = "9007199254740993." + std::string(900, '0') + "1";
  const std::string longOne = "1." + std::string(850, '0') + "1";
  const char* texts[] = {
      "0.1",
      "1.2345678901234567890123",
      "2.2250738585072011e-308",
      "4.9406564584124654e-324",
      "1.7976931348623157e308",
      "9007199254740993",
      "123456789012345678901234567890",
      "0.000000000000000000000000000001234",
      "3.0000000000000004440892098500626161694526672363281250000001",
      longTie.c_str(),
      longOne.c_str(),
  };
  for (const char* text : texts) {
    double expected = 0;
    std::from_chars(text, text + std::strlen(text), expected);
    EXPECT_EQ(ScanOne(text, "%f"), expected) << text;
  }
  // Short numbers with small exponents take the exact product or quotient:
  // the same values, over many digit counts and exponents.
  const char* shortTexts[] = {"45.123",
                              "0.000123456789012345",
                              "123456789012345e7",
                              "1.5e-22",
                              "999999999999999e22",
                              "0.1e-21",
                              "7e22",
                              "8.25e-7",
                              "-3.14159",
                              "100000.5",
                              "0.3",
                              "2.675"};
  for (const char* text : shortTexts) {
    double expected = 0;
    std::from_chars(text, text + std::strlen(text), expected);
    EXPECT_EQ(ScanOne(text, "%f"), expected) << text;
  }
  uint64_t seed = 12345;
  for (int k = 0; k < 2000; ++k) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    const int digits = 1 + static_cast<int>((seed >> 33) % 17);
    const int exponent = static_cast<int>((seed >> 40) % 61) - 30;
    std::string text = std::to_string((seed >> 7) % 100000000000000000u).substr(0, digits);
    text.insert(text.size() / 2, ".");
    text += "e" + std::to_string(exponent);
    double expected = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    EXPECT_EQ(ScanOne(text, "%f"), expected) << text;
  }
  EXPECT_EQ(ScanOne("9007199254740993", "%d"), 9007199254740992.0);
  EXPECT_EQ(ScanOne("1e400", "%g"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ScanOne("1e-400", "%g"), 0.0);
}

TEST_F(ScanTest, HexOctalAndBinaryNumbersAreRoundedOnceFromTheirBits) {
  // 2^64 + 2^11 + 1 lies above the midpoint between 2^64 and 2^64 + 2^12.
  EXPECT_EQ(ScanOne("10000000000000801", "%x"), 0x1.0000000000001p64);
  EXPECT_EQ(ScanOne("1FFFFFFFFFFFFFFF", "%x"), 0x1p61);
  EXPECT_EQ(ScanOne("0b" + std::string(61, '1'), "%i"), 0x1p61);
  EXPECT_EQ(ScanOne("777777777777777777777", "%o"), 0x1p63);
}

TEST_F(ScanTest, ValuesBeyondTheFreeDataSpaceGiveDataStackOverflow) {
  testing::ContextBlock small(96 * 1024);
  ASSERT_EQ(small.status, kOk);
  InterpreterContext* c = small.ctx;
  const int64_t spare = FreeDataCells(c) - 60;
  const std::string input(static_cast<size_t>(4 * (spare - 5)), 'a');
  ASSERT_EQ(PushStringFromBytes(c, static_cast<int32_t>(input.size()), input.data()), kOk);
  ASSERT_EQ(PushStringFromBytes(c, -1, "%c"), kOk);
  const int32_t depth = c->descTop;
  EXPECT_EQ(sscanf(c, 2, 3), kErrDataOverflow);
  EXPECT_EQ(c->descTop, depth);  // the arguments stay for the caller
}

// A long scan asks the stop test of the call between blocks of its steps
// (the break key, untrusted code's budget): told to go on it reads every
// number; told to stop it ends with the test's status and leaves the
// arguments as they were.
TEST_F(ScanTest, ALongScanAsksTheStopTestOfTheCall) {
  testing::ContextBlock large(8 << 20);
  ASSERT_EQ(large.status, kOk);
  InterpreterContext* c = large.ctx;
  constexpr int32_t kNumbers = 70000;  // more steps than one block of them
  std::string input;
  for (int32_t k = 0; k < kNumbers; ++k) input += "1 ";
  for (const Status answer : {kOk, kErrTimeout}) {
    ASSERT_EQ(PushStringFromBytes(c, static_cast<int32_t>(input.size()), input.data()), kOk);
    ASSERT_EQ(PushStringFromBytes(c, -1, "%d"), kOk);
    const int32_t depth = c->descTop;
    testing::CountingStop stop{answer != 0 ? 1 : 0, answer};
    const Status status =
        RunWithStopTest(&testing::AskCountingStop, &stop, [&] { return sscanf(c, 2, 1); });
    EXPECT_EQ(status, answer);
    EXPECT_GE(stop.asked, 1);
    if (answer == 0) {
      EXPECT_EQ(DescAt(c, 0)->cells, kNumbers);  // a column of every number
      PopValues(c, 1);
    } else {
      EXPECT_EQ(c->descTop, depth);
      PopValues(c, 2);
    }
  }
}

TEST_F(ScanTest, NonStringArgumentsAreWrongType) {
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "%d"), kOk);
  EXPECT_EQ(sscanf(ctx, 2, 1), kErrWrongArgType);
}

// --- line readers -------------------------------------------------------------------------

class LineTest : public ContextTest {
 protected:
  MemoryStream stream;
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_EQ(stream.Install(ctx), kOk);
  }
  // fgetl or fgets of the stream (with a maximum when given); the line is
  // popped and returned.
  std::u16string Line(bool strip, double maximum = -1) {
    const int before = Depth();
    EXPECT_EQ(PushRealScalar(ctx, stream.fd), kOk);
    int nargin = 1;
    if (maximum >= 0) {
      EXPECT_EQ(PushRealScalar(ctx, maximum), kOk);
      nargin = 2;
    }
    EXPECT_EQ(ReadTextLine(ctx, nargin, 1, strip), kOk);
    EXPECT_EQ(Depth(), before + 1);
    std::u16string line = TopUnits(ctx);
    PopValues(ctx, 1);
    return line;
  }
  std::vector<double> Fscanf(const char* format) {
    EXPECT_EQ(PushRealScalar(ctx, stream.fd), kOk);
    EXPECT_EQ(PushStringFromBytes(ctx, -1, format), kOk);
    EXPECT_EQ(fscanf(ctx, 2, 1), kOk);
    std::vector<double> v = TopDoubles(ctx);
    PopValues(ctx, 1);
    return v;
  }
};

TEST_F(LineTest, CrLfCrAndLfEachEndOneLine) {
  stream.data = "ab\r\nc\rd\ne";
  EXPECT_EQ(Line(true), u"ab");
  EXPECT_EQ(Line(true), u"c");
  EXPECT_EQ(Line(true), u"d");
  EXPECT_EQ(Line(true), u"e");
  EXPECT_EQ(Line(true), u"");  // end of file is an empty line, not an error
  stream.position = 0;
  EXPECT_EQ(Line(false), u"ab\n");  // one line feed for CR LF
  EXPECT_EQ(Line(false), u"c\n");
}

// Whatever a hook answers to the request for a line read, no byte after a
// line end is lost: only the armed answer with status 0 lets a read take
// more than one byte (whole lines then, in one read each).
TEST_F(LineTest, OnlyAHookThatArmsALineReadIsReadInWholeLines) {
  struct Case {
    const char* hook;
    Status status;
    int32_t value;
    bool keeps;
    bool wholeLines;
  };
  const Case cases[] = {
      {"refuses the request", kErrIllegal, 0, false, false},
      {"answers 0 and leaves the value", kOk, 0, false, false},
      {"answers 0 with another value", kOk, 7, false, false},
      {"arms it with a failing status", kErrNotSupported, kLineReadArmed, false, false},
      {"arms it and keeps to one line", kOk, kLineReadArmed, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook);
    stream.data = "ab\r\nc\rd\ne";
    stream.position = 0;
    stream.reads = 0;
    stream.lineReadStatus = c.status;
    stream.lineReadValue = c.value;
    stream.keepsLineRead = c.keeps;
    for (const char16_t* line : {u"ab", u"c", u"d", u"e", u""}) EXPECT_EQ(Line(true), line);
    if (c.wholeLines) {
      EXPECT_EQ(stream.reads, 6);  // a read a line, and the end found after "e" and alone
    } else {
      EXPECT_GT(stream.reads, static_cast<int>(stream.data.size()));
    }
    stream.position = 0;
    EXPECT_EQ(Line(false), u"ab\n");
    EXPECT_EQ(Line(false), u"c\n");
  }
}

// A hook that arms a line read and then delivers bytes past the line end
// fails the read: the bytes it handed over cannot go back.
TEST_F(LineTest, AHookThatArmsALineReadAndRunsOnFailsTheRead) {
  stream.data = "ab\ncd\n";
  stream.lineReadStatus = kOk;
  stream.lineReadValue = kLineReadArmed;
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  EXPECT_EQ(ReadTextLine(ctx, 1, 1, true), kErrIoErr);
  EXPECT_EQ(Depth(), 1);
  PopValues(ctx, 1);
  stream.data = "ab\r\n";  // a CR LF delivered whole is one line end
  stream.position = 0;
  EXPECT_EQ(Line(true), u"ab");
  EXPECT_EQ(Line(true), u"");
}

TEST_F(LineTest, MaximumCountsCutLinesAndLargeOnesAreBoundedByTheBuffer) {
  stream.data = "abcdef\nxyz\n";
  EXPECT_EQ(Line(true, 4), u"abcd");
  EXPECT_EQ(Line(true, 1e12), u"ef");
  EXPECT_EQ(Line(true, 0), u"");
  EXPECT_EQ(Line(true), u"xyz");
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  ASSERT_EQ(PushRealScalar(ctx, std::nan("")), kOk);
  EXPECT_EQ(ReadTextLine(ctx, 2, 1, true), kErrWrongArgType);
}

TEST_F(LineTest, AReadThatMustWaitIsResumedWhereItStopped) {
  stream.data = "abc\nd";
  stream.stallAt = 2;
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  ASSERT_EQ(ReadTextLine(ctx, 1, 1, true), kCtlRetryLater);
  EXPECT_EQ(Depth(), 3);  // descriptor, line buffer, resume marker
  ASSERT_EQ(ReadTextLine(ctx, 1, 1, true), kOk);
  EXPECT_EQ(Depth(), 1);
  EXPECT_EQ(TopUnits(ctx), u"abc");
}

TEST_F(LineTest, LinesAreDecodedWithTheContextDecoder) {
  ctx->charDecoder = &Utf8CharDecoder;
  stream.data = "h\xC3\xA9\xF0\x9F\x98\x80\r\nz";
  EXPECT_EQ(Line(true), u"h\u00e9\U0001F600");
  EXPECT_EQ(Line(true), u"z");
}

// A line read that may wait: resumed until it ends; the line is popped
// and returned.
std::u16string ReadWholeLine(InterpreterContext* ctx, FileDescriptor fd, bool strip) {
  EXPECT_EQ(PushRealScalar(ctx, fd), kOk);
  Status status = ReadTextLine(ctx, 1, 1, strip);
  while (status == kCtlRetryLater) status = ReadTextLine(ctx, 1, 1, strip);
  EXPECT_EQ(status, kOk);
  std::u16string line = TopUnits(ctx);
  PopValues(ctx, 1);
  return line;
}

// Lines short and long come whole, with the next line after them: read a
// byte at a time or in whole lines, decoded or not (a two-byte character
// every third one then, so that lengths fall across it), ended by any
// line end, with a wait in the middle of the line or none.
TEST_F(LineTest, LinesOfAnyLengthComeWholeAndTheNextLineAfterThem) {
  for (const bool decoded : {false, true}) {
    std::string bytes;
    std::u16string units;
    for (int i = 0; i < 1200; ++i) {
      const bool wide = decoded && i % 3 == 2;
      bytes += wide ? "\xC3\xA9" : std::string(1, static_cast<char>('a' + i % 26));
      units += wide ? u'\u00e9' : static_cast<char16_t>('a' + i % 26);
    }
    ctx->charDecoder = decoded ? &Utf8CharDecoder : nullptr;
    for (const bool armed : {false, true}) {
      for (const size_t length :
           {0, 1, 191, 192, 193, 255, 256, 257, 383, 384, 385, 511, 512, 513, 1200}) {
        for (const char* ending : {"\n", "\r\n", "\r"}) {
          for (const bool waits : {false, true}) {
            SCOPED_TRACE(::testing::Message() << decoded << armed << length << ending << waits);
            std::string text;
            for (size_t i = 0, chars = 0; chars < length; ++chars) {
              const size_t width = decoded && chars % 3 == 2 ? 2 : 1;
              text += bytes.substr(i, width);
              i += width;
            }
            stream.data = text + ending + "next\n";
            stream.position = 0;
            // The wait comes inside the line (right after a CR it would
            // leave its LF for the next read).
            stream.stallAt = waits && length > 0 ? text.size() / 2 + 1 : std::string::npos;
            stream.lineReadStatus = armed ? kOk : kErrIllegal;
            stream.lineReadValue = armed ? kLineReadArmed : 0;
            stream.keepsLineRead = armed;
            EXPECT_EQ(ReadWholeLine(ctx, stream.fd, true), units.substr(0, length));
            EXPECT_EQ(ReadWholeLine(ctx, stream.fd, false), u"next\n");
            EXPECT_EQ(Depth(), 0);
          }
        }
      }
    }
  }
}

// With little free data space a line is cut where the line buffer ends
// (two units a free cell), and the rest comes with the next read.
TEST_F(LineTest, ALineLongerThanTheFreeDataSpaceAllowsIsCutThere) {
  std::string text;
  for (int i = 0; i < 900; ++i) text += static_cast<char>('a' + i % 26);
  for (const int32_t freeCells : {20, 100, 300, 700}) {
    SCOPED_TRACE(freeCells);
    stream.data = text + "\n";
    stream.position = 0;
    // The descriptor argument takes a cell of its own.
    const int32_t rows = FreeDataCells(ctx) - freeCells - 1;
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, rows, 1, &re, nullptr), kOk);
    ASSERT_EQ(FreeDataCells(ctx), freeCells + 1);
    const auto cut =
        static_cast<ptrdiff_t>(std::min<size_t>(2 * static_cast<size_t>(freeCells), text.size()));
    EXPECT_EQ(ReadWholeLine(ctx, stream.fd, true),
              std::u16string(text.begin(), text.begin() + cut));
    PopValues(ctx, 1);
    if (cut < static_cast<ptrdiff_t>(text.size())) {
      EXPECT_EQ(ReadWholeLine(ctx, stream.fd, true),
                std::u16string(text.begin() + cut, text.end()));
    }
    EXPECT_EQ(Depth(), 0);
  }
}

TEST_F(LineTest, FscanfScansOneLinePerCall) {
  stream.data = "1 2 3\r\n4.5\n";
  EXPECT_EQ(Fscanf("%d"), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(Fscanf("%f"), (std::vector<double>{4.5}));
  EXPECT_TRUE(Fscanf("%d").empty());
  EXPECT_EQ(Depth(), 0);
}

TEST_F(LineTest, UnknownDescriptorsAreBadFileIds) {
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  EXPECT_EQ(ReadTextLine(ctx, 1, 1, true), kErrBadFileID);
  EXPECT_EQ(Depth(), 1);
  PopValues(ctx, 1);
  double two[2] = {1, 2};
  double* re = nullptr;
  ASSERT_EQ(AllocMatrix(ctx, 1, 2, &re, nullptr), kOk);
  re[0] = two[0];
  re[1] = two[1];
  EXPECT_EQ(ReadTextLine(ctx, 1, 1, true), kErrNonScalarArg);
}

}  // namespace
}  // namespace kx
