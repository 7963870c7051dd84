// The machine's inline tests of the sandbox's state, asked on its hot
// paths: before a builtin or an operation that restricted code calls, and
// by the frame code after it pops frames. What they guard is in sandbox.h.
#pragma once

#include "engine/machine_tables/context_record.h"

namespace kx {

// Whether the running stretch has spent its budget (a builtin or operation
// that restricted code calls then does not start).
inline bool IsUntrustedBudgetSpent(const InterpreterContext* ctx) {
  return ctx->untrustedOpen != 0 && ctx->untrustedSpent != 0;
}

// Whether the frame of the sandbox that saved the trusted code's state may
// have gone: then LeaveEndedSandbox puts that state back.
inline bool SandboxFrameMayHaveEnded(const InterpreterContext* ctx) {
  return ctx->sandboxFrame >= 0 && ctx->frameIndex < ctx->sandboxFrame;
}

// Whether the first restricted frame of the running stretch of untrusted
// code may have gone: then LeaveEndedUntrustedRun puts the display back.
inline bool UntrustedRunMayHaveEnded(const InterpreterContext* ctx) {
  return ctx->untrustedFrame >= 0 && ctx->frameIndex < ctx->untrustedFrame;
}

}  // namespace kx
