// A console host whose streams are captured in strings, for tests that
// run ZPA text through the host.
#pragma once

#include <cstdlib>
#include <string>

#include "shell/host/console_host.h"

namespace kx::testing {

inline void AppendToString(void* data, const char* bytes, int32_t count) {
  static_cast<std::string*>(data)->append(bytes, static_cast<size_t>(count));
}

// The folder of the library cases (tests/zpa/libraries).
inline std::string CaseLibraryFolder() {
  const char* root = std::getenv("KX_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/tests/zpa/libraries";
}

struct CapturedHost {
  ConsoleHost host;
  std::string out, err;
  Status opened;

  // table: a builtin table of the test's own, installed as a program's
  // (null: none); it must outlive the host.
  explicit CapturedHost(size_t bytes, size_t limit, const BuiltinRecord* table = nullptr) {
    ConsoleHostOptions options;
    options.memoryBytes = bytes;
    options.memoryLimit = limit;
    options.programTable = table;
    options.loadExtensions = false;
    options.libraryPath.push_back(CaseLibraryFolder());
    opened = OpenConsoleHost(&host, options);
    if (opened != 0) return;
    host.io.out = &AppendToString;
    host.io.outData = &out;
    host.io.err = &AppendToString;
    host.io.errData = &err;
    host.io.in = nullptr;
  }
  ~CapturedHost() {
    if (host.framework.record.block != nullptr) CloseConsoleHost(&host);
  }
  CapturedHost(const CapturedHost&) = delete;
  CapturedHost& operator=(const CapturedHost&) = delete;

  // Runs one text; out and err hold what it wrote.
  Status Run(const std::string& text) {
    out.clear();
    err.clear();
    return RunSourceText(&host, text.data(), text.size());
  }
};

}  // namespace kx::testing
