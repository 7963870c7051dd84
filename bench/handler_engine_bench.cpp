// The handler engine and instance dumps against their bare work:
// - a key event on a handler `n = n + 1` with a draw and a watch handler,
//   next to calling one ZPA function that does the same three things;
// - a key event on a handler with a loop, with and without progress
//   reports (the engine reads the clock at the interpreter's break checks);
// - restoring a dump of about 32 MiB into a fresh memory, next to
//   inflating the dump's zlib blocks alone;
// - the states of every entry of an application menu of n entries, as a
//   menu update or the `appmenus` event asks for them (grows as n squared:
//   each lookup walks the menu once).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "app/framework/app_compiler.h"
#include "app/framework/app_menus.h"
#include "app/framework/framework_memory.h"
#include "app/framework/instance_dump.h"
#include "app/framework/instance_events.h"
#include "app/framework/record_lookups.h"
#include "app/framework/window_records.h"
#include "engine/machine/args.h"
#include "engine/machine_tables/dump_blocks.h"
#include "engine/values/push.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/calls/lookup.h"
#include "shell/host/framework_host.h"

namespace {

constexpr int64_t kMemory = int64_t{512} << 20;

struct Host {
  kx::FrameworkHost host;
  kx::Status status;
  explicit Host(int64_t size = kMemory / 8) {
    status = kx::OpenFrameworkHost(&host, size, kMemory * 2);
    if (status == 0) {
      status = kx::InstallRuntimeBuiltinTables(
          &host, [](kx::InterpreterContext*, void*) { return kx::kOk; }, nullptr, false);
    }
  }
  ~Host() { kx::CloseFrameworkHost(&host); }
  kx::FrameworkHeader* h() { return kx::HostHeader(&host); }
  kx::FrameworkBlock block() { return kx::HostBlock(&host.record); }

  int32_t Start(const std::string& text) {
    int32_t id = -1;
    if (kx::CompileApplicationSource(h(), &id, text.data(), static_cast<int32_t>(text.size()),
                                     nullptr, 0) != 0) {
      return -1;
    }
    kx::WriteField(kx::FindWindowRecord(id, h()), kx::kWinUpdateFlags,
                   kx::kUpdateCompile | kx::kUpdateInit);
    return kx::HandleResize(block()) == 0 ? id : -1;
  }
};

constexpr char kCounter[] =
    "variables n\n"
    "init n = 0\n"
    "figure \"F\"\n"
    "draw drawn(n)\n"
    "keydown \"+\" n = n + 1\n"
    "watch {n} watched(n)\n"
    "functions {@\n"
    "function drawn(n)\n  s = n * 2;\n"
    "function watched(n)\n  s = n + 3;\n"
    "function n = event(n)\n  n = n + 1;\n  drawn(n);\n  watched(n);\n"
    "@}\n";

// Presses "+" in the application once per iteration.
void PressPlusKeys(benchmark::State& state, Host* host, int32_t id) {
  if (id < 0) {
    state.SkipWithError("cannot start the application");
    return;
  }
  for (auto _ : state) {
    if (kx::HandleKeyDown(host->block(), id, '+') != 0) {
      state.SkipWithError("key failed");
      break;
    }
  }
}

void BM_KeyEventWithDrawAndWatch(benchmark::State& state) {
  Host host;
  PressPlusKeys(state, &host, host.Start(kCounter));
}
BENCHMARK(BM_KeyEventWithDrawAndWatch);

// With a progress display the engine reads the clock at each of the
// interpreter's break checks: a handler with a loop of 1,000 passes, with
// and without a host that shows progress.
constexpr char kLooping[] =
    "variables n\n"
    "init n = 0\n"
    "keydown \"+\" n = looped(n)\n"
    "functions {@\n"
    "function s = looped(n)\n  s = n;\n  for k = 1:1000\n    s = s + k;\n  end\n"
    "@}\n";

void BM_LoopingKeyEvent(benchmark::State& state) {
  Host host;
  const int32_t id = host.Start(kLooping);
  if (state.range(0) != 0) host.host.record.progress = [](bool, double, double, void*) {};
  PressPlusKeys(state, &host, id);
}
BENCHMARK(BM_LoopingKeyEvent)->Arg(0)->Arg(1);

// The peer: the same work as one call of a ZPA function from the host.
void BM_SameZpaFunctionCalledDirectly(benchmark::State& state) {
  Host host;
  const int32_t id = host.Start(kCounter);
  if (id < 0) {
    state.SkipWithError("cannot start the application");
    return;
  }
  kx::InterpreterContext* ctx = kx::HostContext(&host.host);
  const int32_t library = kx::ApplicationModuleWord(host.h(), id);
  double n = 0;
  for (auto _ : state) {
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::PushRealScalar(ctx, n);
    if (kx::RunFunctionByName(ctx, "event", library, 1, 1, false) != 0) {
      state.SkipWithError("call failed");
      break;
    }
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::PopRealScalar(ctx, &n);
  }
}
BENCHMARK(BM_SameZpaFunctionCalledDirectly);

// A dump of about 32 MiB: a 2048 x 2048 matrix of varied numbers.
struct BigDump {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, size_t>> packed;  // compressed chunks: offset, length
  uint32_t checksum = 0;
  int64_t needed = 0;
};

// Records where the writer puts each compressed chunk (a 4-byte length
// followed by that many bytes).
struct RecordingStream {
  kx::DumpStream stream{};
  BigDump* dump = nullptr;
  size_t pendingLength = 0;
};

BigDump& TheBigDump() {
  static BigDump dump = [] {
    BigDump d;
    Host host;
    const int32_t id = host.Start(
        "variables big\n"
        "init big = sin((1:2048)' * (1:2048) / 7) * 1000\n");
    if (id < 0) return d;
    d.checksum = kx::InstalledTablesChecksum(kx::HostContext(&host.host));
    static RecordingStream* current = nullptr;
    RecordingStream recorder;
    recorder.dump = &d;
    current = &recorder;
    static const kx::DumpStreamOps ops = {
        nullptr,
        [](kx::DumpStream*, const void* source, size_t n) {
          const auto* bytes = static_cast<const uint8_t*>(source);
          BigDump* out = current->dump;
          if (n == 4 && current->pendingLength == 0) {
            current->pendingLength = kx::LoadI32(bytes);
          } else if (current->pendingLength == n) {
            out->packed.emplace_back(out->bytes.size(), n);
            current->pendingLength = 0;
          } else {
            current->pendingLength = 0;
          }
          out->bytes.insert(out->bytes.end(), bytes, bytes + n);
          return true;
        },
        nullptr};
    recorder.stream.ops = &ops;
    if (kx::WriteInstanceDump(host.block(), &recorder.stream, kMemory, d.checksum) != 0) d.bytes.clear();
    d.needed = kx::FrameworkMemoryInUse(host.h()) + 4096;
    return d;
  }();
  return dump;
}

void BM_RestoreDump32MiB(benchmark::State& state) {
  BigDump& dump = TheBigDump();
  if (dump.bytes.empty()) {
    state.SkipWithError("no dump");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // The block is made at the size the dump asks for, as a host that reads
    // the dump's header first does.
    auto* host = new Host(dump.needed);
    state.ResumeTiming();
    kx::DumpStream stream{};
    kx::OpenMemoryDumpReader(&stream, dump.bytes.data(), dump.bytes.size());
    int64_t maximum = 0;
    const kx::Status status = kx::RestoreInstanceDump(
        &maximum, &stream, host->block(), &kx::InstalledTablesChecksum, nullptr, nullptr);
    state.PauseTiming();
    delete host;
    state.ResumeTiming();
    if (status != 0) {
      state.SkipWithError("restore failed");
      break;
    }
  }
  state.counters["dump_bytes"] = static_cast<double>(dump.bytes.size());
}
BENCHMARK(BM_RestoreDump32MiB)->Unit(benchmark::kMillisecond);

// Inflates every compressed chunk of the dump into out (capacity bytes),
// one after the other or (without advance) each over the last.
void InflateChunks(const BigDump& dump, uint8_t* out, size_t capacity, bool advance) {
  uint8_t* next = out;
  for (const auto& chunk : dump.packed) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(dump.bytes.data() + chunk.first);
    z.avail_in = static_cast<uInt>(chunk.second);
    z.next_out = next;
    z.avail_out = static_cast<uInt>(capacity - static_cast<size_t>(next - out));
    inflate(&z, Z_FINISH);
    if (advance) next = z.next_out;
    inflateEnd(&z);
  }
}

// The peer: zlib inflating the same compressed chunks into a scratch buffer.
void BM_InflateDumpBlocksWithZlib(benchmark::State& state) {
  BigDump& dump = TheBigDump();
  if (dump.bytes.empty()) {
    state.SkipWithError("no dump");
    return;
  }
  std::vector<uint8_t> scratch(size_t{64} << 20);
  for (auto _ : state) {
    InflateChunks(dump, scratch.data(), scratch.size(), false);
    benchmark::DoNotOptimize(scratch.data());
  }
}
BENCHMARK(BM_InflateDumpBlocksWithZlib)->Unit(benchmark::kMillisecond);

// The same into memory not touched before, as a restore writes into the
// fresh block (first-touch page faults included on both sides).
void BM_InflateDumpBlocksWithZlibIntoFreshMemory(benchmark::State& state) {
  BigDump& dump = TheBigDump();
  if (dump.bytes.empty()) {
    state.SkipWithError("no dump");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto* scratch = new uint8_t[size_t{64} << 20];
    state.ResumeTiming();
    InflateChunks(dump, scratch, size_t{64} << 20, true);
    benchmark::DoNotOptimize(scratch);
    state.PauseTiming();
    delete[] scratch;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InflateDumpBlocksWithZlibIntoFreshMemory)->Unit(benchmark::kMillisecond);

// The enabled and checked state of each of n menu entries, read once
// each after the state stamp changed.
void BM_MenuStatesOfEveryEntry(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::string text = "variables a\ninit a = 0\nbeginmenu \"M\"\n";
  for (int32_t k = 0; k < n; ++k) {
    text += "menu \"I" + std::to_string(k) + "\" a = " + std::to_string(k) + "\n";
  }
  text += "endmenu\n";
  Host host;
  const int32_t id = host.status == 0 ? host.Start(text) : -1;
  if (id < 0) {
    state.SkipWithError("cannot start the application");
    return;
  }
  std::vector<int32_t> positions;
  int32_t position = -1;
  const char* label = nullptr;
  int32_t length = 0;
  while (kx::NextMenuEntry(host.h(), id, kx::kMenuEntries, &position, &label, &length) == 0) {
    positions.push_back(position);
  }
  int32_t stamp = 0;
  for (auto _ : state) {
    ++stamp;
    for (int32_t at : positions) {
      benchmark::DoNotOptimize(kx::UpdateMenuStates(host.h(), id, at, stamp, nullptr, 0));
    }
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_MenuStatesOfEveryEntry)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

}  // namespace
