// Number formatting and parsing. FormatDouble writes the digits of the exact
// binary value, correctly rounded (std::to_chars with a precision; an exact
// tie goes to the even digit, so 2.25 to one place is 2.2), against an
// exponent taken from the value before rounding; the integer writers use
// 64-bit division. ParseDouble scans the number's extent itself
// and leaves the decimal-to-binary conversion to std::from_chars, which
// rounds correctly.
#include "engine/text_kernels/numfmt.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "engine/text_kernels/numconv.h"
#include "engine/text_kernels/strutil.h"

namespace kx {

namespace {

// ---------------------------------------------------------------------------
// Bounded output

// A buffer being written; the last byte always stays free.
struct TextSink {
  char* buffer;
  int size;
  int position;
};

bool HasRoom(const TextSink& sink, int64_t count) {
  return sink.buffer != nullptr && sink.position >= 0 &&
         static_cast<int64_t>(sink.position) + count <=
             static_cast<int64_t>(sink.size) - 1;
}

void Put(TextSink& sink, char c) {
  if (HasRoom(sink, 1)) sink.buffer[sink.position++] = c;
}

void PutRepeated(TextSink& sink, char c, int64_t count) {
  for (; count > 0 && HasRoom(sink, 1); --count) Put(sink, c);
}

void PutText(TextSink& sink, const char* text) {
  for (; *text != '\0'; ++text) Put(sink, *text);
}

// ---------------------------------------------------------------------------
// FormatDouble: choice of form and exponent

double PowerOfTen(int exponent) { return std::pow(10.0, exponent); }

bool IsEngineering(char conversion) {
  return conversion == 'n' || conversion == 'P';
}

bool AlwaysExponentForm(char conversion) {
  return conversion == 'e' || conversion == 'k' || conversion == 'K' ||
         IsEngineering(conversion);
}

bool TrimsTrailingZeros(char conversion) {
  return conversion == 'g' || conversion == 'k' || conversion == 'K';
}

bool ChoosesShortestText(char conversion) {
  return conversion == 'k' || conversion == 'K';
}

bool UsesExponentForm(char conversion, double magnitude) {
  if (AlwaysExponentForm(conversion)) return true;
  if (conversion == 'f') return magnitude > 1e18;
  return magnitude > 1e18 || magnitude >= 2e9 ||
         (magnitude != 0 && magnitude < 0.1);
}

int FloorModulo(int value, int divisor) {
  int remainder = value % divisor;
  return remainder < 0 ? remainder + divisor : remainder;
}

// floor(log10(magnitude)); 0 for zero.
int DecimalExponent(double magnitude) {
  if (magnitude == 0) return 0;
  // log10 of a finite positive double lies within [-324, 309].
  return static_cast<int>(std::floor(std::log10(magnitude)));
}

// magnitude / 10^exponent; when 10^exponent overflows or underflows (the
// exponents of subnormal values), the division is done in two halves. A
// subnormal 10^exponent holds too few bits for the digits (10^-321 is off
// by 0.2%), so it counts as underflowed too.
double ScaleToMantissa(double magnitude, int exponent) {
  const double power = PowerOfTen(exponent);
  double mantissa = magnitude / power;
  if (!std::isfinite(mantissa) || power < std::numeric_limits<double>::min()) {
    int half = exponent / 2;
    mantissa = magnitude / PowerOfTen(half) / PowerOfTen(exponent - half);
    if (!std::isfinite(mantissa)) mantissa = 0;
  }
  return mantissa;
}

// ---------------------------------------------------------------------------
// FormatDouble: correctly rounded digits
//
// Every digit written is a digit of the number's exact binary value, rounded
// at the last place the conversion asks for, an exact tie going to the even
// digit as in C: 2.25 to one place is 2.2, 79.75 is 79.8, 0.15 (just below
// a half) is 0.1, and 17 significant digits always read back as the same
// double. std::to_chars with a precision rounds exactly that way; it neither
// allocates nor depends on the locale.

// No finite double has a nonzero digit farther than 1074 places after the
// point, nor more than 767 significant digits: places past this limit are
// zeros, which are written without asking for them.
constexpr int kExactPlacesLimit = 1100;
// The longest text to_chars writes here: 309 integer digits, the point and
// kExactPlacesLimit places, or a mantissa of as many places and its exponent.
constexpr int kDigitTextBytes = kExactPlacesLimit + 340;

// Up to six places g, k and K count their fraction digits on the double
// mantissa (the early stop); beyond six every requested place counts.
constexpr int kSixPlaces = 6;

// The significant digits of a rounded magnitude: digits[0] stands at
// 10^exponent and is '0' only for zero; positions below the last digit are
// zeros (trailing zeros are dropped).
struct RoundedDigits {
  char digits[kDigitTextBytes];
  int count;  // at least 1
  int exponent;
};

void DropTrailingZeroDigits(RoundedDigits& d) {
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
}

void SetZeroDigits(RoundedDigits& d) {
  d.digits[0] = '0';
  d.count = 1;
  d.exponent = 0;
}

int CappedPlaces(int64_t places) {
  if (places < 0) return 0;
  return places > kExactPlacesLimit ? kExactPlacesLimit : static_cast<int>(places);
}

// The text of the magnitude rounded by to_chars, written into the digit
// buffer; its length, or -1 with the digits of zero when it does not fit
// (which cannot happen: the buffer holds the longest text).
int RoundedText(double magnitude, int64_t places, std::chars_format form, RoundedDigits& d) {
  const auto result =
      std::to_chars(d.digits, d.digits + kDigitTextBytes, magnitude, form, CappedPlaces(places));
  if (result.ec != std::errc()) {
    SetZeroDigits(d);
    return -1;
  }
  return static_cast<int>(result.ptr - d.digits);
}

// The exponent of a to_chars text "d.ddde+XX" from its letter e onwards.
int ExponentOfText(const char* letter, const char* end) {
  bool negative = false;
  int exponent = 0;
  for (const char* p = letter + 1; p < end; ++p) {
    if (*p == '-') negative = true;
    if (*p >= '0' && *p <= '9') exponent = exponent * 10 + (*p - '0');
  }
  return negative ? -exponent : exponent;
}

// The magnitude rounded to `places` digits after its first significant one.
// to_chars writes "d.ddde+XX", which is then compacted in place.
void RoundToSignificantPlaces(double magnitude, int64_t places, RoundedDigits& d) {
  const int length = RoundedText(magnitude, places, std::chars_format::scientific, d);
  if (length < 0) return;
  char* text = d.digits;
  const char* end = text + length;
  const char* p = text;
  d.count = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') text[d.count++] = *p;
  }
  d.exponent = ExponentOfText(p, end);
  DropTrailingZeroDigits(d);
}

// The magnitude rounded to `places` digits after the point; to_chars writes
// "iii.fff" (a single integer digit 0 below 1), whose point and leading
// zeros are then squeezed out in place.
void RoundToFixedPlaces(double magnitude, int64_t places, RoundedDigits& d) {
  const int length = RoundedText(magnitude, places, std::chars_format::fixed, d);
  if (length < 0) return;
  char* text = d.digits;
  const char* point = static_cast<const char*>(std::memchr(text, '.', static_cast<size_t>(length)));
  const int integerDigits = point != nullptr ? static_cast<int>(point - text) : length;
  const int fractionDigits = point != nullptr ? length - integerDigits - 1 : 0;
  if (integerDigits > 1 || text[0] != '0') {
    std::memmove(text + integerDigits, text + integerDigits + 1,
                 static_cast<size_t>(fractionDigits));
    d.count = integerDigits + fractionDigits;
    d.exponent = integerDigits - 1;
  } else {
    const char* fraction = text + 2;
    int zeros = 0;
    while (zeros < fractionDigits && fraction[zeros] == '0') ++zeros;
    if (zeros == fractionDigits) {
      SetZeroDigits(d);
      return;
    }
    d.count = fractionDigits - zeros;
    std::memmove(text, fraction + zeros, static_cast<size_t>(d.count));
    d.exponent = -1 - zeros;
  }
  DropTrailingZeroDigits(d);
}

// The exponent of the value before rounding: that of its shortest text, the
// decimal that reads back as it (0 for zero). The exact binary value of a
// double that is the nearest to a power of ten can lie just below that
// power: 1e-20 is 9.99999999999999945e-21, yet its exponent is -20.
int ShortestExponent(double magnitude) {
  char text[32];
  const auto result =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
  if (result.ec != std::errc()) return 0;
  const char* letter =
      static_cast<const char*>(std::memchr(text, 'e', static_cast<size_t>(result.ptr - text)));
  return letter != nullptr ? ExponentOfText(letter, result.ptr) : 0;
}

// The exponent to write for digits rounded from the magnitude's first
// digit: the value's own, so that a rounding that carries leaves a mantissa
// of 10 (9.9999 to two places is 10.00e0); one lower when the value lies
// below the power its shortest text names and the digits show it (1e-20 to
// seventeen places is 9.99999999999999945e-21). Only a rounding that ends
// in the lone digit 1 can have carried; other digits stand at their own
// exponent.
int ExponentBeforeRounding(double magnitude, const RoundedDigits& d) {
  if (d.count != 1 || d.digits[0] != '1') return d.exponent;
  const int shortest = ShortestExponent(magnitude);
  return d.exponent < shortest ? d.exponent : shortest;
}

char DigitAt(const RoundedDigits& d, int64_t position) {
  const int64_t index = d.exponent - position;
  return index >= 0 && index < d.count ? d.digits[index] : '0';
}

// What FormatDouble writes after the sign: the digits divided by
// 10^exponent (0 in fixed form), fractionDigits of them after the point,
// then the exponent text in exponent form.
struct DigitLayout {
  char conversion;  // P becomes n outside the SI prefixes
  bool upperCase;
  bool exponentForm;
  int exponent;
  int64_t fractionDigits;
};

// The integer part (at least one digit), then the point and the fraction
// digits, as far as the buffer has room.
void WriteDigits(TextSink& sink, const RoundedDigits& d, const DigitLayout& layout,
                 bool alternate) {
  const int scale = layout.exponent;
  for (int64_t p = d.exponent > scale ? d.exponent : scale; p >= scale && HasRoom(sink, 1); --p) {
    Put(sink, DigitAt(d, p));
  }
  if (layout.fractionDigits > 0 || alternate) Put(sink, '.');
  for (int64_t i = 1; i <= layout.fractionDigits && HasRoom(sink, 1); ++i) {
    Put(sink, DigitAt(d, scale - i));
  }
}

void LeaveSiRangeIfNeeded(DigitLayout& layout) {
  if (layout.conversion == 'P' && (layout.exponent < -24 || layout.exponent > 24)) {
    layout.conversion = 'n';
    layout.upperCase = false;
  }
}

// floor(log10(magnitude)) as a double estimates it, and the magnitude
// scaled by that power: the mantissa on which g, k and K count their
// fraction digits.
int EstimatedExponent(double magnitude, double* mantissa) {
  int exponent = DecimalExponent(magnitude);
  *mantissa = ScaleToMantissa(magnitude, exponent);
  if (*mantissa > 0 && *mantissa < 1) {
    // log10 rounded up to the next power of ten just below it.
    --exponent;
    *mantissa = ScaleToMantissa(magnitude, exponent);
  }
  return exponent;
}

int EngineeringExponent(int exponent) { return exponent - FloorModulo(exponent, 3); }

// e, and f above 1e18: one digit before the point. The exponent is the
// value's own; a rounding that carries leaves the mantissa 10 (9.96 to no
// places is 10e0), as the exponent was chosen before the digits were.
void LayOutScientific(double magnitude, int precision, RoundedDigits& d, DigitLayout& layout) {
  RoundToSignificantPlaces(magnitude, precision, d);
  layout.exponentForm = true;
  layout.exponent = ExponentBeforeRounding(magnitude, d);
  layout.fractionDigits = precision;
}

// n and P: the value's exponent lowered to a multiple of 3 and precision
// places after the point, so the digits are rounded at a place that depends
// on the exponent of the first digit. A value below the power of ten its
// shortest text names is rounded again when its digits show it. A carry
// leaves the mantissa 1000 (999.9999 with two places is 1000.00e0).
void LayOutEngineering(double magnitude, int precision, RoundedDigits& d, DigitLayout& layout) {
  int first = ShortestExponent(magnitude);
  RoundToSignificantPlaces(magnitude, int64_t{first - EngineeringExponent(first)} + precision, d);
  if (d.exponent < first) {
    first = d.exponent;
    RoundToSignificantPlaces(magnitude, int64_t{first - EngineeringExponent(first)} + precision, d);
  }
  layout.exponentForm = true;
  layout.exponent = EngineeringExponent(first);
  LeaveSiRangeIfNeeded(layout);
  layout.fractionDigits = precision;
}

// Fraction digits of g, k and K before trimming (none for the letters
// FormatDouble does not know): up to six places the count stops as soon as
// the rest of the mantissa is within about 1e-6 of a whole number.
int64_t GeneralFractionDigits(char conversion, double magnitude, bool exponentForm, int precision) {
  if (!TrimsTrailingZeros(conversion)) return 0;
  if (precision > kSixPlaces) return precision;
  double mantissa = magnitude;
  if (exponentForm) EstimatedExponent(magnitude, &mantissa);
  double fraction = mantissa - std::floor(mantissa);
  int count = 0;
  // Each step moves the lowest set bit of the fraction up by at least one,
  // so the fraction reaches 0 after a bounded number of steps.
  while (count < precision && fraction > 1e-6 && fraction < 0.999999) {
    fraction *= 10;
    fraction -= std::floor(fraction);
    ++count;
  }
  return count;
}

// Fraction digits left when trailing zeros are dropped. A zero units digit
// goes too, and the count ends at -1 (written like 0): the mantissa 10 of a
// carry, or a fixed 120. The shortest-text choice of k and K counts it so.
int64_t TrimmedFractionDigits(const RoundedDigits& d, int exponent, int64_t fractionDigits) {
  const int64_t lastPosition = int64_t{d.exponent} - (d.count - 1);
  const int64_t needed = exponent - lastPosition;
  if (needed < -1) return -1;
  return needed < fractionDigits ? needed : fractionDigits;
}

int ExponentTextLength(int exponent) {
  return exponent >= -9 && exponent <= 9 ? 1 : 2;
}

// k and K: fixed point, exponent form or an integer mantissa, by length.
// The fixed text is rounded again from the magnitude at its own places.
void ChooseShortestText(double magnitude, RoundedDigits& d, DigitLayout& layout) {
  const int e = layout.exponent;
  const int f = static_cast<int>(layout.fractionDigits);
  const int fixedLength = e >= f ? e : (e >= 0 ? f + 1 : f - e + 1);
  const int exponentLength = f + 2 + (e < 0 ? 1 : 0) + ExponentTextLength(e);
  const int integerExponent = e - f;
  const int integerLength =
      f + 1 + (integerExponent < 0 ? 1 : 0) + ExponentTextLength(integerExponent);
  const int preference = layout.conversion == 'K' ? 1 : 0;
  if (fixedLength - preference <= exponentLength && fixedLength - preference <= integerLength) {
    layout.exponentForm = false;
    layout.exponent = 0;
    layout.fractionDigits = f >= e ? f - e : 0;
    RoundToFixedPlaces(magnitude, layout.fractionDigits, d);
  } else if (integerLength < exponentLength) {
    layout.exponent = integerExponent;
    layout.fractionDigits = 0;
  }
}

// g, k, K and the letters FormatDouble does not know.
void LayOutGeneral(double magnitude, char conversion, int precision, RoundedDigits& d,
                   DigitLayout& layout) {
  layout.exponentForm = UsesExponentForm(conversion, magnitude);
  int64_t fractionDigits =
      GeneralFractionDigits(conversion, magnitude, layout.exponentForm, precision);
  if (layout.exponentForm) {
    RoundToSignificantPlaces(magnitude, fractionDigits, d);
    layout.exponent = ExponentBeforeRounding(magnitude, d);
  } else {
    RoundToFixedPlaces(magnitude, fractionDigits, d);
    layout.exponent = 0;
  }
  if (TrimsTrailingZeros(conversion)) {
    fractionDigits = TrimmedFractionDigits(d, layout.exponent, fractionDigits);
  }
  layout.fractionDigits = fractionDigits;
  if (ChoosesShortestText(conversion)) ChooseShortestText(magnitude, d, layout);
}

DigitLayout LayOutDigits(double magnitude, char conversion, int precision, bool upperCase,
                         RoundedDigits& d) {
  DigitLayout layout = {conversion, upperCase, false, 0, 0};
  if (conversion == 'e' || (conversion == 'f' && UsesExponentForm(conversion, magnitude))) {
    LayOutScientific(magnitude, precision, d, layout);
  } else if (conversion == 'f') {
    RoundToFixedPlaces(magnitude, precision, d);
    layout.fractionDigits = precision;
  } else if (IsEngineering(conversion)) {
    LayOutEngineering(magnitude, precision, d, layout);
  } else {
    LayOutGeneral(magnitude, conversion, precision, d, layout);
  }
  return layout;
}

// ---------------------------------------------------------------------------
// FormatDouble: writing

char SiPrefixLetter(int exponent) {
  if (exponent > 0) return "kMGTPEZY"[exponent / 3 - 1];
  if (exponent < 0) return "munpfazy"[-exponent / 3 - 1];
  return '\0';
}

// " k" for the SI form, else "e-12" / "E5"; returns the length.
int BuildExponentText(char* text, const DigitLayout& layout, bool siSuffix) {
  int length = 0;
  if (siSuffix) {
    text[length++] = ' ';
    char letter = SiPrefixLetter(layout.exponent);
    if (letter != '\0') text[length++] = letter;
    return length;
  }
  text[length++] = layout.upperCase ? 'E' : 'e';
  if (layout.exponent < 0) text[length++] = '-';
  int magnitude = layout.exponent < 0 ? -layout.exponent : layout.exponent;
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) text[length++] = digits[--count];
  return length;
}

// End of the integer part written since entry: the first '.', else the end.
int IntegerPartEnd(const TextSink& sink, int entry) {
  for (int i = entry; i < sink.position; ++i) {
    if (sink.buffer[i] == '.') return i;
  }
  return sink.position;
}

// The exponent is always written whole: fraction digits make room for it,
// and a number whose integer part cannot stay whole becomes "x".
void WriteExponent(TextSink& sink, const DigitLayout& layout, int entry,
                   bool alternate) {
  char text[16];
  bool siSuffix = layout.conversion == 'P';
  int length = BuildExponentText(text, layout, siSuffix);
  if (siSuffix && !HasRoom(sink, length)) {
    length = BuildExponentText(text, layout, false);
  }
  if (!HasRoom(sink, length)) {
    int64_t cut = static_cast<int64_t>(sink.size) - 1 - length;
    if (cut < IntegerPartEnd(sink, entry)) {
      sink.position = entry;
      Put(sink, 'x');
      return;
    }
    sink.position = static_cast<int>(cut);
    if (!alternate && sink.position > entry &&
        sink.buffer[sink.position - 1] == '.') {
      --sink.position;
    }
  }
  for (int i = 0; i < length; ++i) Put(sink, text[i]);
}

bool IsLeadingSign(char c) { return c == '-' || c == '+' || c == ' '; }

// Left-aligned fields get blanks after the text as far as the buffer allows;
// right-aligned ones only when the padded field and two more bytes fit.
void PadToWidth(TextSink& sink, int entry, int width, bool leftAlign,
                bool zero) {
  if (entry < 0 || sink.position < entry) return;
  int64_t length = sink.position - entry;
  int64_t pad = static_cast<int64_t>(width) - length;
  if (pad <= 0) return;
  if (leftAlign) {
    PutRepeated(sink, ' ', pad);
    return;
  }
  if (static_cast<int64_t>(entry) + width + 2 > sink.size) return;
  char* field = sink.buffer + entry;
  std::memmove(field + pad, field, static_cast<size_t>(length));
  int64_t fillStart = 0;
  if (zero && length > 0 && IsLeadingSign(field[pad])) {
    field[0] = field[pad];
    fillStart = 1;
  }
  std::memset(field + fillStart, zero ? '0' : ' ', static_cast<size_t>(pad));
  sink.position = entry + width;
}

void WriteNonFinite(char* buffer, int size, int& position, double value,
                    const NumberFormat& format) {
  const bool upperCase = format.upperCase;
  const char* text;
  if (std::isnan(value)) {
    text = upperCase ? "NaN" : "nan";
  } else if (value < 0) {
    text = upperCase ? "-Inf" : "-inf";
  } else if (format.plus) {
    text = upperCase ? "+Inf" : "+inf";
  } else if (format.space) {
    text = upperCase ? " Inf" : " inf";
  } else {
    text = upperCase ? "Inf" : "inf";
  }
  int length = TextLength(text);
  int pad = format.width > length ? format.width - length : 0;
  if (!format.leftAlign) AppendRepeatedChar(position, pad, buffer, ' ', size);
  AppendText(text, position, size, buffer);
  if (format.leftAlign) AppendRepeatedChar(position, pad, buffer, ' ', size);
}

// ---------------------------------------------------------------------------
// Integer writers

// Digits of value in base 2, 8, 10 or 16, most significant first; none for 0.
int UnsignedDigits(uint64_t value, unsigned base, bool upperCase,
                   char* digits) {
  const char* alphabet = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  char reversed[64];
  int count = 0;
  while (value != 0) {
    reversed[count++] = alphabet[value % base];
    value /= base;
  }
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

struct IntegerField {
  char sign;           // '\0' for none
  const char* prefix;  // "" for none
  const char* digits;
  int digitCount;
  int minimumDigits;
  int width;
  bool leftAlign;
};

void WriteIntegerField(TextSink& sink, const IntegerField& field) {
  int64_t zeros = field.minimumDigits > field.digitCount
                      ? static_cast<int64_t>(field.minimumDigits) -
                            field.digitCount
                      : 0;
  int64_t length = (field.sign != '\0' ? 1 : 0) + TextLength(field.prefix) +
                   zeros + field.digitCount;
  int64_t pad = field.width > length ? field.width - length : 0;
  if (!field.leftAlign) PutRepeated(sink, ' ', pad);
  if (field.sign != '\0') Put(sink, field.sign);
  PutText(sink, field.prefix);
  PutRepeated(sink, '0', zeros);
  for (int i = 0; i < field.digitCount; ++i) Put(sink, field.digits[i]);
  if (field.leftAlign) PutRepeated(sink, ' ', pad);
}

void WriteDecimal(char* buffer, int& position, int size, const IntegerFormat& format,
                  uint64_t magnitude, bool negative) {
  TextSink sink = {buffer, size, position};
  char digits[24];
  IntegerField field = {};
  field.sign = negative ? '-' : (format.plus ? '+' : (format.space ? ' ' : '\0'));
  field.prefix = "";
  field.digits = digits;
  field.digitCount = UnsignedDigits(magnitude, 10, false, digits);
  field.minimumDigits = format.minimumDigits;
  field.width = format.width;
  field.leftAlign = format.leftAlign;
  WriteIntegerField(sink, field);
  position = sink.position;
}

// Magnitude of a signed value, computed without overflow.
uint64_t SignedMagnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value)
                   : static_cast<uint64_t>(value);
}

// ---------------------------------------------------------------------------
// Conversions of doubles to integers (every case explicit)

int32_t RoundToInt32(double value) {
  if (!std::isfinite(value)) return INT32_MIN;
  const double rounded = RoundHalfUp(value);
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

// Negative values as 32-bit two's complement.
uint32_t RoundModulo2To32(double value) { return DoubleToUInt32Wrap(RoundHalfUp(value)); }

int64_t TruncateToInt64(double value) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (std::isnan(value) || value >= kTwoTo63 || value < -kTwoTo63) {
    return INT64_MIN;
  }
  return static_cast<int64_t>(value);
}

// ---------------------------------------------------------------------------
// FormatNumberWithPattern

constexpr int kPatternBufferSize = 20;

struct PatternConversion {
  bool leftAlign = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int width = 0;
  int precision = 0;
  bool hasPrecision = false;
};

// Decimal digits at index, capped well beyond any field that fits.
int ReadPatternNumber(const char* pattern, int length, int& index) {
  constexpr int kCap = 1000000;
  int value = 0;
  while (index < length && pattern[index] >= '0' && pattern[index] <= '9') {
    if (value < kCap) value = value * 10 + (pattern[index] - '0');
    ++index;
  }
  return value;
}

void WritePatternConversion(char* buffer, int& position, char letter,
                            const PatternConversion& field, double value) {
  bool upperCase = letter >= 'A' && letter <= 'Z';
  char lower = upperCase ? static_cast<char>(letter - 'A' + 'a') : letter;
  int minimumDigits = field.hasPrecision ? field.precision : 1;
  switch (lower) {
    case 'e':
    case 'f':
    case 'g':
    case 'k':
    case 'n':
    case 'p':
      FormatDouble(buffer, position, kPatternBufferSize,
                   NumberFormat{.conversion = lower == 'p' ? 'P' : lower,
                                .precision = field.hasPrecision ? field.precision : 3,
                                .width = field.width,
                                .leftAlign = field.leftAlign,
                                .upperCase = upperCase,
                                .plus = field.plus,
                                .space = field.space,
                                .zero = field.zero,
                                .alternate = field.alternate},
                   value);
      return;
    case 'd':
    case 'i':
    case 'u':
      FormatInt64Decimal(buffer, position, kPatternBufferSize,
                         IntegerFormat{.width = field.width,
                                       .minimumDigits = minimumDigits,
                                       .leftAlign = field.leftAlign,
                                       .plus = field.plus,
                                       .space = field.space,
                                       .isUnsigned = lower == 'u'},
                         TruncateToInt64(value));
      return;
    case 'x':
      FormatHex(buffer, position, kPatternBufferSize,
                IntegerFormat{.width = field.width,
                              .minimumDigits = minimumDigits,
                              .leftAlign = field.leftAlign,
                              .upperCase = upperCase},
                static_cast<uint64_t>(TruncateToInt64(value)));
      return;
    case 'o':
      FormatOctal(buffer, position,
                  static_cast<uint64_t>(TruncateToInt64(value)), field.width,
                  field.leftAlign, false, kPatternBufferSize, minimumDigits);
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// ParseDouble

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Significant digits of a decimal number as 0.d1d2d3... x 10^exponent.
// Beyond kMaxDigits digits only whether a non-zero digit was dropped is kept,
// which is enough for correct rounding (a halfway case between two doubles
// has fewer than 770 significant digits).
struct SignificantDigits {
  static constexpr int kMaxDigits = 800;
  char digits[kMaxDigits];
  int count = 0;
  bool droppedNonZero = false;
  int64_t exponent = 0;

  void Keep(char c) {
    if (count < kMaxDigits) {
      digits[count++] = c;
    } else if (c != '0') {
      droppedNonZero = true;
    }
  }
  void AddIntegerDigit(char c) {
    if (count == 0 && c == '0') return;
    Keep(c);
    ++exponent;
  }
  void AddFractionDigit(char c) {
    if (count == 0 && c == '0') {
      --exponent;
      return;
    }
    Keep(c);
  }
};

double ConvertDecimal(const SignificantDigits& number, int64_t exponent) {
  if (number.count == 0) return 0.0;
  // Far beyond the range of doubles either way, whatever the digits.
  constexpr int64_t kExponentLimit = 100000;
  int64_t total = number.exponent + exponent;
  if (total > kExponentLimit) total = kExponentLimit;
  if (total < -kExponentLimit) total = -kExponentLimit;

  char text[SignificantDigits::kMaxDigits + 32];
  int length = 0;
  text[length++] = '0';
  text[length++] = '.';
  std::memcpy(text + length, number.digits, static_cast<size_t>(number.count));
  length += number.count;
  if (number.droppedNonZero) text[length++] = '1';
  text[length++] = 'e';
  std::to_chars_result written =
      std::to_chars(text + length, text + sizeof text, total);
  length = static_cast<int>(written.ptr - text);

  double value = 0.0;
  std::from_chars_result parsed =
      std::from_chars(text, text + length, value, std::chars_format::general);
  if (parsed.ec == std::errc::result_out_of_range) {
    return total > 0 ? HUGE_VAL : 0.0;
  }
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public writers

void FormatDouble(char* buffer, int& position, int size, const NumberFormat& format, double value) {
  if (buffer == nullptr || position < 0) return;
  const int precision = format.precision < 0 ? 0 : format.precision;
  if (!std::isfinite(value)) {
    WriteNonFinite(buffer, size, position, value, format);
    return;
  }
  TextSink sink = {buffer, size, position};
  int entry = position;
  if (value < 0) {
    Put(sink, '-');
  } else if (format.plus) {
    Put(sink, '+');
  } else if (format.space) {
    Put(sink, ' ');
  }
  RoundedDigits digits;
  const DigitLayout layout =
      LayOutDigits(std::fabs(value), format.conversion, precision, format.upperCase, digits);
  WriteDigits(sink, digits, layout, format.alternate);
  if (layout.exponentForm) WriteExponent(sink, layout, entry, format.alternate);
  PadToWidth(sink, entry, format.width, format.leftAlign, format.zero);
  position = sink.position;
}

int64_t LeastDoubleTextLength(char conversion, int precision, int width, bool alternate) {
  int64_t digits = 1;
  const bool exactPlaces = conversion == 'f' || conversion == 'e' || IsEngineering(conversion);
  if (exactPlaces && precision > 0) {
    digits += 1 + int64_t{precision};
  } else if (alternate) {
    digits += 1;
  }
  return width > digits ? width : digits;
}

void FormatComplex(char* buffer, int& position, int size, const ComplexFormat& format, double real,
                   double imaginary) {
  if (buffer == nullptr) return;
  const int width = format.width < 0 ? 0 : format.width;
  const bool leftAlign = format.leftAlign;
  int start = position;
  const NumberFormat part{.conversion = format.conversion,
                          .precision = format.precision,
                          .width = leftAlign ? 0 : (width - 2) / 2};
  FormatDouble(buffer, position, size, part, real);
  // An infinite or NaN real part absorbs any sum: its imaginary part is
  // shown whenever it is not 0.
  bool showImaginary = std::isnan(imaginary) ||
                       (imaginary != 0 && (real + imaginary != real || !std::isfinite(real)));
  if (!showImaginary) {
    int64_t pad = static_cast<int64_t>(start) + width - position;
    if (pad > 0) {
      AppendRepeatedChar(position, static_cast<int>(pad), buffer, ' ', size);
    }
    return;
  }
  if (static_cast<int64_t>(size) - position < 4) return;
  if (!leftAlign) AppendRepeatedChar(position, 1, buffer, ' ', size);
  AppendRepeatedChar(position, 1, buffer, imaginary < 0 ? '-' : '+', size);
  if (!leftAlign && width % 2 == 1) {
    AppendRepeatedChar(position, 1, buffer, ' ', size);
  }
  // One byte less so that the unit letter always fits.
  FormatDouble(buffer, position, size - 1, part, std::fabs(imaginary));
  AppendRepeatedChar(position, 1, buffer, format.unit == 'j' ? 'j' : 'i', size);
}

void FormatInt32Decimal(char* buffer, int& position, int size, const IntegerFormat& format,
                        int32_t value) {
  const bool isUnsigned = format.isUnsigned;
  uint64_t magnitude = isUnsigned ? static_cast<uint32_t>(value)
                                  : SignedMagnitude(value);
  WriteDecimal(buffer, position, size, format, magnitude, !isUnsigned && value < 0);
}

void FormatInt64Decimal(char* buffer, int& position, int size, const IntegerFormat& format,
                        int64_t value) {
  const bool isUnsigned = format.isUnsigned;
  uint64_t magnitude = isUnsigned ? static_cast<uint64_t>(value)
                                  : SignedMagnitude(value);
  WriteDecimal(buffer, position, size, format, magnitude, !isUnsigned && value < 0);
}

void FormatHex(char* buffer, int& position, int size, const IntegerFormat& format, uint64_t value) {
  TextSink sink = {buffer, size, position};
  char digits[24];
  IntegerField field = {};
  field.prefix = format.prefix && value != 0 ? "0x" : "";
  field.digits = digits;
  field.digitCount = UnsignedDigits(value, 16, format.upperCase, digits);
  field.minimumDigits = format.minimumDigits;
  field.width = format.width;
  field.leftAlign = format.leftAlign;
  WriteIntegerField(sink, field);
  position = sink.position;
}

void FormatOctal(char* buffer, int& position, uint64_t value, int width,
                 bool leftAlign, bool alternate, int size, int minimumDigits) {
  TextSink sink = {buffer, size, position};
  char digits[28];
  IntegerField field = {};
  field.prefix = "";
  field.digits = digits;
  int offset = alternate && value != 0 ? 1 : 0;
  digits[0] = '0';
  field.digitCount = offset + UnsignedDigits(value, 8, false, digits + offset);
  field.minimumDigits = minimumDigits;
  field.width = width;
  field.leftAlign = leftAlign;
  WriteIntegerField(sink, field);
  position = sink.position;
}

void FormatBinary(char* buffer, int& position, uint64_t value, int width,
                  int size) {
  TextSink sink = {buffer, size, position};
  char digits[64];
  IntegerField field = {};
  field.prefix = value != 0 ? "0b" : "";
  field.digits = digits;
  field.digitCount = UnsignedDigits(value, 2, false, digits);
  field.minimumDigits = 1;
  field.width = width;
  field.leftAlign = false;
  WriteIntegerField(sink, field);
  position = sink.position;
}

void FormatNumberByConversion(char* buffer, int& position, int precision,
                              char conversion, double value, int size) {
  bool integerLetter = conversion == 'd' || conversion == 'x' ||
                       conversion == 'X' || conversion == 'o';
  if (integerLetter && !std::isfinite(value)) conversion = 'g';
  switch (conversion) {
    case 'd':
    case 'i':
      FormatInt32Decimal(buffer, position, size, IntegerFormat{.leftAlign = true},
                         RoundToInt32(value));
      return;
    case 'x':
    case 'X':
      FormatHex(buffer, position, size,
                IntegerFormat{.leftAlign = true, .upperCase = conversion == 'X'},
                RoundModulo2To32(value));
      return;
    case 'o':
      FormatOctal(buffer, position, RoundModulo2To32(value), 0, true, false,
                  size, 1);
      return;
    case 'e':
    case 'f':
    case 'g':
    case 'k':
    case 'n':
    case 'P':
      FormatDouble(
          buffer, position, size,
          NumberFormat{.conversion = conversion, .precision = precision, .leftAlign = true}, value);
      return;
    case 'E':
    case 'F':
    case 'G':
    case 'N':
      FormatDouble(buffer, position, size,
                   NumberFormat{.conversion = static_cast<char>(conversion - 'A' + 'a'),
                                .precision = precision,
                                .leftAlign = true,
                                .upperCase = true},
                   value);
      return;
    case 'K':
      FormatDouble(
          buffer, position, size,
          NumberFormat{
              .conversion = 'K', .precision = precision, .leftAlign = true, .upperCase = true},
          value);
      return;
    default:
      return;
  }
}

void FormatNumberWithPattern(char* buffer, int& position, const char* pattern,
                             int patternLength, double value) {
  if (buffer == nullptr || pattern == nullptr || position < 0) return;
  int length = patternLength < 0 ? TextLength(pattern) : patternLength;
  int index = 0;
  while (index < length && position < kPatternBufferSize - 1) {
    char c = pattern[index++];
    if (c != '%') {
      buffer[position++] = c;
      continue;
    }
    if (index >= length) return;
    if (pattern[index] == '%') {
      buffer[position++] = '%';
      ++index;
      continue;
    }
    PatternConversion field;
    for (; index < length; ++index) {
      char flag = pattern[index];
      if (flag == '-') {
        field.leftAlign = true;
      } else if (flag == '+') {
        field.plus = true;
      } else if (flag == '#') {
        field.alternate = true;
      } else if (flag == ' ') {
        field.space = true;
      } else {
        break;
      }
    }
    if (index < length && pattern[index] == '0') field.zero = true;
    field.width = ReadPatternNumber(pattern, length, index);
    if (index < length && pattern[index] == '.') {
      ++index;
      field.precision = ReadPatternNumber(pattern, length, index);
      field.hasPrecision = true;
    }
    if (index >= length) return;
    WritePatternConversion(buffer, position, pattern[index++], field, value);
  }
}

// ---------------------------------------------------------------------------
// Parsing

bool ParseDouble(const char* text, int length, double& result) {
  if (text == nullptr) return false;
  int end = length < 0 ? TextLength(text) : length;
  int index = 0;
  while (index < end && (text[index] == ' ' || text[index] == '\t')) ++index;
  bool negative = false;
  if (index < end && (text[index] == '-' || text[index] == '+')) {
    negative = text[index] == '-';
    ++index;
  }
  if (index >= end || !(IsDecimalDigit(text[index]) || text[index] == '.')) {
    return false;
  }
  SignificantDigits number;
  for (; index < end && IsDecimalDigit(text[index]); ++index) {
    number.AddIntegerDigit(text[index]);
  }
  if (index < end && text[index] == '.') {
    for (++index; index < end && IsDecimalDigit(text[index]); ++index) {
      number.AddFractionDigit(text[index]);
    }
  }
  int64_t exponent = 0;
  if (index < end && (text[index] == 'e' || text[index] == 'E')) {
    ++index;
    bool negativeExponent = false;
    if (index < end && (text[index] == '-' || text[index] == '+')) {
      negativeExponent = text[index] == '-';
      ++index;
    }
    constexpr int64_t kExponentCap = 1000000000;
    for (; index < end && IsDecimalDigit(text[index]); ++index) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (text[index] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  double magnitude = ConvertDecimal(number, exponent);
  result = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace kx
