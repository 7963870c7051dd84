// Builtin handlers of the array library that are not machine operations:
// the degree forms of the trigonometric functions, the bit operations, Gray
// code and base-N codecs, and the integer class limits and mapping.
//
// The degree forms take the record's code word as a char ('s' sind, 'c'
// cosd, 't' tand, upper case the reciprocal function, or for the inverse
// forms the inverse of the reciprocal argument: 'S' acscd, 'C' asecd, 'T'
// acotd). An unknown code gives 12.
//
// The others are BuiltinHandlers: a handler shared by several builtins
// finds its selector in the record's user-data word (CodeWord below); an
// unknown selector gives 12. Two builtin names are C++ keywords and carry a
// trailing underscore here: `bitand_` and `bitor_`.
#pragma once

#include <cstdint>

#include "engine/core/builtin_records.h"
#include "engine/core/context.h"

namespace kx {

int ApplyDegreeTrig(InterpreterContext* ctx, int nargin, int nargout, char code);
int ApplyInverseDegreeTrig(InterpreterContext* ctx, int nargin, int nargout, char code);
int atan2d(InterpreterContext* ctx, int nargin, int nargout, char code);

// The user-data word of a record carrying a one-character selector (never
// null, so the record's own word is what the handler receives).
inline void* CodeWord(char code) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<unsigned char>(code)));
}
inline char CodeWordOf(void* userData) {
  return static_cast<char>(reinterpret_cast<uintptr_t>(userData) & 0xFF);
}

// --- bit operations --------------------------------------------------------------

int bitget(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int bitset(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int bitand_(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int bitor_(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int bitxor(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int bitcmp(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int bitshift(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// bitand, bitor and bitxor of the two top values: '&', '|' or '^'.
int ApplyBitwiseOp(InterpreterContext* ctx, char op);
// bitall ('&') and bitany ('|').
int ReduceBitwise(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// graycode ('g') and igraycode ('i').
int ConvertGrayCode(InterpreterContext* ctx, int nargin, int nargout, void* userData);
uint32_t GrayToBinary32(uint32_t g);
uint64_t GrayToBinary64(uint64_t g);
// base64encode ('e'), base64decode ('d'), base32encode ('E'), base32decode
// ('D').
int ApplyBaseNCodec(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- integer classes ---------------------------------------------------------------

// "int8" ... "int64" with an optional leading "u", exactly; length -1: the
// text ends at its first zero byte. 0, or 109 for any other text.
int ParseIntegerTypeName(const char* text, int length, bool* isUnsigned, int32_t* elementSize);
// intmax ('a') and intmin ('i').
int PushIntegerLimit(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int map2int(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// The records of the handlers above, in the order of their table (ends with
// an empty name).
extern const BuiltinRecord kArrayBuiltinTable[];

}  // namespace kx
