// Literals of the language and the instructions that push them: numbers
// (decimal, hexadecimal, binary, octal; imaginary and single suffixes;
// integer-class suffixes), strings in both quote styles with their escapes,
// and inline base64 data.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/machine/errors.h"
#include "engine/status/status.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/compiler/lexer.h"
#include "engine/text_kernels/numfmt.h"

namespace kx {

namespace {

// Positions outside the text read as 0, which is no digit, quote or suffix letter, so the scanners
// below can look ahead without testing the bounds. A real zero byte looks the same; ReadEscape
// separates the two by comparing the position with the end.
uint8_t At(const char* text, int32_t end, int32_t pos) {
  return pos >= 0 && pos < end ? static_cast<uint8_t>(text[pos]) : 0;
}

// The length test comes first, so memcmp never reads past `end`. Only a prefix is compared: "int"
// also matches at the start of "int32".
bool StartsWith(const char* text, int32_t end, int32_t pos, const char* word) {
  const int32_t n = static_cast<int32_t>(std::strlen(word));
  return pos + n <= end && std::memcmp(text + pos, word, n) == 0;
}

// 99 is above every base in use, so `DigitValue(c) < base` tests in one step for a digit and for
// its range: '8' ends an octal number, and the 0 that At gives at the end of the text stops every
// digit loop.
int32_t DigitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

Status RaiseTokenError(InterpreterContext* ctx, uint8_t c) {
  return RaiseErrorFromTemplate(ctx, kErrUnrecognizedToken, -1, 0, c == 0 ? -1 : c, nullptr);
}

// --- integers with a class suffix ---------------------------------------------------

struct IntegerClass {
  int32_t bits;
  bool isUnsigned;
};

// After the digits: "int" or "uint" and a size of 8, 16, 32 or 64.
Status ReadIntegerSuffix(InterpreterContext* ctx, const char* text, int32_t end, int32_t* pos,
                         IntegerClass* cls) {
  // The caller has already matched "int" or "uint" here, so the first letter decides and text[p]
  // lies within the text. `*pos` moves only on success.
  int32_t p = *pos;
  cls->isUnsigned = text[p] == 'u';
  p += cls->isUnsigned ? 4 : 3;
  if (!IsDigitByte(At(text, end, p))) return RaiseTokenError(ctx, At(text, end, p));
  int32_t size = 0;
  while (IsDigitByte(At(text, end, p))) {
    // The size stops growing once it reaches 1000, so a long run of digits cannot overflow; it is
    // still consumed whole and then rejected as an unsupported size.
    if (size < 1000) size = size * 10 + (text[p] - '0');
    ++p;
  }
  if (size != 8 && size != 16 && size != 32 && size != 64) return kErrUnsupportedIntSize;
  cls->bits = size;
  *pos = p;
  return kOk;
}

bool FitsCodeWordValue(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// The literal wraps into its class, it does not saturate: only the low bits of `value` count.
// 300uint8 gives 300 & 0xff = 44, and 200int8 gives -56. The 32 and 64 bit classes have a short
// form for values that fit a signed code word and a wide form for the rest.
Status EmitIntegerLiteral(CodeBuffer* code, uint64_t value, IntegerClass cls) {
  switch (cls.bits) {
    case 8: {
      const int32_t word = cls.isUnsigned ? static_cast<int32_t>(value & 0xff)
                                          : static_cast<int32_t>(static_cast<int8_t>(value & 0xff));
      return EmitOp1(code, cls.isUnsigned ? kOpPushUint8 : kOpPushInt8, word);
    }
    case 16: {
      // Both 16-bit classes pass their bits as a signed word: 65535uint16 is emitted as -1, and
      // the opcode tells which class is meant.
      const int32_t word = static_cast<int16_t>(static_cast<uint16_t>(value & 0xffff));
      return EmitOp1(code, cls.isUnsigned ? kOpPushUint16 : kOpPushInt16, word);
    }
    case 32: {
      const uint32_t low = static_cast<uint32_t>(value);
      // The low 32 bits are widened as the class reads them, so that the range test sees the true
      // value. 4294967295 is -1 as int32 and takes the short form, but as uint32 it stays large
      // and takes the wide one.
      const int64_t asClass = cls.isUnsigned ? int64_t{low} : int64_t{static_cast<int32_t>(low)};
      if (FitsCodeWordValue(asClass)) {
        return EmitOp1(code, cls.isUnsigned ? kOpPushUint32 : kOpPushInt32,
                       static_cast<int32_t>(asClass));
      }
      return EmitInt32Op(code, cls.isUnsigned ? kOpPushUint32Wide : kOpPushInt32Wide,
                         static_cast<int32_t>(low));
    }
    default: {
      // The unsigned test is made on the uint64 itself; after a cast to signed, a value near 2^64
      // would look like a small negative number and pass.
      const bool fits = cls.isUnsigned ? value <= INT16_MAX
                                       : FitsCodeWordValue(static_cast<int64_t>(value));
      if (fits) {
        return EmitOp1(code, cls.isUnsigned ? kOpPushUint64Short : kOpPushInt64Short,
                       static_cast<int32_t>(static_cast<int64_t>(value)));
      }
      return EmitInt64Op(code, cls.isUnsigned ? kOpPushUint64Wide : kOpPushInt64Wide,
                         static_cast<int64_t>(value));
    }
  }
}

// --- doubles --------------------------------------------------------------------------

struct DoubleLiteral {
  double value;
  bool written_as_integer;  // no fraction digits and no negative exponent
  bool imaginary;
  bool single;
};

// The order of the tests matters. Singles leave first because the short forms carry no single
// variant. 0 and 1 are then chosen by value however they were written, so 1.0 is as short as 1,
// while 5.0 takes the full double and 5 or 2e3 the one-word form.
Status EmitDoubleLiteral(CodeBuffer* code, const DoubleLiteral& lit) {
  if (lit.single) {
    return EmitDoubleOp(code, lit.imaginary ? kOpPushSingleImag : kOpPushSingleReal, lit.value);
  }
  // Tested before the imaginary flag is looked at, so 0 and 0i push the same value.
  if (lit.value == 0) return EmitOp(code, kOpPush0);
  if (lit.value == 1) return EmitOp(code, lit.imaginary ? kOpPushJ : kOpPush1);
  if (lit.written_as_integer && lit.value <= INT16_MAX) {
    return EmitOp1(code, lit.imaginary ? kOpPushIntImag : kOpPushRealInt,
                   static_cast<int32_t>(lit.value));
  }
  return EmitDoubleOp(code, lit.imaginary ? kOpPushImag : kOpPushReal, lit.value);
}

// The decimal text [start, stop) with correct rounding, at any length and
// far outside the double range, by the one reader of decimal numbers.
double ReadDecimal(const char* text, int32_t start, int32_t stop) {
  double value = 0;
  ParseDouble(text + start, stop - start, value);
  return value;
}

// --- strings ----------------------------------------------------------------------------

// Characters of a string literal, written as 16-bit units straight into the
// code after the two words of the instruction's head. A literal longer than
// an instruction carries becomes several pieces, pushed one after another
// and joined by horzcat (`pieces` counts those finished).
struct StringUnits {
  // `code->position` stays at `head` while units are written behind it; FinishStringInstruction
  // moves it.
  CodeBuffer* code;
  int32_t head;  // position of the opcode word
  int32_t count;
  // Set by a unit above 255, for the current piece only.
  bool needsWide;
  bool wide;  // every piece as pushwstring
  int32_t pieces;
};

void FinishStringInstruction(StringUnits* s, bool wide);

// Ends the piece being written and opens the next one after it; the pieces
// finished are joined into one when another would not fit their count.
Status StartNextPiece(StringUnits* s) {
  // Must come first: it moves `code->position` past the finished piece, and that position becomes
  // the head of the next one.
  FinishStringInstruction(s, s->wide);
  ++s->pieces;
  // The joined pieces leave one value behind, so the count restarts at 1. It therefore stays below
  // the limit, and the final join in CompileStringLiteral can add the last piece without exceeding
  // it.
  if (s->pieces == kMaxStringOperandLength) {
    if (Status status = EmitOp1(s->code, kOpHorzCat, s->pieces)) return status;
    s->pieces = 1;
  }
  if (Status status = ReserveCode(s->code, 2)) return status;
  s->head = s->code->position;
  s->count = 0;
  s->needsWide = false;
  return kOk;
}

Status AppendUnit(StringUnits* s, uint32_t unit) {
  // A full piece is closed only when a further unit arrives, so a literal of exactly the maximum
  // length remains one instruction without a join.
  if (s->count >= kMaxStringOperandLength) {
    if (Status status = StartNextPiece(s)) return status;
  }
  // ReserveCode covered only the two head words, so each unit checks the capacity for itself. The
  // sum is 64-bit so that it cannot overflow.
  if (int64_t{s->head} + 2 + s->count + 1 > s->code->capacity) return kErrCodeOverflow;
  s->code->words[s->head + 2 + s->count] = static_cast<uint16_t>(unit);
  ++s->count;
  if (unit > 255) s->needsWide = true;
  return kOk;
}

// Up to maxDigits digits of the given base at *p; -1 when there is none.
int64_t ReadEscapeDigits(const char* text, int32_t end, int32_t* p, int32_t base,
                         int32_t maxDigits) {
  // Stops at the first character that is no digit of the base, so fewer than maxDigits are
  // accepted. Eight hexadecimal digits still fit the int64, which keeps -1 free to mean "no
  // digits".
  int64_t value = 0;
  int32_t n = 0;
  while (n < maxDigits && DigitValue(At(text, end, *p)) < base) {
    value = value * base + DigitValue(At(text, end, *p));
    ++*p;
    ++n;
  }
  return n == 0 ? -1 : value;
}

// The escape after a backslash at *p (the character after the backslash).
Status ReadEscape(StringUnits* s, const char* text, int32_t end, int32_t* p) {
  const uint8_t e = At(text, end, *p);
  // Only the end of the text is an unterminated string; a zero byte inside it goes on to the
  // switch and is an unknown escape.
  if (e == 0 && *p >= end) return kErrUnterminatedString;
  ++*p;
  switch (e) {
    case '"':
    case '\'':
    case '\\': return AppendUnit(s, e);
    case 'a': return AppendUnit(s, 7);
    case 'b': return AppendUnit(s, 8);
    case 'f': return AppendUnit(s, 12);
    case 'n': return AppendUnit(s, 10);
    case 'r': return AppendUnit(s, 13);
    case 't': return AppendUnit(s, 9);
    case 'v': return AppendUnit(s, 11);
    case 'x':
    case 'u': {
      const int64_t v = ReadEscapeDigits(text, end, p, 16, e == 'x' ? 2 : 4);
      if (v < 0) return kErrUnknownEscape;
      return AppendUnit(s, static_cast<uint32_t>(v));
    }
    case 'U': {
      const int64_t v = ReadEscapeDigits(text, end, p, 16, 8);
      // Beyond Unicode, or a surrogate: no character.
      if (v < 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return kErrUnknownEscape;
      if (v <= 0xFFFF) return AppendUnit(s, static_cast<uint32_t>(v));
      // Splits the character into a surrogate pair: for 0x1F600, c is 0xF600, giving 0xD800 + 0x3D
      // = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      const uint32_t c = static_cast<uint32_t>(v) - 0x10000;
      if (Status status = AppendUnit(s, 0xD800 + (c >> 10))) return status;
      return AppendUnit(s, 0xDC00 + (c & 0x3FF));
    }
    default:
      if (e >= '0' && e <= '7') {
        // Steps back because the first octal digit was already passed above. \101 gives 65; \777
        // gives 511, which makes the piece wide.
        --*p;
        const int64_t v = ReadEscapeDigits(text, end, p, 8, 3);
        return AppendUnit(s, static_cast<uint32_t>(v));
      }
      return kErrUnknownEscape;
  }
}

// A byte of 0x80 or above through the context's decoder, when there is one.
Status ReadHighByte(InterpreterContext* ctx, StringUnits* s, const char* text, int32_t end,
                    int32_t* p) {
  // Without a decoder the byte becomes one unit of the same value, at most 255, so it does not
  // force a wide string.
  if (ctx->charDecoder == nullptr) {
    return AppendUnit(s, static_cast<uint8_t>(text[(*p)++]));
  }
  char16_t units[2] = {0, 0};
  int bytePos = *p;
  // The decoder works with absolute positions in `text`. Its new position is accepted only if it
  // moved forward and not past the end; otherwise one byte is skipped, so the caller's loop always
  // advances.
  const int n = ctx->charDecoder(reinterpret_cast<const uint8_t*>(text), units, &bytePos, end);
  *p = bytePos > *p && bytePos <= end ? bytePos : *p + 1;
  // At most the two units of the buffer are taken, whatever count is returned; a count of 0 or
  // less drops the bytes.
  for (int i = 0; i < n && i < 2; ++i) {
    if (Status status = AppendUnit(s, units[i])) return status;
  }
  return kOk;
}

// Turns the units of a finished string into -pushstring or pushwstring.
void FinishStringInstruction(StringUnits* s, bool wide) {
  uint16_t* head = s->code->words + s->head;
  head[1] = ToCodeWord(s->count);
  if (wide || s->needsWide) {
    head[0] = ToCodeWord(kOpPushWString);
    // The units already lie where the wide instruction needs them; only the position has to move.
    s->code->position = s->head + WideStringInstructionLength(s->count);
    return;
  }
  head[0] = ToCodeWord(kOpPushString);
  // Bytes are packed in place: byte i lies at or below unit i.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(head + 2);
  // The loop must run upwards: byte 5 overwrites part of word 2, whose unit was read at i = 2.
  // Downwards it would destroy units not yet read.
  for (int32_t i = 0; i < s->count; ++i) bytes[i] = static_cast<uint8_t>(head[2 + i]);
  // An odd count leaves half a word holding remains of an old unit, which is cleared.
  if (s->count % 2 != 0) bytes[s->count] = 0;
  s->code->position = s->head + ByteStringInstructionLength(s->count);
}

// '=' also gives -1; CompileInlineBase64 tests for padding separately.
int Base64Value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

Status CompileNumberLiteral(InterpreterContext* ctx, CodeBuffer* code, const char* text,
                            int32_t end, int32_t* pos) {
  int32_t p = *pos;
  int32_t base = 10;
  if (At(text, end, p) == '0') {
    // A prefix counts only when a digit of its base follows; otherwise "0x" is read as 0 and the
    // letter is left for the next token. A zero followed by a digit means octal: 017 is 15.
    const uint8_t second = At(text, end, p + 1);
    if ((second == 'x' || second == 'X') && DigitValue(At(text, end, p + 2)) < 16) {
      base = 16;
      p += 2;
    } else if ((second == 'b' || second == 'B') && DigitValue(At(text, end, p + 2)) < 2) {
      base = 2;
      p += 2;
    } else if (IsDigitByte(second)) {
      base = 8;
      p += 1;
    }
  }
  const int32_t digitsStart = p;
  uint64_t wrapped = 0;  // modulo 2^64, for integer classes
  long double extended = 0;
  // Both sums are kept because the suffix that decides between them comes after the digits. Plain
  // decimals use neither: ReadDecimal reads their text again.
  while (DigitValue(At(text, end, p)) < base) {
    const int32_t d = DigitValue(At(text, end, p));
    wrapped = wrapped * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    extended = extended * base + d;
    ++p;
  }
  // Must be tested before the imaginary suffix, or the "i" of 5int8 would be taken for 5i.
  if (StartsWith(text, end, p, "int") || StartsWith(text, end, p, "uint")) {
    IntegerClass cls{};
    if (Status status = ReadIntegerSuffix(ctx, text, end, &p, &cls)) return status;
    *pos = p;
    return EmitIntegerLiteral(code, wrapped, cls);
  }
  DoubleLiteral lit{};
  lit.written_as_integer = true;
  if (base != 10) {
    // A value beyond the double range becomes infinity, never a cast of it.
    lit.value = extended > static_cast<long double>(DBL_MAX) ? HUGE_VAL
                                                             : static_cast<double>(extended);
  } else {
    const uint8_t afterDot = At(text, end, p + 1);
    if (At(text, end, p) == '.' && afterDot != '*' && afterDot != '/' && afterDot != '\\' &&
        afterDot != '^') {
      ++p;
      // "3." still counts as an integer; "3.0" does not.
      if (IsDigitByte(At(text, end, p))) lit.written_as_integer = false;
      while (IsDigitByte(At(text, end, p))) ++p;
    }
    bool negativeExponent = false;
    if (At(text, end, p) == 'e' || At(text, end, p) == 'E') {
      // `q` looks ahead so that an "e" without exponent digits is not consumed: 2e+x ends after
      // the 2.
      int32_t q = p + 1;
      const uint8_t sign = At(text, end, q);
      if (sign == '+' || sign == '-') ++q;
      if (IsDigitByte(At(text, end, q))) {
        negativeExponent = sign == '-';
        p = q;
        while (IsDigitByte(At(text, end, p))) ++p;
      }
    }
    if (negativeExponent) lit.written_as_integer = false;
    // No digit, point or exponent was found, so no number starts here.
    if (p == digitsStart) return RaiseTokenError(ctx, At(text, end, p));
    lit.value = ReadDecimal(text, digitsStart, p);
  }
  if (At(text, end, p) == 'i' || At(text, end, p) == 'j') {
    lit.imaginary = true;
    ++p;
  }
  if (StartsWith(text, end, p, "single")) {
    lit.single = true;
    p += 6;
  }
  *pos = p;
  return EmitDoubleLiteral(code, lit);
}

Status CompileStringLiteral(InterpreterContext* ctx, CodeBuffer* code, const char* text,
                            int32_t end, int32_t* pos) {
  const uint8_t quote = At(text, end, *pos);
  if (Status status = ReserveCode(code, 2)) return status;
  // Double-quoted literals are always pushed wide; single-quoted ones only when the context asks
  // for it or a piece holds a unit above 255.
  StringUnits s{code, code->position, 0, false, quote == '"' || ctx->wideStrings != 0, 0};
  int32_t p = *pos + 1;
  for (;;) {
    if (p >= end) return kErrUnterminatedString;
    const uint8_t c = static_cast<uint8_t>(text[p]);
    if (c == quote) {
      // Only single quotes are escaped by doubling: 'it''s' is it's, whereas a double quote always
      // ends a double-quoted literal.
      if (quote == '\'' && At(text, end, p + 1) == '\'') {
        if (Status status = AppendUnit(&s, '\'')) return status;
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    Status status = kOk;
    if (c == '\\') {
      ++p;
      status = ReadEscape(&s, text, end, &p);
    } else if (c >= 0x80) {
      status = ReadHighByte(ctx, &s, text, end, &p);
    } else {
      status = AppendUnit(&s, c);
      ++p;
    }
    if (status != 0) return status;
  }
  FinishStringInstruction(&s, s.wide);
  *pos = p;
  if (s.pieces == 0) return kOk;
  // `pieces` leaves out the last one, just finished above, hence the + 1.
  return EmitOp1(code, kOpHorzCat, s.pieces + 1);
}

// The bytes are written behind three head words, the opcode and a 32-bit count, which are filled
// in last because the count is known only then. Until that point `code->position` and `*pos` are
// unchanged, so an error leaves both where they were.
Status CompileInlineBase64(CodeBuffer* code, const char* text, int32_t end, int32_t* pos) {
  const int32_t head = code->position;
  if (Status status = ReserveCode(code, 3)) return status;
  int32_t count = 0;
  int32_t p = *pos;
  auto putByte = [&](uint32_t byte) -> Status {
    if (int64_t{head} + ByteArrayInstructionLength(count + 1) > code->capacity) {
      return kErrCodeOverflow;
    }
    reinterpret_cast<uint8_t*>(code->words + head + 3)[count++] = static_cast<uint8_t>(byte);
    return kOk;
  };
  while (Base64Value(At(text, end, p)) >= 0) {
    if (p + 4 > end) return kErrBadBase64Data;
    const int v0 = Base64Value(At(text, end, p));
    const int v1 = Base64Value(At(text, end, p + 1));
    const uint8_t c2 = At(text, end, p + 2);
    const uint8_t c3 = At(text, end, p + 3);
    const int v2 = Base64Value(c2);
    const int v3 = Base64Value(c3);
    // Padding may stand only in the last place or the last two; "=" followed by a data character
    // is refused.
    if (v1 < 0 || (v2 < 0 && c2 != '=') || (v3 < 0 && c3 != '=') || (c2 == '=' && c3 != '=')) {
      return kErrBadBase64Data;
    }
    // Four 6-bit values make 24 bits: "TWFu" is 19, 22, 5, 46, or 0x4D616E, the bytes 77, 97, 110.
    // With padding fewer bytes are put out: "TQ==" gives just 77.
    const uint32_t bits = (static_cast<uint32_t>(v0) << 18) | (static_cast<uint32_t>(v1) << 12) |
                          (static_cast<uint32_t>(v2 < 0 ? 0 : v2) << 6) |
                          static_cast<uint32_t>(v3 < 0 ? 0 : v3);
    if (Status status = putByte(bits >> 16)) return status;
    if (v2 >= 0) {
      if (Status status = putByte((bits >> 8) & 0xff)) return status;
    }
    if (v3 >= 0) {
      if (Status status = putByte(bits & 0xff)) return status;
    }
    p += 4;
    // A padded group ends the data; what follows is left for the caller.
    if (v3 < 0) break;
  }
  uint16_t* w = code->words + head;
  w[0] = ToCodeWord(kOpPushUint8Array);
  StoreInt32Words(w + 1, count);
  if (count % 2 != 0) reinterpret_cast<uint8_t*>(w + 3)[count] = 0;
  code->position = head + ByteArrayInstructionLength(count);
  *pos = p;
  return kOk;
}

}  // namespace kx
