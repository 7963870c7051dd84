// zgrid, sgrid, hgrid and ngrid: the reference grids of control design
// (records 49 to 56); the renderer computes their curves.
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

namespace kx {

KX_MUST_USE int zgrid(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int sgrid(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int hgrid(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int ngrid(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
