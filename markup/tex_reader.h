// The TeX reader: character decoders, the tokenizer that turns TeX math
// source into code points and command codes, the tables of control
// sequences and symbols with their classes, the negation of \not, the
// colours of \color, and the result codes with their messages.
//
// Owns the converter's state record (`TexWorkArea`), which the converter
// (tex_convert.h) fills and the tokenizer reads; the state lives in the
// caller's frame, the node area and the output live in a caller's array of
// 32-bit words. Nothing here allocates, and nothing keeps state of its own.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx {

// Result codes (0 success); TexErrorMessage gives their texts. Dropping a
// returned code is a compile warning.
enum class KX_MUST_USE TexErrorCode : int {
  kTexOk = 0,
  kTexInit = 1,
  kTexEnd = 2,
  kTexTrailingBackslash = 3,
  kTexTokenTooLarge = 4,
  kTexUnknownControlSequence = 5,
  kTexUnknownEnvironment = 6,
  kTexStackOverflow = 7,
  kTexInvalidToken = 8,
  kTexInvalidParenthesis = 9,
  kTexMultipleOver = 10,
  kTexMissingArgument = 11,
  kTexInvalidArgument = 12,
  kTexRootWithoutOf = 13,
  kTexInvalidNot = 14,
  kTexInvalidLimits = 15,
  kTexEmptyMath = 16,
  kTexUnclosedGroup = 17,
  kTexUnexpectedRightBrace = 18,
  kTexMultipleSuperscripts = 19,
  kTexMultipleSubscripts = 20,
  kTexIllegalParameter = 21,
  kTexUnexpectedAmpersand = 22,
  kTexUnexpectedCr = 23,
  kTexUnexpectedDollar = 24,
  kTexUnexpectedRight = 25,
  kTexUnexpectedEnd = 26,
  kTexMismatchedEnd = 27,
  kTexUnexpectedOf = 28,
  kTexUnknownColor = 29,
  kTexMissingRight = 30,
  kTexGarbageAfterDollar = 31,
  kTexWriteOutOfMemory = 32,
  kTexConversionError = 33,
  kTexInternalError = 34,
  kTexNotImplemented = 35,
  kTexNestedTooDeep = 36,  // more open nodes than kTexMaxOpenNodes
  kTexStopped = 37,        // the caller's break test asked to stop
};
using enum TexErrorCode;
// Compared with its names, and like a status with the number 0 only.
constexpr bool operator==(TexErrorCode a, StatusZero) { return a == TexErrorCode{}; }

// The most nodes open at once (nesting of groups, scripts, operators): a
// node's words move each time one of the nodes around it closes, so the
// work grows with the content times this depth.
constexpr int32_t kTexMaxOpenNodes = 1024;

const char* TexErrorMessage(TexErrorCode code);

// Command codes in the private range; a token is a code point or one of
// these. Internal codes (kTexEmptyElement and above) name the converter's
// own node kinds and never come from the tokenizer's tables.
enum TexCommandCode : uint32_t {
  kTexAtop = 0xE000,
  kTexBf = 0xE001,
  kTexBmatrix = 0xE002,
  kTexBmatrixBrace = 0xE003,  // \Bmatrix
  kTexColor = 0xE004,
  kTexCr = 0xE005,
  kTexFrac = 0xE006,
  kTexHbox = 0xE007,
  kTexLeft = 0xE008,
  kTexMatrix = 0xE009,
  kTexMit = 0xE00A,
  kTexNot = 0xE00B,
  kTexOf = 0xE00C,
  kTexOver = 0xE00D,
  kTexPmatrix = 0xE00E,
  kTexRight = 0xE00F,
  kTexRm = 0xE010,
  kTexRoot = 0xE011,
  kTexVmatrix = 0xE014,
  kTexVmatrixDouble = 0xE015,  // \Vmatrix
  kTexLimits = 0xE016,
  kTexNolimits = 0xE017,
  kTexLeftBrace = 0xE018,   // "\{"
  kTexRightBrace = 0xE019,  // "\}"
  kTexBackslash = 0xE01A,
  kTexRowEnd = 0xE01B,  // two backslashes
  kTexFirstFunction = 0xE01C,
  kTexLastFunction = 0xE03D,
  kTexFirstAccent = 0xE03E,  // acute
  kTexUnderline = 0xE04B,
  kTexOverline = 0xE047,
  kTexPhantom = 0xE048,
  kTexSqrt = 0xE049,
  kTexLastAccent = 0xE04E,  // widetilde
  kTexBeginCommand = 0xE04F,
  kTexEndCommand = 0xE050,
  kTexEmptyElement = 0xE051,
  kTexGroup = 0xE052,
  kTexArgumentGroup = 0xE053,
  kTexImplicitTimes = 0xE054,
  kTexApplyFunction = 0xE055,
  kTexTableRow = 0xE056,
  kTexTableCell = 0xE057,
  kTexSuperscript = 0xE058,
  kTexSubscript = 0xE059,
  kTexSubSuperscript = 0xE05A,
  kTexOverscript = 0xE05C,
  kTexUnderscript = 0xE05D,
  kTexUnderOverscript = 0xE05E,
  kTexFirstSpacing = 0xE05F,  // "\,"
  kTexLastSpacing = 0xE065,
  kTexPrivateFirst = 0xE000,
  kTexPrivateLast = 0xF8FF,
};

// Symbol classes of the symbol table.
enum TexSymbolClass : int32_t {
  kTexOrdinary = 0,
  kTexLargeOperator = 1,
  kTexBinary = 2,
  kTexAdditive = 3,
  kTexSlash = 4,
  kTexRelation = 5,
  kTexOpening = 6,
  kTexClosing = 7,
  kTexPunctuation = 8,
  kTexCapitalGreek = 9,
};

struct TexCommand {
  uint32_t code;
  const char* name;
  const char* text;  // shown name of a function; null for other commands
};

struct TexSymbol {
  uint32_t codePoint;
  int32_t symbolClass;
  const char* name;  // null: reached by code point only
};

struct TexColor {
  const char* name;
  uint32_t rgba;  // 0xRRGGBBAA
};

extern const TexCommand kTexCommands[];
extern const int32_t kTexCommandCount;
extern const TexSymbol kTexSymbols[];
extern const int32_t kTexSymbolCount;
extern const TexColor kTexColors[];
extern const int32_t kTexColorCount;

// Decoders: (text, length or negative for NUL-terminated, in-out position,
// out code point) -> 1 with a code point, 0 at the end. A position counts
// bytes (UTF-8) or 16-bit units (UTF-16).
using TexDecoder = int (*)(const void* text, int32_t length, int32_t* position,
                           uint32_t* codePoint);
// UTF-8 as RFC 3629 reads it; a byte that starts no valid sequence is
// stepped over and ends the input.
int TexDecodeUtf8(const void* text, int32_t length, int32_t* position, uint32_t* codePoint);
// A high surrogate without its low partner reads U+FFFD; a lone low
// surrogate passes through.
int TexDecodeUtf16(const void* text, int32_t length, int32_t* position, uint32_t* codePoint);

// One call of the element writer: the node, where the walk stands in it,
// and what the node's element may write of it.
struct TexElementCall {
  int32_t kind;        // TexNodeKind
  int32_t callType;    // TexCallType
  int32_t childCount;  // the node's children
  int32_t childIndex;  // the child a before- or after-child call is about
  const uint32_t* text;
  int32_t textLength;
  int32_t font;
  bool sameColour;  // the node has its parent's colour: no colour attribute
  uint32_t colour;
};

// Where the element writer puts its words: at most room of them from
// output, their count in *written.
struct TexElementOutput {
  uint32_t* output;
  int32_t room;
  int32_t* written;
};

// Element writer: see tex_convert.h.
using TexElementWriter = TexErrorCode (*)(const TexElementCall& call, const TexElementOutput& out,
                                          void* writerData);

// The converter's state. The stored layout of the work area kept this state
// in its first 18 words; here it is a record of its own, and the caller's
// words hold only the open-node stack, the node area, the output words and
// the UTF-8 text (node references are word indices into the node area).
struct TexWorkArea {
  const void* source;
  int32_t sourceLength;  // negative: NUL-terminated
  int32_t position;
  TexDecoder decoder;
  TexElementWriter writer;
  void* writerData;
  int32_t outputCount;  // output words written
  int32_t options;
  uint32_t* stack;  // open nodes: indices into the node area
  int32_t stackCapacity;
  int32_t depth;
  uint32_t* nodes;  // the node area
  int32_t nodeCapacity;
  int32_t used;  // words of the node area in use
  bool expectOperand;
  bool scriptPending;  // the previous token completed a script
  int32_t font;        // 0 none, 1 normal (\rm), 2 bold (\bf), 3 italic (\mit)
  uint32_t colour;     // 0xRRGGBBAA
  // Beyond the stored state: the caller's words and the reader's memory of
  // the previous token.
  uint32_t* words;
  int32_t wordCount;
  bool begun;       // a token other than a leading "$" was read
  bool afterNumber; // the previous token was a digit or "." of a number
  // Words moved in the node area, counted for the caller's break test.
  KernelWorkMeter moves;
  bool stopped;     // the break test answered: the conversion ends
};

// Options of the conversion (bits).
enum TexOption : int32_t {
  kTexOptionDollars = 1,     // "$" and "$$" delimit the formula
  kTexOptionRootFirst = 2,   // \root writes its radicand before the index
  kTexOptionSubFirst = 4,    // both scripts are written base, subscript, superscript
  kTexOptionInline = 8,      // functions never take limits
};

// Display math, as formulas in figures and `latex2mathml` by default use it.
constexpr int32_t kTexDisplayMathOptions =
    kTexOptionDollars | kTexOptionRootFirst | kTexOptionSubFirst;

// Reads the next token: 0 with a token, kTexEnd at the end of the input, or
// an error. \not is applied here: the token after it comes back negated.
TexErrorCode TexNextToken(TexWorkArea* work, uint32_t* token);
// Looks a control-sequence name (ASCII, not terminated) up in the command
// table, then among the named symbols: 0 with the code, or
// kTexUnknownControlSequence.
TexErrorCode TexLookupControlSequence(const char* name, int32_t length, uint32_t* code);
// After \color: "{", a colour name, "}". 0, kTexMissingArgument,
// kTexUnclosedGroup or kTexUnknownColor.
TexErrorCode TexParseColor(TexWorkArea* work, uint32_t* colour);
// Class word of a token (kind, precedence level and flags): 1 with a class,
// 0 when the token has none.
int TexTokenClass(bool afterOperand, uint32_t token, int32_t* tokenClass, int32_t options);
// The negated relation of \not: 0, or kTexInvalidNot when the token has none.
TexErrorCode TexNegate(uint32_t* token);
// Symbol class of a code point (the first table entry that has it), or -1.
int32_t TexSymbolClassOf(uint32_t codePoint);

}  // namespace kx
