// image, pcolor and colormap: raster images (records 10 and 11),
// pseudocolour grids (record 12) and the colormap of a section (record 13).
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status image(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status pcolor(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status colormap(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
