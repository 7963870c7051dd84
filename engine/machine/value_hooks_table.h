// The machine's table of hooks for the values below it (value_hooks.h).
#pragma once

#include "engine/values/value_hooks.h"

namespace kx {

// The table, filled with the machine's functions; it lives as long as the
// process.
const ValueHooks* MachineValueHooks();

}  // namespace kx
