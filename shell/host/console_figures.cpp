// The console's figure windows and the displaylist read-back.
#include "shell/host/console_figures.h"

#include <cstring>

#include "app/framework/framework_errors.h"
#include "app/framework/window_records.h"
#include "engine/core/args.h"
#include "engine/core/push.h"
#include "engine/core/status.h"
#include "graphics/figure/display_list.h"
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
  return true;
}

// Nothing is shown: every command is taken as done.
bool ConsoleWindowCommand(FrameworkHeader*, int32_t, int32_t, void*, uint32_t, void*) {
  return true;
}

}  // namespace

void InstallConsoleWindowCallbacks(FrameworkHostRecord* host) {
  host->createWindow = &CreateConsoleWindow;
  host->windowCommand = &ConsoleWindowCommand;
  host->windowData = nullptr;
}

int displaylist(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  PlotBuiltinContext* pc = PlotContextOf(ctx);
  if (h == nullptr || pc == nullptr) return kErrBadContext;
  int32_t id = pc->windowId;
  if (nargin == 1) {
    const int status = GetIntegerArg(ctx, 0, false, &id);
    if (status != 0) return status;
    const uint8_t* w = FindWindowRecord(id, h);
    if (w == nullptr || w[kWinFigureOpen] == 0) return kKxInvalidFigureId;
    PopValues(ctx, 1);
  }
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
  const int status = AllocMatrix(ctx, 1, length, &re, nullptr);
  if (status != 0) return status;
  // The value stack lies in another region: the list has not moved.
  std::memcpy(re, DisplayListHeapOf(h) + position, sizeof(double) * static_cast<size_t>(length));
  return 0;
}

}  // namespace kx
