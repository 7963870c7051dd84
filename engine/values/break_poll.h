// The stop tests of builtins: whether the user asked to stop or untrusted
// code has spent its time, asked between pieces of long work, and the
// bracket that opens the same test to the core kernels a builtin calls.
// Part of what builtins of the libraries may use of the machine.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/kernel_stop.h"
#include "engine/status/status.h"

namespace kx {

// Asks the host whether the user asked to stop; runs the abort hooks.
bool PollBreak(InterpreterContext* ctx);

// The stop test of builtins that can run long (sorts, products, solvers,
// file reads, drawing), asked between pieces of their work: 0 to go on,
// kCtlHalted after the break key, kErrTimeout when untrusted code has
// spent its time. Cheap enough for every piece: below a few milliseconds
// since the last real test it answers from a coarse clock alone.
Status PollLongBuiltin(InterpreterContext* ctx);

// The copies of whole values that the machine makes (a value stored into
// a variable or read from one, results moved below the arguments) cost
// their page faults besides the copy itself: a second or more for a value
// of a GB. For untrusted code they ask PollLongBuiltin between blocks of
// this many cells; trusted code's copies go at once, as before.
constexpr int64_t kPolledCopyCells = int64_t{1} << 20;

// Copies `cells` cells from src to dst (dst below src when they overlap),
// asking `ask` (PollLongBuiltin unless given) between blocks: 0 when done;
// else the stop test's status, the copy left incomplete.
using CopyStopTest = Status (*)(InterpreterContext* ctx);
Status CopyCellsPolled(InterpreterContext* ctx, double* dst, const double* src, int64_t cells,
                       CopyStopTest ask = &PollLongBuiltin);

// The stop test of the moves of results below the arguments, whose status
// some callers cannot act on: the call's stop test when one is open (its
// answer stays in it), else the time of untrusted code alone (once spent,
// it stays spent), never a break that could be lost.
Status AskDuringResultMove(InterpreterContext* ctx);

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
