// Refreshing a window's drawing: its display list rebuilt by the draw
// handlers of its subplots (or its script), as layout changes ask for it.
// Implemented with the instance events.
#pragma once

#include <cstdint>

#include "app/framework/framework_block.h"
#include "engine/core/status.h"

namespace kx {

// 0; kKxNonexistentInstance for an unknown window; kCtlNotNow while the window's script runs.
// The handlers may grow the block.
int RefreshWindowDrawing(FrameworkBlock block, int32_t id);

}  // namespace kx
