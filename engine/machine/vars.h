// Variables and scopes: slots of call frames whose values live in variable
// blocks of the heap ({flags, cells}, {aux, 0}, then the data cells), and
// global or persistent variables shared through function-table entries.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/values/function_entry.h"
#include "engine/values/shares.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

struct CallFrame;

// The entry of the global (owner -1) or persistent variable named key, or
// -1 when the table has none.
int32_t FindVariableEntry(InterpreterContext* ctx, KeyId key, int32_t owner);

// Variable block layout.
constexpr int kVarBlockHeaderCells = 2;
inline ValueDescriptor VarBlockDescriptor(const double* block) {
  const int32_t* w = reinterpret_cast<const int32_t*>(block);
  return ValueDescriptor{w[0], w[1], w[2]};
}

// The innermost frame, from the current one, with a nonzero variable count;
// null when none.
CallFrame* ScopeFrame(InterpreterContext* ctx);
// The record a slot's value lies in, following a global link and a view;
// block -1 unset.
ValuePlace ResolveSlotPlace(InterpreterContext* ctx, int32_t slotValue);
// The holder word value a slot stands for, following a global link: a
// value block or a view (which PushVarBlockValue reads); -1 unset.
int32_t ResolveSlotBlock(InterpreterContext* ctx, int32_t slotValue);
// Pops the top value into a new holder word: a shared value is taken over
// (a view when it names a nested record), any other value copied into a
// new variable block.
Status PopValueIntoNewBlock(InterpreterContext* ctx, int32_t* blockIndex);
// Pushes a copy of the value a holder word names (a block, or a view).
Status PushVarBlockValue(InterpreterContext* ctx, int32_t blockIndex, int32_t slotForErrors);

// Opcodes and builtins of variables. GetVariable pushes a copy;
// GetVariableShared (the getvar opcode) shares a value that may be shared.
Status GetVariable(InterpreterContext* ctx, int32_t variable);
Status GetVariableShared(InterpreterContext* ctx, int32_t variable);
Status SetVariable(InterpreterContext* ctx, int32_t variable);
// The block of the variable's own value (not a view, not a global's link;
// a global's own block), or -1: what ClaimVariableBlock may reuse.
int32_t VariableValueBlock(InterpreterContext* ctx, int32_t variable);
// Makes the variable hold a block of its own for a value of descriptor d,
// the header written and the d.cells data cells left for the caller to
// write at once, as `setvar` would store such a value: the block it holds
// when that has exactly the room and nobody holds it besides the variable
// but `sharers` shared values on the stack naming it whole (the caller's
// operands, dropped after the write), else a new block, the old value given
// up first. A failed allocation leaves the variable unset, as a failed
// store does.
Status ClaimVariableBlock(InterpreterContext* ctx, int32_t variable, const ValueDescriptor& d,
                          uint32_t sharers, int32_t* block);
Status DeclareGlobal(InterpreterContext* ctx, int32_t variable, int32_t scope);
void ClearVariableSlot(InterpreterContext* ctx, int32_t variable);
Status IncrementVariable(InterpreterContext* ctx, int32_t variable, double delta);
Status PushIsDefined(InterpreterContext* ctx, int32_t variable);
Status PushVariablesStruct(InterpreterContext* ctx);
Status ClearBuiltin(InterpreterContext* ctx, int nargin);
// Removes the compiled code of every function entry, so that each is
// compiled again at its next call (the function table's operation).
Status DiscardAllFunctionCode(InterpreterContext* ctx);
// The scope's variable count and 32-byte name table (null when none).
void GetVariableTable(InterpreterContext* ctx, int32_t* count, const char** names);

}  // namespace kx
