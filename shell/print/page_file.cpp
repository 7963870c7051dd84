// Printed pages written to files (see page_file.h): cairo's document
// surfaces stream their bytes into a whole-file write as they make them.
#include "shell/print/page_file.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <cairo.h>

#include "engine/status/kernel_stop.h"
#include "shell/platform/atomic_file.h"

namespace kx {

namespace {

cairo_status_t WritePagePiece(void* closure, const unsigned char* data, unsigned int length) {
  return WriteWholeFilePiece(static_cast<WholeFileWrite*>(closure), data, length) == 0
             ? CAIRO_STATUS_SUCCESS
             : CAIRO_STATUS_WRITE_ERROR;
}

cairo_surface_t* PageSurface(PageFormat format, const PageGeometry& page, WholeFileWrite* file) {
  switch (format) {
    case PageFormat::kPostScript:
      return cairo_ps_surface_create_for_stream(&WritePagePiece, file, page.paperWidth,
                                                page.paperHeight);
    case PageFormat::kSvg:
      return cairo_svg_surface_create_for_stream(&WritePagePiece, file, page.paperWidth,
                                                 page.paperHeight);
    case PageFormat::kPdf: break;
  }
  return cairo_pdf_surface_create_for_stream(&WritePagePiece, file, page.paperWidth,
                                             page.paperHeight);
}

Status MakePage(PageFormat format, const PageGeometry& page, const UiPrintRequest& request,
                WholeFileWrite* file) {
  cairo_surface_t* surface = PageSurface(format, page, file);
  Status status = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS ? kOk : kDrawCannotWrite;
  if (status == 0) {
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, page.left, page.top);
    status = request.paint(request.data, cr, page.width, page.height);
    // A page the break cut short is not finished into the file.
    if (status == 0) status = KernelStopStatus();
    if (status == 0) cairo_show_page(cr);
    cairo_destroy(cr);
  }
  cairo_surface_finish(surface);
  if (status == 0 && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    status = kDrawCannotWrite;
  cairo_surface_destroy(surface);
  return status;
}

}  // namespace

PageFormat PageFormatOfName(const std::string& name) {
  if (name == "ps") return PageFormat::kPostScript;
  if (name == "svg") return PageFormat::kSvg;
  return PageFormat::kPdf;
}

Status WritePageFile(const std::string& path, PageFormat format, const PageGeometry& page,
                     const UiPrintRequest& request, int* error, const PageStopTest* stop) {
  *error = 0;
  // The handlers of the page's size run before the file is opened, as an
  // export's do; the page then only paints. A page whose handlers a break
  // halted is not the figure asked for: nothing is written.
  if (request.fit != nullptr) {
    if (const Status fitted = request.fit(request.data, page.width, page.height)) return fitted;
  }
  auto write = [&]() {
    return WriteWholeFileWith(
        path, kKeepFileMode, kDrawCannotWrite, error,
        [&](WholeFileWrite* file) { return MakePage(format, page, request, file); });
  };
  // Opened after the fit, so that the handlers keep their own break test.
  if (stop == nullptr || stop->ask == nullptr) return write();
  return RunWithStopTest(stop->ask, stop->data, write);
}

}  // namespace kx
