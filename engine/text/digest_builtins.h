// The digest builtins md5, sha1, sha2 and hmac, and the conversion of a
// digest's hexadecimal text into its other output forms.
//
// Owns: reading the digest options and inputs, hashing the remaining
// content of a stream, the output forms. The algorithms are in
// engine/text_kernels/digest.h.
#pragma once

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// Output forms of the named option "type" (matched without regard to case).
enum DigestOutputType : int {
  kDigestOutputHex = 0,     // "hex": lower-case hexadecimal text (default)
  kDigestOutputBase64 = 1,  // "base64": the digest bytes as base64 text
  kDigestOutputUInt8 = 2,   // "uint8": the digest bytes as a 1 x n uint8 row
};

// md5(data), sha1(data) and sha2(data) with the named option "type"; sha2
// also takes "variant" (224, 256 (default), 384 or 512). data is a char
// array hashed one byte per unit (every unit must lie below 256: kErrOutOfRangeArg
// otherwise), an int8, uint8 or logical array hashed byte by byte (other
// integer classes give kErrWrongArgType), or a real scalar naming a descriptor whose
// remaining content is read and hashed. Failures: kErrUnknownOpt for an unknown type
// or variant, kErrUnknownNamedArg for another named argument, kErrTooManyArgin for more than one
// input, the descriptor's read errors, kCtlHalted after a break, kErrIoErr when the stream has
// no data now (a digest cannot wait for it).
Status md5(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status sha1(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status sha2(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// hmac(name, key, message) with the named option "type": name "md5",
// "sha1", "sha224", "sha256", "sha384" or "sha512" (case ignored; kErrUnknownOpt
// otherwise); key and message char arrays (taken in the host encoding; with
// no host encoder installed every unit must lie below 256, else kErrOutOfRangeArg) or
// int8, uint8 or logical arrays (kErrWrongType otherwise). The key bytes the builtin
// works on, its copies and the hash states are wiped before it returns.
Status hmac(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// Replaces the hexadecimal digest text on top of the stack by its bytes as a
// 1 x n uint8 row (kDigestOutputUInt8) or by their base64 text
// (kDigestOutputBase64); kDigestOutputHex leaves it. kErrDataOverflow when the result does
// not fit, kErrBadArg for text that is not pairs of hexadecimal digits.
Status ConvertDigestOutput(InterpreterContext* ctx, int type);

}  // namespace kx
