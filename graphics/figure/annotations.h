// Annotations of the current subplot: axis labels and title (kept in the
// SubplotRecord), explicit ticks (record 63), tick-label formats (64) and
// legends (62).
#pragma once

#include "engine/core/context.h"

namespace kx {

int label(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int title(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int ticks(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int tickformat(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int legend(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
