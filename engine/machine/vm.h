// The virtual machine: runs bytecode from the context's current code
// location until the outermost frame returns, the run is suspended, or an
// error is not caught. Housekeeping at instruction boundaries: one deferred
// call, the break poll, time slices between execution states, the
// statement hook, and the error path (location, overloading, catch,
// traceback).
#pragma once

#include <cstdint>

#include "engine/values/break_poll.h"
#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// Runs from the current location. A nested run of code not verified safe
// is refused with kErrBadContext ("Bad context").
Status RunBytecode(InterpreterContext* ctx, bool interruptible);

// Runs a function that the host entered (its frame returns to the host)
// while a run waits in a builtin below it: a builtin that must run
// application code at once, such as a window refresh that runs draw
// handlers. The entered frame must lie above `waitingFrame` (the top frame
// of the waiting run); its return ends this run, so the waiting run's code
// never runs here, and no other execution state is switched to. The
// waiting run's running flag is kept. Outside a run this is RunBytecode.
// 400 ("Bad context") when no such frame is current or other execution
// states exist.
Status RunEnteredCall(InterpreterContext* ctx, bool interruptible, int32_t waitingFrame);

// At a break poll: kCtlSuspended when the host saw no break request;
// otherwise the abort hooks run and the run halts (kCtlHalted), or stops
// for the debugger (kCtlDebugStop) when breaks go to it.
Status HandleBreakRequest(InterpreterContext* ctx);

// Builtin calls outside the loop: by the opcode word of a builtin-call
// instruction (>= 360) or by handler (the first record with that handler).
Status CallBuiltinByNumber(InterpreterContext* ctx, int32_t opcodeWord, int nargin, int nargout);
Status CallBuiltinByHandler(InterpreterContext* ctx, void* handler, int nargin, int nargout);

// The break key: the console host installs a SIGINT handler that raises a
// flag; BreakFlagCheck is a break-check callback that reads and clears it.
void InstallBreakSignalHandler();
bool BreakFlagCheck(void* arg);
void RaiseBreakFlag();
// A descriptor that becomes readable when a break (SIGINT) comes: the
// read end of a pipe that the handler writes a byte to, for a main loop
// that sleeps until something happens (it reads the bytes away and then
// asks BreakFlagCheck). Made at the first call; -1 when no pipe can be made.
int BreakSignalWakeDescriptor();

}  // namespace kx
