// The name table and the variables handlers read: codes of new names, the
// 28-byte comparison, event variables from the header's interaction state,
// numbers standing in handler input lists, application texts and subplot
// parameters.
#include "app/framework/event_variables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "app/framework/name_table.h"
#include "app/framework/state_store.h"
#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/values/push.h"
#include "engine/machine/text.h"
#include "tests/app/framework/framework_fixture.h"

namespace kx {
namespace {

// New names are numbered upward from 109 whatever standard names the table holds, so "speed" gets
// 109 and "angle" 110. A standard name such as "_theta1" keeps its own low code, here 13.
TEST(NameTable, CodesOfNewAndExistingNames) {
  std::vector<uint8_t> region(4096);
  uint8_t* table = region.data();
  InitNameTable(table, NameTableCapacityFor(4096));
  ASSERT_EQ(AddStandardNames(table), kOk);
  EXPECT_EQ(NameTableCount(table), 51);
  int32_t code = 0;
  EXPECT_EQ(InternName("speed", table, -1, &code), kOk);
  EXPECT_EQ(code, 109);
  // The third argument is 5 here and -1 elsewhere, yet the name still gets the next code in
  // sequence.
  EXPECT_EQ(InternName("angle", table, 5, &code), kOk);
  EXPECT_EQ(code, 110);
  // Zeroing the code first proves that the call below writes 109 itself: interning a name already
  // present reports kKxVariableExists but still delivers the existing code.
  code = 0;
  EXPECT_EQ(InternName("speed", table, -1, &code), kKxVariableExists);
  EXPECT_EQ(code, 109);
  EXPECT_EQ(LookupName("_theta1", table, -1, &code), kOk);
  EXPECT_EQ(code, 13);
  EXPECT_EQ(LookupName("nothing", table, -1, &code), kKxVariableNotFound);
  const char* name = nullptr;
  int32_t length = 0;
  ASSERT_EQ(NameOfCode(&name, table, 110, &length), kOk);
  // The string is built from the returned length, so the check does not rely on a terminator after
  // the name.
  EXPECT_EQ(std::string(name, length), "angle");
  EXPECT_EQ(NameOfCode(&name, table, 999, &length), kKxVariableNotFound);
  EXPECT_EQ(AddStandardName(table, "other", 1 << 30), kKxVariableExists);  // outside the code range
  EXPECT_EQ(AddStandardName(table, "other", 110), kKxVariableExists);      // code present
}

// Both long names begin with the same 28 characters, so the second intern finds the first one's
// entry and returns its code. The bare 28-character stem matches too, but 27 characters do not: a
// shorter name is compared as a whole, not as a prefix.
TEST(NameTable, NamesSharingTwentyEightCharactersAreOneName) {
  std::vector<uint8_t> region(1024);
  uint8_t* table = region.data();
  InitNameTable(table, NameTableCapacityFor(1024));
  const std::string stem(28, 'v');
  int32_t first = 0, second = 0;
  ASSERT_EQ(InternName((stem + "alpha").c_str(), table, -1, &first), kOk);
  EXPECT_EQ(InternName((stem + "beta").c_str(), table, -1, &second), kKxVariableExists);
  EXPECT_EQ(second, first);
  int32_t found = 0;
  EXPECT_EQ(LookupName(stem.c_str(), table, -1, &found), kOk);
  EXPECT_EQ(LookupName((stem.substr(0, 27)).c_str(), table, -1, &found), kKxVariableNotFound);
}

TEST(NameTable, FullTableIsCheckedFirst) {
  std::vector<uint8_t> region(256);
  uint8_t* table = region.data();
  // The capacity is given directly as 2 instead of being derived from the region size, so two
  // names fill the table.
  InitNameTable(table, 2);
  int32_t code = 0;
  ASSERT_EQ(InternName("a", table, -1, &code), kOk);
  ASSERT_EQ(InternName("b", table, -1, &code), kOk);
  EXPECT_EQ(InternName("a", table, -1, &code), kKxNoMoreNameSlot);  // even for a name present
  EXPECT_EQ(AddStandardName(table, "_x", 5), kKxNoMoreNameSlot);
}

// Fixture with one window whose state table is ready for use. Tests write interaction values and
// flags into the header, then read a variable back through the value stack.
class EventVariableTest : public testing::FrameworkTest {
 protected:
  int32_t id = -1;
  void SetUp() override {
    FrameworkTest::SetUp();
    id = fm.NewWindow();
    ASSERT_GE(id, 0);
    // Clearing leaves the table with a single current level, which the later stores and reads at
    // levels back 0 need.
    ASSERT_EQ(ClearStateTable(fm.store(), id), kOk);
  }
  // Writes the whole flag word, so a call must name every flag that should stay set; earlier ones
  // are not kept.
  void SetEvent(int32_t flags) { WriteHeader(h(), kHdrEventFlags, flags); }
  // Writes the header value alone. Without the matching flag from SetEvent the variable still
  // reads as empty.
  void Set(RecordField<double> field, double v) { WriteHeader(h(), field, v); }
  // The value the variable pushes, as its real parts.
  std::vector<double> Read(int32_t code, double* imaginary = nullptr) {
    EXPECT_EQ(GetEventVariable(code, h(), id, 0), kOk);
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    std::vector<double> v;
    // An empty vector can mean an empty matrix or a value that is no matrix. The numbers are
    // copied out before the pop below, and a real matrix reports an imaginary part of 0.
    if (GetMatrixArg(ctx(), 0, &rows, &cols, &re, &im) == 0) {
      v.assign(re, re + int64_t{rows} * cols);
      if (imaginary != nullptr) *imaginary = im != nullptr ? im[0] : 0;
    }
    PopValues(ctx(), 1);
    return v;
  }
};

TEST_F(EventVariableTest, ValuesNeedTheirFlags) {
  Set(kHdrEventX0, 3);
  Set(kHdrEventY0, 4);
  Set(kHdrEventZ0, 5);
  SetEvent(0);
  EXPECT_EQ(Read(kVarX0), std::vector<double>{});
  SetEvent(kEventX0);
  EXPECT_EQ(Read(kVarX0), std::vector<double>{3});
  EXPECT_EQ(Read(kVarP0), std::vector<double>{3});  // 1x1 with only 0x2
  SetEvent(kEventX0 | kEventY0);
  EXPECT_EQ(Read(kVarP0), (std::vector<double>{3, 4}));
  // The distance from the origin: sqrt(3 * 3 + 4 * 4) = 5.
  EXPECT_EQ(Read(kVarRho0), std::vector<double>{5});
  SetEvent(kEventX0 | kEventY0 | kEventZ0);
  EXPECT_EQ(Read(kVarP0), (std::vector<double>{3, 4, 5}));
  double im = 0;
  // The complex point x0 + i*y0, here 3 + 4i; the header's separate Z0 value of 5 plays no part in
  // it.
  EXPECT_EQ(Read(kVarZ0, &im), std::vector<double>{3});
  EXPECT_EQ(im, 4);
}

TEST_F(EventVariableTest, DifferencesAndRatios) {
  Set(kHdrEventX, 1);
  Set(kHdrEventX1, 4);
  Set(kHdrEventY, 2);
  Set(kHdrEventY1, 10);
  Set(kHdrEventDx, 100);
  Set(kHdrEventDy, 200);
  SetEvent(kEventX | kEventX1 | kEventY | kEventY1);
  // Differences are the second point minus the first, 4 - 1 = 3, and ratios the second over the
  // first, 10 / 2 = 5.
  EXPECT_EQ(Read(kVarDx), std::vector<double>{3});
  EXPECT_EQ(Read(kVarKy), std::vector<double>{5});
  SetEvent(kEventX | kEventX1 | kEventY | kEventY1 | kEventExplicitD);
  EXPECT_EQ(Read(kVarDx), std::vector<double>{100});  // the explicit value wins
  double im = 0;
  // The complex difference takes both its parts from the explicit values, giving 100 + 200i rather
  // than 3 + 8i.
  EXPECT_EQ(Read(kVarDz, &im), std::vector<double>{100});
  EXPECT_EQ(im, 200);
  // _kz with a zero divisor: the IEEE results of the division.
  Set(kHdrEventX, 0);
  Set(kHdrEventY, 0);
  const std::vector<double> kz = Read(kVarKz, &im);
  ASSERT_EQ(kz.size(), 1u);
  // The dividend is 4 + 10i and the divisor 0. Only one part has to be infinite or NaN, so the
  // check does not depend on how the complex division is carried out.
  EXPECT_FALSE(std::isfinite(kz[0]) && std::isfinite(im));
  SetEvent(kEventM | kEventId);
  WriteHeader(h(), kHdrEventId, 7);
  EXPECT_EQ(Read(kVarId), std::vector<double>{7});
  // The M and Id flags are set, but neither gives this variable a value, so it reads as empty.
  EXPECT_EQ(Read(kVarNb), std::vector<double>{});
}

// A code at least 2^30 away from zero carries a number: the offset is taken off toward zero, so
// 2^30 + 5 pushes 5 and -2^30 - 5 pushes -5. AddStandardName refuses 1 << 30 as a code, which
// keeps names out of this range.
TEST_F(EventVariableTest, CodesOutsideTheRangeStandForNumbers) {
  ASSERT_EQ(PushApplicationVariable((1 << 30) + 5, 0, h(), id), kOk);
  double v = 0;
  ASSERT_EQ(PopRealScalar(ctx(), &v), kOk);
  EXPECT_EQ(v, 5);
  ASSERT_EQ(PushApplicationVariable(-(1 << 30) - 5, 0, h(), id), kOk);
  ASSERT_EQ(PopRealScalar(ctx(), &v), kOk);
  EXPECT_EQ(v, -5);
}

TEST_F(EventVariableTest, StoredVariablesAndTheFailingName) {
  int32_t code = 0;
  ASSERT_EQ(InternName("level", fm.names(), -1, &code), kOk);
  // Interning only gives the name a code; the window's state table must also list that code before
  // a value can be stored or read.
  ASSERT_EQ(AddStateVariable(fm.store(), id, code, 0), kOk);
  ASSERT_EQ(PushApplicationVariable(code, 0, h(), id), kOk);  // no value yet: []
  EXPECT_EQ(Desc(0).cells, 0);
  PopValues(ctx(), 1);
  ASSERT_EQ(PushRealScalar(ctx(), 2.5), kOk);
  ASSERT_EQ(SetApplicationVariable(h(), id, 0, code, 0), kOk);
  PopValues(ctx(), 1);
  // Storing a variable also raises the window's update flag.
  EXPECT_TRUE(WindowFlags(FindWindowRecord(id, h())) & kUpdateVariables);
  ASSERT_EQ(PushApplicationVariable(code, 0, h(), id), kOk);
  double v = 0;
  ASSERT_EQ(PopRealScalar(ctx(), &v), kOk);
  EXPECT_EQ(v, 2.5);
  // A variable of another window: the error names it.
  int32_t other = 0;
  // This name is interned but never added to the window's state table, so the lookup by code fails
  // while the name table can still supply the text for the error.
  ASSERT_EQ(InternName("elsewhere", fm.names(), -1, &other), kOk);
  EXPECT_EQ(PushApplicationVariable(other, 0, h(), id), kKxVariableNotFound);
  EXPECT_STREQ(ctx()->errorName, "elsewhere");
  // Window 77 has no state table, which is reported differently from a variable missing in an
  // existing one.
  EXPECT_EQ(PushApplicationVariable(code, 0, h(), 77), kKxNonexistentUndoSet);
  // _v lists the application variables that have a value.
  ASSERT_EQ(GetEventVariable(kVarV, h(), id, 0), kOk);
  ContainerLayout layout;
  ASSERT_EQ(GetContainerInfoArg(ctx(), 0, kFamilyStruct, &layout), kOk);
  EXPECT_EQ(layout.fields, 1);
  PopValues(ctx(), 1);
}

TEST_F(EventVariableTest, ApplicationTextsAndSubplotParameters) {
  ASSERT_EQ(GetApplicationText('t', h(), id), kOk);  // no text, no record: ''
  EXPECT_TRUE(IsCharArg(ctx(), 0));
  PopValues(ctx(), 1);
  ASSERT_EQ(SetApplicationText("Tägliche", h(), id, -1, 't'), kOk);
  ASSERT_EQ(GetApplicationText('t', h(), id), kOk);
  char16_t* units = nullptr;
  int32_t length = 0;
  ASSERT_EQ(GetWideStringArg(ctx(), 0, &units, &length), kOk);
  // The text goes in as a narrow string and comes back as UTF-16: eight units, with the umlaut as
  // a single one.
  EXPECT_EQ(std::u16string(units, length), u"Tägliche");
  PopValues(ctx(), 1);
  // The text stored with levels back -1 is read at the current level even
  // after a level was opened.
  ASSERT_EQ(PushUndoLevel(fm.store(), id), kOk);
  ASSERT_EQ(SetApplicationText("v2", h(), id, -1, 'v'), kOk);
  ASSERT_EQ(GetApplicationText('v', h(), id), kOk);
  ASSERT_EQ(GetWideStringArg(ctx(), 0, &units, &length), kOk);
  EXPECT_EQ(std::u16string(units, length), u"v2");
  PopValues(ctx(), 1);
  EXPECT_EQ(GetApplicationText('q', h(), id), kErrIllegal);

  ASSERT_EQ(PushRealScalar(ctx(), 9), kOk);
  // Storing at index 2 makes a list of three entries, with 0 and 1 filled by empty matrices.
  // Reading past the end also gives an empty matrix, not an error.
  ASSERT_EQ(SetSubplotParam(h(), 2, id), kOk);
  ASSERT_EQ(GetSubplotParam(h(), 2, id, 0), kOk);
  double v = 0;
  ASSERT_EQ(PopRealScalar(ctx(), &v), kOk);
  EXPECT_EQ(v, 9);
  ASSERT_EQ(GetSubplotParam(h(), 0, id, 0), kOk);  // padded with []
  EXPECT_EQ(Desc(0).cells, 0);
  PopValues(ctx(), 1);
  ASSERT_EQ(GetSubplotParam(h(), 5, id, 0), kOk);  // beyond the list
  EXPECT_EQ(Desc(0).cells, 0);
  PopValues(ctx(), 1);
  // The header field selects the subplot whose parameter the event variable reads, so index 2
  // yields the 9 stored above.
  WriteHeader(h(), kHdrParamSubplot, 2);
  EXPECT_EQ(Read(kVarParam), std::vector<double>{9});
}

}  // namespace
}  // namespace kx
