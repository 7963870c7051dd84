// erlocus: the data of a root-locus region (record 48) that the renderer
// colours pixel by pixel, and the automatic scale widened to the roots of
// its polynomial.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status erlocus(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
