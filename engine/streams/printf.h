// Formatted output: the printf engine and the builtins sprintf and fprintf.
//
// Owns the expansion of a printf-style format over the elements of the
// values that follow it on the stack (elements are taken one after another
// in storage order, and the format is used again while elements remain).
// The text is built in 16-bit units straight into the free data space and
// left as a char row; the digits of single numbers come from the number
// formatters (engine/text_kernels/numfmt.h).
//
// Conversions: %% d i o x X c s and the floating letters f F e E g G k K n N
// P of FormatDouble; flags "-", "+", " ", "#"; width and precision as digits
// or "*"; no length modifiers and no backslash escapes (a line feed in the
// format is the character 10). Integer conversions of doubles round half up
// and print the exact integer value at any magnitude; int64 and uint64
// elements print exactly.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// Default precision of the floating conversions when no NPrec is given.
constexpr int kDefaultPrintfPrecision = 4;

// Expands the format at depth n - 1 with the values at depths n - 2 ... 0.
// Only the low 8 bits of defaultPrecision are used. With translateLineEnds
// every line feed written (from the format, %c or %s) becomes standard
// output's line ending.
//   bytes null: a char row of the text is pushed above the n arguments and
//     *length receives its number of units.
//   bytes given: the text is encoded in the host encoding, the temporary
//     value is popped again, *bytes points at the encoded bytes (in freed
//     data space, valid until the next push) and *length is their count.
// The arguments stay where they are for the caller to remove. Errors:
// kErrTooFewArgin without a format, kErrWrongType for a format that is not a char array or for a
// "*" taking an unreadable value, kErrStackOverflow / kErrDataOverflow when the text does not fit;
// nothing is left pushed on failure.
Status PrintfFormat(InterpreterContext* ctx, int n, int defaultPrecision, bool translateLineEnds,
                    const char** bytes, int32_t* length);

// sprintf(format, values...), named argument NPrec (default 4): the text as
// a char row (VM opcode 47). A value that is not numeric, char or logical
// (a list, cell, structure, object or function) is kErrWrongArgType before
// any text is made.
Status sprintf(InterpreterContext* ctx, int nargin, int nargout);

// fprintf([fd,] format, values...), named arguments fd (default 1) and
// NPrec: writes the text on the descriptor with standard output's line
// ending; with one output returns the number of bytes written (VM opcode 48).
// Values that are not numeric, char or logical are refused as by sprintf,
// and nothing is written.
Status fprintf(InterpreterContext* ctx, int nargin, int nargout);

}  // namespace kx
