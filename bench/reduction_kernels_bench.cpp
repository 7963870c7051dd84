// The memory-bound builtins on a vector of 10^7 doubles (sum, mean, max
// with and without its position, min, dot, norm, round, floor, find of
// doubles and of logicals at three densities) and conv2 on
// grids of 50 to 2000: each operand is pushed outside the timing, as the
// value a builtin finds on the stack, so that the figure is the kernel's
// alone, without the copy of a variable the machine makes when it passes
// one. bench/run_builtin_sweep.sh times the same calls from ZPA beside
// NumPy and Octave.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "bench/bench_context.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/array_ops.h"
#include "lib/linalg/builtins/linalg_builtins.h"

namespace {

// The scrambled sequence of bench/sweep/builtins.zpa, in [-0.5, 0.5).
double SequenceValue(int64_t k) {
  const double x = std::fmod(static_cast<double>(k) * 0.6180339887498949, 1.0);
  return std::fmod(x * 7919 + static_cast<double>(k) * 0.7548776662466927, 1.0) - 0.5;
}

// Pushes rows x cols elements of the sequence times scale (worked out once,
// copied at every push).
void PushSequence(kx::InterpreterContext* ctx, int32_t rows, int32_t cols, double scale) {
  static std::vector<double> sequence;
  const int64_t n = int64_t{rows} * cols;
  while (static_cast<int64_t>(sequence.size()) < n) {
    sequence.push_back(SequenceValue(static_cast<int64_t>(sequence.size()) + 1));
  }
  double* x = nullptr;
  // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
  (void)kx::AllocMatrix(ctx, rows, cols, &x, nullptr);
  for (int64_t k = 0; k < n; ++k) x[k] = scale * sequence[static_cast<size_t>(k)];
}

constexpr int32_t kVector = 10000000;

// The share of nonzero elements, in thousandths, as the threshold on the
// sequence above which an element is kept: all of them, half, 1 %.
double KeptAbove(int64_t permille) {
  if (permille >= 1000) return -1.0;
  return 0.5 - static_cast<double>(permille) / 1000.0;
}

// The sequence with the elements at or below the threshold set to 0, as
// doubles or as a logical array.
void PushThresholded(kx::InterpreterContext* ctx, double threshold, bool logical) {
  PushSequence(ctx, kVector, 1, 1.0);
  // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
  if (logical) {
    (void)kx::PushRealScalar(ctx, threshold);
    (void)kx::CompareElementwise(ctx, kx::Comparison::kGt);
    return;
  }
  kx::ArrayView v;
  (void)kx::ReadArrayView(ctx, 0, &v);
  double* x = static_cast<double*>(v.real);
  for (int64_t k = 0; k < v.numel; ++k) x[k] = x[k] > threshold ? x[k] : 0.0;
}

// Times run() on operands pushed by push() before each call (untimed); the
// results are popped after it.
void RunOnPushed(benchmark::State& state, int64_t cells,
                 const std::function<void(kx::InterpreterContext*)>& push,
                 const std::function<kx::Status(kx::InterpreterContext*)>& run) {
  kx::bench::BigContext bc(4 * cells * 8 + (int64_t{64} << 20));
  for (auto _ : state) {
    state.PauseTiming();
    const int32_t before = bc.ctx->descTop;
    push(bc.ctx);
    state.ResumeTiming();
    const kx::Status status = run(bc.ctx);
    state.PauseTiming();
    if (status != 0) state.SkipWithError("the builtin failed");
    kx::PopValues(bc.ctx, (bc.ctx->descTop - before) / 3);
    state.ResumeTiming();
  }
}

void OnVector(benchmark::State& state,
              const std::function<kx::Status(kx::InterpreterContext*)>& run, double scale = 1.0) {
  RunOnPushed(
      state, kVector,
      [scale](kx::InterpreterContext* ctx) { PushSequence(ctx, kVector, 1, scale); }, run);
}

void BM_SumVector(benchmark::State& state) {
  OnVector(state, [](kx::InterpreterContext* ctx) {
    return kx::ReduceStatistic(ctx, kx::ReduceKind::kSum, 1);
  });
}
void BM_MeanVector(benchmark::State& state) {
  OnVector(state, [](kx::InterpreterContext* ctx) {
    return kx::ReduceStatistic(ctx, kx::ReduceKind::kMean, 1);
  });
}
void BM_MaxVector(benchmark::State& state) {
  OnVector(state, [](kx::InterpreterContext* ctx) {
    return kx::ComputeMinMax(ctx, 1, kx::Extremum::kMax, 1);
  });
}
void BM_MaxVectorWithPosition(benchmark::State& state) {
  OnVector(state, [](kx::InterpreterContext* ctx) {
    return kx::ComputeMinMax(ctx, 1, kx::Extremum::kMax, 2);
  });
}
void BM_MinVector(benchmark::State& state) {
  OnVector(state, [](kx::InterpreterContext* ctx) {
    return kx::ComputeMinMax(ctx, 1, kx::Extremum::kMin, 1);
  });
}
void BM_NormVector(benchmark::State& state) {
  OnVector(state, [](kx::InterpreterContext* ctx) { return kx::norm(ctx, 1, 1, nullptr); });
}
void BM_RoundVector(benchmark::State& state) {
  OnVector(
      state,
      [](kx::InterpreterContext* ctx) { return kx::RoundElementwise(ctx, kx::Rounding::kRound); },
      100.0);
}
void BM_FloorVector(benchmark::State& state) {
  OnVector(
      state,
      [](kx::InterpreterContext* ctx) { return kx::RoundElementwise(ctx, kx::Rounding::kFloor); },
      100.0);
}
void BM_DotVector(benchmark::State& state) {
  RunOnPushed(
      state, 2 * int64_t{kVector},
      [](kx::InterpreterContext* ctx) {
        PushSequence(ctx, kVector, 1, 1.0);
        PushSequence(ctx, kVector, 1, -1.0);
      },
      [](kx::InterpreterContext* ctx) { return kx::dot(ctx, 2); });
}
void BM_FindVector(benchmark::State& state) {
  RunOnPushed(
      state, kVector,
      [](kx::InterpreterContext* ctx) {
        PushSequence(ctx, kVector, 1, 1.0);
        // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
        (void)kx::PushRealScalar(ctx, 0.25);
        (void)kx::CompareElementwise(ctx, kx::Comparison::kGt);
      },
      [](kx::InterpreterContext* ctx) { return kx::find(ctx, 1, 1); });
}

// find of 10^7 doubles or logicals of which range(0) thousandths are
// nonzero.
void FindAtDensity(benchmark::State& state, bool logical) {
  const double threshold = KeptAbove(state.range(0));
  RunOnPushed(
      state, kVector,
      [threshold, logical](kx::InterpreterContext* ctx) {
        PushThresholded(ctx, threshold, logical);
      },
      [](kx::InterpreterContext* ctx) { return kx::find(ctx, 1, 1); });
}
void BM_FindDouble(benchmark::State& state) { FindAtDensity(state, false); }
void BM_FindLogical(benchmark::State& state) { FindAtDensity(state, true); }

// conv2(A, B, 'same') of an n x n grid with a k x k kernel.
void BM_Conv2Same(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const auto k = static_cast<int32_t>(state.range(1));
  RunOnPushed(
      state, 2 * int64_t{n} * n,
      [n, k](kx::InterpreterContext* ctx) {
        PushSequence(ctx, n, n, 1.0);
        PushSequence(ctx, k, k, 1.0);
        char16_t* text = nullptr;
        (void)kx::AllocCharRow(ctx, 4, &text);
        text[0] = u's';
        text[1] = u'a';
        text[2] = u'm';
        text[3] = u'e';
      },
      [](kx::InterpreterContext* ctx) { return kx::conv2(ctx, 3); });
}

}  // namespace

BENCHMARK(BM_SumVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeanVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxVectorWithPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DotVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDouble)->Arg(1000)->Arg(500)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindLogical)->Arg(1000)->Arg(500)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Conv2Same)
    ->Args({50, 3})
    ->Args({50, 5})
    ->Args({201, 3})
    ->Args({201, 5})
    ->Args({500, 3})
    ->Args({500, 5})
    ->Args({2000, 3})
    ->Args({2000, 5})
    ->Unit(benchmark::kMicrosecond);
