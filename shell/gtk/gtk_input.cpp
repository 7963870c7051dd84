// Input translations for the GTK view and menus (see gtk_input.h).
#include "shell/gtk/gtk_input.h"

#include <gdk/gdkkeysyms.h>

#include <cstring>

namespace kx {

int32_t KeyCodeOfKeyval(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return kKeyUp;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return kKeyDown;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return kKeyLeft;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return kKeyRight;
    // Keys whose characters GDK does not report but the application sees
    // as control characters.
    case GDK_KEY_BackSpace:
      return 8;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      return 9;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return 13;
    case GDK_KEY_Escape:
      return 27;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      return 127;
    default:
      break;
  }
  const guint32 character = gdk_keyval_to_unicode(keyval);
  // Characters outside Unicode's scalar values never reach the application.
  if (character == 0 || character > 0x10FFFF || (character >= 0xD800 && character < 0xE000)) {
    return 0;
  }
  return static_cast<int32_t>(character);
}

bool IsArrowKeyCode(int32_t code) { return code >= kKeyUp && code <= kKeyRight; }

double WheelNotchOfScroll(GdkScrollDirection direction, double deltaY) {
  switch (direction) {
    case GDK_SCROLL_UP:
      return -1;
    case GDK_SCROLL_DOWN:
      return 1;
    case GDK_SCROLL_SMOOTH:
      return deltaY;
    default:
      return 0;
  }
}

bool IsDragButton(guint button) { return button == 1 || button == 2; }

bool ShiftOfEvent(guint state, guint button) {
  return (state & GDK_SHIFT_MASK) != 0 || button == 2 || (state & GDK_BUTTON2_MASK) != 0;
}

const char* CursorNameOfKind(int32_t kind) {
  // Roles of the kinds: arrow, element, zoom in/out, zoom along x in/out,
  // move all ways / horizontally / vertically, select, edge and corner
  // resizes, orbit (with Shift), roll, pan and tilt, dolly sideways and
  // forward.
  static const char* const kNames[24] = {
      "default",     "pointer",     "zoom-in",     "zoom-out",    "zoom-in",    "zoom-out",
      "move",        "ew-resize",   "ns-resize",   "default",     "ns-resize",  "ns-resize",
      "ew-resize",   "ew-resize",   "nwse-resize", "nesw-resize", "nesw-resize", "nwse-resize",
      "grab",        "grabbing",    "crosshair",   "all-scroll",  "move",       "ns-resize"};
  if (kind < 0 || kind >= 24) return nullptr;
  return kNames[kind];
}

std::string MenuLabelOfText(const std::string& text) {
  std::string label;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\t') break;
    if (ch == '_') {
      label += "__";
    } else if (ch == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      label += '&';
      ++i;
    } else if (ch == '&') {
      label += '_';
    } else {
      label += ch;
    }
  }
  return label;
}

std::vector<std::string> SplitNonEmpty(const std::string& text, const char* separators) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char ch : text) {
    if (ch != '\0' && std::strchr(separators, ch) != nullptr) {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(ch);
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

}  // namespace kx
