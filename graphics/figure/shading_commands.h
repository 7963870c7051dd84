// lightangle, material and sensor3: the lights (record 19), shading
// coefficients (record 18) and drag sensors (record 20) of 3-D subplots.
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

namespace kx {

KX_MUST_USE int lightangle(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int material(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int sensor3(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
