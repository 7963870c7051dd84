// Running source text: a command line, the text of eval, the code of a
// sandbox and text evaluated for a value are compiled into code that lies on
// the data stack as a value and runs once in an expression frame; the
// frame's return drops it. The command line keeps the functions defined at
// it in the library "_cli". Code compiled from data can be checked against
// the list of safe opcodes before it runs.
//
// Owns: the command-line driver, eval, the variable tables handed to the
// compiler for such text (the top-level frame's table is compacted and grown
// here) and the safe-opcode list.
#pragma once

#include <cstdint>

#include "engine/machine/compiler_records.h"
#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// Compiles a line typed at the command line (length < 0: up to the NUL)
// and prepares it to run. Returns kCtlSuspended when the line is ready: the host then
// calls RunBytecode while it returns kCtlSuspended. kCtlDebugStop is passed on; any other error
// has been shown on descriptor 2 already.
Status ExecuteCommandLine(InterpreterContext* ctx, const char* text, int32_t length);

// Compiles the text into code on the data stack and points the code
// location at it. 0 with the code ready to run, or an error (kept as the
// last error, none current, code location 0).
Status CompileAndRun(InterpreterContext* ctx, const CompileAndRunRequest& request);

// Compiles text that evaluates to values over the variables of the nearest
// frame that has some (no new variables); *values receives the number of
// values it leaves. The frame returns to the caller of RunBytecode.
// (Service slot 7.)
Status CompileForEval(InterpreterContext* ctx, const char* text, int32_t length, int32_t* values);

// Whether text compiled by CompileForEval now would see a variable of this
// name (a name that would otherwise call a function).
bool EvalTextSeesVariable(InterpreterContext* ctx, const char* name);

// Leaves the frame of compiled text without results. (Service slot 9.)
Status AbandonEvalFrame(InterpreterContext* ctx);

// Whether the code at the code location uses safe opcodes only; sets the
// location's safe flag when it does. (Service slot 8.)
bool IsSafeCode(InterpreterContext* ctx);

// Runs `count` words (retexpr is appended) as a fragment with nargin
// arguments on top of the stack, in a frame with `extraSlots` unset variable
// slots; the frame returns to the current location.
Status EnterCodeFragment(InterpreterContext* ctx, int32_t extraSlots, int nargout,
                         const uint16_t* words, int32_t count, int nargin, int32_t scope);

// The eval instruction: the text on top of the stack runs in the calling
// code's variables with nargout outputs (< 0: unknown, a void value is left).
Status EvalText(InterpreterContext* ctx, int nargout);

}  // namespace kx
