// Shared by the machine's own files: the operation table of the opcodes
// that call into other parts, and the opcode families the loop delegates.
#pragma once

#include <cstdint>

#include "engine/machine_tables/bytecode.h"
#include "engine/machine/context.h"
#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/machine/operation_door.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/value_room.h"
#include "engine/machine/array/real_rules.h"

namespace kx {

// The stack inputs of an operation when the opcode table does not fix
// them: counted by the instruction's first operand word, or not checked
// (no description; isdefined's input is the variable its operand names).
constexpr int8_t kInputsInOperand = -1;
constexpr int8_t kInputsUnchecked = -2;

struct OpEntry {
  OpFn fn;
  uint8_t flags;
  uint8_t length;  // instruction words when fixed; 0 when it has a counted operand
  int8_t inputs = kInputsUnchecked;  // the described stack inputs when fixed
};

// The operation of an opcode 0-359, or a null fn when the loop handles it
// itself (or nothing implements it: status kErrNotSupported).
const OpEntry& OperationOf(int32_t opcode);

// Loop and switch instructions (their operand words are read by the loop).
Status OpGetFor(InterpreterContext* ctx, bool* exhausted);
Status OpGetCount(InterpreterContext* ctx, bool* exhausted);
Status OpJumpIfDiff(InterpreterContext* ctx, bool* matched);
Status OpMakeVec(InterpreterContext* ctx, int n);
Status OpDiscardCount(InterpreterContext* ctx);

// Whether the value on top is the state of a counted loop over a real
// double range, [a s n k], which the fast paths and the register programs
// step with NextCountedValue.
inline bool HasRealCountedLoopState(const InterpreterContext* ctx) {
  if (ctx->descTop < kDescWords || ctx->dataTop < kCountedLoopCells) return false;
  const int32_t* d = ctx->descBase + ctx->descTop - kDescWords;
  return d[0] == kFlagPlain && d[1] == kCountedLoopCells && d[2] == kCountedLoopCells;
}
// Replaces value sequences among the top n values by their elements;
// returns the new count.
Status ExplodeValueSequences(InterpreterContext* ctx, int n, int* count);

// The machine's view of the "assert" inline builtin and the statement hook.
Status OpAssert(InterpreterContext* ctx, int nargin);
// A false assert with a message: raises it (the message arguments lie on
// top, messageArgs of them).
Status AssertFailedWithMessage(InterpreterContext* ctx, int messageArgs);
Status StatementHook(InterpreterContext* ctx, int32_t function, int32_t line);

// Operator overloading on the error path (objects.cpp): *status holds the
// failed instruction's status. Returns true when a method of a user-class
// object took over the instruction, *status then being its outcome: 0 and
// execution continues at *pc, or the error that stands.
bool TryOperatorOverload(InterpreterContext* ctx, const uint16_t* instr, Status* status,
                         const uint16_t** pc);

// --- the variables of the running code --------------------------------------------

// The frame whose slots the instructions' variables name: the innermost
// frame of the chain with variables (frames of evaluated text and command
// lines have none and see the variables around them). Kept per run and
// recomputed whenever the current frame changes; every instruction that can
// enter, leave or reshape a frame is a slow one and forgets it.
struct ScopeCache {
  int32_t forFrame = kNoScope;  // the current frame index it was found for
  int32_t slotsAt = 0;          // descriptor-stack index of slot 0
  int32_t count = 0;            // number of slots
  static constexpr int32_t kNoScope = INT32_MIN;
};

inline bool FindScope(InterpreterContext* ctx, ScopeCache* cache) {
  if (cache->forFrame == ctx->frameIndex) return cache->count > 0;
  int32_t index = ctx->frameIndex;
  cache->forFrame = index;
  cache->count = 0;
  while (index >= 0) {
    const CallFrame* frame = FrameAt(ctx, index);
    const int32_t count = FrameSlotCount(frame);
    if (count != 0) {
      cache->slotsAt = index + kFrameHeaderInts;
      cache->count = count;
      return count > 0;
    }
    if (frame->link <= 0) break;
    index -= frame->link;
  }
  return false;
}

// The variable block at index block when it is a plain block in use that
// keeps no room (not a view, not a global link); null otherwise.
inline double* PlainVarBlockAt(InterpreterContext* ctx, int32_t block, int32_t* length) {
  if (block < 1 || block > ctx->heapSize) return nullptr;
  const uint32_t header = HeapHeaderWord(ctx->heapBase, block);
  const int32_t n = static_cast<int32_t>(header & kHeapLengthMask);
  if (!(header & kHeapInUse) || n < 2 || int64_t{block} + n > ctx->heapSize) return nullptr;
  double* cells = ctx->heapBase + block;
  if (reinterpret_cast<const int32_t*>(cells)[0] == kFlagVariableReference) return nullptr;
  // A value that keeps room does not lie end to end: the general paths know.
  if (HasOpenRooms(ctx) && HoldsRoom(ctx, block)) return nullptr;
  *length = n;
  return cells;
}

// The variable block of slot v of the scope's frame when the slot names a
// plain block in use that keeps no room; null otherwise (the general path
// then handles global links, unset variables, rooms and errors).
inline double* LocalVarBlock(InterpreterContext* ctx, ScopeCache* cache, int32_t v,
                             int32_t* length) {
  if (!FindScope(ctx, cache) || v < 0 || v >= cache->count) return nullptr;
  return PlainVarBlockAt(ctx, ctx->descBase[cache->slotsAt + v], length);
}

// Up to two real double scalar subscripts from p (local variables or small
// literals, each maybe plus or minus another), then the indexing
// instruction: its position, or null; *passes counts the instructions
// passed.
const uint16_t* ReadScalarSubscripts(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* p,
                                     double* subs, int32_t* n, int32_t* passes);

// --- polls and counted loops ---------------------------------------------------------

// The break key and the sandbox's instruction budget are polled once every
// kPollInterval + 2 loop-head passes.
constexpr int kPollInterval = 501;

// The poll: the break key, then the instruction budget of sandboxed code,
// charged with the passes since the last poll. 0, kCtlHalted or the
// budget's kErrTimeout.
Status PollInterrupts(InterpreterContext* ctx);

// Scalar code run from register programs (vm_register_run.cpp): counted loops
// of scalar statements, and calls of pure scalar functions.
enum class RegisterRun {
  kNotRun,   // the machine runs the instruction itself
  kRan,      // *pc is where the machine goes on
  kStopped,  // a poll reported a break or a spent budget: *stopStatus, *pc
};

// Code of the current run that is not run from a register program: loops
// and call sites whose code was refused, loops that kept leaving their
// program early, calls that kept being given up.
// Kept by the code's address, one entry per hash slot.
struct RegisterRefusals {
  static constexpr int kSize = 64;
  const uint16_t* code[kSize] = {};
  int32_t leaves[kSize] = {};
};

// Early leaves (or calls given up) one after the other after which a run
// stops using the code's program.
constexpr int32_t kLeavesBeforeRefusal = 32;

inline int RefusalSlot(const uint16_t* code) {
  const uint64_t a = reinterpret_cast<uintptr_t>(code) >> 1;
  return static_cast<int>((a * 0x9E3779B97F4A7C15ull) >> 58);  // 64 slots
}

inline bool IsRefused(const RegisterRefusals& r, const uint16_t* code) {
  const int k = RefusalSlot(code);
  return r.code[k] == code && r.leaves[k] >= kLeavesBeforeRefusal;
}

// The comparison opcode op of two scalars as doubles into *r; false for any
// other opcode.
inline bool ScalarComparison(int32_t op, double a, double b, bool* r) {
  switch (op) {
    case kOpLt: *r = a < b; return true;
    case kOpGt: *r = a > b; return true;
    case kOpLe: *r = a <= b; return true;
    case kOpGe: *r = a >= b; return true;
    case kOpEq: *r = a == b; return true;
    case kOpNe: *r = a != b; return true;
    default: return false;
  }
}

// Runs the counted loop whose getcount is at instr (its state on top of the
// stack) from its register program, translating the loop first when the
// cache has no program for its code.
RegisterRun RunScalarLoop(InterpreterContext* ctx, ScopeCache* scope, const uint16_t* instr,
                          const uint16_t** pc, int* pollCounter, RegisterRefusals* refusals,
                          Status* stopStatus);

// Runs the call instruction at instr ([-call][key][nargin][nargout], the
// arguments on top) from the register program of the function it calls,
// when that is a pure scalar function and the arguments are real double
// scalars: the arguments are replaced by the result.
RegisterRun RunScalarCall(InterpreterContext* ctx, const uint16_t* instr, const uint16_t** pc,
                          int* pollCounter, RegisterRefusals* refusals, Status* stopStatus);

}  // namespace kx
