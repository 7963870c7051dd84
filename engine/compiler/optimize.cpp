// Peephole rules over one expression's code, jump rewriting over a
// function's code, and the side-effect tests of statements.
#include "engine/compiler/optimize.h"

#include <cmath>
#include <cstring>

#include "engine/machine_tables/bytecode.h"
#include "engine/math/elementary.h"

namespace kx {

namespace {

// The longest result of a rule.
constexpr int32_t kMaxRuleOutput = 5;

struct Rewrite {
  int32_t inputWords;
  int32_t outputWords;
  uint16_t output[kMaxRuleOutput];
};

int32_t Op(const uint16_t* code, int32_t end, int32_t pos) {
  return pos >= 0 && pos < end ? InstructionOpcode(code + pos) : -1;
}

bool IsDoubleOp(int32_t op) {
  return op == kOpPushReal || op == kOpPushImag || op == kOpPushSingleReal ||
         op == kOpPushSingleImag;
}

// The typed push of a conversion opcode, or -1.
int32_t TypedPushFor(int32_t conversion) {
  switch (conversion) {
    case kOpInt8: return kOpPushInt8;
    case kOpInt16: return kOpPushInt16;
    case kOpInt32: return kOpPushInt32;
    case kOpUint8: return kOpPushUint8;
    case kOpUint16: return kOpPushUint16;
    case kOpUint32: return kOpPushUint32;
    case kOpInt64: return kOpPushInt64Short;
    case kOpUint64: return kOpPushUint64Short;
    default: return -1;
  }
}

// The operand a typed push stores for the value v of a pushrealint: the low
// byte for the 8-bit classes (sign-extended for int8), the word otherwise.
int32_t TypedPushOperand(int32_t conversion, int32_t v) {
  if (conversion == kOpInt8) return static_cast<int8_t>(static_cast<uint32_t>(v) & 0xff);
  if (conversion == kOpUint8) return static_cast<int32_t>(static_cast<uint32_t>(v) & 0xff);
  return v;
}

void Set1(Rewrite* r, int32_t in, int32_t op) {
  r->inputWords = in;
  r->outputWords = 1;
  r->output[0] = ToCodeWord(op);
}

void Set2(Rewrite* r, int32_t in, int32_t op, int32_t a) {
  r->inputWords = in;
  r->outputWords = 2;
  r->output[0] = ToCodeWord(op);
  r->output[1] = ToCodeWord(a);
}

void SetDouble(Rewrite* r, int32_t in, int32_t op, double x) {
  r->inputWords = in;
  r->outputWords = 5;
  r->output[0] = ToCodeWord(op);
  StoreDoubleWords(r->output + 1, x);
}

bool FoldRealFunction(int32_t op, double x, double* result) {
  switch (op) {
    case kOpAbs: *result = std::fabs(x); return true;
    case kOpExp: *result = ElementaryExp(x); return true;
    case kOpSin: *result = ElementarySin(x); return true;
    case kOpCos: *result = ElementaryCos(x); return true;
    case kOpTan: *result = std::tan(x); return true;
    case kOpAtan: *result = std::atan(x); return true;
    default: return false;
  }
}

bool MatchPushRealInt(const uint16_t* code, int32_t end, int32_t pos, Rewrite* r) {
  const int32_t v = WordOperand(code + pos, 0);
  const int32_t next = Op(code, end, pos + 2);
  if (const int32_t typed = TypedPushFor(next); typed >= 0) {
    Set2(r, 3, typed, TypedPushOperand(next, v));
    return true;
  }
  switch (next) {
    case kOpSqrt:
      if (v != -1) return false;
      Set1(r, 3, kOpPushJ);
      return true;
    case kOpUPlus:
    case kOpDouble: Set2(r, 3, kOpPushRealInt, v); return true;
    case kOpUMinus:
      if (v == INT16_MIN) return false;
      Set2(r, 3, kOpPushRealInt, -v);
      return true;
    case kOpAbs:
      if (v == INT16_MIN) return false;
      Set2(r, 3, kOpPushRealInt, v < 0 ? -v : v);
      return true;
    case kOpSign: Set2(r, 3, kOpPushRealInt, v < 0 ? -1 : (v > 0 ? 1 : 0)); return true;
    case kOpPushJ:
      if (Op(code, end, pos + 3) != kOpMTimes) return false;
      Set2(r, 4, kOpPushIntImag, v);
      return true;
    default: return false;
  }
}

bool MatchPushReal(const uint16_t* code, int32_t end, int32_t pos, Rewrite* r) {
  if (pos + 5 >= end) return false;
  const double x = DoubleOperand(code + pos);
  const int32_t next = Op(code, end, pos + 5);
  double folded = 0;
  switch (next) {
    case kOpUMinus: SetDouble(r, 6, kOpPushReal, -x); return true;
    case kOpConj:
    case kOpReal: SetDouble(r, 6, kOpPushReal, x); return true;
    case kOpImag: Set1(r, 6, kOpPush0); return true;
    case kOpSign:
      if (std::isnan(x)) return false;  // sign(NaN) is NaN at run time
      if (x < 0) {
        Set2(r, 6, kOpPushRealInt, -1);
      } else {
        Set1(r, 6, x > 0 ? kOpPush1 : kOpPush0);
      }
      return true;
    default:
      if (!FoldRealFunction(next, x, &folded)) return false;
      SetDouble(r, 6, kOpPushReal, folded);
      return true;
  }
}

// The rule that applies at pos, if any.
bool MatchRule(const uint16_t* code, int32_t end, int32_t pos, Rewrite* r) {
  const int32_t op = Op(code, end, pos);
  switch (op) {
    case kOpUMinus:
    case kOpUPlus: {
      const int32_t next = Op(code, end, pos + 1);
      if (next != kOpUMinus && next != kOpUPlus) return false;
      Set1(r, 2, next == op ? kOpUPlus : kOpUMinus);
      return true;
    }
    case kOpPush0:
    case kOpPush1: {
      const int32_t next = Op(code, end, pos + 1);
      if (op == kOpPush1 && next == kOpUMinus) {
        Set2(r, 2, kOpPushRealInt, -1);
        return true;
      }
      const int32_t typed = TypedPushFor(next);
      if (typed < 0) return false;
      Set2(r, 2, typed, op == kOpPush1 ? 1 : 0);
      return true;
    }
    case kOpPushRealInt: return MatchPushRealInt(code, end, pos, r);
    case kOpPushIntImag: {
      const int32_t v = WordOperand(code + pos, 0);
      if (Op(code, end, pos + 2) != kOpUMinus || v == INT16_MIN) return false;
      Set2(r, 3, kOpPushIntImag, -v);
      return true;
    }
    case kOpPushReal: return MatchPushReal(code, end, pos, r);
    case kOpPushImag:
      if (Op(code, end, pos + 5) != kOpUMinus) return false;
      SetDouble(r, 6, kOpPushImag, -DoubleOperand(code + pos));
      return true;
    case kOpPushJ: {
      if (Op(code, end, pos + 1) != kOpPushRealInt || Op(code, end, pos + 3) != kOpMTimes) {
        return false;
      }
      Set2(r, 4, kOpPushIntImag, WordOperand(code + pos + 1, 0));
      return true;
    }
    default: return false;
  }
}

bool IsPeepholeJump(int32_t op) {
  return op == kOpJump || op == kOpJumpIfFalse || op == kOpJumpOr || op == kOpJumpAnd;
}

// One pass; true when a rule applied or the code moved.
bool PeepholePass(uint16_t* code, int32_t start, int32_t* end) {
  int32_t r = start;
  int32_t w = start;
  bool compacting = true;
  bool applied = false;
  while (r < *end) {
    const int32_t op = InstructionOpcode(code + r);
    if (compacting && op == kOpNop) {
      ++r;
      continue;
    }
    if (compacting && IsPeepholeJump(op)) {
      while ((r - w) % 4 != 0) code[w++] = kOpNop;
      compacting = false;
    }
    Rewrite rewrite{};
    if (MatchRule(code, *end, r, &rewrite)) {
      applied = true;
      if (compacting) {
        if (IsDoubleOp(rewrite.output[0])) {
          const int32_t pad = NopsBeforeDoubleOperand(code + w);
          for (int32_t i = 0; i < pad; ++i) code[w++] = kOpNop;
        }
        std::memcpy(code + w, rewrite.output, sizeof(uint16_t) * rewrite.outputWords);
        w += rewrite.outputWords;
      } else {
        std::memcpy(code + w, rewrite.output, sizeof(uint16_t) * rewrite.outputWords);
        for (int32_t i = rewrite.outputWords; i < rewrite.inputWords; ++i) code[w + i] = kOpNop;
        w += rewrite.inputWords;
      }
      r += rewrite.inputWords;
      continue;
    }
    const int32_t length = InstructionLength(code + r);
    if (compacting && IsDoubleOp(op)) {
      // The operand was aligned where it stood, so the padding never
      // reaches the instruction being moved.
      uint16_t instruction[5];
      std::memcpy(instruction, code + r, sizeof instruction);
      const int32_t pad = NopsBeforeDoubleOperand(code + w);
      for (int32_t i = 0; i < pad; ++i) code[w++] = kOpNop;
      std::memcpy(code + w, instruction, sizeof instruction);
    } else if (w != r) {
      std::memmove(code + w, code + r, sizeof(uint16_t) * length);
    }
    w += length;
    r += length;
  }
  const bool moved = w != *end;
  *end = w;
  return applied || moved;
}

bool IsOptimizedJump(int32_t op) {
  return op == kOpJump || op == kOpJumpIfTrue || op == kOpJumpIfFalse || op == kOpJumpIfDiff ||
         op == kOpGetFor || op == kOpGetCount;
}

bool FitsWord(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

bool SetDistance(uint16_t* code, int32_t pos, int64_t distance) {
  if (!FitsWord(distance) || distance == WordOperand(code + pos, 0)) return false;
  code[pos + 1] = ToCodeWord(static_cast<int32_t>(distance));
  return true;
}

// The body of a counted loop: from the word after its setvar up to its
// backward jump, nothing but nops and statement information.
bool IsEmptyLoopBody(const uint16_t* code, int32_t from, int32_t to) {
  int32_t p = from;
  while (p < to) {
    const int32_t op = InstructionOpcode(code + p);
    if (op != kOpNop && op != kOpStmtInfo) return false;
    p += InstructionLength(code + p);
  }
  return p == to;
}

// A counted loop with an empty body: [getcount][d][setvar][v], nothing, the
// backward jump to the getcount at p + d and the pop after it. It becomes
//   [getcount][d] [pop] [discardcount] [setvar][v] [jump past the pop]
// with nops up to the pop: the range is tested once, so an empty range
// leaves the variable alone, and otherwise it gets the range's last value.
bool RewriteEmptyCountedLoop(uint16_t* code, int32_t length, int32_t p) {
  const int32_t d = WordOperand(code + p, 0);
  const int64_t back = int64_t{p} + d;
  if (d < 6 || back + 2 >= length) return false;
  if (InstructionOpcode(code + p + 2) != kOpSetVar) return false;
  const int32_t backward = static_cast<int32_t>(back);
  if (InstructionOpcode(code + backward) != kOpJump || JumpTarget(code, backward) != p) {
    return false;
  }
  if (InstructionOpcode(code + backward + 2) != kOpPop) return false;
  if (!IsEmptyLoopBody(code, p + 4, backward)) return false;
  const uint16_t variable = code[p + 3];
  code[p + 2] = ToCodeWord(kOpPop);
  code[p + 3] = ToCodeWord(kOpDiscardCount);
  code[p + 4] = ToCodeWord(kOpSetVar);
  code[p + 5] = variable;
  code[p + 6] = ToCodeWord(kOpJump);
  code[p + 7] = ToCodeWord(d - 5);  // lands just after the loop's pop
  for (int32_t i = p + 8; i < backward + 2; ++i) code[i] = ToCodeWord(kOpNop);
  return true;
}

bool OptimizeJumpAt(uint16_t* code, int32_t length, int32_t p, bool countedLoops) {
  const int32_t op = InstructionOpcode(code + p);
  const int32_t d = WordOperand(code + p, 0);
  const int64_t target = int64_t{p} + 2 + d;
  if (target < 0 || target >= length) return false;
  const int32_t t = static_cast<int32_t>(target);
  const int32_t at = InstructionOpcode(code + t);
  if (at == kOpJump && t + 1 < length && WordOperand(code + t, 0) != -2) {
    return SetDistance(code, p, int64_t{d} + WordOperand(code + t, 0) + 2);
  }
  if (at == kOpNop) return SetDistance(code, p, int64_t{d} + 1);
  if (at == kOpDoNotJump) return SetDistance(code, p, int64_t{d} + 2);
  if (at == kOpStmtInfo && t + 3 < length) {
    const int32_t after = InstructionOpcode(code + t + 3);
    if (after == kOpNop || after == kOpStmtInfo || after == kOpJump || after == kOpDoNotJump) {
      return SetDistance(code, p, int64_t{d} + 3);
    }
  }
  if (op == kOpJump && at == kOpRet) {
    code[p] = ToCodeWord(kOpRet);
    code[p + 1] = ToCodeWord(kOpNop);
    return true;
  }
  if (countedLoops && op == kOpGetCount) return RewriteEmptyCountedLoop(code, length, p);
  return false;
}

}  // namespace

void PeepholeOptimize(uint16_t* code, int32_t start, int32_t* end) {
  while (PeepholePass(code, start, end)) {
  }
}

void OptimizeJumps(uint16_t* code, int32_t length, bool countedLoops) {
  // Every pass that changes something shortens a chain or moves a jump
  // forward; the bound only guards against code that is not the compiler's.
  for (int32_t pass = 0; pass <= length + 8; ++pass) {
    bool changed = false;
    for (int32_t p = 0; p < length; p += InstructionLength(code + p)) {
      if (!IsOptimizedJump(InstructionOpcode(code + p)) || p + 1 >= length) continue;
      changed = OptimizeJumpAt(code, length, p, countedLoops) || changed;
    }
    if (!changed) return;
  }
}

bool IsSideEffectFree(const uint16_t* code, int32_t length) {
  for (int32_t p = 0; p < length; p += InstructionLength(code + p)) {
    const OpcodeInfo* info = FindOpcodeInfo(InstructionOpcode(code + p));
    if (info == nullptr || (info->flags & kNoSideEffect) == 0) return false;
  }
  return true;
}

bool IsDroppableStatementCode(const uint16_t* code, int32_t length) {
  if (!IsSideEffectFree(code, length)) return false;
  for (int32_t p = 0; p < length; p += InstructionLength(code + p)) {
    const int32_t op = InstructionOpcode(code + p);
    // Constants with size arguments check them; nothing else below can fail.
    const bool constant = (op >= kOpPushInf && op <= kOpEps) || op == kOpPushTrue ||
                          op == kOpPushFalse;
    if (constant) {
      if (WordOperand(code + p, 0) != 0) return false;
      continue;
    }
    // A variable read is kept: it fails when the variable is unset, and
    // dropping it would hide that error.
    const bool literal = op == kOpNop || (op >= kOpPush0 && op <= kOpPushGoldenRatio) ||
                         op == kOpNull || (op >= kOpPushRealInt && op <= kOpPushKey) ||
                         op == kOpPushEmptyA;
    if (!literal) return false;
  }
  return true;
}

}  // namespace kx
