// In-figure controls: slider, button, pushbutton, popupmenu and textfield
// (records 66 to 72), one record per control.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status slider(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status button(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status pushbutton(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status popupmenu(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status textfield(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
