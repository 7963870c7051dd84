// The control-design builtins of the main builtin table: the model
// conversions (c2dm, d2cm, ss2tf, tf2ss, zp2ss), zero moving (movezero)
// and the margins (margin, dmargin); responseset is in
// response_options.h. Handlers follow the builtin calling convention:
// they read their arguments by position, push their results and remove
// their inputs from under them.
#pragma once

#include "engine/core/context_fwd.h"

namespace kx {

inline constexpr char kMarginSelector = 'c';   // continuous loop
inline constexpr char kDmarginSelector = 'd';  // discrete loop

int c2dm(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int d2cm(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int ss2tf(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int tf2ss(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int zp2ss(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int movezero(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// margin ('c') and dmargin ('d').
int ComputeMargins(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
