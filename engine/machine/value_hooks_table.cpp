// Fills the table through which the values reach the machine above them.
#include "engine/machine/value_hooks_table.h"

#include "engine/machine/array/array_ops.h"
#include "engine/values/break_poll.h"
#include "engine/machine/errors.h"
#include "engine/machine/value_room.h"
#include "engine/machine/sandbox.h"
#include "engine/machine/stack.h"
#include "engine/machine/subscript.h"
#include "engine/machine/threads.h"

namespace kx {

namespace {

// Pairs each hook with the machine function of the same name. The table is a compile-time
// constant, so it is complete before any start-up code runs. Entries must keep the order in which
// ValueHooks declares its members, or the designated initializers do not compile.
constexpr ValueHooks kValueHooks = {
    .closeRoomOf = &CloseRoomOf,
    .forgetRoomOf = &ForgetRoomOf,
    .raiseErrorFromTemplate = &RaiseErrorFromTemplate,
    .readThreadState = &ReadThreadState,
    .pollLongBuiltin = &PollLongBuiltin,
    .askDuringResultMove = &AskDuringResultMove,
    .copyCellsPolled = &CopyCellsPolled,
    .takeSymbolTableQuota = &TakeSymbolTableQuota,
    .pickValues = &PickValues,
    .gatherElements = &GatherElements,
    .concatenateValues = &ConcatenateValues,
};

}  // namespace

// Each call hands out the same address and allocates nothing, so a caller never frees it.
const ValueHooks* MachineValueHooks() { return &kValueHooks; }

}  // namespace kx
