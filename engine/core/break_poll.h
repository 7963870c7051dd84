// The stop tests of builtins: whether the user asked to stop or untrusted
// code has spent its time, asked between pieces of long work, and the
// bracket that opens the same test to the core kernels a builtin calls.
// Part of what builtins of the libraries may use of the machine.
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/kernel_stop.h"
#include "engine/core/status.h"

namespace kx {

// Asks the host whether the user asked to stop; runs the abort hooks.
bool PollBreak(InterpreterContext* ctx);

// The stop test of builtins that can run long (sorts, products, solvers,
// file reads, drawing), asked between pieces of their work: 0 to go on,
// kCtlHalted after the break key, kErrTimeout when untrusted code has
// spent its time. Cheap enough for every piece: below a few milliseconds
// since the last real test it answers from a coarse clock alone.
Status PollLongBuiltin(InterpreterContext* ctx);

// PollLongBuiltin as a KernelStop test (data: the context).
Status AskLongBuiltin(void* data);

// Runs body() (an operation or builtin handler, answering a status) with
// the break test open to the core kernels it calls: a break they saw ends
// it with the test's status, whatever the body made of their incomplete
// outputs.
template <typename Body>
Status RunWithKernelStop(InterpreterContext* ctx, Body&& body) {
  return RunWithStopTest(&AskLongBuiltin, ctx, static_cast<Body&&>(body));
}

}  // namespace kx
