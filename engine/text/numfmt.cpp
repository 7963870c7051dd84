// Number formatting and parsing. FormatDouble produces its digits with floor,
// fmod, log10 and pow on doubles (the rounding increment is added in binary,
// so 2.25 to one place is 2.2); the integer writers use 64-bit division.
// ParseDouble scans the number's extent itself and leaves the decimal-to-
// binary conversion to std::from_chars, which rounds correctly.
#include "engine/text/numfmt.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "engine/text/strutil.h"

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
// FormatDouble: choice of form, exponent, fraction digits and rounding

double PowerOfTen(int exponent) { return std::pow(10.0, exponent); }

bool IsEngineering(char conversion) {
  return conversion == 'n' || conversion == 'P';
}

bool AlwaysExponentForm(char conversion) {
  return conversion == 'e' || conversion == 'k' || conversion == 'K' ||
         IsEngineering(conversion);
}

bool HasExactFractionDigits(char conversion) {
  return conversion == 'f' || conversion == 'e' || IsEngineering(conversion);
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

// floor(log10(magnitude)), lowered to a multiple of step; 0 for zero.
int DecimalExponent(double magnitude, int step) {
  if (magnitude == 0) return 0;
  // log10 of a finite positive double lies within [-324, 309].
  int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
  return exponent - FloorModulo(exponent, step);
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

// Fraction digits to write: the precision for f, e, n and P; for g, k and K
// fewer when the remaining digits are all zeros or all nines to about six
// places; none for other letters.
int CountFractionDigits(char conversion, double mantissa, int precision) {
  if (HasExactFractionDigits(conversion)) return precision;
  if (!TrimsTrailingZeros(conversion)) return 0;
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

double RoundingIncrement(int fractionDigits) {
  return 0.5 * PowerOfTen(-fractionDigits);
}

// Drops trailing zero digits of the rounded value; may end at -1, which
// writes like 0.
int TrimTrailingZeros(double rounded, int fractionDigits) {
  double digits = std::floor(rounded * PowerOfTen(fractionDigits));
  while (fractionDigits >= 0 && std::fmod(digits, 10.0) == 0) {
    digits = std::floor(digits / 10);
    --fractionDigits;
  }
  return fractionDigits;
}

// What FormatDouble writes after the sign.
struct DigitLayout {
  char conversion;     // P becomes n outside the SI prefixes
  bool upperCase;
  bool exponentForm;
  int exponent;
  int fractionDigits;  // -1 writes like 0
  double value;        // rounded value whose digits are written
};

void LeaveSiRangeIfNeeded(DigitLayout& layout) {
  if (layout.conversion == 'P' &&
      (layout.exponent < -24 || layout.exponent > 24)) {
    layout.conversion = 'n';
    layout.upperCase = false;
  }
}

int ExponentTextLength(int exponent) {
  return exponent >= -9 && exponent <= 9 ? 1 : 2;
}

// k and K: fixed point, exponent form or an integer mantissa, by length.
void ChooseShortestText(DigitLayout& layout, double magnitude) {
  int d = layout.exponent;
  int f = layout.fractionDigits;
  int fixedLength = d >= f ? d : (d >= 0 ? f + 1 : f - d + 1);
  int exponentLength = f + 2 + (d < 0 ? 1 : 0) + ExponentTextLength(d);
  int integerExponent = d - f;
  int integerLength = f + 1 + (integerExponent < 0 ? 1 : 0) +
                      ExponentTextLength(integerExponent);
  int preference = layout.conversion == 'K' ? 1 : 0;
  if (fixedLength - preference <= exponentLength &&
      fixedLength - preference <= integerLength) {
    layout.exponentForm = false;
    layout.fractionDigits = f >= d ? f - d : 0;
    layout.value = magnitude + RoundingIncrement(layout.fractionDigits);
  } else if (integerLength < exponentLength) {
    layout.value *= PowerOfTen(f);
    layout.fractionDigits = 0;
    layout.exponent = integerExponent;
  }
}

DigitLayout LayOutDigits(double magnitude, char conversion, int precision,
                         bool upperCase, bool forceFixed) {
  DigitLayout layout = {conversion, upperCase, false, 0, 0, magnitude};
  layout.exponentForm = !forceFixed && UsesExponentForm(conversion, magnitude);
  int step = IsEngineering(conversion) ? 3 : 1;
  double mantissa = magnitude;
  if (layout.exponentForm) {
    layout.exponent = DecimalExponent(magnitude, step);
    mantissa = ScaleToMantissa(magnitude, layout.exponent);
    if (mantissa > 0 && mantissa < 1) {
      // log10 rounded up to the next power of ten just below it.
      layout.exponent -= step;
      mantissa = ScaleToMantissa(magnitude, layout.exponent);
    }
    LeaveSiRangeIfNeeded(layout);
  }
  int fractionDigits =
      CountFractionDigits(layout.conversion, mantissa, precision);
  double rounded = mantissa + RoundingIncrement(fractionDigits);
  if (layout.exponentForm) {
    double limit = step == 3 ? 1000.0 : 10.0;
    if (rounded >= limit) {
      // The carry reached the next power: renormalise. With g the rounded
      // value may now lie in the fixed range (0.1), which g writes fixed.
      if (conversion == 'g' && precision >= 1 &&
          layout.exponent + step == -1) {
        return LayOutDigits(magnitude, conversion, precision, upperCase, true);
      }
      rounded /= limit;
      layout.exponent += step;
      LeaveSiRangeIfNeeded(layout);
    }
  }
  if (TrimsTrailingZeros(layout.conversion)) {
    fractionDigits = TrimTrailingZeros(rounded, fractionDigits);
  }
  layout.fractionDigits = fractionDigits;
  layout.value = rounded;
  if (ChoosesShortestText(layout.conversion)) {
    ChooseShortestText(layout, magnitude);
  }
  return layout;
}

// ---------------------------------------------------------------------------
// FormatDouble: writing

char DigitChar(double digit) {
  int value = digit >= 9 ? 9 : (digit > 0 ? static_cast<int>(digit) : 0);
  return static_cast<char>('0' + value);
}

void WriteIntegerDigits(TextSink& sink, double value) {
  if (!(value >= 1)) {
    Put(sink, '0');
    return;
  }
  constexpr int kMaxDigits = 310;  // 10^309 is already infinite
  int count = 1;
  while (count < kMaxDigits && PowerOfTen(count) <= value) ++count;
  for (int i = 0; i < count && HasRoom(sink, 1); ++i) {
    Put(sink, DigitChar(std::fmod(
                  std::floor(value / PowerOfTen(count - 1 - i)), 10.0)));
  }
}

void WriteFractionDigits(TextSink& sink, double value, int count) {
  double fraction = value - std::floor(value);
  for (int i = 0; i < count && HasRoom(sink, 1); ++i) {
    fraction *= 10;
    double digit = std::floor(fraction);
    if (digit > 9) digit = 9;  // 0.99999... times 10 can round to 10
    fraction -= digit;
    Put(sink, DigitChar(digit));
  }
}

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
                    int width, bool leftAlign, bool upperCase, bool plus,
                    bool space) {
  const char* text;
  if (std::isnan(value)) {
    text = upperCase ? "NaN" : "nan";
  } else if (value < 0) {
    text = upperCase ? "-Inf" : "-inf";
  } else if (plus) {
    text = upperCase ? "+Inf" : "+inf";
  } else if (space) {
    text = upperCase ? " Inf" : " inf";
  } else {
    text = upperCase ? "Inf" : "inf";
  }
  int length = TextLength(text);
  int pad = width > length ? width - length : 0;
  if (!leftAlign) AppendRepeatedChar(position, pad, buffer, ' ', size);
  AppendText(text, position, size, buffer);
  if (leftAlign) AppendRepeatedChar(position, pad, buffer, ' ', size);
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

void WriteDecimal(char* buffer, int& position, uint64_t magnitude,
                  bool negative, int width, bool leftAlign, bool plus,
                  bool space, int minimumDigits, int size) {
  TextSink sink = {buffer, size, position};
  char digits[24];
  IntegerField field = {};
  field.sign = negative ? '-' : (plus ? '+' : (space ? ' ' : '\0'));
  field.prefix = "";
  field.digits = digits;
  field.digitCount = UnsignedDigits(magnitude, 10, false, digits);
  field.minimumDigits = minimumDigits;
  field.width = width;
  field.leftAlign = leftAlign;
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
  double rounded = std::floor(value + 0.5);
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

uint32_t RoundModulo2To32(double value) {
  constexpr double kTwoTo32 = 4294967296.0;
  double reduced = std::fmod(std::floor(value + 0.5), kTwoTo32);
  if (reduced < 0) reduced += kTwoTo32;
  return static_cast<uint32_t>(reduced);
}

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
      FormatDouble(buffer, field.hasPrecision ? field.precision : 3,
                   lower == 'p' ? 'P' : lower, field.width, field.leftAlign,
                   upperCase, field.plus, field.space, field.zero, field.alternate,
                   kPatternBufferSize, value, position);
      return;
    case 'd':
    case 'i':
    case 'u':
      FormatInt64Decimal(buffer, position, TruncateToInt64(value), lower == 'u',
                         field.width, field.leftAlign, field.plus, field.space,
                         minimumDigits, kPatternBufferSize);
      return;
    case 'x':
      FormatHex(buffer, position,
                static_cast<uint64_t>(TruncateToInt64(value)), field.width,
                field.leftAlign, upperCase, false, kPatternBufferSize,
                minimumDigits);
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

// ---------------------------------------------------------------------------
// FormatDouble: g, k and K beyond six places
//
// Digits made with floor and fmod on doubles drift in the last places and the
// early stop above cuts every fraction that is within 1e-6 of a whole number,
// so %.17g of 2.0000000002520024 would read back as 2. Past six places the
// digits are therefore the decimal value rounded correctly to the precision,
// with the trailing zeros dropped: 17 places give back every finite double.

constexpr int kSixPlaces = 6;
// No finite double has a nonzero digit farther than 1074 places after the
// point; more places only add zeros, which are trimmed.
constexpr int kExactPlacesLimit = 1100;
constexpr int kExactTextBytes = kExactPlacesLimit + 340;

bool UsesExactDigits(char conversion, int precision, double magnitude) {
  return TrimsTrailingZeros(conversion) && precision > kSixPlaces && magnitude != 0;
}

// The significant digits of a number and the decimal exponent of the first.
struct ExactDigits {
  char digits[kExactTextBytes];
  int count;     // at least 1
  int exponent;  // value = 0.d1d2... x 10^(exponent + 1)
};

void DropTrailingZeroDigits(ExactDigits& d) {
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
}

// magnitude rounded to `places` digits after the first significant one.
void ScientificDigits(double magnitude, int places, ExactDigits& d) {
  char text[kExactTextBytes + 16];
  const auto result = std::to_chars(text, text + sizeof text, magnitude,
                                    std::chars_format::scientific, places);
  d.count = 0;
  d.exponent = 0;
  if (result.ec != std::errc()) {  // cannot happen within kExactPlacesLimit
    d.digits[d.count++] = '0';
    return;
  }
  const char* p = text;
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits[d.count++] = *p;
  }
  std::from_chars(p + 1 + (p + 1 < result.ptr && p[1] == '+'), result.ptr, d.exponent);
  DropTrailingZeroDigits(d);
}

// magnitude rounded to `places` digits after the point; leading zeros
// dropped (the exponent says where the point is).
void FixedDigits(double magnitude, int places, ExactDigits& d) {
  char text[kExactTextBytes + 16];
  const auto result = std::to_chars(text, text + sizeof text, magnitude,
                                    std::chars_format::fixed, places);
  d.count = 0;
  if (result.ec != std::errc()) {  // cannot happen within kExactPlacesLimit
    d.digits[d.count++] = '0';
    d.exponent = 0;
    return;
  }
  int integerDigits = 0;
  bool seenPoint = false, seenNonZero = false;
  int leadingFractionZeros = 0;
  for (const char* p = text; p < result.ptr; ++p) {
    if (*p == '.') {
      seenPoint = true;
      continue;
    }
    if (!seenNonZero && *p == '0') {
      if (seenPoint) ++leadingFractionZeros;
      continue;
    }
    seenNonZero = true;
    d.digits[d.count++] = *p;
    if (!seenPoint) ++integerDigits;
  }
  if (d.count == 0) {
    d.digits[d.count++] = '0';
    d.exponent = 0;
    return;
  }
  d.exponent = integerDigits > 0 ? integerDigits - 1 : -1 - leadingFractionZeros;
  DropTrailingZeroDigits(d);
}

void PutDigitRun(TextSink& sink, const ExactDigits& d, int from, int to) {
  for (int i = from; i < to; ++i) Put(sink, i >= 0 && i < d.count ? d.digits[i] : '0');
}

// Fixed point: the digits with the point after the integer part.
void WriteExactFixed(TextSink& sink, const ExactDigits& d, bool alternate) {
  const int integerDigits = d.exponent + 1;
  if (integerDigits <= 0) {
    Put(sink, '0');
  } else {
    PutDigitRun(sink, d, 0, integerDigits);
  }
  const int fractionEnd = d.count;
  const int fractionStart = integerDigits;
  if (fractionEnd > fractionStart || alternate) Put(sink, '.');
  PutDigitRun(sink, d, fractionStart, fractionEnd);
}

void WriteExactWithExponent(TextSink& sink, const ExactDigits& d, int entry, char conversion,
                            bool upperCase, bool alternate, bool integerMantissa) {
  DigitLayout layout = {conversion, upperCase, true, d.exponent, 0, 0};
  if (integerMantissa) {
    PutDigitRun(sink, d, 0, d.count);
    if (alternate) Put(sink, '.');
    layout.exponent = d.exponent - (d.count - 1);
  } else {
    PutDigitRun(sink, d, 0, 1);
    if (d.count > 1 || alternate) Put(sink, '.');
    PutDigitRun(sink, d, 1, d.count);
  }
  WriteExponent(sink, layout, entry, alternate);
}

void WriteExactDigits(TextSink& sink, double magnitude, char conversion, int precision,
                      bool upperCase, bool alternate, int entry) {
  if (precision > kExactPlacesLimit) precision = kExactPlacesLimit;
  ExactDigits d;
  if (conversion == 'g') {
    if (!UsesExponentForm(conversion, magnitude)) {
      FixedDigits(magnitude, precision, d);
      WriteExactFixed(sink, d, alternate);
      return;
    }
    ScientificDigits(magnitude, precision, d);
    // Rounded up to 0.1, which g writes in fixed point.
    if (d.exponent == -1 && magnitude < 0.1) {
      FixedDigits(magnitude, precision, d);
      WriteExactFixed(sink, d, alternate);
      return;
    }
    WriteExactWithExponent(sink, d, entry, conversion, upperCase, alternate, false);
    return;
  }
  // k and K: the shortest of fixed point, exponent form and integer mantissa.
  ScientificDigits(magnitude, precision, d);
  const int e = d.exponent;
  const int f = d.count - 1;
  const int fixedLength = e >= f ? e : (e >= 0 ? f + 1 : f - e + 1);
  const int exponentLength = f + 2 + (e < 0 ? 1 : 0) + ExponentTextLength(e);
  const int integerExponent = e - f;
  const int integerLength =
      f + 1 + (integerExponent < 0 ? 1 : 0) + ExponentTextLength(integerExponent);
  const int preference = conversion == 'K' ? 1 : 0;
  if (fixedLength - preference <= exponentLength && fixedLength - preference <= integerLength) {
    WriteExactFixed(sink, d, alternate);
  } else {
    WriteExactWithExponent(sink, d, entry, conversion, upperCase, alternate,
                           integerLength < exponentLength);
  }
}

void FormatDouble(char* buffer, int precision, char conversion, int width,
                  bool leftAlign, bool upperCase, bool plus, bool space,
                  bool zero, bool alternate, int size, double value,
                  int& position) {
  if (buffer == nullptr || position < 0) return;
  if (precision < 0) precision = 0;
  if (!std::isfinite(value)) {
    WriteNonFinite(buffer, size, position, value, width, leftAlign, upperCase,
                   plus, space);
    return;
  }
  TextSink sink = {buffer, size, position};
  int entry = position;
  if (value < 0) {
    Put(sink, '-');
  } else if (plus) {
    Put(sink, '+');
  } else if (space) {
    Put(sink, ' ');
  }
  if (UsesExactDigits(conversion, precision, std::fabs(value))) {
    WriteExactDigits(sink, std::fabs(value), conversion, precision, upperCase, alternate, entry);
    PadToWidth(sink, entry, width, leftAlign, zero);
    position = sink.position;
    return;
  }
  DigitLayout layout = LayOutDigits(std::fabs(value), conversion, precision,
                                    upperCase, false);
  WriteIntegerDigits(sink, layout.value);
  if (layout.fractionDigits > 0 || alternate) Put(sink, '.');
  WriteFractionDigits(sink, layout.value, layout.fractionDigits);
  if (layout.exponentForm) WriteExponent(sink, layout, entry, alternate);
  PadToWidth(sink, entry, width, leftAlign, zero);
  position = sink.position;
}

void FormatComplex(char* buffer, int& position, int precision,
                   char conversion, int width, char unit, int size,
                   bool leftAlign, double real, double imaginary) {
  if (buffer == nullptr) return;
  if (width < 0) width = 0;
  int start = position;
  int partWidth = leftAlign ? 0 : (width - 2) / 2;
  FormatDouble(buffer, precision, conversion, partWidth, false, false, false,
               false, false, false, size, real, position);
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
  FormatDouble(buffer, precision, conversion, partWidth, false, false, false,
               false, false, false, size - 1, std::fabs(imaginary), position);
  AppendRepeatedChar(position, 1, buffer, unit == 'j' ? 'j' : 'i', size);
}

void FormatInt32Decimal(char* buffer, int& position, int32_t value,
                        bool isUnsigned, int width, bool leftAlign, bool plus,
                        bool space, int size, int minimumDigits) {
  uint64_t magnitude = isUnsigned ? static_cast<uint32_t>(value)
                                  : SignedMagnitude(value);
  WriteDecimal(buffer, position, magnitude, !isUnsigned && value < 0, width,
               leftAlign, plus, space, minimumDigits, size);
}

void FormatInt64Decimal(char* buffer, int& position, int64_t value,
                        bool isUnsigned, int width, bool leftAlign, bool plus,
                        bool space, int minimumDigits, int size) {
  uint64_t magnitude = isUnsigned ? static_cast<uint64_t>(value)
                                  : SignedMagnitude(value);
  WriteDecimal(buffer, position, magnitude, !isUnsigned && value < 0, width,
               leftAlign, plus, space, minimumDigits, size);
}

void FormatHex(char* buffer, int& position, uint64_t value, int width,
               bool leftAlign, bool upperCase, bool prefix, int size,
               int minimumDigits) {
  TextSink sink = {buffer, size, position};
  char digits[24];
  IntegerField field = {};
  field.prefix = prefix && value != 0 ? "0x" : "";
  field.digits = digits;
  field.digitCount = UnsignedDigits(value, 16, upperCase, digits);
  field.minimumDigits = minimumDigits;
  field.width = width;
  field.leftAlign = leftAlign;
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
      FormatInt32Decimal(buffer, position, RoundToInt32(value), false, 0, true,
                         false, false, size, 1);
      return;
    case 'x':
    case 'X':
      FormatHex(buffer, position, RoundModulo2To32(value), 0, true,
                conversion == 'X', false, size, 1);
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
      FormatDouble(buffer, precision, conversion, 0, true, false, false, false,
                   false, false, size, value, position);
      return;
    case 'E':
    case 'F':
    case 'G':
    case 'N':
      FormatDouble(buffer, precision,
                   static_cast<char>(conversion - 'A' + 'a'), 0, true, true,
                   false, false, false, false, size, value, position);
      return;
    case 'K':
      FormatDouble(buffer, precision, 'K', 0, true, true, false, false, false,
                   false, size, value, position);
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
