// The named operations of machine_state.h on the context's fields: marks of
// the stacks and the code place, the host's hooks and settings, the current
// error's details and the last overflow's shortage.
#include "engine/core/machine_state.h"

#include <algorithm>
#include <cstring>

#include "engine/machine/compiler_entries.h"
#include "engine/machine/context.h"
#include "engine/machine/frames.h"
#include "engine/machine/operation_door.h"
#include "engine/core/operation_door_sets.h"
#include "engine/values/push.h"
#include "engine/values/shares.h"
#include "engine/machine/stream_entries.h"
#include "engine/compiler/compiler_entries_table.h"
#include "engine/streams/stream_entries_table.h"

namespace kx {

// Callers mark the stacks and the current place, do some work, then unwind frames, pop or cut
// values and put the place back from the mark. A mark holds plain indices, so it means something
// only while the stack contents below it stay in place. The remaining operations read or store
// context fields directly, with little or no checking of the values given. The assertion ties the
// error name buffer to the constant NameErrorVariable clamps by.
static_assert(sizeof(InterpreterContext::errorName) == kErrorVariableNameBytes);

void InstallMachineLayers() {
  InstallCompilerEntries(CompilerEntryTable());
  InstallStreamEntries(StreamEntryTable());
  InstallOperationDoorSets(kOperationDoorSets);
}

// The tables go in before the context is made, so a context from here never exists without them.
Status CreateInterpreterContext(size_t blockBytes, void* block, InterpreterContext** out) {
  InstallMachineLayers();
  return MakeInterpreterContext(blockBytes, block, out);
}

MachineMark MarkMachine(InterpreterContext* ctx) {
  return MachineMark{ctx->frameIndex,    ctx->descTop,         ctx->dataTop,
                     ctx->location.area, ctx->location.offset, ctx->location.safe};
}

int32_t CurrentFrameIndex(InterpreterContext* ctx) { return ctx->frameIndex; }

bool HasFramesAboveMark(InterpreterContext* ctx, const MachineMark& mark) {
  return ctx->frameIndex > mark.frameIndex;
}

void UnwindFramesAboveMark(InterpreterContext* ctx, const MachineMark& mark) {
  if (ctx->frameIndex <= mark.frameIndex) return;
  // Passing the index just past the mark keeps the marked frame itself: a mark at 12 unwinds down
  // to 13.
  UnwindFrames(ctx, mark.frameIndex + 1);
}

int32_t ValuesAboveMark(InterpreterContext* ctx, const MachineMark& mark) {
  // With descTop at 18 and the mark at 12, this gives 2. A stack already below the mark gives zero
  // or a negative count.
  return (ctx->descTop - mark.descTop) / kDescWords;  // three ints a value
}

// Goes through PopValues one value at a time and leaves the current place alone, unlike
// CutStacksToMark.
void PopValuesToMark(InterpreterContext* ctx, const MachineMark& mark) {
  while (ctx->descTop > mark.descTop) PopValues(ctx, 1);
}

void RestorePlaceOfMark(InterpreterContext* ctx, const MachineMark& mark) {
  ctx->location.area = mark.placeArea;
  ctx->location.offset = mark.placeOffset;
  ctx->location.safe = mark.placeSafe;
}

WaitingRunMark MarkWaitingRun(InterpreterContext* ctx) {
  WaitingRunMark mark{};
  // The zeroed mark has present false, which turns GiveBackWaitingRun into a no-op.
  if (ctx->running == 0) return mark;
  static_assert(sizeof mark.errorName == sizeof ctx->errorName);
  mark.present = true;
  mark.place = MarkMachine(ctx);
  mark.errorFunction = ctx->errorFunction;
  mark.errorLine = ctx->errorLine;
  mark.errorFlag = ctx->errorFlag;
  std::memcpy(mark.errorName, ctx->errorName, sizeof mark.errorName);
  return mark;
}

// Puts back the place and the error details only; the stacks and the frame index are not touched,
// so values left above the mark need their own removal.
void GiveBackWaitingRun(InterpreterContext* ctx, const WaitingRunMark& mark) {
  if (!mark.present) return;
  RestorePlaceOfMark(ctx, mark.place);
  ctx->errorFunction = mark.errorFunction;
  ctx->errorLine = mark.errorLine;
  ctx->errorFlag = mark.errorFlag;
  std::memcpy(ctx->errorName, mark.errorName, sizeof mark.errorName);
}

void CutStacksToMark(InterpreterContext* ctx, const MachineMark& mark) {
  ctx->location.area = kAreaNone;
  // The values that go above the mark (the frames above it are gone) give
  // up what shared values among them hold.
  if (ctx->descTop > mark.descTop && ctx->frameIndex < mark.descTop) {
    // Must run while descTop still covers these values. With descTop at 24 and the mark at 15,
    // three values are released; a frame still above the mark skips the release.
    ReleaseSharedValues(ctx, 0, (ctx->descTop - mark.descTop) / kDescWords);
  }
  // The tops are only ever lowered: a stack that already fell below the mark stays there, since
  // raising it would expose stale entries.
  if (ctx->descTop > mark.descTop) ctx->descTop = mark.descTop;
  if (ctx->dataTop > mark.dataTop) ctx->dataTop = mark.dataTop;
}

BreakCheckHook BreakCheckOf(InterpreterContext* ctx) {
  return BreakCheckHook{ctx->breakCheck, ctx->breakCheckArg};
}

// Stores test and argument as a pair, so a hook saved from BreakCheckOf can be handed back here to
// restore it.
void SetBreakCheck(InterpreterContext* ctx, BreakCheckHook hook) {
  ctx->breakCheck = hook.test;
  ctx->breakCheckArg = hook.arg;
}

RoomShortageHook RoomShortageTestOf(InterpreterContext* ctx) {
  return RoomShortageHook{ctx->roomShortagePasses, ctx->roomShortageData};
}

void SetRoomShortageTest(InterpreterContext* ctx, RoomShortageHook hook) {
  ctx->roomShortagePasses = hook.passes;
  ctx->roomShortageData = hook.data;
}

bool RoomShortagePasses(InterpreterContext* ctx, Status status) {
  // With no test installed the answer is false.
  return ctx->roomShortagePasses != nullptr &&
         ctx->roomShortagePasses(ctx, status, ctx->roomShortageData);
}

// Reading clears the record, so a second call without a new shortage returns kOk and 0.
AreaShortage TakeAreaShortage(InterpreterContext* ctx) {
  const AreaShortage shortage{ctx->shortArea, ctx->shortAreaNeed};
  ctx->shortArea = kOk;
  ctx->shortAreaNeed = 0;
  return shortage;
}

int32_t CurrentErrorLine(InterpreterContext* ctx) { return ctx->errorLine; }

void ForgetErrorLine(InterpreterContext* ctx) { ctx->errorLine = 0; }

const char* ErrorVariableName(InterpreterContext* ctx) { return ctx->errorName; }

void NameErrorVariable(InterpreterContext* ctx, const char* name, int32_t length) {
  // A negative length becomes 0 and a long name is cut to leave room for the terminator.
  const int32_t n = std::max(0, std::min(length, kErrorVariableNameBytes - 1));
  // Clearing the whole buffer first supplies the terminator, so name must not point into errorName
  // itself.
  std::memset(ctx->errorName, 0, sizeof ctx->errorName);
  if (n > 0) std::memcpy(ctx->errorName, name, static_cast<size_t>(n));
}

// Ending the string at its first byte is enough for it to read as empty.
void ForgetErrorVariable(InterpreterContext* ctx) { ctx->errorName[0] = '\0'; }

void EndDebugStopError(InterpreterContext* ctx) {
  // Only the debug stop is cleared; a real error code survives.
  if (ctx->errorCode == kCtlDebugStop) ctx->errorCode = kOk;
}

void* HostPointerOf(const InterpreterContext* ctx) {
  static_assert(sizeof ctx->hostReserved >= sizeof(void*));
  void* host = nullptr;
  // Copying the bytes puts no pointer type or alignment demand on hostReserved; SetHostPointer
  // writes them the same way.
  std::memcpy(&host, ctx->hostReserved, sizeof host);
  return host;
}

void SetHostPointer(InterpreterContext* ctx, void* host) {
  std::memcpy(ctx->hostReserved, &host, sizeof host);
}

void SetCopyBuiltinRecords(InterpreterContext* ctx, bool copy) { ctx->copyRecords = copy ? 1 : 0; }

void SetDefaultUserData(InterpreterContext* ctx, void* data) { ctx->defaultUserData = data; }

void SetCallQueueResolver(InterpreterContext* ctx, CallQueueResolverFn resolver, void* data) {
  ctx->callQueueResolver = resolver;
  ctx->callQueueData = data;
}

void SetCompilerSettings(InterpreterContext* ctx, int32_t optimizationLevel, bool statementInfo,
                         bool assertions) {
  ctx->optimizationLevel = optimizationLevel;
  ctx->stmtInfo = statementInfo ? 1 : 0;
  ctx->assertFlag = assertions ? 1 : 0;
}

void SetMachineClock(InterpreterContext* ctx, ClockFn clock, double* timerSlots,
                     int32_t timerSlotStride, void* data) {
  ctx->clock = clock;
  // Only the address is kept, so the slots must outlive their use by the context.
  ctx->timerSlots = timerSlots;
  ctx->timerSlotStride = timerSlotStride;
  ctx->clockData = data;
}

void SetReadOnlyStreams(InterpreterContext* ctx, int32_t first, int32_t count) {
  ctx->readOnlyStreamFirst = first;
  ctx->readOnlyStreamCount = count;
}

}  // namespace kx
