// The scan of a text for a pattern's matches, as regexp runs it: the first
// way to match at each start position, positions advancing past each match
// (by one after an empty match). A plan made once from the simplified tree
// lets the scan pass over start positions where no match can begin, so
// that RegexMatch runs only where it might succeed; the matches found are
// the same as when every position is tried.
#pragma once

#include <cstdint>

#include "engine/text_kernels/regex_compile.h"
#include "engine/text_kernels/regex_match.h"

namespace kx {

struct RegexScanPlan {
  // Units a match can begin with: bit c of the table for c below 128, and
  // one flag for all units from 128 on. Unused when everyStart is set.
  uint64_t firstAscii[2];
  bool firstOther;
  // The pattern may match the empty text, or its first units are not
  // known: every start position is tried.
  bool everyStart;
  // Node index of a one-unit item that the pattern begins with, repeated
  // with no upper bound and followed by the rest of the pattern; -1 when
  // the pattern has no such start. After a failed attempt at p, no attempt
  // at p + 1 .. q can succeed either, q being the first position from p on
  // that the item does not match: those attempts try the rest of the
  // pattern at a subset of the places the one at p tried.
  int32_t leadingItem;
  // The ASCII units the leading item matches (bit c for unit c).
  uint64_t leadingAscii[2];
  // Capture groups are reset before each attempt.
  bool hasGroups;
};

// Makes the plan of a compiled and simplified tree.
void RegexPlanScan(const RegexNode* root, RegexScanPlan* plan);

// The plan that tries every start position: the scan as it is without a
// plan.
RegexScanPlan RegexPlanEveryStart();

// The first position from `from` on (below length) where a match may
// begin; length when there is none.
int32_t RegexNextStart(const RegexScanPlan& plan, const char16_t* text, int32_t length,
                       int32_t from);

// The first position worth trying after an attempt at `failed` found no
// match (later than failed, at most length).
int32_t RegexStartAfterFailure(const RegexScanPlan& plan, const RegexNode* root,
                               const char16_t* text, int32_t length, int32_t failed);

// A scan in progress: the pattern and its plan, the text, and the
// matcher's break callback and work.
struct RegexScan {
  RegexNode* root;
  RegexScanPlan plan;
  const char16_t* text;
  int32_t length;
  RegexBreakCallback onBreak;
  void* breakData;
  RegexMatchWork* work;
};

// The next match of the scan: the first way to match (RegexMatch's first
// try, capture groups reset before each attempt) at the first start
// position from `from` on that has one, of the positions the plan leaves.
// On a match, *start and *matchLength tell where it is; kRegexNoMatch when
// no position up to the end has one; any other status of RegexMatch ends
// the search with it.
RegexMatchStatus RegexFindNext(const RegexScan& scan, int32_t from, int32_t* start,
                               int32_t* matchLength);

}  // namespace kx
