// A framework memory in a host block, with the error stream captured: the
// part of the framework fixture that needs no test framework, so that
// fuzz targets build the same memory as the tests.
#pragma once

#include <string>

#include "app/framework/framework_header.h"
#include "app/framework/window_records.h"
#include "engine/machine/builtins.h"
#include "engine/text/console_io.h"
#include "shell/host/framework_host.h"

namespace kx::testing {

inline void AppendText(void* data, const char* bytes, int32_t count) {
  static_cast<std::string*>(data)->append(bytes, static_cast<size_t>(count));
}

struct FrameworkMemory {
  FrameworkHost host;
  ConsoleIo io;
  std::string out, err;
  Status status = kErrInit;  // until the block is open

  explicit FrameworkMemory(int64_t size = 4 << 20, int64_t limit = 64 << 20) {
    status = OpenFrameworkHost(&host, size, limit);
    if (status != 0) return;
    io.out = &AppendText;
    io.outData = &out;
    io.err = &AppendText;
    io.errData = &err;
    status = InstallRuntimeBuiltinTables(
        &host, [](InterpreterContext* ctx, void* data) {
          return InstallConsoleIo(ctx, static_cast<ConsoleIo*>(data));
        },
        &io);
  }
  ~FrameworkMemory() { CloseFrameworkHost(&host); }
  FrameworkMemory(const FrameworkMemory&) = delete;
  FrameworkMemory& operator=(const FrameworkMemory&) = delete;

  FrameworkHeader* h() { return HostHeader(&host); }
  InterpreterContext* ctx() { return HostContext(&host); }
  FrameworkBlock block() { return HostBlock(&host.record); }
  uint8_t* store() { return RegionStart(h(), kStateRegion); }
  uint8_t* names() { return RegionStart(h(), kNameRegion); }
  double* heap() { return DisplayListHeapOf(h()); }
  int32_t region(int k) { return RegionSize(h(), k); }

  // A new window; -1 on failure.
  int32_t NewWindow() {
    int32_t id = -1;
    return CreateWindowRecord(h(), &id) == 0 ? id : -1;
  }
};

}  // namespace kx::testing
