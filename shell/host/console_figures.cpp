// The console's figure windows and the displaylist read-back.
#include "shell/host/console_figures.h"

#include <cmath>
#include <cstring>

#include "app/framework/framework_errors.h"
#include "app/framework/window_records.h"
#include "engine/machine/args.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/subplot_layout.h"

namespace kx {

namespace {

constexpr double kConsoleFigureWidth = 640;
constexpr double kConsoleFigureHeight = 480;

bool CreateConsoleWindow(FrameworkHeader* memory, int32_t windowId, uint32_t* hostHandle,
                         void* data) {
  (void)hostHandle;
  (void)data;
  ResizeWindowLayout(memory, windowId, 0, kConsoleFigureWidth, 0, kConsoleFigureHeight);
  // A window being made has no resize handlers to run: left pending, the
  // update after the command would close the list that plot commands
  // write into.
  if (uint8_t* w = FindWindowRecord(windowId, memory)) ClearWindowFlags(w, kUpdateResize);
  return true;
}

// A window whose requested plotting size (subplotsize) differs from its
// plotting rectangle is laid out at that size, as a shown window would be
// when the shell resizes it.
void ApplyRequestedSize(FrameworkHeader* memory, int32_t id) {
  uint8_t* w = FindWindowRecord(id, memory);
  double width = 0, height = 0;
  if (w == nullptr || !GetRequestedWindowSize(memory, id, &width, &height)) return;
  const double x0 = ReadField(w, kWinPlotRect[0]), x1 = ReadField(w, kWinPlotRect[1]);
  const double y0 = ReadField(w, kWinPlotRect[2]), y1 = ReadField(w, kWinPlotRect[3]);
  if (x1 - x0 == width && std::fabs(y1 - y0) == height) return;
  ResizeWindowLayout(memory, id, 0, width, 0, height);
  // As for a window being made: the list plot commands write into stays
  // open.
  ClearWindowFlags(w, kUpdateResize);
}

// Nothing is shown: every command is taken as done; a redraw at once
// ("u", drawnow) takes the size asked for first.
bool ConsoleWindowCommand(FrameworkHeader* memory, int32_t id, int32_t command, void*, uint32_t,
                          void*) {
  if (command == 'u') ApplyRequestedSize(memory, id);
  return true;
}

}  // namespace

void ApplyRequestedFigureSizes(FrameworkHeader* memory) {
  if (memory == nullptr) return;
  for (int32_t i = 0; i < WindowCount(memory); ++i) {
    if (const uint8_t* w = WindowRecordAt(memory, i)) ApplyRequestedSize(memory, WindowIdOf(w));
  }
}

void InstallConsoleWindowCallbacks(FrameworkHostRecord* host) {
  host->createWindow = &CreateConsoleWindow;
  host->windowCommand = &ConsoleWindowCommand;
  host->windowData = nullptr;
}

Status displaylist(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  PlotBuiltinContext* pc = PlotContextOf(ctx);
  if (h == nullptr || pc == nullptr) return kErrBadContext;
  int32_t id = pc->windowId;
  if (nargin == 1) {
    const Status status = GetIntegerArg(ctx, 0, false, &id);
    if (status != 0) return status;
    const uint8_t* w = FindWindowRecord(id, h);
    if (w == nullptr || ReadField(w, kWinFigureOpen) == 0) return kKxInvalidFigureId;
    PopValues(ctx, 1);
  }
  if (Status status = CheckWindowAccess(ctx, id)) return status;
  // The open block up to its used length, else the committed block.
  const double* heap = DisplayListHeapOf(h);
  int32_t position = -1, length = 0;
  OpenDisplayList open;
  if (GetOpenDisplayList(h, &open) && open.windowId == id) {
    position = static_cast<int32_t>(open.data - heap);
    length = open.used;
  } else if (!FindDisplayListBlock(heap, id, &position, &length)) {
    length = 0;
  }
  if (length <= 0) return PushEmptyMatrix(ctx);
  double* re = nullptr;
  const Status status = AllocMatrix(ctx, 1, length, &re, nullptr);
  if (status != 0) return status;
  // The value stack lies in another region: the list has not moved.
  std::memcpy(re, DisplayListHeapOf(h) + position, sizeof(double) * static_cast<size_t>(length));
  return kOk;
}

}  // namespace kx
