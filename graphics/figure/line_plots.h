// The line and area plot builtins: plot and plot3 (a line record per data
// row, styles in turn) and area (filled polygons per column, stacked).
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status plot(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status plot3(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status area(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
