// The DrawingFunctionTable on cairo and Pango: the screen's and the
// printer's tables, the drawing context they draw on, and the fonts.
//
// Text is laid out by pangocairo at a fixed 96 dpi with hinting off, in
// the fonts that the pinned font configuration (fonts.conf beside this
// file) provides. With fixed metrics the table measures text with the
// recording table's numbers, so that layouts are the same on every
// machine. Non-finite vertices never reach cairo (the finite runs are
// drawn) and coordinates are held within +-1e6 pixels; clips are cairo
// save/restore pairs with a depth count, so an unmatched pop is ignored.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <string>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"
#include "graphics/figure/drawing_table.h"
#include "graphics/render/renderer.h"
#include "lib/figure_records/style_records.h"

namespace kx {

// A small circle rendered once and painted wherever the same circle is
// drawn again (markers), on raster surfaces only.
constexpr int kStampSideMax = 72;  // radius 24 and pen 8 at most

struct CircleStamp {
  cairo_surface_t* surface = nullptr;
  StyleRecord style{};
  double radius = 0;
  int fractionX = 0, fractionY = 0;  // centre offsets in quarters of a pixel
  int half = 0;                      // the stamp is 2 half pixels square
  // Per row, the columns [first, last) holding ink: blending skips the
  // transparent corners.
  uint8_t rowFirst[kStampSideMax] = {}, rowLast[kStampSideMax] = {};
};
constexpr int kCircleStamps = 1024;  // sets of four, chosen by a hash of the key

struct CairoDrawingContext {
  cairo_t* cr = nullptr;
  PangoLayout* layout = nullptr;
  PangoFontDescription* font = nullptr;  // the selected font
  bool underline = false;
  Rgba fontColor = {0, 0, 0, 255};
  bool colorGiven = false;
  int clipDepth = 0;
  bool fixedMetrics = false;
  double surfaceWidth = 0, surfaceHeight = 0;  // frame rectangles are culled against it
  bool rasterStamps = false;  // the target is an image surface
  // Text is shown as glyphs of embedded fonts (vector targets: PDF, SVG
  // and recordings for the printer) instead of filled outlines, so that
  // it stays text; SVG targets made by CreateSvgTextSurface keep it as
  // <text> elements.
  bool textAsGlyphs = false;
  // Whole-pixel bounds of the clip and surface for stamps; recomputed
  // after a clip changes.
  bool stampBoundsValid = false;
  int stampLeft = 0, stampTop = 0, stampRight = 0, stampBottom = 0;
};

// The view font: "Arial", 11 points.
constexpr const char* kFigFontName = "Arial";
constexpr double kFigFontSize = -11;

// The window mode's preferences: the view font that a font selection
// without name, size or colour restores (FigFontName and FigFontSize, a
// negative height read as points; 9 points when unusable; its style as
// the font flags: 1 bold, 2 italic), and thick lines (default pen widths
// doubled). Until set: "Arial" 11, upright, thin.
void SetDrawingPreferences(const char* viewFontName, int32_t viewFontHeight, bool thickLines,
                           uint8_t viewFontStyle = 0);

// Prepares a context on cr (which it does not own) for a surface of the
// given size; false when Pango cannot be set up.
bool OpenCairoDrawingContext(CairoDrawingContext* context, cairo_t* cr, double width,
                             double height, bool fixedMetrics);
// Pops any clips left pushed and releases the Pango objects.
void CloseCairoDrawingContext(CairoDrawingContext* context);

// The screen table (spacing 8) and the print table (spacing 24); slots
// 0-3 and 5-10, the pixel-scale slot answering 1, 1.
const DrawingFunctionTable* CairoDrawingTable();
const DrawingFunctionTable* CairoPrintDrawingTable();

// Sets FONTCONFIG_FILE to the given configuration unless the environment
// already names one. Call before the first text is laid out.
void UsePinnedFontConfig(const char* configPath);
// Frees the drawing table's own caches (marker stamps) before a program
// ends (no drawing may follow). The font libraries' process-wide caches
// stay until exit (see leak_suppressions/font_caches.cpp).
void ReleaseDrawingResources();
// The configuration in the source tree, for tests and tools built here.
const char* SourceFontConfigPath();

}  // namespace kx
