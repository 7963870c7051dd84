// The TeX reader: decoders, the tokenizer, table look-ups, token classes,
// the negation of \not and the messages of the result codes. Reads the
// tables of tex_tables.cpp; keeps no state beyond the work area's read
// position.
#include "markup/tex_reader.h"

#include "engine/core/builtin_api.h"

namespace kx {

namespace {

// The longest control word: a 31st letter gives "Token too large".
constexpr int32_t kMaxControlWord = 30;
// The longest colour name: a 16th character gives "Unknown color".
constexpr int32_t kMaxColorName = 15;

// Left is a relation, right its negated form, both as code points: '=' (0x3D) becomes 0x2260.
// TexNegate searches the left column, so a token missing there cannot follow \not.
constexpr uint32_t kNegations[][2] = {
    {'<', 0x226E},    {'>', 0x226F},    {'=', 0x2260},    {0x2248, 0x2249}, {0x2261, 0x2262},
    {0x2264, 0x2270}, {0x2265, 0x2271}, {0x2208, 0x2209}, {0x220B, 0x220C}, {0x223C, 0x2241},
    {0x2243, 0x2244}, {0x2282, 0x2284}, {0x2283, 0x2285}, {0x2286, 0x2288}, {0x2287, 0x2289},
    {0x2245, 0x2247}, {0x227A, 0x2280}, {0x227B, 0x2281}, {0x227C, 0x22E0}, {0x227D, 0x22E1},
};

// Functions whose scripts become limits in display math.
constexpr uint32_t kLimitFunctions[] = {0xE026, 0xE029, 0xE02B, 0xE02F, 0xE030,
                                        0xE031, 0xE034, 0xE035, 0xE036, 0xE03B};
// Large operators whose scripts become limits.
constexpr uint32_t kLimitOperators[] = {0x2211, 0x220F, 0x2210, 0x22C2, 0x22C3, 0x2A06,
                                        0x22C1, 0x22C0, 0x2A00, 0x2A02, 0x2A01, 0x2A04};

// The index of a text is the number of its TexErrorCode, from 0 "OK" to 37 "Interrupted". A new
// code needs its text at the same index; one inserted in the middle would shift all later
// messages.
constexpr const char* kMessages[] = {
    "OK",
    "Initialization error",
    "End",
    "Trailing backslash",
    "Token too large",
    "Unknown control sequence",
    "Unknown environment name",
    "Stack overflow",
    "Invalid token",
    "Invalid parenthesis token",
    "Multiple \\over",
    "Missing argument",
    "Invalid argument",
    "\\root without \\of",
    "Invalid argument of \\not",
    "Invalid limit control",
    "Empty math",
    "Unclosed group",
    "Unexpected }",
    "Multiple superscripts",
    "Multiple subscripts",
    "Illegal parameter number",
    "Unexpected &",
    "Unexpected \\cr",
    "Unexpected $",
    "Unexpected \\right",
    "Unexpected \\end",
    "Mismatched \\end",
    "Unexpected \\of",
    "Unknown color",
    "Missing \\right",
    "Garbage after final $",
    "Write out-of-memory error",
    "Conversion error",
    "Internal error",
    "Not implemented",
    "Formula nested too deeply",
    "Interrupted",
};

bool IsAsciiLetter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsBlank(uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Compares the NUL-terminated a with the first length characters of b, which needs no terminator.
// Testing a[i] for 0 first keeps the loop from running past the end of a shorter a.
bool NameEquals(const char* a, const char* b, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (a[i] == 0 || a[i] != b[i]) return false;
  }
  // A longer table name must not match its own prefix: "int" against "in" with length 2 finds 't'
  // here and fails.
  return a[length] == 0;
}

int ReadCodePoint(TexWorkArea* work, uint32_t* c) {
  return work->decoder(work->source, work->sourceLength, &work->position, c);
}

bool Contains(const uint32_t* list, int32_t count, uint32_t value) {
  for (int32_t i = 0; i < count; ++i) {
    if (list[i] == value) return true;
  }
  return false;
}

// A token without the \not rule.
TexErrorCode ReadPlainToken(TexWorkArea* work, uint32_t* token) {
  uint32_t c = 0;
  // Blanks before a token are skipped, so input that ends in blanks gives kTexEnd and not a blank
  // token.
  do {
    if (ReadCodePoint(work, &c) == 0) return kTexEnd;
  } while (IsBlank(c));
  if (c != '\\') {
    *token = c;
    return kTexOk;
  }
  if (ReadCodePoint(work, &c) == 0) return kTexTrailingBackslash;
  char name[kMaxControlWord + 1];
  int32_t length = 0;
  // A backslash before a non-letter takes exactly that one character as the name, so "\{1" reads
  // "\{" and leaves "1". A blank counts as such a character too.
  if (!IsAsciiLetter(c)) {
    if (c >= 0x80) return kTexUnknownControlSequence;
    name[length++] = static_cast<char>(c);
  } else {
    name[length++] = static_cast<char>(c);
    for (;;) {
      // The end of a control word shows only after one character too many is read. Restoring the
      // position gives that character back: "\alpha1" leaves "1" for the next token.
      const int32_t before = work->position;
      if (ReadCodePoint(work, &c) == 0 || !IsAsciiLetter(c)) {
        work->position = before;
        break;
      }
      if (length == kMaxControlWord) return kTexTokenTooLarge;
      name[length++] = static_cast<char>(c);
    }
  }
  uint32_t code = 0;
  if (TexLookupControlSequence(name, length, &code) != 0) return kTexUnknownControlSequence;
  // The named braces are delimiters: as the characters "{" and "}" they
  // would open and close groups.
  if (code == '{') code = kTexLeftBrace;
  if (code == '}') code = kTexRightBrace;
  *token = code;
  return kTexOk;
}

}  // namespace

const char* TexErrorMessage(TexErrorCode code) {
  constexpr int count = static_cast<int>(sizeof(kMessages) / sizeof(kMessages[0]));
  const int index = static_cast<int>(code);
  return index >= 0 && index < count ? kMessages[index] : "???";
}

int TexDecodeUtf8(const void* text, int32_t length, int32_t* position, uint32_t* codePoint) {
  const auto* bytes = static_cast<const uint8_t*>(text);
  // With a negative length the limit becomes a window of at most 4 bytes, the longest UTF-8
  // sequence, that stops at a NUL. The text is thus not measured to its end for each character.
  int32_t limit = length;
  if (length < 0) {
    // Up to the NUL byte: no sequence reaches past it.
    limit = *position;
    while (limit - *position < 4 && bytes[limit] != 0) ++limit;
  }
  // Covers both ends of input: the given length is used up, or the NUL stands right at the
  // position and the window is empty.
  if (*position >= limit) return 0;
  int pos = *position;
  // The position is stored back whatever the result, so a byte that fails to decode is still
  // stepped over.
  const int got = DecodeUtf8CodePoint(limit, bytes, &pos, codePoint);
  *position = pos;
  return got;
}

int TexDecodeUtf16(const void* text, int32_t length, int32_t* position, uint32_t* codePoint) {
  const auto* units = static_cast<const char16_t*>(text);
  const int32_t p = *position;
  if (length >= 0 ? p >= length : units[p] == 0) return 0;
  const char16_t first = units[p];
  const bool hasSecond = length >= 0 ? p + 1 < length : units[p + 1] != 0;
  // A missing second unit reads as 0, which is no low surrogate, so a high surrogate at the end of
  // the input counts as unpaired.
  const char16_t second = hasSecond ? units[p + 1] : 0;
  *codePoint = DecodeUtf16Char(first, second);
  // Only a full pair takes two units: 0xD835 0xDC00 moves the position by 2, while 0xD835 before
  // 'a' moves it by 1 and 'a' is read next.
  const bool pair = first >= 0xD800 && first <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF;
  *position = p + (pair ? 2 : 1);
  return 1;
}

// Searches in table order, commands before symbols, so a command hides a symbol of the same name
// and the first of two equal names wins. On failure *code keeps its value.
TexErrorCode TexLookupControlSequence(const char* name, int32_t length, uint32_t* code) {
  for (int32_t i = 0; i < kTexCommandCount; ++i) {
    if (NameEquals(kTexCommands[i].name, name, length)) {
      *code = kTexCommands[i].code;
      return kTexOk;
    }
  }
  for (int32_t i = 0; i < kTexSymbolCount; ++i) {
    // Symbols without a name must be skipped before the comparison, which would read through the
    // null pointer.
    if (kTexSymbols[i].name != nullptr && NameEquals(kTexSymbols[i].name, name, length)) {
      *code = kTexSymbols[i].codePoint;
      return kTexOk;
    }
  }
  return kTexUnknownControlSequence;
}

// Replaces the token in place; on failure it stays as it was.
TexErrorCode TexNegate(uint32_t* token) {
  for (const auto& pair : kNegations) {
    if (pair[0] == *token) {
      *token = pair[1];
      return kTexOk;
    }
  }
  return kTexInvalidNot;
}

TexErrorCode TexNextToken(TexWorkArea* work, uint32_t* token) {
  TexErrorCode status = ReadPlainToken(work, token);
  if (status != 0 || *token != kTexNot) return status;
  status = ReadPlainToken(work, token);
  // Input that ends after \not is an error of \not; passing kTexEnd on would look like a normal
  // end of the formula.
  if (status == kTexEnd) return kTexInvalidNot;
  if (status != 0) return status;
  // kTexNot itself is not in the negation table, so a doubled \not ends in kTexInvalidNot.
  return TexNegate(token);
}

TexErrorCode TexParseColor(TexWorkArea* work, uint32_t* colour) {
  uint32_t token = 0;
  const TexErrorCode status = TexNextToken(work, &token);
  // The group must open with a plain "{": the control sequence "\{" arrives as kTexLeftBrace and
  // is refused.
  if (status == kTexEnd || (status == 0 && token != '{')) return kTexMissingArgument;
  if (status != 0) return status;
  char name[kMaxColorName + 1];
  int32_t length = 0;
  for (;;) {
    uint32_t c = 0;
    // The name is read character by character, not as tokens, so blanks inside the braces become
    // part of it.
    if (ReadCodePoint(work, &c) == 0) return kTexUnclosedGroup;
    if (c == '}') break;
    if (length == kMaxColorName) return kTexUnknownColor;
    // Characters beyond ASCII become 0x7F, since a plain cast could turn them into a letter:
    // U+0172 would be cut to 0x72, 'r'.
    name[length++] = c < 0x80 ? static_cast<char>(c) : '\x7f';
  }
  for (int32_t i = 0; i < kTexColorCount; ++i) {
    if (NameEquals(kTexColors[i].name, name, length)) {
      *colour = kTexColors[i].rgba;
      return kTexOk;
    }
  }
  return kTexUnknownColor;
}

int32_t TexSymbolClassOf(uint32_t codePoint) {
  if ((codePoint >= 'a' && codePoint <= 'z') || (codePoint >= 'A' && codePoint <= 'Z') ||
      (codePoint >= '0' && codePoint <= '9')) {
    return -1;  // the common case: no letter or digit is a symbol
  }
  for (int32_t i = 0; i < kTexSymbolCount; ++i) {
    if (kTexSymbols[i].codePoint == codePoint) return kTexSymbols[i].symbolClass;
  }
  return -1;
}

int TexTokenClass(bool afterOperand, uint32_t token, int32_t* tokenClass, int32_t options) {
  int32_t value = 0;
  // The tests for functions, accents, fractions and matrices must come before the private-range
  // test below, because their codes lie in that range too.
  if (token >= kTexFirstFunction && token <= kTexLastFunction) {
    // Display and inline classes differ in the bit 0x2000 alone (0x21C5 against 0x1C5), as they do
    // for the large operators below (0x2123 against 0x123).
    const bool limits = (options & kTexOptionInline) == 0 &&
                        Contains(kLimitFunctions, sizeof(kLimitFunctions) / 4, token);
    value = limits ? 0x21C5 : 0x1C5;
  } else if (token >= kTexFirstAccent && token <= kTexLastAccent) {
    // The accent range 0xE03E to 0xE04E also holds kTexPhantom, kTexSqrt and the under- and
    // overline, which get the same class.
    value = 0x202;
  } else if (token == kTexAtop || token == kTexOver) {
    value = 0x080;
  } else if (token == kTexMatrix || token == kTexPmatrix || token == kTexBmatrix ||
             token == kTexBmatrixBrace || token == kTexVmatrix || token == kTexVmatrixDouble) {
    value = 0x20B;
  } else if (token < kTexPrivateFirst || token > kTexPrivateLast) {
    switch (TexSymbolClassOf(token)) {
      case kTexLargeOperator:
        value = Contains(kLimitOperators, sizeof(kLimitOperators) / 4, token) ? 0x2123 : 0x123;
        break;
      case kTexBinary:
      case kTexSlash:
        // The class depends on what came before: after an operand the symbol joins two operands,
        // elsewhere it gets 0x184, the same word as an additive symbol in that place.
        value = afterOperand ? 0x11A0 : 0x184;
        break;
      case kTexAdditive:
        value = afterOperand ? 0x1140 : 0x184;
        break;
      case kTexRelation:
        value = 0x1101;
        break;
      case kTexPunctuation:
        value = 0x10E0;
        break;
      default:
        break;
    }
  }
  // 0 stands for "no class" and leaves *tokenClass untouched. Ordinary symbols, brackets, unlisted
  // characters and the remaining private codes end here.
  if (value == 0) return 0;
  *tokenClass = value;
  return 1;
}

}  // namespace kx
