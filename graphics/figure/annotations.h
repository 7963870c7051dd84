// Annotations of the current subplot: axis labels and title (kept in the
// SubplotRecord), explicit ticks (record 63), tick-label formats (64) and
// legends (62).
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status label(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status title(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status ticks(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status tickformat(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status legend(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
