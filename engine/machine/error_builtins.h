// The error builtins: error, warning, rethrow, lasterr, lasterror, the
// caught-error structure of a catch variable, and assert's message part.
#pragma once

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// error (isWarning false) and warning: the nargin arguments on top.
Status ErrorBuiltin(InterpreterContext* ctx, int nargin, bool isWarning);
Status RethrowBuiltin(InterpreterContext* ctx, int nargin);
// lasterr with nargout outputs (the message first, then the identifier).
Status LastErrBuiltin(InterpreterContext* ctx, int nargout);
// The structure {message, identifier} of the last error, which a catch
// variable gets.
Status LastErrorStruct(InterpreterContext* ctx);
// lasterror: that structure, empty for sandboxed code when the last error
// was not raised in its sandbox.
Status LastErrorBuiltin(InterpreterContext* ctx);

}  // namespace kx
