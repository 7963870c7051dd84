// The machine operations of calls whose target is found at run time: -call
// (a user function named by a key), feval, builtin, fevalfreelistargs, eval,
// and nargin/nargout of a function named on the stack. The operation table
// of the machine (engine/machine/ops_table.cpp) binds them to their opcodes
// with the reload flag: the return location is the word after the
// instruction, and the machine continues wherever the call set it up.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// [344][key][nargin][nargout]
Status OpCallByKey(InterpreterContext* ctx, const uint16_t* instr);
// [326][nargin][nargout] and [327][nargin][nargout] (builtins only)
Status OpFeval(InterpreterContext* ctx, const uint16_t* instr, bool builtinsOnly);
// [346][nargin][nargout]: the callee on top of its arguments (nargin counts both)
Status OpFevalFreeListArgs(InterpreterContext* ctx, const uint16_t* instr);
// [325][nargout]
Status OpEval(InterpreterContext* ctx, const uint16_t* instr);
// nargin/nargout [flag] with a nonzero flag: the counts of the function on top
Status OpFunctionArgCount(InterpreterContext* ctx, bool outputs);

}  // namespace kx
