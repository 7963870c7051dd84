// libFuzzer target over the application compiler: the input is the text of
// an application file (.kx), compiled into a fresh framework memory with
// the runtime's builtin tables, its function block compiled as well, and
// then closed. Nothing of it runs (no init, no handler), so loops written
// in the text cannot hang the target.
//
// The first byte chooses the memory: bit 0 set gives a small one (64 KiB
// that cannot grow), so that the full-region paths of the compiler are
// reached; otherwise 1 MiB that may grow to 4 MiB, and a region that
// fills grows it and compiles again, as the runtime does.
#include <cstddef>
#include <cstdint>

#include "app/framework/app_compiler.h"
#include "app/framework/framework_memory.h"
#include "app/framework/instance_events.h"
#include "app/framework/record_lookups.h"
#include "engine/status/status.h"
#include "shell/host/framework_host.h"

namespace {

kx::Status NoHostTables(kx::InterpreterContext*, void*) { return kx::kOk; }

// Compiles the text, growing the memory after a full region; the status of
// the last attempt.
kx::Status CompileGrowing(kx::FrameworkHost* host, const char* text, int32_t length, int32_t* id) {
  kx::Status status = kx::kOk;
  for (int attempt = 0; attempt < 8; ++attempt) {
    status = kx::CompileApplicationSource(kx::HostHeader(host), id, text, length, nullptr, 0);
    if (status == 0 || !kx::IsFrameworkMemoryError(status)) return status;
    if (!kx::ExpandFrameworkMemory(kx::HostBlock(&host->record), status)) return status;
  }
  return status;  // still short of memory after the last growth
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  const bool small = (data[0] & 1) != 0;
  kx::FrameworkHost host;
  const int64_t memory = small ? 64 << 10 : 1 << 20;
  if (kx::OpenFrameworkHost(&host, memory, small ? memory : 4 << 20) != 0 ||
      kx::InstallRuntimeBuiltinTables(&host, &NoHostTables, nullptr, false) != 0) {
    kx::CloseFrameworkHost(&host);
    return 0;
  }
  const char* text = reinterpret_cast<const char*>(data + 1);
  int32_t id = -1;
  if (CompileGrowing(&host, text, static_cast<int32_t>(size - 1), &id) == 0 && id >= 0) {
    // The target looks for crashes: a function that does not compile is an
    // answer like any other, and the application is closed either way.
    (void)kx::CompileApplicationFunctions(kx::HostHeader(&host), id);
    (void)kx::CloseApplication(kx::HostBlock(&host.record), id);
  }
  kx::CloseFrameworkHost(&host);
  return 0;
}
