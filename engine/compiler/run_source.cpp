// Running source text once: the command line, eval, text evaluated for
// values, code fragments, and the safe-code check.
//
// Compiled text goes into the lower half of the free data stack while the
// compiler's records take the upper half; the words then become a value on
// the value stack of the expression frame that runs them, so that the
// frame's return drops them.
#include "engine/compiler/run_source.h"

#include <cstdint>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/values/push.h"
#include "engine/machine/sandbox.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine/traceback.h"
#include "engine/machine_tables/value.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/calls/call_frames.h"
#include "engine/compiler/compiler.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/lexer.h"
#include "engine/compiler/library.h"
#include "engine/machine/calls/lookup.h"
#include "engine/compiler/source.h"

namespace kx {

namespace {

// BlockKind of compiled text kept as a value.
constexpr int32_t kBlockCompiledCode = 1;
// Slots the variable table of the top level (or of a new frame) grows by.
constexpr int32_t kSpareSlotStep = 16;
// Ints the descriptor stack keeps free when a variable table grows.
constexpr int32_t kGrowthReserveInts = 1024;
// The compiler's operator stack lies in the free part of the descriptor
// stack. A text asks for as many ints as it has bytes, up to this many: its
// nesting, not its length, fills the operator stack, and a long row of
// numbers nests no deeper than a short one.
constexpr int32_t kOperatorStackReserveInts = 1 << 16;

bool CompilerStacksFit(const InterpreterContext* ctx, int32_t length) {
  const int64_t wanted = length < kOperatorStackReserveInts ? length : kOperatorStackReserveInts;
  return int64_t{ctx->descTop} + wanted + kFrameHeaderInts < ctx->descCapacity;
}
constexpr int32_t kIntsPerNamedSlot = 1 + kVariableNameBytes / 4;

// Opcodes allowed in code compiled from data (opcode 0 and retexpr too):
// constants, the pushes of literals of every class (the wide integer
// pushes carry a constant operand and nothing else), and operations that
// build values from values (join: the lists of a long brace list's chunks).
// clang-format off
constexpr int16_t kSafeOpcodeList[] = {
    kOpPush0,        kOpPush1,         kOpPushJ,          kOpPushPi,
    kOpPushGoldenRatio, kOpPushEmptyA, kOpSingle,         kOpInt8,
    kOpInt16,        kOpInt32,         kOpUint8,          kOpUint16,
    kOpUint32,       kOpInt64,         kOpUint64,         kOpVertCat,
    kOpHorzCat,      kOpColon,         kOpUMinus,         kOpCTranspose,
    kOpTranspose,    kOpPlus,          kOpMinus,          kOpTimes,
    kOpMTimes,       kOpStr2Fun,       kOpStr2FunInContext, kOpLogical,
    kOpEps,          kOpPushInf,       kOpPushNan,        kOpPushTrue,
    kOpPushFalse,    kOpMakeList,      kOpPushRealInt,    kOpPushIntImag,
    kOpPushInt8,     kOpPushInt16,     kOpPushInt32,      kOpPushUint8,
    kOpPushUint16,   kOpPushUint32,    kOpPushInt64Short, kOpPushUint64Short,
    kOpInline,       kOpReshape,       kOpCat,            kOpStructMerge,
    kOpZeros,        kOpOnes,          kOpEye,            kOpDiag,
    kOpStruct,       kOpStructArray,   kOpStruct2Cell,    kOpCell2Struct,
    kOpClass,        kOpPushReal,      kOpPushImag,       kOpPushSingleReal,
    kOpPushSingleImag, kOpPushString,  kOpPushWString,    kOpPushUint8Array,
    kOpRetExpr,      kOpStmtInfo,      kOpAbort,          kOpPushInt32Wide,
    kOpPushUint32Wide, kOpPushInt64Wide, kOpPushUint64Wide, kOpComplex,
    kOpJoin,
};
// clang-format on

bool IsSafeOpcode(int32_t op) {
  if (op == kOpNop) return true;
  for (int16_t safe : kSafeOpcodeList) {
    if (safe == op) return true;
  }
  return false;
}

// --- variable tables ----------------------------------------------------------------

bool IsTopLevelFrame(const CallFrame* frame) {
  return frame != nullptr && frame->returnArea == kAreaTopLevelEnd && frame->link <= 0;
}

bool IsFunctionFrame(const CallFrame* frame) {
  return frame->function >= 0 || (frame->expression == 0 && frame->link > 0);
}

// The variable table of a frame as the compiler gets it.
struct VariableTable {
  char* names = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;  // names the table can hold (count when it cannot grow)
  bool inFrame = false;  // the names lie in the frame, after its slots
};

int32_t LeadingNames(const char* names, int32_t capacity) {
  int32_t n = 0;
  while (n < capacity && names[int64_t{n} * kVariableNameBytes] != 0) ++n;
  return n;
}

VariableTable TableOfFrame(InterpreterContext* ctx, CallFrame* frame) {
  VariableTable t;
  const int32_t where = frame->names;
  if (where == 0) {
    t.capacity = FrameSlotCount(frame);
    t.names = reinterpret_cast<char*>(FrameSlots(frame) + t.capacity);
    t.count = frame->varCount > 0 ? (frame->varCount < t.capacity ? frame->varCount : t.capacity)
                                  : LeadingNames(t.names, t.capacity);
    t.inFrame = true;
    return t;
  }
  const int32_t count = frame->varCount;
  const int64_t bytes = int64_t{count} * kVariableNameBytes;
  if (where > 0 && int64_t{where} * 2 + bytes <= int64_t{ctx->codeEnd} * 2) {
    t.names = reinterpret_cast<char*>(ctx->codeBase + where);
  } else if (where < -1 && -int64_t{where} + bytes <= int64_t{ctx->dataTop} * 8) {
    t.names = reinterpret_cast<char*>(ctx->dataBase) - where;
  }
  if (t.names != nullptr) t.count = t.capacity = count;
  return t;
}

// The nearest frame outward that has variables or belongs to a function.
CallFrame* VariableTableFrame(InterpreterContext* ctx) {
  int32_t index = ctx->frameIndex;
  while (index >= 0) {
    CallFrame* frame = FrameAt(ctx, index);
    if (FrameSlotCount(frame) != 0 || IsFunctionFrame(frame)) return frame;
    if (frame->link <= 0) return nullptr;
    index -= frame->link;
  }
  return nullptr;
}

// Keeps only the variables of the top level that hold a value, and "ans"
// when it is variable 0; names and slots move down together.
void CompactTopLevelTable(InterpreterContext* ctx, CallFrame* frame) {
  VariableTable t = TableOfFrame(ctx, frame);
  int32_t* slots = FrameSlots(frame);
  int32_t kept = 0;
  for (int32_t v = 0; v < t.count; ++v) {
    char* name = t.names + int64_t{v} * kVariableNameBytes;
    const bool keep = slots[v] != -1 || (v == 0 && std::strncmp(name, "ans", 4) == 0);
    if (!keep) continue;
    if (kept != v) {
      slots[kept] = slots[v];
      std::memcpy(t.names + int64_t{kept} * kVariableNameBytes, name, kVariableNameBytes);
    }
    ++kept;
  }
  for (int32_t v = kept; v < t.capacity; ++v) {
    slots[v] = -1;
    std::memset(t.names + int64_t{v} * kVariableNameBytes, 0, kVariableNameBytes);
  }
  frame->varCount = kept;
}

// Gives the current frame (names kept in the frame) at least `wanted`
// unused slots; false when the descriptor stack cannot take them.
bool EnsureSpareSlots(InterpreterContext* ctx, int32_t wanted) {
  const int32_t index = ctx->frameIndex;
  CallFrame* frame = CurrentFrame(ctx);
  if (frame == nullptr) return false;
  if (frame->names != 0) {
    if (FrameSlotCount(frame) != 0) return false;
    frame->names = 0;  // an empty frame keeps its names from now on
  }
  VariableTable t = TableOfFrame(ctx, frame);
  const int32_t spare = t.capacity - t.count;
  if (spare >= wanted) return true;
  const int32_t k = wanted - spare;
  if (int64_t{FreeDescriptorInts(ctx)} - int64_t{kIntsPerNamedSlot} * k <= kGrowthReserveInts) {
    return false;
  }
  const int32_t capacity = t.capacity;
  const int32_t frameEnd = index + kFrameHeaderInts + kIntsPerNamedSlot * capacity;
  int32_t* base = ctx->descBase;
  std::memmove(base + frameEnd + kIntsPerNamedSlot * k, base + frameEnd,
               static_cast<size_t>(ctx->descTop - frameEnd) * 4);
  int32_t* slots = base + index + kFrameHeaderInts;
  const int32_t nameInts = kIntsPerNamedSlot - 1;
  std::memmove(slots + capacity + k, slots + capacity,
               static_cast<size_t>(nameInts) * capacity * 4);
  for (int32_t v = capacity; v < capacity + k; ++v) slots[v] = -1;
  std::memset(slots + capacity + k + nameInts * capacity, 0, static_cast<size_t>(nameInts) * k * 4);
  frame->namedVarCount = capacity + k;
  frame->varCount = t.count;
  ctx->descTop += kIntsPerNamedSlot * k;
  return true;
}

// Makes "ans" variable 0 of a new frame's empty table.
void AddAnsVariable(VariableTable* t) {
  if (t->count != 0 || t->capacity < 1) return;
  std::memset(t->names, 0, kVariableNameBytes);
  std::memcpy(t->names, "ans", 3);
  t->count = 1;
}

// --- compiling into the data stack ---------------------------------------------

struct TextCompilation {
  const char* text;
  int32_t length;
  int32_t scope;
  VariableTable table;
  bool noNewNames;
  int32_t resultsWanted;
  int32_t* expressionCount;
  bool ansVariable;
  bool forwardReferences;
  bool skipDefinitions;
};

// Compiles into the lower half of the free data stack; *code and *words
// receive where the words are and how many.
Status CompileIntoDataStack(InterpreterContext* ctx, const TextCompilation& c, uint16_t** code,
                            int32_t* words, int32_t* newCount) {
  const int32_t half = FreeDataCells(ctx) / 2;
  if (half < 1) return kErrDataOverflow;
  uint16_t* output = reinterpret_cast<uint16_t*>(ctx->dataBase + ctx->dataTop);
  int32_t count = c.table.count;
  CompileSourceRequest request{};
  request.output = output;
  request.library = c.scope;
  request.text = c.text;
  request.length = c.length;
  request.outputSpace = half * 4 - 1;
  request.wordsWritten = words;
  request.callerNames = c.table.names;
  request.callerCount = &count;
  request.callerMaxCount = c.noNewNames ? 0 : c.table.capacity;
  request.mode = kModeStatements;
  request.startLine = 1;
  request.resultsWanted = c.resultsWanted;
  request.expressionCount = c.expressionCount;
  request.ansVariable = c.ansVariable;
  request.forwardReferences = c.forwardReferences;
  request.skipFunctionDefinitions = c.skipDefinitions;
  const int32_t dataTop = ctx->dataTop;
  ctx->dataTop += half;
  ctx->errorFunction = -1;
  const Status status = CompileSource(ctx, request);
  ctx->dataTop = dataTop;
  *code = output;
  *newCount = count;
  return status;
}

// Makes the compiled words at the data top a value of the current frame.
Status KeepCodeAsValue(InterpreterContext* ctx, int32_t words, int32_t flags, int32_t kind) {
  const int32_t cells = (words * 2 + 7) / 8;
  if (FreeDescriptorInts(ctx) < 3) return kErrStackOverflow;
  if (FreeDataCells(ctx) < cells) return kErrDataOverflow;
  uint16_t* code = reinterpret_cast<uint16_t*>(ctx->dataBase + ctx->dataTop);
  for (int32_t w = words; w < cells * 4; ++w) code[w] = 0;
  int32_t* d = ctx->descBase + ctx->descTop;
  d[0] = flags;
  d[1] = cells;
  d[2] = kind;
  ctx->descTop += kDescWords;
  ctx->dataTop += cells;
  return kOk;
}

// Ends a failed CompileAndRun: the frames it entered (from frameIndex on,
// -1 none) are popped and nothing is left to run.
Status FailRun(InterpreterContext* ctx, Status status, int32_t frameIndex) {
  if (frameIndex >= 0) UnwindFrames(ctx, frameIndex);
  ctx->location.area = kAreaNone;
  return status;
}

// Retires an error of the command line and shows it with the place it was
// recorded at. (Making a message records the location again from the
// frames, which no longer hold the line of the text.)
void ShowCommandError(InterpreterContext* ctx, Status status) {
  // A shortage the host makes room for and runs the text again after is
  // not shown.
  if (ctx->roomShortagePasses != nullptr &&
      ctx->roomShortagePasses(ctx, status, ctx->roomShortageData)) {
    return;
  }
  const int32_t line = ctx->errorLine, function = ctx->errorFunction;
  // Without a slot the error is still shown, with its table message.
  if (ctx->currentErrorSlot < 0) (void)SetCurrentError(ctx, status, nullptr, -1, false);
  RetireCurrentError(ctx);
  ctx->errorLine = line;
  ctx->errorFunction = function;
  ShowError(ctx, status, false);
}

// Functions whose source is missing are reported when they are called:
// the error raised for them now is not the current one.
Status AcceptMissingFunctions(InterpreterContext* ctx, Status status) {
  if (status != kErrFunNotFound) return status;
  RetireCurrentError(ctx);
  return kOk;
}

}  // namespace

Status CompileAndRun(InterpreterContext* ctx, const CompileAndRunRequest& request) {
  const CodeLocation back = ctx->location;
  const CodeLocation* returnLocation = request.continueRun ? &back : nullptr;
  const int nargout = request.valueMode ? 1 : request.nargout;
  const int32_t scope = NormalizeScope(ctx, request.scope);
  int32_t length = request.length;
  if (length < 0) length = static_cast<int32_t>(std::strlen(request.text));
  if (request.newFrame) {
    const int64_t paused = request.bindingUncharged ? PauseUntrustedClock(ctx) : 0;
    Status status = EnterFunction(ctx, {.returnLocation = returnLocation,
                                        .scope = scope,
                                        .nargin = request.ownVariables ? 1 : 0,
                                        .nargout = nargout,
                                        .namedVariables = request.ownVariables});
    if (request.bindingUncharged) ResumeUntrustedClock(ctx, paused);
    if (status != 0) return FailRun(ctx, status, -1);
    CallFrame* frame = CurrentFrame(ctx);
    frame->expression = 1;
    if (request.ownVariables) frame->varCount = frame->namedVarCount;
  }
  const int32_t newFrameIndex = request.newFrame ? ctx->frameIndex : -1;

  // Spare slots asked for: doubled after each overflow, so that text with
  // many new names is compiled a few times, not once per step; near the
  // end of the room the table grows by single steps.
  int32_t wanted = kSpareSlotStep;
  int32_t granted = 0;
  uint16_t* code = nullptr;
  int32_t words = 0;
  for (;;) {
    CallFrame* frame = CurrentFrame(ctx);
    const bool topLevel = IsTopLevelFrame(frame);
    // Only the top level's table and a new frame's grow (they are current).
    bool canGrow = false;
    if (topLevel) CompactTopLevelTable(ctx, frame);
    if (topLevel || request.newFrame) {
      canGrow = EnsureSpareSlots(ctx, wanted);
      if (!canGrow && wanted > granted + kSpareSlotStep) {
        wanted = granted + kSpareSlotStep;
        canGrow = EnsureSpareSlots(ctx, wanted);
      }
      if (canGrow) granted = wanted;
    }
    frame = CurrentFrame(ctx);
    CallFrame* tableFrame = topLevel || request.newFrame ? frame : VariableTableFrame(ctx);
    VariableTable table;
    if (tableFrame != nullptr) table = TableOfFrame(ctx, tableFrame);
    if (request.newFrame && request.ansVariable) AddAnsVariable(&table);
    if (!CompilerStacksFit(ctx, length)) return FailRun(ctx, kErrStackOverflow, newFrameIndex);
    int32_t expressionFrame = -1;
    if (!request.newFrame) {
      Status status = EnterExpressionFrame(ctx, returnLocation, scope, nargout, 0);
      if (status != 0) return FailRun(ctx, status, -1);
      expressionFrame = ctx->frameIndex;
    }
    TextCompilation c{request.text,
                      length,
                      scope,
                      table,
                      !table.inFrame,
                      request.valueMode ? 0 : nargout,
                      nullptr,
                      request.ansVariable,
                      request.functionHook || HasFunctionReaderHook(ctx),
                      request.definitionsAllowed};
    int32_t newCount = table.count;
    Status status = CompileIntoDataStack(ctx, c, &code, &words, &newCount);
    if (table.inFrame && tableFrame != nullptr && status == 0) tableFrame->varCount = newCount;
    if (status == 0) break;
    if (expressionFrame >= 0) UnwindFrames(ctx, expressionFrame);
    if (status == kErrVarTableOverflow && canGrow && table.inFrame &&
        newCount < kMaxCompiledVariables) {
      RetireCurrentError(ctx);
      wanted = wanted < INT32_MAX / 2 ? wanted * 2 : INT32_MAX;
      continue;
    }
    // A table that could not grow for want of descriptor room has no slot
    // for a new name: the descriptor stack is short, which a host cures by
    // making room, not a name that is missing.
    if (!canGrow && table.inFrame && (topLevel || request.newFrame) &&
        (status == kErrVarTableOverflow || status == kErrVarNotFound) &&
        newCount >= table.capacity) {
      RetireCurrentError(ctx);
      status = kErrStackOverflow;
    }
    return FailRun(ctx, status, newFrameIndex);
  }
  const int32_t codeOffset = static_cast<int32_t>(reinterpret_cast<uint8_t*>(code) -
                                                  reinterpret_cast<uint8_t*>(ctx->dataBase));
  Status status = kOk;
  if (request.valueMode) {
    if (words < 1 || code[words - 1] != ToCodeWord(kOpRetExpr)) status = kErrIllegal;
    if (status == 0 && int64_t{words} + 1 > int64_t{FreeDataCells(ctx)} * 4) {
      status = kErrDataOverflow;
    }
    if (status == 0) {
      code[words - 1] = ToCodeWord(kOpVar2Struct);
      code[words++] = ToCodeWord(kOpRetExpr);
    }
  }
  if (status == 0) status = KeepCodeAsValue(ctx, words, kFlagTypedBlock, kBlockCompiledCode);
  if (status == 0) {
    CurrentFrame(ctx)->expression = 1;
    ctx->location = CodeLocation{kAreaDataStack, 0, {0, 0, 0}, codeOffset};
    status = AcceptMissingFunctions(ctx, CompilePendingFunctions(ctx));
  }
  if (status != 0) {
    return FailRun(ctx, status, newFrameIndex >= 0 ? newFrameIndex : ctx->frameIndex);
  }
  return kOk;
}

Status ExecuteCommandLine(InterpreterContext* ctx, const char* text, int32_t length) {
  if (text == nullptr) text = "";
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  int32_t scope = 0;
  const CallFrame* frame = CurrentFrame(ctx);
  if (frame != nullptr && frame->debugArea != kAreaNone) {
    // A function stopped for the debugger: the line runs in its variables;
    // an empty line steps.
    int32_t p = 0;
    SkipSourceBlanks(&p, ctx, text, length, true, true, nullptr);
    if (p >= length) {
      text = "dbstep";
      length = 6;
    }
    scope = NormalizeScope(ctx, frame->scope);
  } else {
    // Nothing runs while a line is typed: frames that a run ended by an
    // error left behind are popped.
    if (ctx->location.area == kAreaNone) UnwindFrames(ctx, -1);
    int32_t cli = -1;
    Status status = FindOrAddLibrary(ctx, kCommandLineLibrary, -1, true, &cli);
    if (status == 0) status = DeclareLibraryFunctions(ctx, cli, text, length, nullptr, 1, false, false);
    if (status == 0) status = ProcessUseStatements(ctx, 0, text, length, nullptr, 1, false, true);
    if (status != 0 && status != kErrExpectedFunHeader) {
      ShowCommandError(ctx, status);
      return status;
    }
    status = AcceptMissingFunctions(
        ctx, CompileLibrarySource(ctx, cli, text, length, 1, false, true, nullptr));
    if (status == 0 && !LibraryUsesLibrary(ctx, 0, cli)) {
      static constexpr char kUseCommandLine[] = "use _cli";
      status = DeclareLibraryFunctions(ctx, 0, kUseCommandLine,
                                       static_cast<int32_t>(sizeof kUseCommandLine - 1), nullptr,
                                       1, false, false);
    }
    if (status != 0) {
      ShowCommandError(ctx, status);
      return status;
    }
  }
  CompileAndRunRequest request{};
  request.text = text;
  request.length = length;
  request.scope = scope;
  request.functionHook = true;
  request.ansVariable = true;
  request.definitionsAllowed = true;
  Status status = CompileAndRun(ctx, request);
  if (status == 0) {
    ctx->errorCode = kOk;
    return kCtlSuspended;
  }
  if (ctx->errorFunction < 0 && ctx->errorLine <= 0) RecordErrorLocation(ctx, status, 0);
  UnwindFrames(ctx, -1);  // the run's own status goes up
  if (status == kCtlDebugStop) return status;
  if (status == kCtlSuspended) {
    ctx->errorCode = kOk;
    return status;
  }
  ShowCommandError(ctx, status);
  UnwindFrames(ctx, -1);  // the run's own status goes up
  return status;
}

Status CompileForEval(InterpreterContext* ctx, const char* text, int32_t length, int32_t* values) {
  if (values != nullptr) *values = 0;
  if (text == nullptr) return kErrIllegal;
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  VariableTable table;
  if (CallFrame* frame = VariableTableFrame(ctx)) table = TableOfFrame(ctx, frame);
  if (!CompilerStacksFit(ctx, length)) return kErrStackOverflow;
  Status status = EnterExpressionFrame(ctx, nullptr, 0, 1, 0);
  if (status != 0) return status;
  int32_t count = 0;
  TextCompilation c{text,  length, 0, table, true, 0, &count, false, HasFunctionReaderHook(ctx),
                    false};
  uint16_t* code = nullptr;
  int32_t words = 0, newCount = 0;
  status = CompileIntoDataStack(ctx, c, &code, &words, &newCount);
  if (status == 0) status = KeepCodeAsValue(ctx, words, kFlagPlain, (words * 2 + 7) / 8);
  if (status != 0) {
    ClearErrorLocation(ctx);
    CurrentFrame(ctx)->outputsRequested = 0;
    (void)ReturnFromExpression(ctx);  // cleanup: the compile's failure is the answer
    ctx->location.area = kAreaNone;
    return status;
  }
  CurrentFrame(ctx)->outputsRequested = count;
  SetDataStackLocation(ctx, code);
  if (values != nullptr) *values = count;
  return kOk;
}

bool EvalTextSeesVariable(InterpreterContext* ctx, const char* name) {
  CallFrame* frame = VariableTableFrame(ctx);
  if (frame == nullptr) return false;
  const VariableTable table = TableOfFrame(ctx, frame);
  for (int32_t v = 0; v < table.count; ++v) {
    if (std::strncmp(table.names + int64_t{v} * kVariableNameBytes, name, kVariableNameBytes) ==
        0) {
      return true;
    }
  }
  return false;
}

Status AbandonEvalFrame(InterpreterContext* ctx) {
  CallFrame* frame = CurrentFrame(ctx);
  if (frame == nullptr || IsTopLevelFrame(frame)) return kOk;
  frame->outputsRequested = 0;
  return ReturnFromExpression(ctx);
}

bool IsSafeCode(InterpreterContext* ctx) {
  const uint16_t* pc = CodeLocationPointer(ctx);
  const uint16_t* end = nullptr;
  switch (ctx->location.area) {
    case kAreaCode: end = ctx->codeBase + ctx->codeEnd; break;
    case kAreaDataStack: end = reinterpret_cast<const uint16_t*>(ctx->dataBase + ctx->dataTop); break;
    case kAreaHeap: end = reinterpret_cast<const uint16_t*>(ctx->heapBase + ctx->heapSize); break;
    default: return false;
  }
  if (pc == nullptr) return false;
  while (pc < end) {
    const int32_t length = InstructionLengthWithin(pc, end);
    if (length <= 0) return false;
    const int32_t op = InstructionOpcode(pc);
    if (op == kOpRetExpr) {
      ctx->location.safe = 1;
      return true;
    }
    if (op < kFirstBuiltinOpcode) {
      if (!IsSafeOpcode(op)) return false;
    } else {
      const int32_t number = op - kFirstBuiltinOpcode;
      const BuiltinRecord* record = BuiltinRecordByNumber(ctx, number);
      if (record == nullptr) return false;
      if (record->kind >= 0) {
        const InlineBuiltinEntry* entry =
            FindInlineBuiltin(record->name, static_cast<size_t>(BuiltinNameLength(record)));
        if (entry == nullptr || !IsSafeOpcode(entry->opcode)) return false;
      } else if (!IsBuiltinAllowedInRestrictedFrame(ctx, number)) {
        return false;
      }
    }
    pc += length;
  }
  return false;
}

Status EnterCodeFragment(InterpreterContext* ctx, int32_t extraSlots, int nargout,
                         const uint16_t* words, int32_t count, int nargin, int32_t scope) {
  if (count < 0 || extraSlots < 0 || nargin < 0) return kErrIllegal;
  if (int64_t{ctx->dataTop} + (int64_t{count} * 2 + 8) / 8 >= ctx->dataCapacity) {
    return kErrDataOverflow;
  }
  if (int64_t{ctx->descTop} + kFrameHeaderInts + extraSlots + kDescWords >= ctx->descCapacity) {
    return kErrStackOverflow;
  }
  const CodeLocation back = ctx->location;
  Status status = EnterExpressionFrame(ctx, &back, NormalizeScope(ctx, scope), nargout, nargin);
  if (status != 0) return status;
  if (extraSlots > 0) {
    const int32_t slotsAt = ctx->frameIndex + kFrameHeaderInts;
    int32_t* base = ctx->descBase;
    std::memmove(base + slotsAt + extraSlots, base + slotsAt,
                 static_cast<size_t>(ctx->descTop - slotsAt) * 4);
    for (int32_t s = 0; s < extraSlots; ++s) base[slotsAt + s] = -1;
    CurrentFrame(ctx)->varCount += extraSlots;
    ctx->descTop += extraSlots;
  }
  uint16_t* code = reinterpret_cast<uint16_t*>(ctx->dataBase + ctx->dataTop);
  std::memmove(code, words, static_cast<size_t>(count) * 2);
  code[count] = ToCodeWord(kOpRetExpr);
  status = KeepCodeAsValue(ctx, count + 1, kFlagPlain, (count * 2 + 2 + 7) / 8);
  if (status != 0) return status;
  BuryTopValue(ctx, nargin + 1);
  SetDataStackLocation(ctx, DataAt(ctx, nargin));
  ClearErrorLocation(ctx);
  return kOk;
}

Status EvalText(InterpreterContext* ctx, int nargout) {
  if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  Status status = GetNativeStringArg(ctx, 0, false, &bytes, &length);
  if (status != 0) return status == kErrWrongType ? kErrWrongArgType : status;
  // The text goes to the far end of the data stack, out of the compiler's way.
  const int32_t cells = (length + 7) / 8;
  if (FreeDataCells(ctx) < cells) return kErrDataOverflow;
  char* text = reinterpret_cast<char*>(ctx->dataBase + ctx->dataCapacity - cells);
  std::memmove(text, bytes, static_cast<size_t>(length));
  PopValues(ctx, 1);
  if (nargout < 0) {
    status = PushVoid(ctx);
    if (status != 0) return status;
    nargout = 0;
  }
  ctx->dataCapacity -= cells;
  CompileAndRunRequest request{};
  request.text = text;
  request.length = length;
  request.nargout = nargout;
  request.scope = CurrentScope(ctx);
  request.functionHook = true;
  request.continueRun = true;
  status = CompileAndRun(ctx, request);
  ctx->dataCapacity += cells;
  return status;
}

}  // namespace kx
