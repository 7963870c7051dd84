// The types of the callbacks a host gives the machine, which the context
// record holds: the break test, the clock, the call queue's resolver and
// the room-shortage test. The functions that set them are the host's
// interface (engine/core/machine_state.h).
#pragma once

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// Host callbacks the machine calls.
using BreakCheckFn = bool (*)(void* arg);
// Clock: (data, timer slot, wall-time flag, restart flag) -> seconds.
using ClockFn = double (*)(void* data, double* slot, bool wallTime, bool restart);
using CallQueueResolverFn = InterpreterContext* (*)(void* data);
using RoomShortageFn = bool (*)(InterpreterContext*, Status status, void* data);

}  // namespace kx
