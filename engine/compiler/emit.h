// The compiler's output buffer and the writers of single instructions into
// it: plain words, doubles with their alignment padding, byte and wide
// strings, names pushed as strings, and the interning of names for code
// that is being written into the code area.
//
// Owns: CodeBuffer and the room checks (kErrCodeOverflow "ZPA:codeOverflow" when
// the buffer is full, kErrCompOutOfMemory "ZPA:compOutOfMemory" for a string operand longer than a
// length word can say). Alignment of double operands follows the address of
// the word being written, so code must be compiled where it will run.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

struct CodeBuffer {
  uint16_t* words;   // first word of the buffer
  int32_t position;  // next word to write
  int32_t capacity;  // words the buffer may hold
};

// Room for n more words; kErrCodeOverflow otherwise.
Status ReserveCode(CodeBuffer* code, int32_t n);

Status EmitWord(CodeBuffer* code, int32_t word);
Status EmitOp(CodeBuffer* code, int32_t opcode);
Status EmitOp1(CodeBuffer* code, int32_t opcode, int32_t a);
Status EmitOp2(CodeBuffer* code, int32_t opcode, int32_t a, int32_t b);
Status EmitOp3(CodeBuffer* code, int32_t opcode, int32_t a, int32_t b, int32_t c);

// Nops, then the opcode word at an address that puts the double operand on
// an 8-byte boundary.
Status EmitDoubleOp(CodeBuffer* code, int32_t opcode, double value);
Status EmitInt32Op(CodeBuffer* code, int32_t opcode, int32_t value);
Status EmitInt64Op(CodeBuffer* code, int32_t opcode, int64_t value);

// String and byte-array instructions (kErrCompOutOfMemory when n exceeds a length word).
Status EmitByteStringOp(CodeBuffer* code, int32_t opcode, const uint8_t* bytes, int32_t n);

// A name or a piece of source text pushed as a string: with the context's
// wide-string flag as pushwstring with one unit per byte, else -pushstring.
Status EmitTextAsString(InterpreterContext* ctx, CodeBuffer* code, const char* text,
                        int32_t length);

// Interns a name (at most `limit` bytes) for code being compiled into `code`.
// When the buffer lies in the code area, the symbol table grows down from the
// area's end towards it: a new entry must stay above the words written so far
// (kErrCodeOverflow otherwise, before anything is interned), and the buffer's capacity then
// shrinks so that later words stay below the table.
Status InternNameForCode(InterpreterContext* ctx, CodeBuffer* code, const char* name,
                         int32_t length, int32_t limit, KeyId* key);

// True when the buffer lies inside the context's code area.
bool IsCodeInCodeArea(InterpreterContext* ctx, const CodeBuffer* code);

}  // namespace kx
