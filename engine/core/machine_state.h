// What a host of the machine above the libraries (the application
// framework, the figure commands) does to the machine besides calling
// functions, as named operations on the opaque context: marks where the
// stacks, the frame and the code place stood before it runs code and brings
// them back after a run, exchanges the tests the machine asks (the break
// test, the room-shortage test), reads and names the current error's
// details, keeps its own pointer in the context and sets a fresh machine up
// for hosting. Nothing here reaches the context's fields, so a file that
// uses only these functions never needs context.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/machine/context_areas.h"
#include "engine/machine_tables/host_callbacks.h"
#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// Hands the machine what the layers above it give it: the compiler's
// entries, the streams' entries and the list of door sets its operation
// table is built from. Idempotent; every context made calls it first, and a
// caller that reads the tables of inline builtins without a context calls
// it before.
void InstallMachineLayers();

// Makes a context in the block: lays the block out and fills the record
// (MakeInterpreterContext, context.h) after installing the machine's layers
// (InstallMachineLayers). The host installs its libraries and then calls
// ResetInterpreterContext. kErrInit when the block is too small or the
// opcode tables fail their check.
Status CreateInterpreterContext(size_t blockBytes, void* block, InterpreterContext** out);

// Where the machine stood: its current frame, the tops of its descriptor
// and data stacks, and the code place it was running.
struct MachineMark {
  int32_t frameIndex;  // -1 none
  int32_t descTop;     // ints
  int32_t dataTop;     // cells
  int32_t placeArea;
  int32_t placeOffset;
  uint8_t placeSafe;
};

MachineMark MarkMachine(InterpreterContext* ctx);
// The current call frame's index (-1 none).
int32_t CurrentFrameIndex(InterpreterContext* ctx);
// Whether the machine stands in a frame entered after the mark.
bool HasFramesAboveMark(InterpreterContext* ctx, const MachineMark& mark);
// Unwinds the frames entered after the mark, if any (unwinding always
// succeeds).
void UnwindFramesAboveMark(InterpreterContext* ctx, const MachineMark& mark);
// The values pushed since the mark (its frame still the current one).
int32_t ValuesAboveMark(InterpreterContext* ctx, const MachineMark& mark);
// Pops the values above the mark, freeing what they own.
void PopValuesToMark(InterpreterContext* ctx, const MachineMark& mark);
// Puts the code place back where the mark found it.
void RestorePlaceOfMark(InterpreterContext* ctx, const MachineMark& mark);
// After a failed run whose frames are unwound: no code place, and both
// stacks cut back to the mark without freeing what lies above it (what a
// failed run leaves there is not whole values).
void CutStacksToMark(InterpreterContext* ctx, const MachineMark& mark);

// A run that waits in a builtin while the host runs other code to its end
// (a console command that refreshes a window runs the window's handlers at
// once): its code place and error state, kept before and given back after,
// so that it goes on where it was. `present` is false when nothing runs.
struct WaitingRunMark {
  bool present;
  MachineMark place;
  int32_t errorFunction;
  int32_t errorLine;
  uint8_t errorFlag;
  char errorName[72];
};
WaitingRunMark MarkWaitingRun(InterpreterContext* ctx);
void GiveBackWaitingRun(InterpreterContext* ctx, const WaitingRunMark& mark);

// The break test the machine asks every few hundred instructions, and the
// test that decides whether a shortage of room is shown to the code that
// ran out or passes to the host (which then grows the block and runs again).
struct BreakCheckHook {
  BreakCheckFn test;  // null: none
  void* arg;
};
struct RoomShortageHook {
  RoomShortageFn passes;  // null: none
  void* data;
};
BreakCheckHook BreakCheckOf(InterpreterContext* ctx);
void SetBreakCheck(InterpreterContext* ctx, BreakCheckHook hook);
RoomShortageHook RoomShortageTestOf(InterpreterContext* ctx);
void SetRoomShortageTest(InterpreterContext* ctx, RoomShortageHook hook);
// Whether the installed shortage test lets `status` pass (false without one).
bool RoomShortagePasses(InterpreterContext* ctx, Status status);

// The area the last overflow was in (its overflow code; 0 none) and the
// room it asked for there (0: not known), forgotten once taken.
struct AreaShortage {
  Status area;
  int32_t need;
};
AreaShortage TakeAreaShortage(InterpreterContext* ctx);

// The current error's line (0: none) and forgetting it once the error has
// been shown, the name of the variable it concerns (NUL-terminated, empty
// for none), naming that variable (at most kErrorVariableNameBytes - 1
// bytes of the name are kept) or none, and the end of a debug stop that
// the error code still records.
constexpr int32_t kErrorVariableNameBytes = 72;
int32_t CurrentErrorLine(InterpreterContext* ctx);
void ForgetErrorLine(InterpreterContext* ctx);
const char* ErrorVariableName(InterpreterContext* ctx);
void NameErrorVariable(InterpreterContext* ctx, const char* name, int32_t length);
void ForgetErrorVariable(InterpreterContext* ctx);
void EndDebugStopError(InterpreterContext* ctx);

// The host's own pointer, kept in the context's host words (which images
// do not carry).
void* HostPointerOf(const InterpreterContext* ctx);
void SetHostPointer(InterpreterContext* ctx, void* host);

// Settings of a machine that a host runs: whether installed builtin
// records are copied into the block, the data handed to builtins that name
// none, the resolver that finds the context a queued call runs in, the
// compiler's settings, the clock and its timer slots, and the stream
// descriptors that restricted code may read.
void SetCopyBuiltinRecords(InterpreterContext* ctx, bool copy);
void SetDefaultUserData(InterpreterContext* ctx, void* data);
void SetCallQueueResolver(InterpreterContext* ctx, CallQueueResolverFn resolver, void* data);
void SetCompilerSettings(InterpreterContext* ctx, int32_t optimizationLevel, bool statementInfo,
                         bool assertions);
void SetMachineClock(InterpreterContext* ctx, ClockFn clock, double* timerSlots,
                     int32_t timerSlotStride, void* data);
void SetReadOnlyStreams(InterpreterContext* ctx, int32_t first, int32_t count);

}  // namespace kx
