// Char rows pushed from every text form, text buffers finished in place, and
// char arguments read back.
#include "engine/machine/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/text_kernels/unicode.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

using TextTest = testing::ContextTest;

// Header words of the value at a position.
std::vector<int32_t> HeaderWords(InterpreterContext* ctx, int position) {
  // The header fills the first two 8-byte cells as four 32-bit words. For the two-dimensional rows
  // used here the last two words are the row and column counts.
  const int32_t* w = reinterpret_cast<const int32_t*>(DataAt(ctx, position));
  return {w[0], w[1], w[2], w[3]};
}

std::u16string RowUnits(InterpreterContext* ctx, int position) {
  const int32_t* w = reinterpret_cast<const int32_t*>(DataAt(ctx, position));
  // The unit count is taken from the header alone. An empty row is 0x0, so the product is 0 and
  // the copy below moves nothing.
  const int32_t n = w[2] * w[3];
  std::u16string s(static_cast<size_t>(n), u'\0');
  // The units start two cells in, right after the 16 header bytes, and take two bytes each.
  std::memcpy(s.data(), DataAt(ctx, position) + 2, static_cast<size_t>(n) * 2);
  return s;
}

std::vector<uint8_t> ValueBytes(InterpreterContext* ctx, int position) {
  const ValueDescriptor* d = DescAt(ctx, position);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(DataAt(ctx, position));
  // A descriptor counts 8-byte cells, so the copy holds the header and the unused bytes at the end
  // of the last cell as well as the text. The count is widened to 64 bits before it is multiplied.
  return std::vector<uint8_t>(p, p + int64_t{d->cells} * 8);
}

// Expects two values to have identical descriptors and cells.
void ExpectIdentical(InterpreterContext* ctx, int p, int q) {
  const ValueDescriptor a = *DescAt(ctx, p);
  const ValueDescriptor b = *DescAt(ctx, q);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.cells, b.cells);
  EXPECT_EQ(a.aux, b.aux);
  // Because whole cells are compared, two rows with the same text still differ if one has stale
  // bytes after its last unit. Tests use this to check that tails are cleared.
  EXPECT_EQ(ValueBytes(ctx, p), ValueBytes(ctx, q));
}
void ExpectTopTwoIdentical(InterpreterContext* ctx) { ExpectIdentical(ctx, 0, 1); }

// Fills the data stack so that exactly `cells` cells stay free.
void LeaveFreeCells(InterpreterContext* ctx, int32_t cells) {
  // The filler is itself a value on the stack, so whatever was on top before moves to position 1.
  // A failed assertion here ends only this helper, not the test that called it.
  const int64_t fill = FreeDataCells(ctx) - cells;
  ASSERT_GE(fill, 1);
  ASSERT_EQ(AllocTypedBlock(ctx, fill * 8, kBlockRawBytes, nullptr), kOk);
  // Confirms that the block took exactly its payload in cells, with no header added; the sizes
  // worked out in the tests depend on this.
  ASSERT_EQ(FreeDataCells(ctx), cells);
}

// The first heap cell lies right after the data stack's capacity: it must
// never change through a data-stack operation.
uint64_t CellAfterDataStack(InterpreterContext* ctx) {
  uint64_t v;
  // Reading the cell as raw bits makes the later comparison exact, even if the bits happen to form
  // a NaN, which would never equal itself as a double.
  std::memcpy(&v, ctx->dataBase + ctx->dataCapacity, 8);
  return v;
}

// --- pushing text -------------------------------------------------------------------

TEST_F(TextTest, PushStringFromBytesMakesOneUnitPerByte) {
  // A length of -1 takes the text up to its terminator. Three units of two bytes fit in one cell,
  // so with the two header cells the value has 3.
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "abc"), kOk);
  EXPECT_EQ(Desc(0).flags, kFlagTypedBlock);
  EXPECT_EQ(Desc(0).cells, 3);
  EXPECT_EQ(Desc(0).aux, kBlockCharArray);
  EXPECT_EQ(HeaderWords(ctx, 0), (std::vector<int32_t>{130, 2, 1, 3}));
  EXPECT_EQ(RowUnits(ctx, 0), u"abc");
  // The three units use 6 of the cell's 8 bytes; the last two must be zero for byte-wise
  // comparison of rows to work.
  const uint8_t* tail = reinterpret_cast<const uint8_t*>(DataAt(ctx, 0) + 2) + 6;
  EXPECT_EQ(tail[0], 0);
  EXPECT_EQ(tail[1], 0);

  // An explicit length of 0 wins over the text. The result is a 0x0 array, not 1x0, and consists
  // of the header cells alone.
  ASSERT_EQ(PushStringFromBytes(ctx, 0, "ignored"), kOk);
  EXPECT_EQ(Desc(0).cells, 2);
  EXPECT_EQ(HeaderWords(ctx, 0), (std::vector<int32_t>{130, 2, 0, 0}));

  // A byte above 127 must become the unit 233 and not a sign-extended value, which matters where
  // plain char is signed. The array has no terminator, so the length has to be passed.
  const char high[] = {static_cast<char>(233), 'x'};
  ASSERT_EQ(PushStringFromBytes(ctx, 2, high), kOk);
  EXPECT_EQ(RowUnits(ctx, 0), std::u16string({233, u'x'}));

  // Of the negative lengths, -1 has a meaning and -2 is refused. The depth stays at the three rows
  // pushed above.
  EXPECT_EQ(PushStringFromBytes(ctx, -2, "abc"), kErrBadArg);
  EXPECT_EQ(Depth(), 3);
}

TEST_F(TextTest, PushStringFromWideCopiesUnits) {
  ASSERT_EQ(PushStringFromWide(ctx, -1, u"h\u00e9\u4e00"), kOk);
  EXPECT_EQ(RowUnits(ctx, 0), u"h\u00e9\u4e00");
  // An explicit length stops the copy before the terminator, here after two of three units.
  ASSERT_EQ(PushStringFromWide(ctx, 2, u"xyz"), kOk);
  EXPECT_EQ(RowUnits(ctx, 0), u"xy");
}

TEST_F(TextTest, PushStringFromUtf8Decodes) {
  struct Case {
    std::string bytes;
    std::u16string units;
  };
  // The surrogate pair comes from 0x1F600 - 0x10000 = 0xF600: the upper ten bits, 0x3D, give
  // 0xD83D and the lower ten, 0x200, give 0xDE00.
  const Case cases[] = {
      {"\xC3\xA9", u"\u00e9"},                                 // two bytes, one unit 233
      {"\xF0\x9F\x98\x80", std::u16string({0xD83D, 0xDE00})},  // U+1F600: a surrogate pair
      {"a\xFF"
       "b",
       u"ab"},  // an invalid byte is skipped
      {"\xE2\x82\xAC!", u"\u20ac!"},
      {"", u""},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, so that working space left below or above the finished row would
    // show up as a difference in the data top.
    const int32_t dataTop = ctx->dataTop;
    ASSERT_EQ(PushStringFromUtf8(ctx, static_cast<int32_t>(c.bytes.size()), c.bytes.data()), kOk);
    EXPECT_EQ(Depth(), 1);
    EXPECT_EQ(RowUnits(ctx, 0), c.units);
    // Only the finished row remains, and it is the row a plain push makes.
    EXPECT_EQ(ctx->dataTop - dataTop, Desc(0).cells);
    ASSERT_EQ(PushStringFromWide(ctx, static_cast<int32_t>(c.units.size()), c.units.data()), kOk);
    ExpectTopTwoIdentical(ctx);
    // Removes the decoded row and its reference, since the next case expects a depth of 1 after
    // its own push.
    PopValues(ctx, 2);
  }
}

TEST_F(TextTest, PushStringFromNativeUsesTheHostDecoder) {
  // Without a decoder each byte is one unit.
  ASSERT_EQ(PushStringFromNative(ctx, -1, "\xC3\xA9"), kOk);
  EXPECT_EQ(RowUnits(ctx, 0), std::u16string({0xC3, 0xA9}));
  PopValues(ctx, 1);

  // With a decoder installed in the context, the same kind of call has to join several bytes into
  // one character, and the row must match the direct UTF-8 push down to its padding.
  ctx->charDecoder = Utf8CharDecoder;
  const char* emoji = "\xF0\x9F\x98\x80";
  ASSERT_EQ(PushStringFromNative(ctx, 4, emoji), kOk);
  ASSERT_EQ(PushStringFromUtf8(ctx, 4, emoji), kOk);
  EXPECT_EQ(RowUnits(ctx, 0), std::u16string({0xD83D, 0xDE00}));
  ExpectTopTwoIdentical(ctx);
}

TEST_F(TextTest, FailedTextPushLeavesTheStacksUnchanged) {
  // The finished row would need only 2 + 100 / 4 = 27 cells and would fit in 40. The overflow
  // expected below therefore comes from the larger working space that decoding takes.
  LeaveFreeCells(ctx, 40);
  const int32_t depth = Depth();
  const int32_t dataTop = ctx->dataTop;
  std::string ascii(100, 'a');
  EXPECT_EQ(PushStringFromUtf8(ctx, 100, ascii.data()), kErrDataOverflow);
  EXPECT_EQ(Depth(), depth);
  EXPECT_EQ(ctx->dataTop, dataTop);
}

// --- buffers -------------------------------------------------------------------------------

TEST_F(TextTest, BufferSizesFollowTheFreeSpace) {
  LeaveFreeCells(ctx, 100);
  int32_t length = -1;
  char16_t* units = nullptr;
  ASSERT_EQ(PushCharBuffer(ctx, &length, &units), kOk);
  // Of the 100 free cells, 2 go to the header and 4 stay free; the other 94 hold 4 units each,
  // which makes 376.
  EXPECT_EQ(length, 376);
  EXPECT_EQ(Desc(0).cells, 2 + 376 / 4);
  EXPECT_EQ(units, reinterpret_cast<char16_t*>(DataAt(ctx, 0) + 2));
  PopValues(ctx, 1);

  // The length is both input and output, so it is set again before each call. With -2 the text
  // gets 50 cells, half of the 100 free ones, hence 200 units.
  length = -2;
  ASSERT_EQ(PushCharBuffer(ctx, &length, &units), kOk);
  EXPECT_EQ(length, 200);
  PopValues(ctx, 1);

  uint8_t* bytes = nullptr;
  length = -1;
  ASSERT_EQ(PushByteBuffer(ctx, &length, &bytes), kOk);
  // The same 94 cells as for the char buffer, but reported in bytes: 94 * 8 = 752.
  EXPECT_EQ(length, 752);
  PopValues(ctx, 1);

  length = 10;  // an explicit length is kept as units
  ASSERT_EQ(PushByteBuffer(ctx, &length, &bytes), kOk);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(HeaderWords(ctx, 0), (std::vector<int32_t>{130, 2, 1, 10}));
  PopValues(ctx, 1);

  length = -3;
  EXPECT_EQ(PushCharBuffer(ctx, &length, &units), kErrBadArg);
}

TEST_F(TextTest, FinishByteBufferWidensInPlace) {
  // Forty units reserve 80 bytes, which the 6 text bytes and the 74 stale ones below fill
  // completely.
  int32_t length = 40;
  uint8_t* bytes = nullptr;
  ASSERT_EQ(PushByteBuffer(ctx, &length, &bytes), kOk);
  // The buffer is the top value, so its first cell is the data top less its own cells. Finishing
  // must keep this start and move only the top.
  const int32_t start = ctx->dataTop - Desc(0).cells;
  std::memcpy(bytes, "hello\xE9", 6);
  std::memset(bytes + 6, 0x55, 74);  // stale bytes beyond the text
  ASSERT_EQ(FinishByteBuffer(ctx, 6), kOk);
  EXPECT_EQ(Depth(), 1);
  // Six units need two cells after the two of the header. They use 12 of those 16 bytes, and the
  // last 4 must be cleared of the stale pattern.
  EXPECT_EQ(ctx->dataTop, start + 2 + 2);
  EXPECT_EQ(RowUnits(ctx, 0), std::u16string({'h', 'e', 'l', 'l', 'o', 0xE9}));
  ASSERT_EQ(PushStringFromWide(ctx, -1, u"hello\u00e9"), kOk);
  ExpectTopTwoIdentical(ctx);  // the tail of the last cell is zero
}

TEST_F(TextTest, FinishByteBufferRefusesARowBeyondTheDataStack) {
  LeaveFreeCells(ctx, 100);
  int32_t length = -1;
  uint8_t* bytes = nullptr;
  ASSERT_EQ(PushByteBuffer(ctx, &length, &bytes), kOk);
  // This is a capacity in bytes. Each byte becomes a two-byte unit when the buffer is finished, so
  // a full buffer needs about twice its room.
  ASSERT_EQ(length, 752);
  std::memset(bytes, 'z', 752);
  const uint64_t guard = CellAfterDataStack(ctx);
  const int32_t dataTop = ctx->dataTop;
  // A refused call must leave the buffer as it was, because the last call of this test finishes
  // the same buffer with a smaller count.
  const std::vector<uint8_t> before = ValueBytes(ctx, 0);

  // 752 units need 2 + 188 cells, 393 need 2 + 99: more than the 100 cells
  // from the buffer's start to the end of the data stack.
  EXPECT_EQ(FinishByteBuffer(ctx, 752), kErrDataOverflow);
  // The smallest count that fails: 393 lies well within the 752 bytes of the buffer, so it is the
  // size of the widened row that decides, not the byte count.
  EXPECT_EQ(FinishByteBuffer(ctx, 393), kErrDataOverflow);
  EXPECT_EQ(ctx->dataTop, dataTop);
  EXPECT_EQ(ValueBytes(ctx, 0), before);
  EXPECT_EQ(CellAfterDataStack(ctx), guard);

  // 392 units fill those 100 cells exactly.
  ASSERT_EQ(FinishByteBuffer(ctx, 392), kOk);
  // The buffer itself had 96 cells, so finishing may also enlarge the value, here into the four
  // cells that were left free behind it.
  EXPECT_EQ(Desc(0).cells, 100);
  EXPECT_EQ(ctx->dataTop, ctx->dataCapacity);
  EXPECT_EQ(RowUnits(ctx, 0), std::u16string(392, u'z'));
  EXPECT_EQ(CellAfterDataStack(ctx), guard);
}

TEST_F(TextTest, FinishByteBufferRejectsBadCounts) {
  int32_t length = 4;
  uint8_t* bytes = nullptr;
  ASSERT_EQ(PushByteBuffer(ctx, &length, &bytes), kOk);
  EXPECT_EQ(FinishByteBuffer(ctx, -1), kErrBadArg);
  EXPECT_EQ(FinishByteBuffer(ctx, 9), kErrBadArg);  // the buffer holds 8 bytes
  ASSERT_EQ(PushRealScalar(ctx, 1.0), kOk);
  EXPECT_EQ(FinishByteBuffer(ctx, 1), kErrWrongType);
}

TEST_F(TextTest, TruncateTopCharRowZeroesTheTail) {
  // Nine units take three text cells. After the cut to three, the old fourth unit still shares the
  // first text cell and has to be zeroed, while the other two cells are given back.
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "abcdefghi"), kOk);
  ASSERT_EQ(TruncateTopCharRow(ctx, 3), kOk);
  EXPECT_EQ(Desc(0).cells, 3);
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "abc"), kOk);
  ExpectTopTwoIdentical(ctx);
  PopValues(ctx, 1);

  // Cutting to nothing must also change the header to the 0x0 form of an empty push, or the
  // comparison with one would fail.
  ASSERT_EQ(TruncateTopCharRow(ctx, 0), kOk);
  ASSERT_EQ(PushStringFromBytes(ctx, 0, ""), kOk);
  ExpectTopTwoIdentical(ctx);
  PopValues(ctx, 1);

  // The row is empty by now, so 1 is more than it holds: truncation never lengthens a row.
  EXPECT_EQ(TruncateTopCharRow(ctx, 1), kErrBadArg);
  EXPECT_EQ(TruncateTopCharRow(ctx, -1), kErrBadArg);
  ASSERT_EQ(PushLogicalScalar(ctx, 1), kOk);
  EXPECT_EQ(TruncateTopCharRow(ctx, 0), kErrWrongType);
}

TEST_F(TextTest, FinishUtf8BufferReplacesTheBuffer) {
  int32_t length = -1;
  uint8_t* bytes = nullptr;
  ASSERT_EQ(PushByteBuffer(ctx, &length, &bytes), kOk);
  const char* text = "x\xC3\xA9\xF0\x9F\x98\x80\x80y";  // the lone 0x80 is skipped
  std::memcpy(bytes, text, 9);
  ASSERT_EQ(FinishUtf8Buffer(ctx, 9), kOk);
  // The decoded row takes the buffer's place, so no second value remains. Nine bytes give five
  // units: one each for x, the two-byte character and y, and two for the four-byte character.
  EXPECT_EQ(Depth(), 1);
  EXPECT_EQ(RowUnits(ctx, 0), std::u16string({'x', 0xE9, 0xD83D, 0xDE00, 'y'}));
  // RowUnits returns a temporary string, which lives until the end of the full expression, so its
  // pointer stays valid throughout the call.
  ASSERT_EQ(PushStringFromWide(ctx, 5, RowUnits(ctx, 0).data()), kOk);
  ExpectTopTwoIdentical(ctx);
}

TEST_F(TextTest, FinishUtf8BufferWithoutRoomGivesOverflow) {
  LeaveFreeCells(ctx, 100);
  int32_t length = -1;
  uint8_t* bytes = nullptr;
  ASSERT_EQ(PushByteBuffer(ctx, &length, &bytes), kOk);
  // The 700 ASCII bytes would become a row of 2 + 175 cells, more than the 100 there were at the
  // start.
  std::memset(bytes, 'a', 700);
  const uint64_t guard = CellAfterDataStack(ctx);
  // The 700 bytes keep 90 cells; the decoding buffer gets the 10 cells left.
  EXPECT_EQ(FinishUtf8Buffer(ctx, 700), kErrDataOverflow);
  EXPECT_EQ(CellAfterDataStack(ctx), guard);
  // Only the bounds are checked after this failure; the test does not fix which values are left on
  // the stack.
  EXPECT_LE(ctx->dataTop, ctx->dataCapacity);
}

TEST_F(TextTest, FinishNativeBufferWithoutDecoderChecksTheLength) {
  // Four units reserve 8 bytes, so copying six stays inside the buffer. The limit tested below is
  // the 4 units of the header, not those 8 bytes.
  int32_t length = 4;
  uint8_t* bytes = nullptr;
  ASSERT_EQ(PushByteBuffer(ctx, &length, &bytes), kOk);
  std::memcpy(bytes, "abcdef", 6);
  EXPECT_EQ(FinishNativeBuffer(ctx, 5), kErrDataOverflow);  // more than the 4 units
  // The refused call left the buffer usable, so a smaller count can follow directly.
  ASSERT_EQ(FinishNativeBuffer(ctx, 4), kOk);
  EXPECT_EQ(RowUnits(ctx, 0), u"abcd");
}

// --- reading char arguments ------------------------------------------------------------------

TEST_F(TextTest, GetWideStringArgTerminatesInPlace) {
  ASSERT_EQ(PushStringFromWide(ctx, 2, u"ab"), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 7.0), kOk);

  char16_t* units = nullptr;
  int32_t length = -1;
  // Asking for the length means that no terminator is added. The column count of 3 checked after
  // the second call proves it, since two added units would have made it 4.
  ASSERT_EQ(GetWideStringArg(ctx, 1, &units, &length), kOk);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(units[1], u'b');

  // Without a length the caller depends on a terminator, which becomes part of the row: 1x2 turns
  // into 1x3. The third unit still fits in the row's single text cell.
  ASSERT_EQ(GetWideStringArg(ctx, 1, &units, nullptr), kOk);
  EXPECT_EQ(units, reinterpret_cast<char16_t*>(DataAt(ctx, 1) + 2));
  EXPECT_EQ(HeaderWords(ctx, 1), (std::vector<int32_t>{130, 2, 1, 3}));
  EXPECT_EQ(RowUnits(ctx, 1), std::u16string({'a', 'b', 0}));
  // The scalar above the argument must survive the change made below it.
  EXPECT_EQ(*DataAt(ctx, 0), 7.0);
  EXPECT_EQ(Depth(), 2);

  EXPECT_EQ(GetWideStringArg(ctx, 0, &units, &length), kErrWrongType);
}

TEST_F(TextTest, GetWideStringArgNeedsTwoFreeCells) {
  // Four units fill their cell exactly, so a terminator would need a further cell in the middle of
  // the stack. One free cell is not enough for that, and the row must then stay as it was.
  ASSERT_EQ(PushStringFromWide(ctx, 4, u"abcd"), kOk);
  LeaveFreeCells(ctx, 1);
  char16_t* units = nullptr;
  EXPECT_EQ(GetWideStringArg(ctx, 1, &units, nullptr), kErrDataOverflow);
  EXPECT_EQ(RowUnits(ctx, 1), u"abcd");
}

TEST_F(TextTest, GetStringArgToBufferChecksTheSize) {
  ASSERT_EQ(PushStringFromWide(ctx, -1, u"ab\u00e9"), kOk);
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // A null length asks for a terminator, so three characters need 4 bytes. The next call asks for
  // the length instead, and the same 3 bytes are enough.
  EXPECT_EQ(GetStringArgToBuffer(ctx, 0, buffer, 3, nullptr), kErrObjTooLarge);
  int32_t length = 0;
  ASSERT_EQ(GetStringArgToBuffer(ctx, 0, buffer, 3, &length), kOk);
  EXPECT_EQ(length, 3);
  // The '#' put there beforehand shows that the fourth byte was touched neither by this call nor
  // by the refused one.
  EXPECT_EQ(std::string(buffer, 4), "ab\xE9#");  // no terminator written
  ASSERT_EQ(GetStringArgToBuffer(ctx, 0, buffer, 4, nullptr), kOk);
  EXPECT_STREQ(buffer, "ab\xE9");

  ASSERT_EQ(PushRealScalar(ctx, 1.0), kOk);
  EXPECT_EQ(GetStringArgToBuffer(ctx, 0, buffer, 8, nullptr), kErrWrongType);
}

TEST_F(TextTest, PopStringToBufferPopsOnlyOnSuccess) {
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "abc"), kOk);
  char buffer[4];
  // The terminator makes "abc" need 4 bytes. The value has to stay on the stack so that the caller
  // can try again with a larger buffer.
  EXPECT_EQ(PopStringToBuffer(ctx, buffer, 3, nullptr), kErrObjTooLarge);
  EXPECT_EQ(Depth(), 1);
  ASSERT_EQ(PopStringToBuffer(ctx, buffer, 4, nullptr), kOk);
  EXPECT_EQ(Depth(), 0);
  EXPECT_STREQ(buffer, "abc");
}

TEST_F(TextTest, GetStringArgPacksBytesIntoTheArgument) {
  ASSERT_EQ(PushStringFromWide(ctx, -1, u"xyz"), kOk);
  char* text = nullptr;
  int32_t length = 0;
  // The bytes are written over the argument's own units, so the value no longer holds its text as
  // units afterwards. A terminator is present although the length was asked for, unlike in
  // GetStringArgToBuffer.
  ASSERT_EQ(GetStringArg(ctx, 0, &text, &length), kOk);
  EXPECT_EQ(length, 3);
  EXPECT_STREQ(text, "xyz");
  EXPECT_EQ(text, reinterpret_cast<char*>(DataAt(ctx, 0) + 2));

  ASSERT_EQ(PushStringFromBytes(ctx, 0, ""), kOk);
  ASSERT_EQ(GetStringArg(ctx, 0, &text, &length), kOk);
  EXPECT_EQ(length, 0);
}

TEST_F(TextTest, GetNativeStringArgMakesAByteRow) {
  ASSERT_EQ(PushStringFromWide(ctx, 2, u"ab"), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 5.0), kOk);
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  ASSERT_EQ(GetNativeStringArg(ctx, 1, true, &bytes, &length), kOk);
  // The length leaves out the terminator, while the column count of 3 in the header includes it.
  EXPECT_EQ(length, 2);
  EXPECT_EQ(Depth(), 2);
  // The argument is replaced at its own position by a numeric row, so code that still expects a
  // char value there will refuse it.
  EXPECT_EQ(Desc(1).aux, kBlockNumericArray);
  EXPECT_EQ(HeaderWords(ctx, 1), (std::vector<int32_t>{129, 2, 1, 3}));
  EXPECT_EQ(bytes, reinterpret_cast<uint8_t*>(DataAt(ctx, 1) + 2));
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), (std::vector<uint8_t>{97, 98, 0}));
  EXPECT_EQ(*DataAt(ctx, 0), 5.0);

  // The row equals a uint8 row allocated and filled directly.
  const int32_t dims[2] = {1, 3};
  void* data = nullptr;
  ASSERT_EQ(AllocIntegerArray(ctx, 2, dims, 1, true, &data), kOk);
  // Three bytes are copied from a two-letter literal, so its terminating zero goes along.
  std::memcpy(data, "ab", 3);
  // The new row is at position 0, the scalar at 1 and the converted argument at 2.
  ExpectIdentical(ctx, 0, 2);
}

TEST_F(TextTest, GetNativeStringArgEncodesThroughTheHostEncoder) {
  ctx->charEncoder = Utf8CharEncoder;
  ASSERT_EQ(PushStringFromWide(ctx, -1, u"\u00e9\U0001F600"), kOk);
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  ASSERT_EQ(GetNativeStringArg(ctx, 0, false, &bytes, &length), kOk);
  // The text is three units but two characters, encoded in 2 and 4 bytes. No terminator was
  // requested, so the column count is 6 as well.
  EXPECT_EQ(length, 6);
  EXPECT_EQ(HeaderWords(ctx, 0), (std::vector<int32_t>{129, 2, 1, 6}));
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6),
            (std::vector<uint8_t>{0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}));
  // A second conversion of the (now uint8) argument is refused.
  EXPECT_EQ(GetNativeStringArg(ctx, 0, false, &bytes, &length), kErrWrongType);
}

TEST_F(TextTest, GetNativeStringArgWithoutRoomLeavesTheArgument) {
  std::u16string text(200, u'q');
  ASSERT_EQ(PushStringFromWide(ctx, 200, text.data()), kOk);
  LeaveFreeCells(ctx, 20);  // room for the placeholder, not for 200 bytes
  const int32_t dataTop = ctx->dataTop;
  uint8_t* bytes = nullptr;
  EXPECT_EQ(GetNativeStringArg(ctx, 1, true, &bytes, nullptr), kErrDataOverflow);
  // Any working space taken before the failure must be given back, and the argument must still be
  // the char row it was.
  EXPECT_EQ(ctx->dataTop, dataTop);
  EXPECT_EQ(Depth(), 2);
  EXPECT_EQ(RowUnits(ctx, 1), text);
}

TEST_F(TextTest, EncodeWideToNativeReportsWhatFits) {
  // The middle unit tells the two paths apart: its low byte is 0xE9, while in UTF-8 it takes the
  // two bytes 0xC7 0xA9.
  const char16_t units[] = {u'a', 0x1E9, u'c'};
  uint8_t dest[8];
  int32_t count = -1;
  // Without an encoder each unit gives its low byte.
  EXPECT_TRUE(EncodeWideToNative(ctx, 3, units, false, dest, 3, &count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::vector<uint8_t>(dest, dest + 3), (std::vector<uint8_t>{'a', 0xE9, 'c'}));
  // Three bytes fill the destination, so the requested terminator has no place and the call
  // reports false. With a size of 4 it succeeds below.
  EXPECT_FALSE(EncodeWideToNative(ctx, 3, units, true, dest, 3, &count));  // no room for the 0
  EXPECT_FALSE(EncodeWideToNative(ctx, 3, units, false, dest, 2, &count));
  EXPECT_TRUE(EncodeWideToNative(ctx, 3, units, true, dest, 4, &count));
  EXPECT_EQ(dest[3], 0);

  ctx->charEncoder = Utf8CharEncoder;
  std::memset(dest, 0xAA, sizeof dest);
  EXPECT_TRUE(EncodeWideToNative(ctx, 3, units, true, dest, 8, &count));
  // The count is 1 + 2 + 1 bytes and excludes the terminator, which is found at dest[4].
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::vector<uint8_t>(dest, dest + 5), (std::vector<uint8_t>{'a', 0xC7, 0xA9, 'c', 0}));
  // The output of 4 bytes would fit in 5. But once 'a' and the two bytes of the second unit are
  // written, only 2 bytes are left for 'c', fewer than the encoder asks for.
  EXPECT_FALSE(EncodeWideToNative(ctx, 3, units, false, dest, 5,
                                  &count));  // the encoder wants 4 bytes of room
}

// An inline function block: code words, source text, zero fill, and an
// optional bound ValueRecord.
void PushInlineBlock(InterpreterContext* ctx, const std::vector<uint16_t>& code,
                     const std::string& source, const std::vector<double>& record) {
  // The 4 stands for two 16-bit counts, one before the code words and one before the source text.
  const int64_t textEnd = 4 + 2 * static_cast<int64_t>(code.size()) + source.size();
  // The text part is rounded up to whole cells so that the record after it starts on a cell
  // boundary.
  const int64_t cells = (textEnd + 7) / 8 + static_cast<int64_t>(record.size());
  void* data = nullptr;
  ASSERT_EQ(AllocTypedBlock(ctx, cells * 8, kBlockInline, &data), kOk);
  uint8_t* p = static_cast<uint8_t*>(data);
  std::memset(p, 0, static_cast<size_t>(cells * 8));
  StoreU16(p, static_cast<uint16_t>(code.size()));
  for (size_t i = 0; i < code.size(); ++i) StoreU16(p + 2 + 2 * i, code[i]);
  // The source length follows the last code word, so its place depends on the code count: byte 2 +
  // 2n, with the text itself at 4 + 2n.
  StoreU16(p + 2 + 2 * code.size(), static_cast<uint16_t>(source.size()));
  std::memcpy(p + 4 + 2 * code.size(), source.data(), source.size());
  if (!record.empty()) {
    // Rounds the end of the text up to a multiple of 8. With one code word and "a*x" the text ends
    // at byte 9 and the record begins at byte 16, the third cell.
    std::memcpy(p + (textEnd + 7) / 8 * 8, record.data(), record.size() * 8);
  }
}

TEST_F(TextTest, GetInlineFunctionPartsFindsTextAndBoundValues) {
  PushInlineBlock(ctx, {1, 2, 3}, "x+1", {});
  // The 11 is the 4 bytes of counts plus 7 for rounding up: (6 + 3 + 11) / 8 gives 2 cells for 13
  // bytes.
  ASSERT_EQ(Desc(0).cells, (2 * 3 + 3 + 11) / 8);
  const char* text = nullptr;
  int32_t length = 0;
  // Starts as a non-null value that is never dereferenced, so the null expected below can only
  // have been written by the call.
  double* bound = reinterpret_cast<double*>(1);
  ASSERT_EQ(GetInlineFunctionParts(ctx, 0, &text, &length, &bound), kOk);
  EXPECT_EQ(std::string(text, length), "x+1");
  EXPECT_EQ(bound, nullptr);

  // A bound real scalar 4: header {0, 1, 1, 0}, then the cell.
  double record[3];
  const int32_t header[4] = {0, 1, 1, 0};
  // The four header words fill the first two doubles of the record, which leaves the value in the
  // third. They are copied as bytes because they are not doubles.
  std::memcpy(record, header, 16);
  record[2] = 4.0;
  PushInlineBlock(ctx, {9}, "a*x", std::vector<double>(record, record + 3));
  ASSERT_EQ(GetInlineFunctionParts(ctx, 0, &text, &length, &bound), kOk);
  EXPECT_EQ(std::string(text, length), "a*x");
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound, DataAt(ctx, 0) + 2);
  EXPECT_EQ(bound[2], 4.0);

  ASSERT_EQ(PushStringFromBytes(ctx, -1, "x+1"), kOk);
  EXPECT_EQ(GetInlineFunctionParts(ctx, 0, &text, &length, &bound), kErrWrongType);
}

TEST_F(TextTest, GetInlineFunctionPartsRejectsLengthsPastTheBlock) {
  PushInlineBlock(ctx, {1}, "ab", {});
  uint8_t* p = reinterpret_cast<uint8_t*>(DataAt(ctx, 0));
  // With one code word the source length sits at byte 4. The block is a single cell: 4 bytes of
  // counts, 2 of code and 2 of text.
  StoreU16(p + 4, 200);  // source length beyond the block's 8 bytes
  const char* text = nullptr;
  EXPECT_EQ(GetInlineFunctionParts(ctx, 0, &text, nullptr, nullptr), kErrWrongType);
  // This count would put the source length at byte 2 + 120000, so the code length has to be
  // checked before that second count is read.
  StoreU16(p, 60000);  // code length beyond the block
  EXPECT_EQ(GetInlineFunctionParts(ctx, 0, &text, nullptr, nullptr), kErrWrongType);
}

}  // namespace
}  // namespace kx
