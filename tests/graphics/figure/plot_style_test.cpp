// Plot styles: style strings and their elements, colour names and colour
// values, style structures, and the figure-style builtins on the default
// style, a window's style and a subplot-style record.
#include "graphics/figure/plot_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/framework/window_records.h"
#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/figure_style.h"
#include "lib/figure_records/subplot_record.h"
#include "tests/app/framework/framework_fixture.h"

namespace kx {
namespace {

// Checks how style strings, colour values, structures and builtin calls turn into style records,
// and how those records read back. The string tests call the parsers directly through Apply and
// Count. The fixture tests push values onto the machine stack, call a parser or builtin, and
// inspect argument 0, the top of that stack. A successful builtin call replaces its arguments with
// its result, while a refused one leaves them for the test to pop, so each test keeps its own
// count of the stack. The later tests also read the header, window and display list, where the
// styles are kept.
bool SameColor(const Rgba& c, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return c.r == r && c.g == g && c.b == b && c.a == a;
}

// Passes the same record as base and as output, so whatever the string does not mention keeps its
// default. A failed parse is reported with the text, but the record is still returned and the test
// goes on.
StyleRecord Apply(const char* text, int element = 0) {
  StyleRecord s;
  InitDefaultStyle(&s);
  EXPECT_EQ(ParseStyleElement(text, static_cast<int32_t>(std::strlen(text)), element, &s, &s), kOk)
      << text;
  return s;
}

// Element -1 with no output record only counts the elements. The status is returned rather than
// expected, so that refused strings can be tested too.
Status Count(const char* text, int32_t* count) {
  return ParseStyleString(text, static_cast<int32_t>(std::strlen(text)), -1, count, nullptr);
}

TEST(StyleStrings, ColoursThicknessAndMarkers) {
  StyleRecord s = Apply("R");
  EXPECT_TRUE(SameColor(s.color, 255, 0, 0));
  // The mask covers both bits, so this demands that the capital letter sets the thick flag and
  // that naming a colour clears the default-colour flag.
  EXPECT_EQ(s.flags & (kStyleThick | kStyleDefaultColor), kStyleThick);
  EXPECT_EQ(s.lineStyle, '_');
  // With a capital colour the 'n' line style comes out as '_', while the lower-case "rn" keeps it.
  EXPECT_EQ(Apply("Rn").lineStyle, '_');
  EXPECT_EQ(Apply("rn").lineStyle, 'n');
  s = Apply("o");
  EXPECT_EQ(s.marker, 'o');
  // A marker alone switches the line off: style 0 means no line, not the default '_'.
  EXPECT_EQ(s.lineStyle, 0);
  EXPECT_EQ(s.flags & kStyleDefaultColor, kStyleDefaultColor);
  s = Apply("ro");
  // With a marker and no line, the colour goes to the marker edge and the line colour stays black,
  // yet the default-colour flag is cleared because a colour was named.
  EXPECT_TRUE(SameColor(s.markerEdgeColor, 255, 0, 0));
  EXPECT_TRUE(SameColor(s.color, 0, 0, 0));
  EXPECT_EQ(s.flags & kStyleDefaultColor, 0);
  EXPECT_EQ(Apply("<").marker, 'd');
  EXPECT_EQ(Apply("rf").flags, kStyleFill);
  EXPECT_EQ(Apply("f").flags, kStyleFill | kStyleDefaultColor);
  EXPECT_EQ(Apply("Gs").flags, kStyleStairs | kStyleThick);
  s = Apply("t");
  // Stems without a named marker get 'o' as theirs.
  EXPECT_EQ(s.marker, 'o');
  EXPECT_EQ(s.flags, kStyleStems);
}

TEST(StyleStrings, HexadecimalColours) {
  // Three digits are doubled one by one, so f00 becomes ff0000. Eight digits carry alpha last: 80
  // is 128.
  EXPECT_TRUE(SameColor(Apply("h(f00)").color, 255, 0, 0));
  EXPECT_TRUE(SameColor(Apply("h(ff000080)").color, 255, 0, 0, 128));
  EXPECT_TRUE(SameColor(Apply("H(00ff00)").color, 0, 255, 0));
  EXPECT_EQ(Apply("H(00ff00)").flags & kStyleThick, kStyleThick);
  int32_t count = 0;
  // Wrong digit counts (7 and 2), missing brackets, a digit that is not hexadecimal, a leading
  // comma and unknown letters are refused. "r-,X" shows that counting checks the string to its
  // end, even after a valid first element.
  for (const char* bad : {"h(ff0000f)", "h", "h(", "h(12)", "h(fg0)", ",r", "q", "rq", "r-,X"}) {
    EXPECT_EQ(Count(bad, &count), kErrUnknownOpt) << bad;
  }
}

TEST(StyleStrings, Elements) {
  // A new element starts at a comma or where a second colour appears, so "rg" and "r-g:" give 2.
  // Within an element the order is free, as "-r" shows, and a trailing comma adds nothing.
  const struct {
    const char* text;
    int32_t count;
  } cases[] = {{"r-", 1}, {"rg", 2}, {"r-g:", 2}, {"-r", 1}, {"r,g", 2}, {"bo,g:", 2}, {"", 0}, {"r,", 1}};
  for (const auto& c : cases) {
    // Starting from -1 shows that the empty string really writes 0 instead of leaving the count
    // untouched.
    int32_t count = -1;
    ASSERT_EQ(Count(c.text, &count), kOk) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
  const StyleRecord s = Apply("bo,g:", 5);  // 5 mod 2 = element 1
  EXPECT_EQ(s.lineStyle, ':');
  EXPECT_TRUE(SameColor(s.color, 0, 128, 0));
}

TEST(ColourNames, NamesAndHexForms) {
  Rgba a{}, b{};
  ASSERT_TRUE(ParseColorName("#0f0", -1, &a));
  ASSERT_TRUE(ParseColorName("Lime", -1, &b));
  EXPECT_TRUE(SameRgba(a, b));
  EXPECT_FALSE(ParseColorName("#0g0", -1, &a));
  EXPECT_TRUE(ParseColorName("#11223344", -1, &a));
  EXPECT_TRUE(SameColor(a, 0x11, 0x22, 0x33, 0x44));
  EXPECT_TRUE(ParseColorName("DarkGrey", -1, &a));
  EXPECT_FALSE(ParseColorName("nocolor", -1, &a));
}

// Fixture that builds arguments on the machine stack. The push helpers use ASSERT, which returns
// only from the helper itself: the calling test continues after a failed push, with one value
// fewer on the stack.
class StyleValueTest : public testing::FrameworkTest {
 protected:
  void PushText(const char* text) { ASSERT_EQ(PushStringFromBytes(ctx(), -1, text), kOk); }
  // Pushes only the name of a named argument; its value must be pushed next. The pair counts as
  // two arguments.
  void PushKey(const char* name) {
    KeyId key = 0;
    ASSERT_EQ(InternKey(ctx(), name, -1, 32, &key), kOk);
    ASSERT_EQ(PushNamedArgKey(ctx(), key), kOk);
  }
  void PushRow(std::vector<double> values) {
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx(), 1, static_cast<int32_t>(values.size()), &re, nullptr), kOk);
    std::memcpy(re, values.data(), values.size() * 8);
  }
  // A style structure from name/value pairs (as plotset builds it).
  void PushStyle(int pairs) {
    // The option set is built from the top 2 * pairs stack values: two pairs take four.
    ASSERT_EQ(BuildOptionSet(ctx(), 2 * pairs, kPlotsetOptionTable), kOk);
  }
  std::string TopText() {
    char buffer[64];
    int32_t length = 0;
    EXPECT_EQ(GetStringArgToBuffer(ctx(), 0, buffer, sizeof buffer, &length), kOk);
    return std::string(buffer, length);
  }
  std::string FieldText(const char* field) {
    const KeyId key = LookupKey(ctx(), field, -1);
    // Only a successful lookup pushes the field, so the early return has nothing to pop. On the
    // other path the field is popped again, leaving the structure on top for the next query.
    if (PushStructField(ctx(), 0, key) != 0) return "<absent>";
    std::string text = IsCharArg(ctx(), 0) ? TopText() : "<value>";
    PopValues(ctx(), 1);
    return text;
  }
  std::vector<std::string> FieldNames() {
    ContainerLayout layout;
    std::vector<std::string> names;
    if (GetContainerInfoArg(ctx(), 0, kFamilyStruct, &layout) != 0) return names;
    // Field numbers start at 1. Names come with a length and are copied by it, without relying on
    // a terminator.
    for (int32_t j = 1; j <= layout.fields; ++j) {
      const char* name = nullptr;
      int length = 0;
      EXPECT_EQ(GetFieldName(ctx(), 0, j, &name, &length), kOk);
      names.emplace_back(name, length);
    }
    return names;
  }
  Status Call(BuiltinHandler handler, int nargin, int nargout) {
    return handler(ctx(), nargin, nargout, ctx()->defaultUserData);
  }
};

TEST_F(StyleValueTest, ColourValues) {
  Rgba c{};
  bool given = false;
  // Components are scaled by 255 and truncated, not rounded: 0.5 gives 127.5 and so 127. A single
  // value is used for red, green and blue, so 0.25 gives 63 three times. A successful parse takes
  // the argument off the stack, which is why pops follow only the failures.
  PushRow({0.5, 0.5, 0.5});
  ASSERT_EQ(ParseColorArgument(ctx(), &c, &given), kOk);
  EXPECT_TRUE(given);
  EXPECT_TRUE(SameColor(c, 127, 127, 127));
  PushRow({0.25});
  ASSERT_EQ(ParseColorArgument(ctx(), &c, &given), kOk);
  EXPECT_TRUE(SameColor(c, 63, 63, 63));
  const int32_t dims[2] = {1, 3};
  void* data = nullptr;
  ASSERT_EQ(AllocIntegerArray(ctx(), 2, dims, 2, true, &data), kOk);
  // Of 16-bit components the high byte counts: 65535 gives 255 and 0x1234 gives 0x12.
  const uint16_t u16[3] = {65535, 0, 0x1234};
  std::memcpy(data, u16, sizeof u16);
  ASSERT_EQ(ParseColorArgument(ctx(), &c, &given), kOk);
  EXPECT_TRUE(SameColor(c, 255, 0, 0x12));
  ASSERT_EQ(AllocIntegerArray(ctx(), 2, dims, 1, false, &data), kOk);
  EXPECT_EQ(ParseColorArgument(ctx(), &c, &given), kErrWrongType);
  PopValues(ctx(), 1);
  // Two elements are neither one grey level nor three components.
  PushRow({1, 0});
  EXPECT_EQ(ParseColorArgument(ctx(), &c, &given), kErrBadSize);
  PopValues(ctx(), 1);
  PushRow({NAN, 1e300, -0.5});  // no undefined conversion
  ASSERT_EQ(ParseColorArgument(ctx(), &c, &given), kOk);
  EXPECT_EQ(c.r, 0);
  // Empty text is accepted but names no colour, so callers must look at the flag and not only at
  // the status.
  PushText("");
  ASSERT_EQ(ParseColorArgument(ctx(), &c, &given), kOk);
  EXPECT_FALSE(given);
  PushText("nocolor");
  const Status status = ParseColorArgument(ctx(), &c, &given);
  EXPECT_LT(status.code(), 0);  // an interned identifier
  PopValues(ctx(), 1);
}

TEST_F(StyleValueTest, StructuresFromTheBase) {
  StyleRecord base;
  InitDefaultStyle(&base);
  // A nonzero width in the base makes it visible that the structure does not inherit it.
  base.lineWidth = 3000000;
  // Without LineWidth the width goes back to 0.
  PushKey("Color");
  PushText("red");
  PushStyle(1);
  StyleRecord* styles = nullptr;
  int32_t count = 0;
  ASSERT_EQ(ParseStyleArgument(ctx(), 0, &base, &styles, &count), kOk);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(styles[0].lineWidth, 0);
  EXPECT_TRUE(SameColor(styles[0].color, 255, 0, 0));
  // Color also sets the marker edge when MarkerEdgeColor is not given.
  EXPECT_TRUE(SameColor(styles[0].markerEdgeColor, 255, 0, 0));
  EXPECT_EQ(styles[0].flags, kStyleNoFaceColor);
  PopValues(ctx(), 1);
  // Fill without Color draws the outline in the fill colour.
  PushKey("Fill");
  ASSERT_EQ(PushLogicalScalar(ctx(), 1), kOk);
  PushKey("FillColor");
  PushText("blue");
  PushStyle(2);
  ASSERT_EQ(ParseStyleArgument(ctx(), 0, nullptr, &styles, &count), kOk);
  EXPECT_TRUE(SameColor(styles[0].color, 0, 0, 255));
  EXPECT_EQ(styles[0].lineStyle, '_');
  EXPECT_EQ(styles[0].flags & (kStyleFill | kStyleThick), kStyleFill);
  PopValues(ctx(), 1);
  // A width beyond int32 and several values are refused.
  PushKey("LineWidth");
  // 1e6 itself fits in an int32, whose limit is 2147483647; it is the width in its stored, scaled
  // unit that does not.
  PushRow({1e6});
  PushStyle(1);
  EXPECT_EQ(ParseStyleArgument(ctx(), 0, nullptr, &styles, &count), kErrOutOfRangeArg);
  PopValues(ctx(), 1);
  PushKey("Size");
  PushRow({1, 2});
  PushStyle(1);
  EXPECT_EQ(ParseStyleArgument(ctx(), 0, nullptr, &styles, &count), kErrUnknownOpt);
  PopValues(ctx(), 1);
  // A style string argument gives one record per element.
  PushText("bo,g:");
  ASSERT_EQ(ParseStyleArgument(ctx(), 0, nullptr, &styles, &count), kOk);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(styles[1].lineStyle, ':');
  // The string on the stack has been replaced by a block of records, so read the records before
  // popping the argument.
  EXPECT_TRUE(IsTypedBlock(Desc(0)));
  PopValues(ctx(), 1);
}

TEST_F(StyleValueTest, DefaultStyleQueriesAndSettings) {
  PushText("draw");
  // One argument is a query. With more arguments the call is a setting, and with an output
  // requested it also returns the resulting style.
  ASSERT_EQ(Call(&defaultstyle, 1, 1), kOk);
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"Color", "LineStyle"}));
  EXPECT_EQ(FieldText("Color"), "black");
  EXPECT_EQ(FieldText("LineStyle"), "_");
  PopValues(ctx(), 1);

  PushText("draw");
  PushText("ro");
  ASSERT_EQ(Call(&defaultstyle, 2, 1), kOk);
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"Color", "LineStyle", "Marker",
                                                    "MarkerEdgeColor", "MarkerFaceColor"}));
  // Line style 0, left by a marker without a line, reads back as a blank.
  EXPECT_EQ(FieldText("LineStyle"), " ");
  EXPECT_EQ(FieldText("MarkerEdgeColor"), "red");
  EXPECT_EQ(FieldText("MarkerFaceColor"), "white");
  PopValues(ctx(), 1);

  // The grid style read back and set again (its 'n' line style).
  PushText("grid");
  // The query consumes only this second "grid" and puts the structure in its place. The first one
  // stays below it, so the two together are the arguments of the setting call.
  PushText("grid");
  ASSERT_EQ(Call(&defaultstyle, 1, 1), kOk);
  EXPECT_EQ(FieldText("LineStyle"), "n");
  EXPECT_EQ(FieldText("Color"), "silver");
  ASSERT_EQ(Call(&defaultstyle, 2, 0), kOk);

  PushText("plotmargin");
  PushKey("Left");
  ASSERT_EQ(PushRealScalar(ctx(), 6), kOk);
  ASSERT_EQ(Call(&defaultstyle, 3, 1), kOk);
  const LayoutRecord margin =
      FigureStylePlotMargin(BytesAt(HeaderBytes(h()), kHdrDefaultFigureStyle));
  // Only Left was named; the other margins keep their values.
  EXPECT_EQ(margin.left, 6);
  EXPECT_EQ(margin.right, 1);
  EXPECT_EQ(margin.top, 1.5);
  PopValues(ctx(), 1);

  // Style names are case-sensitive.
  PushText("Draw");
  EXPECT_EQ(Call(&defaultstyle, 1, 1), kErrUnknownOpt);
  PopValues(ctx(), 1);
  PushText("draw");
  PushKey("Colour");
  PushText("red");
  EXPECT_EQ(Call(&defaultstyle, 3, 1), kErrUnknownNamedArg);
  PopValues(ctx(), 3);
  ASSERT_EQ(PushRealScalar(ctx(), 1), kOk);
  EXPECT_EQ(Call(&defaultstyle, 1, 1), kErrWrongArgType);
  PopValues(ctx(), 1);
  // For an optional value: a query gives the value, a setting the void value.
  PushText("grid");
  PushText("k");
  ASSERT_EQ(Call(&defaultstyle, 2, -1), kOk);
  EXPECT_EQ(Desc(0).flags, kFlagVoid);
  PopValues(ctx(), 1);
}

TEST_F(StyleValueTest, FontsFromFontset) {
  PushText("titlefont");
  ASSERT_EQ(Call(&defaultstyle, 1, 1), kOk);
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"Font", "Size", "Bold", "Italic", "Underline"}));
  PopValues(ctx(), 1);
  PushText("tickfont");
  // "tickfont" is already on the stack, and fontset takes only the two values above it. Its
  // structure, the Size key and 12 then make up the four arguments of defaultstyle.
  PushText("Font");
  PushText("Liberation Sans");
  ASSERT_EQ(Call(&fontset, 2, 1), kOk);
  PushKey("Size");
  ASSERT_EQ(PushRealScalar(ctx(), 12), kOk);
  ASSERT_EQ(Call(&defaultstyle, 4, 1), kOk);
  EXPECT_EQ(FieldText("Font"), "Liberation Sans");
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"Font", "Size", "Bold", "Italic", "Underline"}));
  PopValues(ctx(), 1);
  FontRecord font;
  LoadFontRecord(BytesAt(HeaderBytes(h()), kHdrDefaultFigureStyle) + 328, &font);
  EXPECT_EQ(font.size, 12);
  EXPECT_EQ(font.flags, kFontNoColor);
}

TEST_F(StyleValueTest, FigureAndSubplotStylesNeedAWindow) {
  // Like the plot builtins, figurestyle first makes a figure window.
  ASSERT_EQ(ReadHeader(h(), kHdrCurrentWindow), -1);
  PushText("grid");
  EXPECT_EQ(Call(&figurestyle, 1, 1), kOk);
  PopValues(ctx(), 1);
  // Even a query creates the window.
  EXPECT_NE(ReadHeader(h(), kHdrCurrentWindow), -1);
  const int32_t id = fm.NewWindow();
  PlotContextOf(ctx())->windowId = id;
  PushText("grid");
  EXPECT_EQ(Call(&subplotstyle, 1, 1), kErrBadContext);  // no current subplot
  PopValues(ctx(), 1);
  PushText("draw");
  PushKey("Color");
  PushText("red");
  ASSERT_EQ(Call(&figurestyle, 3, 0), kOk);
  uint8_t* w = FindWindowRecord(id, h());
  StyleRecord draw;
  LoadStyleRecord(BytesAt(w, kWinFigureStyle), &draw);
  EXPECT_TRUE(SameColor(draw.color, 255, 0, 0));
  EXPECT_EQ(draw.lineStyle, '_');
  EXPECT_TRUE(WindowFlags(w) & kUpdateRepaint);
}

TEST_F(StyleValueTest, SubplotStyleRecordOnAnEmptyList) {
  const int32_t id = fm.NewWindow();
  PlotContextOf(ctx())->windowId = id;
  ASSERT_EQ(BeginDisplayListBlock(true, id, h()), kOk);
  WriteHeader(h(), kHdrRunningSubplot, 0);
  PushText("grid");
  ASSERT_EQ(Call(&subplotstyle, 1, 1), kOk);
  PopValues(ctx(), 1);
  OpenDisplayList list;
  ASSERT_TRUE(GetOpenDisplayList(h(), &list));
  // A subplot marker of 5 numbers plus a style record of 82. Each starts with four numbers, the
  // fourth being the count of those that follow: 1 for the marker (the subplot), 78 for the style,
  // whose 624 bytes fill 78 doubles.
  ASSERT_EQ(list.used, 87);
  EXPECT_EQ(std::vector<double>(list.data, list.data + 9),
            (std::vector<double>{78, -1, -1, 1, 0, 77, -1, -1, 78}));
  uint8_t* w = FindWindowRecord(id, h());
  // A new record starts as a copy of the window's style, so a subplot differs from its window only
  // where it is set.
  EXPECT_EQ(std::memcmp(list.data + 9, BytesAt(w, kWinFigureStyle), 624), 0);
  // A second call edits the same record.
  WriteField(SubplotOf(FindWindowRecord(id, h()), 0), kSpMarginsStale, 0);
  PushText("grid");
  PushText("r:");
  ASSERT_EQ(Call(&subplotstyle, 2, 0), kOk);
  ASSERT_TRUE(GetOpenDisplayList(h(), &list));
  EXPECT_EQ(list.used, 87);
  StyleRecord grid;
  LoadStyleRecord(reinterpret_cast<uint8_t*>(list.data + 9) + 112, &grid);
  EXPECT_EQ(grid.lineStyle, ':');
  EXPECT_TRUE(SameColor(grid.color, 255, 0, 0));
  // The edit must mark the margins as stale; the field was cleared above so that this shows.
  EXPECT_EQ(ReadField(SubplotOf(FindWindowRecord(id, h()), 0), kSpMarginsStale), 1);
  // After a marker for another subplot a new record follows it.
  list.data[87] = 78;
  list.data[88] = list.data[89] = -1;
  list.data[90] = 1;
  list.data[91] = 1;
  SetOpenDisplayListUsed(h(), 92);
  WriteHeader(h(), kHdrRunningSubplot, 1);
  PushText("draw");
  ASSERT_EQ(Call(&subplotstyle, 1, 0), kOk);
  ASSERT_TRUE(GetOpenDisplayList(h(), &list));
  // Only the 82 numbers of the style record are added: the last marker already names subplot 1.
  // The query adds the record even with no output requested.
  EXPECT_EQ(list.used, 92 + 82);
}

TEST_F(StyleValueTest, SubplotStyleThatWouldFillTheListIsRefused) {
  const int32_t id = fm.NewWindow();
  PlotContextOf(ctx())->windowId = id;
  ASSERT_EQ(BeginDisplayListBlock(true, id, h()), kOk);
  WriteHeader(h(), kHdrRunningSubplot, 0);
  OpenDisplayList list;
  ASSERT_TRUE(GetOpenDisplayList(h(), &list));
  // Another 82 numbers would make the used length equal the capacity exactly, and that is already
  // refused.
  SetOpenDisplayListUsed(h(), list.capacity - 82);
  list.data[0] = 78;  // the rest reads as records of an unknown code
  // Four leading numbers plus this count give capacity - 82, so the record ends just where the
  // used part does.
  list.data[3] = list.capacity - 82 - 4;
  PushText("grid");
  EXPECT_EQ(Call(&subplotstyle, 1, 1), kKxPlotOverflow);
  PopValues(ctx(), 1);
}

TEST_F(StyleValueTest, PlotsetListsItsFieldsInTableOrder) {
  ASSERT_EQ(Call(&plotset, 0, 1), kOk);
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"ArrowEnd", "ArrowStart", "Color", "Fill",
                                                    "FillColor", "LineStyle", "LineWidth", "Marker",
                                                    "MarkerEdgeColor", "MarkerFaceColor", "Size",
                                                    "Stairs", "Stems"}));
  // A style structure has only these names; a list is a style when its
  // first element is one.
  ASSERT_EQ(Call(&plotset, 0, 1), kOk);
  EXPECT_TRUE(IsStyleArgument(ctx(), 0));
  // Wraps the style structure on top of the stack in a list of one element.
  ASSERT_EQ(MakeList(ctx(), 1, false, nullptr, 0), kOk);
  EXPECT_TRUE(IsStyleArgument(ctx(), 0));
  PopValues(ctx(), 1);
  ASSERT_EQ(PushEmptyStruct(ctx()), kOk);
  EXPECT_FALSE(IsStyleArgument(ctx(), 0));
  ASSERT_EQ(PushRealScalar(ctx(), 1), kOk);
  // Makes a structure with the single field "Colour", a name that is not in the plotset table.
  ASSERT_EQ(MakeList(ctx(), 1, true, "Colour", -1), kOk);
  EXPECT_FALSE(IsStyleArgument(ctx(), 0));
  PopValues(ctx(), 1);
}

}  // namespace
}  // namespace kx
