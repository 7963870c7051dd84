// Unicode builtins: UTF-8 and UTF-32 conversions of char arrays, character
// classes and letter case. Each conversion counts its output first, pushes
// a result of exactly that size and then fills it, re-reading the argument
// under the new value.
#include "engine/text/unicode_builtins.h"

#include <type_traits>

#include "engine/machine/args.h"
#include "engine/machine/builtin_records.h"
#include "engine/text/byte_args.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/text_kernels/unicode.h"

namespace kx {

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

Status CheckOneArgument(InterpreterContext* ctx, int nargin) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 1) return kErrTooManyArgin;
  return CheckArgTypes(ctx, nargin, nullptr);
}

// Units of the char argument at a position (kErrWrongArgType for other values).
Status GetCharUnits(InterpreterContext* ctx, int position, char16_t** units, int32_t* n) {
  if (!IsCharArg(ctx, position)) return kErrWrongArgType;
  return GetWideStringArg(ctx, position, units, n);
}

// Pushes a 1 x n integer row (0 x 0 when n is 0) for the caller to fill.
Status AllocIntegerRow(InterpreterContext* ctx, int64_t n, int32_t elementSize, void** data) {
  if (n > kMaxIntegerElements) return kErrDataOverflow;
  const int32_t dims[2] = {1, static_cast<int32_t>(n)};
  return AllocIntegerArray(ctx, 2, dims, elementSize, true, data);
}

// The code point of the character at units[i] and the units it takes: a
// surrogate pair as one character; any other unit on its own.
uint32_t CodePointAt(const char16_t* units, int32_t n, int32_t i, int32_t* taken) {
  const uint32_t u = units[i];
  if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(units[i + 1])) {
    *taken = 2;
    return DecodeUtf16Char(units[i], units[i + 1]);
  }
  *taken = 1;
  return u;
}

// UTF-8 bytes of n units (buffer null: count only). A lone surrogate is
// written as the three bytes of its unit.
int64_t EncodeUnitsAsUtf8(const char16_t* units, int32_t n, uint8_t* buffer) {
  int64_t out = 0;
  for (int32_t i = 0; i < n;) {
    int32_t taken = 1;
    const uint32_t cp = CodePointAt(units, n, i, &taken);
    out += EncodeUtf8CodePoint(cp, buffer != nullptr ? buffer + out : nullptr);
    i += taken;
  }
  return out;
}

// Units that n bytes of UTF-8 decode to (units null: count only).
int64_t DecodeUtf8Bytes(const uint8_t* bytes, int32_t n, char16_t* units) {
  int64_t out = 0;
  int position = 0;
  char16_t pair[2];
  while (position < n) {
    const int produced = DecodeUtf8Char(n, bytes, pair, &position);
    if (units != nullptr) {
      for (int k = 0; k < produced; ++k) units[out + k] = pair[k];
    }
    out += produced;
  }
  return out;
}

// Code points of n units (codes null: count only).
int64_t UnitsToCodePoints(const char16_t* units, int32_t n, uint32_t* codes) {
  int64_t out = 0;
  for (int32_t i = 0; i < n; ++out) {
    int32_t taken = 1;
    uint32_t cp = CodePointAt(units, n, i, &taken);
    if (IsHighSurrogate(cp)) cp = kReplacementChar;  // not followed by its low half
    if (codes != nullptr) codes[out] = cp;
    i += taken;
  }
  return out;
}

// Units of n code points (units null: count only). Values that are no
// character of the text give nothing.
int64_t CodePointsToUnits(const uint32_t* codes, int32_t n, char16_t* units) {
  int64_t out = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t v = codes[i];
    if (v > kMaxCodePoint) continue;
    if (v < 0x10000) {
      if (IsSurrogate(v)) continue;
      if (units != nullptr) units[out] = static_cast<char16_t>(v);
      ++out;
      continue;
    }
    if ((v & 0xFFFF) >= 0xFFFE) continue;
    if (units != nullptr) {
      units[out] = static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
      units[out + 1] = static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
    }
    out += 2;
  }
  return out;
}

// The elements of an int32 or uint32 array (kErrWrongArgType for anything else).
Status GetWordArrayArg(InterpreterContext* ctx, int position, const uint32_t** words,
                       int32_t* count) {
  const void* data = nullptr;
  const Status status = GetIntegerElementsArg(ctx, position, 4, &data, count);
  if (status == 0) *words = static_cast<const uint32_t*>(data);
  return status;
}

// The result row of a conversion, of n elements, for the caller to fill:
// text units, or the bytes or words of an unsigned integer row.
Status AllocResultRow(InterpreterContext* ctx, int64_t n, char16_t** data) {
  if (n > kMaxIntegerElements) return kErrDataOverflow;
  return AllocCharRow(ctx, static_cast<int32_t>(n), data);
}

template <typename Element>
Status AllocResultRow(InterpreterContext* ctx, int64_t n, Element** data) {
  void* row = nullptr;
  const Status status = AllocIntegerRow(ctx, n, static_cast<int32_t>(sizeof(Element)), &row);
  if (status == 0) *data = static_cast<Element*>(row);
  return status;
}

// A conversion of the one argument: read it, count what it converts to,
// push a result of that size, read the argument again (the push may have
// moved it; it now lies below the result) and fill the result.
template <typename In, typename Out>
Status ConvertArgument(InterpreterContext* ctx, int nargin,
                       Status (*read)(InterpreterContext*, int, In**, int32_t*),
                       int64_t (*convert)(const std::remove_const_t<In>*, int32_t, Out*)) {
  Status status = CheckOneArgument(ctx, nargin);
  if (status != 0) return status;
  In* in = nullptr;
  int32_t n = 0;
  status = read(ctx, 0, &in, &n);
  if (status != 0) return status;
  Out* out = nullptr;
  status = AllocResultRow(ctx, convert(in, n, nullptr), &out);
  if (status != 0) return status;
  status = read(ctx, 1, &in, &n);
  if (status != 0) return status;
  convert(in, n, out);
  return DropBelowResults(ctx, 1, 1);
}

}  // namespace

Status utf8encode(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  return ConvertArgument(ctx, nargin, &GetCharUnits, &EncodeUnitsAsUtf8);
}

Status utf8decode(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  return ConvertArgument(ctx, nargin, &GetByteArrayArg, &DecodeUtf8Bytes);
}

Status utf32encode(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  return ConvertArgument(ctx, nargin, &GetCharUnits, &UnitsToCodePoints);
}

Status utf32decode(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  return ConvertArgument(ctx, nargin, &GetWordArrayArg, &CodePointsToUnits);
}

Status unicodeclass(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  Status status = CheckOneArgument(ctx, nargin);
  if (status != 0) return status;
  char16_t* units = nullptr;
  int32_t n = 0;
  status = GetCharUnits(ctx, 0, &units, &n);
  if (status != 0) return status;
  if (n != 1) return kErrBadSize;
  status = PushStringFromBytes(ctx, 2, UnicodeClassName(UnicodeClassOf(units[0])));
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

Status ApplyCaseMap(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  // The direction the record names.
  bool toUpper = false;
  if (!DecodeSelector<bool>(userData, {{&kCaseSelectorLower, false}, {&kCaseSelectorUpper, true}},
                            &toUpper)) {
    return kErrIllegal;
  }
  Status status = CheckOneArgument(ctx, nargin);
  if (status != 0) return status;
  char16_t* units = nullptr;
  int32_t n = 0;
  status = GetCharUnits(ctx, 0, &units, &n);
  if (status != 0) return status;
  // ASCII letters are mapped here, the rest through the tables.
  const char16_t from = toUpper ? u'a' : u'A';
  for (int32_t i = 0; i < n; ++i) {
    const char16_t c = units[i];
    if (c >= 0x80) {
      units[i] = UnicodeCaseMap(c, toUpper);
    } else if (c >= from && c <= from + 25) {
      units[i] = static_cast<char16_t>(toUpper ? c - 32 : c + 32);
    }
  }
  return kOk;
}

}  // namespace kx
