// The statement `x = f(x, ...)` calling a user function: the caller's
// variable x is handed to the callee instead of shared with it, so that the
// callee's first write into its parameter finds the block its own and
// writes it where it lies, without the copy on first write.
//
// Owns: the test of when nothing can tell the hand-over from the sharing,
// and the hand-over itself.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"

namespace kx {

// Called with the nargin arguments of a call of the compiled user function
// `header` on top, the code location at the instruction after the call.
// When that instruction stores the call's one result into a local variable
// x of the running function whose block one of the arguments shares, and
// nothing else holds, the variable lets go of its block: the argument
// becomes its only holder and x is unset until the result is stored. It
// happens only where no code can see x meanwhile (see handover.cpp);
// elsewhere nothing changes.
void HandOverStoredBackArgument(InterpreterContext* ctx, const uint16_t* header, int nargin,
                                int nargout);

}  // namespace kx
