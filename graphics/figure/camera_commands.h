// The camera commands of 3-D subplots: campos, camtarget, camup, camva,
// camproj (queries that also set) and the moves camdolly, camorbit,
// campan, camroll and camzoom. They create no figure window.
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

namespace kx {

KX_MUST_USE int campos(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int camtarget(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int camup(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int camva(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int camproj(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int camdolly(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int camorbit(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int campan(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int camroll(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int camzoom(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
