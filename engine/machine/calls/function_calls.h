// The calls a builtin makes to functions of the program: a callback given
// as an argument (an objective, a right-hand side, a filter) or a
// function found by name in the scope of the running code. Part of what
// builtins of the libraries may use of the machine; the lookup itself and
// the other calling conventions are in lookup.h.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// The library scope of the current frame (0 without a frame or at the top).
int32_t CurrentScope(InterpreterContext* ctx);

// Calls `name` with the nargin arguments on top of the stack: the call is
// set up and the code location points at the callee's first instruction.
// nargout < 0: unknown. With continueRun the current location is the
// return location; without, the frame returns to the host. (Service slot 6.)
Status CallFunctionByName(InterpreterContext* ctx, const char* name, int length, int32_t scope,
                          int nargin, int nargout, bool userOnly, bool builtinsOnly,
                          bool continueRun);

// From inside a builtin: calls the function argument at `position` with the
// nargin arguments the builtin pushed; when the callee returns, the builtin
// is called again with nargin = -1 - results. A large inline function
// argument (one that captured large values) first moves into the variable
// heap, a shared value taking its place (shares.h), so that this and every
// later call bind its captured values without copying them: the values
// above the position move down, so the builtin reads none of them through
// a pointer it had before the call.
Status PrepareFunctionArgCall(InterpreterContext* ctx, int position, int nargin, int nargout,
                              bool markReference);
// The same for extension code (service slot 2), whose pointers into the
// stack stay where they are: the function argument does not move.
Status PrepareArgCallInPlace(InterpreterContext* ctx, int position, int nargin, int nargout,
                             bool markReference);
// The same with names looked up in library `scope` instead of the running
// frame's: a call made on behalf of another application's code.
Status PrepareFunctionArgCallInScope(InterpreterContext* ctx, int position, int nargin, int nargout,
                                     bool markReference, int32_t scope);

// Functions that ship with the program as source text, for builtins that
// hand their work over to code written in ZPA: finds `functionName` of the
// library `libraryName`, compiling the source into that library first when
// the function has no code (see FindOrCompileProgramFunction in
// library.h). *function receives its place in the code area for
// EnterProgramFunction, valid until code is compiled again.
Status FindProgramFunction(InterpreterContext* ctx, const char* libraryName,
                           const char* functionName, const char* source, int32_t length,
                           int32_t* function);
// From inside a builtin: enters that function over the nargin arguments on
// top, in the scope of the running code, to return where the builtin's call
// returns. The builtin then returns 0 at once: the machine runs the function
// and its nargout results become the builtin's. Else the error of the call.
Status EnterProgramFunction(InterpreterContext* ctx, int32_t function, int nargin, int nargout);

}  // namespace kx
