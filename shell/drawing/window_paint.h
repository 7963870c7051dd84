// The paint of a figure window onto a cairo surface through the drawing
// tables of cairo_table.h: the layout that follows the surface, the paint
// as the window is laid out, a subplot alone, the off-screen paint, and
// the window's export by file extension and its draw log.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"
#include "graphics/figure/drawing_table.h"
#include "graphics/render/renderer.h"
#include "lib/figure_records/style_records.h"

namespace kx {

// Paints, exports and draw logs return 0, kKxNonexistentInstance (no such
// window) or a drawing status (kDrawUnknownFileType, kDrawCannotWrite).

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
