// Bit operations on every integer class and on doubles (low 32 bits of the
// truncated value, unsigned results), shifts and masks at and beyond the
// width, width arguments out of range, the bitwise reductions, Gray code
// both ways, and the records of the array library's builtin table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "lib/array/array_builtins.h"
#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

using testing::ArrayTest;
using testing::TopValue;

// Pushes operands on the context's stack, calls the bit handlers directly, and checks the status
// and the single value each successful call leaves. Most checks are rows of a Case table: Run
// pushes the operands, passes the argument count and selector to the handler, then compares class
// code, dimensions and elements. Rows that expect a failure stop at the status and leave the
// result fields at their defaults. Values of 64-bit classes that a double can't hold exactly are
// compared as raw patterns instead. The last test takes handlers and selectors from the builtin
// table, so it also covers the wiring between names and functions.
struct Case {
  const char* name;
  std::function<void()> push;
  BuiltinHandler handler;
  int nargin;
  char code;  // selector in the user-data word, 0 for none
  Status status;
  int32_t resultCode = 0;
  std::vector<int32_t> dims = {};
  std::vector<double> values = {};
};

// A selector given as the letter's integer value.
void* Letter(char code) { return reinterpret_cast<void*>(static_cast<uintptr_t>(code)); }

class BitsTest : public ArrayTest {
 protected:
  // Each case must leave the stack at the depth it found, because the next one measures from
  // there. A mismatched status is recorded and the loop goes on, while a wrong depth after success
  // ends the whole run.
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Taken before the operands go on, so that both the cleanup after a failure and the check
      // for one result can be counted from it.
      const int depth = Depth();
      c.push();
      const Status status = c.handler(ctx, c.nargin, 1, c.code ? Letter(c.code) : nullptr);
      EXPECT_EQ(status, c.status);
      if (status != kOk) {
        // Pops by difference in depth, so a case doesn't depend on how many operands a failing
        // handler has left behind.
        PopValues(ctx, Depth() - depth);
        continue;
      }
      // The handler has to consume its operands and leave exactly one value, whatever nargin was.
      // Without this check ExpectTop could read a leftover operand as the result.
      ASSERT_EQ(Depth(), depth + 1);
      ExpectTop(c.resultCode, c.dims, c.values);
      PopValues(ctx, 1);
    }
  }
  // The raw 64-bit pattern of the top element, popped.
  uint64_t PopBits() {
    const TopValue t = Top();
    PopValues(ctx, 1);
    // Top fills bits only for classes other than double and single, so a floating-point result
    // comes back as 0 here. Use this for integer results.
    return t.bits.empty() ? 0 : t.bits[0];
  }
  std::string PopText() {
    const TopValue t = Top();
    EXPECT_EQ(t.code, kElemChar);
    PopValues(ctx, 1);
    std::string s;
    for (double u : t.re) s.push_back(static_cast<char>(u));
    return s;
  }
};

// Bit positions count from 1 at the low end, so uint8 5 (binary 101) yields 1, 0, 1 for positions
// 1 to 3. The highest valid position is the width of the class, and 32 for doubles.
TEST_F(BitsTest, GetAndSet) {
  Run({
      {"bitget(uint8(5), [1 2 3])",
       [&] {
         PushInt(1, true, 5);
         PushRow({1, 2, 3});
       },
       bitget,
       2,
       0,
       kOk,
       kElemUInt8,
       {1, 3},
       {1, 0, 1}},
      {"bitget(int8(-1), 8)",
       [&] {
         PushInt(1, false, -1);
         PushScalar(8);
       },
       bitget,
       2,
       0,
       kOk,
       kElemInt8,
       {1, 1},
       {1}},
      {"bitget(int64(-1), 64)",
       [&] {
         PushInt(8, false, -1);
         PushScalar(64);
       },
       bitget,
       2,
       0,
       kOk,
       kElemInt64,
       {1, 1},
       {1}},
      {"bitget of doubles uses the low 32 bits",
       [&] {
         // Both elements have bit 2 set after reduction to 32 bits: -1 becomes 0xFFFFFFFF, and
         // 2^32 + 2 loses its high part and becomes 2.
         PushRow({-1, 4294967296.0 + 2});
         PushScalar(2);
       },
       bitget,
       2,
       0,
       kOk,
       kElemDouble,
       {1, 2},
       {1, 1}},
      {"bitget(5, 33) fails with 29",
       [&] {
         PushScalar(5);
         PushScalar(33);
       },
       bitget, 2, 0, kErrIndexOutOfRange},
      {"bitget(uint8(5), 9) fails with 29",
       [&] {
         PushInt(1, true, 5);
         PushScalar(9);
       },
       bitget, 2, 0, kErrIndexOutOfRange},
      {"bitget(x, 0) fails with 29",
       [&] {
         PushScalar(5);
         PushScalar(0);
       },
       bitget, 2, 0, kErrIndexOutOfRange},
      {"bitget of single is refused",
       [&] {
         PushSingle(5);
         PushScalar(1);
       },
       bitget, 2, 0, kErrWrongArgType},
      {"bitset(uint8(0), 8)",
       [&] {
         PushInt(1, true, 0);
         PushScalar(8);
       },
       bitset,
       2,
       0,
       kOk,
       kElemUInt8,
       {1, 1},
       {128}},
      {"bitset(7, 1, 0)",
       [&] {
         // The third operand is the bit value to store. With 0 it clears bit 1, so 7 becomes 6;
         // the two-operand form sets the bit.
         PushScalar(7);
         PushScalar(1);
         PushScalar(0);
       },
       bitset,
       3,
       0,
       kOk,
       kElemDouble,
       {1, 1},
       {6}},
      {"bitset(-1, 1) is 4294967295",
       [&] {
         // The bit is already set, so this pins the conversion alone: -1 is taken as 0xFFFFFFFF
         // and comes back as an unsigned number, not as -1.
         PushScalar(-1);
         PushScalar(1);
       },
       bitset,
       2,
       0,
       kOk,
       kElemDouble,
       {1, 1},
       {4294967295.0}},
      {"bitset with a vector of bits",
       [&] {
         // The scalar is expanded over the positions and each result starts from the original 0.
         // The bits don't accumulate, hence 1, 2 and 2^31 rather than one combined value.
         PushScalar(0);
         PushRow({1, 2, 32});
       },
       bitset,
       2,
       0,
       kOk,
       kElemDouble,
       {1, 3},
       {1, 2, 2147483648.0}},
      {"bitset(int16(0), 16) sets the sign bit",
       [&] {
         PushInt(2, false, 0);
         PushScalar(16);
       },
       bitset,
       2,
       0,
       kOk,
       kElemInt16,
       {1, 1},
       {-32768}},
      {"bitset(uint64(0), 64)",
       [&] {
         // 2^63 is a power of two and therefore exact as a double, so the ordinary comparison by
         // value is enough for this 64-bit result.
         PushInt(8, true, 0);
         PushScalar(64);
       },
       bitset,
       2,
       0,
       kOk,
       kElemUInt64,
       {1, 1},
       {9223372036854775808.0}},
  });
}

TEST_F(BitsTest, LogicOnEveryClass) {
  // All ones against 0101...: AND keeps 0101..., OR keeps all ones, XOR
  // gives 1010... in every width.
  const int sizes[] = {1, 2, 4, 8};
  // Runs the three operations over all eight integer classes, signed and unsigned, with operands
  // built from masks cut to the width.
  for (int size : sizes) {
    for (int u = 0; u <= 1; ++u) {
      SCOPED_TRACE(::testing::Message() << "size " << size << (u ? " unsigned" : " signed"));
      // Shifting a 64-bit value by 64 is undefined in C++, so size 8 gets its mask separately. For
      // size 2 the formula gives 2^16 - 1 = 0xFFFF.
      const uint64_t ones = size == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1;
      const uint64_t fives = 0x5555555555555555u & ones;
      const uint64_t tens = 0xAAAAAAAAAAAAAAAAu & ones;
      const BuiltinHandler ops[3] = {bitand_, bitor_, bitxor};
      const uint64_t expected[3] = {fives, ones, tens};
      for (int op = 0; op < 3; ++op) {
        // PushInt stores only the low bytes, so -1 becomes all ones in the signed and unsigned
        // classes alike.
        PushInt(size, u != 0, -1);
        PushInt(size, u != 0, static_cast<int64_t>(fives));
        ASSERT_EQ(ops[op](ctx, 2, 1, nullptr), kOk);
        const TopValue t = Top();
        // An unsigned class has the code 128 plus its element size and a signed one just the size:
        // 130 for uint16, 2 for int16.
        EXPECT_EQ(t.code, u ? 128 + size : size);
        // Compares patterns, since a 64-bit value such as 0x5555555555555555 is above 2^53 and
        // would be rounded in the list of doubles.
        EXPECT_EQ(t.bits[0], expected[op]);
        PopValues(ctx, 1);
      }
    }
  }
  Run({
      {"bitand(12, 10)",
       [&] {
         PushScalar(12);
         PushScalar(10);
       },
       bitand_,
       2,
       0,
       kOk,
       kElemDouble,
       {1, 1},
       {8}},
      {"bitor(uint8(12), 3) is the double 15",
       [&] {
         // Mixing an integer class with a double gives a double, unlike two integer operands,
         // which keep an integer class.
         PushInt(1, true, 12);
         PushScalar(3);
       },
       bitor_,
       2,
       0,
       kOk,
       kElemDouble,
       {1, 1},
       {15}},
      {"bitxor(uint8(255), uint8(1))",
       [&] {
         PushInt(1, true, 255);
         PushInt(1, true, 1);
       },
       bitxor,
       2,
       0,
       kOk,
       kElemUInt8,
       {1, 1},
       {254}},
      {"bitxor of doubles is unsigned 32-bit",
       [&] {
         PushScalar(-1);
         PushScalar(1);
       },
       bitxor,
       2,
       0,
       kOk,
       kElemDouble,
       {1, 1},
       {4294967294.0}},
      {"a scalar and an array",
       [&] {
         PushScalar(6);
         PushRow({3, 5, 12});
       },
       bitand_,
       2,
       0,
       kOk,
       kElemDouble,
       {1, 3},
       {2, 4, 4}},
      {"the widest integer class wins",
       [&] {
         // The uint8 operand is widened with zeros: 0x00FF & 0x0F0F is 0x000F, returned as uint16.
         PushInt(1, true, 255);
         PushInt(2, true, 0x0F0F);
       },
       bitand_,
       2,
       0,
       kOk,
       kElemUInt16,
       {1, 1},
       {0x0F}},
      {"different sizes fail with 20",
       [&] {
         PushRow({1, 2});
         PushRow({1, 2, 3});
       },
       bitand_, 2, 0, kErrIncompSize},
      {"single is refused",
       [&] {
         PushSingle(1);
         PushScalar(1);
       },
       bitor_, 2, 0, kErrWrongArgType},
  });
}

TEST_F(BitsTest, ComplementAndShift) {
  // The optional last operand of bitcmp and bitshift is a width in bits, valid from 1 to the width
  // of the class, or to 32 for doubles. The result is masked to it: bitcmp(5, 4) flips 0101 to
  // 1010, which is 10. A double without a width is refused by bitcmp but accepted by bitshift.
  Run({
      {"bitcmp(uint8(0))",
       [&] { PushInt(1, true, 0); },
       bitcmp,
       1,
       0,
       kOk,
       kElemUInt8,
       {1, 1},
       {255}},
      {"bitcmp(int32(5))",
       [&] { PushInt(4, false, 5); },
       bitcmp,
       1,
       0,
       kOk,
       kElemInt32,
       {1, 1},
       {-6}},
      {"bitcmp(5) fails with 46", [&] { PushScalar(5); }, bitcmp, 1, 0, kErrWrongType},
      {"bitcmp(5, 4)",
       [&] {
         PushScalar(5);
         PushScalar(4);
       },
       bitcmp,
       2,
       0,
       kOk,
       kElemDouble,
       {1, 1},
       {10}},
      {"bitcmp(int64(0), 4)",
       [&] {
         PushInt(8, false, 0);
         PushScalar(4);
       },
       bitcmp,
       2,
       0,
       kOk,
       kElemInt64,
       {1, 1},
       {15}},
      {"bitcmp(0, 32)",
       [&] {
         PushScalar(0);
         PushScalar(32);
       },
       bitcmp,
       2,
       0,
       kOk,
       kElemDouble,
       {1, 1},
       {4294967295.0}},
      {"bitcmp(x, 0) fails",
       [&] {
         PushInt(1, true, 1);
         PushScalar(0);
       },
       bitcmp, 2, 0, kErrOutOfRangeArg},
      {"bitcmp(uint8, 9) fails",
       [&] {
         PushInt(1, true, 1);
         PushScalar(9);
       },
       bitcmp, 2, 0, kErrOutOfRangeArg},
      {"bitcmp(5, 33) fails",
       [&] {
         PushScalar(5);
         PushScalar(33);
       },
       bitcmp, 2, 0, kErrOutOfRangeArg},
      {"bitshift(uint8(255), 1)",
       [&] {
         PushInt(1, true, 255);
         PushScalar(1);
       },
       bitshift,
       2,
       0,
       kOk,
       kElemUInt8,
       {1, 1},
       {254}},
      {"bitshift(int8(-8), -1)",
       [&] {
         // Signed classes shift right arithmetically, copying the sign bit, so -8 becomes -4.
         PushInt(1, false, -8);
         PushScalar(-1);
       },
       bitshift,
       2,
       0,
       kOk,
       kElemInt8,
       {1, 1},
       {-4}},
      {"bitshift(uint32(1), 32)",
       [&] {
         // A count equal to the width has to give 0. C++ leaves such a shift undefined, so the
         // handler can't simply pass the count on to the operator.
         PushInt(4, true, 1);
         PushScalar(32);
       },
       bitshift,
       2,
       0,
       kOk,
       kElemUInt32,
       {1, 1},
       {0}},
      {"bitshift(1, 31)",
       [&] {
         PushScalar(1);
         PushScalar(31);
       },
       bitshift,
       2,
       0,
       kOk,
       kElemDouble,
       {1, 1},
       {2147483648.0}},
      {"bitshift(1, 32) of a double",
       [&] {
         PushScalar(1);
         PushScalar(32);
       },
       bitshift,
       2,
       0,
       kOk,
       kElemDouble,
       {1, 1},
       {0}},
      {"bitshift(-1, -31) fills with zeros",
       [&] {
         // A double is shifted as an unsigned 32-bit number: 0xFFFFFFFF moved right by 31 leaves
         // 1. A signed integer class would give -1 here.
         PushScalar(-1);
         PushScalar(-31);
       },
       bitshift,
       2,
       0,
       kOk,
       kElemDouble,
       {1, 1},
       {1}},
      {"bitshift(uint16(255), 4, 8)",
       [&] {
         // 255 shifted left by 4 is 0xFF0, and the width of 8 keeps the low byte 0xF0, which is
         // 240, although uint16 could hold more.
         PushInt(2, true, 255);
         PushScalar(4);
         PushScalar(8);
       },
       bitshift,
       3,
       0,
       kOk,
       kElemUInt16,
       {1, 1},
       {240}},
      {"bitshift(int8(-8), -100) is -1",
       [&] {
         // Right shifts beyond the width leave nothing but copies of the sign bit, so a negative
         // value ends at -1 and a non-negative one at 0.
         PushInt(1, false, -8);
         PushScalar(-100);
       },
       bitshift,
       2,
       0,
       kOk,
       kElemInt8,
       {1, 1},
       {-1}},
      {"bitshift(int8(8), -8) is 0",
       [&] {
         PushInt(1, false, 8);
         PushScalar(-8);
       },
       bitshift,
       2,
       0,
       kOk,
       kElemInt8,
       {1, 1},
       {0}},
      {"bitshift(uint64(1), 63)",
       [&] {
         PushInt(8, true, 1);
         PushScalar(63);
       },
       bitshift,
       2,
       0,
       kOk,
       kElemUInt64,
       {1, 1},
       {9223372036854775808.0}},
      {"bitshift(uint64(1), 64) is 0",
       [&] {
         PushInt(8, true, 1);
         PushScalar(64);
       },
       bitshift,
       2,
       0,
       kOk,
       kElemUInt64,
       {1, 1},
       {0}},
      {"bitshift(int64(min), -63) is -1",
       [&] {
         PushInt(8, false, INT64_MIN);
         PushScalar(-63);
       },
       bitshift,
       2,
       0,
       kOk,
       kElemInt64,
       {1, 1},
       {-1}},
      {"a shift count of -2^31 is no trap",
       [&] {
         // The count -2^31 has no positive counterpart in 32 bits, so code that negates it as an
         // int32 to get a right shift would overflow. The expected -1 is the sign fill of -5.
         PushInt(4, false, -5);
         PushScalar(-2147483648.0);
       },
       bitshift,
       2,
       0,
       kOk,
       kElemInt32,
       {1, 1},
       {-1}},
      {"shifts by a vector",
       [&] {
         // The scalar is shifted by each count separately: 1 by 0 stays 1, by 1 gives 2, by -1
         // drops out to 0, and by 40 passes the 32 bits and gives 0.
         PushScalar(1);
         PushRow({0, 1, -1, 40});
       },
       bitshift,
       2,
       0,
       kOk,
       kElemDouble,
       {1, 4},
       {1, 2, 0, 0}},
      {"a width of 0 fails",
       [&] {
         PushInt(1, true, 1);
         PushScalar(1);
         PushScalar(0);
       },
       bitshift, 3, 0, kErrOutOfRangeArg},
      {"a width beyond the class fails",
       [&] {
         PushInt(1, true, 1);
         PushScalar(1);
         PushScalar(9);
       },
       bitshift, 3, 0, kErrOutOfRangeArg},
      {"single is refused",
       [&] {
         PushSingle(1);
         PushScalar(1);
       },
       bitshift, 2, 0, kErrWrongArgType},
  });
  // The full-width mask of a 64-bit class.
  PushInt(8, true, 0);
  PushScalar(64);
  ASSERT_EQ(bitcmp(ctx, 2, 1, nullptr), kOk);
  // All 64 bits set is 2^64 - 1, which a double rounds to 2^64, so the result is read as a
  // pattern.
  EXPECT_EQ(PopBits(), ~uint64_t{0});
}

TEST_F(BitsTest, Reductions) {
  Run({
      {"bitall(uint8([3 7]))",
       [&] {
         PushInts(1, true, {1, 2}, {3, 7});
       },
       ReduceBitwise,
       1,
       '&',
       kOk,
       kElemUInt8,
       {1, 1},
       {3}},
      {"bitany(uint8([1 2 4]))",
       [&] {
         PushInts(1, true, {1, 3}, {1, 2, 4});
       },
       ReduceBitwise,
       1,
       '|',
       kOk,
       kElemUInt8,
       {1, 1},
       {7}},
      {"bitall along rows",
       [&] {
         // PushMatrix takes rows, so these are (3, 1), (7, 7) and (0, 5). Reducing along dimension
         // 2 ANDs within each row and gives 1, 7, 0.
         PushMatrix(3, 2, {3, 1, 7, 7, 0, 5});
         PushScalar(2);
       },
       ReduceBitwise,
       2,
       '&',
       kOk,
       kElemDouble,
       {3, 1},
       {1, 7, 0}},
      {"bitany along columns",
       [&] {
         // Without a dimension operand a matrix is reduced down its columns: 3|7|0 is 7 and 1|6|8
         // is 15. The row vectors above reduce along their length instead.
         PushMatrix(3, 2, {3, 1, 7, 6, 0, 8});
       },
       ReduceBitwise,
       1,
       '|',
       kOk,
       kElemDouble,
       {1, 2},
       {7, 15}},
      {"bitall of -1 is 4294967295",
       [&] { PushScalar(-1); },
       ReduceBitwise,
       1,
       '&',
       kOk,
       kElemDouble,
       {1, 1},
       {4294967295.0}},
      {"a dimension beyond the array",
       [&] {
         // The array has length 1 along dimension 3, so each element is a reduction of itself and
         // the shape stays. Only dimensions outside the accepted range fail, as 0 and 17 do below,
         // with different statuses.
         PushMatrix(1, 2, {5, 6});
         PushScalar(3);
       },
       ReduceBitwise,
       2,
       '|',
       kOk,
       kElemDouble,
       {1, 2},
       {5, 6}},
      {"dimension 0 fails with 34",
       [&] {
         PushScalar(1);
         PushScalar(0);
       },
       ReduceBitwise, 2, '&', kErrBadDim},
      {"dimension 17 fails with 104",
       [&] {
         PushScalar(1);
         PushScalar(17);
       },
       ReduceBitwise, 2, '&', kErrOutOfRangeArg},
      {"single fails with 47", [&] { PushSingle(1); }, ReduceBitwise, 1, '&', kErrWrongArgType},
  });
}

TEST_F(BitsTest, GrayCode) {
  // The code of v is v ^ (v >> 1), for example 5 ^ 2 = 7. Doubles aren't cut to 32 bits here: 2^32
  // becomes 2^32 + 2^31 = 6442450944. For int8 -1 the shift must bring in zeros, 0xFF ^ 0x7F =
  // 0x80, or -128; an arithmetic shift would give 0.
  Run({
      {"graycode(uint8(0:7))",
       [&] {
         PushInts(1, true, {1, 8}, {0, 1, 2, 3, 4, 5, 6, 7});
       },
       ConvertGrayCode,
       1,
       'g',
       kOk,
       kElemUInt8,
       {1, 8},
       {0, 1, 3, 2, 6, 7, 5, 4}},
      {"igraycode back",
       [&] {
         PushInts(1, true, {1, 8}, {0, 1, 3, 2, 6, 7, 5, 4});
       },
       ConvertGrayCode,
       1,
       'i',
       kOk,
       kElemUInt8,
       {1, 8},
       {0, 1, 2, 3, 4, 5, 6, 7}},
      {"graycode of doubles",
       [&] {
         PushRow({5, 4294967296.0});
       },
       ConvertGrayCode,
       1,
       'g',
       kOk,
       kElemDouble,
       {1, 2},
       {7, 6442450944.0}},
      {"igraycode of doubles",
       [&] {
         PushRow({7, 6442450944.0});
       },
       ConvertGrayCode,
       1,
       'i',
       kOk,
       kElemDouble,
       {1, 2},
       {5, 4294967296.0}},
      {"graycode(int8(-1)) works on the pattern",
       [&] { PushInt(1, false, -1); },
       ConvertGrayCode,
       1,
       'g',
       kOk,
       kElemInt8,
       {1, 1},
       {-128}},
      {"single fails with 47", [&] { PushSingle(1); }, ConvertGrayCode, 1, 'g', kErrWrongArgType},
  });
  // Decoding makes each bit the XOR of all code bits at or above it: binary 10 turns into 11, and
  // 11 into 10.
  EXPECT_EQ(GrayToBinary32(2), 3u);
  EXPECT_EQ(GrayToBinary32(3), 2u);
  // igraycode(graycode(x)) is x over a spread of 32- and 64-bit values.
  uint64_t x = 1;
  for (int k = 0; k < 2000; ++k) {
    // Unsigned arithmetic wraps modulo 2^64, so the sequence is the same on each run and a failure
    // can be reproduced.
    x = x * 6364136223846793005u + 1442695040888963407u;
    const uint32_t v32 = static_cast<uint32_t>(x >> 17);
    EXPECT_EQ(GrayToBinary32(v32 ^ (v32 >> 1)), v32);
    EXPECT_EQ(GrayToBinary64(x ^ (x >> 1)), x);
  }
  // The values stress the top bit. 0xFFFFFFFF encodes to 0x80000000, and decoding has to spread
  // that one bit down through all 32 positions.
  const uint32_t edges[] = {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu};
  for (uint32_t v : edges) EXPECT_EQ(GrayToBinary32(v ^ (v >> 1)), v);
  PushInts(8, true, {1, 1}, {-1});
  ASSERT_EQ(ConvertGrayCode(ctx, 1, 1, Letter('g')), kOk);
  // Works on the value the previous call left on the stack, so the two calls have to stay in this
  // order with nothing pushed between them.
  ASSERT_EQ(ConvertGrayCode(ctx, 1, 1, Letter('i')), kOk);
  EXPECT_EQ(PopBits(), ~uint64_t{0});
  // An unknown selector.
  PushScalar(1);
  EXPECT_EQ(ConvertGrayCode(ctx, 1, 1, Letter('x')), kErrIllegal);
  PopValues(ctx, 1);
}

// The table's records reach the handlers with their selectors.
TEST_F(BitsTest, TableRecords) {
  // Walks the table up to the record with an empty name and returns null when the name isn't
  // found, which the loop below asserts against before using the record.
  const auto find = [](const char* name) -> const BuiltinRecord* {
    for (const BuiltinRecord* r = kArrayBuiltinTable; r->name[0] != 0; ++r) {
      if (std::strcmp(r->name, name) == 0) return r;
    }
    return nullptr;
  };
  EXPECT_STREQ(kArrayBuiltinTable[0].name, "!ZPA");
  const struct {
    const char* name;
    int nargin;
    std::function<void()> push;
    int32_t code;
    double value;
  } calls[] = {
      {"bitget", 2, [&] { PushScalar(5); PushScalar(3); }, kElemDouble, 1},
      {"bitset", 2, [&] { PushScalar(5); PushScalar(2); }, kElemDouble, 7},
      {"bitand", 2, [&] { PushScalar(6); PushScalar(3); }, kElemDouble, 2},
      {"bitor", 2, [&] { PushScalar(6); PushScalar(3); }, kElemDouble, 7},
      {"bitxor", 2, [&] { PushScalar(6); PushScalar(3); }, kElemDouble, 5},
      {"bitcmp", 2, [&] { PushScalar(5); PushScalar(3); }, kElemDouble, 2},
      {"bitshift", 2, [&] { PushScalar(5); PushScalar(1); }, kElemDouble, 10},
      {"bitall", 1, [&] { PushRow({7, 6}); }, kElemDouble, 6},
      {"bitany", 1, [&] { PushRow({4, 1}); }, kElemDouble, 5},
      {"graycode", 1, [&] { PushScalar(2); }, kElemDouble, 3},
      {"igraycode", 1, [&] { PushScalar(3); }, kElemDouble, 2},
      {"intmax", 0, [] {}, kElemInt32, 2147483647},
      {"intmin", 0, [] {}, kElemInt32, -2147483648.0},
      {"map2int", 1, [&] { PushScalar(0.5); }, kElemUInt8, 128},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    const BuiltinRecord* r = find(c.name);
    ASSERT_NE(r, nullptr);
    // The handlers are called directly, so nothing else in this loop compares the argument count
    // with the limits stored in the record.
    EXPECT_LE(r->minIn, c.nargin);
    EXPECT_GE(r->maxIn, c.nargin);
    c.push();
    // Passes the record's own user data, so a wrong selector can show in the result: bitall of 7
    // and 6 gives 6, while OR would give 7.
    ASSERT_EQ(r->handler.function(ctx, c.nargin, 1, r->userData), kOk);
    ExpectTop(c.code, {1, 1}, {c.value});
    PopValues(ctx, 1);
  }
}

}  // namespace
}  // namespace kx
