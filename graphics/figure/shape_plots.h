// Infinite lines and planes, circles, active regions and bar charts:
// records 5, 16, 6, 14 and 8 with the automatic scale widened so that the
// items show.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status line(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status line3(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status circle(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status activeregion(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status bar(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status barh(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
