// Option sets over the table of the minimisation and root-finding builtins
// (Display, MaxFunEvals, MaxIter, TolX): default structures, name/value
// pairs, gathering a builtin's option arguments, and reading options.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/values/containers.h"
#include "engine/values/keys.h"
#include "engine/machine/options.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

// Turns tables of option descriptors into structures on the interpreter's value stack and reads
// single options back. Tests push arguments in call order. BuildOptionSet replaces them with one
// structure, while GetOptionSetArg picks the option arguments out of a builtin's full argument
// list and updates nargin to match. Readings consult the structure first, then the table's
// default, and the numeric and boolean readers end with a fallback given by the caller. Position 0
// is the top of the stack, so stack depth and field order together show what was consumed and
// where the result was placed.
const OptionDescriptor kSolverOptions[] = {
    {"Display", kOptionLogical, 0, {0}},
    {"MaxFunEvals", kOptionEmpty, 0, {1000}},
    {"MaxIter", kOptionEmpty, 0, {500}},
    {"TolX", kOptionEmpty, 0, {}},
    {"", kOptionEnd, 0, {}},
};

// Every default kind, and a hidden entry.
const OptionDescriptor kKinds[] = {
    {"Scale", kOptionReal, 0, {2.5}},
    {"Pair", kOptionRealPair, 0, {1, 2}},
    {"Quad", kOptionRealQuad, 0, {1, 2, 3, 4}},
    {"Flag", kOptionLogical, 0, {257}},
    {"Items", kOptionEmptyList, 0, {}},
    {"None", kOptionChars0, 0, {65}},
    {"Dash", kOptionChars1, 0, {45}},
    {"Wrap", kOptionChars2, 0, {321, -1}},
    {"Nothing", kOptionNull, 0, {}},
    {"Secret", kOptionReal, 1, {42}},
    {"", kOptionEnd, 0, {}},
};

// Supplies helpers that push the kinds of argument an option call can receive and read structures
// back. Positions count down from the top of the stack, so pushing a value raises the position of
// those below it by one.
class OptionsTest : public testing::ContextTest {
 protected:
  KeyId Key(const char* name) {
    KeyId key = 0;
    EXPECT_EQ(InternKey(ctx, name, -1, kNameLimit, &key), kOk);
    return key;
  }
  void PushText(const char* text) { ASSERT_EQ(PushStringFromBytes(ctx, -1, text), kOk); }
  // Pushes a named-argument key, which is a different value from the text pushed by PushText. Both
  // can name an option, but an unknown name fails with a different status for each.
  void PushKey(const char* name) { ASSERT_EQ(PushNamedArgKey(ctx, Key(name)), kOk); }
  void PushStruct(std::initializer_list<std::pair<const char*, double>> fields) {
    ASSERT_EQ(PushEmptyStruct(ctx), kOk);
    for (const auto& [name, value] : fields) {
      ASSERT_EQ(PushRealScalar(ctx, value), kOk);
      // Folds the value just pushed into the structure below it as a named field, so the stack
      // holds one structure again before the next field.
      ASSERT_EQ(MakeList(ctx, 1, true, name, -1), kOk);
    }
  }
  // Field names of the structure at a position, in record order.
  std::vector<std::string> Fields(int position) {
    std::vector<std::string> names;
    ContainerLayout layout;
    EXPECT_EQ(GetContainerInfoArg(ctx, position, kFamilyStruct, &layout), kOk);
    // Field numbers start at 1, unlike stack positions.
    for (int32_t j = 1; j <= layout.fields; ++j) {
      const char* text = nullptr;
      int length = 0;
      EXPECT_EQ(GetFieldName(ctx, position, j, &text, &length), kOk);
      // The name is taken by its length, without relying on a closing zero.
      names.emplace_back(text, static_cast<size_t>(length));
    }
    return names;
  }
  // Pushes the field and returns its descriptor, leaving it on top.
  ValueDescriptor Field(int position, const char* name) {
    EXPECT_EQ(PushStructField(ctx, position, Key(name)), kOk);
    return Desc(0);
  }
  double RealField(int position, const char* name) {
    double x = NAN;
    // NaN is the fallback, so an option that is empty reads as NaN and fails a comparison with any
    // expected number.
    EXPECT_EQ(GetRealOption(ctx, position, name, kSolverOptions, NAN, &x), kOk);
    return x;
  }
  bool IsStructTop() {
    // Both tests are needed: the flag says that the value is a container, and aux tells a
    // structure from a list or an object.
    const ValueDescriptor d = Desc(0);
    return d.flags == kFlagContainer && d.aux == kContStruct;
  }
};

TEST_F(OptionsTest, DescriptorLayout) {
  // The table layout is fixed. With 8-byte pointers type lies at 8 and hidden at 12, and the last
  // 32 bytes hold four default numbers of 8 bytes each.
  EXPECT_EQ(offsetof(OptionDescriptor, type), sizeof(const char*));
  EXPECT_EQ(offsetof(OptionDescriptor, hidden), sizeof(const char*) + 4);
  EXPECT_EQ(offsetof(OptionDescriptor, d), sizeof(OptionDescriptor) - 32);
}

TEST_F(OptionsTest, FindOptionMatchesExactly) {
  // The result is the index in the table, counted from 0, or -1 when there is no match.
  EXPECT_EQ(FindOption(kSolverOptions, "TolX", -1), 3);
  // An explicit length limits the text: the first 7 characters of "MaxIterations" are "MaxIter",
  // entry 2. A shorter prefix such as "Max" does not match, and letter case counts.
  EXPECT_EQ(FindOption(kSolverOptions, "MaxIterations", 7), 2);
  EXPECT_EQ(FindOption(kSolverOptions, "tolx", -1), -1);
  EXPECT_EQ(FindOption(kSolverOptions, "Max", -1), -1);
  EXPECT_EQ(FindOption(kSolverOptions, "", -1), -1);
  EXPECT_EQ(FindOption(kSolverOptions, nullptr, -1), -1);
}

TEST_F(OptionsTest, DefaultStructureFollowsTheTable) {
  const int depth = Depth();
  ASSERT_EQ(BuildOptionSet(ctx, 0, kSolverOptions), kOk);
  // No inputs are consumed, so the new structure makes the stack one deeper.
  EXPECT_EQ(Depth(), depth + 1);
  ASSERT_TRUE(IsStructTop());
  EXPECT_EQ(Fields(0),
            (std::vector<std::string>{"Display", "MaxFunEvals", "MaxIter", "TolX"}));
  const ValueDescriptor display = Field(0, "Display");
  EXPECT_EQ(display.flags, kFlagTypedBlock);
  EXPECT_EQ(display.aux, kBlockLogicalArray);
  // The elements of a typed block follow a header of two 8-byte cells, so the logical value is the
  // first byte after them.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(DataAt(ctx, 0) + 2)[0], 0);
  PopValues(ctx, 1);
  // The table gives 1000 and 500 for MaxFunEvals and MaxIter, but their type kOptionEmpty decides:
  // the field holds an empty matrix and the numbers do not appear.
  for (const char* name : {"MaxFunEvals", "MaxIter", "TolX"}) {
    const ValueDescriptor d = Field(0, name);
    EXPECT_EQ(d.flags, 0) << name;
    EXPECT_EQ(d.cells, 0) << name;
    PopValues(ctx, 1);
  }
}

TEST_F(OptionsTest, NameValuePairsOverTheDefaults) {
  PushText("TolX");
  ASSERT_EQ(PushRealScalar(ctx, 1e-8), kOk);
  const int depth = Depth();
  ASSERT_EQ(BuildOptionSet(ctx, 2, kSolverOptions), kOk);
  // The name and the value, two stack entries, are replaced by one structure.
  EXPECT_EQ(Depth(), depth - 1);
  EXPECT_EQ(Fields(0),
            (std::vector<std::string>{"Display", "MaxFunEvals", "MaxIter", "TolX"}));
  EXPECT_EQ(RealField(0, "TolX"), 1e-8);
  PopValues(ctx, 1);

  // Option names are matched with letter case, so "tolx" is unknown even though "TolX" exists.
  PushText("tolx");
  ASSERT_EQ(PushRealScalar(ctx, 1e-8), kOk);
  EXPECT_EQ(BuildOptionSet(ctx, 2, kSolverOptions), kErrUnknownOpt);
}

TEST_F(OptionsTest, ReplacingAFieldMovesTheLaterFields) {
  // MaxFunEvals grows from [] to a 1x3 row, then shrinks to a scalar; the
  // later fields keep their values. The later pair wins.
  PushText("MaxFunEvals");
  double* re = nullptr;
  ASSERT_EQ(AllocMatrix(ctx, 1, 3, &re, nullptr), kOk);
  re[0] = 7, re[1] = 8, re[2] = 9;
  PushText("TolX");
  ASSERT_EQ(PushRealScalar(ctx, 0.5), kOk);
  // Names MaxFunEvals a second time, now with a key instead of text. The 3 replaces the row of
  // three stored by the first pair.
  PushKey("MaxFunEvals");
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  ASSERT_EQ(BuildOptionSet(ctx, 6, kSolverOptions), kOk);
  EXPECT_EQ(Fields(0),
            (std::vector<std::string>{"Display", "MaxFunEvals", "MaxIter", "TolX"}));
  EXPECT_EQ(RealField(0, "MaxFunEvals"), 3.0);
  EXPECT_EQ(RealField(0, "TolX"), 0.5);
  // Four fields need 2 header cells each, so 8, and the data add 3 + 1 + 0 + 1 = 5, which makes
  // 13. The sum holds only if the two cells freed by the shrinking row were closed up.
  EXPECT_EQ(Desc(0).cells, 2 * 4 + 3 /* Display */ + 1 + 0 + 1);
}

// An odd count means that the first argument is a base to build on and pairs follow it. The
// table's defaults are then not filled in, so only the base's fields and the named ones appear.
TEST_F(OptionsTest, BaseArgumentOfAnOddCount) {
  PushStruct({{"TolX", 1}});
  PushText("Display");
  ASSERT_EQ(PushLogicalScalar(ctx, 1), kOk);
  ASSERT_EQ(BuildOptionSet(ctx, 3, kSolverOptions), kOk);
  EXPECT_EQ(Fields(0), (std::vector<std::string>{"TolX", "Display"}));
  EXPECT_EQ(RealField(0, "TolX"), 1.0);
  // A logical value can be read as a number, so true comes back as 1.
  EXPECT_EQ(RealField(0, "Display"), 1.0);
  PopValues(ctx, 1);

  // An empty matrix is accepted as a base without fields. Three arguments become one structure,
  // which lowers the depth by 2.
  ASSERT_EQ(PushEmptyMatrix(ctx), kOk);
  PushText("Display");
  ASSERT_EQ(PushLogicalScalar(ctx, 1), kOk);
  const int depth = Depth();
  ASSERT_EQ(BuildOptionSet(ctx, 3, kSolverOptions), kOk);
  EXPECT_EQ(Depth(), depth - 2);
  EXPECT_EQ(Fields(0), (std::vector<std::string>{"Display"}));
  PopValues(ctx, 1);

  // A nonempty number is neither a structure nor [], so it is refused as a base.
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  PushText("Display");
  ASSERT_EQ(PushLogicalScalar(ctx, 1), kOk);
  EXPECT_EQ(BuildOptionSet(ctx, 3, kSolverOptions), kErrWrongArgType);
}

TEST_F(OptionsTest, PairNamesMustBeOptions) {
  PushKey("TolX");
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  ASSERT_EQ(BuildOptionSet(ctx, 2, kSolverOptions), kOk);
  EXPECT_EQ(RealField(0, "TolX"), 2.0);
  PopValues(ctx, 1);

  PushKey("Tolerance");
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  // A key that is not in the table is reported as an unknown named argument, whereas unknown text
  // gives kErrUnknownOpt.
  EXPECT_EQ(BuildOptionSet(ctx, 2, kSolverOptions), kErrUnknownNamedArg);
  // Clears the whole stack, so the next case does not depend on what the failed call left there.
  PopValues(ctx, Depth());

  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);  // a name that is not text
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  EXPECT_EQ(BuildOptionSet(ctx, 2, kSolverOptions), kErrWrongArgType);
}

TEST_F(OptionsTest, DefaultsOfEveryType) {
  ASSERT_EQ(BuildOptionSet(ctx, 0, kKinds), kOk);
  // Fields keep the order of the table, and the hidden entry Secret is absent.
  EXPECT_EQ(Fields(0), (std::vector<std::string>{"Scale", "Pair", "Quad", "Flag", "Items",
                                                 "None", "Dash", "Wrap", "Nothing"}));
  ValueDescriptor d = Field(0, "Scale");
  EXPECT_EQ(DataAt(ctx, 0)[0], 2.5);
  PopValues(ctx, 1);

  d = Field(0, "Quad");
  EXPECT_EQ(d.flags, 0);
  EXPECT_EQ(d.cells, 4);
  EXPECT_EQ(d.aux, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(DataAt(ctx, 0)[i], i + 1);
  PopValues(ctx, 1);

  d = Field(0, "Flag");  // low byte of 257 is 1
  EXPECT_EQ(d.aux, kBlockLogicalArray);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(DataAt(ctx, 0) + 2)[0], 1);
  PopValues(ctx, 1);

  d = Field(0, "Items");
  EXPECT_EQ(d.flags, kFlagContainer);
  // An empty list is a container with no cells; the empty matrix of kOptionEmpty has flags 0
  // instead.
  EXPECT_EQ(d.cells, 0);
  EXPECT_EQ(d.aux, kContList);
  PopValues(ctx, 1);

  d = Field(0, "None");  // the empty char row whatever d0 holds
  EXPECT_EQ(d.aux, kBlockCharArray);
  // Seen as 32-bit ints, the block header holds its two dimensions in w[2] and w[3]: 0 and 0 here,
  // 1 and 1 for the single character of Dash.
  const int32_t* w = reinterpret_cast<const int32_t*>(DataAt(ctx, 0));
  EXPECT_EQ(w[2], 0);
  EXPECT_EQ(w[3], 0);
  PopValues(ctx, 1);

  d = Field(0, "Dash");
  w = reinterpret_cast<const int32_t*>(DataAt(ctx, 0));
  EXPECT_EQ(w[2], 1);
  EXPECT_EQ(w[3], 1);
  // Characters are stored as 16-bit units starting after the two header cells.
  EXPECT_EQ(reinterpret_cast<const char16_t*>(DataAt(ctx, 0) + 2)[0], 45);
  PopValues(ctx, 1);

  d = Field(0, "Wrap");  // codes truncated to bytes: 321 -> 65, -1 -> 255
  const char16_t* units = reinterpret_cast<const char16_t*>(DataAt(ctx, 0) + 2);
  EXPECT_EQ(units[0], 65);
  EXPECT_EQ(units[1], 255);
  PopValues(ctx, 1);

  d = Field(0, "Nothing");
  EXPECT_EQ(d.flags, kFlagTypedBlock);
  EXPECT_EQ(d.aux, kBlockNull);
  PopValues(ctx, 1);
}

TEST_F(OptionsTest, HiddenEntries) {
  ASSERT_EQ(BuildOptionSet(ctx, 0, kKinds), kOk);
  // A hidden option is left out of the default structure, yet asking for it by name still finds
  // the default 42 in the table.
  EXPECT_EQ(PushStructField(ctx, 0, Key("Secret")), kErrUndefField);
  ASSERT_EQ(PushOptionValue(ctx, 0, "Secret", kKinds), kOk);
  EXPECT_EQ(DataAt(ctx, 0)[0], 42.0);
  // Two values go: the option just pushed and the structure it was read from.
  PopValues(ctx, 2);

  PushText("Secret");
  ASSERT_EQ(PushRealScalar(ctx, 7), kOk);
  // Setting a hidden option by name is allowed, and it then becomes an ordinary field that can be
  // read directly.
  ASSERT_EQ(BuildOptionSet(ctx, 2, kKinds), kOk);
  ASSERT_EQ(PushStructField(ctx, 0, Key("Secret")), kOk);
  EXPECT_EQ(DataAt(ctx, 0)[0], 7.0);
}

TEST_F(OptionsTest, PushOptionValueFallsBackToTheTable) {
  PushStruct({{"MaxIter", 20}});
  ASSERT_EQ(PushEmptyMatrix(ctx), kOk);
  ASSERT_EQ(MakeList(ctx, 1, true, "TolX", -1), kOk);  // a field holding []
  ASSERT_EQ(PushOptionValue(ctx, 0, "MaxIter", kSolverOptions), kOk);
  EXPECT_EQ(DataAt(ctx, 0)[0], 20.0);
  PopValues(ctx, 1);
  // TolX is present but holds [], and MaxFunEvals has no field at all. Both cases go to the table,
  // whose default is empty for these two.
  for (const char* name : {"TolX", "MaxFunEvals"}) {
    ASSERT_EQ(PushOptionValue(ctx, 0, name, kSolverOptions), kOk);
    EXPECT_EQ(Desc(0).cells, 0) << name;
    PopValues(ctx, 1);
  }
  // This name is in neither the structure nor the table, so there is no default to fall back on.
  EXPECT_EQ(PushOptionValue(ctx, 0, "Tolerance", kSolverOptions), kErrUndefField);

  ASSERT_EQ(PushEmptyMatrix(ctx), kOk);  // [] in place of the option structure
  ASSERT_EQ(PushOptionValue(ctx, 0, "Display", kSolverOptions), kOk);
  EXPECT_EQ(Desc(0).aux, kBlockLogicalArray);
  PopValues(ctx, 2);

  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);  // neither [] nor a container
  EXPECT_EQ(PushOptionValue(ctx, 0, "MaxIter", kSolverOptions), kErrWrongType);
}

TEST_F(OptionsTest, PopRealOrDefault) {
  double x = 0;
  ASSERT_EQ(PushEmptyMatrix(ctx), kOk);
  // Taken with one value already pushed, so a successful call gives depth - 1 and a failed one,
  // which leaves its value in place, gives depth.
  const int depth = Depth();
  ASSERT_EQ(PopRealOrDefault(ctx, 17, &x), kOk);
  EXPECT_EQ(x, 17.0);
  EXPECT_EQ(Depth(), depth - 1);

  ASSERT_EQ(PushLogicalScalar(ctx, 1), kOk);
  ASSERT_EQ(PopRealOrDefault(ctx, 17, &x), kOk);
  EXPECT_EQ(x, 1.0);

  ASSERT_EQ(PushComplexScalar(ctx, 2, 3), kOk);
  ASSERT_EQ(PopRealOrDefault(ctx, 17, &x), kOk);
  // Only the real part of 2 + 3i is returned; the imaginary part is dropped without an error.
  EXPECT_EQ(x, 2.0);

  void* data = nullptr;
  const int32_t one[2] = {1, 1};
  // A 1x1 array of one-byte integers. The -5 stored in it must keep its sign when converted to a
  // double.
  ASSERT_EQ(AllocIntegerArray(ctx, 2, one, 1, false, &data), kOk);
  *static_cast<int8_t*>(data) = -5;
  ASSERT_EQ(PopRealOrDefault(ctx, 17, &x), kOk);
  EXPECT_EQ(x, -5.0);

  double* re = nullptr;
  ASSERT_EQ(AllocMatrix(ctx, 1, 2, &re, nullptr), kOk);
  re[0] = 1, re[1] = 2;
  // Only a scalar or an empty value can be reduced to one number, so a 1x2 row is refused. It
  // stays on the stack, and the test removes it.
  EXPECT_EQ(PopRealOrDefault(ctx, 17, &x), kErrBadSize);
  EXPECT_EQ(Depth(), depth);
  PopValues(ctx, 1);

  ASSERT_EQ(PushEmptyList(ctx), kOk);
  EXPECT_EQ(PopRealOrDefault(ctx, 17, &x), kErrWrongType);
}

TEST_F(OptionsTest, RealAndBooleanOptions) {
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  const int depth = Depth();
  double x = 0;
  // The structure has no MaxIter and the table's default is empty, so the caller's 200 is used.
  // Display has a real default in the table, 0, which comes before the caller's value.
  ASSERT_EQ(GetRealOption(ctx, 0, "MaxIter", kSolverOptions, 200, &x), kOk);
  EXPECT_EQ(x, 200.0);
  ASSERT_EQ(GetRealOption(ctx, 0, "Display", kSolverOptions, 200, &x), kOk);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(GetRealOption(ctx, 0, "Verbose", kSolverOptions, 200, &x), kErrUndefField);
  // Each reading removes its temporary copy of the option, on success as well as on failure.
  EXPECT_EQ(Depth(), depth);

  bool flag = true;
  ASSERT_EQ(GetBooleanOption(ctx, 0, "Display", kSolverOptions, true, &flag), kOk);
  EXPECT_FALSE(flag);
  // TolX is empty in the table, so the caller's true is returned; flag was false before the call,
  // which shows that it was written.
  ASSERT_EQ(GetBooleanOption(ctx, 0, "TolX", kSolverOptions, true, &flag), kOk);
  EXPECT_TRUE(flag);

  PushStruct({{"TolX", NAN}});
  ASSERT_EQ(PushEmptyList(ctx), kOk);
  ASSERT_EQ(MakeList(ctx, 1, true, "MaxIter", -1), kOk);
  ASSERT_EQ(GetBooleanOption(ctx, 0, "TolX", kSolverOptions, false, &flag), kOk);
  EXPECT_TRUE(flag);  // NaN counts as nonzero
  const int withOptions = Depth();
  // A list cannot be read as a number, and because the field is not an empty matrix, the fallback
  // 1 does not hide the error.
  EXPECT_EQ(GetRealOption(ctx, 0, "MaxIter", kSolverOptions, 1, &x), kErrWrongType);
  EXPECT_EQ(Depth(), withOptions);  // the copy of a bad value does not stay
}

// f(x, key TolX, 1) and its variations.
class GatherTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    // Remembers the depth before a test pushes anything, so later checks count only the test's own
    // values.
    base = Depth();
  }
  int base = 0;
};

TEST_F(GatherTest, NamedPairOfTheTable) {
  ASSERT_EQ(PushRealScalar(ctx, 42), kOk);
  PushKey("TolX");
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  // A key and its value count as two arguments, so 42 with one pair makes 3. The pair becomes one
  // structure, which leaves 2.
  int nargin = 3;
  ASSERT_EQ(GetOptionSetArg(ctx, &nargin, -1, false, kSolverOptions), kOk);
  EXPECT_EQ(nargin, 2);
  EXPECT_EQ(Depth(), base + 2);
  EXPECT_EQ(Fields(0), (std::vector<std::string>{"TolX"}));
  EXPECT_EQ(RealField(0, "TolX"), 1.0);
  EXPECT_EQ(DataAt(ctx, 1)[0], 42.0);
}

TEST_F(GatherTest, NamedPairOfAnotherNameStays) {
  ASSERT_EQ(PushRealScalar(ctx, 42), kOk);
  PushKey("Weight");
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  int nargin = 3;
  ASSERT_EQ(GetOptionSetArg(ctx, &nargin, -1, false, kSolverOptions), kOk);
  // The pair is not an option and stays, and an empty option structure is inserted between 42 and
  // the pair, so 3 arguments become 4.
  EXPECT_EQ(nargin, 4);
  EXPECT_EQ(Desc(0).flags, 0);  // the value, then its key, then the new options
  EXPECT_EQ(Desc(1).flags, kFlagNamedArgKey);
  EXPECT_EQ(Desc(2).flags, kFlagContainer);
  EXPECT_EQ(Desc(2).cells, 0);
  EXPECT_EQ(DataAt(ctx, 3)[0], 42.0);

  // With the keep flag nothing is added.
  PopValues(ctx, Depth() - base);
  ASSERT_EQ(PushRealScalar(ctx, 42), kOk);
  PushKey("Weight");
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  nargin = 3;
  ASSERT_EQ(GetOptionSetArg(ctx, &nargin, -1, true, kSolverOptions), kOk);
  EXPECT_EQ(nargin, 3);
  EXPECT_EQ(Depth(), base + 3);
}

TEST_F(GatherTest, NoOptionArgument) {
  ASSERT_EQ(PushRealScalar(ctx, 42), kOk);
  int nargin = 1;
  // With the keep flag set and no options present, the list is left alone. Without it, the next
  // call appends an empty structure, so the builtin can count on having one.
  ASSERT_EQ(GetOptionSetArg(ctx, &nargin, -1, true, kSolverOptions), kOk);
  EXPECT_EQ(nargin, 1);
  ASSERT_EQ(GetOptionSetArg(ctx, &nargin, -3, false, kSolverOptions), kOk);
  EXPECT_EQ(nargin, 2);
  EXPECT_TRUE(IsStructTop());
  EXPECT_EQ(Desc(0).cells, 0);
}

TEST_F(GatherTest, StructureBelowThePairsWithTheFirstOccurrenceWinning) {
  ASSERT_EQ(PushRealScalar(ctx, 42), kOk);
  PushStruct({{"TolX", 5}, {"MaxIter", 9}});
  PushKey("TolX");
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  PushKey("Weight");
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  PushKey("TolX");
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  // One number, one structure and three pairs of two make 8. The two TolX pairs merge into the
  // structure, which leaves 42, the options and the Weight pair.
  int nargin = 8;
  ASSERT_EQ(GetOptionSetArg(ctx, &nargin, -2, false, kSolverOptions), kOk);
  EXPECT_EQ(nargin, 4);
  // 42, options, key Weight, 3
  EXPECT_EQ(DataAt(ctx, 0)[0], 3.0);
  EXPECT_EQ(Desc(1).flags, kFlagNamedArgKey);
  EXPECT_EQ(Fields(2), (std::vector<std::string>{"TolX", "MaxIter"}));
  // The first TolX pair wins with 1, over the later 2 and the 5 in the structure. BuildOptionSet
  // resolves repeated names the other way round, letting the later pair win.
  EXPECT_EQ(RealField(2, "TolX"), 1.0);
  // A field that no pair mentions keeps its value from the structure.
  EXPECT_EQ(RealField(2, "MaxIter"), 9.0);
  EXPECT_EQ(DataAt(ctx, 3)[0], 42.0);
}

TEST_F(GatherTest, StructureOfOtherFieldsStaysAnArgument) {
  PushStruct({{"Weight", 5}});
  PushKey("TolX");
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  int nargin = 3;
  ASSERT_EQ(GetOptionSetArg(ctx, &nargin, -2, false, kSolverOptions), kOk);
  // The new option structure takes the option position; the structure
  // that was there follows it.
  EXPECT_EQ(nargin, 2);
  EXPECT_EQ(Fields(1), (std::vector<std::string>{"TolX"}));
  EXPECT_EQ(Fields(0), (std::vector<std::string>{"Weight"}));
}

TEST_F(GatherTest, EmptyMatrixBaseWithModeMinusThree) {
  ASSERT_EQ(PushRealScalar(ctx, 42), kOk);
  ASSERT_EQ(PushEmptyMatrix(ctx), kOk);
  PushKey("MaxIter");
  ASSERT_EQ(PushRealScalar(ctx, 30), kOk);
  int nargin = 4;
  ASSERT_EQ(GetOptionSetArg(ctx, &nargin, -3, false, kSolverOptions), kOk);
  // The empty matrix stands in the options' place and is replaced by the structure made from the
  // pair, so 4 arguments become 2.
  EXPECT_EQ(nargin, 2);
  EXPECT_EQ(Fields(0), (std::vector<std::string>{"MaxIter"}));
  EXPECT_EQ(DataAt(ctx, 1)[0], 42.0);
}

TEST_F(GatherTest, ModeMinusFourFindsTheOptionStructure) {
  PushStruct({{"TolX", 5}});
  ASSERT_EQ(PushRealScalar(ctx, 42), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 43), kOk);
  PushKey("MaxIter");
  ASSERT_EQ(PushRealScalar(ctx, 30), kOk);
  int nargin = 5;
  // In this mode the structure may lie before other arguments. It is taken out from below 42 and
  // 43, joined with the pair, and put after them.
  ASSERT_EQ(GetOptionSetArg(ctx, &nargin, -4, false, kSolverOptions), kOk);
  EXPECT_EQ(nargin, 3);
  // 42, 43, options
  EXPECT_EQ(Fields(0), (std::vector<std::string>{"TolX", "MaxIter"}));
  EXPECT_EQ(DataAt(ctx, 1)[0], 43.0);
  EXPECT_EQ(DataAt(ctx, 2)[0], 42.0);
}

TEST_F(GatherTest, GivenPosition) {
  ASSERT_EQ(PushRealScalar(ctx, 42), kOk);
  PushStruct({{"Display", 1}});
  ASSERT_EQ(PushRealScalar(ctx, 7), kOk);
  int nargin = 3;
  // A position of 0 or more names the option argument directly, counted from 0 at the first
  // argument. Position 1 is the structure between 42 and 7, and it stays there, so nargin does not
  // change.
  ASSERT_EQ(GetOptionSetArg(ctx, &nargin, 1, false, kSolverOptions), kOk);
  EXPECT_EQ(nargin, 3);
  EXPECT_EQ(DataAt(ctx, 0)[0], 7.0);
  EXPECT_EQ(Fields(1), (std::vector<std::string>{"Display"}));
  EXPECT_EQ(DataAt(ctx, 2)[0], 42.0);
}

}  // namespace
}  // namespace kx
