// Binary reading and writing under every precision name, the shaping of
// fread and sread results, and the control builtins over a stream in
// memory (seek origins, failed tells, closing all, measuring the bytes
// left).
#include "engine/streams/fileio_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/machine/args.h"
#include "engine/machine/convert.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "tests/engine/core/context_fixture.h"
#include "tests/engine/core/memory_stream_fixture.h"

namespace kx {
namespace {

using testing::ContextTest;
using testing::MemoryStream;
using testing::TopDoubles;
using testing::TopScalar;
using testing::TopText;

// Fixture that puts a stream in memory behind the builtins. A test pushes the inputs in call
// order, calls a builtin with its input and output counts, and reads the result from the top of
// the stack, where index 0 is the topmost value. Effects on the stream are checked through its
// data, position, requests and closes.
class FileIoTest : public ContextTest {
 protected:
  MemoryStream stream;
  void SetUp() override {
    ContextTest::SetUp();
    // Install works on ctx, so the base set-up has to run first.
    ASSERT_EQ(stream.Install(ctx), kOk);
  }
  // An empty vector makes a 1 by 0 matrix, which the tests use as an empty size argument. A
  // failing ASSERT leaves this helper but not the test that called it.
  void PushRow(const std::vector<double>& values) {
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, 1, static_cast<int32_t>(values.size()), &re, nullptr), kOk);
    for (size_t i = 0; i < values.size(); ++i) re[i] = values[i];
  }
  void PushText(const std::string& text) {
    ASSERT_EQ(PushStringFromBytes(ctx, static_cast<int32_t>(text.size()), text.data()), kOk);
  }
  // Pushes a uint8 row: element size 1, unsigned. The length comes from the string, so zero bytes
  // are kept.
  void PushBytes(const std::string& bytes) {
    const int32_t dims[2] = {1, static_cast<int32_t>(bytes.size())};
    void* data = nullptr;
    ASSERT_EQ(AllocIntegerArray(ctx, 2, dims, 1, true, &data), kOk);
    std::memcpy(data, bytes.data(), bytes.size());
  }
  // The uint8 row on top, as bytes.
  std::string TopBytes() {
    int32_t numel = 0, size = 0;
    void* data = nullptr;
    // EXPECT and not ASSERT, because the fatal form can't be used in a function that returns a
    // value.
    EXPECT_EQ(GetIntegerArrayArg(ctx, 0, nullptr, nullptr, &numel, &size, nullptr, &data), kOk);
    EXPECT_EQ(size, 1);
    return std::string(static_cast<const char*>(data), static_cast<size_t>(numel));
  }
  // For integers the code is the element size, plus 128 when unsigned: int16 gives 2 and uint16
  // gives 130.
  int32_t TopElementCode() { return ReadArrayHeader(DataAt(ctx, 0)).code; }
};

// Little-endian bytes of v in the class of a precision row, reversed for
// the swapped names.
std::string ExpectedBytes(const PrecisionRow& row, double v) {
  // Eight bytes hold the widest class; narrower ones fill the front and the string below takes
  // row.size bytes of it.
  uint8_t b[8] = {};
  if (row.isFloat && row.size == 8) {
    std::memcpy(b, &v, 8);
  } else if (row.isFloat) {
    const float f = static_cast<float>(v);
    std::memcpy(b, &f, 4);
  } else {
    const int64_t i = static_cast<int64_t>(v);
    // On a little-endian host the low bytes come first, so -2 as int16 becomes FE FF.
    std::memcpy(b, &i, row.size);  // the low bytes of the two's complement
  }
  std::string s(reinterpret_cast<char*>(b), row.size);
  // For the value 1 in two bytes, 01 00 turns into 00 01.
  if (row.swap) s.assign(s.rbegin(), s.rend());
  return s;
}

// Gives three values that fit the row's class but would show a mix-up with another one. Read as
// signed, 200 in one byte would be -56 and 40000 in two bytes -25536; 1e300 is beyond the range of
// a float, while 3e38 is just inside it. The isChar test comes first, so character rows get
// letters whatever their other fields say.
std::vector<double> ValuesFor(const PrecisionRow& row) {
  if (row.isChar) return {65, 66, 120};
  if (row.isFloat) return {1.5, -2.25, row.size == 8 ? 1e300 : 3e38};
  if (row.isUnsigned) return {1, 2, row.size == 1 ? 200.0 : 40000.0};
  return {1, -2, 100};
}

TEST_F(FileIoTest, EveryPrecisionNameWritesItsBytesAndReadsThemBack) {
  int rows = 0;
  // The table ends with a row whose name is empty; the rows passed on the way are counted for the
  // check after the loop.
  for (const PrecisionRow* row = kPrecisionTable; row->name[0] != 0; ++row, ++rows) {
    SCOPED_TRACE(row->name);
    const std::vector<double> values = ValuesFor(*row);
    PushRow(values);
    PushText(row->name);
    // The byte row takes the place of the two inputs and stays on the stack, where it becomes the
    // source of the read below.
    ASSERT_EQ(WriteBinaryData(ctx, 2, 1, BinaryWriteTarget::kByteRow), kOk);
    std::string expected;
    for (double v : values) expected += ExpectedBytes(*row, v);
    ASSERT_EQ(TopBytes(), expected);

    // The bytes read back as a column, keeping the class with "*".
    ASSERT_EQ(PushRealScalar(ctx, INFINITY), kOk);
    // The star asks for a result in the class of the precision; without it the tests below get
    // doubles.
    PushText(std::string("*") + row->name);
    ASSERT_EQ(ReadBinaryData(ctx, 3, 2, BinaryReadSource::kValue), kOk);
    double count = 0;
    // With two outputs the data lies on top at index 0 and the element count below it at index 1.
    ASSERT_EQ(GetRealScalarArg(ctx, 1, &count), kOk);
    EXPECT_EQ(count, 3);
    if (row->isChar) {
      EXPECT_EQ(TopText(ctx), "ABx");  // a char row
    } else if (row->isFloat && row->size == 8) {
      EXPECT_EQ(TopDoubles(ctx), values);
    } else {
      const int32_t code = TopElementCode();
      if (row->isFloat) {
        EXPECT_EQ(code, kElemSingle);
      } else {
        EXPECT_EQ(code, row->size + (row->isUnsigned ? 128 : 0));
      }
      // TopDoubles needs doubles, so integers and singles are converted after their class has been
      // checked.
      ASSERT_EQ(ConvertArgToFloatClass(ctx, 0, false, nullptr), kOk);
      std::vector<double> expectedValues = values;
      // 3e38 has no exact float, so the expected value takes the same rounding. 1.5 and -2.25 are
      // exact in binary and need none.
      if (row->isFloat) expectedValues[2] = static_cast<float>(values[2]);
      EXPECT_EQ(TopDoubles(ctx), expectedValues);
    }
    // Removes data and count, so the next row starts from the same stack.
    PopValues(ctx, 2);
  }
  // Ties the end mark to the declared size: an empty name in the middle of the table would end the
  // loop early and show here.
  EXPECT_EQ(rows, kPrecisionRows);
}

TEST_F(FileIoTest, SreadShapesRowsFirstAndDropsIncompleteRows) {
  PushText("ABCD");
  ASSERT_EQ(ReadBinaryData(ctx, 1, 1, BinaryReadSource::kValue), kOk);
  int32_t rows = 0, cols = 0;
  // Without a size, all four characters come back as doubles in one column.
  EXPECT_EQ(TopDoubles(ctx, &rows, &cols), (std::vector<double>{65, 66, 67, 68}));
  EXPECT_EQ(cols, 1);
  PopValues(ctx, 1);

  PushText("ABCD");
  // The size is rows, then columns; the elements keep the order of the input.
  PushRow({2, 2});
  ASSERT_EQ(ReadBinaryData(ctx, 2, 1, BinaryReadSource::kValue), kOk);
  EXPECT_EQ(TopDoubles(ctx, &rows, &cols), (std::vector<double>{65, 66, 67, 68}));
  EXPECT_EQ(rows, 2);
  PopValues(ctx, 1);

  PushText("ABCD");
  // A single number limits the count, so C and D are left out. With "*uchar" the two elements
  // become a char array and not numbers.
  PushRow({2});
  PushText("*uchar");
  ASSERT_EQ(ReadBinaryData(ctx, 3, 1, BinaryReadSource::kValue), kOk);
  EXPECT_EQ(TopText(ctx), "AB");
  EXPECT_EQ(Desc(0).aux, kBlockCharArray);
  PopValues(ctx, 1);

  PushBytes(std::string("\x01\x02", 2));
  // An empty size sets no limit. The bytes 01 02 make one uint16, low byte first: 2 * 256 + 1 =
  // 513.
  PushRow({});
  PushText("uint16");
  ASSERT_EQ(ReadBinaryData(ctx, 3, 1, BinaryReadSource::kValue), kOk);
  EXPECT_EQ(TopScalar(ctx), 513);
  PopValues(ctx, 1);
  PushBytes(std::string("\x01\x02", 2));
  PushRow({});
  // The suffix ";b" takes the high byte first, so the same bytes give 1 * 256 + 2 = 258.
  PushText("uint16;b");
  ASSERT_EQ(ReadBinaryData(ctx, 3, 1, BinaryReadSource::kValue), kOk);
  EXPECT_EQ(TopScalar(ctx), 258);
  PopValues(ctx, 1);

  PushText("ABC");
  ASSERT_EQ(PushRealScalar(ctx, INFINITY), kOk);
  // Three bytes hold one whole int16, made of A (0x41) and B (0x42) as 0x4241. The C is half an
  // element: it is neither returned nor counted.
  PushText("int16");
  ASSERT_EQ(ReadBinaryData(ctx, 3, 2, BinaryReadSource::kValue), kOk);
  EXPECT_EQ(TopScalar(ctx), 0x4241);
  double count = 0;
  ASSERT_EQ(GetRealScalarArg(ctx, 1, &count), kOk);
  EXPECT_EQ(count, 1);
  PopValues(ctx, 2);
  EXPECT_EQ(Depth(), 0);
}

TEST_F(FileIoTest, WritersGiveBytesCharsAndElementCounts) {
  // 258 is 0x0102, so its two bytes show the byte order: 02 01 here, and 01 02 with ";b" below.
  PushRow({258});
  PushText("uint16");
  ASSERT_EQ(WriteBinaryData(ctx, 2, 1, BinaryWriteTarget::kByteRow), kOk);
  EXPECT_EQ(TopBytes(), std::string("\x02\x01", 2));
  PopValues(ctx, 1);
  PushRow({258});
  PushText("uint16;b");
  ASSERT_EQ(WriteBinaryData(ctx, 2, 1, BinaryWriteTarget::kByteRow), kOk);
  EXPECT_EQ(TopBytes(), std::string("\x01\x02", 2));
  PopValues(ctx, 1);
  PushRow({65});
  // Without a precision the elements are written as single bytes; the target decides whether the
  // row is chars or uint8.
  ASSERT_EQ(WriteBinaryData(ctx, 1, 1, BinaryWriteTarget::kCharRow), kOk);
  EXPECT_EQ(TopText(ctx), "A");
  PopValues(ctx, 1);
  PushRow({300, -5, 2.6});  // truncated and wrapped, as every conversion to uint8
  ASSERT_EQ(WriteBinaryData(ctx, 1, 1, BinaryWriteTarget::kByteRow), kOk);
  // 300 - 256 = 44 is 0x2c, -5 + 256 = 251 is 0xfb, and 2.6 loses its fraction.
  EXPECT_EQ(TopBytes(), std::string("\x2c\xfb\x02", 3));
  PopValues(ctx, 1);

  // For the stream target the descriptor comes first, below the data and the precision.
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  PushRow({1, 2, 3});
  PushText("int32");
  ASSERT_EQ(WriteBinaryData(ctx, 3, 1, BinaryWriteTarget::kStream), kOk);
  EXPECT_EQ(TopScalar(ctx), 3);  // elements, not bytes
  // Three int32 elements take 3 * 4 = 12 bytes.
  EXPECT_EQ(stream.data.size(), 12u);
  PopValues(ctx, 1);
  EXPECT_EQ(Depth(), 0);
}

TEST_F(FileIoTest, FreadReadsWholeElementsAndWaitsOrEndsCleanly) {
  // Two whole int16 and one odd byte. The length is given because the literal contains zero bytes,
  // at which the plain constructor would stop.
  stream.data = std::string("\x01\x00\x02\x00\x03", 5);
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  ASSERT_EQ(PushRealScalar(ctx, INFINITY), kOk);
  PushText("int16");
  ASSERT_EQ(ReadBinaryData(ctx, 3, 2, BinaryReadSource::kStream), kOk);
  EXPECT_EQ(TopDoubles(ctx), (std::vector<double>{1, 2}));
  // The control hook is told before the first raw read, so this request must stand at the front of
  // the log.
  EXPECT_EQ(stream.requests.front().first, IocBeforeRawRead);
  PopValues(ctx, 2);

  // Nothing left: end of file.
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  EXPECT_EQ(ReadBinaryData(ctx, 1, 1, BinaryReadSource::kStream), kErrEof);
  // A failed call leaves its inputs to the caller, so whatever is on the stack is cleared.
  PopValues(ctx, Depth());

  // A size of 0 reads nothing.
  const int reads = stream.reads;
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 0), kOk);
  ASSERT_EQ(ReadBinaryData(ctx, 2, 2, BinaryReadSource::kStream), kOk);
  EXPECT_EQ(Desc(0).cells, 0);  // []
  // Starts at -1, so the 0 checked below must come from the call.
  double count = -1;
  ASSERT_EQ(GetRealScalarArg(ctx, 1, &count), kOk);
  EXPECT_EQ(count, 0);
  // The stream is at its end, where the call above got an end-of-file error; an unchanged read
  // count shows that a size of 0 doesn't reach the stream at all.
  EXPECT_EQ(stream.reads, reads);
}

TEST_F(FileIoTest, FreadShapesByRowsAndColumns) {
  stream.data = "ABCDEF";
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  // Takes four of the six bytes. The next call goes on from there and finds E and F.
  PushRow({2, 2});
  ASSERT_EQ(ReadBinaryData(ctx, 2, 1, BinaryReadSource::kStream), kOk);
  int32_t rows = 0, cols = 0;
  EXPECT_EQ(TopDoubles(ctx, &rows, &cols), (std::vector<double>{65, 66, 67, 68}));
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 2);
  PopValues(ctx, 1);
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  PushRow({5});  // only two bytes are left
  ASSERT_EQ(ReadBinaryData(ctx, 2, 1, BinaryReadSource::kStream), kOk);
  // Asking for more elements than are left is no error: the result is as short as the data.
  EXPECT_EQ(TopDoubles(ctx), (std::vector<double>{69, 70}));
  PopValues(ctx, 1);
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  // A size has at most two numbers here; a third is refused.
  PushRow({1, 2, 3});
  EXPECT_EQ(ReadBinaryData(ctx, 2, 1, BinaryReadSource::kStream), kErrBadSize);
}

TEST_F(FileIoTest, PrecisionNamesAreExactAndBounded) {
  // Names match by case and to the last character. The twelve-letter name fails for its length,
  // with another status than a short name that isn't in the table.
  const struct {
    const char* name;
    Status status;
  } cases[] = {
      {"int7", kErrUnknownOpt},          {"UINT8", kErrUnknownOpt}, {"uint16;bb", kErrUnknownOpt},
      {"abcdefghijkl", kErrObjTooLarge}, {"*int8", kErrUnknownOpt},  // no "*" when writing
  };
  for (const auto& c : cases) {
    PushRow({1});
    PushText(c.name);
    EXPECT_EQ(WriteBinaryData(ctx, 2, 1, BinaryWriteTarget::kByteRow), c.status) << c.name;
    PopValues(ctx, Depth());
  }
  PushRow({1});
  PushRow({1});
  EXPECT_EQ(WriteBinaryData(ctx, 2, 1, BinaryWriteTarget::kByteRow),
            kErrWrongType);  // a precision must be text
  PopValues(ctx, Depth());
  // An int16 row: neither bytes nor text, so its class alone decides, and the elements need no
  // values.
  const int32_t dims[2] = {1, 2};
  void* data = nullptr;
  ASSERT_EQ(AllocIntegerArray(ctx, 2, dims, 2, false, &data), kOk);
  EXPECT_EQ(ReadBinaryData(ctx, 1, 1, BinaryReadSource::kValue),
            kErrWrongType);  // sread takes bytes or text
}

TEST_F(FileIoTest, SeekTakesTheFirstLetterOfItsOrigin) {
  stream.data = "0123456789";
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  ASSERT_EQ(PushRealScalar(ctx, -3), kOk);
  PushText("eof");
  ASSERT_EQ(SeekStream(ctx, 3, 1), kOk);
  EXPECT_EQ(TopScalar(ctx), 0);
  // The request carries the offset as given, and the hook turns it into a position: 10 - 3 = 7.
  EXPECT_EQ(stream.requests.back(), std::make_pair(int32_t{IocSeekEnd}, int32_t{-3}));
  EXPECT_EQ(stream.position, 7u);
  PopValues(ctx, 1);

  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 0), kOk);
  PushText("x");
  // No origin begins with x, which is an error of the call itself and not a failed seek, so it
  // doesn't become -1.
  EXPECT_EQ(SeekStream(ctx, 3, 1), kErrUnknownOpt);
  PopValues(ctx, Depth());

  // A failed seek is -1 with an output and passes silently without one.
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  // Without an origin, -50 would lead to a place before the start of the data.
  ASSERT_EQ(PushRealScalar(ctx, -50), kOk);
  ASSERT_EQ(SeekStream(ctx, 2, 1), kOk);
  EXPECT_EQ(TopScalar(ctx), -1);
  PopValues(ctx, 1);
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  ASSERT_EQ(PushRealScalar(ctx, -50), kOk);
  ASSERT_EQ(SeekStream(ctx, 2, 0), kOk);
  EXPECT_EQ(Depth(), 0);

  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  ASSERT_EQ(SeekStream(ctx, 1, 0), kOk);  // frewind
  EXPECT_EQ(stream.position, 0u);
}

TEST_F(FileIoTest, TellFeofAndAvailableBytes) {
  stream.data = "0123456789";
  stream.position = 4;
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  ASSERT_EQ(ftell(ctx, 1, 1), kOk);
  EXPECT_EQ(TopScalar(ctx), 4);
  PopValues(ctx, 1);

  // A hook that cannot tell the bytes available has them measured.
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  // Ten bytes with the position at 4 leave 6. Measuring may move the position, so the check below
  // makes sure that it is back at 4.
  ASSERT_EQ(fionread(ctx, 1, 1, nullptr), kOk);
  EXPECT_EQ(TopScalar(ctx), 6);
  EXPECT_EQ(stream.position, 4u);
  PopValues(ctx, 1);

  // When the stream is known but can't tell its position, ftell answers -1. A descriptor that no
  // stream serves, such as 7777 below, is an error instead.
  stream.tellAnswer = kErrIoErr;
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  ASSERT_EQ(ftell(ctx, 1, 1), kOk);
  EXPECT_EQ(TopScalar(ctx), -1);
  PopValues(ctx, 1);
  ASSERT_EQ(PushRealScalar(ctx, 7777), kOk);
  EXPECT_EQ(ftell(ctx, 1, 1), kErrBadFileID);
  PopValues(ctx, Depth());

  // Ten bytes of data, so position 10 is the end.
  stream.position = 10;
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  ASSERT_EQ(feof(ctx, 1, 1), kOk);
  EXPECT_EQ(Desc(0).aux, kBlockLogicalArray);
  bool atEnd = false;
  ASSERT_EQ(GetBooleanArg(ctx, 0, &atEnd), kOk);
  EXPECT_TRUE(atEnd);
}

TEST_F(FileIoTest, FcloseTakesADescriptorOrExactlyAll) {
  PushText("ALL");
  EXPECT_EQ(fclose(ctx, 1, 0), kErrUnknownOpt);
  PopValues(ctx, 1);
  PushText("all");
  ASSERT_EQ(fclose(ctx, 1, 0), kOk);
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  // An output count of -1 leaves a void value on the stack, which has to be popped, whereas 0
  // leaves nothing.
  ASSERT_EQ(fclose(ctx, 1, -1), kOk);
  EXPECT_EQ(Desc(0).flags, kFlagVoid);
  PopValues(ctx, 1);
  // "all" reaches the hook as descriptor -1. The refused "ALL" left no entry.
  EXPECT_EQ(stream.closes, (std::vector<int>{-1, stream.fd}));
  ASSERT_EQ(PushRealScalar(ctx, 1.5), kOk);
  // A fraction is refused for its type, before any stream is looked up; 5 below is a valid number
  // that no stream serves.
  EXPECT_EQ(fclose(ctx, 1, 0), kErrWrongArgType);
  PopValues(ctx, 1);
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  EXPECT_EQ(fclose(ctx, 1, 0), kErrBadFileID);
}

TEST_F(FileIoTest, FlushAndClearReachTheHook) {
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  ASSERT_EQ(fflush(ctx, 1, 0), kOk);
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  ASSERT_EQ(clc(ctx, 1, 0), kOk);
  // One request from each builtin, in call order.
  ASSERT_EQ(stream.requests.size(), 2u);
  EXPECT_EQ(stream.requests[0].first, IocFlush);
  EXPECT_EQ(stream.requests[1].first, IocClear);
  EXPECT_EQ(clc(ctx, 0, 0), kErrBadFileID);  // descriptor 1 has no control hook here
}

// The hooks a stream operation runs are found again after every library
// installed: a stream added later serves its descriptor, and a newer hook
// for a served descriptor comes first, as a scan of the records finds it.
TEST_F(FileIoTest, HooksInstalledAfterUseServeTheirStreams) {
  // Writes once before the other installs, so that hooks already found for this descriptor would
  // be stale if they were kept.
  ASSERT_EQ(StreamWrite(ctx, stream.fd, "ab", 2), kOk);
  MemoryStream later;
  // The descriptor is set before Install and differs from the first stream's, so the write below
  // is refused until the hook is there.
  later.fd = 2048;
  EXPECT_EQ(StreamWrite(ctx, later.fd, "cd", 2), kErrBadFileID);
  ASSERT_EQ(later.Install(ctx), kOk);
  EXPECT_EQ(StreamWrite(ctx, later.fd, "cd", 2), kOk);
  MemoryStream newer;  // the first stream's descriptor
  ASSERT_EQ(newer.Install(ctx), kOk);
  EXPECT_EQ(StreamWrite(ctx, stream.fd, "ef", 2), kOk);
  // The first stream keeps just the bytes written before the newer hook took over its descriptor.
  EXPECT_EQ(stream.data, "ab");
  EXPECT_EQ(later.data, "cd");
  EXPECT_EQ(newer.data, "ef");
}

}  // namespace
}  // namespace kx
