// The camera commands of 3-D subplots: campos, camtarget, camup, camva,
// camproj (queries that also set) and the moves camdolly, camorbit,
// campan, camroll and camzoom. They create no figure window.
#pragma once

#include "engine/core/context.h"

namespace kx {

int campos(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int camtarget(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int camup(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int camva(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int camproj(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int camdolly(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int camorbit(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int campan(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int camroll(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int camzoom(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
