// The FFT builtin side by side with FFTW 3 (FFTW_ESTIMATE, one thread) for
// complex and real data of lengths 2^10, 2^16, 2^20, 3 x 2^14, 1000 and the
// primes 10007 and 100003, with the relative L2 difference of the two results as a
// counter; interp1 of 10^6 queries on 10^5 points; delaunay of 2000 and
// 10000 points. FFTW is linked into this benchmark only.
//
// Our times include what a call of fft costs in the language: the copy of
// the argument the builtin consumes, the zero imaginary part of real data
// and the result array. FFTW's include the copy into its input array; its
// real transform writes the n/2 + 1 non-redundant outputs.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_context.h"
#include "bench/deterministic_sequence.h"
#include "engine/machine/args.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "lib/numeric/numeric_builtins.h"

namespace {

using kx::bench::BigContext;
using kx::bench::Sequence;

const int64_t kLengths[] = {1 << 10, 1 << 16, 1 << 20, 3 << 14, 1000, 10007, 100003};

struct Signal {
  std::vector<double> re;
  std::vector<double> im;
};

Signal MakeSignal(int64_t n, bool complex) {
  Sequence s;
  Signal x{std::vector<double>(n), std::vector<double>(n, 0.0)};
  for (int64_t k = 0; k < n; ++k) {
    x.re[k] = s.Next();
    if (complex) x.im[k] = s.Next();
  }
  return x;
}

// Pushes x as a 1 x n row.
void PushRow(kx::InterpreterContext* ctx, const Signal& x, bool complex) {
  double* re = nullptr;
  double* im = nullptr;
  const auto n = static_cast<int32_t>(x.re.size());
  // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
  (void)kx::AllocMatrix(ctx, 1, n, &re, complex ? &im : nullptr);
  for (int32_t k = 0; k < n; ++k) {
    re[k] = x.re[k];
    if (complex) im[k] = x.im[k];
  }
}

// fft(x) through the builtin; the result stays on top.
kx::Status RunFft(kx::InterpreterContext* ctx) {
  return kx::TransformAlongDimension(ctx, 1, 1, const_cast<char*>(&kx::kSelFft));
}

// FFTW's transform of x (full complex output; the real transform's upper
// half filled by symmetry for the comparison).
Signal FftwTransform(const Signal& x, bool complex) {
  const auto n = static_cast<int>(x.re.size());
  Signal y{std::vector<double>(n), std::vector<double>(n)};
  fftw_complex* out = fftw_alloc_complex(n);
  if (complex) {
    fftw_complex* in = fftw_alloc_complex(n);
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    for (int k = 0; k < n; ++k) {
      in[k][0] = x.re[k];
      in[k][1] = x.im[k];
    }
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    fftw_free(in);
    for (int k = 0; k < n; ++k) {
      y.re[k] = out[k][0];
      y.im[k] = out[k][1];
    }
  } else {
    double* in = fftw_alloc_real(n);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    for (int k = 0; k < n; ++k) in[k] = x.re[k];
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    fftw_free(in);
    for (int k = 0; k <= n / 2; ++k) {
      y.re[k] = out[k][0];
      y.im[k] = out[k][1];
      if (k > 0) {
        y.re[n - k] = out[k][0];
        y.im[n - k] = -out[k][1];
      }
    }
  }
  fftw_free(out);
  return y;
}

void BM_FftOurs(benchmark::State& state) {
  const int64_t n = state.range(0);
  const bool complex = state.range(1) != 0;
  BigContext bc(int64_t{40} * n * 8 + (int64_t{8} << 20));  // room for the chirp transform
  const Signal x = MakeSignal(n, complex);
  PushRow(bc.ctx, x, complex);
  // One call outside the timing touches the stack's pages first.
  // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
  (void)kx::PickValues(bc.ctx, 0, 1);
  (void)RunFft(bc.ctx);
  kx::PopValues(bc.ctx, 1);
  for (auto _ : state) {
    (void)kx::PickValues(bc.ctx, 0, 1);  // the argument's own copy
    if (RunFft(bc.ctx) != 0) {
      state.SkipWithError("fft failed");
      break;
    }
    kx::PopValues(bc.ctx, 1);
  }
  // Relative L2 difference from FFTW's result.
  // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
  (void)RunFft(bc.ctx);
  double* re = nullptr;
  double* im = nullptr;
  (void)kx::GetDoubleArrayArg(bc.ctx, 0, nullptr, nullptr, nullptr, &re, &im);
  const Signal reference = FftwTransform(x, complex);
  double diff = 0, norm = 0;
  for (int64_t k = 0; k < n; ++k) {
    const double dr = re[k] - reference.re[k], di = im[k] - reference.im[k];
    diff += dr * dr + di * di;
    norm += reference.re[k] * reference.re[k] + reference.im[k] * reference.im[k];
  }
  state.counters["relL2_vs_fftw"] = std::sqrt(diff / norm);
  state.SetLabel(complex ? "complex" : "real");
}

void BM_FftFftw(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool complex = state.range(1) != 0;
  const Signal x = MakeSignal(n, complex);
  fftw_complex* out = fftw_alloc_complex(n);
  if (complex) {
    fftw_complex* in = fftw_alloc_complex(n);
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    for (int k = 0; k < n; ++k) in[k][0] = in[k][1] = 0.0;
    fftw_execute(plan);  // touches the arrays first, as ours does
    for (auto _ : state) {
      for (int k = 0; k < n; ++k) {
        in[k][0] = x.re[k];
        in[k][1] = x.im[k];
      }
      fftw_execute(plan);
      benchmark::DoNotOptimize(out[0][0]);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
  } else {
    double* in = fftw_alloc_real(n);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    for (int k = 0; k < n; ++k) in[k] = 0.0;
    fftw_execute(plan);
    for (auto _ : state) {
      for (int k = 0; k < n; ++k) in[k] = x.re[k];
      fftw_execute(plan);
      benchmark::DoNotOptimize(out[0][0]);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
  }
  fftw_free(out);
  state.SetLabel(complex ? "complex" : "real");
}

void FftArguments(benchmark::internal::Benchmark* b) {
  for (int complex : {1, 0}) {
    for (int64_t n : kLengths) b->Args({n, complex});
  }
}

BENCHMARK(BM_FftOurs)->Apply(FftArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftFftw)->Apply(FftArguments)->Unit(benchmark::kMillisecond);

// interp1(x, y, xi) with 10^5 sorted points and 10^6 queries.
void BM_Interp1(benchmark::State& state) {
  const int32_t points = static_cast<int32_t>(state.range(0));
  const int32_t queries = static_cast<int32_t>(state.range(1));
  BigContext bc(int64_t{4} * (points + queries) * 8 + (int64_t{8} << 20));
  Sequence s;
  double* data = nullptr;
  // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
  (void)kx::AllocMatrix(bc.ctx, 1, points, &data, nullptr);
  for (int32_t k = 0; k < points; ++k) data[k] = k + 0.5 * (s.Next() + 1.0) * 0.9;
  (void)kx::AllocMatrix(bc.ctx, 1, points, &data, nullptr);
  for (int32_t k = 0; k < points; ++k) data[k] = s.Next();
  (void)kx::AllocMatrix(bc.ctx, 1, queries, &data, nullptr);
  for (int32_t k = 0; k < queries; ++k) data[k] = (s.Next() + 1.0) * 0.5 * points;
  (void)kx::PickValues(bc.ctx, 0, 3);
  (void)kx::interp1(bc.ctx, 3, 1, nullptr);
  kx::PopValues(bc.ctx, 1);
  for (auto _ : state) {
    (void)kx::PickValues(bc.ctx, 0, 3);
    if (kx::interp1(bc.ctx, 3, 1, nullptr) != 0) {
      state.SkipWithError("interp1 failed");
      break;
    }
    state.PauseTiming();
    kx::PopValues(bc.ctx, 1);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * queries);
}
BENCHMARK(BM_Interp1)->Args({100000, 1000000})->Unit(benchmark::kMillisecond);

// delaunay(x, y) of points uniform in the unit square.
void BM_Delaunay(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  BigContext bc(int64_t{64} << 20);
  Sequence s;
  for (int k = 0; k < 2; ++k) {
    double* data = nullptr;
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::AllocMatrix(bc.ctx, 1, n, &data, nullptr);
    for (int32_t i = 0; i < n; ++i) data[i] = (s.Next() + 1.0) / 2.0;
  }
  for (auto _ : state) {
    (void)kx::PickValues(bc.ctx, 0, 2);
    if (kx::delaunay(bc.ctx, 2, 1, nullptr) != 0) {
      state.SkipWithError("delaunay failed");
      break;
    }
    kx::PopValues(bc.ctx, 1);
  }
}
BENCHMARK(BM_Delaunay)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
