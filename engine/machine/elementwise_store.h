// `v = a op b` of large real double operands: the elementwise operators
// written straight into the variable's block.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// For the operator `opcode` followed by [setvar variable]: when both top
// values are real double matrices (on the stack or shared with a variable)
// of one shape, or one of them a scalar, and the result has at least
// kShareMinCells elements, computes the result into the block the variable
// keeps (ClaimVariableBlock) and drops the operands: true, with *status 0.
// False, with nothing changed but possibly the variable's old value given
// up (the store that follows would give it up too), when the instruction
// and its store must run as they are.
bool StoreElementwiseIntoVariable(InterpreterContext* ctx, int32_t opcode, int32_t variable,
                                  Status* status);

// The same operators where an operand is a shared value and no array lies
// on the stack above one: the result pushed in the operands' place (or
// written over the array below a shared value), the shared values read
// where they lie instead of copied. True when done; false, with nothing
// changed, when the general path must run.
bool PushElementwiseOfShared(InterpreterContext* ctx, int32_t opcode);
// Unary minus of a shared real or complex double matrix, pushed in its
// place; false, with nothing changed, for any other value.
bool PushNegationOfShared(InterpreterContext* ctx);

}  // namespace kx
