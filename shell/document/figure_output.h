// The figure of the document on paper and on the clipboard: one printed
// page through the print drawing table, and the figure copy as SVG (title
// "Kestrix") and PNG bytes. Both show the figure alone, without the
// screen's highlight, drag band and selection frames, painted on white.
#pragma once

#include <string>

#include "engine/core/status.h"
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
// functions above over doc.
UiPrintRequest DocumentPrintRequest(RuntimeDocument* doc);

// The figure at width x height as SVG and PNG bytes: 0, kKxNonexistentInstance,
// kDrawCannotWrite, or kCtlHalted when a break stopped its handlers (no bytes).
Status RenderFigureCopy(RuntimeDocument* doc, int32_t width, int32_t height, std::string* svg,
                        std::string* png);

// The view's size, or 640 x 480 when the mode cannot tell.
void DocumentViewSize(RuntimeDocument* doc, int32_t* width, int32_t* height);

}  // namespace kx
