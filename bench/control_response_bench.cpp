// The response generators on their hot paths: Bode magnitude of a 10th-
// order transfer function and of a 20-state model on 200 frequencies, the
// step response of the 20-state model, and the root locus of a 6th-order
// loop. bench/control/run_control_bench.sh runs these beside GNU Octave's
// bode, step and rlocus on the same models.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/control_models.h"
#include "engine/core/machine_state.h"
#include "engine/machine/context.h"
#include "lib/figure_records/style_records.h"
#include "lib/control/response_generator.h"

namespace kx {
namespace {

struct GeneratorBench {
  std::vector<unsigned char> memory = std::vector<unsigned char>(4 << 20);
  InterpreterContext* ctx = nullptr;
  std::vector<double> list = std::vector<double>(200000);
  StyleRecord style{};
  GeneratorBench() {
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)CreateInterpreterContext(memory.size(), memory.data(), &ctx);
    ResetInterpreterContext(ctx);
    style.lineStyle = '_';
  }
};

LtiModel TfModel(std::vector<double>& num, std::vector<double>& den) {
  LtiModel m{};
  m.kind = kLtiTransferFunction;
  m.num = num.data();
  m.den = den.data();
  m.numDegree = static_cast<int32_t>(num.size()) - 1;
  m.denDegree = static_cast<int32_t>(den.size()) - 1;
  return m;
}

// The single-input, single-output 20-state model over A, B and C.
LtiModel SsModel(std::vector<double>& A, std::vector<double>& B, std::vector<double>& C) {
  LtiModel m{};
  m.kind = kLtiStateSpace;
  m.A = A.data();
  m.B = B.data();
  m.C = C.data();
  m.n = 20;
  m.nu = 1;
  m.ny = 1;
  return m;
}

void BM_BodeMagTf10(benchmark::State& state) {
  GeneratorBench b;
  std::vector<double> num, den;
  bench::TenthOrderTf(&num, &den);
  const std::vector<double> w = bench::LogGrid();
  LtiModel m = TfModel(num, den);
  for (auto _ : state) {
    int32_t used = 0;
    const kx::Status status = BodeMagResponse(b.ctx, &m,
                                              ResponseRequest{.list = b.list.data(),
                                                              .capacity = 200000,
                                                              .used = &used,
                                                              .grid = w.data(),
                                                              .gridLength = 200,
                                                              .styles = &b.style});
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_BodeMagTf10);

void BM_BodeMagSs20(benchmark::State& state) {
  GeneratorBench b;
  std::vector<double> A0, B0, C0;
  bench::TwentyStateModel(&A0, &B0, &C0);
  const std::vector<double> w = bench::LogGrid();
  for (auto _ : state) {
    // The generator balances the model in place: a fresh copy each time.
    std::vector<double> A = A0, B = B0, C = C0;
    LtiModel m = SsModel(A, B, C);
    int32_t used = 0;
    const kx::Status status = BodeMagResponse(b.ctx, &m,
                                              ResponseRequest{.list = b.list.data(),
                                                              .capacity = 200000,
                                                              .used = &used,
                                                              .grid = w.data(),
                                                              .gridLength = 200,
                                                              .styles = &b.style});
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_BodeMagSs20);

void BM_StepSs20(benchmark::State& state) {
  GeneratorBench b;
  std::vector<double> A, B, C;
  bench::TwentyStateModel(&A, &B, &C);
  LtiModel m = SsModel(A, B, C);
  for (auto _ : state) {
    int32_t used = 0;
    const kx::Status status = StepResponse(
        b.ctx, &m,
        ResponseRequest{
            .list = b.list.data(), .capacity = 200000, .used = &used, .styles = &b.style});
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_StepSs20);

void BM_RlocusTf6(benchmark::State& state) {
  GeneratorBench b;
  std::vector<double> num, den;
  bench::SixthOrderLoop(&num, &den);
  LtiModel m = TfModel(num, den);
  for (auto _ : state) {
    int32_t used = 0;
    const kx::Status status = RootLocusResponse(
        b.ctx, &m,
        ResponseRequest{
            .list = b.list.data(), .capacity = 200000, .used = &used, .styles = &b.style});
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_RlocusTf6);

}  // namespace
}  // namespace kx
