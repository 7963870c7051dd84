// polar, plotpoly, mesh and surf: curves in polar coordinates as line
// records (code 1) and 3-D polygons and surfaces as one record 17 each.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status polar(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status plotpoly(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status mesh(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status surf(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
