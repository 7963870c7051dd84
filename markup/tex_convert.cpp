// The TeX-to-MathML parser: node area, open-node stack, reduction by
// precedence, and the handling of every kind of token; then the walk over
// the finished tree that calls the element writer. The element table and
// the default writer are in tex_write.cpp.
//
// A node in the node area: size in words (the node and all its children),
// class word, font at creation, colour at creation, text length n, n code
// points, then its children. A node of size 1 is an empty argument slot.
// Open nodes lie one after the other at the end of the used words, so the
// node on top of the open-node stack always ends where the used words end.
// Nodes refer to nothing by address: stack entries are word indices.
#include "markup/tex_convert.h"

#include <algorithm>
#include <cstring>

namespace kx {

namespace {

constexpr int32_t kHeaderWords = 5;
constexpr int32_t kFontWord = 2;
constexpr int32_t kColourWord = 3;
constexpr int32_t kTextLengthWord = 4;
constexpr uint32_t kBlack = 0x000000FFu;

// Class words of the nodes the parser makes (kind | level << 5 | flags).
constexpr int32_t kClassIdentifier = 0x22C;
constexpr int32_t kClassNumber = 0x22D;
constexpr int32_t kClassText = 0x22E;
constexpr int32_t kClassParameter = 0x232;
constexpr int32_t kClassStructure = 0x233;  // empty element, scripts
constexpr int32_t kClassGroup = 0x013;      // groups and argument groups
constexpr int32_t kClassRoot = 0x073;       // \root before \of
constexpr int32_t kClassRootOf = 0x213;     // \root after \of
constexpr int32_t kClassTableRow = 0x033;
constexpr int32_t kClassTableCell = 0x053;
constexpr int32_t kClassTable = 0x031;
constexpr int32_t kClassImplicitTimes = 0x11E0;
constexpr int32_t kClassApplyFunction = 0x220;
// The function application after a scripted function or large operator
// ("\sin^2 x", "\sum_i a_i"): it binds as a function does, so the operand
// that follows may be a product and an infix operator ends it.
constexpr int32_t kClassApplyToOperand = 0x1C0;
constexpr int32_t kClassFraction = 0x200;
constexpr int32_t kClassBareGroup = 0x0A7;
constexpr int32_t kClassBareDelimiter = 0x228;
constexpr int32_t kClassLeftGroup = 0x0A9;
constexpr int32_t kClassLeftDelimiter = 0x22A;
constexpr int32_t kClassSpacingRow = 0x0CF;
constexpr int32_t kClassSpacing = 0x0D0;
constexpr int32_t kClassMatrix = 0x20B;
constexpr int32_t kClassAccent = 0x202;
constexpr int32_t kClassOver = 0x080;
constexpr int32_t kLimitsFlag = 0x2000;
// Marks a \root node opened by "\sqrt[": its index ends at "]". The bit
// lies above the level, so the node keeps the precedence of a \root.
constexpr int32_t kBracketIndexFlag = 0x4000;
constexpr int32_t kNaryFlag = 0x1000;

// Precedence levels the parser asks for by number.
constexpr int32_t kLevelJoin = 15;
constexpr int32_t kLevelSpacing = 17;
constexpr int32_t kLevelRootIndex = 3;
constexpr int32_t kLevelBareGroup = 5;
constexpr int32_t kLevelCell = 2;
constexpr int32_t kLevelRow = 1;

// The longest environment name read (longer names are unknown) and the
// most column letters of an array's column layout.
constexpr int32_t kMaxEnvironmentName = 16;
constexpr int32_t kMaxColumnSpec = 30;

int32_t KindOf(int32_t cls) { return cls & 31; }
int32_t LevelOf(int32_t cls) { return (cls >> 5) & 0x1FF; }

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }
bool IsBlank(uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsOpeningDelimiter(uint32_t c) {
  return c == '(' || c == '[' || c == '{' || c == 0x2308 || c == 0x230A || c == 0x27E8;
}
bool IsClosingDelimiter(uint32_t c) {
  return c == ')' || c == ']' || c == '}' || c == 0x2309 || c == 0x230B || c == 0x27E9;
}
bool IsTwoSidedDelimiter(uint32_t c) {
  return c == '|' || c == '/' || c == '\\' || c == '<' || c == '>' || c == 0x2016 || c == '.';
}

// --- node access --------------------------------------------------------------------

int32_t SizeOf(const TexWorkArea* w, int32_t node) { return static_cast<int32_t>(w->nodes[node]); }
int32_t ClassOf(const TexWorkArea* w, int32_t node) {
  return static_cast<int32_t>(w->nodes[node + 1]);
}
int32_t TextLengthOf(const TexWorkArea* w, int32_t node) {
  return static_cast<int32_t>(w->nodes[node + kTextLengthWord]);
}
const uint32_t* TextOf(const TexWorkArea* w, int32_t node) {
  return w->nodes + node + kHeaderWords;
}
int32_t HeaderOf(const TexWorkArea* w, int32_t node) { return kHeaderWords + TextLengthOf(w, node); }
bool HasCode(const TexWorkArea* w, int32_t node, uint32_t code) {
  return TextLengthOf(w, node) == 1 && TextOf(w, node)[0] == code;
}
bool IsStructure(const TexWorkArea* w, int32_t node, uint32_t code) {
  return KindOf(ClassOf(w, node)) == kTexKindStructure && HasCode(w, node, code);
}
bool IsScriptNode(const TexWorkArea* w, int32_t node) {
  return IsStructure(w, node, kTexSuperscript) || IsStructure(w, node, kTexSubscript) ||
         IsStructure(w, node, kTexSubSuperscript);
}

int32_t Top(const TexWorkArea* w) { return static_cast<int32_t>(w->stack[w->depth - 1]); }
int32_t Below(const TexWorkArea* w) { return static_cast<int32_t>(w->stack[w->depth - 2]); }

// First empty slot among the direct children of node before end, or -1.
int32_t FirstEmptySlot(const TexWorkArea* w, int32_t node, int32_t end) {
  for (int32_t c = node + HeaderOf(w, node); c < end; c += SizeOf(w, c)) {
    if (SizeOf(w, c) == 1) return c;
  }
  return -1;
}

int32_t CountEmptySlots(const TexWorkArea* w, int32_t node, int32_t end) {
  int32_t count = 0;
  for (int32_t c = node + HeaderOf(w, node); c < end; c += SizeOf(w, c)) {
    if (SizeOf(w, c) == 1) ++count;
  }
  return count;
}

// --- stack operations ---------------------------------------------------------------

// Counts words moved in the node area; the caller's break test is asked
// after a few million, and its answer ends the conversion at the next token.
void CountMoves(TexWorkArea* w, int64_t words) {
  if (w->moves.AddAndAsk(words + 1)) w->stopped = true;
}

TexErrorCode PushNode(TexWorkArea* w, int32_t cls, const uint32_t* text, int32_t n) {
  if (w->depth >= w->stackCapacity) {
    return w->stackCapacity == kTexMaxOpenNodes ? kTexNestedTooDeep : kTexStackOverflow;
  }
  if (int64_t{w->used} + kHeaderWords + n > w->nodeCapacity) return kTexStackOverflow;
  uint32_t* p = w->nodes + w->used;
  p[0] = static_cast<uint32_t>(kHeaderWords + n);
  p[1] = static_cast<uint32_t>(cls);
  p[kFontWord] = static_cast<uint32_t>(w->font);
  p[kColourWord] = w->colour;
  p[kTextLengthWord] = static_cast<uint32_t>(n);
  for (int32_t i = 0; i < n; ++i) p[kHeaderWords + i] = text[i];
  w->stack[w->depth++] = static_cast<uint32_t>(w->used);
  w->used += kHeaderWords + n;
  return kTexOk;
}

TexErrorCode PushCode(TexWorkArea* w, int32_t cls, uint32_t code) {
  return PushNode(w, cls, &code, 1);
}

TexErrorCode PushEmptyElement(TexWorkArea* w) {
  return PushCode(w, kClassStructure, kTexEmptyElement);
}

// The top node becomes the last child of the node below it.
void CloseTop(TexWorkArea* w) {
  w->nodes[Below(w)] += w->nodes[Top(w)];
  --w->depth;
}

// The two top open nodes exchange places in the node area.
void SwapTop(TexWorkArea* w) {
  const int32_t below = Below(w);
  const int32_t top = Top(w);
  CountMoves(w, w->used - below);
  std::rotate(w->nodes + below, w->nodes + top, w->nodes + w->used);
  w->stack[w->depth - 2] = static_cast<uint32_t>(below);
  w->stack[w->depth - 1] = static_cast<uint32_t>(below + (w->used - top));
}

// Pushes an operator node that takes the top node as its first child.
TexErrorCode WrapTop(TexWorkArea* w, int32_t cls, uint32_t code) {
  const TexErrorCode status = PushCode(w, cls, code);
  if (status != 0) return status;
  SwapTop(w);
  CloseTop(w);
  return kTexOk;
}

// Appends one code point to the text of the top node (its children move up).
TexErrorCode AppendTextToTop(TexWorkArea* w, uint32_t c) {
  if (w->used >= w->nodeCapacity) return kTexStackOverflow;
  const int32_t top = Top(w);
  const int32_t at = top + HeaderOf(w, top);
  CountMoves(w, w->used - at);
  std::memmove(w->nodes + at + 1, w->nodes + at, sizeof(uint32_t) * (w->used - at));
  w->nodes[at] = c;
  w->nodes[top + kTextLengthWord] += 1;
  w->nodes[top] += 1;
  ++w->used;
  return kTexOk;
}

// Inserts an empty slot before child `index` of the top node (at its end
// when it has fewer children).
TexErrorCode InsertSlotInTop(TexWorkArea* w, int32_t index) {
  if (w->used >= w->nodeCapacity) return kTexStackOverflow;
  const int32_t top = Top(w);
  int32_t at = top + HeaderOf(w, top);
  for (int32_t k = 0; k < index && at < w->used; ++k) at += SizeOf(w, at);
  CountMoves(w, w->used - at);
  std::memmove(w->nodes + at + 1, w->nodes + at, sizeof(uint32_t) * (w->used - at));
  w->nodes[at] = 1;
  w->nodes[top] += 1;
  ++w->used;
  return kTexOk;
}

// The words of the top node (one node or, for an unwrapped group, a run of
// nodes) replace the first empty slot of the node below it.
TexErrorCode FillSlotWithTop(TexWorkArea* w) {
  const int32_t owner = Below(w);
  int32_t top = Top(w);
  const int32_t slot = FirstEmptySlot(w, owner, top);
  if (slot < 0) return kTexInternalError;
  CountMoves(w, 2 * int64_t{w->used - slot});
  std::memmove(w->nodes + slot, w->nodes + slot + 1, sizeof(uint32_t) * (w->used - slot - 1));
  --w->used;
  --top;
  const int32_t moved = w->used - top;
  std::rotate(w->nodes + slot, w->nodes + top, w->nodes + w->used);
  w->nodes[owner] += static_cast<uint32_t>(moved - 1);
  --w->depth;
  return kTexOk;
}

// Removes the header of the top node; its children stay in place as a run
// that the top stack entry now designates. Returns the run's length.
int32_t UnwrapTop(TexWorkArea* w) {
  const int32_t top = Top(w);
  const int32_t header = HeaderOf(w, top);
  CountMoves(w, w->used - top);
  std::memmove(w->nodes + top, w->nodes + top + header,
               sizeof(uint32_t) * (w->used - top - header));
  w->used -= header;
  return w->used - top;
}

// The run on top (an unwrapped group) becomes the last children of the node
// below it.
void CloseRunIntoBelow(TexWorkArea* w) {
  w->nodes[Below(w)] += static_cast<uint32_t>(w->used - Top(w));
  --w->depth;
}

void RestoreFontAndColour(TexWorkArea* w, int32_t group) {
  w->font = static_cast<int32_t>(w->nodes[group + kFontWord]);
  w->colour = w->nodes[group + kColourWord];
}

// Closes open nodes into the ones below them down to precedence level
// `level` (see the stop rules inside).
TexErrorCode Reduce(TexWorkArea* w, int32_t level) {
  if (w->expectOperand && w->depth >= 1) {
    const TexErrorCode status = PushEmptyElement(w);
    if (status != 0) return status;
    CloseTop(w);
    w->expectOperand = false;
  }
  while (w->depth >= 2) {
    const int32_t topLevel = LevelOf(ClassOf(w, Top(w)));
    const int32_t belowLevel = LevelOf(ClassOf(w, Below(w)));
    // Groups and an unfinished \root close only explicitly.
    if (topLevel == 0 || topLevel == kLevelRootIndex) break;
    if (belowLevel < level) break;
    if (level == kLevelBareGroup && topLevel <= kLevelBareGroup) break;
    if (level == LevelOf(kClassOver) && belowLevel == level) return kTexMultipleOver;
    if (belowLevel == kLevelRootIndex && level < kLevelRootIndex) {
      return (ClassOf(w, Below(w)) & kBracketIndexFlag) != 0 ? kTexUnclosedGroup
                                                             : kTexRootWithoutOf;
    }
    CloseTop(w);
  }
  return kTexOk;
}

// The kind of the base of a script node on top, or -1 when the top is no
// script node with a base.
int32_t ScriptBaseKind(const TexWorkArea* w) {
  const int32_t top = Top(w);
  if (!IsScriptNode(w, top) || SizeOf(w, top) <= HeaderOf(w, top)) return -1;
  return KindOf(ClassOf(w, top + HeaderOf(w, top)));
}

// Before an operand: when the previous token completed one, the two are
// joined by an implicit multiplication or a function application. With
// `delimiter`, an identifier before an opening delimiter is a function.
TexErrorCode JoinOperand(TexWorkArea* w, bool delimiter) {
  if (!w->expectOperand && w->depth > 0) {
    // A script over a function or a large operator ("\cos^2", "\sum_i")
    // takes the operand as its argument, before the reduction could close
    // it into an infix row below ("s = \sum_i b_i", "a + \cos^2 x").
    const int32_t scriptBase = ScriptBaseKind(w);
    if (scriptBase == kTexKindFunction || scriptBase == kTexKindLargeOperator) {
      const int32_t base = Top(w) + HeaderOf(w, Top(w));
      if (scriptBase == kTexKindFunction) {
        w->nodes[base + 1] = static_cast<uint32_t>((ClassOf(w, base) & ~31) | kTexKindFunctionBase);
      }
      const TexErrorCode status = WrapTop(w, kClassApplyToOperand, kTexApplyFunction);
      if (status != 0) return status;
      w->expectOperand = false;
      return kTexOk;
    }
    TexErrorCode status = Reduce(w, kLevelJoin);
    if (status != 0) return status;
    const int32_t top = Top(w);
    const int32_t topClass = ClassOf(w, top);
    if ((topClass == kClassImplicitTimes && HasCode(w, top, kTexImplicitTimes)) ||
        (topClass == kClassApplyFunction && HasCode(w, top, kTexApplyFunction))) {
      // the row continues
    } else if (ScriptBaseKind(w) >= 0) {
      status = WrapTop(w, kClassImplicitTimes, kTexImplicitTimes);
    } else if (delimiter && KindOf(topClass) == kTexKindIdentifier) {
      status = WrapTop(w, kClassApplyFunction, kTexApplyFunction);
    } else {
      status = WrapTop(w, kClassImplicitTimes, kTexImplicitTimes);
    }
    if (status != 0) return status;
  }
  w->expectOperand = false;
  return kTexOk;
}

// The top node has nothing to stand on: nothing is open, or a group, row or
// cell has just begun.
bool HasNoBase(const TexWorkArea* w) {
  return w->depth == 0 || (w->expectOperand && LevelOf(ClassOf(w, Top(w))) <= kLevelCell);
}

// --- arguments ----------------------------------------------------------------------

TexErrorCode ReadArguments(TexWorkArea* w, int32_t remaining);

void FinishArguments(TexWorkArea* w) {
  w->expectOperand = false;
  if (IsScriptNode(w, Top(w))) w->scriptPending = true;
}

// The node of a one-token argument.
TexErrorCode PushArgumentToken(TexWorkArea* w, uint32_t token) {
  if (token == '}') return kTexMissingArgument;
  if (token == '$') {
    return (w->options & kTexOptionDollars) != 0 ? kTexMissingArgument : kTexUnexpectedDollar;
  }
  if (token >= kTexFirstSpacing && token <= kTexLastSpacing) {
    return PushCode(w, kClassSpacing, token);
  }
  if (token >= kTexPrivateFirst && token <= kTexPrivateLast) return kTexInvalidArgument;
  if (IsDigit(token) || token == '.') return PushCode(w, kClassNumber, token);
  return PushCode(w, kClassIdentifier, token);
}

// Reads `remaining` arguments for the node on top. A group argument gives
// the node an empty slot for each argument still to come and opens an
// argument group; parsing then continues inside it, and its "}" carries on.
TexErrorCode ReadArguments(TexWorkArea* w, int32_t remaining) {
  while (remaining > 0) {
    uint32_t token = 0;
    TexErrorCode status = TexNextToken(w, &token);
    if (status == kTexEnd) return kTexMissingArgument;
    if (status != 0) return status;
    const int32_t owner = Top(w);
    const bool matrix = KindOf(ClassOf(w, owner)) == kTexKindMatrix;
    if (token == '{') {
      for (int32_t k = CountEmptySlots(w, owner, w->used); k < remaining; ++k) {
        status = InsertSlotInTop(w, 1 << 30);
        if (status != 0) return status;
      }
      status = PushCode(w, kClassGroup, kTexArgumentGroup);
      if (status == 0 && matrix) status = PushCode(w, kClassTableRow, kTexTableRow);
      if (status == 0 && matrix) status = PushCode(w, kClassTableCell, kTexTableCell);
      w->expectOperand = true;
      return status;
    }
    if (matrix) {  // a one-token matrix has one row of one cell
      status = PushCode(w, kClassTableRow, kTexTableRow);
      if (status == 0) status = PushCode(w, kClassTableCell, kTexTableCell);
      if (status != 0) return status;
    }
    status = PushArgumentToken(w, token);
    if (status != 0) return status;
    if (matrix) {
      CloseTop(w);
      CloseTop(w);
    }
    if (FirstEmptySlot(w, owner, Top(w)) >= 0) {
      status = FillSlotWithTop(w);
      if (status != 0) return status;
    } else {
      CloseTop(w);
    }
    --remaining;
  }
  FinishArguments(w);
  return kTexOk;
}

// "}" of an argument group: its content fills the owner's first slot; the
// owner's next argument follows when it has another slot.
TexErrorCode CloseArgumentGroup(TexWorkArea* w) {
  const int32_t group = Top(w);
  if (w->depth < 2 || FirstEmptySlot(w, Below(w), group) < 0) return kTexUnexpectedRightBrace;
  RestoreFontAndColour(w, group);
  if (UnwrapTop(w) == 0) {
    --w->depth;
    const TexErrorCode status = PushEmptyElement(w);
    if (status != 0) return status;
  }
  TexErrorCode status = FillSlotWithTop(w);
  if (status != 0) return status;
  const int32_t owner = Top(w);
  const int32_t remaining = CountEmptySlots(w, owner, w->used);
  if (remaining > 0) return ReadArguments(w, remaining);
  FinishArguments(w);
  return kTexOk;
}

TexErrorCode CloseBrace(TexWorkArea* w) {
  TexErrorCode status = Reduce(w, 0);
  if (status != 0) return status;
  if (w->depth == 0) return kTexUnexpectedRightBrace;
  const int32_t group = Top(w);
  if (IsStructure(w, group, kTexArgumentGroup)) return CloseArgumentGroup(w);
  if (!IsStructure(w, group, kTexGroup)) return kTexUnexpectedRightBrace;
  // The group of \left ... \right ends only at \right.
  if (w->depth >= 2 && KindOf(ClassOf(w, Below(w))) == kTexKindLeftGroup) return kTexMissingRight;
  RestoreFontAndColour(w, group);
  const int32_t length = UnwrapTop(w);
  if (length == 0) {
    --w->depth;
    status = PushEmptyElement(w);
    if (status != 0) return status;
  } else if (SizeOf(w, group) != length) {
    return kTexInternalError;  // more than one node in a group
  }
  w->expectOperand = false;
  return kTexOk;
}

// --- tokens -------------------------------------------------------------------------

TexErrorCode HandleScript(TexWorkArea* w, bool superscript, bool afterScript) {
  const TexErrorCode tooMany = superscript ? kTexMultipleSuperscripts : kTexMultipleSubscripts;
  if (afterScript && w->depth > 0 && IsScriptNode(w, Top(w))) {
    const int32_t top = Top(w);
    if (IsStructure(w, top, kTexSubSuperscript)) return tooMany;
    if (IsStructure(w, top, kTexSuperscript) == superscript) return tooMany;
    // The node takes both scripts, kept as base, superscript, subscript.
    const TexErrorCode status = InsertSlotInTop(w, superscript ? 1 : 1 << 30);
    if (status != 0) return status;
    w->nodes[top + kHeaderWords] = kTexSubSuperscript;
    return ReadArguments(w, 1);
  }
  const uint32_t code = superscript ? kTexSuperscript : kTexSubscript;
  TexErrorCode status = kTexOk;
  if (HasNoBase(w)) {
    status = PushCode(w, kClassStructure, code);
    if (status == 0) status = PushEmptyElement(w);
    if (status != 0) return status;
    CloseTop(w);
  } else {
    status = WrapTop(w, kClassStructure, code);
    if (status != 0) return status;
  }
  return ReadArguments(w, 1);
}

// One to four apostrophes are one prime character; more are a run of
// primes.
TexErrorCode HandlePrimes(TexWorkArea* w, bool afterScript) {
  uint32_t primes[64];
  int32_t count = 1;
  for (;;) {
    const int32_t before = w->position;
    uint32_t token = 0;
    if (TexNextToken(w, &token) != 0 || token != '\'') {
      w->position = before;
      break;
    }
    ++count;
    if (count > 64) return kTexTokenTooLarge;
  }
  constexpr uint32_t kPrimeCharacters[] = {0x2032, 0x2033, 0x2034, 0x2057};
  int32_t n = 1;
  if (count <= 4) {
    primes[0] = kPrimeCharacters[count - 1];
  } else {
    n = count;
    for (int32_t i = 0; i < n; ++i) primes[i] = 0x2032;
  }
  TexErrorCode status = kTexOk;
  if (afterScript && w->depth > 0 && IsScriptNode(w, Top(w))) {
    const int32_t top = Top(w);
    if (!IsStructure(w, top, kTexSubscript)) return kTexMultipleSuperscripts;
    status = InsertSlotInTop(w, 1);
    if (status != 0) return status;
    w->nodes[top + kHeaderWords] = kTexSubSuperscript;
    status = PushNode(w, kClassIdentifier, primes, n);
    if (status == 0) status = FillSlotWithTop(w);
  } else {
    if (HasNoBase(w)) {
      status = PushCode(w, kClassStructure, kTexSuperscript);
      if (status == 0) status = PushEmptyElement(w);
      if (status == 0) CloseTop(w);
    } else {
      status = WrapTop(w, kClassStructure, kTexSuperscript);
    }
    if (status == 0) status = PushNode(w, kClassIdentifier, primes, n);
    if (status == 0) CloseTop(w);
  }
  if (status != 0) return status;
  w->expectOperand = false;
  w->scriptPending = true;
  return kTexOk;
}

// A node whose operand follows it: a prefix operator, a function, a large
// operator or a function application.
bool TakesOperand(const TexWorkArea* w, int32_t node) {
  const int32_t kind = KindOf(ClassOf(w, node));
  if (kind == kTexKindPrefix || kind == kTexKindFunction || kind == kTexKindLargeOperator) {
    return true;
  }
  return kind == kTexKindRow && HasCode(w, node, kTexApplyFunction);
}

// After reduce(level) for an infix operator: when the node below the top
// takes an operand and binds more weakly than the operator's row, the top is
// its finished operand. It is closed into it, so "-x = y" reads (-x) = y and
// "\sin x + 1" reads (sin x) + 1 rather than the operator swallowing the
// row that follows.
TexErrorCode CloseFinishedOperands(TexWorkArea* w, int32_t level) {
  while (w->depth >= 2) {
    const int32_t topLevel = LevelOf(ClassOf(w, Top(w)));
    if (topLevel == 0 || topLevel == kLevelRootIndex) return kTexOk;
    if (!TakesOperand(w, Below(w)) || LevelOf(ClassOf(w, Below(w))) >= level) return kTexOk;
    CloseTop(w);
    const TexErrorCode status = Reduce(w, level);
    if (status != 0) return status;
  }
  return kTexOk;
}

TexErrorCode HandleInfix(TexWorkArea* w, int32_t cls, uint32_t op) {
  // A relation right after a relation extends its operator: "<" "=".
  if (KindOf(cls) == kTexKindRelation && w->expectOperand && w->depth > 0 &&
      KindOf(ClassOf(w, Top(w))) == kTexKindRelation) {
    return AppendTextToTop(w, op);
  }
  TexErrorCode status = kTexOk;
  if (w->expectOperand || w->depth == 0) {  // an empty left operand
    status = PushEmptyElement(w);
    if (status != 0) return status;
    w->expectOperand = false;
  }
  status = Reduce(w, LevelOf(cls));
  if (status == 0) status = CloseFinishedOperands(w, LevelOf(cls));
  if (status != 0) return status;
  const int32_t top = Top(w);
  if ((cls & kNaryFlag) != 0 && ClassOf(w, top) == cls && HasCode(w, top, op)) {
    w->expectOperand = true;
    return kTexOk;
  }
  status = WrapTop(w, cls, op);
  w->expectOperand = true;
  return status;
}

TexErrorCode HandleOperand(TexWorkArea* w, int32_t cls, uint32_t code) {
  const TexErrorCode status = JoinOperand(w, false);
  if (status != 0) return status;
  return PushCode(w, cls, code);
}

TexErrorCode HandleNumber(TexWorkArea* w, uint32_t c, bool afterNumber) {
  TexErrorCode status = kTexOk;
  if (afterNumber && w->depth > 0 && KindOf(ClassOf(w, Top(w))) == kTexKindNumber &&
      SizeOf(w, Top(w)) == HeaderOf(w, Top(w))) {
    status = AppendTextToTop(w, c);
  } else {
    status = HandleOperand(w, kClassNumber, c);
  }
  w->afterNumber = true;
  return status;
}

TexErrorCode HandleParameter(TexWorkArea* w) {
  uint32_t digit = 0;
  if (w->decoder(w->source, w->sourceLength, &w->position, &digit) == 0 || !IsDigit(digit)) {
    return kTexIllegalParameter;
  }
  return HandleOperand(w, kClassParameter, digit);
}

TexErrorCode HandleOpeningDelimiter(TexWorkArea* w, uint32_t c) {
  TexErrorCode status = JoinOperand(w, true);
  if (status == 0) status = PushNode(w, kClassBareGroup, nullptr, 0);
  if (status == 0) status = PushCode(w, kClassBareDelimiter, c);
  if (status != 0) return status;
  CloseTop(w);
  w->expectOperand = true;
  return kTexOk;
}

TexErrorCode HandleOf(TexWorkArea* w, bool bracket);

// A bare group that has got its closing delimiter: two delimiters at least,
// the last child a delimiter.
bool HasClosingDelimiter(const TexWorkArea* w, int32_t group) {
  int32_t count = 0;
  int32_t last = -1;
  for (int32_t c = group + HeaderOf(w, group); c < group + SizeOf(w, group); c += SizeOf(w, c)) {
    ++count;
    last = c;
  }
  return count >= 2 && KindOf(ClassOf(w, last)) == kTexKindBareDelimiter;
}

// The open node that a "]" answers: true when it is the index of a
// "\sqrt[" (no bare group or explicit group lies between).
bool ClosesBracketIndex(const TexWorkArea* w, uint32_t c) {
  if (c != ']') return false;
  for (int32_t i = w->depth - 1; i >= 0; --i) {
    const auto node = static_cast<int32_t>(w->stack[i]);
    const int32_t cls = ClassOf(w, node);
    if (KindOf(cls) == kTexKindBareGroup) {
      if (!HasClosingDelimiter(w, node)) return false;
      continue;  // an operand of the index
    }
    if (LevelOf(cls) <= 4) return (cls & kBracketIndexFlag) != 0;
  }
  return false;
}

TexErrorCode HandleClosingDelimiter(TexWorkArea* w, uint32_t c) {
  if (ClosesBracketIndex(w, c)) return HandleOf(w, true);
  bool groupOpen = false;
  for (int32_t i = w->depth - 1; i >= 0; --i) {
    const int32_t cls = ClassOf(w, static_cast<int32_t>(w->stack[i]));
    if (KindOf(cls) == kTexKindBareGroup) {
      groupOpen = true;
      break;
    }
    if (LevelOf(cls) <= 4) break;
  }
  TexErrorCode status = kTexOk;
  if (groupOpen) {
    status = Reduce(w, kLevelBareGroup);
    if (status != 0) return status;
    if (w->depth > 0 && KindOf(ClassOf(w, Top(w))) == kTexKindBareGroup) {
      status = PushCode(w, kClassBareDelimiter, c);
      if (status != 0) return status;
      CloseTop(w);
      w->expectOperand = false;
      return kTexOk;
    }
  }
  // A closing delimiter without its opening one: a group of its own.
  status = JoinOperand(w, false);
  if (status == 0) status = PushNode(w, kClassBareGroup, nullptr, 0);
  if (status == 0) status = PushEmptyElement(w);
  if (status != 0) return status;
  CloseTop(w);
  status = PushCode(w, kClassBareDelimiter, c);
  if (status != 0) return status;
  CloseTop(w);
  w->expectOperand = false;
  return kTexOk;
}

// The delimiter after \left or \right.
TexErrorCode ReadDelimiter(TexWorkArea* w, uint32_t* delimiter) {
  uint32_t token = 0;
  const TexErrorCode status = TexNextToken(w, &token);
  if (status == kTexEnd) return kTexInvalidParenthesis;
  if (status != 0) return status;
  if (token == kTexLeftBrace) token = '{';
  if (token == kTexRightBrace) token = '}';
  if (token == kTexBackslash) token = '\\';
  if (!IsOpeningDelimiter(token) && !IsClosingDelimiter(token) && !IsTwoSidedDelimiter(token)) {
    return kTexInvalidParenthesis;
  }
  *delimiter = token;
  return kTexOk;
}

TexErrorCode PushLeftRightDelimiter(TexWorkArea* w, uint32_t delimiter) {
  const TexErrorCode status =
      delimiter == '.' ? PushEmptyElement(w) : PushCode(w, kClassLeftDelimiter, delimiter);
  if (status != 0) return status;
  CloseTop(w);
  return kTexOk;
}

TexErrorCode HandleLeft(TexWorkArea* w) {
  uint32_t delimiter = 0;
  TexErrorCode status = ReadDelimiter(w, &delimiter);
  if (status == 0) status = JoinOperand(w, true);
  if (status == 0) status = PushNode(w, kClassLeftGroup, nullptr, 0);
  if (status == 0) status = PushLeftRightDelimiter(w, delimiter);
  if (status == 0) status = PushCode(w, kClassGroup, kTexGroup);
  w->expectOperand = true;
  return status;
}

TexErrorCode HandleRight(TexWorkArea* w) {
  uint32_t delimiter = 0;
  TexErrorCode status = ReadDelimiter(w, &delimiter);
  if (status == 0) status = Reduce(w, 0);
  if (status != 0) return status;
  if (w->depth < 2 || !IsStructure(w, Top(w), kTexGroup) ||
      KindOf(ClassOf(w, Below(w))) != kTexKindLeftGroup) {
    return kTexUnexpectedRight;
  }
  RestoreFontAndColour(w, Top(w));
  UnwrapTop(w);
  CloseRunIntoBelow(w);
  status = PushLeftRightDelimiter(w, delimiter);
  w->expectOperand = false;
  return status;
}

// "{", then tokens up to "}": letters (environment names) or ASCII
// characters (an array's column letters) of at most `capacity`; anything else
// gives `invalid`.
TexErrorCode ReadBraceWord(TexWorkArea* w, bool lettersOnly, TexErrorCode invalid, char* word,
                           int32_t capacity, int32_t* length) {
  uint32_t token = 0;
  TexErrorCode status = TexNextToken(w, &token);
  if (status == kTexEnd || (status == 0 && token != '{')) return kTexMissingArgument;
  if (status != 0) return status;
  *length = 0;
  for (;;) {
    status = TexNextToken(w, &token);
    if (status == kTexEnd) return kTexUnclosedGroup;
    if (status != 0) return status;
    if (token == '}') return kTexOk;
    const bool letter = (token >= 'A' && token <= 'Z') || (token >= 'a' && token <= 'z');
    if ((lettersOnly && !letter) || token >= 0x80 || *length == capacity) return invalid;
    word[(*length)++] = static_cast<char>(token);
  }
}

TexErrorCode ReadEnvironmentName(TexWorkArea* w) {
  char name[kMaxEnvironmentName];
  int32_t length = 0;
  const TexErrorCode status =
      ReadBraceWord(w, true, kTexUnknownEnvironment, name, kMaxEnvironmentName, &length);
  if (status != 0) return status;
  if (length != 5 || std::memcmp(name, "array", 5) != 0) return kTexUnknownEnvironment;
  return kTexOk;
}

TexErrorCode HandleBegin(TexWorkArea* w) {
  TexErrorCode status = ReadEnvironmentName(w);
  if (status == 0) status = JoinOperand(w, false);
  char spec[kMaxColumnSpec];
  int32_t length = 0;
  if (status == 0) status = ReadBraceWord(w, false, kTexInvalidArgument, spec, kMaxColumnSpec, &length);
  if (status != 0) return status;
  uint32_t text[3] = {0, 0, 0};  // environment index, left mask, right mask
  for (int32_t i = 0; i < length; ++i) {
    if (spec[i] == 'l') text[1] |= 1u << i;
    if (spec[i] == 'r') text[2] |= 1u << i;
  }
  status = PushNode(w, kClassTable, text, 3);
  if (status == 0) status = PushCode(w, kClassGroup, kTexArgumentGroup);
  if (status == 0) status = PushCode(w, kClassTableRow, kTexTableRow);
  if (status == 0) status = PushCode(w, kClassTableCell, kTexTableCell);
  w->expectOperand = true;
  return status;
}

TexErrorCode HandleEnd(TexWorkArea* w) {
  TexErrorCode status = ReadEnvironmentName(w);
  if (status == 0) status = Reduce(w, 0);
  if (status != 0) return status;
  if (w->depth < 2 ||
      !(IsStructure(w, Top(w), kTexGroup) || IsStructure(w, Top(w), kTexArgumentGroup))) {
    return kTexUnexpectedEnd;
  }
  const int32_t table = Below(w);
  if (KindOf(ClassOf(w, table)) != kTexKindTable) return kTexUnexpectedEnd;
  if (TextLengthOf(w, table) < 1 || TextOf(w, table)[0] != 0) return kTexMismatchedEnd;
  RestoreFontAndColour(w, Top(w));
  UnwrapTop(w);
  CloseRunIntoBelow(w);
  w->expectOperand = false;
  return kTexOk;
}

TexErrorCode HandleHbox(TexWorkArea* w) {
  uint32_t token = 0;
  TexErrorCode status = TexNextToken(w, &token);
  if (status == kTexEnd || (status == 0 && token != '{')) return kTexMissingArgument;
  if (status == 0) status = JoinOperand(w, false);
  if (status == 0) status = PushNode(w, kClassText, nullptr, 0);
  if (status != 0) return status;
  for (;;) {
    uint32_t c = 0;
    if (w->decoder(w->source, w->sourceLength, &w->position, &c) == 0) return kTexUnclosedGroup;
    if (c == '}') return kTexOk;
    status = AppendTextToTop(w, c);
    if (status != 0) return status;
  }
}

TexErrorCode HandleSpacing(TexWorkArea* w, uint32_t code) {
  if (w->expectOperand || w->depth == 0) return PushCode(w, kClassSpacing, code);
  TexErrorCode status = Reduce(w, kLevelSpacing);
  if (status == 0) status = WrapTop(w, kClassSpacingRow, code);
  w->expectOperand = true;
  return status;
}

TexErrorCode HandleFunction(TexWorkArea* w, uint32_t code) {
  int32_t cls = 0;
  TexTokenClass(!w->expectOperand, code, &cls, w->options);
  const char* name = nullptr;
  for (int32_t i = 0; i < kTexCommandCount; ++i) {
    if (kTexCommands[i].code == code) name = kTexCommands[i].text;
  }
  uint32_t text[16];
  int32_t n = 0;
  for (; name != nullptr && name[n] != 0 && n < 16; ++n) text[n] = static_cast<uint8_t>(name[n]);
  TexErrorCode status = JoinOperand(w, false);
  if (status == 0) status = PushNode(w, cls, text, n);
  w->expectOperand = true;
  return status;
}

TexErrorCode HandleCommandWithArguments(TexWorkArea* w, int32_t cls, uint32_t code,
                                        int32_t arguments) {
  TexErrorCode status = JoinOperand(w, false);
  if (status == 0) status = PushCode(w, cls, code);
  if (status != 0) return status;
  return ReadArguments(w, arguments);
}

// \of, or the "]" that ends the index of "\sqrt[": the radicand follows.
TexErrorCode HandleOf(TexWorkArea* w, bool bracket) {
  const TexErrorCode status = Reduce(w, kLevelRootIndex);
  if (status != 0) return status;
  if (w->depth == 0 || !IsStructure(w, Top(w), kTexRoot) ||
      LevelOf(ClassOf(w, Top(w))) != kLevelRootIndex) {
    return kTexUnexpectedOf;
  }
  // The index of "\sqrt[" ends only at its "]", that of \root only at \of.
  if (((ClassOf(w, Top(w)) & kBracketIndexFlag) != 0) != bracket) return kTexUnexpectedOf;
  w->nodes[Top(w) + 1] = kClassRootOf;
  return ReadArguments(w, 1);
}

// Reads the next token when it is `wanted`; otherwise the position stays.
bool NextTokenIs(TexWorkArea* w, uint32_t wanted) {
  const int32_t before = w->position;
  uint32_t token = 0;
  if (TexNextToken(w, &token) == 0 && token == wanted) return true;
  w->position = before;
  return false;
}

// "\sqrt[index]{radicand}" is read as "\root index \of radicand"; with an
// empty index, "\sqrt[]{x}", it is the square root.
TexErrorCode HandleSqrtWithIndex(TexWorkArea* w) {
  if (NextTokenIs(w, ']')) return HandleCommandWithArguments(w, kClassAccent, kTexSqrt, 1);
  const TexErrorCode status = HandleOperand(w, kClassRoot | kBracketIndexFlag, kTexRoot);
  w->expectOperand = true;
  return status;
}

TexErrorCode HandleLimits(TexWorkArea* w, bool limits) {
  if (w->depth == 0) return kTexInvalidLimits;
  const int32_t top = Top(w);
  const int32_t cls = ClassOf(w, top);
  if (KindOf(cls) != kTexKindLargeOperator && KindOf(cls) != kTexKindFunction) {
    return kTexInvalidLimits;
  }
  w->nodes[top + 1] = static_cast<uint32_t>(limits ? (cls | kLimitsFlag) : (cls & ~kLimitsFlag));
  return kTexOk;
}

// A "$" with option 1: skipped at the start (with a second "$" right after
// it), else the end of the formula, after which only blanks may follow.
TexErrorCode HandleDollar(TexWorkArea* w, bool* finished) {
  if ((w->options & kTexOptionDollars) == 0) return kTexUnexpectedDollar;
  const bool leading = !w->begun;
  w->begun = true;
  const int32_t before = w->position;
  uint32_t c = 0;
  if (w->decoder(w->source, w->sourceLength, &w->position, &c) == 0 || c != '$') {
    w->position = before;
  }
  if (leading) return kTexOk;
  while (w->decoder(w->source, w->sourceLength, &w->position, &c) != 0) {
    if (!IsBlank(c)) return kTexGarbageAfterDollar;
  }
  *finished = true;
  return kTexOk;
}

TexErrorCode HandleCommand(TexWorkArea* w, uint32_t token) {
  if (token >= kTexFirstFunction && token <= kTexLastFunction) return HandleFunction(w, token);
  if (token == kTexSqrt && NextTokenIs(w, '[')) return HandleSqrtWithIndex(w);
  if (token >= kTexFirstAccent && token <= kTexLastAccent) {
    return HandleCommandWithArguments(w, kClassAccent, token, 1);
  }
  if (token >= kTexFirstSpacing && token <= kTexLastSpacing) return HandleSpacing(w, token);
  switch (token) {
    case kTexAtop:
    case kTexOver:
      return HandleInfix(w, kClassOver, token);
    case kTexFrac:
      return HandleCommandWithArguments(w, kClassFraction, kTexOver, 2);
    case kTexMatrix:
    case kTexPmatrix:
    case kTexBmatrix:
    case kTexBmatrixBrace:
    case kTexVmatrix:
    case kTexVmatrixDouble:
      return HandleCommandWithArguments(w, kClassMatrix, token, 1);
    case kTexRoot: {
      const TexErrorCode status = HandleOperand(w, kClassRoot, kTexRoot);
      w->expectOperand = true;
      return status;
    }
    case kTexOf:
      return HandleOf(w, false);
    case kTexLeft:
      return HandleLeft(w);
    case kTexRight:
      return HandleRight(w);
    case kTexBeginCommand:
      return HandleBegin(w);
    case kTexEndCommand:
      return HandleEnd(w);
    case kTexLimits:
    case kTexNolimits:
      return HandleLimits(w, token == kTexLimits);
    case kTexRm: w->font = 1; return kTexOk;
    case kTexBf: w->font = 2; return kTexOk;
    case kTexMit: w->font = 3; return kTexOk;
    case kTexColor:
      return TexParseColor(w, &w->colour);
    case kTexHbox:
      return HandleHbox(w);
    case kTexCr:
    case kTexRowEnd: {
      TexErrorCode status = Reduce(w, kLevelRow);
      if (status != 0) return status;
      if (w->depth < 2 || !IsStructure(w, Top(w), kTexTableRow)) return kTexUnexpectedCr;
      CloseTop(w);
      status = PushCode(w, kClassTableRow, kTexTableRow);
      if (status == 0) status = PushCode(w, kClassTableCell, kTexTableCell);
      w->expectOperand = true;
      return status;
    }
    case kTexLeftBrace:
      return HandleOpeningDelimiter(w, '{');
    case kTexRightBrace:
      return HandleClosingDelimiter(w, '}');
    default:
      return kTexInvalidToken;
  }
}

TexErrorCode HandleCharacter(TexWorkArea* w, uint32_t c, bool afterScript, bool afterNumber) {
  switch (c) {
    case '^':
    case '_':
      return HandleScript(w, c == '^', afterScript);
    case '\'':
      return HandlePrimes(w, afterScript);
    case '{': {
      const TexErrorCode status = HandleOperand(w, kClassGroup, kTexGroup);
      w->expectOperand = true;
      return status;
    }
    case '}':
      return CloseBrace(w);
    case '&': {
      TexErrorCode status = Reduce(w, kLevelCell);
      if (status != 0) return status;
      if (w->depth < 2 || !IsStructure(w, Top(w), kTexTableCell)) {
        return kTexUnexpectedAmpersand;
      }
      CloseTop(w);
      status = PushCode(w, kClassTableCell, kTexTableCell);
      w->expectOperand = true;
      return status;
    }
    case '#':
      return HandleParameter(w);
    default:
      break;
  }
  if (IsDigit(c) || c == '.') return HandleNumber(w, c, afterNumber);
  int32_t cls = 0;
  if (TexTokenClass(!w->expectOperand, c, &cls, w->options) != 0) {
    const int32_t kind = KindOf(cls);
    if (kind == kTexKindLargeOperator) {
      const TexErrorCode status = HandleOperand(w, cls, c);
      w->expectOperand = true;
      return status;
    }
    if (kind == kTexKindPrefix) {
      const TexErrorCode status = PushCode(w, cls, c);
      w->expectOperand = true;
      return status;
    }
    return HandleInfix(w, cls, c);
  }
  if (IsOpeningDelimiter(c)) return HandleOpeningDelimiter(w, c);
  if (IsClosingDelimiter(c)) return HandleClosingDelimiter(w, c);
  if (c >= kTexPrivateFirst && c <= kTexPrivateLast) return kTexInvalidToken;
  return HandleOperand(w, kClassIdentifier, c);
}

TexErrorCode HandleToken(TexWorkArea* w, uint32_t token, bool* finished) {
  if (token == '$') return HandleDollar(w, finished);
  w->begun = true;
  const bool afterScript = w->scriptPending;
  const bool afterNumber = w->afterNumber;
  w->scriptPending = false;
  w->afterNumber = false;
  if (token == kTexBackslash) token = '\\';  // the character, a slash operator
  if (token >= kTexPrivateFirst && token <= kTexPrivateLast) return HandleCommand(w, token);
  return HandleCharacter(w, token, afterScript, afterNumber);
}

// --- writing ------------------------------------------------------------------------

// A frame of the tree walk, kept at the far end of the words (the walk needs
// no recursion however deep the tree).
struct WriteFrame {
  uint32_t node;
  uint32_t childCount;
  uint32_t next;    // ordinal of the next child to write
  uint32_t cursor;  // node index of the next child in tree order
  uint32_t parentColour;
};
constexpr int32_t kFrameWords = 5;

struct TreeWriter {
  TexWorkArea* w;
  int32_t frames;
};

WriteFrame* FrameAt(TreeWriter* t, int32_t k) {
  return reinterpret_cast<WriteFrame*>(t->w->words + t->w->wordCount - (k + 1) * kFrameWords);
}

uint32_t* OutputEnd(const TexWorkArea* w) { return w->nodes + w->used + w->outputCount; }

int32_t RoomLeft(TreeWriter* t) {
  const uint32_t* limit = t->w->words + t->w->wordCount - int64_t{t->frames} * kFrameWords;
  return static_cast<int32_t>(limit - OutputEnd(t->w));
}

// The code a script is written with: limits turn scripts into under- and
// over-scripts.
uint32_t WrittenCode(const TexWorkArea* w, int32_t node) {
  if (!IsScriptNode(w, node) || SizeOf(w, node) == HeaderOf(w, node)) return 0;
  const int32_t base = node + HeaderOf(w, node);
  if ((ClassOf(w, base) & kLimitsFlag) == 0) return 0;
  switch (TextOf(w, node)[0]) {
    case kTexSuperscript:
      return kTexOverscript;
    case kTexSubscript:
      return kTexUnderscript;
    default:
      return kTexUnderOverscript;
  }
}

TexErrorCode CallWriter(TreeWriter* t, const WriteFrame& f, int32_t callType, int32_t index) {
  TexWorkArea* w = t->w;
  const auto node = static_cast<int32_t>(f.node);
  const uint32_t code = WrittenCode(w, node);
  const uint32_t* text = code != 0 ? &code : TextOf(w, node);
  const int32_t room = RoomLeft(t);
  if (room < 0) return kTexWriteOutOfMemory;
  const uint32_t colour = w->nodes[node + kColourWord];
  int32_t written = 0;
  const TexElementCall call{.kind = KindOf(ClassOf(w, node)),
                            .callType = callType,
                            .childCount = static_cast<int32_t>(f.childCount),
                            .childIndex = index,
                            .text = text,
                            .textLength = TextLengthOf(w, node),
                            .font = static_cast<int32_t>(w->nodes[node + kFontWord]),
                            .sameColour = colour == f.parentColour,
                            .colour = colour};
  const TexErrorCode status =
      w->writer(call, TexElementOutput{OutputEnd(w), room, &written}, w->writerData);
  if (status != 0) return status;
  if (written < 0 || written > room) return kTexInternalError;
  w->outputCount += written;
  return kTexOk;
}

TexErrorCode StartNode(TreeWriter* t, int32_t node, uint32_t parentColour) {
  TexWorkArea* w = t->w;
  if (RoomLeft(t) < kFrameWords) return kTexStackOverflow;
  ++t->frames;
  WriteFrame* f = FrameAt(t, t->frames - 1);
  f->node = static_cast<uint32_t>(node);
  f->parentColour = parentColour;
  f->next = 0;
  f->cursor = static_cast<uint32_t>(node + HeaderOf(w, node));
  uint32_t count = 0;
  for (int32_t c = node + HeaderOf(w, node); c < node + SizeOf(w, node); c += SizeOf(w, c)) ++count;
  f->childCount = count;
  return CallWriter(t, *f, kTexBeforeNode, -1);
}

// The child written at ordinal j: both scripts may be written base,
// subscript, superscript, and \root radicand first.
int32_t ChildToWrite(TreeWriter* t, WriteFrame* f) {
  TexWorkArea* w = t->w;
  const auto node = static_cast<int32_t>(f->node);
  int32_t order = static_cast<int32_t>(f->next);
  const uint32_t code = WrittenCode(w, node) != 0 ? WrittenCode(w, node) : TextOf(w, node)[0];
  const bool structure = KindOf(ClassOf(w, node)) == kTexKindStructure && TextLengthOf(w, node) == 1;
  bool mapped = false;
  if (structure && f->childCount == 3 && (w->options & kTexOptionSubFirst) != 0 &&
      (code == kTexSubSuperscript || code == kTexUnderOverscript)) {
    constexpr int32_t kSubFirst[] = {0, 2, 1};
    order = kSubFirst[order];
    mapped = true;
  } else if (structure && f->childCount == 2 && (w->options & kTexOptionRootFirst) != 0 &&
             code == kTexRoot) {
    order = 1 - order;
    mapped = true;
  }
  if (!mapped) {
    const auto child = static_cast<int32_t>(f->cursor);
    f->cursor += static_cast<uint32_t>(SizeOf(w, child));
    return child;
  }
  int32_t child = node + HeaderOf(w, node);
  for (int32_t k = 0; k < order; ++k) child += SizeOf(w, child);
  return child;
}

TexErrorCode WriteTree(TexWorkArea* w, int32_t root) {
  TreeWriter t{w, 0};
  w->outputCount = 0;
  TexErrorCode status = StartNode(&t, root, kBlack);
  while (status == 0 && t.frames > 0) {
    WriteFrame* f = FrameAt(&t, t.frames - 1);
    if (f->next < f->childCount) {
      const int32_t child = ChildToWrite(&t, f);
      status = CallWriter(&t, *f, kTexBeforeChild, static_cast<int32_t>(f->next));
      if (status == 0) status = StartNode(&t, child, w->nodes[f->node + kColourWord]);
      continue;
    }
    status = CallWriter(&t, *f, kTexAfterNode, -1);
    --t.frames;
    if (status == 0 && t.frames > 0) {
      WriteFrame* parent = FrameAt(&t, t.frames - 1);
      status = CallWriter(&t, *parent, kTexAfterChild, static_cast<int32_t>(parent->next));
      ++parent->next;
    }
  }
  return status;
}

TexErrorCode FinishConversion(TexWorkArea* w) {
  const TexErrorCode status = Reduce(w, 0);
  if (status != 0) return status;
  if (w->depth == 0) return kTexEmptyMath;
  const int32_t level = LevelOf(ClassOf(w, Top(w)));
  if (level == 0) return kTexUnclosedGroup;
  if (level == kLevelRootIndex) {
    return (ClassOf(w, Top(w)) & kBracketIndexFlag) != 0 ? kTexUnclosedGroup : kTexRootWithoutOf;
  }
  if (w->depth > 1) return kTexInternalError;
  return WriteTree(w, Top(w));
}

}  // namespace

TexErrorCode TexToMathML(TexWorkArea* work, uint32_t* words, const void* source,
                         int32_t sourceLength, TexDecoder decoder, TexElementWriter writer,
                         void* writerData, int32_t options, int32_t wordCount) {
  if (work == nullptr) return kTexInit;
  *work = TexWorkArea{};
  if (words == nullptr || source == nullptr || decoder == nullptr || writer == nullptr ||
      wordCount < kTexMinimumWords) {
    return kTexInit;
  }
  work->source = source;
  work->sourceLength = sourceLength;
  work->decoder = decoder;
  work->writer = writer;
  work->writerData = writerData;
  work->options = options;
  work->words = words;
  work->wordCount = wordCount;
  work->stackCapacity = std::min((wordCount - kTexStateWords) / 8, kTexMaxOpenNodes);
  work->stack = words + kTexStateWords;
  work->nodes = work->stack + work->stackCapacity;
  work->nodeCapacity = wordCount - kTexStateWords - work->stackCapacity;
  work->expectOperand = true;
  work->colour = kBlack;
  for (;;) {
    uint32_t token = 0;
    TexErrorCode status = TexNextToken(work, &token);
    if (status == kTexEnd) break;
    if (status != 0) return status;
    bool finished = false;
    status = HandleToken(work, token, &finished);
    if (status != 0) return status;
    if (work->stopped) return kTexStopped;
    if (finished) break;
  }
  return FinishConversion(work);
}

}  // namespace kx
