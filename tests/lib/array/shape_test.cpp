// Shapes of values (ndims, size, length, numel, isempty), the constructors
// from sizes (zeros, ones, eye, cell), list joining, complex and imag.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/lib/array/numerics_fixture.h"

namespace kx {
namespace {

using testing::NumericsTest;
using testing::OpCase;

using ShapeTest = NumericsTest;

// Tables of cases drive most of these tests: each row names the case, pushes the operands, calls
// the operation and gives the expected status, class code, dimensions and elements, with imaginary
// parts where needed. Rows that expect an error carry 0 and empty lists instead of a result. Calls
// with several outputs and results that are containers are checked by hand, popping as they go,
// because a row describes one array result. Elements are written row by row, and pages follow one
// another.
TEST_F(ShapeTest, SizeWithOneOutput) {
  // The arguments after ctx are the operand count and the output count; with one output the
  // extents come as a single row.
  auto size1 = [&] { return size(ctx, 1, 1); };
  Run({
      {"size(zeros(2,3,4))",
       [&] {
         // The element count has to match the dimensions: 2 * 3 * 4 = 24.
         PushDoubles({2, 3, 4}, std::vector<double>(24));
       },
       size1,
       kOk,
       kElemDouble,
       {1, 3},
       {2, 3, 4}},
      {"size([]) is [0 0]", [&] { PushEmptyMatrix(ctx); }, size1, kOk, kElemDouble, {1, 2}, {0, 0}},
      {"size of a list of 3",
       [&] {
         // A list counts as one row of its items, so three items give 1x3, yet the empty list
         // below gives 0x0 rather than 1x0.
         PushScalarList({1, 2, 3});
       },
       size1,
       kOk,
       kElemDouble,
       {1, 2},
       {1, 3}},
      {"size of the empty list", [&] { PushList(0); }, size1, kOk, kElemDouble, {1, 2}, {0, 0}},
      {"size of a 2x3 cell",
       [&] {
         // The temporary vector lives until the end of the full expression, so the pointer to its
         // dimensions stays valid during the call.
         PushEmptyCellArray(ctx, 2, std::vector<int32_t>{2, 3}.data());
       },
       size1,
       kOk,
       kElemDouble,
       {1, 2},
       {2, 3}},
      {"size of a char row", [&] { PushText("abcd"); }, size1, kOk, kElemDouble, {1, 2}, {1, 4}},
      {"size of null", [&] { PushNull(ctx); }, size1, kErrWrongArgType, 0, {}, {}},
  });
}

TEST_F(ShapeTest, SizeWithSeveralOutputsAndWithADimension) {
  // [a, b, c, d] = size(ones(2,3)): 2 3 1 1, the first output on top.
  PushMatrix(2, 3, {1, 1, 1, 1, 1, 1});
  // Four outputs for two dimensions: those past the last dimension are filled with 1.
  ASSERT_EQ(size(ctx, 1, 4), kOk);
  // The matrix itself must be gone, leaving only the four outputs.
  ASSERT_EQ(Depth(), 4);
  for (double expected : {2, 3, 1, 1}) {
    ExpectTop(kElemDouble, {1, 1}, {expected});
    PopValues(ctx, 1);
  }
  // [r, c] = size of a 2x3x4 array: the last output is not a product.
  PushDoubles({2, 3, 4}, std::vector<double>(24));
  ASSERT_EQ(size(ctx, 1, 2), kOk);
  // The outputs are 2 and 3. Folding the trailing dimensions into the last output would give 3 * 4
  // = 12 instead.
  ExpectTop(kElemDouble, {1, 1}, {2});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {1, 1}, {3});
  PopValues(ctx, 1);
  // A list of 3 items: [1, 3, 1].
  PushScalarList({1, 2, 3});
  ASSERT_EQ(size(ctx, 1, 3), kOk);
  for (double expected : {1, 3, 1}) {
    ExpectTop(kElemDouble, {1, 1}, {expected});
    PopValues(ctx, 1);
  }

  // Two operands and one output: the dimension is pushed last, above the value it applies to.
  auto size2 = [&] { return size(ctx, 2, 1); };
  Run({
      {"size([], 3)",
       [&] {
         // Past its two dimensions an empty matrix still reports 0, unlike the 2x3 matrix in the
         // next case, which reports 1.
         PushEmptyMatrix(ctx);
         PushScalar(3);
       },
       size2,
       kOk,
       kElemDouble,
       {1, 1},
       {0}},
      {"size(ones(2,3), 3)",
       [&] {
         PushMatrix(2, 3, std::vector<double>(6, 1));
         PushScalar(3);
       },
       size2,
       kOk,
       kElemDouble,
       {1, 1},
       {1}},
      {"size(zeros(2,3,4), 3)",
       [&] {
         PushDoubles({2, 3, 4}, std::vector<double>(24));
         PushScalar(3);
       },
       size2,
       kOk,
       kElemDouble,
       {1, 1},
       {4}},
      {"size(list of 3, 2)",
       [&] {
         // Dimension 2 of a list is its item count, in line with the 1x3 that the one-operand call
         // gives.
         PushScalarList({1, 2, 3});
         PushScalar(2);
       },
       size2,
       kOk,
       kElemDouble,
       {1, 1},
       {3}},
      {"size(x, 0)",
       [&] {
         // Dimensions count from 1, so 0 is refused even for a scalar.
         PushScalar(1);
         PushScalar(0);
       },
       size2,
       kErrBadDim,
       0,
       {},
       {}},
      {"size(x, d) with two outputs",
       [&] {
         // Dimension 1 is valid here, so the error can only come from asking for two outputs along
         // with a dimension.
         PushScalar(1);
         PushScalar(1);
       },
       [&] { return size(ctx, 2, 2); },
       kErrTooManyArgout,
       0,
       {},
       {}},
  });
}

TEST_F(ShapeTest, NdimsLengthNumelAndIsempty) {
  // A list has one dimension for ndims although size reports two extents for it. length gives the
  // largest extent, 5 for 3x5, and numel the product of all extents.
  Run({
      {"ndims of a matrix",
       [&] { PushMatrix(2, 3, std::vector<double>(6)); },
       [&] { return ndims(ctx); },
       kOk,
       kElemDouble,
       {1, 1},
       {2}},
      {"ndims of 2x3x4",
       [&] {
         PushDoubles({2, 3, 4}, std::vector<double>(24));
       },
       [&] { return ndims(ctx); },
       kOk,
       kElemDouble,
       {1, 1},
       {3}},
      {"ndims of a list",
       [&] { PushScalarList({1}); },
       [&] { return ndims(ctx); },
       kOk,
       kElemDouble,
       {1, 1},
       {1}},
      {"length(zeros(3,5))",
       [&] { PushMatrix(3, 5, std::vector<double>(15)); },
       [&] { return PushLengthOrNumel(ctx, CountKind::kLength); },
       kOk,
       kElemDouble,
       {1, 1},
       {5}},
      {"numel(ones(2,3,4))",
       [&] {
         PushDoubles({2, 3, 4}, std::vector<double>(24));
       },
       [&] { return PushLengthOrNumel(ctx, CountKind::kNumel); },
       kOk,
       kElemDouble,
       {1, 1},
       {24}},
      {"length of a list of 3",
       [&] {
         PushScalarList({1, 2, 3});
       },
       [&] { return PushLengthOrNumel(ctx, CountKind::kLength); },
       kOk,
       kElemDouble,
       {1, 1},
       {3}},
      {"numel of a structure",
       [&] {
         // A structure counts as one element however many fields it has; here two fields still
         // give 1.
         PushStruct({{"a", 1}, {"b", 2}});
       },
       [&] { return PushLengthOrNumel(ctx, CountKind::kNumel); },
       kOk,
       kElemDouble,
       {1, 1},
       {1}},
      {"length([])",
       [&] { PushEmptyMatrix(ctx); },
       [&] { return PushLengthOrNumel(ctx, CountKind::kLength); },
       kOk,
       kElemDouble,
       {1, 1},
       {0}},
      {"isempty({})",
       [&] { PushList(0); },
       [&] { return isempty(ctx); },
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"isempty(cell(0))",
       [&] { PushEmptyCellArray(ctx, 0, nullptr); },
       [&] { return isempty(ctx); },
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"isempty of a structure without fields",
       [&] { PushStruct({}); },
       [&] { return isempty(ctx); },
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"isempty of a structure",
       [&] {
         // For isempty the fields do matter: one field makes the structure non-empty, while the
         // case above without fields gives 1.
         PushStruct({{"a", 1}});
       },
       [&] { return isempty(ctx); },
       kOk,
       kElemLogical,
       {1, 1},
       {0}},
      {"isempty of an empty char row",
       [&] { PushText(""); },
       [&] { return isempty(ctx); },
       kOk,
       kElemLogical,
       {1, 1},
       {1}},
      {"isempty(5)",
       [&] { PushScalar(5); },
       [&] { return isempty(ctx); },
       kOk,
       kElemLogical,
       {1, 1},
       {0}},
      {"isempty of null",
       [&] { PushNull(ctx); },
       [&] { return isempty(ctx); },
       kErrWrongArgType,
       0,
       {},
       {}},
  });
}

TEST_F(ShapeTest, ZerosOnesEyeAndCell) {
  Run({
      {"ones(2, 'int8')",
       [&] {
         // The last argument of BuildConstantArray counts all operands, the class name included,
         // so 2 here means one size and a name. A single size n makes an n by n array.
         PushScalar(2);
         PushText("int8");
       },
       [&] { return BuildConstantArray(ctx, ConstantFill::kOnes, 2); },
       kOk,
       kElemInt8,
       {2, 2},
       {1, 1, 1, 1}},
      {"zeros(2, 'Int8')",
       [&] {
         // Class names are matched with their case: "Int8" is an unknown option where "int8" is
         // accepted.
         PushScalar(2);
         PushText("Int8");
       },
       [&] { return BuildConstantArray(ctx, ConstantFill::kZeros, 2); },
       kErrUnknownOpt,
       0,
       {},
       {}},
      {"eye(2, 3)",
       [&] {
         PushScalar(2);
         PushScalar(3);
       },
       [&] { return BuildConstantArray(ctx, ConstantFill::kEye, 2); },
       kOk,
       kElemDouble,
       {2, 3},
       {1, 0, 0, 0, 1, 0}},
      {"eye(3, 2, 'single')",
       [&] {
         // Read row by row the result is 1 0, 0 1, 0 0. Column order would give 1 0 0 0 1 0, so
         // this case also pins the element order.
         PushScalar(3);
         PushScalar(2);
         PushText("single");
       },
       [&] { return BuildConstantArray(ctx, ConstantFill::kEye, 3); },
       kOk,
       kElemSingle,
       {3, 2},
       {1, 0, 0, 1, 0, 0}},
      {"eye(2, 3, 4)",
       [&] {
         // eye refuses a third size, though zeros accepts three extents in the next case.
         PushScalar(2);
         PushScalar(3);
         PushScalar(4);
       },
       [&] { return BuildConstantArray(ctx, ConstantFill::kEye, 3); },
       kErrBadSize,
       0,
       {},
       {}},
      {"zeros([2 1 2], 'uint16')",
       [&] {
         // One row operand can hold all the extents; 2 * 1 * 2 gives four elements.
         PushRow({2, 1, 2});
         PushText("uint16");
       },
       [&] { return BuildConstantArray(ctx, ConstantFill::kZeros, 2); },
       kOk,
       kElemUInt16,
       {2, 1, 2},
       {0, 0, 0, 0}},
      {"ones with no size",
       [] {},
       [&] { return BuildConstantArray(ctx, ConstantFill::kOnes, 0); },
       kOk,
       kElemDouble,
       {1, 1},
       {1}},
      {"ones(2, 0)",
       [&] {
         // A zero extent collapses the whole shape to 0x0 instead of keeping 2x0.
         PushScalar(2);
         PushScalar(0);
       },
       [&] { return BuildConstantArray(ctx, ConstantFill::kOnes, 2); },
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"ones(1, 2, 'uint64')",
       [&] {
         PushScalar(1);
         PushScalar(2);
         PushText("uint64");
       },
       [&] { return BuildConstantArray(ctx, ConstantFill::kOnes, 3); },
       kOk,
       kElemUInt64,
       {1, 2},
       {1, 1}},
      {"zeros of a char size",
       [&] {
         // The text stands where a size belongs, so the status is kErrWrongArgType and not the
         // kErrUnknownOpt of a bad class name.
         PushText("ab");
         PushText("double");
       },
       [&] { return BuildConstantArray(ctx, ConstantFill::kZeros, 2); },
       kErrWrongArgType,
       0,
       {},
       {}},
  });
  PushScalar(2);
  PushScalar(3);
  // Checked outside the table because the result is a container, whose shape and kind are read
  // through ContainerDims.
  ASSERT_EQ(cell(ctx, 2), kOk);
  ASSERT_EQ(Depth(), 1);
  int32_t kind = 0;
  // ContainerDims returns the dimensions and writes the container kind through its pointer, so
  // kind may be read only after this call.
  EXPECT_EQ(ContainerDims(&kind), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(kind, kContCell);
  PopValues(ctx, 1);
  PushText("a");
  EXPECT_EQ(cell(ctx, 1), kErrWrongArgType);
}

TEST_F(ShapeTest, JoinAndPrependToList) {
  // join({1}, {2, 3}) is {1, 2, 3}, the cell converted to a list first.
  PushScalarList({1});
  PushScalar(2);
  PushScalar(3);
  // Takes just the top two scalars, 2 and 3; the list {1} below stays a separate operand for join.
  PushList(2);
  ASSERT_EQ(ReshapeTopContainer(ctx, 2, std::vector<int32_t>{1, 2}.data()), kOk);  // a 1x2 cell
  ASSERT_EQ(join(ctx, 2), kOk);
  ASSERT_EQ(Depth(), 1);
  // The result is a list even though one operand was a cell.
  EXPECT_EQ(Desc(0).aux, kContList);
  EXPECT_EQ(ElementScalars(), (std::vector<double>{1, 2, 3}));
  PopValues(ctx, 1);

  // With no operands join still pushes a result, an empty list.
  ASSERT_EQ(join(ctx, 0), kOk);
  EXPECT_EQ(Desc(0).aux, kContList);
  EXPECT_EQ(Desc(0).cells, 0);
  PopValues(ctx, 1);

  PushScalarList({1});
  PushScalar(2);
  // A bare scalar is not wrapped into a list but refused. Both operands are still on the stack
  // afterwards, which is why two values are popped.
  EXPECT_EQ(join(ctx, 2), kErrWrongArgType);
  PopValues(ctx, 2);

  // prependtolist(a1, a2, l) is {a1, a2, items of l}.
  PushScalar(7);
  PushScalar(8);
  PushScalarList({9, 10});
  // The count covers the list as well as the two values before it. The list must be the last
  // operand; the call further down, which ends in a scalar, is refused.
  ASSERT_EQ(prependtolist(ctx, 3), kOk);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(ElementScalars(), (std::vector<double>{7, 8, 9, 10}));
  PopValues(ctx, 1);
  PushScalar(7);
  PushScalar(8);
  EXPECT_EQ(prependtolist(ctx, 2), kErrWrongArgType);
}

TEST_F(ShapeTest, ComplexAndImag) {
  Run({
      {"complex(1, 0) stays complex",
       [&] {
         // The zero imaginary part is kept, so the class is complex double rather than double.
         PushScalar(1);
         PushScalar(0);
       },
       [&] { return complex(ctx); },
       kOk,
       kElemComplexDouble,
       {1, 1},
       {1},
       {0}},
      {"complex([1 2], 3)",
       [&] {
         // The scalar is spread over the row, giving both elements the imaginary part 3.
         PushRow({1, 2});
         PushScalar(3);
       },
       [&] { return complex(ctx); },
       kOk,
       kElemComplexDouble,
       {1, 2},
       {1, 2},
       {3, 3}},
      {"complex([1 2], [1 2 3])",
       [&] {
         // Lengths 2 and 3 differ and neither operand is a scalar, so nothing can be spread.
         PushRow({1, 2});
         PushRow({1, 2, 3});
       },
       [&] { return complex(ctx); },
       kErrIncompSize,
       0,
       {},
       {}},
      {"complex(int8(1), 2)",
       [&] {
         // An int8 operand is refused even when the other one is a double.
         PushInt(1, false, 1);
         PushScalar(2);
       },
       [&] { return complex(ctx); },
       kErrWrongArgType,
       0,
       {},
       {}},
      {"imag(3)", [&] { PushScalar(3); }, [&] { return imag(ctx); }, kOk, kElemDouble, {1, 1}, {0}},
      {"imag([1+2i 3-4i])",
       [&] {
         // imag returns a real array, so no imaginary parts are expected; a real input such as the
         // 3 above gives 0.
         PushRow({1, 3}, {2, -4});
       },
       [&] { return imag(ctx); },
       kOk,
       kElemDouble,
       {1, 2},
       {2, -4}},
      {"imag of a complex 1x1x2",
       [&] {
         // Three dimensions survive: the result stays 1x1x2 and is not flattened to a row.
         PushDoubles({1, 1, 2}, {1, 2}, {5, 6});
       },
       [&] { return imag(ctx); },
       kOk,
       kElemDouble,
       {1, 1, 2},
       {5, 6}},
      {"imag(int8(3))",
       [&] { PushInt(1, false, 3); },
       [&] { return imag(ctx); },
       kErrWrongArgType,
       0,
       {},
       {}},
  });
}

}  // namespace
}  // namespace kx
