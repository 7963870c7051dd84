// The application compiler against the ZPA compiler alone: an application
// file of 2,000 handlers and a 10,000-line function block, compiled into a
// new instance with its functions, next to the same ZPA (the function block
// and the 2,000 handler calls as statements of one function) compiled as a
// plain library. Each run uses a fresh framework memory, made outside the
// timing.
#include <benchmark/benchmark.h>

#include <string>

#include "app/framework/app_compiler.h"
#include "app/framework/record_lookups.h"
#include "engine/compiler/library.h"
#include "shell/host/framework_host.h"

namespace {

constexpr int kFunctions = 1000;  // ten lines each
constexpr int kHandlers = 2000;
constexpr int64_t kMemory = int64_t{256} << 20;

std::string FunctionBlock() {
  std::string text;
  for (int f = 0; f < kFunctions; ++f) {
    const std::string n = std::to_string(f);
    text += "function y = kxbf" + n + "(a, b)\n";
    text += "  y = a + b;\n";
    text += "  if y > 10\n";
    text += "    y = y - 1;\n";
    text += "  end\n";
    text += "  for k = 1:3\n";
    text += "    y = y * 2 + k;\n";
    text += "  end\n";
    text += "  y = y / " + std::to_string(f + 1) + ";\n";
    text += "  y = y - 0.5;\n";
  }
  return text;
}

std::string HandlerCall(int k) {
  return "kxbf" + std::to_string(k % kFunctions) + "(v" + std::to_string(k % 10) + ", " +
         std::to_string(k) + ")";
}

std::string ApplicationText() {
  std::string text = "title \"Bench\"\nvariables v0 v1 v2 v3 v4 v5 v6 v7 v8 v9 out\n";
  for (int k = 0; k < kHandlers; ++k) text += "menu \"m" + std::to_string(k) + "\" out = " + HandlerCall(k) + "\n";
  text += "functions {@\n" + FunctionBlock() + "@}\n";
  return text;
}

std::string LibraryText() {
  std::string text = FunctionBlock();
  text += "function kxbcalls(v0, v1, v2, v3, v4, v5, v6, v7, v8, v9)\n";
  for (int k = 0; k < kHandlers; ++k) text += "  out = " + HandlerCall(k) + ";\n";
  return text;
}

struct FreshHost {
  kx::FrameworkHost host;
  FreshHost() {
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::OpenFrameworkHost(&host, kMemory, kMemory);
    (void)kx::InstallRuntimeBuiltinTables(
        &host, [](kx::InterpreterContext*, void*) { return kx::kOk; }, nullptr, false);
  }
  ~FreshHost() { kx::CloseFrameworkHost(&host); }
};

void BM_CompileApplicationFile(benchmark::State& state) {
  const std::string text = ApplicationText();
  for (auto _ : state) {
    state.PauseTiming();
    auto* fresh = new FreshHost;
    kx::FrameworkHeader* h = kx::HostHeader(&fresh->host);
    state.ResumeTiming();
    int32_t id = -1;
    kx::Status status = kx::CompileApplicationSource(h, &id, text.data(),
                                                     static_cast<int32_t>(text.size()), nullptr, 0);
    if (status == 0) status = kx::CompileApplicationFunctions(h, id);
    state.PauseTiming();
    delete fresh;
    if (status != 0) {
      state.SkipWithError("the application did not compile");
      break;
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CompileApplicationFile)->Unit(benchmark::kMillisecond);

void BM_CompilePlainLibrary(benchmark::State& state) {
  const std::string text = LibraryText();
  for (auto _ : state) {
    state.PauseTiming();
    auto* fresh = new FreshHost;
    kx::InterpreterContext* ctx = kx::HostContext(&fresh->host);
    int32_t library = -1;
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)kx::FindOrAddLibrary(ctx, "kxbenchlib", -1, true, &library);
    state.ResumeTiming();
    const kx::Status status = kx::CompileLibrarySource(
        ctx, library, text.data(), static_cast<int32_t>(text.size()), 1, false, true, nullptr);
    state.PauseTiming();
    delete fresh;
    if (status != 0) {
      state.SkipWithError("the library did not compile");
      break;
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CompilePlainLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
