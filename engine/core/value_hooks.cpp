// The installed table of the machine's hooks for the values (value_hooks.h).
#include "engine/core/value_hooks.h"

#include <atomic>

#include "engine/core/invariant.h"

namespace kx {

namespace {

// Contexts may be laid out on several threads; each installs the same table.
std::atomic<const ValueHooks*> installedHooks{nullptr};

}  // namespace

void InstallValueHooks(const ValueHooks* hooks) {
  installedHooks.store(hooks, std::memory_order_release);
}

const ValueHooks& MachineHooks() {
  const ValueHooks* hooks = installedHooks.load(std::memory_order_acquire);
  KX_INVARIANT(hooks != nullptr);
  return *hooks;
}

}  // namespace kx
