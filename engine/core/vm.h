// The virtual machine: runs bytecode from the context's current code
// location until the outermost frame returns, the run is suspended, or an
// error is not caught. Housekeeping at instruction boundaries: one deferred
// call, the break poll, time slices between execution states, the
// statement hook, and the error path (location, overloading, catch,
// traceback).
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/kernel_stop.h"
#include "engine/core/status.h"

namespace kx {

// Runs from the current location. A nested run of code not verified safe
// is refused with 400 ("Bad context").
KX_MUST_USE int RunBytecode(InterpreterContext* ctx, bool interruptible);

// Asks the host whether the user asked to stop; runs the abort hooks.
bool PollBreak(InterpreterContext* ctx);
KX_MUST_USE int HandleBreakRequest(InterpreterContext* ctx);

// The stop test of builtins that can run long (sorts, products, solvers,
// file reads, drawing), asked between pieces of their work: 0 to go on,
// kCtlHalted after the break key, kErrTimeout when untrusted code has
// spent its time. Cheap enough for every piece: below a few milliseconds
// since the last real test it answers from a coarse clock alone.
KX_MUST_USE int PollLongBuiltin(InterpreterContext* ctx);

// PollLongBuiltin as a KernelStop test (data: the context).
KX_MUST_USE int AskLongBuiltin(void* data);

// Runs body() (an operation or builtin handler, answering a status) with
// the break test open to the core kernels it calls: a break they saw ends
// it with the test's status, whatever the body made of their incomplete
// outputs.
template <typename Body>
KX_MUST_USE
int RunWithKernelStop(InterpreterContext* ctx, Body&& body) {
  KernelStop stop{&AskLongBuiltin, ctx, 0, tKernelStop};
  tKernelStop = &stop;
  const int status = body();
  tKernelStop = stop.outer;
  return stop.status != 0 ? stop.status : status;
}

// Builtin calls outside the loop: by the opcode word of a builtin-call
// instruction (>= 360) or by handler (the first record with that handler).
KX_MUST_USE
int CallBuiltinByNumber(InterpreterContext* ctx, int32_t opcodeWord, int nargin, int nargout);
KX_MUST_USE
int CallBuiltinByHandler(InterpreterContext* ctx, void* handler, int nargin, int nargout);

// The break key: the console host installs a SIGINT handler that raises a
// flag; BreakFlagCheck is a break-check callback that reads and clears it.
void InstallBreakSignalHandler();
bool BreakFlagCheck(void* arg);
void RaiseBreakFlag();

}  // namespace kx
