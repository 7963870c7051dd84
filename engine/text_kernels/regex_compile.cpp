// Pattern compiler: recursive descent over the 16-bit pattern that builds
// the node tree directly into the caller's node area. Alternatives are built
// element by element in a loop (a sequence node is slipped in before an
// element when more follows, and the sizes of those sequence nodes are set
// once the alternative ends), so only group nesting recurses, and that is
// bounded by kRegexMaxGroupDepth.
#include "engine/text_kernels/regex_compile.h"

#include <cstring>

namespace kx {

namespace {

struct Compiler {
  const char16_t* pattern;
  int32_t length;
  int32_t pos;
  bool fold;
  RegexNode* nodes;
  int32_t capacity;
  int32_t used;
  int32_t depth;
};

bool AtEnd(const Compiler& c) { return c.pos >= c.length; }

bool At(const Compiler& c, char16_t ch) { return c.pos < c.length && c.pattern[c.pos] == ch; }

bool PeekIs(const Compiler& c, int32_t ahead, char16_t ch) {
  return c.pos + ahead < c.length && c.pattern[c.pos + ahead] == ch;
}

// A ")", "]", "}" or "|" ends the alternative being built.
bool AtAlternativeEnd(const Compiler& c) {
  if (AtEnd(c)) return true;
  const char16_t ch = c.pattern[c.pos];
  return ch == u')' || ch == u']' || ch == u'}' || ch == u'|';
}

bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

bool IsAsciiLetter(char16_t ch) {
  return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
}

int HexValue(char16_t ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  return -1;
}

int32_t FoldAscii(int32_t ch) { return (ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch; }

// --- writing nodes ------------------------------------------------------------------

RegexCompileError WriteNode(Compiler& c, int32_t kind, int32_t a, int32_t b) {
  if (c.used >= c.capacity) return kRegexErrOutOfNodes;
  c.nodes[c.used++] = RegexNode{kind, 1, a, b};
  return kRegexCompiled;
}

// Makes room for a node at index `at` by moving the nodes written from
// there on one place up; the new node is the parent of everything after it.
RegexCompileError InsertParent(Compiler& c, int32_t at, int32_t kind, int32_t a, int32_t b) {
  if (c.used >= c.capacity) return kRegexErrOutOfNodes;
  std::memmove(c.nodes + at + 1, c.nodes + at,
               static_cast<size_t>(c.used - at) * sizeof(RegexNode));
  ++c.used;
  c.nodes[at] = RegexNode{kind, c.used - at, a, b};
  return kRegexCompiled;
}

RegexCompileError WriteLiteral(Compiler& c, int32_t code) {
  if (c.fold) return WriteNode(c, kRxLiteralFolded, FoldAscii(code), 0);
  return WriteNode(c, kRxLiteral, code, 0);
}

// --- class names ----------------------------------------------------------------------

struct ClassName {
  const char* name;
  int32_t code;
};

constexpr ClassName kClassNames[] = {
    {"alnum", kRxClassAlnum}, {"alpha", kRxClassAlpha}, {"blank", kRxClassBlank},
    {"cntrl", kRxClassCntrl}, {"digit", kRxClassDigit}, {"graph", kRxClassGraph},
    {"lower", kRxClassLower}, {"print", kRxClassPrint}, {"punct", kRxClassPunct},
    {"space", kRxClassSpace}, {"upper", kRxClassUpper}, {"xdigit", kRxClassXdigit},
    {"word", kRxClassWord},
};

// Units of a "[:letters:]" form at `at` (its letters counted in *nameLength),
// or -1 when the text there does not have that form.
int32_t MeasureClassForm(const char16_t* at, int32_t left, int32_t* nameLength) {
  if (left < 2 || at[0] != u'[' || at[1] != u':') return -1;
  int32_t i = 2;
  while (i < left && IsAsciiLetter(at[i])) ++i;
  if (i == 2 || i + 1 >= left || at[i] != u':' || at[i + 1] != u']') return -1;
  *nameLength = i - 2;
  return i + 2;
}

bool NameEquals(const char16_t* text, int32_t length, const char* name) {
  int32_t i = 0;
  for (; i < length; ++i) {
    if (name[i] == 0 || static_cast<char16_t>(name[i]) != text[i]) return false;
  }
  return name[i] == 0;
}

// --- escapes ----------------------------------------------------------------------------

// Class of an escape letter usable both as an element and inside sets.
int32_t EscapeClass(char16_t ch) {
  switch (ch) {
    case u'd': return kRxClassDigit;
    case u'D': return kRxClassNotDigit;
    case u's': return kRxClassSpace;
    case u'S': return kRxClassNotSpace;
    case u'w': return kRxClassWord;
    case u'W': return kRxClassNotWord;
    default: return 0;
  }
}

bool IsEscapableLiteral(char16_t ch) {
  switch (ch) {
    case u'(': case u')': case u'*': case u'+': case u'/': case u'?':
    case u'[': case u'\\': case u']': case u'{': case u'}':
      return true;
    default:
      return false;
  }
}

int32_t ControlEscape(char16_t ch) {
  switch (ch) {
    case u'f': return 12;
    case u'n': return 10;
    case u'r': return 13;
    case u't': return 9;
    case u'v': return 11;
    default: return -1;
  }
}

// Reads exactly `digits` hexadecimal digits; -1 when they are not there.
int32_t ReadHex(Compiler& c, int digits) {
  if (c.length - c.pos < digits) return -1;
  int32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    const int h = HexValue(c.pattern[c.pos + i]);
    if (h < 0) return -1;
    value = value * 16 + h;
  }
  c.pos += digits;
  return value;
}

// An escape as an element; c.pos is at the backslash. Escaped characters
// are case-sensitive literals even in case-insensitive mode.
RegexCompileError ParseEscape(Compiler& c) {
  if (c.pos + 1 >= c.length) {
    c.pos = c.length;
    return kRegexErrTrailingBackslash;
  }
  const char16_t ch = c.pattern[c.pos + 1];
  c.pos += 2;
  if (IsEscapableLiteral(ch)) return WriteNode(c, kRxLiteral, ch, 0);
  if (ch == u'0') return WriteNode(c, kRxLiteral, 0, 0);
  if (ch >= u'1' && ch <= u'9') return WriteNode(c, kRxBackReference, ch - u'1', 0);
  if (const int32_t cls = EscapeClass(ch)) return WriteNode(c, kRxClass, cls, 0);
  if (ch == u'b') return WriteNode(c, kRxAnchor, kRxAnchorWordBoundary, 0);
  if (const int32_t code = ControlEscape(ch); code >= 0) return WriteNode(c, kRxLiteral, code, 0);
  if (ch == u'x' || ch == u'u') {
    const int32_t code = ReadHex(c, ch == u'x' ? 2 : 4);
    if (code < 0) return kRegexErrBadHexEscape;
    return WriteNode(c, kRxLiteral, code, 0);
  }
  c.pos -= 1;  // stop at the character that cannot be escaped
  return kRegexErrUnknownEscape;
}

// --- sets -------------------------------------------------------------------------------

RegexCompileError ParseSetItem(Compiler& c) {
  const char16_t ch = c.pattern[c.pos];
  if (ch == u'\\') {
    if (c.pos + 1 >= c.length) {
      c.pos = c.length;
      return kRegexErrTrailingBackslash;
    }
    const int32_t cls = EscapeClass(c.pattern[c.pos + 1]);
    if (cls == 0) {
      c.pos += 1;
      return kRegexErrUnknownEscape;
    }
    c.pos += 2;
    return WriteNode(c, kRxClass, cls, 0);
  }
  if (ch == u'[') {
    int32_t nameLength = 0;
    const int32_t form = MeasureClassForm(c.pattern + c.pos, c.length - c.pos, &nameLength);
    if (form > 0) {
      RegexNode node{};
      if (RegexClassByName(&node, c.pattern + c.pos, c.length - c.pos) < 0) {
        return kRegexErrUnknownClass;
      }
      if (c.used >= c.capacity) return kRegexErrOutOfNodes;
      c.nodes[c.used++] = node;
      c.pos += form;
      return kRegexCompiled;
    }
  }
  if (c.pos + 1 < c.length && c.pattern[c.pos + 1] == u'-') {
    if (c.pos + 2 >= c.length) {
      c.pos = c.length;
      return kRegexErrUnterminatedSet;
    }
    const char16_t high = c.pattern[c.pos + 2];
    c.pos += 3;
    return WriteNode(c, c.fold ? kRxRangeFolded : kRxRange, ch, high);
  }
  c.pos += 1;
  return WriteLiteral(c, ch);
}

// c.pos is at the "[".
RegexCompileError ParseSet(Compiler& c) {
  const int32_t header = c.used;
  c.pos += 1;
  int32_t kind = kRxSet;
  if (At(c, u'^')) {
    kind = kRxNegatedSet;
    c.pos += 1;
  }
  RegexCompileError status = WriteNode(c, kind, 0, 0);
  if (status != 0) return status;
  for (bool first = true;; first = false) {
    if (AtEnd(c)) return kRegexErrUnterminatedSet;
    if (!first && At(c, u']')) {
      c.pos += 1;
      break;
    }
    status = ParseSetItem(c);
    if (status != 0) return status;
  }
  c.nodes[header].size = c.used - header;
  return kRegexCompiled;
}

// --- quantifiers ------------------------------------------------------------------------

// Decimal digits at c.pos; values beyond the largest bound are kept just
// above it so that the range check refuses them.
int32_t ReadCount(Compiler& c) {
  int32_t value = 0;
  while (!AtEnd(c) && IsDigit(c.pattern[c.pos])) {
    if (value <= kRegexUnbounded) value = value * 10 + (c.pattern[c.pos] - u'0');
    c.pos += 1;
  }
  return value;
}

// The braces of a quantifier; c.pos is just after the "{".
RegexCompileError ParseBraces(Compiler& c, int32_t* lo, int32_t* hi) {
  if (AtEnd(c) || !IsDigit(c.pattern[c.pos])) return kRegexErrQuantifier;
  const int32_t m = ReadCount(c);
  if (AtEnd(c)) return kRegexErrQuantifier;
  if (At(c, u'}')) {
    c.pos += 1;
    *lo = m;
    *hi = m;
  } else if (At(c, u',')) {
    c.pos += 1;
    if (At(c, u'}')) {
      c.pos += 1;
      *lo = m;
      *hi = kRegexUnbounded;
    } else {
      if (AtEnd(c) || !IsDigit(c.pattern[c.pos])) return kRegexErrQuantifier;
      const int32_t n = ReadCount(c);
      if (!At(c, u'}') || n > kRegexMaxMaximum) return kRegexErrQuantifier;
      c.pos += 1;
      *lo = m;
      *hi = n;
    }
  } else {
    // "{m" followed by anything else: m or more; that character comes next.
    *lo = m;
    *hi = kRegexUnbounded;
  }
  if (*hi == 0 || *hi < *lo) return kRegexErrQuantifier;
  if (*lo > kRegexMaxMinimum) return kRegexErrQuantifier;
  if (*hi != kRegexUnbounded && *hi > kRegexMaxMaximum) return kRegexErrQuantifier;
  return kRegexCompiled;
}

// A quantifier after the element written at elementStart, if one follows.
RegexCompileError ParseQuantifier(Compiler& c, int32_t elementStart) {
  if (AtEnd(c)) return kRegexCompiled;
  int32_t lo = 0, hi = 0;
  switch (c.pattern[c.pos]) {
    case u'*':
      hi = kRegexUnbounded;
      break;
    case u'+':
      lo = 1;
      hi = kRegexUnbounded;
      break;
    case u'?':
      hi = 1;
      break;
    case u'{':
      break;
    default: return kRegexCompiled;
  }
  const bool braces = c.pattern[c.pos] == u'{';
  c.pos += 1;
  if (braces) {
    const RegexCompileError status = ParseBraces(c, &lo, &hi);
    if (status != 0) return status;
  }
  int32_t kind = kRxGreedy;
  if (At(c, u'?')) {
    kind = kRxLazy;
    c.pos += 1;
  } else if (At(c, u'+')) {
    kind = kRxPossessive;
    c.pos += 1;
  }
  return InsertParent(c, elementStart, kind, hi * 256 + lo, 0);
}

// --- expressions ------------------------------------------------------------------------

RegexCompileError ParseExpression(Compiler& c);

// Skips comment groups "(?#...)".
RegexCompileError SkipComments(Compiler& c) {
  while (At(c, u'(') && PeekIs(c, 1, u'?') && PeekIs(c, 2, u'#')) {
    int32_t i = c.pos + 3;
    while (i < c.length && c.pattern[i] != u')') ++i;
    if (i >= c.length) {
      c.pos = c.length;
      return kRegexErrParenthesis;
    }
    c.pos = i + 1;
  }
  return kRegexCompiled;
}

// c.pos is at the "(".
RegexCompileError ParseGroup(Compiler& c) {
  if (c.depth >= kRegexMaxGroupDepth) return kRegexErrNesting;
  c.pos += 1;
  const int32_t header = c.used;
  bool ownNode = true;
  int32_t kind = kRxGroup;
  if (At(c, u'?') && PeekIs(c, 1, u':')) {
    ownNode = false;
    c.pos += 2;
  } else if (At(c, u'?') && PeekIs(c, 1, u'=')) {
    kind = kRxLookahead;
    c.pos += 2;
  } else if (At(c, u'?') && PeekIs(c, 1, u'!')) {
    kind = kRxNegativeLookahead;
    c.pos += 2;
  }
  // Any other "?" stays as the first character of the content (kRegexErrQuantifier).
  if (ownNode) {
    const int32_t state = kind == kRxGroup ? -1 : 0;
    const RegexCompileError status = WriteNode(c, kind, state, state);
    if (status != 0) return status;
  }
  c.depth += 1;
  const RegexCompileError status = ParseExpression(c);
  c.depth -= 1;
  if (status != 0) return status;
  if (!At(c, u')')) return kRegexErrParenthesis;
  c.pos += 1;
  if (ownNode) c.nodes[header].size = c.used - header;
  return kRegexCompiled;
}

// One element at c.pos, which is not at the end of an alternative.
RegexCompileError ParseElement(Compiler& c) {
  const char16_t ch = c.pattern[c.pos];
  switch (ch) {
    case u'*': case u'+': case u'?': case u'{':
      return kRegexErrQuantifier;
    case u'.':
      c.pos += 1;
      return WriteNode(c, kRxClass, kRxClassAny, 0);
    case u'^':
      c.pos += 1;
      return WriteNode(c, kRxAnchor, kRxAnchorStart, 0);
    case u'$':
      c.pos += 1;
      return WriteNode(c, kRxAnchor, kRxAnchorEnd, 0);
    case u'[':
      return ParseSet(c);
    case u'\\':
      return ParseEscape(c);
    case u'(':
      return ParseGroup(c);
    default:
      c.pos += 1;
      return WriteLiteral(c, ch);
  }
}

// One alternative: elements up to the end of the pattern, ")", "]", "}" or
// "|", as a chain of sequence nodes nested to the right. An alternative with
// no element is the empty anchor.
RegexCompileError ParseAlternative(Compiler& c) {
  const int32_t start = c.used;
  RegexCompileError status = SkipComments(c);
  if (status != 0) return status;
  if (AtAlternativeEnd(c)) return WriteNode(c, kRxAnchor, kRxAnchorEmpty, 0);
  int32_t sequences = 0;
  for (;;) {
    const int32_t elementStart = c.used;
    status = ParseElement(c);
    if (status == 0) status = ParseQuantifier(c, elementStart);
    if (status == 0) status = SkipComments(c);
    if (status != 0) return status;
    if (AtAlternativeEnd(c)) break;
    status = InsertParent(c, elementStart, kRxSequence, 0, 0);
    if (status != 0) return status;
    ++sequences;
  }
  // Each sequence node spans everything up to the end of the alternative.
  int32_t at = start;
  for (int32_t k = 0; k < sequences; ++k) {
    c.nodes[at].size = c.used - at;
    at += 1 + c.nodes[at + 1].size;
  }
  return kRegexCompiled;
}

// Alternatives separated by "|"; stops at the end of the pattern or at a
// ")", "]" or "}".
RegexCompileError ParseExpression(Compiler& c) {
  if (At(c, u'|')) return kRegexErrMisplacedBar;
  const int32_t start = c.used;
  RegexCompileError status = ParseAlternative(c);
  if (status != 0 || !At(c, u'|')) return status;
  status = InsertParent(c, start, kRxAlternation, 0, 0);
  if (status != 0) return status;
  while (At(c, u'|')) {
    c.pos += 1;
    status = ParseAlternative(c);
    if (status != 0) return status;
  }
  c.nodes[start].size = c.used - start;
  return kRegexCompiled;
}

}  // namespace

int RegexClassByName(RegexNode* node, const char16_t* at, int32_t left) {
  if (at == nullptr || node == nullptr) return -1;
  int32_t nameLength = 0;
  const int32_t form = MeasureClassForm(at, left, &nameLength);
  if (form < 0) return -1;
  for (const ClassName& entry : kClassNames) {
    if (NameEquals(at + 2, nameLength, entry.name)) {
      *node = RegexNode{kRxClass, 1, entry.code, 0};
      return form;
    }
  }
  return -1;
}

RegexCompileError RegexCompile(const char16_t* pattern, int32_t length, int32_t* stopPosition,
                               int flags, RegexNode* nodes, int32_t capacity) {
  Compiler c{pattern, length < 0 ? 0 : length, 0, (flags & kRegexIgnoreCase) != 0,
             nodes, capacity < 0 ? 0 : capacity, 0, 0};
  if (pattern == nullptr) c.length = 0;
  if (nodes == nullptr) c.capacity = 0;
  RegexCompileError status = ParseExpression(c);
  if (status == 0 && !AtEnd(c)) status = kRegexErrClosingBracket;
  if (stopPosition != nullptr) *stopPosition = c.pos < c.length ? c.pos : c.length;
  return status;
}

}  // namespace kx
