// Whole-value tests, swapbytes, cast and typecast, and the char constructors.
#include <gtest/gtest.h>

#include <functional>

#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

using testing::ArrayTest;

// Adds one helper to the shared array fixture. Operands go onto the ctx stack, an operation
// replaces them with its result, and the test pops that result so that the next case starts from
// the same depth.
class ClassTestsTest : public ArrayTest {
 protected:
  // Runs a test on the value pushed and returns its logical answer (-1 when
  // the test failed with the expected status).
  int Answer(const std::function<void()>& push, const std::function<Status()>& op,
             Status status = kOk) {
    // Depth is taken relative to the start, so the helper also works when other values already lie
    // on the stack.
    const int depth = Depth();
    push();
    EXPECT_EQ(op(), status);
    // Checked on success and on failure alike: one value goes in, and exactly one block must be
    // left afterwards.
    EXPECT_EQ(Depth(), depth + 1);
    // Stays -1 when a failure was expected. A logical result without elements gives -2, so neither
    // case can pass for a real 0 or 1.
    int answer = -1;
    if (status == kOk) {
      const testing::TopValue t = Top();
      EXPECT_EQ(t.kind, kBlockLogicalArray);
      EXPECT_EQ(t.dims, (std::vector<int32_t>{1, 1}));
      answer = t.re.empty() ? -2 : static_cast<int>(t.re[0]);
    }
    PopValues(ctx, Depth() - depth);
    return answer;
  }
  void PushCastName(const char* name) { PushText(name); }
};

TEST_F(ClassTestsTest, WholeValueTests) {
  auto isChar = [&] { return ischar(ctx); };
  auto isLogical = [&] { return islogical(ctx); };
  auto isNumeric = [&] { return isnumeric(ctx); };
  auto isFloat = [&] { return isfloat(ctx); };
  auto isInteger = [&] { return isinteger(ctx); };
  auto isScalar = [&] { return isscalar(ctx); };
  auto text = [&] { PushText("a"); };
  auto truth = [&] { PushLogicals({1, 1}, {1}); };
  auto single = [&] { PushSingle(1); };
  auto cell = [&] { PushEmptyCellArray(ctx, 0, nullptr); };
  auto nd = [&] { PushDoubles({1, 1, 2}, {1, 2}); };

  EXPECT_EQ(Answer(text, isChar), 1);
  EXPECT_EQ(Answer(text, isNumeric), 0);
  // Char and logical values count as integers here although isnumeric answers 0 for both, so the
  // two tests must not be derived from each other.
  EXPECT_EQ(Answer(text, isInteger), 1);
  EXPECT_EQ(Answer(truth, isInteger), 1);
  EXPECT_EQ(Answer(truth, isLogical), 1);
  EXPECT_EQ(Answer(truth, isNumeric), 0);
  EXPECT_EQ(Answer(single, isFloat), 1);
  EXPECT_EQ(Answer(single, isNumeric), 1);
  // The class decides, not the value: single 1 is a whole number and still no integer.
  EXPECT_EQ(Answer(single, isInteger), 0);
  EXPECT_EQ(Answer(nd, isFloat), 1);
  EXPECT_EQ(Answer(nd, isNumeric), 1);
  // The arguments are the element width in bytes, whether it is unsigned, and the value, so this
  // is uint32 3.
  EXPECT_EQ(Answer([&] { PushInt(4, true, 3); }, isFloat), 0);
  EXPECT_EQ(Answer([&] { PushInt(4, true, 3); }, isInteger), 1);
  EXPECT_EQ(Answer(cell, isChar), 0);
  EXPECT_EQ(Answer(cell, isNumeric), 0);
  EXPECT_EQ(Answer([&] { PushScalar(1); }, isScalar), 1);
  EXPECT_EQ(Answer([&] { PushEmptyMatrix(ctx); }, isScalar), 0);
  EXPECT_EQ(Answer(text, isScalar), 1);
  // ischar and isnumeric answer 0 for a cell, but isscalar refuses it, and null as well, with an
  // error. Answer then returns -1.
  EXPECT_EQ(Answer(cell, isScalar, kErrWrongArgType), -1);
  EXPECT_EQ(Answer([&] { PushNull(ctx); }, isScalar, kErrWrongArgType), -1);
}

TEST_F(ClassTestsTest, ArrayShapeTests) {
  // Binds a shape selector into the callable that Answer expects. The inner lambda copies s
  // because the parameter is gone by the time the operation runs.
  auto shape = [&](ShapeTest s) { return [this, s] { return TestArrayShape(ctx, s); }; };
  auto empty = [&] { PushEmptyMatrix(ctx); };
  auto square = [&] { PushMatrix(2, 2, {1, 2, 3, 4}); };
  auto cube = [&] { PushDoubles({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}); };
  auto column = [&] { PushChars({3, 1}, {u'a', u'b', u'c'}); };
  // The empty matrix passes as a row, a column and a vector at once, so these three answers do not
  // exclude one another.
  EXPECT_EQ(Answer(empty, shape(ShapeTest::kRow)), 1);
  EXPECT_EQ(Answer(empty, shape(ShapeTest::kColumn)), 1);
  EXPECT_EQ(Answer(empty, shape(ShapeTest::kVector)), 1);
  EXPECT_EQ(Answer(square, shape(ShapeTest::kVector)), 0);
  EXPECT_EQ(Answer(square, shape(ShapeTest::kMatrix)), 1);
  // A third dimension of 2 rules out a matrix even though the first two dimensions are those of
  // the square above.
  EXPECT_EQ(Answer(cube, shape(ShapeTest::kMatrix)), 0);
  EXPECT_EQ(Answer(cube, shape(ShapeTest::kVector)), 0);
  EXPECT_EQ(Answer(column, shape(ShapeTest::kColumn)), 1);
  EXPECT_EQ(Answer(column, shape(ShapeTest::kRow)), 0);
  // A 0 by 3 array also counts as a row, although its first dimension is 0 and not 1.
  EXPECT_EQ(Answer([&] { PushInts(1, false, {0, 3}, {}); }, shape(ShapeTest::kRow)), 1);
  // A selector outside the enumeration must be reported as kErrIllegal even when the operand
  // itself is acceptable.
  EXPECT_EQ(Answer(empty, shape(static_cast<ShapeTest>('x')), kErrIllegal), -1);
  EXPECT_EQ(Answer([&] { PushEmptyCellArray(ctx, 0, nullptr); }, shape(ShapeTest::kVector),
                   kErrWrongArgType),
            -1);
}

TEST_F(ClassTestsTest, SwapBytes) {
  // uint16 1 is 0x0001; with its two bytes exchanged it is 0x0100, which is 256.
  PushInt(2, true, 1);
  ASSERT_EQ(swapbytes(ctx), kOk);
  ExpectTop(kElemUInt16, {1, 1}, {256});
  PopValues(ctx, 1);

  // Char elements are 16-bit units, so 0x4100 becomes 0x0041. The result must stay a char block
  // and not turn into a number.
  PushChars({1, 1}, {0x4100});
  ASSERT_EQ(swapbytes(ctx), kOk);
  ExpectTop(kElemChar, {1, 1}, {0x41});
  EXPECT_EQ(Top().kind, kBlockCharArray);
  PopValues(ctx, 1);

  PushComplex(1, 2);  // imaginary part dropped, then 1.0's bytes reversed
  ASSERT_EQ(swapbytes(ctx), kOk);
  double reversed = 0;
  const uint64_t bits = 0x000000000000F03Full;  // 1.0 is 0x3FF0000000000000
  // memcpy carries the bit pattern over without an aliasing cast. The pattern is a tiny subnormal
  // number, not zero.
  std::memcpy(&reversed, &bits, 8);
  ExpectTop(kElemDouble, {1, 1}, {reversed});
  PopValues(ctx, 1);

  // A one-byte element has nothing to exchange, so the value comes back unchanged.
  PushInt(1, false, -5);
  ASSERT_EQ(swapbytes(ctx), kOk);
  ExpectTop(kElemInt8, {1, 1}, {-5});
  PopValues(ctx, 1);

  PushEmptyCellArray(ctx, 0, nullptr);
  EXPECT_EQ(swapbytes(ctx), kErrWrongArgType);
}

TEST_F(ClassTestsTest, CastAndTypecast) {
  // Each row pushes a value, then the loop pushes the class name and converts with the selector.
  // The fields after status are read only for kOk, so failing rows fill them with zeros and empty
  // lists. In the first row 300 does not fit uint8 and keeps 300 - 256 = 44.
  struct {
    const char* name;
    std::function<void()> push;
    const char* cls;
    NumericConversion selector;
    Status status;
    int32_t code;
    int32_t kind;
    std::vector<int32_t> dims;
    std::vector<double> values;
  } cases[] = {
      {"cast(300, 'uint8') wraps",
       [&] { PushScalar(300); },
       "uint8",
       NumericConversion::kCast,
       kOk,
       kElemUInt8,
       kBlockNumericArray,
       {1, 1},
       {44}},
      {"cast(-1.5, 'int16') truncates",
       [&] { PushScalar(-1.5); },
       "int16",
       NumericConversion::kCast,
       kOk,
       kElemInt16,
       kBlockNumericArray,
       {1, 1},
       {-1}},
      {"cast(65, 'char')",
       [&] { PushScalar(65); },
       "char",
       NumericConversion::kCast,
       kOk,
       kElemChar,
       kBlockCharArray,
       {1, 1},
       {65}},
      {"cast([0 2], 'logical')",
       [&] {
         // A cast to logical turns nonzero into 1, so 2 becomes 1. The typecast to logical further
         // down keeps its 7.
         PushRow({0, 2});
       },
       "logical",
       NumericConversion::kCast,
       kOk,
       kElemLogical,
       kBlockLogicalArray,
       {1, 2},
       {0, 1}},
      {"cast(single, 'logical')",
       [&] { PushSingle(1); },
       "logical",
       NumericConversion::kCast,
       kErrWrongType,
       0,
       0,
       {},
       {}},
      {"cast(int8, 'double')",
       [&] { PushInt(1, false, -3); },
       "double",
       NumericConversion::kCast,
       kOk,
       kElemDouble,
       -1,
       {1, 1},
       {-3}},
      {"cast('a', 'single')",
       [&] { PushText("a"); },
       "single",
       NumericConversion::kCast,
       kOk,
       kElemSingle,
       kBlockNumericArray,
       {1, 1},
       {97}},
      {"unknown name int12",
       [&] { PushScalar(1); },
       "int12",
       NumericConversion::kCast,
       kErrUnknownOpt,
       0,
       0,
       {},
       {}},
      {"names are case-sensitive",
       [&] { PushScalar(1); },
       "Double",
       NumericConversion::kCast,
       kErrUnknownOpt,
       0,
       0,
       {},
       {}},
      {"a cell",
       [&] { PushEmptyCellArray(ctx, 0, nullptr); },
       "double",
       NumericConversion::kCast,
       kErrWrongArgType,
       0,
       0,
       {},
       {}},
      {"typecast(single(1), 'uint8')",
       [&] { PushSingle(1); },
       "uint8",
       NumericConversion::kTypecast,
       kOk,
       kElemUInt8,
       kBlockNumericArray,
       {1, 4},
       {0, 0, 128, 63}},
      {"typecast of three uint8 to uint16",
       [&] {
         // Three bytes cannot be divided into two-byte elements, so the size is refused rather
         // than cut or padded.
         PushInts(1, true, {1, 3}, {1, 2, 3});
       },
       "uint16",
       NumericConversion::kTypecast,
       kErrBadSize,
       0,
       0,
       {},
       {}},
      {"typecast of a column stays a column",
       [&] {
         // The bytes pair up with the low byte first: 1, 0 gives 1 and 2, 0 gives 2. Four rows
         // shrink to two, and the expected values assume a little-endian machine.
         PushInts(1, true, {4, 1}, {1, 0, 2, 0});
       },
       "uint16",
       NumericConversion::kTypecast,
       kOk,
       kElemUInt16,
       kBlockNumericArray,
       {2, 1},
       {1, 2}},
      {"typecast to logical keeps the bytes",
       [&] {
         PushInts(1, true, {1, 2}, {0, 7});
       },
       "logical",
       NumericConversion::kTypecast,
       kOk,
       kElemLogical,
       kBlockLogicalArray,
       {1, 2},
       {0, 7}},
      {"typecast of an empty value",
       [&] { PushEmptyMatrix(ctx); },
       "int8",
       NumericConversion::kTypecast,
       kOk,
       kElemInt8,
       kBlockNumericArray,
       {0, 0},
       {}},
      {"typecast ignores the imaginary part",
       [&] {
         // Single 1 has the bits 0x3F800000. The imaginary 2 must not add a second int32 element.
         PushSingles({1, 1}, {1}, {2});
       },
       "int32",
       NumericConversion::kTypecast,
       kOk,
       kElemInt32,
       kBlockNumericArray,
       {1, 1},
       {0x3F800000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int depth = Depth();
    c.push();
    PushCastName(c.cls);
    EXPECT_EQ(ConvertNumericClass(ctx, c.selector), c.status);
    if (c.status != kOk) {
      // The depth after a failure is not checked here, so the loop pops whatever the case left
      // above its starting point.
      PopValues(ctx, Depth() - depth);
      continue;
    }
    // Value and class name are both consumed, and one result takes their place.
    ASSERT_EQ(Depth(), depth + 1);
    ExpectTop(c.code, c.dims, c.values);
    // The kind is checked beside the element code because char and logical results have block
    // kinds of their own. The double row expects -1.
    EXPECT_EQ(Top().kind, c.kind);
    PopValues(ctx, 1);
  }
}

TEST_F(ClassTestsTest, CharConstructors) {
  ASSERT_EQ(ConvertToChar(ctx, 0), kOk);  // char()
  ExpectTop(kElemChar, {0, 0}, {});
  PopValues(ctx, 1);

  PushScalar(65);  // char(65, 'bc')
  PushText("bc");
  ASSERT_EQ(ConvertToChar(ctx, 2), kOk);
  ASSERT_EQ(Depth(), 1);
  // Elements are listed row by row: 'A' padded with a blank to the width of 'bc', then 'bc'
  // itself.
  ExpectTop(kElemChar, {2, 2}, {'A', ' ', 'b', 'c'});
  EXPECT_EQ(Top().kind, kBlockCharArray);
  PopValues(ctx, 1);

  PushDoubles({2, 1, 2}, {72, 105, 33, 33});  // one argument keeps its dimensions
  ASSERT_EQ(ConvertToChar(ctx, 1), kOk);
  ExpectTop(kElemChar, {2, 1, 2}, {72, 105, 33, 33});
  PopValues(ctx, 1);

  PushText("xyz");  // an argument without rows adds no row
  PushEmptyMatrix(ctx);
  PushText("a");
  ASSERT_EQ(ConvertToChar(ctx, 3), kOk);
  // Three arguments give two rows, and 'a' is padded with two blanks to the width of 'xyz'.
  ExpectTop(kElemChar, {2, 3}, {'x', 'y', 'z', 'a', ' ', ' '});
  PopValues(ctx, 1);

  // Several arguments are stacked as rows, so a 1 by 1 by 2 value is refused here, although a
  // single argument may keep three dimensions.
  PushText("a");
  PushDoubles({1, 1, 2}, {1, 2});
  EXPECT_EQ(ConvertToChar(ctx, 2), kErrBadSize);
  PopValues(ctx, 2);

  PushObject();
  EXPECT_EQ(ConvertToChar(ctx, 1), kErrWrongArgType);
  PopValues(ctx, 1);

  // An int32 row shrinks in place to 16-bit units; the value must be the
  // same, bit for bit, as the one built directly.
  PushInts(4, false, {1, 2}, {72, 105});
  ASSERT_EQ(ConvertToChar(ctx, 1), kOk);
  // 72 and 105 are the codes of 'H' and 'i'. The int32 data took eight bytes, the char data takes
  // four.
  PushText("Hi");
  ASSERT_EQ(TestSameValue(ctx, SameTest::kSame), kOk);
  ExpectTop(kElemLogical, {1, 1}, {1});
}

}  // namespace
}  // namespace kx
