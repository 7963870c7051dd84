// The dump: a writer that puts 16-bit text into a caller's buffer or, in
// chunks, onto a descriptor; the number texts (shortest round-trip digits
// laid out in the display's number forms); two-dimensional arrays with
// their run compression; and the walk over containers, which keeps one
// record per open container instead of recursing.
//
// The walk leaves the elements of an open container on the stack above it,
// the next one on top, so that the container itself is at hand (for field
// names, dimensions and class names) until it is closed and removed.
#include "engine/text/dump.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/machine/container_builtins.h"
#include "engine/values/containers.h"
#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/values/keys.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/sandbox.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vars.h"
#include "engine/machine/vm.h"
#include "engine/text_kernels/numfmt.h"
#include "engine/text_kernels/unicode.h"

namespace kx {

namespace {

constexpr int32_t kLineWrapUnits = 60;
constexpr int32_t kChunkUnits = 512;
constexpr int32_t kEncodeBytes = 2048;

// --- number texts ------------------------------------------------------------------

// Decimal digits d1 d2 ... (no leading zero) of a positive number and the
// exponent E of d1.d2... x 10^E.
struct Digits {
  char text[40];
  int count = 0;
  int exponent = 0;
};

// Reads the digits and exponent of a to_chars scientific text "d.ddde+XX".
void ParseScientific(const char* begin, const char* end, Digits* d) {
  d->count = 0;
  const char* p = begin;
  for (; p < end && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9' && d->count < static_cast<int>(sizeof d->text)) {
      d->text[d->count++] = *p;
    }
  }
  const char* q = p < end ? p + 1 : end;
  if (q < end && *q == '+') ++q;
  int exponent = 0;
  std::from_chars(q, end, exponent);
  while (d->count > 1 && d->text[d->count - 1] == '0') --d->count;
  d->exponent = exponent;
}

// Fixed notation for magnitudes in [0.1, 2e9), exponent notation otherwise;
// no "+" and no padding in the exponent.
int LayOutDigits(bool negative, const Digits& d, char* out) {
  int n = 0;
  if (negative) out[n++] = '-';
  const int e = d.exponent;
  const bool fixed = e >= -1 && (e < 9 || (e == 9 && d.text[0] == '1'));
  if (fixed && e == -1) {
    out[n++] = '0';
    out[n++] = '.';
    for (int i = 0; i < d.count; ++i) out[n++] = d.text[i];
    return n;
  }
  if (fixed) {
    for (int i = 0; i <= e; ++i) out[n++] = i < d.count ? d.text[i] : '0';
    if (d.count > e + 1) {
      out[n++] = '.';
      for (int i = e + 1; i < d.count; ++i) out[n++] = d.text[i];
    }
    return n;
  }
  out[n++] = d.text[0];
  if (d.count > 1) {
    out[n++] = '.';
    for (int i = 1; i < d.count; ++i) out[n++] = d.text[i];
  }
  out[n++] = 'e';
  const auto r = std::to_chars(out + n, out + n + 8, e);
  return static_cast<int>(r.ptr - out);
}

// Writes inf, -inf and nan; false for finite numbers.
bool FormatNonFinite(double x, char* out, int* length) {
  if (std::isnan(x)) {
    std::memcpy(out, "nan", 3);
    *length = 3;
    return true;
  }
  if (std::isinf(x)) {
    const char* text = x < 0 ? "-inf" : "inf";
    *length = static_cast<int>(std::strlen(text));
    std::memcpy(out, text, static_cast<size_t>(*length));
    return true;
  }
  return false;
}

bool FormatZero(double x, char* out, int* length) {
  if (x != 0) return false;
  *length = std::signbit(x) ? 2 : 1;
  std::memcpy(out, std::signbit(x) ? "-0" : "0", static_cast<size_t>(*length));
  return true;
}

// The shortest text of a single whose double reading, rounded to single,
// is that single again (the text is read as a double and then converted).
int FormatDumpSingle(float f, char* out) {
  const double x = f;
  int length = 0;
  if (FormatNonFinite(x, out, &length) || FormatZero(x, out, &length)) return length;
  const float magnitude = std::fabs(f);
  char scientific[40];
  auto r = std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                         std::chars_format::scientific);
  Digits d;
  ParseScientific(scientific, r.ptr, &d);
  length = LayOutDigits(std::signbit(x), d, out);
  double back = 0;
  if (ParseDouble(out, length, back) && DoubleToSingle(back) == f) return length;
  // Nine significant digits always survive the detour through double.
  r = std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                    std::chars_format::scientific, 8);
  ParseScientific(scientific, r.ptr, &d);
  return LayOutDigits(std::signbit(x), d, out);
}

int FormatInteger(int64_t value, bool isUnsigned, char* out) {
  const auto r = isUnsigned ? std::to_chars(out, out + 24, static_cast<uint64_t>(value))
                            : std::to_chars(out, out + 24, value);
  return static_cast<int>(r.ptr - out);
}

// --- the writer -----------------------------------------------------------------------

struct Writer {
  InterpreterContext* ctx = nullptr;
  bool stream = false;
  FileDescriptor fd = -1;
  bool oneLine = false;
  bool refuseRestricted = false;
  int32_t fixedPrecision = -1;  // places of conversion g; -1: the round-trip text
  // Buffer mode.
  char16_t* buffer = nullptr;
  int32_t capacity = 0;
  int32_t* position = nullptr;
  // Stream mode: text not yet written.
  char16_t chunk[kChunkUnits];
  int32_t pending = 0;
  int32_t lineUnits = 0;  // units since the last line end
};

bool IsHighSurrogateUnit(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// Writes the pending units; without final a high surrogate at the end
// waits for its partner.
Status Flush(Writer& w, bool final) {
  if (!w.stream || w.pending == 0) return kOk;
  int32_t n = w.pending;
  if (!final && IsHighSurrogateUnit(w.chunk[n - 1])) --n;
  const Status status = WriteWideText(w.ctx, w.fd, w.chunk, n);
  if (n < w.pending) w.chunk[0] = w.chunk[n];
  w.pending -= n;
  return status;
}

Status Put(Writer& w, char16_t unit) {
  ++w.lineUnits;
  if (!w.stream) {
    if (*w.position >= w.capacity) return kErrDataOverflow;
    w.buffer[(*w.position)++] = unit;
    return kOk;
  }
  if (w.pending == kChunkUnits) {
    const Status status = Flush(w, false);
    if (status != 0) return status;
  }
  w.chunk[w.pending++] = unit;
  return kOk;
}

Status PutAscii(Writer& w, const char* text, int length = -1) {
  if (length < 0) length = static_cast<int>(std::strlen(text));
  for (int i = 0; i < length; ++i) {
    const Status status = Put(w, static_cast<uint8_t>(text[i]));
    if (status != 0) return status;
  }
  return kOk;
}

Status PutInteger(Writer& w, int64_t value) {
  char text[24];
  return PutAscii(w, text, FormatInteger(value, false, text));
}

Status LineEnd(Writer& w) {
  w.lineUnits = 0;
  if (!w.stream) {
    if (*w.position >= w.capacity) return kErrDataOverflow;
    w.buffer[(*w.position)++] = u'\n';
    return kOk;
  }
  const Status status = Flush(w, true);
  if (status != 0) return status;
  return StreamWriteNewline(w.ctx, w.fd);
}

// The separator between two values: ", " on one line, else "," and a line end.
Status Separator(Writer& w) {
  if (w.oneLine) return PutAscii(w, ", ");
  const Status status = Put(w, u',');
  return status != 0 ? status : LineEnd(w);
}

Status PollBetweenElements(Writer& w) { return w.stream && PollBreak(w.ctx) ? kCtlHalted : kOk; }

void InitWriter(Writer& w, const DumpRequest& r, char16_t* buffer) {
  w.ctx = r.context;
  w.oneLine = r.oneLine != 0;
  w.refuseRestricted = r.refuseRestricted;
  if (r.fixedPrecision) {
    w.fixedPrecision = r.precision < 0                   ? 0
                       : r.precision > kMaxDumpPrecision ? kMaxDumpPrecision
                                                         : r.precision;
  }
  w.stream = r.descriptor >= 0;
  w.fd = r.descriptor;
  w.buffer = buffer;
  w.capacity = r.capacity;
  w.position = r.position;
}

// --- char rows ------------------------------------------------------------------------

Status PutEscapedUnit(Writer& w, char16_t u) {
  const char* escape = nullptr;
  switch (u) {
    case 7:
      escape = "\\a";
      break;
    case 8:
      escape = "\\b";
      break;
    case 9:
      escape = "\\t";
      break;
    case 10:
      escape = "\\n";
      break;
    case 11:
      escape = "\\v";
      break;
    case 12:
      escape = "\\f";
      break;
    case 13:
      escape = "\\r";
      break;
    case 39:
      escape = "\\'";
      break;
    case 92:
      escape = "\\\\";
      break;
    default:
      break;
  }
  if (escape != nullptr) return PutAscii(w, escape);
  static const char kHex[] = "0123456789abcdef";
  if (u < 32 || (u >= 127 && u < 256)) {
    const char text[4] = {'\\', 'x', kHex[u >> 4], kHex[u & 15]};
    return PutAscii(w, text, 4);
  }
  // Units beyond ASCII are escaped too: source text reaches the compiler
  // as bytes (through the host's codec or as low bytes), so only escapes
  // carry them back unchanged.
  if (u >= 256) {
    const char text[6] = {'\\', 'u', kHex[u >> 12], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15],
                          kHex[u & 15]};
    return PutAscii(w, text, 6);
  }
  return Put(w, u);
}

Status PutQuotedUnits(Writer& w, const char16_t* units, int64_t n) {
  Status status = Put(w, u'\'');
  for (int64_t i = 0; i < n && status == 0; ++i) status = PutEscapedUnit(w, units[i]);
  return status != 0 ? status : Put(w, u'\'');
}

// A quoted row of bytes, one unit each (field, class and function names,
// which the symbol table keeps as bytes), escaped as char values are.
Status PutQuotedBytes(Writer& w, const char* bytes, int32_t n) {
  Status status = Put(w, u'\'');
  for (int32_t i = 0; i < n && status == 0; ++i) {
    status = PutEscapedUnit(w, static_cast<uint8_t>(bytes[i]));
  }
  return status != 0 ? status : Put(w, u'\'');
}

// A quoted row of UTF-8 bytes (an inline function's text); a byte that
// starts no valid sequence stands for itself.
Status PutQuotedUtf8(Writer& w, const char* text, int32_t length) {
  Status status = Put(w, u'\'');
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  int position = 0;
  while (status == 0 && position < length) {
    char16_t units[2];
    const int before = position;
    const int n = DecodeUtf8Char(length, bytes, units, &position);
    if (n == 0) {
      position = before + 1;
      status = PutEscapedUnit(w, bytes[before]);
    }
    for (int k = 0; k < n && status == 0; ++k) status = PutEscapedUnit(w, units[k]);
  }
  return status != 0 ? status : Put(w, u'\'');
}

Status WriteCharArray(Writer& w, const char16_t* units, int32_t rows, int32_t cols) {
  if (rows == 0 || cols == 0) return PutAscii(w, "''");
  Status status = rows > 1 ? Put(w, u'[') : kOk;
  for (int32_t r = 0; r < rows && status == 0; ++r) {
    if (r > 0) status = w.oneLine ? PutAscii(w, "; ") : LineEnd(w);
    if (status == 0) status = PutQuotedUnits(w, units + int64_t{r} * cols, cols);
    if (status == 0) status = PollBetweenElements(w);
  }
  if (status == 0 && rows > 1) status = Put(w, u']');
  return status;
}

// --- numeric arrays -------------------------------------------------------------------

template <typename T>
T LoadElement(const void* data, int64_t index) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(data) + index * int64_t{sizeof(T)}, sizeof value);
  return value;
}

bool IsPositiveZero(double x) { return x == 0 && !std::signbit(x); }

// Equal values with the same sign (0 and -0 differ).
bool SameDouble(double x, double y) { return x == y && std::signbit(x) == std::signbit(y); }

// Reads elements of the array being written.
struct ElementReader {
  const DumpArray& a;
  // A complex array whose imaginary parts are all zero: a sum such as 1+0j
  // reads back real, so each element is written complex(re,im) and no run
  // of zeros is folded into zeros(1,n).
  bool zeroImaginary = false;
  bool IsFloat() const {
    return a.kind == DumpElementKind::kDouble || a.kind == DumpElementKind::kSingle;
  }
  bool Is64() const { return a.kind == DumpElementKind::kInteger && a.integerSize == 8; }
  double Re(int64_t i) const {
    return a.kind == DumpElementKind::kSingle ? LoadElement<float>(a.re, i)
                                              : LoadElement<double>(a.re, i);
  }
  double Im(int64_t i) const {
    if (a.im == nullptr) return 0;
    return a.kind == DumpElementKind::kSingle ? LoadElement<float>(a.im, i)
                                              : LoadElement<double>(a.im, i);
  }
  // Negative zeros are not zeros here: zeros(1,n) would lose their sign.
  bool IsZero(int64_t i) const {
    if (zeroImaginary) return false;
    if (IsFloat()) return IsPositiveZero(Re(i)) && IsPositiveZero(Im(i));
    if (a.kind == DumpElementKind::kLogical) return LoadElement<uint8_t>(a.re, i) == 0;
    return Integer(i) == 0;
  }
  // The bits of an integer element, sign- or zero-extended.
  int64_t Integer(int64_t i) const {
    switch (a.integerSize) {
      case 1:
        return a.isUnsigned ? int64_t{LoadElement<uint8_t>(a.re, i)} : LoadElement<int8_t>(a.re, i);
      case 2:
        return a.isUnsigned ? int64_t{LoadElement<uint16_t>(a.re, i)}
                            : LoadElement<int16_t>(a.re, i);
      case 4:
        return a.isUnsigned ? int64_t{LoadElement<uint32_t>(a.re, i)}
                            : LoadElement<int32_t>(a.re, i);
      default:
        return LoadElement<int64_t>(a.re, i);
    }
  }
};

const char* IntegerClassName(int32_t size, bool isUnsigned) {
  switch (size) {
    case 1:
      return isUnsigned ? "uint8" : "int8";
    case 2:
      return isUnsigned ? "uint16" : "int16";
    case 4:
      return isUnsigned ? "uint32" : "int32";
    default:
      return isUnsigned ? "uint64" : "int64";
  }
}

// One real number of the array's float class.
int FormatFloat(const ElementReader& e, double x, char* out) {
  return e.a.kind == DumpElementKind::kSingle ? FormatDumpSingle(static_cast<float>(x), out)
                                              : FormatDumpDouble(x, out);
}

Status PutFloat(Writer& w, const ElementReader& e, double x) {
  if (w.fixedPrecision >= 0) {
    // Sign, integer digit, point, the places and an exponent, with room.
    char text[kMaxDumpPrecision + 40];
    int length = 0;
    FormatDouble(text, length, static_cast<int>(sizeof text),
                 NumberFormat{.conversion = 'g', .precision = w.fixedPrecision}, x);
    return PutAscii(w, text, length);
  }
  char text[40];
  return PutAscii(w, text, FormatFloat(e, x, text));
}

// One element: a real or complex number, an integer (64-bit ones with their
// class), true or false.
Status PutElement(Writer& w, const ElementReader& e, int64_t i) {
  const DumpArray& a = e.a;
  if (a.kind == DumpElementKind::kLogical) {
    return PutAscii(w, LoadElement<uint8_t>(a.re, i) ? "true" : "false");
  }
  if (a.kind == DumpElementKind::kInteger) {
    char text[24];
    Status status = PutAscii(w, text, FormatInteger(e.Integer(i), a.isUnsigned, text));
    if (status == 0 && e.Is64()) status = PutAscii(w, IntegerClassName(8, a.isUnsigned));
    return status;
  }
  const double re = e.Re(i);
  if (a.im == nullptr) return PutFloat(w, e, re);
  const double im = e.Im(i);
  if (e.zeroImaginary || !std::isfinite(im) || (im == 0 && std::signbit(im)) ||
      (re == 0 && std::signbit(re))) {
    // "2+nanj" does not read back, in "-0+1j" or "1-0j" the sum loses the
    // sign of the zero, and an array of "1+0j" is real; complex() keeps
    // both parts as they are.
    Status status = PutAscii(w, "complex(");
    if (status == 0) status = PutFloat(w, e, re);
    if (status == 0) status = Put(w, u',');
    if (status == 0) status = PutFloat(w, e, im);
    return status != 0 ? status : Put(w, u')');
  }
  Status status = PutFloat(w, e, re);
  if (status == 0) status = Put(w, std::signbit(im) ? u'-' : u'+');
  if (status == 0) status = PutFloat(w, e, std::fabs(im));
  return status != 0 ? status : Put(w, u'j');
}

Status PutRunCall(Writer& w, const char* function, int64_t n) {
  Status status = PutAscii(w, function);
  if (status == 0) status = PutAscii(w, "(1,");
  if (status == 0) status = PutInteger(w, n);
  return status != 0 ? status : Put(w, u')');
}

// "x*ones(1,n)" with the element text of x (element i).
Status PutScaledOnes(Writer& w, const ElementReader& e, int64_t i, int64_t n) {
  Status status = PutElement(w, e, i);
  if (status == 0) status = Put(w, u'*');
  return status != 0 ? status : PutRunCall(w, "ones", n);
}

int64_t CountZeros(const ElementReader& e, int64_t at, int64_t end) {
  int64_t n = 0;
  while (at + n < end && e.IsZero(at + n)) ++n;
  return n;
}

// A run starting at element `at` of a row that ends before `end`, when one
// applies; *n receives the elements it covers (0: none, write one element).
Status PutFloatRun(Writer& w, const ElementReader& e, int64_t at, int64_t end, int64_t* n) {
  *n = 0;
  if (at + 5 < end) {
    const int64_t zeros = CountZeros(e, at, end);
    if (zeros >= 5) {
      *n = zeros;
      return PutRunCall(w, "zeros", zeros);
    }
  }
  if (e.a.im != nullptr) return kOk;
  const double x = e.Re(at);
  if (at + 3 < end && !std::isnan(x)) {
    int64_t same = 1;
    while (at + same < end && SameDouble(e.Re(at + same), x)) ++same;
    if (same >= 5 || (same >= 3 && x != 1)) {
      *n = same;
      if (IsPositiveZero(x)) return PutRunCall(w, "zeros", same);
      if (x == 1) return PutRunCall(w, "ones", same);
      return PutScaledOnes(w, e, at, same);
    }
  }
  // x, x+1, x+2, ... as the colon operator makes them (adding 1 each time),
  // with an end that gives back the same count. Singles only from whole
  // numbers, which come out exact through double either way; not at a
  // chosen precision, whose rounded ends could give another count.
  const bool single = e.a.kind == DumpElementKind::kSingle;
  if (at + 2 < end && std::fabs(x) * 0x1p-52 < 0.1 && (!single || IsIntegralDouble(x)) &&
      w.fixedPrecision < 0) {
    double last = x;
    int64_t count = 1;
    while (at + count < end && e.Re(at + count) == last + 1) {
      last += 1;
      ++count;
    }
    if (count >= 3 && last - x + 1 == static_cast<double>(count)) {
      *n = count;
      Status status = PutFloat(w, e, x);
      if (status == 0) status = Put(w, u':');
      return status != 0 ? status : PutFloat(w, e, last);
    }
  }
  return kOk;
}

// A run of n equal 64-bit integers as int64(x*ones(1,n)) (or uint64):
// x*ones with the class on x alone would be double, since double wins.
// The caller has checked that a double holds x exactly.
Status PutInteger64Run(Writer& w, const ElementReader& e, int64_t at, int64_t n) {
  const int64_t v = e.Integer(at);
  Status status = PutAscii(w, IntegerClassName(8, e.a.isUnsigned));
  if (status == 0) status = Put(w, u'(');
  if (status == 0 && v == 0) status = PutRunCall(w, "zeros", n);
  if (status == 0 && v == 1) status = PutRunCall(w, "ones", n);
  if (status == 0 && v != 0 && v != 1) {
    char text[24];
    status = PutAscii(w, text, FormatInteger(v, e.a.isUnsigned, text));
    if (status == 0) status = Put(w, u'*');
    if (status == 0) status = PutRunCall(w, "ones", n);
  }
  return status != 0 ? status : Put(w, u')');
}

// Runs of integers: zeros, ones and equal values, five or more. 64-bit
// elements carry their class, so their runs are written as x*ones with the
// class on x (zeros and ones included), and only for values that a double
// holds exactly.
Status PutIntegerRun(Writer& w, const ElementReader& e, int64_t at, int64_t end, int64_t* n) {
  *n = 0;
  const int64_t v = e.Integer(at);
  int64_t same = 1;
  while (at + same < end && e.Integer(at + same) == v) ++same;
  if (same < 5) return kOk;
  if (e.Is64()) {
    const uint64_t bits = static_cast<uint64_t>(v);
    const double asDouble = static_cast<double>(bits);
    if (asDouble >= 0x1p64 || static_cast<uint64_t>(asDouble) != bits) return kOk;
    *n = same;
    return PutInteger64Run(w, e, at, same);
  }
  *n = same;
  if (v == 0) return PutRunCall(w, "zeros", same);
  if (v == 1) return PutRunCall(w, "ones", same);
  return PutScaledOnes(w, e, at, same);
}

Status PutLogicalRun(Writer& w, const ElementReader& e, int64_t at, int64_t end, int64_t* n) {
  const uint8_t v = LoadElement<uint8_t>(e.a.re, at);
  int64_t same = 1;
  while (at + same < end && LoadElement<uint8_t>(e.a.re, at + same) == v) ++same;
  *n = same;
  if (same == 1) return PutAscii(w, v ? "true" : "false");
  return PutRunCall(w, v ? "true" : "false", same);
}

Status WriteRow(Writer& w, const ElementReader& e, int64_t start, int32_t cols) {
  const int64_t end = start + cols;
  for (int64_t at = start; at < end;) {
    int64_t n = 0;
    Status status = kOk;
    if (e.a.kind == DumpElementKind::kLogical) {
      status = PutLogicalRun(w, e, at, end, &n);
    } else if (e.IsFloat()) {
      status = PutFloatRun(w, e, at, end, &n);
    } else {
      status = PutIntegerRun(w, e, at, end, &n);
    }
    if (status == 0 && n == 0) {
      status = PutElement(w, e, at);
      n = 1;
    }
    if (status != 0) return status;
    at += n;
    if (at < end) {
      status = Put(w, u',');
      if (status == 0 && !w.oneLine && w.lineUnits >= kLineWrapUnits) status = LineEnd(w);
      if (status != 0) return status;
    }
  }
  return kOk;
}

// The class wrapper of an array: single(...), int8(...) and the other
// integers of up to 4 bytes when the array is not 1x1; empty arrays of
// every class but double (64-bit integers and logicals included).
const char* ClassWrapper(const DumpArray& a, bool empty, bool scalar) {
  switch (a.kind) {
    case DumpElementKind::kSingle:
      return empty || !scalar ? "single" : nullptr;
    case DumpElementKind::kInteger:
      if (empty) return IntegerClassName(a.integerSize, a.isUnsigned);
      return a.integerSize < 8 && !scalar ? IntegerClassName(a.integerSize, a.isUnsigned) : nullptr;
    case DumpElementKind::kLogical:
      return empty ? "logical" : nullptr;
    default:
      return nullptr;
  }
}

// The class suffix of a 1x1 array: 5int8, 1.5single (64-bit integers carry
// theirs in the element).
const char* ScalarSuffix(const DumpArray& a) {
  if (a.kind == DumpElementKind::kSingle) return "single";
  if (a.kind == DumpElementKind::kInteger && a.integerSize < 8) {
    return IntegerClassName(a.integerSize, a.isUnsigned);
  }
  return nullptr;
}

Status WriteNumbers(Writer& w, const DumpArray& a) {
  const bool empty = a.rows == 0 || a.cols == 0;
  bool scalar = a.rows == 1 && a.cols == 1;
  // A complex single scalar gets the wrapper instead of the suffix: in
  // 1+2jsingle the suffix binds to the imaginary part alone, and the double
  // real part makes the sum double; complex(...) takes no suffix at all.
  if (scalar && a.kind == DumpElementKind::kSingle && a.im != nullptr) scalar = false;
  // So does a single NaN or infinity: "nan" and "inf" are names, which
  // take no suffix; single(nan) reads back.
  if (scalar && a.kind == DumpElementKind::kSingle && !std::isfinite(LoadElement<float>(a.re, 0))) {
    scalar = false;
  }
  const char* wrapper = ClassWrapper(a, empty, scalar);
  Status status = kOk;
  if (wrapper != nullptr) {
    status = PutAscii(w, wrapper);
    if (status == 0) status = Put(w, u'(');
  }
  if (status != 0) return status;
  if (empty) {
    status = PutAscii(w, "[]");
    return status == 0 && wrapper != nullptr ? Put(w, u')') : status;
  }
  const bool brackets = !(a.rows == 1 && a.cols == 1);
  if (brackets && (status = Put(w, u'[')) != 0) return status;
  ElementReader e{a};
  if (a.im != nullptr) {
    e.zeroImaginary = true;
    const int64_t n = int64_t{a.rows} * a.cols;
    for (int64_t i = 0; i < n && e.zeroImaginary; ++i) e.zeroImaginary = e.Im(i) == 0;
  }
  for (int32_t r = 0; r < a.rows; ++r) {
    if (r > 0) {
      status = w.oneLine ? PutAscii(w, "; ") : LineEnd(w);
      if (status != 0) return status;
    }
    status = WriteRow(w, e, int64_t{r} * a.cols, a.cols);
    if (status == 0) status = PollBetweenElements(w);
    if (status != 0) return status;
  }
  if (brackets && (status = Put(w, u']')) != 0) return status;
  if (wrapper != nullptr) return Put(w, u')');
  const char* suffix = scalar ? ScalarSuffix(a) : nullptr;
  return suffix != nullptr ? PutAscii(w, suffix) : kOk;
}

// One two-dimensional array inside one block of output.
Status WriteArray(Writer& w, const DumpArray& a) {
  if (w.stream) {
    if (Status opened = OpenOutputBlock(w.ctx, w.fd); opened != 0) return opened;
  }
  Status status = a.kind == DumpElementKind::kChar
                      ? WriteCharArray(w, static_cast<const char16_t*>(a.re), a.rows, a.cols)
                      : WriteNumbers(w, a);
  if (w.stream) {
    const Status flushed = Flush(w, false);
    if (status == 0) status = flushed;
    status = CloseOutputBlock(w.ctx, w.fd, status);
  }
  return status;
}

Status PutDimensions(Writer& w, int32_t ndims, const int32_t* dims) {
  Status status = Put(w, u'[');
  for (int32_t i = 0; i < ndims && status == 0; ++i) {
    if (i > 0) status = Put(w, u',');
    if (status == 0) status = PutInteger(w, dims[i]);
  }
  return status != 0 ? status : Put(w, u']');
}

// --- values ------------------------------------------------------------------------------

// The array on top as DumpNumericArray takes it, with its dimensions;
// kErrWrongType for a block whose header does not fit its cells, kErrNotSupported for values that
// are not arrays.
Status ReadTopArray(InterpreterContext* ctx, DumpArray* a, int32_t* ndims, int32_t* dims,
                    int32_t* numel) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  double* data = DataAt(ctx, 0);
  *a = DumpArray{};
  if (IsPlainDouble(d.flags)) {
    double* re = nullptr;
    double* im = nullptr;
    const Status status = GetMatrixArg(ctx, 0, &a->rows, &a->cols, &re, &im);
    if (status != 0) return status;
    a->re = re;
    a->im = im;
    a->kind = DumpElementKind::kDouble;
    *ndims = 2;
    dims[0] = a->rows;
    dims[1] = a->cols;
    *numel = a->rows * a->cols;
    return kOk;
  }
  if (d.flags != kFlagTypedBlock ||
      (d.aux != kBlockNumericArray && d.aux != kBlockCharArray && d.aux != kBlockLogicalArray)) {
    return kErrNotSupported;
  }
  Status status = GetArgDims(ctx, 0, ndims, dims, numel);
  if (status != 0) return status;
  const int32_t code = ReadArrayHeader(data).code;
  int64_t elementBytes = ElementBytes(code);
  if (d.aux == kBlockCharArray) {
    if (code != kElemChar) return kErrWrongType;
    a->kind = DumpElementKind::kChar;
  } else if (d.aux == kBlockLogicalArray) {
    if (code != kElemLogical) return kErrWrongType;
    a->kind = DumpElementKind::kLogical;
  } else if (code == kElemDouble || code == kElemComplexDouble) {
    a->kind = DumpElementKind::kDouble;
  } else if (code == kElemSingle || code == kElemComplexSingle) {
    a->kind = DumpElementKind::kSingle;
  } else if (IsIntegerCode(code)) {
    a->kind = DumpElementKind::kInteger;
    a->integerSize = code & 127;
    a->isUnsigned = IsUnsignedCode(code);
  } else {
    return kErrWrongType;
  }
  const bool complex = code == kElemComplexDouble || code == kElemComplexSingle;
  if (complex) elementBytes *= 2;
  const int64_t header = int64_t{ArrayHeaderCells(*ndims)} * 8;
  if (header + int64_t{*numel} * elementBytes > int64_t{d.cells} * 8) return kErrWrongType;
  const uint8_t* first = reinterpret_cast<const uint8_t*>(data) + header;
  a->re = first;
  a->im = complex ? first + int64_t{*numel} * ElementBytes(code) : nullptr;
  a->rows = dims[0];
  a->cols = dims[1];
  return kOk;
}

// An array of any size: two dimensions directly, more through reshape of
// all elements as one row.
Status WriteTopArray(Writer& w, const DumpArray& array, int32_t ndims, const int32_t* dims,
                     int32_t numel) {
  if (ndims <= 2) return WriteArray(w, array);
  DumpArray row = array;
  row.rows = 1;
  row.cols = numel;
  Status status = PutAscii(w, "reshape(");
  if (status == 0) status = WriteArray(w, row);
  if (status == 0) status = Put(w, u',');
  if (status == 0) status = PutDimensions(w, ndims, dims);
  return status != 0 ? status : Put(w, u')');
}

bool IsNameStart(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(uint8_t c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Whether text is names joined by a separator (one or more bytes): each
// name a letter or "_", then letters, digits and "_".
bool IsJoinedNames(const char* name, int64_t length, const char* separator) {
  const auto step = static_cast<int64_t>(std::strlen(separator));
  bool start = true;
  for (int64_t i = 0; i < length; ++i) {
    const auto c = static_cast<uint8_t>(name[i]);
    if (start) {
      if (!IsNameStart(c)) return false;
      start = false;
    } else if (i + step <= length &&
               std::memcmp(name + i, separator, static_cast<size_t>(step)) == 0) {
      start = true;
      i += step - 1;
    } else if (!IsNameChar(c)) {
      return false;
    }
  }
  return length > 0 && !start;
}

// Whether a function reference's name reads back after "@": a name, or
// names joined by "::".
bool IsReferenceName(const char* name, int64_t length) { return IsJoinedNames(name, length, "::"); }

// Whether a dump's name may stand as the target of the assignment it
// writes: a name, or names joined by "." (a field). Any other text would
// become code where the dump is read back.
bool IsTargetName(const char* name, int32_t length) { return IsJoinedNames(name, length, "."); }

// @name, or str2fun('text') for a reference made from any other text.
Status WriteFunctionReference(Writer& w, const ValueDescriptor& d, const double* data) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
  if (d.cells < 1) return kErrWrongType;
  const int64_t length = LoadU16(bytes);
  if (4 + length > int64_t{d.cells} * 8) return kErrWrongType;
  const char* name = reinterpret_cast<const char*>(bytes + 4);
  if (!IsReferenceName(name, length)) {
    Status status = PutAscii(w, "str2fun(");
    if (status == 0) status = PutQuotedBytes(w, name, static_cast<int32_t>(length));
    return status != 0 ? status : Put(w, u')');
  }
  Status status = Put(w, u'@');
  return status != 0 ? status : PutAscii(w, name, static_cast<int>(length));
}

// A native object through its class's "+wdump" hook, else its "+dump"
// hook; the text goes to the caller's buffer or, in stream mode, to a
// buffer pushed under the object. The object is removed.
Status WriteNativeObject(Writer& w, ClassId cls) {
  InterpreterContext* ctx = w.ctx;
  const BuiltinRecord* record = nullptr;
  bool wide = true;
  for (const char* name : {kWideDumpHookName, kByteDumpHookName}) {
    for (const BuiltinRecord* r = FindBuiltinRecord(ctx, name, nullptr, cls, nullptr); r != nullptr;
         r = FindBuiltinRecord(ctx, name, r, cls, nullptr)) {
      if (r->handler.function != nullptr) {
        record = r;
        break;
      }
    }
    if (record != nullptr) break;
    wide = false;
  }
  if (record == nullptr) return kErrNotSupported;
  const DumpHookFn hook = HookOfRecord<DumpHookFn>(record);

  char16_t* area = nullptr;
  int32_t capacity = 0;
  if (w.stream) {
    Status status = Flush(w, true);
    if (status != 0) return status;
    capacity = -2;  // half of the free data space
    status = PushCharBuffer(ctx, &capacity, &area);
    if (status != 0) return status;
    BuryFreshBuffer(ctx, ArrayHeaderCells(2));  // the object back on top, the buffer under it
    area = reinterpret_cast<char16_t*>(DataAt(ctx, 1) + 2);
  } else {
    area = w.buffer + *w.position;
    capacity = w.capacity - *w.position;
  }
  // "+dump" writes bytes, widened in place afterwards.
  const int32_t hookCapacity = capacity;
  const int32_t depth = ctx->descTop;
  const ClassId saved = ctx->currentClass;
  ctx->currentClass = cls;
  int32_t written = 0;
  Status status = hook(ctx, area, hookCapacity, &written, BuiltinUserData(ctx, record));
  ctx->currentClass = saved;
  if (status == 0) {
    if (ctx->descTop == depth) {
      PopValues(ctx, 1);  // the hook left the object
    } else if (ctx->descTop != depth - kDescWords) {
      status = kErrIllegal;
    }
  }
  if (status == 0 && (written < 0 || written > hookCapacity)) status = kErrIllegal;
  if (status == 0 && !wide) WidenInPlace(area, 0, written);
  if (status == 0) {
    w.lineUnits += written;
    if (w.stream) {
      status = WriteWideText(ctx, w.fd, area, written);
      PopValues(ctx, 1);  // the buffer
    } else {
      *w.position += written;
    }
  }
  return status;
}

// --- the walk ------------------------------------------------------------------------------

enum class Closer : uint8_t { kTop, kList, kStruct, kCell, kStructArray, kObject, kInline };

struct Level {
  Closer closer = Closer::kTop;
  int32_t remaining = 0;
  int32_t total = 0;
  bool named = false;  // its elements are fields
};

// Puts the elements of the container on top above it, the first on top.
// An object's copy is read as the structure it is.
Status PushElementsOfTop(InterpreterContext* ctx, bool asStruct, int32_t* count) {
  Status status = PickValues(ctx, 0, 1);
  if (status != 0) return status;
  if (asStruct) DescAt(ctx, 0)->aux = kContStruct;
  status = ExplodeTopContainer(ctx, count);
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  ReverseValues(ctx, *count);
  return kOk;
}

// Dimensions of the cell array that struct2cell makes of a structure array:
// the field count, then the array's dimensions (trailing ones dropped while
// more than two remain).
int32_t StructArrayCellDims(const ContainerLayout& layout, int32_t* dims) {
  dims[0] = layout.fields;
  for (int32_t i = 0; i < layout.ndims; ++i) dims[i + 1] = layout.dims[i];
  int32_t n = layout.ndims + 1;
  while (n > 2 && dims[n - 1] == 1) --n;
  return n;
}

// The field values of the structure array on top, in the storage order of
// its struct2cell cell array (field k of element (i0, i1, ...) at
// [k, i0, i1, ...]), pushed so that the first is on top: the elements of a
// copy turned into that cell array, in one walk over its records.
Status PushStructArrayCells(InterpreterContext* ctx, int32_t* count) {
  Status status = PickValues(ctx, 0, 1);
  if (status != 0) return status;
  status = struct2cell(ctx);
  if (status == 0) status = ExplodeTopContainer(ctx, count);
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  ReverseValues(ctx, *count);
  return kOk;
}

Status PutFieldName(Writer& w, InterpreterContext* ctx, int position, int32_t n) {
  const char* name = nullptr;
  int length = 0;
  Status status = GetFieldName(ctx, position, n, &name, &length);
  if (status == 0) status = PutQuotedBytes(w, name, name != nullptr ? length : 0);
  return status != 0 ? status : Put(w, u',');
}

// Opens the container on top: writes its opening text and puts its elements
// above it.
Status OpenContainer(Writer& w, const ValueDescriptor& d, Level* level) {
  InterpreterContext* ctx = w.ctx;
  int32_t count = 0;
  Status status = kOk;
  Level l;
  if (IsObjectKind(d.aux)) {
    if (d.aux >= 0) return kErrNotSupported;  // no class name to write
    l.closer = Closer::kObject;
    l.named = true;
    status = PutAscii(w, "class(struct(");
    if (status == 0) status = PushElementsOfTop(ctx, true, &count);
  } else {
    switch (d.aux) {
      case kContList:
        l.closer = Closer::kList;
        status = Put(w, u'{');
        break;
      case kContStruct:
        l.closer = Closer::kStruct;
        l.named = true;
        status = PutAscii(w, "struct(");
        break;
      case kContCell:
        l.closer = Closer::kCell;
        status = PutAscii(w, "reshape({");
        break;
      case kContStructArray:
        l.closer = Closer::kStructArray;
        status = PutAscii(w, "cell2struct(reshape({");
        break;
      default:
        return kErrNotSupported;
    }
    if (status == 0) {
      status = d.aux == kContStructArray ? PushStructArrayCells(ctx, &count)
                                         : PushElementsOfTop(ctx, false, &count);
    }
  }
  if (status != 0) return status;
  l.remaining = l.total = count;
  *level = l;
  return kOk;
}

// Writes the closing text of a level whose elements are all written; the
// container (on top) is removed.
Status CloseLevel(Writer& w, const Level& l) {
  InterpreterContext* ctx = w.ctx;
  Status status = kOk;
  switch (l.closer) {
    case Closer::kList:
      status = Put(w, u'}');
      break;
    case Closer::kStruct:
    case Closer::kInline:
      status = Put(w, u')');
      break;
    case Closer::kCell: {
      ContainerLayout layout;
      status = GetContainerInfoArg(ctx, 0, kFamilyListCell, &layout);
      if (status == 0) status = PutAscii(w, "},");
      if (status == 0) status = PutDimensions(w, layout.ndims, layout.dims);
      if (status == 0) status = Put(w, u')');
      break;
    }
    case Closer::kStructArray: {
      ContainerLayout layout;
      status = GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout);
      int32_t dims[kMaxDims + 1];
      const int32_t ndims = status == 0 ? StructArrayCellDims(layout, dims) : 0;
      if (status == 0) status = PutAscii(w, "},");
      if (status == 0) status = PutDimensions(w, ndims, dims);
      if (status == 0) status = PutAscii(w, "),{");
      // Field names are kept in the elements: an empty array has none to give.
      for (int32_t k = 1; status == 0 && layout.numel > 0 && k <= layout.fields; ++k) {
        if (k > 1) status = Put(w, u',');
        const char* name = nullptr;
        int length = 0;
        if (status == 0) status = GetFieldName(ctx, 0, k, &name, &length);
        if (status == 0) status = PutQuotedBytes(w, name, name != nullptr ? length : 0);
      }
      if (status == 0) status = PutAscii(w, "})");
      break;
    }
    case Closer::kObject: {
      const char* name = nullptr;
      int length = 0;
      status = KeyName(ctx, DescAt(ctx, 0)->aux, &name, &length);
      if (status == 0) status = PutAscii(w, "), ");
      if (status == 0) status = PutQuotedBytes(w, name, length);
      if (status == 0) status = Put(w, u')');
      break;
    }
    case Closer::kTop:
      break;
  }
  if (status == 0 && l.closer != Closer::kInline && l.closer != Closer::kTop) PopValues(ctx, 1);
  return status;
}

// Writes the value on top. A container or an inline function with bound
// values opens a level (*opened), leaving its elements on the stack;
// anything else is written and removed.
Status WriteTopValue(Writer& w, bool mayOpen, bool* opened, Level* level) {
  InterpreterContext* ctx = w.ctx;
  *opened = false;
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (IsContainer(d)) {
    if (!mayOpen) return kErrObjTooLarge;
    const Status status = OpenContainer(w, d, level);
    if (status == 0) *opened = true;
    return status;
  }
  if (d.flags == kFlagTypedBlock) {
    double* data = DataAt(ctx, 0);
    if (w.refuseRestricted && IsRestrictedFunctionValue(d, data)) return kErrSecViolation;
    Status status = kOk;
    switch (d.aux) {
      case kBlockNull:
        status = PutAscii(w, "null");
        break;
      case kBlockFunctionReference:
        status = WriteFunctionReference(w, d, data);
        break;
      case kBlockInline: {
        const char* text = nullptr;
        int32_t length = 0;
        double* bound = nullptr;
        status = GetInlineFunctionParts(ctx, 0, &text, &length, &bound);
        if (status == 0) status = PutAscii(w, "inline(");
        if (status == 0) status = PutQuotedUtf8(w, text, length);
        if (status != 0 || bound == nullptr) break;
        if (!mayOpen) return kErrObjTooLarge;
        status = Put(w, u',');
        if (status == 0) status = PushValueRecord(ctx, bound);
        if (status == 0) status = DropBelowResults(ctx, 1, 1);
        if (status != 0) return status;
        *level = Level{Closer::kInline, 1, 1, false};
        *opened = true;
        return kOk;
      }
      default:
        if (d.aux >= kBlockFirstNativeClass) return WriteNativeObject(w, d.aux);
        break;
    }
    if (status != 0) return status;
    if (d.aux == kBlockNull || d.aux == kBlockFunctionReference) {
      PopValues(ctx, 1);
      return kOk;
    }
    if (d.aux == kBlockInline) {
      status = Put(w, u')');
      if (status == 0) PopValues(ctx, 1);
      return status;
    }
  }
  DumpArray array;
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  Status status = ReadTopArray(ctx, &array, &ndims, dims, &numel);
  if (status == 0) status = WriteTopArray(w, array, ndims, dims, numel);
  if (status == 0) PopValues(ctx, 1);
  return status;
}

// The walk over the value on top and everything inside it.
Status WalkValue(Writer& w) {
  Level levels[kMaxDumpNesting + 1];
  int depth = 1;
  levels[0] = Level{Closer::kTop, 1, 1, false};
  for (;;) {
    Level& l = levels[depth - 1];
    Status status = kOk;
    if (l.remaining == 0) {
      if (l.closer == Closer::kTop) return kOk;
      status = CloseLevel(w, l);
      if (status != 0) return status;
      --depth;
    } else {
      // The container lies under the `remaining` values still to write.
      if (l.named) status = PutFieldName(w, w.ctx, l.remaining, l.total - l.remaining + 1);
      if (status != 0) return status;
      --l.remaining;
      bool opened = false;
      Level inner;
      status = WriteTopValue(w, depth <= kMaxDumpNesting, &opened, &inner);
      if (status != 0) return status;
      if (opened) {
        levels[depth++] = inner;
        continue;
      }
    }
    const Level& current = levels[depth - 1];
    if (current.remaining > 0) {
      status = Separator(w);
      if (status == 0) status = PollBetweenElements(w);
      if (status != 0) return status;
    }
  }
}

Status WriteDump(Writer& w, const char* name, int32_t nameLength) {
  Status status = kOk;
  if (name != nullptr) {
    if (nameLength < 0) nameLength = static_cast<int32_t>(std::strlen(name));
    status = PutAscii(w, name, nameLength);
    if (status == 0) status = PutAscii(w, " = ");
  }
  if (status == 0) status = WalkValue(w);
  if (status == 0 && name != nullptr) {
    status = Put(w, u';');
    if (status == 0) status = LineEnd(w);
  }
  if (status == 0) status = Flush(w, true);
  return status;
}

}  // namespace

// --- public entry points ------------------------------------------------------------------

int FormatDumpDouble(double x, char* out) {
  int length = 0;
  if (FormatNonFinite(x, out, &length) || FormatZero(x, out, &length)) return length;
  char scientific[40];
  const auto r = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(x),
                               std::chars_format::scientific);
  Digits d;
  ParseScientific(scientific, r.ptr, &d);
  return LayOutDigits(std::signbit(x), d, out);
}


BuiltinRecord MakeDumpHookRecord(bool wide, DumpHookFn hook, void* userData, int32_t kind) {
  BuiltinRecord r{};
  r.handler.function = HookAsHandler(hook);
  r.userData = userData;
  r.kind = kind;
  const char* name = wide ? kWideDumpHookName : kByteDumpHookName;
  std::memcpy(r.name, name, std::strlen(name));
  return r;
}

Status DumpValue(const DumpRequest& request, const char* name, char16_t* buffer) {
  InterpreterContext* ctx = request.context;
  if (ctx == nullptr || ctx->descTop < kDescWords) return kErrBadArg;
  // Whatever happens, the value goes, and with it whatever the walk pushed.
  const int32_t baseDesc = ctx->descTop - kDescWords;
  const int32_t baseData = ctx->dataTop - DescAt(ctx, 0)->cells;
  Status status = kOk;
  if (request.descriptor < 0) {
    if (buffer == nullptr || request.position == nullptr) {
      status = kErrBadArg;
    } else {
      *request.position = 0;
      if (request.capacity < kMinimumDumpBuffer) status = kErrDataOverflow;
    }
  }
  if (status == 0) {
    Writer w;
    InitWriter(w, request, buffer);
    status = WriteDump(w, name, request.nameLength);
  }
  ctx->descTop = baseDesc;
  ctx->dataTop = baseData;
  return status;
}

Status DumpNumericArray(const DumpRequest& request, char16_t* buffer, const DumpArray& array) {
  if (request.context == nullptr) return kErrBadArg;
  if (request.descriptor < 0 && (buffer == nullptr || request.position == nullptr)) {
    return kErrBadArg;
  }
  if (array.rows < 0 || array.cols < 0 ||
      (array.re == nullptr && array.rows * int64_t{array.cols} > 0)) {
    return kErrBadArg;
  }
  Writer w;
  InitWriter(w, request, buffer);
  const Status status = WriteArray(w, array);
  return status != 0 ? status : Flush(w, true);
}

Status dumpvar(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (nargin < 0) return kErrBadArg;
  int n = nargin;
  Status status = kOk;
  FileDescriptor fd = kStdoutDescriptor;
  bool fdNamed = false;
  if (ctx->keyFd != 0 && FindNamedArg(ctx, n, ctx->keyFd) >= 0) {
    status = TakeNamedIntegerArg(ctx, &n, ctx->keyFd, true, &fd);
    if (status != 0) return status;
    fdNamed = true;
  }
  int32_t precision = kDefaultDumpPrecision;
  const KeyId precisionKey = LookupKey(ctx, "NPrec", -1);
  const bool precisionGiven = precisionKey != 0 && FindNamedArg(ctx, n, precisionKey) >= 0;
  if (precisionGiven) {
    status = TakeNamedIntegerArg(ctx, &n, precisionKey, true, &precision);
    if (status != 0) return status;
  }
  if (CountNamedArgs(ctx, n) > 0) return kErrUnknownNamedArg;
  const bool toText = nargout > 0;
  if (n > ((toText || fdNamed) ? 2 : 3)) return kErrTooManyArgin;
  if (n < 1) return kErrTooFewArgin;
  if (n == 3) {
    if (GetIntegerArg(ctx, 2, false, &fd) != 0) return kErrWrongArgType;
    if (fd < 0) return kErrBadFileID;
  }
  char* name = nullptr;
  int32_t nameLength = 0;
  if (n >= 2) {
    status = GetStringArg(ctx, 1, &name, &nameLength);
    if (status != 0) return status;
    if (nameLength == 0) name = nullptr;
    if (name != nullptr && !IsTargetName(name, nameLength)) return kErrBadArg;
  }

  if (!toText) {
    DumpRequest request{ctx, 0, nullptr, fd, nameLength, 0, precision};
    request.fixedPrecision = precisionGiven;
    status = DumpValue(request, name, nullptr);
    if (status != 0) return status;
    PopValues(ctx, n - 1);
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }

  // The text goes to a buffer pushed under the value.
  int32_t capacity = -2;
  char16_t* units = nullptr;
  status = PushCharBuffer(ctx, &capacity, &units);
  if (status != 0) return status;
  BuryFreshBuffer(ctx, ArrayHeaderCells(2));
  units = reinterpret_cast<char16_t*>(DataAt(ctx, 1) + 2);
  int32_t position = 0;
  DumpRequest request{ctx, capacity, &position, -1, nameLength, 0, precision};
  request.fixedPrecision = precisionGiven;
  status = DumpValue(request, name, units);
  // A text longer than any char row holds: more room would not help.
  if (status == kErrDataOverflow && position >= capacity && capacity >= kMaxIntegerElements) {
    status = kErrObjTooLarge;
  }
  if (status == 0) status = TruncateTopCharRow(ctx, position);
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  return DropBelowResults(ctx, 1, n - 1);
}

Status DumpVariable(InterpreterContext* ctx, DumpedVariableKind kind, int32_t blockIndex,
                    const char* name, int32_t nameLength, int32_t precision) {
  if (name == nullptr) return kErrBadArg;
  if (nameLength < 0) nameLength = static_cast<int32_t>(std::strlen(name));
  Status status = kOk;
  if (kind != DumpedVariableKind::kLocal) {
    const char* prefix = kind == DumpedVariableKind::kGlobal ? "global " : "persistant ";
    status = StreamWrite(ctx, kStderrDescriptor, prefix, -1);
    if (status == 0) status = StreamWrite(ctx, kStderrDescriptor, name, nameLength);
    if (status == 0) status = StreamWriteNewline(ctx, kStderrDescriptor);
    if (status != 0) return status;
  }
  if (blockIndex < 0 || HeapBlockLength(ctx, blockIndex) < kVarBlockHeaderCells) return kOk;
  status = PushVarBlockValue(ctx, blockIndex, -1);
  if (status != 0) return status;
  const DumpRequest request{ctx, 0, nullptr, kStderrDescriptor, nameLength, 0, precision};
  return DumpValue(request, name, nullptr);
}

Status DumpFrameVariables(InterpreterContext* ctx, int32_t precision) {
  // Back over expression frames to the first frame with variable slots.
  CallFrame* frame = nullptr;
  for (int32_t index = ctx->frameIndex; index >= 0;) {
    CallFrame* f = FrameAt(ctx, index);
    if (FrameSlotCount(f) != 0) {
      frame = f;
      break;
    }
    if (f->function >= 0 || f->link <= 0) break;
    index -= f->link;
  }
  if (frame == nullptr || ScopeFrame(ctx) != frame) return kOk;
  const int32_t slots = FrameSlotCount(frame);
  for (int32_t v = 0; v < slots; ++v) {
    const char* name = VariableNameOfSlot(ctx, v);
    if (name == nullptr) return kOk;  // the frame keeps no names
    const int32_t slot = FrameSlots(frame)[v];
    if (slot < 0 || HeapBlockLength(ctx, slot) < kVarBlockHeaderCells) continue;
    const double* block = ctx->heapBase + slot;
    DumpedVariableKind kind = DumpedVariableKind::kLocal;
    int32_t valueBlock = slot;
    if (IsGlobalLinkBlock(ctx, slot)) {
      // A link to a global or persistent variable: its function-table entry
      // holds the value block and the owner (-1: global).
      if (HeapBlockLength(ctx, slot) < kVarBlockHeaderCells + 2) continue;
      const int32_t entry =
          LoadI32(reinterpret_cast<const uint8_t*>(block + kVarBlockHeaderCells) + 8);
      if (!IsValidEntryIndex(ctx, entry)) continue;
      const uint8_t* words = EntryAt(ctx, entry);
      kind = ReadField(words, kGlobalOwner) == -1 ? DumpedVariableKind::kGlobal
                                                  : DumpedVariableKind::kPersistent;
      valueBlock = ReadField(words, kGlobalBlock);
    }
    const int32_t nameLength = static_cast<int32_t>(strnlen(name, 32));
    const Status status = DumpVariable(ctx, kind, valueBlock, name, nameLength, precision);
    if (status != 0) return status;
  }
  return kOk;
}

Status WriteWideText(InterpreterContext* ctx, FileDescriptor fd, const char16_t* text,
                     int32_t count) {
  if (count <= 0) return kOk;
  if (text == nullptr) return kErrBadArg;
  uint8_t bytes[kEncodeBytes];
  int32_t done = 0;
  while (done < count) {
    int32_t n = 0;
    if (ctx->charEncoder == nullptr) {
      while (done < count && n < kEncodeBytes) bytes[n++] = static_cast<uint8_t>(text[done++]);
    } else {
      int position = 0;
      while (done < count) {
        const int used =
            ctx->charEncoder(text + done, count - done, bytes, &position, kEncodeBytes);
        if (used <= 0) {
          if (position > 0) break;  // full: write what there is
          ++done;                   // nothing encodable: pass the unit over
          continue;
        }
        done += used < count - done ? used : count - done;
      }
      n = position;
    }
    if (n == 0) continue;
    Status status = StreamWrite(ctx, fd, reinterpret_cast<const char*>(bytes), n);
    if (status == kErrBadFileID && fd >= kStdoutDescriptor && fd <= kConsole3Descriptor)
      status = kOk;
    if (status != 0) return status;
  }
  return kOk;
}

void WidenInPlace(char16_t* buffer, int32_t position, int32_t n) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer + position);
  for (int32_t i = n - 1; i >= 0; --i) buffer[position + i] = bytes[i];
}

}  // namespace kx
