// The framework's own services table for the figure interaction, and the
// typed helper that runs one mouse handler.
//
// The entries marked "pending" stand in for the handler engine's functions
// (InvokeHandler, RunWatchHandlers, RedrawSubplotsNow, RunIdleHandler and
// the handler-output lookup) until the engine lands: they run nothing and
// report success (the redraw falls back on the refresh). They are the only
// place to change when the engine's functions arrive.
#include "graphics/render/interact/framework_services.h"

#include "app/framework/record_lookups.h"
#include "app/framework/state_store.h"
#include "app/framework/window_drawing.h"
#include "app/framework/window_records.h"
#include "graphics/figure/subplot_layout.h"
#include "graphics/figure/subplot_record.h"
#include "graphics/render/interact/interaction_state.h"

namespace kx {
namespace {

FrameworkHeader* Header(uint8_t** block) { return reinterpret_cast<FrameworkHeader*>(*block); }

// --- pending: the handler engine's entries ------------------------------------------

int PendingInvokeHandler(uint8_t** block, const MouseHandlerCall& call) {
  (void)block;
  (void)call;
  return 0;
}
int PendingRunWatchHandlers(uint8_t** block, int32_t windowId) {
  (void)block;
  (void)windowId;
  return 0;
}
int PendingRedrawSubplotsNow(uint8_t** block, int32_t windowId) {
  return RefreshWindowDrawing(block, windowId);
}
int PendingRunIdleHandler(uint8_t** block, int32_t windowId) {
  (void)block;
  (void)windowId;
  return 0;
}
bool PendingHandlerHasDrawingOutputs(uint8_t** block, int32_t windowId, int32_t position) {
  (void)block;
  (void)windowId;
  (void)position;
  return true;
}

// --- entries the framework already has ---------------------------------------------

int PushUndo(uint8_t** block, int32_t windowId) {
  return PushUndoLevel(RegionStart(Header(block), kStateRegion), windowId);
}
int DropUndo(uint8_t** block, int32_t windowId) {
  return DropUndoLevel(RegionStart(Header(block), kStateRegion), windowId);
}
int ResolveHandlers(uint8_t** block, int32_t windowId, int32_t subplot, int32_t elementId) {
  FrameworkHeader* h = Header(block);
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr) return 10043;
  uint8_t* sp = SubplotOf(w, subplot);
  return ResolveFigureHandlers(h, sp, SpInt(sp, kSpFigure), windowId, elementId);
}
bool HasMouseHandlers(uint8_t** block, int32_t windowId, int32_t figure) {
  return FigureHasMouseHandlers(Header(block), windowId, figure);
}
bool HasFigure(uint8_t** block, int32_t windowId) {
  return HasFigureRecords(Header(block), windowId);
}
bool IsScript(uint8_t** block, int32_t windowId) {
  return IsScriptApplication(Header(block), windowId);
}
// Header timer slot 1 measures the moves.
bool ReadHostMoveClock(uint8_t** block, bool restart, double* seconds) {
  FrameworkHostRecord* host = HeaderHost(Header(block));
  if (host == nullptr || host->clock == nullptr) return false;
  *seconds = host->clock(host->clockData, &host->headerTimerSlots[1], true, restart);
  return true;
}

const FrameworkServices kFrameworkServices = {
    &PendingInvokeHandler,    &PushUndo,
    &DropUndo,                &RefreshWindowDrawing,
    &PendingRunWatchHandlers, &PendingRedrawSubplotsNow,
    &PendingRunIdleHandler,   &ResolveHandlers,
    &HasMouseHandlers,        &HasFigure,
    &IsScript,                &PendingHandlerHasDrawingOutputs,
    &ReadHostMoveClock,
};

const FrameworkServices* gServices = &kFrameworkServices;

}  // namespace

const FrameworkServices& Services() { return *gServices; }
const FrameworkServices& FrameworkOwnServices() { return kFrameworkServices; }
void InstallFrameworkServices(const FrameworkServices* table) {
  gServices = table != nullptr ? table : &kFrameworkServices;
}

int RunMouseHandler(uint8_t** block, int32_t windowId, int32_t subplot, int32_t position,
                    int32_t kind, int32_t makeFlag, const char* name) {
  FrameworkHeader* h = Header(block);
  SetEcInt(HeaderEventContext(h), kEcKind, kind);
  SetHeaderInt(h, kHdrLastHandlerSubplot, DragSubplot(h));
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
