// The line and area plot builtins: plot and plot3 (a line record per data
// row, styles in turn) and area (filled polygons per column, stacked).
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

namespace kx {

KX_MUST_USE int plot(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int plot3(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int area(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
