// UTF-8 and UTF-16 conversion one character at a time, the conversion of
// source texts from their declared character set to UTF-8, and the host text
// codecs (byte-order mark, character decoder and encoder) that the
// interpreter context can hold.
//
// Owns: the CharsetCode values, the 8-bit character-set tables and the
// character class table (general categories and simple case mappings of the
// basic plane, generated into unicode_table.cpp). UTF-8 is
// read as RFC 3629 defines it: overlong forms, encoded surrogates and code
// points above U+10FFFF are invalid. Characters outside the basic plane are
// surrogate pairs in 16-bit text. Nothing here allocates or fails: invalid
// input is skipped or replaced as each function says.
#pragma once

#include <cstdint>

namespace kx {

// Character sets of source texts and conversions.
enum CharsetCode : int {
  kCharsetNone = 0,        // none declared: taken as UTF-8
  kCharsetUnknown = 1,     // a declared name that is not recognised
  kCharsetAscii = 2,       // seven-bit ASCII
  kCharsetUtf8 = 3,
  kCharsetUtf16BeBom = 4,  // big-endian, with a byte-order mark when written
  kCharsetUtf16Be = 5,
  kCharsetUtf16LeBom = 6,  // little-endian, with a byte-order mark when written
  kCharsetUtf16Le = 7,
  kCharsetLatin1 = 8,      // ISO-8859-1 with Windows-1252 in 0x80-0x9F
  kCharsetMacRoman = 9,
};

constexpr uint32_t kReplacementChar = 0xFFFD;
// What ISO-8859-1 text gives for the bytes Windows-1252 leaves undefined.
constexpr uint32_t kUndefinedLatin1Char = 0xF702;

// Code points of the bytes 0x80 to 0xFF (index byte - 0x80).
extern const int32_t kLatin1HighBytes[128];
extern const int32_t kMacRomanHighBytes[128];

// Decodes one UTF-8 character at *position (0 when position is null) into
// one unit or a surrogate pair at units (may be null). Returns the number of
// units (1 or 2) and advances the position past the sequence; for a byte that
// starts no valid sequence within length it returns 0 and advances by one.
// At or past the end it returns 0 and leaves the position.
int DecodeUtf8Char(int length, const uint8_t* bytes, char16_t* units, int* position);

// True when bytes[position, length) is the beginning of a well-formed
// sequence that the length cuts short (more bytes would complete it).
bool IsIncompleteUtf8Sequence(int length, const uint8_t* bytes, int position);

// Code point of a unit, or of a high surrogate followed by a low one;
// U+FFFD for a high surrogate followed by anything else.
uint32_t DecodeUtf16Char(char16_t first, char16_t second);

// Writes the character at units (a unit or a surrogate pair) as UTF-8 at
// buffer + *bytePos and advances *bytePos. Returns the units consumed: 0 when
// unitsLeft is 0 or fewer than 4 bytes of room remain (nothing written), 1
// for a zero unit or a lone surrogate (nothing written), 2 for a pair.
int EncodeUtf16CharAsUtf8(int* bytePos, uint8_t* buffer, const char16_t* units, int unitsLeft,
                          int bufferSize);

// As DecodeUtf8Char, giving the code point: 1 when a character was decoded,
// else 0 with *codePoint 0.
int DecodeUtf8CodePoint(int length, const uint8_t* bytes, int* position, uint32_t* codePoint);

// Writes the UTF-8 form of a code point (buffer may be null to count only)
// and returns its length, 1 to 4. A value above U+10FFFF has no UTF-8 form
// and is written as U+FFFD.
int EncodeUtf8CodePoint(uint32_t codePoint, uint8_t* buffer);

// Upper bound of the bytes that `length` bytes in `from` become in `to`
// (0 for a negative length).
int64_t ConvertedTextSize(int length, int from, int to);

// Converts `length` bytes in `from` to UTF-8 at dest (null: count only) and
// stores the byte count. dest may be the source itself; the buffer must then
// hold ConvertedTextSize(length, from, kCharsetUtf8) bytes. An invalid UTF-8
// byte becomes a zero byte; a UTF-16 surrogate without its partner becomes
// U+FFFD; an odd last byte of UTF-16 text is ignored. For kCharsetNone and
// kCharsetUnknown (and any other code) nothing is written and the count is 0.
void ConvertToUtf8(int from, const uint8_t* source, int length, uint8_t* dest,
                   int64_t* outLength);

// --- character classes and letter case ---------------------------------------------

// General categories, in the order of the class table's codes.
enum UnicodeClass : int {
  kClassLu = 0, kClassLl, kClassLt, kClassLm, kClassLo,
  kClassMn, kClassMc, kClassMe,
  kClassNd, kClassNl, kClassNo,
  kClassPc, kClassPd, kClassPs, kClassPe, kClassPi, kClassPf, kClassPo,
  kClassSm, kClassSc, kClassSk, kClassSo,
  kClassZs, kClassZl, kClassZp,
  kClassCc, kClassCf, kClassCs, kClassCo, kClassCn,
};
constexpr int kUnicodeClassCount = 30;

// Class table entry codes beyond the categories.
constexpr uint8_t kClassAlternatingRun = 30;  // Lu, Ll, Lu, ... from the first unit
constexpr uint8_t kClassLongRun = 31;         // run x 256 units of the next entry

// One run of the class table, 8 bytes as stored: the entries cover the code
// units 0 to 65535 in order. For a category run the delta maps Lu units to
// lower case and Ll units to upper case (0 elsewhere); for an alternating
// run an Lu unit (even offset) adds it to get its lower case and an Ll unit
// (odd offset) subtracts it to get its upper case; a long run covers
// run x 256 units with the class and delta of the next entry, which then goes
// on with its own run.
struct UnicodeClassEntry {
  uint8_t classCode;
  uint8_t run;
  uint8_t zero[2];
  int32_t delta;
};
static_assert(sizeof(UnicodeClassEntry) == 8);

extern const UnicodeClassEntry kUnicodeClassTable[];
extern const int32_t kUnicodeClassTableLength;
extern const char kUnicodeDataVersion[];  // the database the table was made from

// General category (a UnicodeClass) of a code unit; surrogate halves are Cs.
int UnicodeClassOf(char16_t unit);

// The unit in the other case: an Lu unit's simple lower case (toUpper false)
// or an Ll unit's simple upper case (toUpper true); every other unit, and a
// unit without a mapping in that direction, comes back unchanged.
char16_t UnicodeCaseMap(char16_t unit, bool toUpper);

// Two-letter name of a class code ("Lu" ... "Cn"); "Cn" for codes outside
// 0-29.
const char* UnicodeClassName(int classCode);

// Host text codecs, with the signatures the interpreter context expects.

// 3 when the text starts with the UTF-8 byte-order mark EF BB BF, else 0.
int Utf8BomLength(const uint8_t* text, int length);

// One UTF-8 character at *bytePos into dest: units written (0 for an invalid
// byte, which is skipped).
int Utf8CharDecoder(const uint8_t* bytes, char16_t* dest, int* bytePos, int byteLength);

// One character or surrogate pair from src as UTF-8 at dest + *bytePos:
// units consumed, 0 to stop.
int Utf8CharEncoder(const char16_t* src, int unitsLeft, uint8_t* dest, int* bytePos,
                    int destCapacity);

}  // namespace kx
