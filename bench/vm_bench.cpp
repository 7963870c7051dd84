// The execution loop on hand-assembled code: a counted loop adding scalars
// (s = s + i for i = 1:n). Reports instructions per second.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/core/machine_state.h"
#include "lib/tables/core_builtins.h"
#include "engine/machine/frames.h"
#include "engine/values/keys.h"
#include "engine/machine/vars.h"
#include "engine/values/push.h"
#include "engine/machine/vm.h"
#include "tests/engine/core/bytecode_assembler.h"

namespace {

using kx::testing::Assembler;

// Each benchmark builds its own context inside one 8 MiB block, so the destructor frees just that
// block. The size must stay a multiple of 16, as aligned_alloc requires.
struct Machine {
  Machine() {
    block = std::aligned_alloc(16, kBytes);
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::CreateInterpreterContext(kBytes, block, &ctx);
    (void)kx::InstallCoreBuiltinTables(ctx);
    kx::ResetInterpreterContext(ctx);
  }
  ~Machine() { std::free(block); }
  static constexpr size_t kBytes = 8u << 20;
  void* block;
  kx::InterpreterContext* ctx = nullptr;
};

void BM_CountedLoopAddingScalars(benchmark::State& state) {
  Machine m;
  const int n = static_cast<int>(state.range(0));
  // The variable count of 2 given here has to match the two names handed to PlaceFunction below;
  // operands {0} and {1} index that list, so 0 is s and 1 is i.
  Assembler a(kx::testing::NextCodeStart(m.ctx, 0, 2));
  // s = 0; for i = 1:n; s = s + i; end
  a.Op(kx::kOpPush0)
      .Op(kx::kOpSetVar, {0})
      .Op(kx::kOpPush1)
      .Double(kx::kOpPushReal, n)
      .Op(kx::kOpMakeVec, {2})
      .Label("next")
      .Jump(kx::kOpGetCount, "done")
      .Op(kx::kOpSetVar, {1})
      .Op(kx::kOpGetVar, {0})
      .Op(kx::kOpGetVar, {1})
      .Op(kx::kOpPlus)
      .Op(kx::kOpSetVar, {0})
      .Jump(kx::kOpJump, "next")
      .Label("done")
      .Op(kx::kOpPop)
      .Op(kx::kOpRet);
  auto fn = kx::testing::PlaceFunction(m.ctx, 0, {"s", "i"}, {}, 0, a.Words());
  // One pass of the loop runs 7 instructions, from kOpGetCount to kOpJump. The other 8 are the
  // five before "next", the last kOpGetCount that leaves the loop, kOpPop and kOpRet. For n =
  // 100000 this gives 700008. Recount when the code above changes.
  const int64_t perRun = 7 * int64_t{n} + 8;  // instructions executed
  for (auto _ : state) {
    (void)kx::EnterFunction(m.ctx, {.header = fn.header});
    // The previous run moved the location, so every iteration enters the function again and then
    // points back at its first instruction.
    m.ctx->location = kx::CodeLocation{kx::kAreaCode, 0, {0, 0, 0}, fn.codeByteOffset};
    kx::Status status = kx::RunBytecode(m.ctx, false);
    if (status != 0) state.SkipWithError("run failed");
  }
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(perRun), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CountedLoopAddingScalars)->Arg(100000);

// s = 0; for i = 1:n; s = add1(s); end, with function y = add1(x): y = x + 1.
void BM_LoopCallingASmallFunction(benchmark::State& state) {
  Machine m;
  const int n = static_cast<int>(state.range(0));
  // The same key goes into the function table entry and into the operand of kOpCall; that is how
  // the call finds add1.
  kx::KeyId name = 0;
  // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
  (void)kx::InternKey(m.ctx, "add1", -1, 32, &name);
  Assembler f(kx::testing::NextCodeStart(m.ctx, 1, 2));
  // Variables follow the name list {"y", "x"}: the code reads x (1), adds 1 and stores y (0).
  f.Op(kx::kOpGetVar, {1}).Op(kx::kOpPush1).Op(kx::kOpPlus).Op(kx::kOpSetVar, {0}).Op(kx::kOpRet);
  auto fn = kx::testing::PlaceFunction(m.ctx, 0, {"y", "x"}, {1}, 1, f.Words());
  // Takes the next free table entry and counts it as used; the four writes below then fill it.
  uint8_t* entry = kx::EntryAt(m.ctx, m.ctx->funcTableUsed++);
  kx::WriteField(entry, kx::kFnName, name);
  kx::WriteField(entry, kx::kFnWord, 0u);
  // Stored as the distance of the function's header from codeBase, not as a pointer or the offset
  // of its first instruction.
  kx::WriteField(entry, kx::kFnCode, static_cast<int32_t>(fn.header - m.ctx->codeBase));
  kx::WriteField(entry, kx::kFnClass, 0);
  // Asked for after add1 is placed, because the next free code position depends on what is already
  // there.
  Assembler a(kx::testing::NextCodeStart(m.ctx, 0, 2));
  a.Op(kx::kOpPush0)
      .Op(kx::kOpSetVar, {0})
      .Op(kx::kOpPush1)
      .Double(kx::kOpPushReal, n)
      .Op(kx::kOpMakeVec, {2})
      .Label("next")
      .Jump(kx::kOpGetCount, "done")
      .Op(kx::kOpSetVar, {1})
      .Op(kx::kOpGetVar, {0})
      .Op(kx::kOpCall, {name, 1, 1})
      .Op(kx::kOpSetVar, {0})
      .Jump(kx::kOpJump, "next")
      .Label("done")
      .Op(kx::kOpPop)
      .Op(kx::kOpRet);
  auto loop = kx::testing::PlaceFunction(m.ctx, 0, {"s", "i"}, {}, 0, a.Words());
  // Each pass runs 6 instructions in the loop and 5 in add1, hence 11; the 8 outside are the same
  // as in the loop without calls.
  const int64_t perRun = 11 * int64_t{n} + 8;  // instructions executed
  for (auto _ : state) {
    (void)kx::EnterFunction(m.ctx, {.header = loop.header});
    m.ctx->location = kx::CodeLocation{kx::kAreaCode, 0, {0, 0, 0}, loop.codeByteOffset};
    if (kx::RunBytecode(m.ctx, false) != 0) state.SkipWithError("run failed");
  }
  // There are n calls per iteration; the invariant rate flag multiplies by the iteration count and
  // divides by the elapsed time.
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(perRun), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoopCallingASmallFunction)->Arg(100000);

}  // namespace
