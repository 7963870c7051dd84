// In-figure controls: slider, button, pushbutton, popupmenu and textfield
// (records 66 to 72), one record per control.
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

namespace kx {

KX_MUST_USE int slider(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int button(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int pushbutton(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int popupmenu(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int textfield(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
