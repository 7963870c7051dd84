// UTF-8 and UTF-16 character codecs, character-set conversion to UTF-8, the
// character class and letter-case lookups, and the host text codec
// callbacks. Every read is checked against the length the caller gives;
// positions and lengths are treated as untrusted.
#include "engine/text_kernels/unicode.h"

#include <cstring>

namespace kx {

// ISO-8859-1 as Windows-1252 reads it: 0x80-0x9F are Windows-1252's
// characters, its five undefined bytes give U+F702, 0xA0-0xFF are Latin-1.
const int32_t kLatin1HighBytes[128] = {
    0x20AC, 0xF702, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xF702, 0x017D, 0xF702,  // 88
    0xF702, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xF702, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

// Apple's Mac OS Roman, in its form with the euro sign at 0xDB.
const int32_t kMacRomanHighBytes[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
bool IsUtf16Charset(int code) { return code >= kCharsetUtf16BeBom && code <= kCharsetUtf16Le; }

uint32_t CombineSurrogates(uint32_t high, uint32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

bool InRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// Shape of a UTF-8 sequence by its lead byte: its length and the range of
// its first continuation byte, or false for a byte that starts none.
bool Utf8LeadShape(uint8_t lead, int* count, uint8_t* lo, uint8_t* hi) {
  *lo = 0x80;
  *hi = 0xBF;
  if (InRange(lead, 0xC2, 0xDF)) {
    *count = 2;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    *count = 3;
    if (lead == 0xE0) *lo = 0xA0;
    if (lead == 0xED) *hi = 0x9F;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    *count = 4;
    if (lead == 0xF0) *lo = 0x90;
    if (lead == 0xF4) *hi = 0x8F;
  } else {
    return false;  // continuation byte, C0, C1 or F5-FF
  }
  return true;
}

// Length of the well-formed UTF-8 sequence at bytes[pos] (0 <= pos < length)
// and its code point, or 0 when the byte starts no such sequence. The first
// continuation byte's range excludes overlong forms (E0, F0), encoded
// surrogates (ED) and values above U+10FFFF (F4), as RFC 3629 defines.
int ScanUtf8Sequence(const uint8_t* bytes, int length, int pos, uint32_t* codePoint) {
  const uint8_t lead = bytes[pos];
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  int count;
  uint8_t lo, hi;
  if (!Utf8LeadShape(lead, &count, &lo, &hi)) return 0;
  uint32_t value = lead & (0x7Fu >> count);
  if (count > length - pos) return 0;
  for (int i = 1; i < count; ++i) {
    const uint8_t b = bytes[pos + i];
    if (!InRange(b, lo, hi)) return 0;
    lo = 0x80;
    hi = 0xBF;
    value = (value << 6) | (b & 0x3Fu);
  }
  *codePoint = value;
  return count;
}

// Shared by the two decoders: the code point and sequence length at *pos, or
// 0 (position moved by one) for an invalid byte; -1 at or past the end.
int DecodeAt(int length, const uint8_t* bytes, int* pos, uint32_t* codePoint) {
  *codePoint = 0;
  if (bytes == nullptr || *pos >= length) return -1;
  if (*pos < 0) {
    ++*pos;
    return 0;
  }
  const int count = ScanUtf8Sequence(bytes, length, *pos, codePoint);
  *pos += count > 0 ? count : 1;
  return count;
}

uint32_t HighByteCodePoint(const int32_t* table, uint8_t b) {
  return b < 0x80 ? b : static_cast<uint32_t>(table[b - 0x80]);
}

uint32_t ReadUtf16Unit(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint32_t{p[0]} << 8) | p[1] : (uint32_t{p[1]} << 8) | p[0];
}

}  // namespace

int DecodeUtf8Char(int length, const uint8_t* bytes, char16_t* units, int* position) {
  int start = 0;
  int* pos = position != nullptr ? position : &start;
  uint32_t cp;
  if (DecodeAt(length, bytes, pos, &cp) <= 0) return 0;
  if (cp < 0x10000) {
    if (units != nullptr) units[0] = static_cast<char16_t>(cp);
    return 1;
  }
  if (units != nullptr) {
    units[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  }
  return 2;
}

bool IsIncompleteUtf8Sequence(int length, const uint8_t* bytes, int position) {
  if (bytes == nullptr || position < 0 || position >= length) return false;
  int count;
  uint8_t lo, hi;
  if (!Utf8LeadShape(bytes[position], &count, &lo, &hi)) return false;
  if (count <= length - position) return false;
  for (int i = position + 1; i < length; ++i) {
    if (!InRange(bytes[i], lo, hi)) return false;
    lo = 0x80;
    hi = 0xBF;
  }
  return true;
}

uint32_t DecodeUtf16Char(char16_t first, char16_t second) {
  if (!IsHighSurrogate(first)) return first;
  if (IsLowSurrogate(second)) return CombineSurrogates(first, second);
  return kReplacementChar;
}

int EncodeUtf16CharAsUtf8(int* bytePos, uint8_t* buffer, const char16_t* units, int unitsLeft,
                          int bufferSize) {
  if (bytePos == nullptr || buffer == nullptr || units == nullptr || unitsLeft <= 0) return 0;
  if (*bytePos < 0 || int64_t{bufferSize} - *bytePos < 4) return 0;
  const uint32_t u = units[0];
  if (u == 0) return 1;
  if (!IsSurrogate(u)) {
    *bytePos += EncodeUtf8CodePoint(u, buffer + *bytePos);
    return 1;
  }
  if (IsHighSurrogate(u) && unitsLeft >= 2 && IsLowSurrogate(units[1])) {
    *bytePos += EncodeUtf8CodePoint(CombineSurrogates(u, units[1]), buffer + *bytePos);
    return 2;
  }
  return 1;  // a lone surrogate has no UTF-8 form
}

int DecodeUtf8CodePoint(int length, const uint8_t* bytes, int* position, uint32_t* codePoint) {
  uint32_t cp = 0;
  int start = 0;
  const int count = DecodeAt(length, bytes, position != nullptr ? position : &start, &cp);
  if (codePoint != nullptr) *codePoint = cp;
  return count > 0 ? 1 : 0;
}

int EncodeUtf8CodePoint(uint32_t codePoint, uint8_t* buffer) {
  uint32_t c = codePoint > kMaxCodePoint ? kReplacementChar : codePoint;
  uint8_t out[4];
  int n;
  if (c < 0x80) {
    out[0] = static_cast<uint8_t>(c);
    n = 1;
  } else if (c < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    n = 4;
  }
  if (buffer != nullptr) std::memcpy(buffer, out, static_cast<size_t>(n));
  return n;
}

int64_t ConvertedTextSize(int length, int from, int to) {
  if (length < 0) return 0;
  const int64_t n = length;
  const bool fromUtf16 = IsUtf16Charset(from);
  if (to == kCharsetUtf8) {
    if (from == kCharsetUtf8) return n;
    return fromUtf16 ? n / 2 * 6 + 6 : n * 4;
  }
  if (to == kCharsetAscii) return fromUtf16 ? (n + 1) / 2 : n;
  if (IsUtf16Charset(to)) {
    // Both codes that are written with a byte-order mark get room for it.
    const int64_t bom = (to == kCharsetUtf16BeBom || to == kCharsetUtf16LeBom) ? 2 : 0;
    if (from == kCharsetUtf8) return bom + 3 * n;
    return fromUtf16 ? n + bom : 2 * n + bom;
  }
  return fromUtf16 ? n / 2 + 1 : n;
}

void ConvertToUtf8(int from, const uint8_t* source, int length, uint8_t* dest,
                   int64_t* outLength) {
  int64_t out = 0;
  if (from == kCharsetUtf16Le) from = kCharsetUtf16LeBom;
  const bool convertible = from >= kCharsetAscii && from <= kCharsetMacRoman;
  if (!convertible || source == nullptr || length <= 0) {
    if (outLength != nullptr) *outLength = 0;
    return;
  }
  const uint8_t* in = source;
  if (dest == source) {
    // In place: move the input to the end of the room first, so that
    // writing from the start never overtakes unread input.
    const int64_t shift = ConvertedTextSize(length, from, kCharsetUtf8) - length;
    if (shift > 0) {
      std::memmove(dest + shift, source, static_cast<size_t>(length));
      in = dest + shift;
    }
  }
  auto emit = [&](uint32_t cp) {
    out += EncodeUtf8CodePoint(cp, dest != nullptr ? dest + out : nullptr);
  };

  if (IsUtf16Charset(from)) {
    const bool bigEndian = from == kCharsetUtf16BeBom || from == kCharsetUtf16Be;
    const int units = length / 2;  // an odd last byte is no unit
    for (int i = 0; i < units;) {
      const uint32_t u = ReadUtf16Unit(in + 2 * i, bigEndian);
      if (IsHighSurrogate(u) && i + 1 < units) {
        const uint32_t next = ReadUtf16Unit(in + 2 * i + 2, bigEndian);
        if (IsLowSurrogate(next)) {
          emit(CombineSurrogates(u, next));
          i += 2;
          continue;
        }
      }
      emit(IsSurrogate(u) ? kReplacementChar : u);
      ++i;
    }
  } else if (from == kCharsetUtf8) {
    for (int pos = 0; pos < length;) {
      uint32_t cp;
      DecodeUtf8CodePoint(length, in, &pos, &cp);  // an invalid byte gives 0
      emit(cp);
    }
  } else {
    for (int i = 0; i < length; ++i) {
      const uint8_t b = in[i];
      if (from == kCharsetAscii) {
        emit(b & 0x7Fu);
      } else {
        emit(HighByteCodePoint(from == kCharsetLatin1 ? kLatin1HighBytes : kMacRomanHighBytes, b));
      }
    }
  }
  if (outLength != nullptr) *outLength = out;
}

namespace {

constexpr const char* kClassNames[kUnicodeClassCount] = {
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
    "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn",
};

struct ClassOfUnit {
  int classCode;  // a category, 0-29
  int32_t delta;  // to lower case for Lu, to upper case for Ll
};

// Walks the runs from the start until they pass the unit. The table is
// checked as it is read: a long run must be followed by a category run, and
// a unit the runs do not reach is unassigned (Cn).
ClassOfUnit ClassRunOf(char16_t unit) {
  const uint32_t u = unit;
  uint32_t end = 0;
  for (int32_t i = 0; i < kUnicodeClassTableLength; ++i) {
    const UnicodeClassEntry& e = kUnicodeClassTable[i];
    const uint32_t start = end;
    end += e.classCode == kClassLongRun ? uint32_t{e.run} * 256 : e.run;
    if (u >= end) continue;
    if (e.classCode == kClassLongRun) {
      if (i + 1 >= kUnicodeClassTableLength) break;
      const UnicodeClassEntry& next = kUnicodeClassTable[i + 1];
      if (next.classCode >= kUnicodeClassCount) break;
      return {next.classCode, next.delta};
    }
    if (e.classCode == kClassAlternatingRun) {
      const bool odd = ((u - start) & 1) != 0;
      return odd ? ClassOfUnit{kClassLl, -e.delta} : ClassOfUnit{kClassLu, e.delta};
    }
    if (e.classCode >= kUnicodeClassCount) break;
    return {e.classCode, e.delta};
  }
  return {kClassCn, 0};
}

}  // namespace

int UnicodeClassOf(char16_t unit) { return ClassRunOf(unit).classCode; }

char16_t UnicodeCaseMap(char16_t unit, bool toUpper) {
  // ASCII, by far the most common text, without the walk over the runs: its
  // only cased letters are A-Z (Lu) and a-z (Ll), 32 apart.
  if (unit < 0x80) {
    if (toUpper) return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
  }
  const ClassOfUnit c = ClassRunOf(unit);
  if (c.classCode != (toUpper ? kClassLl : kClassLu)) return unit;
  const int64_t mapped = int64_t{unit} + c.delta;
  if (mapped < 0 || mapped > 0xFFFF) return unit;
  return static_cast<char16_t>(mapped);
}

const char* UnicodeClassName(int classCode) {
  if (classCode < 0 || classCode >= kUnicodeClassCount) return kClassNames[kClassCn];
  return kClassNames[classCode];
}

int Utf8BomLength(const uint8_t* text, int length) {
  if (text == nullptr || length <= 2) return 0;
  return (text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) ? 3 : 0;
}

int Utf8CharDecoder(const uint8_t* bytes, char16_t* dest, int* bytePos, int byteLength) {
  if (bytePos == nullptr) return 0;
  return DecodeUtf8Char(byteLength, bytes, dest, bytePos);
}

int Utf8CharEncoder(const char16_t* src, int unitsLeft, uint8_t* dest, int* bytePos,
                    int destCapacity) {
  return EncodeUtf16CharAsUtf8(bytePos, dest, src, unitsLeft, destCapacity);
}

}  // namespace kx
