// The framework services the figure interaction calls (handler runs, undo
// levels, redrawing, watch and idle handlers, handler lookups, the move
// clock), reached through one table of function pointers so that the
// interaction can be driven by a mock framework in tests.
//
// Every entry may move the block: callers pass the block's handle and
// look the window and subplot records up again after each call.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "app/framework/handler_engine.h"
#include "app/framework/undo_scope.h"
#include "engine/status/status.h"

namespace kx {

// One run of a mouse handler: the fixed arguments of a mouse event (1, 0,
// 1, 0, 1, -1, 0, 0, 0) are implied.
struct MouseHandlerCall {
  int32_t windowId = -1;
  int32_t position = -1;  // handler position relative to the figure record
  int32_t makeFlag = 0;   // passed on to the make-handler check
  int32_t subplot = -1;
  HandlerKind kind = kHandlerNone;  // a mouse kind
  const char* name = "";  // "mousedown", ...
};

struct FrameworkServices {
  // 0, kCtlDeclined when the handler declined, or an error already reported.
  Status (*invokeHandler)(FrameworkBlock block, const MouseHandlerCall& call);
  // The steps of the interaction's undo levels (push, drop, fold).
  const UndoLevelSteps* undoLevels;
  // Whether a value was stored since the newest level opened.
  bool (*undoLevelChanged)(FrameworkBlock block, int32_t windowId);
  Status (*refreshWindowDrawing)(FrameworkBlock block, int32_t windowId);
  Status (*runWatchHandlers)(FrameworkBlock block, int32_t windowId);
  // Rebuilds the window's display list at once.
  Status (*redrawSubplotsNow)(FrameworkBlock block, int32_t windowId);
  // 0, kCtlNotNow while a script runs, or the idle handler's error.
  Status (*runIdleHandler)(FrameworkBlock block, int32_t windowId);
  // Fills the subplot's handler positions for an element id (-1 any).
  Status (*resolveFigureHandlers)(FrameworkBlock block, int32_t windowId, int32_t subplot,
                                  int32_t elementId);
  bool (*figureHasMouseHandlers)(FrameworkBlock block, int32_t windowId, int32_t figure);
  bool (*hasFigureRecord)(FrameworkBlock block, int32_t windowId);
  bool (*isScriptApplication)(FrameworkBlock block, int32_t windowId);
  // Whether the handler at the position declares an output other than the
  // standard variables 38 .. 44 (so that its run must redraw at once).
  bool (*handlerHasDrawingOutputs)(FrameworkBlock block, int32_t windowId, int32_t position);
  // The move clock: false when the host installed none; otherwise the
  // seconds since its last restart (restarted when asked).
  bool (*readMoveClock)(FrameworkBlock block, bool restart, double* seconds);
};

// The table the interaction uses; the framework's own one until a test or
// a host installs another (null reinstalls the framework's).
const FrameworkServices& Services();
void InstallFrameworkServices(const FrameworkServices* table);
const FrameworkServices& FrameworkOwnServices();

// The undo scope of the interaction's levels, stepped through the table.
UndoScope InteractionUndoScope(FrameworkBlock block, int32_t windowId);

// Runs one mouse handler: records the kind and LastHandlerSubplot, then
// calls the table's invokeHandler.
Status RunMouseHandler(FrameworkBlock block, int32_t windowId, int32_t subplot, int32_t position,
                       HandlerKind kind, int32_t makeFlag, const char* name);

}  // namespace kx
