// The bytes of names: what the lexer, the lookup of functions and the
// function table take for a letter, a digit and a byte of an identifier.
// Only ASCII bytes have lexical meaning.
#pragma once

#include <cstdint>

namespace kx {

inline bool IsAsciiLetterByte(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool IsDigitByte(uint8_t c) { return c >= '0' && c <= '9'; }
inline bool IsIdentifierByte(uint8_t c) {
  return IsAsciiLetterByte(c) || IsDigitByte(c) || c == '_';
}

}  // namespace kx
