// Text windows of the GTK shell: EditWin, a small top-level window owned
// by the main window with a read-only GtkTextView in which the
// application's version and help texts appear, rendered from wiki markup
// into one GtkTextTag per style run (rise for raised and lowered text,
// invisible for hidden link targets, tabs every 480 twips, a bullet drawn
// for each bullet item), kept a few pixels off the window's edges; and the
// markup-to-buffer conversion itself, which needs no display.
//
// Closing an EditWin only hides it; the windows live as long as the shell.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace kx {

// One twip is 1/1440 inch; the views draw at 96 pixels per inch.
constexpr double kPixelsPerTwip = 96.0 / 1440.0;
// 32 tab stops every 480 twips.
constexpr int kEditTabStops = 32;
constexpr int kEditTabTwips = 480;
// The base size of markup texts, in twips (10 points).
constexpr int kMarkupFontTwips = 200;
// The space between a text window's edges and its text.
constexpr int kEditMarginPixels = 8;

// Replaces the buffer's text with the markup converted to plain text and
// tags every style run. False when the conversion fails; the buffer keeps
// its previous content then.
bool ShowMarkupInTextBuffer(GtkTextBuffer* buffer, const char* markup, int length,
                            bool showLinks);

// The tab stops of the text windows.
PangoTabArray* NewEditTabArray();

struct EditWin {
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;  // the GtkTextView
};

// Creates the window (hidden) with its title, owned by the parent.
void CreateEditWin(EditWin* win, GtkWindow* parent, const char* title);
// Shows the markup text with the caption, normal and on top.
void ShowEditWin(EditWin* win, const char* caption, const char* markup);
void HideEditWin(EditWin* win);

}  // namespace kx
