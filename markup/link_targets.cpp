// Which link targets the HTML format may write as links: every target but
// those whose scheme runs script in a browser (javascript:, vbscript:,
// data:), however it is spelt. The scheme is read as a browser would read
// it and more: character references and percent-escapes decoded, again
// while a decoded one spells another, and blanks and control characters
// left out wherever they stand.
#include <cstdint>

#include "markup/markup_format.h"

namespace kx {

namespace {

// Enough decoded characters for a script scheme written with escapes
// inside escapes; what lies beyond decides nothing.
constexpr int kSchemeCharacters = 256;
// A decoded character that is not ASCII: it can be in no scheme.
constexpr unsigned char kNotAscii = 0x80;

struct Decoded {
  unsigned char chars[kSchemeCharacters];
  int length = 0;
  bool cut = false;  // characters past the room were not read
};

int HexDigit(unsigned char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

unsigned char LowerAscii(unsigned char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<unsigned char>(ch - 'A' + 'a') : ch;
}

// The number of leading characters of text that spell the start of word
// (in lower case) in any case.
int CommonStart(const unsigned char* text, int length, const char* word) {
  int k = 0;
  while (k < length && word[k] != 0 && LowerAscii(text[k]) == static_cast<unsigned char>(word[k])) {
    ++k;
  }
  return k;
}

// "&#106;", "&#x6A;" (the ';' may be left out) at text[at]: the character
// and the bytes it spans, or 0 bytes when none starts there.
int NumericReference(const unsigned char* text, int length, int at, uint32_t* cp) {
  int k = at + 2;
  const bool hex = k < length && (text[k] == 'x' || text[k] == 'X');
  if (hex) ++k;
  const int digits = k;
  uint32_t value = 0;
  for (; k < length; ++k) {
    const int digit =
        hex ? HexDigit(text[k]) : (text[k] >= '0' && text[k] <= '9' ? text[k] - '0' : -1);
    if (digit < 0) break;
    value = value > 0x10FFFF ? value : value * (hex ? 16u : 10u) + static_cast<uint32_t>(digit);
  }
  if (k == digits) return 0;
  if (k < length && text[k] == ';') ++k;
  *cp = value;
  return k - at;
}

// The named references that spell a blank, a separator or an escape.
int NamedReference(const unsigned char* text, int length, int at, uint32_t* cp) {
  struct Name {
    const char* name;
    uint32_t cp;
  };
  static const Name kNames[] = {{"Tab;", '\t'}, {"NewLine;", '\n'}, {"colon;", ':'},
                                {"amp;", '&'},  {"amp", '&'},       {"percnt;", '%'},
                                {"num;", '#'},  {"semi;", ';'}};
  for (const Name& entry : kNames) {
    int k = 0;
    while (entry.name[k] != 0 && at + 1 + k < length &&
           text[at + 1 + k] == static_cast<unsigned char>(entry.name[k])) {
      ++k;
    }
    if (entry.name[k] == 0) {
      *cp = entry.cp;
      return 1 + k;
    }
  }
  return 0;
}

// The character that starts at text[at] and the bytes it spans.
int DecodeOne(const unsigned char* text, int length, int at, uint32_t* cp) {
  const unsigned char ch = text[at];
  int span = 0;
  if (ch == '&' && at + 1 < length) {
    span = text[at + 1] == '#' ? NumericReference(text, length, at, cp)
                               : NamedReference(text, length, at, cp);
  } else if (ch == '%' && at + 2 < length && HexDigit(text[at + 1]) >= 0 &&
             HexDigit(text[at + 2]) >= 0) {
    *cp = static_cast<uint32_t>(HexDigit(text[at + 1]) * 16 + HexDigit(text[at + 2]));
    span = 3;
  }
  if (span > 0) return span;
  *cp = ch;
  return 1;
}

// One pass over text into out: escapes decoded once, blanks and control
// characters left out. True when anything was decoded or left out.
bool DecodePass(const unsigned char* text, int length, Decoded* out) {
  bool changed = false;
  out->length = 0;
  for (int at = 0; at < length;) {
    uint32_t cp = 0;
    const int span = DecodeOne(text, length, at, &cp);
    at += span;
    changed = changed || span > 1;
    if (cp <= 0x20 || cp == 0x7F) {
      changed = true;
      continue;
    }
    if (out->length == kSchemeCharacters) {
      out->cut = true;
      break;
    }
    out->chars[out->length++] = cp < 0x80 ? static_cast<unsigned char>(cp) : kNotAscii;
  }
  return changed;
}

constexpr const char* kScriptSchemes[] = {"javascript:", "vbscript:", "data:"};

// True when the decoded characters begin with a script scheme and its
// colon, or, cut short, could still do so.
bool BeginsScriptScheme(const Decoded& d) {
  for (const char* name : kScriptSchemes) {
    const int common = CommonStart(d.chars, d.length, name);
    if (name[common] == 0 || (d.cut && common == d.length)) return true;
  }
  return false;
}

}  // namespace

bool IsScriptFreeLinkTarget(const char* target, int length) {
  Decoded a;
  Decoded b;
  bool changed = DecodePass(reinterpret_cast<const unsigned char*>(target), length, &a);
  // Each pass that changes something shortens the text, so this ends.
  while (changed) {
    changed = DecodePass(a.chars, a.length, &b);
    a.length = b.length;
    for (int k = 0; k < b.length; ++k) a.chars[k] = b.chars[k];
  }
  return !BeginsScriptScheme(a);
}

}  // namespace kx
