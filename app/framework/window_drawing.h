// Refreshing a window's drawing: its display list rebuilt by the draw
// handlers of its subplots (or its script), as layout changes ask for it.
// Implemented with the instance events.
#pragma once

#include <cstdint>

#include "app/framework/framework_block.h"
#include "engine/status/status.h"

namespace kx {

// 0; kKxNonexistentInstance for an unknown window; kCtlNotNow while the window's script runs.
// The handlers may grow the block.
Status RefreshWindowDrawing(FrameworkBlock block, int32_t id);

// Initialises an application that was loaded but is not initialised yet,
// as the pending updates would (its functions compiled first when that is
// due), so that a layout command is not undone by the init that its
// refresh would run: the init lays the window out afresh. Nothing while a
// handler runs (the init stays due) or after a failed init. 0 or the
// init's error.
Status InitialiseIfDue(FrameworkBlock block, int32_t id);

}  // namespace kx
