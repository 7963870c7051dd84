// Call operations of the machine: each reads its operand words and sets
// the call up in the scope of the running frame.
#include "engine/machine/calls/call_ops.h"

#include "engine/machine/compiler_entries.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/subscript.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm_internal.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/calls/lookup.h"

namespace kx {

Status OpCallByKey(InterpreterContext* ctx, const uint16_t* instr) {
  const int nargin = WordOperand(instr, 1);
  if (!HasStackValues(ctx, nargin)) return kErrIllegal;
  // The frame's scope as it is: the call normalizes it (as CurrentScope
  // would) once.
  const CallFrame* frame = CurrentFrame(ctx);
  return CallFunctionByKey(ctx, WordOperand(instr, 0), frame != nullptr ? frame->scope : 0, nargin,
                           WordOperand(instr, 2));
}

Status OpFeval(InterpreterContext* ctx, const uint16_t* instr, bool builtinsOnly) {
  const int nargin = WordOperand(instr, 0);
  if (nargin < 1) return kErrTooFewArgin;
  if (!HasStackValues(ctx, nargin)) return kErrIllegal;
  return CallFunctionValue(ctx, nargin, builtinsOnly, CurrentScope(ctx), WordOperand(instr, 1),
                           true);
}

Status OpFevalFreeListArgs(InterpreterContext* ctx, const uint16_t* instr) {
  const int nargin = WordOperand(instr, 0);
  if (nargin < 1) return kErrTooFewArgin;
  if (!HasStackValues(ctx, nargin)) return kErrIllegal;
  const ValueDescriptor callee = *DescAt(ctx, 0);
  int values = 0;
  Status status = kOk;
  const int argumentCount = nargin - 1;  // below the callee
  if (callee.flags == kFlagPlain && callee.cells == 0) {
    // The callee is feval itself: the first argument is the function.
    PopValues(ctx, 1);
    status = ExplodeValueSequences(ctx, argumentCount, &values);
  } else {
    bool done = false;
    status =
        CallFreeListAtOnce(ctx, argumentCount, CurrentScope(ctx), WordOperand(instr, 1), &done);
    if (done) return status;
    BuryTopValue(ctx, nargin);
    status = ExplodeValueSequences(ctx, argumentCount, &values);
    ++values;
  }
  if (status != 0) return status;
  if (values < 1) return kErrTooFewArgin;
  return CallFreeListFunction(ctx, values, CurrentScope(ctx), WordOperand(instr, 1));
}

Status OpEval(InterpreterContext* ctx, const uint16_t* instr) {
  return Compiler().evalText(ctx, WordOperand(instr, 0));
}

Status OpFunctionArgCount(InterpreterContext* ctx, bool outputs) {
  return PushFunctionArgCount(ctx, CurrentScope(ctx), outputs);
}

}  // namespace kx
