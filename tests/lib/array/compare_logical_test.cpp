// Comparisons, logical operators, identity and the elementwise class tests:
// logical results, null operands, NaN and complex rules, integer exactness,
// sizes and refusals.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

using testing::ArrayTest;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One table row. push leaves the operands on the stack and op replaces them; dims and values are
// read only when status is kOk, so refused cases leave them empty. Rows are filled by position, so
// the order of the fields matters.
struct Case {
  const char* name;
  std::function<void()> push;
  std::function<Status()> op;
  Status status;
  std::vector<int32_t> dims;
  std::vector<double> values;  // of the logical result
};

// Drives tables of cases through Run, while Cmp and Logic turn an operator code into the callable
// that a row stores. The tests themselves then only list operands and expected logical results.
class CompareLogicalTest : public ArrayTest {
 protected:
  // n operands are pushed; the result replaces them.
  void Run(int n, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const int depth = Depth();
      c.push();
      // A push that adds the wrong number of values would make op work on unrelated blocks, so Run
      // stops here. ASSERT leaves Run only; the calling test goes on after it.
      ASSERT_EQ(Depth(), depth + n);
      EXPECT_EQ(c.op(), c.status);
      if (c.status != kOk) {
        // A refused operation must leave as many values as it was given, so that the caller can
        // still clean up by count.
        EXPECT_EQ(Depth(), depth + n);
        PopValues(ctx, Depth() - depth);
        continue;
      }
      ASSERT_EQ(Depth(), depth + 1);
      ExpectTop(kElemLogical, c.dims, c.values);
      // The element code and the block kind are separate properties, and a logical result needs
      // both.
      EXPECT_EQ(Top().kind, kBlockLogicalArray);
      PopValues(ctx, 1);
    }
  }
  std::function<Status()> Cmp(Comparison code) {
    // Captures the code by value, since the callable outlives this call, and reads ctx only when
    // the case runs.
    return [this, code] { return CompareElementwise(ctx, code); };
  }
  std::function<Status()> Logic(LogicalOp code) {
    return [this, code] { return CombineLogical(ctx, code); };
  }
};

TEST_F(CompareLogicalTest, NullEqualityAndShapes) {
  Run(2, {
             {"null == null",
              [&] {
                // Two nulls compare as whole values and give a single true.
                PushNull(ctx);
                PushNull(ctx);
              },
              Cmp(Comparison::kEq),
              kOk,
              {1, 1},
              {1}},
             {"null == []",
              [&] {
                // Null against the empty matrix gives a scalar 0. The null rule must therefore
                // come before the rule for empty operands, which would give an empty result as in
                // the [] == 1 case below.
                PushNull(ctx);
                PushEmptyMatrix(ctx);
              },
              Cmp(Comparison::kEq),
              kOk,
              {1, 1},
              {0}},
             {"null ~= 5",
              [&] {
                PushNull(ctx);
                PushScalar(5);
              },
              Cmp(Comparison::kNe),
              kOk,
              {1, 1},
              {1}},
             {"null == a list",
              [&] {
                // PushList(1) folds the scalar before it into a list, so only two operands reach
                // the comparison, as Run(2, ...) requires.
                PushScalar(1);
                PushList(1);
                PushNull(ctx);
              },
              Cmp(Comparison::kEq),
              kOk,
              {1, 1},
              {0}},
             {"null < 1",
              [&] {
                // Null supports only equality and inequality; an ordering comparison with it is an
                // error, not false.
                PushNull(ctx);
                PushScalar(1);
              },
              Cmp(Comparison::kLt),
              kErrWrongArgType,
              {},
              {}},
             {"[] == 1 is an empty logical",
              [&] {
                // The scalar does not expand against an empty operand, so there are no elements to
                // compare and the result is 0 by 0.
                PushEmptyMatrix(ctx);
                PushScalar(1);
              },
              Cmp(Comparison::kEq),
              kOk,
              {0, 0},
              {}},
             {"zeros(2,0) == 1",
              [&] {
                // The result is 0 by 0 here too: the 2 by 0 shape of the operand is not kept.
                PushMatrix(2, 0, {});
                PushScalar(1);
              },
              Cmp(Comparison::kEq),
              kOk,
              {0, 0},
              {}},
             {"[1 2] == [1 2 3]",
              [&] {
                // Neither operand is a scalar and 2 differs from 3, so the sizes are incompatible.
                PushRow({1, 2});
                PushRow({1, 2, 3});
              },
              Cmp(Comparison::kEq),
              kErrIncompSize,
              {},
              {}},
             {"[1 2 3] == 2",
              [&] {
                PushRow({1, 2, 3});
                PushScalar(2);
              },
              Cmp(Comparison::kEq),
              kOk,
              {1, 3},
              {0, 1, 0}},
             {"2 > [1 2 3]",
              [&] {
                // With the scalar on the left the order of operands must survive the expansion: 2
                // > 1 holds, 2 > 2 and 2 > 3 do not. Swapped operands would give 0, 0, 1.
                PushScalar(2);
                PushRow({1, 2, 3});
              },
              Cmp(Comparison::kGt),
              kOk,
              {1, 3},
              {1, 0, 0}},
             {"[1 2 3] >= 2",
              [&] {
                // The middle element equals the scalar, which tells >= apart from >.
                PushRow({1, 2, 3});
                PushScalar(2);
              },
              Cmp(Comparison::kGe),
              kOk,
              {1, 3},
              {0, 1, 1}},
             {"N-D shapes",
              [&] {
                // All three dimensions of the array carry over to the result: 1 <= 3 gives 1 and 5
                // <= 3 gives 0.
                PushDoubles({1, 1, 2}, {1, 5});
                PushScalar(3);
              },
              Cmp(Comparison::kLe),
              kOk,
              {1, 1, 2},
              {1, 0}},
             {"a cell operand",
              [&] {
                PushEmptyCellArray(ctx, 0, nullptr);
                PushScalar(1);
              },
              Cmp(Comparison::kEq),
              kErrWrongArgType,
              {},
              {}},
             {"an object operand",
              [&] {
                PushScalar(1);
                PushObject();
              },
              Cmp(Comparison::kLt),
              kErrWrongArgType,
              {},
              {}},
         });
}

TEST_F(CompareLogicalTest, NaNComplexAndStrings) {
  Run(2, {
             {"NaN == NaN",
              [&] {
                // The operands hold the same value, yet NaN equals nothing, itself included.
                // TestSameValue answers 1 for this very pair.
                PushScalar(kNaN);
                PushScalar(kNaN);
              },
              Cmp(Comparison::kEq),
              kOk,
              {1, 1},
              {0}},
             {"NaN ~= NaN",
              [&] {
                PushScalar(kNaN);
                PushScalar(kNaN);
              },
              Cmp(Comparison::kNe),
              kOk,
              {1, 1},
              {1}},
             {"NaN < 1",
              [&] {
                PushScalar(kNaN);
                PushScalar(1);
              },
              Cmp(Comparison::kLt),
              kOk,
              {1, 1},
              {0}},
             {"NaN >= 1",
              [&] {
                // NaN >= 1 must be 0 although NaN < 1 is 0 as well, so >= cannot be computed as
                // the negation of <.
                PushScalar(kNaN);
                PushScalar(1);
              },
              Cmp(Comparison::kGe),
              kOk,
              {1, 1},
              {0}},
             {"0 == -0",
              [&] {
                // The sign of zero does not count for ==, while TestSameValue tells the two zeros
                // apart.
                PushScalar(0);
                PushScalar(-0.0);
              },
              Cmp(Comparison::kEq),
              kOk,
              {1, 1},
              {1}},
             {"1+2i < 2 uses real parts",
              [&] {
                // Ordering ignores the imaginary part: only 1 < 2 is evaluated.
                PushComplex(1, 2);
                PushScalar(2);
              },
              Cmp(Comparison::kLt),
              kOk,
              {1, 1},
              {1}},
             {"complex(3,0) == 3",
              [&] {
                // A zero imaginary part equals the missing one of a real operand.
                PushComplex(3, 0);
                PushScalar(3);
              },
              Cmp(Comparison::kEq),
              kOk,
              {1, 1},
              {1}},
             {"3 + NaN i == 3",
              [&] {
                // Equality does look at the imaginary part. The real parts match, but NaN against
                // 0 does not, so the result is 0.
                PushComplex(3, kNaN);
                PushScalar(3);
              },
              Cmp(Comparison::kEq),
              kOk,
              {1, 1},
              {0}},
             {"3 + NaN i ~= 3",
              [&] {
                PushComplex(3, kNaN);
                PushScalar(3);
              },
              Cmp(Comparison::kNe),
              kOk,
              {1, 1},
              {1}},
             {"1+2i == 1-2i",
              [&] {
                // The real parts are equal, and 2 against -2 decides.
                PushComplex(1, 2);
                PushComplex(1, -2);
              },
              Cmp(Comparison::kEq),
              kOk,
              {1, 1},
              {0}},
             {"'abc' == 'abd'",
              [&] {
                // Text is compared character by character and gives one answer per position, not
                // one for the whole string.
                PushText("abc");
                PushText("abd");
              },
              Cmp(Comparison::kEq),
              kOk,
              {1, 3},
              {1, 1, 0}},
             {"'ab' == 'abc'",
              [&] {
                // Strings of different lengths are therefore a size error and not simply unequal.
                PushText("ab");
                PushText("abc");
              },
              Cmp(Comparison::kEq),
              kErrIncompSize,
              {},
              {}},
             {"'a' < 98",
              [&] {
                // A char operand takes part with its code, here 97 < 98.
                PushText("a");
                PushScalar(98);
              },
              Cmp(Comparison::kLt),
              kOk,
              {1, 1},
              {1}},
             {"single NaN <= single",
              [&] {
                PushSingle(NAN);
                PushSingle(1);
              },
              Cmp(Comparison::kLe),
              kOk,
              {1, 1},
              {0}},
         });
}

TEST_F(CompareLogicalTest, ScalarComparisonsOnTheStackCells) {
  PushRow({7, 8});  // stays below the operands
  // Taken with the row already on the stack, so each round can measure what its result adds to the
  // data area.
  const int32_t dataTop = ctx->dataTop;
  struct {
    double a, b;
    Comparison code;
    uint8_t expected;
  } cases[] = {{1, 2, Comparison::kLt, 1},       {2, 1, Comparison::kLt, 0},
               {2, 1, Comparison::kGt, 1},       {1, 1, Comparison::kLe, 1},
               {1, 1, Comparison::kGe, 1},       {kNaN, kNaN, Comparison::kEq, 0},
               {kNaN, kNaN, Comparison::kNe, 1}, {0, -0.0, Comparison::kEq, 1},
               {kNaN, 1, Comparison::kGe, 0}};
  for (const auto& c : cases) {
    PushScalar(c.a);
    PushScalar(c.b);
    ASSERT_EQ(CompareElementwise(ctx, c.code), kOk);
    ASSERT_EQ(Depth(), 2);
    // Two scalars go in and one logical comes out, so the data area may have grown only by the
    // cells of the result. Cells left over from an operand would show here as a higher top.
    EXPECT_EQ(ctx->dataTop, dataTop + Desc(0).cells);
    ExpectTop(kElemLogical, {1, 1}, {static_cast<double>(c.expected)});
    EXPECT_EQ(Top().kind, kBlockLogicalArray);
    PopValues(ctx, 1);
  }
  // After all rounds the row below the operands must still hold its values, which shows that the
  // results were not written over it.
  EXPECT_TRUE(testing::SameDoubles(Top().re, {7, 8}));
  PushScalar(1);
  PushScalar(2);
  // An unknown comparison code is refused for two plain scalars too.
  EXPECT_EQ(CompareElementwise(ctx, static_cast<Comparison>('x')), kErrIllegal);
}

TEST_F(CompareLogicalTest, IntegersCompareExactly) {
  // 2^53 + 1 is the smallest positive integer that a double cannot hold; converted, it rounds to
  // 2^53 = 9007199254740992.
  const int64_t big = (int64_t{1} << 53) + 1;
  Run(2, {
             {"int64 2^53+1 vs 2^53",
              [&] {
                // The two values differ by 1 but become the same double, so a comparison that goes
                // through double would wrongly answer 1.
                PushInt(8, false, big);
                PushInt(8, false, big - 1);
              },
              Cmp(Comparison::kEq),
              kOk,
              {1, 1},
              {0}},
             {"int64 ordered",
              [&] {
                PushInt(8, false, big - 1);
                PushInt(8, false, big);
              },
              Cmp(Comparison::kLt),
              kOk,
              {1, 1},
              {1}},
             {"int64 vs double compares as double",
              [&] {
                // With a double on one side the int64 is converted first and loses its last bit,
                // so the two compare equal.
                PushInt(8, false, big);
                PushScalar(9007199254740992.0);
              },
              Cmp(Comparison::kEq),
              kOk,
              {1, 1},
              {1}},
             {"negative int64",
              [&] {
                // Read as unsigned, -5 would be a huge number and the answer would turn to 0.
                PushInt(8, false, -5);
                PushInt(8, false, 3);
              },
              Cmp(Comparison::kLt),
              kOk,
              {1, 1},
              {1}},
             {"uint64 top bit",
              [&] {
                // The bits of INT64_MIN stand for 2^63 in uint64, which is greater than 1. A
                // signed comparison would see a negative number and answer 0.
                PushInt(8, true, INT64_MIN);
                PushInt(8, true, 1);
              },
              Cmp(Comparison::kGt),
              kOk,
              {1, 1},
              {1}},
             {"uint8(200) < int8(-1) compares the values, not -1 wrapped to 255",
              [&] {
                PushInt(1, true, 200);
                PushInt(1, false, -1);
              },
              Cmp(Comparison::kLt),
              kOk,
              {1, 1},
              {0}},
         });
}

TEST_F(CompareLogicalTest, LogicalOperators) {
  Run(2, {
             {"and(NaN, 1)",
              [&] {
                // NaN is not zero, so it counts as true and is not refused.
                PushScalar(kNaN);
                PushScalar(1);
              },
              Logic(LogicalOp::kAnd),
              kOk,
              {1, 1},
              {1}},
             {"xor([1 0], 1)",
              [&] {
                // The scalar expands as in comparisons: 1 xor 1 is 0 and 0 xor 1 is 1.
                PushRow({1, 0});
                PushScalar(1);
              },
              Logic(LogicalOp::kXor),
              kOk,
              {1, 2},
              {0, 1}},
             {"or of int8 and char",
              [&] {
                // Operand classes may be mixed. Both int8 elements are zero, so the characters
                // decide, and the blank counts as true because its code is 32.
                PushInts(1, false, {1, 2}, {0, 0});
                PushText("a ");
              },
              Logic(LogicalOp::kOr),
              kOk,
              {1, 2},
              {1, 1}},
             {"and of complex with zero real part",
              [&] {
                // A complex value is true when either part is nonzero, so testing the real part
                // alone would give 0 here.
                PushComplex(0, 1);
                PushScalar(2);
              },
              Logic(LogicalOp::kAnd),
              kOk,
              {1, 1},
              {1}},
             {"and(single(1), 1)",
              [&] {
                // Single operands are refused even beside a double, although the comparisons
                // accept them.
                PushSingle(1);
                PushScalar(1);
              },
              Logic(LogicalOp::kAnd),
              kErrWrongType,
              {},
              {}},
             {"and of a cell and 1",
              [&] {
                // A cell is refused with kErrWrongType, the object in the next case with
                // kErrWrongArgType. The two statuses differ on purpose of the expected table and
                // must be kept apart.
                PushEmptyCellArray(ctx, 0, nullptr);
                PushScalar(1);
              },
              Logic(LogicalOp::kAnd),
              kErrWrongType,
              {},
              {}},
             {"and of an object",
              [&] {
                PushObject();
                PushScalar(1);
              },
              Logic(LogicalOp::kAnd),
              kErrWrongArgType,
              {},
              {}},
             {"sizes",
              [&] {
                PushRow({1, 0});
                PushRow({1, 0, 1});
              },
              Logic(LogicalOp::kOr),
              kErrIncompSize,
              {},
              {}},
         });
}

TEST_F(CompareLogicalTest, NotAndIdentity) {
  // Shared by all rows of the one-operand table. It refuses single with kErrWrongArgType, where
  // CombineLogical reports kErrWrongType for the same class.
  auto notOp = [&] { return not_(ctx); };
  Run(1, {
             {"not([2 0])",
              [&] {
                PushRow({2, 0});
              },
              notOp,
              kOk,
              {1, 2},
              {0, 1}},
             {"not(NaN)", [&] { PushScalar(kNaN); }, notOp, kOk, {1, 1}, {0}},
             {"not(int8([0 -1]))",
              [&] {
                // Any nonzero value is true, negative ones included, so -1 becomes 0.
                PushInts(1, false, {1, 2}, {0, -1});
              },
              notOp,
              kOk,
              {1, 2},
              {1, 0}},
             {"not(single(0))", [&] { PushSingle(0); }, notOp, kErrWrongArgType, {}, {}},
             {"not of an object", [&] { PushObject(); }, notOp, kErrWrongArgType, {}, {}},
         });
  // Unlike ==, this compares two values as a whole: class, dimensions and elements. The answer is
  // one logical scalar, whatever the size of the operands.
  auto same = [&] { return TestSameValue(ctx, SameTest::kSame); };
  auto unsame = [&] { return TestSameValue(ctx, SameTest::kUnsame); };
  Run(2, {
             {"same(NaN, NaN)",
              [&] {
                // NaN is the same as NaN here, while == answers 0.
                PushScalar(kNaN);
                PushScalar(kNaN);
              },
              same,
              kOk,
              {1, 1},
              {1}},
             {"same(0, -0)",
              [&] {
                // The two zeros differ in their sign bit, which is enough to make them not the
                // same, while == answers 1.
                PushScalar(0);
                PushScalar(-0.0);
              },
              same,
              kOk,
              {1, 1},
              {0}},
             {"same([1 2], [1; 2])",
              [&] {
                // The elements agree, but 1 by 2 is not 2 by 1. Differing shapes give 0 and not a
                // size error.
                PushRow({1, 2});
                PushMatrix(2, 1, {1, 2});
              },
              same,
              kOk,
              {1, 1},
              {0}},
             {"same(1, int8(1))",
              [&] {
                // Equal numbers of different classes are not the same value.
                PushScalar(1);
                PushInt(1, false, 1);
              },
              same,
              kOk,
              {1, 1},
              {0}},
             {"unsame(1, int8(1))",
              [&] {
                PushScalar(1);
                PushInt(1, false, 1);
              },
              unsame,
              kOk,
              {1, 1},
              {1}},
             {"same('ab', 'ab')",
              [&] {
                PushText("ab");
                PushText("ab");
              },
              same,
              kOk,
              {1, 1},
              {1}},
             {"same([], [])",
              [&] {
                PushEmptyMatrix(ctx);
                PushEmptyMatrix(ctx);
              },
              same,
              kOk,
              {1, 1},
              {1}},
             // The comparison and not() results are built by other routes than
             // the pushed logical values: equal values must stay identical.
             {"same(not([2 0]), [false true])",
              [&] {
                // The first operand is itself the result of an operation. If that operation fails,
                // ASSERT leaves the lambda before the second push, and the depth check in Run
                // catches it.
                PushRow({2, 0});
                ASSERT_EQ(not_(ctx), kOk);
                PushLogicals({1, 2}, {0, 1});
              },
              same,
              kOk,
              {1, 1},
              {1}},
             {"same(1 < 2, true) after the scalar path",
              [&] {
                PushScalar(1);
                PushScalar(2);
                // Two real scalars, so this result comes from the same kind of comparison as in
                // ScalarComparisonsOnTheStackCells.
                ASSERT_EQ(CompareElementwise(ctx, Comparison::kLt), kOk);
                PushLogicals({1, 1}, {1});
              },
              same,
              kOk,
              {1, 1},
              {1}},
             {"same([1 2 3] == 2, [false true false])",
              [&] {
                PushRow({1, 2, 3});
                PushScalar(2);
                // Here the result has three elements and comes from expanding a scalar against a
                // row.
                ASSERT_EQ(CompareElementwise(ctx, Comparison::kEq), kOk);
                PushLogicals({1, 3}, {0, 1, 0});
              },
              same,
              kOk,
              {1, 1},
              {1}},
         });
}

TEST_F(CompareLogicalTest, FloatAndCharClassTests) {
  // Each helper binds a selector and returns the callable for a row. The selector is copied
  // because the callable runs only after the table is complete.
  auto test = [&](FloatClassTest s) { return [this, s] { return TestFloatClass(ctx, s); }; };
  // These tests take char values only; the number 65 is refused although it is the code of 'A'. In
  // the isdigit row '/' has code 47, one below '0', and must give 0.
  auto chars = [&](CharClassTest s) { return [this, s] { return TestCharClass(ctx, s); }; };
  Run(1, {
             {"isinf of complex with infinite imaginary part",
              [&] { PushComplex(1, kInf); },
              test(FloatClassTest::kInf),
              kOk,
              {1, 1},
              {1}},
             {"isnan of complex with NaN imaginary part",
              [&] { PushComplex(1, kNaN); },
              test(FloatClassTest::kNan),
              kOk,
              {1, 1},
              {1}},
             {"isfinite row",
              [&] {
                // Both infinities and NaN fail the finite test, which leaves only the first
                // element.
                PushRow({1, kInf, kNaN, -kInf});
              },
              test(FloatClassTest::kFinite),
              kOk,
              {1, 4},
              {1, 0, 0, 0}},
             {"isfinite of complex",
              [&] {
                // The second list holds the imaginary parts. The first element is 1 with an
                // infinite imaginary part, so it is not finite even though its real part is.
                PushRow({1, 1}, {kInf, 0});
              },
              test(FloatClassTest::kFinite),
              kOk,
              {1, 2},
              {0, 1}},
             {"isnan(single(NaN))",
              [&] { PushSingle(NAN); },
              test(FloatClassTest::kNan),
              kErrWrongArgType,
              {},
              {}},
             {"isfinite(int8(1))",
              [&] { PushInt(1, false, 1); },
              test(FloatClassTest::kFinite),
              kErrWrongArgType,
              {},
              {}},
             {"isspace",
              [&] {
                // Tab, line feed, carriage return and blank count as space. Codes 11 and 12,
                // vertical tab and form feed, do not, so the C function isspace would give a
                // different answer.
                PushChars({1, 6}, {9, 10, 11, 12, 13, 32});
              },
              chars(CharClassTest::kSpace),
              kOk,
              {1, 6},
              {1, 1, 0, 0, 1, 1}},
             {"isletter(char(321)) tests the low byte",
              [&] {
                // 321 is 256 + 65, so its low byte is the code of 'A' and the answer is 1.
                PushChars({1, 1}, {321});
              },
              chars(CharClassTest::kLetter),
              kOk,
              {1, 1},
              {1}},
             {"isdigit",
              [&] { PushText("a1 9/"); },
              chars(CharClassTest::kDigit),
              kOk,
              {1, 5},
              {0, 1, 0, 1, 0}},
             {"isletter of a number",
              [&] { PushScalar(65); },
              chars(CharClassTest::kLetter),
              kErrWrongArgType,
              {},
              {}},
         });
}

}  // namespace
}  // namespace kx
