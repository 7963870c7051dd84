// In-figure controls: slider, button, pushbutton, popupmenu and textfield
// (records 66 to 72), one record per control.
#pragma once

#include "engine/core/context.h"

namespace kx {

int slider(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int button(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int pushbutton(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int popupmenu(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int textfield(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
