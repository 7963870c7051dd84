// Value display through the console hooks: the exact text of values in each
// display format, with and without a name, the previews inside lists and
// structures, the format command and disp.
//
// Where a text below is not quoted from a documented example it was worked
// out by hand from the display rules: an element of a real double row is a
// blank and the number right-aligned in digits + 5 columns (digits 0 for
// 'f' when every element is an integer below 1e7); a complex element is a
// blank and a field of 2 x digits + 8 whose two parts take (width - 2) / 2
// columns each; the rational type writes each element with a blank for a
// non-negative numerator and a blank after it; previews are left-aligned,
// without width.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/machine/frames.h"
#include "engine/values/push.h"
#include "engine/streams/rows.h"
#include "engine/status/status.h"
#include "engine/text_kernels/unicode.h"
#include "tests/engine/core/output_fixture.h"

namespace kx {
namespace {

using testing::OutputTest;

// A string of n blanks, so that expected texts can state their column counts. The count must not
// be negative, since the cast to an unsigned size would turn it into an enormous length.
std::string B(int n) { return std::string(static_cast<size_t>(n), ' '); }

// kCreation stands for the display settings written straight into the context with no call of the
// format command; the other entries reach their settings through that command, so they exercise it
// as well.
enum class Fmt { kCreation, kShort, kLong, kShortE, kShortG, kLongG, kRat };

const char* FmtName(Fmt f) {
  switch (f) {
    case Fmt::kCreation:
      return "creation settings";
    case Fmt::kShort:
      return "short";
    case Fmt::kLong:
      return "long";
    case Fmt::kShortE:
      return "short e";
    case Fmt::kShortG:
      return "short g";
    case Fmt::kLongG:
      return "long g";
    case Fmt::kRat:
      return "rat";
  }
  // Reached only by a value outside the enumeration, since the switch has a case for each
  // enumerator; a new enumerator needs its own case or failure messages show "?".
  return "?";
}

// One value with its expected output in several formats. The push must leave exactly one value on
// the stack and must be repeatable, because RunTable calls it twice for each text. The texts hold
// the complete output, including the final line end.
struct DisplayCase {
  const char* what;
  std::function<void()> push;
  std::vector<std::pair<Fmt, std::string>> texts;
};

// The engine's scalar pushes under their own names, so that the cases can
// push values with them: checked here (a push that fails fails the test).
class CheckedPushTest : public OutputTest {
 protected:
  int PushRealScalar(InterpreterContext* c, double x) { return Checked(kx::PushRealScalar(c, x)); }
  int PushComplexScalar(InterpreterContext* c, double re, double im) {
    return Checked(kx::PushComplexScalar(c, re, im));
  }
  // The answer as its number, which a case may drop: the check is here.
  static int Checked(Status status) {
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so cannot be
    // used in a function that returns int. After a failed push the test therefore goes on, and
    // later depth checks may fail too.
    EXPECT_EQ(status, kOk);
    return status.code();
  }
};

class DisplayTest : public CheckedPushTest {
 protected:
  // Puts the context into one display format whatever came before. The whole record is rewritten
  // first, which also turns loose mode off and restores the unit 'j'; without that, the result
  // would depend on which formats ran earlier, as the format command leaves some settings alone.
  void UseFormat(Fmt f) {
    // The first three fields are digits 4, type 'g' and imaginary unit 'j'. Digits 4 with 'g' is
    // also what "short g" selects, which is why both give B(9) + "5" for the number 5.
    ctx->display = DisplayFormat{4, 'g', 'j', 0, 0, 24, -1};
    switch (f) {
      case Fmt::kCreation:
        break;
      case Fmt::kShort:
        Format("short");
        break;
      case Fmt::kLong:
        Format("long");
        break;
      case Fmt::kShortE:
        Format("short", "e");
        break;
      case Fmt::kShortG:
        Format("short", "g");
        break;
      case Fmt::kLongG:
        Format("long", "g");
        break;
      case Fmt::kRat:
        Format("rat");
        break;
    }
  }

  // Displays what push leaves on the stack and returns the output.
  std::string Shown(const std::function<void()>& push, Status expectedStatus = kOk) {
    // Earlier output is dropped so that the returned string holds the text of this value alone.
    console.out.clear();
    const int depth = Depth();
    push();
    EXPECT_EQ(Depth(), depth + 1);
    EXPECT_EQ(DisplayValue(ctx, 1), expectedStatus);
    // A successful display consumes the value, while a failed one must leave it on the stack for
    // the caller. Checking the depth here covers that rule for the tests that use this helper.
    EXPECT_EQ(Depth(), expectedStatus == 0 ? depth : depth + 1);
    return console.out;
  }

  // Each case is shown by itself and as the variable x ("x =" and a line
  // end first; objects are left to their class there).
  void RunTable(const std::vector<DisplayCase>& cases) {
    // DisplayNamedValue is called with slot 1 below and takes the name from the frame, so the name
    // must be in place before the first case.
    NameSlot(1, "x");
    for (const DisplayCase& c : cases) {
      for (const auto& [fmt, text] : c.texts) {
        UseFormat(fmt);
        EXPECT_EQ(Shown(c.push), text) << c.what << " in " << FmtName(fmt);
        console.out.clear();
        // The first display consumed its value, so the named display needs a fresh one.
        c.push();
        const ValueDescriptor top = Desc(0);
        // An object is not displayed by name here, so its value is popped by hand; otherwise it
        // would stay on the stack and break the depth check of the next case.
        if (IsContainer(top) && IsObjectKind(top.aux)) {
          PopValues(ctx, 1);
          continue;
        }
        EXPECT_EQ(DisplayNamedValue(ctx, 1), kOk) << c.what << " in " << FmtName(fmt);
        // The named form is the plain text after "x =" and a line end. This holds in compact mode,
        // which UseFormat has just restored; loose mode would add empty lines.
        EXPECT_EQ(console.out, "x =\n" + text) << c.what << " named, in " << FmtName(fmt);
        EXPECT_EQ(Depth(), 0);
      }
    }
  }

  // Builds a structure on top of the stack. Each field's push puts its value above the structure,
  // and AddField then stores it under the name, so fields appear in the order given. The pushes
  // may themselves build containers, provided they leave a single value.
  void PushStruct(const std::vector<std::pair<const char*, std::function<void()>>>& fields) {
    ASSERT_EQ(PushEmptyStruct(ctx), kOk);
    for (const auto& [name, push] : fields) {
      push();
      AddField(name);
    }
  }

  // Names slot 1 of the top-level frame.
  void NameSlot(int32_t slot, const char* name) {
    // Names are fixed records of 32 bytes, so slot 1 occupies bytes 32 to 63 of the name area. The
    // offset is added to descBase before the cast to char, so it counts in units of descBase, not
    // in bytes.
    char* names = reinterpret_cast<char*>(ctx->descBase + kFrameHeaderInts + kTopLevelNames);
    // Clearing the whole record removes a longer earlier name and supplies the terminating zero,
    // which the copy below leaves out. A name must therefore have at most 31 bytes.
    std::memset(names + 32 * slot, 0, 32);
    std::memcpy(names + 32 * slot, name, std::strlen(name));
  }
};

// The number 5 shows how the width follows the digits: 'g' with 4 digits gives a blank and 9
// columns, hence B(9) before the 5; "short" drops to 0 digits for integers, a blank and 5 columns,
// hence B(5); "long g" has 15 digits, a blank and 20 columns, hence B(20). In "short e" the text
// 5.0000e0 has 8 characters, so one blank of padding follows the leading one.
TEST_F(DisplayTest, DoubleScalarsVectorsAndMatricesInEachFormat) {
  const std::vector<DisplayCase> cases = {
      {"5 (documented: a blank, then 5 right-aligned in 9 columns)",
       [&] { PushRealScalar(ctx, 5); },
       {{Fmt::kCreation, B(9) + "5\n"},
        {Fmt::kShort, B(5) + "5\n"},
        {Fmt::kLong, B(5) + "5\n"},
        {Fmt::kShortE, "  5.0000e0\n"},
        {Fmt::kShortG, B(9) + "5\n"},
        {Fmt::kLongG, B(20) + "5\n"},
        {Fmt::kRat, " 5 \n"}}},
      {"-2.5",
       [&] { PushRealScalar(ctx, -2.5); },
       {{Fmt::kShort, "   -2.5000\n"},
        {Fmt::kLong, "   -2.500000000000000\n"},
        {Fmt::kShortE, " -2.5000e0\n"},
        {Fmt::kShortG, B(6) + "-2.5\n"},
        {Fmt::kLongG, B(17) + "-2.5\n"},
        {Fmt::kRat, "-5/2 \n"}}},
      {"row [1 2 3] (documented for f: elements of width 6)",
       [&] {
         PushMatrix(1, 3, {1, 2, 3});
       },
       {{Fmt::kShort, "     1     2     3\n"},
        {Fmt::kLong, "     1     2     3\n"},
        {Fmt::kShortE, "  1.0000e0  2.0000e0  3.0000e0\n"},
        {Fmt::kShortG, B(9) + "1" + B(9) + "2" + B(9) + "3\n"},
        {Fmt::kLongG, B(20) + "1" + B(20) + "2" + B(20) + "3\n"},
        {Fmt::kRat, " 1  2  3 \n"}}},
      {"row [1 2.5] (documented for f and g)",
       [&] {
         PushMatrix(1, 2, {1, 2.5});
       },
       {{Fmt::kShort, "    1.0000    2.5000\n"}, {Fmt::kShortG, B(9) + "1" + B(7) + "2.5\n"}}},
      {"column [1; 2.5]",
       [&] {
         PushMatrix(2, 1, {1, 2.5});
       },
       {{Fmt::kShort, "    1.0000\n    2.5000\n"},
        {Fmt::kLong, "    1.000000000000000\n    2.500000000000000\n"},
        {Fmt::kShortE, "  1.0000e0\n  2.5000e0\n"},
        {Fmt::kShortG, B(9) + "1\n" + B(7) + "2.5\n"},
        {Fmt::kLongG, B(20) + "1\n" + B(18) + "2.5\n"},
        {Fmt::kRat, " 1 \n 5/2 \n"}}},
      {"matrix [1 -2; 3.5 4]",
       [&] {
         // The elements are listed row by row, so the first output line holds 1 and -2. The single
         // fraction 3.5 makes 'f' write decimals for the whole matrix, not just for its own row or
         // column.
         PushMatrix(2, 2, {1, -2, 3.5, 4});
       },
       {{Fmt::kShort, "    1.0000   -2.0000\n    3.5000    4.0000\n"},
        {Fmt::kLong,
         "    1.000000000000000   -2.000000000000000\n"
         "    3.500000000000000    4.000000000000000\n"},
        {Fmt::kShortE, "  1.0000e0 -2.0000e0\n  3.5000e0  4.0000e0\n"},
        {Fmt::kShortG, B(9) + "1" + B(8) + "-2\n" + B(7) + "3.5" + B(9) + "4\n"},
        {Fmt::kLongG, B(20) + "1" + B(19) + "-2\n" + B(18) + "3.5" + B(20) + "4\n"},
        {Fmt::kRat, " 1 -2 \n 7/2  4 \n"}}},
      {"an integer of 1e7 switches f to the digit count (documented)",
       [&] {
         // 1e7 is the first integer not below the limit, so the 4 digits stay and both elements
         // get decimals. 10000000.0000 has 13 characters and overflows its 9 columns: the number
         // is written in full and only the leading blank separates it from its neighbour.
         PushMatrix(1, 2, {1, 1e7});
       },
       {{Fmt::kShort, "    1.0000 10000000.0000\n"}}},
      {"empty [] (documented)",
       [&] { ASSERT_EQ(PushEmptyMatrix(ctx), kOk); },
       {{Fmt::kCreation, " []\n"}, {Fmt::kShort, " []\n"}, {Fmt::kRat, " []\n"}}},
  };
  RunTable(cases);
}

// With 4 digits the field is 16 wide and each part gets (16 - 2) / 2 = 7 columns, so "short g"
// writes a blank, 1 in 7 columns, " +", 2 in 7 columns and the unit. With integers, "short" has 0
// digits: width 8, parts of 3 columns. In "short e" a part such as 1.0000e0 needs 8 columns and
// overflows, which leaves no padding.
TEST_F(DisplayTest, ComplexValuesInEachFormat) {
  const std::vector<DisplayCase> cases = {
      {"1+2i",
       [&] { ASSERT_EQ(PushComplexScalar(ctx, 1, 2), 0); },
       {{Fmt::kShort, "   1 +  2j\n"},
        {Fmt::kLong, "   1 +  2j\n"},
        {Fmt::kShortE, " 1.0000e0 +2.0000e0j\n"},
        {Fmt::kShortG, B(7) + "1 +" + B(6) + "2j\n"},
        {Fmt::kLongG, B(18) + "1 +" + B(17) + "2j\n"},
        {Fmt::kRat, " 1+2j \n"}}},
      {"[1+2i, -3.5-0.5i]",
       [&] {
         // The sign of an imaginary part becomes the separator and its magnitude fills the field:
         // -0.5 gives " -" and then 0.5 right-aligned. In "rat" the unit follows the numerator, as
         // in 1j/2, not the whole fraction.
         PushMatrix(1, 2, {1, -3.5}, {2, -0.5});
       },
       {{Fmt::kShort, "  1.0000 + 2.0000j -3.5000 - 0.5000j\n"},
        {Fmt::kShortG, B(7) + "1 +" + B(6) + "2j" + B(4) + "-3.5 -" + B(4) + "0.5j\n"},
        {Fmt::kRat, " 1+2j -7/2-1j/2 \n"}}},
  };
  RunTable(cases);
}

// An array of a class other than double or char gets a line with its size and class, except for
// non-empty logical arrays; a numeric scalar carries the class word as a suffix instead. Integer
// columns depend on the class and not on the format: 5 for int8, 4 for uint8, 6 for uint16, 12 for
// int32 and 22 for int64 in these cases.
TEST_F(DisplayTest, IntegerSingleCharLogicalAndEmptyArrays) {
  const std::vector<DisplayCase> cases = {
      {"int8 [-1 5]",
       [&] {
         PushIntegers<int8_t>(1, 2, false, {-1, 5});
       },
       {{Fmt::kShort, "1x2 int8 array\n   -1    5\n"},
        {Fmt::kLongG, "1x2 int8 array\n   -1    5\n"},
        {Fmt::kRat, "1x2 int8 array\n   -1    5\n"}}},
      {"int8(-128) (documented: right-aligned in 5)",
       [&] { PushIntegers<int8_t>(1, 1, false, {-128}); },
       {{Fmt::kCreation, " -128int8\n"}}},
      {"uint16 [1 2; 300 4]",
       [&] {
         PushIntegers<uint16_t>(2, 2, true, {1, 2, 300, 4});
       },
       {{Fmt::kShort, "2x2 uint16 array\n     1     2\n   300     4\n"}}},
      {"int32(-7)",
       [&] { PushIntegers<int32_t>(1, 1, false, {-7}); },
       {{Fmt::kShortE, B(10) + "-7int32\n"}}},
      {"uint8(255)",
       [&] { PushIntegers<uint8_t>(1, 1, true, {255}); },
       {{Fmt::kShortG, " 255uint8\n"}}},
      {"int64 [-5 6]",
       [&] {
         PushIntegers<int64_t>(1, 2, false, {-5, 6});
       },
       {{Fmt::kLong, "1x2 int64 array\n" + B(20) + "-5" + B(21) + "6\n"}}},
      {"uint64 max",
       [&] { PushIntegers<uint64_t>(1, 1, true, {UINT64_MAX}); },
       {{Fmt::kShort, " 18446744073709551615uint64\n"}}},
      {"single(1.5)",
       [&] { PushSingles(1, 1, {1.5f}); },
       {{Fmt::kCreation, B(7) + "1.5single\n"},
        {Fmt::kShort, "    1.5000single\n"},
        {Fmt::kShortE, "  1.5000e0single\n"}}},
      {"single(2): integers drop the digits",
       [&] { PushSingles(1, 1, {2.0f}); },
       {{Fmt::kShort, "     2single\n"}}},
      {"single row [1.5 -2]",
       [&] {
         PushSingles(1, 2, {1.5f, -2.0f});
       },
       {{Fmt::kShortG, "1x2 single array\n" + B(7) + "1.5" + B(8) + "-2\n"}}},
      {"char row", [&] { PushText("hello"); }, {{Fmt::kShort, "hello\n"}, {Fmt::kRat, "hello\n"}}},
      {"two char rows", [&] { PushCharRows(2, 2, "abcd"); }, {{Fmt::kShort, "ab\ncd\n"}}},
      {"a char row with a line feed (documented: two output lines)",
       [&] { PushText("a\nb"); },
       {{Fmt::kShort, "a\nb\n"}}},
      {"empty char", [&] { PushText(""); }, {{Fmt::kShort, " ''\n"}}},
      {"logical [true false] (documented)",
       [&] {
         // Each logical element of an array is a blank and one letter, whereas the scalar further
         // down is the bare word "true" without a leading blank.
         PushLogicals(1, 2, {1, 0});
       },
       {{Fmt::kShort, " T F\n"}, {Fmt::kRat, " T F\n"}}},
      {"logical 2x2",
       [&] {
         PushLogicals(2, 2, {1, 0, 0, 1});
       },
       {{Fmt::kLong, " T F\n F T\n"}}},
      {"logical true (documented)", [&] { PushLogicals(1, 1, {1}); }, {{Fmt::kShort, "true\n"}}},
      {"empty logical",
       [&] { PushLogicals(0, 0, {}); },
       {{Fmt::kShort, "0x0 logical array\n []\n"}}},
      {"empty int8",
       [&] { PushIntegers<int8_t>(0, 0, false, {}); },
       {{Fmt::kShort, "0x0 int8 array\n []\n"}}},
      {"empty single", [&] { PushSingles(0, 0, {}); }, {{Fmt::kShortG, "0x0 single array\n []\n"}}},
  };
  RunTable(cases);
}

TEST_F(DisplayTest, ListsAndStructuresPreviewTheirElements) {
  // Pushes eight values and gathers them into one list, first pushed first. A failed ASSERT inside
  // a lambda leaves the lambda alone, so after one the list would be built from too few values and
  // the depth check in Shown would fail as well.
  auto pushList = [&] {
    PushRealScalar(ctx, 2.5);
    PushText("ab");
    PushMatrix(1, 2, {1, 2});
    PushIntegers<int8_t>(1, 1, false, {5});
    PushLogicals(1, 1, {1});
    ASSERT_EQ(PushEmptyList(ctx), kOk);
    ASSERT_EQ(PushEmptyMatrix(ctx), kOk);
    ASSERT_EQ(PushComplexScalar(ctx, 1, 2), 0);
    MakeListOf(8);
  };
  // The six middle previews are the same in all six formats: quoted text, sizes, an integer, a
  // logical and empty containers. The first and last elements are spelled out in each case because
  // their numbers follow the format.
  const std::string rest = ",'ab',real 1x2,5int8,true,{},[],";
  auto pushStruct = [&] {
    PushStruct({{"a", [&] { PushRealScalar(ctx, 2.5); }},
                {"b", [&] { PushText("hello"); }},
                {"c",
                 [&] {
                   PushRealScalar(ctx, 1);
                   MakeListOf(1);
                 }},
                {"d", [&] {
                   const int32_t dims[2] = {2, 3};
                   ASSERT_EQ(PushEmptyCellArray(ctx, 2, dims), kOk);
                 }}});
  };
  // Fields b, c and d look alike in all formats. A container inside a field is named by its kind,
  // or by size and kind for the cell array, and its elements are not opened.
  const std::string fields = "b: 'hello'\nc: list\nd: 2x3 cell array\n";
  const std::vector<DisplayCase> cases = {
      {"list",
       pushList,
       {{Fmt::kShort, " {2.5000" + rest + "1+2j}\n"},
        {Fmt::kLong, " {2.500000000000000" + rest + "1+2j}\n"},
        {Fmt::kShortE, " {2.5000e0" + rest + "1.0000e0+2.0000e0j}\n"},
        {Fmt::kShortG, " {2.5" + rest + "1+2j}\n"},
        {Fmt::kLongG, " {2.5" + rest + "1+2j}\n"},
        {Fmt::kRat, " {5/2" + rest + "1+2j}\n"}}},
      {"structure",
       pushStruct,
       {{Fmt::kShort, "a: 2.5000\n" + fields},
        {Fmt::kLong, "a: 2.500000000000000\n" + fields},
        {Fmt::kShortE, "a: 2.5000e0\n" + fields},
        {Fmt::kShortG, "a: 2.5\n" + fields},
        {Fmt::kLongG, "a: 2.5\n" + fields},
        {Fmt::kRat, "a: 5/2\n" + fields}}},
      {"{1,'ab',[1,2]} (documented)",
       [&] {
         PushRealScalar(ctx, 1);
         PushText("ab");
         PushMatrix(1, 2, {1, 2});
         MakeListOf(3);
       },
       {{Fmt::kCreation, " {1,'ab',real 1x2}\n"}, {Fmt::kShort, " {1,'ab',real 1x2}\n"}}},
      {"a = 1, b = 'hello' (documented)",
       [&] {
         PushStruct({{"a", [&] { PushRealScalar(ctx, 1); }}, {"b", [&] { PushText("hello"); }}});
       },
       {{Fmt::kCreation, "a: 1\nb: 'hello'\n"}}},
      {"char previews: 21 columns and a line feed (documented)",
       [&] {
         // The 21 characters are too long for a quoted preview, so the size and class replace
         // them. The line feed of the second text becomes '?', which keeps the list on one output
         // line.
         PushText("abcdefghijklmnopqrstu");
         PushText("a\nb");
         PushText("");
         MakeListOf(3);
       },
       {{Fmt::kShort, " {1x21 char array,'a?b',''}\n"}}},
      {"previews of other kinds",
       [&] {
         PushSingles(1, 1, {1.5f});
         // A single nonzero imaginary part, here that of the last element, is enough to make the
         // whole array complex in its preview.
         PushSingles(1, 4, {1, 2, 3, 4}, {0, 0, 0, 1});
         PushIntegers<uint16_t>(1, 1, true, {7});
         PushIntegers<int8_t>(2, 3, false, {1, 2, 3, 4, 5, 6});
         PushLogicals(0, 0, {});
         PushMatrix(2, 2, {1, 2, 3, 4}, {1, 1, 1, 1});
         ASSERT_EQ(PushNull(ctx), kOk);
         PushFunctionReference("sin");
         PushRealScalar(ctx, 1);
         // Wraps just the number 1 on top of the stack, so the count for the outer list stays at
         // ten: nine values or containers up to this point and the empty structure pushed next.
         MakeListOf(1);
         ASSERT_EQ(PushEmptyStruct(ctx), kOk);
         MakeListOf(10);
       },
       {{Fmt::kShortG,
         " {1.5single,1x4 complex single array,7uint16,2x3 int8 array,0x0 logical array,"
         "complex 2x2,null,@sin,list,struct}\n"}}},
  };
  RunTable(cases);
}

// Covers values whose text comes from their kind or size more than from numbers. The leading blank
// is part of the expected text for {} and the empty structure, but null, function references and
// size lines start in the first column.
TEST_F(DisplayTest, ContainersWithoutElementsAndOtherBlocks) {
  const std::vector<DisplayCase> cases = {
      {"{} (documented)", [&] { ASSERT_EQ(PushEmptyList(ctx), kOk); }, {{Fmt::kShort, " {}\n"}}},
      {"empty structure (documented)",
       [&] { ASSERT_EQ(PushEmptyStruct(ctx), kOk); },
       {{Fmt::kShort, " (empty struct)\n"}}},
      {"2x3 cell array (documented)",
       [&] {
         const int32_t dims[2] = {2, 3};
         ASSERT_EQ(PushEmptyCellArray(ctx, 2, dims), kOk);
       },
       {{Fmt::kShort, "2x3 cell array\n"}}},
      {"structure array of two structures with 3 fields",
       [&] {
         for (int k = 0; k < 2; ++k) {
           PushStruct({{"a", [&] { PushRealScalar(ctx, 1); }},
                       {"b", [&] { PushRealScalar(ctx, 2); }},
                       {"c", [&] { PushRealScalar(ctx, 3); }}});
         }
         MakeListOf(2);
         // The conversion takes a list of structures with the same field names. Two structures
         // make a column, so the size is 2x1, and the 3 counts field names rather than the 6
         // stored values.
         ASSERT_EQ(StructListToStructArray(ctx), kOk);
       },
       {{Fmt::kShort, "2x1 struct array (3 fields)\n"}}},
      {"null", [&] { ASSERT_EQ(PushNull(ctx), kOk); }, {{Fmt::kShort, "null\n"}}},
      {"function reference", [&] { PushFunctionReference("sin"); }, {{Fmt::kShort, "@sin\n"}}},
      {"object of a user class",
       [&] {
         PushStruct({{"x", [&] { PushRealScalar(ctx, 1); }}});
         // Replacing the kind word of the structure with a class key turns it into an object
         // without any class being defined. Its fields stay as they are, so the display writes the
         // class line first and then the usual field lines.
         DescAt(ctx, 0)->aux = Key("Point");
       },
       {{Fmt::kCreation, " Point object\nx: 1\n"}}},
      {"value sequence",
       [&] {
         PushRealScalar(ctx, 1);
         PushText("x");
         MakeListOf(2);
         // The same two elements as a list, but marked as a value sequence: the previews are
         // joined by commas without braces or the leading blank.
         DescAt(ctx, 0)->aux = kContValueSequence;
       },
       {{Fmt::kShort, "1,'x'\n"}}},
      {"2x2x2 array (documented)",
       [&] {
         // The elements are given page by page and row by row within a page, so 1 to 4 fill the
         // first page. The page lines count from 1.
         PushDoubleArray({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
       },
       {{Fmt::kCreation, "2x2x2 array\n(:,:,1) =\n" + B(9) + "1" + B(9) + "2\n" + B(9) + "3" +
                             B(9) + "4\n(:,:,2) =\n" + B(9) + "5" + B(9) + "6\n" + B(9) + "7" +
                             B(9) + "8\n"}}},
      {"4-dimensional array: header only (documented)",
       [&] {
         PushDoubleArray({2, 1, 1, 2}, {1, 2, 3, 4});
       },
       {{Fmt::kShort, "2x1x1x2 array\n"}}},
  };
  RunTable(cases);
}

// Type '+' writes one character per element with no column padding: '+', '-', or a blank for zero,
// so [1 -2 0] ends in a blank before the line end. The "int" types have 0 digits and thus a blank
// and 5 columns, so 0xff gets two blanks in front; "bank" has 2 digits, a blank and 7 columns.
TEST_F(DisplayTest, OtherTypeLettersWriteTheirOwnForms) {
  struct Case {
    const char* keyword;
    const char* qualifier;
    std::function<void()> push;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"+", nullptr,
       [&] {
         PushMatrix(1, 3, {1, -2, 0});
       },
       "+- \n"},                                                     // documented
      {"+", nullptr, [&] { PushComplexScalar(ctx, 0, 1); }, "I\n"},  // documented
      {"+", nullptr,
       [&] {
         PushIntegers<int8_t>(1, 3, false, {-1, 0, 5});
       },
       "1x3 int8 array\n- +\n"},
      {"+", nullptr,
       [&] {
         PushLogicals(1, 2, {1, 0});
       },
       "+ \n"},
      {"int", "x", [&] { PushRealScalar(ctx, 255); }, "  0xff\n"},       // documented
      {"int", nullptr, [&] { PushRealScalar(ctx, -2.7); }, "    -2\n"},  // documented
      {"int", "u", [&] { PushRealScalar(ctx, -1); }, "  18446744073709551615\n"},
      {"int", "x",
       [&] {
         // The bits are read in the element's own 8-bit width, so -1 becomes 0xff rather than
         // sixteen hexadecimal digits.
         PushIntegers<int8_t>(1, 2, false, {-1, 5});
       },
       "1x2 int8 array\n 0xff  0x5\n"},  // documented
      {"int", "b", [&] { PushIntegers<uint8_t>(1, 1, true, {5}); }, "      0b101uint8\n"},
      {"bank", nullptr, [&] { PushRealScalar(ctx, 2.5); }, "    2.50\n"},
  };
  for (const Case& c : cases) {
    ctx->display = DisplayFormat{4, 'g', 'j', 0, 0, 24, -1};
    Format(c.keyword, c.qualifier);
    EXPECT_EQ(Shown(c.push), c.text) << c.keyword << " " << (c.qualifier ? c.qualifier : "");
  }
}

TEST_F(DisplayTest, NamedValuesWithAndWithoutNamesInCompactAndLooseModes) {
  NameSlot(1, "x");
  struct Case {
    bool loose;
    int32_t slot;
    std::string text;
  } cases[] = {
      {false, 1, "x =\n" + B(9) + "5\n"},
      {true, 1, "\nx =\n\n" + B(9) + "5\n\n"},  // documented
      {false, 2, "??? =\n" + B(9) + "5\n"},     // documented
      {false, 0, "ans =\n" + B(9) + "5\n"},
  };
  for (const Case& c : cases) {
    ctx->display.loose = c.loose;
    console.out.clear();
    ASSERT_EQ(PushRealScalar(ctx, 5), 0);
    EXPECT_EQ(DisplayNamedValue(ctx, c.slot), kOk);
    EXPECT_EQ(console.out, c.text);
    EXPECT_EQ(Depth(), 0);
  }
  ctx->display.loose = 1;
  UseFormat(Fmt::kShort);
  // Loose mode has to be set after UseFormat, which rewrites the whole display record and with it
  // clears this flag.
  ctx->display.loose = 1;
  console.out.clear();
  PushMatrix(1, 2, {1, 2});
  EXPECT_EQ(DisplayNamedValue(ctx, 1), kOk);
  EXPECT_EQ(console.out, "\nx =\n\n     1     2\n\n");
}

// In loose mode an empty line comes before the size line, between the two pages and after the last
// page; no empty line separates a page line from its rows.
TEST_F(DisplayTest, LooseModeSeparatesPagesAndObjectsGoToTheirClass) {
  ctx->display.loose = 1;
  EXPECT_EQ(Shown([&] {
              PushDoubleArray({1, 1, 2}, {1, 2});
            }),
            "\n1x1x2 array\n(:,:,1) =\n" + B(9) + "1\n\n(:,:,2) =\n" + B(9) + "2\n\n");
  ctx->display.loose = 0;
  NameSlot(1, "p");
  console.out.clear();
  PushStruct({{"x", [&] { PushRealScalar(ctx, 1); }}});
  DescAt(ctx, 0)->aux = Key("Point");
  // The name line is written before the object is handed on, so "p =" is already out when the call
  // fails. The object stays on the stack, as after other failed displays.
  EXPECT_EQ(DisplayNamedValue(ctx, 1), kErrWrongArgType);
  EXPECT_EQ(console.out, "p =\n");
  EXPECT_EQ(Depth(), 1);
}

// Loose mode is on to show that not even its empty lines are written for a void value. Shown also
// checks that the value is gone from the stack.
TEST_F(DisplayTest, VoidIsRemovedSilently) {
  ctx->display.loose = 1;
  EXPECT_EQ(Shown([&] { ASSERT_EQ(PushVoid(ctx), kOk); }), "");
}

TEST_F(DisplayTest, LongRowsAreWrittenWholeAcrossFlushes) {
  // About 400 data cells: the row takes 300, the line buffer what is left.
  testing::ContextBlock small(kContextRecordBytes + 25600);
  // Later steps use the context pointer, so a block that was not set up must end the test here.
  ASSERT_EQ(small.status, kOk);
  testing::CapturedConsole c;
  ASSERT_EQ(c.Install(small.ctx), kOk);
  InterpreterContext* x = small.ctx;
  const int32_t n = 300;
  double* re = nullptr;
  ASSERT_EQ(AllocMatrix(x, 1, n, &re, nullptr), kOk);
  std::string expected;
  for (int32_t k = 0; k < n; ++k) {
    re[k] = k;
    std::string digits = std::to_string(k);
    // The new context has the creation settings, type 'g' with 4 digits, so each number takes a
    // blank and 9 columns: 10 characters, and 3000 for the row.
    expected += B(10 - static_cast<int>(digits.size())) + digits;
  }
  // Guards the premise of the test: the free memory, at 8 bytes per cell, must be smaller than the
  // text, so the row cannot be held in one buffer and has to go out in several pieces. If the
  // block size or the memory layout changes and this fails, adjust the block or the row length.
  ASSERT_LT(int64_t{FreeDataCells(x)} * 8, static_cast<int64_t>(expected.size()));
  EXPECT_EQ(DisplayValue(x, 1), kOk);
  EXPECT_EQ(c.out, expected + "\n");
}

// A write hook that fails for descriptor 1 and declines all others. Declining is what lets the
// request go on to the console hook that the fixture installed.
Status FailingWrite(InterpreterContext*, FileDescriptor fd, const char*, int32_t, void*) {
  return fd == 1 ? kErrIoErr : kCtlHookNotMine;
}

TEST_F(DisplayTest, StreamErrorsPassThroughAndKeepTheValue) {
  // The empty second record ends the table; without it the library would have no visible end.
  BuiltinRecord table[2] = {MakeWriteHookRecord(&FailingWrite, nullptr, kLineEndLF), {}};
  ASSERT_EQ(InstallBuiltinLibrary(ctx, table), kOk);
  PushMatrix(1, 2, {1, 2});
  EXPECT_EQ(DisplayValue(ctx, 1), kErrIoErr);
  // The failed write must not consume the matrix, and the next call relies on this by displaying
  // the same value on descriptor 2.
  EXPECT_EQ(Depth(), 1);
  EXPECT_EQ(DisplayValue(ctx, 2), kOk);  // other descriptors still reach the console
  EXPECT_EQ(console.err, B(9) + "1" + B(9) + "2\n");
}

// A break request that is pending at each check, so the display stops at the first point where it
// asks.
bool AlwaysBreak(void*) { return true; }

TEST_F(DisplayTest, ABreakStopsAfterTheFirstRowAndKeepsTheValue) {
  PushMatrix(2, 1, {1, 2});
  ctx->breakCheck = &AlwaysBreak;
  // The check comes after a row has been written, so the first of the two rows appears complete
  // and the second not at all. The status is passed on and the value is kept, so a caller has to
  // remove it.
  EXPECT_EQ(DisplayValue(ctx, 1), kCtlHalted);
  ctx->breakCheck = nullptr;
  EXPECT_EQ(console.out, B(9) + "1\n");
  EXPECT_EQ(Depth(), 1);
}

// An unknown descriptor is refused with the value still on the stack. Descriptor 1 is judged by
// where it is redirected: with the target 9 it is refused just like 9 itself, but once the copy
// flag is set it is accepted although the target is unchanged.
TEST_F(DisplayTest, DescriptorsMustBeAcceptedBeforeAnythingIsWritten) {
  PushRealScalar(ctx, 1);
  EXPECT_EQ(DisplayValue(ctx, 9), kErrBadFileID);
  EXPECT_EQ(Depth(), 1);
  EXPECT_EQ(CheckOutputDescriptor(ctx, 2), kOk);
  ctx->stdoutTarget = 9;
  EXPECT_EQ(CheckOutputDescriptor(ctx, 1), kErrBadFileID);
  ctx->stdoutCopy = 1;
  EXPECT_EQ(CheckOutputDescriptor(ctx, 1), kOk);
}

TEST_F(DisplayTest, DispTakesOneValueAndTheDescriptorArgument) {
  PushRealScalar(ctx, 5);
  ASSERT_EQ(PushNamedArgKey(ctx, ctx->keyFd), kOk);
  PushRealScalar(ctx, 2);
  // The arguments are the value, the descriptor key and the number 2, so the count is 3. With 0
  // outputs requested nothing is left on the stack.
  EXPECT_EQ(disp(ctx, 3, 0), kOk);
  EXPECT_EQ(console.err, B(9) + "5\n");
  EXPECT_EQ(console.out, "");
  EXPECT_EQ(Depth(), 0);

  PushRealScalar(ctx, 5);
  // With -1 outputs requested, the call replaces its argument by a void value instead of leaving
  // the stack empty, and the caller must pop it.
  EXPECT_EQ(disp(ctx, 1, -1), kOk);
  EXPECT_EQ(Desc(0).flags, kFlagVoid);
  PopValues(ctx, 1);

  PushRealScalar(ctx, 5);
  ASSERT_EQ(PushNamedArgKey(ctx, Key("other")), kOk);
  PushRealScalar(ctx, 2);
  // A failed call leaves its arguments in place, so all three are popped here before the next part
  // starts.
  EXPECT_EQ(disp(ctx, 3, 0), kErrUnknownNamedArg);
  PopValues(ctx, 3);

  PushRealScalar(ctx, 5);
  PushRealScalar(ctx, 6);
  // A second value without the descriptor key is refused, not taken as a descriptor. The call with
  // no arguments does not touch the two values still on the stack, so they are popped once, after
  // both calls.
  EXPECT_EQ(disp(ctx, 2, 0), kErrBadArg);
  EXPECT_EQ(disp(ctx, 0, 0), kErrBadArg);
  PopValues(ctx, 2);

  PushStruct({});
  DescAt(ctx, 0)->aux = Key("Point");
  EXPECT_EQ(disp(ctx, 1, 0), kErrWrongArgType);
}

// Runs the command on zero, one or two words. No word at all acts like "short". A qualifier is
// accepted with some keywords alone: "eng" works with "long" and "bank" but not with "int", and
// "compact" and "i" take none of those tried here.
TEST_F(DisplayTest, FormatKeywordsSetDigitsTypeUnitAndSpacing) {
  struct Case {
    const char* keyword;
    const char* qualifier;
    Status status;
    int32_t digits;
    char type;
  } cases[] = {
      {nullptr, nullptr, kOk, 4, 'f'},
      {"short", nullptr, kOk, 4, 'f'},
      {"long", nullptr, kOk, 15, 'f'},
      {"short", "e", kOk, 4, 'e'},  // documented
      {"long", "g", kOk, 15, 'g'},
      {"long", "eng", kOk, 15, 'n'},  // documented
      {"int", nullptr, kOk, 0, 'd'},
      {"int", "x", kOk, 0, 'x'},  // documented
      {"bank", nullptr, kOk, 2, 'F'},
      {"bank", "eng", kOk, 2, 'e'},  // documented
      {"rat", nullptr, kOk, 4, '/'},
      {"rat", "g", kOk, 4, '/'},
      {"+", nullptr, kOk, 4, '+'},
      {"int", "eng", kErrUnknownOpt, 7, 'z'},    // documented
      {"compact", "e", kErrUnknownOpt, 7, 'z'},  // documented
      {"short", "x", kErrUnknownOpt, 7, 'z'},
      {"Short", nullptr, kErrUnknownOpt, 7, 'z'},  // case-sensitive
      {"i", "e", kErrUnknownOpt, 7, 'z'},
  };
  for (const Case& c : cases) {
    // Digits 7 and type 'z' are not produced by any accepted row, so finding them again after a
    // refused call proves that the command changed neither field before failing.
    ctx->display = DisplayFormat{7, 'z', 'j', 0, 0, 24, -1};
    int n = 0;
    for (const char* text : {c.keyword, c.qualifier}) {
      if (text == nullptr) continue;
      ASSERT_EQ(PushStringFromBytes(ctx, -1, text), kOk);
      ++n;
    }
    EXPECT_EQ(format(ctx, n, 0), c.status) << (c.keyword ? c.keyword : "()");
    EXPECT_EQ(ctx->display.digits, c.digits) << (c.keyword ? c.keyword : "()");
    EXPECT_EQ(ctx->display.type, c.type) << (c.keyword ? c.keyword : "()");
    EXPECT_EQ(ctx->display.imagUnit, 'j');
    EXPECT_EQ(ctx->display.loose, 0);
    // A refused call leaves its words on the stack, while a successful one consumes them; in both
    // cases the depth must be 0 afterwards.
    if (c.status != 0) PopValues(ctx, n);
    EXPECT_EQ(Depth(), 0);
  }
  Format("loose");
  EXPECT_EQ(ctx->display.loose, 1);
  Format("i");
  EXPECT_EQ(ctx->display.imagUnit, 'i');
  // Digits and type are independent of spacing and unit: "long" must keep the loose mode and the
  // 'i' set just before it.
  Format("long");
  EXPECT_EQ(ctx->display.loose, 1);
  EXPECT_EQ(ctx->display.imagUnit, 'i');
  Format("compact");
  EXPECT_EQ(ctx->display.loose, 0);
}

TEST(DescribeValueTypeTest, SizesAndClassWords) {
  struct Case {
    int type;
    bool isUnsigned, isComplex, isLogical, isChar;
    std::vector<int32_t> dims;
    int fields;
    const char* text;
  } cases[] = {
      {1, false, false, false, false, {2, 3}, -1, "2x3 int8 array"},  // documented
      {0, false, false, false, false, {2, 2, 2}, -1, "2x2x2 array"},  // documented
      {-1, false, true, false, false, {1, 4}, -1, "1x4 complex single array"},
      {1, true, false, true, false, {0, 0}, -1, "0x0 logical array"},
      {-2, false, false, false, false, {2, 3}, -1, "2x3 cell array"},
      {-3, false, false, false, false, {1, 2}, 3, "1x2 struct array (3 fields)"},
      {-3, false, false, false, false, {1, 1}, 1, "1x1 struct array (1 field)"},
      {2, true, false, false, true, {1, 21}, -1, "1x21 char array"},
      {8, true, false, false, false, {1, 1}, -1, "uint64 number"},
      {1, true, false, true, false, {1, 1}, -1, "logical value"},
      {0, false, true, false, false, {1, 1}, -1, "complex number"},
      {3, false, false, false, false, {-1, 2}, -1, "-1x2 ??? array"},
  };
  for (const Case& c : cases) {
    char line[64];
    int position = 0;
    const DescribedType t{.type = c.type,
                          .isUnsigned = c.isUnsigned,
                          .isComplex = c.isComplex,
                          .isLogical = c.isLogical,
                          .isChar = c.isChar,
                          .ndims = static_cast<int>(c.dims.size()),
                          .dims = c.dims.data(),
                          .fieldCount = c.fields};
    // The text is appended at position, which moves to the end of what was written. The comparison
    // therefore uses that length and does not expect a terminating zero.
    DescribeValueType(line, position, 64, t);
    EXPECT_EQ(std::string(line, static_cast<size_t>(position)), c.text);
  }
  char line[40];
  int position = 20;  // 20 bytes left: two dimensions fit, then "x..."
  const int32_t dims[3] = {123456, 123456, 3};
  const DescribedType threeDims{.ndims = 3, .dims = dims};
  DescribeValueType(line, position, 40, threeDims);
  // Two dimensions with their separators take 14 bytes and the dots 3, so 17 of the 20 bytes are
  // used. The third dimension and the class word are dropped.
  EXPECT_EQ(std::string(line + 20, 17), "123456x123456x...");
  position = 21;
  DescribeValueType(line, position, 40, threeDims);
  EXPECT_EQ(position, 21);  // fewer than 20 bytes: nothing
}

class RationalTest : public CheckedPushTest {};

// The fourth argument asks for a blank in front of a positive number, so that it lines up with a
// negative one; zero gets no blank even then. A zero real part is left out when there is an
// imaginary part, so 0.4i is 2j/5 and not 0+2j/5.
TEST_F(RationalTest, FormatRationalTexts) {
  struct Case {
    double re, im;
    bool space;
    const char* text;
  } cases[] = {
      {0, 0, true, "0"},                  // documented
      {-0.5, 0, true, "-1/2"},            // documented
      {0.5, 0, true, " 1/2"},             // documented
      {1.0 / 3, 0.4, false, "1/3+2j/5"},  // documented
      {0, 0.4, false, "2j/5"},            // documented
      {0, -0.25, false, "-1j/4"},         // documented
      {3, -2, false, "3-2j"},
  };
  for (const Case& c : cases) {
    char line[64];
    int position = 0;
    FormatRational(ctx, line, position, c.space, 64, c.re, c.im, -1);
    EXPECT_EQ(std::string(line, static_cast<size_t>(position)), c.text);
  }
}

TEST_F(RationalTest, ApproximationsStopAtTheToleranceOrWhenTheExpansionEnds) {
  double terms[kRatBuiltinTerms];
  double p = 0, q = 0;
  const double pi = 3.14159265358979323846;
  // The fractions for pi run 3, 22/7, 333/106, 355/113. The tolerance is about 3.1e-6: 333/106 is
  // off by about 8.3e-5 and is not enough, 355/113 is off by about 2.7e-7 and ends the search.
  RationalApproximation(terms, kRatBuiltinTerms, pi, 1e-6 * pi, &p, &q);
  EXPECT_EQ(p, 355);
  EXPECT_EQ(q, 113);
  RationalApproximation(terms, kRatBuiltinTerms, -0.5, 0, &p, &q);  // the expansion ends
  // The sign belongs to the numerator and the denominator stays positive.
  EXPECT_EQ(p, -1);
  EXPECT_EQ(q, 2);
  // Room for one term allows just the nearest integer, even though a tolerance of 0 has not been
  // met.
  RationalApproximation(terms, 1, pi, 0, &p, &q);
  EXPECT_EQ(p, 3);
  EXPECT_EQ(q, 1);
  RationalApproximation(terms, kRatBuiltinTerms, 1e300, 0, &p, &q);
  // A huge integral value is its own numerator; the result is exact and does not overflow while
  // the fraction is built.
  EXPECT_EQ(p, 1e300);
  EXPECT_EQ(q, 1);
}

// One requested output is the fraction already divided; two outputs are the numerator and
// denominator as separate values. The comparisons are exact because the expected side performs the
// same division, such as 355.0 / 113.0.
TEST_F(RationalTest, RatBuiltin) {
  PushRealScalar(ctx, 0.75);
  ASSERT_EQ(rat(ctx, 1, 1), kOk);
  double x = 0;
  ASSERT_EQ(PopRealScalar(ctx, &x), kOk);
  EXPECT_EQ(x, 0.75);

  PushRealScalar(ctx, 0.75);
  ASSERT_EQ(rat(ctx, 1, 2), kOk);
  ASSERT_EQ(Depth(), 2);
  ASSERT_EQ(PopRealScalar(ctx, &x), kOk);
  EXPECT_EQ(x, 3);  // numerator on top
  ASSERT_EQ(PopRealScalar(ctx, &x), kOk);
  EXPECT_EQ(x, 4);

  const double pi = 3.14159265358979323846;
  PushRealScalar(ctx, pi);
  ASSERT_EQ(rat(ctx, 1, 1), kOk);
  ASSERT_EQ(PopRealScalar(ctx, &x), kOk);
  EXPECT_EQ(x, 355.0 / 113.0);

  PushRealScalar(ctx, pi);  // a coarse tolerance, given by name
  ASSERT_EQ(PushNamedArgKey(ctx, ctx->keyTol), kOk);
  PushRealScalar(ctx, 0.01);
  ASSERT_EQ(rat(ctx, 3, 1), kOk);
  ASSERT_EQ(PopRealScalar(ctx, &x), kOk);
  // 3 is off by about 0.14, more than 0.01, while 22/7 is off by about 0.0013, so the search stops
  // one step earlier than with the default tolerance.
  EXPECT_EQ(x, 22.0 / 7.0);

  PushMatrix(1, 2, {0.5, -1.25});  // tolerance as second argument
  // The tolerance applies to each element by itself. For 0.5 no integer is within 0.3, so it
  // becomes 1/2; -1.25 is 0.25 away from -1, so it becomes -1/1. The numerators {1, -1} are popped
  // first and the denominators {2, 1} after them.
  PushRealScalar(ctx, 0.3);
  ASSERT_EQ(rat(ctx, 2, 2), kOk);
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  ASSERT_EQ(PopMatrix(ctx, &rows, &cols, &re, nullptr), kOk);
  EXPECT_EQ(std::vector<double>(re, re + 2), (std::vector<double>{1, -1}));
  ASSERT_EQ(PopMatrix(ctx, &rows, &cols, &re, nullptr), kOk);
  EXPECT_EQ(std::vector<double>(re, re + 2), (std::vector<double>{2, 1}));

  EXPECT_EQ(rat(ctx, 0, 1), kErrTooFewArgin);
  for (int k = 0; k < 3; ++k) PushRealScalar(ctx, 1);
  EXPECT_EQ(rat(ctx, 3, 1), kErrTooManyArgin);
  // The refused call has left its three arguments on the stack.
  PopValues(ctx, 3);
}

// The size passed in counts the terminating zero, but the returned length does not. With CR LF and
// 3 bytes, "a" fits, but the line ending and the zero would need 4 bytes in all, so the call
// returns false with the length 1. A line ending is not split: no lone CR is written.
TEST_F(RationalTest, EncodeWideTextTurnsLineFeedsIntoTheLineEnding) {
  struct Case {
    uint8_t mode;
    int32_t size;
    bool fits;
    std::string bytes;
  } cases[] = {
      {kLineEndCRLF, 16, true, std::string("a\r\nb")},  // documented
      {kLineEndLF, 16, true, "a\nb"},
      {kLineEndCR, 16, true, "a\rb"},
      {kLineEndCRLF, 3, false, "a"},  // CR LF and the terminator do not fit
  };
  for (const Case& c : cases) {
    uint8_t dest[16];
    // The filler is not zero, so finding a zero after the text proves that the call wrote the
    // terminator, also when the text did not fit.
    std::memset(dest, 0x55, sizeof dest);
    int32_t n = -1;
    EXPECT_EQ(EncodeWideText(ctx, c.mode, u"a\nb", 3, dest, c.size, &n), c.fits);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dest), static_cast<size_t>(n)), c.bytes);
    EXPECT_EQ(dest[n], 0);
  }
  ctx->charEncoder = &Utf8CharEncoder;
  // Eight units make the array 16 bytes long, matching the size passed when it also serves as the
  // destination. The first character takes two bytes in UTF-8, so the length in bytes differs from
  // the number of units.
  char16_t text[8] = {u'\u00e9', u'\n', u'x'};
  uint8_t dest[16];
  int32_t n = 0;
  EXPECT_TRUE(EncodeWideText(ctx, kLineEndLF, text, 3, dest, 16, &n));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dest), static_cast<size_t>(n)), "\xc3\xa9\nx");
  // In place: the units move to the end of the buffer first.
  n = 0;
  // Source and destination are the same memory, so the text can be encoded this way just once:
  // afterwards the array holds bytes, not units. The result takes 5 bytes and the zero.
  EXPECT_TRUE(EncodeWideText(ctx, kLineEndCRLF, text, 3, reinterpret_cast<uint8_t*>(text), 16, &n));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n)), "\xc3\xa9\r\nx");
  ctx->charEncoder = nullptr;
}

}  // namespace
}  // namespace kx
