// The scanf engine and the text-line readers. A scan walks the format over
// the input and stores the converted values as doubles in the free data
// space above the stack top; the result value is then pushed over them.
// Decimal numbers are read with correct rounding (the digits go to
// ParseDouble), numbers in bases 2, 8 and 16 are rounded once from their
// exact bits.
#include "engine/streams/scanf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/status/kernel_stop.h"
#include "engine/streams/fileio_builtins.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm.h"
#include "engine/machine/operation_door.h"
#include "engine/text_kernels/numfmt.h"
#include "engine/streams/streams.h"
#include "engine/text_kernels/unicode.h"

namespace kx {

namespace {

constexpr int32_t kUnlimitedWidth = INT32_MAX;

bool IsBlank(char16_t u) { return u == u' ' || u == u'\t'; }
bool IsDecimalDigit(char16_t u) { return u >= u'0' && u <= u'9'; }

// Value of a digit in bases up to 16; 16 for anything else.
int DigitValue(char16_t u) {
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return 16;
}

// The significant digits of a decimal number and its decimal exponent, so
// that it can be rounded once. Beyond the kept digits only whether a nonzero
// digit was dropped matters: no double lies between two decimal numbers
// that agree on their first 800 digits, so a trailing 1 stands for them.
struct DecimalDigits {
  static constexpr int kKept = 800;
  char digits[kKept];
  int count = 0;
  bool sticky = false;
  int64_t exponent = 0;  // value = digits x 10^exponent

  // A number of at most 15 digits times a power of ten of at most 22 is
  // two exact doubles, and one division or product of them is correctly
  // rounded: the value a full conversion gives.
  bool ExactValue(int64_t scale, double* value) const {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int64_t e = exponent + scale;
    if (sticky || count > 15 || e < -22 || e > 22) return false;
    int64_t mantissa = 0;
    for (int k = 0; k < count; ++k) mantissa = mantissa * 10 + (digits[k] - '0');
    const double m = static_cast<double>(mantissa);
    *value = e < 0 ? m / kPowers[-e] : m * kPowers[e];
    return true;
  }
  void AddInteger(int d) {
    if (count == 0 && d == 0) return;
    if (count < kKept) {
      digits[count++] = static_cast<char>('0' + d);
    } else {
      sticky = sticky || d != 0;
      ++exponent;
    }
  }
  void AddFraction(int d) {
    if (count == 0 && d == 0) {
      --exponent;
    } else if (count < kKept) {
      digits[count++] = static_cast<char>('0' + d);
      --exponent;
    } else {
      sticky = sticky || d != 0;
    }
  }
  // The value times 10^scale, correctly rounded.
  double Value(int64_t scale) const {
    if (count == 0) return 0;
    double fast = 0;
    if (ExactValue(scale, &fast)) return fast;
    char text[kKept + 24];
    std::memcpy(text, digits, static_cast<size_t>(count));
    int n = count;
    int64_t e = exponent + scale;
    if (sticky) {
      text[n++] = '1';
      --e;
    }
    constexpr int64_t kExponentCap = 999999999;  // far beyond the double range
    if (e > kExponentCap) e = kExponentCap;
    if (e < -kExponentCap) e = -kExponentCap;
    text[n++] = 'e';
    if (e < 0) text[n++] = '-';
    const uint64_t magnitude = e < 0 ? static_cast<uint64_t>(-e) : static_cast<uint64_t>(e);
    char reversed[20];
    int r = 0;
    uint64_t m = magnitude;
    do {
      reversed[r++] = static_cast<char>('0' + m % 10);
      m /= 10;
    } while (m != 0);
    while (r > 0) text[n++] = reversed[--r];
    double value = 0;
    ParseDouble(text, n, value);
    return value;
  }
};

// The bits of a number in base 2, 8 or 16: the first 60 or more bits
// exactly, the rest as a binary exponent and a sticky bit, rounded once.
struct BinaryDigits {
  int bitsPerDigit;
  uint64_t mantissa = 0;
  int64_t shift = 0;
  bool sticky = false;

  void Add(int d) {
    if ((mantissa >> (64 - bitsPerDigit)) == 0) {
      mantissa = (mantissa << bitsPerDigit) | static_cast<uint64_t>(d);
    } else {
      shift += bitsPerDigit;
      sticky = sticky || d != 0;
    }
  }
  double Value() const {
    // With digits dropped the mantissa holds at least 61 bits, so its lowest
    // bit lies below the rounding position and can carry the sticky bit.
    const double x = static_cast<double>(mantissa | (sticky ? 1u : 0u));
    return shift == 0 ? x : std::ldexp(x, static_cast<int>(shift > 4096 ? 4096 : shift));
  }
};

// --- one scan ---------------------------------------------------------------------------

struct Scan {
  const char16_t* in = nullptr;
  int32_t n = 0;
  int32_t j = 0;  // input position
  double* values = nullptr;
  int64_t room = 0;  // cells for values
  int32_t stored = 0;
  int32_t conversions = 0;
  bool onlyChars = true;
};

// Outcome of one conversion: done, or the scan ends here.
enum class Step { kDone, kEnd };

Status Store(Scan& s, double value, bool suppress) {
  if (suppress) return kOk;
  if (s.stored + int64_t{1} > s.room) return kErrDataOverflow;
  s.values[s.stored++] = value;
  return kOk;
}

void SkipBlanks(Scan& s) {
  while (s.j < s.n && IsBlank(s.in[s.j])) ++s.j;
}

// An optional sign, which uses one unit of width.
bool ReadSign(Scan& s, int32_t* width) {
  if (s.j < s.n && (s.in[s.j] == u'-' || s.in[s.j] == u'+')) {
    const bool negative = s.in[s.j] == u'-';
    ++s.j;
    --*width;
    return negative;
  }
  return false;
}

bool DigitFollows(const Scan& s, int32_t width, int base) {
  return width > 0 && s.j < s.n && DigitValue(s.in[s.j]) < base;
}

double ReadDecimalInteger(Scan& s, int32_t* width) {
  DecimalDigits digits;
  while (DigitFollows(s, *width, 10)) {
    digits.AddInteger(s.in[s.j++] - u'0');
    --*width;
  }
  return digits.Value(0);
}

double ReadInBase(Scan& s, int32_t* width, int base) {
  BinaryDigits digits{base == 16 ? 4 : base == 8 ? 3 : 1};
  while (DigitFollows(s, *width, base)) {
    digits.Add(DigitValue(s.in[s.j++]));
    --*width;
  }
  return digits.Value();
}

Status FinishNumber(Scan& s, double value, bool negative, bool suppress, Step* step) {
  const Status status = Store(s, negative ? -value : value, suppress);
  if (status != 0) return status;
  ++s.conversions;
  s.onlyChars = false;
  *step = Step::kDone;
  return kOk;
}

Status ConvertDecimal(Scan& s, int32_t width, bool suppress, Step* step) {
  SkipBlanks(s);
  if (s.j >= s.n) return kOk;
  const bool negative = ReadSign(s, &width);
  if (!DigitFollows(s, width, 10)) return kOk;
  return FinishNumber(s, ReadDecimalInteger(s, &width), negative, suppress, step);
}

Status ConvertInteger(Scan& s, int32_t width, bool suppress, Step* step) {
  SkipBlanks(s);
  if (s.j >= s.n) return kOk;
  const bool negative = ReadSign(s, &width);
  if (!DigitFollows(s, width, 10)) return kOk;
  double value = 0;
  const char16_t next = s.j + 1 < s.n ? s.in[s.j + 1] : 0;
  if (s.in[s.j] == u'0' && (next == u'x' || next == u'X')) {
    s.j += 2;  // the prefix uses no width
    value = ReadInBase(s, &width, 16);
  } else if (s.in[s.j] == u'0' && (next == u'b' || next == u'B')) {
    s.j += 2;
    value = ReadInBase(s, &width, 2);
  } else if (s.in[s.j] == u'0') {
    value = ReadInBase(s, &width, 8);
  } else {
    value = ReadDecimalInteger(s, &width);
  }
  return FinishNumber(s, value, negative, suppress, step);
}

Status ConvertUnsignedInBase(Scan& s, int32_t width, bool suppress, int base, Step* step) {
  SkipBlanks(s);
  if (!DigitFollows(s, width, base)) return kOk;
  return FinishNumber(s, ReadInBase(s, &width, base), false, suppress, step);
}

Status ConvertFloat(Scan& s, int32_t width, bool suppress, Step* step) {
  SkipBlanks(s);
  if (s.j >= s.n) return kOk;
  const bool negative = ReadSign(s, &width);
  if (width <= 0 || s.j >= s.n || !(IsDecimalDigit(s.in[s.j]) || s.in[s.j] == u'.')) return kOk;
  DecimalDigits digits;
  while (width > 0 && s.j < s.n && IsDecimalDigit(s.in[s.j])) {
    digits.AddInteger(s.in[s.j++] - u'0');
    --width;
  }
  if (width > 0 && s.j < s.n && s.in[s.j] == u'.') {
    ++s.j;  // the point uses no width
    while (width > 0 && s.j < s.n && IsDecimalDigit(s.in[s.j])) {
      digits.AddFraction(s.in[s.j++] - u'0');
      --width;
    }
  }
  int64_t exponent = 0;
  if (width > 0 && s.j < s.n && (s.in[s.j] == u'e' || s.in[s.j] == u'E')) {
    ++s.j;
    --width;
    bool negativeExponent = false;
    if (width > 0 && s.j < s.n && (s.in[s.j] == u'+' || s.in[s.j] == u'-')) {
      negativeExponent = s.in[s.j++] == u'-';
      --width;
    }
    while (width > 0 && s.j < s.n && IsDecimalDigit(s.in[s.j])) {
      if (exponent < 1000000000) exponent = exponent * 10 + (s.in[s.j] - u'0');
      ++s.j;
      --width;
    }
    if (negativeExponent) exponent = -exponent;
  }
  return FinishNumber(s, digits.Value(exponent), negative, suppress, step);
}

Status ConvertWord(Scan& s, int32_t width, bool suppress, Step* step) {
  SkipBlanks(s);
  while (width > 0 && s.j < s.n && !IsBlank(s.in[s.j])) {
    const Status status = Store(s, s.in[s.j++], suppress);
    if (status != 0) return status;
    --width;
  }
  ++s.conversions;
  *step = Step::kDone;
  return kOk;
}

// Performs the conversion `letter`; *step says whether the scan goes on.
// Letters outside the table end the scan without consuming anything.
Status Convert(Scan& s, char16_t letter, int32_t width, bool suppress, Step* step) {
  *step = Step::kEnd;
  switch (letter) {
    case u'%':
      if (s.in[s.j] != u'%') return kOk;
      ++s.j;
      *step = Step::kDone;
      return kOk;
    case u'c': {
      const Status status = Store(s, s.in[s.j++], suppress);
      if (status != 0) return status;
      ++s.conversions;
      *step = Step::kDone;
      return kOk;
    }
    case u's':
      return ConvertWord(s, width, suppress, step);
    case u'd':
      return ConvertDecimal(s, width, suppress, step);
    case u'i':
      return ConvertInteger(s, width, suppress, step);
    case u'o':
      return ConvertUnsignedInBase(s, width, suppress, 8, step);
    case u'x':
      return ConvertUnsignedInBase(s, width, suppress, 16, step);
    case u'e':
    case u'f':
    case u'g':
      return ConvertFloat(s, width, suppress, step);
    default: return kOk;
  }
}

// Walks the format over the input, again and again while input remains
// and each pass consumes some of it. A long text asks the call's stop test
// between blocks of steps.
Status RunScan(Scan& s, const char16_t* format, int32_t formatLength) {
  int32_t f = 0;
  int32_t passStart = 0;
  for (int64_t steps = 0; s.j < s.n; ++steps) {
    if (KernelShouldStopAt(steps)) return KernelStopStatus();
    if (f >= formatLength) {
      if (s.j == passStart) break;  // a whole pass consumed nothing
      f = 0;
      passStart = s.j;
    }
    const char16_t c = format[f];
    if (c == u'%' && f + 1 < formatLength) {
      int32_t g = f + 1;
      bool suppress = false;
      if (format[g] == u'*' && g + 1 < formatLength) {
        suppress = true;
        ++g;
      }
      int32_t width = kUnlimitedWidth;
      bool anyDigit = false;
      while (g + 1 < formatLength && IsDecimalDigit(format[g])) {
        const int32_t d = format[g] - u'0';
        width = anyDigit ? (width > (INT32_MAX - d) / 10 ? INT32_MAX : width * 10 + d) : d;
        anyDigit = true;
        ++g;
      }
      Step step = Step::kEnd;
      const Status status = Convert(s, format[g], width, suppress, &step);
      if (status != 0) return status;
      if (step == Step::kEnd) break;
      f = g + 1;
    } else if (IsBlank(c)) {
      SkipBlanks(s);
      ++f;
    } else {
      if (s.in[s.j] != c) break;
      ++s.j;
      ++f;
    }
  }
  return kOk;
}

// Pushes the stored values, which lie at the data top: a char row, a
// column, or [].
Status PushScannedValues(InterpreterContext* ctx, const Scan& s) {
  if (s.stored == 0) return PushEmptyMatrix(ctx);
  if (!s.onlyChars) return AllocMatrix(ctx, s.stored, 1, nullptr, nullptr);
  // Codes to units in place (a unit never overtakes an unread double), then
  // two cells up to make room for the row's header.
  double* values = s.values;
  char16_t* units = reinterpret_cast<char16_t*>(values);
  for (int32_t k = 0; k < s.stored; ++k) {
    if (KernelShouldStopAt(k)) return KernelStopStatus();
    units[k] = static_cast<char16_t>(static_cast<uint32_t>(values[k]));
  }
  const int64_t rowCells = 2 + (int64_t{s.stored} * 2 + 7) / 8;
  if (FreeDataCells(ctx) < rowCells) return kErrDataOverflow;
  std::memmove(values + 2, units, static_cast<size_t>(s.stored) * 2);
  return AllocCharRow(ctx, s.stored, nullptr);
}

// ScanfParse with the format at any position (positions count before the
// placeholders are pushed).
Status ScanWithFormatAt(InterpreterContext* ctx, const char16_t* input, int32_t length, int nargout,
                        int formatPosition) {
  char16_t* format = nullptr;
  int32_t formatLength = 0;
  Status status = GetWideStringArg(ctx, formatPosition, &format, &formatLength);
  if (status != 0) return status;
  if (nargout < 1) nargout = 1;
  const int placeholders = nargout >= 3 ? 2 : nargout - 1;
  for (int k = 0; k < placeholders; ++k) {
    status = PushRealScalar(ctx, 0);
    if (status != 0) {
      PopValues(ctx, k);
      return status;
    }
  }
  Scan s;
  s.in = input;
  s.n = length;
  if (formatLength > 0) {
    s.values = DataTopPtr(ctx);
    s.room = FreeDataCells(ctx);
    status = RunScan(s, format, formatLength);
  }
  if (status == 0) {
    // The count is on top of the placeholders, the consumed units below it.
    if (placeholders >= 1) DataAt(ctx, 0)[0] = s.conversions;
    if (placeholders >= 2) DataAt(ctx, 1)[0] = s.j;
    status = formatLength > 0 ? PushScannedValues(ctx, s) : PushEmptyMatrix(ctx);
  }
  if (status != 0) PopValues(ctx, placeholders);
  return status;
}

Status OutputCount(int nargout, int* outputs) {
  if (nargout > 3) return kErrTooManyArgout;
  *outputs = nargout < 1 ? 1 : nargout;
  return kOk;
}

// --- lines --------------------------------------------------------------------------------

// After a line that ended with CR: a directly following LF belongs to the
// same line end. It is looked at only on streams that can tell their
// position, and put back by seeking when it is something else.
void SkipLineFeedAfterCarriageReturn(InterpreterContext* ctx, FileDescriptor fd) {
  int32_t position = 0;
  if (StreamControl(ctx, fd, IocTell, 0, &position, nullptr) != 0) return;
  char next = 0;
  int32_t got = 0;
  if (StreamRead(ctx, fd, &next, 1, false, &got) != 0 || got <= 0) return;
  if (next == '\n') return;
  // Best effort: a stream that told its position can seek back to it.
  (void)StreamControl(ctx, fd, IocSeekBegin, position, nullptr, nullptr);
}

// The first CR or LF among n bytes, or null.
const uint8_t* FindLineEnd(const uint8_t* bytes, int32_t n) {
  const auto* lf = static_cast<const uint8_t*>(std::memchr(bytes, '\n', static_cast<size_t>(n)));
  const size_t before = lf != nullptr ? static_cast<size_t>(lf - bytes) : static_cast<size_t>(n);
  const auto* cr = static_cast<const uint8_t*>(std::memchr(bytes, '\r', before));
  return cr != nullptr ? cr : lf;
}

// The bytes of a piece up to and including its line end at `at`: a CR LF
// counts as one line end.
int32_t LineEndSpan(const uint8_t* piece, int32_t at, int32_t got) {
  const int32_t span = at + 1;
  return piece[at] == '\r' && span < got && piece[span] == '\n' ? span + 1 : span;
}

// Copies the run of ASCII bytes from bytes[*position] on as units to
// units[*written] on: eight at a time while a group holds only ASCII, then
// one at a time. False when the run does not fit limit units.
bool CopyAsciiRun(const uint8_t* bytes, int32_t n, int* position, char16_t* units, int32_t limit,
                  int32_t* written) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  int p = *position;
  int32_t w = *written;
  while (n - p >= 8 && limit - w >= 8) {
    uint64_t group = 0;
    std::memcpy(&group, bytes + p, sizeof group);
    if ((group & kHighBits) != 0) break;
    for (int k = 0; k < 8; ++k) units[w + k] = bytes[p + k];
    p += 8;
    w += 8;
  }
  for (; p < n && bytes[p] < 0x80; ++p) {
    if (w == limit) return false;
    units[w++] = bytes[p];
  }
  *position = p;
  *written = w;
  return true;
}

// Decodes n bytes with the context's decoder into at most limit units.
Status DecodeLineBytes(InterpreterContext* ctx, const uint8_t* bytes, int32_t n, char16_t* units,
                       int32_t limit, int32_t* length) {
  int position = 0;
  int32_t written = 0;
  // UTF-8 leaves ASCII as it is: runs of it are copied without a call.
  const bool utf8 = ctx->charDecoder == &Utf8CharDecoder;
  while (position < n) {
    if (utf8 && bytes[position] < 0x80) {
      if (!CopyAsciiRun(bytes, n, &position, units, limit, &written)) return kErrDataOverflow;
      continue;
    }
    const int before = position;
    char16_t decoded[2];
    int count = ctx->charDecoder(bytes, decoded, &position, n);
    if (count < 0 || count > 2) count = 0;
    if (position <= before) position = before + 1;  // a decoder must make progress
    if (written + count > limit) return kErrDataOverflow;
    for (int k = 0; k < count; ++k) units[written++] = decoded[k];
  }
  *length = written;
  return kOk;
}

// The line buffer of a text-line read: pushed (half of the free data
// space) on a first call, on top of the stack when resumed.
Status TakeLineBuffer(InterpreterContext* ctx, bool resumed, char16_t** units, int32_t* capacity) {
  if (resumed) return GetWideStringArg(ctx, 0, units, capacity);
  int32_t length = -2;
  const Status status = PushCharBuffer(ctx, &length, units);
  if (status != 0) return status;
  if (length < 2) {
    PopValues(ctx, 1);
    return kErrDataOverflow;
  }
  *capacity = length;
  return kOk;
}

bool IsWaitStatus(Status status) { return status == kCtlRetryLater || status == kCtlNeedInput; }

// Reads a line into the buffer on top (units and capacity as
// TakeLineBuffer gave them). A wait leaves the buffer and a resume marker
// on the stack; any other failure removes the buffer.
// The end of a line read into the buffer on top: a wait leaves the buffer
// and a resume marker on the stack; any other failure removes the buffer;
// a line read cuts the buffer down to its length.
Status SettleTopBufferRead(InterpreterContext* ctx, Status status, int32_t bytesRead,
                           int32_t length) {
  if (IsWaitStatus(status)) {
    const Status pushed = PushResumeMarker(ctx, bytesRead);
    if (pushed == 0) return status;
    status = pushed;
  }
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  return TruncateTopCharRow(ctx, length);
}

Status ReadLineIntoTopBuffer(InterpreterContext* ctx, FileDescriptor fd, bool strip,
                             int32_t maximum, int32_t bytesRead, char16_t* units, int32_t capacity,
                             int32_t* length) {
  const Status status =
      ReadLineForScan(ctx, fd, strip, units, capacity, maximum, &bytesRead, length);
  return SettleTopBufferRead(ctx, status, bytesRead, *length);
}

// Most lines are short: read first into a buffer of the call's own, a
// line needs no buffer of half the free data space pushed and cut down.
constexpr int32_t kShortLineUnits = 512;
// Free data cells and descriptor words the local read asks for: the line
// read is then pushed where the buffer would have lain.
constexpr int32_t kShortLineFreeCells = 16;
constexpr int32_t kShortLineFreeWords = 4 * kDescWords;

// The units the buffer on the stack would have for a first read without
// a maximum (two a free cell, as TakeLineBuffer pushes it), when the read
// may go through the local buffer; 0 when it goes to the stack.
int32_t StackLineUnits(const InterpreterContext* ctx, int32_t maximum) {
  if (maximum >= 0 || FreeDataCells(ctx) < kShortLineFreeCells ||
      FreeDescriptorInts(ctx) < kShortLineFreeWords) {
    return 0;
  }
  return static_cast<int32_t>(
      std::min<int64_t>(int64_t{FreeDataCells(ctx)} * 2, kMaxIntegerElements));
}

// The bytes of a line a buffer of capacity units reads, and where in it
// they lie (ReadLineForScan): with a decoder the upper half, else the
// start, widened in place once the line is read.
int32_t LineRoom(bool decode, int32_t capacity) { return decode ? capacity / 2 : capacity; }
int32_t RawLineOffset(bool decode, int32_t capacity) { return decode ? capacity : 0; }

// A line read through the local buffer of `units` units.
struct LocalLine {
  const char16_t* buffer;
  int32_t units;
  int32_t bytesRead;
  bool decode;
  bool widened;  // the bytes are units of the buffer already

  uint8_t Byte(int32_t i) const {
    if (widened) return static_cast<uint8_t>(buffer[i]);
    return reinterpret_cast<const uint8_t*>(buffer)[RawLineOffset(decode, units) + i];
  }
};

// The local read went as far as its buffer or waits: its bytes go to the
// buffer on the stack, as if they had been read there, and the read goes
// on (or waits) as it would have.
Status MoveLineReadOnStack(InterpreterContext* ctx, FileDescriptor fd, bool strip, int nargin,
                           Status status, const LocalLine& line) {
  char16_t* units = nullptr;
  int32_t capacity = 0;
  const Status taken = TakeLineBuffer(ctx, false, &units, &capacity);
  if (taken != 0) return taken;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(units) + RawLineOffset(line.decode, capacity);
  for (int32_t i = 0; i < line.bytesRead; ++i) bytes[i] = line.Byte(i);
  if (IsWaitStatus(status)) return SettleTopBufferRead(ctx, status, line.bytesRead, 0);
  int32_t length = 0;
  status = ReadLineIntoTopBuffer(ctx, fd, strip, -1, line.bytesRead, units, capacity, &length);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, nargin);
}

// A first line read through the local buffer, with its arguments below;
// onStack: the units the buffer on the stack would have.
Status ReadShortLine(InterpreterContext* ctx, FileDescriptor fd, bool strip, int nargin,
                     int32_t onStack) {
  char16_t local[kShortLineUnits];
  LocalLine line{local, std::min(onStack, kShortLineUnits), 0, ctx->charDecoder != nullptr, false};
  int32_t length = 0;
  const Status status =
      ReadLineForScan(ctx, fd, strip, local, line.units, -1, &line.bytesRead, &length);
  if (status != 0 && !IsWaitStatus(status)) return status;
  line.widened = status == 0 && !line.decode;
  // Ended by its line end or the end of the stream, or as long as the
  // buffer on the stack would have let it be.
  const int32_t room = LineRoom(line.decode, line.units);
  if (status == 0 && (line.bytesRead < room || room == LineRoom(line.decode, onStack) ||
                      line.Byte(line.bytesRead - 1) == '\n')) {
    PopValues(ctx, nargin);
    return PushStringFromWide(ctx, length, local);
  }
  return MoveLineReadOnStack(ctx, fd, strip, nargin, status, line);
}

// On a resumed call: the bytes already read, with the marker removed.
bool TakeResumeMarker(InterpreterContext* ctx, int32_t* bytesRead) {
  int32_t state = 0;
  if (!GetResumeMarker(ctx, 0, &state)) return false;
  PopValues(ctx, 1);
  *bytesRead = state;
  return true;
}

// The most significant digits of a number read by the short way below:
// then it and its power of ten are exact doubles, and their quotient is
// the correctly rounded value the general conversion gives.
constexpr int kShortNumberDigits = 15;

// Reads the decimal digits from in[*j] on into *mantissa, leading zeros of
// the number skipped; false after more significant digits than the short
// way keeps.
bool ReadShortDigits(const char16_t* in, int32_t n, int32_t* j, int64_t* mantissa,
                     int* significant) {
  int32_t k = *j;
  for (; k < n; ++k) {
    const uint32_t d = static_cast<uint32_t>(in[k]) - u'0';
    if (d > 9) break;
    if (*significant == 0 && d == 0) continue;
    if (++*significant > kShortNumberDigits) return false;
    *mantissa = *mantissa * 10 + d;
  }
  *j = k;
  return true;
}

// A format of one plain conversion ("%d", "%f", "%e" or "%g") over a text
// that is one decimal number alone: optional blanks, an optional sign,
// digits (with a point and fraction digits for the float conversions) of
// at most 15 significant digits, and nothing after them. Its value is the
// one the general scan stores; false for anything else (the general scan
// reads it then).
bool ScanOnePlainNumber(const char16_t* format, int32_t formatLength, const char16_t* in, int32_t n,
                        double* value) {
  if (formatLength != 2 || format[0] != u'%') return false;
  const char16_t letter = format[1];
  const bool isFloat = letter == u'f' || letter == u'e' || letter == u'g';
  if (!isFloat && letter != u'd') return false;
  int32_t j = 0;
  while (j < n && IsBlank(in[j])) ++j;
  const bool negative = j < n && in[j] == u'-';
  if (j < n && (in[j] == u'-' || in[j] == u'+')) ++j;
  int64_t mantissa = 0;
  int significant = 0;
  const int32_t integerStart = j;
  if (!ReadShortDigits(in, n, &j, &mantissa, &significant)) return false;
  bool anyDigit = j > integerStart;
  int32_t fractionDigits = 0;
  if (isFloat && j < n && in[j] == u'.') {
    const int32_t fractionStart = ++j;
    if (!ReadShortDigits(in, n, &j, &mantissa, &significant)) return false;
    fractionDigits = j - fractionStart;
    anyDigit = anyDigit || fractionDigits > 0;
  }
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (j != n || !anyDigit || fractionDigits > 22) return false;
  const double magnitude = static_cast<double>(mantissa) / kPowers[fractionDigits];
  *value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

Status ScanfParse(InterpreterContext* ctx, const char16_t* input, int32_t length, int nargout) {
  return ScanWithFormatAt(ctx, input, length, nargout, 0);
}

Status sscanf(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin < 2) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  int outputs = 1;
  Status status = OutputCount(nargout, &outputs);
  if (status != 0) return status;
  char16_t* input = nullptr;
  int32_t length = 0;
  char16_t* format = nullptr;
  int32_t formatLength = 0;
  // Two texts read as texts pass the check of the arguments' kinds: the
  // check runs only when one of them cannot be read so.
  const bool texts = GetWideStringArg(ctx, 1, &input, &length) == 0 &&
                     GetWideStringArg(ctx, 0, &format, &formatLength) == 0;
  double value = 0;
  if (texts && outputs == 1 && ScanOnePlainNumber(format, formatLength, input, length, &value)) {
    PopValues(ctx, 2);
    return PushRealScalar(ctx, value);
  }
  if (!texts) {
    status = CheckArgTypes(ctx, 2, "SS");
    if (status == 0) status = GetWideStringArg(ctx, 1, &input, &length);
    if (status != 0) return status;
  }
  status = ScanfParse(ctx, input, length, outputs);
  if (status != 0) return status;
  return DropBelowResults(ctx, outputs, 2);
}

Status fscanf(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  int outputs = 1;
  Status status = OutputCount(nargout, &outputs);
  if (status != 0) return status;
  int32_t bytesRead = 0;
  const bool resumed = TakeResumeMarker(ctx, &bytesRead);
  const int above = resumed ? 1 : 0;  // the line buffer
  FileDescriptor fd = kStdinDescriptor;
  if (!IsCharArg(ctx, above)) {
    status = kErrWrongType;
  } else if (nargin == 2) {
    status = GetDescriptorArg(ctx, above + 1, &fd);
  }
  if (status != 0) {
    if (resumed) PopValues(ctx, 1);
    return status;
  }
  char16_t* units = nullptr;
  int32_t capacity = 0;
  status = TakeLineBuffer(ctx, resumed, &units, &capacity);
  if (status != 0) return status;
  int32_t length = 0;
  status = ReadLineIntoTopBuffer(ctx, fd, true, -1, bytesRead, units, capacity, &length);
  if (status != 0) return status;
  status = GetWideStringArg(ctx, 0, &units, &length);
  if (status == 0) status = ScanWithFormatAt(ctx, units, length, outputs, 1);
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  return DropBelowResults(ctx, outputs, 1 + nargin);
}

Status ReadTextLine(InterpreterContext* ctx, int nargin, int nargout, bool strip) {
  (void)nargout;  // the line is the one result
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  int32_t bytesRead = 0;
  const bool resumed = TakeResumeMarker(ctx, &bytesRead);
  const int above = resumed ? 1 : 0;  // the arguments lie under the marker
  const Args a = ArgsOf(ctx, nargin);
  int32_t maximum = -1;
  FileDescriptor fd = 0;
  Status status = kOk;
  if (nargin == 2) {
    double m = 0;
    status = GetTruncatedScalarArg(ctx, above + a.At(1), &m);
    if (status == 0 && std::isnan(m)) status = kErrWrongArgType;
    // Beyond the buffer a maximum means the buffer.
    if (status == 0) maximum = m < 0 ? 0 : (m > INT32_MAX ? INT32_MAX : static_cast<int32_t>(m));
  }
  if (status == 0) status = GetDescriptorArg(ctx, above + a.At(0), &fd);
  if (status != 0) {
    if (resumed) PopValues(ctx, 1);
    return status;
  }
  const int32_t onStack = resumed ? 0 : StackLineUnits(ctx, maximum);
  if (onStack > 0) return ReadShortLine(ctx, fd, strip, nargin, onStack);
  char16_t* units = nullptr;
  int32_t capacity = 0;
  status = TakeLineBuffer(ctx, resumed, &units, &capacity);
  if (status != 0) return status;
  int32_t length = 0;
  status = ReadLineIntoTopBuffer(ctx, fd, strip, maximum, bytesRead, units, capacity, &length);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, nargin);
}

Status ReadLineForScan(InterpreterContext* ctx, FileDescriptor fd, bool strip, char16_t* buffer,
                       int32_t capacity, int32_t maximum, int32_t* bytesRead, int32_t* length) {
  *length = 0;
  if (buffer == nullptr || capacity < 0) return kErrBadArg;
  const bool decode = ctx->charDecoder != nullptr;
  // With a decoder the raw bytes go to the upper half of the buffer and
  // the units are written below them.
  const int32_t room = decode ? capacity / 2 : capacity;
  const int32_t limit = maximum >= 0 && maximum < room ? maximum : room;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer) + (decode ? capacity : 0);
  int32_t n = *bytesRead;
  if (n < 0 || n > limit) return kErrBadArg;

  // The line comes in pieces: whole stretches from a stream that arms its
  // line reads, single bytes from others. The break key is asked between
  // them. Bytes after the line end would be lost to the next read: a piece
  // that holds any fails the read instead.
  while (n < limit) {
    int32_t got = 0;
    bool wholeLineEnd = false;
    Status status = StreamReadLinePiece(ctx, fd, reinterpret_cast<char*>(bytes + n), limit - n,
                                        &got, &wholeLineEnd);
    if (status == kErrEof) break;
    if (status == 0 && got <= 0) {
      *bytesRead = n;
      return kCtlRetryLater;
    }
    if (status != 0) {
      *bytesRead = n;
      return status;
    }
    const uint8_t* piece = bytes + n;
    const uint8_t* end = FindLineEnd(piece, got);
    if (end != nullptr) {
      const uint8_t b = *end;
      const auto before = static_cast<int32_t>(end - piece);
      if (got > LineEndSpan(piece, before, got)) {
        *bytesRead = n;
        return kErrIoErr;
      }
      n += before;
      bytes[n++] = '\n';
      if (b == '\r' && !wholeLineEnd) SkipLineFeedAfterCarriageReturn(ctx, fd);
      break;
    }
    n += got;
    if ((status = PollLongBuiltin(ctx)) != 0) {
      *bytesRead = n;
      return status;
    }
  }
  *bytesRead = n;

  int32_t units = n;
  if (decode) {
    const Status status = DecodeLineBytes(ctx, bytes, n, buffer, capacity / 2, &units);
    if (status != 0) return status;
  } else {
    // Each byte one unit, widened in place from the last one.
    for (int32_t i = n - 1; i >= 0; --i) buffer[i] = bytes[i];
  }
  if (strip && units > 0 && buffer[units - 1] == u'\n') --units;
  *length = units;
  return kOk;
}

// The doors of the formatted and line reads: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kScanfDoors[] = {
    Door("sscanf", kOpSscanf, 235, 2, CountRange(1, 3),
         DOOR_OPERATION(sscanf(ctx, OperationInputs(instr), OperationOutputs(instr))),
         RestrictedUse::kLong),
    Door("fscanf", kOpFscanf, 86, CountRange(1, 2), CountRange(1, 2),
         DOOR_OPERATION(fscanf(ctx, OperationInputs(instr), OperationOutputs(instr))),
         RestrictedUse::kLong),
    Door("fgetl", kOpFgetl, 70, CountRange(1, 2), 1,
         DOOR_OPERATION(ReadTextLine(ctx, OperationInputs(instr), OperationOutputs(instr), true)),
         RestrictedUse::kLong),
    Door("fgets", kOpFgets, 71, CountRange(1, 2), 1,
         DOOR_OPERATION(ReadTextLine(ctx, OperationInputs(instr), OperationOutputs(instr), false)),
         RestrictedUse::kLong),
};

constinit const OperationDoorSet kScanfDoorSet = DoorSetOf(kScanfDoors);

}  // namespace kx
