// Builtins over Unicode text: conversions of char arrays (16-bit code units)
// to and from UTF-8 bytes and UTF-32 code points, the character class of one
// character, and letter case.
//
// Owns: the handlers; the codecs and the class table they use are in
// engine/text_kernels/unicode.h. Each handler takes one argument and replaces it by
// its result: kErrWrongArgType for an argument of another type, kErrDataOverflow or
// kErrStackOverflow when the result
// does not fit the stacks.
#pragma once

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// utf8encode(text): uint8 row of the UTF-8 bytes of a char array, its units
// in storage order; a surrogate pair becomes one four-byte character, a lone
// surrogate the three bytes of its unit.
Status utf8encode(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// utf8decode(bytes): char row of an int8, uint8 or logical array read as
// UTF-8 (RFC 3629: overlong forms, encoded surrogates and values above
// U+10FFFF are invalid); a byte that starts no valid sequence is dropped.
Status utf8decode(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// utf32encode(text): uint32 row of the code points of a char array; a high
// surrogate without its low partner gives U+FFFD, a lone low surrogate its
// own value.
Status utf32encode(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// utf32decode(codes): char row of an int32 or uint32 array of code points;
// surrogates, U+xFFFE and U+xFFFF outside the basic plane and values above
// U+10FFFF give nothing.
Status utf32decode(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// unicodeclass(c): the two-letter general category of a one-unit char
// (kErrBadSize for any other size).
Status unicodeclass(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// lower(text) and upper(text): one handler, the char array mapped in place
// unit by unit through the class table's simple case mappings. The record's
// user-data word selects the direction: the letter 'l' or 'u' as an integer
// value, or the address of kCaseSelectorLower or kCaseSelectorUpper (the
// form a constant-initialised table can hold). Anything else gives kErrIllegal.
inline constexpr char kCaseSelectorLower = 'l';
inline constexpr char kCaseSelectorUpper = 'u';
Status ApplyCaseMap(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
