// The subplot and layout builtins of plotting scripts and applications:
// subplot, clf and redraw; the layout queries and settings subplotprops,
// subplotsync, subplotpos, subplotspring, subplotsize, subplotparam;
// scalesync and scaleoverview.
#pragma once

#include "engine/core/context.h"

namespace kx {

int subplot(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int subplots(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int clf(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int redraw(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int subplotprops(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int subplotsync(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int subplotpos(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int subplotspring(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int subplotsize(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int scalesync(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int scaleoverview(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int subplotparam(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
