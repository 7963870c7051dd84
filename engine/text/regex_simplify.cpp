// Simplification of compiled patterns: rewrites a tree in place into one
// that matches the same strings faster. Children are simplified first and
// the gaps they leave are closed at once, so every subtree stays contiguous
// and every size stays right; then the node's own rules run until none
// applies. Subtrees nested deeper than kRegexMaxSimplifyDepth are left as
// they are (they still match the same strings).
#include <cstring>

#include "engine/text/regex_match.h"

namespace kx {

namespace {

bool IsSimpleItem(const RegexNode& n) {
  return (n.kind >= kRxLiteral && n.kind <= kRxNegatedSet) || n.kind == kRxAnchor;
}

bool IsSimpleOrRun(const RegexNode& n) { return IsSimpleItem(n) || n.kind == kRxRun; }

int32_t FoldAscii(int32_t ch) { return (ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch; }

bool ContainsGroup(const RegexNode* n) {
  for (int32_t i = 0; i < n->size; ++i) {
    if (n[i].kind == kRxGroup) return true;
  }
  return false;
}

// Same nodes throughout; a subtree holding a capture group is never
// identical to another.
bool SubtreesIdentical(const RegexNode* x, const RegexNode* y) {
  if (x->size != y->size || ContainsGroup(x)) return false;
  for (int32_t i = 0; i < x->size; ++i) {
    if (x[i].kind != y[i].kind || x[i].size != y[i].size || x[i].a != y[i].a ||
        x[i].b != y[i].b) {
      return false;
    }
  }
  return true;
}

// Removes `count` nodes at index `at` of the subtree rooted at `root`,
// moving the rest of the subtree down; the root's size shrinks.
void RemoveNodes(RegexNode* root, int32_t at, int32_t count) {
  const int32_t end = root->size;
  std::memmove(root + at, root + at + count,
               static_cast<size_t>(end - at - count) * sizeof(RegexNode));
  root->size -= count;
}

// --- rules of single items ----------------------------------------------------------

bool SimplifyItem(RegexNode* n) {
  if (n->kind == kRxLiteralFolded && !(n->a >= 'a' && n->a <= 'z')) {
    n->kind = kRxLiteral;
    return true;
  }
  if ((n->kind == kRxRange || n->kind == kRxRangeFolded) && n->a == n->b) {
    if (n->kind == kRxRange) {
      *n = RegexNode{kRxLiteral, 1, n->a, 0};
    } else {
      *n = RegexNode{kRxLiteralFolded, 1, FoldAscii(n->a), 0};
    }
    return true;
  }
  int32_t cls = 0;
  if (n->kind == kRxRange && n->a == 'a' && n->b == 'z') cls = kRxClassLower;
  if (n->kind == kRxRange && n->a == 'A' && n->b == 'Z') cls = kRxClassUpper;
  if ((n->kind == kRxRange || n->kind == kRxRangeFolded) && n->a == '0' && n->b == '9') {
    cls = kRxClassDigit;
  }
  if (cls != 0) {
    *n = RegexNode{kRxClass, 1, cls, 0};
    return true;
  }
  return false;
}

// --- rules of sets --------------------------------------------------------------------

bool RemoveDuplicateItem(RegexNode* set) {
  const int32_t end = set->size;
  for (int32_t i = 1; i < end; i += set[i].size) {
    for (int32_t j = i + set[i].size; j < end; j += set[j].size) {
      if (SubtreesIdentical(set + i, set + j)) {
        RemoveNodes(set, i, set[i].size);
        return true;
      }
    }
  }
  return false;
}

// Class items that together make a wider class all become that class (the
// duplicates go with the next rule).
bool MergeClassItems(RegexNode* set) {
  bool word = false, upper = false, lower = false, digit = false, alpha = false, alnum = false;
  const int32_t end = set->size;
  for (int32_t i = 1; i < end; i += set[i].size) {
    if (set[i].kind != kRxClass) continue;
    switch (set[i].a) {
      case kRxClassWord: word = true; break;
      case kRxClassUpper: upper = true; break;
      case kRxClassLower: lower = true; break;
      case kRxClassDigit: digit = true; break;
      case kRxClassAlpha: alpha = true; break;
      case kRxClassAlnum: alnum = true; break;
      default: break;
    }
  }
  int32_t target = 0;
  bool takesAlnumFamily = false;  // upper, lower, digit, alpha and alnum all become target
  if (word && (upper || lower || digit || alpha || alnum)) {
    target = kRxClassWord;
    takesAlnumFamily = true;
  } else if ((alnum && (upper || lower || digit || alpha)) || (upper && lower && digit) ||
             (alpha && digit)) {
    target = kRxClassAlnum;
    takesAlnumFamily = true;
  } else if (upper && lower) {
    target = kRxClassAlpha;
  }
  if (target == 0) return false;
  for (int32_t i = 1; i < end; i += set[i].size) {
    if (set[i].kind != kRxClass) continue;
    const int32_t c = set[i].a;
    const bool caseClass = c == kRxClassUpper || c == kRxClassLower;
    const bool family = caseClass || c == kRxClassDigit || c == kRxClassAlpha ||
                        c == kRxClassAlnum;
    if (takesAlnumFamily ? family : caseClass) set[i].a = target;
  }
  return true;
}

bool SimplifySet(RegexNode* set) {
  if (set->kind == kRxSet && set->size == 2 && set[1].size == 1) {
    set[0] = set[1];
    set->size = 1;
    return true;
  }
  if (RemoveDuplicateItem(set)) return true;
  return MergeClassItems(set);
}

// --- rules of sequences ---------------------------------------------------------------

// A sequence of two simple items or runs becomes one run of their items.
bool MakeRun(RegexNode* seq) {
  RegexNode* first = seq + 1;
  if (!IsSimpleOrRun(*first)) return false;
  const int32_t firstSize = first->size;
  if (!IsSimpleOrRun(seq[1 + firstSize])) return false;
  int32_t second = 1 + firstSize;
  if (first->kind == kRxRun) {
    RemoveNodes(seq, 1, 1);
    second -= 1;
  }
  if (seq[second].kind == kRxRun) RemoveNodes(seq, second, 1);
  seq->kind = kRxRun;
  seq->a = 0;
  seq->b = 0;
  return true;
}

// (x (y rest)) with x and y simple items or runs becomes ((x y) rest).
bool RotateSequence(RegexNode* seq) {
  const RegexNode& first = seq[1];
  if (!IsSimpleOrRun(first)) return false;
  const int32_t f = first.size;
  const RegexNode& rest = seq[1 + f];
  if (rest.kind != kRxSequence || !IsSimpleOrRun(seq[2 + f])) return false;
  const int32_t g = seq[2 + f].size;
  std::memmove(seq + 2, seq + 1, static_cast<size_t>(f) * sizeof(RegexNode));
  seq[1] = RegexNode{kRxSequence, 1 + f + g, 0, 0};
  return true;
}

// --- the walk ---------------------------------------------------------------------------

// Simplifies the children of n in order, closing the gaps left by shrinking
// children.
void SimplifyChildren(RegexNode* n, int32_t depth, bool* changed);

// After a rotation the new inner sequence joins two simple items or runs:
// it becomes a run, and the rest moves down over the gap it leaves.
void MergeRotatedFirst(RegexNode* n) {
  const int32_t oldSize = n[1].size;
  MakeRun(n + 1);
  const int32_t newSize = n[1].size;
  if (newSize == oldSize) return;
  std::memmove(n + 1 + newSize, n + 1 + oldSize,
               static_cast<size_t>(n->size - 1 - oldSize) * sizeof(RegexNode));
  n->size -= oldSize - newSize;
}

int32_t SimplifyAt(RegexNode* n, int32_t depth, bool* changed) {
  if (depth > kRegexMaxSimplifyDepth) return n->size;
  SimplifyChildren(n, depth, changed);
  for (bool applied = true; applied;) {
    applied = false;
    if (n->size == 1) {
      applied = SimplifyItem(n);
    } else if (n->kind == kRxSet || n->kind == kRxNegatedSet) {
      applied = SimplifySet(n);
    } else if (n->kind == kRxSequence) {
      applied = MakeRun(n);
      if (!applied && RotateSequence(n)) {
        MergeRotatedFirst(n);
        applied = true;
      }
    }
    if (applied) *changed = true;
  }
  return n->size;
}

void SimplifyChildren(RegexNode* n, int32_t depth, bool* changed) {
  const int32_t end = n->size;
  int32_t read = 1, write = 1;
  while (read < end) {
    const int32_t oldSize = n[read].size;
    if (write != read) {
      std::memmove(n + write, n + read, static_cast<size_t>(oldSize) * sizeof(RegexNode));
    }
    write += SimplifyAt(n + write, depth + 1, changed);
    read += oldSize;
  }
  n->size = write;
}

}  // namespace

bool RegexSimplify(RegexNode* root) {
  if (root == nullptr || root->size < 1) return false;
  bool changed = false;
  SimplifyAt(root, 0, &changed);
  return changed;
}

}  // namespace kx
