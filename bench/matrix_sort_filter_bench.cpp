// Matrix products and solves (500 and 1000 square), sort of a million
// doubles, unique of a million integer-valued doubles, and a filter over a
// million samples, through the array operations as the machine calls them.
// The operands are pushed outside the timing; products report GFLOP/s of
// 2n^3 operations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "bench/bench_context.h"
#include "bench/deterministic_sequence.h"
#include "engine/machine/context.h"
#include "engine/values/push.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/array/array_ops.h"

namespace {

using kx::bench::BigContext;
using kx::bench::Sequence;

void PushFilled(kx::InterpreterContext* ctx, int32_t rows, int32_t cols, Sequence& s,
                double diagonal = 0.0) {
  double* x = nullptr;
  // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
  (void)kx::AllocMatrix(ctx, rows, cols, &x, nullptr);
  for (int64_t k = 0; k < int64_t{rows} * cols; ++k) x[k] = s.Next();
  if (diagonal != 0.0) {
    for (int32_t i = 0; i < rows && i < cols; ++i) x[int64_t{i} * cols + i] += diagonal;
  }
}

void BM_MatrixProduct(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  BigContext bc(int64_t{4} * n * n * 8 + (int64_t{8} << 20));
  Sequence s;
  for (auto _ : state) {
    state.PauseTiming();
    PushFilled(bc.ctx, n, n, s);
    PushFilled(bc.ctx, n, n, s);
    state.ResumeTiming();
    if (kx::mtimes(bc.ctx) != 0) {
      state.SkipWithError("mtimes failed");
      break;
    }
    state.PauseTiming();
    kx::PopValues(bc.ctx, 1);
    state.ResumeTiming();
  }
  state.counters["GFLOP/s"] = benchmark::Counter(
      2.0 * n * n * n, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_MatrixProduct)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// A \ b for one right-hand side; the matrix is made diagonally heavy so
// that every solve is well conditioned.
void BM_Solve(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  BigContext bc(int64_t{3} * n * n * 8 + (int64_t{8} << 20));
  Sequence s;
  for (auto _ : state) {
    state.PauseTiming();
    PushFilled(bc.ctx, n, n, s, n);
    PushFilled(bc.ctx, n, 1, s);
    state.ResumeTiming();
    if (kx::mldivide(bc.ctx) != 0) {
      state.SkipWithError("mldivide failed");
      break;
    }
    state.PauseTiming();
    kx::PopValues(bc.ctx, 1);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Solve)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// inv(A): the elimination with n right-hand sides.
void BM_Inverse(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  BigContext bc(int64_t{3} * n * n * 8 + (int64_t{8} << 20));
  Sequence s;
  for (auto _ : state) {
    state.PauseTiming();
    PushFilled(bc.ctx, n, n, s, n);
    state.ResumeTiming();
    if (kx::inv(bc.ctx) != 0) {
      state.SkipWithError("inv failed");
      break;
    }
    state.PauseTiming();
    kx::PopValues(bc.ctx, 1);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Inverse)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SortDoubles(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  BigContext bc(int64_t{4} * n * 8 + (int64_t{8} << 20));
  Sequence s;
  for (auto _ : state) {
    state.PauseTiming();
    PushFilled(bc.ctx, 1, n, s);
    state.ResumeTiming();
    if (kx::sort(bc.ctx, 1, 1) != 0) {
      state.SkipWithError("sort failed");
      break;
    }
    state.PauseTiming();
    kx::PopValues(bc.ctx, 1);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortDoubles)->Arg(1000000)->Unit(benchmark::kMillisecond);

// unique of integer values 0 .. 99999, with all three outputs.
void BM_UniqueIntegers(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  BigContext bc(int64_t{12} * n * 8 + (int64_t{8} << 20));
  Sequence s;
  for (auto _ : state) {
    state.PauseTiming();
    double* x = nullptr;
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::AllocMatrix(bc.ctx, 1, n, &x, nullptr);
    for (int32_t k = 0; k < n; ++k) x[k] = std::floor((s.Next() + 1.0) * 50000.0);
    state.ResumeTiming();
    if (kx::unique(bc.ctx, 3) != 0) {
      state.SkipWithError("unique failed");
      break;
    }
    state.PauseTiming();
    kx::PopValues(bc.ctx, 3);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_UniqueIntegers)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A fourth-order recursive filter over a million samples.
void BM_Filter(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  BigContext bc(int64_t{3} * n * 8 + (int64_t{8} << 20));
  Sequence s;
  for (auto _ : state) {
    state.PauseTiming();
    double* b = nullptr;
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::AllocMatrix(bc.ctx, 1, 5, &b, nullptr);
    const double bv[5] = {0.0048, 0.0193, 0.0289, 0.0193, 0.0048};
    for (int k = 0; k < 5; ++k) b[k] = bv[k];
    double* a = nullptr;
    (void)kx::AllocMatrix(bc.ctx, 1, 5, &a, nullptr);
    const double av[5] = {1.0, -2.3695, 2.3140, -1.0547, 0.1874};
    for (int k = 0; k < 5; ++k) a[k] = av[k];
    PushFilled(bc.ctx, 1, n, s);
    state.ResumeTiming();
    if (kx::filter(bc.ctx, 3, 1) != 0) {
      state.SkipWithError("filter failed");
      break;
    }
    state.PauseTiming();
    kx::PopValues(bc.ctx, 1);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Filter)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
