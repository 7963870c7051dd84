// The control-design builtins of the main builtin table: the model
// conversions (c2dm, d2cm, ss2tf, tf2ss, zp2ss), zero moving (movezero)
// and the margins (margin, dmargin); responseset is in
// response_options.h. Handlers follow the builtin calling convention:
// they read their arguments by position, push their results and remove
// their inputs from under them.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

inline constexpr char kMarginSelector = 'c';   // continuous loop
inline constexpr char kDmarginSelector = 'd';  // discrete loop

Status c2dm(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status d2cm(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status ss2tf(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status tf2ss(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status zp2ss(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status movezero(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// margin ('c') and dmargin ('d').
Status ComputeMargins(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
