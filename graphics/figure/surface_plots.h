// polar, plotpoly, mesh and surf: curves in polar coordinates as line
// records (code 1) and 3-D polygons and surfaces as one record 17 each.
#pragma once

#include "engine/core/context.h"

namespace kx {

int polar(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int plotpoly(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int mesh(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int surf(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
