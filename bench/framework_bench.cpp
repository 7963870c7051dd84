// The framework memory's costs next to the plain operations they stand
// for: an undo level with a stored 10^6-element matrix against a copy of
// its 8 MB, undo and redo against that copy, and growing a 64 MiB block
// against realloc plus the move of the bytes after the interpreter region.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/framework/framework_memory.h"
#include "app/framework/state_store.h"
#include "shell/host/framework_host.h"

namespace {

constexpr int32_t kElements = 1000000;
constexpr int32_t kRecordUnits = kElements + 2;  // a value record: two header cells
constexpr size_t kRecordBytes = size_t{kRecordUnits} * 8;
constexpr int32_t kWindow = 0;
constexpr int32_t kCode = 200;

// A store that holds all 16 levels of the matrix and the next value (its
// heap is seven eighths of the region; the tables take the rest).
struct MatrixStore {
  std::vector<uint8_t> region = std::vector<uint8_t>(size_t{21} * kRecordBytes);
  std::vector<double> value = std::vector<double>(kRecordUnits, 1.5);
  uint8_t* store = region.data();
  MatrixStore() {
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::InitStateStore(store, static_cast<int32_t>(region.size()));
    (void)kx::CreateStateTable(store, kWindow);
    (void)kx::AddStateVariable(store, kWindow, kCode, 0);
    (void)kx::ClearStateTable(store, kWindow);
    std::memset(store + 4096, 0, region.size() - 4096);  // pages resident
  }
  void PushAndStore() {
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::PushUndoLevel(store, kWindow);
    double* data = nullptr;
    (void)kx::SetStateValue(store, kWindow, kx::LevelsBack{0}, kCode, kRecordUnits, &data);
    std::memcpy(data, value.data(), kRecordBytes);
  }
};

void BM_UndoLevelWithMatrix(benchmark::State& state) {
  MatrixStore ms;
  for (int i = 0; i < 20; ++i) ms.PushAndStore();  // the steady state: 16 levels
  for (auto _ : state) {
    ms.PushAndStore();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kRecordBytes));
}
BENCHMARK(BM_UndoLevelWithMatrix)->Unit(benchmark::kMicrosecond);

// The copy alone, into one of as many buffers as the store keeps levels
// (a new value always goes to memory that is not in the cache), and into
// the same buffer each time (the cache-warm lower bound).
void BM_CopyOfTheMatrix(benchmark::State& state) {
  const size_t buffers = static_cast<size_t>(state.range(0));
  std::vector<double> from(kRecordUnits, 1.5);
  std::vector<std::vector<double>> to(buffers, std::vector<double>(kRecordUnits, 0.0));
  size_t next = 0;
  for (auto _ : state) {
    std::memcpy(to[next].data(), from.data(), kRecordBytes);
    next = (next + 1) % buffers;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kRecordBytes));
}
BENCHMARK(BM_CopyOfTheMatrix)->Arg(17)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_UndoAndRedo(benchmark::State& state) {
  MatrixStore ms;
  for (int i = 0; i < 4; ++i) ms.PushAndStore();
  for (auto _ : state) {
    (void)kx::StateUndo(ms.store, kWindow);
    (void)kx::StateRedo(ms.store, kWindow);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UndoAndRedo);

constexpr int64_t kBlockBytes = 64 << 20;

void BM_GrowFrameworkMemory(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    kx::FrameworkHost host;
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::OpenFrameworkHost(&host, kBlockBytes, 1LL << 30);
    kx::FrameworkHeader* h = kx::HostHeader(&host);
    // Every page of the regions resident, as in a block in use.
    uint8_t* after = kx::RegionStart(h, kx::kPlotRegion);
    const int64_t used = kx::FrameworkMemoryInUse(h) - kx::RegionSize(h, kx::kInterpreterRegion);
    for (int64_t i = 0; i < used; i += 4096) after[i] = after[i];
    state.ResumeTiming();
    kx::ExpandFrameworkMemory(kx::HostBlock(&host.record), kx::kKxPlotOverflow);
    state.PauseTiming();
    kx::CloseFrameworkHost(&host);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GrowFrameworkMemory)->Unit(benchmark::kMillisecond);

void BM_ReallocAndMove(benchmark::State& state) {
  const size_t oldSize = kBlockBytes, newSize = kBlockBytes + kBlockBytes / 2;
  const size_t stays = oldSize / 8 * 3;  // the interpreter region stays
  for (auto _ : state) {
    state.PauseTiming();
    auto* block = static_cast<uint8_t*>(std::calloc(1, oldSize));
    for (size_t i = stays; i < oldSize; i += 4096) block[i] = 1;
    state.ResumeTiming();
    block = static_cast<uint8_t*>(std::realloc(block, newSize));
    std::memmove(block + newSize - (oldSize - stays), block + stays, oldSize - stays);
    benchmark::DoNotOptimize(block);
    state.PauseTiming();
    std::free(block);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReallocAndMove)->Unit(benchmark::kMillisecond);

}  // namespace
