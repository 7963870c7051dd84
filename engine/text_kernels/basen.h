// Base64 and base32 codecs (RFC 4648 alphabets) between caller buffers.
//
// Encoders break the text into lines: base64 after every 60 characters,
// base32 after every 56, with a single '\n' between lines and none at the end.
// They return true on success and false when the whole encoding plus one byte
// for the caller's terminator does not fit the buffer (nothing is written
// then), or when an argument is unusable (negative length or size, null
// pointers with a non-zero length).
//
// Decoders skip white space (blank, tab, CR, LF, FF, VT) anywhere in the text
// and reject every other character outside the alphabet. They return a
// DecodeStatus; the byte count always tells how many bytes were written, and
// the output never reaches its last byte (kept free like every writer's).
// A group ended by '=' padding, or cut short by the end of the text, keeps the
// bytes its characters complete and ends decoding: text after it is ignored.
// '=' is valid only where padding can start: at the 3rd or 4th character of a
// base64 group, at the 3rd, 5th, 6th or 8th character of a base32 group.
#pragma once

#include <cstdint>

#include "engine/status/status.h"

namespace kx {

// Results of the decoders. Dropping a returned result is a compile warning.
enum class KX_MUST_USE DecodeStatus : int {
  kDecodeOk = 0,
  kDecodeBufferTooSmall = 1,    // decoded bytes + 1 exceed the output size
  kDecodeInvalidCharacter = 2,  // a character outside the alphabet or a
                                // misplaced '='
  kDecodeBadArgument = 3,       // negative length or size, null pointers
};
using enum DecodeStatus;
// Compared with its names, and like a status with the number 0 only.
constexpr bool operator==(DecodeStatus a, StatusZero) { return a == DecodeStatus{}; }

bool Base64Encode(char* output, const uint8_t* input, int length, int size,
                  int& outputLength);

bool Base32Encode(int length, char* output, const uint8_t* input, int size,
                  int& outputLength);

// Base64 alphabet "A-Z a-z 0-9 + /" and '=' padding.
DecodeStatus Base64Decode(const char* text, int length, uint8_t* output, int size, int& byteCount);

// Base32 alphabet "A-Z 2-7" and '=' padding; lower case and '_' are invalid.
DecodeStatus Base32Decode(const char* text, int length, uint8_t* output, int size, int& byteCount);

// Decodes one base64 group of text[position, end) into output (3 bytes):
// skips white space, reads up to four characters and gives 0 to 3 bytes in
// byteCount (0 when the text ends before a character). On success the
// position ends after the last character read; on an invalid character it is
// left at that character and byteCount is 0. A position outside [0, end] is a
// bad argument.
DecodeStatus Base64DecodeGroup(int& position, const char* text, int end, uint8_t* output,
                               int& byteCount);

}  // namespace kx
