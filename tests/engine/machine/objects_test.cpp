// Objects and classes at the host level: parent parts inserted by class and
// found depth-first, the search's bounds (scratch room, damaged records),
// and the class-precedence records written by inferiorto and superiorto.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/values/containers.h"
#include "engine/machine/frames.h"
#include "engine/values/keys.h"
#include "engine/machine/objects.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine/calls/lookup.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

class ObjectsTest : public testing::ContextTest {
 protected:
  KeyId Key(const char* name) {
    KeyId key = 0;
    EXPECT_EQ(InternKey(ctx, name, -1, kNameLimit, &key), kOk);
    return key;
  }
  void PushText(const char* text) {
    ASSERT_EQ(PushStringFromBytes(ctx, static_cast<int32_t>(std::strlen(text)), text), kOk);
  }
  // Pushes an object of class cls with one field holding value, its parents
  // being the `parents` objects on top of the stack (first parent deepest).
  void PushObject(const char* cls, const char* field, double value, int parents) {
    ASSERT_EQ(PushEmptyStruct(ctx), kOk);
    ASSERT_EQ(PushRealScalar(ctx, value), kOk);
    ASSERT_EQ(MakeList(ctx, 1, true, field, -1), kOk);
    if (parents > 0) RollValues(ctx, parents + 1, parents);  // the struct below its parents
    PushText(cls);
    if (parents > 0) RollValues(ctx, parents + 1, parents);  // the name below the parents
    ASSERT_EQ(class_(ctx, 2 + parents), kOk);
  }
  // Builds O(o = 3) with parent P(p = 2), whose parent is G(g = 1).
  void PushThreeGenerations() {
    PushObject("G", "g", 1, 0);
    PushObject("P", "p", 2, 1);
    PushObject("O", "o", 3, 1);
  }
  ElementHeader HeaderAt(const double* data, int32_t offset) {
    ElementHeader h;
    std::memcpy(&h, data + offset, sizeof h);
    return h;
  }
  Status Find(const char* wanted, int32_t* offset, int32_t* cells) {
    const ValueDescriptor d = Desc(0);
    return FindClassPart(ctx, d.aux, DataAt(ctx, 0), d.cells, Key(wanted), offset, cells);
  }
};

TEST_F(ObjectsTest, ParentPartsComeFirstInArgumentOrder) {
  PushObject("A", "a", 1, 0);
  PushObject("B", "b", 2, 0);
  PushObject("C", "c", 3, 2);
  const ValueDescriptor d = Desc(0);
  EXPECT_EQ(d.aux, Key("C"));
  const double* data = DataAt(ctx, 0);
  const ElementHeader first = HeaderAt(data, 0);
  EXPECT_EQ(first.aux, Key("A"));
  EXPECT_EQ(first.key, Key("A"));
  const ElementHeader second = HeaderAt(data, kElementHeaderCells + first.cells);
  EXPECT_EQ(second.aux, Key("B"));
  const ElementHeader own =
      HeaderAt(data, 2 * kElementHeaderCells + first.cells + second.cells);
  EXPECT_EQ(own.key, Key("c"));
  EXPECT_EQ(Depth(), 1);
}

TEST_F(ObjectsTest, ClassRefusesRepeatedAndNonObjectParents) {
  PushObject("A", "a", 1, 0);
  PushObject("A", "a", 2, 0);
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  RollValues(ctx, 3, 2);
  PushText("C");
  RollValues(ctx, 3, 2);
  EXPECT_EQ(class_(ctx, 4), kErrUndefField);
  ResetInterpreterContext(ctx);
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  PushText("C");
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  EXPECT_EQ(class_(ctx, 3), kErrNonObjectArg);
}

TEST_F(ObjectsTest, FindClassPartSearchesDepthFirst) {
  PushThreeGenerations();
  int32_t offset = -1, cells = -1;
  ASSERT_EQ(Find("O", &offset, &cells), kOk);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(cells, Desc(0).cells);
  // P's data start after its header; G's data after G's header inside P.
  ASSERT_EQ(Find("P", &offset, &cells), kOk);
  EXPECT_EQ(offset, kElementHeaderCells);
  ASSERT_EQ(Find("G", &offset, &cells), kOk);
  EXPECT_EQ(offset, 2 * kElementHeaderCells);
  EXPECT_EQ(HeaderAt(DataAt(ctx, 0), offset).key, Key("g"));
  EXPECT_EQ(Find("H", &offset, &cells), kErrUndefField);
  EXPECT_EQ(FindClassPart(ctx, 0, DataAt(ctx, 0), Desc(0).cells, Key("G"), &offset, &cells),
            kErrWrongType);
}

TEST_F(ObjectsTest, FindClassPartNeedsScratchPerLevel) {
  PushThreeGenerations();
  int32_t offset = 0, cells = 0;
  const int32_t capacity = ctx->dataCapacity;
  // One level fits in three free cells; reaching G needs a second one.
  ctx->dataCapacity = ctx->dataTop + 3;
  EXPECT_EQ(Find("P", &offset, &cells), kOk);
  EXPECT_EQ(Find("G", &offset, &cells), kErrDataOverflow);
  ctx->dataCapacity = ctx->dataTop + 1;
  EXPECT_EQ(Find("P", &offset, &cells), kErrDataOverflow);
  ctx->dataCapacity = capacity;
}

TEST_F(ObjectsTest, FindClassPartRefusesRecordsBeyondTheObject) {
  PushThreeGenerations();
  double* data = DataAt(ctx, 0);
  ElementHeader h = HeaderAt(data, 0);
  h.cells = Desc(0).cells;  // runs past the object's end
  std::memcpy(data, &h, sizeof h);
  int32_t offset = 0, cells = 0;
  EXPECT_EQ(Find("G", &offset, &cells), kErrWrongType);
}

TEST_F(ObjectsTest, ValuesWithoutClassName) {
  const char* name = nullptr;
  int length = 0;
  PushObject("A", "a", 1, 0);
  ASSERT_TRUE(ClassNameOfValue(ctx, &name, &length));
  EXPECT_EQ(std::string(name, length), "A");
  DescAt(ctx, 0)->aux = kContValueSequence;
  EXPECT_FALSE(ClassNameOfValue(ctx, &name, &length));
  DescAt(ctx, 0)->aux = 5;
  EXPECT_FALSE(ClassNameOfValue(ctx, &name, &length));
  ASSERT_EQ(PushVoid(ctx), kOk);
  ASSERT_TRUE(ClassNameOfValue(ctx, &name, &length));
  EXPECT_EQ(std::string(name, length), "binary");
}

TEST_F(ObjectsTest, PrecedenceRecordsAreDeclaredOnceInsideAMethod) {
  PushText("B");
  EXPECT_EQ(DeclareClassPrecedence(ctx, 1, false), kErrNotInMethod);
  ResetInterpreterContext(ctx);
  const KeyId a = Key("A");
  const KeyId b = Key("B");
  CurrentFrame(ctx)->classContext = a;
  const int32_t before = ctx->funcTableUsed;
  const int32_t codeEnd = ctx->codeEnd;
  PushText("B");
  ASSERT_EQ(DeclareClassPrecedence(ctx, 1, false), kOk);
  EXPECT_EQ(Depth(), 0);
  EXPECT_EQ(ctx->funcTableUsed, before + 1);
  EXPECT_EQ(ctx->codeEnd, codeEnd + 2);
  // The same list again, as inferior or as superior: the first record stays.
  PushText("B");
  ASSERT_EQ(DeclareClassPrecedence(ctx, 1, false), kOk);
  PushText("B");
  ASSERT_EQ(DeclareClassPrecedence(ctx, 1, true), kOk);
  EXPECT_EQ(ctx->funcTableUsed, before + 1);
  EXPECT_EQ(ctx->codeEnd, codeEnd + 2);
  EXPECT_FALSE(ClassPrecedes(ctx, a, b));
  EXPECT_TRUE(ClassPrecedes(ctx, b, a));
  // Another list is another record, kept in argument order.
  const KeyId c = Key("C");
  PushText("C");
  PushText("B");
  ASSERT_EQ(DeclareClassPrecedence(ctx, 2, true), kOk);
  EXPECT_EQ(ctx->funcTableUsed, before + 2);
  EXPECT_EQ(ctx->codeBase[codeEnd + 2], 2);
  EXPECT_EQ(static_cast<int16_t>(ctx->codeBase[codeEnd + 3]), c);
  EXPECT_EQ(static_cast<int16_t>(ctx->codeBase[codeEnd + 4]), b);
  EXPECT_TRUE(ClassPrecedes(ctx, a, c));
}

TEST_F(ObjectsTest, PrecedenceNamesMustBeText) {
  CurrentFrame(ctx)->classContext = Key("A");
  const int32_t before = ctx->funcTableUsed;
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  EXPECT_EQ(DeclareClassPrecedence(ctx, 1, true), kErrWrongArgType);
  EXPECT_EQ(ctx->funcTableUsed, before);
}

}  // namespace
}  // namespace kx
