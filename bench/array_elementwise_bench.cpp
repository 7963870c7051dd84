// Elementwise array operations on large double arrays (+, .*, sin, exp, <),
// the scalar fast path of the arithmetic opcodes, and plain C++ loops over
// the same data as the reference for memory speed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/machine_state.h"
#include "engine/machine/context.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/array/array_ops.h"

namespace {

// A context whose data stack holds three arrays of the largest size: the
// block is created small and grown with all new room given to the data
// stack.
struct ArrayBenchContext {
  explicit ArrayBenchContext(int64_t elements) {
    const int64_t base = int64_t{16} << 20;
    bytes = base + 3 * elements * 8 + (int64_t{8} << 20);
    block = std::aligned_alloc(64, static_cast<size_t>(bytes));
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::CreateInterpreterContext(static_cast<size_t>(base), block, &ctx);
    kx::ResetInterpreterContext(ctx);
    kx::MakeContextRelocatable(ctx);
    (void)kx::RelocateContext(ctx, bytes, kx::kErrDataOverflow);
  }
  ~ArrayBenchContext() { std::free(block); }
  int64_t bytes;
  void* block;
  kx::InterpreterContext* ctx = nullptr;
};

void FillRow(double* x, int64_t n, double scale) {
  for (int64_t i = 0; i < n; ++i) x[i] = scale * static_cast<double>(i % 1000) / 1000.0 + 0.5;
}

void PushRow(kx::InterpreterContext* ctx, int64_t n, double scale) {
  double* x = nullptr;
  // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
  (void)kx::AllocMatrix(ctx, 1, static_cast<int32_t>(n), &x, nullptr);
  FillRow(x, n, scale);
}

// Two operands are pushed outside the timing (the stack copies of two
// variables); the operation itself is timed.
void BinaryOnArrays(benchmark::State& state, kx::Status (*operation)(kx::InterpreterContext*)) {
  const int64_t n = state.range(0);
  ArrayBenchContext bc(n);
  for (auto _ : state) {
    state.PauseTiming();
    PushRow(bc.ctx, n, 1.0);
    PushRow(bc.ctx, n, 2.0);
    state.ResumeTiming();
    const kx::Status status = operation(bc.ctx);
    benchmark::DoNotOptimize(status);
    state.PauseTiming();
    kx::PopValues(bc.ctx, 1);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * n * 8 * 2);
  state.SetItemsProcessed(state.iterations() * n);
}

kx::Status Plus(kx::InterpreterContext* ctx) {
  return kx::ElementwiseBinaryOp(ctx, kx::BinaryOp::kPlus);
}
kx::Status Times(kx::InterpreterContext* ctx) {
  return kx::ElementwiseBinaryOp(ctx, kx::BinaryOp::kTimes);
}
kx::Status Less(kx::InterpreterContext* ctx) {
  return kx::CompareElementwise(ctx, kx::Comparison::kLt);
}

void BM_ArrayPlus(benchmark::State& state) { BinaryOnArrays(state, Plus); }
void BM_ArrayTimes(benchmark::State& state) { BinaryOnArrays(state, Times); }
void BM_ArrayLess(benchmark::State& state) { BinaryOnArrays(state, Less); }

void BM_ArrayScalarTimes(benchmark::State& state) {
  const int64_t n = state.range(0);
  ArrayBenchContext bc(n);
  for (auto _ : state) {
    state.PauseTiming();
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::PushRealScalar(bc.ctx, 3.0);
    PushRow(bc.ctx, n, 1.0);
    state.ResumeTiming();
    benchmark::DoNotOptimize(kx::ElementwiseBinaryOp(bc.ctx, kx::BinaryOp::kTimes));
    state.PauseTiming();
    kx::PopValues(bc.ctx, 1);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * n * 8);
  state.SetItemsProcessed(state.iterations() * n);
}

template <class Function>
void UnaryOnArray(benchmark::State& state, Function function) {
  const int64_t n = state.range(0);
  ArrayBenchContext bc(n);
  for (auto _ : state) {
    state.PauseTiming();
    PushRow(bc.ctx, n, 1.0);
    state.ResumeTiming();
    const kx::Status status = function(bc.ctx);
    benchmark::DoNotOptimize(status);
    state.PauseTiming();
    kx::PopValues(bc.ctx, 1);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ArraySin(benchmark::State& state) {
  UnaryOnArray(state, [](kx::InterpreterContext* ctx) {
    return kx::ApplyTrigFunction(ctx, kx::TrigFunction::kSin);
  });
}
void BM_ArrayExp(benchmark::State& state) {
  UnaryOnArray(state, [](kx::InterpreterContext* ctx) {
    return kx::ApplyExpLogSqrt(ctx, kx::ExpLogFunction::kExp);
  });
}

// References: the same work as plain loops over vectors.
void BM_ReferencePlus(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<double> a(n), b(n), c(n);
  FillRow(a.data(), n, 1.0);
  FillRow(b.data(), n, 2.0);
  for (auto _ : state) {
    state.PauseTiming();  // the operands are fresh, as those of the array operation
    FillRow(a.data(), n, 1.0);
    FillRow(b.data(), n, 2.0);
    state.ResumeTiming();
    for (int64_t i = 0; i < n; ++i) c[i] = a[i] + b[i];
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * n * 8 * 2);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ReferenceTimes(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<double> a(n), b(n), c(n);
  FillRow(a.data(), n, 1.0);
  FillRow(b.data(), n, 2.0);
  for (auto _ : state) {
    state.PauseTiming();
    FillRow(a.data(), n, 1.0);
    FillRow(b.data(), n, 2.0);
    state.ResumeTiming();
    for (int64_t i = 0; i < n; ++i) c[i] = a[i] * b[i];
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * n * 8 * 2);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ReferenceScalarTimes(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<double> a(n), c(n);
  FillRow(a.data(), n, 1.0);
  const double s = 3.0;
  for (auto _ : state) {
    state.PauseTiming();
    FillRow(a.data(), n, 1.0);
    state.ResumeTiming();
    for (int64_t i = 0; i < n; ++i) c[i] = s * a[i];
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * n * 8);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ReferenceLess(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<double> a(n), b(n);
  std::vector<uint8_t> c(n);
  FillRow(a.data(), n, 1.0);
  FillRow(b.data(), n, 2.0);
  for (auto _ : state) {
    state.PauseTiming();
    FillRow(a.data(), n, 1.0);
    FillRow(b.data(), n, 2.0);
    state.ResumeTiming();
    for (int64_t i = 0; i < n; ++i) c[i] = a[i] < b[i];
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * n * 8 * 2);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ReferenceSin(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<double> a(n);
  FillRow(a.data(), n, 1.0);
  for (auto _ : state) {
    state.PauseTiming();
    FillRow(a.data(), n, 1.0);
    state.ResumeTiming();
    for (int64_t i = 0; i < n; ++i) a[i] = std::sin(a[i]);
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ReferenceExp(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<double> a(n);
  for (auto _ : state) {
    state.PauseTiming();
    FillRow(a.data(), n, 1.0);
    state.ResumeTiming();
    for (int64_t i = 0; i < n; ++i) a[i] = std::exp(a[i]);
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Scalar loops: 1000 additions of two real scalars through the opcode entry.
void BM_ScalarFastPath(benchmark::State& state) {
  ArrayBenchContext bc(1000);
  for (auto _ : state) {
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::PushRealScalar(bc.ctx, 0.0);
    for (int i = 0; i < 1000; ++i) {
      (void)kx::PushRealScalar(bc.ctx, 1.5);
      (void)kx::ElementwiseBinaryOp(bc.ctx, kx::BinaryOp::kPlus);
    }
    benchmark::DoNotOptimize(kx::DataAt(bc.ctx, 0)[0]);
    kx::PopValues(bc.ctx, 1);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

// The same 1000 additions as a plain loop; the sum is forced through memory
// each step so that the compiler neither folds nor vectorises the loop.
void BM_ReferenceScalarLoop(benchmark::State& state) {
  double step = 1.5;
  benchmark::DoNotOptimize(step);
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < 1000; ++i) {
      sum += step;
      benchmark::DoNotOptimize(sum);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

// The same 1000 additions with the traffic of a value stack: each operand is
// stored above the running sum, added into it and popped, as plain C++.
void BM_ReferenceScalarStackLoop(benchmark::State& state) {
  std::vector<double> stack(16);
  double step = 1.5;
  benchmark::DoNotOptimize(step);
  for (auto _ : state) {
    double* top = stack.data();
    *top++ = 0.0;
    for (int i = 0; i < 1000; ++i) {
      *top++ = step;
      top[-2] = top[-2] + top[-1];
      --top;
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(top[-1]);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_ScalarCompare(benchmark::State& state) {
  ArrayBenchContext bc(1000);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
      (void)kx::PushRealScalar(bc.ctx, i);
      (void)kx::PushRealScalar(bc.ctx, 500);
      (void)kx::CompareElementwise(bc.ctx, kx::Comparison::kLt);
      kx::PopValues(bc.ctx, 1);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

}  // namespace

BENCHMARK(BM_ArrayPlus)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferencePlus)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArrayTimes)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceTimes)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArrayScalarTimes)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceScalarTimes)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArrayLess)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceLess)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArraySin)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceSin)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArrayExp)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceExp)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScalarFastPath);
BENCHMARK(BM_ReferenceScalarLoop);
BENCHMARK(BM_ReferenceScalarStackLoop);
BENCHMARK(BM_ScalarCompare);
