// Code generation for statement records. Open constructs live on a control
// stack; jump operands whose targets are not known yet form chains in the
// code (AddToJumpChain) and are resolved when the target is reached.
#include "engine/compiler/stmt.h"

#include <cstring>

#include "engine/machine/errors.h"
#include "engine/values/keys.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/compiler.h"
#include "engine/compiler/expr.h"
#include "engine/compiler/lexer.h"
#include "engine/compiler/optimize.h"

namespace kx {

namespace {

// An else or otherwise clears the flag and leaves it clear, so a later else or elseif of the same
// if is refused and end has no branch jump left to resolve.
constexpr int32_t kPendingOpen = 1;  // if, switch: the pending jump is open
constexpr int32_t kCatchBegun = 2;   // try: its catch part has begun

// One open construct. Entries are stacked in nesting order, so the last one is the innermost and
// an index below it means an enclosing construct.
struct Control {
  int32_t kind;  // the statement kind that opened it
  int32_t line;
  // Its meaning depends on kind. For if and switch it is the chain of the jump to the next branch,
  // for try the chain of the catch targets that lead to its catch part, and for loops no chain at
  // all but the code position to jump back to.
  int32_t pending;
  // Jumps that leave the construct, resolved when it is closed: the ends of finished branches, a
  // loop's exit test and its breaks, or the end of a try part that has a catch.
  int32_t exitChain;
  int32_t secondChain;  // continue jumps of a repeat
  int32_t flags;
};
// The control stack lies in an int32_t area supplied by the caller and its capacity is computed
// from kControlEntryInts, so a field added to Control must be matched there.
static_assert(sizeof(Control) == kControlEntryInts * sizeof(int32_t));

// The state of one GenerateStatementCode call. The request, the code buffer and both work areas
// belong to the caller and are only pointed to.
struct Generator {
  InterpreterContext* ctx;
  const StatementRequest* request;
  CodeBuffer* code;
  Control* controls;
  int32_t controlCount;
  int32_t controlCapacity;
  int32_t* operatorArea;
  int32_t operatorInts;
  int32_t stmtFunction;  // function index written by stmtinfo
  bool ansFirst;         // the ans flag is set and variable 0 is "ans"
};

// Reads the pointer from the code buffer at each call. Ask again after emitting or compiling
// instead of holding an older pointer across it.
uint16_t* Words(Generator* g) { return g->code->words; }

// Emits nothing when the context's stmtInfo is 0, so code positions differ with that setting and
// must be taken from the buffer, not computed.
Status EmitStatementInfo(Generator* g, int32_t function, int32_t line) {
  if (g->ctx->stmtInfo == 0) return kOk;
  return EmitOp2(g->code, kOpStmtInfo, function, line);
}

Status RaiseKeywordCount(Generator* g, Status code, int32_t count, const char* keyword) {
  return RaiseErrorFromTemplate(g->ctx, code, -1, 0, count, keyword);
}

// Compiles `length` bytes of text as an expression.
Status CompileText(Generator* g, const char* text, int32_t length, int32_t* position,
                   int32_t wanted, int32_t flags, int32_t* values, int32_t* targetBase) {
  if (g->request->forwardReferences) flags |= kExprForwardRefs;
  // Without a caller's position the text is compiled from its first byte and the place where it
  // ended is dropped. Targets pass their own position because a list holds several in one text.
  int32_t localPosition = 0;
  ExpressionRequest request{};
  request.code = g->code;
  request.text = text;
  request.position = position != nullptr ? position : &localPosition;
  request.end = length;
  request.library = g->request->library;
  request.variableNames = g->request->variableNames;
  request.variableCount = g->request->variableCount;
  request.resultsWanted = wanted;
  request.flags = flags;
  request.valueCount = values;
  request.targetBase = targetBase;
  request.operatorStack = g->operatorArea;
  request.operatorStackInts = g->operatorInts;
  return CompileExpression(g->ctx, request);
}

// A condition or selector: exactly one value.
Status CompileOneValue(Generator* g, const StatementRecord* record, const char* keyword,
                       int32_t flags) {
  int32_t values = 0;
  // The expression compiler is told to leave the value count to the caller, so that a wrong count
  // can be reported below together with the statement's keyword.
  if (Status status = CompileText(g, RecordExpressionText(record), record->textLength, nullptr, 1,
                                  flags | kExprCallerCountsValues, &values, nullptr)) {
    return status;
  }
  if (values != 1) return RaiseKeywordCount(g, kErrIncorrectNargout, values, keyword);
  return kOk;
}

// Emits [op][link] with its operand joining `chain`.
Status EmitChainedJump(Generator* g, int32_t opcode, int32_t* chain) {
  // The operand sits one word after the opcode, so at + 1 is the word that joins the chain. The 0
  // emitted for it is a placeholder.
  const int32_t at = g->code->position;
  if (Status status = EmitOp1(g->code, opcode, 0)) return status;
  return AddToJumpChain(Words(g), at + 1, chain);
}

// Same as EmitChainedJump for the two-operand instruction that sets the catch target: its first
// operand joins the chain and is resolved when the catch part, or the end of a try without one, is
// reached.
Status EmitChainedSetCatch(Generator* g, int32_t* chain) {
  const int32_t at = g->code->position;
  if (Status status = EmitOp2(g->code, kOpSetCatch, 0, 0)) return status;
  return AddToJumpChain(Words(g), at + 1, chain);
}

// Points the whole chain at the next instruction to be emitted, so it must be called exactly where
// the jumps should land. catchValues matters for the chains of a try; the others pass 0.
Status Resolve(Generator* g, int32_t chain, int32_t catchValues) {
  return ResolveJumpChain(Words(g), g->code->position, chain, g->code->position, catchValues);
}

// Emits [op][0] and points it back at target.
Status EmitJumpBack(Generator* g, int32_t opcode, int32_t target) {
  const int32_t at = g->code->position;
  if (Status status = EmitOp1(g->code, opcode, 0)) return status;
  return SetJumpTarget(Words(g), at, target);
}

// 1 constant true, 0 constant false, -1 not a constant (the condition's code
// runs from start to the current position).
int32_t ConstantCondition(Generator* g, int32_t start) {
  // Recognizes only code that is a single constant push. The length is tested before the words are
  // looked at, so a longer condition that merely begins with such a push is not taken for a
  // constant.
  const uint16_t* w = Words(g) + start;
  const int32_t length = g->code->position - start;
  if (length == 1 && w[0] == kOpPush0) return 0;
  if (length == 1 && w[0] == kOpPush1) return 1;
  if (length == 2 && w[0] == kOpPushFalse && w[1] == 0) return 0;
  if (length == 2 && w[0] == kOpPushTrue && w[1] == 0) return 1;
  return -1;
}

// A condition and its conditional jump, whose operand joins `chain`.
Status CompileConditionJump(Generator* g, const StatementRecord* record, const char* keyword,
                            int32_t* chain) {
  const int32_t start = g->code->position;
  if (Status status = CompileOneValue(g, record, keyword, 0)) return status;
  int32_t opcode = kOpJumpIfFalse;
  // At optimization level 0 a constant condition is kept and tested at run time like any other.
  const int32_t constant = g->ctx->optimizationLevel >= 1 ? ConstantCondition(g, start) : -1;
  if (constant >= 0) {
    // The condition's code is dropped by moving the position back. For a false constant the jump
    // becomes unconditional; for a true one kOpDoNotJump takes its place, which still has an
    // operand, so the chain is built and resolved in the same way in both cases.
    g->code->position = start;
    opcode = constant == 0 ? kOpJump : kOpDoNotJump;
  }
  return EmitChainedJump(g, opcode, chain);
}

// Both chains start empty. A full control area is reported as too deep nesting and nothing is
// pushed.
Status PushControl(Generator* g, int32_t kind, int32_t line, int32_t pending, int32_t flags) {
  if (g->controlCount >= g->controlCapacity) return kErrTooManyNestedBlocks;
  g->controls[g->controlCount++] = Control{kind, line, pending, kEmptyJumpChain,
                                           kEmptyJumpChain, flags};
  return kOk;
}

Control* TopControl(Generator* g) {
  return g->controlCount > 0 ? &g->controls[g->controlCount - 1] : nullptr;
}

bool IsLoop(int32_t kind) {
  return kind == kStmtWhile || kind == kStmtFor || kind == kStmtParfor || kind == kStmtRepeat;
}

// Values that the switch and for constructs below `index` keep on the stack.
int32_t KeptValuesBelow(const Generator* g, int32_t index) {
  // The construct at index itself is not counted. With a for at 0, a while at 1, a switch at 2 and
  // a try at 3, index 3 gives 2: the for's value and the switch's selector.
  int32_t kept = 0;
  for (int32_t i = 0; i < index; ++i) {
    const int32_t kind = g->controls[i].kind;
    if (kind == kStmtSwitch || kind == kStmtFor || kind == kStmtParfor) ++kept;
  }
  return kept;
}

// Restores the catch target of the nearest try below `index` whose catch has
// not begun, or removes the catch target.
Status EmitCatchRestore(Generator* g, int32_t index) {
  // The search starts outside index, so a try never finds itself. The new instruction joins the
  // outer try's pending chain and is therefore resolved together with the one emitted when that
  // try was opened.
  for (int32_t i = index - 1; i >= 0; --i) {
    Control& outer = g->controls[i];
    if (outer.kind == kStmtTry && (outer.flags & kCatchBegun) == 0) {
      return EmitChainedSetCatch(g, &outer.pending);
    }
  }
  return EmitOp2(g->code, kOpSetCatch, 0, 0);
}

int32_t VariableIndex(Generator* g, const char* name, int32_t length) {
  return FindNameInTable(g->request->variableNames, g->request->variableCount, name, length);
}

int32_t ReturnOpcode(const Generator* g) {
  return g->request->mode == -1 ? kOpRetExpr : kOpRet;
}

// --- expressions and assignments --------------------------------------------------

// One assignment target; *pos moves to where its text ended.
Status CompileTarget(Generator* g, const char* text, int32_t length, int32_t* pos, bool displayed) {
  const int32_t start = g->code->position;
  int32_t base = -1;
  int32_t values = 0;
  const Status status = CompileText(g, text, length, pos, 0,
                                    kExprTargetMode | kExprCallerCountsValues, &values, &base);
  // A target inside a list is followed by a comma or a bracket, so an unexpected end of the
  // expression is accepted here. The caller checks from *pos what comes next.
  if (status != 0 && status != kErrUnexpectedExprEnd) return status;
  if (base < 0) return kErrBadAsgnVar;
  uint16_t* w = Words(g);
  const int32_t op = InstructionOpcode(w + base);
  const int32_t variable = WordOperand(w + base, 0);
  if (op == kOpGetVar) {
    // A plain variable must be the whole target, that is one instruction of two words beginning at
    // start. The read is then turned into a store in place.
    if (base != start || g->code->position != start + 2) return kErrBadAsgnVar;
    w[base] = ToCodeWord(kOpSetVar);
  } else if (op != kOpPushVarRefGet && op != kOpPushVarRefSet) {
    return kErrBadAsgnVar;
  }
  // The variable index was read from the target's base instruction, so an indexed target also
  // shows the whole variable after the store.
  if (displayed) return EmitOp1(g->code, kOpShowVar, variable);
  return kOk;
}

Status CompileTargets(Generator* g, const StatementRecord* record, bool displayed) {
  const char* text = RecordTargetText(record);
  const int32_t length = record->targetLength;
  // For "[a,~,b]" the loop stores to a, pops one value for "~", stores to b and stops at the
  // bracket with stored at 3, which must equal the record's target count.
  if (length > 0 && (text[0] == '[' || text[0] == '(')) {
    int32_t pos = 1;
    int32_t stored = 0;
    for (;;) {
      while (pos < length && text[pos] == ',') ++pos;
      if (pos >= length || text[pos] == ']' || text[pos] == ')') break;
      if (text[pos] == '~') {
        if (Status status = EmitOp(g->code, kOpPop)) return status;
        ++pos;
      } else if (Status status = CompileTarget(g, text, length, &pos, displayed)) {
        return status;
      }
      ++stored;
    }
    return stored == record->targets ? kOk : kErrBadAsgnVar;
  }
  int32_t pos = 0;
  if (Status status = CompileTarget(g, text, length, &pos, displayed)) return status;
  // Text left over after a single target is an error, since an unbracketed statement has just one.
  return pos >= length ? kOk : kErrBadAsgnVar;
}

Status CompileExpressionStatement(Generator* g, const StatementRecord* record) {
  const bool displayed = record->kind == kStmtDisplayed;
  const int32_t targets = record->targets;
  int32_t flags = 0;
  // A displayed statement, or one whose value would go to ans, may also call something that
  // returns nothing. The zero count is then handled below.
  if (displayed || g->ansFirst) flags |= kExprResultOptional;
  const int32_t start = g->code->position;
  int32_t values = 0;
  if (Status status = CompileText(g, RecordExpressionText(record), record->textLength, nullptr,
                                  targets, flags, &values, nullptr)) {
    return status;
  }
  // No value is fine for a bare call, but not when there are targets waiting for one.
  if (values == 0) return targets > 0 ? kErrIncorrectNargout : kOk;
  if (targets > 0) return CompileTargets(g, record, displayed);
  uint16_t* w = Words(g);
  if (displayed) {
    // The code is just one variable read, so that instruction is replaced by one that shows the
    // variable under its name, and ans is left alone.
    if (g->code->position - start == 2 && w[start] == kOpGetVar) {
      w[start] = ToCodeWord(kOpShowWithVarName);
      return kOk;
    }
    if (g->ansFirst) return EmitOp1(g->code, kOpSetShowVar, 0);
    return EmitOp1(g->code, kOpShow, 1);
  }
  // Variable 0 is "ans" when ansFirst is set. This comes before the dropping below, because a
  // value that is stored in ans must not be optimized away.
  if (g->ansFirst) return EmitOp1(g->code, kOpSetVar, 0);
  // From level 4 on, a statement whose code may be dropped and whose value nobody uses is removed
  // by moving the position back to its start. Otherwise the value is popped so that it does not
  // stay on the stack.
  if (g->ctx->optimizationLevel >= 4 &&
      IsDroppableStatementCode(w + start, g->code->position - start)) {
    g->code->position = start;
    return kOk;
  }
  return EmitOp(g->code, kOpPop);
}

// --- control structures -------------------------------------------------------------

Status CompileIf(Generator* g, const StatementRecord* record) {
  int32_t pending = kEmptyJumpChain;
  if (Status status = CompileConditionJump(g, record, "if", &pending)) return status;
  return PushControl(g, kStmtIf, record->line, pending, kPendingOpen);
}

Status CompileElse(Generator* g, const StatementRecord* record) {
  Control* top = TopControl(g);
  if (top == nullptr || top->kind != kStmtIf || (top->flags & kPendingOpen) == 0) {
    return kErrUnexpectedElse;
  }
  // The jump must come before the resolve: the finished branch runs into it and leaves the if,
  // while a failed condition lands just behind it, at the start of this branch.
  if (Status status = EmitChainedJump(g, kOpJump, &top->exitChain)) return status;
  if (Status status = Resolve(g, top->pending, 0)) return status;
  top->pending = kEmptyJumpChain;
  top->flags &= ~kPendingOpen;
  if (record->kind == kStmtElse) return kOk;
  // Placed after the resolve, so the failed condition before it lands on this information and the
  // elseif condition runs with its own line.
  if (Status status = EmitStatementInfo(g, g->stmtFunction, record->line)) return status;
  if (Status status = CompileConditionJump(g, record, "elseif", &top->pending)) return status;
  top->flags |= kPendingOpen;
  return kOk;
}

Status CompileSwitch(Generator* g, const StatementRecord* record) {
  if (Status status = CompileOneValue(g, record, "switch", 0)) return status;
  // The selector stays on the stack while the switch is open. This jump leads from it to the first
  // case, past anything written in between.
  int32_t pending = kEmptyJumpChain;
  if (Status status = EmitChainedJump(g, kOpJump, &pending)) return status;
  return PushControl(g, kStmtSwitch, record->line, pending, kPendingOpen);
}

Status CompileCase(Generator* g, const StatementRecord* record) {
  Control* top = TopControl(g);
  if (top == nullptr || top->kind != kStmtSwitch) return kErrUnexpectedCase;
  // Ends the previous case by jumping to the end of the switch. Emitted before the pending jump is
  // resolved, so a selector that did not match lands behind it.
  if (Status status = EmitChainedJump(g, kOpJump, &top->exitChain)) return status;
  if ((top->flags & kPendingOpen) != 0) {
    if (Status status = Resolve(g, top->pending, 0)) return status;
  }
  top->pending = kEmptyJumpChain;
  top->flags &= ~kPendingOpen;
  if (record->kind == kStmtOtherwise) return kOk;
  if (Status status = EmitStatementInfo(g, g->stmtFunction, record->line)) return status;
  if (Status status = CompileOneValue(g, record, "case", 0)) return status;
  // A case value that differs from the selector jumps to the next case or otherwise, or to the end
  // of the switch if none follows.
  if (Status status = EmitChainedJump(g, kOpJumpIfDiff, &top->pending)) return status;
  top->flags |= kPendingOpen;
  return kOk;
}

Status CompileWhile(Generator* g, const StatementRecord* record) {
  // Taken before the statement information, so each pass, including one begun by continue, runs
  // the information and the condition again.
  const int32_t loopStart = g->code->position;
  if (Status status = EmitStatementInfo(g, g->stmtFunction, record->line)) return status;
  // Pushed before the condition is compiled because the exit jump joins the chain kept in the
  // control entry.
  if (Status status = PushControl(g, kStmtWhile, record->line, loopStart, 0)) return status;
  return CompileConditionJump(g, record, "while", &TopControl(g)->exitChain);
}

// The loop variable of a for: exactly one name of the table.
Status ForVariable(Generator* g, const StatementRecord* record, int32_t* variable) {
  const char* text = RecordTargetText(record);
  const int32_t length = record->targetLength;
  if (record->targets != 1 || length <= 0 || length > kMaxNameLength ||
      !IsNameStartByte(static_cast<uint8_t>(text[0]))) {
    return kErrBadForVar;
  }
  // The whole text must be one name, so an indexed target is refused, as is a name missing from
  // the variable table.
  for (int32_t i = 0; i < length; ++i) {
    if (!IsIdentifierByte(static_cast<uint8_t>(text[i]))) return kErrBadForVar;
  }
  *variable = VariableIndex(g, text, length);
  return *variable < 0 ? kErrBadForVar : kOk;
}

Status CompileFor(Generator* g, const StatementRecord* record) {
  int32_t variable = -1;
  if (Status status = ForVariable(g, record, &variable)) return status;
  const int32_t start = g->code->position;
  const char* keyword = record->kind == kStmtFor ? "for" : "parfor";
  if (Status status = CompileOneValue(g, record, keyword, kExprRangeMode)) return status;
  int32_t last = start;
  // Instructions differ in length, so the last one can be found only by stepping forward from the
  // start of the loop expression.
  for (int32_t p = start; p < g->code->position; p += InstructionLength(Words(g) + p)) last = p;
  // When the expression ends by making a range, the loop uses the counting instruction; other
  // values are stepped through by kOpGetFor.
  const bool counted = InstructionOpcode(Words(g) + last) == kOpMakeVec;
  // The loop jumps back to here, behind the expression, so the expression is evaluated once. Its
  // value stays on the stack until the loop's end pops it.
  const int32_t head = g->code->position;
  if (Status status = PushControl(g, record->kind, record->line, head, 0)) return status;
  if (Status status =
          EmitChainedJump(g, counted ? kOpGetCount : kOpGetFor, &TopControl(g)->exitChain)) {
    return status;
  }
  return EmitOp1(g->code, kOpSetVar, variable);
}

Status CompileUntil(Generator* g, const StatementRecord* record) {
  Control* top = TopControl(g);
  if (top == nullptr || top->kind != kStmtRepeat) return kErrUnexpectedUntil;
  const Control loop = *top;
  // A continue in a repeat must still test the condition, so its jumps are made to land here,
  // before the condition's code. They stay right if that code is dropped below, as its replacement
  // begins at the same position.
  if (Status status = Resolve(g, loop.secondChain, 0)) return status;
  const int32_t start = g->code->position;
  if (Status status = CompileOneValue(g, record, "until", 0)) return status;
  int32_t opcode = kOpJumpIfFalse;
  const int32_t constant = g->ctx->optimizationLevel >= 1 ? ConstantCondition(g, start) : -1;
  if (constant >= 0) {
    g->code->position = start;
    // A constant false condition repeats without a test, and a constant true one falls through
    // after the first pass.
    opcode = constant == 0 ? kOpJump : kOpDoNotJump;
  }
  if (Status status = EmitJumpBack(g, opcode, loop.pending)) return status;
  // Breaks land behind the backward jump. Resolved any earlier, they would run into it and start
  // the loop again.
  if (Status status = Resolve(g, loop.exitChain, 0)) return status;
  --g->controlCount;
  return kOk;
}

Status CompileBreak(Generator* g, const StatementRecord* record) {
  int32_t loop = -1;
  // Finds the nearest loop. An spmd block also stops the search, so a break inside one cannot
  // reach a loop around it.
  for (int32_t i = g->controlCount - 1; i >= 0; --i) {
    const int32_t kind = g->controls[i].kind;
    if (IsLoop(kind) || kind == kStmtSpmd) {
      loop = i;
      break;
    }
  }
  if (loop < 0) return kErrUnexpectedBreak;
  Control& target = g->controls[loop];
  if (target.kind == kStmtParfor || target.kind == kStmtSpmd) return kErrIllegalParBreak;
  bool passedTry = false;
  for (int32_t i = g->controlCount - 1; i > loop; --i) {
    const Control& passed = g->controls[i];
    // The jump skips the pop at the end of a switch it leaves, so the selector is popped here. The
    // loop's own value needs no pop: a for's exit chain lands on the pop at its end.
    if (passed.kind == kStmtSwitch) {
      if (Status status = EmitOp(g->code, kOpPop)) return status;
    }
    if (passed.kind == kStmtTry && (passed.flags & kCatchBegun) == 0) passedTry = true;
  }
  if (passedTry) {
    // Leaving a try part by a jump would keep its catch target in force. One restore is enough
    // however many were passed, because it selects the nearest active try outside the loop.
    if (Status status = EmitCatchRestore(g, loop)) return status;
  }
  // break goes forward to the loop's end. continue goes back to the loop's start for while and
  // for, but forward for repeat, whose condition is not compiled yet.
  if (record->kind == kStmtBreak) return EmitChainedJump(g, kOpJump, &target.exitChain);
  if (target.kind == kStmtRepeat) return EmitChainedJump(g, kOpJump, &target.secondChain);
  return EmitJumpBack(g, kOpJump, target.pending);
}

Status CompileTry(Generator* g, const StatementRecord* record) {
  int32_t chain = kEmptyJumpChain;
  if (Status status = EmitChainedSetCatch(g, &chain)) return status;
  return PushControl(g, kStmtTry, record->line, chain, 0);
}

// The catch variable: a name of the table, or "~" for none.
Status CatchVariable(Generator* g, const StatementRecord* record, int32_t* variable) {
  *variable = -1;
  const char* text = RecordTargetText(record);
  const int32_t length = record->targetLength;
  // With no catch variable, or with "~", the index stays -1 and CompileCatch stores no error.
  if (record->targets == 0 || length == 0) return kOk;
  if (text[0] == '~') return length == 1 ? kOk : kErrBadCatchVar;
  if (!IsNameStartByte(static_cast<uint8_t>(text[0]))) return kErrBadVarName;
  int32_t n = 0;
  while (n < length && IsIdentifierByte(static_cast<uint8_t>(text[n]))) ++n;
  if (n > kMaxNameLength) return RaiseNamedError(g->ctx, kErrNameTooLong, text, n);
  *variable = VariableIndex(g, text, n);
  if (*variable < 0) return RaiseNamedError(g->ctx, kErrVarNotFound, text, n);
  // Anything after the name is refused. Errors about the name itself are raised first, as they can
  // quote it.
  return n == length ? kOk : kErrBadCatchVar;
}

Status CompileCatch(Generator* g, const StatementRecord* record) {
  Control* top = TopControl(g);
  if (top == nullptr || top->kind != kStmtTry || (top->flags & kCatchBegun) != 0) {
    return kErrUnexpectedCatch;
  }
  int32_t variable = -1;
  if (Status status = CatchVariable(g, record, &variable)) return status;
  const int32_t index = g->controlCount - 1;
  // This restore and the jump after it end the try part when no error occurred: errors go to the
  // outer catch again and the catch part is skipped.
  if (Status status = EmitCatchRestore(g, index)) return status;
  if (Status status = EmitChainedJump(g, kOpJump, &top->exitChain)) return status;
  // An error arrives here. The count passed along covers the values that enclosing switch and for
  // constructs still need on the stack.
  if (Status status = Resolve(g, top->pending, KeptValuesBelow(g, index))) return status;
  top->pending = kEmptyJumpChain;
  // Repeated on the error path, which did not pass the restore above. Errors raised inside the
  // catch part thus go outward and not back to this try.
  if (Status status = EmitCatchRestore(g, index)) return status;
  top->flags |= kCatchBegun;
  if (variable < 0) return kOk;
  if (Status status = EmitOp(g->code, kOpPushCaughtError)) return status;
  return EmitOp1(g->code, kOpSetVar, variable);
}

Status CompileEnd(Generator* g) {
  Control* top = TopControl(g);
  // A repeat is closed by until, so an end that meets one on top is an error.
  if (top == nullptr || top->kind == kStmtRepeat) return kErrUnexpectedEnd;
  // A copy is enough, since the entry is dropped at the end and nothing below changes its chains.
  const Control c = *top;
  const int32_t index = g->controlCount - 1;
  switch (c.kind) {
    case kStmtIf:
      // Without an else, or an otherwise in a switch, the last failed test has no branch to go to
      // and lands behind the construct.
      if ((c.flags & kPendingOpen) != 0) {
        if (Status status = Resolve(g, c.pending, 0)) return status;
      }
      if (Status status = Resolve(g, c.exitChain, 0)) return status;
      break;
    case kStmtSwitch:
      if ((c.flags & kPendingOpen) != 0) {
        if (Status status = Resolve(g, c.pending, 0)) return status;
      }
      if (Status status = Resolve(g, c.exitChain, 0)) return status;
      // Emitted after the chains are resolved, so every way out of the switch passes this pop and
      // removes the selector.
      if (Status status = EmitOp(g->code, kOpPop)) return status;
      break;
    case kStmtWhile:
      // The jump back comes first, so the exit chain lands behind it.
      if (Status status = EmitJumpBack(g, kOpJump, c.pending)) return status;
      if (Status status = Resolve(g, c.exitChain, 0)) return status;
      break;
    case kStmtFor:
    case kStmtParfor:
      if (Status status = EmitJumpBack(g, kOpJump, c.pending)) return status;
      if (Status status = Resolve(g, c.exitChain, 0)) return status;
      if (Status status = EmitOp(g->code, kOpPop)) return status;
      break;
    case kStmtTry:
      // A try without a catch: an error resumes here, and both paths run the restore. If there was
      // a catch, the target was already restored on both paths and only the jump over the catch
      // part is left to resolve.
      if ((c.flags & kCatchBegun) == 0) {
        if (Status status = Resolve(g, c.pending, KeptValuesBelow(g, index))) return status;
        if (Status status = EmitCatchRestore(g, index)) return status;
      } else if (Status status = Resolve(g, c.exitChain, 0)) {
        return status;
      }
      break;
    default: break;  // spmd
  }
  --g->controlCount;
  return kOk;
}

// Finds or appends the function-table entry of a global or persistent
// variable.
Status DeclareVariableEntry(Generator* g, KeyId key, int32_t scope) {
  InterpreterContext* ctx = g->ctx;
  // A name already entered with this scope is reused, so repeated declarations add no second
  // entry.
  if (FindVariableEntry(ctx, key, scope) >= 0) return kOk;
  if (ctx->funcTableUsed >= ctx->funcTableCapacity && !IsCodeInCodeArea(ctx, g->code)) {
    // Growing moves the compiled code, so it waits while this code is
    // written into the code area.
    if (Status status = GrowFunctionTable(ctx)) return status;
  }
  // Still full when the table could not be grown now because this code is being written into the
  // code area.
  if (ctx->funcTableUsed >= ctx->funcTableCapacity) return kErrTooManyUserFun;
  uint8_t* entry = EntryAt(ctx, ctx->funcTableUsed);
  WriteField(entry, kEntryHead, kEntryKindVariable);
  WriteField(entry, kGlobalName, key);
  WriteField(entry, kGlobalBlock, -1);
  WriteField(entry, kGlobalOwner, scope);
  ++ctx->funcTableUsed;
  return kOk;
}

Status CompileDeclarations(Generator* g, const StatementRecord* record) {
  const bool persistent = record->kind == kStmtPersistent;
  // Globals share scope -1. Persistent variables are entered under the request's mode, so the same
  // name in two functions gets two separate entries.
  const int32_t scope = persistent ? g->request->mode : -1;
  const char* text = RecordTargetText(record);
  const int32_t length = record->targetLength;
  int32_t pos = 0;
  while (pos < length) {
    const int32_t start = pos;
    while (pos < length && text[pos] != ',') ++pos;
    const int32_t n = pos - start;
    if (pos < length) ++pos;
    // Empty names are passed over: "a,,b" declares a and b.
    if (n == 0) continue;
    const int32_t variable = VariableIndex(g, text + start, n);
    if (variable < 0) return RaiseNamedError(g->ctx, kErrVarNotFound, text + start, n);
    KeyId key = 0;
    if (Status status = InternNameForCode(g->ctx, g->code, text + start, n, kMaxNameLength, &key)) {
      return status;
    }
    if (Status status = EmitOp2(g->code, kOpGlobal, variable, persistent ? 1 : 0)) return status;
    if (Status status = DeclareVariableEntry(g, key, scope)) return status;
  }
  return kOk;
}

Status CompileStatement(Generator* g, const StatementRecord* record) {
  const int32_t kind = record->kind;
  // elseif, case and while emit the information themselves, behind the point their jumps lead to.
  // A repeat emits no code at all, only its control entry.
  const bool placesOwnInfo = kind == kStmtElseIf || kind == kStmtCase || kind == kStmtWhile ||
                             kind == kStmtRepeat;
  if (!placesOwnInfo) {
    if (Status status = EmitStatementInfo(g, g->stmtFunction, record->line)) return status;
  }
  switch (kind) {
    case kStmtSilent:
    case kStmtDisplayed: return CompileExpressionStatement(g, record);
    case kStmtIf: return CompileIf(g, record);
    case kStmtElseIf:
    case kStmtElse: return CompileElse(g, record);
    case kStmtEnd: return CompileEnd(g);
    case kStmtSwitch: return CompileSwitch(g, record);
    case kStmtCase:
    case kStmtOtherwise: return CompileCase(g, record);
    case kStmtWhile: return CompileWhile(g, record);
    case kStmtFor:
    case kStmtParfor: return CompileFor(g, record);
    case kStmtRepeat: return PushControl(g, kStmtRepeat, record->line, g->code->position, 0);
    case kStmtUntil: return CompileUntil(g, record);
    case kStmtBreak:
    case kStmtContinue: return CompileBreak(g, record);
    case kStmtSpmd: return PushControl(g, kStmtSpmd, record->line, kEmptyJumpChain, 0);
    case kStmtReturn: return EmitOp(g->code, ReturnOpcode(g));
    case kStmtTry: return CompileTry(g, record);
    case kStmtCatch: return CompileCatch(g, record);
    case kStmtGlobal:
    case kStmtPersistent: return CompileDeclarations(g, record);
    default: return kErrNotSupported;
  }
}

const char* ConstructKeyword(int32_t kind) {
  switch (kind) {
    case kStmtIf: return "if";
    case kStmtSwitch: return "switch";
    case kStmtWhile: return "while";
    case kStmtFor: return "for";
    case kStmtParfor: return "parfor";
    case kStmtTry: return "try";
    default: return "";
  }
}

// Returns null when the remaining bytes cannot hold a record header. Otherwise the offset moves
// past the whole record, including its texts.
const StatementRecord* NextRecord(const StatementRequest& request, int32_t* offset) {
  if (*offset + static_cast<int32_t>(sizeof(StatementRecord)) > request.recordBytes) {
    return nullptr;
  }
  const auto* record = reinterpret_cast<const StatementRecord*>(request.records + *offset);
  *offset += StatementRecordBytes(record);
  return record;
}

// Called before a record is compiled, so after a failure the caller's errorLine names the
// statement that failed.
void NoteLine(const Generator* g, const StatementRecord* record) {
  if (g->request->errorLine != nullptr) *g->request->errorLine = record->line;
}

// Expression mode: one expression whose values are returned, or a list of
// expressions of one value each.
Status GenerateExpressionCode(Generator* g) {
  const StatementRequest& request = *g->request;
  const int32_t function = request.constantDefinition ? request.mode : -1;
  if (Status status = EmitStatementInfo(g, function, 0)) return status;
  int32_t offset = 0;
  // List form: each record must leave exactly one value, so the values stand on the stack in
  // record order and one return hands them all back. The count is written only when the whole list
  // succeeded.
  if (request.expressionCount != nullptr) {
    int32_t count = 0;
    while (const StatementRecord* record = NextRecord(request, &offset)) {
      NoteLine(g, record);
      if (record->kind != kStmtDisplayed || record->targets != 0) return kErrUnexpectedStatement;
      int32_t values = 0;
      if (Status status = CompileText(g, RecordExpressionText(record), record->textLength, nullptr,
                                      1, kExprCallerCountsValues, &values, nullptr)) {
        return status;
      }
      if (values != 1) return kErrTooManyArgout;
      ++count;
    }
    *request.expressionCount = count;
    return EmitOp(g->code, kOpRetExpr);
  }
  const StatementRecord* record = NextRecord(request, &offset);
  if (record == nullptr) return kErrUnexpectedStatement;
  NoteLine(g, record);
  if (record->kind != kStmtDisplayed || record->targets != 0) return kErrUnexpectedStatement;
  int32_t values = 0;
  if (Status status =
          CompileText(g, RecordExpressionText(record), record->textLength, nullptr,
                      request.resultsWanted, kExprCallerCountsValues, &values, nullptr)) {
    return status;
  }
  // Too few values is an error, while surplus ones are passed to kOpDeal with both counts, for
  // example 3 and 1.
  if (values < request.resultsWanted) return kErrTooFewArgout;
  if (values > request.resultsWanted) {
    if (Status status = EmitOp2(g->code, kOpDeal, values, request.resultsWanted)) return status;
  }
  return EmitOp(g->code, kOpRetExpr);
}

}  // namespace

Status GenerateStatementCode(InterpreterContext* ctx, int32_t* controlArea, int32_t controlInts,
                             int32_t* operatorArea, int32_t operatorInts,
                             const StatementRequest& request) {
  Generator g{};
  g.ctx = ctx;
  g.request = &request;
  g.code = request.code;
  g.controls = reinterpret_cast<Control*>(controlArea);
  // The division rounds down, so leftover ints go unused: with 6 ints per entry, an area of 100
  // holds 16 entries.
  g.controlCapacity = controlInts / kControlEntryInts;
  g.operatorArea = operatorArea;
  g.operatorInts = operatorInts;
  g.stmtFunction = request.mode >= 0 ? request.mode : (request.mode == -2 ? -2 : -1);
  // Comparing 4 bytes includes the terminating zero, so a first variable named "answer" does not
  // count as "ans".
  g.ansFirst = request.ansVariable && request.variableNames != nullptr &&
               request.variableCount > 0 && std::strncmp(request.variableNames, "ans", 4) == 0;

  // A request in mode -1 that wants neither results nor an expression count is compiled as
  // statements, like a function body.
  const bool expressionMode = request.mode == -3 || request.constantDefinition ||
                              (request.mode == -1 && request.resultsWanted > 0) ||
                              (request.mode == -1 && request.expressionCount != nullptr);
  if (expressionMode) return GenerateExpressionCode(&g);

  int32_t offset = 0;
  for (int64_t statements = 0; const StatementRecord* record = NextRecord(request, &offset);
       ++statements) {
    // Polls once per kCompilePollStatements statements, so a long text can be stopped while it is
    // being compiled.
    if (statements % kCompilePollStatements == kCompilePollStatements - 1) {
      if (Status status = PollUntrustedCompile(ctx)) return status;
    }
    NoteLine(&g, record);
    if (Status status = CompileStatement(&g, record)) return status;
  }
  // A construct is still open at the end of the text. The reported line becomes the one that
  // opened the innermost construct, replacing that of the last statement.
  if (const Control* open = TopControl(&g)) {
    if (request.errorLine != nullptr) *request.errorLine = open->line;
    return RaiseErrorFromTemplate(ctx, kErrUnboundedConstruct, -1, 0, -1,
                                  ConstructKeyword(open->kind));
  }
  // Ends code that runs to its last statement without a return, and gives a jump resolved at the
  // very end an instruction to land on.
  return EmitOp(g.code, ReturnOpcode(&g));
}

}  // namespace kx
