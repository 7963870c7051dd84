// Indexing, references and indexed assignment run by the virtual machine
// from hand-assembled code, in the instruction sequences the compiler
// emits: reads x(...) through pushvarrefget / getvarindfromref /
// getvarfromref, the size keywords, assignments through pushvarrefset /
// setvarindfromref / setvarfromref, and the faults mended on the way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/machine/assign.h"
#include "engine/machine/errors.h"
#include "engine/machine/index.h"
#include "engine/machine/ref.h"
#include "engine/status/status.h"
#include "engine/machine_tables/bytecode.h"
#include "tests/engine/core/indexing_fixture.h"

namespace kx {
namespace {

using testing::Assembler;
using Vec = std::vector<double>;
using Shape = std::vector<int32_t>;

class IndexingVmTest : public testing::IndexingTest {
 protected:
  // [1 2 3; 4 5 6] into variable v.
  static void StoreTwoByThree(Assembler& a, int32_t v) {
    a.Op(kOpPush1)
        .Op(kOpPushRealInt, {2})
        .Op(kOpPushRealInt, {3})
        .Op(kOpHorzCat, {3})
        .Op(kOpPushRealInt, {4})
        .Op(kOpPushRealInt, {5})
        .Op(kOpPushRealInt, {6})
        .Op(kOpHorzCat, {3})
        .Op(kOpVertCat, {2})
        .Op(kOpSetVar, {v});
  }
  // r = x(...): the read sequence of a subscript of variable x; `index`
  // pushes the subscripts.
  template <typename Index>
  static void ReadInto(Assembler& a, int32_t x, int32_t r, int32_t n, int32_t mask, Index index) {
    a.Op(kOpPushVarRefGet, {x});
    index(a);
    a.Op(kOpGetVarIndFromRef, {n, mask, 1}).Op(kOpGetVarFromRef).Op(kOpSetVar, {r});
  }
  // x(...) = value: the assignment sequence (the right-hand side first).
  template <typename Value, typename Index>
  static void AssignTo(Assembler& a, int32_t x, int32_t n, int32_t mask, Value value, Index index) {
    value(a);
    a.Op(kOpPushVarRefSet, {x});
    index(a);
    a.Op(kOpSetVarIndFromRef, {n, mask}).Op(kOpSetVarFromRef);
  }
  static auto Int(int32_t v) {
    return [v](Assembler& a) { a.Op(kOpPushRealInt, {v}); };
  }
  // A function reference value naming a function.
  void PushFunctionReference(const char* name) {
    const int32_t n = static_cast<int32_t>(std::strlen(name));
    void* block = nullptr;
    ASSERT_EQ(AllocTypedBlock(ctx, n + 5, kBlockFunctionReference, &block), kOk);
    uint8_t* p = static_cast<uint8_t*>(block);
    StoreU16(p, static_cast<uint16_t>(n));
    StoreU16(p + 2, 0);
    std::memcpy(p + 4, name, static_cast<size_t>(n));
    p[4 + n] = 0;
  }
};

TEST_F(IndexingVmTest, ReadsWithEndOfATwoByThreeMatrix) {
  // a = [1 2 3; 4 5 6]; r1 = a(5); r2 = a(end); r3 = a(end, 1); r4 = a(1, end)
  Assembler a = NewCode(0, 5);
  StoreTwoByThree(a, 4);
  ReadInto(a, 4, 0, 1, 0, Int(5));
  ReadInto(a, 4, 1, 1, 0, [](Assembler& c) { c.Op(kOpGetExprEnd, {0, 1, 1}); });
  ReadInto(a, 4, 2, 2, 0, [](Assembler& c) { c.Op(kOpGetExprEnd, {0, 1, 2}).Op(kOpPush1); });
  ReadInto(a, 4, 3, 2, 0, [](Assembler& c) { c.Op(kOpPush1).Op(kOpGetExprEnd, {1, 2, 2}); });
  a.Op(kOpRet);
  ASSERT_EQ(Run(a, {"r1", "r2", "r3", "r4", "a"}, 4, 4), kOk) << err;
  EXPECT_EQ(Elements(0), Vec({5}));
  EXPECT_EQ(Elements(1), Vec({6}));
  EXPECT_EQ(Elements(2), Vec({4}));
  EXPECT_EQ(Elements(3), Vec({3}));
}

TEST_F(IndexingVmTest, SizeKeywordsOfArraysAndContainers) {
  // end in the last subscript counts the remaining dimensions: a(2, end)
  // of a 2x3x4 array is 12; beginning is 1; matrixrow in a single
  // subscript gives the row numbers in the value's shape.
  PushZeros({2, 3, 4});
  PushScalar(2);
  ASSERT_EQ(PushIndexBound(ctx, 1, 2, 2, true), kOk);
  EXPECT_EQ(Elements(0), Vec({12}));
  ASSERT_EQ(PushIndexBound(ctx, 2, 1, 2, false), kOk);
  EXPECT_EQ(Elements(0), Vec({1}));
  PopValues(ctx, 4);
  PushMatrix(2, 2, {1, 2, 3, 4});
  ASSERT_EQ(PushRowColNumbers(ctx, 0, 1, false), kOk);
  EXPECT_EQ(Elements(0), Vec({1, 1, 2, 2}));
  PopValues(ctx, 1);
  ASSERT_EQ(PushRowColNumbers(ctx, 0, 2, true), kOk);
  EXPECT_EQ(Dims(0), Shape({1, 2}));
  EXPECT_EQ(Elements(0), Vec({1, 2}));
  PopValues(ctx, 2);
  // A list of three counts as 1 x 3.
  PushScalarList({1, 2, 3});
  ASSERT_EQ(PushIndexBound(ctx, 0, 1, 1, true), kOk);
  EXPECT_EQ(Elements(0), Vec({3}));
}

TEST_F(IndexingVmTest, EndOfAFunctionValueFailsWithBalancedStack) {
  // A function value has no size: the keyword fails instead of pushing
  // nothing, and the stack stays as it was.
  PushFunctionReference("sin");
  const int depth = Depth();
  EXPECT_EQ(PushIndexBound(ctx, 0, 1, 1, true), kErrWrongVarType);
  EXPECT_EQ(PushIndexBound(ctx, 0, 1, 1, false), kErrWrongVarType);
  EXPECT_EQ(PushRowColNumbers(ctx, 0, 1, false), kErrWrongVarType);
  EXPECT_EQ(Depth(), depth);
  // The same through the machine: the error is reported, not a crash.
  Assembler a = NewCode(0, 2);
  a.String(kOpPushString, "sin")
      .Op(kOpStr2Fun)
      .Op(kOpSetVar, {1})
      .Op(kOpPushVarRefGet, {1})
      .Op(kOpGetExprEnd, {0, 1, 1})
      .Op(kOpGetVarIndFromRef, {1, 0, 1})
      .Op(kOpGetVarFromRef)
      .Op(kOpSetVar, {0})
      .Op(kOpRet);
  EXPECT_EQ(Run(a, {"r", "f"}, 1, 1), kErrWrongVarType);
  EXPECT_NE(err.find("Wrong variable type"), std::string::npos) << err;
}

TEST_F(IndexingVmTest, AssignmentCreatesGrowsConvertsAndDeletes) {
  // x(3) = 5 with x unset; y = int8([1 2 3]); y(2) = 300; t = 'abc';
  // t(1) = 66.9; z = 1:5; z([1 3]) = []
  Assembler a = NewCode(0, 4);
  AssignTo(a, 0, 1, 0, Int(5), Int(3));
  a.Op(kOpPush1).Op(kOpPushRealInt, {2}).Op(kOpPushRealInt, {3}).Op(kOpHorzCat, {3});
  a.Op(kOpInt8).Op(kOpSetVar, {1});
  AssignTo(a, 1, 1, 0, Int(300), Int(2));
  a.String(kOpPushString, "abc").Op(kOpSetVar, {2});
  AssignTo(
      a, 2, 1, 0, [](Assembler& c) { c.Double(kOpPushReal, 66.9); }, Int(1));
  a.Op(kOpPushIntRange, {1, 5, 1}).Op(kOpSetVar, {3});
  AssignTo(
      a, 3, 1, 0, [](Assembler& c) { c.Op(kOpPushEmptyA); },
      [](Assembler& c) { c.Op(kOpPush1).Op(kOpPushRealInt, {3}).Op(kOpHorzCat, {2}); });
  a.Op(kOpRet);
  ASSERT_EQ(Run(a, {"x", "y", "t", "z"}, 4, 4), kOk) << err;
  EXPECT_EQ(Dims(0), Shape({1, 3}));
  EXPECT_EQ(Elements(0), Vec({0, 0, 5}));
  EXPECT_EQ(View(1).code, kElemInt8);
  EXPECT_EQ(Elements(1), Vec({1, 44, 3}));
  EXPECT_EQ(Text(2), "Bbc");
  EXPECT_EQ(Elements(3), Vec({2, 4, 5}));
}

TEST_F(IndexingVmTest, DeletionOfRowsColumnsAndElements) {
  // m = [1 2 3; 4 5 6]; r = m; r(1, :) = []; c = m; c(:, [1 3]) = [];
  // e = m; e([2 6]) = []  (linear: seen as a row, in storage order)
  Assembler a = NewCode(0, 4);
  StoreTwoByThree(a, 3);
  a.Op(kOpGetVar, {3}).Op(kOpSetVar, {0});
  AssignTo(
      a, 0, 2, 2, [](Assembler& c) { c.Op(kOpPushEmptyA); }, [](Assembler& c) { c.Op(kOpPush1); });
  a.Op(kOpGetVar, {3}).Op(kOpSetVar, {1});
  AssignTo(
      a, 1, 2, 1, [](Assembler& c) { c.Op(kOpPushEmptyA); },
      [](Assembler& c) { c.Op(kOpPush1).Op(kOpPushRealInt, {3}).Op(kOpHorzCat, {2}); });
  a.Op(kOpGetVar, {3}).Op(kOpSetVar, {2});
  AssignTo(
      a, 2, 1, 0, [](Assembler& c) { c.Op(kOpPushEmptyA); },
      [](Assembler& c) { c.Op(kOpPushRealInt, {2}).Op(kOpPushRealInt, {6}).Op(kOpHorzCat, {2}); });
  a.Op(kOpRet);
  ASSERT_EQ(Run(a, {"r", "c", "e", "m"}, 3, 3), kOk) << err;
  EXPECT_EQ(Dims(0), Shape({1, 3}));
  EXPECT_EQ(Elements(0), Vec({4, 5, 6}));
  EXPECT_EQ(Dims(1), Shape({2, 1}));
  EXPECT_EQ(Elements(1), Vec({2, 5}));
  EXPECT_EQ(Dims(2), Shape({1, 4}));
  EXPECT_EQ(Elements(2), Vec({1, 3, 4, 5}));
}

TEST_F(IndexingVmTest, IndexErrorsNameTheVariable) {
  struct Case {
    const char* what;
    Status status;
    const char* message;
  } cases[] = {
      {"read zero", kErrIndexOutOfRange, "Index out of range"},
      {"read fraction", kErrNonIntegerIndex, "Non-integer index"},
      {"assign zero", kErrIndexOutOfRange, "Index out of range (0) for variable 'x'"},
      {"delete element", kErrDelMultipleDim, "Deleting elements along multiple dimensions"},
      {"too few", kErrWrongNumInd, "Wrong number of indices"},
      {"grow matrix", kErrIndexOutOfRange, "Index out of range (13) for variable 'x'"},
  };
  for (const Case& c : cases) {
    ResetInterpreterContext(ctx);
    err.clear();
    const std::string what = c.what;
    Assembler a = NewCode(0, 2);
    if (what == "too few") {
      a.Op(kOpPushRealInt, {2}).Op(kOpPushRealInt, {2}).Op(kOpPushRealInt, {2});
      a.Op(kOpZeros, {3}).Op(kOpSetVar, {1});
    } else {
      StoreTwoByThree(a, 1);
    }
    if (what == "grow matrix") {
      a.Op(kOpGetVar, {1}).Op(kOpGetVar, {1}).Op(kOpVertCat, {2}).Op(kOpSetVar, {1});
    }
    if (what == "read zero") ReadInto(a, 1, 0, 1, 0, Int(0));
    if (what == "read fraction") {
      ReadInto(a, 1, 0, 1, 0, [](Assembler& x) { x.Double(kOpPushReal, 1.5); });
    }
    if (what == "assign zero") AssignTo(a, 1, 1, 0, Int(7), Int(0));
    if (what == "delete element") {
      AssignTo(
          a, 1, 2, 0, [](Assembler& x) { x.Op(kOpPushEmptyA); },
          [](Assembler& x) { x.Op(kOpPush1).Op(kOpPush1); });
    }
    if (what == "too few")
      ReadInto(a, 1, 0, 2, 0, [](Assembler& x) { x.Op(kOpPush1).Op(kOpPush1); });
    if (what == "grow matrix") AssignTo(a, 1, 1, 0, Int(7), Int(13));
    a.Op(kOpRet);
    EXPECT_EQ(Run(a, {"r", "x"}, 0, 0), c.status) << c.what << ": " << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
  }
}

TEST_F(IndexingVmTest, ListsCellsAndStructureArraysGrowByAssignment) {
  // Inputs: L a list of three, C a 1x3 cell, S a 1x2 structure array.
  // L(5) = {7}; y(2) = {5} with y unset; C{5} = 9; S(4).f = 1
  PushScalarList({1, 2, 3});
  PushScalarCellRow({1, 2, 3});
  PushStructRow("f", {10, 20});
  Assembler a = NewCode(3, 4);
  AssignTo(
      a, 0, 1, 0, [](Assembler& c) { c.Op(kOpPushRealInt, {7}).Op(kOpMakeList, {1}); }, Int(5));
  AssignTo(
      a, 3, 1, 0, [](Assembler& c) { c.Op(kOpPushRealInt, {5}).Op(kOpMakeList, {1}); }, Int(2));
  a.Op(kOpPushRealInt, {9})
      .Op(kOpPushVarRefSet, {1})
      .Op(kOpPushRealInt, {5})
      .Op(kOpExtractListEl, {1, 0})
      .Op(kOpSetVarFromRef);
  a.Op(kOpPush1)
      .Op(kOpPushVarRefSet, {2})
      .Op(kOpPushRealInt, {4})
      .Op(kOpExtractStructArrayEl, {1, 0, Key("f")})
      .Op(kOpSetVarFromRef);
  a.Op(kOpRet);
  ASSERT_EQ(Run(a, {"L", "C", "S", "y"}, 4, 4, {0, 1, 2}, 3), kOk) << err;
  ContainerLayout layout;
  // L: a 1x5 cell whose fourth cell is [].
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyAny, &layout), kOk);
  EXPECT_EQ(Desc(0).aux, kContCell);
  EXPECT_EQ(Shape(layout.dims, layout.dims + layout.ndims), Shape({1, 5}));
  ASSERT_EQ(PushContainerElement(ctx, 0, 4), kOk);
  EXPECT_EQ(Desc(0).cells, 0);
  PopValues(ctx, 1);
  ASSERT_EQ(PushContainerElement(ctx, 0, 5), kOk);
  EXPECT_EQ(Elements(0), Vec({7}));
  PopValues(ctx, 1);
  // C: grown to 1x5, new cells [].
  ASSERT_EQ(GetContainerInfoArg(ctx, 1, kFamilyAny, &layout), kOk);
  EXPECT_EQ(Shape(layout.dims, layout.dims + layout.ndims), Shape({1, 5}));
  ASSERT_EQ(PushContainerElement(ctx, 1, 5), kOk);
  EXPECT_EQ(Elements(0), Vec({9}));
  PopValues(ctx, 1);
  // S: 1x4, the new structures hold [] in every field.
  ASSERT_EQ(GetContainerInfoArg(ctx, 2, kFamilyAny, &layout), kOk);
  EXPECT_EQ(Shape(layout.dims, layout.dims + layout.ndims), Shape({1, 4}));
  ASSERT_EQ(PushStructArrayField(ctx, 2, 3, Key("f")), kOk);
  EXPECT_EQ(Desc(0).cells, 0);
  PopValues(ctx, 1);
  ASSERT_EQ(PushStructArrayField(ctx, 2, 4, Key("f")), kOk);
  EXPECT_EQ(Elements(0), Vec({1}));
  PopValues(ctx, 1);
  // y: a 1x2 cell whose first cell is [].
  ASSERT_EQ(GetContainerInfoArg(ctx, 3, kFamilyAny, &layout), kOk);
  EXPECT_EQ(Desc(3).aux, kContCell);
  EXPECT_EQ(Shape(layout.dims, layout.dims + layout.ndims), Shape({1, 2}));
}

TEST_F(IndexingVmTest, SelectionOfACellAsValueAndThroughAVariable) {
  // c([1 2]) of a 1x3 cell value is a 1x2 cell; read through a variable it
  // is a list; c([1; 2]) through a variable is a 2x1 cell.
  PushScalarCellRow({10, 20, 30});
  Assembler a = NewCode(1, 4);
  auto oneTwo = [](Assembler& c) { c.Op(kOpPush1).Op(kOpPushRealInt, {2}).Op(kOpHorzCat, {2}); };
  a.Op(kOpGetVar, {3});
  oneTwo(a);
  a.Op(kOpExtractMat, {1, 0, 1}).Op(kOpSetVar, {0});
  ReadInto(a, 3, 1, 1, 0, oneTwo);
  ReadInto(a, 3, 2, 1, 0,
           [](Assembler& c) { c.Op(kOpPush1).Op(kOpPushRealInt, {2}).Op(kOpVertCat, {2}); });
  a.Op(kOpRet);
  ASSERT_EQ(Run(a, {"v", "r", "s", "c"}, 3, 3, {3}, 1), kOk) << err;
  ContainerLayout layout;
  EXPECT_EQ(Desc(0).aux, kContCell);
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyAny, &layout), kOk);
  EXPECT_EQ(Shape(layout.dims, layout.dims + layout.ndims), Shape({1, 2}));
  EXPECT_EQ(Desc(1).aux, kContList);
  ASSERT_EQ(GetContainerInfoArg(ctx, 1, kFamilyAny, &layout), kOk);
  EXPECT_EQ(layout.numel, 2);
  ASSERT_EQ(PushContainerElement(ctx, 1, 2), kOk);
  EXPECT_EQ(Elements(0), Vec({20}));
  PopValues(ctx, 1);
  EXPECT_EQ(Desc(2).aux, kContCell);
  ASSERT_EQ(GetContainerInfoArg(ctx, 2, kFamilyAny, &layout), kOk);
  EXPECT_EQ(Shape(layout.dims, layout.dims + layout.ndims), Shape({2, 1}));
}

TEST_F(IndexingVmTest, NestedFieldAndElementAssignment) {
  // s.a.b{3}(2) = 1 with s unset, then s.a.c = 'x' beside it.
  Assembler a = NewCode(0, 1);
  a.Op(kOpPush1)
      .Op(kOpPushVarRefSet, {0})
      .Op(kOpExtractField, {Key("a")})
      .Op(kOpExtractField, {Key("b")})
      .Op(kOpPushRealInt, {3})
      .Op(kOpExtractListEl, {1, 0})
      .Op(kOpPushRealInt, {2})
      .Op(kOpSetVarIndFromRef, {1, 0})
      .Op(kOpSetVarFromRef);
  a.String(kOpPushString, "x")
      .Op(kOpPushVarRefSet, {0})
      .Op(kOpExtractField, {Key("a")})
      .Op(kOpExtractField, {Key("c")})
      .Op(kOpSetVarFromRef);
  a.Op(kOpRet);
  ASSERT_EQ(Run(a, {"s"}, 1, 1), kOk) << err;
  ASSERT_TRUE(IsStructArg(ctx, 0));
  ASSERT_EQ(PushStructField(ctx, 0, Key("a")), kOk);
  ASSERT_EQ(PushStructField(ctx, 0, Key("c")), kOk);
  EXPECT_EQ(Text(0), "x");
  PopValues(ctx, 1);
  ASSERT_EQ(PushStructField(ctx, 0, Key("b")), kOk);
  ContainerLayout layout;
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyListCell, &layout), kOk);
  EXPECT_EQ(layout.numel, 3);
  ASSERT_EQ(PushContainerElement(ctx, 0, 1), kOk);
  EXPECT_EQ(Desc(0).cells, 0);
  PopValues(ctx, 1);
  ASSERT_EQ(PushContainerElement(ctx, 0, 3), kOk);
  EXPECT_EQ(Dims(0), Shape({1, 2}));
  EXPECT_EQ(Elements(0), Vec({0, 1}));
}

TEST_F(IndexingVmTest, BracesFieldsAndValueSequences) {
  // c{2} of a list of three is the value; c{:} a sequence of three;
  // s.f of a 1x3 structure array a sequence; s.g reads "Undefined
  // structure field 'g'"; two results of c(2) fail with kErrTooManyArgout.
  PushScalarList({1, 2, 3});
  PushScalar(2);
  ASSERT_EQ(extractlistel(ctx, 1, 0), kOk);
  EXPECT_EQ(Elements(0), Vec({2}));
  EXPECT_EQ(Depth(), 1);
  PopValues(ctx, 1);
  PushScalarList({1, 2, 3});
  ASSERT_EQ(extractlistel(ctx, 1, 1), kOk);
  EXPECT_EQ(Desc(0).flags, kFlagContainer);
  EXPECT_EQ(Desc(0).aux, kContValueSequence);
  PopValues(ctx, 1);
  PushStructRow("f", {1, 2, 3});
  ASSERT_EQ(ExtractField(ctx, Key("f")), kOk);
  EXPECT_EQ(Desc(0).aux, kContValueSequence);
  int32_t count = 0;
  ASSERT_EQ(ExplodeTopContainer(ctx, &count), kOk);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Elements(0), Vec({3}));
  PopValues(ctx, 3);
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  PushScalar(1);
  ASSERT_EQ(AddStructField(ctx, Key("a")), kOk);
  EXPECT_EQ(ExtractField(ctx, Key("g")), kErrUndefField);
  char message[128];
  CopyErrorMessage(ctx, kErrUndefField, message, sizeof message, true, nullptr);
  EXPECT_STREQ(message, "Undefined structure field 'g'");
  PopValues(ctx, 1);
  PushScalarList({1, 2, 3});
  PushScalar(2);
  EXPECT_EQ(extractmat(ctx, 1, 0, 2), kErrTooManyArgout);
  ASSERT_EQ(extractmat(ctx, 1, 0, 1), kOk);
  EXPECT_EQ(Desc(0).aux, kContList);  // one element: a list holding it
  // s(2) of a 1x3 structure array is a structure, s(2:3) a 1x2 array.
  PopValues(ctx, 1);
  PushStructRow("f", {1, 2, 3});
  PushScalar(2);
  ASSERT_EQ(extractmat(ctx, 1, 0, 1), kOk);
  EXPECT_EQ(Desc(0).aux, kContStruct);
  PopValues(ctx, 1);
  PushStructRow("f", {1, 2, 3});
  PushRow({2, 3});
  ASSERT_EQ(extractmat(ctx, 1, 0, 1), kOk);
  EXPECT_EQ(Desc(0).aux, kContStructArray);
}

TEST_F(IndexingVmTest, StructureArrayFieldAssignmentIsRefused) {
  // s.f = 1 on a structure array copies it out: the value sequence is not
  // assignable (kErrValueSeqAsgn); s(2) = t gives kErrWrongArgType; s(2) = [] removes the
  // structure.
  PushStructRow("f", {1, 2});
  Assembler a = NewCode(1, 1);
  a.Op(kOpPush1).Op(kOpPushVarRefSet, {0}).Op(kOpExtractField, {Key("f")}).Op(kOpSetVarFromRef);
  a.Op(kOpRet);
  EXPECT_EQ(Run(a, {"s"}, 1, 1, {0}, 1), kErrValueSeqAsgn);
  ResetInterpreterContext(ctx);
  PushStructRow("f", {1, 2});
  Assembler b = NewCode(1, 1);
  AssignTo(
      b, 0, 1, 0, [](Assembler& c) { c.Op(kOpPush1); }, Int(2));
  b.Op(kOpRet);
  EXPECT_EQ(Run(b, {"s"}, 1, 1, {0}, 1), kErrWrongArgType);
  ResetInterpreterContext(ctx);
  PushStructRow("f", {1, 2});
  Assembler c = NewCode(1, 1);
  AssignTo(
      c, 0, 1, 0, [](Assembler& x) { x.Op(kOpPushEmptyA); }, Int(1));
  c.Op(kOpRet);
  ASSERT_EQ(Run(c, {"s"}, 1, 1, {0}, 1), kOk) << err;
  EXPECT_EQ(Desc(0).aux, kContStruct);
  ASSERT_EQ(PushStructField(ctx, 0, Key("f")), kOk);
  EXPECT_EQ(Elements(0), Vec({2}));
}

TEST_F(IndexingVmTest, RepeatedPositionsInAContainerTakeTheLastElement) {
  // c([1 1]) = {7, 8} on a cell stores 8; c([1 2]) = {7, 8, 9} gives kErrIncompAsgnSize.
  PushScalarCellRow({1, 2, 3});
  Assembler a = NewCode(1, 1);
  AssignTo(
      a, 0, 1, 0,
      [](Assembler& c) { c.Op(kOpPushRealInt, {7}).Op(kOpPushRealInt, {8}).Op(kOpMakeList, {2}); },
      [](Assembler& c) { c.Op(kOpPush1).Op(kOpPush1).Op(kOpHorzCat, {2}); });
  a.Op(kOpRet);
  ASSERT_EQ(Run(a, {"c"}, 1, 1, {0}, 1), kOk) << err;
  ASSERT_EQ(PushContainerElement(ctx, 0, 1), kOk);
  EXPECT_EQ(Elements(0), Vec({8}));
  ResetInterpreterContext(ctx);
  PushScalarCellRow({1, 2, 3});
  Assembler b = NewCode(1, 1);
  AssignTo(
      b, 0, 1, 0,
      [](Assembler& c) {
        c.Op(kOpPushRealInt, {7}).Op(kOpPushRealInt, {8}).Op(kOpPushRealInt, {9});
        c.Op(kOpMakeList, {3});
      },
      [](Assembler& c) { c.Op(kOpPush1).Op(kOpPushRealInt, {2}).Op(kOpHorzCat, {2}); });
  b.Op(kOpRet);
  EXPECT_EQ(Run(b, {"c"}, 1, 1, {0}, 1), kErrIncompAsgnSize);
}

TEST_F(IndexingVmTest, AStaleReferenceIsRefusedBeforeWriting) {
  // x(i) = 5 where evaluating the subscript cleared x, or gave it a value
  // of another size: the reference no longer designates x's block.
  for (int32_t reassign : {kOpClearOp, kOpSetVar}) {
    ResetInterpreterContext(ctx);
    err.clear();
    Assembler a = NewCode(0, 2);
    // y's block right after x's keeps a larger value out of x's old place.
    a.Op(kOpPushIntRange, {1, 3, 1}).Op(kOpSetVar, {0}).Op(kOpPush1).Op(kOpSetVar, {1});
    a.Op(kOpPushRealInt, {5}).Op(kOpPushVarRefSet, {0});
    if (reassign == kOpClearOp) {
      a.Op(kOpClearOp, {0});
    } else {
      a.Op(kOpPushIntRange, {1, 50, 1}).Op(kOpSetVar, {0});
    }
    a.Op(kOpPushRealInt, {2}).Op(kOpSetVarIndFromRef, {1, 0}).Op(kOpSetVarFromRef).Op(kOpRet);
    EXPECT_EQ(Run(a, {"x", "y"}, 0, 0), kErrIllegal) << reassign;
  }
  // A reassignment of the same size keeps the block: the write lands in
  // the variable's current value.
  ResetInterpreterContext(ctx);
  Assembler b = NewCode(0, 1);
  b.Op(kOpPushIntRange, {1, 3, 1}).Op(kOpSetVar, {0});
  b.Op(kOpPushRealInt, {5}).Op(kOpPushVarRefSet, {0});
  b.Op(kOpPushIntRange, {7, 9, 1}).Op(kOpSetVar, {0});
  b.Op(kOpPushRealInt, {2}).Op(kOpSetVarIndFromRef, {1, 0}).Op(kOpSetVarFromRef).Op(kOpRet);
  ASSERT_EQ(Run(b, {"x"}, 1, 1), kOk) << err;
  EXPECT_EQ(Elements(0), Vec({7, 5, 9}));
}

TEST_F(IndexingVmTest, ReferenceWordsAndTheUnwrittenEighth) {
  // The data cells above the top hold garbage before the pushes.
  Assembler a = NewCode(0, 2);
  a.Op(kOpPush1).Op(kOpSetVar, {1});
  a.Op(kOpPushVarRefGet, {1}).Op(kOpPushVarRefSet, {0});
  a.Op(kOpAbort);
  std::memset(ctx->dataBase + ctx->dataTop, 0xA5, 256);
  ASSERT_EQ(Run(a, {"x", "y"}, 0, 0), kOk) << err;
  // Two references are left on the frame's stack: read, then write.
  ASSERT_EQ(Desc(0).flags, kFlagVariableReference);
  ASSERT_EQ(Desc(0).cells, 4);
  int32_t w[8];
  std::memcpy(w, DataAt(ctx, 0), sizeof w);
  EXPECT_EQ(w[kRefMode], kRefModeWrite);
  EXPECT_EQ(w[kRefTag], kRefTagSlot);
  EXPECT_EQ(w[kRefOffset], 0);
  EXPECT_EQ(w[kRefCreated], 1);  // x was unset
  EXPECT_EQ(w[kRefVariable], 0);
  EXPECT_EQ(w[kRefSpare], 0);
  std::memcpy(w, DataAt(ctx, 1), sizeof w);
  EXPECT_EQ(w[kRefMode], kRefModeRead);
  EXPECT_EQ(w[kRefCreated], 0);
  EXPECT_EQ(w[kRefVariable], 1);
  EXPECT_EQ(w[kRefSpare], 0);
}

TEST_F(IndexingVmTest, ReadsThroughReferencesCopyOnlyTheElement) {
  // x(2) with no result wanted leaves nothing, even as the first value of
  // a frame's stack; a reference to an unset variable fails with kErrUndefArgin
  // inside a function for an input.
  Assembler a = NewCode(0, 2);
  a.Op(kOpPushIntRange, {1, 3, 1}).Op(kOpSetVar, {1});
  a.Op(kOpPushVarRefGet, {1}).Op(kOpPushRealInt, {2}).Op(kOpGetVarIndFromRef, {1, 0, 0});
  a.Op(kOpGetVarFromRef);
  ReadInto(a, 1, 0, 1, 0, Int(3));
  a.Op(kOpRet);
  ASSERT_EQ(Run(a, {"r", "x"}, 1, 1), kOk) << err;
  EXPECT_EQ(Depth(), 1);
  EXPECT_EQ(Elements(0), Vec({3}));
  ResetInterpreterContext(ctx);
  err.clear();
  Assembler b = NewCode(0, 1);
  b.Op(kOpPushVarRefGet, {0}).Op(kOpPush1).Op(kOpGetVarIndFromRef, {1, 0, 1}).Op(kOpRet);
  EXPECT_EQ(Run(b, {"x"}, 0, 0), kErrUndefArgin);
}

TEST_F(IndexingVmTest, SubsrefAndSubsasgn) {
  // subsref(a, 3) is a(3); with {type: "()", subs: {":", 2}} it is a(:, 2).
  PushRow({4, 5, 6});
  PushScalar(3);
  ASSERT_EQ(subsref(ctx), kOk);
  EXPECT_EQ(Elements(0), Vec({6}));
  PopValues(ctx, 1);
  PushMatrix(2, 2, {1, 2, 3, 4});
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  PushText("()");
  ASSERT_EQ(AddStructField(ctx, Key("type")), kOk);
  PushText(":");
  PushScalar(2);
  ASSERT_EQ(MakeList(ctx, 2, false, nullptr, 0), kOk);
  ASSERT_EQ(AddStructField(ctx, Key("subs")), kOk);
  ASSERT_EQ(subsref(ctx), kOk);
  EXPECT_EQ(Dims(0), Shape({2, 1}));
  EXPECT_EQ(Elements(0), Vec({2, 4}));
  PopValues(ctx, 1);
  // subsasgn(1:3, {type: "()", subs: 2}, 9) is [1 9 3]; the type "{}" on a
  // list stores an element; another type is 109.
  PushRow({1, 2, 3});
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  PushText("()");
  ASSERT_EQ(AddStructField(ctx, Key("type")), kOk);
  PushScalar(2);
  ASSERT_EQ(AddStructField(ctx, Key("subs")), kOk);
  PushScalar(9);
  ASSERT_EQ(subsasgn(ctx), kOk);
  EXPECT_EQ(Elements(0), Vec({1, 9, 3}));
  EXPECT_EQ(Depth(), 1);
  PopValues(ctx, 1);
  // The subs ":" alone, with the default type of an array.
  PushRow({1, 2, 3});
  PushText(":");
  PushScalar(0);
  ASSERT_EQ(subsasgn(ctx), kOk);
  EXPECT_EQ(Elements(0), Vec({0, 0, 0}));
  PopValues(ctx, 1);
  PushScalarList({1, 2});
  PushScalar(4);
  PushText("x");
  ASSERT_EQ(subsasgn(ctx), kOk);
  ContainerLayout layout;
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyListCell, &layout), kOk);
  EXPECT_EQ(layout.numel, 4);
  ASSERT_EQ(PushContainerElement(ctx, 0, 4), kOk);
  EXPECT_EQ(Text(0), "x");
  PopValues(ctx, 2);
  PushRow({1, 2});
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  PushText("<>");
  ASSERT_EQ(AddStructField(ctx, Key("type")), kOk);
  PushScalar(1);
  ASSERT_EQ(AddStructField(ctx, Key("subs")), kOk);
  PushScalar(0);
  EXPECT_EQ(subsasgn(ctx), kErrUnknownOpt);
}

}  // namespace
}  // namespace kx
