// Indexed assignment: x(...) = v and the deletion x(...) = [] through a
// variable reference (opcode setvarindfromref), for numeric, char and
// logical arrays (converted to the target's class, grown with zeros, made
// complex) and for lists, cells and structure arrays (element replacement,
// growth, deletion); and the builtin subsasgn, the same assignment made on
// a value.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

struct RefTarget;  // ref.h

// The assignment through a working reference: the checked index values of
// n subscripts on top of the stack, v at rhsPosition. Nothing is popped.
// Errors that concern the variable carry its name; on an error a variable
// just created by this assignment is left holding [].
Status AssignIndexed(InterpreterContext* ctx, RefTarget* target, int32_t n, int32_t colonMask,
                     int rhsPosition);

// Opcode setvarindfromref: v, the reference, then the index values on top.
// Leaves nothing.
Status setvarindfromref(InterpreterContext* ctx, int32_t n, int32_t colonMask);

// Builtin subsasgn(a, s, v): a, s and v on the stack, v on top; pushes a
// with the assignment made.
Status subsasgn(InterpreterContext* ctx);

}  // namespace kx
