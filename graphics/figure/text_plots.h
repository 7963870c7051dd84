// text and math: texts and formulas placed in the current subplot
// (records 57-61), a font given with a text as records 75 and 76 around it.
#pragma once

#include "engine/core/context.h"

namespace kx {

int text(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int math(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
