// `v = a op b` of large real double operands: the elementwise operators
// written straight into the variable's block. The general path computes
// the result on the data stack (after copying an operand shared with a
// variable) and then copies it into the variable's block: three passes
// over the data where one does.
#include "engine/machine/elementwise_store.h"

#include "engine/machine/array/array_ops.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/frames.h"
#include "engine/values/push.h"
#include "engine/values/shares.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vars.h"

namespace kx {

namespace {

// The elementwise operator an opcode stands for, and whether it is one
// only when an operand is a scalar (the matrix product), or the divisor is
// (the right division).
struct StoreOperator {
  BinaryOp op;
  bool needsScalar;
  bool needsScalarDivisor;
};

bool StoreOperatorOf(int32_t opcode, StoreOperator* out) {
  switch (opcode) {
    case kOpPlus: *out = {BinaryOp::kPlus, false, false}; return true;
    case kOpMinus: *out = {BinaryOp::kMinus, false, false}; return true;
    case kOpTimes: *out = {BinaryOp::kTimes, false, false}; return true;
    case kOpMTimes: *out = {BinaryOp::kTimes, true, false}; return true;
    case kOpRDivide: *out = {BinaryOp::kRDivide, false, false}; return true;
    case kOpMRDivide: *out = {BinaryOp::kRDivide, false, true}; return true;
    case kOpPower: *out = {BinaryOp::kPower, false, false}; return true;
    default: return false;
  }
}

// The descriptor of the result of two real double matrices: one shape, or
// a scalar beside a matrix; flags -1 when they do not combine here.
ValueDescriptor ResultOf(const StoreOperator& op, const ValueDescriptor& a,
                         const ValueDescriptor& b) {
  const ValueDescriptor none{-1, 0, 0};
  if (a.flags != kFlagPlain || b.flags != kFlagPlain) return none;
  const bool aScalar = a.cells == 1;
  const bool bScalar = b.cells == 1;
  if ((op.needsScalar && !aScalar && !bScalar) || (op.needsScalarDivisor && !bScalar)) return none;
  if (!aScalar && !bScalar && (a.cells != b.cells || a.aux != b.aux)) return none;
  const ValueDescriptor& array = aScalar ? b : a;
  if (array.cells < kShareMinCells) return none;
  return array;
}

// How many of the two top values are shared values naming the whole of
// block.
uint32_t SharersOf(InterpreterContext* ctx, int32_t block) {
  uint32_t count = 0;
  for (int position = 0; position < 2 && block >= 0; ++position) {
    if (!IsSharedValueAt(ctx, position)) continue;
    const ValuePlace place = SharedValuePlace(DataAt(ctx, position));
    if (place.block == block && place.offset == 0) ++count;
  }
  return count;
}

// An operand that lies apart from the stack once it is taken off: a shared
// value's record in the heap, or a scalar's value.
struct LooseOperand {
  bool shared = false;
  ValuePlace place;
  double scalar = 0;
};

LooseOperand ReadLooseOperand(InterpreterContext* ctx, int position) {
  LooseOperand o;
  o.shared = IsSharedValueAt(ctx, position);
  if (o.shared) {
    o.place = SharedValuePlace(DataAt(ctx, position));
  } else {
    o.scalar = DataAt(ctx, position)[0];
  }
  return o;
}

const double* LooseData(InterpreterContext* ctx, const LooseOperand& o) {
  return o.shared ? PlaceRecord(ctx, o.place) + kVarBlockHeaderCells : &o.scalar;
}

// Takes the top `count` values off the stacks without giving up the
// holders their shared values have: the caller drops them (DropHolder)
// once it has read the records.
void TakeOffKeepingHolders(InterpreterContext* ctx, int count, int shared) {
  for (int k = 0; k < count; ++k) {
    ctx->dataTop -= DescAt(ctx, 0)->cells;
    ctx->descTop -= kDescWords;
  }
  ctx->sharedOnStacks -= shared;
}

// Room for a result of `cells` cells where the top `count` values lie.
bool HasRoomInPlaceOf(InterpreterContext* ctx, int count, int64_t cells) {
  int64_t freed = 0;
  for (int k = 0; k < count; ++k) freed += DescAt(ctx, k)->cells;
  return FreeDataCells(ctx) + freed >= cells;
}

}  // namespace

bool PushElementwiseOfShared(InterpreterContext* ctx, int32_t opcode) {
  StoreOperator op{};
  if (ctx->sharedOnStacks == 0 || !HasStackValues(ctx, 2) || !StoreOperatorOf(opcode, &op)) {
    return false;
  }
  const bool aShared = IsSharedValueAt(ctx, 1);
  const bool bShared = IsSharedValueAt(ctx, 0);
  const ValueDescriptor a = ValueDescriptorAt(ctx, 1);
  const ValueDescriptor b = ValueDescriptorAt(ctx, 0);
  const ValueDescriptor result = ResultOf(op, a, b);
  if ((!aShared && !bShared) || result.flags != kFlagPlain) return false;
  const bool aScalar = a.cells == 1;
  const bool bScalar = b.cells == 1;
  const int64_t n = result.cells;
  if (!IsRealDoubleResult(op.op, ValueDataAt(ctx, 1), ValueDataAt(ctx, 0), n, aScalar, bScalar)) {
    return false;
  }
  if (!aShared && !aScalar) {
    // An array of the stack below a shared value: the result over it.
    double* deep = DataAt(ctx, 1);
    CombineRealDoublesInto(op.op, deep, deep, ValueDataAt(ctx, 0), n, false, bScalar);
    PopValues(ctx, 1);
    return true;
  }
  if ((!bShared && !bScalar) || !HasRoomInPlaceOf(ctx, 2, n)) return false;
  const LooseOperand x = ReadLooseOperand(ctx, 1);
  const LooseOperand y = ReadLooseOperand(ctx, 0);
  TakeOffKeepingHolders(ctx, 2, int{aShared} + int{bShared});
  double* out = ctx->dataBase + ctx->dataTop;
  CombineRealDoublesInto(op.op, out, LooseData(ctx, x), LooseData(ctx, y), n, aScalar, bScalar);
  CommitTopValue(ctx, result);
  if (x.shared) DropHolder(ctx, x.place.block);
  if (y.shared) DropHolder(ctx, y.place.block);
  return true;
}

bool PushNegationOfShared(InterpreterContext* ctx) {
  if (ctx->sharedOnStacks == 0 || !HasStackValues(ctx, 1) || !IsSharedValueAt(ctx, 0)) {
    return false;
  }
  const ValueDescriptor d = ValueDescriptorAt(ctx, 0);
  if ((d.flags != kFlagPlain && d.flags != kFlagComplex) || !HasRoomInPlaceOf(ctx, 1, d.cells)) {
    return false;
  }
  const LooseOperand x = ReadLooseOperand(ctx, 0);
  TakeOffKeepingHolders(ctx, 1, 1);
  double* out = ctx->dataBase + ctx->dataTop;
  const double* in = LooseData(ctx, x);
  for (int32_t i = 0; i < d.cells; ++i) out[i] = -in[i];
  CommitTopValue(ctx, d);
  DropHolder(ctx, x.place.block);
  return true;
}

bool StoreElementwiseIntoVariable(InterpreterContext* ctx, int32_t opcode, int32_t variable,
                                  Status* status) {
  StoreOperator op{};
  if (!HasStackValues(ctx, 2) || !StoreOperatorOf(opcode, &op)) return false;
  const ValueDescriptor a = ValueDescriptorAt(ctx, 1);
  const ValueDescriptor b = ValueDescriptorAt(ctx, 0);
  const ValueDescriptor result = ResultOf(op, a, b);
  if (result.flags != kFlagPlain) return false;
  const bool aScalar = a.cells == 1;
  const bool bScalar = b.cells == 1;
  const int64_t n = result.cells;
  if (!IsRealDoubleResult(op.op, ValueDataAt(ctx, 1), ValueDataAt(ctx, 0), n, aScalar, bScalar)) {
    return false;
  }
  const uint32_t sharers = SharersOf(ctx, VariableValueBlock(ctx, variable));
  int32_t block = -1;
  // No room for the result's block: the general path runs, meets the same
  // shortage and reports it.
  if (ClaimVariableBlock(ctx, variable, result, sharers, &block) != 0) return false;
  // The operands are read where they lie after the allocation.
  double* out = ctx->heapBase + block + kVarBlockHeaderCells;
  CombineRealDoublesInto(op.op, out, ValueDataAt(ctx, 1), ValueDataAt(ctx, 0), n, aScalar, bScalar);
  PopValues(ctx, 2);
  *status = kOk;
  return true;
}

}  // namespace kx
