// The installed table of the machine's hooks for the values (value_hooks.h).
#include "engine/values/value_hooks.h"

#include "engine/values/installed_table.h"

namespace kx {

namespace {

InstalledTable<ValueHooks> installedHooks;

}  // namespace

void InstallValueHooks(const ValueHooks* hooks) { installedHooks.Install(hooks); }

const ValueHooks& MachineHooks() { return installedHooks.Get(); }

}  // namespace kx
