// The camera commands of 3-D subplots: campos, camtarget, camup, camva,
// camproj (queries that also set) and the moves camdolly, camorbit,
// campan, camroll and camzoom. They create no figure window.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status campos(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status camtarget(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status camup(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status camva(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status camproj(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status camdolly(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status camorbit(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status campan(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status camroll(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status camzoom(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
