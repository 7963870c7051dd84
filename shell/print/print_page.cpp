// The document's printed page (see print_page.h). The page is painted on a
// recording surface first, so that the printer's context keeps its own
// transformation.
#include "shell/print/print_page.h"

#include <cairo.h>

#include "engine/status/status.h"
#include "shell/drawing/cairo_table.h"
#include "shell/drawing/window_paint.h"
#include "shell/print/page_file.h"

namespace kx {

Status FitDocumentPage(void* data, double width, double height) {
  auto* doc = static_cast<RuntimeDocument*>(data);
  if (!DocumentLoaded(doc)) return kOk;
  // The handlers' other failures have been reported; the page shows what
  // the display list holds.
  Status handlers = kOk;
  FitWindowToSize(DocumentHeader(doc), doc->windowId, width, height, &handlers);
  return handlers == kCtlHalted ? handlers : kOk;
}

Status PaintDocumentPage(void* data, cairo_t* cr, double width, double height) {
  auto* doc = static_cast<RuntimeDocument*>(data);
  if (!DocumentLoaded(doc)) return kKxNonexistentInstance;
  cairo_rectangle_t extents = {0, 0, width, height};
  cairo_surface_t* page = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  Status status = PaintWindowAsLaidOut(DocumentHeader(doc), doc->windowId, page, false,
                                       CairoPrintDrawingTable(), nullptr, PaintView::kFigureOnly);
  if (status == 0) {
    cairo_save(cr);
    cairo_set_source_surface(cr, page, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_surface_destroy(page);
  return status;
}

UiPrintRequest DocumentPrintRequest(RuntimeDocument* doc) {
  UiPrintRequest request;
  request.fit = &FitDocumentPage;
  request.paint = &PaintDocumentPage;
  request.data = doc;
  request.write = &WritePageFile;
  return request;
}

}  // namespace kx
