// fplot: the graph of a ZPA function of one variable, sampled adaptively
// through the interpreter's call-back protocol, as one 2-D line record.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status fplot(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
