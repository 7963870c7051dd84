// Shared by the machine's own files: the operation table of the opcodes
// that call into other parts, and the opcode families the loop delegates.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kx {

// An operation bound to an opcode: gets the instruction (opcode word first)
// and returns the instruction's status.
using OpFn = int (*)(InterpreterContext* ctx, const uint16_t* instr);

enum OpFlags : uint8_t {
  kOpPlain = 0,
  kOpReloadPc = 1,  // may move execution: the loop reloads the pc from the location
};

struct OpEntry {
  OpFn fn;
  uint8_t flags;
  uint8_t length;  // instruction words when fixed; 0 when it has a counted operand
};

// The operation of an opcode 0-359, or a null fn when the loop handles it
// itself (or nothing implements it: status 1000).
const OpEntry& OperationOf(int32_t opcode);

// Loop and switch instructions (their operand words are read by the loop).
int OpGetFor(InterpreterContext* ctx, bool* exhausted);
int OpGetCount(InterpreterContext* ctx, bool* exhausted);
int OpJumpIfDiff(InterpreterContext* ctx, bool* matched);
int OpMakeVec(InterpreterContext* ctx, int n);
int OpDiscardCount(InterpreterContext* ctx);
// Replaces value sequences among the top n values by their elements;
// returns the new count.
int ExplodeValueSequences(InterpreterContext* ctx, int n, int* count);

// The machine's view of the "assert" inline builtin and the statement hook.
int OpAssert(InterpreterContext* ctx, int nargin);
// A false assert with a message: raises it (the message arguments lie on
// top, messageArgs of them).
int AssertFailedWithMessage(InterpreterContext* ctx, int messageArgs);
int StatementHook(InterpreterContext* ctx, int32_t function, int32_t line);

// Operator overloading on the error path (objects.cpp): *status holds the
// failed instruction's status. Returns true when a method of a user-class
// object took over the instruction, *status then being its outcome: 0 and
// execution continues at *pc, or the error that stands.
bool TryOperatorOverload(InterpreterContext* ctx, const uint16_t* instr, int* status,
                         const uint16_t** pc);

}  // namespace kx
