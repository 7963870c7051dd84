// The translations between GTK's input events and what the figure
// interaction expects: key codes, wheel notches, the middle button as the
// left one with Shift, cursor kinds as freedesktop cursor names, and menu
// texts with their mnemonics, and the splitting of texts at separators. Pure functions over values, so that they
// can be tested without a display; nothing here touches a window.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

// The arrow keys as the interaction knows them.
constexpr int32_t kKeyUp = 0xF700;
constexpr int32_t kKeyDown = 0xF701;
constexpr int32_t kKeyLeft = 0xF702;
constexpr int32_t kKeyRight = 0xF703;

// The code a key press passes to the application: the arrows (main and
// keypad) as above, every other key as its Unicode character; 0 for keys
// without one (Shift, F1, ...), which go no further.
int32_t KeyCodeOfKeyval(guint keyval);
// Whether the code is one of the four arrows (these reach the key-down
// handler directly; characters reach it through the character path).
bool IsArrowKeyCode(int32_t code);

// The wheel amount of a scroll event: one notch away from the user is -1,
// towards the user +1; smooth scrolling passes its vertical delta. 0 for
// sideways scrolling.
double WheelNotchOfScroll(GdkScrollDirection direction, double deltaY);

// A press of button 1 or 2 (middle = left with Shift); false for others.
bool IsDragButton(guint button);
// Shift as the interaction sees it: the Shift key, or the middle button.
bool ShiftOfEvent(guint state, guint button);

// The freedesktop cursor name for a cursor kind, or null for kinds that
// leave the cursor unchanged (24 and above, negative).
const char* CursorNameOfKind(int32_t kind);

// A menu text of the menu table ("&" marks the mnemonic, "&&" is one "&",
// a tab separates the accelerator text) as a GTK label with underline
// mnemonics: "_" doubled, "&" to "_", the accelerator text dropped.
std::string MenuLabelOfText(const std::string& text);

// The pieces of a text between any of the separator characters, empty
// pieces left out ("a\r\n\r\nb" at "\r\n" gives "a", "b").
std::vector<std::string> SplitNonEmpty(const std::string& text, const char* separators);

}  // namespace kx
