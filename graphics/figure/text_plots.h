// text and math: texts and formulas placed in the current subplot
// (records 57-61), a font given with a text as records 75 and 76 around it.
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

namespace kx {

KX_MUST_USE int text(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int math(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
