// Builtin handlers of the array library that are not machine operations:
// the bit operations and Gray code, and the integer class limits and
// mapping. The degree forms of the trigonometric functions share the
// machine's trigonometric element loop and are declared with it
// (engine/machine/array/array_ops.h, included here for the table).
//
// The handlers are BuiltinHandlers. A handler shared by several builtins
// decodes the record's user-data word once into its variant enum
// (DecodeSelector, engine/text/byte_args.h): the word is the address of one
// of the selector constants below (the form the constant-initialised table
// holds) or the letter's integer value; another word gives kErrIllegal. Two builtin names are
// C++ keywords and carry a trailing underscore here: `bitand_` and
// `bitor_`. The base-N text codecs of the same family are the core's
// (engine/text/encodings_builtins.h).
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx {

inline constexpr char kBitAllSelector = '&';
inline constexpr char kBitAnySelector = '|';
inline constexpr char kGrayCodeSelector = 'g';
inline constexpr char kInverseGrayCodeSelector = 'i';
inline constexpr char kIntMaxSelector = 'a';
inline constexpr char kIntMinSelector = 'i';

// --- bit operations --------------------------------------------------------------

Status bitget(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status bitset(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status bitand_(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status bitor_(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status bitxor(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status bitcmp(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status bitshift(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// bitand, bitor or bitxor of the two top values: the logical operation,
// applied to the bits of the elements.
Status ApplyBitwiseOp(InterpreterContext* ctx, LogicalOp op);
// bitall ('&') and bitany ('|').
Status ReduceBitwise(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// graycode ('g') and igraycode ('i').
Status ConvertGrayCode(InterpreterContext* ctx, int nargin, int nargout, void* userData);
uint32_t GrayToBinary32(uint32_t g);
uint64_t GrayToBinary64(uint64_t g);

// --- integer classes ---------------------------------------------------------------

// intmax ('a') and intmin ('i').
Status PushIntegerLimit(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status map2int(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// The records of the handlers above, in the order of their table (ends with
// an empty name).
extern const BuiltinRecord kArrayBuiltinTable[];

}  // namespace kx
