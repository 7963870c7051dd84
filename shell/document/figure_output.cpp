// Copying the document's figure (see figure_output.h).
#include "engine/status/status.h"
#include "shell/document/figure_output.h"

#include <cairo.h>

#include <cmath>

#include "app/framework/instance_events.h"
#include "graphics/figure/subplot_layout.h"
#include "shell/drawing/cairo_table.h"
#include "shell/drawing/window_paint.h"
#include "shell/drawing/svg_text.h"
#include "engine/status/kernel_stop.h"

namespace kx {

namespace {

constexpr int32_t kDefaultViewWidth = 640;
constexpr int32_t kDefaultViewHeight = 480;

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The SVG with a <title> as the first child of its root element.
void AddSvgTitle(std::string* svg) {
  const size_t root = svg->find("<svg");
  const size_t end = root == std::string::npos ? root : svg->find('>', root);
  if (end == std::string::npos) return;
  svg->insert(end + 1, "\n<title>Kestrix</title>");
}

// The window laid out for width x height, the handlers of a new size run:
// 0, or kCtlHalted when a break stopped one of them. Their other failures
// have been reported; the figure shows what the display list holds.
Status FitFigure(RuntimeDocument* doc, double width, double height) {
  if (!DocumentLoaded(doc)) return kOk;
  Status handlers = kOk;
  FitWindowToSize(DocumentHeader(doc), doc->windowId, width, height, &handlers);
  return handlers == kCtlHalted ? handlers : kOk;
}

// The figure painted as it is laid out (FitFigure before): no handler runs.
Status PaintFigure(RuntimeDocument* doc, cairo_surface_t* surface,
                   const DrawingFunctionTable* table) {
  if (!DocumentLoaded(doc)) return kKxNonexistentInstance;
  return PaintWindowAsLaidOut(DocumentHeader(doc), doc->windowId, surface, false, table, nullptr,
                              PaintView::kFigureOnly);
}

// The copy of the window's figure: the subplot drawn alone (at its size in
// the window, which the surface has) or the whole window as it is laid
// out. No handler runs.
Status PaintCopy(RuntimeDocument* doc, int32_t alone, cairo_surface_t* surface,
                 const DrawingFunctionTable* table) {
  if (!DocumentLoaded(doc)) return kKxNonexistentInstance;
  if (alone >= 0) {
    return PaintSubplotAloneToSurface(DocumentHeader(doc), doc->windowId, alone, surface, table);
  }
  return PaintFigure(doc, surface, table);
}

// The copy's size from the figure's extent, in whole pixels (at least 1).
void FigureCopySize(RuntimeDocument* doc, int32_t* width, int32_t* height) {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  GetFigureExtent(doc->windowId, DocumentHeader(doc), &x0, &x1, &y0, &y1);
  const double w = std::round(std::fabs(x1 - x0));
  const double h = std::round(std::fabs(y1 - y0));
  *width = w >= 1 && w <= 32767 ? static_cast<int32_t>(w) : 1;
  *height = h >= 1 && h <= 32767 ? static_cast<int32_t>(h) : 1;
}

}  // namespace

void DocumentViewSize(RuntimeDocument* doc, int32_t* width, int32_t* height) {
  *width = kDefaultViewWidth;
  *height = kDefaultViewHeight;
  int32_t w = 0, h = 0;
  if (doc->ui != nullptr && doc->ui->getViewSize != nullptr &&
      doc->ui->getViewSize(doc->ui->context, &w, &h) && w > 0 && h > 0) {
    *width = w;
    *height = h;
  }
}

Status RenderFigureCopy(RuntimeDocument* doc, int32_t width, int32_t height, std::string* svg,
                        std::string* png) {
  svg->clear();
  png->clear();
  // A subplot drawn alone is copied at the size it has in the window.
  const int32_t alone =
      DocumentLoaded(doc) ? SubplotDrawnAlone(DocumentHeader(doc), doc->windowId) : -1;
  if (alone >= 0) FigureCopySize(doc, &width, &height);
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return kDrawCannotWrite;
  // The whole window is copied at the view's size, whose handlers have
  // normally run already; a subplot alone keeps its place in the window.
  // A copy whose handlers a break halted is not made: the clipboard keeps
  // what it held.
  if (alone < 0) {
    if (const Status fitted = FitFigure(doc, width, height)) return fitted;
  }
  SvgDocumentJob* vector = BeginSvgDocument(width, height);
  if (vector == nullptr) return kDrawCannotWrite;
  Status status = PaintCopy(doc, alone, SvgDocumentSurface(vector), CairoPrintDrawingTable());
  // A stop (the break) ends the copy without waiting for cairo's finish.
  const Status finished = FinishSvgDocument(vector, status == 0, svg);
  if (status == 0) status = finished;
  if (status != 0) {
    svg->clear();
    return status;
  }
  AddSvgTitle(svg);
  cairo_surface_t* raster = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  status = PaintCopy(doc, alone, raster, CairoDrawingTable());
  if (status == 0) status = KernelStopStatus();
  if (status == 0 && cairo_surface_write_to_png_stream(raster, &AppendBytes, png) != CAIRO_STATUS_SUCCESS) {
    status = kDrawCannotWrite;
  }
  cairo_surface_destroy(raster);
  if (status != 0) svg->clear();
  return status;
}

}  // namespace kx
