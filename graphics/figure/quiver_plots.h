// quiver: a field of arrows, each a shaft and a three-point head written
// as two 2-D line records.
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

namespace kx {

Status quiver(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
