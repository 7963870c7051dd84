// KXAboutBox on GTK: a modeless window of 530 x 365 pixels drawn with
// cairo and Pango: white, a picture of our own (a plotted curve with its
// points on a light grid), and lines of text right-aligned at the
// picture's x + 505: the heading on the baseline y + 95, the body's lines
// from y + 150 down, the footer on y + 335. Any key or click closes it.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace kx {

constexpr int kAboutWidth = 530;
constexpr int kAboutHeight = 365;
constexpr int kAboutPictureWidth = 520;
constexpr int kAboutPictureHeight = 355;

// The body's lines: split at CR and LF, runs of line-end characters
// counting as one break (no empty lines).
std::vector<std::string> AboutBodyLines(const std::string& body);

// Paints the box's client area of width x height on cr.
void PaintAboutBox(cairo_t* cr, int width, int height, const std::string& heading,
                   const std::string& body, const std::string& footer);

// Shows a new box, modeless, over the parent; it destroys itself when
// closed.
void ShowAboutBox(GtkWindow* parent, const char* heading, const char* body, const char* footer);

}  // namespace kx
