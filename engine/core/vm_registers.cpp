// Scalar code run from register programs: counted loops of scalar
// statements, and calls of pure scalar functions.
//
// A counted for loop whose body is made only of scalar statements -- real
// double scalars in local variables, literals, arithmetic, comparisons and
// branches, elements of real double matrices read and written through
// scalar subscripts, scalar fields of structures, nested counted and while
// loops, calls of pure scalar functions -- is translated once into a small
// register program, which then runs without dispatching instructions or
// moving values between the variables and the stacks.
//
// A user function whose code only computes with its own variables --
// literals, arithmetic, comparisons, branches, counted and while loops,
// calls of such functions, its first output assigned on every way to its
// end -- has no effect but its result. Called with real double scalars for
// all its inputs and asked for one result, it runs from its register
// program without frames, variable blocks or value stacks, and so do the
// calls it makes.
//
// Programs depend only on code words: each is cached, keyed by the address
// of its code (a loop's getcount, a function's header), together with a
// copy of the words, and is used only while the words at that address are
// the same, so code that moved, was discarded or was compiled anew is
// translated again. The cache lives outside the memory block and never
// enters a context image.
//
// Every statement keeps the meaning of its instructions. A run of a loop
// program first looks at the variables and fields the program uses; as the
// program itself only ever stores real double scalars into them, in place,
// what it finds holds for the whole run. A statement that would find
// anything else -- a variable of another class or size, an unset variable,
// a missing field -- is replaced for the run by a leave: the program stops
// at the statement's first instruction, with the stacks as the instructions
// expect them there (the states of the enclosing loops and nothing else),
// and the machine runs the statement itself, with its errors, messages and
// traceback. The same happens when a value decides it (an index that is not
// an integer or lies outside the array, a square root of a negative
// number). A statement stores only at its end, so a statement that leaves
// has changed nothing. A function program that meets such a value, or
// recurses deeper than the stacks would allow the machine, or finds a
// deferred call waiting, gives the whole call up; nothing has changed, and
// the machine makes the call itself. Statement information, the break poll
// and the sandbox budget are kept as the instructions keep them.
//
// Nothing here allocates in the memory block, calls a builtin or enters a
// frame; variable blocks are written in place only where they already hold
// a value of the size stored, so no block moves while a program runs.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/builtins.h"
#include "engine/core/bytecode.h"
#include "engine/core/containers.h"
#include "engine/math/elementary.h"
#include "engine/core/frames.h"
#include "engine/core/numconv.h"
#include "engine/core/push.h"
#include "engine/core/sandbox.h"
#include "engine/core/value.h"
#include "engine/core/vm_internal.h"
#include "engine/frontend/lookup.h"
#include "engine/array/real_rules.h"

namespace kx {

namespace {

// Limits of a program; code beyond them runs one instruction at a time.
constexpr int32_t kMaxRegionWords = 4096;
constexpr int32_t kMaxInstrs = 1024;
constexpr int32_t kMaxStatements = 512;
constexpr int32_t kMaxNeeds = 2048;
constexpr int32_t kConstRegisters = 96;  // registers 0-95 hold the literals
constexpr int32_t kRegisters = 256;
constexpr int32_t kMaxVariables = 64;
constexpr int32_t kMaxFields = 32;
constexpr int32_t kMaxCallees = 16;
constexpr int32_t kMaxBuiltinUses = 8;
constexpr int32_t kMaxInputs = 16;
constexpr int32_t kMaxOpenLoops = 8;
constexpr int32_t kMaxDepth = 24;  // values a statement keeps on the stack at once
constexpr int32_t kMaxMerges = 32;
constexpr int32_t kMaxFixups = 512;
constexpr int32_t kCachedPrograms = 24;
// Room left on the stacks beyond what the instructions themselves push,
// for the work space of the operations they call.
constexpr int32_t kStackMargin = 256;
// Function calls: registers and frames of the calls in progress.
constexpr int32_t kCallRegisters = 1 << 17;
constexpr int32_t kMaxCallDepth = 1 << 14;

enum RegisterOp : uint8_t {
  kOpMove,  // d = a
  kOpAdd,   // d = a + b, and so on
  kOpSubtract,
  kOpMultiply,
  kOpDivide,
  kOpNegate,  // d = -a
  kOpAbsolute,
  kOpSquareRoot,  // d = sqrt(a) when a is not negative
  kOpLess,        // d = a < b as 1 or 0, and so on
  kOpGreater,
  kOpLessEqual,
  kOpGreaterEqual,
  kOpEqual,
  kOpNotEqual,
  kOpRemainder,  // d = rem(a, b)
  kOpModulus,    // d = mod(a, b)
  kOpRoundDown,  // d = floor(a), and so on
  kOpRoundUp,
  kOpTruncate,
  kOpRoundHalf,
  kOpExponential,
  kOpLogarithm,  // d = log(a) when a is not negative
  kOpSine,
  kOpCosine,
  kOpElementPower,  // d = a .^ b when the result is real
  kOpScalarPower,   // d = a ^ b when the result is real
  kOpGoto,         // to instruction x; y > 0: a backward jump worth y passes, to code offset z
  kOpGotoStep,     // kOpGoto backward to the loop step at x, which it runs
  kOpGotoStepBy,   // the same for a loop state with an increment (a loop program's)
  kOpGotoIfFalse,  // to instruction x when a is zero
  kOpGotoIfTrue,   // to instruction x when a is not zero (NaN is not zero)
  kOpCallPure,     // d = callee x of y arguments from a, a + 1, ...
  // Loop programs.
  kOpLoadElement,   // d = variable x (a), or (a, b) when y is 2
  kOpStoreElement,  // variable x (a), or (a, b) when y is 2, = d
  kOpLine,          // statement information: line x of function y
  kOpPushLoop,      // pushes the loop state [a b] (y 2) or [a b d] (y 3)
  kOpLoopStep,      // the next value of the loop on top into d; to instruction x when done;
                    // y: the state's cells (0 for the outer loop: found by a run)
  kOpLoopStepBy,    // the same for a state with an increment
  kOpPopLoop,       // drops the loop state on top
  kOpExit,          // leaves the loop for code offset x
  kOpLeave,         // the statement cannot run here: the machine runs it
  // Function programs.
  kOpStartLoop,  // registers d, d + 1, d + 2 = a, 1 (y 2) or a, b, x (y 3)
  kOpStepLoop,   // the next value of the loop in d, d + 1, d + 2 into a; to x when done
  kOpReturn,     // the result is a
};

// Where an operand lives: a register (a literal, a statement's value, a
// function's variable), a variable's data cell or a field's data cell.
enum OperandKind : uint8_t { kNoOperand, kRegister, kVariable, kField };

// The cache's tables are plain records without initializers, so that a
// run touches only the memory it uses. Operand{} is no operand.
struct Operand {
  uint8_t kind;
  int16_t index;
};

bool SameOperand(const Operand& a, const Operand& b) {
  return a.kind == b.kind && a.index == b.index;
}

struct Instr {
  uint8_t op;
  Operand d, a, b;
  int32_t x, y, z;
  int32_t statement;
  // A jump of a loop program taken sets the statement information in force
  // (line -1: it does not change it).
  int32_t line, function;
};

// A function program's instruction: registers of the call's frame.
struct CallInstr {
  uint8_t op;
  uint16_t d, a, b;
  int32_t x, y;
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

// A place where a loop program may leave: a statement's first instruction.
struct Statement {
  int32_t offset;      // code offset of its first instruction
  int32_t firstInstr;  // its first instruction in the program
  int32_t firstNeed;
  int32_t needCount;
  bool lineKnown;      // the statement information in force there
  int32_t line;
  int32_t function;
};

struct FieldRef {
  int32_t variable;  // index in the program's variables
  KeyId key;
};

struct Callee {
  KeyId key;
  int32_t nargin;
};

// A builtin call run inline: the record it found when translated.
struct BuiltinUse {
  int32_t number;
  BuiltinHandler handler;
};

struct Program {
  const uint16_t* code = nullptr;  // a loop's getcount, or a function's header
  int32_t words = 0;               // code words the program was made from
  bool function = false;
  bool refused = false;  // the code cannot be translated
  uint32_t stamp = 0;    // the run that last used (and linked) the program
  int32_t instrCount = 0;
  int32_t constCount = 0;
  int32_t calleeCount = 0;
  int32_t builtinCount = 0;
  // Loop programs.
  int32_t statementCount = 0;
  int32_t needCount = 0;
  int32_t variableCount = 0;
  int32_t fieldCount = 0;
  int32_t stackInts = 0;   // descriptor ints the instructions push at most
  int32_t stackCells = 0;  // data cells they push at most
  // Function programs.
  int32_t scope = 0;          // the function's library, where its calls resolve
  int32_t inputCount = 0;     // input words of its header
  int32_t frameRegisters = 0;  // registers of one call
  int32_t frameInts = 0;      // descriptor ints a call of it takes on the machine
  int32_t callPasses = 0;     // loop-head passes of its instructions, once each
  // Tables, filled as far as the counts say.
  Instr instrs[kMaxInstrs];
  double consts[kConstRegisters];
  Callee callees[kMaxCallees];
  BuiltinUse builtins[kMaxBuiltinUses];
  Program* links[kMaxCallees];  // the callees' programs, for the current run
  Statement statements[kMaxStatements];
  Need needs[kMaxNeeds];
  int32_t variables[kMaxVariables];  // frame slot of each variable
  FieldRef fields[kMaxFields];
  int16_t inputRegisters[kMaxInputs];  // the register of each input, -1 for "~"
  CallInstr calls[kMaxInstrs];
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
  Operand operand = {};
  uint8_t kind = kNumber;
  int32_t variable = -1;  // references: index in the program's variables
  int32_t field = -1;     // field references: index in the program's fields
};

// The stack that forward jumps bring to their target.
struct Merge {
  int32_t target = -1;
  int32_t depth = 0;
  int32_t loops = 0;
  uint64_t assigned = 0;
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

// Register layout of a function program while it is translated: literals,
// variables, loop states, then the values of one statement. The literals
// and loop states are packed afterwards.
constexpr int32_t kLoopStateRegisters = 3 * kMaxOpenLoops;

struct Translation {
  InterpreterContext* ctx = nullptr;  // where builtin numbers are looked up
  Program* program = nullptr;
  const uint16_t* code = nullptr;
  int32_t words = 0;       // words that may be read from code
  int32_t exitOffset = 0;  // loops: the loop's exit; functions: -1
  bool function = false;
  int32_t variableCount = 0;   // functions: variables of the header
  uint64_t assigned = 0;       // functions: variables assigned on every way here
  int32_t instrAt[kMaxRegionWords];  // first instruction made for a code offset, or -1
  int32_t passesAt[kMaxRegionWords];
  int8_t depthAt[kMaxRegionWords];
  int8_t loopsAt[kMaxRegionWords];
  bool isTarget[kMaxRegionWords];  // some jump lands there (loops)
  StackValue stack[kMaxDepth];
  int32_t depth = 0;
  bool reachable = true;
  int32_t firstTemp = kConstRegisters;
  int32_t nextTemp = kConstRegisters;
  int32_t maxTemp = kConstRegisters;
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

// A loop program's instruction with its operands resolved for one run.
struct Step {
  uint8_t op;
  int32_t statement;
  int32_t x, y, z;
  int32_t line, function;
  double* d;
  const double* a;
  const double* b;
};

struct CallFrame {
  const Program* program;
  const CallInstr* next;
  double* registers;
  uint16_t result;
};

struct RegisterCache {
  Program programs[kCachedPrograms];
  int32_t next = 0;
  uint32_t stamp = 0;
  bool running = false;  // a program is running (a nested run uses none)
  Translation scratch;
  Step steps[kMaxInstrs];
  double callRegisters[kCallRegisters];
  CallFrame callFrames[kMaxCallDepth];
};

thread_local std::unique_ptr<RegisterCache> tCache;

RegisterCache* Cache() {
  if (!tCache) tCache.reset(new (std::nothrow) RegisterCache);
  return tCache.get();
}

bool Emit(Translation& t, const Instr& instr) {
  Program& p = *t.program;
  if (p.instrCount >= kMaxInstrs) return false;
  p.instrs[p.instrCount] = instr;
  p.instrs[p.instrCount].statement = t.statement;
  ++p.instrCount;
  t.lastProducer = -1;
  return true;
}

Instr MakeInstr(uint8_t op, Operand d = {}, Operand a = {}, Operand b = {}, int32_t x = 0,
                int32_t y = 0, int32_t z = 0) {
  Instr i;
  i.op = op;
  i.d = d;
  i.a = a;
  i.b = b;
  i.x = x;
  i.y = y;
  i.z = z;
  i.statement = -1;
  i.line = -1;
  i.function = 0;
  return i;
}

Operand RegisterOperand(int32_t index) { return Operand{kRegister, static_cast<int16_t>(index)}; }

// The index of item in items (same tells equal ones), added when absent;
// -1 when the table is full.
template <typename T, typename Same>
int32_t EntryOf(T* items, int32_t* count, int32_t limit, const T& item, Same same) {
  for (int32_t k = 0; k < *count; ++k) {
    if (same(items[k], item)) return k;
  }
  if (*count >= limit) return -1;
  items[*count] = item;
  return (*count)++;
}

int32_t VariableEntry(Translation& t, int32_t slot) {
  Program& p = *t.program;
  if (slot < 0) return -1;
  return EntryOf(p.variables, &p.variableCount, kMaxVariables, slot,
                 [](int32_t a, int32_t b) { return a == b; });
}

int32_t FieldEntry(Translation& t, int32_t variable, KeyId key) {
  Program& p = *t.program;
  return EntryOf(p.fields, &p.fieldCount, kMaxFields, FieldRef{variable, key},
                 [](const FieldRef& a, const FieldRef& b) {
                   return a.variable == b.variable && a.key == b.key;
                 });
}

int32_t CalleeEntry(Translation& t, KeyId key, int32_t nargin) {
  Program& p = *t.program;
  return EntryOf(p.callees, &p.calleeCount, kMaxCallees, Callee{key, nargin},
                 [](const Callee& a, const Callee& b) {
                   return a.key == b.key && a.nargin == b.nargin;
                 });
}

// A literal's register; literals are told apart by their bits (0 and -0).
Operand ConstOperand(Translation& t, double value) {
  Program& p = *t.program;
  const int32_t k = EntryOf(p.consts, &p.constCount, kConstRegisters, value, [](double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  });
  return k < 0 ? Operand{} : RegisterOperand(k);
}

Operand NewTemp(Translation& t) {
  if (t.nextTemp >= kRegisters) return Operand{};
  if (t.nextTemp + 1 > t.maxTemp) t.maxTemp = t.nextTemp + 1;
  return RegisterOperand(t.nextTemp++);
}

bool IsTemp(const Translation& t, const Operand& o) {
  return o.kind == kRegister && o.index >= t.firstTemp;
}

// A function's variable v as an operand.
Operand VariableRegister(int32_t v) { return RegisterOperand(kConstRegisters + v); }

bool AddNeed(Translation& t, uint8_t kind, int32_t index) {
  Program& p = *t.program;
  if (t.function) return true;  // a function's variables are its own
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
// instruction is where a loop program leaves to when the statement cannot
// run.
bool BeginStatement(Translation& t, int32_t offset) {
  if (t.depth != 0 || t.statement >= 0) return true;
  t.nextTemp = t.firstTemp;
  Program& p = *t.program;
  if (p.statementCount >= kMaxStatements) return false;
  t.statement = p.statementCount++;
  Statement& s = p.statements[t.statement];
  s = Statement{};
  s.firstInstr = -1;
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
  return Emit(t, MakeInstr(kOpLine, {}, {}, {}, t.pending.line, t.pending.function));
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
  if (m.depth != t.depth) return false;
  if (m.loops != t.loopCount) {
    // A function leaves loops by its returns: their states are registers
    // that the code after the jump's target does not read.
    if (!t.function || m.depth != 0) return false;
    if (t.loopCount < m.loops) m.loops = t.loopCount;
  }
  for (int32_t i = 0; i < m.depth; ++i) {
    for (int32_t j = 0; j < t.depth; ++j) {
      if (j != i && SameOperand(t.stack[j].operand, m.values[i].operand)) return false;
    }
  }
  for (int32_t i = 0; i < t.depth; ++i) {
    const StackValue& v = t.stack[i];
    if (v.kind != kNumber && v.kind != kCondition) return false;
    if (!SameOperand(v.operand, m.values[i].operand) &&
        (!NoteRead(t, v.operand) || !Emit(t, MakeInstr(kOpMove, m.values[i].operand, v.operand)))) {
      return false;
    }
    if (v.kind != m.values[i].kind) m.values[i].kind = kCondition;
  }
  m.assigned &= t.assigned;
  return true;
}

bool AddFixup(Translation& t, int32_t target) {
  if (t.fixupCount >= kMaxFixups) return false;
  t.fixups[t.fixupCount++] = Fixup{t.program->instrCount, target};
  return true;
}

// A jump instruction (instr) from the offset after the jump's code to the
// code offset target. The jump carries the statement information seen
// since the last jump to where it lands; an unconditional one ends the
// block that saw it.
bool TranslateJump(Translation& t, Instr instr, int32_t from, int32_t target) {
  if (t.pending.valid) {
    instr.line = t.pending.line;
    instr.function = t.pending.function;
    if (instr.op == kOpGoto) t.pending.valid = false;
  }
  if (target == t.exitOffset) {
    // Out of the loop (break): only from the loop's own level.
    if (t.depth != 0 || t.loopCount != 0) return false;
    return AddFixup(t, target) && Emit(t, instr);
  }
  if (target < 0 || target >= t.words) return false;
  if (target < from) {
    // Backward, unconditionally (where the poll falls due), to a translated
    // instruction with the same stacks.
    if (instr.op != kOpGoto || t.instrAt[target] < 0 || t.depthAt[target] != 0 ||
        t.depth != 0 || t.loopsAt[target] != t.loopCount) {
      return false;
    }
    instr.x = t.instrAt[target];
    instr.y = t.passes - t.passesAt[target] + 1;
    instr.z = target;
    const uint8_t at = t.program->instrs[instr.x].op;
    if (instr.op == kOpGoto && (at == kOpLoopStep || at == kOpStepLoop)) instr.op = kOpGotoStep;
    return Emit(t, instr);
  }
  // Forward: the stack travels with the jump, in temporaries.
  for (int32_t i = 0; i < t.depth; ++i) {
    StackValue& v = t.stack[i];
    if (v.kind != kNumber && v.kind != kCondition) return false;
    if (!IsTemp(t, v.operand)) {
      const Operand temp = NewTemp(t);
      if (temp.kind == kNoOperand || !NoteRead(t, v.operand) ||
          !Emit(t, MakeInstr(kOpMove, temp, v.operand))) {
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
    m->assigned = t.assigned;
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
    t.assigned = m->assigned;
    t.reachable = true;
    t.lastProducer = -1;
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
  Program& p = *t.program;
  if (t.lastProducer == p.instrCount - 1 && t.lastProducer >= 0 &&
      SameOperand(p.instrs[t.lastProducer].d, v.operand)) {
    p.instrs[t.lastProducer].d = target;
    t.lastProducer = -1;
    return true;
  }
  if (!NoteRead(t, v.operand)) return false;
  return Emit(t, MakeInstr(kOpMove, target, v.operand));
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

// A call of a user function by name, [-call][key][nargin][nargout], whose
// one result is used: the arguments go to consecutive registers.
bool TranslateCall(Translation& t, const uint16_t* w) {
  const KeyId key = CodeWordValue(w[1]);
  const int32_t nargin = CodeWordValue(w[2]);
  if (CodeWordValue(w[3]) != 1 || nargin < 0 || nargin > kMaxInputs || t.depth < nargin) {
    return false;
  }
  const int32_t callee = CalleeEntry(t, key, nargin);
  if (callee < 0) return false;
  const int32_t first = t.nextTemp;
  for (int32_t k = 0; k < nargin; ++k) {
    const StackValue& v = t.stack[t.depth - nargin + k];
    const Operand temp = NewTemp(t);
    if (v.kind != kNumber || temp.kind == kNoOperand || !NoteRead(t, v.operand) ||
        !Emit(t, MakeInstr(kOpMove, temp, v.operand))) {
      return false;
    }
  }
  t.depth -= nargin;
  const Operand result = NewTemp(t);
  if (result.kind == kNoOperand ||
      !Emit(t, MakeInstr(kOpCallPure, result, RegisterOperand(first), {}, callee, nargin))) {
    return false;
  }
  t.lastProducer = t.program->instrCount - 1;
  return PushOperand(t, result, kNumber);
}

// An inner counted loop: [makevec n] [getcount d] [setvar v] at offset.
bool TranslateInnerLoop(Translation& t, int32_t offset, int32_t n) {
  const uint16_t* w = t.code + offset;
  if (t.depth != n || offset + 6 > t.words || CodeWordValue(w[2]) != kOpGetCount ||
      CodeWordValue(w[4]) != kOpSetVar || t.loopCount >= kMaxOpenLoops) {
    return false;
  }
  Operand bounds[3] = {};
  for (int32_t k = n - 1; k >= 0; --k) {
    StackValue v;
    if (!PopNumber(t, &v) || !NoteRead(t, v.operand)) return false;
    bounds[k] = v.operand;
  }
  ++t.passes;
  const int32_t slot = CodeWordValue(w[5]);
  const Operand state = RegisterOperand(kConstRegisters + t.variableCount + 3 * t.loopCount);
  if (t.function) {
    if (!Emit(t, MakeInstr(kOpStartLoop, state, bounds[0], bounds[1], 0, n, bounds[2].index))) {
      return false;
    }
  } else if (!Emit(t, MakeInstr(kOpPushLoop, bounds[2], bounds[0], bounds[1], 0, n))) {
    return false;
  }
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
  Operand target;
  if (t.function) {
    if (slot < 0 || slot >= t.variableCount) return false;
    target = VariableRegister(slot);
  } else {
    const int32_t variable = VariableEntry(t, slot);
    if (variable < 0) return false;
    target = Operand{kVariable, static_cast<int16_t>(variable)};
  }
  if (!ArriveAt(t, getcount) || !BeginStatement(t, getcount) ||
      (target.kind == kVariable && !AddNeed(t, kNeedScalarBlock, target.index))) {
    return false;
  }
  t.loops[t.loopCount++] = OpenLoop{getcount, exit};
  if (t.loopCount > t.maxLoops) t.maxLoops = t.loopCount;
  t.loopsAt[getcount] = static_cast<int8_t>(t.loopCount);  // its back jump keeps its state
  t.passes += 2;
  // The exit brings the stacks of the loop's level, its state still on top
  // (and the loop variable as it was before the loop).
  const Instr step = t.function ? MakeInstr(kOpStepLoop, state, target)
                                : MakeInstr(kOpLoopStep, target, {}, {}, 0, n);
  if (!TranslateJump(t, step, getcount + 4, exit)) return false;
  if (t.function) t.assigned |= uint64_t{1} << slot;
  t.statement = -1;
  return true;
}

// Operations on real double scalars: the machine's opcode, the register
// operation, one or two operands (two taken in the other order: swap), and
// the kind of the value made.
struct ValueOperation {
  int32_t opcode;
  uint8_t op;
  uint8_t operands;
  bool swap;
  uint8_t kind;
};

constexpr ValueOperation kValueOperations[] = {
    {kOpPlus, kOpAdd, 2, false, kNumber},
    {kOpMinus, kOpSubtract, 2, false, kNumber},
    {kOpTimes, kOpMultiply, 2, false, kNumber},
    {kOpMTimes, kOpMultiply, 2, false, kNumber},
    {kOpRDivide, kOpDivide, 2, false, kNumber},
    {kOpMRDivide, kOpDivide, 2, false, kNumber},
    {kOpLDivide, kOpDivide, 2, true, kNumber},
    {kOpMLDivide, kOpDivide, 2, true, kNumber},
    {kOpRem, kOpRemainder, 2, false, kNumber},
    {kOpMod, kOpModulus, 2, false, kNumber},
    {kOpPower, kOpElementPower, 2, false, kNumber},
    {kOpMPower, kOpScalarPower, 2, false, kNumber},
    {kOpLt, kOpLess, 2, false, kCondition},
    {kOpGt, kOpGreater, 2, false, kCondition},
    {kOpLe, kOpLessEqual, 2, false, kCondition},
    {kOpGe, kOpGreaterEqual, 2, false, kCondition},
    {kOpEq, kOpEqual, 2, false, kCondition},
    {kOpNe, kOpNotEqual, 2, false, kCondition},
    {kOpUMinus, kOpNegate, 1, false, kNumber},
    {kOpAbs, kOpAbsolute, 1, false, kNumber},
    {kOpSqrt, kOpSquareRoot, 1, false, kNumber},
    {kOpFloor, kOpRoundDown, 1, false, kNumber},
    {kOpCeil, kOpRoundUp, 1, false, kNumber},
    {kOpFix, kOpTruncate, 1, false, kNumber},
    {kOpRound, kOpRoundHalf, 1, false, kNumber},
    {kOpExp, kOpExponential, 1, false, kNumber},
    {kOpLog, kOpLogarithm, 1, false, kNumber},
    {kOpSin, kOpSine, 1, false, kNumber},
    {kOpCos, kOpCosine, 1, false, kNumber},
};

const ValueOperation* ValueOperationOf(int32_t opcode) {
  for (const ValueOperation& v : kValueOperations) {
    if (v.opcode == opcode) return &v;
  }
  return nullptr;
}

// A library builtin called with two scalars for one result, when its
// handler is declared to compute machine arithmetic on them. The
// record found is kept with the program, which is used only while the
// same number finds the same handler.
bool TranslateScalarBuiltin(Translation& t, const uint16_t* w) {
  const int32_t number = CodeWordValue(w[0]) - kFirstBuiltinOpcode;
  if (t.ctx == nullptr || CodeWordValue(w[1]) != 2 || CodeWordValue(w[2]) != 1) return false;
  const BuiltinRecord* record = BuiltinRecordByNumber(t.ctx, number);
  if (record == nullptr || !IsBuiltinAllowedInRestrictedFrame(t.ctx, number)) return false;
  const BuiltinHandler handler = record->handler.function;
  const ScalarArithmeticForm form = ScalarArithmeticFormOf(handler);
  if (form == kScalarFormNone) return false;
  Program& p = *t.program;
  int32_t use = 0;
  while (use < p.builtinCount && p.builtins[use].number != number) ++use;
  if (use == p.builtinCount) {
    if (p.builtinCount >= kMaxBuiltinUses) return false;
    p.builtins[p.builtinCount++] = BuiltinUse{number, handler};
  }
  ++t.passes;
  if (form == kScalarFormProduct) return Binary(t, kOpMultiply, false, kNumber);
  return Binary(t, kOpDivide, form == kScalarFormLeftQuotient, kNumber);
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
      // A function's statement information belongs to frames it never
      // makes: only a loop's is kept.
      if (!t.function) {
        t.line = LineInfo{true, CodeWordValue(w[2]), CodeWordValue(w[1])};
        t.pending = t.line;
      }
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
      const int32_t slot = CodeWordValue(w[1]);
      if (t.function) {
        // Only a variable assigned on every way here: the machine would
        // find an unset one.
        if (slot < 0 || slot >= t.variableCount || !((t.assigned >> slot) & 1)) return false;
        return PushOperand(t, VariableRegister(slot), kNumber);
      }
      const int32_t variable = VariableEntry(t, slot);
      if (variable < 0) return false;
      return PushOperand(t, Operand{kVariable, static_cast<int16_t>(variable)}, kNumber);
    }
    case kOpSetVar: {
      ++t.passes;
      const int32_t slot = CodeWordValue(w[1]);
      if (t.function) {
        if (slot < 0 || slot >= t.variableCount || !StoreTop(t, VariableRegister(slot))) {
          return false;
        }
        t.assigned |= uint64_t{1} << slot;
        return true;
      }
      const int32_t variable = VariableEntry(t, slot);
      if (variable < 0 || !AddNeed(t, kNeedScalarBlock, variable)) return false;
      return StoreTop(t, Operand{kVariable, static_cast<int16_t>(variable)});
    }
    case kOpUPlus:
      ++t.passes;
      return t.depth > 0 && t.stack[t.depth - 1].kind == kNumber;
    case kOpJump: {
      const int32_t target = offset + 2 + CodeWordValue(w[1]);
      if (target < offset + 2) ++t.passes;  // a backward jump passes the loop head
      if (!TranslateJump(t, MakeInstr(kOpGoto), offset + 2, target)) return false;
      t.reachable = false;
      return true;
    }
    case kOpJumpIfFalse:
    case kOpJumpIfTrue: {
      ++t.passes;
      StackValue v;
      if (!PopTestable(t, &v) || !NoteRead(t, v.operand)) return false;
      const int32_t target = offset + 2 + CodeWordValue(w[1]);
      const uint8_t jump = op == kOpJumpIfFalse ? kOpGotoIfFalse : kOpGotoIfTrue;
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
      const uint8_t jump = op == kOpJumpAnd ? kOpGotoIfFalse : kOpGotoIfTrue;
      if (!TranslateJump(t, MakeInstr(jump, {}, v.operand), offset + 2, target)) return false;
      --t.depth;
      return true;
    }
    case kOpCall:
      ++t.passes;
      return TranslateCall(t, w);
    case kOpRet: {
      // A function's end: its first output must be assigned on every way.
      if (!t.function || t.depth != 0 || !(t.assigned & 1)) return false;
      if (!Emit(t, MakeInstr(kOpReturn, {}, VariableRegister(0)))) return false;
      t.reachable = false;
      return true;
    }
    case kOpPushVarRefGet:
    case kOpPushVarRefSet: {
      if (t.function || !BeginStatement(t, offset)) return false;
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
      Operand subs[2] = {};
      StackValue ref;
      if (CodeWordValue(w[2]) != 0 || CodeWordValue(w[3]) != 1 || !PopSubscripts(t, n, subs) ||
          !Pop(t, &ref) || ref.kind != kReadRef || !AddNeed(t, kNeedMatrix, ref.variable)) {
        return false;
      }
      const Operand d = NewTemp(t);
      if (d.kind == kNoOperand ||
          !Emit(t, MakeInstr(kOpLoadElement, d, subs[0], subs[1], ref.variable, n))) {
        return false;
      }
      t.lastProducer = t.program->instrCount - 1;
      return PushOperand(t, d, kNumber);
    }
    case kOpSetVarIndFromRef: {
      ++t.passes;
      const int32_t n = CodeWordValue(w[1]);
      Operand subs[2] = {};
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
      return Emit(t, MakeInstr(kOpStoreElement, v.operand, subs[0], subs[1], ref.variable, n));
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
      return t.function || Emit(t, MakeInstr(kOpPopLoop));
    }
    default: {
      if (op >= kFirstBuiltinOpcode) return TranslateScalarBuiltin(t, w);
      const ValueOperation* v = ValueOperationOf(op);
      if (v == nullptr) return false;
      ++t.passes;
      return v->operands == 2 ? Binary(t, v->op, v->swap, v->kind) : Unary(t, v->op);
    }
  }
}

// Marks the offsets that jumps land on, from offset from to the end.
bool FindJumpTargets(Translation& t, int32_t from) {
  for (int32_t k = 0; k < t.words; ++k) t.isTarget[k] = false;
  for (int32_t offset = from; offset < t.words;) {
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
    t.isTarget[k] = false;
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
  t.assigned = 0;
  t.firstTemp = kConstRegisters + t.variableCount + (t.function ? kLoopStateRegisters : 0);
  t.nextTemp = t.firstTemp;
  t.maxTemp = t.firstTemp;
}

// Points every jump at its instruction; exitInstr takes the jumps to the
// loop's exit.
bool ResolveFixups(Translation& t, int32_t exitInstr) {
  Program& p = *t.program;
  for (int32_t k = 0; k < t.fixupCount; ++k) {
    const Fixup& f = t.fixups[k];
    int32_t target = -1;
    if (f.target == t.exitOffset && exitInstr >= 0) {
      target = exitInstr;
    } else if (f.target >= 0 && f.target < t.words) {
      target = t.instrAt[f.target];
    }
    if (target < 0) return false;
    p.instrs[f.instr].x = target;
  }
  return true;
}

// Translates the counted loop whose getcount is at t.code. False when the
// loop holds anything else.
bool TranslateLoop(Translation& t) {
  Program& p = *t.program;
  const uint16_t* code = t.code;
  ResetTranslation(t);
  if (!FindJumpTargets(t, 0)) return false;
  const int32_t back = t.words - 2;  // the loop's backward jump
  const int32_t outer = VariableEntry(t, CodeWordValue(code[3]));
  // The loop's own getcount: its statement, then the step.
  if (outer < 0 || !ArriveAt(t, 0) || !BeginStatement(t, 0) ||
      !AddNeed(t, kNeedScalarBlock, outer) || !AddFixup(t, t.exitOffset) ||
      !Emit(t, MakeInstr(kOpLoopStep, Operand{kVariable, static_cast<int16_t>(outer)}))) {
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
    if (!TranslateJump(t, MakeInstr(kOpGoto), back + 2, 0)) return false;
  }
  if (t.mergeCount != 0) return false;
  const int32_t exitInstr = p.instrCount;
  if (!Emit(t, MakeInstr(kOpExit, {}, {}, {}, t.exitOffset)) || !ResolveFixups(t, exitInstr)) {
    return false;
  }
  for (int32_t s = 0; s < p.statementCount; ++s) {
    const Statement& st = p.statements[s];
    if (st.firstInstr < 0 || st.firstInstr >= p.instrCount) return false;
  }
  p.stackInts = 3 * (t.maxDepth + t.maxLoops);
  p.stackCells = 4 * t.maxDepth + 3 * t.maxLoops;
  return true;
}

// The register of a function program once the literals and loop states
// are packed: literals, variables, loop states, values.
uint16_t PackedRegister(const Translation& t, int32_t r) {
  const Program& p = *t.program;
  const int32_t vars = kConstRegisters + t.variableCount;
  const int32_t states = vars + kLoopStateRegisters;
  if (r < kConstRegisters) return static_cast<uint16_t>(r);
  if (r < vars) return static_cast<uint16_t>(r - kConstRegisters + p.constCount);
  if (r < states) return static_cast<uint16_t>(r - vars + p.constCount + t.variableCount);
  return static_cast<uint16_t>(r - states + p.constCount + t.variableCount + 3 * t.maxLoops);
}

// Translates the function whose compiled header is at t.code. False when
// it does anything but compute its first output from its inputs.
bool TranslateFunction(Translation& t) {
  Program& p = *t.program;
  const uint16_t* header = t.code;
  const int32_t flags = HeaderFlags(header);
  if ((flags & (kFnVarargin | kFnNamedargin | kFnVarargout | kFnConstantDefinition)) != 0 ||
      HeaderOutputCount(header) < 1) {
    return false;
  }
  t.variableCount = HeaderVariableCount(header);
  p.inputCount = HeaderInputWordCount(header);
  if (t.variableCount < 1 || t.variableCount > kMaxVariables || p.inputCount > kMaxInputs) {
    return false;
  }
  ResetTranslation(t);
  for (int32_t k = 0; k < p.inputCount; ++k) {
    const int32_t v = HeaderInputVariable(header, k);
    if (v >= t.variableCount) return false;
    p.inputRegisters[k] = static_cast<int16_t>(v);
    if (v >= 0) t.assigned |= uint64_t{1} << v;
  }
  const int32_t start = HeaderLength(header);
  if (start >= t.words) return false;
  int32_t offset = start;
  int32_t end = -1;
  while (offset < t.words) {
    if (!ArriveAt(t, offset)) return false;
    if (!t.reachable && t.mergeCount == 0) {
      end = offset;  // past the last return, no jump lands further on
      break;
    }
    int32_t length = 0;
    if (!t.reachable) {
      length = InstructionLengthWithin(t.code + offset, t.code + t.words);
      if (length <= 0) return false;
    } else {
      if (!TranslateInstruction(t, offset, &length)) return false;
      if (t.depth == 0) t.statement = -1;
    }
    offset += length;
  }
  if (end < 0 || !ResolveFixups(t, -1)) return false;
  t.words = end;
  // Pack the registers and make the compact instructions.
  for (int32_t k = 0; k < p.inputCount; ++k) {
    if (p.inputRegisters[k] >= 0) {
      p.inputRegisters[k] =
          static_cast<int16_t>(PackedRegister(t, kConstRegisters + p.inputRegisters[k]));
    }
  }
  for (int32_t k = 0; k < p.instrCount; ++k) {
    const Instr& in = p.instrs[k];
    CallInstr& c = p.calls[k];
    c.op = in.op;
    c.d = PackedRegister(t, in.d.index);
    c.a = PackedRegister(t, in.a.index);
    c.b = PackedRegister(t, in.b.index);
    c.x = in.op == kOpStartLoop ? PackedRegister(t, in.z) : in.x;
    c.y = in.y;
  }
  p.frameRegisters = PackedRegister(t, t.maxTemp);
  p.callPasses = t.passes + 1;
  p.frameInts = kFrameHeaderInts + t.variableCount + 3 * (t.maxDepth + 2);
  return true;
}

// The program for the code at instr: from the cache when its words are
// still there, else translated into a slot that the current run does not
// use. Null when there is no such slot, or for a loop whose words do not
// have the form of a counted loop.
Program* ProgramFor(InterpreterContext* ctx, RegisterCache& cache, const uint16_t* code,
                    const uint16_t* end, bool function, int32_t scope) {
  for (Program& p : cache.programs) {
    if (p.code == code && p.function == function && p.words > 0 && p.words <= end - code &&
        (!function || p.scope == scope) &&
        std::memcmp(p.copy, code, static_cast<size_t>(p.words) * 2) == 0) {
      return &p;
    }
  }
  int32_t words = 0;
  if (function) {
    words = static_cast<int32_t>(end - code < kMaxRegionWords ? end - code : kMaxRegionWords);
    if (words < kHeaderFixedWords) return nullptr;
  } else {
    // A loop's words: from the getcount through the backward jump that
    // stands just before the exit target.
    words = 2 + CodeWordValue(code[1]);
    if (words < 6 || words > kMaxRegionWords || words > end - code ||
        CodeWordValue(code[2]) != kOpSetVar || CodeWordValue(code[words - 2]) != kOpJump ||
        words + CodeWordValue(code[words - 1]) != 0) {
      return nullptr;
    }
  }
  Program* slot = nullptr;
  for (int32_t k = 0; k < kCachedPrograms && slot == nullptr; ++k) {
    Program& p = cache.programs[cache.next];
    cache.next = (cache.next + 1) % kCachedPrograms;
    if (p.stamp != cache.stamp) slot = &p;
  }
  if (slot == nullptr) return nullptr;
  Program& p = *slot;
  p.code = code;
  p.function = function;
  p.scope = scope;
  p.instrCount = 0;
  p.constCount = 0;
  p.calleeCount = 0;
  p.builtinCount = 0;
  p.statementCount = 0;
  p.needCount = 0;
  p.variableCount = 0;
  p.fieldCount = 0;
  p.stamp = 0;
  Translation& t = cache.scratch;
  t.ctx = ctx;
  t.program = &p;
  t.code = code;
  t.words = words;
  t.function = function;
  t.variableCount = 0;
  t.exitOffset = function ? -1 : words;
  p.refused = function ? !TranslateFunction(t) : !TranslateLoop(t);
  p.words = p.refused && function ? kHeaderFixedWords + HeaderInputWordCount(code) : t.words;
  if (p.words > words) p.words = words;
  std::memcpy(p.copy, code, static_cast<size_t>(p.words) * 2);
  return &p;
}

// Whether the builtins a program runs inline are still the records it was
// made from: another context on this thread may number its builtins apart.
bool BuiltinsStillFound(InterpreterContext* ctx, const Program& p) {
  for (int32_t k = 0; k < p.builtinCount; ++k) {
    const BuiltinRecord* record = BuiltinRecordByNumber(ctx, p.builtins[k].number);
    if (record == nullptr || record->handler.function != p.builtins[k].handler) return false;
  }
  return true;
}

// --- calls of pure functions --------------------------------------------------------

// Resolves the callees of a program for the current run, and theirs: a
// callee that the machine has not called yet from the same scope, or that
// is no pure function taking that many arguments, stays unresolved (a call
// of it gives the run up).
void LinkCallees(InterpreterContext* ctx, RegisterCache& cache, Program& p, int32_t scope) {
  p.stamp = cache.stamp;
  for (int32_t k = 0; k < p.calleeCount; ++k) {
    p.links[k] = nullptr;
    int32_t library = 0;
    const uint16_t* header = RememberedCallee(ctx, p.callees[k].key, scope, &library);
    if (header == nullptr) continue;
    Program* callee =
        ProgramFor(ctx, cache, header, ctx->codeBase + ctx->codeEnd, true, library);
    if (callee == nullptr || callee->refused || callee->inputCount != p.callees[k].nargin ||
        !BuiltinsStillFound(ctx, *callee)) {
      continue;
    }
    p.links[k] = callee;
    if (callee->stamp != cache.stamp) LinkCallees(ctx, cache, *callee, callee->scope);
  }
}

enum class CallOutcome { kDone, kGivenUp, kStopped };

// The state of the calls made by one run of the machine's instruction.
struct CallRun {
  InterpreterContext* ctx;
  RegisterCache* cache;
  int poll;  // the machine's poll counter, carried through the calls
  int status = 0;
  int32_t descLeft = 0;  // descriptor ints the machine would still have for frames
};

inline bool PollDue(CallRun& run, int32_t passes) {
  run.poll += passes;
  if (run.poll <= kPollInterval + 1) return false;
  run.poll = 0;
  return true;
}

// Polls; kStopped on a break or a spent budget, kGivenUp when a deferred
// call waits (the machine runs it), kDone otherwise.
CallOutcome Poll(CallRun& run) {
  run.status = PollInterrupts(run.ctx);
  if (run.status != 0) return CallOutcome::kStopped;
  return run.ctx->pendingCallCount > 0 ? CallOutcome::kGivenUp : CallOutcome::kDone;
}

// The next value of a counted loop whose state is [x e] (n 2) or [x s e]
// (n 3): false when the loop is done; else *value is x and the state moves
// on, as the getcount instruction does.
inline bool NextCount(double* st, int32_t n, double* value) {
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
  if (!more) return false;
  st[0] = x + increment;
  *value = x;
  return true;
}

// NextCount of a state [x e].
inline bool NextCountByOne(double* st, double* value) {
  const double x = st[0];
  if (!(x <= st[1])) return false;
  st[0] = x + 1.0;
  *value = x;
  return true;
}

// Sets up the registers of a call of p at regs: the literals, then the
// arguments.
inline void EnterCall(const Program& p, double* regs, const double* args, int32_t nargin) {
  std::memcpy(regs, p.consts, static_cast<size_t>(p.constCount) * sizeof(double));
  for (int32_t k = 0; k < nargin; ++k) {
    if (p.inputRegisters[k] >= 0) regs[p.inputRegisters[k]] = args[k];
  }
}

// Runs a call of the function program p whose registers (literals and
// arguments set) start at regs; *result receives its result.
CallOutcome RunCall(CallRun& run, const Program* p, double* regs, double* result) {
  double* const limit = run.cache->callRegisters + kCallRegisters;
  CallFrame* frames = run.cache->callFrames;
  int32_t depth = 0;
  const CallInstr* code = p->calls;
  const CallInstr* ip = code;
  run.descLeft -= p->frameInts;
  if (run.descLeft < 0) return CallOutcome::kGivenUp;
  for (;;) {
    const CallInstr& in = *ip++;
    switch (in.op) {
      case kOpMove: regs[in.d] = regs[in.a]; continue;
      case kOpAdd: regs[in.d] = regs[in.a] + regs[in.b]; continue;
      case kOpSubtract: regs[in.d] = regs[in.a] - regs[in.b]; continue;
      case kOpMultiply: regs[in.d] = regs[in.a] * regs[in.b]; continue;
      case kOpDivide: regs[in.d] = regs[in.a] / regs[in.b]; continue;
      case kOpNegate: regs[in.d] = -regs[in.a]; continue;
      case kOpAbsolute: regs[in.d] = std::fabs(regs[in.a]); continue;
      case kOpSquareRoot:
        if (regs[in.a] < 0) return CallOutcome::kGivenUp;  // the result would be complex
        regs[in.d] = std::sqrt(regs[in.a]);
        continue;
      case kOpLess: regs[in.d] = regs[in.a] < regs[in.b] ? 1.0 : 0.0; continue;
      case kOpGreater: regs[in.d] = regs[in.a] > regs[in.b] ? 1.0 : 0.0; continue;
      case kOpLessEqual: regs[in.d] = regs[in.a] <= regs[in.b] ? 1.0 : 0.0; continue;
      case kOpGreaterEqual: regs[in.d] = regs[in.a] >= regs[in.b] ? 1.0 : 0.0; continue;
      case kOpEqual: regs[in.d] = regs[in.a] == regs[in.b] ? 1.0 : 0.0; continue;
      case kOpNotEqual: regs[in.d] = regs[in.a] != regs[in.b] ? 1.0 : 0.0; continue;
      case kOpRemainder: regs[in.d] = std::fmod(regs[in.a], regs[in.b]); continue;
      case kOpModulus: regs[in.d] = RealMod(regs[in.a], regs[in.b]); continue;
      case kOpRoundDown: regs[in.d] = std::floor(regs[in.a]); continue;
      case kOpRoundUp: regs[in.d] = std::ceil(regs[in.a]); continue;
      case kOpTruncate: regs[in.d] = std::trunc(regs[in.a]); continue;
      case kOpRoundHalf: regs[in.d] = RoundHalfUp(regs[in.a]); continue;
      case kOpExponential: regs[in.d] = ElementaryExp(regs[in.a]); continue;
      case kOpLogarithm:
        if (regs[in.a] < 0) return CallOutcome::kGivenUp;  // the result would be complex
        regs[in.d] = ElementaryLog(regs[in.a]);
        continue;
      case kOpSine: regs[in.d] = ElementarySin(regs[in.a]); continue;
      case kOpCosine: regs[in.d] = ElementaryCos(regs[in.a]); continue;
      case kOpElementPower:
        if (!RealElementPower(regs[in.a], regs[in.b], &regs[in.d])) return CallOutcome::kGivenUp;
        continue;
      case kOpScalarPower:
        if (!RealScalarPower(regs[in.a], regs[in.b], &regs[in.d])) return CallOutcome::kGivenUp;
        continue;
      case kOpGoto:
        if (in.y > 0 && PollDue(run, in.y)) {
          const CallOutcome o = Poll(run);
          if (o != CallOutcome::kDone) return o;
        }
        ip = code + in.x;
        continue;
      case kOpGotoStep: {
        if (PollDue(run, in.y)) {
          const CallOutcome o = Poll(run);
          if (o != CallOutcome::kDone) return o;
        }
        const CallInstr& step = code[in.x];
        ip = NextCount(regs + step.d, 3, &regs[step.a]) ? code + in.x + 1 : code + step.x;
        continue;
      }
      case kOpGotoIfFalse:
        if (!(regs[in.a] != 0)) ip = code + in.x;
        continue;
      case kOpGotoIfTrue:
        if (regs[in.a] != 0) ip = code + in.x;
        continue;
      case kOpStartLoop: {
        double* st = regs + in.d;
        st[0] = regs[in.a];
        if (in.y == 3) {
          st[1] = regs[in.b];
          st[2] = regs[in.x];
        } else {
          st[1] = 1.0;
          st[2] = regs[in.b];
        }
        continue;
      }
      case kOpStepLoop:
        if (!NextCount(regs + in.d, 3, &regs[in.a])) ip = code + in.x;
        continue;
      case kOpCallPure: {
        const Program* callee = p->links[in.x];
        if (callee == nullptr || depth >= kMaxCallDepth) return CallOutcome::kGivenUp;
        double* next = regs + p->frameRegisters;
        run.descLeft -= callee->frameInts;
        if (run.descLeft < 0 || next + callee->frameRegisters > limit) {
          return CallOutcome::kGivenUp;
        }
        if (PollDue(run, callee->callPasses)) {
          const CallOutcome o = Poll(run);
          if (o != CallOutcome::kDone) return o;
        }
        EnterCall(*callee, next, regs + in.a, in.y);
        frames[depth++] = CallFrame{p, ip, regs, in.d};
        p = callee;
        code = p->calls;
        ip = code;
        regs = next;
        continue;
      }
      case kOpReturn: {
        const double value = regs[in.a];
        run.descLeft += p->frameInts;
        if (depth == 0) {
          *result = value;
          return CallOutcome::kDone;
        }
        const CallFrame& f = frames[--depth];
        p = f.program;
        code = p->calls;
        ip = f.next;
        regs = f.registers;
        regs[f.result] = value;
        continue;
      }
      default:
        return CallOutcome::kGivenUp;
    }
  }
}

// Calls the linked function program p with nargin arguments from args, as
// one call of the machine's: a call given up leaves the poll counter and
// the sandbox budget as they were.
CallOutcome CallPure(CallRun& run, const Program* p, const double* args, int32_t nargin,
                     double* result) {
  if (p == nullptr) return CallOutcome::kGivenUp;
  const int pollBefore = run.poll;
  const int32_t budgetBefore = run.ctx->sandboxInstructionsLeft;
  const uint8_t spentBefore = run.ctx->untrustedSpent;
  double* regs = run.cache->callRegisters;
  EnterCall(*p, regs, args, nargin);
  CallOutcome o = CallOutcome::kDone;
  if (PollDue(run, p->callPasses)) o = Poll(run);
  if (o == CallOutcome::kDone) o = RunCall(run, p, regs, result);
  if (o == CallOutcome::kGivenUp) {
    run.poll = pollBefore;
    run.ctx->sandboxInstructionsLeft = budgetBefore;
    run.ctx->untrustedSpent = spentBefore;
  }
  return o;
}

// --- running loops ---------------------------------------------------------------------

// A variable as a run of a loop program finds it.
struct BoundVariable {
  double* cells = nullptr;   // the variable's block: descriptor cells, then data
  int32_t length = 0;        // cells of the block
  bool scalar = false;       // holds a real double scalar
  bool scalarBlock = false;  // ... in a block of exactly its size
  bool matrix = false;       // holds a real double matrix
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

enum class Outcome { kRefused, kLeftEarly, kProgressed };

// Keeps count of the runs of the code at code that left within their first
// iteration (or gave the call up), one after the other: code that always
// does is refused, and so is code that cannot be translated. Code sharing a
// slot with other code starts counting anew.
void NoteOutcome(RegisterRefusals& r, const uint16_t* code, Outcome outcome) {
  const int k = RefusalSlot(code);
  if (r.code[k] != code) {
    if (outcome == Outcome::kProgressed) return;
    r.code[k] = code;
    r.leaves[k] = 0;
  }
  switch (outcome) {
    case Outcome::kRefused: r.leaves[k] = kLeavesBeforeRefusal; break;
    case Outcome::kLeftEarly: ++r.leaves[k]; break;
    case Outcome::kProgressed: r.leaves[k] = 0; break;
  }
}

// Whether the machine may run code from a register program now: no
// debugger, profiler or trace wants to see its statements.
bool MayRunPrograms(InterpreterContext* ctx) {
  return ctx->breakpointCount == 0 && ctx->frameIndex >= 0 && ctx->profilerActive == 0 &&
         ctx->tracedFunction == -1 && ctx->descBase[ctx->frameIndex + kFrDebugMode] == 0;
}

// The loop state on top is a real [x e] or [x s e].
bool HasLoopState(InterpreterContext* ctx) {
  if (ctx->descTop < 3) return false;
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

RegisterRun RunScalarLoop(InterpreterContext* ctx, ScopeCache* scope, const uint16_t* instr,
                          const uint16_t** pc, int* pollCounter, RegisterRefusals* refusals,
                          int* stopStatus) {
  if (IsRefused(*refusals, instr) || !MayRunPrograms(ctx) || !HasLoopState(ctx)) {
    return RegisterRun::kNotRun;
  }
  const uint16_t* end = CodeAreaEnd(ctx, ctx->location.area);
  if (end == nullptr || instr >= end) return RegisterRun::kNotRun;
  RegisterCache* cache = Cache();
  if (cache == nullptr || cache->running) return RegisterRun::kNotRun;
  ++cache->stamp;
  Program* program = ProgramFor(ctx, *cache, instr, end, false, 0);
  if (program == nullptr || program->refused || !BuiltinsStillFound(ctx, *program)) {
    NoteOutcome(*refusals, instr, Outcome::kRefused);
    return RegisterRun::kNotRun;
  }
  if (FreeDescriptorInts(ctx) < program->stackInts + kStackMargin ||
      FreeDataCells(ctx) < program->stackCells + kStackMargin) {
    return RegisterRun::kNotRun;
  }
  LinkCallees(ctx, *cache, *program, CurrentScope(ctx));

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
  double scratch = 0.0;  // the cell of operands that no statement that runs reads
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
    const Instr& in = program->instrs[k];
    Step& s = steps[k];
    s.op = in.op;
    s.statement = in.statement;
    s.x = in.x;
    s.y = in.y;
    s.z = in.z;
    s.line = in.line;
    s.function = in.function;
    s.d = resolve(in.d);
    s.a = resolve(in.a);
    s.b = resolve(in.b);
  }
  // A statement whose variables or fields hold anything else leaves.
  for (int32_t k = 0; k < program->statementCount; ++k) {
    const Statement& st = program->statements[k];
    for (int32_t n = st.firstNeed; n < st.firstNeed + st.needCount; ++n) {
      if (!NeedMet(program->needs[n], vars, fields)) {
        steps[st.firstInstr].op = kOpLeave;
        steps[st.firstInstr].statement = k;
        break;
      }
    }
  }

  // Loop steps take the form of their state (the outer loop's is on top
  // now); a jump closing a loop runs its step in that form, or, when the
  // step leaves, jumps to it.
  const int32_t outerCells = ctx->descBase[ctx->descTop - 2];
  for (int32_t k = 0; k < program->instrCount; ++k) {
    Step& s = steps[k];
    if (s.op == kOpLoopStep && (s.y > 0 ? s.y : outerCells) == 3) s.op = kOpLoopStepBy;
    if (s.op == kOpLine) {
      s.line = s.x;
      s.function = s.y;
    }
  }
  for (int32_t k = 0; k < program->instrCount; ++k) {
    Step& s = steps[k];
    if (s.op != kOpGotoStep) continue;
    const uint8_t at = steps[s.x].op;
    s.op = at == kOpLoopStep ? kOpGotoStep : at == kOpLoopStepBy ? kOpGotoStepBy : kOpGoto;
  }

  cache->running = true;
  const int pollAtEntry = *pollCounter;
  int poll = pollAtEntry;
  int polls = 0;
  CallRun calls{ctx, cache, 0};
  calls.descLeft = FreeDescriptorInts(ctx) - program->stackInts - kStackMargin;
  // The state of the innermost loop: the value on top.
  int32_t stateCells = ctx->descBase[ctx->descTop - 2];
  double* state = ctx->dataBase + ctx->dataTop - stateCells;
  int32_t resume = 0;      // code offset where the machine goes on
  int32_t statement = -1;  // the statement left at, -1 none
  const Step* lineStep = nullptr;  // the last statement information taken
  int status = 0;
  bool stopped = false;

  // Dispatch through a table of labels, one jump per instruction: the
  // order follows RegisterOp.
  static const void* const kDispatch[] = {
      // values
      &&move, &&add, &&subtract, &&multiply, &&divide, &&negate, &&absolute, &&squareRoot,
      &&less, &&greater, &&lessEqual, &&greaterEqual, &&equal, &&notEqual, &&remainder,
      &&modulus, &&roundDown, &&roundUp, &&truncate, &&roundHalf, &&exponential, &&logarithm,
      &&sine, &&cosine, &&elementPower, &&scalarPower,
      // jumps and calls
      &&jump, &&jumpStep, &&jumpStepBy, &&jumpIfFalse, &&jumpIfTrue, &&callPure,
      // loop programs
      &&loadElement, &&storeElement, &&lineInfo, &&pushLoop, &&loopStep, &&loopStepBy,
      &&popLoop, &&exit, &&leave,
      // function programs: never in a loop program
      &&leave, &&leave, &&leave,
  };
  static_assert(sizeof kDispatch / sizeof kDispatch[0] == kOpReturn + 1);
  const Step* s = steps;
#define KX_NEXT() goto* kDispatch[(s++)->op]
  KX_NEXT();
move:
  *s[-1].d = *s[-1].a;
  KX_NEXT();
add:
  *s[-1].d = *s[-1].a + *s[-1].b;
  KX_NEXT();
subtract:
  *s[-1].d = *s[-1].a - *s[-1].b;
  KX_NEXT();
multiply:
  *s[-1].d = *s[-1].a * *s[-1].b;
  KX_NEXT();
divide:
  *s[-1].d = *s[-1].a / *s[-1].b;
  KX_NEXT();
negate:
  *s[-1].d = -*s[-1].a;
  KX_NEXT();
absolute:
  *s[-1].d = std::fabs(*s[-1].a);
  KX_NEXT();
squareRoot:
  if (*s[-1].a < 0) goto leave;  // the result would be complex
  *s[-1].d = std::sqrt(*s[-1].a);
  KX_NEXT();
less:
  *s[-1].d = *s[-1].a < *s[-1].b ? 1.0 : 0.0;
  KX_NEXT();
greater:
  *s[-1].d = *s[-1].a > *s[-1].b ? 1.0 : 0.0;
  KX_NEXT();
lessEqual:
  *s[-1].d = *s[-1].a <= *s[-1].b ? 1.0 : 0.0;
  KX_NEXT();
greaterEqual:
  *s[-1].d = *s[-1].a >= *s[-1].b ? 1.0 : 0.0;
  KX_NEXT();
equal:
  *s[-1].d = *s[-1].a == *s[-1].b ? 1.0 : 0.0;
  KX_NEXT();
notEqual:
  *s[-1].d = *s[-1].a != *s[-1].b ? 1.0 : 0.0;
  KX_NEXT();
remainder:
  *s[-1].d = std::fmod(*s[-1].a, *s[-1].b);
  KX_NEXT();
modulus:
  *s[-1].d = RealMod(*s[-1].a, *s[-1].b);
  KX_NEXT();
roundDown:
  *s[-1].d = std::floor(*s[-1].a);
  KX_NEXT();
roundUp:
  *s[-1].d = std::ceil(*s[-1].a);
  KX_NEXT();
truncate:
  *s[-1].d = std::trunc(*s[-1].a);
  KX_NEXT();
roundHalf:
  *s[-1].d = RoundHalfUp(*s[-1].a);
  KX_NEXT();
exponential:
  *s[-1].d = ElementaryExp(*s[-1].a);
  KX_NEXT();
logarithm:
  if (*s[-1].a < 0) goto leave;  // the result would be complex
  *s[-1].d = ElementaryLog(*s[-1].a);
  KX_NEXT();
sine:
  *s[-1].d = ElementarySin(*s[-1].a);
  KX_NEXT();
cosine:
  *s[-1].d = ElementaryCos(*s[-1].a);
  KX_NEXT();
elementPower:
  if (!RealElementPower(*s[-1].a, *s[-1].b, s[-1].d)) goto leave;  // a complex result
  KX_NEXT();
scalarPower:
  if (!RealScalarPower(*s[-1].a, *s[-1].b, s[-1].d)) goto leave;  // a complex result
  KX_NEXT();
loadElement: {
  const double* e = ElementCell(vars[s[-1].x], s[-1]);
  if (e == nullptr) goto leave;
  *s[-1].d = *e;
  KX_NEXT();
}
storeElement: {
  double* e = ElementCell(vars[s[-1].x], s[-1]);
  if (e == nullptr) goto leave;
  *e = *s[-1].d;
  KX_NEXT();
}
callPure: {
  calls.poll = poll;
  const CallOutcome o = CallPure(calls, program->links[s[-1].x], s[-1].a, s[-1].y, s[-1].d);
  poll = calls.poll;
  if (o == CallOutcome::kDone) KX_NEXT();
  if (o == CallOutcome::kStopped) {
    status = calls.status;
    stopped = true;
  }
  goto leave;
}
jump:
  if (s[-1].line >= 0) lineStep = s - 1;
  if (s[-1].y > 0) {
    // A backward jump: the poll falls due here.
    poll += s[-1].y;
    if (poll > kPollInterval + 1) goto pollAtJump;
  }
  s = steps + s[-1].x;
  KX_NEXT();
jumpStep: {
  // A backward jump to the step of the loop it closes, which it runs. The
  // statement information it carries matters only once the loop is left:
  // every statement of the body that can leave knows its own.
  poll += s[-1].y;
  if (poll > kPollInterval + 1) goto pollAtJump;
  const Step* loop = steps + s[-1].x;
  if (NextCountByOne(state, loop->d)) {
    s = loop + 1;
    KX_NEXT();
  }
  if (s[-1].line >= 0) lineStep = s - 1;
  s = steps + loop->x;
  KX_NEXT();
}
jumpStepBy: {
  poll += s[-1].y;
  if (poll > kPollInterval + 1) goto pollAtJump;
  const Step* loop = steps + s[-1].x;
  if (NextCount(state, 3, loop->d)) {
    s = loop + 1;
    KX_NEXT();
  }
  if (s[-1].line >= 0) lineStep = s - 1;
  s = steps + loop->x;
  KX_NEXT();
}
pollAtJump:
  if (s[-1].line >= 0) lineStep = s - 1;
  poll = 0;
  ++polls;
  status = PollInterrupts(ctx);
  if (status != 0 || ctx->pendingCallCount > 0) {
    stopped = status != 0;
    resume = s[-1].z;
    goto done;
  }
  if (s[-1].op == kOpGotoStep || s[-1].op == kOpGotoStepBy) {
    const Step* loop = steps + s[-1].x;
    s = NextCount(state, stateCells, loop->d) ? loop + 1 : steps + loop->x;
  } else {
    s = steps + s[-1].x;
  }
  KX_NEXT();
jumpIfFalse:
  if (!(*s[-1].a != 0)) {
    if (s[-1].line >= 0) lineStep = s - 1;
    s = steps + s[-1].x;
  }
  KX_NEXT();
jumpIfTrue:
  if (*s[-1].a != 0) {
    if (s[-1].line >= 0) lineStep = s - 1;
    s = steps + s[-1].x;
  }
  KX_NEXT();
lineInfo:
  lineStep = s - 1;
  KX_NEXT();
pushLoop: {
  const Step& p = s[-1];
  const int32_t n = p.y;
  double* data = ctx->dataBase + ctx->dataTop;
  data[0] = *p.a;
  data[1] = *p.b;
  if (n == 3) data[2] = *p.d;
  int32_t* d = ctx->descBase + ctx->descTop;
  d[0] = kFlagPlain;
  d[1] = n;
  d[2] = n;
  ctx->descTop += 3;
  ctx->dataTop += n;
  state = data;
  stateCells = n;
  KX_NEXT();
}
loopStep:
  if (!NextCountByOne(state, s[-1].d)) s = steps + s[-1].x;
  KX_NEXT();
loopStepBy:
  if (!NextCount(state, 3, s[-1].d)) s = steps + s[-1].x;
  KX_NEXT();
popLoop:
  ctx->descTop -= 3;
  ctx->dataTop -= stateCells;
  stateCells = ctx->descBase[ctx->descTop - 2];
  state = ctx->dataBase + ctx->dataTop - stateCells;
  KX_NEXT();
exit:
  resume = s[-1].x;
  goto done;
leave:
  statement = s[-1].statement;
#undef KX_NEXT

done:
  cache->running = false;
  *pollCounter = poll;
  bool lineSeen = lineStep != nullptr;
  int32_t line = lineSeen ? lineStep->line : 0;
  int32_t function = lineSeen ? lineStep->function : 0;
  if (statement >= 0) {
    const Statement& st = program->statements[statement];
    resume = st.offset;
    if (st.lineKnown) {
      lineSeen = true;
      line = st.line;
      function = st.function;
    }
  }
  // Every backward jump counts passes, so a run that took one moved the
  // poll counter or polled.
  const bool iterated = poll != pollAtEntry || polls > 0;
  NoteOutcome(*refusals, instr,
              statement >= 0 && !iterated && !stopped ? Outcome::kLeftEarly
                                                      : Outcome::kProgressed);
  if (lineSeen) {
    int32_t* frame = ctx->descBase + ctx->frameIndex;
    frame[kFrLine] = line;
    frame[kFrFunction] = function;
  }
  if (stopped) {
    *stopStatus = status;
    *pc = instr + resume;
    return RegisterRun::kStopped;
  }
  // Leaving at the getcount itself: the machine runs it (a program that
  // left there again would make no progress).
  if (resume == 0) return RegisterRun::kNotRun;
  *pc = instr + resume;
  return RegisterRun::kRan;
}

RegisterRun RunScalarCall(InterpreterContext* ctx, const uint16_t* instr, const uint16_t** pc,
                          int* pollCounter, RegisterRefusals* refusals, int* stopStatus) {
  const KeyId key = CodeWordValue(instr[1]);
  const int32_t nargin = CodeWordValue(instr[2]);
  const int32_t nargout = CodeWordValue(instr[3]);
  if (IsRefused(*refusals, instr) || (nargout != 1 && nargout != -1) || nargin < 0 ||
      nargin > kMaxInputs ||
      ctx->descTop < 3 * nargin || FreeDescriptorInts(ctx) < kStackMargin ||
      FreeDataCells(ctx) < kStackMargin || !MayRunPrograms(ctx)) {
    return RegisterRun::kNotRun;
  }
  // Real double scalars only: no object to dispatch on, no named argument.
  for (int32_t k = 0; k < nargin; ++k) {
    const int32_t* d = ctx->descBase + ctx->descTop - 3 * (k + 1);
    if (d[0] != kFlagPlain || d[1] != 1 || d[2] != 1) return RegisterRun::kNotRun;
  }
  int32_t library = 0;
  const uint16_t* header = RememberedCallee(ctx, key, CurrentScope(ctx), &library);
  if (header == nullptr) return RegisterRun::kNotRun;
  RegisterCache* cache = Cache();
  if (cache == nullptr || cache->running) return RegisterRun::kNotRun;
  ++cache->stamp;
  Program* program = ProgramFor(ctx, *cache, header, ctx->codeBase + ctx->codeEnd, true, library);
  if (program == nullptr || program->refused || program->inputCount != nargin ||
      !BuiltinsStillFound(ctx, *program)) {
    NoteOutcome(*refusals, instr, Outcome::kRefused);
    return RegisterRun::kNotRun;
  }
  LinkCallees(ctx, *cache, *program, program->scope);
  cache->running = true;
  CallRun run{ctx, cache, *pollCounter};
  run.descLeft = FreeDescriptorInts(ctx) - kStackMargin;
  double result = 0.0;
  const CallOutcome o = CallPure(run, program, ctx->dataBase + ctx->dataTop - nargin, nargin,
                                 &result);
  *pollCounter = run.poll;
  cache->running = false;
  // Calls that keep being given up are left to the machine.
  NoteOutcome(*refusals, instr,
              o == CallOutcome::kGivenUp ? Outcome::kLeftEarly : Outcome::kProgressed);
  if (o == CallOutcome::kGivenUp) return RegisterRun::kNotRun;
  if (o == CallOutcome::kStopped) {
    *stopStatus = run.status;
    *pc = instr;
    return RegisterRun::kStopped;
  }
  // The arguments (one cell each) become the result; the room for it was
  // checked first.
  ctx->descTop -= 3 * nargin;
  ctx->dataTop -= nargin;
  PushRealScalar(ctx, result);
  *pc = instr + 4;
  return RegisterRun::kRan;
}

}  // namespace kx
