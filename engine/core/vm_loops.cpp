// Counted loops of scalar code, run from register programs.
//
// A counted for loop whose body is made only of scalar statements -- real
// double scalars in local variables, literals, arithmetic, comparisons and
// branches, elements of real double matrices read and written through
// scalar subscripts, scalar fields of structures, nested counted loops -- is
// translated once into a small register program, which then runs without
// dispatching instructions or moving values between the variables and the
// stacks. A program depends only on the loop's code words: it is cached,
// keyed by the address of the loop's getcount, together with a copy of the
// words, and is used only while the words at that address are the same
// (code that moved, was discarded or was compiled anew is translated
// again). The cache lives outside the memory block and never enters a
// context image.
//
// Every statement keeps the meaning of its instructions. A run first looks
// at the variables and fields the program uses; as the program itself only
// ever stores real double scalars into them, in place, what it finds holds
// for the whole run. A statement that would find anything else -- a
// variable of another class or size, an unset variable, a missing field --
// is replaced for the run by a leave: the program stops at the statement's
// first instruction, with the stacks as the instructions expect them there
// (the states of the enclosing loops and nothing else), and the machine
// runs the statement itself, with its errors, messages and traceback. The
// same happens when a value decides it (an index that is not an integer or
// lies outside the array, a square root of a negative number). A statement
// stores only at its end, so a statement that leaves has changed nothing.
// Statement information, the break poll and the sandbox budget are kept as
// the instructions keep them.
//
// Nothing here allocates in the memory block, calls a builtin or enters a
// frame; variable blocks are written in place only where they already hold
// a value of the size stored, so no block moves while a program runs.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/bytecode.h"
#include "engine/core/containers.h"
#include "engine/core/frames.h"
#include "engine/core/numconv.h"
#include "engine/core/value.h"
#include "engine/core/vm_internal.h"

namespace kx {

namespace {

// Limits of a program; a loop beyond them runs one instruction at a time.
constexpr int32_t kMaxRegionWords = 4096;
constexpr int32_t kMaxInstrs = 2048;
constexpr int32_t kMaxStatements = 1024;
constexpr int32_t kMaxNeeds = 4096;
constexpr int32_t kConstRegisters = 96;  // registers 0-95 hold the literals
constexpr int32_t kRegisters = 256;      // 96-255 the values of one statement
constexpr int32_t kMaxVariables = 64;
constexpr int32_t kMaxFields = 32;
constexpr int32_t kMaxOpenLoops = 8;
constexpr int32_t kMaxDepth = 24;  // values a statement keeps on the stack at once
constexpr int32_t kMaxMerges = 32;
constexpr int32_t kMaxFixups = 512;
constexpr int32_t kCachedPrograms = 16;
// Early leaves of one loop after which a run stops using its program.
constexpr int32_t kLeavesBeforeRefusal = 32;
// Room left on the stacks beyond what the instructions themselves push,
// for the work space of the operations they call.
constexpr int32_t kStackMargin = 256;

enum LoopOp : uint8_t {
  kLMove,  // *d = *a
  kLPlus,  // *d = *a + *b, and so on
  kLMinus,
  kLTimes,
  kLDivide,
  kLNegate,  // *d = -*a
  kLAbs,
  kLSqrt,  // *d = sqrt(*a) when *a is not negative
  kLLess,  // *d = *a < *b as 1 or 0, and so on
  kLGreater,
  kLLessEqual,
  kLGreaterEqual,
  kLEqual,
  kLNotEqual,
  kLLoadElement,   // *d = variable x (*a), or (*a, *b) when y is 2
  kLStoreElement,  // variable x (*a), or (*a, *b) when y is 2, = *d
  kLJump,          // to instruction x; y > 0: a backward jump worth y loop-head passes
                   // to code offset z
  kLJumpIfFalse,   // to instruction x when *a is zero
  kLJumpIfTrue,    // to instruction x when *a is not zero (NaN is not zero)
  kLLine,          // statement information: line x of function y
  kLPushLoop,      // pushes the loop state [*a *b] (y 2) or [*a *b *d] (y 3)
  kLLoopStep,      // the next value of the loop on top into *d; to instruction x when done
  kLPopLoop,       // drops the loop state on top
  kLExit,          // leaves the loop for code offset x
  kLLeave,         // the statement cannot run here: the machine runs it
};

// Where an operand lives: a register (a statement's value or a literal), a
// variable's data cell or a field's data cell.
enum OperandKind : uint8_t { kNoOperand, kRegister, kVariable, kField };

struct Operand {
  uint8_t kind = kNoOperand;
  int16_t index = 0;
};

bool SameOperand(const Operand& a, const Operand& b) {
  return a.kind == b.kind && a.index == b.index;
}

struct LoopInstr {
  uint8_t op = 0;
  Operand d, a, b;
  int32_t x = 0, y = 0, z = 0;
  int32_t statement = -1;
};

// What a statement needs of the variables and fields it uses.
enum NeedKind : uint8_t {
  kNeedScalar,       // a real double scalar (read)
  kNeedScalarBlock,  // a real double scalar in a block of exactly its size (written)
  kNeedMatrix,       // a real double matrix (elements)
  kNeedField,        // a field holding a real double scalar
};

struct Need {
  uint8_t kind;
  int16_t index;
};

// A place where the program may leave: a statement's first instruction.
struct Statement {
  int32_t offset = 0;       // code offset of its first instruction
  int32_t firstInstr = -1;  // its first instruction in the program
  int32_t firstNeed = 0;
  int32_t needCount = 0;
  bool lineKnown = false;   // the statement information in force there
  int32_t line = 0;
  int32_t function = 0;
};

struct FieldRef {
  int32_t variable;  // index in the program's variables
  KeyId key;
};

struct LoopProgram {
  const uint16_t* code = nullptr;  // the loop's getcount
  int32_t words = 0;               // the loop's words, through its backward jump
  bool refused = false;            // the loop cannot be translated
  int32_t instrCount = 0;
  int32_t statementCount = 0;
  int32_t needCount = 0;
  int32_t variableCount = 0;
  int32_t fieldCount = 0;
  int32_t constCount = 0;
  int32_t stackInts = 0;   // descriptor ints the instructions push at most
  int32_t stackCells = 0;  // data cells they push at most
  LoopInstr instrs[kMaxInstrs];
  Statement statements[kMaxStatements];
  Need needs[kMaxNeeds];
  int32_t variables[kMaxVariables];  // frame slot of each variable
  FieldRef fields[kMaxFields];
  double consts[kConstRegisters];
  uint16_t copy[kMaxRegionWords];  // the code words the program was made from
};

// --- translation ---------------------------------------------------------------------

enum ValueKind : uint8_t {
  kNumber,     // a real double scalar
  kCondition,  // a logical scalar, or a value that is either: only tested
  kReadRef,    // pushvarrefget of a variable
  kWriteRef,   // pushvarrefset of a variable
  kReadField,  // a read reference moved to a field
  kWriteField,
};

struct StackValue {
  Operand operand;
  uint8_t kind = kNumber;
  int32_t variable = -1;  // references: index in the program's variables
  int32_t field = -1;     // field references: index in the program's fields
};

// The stack that forward jumps bring to their target.
struct Merge {
  int32_t target = -1;
  int32_t depth = 0;
  int32_t loops = 0;
  StackValue values[kMaxDepth];
};

struct Fixup {
  int32_t instr;
  int32_t target;  // code offset
};

struct OpenLoop {
  int32_t getcount;
  int32_t exit;
};

struct LineInfo {
  bool valid = false;
  int32_t line = 0;
  int32_t function = 0;
};

struct Translation {
  LoopProgram* program = nullptr;
  const uint16_t* code = nullptr;
  int32_t words = 0;
  int32_t exitOffset = 0;
  int32_t instrAt[kMaxRegionWords];  // first instruction made for a code offset, or -1
  int32_t passesAt[kMaxRegionWords];
  int8_t depthAt[kMaxRegionWords];
  int8_t loopsAt[kMaxRegionWords];
  bool isTarget[kMaxRegionWords];  // some jump lands there
  StackValue stack[kMaxDepth];
  int32_t depth = 0;
  bool reachable = true;
  int32_t nextTemp = kConstRegisters;
  int32_t statement = -1;     // the statement being translated, -1 between statements
  int32_t lastProducer = -1;  // the instruction that made the value on top, if last
  int32_t passes = 0;         // loop-head passes of the instructions so far
  LineInfo line;     // the statement information in force, when known here
  LineInfo pending;  // statement information not yet made an instruction
  Merge merges[kMaxMerges];
  int32_t mergeCount = 0;
  Fixup fixups[kMaxFixups];
  int32_t fixupCount = 0;
  OpenLoop loops[kMaxOpenLoops];
  int32_t loopCount = 0;
  int32_t maxDepth = 0;
  int32_t maxLoops = 0;
};

// A program instruction with its operands resolved for one run.
struct Step {
  uint8_t op = 0;
  int32_t statement = -1;
  int32_t x = 0, y = 0, z = 0;
  double* d = nullptr;
  const double* a = nullptr;
  const double* b = nullptr;
};

struct LoopCache {
  LoopProgram programs[kCachedPrograms];
  int32_t next = 0;
  bool running = false;  // a program is running (a nested run uses none)
  Translation scratch;
  Step steps[kMaxInstrs];
};

thread_local std::unique_ptr<LoopCache> tLoopCache;

bool Emit(Translation& t, const LoopInstr& instr) {
  LoopProgram& p = *t.program;
  if (p.instrCount >= kMaxInstrs) return false;
  p.instrs[p.instrCount] = instr;
  p.instrs[p.instrCount].statement = t.statement;
  ++p.instrCount;
  t.lastProducer = -1;
  return true;
}

LoopInstr MakeInstr(uint8_t op, Operand d = {}, Operand a = {}, Operand b = {}, int32_t x = 0,
                    int32_t y = 0, int32_t z = 0) {
  LoopInstr i;
  i.op = op;
  i.d = d;
  i.a = a;
  i.b = b;
  i.x = x;
  i.y = y;
  i.z = z;
  return i;
}

int32_t VariableEntry(Translation& t, int32_t slot) {
  LoopProgram& p = *t.program;
  if (slot < 0) return -1;
  for (int32_t k = 0; k < p.variableCount; ++k) {
    if (p.variables[k] == slot) return k;
  }
  if (p.variableCount >= kMaxVariables) return -1;
  p.variables[p.variableCount] = slot;
  return p.variableCount++;
}

int32_t FieldEntry(Translation& t, int32_t variable, KeyId key) {
  LoopProgram& p = *t.program;
  for (int32_t k = 0; k < p.fieldCount; ++k) {
    if (p.fields[k].variable == variable && p.fields[k].key == key) return k;
  }
  if (p.fieldCount >= kMaxFields) return -1;
  p.fields[p.fieldCount] = FieldRef{variable, key};
  return p.fieldCount++;
}

Operand ConstOperand(Translation& t, double value) {
  LoopProgram& p = *t.program;
  for (int32_t k = 0; k < p.constCount; ++k) {
    if (std::memcmp(&p.consts[k], &value, sizeof value) == 0) {
      return Operand{kRegister, static_cast<int16_t>(k)};
    }
  }
  if (p.constCount >= kConstRegisters) return Operand{};
  p.consts[p.constCount] = value;
  return Operand{kRegister, static_cast<int16_t>(p.constCount++)};
}

Operand NewTemp(Translation& t) {
  if (t.nextTemp >= kRegisters) return Operand{};
  return Operand{kRegister, static_cast<int16_t>(t.nextTemp++)};
}

bool IsTemp(const Operand& o) { return o.kind == kRegister && o.index >= kConstRegisters; }

bool AddNeed(Translation& t, uint8_t kind, int32_t index) {
  LoopProgram& p = *t.program;
  if (t.statement < 0) return false;
  Statement& s = p.statements[t.statement];
  for (int32_t k = s.firstNeed; k < s.firstNeed + s.needCount; ++k) {
    if (p.needs[k].kind == kind && p.needs[k].index == index) return true;
  }
  if (p.needCount >= kMaxNeeds) return false;
  p.needs[p.needCount++] = Need{kind, static_cast<int16_t>(index)};
  ++s.needCount;
  return true;
}

bool Push(Translation& t, const StackValue& v) {
  if (t.depth >= kMaxDepth) return false;
  t.stack[t.depth++] = v;
  if (t.depth > t.maxDepth) t.maxDepth = t.depth;
  return true;
}

bool PushOperand(Translation& t, const Operand& o, uint8_t kind) {
  if (o.kind == kNoOperand) return false;
  StackValue v;
  v.operand = o;
  v.kind = kind;
  return Push(t, v);
}

bool Pop(Translation& t, StackValue* v) {
  if (t.depth <= 0) return false;
  *v = t.stack[--t.depth];
  return true;
}

bool PopNumber(Translation& t, StackValue* v) { return Pop(t, v) && v->kind == kNumber; }

bool PopTestable(Translation& t, StackValue* v) {
  return Pop(t, v) && (v->kind == kNumber || v->kind == kCondition);
}

// A statement starts at offset when nothing is on the stack: its first
// instruction is where the program leaves to when the statement cannot run.
bool BeginStatement(Translation& t, int32_t offset) {
  if (t.depth != 0 || t.statement >= 0) return true;
  LoopProgram& p = *t.program;
  if (p.statementCount >= kMaxStatements) return false;
  t.nextTemp = kConstRegisters;
  t.statement = p.statementCount++;
  Statement& s = p.statements[t.statement];
  s = Statement{};
  s.offset = offset;
  s.firstInstr = p.instrCount;
  s.firstNeed = p.needCount;
  s.lineKnown = t.line.valid;
  s.line = t.line.line;
  s.function = t.line.function;
  return true;
}

// Makes the statement information seen since the last jump an instruction,
// so that the line is right wherever a jump lands.
bool FlushLine(Translation& t) {
  if (!t.pending.valid) return true;
  t.pending.valid = false;
  return Emit(t, MakeInstr(kLLine, {}, {}, {}, t.pending.line, t.pending.function));
}

// The needs of a scalar operand that a statement reads.
bool NoteRead(Translation& t, const Operand& o) {
  if (o.kind == kVariable) return AddNeed(t, kNeedScalar, o.index);
  if (o.kind == kField) return AddNeed(t, kNeedField, o.index);
  return true;
}

Merge* FindMerge(Translation& t, int32_t target) {
  for (int32_t k = 0; k < t.mergeCount; ++k) {
    if (t.merges[k].target == target) return &t.merges[k];
  }
  return nullptr;
}

// The stack's values, moved into the registers that the merge at the
// target holds them in. A merge's registers are temporaries that nothing
// else on the stack uses.
bool MoveIntoMerge(Translation& t, Merge& m) {
  if (m.depth != t.depth || m.loops != t.loopCount) return false;
  for (int32_t i = 0; i < m.depth; ++i) {
    for (int32_t j = 0; j < t.depth; ++j) {
      if (j != i && SameOperand(t.stack[j].operand, m.values[i].operand)) return false;
    }
  }
  for (int32_t i = 0; i < t.depth; ++i) {
    const StackValue& v = t.stack[i];
    if (v.kind != kNumber && v.kind != kCondition) return false;
    if (!SameOperand(v.operand, m.values[i].operand) &&
        (!NoteRead(t, v.operand) || !Emit(t, MakeInstr(kLMove, m.values[i].operand, v.operand)))) {
      return false;
    }
    if (v.kind != m.values[i].kind) m.values[i].kind = kCondition;
  }
  return true;
}

bool AddFixup(Translation& t, int32_t target) {
  if (t.fixupCount >= kMaxFixups) return false;
  t.fixups[t.fixupCount++] = Fixup{t.program->instrCount, target};
  return true;
}

// A jump instruction (op, testing *test) from the offset after the jump's
// code to the code offset target. Statement information seen before it
// becomes an instruction first.
bool TranslateJump(Translation& t, LoopInstr instr, int32_t from, int32_t target) {
  if (!FlushLine(t)) return false;
  if (target == t.exitOffset) {
    // Out of the loop (break): only from the loop's own level.
    if (t.depth != 0 || t.loopCount != 0) return false;
    return AddFixup(t, target) && Emit(t, instr);
  }
  if (target < 0 || target >= t.words) return false;
  if (target < from) {
    // Backward: to a translated instruction with the same stacks.
    if (t.instrAt[target] < 0 || t.depthAt[target] != 0 || t.depth != 0 ||
        t.loopsAt[target] != t.loopCount) {
      return false;
    }
    instr.x = t.instrAt[target];
    instr.y = t.passes - t.passesAt[target] + 1;
    instr.z = target;
    return Emit(t, instr);
  }
  // Forward: the stack travels with the jump, in temporaries.
  for (int32_t i = 0; i < t.depth; ++i) {
    StackValue& v = t.stack[i];
    if (v.kind != kNumber && v.kind != kCondition) return false;
    if (!IsTemp(v.operand)) {
      const Operand temp = NewTemp(t);
      if (temp.kind == kNoOperand || !NoteRead(t, v.operand) ||
          !Emit(t, MakeInstr(kLMove, temp, v.operand))) {
        return false;
      }
      if (SameOperand(instr.a, v.operand)) instr.a = temp;
      v.operand = temp;
    }
  }
  Merge* m = FindMerge(t, target);
  if (m != nullptr) {
    if (!MoveIntoMerge(t, *m)) return false;
  } else {
    if (t.mergeCount >= kMaxMerges) return false;
    m = &t.merges[t.mergeCount++];
    m->target = target;
    m->depth = t.depth;
    m->loops = t.loopCount;
    for (int32_t i = 0; i < t.depth; ++i) m->values[i] = t.stack[i];
  }
  return AddFixup(t, target) && Emit(t, instr);
}

// Reaching offset: the stacks that jumps bring there meet the stack of the
// instruction before it; the line known there is that of the jumps.
bool ArriveAt(Translation& t, int32_t offset) {
  if (t.isTarget[offset]) {
    if (t.reachable && !FlushLine(t)) return false;
    t.line.valid = false;
    t.lastProducer = -1;
  }
  Merge* m = FindMerge(t, offset);
  if (m != nullptr) {
    if (t.reachable && !MoveIntoMerge(t, *m)) return false;
    t.depth = m->depth;
    for (int32_t i = 0; i < m->depth; ++i) t.stack[i] = m->values[i];
    t.loopCount = m->loops;
    t.reachable = true;
    if (t.depth == 0) t.statement = -1;
    *m = t.merges[--t.mergeCount];
  }
  if (t.reachable) {
    t.instrAt[offset] = t.program->instrCount;
    t.passesAt[offset] = t.passes;
    t.depthAt[offset] = static_cast<int8_t>(t.depth);
    t.loopsAt[offset] = static_cast<int8_t>(t.loopCount);
  }
  return true;
}

// An operation that makes a new value from the operands.
bool Produce(Translation& t, uint8_t op, const Operand& a, const Operand& b, uint8_t kind) {
  if (!NoteRead(t, a) || !NoteRead(t, b)) return false;
  const Operand d = NewTemp(t);
  if (d.kind == kNoOperand || !Emit(t, MakeInstr(op, d, a, b))) return false;
  t.lastProducer = t.program->instrCount - 1;
  return PushOperand(t, d, kind);
}

bool Binary(Translation& t, uint8_t op, bool swap, uint8_t kind) {
  StackValue a, b;
  if (!PopNumber(t, &b) || !PopNumber(t, &a)) return false;
  return swap ? Produce(t, op, b.operand, a.operand, kind)
              : Produce(t, op, a.operand, b.operand, kind);
}

bool Unary(Translation& t, uint8_t op) {
  StackValue a;
  if (!PopNumber(t, &a)) return false;
  return Produce(t, op, a.operand, Operand{}, kNumber);
}

// Stores the value on top into the variable or field operand: the
// instruction that made the value writes it there itself when it was the
// last one made.
bool StoreTop(Translation& t, const Operand& target) {
  StackValue v;
  if (!PopNumber(t, &v) || t.depth != 0) return false;
  LoopProgram& p = *t.program;
  if (t.lastProducer == p.instrCount - 1 && t.lastProducer >= 0 &&
      SameOperand(p.instrs[t.lastProducer].d, v.operand)) {
    p.instrs[t.lastProducer].d = target;
    t.lastProducer = -1;
    return true;
  }
  if (!NoteRead(t, v.operand)) return false;
  return Emit(t, MakeInstr(kLMove, target, v.operand));
}

// Pops n scalar subscripts (the last on top).
bool PopSubscripts(Translation& t, int32_t n, Operand* subs) {
  if (n < 1 || n > 2) return false;
  for (int32_t k = n - 1; k >= 0; --k) {
    StackValue v;
    if (!PopNumber(t, &v) || !NoteRead(t, v.operand)) return false;
    subs[k] = v.operand;
  }
  return true;
}

// An inner counted loop: [makevec n] [getcount d] [setvar v] at offset.
bool TranslateInnerLoop(Translation& t, int32_t offset, int32_t n) {
  const uint16_t* w = t.code + offset;
  if (t.depth != n || offset + 6 > t.words || CodeWordValue(w[2]) != kOpGetCount ||
      CodeWordValue(w[4]) != kOpSetVar || t.loopCount >= kMaxOpenLoops) {
    return false;
  }
  Operand bounds[3];
  for (int32_t k = n - 1; k >= 0; --k) {
    StackValue v;
    if (!PopNumber(t, &v) || !NoteRead(t, v.operand)) return false;
    bounds[k] = v.operand;
  }
  ++t.passes;
  if (!Emit(t, MakeInstr(kLPushLoop, bounds[2], bounds[0], bounds[1], 0, n))) return false;
  t.statement = -1;
  // The getcount: a statement of its own, which backward jumps reach.
  const int32_t getcount = offset + 2;
  const int32_t exit = getcount + 2 + CodeWordValue(w[3]);
  if (exit <= getcount + 4 || exit + 1 > t.words - 2 ||
      CodeWordValue(t.code[exit - 2]) != kOpJump ||
      exit + CodeWordValue(t.code[exit - 1]) != getcount ||
      CodeWordValue(t.code[exit]) != kOpPop) {
    return false;
  }
  const int32_t variable = VariableEntry(t, CodeWordValue(w[5]));
  if (variable < 0 || !ArriveAt(t, getcount) || !BeginStatement(t, getcount) ||
      !AddNeed(t, kNeedScalarBlock, variable)) {
    return false;
  }
  t.loops[t.loopCount++] = OpenLoop{getcount, exit};
  if (t.loopCount > t.maxLoops) t.maxLoops = t.loopCount;
  t.loopsAt[getcount] = static_cast<int8_t>(t.loopCount);  // its back jump keeps its state
  t.passes += 2;
  // The exit brings the stacks of the loop's level, its state still on top.
  const Operand target{kVariable, static_cast<int16_t>(variable)};
  if (!TranslateJump(t, MakeInstr(kLLoopStep, target), getcount + 4, exit)) return false;
  t.statement = -1;
  return true;
}

// Translates the instruction at offset; *length receives its length.
bool TranslateInstruction(Translation& t, int32_t offset, int32_t* length) {
  const uint16_t* w = t.code + offset;
  const int32_t op = CodeWordValue(w[0]);
  *length = InstructionLengthWithin(w, t.code + t.words);
  if (*length <= 0) return false;
  switch (op) {
    case kOpNop:
    case kOpDoNotJump:
      return true;
    case kOpStmtInfo:
      if (t.depth != 0) return false;
      t.line = LineInfo{true, CodeWordValue(w[2]), CodeWordValue(w[1])};
      t.pending = t.line;
      return true;
    case kOpPush0:
    case kOpPush1:
      return BeginStatement(t, offset) &&
             PushOperand(t, ConstOperand(t, op == kOpPush1 ? 1.0 : 0.0), kNumber);
    case kOpPushRealInt:
    case kOpPushReal:
    case kOpPushPi: {
      if (!BeginStatement(t, offset)) return false;
      ++t.passes;
      const double value = op == kOpPushRealInt ? CodeWordValue(w[1])
                           : op == kOpPushReal  ? DoubleOperand(w)
                                                : 3.141592653589793;
      return PushOperand(t, ConstOperand(t, value), kNumber);
    }
    case kOpGetVar: {
      if (!BeginStatement(t, offset)) return false;
      ++t.passes;
      const int32_t variable = VariableEntry(t, CodeWordValue(w[1]));
      if (variable < 0) return false;
      return PushOperand(t, Operand{kVariable, static_cast<int16_t>(variable)}, kNumber);
    }
    case kOpSetVar: {
      ++t.passes;
      const int32_t variable = VariableEntry(t, CodeWordValue(w[1]));
      if (variable < 0 || !AddNeed(t, kNeedScalarBlock, variable)) return false;
      return StoreTop(t, Operand{kVariable, static_cast<int16_t>(variable)});
    }
    case kOpPlus:
      ++t.passes;
      return Binary(t, kLPlus, false, kNumber);
    case kOpMinus:
      ++t.passes;
      return Binary(t, kLMinus, false, kNumber);
    case kOpTimes:
    case kOpMTimes:
      ++t.passes;
      return Binary(t, kLTimes, false, kNumber);
    case kOpRDivide:
    case kOpMRDivide:
      ++t.passes;
      return Binary(t, kLDivide, false, kNumber);
    case kOpLDivide:
    case kOpMLDivide:
      ++t.passes;
      return Binary(t, kLDivide, true, kNumber);
    case kOpLt:
    case kOpGt:
    case kOpLe:
    case kOpGe:
    case kOpEq:
    case kOpNe: {
      ++t.passes;
      const uint8_t cmp = op == kOpLt   ? kLLess
                          : op == kOpGt ? kLGreater
                          : op == kOpLe ? kLLessEqual
                          : op == kOpGe ? kLGreaterEqual
                          : op == kOpEq ? kLEqual
                                        : kLNotEqual;
      return Binary(t, cmp, false, kCondition);
    }
    case kOpUMinus:
      ++t.passes;
      return Unary(t, kLNegate);
    case kOpAbs:
      ++t.passes;
      return Unary(t, kLAbs);
    case kOpSqrt:
      ++t.passes;
      return Unary(t, kLSqrt);
    case kOpUPlus:
      ++t.passes;
      return t.depth > 0 && t.stack[t.depth - 1].kind == kNumber;
    case kOpJump: {
      const int32_t target = offset + 2 + CodeWordValue(w[1]);
      if (target < offset + 2) ++t.passes;  // a backward jump passes the loop head
      if (!TranslateJump(t, MakeInstr(kLJump), offset + 2, target)) return false;
      t.reachable = false;
      return true;
    }
    case kOpJumpIfFalse:
    case kOpJumpIfTrue: {
      ++t.passes;
      StackValue v;
      if (!PopTestable(t, &v) || !NoteRead(t, v.operand)) return false;
      const int32_t target = offset + 2 + CodeWordValue(w[1]);
      const uint8_t jump = op == kOpJumpIfFalse ? kLJumpIfFalse : kLJumpIfTrue;
      return TranslateJump(t, MakeInstr(jump, {}, v.operand), offset + 2, target);
    }
    case kOpJumpAnd:
    case kOpJumpOr: {
      // The operand stays as the result when the jump is taken.
      ++t.passes;
      if (t.depth == 0) return false;
      const StackValue v = t.stack[t.depth - 1];
      if ((v.kind != kNumber && v.kind != kCondition) || !NoteRead(t, v.operand)) return false;
      const int32_t target = offset + 2 + CodeWordValue(w[1]);
      if (target <= offset) return false;
      const uint8_t jump = op == kOpJumpAnd ? kLJumpIfFalse : kLJumpIfTrue;
      if (!TranslateJump(t, MakeInstr(jump, {}, v.operand), offset + 2, target)) return false;
      --t.depth;
      return true;
    }
    case kOpPushVarRefGet:
    case kOpPushVarRefSet: {
      if (!BeginStatement(t, offset)) return false;
      ++t.passes;
      StackValue v;
      v.kind = op == kOpPushVarRefGet ? kReadRef : kWriteRef;
      v.variable = VariableEntry(t, CodeWordValue(w[1]));
      return v.variable >= 0 && Push(t, v);
    }
    case kOpExtractField: {
      ++t.passes;
      if (t.depth == 0) return false;
      StackValue& v = t.stack[t.depth - 1];
      if (v.kind != kReadRef && v.kind != kWriteRef) return false;
      v.field = FieldEntry(t, v.variable, CodeWordValue(w[1]));
      v.kind = v.kind == kReadRef ? kReadField : kWriteField;
      return v.field >= 0;
    }
    case kOpGetVarFromRef: {
      ++t.passes;
      if (t.depth == 0) return false;
      StackValue& v = t.stack[t.depth - 1];
      if (v.kind == kNumber) return true;  // an element already read
      if (v.kind != kReadField) return false;
      v.operand = Operand{kField, static_cast<int16_t>(v.field)};
      v.kind = kNumber;
      return true;
    }
    case kOpGetVarIndFromRef: {
      ++t.passes;
      const int32_t n = CodeWordValue(w[1]);
      Operand subs[2];
      StackValue ref;
      if (CodeWordValue(w[2]) != 0 || CodeWordValue(w[3]) != 1 || !PopSubscripts(t, n, subs) ||
          !Pop(t, &ref) || ref.kind != kReadRef || !AddNeed(t, kNeedMatrix, ref.variable)) {
        return false;
      }
      const Operand d = NewTemp(t);
      if (d.kind == kNoOperand ||
          !Emit(t, MakeInstr(kLLoadElement, d, subs[0], subs[1], ref.variable, n))) {
        return false;
      }
      t.lastProducer = t.program->instrCount - 1;
      return PushOperand(t, d, kNumber);
    }
    case kOpSetVarIndFromRef: {
      ++t.passes;
      const int32_t n = CodeWordValue(w[1]);
      Operand subs[2];
      StackValue ref, v;
      if (CodeWordValue(w[2]) != 0 || !PopSubscripts(t, n, subs) || !Pop(t, &ref) ||
          ref.kind != kWriteRef || !PopNumber(t, &v) || t.depth != 0 ||
          !NoteRead(t, v.operand) || !AddNeed(t, kNeedMatrix, ref.variable)) {
        return false;
      }
      // The compiler follows the instruction with a setvarfromref that
      // the machine skips when the store succeeds.
      if (*length == 3 && offset + 3 < t.words && CodeWordValue(w[3]) == kOpSetVarFromRef) {
        *length = 4;
      }
      return Emit(t, MakeInstr(kLStoreElement, v.operand, subs[0], subs[1], ref.variable, n));
    }
    case kOpSetVarFromRef: {
      ++t.passes;
      StackValue ref;
      if (!Pop(t, &ref) || ref.kind != kWriteField || !AddNeed(t, kNeedField, ref.field)) {
        return false;
      }
      return StoreTop(t, Operand{kField, static_cast<int16_t>(ref.field)});
    }
    case kOpMakeVec: {
      const int32_t n = CodeWordValue(w[1]);
      if (n != 2 && n != 3) return false;
      if (!TranslateInnerLoop(t, offset, n)) return false;
      *length = 6;  // makevec, getcount and setvar
      return true;
    }
    case kOpPop: {
      // The end of the innermost open loop: the target of its exit.
      if (t.depth != 0 || t.loopCount == 0 || t.loops[t.loopCount - 1].exit != offset) {
        return false;
      }
      --t.loopCount;
      t.statement = -1;
      return Emit(t, MakeInstr(kLPopLoop));
    }
    default:
      return false;
  }
}

// Marks the offsets that jumps of the loop's words land on.
bool FindJumpTargets(Translation& t) {
  for (int32_t k = 0; k < t.words; ++k) t.isTarget[k] = false;
  for (int32_t offset = 0; offset < t.words;) {
    const uint16_t* w = t.code + offset;
    const int32_t length = InstructionLengthWithin(w, t.code + t.words);
    if (length <= 0) return false;
    switch (CodeWordValue(w[0])) {
      case kOpJump:
      case kOpJumpIfFalse:
      case kOpJumpIfTrue:
      case kOpJumpAnd:
      case kOpJumpOr:
      case kOpGetCount: {
        const int32_t target = offset + 2 + CodeWordValue(w[1]);
        if (target >= 0 && target < t.words) t.isTarget[target] = true;
        break;
      }
      default:
        break;
    }
    offset += length;
  }
  return true;
}

void ResetTranslation(Translation& t) {
  for (int32_t k = 0; k < t.words; ++k) {
    t.instrAt[k] = -1;
    t.passesAt[k] = 0;
    t.depthAt[k] = -1;
    t.loopsAt[k] = -1;
  }
  t.depth = 0;
  t.reachable = true;
  t.statement = -1;
  t.lastProducer = -1;
  t.passes = 0;
  t.line = LineInfo{};
  t.pending = LineInfo{};
  t.mergeCount = 0;
  t.fixupCount = 0;
  t.loopCount = 0;
  t.maxDepth = 0;
  t.maxLoops = 0;
  t.nextTemp = kConstRegisters;
}

// Translates the counted loop whose getcount is at t.code. False when the
// loop holds anything else.
bool TranslateLoop(Translation& t) {
  LoopProgram& p = *t.program;
  const uint16_t* code = t.code;
  ResetTranslation(t);
  if (!FindJumpTargets(t)) return false;
  const int32_t back = t.words - 2;  // the loop's backward jump
  const int32_t outer = VariableEntry(t, CodeWordValue(code[3]));
  // The loop's own getcount: its statement, then the step.
  if (outer < 0 || !ArriveAt(t, 0) || !BeginStatement(t, 0) ||
      !AddNeed(t, kNeedScalarBlock, outer) || !AddFixup(t, t.exitOffset) ||
      !Emit(t, MakeInstr(kLLoopStep, Operand{kVariable, static_cast<int16_t>(outer)}))) {
    return false;
  }
  t.statement = -1;
  t.passes = 2;
  int32_t offset = 4;
  while (offset < back) {
    if (!ArriveAt(t, offset)) return false;
    int32_t length = 0;
    if (!t.reachable) {
      length = InstructionLengthWithin(code + offset, code + t.words);
      if (length <= 0) return false;
    } else {
      if (!TranslateInstruction(t, offset, &length)) return false;
      if (t.depth == 0) t.statement = -1;
    }
    offset += length;
  }
  if (offset != back || !ArriveAt(t, back)) return false;
  if (t.reachable) {
    if (t.depth != 0 || t.loopCount != 0) return false;
    ++t.passes;
    if (!TranslateJump(t, MakeInstr(kLJump), back + 2, 0)) return false;
  }
  if (t.mergeCount != 0) return false;
  const int32_t exitInstr = p.instrCount;
  if (!Emit(t, MakeInstr(kLExit, {}, {}, {}, t.exitOffset))) return false;
  for (int32_t k = 0; k < t.fixupCount; ++k) {
    const Fixup& f = t.fixups[k];
    int32_t target = -1;
    if (f.target == t.exitOffset) {
      target = exitInstr;
    } else if (f.target >= 0 && f.target < t.words) {
      target = t.instrAt[f.target];
    }
    if (target < 0) return false;
    p.instrs[f.instr].x = target;
  }
  for (int32_t s = 0; s < p.statementCount; ++s) {
    const Statement& st = p.statements[s];
    if (st.firstInstr < 0 || st.firstInstr >= p.instrCount) return false;
  }
  p.stackInts = 3 * (t.maxDepth + t.maxLoops);
  p.stackCells = 4 * t.maxDepth + 3 * t.maxLoops;
  return true;
}

LoopCache* Cache() {
  if (!tLoopCache) tLoopCache.reset(new (std::nothrow) LoopCache);
  return tLoopCache.get();
}

// The program for the loop at instr: from the cache when its words are
// still there, else translated into the next slot. Null when the loop's
// words do not have the form of a counted loop.
LoopProgram* ProgramFor(LoopCache& cache, const uint16_t* instr, const uint16_t* end) {
  for (LoopProgram& p : cache.programs) {
    if (p.code == instr && p.words > 0 && p.words <= end - instr &&
        std::memcmp(p.copy, instr, static_cast<size_t>(p.words) * 2) == 0) {
      return &p;
    }
  }
  // The loop's words: from the getcount through the backward jump that
  // stands just before the exit target.
  const int32_t words = 2 + CodeWordValue(instr[1]);
  if (words < 6 || words > kMaxRegionWords || words > end - instr ||
      CodeWordValue(instr[2]) != kOpSetVar || CodeWordValue(instr[words - 2]) != kOpJump ||
      words + CodeWordValue(instr[words - 1]) != 0) {
    return nullptr;
  }
  LoopProgram& p = cache.programs[cache.next];
  cache.next = (cache.next + 1) % kCachedPrograms;
  p.code = instr;
  p.words = words;
  p.instrCount = 0;
  p.statementCount = 0;
  p.needCount = 0;
  p.variableCount = 0;
  p.fieldCount = 0;
  p.constCount = 0;
  std::memcpy(p.copy, instr, static_cast<size_t>(words) * 2);
  Translation& t = cache.scratch;
  t.program = &p;
  t.code = instr;
  t.words = words;
  t.exitOffset = words;
  p.refused = !TranslateLoop(t);
  return &p;
}

// --- running -----------------------------------------------------------------------

// A variable as a run of the program finds it.
struct BoundVariable {
  double* cells = nullptr;  // the variable's block: descriptor cells, then data
  int32_t length = 0;       // cells of the block
  bool scalar = false;      // holds a real double scalar
  bool scalarBlock = false; // ... in a block of exactly its size
  bool matrix = false;      // holds a real double matrix
  int32_t numel = 0, rows = 0, cols = 0;
};

inline bool IsRealScalarRecord(const double* record) {
  int32_t w[3];
  std::memcpy(w, record, sizeof w);
  return w[0] == kFlagPlain && w[1] == 1 && w[2] == 1;
}

BoundVariable BindVariable(InterpreterContext* ctx, ScopeCache* scope, int32_t slot) {
  BoundVariable v;
  v.cells = LocalVarBlock(ctx, scope, slot, &v.length);
  if (v.cells == nullptr) return v;
  int32_t w[3];
  std::memcpy(w, v.cells, sizeof w);
  if (w[0] != kFlagPlain || w[1] < 0 || int64_t{w[1]} + 2 > v.length) return v;
  v.matrix = true;
  v.numel = w[1];
  v.cols = w[2];
  v.rows = v.cols > 0 ? v.numel / v.cols : 0;
  v.scalar = v.numel == 1 && v.cols == 1;
  v.scalarBlock = v.scalar && v.length == 3;
  return v;
}

// The record of a structure's field holding a real double scalar, or null.
double* BindField(const BoundVariable& v, KeyId key) {
  double* cells = v.cells;
  if (cells == nullptr) return nullptr;
  const ElementHeader root = ReadRecordHeader(cells);
  if (root.flags != kFlagContainer || root.aux != kContStruct || root.cells < 0 ||
      int64_t{root.cells} + kElementHeaderCells > v.length) {
    return nullptr;
  }
  const int64_t end = kElementHeaderCells + int64_t{root.cells};
  for (int64_t at = kElementHeaderCells; at + kElementHeaderCells <= end;) {
    const ElementHeader h = ReadRecordHeader(cells + at);
    if (h.cells < 0 || at + kElementHeaderCells + h.cells > end) return nullptr;
    if (h.key == key) return IsRealScalarRecord(cells + at) ? cells + at : nullptr;
    at += kElementHeaderCells + h.cells;
  }
  return nullptr;
}

bool IsRefused(const LoopRefusals& r, const uint16_t* instr) {
  for (int k = 0; k < LoopRefusals::kSize; ++k) {
    if (r.code[k] == instr && r.leaves[k] >= kLeavesBeforeRefusal) return true;
  }
  return false;
}

enum class Outcome { kRefused, kLeftEarly, kProgressed };

// Keeps count of the runs of the loop at instr that left within their first
// iteration, one after the other: a loop that always does is refused.
void NoteOutcome(LoopRefusals& r, const uint16_t* instr, Outcome outcome) {
  int slot = -1;
  for (int k = 0; k < LoopRefusals::kSize; ++k) {
    if (r.code[k] == instr) slot = k;
  }
  if (slot < 0) {
    if (outcome == Outcome::kProgressed) return;
    slot = r.next;
    r.next = (r.next + 1) % LoopRefusals::kSize;
    r.code[slot] = instr;
    r.leaves[slot] = 0;
  }
  switch (outcome) {
    case Outcome::kRefused: r.leaves[slot] = kLeavesBeforeRefusal; break;
    case Outcome::kLeftEarly: ++r.leaves[slot]; break;
    case Outcome::kProgressed: r.leaves[slot] = 0; break;
  }
}

// Whether the machine may run the loop from a program now: no debugger,
// profiler or trace wants to see its statements, and the loop state on top
// is a real [x e] or [x s e].
bool MayRunLoop(InterpreterContext* ctx) {
  if (ctx->breakpointCount > 0 || ctx->frameIndex < 0 || ctx->profilerActive != 0 ||
      ctx->tracedFunction != -1 || ctx->descTop < 3) {
    return false;
  }
  if (ctx->descBase[ctx->frameIndex + kFrDebugMode] != 0) return false;
  const int32_t* d = ctx->descBase + ctx->descTop - 3;
  return d[0] == kFlagPlain && (d[1] == 2 || d[1] == 3) && d[2] == d[1] && ctx->dataTop >= d[1];
}

bool NeedMet(const Need& need, const BoundVariable* vars, double* const* fields) {
  switch (need.kind) {
    case kNeedScalar: return vars[need.index].scalar;
    case kNeedScalarBlock: return vars[need.index].scalarBlock;
    case kNeedMatrix: return vars[need.index].matrix;
    default: return fields[need.index] != nullptr;
  }
}

// The element of a bound matrix that *a (and *b for two subscripts) name;
// null when they are not integers inside its size.
inline double* ElementCell(const BoundVariable& v, const Step& s) {
  int32_t i = 0;
  if (!DoubleToInt32Exact(*s.a, &i) || i < 1) return nullptr;
  if (s.y == 1) return i <= v.numel ? v.cells + 2 + (i - 1) : nullptr;
  int32_t j = 0;
  if (i > v.rows || !DoubleToInt32Exact(*s.b, &j) || j < 1 || j > v.cols) return nullptr;
  return v.cells + 2 + int64_t{i - 1} * v.cols + (j - 1);
}

}  // namespace

LoopRun RunScalarLoop(InterpreterContext* ctx, ScopeCache* scope, const uint16_t* instr,
                      const uint16_t** pc, int* pollCounter, LoopRefusals* refusals,
                      int* stopStatus) {
  if (IsRefused(*refusals, instr) || !MayRunLoop(ctx)) return LoopRun::kNotRun;
  const uint16_t* end = CodeAreaEnd(ctx, ctx->location.area);
  if (end == nullptr || instr >= end) return LoopRun::kNotRun;
  LoopCache* cache = Cache();
  if (cache == nullptr || cache->running) return LoopRun::kNotRun;
  const LoopProgram* program = ProgramFor(*cache, instr, end);
  if (program == nullptr || program->refused) {
    NoteOutcome(*refusals, instr, Outcome::kRefused);
    return LoopRun::kNotRun;
  }
  if (FreeDescriptorInts(ctx) < program->stackInts + kStackMargin ||
      FreeDataCells(ctx) < program->stackCells + kStackMargin) {
    return LoopRun::kNotRun;
  }

  // What the variables and fields hold now holds for the whole run.
  BoundVariable vars[kMaxVariables];
  for (int32_t k = 0; k < program->variableCount; ++k) {
    vars[k] = BindVariable(ctx, scope, program->variables[k]);
  }
  double* fields[kMaxFields];
  for (int32_t k = 0; k < program->fieldCount; ++k) {
    const FieldRef& f = program->fields[k];
    fields[k] = BindField(vars[f.variable], f.key);
  }
  double r[kRegisters];
  std::memcpy(r, program->consts, static_cast<size_t>(program->constCount) * sizeof(double));
  double scratch = 0.0;  // the cell of operands no statement that runs reads
  auto resolve = [&](const Operand& o) -> double* {
    switch (o.kind) {
      case kRegister: return r + o.index;
      case kVariable: return vars[o.index].scalar ? vars[o.index].cells + 2 : &scratch;
      case kField: return fields[o.index] != nullptr ? fields[o.index] + 2 : &scratch;
      default: return &scratch;
    }
  };
  Step* steps = cache->steps;
  for (int32_t k = 0; k < program->instrCount; ++k) {
    const LoopInstr& in = program->instrs[k];
    Step& s = steps[k];
    s.op = in.op;
    s.statement = in.statement;
    s.x = in.x;
    s.y = in.y;
    s.z = in.z;
    s.d = resolve(in.d);
    s.a = resolve(in.a);
    s.b = resolve(in.b);
  }
  // A statement whose variables or fields hold anything else leaves.
  for (int32_t k = 0; k < program->statementCount; ++k) {
    const Statement& st = program->statements[k];
    for (int32_t n = st.firstNeed; n < st.firstNeed + st.needCount; ++n) {
      if (!NeedMet(program->needs[n], vars, fields)) {
        steps[st.firstInstr].op = kLLeave;
        steps[st.firstInstr].statement = k;
        break;
      }
    }
  }

  cache->running = true;
  const Step* step = steps;
  int32_t resume = 0;  // code offset where the machine goes on
  int32_t statement = -1;  // the statement left at, -1 none
  bool lineSeen = false;
  int32_t line = 0, function = 0;
  int poll = *pollCounter;
  int status = 0;
  bool stopped = false;
  bool iterated = false;  // a backward jump was taken
  for (;;) {
    const Step& s = *step++;
    switch (s.op) {
      case kLMove: *s.d = *s.a; continue;
      case kLPlus: *s.d = *s.a + *s.b; continue;
      case kLMinus: *s.d = *s.a - *s.b; continue;
      case kLTimes: *s.d = *s.a * *s.b; continue;
      case kLDivide: *s.d = *s.a / *s.b; continue;
      case kLNegate: *s.d = -*s.a; continue;
      case kLAbs: *s.d = std::fabs(*s.a); continue;
      case kLSqrt:
        if (*s.a < 0) {  // the result would be complex
          statement = s.statement;
          goto done;
        }
        *s.d = std::sqrt(*s.a);
        continue;
      case kLLess: *s.d = *s.a < *s.b ? 1.0 : 0.0; continue;
      case kLGreater: *s.d = *s.a > *s.b ? 1.0 : 0.0; continue;
      case kLLessEqual: *s.d = *s.a <= *s.b ? 1.0 : 0.0; continue;
      case kLGreaterEqual: *s.d = *s.a >= *s.b ? 1.0 : 0.0; continue;
      case kLEqual: *s.d = *s.a == *s.b ? 1.0 : 0.0; continue;
      case kLNotEqual: *s.d = *s.a != *s.b ? 1.0 : 0.0; continue;
      case kLLoadElement: {
        const double* e = ElementCell(vars[s.x], s);
        if (e == nullptr) {
          statement = s.statement;
          goto done;
        }
        *s.d = *e;
        continue;
      }
      case kLStoreElement: {
        double* e = ElementCell(vars[s.x], s);
        if (e == nullptr) {
          statement = s.statement;
          goto done;
        }
        *e = *s.d;
        continue;
      }
      case kLJump:
        if (s.y > 0) {
          // A backward jump: the poll falls due here.
          iterated = true;
          poll += s.y;
          if (poll > kPollInterval + 1) {
            poll = 0;
            status = PollInterrupts(ctx);
            if (status != 0 || ctx->pendingCallCount > 0) {
              stopped = status != 0;
              resume = s.z;
              goto done;
            }
          }
        }
        step = steps + s.x;
        continue;
      case kLJumpIfFalse:
        if (!(*s.a != 0)) step = steps + s.x;
        continue;
      case kLJumpIfTrue:
        if (*s.a != 0) step = steps + s.x;
        continue;
      case kLLine:
        lineSeen = true;
        line = s.x;
        function = s.y;
        continue;
      case kLPushLoop: {
        const int32_t n = s.y;
        double* data = ctx->dataBase + ctx->dataTop;
        data[0] = *s.a;
        data[1] = *s.b;
        if (n == 3) data[2] = *s.d;
        int32_t* d = ctx->descBase + ctx->descTop;
        d[0] = kFlagPlain;
        d[1] = n;
        d[2] = n;
        ctx->descTop += 3;
        ctx->dataTop += n;
        continue;
      }
      case kLLoopStep: {
        const int32_t n = ctx->descBase[ctx->descTop - 2];
        double* st = ctx->dataBase + ctx->dataTop - n;
        const double x = st[0];
        double increment = 1.0;
        bool more = false;
        if (n == 2) {
          more = x <= st[1];
        } else {
          increment = st[1];
          const double e = st[2];
          more = increment > 0                                ? x <= e
                 : (increment < 0 || increment != increment) ? x >= e
                                                               : false;
        }
        if (!more) {
          step = steps + s.x;
          continue;
        }
        st[0] = x + increment;
        *s.d = x;
        continue;
      }
      case kLPopLoop: {
        const int32_t n = ctx->descBase[ctx->descTop - 2];
        ctx->descTop -= 3;
        ctx->dataTop -= n;
        continue;
      }
      case kLExit:
        resume = s.x;
        goto done;
      default:  // kLLeave
        statement = s.statement;
        goto done;
    }
  }

done:
  cache->running = false;
  *pollCounter = poll;
  if (statement >= 0) {
    const Statement& st = program->statements[statement];
    resume = st.offset;
    if (st.lineKnown) {
      lineSeen = true;
      line = st.line;
      function = st.function;
    }
  }
  NoteOutcome(*refusals, instr,
              statement >= 0 && !iterated ? Outcome::kLeftEarly : Outcome::kProgressed);
  if (lineSeen) {
    int32_t* frame = ctx->descBase + ctx->frameIndex;
    frame[kFrLine] = line;
    frame[kFrFunction] = function;
  }
  if (stopped) {
    *stopStatus = status;
    *pc = instr + resume;
    return LoopRun::kStopped;
  }
  // Leaving at the getcount itself: the machine runs it (a program that
  // left there again would make no progress).
  if (resume == 0) return LoopRun::kNotRun;
  *pc = instr + resume;
  return LoopRun::kRan;
}

}  // namespace kx
