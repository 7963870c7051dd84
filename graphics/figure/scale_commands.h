// The scale and plot-option commands of the current subplot: scale,
// altscale (record 65), daspect, plotoption and scalefactor.
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

namespace kx {

KX_MUST_USE int scale(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int altscale(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int daspect(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int plotoption(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int scalefactor(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
