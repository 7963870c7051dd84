// Number formatting and parsing: every number the system turns into text
// passes through these writers, and numeric text fields read numbers back with
// ParseDouble.
//
// Writers append one number to a caller's byte buffer at a position that they
// advance. They never allocate, never write a terminating NUL, never write at
// or past the size, and always leave the last byte of the buffer free for the
// caller's terminator. A position outside [0, size - 1) writes nothing.
// Width is the minimum field length counted from the position at entry.
// Flags: leftAlign (printf '-'), upperCase ('E' and "Inf"/"NaN"), plus ('+'
// before non-negative numbers), space (a blank before them), zero (pad with
// zeros after the sign), alternate (always write the decimal point).
//
// FormatDouble conversions:
//   f  fixed point, precision fraction digits; exponent form above 1e18
//   e  exponent form, mantissa in [1, 10), precision fraction digits
//   g  fixed for 0 and magnitudes in [0.1, 2e9), else exponent form; at most
//      precision fraction digits, trailing zeros removed
//   n  engineering: exponent a multiple of 3, mantissa in [1, 1000)
//   P  as n with a blank and an SI prefix letter for exponents -24..24
//      ("1.5 k"; exponent 0 leaves the blank alone), else as n
//   k  shortest of fixed, exponent and integer-mantissa texts
//   K  as k, preferring fixed point when at most one byte longer
//   any other letter: g's choice of form, no fraction digits, no trimming
// The digits are those of the exact binary value, correctly rounded at the
// last place written, an exact tie going to the even digit as in C: 2.25
// with f and precision 1 is 2.2, 0.375 with precision 2 is 0.38, and 17
// significant digits always read back as the same double.
// Exponents have no '+' and no padding: 1e5, 2.5e-12. The form and the
// exponent are chosen from the value before rounding, and a mantissa that
// rounds up to 10 (1000 for n and P) is written as it is: 9.9999 with e and
// precision 2 is 10.00e0, 0.099999999 with g and precision 4 is 10e-2.
// When the exponent does not fit, fraction digits are dropped to make room;
// when that would cut into the integer part the number is written as "x".
#pragma once

#include <cstdint>

namespace kx {

// How FormatDouble writes a number: the conversion, its precision, the
// width and the flags above. Callers name the fields they set
// (NumberFormat{.conversion = 'f', .precision = 2}) and build the record once
// for all the numbers of a display that share it.
struct NumberFormat {
  char conversion = 'g';
  int precision = 0;
  int width = 0;
  bool leftAlign = false;
  bool upperCase = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  bool alternate = false;
};

void FormatDouble(char* buffer, int& position, int size, const NumberFormat& format, double value);

// The fewest bytes FormatDouble writes for a finite value with these
// settings: the width, or the integer digit, the point and the precision's
// digits of f, e, n and P. A caller whose room is smaller refuses the field
// before a single digit is produced.
int64_t LeastDoubleTextLength(char conversion, int precision, int width, bool alternate);

// How FormatComplex writes a number: both parts with the conversion and
// precision, the whole within width unless left-aligned, and the unit
// letter ('j' writes 'j', anything else 'i').
struct ComplexFormat {
  char conversion = 'g';
  int precision = 0;
  int width = 0;
  char unit = 'i';
  bool leftAlign = false;
};

// Real part, then " + 2i" style imaginary part ("1+2i" when left-aligned);
// the imaginary part is left out when it is 0, or when adding it to a finite
// real part changes nothing (1+1e-20i); Inf+1i and NaN+1i show both parts.
void FormatComplex(char* buffer, int& position, int size, const ComplexFormat& format, double real,
                   double imaginary);

// How the decimal and hexadecimal writers write an integer: the width, the
// least number of digits (padded with leading zeros; 0 writes no digit for
// the value 0) and the flags above. Decimals read the bits as unsigned with
// isUnsigned; hexadecimals write digits above 9 in upper case with upperCase
// and the prefix "0x" with prefix. Callers name the fields they set.
struct IntegerFormat {
  int width = 0;
  int minimumDigits = 1;
  bool leftAlign = false;
  bool upperCase = false;
  bool plus = false;
  bool space = false;
  bool isUnsigned = false;
  bool prefix = false;
};

// Decimal integers.
void FormatInt32Decimal(char* buffer, int& position, int size, const IntegerFormat& format,
                        int32_t value);
void FormatInt64Decimal(char* buffer, int& position, int size, const IntegerFormat& format,
                        int64_t value);

// Hexadecimal; the prefix "0x" (always lower case) is written for non-zero
// values and counts towards the width.
void FormatHex(char* buffer, int& position, int size, const IntegerFormat& format, uint64_t value);

// Octal; alternate makes the first digit a 0 for non-zero values (counted
// among the digits before minimumDigits applies, as printf's '#').
void FormatOctal(char* buffer, int& position, uint64_t value, int width,
                 bool leftAlign, bool alternate, int size, int minimumDigits);

// Binary with the prefix "0b" (none for 0), right-aligned.
void FormatBinary(char* buffer, int& position, uint64_t value, int width,
                  int size);

// One number by one letter, no flags, no width:
//   d, i  the value rounded half up (RoundHalfUp) as int32 (out of range
//         gives -2147483648; d falls back to g for Inf and NaN, i gives
//         -2147483648)
//   x X o the value rounded half up modulo 2^32 in hex / HEX / octal (g for
//         Inf/NaN)
//   e f g k n P  FormatDouble;  E F G N K  the same with the upper-case flag
//   any other letter writes nothing.
void FormatNumberByConversion(char* buffer, int& position, int precision,
                              char conversion, double value, int size);

// printf-like pattern applied to one value, into a 20-byte buffer (writing
// stops at index 19). patternLength < 0: the pattern ends at its NUL.
// Conversions %[-+# ]*[width][.precision]letter, letters case-insensitive
// (upper case sets the upper-case flag): e f g k n, p (SI prefix), d i u, x,
// o; "%%" writes '%'; other letters write nothing. The zero flag pads only
// the floating conversions. Integer conversions truncate the value to int64
// (NaN and out-of-range values give -2^63).
void FormatNumberWithPattern(char* buffer, int& position, const char* pattern,
                             int patternLength, double value);

// Reads a number at the start of text: blanks and tabs, an optional sign, then
// a digit or '.', digits, an optional fraction, an optional exponent ('e'
// without digits counts as e0). Stops at the first byte that does not fit.
// "." is 0, "5." is 5, "-.5e" is -0.5; no text for Inf or NaN. The value is
// correctly rounded (overflow gives Inf, underflow 0). Returns false and
// leaves result untouched when no number starts the text. length < 0: the
// text ends at its NUL.
bool ParseDouble(const char* text, int length, double& result);

}  // namespace kx
