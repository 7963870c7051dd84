// The sandbox builtins and the limits of sandboxed code: the restricted
// marks of frames, the instruction budget, the quota of unknown error
// identifiers and the stream rule.
//
// The limits of a running sandbox live in the context and are set when a
// sandbox starts from code that runs outside every sandbox; a sandbox
// started by trusted code that a sandbox called shares the limits of the
// sandbox around it, so that calling such code never renews them.
#include "engine/machine/compiler_entries.h"
#include "engine/machine/sandbox.h"
#include "engine/values/sandbox_state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/values/shares.h"
#include "engine/machine_tables/random.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/stream_descriptors.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/calls/functable.h"
#include "engine/machine/calls/lookup.h"
#include "engine/machine/compiler_records.h"

namespace kx {

namespace {

// Wall time between two readings of the processor time of untrusted code.
constexpr int64_t kProcessorTimeCheckNs = 10000000;

// Bytes of a stretch's output quota kept for the report of the error that
// ends it.
constexpr int64_t kUntrustedReportBytes = 4096;

TrustedHostStateFn gTrustedHostState = nullptr;

void KeepTrustedHostState(InterpreterContext* ctx, int32_t save, bool putBack) {
  if (gTrustedHostState != nullptr) gTrustedHostState(ctx, save, putBack);
}

// A word of a seed of the generator of untrusted code: the stretch count
// mixed, so that neighbouring stretches draw unrelated streams.
uint32_t MixSeedWord(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Saves the trusted generator into method and words and seeds the one that
// untrusted code draws from until it is put back: from a count of its own,
// never from the trusted words, so that untrusted code can neither learn
// nor choose what trusted code draws.
void SaveTrustedGenerator(InterpreterContext* ctx, int32_t* method, uint32_t* words) {
  *method = ctx->rngMethod;
  std::memcpy(words, ctx->rngWords, sizeof ctx->rngWords);
  const uint32_t serial = ++ctx->untrustedRngSerial;
  uint32_t seed[4];
  for (uint32_t k = 0; k < 4; ++k) seed[k] = MixSeedWord(serial * 4 + k + 1);
  RngSetSeed(ctx, kRngKiss, 4, seed);
}

void PutTrustedGeneratorBack(InterpreterContext* ctx, int32_t method, const uint32_t* words) {
  ctx->rngMethod = method;
  std::memcpy(ctx->rngWords, words, sizeof ctx->rngWords);
}

// Values of the context's untrustedCompile word.
constexpr int32_t kCompileTrusted = 0;
constexpr int32_t kCompileUntrusted = 1;   // text of a restricted source
constexpr int32_t kCompileForStretch = 2;  // a sandbox's text, its stretch just opened

// Bytes before the name in a function reference block: its length and its
// library scope, two 16-bit words.

int32_t CurrentMark(InterpreterContext* ctx) {
  const CallFrame* frame = CurrentFrame(ctx);
  return frame != nullptr ? FrameMark(frame->restricted) : kMarkUnrestricted;
}

// Whether a frame of the chain from `index` down carries a mark of at
// least `mark` (a trusted function called from a sandbox runs unmarked,
// the sandbox's frames below it not).
bool ChainCarriesMark(InterpreterContext* ctx, int32_t index, int32_t mark) {
  while (index >= 0) {
    const CallFrame* frame = FrameAt(ctx, index);
    if (FrameMark(frame->restricted) >= mark) return true;
    if (frame->link <= 0) break;
    index -= frame->link;
  }
  return false;
}

bool IsInsideSandbox(InterpreterContext* ctx) {
  return ChainCarriesMark(ctx, ctx->frameIndex, kMarkSandboxed);
}

// Whether untrusted code runs in the current frame or below it.
bool IsInsideUntrusted(InterpreterContext* ctx) {
  return ChainCarriesMark(ctx, ctx->frameIndex, kMarkRestricted);
}

// Whether untrusted code runs below the current frame.
bool IsCalledFromUntrusted(InterpreterContext* ctx) {
  const CallFrame* frame = CurrentFrame(ctx);
  if (frame == nullptr || frame->link <= 0) return false;
  return ChainCarriesMark(ctx, ctx->frameIndex - frame->link, kMarkRestricted);
}

int64_t ClockNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

int64_t TimeBudgetNs(const InterpreterContext* ctx) {
  return int64_t{SandboxTimeBudgetMs(ctx)} * 1000000 + ctx->untrustedReadAllowanceNs;
}

// The instructions a stretch starts with: its budget. A run again of the
// stretch in which an earlier run ran short of room does the same work up
// to there, so it is charged what it spends again, not that on top of what
// the earlier runs spent (see NoteUntrustedShortage).
int64_t StretchInstructions(const InterpreterContext* ctx) {
  const int64_t left =
      int64_t{SandboxInstructionBudget(ctx)} + ctx->untrustedReadAllowanceInstructions;
  return left > 0 ? left : 0;
}

void CloseUntrustedAccount(InterpreterContext* ctx) {
  ctx->untrustedTextStretch = 0;
  ctx->untrustedOpen = 0;
}

// The note of stretch `stretch` of the runs so far, or null.
const UntrustedTimeNote* FindTimeNote(const UntrustedSpending& spent, int32_t stretch) {
  for (int32_t k = 0; k < spent.count && k < kUntrustedTimeNotes; ++k) {
    if (spent.notes[k].stretch == stretch) return &spent.notes[k];
  }
  return nullptr;
}

// A run again of a stretch does what an earlier run did in it up to where
// that run ended there (out of time at a check of its clock, or short of
// room), however slowly the machine runs it now: up to there its clock
// only stops a run again that has gone far astray.
constexpr int64_t kRunAgainTimeFactor = 4;

// Whether a run again has not yet done the work after which an earlier run
// ran short inside the open stretch: up to there it does what that run did,
// which its clock must not end however much slower it runs. The work is
// counted in checks of the clock, which follow it inside a long builtin
// too; the instructions are charged in batches between builtins, so a
// builtin would run to its end on their count.
bool BeforeEarlierShortage(const InterpreterContext* ctx) {
  if (ctx->untrustedCarriedChecks <= 0) return false;
  return ctx->untrustedChecks <= ctx->untrustedCarriedChecks;
}

int64_t StretchTimeLimitNs(const InterpreterContext* ctx) {
  const int64_t budget = TimeBudgetNs(ctx);
  const bool runAgain = ctx->untrustedLastCheck > 0 || BeforeEarlierShortage(ctx);
  return runAgain ? budget * kRunAgainTimeFactor : budget;
}

// The processor time the open stretch is charged: what it has spent in
// this run, and at least what it had spent where an earlier run ran short
// inside it.
int64_t ChargedProcessorNs(const InterpreterContext* ctx) {
  return std::max(ctx->untrustedUsedNs, ctx->untrustedCarriedNs);
}

// Whether the open stretch started with its budgets spent: in a run again
// with the notes full, from the first stretch that found them so.
bool StartsSpent(const InterpreterContext* ctx) {
  return ctx->untrustedSpentFrom > 0 && ctx->untrustedStretches >= ctx->untrustedSpentFrom;
}

// Numbers the next stretch of the run and sets what it starts with; false
// when it starts spent. In a run again, one that ran out of time before
// runs out at the same check of its clock (a run again is the same work up
// to there), one inside which the run ran short is charged at least what it
// had spent there (never that and what it spends again to get back there),
// and with the notes full every stretch from the first that found them so
// starts spent.
bool NumberNextStretch(InterpreterContext* ctx) {
  const int32_t stretch = ctx->untrustedStretches;
  if (ctx->untrustedStretches < INT32_MAX) ++ctx->untrustedStretches;
  ctx->untrustedChecks = 0;
  ctx->untrustedLastCheck = 0;
  ctx->untrustedCarriedChecks = 0;
  ctx->untrustedCarriedNs = 0;
  if (StartsSpent(ctx)) return false;
  if (const UntrustedTimeNote* note = FindTimeNote(ctx->untrustedSpending, stretch)) {
    ctx->untrustedLastCheck = note->check;
    ctx->untrustedCarriedChecks = note->shortCheck;
    ctx->untrustedCarriedNs = note->processorNs;
  }
  // What it is charged is weighed against its limits as it runs: the
  // allowance for text it reads is added once the stretch has opened.
  return true;
}

// The note of the open stretch, made when there is none; null when the
// notes are full (every later stretch of a run again then starts spent).
UntrustedTimeNote* OpenStretchNote(InterpreterContext* ctx) {
  const int32_t stretch = ctx->untrustedStretches - 1;
  if (stretch < 0 || ctx->untrustedStretches == INT32_MAX) return nullptr;
  UntrustedSpending& notes = ctx->untrustedSpending;
  for (int32_t k = 0; k < notes.count && k < kUntrustedTimeNotes; ++k) {
    if (notes.notes[k].stretch == stretch) return &notes.notes[k];
  }
  if (notes.count < kUntrustedTimeNotes) {
    notes.notes[notes.count] = UntrustedTimeNote{stretch, 0, 0, 0};
    return &notes.notes[notes.count++];
  }
  notes.fullFrom = notes.fullFrom > 0 ? std::min(notes.fullFrom, stretch + 1) : stretch + 1;
  return nullptr;
}

// The open stretch ran out of processor time at its current check: noted
// for a run again.
void NoteStretchOutOfTime(InterpreterContext* ctx) {
  UntrustedTimeNote* note = OpenStretchNote(ctx);
  if (note == nullptr) return;
  const int64_t check = ctx->untrustedChecks;
  note->check = note->check > 0 ? std::min(note->check, check) : check;
}

// The processor time of a stretch counts from now: what its caller spent
// to set it up (copying the variables handed to it) is not its own.
void RestartUntrustedClock(InterpreterContext* ctx) {
  ctx->untrustedUsedNs = 0;
  ctx->untrustedCpuStartNs = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
  ctx->untrustedCheckAfterNs = ClockNs(CLOCK_MONOTONIC_COARSE) + kProcessorTimeCheckNs;
}

// Opens a fresh account for a stretch of untrusted code: the full budgets
// (see NumberNextStretch for a run again).
void OpenUntrustedAccount(InterpreterContext* ctx) {
  CloseUntrustedAccount(ctx);
  const bool fresh = NumberNextStretch(ctx);
  ctx->untrustedReadAllowanceNs = 0;
  ctx->untrustedReadAllowanceInstructions = 0;
  const int64_t instructions = StretchInstructions(ctx);
  ctx->sandboxInstructionsLeft = static_cast<int32_t>(instructions);
  ctx->sandboxIdentifiersLeft = kSandboxErrorIdentifierQuota;
  ctx->untrustedSymbolBytesLeft = kUntrustedSymbolQuotaBytes;
  ctx->untrustedOutputBytesLeft = kUntrustedOutputQuotaBytes;
  ctx->untrustedOpen = 1;
  ctx->untrustedSpent = instructions == 0 || !fresh ? 1 : 0;
  RestartUntrustedClock(ctx);
}

// Opens the account of a sandbox started by trusted code; true when it did.
bool StartSandboxLimits(InterpreterContext* ctx) {
  if (IsInsideUntrusted(ctx)) return false;
  OpenUntrustedAccount(ctx);
  return true;
}

// The sandbox whose frame is current starts outside every sandbox: the
// trusted code's display format, random generator and host state are saved
// for it, and the sandbox draws from a generator of its own.
void SaveTrustedState(InterpreterContext* ctx) {
  ctx->sandboxFrame = ctx->frameIndex;
  ctx->sandboxSerial = ctx->sandboxSerial == INT32_MAX ? 1 : ctx->sandboxSerial + 1;
  ctx->sandboxSavedDisplay = ctx->display;
  SaveTrustedGenerator(ctx, &ctx->sandboxSavedRngMethod, ctx->sandboxSavedRngWords);
  KeepTrustedHostState(ctx, kTrustedStateOfSandbox, false);
}

// Starts a stretch of untrusted code in the current frame (see
// BeginUntrustedRun); with keepHost the host's part of the trusted state
// is kept too.
void BeginStretch(InterpreterContext* ctx, bool keepHost) {
  if (IsCalledFromUntrusted(ctx)) return;
  // Text whose compile opened the stretch runs on in it.
  if (ctx->untrustedTextStretch == 0 || ctx->untrustedOpen == 0) OpenUntrustedAccount(ctx);
  ctx->untrustedTextStretch = 0;
  // While a sandbox runs, its save holds the trusted state already: one
  // save at a time keeps a sandbox's frame above a stretch's.
  if (ctx->untrustedFrame < 0 && ctx->sandboxFrame < 0) {
    ctx->untrustedFrame = ctx->frameIndex;
    ctx->untrustedSavedDisplay = ctx->display;
    SaveTrustedGenerator(ctx, &ctx->untrustedSavedRngMethod, ctx->untrustedSavedRngWords);
    ctx->untrustedKeptHost = keepHost ? 1 : 0;
    if (keepHost) KeepTrustedHostState(ctx, kTrustedStateOfStretch, false);
  }
}

// Puts back what BeginStretch saved (the stretch's first frame has gone).
void PutStretchStateBack(InterpreterContext* ctx) {
  ctx->untrustedFrame = -1;
  ctx->display = ctx->untrustedSavedDisplay;
  PutTrustedGeneratorBack(ctx, ctx->untrustedSavedRngMethod, ctx->untrustedSavedRngWords);
  if (ctx->untrustedKeptHost != 0 && ctx->frameIndex >= 0) {
    KeepTrustedHostState(ctx, kTrustedStateOfStretch, true);
  }
  ctx->untrustedKeptHost = 0;
}

// The serial that errors raised by the running code carry: the running
// sandbox's, -1 for restricted code outside any sandbox, 0 for the rest.
int32_t RunningErrorOrigin(InterpreterContext* ctx) {
  if (!IsRunningRestricted(ctx)) return 0;
  return ctx->sandboxFrame >= 0 ? ctx->sandboxSerial : -1;
}

// Whether text is a whole function name (letters, digits, underscores).
bool IsFunctionNameText(const char* text, int32_t length) {
  if (length < 1 || length > kFunctionNameLimit) return false;
  for (int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && c != '_' && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The name and library scope of the function argument on top: a function
// reference gives both, text its name in the running frame's scope. A name
// longer than any function's is cut to the buffer (NUL-terminated).
Status ReadTrustedFunctionName(InterpreterContext* ctx, char* name, int32_t size, int32_t* length,
                               int32_t* scope) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  const char* text = nullptr;
  int64_t n = 0;
  if (d.flags == kFlagTypedBlock && d.aux == kBlockFunctionReference) {
    const auto* p = reinterpret_cast<const uint8_t*>(DataAt(ctx, 0));
    const int64_t bytes = int64_t{d.cells} * 8;
    if (bytes < kFunctionReferenceHeaderBytes) return kErrWrongType;
    n = LoadU16(p);
    if (n + kFunctionReferenceHeaderBytes > bytes) return kErrWrongType;
    text = reinterpret_cast<const char*>(p + kFunctionReferenceHeaderBytes);
    *scope = NormalizeScope(ctx, static_cast<int16_t>(LoadU16(p + 2)));
  } else {
    if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
    char* packed = nullptr;
    int32_t units = 0;
    Status status = GetStringArg(ctx, 0, &packed, &units);
    if (status != 0) return status;
    text = packed;
    n = units;
    *scope = CurrentScope(ctx);
  }
  *length = n < size ? static_cast<int32_t>(n) : size - 1;
  std::memcpy(name, text, static_cast<size_t>(*length));
  name[*length] = '\0';
  if (n >= size) *length = size;  // longer than any name: found nowhere
  return kOk;
}

}  // namespace

// --- marks and limits -------------------------------------------------------------

bool IsRunningRestricted(InterpreterContext* ctx) {
  return CurrentMark(ctx) != kMarkUnrestricted;
}

bool IsRunningSandboxed(InterpreterContext* ctx) { return CurrentMark(ctx) == kMarkSandboxed; }

bool IsUntrustedCodeRunning(InterpreterContext* ctx) {
  return ctx->untrustedCompile != kCompileTrusted || IsInsideUntrusted(ctx);
}

bool IsInsideUntrustedCode(InterpreterContext* ctx) { return IsInsideUntrusted(ctx); }

int32_t SandboxInstructionBudget(const InterpreterContext* ctx) {
  return ctx->sandboxInstructionBudget > 0 ? ctx->sandboxInstructionBudget
                                           : kDefaultSandboxInstructionBudget;
}

int32_t SandboxTimeBudgetMs(const InterpreterContext* ctx) {
  return ctx->sandboxTimeBudgetMs > 0 ? ctx->sandboxTimeBudgetMs : kDefaultUntrustedTimeBudgetMs;
}

void BeginUntrustedRun(InterpreterContext* ctx) { BeginStretch(ctx, false); }

void BeginUntrustedCall(InterpreterContext* ctx) { BeginStretch(ctx, true); }

void EndReferencedCall(InterpreterContext* ctx, int32_t callerIndex) {
  if (ctx->untrustedFrame != callerIndex) return;
  if (ctx->frameIndex <= callerIndex) {
    // A builtin ran there and then: the stretch is over.
    PutStretchStateBack(ctx);
    return;
  }
  // The call entered a frame that runs on: the save goes with the lowest
  // frame above the caller.
  int32_t index = ctx->frameIndex;
  while (index > callerIndex) {
    const CallFrame* frame = FrameAt(ctx, index);
    if (frame->link <= 0 || index - frame->link <= callerIndex) break;
    index -= frame->link;
  }
  ctx->untrustedFrame = index;
}

void OpenStretchForText(InterpreterContext* ctx) {
  if (IsInsideUntrusted(ctx)) return;
  OpenUntrustedAccount(ctx);
  ctx->untrustedTextStretch = 1;
}

void AllowForReadingText(InterpreterContext* ctx, int64_t bytes) {
  if (ctx->untrustedOpen == 0 || bytes <= 0) return;
  const int64_t before = StretchInstructions(ctx);
  ctx->untrustedReadAllowanceNs = bytes * kReadAllowanceNsPerByte;
  ctx->untrustedReadAllowanceInstructions = bytes * kReadAllowanceInstructionsPerByte;
  const int64_t instructions =
      int64_t{ctx->sandboxInstructionsLeft} + StretchInstructions(ctx) - before;
  ctx->sandboxInstructionsLeft =
      static_cast<int32_t>(instructions < INT32_MAX ? instructions : INT32_MAX);
  // The account was opened without the allowance; a stretch that a run
  // again starts spent stays so.
  ctx->untrustedSpent = ctx->sandboxInstructionsLeft <= 0 || StartsSpent(ctx) ? 1 : 0;
}

void DropStretchForText(InterpreterContext* ctx) {
  if (ctx->untrustedTextStretch != 0) CloseUntrustedAccount(ctx);
}

Status PollUntrustedCompile(InterpreterContext* ctx) {
  // Text a running stretch compiles, a sandbox's own text or text that
  // opened its stretch: compiles outside any stretch have none to charge.
  const bool charged =
      ctx->untrustedCompile == kCompileForStretch ||
      (ctx->untrustedCompile == kCompileUntrusted && ctx->untrustedTextStretch != 0) ||
      IsInsideUntrusted(ctx);
  if (!charged || ctx->untrustedOpen == 0) return kOk;
  return ChargeUntrustedTime(ctx);
}

int64_t PauseUntrustedClock(InterpreterContext* ctx) {
  return ctx->untrustedOpen != 0 ? ClockNs(CLOCK_PROCESS_CPUTIME_ID) : 0;
}

void ResumeUntrustedClock(InterpreterContext* ctx, int64_t pausedAt) {
  if (ctx->untrustedOpen == 0 || pausedAt == 0) return;
  ctx->untrustedCpuStartNs += ClockNs(CLOCK_PROCESS_CPUTIME_ID) - pausedAt;
}

Status ChargeSandboxInstructions(InterpreterContext* ctx, int32_t instructions) {
  if (!IsRunningRestricted(ctx)) {
    // Trusted code again, and no untrusted code under it: that stretch is
    // over (a trusted function that untrusted code called keeps it open).
    if (ctx->untrustedOpen != 0 && !IsInsideUntrusted(ctx)) CloseUntrustedAccount(ctx);
    return kOk;
  }
  if (ctx->untrustedOpen == 0) OpenUntrustedAccount(ctx);
  if (instructions < 0) instructions = 0;
  // Once spent the budget stays spent: it never wraps and is not renewed
  // until the next stretch of untrusted code starts.
  if (ctx->untrustedSpent != 0 || ctx->sandboxInstructionsLeft <= instructions) {
    return SpendUntrustedBudget(ctx);
  }
  ctx->sandboxInstructionsLeft -= instructions;
  return ChargeUntrustedTime(ctx);
}

Status ChargeUntrustedTime(InterpreterContext* ctx) {
  if (ctx->untrustedOpen == 0) {
    if (!IsRunningRestricted(ctx)) return kOk;
    OpenUntrustedAccount(ctx);
  }
  if (ctx->untrustedSpent != 0) return kErrTimeout;
  if (ctx->untrustedChecks < INT64_MAX) ++ctx->untrustedChecks;
  if (ctx->untrustedChecks == ctx->untrustedLastCheck) return SpendUntrustedBudget(ctx);
  // The coarse clock is cheap; the process's processor time (which counts
  // the threads of the linear algebra too) costs a system call and is read
  // only every few milliseconds.
  const int64_t now = ClockNs(CLOCK_MONOTONIC_COARSE);
  if (now < ctx->untrustedCheckAfterNs) return kOk;
  ctx->untrustedUsedNs = ClockNs(CLOCK_PROCESS_CPUTIME_ID) - ctx->untrustedCpuStartNs;
  if (ChargedProcessorNs(ctx) >= StretchTimeLimitNs(ctx)) {
    NoteStretchOutOfTime(ctx);
    return SpendUntrustedBudget(ctx);
  }
  ctx->untrustedCheckAfterNs = now + kProcessorTimeCheckNs;
  return kOk;
}

Status SpendUntrustedBudget(InterpreterContext* ctx) {
  if (ctx->untrustedOpen == 0) OpenUntrustedAccount(ctx);
  ctx->untrustedSpent = 1;
  ctx->sandboxInstructionsLeft = 0;
  return kErrTimeout;
}

void ReadUntrustedClockAtError(InterpreterContext* ctx) {
  if (ctx->untrustedOpen == 0 || !IsInsideUntrusted(ctx)) return;
  ctx->untrustedUsedNs = ClockNs(CLOCK_PROCESS_CPUTIME_ID) - ctx->untrustedCpuStartNs;
}

bool IsUntrustedStretchOverTime(const InterpreterContext* ctx) {
  if (ctx->untrustedOpen == 0) return false;
  return ctx->untrustedSpent != 0 || ChargedProcessorNs(ctx) >= StretchTimeLimitNs(ctx);
}

void NoteUntrustedShortage(InterpreterContext* ctx) {
  if (ctx->untrustedOpen == 0 || !IsInsideUntrusted(ctx)) return;
  UntrustedTimeNote* note = OpenStretchNote(ctx);
  if (note == nullptr) return;
  ctx->untrustedUsedNs = ClockNs(CLOCK_PROCESS_CPUTIME_ID) - ctx->untrustedCpuStartNs;
  // Every run reaches the shortage by the same work: the note keeps the
  // most any run had spent by then, not their sum.
  const int64_t checks = std::max(ctx->untrustedCarriedChecks, ctx->untrustedChecks);
  note->shortCheck = static_cast<int32_t>(std::clamp<int64_t>(checks, 0, INT32_MAX));
  note->processorNs = std::max<int64_t>(ChargedProcessorNs(ctx), 0);
}

UntrustedSpending UntrustedSpendingOfRun(InterpreterContext* ctx) {
  UntrustedSpending spent = ctx->untrustedSpending;
  spent.count = std::clamp(spent.count, 0, kUntrustedTimeNotes);
  return spent;
}

void CarryUntrustedSpending(InterpreterContext* ctx, const UntrustedSpending& spent) {
  // The state put back may hold a stretch of an earlier command that was
  // never closed: it is not this run's.
  ctx->untrustedOpen = 0;
  ctx->untrustedStretches = 0;
  ctx->untrustedChecks = 0;
  ctx->untrustedLastCheck = 0;
  ctx->untrustedCarriedChecks = 0;
  ctx->untrustedCarriedNs = 0;
  ctx->untrustedSpending = spent;
  ctx->untrustedSpending.count = std::clamp(spent.count, 0, kUntrustedTimeNotes);
  ctx->untrustedSpentFrom = spent.fullFrom;
}

void ForgetUntrustedSpending(InterpreterContext* ctx) {
  CarryUntrustedSpending(ctx, UntrustedSpending{});
}

bool IsUncatchableWhenRestricted(InterpreterContext* ctx, Status status) {
  if (status == kErrSecViolation || status == kErrSecViolationGlobal) return true;
  return status == kErrTimeout && ctx->untrustedSpent != 0 && IsInsideUntrusted(ctx);
}

void LeaveEndedSandbox(InterpreterContext* ctx) {
  if (!SandboxFrameMayHaveEnded(ctx)) return;
  ctx->sandboxFrame = -1;
  // The functions the ended sandboxes defined go with them.
  Compiler().retireSandboxFunctions(ctx, 0);
  ctx->display = ctx->sandboxSavedDisplay;
  PutTrustedGeneratorBack(ctx, ctx->sandboxSavedRngMethod, ctx->sandboxSavedRngWords);
  // Trusted code runs on in a frame below (none when the stacks are cleared).
  if (ctx->frameIndex >= 0) KeepTrustedHostState(ctx, kTrustedStateOfSandbox, true);
}

void SetTrustedHostStateHook(TrustedHostStateFn fn) { gTrustedHostState = fn; }

void LeaveEndedUntrustedRun(InterpreterContext* ctx) {
  if (!UntrustedRunMayHaveEnded(ctx)) return;
  PutStretchStateBack(ctx);
}

void LeaveSandboxedFrame(InterpreterContext* ctx) {
  if (!IsRunningSandboxed(ctx)) Compiler().retireEndedSandboxFunctions(ctx);
}

void NoteLastErrorOrigin(InterpreterContext* ctx) { ctx->lastErrorSandbox = RunningErrorOrigin(ctx); }

bool RunEndsInTrustedCode(InterpreterContext* ctx) {
  // The frame the run was entered with: where an error that no catch takes
  // leaves the machine.
  int32_t index = ctx->frameIndex;
  while (index >= 0) {
    const CallFrame* frame = FrameAt(ctx, index);
    if (frame->returnArea == kAreaTopLevelEnd || frame->returnArea == kAreaNone ||
        frame->link <= 0) {
      break;
    }
    index -= frame->link;
  }
  return index < 0 || !ChainCarriesMark(ctx, index, kMarkRestricted);
}

bool IsLastErrorVisible(InterpreterContext* ctx) {
  return !IsRunningRestricted(ctx) || ctx->lastErrorSandbox == RunningErrorOrigin(ctx);
}

bool TakeErrorIdentifierQuota(InterpreterContext* ctx) {
  if (!IsRunningSandboxed(ctx)) return true;
  if (ctx->sandboxIdentifiersLeft <= 0) return false;
  --ctx->sandboxIdentifiersLeft;
  return true;
}

Status ChargeUntrustedOutput(InterpreterContext* ctx, int64_t bytes) {
  if (!IsRunningRestricted(ctx)) return kOk;
  if (ctx->untrustedOpen == 0) OpenUntrustedAccount(ctx);
  // The last bytes of the quota are kept for the report of the error that
  // ends the code (written while its frame is still current): they pass
  // only once the budget is spent.
  const bool spent = ctx->untrustedSpent != 0;
  const int64_t usable = spent ? ctx->untrustedOutputBytesLeft
                               : ctx->untrustedOutputBytesLeft - kUntrustedReportBytes;
  if (bytes > usable) return spent ? kErrTimeout : SpendUntrustedBudget(ctx);
  ctx->untrustedOutputBytesLeft -= bytes;
  return kOk;
}

int32_t BeginUntrustedCompile(InterpreterContext* ctx, bool forRunningStretch) {
  const int32_t previous = ctx->untrustedCompile;
  if (previous != kCompileForStretch) {
    ctx->untrustedCompile = forRunningStretch ? kCompileForStretch : kCompileUntrusted;
  }
  return previous;
}

void EndUntrustedCompile(InterpreterContext* ctx, int32_t previous) {
  ctx->untrustedCompile = previous;
}

bool TakeSymbolTableQuota(InterpreterContext* ctx, int32_t bytes) {
  const bool running = IsInsideUntrusted(ctx);
  if (!running && ctx->untrustedCompile == kCompileTrusted) return true;
  if (int64_t{-ctx->symbolExtent} + bytes > kSymbolTableMaxBytes - kTrustedSymbolReserveBytes) {
    return false;
  }
  // Text compiled outside any stretch (a sandboxed window's functions)
  // has no stretch to charge.
  if (!running && ctx->untrustedCompile != kCompileForStretch) return true;
  if (ctx->untrustedOpen == 0) OpenUntrustedAccount(ctx);
  if (ctx->untrustedSymbolBytesLeft < bytes) return false;
  ctx->untrustedSymbolBytesLeft -= bytes;
  return true;
}

bool IsRestrictedFunctionReferenceBlock(const uint8_t* block, int64_t bytes) {
  if (block == nullptr || bytes < 5) return false;
  const int64_t mark = int64_t{LoadU16(block)} + 5;
  return mark < bytes && block[mark] == kFunctionReferenceRestrictedMark;
}

bool IsRestrictedFunctionValue(const ValueDescriptor& d, const double* data) {
  if (d.flags != kFlagTypedBlock || d.cells < 1 || data == nullptr) return false;
  if (d.aux == kBlockFunctionReference) {
    return IsRestrictedFunctionReferenceBlock(reinterpret_cast<const uint8_t*>(data),
                                              int64_t{d.cells} * 8);
  }
  if (d.aux != kBlockInline) return false;
  // The code's word count, then its header.
  const auto* words = reinterpret_cast<const uint16_t*>(data);
  return (HeaderFlags(words + 1) & kFnRestricted) != 0;
}

bool HoldsRestrictedFunctionValue(InterpreterContext* ctx, const ValueDescriptor& d,
                                  const double* data) {
  // Runs of element records still to look at, walked without recursion.
  struct Run {
    const double* at;
    int64_t cells;
  };
  std::vector<Run> runs;
  const auto visit = [&runs](const ValueDescriptor& v, const double* p) {
    if (IsRestrictedFunctionValue(v, p)) return true;
    if (v.flags == kFlagContainer && v.cells > 0) {
      runs.push_back(Run{p, v.cells});
    } else if (v.flags == kFlagTypedBlock && v.aux == kBlockInline) {
      double* bound = nullptr;
      if (InlineFunctionParts(v, const_cast<double*>(p), nullptr, nullptr, &bound) == 0 &&
          bound != nullptr) {
        int32_t cells = 0;
        std::memcpy(&cells, reinterpret_cast<const uint8_t*>(bound) + 4, sizeof cells);
        runs.push_back(Run{bound, int64_t{cells} + kElementHeaderCells});
      }
    }
    return false;
  };
  if (visit(d, data)) return true;
  while (!runs.empty()) {
    Run& run = runs.back();
    int32_t head[4] = {};
    if (run.cells >= kElementHeaderCells) std::memcpy(head, run.at, sizeof head);
    if (run.cells < kElementHeaderCells || head[1] < 0 ||
        head[1] > run.cells - kElementHeaderCells) {
      runs.pop_back();
      continue;
    }
    const double* value = ElementValueRecord(ctx, run.at);
    run.at += kElementHeaderCells + head[1];
    run.cells -= kElementHeaderCells + int64_t{head[1]};
    const ElementHeader v = ReadRecordHeader(value);
    if (visit(ValueDescriptor{v.flags, v.cells, v.aux}, value + kElementHeaderCells)) return true;
  }
  return false;
}

bool HoldsRestrictedFunctionArg(InterpreterContext* ctx, int position) {
  return HoldsRestrictedFunctionValue(ctx, *DescAt(ctx, position), DataAt(ctx, position));
}

void RestrictCurrentFrame(InterpreterContext* ctx) {
  CallFrame* frame = CurrentFrame(ctx);
  if (frame != nullptr && frame->restricted == kMarkUnrestricted) {
    frame->restricted = RestrictedWord(kMarkRestricted, NewOriginToken(ctx));
  }
  BeginUntrustedRun(ctx);
}

void RestrictCurrentFrameFor(InterpreterContext* ctx, int32_t windowId) {
  CallFrame* frame = CurrentFrame(ctx);
  if (frame != nullptr) {
    const int32_t mark = FrameMark(frame->restricted);
    frame->restricted = RestrictedWord(mark > kMarkRestricted ? mark : kMarkRestricted, windowId);
  }
  BeginUntrustedRun(ctx);
}

int32_t NewOriginToken(InterpreterContext* ctx) {
  // Tokens run down from kFirstOriginToken and start again far below any
  // word a frame could not hold.
  constexpr int32_t kTokenCount = 1 << 27;
  ctx->untrustedOriginSerial =
      ctx->untrustedOriginSerial >= 0 && ctx->untrustedOriginSerial < kTokenCount - 1
          ? ctx->untrustedOriginSerial + 1
          : 0;
  return kFirstOriginToken - ctx->untrustedOriginSerial;
}

int32_t RunningOrigin(InterpreterContext* ctx) {
  for (int32_t index = ctx->frameIndex; index >= 0;) {
    const CallFrame* frame = FrameAt(ctx, index);
    if (frame->restricted != kMarkUnrestricted) return FrameOrigin(frame->restricted);
    if (frame->link <= 0) break;
    index -= frame->link;
  }
  return kNoOrigin;
}

Status CheckRestrictedStreamUse(InterpreterContext* ctx, int32_t fd, bool output) {
  if (!IsRunningRestricted(ctx)) return kOk;
  if (output && (fd == kStdoutDescriptor || fd == kStderrDescriptor)) return kOk;
  const int64_t readOnly = int64_t{fd} - ctx->readOnlyStreamFirst;
  if (!output && readOnly >= 0 && readOnly < ctx->readOnlyStreamCount) return kOk;
  return kErrSecViolation;
}

// --- builtins ----------------------------------------------------------------------

Status sandbox(InterpreterContext* ctx, int nargin, int nargout, void*) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  if (nargout > 1) return kErrTooManyArgout;
  const Args a = ArgsOf(ctx, nargin);  // the void result goes below them: it stays right
  if (nargin == 2) {
    const ValueDescriptor vars = a.Descriptor(1);
    if (vars.flags != kFlagContainer || vars.aux != kContStruct) return kErrWrongType;
  }
  Status status = kOk;
  if (nargout < 0) {
    // The void value stays under the inputs as the instruction's result.
    status = PushVoid(ctx);
    if (status != 0) return status;
    BuryTopValue(ctx, nargin + 1);
  }
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  status = GetNativeStringArg(ctx, a.At(0), false, &bytes, &length);
  if (status != 0) return status;
  // The text goes to the far end of the data stack, out of the compiler's way.
  const int32_t cells = (length + 7) / 8;
  if (FreeDataCells(ctx) < cells) return kErrDataOverflow;
  char* text = reinterpret_cast<char*>(ctx->dataBase + ctx->dataCapacity - cells);
  std::memmove(text, bytes, static_cast<size_t>(length));
  ctx->dataCapacity -= cells;
  if (nargin == 2) {
    status = DropBelowResults(ctx, 1, 1);
    if (status != 0) {
      ctx->dataCapacity += cells;
      return status;
    }
  } else {
    PopValues(ctx, 1);
  }
  const bool outermost = !IsInsideSandbox(ctx);
  const bool opened = StartSandboxLimits(ctx);
  // The names the text brings are the sandbox's to pay for.
  const int32_t compiling = BeginUntrustedCompile(ctx, true);
  // Functions the text defines go to a library of this sandbox's own,
  // whose scope the text then runs in; they are retired when it ends.
  int32_t scope = CurrentScope(ctx);
  const bool defines = Compiler().textDefinesFunctions(ctx, text, length);
  if (defines) {
    status = Compiler().defineSandboxFunctions(ctx, text, length, scope, &scope);
    if (status != 0) {
      EndUntrustedCompile(ctx, compiling);
      ctx->dataCapacity += cells;
      return status;
    }
  }

  CompileAndRunRequest request{};
  request.text = text;
  request.length = length;
  request.nargout = 0;
  request.valueMode = nargout == 1;
  request.scope = scope;
  request.newFrame = true;
  request.ansVariable = true;
  request.definitionsAllowed = true;
  request.continueRun = true;
  request.ownVariables = nargin == 2;
  // The stretch pays for compiling its text, not for the copies of the
  // variables handed to it.
  request.bindingUncharged = opened;
  status = Compiler().compileAndRun(ctx, request);
  EndUntrustedCompile(ctx, compiling);
  // The frame just entered runs the code: from here on it is sandboxed.
  if (status == 0) {
    CurrentFrame(ctx)->restricted = RestrictedWord(kMarkSandboxed, NewOriginToken(ctx));
    if (outermost) SaveTrustedState(ctx);
  } else if (defines) {
    Compiler().retireEndedSandboxFunctions(ctx);
  }
  ctx->dataCapacity += cells;
  return status;
}

Status sandboxtrust(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 1) return kErrTooManyArgin;
  char name[kFunctionNameLimit + 2] = {};
  int32_t length = 0;
  int32_t scope = 0;
  Status status = ReadTrustedFunctionName(ctx, name, sizeof name, &length, &scope);
  if (status != 0) return status;
  const int32_t index =
      IsFunctionNameText(name, length)
          ? FindFunctionInLibrary(ctx, nullptr, 0, name, length, scope, true, nullptr)
          : -1;
  if (index < 0) return RaiseErrorFromTemplate(ctx, kErrUndefFun, -1, 0, -1, name);
  PopValues(ctx, 1);
  if (CompiledFunctionHeaderOf(ctx, index) == nullptr) {
    status = CompileFunctionOnDemand(ctx, index, nullptr, 0, true, 1);
    if (status != 0) return status;
  }
  // The header lies in the code area, which the context owns.
  auto* header = const_cast<uint16_t*>(CompiledFunctionHeaderOf(ctx, index));
  if (header == nullptr) return kErrUndefFun;
  header[0] = ToCodeWord(HeaderFlags(header) | kFnTrusted);
  NoteCodeChange(ctx);
  return kOk;
}

}  // namespace kx
