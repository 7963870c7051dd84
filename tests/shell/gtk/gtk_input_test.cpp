// Key codes, wheel notches, the middle button, cursor names, menu labels,
// filter patterns, colours and fonts of the GTK shell: pure translations,
// no display needed.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "shell/gtk/gtk_input.h"
#include "shell/gtk/gtk_ui_layer.h"

namespace kx {
namespace {

TEST(GtkInput, KeysBecomeArrowCodesOrCharacters) {
  // Arrows map to 0xF700 to 0xF703, the keypad's Up to the same code as the main one. Keys with a
  // character give its code, such as 0xE9 for eacute, and keys without one, such as Shift or F1,
  // give 0.
  const struct {
    guint keyval;
    int32_t code;
  } cases[] = {
      {GDK_KEY_Up, 0xF700},    {GDK_KEY_Down, 0xF701},  {GDK_KEY_Left, 0xF702},
      {GDK_KEY_Right, 0xF703}, {GDK_KEY_KP_Up, 0xF700}, {GDK_KEY_a, 'a'},
      {GDK_KEY_plus, '+'},     {GDK_KEY_A, 'A'},        {GDK_KEY_eacute, 0xE9},
      {GDK_KEY_Return, 13},    {GDK_KEY_Escape, 27},    {GDK_KEY_BackSpace, 8},
      {GDK_KEY_Shift_L, 0},    {GDK_KEY_F1, 0},         {GDK_KEY_Control_R, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyCodeOfKeyval(c.keyval), c.code) << gdk_keyval_name(c.keyval);
  }
  // Both ends of the arrow range belong to it; 0xF704 is the first code outside.
  EXPECT_TRUE(IsArrowKeyCode(0xF700));
  EXPECT_TRUE(IsArrowKeyCode(0xF703));
  EXPECT_FALSE(IsArrowKeyCode(0xF704));
  EXPECT_FALSE(IsArrowKeyCode('a'));
}

TEST(GtkInput, WheelNotchIsMinusOneAwayFromTheUser) {
  // For up and down the sign comes from the direction, as the delta passed is 0. A smooth scroll
  // returns its delta, here -0.5, and a sideways scroll counts as no notch.
  EXPECT_EQ(WheelNotchOfScroll(GDK_SCROLL_UP, 0), -1);
  EXPECT_EQ(WheelNotchOfScroll(GDK_SCROLL_DOWN, 0), 1);
  EXPECT_EQ(WheelNotchOfScroll(GDK_SCROLL_SMOOTH, -0.5), -0.5);
  EXPECT_EQ(WheelNotchOfScroll(GDK_SCROLL_LEFT, 0), 0);
}

TEST(GtkInput, MiddleButtonIsLeftWithShift) {
  EXPECT_TRUE(IsDragButton(1));
  EXPECT_TRUE(IsDragButton(2));
  EXPECT_FALSE(IsDragButton(3));
  // The first argument is the modifier state, the second the pressed button, which is 0 for a
  // move. Shift results from the modifier itself, from button 2, or from button 2 held in the
  // state.
  EXPECT_FALSE(ShiftOfEvent(0, 1));
  EXPECT_TRUE(ShiftOfEvent(GDK_SHIFT_MASK, 1));
  EXPECT_TRUE(ShiftOfEvent(0, 2));
  // A move with the middle button held drags with Shift.
  EXPECT_TRUE(ShiftOfEvent(GDK_BUTTON2_MASK, 0));
  EXPECT_FALSE(ShiftOfEvent(GDK_BUTTON1_MASK, 0));
}

TEST(GtkInput, CursorKindsHaveNamesUpTo23) {
  EXPECT_STREQ(CursorNameOfKind(0), "default");
  // Kind 9 shares the name of kind 0.
  EXPECT_STREQ(CursorNameOfKind(9), "default");
  EXPECT_STREQ(CursorNameOfKind(1), "pointer");
  EXPECT_STREQ(CursorNameOfKind(2), "zoom-in");
  // Diagonal corners: 14 and 17 share one diagonal, 15 and 16 the other.
  EXPECT_STREQ(CursorNameOfKind(14), CursorNameOfKind(17));
  EXPECT_STREQ(CursorNameOfKind(15), CursorNameOfKind(16));
  EXPECT_STRNE(CursorNameOfKind(14), CursorNameOfKind(15));
  EXPECT_STREQ(CursorNameOfKind(10), CursorNameOfKind(11));
  EXPECT_STREQ(CursorNameOfKind(12), CursorNameOfKind(13));
  // 23 is the last kind with a name; numbers beyond either end give null, which callers have to
  // expect.
  EXPECT_NE(CursorNameOfKind(23), nullptr);
  EXPECT_EQ(CursorNameOfKind(24), nullptr);
  EXPECT_EQ(CursorNameOfKind(-1), nullptr);
}

TEST(GtkInput, MenuTextsBecomeMnemonicLabels) {
  EXPECT_EQ(MenuLabelOfText("&Edit"), "_Edit");
  // The tab and the shortcut text after it are cut off.
  EXPECT_EQ(MenuLabelOfText("&Reset Data\tCtrl+N"), "_Reset Data");
  EXPECT_EQ(MenuLabelOfText("Copy As"), "Copy As");
  // A doubled ampersand stands for a literal one and makes no mnemonic.
  EXPECT_EQ(MenuLabelOfText("Salt && pepper"), "Salt & pepper");
  // GTK reads a single underscore in a mnemonic label as the mark of the access key, so a literal
  // one must be doubled.
  EXPECT_EQ(MenuLabelOfText("snake_case"), "snake__case");
  EXPECT_EQ(MenuLabelOfText("1 x 1"), "1 x 1");
}

TEST(GtkUiLayer, FilterPatternsSplitAtSemicolons) {
  EXPECT_EQ(SplitFilterPatterns("*.txt;*.jpeg"), (std::vector<std::string>{"*.txt", "*.jpeg"}));
  EXPECT_EQ(SplitFilterPatterns("*.*"), (std::vector<std::string>{"*.*"}));
  // Empty pieces are dropped, so an empty filter gives no patterns, and leading, trailing or
  // doubled semicolons add none.
  EXPECT_TRUE(SplitFilterPatterns("").empty());
  EXPECT_EQ(SplitFilterPatterns(";*.a;;"), (std::vector<std::string>{"*.a"}));
}

TEST(GtkUiLayer, ColoursRoundTripThroughGdk) {
  const GdkRGBA c = GdkColorOfColorRef(0x00E5E5E5);
  EXPECT_DOUBLE_EQ(c.red, 0xE5 / 255.0);
  const GdkRGBA blue = GdkColorOfColorRef(0x00FF0000);  // BB GG RR
  EXPECT_EQ(blue.red, 0);
  EXPECT_EQ(blue.blue, 1);
  // A round trip alone would also pass if both directions swapped red and blue; the check of pure
  // blue above fixes the channel order.
  for (uint32_t v : {0x000000u, 0xFFFFFFu, 0x123456u, 0xE5E5E5u}) {
    EXPECT_EQ(ColorRefOfGdkColor(GdkColorOfColorRef(v)), v);
  }
  // Channels are clamped to 0 to 1 and rounded: red 2.0 becomes FF, green -1.0 becomes 00, and
  // blue 0.5 * 255 = 127.5 becomes 80.
  EXPECT_EQ(ColorRefOfGdkColor(GdkRGBA{2.0, -1.0, 0.5, 1}), 0x008000FFu);
}

TEST(GtkUiLayer, FigureFontHeightIsMinusPoints) {
  EXPECT_EQ(FontDescriptionOfUiFont(UiFont{"Arial", -11}), "Arial 11");
  // An empty name and a height of 0 fall back to Arial at 9 points.
  EXPECT_EQ(FontDescriptionOfUiFont(UiFont{"", 0}), "Arial 9");
  UiFont font;
  ASSERT_TRUE(UiFontOfFontDescription("Liberation Serif Bold 14", &font));
  EXPECT_EQ(font.name, "Liberation Serif");
  EXPECT_EQ(font.height, -14);
  EXPECT_TRUE(font.bold);
  EXPECT_FALSE(font.italic);
  // The size is rounded to whole points, 10.6 to 11. The same font object is reused, so bold left
  // from the previous call must be cleared.
  ASSERT_TRUE(UiFontOfFontDescription("Arial 10.6", &font));
  EXPECT_EQ(font.height, -11);
  EXPECT_FALSE(font.bold);
  // The chosen style is kept, and the chooser starts at it again.
  ASSERT_TRUE(UiFontOfFontDescription("Liberation Serif Bold Italic 12", &font));
  EXPECT_TRUE(font.bold);
  EXPECT_TRUE(font.italic);
  EXPECT_EQ(FontDescriptionOfUiFont(font), "Liberation Serif Bold Italic 12");
  // Semi-Light does not count as bold, while Oblique counts as italic.
  ASSERT_TRUE(UiFontOfFontDescription("Liberation Sans Semi-Light Oblique 9", &font));
  EXPECT_FALSE(font.bold);
  EXPECT_TRUE(font.italic);
  // A description without a size is refused, as is a null one.
  EXPECT_FALSE(UiFontOfFontDescription("Arial", &font));
  EXPECT_FALSE(UiFontOfFontDescription(nullptr, &font));
}

}  // namespace
}  // namespace kx
