// Execution states: the saved registers of cooperative threads, switched at
// instruction boundaries. The main state lives inside the context; the
// others are variable-heap blocks on a list whose head is in the context.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"

namespace kx {

void SwitchExecutionState(InterpreterContext* ctx, int32_t target);
void RemoveExecutionState(InterpreterContext* ctx, int32_t id);
// True when nothing is left to run; *pc is the program counter of the state
// now running otherwise.
bool YieldExecution(InterpreterContext* ctx, const uint16_t** pc);
void LoadExecutionRegisters(InterpreterContext* ctx, const ExecutionStateRecord* state);
void SaveExecutionRegisters(InterpreterContext* ctx, ExecutionStateRecord* state);
// The running state's record, or null for the main state. Thread records
// are copied out of and back into their heap blocks (see ThreadState).
bool ReadThreadState(InterpreterContext* ctx, int32_t id, ExecutionStateRecord* state);
void WriteThreadState(InterpreterContext* ctx, int32_t id, const ExecutionStateRecord& state);
// Slice accounting for the running state: adds t seconds and returns the
// slice time so far.
double AddSliceTime(InterpreterContext* ctx, double t);

}  // namespace kx
