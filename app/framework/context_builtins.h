// The handler-context builtins of the main table (group "!Kestrix"): the
// event builtins named like variables (`_x`, `_y`, `_id`, `_param`, ...),
// `firstrun`, `_event`, `_key`, `_fd`, `_width`, `_height`, `_xdata`,
// `_xdatatype`, `_auto` and the setters `_cursor`, `_msg`, `_idletime`,
// `_idleprop`. They read the context the handler engine sets while a
// handler runs; their user data is the PlotBuiltinContext.
#pragma once

#include <cstdint>

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

namespace kx {

// Pushes the event variable of a StandardVariableCode for the running
// instance ([] without its window; `_v` the empty structure).
KX_MUST_USE int PushEventBuiltin(InterpreterContext* ctx, int32_t code);

// One builtin per event variable.
template <int32_t Code>
KX_MUST_USE
int EventBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  return PushEventBuiltin(ctx, Code);
}

KX_MUST_USE int firstrun(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int EventNameBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int KeyBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE
int InputDescriptorBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int WidthBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int HeightBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int XdataBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int XdataTypeBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// `_auto`: inside a definition, that definition's function index.
KX_MUST_USE int AutoBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int CursorBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int MessageBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int IdleTimeBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int IdlePropBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
