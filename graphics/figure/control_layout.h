// settabs and vertcontrols: the layout settings of a subplot's controls
// (tab stops, record 73; vertical layout, record 74).
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status settabs(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status vertcontrols(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
