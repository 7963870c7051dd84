// The subplot and layout builtins of plotting scripts and applications:
// subplot, clf and redraw; the layout queries and settings subplotprops,
// subplotsync, subplotpos, subplotspring, subplotsize, subplotparam;
// scalesync and scaleoverview.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status subplot(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status subplots(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status clf(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status redraw(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status subplotprops(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status subplotsync(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status subplotpos(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status subplotspring(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status subplotsize(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status scalesync(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status scaleoverview(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status subplotparam(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
