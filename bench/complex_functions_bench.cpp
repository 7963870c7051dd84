// The complex elementary functions over large complex arrays (exp, log, sin,
// sqrt of 10^6 elements spread over the ordinary part of the plane), side by
// side with the C++ library's std::complex functions on the same values.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "bench/bench_context.h"
#include "engine/machine/array/array_ops.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace {

// Shared by both sides, so each iteration covers the same number of elements and the reported
// rates compare directly.
constexpr int64_t kElements = 1000000;

// Parts from −4 to 4 in a pattern that changes sign and quadrant often.
void FillParts(double* re, double* im, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    // The remainders run to 996 and 990, so both parts stay in [-4, 4). Neither part is ever
    // exactly 0, since 498.5 and 495.5 are not integers, so log never meets the origin. As 997 and
    // 991 are different primes, a pair repeats only after 997 · 991 = 988,027 elements.
    re[i] = 8 * static_cast<double>(i % 997) / 997.0 - 4;
    im[i] = 8 * static_cast<double>(i % 991) / 991.0 - 4;
  }
}

// The operand is pushed outside the timing; the function itself is timed.
void ComplexOnArray(benchmark::State& state, kx::Status (*function)(kx::InterpreterContext*)) {
  // Four doubles per element are 32,000,000 bytes, twice the 16,000,000 that one complex array's
  // parts take, plus 8 MiB of slack.
  kx::bench::BigContext bc(4 * kElements * 8 + (int64_t{8} << 20));
  for (auto _ : state) {
    state.PauseTiming();
    double* re = nullptr;
    double* im = nullptr;
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::AllocMatrix(bc.ctx, 1, static_cast<int32_t>(kElements), &re, &im);
    // Refilled in every iteration, because each one allocates its operand anew.
    FillParts(re, im, kElements);
    state.ResumeTiming();
    benchmark::DoNotOptimize(function(bc.ctx));
    state.PauseTiming();
    // Drops the one value left on the stack, so that every iteration starts at the same depth and
    // the stack does not grow with the iteration count.
    kx::PopValues(bc.ctx, 1);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

// The inputs are filled once, since the function only reads them. Constructing the output vector
// writes its elements, so its pages are touched before timing starts.
void ComplexReference(benchmark::State& state,
                      std::complex<double> (*function)(const std::complex<double>&)) {
  std::vector<double> re(kElements);
  std::vector<double> im(kElements);
  std::vector<std::complex<double>> out(kElements);
  FillParts(re.data(), im.data(), kElements);
  for (auto _ : state) {
    for (int64_t i = 0; i < kElements; ++i) out[i] = function({re[i], im[i]});
    // Exposing the pointer and then clobbering memory makes the compiler treat the results as
    // read; otherwise it could drop the stores.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_ComplexExp(benchmark::State& state) {
  // A lambda without captures converts to the plain function pointer that ComplexOnArray takes,
  // with the enum value fixed inside it.
  ComplexOnArray(state, [](kx::InterpreterContext* ctx) {
    return kx::ApplyExpLogSqrt(ctx, kx::ExpLogFunction::kExp);
  });
}
void BM_ComplexLog(benchmark::State& state) {
  ComplexOnArray(state, [](kx::InterpreterContext* ctx) {
    return kx::ApplyExpLogSqrt(ctx, kx::ExpLogFunction::kLog);
  });
}
void BM_ComplexSin(benchmark::State& state) {
  ComplexOnArray(state, [](kx::InterpreterContext* ctx) {
    return kx::ApplyTrigFunction(ctx, kx::TrigFunction::kSin);
  });
}
void BM_ComplexSqrt(benchmark::State& state) {
  ComplexOnArray(state, [](kx::InterpreterContext* ctx) {
    return kx::ApplyExpLogSqrt(ctx, kx::ExpLogFunction::kSqrt);
  });
}

void BM_ReferenceComplexExp(benchmark::State& state) {
  ComplexReference(state, [](const std::complex<double>& z) { return std::exp(z); });
}
void BM_ReferenceComplexLog(benchmark::State& state) {
  ComplexReference(state, [](const std::complex<double>& z) { return std::log(z); });
}
void BM_ReferenceComplexSin(benchmark::State& state) {
  ComplexReference(state, [](const std::complex<double>& z) { return std::sin(z); });
}
void BM_ReferenceComplexSqrt(benchmark::State& state) {
  ComplexReference(state, [](const std::complex<double>& z) { return std::sqrt(z); });
}

}  // namespace

// Wall-clock time sets the iteration count and the item rate. Each builtin is registered next to
// its reference, so the pairs are adjacent in the output.
BENCHMARK(BM_ComplexExp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceComplexExp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComplexLog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceComplexLog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComplexSin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceComplexSin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComplexSqrt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceComplexSqrt)->Unit(benchmark::kMillisecond)->UseRealTime();
