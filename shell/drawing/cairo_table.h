// The DrawingFunctionTable on cairo and Pango, the off-screen paint of a
// figure window onto a cairo surface, and its export by file extension.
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
#include "engine/core/status.h"
#include "graphics/figure/drawing_table.h"
#include "graphics/render/renderer.h"
#include "lib/figure_records/style_records.h"

namespace kx {

// Paints, exports and draw logs return 0, kKxNonexistentInstance (no such
// window) or a drawing status (kDrawUnknownFileType, kDrawCannotWrite).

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

// Lays the window out for a surface of width x height and, when that size
// is new, runs the pending updates as a resize of the window brings them
// (its resize handlers, then its draw handlers): the step before a paint
// at another size (exports, prints, draw logs), never a part of the paint.
// A handler's failure has been reported by it; the paint shows what the
// display list holds. Returns the header (the handlers may move the block);
// *handlers, when given, gets the status of the handlers that ran (0 when
// none ran or none failed; kCtlHalted when a break stopped one).
FrameworkHeader* FitWindowToSize(FrameworkHeader* memory, int32_t windowId, double width,
                                 double height, Status* handlers = nullptr);

// Paints the window on the surface, cleared first to the background
// (opaque white when none is given; the screen passes its background
// colour setting, exports and prints stay white): the layout follows the
// surface's size, then every subplot section, as the screen shows them or
// (prints and copies) the figure alone. No handler runs: a new size leaves
// the resize and draw handlers due, for FitWindowToSize or the pending
// updates. 0, or kKxNonexistentInstance for no such window.
Status PaintWindowToSurface(FrameworkHeader* memory, int32_t windowId, cairo_surface_t* surface,
                            bool fixedMetrics, const DrawingFunctionTable* table,
                            const Rgba* background = nullptr, PaintView view = PaintView::kScreen);

// The same paint as the window is laid out now, whatever the surface's
// size: no handler runs. What a window's view shows between the resizes
// that its events bring.
Status PaintWindowAsLaidOut(FrameworkHeader* memory, int32_t windowId, cairo_surface_t* surface,
                            bool fixedMetrics, const DrawingFunctionTable* table,
                            const Rgba* background = nullptr, PaintView view = PaintView::kScreen);

// Subplot k of the window alone, as the window shows it now, filling the
// surface (white first): the copy of a subplot at the size it has in the
// window, which the surface must have. Its place in the window stays. No
// handler runs. 0, or kKxNonexistentInstance for no such window or subplot.
Status PaintSubplotAloneToSurface(FrameworkHeader* memory, int32_t windowId, int32_t subplot,
                                  cairo_surface_t* surface, const DrawingFunctionTable* table);

// An SVG document (texts kept as text, svg_text.h) drawn on a surface of
// its own. Cairo writes the document only when the surface is finished,
// in one call that nothing stops: the finish runs on a thread, and a stop
// test (kernel_stop.h) that answers meanwhile leaves it there to end by
// itself. BeginSvgDocument: null when cairo cannot make the surface.
struct SvgDocumentJob;
SvgDocumentJob* BeginSvgDocument(double width, double height);
cairo_surface_t* SvgDocumentSurface(SvgDocumentJob* job);
// Finishes the document: 0 with it in *svg when `wanted`; kDrawCannotWrite
// when the surface failed (or is not wanted); the stop's status when a
// stop came first. The job is the caller's no more.
Status FinishSvgDocument(SvgDocumentJob* job, bool wanted, std::string* svg);

// One off-screen paint of the window at width x height on a fresh ARGB32
// surface (what a repaint does, without showing it). 0,
// kKxNonexistentInstance, or kDrawCannotWrite when the surface cannot be made.
Status PaintWindowOffscreen(FrameworkHeader* memory, int32_t windowId, int32_t width,
                            int32_t height, bool fixedMetrics);

// Exports the window at width x height by the path's extension: ".png",
// ".svg" or ".pdf" (1 pixel = 1 point, the print table's parameters),
// written as atomic_file.h writes. 0; kKxNonexistentInstance no window;
// kDrawUnknownFileType unknown extension; kDrawCannotWrite the figure
// cannot be drawn or the file cannot be written (*writeError, when given,
// then holds the write's error number, else 0).
Status ExportWindow(FrameworkHeader* memory, int32_t windowId, const char* path, int32_t width,
                    int32_t height, bool fixedMetrics, int* writeError = nullptr);

// One paint of the window through the recording table (layout at width x
// height), its log written to the file ("-": standard output). 0,
// kKxNonexistentInstance, or kDrawCannotWrite (with *writeError as for
// ExportWindow).
Status WriteWindowDrawLog(FrameworkHeader* memory, int32_t windowId, const char* path,
                          int32_t width, int32_t height, int* writeError = nullptr);

}  // namespace kx
