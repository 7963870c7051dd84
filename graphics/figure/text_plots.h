// text and math: texts and formulas placed in the current subplot
// (records 57-61), a font given with a text as records 75 and 76 around it.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status text(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status math(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
