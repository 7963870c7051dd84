// The line and area plot builtins: plot and plot3 (a line record per data
// row, styles in turn) and area (filled polygons per column, stacked).
#pragma once

#include "engine/core/context.h"

namespace kx {

int plot(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int plot3(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int area(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
