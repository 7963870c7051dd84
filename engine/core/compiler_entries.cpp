// The installed table of the compiler's entries (compiler_entries.h).
#include "engine/core/compiler_entries.h"

#include <atomic>

#include "engine/core/invariant.h"

namespace kx {

namespace {

// Contexts may be made on several threads; each installs the same table.
std::atomic<const CompilerEntries*> installedCompiler{nullptr};

}  // namespace

void InstallCompilerEntries(const CompilerEntries* entries) {
  installedCompiler.store(entries, std::memory_order_release);
}

const CompilerEntries& Compiler() {
  const CompilerEntries* entries = installedCompiler.load(std::memory_order_acquire);
  KX_INVARIANT(entries != nullptr);
  return *entries;
}

}  // namespace kx
