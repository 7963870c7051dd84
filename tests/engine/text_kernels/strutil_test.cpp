// Text helpers: bounded copy, comparison, and appenders that keep the last
// slot of the buffer free.
#include "engine/text_kernels/strutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kx {
namespace {

// The buffer tests fill their storage with this byte, make one call, then compare what was written
// and check that everything beyond still holds it. None of the copied texts or fill characters
// contains it, so a stray character or an unexpected NUL shows up.
constexpr char kSentinel = '#';

// A buffer with sentinel bytes, to see what a call wrote and where it stopped.
struct GuardedBuffer {
  char bytes[64];
  GuardedBuffer() { std::memset(bytes, kSentinel, sizeof bytes); }
  // Looks only at index and beyond; callers compare the bytes before it themselves. An index of 64
  // or more would pass without looking at anything.
  bool UntouchedFrom(int index) const {
    for (int i = index; i < static_cast<int>(sizeof bytes); ++i) {
      if (bytes[i] != kSentinel) return false;
    }
    return true;
  }
};

struct CopyCase {
  // -1 means the source ends at its NUL; a count of 0 or more is taken as it stands, NULs
  // included.
  int length;
  const char* source;
  int size;
  const char* expected;  // bytes expected at the start of the destination
  // Needed because the expected bytes may contain NULs: "a\0bc\0" has to be compared over 5 bytes,
  // not up to its first NUL.
  int expectedBytes;     // how many of them, NUL included
  int untouchedFrom;
};

// A NUL follows only when the text is shorter than the size. With length 3 and size 10, bytes 0 to
// 2 get "abc", byte 3 the NUL, and byte 4 onwards stays untouched, so the rest is not padded. At
// length 5 and size 5 all five bytes are text, and the result is not a terminated string.
TEST(CopyTextBoundedTest, CopiesAndTerminatesOnlyWhenRoomIsLeft) {
  const CopyCase cases[] = {
      {-1, "abcde", 5, "abcde", 5, 5},    // fills: no NUL
      {-1, "abcde", 6, "abcde\0", 6, 6},  // NUL at index 5
      {-1, "abcde", 3, "abc", 3, 3},      // cut: no NUL
      {3, "abcde", 10, "abc\0", 4, 4},    // counted, shorter than size
      {4, "a\0bc", 10, "a\0bc\0", 5, 5},  // counted text keeps its NULs
      {0, "abc", 4, "\0", 1, 1},
      {-1, "abc", 0, "", 0, 0},
  };
  for (const CopyCase& c : cases) {
    GuardedBuffer buffer;
    CopyTextBounded(c.length, c.source, buffer.bytes, c.size);
    // For size 0 this compares two empty strings, so the untouched check from index 0 is what
    // proves that nothing was written.
    EXPECT_EQ(std::string(buffer.bytes, c.expectedBytes),
              std::string(c.expected, c.expectedBytes))
        << c.source << " size " << c.size;
    EXPECT_TRUE(buffer.UntouchedFrom(c.untouchedFrom))
        << c.source << " size " << c.size;
  }
}

// The source is the ten bytes "89ABCDEFGH" at offset 8, and the destination lies 5 or 1 bytes to
// either side. A plain front-to-back copy would spoil the positive shifts by overwriting bytes not
// yet read, and a back-to-front copy the negative ones, so both directions are needed.
TEST(CopyTextBoundedTest, OverlapGivesTheSameBytesAsASeparateCopy) {
  const char original[] = "0123456789ABCDEFGHIJ";
  for (int shift : {-5, -1, 1, 5}) {
    char overlapped[32];
    std::memcpy(overlapped, original, sizeof original);
    char* source = overlapped + 8;
    char* destination = source + shift;
    char reference[32];
    std::memcpy(reference, original, sizeof original);
    // The expected result goes through a separate array because memcpy is undefined for
    // overlapping ranges.
    char separate[16];
    std::memcpy(separate, original + 8, 10);
    std::memcpy(reference + 8 + shift, separate, 10);

    // Length equals size, so no NUL is added; one would make the result differ from the reference.
    CopyTextBounded(10, source, destination, 10);
    EXPECT_EQ(std::string(overlapped, sizeof original),
              std::string(reference, sizeof original))
        << "shift " << shift;
  }
}

// The array has 7 bytes but the size given is 10: the size is only a limit, and padding up to it
// would write past the array.
TEST(CopyTextBoundedTest, SamePointerMovesNothing) {
  char text[] = "abcdef";
  CopyTextBounded(-1, text, text, 10);
  EXPECT_STREQ(text, "abcdef");
}

// Each side has its own length, -1 for NUL-terminated, so a counted text can be compared with a
// terminated one.
struct EqualsCase {
  int lengthA;
  const char* a;
  const char* b;
  int lengthB;
  bool ignoreCase;
  bool expected;
};

// 0xC4 and 0xE4, like '[' and '{', differ only by 0x20, just as 'A' and 'a' do. Folding that bit
// on every byte would wrongly make them equal.
TEST(TextEqualsTest, ComparesCountedAndTerminatedTexts) {
  const EqualsCase cases[] = {
      {-1, "abc", "abc", 3, false, true},
      {3, "abc", "abcd", -1, false, false},
      {-1, "abcd", "abc", 3, false, false},
      {-1, "ABC", "abc", -1, true, true},
      {-1, "ABC", "abc", -1, false, false},
      {-1, "\xC4", "\xE4", -1, true, false},  // only A-Z fold
      {-1, "[", "{", -1, true, false},
      {3, "abc", "abd", 3, false, false},
      {2, "abX", "abY", 2, false, true},       // counted: bytes past the length
      {3, "ab\0", "ab", -1, false, false},    // counted NUL is a character
      {3, "ab\0", "ab\0", 3, false, true},
      {-1, "", "", -1, false, true},
      {2, "ab", "abc", 3, false, false},      // lengths differ
  };
  for (const EqualsCase& c : cases) {
    EXPECT_EQ(TextEquals(c.lengthA, c.a, c.b, c.lengthB, c.ignoreCase),
              c.expected)
        << c.a << " / " << c.b;
  }
}

// "xyz" and "abc" differ in their first byte, so reading even one character would give false; with
// null pointers it would be an invalid read.
TEST(TextEqualsTest, EmptyCountedTextsAreEqualWhateverThePointersHold) {
  EXPECT_TRUE(TextEquals(0, "xyz", "abc", 0, false));
  EXPECT_TRUE(TextEquals(0, nullptr, nullptr, 0, true));
}

TEST(TextLengthTest, CountsBytesBeforeTheNul) {
  EXPECT_EQ(TextLength("hello"), 5);
  EXPECT_EQ(TextLength(""), 0);
  EXPECT_EQ(TextLength("ab\0cd"), 2);
}

// With size 4 the last slot is index 3, so three characters go in and the position ends at 3. No
// NUL is written there, which the untouched check shows. The returned pointer is the first
// character not copied, so a caller can go on from it.
TEST(AppendTextTest, StopsOneByteBeforeTheSizeAndTellsWhereItStopped) {
  GuardedBuffer buffer;
  const char* source = "hello";
  int position = 0;
  const char* rest = AppendText(source, position, 4, buffer.bytes);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(rest, source + 3);
  EXPECT_EQ(std::string(buffer.bytes, 3), "hel");
  EXPECT_TRUE(buffer.UntouchedFrom(3));
}

// A returned pointer to the NUL is how a caller tells a complete append from a cut one.
TEST(AppendTextTest, ReturnsTheNulWhenEverythingFits) {
  GuardedBuffer buffer;
  const char* source = "hi";
  int position = 2;
  const char* rest = AppendText(source, position, 10, buffer.bytes);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(*rest, '\0');
  EXPECT_EQ(std::string(buffer.bytes + 2, 2), "hi");
}

TEST(AppendCharsTest, CopiesNulBytesAndStopsAtTheReserve) {
  GuardedBuffer buffer;
  int position = 1;
  EXPECT_EQ(AppendChars(position, 3, buffer.bytes, "a\0b", 10), 3);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(std::string(buffer.bytes + 1, 3), std::string("a\0b", 3));

  // From position 4 with size 10 the last index that may be written is 8, so 10 - 1 - 4 = 5 of the
  // 20 bytes go in and the position becomes 9.
  EXPECT_EQ(AppendChars(position, 20, buffer.bytes, "0123456789abcdefghij",
                        10),
            5);
  EXPECT_EQ(position, 9);
  EXPECT_TRUE(buffer.UntouchedFrom(9));
}

TEST(AppendCharsTest, NonPositiveCountCopiesNothing) {
  GuardedBuffer buffer;
  int position = 0;
  EXPECT_EQ(AppendChars(position, 0, buffer.bytes, "abc", 10), 0);
  EXPECT_EQ(AppendChars(position, -4, buffer.bytes, "abc", 10), 0);
  EXPECT_EQ(position, 0);
  EXPECT_TRUE(buffer.UntouchedFrom(0));
}

struct RepeatCase {
  int position;
  int count;
  int size;
  int expectedWritten;
  int expectedPosition;
};

// The room is size - 1 - position: from 5 with size 8, two characters fit and the position ends at
// 7. A position already past the end (9 of 8) or negative writes nothing and is left as it was,
// not pulled back into range.
TEST(AppendRepeatedCharTest, WritesAsFarAsTheBufferAllows) {
  const RepeatCase cases[] = {
      {0, 10, 100, 10, 10}, {0, 10, 8, 7, 7},  {5, 10, 8, 2, 7},
      {0, 0, 8, 0, 0},      {0, -3, 8, 0, 0},  {7, 1, 8, 0, 7},
      {9, 1, 8, 0, 9},      {-1, 3, 8, 0, -1}, {0, 1, 0, 0, 0},
  };
  for (const RepeatCase& c : cases) {
    // Larger than the largest size in the table, 100, so a write past the size still lands where
    // the loop below sees it.
    char bytes[128];
    std::memset(bytes, kSentinel, sizeof bytes);
    int position = c.position;
    int written = AppendRepeatedChar(position, c.count, bytes, '*', c.size);
    EXPECT_EQ(written, c.expectedWritten) << c.position << "," << c.count;
    EXPECT_EQ(position, c.expectedPosition) << c.position << "," << c.count;
    for (int i = 0; i < static_cast<int>(sizeof bytes); ++i) {
      // For the case at position -1 this range is empty, so every byte must still be the sentinel.
      bool inside = i >= c.position && i < c.expectedPosition;
      EXPECT_EQ(bytes[i], inside ? '*' : kSentinel) << "index " << i;
    }
  }
}

// The size is in 16-bit units, not bytes: from 2 with size 6, 6 - 1 - 2 = 3 units fit and the
// position ends at 5.
TEST(AppendRepeatedWideCharTest, CountsInUnitsAndKeepsTheLastUnitFree) {
  const RepeatCase cases[] = {
      {0, 4, 10, 4, 4}, {2, 10, 6, 3, 5}, {0, -1, 6, 0, 0}, {5, 1, 6, 0, 5}};
  for (const RepeatCase& c : cases) {
    char16_t units[16];
    // Filled by a loop because memset sets single bytes and could not produce the unit u'#'.
    for (char16_t& unit : units) unit = u'#';
    int position = c.position;
    AppendRepeatedWideChar(position, c.count, units, u'\x2500', c.size);
    EXPECT_EQ(position, c.expectedPosition);
    for (int i = 0; i < 16; ++i) {
      bool inside = i >= c.position && i < c.expectedPosition;
      EXPECT_EQ(units[i], inside ? u'\x2500' : u'#') << "index " << i;
    }
  }
}

}  // namespace
}  // namespace kx
