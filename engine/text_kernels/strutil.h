// Small routines on 8-bit and 16-bit text used instead of the runtime
// library's string functions.
//
// Counted text: a pointer and an int length; a length below 0 means the text
// ends at its first NUL byte. A counted text may hold NUL bytes, which are then
// ordinary characters. A null pointer counts as an empty text.
//
// Bounded buffer: a buffer, its size (bytes, or 16-bit units for the wide
// appender) and a position owned by the caller and advanced by the appenders.
// The appenders never write at or past the size, always leave the last slot
// free for the caller's terminator, and never write a terminator themselves.
// A position outside [0, size - 1) writes nothing.
#pragma once

namespace kx {

// Copies min(length, size) bytes of the source to the destination (a NUL-
// terminated source is measured first, never beyond size bytes). Overlapping
// source and destination are handled like memmove. A NUL goes after the copied
// bytes only when fewer than size bytes were copied; a copy that fills the
// destination is left unterminated.
void CopyTextBounded(int length, const char* source, char* destination,
                     int size);

// True when both texts hold the same characters and end at the same place.
// With ignoreCase, 'A'-'Z' fold to 'a'-'z' on both sides; no other byte folds.
bool TextEquals(int lengthA, const char* textA, const char* textB, int lengthB,
                bool ignoreCase);

// Number of bytes before the first NUL (capped at the largest int).
int TextLength(const char* text);

// Appends the NUL-terminated source while position + 1 is below the size.
// Returns the first source byte not copied (its NUL when everything fitted).
const char* AppendText(const char* source, int& position, int size,
                       char* buffer);

// Appends up to count bytes of the source, NUL bytes included. Returns the
// number of bytes copied (0 for a count of 0 or less).
int AppendChars(int& position, int count, char* buffer, const char* source,
                int size);

// Writes the byte count times as far as the buffer allows. Returns the number
// of bytes written (0 for a count of 0 or less).
int AppendRepeatedChar(int& position, int count, char* buffer, char byte,
                       int size);

// The same for 16-bit units: position, count and size are in units.
void AppendRepeatedWideChar(int& position, int count, char16_t* buffer,
                            char16_t unit, int size);

}  // namespace kx
