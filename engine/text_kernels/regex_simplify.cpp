// Simplification of compiled patterns: rewrites a tree in place into one
// that matches the same strings faster. Children are simplified first and
// the gaps they leave are closed at once, so every subtree stays contiguous
// and every size stays right; then the node's own rules run until none
// applies. Subtrees nested deeper than kRegexMaxSimplifyDepth are left as
// they are (they still match the same strings).
#include <cstring>

#include "engine/text_kernels/regex_match.h"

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

// --- sequences ---------------------------------------------------------------------------
//
// A pattern's elements form a chain of sequence nodes nested to the right:
// (e1 (e2 (... (ek-1 ek)))). The rules of sequences (two simple items or
// runs become one run; (x (y rest)) with x and y simple items or runs
// becomes ((x y) rest), the new pair a run) turn each longest stretch of
// elements that are simple items or runs into one run of their items, and
// change nothing else. They are applied here in two passes over the chain,
// so that the work grows with the pattern's length (rotating the chain one
// node at a time moves its rest each time) and the recursion with the
// nesting of groups, not with the number of elements.

int32_t SimplifyAt(RegexNode* n, int32_t depth, bool* changed);

struct CompactChain {
  int32_t end;     // end of the compacted elements
  int32_t lastAt;  // where the last element begins
};

// Pass 1: every element is simplified and moved down, each but the last
// after one free slot (where its sequence node stood).
CompactChain CompactChainElements(RegexNode* chain, int32_t depth, bool* changed) {
  const int32_t end = chain->size;
  int32_t read = 0, write = 0;
  for (;;) {
    const bool last = chain[read].kind != kRxSequence || read + 1 >= end;
    const int32_t elementAt = last ? read : read + 1;
    const int32_t next = elementAt + chain[elementAt].size;
    if (!last) ++write;
    if (write != elementAt) {
      std::memmove(chain + write, chain + elementAt,
                   static_cast<size_t>(chain[elementAt].size) * sizeof(RegexNode));
    }
    const int32_t at = write;
    write += SimplifyAt(chain + at, depth + 1, changed);
    if (last || next >= end) return CompactChain{write, at};
    read = next;
  }
}

// Pass 2: the compacted elements become the final chain, a sequence node
// before every part but the last. A part is one element, or a stretch of
// two or more simple items and runs, which becomes one run. Items move
// before headers are written, and never overtake what is still to be read:
// a stretch of n elements had n - 1 free slots between them.
int32_t RebuildChain(RegexNode* chain, const CompactChain& c, bool* changed) {
  auto elementOf = [&](int32_t at) { return at == c.lastAt ? at : at + 1; };
  int32_t read = 0, write = 0;
  while (read < c.end) {
    int32_t count = 1;
    int32_t scan = elementOf(read) + chain[elementOf(read)].size;
    if (IsSimpleOrRun(chain[elementOf(read)])) {
      while (scan < c.end && IsSimpleOrRun(chain[elementOf(scan)])) {
        scan = elementOf(scan) + chain[elementOf(scan)].size;
        ++count;
      }
    }
    const bool lastPart = scan >= c.end;
    const bool run = count >= 2;
    int32_t out = write + (lastPart ? 0 : 1) + (run ? 1 : 0);
    for (int32_t at = read; at < scan;) {
      const int32_t e = elementOf(at);
      const int32_t size = chain[e].size;
      const bool unwrap = run && chain[e].kind == kRxRun;
      const int32_t items = unwrap ? size - 1 : size;
      std::memmove(chain + out, chain + e + (unwrap ? 1 : 0),
                   static_cast<size_t>(items) * sizeof(RegexNode));
      out += items;
      at = e + size;
    }
    if (!lastPart) chain[write] = RegexNode{kRxSequence, 0, 0, 0};  // sized below
    if (run) {
      const int32_t runAt = write + (lastPart ? 0 : 1);
      chain[runAt] = RegexNode{kRxRun, out - runAt, 0, 0};
      *changed = true;
    }
    write = out;
    read = scan;
  }
  // Every sequence node spans the rest of the chain.
  for (int32_t at = 0; at < write && chain[at].kind == kRxSequence && at + 1 < write;) {
    chain[at].size = write - at;
    at += 1 + chain[at + 1].size;
  }
  return write;
}

// --- the walk ---------------------------------------------------------------------------

// Simplifies the children of n in order, closing the gaps left by shrinking
// children.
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

// Simplifies the subtree at n in place; returns its new size.
int32_t SimplifyAt(RegexNode* n, int32_t depth, bool* changed) {
  if (depth > kRegexMaxSimplifyDepth) return n->size;
  if (n->kind == kRxSequence && n->size >= 3) {
    const int32_t before = n->size;
    const int32_t after = RebuildChain(n, CompactChainElements(n, depth, changed), changed);
    if (after != before) *changed = true;
    return after;
  }
  SimplifyChildren(n, depth, changed);
  for (bool applied = true; applied;) {
    applied = false;
    if (n->size == 1) {
      applied = SimplifyItem(n);
    } else if (n->kind == kRxSet || n->kind == kRxNegatedSet) {
      applied = SimplifySet(n);
    }
    if (applied) *changed = true;
  }
  return n->size;
}

}  // namespace

bool RegexSimplify(RegexNode* root) {
  if (root == nullptr || root->size < 1) return false;
  bool changed = false;
  SimplifyAt(root, 0, &changed);
  return changed;
}

}  // namespace kx
