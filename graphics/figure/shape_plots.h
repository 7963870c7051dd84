// Infinite lines and planes, circles, active regions and bar charts:
// records 5, 16, 6, 14 and 8 with the automatic scale widened so that the
// items show.
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

namespace kx {

KX_MUST_USE int line(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int line3(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int circle(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int activeregion(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int bar(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int barh(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
