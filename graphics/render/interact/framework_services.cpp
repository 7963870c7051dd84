// The framework's own services table for the figure interaction, and the
// typed helper that runs one mouse handler.
//
// Tests install a table of their own (InstallFrameworkServices) to drive
// the interaction without an application.
#include "graphics/render/interact/framework_services.h"

#include "app/framework/handler_engine.h"
#include "app/framework/instance_events.h"
#include "app/framework/record_lookups.h"
#include "app/framework/window_drawing.h"
#include "app/framework/window_records.h"
#include "engine/status/status.h"
#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/interaction_state.h"

namespace kx {
namespace {

// --- the handler engine's entries ----------------------------------------------------

// A mouse handler runs with the fixed arguments of a mouse event: inputs
// one level back when the make flag says so, retried after growth, the hit
// result copied for the handler.
Status InvokeMouseHandler(FrameworkBlock block, const MouseHandlerCall& call) {
  HandlerCall handler;
  const Status status = HandlerCallForRecord(HeaderOf(block), call.windowId, call.position,
                                             call.kind, call.name, &handler);
  if (status != 0) return status;
  handler.readBack = call.makeFlag != 0;
  handler.retry = true;
  handler.subplot = call.subplot;
  handler.hitCopy = true;
  return InvokeHandler(block, handler);
}
Status RunWatch(FrameworkBlock block, int32_t windowId) {
  return RunWatchHandlers(block, windowId);
}
Status RedrawNow(FrameworkBlock block, int32_t windowId) {
  return RedrawSubplotsNow(block, windowId);
}
Status RunIdle(FrameworkBlock block, int32_t windowId) {
  return RunIdleHandler(windowId, block, false);
}
// Whether the handler stores anything but the standard variables 38 .. 44.
bool HandlerHasDrawingOutputs(FrameworkBlock block, int32_t windowId, int32_t position) {
  FrameworkHeader* h = HeaderOf(block);
  int32_t header = 0;
  if (FindApplicationHeader(h, windowId, &header) != 0) return false;
  const int32_t offset = HandlerOffsetOfRecord(h, header, header + position);
  HandlerCodes codes;
  if (offset < 0 || !ReadHandlerCodes(h, header, offset, &codes)) return false;
  for (int32_t k = 0; k < codes.nOut; ++k) {
    const int32_t code = HandlerOutput(h, codes, k);
    if (code < 38 || code > 44) return true;
  }
  return false;
}

// --- entries the framework already has ---------------------------------------------

Status ResolveHandlers(FrameworkBlock block, int32_t windowId, int32_t subplot, int32_t elementId) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr) return kKxNonexistentInstance;
  uint8_t* sp = SubplotOf(w, subplot);
  return ResolveFigureHandlers(h, sp, ReadField(sp, kSpFigure), windowId, elementId);
}
bool HasMouseHandlers(FrameworkBlock block, int32_t windowId, int32_t figure) {
  return FigureHasMouseHandlers(HeaderOf(block), windowId, figure);
}
bool HasFigure(FrameworkBlock block, int32_t windowId) {
  return HasFigureRecords(HeaderOf(block), windowId);
}
bool IsScript(FrameworkBlock block, int32_t windowId) {
  return IsScriptApplication(HeaderOf(block), windowId);
}
// Header timer slot 1 measures the moves.
bool ReadHostMoveClock(FrameworkBlock block, bool restart, double* seconds) {
  FrameworkHostRecord* host = HeaderHost(HeaderOf(block));
  if (host == nullptr || host->clock == nullptr) return false;
  *seconds = host->clock(host->clockData, &host->headerTimerSlots[1], true, restart);
  return true;
}

const FrameworkServices kFrameworkServices = {
    &InvokeMouseHandler,
    &kStoreInteractionSteps,
    &UndoLevelChanged,
    &RefreshWindowDrawing,
    &RunWatch,
    &RedrawNow,
    &RunIdle,
    &ResolveHandlers,
    &HasMouseHandlers,
    &HasFigure,
    &IsScript,
    &HandlerHasDrawingOutputs,
    &ReadHostMoveClock,
};

const FrameworkServices* gServices = &kFrameworkServices;

}  // namespace

const FrameworkServices& Services() { return *gServices; }

UndoScope InteractionUndoScope(FrameworkBlock block, int32_t windowId) {
  return UndoScopeWith(block, windowId, *Services().undoLevels);
}
const FrameworkServices& FrameworkOwnServices() { return kFrameworkServices; }
void InstallFrameworkServices(const FrameworkServices* table) {
  gServices = table != nullptr ? table : &kFrameworkServices;
}

Status RunMouseHandler(FrameworkBlock block, int32_t windowId, int32_t subplot, int32_t position,
                       HandlerKind kind, int32_t makeFlag, const char* name) {
  FrameworkHeader* h = HeaderOf(block);
  WriteField(HeaderEventContext(h), kEcKind, kind);
  WriteHeader(h, kHdrLastHandlerSubplot, DragSubplot(h));
  MouseHandlerCall call;
  call.windowId = windowId;
  call.position = position;
  call.makeFlag = makeFlag;
  call.subplot = subplot;
  call.kind = kind;
  call.name = name;
  return Services().invokeHandler(block, call);
}

}  // namespace kx
