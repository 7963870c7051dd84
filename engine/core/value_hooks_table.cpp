// Fills the table through which the values reach the machine above them.
#include "engine/core/value_hooks_table.h"

#include "engine/array/array_ops.h"
#include "engine/core/break_poll.h"
#include "engine/core/errors.h"
#include "engine/core/value_room.h"
#include "engine/core/sandbox.h"
#include "engine/core/stack.h"
#include "engine/core/subscript.h"
#include "engine/core/threads.h"

namespace kx {

namespace {

// Binds each hook to its function at compile time, so no set-up code has to run before the table
// is read. No cast is used, so a changed signature fails to compile here. The designated
// initializers must keep the order in which ValueHooks declares its members.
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

// The table has static storage, so the pointer stays valid and is the same on every call.
const ValueHooks* MachineValueHooks() { return &kValueHooks; }

}  // namespace kx
