// Regular-expression simplification and matching over the node trees of
// regex_compile.h.
//
// RegexSimplify rewrites a compiled tree in place into an equivalent,
// faster one (runs of simple items, merged set classes). RegexMatch is a
// backtracking search that keeps its state in the nodes themselves and in
// a caller-provided backtracking area; called in first-try mode it finds
// the first way to match at a position, and in retry mode the next one.
// Backtracking is complete: a repetition retries its child's alternatives
// (with the state of each earlier repetition saved in the area) and an
// alternation retries the alternative that matched before moving on.
//
// Nothing here allocates or knows the interpreter: the break callback is
// the only contact with the outside. The matcher counts its steps against a
// budget, polls the break callback every kRegexBreakPollSteps steps, and
// bounds its recursion (kRegexMaxMatchDepth), so a pathological pattern
// ends with a status instead of running for ever or overflowing the stack.
#pragma once

#include <cstdint>

#include "engine/text_kernels/regex_compile.h"

namespace kx {

// Results of RegexMatch. Dropping a returned result is a compile warning.
enum class KX_MUST_USE RegexMatchStatus : int {
  kRegexMatched = 0,        // matched, no other way is left
  kRegexUnknownNode = 1,    // a node kind the matcher does not know, or a damaged tree
  kRegexInterrupted = 2,    // the break callback reported a break
  kRegexOutOfSpace = 3,     // the backtracking area is full
  kRegexNoChild = 9,        // repetition without a child
  kRegexBadReference = 14,  // back reference to a group that does not exist
  kRegexMatchedMore = 17,   // matched, and a retry could find another way
  kRegexNoMatch = 18,
  kRegexStepsExhausted = 19,  // more steps than the budget allows
  kRegexTooDeep = 20,         // the tree nests deeper than kRegexMaxMatchDepth
};
using enum RegexMatchStatus;
// Compared with its names, and like a status with the number 0 only.
constexpr bool operator==(RegexMatchStatus a, StatusZero) { return a == RegexMatchStatus{}; }

// Modes of RegexMatch.
constexpr int kRegexRetry = 0;
constexpr int kRegexFirstTry = 1;

constexpr int32_t kRegexMaxMatchDepth = 3000;
constexpr int32_t kRegexMaxSimplifyDepth = 4000;
constexpr int64_t kRegexBreakPollSteps = 1024;

// Asked now and then during matching; true stops it with kRegexInterrupted.
using RegexBreakCallback = bool (*)(void* data);

// Scratch and counters of a series of RegexMatch calls. The area holds the
// saved states of repetitions (a stack of ints); `top` is reset by every
// first-try call. `steps` keeps counting across calls: the caller sets it to
// 0 and the budget (a budget of 0 or less means no limit) before the series.
struct RegexMatchWork {
  int32_t* area;
  int32_t capacity;  // ints in area
  int32_t top;       // ints in use
  int64_t steps;
  int64_t stepBudget;
};

// Rewrites the tree at root in place; true when anything changed. The
// root's size may shrink; nodes past the new size are left unspecified.
bool RegexSimplify(RegexNode* root);

// Matches the tree at root against text[0 .. length) starting at `start`,
// in kRegexFirstTry or kRegexRetry mode (a retry resumes from the state the
// previous call left, which must have reported kRegexMatchedMore, on the
// same text, start and work). *matchLength receives the length matched.
// After any status other than 0, 17 and 18 the state is undefined: the
// next call must be a first try.
RegexMatchStatus RegexMatch(RegexNode* root, const char16_t* text, int32_t length, int32_t start,
                            int mode, RegexBreakCallback onBreak, void* breakData,
                            int32_t* matchLength, RegexMatchWork* work);

// Sets every capture group's last match to none (-1) and resolves every back
// reference: its b becomes the offset from the reference to the group it
// names (groups numbered from 1 in preorder), unchanged when there is none.
void RegexResetGroups(RegexNode* root);

int32_t RegexCountGroups(const RegexNode* root);

// Whether a one-unit item (a literal, class, range or set) matches the
// unit ch; false for every other node.
bool RegexItemMatchesUnit(const RegexNode* item, int32_t ch);

// Copies start and length of the first n capture groups in preorder (the
// order of their opening parentheses); returns the number copied.
int32_t RegexCopyGroups(const RegexNode* root, int32_t* starts, int32_t* lengths, int32_t n);

}  // namespace kx
