// lightangle, material and sensor3: the lights (record 19), shading
// coefficients (record 18) and drag sensors (record 20) of 3-D subplots.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status lightangle(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status material(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status sensor3(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
