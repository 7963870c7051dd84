// The notes of an area's shortage: which area of the block refused room
// and what it would have needed. They only set the context's fields, so
// the heap, the pushes and the machine above note a shortage alike.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// Notes the area that refused room and what it would have needed (see
// shortArea); returns the overflow code. DataShortage: the data stack,
// for `cells` more cells; DescriptorShortage: the descriptor stack, for
// `ints` more ints. A refusal that knows what it was asked for at once
// notes it, so that the room made for the run again holds all of it.
Status NoteShortArea(InterpreterContext* ctx, Status area, int64_t need);
Status DataShortage(InterpreterContext* ctx, int64_t cells);
Status DescriptorShortage(InterpreterContext* ctx, int64_t ints);

}  // namespace kx
