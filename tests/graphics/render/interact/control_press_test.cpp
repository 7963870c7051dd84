// Control presses, tracking and text-field keys against the mock
// framework: tab columns, the hit of each control kind with its press
// effects, tracking during a drag, commits and the key editing of a
// focused text field, and the mended faults (check boxes beyond column
// 30, hexadecimal garbage, field texts bounded by their record).
#include <cstring>
#include <string>

#include "app/framework/app_compiler.h"
#include "app/framework/instance_events.h"
#include "graphics/render/control_track.h"
#include "graphics/render/interact/control_press.h"
#include "tests/graphics/render/interact/mock_framework.h"

namespace kx::testing {
namespace {

TEST(FindTabColumnTest, EvenColumnsAndStops) {
  // Four columns in 200 pixels are 80 pixels apart (80 x 4 > 200).
  EXPECT_EQ(FindTabColumn(4, 0, 200, 250, nullptr, 0), 3);
  EXPECT_EQ(FindTabColumn(4, 0, 200, 330, nullptr, 0), -1);
  EXPECT_EQ(FindTabColumn(4, 0, 200, -1, nullptr, 0), -1);
  // Four columns in 400 pixels share the width.
  EXPECT_EQ(FindTabColumn(4, 0, 400, 199, nullptr, 0), 1);
  const double stops[2] = {50, 120};
  EXPECT_EQ(FindTabColumn(5, 10, 500, 59, stops, 2), 0);
  EXPECT_EQ(FindTabColumn(5, 10, 500, 60, stops, 2), 1);
  EXPECT_EQ(FindTabColumn(5, 10, 500, 199, stops, 2), 2);
  EXPECT_EQ(FindTabColumn(5, 10, 500, 200, stops, 2), 3);
  EXPECT_EQ(FindTabColumn(5, 10, 500, 339, stops, 2), 4);
  EXPECT_EQ(FindTabColumn(5, 10, 500, 340, stops, 2), -1);
  // Column counts come from display lists: a huge one is computed, not
  // walked, and stops that do not rise end the row.
  EXPECT_EQ(FindTabColumn(INT32_MAX, 0, 100, 8e9, nullptr, 0), 100000000);
  EXPECT_EQ(FindTabColumn(INT32_MAX, 0, 100, 1e300, nullptr, 0), -1);
  EXPECT_EQ(FindTabColumn(INT32_MAX, 10, 500, 1e9, stops, 2), 14285714);
  const double falling[2] = {50, 20};
  EXPECT_EQ(FindTabColumn(INT32_MAX, 10, 500, 70, falling, 2), -1);
  EXPECT_EQ(FindTabColumn(INT32_MAX, 10, 500, 0.0 / 0.0, stops, 2), -1);
}

class ControlPress : public InteractionTest {
 protected:
  // A slider record: range, track 100..500 on the row at y 170 (half 11).
  static std::vector<double> Slider(double low, double high, std::vector<double> values) {
    std::vector<double> p = {low, high, -1, 100, 500, 170, 11, double(values.size())};
    p.insert(p.end(), values.begin(), values.end());
    for (size_t i = 0; i < values.size(); ++i) p.push_back(1);
    p.push_back(0);  // no label
    return p;
  }
  // A button row drawn on y 100..120 with n columns.
  static std::vector<double> Buttons(double value, double columns) {
    return {value, 0, columns, 100, 120, 0, 0};
  }
  // A text field at x 100..300, y 100..130 whose record holds `room`
  // bytes of texts: the label "v", a zero and the field text.
  static std::vector<double> Field(const std::string& text, double radix, int room) {
    std::vector<double> p = {100, 300, 100, 130, 0, 0, 1, radix, double(room)};
    std::string bytes = std::string("v") + '\0' + text;
    bytes.resize(static_cast<size_t>(room), '\0');
    const size_t at = p.size();
    p.resize(at + (bytes.size() + 7) / 8, 0);
    std::memcpy(p.data() + at, bytes.data(), bytes.size());
    return p;
  }
  static constexpr int64_t kFirstRecord = 5;  // after the marker

  // A move of the drag with the pointer at (x, y).
  void Track(double x, double y) {
    UpdateDragContext(nullptr, h(), id, 0, Sp(), false, Ec(), x, y);
  }
  bool Press(double x, double y, bool* handled = nullptr) {
    const HitProbe probe{.windowId = id, .sp = Sp(), .x = x, .y = y, .press = true};
    return HitTestDisplayList(h(), probe, handled, Ec());
  }
  double ListAt(int64_t i) {
    int32_t at = 0, length = 0;
    FindDisplayListBlock(fm.heap(), id, &at, &length);
    return fm.heap()[at + i];
  }
  std::string FieldText(int64_t position) {
    int32_t at = 0, length = 0;
    FindDisplayListBlock(fm.heap(), id, &at, &length);
    const char* bytes = reinterpret_cast<const char*>(fm.heap() + at + position + 4 + 9);
    return std::string(bytes + 2);
  }
  void Focus(int64_t position, int32_t start, int32_t end) {
    uint8_t* w = Window();
    WriteField(w, kWinFocusedControl, 0);
    WriteField(w, kWinListPosition, static_cast<int32_t>(position));
    WriteField(w, kWinTextSelection[0], start);
    WriteField(w, kWinTextSelection[1], end);
  }
  void Keys(const std::string& keys) {
    for (char c : keys) EXPECT_EQ(FigureTextFieldKey(Block(), id, static_cast<uint8_t>(c)), kOk);
  }
};

TEST_F(ControlPress, AControlNeverDrawnFailsTheWholeHitTest) {
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 1, 3, 7, LinePayload({5}, {5}));
  std::vector<double> undrawn = Slider(0, 1, {0.5});
  undrawn[3] = undrawn[4] = 0;
  Record(&l, 66, 1, 1, undrawn);
  Commit(l);
  EXPECT_FALSE(Hit(300, 170));
  EXPECT_EQ(ReadField(Sp(), kSpAltInUse), 0);
  l.clear();
  Marker(&l, 0);
  Record(&l, 69, 2, 1, {5, 0, 3, 0, 0, 0, 0});  // button row p3 = p4
  Commit(l);
  EXPECT_FALSE(Hit(300, 110));
}

TEST_F(ControlPress, LogarithmicSliderAndEqualThumbs) {
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 67, 4, 2, Slider(1, 100, {1, 100}));
  Commit(l);
  ASSERT_TRUE(Press(300, 175));
  EXPECT_NEAR(ReadField(Ec(), kEcX), 10, 1e-12);
  // Both thumbs lie 200 pixels away: the first is taken.
  EXPECT_EQ(ReadField(Ec(), kEcIx), 1);
  EXPECT_EQ(ReadField(Ec(), kEcX0), 1);
  EXPECT_EQ(EcFlags(Ec()), 0x3803);
  EXPECT_EQ(ReadField(Ec(), kEcId), 4);
  EXPECT_EQ(ReadField(Ec(), kEcNb), 2);
  EXPECT_EQ(ReadHeader(h(), kHdrControlTrackId1), 4);
  EXPECT_EQ(ReadHeader(h(), kHdrControlTrackHigh), 100);
  EXPECT_EQ(ReadField(Ec(), kEcControlExtent[2]), 170);
  // Off the row, or beyond the track by more than the half height.
  ASSERT_TRUE(Press(300, 185));
  EXPECT_EQ(ReadField(Ec(), kEcId), -1);
  ASSERT_TRUE(Press(520, 170));
  EXPECT_EQ(ReadField(Ec(), kEcId), -1);
  // Dragged past the end, the value stops at the range's end.
  ASSERT_TRUE(Press(300, 170));
  Track(700, 170);
  EXPECT_EQ(ReadField(Ec(), kEcX1), 100);
  EXPECT_FALSE(EcFlags(Ec()) & kEcfControlTracked);
  Track(0, 170);
  EXPECT_EQ(ReadField(Ec(), kEcX1), 1);
}

TEST_F(ControlPress, CheckBoxPressTrackAndRelease) {
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 69, 2, 1, Buttons(5, 4));
  Commit(l);
  WriteField(Window(), kWinIdleMode, 2);
  // Four columns of 125 pixels from x 50: box 2 is column 2 (300..425).
  bool handled = false;
  ASSERT_TRUE(Press(350, 110, &handled));
  EXPECT_TRUE(handled);
  EXPECT_EQ(ReadField(Ec(), kEcX), 7);
  EXPECT_EQ(ReadField(Ec(), kEcX0), 5);
  EXPECT_EQ(EcFlags(Ec()), 0x1803);
  EXPECT_EQ(ListAt(kFirstRecord + 4 + 1), 2);  // the pressed box's bit
  EXPECT_EQ(ReadField(Window(), kWinIdleMode), 1);
  EXPECT_TRUE(ReadField(Window(), kWinUpdateFlags) & kUpdateRepaint);
  // On the same box: tracked, x1 the new bits.
  Track(360, 112);
  EXPECT_EQ(ReadField(Ec(), kEcX1), 7);
  EXPECT_EQ(EcFlags(Ec()) & 0x9807, 0x9807);
  // Elsewhere: x, x0, x1, id, nb unset; the pressed state is cleared.
  Track(360, 160);
  EXPECT_EQ(EcFlags(Ec()) & 0x1807, 0);
  EXPECT_TRUE(EcFlags(Ec()) & kEcfControlTracked);
  EXPECT_EQ(ListAt(kFirstRecord + 4 + 1), 0);
}

// Fault mended: a shift by the column number beyond 30 is undefined; such
// boxes do not toggle.
TEST_F(ControlPress, CheckBoxesBeyondColumnThirtyDoNotToggle) {
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 69, 2, 1, Buttons(5, 40));  // 40 columns, 80 pixels apart
  Commit(l);
  ASSERT_TRUE(Press(50 + 80 * 31.5, 110));  // box 31, column 30: bit 30
  EXPECT_EQ(ReadField(Ec(), kEcX), 5 + 1073741824.0);
  ASSERT_TRUE(Press(50 + 80 * 32.5, 110));  // box 32, column 31
  EXPECT_EQ(ReadField(Ec(), kEcX), 5);
  EXPECT_EQ(ListAt(kFirstRecord + 4 + 1), 0);
  ASSERT_TRUE(Press(50 + 80 * 39.5, 110));
  EXPECT_EQ(ReadField(Ec(), kEcX), 5);
}

TEST_F(ControlPress, RadioPushAndPopup) {
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 70, 3, 1, Buttons(1, 4));
  std::vector<double> push = Buttons(0, 4);
  push[3] = 130;
  push[4] = 150;
  Record(&l, 68, 5, 1, push);
  // A popup menu of 4 items whose box is x 200..300, y 200..220 and whose
  // open list was drawn over y 100..200.
  Record(&l, 71, 6, 0, {2, -1, 4, 0, 0, 200, 300, 200, 220, 0, 0, 100, 200, 1});
  Commit(l);
  ASSERT_TRUE(Press(450, 110));
  EXPECT_EQ(ReadField(Ec(), kEcX), 3);
  EXPECT_EQ(ReadField(Ec(), kEcX0), 1);
  EXPECT_EQ(EcFlags(Ec()), 0x1803);
  ASSERT_TRUE(Press(310, 140));
  EXPECT_EQ(ReadField(Ec(), kEcIx), 2);
  EXPECT_EQ(EcFlags(Ec()), 0x3800);
  // Released outside the row: no ix.
  Track(310, 300);
  EXPECT_EQ(EcFlags(Ec()) & 0x3800, 0);
  // The popup opens with its selection highlighted and no list extent.
  ASSERT_TRUE(Press(250, 210));
  EXPECT_EQ(EcFlags(Ec()), 0x803);
  const int64_t popup = kFirstRecord + 11 + 11;
  EXPECT_EQ(ListAt(popup + 4 + 1), 2);
  EXPECT_EQ(ListAt(popup + 4 + 11), 0);
  int32_t at = 0, length = 0;
  FindDisplayListBlock(fm.heap(), id, &at, &length);
  fm.heap()[at + popup + 4 + 11] = 100;
  fm.heap()[at + popup + 4 + 12] = 200;
  Track(250, 160);
  EXPECT_EQ(ReadField(Ec(), kEcX1), 3);
  EXPECT_TRUE(EcFlags(Ec()) & kEcfControlTracked);
  Track(250, 250);
  EXPECT_EQ(ReadField(Ec(), kEcX1), 4);
}

// Fault mended: the moves of a drag that tracks a control run no handler,
// and the drawing is not rebuilt under them, so an open popup list (and a
// pressed button) keeps the state its record holds until the release.
TEST_F(ControlPress, TrackingAControlDoesNotRebuildTheDrawing) {
  SetHandlers({kSlotMouseDrag});
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 71, 6, 0, {2, -1, 4, 0, 0, 200, 300, 200, 220, 0, 0, 100, 200, 1});
  Commit(l);
  ASSERT_EQ(FigureMouseDown(Block(), id, false, 250, 210), kOk);
  EXPECT_TRUE(EcFlags(Ec()) & kEcfControlTracked);
  for (double y : {160.0, 161.0, 150.0}) {
    mock.log.clear();
    EXPECT_EQ(FigureMouseDrag(Block(), id, false, 250, y), kOk);
    EXPECT_EQ(Join(mock.log).find("refresh"), std::string::npos) << y << ": " << Join(mock.log);
    EXPECT_TRUE(ReadField(Window(), kWinUpdateFlags) & kUpdateRepaint);
  }
}

TEST_F(ControlPress, TextFieldFocusKeysAndCommit) {
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 72, 7, 1, Field("42", 10, 20));
  const int64_t second = static_cast<int64_t>(l.size());
  std::vector<double> lower = Field("7", 10, 20);
  lower[2] = 140;
  lower[3] = 170;
  Record(&l, 72, 8, 1, lower);
  Commit(l);
  SetHandlers({kSlotMouseDrag});
  WriteField(Window(), kWinIdleMode, 2);
  bool handled = false;
  ASSERT_TRUE(Press(200, 110, &handled));
  EXPECT_FALSE(handled);
  EXPECT_EQ(EcFlags(Ec()) & 0x1800, 0x1800);
  EXPECT_EQ(ReadField(Ec(), kEcId), 7);
  EXPECT_EQ(ReadField(Window(), kWinFocusedControl), 0);
  EXPECT_EQ(ReadField(Window(), kWinListPosition), kFirstRecord);
  EXPECT_EQ(ReadField(Window(), kWinTextSelection[1]), 32000);
  EXPECT_EQ(ReadField(Window(), kWinIdleMode), 1);
  // "+" is refused; "-", ".", "e", "E" are accepted and replace the selection.
  Keys("+");
  EXPECT_EQ(FieldText(kFirstRecord), "42");
  Keys("-1.5e");
  EXPECT_EQ(FieldText(kFirstRecord), "-1.5e");
  Keys("E3");
  EXPECT_EQ(FieldText(kFirstRecord), "-1.5eE3");
  // Backspace, arrows and a selection of three replaced by one digit.
  EXPECT_EQ(FigureTextFieldKey(Block(), id, 8), kOk);
  EXPECT_EQ(FigureTextFieldKey(Block(), id, 0xF702), kOk);
  EXPECT_EQ(FigureTextFieldKey(Block(), id, 0xF702), kOk);
  Keys("9");
  EXPECT_EQ(FieldText(kFirstRecord), "-1.59eE");
  WriteField(Window(), kWinTextSelection[0], 1);
  WriteField(Window(), kWinTextSelection[1], 4);
  Keys("2");
  EXPECT_EQ(FieldText(kFirstRecord), "-29eE");
  // At most 14 characters.
  Focus(kFirstRecord, 0, 32000);
  Keys("123456789012345");
  EXPECT_EQ(FieldText(kFirstRecord), "12345678901234");
  // Tab commits and moves on; from the last field it wraps to the first.
  mock.log.clear();
  EXPECT_EQ(FigureTextFieldKey(Block(), id, 9), kOk);
  EXPECT_EQ(Join(mock.log), "PushUndoLevel, mousedrag(32, 1)");
  EXPECT_EQ(ReadField(Ec(), kEcX1), 12345678901234.0);
  EXPECT_EQ(EcFlags(Ec()), 0x1804);
  EXPECT_EQ(ReadField(Window(), kWinListPosition), second);
  EXPECT_EQ(FigureTextFieldKey(Block(), id, 9), kOk);
  EXPECT_EQ(ReadField(Window(), kWinListPosition), kFirstRecord);
  // Escape commits nothing and ends the focus.
  mock.log.clear();
  Keys("5");
  EXPECT_EQ(FigureTextFieldKey(Block(), id, 27), kOk);
  EXPECT_EQ(Join(mock.log), "refresh, watch");
  EXPECT_EQ(ReadField(Window(), kWinFocusedControl), -1);
  EXPECT_EQ(ReadField(Window(), kWinIdleMode), 2);
  // Return commits with refresh; a declining handler drops its level.
  Focus(kFirstRecord, 0, 32000);
  mock.log.clear();
  mock.status["mousedrag"] = kCtlDeclined;
  Keys("8");
  EXPECT_EQ(FigureTextFieldKey(Block(), id, 13), kCtlDeclined);
  EXPECT_EQ(Join(mock.log), "PushUndoLevel, mousedrag(32, 1), DropUndoLevel");
}

// The window's focus field alone routes its keys: a key typed in an
// application's window whose focus names a text field edits the field
// (no press came before it), and its own key handler does not run.
TEST_F(ControlPress, AKeyDownGoesToTheTextFieldTheWindowFocuses) {
  const std::string source = "title \"Keys\"\nkeydown \"7\" fprintf('handler\\n')\n";
  int32_t app = -1;
  ASSERT_EQ(CompileApplicationSource(h(), &app, source.data(), static_cast<int32_t>(source.size()),
                                     nullptr, 0),
            kOk);
  id = app;
  WriteField(Window(), kWinRows, 1);
  WriteField(Window(), kWinColumns, 1);
  ShapeS1(0);
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 72, 7, 1, Field("42", 10, 20));
  Commit(l);
  Focus(kFirstRecord, 0, 32000);
  EXPECT_EQ(HandleKeyDown(Block(), id, '7'), kOk);
  EXPECT_EQ(HandleKeyDown(Block(), id, '5'), kOk);
  EXPECT_EQ(FieldText(kFirstRecord), "75");
  EXPECT_EQ(fm.out, "");
}

// Faults mended: octal and hexadecimal texts with other characters
// commit nothing (an unparsable decimal text neither); a field text is
// bounded by its record's payload, whatever the record says it reserved.
TEST_F(ControlPress, CommitsNeedANumberAndTextsStayInTheirRecord) {
  SetHandlers({kSlotMouseDrag});
  struct Case {
    const char* text;
    double radix;
    bool commits;
    double value;
  } cases[] = {{"fF", 16, true, 255}, {"17", 8, true, 15}, {"1g", 16, false, 0},
               {"18", 8, false, 0},   {"", 16, false, 0},  {"x", 10, false, 0},
               {" 12abc", 10, true, 12}};
  for (const Case& c : cases) {
    std::vector<double> l;
    Marker(&l, 0);
    Record(&l, 72, 7, 1, Field(c.text, c.radix, 24));
    Commit(l);
    Focus(kFirstRecord, 0, 0);
    mock.log.clear();
    EXPECT_EQ(CommitTextField(Block(), id, true), kOk);
    EXPECT_EQ(!mock.log.empty(), c.commits) << c.text;
    if (c.commits) {
      EXPECT_EQ(ReadField(Ec(), kEcX1), c.value) << c.text;
    }
  }
  // A record with room for 5 text bytes after "v" and its zero: the
  // field keeps a zero inside the payload and never grows past it.
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 72, 7, 1, Field("", 10, 8));
  const int64_t next = static_cast<int64_t>(l.size());
  Record(&l, 1, 3, 7, LinePayload({5}, {5}));
  const std::vector<double> before(l.begin() + next, l.end());
  Commit(l);
  Focus(kFirstRecord, 0, 0);
  Keys("123456789");
  EXPECT_EQ(FieldText(kFirstRecord), "12345");
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(ListAt(next + i), before[i]);
  // A focused record that is not a text field answers kErrIllegal.
  Focus(next, 0, 0);
  EXPECT_EQ(FigureTextFieldKey(Block(), id, '1'), kErrIllegal);
}

}  // namespace
}  // namespace kx::testing
