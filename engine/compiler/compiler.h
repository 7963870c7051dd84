// The compiler driver: one source text into bytecode. ParseFunctionSource
// reads the function header, if any, and cuts the body into statement
// records of normalised text; GenerateStatementCode walks the records and
// writes the code; OptimizeJumps then rewrites the jumps. CompileSource
// chains the three.
//
// Callers: the function table compiles a function into the code area on its
// first call (mode = its FunctionTable index); the command line and eval
// compile statements against a frame's variables (mode -1); inline functions
// compile their synthesised source (mode -2) or their expression (mode -3).
//
// Scratch: the statement records go into the free part of the data stack,
// the control and operator stacks into the free part of the descriptor stack
// (nothing is pushed; both are released on return). The compiler keeps no
// state between calls.
#pragma once

#include <cstdint>

#include "engine/machine/compiler_records.h"
#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// Compilation modes (a mode >= 0 is the FunctionTable index of the function
// or constant definition being compiled).
enum CompileMode : int32_t {
  kModeStatements = -1,      // command line or eval text against the caller's variables
  kModeInlineSource = -2,    // synthesised source of an inline function, with a header
  kModeInlineExpression = -3,  // expression code of an inline function
};

// Variables of one table the compiler accepts: variable indices are signed
// 16-bit instruction operands. A table at this size overflows (kErrVarTableOverflow) for
// good; growing the block or the table does not help.
constexpr int32_t kMaxCompiledVariables = INT16_MAX;

// The compiler asks the stop test of untrusted text (PollUntrustedCompile,
// sandbox.h) once per this many statements of each pass, and once per
// this many operands and operators of an expression.
constexpr int64_t kCompilePollStatements = 256;
constexpr int64_t kCompilePollSteps = 4096;

// Compiles the text into request.output. Returns 0 or an error code; on an
// error the context's error line (and the current frame's line and function
// words) name the statement, and the caller abandons the words written.
Status CompileSource(InterpreterContext* ctx, const CompileSourceRequest& request);

// The first pass alone: the header (in header modes) into the output and the
// statement records into `records`. *recordBytes and *headerLength receive
// the lengths. Variables go to the header's table (header modes) or to the
// caller's table (mode -1).
Status ParseFunctionSource(InterpreterContext* ctx, const CompileSourceRequest& request,
                           uint8_t* records, int32_t recordCapacity, int32_t* recordBytes,
                           int32_t* headerLength, int32_t* errorLine);

}  // namespace kx
