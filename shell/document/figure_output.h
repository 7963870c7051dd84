// The figure of the document on paper and on the clipboard: one printed
// page through the print drawing table, and the figure copy as SVG (title
// "Kestrix") and PNG bytes. Both show the figure alone, without the
// screen's highlight, drag band and selection frames, painted on white.
#pragma once

#include <string>

#include "engine/core/status.h"
#include "shell/document/runtime_document.h"

namespace kx {

// A UiPaintPageFn (data: the RuntimeDocument): the document's window laid
// out for the page and painted on cr. 0, or kKxNonexistentInstance without a window.
Status PaintDocumentPage(void* data, cairo_t* cr, double width, double height);

// The figure at width x height as SVG and PNG bytes: 0, kKxNonexistentInstance
// or kDrawCannotWrite.
Status RenderFigureCopy(RuntimeDocument* doc, int32_t width, int32_t height, std::string* svg,
                        std::string* png);

// The view's size, or 640 x 480 when the mode cannot tell.
void DocumentViewSize(RuntimeDocument* doc, int32_t* width, int32_t* height);

}  // namespace kx
