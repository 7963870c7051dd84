// The installed table of the streams' entries (stream_entries.h).
#include "engine/core/stream_entries.h"

#include <atomic>

#include "engine/core/invariant.h"

namespace kx {

namespace {

// Contexts may be made on several threads; each installs the same table.
std::atomic<const StreamEntries*> installedStreams{nullptr};

}  // namespace

void InstallStreamEntries(const StreamEntries* entries) {
  installedStreams.store(entries, std::memory_order_release);
}

const StreamEntries& Streams() {
  const StreamEntries* entries = installedStreams.load(std::memory_order_acquire);
  KX_INVARIANT(entries != nullptr);
  return *entries;
}

}  // namespace kx
