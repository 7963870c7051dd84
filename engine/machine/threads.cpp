// Cooperative execution states: saving and loading the machine's registers,
// picking the next ready state by its scheduling counter, removing states.
// Thread records live in heap blocks and are read and written through a
// local copy, so a damaged block can never be written past its end.
#include "engine/machine/threads.h"

#include <cstring>

#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/machine/value_room.h"

namespace kx {

namespace {

// Saved states keep their stack bases as byte distances from the start of the context block, not
// as pointers, so a record stays usable wherever that block lies. FromBlockOffset is the inverse.
int32_t ToBlockOffset(InterpreterContext* ctx, const void* p) {
  return static_cast<int32_t>(static_cast<const uint8_t*>(p) - ContextBlockStart(ctx));
}

template <typename T>
T* FromBlockOffset(InterpreterContext* ctx, int32_t offset) {
  return reinterpret_cast<T*>(ContextBlockStart(ctx) + offset);
}

// Id 0 stands for the main state, whose record is a member of the context and can always be read.
// Any other id is a heap block and may be refused, in which case *state is left as it was.
bool ReadState(InterpreterContext* ctx, int32_t id, ExecutionStateRecord* state) {
  if (id == 0) {
    *state = ctx->mainState;
    return true;
  }
  return ReadThreadState(ctx, id, state);
}

void WriteState(InterpreterContext* ctx, int32_t id, const ExecutionStateRecord& state) {
  if (id == 0) {
    ctx->mainState = state;
  } else {
    WriteThreadState(ctx, id, state);
  }
}

// A negative wakeTime means the state waits for nothing, and without a clock no wait can be
// measured, so both count as ready.
bool IsReady(InterpreterContext* ctx, const ExecutionStateRecord& state) {
  if (state.wakeTime < 0 || ctx->clock == nullptr) return true;
  // The last offset at which an 8-byte double still ends inside the area: with 1000 bytes the
  // limit is 992, covering bytes 992 to 999. An offset outside the range makes the state ready
  // instead of being dereferenced.
  const int64_t limit = CodeAreaEnd(ctx) - ContextBlockStart(ctx) - 8;
  if (state.timerOffset < 0 || state.timerOffset > limit) return true;
  double* slot = FromBlockOffset<double>(ctx, state.timerOffset);
  return ctx->clock(ctx->clockData, slot, true, false) >= state.wakeTime;
}

void SwitchTo(InterpreterContext* ctx, int32_t target) {
  if (target == ctx->runningState) return;
  // Another state's stack holds references that no room's moves follow.
  CloseRoomOf(ctx, kAllBlocks);
  ExecutionStateRecord current{};
  // Read before saving, because the registers fill only part of the record: the list link,
  // counter, increment and times must survive the write back.
  ReadState(ctx, ctx->runningState, &current);
  SaveExecutionRegisters(ctx, &current);
  WriteState(ctx, ctx->runningState, current);
  ExecutionStateRecord next{};
  // Nothing has been loaded yet, so an unreadable target leaves the current state running with its
  // registers intact.
  if (!ReadState(ctx, target, &next)) return;
  LoadExecutionRegisters(ctx, &next);
  ctx->runningState = target;
  // The state starts its turn from zero, so that others can overtake it as their counters grow.
  // The slice time restarts too, while totalTime runs on.
  next.counter = 0;
  if (target == 0) {
    ctx->mainSliceTime = 0.0;
  } else {
    next.sliceTime = 0.0;
  }
  WriteState(ctx, target, next);
}

}  // namespace

bool ReadThreadState(InterpreterContext* ctx, int32_t id, ExecutionStateRecord* state) {
  if (HeapBlockLength(ctx, id) < kStateCells) return false;
  std::memcpy(state, ctx->heapBase + id, sizeof *state);
  return true;
}

void WriteThreadState(InterpreterContext* ctx, int32_t id, const ExecutionStateRecord& state) {
  if (HeapBlockLength(ctx, id) < kStateCells) return;
  std::memcpy(ctx->heapBase + id, &state, sizeof state);
}

void SaveExecutionRegisters(InterpreterContext* ctx, ExecutionStateRecord* s) {
  s->descBaseOffset = ToBlockOffset(ctx, ctx->descBase);
  s->descCapacity = ctx->descCapacity;
  s->descTop = ctx->descTop;
  s->frameIndex = ctx->frameIndex;
  s->dataBaseOffset = ToBlockOffset(ctx, ctx->dataBase);
  s->dataCapacity = ctx->dataCapacity;
  s->dataTop = ctx->dataTop;
  s->rng[0] = ctx->rngMethod;
  for (int i = 0; i < 4; ++i) s->rng[1 + i] = static_cast<int32_t>(ctx->rngWords[i]);
  s->locArea = ctx->location.area;
  s->locSafe = ctx->location.safe;
  s->locOffset = ctx->location.offset;
  s->errorCode = ctx->errorCode.code();
  s->errorFunction = ctx->errorFunction;
  s->errorLine = ctx->errorLine;
  s->errorFlag = ctx->errorFlag;
  // Copied at full width without a terminator; loading adds the NUL in the context's longer array.
  std::memcpy(s->errorName, ctx->errorName, sizeof s->errorName);
}

void LoadExecutionRegisters(InterpreterContext* ctx, const ExecutionStateRecord* s) {
  ctx->descBase = FromBlockOffset<int32_t>(ctx, s->descBaseOffset);
  ctx->slotReferencesAbsent = 0;  // another stack: not yet walked
  ctx->descCapacity = s->descCapacity;
  ctx->descTop = s->descTop;
  ctx->frameIndex = s->frameIndex;
  ForgetScopeCache(ctx);
  ctx->dataBase = FromBlockOffset<double>(ctx, s->dataBaseOffset);
  ctx->dataCapacity = s->dataCapacity;
  ctx->dataTop = s->dataTop;
  ctx->rngMethod = s->rng[0];
  for (int i = 0; i < 4; ++i) ctx->rngWords[i] = static_cast<uint32_t>(s->rng[1 + i]);
  ctx->location.area = s->locArea;
  ctx->location.safe = s->locSafe;
  ctx->location.offset = s->locOffset;
  ctx->errorCode = Status::FromCode(s->errorCode);  // the saved state keeps its number
  ctx->errorFunction = s->errorFunction;
  ctx->errorLine = s->errorLine;
  ctx->errorFlag = s->errorFlag;
  std::memcpy(ctx->errorName, s->errorName, sizeof s->errorName);
  ctx->errorName[sizeof s->errorName] = 0;
}

// A target of 0 or more is switched to directly; a negative one picks the state with the highest
// counter. The main state is the fallback and needs no readiness test. Ties keep the earlier
// candidate: with main at 0 and two ready threads at 5 with increments 1 and 3, the first wins,
// they become 6 and 8, and the winner drops to 0 on the switch.
void SwitchExecutionState(InterpreterContext* ctx, int32_t target) {
  if (target >= 0) {
    SwitchTo(ctx, target);
    return;
  }
  if (ctx->stateListHead == 0) return;
  int32_t best = 0;
  int32_t bestCounter = ctx->mainState.counter;
  int guard = 0;
  // The guard ends the walk even if damaged links form a cycle.
  for (int32_t id = ctx->stateListHead; id != 0 && guard < ctx->heapSize; ++guard) {
    ExecutionStateRecord state{};
    if (!ReadThreadState(ctx, id, &state)) break;
    if (state.locArea != kAreaNone) {
      if (state.counter > bestCounter && IsReady(ctx, state)) {
        best = id;
        bestCounter = state.counter;
      }
      // Waiting states gain too, after the comparison, so the new value counts from the next pick
      // on. The unsigned sum wraps where a signed overflow would be undefined.
      state.counter = static_cast<int32_t>(static_cast<uint32_t>(state.counter) +
                                           static_cast<uint32_t>(state.increment));
      WriteThreadState(ctx, id, state);
    }
    id = state.nextState;
  }
  ExecutionStateRecord chosen{};
  if (ReadState(ctx, best, &chosen)) {
    // The wait is over once the state is picked. This is written before SwitchTo, which reads the
    // record afresh.
    chosen.wakeTime = -1.0;
    WriteState(ctx, best, chosen);
  }
  SwitchTo(ctx, best);
}

void RemoveExecutionState(InterpreterContext* ctx, int32_t id) {
  if (id == 0) return;
  // Leaves the state first, since the switch still saves registers into the block that is freed
  // below.
  if (ctx->runningState == id) SwitchTo(ctx, 0);
  ExecutionStateRecord removed{};
  if (!ReadThreadState(ctx, id, &removed)) return;
  if (ctx->stateListHead == id) {
    ctx->stateListHead = removed.nextState;
  } else {
    int guard = 0;
    for (int32_t at = ctx->stateListHead; at != 0 && guard < ctx->heapSize; ++guard) {
      ExecutionStateRecord state{};
      // With a broken chain the block is kept, as an unreached record may still link to it.
      if (!ReadThreadState(ctx, at, &state)) return;
      if (state.nextState == id) {
        state.nextState = removed.nextState;
        WriteThreadState(ctx, at, state);
        break;
      }
      at = state.nextState;
    }
  }
  FreeVarBlock(ctx, id);
}

bool YieldExecution(InterpreterContext* ctx, const uint16_t** pc) {
  // The position must be in ctx->location before the switch, which copies it into the outgoing
  // record.
  if (pc && *pc) SaveCodeOffset(ctx, *pc);
  SwitchExecutionState(ctx, -1);
  if (ctx->location.area != kAreaNone) {
    if (pc) *pc = CodeLocationPointer(ctx);
    if (ctx->yieldCallback == nullptr) ctx->yieldArg = 0;
    return false;
  }
  // The picked state has no code to continue, so the caller is left on the main state's registers
  // and *pc is not updated.
  if (ctx->runningState != 0) SwitchTo(ctx, 0);
  return true;
}

// The main state has only a slice time, kept in the context; threads also add to a total. An
// unreadable record gives 0.0 and the time is dropped.
double AddSliceTime(InterpreterContext* ctx, double t) {
  if (ctx->runningState == 0) {
    ctx->mainSliceTime += t;
    return ctx->mainSliceTime;
  }
  ExecutionStateRecord state{};
  if (!ReadThreadState(ctx, ctx->runningState, &state)) return 0.0;
  state.sliceTime += t;
  state.totalTime += t;
  WriteThreadState(ctx, ctx->runningState, state);
  return state.sliceTime;
}

}  // namespace kx
