// Number formatting and parsing: the conversions of FormatDouble, complex
// numbers, the integer writers, the one-letter and pattern dispatchers, and
// ParseDouble.
#include "engine/text_kernels/numfmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

namespace kx {
namespace {

// Filler for bytes no writer has touched. A stray write shows only if it puts down some other
// character, which works here because no expected text contains '#'.
constexpr char kSentinel = '#';
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Output buffer with a prefix already written and sentinels after the size.
class WriterFixture {
 public:
  // The size is only what the writer is told; the array behind it is always 160 bytes. An overrun
  // therefore lands in memory the fixture owns and can be detected. The size and the prefix length
  // must both stay below 160, and the largest size used here is 100.
  explicit WriterFixture(int size, const char* prefix = "")
      : size_(size), start_(static_cast<int>(std::strlen(prefix))) {
    std::memset(bytes_, kSentinel, sizeof bytes_);
    // Copied after the fill and without its terminator, so the byte right behind the prefix is
    // still a sentinel.
    std::memcpy(bytes_, prefix, static_cast<size_t>(start_));
    position_ = start_;
  }
  char* buffer() { return bytes_; }
  int size() const { return size_; }
  // Returned by reference because the writers advance it; Written, Whole and BoundsKept then read
  // the moved value.
  int& position() { return position_; }
  // Cuts the text by position, not at a NUL, since the fixture's bytes are not terminated.
  std::string Written() const {
    return std::string(bytes_ + start_, position_ - start_);
  }
  std::string Whole() const { return std::string(bytes_, position_); }
  // Nothing written at or past size - 1 (the caller's terminator slot).
  bool BoundsKept() const {
    // A position of size - 1 is still allowed: with size 64 that is 63 characters plus the
    // terminator slot. The second condition excuses a prefix that already reached past the limit
    // when the writer left the position where it was.
    if (position_ > size_ - 1 && position_ > start_) return false;
    // Starts behind the prefix if that reaches further than size - 1, so prefix bytes are not
    // mistaken for stray writes. With size 64 and no prefix, bytes 63 to 159 are checked.
    int first = size_ - 1 > start_ ? size_ - 1 : start_;
    for (int i = first; i < static_cast<int>(sizeof bytes_); ++i) {
      if (bytes_[i] != kSentinel) return false;
    }
    return true;
  }

 private:
  char bytes_[160];
  int size_;
  int start_;
  int position_;
};

// Flags as printf writes them, plus 'U' for the upper-case flag.
struct DoubleCase {
  double value;
  char conversion;
  int precision;
  int width;
  const char* flags;
  // Read by the callers that compare; FormatDoubleText ignores it.
  const char* expected;
};

// Runs one case in a fresh fixture and returns just the text. The bounds result goes through an
// optional pointer, so callers interested only in the text can leave it out.
std::string FormatDoubleText(const DoubleCase& c, int size = 64,
                             bool* boundsKept = nullptr) {
  auto has = [&](char flag) { return std::strchr(c.flags, flag) != nullptr; };
  WriterFixture out(size);
  const NumberFormat format{.conversion = c.conversion,
                            .precision = c.precision,
                            .width = c.width,
                            .leftAlign = has('-'),
                            .upperCase = has('U'),
                            .plus = has('+'),
                            .space = has(' '),
                            .zero = has('0'),
                            .alternate = has('#')};
  FormatDouble(out.buffer(), out.position(), out.size(), format, c.value);
  if (boundsKept != nullptr) *boundsKept = out.BoundsKept();
  return out.Written();
}

void ExpectDoubleCases(const DoubleCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const DoubleCase& c = cases[i];
    bool boundsKept = false;
    // EXPECT and not ASSERT, so one wrong row does not hide the rows after it; the streamed value,
    // conversion and precision identify the row.
    EXPECT_EQ(FormatDoubleText(c, 64, &boundsKept), c.expected)
        << c.value << " " << c.conversion << " precision " << c.precision;
    EXPECT_TRUE(boundsKept);
  }
}

// Exponents are written without a plus sign or leading zeros. g drops trailing zeros and changes
// to the exponent form at 2e9, while 1999999999 stays plain. k takes 15e3 because it is one
// character shorter than 15000; K keeps the plain text for so small a saving. f also leaves the
// fixed form for a value as large as 1e20.
TEST(FormatDoubleTest, ConversionExamples) {
  const DoubleCase cases[] = {
      {3.14159, 'f', 4, 0, "", "3.1416"},
      {1500, 'e', 4, 0, "", "1.5000e3"},
      {0.05, 'g', 4, 0, "", "5e-2"},
      {123.45678, 'g', 4, 0, "", "123.4568"},
      {2.5e9, 'g', 4, 0, "", "2.5e9"},
      {0, 'g', 4, 0, "", "0"},
      {1500, 'P', 4, 0, "", "1.5000 k"},
      {15000, 'k', 3, 0, "", "15e3"},
      {15000, 'K', 3, 0, "", "15000"},
      {0.0015, 'k', 4, 0, "", "15e-4"},
      {0.0015, 'K', 4, 0, "", "0.0015"},
      {0.1 + 0.2, 'g', 4, 0, "", "0.3"},
      {1.0 / 3, 'g', 4, 0, "", "0.3333"},
      {1e20, 'f', 2, 0, "", "1.00e20"},
      {2e9, 'g', 4, 0, "", "2e9"},
      {1999999999, 'g', 4, 0, "", "1999999999"},
      {2.25, 'f', 1, 0, "", "2.2"},  // 2.25 + 0.05 rounds below 2.3
      {-1500, 'e', 1, 0, "", "-1.5e3"},
      {2.5e-12, 'e', 1, 0, "", "2.5e-12"},
      {1e-100, 'e', 0, 0, "", "1e-100"},
      {1500, 'e', 1, 0, "U", "1.5E3"},
  };
  ExpectDoubleCases(cases, std::size(cases));
}

// n and P use exponents that are multiples of three, which puts the mantissa between 1 and 1000:
// 12345 becomes 12.3e3, and 0.5 becomes 500.0e-3. P writes a space before the prefix letter and
// keeps that space when the exponent is 0 and there is no letter, hence "1.0 ".
TEST(FormatDoubleTest, SiPrefixes) {
  const DoubleCase cases[] = {
      {2e-30, 'P', 1, 0, "", "2.0e-30"},  // outside the prefixes: as n
      {2e-24, 'P', 1, 0, "", "2.0 y"},
      {1, 'P', 1, 0, "", "1.0 "},
      {0.0015, 'P', 1, 0, "", "1.5 m"},
      {4.7e-6, 'P', 1, 0, "", "4.7 u"},
      {2.2e7, 'P', 0, 0, "", "22 M"},
      {3e24, 'P', 0, 0, "", "3 Y"},
      {5e27, 'P', 0, 0, "U", "5e27"},  // the switch to n clears upper case
      {12345, 'n', 1, 0, "", "12.3e3"},
      {0.5, 'n', 1, 0, "", "500.0e-3"},
  };
  ExpectDoubleCases(cases, std::size(cases));
}

// Negative zero loses its minus, and plus wins over space when both are set. NaN takes no sign
// from its sign bit or from the flags, while infinity takes one like a number does. Infinity is
// padded with spaces even under the zero flag.
TEST(FormatDoubleTest, SignsZerosAndNonFiniteValues) {
  const DoubleCase cases[] = {
      {-0.0, 'f', 2, 0, "", "0.00"},
      {-0.0, 'g', 4, 0, "+", "+0"},
      {3, 'g', 4, 0, " ", " 3"},
      {3, 'g', 4, 0, "+ ", "+3"},
      {kNaN, 'g', 4, 0, "+", "nan"},
      {-kNaN, 'f', 2, 0, "+ U", "NaN"},
      {kInf, 'g', 4, 0, "+", "+inf"},
      {kInf, 'g', 4, 0, "+U", "+Inf"},
      {kInf, 'f', 2, 0, " ", " inf"},
      {kInf, 'e', 2, 0, "", "inf"},
      {-kInf, 'e', 2, 0, "+", "-inf"},
      {kInf, 'g', 4, 6, "0", "   inf"},  // zero flag ignored
      {-kInf, 'g', 4, 6, "-", "-inf  "},
  };
  ExpectDoubleCases(cases, std::size(cases));
}

// Padding zeros go between the sign and the digits: -3.5 in width 8 has one sign and three
// characters, so four zeros fill the gap. The SI suffix counts towards the width, so "1.5 k" gets
// three zeros.
TEST(FormatDoubleTest, WidthAndPadding) {
  const DoubleCase cases[] = {
      {-3.5, 'f', 1, 8, "0", "-00003.5"},
      {3.5, 'f', 1, 8, " 0", " 00003.5"},
      {3.5, 'f', 1, 8, "+0", "+00003.5"},
      {3.5, 'f', 1, 8, "0", "000003.5"},
      {3.5, 'f', 1, 8, "", "     3.5"},
      {3.5, 'f', 1, 8, "-", "3.5     "},
      {1500, 'P', 1, 8, "0", "0001.5 k"},
      {3, 'f', 0, 0, "#", "3."},
      {3, 'f', 0, 0, "", "3"},
      {12345.5, 'f', 1, 3, "", "12345.5"},  // wider text is never cut
  };
  ExpectDoubleCases(cases, std::size(cases));
}

// The form and the exponent are chosen from the value before rounding; a
// rounding that carries into the next power of ten leaves the mantissa 10
// (1000 for n and P), written as it is. k and K count a mantissa of 10 as
// having -1 fraction digits when they compare their three texts.
TEST(FormatDoubleTest, RoundingCarryKeepsTheMantissa) {
  const DoubleCase cases[] = {
      {9.9999, 'e', 2, 0, "", "10.00e0"},
      {0.099999999, 'g', 4, 0, "", "10e-2"},
      {0.099999999, 'g', 0, 0, "", "10e-2"},
      {9.96, 'e', 0, 0, "", "10e0"},
      {-9.9999, 'e', 2, 0, "", "-10.00e0"},
      {9.99999e-5, 'e', 1, 0, "", "10.0e-5"},
      {9.99e20, 'g', 1, 0, "", "10e20"},
      {9.99e20, 'f', 1, 0, "", "10.0e20"},
      {9.6e9, 'x', 3, 0, "", "10e9"},
      {999.9999, 'n', 2, 0, "", "1000.00e0"},
      {999999.99, 'P', 1, 0, "", "1000.0 k"},
      {0.000999999, 'P', 2, 0, "", "1000.00 u"},
      {9.9999e26, 'P', 1, 0, "", "1000.0 Y"},  // the prefix range is judged before rounding
      {9.9999, 'k', 3, 0, "", "10"},           // fixed text, rounded from the value
      {99999.9, 'k', 1, 0, "", "1e5"},         // integer mantissa: 10 times 10^-1
      {9.99e9, 'k', 1, 0, "", "10e9"},         // exponent text shorter than 1e10 by the count
      {9.99e9, 'K', 1, 0, "", "10e9"},
      {9.9999, 'e', 2, 9, "0", "0010.00e0"},
      // The exponent of a value is that of its shortest text: 1e-20 and 1e23
      // lie just below their powers of ten but carry no mantissa of 10.
      {1e-20, 'e', 4, 0, "", "1.0000e-20"},
      {1e-20, 'g', 4, 0, "", "1e-20"},
      {1e-20, 'n', 1, 0, "", "10.0e-21"},
      {1e23, 'e', 4, 0, "", "1.0000e23"},
      {1e-20, 'e', 17, 0, "", "9.99999999999999945e-21"},
      {1e23, 'e', 17, 0, "", "9.99999999999999916e22"},
      {1e-21, 'n', 20, 0, "", "999.99999999999990753745e-24"},
  };
  ExpectDoubleCases(cases, std::size(cases));
}

// Up to six places g, k and K stop where the remaining fraction is within
// 1e-6 of a whole number; beyond six every requested place is kept (to the
// correctly rounded decimal value) and only trailing zeros are dropped.
TEST(FormatDoubleTest, GKAndKKeepEveryPlaceBeyondSix) {
  const DoubleCase cases[] = {
      {2.0000000002520024, 'g', 17, 0, "", "2.00000000025200242"},
      {0.99999996501358, 'g', 17, 0, "", "0.99999996501358002"},
      {0.99999996501358, 'g', 6, 0, "", "1"},
      {1.0000001, 'g', 10, 0, "", "1.0000001"},
      {1.0000001, 'g', 6, 0, "", "1"},
      {0.05, 'g', 7, 0, "", "5e-2"},
      {0.05, 'g', 17, 0, "", "5.00000000000000028e-2"},
      {0.1 + 0.2, 'g', 17, 0, "", "0.30000000000000004"},
      {0.1 + 0.2, 'g', 15, 0, "", "0.3"},
      {0.0999999999999, 'g', 7, 0, "", "10e-2"},  // the carry keeps the exponent form
      {0.0999999999999, 'g', 17, 0, "", "9.99999999999000022e-2"},
      {2.5e9, 'g', 9, 0, "", "2.5e9"},
      {-2.0000000002520024, 'g', 17, 0, "+", "-2.00000000025200242"},
      {2.0000000002520024, 'g', 12, 0, "#", "2.000000000252"},
      {3, 'g', 9, 0, "#", "3."},
      {1.5, 'g', 9, 8, "0", "000001.5"},
      {123.45678, 'k', 7, 0, "", "123.45678"},
      {15000, 'k', 9, 0, "", "15e3"},
      {15000, 'K', 9, 0, "", "15000"},
      {0.0015, 'k', 9, 0, "", "15e-4"},
      {0.0015, 'K', 9, 0, "", "0.0015"},
      {1.25e-7, 'k', 9, 0, "", "125e-9"},
      {123456789012.0, 'k', 17, 0, "", "123456789012"},
  };
  ExpectDoubleCases(cases, std::size(cases));
}

// %.17g and %.16e give back every finite double: random bit patterns over
// the whole exponent range, read back with a correctly rounding reader.
TEST(FormatDoubleTest, SeventeenSignificantDigitsRoundTrip) {
  struct Format {
    char conversion;
    int precision;
  };
  // Precision counts places after the point, so e with 16 writes 17 significant digits, the number
  // that is enough to tell any two doubles apart.
  for (const Format format : {Format{'g', 17}, Format{'e', 16}}) {
    // A fixed start makes a failure repeatable, and restarting it for each format gives both the
    // same values. It must not be zero, since the shifts and xors below would then yield zero
    // forever.
    uint64_t state = 0x9E3779B97F4A7C15u;
    int checked = 0;
    for (int i = 0; i < 100000; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      double value = 0;
      // Copies the bits instead of converting the number, so exponents, signs and subnormals of
      // all sizes turn up. A pointer cast would break the aliasing rules.
      std::memcpy(&value, &state, sizeof value);
      // Patterns whose exponent bits are all ones are infinities or NaNs. They are about one in
      // 2048, so roughly 49 of the 100000 are skipped, and a NaN would not compare equal even to
      // itself.
      if (!std::isfinite(value)) continue;
      const DoubleCase c = {value, format.conversion, format.precision, 0, "", ""};
      const std::string text = FormatDoubleText(c);
      // ASSERT ends the test at the first mismatch, which avoids thousands of similar messages.
      ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
      ++checked;
    }
    // Keeps the test from passing without having compared much; the bound leaves ample room for
    // the skipped patterns.
    EXPECT_GT(checked, 99000) << format.conversion;
  }
}

// The digits are those of the exact binary value, rounded at the last place
// written, an exact tie going to the even digit; in every conversion.
TEST(FormatDoubleTest, DigitsAreCorrectlyRoundedWithTiesToEven) {
  const DoubleCase cases[] = {
      {3.141592653589793 * 1e-10, 'e', 16, 0, "", "3.1415926535897934e-10"},
      {288.0 / 7, 'e', 14, 0, "", "4.11428571428571e1"},  // 41.1428571428571459...
      {3.0 / 7, 'e', 15, 0, "", "4.285714285714285e-1"},  // 0.4285714285714285476...
      {125, 'e', 1, 0, "", "1.2e2"},
      {135, 'e', 1, 0, "", "1.4e2"},
      {5e-324, 'e', 16, 0, "", "4.9406564584124654e-324"},
      {1.7976931348623157e308, 'e', 16, 0, "", "1.7976931348623157e308"},
      {2.25, 'f', 1, 0, "", "2.2"},
      {0.15, 'f', 1, 0, "", "0.1"},  // 0.1499999999999999944...
      {0.375, 'f', 2, 0, "", "0.38"},
      {79.75, 'f', 1, 0, "", "79.8"},
      {0.25, 'f', 1, 0, "", "0.2"},
      {0.5, 'f', 0, 0, "", "0"},
      {1.5, 'f', 0, 0, "", "2"},
      {-2.25, 'f', 1, 7, "0", "-0002.2"},
      {8.0 / 3, 'f', 15, 0, "", "2.666666666666667"},  // 2.6666666666666665186...
      {13944062929963.682, 'f', 3, 0, "", "13944062929963.682"},
      {2.5e19, 'f', 0, 0, "", "2e19"},
      {0.125, 'g', 2, 0, "", "0.12"},
      {1.03125, 'g', 4, 0, "", "1.0312"},
      {3.0 / 7, 'g', 15, 0, "", "0.428571428571429"},
      {12.5, 'n', 0, 0, "", "12e0"},
      {13.5, 'n', 0, 0, "", "14e0"},
      {2.5, 'P', 0, 0, "", "2 "},
      {1062.5, 'P', 3, 0, "", "1.062 k"},
      {10320.5, 'k', 3, 0, "", "10320"},  // fixed text from the value itself
      {270050, 'K', 3, 0, "", "27e4"},    // 2.700|50e5 keeps 2.7
      {123456789.25, 'k', 7, 0, "", "123456789"},
      {2.5, 'q', 4, 0, "", "2"},  // a letter FormatDouble does not know
      {3.5, 'q', 4, 0, "", "4"},
  };
  ExpectDoubleCases(cases, std::size(cases));
}

// Places past the last nonzero digit of any double are zeros, however many
// are asked for.
TEST(FormatDoubleTest, PlacesBeyondTheExactDigitsAreZeros) {
  // More than the 1074 places the smallest double needs, so that a tail of zeros remains to be
  // checked.
  constexpr int kPlaces = 1200;
  // WriterFixture is too small for this text. The 16 extra bytes hold the leading "0.", the
  // terminator slot and some room to spare.
  std::string buffer(kPlaces + 16, kSentinel);
  int position = 0;
  const NumberFormat places{.conversion = 'f', .precision = kPlaces};
  FormatDouble(buffer.data(), position, static_cast<int>(buffer.size()), places, 0.5);
  EXPECT_EQ(buffer.substr(0, static_cast<size_t>(position)), "0.5" + std::string(kPlaces - 1, '0'));

  const double smallest = std::ldexp(1.0, -1074);  // 1074 places after the point
  // Starts again at the front of the same buffer. Both texts are 1202 characters long, so no digit
  // of the first one can be left in the second.
  position = 0;
  FormatDouble(buffer.data(), position, static_cast<int>(buffer.size()), places, smallest);
  // ASSERT, because the checks below index into the text and need its full length of "0." plus
  // 1200 places.
  ASSERT_EQ(position, kPlaces + 2);
  const std::string text = buffer.substr(0, static_cast<size_t>(position));
  // The value is about 4.94e-324, so its first nonzero digit stands at the 324th place, behind 323
  // zeros.
  EXPECT_EQ(text.substr(0, 2 + 323), "0." + std::string(323, '0'));
  EXPECT_NE(text[2 + 1073], '0');  // the last digit of 2^-1074 is 5
  EXPECT_EQ(text.substr(2 + 1074), std::string(kPlaces - 1074, '0'));
  EXPECT_EQ(std::strtod(text.c_str(), nullptr), smallest);
}

// A cut exponent would read as another number, 1e20 as 1e2 for example, so fraction digits are
// given up first. Size 10 leaves 9 characters, just enough for 1.23e-100. Size 8 leaves 7, where
// the point would have no digit after it and is dropped too. If even the integer part and exponent
// do not fit, a single x is written.
TEST(FormatDoubleTest, ExponentStaysWholeAtTheCostOfFractionDigits) {
  struct Case {
    DoubleCase format;
    // Includes the terminator slot, so the text can have at most size - 1 characters.
    int size;
  };
  const Case cases[] = {
      {{1.23456789e-100, 'e', 8, 0, "", "1.23e-100"}, 10},
      {{1.23456789e-100, 'e', 8, 0, "", "1e-100"}, 8},
      {{1e20, 'f', 2, 0, "", "1e20"}, 5},
      {{1e20, 'f', 2, 0, "", "x"}, 4},  // integer part would be cut
      {{-1e20, 'f', 1, 0, "", "x"}, 5},
      {{1500, 'P', 4, 0, "", "1.500e3"}, 8},  // SI suffix does not fit
      {{3.14159, 'f', 4, 0, "", "3.1"}, 4},   // fixed text is simply cut
  };
  for (const Case& c : cases) {
    bool boundsKept = false;
    EXPECT_EQ(FormatDoubleText(c.format, c.size, &boundsKept),
              c.format.expected)
        << c.format.value << " size " << c.size;
    EXPECT_TRUE(boundsKept) << c.format.value << " size " << c.size;
  }
}

// Size 6 with a prefix of two leaves three characters, too few for the five of -1e20. The x then
// stands directly behind the prefix, with no minus left over from the attempt.
TEST(FormatDoubleTest, OverflowMarkLeavesEarlierTextAlone) {
  WriterFixture out(6, "ab");
  FormatDouble(out.buffer(), out.position(), out.size(),
               NumberFormat{.conversion = 'f', .precision = 2}, -1e20);
  EXPECT_EQ(out.Whole(), "abx");
  EXPECT_TRUE(out.BoundsKept());
}

// Width 8 would fit size 9 together with a terminator, yet right-aligned padding is dropped as a
// whole there; width 7 still gets it. Left-aligned padding comes after the digits and simply runs
// until the buffer is full, here at 8 characters.
TEST(FormatDoubleTest, RightAlignedPaddingNeedsTwoSpareBytes) {
  const DoubleCase padded = {1, 'f', 0, 7, "", "      1"};
  EXPECT_EQ(FormatDoubleText(padded, 9), "      1");
  const DoubleCase unpadded = {1, 'f', 0, 8, "", "1"};
  EXPECT_EQ(FormatDoubleText(unpadded, 9), "1");
  const DoubleCase left = {1, 'f', 0, 20, "-", "1       "};
  bool boundsKept = false;
  EXPECT_EQ(FormatDoubleText(left, 9, &boundsKept), "1       ");
  EXPECT_TRUE(boundsKept);
}

TEST(FormatDoubleTest, HostileArgumentsStayInsideTheBuffer) {
  // Far more places than the buffer holds: the output must stop at 11 characters, and the amount
  // of work or memory must not follow the requested precision blindly.
  const DoubleCase huge = {1.0 / 3, 'f', 1000000000, 0, "", ""};
  bool boundsKept = false;
  EXPECT_EQ(FormatDoubleText(huge, 12, &boundsKept).size(), 11u);
  EXPECT_TRUE(boundsKept);

  // The width is close to the largest int, so adding a position to it carelessly could overflow.
  // The digits are written and the padding is left out.
  const DoubleCase wide = {2, 'g', 4, 2000000000, "", "2"};
  EXPECT_EQ(FormatDoubleText(wide, 12, &boundsKept), "2");
  EXPECT_TRUE(boundsKept);

  // Precision 0: 2.5 is an exact tie, which goes to the even digit.
  const DoubleCase negative = {2.5, 'f', -3, 0, "", "2"};
  // A negative precision counts as 0, not as a request for a default.
  EXPECT_EQ(FormatDoubleText(negative), "2");

  const DoubleCase tiny = {5e-324, 'e', 2, 0, "", "4.94e-324"};
  EXPECT_EQ(FormatDoubleText(tiny), "4.94e-324");
  // Subnormal values keep their digits (1e-320 is stored as
  // 9.99988671826831e-321).
  const DoubleCase subnormals[] = {{1e-320, 'e', 4, 0, "", "9.9999e-321"},
                                   {2.5e-315, 'e', 4, 0, "", "2.5000e-315"},
                                   {1e-320, 'g', 4, 0, "", "9.9999e-321"}};
  for (const DoubleCase& c : subnormals) EXPECT_EQ(FormatDoubleText(c), c.expected);
  // 1.798e308 lies above the largest double, so this text cannot come from rounding the double
  // itself and then printing it.
  const DoubleCase largest = {1.7976931348623157e308, 'e', 3, 0, "",
                              "1.798e308"};
  EXPECT_EQ(FormatDoubleText(largest), "1.798e308");

  // Three characters in size 4 leave only the terminator slot. Nothing is written in that case,
  // not even the x that marks an overflow.
  WriterFixture full(4, "abc");
  FormatDouble(full.buffer(), full.position(), full.size(),
               NumberFormat{.conversion = 'f', .precision = 2}, 1.5);
  EXPECT_EQ(full.Whole(), "abc");
  EXPECT_TRUE(full.BoundsKept());
}

struct ComplexCase {
  double real;
  double imaginary;
  // Shared between both parts, not applied to each of them.
  int width;
  bool leftAlign;
  char unit;
  const char* expected;
};

// The sign of the imaginary part serves as the separator and its magnitude follows. Width 10 gives
// both numbers a field of 4, and width 11 gives the odd column to the imaginary one; a space, the
// sign and the unit come on top. An imaginary part of zero, or one as small as 1e-20 beside 1, is
// omitted and its field is filled with spaces. A NaN there is still written, with a plus.
TEST(FormatComplexTest, WritesBothPartsOrTheRealPartAlone) {
  const ComplexCase cases[] = {
      {1, 2, 0, true, 'i', "1+2i"},
      {1, -2, 0, true, 'j', "1-2j"},
      {1, 2, 0, false, 'i', "1 +2i"},
      {1, 2, 10, false, 'i', "   1 +   2i"},
      {1, 2, 11, false, 'i', "   1 +    2i"},
      {1, 1e-20, 0, true, 'i', "1"},
      {1, 1e-20, 6, false, 'i', " 1    "},
      {kInf, 1, 0, true, 'i', "inf+1i"},
      {-kInf, -2, 0, true, 'j', "-inf-2j"},
      {kNaN, 1, 0, true, 'i', "nan+1i"},
      {kInf, 1.36, 10, false, 'i', " inf +1.36i"},
      {kInf, 0, 0, true, 'i', "inf"},
      {1, kInf, 0, true, 'i', "1+infi"},
      {1, -kInf, 0, true, 'i', "1-infi"},
      {1, kNaN, 0, true, 'i', "1+nani"},
      {-1.5, -0.25, 0, true, 'i', "-1.5-0.25i"},
      {2, 0, 0, true, 'i', "2"},
  };
  for (const ComplexCase& c : cases) {
    WriterFixture out(64);
    const ComplexFormat format{.conversion = 'g',
                               .precision = 4,
                               .width = c.width,
                               .unit = c.unit,
                               .leftAlign = c.leftAlign};
    FormatComplex(out.buffer(), out.position(), out.size(), format, c.real, c.imaginary);
    EXPECT_EQ(out.Written(), c.expected) << c.real << "," << c.imaginary;
    EXPECT_TRUE(out.BoundsKept());
  }
}

// Seven characters are available. The digits of 123456 are cut to 1234 so that the last character
// can be the unit, without which the text would no longer read as a complex number.
TEST(FormatComplexTest, UnitLetterStillFitsAShortBuffer) {
  WriterFixture out(8);
  FormatComplex(out.buffer(), out.position(), out.size(),
                ComplexFormat{.conversion = 'g', .precision = 4, .leftAlign = true}, 1, 123456);
  EXPECT_EQ(out.Written(), "1+1234i");
  EXPECT_TRUE(out.BoundsKept());
}

// Takes any callable with the buffer, position and size arguments, so one helper serves integer
// writers with different parameter lists. It returns a value, so the check has to be EXPECT:
// ASSERT works only in functions returning void.
template <typename Writer>
std::string Write(Writer writer, int size = 64) {
  WriterFixture out(size);
  writer(out.buffer(), out.position(), out.size());
  EXPECT_TRUE(out.BoundsKept());
  return out.Written();
}

TEST(IntegerWritersTest, Decimal) {
  // The smallest int32 has no positive counterpart in 32 bits, so its digits cannot be obtained by
  // plain negation in that type.
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatInt32Decimal(b, p, s, IntegerFormat{}, INT32_MIN);
            }),
            "-2147483648");
  // The same 32 bits read as unsigned: 2^32 - 5. The value must not be widened to 64 bits with its
  // sign first.
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatInt32Decimal(b, p, s, IntegerFormat{.isUnsigned = true}, -5);
            }),
            "4294967291");
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatInt32Decimal(b, p, s, IntegerFormat{.plus = true}, 42);
            }),
            "+42");
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatInt32Decimal(b, p, s, IntegerFormat{.space = true}, 42);
            }),
            " 42");
  // Zeros fill up to the minimum digits first, then the sign is added, then spaces fill the width:
  // 7, 007, -007, and two spaces in front.
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatInt32Decimal(b, p, s, IntegerFormat{.width = 6, .minimumDigits = 3}, -7);
            }),
            "  -007");
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatInt32Decimal(b, p, s, IntegerFormat{.width = 5, .leftAlign = true}, 7);
            }),
            "7    ");
  // Zero with a minimum of no digits produces no text, as printf does for a precision of 0.
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatInt32Decimal(b, p, s, IntegerFormat{.minimumDigits = 0}, 0);
            }),
            "");
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatInt64Decimal(b, p, s, IntegerFormat{}, INT64_MIN);
            }),
            "-9223372036854775808");
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatInt64Decimal(b, p, s, IntegerFormat{.isUnsigned = true}, -1);
            }),
            "18446744073709551615");
  // Unlike FormatDouble, the integer writer keeps padding that does not fit and cuts the end:
  // three spaces and nine digits make 12 characters, of which the first seven remain.
  EXPECT_EQ(Write([](char* b, int& p,
                     int s) { FormatInt64Decimal(b, p, s, IntegerFormat{.width = 12}, 123456789); },
                  8),
            "   1234");
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatInt64Decimal(b, p, s, IntegerFormat{.minimumDigits = 2000000000}, 5);
            }).size(),
            63u);
}

// Zero gets no 0x or 0b prefix. For other values the prefix counts towards the width, so 0xff in
// width 6 gets two spaces. Upper case changes the hex digits but leaves the x of the prefix small.
TEST(IntegerWritersTest, HexOctalAndBinary) {
  EXPECT_EQ(
      Write([](char* b, int& p, int s) { FormatHex(b, p, s, IntegerFormat{.prefix = true}, 0); }),
      "0");
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatHex(b, p, s, IntegerFormat{.width = 6, .prefix = true}, 255);
            }),
            "  0xff");
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatHex(
                  b, p, s,
                  IntegerFormat{.width = 6, .leftAlign = true, .upperCase = true, .prefix = true},
                  255);
            }),
            "0xFF  ");
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatHex(b, p, s, IntegerFormat{.minimumDigits = 5}, 0xabc);
            }),
            "00abc");
  EXPECT_EQ(Write([](char* b, int& p, int s) { FormatHex(b, p, s, IntegerFormat{}, UINT64_MAX); }),
            "ffffffffffffffff");
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatOctal(b, p, 8, 0, false, true, s, 1);
            }),
            "010");
  // The octal prefix is itself a zero digit and counts towards the minimum: 10 with a minimum of 3
  // becomes 010, not 0010.
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatOctal(b, p, 8, 0, false, true, s, 3);
            }),
            "010");
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatOctal(b, p, 0, 0, false, true, s, 1);
            }),
            "0");
  // 64 bits are 21 groups of three and one bit left over, hence a leading 1 and then 21 sevens.
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatOctal(b, p, UINT64_MAX, 0, false, false, s, 1);
            }),
            "1777777777777777777777");
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatBinary(b, p, 5, 0, s);
            }),
            "0b101");
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatBinary(b, p, 0, 0, s);
            }),
            "0");
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatBinary(b, p, 5, 8, s);
            }),
            "   0b101");
  // Needs 66 characters, more than the 63 that the default size allows.
  EXPECT_EQ(Write([](char* b, int& p, int s) {
              FormatBinary(b, p, UINT64_MAX, 0, s);
            },
                  100),
            "0b" + std::string(64, '1'));
}

struct ByConversionCase {
  char conversion;
  int precision;
  double value;
  const char* expected;
};

TEST(FormatNumberByConversionTest, OneLetterPerNumber) {
  const ByConversionCase cases[] = {
      {'x', 0, -1, "ffffffff"},
      {'X', 0, 255, "FF"},
      {'x', 0, 4294967296.0 + 5, "5"},
      {'x', 0, 1e300, "0"},
      {'o', 0, 8, "10"},
      {'d', 0, 2.5, "3"},
      {'d', 0, -2.5, "-2"},
      {'d', 0, 3e9, "-2147483648"},
      // Rounded as round rounds: exact below a half, every double from 2^52
      // on is its own integer (2^52 + 1 has the low 32 bits 1).
      {'d', 0, 0.49999999999999994, "0"},
      {'d', 0, -0.5, "0"},
      {'x', 0, 4503599627370497.0, "1"},
      {'o', 0, 9007199254740991.0, "37777777777"},
      {'d', 0, kInf, "inf"},  // falls back to g
      {'x', 0, kNaN, "nan"},
      {'i', 0, kNaN, "-2147483648"},
      {'i', 0, -kInf, "-2147483648"},
      {'G', 4, 1e10, "1E10"},
      {'E', 2, 1500, "1.50E3"},
      {'K', 3, 15000, "15000"},
      {'f', 2, 1.005, "1.00"},
      {'P', 1, 4.7e3, "4.7 k"},
      {'q', 2, 1.0, ""},
  };
  for (const ByConversionCase& c : cases) {
    WriterFixture out(64);
    FormatNumberByConversion(out.buffer(), out.position(), c.precision,
                             c.conversion, c.value, out.size());
    EXPECT_EQ(out.Written(), c.expected) << c.conversion << " " << c.value;
    EXPECT_TRUE(out.BoundsKept());
  }
}

struct PatternCase {
  const char* pattern;
  double value;
  const char* expected;
};

// Text outside a conversion is copied, and an unknown or unfinished conversion is dropped. d and i
// truncate, so -2.7 gives -2, unlike the one-letter d, which rounds. The zero flag pads f but not
// d. Without a precision, E and p use three places.
TEST(FormatNumberWithPatternTest, PrintfLikeConversions) {
  const PatternCase cases[] = {
      {"%05.1f V", 2.26, "002.3 V"},
      {"%%", 123, "%"},
      {"%05d", 7, "    7"},
      {"%-4d|", 7, "7   |"},
      {"%+d", 7, "+7"},
      {"%.3d", 7, "007"},
      {"%d", -2.7, "-2"},
      {"%i", 3.9, "3"},
      {"%u", -1, "1844674407370955161"},  // cut at the 20-byte buffer
      {"%x", 255, "ff"},
      {"%X", 255, "FF"},
      {"%4.3x", 10, " 00a"},
      {"%o", 8, "10"},
      {"%g", 2.5, "2.5"},
      {"%E", 1500, "1.500E3"},
      {"%p", 1500, "1.500 k"},
      {"%.0e", 1500, "2e3"},
      {"%.1f", 0.25, "0.2"},  // an exact tie goes to the even digit
      {"a%qb", 1, "ab"},
      {"V=%", 1, "V="},
      {"%5", 1, ""},
      {"%.", 1, ""},
      {"abcdefghijklmnopqrstuvwxyz", 0, "abcdefghijklmnopqrs"},
  };
  for (const PatternCase& c : cases) {
    // FormatNumberWithPattern takes no size and limits itself to 20 bytes, so the fixture has to
    // use the same number for BoundsKept to check the right limit. At most 19 characters come out.
    WriterFixture out(20);
    FormatNumberWithPattern(out.buffer(), out.position(), c.pattern, -1,
                            c.value);
    EXPECT_EQ(out.Written(), c.expected) << c.pattern;
    EXPECT_TRUE(out.BoundsKept()) << c.pattern;
  }
}

// The first five characters are the conversion and the space after it, so the unit behind them
// must not be read although the string goes on.
TEST(FormatNumberWithPatternTest, CountedPatternStopsAtItsLength) {
  WriterFixture out(20);
  FormatNumberWithPattern(out.buffer(), out.position(), "%.1f mV", 5, 2.0);
  EXPECT_EQ(out.Written(), "2.0 ");
}

struct ParseCase {
  std::string text;
  bool ok;
  // Compared only when ok is true; for a failing text the result must keep its earlier value.
  double expected;
};

// Parsing stops at the first character that cannot continue the number, and the rest is ignored.
// An exponent without digits is ignored too, so "3e-" is 3. A lone point counts as 0, but a lone
// sign fails. Exponents too large for an int must saturate to infinity or zero, and a zero
// mantissa stays zero whatever the exponent.
TEST(ParseDoubleTest, GrammarExamples) {
  const ParseCase cases[] = {
      {"  -12.5e2xyz", true, -1250},
      {"abc", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"", false, 0},
      {"e5", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"\t 7", true, 7},
      {"\n7", false, 0},  // only blanks and tabs are skipped
      {".", true, 0},
      {"5.", true, 5},
      {"-.5e", true, -0.5},
      {"+.e", true, 0},
      {"1.5E+3", true, 1500},
      {"2e", true, 2},
      {"3e-", true, 3},
      {"3e-x", true, 3},
      {"1x", true, 1},
      {"- 1", false, 0},
      {"007.50", true, 7.5},
      {"1e400", true, kInf},
      {"-1e400", true, -kInf},
      {"1e-400", true, 0},
      {"1e99999999999999999999", true, kInf},
      {"1e-99999999999999999999", true, 0},
      {"0e99999999999999999999", true, 0},
  };
  for (const ParseCase& c : cases) {
    // A value that no row expects, so a failing parse that still writes to the result is noticed.
    double result = 42;
    EXPECT_EQ(ParseDouble(c.text.data(), static_cast<int>(c.text.size()),
                          result),
              c.ok)
        << c.text;
    EXPECT_EQ(result, c.ok ? c.expected : 42) << c.text;
  }
}

// 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one below. A
// single 1 after 900 zeros lifts it over the tie, so late digits may not be discarded. In the last
// row the exponent of 1000 offsets the 1000 leading zeros; judging either of them alone would give
// zero or infinity.
TEST(ParseDoubleTest, IsCorrectlyRounded) {
  const ParseCase cases[] = {
      {"0.3", true, 0.3},
      {"0.1", true, 0.1},
      {"2.2250738585072011e-308", true, 2.2250738585072011e-308},
      {"1.7976931348623157e308", true, 1.7976931348623157e308},
      {"4.9406564584124654e-324", true, 4.9406564584124654e-324},
      {"123456789012345678901234567890", true,
       123456789012345678901234567890.0},
      {"0.000000000000000000000000000001234", true, 1.234e-30},
      {"9007199254740993", true, 9007199254740992.0},  // tie to even
      {"9007199254740993" + std::string(900, '0') + "1e-901", true,
       9007199254740994.0},  // just above the tie, far beyond 800 digits
      {"9007199254740993" + std::string(900, '0') + "e-900", true,
       9007199254740992.0},
      {"0." + std::string(1000, '0') + "3e1000", true, 0.3},
  };
  for (const ParseCase& c : cases) {
    double result = 42;
    // ASSERT, since the result means nothing if parsing failed.
    ASSERT_TRUE(ParseDouble(c.text.data(), static_cast<int>(c.text.size()),
                            result))
        << c.text.substr(0, 40);
    // Prints 40 characters at most, because some of these texts run to about a thousand.
    EXPECT_EQ(result, c.expected) << c.text.substr(0, 40);
  }
}

TEST(ParseDoubleTest, LengthLimitsTheTextAndNegativeMeansNulTerminated) {
  double result = 0;
  EXPECT_TRUE(ParseDouble("12345", 3, result));
  EXPECT_EQ(result, 123);
  EXPECT_TRUE(ParseDouble("2.5e3", -1, result));
  EXPECT_EQ(result, 2500);
  EXPECT_TRUE(ParseDouble("-0", -1, result));
  EXPECT_EQ(result, 0);
  // Needed besides the comparison above, since -0.0 == 0 holds and would not reveal a lost sign.
  EXPECT_TRUE(std::signbit(result));
  // Length 0 is an empty text and fails; only a negative length asks for reading up to the NUL.
  EXPECT_FALSE(ParseDouble("12", 0, result));
}

}  // namespace
}  // namespace kx
