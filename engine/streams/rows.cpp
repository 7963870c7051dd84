// Row writers of the value display, rational approximation and rat.
#include "engine/streams/rows.h"

#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/convert.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm.h"
#include "engine/text_kernels/numfmt.h"
#include "engine/text_kernels/strutil.h"

namespace kx {

namespace {

// Turns a pending break into kCtlHalted. The row loops return on any nonzero status, so this is
// how a long display is stopped between two writes.
Status PollAfterWrite(InterpreterContext* ctx) { return PollBreak(ctx) ? kCtlHalted : kOk; }

// Appends an integer-valued double: exactly when it fits 64 bits, else (the
// approximation of a huge or non-finite value) in g form.
void AppendWholeNumber(char* line, int& position, int size, double v, bool space) {
  // The bound is strict because 2^63 itself does not fit in int64_t and the cast below would be
  // undefined for it. NaN and the infinities fail isfinite and take the g form.
  if (std::isfinite(v) && std::fabs(v) < kTwoPow63) {
    FormatInt64Decimal(line, position, size, IntegerFormat{.width = 1, .space = space},
                       static_cast<int64_t>(v));
  } else {
    FormatDouble(line, position, size,
                 NumberFormat{.conversion = 'g', .precision = 4, .space = space}, v);
  }
}

// '+' display: one character for the sign of an element.
char SignCharacter(double re, double im) {
  // The real part decides first. The imaginary part is looked at only when the real part is zero
  // or NaN, so a NaN with a zero imaginary part shows as a blank.
  if (re > 0) return '+';
  if (re < 0) return '-';
  if (im != 0) return 'I';  // NaN imaginary parts count as nonzero
  return ' ';
}

// Callers multiply this sum by 1e-6 to get one tolerance for a whole array: the elements 3 and -4
// give 7, hence 7e-6. A null im means real data.
template <typename T>
double SumOfMagnitudes(const T* re, const T* im, int64_t n) {
  double sum = 0;
  for (int64_t k = 0; k < n; ++k) {
    sum += std::fabs(static_cast<double>(re[k]));
    if (im) sum += std::fabs(static_cast<double>(im[k]));
  }
  return sum;
}

// Every element (both parts) a round integer of magnitude below limit.
template <typename T>
bool AllSmallIntegers(const T* re, const T* im, int64_t n, double limit) {
  for (int64_t k = 0; k < n; ++k) {
    double x = re[k];
    // Written as a negated "less than" so that a NaN would fail the test too. The limit itself is
    // already too large.
    if (!IsIntegralDouble(x) || !(std::fabs(x) < limit)) return false;
    if (im) {
      double y = im[k];
      if (!IsIntegralDouble(y) || !(std::fabs(y) < limit)) return false;
    }
  }
  return true;
}

// The compact form only flushes, without a line end, so that the caller can go on writing on the
// same line.
Status EmptyPage(DisplayLine& line, bool notCompact) {
  AppendToLine(line, notCompact ? " []" : "[]");
  return notCompact ? EndDisplayLine(line) : FlushDisplayLine(line);
}

// Ends a finished row. Compact rows are written out but not terminated, so several of them run
// together on one output line.
Status EndRow(DisplayLine& line, bool notCompact) {
  return notCompact ? EndDisplayLine(line) : FlushDisplayLine(line);
}

// --- doubles ------------------------------------------------------------------------

// The number format holds the display's precision, its conversion and the
// field width of one element; the integer types take that width too.
void AppendDoubleElement(DisplayLine& line, char type, const NumberFormat& number, double re,
                         const double* im, char unit) {
  // A reference, because the formatters advance the line's position themselves.
  int& pos = line.position;
  const int width = number.width;
  switch (type) {
    // This and the other integer types return before im is looked at, so they show the real part
    // only. The element is first converted to a 64-bit integer.
    case 'd':
      FormatInt64Decimal(line.text, pos, line.size, IntegerFormat{.width = width, .space = true},
                         DoubleToInt64TopBit(re));
      return;
    case 'u':
      // The cast to int64_t keeps the bit pattern, and isUnsigned makes the formatter read it back
      // as an unsigned number. Dropping the flag would show values from 2^63 up as negative.
      FormatInt64Decimal(line.text, pos, line.size,
                         IntegerFormat{.width = width, .space = true, .isUnsigned = true},
                         static_cast<int64_t>(DoubleToUInt64TopBit(re)));
      return;
    // Octal, hexadecimal and binary show the bits of the converted integer, not those of the
    // double's own representation.
    case 'o':
      FormatOctal(line.text, pos, static_cast<uint64_t>(DoubleToInt64TopBit(re)), width, false,
                  true, line.size, 1);
      return;
    case 'x':
      FormatHex(line.text, pos, line.size, IntegerFormat{.width = width, .prefix = true},
                static_cast<uint64_t>(DoubleToInt64TopBit(re)));
      return;
    case 'b':
      FormatBinary(line.text, pos, static_cast<uint64_t>(DoubleToInt64TopBit(re)), width,
                   line.size);
      return;
    default:
      break;
  }
  if (im) {
    // A complex element gets its own width instead of number.width: with precision 4 that is 16
    // columns, against the 9 that DisplayDoubleRows sets for a real one.
    const ComplexFormat complexFormat{.conversion = number.conversion,
                                      .precision = number.precision,
                                      .width = 2 * number.precision + 8,
                                      .unit = unit};
    FormatComplex(line.text, pos, line.size, complexFormat, re, *im);
  } else {
    FormatDouble(line.text, pos, line.size, number, re);
  }
}

// --- singles ------------------------------------------------------------------------

void AppendSingleRational(DisplayLine& line, double re, double im, bool complex, double tolerance,
                          char unit) {
  double terms[kSingleRationalTerms];
  double p = 0, q = 1;
  RationalApproximation(terms, kSingleRationalTerms, re, tolerance, &p, &q);
  AppendWholeNumber(line.text, line.position, line.size, p, true);
  // A denominator of 1 is left out, so whole values print as plain integers.
  if (q != 1) {
    AppendCharToLine(line, '/');
    AppendWholeNumber(line.text, line.position, line.size, q, false);
  }
  if (complex && im != 0) {
    RationalApproximation(terms, kSingleRationalTerms, im, tolerance, &p, &q);
    // Only a positive part needs an explicit sign, since a negative numerator brings its own
    // minus. The unit stands between numerator and slash: with unit i, 0.75-0.5i comes out as
    // 3/4-1i/2.
    if (im > 0) AppendCharToLine(line, '+');
    AppendWholeNumber(line.text, line.position, line.size, p, false);
    AppendCharToLine(line, unit);
    if (q != 1) {
      AppendCharToLine(line, '/');
      AppendWholeNumber(line.text, line.position, line.size, q, false);
    }
  }
  AppendCharToLine(line, ' ');
}

// --- integers -----------------------------------------------------------------------

struct IntegerElement {
  int64_t value;  // sign- or zero-extended
  uint64_t bits;  // the element's bits, zero-extended
};

// Reads element k through memcpy, which puts no alignment demand on data. The narrow signed casts
// do the sign extension: the byte 0xFF gives bits 255 in both cases, but value -1 when signed and
// 255 when unsigned. Any size other than 1, 2 or 4 reads eight bytes, so the caller must have
// checked the size.
IntegerElement ReadIntegerElement(const void* data, int64_t k, int32_t size, bool isUnsigned) {
  const uint8_t* p = static_cast<const uint8_t*>(data) + k * size;
  IntegerElement e{0, 0};
  switch (size) {
    case 1: {
      uint8_t v;
      std::memcpy(&v, p, 1);
      e.bits = v;
      e.value = isUnsigned ? int64_t{v} : int64_t{static_cast<int8_t>(v)};
      break;
    }
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      e.bits = v;
      e.value = isUnsigned ? int64_t{v} : int64_t{static_cast<int16_t>(v)};
      break;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      e.bits = v;
      e.value = isUnsigned ? int64_t{v} : int64_t{static_cast<int32_t>(v)};
      break;
    }
    default: {
      uint64_t v;
      std::memcpy(&v, p, 8);
      e.bits = v;
      e.value = static_cast<int64_t>(v);  // unsigned ones are written as unsigned
      break;
    }
  }
  return e;
}

// Field width that holds the longest value of the type with at least one column to spare, which
// keeps neighbours apart. For int8, -128 takes four characters and the width is 5; for uint8, 255
// takes three and the width is 4.
int DecimalIntegerWidth(int32_t size, bool isUnsigned) {
  switch (size) {
    case 1:
      return isUnsigned ? 4 : 5;
    case 2:
      return isUnsigned ? 6 : 7;
    case 4:
      return isUnsigned ? 11 : 12;
    default:
      return isUnsigned ? 21 : 22;
  }
}

// Writes the class name after an element, with the size turned into bits: a signed element of 2
// bytes gets int16.
void AppendIntegerSuffix(DisplayLine& line, int32_t size, bool isUnsigned) {
  AppendToLine(line, isUnsigned ? "uint" : "int");
  FormatInt32Decimal(line.text, line.position, line.size, IntegerFormat{}, size * 8);
}

}  // namespace

// --- display line ---------------------------------------------------------------------

void AppendToLine(DisplayLine& line, const char* text, int length) {
  // A negative length means that the text is a terminated string whose end AppendText finds
  // itself.
  if (length < 0) {
    AppendText(text, line.position, line.size, line.text);
  } else {
    AppendChars(line.position, length, line.text, text, line.size);
  }
}

void AppendCharToLine(DisplayLine& line, char c) {
  AppendRepeatedChar(line.position, 1, line.text, c, line.size);
}

// Writes the pending text without a line end. The position is reset before the status is checked,
// so text whose write failed is not sent a second time. The break is polled even when nothing was
// pending.
Status FlushDisplayLine(DisplayLine& line) {
  if (line.position > 0) {
    Status status = StreamWrite(line.ctx, line.fd, line.text, line.position);
    line.position = 0;
    if (status != 0) return status;
  }
  return PollAfterWrite(line.ctx);
}

// Writes the pending text and then the line end, which never goes through the buffer. An empty
// line still gets its line end, but after a failed write neither the line end nor the poll
// follows.
Status EndDisplayLine(DisplayLine& line) {
  Status status = kOk;
  if (line.position > 0) status = StreamWrite(line.ctx, line.fd, line.text, line.position);
  line.position = 0;
  if (status == 0) status = StreamWriteNewline(line.ctx, line.fd);
  if (status != 0) return status;
  return PollAfterWrite(line.ctx);
}

// Called after each element so that the next one starts with more than kLineFlushMargin characters
// free, given a buffer larger than the margin. Whatever is appended between two calls should
// therefore stay within that margin. A row flushed this way still continues on the same output
// line.
Status FlushLongDisplayLine(DisplayLine& line) {
  if (line.position < line.size - kLineFlushMargin) return kOk;
  return FlushDisplayLine(line);
}

// Clamps the stored setting to 0...kMaxDisplayDigits, because precisions and field widths are
// computed from the result.
int DisplayDigits(const InterpreterContext* ctx) {
  int digits = ctx->display.digits;
  if (digits < 0) return 0;
  return digits > kMaxDisplayDigits ? kMaxDisplayDigits : digits;
}

// --- rows ----------------------------------------------------------------------------------

Status DisplayDoubleRows(InterpreterContext* ctx, FileDescriptor fd, int32_t rows, int32_t cols,
                         const double* re, const double* im, int32_t size, char* text) {
  DisplayLine line{ctx, fd, text, size, 0};
  if (rows <= 0 || cols <= 0) return EmptyPage(line, true);
  // Widened before multiplying, since the product of two int32_t dimensions can overflow 32 bits.
  const int64_t n = int64_t{rows} * cols;
  const char type = static_cast<char>(ctx->display.type);
  const char unit = static_cast<char>(ctx->display.imagUnit);
  int digits = DisplayDigits(ctx);
  double tolerance = 0;
  // Whole numbers drop their decimals, and the field shrinks with them: 1 2 3 is shown with
  // precision 0 in width 5, while a single 2.5 among them keeps 4 digits in width 9 when the
  // display is set to 4. Type 'F' skips this step and keeps its digits.
  if (type == 'f' && AllSmallIntegers(re, im, n, 1e7)) digits = 0;
  // One tolerance serves the whole page, so small elements beside large ones lose detail: next to
  // 5000 the tolerance is about 0.005, and 0.001 is shown as 0.
  if (type == '/') tolerance = 1e-6 * SumOfMagnitudes(re, im, n);
  const NumberFormat number{
      .conversion = type == 'F' ? 'f' : type, .precision = digits, .width = digits + 5};
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      // Elements are stored row by row, so the column index moves fastest.
      const int64_t k = r * cols + c;
      if (type == '+') {
        AppendCharToLine(line, SignCharacter(re[k], im ? im[k] : 0));
      } else if (type == '/') {
        FormatRational(ctx, line.text, line.position, true, line.size, re[k], im ? im[k] : 0,
                       tolerance);
        AppendCharToLine(line, ' ');
      } else {
        AppendCharToLine(line, ' ');
        AppendDoubleElement(line, type, number, re[k], im ? im + k : nullptr, unit);
      }
      Status status = FlushLongDisplayLine(line);
      if (status != 0) return status;
    }
    Status status = EndDisplayLine(line);
    if (status != 0) return status;
  }
  return kOk;
}

Status DisplaySingleRows(InterpreterContext* ctx, FileDescriptor fd, int32_t rows, int32_t cols,
                         const float* re, const float* im, RowStyle style, int32_t size,
                         char* text) {
  const bool notCompact = style.notCompact;
  DisplayLine line{ctx, fd, text, size, 0};
  if (rows <= 0 || cols <= 0) return EmptyPage(line, notCompact);
  const int64_t n = int64_t{rows} * cols;
  const char type = static_cast<char>(ctx->display.type);
  const char unit = static_cast<char>(ctx->display.imagUnit);
  int digits = DisplayDigits(ctx);
  char conversion = type;
  double tolerance = 0;
  // Unlike in the double display, whole numbers lose their decimals here under every type except
  // 'F', and the limit is 100000.
  if (type == 'F') {
    conversion = 'f';
  } else if (AllSmallIntegers(re, im, n, 100000.0)) {
    digits = 0;
  }
  // A float carries only about seven significant decimal digits, so more would show conversion
  // noise.
  if (digits > 7) digits = 7;
  if (type == '/') tolerance = 1e-6 * SumOfMagnitudes(re, im, n);
  // Width 0 in the compact form turns padding off, and the element takes just the room its text
  // needs.
  const NumberFormat number{
      .conversion = conversion, .precision = digits, .width = notCompact ? digits + 5 : 0};
  const ComplexFormat complexFormat{.conversion = conversion,
                                    .precision = digits,
                                    .width = notCompact ? 2 * digits + 8 : 0,
                                    .unit = unit,
                                    .leftAlign = true};
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      const int64_t k = r * cols + c;
      const double x = re[k];
      const double y = im ? static_cast<double>(im[k]) : 0.0;
      if (type == '+') {
        AppendCharToLine(line, SignCharacter(x, y));
      } else if (type == '/') {
        AppendSingleRational(line, x, y, im != nullptr, tolerance, unit);
      } else {
        if (notCompact) AppendCharToLine(line, ' ');
        if (im) {
          FormatComplex(line.text, line.position, line.size, complexFormat, x, y);
        } else {
          FormatDouble(line.text, line.position, line.size, number, x);
        }
      }
      // The suffix follows each element. A real value gets it directly attached, as in 3single,
      // while a complex one is set off by a space and parentheses.
      if (style.scalarSuffix) AppendToLine(line, im ? " (single)" : "single");
      Status status = FlushLongDisplayLine(line);
      if (status != 0) return status;
    }
    Status status = EndRow(line, notCompact);
    if (status != 0) return status;
  }
  return kOk;
}

Status DisplayIntegerRows(InterpreterContext* ctx, FileDescriptor fd, const IntegerPage& page,
                          RowStyle style, int32_t size, char* text) {
  const int32_t elementSize = page.elementSize;
  const bool isUnsigned = page.isUnsigned;
  const int32_t rows = page.rows;
  const int32_t cols = page.cols;
  const void* data = page.data;
  const bool notCompact = style.notCompact;
  // Checked before the page is read, because ReadIntegerElement treats any unlisted size as eight
  // bytes and would step through data wrongly. An empty page with a bad size is refused as well.
  if (elementSize != 1 && elementSize != 2 && elementSize != 4 && elementSize != 8) {
    return kErrWrongType;
  }
  DisplayLine line{ctx, fd, text, size, 0};
  if (rows <= 0 || cols <= 0) return EmptyPage(line, notCompact);
  const char type = static_cast<char>(ctx->display.type);
  const int bits = elementSize * 8;
  // Two digits for each byte, plus three columns for the prefix and the gap: 7 for a 2-byte
  // element.
  const IntegerFormat hex{.width = notCompact ? 2 * elementSize + 3 : 0, .prefix = true};
  const IntegerFormat decimal{
      .width = notCompact ? DecimalIntegerWidth(elementSize, isUnsigned) : 0,
      .isUnsigned = isUnsigned};
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      const IntegerElement e = ReadIntegerElement(data, r * cols + c, elementSize, isUnsigned);
      int& pos = line.position;
      if (style.signFlag) {
        // The unsigned test is needed because a uint64 element from 2^63 up has a negative value
        // field, yet must show as '+'.
        const bool negative = !isUnsigned && e.value < 0;
        AppendCharToLine(line, negative ? '-' : (e.bits != 0 ? '+' : ' '));
      } else if (type == 'b') {
        // The bit forms take e.bits rather than e.value, so an int8 of -1 shows 8 ones and not the
        // 64 of its sign-extended value.
        FormatBinary(line.text, pos, e.bits, notCompact ? bits + 3 : 0, line.size);
      } else if (type == 'o') {
        // (bits + 2) / 3 rounds up to the octal digits needed: 8 bits take 3 digits and a width of
        // 5, 64 bits take 22 and a width of 24.
        FormatOctal(line.text, pos, e.bits, notCompact ? (bits + 2) / 3 + 2 : 0, false, true,
                    line.size, 1);
      } else if (type == 'x') {
        FormatHex(line.text, pos, line.size, hex, e.bits);
      } else {
        FormatInt64Decimal(line.text, pos, line.size, decimal, e.value);
      }
      if (style.scalarSuffix) AppendIntegerSuffix(line, elementSize, isUnsigned);
      Status status = FlushLongDisplayLine(line);
      if (status != 0) return status;
    }
    Status status = EndRow(line, notCompact);
    if (status != 0) return status;
  }
  return kOk;
}

Status DisplayCharRows(InterpreterContext* ctx, FileDescriptor fd, int32_t rows, int32_t cols,
                       const char16_t* units, int32_t size, char* text) {
  DisplayLine line{ctx, fd, text, size, 0};
  if (rows <= 0 || cols <= 0) {
    AppendToLine(line, " ''");
    return EndDisplayLine(line);
  }
  CharEncoderFn encoder = ctx->charEncoder;
  for (int64_t r = 0; r < rows; ++r) {
    const char16_t* row = units + r * cols;
    int64_t j = 0;
    while (j < cols) {
      Status status = kOk;
      // A line feed in the data ends the output line, and the row goes on below it. The row's own
      // line end still follows, so a row whose last unit is a line feed leaves an empty line after
      // it.
      if (row[j] == u'\n') {
        status = EndDisplayLine(line);
        ++j;
      } else if (encoder != nullptr) {
        // The encoder works on a copy of the position, which is taken over only if it moved
        // forward and still lies inside the buffer.
        int pos = line.position;
        const int consumed = encoder(row + j, static_cast<int>(cols - j),
                                     reinterpret_cast<uint8_t*>(line.text), &pos, line.size - 1);
        if (consumed <= 0) break;  // the encoder ends the row
        if (pos > line.position && pos < line.size) line.position = pos;
        // The count is cut to what is left of the row, so j cannot run past cols whatever the
        // encoder reports.
        j += consumed < cols - j ? consumed : cols - j;
        status = FlushLongDisplayLine(line);
      } else {
        // Without an encoder only the low byte of a unit is kept: the unit 0x0141 is written as
        // 0x41, the letter A.
        AppendCharToLine(line, static_cast<char>(row[j] & 0xFF));
        ++j;
        status = FlushLongDisplayLine(line);
      }
      if (status != 0) return status;
    }
    Status status = EndDisplayLine(line);
    if (status != 0) return status;
  }
  return kOk;
}

Status DisplayLogicalRows(InterpreterContext* ctx, FileDescriptor fd, bool signFlag, int32_t rows,
                          int32_t cols, const uint8_t* bytes, int32_t size, char* text) {
  DisplayLine line{ctx, fd, text, size, 0};
  // Tested before signFlag, so a scalar is spelled out as a word even in the sign display.
  if (rows == 1 && cols == 1) {
    AppendToLine(line, bytes[0] != 0 ? "true" : "false");
    return EndDisplayLine(line);
  }
  if (rows <= 0 || cols <= 0) return EmptyPage(line, true);
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      const bool set = bytes[r * cols + c] != 0;
      if (signFlag) {
        AppendCharToLine(line, set ? '+' : ' ');
      } else {
        AppendCharToLine(line, ' ');
        AppendCharToLine(line, set ? 'T' : 'F');
      }
      Status status = FlushLongDisplayLine(line);
      if (status != 0) return status;
    }
    Status status = EndDisplayLine(line);
    if (status != 0) return status;
  }
  return kOk;
}

// --- rational texts ------------------------------------------------------------------------

void RationalApproximation(double* terms, int maxTerms, double value, double tolerance,
                           double* numerator, double* denominator) {
  // Zero and non-finite values have no expansion to compute. They come back over denominator 1
  // with terms left untouched, and a negative zero becomes a plain zero.
  if (value == 0 || !std::isfinite(value)) {
    *numerator = value == 0 ? 0 : value;
    *denominator = 1;
    return;
  }
  // At least one term is always stored, so terms needs room for one element even when maxTerms is
  // zero or negative.
  if (maxTerms < 1) maxTerms = 1;
  const double magnitude = std::fabs(value);
  double r = magnitude;
  int last = 0;
  // Continued fraction of the magnitude: each round takes the whole part of r and inverts the
  // rest, until the fraction built so far is close enough. For 3.14159 with tolerance 0.01 the
  // first term 3 is off by 0.14; the rest inverts to about 7.06, and 3 + 1/7 is off by about
  // 0.0013, so the terms are 3 and 7.
  for (int k = 0; k < maxTerms; ++k) {
    const double term = std::floor(r);
    terms[k] = term;
    last = k;
    double convergent = terms[k];
    // Evaluates the fraction from its last term back to the first. Only terms[0] can be 0, as
    // every later r is the inverse of a number below 1, so there is no division by zero.
    for (int j = k - 1; j >= 0; --j) convergent = terms[j] + 1 / convergent;
    if (std::fabs(convergent - magnitude) < tolerance) break;
    // The expansion ends when nothing is left to invert (only possible
    // without a positive tolerance, or for a remainder that underflows).
    const double remainder = r - term;
    if (remainder == 0 || !std::isfinite(1 / remainder)) break;
    r = 1 / remainder;
  }
  // Folds the terms back into one whole numerator and denominator. For the terms 3 and 7, p starts
  // as 7 over 1 and becomes 3 * 7 + 1 = 22 over 7. The sign, left out of the expansion, is put
  // back afterwards.
  double p = terms[last];
  double q = 1;
  for (int j = last - 1; j >= 0; --j) {
    const double next = terms[j] * p + q;
    q = p;
    p = next;
  }
  *numerator = value < 0 ? -p : p;
  *denominator = q;
}

void FormatRational(InterpreterContext* ctx, char* line, int& position, bool space, int size,
                    double re, double im, double tolerance) {
  // A negative tolerance asks for one derived from this element alone, instead of from a whole
  // array.
  if (tolerance < 0) tolerance = 1e-6 * (std::fabs(re) + std::fabs(im));
  const char unit = static_cast<char>(ctx->display.imagUnit);
  double terms[kDoubleRationalTerms];
  double p = 0, q = 1;
  RationalApproximation(terms, kDoubleRationalTerms, re, tolerance, &p, &q);
  bool plus = false;
  // A real part that approximates to zero is not written if an imaginary part remains. When both
  // vanish, a single 0 stands for the element.
  if (p == 0) {
    if (im != 0) RationalApproximation(terms, kDoubleRationalTerms, im, tolerance, &p, &q);
    if (im == 0 || p == 0) {
      AppendRepeatedChar(position, 1, line, '0', size);
      return;
    }
  } else {
    AppendWholeNumber(line, position, size, p, space);
    if (q != 1) {
      AppendRepeatedChar(position, 1, line, '/', size);
      AppendWholeNumber(line, position, size, q, false);
    }
    if (im == 0) return;
    RationalApproximation(terms, kDoubleRationalTerms, im, tolerance, &p, &q);
    // Set only after a real part has been written, so a purely imaginary value starts without a
    // plus.
    plus = im > 0;
  }
  if (plus) AppendRepeatedChar(position, 1, line, '+', size);
  AppendWholeNumber(line, position, size, p, false);
  AppendRepeatedChar(position, 1, line, unit, size);
  if (q != 1) {
    AppendRepeatedChar(position, 1, line, '/', size);
    AppendWholeNumber(line, position, size, q, false);
  }
}

// --- rat ----------------------------------------------------------------------------------

Status rat(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin < 0) return kErrBadArg;
  int n = nargin;
  bool haveTolerance = false;
  double tolerance = -1;
  // The named tolerance is taken out first and n goes down with it. Any named argument still
  // counted afterwards is unknown, and the limits on n below apply to positional arguments only.
  if (FindNamedArg(ctx, n, ctx->keyTol) >= 0) {
    Status status = TakeNamedRealArg(ctx, &n, ctx->keyTol, &tolerance);
    if (status != 0) return status;
    haveTolerance = true;
  }
  if (CountNamedArgs(ctx, n) > 0) return kErrUnknownNamedArg;
  if (n > 2) return kErrTooManyArgin;
  if (n == 0) return kErrTooFewArgin;
  // A positional tolerance is on top of the stack. Popping it brings the array to depth 0, where
  // the code below expects it, and its value replaces a named one given as well.
  if (n == 2) {
    Status status = PopRealScalar(ctx, &tolerance);
    if (status != 0) return status;
    haveTolerance = true;
  }
  Status status = ConvertArgToFloatClass(ctx, 0, false, nullptr);
  if (status != 0) return status;
  int32_t ndims = 0, numel = 0;
  int32_t dims[kMaxDims];
  double *re = nullptr, *im = nullptr;
  status = GetDoubleArrayArg(ctx, 0, &ndims, dims, &numel, &re, &im);
  if (status != 0) return status;
  // A negative or NaN tolerance counts as not given; the negated comparison catches both. The
  // default uses the real parts only, as the imaginary ones are not approximated.
  if (!haveTolerance || !(tolerance >= 0)) {
    tolerance = 1e-6 * SumOfMagnitudes(re, static_cast<const double*>(nullptr), numel);
  }
  const bool two = nargout == 2;
  double* numerators = nullptr;
  if (two) {
    // The new array goes on top and moves the input to depth 1, so re is fetched again from there
    // rather than kept from before the allocation.
    status = AllocDoubleArray(ctx, ndims, dims, &numerators, nullptr);
    if (status != 0) return status;
    status = GetDoubleArrayArg(ctx, 1, nullptr, nullptr, nullptr, &re, nullptr);
    if (status != 0) return status;
  }
  double* terms = nullptr;
  status = ReserveScratch(ctx, kRatBuiltinTerms, &terms);
  if (status != 0) return status;
  for (int32_t k = 0; k < numel; ++k) {
    double p = 0, q = 1;
    RationalApproximation(terms, kRatBuiltinTerms, re[k], tolerance, &p, &q);
    // re[k] has been read by now, so its slot can take the result. With two outputs the
    // denominators replace the input and the numerators lie above them on the stack.
    if (two) {
      re[k] = q;
      numerators[k] = p;
    } else {
      // Any other nargout gives the approximated value itself: 3.14159 with tolerance 0.01 becomes
      // 22/7, about 3.142857. Infinities and NaN come through unchanged, since their denominator
      // is 1.
      re[k] = p / q;
    }
  }
  return kOk;
}

}  // namespace kx
