// Texts of SVG output kept as text. Cairo writes shown text into SVG as
// references to glyph outlines, which no viewer can search or select. An
// SVG surface made here collects the texts the drawing table shows: the
// table brackets the glyphs of each text with two marks (faint fills of
// the text's box in colours that number it), and finishing the surface
// replaces each bracketed run of glyphs by a <text> element holding the
// string, its font, size and colour, in the place the glyphs had (so
// what is drawn after a text still covers it).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

#include "lib/figure_records/style_records.h"

namespace kx {

// One text as the table shows it: the string (valid UTF-8, one line), the
// start of its baseline, the font (families in order of preference, the
// size in pixels) and its colour.
struct SvgTextRun {
  std::string text;
  double x = 0, y = 0;
  std::string families;  // a CSS font-family list
  double size = 0;
  bool bold = false, italic = false, underline = false;
  Rgba color = {0, 0, 0, 255};
};

// A box around everything a text draws (its ink and logical extents).
struct SvgTextBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// An SVG surface of width x height points whose document is appended to
// *out, collecting texts; null when cairo cannot make it.
cairo_surface_t* CreateSvgTextSurface(std::string* out, double width, double height);

// Whether texts shown on the surface are collected (a surface made by
// CreateSvgTextSurface).
bool CollectsSvgTexts(cairo_surface_t* surface);

// Marks the start of a text's glyphs on cr (whose target collects texts)
// and keeps the run; returns its number, or -1 when the text cannot be
// kept (several lines, too many texts): its glyphs then stay as they are.
int64_t BeginSvgText(cairo_t* cr, const SvgTextRun& run, const SvgTextBox& box);
// Marks the end of the glyphs of text number `index` (from BeginSvgText).
void EndSvgText(cairo_t* cr, int64_t index, const SvgTextBox& box);

// Finishes the surface and puts the collected texts in place of their
// glyphs in *out, the document the surface wrote. The surface stays the
// caller's to destroy; its status tells whether the document is whole.
void FinishSvgTextSurface(cairo_surface_t* surface, std::string* out);

// The replacement itself, over a finished document and its runs (for
// tests): every bracketed run of glyphs becomes its <text> element, the
// marks go; runs whose marks are missing (drawn outside the clip) are
// skipped.
void PutSvgTexts(std::string* svg, const SvgTextRun* runs, int64_t count);

}  // namespace kx
