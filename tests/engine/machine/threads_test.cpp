// Cooperative execution states switched by the time slice of a fake clock,
// and deferred calls from the host run one per slow instruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/machine/builtins.h"
#include "tests/engine/core/engine_tables.h"
#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/machine/hostcalls.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/threads.h"
#include "engine/machine/vm.h"
#include "tests/engine/core/bytecode_assembler.h"
#include "tests/engine/core/context_fixture.h"
#include "tests/engine/core/thread_fixture.h"

namespace kx {
namespace {

using testing::Assembler;
using testing::PlaceFunction;

// Runs hand-assembled loops that call note(), which appends the number of the running execution
// state to a vector, so the order of the entries shows how the states were interleaved. The
// builtin reaches that vector through a global, which SetUp points at the fixture's own vector
// before any code runs. SetUp also looks up the number of note(), which the loops carry in their
// code, so they must be placed after it. A run that stops as suspended is entered again by
// RunUntilDone. The last test uses the same fixture without the fake clock and watches the host's
// call queue drain.
std::vector<int32_t>* gTrace = nullptr;

// note(): records which execution state is running.
Status NoteBuiltin(InterpreterContext* ctx, int, int, void*) {
  gTrace->push_back(ctx->runningState);
  return kOk;
}

// The table is passed without a count; the record with a null function and an empty name ends it.
const BuiltinRecord kNoteTable[] = {
    {{&NoteBuiltin}, nullptr, 0, "note", 0, 0, 0, 0},
    {{nullptr}, nullptr, 0, "", 0, 0, 0, 0},
};

double gFakeNow = 0;
// Every reading advances the fake time by 0.03 s: a slice (0.05 s) lasts
// two slow instructions.
double FakeClock(void*, double* slot, bool, bool restart) {
  gFakeNow += 0.03;
  // The elapsed time is taken before the slot is restarted, so a restarting reading still reports
  // the old span. With the slot at 0, the second reading returns 0.06 and then moves the slot to
  // 0.06.
  double elapsed = gFakeNow - *slot;
  if (restart) *slot = gFakeNow;
  return elapsed;
}

class ThreadsTest : public ::testing::Test {
 protected:
  testing::ContextBlock cb{2 << 20};
  InterpreterContext* ctx = cb.ctx;
  std::vector<int32_t> trace;
  double timerSlots[4] = {};
  int32_t noteNumber = -1;

  void SetUp() override {
    ASSERT_EQ(cb.status, kOk);
    gTrace = &trace;
    gFakeNow = 0;
    ASSERT_EQ(InstallEngineBuiltinTable(ctx), kOk);
    ASSERT_EQ(InstallBuiltinLibrary(ctx, kNoteTable), kOk);
    ASSERT_NE(FindBuiltinRecord(ctx, "note", nullptr, 0, &noteNumber), nullptr);
    ResetInterpreterContext(ctx);
  }

  // A function of one variable that calls note() n times in a counted loop.
  testing::PlacedFunction PlaceNoteLoop(int n) {
    // The counts of inputs (0) and variables (1) must match what PlaceFunction gets below, since
    // the start of the code is computed from them.
    Assembler a(testing::NextCodeStart(ctx, 0, 1));
    a.Op(kOpPush1)
        .Op(kOpPushRealInt, {n})
        .Op(kOpMakeVec, {2})
        .Label("next")
        .Jump(kOpGetCount, "done")
        .Op(kOpSetVar, {0})
        .Builtin(noteNumber, 0, 0)
        .Jump(kOpJump, "next")
        .Label("done")
        .Op(kOpPop)
        .Op(kOpRet);
    return PlaceFunction(ctx, 0, {"k"}, {}, 0, a.Words());
  }

  int32_t MakeThread(const testing::PlacedFunction& fn, int32_t increment) {
    return testing::MakeTestThread(ctx, fn, increment);
  }

  Status RunUntilDone() {
    // Starting as suspended makes the loop run at least once. After 100 suspended runs the status
    // is returned as it is, so a machine that never finishes fails the test instead of hanging it.
    Status status = kCtlSuspended;
    for (int guard = 0; status == kCtlSuspended && guard < 100; ++guard) {
      status = RunBytecode(ctx, false);
    }
    return status;
  }
};

TEST_F(ThreadsTest, TwoStatesShareTheMachineByTimeSlices) {
  ctx->clock = &FakeClock;
  ctx->timerSlots = timerSlots;
  auto mainFn = PlaceNoteLoop(6);
  auto threadFn = PlaceNoteLoop(6);
  int32_t thread = MakeThread(threadFn, 1);
  ASSERT_EQ(EnterFunction(ctx, {.header = mainFn.header}), kOk);
  ctx->location = CodeLocation{kAreaCode, 0, {0, 0, 0}, mainFn.codeByteOffset};
  EXPECT_EQ(RunUntilDone(), kOk);

  int mainNotes = 0, threadNotes = 0, switches = 0;
  for (size_t i = 0; i < trace.size(); ++i) {
    (trace[i] == 0 ? mainNotes : threadNotes) += 1;
    if (i > 0 && trace[i] != trace[i - 1]) ++switches;
    if (trace[i] != 0) {
      EXPECT_EQ(trace[i], thread);
    }
  }
  EXPECT_EQ(mainNotes, 6);
  EXPECT_EQ(threadNotes, 6);
  // Running one state to its end and then the other would give a single switch, so three or more
  // show real alternation.
  EXPECT_GE(switches, 3);  // they alternate, several times
  EXPECT_EQ(ctx->runningState, 0);
}

TEST_F(ThreadsTest, AStateThatIsNotReadyWaitsForItsWakeTime) {
  ctx->clock = &FakeClock;
  ctx->timerSlots = timerSlots;
  auto mainFn = PlaceNoteLoop(4);
  auto threadFn = PlaceNoteLoop(2);
  int32_t thread = MakeThread(threadFn, 5);
  ExecutionStateRecord state{};
  // The record is a local copy: the new wake time and timer offset reach the thread through
  // WriteThreadState below.
  ASSERT_TRUE(ReadThreadState(ctx, thread, &state));
  int32_t slot = 0;
  ASSERT_EQ(AllocVarBlock(ctx, 1, false, &slot), kOk);
  ctx->heapBase[slot] = 0.0;
  state.wakeTime = 1e9;  // far in the future on the thread's own timer slot
  // AllocVarBlock gives an index into the heap, but the state wants a distance in bytes from the
  // context, hence the casts before subtracting.
  state.timerOffset = static_cast<int32_t>(reinterpret_cast<uint8_t*>(ctx->heapBase + slot) -
                                           reinterpret_cast<uint8_t*>(ctx));
  WriteThreadState(ctx, thread, state);
  ASSERT_EQ(EnterFunction(ctx, {.header = mainFn.header}), kOk);
  ctx->location = CodeLocation{kAreaCode, 0, {0, 0, 0}, mainFn.codeByteOffset};
  EXPECT_EQ(RunUntilDone(), kOk);
  // The thread never got a turn, and its waiting did not keep the run from ending with kOk once
  // the main function returned.
  EXPECT_EQ(trace, (std::vector<int32_t>{0, 0, 0, 0}));
}

std::vector<int32_t>* gCallOrder = nullptr;

// Each call adds two entries: call i leaves its argument at 2 * i and the code offset it saw at 2
// * i + 1. The argument is a small integer carried in the pointer and is never dereferenced.
void RecordCall(InterpreterContext* ctx, void* argument) {
  gCallOrder->push_back(static_cast<int32_t>(reinterpret_cast<intptr_t>(argument)));
  gCallOrder->push_back(ctx->location.offset);
}

TEST_F(ThreadsTest, DeferredCallsRunInPostingOrderOnePerSlowInstruction) {
  std::vector<int32_t> order;
  gCallOrder = &order;
  CallQueueInterface queue{};
  GetCallQueueInterface(ctx, &queue);
  for (intptr_t i = 0; i < 16; ++i) {
    EXPECT_TRUE(QueueNativeCall(&queue, &RecordCall, reinterpret_cast<void*>(i)));
  }
  // The queue holds 16 calls; one more is refused and the count stays at 16.
  EXPECT_FALSE(QueueNativeCall(&queue, &RecordCall, reinterpret_cast<void*>(99)));
  EXPECT_EQ(ctx->pendingCallCount, 16);

  // Forty slow instructions: push0 is fast, pushrealint is not.
  Assembler a(testing::NextCodeStart(ctx, 0, 0));
  for (int i = 0; i < 40; ++i) a.Op(kOpPushRealInt, {i});
  a.Op(kOpRet);
  auto fn = PlaceFunction(ctx, 0, {}, {}, 0, a.Words());
  ASSERT_EQ(EnterFunction(ctx, {.header = fn.header}), kOk);
  ctx->location = CodeLocation{kAreaCode, 0, {0, 0, 0}, fn.codeByteOffset};
  // The run's entry takes one call, then one per instruction boundary.
  ASSERT_EQ(RunBytecode(ctx, false), kOk);
  ASSERT_EQ(order.size(), 32u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(order[2 * i], i);
  // Starts at 2 because call 0 is taken at the run's entry, not at an instruction boundary. The
  // first comparison is order[5] - order[3], calls 2 and 1; offsets are in bytes, so two words
  // make 4.
  for (int i = 2; i < 16; ++i) {
    EXPECT_EQ(order[2 * i + 1] - order[2 * i - 1], 4) << "one call per two-word instruction";
  }
  EXPECT_EQ(ctx->pendingCallCount, 0);
}

}  // namespace
}  // namespace kx
