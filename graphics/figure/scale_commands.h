// The scale and plot-option commands of the current subplot: scale,
// altscale (record 65), daspect, plotoption and scalefactor.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status scale(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status altscale(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status daspect(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status plotoption(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status scalefactor(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
