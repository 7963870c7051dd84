// The scale and plot-option commands of the current subplot: scale,
// altscale (record 65), daspect, plotoption and scalefactor.
#pragma once

#include "engine/core/context.h"

namespace kx {

int scale(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int altscale(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int daspect(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int plotoption(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int scalefactor(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
