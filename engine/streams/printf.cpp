// The printf engine: one expansion walks the format, fetches elements of the
// value arguments through a cursor, and writes 16-bit units into a char
// buffer pushed over the free data space, which is cut down to the text at
// the end. Number formatters write bytes at the output position; the bytes
// are then widened into units in place, from the last to the first.
#include "engine/streams/printf.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/keys.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/sandbox.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/text_kernels/numfmt.h"

namespace kx {

namespace {

constexpr int32_t kUnlimitedPrecision = 2147483647;
constexpr char16_t kLineFeed = 10;

// --- reading elements -----------------------------------------------------------

// The readable elements of one argument, as they lie on the data stack.
struct ElementRun {
  int32_t code = kElemDouble;  // ElementCode; plain matrices read as kElemDouble
  int32_t count = 0;
  int32_t next = 0;
  const uint8_t* data = nullptr;
};

// One element read for a conversion. int64 and uint64 elements keep their
// exact value in bits; value is then that value rounded to double.
struct NumericElement {
  double value = 0;
  bool exact = false;
  bool isUnsigned = false;
  uint64_t bits = 0;
};

bool IsReadableNumericCode(int32_t code) {
  return IsIntegerCode(code) || code == kElemDouble || code == kElemComplexDouble ||
         code == kElemSingle || code == kElemComplexSingle;
}

// Element count of a typed array whose header and elements fit its cells;
// -1 when the block is malformed.
int64_t CheckedTypedArrayCount(const ValueDescriptor& d, const double* data) {
  if (d.cells < 2) return -1;
  const ArrayHeaderView h = ReadArrayHeader(data);
  if (h.ndims < 2 || h.ndims > kMaxDims) return -1;
  const int32_t headerCells = ArrayHeaderCells(h.ndims);
  if (headerCells > d.cells) return -1;
  int64_t numel = 1;
  for (int i = 0; i < h.ndims; ++i) {
    if (h.dims[i] < 0) return -1;
    numel *= h.dims[i];
    if (numel > kMaxFloatElements) return -1;
  }
  const int64_t parts = (h.code == kElemComplexDouble || h.code == kElemComplexSingle) ? 2 : 1;
  const int64_t bytes = int64_t{headerCells} * 8 + numel * ElementBytes(h.code) * parts;
  if (bytes > int64_t{d.cells} * 8) return -1;
  return numel;
}

// Sets up the cursor over the argument at a stack position; kErrWrongType for values
// whose elements cannot be read (containers, functions, markers, ...).
// Inline: each call of sprintf and fprintf opens every argument once first.
[[gnu::always_inline]] inline Status OpenArgument(InterpreterContext* ctx, int position,
                                                  ElementRun* run) {
  const ValueDescriptor d = *DescAt(ctx, position);
  const double* data = DataAt(ctx, position);
  ElementRun r;
  if (IsPlainDouble(d.flags)) {
    if (d.cells < 0 || d.aux < 0) return kErrWrongType;
    const int64_t columns = d.aux;
    const int64_t perRow = (d.flags & kFlagComplex) ? 2 * columns : columns;
    const int64_t rows = perRow == 0 ? 0 : d.cells / perRow;
    r.code = kElemDouble;
    r.count = static_cast<int32_t>(rows * columns);  // real parts only
    r.data = reinterpret_cast<const uint8_t*>(data);
    *run = r;
    return kOk;
  }
  if (!IsTypedBlock(d)) return kErrWrongType;
  const int32_t code = ReadArrayHeader(data).code;
  const bool readable = (d.aux == kBlockNumericArray && IsReadableNumericCode(code)) ||
                        (d.aux == kBlockCharArray && code == kElemChar) ||
                        (d.aux == kBlockLogicalArray && code == kElemLogical);
  if (!readable) return kErrWrongType;
  const int64_t numel = CheckedTypedArrayCount(d, data);
  if (numel < 0) return kErrWrongType;
  r.code = code;
  r.count = static_cast<int32_t>(numel);
  r.data = reinterpret_cast<const uint8_t*>(data + ArrayHeaderCells(ReadArrayHeader(data).ndims));
  *run = r;
  return kOk;
}

template <typename T>
T LoadElement(const uint8_t* data, int32_t index) {
  T v;
  std::memcpy(&v, data + static_cast<size_t>(index) * sizeof(T), sizeof(T));
  return v;
}

NumericElement ReadElement(const ElementRun& run, int32_t index) {
  NumericElement e;
  switch (run.code) {
    case kElemDouble:
    case kElemComplexDouble:
      e.value = LoadElement<double>(run.data, index);
      break;
    case kElemSingle:
    case kElemComplexSingle:
      e.value = LoadElement<float>(run.data, index);
      break;
    case kElemInt8:
      e.value = LoadElement<int8_t>(run.data, index);
      break;
    case kElemInt16:
      e.value = LoadElement<int16_t>(run.data, index);
      break;
    case kElemInt32:
      e.value = LoadElement<int32_t>(run.data, index);
      break;
    case kElemInt64: {
      const int64_t v = LoadElement<int64_t>(run.data, index);
      e.value = static_cast<double>(v);
      e.exact = true;
      e.bits = static_cast<uint64_t>(v);
      break;
    }
    case kElemUInt8:
      e.value = LoadElement<uint8_t>(run.data, index);
      break;
    case kElemUInt16:
      e.value = LoadElement<uint16_t>(run.data, index);
      break;
    case kElemUInt32:
      e.value = LoadElement<uint32_t>(run.data, index);
      break;
    case kElemUInt64: {
      const uint64_t v = LoadElement<uint64_t>(run.data, index);
      e.value = static_cast<double>(v);
      e.exact = true;
      e.isUnsigned = true;
      e.bits = v;
      break;
    }
    default:
      break;
  }
  return e;
}

// An element read as a character unit (%s): the low 16 bits of its integer
// value, doubles and singles rounded half up first; NaN and Inf give 0.
char16_t ElementAsUnit(const NumericElement& e) {
  if (e.exact) return static_cast<char16_t>(e.bits & 0xFFFFu);
  return static_cast<char16_t>(WrapDoubleToBits(RoundHalfUp(e.value), 16));
}

// An element read as a width or precision ("*"): rounded half up and
// clamped to the int32 range (NaN gives 0).
int32_t ElementAsCount(const NumericElement& e) {
  if (e.exact) {
    if (e.isUnsigned) return e.bits > INT32_MAX ? INT32_MAX : static_cast<int32_t>(e.bits);
    const int64_t v = static_cast<int64_t>(e.bits);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
  }
  return DoubleToInt32Saturate(RoundHalfUp(e.value));
}

// --- the expansion state ------------------------------------------------------------

struct Expansion {
  InterpreterContext* ctx;
  const char16_t* format;
  int32_t formatLength;
  char16_t* out;
  int32_t length;    // units written
  int32_t capacity;  // the length must stay below it
  bool translate;
  char16_t lineEnd[2];
  int lineEndLength;
  int32_t defaultPrecision;
  int unfetched;     // value arguments not yet opened; the next is at this depth - 1
  int above;         // values pushed above the arguments: the output buffer, or none
  ElementRun current;
  bool exhausted;    // a fetch found no argument left
  bool consumed;     // this pass through the format used an element
  int32_t nextBudgetCheck;  // the length at which untrusted code's budget is checked next
};

// Position on the stack of the value argument at a depth among the
// arguments (0 = the last).
int ArgumentPosition(const Expansion& e, int depth) { return depth + e.above; }

bool CurrentHasElements(const Expansion& e) { return e.current.next < e.current.count; }

// Next element, opening further arguments and skipping empty ones. kErrIndexOutOfRange when
// no argument is left (and the expansion is then exhausted), kErrWrongType for an
// argument that cannot be read.
[[gnu::always_inline]] inline Status FetchElement(Expansion& e, NumericElement* element) {
  while (!CurrentHasElements(e)) {
    if (e.unfetched <= 0) {
      e.exhausted = true;
      return kErrIndexOutOfRange;
    }
    --e.unfetched;
    const Status status = OpenArgument(e.ctx, ArgumentPosition(e, e.unfetched), &e.current);
    if (status != 0) {
      e.current = ElementRun{};
      return status;
    }
  }
  *element = ReadElement(e.current, e.current.next++);
  return kOk;
}

// Whether an argument not yet opened holds at least one readable element.
bool AnyUnfetchedElement(const Expansion& e) {
  for (int depth = e.unfetched - 1; depth >= 0; --depth) {
    ElementRun run;
    if (OpenArgument(e.ctx, ArgumentPosition(e, depth), &run) == 0 && run.count > 0) return true;
  }
  return false;
}

// --- writing units --------------------------------------------------------------------

bool HasRoom(const Expansion& e, int64_t units) {
  return int64_t{e.length} + units < int64_t{e.capacity};
}

// One expansion over a huge text may run longer than untrusted code's whole
// processor budget: it checks the budget every so many units it writes.
constexpr int32_t kUnitsBetweenBudgetChecks = 1 << 16;

Status CheckBudgetAfterUnits(Expansion& e) {
  if (e.length < e.nextBudgetCheck) return kOk;
  e.nextBudgetCheck = e.length + kUnitsBetweenBudgetChecks;
  return ChargeUntrustedTime(e.ctx);
}

Status PutRepeated(Expansion& e, char16_t unit, int64_t count) {
  if (count <= 0) return kOk;
  if (Status status = CheckBudgetAfterUnits(e)) return status;
  if (!HasRoom(e, count)) return kErrDataOverflow;
  for (int64_t i = 0; i < count; ++i) e.out[e.length++] = unit;
  return kOk;
}

// One unit of text; a line feed becomes the line ending when translating.
[[gnu::always_inline]] inline Status PutTextUnit(Expansion& e, char16_t unit) {
  if (e.translate && unit == kLineFeed) {
    if (!HasRoom(e, e.lineEndLength)) return kErrDataOverflow;
    for (int i = 0; i < e.lineEndLength; ++i) e.out[e.length++] = e.lineEnd[i];
    return kOk;
  }
  return PutRepeated(e, unit, 1);
}

// A run of units as PutTextUnit puts them one by one, copied in stretches:
// a stretch ends before a line feed to translate, where the room runs out
// or where the budget is checked next, and that unit is PutTextUnit's.
// The units are read from bytes (a char array's elements need not lie
// aligned).
Status PutTextUnits(Expansion& e, const uint8_t* bytes, int32_t count) {
  int32_t j = 0;
  while (j < count) {
    const int32_t room = std::min(e.capacity - 1 - e.length, e.nextBudgetCheck - e.length);
    int32_t stretch = std::clamp(count - j, 0, std::max(room, 0));
    if (e.translate) {
      for (int32_t k = 0; k < stretch; ++k) {
        char16_t unit;
        std::memcpy(&unit, bytes + 2 * static_cast<size_t>(j + k), 2);
        if (unit == kLineFeed) stretch = k;
      }
    }
    std::memcpy(e.out + e.length, bytes + 2 * static_cast<size_t>(j),
                2 * static_cast<size_t>(stretch));
    e.length += stretch;
    j += stretch;
    if (j == count) break;
    char16_t unit;
    std::memcpy(&unit, bytes + 2 * static_cast<size_t>(j), 2);
    if (Status status = PutTextUnit(e, unit)) return status;
    ++j;
  }
  return kOk;
}

// Runs a number formatter over the free units as a byte buffer and widens
// what it wrote. A formatter never fills the last byte it is given, so
// reaching that byte may mean the number was cut, and a field shorter than
// its width means the padding did not fit: both count as overflow. A width
// that cannot fit fails before anything is written, so that a huge width
// costs no time.
template <typename Writer>
Status PutFormatted(Expansion& e, int32_t width, Writer write) {
  const int32_t room = e.capacity - e.length;
  if (room < 2 || width >= room - 1) return kErrDataOverflow;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(e.out + e.length);
  int written = 0;
  write(reinterpret_cast<char*>(bytes), static_cast<int>(room), written);
  if (written < 0 || written >= room - 1 || written < width) return kErrDataOverflow;
  for (int i = written - 1; i >= 0; --i) {
    const uint8_t b = bytes[i];
    bytes[2 * i] = b;
    bytes[2 * i + 1] = 0;
  }
  e.length += written;
  return kOk;
}

// --- conversion specifications ---------------------------------------------------------

struct ConversionSpec {
  bool leftAlign = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int32_t width = 0;  // negative (from "*") pads nothing
  int32_t precision = 0;
};

bool IsAsciiLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }

bool IsFloatLetter(char16_t c) {
  switch (c) {
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
    case 'k': case 'K': case 'n': case 'N': case 'P':
      return true;
    default:
      return false;
  }
}

bool IsIntegerPrecisionLetter(char16_t c) {
  return c == 'd' || c == 'i' || c == 'o' || c == 'x' || c == 'X';
}

bool IsUpperCaseFloat(char16_t c) {
  return c == 'F' || c == 'E' || c == 'G' || c == 'K' || c == 'N' || c == 'P';
}

char FormatterLetter(char16_t c) {
  if (c == 'P') return 'P';
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The letter that decides the defaults: the first ASCII letter or "_" after
// the "%" (0 when there is none).
char16_t DefaultsLetter(const Expansion& e, int32_t from) {
  for (int32_t i = from; i < e.formatLength; ++i) {
    const char16_t c = e.format[i];
    if (IsAsciiLetter(c) || c == '_') return c;
  }
  return 0;
}

// Decimal digits of a width or precision, clamped to the int32 range.
int32_t ReadDigits(const Expansion& e, int32_t* i) {
  int64_t v = 0;
  while (*i < e.formatLength && IsDigit(e.format[*i])) {
    v = v * 10 + (e.format[*i] - '0');
    if (v > INT32_MAX) v = INT32_MAX;
    ++*i;
  }
  return static_cast<int32_t>(v);
}

int32_t FieldWidth(const ConversionSpec& s) { return s.width > 0 ? s.width : 0; }
int32_t Precision(const ConversionSpec& s) { return s.precision > 0 ? s.precision : 0; }
int MinimumDigits(const ConversionSpec& s) { return s.zero ? Precision(s) : 1; }

// --- numeric conversions --------------------------------------------------------------

// A precision whose digits cannot fit fails before any digit is produced.
Status PutFloat(Expansion& e, const ConversionSpec& s, char letter, bool upper, double value) {
  if (std::isfinite(value) &&
      LeastDoubleTextLength(letter, Precision(s), FieldWidth(s), s.alternate) >=
          int64_t{e.capacity} - e.length - 1) {
    return kErrDataOverflow;
  }
  return PutFormatted(e, FieldWidth(s), [&](char* buffer, int size, int& position) {
    FormatDouble(buffer, position, size,
                 NumberFormat{.conversion = letter,
                              .precision = Precision(s),
                              .width = FieldWidth(s),
                              .leftAlign = s.leftAlign,
                              .upperCase = upper,
                              .plus = s.plus,
                              .space = s.space,
                              .zero = s.zero,
                              .alternate = s.alternate},
                 value);
  });
}

// Most digits of an integral double in base 8 (1024 bits / 3, rounded up).
constexpr int kMaxWideDigits = 344;

// Digits of an integral magnitude of 2^53 or more, most significant first,
// computed exactly: the 53-bit mantissa placed bit by bit into 32-bit limbs,
// then divided down by the base.
int WideMagnitudeDigits(double magnitude, unsigned base, bool upperCase, char* digits) {
  constexpr int kLimbs = 33;  // 1024 bits and a spare limb
  uint32_t limbs[kLimbs] = {};
  int exponent = 0;
  const double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  const int shift = exponent - 53;  // >= 0 for magnitudes of 2^53 or more
  for (int b = 0; b < 53; ++b) {
    const int at = shift + b;
    if (((mantissa >> b) & 1u) != 0 && at >= 0 && at < 32 * kLimbs) {
      limbs[at / 32] |= uint32_t{1} << (at % 32);
    }
  }
  const char* alphabet = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  char reversed[kMaxWideDigits];
  int count = 0;
  int top = kLimbs - 1;
  while (top >= 0 && limbs[top] == 0) --top;
  while (top >= 0 && count < kMaxWideDigits) {
    uint64_t remainder = 0;
    for (int k = top; k >= 0; --k) {
      const uint64_t part = (remainder << 32) | limbs[k];
      limbs[k] = static_cast<uint32_t>(part / base);
      remainder = part % base;
    }
    reversed[count++] = alphabet[remainder];
    while (top >= 0 && limbs[top] == 0) --top;
  }
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

// An integer field written unit by unit: blanks, sign, prefix, zeros up to
// the minimum digit count, digits, then blanks when left-aligned.
Status PutIntegerField(Expansion& e, const ConversionSpec& s, char sign, const char* prefix,
                       const char* digits, int digitCount) {
  const int64_t zeros = MinimumDigits(s) > digitCount ? MinimumDigits(s) - digitCount : 0;
  const int64_t prefixLength = static_cast<int64_t>(std::strlen(prefix));
  const int64_t body = (sign != 0 ? 1 : 0) + prefixLength + zeros + digitCount;
  const int64_t pad = FieldWidth(s) > body ? FieldWidth(s) - body : 0;
  if (!HasRoom(e, body + pad)) return kErrDataOverflow;
  // The room is there; a unit can still fail on the processor budget.
  Status status = s.leftAlign ? kOk : PutRepeated(e, ' ', pad);
  if (status == 0 && sign != 0) status = PutRepeated(e, static_cast<char16_t>(sign), 1);
  for (int64_t i = 0; i < prefixLength && status == 0; ++i) {
    status = PutRepeated(e, static_cast<char16_t>(prefix[i]), 1);
  }
  if (status == 0) status = PutRepeated(e, '0', zeros);
  for (int i = 0; i < digitCount && status == 0; ++i) {
    status = PutRepeated(e, static_cast<char16_t>(digits[i]), 1);
  }
  if (status == 0 && s.leftAlign) status = PutRepeated(e, ' ', pad);
  return status;
}

// The sign and digits of an int32 make at most this many units; one more
// keeps the formatters' rule that the last unit of the room stays free.
constexpr int32_t kPlainInt32Units = 12;

// The widest field the plain writers below pad themselves; a wider one is
// the formatter's.
constexpr int32_t kMostPlainWidth = 64;

// A conversion with no flag but "-" and no zero padding: the text is the
// sign and the digits, padded with blanks to a width of at most
// kMostPlainWidth.
bool IsPlainIntegerSpec(const ConversionSpec& s) {
  return FieldWidth(s) <= kMostPlainWidth && !s.plus && !s.space && !s.zero;
}

// Puts the decimal digits of v into reversed from count on, the last
// digit first; returns the new count.
int PutReversedDigits(uint64_t v, char16_t* reversed, int count) {
  do {
    reversed[count++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0);
  return count;
}

// Blanks the caller made room for.
void PutBlanks(Expansion& e, int32_t count) {
  for (int32_t k = 0; k < count; ++k) e.out[e.length++] = u' ';
}

// Writes a minus when asked, then the units gathered last first in their
// order, with the blanks that pad them to the field's width on the side
// its alignment leaves free, as the formatters pad; the caller made room
// for them.
[[gnu::always_inline]] inline void PutSignAndReversed(Expansion& e, const ConversionSpec& s,
                                                      bool negative, const char16_t* reversed,
                                                      int count) {
  const int32_t pad = s.width > 0 ? s.width - count - (negative ? 1 : 0) : 0;
  if (pad > 0 && !s.leftAlign) PutBlanks(e, pad);
  if (negative) e.out[e.length++] = u'-';
  while (count > 0) e.out[e.length++] = reversed[--count];
  if (pad > 0 && s.leftAlign) PutBlanks(e, pad);
}

// A plain int32 written straight as units, without the byte formatter:
// the digits and padding the formatter gives for it.
Status PutPlainInt32(Expansion& e, const ConversionSpec& s, int32_t v) {
  const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  char16_t reversed[10];
  PutSignAndReversed(e, s, v < 0, reversed, PutReversedDigits(magnitude, reversed, 0));
  return kOk;
}

// Places of a plain "f" conversion written by the exact short way below:
// ten to their power times a 53-bit mantissa fits 128 bits.
constexpr int32_t kMostPlainFixedPlaces = 9;
// Sign, twenty integer digits, the point and the places, and a free unit.
constexpr int32_t kPlainFixedUnits = 32;

// The magnitude times ten to the places, rounded to the nearest integer
// and ties to even as the general formatter rounds: exact, from the
// double's mantissa and binary exponent. False when it does not fit 64
// bits (the general formatter writes it).
bool ScaledFixedDigits(double magnitude, int32_t places, uint64_t* scaled) {
  static constexpr uint64_t kTens[kMostPlainFixedPlaces + 1] = {
      1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  if (places < 0 || places > kMostPlainFixedPlaces) return false;
  // The mantissa and binary exponent read off the bits: the sign is clear,
  // and a subnormal has no hidden bit.
  const uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int binary = -1074;  // magnitude = mantissa * 2^binary
  if (biased != 0) {
    mantissa |= uint64_t{1} << 52;
    binary = biased - 1075;
  }
  const unsigned __int128 product =
      static_cast<unsigned __int128>(mantissa) * kTens[places];  // below 2^83
  unsigned __int128 q = 0;
  if (binary >= 0) {
    if (binary > 40) return false;
    q = product << binary;
  } else if (-binary < 127) {
    const int shift = -binary;
    q = product >> shift;
    const unsigned __int128 rest = product - (q << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }  // else below 2^-43 after scaling: rounds to 0
  if ((q >> 64) != 0) return false;
  *scaled = static_cast<uint64_t>(q);
  return true;
}

// A finite "f" conversion with no flag but "-", a width of at most
// kMostPlainWidth and at most nine places,
// written straight as units: the text the general formatter gives (a
// minus for values below 0, none for -0). False when the general
// formatter must write it (a magnitude in its exponent form included).
bool PutPlainFixed(Expansion& e, const ConversionSpec& s, double value) {
  const int32_t places = Precision(s);
  if (!IsPlainIntegerSpec(s) || s.alternate || places > kMostPlainFixedPlaces ||
      !std::isfinite(value) || std::fabs(value) > 1e18 ||
      !HasRoom(e, kPlainFixedUnits + FieldWidth(s))) {
    return false;
  }
  uint64_t scaled = 0;
  if (!ScaledFixedDigits(std::fabs(value), places, &scaled)) return false;
  char16_t reversed[32];
  int count = 0;
  for (int32_t k = 0; k < places; ++k) {
    reversed[count++] = static_cast<char16_t>(u'0' + scaled % 10);
    scaled /= 10;
  }
  if (places > 0) reversed[count++] = u'.';
  PutSignAndReversed(e, s, value < 0, reversed, PutReversedDigits(scaled, reversed, count));
  return true;
}

// Decimal text of an integral double: through the 32- and 64-bit writers
// where the value fits them, else digit by digit, always exact.
Status PutIntegralDecimal(Expansion& e, const ConversionSpec& s, double integral) {
  const int minimumDigits = MinimumDigits(s);
  if (integral >= -kTwoPow31 && integral < kTwoPow31) {
    const int32_t v = static_cast<int32_t>(integral);
    if (IsPlainIntegerSpec(s) && HasRoom(e, kPlainInt32Units + FieldWidth(s))) {
      return PutPlainInt32(e, s, v);
    }
    return PutFormatted(e, FieldWidth(s), [&](char* buffer, int size, int& position) {
      FormatInt32Decimal(buffer, position, size,
                         IntegerFormat{.width = FieldWidth(s),
                                       .minimumDigits = minimumDigits,
                                       .leftAlign = s.leftAlign,
                                       .plus = s.plus,
                                       .space = s.space},
                         v);
    });
  }
  if (integral >= -kTwoPow63 && integral < kTwoPow63) {
    const int64_t v = static_cast<int64_t>(integral);
    return PutFormatted(e, FieldWidth(s), [&](char* buffer, int size, int& position) {
      FormatInt64Decimal(buffer, position, size,
                         IntegerFormat{.width = FieldWidth(s),
                                       .minimumDigits = minimumDigits,
                                       .leftAlign = s.leftAlign,
                                       .plus = s.plus,
                                       .space = s.space},
                         v);
    });
  }
  char digits[kMaxWideDigits];
  const int count = WideMagnitudeDigits(std::fabs(integral), 10, false, digits);
  const char sign = integral < 0 ? '-' : (s.plus ? '+' : (s.space ? ' ' : 0));
  return PutIntegerField(e, s, sign, "", digits, count);
}

Status PutExactDecimal(Expansion& e, const ConversionSpec& s, const NumericElement& el) {
  return PutFormatted(e, FieldWidth(s), [&](char* buffer, int size, int& position) {
    FormatInt64Decimal(buffer, position, size,
                       IntegerFormat{.width = FieldWidth(s),
                                     .minimumDigits = MinimumDigits(s),
                                     .leftAlign = s.leftAlign,
                                     .plus = s.plus,
                                     .space = s.space,
                                     .isUnsigned = el.isUnsigned},
                       static_cast<int64_t>(el.bits));
  });
}

Status ConvertDecimal(Expansion& e, const ConversionSpec& s, const NumericElement& el) {
  if (el.exact) return PutExactDecimal(e, s, el);
  if (!std::isfinite(el.value)) return PutFloat(e, s, 'g', false, el.value);
  return PutIntegralDecimal(e, s, RoundHalfUp(el.value));
}

// Hexadecimal or octal of an exact unsigned value.
Status PutUnsignedInBase(Expansion& e, const ConversionSpec& s, bool hex, bool upper, uint64_t v) {
  return PutFormatted(e, FieldWidth(s), [&](char* buffer, int size, int& position) {
    if (hex) {
      FormatHex(buffer, position, size,
                IntegerFormat{.width = FieldWidth(s),
                              .minimumDigits = MinimumDigits(s),
                              .leftAlign = s.leftAlign,
                              .upperCase = upper,
                              .prefix = s.alternate},
                v);
    } else {
      FormatOctal(buffer, position, v, FieldWidth(s), s.leftAlign, s.alternate, size,
                  MinimumDigits(s));
    }
  });
}

// x, X and o. Negative and non-finite doubles are written with "g".
Status ConvertUnsigned(Expansion& e, const ConversionSpec& s, char16_t letter,
                       const NumericElement& el) {
  const bool hex = letter != 'o';
  const bool upper = letter == 'X';
  if (el.exact) return PutUnsignedInBase(e, s, hex, upper, el.bits);
  if (!std::isfinite(el.value) || el.value < 0) return PutFloat(e, s, 'g', upper, el.value);
  // A double is rounded half up and shows its low 32 bits; only int64 and
  // uint64 elements keep all 64.
  return PutUnsignedInBase(e, s, hex, upper, DoubleToUInt32Wrap(RoundHalfUp(el.value)));
}

// c: one character, the low 16 bits of the truncated value. A value outside
// the 32-bit range names no character; it is written as its exact integer,
// and a non-finite value with "g".
Status ConvertCharacter(Expansion& e, const ConversionSpec& s, const NumericElement& el) {
  char16_t unit = 0;
  if (el.exact) {
    const bool inRange = el.isUnsigned ? el.bits < (uint64_t{1} << 32)
                                       : (static_cast<int64_t>(el.bits) >= INT32_MIN &&
                                          static_cast<int64_t>(el.bits) <= int64_t{UINT32_MAX});
    if (!inRange) return PutExactDecimal(e, s, el);
    unit = static_cast<char16_t>(el.bits & 0xFFFFu);
  } else {
    if (!std::isfinite(el.value)) return PutFloat(e, s, 'g', false, el.value);
    const double truncated = std::trunc(el.value);
    if (!(truncated >= -kTwoPow31 && truncated < kTwoPow32)) {
      return PutIntegralDecimal(e, s, truncated);
    }
    unit = static_cast<char16_t>(WrapDoubleToBits(truncated, 16));
  }
  const int64_t pad = int64_t{FieldWidth(s)} - 1;
  Status status = kOk;
  if (!s.leftAlign) status = PutRepeated(e, ' ', pad);
  if (status == 0) status = PutTextUnit(e, unit);
  if (status == 0 && s.leftAlign) status = PutRepeated(e, ' ', pad);
  return status;
}

// A numeric conversion. A failed fetch (no argument, or one that cannot be
// read) ends the expansion without error.
Status ConvertNumber(Expansion& e, const ConversionSpec& s, char16_t letter, bool* finished) {
  NumericElement el;
  if (FetchElement(e, &el) != 0) {
    *finished = true;
    return kOk;
  }
  e.consumed = true;
  switch (letter) {
    case 'd':
    case 'i':
      return ConvertDecimal(e, s, el);
    case 'x':
    case 'X':
    case 'o':
      return ConvertUnsigned(e, s, letter, el);
    case 'c':
      return ConvertCharacter(e, s, el);
    default:
      if (letter == 'f' && PutPlainFixed(e, s, el.value)) return kOk;
      return PutFloat(e, s, FormatterLetter(letter), IsUpperCaseFloat(letter), el.value);
  }
}

// s: the rest of the current argument (or of the next one, empty or not)
// as characters, at most precision of them; the whole rest is consumed.
Status ConvertString(Expansion& e, const ConversionSpec& s, bool* finished) {
  if (e.exhausted) {
    *finished = true;
    return kOk;
  }
  if (!CurrentHasElements(e)) {
    if (e.unfetched <= 0) {
      e.exhausted = true;
      *finished = true;
      return kOk;
    }
    --e.unfetched;
    if (OpenArgument(e.ctx, ArgumentPosition(e, e.unfetched), &e.current) != 0) {
      e.current = ElementRun{};
      *finished = true;
      return kOk;
    }
  }
  const int32_t left = e.current.count - e.current.next;
  const int32_t k = left < Precision(s) ? left : Precision(s);
  const int64_t pad = int64_t{FieldWidth(s)} - k;
  Status status = kOk;
  if (!s.leftAlign) status = PutRepeated(e, ' ', pad);
  // A char element is its own unit, as ElementAsUnit reads it, without the
  // round trip through a double.
  if (status == 0 && e.current.code == kElemChar) {
    status = PutTextUnits(e, e.current.data + 2 * static_cast<size_t>(e.current.next), k);
  }
  for (int32_t j = 0; j < k && status == 0 && e.current.code != kElemChar; ++j) {
    status = PutTextUnit(e, ElementAsUnit(ReadElement(e.current, e.current.next + j)));
  }
  if (status == 0 && s.leftAlign) status = PutRepeated(e, ' ', pad);
  e.current.next = e.current.count;
  e.consumed = true;
  return status;
}

// A "*" width or precision: the next element as a count. No argument left
// ends the expansion; an unreadable one is an error.
Status FetchCount(Expansion& e, int32_t* count, bool* finished) {
  NumericElement el;
  const Status status = FetchElement(e, &el);
  if (status == kErrIndexOutOfRange) {
    *finished = true;
    return kOk;
  }
  if (status != 0) return status;
  *count = ElementAsCount(el);
  return kOk;
}

// The conversion starting at the "%" at *position (which has at least one
// character after it); *position moves past what was used.
Status Convert(Expansion& e, int32_t* position, bool* finished) {
  const char16_t defaults = DefaultsLetter(e, *position + 1);
  ConversionSpec s;
  s.precision = defaults == 's' ? kUnlimitedPrecision : e.defaultPrecision;
  int32_t i = *position + 1;
  for (; i < e.formatLength; ++i) {
    const char16_t c = e.format[i];
    if (c == '-') {
      s.leftAlign = true;
    } else if (c == '+') {
      s.plus = true;
    } else if (c == ' ') {
      s.space = true;
    } else if (c == '#') {
      s.alternate = true;
    } else {
      break;
    }
  }
  if (i < e.formatLength && e.format[i] == '*') {
    const Status status = FetchCount(e, &s.width, finished);
    if (status != 0 || *finished) return status;
    ++i;
  } else if (i < e.formatLength && IsDigit(e.format[i])) {
    if (e.format[i] == '0' && IsFloatLetter(defaults)) s.zero = true;
    s.width = ReadDigits(e, &i);
  }
  if (i < e.formatLength && e.format[i] == '.') {
    ++i;
    if (i < e.formatLength && e.format[i] == '*') {
      const Status status = FetchCount(e, &s.precision, finished);
      if (status != 0 || *finished) return status;
      ++i;
    } else {
      s.precision = ReadDigits(e, &i);
    }
    if (IsIntegerPrecisionLetter(defaults)) s.zero = true;
  }
  if (i >= e.formatLength) {
    // The specification ran into the end: its last character is written.
    *position = e.formatLength;
    return PutTextUnit(e, e.format[e.formatLength - 1]);
  }
  const char16_t letter = e.format[i];
  *position = i + 1;
  switch (letter) {
    case '%':
      return PutTextUnit(e, '%');
    case 'd':
    case 'i':
    case 'o':
    case 'x':
    case 'X':
    case 'c':
      return ConvertNumber(e, s, letter, finished);
    case 's':
      return ConvertString(e, s, finished);
    default:
      if (IsFloatLetter(letter)) return ConvertNumber(e, s, letter, finished);
      // Not a conversion: "%" and the text goes on with this character.
      *position = i;
      return PutTextUnit(e, '%');
  }
}

// The passes through the format.
Status Expand(Expansion& e) {
  int32_t position = 0;
  for (;;) {
    if (position >= e.formatLength) {
      if (e.exhausted) return kOk;
      if (!CurrentHasElements(e) && !AnyUnfetchedElement(e)) return kOk;
      if (!e.consumed) return kOk;
      e.consumed = false;
      position = 0;
      continue;
    }
    const char16_t c = e.format[position];
    if (c != '%' || position + 1 >= e.formatLength) {
      const Status status = PutTextUnit(e, c);
      if (status != 0) return status;
      ++position;
      continue;
    }
    bool finished = false;
    const Status status = Convert(e, &position, &finished);
    if (status != 0) return status;
    if (finished) return kOk;
  }
}

// Whether an expansion of the format may write a line feed: one of its own,
// or one of a %s or %c argument. Only then is the stream's line end asked.
bool MayWriteLineFeed(const char16_t* format, int32_t formatLength) {
  // From the end, where a line's format has its line feed.
  for (int32_t i = formatLength - 1; i >= 0; --i) {
    const char16_t c = format[i];
    if (c == kLineFeed || c == u's' || c == u'c') return true;
  }
  return false;
}

// The expansion of the format at depth n - 1 over the values below it, set
// up with no output yet; the stream's line end is asked when translating.
Status BeginExpansion(InterpreterContext* ctx, int n, int defaultPrecision, bool translateLineEnds,
                      Expansion* e) {
  if (n < 1) return kErrTooFewArgin;
  if (int64_t{kDescWords} * n > ctx->descTop) return kErrBadArg;
  char16_t* format = nullptr;
  int32_t formatLength = 0;
  const Status status = GetWideStringArg(ctx, n - 1, &format, &formatLength);
  if (status != 0) return status;
  *e = Expansion{};
  e->ctx = ctx;
  e->format = format;
  e->formatLength = formatLength;
  e->translate = translateLineEnds;
  e->defaultPrecision = defaultPrecision & 255;
  e->unfetched = n - 1;
  e->nextBudgetCheck = kUnitsBetweenBudgetChecks;
  e->lineEnd[0] = kLineFeed;
  e->lineEndLength = 1;
  if (translateLineEnds && MayWriteLineFeed(format, formatLength)) {
    char ending[3] = {};
    GetStreamLineEnding(ctx, ending);
    e->lineEndLength = ending[1] != 0 ? 2 : 1;
    e->lineEnd[0] = static_cast<uint8_t>(ending[0]);
    e->lineEnd[1] = static_cast<uint8_t>(ending[1]);
    if (ending[0] == 0) {
      e->lineEnd[0] = kLineFeed;
      e->lineEndLength = 1;
    }
  }
  return kOk;
}

// The expansion as a char row on top of the arguments, written into a
// buffer of all the free data space.
Status ExpandOnStack(Expansion e, int32_t* length) {
  InterpreterContext* ctx = e.ctx;
  e.above = 1;
  int32_t capacity = -1;  // all free data space
  Status status = PushCharBuffer(ctx, &capacity, &e.out);
  if (status != 0) return status;
  e.capacity = capacity;
  status = capacity > 0 ? Expand(e) : kErrDataOverflow;
  if (status == 0) status = TruncateTopCharRow(ctx, e.length);
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  if (length) *length = e.length;
  return kOk;
}

Status ExpandToCharRow(InterpreterContext* ctx, int n, int defaultPrecision, bool translateLineEnds,
                       int32_t* length) {
  Expansion e;
  const Status status = BeginExpansion(ctx, n, defaultPrecision, translateLineEnds, &e);
  if (status != 0) return status;
  return ExpandOnStack(e, length);
}

// --- short expansions made off the stack ------------------------------------------------
// Most lines printed are short: expanded into a local buffer, with nothing
// pushed, they need no buffer of all free space cut down afterwards. The
// local expansion changes nothing on the stacks, so when it cannot give
// the text (too long, or any failure) the expansion on the stack runs from
// the same start and answers as before.

constexpr int32_t kShortExpansionUnits = 256;

// Whether a short text made off the stack is one that the expansion on the
// stack would have had room for too: near the end of the free space the
// expansion's own checks decide, so that a short text never succeeds where
// the stack's free space would have failed.
bool ShortTextFitsStack(InterpreterContext* ctx, int32_t length) {
  return int64_t{length} + 256 <= 4 * int64_t{FreeDataCells(ctx)};
}

// Replaces the n values on top, the arguments, by the char row of the text.
Status ReplaceArgumentsByText(InterpreterContext* ctx, int n, const char16_t* text,
                              int32_t length) {
  PopValues(ctx, n);
  char16_t* units = nullptr;
  const Status status = AllocCharRow(ctx, length, &units);
  if (status != 0) return status;
  std::memcpy(units, text, static_cast<size_t>(length) * 2);
  return kOk;
}

// The expansion in units (room for kShortExpansionUnits - 1 of them); false
// when it did not end well there, or when the expansion on the stack might
// not have had room for it (ShortTextFitsStack).
bool ExpandShort(const Expansion& start, char16_t* units, int32_t* length) {
  Expansion e = start;
  e.above = 0;
  e.out = units;
  e.capacity = kShortExpansionUnits;
  if (Expand(e) != 0 || e.length < 1 || !ShortTextFitsStack(e.ctx, e.length)) return false;
  *length = e.length;
  return true;
}

// Bytes of an ASCII text, which are its bytes in every native encoding;
// false for any other unit.
bool NarrowAscii(const char16_t* units, int32_t n, char* bytes) {
  for (int32_t i = 0; i < n; ++i) {
    if (units[i] >= 0x80) return false;
    bytes[i] = static_cast<char>(units[i]);
  }
  return true;
}

// --- short lines of plain conversions --------------------------------------------------
// fprintf(fid, 'g%d,%d,%.2f\n', a, b, c) and the like: a format whose
// conversions are %d, %i, %f and %s with a "-" flag, a width and a
// precision at most, one argument for
// each: a real double scalar for a number, a char array for %s. The text is
// the one the expansion writes, by the same writers, in one pass over the
// format and the arguments. Any other conversion, argument or count, and a
// number the plain writers decline, leaves it to the expansion, which
// starts afresh: nothing was pushed or written.

// One unit of the format or of a %s argument; false when there is no room.
bool PutPlainUnit(Expansion& e, char16_t unit) {
  if (e.translate && unit == kLineFeed) {
    if (!HasRoom(e, e.lineEndLength)) return false;
    for (int i = 0; i < e.lineEndLength; ++i) e.out[e.length++] = e.lineEnd[i];
    return true;
  }
  if (!HasRoom(e, 1)) return false;
  e.out[e.length++] = unit;
  return true;
}

// Blanks padding a field; false when there is no room.
bool PutPlainBlanks(Expansion& e, int64_t count) {
  if (count <= 0) return true;
  if (!HasRoom(e, count)) return false;
  PutBlanks(e, static_cast<int32_t>(count));
  return true;
}

// %s of the char array at stack position: as many of its units as the
// precision allows, padded to the width as ConvertString pads them.
bool PutPlainText(Expansion& e, const ConversionSpec& s, int position) {
  ElementRun run;
  if (OpenArgument(e.ctx, position, &run) != 0 || run.code != kElemChar) return false;
  const int32_t count = std::min(run.count, Precision(s));
  const int64_t pad = int64_t{FieldWidth(s)} - count;
  if (!s.leftAlign && !PutPlainBlanks(e, pad)) return false;
  for (int32_t k = 0; k < count; ++k) {
    char16_t unit;
    std::memcpy(&unit, run.data + 2 * static_cast<size_t>(k), 2);
    if (!PutPlainUnit(e, unit)) return false;
  }
  return !s.leftAlign || PutPlainBlanks(e, pad);
}

// The most digits a precision of %d or %i asks of the plain path.
constexpr int32_t kMostPlainDigits = 32;

// %d or %i of a real double scalar, rounded half up as ConvertDecimal
// rounds it, in the int32 range: zeros before its digits up to the
// minimum count, as the integer formatter puts them.
bool PutPlainDecimal(Expansion& e, const ConversionSpec& s, int32_t minimumDigits, double v) {
  if (!std::isfinite(v) || !IsPlainIntegerSpec(s) || minimumDigits < 1 ||
      minimumDigits > kMostPlainDigits) {
    return false;
  }
  const double integral = RoundHalfUp(v);
  if (!(integral >= -kTwoPow31 && integral < kTwoPow31) ||
      !HasRoom(e, kPlainInt32Units + kMostPlainDigits + FieldWidth(s))) {
    return false;
  }
  const auto value = static_cast<int32_t>(integral);
  const uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char16_t reversed[kMostPlainDigits];
  int count = PutReversedDigits(magnitude, reversed, 0);
  while (count < minimumDigits) reversed[count++] = u'0';
  PutSignAndReversed(e, s, value < 0, reversed, count);
  return true;
}

// The conversion at the "%" at e.format[*i] (a unit follows it) for the
// argument at stack position *next, both moved past what it used; false
// when it is none that this path writes.
bool PutPlainConversion(Expansion& e, int32_t* i, int* next) {
  int32_t j = *i + 1;
  if (e.format[j] == '%') {
    *i = j + 1;
    return PutPlainUnit(e, '%');
  }
  ConversionSpec s;
  s.precision = e.defaultPrecision;
  if (e.format[j] == '-') {
    s.leftAlign = true;
    ++j;
  }
  if (j < e.formatLength && e.format[j] >= '1' && e.format[j] <= '9') s.width = ReadDigits(e, &j);
  const bool precise = j < e.formatLength && e.format[j] == '.';
  if (precise) {
    ++j;
    s.precision = ReadDigits(e, &j);
  }
  if (j >= e.formatLength || *next < 0) return false;
  const char16_t letter = e.format[j];
  const int position = *next;
  *i = j + 1;
  --*next;
  if (letter == 's') {
    if (!precise) s.precision = kUnlimitedPrecision;
    return PutPlainText(e, s, position);
  }
  const bool decimal = letter == 'd' || letter == 'i';
  if (letter != 'f' && !decimal) return false;
  const ValueDescriptor d = *DescAt(e.ctx, position);
  if (d.flags != kFlagPlain || d.cells != 1 || d.aux != 1) return false;
  const double v = *DataAt(e.ctx, position);
  if (!decimal) return PutPlainFixed(e, s, v);
  return PutPlainDecimal(e, s, precise ? s.precision : 1, v);
}

// Writes the expansion e into its output when this path writes it all and
// the expansion on the stack would have had room for it too
// (ShortTextFitsStack); false otherwise.
bool PutPlainLine(Expansion& e) {
  int next = e.unfetched - 1;  // the stack position of the next argument
  for (int32_t i = 0; i < e.formatLength;) {
    const char16_t c = e.format[i];
    if (c == '%' && i + 1 < e.formatLength) {
      if (!PutPlainConversion(e, &i, &next)) return false;
      continue;
    }
    if (!PutPlainUnit(e, c)) return false;
    ++i;
  }
  return next == -1 && e.length >= 1 && ShortTextFitsStack(e.ctx, e.length);
}

// The expansion e (which starts with no output) in units, room for
// kShortExpansionUnits - 1 of them, when PutPlainLine writes it; e is
// given back as it came either way.
bool ExpandPlainLine(Expansion& e, char16_t* units, int32_t* length) {
  char16_t* const out = e.out;
  const int32_t capacity = e.capacity;
  const int above = e.above;
  e.out = units;
  e.capacity = kShortExpansionUnits;
  e.above = 0;
  const bool written = PutPlainLine(e);
  if (written) *length = e.length;
  e.out = out;
  e.capacity = capacity;
  e.above = above;
  e.length = 0;
  return written;
}

// --- short texts of literal units and plain %d ---------------------------------------
// sprintf('item%d,', k) and the like: a short format whose only conversions
// are plain "%d" or "%i", one for each argument, every argument a real
// double scalar. The text is the expansion's (each number rounded half up
// and written by the same 32-bit writer), made in a local buffer and pushed
// as the result once the arguments are dropped: no buffer of all free space,
// no move of the result down over the arguments.

constexpr int32_t kShortFormatUnits = 200;
constexpr int kShortFormatArgs = 8;
constexpr int32_t kDecimalField = 12;  // room for "-2147483648"

// Writes the text into units; its length, or -1 when the format or an
// argument asks for more than this path does.
int32_t ExpandPlainDecimals(InterpreterContext* ctx, int n, char16_t* units) {
  char16_t* format = nullptr;
  int32_t formatLength = 0;
  if (GetWideStringArg(ctx, n - 1, &format, &formatLength) != 0) return -1;
  if (formatLength < 1 || formatLength > kShortFormatUnits) return -1;
  int next = n - 2;  // the stack position of the next argument
  int32_t length = 0;
  for (int32_t i = 0; i < formatLength; ++i) {
    const char16_t c = format[i];
    if (c != '%') {
      units[length++] = c;
      continue;
    }
    if (i + 1 >= formatLength || (format[i + 1] != 'd' && format[i + 1] != 'i') || next < 0) {
      return -1;
    }
    const ValueDescriptor d = *DescAt(ctx, next);
    if (d.flags != kFlagPlain || d.cells != 1 || d.aux != 1) return -1;
    const double v = *DataAt(ctx, next);
    if (!std::isfinite(v)) return -1;
    const double integral = RoundHalfUp(v);
    if (!(integral >= -kTwoPow31 && integral < kTwoPow31)) return -1;
    // A sign and the digits, as the writer puts them without width or flags.
    const int32_t value = static_cast<int32_t>(integral);
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char16_t digits[kDecimalField];
    int count = 0;
    do {
      digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) units[length++] = u'-';
    while (count > 0) units[length++] = digits[--count];
    --next;
    ++i;
  }
  return next == -1 ? length : -1;
}

// Whether sprintf's short path for plain decimals took the call.
enum class ShortPath { kSkipped, kTaken };

// Replaces the n arguments by the text when the short path applies (*path
// kTaken) and answers the status of that; when it does not apply (kSkipped)
// nothing changes.
Status SprintfPlainDecimals(InterpreterContext* ctx, int n, ShortPath* path) {
  *path = ShortPath::kSkipped;
  if (n < 1 || n > kShortFormatArgs + 1) return kOk;
  char16_t text[kShortFormatUnits + kShortFormatArgs * kDecimalField];
  const int32_t length = ExpandPlainDecimals(ctx, n, text);
  if (length < 1 || !ShortTextFitsStack(ctx, length)) return kOk;
  *path = ShortPath::kTaken;
  return ReplaceArgumentsByText(ctx, n, text, length);
}

// The char row on top becomes a uint8 row of its text in the host encoding.
Status EncodeTopText(InterpreterContext* ctx, const char** bytes, int32_t* length) {
  uint8_t* encoded = nullptr;
  int32_t count = 0;
  const Status status = GetNativeStringArg(ctx, 0, false, &encoded, &count);
  if (status != 0) return status;
  *bytes = reinterpret_cast<const char*>(encoded);
  if (length) *length = count;
  return kOk;
}

// A short text of ASCII characters on top, as most lines written are, is
// its own bytes in every native encoding: copied into the caller's buffer,
// it needs no encoded row on the stack. False for any other text.
bool CopyShortAsciiTop(InterpreterContext* ctx, char* buffer, int32_t capacity, int32_t* count) {
  char16_t* units = nullptr;
  int32_t n = 0;
  if (GetWideStringArg(ctx, 0, &units, &n) != 0 || n > capacity) return false;
  for (int32_t i = 0; i < n; ++i) {
    if (units[i] >= 0x80) return false;
    buffer[i] = static_cast<char>(units[i]);
  }
  *count = n;
  return true;
}

// Removes a named NPrec among the top *n values; default when absent.
Status TakePrecisionArg(InterpreterContext* ctx, int* n, int32_t* precision) {
  *precision = kDefaultPrintfPrecision;
  // Most calls name no argument: no need to look the name up then.
  if (CountNamedArgs(ctx, *n) == 0) return kOk;
  const KeyId key = LookupKey(ctx, "NPrec", -1);
  if (key == 0 || FindNamedArg(ctx, *n, key) < 0) return kOk;
  return TakeNamedIntegerArg(ctx, n, key, true, precision);
}

// sprintf and fprintf refuse a value argument whose elements cannot be
// read (a list, cell, structure, object or function) before any text is
// made: the expansion would end there without a word and drop the rest of
// the line. error and warning keep that end, since they report a failure
// already. The values lie at depths n - 2 ... 0 under the format.
Status RequireReadableValues(InterpreterContext* ctx, int n) {
  for (int position = n - 2; position >= 0; --position) {
    ElementRun run;
    if (OpenArgument(ctx, position, &run) != 0) return kErrWrongArgType;
  }
  return kOk;
}

// The descriptor given as fprintf's first argument: a real double scalar,
// truncated; a value that is no descriptor number gives kErrBadFileID.
Status ReadDescriptorArg(InterpreterContext* ctx, int position, FileDescriptor* fd) {
  const ValueDescriptor d = *DescAt(ctx, position);
  if (!IsRealPlainDouble(d.flags) || d.cells != 1 || d.aux != 1) return kErrNonScalarArg;
  const double t = std::trunc(*DataAt(ctx, position));
  if (!(t >= -kTwoPow31 && t < kTwoPow31)) return kErrBadFileID;
  *fd = static_cast<FileDescriptor>(t);
  return kOk;
}

}  // namespace

Status PrintfFormat(InterpreterContext* ctx, int n, int defaultPrecision, bool translateLineEnds,
                    const char** bytes, int32_t* length) {
  int32_t units = 0;
  Status status = ExpandToCharRow(ctx, n, defaultPrecision, translateLineEnds, &units);
  if (status != 0) return status;
  if (bytes == nullptr) {
    if (length) *length = units;
    return kOk;
  }
  status = EncodeTopText(ctx, bytes, length);
  PopValues(ctx, 1);
  return status;
}

Status sprintf(InterpreterContext* ctx, int nargin, int nargout) {
  (void)nargout;  // the text is the one result
  if (nargin < 0) return kErrBadArg;
  if (FreeDescriptorInts(ctx) < 3) return kErrStackOverflow;
  int n = nargin;
  int32_t precision = kDefaultPrintfPrecision;
  Status status = TakePrecisionArg(ctx, &n, &precision);
  if (status != 0) return status;
  if (CountNamedArgs(ctx, n) > 0) return kErrUnknownNamedArg;
  status = RequireReadableValues(ctx, n);
  if (status != 0) return status;
  ShortPath path = ShortPath::kSkipped;
  status = SprintfPlainDecimals(ctx, n, &path);
  if (path == ShortPath::kTaken) return status;
  Expansion e;
  status = BeginExpansion(ctx, n, precision, false, &e);
  if (status != 0) return status;
  char16_t text[kShortExpansionUnits];
  int32_t length = 0;
  if (ExpandPlainLine(e, text, &length) || ExpandShort(e, text, &length)) {
    return ReplaceArgumentsByText(ctx, n, text, length);
  }
  status = ExpandOnStack(e, nullptr);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, n);
}

namespace {

// The longest text fprintf writes from a buffer of its own.
constexpr int32_t kShortLineBytes = 256;
static_assert(kShortExpansionUnits <= kShortLineBytes);

// Writes the expansion to the stream, *count bytes: a short ASCII text
// from buffers of its own; any other text from the char row expanded on
// the stack, which stays pushed while it is written so that a hook that
// pushes values cannot overwrite it.
Status WriteExpansion(InterpreterContext* ctx, Expansion& e, FileDescriptor fd, int32_t* count) {
  char16_t units[kShortExpansionUnits];
  char line[kShortLineBytes];
  if ((ExpandPlainLine(e, units, count) || ExpandShort(e, units, count)) &&
      NarrowAscii(units, *count, line)) {
    return StreamWrite(ctx, fd, line, *count);
  }
  Status status = ExpandOnStack(e, nullptr);
  if (status != 0) return status;
  const char* bytes = line;
  if (!CopyShortAsciiTop(ctx, line, kShortLineBytes, count)) {
    status = EncodeTopText(ctx, &bytes, count);
  }
  if (status == 0) status = StreamWrite(ctx, fd, bytes, *count);
  PopValues(ctx, 1);
  return status;
}

// fprintf's named arguments Fd and NPrec taken off the top *n values into
// *fd and *precision; kErrUnknownNamedArg for any other.
Status TakeFprintfNamedArgs(InterpreterContext* ctx, int* n, FileDescriptor* fd,
                            int32_t* precision) {
  if (ctx->keyFd != 0 && FindNamedArg(ctx, *n, ctx->keyFd) >= 0) {
    const Status status = TakeNamedIntegerArg(ctx, n, ctx->keyFd, false, fd);
    if (status != 0) return status;
  }
  const Status status = TakePrecisionArg(ctx, n, precision);
  if (status != 0) return status;
  return CountNamedArgs(ctx, *n) > 0 ? kErrUnknownNamedArg : kOk;
}

}  // namespace

Status fprintf(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin < 0) return kErrBadArg;
  int n = nargin;
  FileDescriptor fd = kStdoutDescriptor;
  int32_t precision = kDefaultPrintfPrecision;
  Status status = kOk;
  // Most calls name no argument: none is looked for then.
  if (CountNamedArgs(ctx, n) > 0) {
    status = TakeFprintfNamedArgs(ctx, &n, &fd, &precision);
    if (status != 0) return status;
  }
  if (n < 1) return kErrTooFewArgin;
  if (FreeDescriptorInts(ctx) < 3) return kErrStackOverflow;

  int formatArgs = n;
  if (!IsCharArg(ctx, n - 1)) {
    status = ReadDescriptorArg(ctx, n - 1, &fd);
    if (status != 0) return status;
    formatArgs = n - 1;
  }
  status = RequireReadableValues(ctx, formatArgs);
  if (status != 0) return status;
  Expansion e;
  status = BeginExpansion(ctx, formatArgs, precision, true, &e);
  if (status != 0) return status;
  int32_t count = 0;
  status = WriteExpansion(ctx, e, fd, &count);
  if (status != 0) return status;

  PopValues(ctx, n);
  if (nargout > 0) return PushRealScalar(ctx, static_cast<double>(count));
  if (nargout < 0) return PushVoid(ctx);
  return kOk;
}

// The doors of sprintf and fprintf: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kPrintfDoors[] = {
    Door("sprintf", kOpSprintf, 231, NamedCountAtLeast(0), 1,
         DOOR_OPERATION(sprintf(ctx, OperationInputs(instr), OperationOutputs(instr)))),
    Door("fprintf", kOpFprintf, 83, NamedCountAtLeast(0), CountRange(0, 1),
         DOOR_OPERATION(fprintf(ctx, OperationInputs(instr), OperationOutputs(instr)))),
};

constinit const OperationDoorSet kPrintfDoorSet = DoorSetOf(kPrintfDoors);

}  // namespace kx
