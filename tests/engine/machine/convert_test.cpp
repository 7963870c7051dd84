// Numeric class conversions and the explicit double-to-integer helpers.
#include "engine/machine/convert.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/values/containers.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

using ConvertTest = testing::ContextTest;

// NaN compares unequal to itself, so a NaN result is checked with std::isnan and not with
// EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// --- value builders and readers ---------------------------------------------------

void PushMatrix(InterpreterContext* ctx, int32_t rows, int32_t cols, const std::vector<double>& re,
                const std::vector<double>& im = {}) {
  // Values go in storage order, real parts first and then imaginary parts if given. An empty im
  // requests a real matrix, so m stays null and its loop does not run. A failed ASSERT returns
  // from this helper alone; the calling test goes on with no matrix pushed.
  double* r = nullptr;
  double* m = nullptr;
  ASSERT_EQ(AllocMatrix(ctx, rows, cols, &r, im.empty() ? nullptr : &m), kOk);
  for (size_t i = 0; i < re.size(); ++i) r[i] = re[i];
  for (size_t i = 0; i < im.size(); ++i) m[i] = im[i];
}

// The values are given as int64_t and cut to the element size, so one list type serves each width
// and signedness. To push the largest uint64, pass -1, whose 64 bits are all ones.
void PushIntegers(InterpreterContext* ctx, const std::vector<int32_t>& dims, int32_t size,
                  bool isUnsigned, const std::vector<int64_t>& values) {
  void* data = nullptr;
  ASSERT_EQ(AllocIntegerArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), size, isUnsigned,
                              &data),
            kOk);
  for (size_t i = 0; i < values.size(); ++i) {
    // Copying the first size bytes of the 64-bit pattern keeps the low-order bytes on a
    // little-endian host. For example, -1 with size 1 stores 0xFF, which is -1 as int8 and 255 as
    // uint8.
    const uint64_t bits = static_cast<uint64_t>(values[i]);
    std::memcpy(static_cast<uint8_t*>(data) + i * size, &bits, static_cast<size_t>(size));
  }
}

// The float counterpart of PushMatrix, but it takes a dimension list, so it can also build arrays
// of three or more dimensions.
void PushSingles(InterpreterContext* ctx, const std::vector<int32_t>& dims,
                 const std::vector<float>& re, const std::vector<float>& im = {}) {
  float* r = nullptr;
  float* m = nullptr;
  ASSERT_EQ(AllocSingleArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), &r,
                             im.empty() ? nullptr : &m),
            kOk);
  for (size_t i = 0; i < re.size(); ++i) r[i] = re[i];
  for (size_t i = 0; i < im.size(); ++i) m[i] = im[i];
}

// Views the start of a typed array as int32 fields: element code, number of dimensions, then the
// dimensions. It must not be used on a plain or complex matrix, whose data begin directly with the
// elements and whose shape is in the descriptor.
const int32_t* Header(InterpreterContext* ctx, int position) {
  return reinterpret_cast<const int32_t*>(DataAt(ctx, position));
}

// Multiplies the dimensions that follow the count in header[1]. The 64-bit product keeps large
// dimensions from overflowing, and one zero dimension makes the result 0.
int64_t Numel(const int32_t* header) {
  int64_t n = 1;
  for (int i = 0; i < header[1]; ++i) n *= header[2 + i];
  return n;
}

// Elements of an integer-coded array, extended by the code's signedness.
std::vector<int64_t> IntegerElements(InterpreterContext* ctx, int position) {
  const int32_t* h = Header(ctx, position);
  // For integer codes the low seven bits are the element size in bytes, and adding 128 marks the
  // type as unsigned: code 2 is int16 and code 130 is uint16.
  const int32_t size = h[0] & 127;
  const bool isUnsigned = h[0] >= 128;
  // Elements start after the header, which is rounded up to whole 8-byte cells: two dimensions
  // need 4 int32 fields, so 2 cells; three need 5 fields, so 3 cells.
  const uint8_t* p =
      reinterpret_cast<const uint8_t*>(DataAt(ctx, position) + ArrayHeaderCells(h[1]));
  std::vector<int64_t> out;
  for (int64_t i = 0; i < Numel(h); ++i) {
    uint64_t bits = 0;
    std::memcpy(&bits, p + i * size, static_cast<size_t>(size));
    // Sign extension by hand: the int8 byte 0xC8 has bit 7 set, so the bits above it are filled
    // with ones and the result is -56. Size 8 is left out because it needs no extension and a
    // shift by 64 would be undefined. A uint64 above INT64_MAX therefore comes back negative.
    if (!isUnsigned && size < 8 && (bits >> (8 * size - 1)) != 0)
      bits |= ~uint64_t{0} << (8 * size);
    out.push_back(static_cast<int64_t>(bits));
  }
  return out;
}

// Reads the value's data as doubles, from the given cell to its end. For an array with a header,
// pass the header's cell count as from, such as 3 for three dimensions. Complex values give the
// real parts first, then the imaginary parts.
std::vector<double> Cells(InterpreterContext* ctx, int position, int32_t from = 0) {
  const ValueDescriptor* d = DescAt(ctx, position);
  const double* p = DataAt(ctx, position);
  return std::vector<double>(p + from, p + d->cells);
}

// The count comes from the caller and is not checked against the array. This lets tests read past
// the real elements, into the imaginary part or the padding float in the last cell, but it must
// stay within the value's cells.
std::vector<float> FloatElements(InterpreterContext* ctx, int position, int64_t count) {
  const int32_t* h = Header(ctx, position);
  const float* p = reinterpret_cast<const float*>(DataAt(ctx, position) + ArrayHeaderCells(h[1]));
  return std::vector<float>(p, p + count);
}

// Copies whole cells, so the header and any padding after the last element are included. Comparing
// two such copies shows whether a failed conversion changed anything at all.
std::vector<uint8_t> ValueBytes(InterpreterContext* ctx, int position) {
  const ValueDescriptor* d = DescAt(ctx, position);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(DataAt(ctx, position));
  return std::vector<uint8_t>(p, p + int64_t{d->cells} * 8);
}

// Stricter than comparing elements: descriptors and raw bytes must agree, including unused tail
// bytes. A conversion that leaves old data behind the last element fails here.
void ExpectIdentical(InterpreterContext* ctx, int p, int q) {
  const ValueDescriptor a = *DescAt(ctx, p);
  const ValueDescriptor b = *DescAt(ctx, q);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.cells, b.cells);
  EXPECT_EQ(a.aux, b.aux);
  EXPECT_EQ(ValueBytes(ctx, p), ValueBytes(ctx, q));
}

// The meaning of aux depends on flags. For a plain or complex matrix it is the column count, and
// for a typed block it is the block kind. The cell count covers the header and both real and
// imaginary parts, so a 1 x 3 complex matrix has 6 cells and aux 3.
void ExpectDesc(const ValueDescriptor& d, int32_t flags, int32_t cells, int32_t aux) {
  EXPECT_EQ(d.flags, flags);
  EXPECT_EQ(d.cells, cells);
  EXPECT_EQ(d.aux, aux);
}

// Fills the data area with one raw block until the requested number of cells is left. The block
// becomes the new top value, so values pushed earlier move one position down: what was at 0 is
// then at 1.
void LeaveFreeCells(InterpreterContext* ctx, int32_t cells) {
  const int64_t fill = FreeDataCells(ctx) - cells;
  ASSERT_GE(fill, 1);
  ASSERT_EQ(AllocTypedBlock(ctx, fill * 8, kBlockRawBytes, nullptr), kOk);
}

// --- explicit conversions -------------------------------------------------------------

TEST(NumConv, WrapTruncatesAndReducesModuloTheWidth) {
  struct Case {
    double x;
    int bits;
    uint32_t pattern;
  };
  const Case cases[] = {
      {200, 8, 0xC8},   // int8 -56
      {-129, 8, 0x7F},  // int8 127
      {300, 8, 44},
      {-1, 8, 0xFF},  // uint8 255
      {2.7, 16, 2},
      {-2.7, 16, 0xFFFE},  // truncated towards zero: -2
      {65536, 16, 0},
      {kNaN, 8, 0},
      {kInf, 16, 0},
      {-kInf, 32, 0},
      {4294967297.0, 32, 1},
      {-2147483649.0, 32, 0x7FFFFFFF},
      {1e300, 32, 0},  // a multiple of 2^32
      {0x1.fffffffffffffp+62, 8, 0},
  };
  // The value is truncated towards zero and then reduced modulo 2^bits: 300 - 256 is 44, and -129
  // + 256 is 127. NaN and the infinities give 0. The last case is 2^63 - 1024, whose low 8 bits
  // are zero.
  for (const Case& c : cases) {
    EXPECT_EQ(WrapDoubleToBits(c.x, c.bits), c.pattern) << c.x << " to " << c.bits << " bits";
  }
  // The typed forms read the same bit pattern in the target type: 200 is 0xC8, which is -56 as
  // int8, and 2^31 sets just the sign bit of an int32.
  EXPECT_EQ(DoubleToInt8Wrap(200), -56);
  EXPECT_EQ(DoubleToInt8Wrap(-129), 127);
  EXPECT_EQ(DoubleToUInt16Wrap(65536), 0);
  EXPECT_EQ(DoubleToInt32Wrap(2147483648.0), INT32_MIN);
}

// Unlike the narrower forms, 64-bit conversion does not wrap out-of-range input or turn NaN into
// 0; it gives the pattern with just the top bit set. Since -2^63 is in range and has this same
// pattern, the result alone does not tell a caller that the input was out of range.
TEST(NumConv, SixtyFourBitsGiveTheTopBitOutOfRange) {
  EXPECT_EQ(DoubleToInt64TopBit(kNaN), INT64_MIN);
  EXPECT_EQ(DoubleToInt64TopBit(kInf), INT64_MIN);
  EXPECT_EQ(DoubleToInt64TopBit(-kInf), INT64_MIN);
  EXPECT_EQ(DoubleToInt64TopBit(9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(DoubleToInt64TopBit(-1e19), INT64_MIN);
  EXPECT_EQ(DoubleToInt64TopBit(-9223372036854775808.0), INT64_MIN);
  // This is 2^63 - 1024, the largest double below 2^63, so it must still convert exactly.
  EXPECT_EQ(DoubleToInt64TopBit(9223372036854774784.0), 9223372036854774784LL);
  EXPECT_EQ(DoubleToInt64TopBit(-2.9), -2);

  // The unsigned form also covers 2^63 up to, but not including, 2^64. A negative input such as -1
  // keeps its two's complement pattern, which is why it gives UINT64_MAX and not the top-bit
  // value.
  EXPECT_EQ(DoubleToUInt64TopBit(1e19), 10000000000000000000ULL);
  EXPECT_EQ(DoubleToUInt64TopBit(-1.0), UINT64_MAX);
  EXPECT_EQ(DoubleToUInt64TopBit(18446744073709551616.0), uint64_t{1} << 63);
  EXPECT_EQ(DoubleToUInt64TopBit(kNaN), uint64_t{1} << 63);
}

// The exact forms report failure for a fraction, NaN or a value out of range, while the saturating
// forms always give a number.
TEST(NumConv, ExactAndSaturatingForms) {
  int32_t v = 0;
  EXPECT_TRUE(DoubleToInt32Exact(3.0, &v));
  EXPECT_EQ(v, 3);
  EXPECT_TRUE(DoubleToInt32Exact(-2147483648.0, &v));
  EXPECT_EQ(v, INT32_MIN);
  EXPECT_FALSE(DoubleToInt32Exact(3.5, &v));
  EXPECT_FALSE(DoubleToInt32Exact(kNaN, &v));
  EXPECT_FALSE(DoubleToInt32Exact(2147483648.0, &v));
  // Truncation would bring this value to INT32_MIN, which fits, so the fraction has to be refused
  // on the original value.
  EXPECT_FALSE(DoubleToInt32Exact(-2147483648.5, &v));
  EXPECT_FALSE(DoubleToInt32Exact(-kInf, &v));

  uint32_t u = 0;
  EXPECT_TRUE(DoubleToUInt32Exact(4294967295.0, &u));
  EXPECT_EQ(u, UINT32_MAX);
  EXPECT_FALSE(DoubleToUInt32Exact(4294967296.0, &u));
  EXPECT_FALSE(DoubleToUInt32Exact(-1.0, &u));
  EXPECT_FALSE(DoubleToUInt32Exact(0.5, &u));

  // Saturation clamps to the nearest limit and truncates in-range values towards zero. NaN has no
  // nearest limit and gives 0.
  EXPECT_EQ(DoubleToInt32Saturate(1e10), INT32_MAX);
  EXPECT_EQ(DoubleToInt32Saturate(-kInf), INT32_MIN);
  EXPECT_EQ(DoubleToInt32Saturate(kNaN), 0);
  EXPECT_EQ(DoubleToInt64Saturate(1e19), INT64_MAX);
  EXPECT_EQ(DoubleToInt64Saturate(-7.9), -7);
}

// Converting a finite double beyond the float range with a plain cast is undefined in C++, so
// these limits matter. Rounding is decided halfway between FLT_MAX and 2^128: below that point the
// result is FLT_MAX, and from it upwards infinity. The sign is kept on both sides.
TEST(NumConv, SingleRoundsToNearestWithoutOverflowingTheCast) {
  EXPECT_EQ(DoubleToSingle(0.1), 0.1f);
  EXPECT_EQ(DoubleToSingle(static_cast<double>(FLT_MAX)), FLT_MAX);
  EXPECT_EQ(DoubleToSingle(0x1.fffffefp127), FLT_MAX);  // below the midpoint
  EXPECT_EQ(DoubleToSingle(-0x1.fffffefp127), -FLT_MAX);
  EXPECT_EQ(DoubleToSingle(0x1.ffffffp127), HUGE_VALF);  // the midpoint ties to infinity
  EXPECT_EQ(DoubleToSingle(-1e300), -HUGE_VALF);
  EXPECT_TRUE(std::isnan(DoubleToSingle(kNaN)));
}

// --- to double or single -------------------------------------------------------------------

TEST_F(ConvertTest, IntegersBecomeDoubles) {
  PushIntegers(ctx, {2, 2}, 1, false, {-1, 2, 3, 4});
  bool changed = false;
  ASSERT_EQ(ConvertArgToFloatClass(ctx, 0, false, &changed), kOk);
  EXPECT_TRUE(changed);
  ExpectDesc(Desc(0), kFlagPlain, 4, 2);
  EXPECT_EQ(Cells(ctx, 0), (std::vector<double>{-1, 2, 3, 4}));

  // With three dimensions the result cannot be a plain matrix, so it stays a typed block. The
  // header has 5 int32 fields plus one zero for padding, which is 3 cells, followed by 8 cells of
  // doubles.
  PushIntegers(ctx, {2, 2, 2}, 2, true, {0, 1, 2, 3, 65535, 5, 6, 7});
  ASSERT_EQ(ConvertArgToFloatClass(ctx, 0, false, nullptr), kOk);
  ExpectDesc(Desc(0), kFlagTypedBlock, 3 + 8, kBlockNumericArray);
  EXPECT_EQ(std::vector<int32_t>(Header(ctx, 0), Header(ctx, 0) + 6),
            (std::vector<int32_t>{64, 3, 2, 2, 2, 0}));
  EXPECT_EQ(Cells(ctx, 0, 3), (std::vector<double>{0, 1, 2, 3, 65535, 5, 6, 7}));

  // 64-bit integers go through their exact value.
  PushIntegers(ctx, {1, 2}, 8, true, {-1, int64_t{1} << 53});
  ASSERT_EQ(ConvertArgToFloatClass(ctx, 0, false, nullptr), kOk);
  EXPECT_EQ(Cells(ctx, 0), (std::vector<double>{18446744073709551616.0, 9007199254740992.0}));
}

TEST_F(ConvertTest, IntegersCharAndLogicalBecomeSingles) {
  // 2^24 + 1 lies halfway between two floats and rounds to the even one, 16777216. Three floats
  // fill one and a half cells, so the value takes 2 header cells and 2 data cells.
  PushIntegers(ctx, {1, 3}, 8, false, {-3, (int64_t{1} << 24) + 1, 7});
  ASSERT_EQ(ConvertArgToFloatClass(ctx, 0, true, nullptr), kOk);
  ExpectDesc(Desc(0), kFlagTypedBlock, 2 + 2, kBlockNumericArray);
  EXPECT_EQ(Header(ctx, 0)[0], kElemSingle);
  EXPECT_EQ(FloatElements(ctx, 0, 3), (std::vector<float>{-3.0f, 16777216.0f, 7.0f}));
  // The fourth float of the last cell is zero.
  EXPECT_EQ(FloatElements(ctx, 0, 4)[3], 0.0f);

  // Characters convert by their code, so "AB" gives 65 and 66. The string is pushed on top and is
  // now position 0.
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "AB"), kOk);
  ASSERT_EQ(ConvertArgToFloatClass(ctx, 0, true, nullptr), kOk);
  EXPECT_EQ(Desc(0).aux, kBlockNumericArray);
  EXPECT_EQ(FloatElements(ctx, 0, 2), (std::vector<float>{65.0f, 66.0f}));
}

TEST_F(ConvertTest, DoublesAndSinglesConvertBothWays) {
  PushMatrix(ctx, 1, 1, {0.1});
  bool changed = false;
  ASSERT_EQ(ConvertArgToFloatClass(ctx, 0, true, &changed), kOk);
  EXPECT_TRUE(changed);
  ExpectDesc(Desc(0), kFlagTypedBlock, 3, kBlockNumericArray);
  EXPECT_EQ(FloatElements(ctx, 0, 1)[0], 0.1f);

  // The flag is still true from the call before, so this also shows that a conversion with nothing
  // to do writes false and does not leave the flag alone.
  ASSERT_EQ(ConvertArgToFloatClass(ctx, 0, true, &changed), kOk);  // already single
  EXPECT_FALSE(changed);

  // The complex single array holds three real floats and then three imaginary ones. As a
  // two-dimensional double it becomes a headerless complex matrix with the same order of parts.
  PushSingles(ctx, {1, 3}, {1.5f, 2.0f, -3.0f}, {0.25f, 0.0f, 1.0f});
  ASSERT_EQ(ConvertArgToFloatClass(ctx, 0, false, &changed), kOk);
  ExpectDesc(Desc(0), kFlagComplex, 6, 3);
  EXPECT_EQ(Cells(ctx, 0), (std::vector<double>{1.5, 2.0, -3.0, 0.25, 0.0, 1.0}));

  // The two parts convert independently: the real 1e300 overflows to infinity, and the imaginary
  // NaN stays NaN. In f, indexes 0 and 1 are real, and 2 and 3 are imaginary.
  PushMatrix(ctx, 1, 2, {1e300, -2.5}, {kNaN, 0});
  ASSERT_EQ(ConvertArgToFloatClass(ctx, 0, true, nullptr), kOk);
  EXPECT_EQ(Header(ctx, 0)[0], kElemComplexSingle);
  const std::vector<float> f = FloatElements(ctx, 0, 4);
  EXPECT_EQ(f[0], HUGE_VALF);
  EXPECT_EQ(f[1], -2.5f);
  EXPECT_TRUE(std::isnan(f[2]));

  PushSingles(ctx, {2, 1, 2}, {1, 2, 3, 4});
  ASSERT_EQ(ConvertArgToFloatClass(ctx, 0, false, nullptr), kOk);
  ExpectDesc(Desc(0), kFlagTypedBlock, 3 + 4, kBlockNumericArray);
  EXPECT_EQ(Header(ctx, 0)[0], kElemDouble);
  EXPECT_EQ(Cells(ctx, 0, 3), (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(ConvertTest, FloatConversionKeepsPositionsAndOrder) {
  PushIntegers(ctx, {1, 2}, 1, false, {5, -6});
  PushMatrix(ctx, 1, 1, {7});
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "z"), kOk);
  // Position 2 is the deepest of the three values, and its size changes from 3 cells to 2. The
  // values above it must stay readable at their own positions and keep their contents.
  ASSERT_EQ(ConvertArgToFloatClass(ctx, 2, false, nullptr), kOk);
  EXPECT_EQ(Depth(), 3);
  ExpectDesc(Desc(2), kFlagPlain, 2, 2);
  EXPECT_EQ(Cells(ctx, 2), (std::vector<double>{5, -6}));
  EXPECT_EQ(Cells(ctx, 1), (std::vector<double>{7}));
  EXPECT_EQ(Desc(0).aux, kBlockCharArray);

  // The -n form converts each of the top n values.
  ASSERT_EQ(ConvertArgToFloatClass(ctx, -3, true, nullptr), kOk);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(Header(ctx, p)[0], kElemSingle) << p;
  }
}

TEST_F(ConvertTest, FloatConversionRefusesOtherValuesAndFullStacks) {
  ASSERT_EQ(PushVoid(ctx), kOk);
  EXPECT_EQ(ConvertArgToFloatClass(ctx, 0, false, nullptr), kErrWrongType);
  ASSERT_EQ(PushEmptyList(ctx), kOk);
  EXPECT_EQ(ConvertArgToFloatClass(ctx, 0, true, nullptr), kErrWrongType);

  // The 64 int8 elements take 8 cells, but as doubles they need 64, far more than the 10 cells
  // left free. The filler block is on top, so the array is at position 1. After the overflow its
  // bytes must be the same as before.
  PushIntegers(ctx, {1, 64}, 1, false, std::vector<int64_t>(64, 1));
  LeaveFreeCells(ctx, 10);
  const std::vector<uint8_t> before = ValueBytes(ctx, 1);
  EXPECT_EQ(ConvertArgToFloatClass(ctx, 1, false, nullptr), kErrDataOverflow);
  EXPECT_EQ(ValueBytes(ctx, 1), before);
}

// --- to integer -------------------------------------------------------------------------------

TEST_F(ConvertTest, FloatingToIntegerWrapsWhenNotStrict) {
  struct Case {
    double x;
    int32_t size;
    bool isUnsigned;
    int64_t expected;
  };
  const Case cases[] = {
      {200, 1, false, -56},        {-129, 1, false, 127},        {kNaN, 1, false, 0},
      {300, 1, false, 44},         {-1, 1, true, 255},           {2.7, 2, false, 2},
      {65536, 2, true, 0},         {kInf, 4, false, 0},          {-2.5, 4, true, 4294967294LL},
      {kNaN, 8, false, INT64_MIN}, {-kInf, 8, false, INT64_MIN}, {1e19, 8, false, INT64_MIN},
      {-7.9, 8, false, -7},
  };
  // Sizes 1, 2 and 4 follow the wrap rule, and size 8 follows the top-bit rule. So NaN gives 0 as
  // int8 but INT64_MIN as int64. For uint32, -2.5 is cut to -2 and wraps to 2^32 - 2, which is
  // 4294967294.
  for (const Case& c : cases) {
    PushMatrix(ctx, 1, 1, {c.x});
    ASSERT_EQ(ConvertArgToIntegerClass(ctx, 0, c.size, c.isUnsigned, false), kOk);
    EXPECT_EQ(Header(ctx, 0)[0], c.size + (c.isUnsigned ? 128 : 0));
    EXPECT_EQ(IntegerElements(ctx, 0), std::vector<int64_t>{c.expected})
        << c.x << " to " << c.size << (c.isUnsigned ? " unsigned" : " signed");
    PopValues(ctx, 1);
  }
}

TEST_F(ConvertTest, StrictFloatingConversionChecksIntegralityAndRange) {
  struct Case {
    double x;
    int32_t size;
    bool isUnsigned;
    Status expected;
  };
  // The expected status depends on the kind of failure: a fraction or NaN is not an integer, while
  // infinity counts as out of range. The limits are those of the target type, so -128 fits int8
  // and 128 does not, and 2^63 is the first value too large for int64.
  const Case cases[] = {
      {2.5, 4, false, kErrNonIntArg},
      {3e9, 4, false, kErrOutOfRangeArg},
      {kNaN, 2, false, kErrNonIntArg},
      {kInf, 8, false, kErrOutOfRangeArg},
      {-1, 1, true, kErrOutOfRangeArg},
      {128, 1, false, kErrOutOfRangeArg},
      {-128, 1, false, kOk},
      {255, 1, true, kOk},
      {9223372036854775808.0, 8, false, kErrOutOfRangeArg},
      {2147483647, 4, false, kOk},
  };
  for (const Case& c : cases) {
    PushMatrix(ctx, 1, 1, {c.x});
    EXPECT_EQ(ConvertArgToIntegerClass(ctx, 0, c.size, c.isUnsigned, true), c.expected) << c.x;
    if (c.expected != 0) ExpectDesc(Desc(0), kFlagPlain, 1, 1);  // left unchanged
    PopValues(ctx, 1);
  }
  // The real part of a complex value and a single array are read.
  PushMatrix(ctx, 1, 2, {1, 2}, {0.5, 0});
  ASSERT_EQ(ConvertArgToIntegerClass(ctx, 0, 4, false, true), kOk);
  EXPECT_EQ(IntegerElements(ctx, 0), (std::vector<int64_t>{1, 2}));
  PushSingles(ctx, {1, 2}, {-3.0f, 2.5f});
  // The refused call leaves the single array in place, so the next call can convert the same value
  // without strict checks and cut 2.5 to 2.
  EXPECT_EQ(ConvertArgToIntegerClass(ctx, 0, 2, false, true), kErrNonIntArg);
  ASSERT_EQ(ConvertArgToIntegerClass(ctx, 0, 2, false, false), kOk);
  EXPECT_EQ(IntegerElements(ctx, 0), (std::vector<int64_t>{-3, 2}));
}

TEST_F(ConvertTest, StrictUInt64KeepsValuesAboveTheSignedRange) {
  // Both values are above INT64_MAX, so a range check done through int64 would refuse them. The
  // second is 2^64 - 2048, the largest double below 2^64, and 2^64 itself is the first value
  // refused.
  PushMatrix(ctx, 1, 2, {1e19, 18446744073709549568.0});
  ASSERT_EQ(ConvertArgToIntegerClass(ctx, 0, 8, true, true), kOk);
  // IntegerElements returns int64_t, so these values arrive as negative numbers and must be cast
  // back to uint64_t before comparing.
  const std::vector<int64_t> e = IntegerElements(ctx, 0);
  EXPECT_EQ(static_cast<uint64_t>(e[0]), 10000000000000000000ULL);
  EXPECT_EQ(static_cast<uint64_t>(e[1]), 18446744073709549568ULL);
  PushMatrix(ctx, 1, 1, {18446744073709551616.0});
  EXPECT_EQ(ConvertArgToIntegerClass(ctx, 0, 8, true, true), kErrOutOfRangeArg);
}

TEST_F(ConvertTest, IntegerToIntegerExtendsByTheSourceSignedness) {
  struct Case {
    int32_t fromSize;
    bool fromUnsigned;
    int64_t value;
    int32_t toSize;
    bool toUnsigned;
    int64_t expected;
  };
  const Case cases[] = {
      {1, true, 200, 2, false, 200},   // uint8 200 -> int16
      {1, false, -1, 2, true, 65535},  // int8 -1 -> uint16
      {2, false, 300, 1, true, 44},    // int16 300 -> uint8
      {1, true, 200, 4, false, 200},   // uint8 200 -> int32
      {4, false, -2, 8, true, -2},     // int32 -2 -> uint64 (all ones but the last bit)
      {8, false, 0x123456789LL, 4, false, 0x23456789},
      {2, true, 65535, 8, false, 65535},
  };
  // When widening, the source type decides how the new high bits are filled: uint8 200 gets zeros
  // and stays 200, while int8 -1 gets ones and becomes 65535 as uint16. When narrowing, the low
  // bytes are kept, so 300 becomes 44.
  for (const Case& c : cases) {
    PushIntegers(ctx, {1, 1}, c.fromSize, c.fromUnsigned, {c.value});
    ASSERT_EQ(ConvertArgToIntegerClass(ctx, 0, c.toSize, c.toUnsigned, false), kOk);
    EXPECT_EQ(Header(ctx, 0)[0], c.toSize + (c.toUnsigned ? 128 : 0));
    EXPECT_EQ(IntegerElements(ctx, 0), std::vector<int64_t>{c.expected}) << c.value;
    PopValues(ctx, 1);
  }
}

TEST_F(ConvertTest, StrictIntegerConversionRefusesValuesOutOfRange) {
  struct Case {
    int32_t fromSize;
    bool fromUnsigned;
    int64_t value;
    int32_t toSize;
    bool toUnsigned;
    Status expected;
  };
  const Case cases[] = {
      {2, false, 300, 1, false, kErrOutOfRangeArg},  // int16 300 -> int8
      {1, true, 200, 1 + 1, false, kOk},             // uint8 200 -> int16
      {1, false, -1, 2, true, kErrOutOfRangeArg},    // int8 -1 -> uint16
      {4, true, 4294967295LL, 8, false, kOk},        // uint32 max -> int64
      {8, true, -1, 4, true, kErrOutOfRangeArg},     // uint64 max -> uint32
      {8, false, -1, 1, false, kOk},                 // int64 -1 -> int8
      {2, true, 128, 1, false, kErrOutOfRangeArg},   // uint16 128 -> int8
      {2, true, 127, 1, false, kOk},
  };
  // Strict mode compares the value as the source type reads it with the target's range. The same
  // 64 ones are refused as uint64 for uint32, but as int64 they are -1 and fit int8. A refusal
  // must leave the source bytes untouched.
  for (const Case& c : cases) {
    PushIntegers(ctx, {1, 1}, c.fromSize, c.fromUnsigned, {c.value});
    const std::vector<uint8_t> before = ValueBytes(ctx, 0);
    EXPECT_EQ(ConvertArgToIntegerClass(ctx, 0, c.toSize, c.toUnsigned, true), c.expected)
        << c.value;
    if (c.expected != 0) {
      EXPECT_EQ(ValueBytes(ctx, 0), before);
    }
    PopValues(ctx, 1);
  }
  // A uint8 200 converts strictly to int32, and the same size only relabels.
  PushIntegers(ctx, {1, 1}, 1, true, {200});
  ASSERT_EQ(ConvertArgToIntegerClass(ctx, 0, 4, false, true), kOk);
  EXPECT_EQ(IntegerElements(ctx, 0), std::vector<int64_t>{200});
  // Equal sizes skip the range check even in strict mode: the byte 0xC8 stays as it is, and uint8
  // 200 is read as int8 -56 without an error.
  PushIntegers(ctx, {1, 1}, 1, true, {200});
  ASSERT_EQ(ConvertArgToIntegerClass(ctx, 0, 1, false, true), kOk);
  EXPECT_EQ(IntegerElements(ctx, 0), std::vector<int64_t>{-56});
}

TEST_F(ConvertTest, CharRelabelsAndNarrowingZeroesTheTail) {
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "hi"), kOk);
  // Characters are stored as 16-bit codes, so conversion to uint16 keeps the elements and changes
  // the kind of block. Two characters fit in the one cell after the 2-cell header.
  ASSERT_EQ(ConvertArgToIntegerClass(ctx, 0, 2, true, true), kOk);
  ExpectDesc(Desc(0), kFlagTypedBlock, 3, kBlockNumericArray);
  EXPECT_EQ(IntegerElements(ctx, 0), (std::vector<int64_t>{'h', 'i'}));

  // Five int32 elements use 3 data cells, but five int8 elements need one cell and leave 3 bytes
  // spare. The comparison with a freshly built array passes if those spare bytes are zero and the
  // two freed cells are no longer counted.
  PushIntegers(ctx, {1, 5}, 4, false, {1, -2, 3, 400, 5});
  ASSERT_EQ(ConvertArgToIntegerClass(ctx, 0, 1, false, false), kOk);
  PushIntegers(ctx, {1, 5}, 1, false, {1, -2, 3, 400 - 256, 5});
  ExpectIdentical(ctx, 0, 1);
}

TEST_F(ConvertTest, IntegerConversionInPlaceKeepsNeighbours) {
  PushMatrix(ctx, 1, 1, {1});
  PushIntegers(ctx, {2, 3}, 1, false, {1, -2, 3, -4, 5, -6});
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "abc"), kOk);
  // Six int8 elements share one cell and grow to six cells, so the string above has to move. The
  // wider elements also overlap the source bytes, so no source element may be overwritten before
  // it has been read.
  ASSERT_EQ(ConvertArgToIntegerClass(ctx, 1, 8, false, false), kOk);  // widens in place
  EXPECT_EQ(IntegerElements(ctx, 1), (std::vector<int64_t>{1, -2, 3, -4, 5, -6}));
  EXPECT_EQ(Header(ctx, 1)[3], 3);
  EXPECT_EQ(Cells(ctx, 2), std::vector<double>{1});
  EXPECT_EQ(Desc(0).aux, kBlockCharArray);
  ASSERT_EQ(ConvertArgToIntegerClass(ctx, 2, 2, false, false), kOk);  // double pushed and replaced
  EXPECT_EQ(IntegerElements(ctx, 2), std::vector<int64_t>{1});
  EXPECT_EQ(Depth(), 3);
  // An element size of 3 matches no integer class, so it is refused with the same status as a
  // value of the wrong type.
  EXPECT_EQ(ConvertArgToIntegerClass(ctx, 0, 3, false, false), kErrWrongType);
  ASSERT_EQ(PushVoid(ctx), kOk);
  EXPECT_EQ(ConvertArgToIntegerClass(ctx, 0, 4, false, false), kErrWrongType);
}

// --- to logical
// -------------------------------------------------------------------------------------

TEST_F(ConvertTest, LogicalMarksNonzeroElements) {
  // NaN is not equal to zero and so counts as true.
  PushMatrix(ctx, 1, 3, {0, kNaN, 2});
  ASSERT_EQ(ConvertArgToLogical(ctx, 0), kOk);
  ExpectDesc(Desc(0), kFlagTypedBlock, 3, kBlockLogicalArray);
  EXPECT_EQ(IntegerElements(ctx, 0), (std::vector<int64_t>{0, 1, 1}));

  ASSERT_EQ(PushStringFromBytes(ctx, -1, "a"), kOk);
  ASSERT_EQ(ConvertArgToLogical(ctx, 0), kOk);
  EXPECT_EQ(IntegerElements(ctx, 0), std::vector<int64_t>{1});

  // A complex element is true if either part is nonzero: 0 + 1i gives 1 although its real part is
  // 0.
  PushMatrix(ctx, 1, 2, {0, 0}, {1, 0});
  ASSERT_EQ(ConvertArgToLogical(ctx, 0), kOk);
  EXPECT_EQ(IntegerElements(ctx, 0), (std::vector<int64_t>{1, 0}));

  PushIntegers(ctx, {1, 3}, 1, false, {0, -3, 7});  // one-byte values convert in place
  ASSERT_EQ(ConvertArgToLogical(ctx, 0), kOk);
  ExpectDesc(Desc(0), kFlagTypedBlock, 3, kBlockLogicalArray);
  EXPECT_EQ(Header(ctx, 0)[0], kElemLogical);
  EXPECT_EQ(IntegerElements(ctx, 0), (std::vector<int64_t>{0, 1, 1}));

  // Single arrays are refused here, although doubles, characters and integers are accepted. A
  // caller that holds a single must convert it to another class first.
  PushSingles(ctx, {1, 1}, {1.0f});
  EXPECT_EQ(ConvertArgToLogical(ctx, 0), kErrWrongType);
  ASSERT_EQ(PushEmptyList(ctx), kOk);
  EXPECT_EQ(ConvertArgToLogical(ctx, 0), kErrWrongType);
}

// --- common class
// -----------------------------------------------------------------------------------

enum class Kind { kDouble, kSingle, kInt8, kInt16, kUInt8, kInt32, kChar, kLogical };

// Pushes one scalar of the given class. The values themselves do not matter, since the caller
// checks the resulting class and not the contents.
void PushOfKind(InterpreterContext* ctx, Kind k) {
  switch (k) {
    case Kind::kDouble:
      PushMatrix(ctx, 1, 1, {2});
      break;
    case Kind::kSingle:
      PushSingles(ctx, {1, 1}, {2.0f});
      break;
    case Kind::kInt8:
      PushIntegers(ctx, {1, 1}, 1, false, {3});
      break;
    case Kind::kInt16:
      PushIntegers(ctx, {1, 1}, 2, false, {3});
      break;
    case Kind::kUInt8:
      PushIntegers(ctx, {1, 1}, 1, true, {3});
      break;
    case Kind::kInt32:
      PushIntegers(ctx, {1, 1}, 4, false, {3});
      break;
    case Kind::kChar: ASSERT_EQ(PushStringFromBytes(ctx, -1, "c"), kOk); break;
    case Kind::kLogical: ASSERT_EQ(PushLogicalScalar(ctx, 1), kOk); break;
  }
}

TEST_F(ConvertTest, CommonClassFollowsThePrecedence) {
  struct Case {
    Kind a, b;
    int32_t flags;  // of both results
    int32_t code;   // ElementCode, or -1 for a plain double
  };
  // Double wins over single, and single wins over integers. Below these, int16 wins over uint8,
  // and uint8 over int8. Logical counts as uint8 and char as uint16, so two logicals give uint8
  // and do not stay logical.
  const Case cases[] = {
      {Kind::kDouble, Kind::kInt8, kFlagPlain, -1},
      {Kind::kSingle, Kind::kDouble, kFlagPlain, -1},
      {Kind::kInt32, Kind::kSingle, kFlagTypedBlock, kElemSingle},
      {Kind::kInt16, Kind::kUInt8, kFlagTypedBlock, kElemInt16},
      {Kind::kLogical, Kind::kLogical, kFlagTypedBlock, kElemUInt8},
      {Kind::kInt8, Kind::kLogical, kFlagTypedBlock, kElemUInt8},
      {Kind::kChar, Kind::kInt8, kFlagTypedBlock, kElemUInt16},
      {Kind::kUInt8, Kind::kInt8, kFlagTypedBlock, kElemUInt8},
  };
  for (const Case& c : cases) {
    PushOfKind(ctx, c.a);
    PushOfKind(ctx, c.b);
    ASSERT_EQ(ConvertArgsToCommonClass(ctx, 2), kOk);
    for (int p = 0; p < 2; ++p) {
      EXPECT_EQ(Desc(p).flags, c.flags) << p;
      // A plain double has no array header, so its element code is not read; the flags check
      // already identifies it.
      if (c.code >= 0) {
        EXPECT_EQ(Desc(p).aux, kBlockNumericArray);
        EXPECT_EQ(Header(ctx, p)[0], c.code) << p;
      }
    }
    PopValues(ctx, 2);
  }
  PushOfKind(ctx, Kind::kDouble);
  ASSERT_EQ(PushEmptyList(ctx), kOk);
  EXPECT_EQ(ConvertArgsToCommonClass(ctx, 2), kErrWrongType);
}

// --- element-wise reader
// ---------------------------------------------------------------------------------

TEST_F(ConvertTest, NumericArgsMustShareTheirSize) {
  PushMatrix(ctx, 2, 3, {1, 2, 3, 4, 5, 6});
  PushMatrix(ctx, 3, 2, {1, 2, 3, 4, 5, 6});
  double* re[2];
  double* im[2];
  bool notScalar[2];
  int32_t ndims = 0, numel = 0, dims[kMaxDims];
  // Output arrays are indexed by stack position, so entry 0 belongs to the top value. The outputs
  // supplied also decide which classes are accepted.
  const SameSizeOutputs out{
      .ndims = &ndims, .dims = dims, .numel = &numel, .re = re, .im = im, .notScalar = notScalar};
  // Both matrices have 6 elements, but the dimensions must match one by one, so 2 x 3 and 3 x 2
  // are refused.
  EXPECT_EQ(GetNumericArgsSameSize(ctx, 2, out), kErrIncompSize);
  PopValues(ctx, 1);

  PushMatrix(ctx, 1, 1, {7}, {1});
  // A scalar combines with any size, and the common size comes from the 2 x 3 matrix. notScalar[0]
  // is false, which tells the caller to use element 0 of that argument for each of the 6 results.
  ASSERT_EQ(GetNumericArgsSameSize(ctx, 2, out), kOk);
  EXPECT_EQ(ndims, 2);
  EXPECT_EQ(dims[0], 2);
  EXPECT_EQ(dims[1], 3);
  EXPECT_EQ(numel, 6);
  EXPECT_FALSE(notScalar[0]);
  EXPECT_TRUE(notScalar[1]);
  EXPECT_EQ(re[0][0], 7);
  EXPECT_EQ(im[0][0], 1);
  // The pointer leads straight into the stack data and not to a copy, so it must not be used after
  // the value is popped or moved.
  EXPECT_EQ(re[1], DataAt(ctx, 1));
  EXPECT_EQ(im[1], nullptr);
}

TEST_F(ConvertTest, NumericArgsAreReadAsTheClassesAsked) {
  PushIntegers(ctx, {1, 2}, 2, true, {1, 2});
  PushSingles(ctx, {1, 1}, {1.5f});
  PushMatrix(ctx, 1, 2, {3, 4});
  double* re[3];
  float* sre[3];
  void* ints[3];
  int32_t sizes[3];
  bool unsignedFlags[3];
  int32_t ndims = 0, numel = 0, dims[kMaxDims];
  SameSizeOutputs out{.ndims = &ndims,
                      .dims = dims,
                      .numel = &numel,
                      .re = re,
                      .singleRe = sre,
                      .intData = ints,
                      .intSize = sizes,
                      .intUnsigned = unsignedFlags};
  // Each argument fills the output of its own class, and the others stay null for it: the single
  // at position 1 sets sre[1] and leaves re[1] null. The integer data pointer is 2 cells past the
  // start because it skips the header.
  ASSERT_EQ(GetNumericArgsSameSize(ctx, 3, out), kOk);
  EXPECT_NE(re[0], nullptr);
  EXPECT_EQ(sre[1][0], 1.5f);
  EXPECT_EQ(re[1], nullptr);
  EXPECT_EQ(ints[2], static_cast<void*>(DataAt(ctx, 2) + 2));
  EXPECT_EQ(sizes[2], 2);
  EXPECT_TRUE(unsignedFlags[2]);
  EXPECT_EQ(numel, 2);

  // Without single outputs a single argument fits no class.
  out.singleRe = nullptr;
  EXPECT_EQ(GetNumericArgsSameSize(ctx, 3, out), kErrWrongType);

  // All scalars give 1 x 1.
  EXPECT_EQ(
      GetNumericArgsSameSize(ctx, 1, {.ndims = &ndims, .dims = dims, .numel = &numel, .re = re}),
      kOk);
  // Removing the matrix brings the single scalar to the top, so this call succeeds with singleRe
  // as its one data output and no double output.
  PopValues(ctx, 1);
  ASSERT_EQ(GetNumericArgsSameSize(
                ctx, 1, {.ndims = &ndims, .dims = dims, .numel = &numel, .singleRe = sre}),
            kOk);
  EXPECT_EQ(ndims, 2);
  EXPECT_EQ(dims[0], 1);
  EXPECT_EQ(dims[1], 1);
  EXPECT_EQ(numel, 1);
}

// --- real and complex storage
// -------------------------------------------------------------------------

TEST_F(ConvertTest, SingleGainsAndLosesItsImaginaryPart) {
  // Two equal arrays are pushed. The lower one stays untouched and is the reference for the
  // comparison after the round trip.
  PushSingles(ctx, {1, 3}, {1, 2, 3});
  PushSingles(ctx, {1, 3}, {1, 2, 3});
  void* imag = nullptr;
  // The imaginary floats follow the real ones directly, so they start at float 3, in the middle of
  // a cell. Six floats fill 3 cells, one more than before, and the new part is set to zero.
  ASSERT_EQ(MakeTopComplex(ctx, &imag), kOk);
  ExpectDesc(Desc(0), kFlagTypedBlock, 2 + 3, kBlockNumericArray);
  EXPECT_EQ(Header(ctx, 0)[0], kElemComplexSingle);
  EXPECT_EQ(imag, static_cast<void*>(reinterpret_cast<float*>(DataAt(ctx, 0) + 2) + 3));
  EXPECT_EQ(FloatElements(ctx, 0, 6), (std::vector<float>{1, 2, 3, 0, 0, 0}));
  static_cast<float*>(imag)[1] = 9.0f;

  void* again = nullptr;
  ASSERT_EQ(MakeTopComplex(ctx, &again), kOk);  // already complex: unchanged
  EXPECT_EQ(again, imag);
  EXPECT_EQ(Desc(0).cells, 5);

  ASSERT_EQ(DropImaginaryPart(ctx), kOk);
  EXPECT_EQ(Desc(0).cells, 2 + 2);
  ExpectIdentical(ctx, 0, 1);  // the fourth float is zero again
}

TEST_F(ConvertTest, DoublesGainAndLoseTheirImaginaryPart) {
  PushMatrix(ctx, 1, 2, {1, 2});
  void* imag = nullptr;
  ASSERT_EQ(MakeTopComplex(ctx, &imag), kOk);
  // A two-dimensional double has no header, so becoming complex shows in the flags and in the
  // doubled cell count, while the column count in aux stays 2.
  ExpectDesc(Desc(0), kFlagComplex, 4, 2);
  EXPECT_EQ(imag, static_cast<void*>(DataAt(ctx, 0) + 2));
  EXPECT_EQ(Cells(ctx, 0), (std::vector<double>{1, 2, 0, 0}));
  ASSERT_EQ(DropImaginaryPart(ctx), kOk);
  ExpectDesc(Desc(0), kFlagPlain, 2, 2);

  double* re = nullptr;
  const int32_t dims[3] = {2, 1, 2};
  ASSERT_EQ(AllocDoubleArray(ctx, 3, dims, &re, nullptr), kOk);
  for (int i = 0; i < 4; ++i) re[i] = i + 1;
  // An array with a header keeps its dimensions and changes its element code instead. The 3 header
  // cells stay, and the data grow from 4 cells to 8.
  ASSERT_EQ(MakeTopComplex(ctx, &imag), kOk);
  ExpectDesc(Desc(0), kFlagTypedBlock, 3 + 8, kBlockNumericArray);
  EXPECT_EQ(Header(ctx, 0)[0], kElemComplexDouble);
  EXPECT_EQ(Cells(ctx, 0, 3), (std::vector<double>{1, 2, 3, 4, 0, 0, 0, 0}));
  ASSERT_EQ(DropImaginaryPart(ctx), kOk);
  EXPECT_EQ(Desc(0).cells, 3 + 4);
  EXPECT_EQ(Header(ctx, 0)[0], kElemDouble);

  ASSERT_EQ(DropImaginaryPart(ctx), kOk);  // real values are left alone
  EXPECT_EQ(Desc(0).cells, 3 + 4);
}

TEST_F(ConvertTest, ComplexStorageRefusesOtherValuesAndFullStacks) {
  PushIntegers(ctx, {1, 1}, 4, false, {1});
  void* imag = nullptr;
  EXPECT_EQ(MakeTopComplex(ctx, &imag), kErrWrongType);
  EXPECT_EQ(DropImaginaryPart(ctx), kErrWrongType);
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "a"), kOk);
  EXPECT_EQ(MakeTopComplex(ctx, &imag), kErrWrongType);

  // The filler lies below the matrix. The imaginary part would need 4 more cells but 1 is free, so
  // the call must fail and leave the matrix real.
  LeaveFreeCells(ctx, 5);
  PushMatrix(ctx, 1, 4, {1, 2, 3, 4});  // 1 cell stays free
  EXPECT_EQ(MakeTopComplex(ctx, &imag), kErrDataOverflow);
  ExpectDesc(Desc(0), kFlagPlain, 4, 4);
}

}  // namespace
}  // namespace kx
