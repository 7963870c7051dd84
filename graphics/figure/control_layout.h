// settabs and vertcontrols: the layout settings of a subplot's controls
// (tab stops, record 73; vertical layout, record 74).
#pragma once

#include "engine/core/context.h"

namespace kx {

int settabs(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int vertcontrols(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
