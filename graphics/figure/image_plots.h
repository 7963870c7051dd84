// image, pcolor and colormap: raster images (records 10 and 11),
// pseudocolour grids (record 12) and the colormap of a section (record 13).
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

namespace kx {

KX_MUST_USE int image(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int pcolor(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int colormap(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
