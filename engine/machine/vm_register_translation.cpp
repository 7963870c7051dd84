// Translation of scalar code into register programs (the records are in
// vm_register_program.h, the runs in vm_register_run.cpp).
//
// Programs depend only on code words: each is cached, keyed by the address
// of its code (a loop's getcount, a function's header), together with a
// copy of the words, and is used only while the words at that address are
// the same, so code that moved, was discarded or was compiled anew is
// translated again. The cache lives outside the memory block and never
// enters a context image.
//
// A loop program marks each statement's first instruction and what the
// statement needs of its variables and fields, so that a run can replace
// a statement by a leave; a function program is refused whenever any of
// its code falls outside what it can hold.
#include "engine/machine/vm_register_program.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/machine/builtins.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/values/containers.h"
#include "engine/machine/frames.h"
#include "engine/machine/operation_door.h"
#include "engine/text_kernels/numconv.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm_internal.h"
#include "engine/machine/calls/lookup.h"

namespace kx::registers {

namespace {

bool SameOperand(const Operand& a, const Operand& b) {
  return a.kind == b.kind && a.index == b.index;
}

// --- translation ---------------------------------------------------------------------

enum ValueKind : uint8_t {
  kNumber,     // a real double scalar (or a value of the class classOf names)
  kCondition,  // a logical scalar, or a value that is either: only tested
  kReadRef,    // pushvarrefget of a variable
  kWriteRef,   // pushvarrefset of a variable
  kReadField,  // a read reference moved to a field
  kWriteField,
  kReadCell,  // a read reference moved to an element of a list or cell array
  kWriteCell,
  kReadElementField,  // ... to a field of a structure of a structure array
  kWriteElementField,
};

// The class of a number on the stack: a double, or the class of the
// values of a variable as the run finds it (a scalar read from it, an
// element loaded from it), which the needs the number's uses add restrict.
// A condition made by a comparison is a logical.
constexpr int16_t kDoubleClass = -1;
constexpr int16_t kLogicalClass = -2;

struct StackValue {
  Operand operand = {};
  uint8_t kind = kNumber;
  int16_t classOf = kDoubleClass;
  int32_t variable = -1;  // references: index in the program's variables
  int32_t field = -1;     // field references: index in the program's fields; element
                          // fields: the key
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
constexpr int32_t kLoopStateRegisters = kCountedLoopCells * kMaxOpenLoops;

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
  int32_t drawStatement = -1;  // the statement that drew from the generator last, if any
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

// The work space of a translation, one per thread, kept outside the memory
// block like the programs.
thread_local std::unique_ptr<Translation> tScratch;

Translation* Scratch() {
  if (!tScratch) tScratch.reset(new (std::nothrow) Translation);
  return tScratch.get();
}

// Whether a step of op may leave its statement for the machine, which then
// runs the statement again from its start.
bool MayLeave(uint8_t op) {
  switch (op) {
    case kRegSquareRoot:
    case kRegLogarithm:
    case kRegElementPower:
    case kRegScalarPower:
    case kRegCallPure:
    case kRegLoadElement:
    case kRegStoreElement:
    case kRegLoadTyped:
    case kRegLoadLike:
    case kRegStoreLike:
    case kRegLoadTypedInto:
    case kRegLoadCell:
    case kRegStoreCell:
    case kRegLoadElementField:
    case kRegStoreElementField:
    case kRegLeave: return true;
    default: return false;
  }
}

bool Emit(Translation& t, const Instr& instr) {
  Program& p = *t.program;
  if (p.instrCount >= kMaxInstrs) return false;
  // A statement run again after a draw would draw twice: nothing after the
  // draw may leave it.
  if (t.statement >= 0 && t.statement == t.drawStatement && MayLeave(instr.op)) return false;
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

int32_t PairEntry(Translation& t, int32_t a, int32_t b) {
  Program& p = *t.program;
  return EntryOf(
      p.pairs, &p.pairCount, kMaxPairs,
      VariablePair{static_cast<int16_t>(a), static_cast<int16_t>(b)},
      [](const VariablePair& x, const VariablePair& y) { return x.a == y.a && x.b == y.b; });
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
  return Emit(t, MakeInstr(kRegLine, {}, {}, {}, t.pending.line, t.pending.function));
}

// The needs of a scalar operand that a statement reads.
bool NoteRead(Translation& t, const Operand& o) {
  if (o.kind == kVariable) return AddNeed(t, kNeedScalar, o.index);
  if (o.kind == kField) return AddNeed(t, kNeedField, o.index);
  return true;
}

// A number used where its class matters: it must be a double, so a
// variable read needs a real double scalar and an element loaded a real
// double matrix.
bool NoteDouble(Translation& t, StackValue* v) {
  if (v->operand.kind == kVariable) {
    if (!NoteRead(t, v->operand)) return false;
  } else if (v->classOf >= 0 && !AddNeed(t, kNeedMatrix, v->classOf)) {
    return false;
  }
  if (v->kind == kNumber) v->classOf = kDoubleClass;
  return true;
}

// A number used where a char or logical value gives what a double would
// (the element loaded has its need already).
bool NoteNumber(Translation& t, const StackValue& v) {
  if (v.operand.kind == kVariable) return AddNeed(t, kNeedNumber, v.operand.index);
  return NoteRead(t, v.operand);
}

bool AddPairNeed(Translation& t, uint8_t kind, int32_t a, int32_t b) {
  const int32_t pair = PairEntry(t, a, b);
  return pair >= 0 && AddNeed(t, kind, pair);
}

bool PopNumber(Translation& t, StackValue* v) {
  return Pop(t, v) && v->kind == kNumber && NoteDouble(t, v);
}

// A number of any class, its needs left to the caller.
bool PopClassed(Translation& t, StackValue* v) { return Pop(t, v) && v->kind == kNumber; }

bool PopTestable(Translation& t, StackValue* v) {
  return Pop(t, v) && (v->kind == kNumber || v->kind == kCondition) && NoteDouble(t, v);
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
    StackValue& v = t.stack[i];
    if ((v.kind != kNumber && v.kind != kCondition) || !NoteDouble(t, &v)) return false;
    if (!SameOperand(v.operand, m.values[i].operand) &&
        (!NoteRead(t, v.operand) ||
         !Emit(t, MakeInstr(kRegMove, m.values[i].operand, v.operand)))) {
      return false;
    }
    if (v.kind != m.values[i].kind) m.values[i].kind = kCondition;
    if (v.classOf != m.values[i].classOf) m.values[i].classOf = kDoubleClass;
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
    if (instr.op == kRegGoto) t.pending.valid = false;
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
    if (instr.op != kRegGoto || t.instrAt[target] < 0 || t.depthAt[target] != 0 ||
        t.depth != 0 || t.loopsAt[target] != t.loopCount) {
      return false;
    }
    instr.x = t.instrAt[target];
    instr.y = t.passes - t.passesAt[target] + 1;
    instr.z = target;
    const uint8_t at = t.program->instrs[instr.x].op;
    if (instr.op == kRegGoto && (at == kRegLoopStep || at == kRegStepLoop)) instr.op = kRegGotoStep;
    return Emit(t, instr);
  }
  // Forward: the stack travels with the jump, in temporaries.
  for (int32_t i = 0; i < t.depth; ++i) {
    StackValue& v = t.stack[i];
    if ((v.kind != kNumber && v.kind != kCondition) || !NoteDouble(t, &v)) return false;
    if (!IsTemp(t, v.operand)) {
      const Operand temp = NewTemp(t);
      if (temp.kind == kNoOperand || !NoteRead(t, v.operand) ||
          !Emit(t, MakeInstr(kRegMove, temp, v.operand))) {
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

// An operation that makes a new value from operands whose needs are noted.
bool MakeValue(Translation& t, uint8_t op, const Operand& a, const Operand& b, uint8_t kind) {
  const Operand d = NewTemp(t);
  if (d.kind == kNoOperand || !Emit(t, MakeInstr(op, d, a, b))) return false;
  t.lastProducer = t.program->instrCount - 1;
  return PushOperand(t, d, kind);
}

// An operation that makes a new value from the operands.
bool Produce(Translation& t, uint8_t op, const Operand& a, const Operand& b, uint8_t kind) {
  if (!NoteRead(t, a) || !NoteRead(t, b)) return false;
  return MakeValue(t, op, a, b, kind);
}

bool Binary(Translation& t, uint8_t op, bool swap, uint8_t kind) {
  StackValue a, b;
  if (!PopNumber(t, &b) || !PopNumber(t, &a)) return false;
  return swap ? Produce(t, op, b.operand, a.operand, kind)
              : Produce(t, op, a.operand, b.operand, kind);
}

// A comparison of numbers of the classes double, char and logical (their
// common class compares the values as they are), or + - * / of such
// numbers one of which is a double (the result is a double of the value
// doubles give); any other operation takes doubles.
bool ClassedBinary(Translation& t, uint8_t op, bool swap, uint8_t kind) {
  const bool comparison = kind == kCondition;
  if (!comparison && op != kRegAdd && op != kRegSubtract && op != kRegMultiply &&
      op != kRegDivide) {
    return Binary(t, op, swap, kind);
  }
  StackValue a, b;
  if (!PopClassed(t, &b) || !PopClassed(t, &a) || !NoteNumber(t, a) || !NoteNumber(t, b)) {
    return false;
  }
  if (!comparison && a.classOf >= 0 && b.classOf >= 0 &&
      !AddPairNeed(t, kNeedEitherDouble, a.classOf, b.classOf)) {
    return false;
  }
  if (!(swap ? MakeValue(t, op, b.operand, a.operand, kind)
             : MakeValue(t, op, a.operand, b.operand, kind))) {
    return false;
  }
  if (comparison) t.stack[t.depth - 1].classOf = kLogicalClass;
  return true;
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
  return Emit(t, MakeInstr(kRegMove, target, v.operand));
}

// setvar of a number of the class of a variable's values into variable
// `variable` of a loop program: the store writes the class's value.
bool StoreLike(Translation& t, const Operand& target, int32_t variable) {
  StackValue v;
  if (!PopClassed(t, &v) || t.depth != 0 || !NoteNumber(t, v) ||
      !AddPairNeed(t, kNeedLikeBlock, variable, v.classOf)) {
    return false;
  }
  // An element just loaded is loaded into the variable itself.
  Program& p = *t.program;
  if (t.lastProducer == p.instrCount - 1 && t.lastProducer >= 0 &&
      p.instrs[t.lastProducer].op == kRegLoadElement &&
      SameOperand(p.instrs[t.lastProducer].d, v.operand)) {
    Instr& load = p.instrs[t.lastProducer];
    load.op = kRegLoadLike;
    load.d = target;
    load.z = variable;
    t.lastProducer = -1;
    return true;
  }
  return Emit(t, MakeInstr(kRegStoreLike, target, v.operand, {}, variable, v.classOf));
}

// setvar of a comparison's result into variable `variable` of a loop
// program, as a logical scalar.
bool StoreLogical(Translation& t, const Operand& target, int32_t variable) {
  StackValue v;
  if (!Pop(t, &v) || t.depth != 0 || !AddNeed(t, kNeedLogicalBlock, variable)) return false;
  return Emit(t, MakeInstr(kRegStoreTyped, target, v.operand, {}, variable));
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

// [extractlistel 1 0] or [extractstructarrayel 1 0 key] on a reference to
// a variable of a loop program: the reference moves to the element.
bool TranslateElementReference(Translation& t, const uint16_t* w, bool structs) {
  if (t.function || CodeWordValue(w[1]) != 1 || CodeWordValue(w[2]) != 0) return false;
  Operand sub[2] = {};
  StackValue ref;
  if (!PopSubscripts(t, 1, sub) || !Pop(t, &ref) ||
      (ref.kind != kReadRef && ref.kind != kWriteRef)) {
    return false;
  }
  const bool write = ref.kind == kWriteRef;
  const uint8_t need = structs ? (write ? kNeedStructsWritten : kNeedStructs)
                               : (write ? kNeedCellsWritten : kNeedCells);
  if (!AddNeed(t, need, ref.variable)) return false;
  StackValue v;
  v.kind =
      structs ? (write ? kWriteElementField : kReadElementField) : (write ? kWriteCell : kReadCell);
  v.variable = ref.variable;
  v.operand = sub[0];
  v.field = structs ? CodeWordValue(w[3]) : 0;
  return Push(t, v);
}

// setvar v in a loop program: a number of a variable's class keeps its
// class, a comparison's result is a logical, anything else a double.
bool TranslateLoopSetVar(Translation& t, int32_t slot) {
  const int32_t variable = VariableEntry(t, slot);
  if (variable < 0 || t.depth == 0) return false;
  const Operand target{kVariable, static_cast<int16_t>(variable)};
  const StackValue& top = t.stack[t.depth - 1];
  if (top.kind == kCondition && top.classOf == kLogicalClass) {
    return StoreLogical(t, target, variable);
  }
  if (top.kind == kNumber && top.classOf >= 0) return StoreLike(t, target, variable);
  if (!AddNeed(t, kNeedScalarBlock, variable)) return false;
  return StoreTop(t, target);
}

// getvarfromref of a reference moved to an element or a structure-array
// field (*v, on top): the element's real double scalar loaded.
bool LoadElementOfReference(Translation& t, StackValue* v) {
  const Operand d = NewTemp(t);
  const uint8_t load = v->kind == kReadCell ? kRegLoadCell : kRegLoadElementField;
  if (d.kind == kNoOperand || !Emit(t, MakeInstr(load, d, v->operand, {}, v->variable, v->field))) {
    return false;
  }
  t.lastProducer = t.program->instrCount - 1;
  *v = StackValue{};
  v->operand = d;
  return true;
}

// [getvarindfromref n 0 1] on a read reference: an element of a real
// double, char or logical matrix, a number of the matrix's class.
bool TranslateElementLoad(Translation& t, const uint16_t* w) {
  const int32_t n = CodeWordValue(w[1]);
  Operand subs[2] = {};
  StackValue ref;
  if (CodeWordValue(w[2]) != 0 || CodeWordValue(w[3]) != 1 || !PopSubscripts(t, n, subs) ||
      !Pop(t, &ref) || ref.kind != kReadRef || !AddNeed(t, kNeedNumericMatrix, ref.variable)) {
    return false;
  }
  const Operand d = NewTemp(t);
  if (d.kind == kNoOperand ||
      !Emit(t, MakeInstr(kRegLoadElement, d, subs[0], subs[1], ref.variable, n)) ||
      !PushOperand(t, d, kNumber)) {
    return false;
  }
  t.lastProducer = t.program->instrCount - 1;
  t.stack[t.depth - 1].classOf = static_cast<int16_t>(ref.variable);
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
    if (v.kind != kNumber || temp.kind == kNoOperand ||
        !NoteDouble(t, &t.stack[t.depth - nargin + k]) ||
        !Emit(t, MakeInstr(kRegMove, temp, v.operand))) {
      return false;
    }
  }
  t.depth -= nargin;
  const Operand result = NewTemp(t);
  if (result.kind == kNoOperand ||
      !Emit(t, MakeInstr(kRegCallPure, result, RegisterOperand(first), {}, callee, nargin))) {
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
  const Operand state =
      RegisterOperand(kConstRegisters + t.variableCount + kCountedLoopCells * t.loopCount);
  if (t.function) {
    if (!Emit(t, MakeInstr(kRegStartLoop, state, bounds[0], bounds[1], 0, n, bounds[2].index))) {
      return false;
    }
  } else if (!Emit(t, MakeInstr(kRegPushLoop, bounds[2], bounds[0], bounds[1], 0, n))) {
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
  const Instr step =
      t.function ? MakeInstr(kRegStepLoop, state, target) : MakeInstr(kRegLoopStep, target);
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
    {kOpPlus, kRegAdd, 2, false, kNumber},
    {kOpMinus, kRegSubtract, 2, false, kNumber},
    {kOpTimes, kRegMultiply, 2, false, kNumber},
    {kOpMTimes, kRegMultiply, 2, false, kNumber},
    {kOpRDivide, kRegDivide, 2, false, kNumber},
    {kOpMRDivide, kRegDivide, 2, false, kNumber},
    {kOpLDivide, kRegDivide, 2, true, kNumber},
    {kOpMLDivide, kRegDivide, 2, true, kNumber},
    {kOpRem, kRegRemainder, 2, false, kNumber},
    {kOpMod, kRegModulus, 2, false, kNumber},
    {kOpPower, kRegElementPower, 2, false, kNumber},
    {kOpMPower, kRegScalarPower, 2, false, kNumber},
    {kOpLt, kRegLess, 2, false, kCondition},
    {kOpGt, kRegGreater, 2, false, kCondition},
    {kOpLe, kRegLessEqual, 2, false, kCondition},
    {kOpGe, kRegGreaterEqual, 2, false, kCondition},
    {kOpEq, kRegEqual, 2, false, kCondition},
    {kOpNe, kRegNotEqual, 2, false, kCondition},
    {kOpUMinus, kRegNegate, 1, false, kNumber},
    {kOpAbs, kRegAbsolute, 1, false, kNumber},
    {kOpSqrt, kRegSquareRoot, 1, false, kNumber},
    {kOpFloor, kRegRoundDown, 1, false, kNumber},
    {kOpCeil, kRegRoundUp, 1, false, kNumber},
    {kOpFix, kRegTruncate, 1, false, kNumber},
    {kOpRound, kRegRoundHalf, 1, false, kNumber},
    {kOpExp, kRegExponential, 1, false, kNumber},
    {kOpLog, kRegLogarithm, 1, false, kNumber},
    {kOpSin, kRegSine, 1, false, kNumber},
    {kOpCos, kRegCosine, 1, false, kNumber},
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
  if (form == kScalarFormProduct) return Binary(t, kRegMultiply, false, kNumber);
  return Binary(t, kRegDivide, form == kScalarFormLeftQuotient, kNumber);
}

// The index of the call by name of `name` with that many arguments that
// found opcode, added when absent; -1 when the table is full.
int32_t NamedUseEntry(Translation& t, const char* name, int32_t length, int32_t arguments,
                      int32_t opcode) {
  Program& p = *t.program;
  for (int32_t k = 0; k < p.namedCount; ++k) {
    const NamedUse& u = p.named[k];
    if (u.length == length && u.arguments == arguments &&
        std::memcmp(u.name, name, static_cast<size_t>(length)) == 0) {
      return u.opcode == opcode ? k : -1;
    }
  }
  if (p.namedCount >= kMaxNamedUses) return -1;
  NamedUse& u = p.named[p.namedCount];
  std::memcpy(u.name, name, static_cast<size_t>(length));
  u.length = length;
  u.arguments = arguments;
  u.opcode = opcode;
  return p.namedCount++;
}

// [pushstring name] [fevalfreelistargs n 1] on n - 1 numbers in a loop
// program: the compiler makes a call by name when an argument may spread
// into several (abs(p(j).x)); when the name finds a builtin computing a
// register operation, the numbers go to it. The statement leaves in any
// run where the name finds anything else.
bool TranslateNamedOperation(Translation& t, int32_t offset, int32_t* length) {
  const uint16_t* w = t.code + offset;
  const int32_t n = StringOperandLength(w);
  const int32_t next = offset + *length;
  if (t.function || t.ctx == nullptr || n < 1 || n > kMaxNamedLength || next >= t.words ||
      t.isTarget[next]) {
    return false;
  }
  const uint16_t* call = t.code + next;
  const int32_t callLength = InstructionLengthWithin(call, t.code + t.words);
  if (callLength != 3 || CodeWordValue(call[0]) != kOpFevalFreeListArgs ||
      CodeWordValue(call[2]) != 1) {
    return false;
  }
  const int32_t arguments = CodeWordValue(call[1]) - 1;
  if (arguments < 1 || arguments > 2 || t.depth < arguments) return false;
  const char* name = reinterpret_cast<const char*>(w + 2);
  const int32_t opcode = AtOnceOperationOfName(t.ctx, name, n, arguments, CurrentScope(t.ctx));
  const ValueOperation* v = ValueOperationOf(opcode);
  if (v == nullptr || v->operands != arguments || v->kind != kNumber) return false;
  const int32_t use = NamedUseEntry(t, name, n, arguments, opcode);
  if (use < 0 || !AddNeed(t, kNeedNamedOperation, use)) return false;
  t.passes += 2;
  *length += callLength;
  return arguments == 2 ? Binary(t, v->op, v->swap, kNumber) : Unary(t, v->op);
}

// [horzcat n] [min 1 1] or [max 1 1] over n real double numbers: the
// extreme of the row, taken pairwise without making the row. The pairwise
// step keeps the earlier of two equal values and passes over NaN, so any
// grouping of the steps picks the element the reduction over the row
// picks: the first extreme number, or the first value when all are NaN.
bool TranslateExtremeOfJoin(Translation& t, int32_t offset, int32_t* length) {
  const uint16_t* w = t.code + offset;
  const int32_t n = CodeWordValue(w[1]);
  const int32_t next = offset + *length;
  if (n < 2 || n > t.depth || next >= t.words || t.isTarget[next]) return false;
  const uint16_t* reduce = t.code + next;
  const int32_t op = CodeWordValue(reduce[0]);
  if (op != kOpMin && op != kOpMax) return false;
  int32_t inputs = 0, outputs = 0;
  const int32_t reduceLength = InstructionLengthWithin(reduce, t.code + t.words);
  if (reduceLength <= 0 || InstructionStackEffect(reduce, &inputs, &outputs) != 0 || inputs != 1 ||
      outputs != 1) {
    return false;
  }
  const uint8_t step = op == kOpMin ? kRegMinimum : kRegMaximum;
  for (int32_t k = 1; k < n; ++k) {
    if (!Binary(t, step, false, kNumber)) return false;
  }
  t.passes += 2;
  *length += reduceLength;
  return true;
}

// rand() or randn() in a loop: one draw of the generator, as the machine's
// operation makes it. A function program has no effect but its result, so
// it draws nothing.
bool TranslateDraw(Translation& t, const uint16_t* w, int32_t offset, bool normal) {
  if (t.function || OperationInputs(w) != 0 || OperationOutputs(w) != 1 ||
      !BeginStatement(t, offset)) {
    return false;
  }
  ++t.passes;
  const Operand d = NewTemp(t);
  if (d.kind == kNoOperand || !Emit(t, MakeInstr(kRegDraw, d, {}, {}, normal ? 1 : 0))) {
    return false;
  }
  t.lastProducer = t.program->instrCount - 1;
  t.drawStatement = t.statement;
  return PushOperand(t, d, kNumber);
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
      if (variable < 0 ||
          !PushOperand(t, Operand{kVariable, static_cast<int16_t>(variable)}, kNumber)) {
        return false;
      }
      t.stack[t.depth - 1].classOf = static_cast<int16_t>(variable);
      return true;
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
      return TranslateLoopSetVar(t, slot);
    }
    case kOpUPlus:
      ++t.passes;
      return t.depth > 0 && t.stack[t.depth - 1].kind == kNumber &&
             NoteDouble(t, &t.stack[t.depth - 1]);
    case kOpJump: {
      const int32_t target = offset + 2 + CodeWordValue(w[1]);
      if (target < offset + 2) ++t.passes;  // a backward jump passes the loop head
      if (!TranslateJump(t, MakeInstr(kRegGoto), offset + 2, target)) return false;
      t.reachable = false;
      return true;
    }
    case kOpJumpIfFalse:
    case kOpJumpIfTrue: {
      ++t.passes;
      StackValue v;
      if (!PopTestable(t, &v) || !NoteRead(t, v.operand)) return false;
      const int32_t target = offset + 2 + CodeWordValue(w[1]);
      const uint8_t jump = op == kOpJumpIfFalse ? kRegGotoIfFalse : kRegGotoIfTrue;
      return TranslateJump(t, MakeInstr(jump, {}, v.operand), offset + 2, target);
    }
    case kOpJumpAnd:
    case kOpJumpOr: {
      // The operand stays as the result when the jump is taken.
      ++t.passes;
      if (t.depth == 0) return false;
      StackValue& top = t.stack[t.depth - 1];
      if ((top.kind != kNumber && top.kind != kCondition) || !NoteDouble(t, &top)) return false;
      const StackValue v = top;
      const int32_t target = offset + 2 + CodeWordValue(w[1]);
      if (target <= offset) return false;
      const uint8_t jump = op == kOpJumpAnd ? kRegGotoIfFalse : kRegGotoIfTrue;
      if (!TranslateJump(t, MakeInstr(jump, {}, v.operand), offset + 2, target)) return false;
      --t.depth;
      return true;
    }
    case kOpCall:
      ++t.passes;
      return TranslateCall(t, w);
    case kOpRand:
    case kOpRandn: return TranslateDraw(t, w, offset, op == kOpRandn);
    case kOpRet: {
      // A function's end: its first output must be assigned on every way.
      if (!t.function || t.depth != 0 || !(t.assigned & 1)) return false;
      if (!Emit(t, MakeInstr(kRegReturn, {}, VariableRegister(0)))) return false;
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
    case kOpExtractListEl:
    case kOpExtractStructArrayEl:
      ++t.passes;
      return TranslateElementReference(t, w, op == kOpExtractStructArrayEl);
    case kOpGetVarFromRef: {
      ++t.passes;
      if (t.depth == 0) return false;
      StackValue& v = t.stack[t.depth - 1];
      if (v.kind == kNumber) return true;  // an element already read
      if (v.kind == kReadCell || v.kind == kReadElementField) return LoadElementOfReference(t, &v);
      if (v.kind != kReadField) return false;
      v.operand = Operand{kField, static_cast<int16_t>(v.field)};
      v.kind = kNumber;
      return true;
    }
    case kOpGetVarIndFromRef: ++t.passes; return TranslateElementLoad(t, w);
    case kOpSetVarIndFromRef: {
      ++t.passes;
      const int32_t n = CodeWordValue(w[1]);
      Operand subs[2] = {};
      StackValue ref, v;
      if (CodeWordValue(w[2]) != 0 || !PopSubscripts(t, n, subs) || !Pop(t, &ref) ||
          ref.kind != kWriteRef || !PopNumber(t, &v) || t.depth != 0 || !NoteRead(t, v.operand) ||
          !AddNeed(t, kNeedMatrixWritten, ref.variable)) {
        return false;
      }
      // The compiler follows the instruction with a setvarfromref that
      // the machine skips when the store succeeds.
      if (*length == 3 && offset + 3 < t.words && CodeWordValue(w[3]) == kOpSetVarFromRef) {
        *length = 4;
      }
      return Emit(t, MakeInstr(kRegStoreElement, v.operand, subs[0], subs[1], ref.variable, n));
    }
    case kOpSetVarFromRef: {
      ++t.passes;
      StackValue ref;
      if (!Pop(t, &ref)) return false;
      if (ref.kind == kWriteCell || ref.kind == kWriteElementField) {
        StackValue v;
        if (!PopNumber(t, &v) || t.depth != 0 || !NoteRead(t, v.operand)) return false;
        const uint8_t store = ref.kind == kWriteCell ? kRegStoreCell : kRegStoreElementField;
        return Emit(t, MakeInstr(store, v.operand, ref.operand, {}, ref.variable, ref.field));
      }
      if (ref.kind != kWriteField || !AddNeed(t, kNeedFieldWritten, ref.field)) return false;
      return StoreTop(t, Operand{kField, static_cast<int16_t>(ref.field)});
    }
    case kOpHorzCat: return TranslateExtremeOfJoin(t, offset, length);
    case kOpPushString: return TranslateNamedOperation(t, offset, length);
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
      return t.function || Emit(t, MakeInstr(kRegPopLoop));
    }
    default: {
      if (op >= kFirstBuiltinOpcode) return TranslateScalarBuiltin(t, w);
      const ValueOperation* v = ValueOperationOf(op);
      if (v == nullptr) return false;
      ++t.passes;
      return v->operands == 2 ? ClassedBinary(t, v->op, v->swap, v->kind) : Unary(t, v->op);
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
  t.drawStatement = -1;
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
      !Emit(t, MakeInstr(kRegLoopStep, Operand{kVariable, static_cast<int16_t>(outer)}))) {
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
    if (!TranslateJump(t, MakeInstr(kRegGoto), back + 2, 0)) return false;
  }
  if (t.mergeCount != 0) return false;
  const int32_t exitInstr = p.instrCount;
  if (!Emit(t, MakeInstr(kRegExit, {}, {}, {}, t.exitOffset)) || !ResolveFixups(t, exitInstr)) {
    return false;
  }
  for (int32_t s = 0; s < p.statementCount; ++s) {
    const Statement& st = p.statements[s];
    if (st.firstInstr < 0 || st.firstInstr >= p.instrCount) return false;
  }
  p.stackInts = 3 * (t.maxDepth + t.maxLoops);
  p.stackCells = 4 * t.maxDepth + kCountedLoopCells * t.maxLoops;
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
  return static_cast<uint16_t>(r - states + p.constCount + t.variableCount +
                               kCountedLoopCells * t.maxLoops);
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
    c.x = in.op == kRegStartLoop ? PackedRegister(t, in.z) : in.x;
    c.y = in.y;
  }
  p.frameRegisters = PackedRegister(t, t.maxTemp);
  p.callPasses = t.passes + 1;
  p.frameInts = kFrameHeaderInts + t.variableCount + 3 * (t.maxDepth + 2);
  return true;
}

}  // namespace

Program* ProgramFor(InterpreterContext* ctx, ProgramStore& store, const uint16_t* code,
                    const uint16_t* end, bool function, int32_t scope) {
  for (Program& p : store.programs) {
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
  Translation* scratch = Scratch();
  if (scratch == nullptr) return nullptr;
  Program* slot = nullptr;
  for (int32_t k = 0; k < kCachedPrograms && slot == nullptr; ++k) {
    Program& p = store.programs[store.next];
    store.next = (store.next + 1) % kCachedPrograms;
    if (p.stamp != store.stamp) slot = &p;
  }
  if (slot == nullptr) return nullptr;
  Program& p = *slot;
  ++store.translations;
  p.code = code;
  p.function = function;
  p.scope = scope;
  p.instrCount = 0;
  p.constCount = 0;
  p.calleeCount = 0;
  p.builtinCount = 0;
  p.namedCount = 0;
  p.statementCount = 0;
  p.needCount = 0;
  p.variableCount = 0;
  p.fieldCount = 0;
  p.pairCount = 0;
  p.stamp = 0;
  Translation& t = *scratch;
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

bool BuiltinsStillFound(InterpreterContext* ctx, const Program& p) {
  for (int32_t k = 0; k < p.builtinCount; ++k) {
    const BuiltinRecord* record = BuiltinRecordByNumber(ctx, p.builtins[k].number);
    if (record == nullptr || record->handler.function != p.builtins[k].handler) return false;
  }
  return true;
}

}  // namespace kx::registers
