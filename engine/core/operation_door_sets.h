// The list of every family's door sets, from which the machine's operation
// table and the list of inline builtins are read (operation_door.h). It
// names sets of libraries above the machine, so it lies with the making of
// a context, which installs it (InstallMachineLayers, machine_state.h).
#pragma once

#include "engine/machine/operation_door.h"

namespace kx {

// Ended by a set with no doors. The order is that of the rows' check; the
// places of the doors, not this order, number the inline builtins.
extern const OperationDoorSet* const kOperationDoorSets[];

}  // namespace kx
