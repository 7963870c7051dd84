// Writers of single instructions into the compiler's output buffer, with the
// room checks every writer shares.
#include "engine/compiler/emit.h"

#include "engine/values/keys.h"
#include "engine/status/status.h"
#include "engine/machine_tables/bytecode.h"

namespace kx {

// Appends instructions to a CodeBuffer. Most writers first ask ReserveCode for the whole length of
// the instruction, then store the words and move position past them, so a refused instruction
// leaves no partial words behind. ReserveCode only tests for room; it moves nothing. Names take a
// second path through InternNameForCode, which also watches the symbol table at the end of the
// code area and lowers the capacity that later tests use.
Status ReserveCode(CodeBuffer* code, int32_t n) {
  // The sum is taken in 64 bits so that a large position plus n cannot wrap and pass. With
  // capacity 100 and position 98, n = 2 fits and n = 3 is refused.
  if (n < 0 || int64_t{code->position} + n > code->capacity) return kErrCodeOverflow;
  return kOk;
}

Status EmitWord(CodeBuffer* code, int32_t word) {
  if (Status status = ReserveCode(code, 1)) return status;
  code->words[code->position++] = ToCodeWord(word);
  return kOk;
}

Status EmitOp(CodeBuffer* code, int32_t opcode) { return EmitWord(code, opcode); }

Status EmitOp1(CodeBuffer* code, int32_t opcode, int32_t a) {
  if (Status status = ReserveCode(code, 2)) return status;
  uint16_t* w = code->words + code->position;
  w[0] = ToCodeWord(opcode);
  w[1] = ToCodeWord(a);
  code->position += 2;
  return kOk;
}

Status EmitOp2(CodeBuffer* code, int32_t opcode, int32_t a, int32_t b) {
  if (Status status = ReserveCode(code, 3)) return status;
  uint16_t* w = code->words + code->position;
  w[0] = ToCodeWord(opcode);
  w[1] = ToCodeWord(a);
  w[2] = ToCodeWord(b);
  code->position += 3;
  return kOk;
}

Status EmitOp3(CodeBuffer* code, int32_t opcode, int32_t a, int32_t b, int32_t c) {
  if (Status status = ReserveCode(code, 4)) return status;
  uint16_t* w = code->words + code->position;
  w[0] = ToCodeWord(opcode);
  w[1] = ToCodeWord(a);
  w[2] = ToCodeWord(b);
  w[3] = ToCodeWord(c);
  code->position += 4;
  return kOk;
}

Status EmitDoubleOp(CodeBuffer* code, int32_t opcode, double value) {
  // The padding depends on the address of the next word, so it is worked out first: the test must
  // cover the nops, the opcode and the four words of the double together.
  const int32_t nops = NopsBeforeDoubleOperand(code->words + code->position);
  if (Status status = ReserveCode(code, nops + 5)) return status;
  for (int32_t i = 0; i < nops; ++i) code->words[code->position++] = kOpNop;
  code->position += WriteDoubleInstruction(code->words + code->position, opcode, value);
  return kOk;
}

Status EmitInt32Op(CodeBuffer* code, int32_t opcode, int32_t value) {
  if (Status status = ReserveCode(code, 3)) return status;
  code->position += WriteInt32Instruction(code->words + code->position, opcode, value);
  return kOk;
}

Status EmitInt64Op(CodeBuffer* code, int32_t opcode, int64_t value) {
  if (Status status = ReserveCode(code, 5)) return status;
  code->position += WriteInt64Instruction(code->words + code->position, opcode, value);
  return kOk;
}

Status EmitByteStringOp(CodeBuffer* code, int32_t opcode, const uint8_t* bytes, int32_t n) {
  // Tested before the instruction length is computed, since the length operand is a single word.
  if (n < 0 || n > kMaxStringOperandLength) return kErrCompOutOfMemory;
  if (Status status = ReserveCode(code, ByteStringInstructionLength(n))) return status;
  code->position += WriteByteStringInstruction(code->words + code->position, opcode, bytes, n);
  return kOk;
}

Status EmitTextAsString(InterpreterContext* ctx, CodeBuffer* code, const char* text,
                        int32_t length) {
  if (length < 0 || length > kMaxStringOperandLength) return kErrCompOutOfMemory;
  if (ctx->wideStrings == 0) {
    return EmitByteStringOp(code, kOpPushString, reinterpret_cast<const uint8_t*>(text), length);
  }
  if (Status status = ReserveCode(code, WideStringInstructionLength(length))) return status;
  uint16_t* w = code->words + code->position;
  w[0] = ToCodeWord(kOpPushWString);
  w[1] = ToCodeWord(length);
  // The cast keeps bytes above 127 from being sign-extended where char is signed: byte 0xE9
  // becomes unit 0x00E9, not 0xFFE9.
  for (int32_t i = 0; i < length; ++i) w[2 + i] = static_cast<uint8_t>(text[i]);
  code->position += WideStringInstructionLength(length);
  return kOk;
}

bool IsCodeInCodeArea(InterpreterContext* ctx, const CodeBuffer* code) {
  if (ctx->codeBase == nullptr) return false;
  const uint16_t* begin = ctx->codeBase;
  const uint16_t* end = ctx->codeBase + ctx->codeSize;
  return code->words >= begin && code->words < end;
}

Status InternNameForCode(InterpreterContext* ctx, CodeBuffer* code, const char* name,
                         int32_t length, int32_t limit, KeyId* key) {
  if (length > limit) return kErrNameTooLong;
  const bool inCodeArea = IsCodeInCodeArea(ctx, code);
  // Only a name not yet interned needs room, so a known name passes even when code and table
  // nearly meet.
  if (length > 0 && inCodeArea && LookupKey(ctx, name, length) == 0) {
    // The new entry takes length + 1 bytes below the table's lowest entry.
    const uint8_t* tableStart = CodeAreaEnd(ctx) + ctx->symbolExtent;
    const uint8_t* written = reinterpret_cast<const uint8_t*>(code->words + code->position);
    if (tableStart - written < length + 1) return kErrCodeOverflow;
  }
  if (Status status = InternKey(ctx, name, length, limit, key)) return status;
  if (inCodeArea) {
    // The table's start is read again because interning may have moved it down. Halving turns
    // bytes into words and rounds down, and the capacity is changed only when it shrinks.
    const uint8_t* tableStart = CodeAreaEnd(ctx) + ctx->symbolExtent;
    const int64_t room = (tableStart - reinterpret_cast<const uint8_t*>(code->words)) / 2;
    if (room < code->capacity) code->capacity = static_cast<int32_t>(room);
  }
  return kOk;
}

}  // namespace kx
