// The figure of the document on the clipboard: the figure copy as SVG
// (title "Kestrix") and PNG bytes. It shows the figure alone, without the
// screen's highlight, drag band and selection frames, painted on white.
// The printed page is shell/print/print_page.h.
#pragma once

#include <string>

#include "engine/status/status.h"
#include "shell/document/runtime_document.h"

namespace kx {

// The figure at width x height as SVG and PNG bytes: 0, kKxNonexistentInstance,
// kDrawCannotWrite, or kCtlHalted when a break stopped its handlers (no bytes).
Status RenderFigureCopy(RuntimeDocument* doc, int32_t width, int32_t height, std::string* svg,
                        std::string* png);

// The view's size, or 640 x 480 when the mode cannot tell.
void DocumentViewSize(RuntimeDocument* doc, int32_t* width, int32_t* height);

}  // namespace kx
