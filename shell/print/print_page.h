// The document's figure on paper: the print request that the menus' Print
// and Print Preview hand to the platform layer, and its three steps. The
// page is fitted once its size is known (the window's handlers of the new
// size run), then painted through the printer drawing table as the window
// is laid out (no handler runs), or written to a file (page_file.h). The
// page shows the figure alone, without the screen's highlight, drag band
// and selection frames, painted on white.
//
// What lives where: the platform layer runs the toolkit's print dialog and
// print operation (shell/gtk/gtk_ui_layer.cpp; the headless layer writes
// the page to the file its event names), calling back the request's steps;
// the window painter is shell/drawing/window_paint.h.
#pragma once

#include "engine/status/status.h"
#include "shell/document/runtime_document.h"
#include "shell/platform/ui_layer.h"

namespace kx {

// A UiFitPageFn (data: the RuntimeDocument): the document's window laid
// out for the page, its handlers of a new size run. 0, or kCtlHalted when
// a break stopped one of them.
Status FitDocumentPage(void* data, double width, double height);

// A UiPaintPageFn (data: the RuntimeDocument): the document's window
// painted on cr as FitDocumentPage laid it out; no handler runs. 0, or
// kKxNonexistentInstance without a window.
Status PaintDocumentPage(void* data, cairo_t* cr, double width, double height);

// The document's page for the platform layer's print and preview: the two
// functions above over doc, and the page file writer.
UiPrintRequest DocumentPrintRequest(RuntimeDocument* doc);

}  // namespace kx
