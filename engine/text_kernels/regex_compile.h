// Regular-expression patterns: the node records of a compiled pattern and
// the compiler that builds them from 16-bit pattern text.
//
// A compiled pattern is an array of RegexNode records in preorder: a node's
// children follow it, each child's subtree contiguous, and `size` counts
// the nodes of the subtree including the node itself. The compiler writes
// straight into the caller's node area; it allocates nothing, and knows
// nothing of the interpreter. The simplifier and the matcher (regex_match.h)
// rewrite the same records and keep their matching state in words a and b.
#pragma once

#include <cstdint>

#include "engine/status/status.h"

namespace kx {

struct RegexNode {
  int32_t kind;
  int32_t size;  // nodes of the subtree, this one included
  int32_t a;
  int32_t b;
};

// Node kinds; the words a and b of each kind are described beside it.
enum RegexNodeKind : int32_t {
  kRxLiteral = 0,         // a: code
  kRxLiteralFolded = 1,   // a: code folded to lower case (A-Z to a-z)
  kRxClass = 2,           // a: class code
  kRxRange = 3,           // a: lowest code, b: highest code (inside sets)
  kRxRangeFolded = 4,     // as kRxRange, case-insensitive
  kRxSet = 5,             // children: its items
  kRxNegatedSet = 6,      // children: its items
  kRxSequence = 7,        // children: first element, rest; a, b: state
  kRxRun = 8,             // children: simple items matched in order
  kRxAlternation = 9,     // children: the alternatives; a, b: state
  kRxGreedy = 10,         // one child; a: bounds; b: state
  kRxLazy = 11,           // one child; a: bounds; b: state
  kRxPossessive = 12,     // one child; a: bounds
  kRxAnchor = 13,         // a: anchor code
  kRxLookahead = 14,      // one child: the condition
  kRxNegativeLookahead = 15,
  kRxGroup = 16,          // one child; a: start of its last match, b: its length (-1: none)
  kRxBackReference = 17,  // a: group number - 1; b: offset to the group (0: unresolved)
};

// Class codes (kRxClass nodes and class items of sets). Only ASCII
// characters belong to the letter, digit and punctuation classes.
enum RegexClassCode : int32_t {
  kRxClassAny = 1,
  kRxClassWord = 2,
  kRxClassNotWord = 3,
  kRxClassSpace = 4,
  kRxClassNotSpace = 5,
  kRxClassBlank = 6,
  kRxClassDigit = 7,
  kRxClassNotDigit = 8,
  kRxClassXdigit = 9,
  kRxClassAlnum = 10,
  kRxClassAlpha = 11,
  kRxClassLower = 12,
  kRxClassUpper = 13,
  kRxClassCntrl = 14,
  kRxClassGraph = 15,
  kRxClassPrint = 16,
  kRxClassPunct = 17,
};

// Anchor codes. kRxAnchorEmpty stands for a sub-expression with nothing in
// it (an empty pattern, alternative or group): it matches the empty string
// everywhere.
enum RegexAnchorCode : int32_t {
  kRxAnchorStart = 0,
  kRxAnchorEnd = 1,
  kRxAnchorWordBoundary = 2,
  kRxAnchorEmpty = 3,
};

// Repetition bounds: a = maximum * 256 + minimum. The minimum is at most
// 255; an explicit maximum is below kRegexUnbounded, which stands for no
// maximum. Larger bounds are refused by the compiler (kRegexErrQuantifier).
constexpr int32_t kRegexUnbounded = 1000000;
constexpr int32_t kRegexMaxMinimum = 255;
constexpr int32_t kRegexMaxMaximum = kRegexUnbounded - 1;

// Group nesting the compiler accepts (deeper: kRegexErrNesting).
constexpr int32_t kRegexMaxGroupDepth = 200;

// Compile flags.
constexpr int kRegexIgnoreCase = 1;

// Results of RegexCompile. Dropping a returned result is a compile warning.
enum class KX_MUST_USE RegexCompileError : int {
  kRegexCompiled = 0,
  kRegexErrOutOfNodes = 3,
  kRegexErrNesting = 4,  // groups nested deeper than kRegexMaxGroupDepth
  kRegexErrTrailingBackslash = 5,
  kRegexErrUnknownEscape = 6,
  kRegexErrBadHexEscape = 7,  // malformed \x or \u
  kRegexErrUnknownClass = 8,
  kRegexErrQuantifier = 9,  // misplaced or malformed quantifier, bounds too large
  kRegexErrMisplacedBar = 10,
  kRegexErrParenthesis = 11,  // unbalanced parenthesis or unterminated comment
  kRegexErrUnterminatedSet = 12,
  kRegexErrClosingBracket = 15,  // a ")", "]" or "}" where the pattern should go on
};
using enum RegexCompileError;
// Compared with its names, and like a status with the number 0 only.
constexpr bool operator==(RegexCompileError a, StatusZero) { return a == RegexCompileError{}; }

// Nodes that RegexCompile may need for a pattern of n units: the node area
// never has to be larger.
inline int64_t RegexNodeBound(int32_t patternLength) {
  return 2 * static_cast<int64_t>(patternLength < 0 ? 0 : patternLength) + 2;
}

// Compiles length units of pattern into nodes[0 .. capacity). On return
// *stopPosition (when given) holds the pattern position where parsing
// stopped. Result 0 (the tree is nodes[0], nodes[0].size nodes) or one of
// the RegexCompileError codes.
RegexCompileError RegexCompile(const char16_t* pattern, int32_t length, int32_t* stopPosition,
                               int flags, RegexNode* nodes, int32_t capacity);

// At a "[" with `left` units from there on: when the text has the form
// [:name:] with a known class name, fills *node as a class node and returns
// the units consumed; else -1.
int RegexClassByName(RegexNode* node, const char16_t* at, int32_t left);

}  // namespace kx
