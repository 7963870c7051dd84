// The builtins regexp and regexpi: all non-overlapping matches of a
// regular expression in a string, with their starts, ends and the extents
// of their capture groups. One handler serves both; the records tell them
// apart by the selector letter in their user data.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// Selector letters of the records' user data ('i': case-insensitive). The
// word holds the address of one of these (the form a constant-initialised
// table can hold) or the letter's integer value.
inline constexpr char kRegexpSelector = 'r';
inline constexpr char kRegexpiSelector = 'i';

// The user-data word that carries a selector letter as its value.
inline void* RegexpSelectorData(char selector) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(selector));
}

// Steps the matcher may take in one call: a base plus a share per unit of
// the string. A call that needs more ends with kErrNoConvergence ("ZPA:noConvergence").
constexpr int64_t kRegexpStepBudget = 10000000;
constexpr int64_t kRegexpStepsPerTextUnit = 1000;

// regexp(string, pattern) / regexpi(string, pattern), BuiltinHandler; 2
// inputs, 1 to 3 outputs: starts (1 x n, 1-based), ends (1 x n, the last
// character of each match, start - 1 for an empty match), extents (a list
// of n matrices, one row [first last] per capture group, [0 -2] for a group
// that did not take part, 0 x 0 without groups). No match: [], [] and an
// empty list. Errors: "regexp:parse" ("Cannot parse regexp") for a bad
// pattern; "regexp:match" ("Regexp match error") for an engine error;
// kErrNoConvergence when the step budget is spent; kCtlHalted when the user breaks;
// kErrTimeout when untrusted code has spent its time;
// kErrDataOverflow when the scratch space on the data stack is too small.
Status MatchRegexp(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// The matcher's break callback: the interpreter's break check and the
// call's stop test (which ends untrusted code that has spent its budget
// with "Timeout"), with the context as its data.
bool PollBreakForRegexp(void* data);

}  // namespace kx
