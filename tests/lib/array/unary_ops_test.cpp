// Unary plus and minus, conjugate, abs, angle and sign: in-place results,
// wrapping integer negation, the relabelling of char and logical operands,
// and the refusal of other values with kErrWrongArgType.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/machine/array/complex_math.h"
#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

using testing::ArrayTest;

// Checks six unary operations against tables of cases. A row holds one closure that pushes an
// operand, another that calls the operation, and the status and value expected on top of the stack
// afterwards. Run walks a table row by row and brings the stack back to its starting depth after
// each row, so rows can be added or reordered freely. The tests differ only in the operations they
// bind to ctx and in their rows.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rows fill this struct by position, so moving or inserting a field changes what the tables
// below mean. The fields after status are read only when status is kOk; rows that expect a refusal
// fill them with zeros and empty lists.
struct Case {
  const char* name;
  std::function<void()> push;
  std::function<Status()> op;
  Status status;
  int32_t code;
  // In the tables below this is -1 for double and complex double results, and a block kind for
  // char, integer and single results.
  int32_t kind;
  std::vector<int32_t> dims;
  std::vector<double> re;
  // Left empty in the rows whose result is real.
  std::vector<double> im;
};

class UnaryOpsTest : public ArrayTest {
 protected:
  // An operation has to leave exactly one value above the starting depth whether it succeeds or
  // refuses: the result takes the operand's place, and after an error there is still one value to
  // pop.
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const int depth = Depth();
      c.push();
      EXPECT_EQ(c.op(), c.status);
      // This one is fatal because the pop below assumes a single extra value; with another depth
      // the remaining rows would run on a shifted stack.
      ASSERT_EQ(Depth(), depth + 1);
      if (c.status == kOk) {
        ExpectTop(c.code, c.dims, c.re, c.im);
        EXPECT_EQ(Top().kind, c.kind);
      }
      PopValues(ctx, 1);
    }
  }
};

// Integers negate modulo their width: uint8 5 gives 256 - 5 = 251, and uint16 97, the code of 'a',
// gives 65536 - 97 = 65439. The smallest int8 and int64 have no positive counterpart and come back
// unchanged. A logical is treated as uint8, so true gives 255.
TEST_F(UnaryOpsTest, MinusNegatesInPlaceAndWrapsIntegers) {
  auto minus = [&] { return uminus(ctx); };
  Run({
      {"-[1+2i, 3]",
       [&] {
         PushRow({1, 3}, {2, 0});
       },
       minus,
       kOk,
       kElemComplexDouble,
       -1,
       {1, 2},
       {-1, -3},
       {-2, -0.0}},
      {"-0 is -0", [&] { PushScalar(0); }, minus, kOk, kElemDouble, -1, {1, 1}, {-0.0}, {}},
      {"-int8(-128)",
       [&] { PushInt(1, false, -128); },
       minus,
       kOk,
       kElemInt8,
       kBlockNumericArray,
       {1, 1},
       {-128},
       {}},
      {"-uint16(1)",
       [&] { PushInt(2, true, 1); },
       minus,
       kOk,
       kElemUInt16,
       kBlockNumericArray,
       {1, 1},
       {65535},
       {}},
      {"-uint8(5)",
       [&] { PushInt(1, true, 5); },
       minus,
       kOk,
       kElemUInt8,
       kBlockNumericArray,
       {1, 1},
       {251},
       {}},
      {"-uint8(0)",
       [&] { PushInt(1, true, 0); },
       minus,
       kOk,
       kElemUInt8,
       kBlockNumericArray,
       {1, 1},
       {0},
       {}},
      {"-int64 min",
       [&] { PushInt(8, false, INT64_MIN); },
       minus,
       kOk,
       kElemInt64,
       kBlockNumericArray,
       {1, 1},
       {-9223372036854775808.0},
       {}},
      {"-'a' is uint16 65439",
       [&] { PushText("a"); },
       minus,
       kOk,
       kElemUInt16,
       kBlockNumericArray,
       {1, 1},
       {65439},
       {}},
      {"-true is uint8 255",
       [&] {
         PushLogicals({1, 1}, {1});
       },
       minus,
       kOk,
       kElemUInt8,
       kBlockNumericArray,
       {1, 1},
       {255},
       {}},
      {"single N-D",
       [&] {
         PushSingles({1, 1, 2}, {1, -2});
       },
       minus,
       kOk,
       kElemSingle,
       kBlockNumericArray,
       {1, 1, 2},
       {-1, 2},
       {}},
      {"-{1}",
       [&] {
         // The list takes in the scalar pushed just before it, so the row still adds one value, as
         // the depth check in Run requires.
         PushScalar(1);
         PushList(1);
       },
       minus,
       kErrWrongArgType,
       0,
       0,
       {},
       {},
       {}},
  });
}

// The two operations part ways on char: conj returns 'abc' as char with its codes untouched, while
// unary plus turns 'a' into uint16 97. Both refuse a cell or list operand.
TEST_F(UnaryOpsTest, ConjugateAndUnaryPlus) {
  auto conjugate = [&] { return conj(ctx); };
  auto plus = [&] { return uplus(ctx); };
  Run({
      {"conj of a complex row",
       [&] {
         PushRow({1, 3}, {2, -4});
       },
       conjugate,
       kOk,
       kElemComplexDouble,
       -1,
       {1, 2},
       {1, 3},
       {-2, 4}},
      {"conj('abc') stays char",
       [&] { PushText("abc"); },
       conjugate,
       kOk,
       kElemChar,
       kBlockCharArray,
       {1, 3},
       {97, 98, 99},
       {}},
      {"conj(int8(5))",
       [&] { PushInt(1, false, 5); },
       conjugate,
       kOk,
       kElemInt8,
       kBlockNumericArray,
       {1, 1},
       {5},
       {}},
      {"conj(3) stays real",
       [&] { PushScalar(3); },
       conjugate,
       kOk,
       kElemDouble,
       -1,
       {1, 1},
       {3},
       {}},
      {"conj of complex single",
       [&] {
         PushSingles({1, 1}, {1}, {2});
       },
       conjugate,
       kOk,
       kElemComplexSingle,
       kBlockNumericArray,
       {1, 1},
       {1},
       {-2}},
      {"conj({1})",
       [&] {
         PushScalar(1);
         PushList(1);
       },
       conjugate,
       kErrWrongArgType,
       0,
       0,
       {},
       {},
       {}},
      {"+'a' is uint16 97",
       [&] { PushText("a"); },
       plus,
       kOk,
       kElemUInt16,
       kBlockNumericArray,
       {1, 1},
       {97},
       {}},
      {"+true is uint8 1",
       [&] {
         PushLogicals({1, 1}, {1});
       },
       plus,
       kOk,
       kElemUInt8,
       kBlockNumericArray,
       {1, 1},
       {1},
       {}},
      {"+[1 2] unchanged",
       [&] {
         PushRow({1, 2});
       },
       plus,
       kOk,
       kElemDouble,
       -1,
       {1, 2},
       {1, 2},
       {}},
      {"+ of a cell",
       [&] { ASSERT_EQ(PushEmptyCellArray(ctx, 0, nullptr), 0); },
       plus,
       kErrWrongArgType,
       0,
       0,
       {},
       {},
       {}},
      {"+ of an object", [&] { PushObject(); }, plus, kErrWrongArgType, 0, 0, {}, {}, {}},
  });
}

// These three are narrower than minus: abs refuses int8 and single, and sign refuses char. The
// 1e300 row rules out a plain sqrt(re² + im²), since squaring 1e300 exceeds the double range
// although the result, about 1.41e300, fits.
TEST_F(UnaryOpsTest, AbsAngleAndSign) {
  auto absolute = [&] { return abs(ctx); };
  auto argument = [&] { return angle(ctx); };
  auto signum = [&] { return sign(ctx); };
  Run({
      {"abs(-3)", [&] { PushScalar(-3); }, absolute, kOk, kElemDouble, -1, {1, 1}, {3}, {}},
      {"abs(3+4i) is real 5",
       [&] { PushComplex(3, 4); },
       absolute,
       kOk,
       kElemDouble,
       -1,
       {1, 1},
       {5},
       {}},
      {"abs(1e300 + 1e300i) is finite",
       [&] { PushComplex(1e300, 1e300); },
       absolute,
       kOk,
       kElemDouble,
       -1,
       {1, 1},
       {1e300 * std::sqrt(2.0)},
       {}},
      {"abs(int8(-3))",
       [&] { PushInt(1, false, -3); },
       absolute,
       kErrWrongArgType,
       0,
       0,
       {},
       {},
       {}},
      {"abs(single(-3))", [&] { PushSingle(-3); }, absolute, kErrWrongArgType, 0, 0, {}, {}, {}},
      {"angle(-1)", [&] { PushScalar(-1); }, argument, kOk, kElemDouble, -1, {1, 1}, {kPi}, {}},
      {"angle(NaN)", [&] { PushScalar(kNaN); }, argument, kOk, kElemDouble, -1, {1, 1}, {kPi}, {}},
      {"angle([0 -0 2])",
       [&] {
         // The expected angle of -0 is 0, whereas atan2(0, -0.0) would give π, so the sign bit of
         // a zero must not count as negative.
         PushRow({0, -0.0, 2});
       },
       argument,
       kOk,
       kElemDouble,
       -1,
       {1, 3},
       {0, 0, 0},
       {}},
      {"angle(1i) is real",
       [&] { PushComplex(0, 1); },
       argument,
       kOk,
       kElemDouble,
       -1,
       {1, 1},
       {kHalfPi},
       {}},
      {"sign of reals",
       [&] {
         // NaN is neither above nor below zero and is expected to give 0, not NaN. For complex
         // operands the result is z/|z|, so 3+4i gives 3/5 and 4/5, and a complex zero gives 0
         // instead of 0/0.
         PushRow({kNaN, -0.5, 0, 7});
       },
       signum,
       kOk,
       kElemDouble,
       -1,
       {1, 4},
       {0, -1, 0, 1},
       {}},
      {"sign(3+4i)",
       [&] { PushComplex(3, 4); },
       signum,
       kOk,
       kElemComplexDouble,
       -1,
       {1, 1},
       {0.6},
       {0.8}},
      {"sign of complex zero",
       [&] { PushComplex(0, 0); },
       signum,
       kOk,
       kElemComplexDouble,
       -1,
       {1, 1},
       {0},
       {0}},
      {"sign('a')", [&] { PushText("a"); }, signum, kErrWrongArgType, 0, 0, {}, {}, {}},
  });
}

}  // namespace
}  // namespace kx
