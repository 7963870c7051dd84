// zgrid, sgrid, hgrid and ngrid: the reference grids of control design
// (records 49 to 56); the renderer computes their curves.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status zgrid(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status sgrid(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status hgrid(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status ngrid(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
