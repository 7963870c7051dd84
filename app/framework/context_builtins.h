// The handler-context builtins of the main table (group "!Kestrix"): the
// event builtins named like variables (`_x`, `_y`, `_id`, `_param`, ...),
// `firstrun`, `_event`, `_key`, `_fd`, `_width`, `_height`, `_xdata`,
// `_xdatatype`, `_auto` and the setters `_cursor`, `_msg`, `_idletime`,
// `_idleprop`. They read the context the handler engine sets while a
// handler runs; their user data is the PlotBuiltinContext.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// Pushes the event variable of a StandardVariableCode for the running
// instance ([] without its window; `_v` the empty structure).
Status PushEventBuiltin(InterpreterContext* ctx, int32_t code);

// One builtin per event variable.
template <int32_t Code>
Status EventBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  return PushEventBuiltin(ctx, Code);
}

Status firstrun(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status EventNameBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status KeyBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status InputDescriptorBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status WidthBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status HeightBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status XdataBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status XdataTypeBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// `_auto`: inside a definition, that definition's function index.
Status AutoBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status CursorBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status MessageBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status IdleTimeBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status IdlePropBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
