// The calls a builtin makes to functions of the program: a callback given
// as an argument (an objective, a right-hand side, a filter) or a
// function found by name in the scope of the running code. Part of what
// builtins of the libraries may use of the machine; the lookup itself and
// the other calling conventions are in lookup.h.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kx {

// The library scope of the current frame (0 without a frame or at the top).
int32_t CurrentScope(InterpreterContext* ctx);

// Calls `name` with the nargin arguments on top of the stack: the call is
// set up and the code location points at the callee's first instruction.
// nargout < 0: unknown. With continueRun the current location is the
// return location; without, the frame returns to the host. (Service slot 6.)
int CallFunctionByName(InterpreterContext* ctx, const char* name, int length, int32_t scope,
                       int nargin, int nargout, bool userOnly, bool builtinsOnly,
                       bool continueRun);

// From inside a builtin: calls the function argument at `position` with the
// nargin arguments the builtin pushed; when the callee returns, the builtin
// is called again with nargin = -1 - results. (Service slot 2.)
int PrepareFunctionArgCall(InterpreterContext* ctx, int position, int nargin, int nargout,
                           bool markReference);
// The same with names looked up in library `scope` instead of the running
// frame's: a call made on behalf of another application's code.
int PrepareFunctionArgCallInScope(InterpreterContext* ctx, int position, int nargin, int nargout,
                                  bool markReference, int32_t scope);

}  // namespace kx
