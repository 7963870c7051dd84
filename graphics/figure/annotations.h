// Annotations of the current subplot: axis labels and title (kept in the
// SubplotRecord), explicit ticks (record 63), tick-label formats (64) and
// legends (62).
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

namespace kx {

KX_MUST_USE int label(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int title(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int ticks(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int tickformat(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int legend(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
