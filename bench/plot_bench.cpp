// plot into a fresh display list next to the plain copy of the same
// doubles: one line of 10^6 points, and 1000 lines of 1000 points. The
// builder's work beyond the copy is the record frame, the packed style and
// the automatic scale; the arguments are pushed outside the timing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/framework/framework_memory.h"
#include "app/framework/window_records.h"
#include "engine/values/push.h"
#include "graphics/figure/line_plots.h"
#include "graphics/figure/plot_frame.h"
#include "shell/host/framework_host.h"

namespace {

constexpr int64_t kBlockBytes = int64_t{512} << 20;

struct PlotHost {
  kx::FrameworkHost host;
  bool ready = false;
  PlotHost() {
    ready = kx::OpenFrameworkHost(&host, kBlockBytes, kBlockBytes * 4) == 0 &&
            kx::InstallRuntimeBuiltinTables(
                &host, [](kx::InterpreterContext*, void*) { return kx::kOk; }, nullptr, false) == 0;
  }
  ~PlotHost() { kx::CloseFrameworkHost(&host); }
  kx::InterpreterContext* ctx() { return kx::HostContext(&host); }
  kx::FrameworkHeader* h() { return kx::HostHeader(&host); }

  // Pushes x (1 x columns: 1, 2, ...) and y (rows x columns).
  void PushData(int32_t rows, int32_t columns) {
    double* x = nullptr;
    double* y = nullptr;
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::AllocMatrix(ctx(), 1, columns, &x, nullptr);
    for (int32_t k = 0; k < columns; ++k) x[k] = k + 1;
    (void)kx::AllocMatrix(ctx(), rows, columns, &y, nullptr);
    for (int64_t k = 0; k < int64_t{rows} * columns; ++k) y[k] = static_cast<double>(k % 977);
  }

  // One plot into an emptied list; the plot region grows until it fits.
  kx::Status Plot(int32_t rows, int32_t columns) {
    kx::SetOpenDisplayListUsed(h(), 0);
    kx::Status status = kx::plot(ctx(), 2, 0, nullptr);
    while (status == kx::kKxPlotOverflow) {
      kx::PopValues(ctx(), 2);
      if (!kx::ExpandFrameworkMemory(kx::HostBlock(&host.record), status)) return status;
      kx::ReopenDisplayListAfterGrowth(h());
      PushData(rows, columns);
      kx::SetOpenDisplayListUsed(h(), 0);
      status = kx::plot(ctx(), 2, 0, nullptr);
    }
    return status;
  }
};

void BM_PlotIntoFreshList(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  const int32_t columns = static_cast<int32_t>(state.range(1));
  PlotHost p;
  if (!p.ready) {
    state.SkipWithError("no framework memory");
    return;
  }
  p.PushData(rows, columns);
  if (p.Plot(rows, columns) != 0) {
    state.SkipWithError("plot failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    p.PushData(rows, columns);
    state.ResumeTiming();
    (void)p.Plot(rows, columns);  // the first call outside the timing succeeded
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{rows} * columns);
}
BENCHMARK(BM_PlotIntoFreshList)->Args({1, 1000000})->Args({1000, 1000})->Unit(benchmark::kMillisecond);

// The peer: the x and y values of every line copied into one buffer of the
// records' size, in a plain loop.
void BM_CopyOfThePoints(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  const int32_t columns = static_cast<int32_t>(state.range(1));
  std::vector<double> x(static_cast<size_t>(columns));
  std::vector<double> y(static_cast<size_t>(rows) * columns);
  for (int32_t k = 0; k < columns; ++k) x[static_cast<size_t>(k)] = k + 1;
  for (size_t k = 0; k < y.size(); ++k) y[k] = static_cast<double>(k % 977);
  std::vector<double> out(static_cast<size_t>(rows) * (2 * static_cast<size_t>(columns) + 13) + 5);
  for (auto _ : state) {
    double* o = out.data() + 5;
    for (int32_t i = 0; i < rows; ++i) {
      o += 13;
      for (int32_t k = 0; k < columns; ++k) o[k] = x[static_cast<size_t>(k)];
      o += columns;
      const double* row = y.data() + static_cast<size_t>(i) * columns;
      for (int32_t k = 0; k < columns; ++k) o[k] = row[k];
      o += columns;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{rows} * columns);
}
BENCHMARK(BM_CopyOfThePoints)->Args({1, 1000000})->Args({1000, 1000})->Unit(benchmark::kMillisecond);

}  // namespace
