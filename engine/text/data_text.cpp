// The reader of data text (see data_text.h). One pass over the text fills
// growing element tables outside the block; the value is then allocated
// once at its final size and filled. Each element is read by a fixed
// grammar, each step of the walk moves forward, and every count the text
// gives is bounded before it is used.
#include "engine/text/data_text.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/machine_tables/value.h"
#include "engine/compiler/run_source.h"
#include "engine/text_kernels/numfmt.h"

namespace kx {

namespace {

// The class of the elements read so far (a row mixes none).
enum class ElementClass : uint8_t { kNone, kDouble, kLogical, kInt64, kUInt64 };

// The integer class of a wrapper such as int8(...).
struct IntegerWrapper {
  const char* name;
  int32_t bytes;
  bool isUnsigned;
  double lowest;
  double highest;
};

constexpr IntegerWrapper kIntegerWrappers[] = {
    {"int8", 1, false, -128.0, 127.0},
    {"uint8", 1, true, 0.0, 255.0},
    {"int16", 2, false, -32768.0, 32767.0},
    {"uint16", 2, true, 0.0, 65535.0},
    {"int32", 4, false, -2147483648.0, 2147483647.0},
    {"uint32", 4, true, 0.0, 4294967295.0},
};

// Names the text calls or reads; a variable of one of them would change
// what the compiled text means.
constexpr const char* kNamesRead[] = {"nan",  "inf",   "true",  "false",  "zeros", "single",
                                      "int8", "uint8", "int16", "uint16", "int32", "uint32"};

struct Reader {
  const char* text = nullptr;
  int64_t length = 0;
  int64_t pos = 0;
  ElementClass cls = ElementClass::kNone;
  bool complex = false;
  std::vector<double> re;
  std::vector<double> im;  // filled from the first complex element on
  std::vector<uint8_t> logical;
  std::vector<int64_t> integers;  // bits of int64 or uint64 elements
  int64_t rows = 0;
  int64_t cols = -1;  // elements of the first row
  int64_t count = 0;  // elements read
  // The tables hold no more than the block has room for: beyond it the
  // elements are only counted, and the allocation of the whole then asks
  // for the room.
  int64_t roomBytes = 0;
  int64_t keptBytes = 0;
  bool beyondRoom = false;
};

// Whether `n` more elements of `bytes` each are kept in the tables.
bool Keep(Reader& r, int64_t n, int64_t bytes) {
  r.count += n;
  if (r.beyondRoom) return false;
  r.keptBytes += n * bytes;
  r.beyondRoom = r.keptBytes > r.roomBytes;
  return !r.beyondRoom;
}

uint8_t At(const Reader& r, int64_t p) {
  return p < r.length ? static_cast<uint8_t>(r.text[p]) : 0;
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsNameByte(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || IsDigit(c);
}
bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(uint8_t c) { return c == '\n' || c == '\r'; }

// The word at the position, not followed by more of a name.
bool TakeWord(Reader& r, const char* word) {
  const auto n = static_cast<int64_t>(std::strlen(word));
  if (r.pos + n > r.length || std::memcmp(r.text + r.pos, word, static_cast<size_t>(n)) != 0 ||
      IsNameByte(At(r, r.pos + n))) {
    return false;
  }
  r.pos += n;
  return true;
}

bool TakeByte(Reader& r, uint8_t c) {
  if (At(r, r.pos) != c) return false;
  ++r.pos;
  return true;
}

void SkipBlanks(Reader& r) {
  while (IsBlank(At(r, r.pos))) ++r.pos;
}

// Blanks, line ends and whole comment lines ("%" to the line end; not the
// "%{" of a block comment), as in front of the value of an exchange text.
void SkipSpaceAndComments(Reader& r) {
  for (;;) {
    const uint8_t c = At(r, r.pos);
    if (IsBlank(c) || IsLineEnd(c)) {
      ++r.pos;
    } else if (c == '%' && At(r, r.pos + 1) != '{') {
      while (r.pos < r.length && !IsLineEnd(At(r, r.pos))) ++r.pos;
    } else {
      return;
    }
  }
}

// Decimal digits with an optional fraction and exponent, as the dump
// writes them (no leading zero before another digit, which would be octal,
// no leading point). The value is correctly rounded, as the compiler's.
bool TakeDecimal(Reader& r, double* value) {
  const int64_t start = r.pos;
  if (!IsDigit(At(r, start)) || (At(r, start) == '0' && IsDigit(At(r, start + 1)))) return false;
  while (IsDigit(At(r, r.pos))) ++r.pos;
  if (At(r, r.pos) == '.' && IsDigit(At(r, r.pos + 1))) {
    ++r.pos;
    while (IsDigit(At(r, r.pos))) ++r.pos;
  }
  if (At(r, r.pos) == 'e' || At(r, r.pos) == 'E') {
    int64_t q = r.pos + 1;
    if (At(r, q) == '+' || At(r, q) == '-') ++q;
    if (IsDigit(At(r, q))) {
      while (IsDigit(At(r, q))) ++q;
      r.pos = q;
    }
  }
  // A number of more than a few hundred digits is no dump's.
  if (r.pos - start > 1000) return false;
  return ParseDouble(r.text + start, static_cast<int>(r.pos - start), *value);
}

// NaN as nan gives it: the machine's own division 0/0.
double DivisionNaN() {
  volatile double zero = 0.0;
  return zero / zero;
}

// A real part: a decimal, nan or inf, with an optional minus (-nan is no
// dump's).
bool TakeReal(Reader& r, double* value) {
  const bool negative = TakeByte(r, '-');
  if (TakeWord(r, "inf")) {
    *value = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (!negative && TakeWord(r, "nan")) {
    *value = DivisionNaN();
    return true;
  }
  if (!TakeDecimal(r, value)) return false;
  if (negative) *value = -*value;
  return true;
}

// The count n of a run "name(1,n)", at most `limit`.
bool TakeRunCount(Reader& r, int64_t limit, int64_t* n) {
  if (!TakeByte(r, '(') || !TakeByte(r, '1') || !TakeByte(r, ',')) return false;
  if (!IsDigit(At(r, r.pos)) || At(r, r.pos) == '0') return false;
  int64_t count = 0;
  while (IsDigit(At(r, r.pos))) {
    count = count * 10 + (At(r, r.pos) - '0');
    if (count > limit) return false;
    ++r.pos;
  }
  *n = count;
  return TakeByte(r, ')');
}

bool JoinClass(Reader& r, ElementClass cls) {
  if (r.cls == ElementClass::kNone) r.cls = cls;
  return r.cls == cls;
}

void AddNumber(Reader& r, double re, double im, bool complex) {
  if (complex && !r.complex) {
    r.complex = true;
    if (!Keep(r, 0, 8 * static_cast<int64_t>(r.re.size()))) return;
    r.im.assign(r.re.size(), 0.0);
  }
  if (!Keep(r, 1, r.complex ? 16 : 8)) return;
  r.re.push_back(re);
  if (r.complex) r.im.push_back(im);
}

// "true", "false", "true(1,n)" or "false(1,n)".
bool TakeLogical(Reader& r, int64_t limit, int64_t* added) {
  const bool value = TakeWord(r, "true");
  if (!value && !TakeWord(r, "false")) return false;
  if (!JoinClass(r, ElementClass::kLogical)) return false;
  int64_t n = 1;
  if (At(r, r.pos) == '(' && !TakeRunCount(r, limit, &n)) return false;
  if (Keep(r, n, 1)) r.logical.insert(r.logical.end(), static_cast<size_t>(n), value ? 1 : 0);
  *added = n;
  return true;
}

// A 64-bit integer with its class suffix: the digits as the compiler reads
// them where that is exact (no wrap, no saturation).
bool TakeInteger64(Reader& r, bool negative, int64_t digitsStart) {
  uint64_t magnitude = 0;
  for (int64_t p = digitsStart; p < r.pos; ++p) {
    // Digits only: a fraction or an exponent makes no integer literal.
    if (!IsDigit(At(r, p))) return false;
    const auto d = static_cast<uint64_t>(At(r, p) - '0');
    if (magnitude > (UINT64_MAX - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  const bool isUnsigned = TakeWord(r, "uint64");
  if (!isUnsigned && !TakeWord(r, "int64")) return false;
  if (!JoinClass(r, isUnsigned ? ElementClass::kUInt64 : ElementClass::kInt64)) return false;
  constexpr uint64_t kInt64Limit = uint64_t{1} << 63;
  if (isUnsigned && negative) return false;
  if (!isUnsigned && magnitude > (negative ? kInt64Limit : kInt64Limit - 1)) return false;
  const uint64_t bits = negative ? 0 - magnitude : magnitude;
  if (Keep(r, 1, 8)) r.integers.push_back(static_cast<int64_t>(bits));
  return true;
}

// A number element: a real, a sum "a+bj" or "a-bj" (computed as the
// compiled sum is: a + 0, 0 + b or 0 - b), a 64-bit integer, or a run
// "zeros(1,n)".
bool TakeNumber(Reader& r, int64_t limit, int64_t* added) {
  *added = 1;
  if (TakeWord(r, "zeros")) {
    if (!TakeRunCount(r, limit, added) || !JoinClass(r, ElementClass::kDouble)) return false;
    if (Keep(r, *added, r.complex ? 16 : 8)) {
      r.re.insert(r.re.end(), static_cast<size_t>(*added), 0.0);
      if (r.complex) r.im.insert(r.im.end(), static_cast<size_t>(*added), 0.0);
    }
    return true;
  }
  const bool negative = At(r, r.pos) == '-';
  const int64_t digitsStart = r.pos + (negative ? 1 : 0);
  double re = 0;
  if (!TakeReal(r, &re)) return false;
  if (At(r, r.pos) == 'i' || At(r, r.pos) == 'u') {
    return IsDigit(At(r, digitsStart)) && TakeInteger64(r, negative, digitsStart);
  }
  if (!JoinClass(r, ElementClass::kDouble)) return false;
  const uint8_t sign = At(r, r.pos);
  if (sign != '+' && sign != '-') {
    AddNumber(r, re, 0.0, false);
    return true;
  }
  ++r.pos;
  double im = 0;
  if (!TakeDecimal(r, &im) || (!TakeByte(r, 'j') && !TakeByte(r, 'i'))) return false;
  AddNumber(r, re + 0.0, sign == '+' ? 0.0 + im : 0.0 - im, true);
  return true;
}

// One element or run of the row; *added receives the elements it gave.
bool TakeElement(Reader& r, int64_t limit, int64_t* added) {
  const uint8_t c = At(r, r.pos);
  const bool ok =
      (c == 't' || c == 'f') ? TakeLogical(r, limit, added) : TakeNumber(r, limit, added);
  if (!ok) return false;
  // An element ends at a separator: anything else (an operator, a suffix,
  // a call) is text the compiler reads.
  const uint8_t next = At(r, r.pos);
  return next == ',' || next == ';' || next == ']' || IsBlank(next) || IsLineEnd(next);
}

// The rows of "[...]" after its "[": elements separated by commas (a line
// break after a comma continues the row), rows by semicolons or line
// breaks; every row as long as the first.
bool TakeRows(Reader& r) {
  int64_t inRow = 0;
  for (;;) {
    int64_t added = 0;
    if (!TakeElement(r, kMaxIntegerElements - r.count, &added)) return false;
    inRow += added;
    if (r.count > kMaxIntegerElements) return false;
    SkipBlanks(r);
    if (TakeByte(r, ',')) {
      SkipBlanks(r);
      if (TakeByte(r, '\r'))
        (void)TakeByte(r, '\n');  // at most one line ends the comma's line
      else
        (void)TakeByte(r, '\n');  // as above
      SkipBlanks(r);
      continue;
    }
    const uint8_t c = At(r, r.pos);
    if (c != ';' && c != ']' && !IsLineEnd(c)) return false;
    if (r.cols < 0) r.cols = inRow;
    if (inRow != r.cols || r.rows >= kMaxIntegerElements) return false;
    ++r.rows;
    inRow = 0;
    if (TakeByte(r, ']')) return true;
    ++r.pos;
    // Line ends and blanks between rows; the next row must follow.
    while (IsBlank(At(r, r.pos)) || IsLineEnd(At(r, r.pos))) ++r.pos;
    if (At(r, r.pos) == ']' || At(r, r.pos) == ';' || At(r, r.pos) == ',') return false;
  }
}

// The element count as an int32 dimension, when the array stays within
// the largest the machine makes.
bool FitsArray(const Reader& r) {
  return r.rows > 0 && r.cols > 0 && r.rows * r.cols <= kMaxIntegerElements;
}

// The singles that single() makes of the doubles.
void CopySingles(float* to, const std::vector<double>& from) {
  for (size_t k = 0; k < from.size(); ++k) to[k] = DoubleToSingle(from[k]);
}

Status PushDoubles(InterpreterContext* ctx, const Reader& r, bool single) {
  const int32_t dims[2] = {static_cast<int32_t>(r.rows), static_cast<int32_t>(r.cols)};
  if (single) {
    float* re = nullptr;
    float* im = nullptr;
    Status status = AllocSingleArray(ctx, 2, dims, &re, r.complex ? &im : nullptr);
    if (status != 0) return status;
    CopySingles(re, r.re);
    if (r.complex) CopySingles(im, r.im);
    return kOk;
  }
  double* re = nullptr;
  double* im = nullptr;
  Status status = AllocMatrix(ctx, dims[0], dims[1], &re, r.complex ? &im : nullptr);
  if (status != 0) return status;
  std::memcpy(re, r.re.data(), r.re.size() * sizeof(double));
  if (r.complex) std::memcpy(im, r.im.data(), r.im.size() * sizeof(double));
  return kOk;
}

// Whole numbers within the class, which its cast keeps exactly.
bool FitsIntegerClass(const Reader& r, const IntegerWrapper& w) {
  if (r.complex || r.cls != ElementClass::kDouble) return false;
  for (double x : r.re) {
    if (!(x >= w.lowest && x <= w.highest) || x != std::floor(x)) return false;
  }
  return true;
}

template <typename T>
void StoreIntegers(void* to, const std::vector<double>& from) {
  auto* out = static_cast<T*>(to);
  for (size_t k = 0; k < from.size(); ++k) out[k] = static_cast<T>(static_cast<int64_t>(from[k]));
}

Status PushIntegers(InterpreterContext* ctx, const Reader& r, const IntegerWrapper& w) {
  const int32_t dims[2] = {static_cast<int32_t>(r.rows), static_cast<int32_t>(r.cols)};
  void* data = nullptr;
  Status status = AllocIntegerArray(ctx, 2, dims, w.bytes, w.isUnsigned, &data);
  if (status != 0) return status;
  switch (w.bytes) {
    case 1:
      w.isUnsigned ? StoreIntegers<uint8_t>(data, r.re) : StoreIntegers<int8_t>(data, r.re);
      break;
    case 2:
      w.isUnsigned ? StoreIntegers<uint16_t>(data, r.re) : StoreIntegers<int16_t>(data, r.re);
      break;
    default:
      w.isUnsigned ? StoreIntegers<uint32_t>(data, r.re) : StoreIntegers<int32_t>(data, r.re);
      break;
  }
  return kOk;
}

Status PushUnwrapped(InterpreterContext* ctx, const Reader& r) {
  const int32_t dims[2] = {static_cast<int32_t>(r.rows), static_cast<int32_t>(r.cols)};
  if (r.cls == ElementClass::kLogical) {
    uint8_t* data = nullptr;
    Status status = AllocLogicalArray(ctx, 2, dims, &data);
    if (status != 0) return status;
    std::memcpy(data, r.logical.data(), r.logical.size());
    return kOk;
  }
  if (r.cls == ElementClass::kInt64 || r.cls == ElementClass::kUInt64) {
    void* data = nullptr;
    Status status = AllocIntegerArray(ctx, 2, dims, 8, r.cls == ElementClass::kUInt64, &data);
    if (status != 0) return status;
    std::memcpy(data, r.integers.data(), r.integers.size() * sizeof(int64_t));
    return kOk;
  }
  return PushDoubles(ctx, r, false);
}

// Whether the complex elements read have an imaginary part that is not
// zero: an array whose parts are all zero the compiled text makes real.
bool HasImaginaryPart(const Reader& r) {
  for (double x : r.im) {
    if (x != 0 || std::isnan(x)) return true;
  }
  return false;
}

// The value's allocation when the block lacks room for it: its failure
// says how much room it needs.
Status AskForRoom(InterpreterContext* ctx, const Reader& r, const IntegerWrapper* integer,
                  bool single) {
  const int32_t dims[2] = {static_cast<int32_t>(r.rows), static_cast<int32_t>(r.cols)};
  Status status = kOk;
  if (integer != nullptr) {
    void* data = nullptr;
    status = AllocIntegerArray(ctx, 2, dims, integer->bytes, integer->isUnsigned, &data);
  } else if (single) {
    float* re = nullptr;
    float* im = nullptr;
    status = AllocSingleArray(ctx, 2, dims, &re, r.complex ? &im : nullptr);
  } else if (r.cls == ElementClass::kLogical) {
    uint8_t* data = nullptr;
    status = AllocLogicalArray(ctx, 2, dims, &data);
  } else if (r.cls == ElementClass::kDouble) {
    double* re = nullptr;
    double* im = nullptr;
    status = AllocMatrix(ctx, dims[0], dims[1], &re, r.complex ? &im : nullptr);
  } else {
    void* data = nullptr;
    status = AllocIntegerArray(ctx, 2, dims, 8, r.cls == ElementClass::kUInt64, &data);
  }
  if (status != 0) return status;
  PopValues(ctx, 1);
  return kErrDataOverflow;
}

bool NamesAreFunctions(InterpreterContext* ctx) {
  for (const char* name : kNamesRead) {
    if (EvalTextSeesVariable(ctx, name)) return false;
  }
  return true;
}

}  // namespace

Status ReadDataText(InterpreterContext* ctx, const char* text, int64_t length, bool* read) {
  *read = false;
  if (text == nullptr || length <= 0) return kOk;
  Reader r;
  r.text = text;
  r.length = length;
  double* free = nullptr;
  GetFreeDataSpace(ctx, &r.roomBytes, &free);
  SkipSpaceAndComments(r);
  const IntegerWrapper* integer = nullptr;
  bool single = false;
  for (const IntegerWrapper& w : kIntegerWrappers) {
    if (integer == nullptr && TakeWord(r, w.name)) integer = &w;
  }
  if (integer == nullptr) single = TakeWord(r, "single");
  const bool wrapped = integer != nullptr || single;
  if (wrapped && !TakeByte(r, '(')) return kOk;
  if (!TakeByte(r, '[') || !TakeRows(r)) return kOk;
  if (wrapped && !TakeByte(r, ')')) return kOk;
  SkipSpaceAndComments(r);
  if (r.pos != r.length || !FitsArray(r)) return kOk;
  if (r.complex && !HasImaginaryPart(r)) return kOk;
  if (single && r.cls != ElementClass::kDouble) return kOk;
  if (integer != nullptr && !FitsIntegerClass(r, *integer)) return kOk;
  if (!NamesAreFunctions(ctx)) return kOk;
  if (r.beyondRoom) return AskForRoom(ctx, r, integer, single);
  Status status = integer != nullptr ? PushIntegers(ctx, r, *integer)
                  : single           ? PushDoubles(ctx, r, true)
                                     : PushUnwrapped(ctx, r);
  if (status != 0) return status;
  *read = true;
  return kOk;
}

}  // namespace kx
