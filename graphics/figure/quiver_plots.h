// quiver: a field of arrows, each a shaft and a three-point head written
// as two 2-D line records.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status quiver(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
