// contour and contour3: the level lines of a function sampled on a regular
// grid, one line record (code 1, or 15 at the height of the level) per
// traced line.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status contour(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status contour3(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
