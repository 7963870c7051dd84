// The paint of a figure window onto a cairo surface: the layout that
// follows the surface, the paint as the window is laid out (the screen's
// view or the figure alone), a subplot alone, and the window's export as
// PNG, SVG or PDF and its draw log. Draws through the drawing tables of
// cairo_table.h.
#include "shell/drawing/window_paint.h"

#include <cairo-pdf.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "app/framework/framework_errors.h"
#include "app/framework/instance_events.h"
#include "app/framework/window_drawing.h"
#include "app/framework/window_records.h"
#include "engine/status/kernel_stop.h"
#include "engine/status/status.h"
#include "graphics/figure/subplot_layout.h"
#include "graphics/render/recording_table.h"
#include "graphics/render/renderer.h"
#include "shell/drawing/cairo_table.h"
#include "shell/drawing/svg_text.h"
#include "shell/platform/atomic_file.h"

namespace kx {

namespace {

// Layout follows the surface as it follows a resized window: the layout
// takes the new size and marks the window's resize handlers due (and then
// its draw handlers); nothing runs here. True when the size was new.
bool FollowSurfaceSize(const WindowPaint& paint, double width, double height) {
  const double want[4] = {0, width, 0, height};
  bool same = true;
  for (int i = 0; i < 4; ++i) same = same && ReadField(paint.window, kWinPlotRect[i]) == want[i];
  if (same) return false;
  ResizeWindowLayout(paint.memory, paint.windowId, 0, width, 0, height);
  return true;
}

}  // namespace

FrameworkHeader* FitWindowToSize(FrameworkHeader* memory, int32_t windowId, double width,
                                 double height, Status* handlers) {
  if (handlers != nullptr) *handlers = kOk;
  WindowPaint paint;
  if (!OpenWindowPaint(memory, windowId, &paint)) return memory;
  if (!FollowSurfaceSize(paint, width, height)) return memory;
  FrameworkHostRecord* host = HeaderHost(memory);
  if (host == nullptr || host->block == nullptr) return memory;
  // A failure has been reported by the handler that failed; the paint
  // that follows shows what the display list holds.
  const Status status = HandleResize(HostBlock(host));
  if (handlers != nullptr) *handlers = status;
  return reinterpret_cast<FrameworkHeader*>(host->block);
}

namespace {

void SurfaceSize(cairo_surface_t* surface, double* width, double* height) {
  if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    *width = cairo_image_surface_get_width(surface);
    *height = cairo_image_surface_get_height(surface);
    return;
  }
  double x0 = 0, y0 = 0;
  cairo_t* probe = cairo_create(surface);
  cairo_clip_extents(probe, &x0, &y0, width, height);
  cairo_destroy(probe);
}

}  // namespace

namespace {

// Clears the surface to the background (white without one) and runs
// paint(table, context) with the table and a context on the surface
// installed in the header, as they were again afterwards.
template <typename Paint>
void PaintOnSurface(FrameworkHeader* memory, cairo_surface_t* surface, bool fixedMetrics,
                    const DrawingFunctionTable* table, const Rgba* background, Paint&& paint) {
  double width = 0, height = 0;
  SurfaceSize(surface, &width, &height);
  cairo_t* cr = cairo_create(surface);
  if (background != nullptr) {
    cairo_set_source_rgba(cr, background->r / 255.0, background->g / 255.0, background->b / 255.0,
                          1.0);
  } else {
    cairo_set_source_rgb(cr, 1, 1, 1);
  }
  cairo_paint(cr);
  CairoDrawingContext context;
  if (OpenCairoDrawingContext(&context, cr, width, height, fixedMetrics)) {
    FrameworkHostRecord* host = HeaderHost(memory);
    const DrawingFunctionTable* saved = host->drawingTable;
    void* savedContext = host->drawingContext;
    host->drawingTable = table != nullptr ? table : CairoDrawingTable();
    host->drawingContext = &context;
    paint(host->drawingTable, &context);
    host->drawingTable = saved;
    host->drawingContext = savedContext;
  }
  CloseCairoDrawingContext(&context);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

// The window that the paint's door resolved, painted as it is laid out.
void PaintResolvedWindow(const WindowPaint& paint, cairo_surface_t* surface, bool fixedMetrics,
                         const DrawingFunctionTable* table, const Rgba* background,
                         PaintView view) {
  PaintOnSurface(paint.memory, surface, fixedMetrics, table, background,
                 [&](const DrawingFunctionTable* installed, CairoDrawingContext* context) {
                   if (view == PaintView::kScreen) {
                     PaintWindowWithFrames(paint, installed, context);
                   } else {
                     PaintWindowFigureOnly(paint, installed, context);
                   }
                 });
}

}  // namespace

Status PaintWindowToSurface(FrameworkHeader* memory, int32_t windowId, cairo_surface_t* surface,
                            bool fixedMetrics, const DrawingFunctionTable* table,
                            const Rgba* background, PaintView view) {
  WindowPaint paint;
  if (!OpenWindowPaint(memory, windowId, &paint)) return kKxNonexistentInstance;
  double width = 0, height = 0;
  SurfaceSize(surface, &width, &height);
  // The layout moves no window record: the paint keeps the one found.
  FollowSurfaceSize(paint, width, height);
  PaintResolvedWindow(paint, surface, fixedMetrics, table, background, view);
  return kOk;
}

Status PaintWindowAsLaidOut(FrameworkHeader* memory, int32_t windowId, cairo_surface_t* surface,
                            bool fixedMetrics, const DrawingFunctionTable* table,
                            const Rgba* background, PaintView view) {
  WindowPaint paint;
  if (!OpenWindowPaint(memory, windowId, &paint)) return kKxNonexistentInstance;
  PaintResolvedWindow(paint, surface, fixedMetrics, table, background, view);
  return kOk;
}

Status PaintSubplotAloneToSurface(FrameworkHeader* memory, int32_t windowId, int32_t subplot,
                                  cairo_surface_t* surface, const DrawingFunctionTable* table) {
  WindowPaint paint;
  if (!OpenWindowPaint(memory, windowId, &paint) || subplot < 0 || subplot >= kSubplotCapacity) {
    return kKxNonexistentInstance;
  }
  double width = 0, height = 0;
  SurfaceSize(surface, &width, &height);
  // The subplot's place in the window, given back after the paint.
  uint8_t* sp = SubplotOf(paint.window, subplot);
  double rect[4], area[4];
  for (int k = 0; k < 4; ++k) {
    rect[k] = ReadField(sp, kSpRect[k]);
    area[k] = ReadField(sp, kSpPlotArea[k]);
  }
  const auto viewportStatus = ReadField(sp, kSpViewportStatus);
  SetSubplotViewport(sp, 0, width, 0, height);
  PaintOnSurface(memory, surface, false, table, nullptr,
                 [&](const DrawingFunctionTable* installed, CairoDrawingContext* context) {
                   int64_t position = 0;
                   if (FindSubplotMarker(memory, &position, windowId, subplot)) {
                     PaintSubplot(paint, &position, installed, context, nullptr,
                                  PaintView::kFigureOnly);
                   }
                 });
  SetSubplotViewport(sp, rect[0], rect[1], rect[2], rect[3]);
  for (int k = 0; k < 4; ++k) WriteField(sp, kSpPlotArea[k], area[k]);
  WriteField(sp, kSpViewportStatus, viewportStatus);
  return kOk;
}

Status PaintWindowOffscreen(FrameworkHeader* memory, int32_t windowId, int32_t width,
                            int32_t height, bool fixedMetrics) {
  if (FindWindowRecord(windowId, memory) == nullptr) return kKxNonexistentInstance;
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return kDrawCannotWrite;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  Status status = kDrawCannotWrite;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    status = PaintWindowToSurface(memory, windowId, surface, fixedMetrics, CairoDrawingTable());
  }
  cairo_surface_destroy(surface);
  return status;
}

// An SVG surface being finished. Cairo turns every record of the page
// into text only when the surface is finished (or destroyed), in one call
// that takes seconds for a large figure and that nothing can stop. So the
// finish runs on a thread of its own, which owns the job; the caller waits
// for it with the stop test and, on a stop, leaves it to end by itself and
// throw its document away.
struct SvgDocumentJob {
  std::string bytes;  // the document the surface writes
  cairo_surface_t* surface = nullptr;
  bool whole = false;  // the surface finished without an error
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;  // the caller no longer waits: the thread frees the job
};

namespace {

void FinishSvgJob(SvgDocumentJob* job) {
  FinishSvgTextSurface(job->surface, &job->bytes);
  job->whole = cairo_surface_status(job->surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(job->surface);
  job->surface = nullptr;
  std::unique_lock<std::mutex> lock(job->mutex);
  job->done = true;
  if (job->abandoned) {
    lock.unlock();
    delete job;
    return;
  }
  job->finished.notify_one();
}

}  // namespace

SvgDocumentJob* BeginSvgDocument(double width, double height) {
  auto* job = new SvgDocumentJob;
  job->surface = CreateSvgTextSurface(&job->bytes, width, height);
  if (job->surface != nullptr) return job;
  delete job;
  return nullptr;
}

cairo_surface_t* SvgDocumentSurface(SvgDocumentJob* job) { return job->surface; }

Status FinishSvgDocument(SvgDocumentJob* job, bool wanted, std::string* svg) {
  // A stop is asked for this often while the surface is finished.
  constexpr std::chrono::milliseconds kStopTestPeriod{10};
  std::thread worker;
  try {
    worker = std::thread(&FinishSvgJob, job);
  } catch (const std::system_error&) {
    FinishSvgJob(job);  // no thread to be had: finished here, unstoppable
    worker = std::thread();
  }
  std::unique_lock<std::mutex> lock(job->mutex);
  Status stopped = kOk;
  while (!job->done && wanted) {
    job->finished.wait_for(lock, kStopTestPeriod);
    if (!job->done) stopped = KernelStopStatus();
    if (stopped != 0) wanted = false;
  }
  if (!job->done) {
    // The job belongs to its thread from now on.
    job->abandoned = true;
    lock.unlock();
    worker.detach();
    return stopped != 0 ? stopped : kDrawCannotWrite;
  }
  lock.unlock();
  if (worker.joinable()) worker.join();
  const Status status = job->whole ? kOk : kDrawCannotWrite;
  if (status == 0 && wanted) *svg = std::move(job->bytes);
  delete job;
  return status;
}

namespace {

// The SVG document of a window: made in memory, its texts put in as text
// once the surface is finished, then written.
Status RenderWindowSvg(FrameworkHeader* memory, int32_t windowId, int32_t width, int32_t height,
                       bool fixedMetrics, WholeFileWrite* file) {
  SvgDocumentJob* job = BeginSvgDocument(width, height);
  if (job == nullptr) return kDrawCannotWrite;
  Status status = PaintWindowToSurface(memory, windowId, SvgDocumentSurface(job), fixedMetrics,
                                       CairoDrawingTable());
  std::string svg;
  const Status finished = FinishSvgDocument(job, status == 0, &svg);
  if (status != 0) return status;
  if (finished != 0) return finished;
  return WriteWholeFilePiece(file, svg.data(), svg.size()) == 0 ? kOk : kDrawCannotWrite;
}

// Cairo's bytes of a PNG or PDF go to the file as they are made.
cairo_status_t WriteExportPiece(void* closure, const unsigned char* data, unsigned int length) {
  return WriteWholeFilePiece(static_cast<WholeFileWrite*>(closure), data, length) == 0
             ? CAIRO_STATUS_SUCCESS
             : CAIRO_STATUS_WRITE_ERROR;
}

// The window painted at width x height, written to the file by the
// extension: 0 or kDrawCannotWrite.
Status RenderWindowFile(FrameworkHeader* memory, int32_t windowId, const std::string& extension,
                        int32_t width, int32_t height, bool fixedMetrics, WholeFileWrite* file) {
  if (extension == ".svg") {
    return RenderWindowSvg(memory, windowId, width, height, fixedMetrics, file);
  }
  cairo_surface_t* surface = nullptr;
  const DrawingFunctionTable* table = CairoDrawingTable();
  if (extension == ".png") {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  } else {
    surface = cairo_pdf_surface_create_for_stream(&WriteExportPiece, file, width, height);
    table = CairoPrintDrawingTable();
  }
  Status status = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS ? kOk : kDrawCannotWrite;
  if (status == 0) status = PaintWindowToSurface(memory, windowId, surface, fixedMetrics, table);
  if (status == 0 && extension == ".png" &&
      cairo_surface_write_to_png_stream(surface, &WriteExportPiece, file) != CAIRO_STATUS_SUCCESS) {
    status = kDrawCannotWrite;
  }
  cairo_surface_finish(surface);
  if (status == 0 && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    status = kDrawCannotWrite;
  }
  cairo_surface_destroy(surface);
  return status;
}

}  // namespace

Status ExportWindow(FrameworkHeader* memory, int32_t windowId, const char* path, int32_t width,
                    int32_t height, bool fixedMetrics, int* writeError) {
  if (writeError != nullptr) *writeError = 0;
  if (FindWindowRecord(windowId, memory) == nullptr) return kKxNonexistentInstance;
  if (path == nullptr || width < 1 || height < 1 || width > 32767 || height > 32767) {
    return kDrawCannotWrite;
  }
  const char* dot = std::strrchr(path, '.');
  const std::string extension = dot != nullptr ? dot : "";
  if (extension != ".png" && extension != ".svg" && extension != ".pdf") {
    return kDrawUnknownFileType;
  }
  // The handlers of the size run before the paint, which only paints.
  memory = FitWindowToSize(memory, windowId, width, height);
  // The file is open while the figure is drawn: a PDF streams into it.
  int error = 0;
  const Status status =
      WriteWholeFileWith(path, kKeepFileMode, kDrawCannotWrite, &error, [&](WholeFileWrite* file) {
        return RenderWindowFile(memory, windowId, extension, width, height, fixedMetrics, file);
      });
  if (writeError != nullptr) *writeError = error;
  return status;
}

namespace {

// The drawing calls of one paint of the window, laid out at width x height.
void RecordWindowPaint(FrameworkHeader* memory, int32_t windowId, int32_t width, int32_t height,
                       DrawingLog* log) {
  memory = FitWindowToSize(memory, windowId, width, height);
  FrameworkHostRecord* host = HeaderHost(memory);
  const DrawingFunctionTable* saved = host->drawingTable;
  void* savedContext = host->drawingContext;
  host->drawingTable = RecordingDrawingTable();
  host->drawingContext = log;
  PaintWindowWithFrames(memory, windowId, RecordingDrawingTable(), log);
  host->drawingTable = saved;
  host->drawingContext = savedContext;
}

}  // namespace

Status WriteWindowDrawLog(FrameworkHeader* memory, int32_t windowId, const char* path,
                          int32_t width, int32_t height, int* writeError) {
  if (writeError != nullptr) *writeError = 0;
  if (FindWindowRecord(windowId, memory) == nullptr) return kKxNonexistentInstance;
  int error = 0;
  Status status = kOk;
  // "-" is standard output, through the same buffer as the program's own lines.
  if (std::strcmp(path, "-") == 0) {
    DrawingLog log;
    RecordWindowPaint(memory, windowId, width, height, &log);
    if (std::fwrite(log.text.data(), 1, log.text.size(), stdout) != log.text.size()) error = errno;
    status = error == 0 ? kOk : kDrawCannotWrite;
  } else {
    // The file is open while the window is painted: a stop meanwhile drops it.
    status = WriteWholeFileWith(
        path, kKeepFileMode, kDrawCannotWrite, &error, [&](WholeFileWrite* file) {
          DrawingLog log;
          RecordWindowPaint(memory, windowId, width, height, &log);
          if (Status stopped = KernelStopStatus()) return stopped;
          return WriteWholeFilePiece(file, log.text.data(), log.text.size()) == 0
                     ? kOk
                     : kDrawCannotWrite;
        });
  }
  if (writeError != nullptr) *writeError = error;
  return status;
}

}  // namespace kx
