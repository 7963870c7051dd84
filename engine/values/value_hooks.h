// What the values and memory (heap, shares, pushes, containers, element
// walks, keys) ask of the machine above them: they are a library below the
// machine, so they call it only through this table, which the machine fills
// and installs when it lays a context out (MakeInterpreterContext), before
// any value is made. The entries are the few the value code needs: closing
// the gap of a record, an error raised for a variable, the threads' saved
// states, the stop tests of long copies, the symbol table's quota of
// untrusted code, and the stack pick, concatenation and element gathering
// that containers build on.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

struct ExecutionStateRecord;  // context.h

struct ValueHooks {
  // value_room.h: the room a value keeps while it grows (kAllBlocks: every
  // value's), laid out end to end, or forgotten when the value is gone
  void (*closeRoomOf)(InterpreterContext* ctx, int32_t block);
  void (*forgetRoomOf)(InterpreterContext* ctx, int32_t block);
  // errors.h
  Status (*raiseErrorFromTemplate)(InterpreterContext* ctx, Status code, int32_t variableSlot,
                                   KeyId fieldKey, int32_t integer, const char* name);
  // threads.h
  bool (*readThreadState)(InterpreterContext* ctx, int32_t id, ExecutionStateRecord* state);
  // break_poll.h
  Status (*pollLongBuiltin)(InterpreterContext* ctx);
  Status (*askDuringResultMove)(InterpreterContext* ctx);
  Status (*copyCellsPolled)(InterpreterContext* ctx, double* dst, const double* src, int64_t cells,
                            Status (*ask)(InterpreterContext* ctx));
  // sandbox.h
  bool (*takeSymbolTableQuota)(InterpreterContext* ctx, int32_t bytes);
  // stack.h, subscript.h and the array operations
  Status (*pickValues)(InterpreterContext* ctx, int depth, int k);
  Status (*gatherElements)(InterpreterContext* ctx, int position, int32_t fieldsPerElement);
  Status (*concatenateValues)(InterpreterContext* ctx, int n, int dimension);
};

// Installs the machine's table for every context of the process; the same
// table may be installed again (each context made installs it).
void InstallValueHooks(const ValueHooks* hooks);

// The installed table: every context is laid out after the installation.
const ValueHooks& MachineHooks();

}  // namespace kx
