// The list, structure and cell builtins on the value stack: cell arrays and
// structure arrays reinterpreted as each other, the order of field names,
// element classes of num2cell, replist's single descriptor, and what a
// refused call leaves on the stack.
#include "engine/machine/container_builtins.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine/array/array_ops.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

class ContainerBuiltinsTest : public testing::ContextTest {
 protected:
  // A cell array of the given size whose cells hold 1, 2, 3, ... in storage
  // order.
  void PushNumberedCells(const std::vector<int32_t>& dims) {
    int32_t numel = 1;
    for (int32_t d : dims) numel *= d;
    for (int32_t k = 1; k <= numel; ++k) ASSERT_EQ(PushRealScalar(ctx, k), kOk);
    ASSERT_EQ(MakeList(ctx, numel, false, nullptr, 0), kOk);
    ASSERT_EQ(ReshapeTopContainer(ctx, static_cast<int32_t>(dims.size()), dims.data()), kOk);
  }

  // A structure with the named fields holding 1, 2, 3, ...
  void PushStruct(const std::vector<std::string>& names) {
    ASSERT_EQ(PushEmptyStruct(ctx), kOk);
    double k = 1;
    for (const std::string& name : names) {
      KeyId key = 0;
      ASSERT_EQ(InternKey(ctx, name.data(), static_cast<int>(name.size()), kNameLimit, &key), kOk);
      ASSERT_EQ(PushRealScalar(ctx, k++), kOk);
      ASSERT_EQ(AddStructField(ctx, key), kOk);
    }
  }

  void PushText(const char* text) { ASSERT_EQ(PushStringFromBytes(ctx, -1, text), kOk); }

  // The cells of the top value after its dimension record.
  std::vector<double> RecordCells() {
    ContainerLayout layout;
    EXPECT_EQ(GetContainerInfoArg(ctx, 0, kFamilyAny, &layout), kOk);
    const double* data = DataAt(ctx, 0);
    const double* first = layout.first;
    return std::vector<double>(first, data + Desc(0).cells);
  }

  std::vector<double> AllCells(int position) {
    const double* data = DataAt(ctx, position);
    return std::vector<double>(data, data + Desc(position).cells);
  }

  // Real scalar element n (from 1) of the container on top.
  double Element(int32_t n) {
    EXPECT_EQ(PushContainerElement(ctx, 0, n), kOk);
    double x = -1;
    EXPECT_EQ(GetRealScalarArg(ctx, 0, &x), kOk);
    PopValues(ctx, 1);
    return x;
  }
};

TEST_F(ContainerBuiltinsTest, ACellArrayOfThreeDimensionsBecomesAStructureArrayAndBack) {
  PushNumberedCells({2, 3, 4});
  const std::vector<double> before = AllCells(0);
  const std::vector<double> records = RecordCells();

  ASSERT_EQ(ReinterpretCellAndStructArray(ctx, 0), kOk);
  ContainerLayout s;
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyStruct, &s), kOk);
  EXPECT_EQ(Desc(0).aux, kContStructArray);
  // (e1, e2, e3) = (2, 3, 4): dimensions (e3, e1), field count e2.
  ASSERT_EQ(s.ndims, 2);
  EXPECT_EQ(s.dims[0], 4);
  EXPECT_EQ(s.dims[1], 2);
  EXPECT_EQ(s.fields, 3);
  EXPECT_EQ(RecordCells(), records);  // no record moved

  ASSERT_EQ(ReinterpretCellAndStructArray(ctx, 1), kOk);
  EXPECT_EQ(Desc(0).aux, kContCell);
  EXPECT_EQ(AllCells(0), before);
  EXPECT_EQ(Depth(), 1);
}

TEST_F(ContainerBuiltinsTest, ATwoDimensionalCellArrayGainsAThirdDimension) {
  PushNumberedCells({2, 3});
  const int32_t cells = Desc(0).cells;
  ASSERT_EQ(ReinterpretCellAndStructArray(ctx, 0), kOk);
  ContainerLayout s;
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyStruct, &s), kOk);
  EXPECT_EQ(s.dims[0], 1);
  EXPECT_EQ(s.dims[1], 2);
  EXPECT_EQ(s.fields, 3);
  // Three dimension values need one more cell than two.
  EXPECT_EQ(Desc(0).cells, cells + 1);
  // Structure 2 holds the second row of the cells.
  ASSERT_EQ(PushContainerElement(ctx, 0, 2), kOk);
  int32_t count = 0;
  ASSERT_EQ(ExplodeTopContainer(ctx, &count), kOk);
  ASSERT_EQ(count, 3);
  for (int p = 0; p < 3; ++p) {
    double x = 0;
    ASSERT_EQ(GetRealScalarArg(ctx, p, &x), kOk);
    EXPECT_EQ(x, 6 - p);
  }
}

TEST_F(ContainerBuiltinsTest, ReinterpretRefusesOtherKindsAndEmptiesBecomeAPlainStructure) {
  ASSERT_EQ(PushEmptyList(ctx), kOk);
  EXPECT_EQ(ReinterpretCellAndStructArray(ctx, 0), kErrWrongType);
  PushNumberedCells({1, 2});
  EXPECT_EQ(ReinterpretCellAndStructArray(ctx, 1), kErrWrongType);
  ASSERT_EQ(PushEmptyCellArray(ctx, 0, nullptr), kOk);
  ASSERT_EQ(ReinterpretCellAndStructArray(ctx, 0), kOk);
  EXPECT_EQ(Desc(0).flags, kFlagContainer);
  EXPECT_EQ(Desc(0).cells, 0);
  EXPECT_EQ(Desc(0).aux, kContStruct);
}

TEST_F(ContainerBuiltinsTest, FieldNamesCompareAsSignedBytesAndTheShorterComesFirst) {
  PushStruct({"b", "\xe9t", "ab", "a"});
  ASSERT_EQ(PushRealScalar(ctx, 0), kOk);       // the structure lies one below the top
  EXPECT_EQ(CompareFieldNames(3, 2, ctx), -1);  // "a" before "ab"
  EXPECT_EQ(CompareFieldNames(2, 2, ctx), 0);
  EXPECT_EQ(CompareFieldNames(0, 1, ctx), 1);  // 0xe9 is negative as a signed byte
  int32_t order[4] = {};
  ShellSortIndicesByCompare(4, &CompareFieldNames, order, ctx, 0);
  EXPECT_EQ(std::vector<int32_t>(order, order + 4), (std::vector<int32_t>{1, 3, 2, 0}));
}

TEST_F(ContainerBuiltinsTest, Num2cellKeepsTheClassAndDropsOnlyZeroImaginaryParts) {
  double* re = nullptr;
  double* im = nullptr;
  ASSERT_EQ(AllocMatrix(ctx, 1, 2, &re, &im), kOk);
  re[0] = 1;
  re[1] = 2;
  im[0] = 5;
  im[1] = 0;
  ASSERT_EQ(PickValues(ctx, 0, 1), kOk);
  ASSERT_EQ(num2cell(ctx, 1), kOk);  // elements: complex only with an imaginary part
  ASSERT_EQ(PushContainerElement(ctx, 0, 1), kOk);
  EXPECT_EQ(Desc(0).flags, kFlagComplex);
  PopValues(ctx, 1);
  ASSERT_EQ(PushContainerElement(ctx, 0, 2), kOk);
  EXPECT_EQ(Desc(0).flags, kFlagPlain);
  PopValues(ctx, 2);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(num2cell(ctx, 2), kOk);  // slices keep the complexity of the array
  ASSERT_EQ(PushContainerElement(ctx, 0, 2), kOk);
  EXPECT_EQ(Desc(0).flags, kFlagComplex);
  PopValues(ctx, 2);

  const int32_t dims[2] = {1, 3};
  void* data = nullptr;
  ASSERT_EQ(AllocIntegerArray(ctx, 2, dims, 2, false, &data), kOk);
  const int16_t values[3] = {-7, 8, 9};
  std::memcpy(data, values, sizeof values);
  ASSERT_EQ(num2cell(ctx, 1), kOk);
  ASSERT_EQ(PushContainerElement(ctx, 0, 1), kOk);
  int32_t ndims = 0, numel = 0, size = 0;
  int32_t shape[kMaxDims];
  bool isUnsigned = true;
  void* element = nullptr;
  ASSERT_EQ(GetIntegerArrayArg(ctx, 0, &ndims, shape, &numel, &size, &isUnsigned, &element), kOk);
  EXPECT_EQ(numel, 1);
  EXPECT_EQ(size, 2);
  EXPECT_FALSE(isUnsigned);
  int16_t first = 0;
  std::memcpy(&first, element, sizeof first);
  EXPECT_EQ(first, -7);
}

TEST_F(ContainerBuiltinsTest, ReplistJoinsItsCopiesUnderOneDescriptor) {
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  ASSERT_EQ(MakeList(ctx, 2, false, nullptr, 0), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  ASSERT_EQ(replist(ctx), kOk);
  EXPECT_EQ(Depth(), 1);
  ContainerLayout l;
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyListCell, &l), kOk);
  ASSERT_EQ(l.numel, 6);
  for (int32_t n = 1; n <= 6; ++n) EXPECT_EQ(Element(n), n % 2 == 1 ? 1 : 2);
  PopValues(ctx, 1);

  // An empty list repeated any number of times stays empty at once; copies
  // that cannot be held are refused before anything is written.
  ASSERT_EQ(PushEmptyList(ctx), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 2147483647.0), kOk);
  ASSERT_EQ(replist(ctx), kOk);
  EXPECT_EQ(Desc(0).cells, 0);
  PopValues(ctx, 1);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(MakeList(ctx, 1, false, nullptr, 0), kOk);
  const int32_t cells = Desc(0).cells;
  ASSERT_EQ(PushRealScalar(ctx, 1073741824.0), kOk);
  EXPECT_EQ(replist(ctx), kErrDataOverflow);
  EXPECT_EQ(Desc(0).cells, cells);
}

TEST_F(ContainerBuiltinsTest, SetfieldKeepsThePositionOfAnExistingField) {
  PushStruct({"a", "b"});
  PushText("a");
  ASSERT_EQ(AllocZeroMatrix(ctx, false, 1, 3), kOk);
  ASSERT_EQ(setfield(ctx), kOk);
  EXPECT_EQ(Depth(), 1);
  const char* name = nullptr;
  int length = 0;
  ASSERT_EQ(GetFieldName(ctx, 0, 1, &name, &length), kOk);
  EXPECT_EQ(std::string(name, length), "a");
  ASSERT_EQ(GetFieldName(ctx, 0, 2, &name, &length), kOk);
  EXPECT_EQ(std::string(name, length), "b");
  ASSERT_EQ(PushStructField(ctx, 0, LookupKey(ctx, "a", 1)), kOk);
  EXPECT_EQ(Desc(0).aux, 3);  // the new 1 x 3 value
  PopValues(ctx, 1);
  ASSERT_EQ(PushStructField(ctx, 0, LookupKey(ctx, "b", 1)), kOk);
  double x = 0;
  ASSERT_EQ(GetRealScalarArg(ctx, 0, &x), kOk);
  EXPECT_EQ(x, 2);
}

// A refused call leaves all its inputs, so that the machine finds an object
// among them and offers the operation to its class.
TEST_F(ContainerBuiltinsTest, RefusedCallsLeaveTheirInputs) {
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);  // struct(1, 2): a name that is not text
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  EXPECT_EQ(struct_(ctx, 2), kErrWrongArgType);
  EXPECT_EQ(Depth(), 2);
  PopValues(ctx, 2);

  PushNumberedCells({1, 2});  // cell2struct(c, {1, 'x'}): a name that is not text
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  PushText("x");
  ASSERT_EQ(MakeList(ctx, 2, false, nullptr, 0), kOk);
  EXPECT_EQ(cell2struct(ctx, 2), kErrWrongArgType);
  EXPECT_EQ(Depth(), 2);
  PopValues(ctx, 2);

  ASSERT_EQ(PushEmptyList(ctx), kOk);  // num2list({}, 2)
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  EXPECT_EQ(num2list(ctx, 2), kErrWrongArgType);
  EXPECT_EQ(Depth(), 2);
}

}  // namespace
}  // namespace kx
