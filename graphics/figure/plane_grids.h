// zgrid, sgrid, hgrid and ngrid: the reference grids of control design
// (records 49 to 56); the renderer computes their curves.
#pragma once

#include "engine/core/context.h"

namespace kx {

int zgrid(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int sgrid(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int hgrid(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int ngrid(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
