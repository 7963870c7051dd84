// Value pushes and variable-heap allocation: the cost of the value interface
// that every builtin and every instruction goes through.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/core/machine_state.h"
#include "engine/machine/context.h"
#include "engine/values/heap.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"

namespace {

struct BenchContext {
  explicit BenchContext(size_t bytes = 8u << 20) {
    block = std::aligned_alloc(16, bytes);
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::CreateInterpreterContext(bytes, block, &ctx);
    kx::ResetInterpreterContext(ctx);
  }
  ~BenchContext() { std::free(block); }
  void* block;
  kx::InterpreterContext* ctx = nullptr;
};

void BM_PushPopRealScalar(benchmark::State& state) {
  BenchContext bc;
  for (auto _ : state) {
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    for (int i = 0; i < 1000; ++i) (void)kx::PushRealScalar(bc.ctx, i);
    kx::PopValues(bc.ctx, 1000);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PushPopRealScalar);

void BM_AllocMatrixAndDropBelow(benchmark::State& state) {
  BenchContext bc;
  for (auto _ : state) {
    double* re = nullptr;
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::AllocMatrix(bc.ctx, 10, 10, &re, nullptr);
    (void)kx::AllocMatrix(bc.ctx, 10, 10, &re, nullptr);
    (void)kx::DropBelowResults(bc.ctx, 1, 1);
    kx::PopValues(bc.ctx, 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AllocMatrixAndDropBelow);

void BM_HeapAllocFree(benchmark::State& state) {
  BenchContext bc;
  const int blocks = static_cast<int>(state.range(0));
  int32_t index[256];
  for (auto _ : state) {
    for (int i = 0; i < blocks; ++i) (void)kx::AllocVarBlock(bc.ctx, 1 + i % 7, true, &index[i]);
    for (int i = 0; i < blocks; ++i) kx::FreeVarBlock(bc.ctx, index[i]);
  }
  state.SetItemsProcessed(state.iterations() * blocks);
}
BENCHMARK(BM_HeapAllocFree)->Arg(16)->Arg(256);

}  // namespace
