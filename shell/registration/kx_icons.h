// The runtime's icons, drawn rather than shipped as files: the program's
// (a blue tile with a white plotted line) and its two document types'
// (a page with a blue line for application files, a page with orange bars
// for data files). The window takes them at its sizes; the registration
// writes them as PNG files into the desktop's icon theme.
#pragma once

#include <cairo.h>

#include <string>

namespace kx {

enum KxIcon : int {
  kIconProgram = 0,
  kIconApplicationFile = 1,
  kIconDataFile = 2,
};

// The icon's name in the desktop's icon theme ("kestrix",
// "application-x-kestrix", "application-x-kestrix-data").
const char* KxIconName(KxIcon icon);

// Draws the icon into the square (0, 0)-(size, size) of cr.
void DrawKxIcon(cairo_t* cr, double size, KxIcon icon);

// The icon as an ARGB32 image surface of size x size pixels (the caller
// destroys it); null when cairo cannot make one.
cairo_surface_t* NewKxIconSurface(int size, KxIcon icon);

// The icon as PNG bytes; empty when it cannot be made.
std::string KxIconPng(int size, KxIcon icon);

}  // namespace kx
