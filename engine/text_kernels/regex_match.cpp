// The backtracking matcher. Every node answers in one of two modes: a
// first try finds its first way to match at a position, a retry its next
// way, resuming from the state the node left in its words a and b. Status
// kRegexMatchedMore tells the caller that a retry may find another way.
//
// Repetitions whose child has exactly one way to match and a fixed width
// (a simple item or a run) only count repetitions. Any other child may have
// several ways to match, so the repetition keeps one level record per
// repetition in the work area: where the repetition started, its length,
// whether the child had other ways left, and a copy of the state words of
// the child's subtree, from which the child is retried later. Records are
// pushed and popped strictly last in, first out, because backtracking
// always retries the most recent choice first: a node that reports
// kRegexMatchedMore may own records on the area; one that reports a match
// without more, or no match, owns none. Lookaheads and possessive
// repetitions drop whatever their child left there.
//
// Capture groups record their last match when their child succeeds. So that
// a group that did not take part in the final match reads as none, groups
// are reset when the matcher leaves an alternative that failed, when a
// repetition starts or ends with no repetition, and inside negative
// lookaheads; a repetition that backs off restores its groups from the
// level record of its last remaining repetition.
#include "engine/text_kernels/regex_match.h"

#include <climits>

namespace kx {

namespace {

struct Matcher {
  const char16_t* text;
  int32_t length;
  RegexBreakCallback onBreak;
  void* breakData;
  RegexMatchWork* work;
  int32_t depth;
};

// What a step or a push answers when nothing stops the match.
constexpr RegexMatchStatus kGoOn = kRegexMatched;

bool Succeeded(RegexMatchStatus status) {
  return status == kRegexMatched || status == kRegexMatchedMore;
}

// --- characters ---------------------------------------------------------------------------

bool IsWordChar(int32_t ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_';
}

bool IsDigitChar(int32_t ch) { return ch >= '0' && ch <= '9'; }
bool IsUpperChar(int32_t ch) { return ch >= 'A' && ch <= 'Z'; }
bool IsLowerChar(int32_t ch) { return ch >= 'a' && ch <= 'z'; }

bool IsSpaceChar(int32_t ch) { return ch == 9 || ch == 10 || ch == 12 || ch == 13 || ch == 32; }

bool IsPunctChar(int32_t ch) {
  return (ch >= 33 && ch <= 47) || (ch >= 58 && ch <= 64) || (ch >= 91 && ch <= 96) ||
         (ch >= 123 && ch <= 126);
}

bool InClass(int32_t cls, int32_t ch) {
  switch (cls) {
    case kRxClassAny: return true;
    case kRxClassWord: return IsWordChar(ch);
    case kRxClassNotWord: return !IsWordChar(ch);
    case kRxClassSpace: return IsSpaceChar(ch);
    case kRxClassNotSpace: return !IsSpaceChar(ch);
    case kRxClassBlank: return ch == 32 || ch == 9;
    case kRxClassDigit: return IsDigitChar(ch);
    case kRxClassNotDigit: return !IsDigitChar(ch);
    case kRxClassXdigit:
      return IsDigitChar(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    case kRxClassAlnum: return IsUpperChar(ch) || IsLowerChar(ch) || IsDigitChar(ch);
    case kRxClassAlpha: return IsUpperChar(ch) || IsLowerChar(ch);
    case kRxClassLower: return IsLowerChar(ch);
    case kRxClassUpper: return IsUpperChar(ch);
    case kRxClassCntrl: return ch < 32 || ch == 127;
    case kRxClassGraph: return ch >= 33 && ch <= 126;
    case kRxClassPrint: return ch >= 32 && ch <= 126;
    case kRxClassPunct: return IsPunctChar(ch);
    default: return false;
  }
}

int32_t FoldAscii(int32_t ch) { return IsUpperChar(ch) ? ch - 'A' + 'a' : ch; }

int32_t OtherCase(int32_t ch) {
  if (IsUpperChar(ch)) return ch - 'A' + 'a';
  if (IsLowerChar(ch)) return ch - 'a' + 'A';
  return ch;
}

bool MatchesChar(const RegexNode* n, int32_t ch);

bool SetHasMatchingItem(const RegexNode* set, int32_t ch) {
  for (int32_t i = 1; i < set->size; i += set[i].size) {
    if (MatchesChar(set + i, ch)) return true;
  }
  return false;
}

// One character against a character-consuming simple item.
bool MatchesChar(const RegexNode* n, int32_t ch) {
  switch (n->kind) {
    case kRxLiteral: return ch == n->a;
    case kRxLiteralFolded: return FoldAscii(ch) == n->a;
    case kRxClass: return InClass(n->a, ch);
    case kRxRange: return ch >= n->a && ch <= n->b;
    case kRxRangeFolded: {
      const int32_t other = OtherCase(ch);
      return (ch >= n->a && ch <= n->b) || (other >= n->a && other <= n->b);
    }
    case kRxSet: return SetHasMatchingItem(n, ch);
    case kRxNegatedSet: return !SetHasMatchingItem(n, ch);
    default: return false;
  }
}

bool AnchorHolds(const Matcher& m, int32_t code, int32_t p) {
  switch (code) {
    case kRxAnchorStart: return p == 0;
    case kRxAnchorEnd: return p == m.length;
    case kRxAnchorWordBoundary: {
      const bool before = p > 0 && IsWordChar(m.text[p - 1]);
      const bool at = p < m.length && IsWordChar(m.text[p]);
      return before != at;
    }
    case kRxAnchorEmpty: return true;
    default: return false;
  }
}

// A simple item at p: the width it consumed (0 or 1), or -1.
int32_t MatchSimpleItem(const Matcher& m, const RegexNode* n, int32_t p) {
  if (n->kind == kRxAnchor) return AnchorHolds(m, n->a, p) ? 0 : -1;
  if (p >= m.length || !MatchesChar(n, m.text[p])) return -1;
  return 1;
}

// A run or a simple item at p: the length matched, or -1.
int32_t MatchFixed(const Matcher& m, const RegexNode* n, int32_t p) {
  if (n->kind != kRxRun) return MatchSimpleItem(m, n, p);
  int32_t q = p;
  for (int32_t i = 1; i < n->size; i += n[i].size) {
    const int32_t w = MatchSimpleItem(m, n + i, q);
    if (w < 0) return -1;
    q += w;
  }
  return q - p;
}

bool IsFixedWidth(const RegexNode* n, int32_t* width) {
  if (n->kind == kRxAnchor) {
    *width = 0;
    return true;
  }
  if (n->kind >= kRxLiteral && n->kind <= kRxNegatedSet) {
    *width = 1;
    return true;
  }
  if (n->kind != kRxRun) return false;
  int32_t w = 0;
  for (int32_t i = 1; i < n->size; i += n[i].size) {
    if (n[i].kind != kRxAnchor) ++w;
  }
  *width = w;
  return true;
}

// --- groups -------------------------------------------------------------------------------

void ResetGroupsIn(RegexNode* n) {
  for (int32_t i = 0; i < n->size; ++i) {
    if (n[i].kind == kRxGroup) {
      n[i].a = -1;
      n[i].b = -1;
    }
  }
}

// --- steps --------------------------------------------------------------------------------

RegexMatchStatus CountStep(Matcher& m) {
  RegexMatchWork* w = m.work;
  ++w->steps;
  if (w->stepBudget > 0 && w->steps > w->stepBudget) return kRegexStepsExhausted;
  if (w->steps % kRegexBreakPollSteps == 0 && m.onBreak != nullptr && m.onBreak(m.breakData)) {
    return kRegexInterrupted;
  }
  return kGoOn;
}

RegexMatchStatus MatchNode(Matcher& m, RegexNode* n, int32_t p, int mode, int32_t* len);

// --- level records of repetitions -------------------------------------------------------------

bool HasState(int32_t kind) {
  return kind == kRxSequence || kind == kRxAlternation || kind == kRxGreedy ||
         kind == kRxLazy || kind == kRxGroup;
}

// Record layout: the words a, b of every stateful node of the child's
// subtree, then start, length, more and the number of state words.
constexpr int32_t kLevelTail = 4;

RegexMatchStatus PushLevel(Matcher& m, const RegexNode* child, int32_t start, int32_t length,
                           bool more) {
  RegexMatchWork* w = m.work;
  int64_t at = w->top;
  for (int32_t i = 0; i < child->size; ++i) {
    if (!HasState(child[i].kind)) continue;
    if (at + 2 > w->capacity) return kRegexOutOfSpace;
    w->area[at++] = child[i].a;
    w->area[at++] = child[i].b;
  }
  if (at + kLevelTail > w->capacity) return kRegexOutOfSpace;
  const int32_t words = static_cast<int32_t>(at - w->top);
  w->area[at++] = start;
  w->area[at++] = length;
  w->area[at++] = more ? 1 : 0;
  w->area[at++] = words;
  w->top = static_cast<int32_t>(at);
  return kGoOn;
}

struct Level {
  int32_t start;
  int32_t length;
  bool more;
  int32_t words;
};

bool ReadTopLevel(const Matcher& m, Level* level) {
  const RegexMatchWork* w = m.work;
  if (w->top < kLevelTail) return false;
  const int32_t* tail = w->area + w->top - kLevelTail;
  level->start = tail[0];
  level->length = tail[1];
  level->more = tail[2] != 0;
  level->words = tail[3];
  return level->words >= 0 && level->words <= w->top - kLevelTail;
}

void RestoreLevelState(Matcher& m, RegexNode* child, const Level& level) {
  const int32_t* saved = m.work->area + m.work->top - kLevelTail - level.words;
  int32_t at = 0;
  for (int32_t i = 0; i < child->size && at + 2 <= level.words; ++i) {
    if (!HasState(child[i].kind)) continue;
    child[i].a = saved[at++];
    child[i].b = saved[at++];
  }
}

void DropTopLevel(Matcher& m, const Level& level) {
  m.work->top -= kLevelTail + level.words;
}

// The child's first way at pos, or its next one (retry). Beyond the
// minimum a repetition that matches nothing adds nothing, so such ways are
// passed over.
RegexMatchStatus MatchChildNonEmpty(Matcher& m, RegexNode* child, int32_t pos, int mode,
                                    bool emptyAllowed, int32_t* len) {
  RegexMatchStatus status = MatchNode(m, child, pos, mode, len);
  while (!emptyAllowed && Succeeded(status) && *len == 0) {
    if (status != kRegexMatchedMore) return kRegexNoMatch;
    status = MatchNode(m, child, pos, kRegexRetry, len);
  }
  return status;
}

struct RepetitionCursor {
  RegexNode* child;
  int32_t lo;
  int64_t hi;
  int32_t count;  // level records owned
  int32_t pos;    // where the next repetition would start
};

RegexMatchStatus PushRepetition(Matcher& m, RepetitionCursor& r, int32_t start, int32_t length,
                                RegexMatchStatus status) {
  const RegexMatchStatus pushed = PushLevel(m, r.child, start, length, status == kRegexMatchedMore);
  if (pushed != 0) return pushed;
  r.count += 1;
  r.pos = start + length;
  return kGoOn;
}

// Adds repetitions, each the child's first way, while they match.
RegexMatchStatus ExtendGreedily(Matcher& m, RepetitionCursor& r) {
  while (r.count < r.hi) {
    int32_t len = 0;
    const RegexMatchStatus status =
        MatchChildNonEmpty(m, r.child, r.pos, kRegexFirstTry, r.count < r.lo, &len);
    if (status == kRegexNoMatch) return kGoOn;
    if (!Succeeded(status)) return status;
    const RegexMatchStatus pushed = PushRepetition(m, r, r.pos, len, status);
    if (pushed != 0) return pushed;
  }
  return kGoOn;
}

// Backs off to the latest repetition whose child has another way and takes
// it (then grows greedily again when `greedy`), or, for a greedy repetition,
// stops with one repetition fewer. kGoOn with a new candidate in r, kRegexNoMatch when
// every way is spent, or an error.
RegexMatchStatus BackOff(Matcher& m, RepetitionCursor& r, bool greedy) {
  for (;;) {
    if (r.count == 0) return kRegexNoMatch;
    Level level{};
    if (!ReadTopLevel(m, &level)) return kRegexUnknownNode;
    if (level.more) RestoreLevelState(m, r.child, level);
    DropTopLevel(m, level);
    r.count -= 1;
    r.pos = level.start;
    if (level.more) {
      int32_t len = 0;
      const RegexMatchStatus status =
          MatchChildNonEmpty(m, r.child, level.start, kRegexRetry, r.count < r.lo, &len);
      if (Succeeded(status)) {
        const RegexMatchStatus pushed = PushRepetition(m, r, level.start, len, status);
        if (pushed != 0) return pushed;
        return greedy ? ExtendGreedily(m, r) : kGoOn;
      }
      if (status != kRegexNoMatch) return status;
    }
    if (greedy && r.count >= r.lo) return kGoOn;
  }
}

// Leaves the groups of the child as its last remaining repetition set them.
void SettleGroups(Matcher& m, RepetitionCursor& r) {
  Level level{};
  if (r.count > 0 && ReadTopLevel(m, &level)) {
    RestoreLevelState(m, r.child, level);
  } else {
    ResetGroupsIn(r.child);
  }
}

RegexMatchStatus MatchGreedyLevels(Matcher& m, RegexNode* n, RepetitionCursor& r, int32_t p,
                                   int mode, int32_t* len) {
  RegexMatchStatus status = kGoOn;
  if (mode == kRegexFirstTry) {
    ResetGroupsIn(r.child);
    status = ExtendGreedily(m, r);
  } else {
    status = BackOff(m, r, true);
  }
  while (status == 0 && r.count < r.lo) status = BackOff(m, r, true);
  if (status != 0) {
    n->b = 0;
    return status;
  }
  n->b = r.count;
  SettleGroups(m, r);
  *len = r.pos - p;
  return r.count > 0 ? kRegexMatchedMore : kRegexMatched;
}

RegexMatchStatus MatchLazyLevels(Matcher& m, RegexNode* n, RepetitionCursor& r, int32_t p, int mode,
                                 int32_t* len) {
  if (mode == kRegexFirstTry) {
    ResetGroupsIn(r.child);
  } else {
    // One more repetition than last time, else back off.
    RegexMatchStatus status = kRegexNoMatch;
    if (r.count < r.hi) {
      int32_t childLen = 0;
      status = MatchChildNonEmpty(m, r.child, r.pos, kRegexFirstTry, r.count < r.lo, &childLen);
      if (Succeeded(status)) status = PushRepetition(m, r, r.pos, childLen, status);
    }
    if (status == kRegexNoMatch) status = BackOff(m, r, false);
    if (status != 0) {
      n->b = 0;
      return status;
    }
  }
  // Up to the minimum, repetitions are not optional.
  while (r.count < r.lo) {
    int32_t childLen = 0;
    RegexMatchStatus status =
        MatchChildNonEmpty(m, r.child, r.pos, kRegexFirstTry, true, &childLen);
    if (Succeeded(status)) status = PushRepetition(m, r, r.pos, childLen, status);
    if (status == kRegexNoMatch) status = BackOff(m, r, false);
    if (status != 0) {
      n->b = 0;
      return status;
    }
  }
  n->b = r.count;
  *len = r.pos - p;
  return (r.count < r.hi || r.count > 0) ? kRegexMatchedMore : kRegexMatched;
}

// --- repetitions ----------------------------------------------------------------------------

struct Bounds {
  int32_t lo;
  int64_t hi;  // INT64_MAX when unbounded
};

Bounds RepetitionBounds(const RegexNode* n) {
  const uint32_t a = static_cast<uint32_t>(n->a);
  const int32_t hi = static_cast<int32_t>(a >> 8);
  return Bounds{static_cast<int32_t>(a & 255u), hi >= kRegexUnbounded ? INT64_MAX : hi};
}

// Greedy and possessive repetition of a fixed-width child: the count alone
// is the state (b: the count for the next retry).
RegexMatchStatus MatchCountedGreedy(Matcher& m, RegexNode* n, int32_t width, const Bounds& bounds,
                                    int32_t p, int mode, int32_t* len) {
  RegexNode* child = n + 1;
  int64_t count = 0;
  if (mode == kRegexRetry && (n->kind == kRxPossessive || width == 0)) return kRegexNoMatch;
  if (mode == kRegexFirstTry) {
    int64_t q = p;
    while (count < bounds.hi) {
      if (const RegexMatchStatus s = CountStep(m); s != 0) return s;
      if (MatchFixed(m, child, static_cast<int32_t>(q)) < 0) break;
      ++count;
      q += width;
      if (width == 0) break;  // further repetitions would match the same nothing
    }
    if (width == 0 && count > 0 && count < bounds.lo) count = bounds.lo;
  } else {
    count = n->b;
  }
  if (count < bounds.lo || count < 0) return kRegexNoMatch;
  *len = static_cast<int32_t>(count * width);
  if (n->kind == kRxPossessive || width == 0) {
    n->b = 0;
    return kRegexMatched;
  }
  n->b = static_cast<int32_t>(count - 1);
  return count - 1 >= bounds.lo ? kRegexMatchedMore : kRegexMatched;
}

// Lazy repetition of a fixed-width child (b: the count for the next retry).
RegexMatchStatus MatchCountedLazy(Matcher& m, RegexNode* n, int32_t width, const Bounds& bounds,
                                  int32_t p, int mode, int32_t* len) {
  RegexNode* child = n + 1;
  int64_t count = 0;
  if (mode == kRegexFirstTry) {
    int64_t q = p;
    for (; count < bounds.lo; ++count, q += width) {
      if (const RegexMatchStatus s = CountStep(m); s != 0) return s;
      if (MatchFixed(m, child, static_cast<int32_t>(q)) < 0) return kRegexNoMatch;
    }
  } else {
    count = n->b;
    if (count < 1 || count > bounds.hi || width == 0) return kRegexNoMatch;
    const int64_t q = p + (count - 1) * width;
    if (q > m.length || MatchFixed(m, child, static_cast<int32_t>(q)) < 0) return kRegexNoMatch;
  }
  *len = static_cast<int32_t>(count * width);
  n->b = static_cast<int32_t>(count + 1);
  return (count + 1 <= bounds.hi && width > 0) ? kRegexMatchedMore : kRegexMatched;
}

RegexMatchStatus MatchRepetition(Matcher& m, RegexNode* n, int32_t p, int mode, int32_t* len) {
  if (n->size < 2) return kRegexNoChild;
  const Bounds bounds = RepetitionBounds(n);
  RegexNode* child = n + 1;
  int32_t width = 0;
  if (IsFixedWidth(child, &width)) {
    if (n->kind == kRxLazy) return MatchCountedLazy(m, n, width, bounds, p, mode, len);
    return MatchCountedGreedy(m, n, width, bounds, p, mode, len);
  }
  RepetitionCursor r{child, bounds.lo, bounds.hi, 0, p};
  if (mode == kRegexRetry && n->kind != kRxPossessive) {
    r.count = n->b;
    Level level{};
    if (r.count > 0 && ReadTopLevel(m, &level)) r.pos = level.start + level.length;
  }
  if (n->kind == kRxLazy) return MatchLazyLevels(m, n, r, p, mode, len);
  if (n->kind == kRxGreedy) return MatchGreedyLevels(m, n, r, p, mode, len);
  // Possessive: the greedy first way, with every other way dropped.
  if (mode != kRegexFirstTry) return kRegexNoMatch;
  const int32_t entryTop = m.work->top;
  const RegexMatchStatus status = MatchGreedyLevels(m, n, r, p, kRegexFirstTry, len);
  m.work->top = entryTop;
  n->b = 0;
  return Succeeded(status) ? kRegexMatched : status;
}

// --- sequences and alternations --------------------------------------------------------------

// Whether a sequence's rest may match from q on: a rest that begins with a
// literal needs that unit at q. Tested before the rest is tried, so that a
// first element backing off one unit at a time (a greedy repetition) costs
// little where the rest cannot start.
bool RestMayStartAt(const Matcher& m, const RegexNode* rest, int32_t q) {
  if (rest->kind == kRxRun && rest->size > 1) rest += 1;
  if (rest->kind != kRxLiteral) return true;
  return q < m.length && m.text[q] == rest->a;
}

// The first way of a sequence's rest from q on.
RegexMatchStatus FirstTryOfRest(Matcher& m, RegexNode* rest, int32_t q, int32_t* len) {
  if (!RestMayStartAt(m, rest, q)) return kRegexNoMatch;
  return MatchNode(m, rest, q, kRegexFirstTry, len);
}

// a: bit 0 the first element had other ways, bit 1 the rest had; b: length
// of the first element.
RegexMatchStatus MatchSequence(Matcher& m, RegexNode* n, int32_t p, int mode, int32_t* len) {
  RegexNode* first = n + 1;
  RegexNode* rest = first + first->size;
  int32_t len1 = 0, len2 = 0;
  RegexMatchStatus s1 = kRegexMatched, s2 = kRegexNoMatch;
  if (mode == kRegexFirstTry) {
    s1 = MatchNode(m, first, p, kRegexFirstTry, &len1);
    if (!Succeeded(s1)) return s1;
  } else {
    s1 = (n->a & 1) ? kRegexMatchedMore : kRegexMatched;
    len1 = n->b;
    if (n->a & 2) s2 = MatchNode(m, rest, p + len1, kRegexRetry, &len2);
    if (!Succeeded(s2)) {
      if (s2 != kRegexNoMatch) return s2;
      if (s1 != kRegexMatchedMore) return kRegexNoMatch;
      s1 = MatchNode(m, first, p, kRegexRetry, &len1);
      if (!Succeeded(s1)) return s1;
    }
  }
  while (!Succeeded(s2)) {
    s2 = FirstTryOfRest(m, rest, p + len1, &len2);
    if (Succeeded(s2)) break;
    if (s2 != kRegexNoMatch) return s2;
    if (s1 != kRegexMatchedMore) return kRegexNoMatch;
    s1 = MatchNode(m, first, p, kRegexRetry, &len1);
    if (!Succeeded(s1)) return s1;
  }
  n->a = (s1 == kRegexMatchedMore ? 1 : 0) | (s2 == kRegexMatchedMore ? 2 : 0);
  n->b = len1;
  *len = len1 + len2;
  return n->a != 0 ? kRegexMatchedMore : kRegexMatched;
}

// a: number (from 1) of the alternative that matched last; b: 1 when that
// alternative had other ways left.
RegexMatchStatus MatchAlternation(Matcher& m, RegexNode* n, int32_t p, int mode, int32_t* len) {
  RegexNode* const end = n + n->size;
  RegexNode* alt = n + 1;
  int32_t index = 0;
  if (mode == kRegexRetry) {
    for (; index + 1 < n->a && alt < end; ++index) alt += alt->size;
    if (alt >= end || n->a < 1) return kRegexNoMatch;
    if (n->b == 1) {
      const RegexMatchStatus status = MatchNode(m, alt, p, kRegexRetry, len);
      if (Succeeded(status)) {
        n->b = status == kRegexMatchedMore ? 1 : 0;
        return (status == kRegexMatchedMore || alt + alt->size < end) ? kRegexMatchedMore
                                                                       : kRegexMatched;
      }
      if (status != kRegexNoMatch) return status;
    }
    ResetGroupsIn(alt);
    alt += alt->size;
    ++index;
  }
  for (; alt < end; alt += alt->size, ++index) {
    const RegexMatchStatus status = MatchNode(m, alt, p, kRegexFirstTry, len);
    if (Succeeded(status)) {
      n->a = index + 1;
      n->b = status == kRegexMatchedMore ? 1 : 0;
      return (status == kRegexMatchedMore || alt + alt->size < end) ? kRegexMatchedMore
                                                                     : kRegexMatched;
    }
    if (status != kRegexNoMatch) return status;
    ResetGroupsIn(alt);
  }
  return kRegexNoMatch;
}

// --- the rest -------------------------------------------------------------------------------

RegexMatchStatus MatchLookahead(Matcher& m, RegexNode* n, int32_t p, int32_t* len) {
  if (n->size < 2) return kRegexUnknownNode;
  const int32_t entryTop = m.work->top;
  int32_t childLen = 0;
  const RegexMatchStatus status = MatchNode(m, n + 1, p, kRegexFirstTry, &childLen);
  m.work->top = entryTop;
  if (status != kRegexNoMatch && !Succeeded(status)) return status;
  *len = 0;
  if (n->kind == kRxLookahead) return Succeeded(status) ? kRegexMatched : kRegexNoMatch;
  ResetGroupsIn(n + 1);
  return Succeeded(status) ? kRegexNoMatch : kRegexMatched;
}

RegexMatchStatus MatchGroup(Matcher& m, RegexNode* n, int32_t p, int mode, int32_t* len) {
  if (n->size < 2) return kRegexUnknownNode;
  const RegexMatchStatus status = MatchNode(m, n + 1, p, mode, len);
  if (Succeeded(status)) {
    n->a = p;
    n->b = *len;
  }
  return status;
}

// A group that has not taken part in the attempt makes the reference fail.
RegexMatchStatus MatchBackReference(const Matcher& m, const RegexNode* n, int32_t p, int32_t* len) {
  if (n->b == 0) return kRegexBadReference;
  const RegexNode* group = n + n->b;
  if (group->kind != kRxGroup) return kRegexBadReference;
  const int64_t start = group->a, length = group->b;
  if (start < 0 || length < 0 || start + length > m.length) return kRegexNoMatch;
  if (p + length > m.length) return kRegexNoMatch;
  for (int64_t i = 0; i < length; ++i) {
    if (m.text[p + i] != m.text[start + i]) return kRegexNoMatch;
  }
  *len = static_cast<int32_t>(length);
  return kRegexMatched;
}

RegexMatchStatus MatchKind(Matcher& m, RegexNode* n, int32_t p, int mode, int32_t* len) {
  switch (n->kind) {
    case kRxLiteral: case kRxLiteralFolded: case kRxClass: case kRxRange:
    case kRxRangeFolded: case kRxSet: case kRxNegatedSet: case kRxAnchor: case kRxRun: {
      const int32_t w = MatchFixed(m, n, p);
      if (w < 0) return kRegexNoMatch;
      *len = w;
      return kRegexMatched;
    }
    case kRxSequence:
      if (n->size < 3) return kRegexUnknownNode;
      return MatchSequence(m, n, p, mode, len);
    case kRxAlternation:
      return MatchAlternation(m, n, p, mode, len);
    case kRxGreedy: case kRxLazy: case kRxPossessive:
      return MatchRepetition(m, n, p, mode, len);
    case kRxLookahead: case kRxNegativeLookahead:
      return MatchLookahead(m, n, p, len);
    case kRxGroup:
      return MatchGroup(m, n, p, mode, len);
    case kRxBackReference:
      return MatchBackReference(m, n, p, len);
    default:
      return kRegexUnknownNode;
  }
}

RegexMatchStatus MatchNode(Matcher& m, RegexNode* n, int32_t p, int mode, int32_t* len) {
  if (const RegexMatchStatus s = CountStep(m); s != 0) return s;
  if (m.depth >= kRegexMaxMatchDepth) return kRegexTooDeep;
  m.depth += 1;
  const RegexMatchStatus status = MatchKind(m, n, p, mode, len);
  m.depth -= 1;
  return status;
}

}  // namespace

RegexMatchStatus RegexMatch(RegexNode* root, const char16_t* text, int32_t length, int32_t start,
                            int mode, RegexBreakCallback onBreak, void* breakData,
                            int32_t* matchLength, RegexMatchWork* work) {
  if (root == nullptr || work == nullptr || root->size < 1) return kRegexUnknownNode;
  if (length < 0 || (text == nullptr && length > 0)) return kRegexNoMatch;
  if (start < 0 || start > length) return kRegexNoMatch;
  if (mode == kRegexFirstTry) work->top = 0;
  if (work->top < 0 || work->top > work->capacity) return kRegexUnknownNode;
  Matcher m{text, length, onBreak, breakData, work, 0};
  int32_t len = 0;
  const RegexMatchStatus status = MatchNode(m, root, start, mode, &len);
  if (Succeeded(status) && matchLength != nullptr) *matchLength = len;
  return status;
}

void RegexResetGroups(RegexNode* root) {
  if (root == nullptr) return;
  // Nodes of the first nine groups, the ones a pattern can name.
  constexpr int32_t kNamed = 9;
  int32_t groupAt[kNamed] = {};
  int32_t groups = 0;
  bool farReference = false;
  for (int32_t i = 0; i < root->size; ++i) {
    if (root[i].kind == kRxGroup) {
      root[i].a = -1;
      root[i].b = -1;
      if (groups < kNamed) groupAt[groups] = i;
      ++groups;
    } else if (root[i].kind == kRxBackReference && root[i].a >= kNamed) {
      farReference = true;
    }
  }
  for (int32_t i = 0; i < root->size; ++i) {
    if (root[i].kind != kRxBackReference) continue;
    const int32_t number = root[i].a;  // group number - 1
    if (number < 0 || number >= groups) continue;
    int32_t target = -1;
    if (number < kNamed) {
      target = groupAt[number];
    } else if (farReference) {
      for (int32_t j = 0, seen = 0; j < root->size; ++j) {
        if (root[j].kind == kRxGroup && seen++ == number) {
          target = j;
          break;
        }
      }
    }
    if (target >= 0) root[i].b = target - i;
  }
}

bool RegexItemMatchesUnit(const RegexNode* item, int32_t ch) { return MatchesChar(item, ch); }

int32_t RegexCountGroups(const RegexNode* root) {
  if (root == nullptr) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < root->size; ++i) {
    if (root[i].kind == kRxGroup) ++count;
  }
  return count;
}

int32_t RegexCopyGroups(const RegexNode* root, int32_t* starts, int32_t* lengths, int32_t n) {
  if (root == nullptr) return 0;
  int32_t copied = 0;
  for (int32_t i = 0; i < root->size && copied < n; ++i) {
    if (root[i].kind != kRxGroup) continue;
    if (starts != nullptr) starts[copied] = root[i].a;
    if (lengths != nullptr) lengths[copied] = root[i].b;
    ++copied;
  }
  return copied;
}

}  // namespace kx
