// Scan plans: the units a match can begin with, worked out from the tree
// (every guess errs on the side of trying a position), and the leading
// unbounded repetition of one item whose failures tell where the next
// attempt may succeed.
#include "engine/text_kernels/regex_scan.h"

namespace kx {

namespace {

// Trees nested deeper than this are not looked into: every start is tried.
constexpr int32_t kPlanDepth = 64;
constexpr int32_t kAsciiUnits = 128;

bool IsOneUnitItem(const RegexNode* n) { return n->kind >= kRxLiteral && n->kind <= kRxNegatedSet; }

// Whether the item may match a unit from 128 on.
bool MayMatchOther(const RegexNode* n) {
  switch (n->kind) {
    case kRxLiteral:
    case kRxLiteralFolded: return n->a >= kAsciiUnits;
    case kRxClass:
      return n->a == kRxClassAny || n->a == kRxClassNotWord || n->a == kRxClassNotSpace ||
             n->a == kRxClassNotDigit;
    case kRxRange:
    case kRxRangeFolded: return n->b >= kAsciiUnits;
    case kRxSet:
      for (int32_t i = 1; i < n->size; i += n[i].size) {
        if (MayMatchOther(n + i)) return true;
      }
      return false;
    default: return true;
  }
}

void AddUnit(int32_t unit, uint64_t table[2]) { table[unit >> 6] |= uint64_t{1} << (unit & 63); }

// Sets bit c of table for each unit c below 128 that the item matches.
void AddAsciiUnits(const RegexNode* n, uint64_t table[2]) {
  for (int32_t c = 0; c < kAsciiUnits; ++c) {
    if (RegexItemMatchesUnit(n, c)) AddUnit(c, table);
  }
}

bool InTable(const uint64_t table[2], char16_t unit) {
  return ((table[unit >> 6] >> (unit & 63)) & 1u) != 0;
}

void AddItemUnits(const RegexNode* n, RegexScanPlan* plan) {
  if (MayMatchOther(n)) plan->firstOther = true;
  if (n->kind == kRxLiteral || n->kind == kRxLiteralFolded) {
    // A literal's units at once (a folded one is lower case).
    if (n->a < 0 || n->a >= kAsciiUnits) return;
    AddUnit(n->a, plan->firstAscii);
    if (n->kind == kRxLiteralFolded && n->a >= 'a' && n->a <= 'z') {
      AddUnit(n->a - 'a' + 'A', plan->firstAscii);
    }
    return;
  }
  AddAsciiUnits(n, plan->firstAscii);
}

// Adds the units a match of n can begin with; true when n can match the
// empty text (or its units are not known: everyStart is then set). Nodes
// that a skipped attempt would have run before failing must not be able
// to end the scan with a status of their own: back references (a missing
// group) and lookaheads (whatever they hold) make every start tried.
bool AddFirstUnits(const RegexNode* n, int32_t depth, RegexScanPlan* plan) {
  if (depth > kPlanDepth || n->size < 1) {
    plan->everyStart = true;
    return true;
  }
  switch (n->kind) {
    case kRxLiteral:
    case kRxLiteralFolded:
    case kRxClass:
    case kRxRange:
    case kRxRangeFolded:
    case kRxSet:
    case kRxNegatedSet: AddItemUnits(n, plan); return false;
    case kRxAnchor:
      // Zero width: what follows decides.
      return true;
    case kRxRun:
    case kRxSequence:
      // A run's items, a sequence's first element and its rest, in order
      // until one cannot match empty.
      for (int32_t i = 1; i < n->size; i += n[i].size) {
        if (!AddFirstUnits(n + i, depth + 1, plan)) return false;
      }
      return true;
    case kRxAlternation: {
      bool empty = false;
      for (int32_t i = 1; i < n->size; i += n[i].size) {
        if (AddFirstUnits(n + i, depth + 1, plan)) empty = true;
      }
      return empty;
    }
    case kRxGreedy:
    case kRxLazy:
    case kRxPossessive: {
      if (n->size < 2) break;
      const bool childEmpty = AddFirstUnits(n + 1, depth + 1, plan);
      return childEmpty || (static_cast<uint32_t>(n->a) & 255u) == 0;
    }
    case kRxGroup:
      if (n->size < 2) break;
      return AddFirstUnits(n + 1, depth + 1, plan);
    default: break;
  }
  plan->everyStart = true;
  return true;
}

// The one-unit item of a leading unbounded repetition: the root is a
// sequence whose first element repeats such an item with no upper bound.
int32_t LeadingItem(const RegexNode* root) {
  if (root->kind != kRxSequence || root->size < 3) return -1;
  const RegexNode* first = root + 1;
  const bool repetition =
      first->kind == kRxGreedy || first->kind == kRxLazy || first->kind == kRxPossessive;
  if (!repetition || first->size != 2 || !IsOneUnitItem(first + 1)) return -1;
  const int32_t hi = static_cast<int32_t>(static_cast<uint32_t>(first->a) >> 8);
  return hi >= kRegexUnbounded ? 2 : -1;
}

bool MayBegin(const RegexScanPlan& plan, char16_t unit) {
  return unit < kAsciiUnits ? InTable(plan.firstAscii, unit) : plan.firstOther;
}

bool LeadingItemMatches(const RegexScanPlan& plan, const RegexNode* item, char16_t unit) {
  return unit < kAsciiUnits ? InTable(plan.leadingAscii, unit) : RegexItemMatchesUnit(item, unit);
}

}  // namespace

RegexScanPlan RegexPlanEveryStart() { return RegexScanPlan{{0, 0}, false, true, -1, {0, 0}, true}; }

void RegexPlanScan(const RegexNode* root, RegexScanPlan* plan) {
  *plan = RegexScanPlan{{0, 0}, false, false, -1, {0, 0}, false};
  if (root == nullptr || root->size < 1) {
    plan->everyStart = true;
    return;
  }
  if (AddFirstUnits(root, 0, plan)) plan->everyStart = true;
  plan->leadingItem = LeadingItem(root);
  if (plan->leadingItem >= 0) AddAsciiUnits(root + plan->leadingItem, plan->leadingAscii);
  plan->hasGroups = RegexCountGroups(root) > 0;
}

int32_t RegexNextStart(const RegexScanPlan& plan, const char16_t* text, int32_t length,
                       int32_t from) {
  if (plan.everyStart) return from < length ? from : length;
  int32_t p = from;
  while (p < length && !MayBegin(plan, text[p])) ++p;
  return p < length ? p : length;
}

int32_t RegexStartAfterFailure(const RegexScanPlan& plan, const RegexNode* root,
                               const char16_t* text, int32_t length, int32_t failed) {
  if (plan.leadingItem < 0) return failed + 1;
  const RegexNode* item = root + plan.leadingItem;
  int32_t q = failed;
  while (q < length && LeadingItemMatches(plan, item, text[q])) ++q;
  return q < length ? q + 1 : length;
}

RegexMatchStatus RegexFindNext(const RegexScan& scan, int32_t from, int32_t* start,
                               int32_t* matchLength) {
  const RegexScanPlan& plan = scan.plan;
  const char16_t* text = scan.text;
  const int32_t length = scan.length;
  for (int32_t f = RegexNextStart(plan, text, length, from); f < length;) {
    if (plan.hasGroups) RegexResetGroups(scan.root);
    const RegexMatchStatus status =
        RegexMatch(scan.root, text, length, f, kRegexFirstTry, scan.onBreak, scan.breakData,
                   matchLength, scan.work);
    if (status != kRegexNoMatch) {
      *start = f;
      return status;
    }
    f = RegexNextStart(plan, text, length,
                       RegexStartAfterFailure(plan, scan.root, text, length, f));
  }
  return kRegexNoMatch;
}

}  // namespace kx
