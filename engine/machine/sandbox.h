// The sandbox: source text that cannot be trusted runs in a restricted frame,
// where it may compute with values but not reach the host (no builtin of an
// untrusted group, no global or persistent variable, no stream other than
// the standard output and error, no catching of its own security errors).
//
// Owns: the builtins sandbox and sandboxtrust, the restricted marks of
// frames, and the limits a running sandbox is held to: its instruction
// budget (the context's sandboxInstructionBudget setting), the number of
// unknown error identifiers it may intern, and the stream rule. The checks
// themselves are called by the machine, the stream dispatchers and the
// error-identifier interning.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"
#include "engine/machine_tables/untrusted_spending.h"
#include "engine/machine_tables/value.h"

namespace kx {

// Values of a frame's restricted mark (CallFrame::restricted). Frames
// entered by a call copy their caller's mark, so every frame that sandboxed
// code runs in carries kMarkSandboxed until a trusted function clears it.
constexpr int32_t kMarkUnrestricted = 0;
constexpr int32_t kMarkRestricted = 1;  // a function from a restricted source
constexpr int32_t kMarkSandboxed = 2;   // code of a sandbox and what it calls

// A marked frame's word also says where its untrusted code came from, its
// origin: the low two bits hold the mark, the bits above the origin plus
// one. An origin is the sandboxed window the code came from (its id, 0 or
// more), or for code that came from no window (a sandbox's text, exchange
// text, text read as data, a function value that trusted code calls) a
// token of its own (kFirstOriginToken or less), so that it owns only the
// windows it makes. Untrusted code reaches its origin's window and the
// windows made under that origin, not the window it happens to run in.
constexpr int32_t kNoOrigin = -1;  // unmarked frames; owns no window
constexpr int32_t kFirstOriginToken = -2;
inline int32_t FrameMark(int32_t word) { return word & 3; }
inline int32_t FrameOrigin(int32_t word) { return word == 0 ? kNoOrigin : (word >> 2) - 1; }
inline int32_t RestrictedWord(int32_t mark, int32_t origin) {
  return mark == kMarkUnrestricted ? 0 : mark | ((origin + 1) * 4);
}
// A token for untrusted code that starts now from no window: one no
// other run of untrusted code in this context has had lately.
int32_t NewOriginToken(InterpreterContext* ctx);
// The origin of the untrusted code that runs in the current frame or
// below it (the nearest marked frame's), kNoOrigin when none runs.
int32_t RunningOrigin(InterpreterContext* ctx);

// Instructions a sandbox may run when the context's setting is 0 (its
// value in a new context): generous for computing with values, short
// enough that an endless loop ends in well under a second. What is counted
// are the machine's passes through its loop head (every slow instruction,
// fused group and backward jump), charged at each break poll.
constexpr int32_t kDefaultSandboxInstructionBudget = 50000000;
// Processor time that a stretch of untrusted code may take when the
// context's setting is 0: sandboxed windows' handlers, sandbox text,
// exchange text and the function values these leave behind. Builtins are
// charged too, so that a few calls of expensive builtins in a loop end as
// surely as a loop of instructions.
constexpr int32_t kDefaultUntrustedTimeBudgetMs = 2000;
// Error identifiers that no table knows and that are not interned yet,
// which one sandbox may add to the symbol table.
constexpr int32_t kSandboxErrorIdentifierQuota = 32;
// Symbol-table bytes (a name costs its length and one byte) that one
// stretch of untrusted code may add: field names, option names, error
// identifiers, names in the text it compiles. Names are never removed and
// travel in dumps, so untrusted code also never fills the last
// kTrustedSymbolReserveBytes of the table: trusted code keeps room for its
// own names, those of its error structures included.
constexpr int32_t kUntrustedSymbolQuotaBytes = 4096;
constexpr int32_t kTrustedSymbolReserveBytes = 8192;
// Bytes that one stretch of untrusted code may write to the standard output
// and error streams; past it the code ends with a timeout.
constexpr int64_t kUntrustedOutputQuotaBytes = int64_t{16} << 20;

// sandbox(code) / sandbox(code, vars), with 0 or 1 output: runs code in a
// new restricted frame; with one output the frame's variables come back as
// a structure. The machine runs the code after the instruction returns.
Status sandbox(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// sandboxtrust(fun): marks the compiled user function fun as trusted.
Status sandboxtrust(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// Whether the current frame runs restricted (any mark), or sandboxed code.
bool IsRunningRestricted(InterpreterContext* ctx);
bool IsRunningSandboxed(InterpreterContext* ctx);
// Whether untrusted code runs in the current frame or below it (a trusted
// function that it called included), or text that cannot be trusted is
// being compiled. What is created then (a window, an instance, compiled
// code) is created restricted.
bool IsUntrustedCodeRunning(InterpreterContext* ctx);
// Whether untrusted code runs in the current frame or below it (a trusted
// function that it called included), text being compiled aside.
bool IsInsideUntrustedCode(InterpreterContext* ctx);

// The instruction budget of a sandbox: the context's setting, or the
// default when the setting is 0 or negative.
int32_t SandboxInstructionBudget(const InterpreterContext* ctx);

// The processor-time budget of untrusted code in milliseconds: the
// context's setting, or the default when it is 0 or negative.
int32_t SandboxTimeBudgetMs(const InterpreterContext* ctx);

// Untrusted code is charged by stretches: a stretch starts when trusted
// code hands over to untrusted code (a sandbox, a sandboxed window's
// handler, safe text) and lasts until trusted code runs again with no
// untrusted code under it. BeginUntrustedRun is called once the current
// frame has been marked restricted: it starts a stretch with full budgets
// unless untrusted code runs below that frame already (whose stretch goes
// on, so that calling back into the framework never renews a budget).
// A stretch it starts keeps the trusted code's display format and random
// generator, which come back when the frame goes, as they do after a
// sandbox: the format that the shell saves in the settings is always the
// trusted code's, and untrusted code draws from a generator of its own,
// seeded apart, so that it can neither set nor read the trusted sequence.
void BeginUntrustedRun(InterpreterContext* ctx);
// The same for a function value that untrusted code made, called by
// trusted code: the host's part of the trusted state (the figure that
// plot commands address) is kept for the stretch too, since the trusted
// code goes on in the same place afterwards.
void BeginUntrustedCall(InterpreterContext* ctx);
// A call through a function reference that restricted code made: the
// trusted caller's frame (callerIndex) wears the restricted mark while the
// call is set up, and a builtin it names runs then and there.
// BeginUntrustedCall comes once the caller wears the mark; EndReferencedCall
// once it wears it no more: a stretch that started there ends at once when
// no frame of the call runs on, else it ends with that frame.
void EndReferencedCall(InterpreterContext* ctx, int32_t callerIndex);

// Text that will run restricted once compiled (exchange text, a dialog's
// text): its stretch opens before the compile, so that the compile is
// charged to it, and the restricted frame that runs the text goes on in
// it. Nothing when untrusted code runs already (its stretch pays). A
// compile or check that fails drops the stretch again.
void OpenStretchForText(InterpreterContext* ctx);
void DropStretchForText(InterpreterContext* ctx);
// A data text that trusted code reads (str2obj, exchange text) builds a
// value as large as the text says: the stretch just opened for it gets, on
// top of the budget, time and instructions in proportion to the text's
// length, so that a value of any size reads back while a short text still
// ends on the budget. Not for text that untrusted code reads (its own
// stretch pays, as it does for all its work).
constexpr int64_t kReadAllowanceNsPerByte = 2000;
constexpr int64_t kReadAllowanceInstructionsPerByte = 2;
void AllowForReadingText(InterpreterContext* ctx, int64_t bytes);
// Asked by the compiler between statements and pieces of an expression:
// text compiled for the running stretch (a sandbox's text, text that opened
// its stretch, or text untrusted code compiles, eval, inline and str2fun
// included) is charged to it: kErrTimeout once its time is spent, else 0.
// Text compiled outside any stretch is not charged.
Status PollUntrustedCompile(InterpreterContext* ctx);
// The running stretch's processor time stops counting between these two
// (a caller's copies of the variables it hands over are not the stretch's
// work).
int64_t PauseUntrustedClock(InterpreterContext* ctx);
void ResumeUntrustedClock(InterpreterContext* ctx, int64_t pausedAt);

// Charges `instructions` to the running stretch when the current frame
// runs restricted code, and checks its processor time: 0, or kErrTimeout
// once a budget is spent (and on every later charge until a new stretch
// starts). A restricted frame met outside any stretch starts one.
Status ChargeSandboxInstructions(InterpreterContext* ctx, int32_t instructions);
// Checks the processor time of the running stretch only (cheap enough to
// call after every builtin that untrusted code calls): 0 or kErrTimeout.
Status ChargeUntrustedTime(InterpreterContext* ctx);

// Spends the running stretch's whole budget, for work it asks for that
// could not be stopped midway: kErrTimeout, as for every later charge.
Status SpendUntrustedBudget(InterpreterContext* ctx);

// Takes a reading of the running stretch's processor time when untrusted
// code runs in the current frame or below it: called when an error is
// raised, so that what a long builtin spent before it failed is known.
void ReadUntrustedClockAtError(InterpreterContext* ctx);
// Whether the running stretch of untrusted code has spent its processor
// time by its last reading (false outside a stretch).
bool IsUntrustedStretchOverTime(const InterpreterContext* ctx);

// A command or handler that ran short of room runs again from the state
// it had before, and its stretches of untrusted code run again as they ran,
// each charged what it spends again: a stretch that ran out of processor
// time before runs out at the same check of its clock, as one that ran out
// of instructions does by itself. The stretch inside which the run ran
// short is charged, up to that point, what it had spent there (the most
// any run had spent by then), not that and what it spends again to get
// back there: it gets no fresh budget and pays for that work once. No
// stretch is charged what others spent. The host notes
// a shortage inside untrusted code when it meets it
// (NoteUntrustedShortage), takes what the runs so far spent before it puts
// the state back and carries it into the next run; it forgets it when a
// command or handler starts and when it ends.
void NoteUntrustedShortage(InterpreterContext* ctx);
UntrustedSpending UntrustedSpendingOfRun(InterpreterContext* ctx);
void CarryUntrustedSpending(InterpreterContext* ctx, const UntrustedSpending& spent);
void ForgetUntrustedSpending(InterpreterContext* ctx);

// Charges `bytes` of output to the standard streams to the running stretch
// when the current frame runs restricted code: 0, or kErrTimeout once the
// stretch's output quota would be passed (nothing of that write goes out).
Status ChargeUntrustedOutput(InterpreterContext* ctx, int64_t bytes);

// Text that cannot be trusted is compiled between these two (they nest:
// End puts back what Begin returns). With forRunningStretch the text
// belongs to the stretch of untrusted code just started (a sandbox's own
// text), whose quota its new keys then spend; otherwise they only stay out
// of the reserve of trusted code.
int32_t BeginUntrustedCompile(InterpreterContext* ctx, bool forRunningStretch);
void EndUntrustedCompile(InterpreterContext* ctx, int32_t previous);
// Whether a new symbol-table entry of `bytes` may be added for the running
// code: always for trusted code; for untrusted code (running, or its text
// being compiled) within its quota and outside the reserve. Counts it.
bool TakeSymbolTableQuota(InterpreterContext* ctx, int32_t bytes);

// Whether an error must pass the catches of restricted frames: the security
// violations, and the timeout of untrusted code whose budget is spent.
bool IsUncatchableWhenRestricted(InterpreterContext* ctx, Status status);

// Puts back the trusted code's display format, random generator and host
// state once the frame of the sandbox that saved them has gone (the
// current frame lies below it); nothing while that frame is still there. The frame code
// calls it after popping frames while a sandbox runs (when
// SandboxFrameMayHaveEnded of sandbox_state.h says so).
void LeaveEndedSandbox(InterpreterContext* ctx);
// Puts back what BeginUntrustedRun (or BeginUntrustedCall) saved once the
// first restricted frame of the stretch of untrusted code it was saved for
// has gone; nothing while that frame is still there. The frame code
// calls it after popping frames, after LeaveEndedSandbox: while both are
// saved, the sandbox's frame lies above the stretch's (when
// UntrustedRunMayHaveEnded of sandbox_state.h says so).
void LeaveEndedUntrustedRun(InterpreterContext* ctx);
// The host's part of what untrusted code must not change for the trusted
// code around it (in a framework, the figure that plot commands address),
// kept by a hook in one of two saves: told to save it (putBack false) when
// a sandbox starts outside every sandbox (kTrustedStateOfSandbox) or
// trusted code calls a function value of untrusted code
// (kTrustedStateOfStretch), and to put it back (putBack true) when that
// frame has gone and trusted code runs on below it; not when the stacks are
// cleared. A sandbox's save may lie above a stretch's. No hook: nothing is
// kept.
constexpr int32_t kTrustedStateOfSandbox = 0;
constexpr int32_t kTrustedStateOfStretch = 1;
using TrustedHostStateFn = void (*)(InterpreterContext* ctx, int32_t save, bool putBack);
void SetTrustedHostStateHook(TrustedHostStateFn fn);

// Called after a frame of sandboxed code was left while the outermost
// sandbox goes on: when trusted code runs again (a sandbox that trusted
// code started from inside another has ended), the functions that sandbox
// defined are retired.
void LeaveSandboxedFrame(InterpreterContext* ctx);

// Marks the last error as raised by the running code: inside a sandbox it
// belongs to that sandbox (called when an error becomes the last error).
void NoteLastErrorOrigin(InterpreterContext* ctx);
// Whether an error that no catch takes ends a run that trusted code
// started: the frame the run was entered with, and every frame below it,
// run trusted code (the error reaches trusted code, or the host for it).
bool RunEndsInTrustedCode(InterpreterContext* ctx);
// Whether the running code may see the last error: restricted code sees
// only errors raised in its own sandbox (or, outside every sandbox, in
// restricted code).
bool IsLastErrorVisible(InterpreterContext* ctx);

// Whether the running code may intern one more unknown error identifier
// (always outside a sandbox; within its quota inside one). Counts it.
bool TakeErrorIdentifierQuota(InterpreterContext* ctx);

// Function values keep the restriction of the code that made them: an
// inline function carries the restricted header flag, a function reference
// one mark byte after its name's terminating 0 (a reference made by trusted
// code has the plain length). A value that code made in a sandbox, in a
// sandboxed window or in exchange text thus runs restricted when trusted
// code calls it later.
constexpr uint8_t kFunctionReferenceRestrictedMark = 1;
// Whether the bytes of a function reference block (name length L, scope,
// name, 0) carry the restricted mark.
bool IsRestrictedFunctionReferenceBlock(const uint8_t* block, int64_t bytes);

// Whether a function value (an inline function or a function reference,
// its descriptor and data) was made by restricted code.
bool IsRestrictedFunctionValue(const ValueDescriptor& d, const double* data);
// Whether the value (its descriptor and data) is such a function value or
// holds one at any depth: in a container, or among an inline function's
// bound values. A malformed record ends the search of its container.
bool HoldsRestrictedFunctionValue(InterpreterContext* ctx, const ValueDescriptor& d,
                                  const double* data);
// The same of the value at a stack position.
bool HoldsRestrictedFunctionArg(InterpreterContext* ctx, int position);

// Marks the current frame restricted unless it already is (code that has
// passed the safe-code check runs so: what it builds keeps the mark).
void RestrictCurrentFrame(InterpreterContext* ctx);
// Marks the current frame restricted as the code of the sandboxed window
// `windowId`, whatever origin it had: that window's handler runs there.
void RestrictCurrentFrameFor(InterpreterContext* ctx, int32_t windowId);

// The stream rule of restricted frames: output to the standard output and
// error streams passes (the display and warnings write there), so do reads,
// positioning and closing of the context's read-only streams (an
// application's embedded files); any other stream operation is a security
// violation (kErrSecViolation). 0 when it may go on.
Status CheckRestrictedStreamUse(InterpreterContext* ctx, int32_t fd, bool output);

}  // namespace kx
