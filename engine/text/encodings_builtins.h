// The base-N text builtins base64encode, base64decode, base32encode and
// base32decode: one handler over the codecs of engine/text_kernels/basen.h.
#pragma once

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// ApplyBaseNCodec(x): x is a char array whose units all lie below 256 (one
// byte each; kErrOutOfRangeArg otherwise) or an int8, uint8 or logical array (other
// values, wider integers included, give kErrWrongArgType). The codec's text or bytes
// replace x as a char row, one unit per byte.
//
// The record's user-data word selects the codec: 'e' base64 encode, 'd'
// base64 decode, 'E' base32 encode, 'D' base32 decode, as the letter's
// integer value or as the address of one of the constants below (the form
// a constant-initialised table can hold); anything else gives kErrIllegal.
// Failures: kErrDataOverflow when the output does not fit the data stack; kErrBadBase64Data for
// base64 text and kErrBadArg for base32 text with a character outside the alphabet (white
// space is skipped) or misplaced padding.
inline constexpr char kBase64EncodeSelector = 'e';
inline constexpr char kBase64DecodeSelector = 'd';
inline constexpr char kBase32EncodeSelector = 'E';
inline constexpr char kBase32DecodeSelector = 'D';
Status ApplyBaseNCodec(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
