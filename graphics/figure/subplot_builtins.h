// The subplot and layout builtins of plotting scripts and applications:
// subplot, clf and redraw; the layout queries and settings subplotprops,
// subplotsync, subplotpos, subplotspring, subplotsize, subplotparam;
// scalesync and scaleoverview.
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

namespace kx {

KX_MUST_USE int subplot(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int subplots(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int clf(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int redraw(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int subplotprops(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int subplotsync(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int subplotpos(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int subplotspring(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int subplotsize(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int scalesync(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int scaleoverview(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int subplotparam(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
