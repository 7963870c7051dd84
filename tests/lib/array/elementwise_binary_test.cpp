// Elementwise binary arithmetic: class rules, wrapping integer arithmetic,
// the division and modulo rules, power with its switch to complex results,
// complex division, scalar expansion, sizes and refusals; and the stack
// effect of the scalar fast path and of the in-place array paths.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/machine/array/complex_math.h"
#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

using testing::ArrayTest;
using testing::SameDoubles;
using testing::TopValue;

// Drives ElementwiseBinaryOp through the value stack: a case pushes two operands, the operator
// replaces them with one result, and the test compares class, size, and real and imaginary parts.
// Most tests are tables run by the fixture's Run, which also checks that a refused operation
// leaves both operands in place. Two further tests put a marker value below the operands and watch
// the stack sizes, since there the result may be written over operand storage. The last test calls
// ComplexPowerScalar directly; the power tables take some of their expected values from that same
// function.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One table row. For a refused operation the code, dims and values are not looked at, so those
// rows fill them with 0 and empty lists.
struct Case {
  const char* name;
  std::function<void()> push;  // pushes a, then b
  BinaryOp op;
  Status status;
  int32_t code;  // element code of the result
  std::vector<int32_t> dims;
  std::vector<double> re;
  std::vector<double> im;
};

// Supplies the table runner and a short name for pushing integer scalars; the context and the
// other push helpers are inherited.
class ElementwiseBinaryTest : public ArrayTest {
 protected:
  // Depths are taken relative to the start of the case, so values already on the stack do not
  // matter. Both the success and the refusal path bring the stack back to that depth before the
  // next row.
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const int depth = Depth();
      c.push();
      // Guards against a push that failed or pushed too much, which would otherwise make the
      // operator work on the wrong cells.
      ASSERT_EQ(Depth(), depth + 2);
      const Status status = ElementwiseBinaryOp(ctx, c.op);
      EXPECT_EQ(status, c.status);
      if (status != kOk) {
        EXPECT_EQ(Depth(), depth + 2);  // operands left for the error path
        // Pops by the measured difference rather than by two, so the next row starts at the right
        // depth even when the check above has failed.
        PopValues(ctx, Depth() - depth);
        continue;
      }
      ASSERT_EQ(Depth(), depth + 1);
      ExpectTop(c.code, c.dims, c.re, c.im);
      PopValues(ctx, 1);
    }
  }
  // The size is in bytes: Int(1, false, -3) is an int8, Int(2, true, 7) a uint16.
  void Int(int32_t size, bool isUnsigned, int64_t v) { PushInt(size, isUnsigned, v); }
};

// A double operand makes the result double, otherwise a single makes it single, otherwise the
// wider integer class wins. At equal width unsigned wins over signed. Two chars give uint16 and
// two logicals uint8.
TEST_F(ElementwiseBinaryTest, ResultClassFollowsDoubleSingleWidestInteger) {
  Run({
      {"int8(100) + 100 is the double 200",
       [&] {
         // The double operand decides the class, so 200 does not wrap although it is beyond the
         // int8 range.
         Int(1, false, 100);
         PushScalar(100);
       },
       BinaryOp::kPlus,
       kOk,
       kElemDouble,
       {1, 1},
       {200},
       {}},
      {"'a' + 'b' is uint16 195",
       [&] {
         // The character codes are added: 97 + 98 = 195.
         PushText("a");
         PushText("b");
       },
       BinaryOp::kPlus,
       kOk,
       kElemUInt16,
       {1, 1},
       {195},
       {}},
      {"true + true is uint8 2",
       [&] {
         PushLogicals({1, 1}, {1});
         PushLogicals({1, 1}, {1});
       },
       BinaryOp::kPlus,
       kOk,
       kElemUInt8,
       {1, 1},
       {2},
       {}},
      {"single * double is double",
       [&] {
         PushSingle(1.5f);
         PushScalar(2);
       },
       BinaryOp::kTimes,
       kOk,
       kElemDouble,
       {1, 1},
       {3},
       {}},
      {"single * int8 is single",
       [&] {
         PushSingle(1.5f);
         Int(1, false, 2);
       },
       BinaryOp::kTimes,
       kOk,
       kElemSingle,
       {1, 1},
       {3},
       {}},
      {"int8 + int16: the widest wins",
       [&] {
         Int(1, false, -3);
         Int(2, false, 1000);
       },
       BinaryOp::kPlus,
       kOk,
       kElemInt16,
       {1, 1},
       {997},
       {}},
      {"int16 + uint16: unsigned at that width",
       [&] {
         // 5 - 7 = -2 wraps in the unsigned result class: 65536 - 2 = 65534.
         Int(2, false, 5);
         Int(2, true, 7);
       },
       BinaryOp::kMinus,
       kOk,
       kElemUInt16,
       {1, 1},
       {65534},
       {}},
      {"uint8 + int16: the wider signed class",
       [&] {
         // Width is compared before signedness, so int16 wins over uint8, and 200 - 1 = 199 fits.
         Int(1, true, 200);
         Int(2, false, -1);
       },
       BinaryOp::kPlus,
       kOk,
       kElemInt16,
       {1, 1},
       {199},
       {}},
      {"char + double is double",
       [&] {
         PushText("a");
         PushScalar(1);
       },
       BinaryOp::kPlus,
       kOk,
       kElemDouble,
       {1, 1},
       {98},
       {}},
  });
}

// Results are reduced modulo 2 to the power of the class width; nothing is clamped to the class
// limits.
TEST_F(ElementwiseBinaryTest, IntegerArithmeticWrapsWithoutSaturation) {
  Run({
      {"int8(127) + int8(1)",
       [&] {
         // 128 is one past the int8 maximum and becomes 128 - 256 = -128.
         Int(1, false, 127);
         Int(1, false, 1);
       },
       BinaryOp::kPlus,
       kOk,
       kElemInt8,
       {1, 1},
       {-128},
       {}},
      {"uint8(250) + uint8(10)",
       [&] {
         // 260 - 256 = 4.
         Int(1, true, 250);
         Int(1, true, 10);
       },
       BinaryOp::kPlus,
       kOk,
       kElemUInt8,
       {1, 1},
       {4},
       {}},
      {"uint8(3) - uint8(5)",
       [&] {
         Int(1, true, 3);
         Int(1, true, 5);
       },
       BinaryOp::kMinus,
       kOk,
       kElemUInt8,
       {1, 1},
       {254},
       {}},
      {"uint16(65535) * uint16(2)",
       [&] {
         // 131070 - 65536 = 65534.
         Int(2, true, 65535);
         Int(2, true, 2);
       },
       BinaryOp::kTimes,
       kOk,
       kElemUInt16,
       {1, 1},
       {65534},
       {}},
      {"uint16(65535) * uint16(65535)",
       [&] {
         // The full product 4294836225 exceeds the int32 maximum. C++ promotes uint16 operands to
         // int, where this would be a signed overflow with undefined behaviour, so the product has
         // to be formed in an unsigned or wider type. Its low 16 bits are 1.
         Int(2, true, 65535);
         Int(2, true, 65535);
       },
       BinaryOp::kTimes,
       kOk,
       kElemUInt16,
       {1, 1},
       {1},
       {}},
      {"int32 max + 1",
       [&] {
         // Signed overflow is undefined in C++, so the wrap to the minimum cannot be left to a
         // plain int32 addition.
         Int(4, false, 2147483647);
         Int(4, false, 1);
       },
       BinaryOp::kPlus,
       kOk,
       kElemInt32,
       {1, 1},
       {-2147483648.0},
       {}},
      {"int64 min - 1",
       [&] {
         // No wider standard type is at hand for int64, so the wrap must come from unsigned
         // arithmetic or the like. The expected double cannot hold 2^63 - 1 and is rounded to
         // 2^63.
         Int(8, false, INT64_MIN);
         Int(8, false, 1);
       },
       BinaryOp::kMinus,
       kOk,
       kElemInt64,
       {1, 1},
       {9223372036854775807.0},
       {}},
      {"int8 array times scalar",
       [&] {
         // Elements wrap separately: 200 - 256 = -56, -200 + 256 = 56, and 6 fits as it is.
         PushInts(1, false, {1, 3}, {100, -100, 3});
         Int(1, false, 2);
       },
       BinaryOp::kTimes,
       kOk,
       kElemInt8,
       {1, 3},
       {-56, 56, 6},
       {}},
  });
}

// rem takes the sign of the dividend and mod that of the divisor. Integer division truncates
// toward zero, and a zero divisor gives a defined integer result instead of a trap.
TEST_F(ElementwiseBinaryTest, DivisionRemainderAndModulo) {
  Run({
      {"3 .\\ 6 (double)",
       [&] {
         // Left division divides the second operand by the first: 6 / 3 = 2. The same numbers
         // follow in single and int8, because swapped operands would give 0.5, or 0 for integers.
         PushScalar(3);
         PushScalar(6);
       },
       BinaryOp::kLDivide,
       kOk,
       kElemDouble,
       {1, 1},
       {2},
       {}},
      {"3 .\\ 6 (single)",
       [&] {
         PushSingle(3);
         PushSingle(6);
       },
       BinaryOp::kLDivide,
       kOk,
       kElemSingle,
       {1, 1},
       {2},
       {}},
      {"3 .\\ 6 (int8)",
       [&] {
         Int(1, false, 3);
         Int(1, false, 6);
       },
       BinaryOp::kLDivide,
       kOk,
       kElemInt8,
       {1, 1},
       {2},
       {}},
      {"single(2) .\\ single([4 6])",
       [&] {
         PushSingle(2);
         PushSingles({1, 2}, {4, 6});
       },
       BinaryOp::kLDivide,
       kOk,
       kElemSingle,
       {1, 2},
       {2, 3},
       {}},
      {"rem(-7, 3)",
       [&] {
         // -7 / 3 truncated is -2, and -7 + 6 = -1.
         PushScalar(-7);
         PushScalar(3);
       },
       BinaryOp::kRem,
       kOk,
       kElemDouble,
       {1, 1},
       {-1},
       {}},
      {"mod(-7, 3)",
       [&] {
         // -7 / 3 rounded down is -3, and -7 + 9 = 2.
         PushScalar(-7);
         PushScalar(3);
       },
       BinaryOp::kMod,
       kOk,
       kElemDouble,
       {1, 1},
       {2},
       {}},
      {"mod(7, -3)",
       [&] {
         // 7 / -3 rounded down is -3, and 7 - 9 = -2.
         PushScalar(7);
         PushScalar(-3);
       },
       BinaryOp::kMod,
       kOk,
       kElemDouble,
       {1, 1},
       {-2},
       {}},
      {"mod(5, 0)",
       [&] {
         // mod with a zero divisor returns the dividend, while rem in the next case gives NaN, as
         // C's fmod does.
         PushScalar(5);
         PushScalar(0);
       },
       BinaryOp::kMod,
       kOk,
       kElemDouble,
       {1, 1},
       {5},
       {}},
      {"rem(5, 0)",
       [&] {
         PushScalar(5);
         PushScalar(0);
       },
       BinaryOp::kRem,
       kOk,
       kElemDouble,
       {1, 1},
       {kNaN},
       {}},
      {"mod(5, Inf)",
       [&] {
         // This follows a - floor(a / b) * b: floor(5 / Inf) is 0, and 0 * Inf is NaN. rem with an
         // infinite divisor returns the dividend instead, again like fmod.
         PushScalar(5);
         PushScalar(kInf);
       },
       BinaryOp::kMod,
       kOk,
       kElemDouble,
       {1, 1},
       {kNaN},
       {}},
      {"rem(5, Inf)",
       [&] {
         PushScalar(5);
         PushScalar(kInf);
       },
       BinaryOp::kRem,
       kOk,
       kElemDouble,
       {1, 1},
       {5},
       {}},
      {"mod over an array",
       [&] {
         PushRow({-7, 7, 5});
         PushScalar(3);
       },
       BinaryOp::kMod,
       kOk,
       kElemDouble,
       {1, 3},
       {2, 1, 2},
       {}},
      {"int8(-7) ./ int8(2)",
       [&] {
         // -3.5 is truncated to -3, not rounded down to -4.
         Int(1, false, -7);
         Int(1, false, 2);
       },
       BinaryOp::kRDivide,
       kOk,
       kElemInt8,
       {1, 1},
       {-3},
       {}},
      {"int8(5) ./ int8(0)",
       [&] {
         // An integer division by zero is undefined in C++ and traps on some processors, so the
         // divisor has to be tested first; the result is 0.
         Int(1, false, 5);
         Int(1, false, 0);
       },
       BinaryOp::kRDivide,
       kOk,
       kElemInt8,
       {1, 1},
       {0},
       {}},
      {"rem(int8(5), int8(0))",
       [&] {
         Int(1, false, 5);
         Int(1, false, 0);
       },
       BinaryOp::kRem,
       kOk,
       kElemInt8,
       {1, 1},
       {0},
       {}},
      {"mod(int8(5), int8(0))",
       [&] {
         // Signed integers follow the double rule, mod(x, 0) = x.
         Int(1, false, 5);
         Int(1, false, 0);
       },
       BinaryOp::kMod,
       kOk,
       kElemInt8,
       {1, 1},
       {5},
       {}},
      {"mod(uint8(5), uint8(0))",
       [&] {
         // Unsigned integers differ from the signed case above: mod(x, 0) is 0. Code shared
         // between the two must keep this distinction.
         Int(1, true, 5);
         Int(1, true, 0);
       },
       BinaryOp::kMod,
       kOk,
       kElemUInt8,
       {1, 1},
       {0},
       {}},
      {"mod(int8(-7), int8(3))",
       [&] {
         Int(1, false, -7);
         Int(1, false, 3);
       },
       BinaryOp::kMod,
       kOk,
       kElemInt8,
       {1, 1},
       {2},
       {}},
      {"mod(int8(7), int8(-3))",
       [&] {
         Int(1, false, 7);
         Int(1, false, -3);
       },
       BinaryOp::kMod,
       kOk,
       kElemInt8,
       {1, 1},
       {-2},
       {}},
      {"int32(-2147483648) ./ int32(-1)",
       [&] {
         // The true quotient 2147483648 does not fit in int32, and the plain C++ division is
         // undefined. The expected result is the wrapped value, the minimum itself.
         Int(4, false, INT32_MIN);
         Int(4, false, -1);
       },
       BinaryOp::kRDivide,
       kOk,
       kElemInt32,
       {1, 1},
       {-2147483648.0},
       {}},
      {"int64 min ./ -1",
       [&] {
         Int(8, false, INT64_MIN);
         Int(8, false, -1);
       },
       BinaryOp::kRDivide,
       kOk,
       kElemInt64,
       {1, 1},
       {-9223372036854775808.0},
       {}},
      {"rem(int8(-128), int8(-1))",
       [&] {
         // The remainder by -1 is 0 for the minimum too. The int8 range keeps this harmless after
         // promotion to int, unlike the int32 quotient above.
         Int(1, false, -128);
         Int(1, false, -1);
       },
       BinaryOp::kRem,
       kOk,
       kElemInt8,
       {1, 1},
       {0},
       {}},
      {"mod(int32(2147483646), int32(2147483647))",
       [&] {
         // The remainder is already the answer. The usual (a % b + b) % b would add up to
         // 4294967293, beyond int32, so the divisor may be added only when the signs differ, or in
         // a wider type.
         Int(4, false, 2147483646);
         Int(4, false, 2147483647);
       },
       BinaryOp::kMod,
       kOk,
       kElemInt32,
       {1, 1},
       {2147483646},
       {}},
      {"mod(int32 min, int32 max)",
       [&] {
         // The remainder is -1, its sign differs from the divisor's, and -1 + 2147483647 =
         // 2147483646.
         Int(4, false, INT32_MIN);
         Int(4, false, INT32_MAX);
       },
       BinaryOp::kMod,
       kOk,
       kElemInt32,
       {1, 1},
       {2147483646},
       {}},
      {"uint8(7) ./ uint8(2) truncates",
       [&] {
         Int(1, true, 7);
         Int(1, true, 2);
       },
       BinaryOp::kRDivide,
       kOk,
       kElemUInt8,
       {1, 1},
       {3},
       {}},
  });
}

// With kPower a negative base and a fractional exponent turn the whole result complex; kRealPow
// stays real and gives NaN there. Two integer operands are refused by both operators.
TEST_F(ElementwiseBinaryTest, PowerAndRealPow) {
  double re8 = 0, im8 = 0;
  // The expected values come from the library's own scalar routine, so these cases show that the
  // operator agrees with it. The cube root of -8 is compared with its known value in the last
  // test.
  ComplexPowerScalar(-8, 0, 1.0 / 3, 0, &re8, &im8);
  double reM2 = 0, imM2 = 0;
  ComplexPowerScalar(-2, 0, 0.5, 0, &reM2, &imM2);
  double reM4 = 0, imM4 = 0;
  ComplexPowerScalar(-4, 0, 0.5, 0, &reM4, &imM4);
  Run({
      {"int8(2) .^ int8(3)",
       [&] {
         Int(1, false, 2);
         Int(1, false, 3);
       },
       BinaryOp::kPower,
       kErrBadArg,
       0,
       {},
       {},
       {}},
      {"realpow on integers",
       [&] {
         Int(1, false, 2);
         Int(1, false, 3);
       },
       BinaryOp::kRealPow,
       kErrBadArg,
       0,
       {},
       {},
       {}},
      {"int8(2) .^ 3 is the double 8",
       [&] {
         // One double operand is enough to lift the refusal, and the result is then double.
         Int(1, false, 2);
         PushScalar(3);
       },
       BinaryOp::kPower,
       kOk,
       kElemDouble,
       {1, 1},
       {8},
       {}},
      {"(-2) .^ 3 is real",
       [&] {
         // A whole exponent keeps a negative base real.
         PushScalar(-2);
         PushScalar(3);
       },
       BinaryOp::kPower,
       kOk,
       kElemDouble,
       {1, 1},
       {-8},
       {}},
      {"(-2) .^ 2 even",
       [&] {
         PushScalar(-2);
         PushScalar(4);
       },
       BinaryOp::kPower,
       kOk,
       kElemDouble,
       {1, 1},
       {16},
       {}},
      {"(-8) .^ (1/3) is complex",
       [&] {
         PushScalar(-8);
         PushScalar(1.0 / 3);
       },
       BinaryOp::kPower,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {re8},
       {im8}},
      {"realpow(-8, 1/3) is NaN",
       [&] {
         PushScalar(-8);
         PushScalar(1.0 / 3);
       },
       BinaryOp::kRealPow,
       kOk,
       kElemDouble,
       {1, 1},
       {kNaN},
       {}},
      {"[-2 4] .^ 0.5",
       [&] {
         // A single element that needs a complex result makes the array complex: the 4 yields 2
         // with an imaginary part of 0.
         PushRow({-2, 4});
         PushScalar(0.5);
       },
       BinaryOp::kPower,
       kOk,
       kElemComplexDouble,
       {1, 2},
       {reM2, 2},
       {imM2, 0}},
      {"[2 -3] .^ [2 3] elementwise",
       [&] {
         // Both exponents are whole, so the negative base does not change the class: 2^2 = 4 and
         // (-3)^3 = -27.
         PushRow({2, -3});
         PushRow({2, 3});
       },
       BinaryOp::kPower,
       kOk,
       kElemDouble,
       {1, 2},
       {4, -27},
       {}},
      {"scalar exponent 2 squares",
       [&] {
         PushRow({-3, 1.5});
         PushScalar(2);
       },
       BinaryOp::kPower,
       kOk,
       kElemDouble,
       {1, 2},
       {9, 2.25},
       {}},
      {"complex(0,0) .^ 0",
       [&] {
         // The class follows the operand, not the value: a complex zero to the power 0 is 1 + 0i,
         // still complex.
         PushComplex(0, 0);
         PushScalar(0);
       },
       BinaryOp::kPower,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {1},
       {0}},
      {"complex(0,0) .^ -1 is Inf, as 1/complex(0,0)",
       [&] {
         // A zero base with a negative exponent gives an infinite real part and an imaginary part
         // of 0, not NaN. The real zero in the next case gives a real Inf.
         PushComplex(0, 0);
         PushScalar(-1);
       },
       BinaryOp::kPower,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {kInf},
       {0}},
      {"0 .^ -1 is Inf",
       [&] {
         PushScalar(0);
         PushScalar(-1);
       },
       BinaryOp::kPower,
       kOk,
       kElemDouble,
       {1, 1},
       {kInf},
       {}},
      {"complex base squared",
       [&] {
         // (1 + 2i)^2 = 1 - 4 + 4i = -3 + 4i.
         PushComplex(1, 2);
         PushScalar(2);
       },
       BinaryOp::kPower,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {-3},
       {4}},
      {"realpow(2 + 3i, 2) drops imaginary parts",
       [&] {
         // 3i is ignored, so this is 2^2 = 4 and the class is the real double.
         PushComplex(2, 3);
         PushScalar(2);
       },
       BinaryOp::kRealPow,
       kOk,
       kElemDouble,
       {1, 1},
       {4},
       {}},
      {"single(-8) .^ single(2)",
       [&] {
         PushSingle(-8);
         PushSingle(2);
       },
       BinaryOp::kPower,
       kOk,
       kElemSingle,
       {1, 1},
       {64},
       {}},
      {"single(-4) .^ single(0.5) is complex",
       [&] {
         // The scalar routine works in double, so the expected parts are narrowed to float to
         // match the stored single values.
         PushSingle(-4);
         PushSingle(0.5f);
       },
       BinaryOp::kPower,
       kOk,
       kElemComplexSingle,
       {1, 1},
       {static_cast<float>(reM4)},
       {static_cast<float>(imM4)}},
  });
}

// A real operand is not treated as complex with a zero imaginary part: it acts on the parts
// directly, which shows with Inf and with zero divisors.
TEST_F(ElementwiseBinaryTest, ComplexOperands) {
  Run({
      {"(1 + 2i) ./ complex(0, 0)",
       [&] {
         // With a complex zero as divisor both parts become NaN, whereas the real zero divisor two
         // cases below gives Inf in both.
         PushComplex(1, 2);
         PushComplex(0, 0);
       },
       BinaryOp::kRDivide,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {kNaN},
       {kNaN}},
      {"complex(3, 0) ./ complex(0, 0)",
       [&] {
         // The numerator has no imaginary part here, and the quotient is Inf + 0i. A real 3 as
         // numerator gives the same result below.
         PushComplex(3, 0);
         PushComplex(0, 0);
       },
       BinaryOp::kRDivide,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {kInf},
       {0}},
      {"(1 + 2i) ./ 0",
       [&] {
         // Both parts are divided by the real 0: 1 / 0 and 2 / 0 are each Inf.
         PushComplex(1, 2);
         PushScalar(0);
       },
       BinaryOp::kRDivide,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {kInf},
       {kInf}},
      {"3 ./ complex(0, 0)",
       [&] {
         PushScalar(3);
         PushComplex(0, 0);
       },
       BinaryOp::kRDivide,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {kInf},
       {0}},
      {"(1 + 2i) + (1 - 2i) stays complex",
       [&] {
         // The imaginary parts cancel, but the result is not narrowed to real.
         PushComplex(1, 2);
         PushComplex(1, -2);
       },
       BinaryOp::kPlus,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {2},
       {0}},
      {"(1 + 2i) .* (3 - 1i)",
       [&] {
         // 3 - i + 6i + 2 = 5 + 5i.
         PushComplex(1, 2);
         PushComplex(3, -1);
       },
       BinaryOp::kTimes,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {5},
       {5}},
      {"a real factor scales both parts",
       [&] {
         // A full product with 2 + 0i would add Inf * 0 = NaN to the imaginary part; scaling the
         // parts separately gives 1 * 2 = 2.
         PushComplex(kInf, 1);
         PushScalar(2);
       },
       BinaryOp::kTimes,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {kInf},
       {2}},
      {"(4 + 2i) ./ (1 + 1i)",
       [&] {
         // Multiplied by the conjugate of the divisor: (4 + 2i)(1 - 1i) / 2 = (6 - 2i) / 2 = 3 -
         // 1i.
         PushComplex(4, 2);
         PushComplex(1, 1);
       },
       BinaryOp::kRDivide,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {3},
       {-1}},
      {"2 ./ (1 + 1i)",
       [&] {
         PushScalar(2);
         PushComplex(1, 1);
       },
       BinaryOp::kRDivide,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {1},
       {-1}},
      {"rem(1 + 1i, 2)",
       [&] {
         // rem and mod refuse a complex operand on either side; the next case has it on the right.
         PushComplex(1, 1);
         PushScalar(2);
       },
       BinaryOp::kRem,
       kErrWrongType,
       0,
       {},
       {},
       {}},
      {"mod(2, 1i)",
       [&] {
         PushScalar(2);
         PushComplex(0, 1);
       },
       BinaryOp::kMod,
       kErrWrongType,
       0,
       {},
       {},
       {}},
      {"complex single",
       [&] {
         PushSingles({1, 1}, {1}, {2});
         PushSingle(2);
       },
       BinaryOp::kTimes,
       kOk,
       kElemComplexSingle,
       {1, 1},
       {2},
       {4}},
  });
}

// Apart from a scalar with an array, the sizes must agree. An empty array with a scalar gives 0x0,
// whatever its own extents were.
TEST_F(ElementwiseBinaryTest, SizesAndRefusedOperands) {
  Run({
      {"[1 2 3] + [1 2]",
       [&] {
         PushRow({1, 2, 3});
         PushRow({1, 2});
       },
       BinaryOp::kPlus,
       kErrIncompSize,
       0,
       {},
       {},
       {}},
      {"2x1 + 1x2 does not broadcast",
       [&] {
         // Both operands have two elements, so a test on the element count alone would let this
         // pair through.
         PushMatrix(2, 1, {1, 2});
         PushRow({1, 2});
       },
       BinaryOp::kPlus,
       kErrIncompSize,
       0,
       {},
       {},
       {}},
      {"ones(2,2,2) + 1 keeps three dimensions",
       [&] {
         PushDoubles({2, 2, 2}, {1, 1, 1, 1, 1, 1, 1, 1});
         PushScalar(1);
       },
       BinaryOp::kPlus,
       kOk,
       kElemDouble,
       {2, 2, 2},
       {2, 2, 2, 2, 2, 2, 2, 2},
       {}},
      {"zeros(0,3) + 1 is 0x0",
       [&] {
         // The three columns are lost: the result is 0x0, not 0x3. The int8 case below holds the
         // integer path to the same rule.
         PushMatrix(0, 3, {});
         PushScalar(1);
       },
       BinaryOp::kPlus,
       kOk,
       kElemDouble,
       {0, 0},
       {},
       {}},
      {"int8 0x3 block + 1 is 0x0",
       [&] {
         PushInts(1, false, {0, 3}, {});
         Int(1, false, 1);
       },
       BinaryOp::kPlus,
       kOk,
       kElemInt8,
       {0, 0},
       {},
       {}},
      {"a list operand",
       [&] {
         PushScalar(1);
         // The list takes in the scalar pushed before it, which leaves the two operands that Run
         // expects.
         PushList(1);
         PushScalar(2);
       },
       BinaryOp::kPlus,
       kErrWrongArgType,
       0,
       {},
       {},
       {}},
      {"an object operand",
       [&] {
         PushObject();
         PushScalar(1);
       },
       BinaryOp::kTimes,
       kErrWrongArgType,
       0,
       {},
       {},
       {}},
      {"the null value",
       [&] {
         // A failed ASSERT_EQ returns from this lambda alone; the depth check in Run then ends the
         // table.
         ASSERT_EQ(PushNull(ctx), 0);
         PushScalar(1);
       },
       BinaryOp::kMinus,
       kErrWrongArgType,
       0,
       {},
       {},
       {}},
      {"an unknown operator code",
       [&] {
         // An array operand is used here, so the refusal is tested outside the path for two real
         // double scalars.
         PushRow({1, 2});
         PushScalar(1);
       },
       static_cast<BinaryOp>('x'),
       kErrIllegal,
       0,
       {},
       {},
       {}},
  });
}

// Two real double scalars are computed without building a new value: the result must be a plain
// scalar that takes one data cell, with everything below untouched.
TEST_F(ElementwiseBinaryTest, ScalarFastPathWorksOnTheStackCells) {
  PushScalar(42);  // a value below the operands stays as it is
  const int depth = Depth();
  const int32_t dataTop = ctx->dataTop;
  struct {
    BinaryOp op;
    double a, b, expected;
  } cases[] = {{BinaryOp::kPlus, 1.5, 2, 3.5},       {BinaryOp::kMinus, 1, 3, -2},
               {BinaryOp::kTimes, -2, 4, -8},        {BinaryOp::kRDivide, 1, 4, 0.25},
               {BinaryOp::kLDivide, 4, 1, 0.25},     {BinaryOp::kRem, -7, 3, -1},
               {BinaryOp::kMod, -7, 3, 2},           {BinaryOp::kMod, 5, 0, 5},
               {BinaryOp::kRDivide, 1, 0, kInf},     {BinaryOp::kRem, 5, 0, kNaN},
               {BinaryOp::kPower, -8, 1.0 / 3, kNaN}};
  for (const auto& c : cases) {
    PushScalar(c.a);
    PushScalar(c.b);
    ASSERT_EQ(ElementwiseBinaryOp(ctx, c.op), kOk);
    ASSERT_EQ(Depth(), depth + 1);
    if (c.op == BinaryOp::kPower) {  // not on the fast path: complex result
      EXPECT_EQ(Desc(0).flags, kFlagComplex);
    } else {
      EXPECT_EQ(Desc(0).flags, kFlagPlain);
      // Two operands took two cells and the result may keep one; a larger dataTop would mean that
      // an operand's cell was left behind.
      EXPECT_EQ(ctx->dataTop, dataTop + 1);
      EXPECT_TRUE(SameDoubles({DataAt(ctx, 0)[0]}, {c.expected})) << static_cast<char>(c.op);
    }
    PopValues(ctx, 1);
  }
  // The marker pushed first must have survived all the operations.
  EXPECT_EQ(DataAt(ctx, 0)[0], 42);
}

// The real double array paths write into an operand's storage; the values
// below the operands and the stack sizes must come out as with a new result.
TEST_F(ElementwiseBinaryTest, InPlaceArrayPathsKeepTheStackConsistent) {
  // There is no field for imaginary parts: the loop compares size and real parts, also in the one
  // case with a complex operand.
  struct {
    const char* name;
    std::function<void()> push;
    BinaryOp op;
    std::vector<int32_t> dims;
    std::vector<double> re;
  } cases[] = {
      {"array - scalar",
       [&] {
         PushRow({1, 2, 3});
         PushScalar(1);
       },
       BinaryOp::kMinus,
       {1, 3},
       {0, 1, 2}},
      {"scalar - array",
       [&] {
         // The operands keep their order although the result may go into the right one: 1 - [1 2
         // 3], not [1 2 3] - 1.
         PushScalar(1);
         PushRow({1, 2, 3});
       },
       BinaryOp::kMinus,
       {1, 3},
       {0, -1, -2}},
      {"scalar ./ array",
       [&] {
         PushScalar(2);
         PushRow({1, 2, 4});
       },
       BinaryOp::kRDivide,
       {1, 3},
       {2, 1, 0.5}},
      {"array .\\ scalar",
       [&] {
         // Left division with the array on the left still divides the scalar by the elements: 6 /
         // 1, 6 / 2, 6 / 3.
         PushRow({1, 2, 3});
         PushScalar(6);
       },
       BinaryOp::kLDivide,
       {1, 3},
       {6, 3, 2}},
      {"scalar .\\ array",
       [&] {
         PushScalar(4);
         PushRow({1, 2, 8});
       },
       BinaryOp::kLDivide,
       {1, 3},
       {0.25, 0.5, 2}},
      {"array + array",
       [&] {
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushMatrix(2, 2, {10, 20, 30, 40});
       },
       BinaryOp::kPlus,
       {2, 2},
       {11, 22, 33, 44}},
      {"complex array over real: new result",
       [&] {
         // A real operand has no room for the imaginary parts, so this pair cannot reuse the left
         // array's storage.
         PushRow({1, 2});
         PushRow({1, 1}, {1, -1});
       },
       BinaryOp::kPlus,
       {1, 2},
       {2, 3}},
      {"scalar - N-D array",
       [&] {
         PushScalar(10);
         PushDoubles({1, 2, 2}, {1, 2, 3, 4});
       },
       BinaryOp::kMinus,
       {1, 2, 2},
       {9, 8, 7, 6}},
      {"N-D array * scalar",
       [&] {
         PushDoubles({1, 2, 2}, {1, 2, 3, 4});
         PushScalar(3);
       },
       BinaryOp::kTimes,
       {1, 2, 2},
       {3, 6, 9, 12}},
      {"mod with a scalar on the left",
       [&] {
         // The scalar is the dividend: mod(-1, 3) = 2 and mod(-1, 4) = 3.
         PushScalar(-1);
         PushRow({3, 4});
       },
       BinaryOp::kMod,
       {1, 2},
       {2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker below the operands. The depth and dataTop are recorded after this push, so they
    // describe the stack just under the operands.
    PushRow({7, 8});
    const int depth = Depth();
    const int32_t dataTop = ctx->dataTop;
    c.push();
    ASSERT_EQ(ElementwiseBinaryOp(ctx, c.op), kOk);
    ASSERT_EQ(Depth(), depth + 1);
    const TopValue t = Top();
    EXPECT_EQ(t.dims, c.dims);
    EXPECT_TRUE(SameDoubles(t.re, c.re));
    // The data area may grow by the cells of the result alone. With a scalar on the left, a result
    // left where the array was would also keep the scalar's cells and fail here.
    EXPECT_EQ(ctx->dataTop, dataTop + Desc(0).cells);
    PopValues(ctx, 1);
    // Shows that writing into an operand did not run over the neighbouring value.
    EXPECT_TRUE(SameDoubles(Top().re, {7, 8}));
    PopValues(ctx, 1);
  }
}

// Needs no context, as the routine takes plain numbers: the parts of the base, the parts of the
// exponent, and two output pointers.
TEST(ComplexPowerScalarTest, ZeroExponentZeroBaseAndPolarForm) {
  double re = 0, im = 0;
  // A zero exponent is decided before the base is looked at, so even a NaN base gives 1 + 0i.
  ComplexPowerScalar(kNaN, 1, 0, 0, &re, &im);
  EXPECT_EQ(re, 1);
  EXPECT_EQ(im, 0);
  // A zero base: an infinite modulus for an exponent of negative real part,
  // its angle undefined when the exponent has an imaginary part; 0 otherwise.
  ComplexPowerScalar(0, 0, -2, 1, &re, &im);
  EXPECT_EQ(re, kInf);
  EXPECT_TRUE(std::isnan(im));
  ComplexPowerScalar(0, 0, 2, 1, &re, &im);
  EXPECT_EQ(re, 0);
  // im still held NaN from the call before, so this also shows that the zero-base case writes both
  // outputs.
  EXPECT_EQ(im, 0);
  ComplexPowerScalar(0, 1, 2, 0, &re, &im);  // i^2
  EXPECT_EQ(re, -1);
  // In polar form the angle doubles to pi, and sin(pi) in double arithmetic is about 1e-16 rather
  // than 0, hence the tolerance.
  EXPECT_NEAR(im, 0, 1e-15);
  ComplexPowerScalar(-8, 0, 1.0 / 3, 0, &re, &im);  // principal cube root 1 + sqrt(3) i
  // The modulus is 8^(1/3) = 2 and the angle pi / 3, so the parts are 2 * cos(pi / 3) = 1 and 2 *
  // sin(pi / 3) = sqrt(3), up to rounding.
  EXPECT_NEAR(re, 1, 1e-15);
  EXPECT_NEAR(im, std::sqrt(3.0), 1e-15);
}

}  // namespace
}  // namespace kx
