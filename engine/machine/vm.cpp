// The execution loop. The cheapest opcodes (nop, push0, push1, pop, jump,
// donotjump, stmtinfo) go straight to the next fetch; every other
// instruction passes the loop head (error slot release, deferred call,
// break poll) and, with other execution states present, the time slice.
//
// The program counter is a local pointer into the code; it is stored back
// into the context's code location whenever control may leave the loop.
#include "engine/machine/vm.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstring>
#include <ctime>

#include "engine/machine/args.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/real_rules.h"
#include "engine/machine/assign.h"
#include "engine/machine/builtins.h"
#include "engine/machine/complex_gap.h"
#include "engine/values/containers.h"
#include "engine/machine/created_records.h"
#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/values/element_index.h"
#include "engine/machine/elementwise_store.h"
#include "engine/values/heap.h"
#include "engine/values/machine_invariants.h"
#include "engine/text_kernels/numconv.h"
#include "engine/machine/hostcalls.h"
#include "engine/values/push.h"
#include "engine/machine/value_room.h"
#include "engine/machine/ref.h"
#include "engine/machine/sandbox.h"
#include "engine/values/sandbox_state.h"
#include "engine/values/shares.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/subscript.h"
#include "engine/machine/text.h"
#include "engine/machine/threads.h"
#include "engine/machine/traceback.h"
#include "engine/machine/vars.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm_fused_access.h"
#include "engine/machine/vm_internal.h"
#include "engine/machine_tables/bytecode.h"

namespace kx {

namespace {

constexpr int kGenericFunNameLimit = 68;

std::atomic<bool> gBreakRaised{false};

// The pipe a break writes to (BreakSignalWakeDescriptor): -1 until made.
std::atomic<int> gBreakWakeWriter{-1};

// A second break while the first still waits to be seen ends the program:
// the run does not listen (atomic exchange and raise are signal-safe). The
// first wakes a main loop that sleeps on the wake pipe (write is
// signal-safe too; a full pipe has woken it already).
void OnBreakSignal(int) {
  if (gBreakRaised.exchange(true, std::memory_order_relaxed)) {
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
  }
  const int writer = gBreakWakeWriter.load(std::memory_order_relaxed);
  if (writer >= 0) {
    const int saved = errno;
    if (write(writer, "!", 1) < 0) {
      // Nothing to do: the reader has a byte to wake on already.
    }
    errno = saved;
  }
}

void ClearErrorState(InterpreterContext* ctx) {
  if (ctx->currentErrorSlot >= 0) {
    FreeVarBlock(ctx, ctx->currentErrorSlot);
    ctx->currentErrorSlot = -1;
  }
  ctx->errorName[0] = 0;
  ctx->errorFlag = 0;
  ctx->errorFunction = -1;
  ctx->errorLine = -1;
}

bool FrameIsRestricted(InterpreterContext* ctx) {
  CallFrame* frame = CurrentFrame(ctx);
  return frame != nullptr && frame->restricted != 0;
}

// PopValues of values none of which is shared (nothing shared on the
// stacks), without the call.
inline void PopOwnValues(InterpreterContext* ctx, int count) {
  if (ctx->sharedOnStacks != 0) {
    PopValues(ctx, count);
    return;
  }
  for (int k = 0; k < count; ++k) {
    ctx->dataTop -= DescAt(ctx, 0)->cells;
    ctx->descTop -= kDescWords;
  }
  CheckValueStack(ctx);
}

// The location's pointer and its saving for a location in the code area,
// which nearly every instruction runs from, without the calls that any
// area takes; another area is the general functions'.
inline const uint16_t* LocationPointer(InterpreterContext* ctx) {
  const CodeLocation& at = ctx->location;
  if (at.area != kAreaCode) return CodeLocationPointer(ctx);
  if (ctx->codeBase == nullptr || at.offset < 0 || at.offset >= int64_t{ctx->codeSize} * 2) {
    return nullptr;
  }
  return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(ctx->codeBase) +
                                           at.offset);
}

inline void SaveLocationOffset(InterpreterContext* ctx, const uint16_t* pointer) {
  if (ctx->location.area != kAreaCode) {
    SaveCodeOffset(ctx, pointer);
    return;
  }
  ctx->location.offset = static_cast<int32_t>(reinterpret_cast<const uint8_t*>(pointer) -
                                              reinterpret_cast<const uint8_t*>(ctx->codeBase));
}

// Code may come from a dump or an image: an operation whose inputs are
// described (a count in the table or in an operand word) finds them all
// above the frame, or it does not run.
// The operation's entry keeps its count as the opcode table describes it.
inline bool DescribedInputsOnStack(InterpreterContext* ctx, const OpEntry& entry,
                                   const uint16_t* instr) {
  if (entry.inputs == kInputsUnchecked) return true;
  return HasStackValues(ctx,
                        entry.inputs == kInputsInOperand ? WordOperand(instr, 0) : entry.inputs);
}

// How many of the top values an operation that takes no shared value may
// read: its described inputs, or for an operation whose inputs its operand
// words count, as many as they can name; the whole of the frame's values
// for any other.
int32_t ValuesAnOperationReads(InterpreterContext* ctx, const uint16_t* instr) {
  const int32_t w0 = CodeWordValue(instr[1]);
  switch (InstructionOpcode(instr)) {
    case kOpIsDefined:  // its input is the variable its operand names
      return 0;
    case kOpExtractField:
    case kOpGetVarFromRef: return 1;
    case kOpSetVarFromRef: return 2;
    case kOpExtractMat:
    case kOpExtractListEl:
    case kOpExtractStructArrayEl:
    case kOpGetVarIndFromRef:
    case kOpGetExprBeg:
    case kOpGetExprEnd:
    case kOpMatrixRow:
    case kOpMatrixCol: return w0 + 1;  // the subscripts (or the depth) and the value below them
    case kOpExtractStructArrayElInd:
    case kOpSetVarIndFromRef: return w0 + 2;
    case kOpClear:
    case kOpError:
    case kOpWarning:
    case kOpRethrow:
    case kOpAssert:
    case kOpFevalFreeListArgs: return w0;
    case kOpGetVar:
    case kOpShowVar:
    case kOpShowWithVarName:
    case kOpGlobal:
    case kOpInc:
    case kOpDec:
    case kOpClearOp:
    case kOpPushVarRefGet:
    case kOpPushVarRefSet:
    case kOpLastErr:
    case kOpLastError:
    case kOpPushCaughtError:
    case kOpStmtInfo: return 0;
    default: break;
  }
  int32_t inputs = 0;
  if (InstructionStackEffect(instr, &inputs, nullptr) == 0) return inputs;
  const int32_t op = InstructionOpcode(instr);
  if (op >= kOpPushRealInt && op <= kOpDispWString) return 0;  // literals and text output
  return FrameStackDepth(ctx);
}

// Before an operation that does not read shared values where they are:
// copies in their place among the values it may read.
Status GiveOperationCopies(InterpreterContext* ctx, const uint16_t* instr) {
  int32_t reach = ValuesAnOperationReads(ctx, instr);
  const int32_t depth = FrameStackDepth(ctx);
  if (ctx->frameIndex >= 0 && reach > depth) reach = depth;
  return MaterializeTopValues(ctx, reach < 0 ? 0 : reach);
}

// Before a builtin that does not read shared values where they are: copies
// of them in their place among its arguments.
Status GiveBuiltinCopies(InterpreterContext* ctx, const BuiltinRecord* record, int nargin) {
  if (BuiltinReadsSharedArguments(record->handler.function)) return kOk;
  if (BuiltinCallsFunctionArguments(record->handler.function)) {
    return MaterializeTopValuesButFunctions(ctx, nargin);
  }
  return MaterializeTopValues(ctx, nargin);
}

// Whether one of the top nargin values is a native object of class cls.
bool HasArgumentOfClass(InterpreterContext* ctx, int nargin, ClassId cls) {
  if (!HasStackValues(ctx, nargin)) return false;
  for (int p = 0; p < nargin; ++p) {
    const ValueDescriptor d = *DescAt(ctx, p);
    if (d.flags == kFlagTypedBlock && d.aux == cls) return true;
  }
  return false;
}

// The result count of a call (-1: one result if the builtin gives one)
// against the record's output limits.
bool BuiltinOutputsAdmit(const BuiltinRecord* record, int nargout) {
  const bool unbounded = record->maxOut >= kUnboundedArgs;
  if (nargout < 0) return unbounded || record->maxOut != 0;
  return nargout >= record->minOut && (unbounded || nargout <= record->maxOut);
}

// kErrIncorrectNargin or kErrIncorrectNargout naming the builtin, with the count given.
Status RaiseBuiltinCountError(InterpreterContext* ctx, Status code, int count,
                              const BuiltinRecord* record) {
  char name[kFunctionNameBufferBytes + 1] = {};
  const size_t length = static_cast<size_t>(BuiltinNameLength(record));
  std::memcpy(name, record->name,
              length < kFunctionNameBufferBytes ? length : kFunctionNameBufferBytes);
  return RaiseErrorFromTemplate(ctx, code, -1, 0, count, name);
}

// Runs a builtin's handler with the break test open to the core kernels it
// calls.
Status RunBuiltinHandler(InterpreterContext* ctx, BuiltinHandler handler, int nargin, int nargout,
                         void* userData) {
  // Untrusted code pays for the builtins it calls with its time: the
  // budget is checked before and after each, however it was called (a
  // budget spent already, by a run of the command before it ran short of
  // room, lets no builtin start).
  const bool restricted = FrameIsRestricted(ctx);
  if (restricted && IsUntrustedBudgetSpent(ctx)) return kErrTimeout;
  const Status status =
      RunWithKernelStop(ctx, [&]() { return handler(ctx, nargin, nargout, userData); });
  return status == 0 && restricted ? ChargeUntrustedTime(ctx) : status;
}

// The elementwise operator that computes on two real double scalars what
// a library builtin declared to compute machine arithmetic on them (the
// operators `*`, `/` and `\` of the library lapack) computes: false for a
// builtin of no such form.
inline bool ScalarFormOperator(const BuiltinRecord* record, BinaryOp* op) {
  switch (ScalarArithmeticFormOf(record->handler.function)) {
    case kScalarFormProduct: *op = BinaryOp::kTimes; return true;
    case kScalarFormQuotient: *op = BinaryOp::kRDivide; return true;
    case kScalarFormLeftQuotient: *op = BinaryOp::kLDivide; return true;
    default: return false;
  }
}

// A call of a library builtin of a scalar arithmetic form (ScalarFormOperator)
// with two real double scalars: the result made on the stack itself, as
// the handler makes it, without running the handler.
bool ScalarArithmeticCall(InterpreterContext* ctx, const BuiltinRecord* record, int nargin,
                          int nargout) {
  if (nargin != 2 || (nargout != 1 && nargout != -1) || ctx->descTop < 2 * kDescWords ||
      record->kind != 0 || record->handler.function == nullptr || nargin < record->minIn ||
      (record->maxIn < kUnboundedArgs && nargin > record->maxIn) ||
      !BuiltinOutputsAdmit(record, nargout)) {
    return false;
  }
  const int32_t* d = ctx->descBase + ctx->descTop - 2 * kDescWords;
  if (d[0] != kFlagPlain || d[1] != 1 || d[2] != 1 || d[3] != kFlagPlain || d[4] != 1 ||
      d[5] != 1) {
    return false;
  }
  double* b = ctx->dataBase + ctx->dataTop - 1;
  double* a = b - 1;
  BinaryOp op = BinaryOp::kTimes;
  if (!ScalarFormOperator(record, &op)) return false;
  *a = op == BinaryOp::kTimes ? *a * *b : op == BinaryOp::kRDivide ? *a / *b : *b / *a;
  ctx->dataTop -= 1;
  ctx->descTop -= kDescWords;
  return true;
}

// Calls the builtin of an instruction [w][nargin][nargout]; *onStack (when
// asked) tells a call done as scalar arithmetic on the stack itself.
Status CallBuiltinInstruction(InterpreterContext* ctx, const uint16_t* instr,
                              bool* onStack = nullptr) {
  const int32_t word = CodeWordValue(instr[0]);
  const int32_t number = word - kFirstBuiltinOpcode;
  int32_t library = 0, index = 0;
  if (number < 0 || !LocateBuiltin(ctx, number, &library, &index)) return kErrNotSupported;
  const BuiltinRecord* record = ctx->libraries[library].records + index;
  // What the record is was read from its name when its library installed.
  const RecordClass cls = InstalledRecordClass(ctx, library, index);
  const bool restricted = FrameIsRestricted(ctx);
  if (restricted && !(cls & kRecordAllowedRestricted)) return kErrSecViolation;
  const int nargin = CodeWordValue(instr[1]);
  const int nargout = CodeWordValue(instr[2]);
  if (!HasStackValues(ctx, nargin)) return kErrIllegal;
  if (!restricted && NameClassOf(cls) == kNameCallable &&
      ScalarArithmeticCall(ctx, record, nargin, nargout)) {
    SaveLocationOffset(ctx, instr + kBuiltinCallWords);
    ctx->currentClass = BuiltinClassId(library, 0);
    if (onStack != nullptr) *onStack = true;
    return kOk;
  }
  if (ctx->sharedOnStacks != 0) {
    const Status status = GiveBuiltinCopies(ctx, record, nargin);
    if (status != 0) return status;
  }
  // A method of a native class runs only for an argument of its class.
  if (record->kind > 0 && !HasArgumentOfClass(ctx, nargin, BuiltinClassId(library, record->kind))) {
    return kErrWrongArgType;
  }
  SaveLocationOffset(ctx, instr + kBuiltinCallWords);
  ctx->currentClass = BuiltinClassId(library, record->kind < 0 ? -record->kind : record->kind);
  void* userData = BuiltinUserData(ctx, record);
  if (NameClassOf(cls) == kNameCallable) {
    if (record->handler.function == nullptr) return kErrIllegal;
    // A command line leaves a misfitting count to this check, so that the
    // error can be caught and the builtin stays callable; code from a dump
    // may carry such counts too. The builtin never sees them.
    if (nargin < record->minIn || (record->maxIn < kUnboundedArgs && nargin > record->maxIn)) {
      return RaiseBuiltinCountError(ctx, kErrIncorrectNargin, nargin, record);
    }
    if (!BuiltinOutputsAdmit(record, nargout)) {
      return RaiseBuiltinCountError(ctx, kErrIncorrectNargout, nargout, record);
    }
    return RunBuiltinHandler(ctx, record->handler.function, nargin, nargout, userData);
  }
  if (cls & kRecordGenericHook) {
    char name[kGenericFunNameLimit + 1];
    int32_t length = 0;
    // The name the compiler put before the call's arguments.
    Status status =
        GetStringArgToBuffer(ctx, ArgsOf(ctx, nargin).At(0), name, sizeof name, &length);
    if (status != 0) return status;
    name[length] = 0;
    // Called through the hook's own type: the record keeps it cast.
    auto handler = HookOfRecord<GenericFunctionHook>(record);
    if (handler == nullptr) return kErrIllegal;
    // In the call's mode the hook answers a status in its int (in the
    // compiler's mode 0 claims the name): a code that arrives as a number.
    status = Status::FromCode(handler(ctx, nullptr, 0, 0, 1, nargin, nargout, userData));
    if (status != 0 && status != kCtlSuspended && status != kCtlDebugStop) {
      std::strncpy(ctx->errorName, name, sizeof ctx->errorName - 1);
    }
    return status;
  }
  return kErrIllegal;
}

// Looks up the builtin name of an opcode word for error names.
const char* BuiltinNameForWord(const void* data, int32_t number) {
  auto* ctx = const_cast<InterpreterContext*>(static_cast<const InterpreterContext*>(data));
  const BuiltinRecord* record = BuiltinRecordByNumber(ctx, number);
  return record ? record->name : nullptr;
}

void NameFailedInstruction(InterpreterContext* ctx, const uint16_t* instr) {
  char buffer[kFunctionNameBufferBytes + 1] = {};
  OpcodeFunctionName(CodeWordValue(instr[0]), &BuiltinNameForWord, ctx, buffer, false);
  std::strncpy(ctx->errorName, buffer, sizeof ctx->errorName - 1);
}

// Stops the run: current location saved at pc.
void SaveLocation(InterpreterContext* ctx, const uint16_t* pc) {
  if (pc != nullptr) SaveLocationOffset(ctx, pc);
}

// getvar of a local variable: true when done.
inline bool FastGetVar(InterpreterContext* ctx, ScopeCache* cache, int32_t v) {
  int32_t length = 0;
  const double* cells = LocalVarBlock(ctx, cache, v, &length);
  if (cells == nullptr) return false;
  const int32_t* w = reinterpret_cast<const int32_t*>(cells);
  const int32_t n = w[1];
  // A long copy takes the slow path, which polls between its blocks; a value
  // that may be shared is shared there.
  // So does a value that holds boxes, laid flat there.
  if (n < 0 || n >= kShareMinCells || n + 2 > length || FreeDescriptorInts(ctx) < 3 ||
      FreeDataCells(ctx) < n ||
      (w[0] == kFlagContainer &&
       BlockHoldsBoxes(ctx, static_cast<int32_t>(cells - ctx->heapBase)))) {
    return false;
  }
  (void)CopyRecordValueOut(ctx, cells, n, ctx->dataBase + ctx->dataTop,
                           CopyOutPoll::kAtOnce);  // at once: never stops
  int32_t* d = ctx->descBase + ctx->descTop;
  d[0] = w[0];
  d[1] = n;
  d[2] = w[2];
  ctx->descTop += kDescWords;
  ctx->dataTop += n;
  return true;
}

// setvar of a value whose size equals the local variable's block.
inline bool FastSetVar(InterpreterContext* ctx, ScopeCache* cache, int32_t v) {
  const int32_t* top = ctx->descBase + ctx->descTop - kDescWords;
  const int32_t flags = top[0], n = top[1];
  if (flags == kFlagVoid || flags == kFlagContainer || flags == kFlagVariableReference ||
      n > kPolledCopyCells) {
    return false;
  }
  int32_t length = 0;
  double* cells = LocalVarBlock(ctx, cache, v, &length);
  if (cells == nullptr || length != n + 2 || !IsBlockPrivate(ctx, cells)) return false;
  int32_t* w = reinterpret_cast<int32_t*>(cells);
  w[0] = flags;
  w[1] = n;
  w[2] = top[2];
  w[3] = 0;
  const double* data = ctx->dataBase + ctx->dataTop - n;
  if (n == 1) {
    cells[2] = data[0];
  } else {
    std::memcpy(cells + 2, data, static_cast<size_t>(n) * 8);
  }
  ctx->dataTop -= n;
  ctx->descTop -= kDescWords;
  return true;
}

// [arithmetic][setvar v] of large real double operands, the result
// computed straight into v's block; trusted code only, so that untrusted
// code's budget charges the copies of the general path as before.
inline bool StoreArithmeticResult(InterpreterContext* ctx, int32_t op, const uint16_t* next,
                                  Status* status) {
  return CodeWordValue(next[0]) == kOpSetVar && !FrameIsRestricted(ctx) &&
         StoreElementwiseIntoVariable(ctx, op, CodeWordValue(next[1]), status);
}

inline bool TopTwoAreRealScalars(const InterpreterContext* ctx) {
  const int32_t* d = ctx->descBase + ctx->descTop - 6;
  return d[0] == 0 && d[1] == 1 && d[2] == 1 && d[3] == 0 && d[4] == 1 && d[5] == 1;
}

// Arithmetic of two real double scalars on the stack itself.
inline bool FastScalarArithmetic(InterpreterContext* ctx, int32_t op) {
  if (ctx->descTop < 6 || !TopTwoAreRealScalars(ctx)) return false;
  double* b = ctx->dataBase + ctx->dataTop - 1;
  double* a = b - 1;
  switch (op) {
    case kOpPlus: *a = *a + *b; break;
    case kOpMinus: *a = *a - *b; break;
    case kOpTimes:
    case kOpMTimes: *a = *a * *b; break;
    case kOpRDivide: *a = *a / *b; break;
    case kOpMod: *a = ScalarRealMod(*a, *b); break;
    default: return false;
  }
  ctx->dataTop -= 1;
  ctx->descTop -= kDescWords;
  return true;
}

// [horzcat n] [min 1 1] or [max 1 1] over n real double scalars on the
// stack: the extreme the reduction over the row picks, without the row.
// The end of both instructions, or null when they take the general path.
const uint16_t* FastExtremeOfScalars(InterpreterContext* ctx, const uint16_t* instr) {
  const int32_t n = CodeWordValue(instr[1]);
  const uint16_t* reduce = instr + 2;
  const int32_t op = CodeWordValue(reduce[0]);
  if ((op != kOpMin && op != kOpMax) || n < 2 || n > ctx->descTop / kDescWords ||
      n > ctx->dataTop || FrameIsRestricted(ctx)) {
    return nullptr;
  }
  int32_t inputs = 0, outputs = 0;
  if (InstructionStackEffect(reduce, &inputs, &outputs) != 0 || inputs != 1 || outputs != 1) {
    return nullptr;
  }
  const int32_t* d = ctx->descBase + ctx->descTop - kDescWords * n;
  for (int32_t k = 0; k < n; ++k, d += kDescWords) {
    if (d[0] != 0 || d[1] != 1 || d[2] != 1) return nullptr;
  }
  const double* x = ctx->dataBase + ctx->dataTop - n;
  double best = x[0];
  for (int32_t k = 1; k < n; ++k) best = RealPairExtreme(best, x[k], op == kOpMax);
  ctx->dataTop -= n - 1;
  ctx->descTop -= kDescWords * (n - 1);
  ctx->dataBase[ctx->dataTop - 1] = best;
  return reduce + InstructionLength(reduce);
}

// The next value of a counted loop over a real double range, pushed.
inline bool FastGetCount(InterpreterContext* ctx, bool* exhausted) {
  if (!HasRealCountedLoopState(ctx)) return false;
  if (FreeDescriptorInts(ctx) <= 3 || FreeDataCells(ctx) <= 1) return false;
  double* st = ctx->dataBase + ctx->dataTop - kCountedLoopCells;
  double x = 0;
  if (!NextCountedValue(st, &x)) {
    *exhausted = true;
    return true;
  }
  ctx->dataBase[ctx->dataTop] = x;
  int32_t* nd = ctx->descBase + ctx->descTop;
  nd[0] = 0;
  nd[1] = 1;
  nd[2] = 1;
  ctx->descTop += kDescWords;
  ctx->dataTop += 1;
  *exhausted = false;
  return true;
}

// --- fused scalar statements -----------------------------------------------------
// A few short sequences that loops are made of are done in one step when
// every value involved is a real double scalar held in a local variable (or
// a small literal): the values then never pass the stack. Each sequence is
// taken only when none of its instructions could fail, so the result, the
// stacks and the variables are exactly those of running the instructions
// one by one; otherwise the first instruction runs alone as usual.

// The cells of a local variable holding a real double scalar, or null.
inline double* LocalRealScalar(InterpreterContext* ctx, ScopeCache* cache, int32_t v,
                               int32_t* length) {
  double* cells = LocalVarBlock(ctx, cache, v, length);
  if (cells == nullptr) return nullptr;
  const int32_t* w = reinterpret_cast<const int32_t*>(cells);
  if (w[0] != 0 || w[1] != 1 || w[2] != 1 || *length < 3) return nullptr;
  return cells;
}

// A real scalar operand at p (getvar of a local real scalar, pushrealint,
// push0, push1): its length in words, 0 when p holds none of these.
inline int32_t ScalarOperand(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* p,
                             double* value) {
  switch (CodeWordValue(p[0])) {
    case kOpPush0:
      *value = 0.0;
      return 1;
    case kOpPush1:
      *value = 1.0;
      return 1;
    case kOpPushRealInt:
      *value = CodeWordValue(p[1]);
      return 2;
    case kOpGetVar: {
      int32_t length = 0;
      const double* cells = LocalRealScalar(ctx, cache, CodeWordValue(p[1]), &length);
      if (cells == nullptr) return 0;
      *value = cells[2];
      return 2;
    }
    default:
      return 0;
  }
}

inline bool ScalarArithmetic(int32_t op, double a, double b, double* r) {
  switch (op) {
    case kOpPlus: *r = a + b; return true;
    case kOpMinus: *r = a - b; return true;
    case kOpTimes:
    case kOpMTimes: *r = a * b; return true;
    case kOpRDivide: *r = a / b; return true;
    default: return false;
  }
}

// Room the instructions would need one by one: two scalars pushed.
inline bool RoomForTwoScalars(const InterpreterContext* ctx) {
  return FreeDescriptorInts(ctx) >= 6 && FreeDataCells(ctx) >= 2;
}

// [getvar][operand][arithmetic][setvar v] with v a local real scalar: the
// number of loop-head passes the four instructions make, or 0 when they
// must run one by one.
inline int FusedScalarAssignment(InterpreterContext* ctx, ScopeCache* cache,
                                 const uint16_t* instr, const uint16_t** pc) {
  double a = 0.0, b = 0.0, r = 0.0;
  const int32_t la = ScalarOperand(ctx, cache, instr, &a);
  if (la == 0) return 0;
  const int32_t lb = ScalarOperand(ctx, cache, instr + la, &b);
  if (lb == 0) return 0;
  const uint16_t* op = instr + la + lb;
  if (CodeWordValue(op[1]) != kOpSetVar) return 0;
  if (!ScalarArithmetic(CodeWordValue(op[0]), a, b, &r)) return 0;
  int32_t length = 0;
  double* target = LocalRealScalar(ctx, cache, CodeWordValue(op[2]), &length);
  if (target == nullptr || length != 3 || !IsBlockPrivate(ctx, target) || !RoomForTwoScalars(ctx)) {
    return 0;
  }
  target[2] = r;
  *pc = op + 3;
  return lb == 1 ? 3 : 4;  // push0 and push1 do not pass the loop head
}

// [getvar][operand][comparison][jumpiffalse d] or [jumpiftrue d]: the
// number of loop-head passes, or 0; *backward tells that it took a backward
// jumpiffalse (where an interruptible run stops).
inline int FusedScalarBranch(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                             const uint16_t** pc, bool* backward) {
  double a = 0.0, b = 0.0;
  bool truth = false;
  const int32_t la = ScalarOperand(ctx, cache, instr, &a);
  if (la == 0) return 0;
  const int32_t lb = ScalarOperand(ctx, cache, instr + la, &b);
  if (lb == 0) return 0;
  const uint16_t* op = instr + la + lb;
  const int32_t jump = CodeWordValue(op[1]);
  if (jump != kOpJumpIfFalse && jump != kOpJumpIfTrue) return 0;
  if (!ScalarComparison(CodeWordValue(op[0]), a, b, &truth)) return 0;
  if (!RoomForTwoScalars(ctx)) return 0;
  const int32_t d = CodeWordValue(op[2]);
  *pc = op + 3;
  *backward = false;
  if (truth == (jump == kOpJumpIfTrue)) {
    *pc += d;
    *backward = d < 0 && jump == kOpJumpIfFalse;
  }
  return lb == 1 ? 3 : 4;
}

// [getcount d][setvar v] over a real counted-loop state with v a local real
// scalar: 2 when both were done, 1 when the loop is exhausted (the jump is
// taken), 0 when the general path must run.
inline int FusedCountedLoopStep(InterpreterContext* ctx, ScopeCache* cache,
                                const uint16_t* instr, const uint16_t** pc) {
  if (!HasRealCountedLoopState(ctx)) return 0;
  if (FreeDescriptorInts(ctx) <= 3 || FreeDataCells(ctx) <= 1) return 0;
  double* st = ctx->dataBase + ctx->dataTop - kCountedLoopCells;
  if (!(st[3] < st[2])) {
    *pc = instr + 2 + CodeWordValue(instr[1]);
    return 1;
  }
  if (CodeWordValue(instr[2]) != kOpSetVar) return 0;
  int32_t length = 0;
  double* target = LocalRealScalar(ctx, cache, CodeWordValue(instr[3]), &length);
  if (target == nullptr || length != 3 || !IsBlockPrivate(ctx, target)) return 0;
  NextCountedValue(st, &target[2]);
  *pc = instr + 4;
  return 2;
}

// --- text literals and text tests on a local variable ------------------------------
// A literal char row is written straight onto the stack, and two short
// sequences over a local variable read its units where they lie:
// [getvar v] [pushstring 'text'] [strcmp 2], alone or before [jumpiffalse d]
// or [jumpiftrue d], when v holds a char array, pushes only the logical (or
// takes the branch); [getvar v] [length], when v holds a char array or a
// real double matrix, pushes only the length. Anything else, and any
// shortage of room the instructions would meet one by one, runs them one by
// one, with their errors.

// [pushstring n bytes] of a non-empty literal: true when pushed.
inline bool PushLiteralRow(InterpreterContext* ctx, const uint16_t* instr) {
  const int32_t n = StringOperandLength(instr);
  if (n < 1) return false;
  const int32_t cells = 2 + (2 * n + 7) / 8;
  if (FreeDescriptorInts(ctx) <= 3 || FreeDataCells(ctx) <= cells) return false;
  double* data = ctx->dataBase + ctx->dataTop;
  const int32_t dims[2] = {1, n};
  uint16_t* units = static_cast<uint16_t*>(WriteArrayHeader(data, kElemChar, 2, dims));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(instr + 2);
  data[cells - 1] = 0.0;  // the unused units of the last cell
  for (int32_t i = 0; i < n; ++i) units[i] = bytes[i];
  int32_t* d = ctx->descBase + ctx->descTop;
  d[0] = kFlagTypedBlock;
  d[1] = cells;
  d[2] = kBlockCharArray;
  ctx->descTop += kDescWords;
  ctx->dataTop += cells;
  return true;
}

// The units and shape of the char array a local variable holds, checked as
// reading it from the stack would check it.
struct LocalChars {
  const uint16_t* units;
  int32_t numel;
  int32_t largest;  // the largest dimension
  int32_t cells;    // the value's cells
};

inline bool ReadLocalChars(const double* cells, int32_t length, LocalChars* out) {
  const int32_t* w = reinterpret_cast<const int32_t*>(cells);
  if (w[0] != kFlagTypedBlock || w[2] != kBlockCharArray || w[1] < 2 || w[1] + 2 > length) {
    return false;
  }
  const int32_t* h = reinterpret_cast<const int32_t*>(cells + 2);
  const int32_t ndims = h[1];
  if (h[0] != kElemChar || ndims < 2 || ndims > kMaxDims) return false;
  const int32_t headerCells = ArrayHeaderCells(ndims);
  if (headerCells > w[1]) return false;
  int64_t numel = 1;
  int32_t largest = 0;
  for (int32_t k = 0; k < ndims; ++k) {
    const int32_t dim = h[2 + k];
    if (dim < 0) return false;
    numel *= dim;
    if (numel > kMaxIntegerElements) return false;
    if (dim > largest) largest = dim;
  }
  if (int64_t{headerCells} * 8 + numel * 2 > int64_t{w[1]} * 8) return false;
  out->units = reinterpret_cast<const uint16_t*>(cells + 2 + headerCells);
  out->numel = static_cast<int32_t>(numel);
  out->largest = largest;
  out->cells = w[1];
  return true;
}

// [getvar v] [pushstring] [strcmp 2] [jump?]: the loop-head passes made,
// 0 when not taken; *backward as in FusedScalarBranch. [getvar s]
// [pushstring] [isfield] is FusedIsField's.
inline int FusedLiteralCompare(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                               const uint16_t** pc, bool* backward) {
  const uint16_t* literal = instr + 2;
  if (CodeWordValue(literal[0]) != kOpPushString) return 0;
  const int32_t n = StringOperandLength(literal);
  if (n < 0) return 0;
  const uint16_t* compare = literal + ByteStringInstructionLength(n);
  if (CodeWordValue(compare[0]) == kOpIsField) return FusedIsField(ctx, cache, instr, pc);
  if (CodeWordValue(compare[0]) != kOpStrCmp || CodeWordValue(compare[1]) != 2) return 0;
  int32_t length = 0;
  const double* cells = LocalVarBlock(ctx, cache, CodeWordValue(instr[1]), &length);
  LocalChars s;
  if (cells == nullptr || !ReadLocalChars(cells, length, &s)) return 0;
  const int64_t literalCells = 2 + (2 * int64_t{n} + 7) / 8;
  if (FreeDescriptorInts(ctx) <= 9 || FreeDataCells(ctx) <= s.cells + literalCells + 1) return 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(literal + 2);
  bool equal = s.numel == n;
  for (int32_t i = 0; equal && i < n; ++i) equal = s.units[i] == bytes[i];
  const uint16_t* after = compare + InstructionLength(compare);
  const int32_t jump = CodeWordValue(after[0]);
  if (jump == kOpJumpIfFalse || jump == kOpJumpIfTrue) {
    const int32_t d = CodeWordValue(after[1]);
    *pc = after + 2;
    *backward = false;
    if (equal == (jump == kOpJumpIfTrue)) {
      *pc += d;
      *backward = d < 0 && jump == kOpJumpIfFalse;
    }
    return 4;
  }
  if (PushLogicalScalar(ctx, equal ? 1 : 0) != 0) return 0;
  *pc = after;
  return 3;
}

// [getvar v] [length]: the passes made (2), or 0 when not taken.
inline int FusedLength(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                       const uint16_t** pc) {
  if (CodeWordValue(instr[2]) != kOpLength) return 0;
  int32_t length = 0;
  const double* cells = LocalVarBlock(ctx, cache, CodeWordValue(instr[1]), &length);
  if (cells == nullptr) return 0;
  const int32_t* w = reinterpret_cast<const int32_t*>(cells);
  int32_t largest = 0;
  if (w[0] == kFlagTypedBlock) {
    LocalChars s;
    if (!ReadLocalChars(cells, length, &s)) return 0;
    largest = s.largest;
  } else if (w[0] == kFlagPlain && w[2] >= 1 && w[1] >= 0 && w[1] % w[2] == 0 &&
             w[1] + 2 <= length) {
    const int32_t rows = w[1] / w[2];
    largest = rows > w[2] ? rows : w[2];
  } else {
    return 0;
  }
  if (FreeDescriptorInts(ctx) <= 6 || FreeDataCells(ctx) <= w[1] + 1) return 0;
  if (PushRealScalar(ctx, largest) != 0) return 0;
  *pc = instr + 3;
  return 2;
}

// --- appending to a row held in a local variable -----------------------------------
// `s = [s, e]` compiles to [getvar v] [the code of e] [horzcat 2] [setvar v].
// When s is a char row or a real double row and e is made of a few pushes,
// reads of other variables and sprintf, e is computed first and its row is
// written behind s in the variable's own block, which grows into the free
// cells behind it when there are some. s is then not copied to the stack and
// back for each piece, so a string built piece by piece costs its pieces, not
// its length each time. The result is the row [s, e] of the instructions one
// by one. When e fails, or its value is no row of the same kind, s is put
// below the values e left, where [getvar v] would have put it, and the
// instructions go on one by one from the failure or from [horzcat 2].

constexpr int kMaxAppendSteps = 8;
// Free data cells asked beyond s, for e's values (the one-by-one run has s
// on the stack while e runs).
constexpr int32_t kAppendRoom = 256;

enum class AppendOutcome { kNotTaken, kDone, kFailed, kResume };

// getvar instructions of a run whose following code was found not to have
// the append shape: the code does not change under a run, and an entry
// left by other code at the same place only costs a missed append.
struct AppendShapeMisses {
  const uint16_t* code[RegisterRefusals::kSize] = {};
};
// The same for the array join, with the shapes found: the getvar of a run
// and the join that ends its shape, so that a join made again and again
// reads its code once.
struct JoinShapeMemory {
  AppendShapeMisses misses;
  const uint16_t* code[RegisterRefusals::kSize] = {};
  const uint16_t* join[RegisterRefusals::kSize] = {};
};
enum class RowKind { kNone, kChar, kReal };

// An instruction that may compute a piece of e: a push, sprintf, or a read
// of a variable other than v; none of them moves execution.
inline bool IsAppendStep(const uint16_t* p, int32_t v) {
  switch (CodeWordValue(p[0])) {
    case kOpPush0:
    case kOpPush1:
    case kOpPushRealInt:
    case kOpPushReal:
    case kOpPushString:
    case kOpPushWString:
    case kOpSprintf:
      return true;
    case kOpHorzCat:  // a row of one piece: the piece
      return CodeWordValue(p[1]) == 1;
    case kOpGetVar:
      return CodeWordValue(p[1]) != v;
    default:
      return false;
  }
}

// The kind and length of a row the append handles: a char row 1 x n or a
// real double row 1 x n, n >= 1, laid out exactly as concatenation leaves
// one (data are the value's cells).
inline RowKind AppendableRow(const int32_t* desc, const double* data, int32_t* n) {
  const int32_t flags = desc[0], cells = desc[1], aux = desc[2];
  if (flags == kFlagPlain && cells >= 1 && aux == cells) {
    *n = cells;
    return RowKind::kReal;
  }
  if (flags != kFlagTypedBlock || aux != kBlockCharArray || cells < 2) return RowKind::kNone;
  int32_t w[4];
  std::memcpy(w, data, sizeof w);
  if (w[0] != kElemChar || w[1] != 2 || w[2] != 1 || w[3] < 1) return RowKind::kNone;
  if (2 + (int64_t{w[3]} * 2 + 7) / 8 != cells) return RowKind::kNone;
  *n = w[3];
  return RowKind::kChar;
}

// Whether a plain double operand lies at position p: a real one (*real)
// and a real scalar (*scalar) or a complex one.
inline bool PlainDoubleAt(InterpreterContext* ctx, int p, bool* real, bool* scalar) {
  const ValueDescriptor* d = DescAt(ctx, p);
  *real = d->flags == kFlagPlain;
  *scalar = *real && d->cells == 1 && d->aux == 1;
  return *real || d->flags == kFlagComplex;
}

// How a join's right side runs the builtin call at q, an operator's builtin
// with a scalar arithmetic form (IsJoinStep), for the two operands on top.
enum class OperatorStep { kResume, kCall, kElementwise };

// Plain doubles, both real or a real scalar beside a complex operand (the
// divisor of a quotient), are computed at once: two scalars as the
// elementwise operator computes them (*op), the builtin's own result for
// them (it scales or divides the complex parts by the real scalar), others
// by a call of the builtin. Other operands (a complex divisor, two complex
// ones, other classes) may make it hand the work to a function called by
// name, which the machine must enter and run.
inline OperatorStep OperatorStepOf(InterpreterContext* ctx, const uint16_t* q, BinaryOp* op) {
  bool realA = false, realB = false, scalarA = false, scalarB = false;
  if (CodeWordValue(q[1]) != 2 || !HasStackValues(ctx, 2) ||
      !PlainDoubleAt(ctx, 1, &realA, &scalarA) || !PlainDoubleAt(ctx, 0, &realB, &scalarB)) {
    return OperatorStep::kResume;
  }
  const BuiltinRecord* record =
      BuiltinRecordByNumber(ctx, CodeWordValue(q[0]) - kFirstBuiltinOpcode);
  if (record == nullptr) return OperatorStep::kResume;
  const auto oneByOne = [ctx](int p) {
    const ValueDescriptor* d = DescAt(ctx, p);
    return d->aux == 1 && d->cells == (d->flags == kFlagComplex ? 2 : 1);
  };
  const bool scalars = oneByOne(0) && oneByOne(1);
  if (!ScalarFormOperator(record, op)) return OperatorStep::kResume;
  // A real scalar beside a complex operand: any for a product, the
  // divisor for a quotient.
  const bool scalarDivisor = *op == BinaryOp::kRDivide ? scalarB : scalarA;
  const bool realScalar = *op == BinaryOp::kTimes ? scalarA || scalarB : scalarDivisor;
  if (!(realA && realB) && !realScalar) return OperatorStep::kResume;
  return scalars ? OperatorStep::kElementwise : OperatorStep::kCall;
}

// Runs the instructions [steps, join) of e as the loop would run them; on a
// failure *failed names the instruction and *status its status. A builtin
// that must be run by the machine stops the run before it: *failed names
// it and *status is 0.
inline bool RunAppendSteps(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* steps,
                           const uint16_t* join, const uint16_t** failed, Status* status,
                           int* passes) {
  for (const uint16_t* q = steps; q < join; q += InstructionLength(q)) {
    const int32_t op = CodeWordValue(q[0]);
    Status s = kOk;
    if (op == kOpPush0 || op == kOpPush1) {
      s = PushRealScalar(ctx, op == kOpPush1 ? 1.0 : 0.0);
    } else if (op >= kFirstBuiltinOpcode) {
      BinaryOp scalarOp = BinaryOp::kTimes;
      const OperatorStep how = OperatorStepOf(ctx, q, &scalarOp);
      if (how == OperatorStep::kResume) {
        *failed = q;
        *status = kOk;
        return false;
      }
      s = how == OperatorStep::kElementwise ? ElementwiseBinaryOp(ctx, scalarOp)
                                            : CallBuiltinInstruction(ctx, q);
    } else if (op != kOpGetVar || !FastGetVar(ctx, cache, CodeWordValue(q[1]))) {
      const OpEntry& entry = OperationOf(op);
      if (entry.fn == nullptr || (entry.flags & kOpReloadPc)) {
        s = kErrNotSupported;
      } else if (!DescribedInputsOnStack(ctx, entry, q)) {
        s = kErrIllegal;
      } else if (ctx->sharedOnStacks != 0 && !(entry.flags & kOpSharedInputs)) {
        s = GiveOperationCopies(ctx, q);
      }
      if (s == 0) s = entry.fn(ctx, q);
    }
    if (s != 0) {
      *failed = q;
      *status = s;
      return false;
    }
    ++*passes;
  }
  return true;
}

// Puts the value of v below the values pushed since the descriptor top was
// base, as [getvar v] before them would have left it.
inline Status RestoreBelow(InterpreterContext* ctx, int32_t v, int32_t base) {
  const int above = (ctx->descTop - base) / kDescWords;
  const Status status = GetVariable(ctx, v);
  if (status != 0) return status;
  if (above > 0) RollValues(ctx, above + 1, above);
  return kOk;
}

// The first of e's steps after [getvar x]; [x; e] joins x's row first, a
// [horzcat 1] of x alone (*ownRow).
inline const uint16_t* JoinedStepsOf(const uint16_t* instr, bool* ownRow) {
  *ownRow = CodeWordValue(instr[2]) == kOpHorzCat && CodeWordValue(instr[3]) == 1;
  return *ownRow ? instr + 4 : instr + 2;
}

// e's steps from steps to join; when one fails, the value of v is put back
// below what they pushed and the failure stands whether or not v finds room
// again: the error path drops the statement's values either way.
struct StepRange {
  const uint16_t* steps;
  const uint16_t* join;
};

inline bool RunStepsOrRestore(InterpreterContext* ctx, ScopeCache* cache, StepRange range,
                              int32_t v, const uint16_t** failed, Status* status, int* passes) {
  const int32_t base = ctx->descTop;
  if (RunAppendSteps(ctx, cache, range.steps, range.join, failed, status, passes)) return true;
  const Status restored = RestoreBelow(ctx, v, base);
  // A step's failure is the one reported; a stop before a step fails when
  // v finds no room again.
  if (*status == 0) *status = restored;
  return false;
}

// Writes the top `count` values, rows of the kind of v's row of n elements
// and of m elements together, behind it in v's block (index block, length
// cells) in their order, and pops them; false when the heap has no room for
// the longer row (nothing changed then).
inline bool AppendTopToBlock(InterpreterContext* ctx, ScopeCache* cache, int32_t v, int32_t block,
                             int32_t length, RowKind kind, int32_t n, int32_t count, int32_t m) {
  const int64_t total = int64_t{n} + m;
  if (total > (kind == RowKind::kChar ? kMaxIntegerElements : kMaxFloatElements)) return false;
  const int64_t newCells = kind == RowKind::kChar ? 2 + (2 * total + 7) / 8 : total;
  const int64_t need = newCells + 2;
  if (need > kHeapLengthMask) return false;
  const int32_t oldCells = reinterpret_cast<const int32_t*>(ctx->heapBase + block)[1];
  DropElementIndexes(ctx, block);
  if (need > length) {
    int32_t grown = block;
    if (GrowVarBlock(ctx, &grown, oldCells + 2, static_cast<int32_t>(need)) != 0) return false;
    ctx->descBase[cache->slotsAt + v] = grown;
    block = grown;
  }
  double* cells = ctx->heapBase + block;
  int32_t* w = reinterpret_cast<int32_t*>(cells);
  uint8_t* units = reinterpret_cast<uint8_t*>(cells + 4);
  int64_t at = n;
  for (int position = count - 1; position >= 0; --position) {
    const double* x = DataAt(ctx, position);
    const int32_t xCells = DescAt(ctx, position)->cells;
    if (kind == RowKind::kReal) {
      if (xCells == 1) {
        cells[2 + at] = x[0];
      } else {
        std::memcpy(cells + 2 + at, x, static_cast<size_t>(xCells) * 8);
      }
      at += xCells;
    } else {
      const int32_t xUnits = reinterpret_cast<const int32_t*>(x)[3];
      std::memcpy(units + 2 * at, x + 2, static_cast<size_t>(xUnits) * 2);
      at += xUnits;
    }
  }
  if (kind == RowKind::kReal) {
    w[2] = static_cast<int32_t>(total);
  } else {
    std::memset(units + 2 * total, 0, static_cast<size_t>((newCells - 2) * 8 - 2 * total));
    const int32_t dims[2] = {1, static_cast<int32_t>(total)};
    WriteArrayHeader(cells + 2, kElemChar, 2, dims);
  }
  w[1] = static_cast<int32_t>(newCells);
  PopOwnValues(ctx, count);
  return true;
}

// --- appending to a column held in a local variable ------------------------------
// `x = [x; e]` onto a column is the row append on its side: a column's
// elements lie in storage order whatever its class, so e's elements go
// behind them in x's block and the row count grows. x is a real double
// column n x 1 or a typed real column n x 1 (char, logical, an integer
// class, single); e is a scalar or a column of exactly x's class. Anything
// else runs vertcat as before.

struct ColumnKind {
  int32_t flags = -1;  // kFlagPlain or kFlagTypedBlock; -1 none
  int32_t aux = 0;     // a typed column's block kind
  int32_t code = kElemDouble;
  int32_t bytes = 8;
};

inline bool SameColumnKind(const ColumnKind& a, const ColumnKind& b) {
  return a.flags == b.flags && a.aux == b.aux && a.code == b.code;
}

// Whether the block kind and element code make a real typed column.
inline bool IsRealTypedCode(int32_t aux, int32_t code) {
  if (aux == kBlockCharArray) return code == kElemChar;
  if (aux == kBlockLogicalArray) return code == kElemLogical;
  return aux == kBlockNumericArray && (IsIntegerCode(code) || code == kElemSingle);
}

// The kind and length of a column the append handles, n >= 1, laid out
// exactly as concatenation leaves one (data are the value's cells).
inline bool AppendableColumn(const int32_t* desc, const double* data, ColumnKind* kind,
                             int32_t* n) {
  const int32_t flags = desc[0], cells = desc[1], aux = desc[2];
  if (flags == kFlagPlain && cells >= 1 && aux == 1) {
    *kind = ColumnKind{kFlagPlain, 0, kElemDouble, 8};
    *n = cells;
    return true;
  }
  if (flags != kFlagTypedBlock || cells < 3) return false;
  int32_t w[4];
  std::memcpy(w, data, sizeof w);
  if (!IsRealTypedCode(aux, w[0]) || w[1] != 2 || w[2] < 1 || w[3] != 1) return false;
  const int32_t bytes = ElementBytes(w[0]);
  if (2 + (int64_t{w[2]} * bytes + 7) / 8 != cells) return false;
  *kind = ColumnKind{kFlagTypedBlock, aux, w[0], bytes};
  *n = w[2];
  return true;
}

// The elements of the top `count` values, all columns of kind: their sum,
// or -1 when one is not.
inline int64_t TopColumnsLength(InterpreterContext* ctx, const ColumnKind& kind, int32_t count) {
  int64_t m = 0;
  for (int position = 0; position < count; ++position) {
    ColumnKind k;
    int32_t mi = 0;
    const int32_t* desc = reinterpret_cast<const int32_t*>(DescAt(ctx, position));
    if (IsSharedValueAt(ctx, position) || !AppendableColumn(desc, DataAt(ctx, position), &k, &mi) ||
        !SameColumnKind(k, kind)) {
      return -1;
    }
    m += mi;
  }
  return m;
}

// Where v's column lies and what it holds.
struct ColumnPlace {
  int32_t block;
  int32_t length;  // the block's cells
  ColumnKind kind;
  int32_t n;
};

// Writes the top `count` values, columns of the kind of v's column and of
// m elements together, behind it in v's block in their order, and pops
// them; false when the heap has no room for the longer column (nothing
// changed then).
inline bool AppendTopToColumn(InterpreterContext* ctx, ScopeCache* cache, int32_t v,
                              ColumnPlace place, int32_t count, int64_t m) {
  const ColumnKind& kind = place.kind;
  const bool plain = kind.flags == kFlagPlain;
  const int64_t total = int64_t{place.n} + m;
  const bool floating = plain || kind.code == kElemSingle;
  if (total > (floating ? kMaxFloatElements : kMaxIntegerElements)) return false;
  const int64_t newCells = plain ? total : 2 + (total * kind.bytes + 7) / 8;
  const int64_t need = newCells + 2;
  if (need > kHeapLengthMask) return false;
  int32_t block = place.block;
  const int32_t oldCells = reinterpret_cast<const int32_t*>(ctx->heapBase + block)[1];
  DropElementIndexes(ctx, block);
  if (need > place.length) {
    int32_t grown = block;
    if (GrowVarBlock(ctx, &grown, oldCells + 2, static_cast<int32_t>(need)) != 0) return false;
    ctx->descBase[cache->slotsAt + v] = grown;
    block = grown;
  }
  double* cells = ctx->heapBase + block;
  auto* elements = reinterpret_cast<uint8_t*>(cells + (plain ? 2 : 4));
  int64_t at = place.n;
  for (int position = count - 1; position >= 0; --position) {
    const double* x = DataAt(ctx, position);
    const int32_t xn =
        plain ? DescAt(ctx, position)->cells : reinterpret_cast<const int32_t*>(x)[2];
    std::memcpy(elements + at * kind.bytes, plain ? x : x + 2,
                static_cast<size_t>(xn) * static_cast<size_t>(kind.bytes));
    at += xn;
  }
  if (!plain) {
    const size_t used = static_cast<size_t>(total * kind.bytes);
    std::memset(elements + used, 0, static_cast<size_t>((newCells - 2) * 8) - used);
    const int32_t dims[2] = {static_cast<int32_t>(total), 1};
    WriteArrayHeader(cells + 2, kind.code, 2, dims);
  }
  reinterpret_cast<int32_t*>(cells)[1] = static_cast<int32_t>(newCells);
  PopValues(ctx, count);
  return true;
}

// --- concatenating onto a large row held in a local variable -----------------------
// `s = [s, a, b]` with s of at least kShareMinCells cells: [getvar s] pushes
// s shared, the operands are computed one by one, and at [horzcat n]
// [setvar s] the shared s is still the variable's own block, held by the
// variable and this value only. When every operand is a row of s's kind,
// the operands are written behind s in its block (which keeps room to grow,
// heap.h) instead of a new row being built and stored: the result is the
// row that horzcat would have made. Anything else runs horzcat as before.
// A list operand of `[c {a, b}]`: its records (elements without names) go
// behind c's as they are. Its data cells, or -1 for any other operand.
inline int64_t ListOperandCells(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = *DescAt(ctx, position);
  if (IsSharedValueAt(ctx, position) || d.flags != kFlagContainer || d.aux != kContList) return -1;
  const double* data = DataAt(ctx, position);
  for (int64_t at = 0; at < d.cells;) {
    const ElementHeader h = ReadRecordHeader(data + at);
    if (h.key != 0 || h.cells < 0 || at + kElementHeaderCells + h.cells > d.cells) return -1;
    at += kElementHeaderCells + h.cells;
  }
  return d.cells;
}

// Whether the value at cells (a variable block's) is a cell row of at
// least one element: its size record (the first record, an int32 row of
// the dimensions) is read, its elements are not walked. size receives the
// dimensions and the count.
inline bool IsCellRow(const double* cells, ContainerIndexSize* size) {
  const int32_t* w = reinterpret_cast<const int32_t*>(cells);
  if (w[0] != kFlagContainer || w[2] != kContCell || w[1] < kElementHeaderCells + 3) return false;
  const ElementHeader h = ReadRecordHeader(cells + 2);
  const int32_t* dims = reinterpret_cast<const int32_t*>(cells + 2 + kElementHeaderCells);
  if (h.flags != kFlagTypedBlock || h.aux != kBlockNumericArray || h.cells != 3 ||
      dims[0] != kElemInt32 || dims[1] != 2 || dims[2] != 1 || dims[3] != 2 || dims[4] != 1 ||
      dims[5] < 1) {
    return false;
  }
  size->ndims = 2;
  size->dims[0] = 1;
  size->dims[1] = dims[5];
  size->numel = dims[5];
  return true;
}

// The records of the lists on the stack (count of them, the first one
// deepest) written behind the cell value of v's block (index *block,
// length cells), grown to need cells when it must (*block following), and
// the value's cell count set to take them. False when the heap has no
// room: nothing changed then.
inline bool WriteListsBehindCells(InterpreterContext* ctx, ScopeCache* cache, int32_t v,
                                  int32_t* block, int32_t length, int64_t need, int32_t count) {
  const int32_t valueCells = reinterpret_cast<const int32_t*>(ctx->heapBase + *block)[1];
  DropElementIndexes(ctx, *block);
  if (need > length) {
    int32_t grown = *block;
    if (GrowVarBlock(ctx, &grown, valueCells + 2, static_cast<int32_t>(need)) != 0) return false;
    ctx->descBase[cache->slotsAt + v] = grown;
    *block = grown;
  }
  double* to = ctx->heapBase + *block + 2 + valueCells;
  for (int position = count - 1; position >= 0; --position) {
    const int32_t c = DescAt(ctx, position)->cells;
    std::memcpy(to, DataAt(ctx, position), static_cast<size_t>(c) * 8);
    to += c;
  }
  reinterpret_cast<int32_t*>(ctx->heapBase + *block)[1] = static_cast<int32_t>(need - 2);
  return true;
}

// `c = [c {a} {b}]` on a cell row c of v's block (index block, length
// cells): the lists' records are written behind c's, its size record takes
// the new count, and the lists are popped. False when nothing was done.
inline bool AppendListsToCellRow(InterpreterContext* ctx, ScopeCache* cache, int32_t v,
                                 int32_t block, int32_t length, int32_t count) {
  const double* cells = ctx->heapBase + block;
  const int32_t valueCells = reinterpret_cast<const int32_t*>(cells)[1];
  ContainerIndexSize size;
  if (!IsCellRow(cells, &size)) return false;
  int64_t add = 0, records = 0;
  for (int position = 0; position < count; ++position) {
    const int64_t c = ListOperandCells(ctx, position);
    if (c < 0) return false;
    add += c;
    ContainerIndexSize operand;
    if (ReadContainerIndexSize(*DescAt(ctx, position), DataAt(ctx, position), &operand) != 0) {
      return false;
    }
    records += operand.records;
  }
  const int64_t need = int64_t{valueCells} + add + 2;
  if (need > kHeapLengthMask || size.numel + records > kMaxIntegerElements) return false;
  if (!WriteListsBehindCells(ctx, cache, v, &block, length, need, count)) return false;
  double* value = ctx->heapBase + block;
  // The size record: an int32 row of the dimensions.
  reinterpret_cast<int32_t*>(value + 2 + kElementHeaderCells)[5] =
      static_cast<int32_t>(size.numel + records);
  PopValues(ctx, count);
  return true;
}

// --- joining onto an array held in a local variable --------------------------------
// `x = [x e]` and `x = [x; e]` when x is a complex array or a real matrix
// that the row and column appends above do not take (two rows or more
// joined by columns, two columns or more joined by rows): e is computed
// first, as for those appends, and written into x's block by the indexed
// assignment x(:, n+1:n+k) = e (x(m+1:m+k, :) = e), which grows x where it
// lies with the room it keeps (value_room.h): a complex array's parts stay
// where they are, a matrix grown by columns keeps room behind its rows; a
// complex row's new elements go straight into the gap between its parts
// (complex_gap.h) once its parts are long enough to keep one. The
// result is the value the join would have made; e of another class than
// x's (but a real part onto a complex array of its precision), of another
// height or width, or empty, and any failure of the assignment, run the
// join as before.

// The instructions of e a join scans for, at the most.
constexpr int kMaxJoinSteps = 32;

// An instruction that may compute a piece of e for such a join: an append
// step, or an operation that only computes its outputs from its inputs and
// moves no execution.
inline bool IsJoinStep(InterpreterContext* ctx, const uint16_t* p, int32_t v) {
  if (IsAppendStep(p, v)) return true;
  const int32_t op = CodeWordValue(p[0]);
  if (op >= kFirstBuiltinOpcode) {
    // A library builtin that an operator compiles to (`*`, `/` and `\` of
    // the library lapack) computes its result from its arguments alone.
    const BuiltinRecord* record = BuiltinRecordByNumber(ctx, op - kFirstBuiltinOpcode);
    return record != nullptr && record->handler.function != nullptr &&
           ScalarArithmeticFormOf(record->handler.function) != kScalarFormNone;
  }
  if (op < 0) return false;
  const OpcodeInfo* info = FindOpcodeInfo(op);
  const OpEntry& entry = OperationOf(op);
  return info != nullptr && (info->flags & kNoSideEffect) != 0 && entry.fn != nullptr &&
         !(entry.flags & kOpReloadPc);
}

// Whether p is the join that ends the shape: [horzcat 2] or [vertcat 2]
// and [setvar v].
inline bool IsJoinOnto(const uint16_t* p, int32_t v) {
  const int32_t op = CodeWordValue(p[0]);
  return (op == kOpHorzCat || op == kOpVertCat) && CodeWordValue(p[1]) == 2 &&
         CodeWordValue(p[2]) == kOpSetVar && CodeWordValue(p[3]) == v;
}

// Whether e joined onto x keeps x's class, as the join's rules would give
// it: the same class, or a real part onto a complex array of its
// precision.
inline bool JoinKeepsClass(const ArrayLayout& x, const ArrayLayout& e) {
  if (e.kind != x.kind) return false;
  if (e.code == x.code && e.complex == x.complex) return true;
  return (x.code == kElemComplexDouble && e.code == kElemDouble) ||
         (x.code == kElemComplexSingle && e.code == kElemSingle);
}

// Whether x (a variable's array) is one this join grows, and e (the top
// value) fits it: *added receives the columns (rows when vertical) e adds.
inline bool JoinFits(InterpreterContext* ctx, const ArrayLayout& x, bool vertical, int32_t* added) {
  ArrayLayout e;
  if (x.ndims != 2 || ReadArrayLayout(ValueDescriptorAt(ctx, 0), ValueDataAt(ctx, 0), &e) != 0 ||
      e.ndims != 2 || e.numel == 0 || !JoinKeepsClass(x, e)) {
    return false;
  }
  // The row and column appends take real rows and columns.
  if (!x.complex && (vertical ? x.dims[1] < 2 : x.dims[0] < 2)) return false;
  const int32_t along = vertical ? 1 : 0;
  if (e.dims[along] != x.dims[along] || x.numel == 0) return false;
  *added = e.dims[1 - along];
  return true;
}

// Writes e (on top) into v's array x as x(:, n+1:n+k) = e (x(m+1:m+k, :) = e
// when vertical) and pops it. False when the assignment failed (e is left
// on top, x as it was).
inline bool AssignJoined(InterpreterContext* ctx, int32_t v, const ArrayLayout& x, bool vertical,
                         int32_t added) {
  const int32_t base = ctx->descTop;
  const int32_t along = vertical ? 0 : 1;
  const int32_t dims[2] = {1, added};
  ArrayLayout range;
  bool done = PushVariableReference(ctx, v, true) == 0 &&
              AllocArrayOfClass(ctx, kElemDouble, -1, false, 2, dims, &range) == 0;
  if (done) {
    auto* at = reinterpret_cast<double*>(range.re);
    for (int32_t j = 0; j < added; ++j) at[j] = static_cast<double>(x.dims[along]) + 1 + j;
    RefTarget t;
    done = ReadReference(ctx, 1, &t) == 0 && AssignIndexed(ctx, &t, 2, vertical ? 2 : 1, 2) == 0;
  }
  PopValues(ctx, (ctx->descTop - base) / kDescWords + (done ? 1 : 0));
  return done;
}

// The class and size of the array a variable's reference t designates, or
// false for another value (no error raised: the join runs as before).
inline bool ReadJoinedArray(InterpreterContext* ctx, const RefTarget& t, ArrayLayout* x) {
  return ReadArrayLayout(TargetDescriptor(ctx, t), TargetRecord(ctx, t) + kElementHeaderCells, x) ==
         0;
}

// [getvar v] [e ...] [horzcat 2] or [vertcat 2] [setvar v] over a complex
// array or a real matrix v holds: see above.
// The join that ends the shape of [getvar v] at instr, its steps from
// *steps; null when the code has no such shape (remembered in shapes).
inline const uint16_t* JoinShapeAt(InterpreterContext* ctx, JoinShapeMemory* shapes,
                                   const uint16_t* instr, const uint16_t** steps) {
  // A shape refused before at this instruction is not looked at again.
  const int slot = RefusalSlot(instr);
  AppendShapeMisses* misses = &shapes->misses;
  if (misses->code[slot] == instr) return nullptr;
  const int32_t v = CodeWordValue(instr[1]);
  bool ownRow = false;
  *steps = JoinedStepsOf(instr, &ownRow);
  if (shapes->code[slot] == instr) return shapes->join[slot];
  if (!IsJoinStep(ctx, *steps, v)) {
    misses->code[slot] = instr;
    return nullptr;
  }
  const uint16_t* join = *steps;
  for (int count = 0; !IsJoinOnto(join, v); ++count) {
    if (count == kMaxJoinSteps || !IsJoinStep(ctx, join, v)) {
      misses->code[slot] = instr;
      return nullptr;
    }
    join += InstructionLength(join);
  }
  if (ownRow && CodeWordValue(join[0]) != kOpVertCat) {
    misses->code[slot] = instr;  // [[x] e]: x's own row is a join of its own
    return nullptr;
  }
  shapes->code[slot] = instr;
  shapes->join[slot] = join;
  return join;
}

inline AppendOutcome FusedArrayJoin(InterpreterContext* ctx, ScopeCache* cache,
                                    JoinShapeMemory* shapes, const uint16_t* instr,
                                    const uint16_t** pc, const uint16_t** failed, Status* status,
                                    int* passes) {
  // The code's shape first: it decides once for every later pass, whereas
  // v's value is read again at each.
  const uint16_t* steps = nullptr;
  const uint16_t* join = JoinShapeAt(ctx, shapes, instr, &steps);
  if (join == nullptr || FrameIsRestricted(ctx)) return AppendOutcome::kNotTaken;
  const int32_t v = CodeWordValue(instr[1]);
  const bool vertical = CodeWordValue(join[0]) == kOpVertCat;
  RefTarget t;
  if (!FindScope(ctx, cache) || v < 0 || v >= cache->count) return AppendOutcome::kNotTaken;
  t.holder = ctx->descBase + cache->slotsAt + v;
  t.block = *t.holder;
  t.variable = v;
  ArrayLayout x;
  if (t.block < 1 || CheckTarget(ctx, t) != 0 || !IsBlockPrivate(ctx, t.block) ||
      IsViewBlock(ctx, t.block) || !ReadJoinedArray(ctx, t, &x) ||
      (x.ndims == 2 && !x.complex && x.dims[0] < 2 && x.dims[1] < 2)) {
    return AppendOutcome::kNotTaken;
  }
  if (FreeDescriptorInts(ctx) < 3 * (kMaxJoinSteps + 4) || FreeDataCells(ctx) < kAppendRoom) {
    return AppendOutcome::kNotTaken;
  }
  const int32_t base = ctx->descTop;
  if (!RunStepsOrRestore(ctx, cache, {steps, join}, v, failed, status, passes)) {
    if (*status != 0) return AppendOutcome::kFailed;
    *pc = *failed;  // the rest one by one, x below the values made so far
    *failed = nullptr;
    return AppendOutcome::kResume;
  }
  int32_t added = 0;
  // x again: e's steps may have written or read it whole.
  if (ctx->descTop == base + kDescWords && CheckTarget(ctx, t) == 0 &&
      IsBlockPrivate(ctx, t.block) && ReadJoinedArray(ctx, t, &x) &&
      JoinFits(ctx, x, vertical, &added) &&
      ((!vertical &&
        AppendToComplexRowInGap(ctx, ctx->descBase + cache->slotsAt + v, &t.block, x)) ||
       AssignJoined(ctx, v, x, vertical, added))) {
    *pc = join + 4;
    *passes += 3;
    return AppendOutcome::kDone;
  }
  const Status restored = RestoreBelow(ctx, v, base);
  if (restored != 0) {
    *failed = instr;
    *status = restored;
    return AppendOutcome::kFailed;
  }
  *pc = join;
  return AppendOutcome::kResume;
}

// True when done, or when it failed with *status (the operands then lie on
// the stack without s below them: the statement ends with the error).
inline bool ConcatenateOntoVariable(InterpreterContext* ctx, ScopeCache* cache,
                                    const uint16_t* instr, Status* status) {
  const int32_t count = CodeWordValue(instr[1]);
  if (count < 2 || count > kMaxAppendSteps + 1 || CodeWordValue(instr[2]) != kOpSetVar ||
      !HasStackValues(ctx, count) || !IsSharedValueAt(ctx, count - 1)) {
    return false;
  }
  const int32_t v = CodeWordValue(instr[3]);
  int32_t length = 0;
  const ValuePlace place = SharedValuePlace(DataAt(ctx, count - 1));
  const double* cells = LocalVarBlock(ctx, cache, v, &length);
  if (cells == nullptr || place.offset != 0 || ctx->heapBase + place.block != cells ||
      !IsBlockPrivateButOne(ctx, place.block)) {
    return false;
  }
  int32_t n = 0;
  const RowKind kind = AppendableRow(reinterpret_cast<const int32_t*>(cells), cells + 2, &n);
  if (kind == RowKind::kNone) {
    ContainerIndexSize size;
    if (!IsCellRow(cells, &size)) return false;
    for (int position = 0; position < count - 1; ++position) {
      if (ListOperandCells(ctx, position) < 0) return false;
    }
    *status = DropBelowResults(ctx, count - 1, 1);
    if (*status != 0) return true;
    if (AppendListsToCellRow(ctx, cache, v, place.block, length, count - 1)) return true;
    *status = RestoreBelow(ctx, v, ctx->descTop - (count - 1) * kDescWords);
    return *status != 0;
  }
  int64_t m = 0;
  for (int position = 0; position < count - 1; ++position) {
    int32_t mi = 0;
    const int32_t* desc = reinterpret_cast<const int32_t*>(DescAt(ctx, position));
    if (IsSharedValueAt(ctx, position) || AppendableRow(desc, DataAt(ctx, position), &mi) != kind) {
      return false;
    }
    m += mi;
  }
  if (m > INT32_MAX) return false;
  // The variable's own hold is all that is left on its block. The move of
  // the few operands is short: no stop test ends it.
  *status = DropBelowResults(ctx, count - 1, 1);
  if (*status != 0) return true;
  if (AppendTopToBlock(ctx, cache, v, place.block, length, kind, n, count - 1,
                       static_cast<int32_t>(m))) {
    return true;
  }
  // No room: s goes back below the operands, for horzcat to run as before.
  *status = RestoreBelow(ctx, v, ctx->descTop - (count - 1) * kDescWords);
  return *status != 0;
}

// Whether the value at cells (a variable block's) is a cell column of at
// least one element (a 1 x 1 cell is one): its size record is read, its
// elements are not walked. *rows receives its count.
inline bool IsCellColumn(const double* cells, int32_t* rows) {
  const int32_t* w = reinterpret_cast<const int32_t*>(cells);
  if (w[0] != kFlagContainer || w[2] != kContCell || w[1] < kElementHeaderCells + 3) return false;
  const ElementHeader h = ReadRecordHeader(cells + 2);
  const int32_t* dims = reinterpret_cast<const int32_t*>(cells + 2 + kElementHeaderCells);
  if (h.flags != kFlagTypedBlock || h.aux != kBlockNumericArray || h.cells != 3 ||
      dims[0] != kElemInt32 || dims[1] != 2 || dims[2] != 1 || dims[3] != 2 || dims[4] < 1 ||
      dims[5] != 1) {
    return false;
  }
  *rows = dims[4];
  return true;
}

// `c = [c; {a}; {b}]` on a cell column c of v's block (index block, length
// cells), every operand a list of one element: their records go behind
// c's, its size record takes the new count, and the lists are popped.
// False when nothing was done.
inline bool AppendListsToCellColumn(InterpreterContext* ctx, ScopeCache* cache, int32_t v,
                                    int32_t block, int32_t length, int32_t count) {
  const double* cells = ctx->heapBase + block;
  const int32_t valueCells = reinterpret_cast<const int32_t*>(cells)[1];
  int32_t rows = 0;
  if (!IsCellColumn(cells, &rows)) return false;
  int64_t add = 0;
  for (int position = 0; position < count; ++position) {
    const int64_t c = ListOperandCells(ctx, position);
    ContainerIndexSize operand;
    if (c < 0 ||
        ReadContainerIndexSize(*DescAt(ctx, position), DataAt(ctx, position), &operand) != 0 ||
        operand.records != 1) {
      return false;
    }
    add += c;
  }
  const int64_t need = int64_t{valueCells} + add + 2;
  if (need > kHeapLengthMask || int64_t{rows} + count > kMaxIntegerElements) return false;
  if (!WriteListsBehindCells(ctx, cache, v, &block, length, need, count)) return false;
  double* value = ctx->heapBase + block;
  reinterpret_cast<int32_t*>(value + 2 + kElementHeaderCells)[4] = rows + count;
  PopValues(ctx, count);
  return true;
}

// [horzcat 1] of a column shared on top of the stack, x's row of [x; e]:
// the column itself, left shared for the join under it.
inline bool IsSharedColumnRow(InterpreterContext* ctx, const uint16_t* instr) {
  if (CodeWordValue(instr[1]) != 1 || !HasStackValues(ctx, 1) || !IsSharedValueAt(ctx, 0)) {
    return false;
  }
  const ValuePlace place = SharedValuePlace(DataAt(ctx, 0));
  if (place.offset != 0) return false;
  const double* cells = ctx->heapBase + place.block;
  ColumnKind kind;
  int32_t n = 0;
  return IsCellColumn(cells, &n) ||
         AppendableColumn(reinterpret_cast<const int32_t*>(cells), cells + 2, &kind, &n);
}

// [vertcat n] [setvar v] with v's column shared below the operands, held by
// the variable and that value only: the operands go down the column in its
// block, as ConcatenateOntoVariable does along a row. True when done, or
// when it failed with *status.
inline bool ConcatenateUnderVariable(InterpreterContext* ctx, ScopeCache* cache,
                                     const uint16_t* instr, Status* status) {
  const int32_t count = CodeWordValue(instr[1]);
  if (count < 2 || count > kMaxAppendSteps + 1 || CodeWordValue(instr[2]) != kOpSetVar ||
      !HasStackValues(ctx, count) || !IsSharedValueAt(ctx, count - 1)) {
    return false;
  }
  const int32_t v = CodeWordValue(instr[3]);
  ColumnPlace place{};
  const ValuePlace shared = SharedValuePlace(DataAt(ctx, count - 1));
  const double* cells = LocalVarBlock(ctx, cache, v, &place.length);
  if (cells == nullptr || shared.offset != 0 || ctx->heapBase + shared.block != cells ||
      !IsBlockPrivateButOne(ctx, shared.block)) {
    return false;
  }
  place.block = shared.block;
  int32_t rows = 0;
  const bool cellColumn = IsCellColumn(cells, &rows);
  int64_t m = -1;
  if (!cellColumn &&
      AppendableColumn(reinterpret_cast<const int32_t*>(cells), cells + 2, &place.kind, &place.n)) {
    m = TopColumnsLength(ctx, place.kind, count - 1);
  }
  if (!cellColumn && m < 0) return false;
  *status = DropBelowResults(ctx, count - 1, 1);
  if (*status != 0) return true;
  const bool done =
      cellColumn ? AppendListsToCellColumn(ctx, cache, v, place.block, place.length, count - 1)
                 : AppendTopToColumn(ctx, cache, v, place, count - 1, m);
  if (done) return true;
  // Not joined: v goes back below the operands, for vertcat to run as before.
  *status = RestoreBelow(ctx, v, ctx->descTop - (count - 1) * kDescWords);
  return *status != 0;
}

// [getvar v] [e] [horzcat 2] [setvar v] as described above. *passes counts
// the instructions done; on kFailed *failed is the instruction that failed
// with *status, on kResume *pc is the [horzcat 2].
inline AppendOutcome FusedRowAppend(InterpreterContext* ctx, ScopeCache* cache,
                                    AppendShapeMisses* misses, const uint16_t* instr,
                                    const uint16_t** pc, const uint16_t** failed, Status* status,
                                    int* passes) {
  const int32_t v = CodeWordValue(instr[1]);
  bool ownRow = false;
  const uint16_t* steps = JoinedStepsOf(instr, &ownRow);
  if (!IsAppendStep(steps, v)) return AppendOutcome::kNotTaken;
  const int slot = RefusalSlot(instr);
  if (misses->code[slot] == instr) return AppendOutcome::kNotTaken;
  // The variable first: a real scalar, the most frequent value by far, is
  // left to the one-by-one run (it becomes a row of two that way).
  int32_t length = 0;
  const double* cells = LocalVarBlock(ctx, cache, v, &length);
  if (cells == nullptr || !IsBlockPrivate(ctx, cells)) return AppendOutcome::kNotTaken;
  const int32_t* desc = reinterpret_cast<const int32_t*>(cells);
  int32_t n = 0;
  if (desc[1] < 2 || desc[1] + 2 > length) return AppendOutcome::kNotTaken;
  const RowKind kind = AppendableRow(desc, cells + 2, &n);
  ColumnPlace column{};
  const bool isColumn = AppendableColumn(desc, cells + 2, &column.kind, &column.n);
  if (kind == RowKind::kNone && !isColumn) return AppendOutcome::kNotTaken;
  const uint16_t* join = steps;
  int count = 0;
  while (count < kMaxAppendSteps && IsAppendStep(join, v)) {
    join += InstructionLength(join);
    ++count;
  }
  const bool vertical = CodeWordValue(join[0]) == kOpVertCat;
  if ((!vertical && CodeWordValue(join[0]) != kOpHorzCat) || CodeWordValue(join[1]) != 2 ||
      CodeWordValue(join[2]) != kOpSetVar || CodeWordValue(join[3]) != v) {
    misses->code[slot] = instr;
    return AppendOutcome::kNotTaken;
  }
  if (vertical ? !isColumn : kind == RowKind::kNone || ownRow) return AppendOutcome::kNotTaken;
  if (FreeDescriptorInts(ctx) < 3 * (kMaxAppendSteps + 2) ||
      FreeDataCells(ctx) < int64_t{desc[1]} + kAppendRoom) {
    return AppendOutcome::kNotTaken;
  }
  // e, instruction by instruction, as the loop would run them.
  const int32_t base = ctx->descTop;
  if (!RunStepsOrRestore(ctx, cache, {steps, join}, v, failed, status, passes)) {
    return AppendOutcome::kFailed;
  }
  int32_t m = 0;
  if (ctx->descTop == base + kDescWords) {
    const int32_t* top = ctx->descBase + ctx->descTop - kDescWords;
    cells = LocalVarBlock(ctx, cache, v, &length);
    const bool writable = cells != nullptr && IsBlockPrivate(ctx, cells);
    if (writable && vertical) {
      column.block = static_cast<int32_t>(cells - ctx->heapBase);
      column.length = length;
      const int64_t rows = TopColumnsLength(ctx, column.kind, 1);
      if (rows >= 0 && AppendTopToColumn(ctx, cache, v, column, 1, rows)) {
        *pc = join + 4;
        *passes += 3;
        return AppendOutcome::kDone;
      }
    }
    if (writable && !vertical &&
        AppendableRow(top, ctx->dataBase + ctx->dataTop - top[1], &m) == kind &&
        AppendTopToBlock(ctx, cache, v, static_cast<int32_t>(cells - ctx->heapBase), length, kind,
                         n, 1, m)) {
      *pc = join + 4;
      *passes += 3;
      return AppendOutcome::kDone;
    }
    // e of another class than s (not merely empty or of another shape)
    // will likely be so again: the rest of the run copies s as before.
    const bool sameClass =
        vertical
            ? top[0] == column.kind.flags && (top[0] == kFlagPlain || top[2] == column.kind.aux)
        : kind == RowKind::kReal ? top[0] == kFlagPlain
                                 : top[0] == kFlagTypedBlock && top[2] == kBlockCharArray;
    if (!sameClass) misses->code[slot] = instr;
  }
  const Status restored = RestoreBelow(ctx, v, base);
  if (restored != 0) {
    *failed = instr;
    *status = restored;
    return AppendOutcome::kFailed;
  }
  *pc = join;
  return AppendOutcome::kResume;
}

// --- one element or one field ---------------------------------------------------
// Reading or writing one element of a matrix, or one field of a structure,
// compiles to reference instructions: [pushvarrefget v] [subscripts]
// [getvarindfromref n 0 1] [getvarfromref], the value below [pushvarrefset
// v] [subscripts] [setvarindfromref n 0] (and the setvarfromref word the
// machine skips after it), and the same with [-extractfield key] for a
// field. When the variable is a local real double matrix whose element the
// subscripts (real scalar literals or local variables) name inside its size,
// or a local structure that has the field, and the value written fits, the
// sequence is done in one step: stacks and variable end exactly as the
// instructions leave them, and the element or field is found without
// references or the general subscript code. Anything else runs the
// instructions one by one, with their errors.

// Room the instructions would need one by one (a reference, subscripts and
// the work space of the subscript code), beyond the value pushed.
constexpr int32_t kReferenceRoom = 64;

// Subscripts (up to two scalar operands) from p, then the indexing
// instruction: its position, or null.
inline const uint16_t* ReadSubscripts(InterpreterContext* ctx, ScopeCache* cache,
                                      const uint16_t* p, double* subs, int32_t* n,
                                      int32_t* passes) {
  *n = 0;
  while (*n < 2) {
    const int32_t length = ScalarOperand(ctx, cache, p, &subs[*n]);
    if (length == 0) break;
    *passes += length == 2 ? 1 : 0;  // push0 and push1 do not pass the loop head
    p += length;
    // a + b and a - b of two scalar operands (x(i + 1), d(i, j - 1))
    double b = 0.0;
    const int32_t bLength = ScalarOperand(ctx, cache, p, &b);
    const int32_t op = bLength == 0 ? -1 : CodeWordValue(p[bLength]);
    if (op == kOpPlus || op == kOpMinus) {
      subs[*n] = op == kOpPlus ? subs[*n] + b : subs[*n] - b;
      *passes += bLength == 2 ? 2 : 1;
      p += bLength + 1;
    }
    ++*n;
  }
  return *n > 0 ? p : nullptr;
}

// The cell of the element of the local variable v that subs name, when v
// holds a real double matrix and they are integers inside its size.
// (Kept inline in the fused reads and writes: a call costs what it does.)
[[gnu::always_inline]] inline double* LocalElement(InterpreterContext* ctx, ScopeCache* cache,
                                                   int32_t v, const double* subs, int32_t n) {
  int32_t length = 0;
  double* cells = LocalVarBlock(ctx, cache, v, &length);
  if (cells == nullptr) return nullptr;
  int32_t w[3];
  std::memcpy(w, cells, sizeof w);
  const int32_t numel = w[1], cols = w[2];
  if (w[0] != kFlagPlain || numel < 0 || int64_t{numel} + 2 > length) return nullptr;
  int32_t i = 0;
  if (!DoubleToInt32Exact(subs[0], &i) || i < 1) return nullptr;
  if (n == 1) return i <= numel ? cells + 2 + (i - 1) : nullptr;
  int32_t j = 0;
  if (cols <= 0 || i > numel / cols || !DoubleToInt32Exact(subs[1], &j) || j < 1 || j > cols) {
    return nullptr;
  }
  return cells + 2 + int64_t{i - 1} * cols + (j - 1);
}

// The record of field key of the local variable v when v holds a structure
// (not an object) that has the field, its value in the record.
inline double* LocalField(InterpreterContext* ctx, ScopeCache* cache, int32_t v, KeyId key) {
  int32_t length = 0;
  double* cells = LocalVarBlock(ctx, cache, v, &length);
  if (cells == nullptr) return nullptr;
  const ElementHeader root = ReadRecordHeader(cells);
  if (root.flags != kFlagContainer || root.aux != kContStruct || root.cells < 0 ||
      int64_t{root.cells} + 2 > length) {
    return nullptr;
  }
  const int64_t end = 2 + int64_t{root.cells};
  for (int64_t at = 2; at + 2 <= end;) {
    const ElementHeader h = ReadRecordHeader(cells + at);
    if (h.cells < 0 || at + 2 + h.cells > end) return nullptr;
    if (h.key == key) {
      const int32_t block = static_cast<int32_t>(cells - ctx->heapBase);
      return ElementHoldsValueInline(ctx, block, cells + at) ? cells + at : nullptr;
    }
    at += 2 + h.cells;
  }
  return nullptr;
}

// The block of the local variable v, which LocalElement or LocalField
// just found.
inline const double* LocalVarBlockCells(InterpreterContext* ctx, ScopeCache* cache, int32_t v) {
  int32_t length = 0;
  return LocalVarBlock(ctx, cache, v, &length);
}

// Whether the code at p passes the value on top to a builtin that reads
// its shape alone: [pushstring name] [fevalfreelistargs 2 1] (numel, length,
// ndims, isempty, size) or [push1|pushrealint d] [pushstring 'size']
// [fevalfreelistargs 3 1].
inline bool GoesToShapeReader(const uint16_t* p) {
  int32_t nargin = 2;
  if (CodeWordValue(p[0]) == kOpPush1 || CodeWordValue(p[0]) == kOpPushRealInt) {
    p += CodeWordValue(p[0]) == kOpPush1 ? 1 : 2;
    nargin = 3;
  }
  if (CodeWordValue(p[0]) != kOpPushString) return false;
  const int32_t n = StringOperandLength(p);
  const char* name = reinterpret_cast<const char*>(p + 2);
  const uint16_t* call = p + ByteStringInstructionLength(n);
  if (CodeWordValue(call[0]) != kOpFevalFreeListArgs || CodeWordValue(call[1]) != nargin ||
      CodeWordValue(call[2]) != 1) {
    return false;
  }
  auto is = [&](const char* word) {
    return n == static_cast<int32_t>(std::strlen(word)) && std::memcmp(name, word, n) == 0;
  };
  if (nargin == 3) return is("size");
  return is("numel") || is("length") || is("ndims") || is("isempty") || is("size");
}

// Pushes element k (1-based) of the list or cell array the local variable v
// holds, as a brace read pushes it: a large one shared, any other copied;
// one whose shape alone is read next (`after`) shared whatever its size.
inline bool PushLocalElement(InterpreterContext* ctx, ScopeCache* cache, int32_t v, double k,
                             const uint16_t* after) {
  int32_t length = 0, index = 0, offset = 0;
  const double* cells = LocalVarBlock(ctx, cache, v, &length);
  if (cells == nullptr || !DoubleToInt32Exact(k, &index)) return false;
  const int32_t block = static_cast<int32_t>(cells - ctx->heapBase);
  if (!ElementOfBlockValue(ctx, block, int64_t{index} - 1, &offset)) return false;
  const double* record = ctx->heapBase + block + offset;
  const ElementHeader h = ReadRecordHeader(record);
  const int32_t shareAt = h.cells >= 2 && GoesToShapeReader(after) ? kShareMinCells : h.cells;
  if (IsShareableValue(ctx, ValueDescriptor{h.flags, shareAt, h.aux})) {
    return PushSharedValue(ctx, ValuePlace{block, offset}) == 0;
  }
  return FreeDataCells(ctx) >= h.cells + kReferenceRoom && PushValueRecord(ctx, record) == 0;
}

// [pushvarrefget v] ...: the loop-head passes of the sequence done, or 0.
inline int FusedReferenceRead(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                              const uint16_t** pc) {
  const int32_t v = CodeWordValue(instr[1]);
  const uint16_t* p = instr + 2;
  if (FreeDescriptorInts(ctx) < kReferenceRoom || FreeDataCells(ctx) < kReferenceRoom) return 0;
  if (CodeWordValue(p[0]) == kOpExtractField) {
    if (CodeWordValue(p[2]) != kOpGetVarFromRef) return 0;
    const double* record = LocalField(ctx, cache, v, CodeWordValue(p[1]));
    if (record == nullptr) return 0;
    const ElementHeader h = ReadRecordHeader(record);
    const int32_t shareAt = h.cells >= 2 && GoesToShapeReader(p + 3) ? kShareMinCells : h.cells;
    if (IsShareableValue(ctx, ValueDescriptor{h.flags, shareAt, h.aux})) {
      // A large field is read as a shared value, and so is one whose shape
      // alone is read next.
      const double* cells = LocalVarBlockCells(ctx, cache, v);
      const int32_t block = static_cast<int32_t>(cells - ctx->heapBase);
      if (PushSharedValue(ctx, ValuePlace{block, static_cast<int32_t>(record - cells)}) != 0) {
        return 0;
      }
    } else if (FreeDataCells(ctx) < h.cells + kReferenceRoom || PushValueRecord(ctx, record) != 0) {
      // A record is laid out as a value record: descriptor cells, then data.
      return 0;
    }
    *pc = p + 3;
    return 3;
  }
  double subs[2];
  int32_t n = 0, passes = 2;
  p = ReadSubscripts(ctx, cache, p, subs, &n, &passes);
  if (p != nullptr && n == 1 && CodeWordValue(p[0]) == kOpExtractListEl) {
    if (CodeWordValue(p[1]) != 1 || CodeWordValue(p[2]) != 0 ||
        CodeWordValue(p[3]) != kOpGetVarFromRef ||
        !PushLocalElement(ctx, cache, v, subs[0], p + 4)) {
      return 0;
    }
    *pc = p + 4;
    return passes + 1;
  }
  if (p == nullptr || CodeWordValue(p[0]) != kOpGetVarIndFromRef || CodeWordValue(p[1]) != n ||
      CodeWordValue(p[2]) != 0 || CodeWordValue(p[3]) != 1) {
    return 0;
  }
  const double* e = LocalElement(ctx, cache, v, subs, n);
  if (e == nullptr) return 0;
  (void)PushRealScalar(ctx, *e);  // the room was checked on entry
  p += 4;
  if (CodeWordValue(p[0]) == kOpGetVarFromRef) {  // nothing for it to do on a number
    ++p;
    ++passes;
  }
  *pc = p;
  return passes;
}

// The value block of the global variable that slot v of the scope's frame
// links to, as LocalVarBlock finds a local's; the global's entry in *entry.
inline double* LinkedGlobalBlock(InterpreterContext* ctx, ScopeCache* cache, int32_t v,
                                 int32_t* entry, int32_t* length) {
  if (!FindScope(ctx, cache) || v < 0 || v >= cache->count) return nullptr;
  const int32_t link = ctx->descBase[cache->slotsAt + v];
  if (link < 1 || link > ctx->heapSize || !IsGlobalLinkBlock(ctx, link)) return nullptr;
  const int32_t e =
      reinterpret_cast<const int32_t*>(ctx->heapBase + link + kVarBlockHeaderCells)[2];
  if (!IsValidEntryIndex(ctx, e)) return nullptr;
  double* cells = PlainVarBlockAt(ctx, *GlobalBlockHolder(EntryAt(ctx, e)), length);
  if (cells != nullptr) *entry = e;
  return cells;
}

// The value block of slot v: a local's, as LocalVarBlock finds it, or the
// global's it links to (its entry in *entry, else -1).
inline double* SlotValueCells(InterpreterContext* ctx, ScopeCache* cache, int32_t v, int32_t* entry,
                              int32_t* length) {
  *entry = -1;
  double* global = LinkedGlobalBlock(ctx, cache, v, entry, length);
  return global != nullptr ? global : LocalVarBlock(ctx, cache, v, length);
}

// The real double scalar on top written just past the end of the real
// double row of n >= 1 elements that variable v holds, a local or a global
// (x(end + 1) = e, or x(k) = e with k the subscript n + 1; no subscript
// given stands for end + 1): the row grows by it in v's block as the
// indexed assignment grows it, and the value is popped. False when v holds
// no such row or the heap has no room; nothing changed then.
inline bool AppendScalarToRow(InterpreterContext* ctx, ScopeCache* cache, int32_t v,
                              const double* subscript) {
  int32_t length = 0, entry = -1;
  double* cells = SlotValueCells(ctx, cache, v, &entry, &length);
  if (cells == nullptr || !IsBlockPrivate(ctx, cells)) return false;
  const int32_t* desc = reinterpret_cast<const int32_t*>(cells);
  int32_t n = 0;
  if (int64_t{desc[1]} + 2 > length || AppendableRow(desc, cells + 2, &n) != RowKind::kReal ||
      (subscript != nullptr && *subscript != n + 1.0)) {
    return false;
  }
  int32_t block = static_cast<int32_t>(cells - ctx->heapBase);
  if (entry >= 0 && desc[1] + 3 > length) {
    // A global's block is held by its entry: it grows here, and the
    // append below finds the room.
    if (GrowVarBlock(ctx, &block, desc[1] + 2, desc[1] + 3) != 0) return false;
    *GlobalBlockHolder(EntryAt(ctx, entry)) = block;
    length = HeapBlockLength(ctx, block);
  }
  return AppendTopToBlock(ctx, cache, v, block, length, RowKind::kReal, n, 1, 1);
}

// After the subscripts, [setvarindfromref n 0] and the setvarfromref word
// the machine skips after a store: where the run goes on.
inline const uint16_t* AfterIndexedStore(const uint16_t* p) {
  p += 3;
  return CodeWordValue(p[0]) == kOpSetVarFromRef ? p + 1 : p;
}

// The value on top, [pushvarrefset v] ...: the loop-head passes of the
// sequence done, or 0.
inline int FusedReferenceWrite(InterpreterContext* ctx, ScopeCache* cache,
                               const uint16_t* instr, const uint16_t** pc) {
  if (ctx->descTop < kDescWords || FreeDescriptorInts(ctx) < kReferenceRoom ||
      FreeDataCells(ctx) < kReferenceRoom) {
    return 0;
  }
  const int32_t v = CodeWordValue(instr[1]);
  const uint16_t* p = instr + 2;
  const int32_t* top = ctx->descBase + ctx->descTop - kDescWords;
  const ValueDescriptor value{top[0], top[1], top[2]};
  const double* data = ctx->dataBase + ctx->dataTop - value.cells;
  if (CodeWordValue(p[0]) == kOpExtractField) {
    // A field of the value's size takes it in place; a void value, a
    // sequence of values or a shared value is the instruction's own
    // business, and so is a variable whose block others hold too.
    if (CodeWordValue(p[2]) != kOpSetVarFromRef || value.flags == kFlagVoid ||
        value.flags == kFlagVariableReference ||
        (value.flags == kFlagContainer && value.aux == kContValueSequence)) {
      return 0;
    }
    double* record = LocalField(ctx, cache, v, CodeWordValue(p[1]));
    if (record == nullptr || !IsBlockPrivate(ctx, LocalVarBlockCells(ctx, cache, v))) return 0;
    const ElementHeader h = ReadRecordHeader(record);
    if (h.cells != value.cells) return 0;
    WriteRecordHeader(record, value.flags, value.cells, value.aux, h.key);
    std::memcpy(record + 2, data, static_cast<size_t>(value.cells) * 8);
    if (value.flags == kFlagContainer) {
      // The indexes of the containers the field held describe them no more.
      const double* cells = LocalVarBlockCells(ctx, cache, v);
      DropElementIndexesWithin(ctx, static_cast<int32_t>(cells - ctx->heapBase),
                               static_cast<int32_t>(record - cells), value.cells);
    }
    PopValues(ctx, 1);
    *pc = p + 3;
    return 3;
  }
  // One element of a real double matrix takes a real double scalar.
  if (value.flags != kFlagPlain || value.cells != 1 || value.aux != 1) return 0;
  double subs[2];
  int32_t n = 0, passes = 2;
  p = ReadSubscripts(ctx, cache, p, subs, &n, &passes);
  if (p == nullptr || CodeWordValue(p[0]) != kOpSetVarIndFromRef || CodeWordValue(p[1]) != n ||
      CodeWordValue(p[2]) != 0) {
    return 0;
  }
  double* e = LocalElement(ctx, cache, v, subs, n);
  if (e == nullptr || !IsBlockPrivate(ctx, LocalVarBlockCells(ctx, cache, v))) return 0;
  *e = data[0];
  PopValues(ctx, 1);
  p += 3;
  if (CodeWordValue(p[0]) == kOpSetVarFromRef) ++p;  // skipped after a store
  *pc = p;
  return passes;
}

// The real double scalar on top, [pushvarrefset v] and the subscript end + 1
// or a scalar subscript, [setvarindfromref 1 0]: written just past the end
// of the real row v holds, the row grows by it (AppendScalarToRow).
// The loop-head passes of the sequence done, or 0.
inline int FusedIndexedAppend(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                              const uint16_t** pc) {
  if (ctx->descTop < kDescWords || FreeDescriptorInts(ctx) < kReferenceRoom ||
      FreeDataCells(ctx) < kReferenceRoom) {
    return 0;
  }
  const int32_t* top = ctx->descBase + ctx->descTop - kDescWords;
  if (top[0] != kFlagPlain || top[1] != 1 || top[2] != 1) return 0;
  const uint16_t* p = instr + 2;
  double subs[2];
  int32_t n = 1, passes = 4;
  const bool end = IsEndPlusOne(p);
  if (end) {
    p += kEndPlusOneWords;
  } else {
    passes = 2;
    p = ReadSubscripts(ctx, cache, p, subs, &n, &passes);
  }
  if (p == nullptr || n != 1 || CodeWordValue(p[0]) != kOpSetVarIndFromRef ||
      CodeWordValue(p[1]) != 1 || CodeWordValue(p[2]) != 0 ||
      !AppendScalarToRow(ctx, cache, CodeWordValue(instr[1]), end ? nullptr : subs)) {
    return 0;
  }
  *pc = AfterIndexedStore(p);
  return passes;
}

// stmtinfo without a debugger, breakpoints, profiler or trace: true when
// done (it only records the place in the frame).
inline bool PlainStatementInfo(InterpreterContext* ctx, int32_t function, int32_t line) {
  if (ctx->breakpointCount > 0 || ctx->frameIndex < 0 || ctx->profilerActive != 0 ||
      ctx->tracedFunction != -1) {
    return false;
  }
  CallFrame* frame = FrameAt(ctx, ctx->frameIndex);
  if (frame->debugMode != 0) return false;
  frame->line = line;
  frame->function = function;
  return true;
}

// --- the fast paths behind one call ------------------------------------------------
// The fused sequences and the register programs start at a getvar, a
// reference push, a getcount or a call. The loop asks TryFusedOpcode
// before it runs such an instruction alone, and goes on as the outcome says.

enum class FusedOutcome {
  kNotTaken,  // the instruction runs alone
  kHead,      // done: the loop head next
  kFastDone,  // done without changing a frame, as an instruction of the loop itself
  kSuspend,   // done with a backward jump, where an interruptible run stops
  kFailed,    // an instruction of the sequence failed: failed, status
  kStopped,   // a register program's poll stopped the run: status
};

// An outcome with where the run goes on. The program counter and the poll
// counter come back by value, so that the loop keeps its own in registers.
struct FusedStep {
  FusedOutcome outcome = FusedOutcome::kNotTaken;
  const uint16_t* pc = nullptr;
  int pollCounter = 0;
  Status status = kOk;
  const uint16_t* failed = nullptr;
};

// What the fast paths keep for the length of one run.
// getvar instructions of a run, each with whether its code has the shape
// of a fused sequence (GetVarMayFuse): the code does not change under a
// run, and an entry left by other code at the same place only costs a
// fused step missed or a try that declines.
// It has more slots than the other memories: a loop's statements hold
// many getvars, and two that share a slot would work the shape out again
// at every pass.
struct GetVarShapes {
  static constexpr int kSlots = 256;
  const uint16_t* code[kSlots] = {};
  bool mayFuse[kSlots] = {};
};

inline int GetVarShapeSlot(const uint16_t* code) {
  const uint64_t a = reinterpret_cast<uintptr_t>(code) >> 1;
  return static_cast<int>((a * 0x9E3779B97F4A7C15ull) >> 56);  // 256 slots
}

struct FastPathMemory {
  RegisterRefusals refused;  // code not run from register programs in this run
  AppendShapeMisses appendMisses;
  JoinShapeMemory joinShapes;
  GetVarShapes getVarShapes;
  bool interruptible = false;
};

// A sequence done that made passes loop-head passes (the loop head makes
// the last one).
inline FusedStep FusedDone(const uint16_t* pc, int pollCounter, int passes, bool suspend) {
  FusedStep step;
  step.outcome = suspend ? FusedOutcome::kSuspend : FusedOutcome::kHead;
  step.pc = pc;
  step.pollCounter = pollCounter + passes - 1;
  return step;
}

// A register program's run: kNotRun leaves the step not taken.
inline FusedStep RegisterStep(RegisterRun run, const uint16_t* pc, int pollCounter,
                              Status stopStatus, FusedOutcome ran) {
  FusedStep step;
  if (run == RegisterRun::kNotRun) return step;
  step.outcome = run == RegisterRun::kRan ? ran : FusedOutcome::kStopped;
  step.pc = pc;
  step.pollCounter = pollCounter;
  step.status = stopStatus;
  return step;
}

// Whether the code after the getvar at instr has the shape each fused
// scalar step starts with: a second scalar operand, an operator, then a
// store or a branch. The steps check the operator and the values; an
// operand that feeds a longer expression fails here, by its code alone,
// before any of them reads a variable.
inline bool HasScalarStepShape(const uint16_t* instr) {
  const int32_t wb = ClassedOperandWords(instr + 2);
  if (wb == 0) return false;
  const int32_t after = CodeWordValue(instr[2 + wb + 1]);
  return after == kOpSetVar || after == kOpJumpIfFalse || after == kOpJumpIfTrue;
}

// The sequences that may start at a getvar: the instruction after it tells
// which.
FusedStep TryFusedGetVar(InterpreterContext* ctx, ScopeCache* scope, FastPathMemory* memory,
                         const uint16_t* instr, int pollCounter) {
  const int32_t next = CodeWordValue(instr[2]);
  const uint16_t* pc = nullptr;
  int passes = 0;
  bool backward = false;
  if (next == kOpGetVar && CodeWordValue(instr[4]) == kOpIsField) {
    passes = FusedIsField(ctx, scope, instr, &pc);
  } else if (HasScalarStepShape(instr)) {
    passes = FusedScalarAssignment(ctx, scope, instr, &pc);
    if (passes == 0) passes = FusedScalarBranch(ctx, scope, instr, &pc, &backward);
    if (passes == 0) passes = FusedClassedScalarStep(ctx, scope, instr, &pc, &backward);
  } else if (next == kOpPushString) {
    passes = FusedLiteralCompare(ctx, scope, instr, &pc, &backward);
  } else if (next == kOpLength) {
    passes = FusedLength(ctx, scope, instr, &pc);
  }
  if (passes > 0) return FusedDone(pc, pollCounter, passes, backward && memory->interruptible);
  FusedStep step;
  AppendOutcome outcome = FusedRowAppend(ctx, scope, &memory->appendMisses, instr, &pc,
                                         &step.failed, &step.status, &passes);
  if (outcome == AppendOutcome::kNotTaken) {
    outcome = FusedArrayJoin(ctx, scope, &memory->joinShapes, instr, &pc, &step.failed,
                             &step.status, &passes);
  }
  switch (outcome) {
    case AppendOutcome::kNotTaken:
      return step;
    case AppendOutcome::kDone:
      return FusedDone(pc, pollCounter, passes, false);
    case AppendOutcome::kResume:
      return FusedDone(pc, pollCounter, passes + 1, false);
    case AppendOutcome::kFailed:
      step.outcome = FusedOutcome::kFailed;
      step.pollCounter = pollCounter + passes;
      return step;
  }
  return step;
}

// Whether the code after the getvar at instr is, by its shape alone, the
// append of FusedRowAppend: its steps, then the join stored back.
inline bool HasRowAppendShape(const uint16_t* instr) {
  const int32_t v = CodeWordValue(instr[1]);
  bool ownRow = false;
  const uint16_t* join = JoinedStepsOf(instr, &ownRow);
  if (!IsAppendStep(join, v)) return false;
  for (int count = 0; count < kMaxAppendSteps && IsAppendStep(join, v); ++count) {
    join += InstructionLength(join);
  }
  const int32_t op = CodeWordValue(join[0]);
  return (op == kOpHorzCat || op == kOpVertCat) && CodeWordValue(join[1]) == 2 &&
         CodeWordValue(join[2]) == kOpSetVar && CodeWordValue(join[3]) == v;
}

// Whether any sequence of TryFusedGetVar may start at the getvar at instr,
// by the code after it alone; each sequence checks its values when tried.
inline bool HasGetVarSequenceShape(InterpreterContext* ctx, FastPathMemory* memory,
                                   const uint16_t* instr) {
  const int32_t next = CodeWordValue(instr[2]);
  if (next == kOpPushString || next == kOpLength || HasScalarStepShape(instr) ||
      FieldTestCall(instr) != nullptr || HasRowAppendShape(instr)) {
    return true;
  }
  const uint16_t* steps = nullptr;
  return JoinShapeAt(ctx, &memory->joinShapes, instr, &steps) != nullptr;
}

// HasGetVarSequenceShape, worked out once for each getvar of a run: a
// statement's getvar that feeds no fused sequence skips the tries.
inline bool GetVarMayFuse(InterpreterContext* ctx, FastPathMemory* memory, const uint16_t* instr) {
  GetVarShapes* shapes = &memory->getVarShapes;
  const int slot = GetVarShapeSlot(instr);
  if (shapes->code[slot] != instr) {
    shapes->code[slot] = instr;
    shapes->mayFuse[slot] = HasGetVarSequenceShape(ctx, memory, instr);
  }
  return shapes->mayFuse[slot];
}

// Whether the call at instr may run from a register program, by its
// result count: a register program gives one value.
inline bool MayBeRegisterCall(const uint16_t* instr) {
  const int32_t nargout = CodeWordValue(instr[3]);
  return nargout == 1 || nargout == -1;
}

// The counted loop at the getcount instr: its register program, else one
// step fused with the setvar after it.
FusedStep TryFusedGetCount(InterpreterContext* ctx, ScopeCache* scope, FastPathMemory* memory,
                           const uint16_t* instr, int pollCounter) {
  if (!memory->interruptible && !IsRefused(memory->refused, instr)) {
    const uint16_t* pc = instr + 1;
    int polls = pollCounter;
    Status stopStatus = kOk;
    const RegisterRun run =
        RunScalarLoop(ctx, scope, instr, &pc, &polls, &memory->refused, &stopStatus);
    const FusedStep step = RegisterStep(run, pc, polls, stopStatus, FusedOutcome::kHead);
    if (step.outcome != FusedOutcome::kNotTaken) return step;
  }
  const uint16_t* pc = nullptr;
  const int done = FusedCountedLoopStep(ctx, scope, instr, &pc);
  if (done > 0) return FusedDone(pc, pollCounter, done, false);
  return FusedStep{};
}

// The call at instr from the register program of a pure scalar function.
FusedStep TryRegisterCall(InterpreterContext* ctx, FastPathMemory* memory,
                          const uint16_t* instr, int pollCounter) {
  if (memory->interruptible || IsRefused(memory->refused, instr)) return FusedStep{};
  // A call as a statement, or for several outputs, is the machine's.
  if (!MayBeRegisterCall(instr)) return FusedStep{};
  const uint16_t* pc = instr + 1;
  int polls = pollCounter;
  Status stopStatus = kOk;
  const RegisterRun run =
      RunScalarCall(ctx, instr, &pc, &polls, &memory->refused, &stopStatus);
  return RegisterStep(run, pc, polls, stopStatus, FusedOutcome::kFastDone);
}

// Whether the literal at instr names the callee of the free-list call
// right after it.
inline bool IsNamedCallSite(const uint16_t* instr) {
  const int32_t n = StringOperandLength(instr);
  return n > 0 && CodeWordValue(instr[ByteStringInstructionLength(n)]) == kOpFevalFreeListArgs;
}

// [pushstring name] [fevalfreelistargs] run as one operation, its
// failure the call's.
FusedStep TryFusedNamedCall(InterpreterContext* ctx, const uint16_t* instr, int pollCounter) {
  const uint16_t* pc = nullptr;
  FusedStep step;
  const int passes = FusedNamedCall(ctx, instr, &pc, &step.status, &step.failed);
  if (passes > 0) return FusedDone(pc, pollCounter, passes, false);
  if (step.failed != nullptr) {
    step.outcome = FusedOutcome::kFailed;
    step.pollCounter = pollCounter + 1;
  }
  return step;
}

// The fast path that starts at the instruction instr (opcode op), if any
// is taken; pollCounter is the loop's.
FusedStep TryFusedOpcode(InterpreterContext* ctx, ScopeCache* scope, FastPathMemory* memory,
                         int32_t op, const uint16_t* instr, int pollCounter) {
  // Another execution state or a deferred call wants the loop head between
  // any two instructions.
  if (ctx->stateListHead != 0 || ctx->pendingCallCount != 0) return FusedStep{};
  const uint16_t* pc = nullptr;
  int passes = 0;
  switch (op) {
    case kOpGetVar:
      return TryFusedGetVar(ctx, scope, memory, instr, pollCounter);
    case kOpPushVarRefGet:
      // A field named by a text, or of a structure-array element, is one
      // step's alone.
      if (NamesIndirectField(instr + 2)) {
        passes = FusedIndirectFieldAdd(ctx, scope, instr, &pc);
        if (passes == 0) passes = FusedIndirectFieldRead(ctx, scope, instr, &pc);
        break;
      }
      // A join onto an element (c{k} = [c{k} v]) is the element read's,
      // which grows the element in one step.
      if (!NamesWholeElementStep(instr + 2)) passes = FusedReferenceRead(ctx, scope, instr, &pc);
      if (passes == 0) passes = FusedElementRead(ctx, scope, instr, &pc);
      break;
    case kOpPushVarRefSet:
      if (NamesIndirectField(instr + 2)) {
        passes = FusedIndirectFieldWrite(ctx, scope, instr, &pc);
        break;
      }
      // x(end + 1) = e: the steps before the append read no such subscript.
      if (IsEndPlusOne(instr + 2)) {
        passes = FusedIndexedAppend(ctx, scope, instr, &pc);
        if (passes > 0) break;
      }
      if (NamesNestedWrite(instr + 2)) passes = FusedNestedWrite(ctx, scope, instr, &pc);
      if (passes == 0 && !NamesStructElementField(instr + 2)) {
        passes = FusedReferenceWrite(ctx, scope, instr, &pc);
      }
      if (passes == 0) passes = FusedElementWrite(ctx, scope, instr, &pc);
      if (passes == 0) passes = FusedIndexedAppend(ctx, scope, instr, &pc);
      if (passes == 0) passes = FusedRangeWrite(ctx, scope, instr, &pc);
      break;
    case kOpGetCount:
      return TryFusedGetCount(ctx, scope, memory, instr, pollCounter);
    case kOpCall:
      return TryRegisterCall(ctx, memory, instr, pollCounter);
    case kOpPushString: return TryFusedNamedCall(ctx, instr, pollCounter);
    default:
      break;
  }
  if (passes > 0) return FusedDone(pc, pollCounter, passes, false);
  return FusedStep{};
}

}  // namespace

const uint16_t* ReadScalarSubscripts(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* p,
                                     double* subs, int32_t* n, int32_t* passes) {
  return ReadSubscripts(ctx, cache, p, subs, n, passes);
}

Status PollInterrupts(InterpreterContext* ctx) {
  if (PollBreak(ctx)) return kCtlHalted;
  return ChargeSandboxInstructions(ctx, kPollInterval + 1);
}

void InstallBreakSignalHandler() {
  struct sigaction action {};
  action.sa_handler = &OnBreakSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

int BreakSignalWakeDescriptor() {
  static const int reader = [] {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
    gBreakWakeWriter.store(ends[1], std::memory_order_relaxed);
    return ends[0];
  }();
  return reader;
}

bool BreakFlagCheck(void*) { return gBreakRaised.exchange(false, std::memory_order_relaxed); }
void RaiseBreakFlag() { gBreakRaised.store(true, std::memory_order_relaxed); }

bool PollBreak(InterpreterContext* ctx) {
  if (ctx->breakCheck == nullptr || !ctx->breakCheck(ctx->breakCheckArg)) return false;
  RunAbortHooks(ctx);
  if (ctx->breakIntoDebugger) {
    bool previous = ctx->breakAlternation != 0;
    ctx->breakAlternation = previous ? 0 : 1;
    return previous;
  }
  return true;
}

Status PollLongBuiltin(InterpreterContext* ctx) {
  constexpr int64_t kPeriodNs = 5000000;
  static thread_local int64_t nextTestNs = 0;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  const int64_t now = int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
  if (now >= nextTestNs || gBreakRaised.load(std::memory_order_relaxed)) {
    nextTestNs = now + kPeriodNs;
    if (PollBreak(ctx)) return kCtlHalted;
  }
  // Untrusted code's clock is asked at every poll, not only when the break
  // test is due: a command run again for room ends a stretch that ran out
  // of time at the same count of these questions, so the count must follow
  // the work done, not the wall clock (the question reads the processor
  // time only every few milliseconds itself).
  return IsRunningRestricted(ctx) ? ChargeUntrustedTime(ctx) : kOk;
}

Status AskDuringResultMove(InterpreterContext* ctx) {
  if (tKernelStop != nullptr) return KernelStopStatus();
  return IsRunningRestricted(ctx) ? ChargeUntrustedTime(ctx) : kOk;
}

Status CopyCellsPolled(InterpreterContext* ctx, double* dst, const double* src, int64_t cells,
                       CopyStopTest ask) {
  if (cells <= kPolledCopyCells || !IsRunningRestricted(ctx)) {
    if (cells > 0) std::memmove(dst, src, static_cast<size_t>(cells) * 8);
    return kOk;
  }
  // Forward blocks: a block never overwrites a later block's source when
  // the destination lies below the source.
  for (int64_t start = 0; start < cells; start += kPolledCopyCells) {
    if (start > 0) {
      // A budget once spent stays spent: no copy goes on past it.
      const Status status = IsUntrustedBudgetSpent(ctx) ? kErrTimeout : ask(ctx);
      if (status != 0) return status;
    }
    const int64_t count = cells - start < kPolledCopyCells ? cells - start : kPolledCopyCells;
    std::memmove(dst + start, src + start, static_cast<size_t>(count) * 8);
  }
  return kOk;
}

Status AskLongBuiltin(void* data) {
  return PollLongBuiltin(static_cast<InterpreterContext*>(data));
}

Status HandleBreakRequest(InterpreterContext* ctx) {
  ctx->breakAlternation = 0;
  if (ctx->breakCheck == nullptr || !ctx->breakCheck(ctx->breakCheckArg)) return kCtlSuspended;
  RunAbortHooks(ctx);
  if (ctx->breakIntoDebugger) {
    if (CallFrame* frame = CurrentFrame(ctx)) frame->debugMode = 2;
    return kCtlDebugStop;
  }
  return kCtlHalted;
}

Status CallBuiltinByNumber(InterpreterContext* ctx, int32_t opcodeWord, int nargin, int nargout) {
  int32_t library = 0, index = 0;
  const int32_t number = opcodeWord - kFirstBuiltinOpcode;
  if (number < 0 || !LocateBuiltin(ctx, number, &library, &index)) return kErrIllegal;
  const BuiltinRecord* record = ctx->libraries[library].records + index;
  if (record->handler.function == nullptr) return kErrIllegal;
  if (ctx->sharedOnStacks != 0 && nargin > 0) {
    const Status status = GiveBuiltinCopies(ctx, record, nargin);
    if (status != 0) return status;
  }
  ctx->currentClass = BuiltinClassId(library, record->kind < 0 ? -record->kind : record->kind);
  return RunBuiltinHandler(ctx, record->handler.function, nargin, nargout,
                           BuiltinUserData(ctx, record));
}

Status CallBuiltinByHandler(InterpreterContext* ctx, void* handler, int nargin, int nargout) {
  auto fn = reinterpret_cast<BuiltinHandler>(handler);
  if (ctx->sharedOnStacks != 0 && nargin > 0 && !BuiltinReadsSharedArguments(fn)) {
    const Status status = MaterializeTopValues(ctx, nargin);
    if (status != 0) return status;
  }
  for (int32_t lib = 0; lib < ctx->libraryCount; ++lib) {
    const BuiltinLibrary& library = ctx->libraries[lib];
    for (int32_t k = 0; k < library.count; ++k) {
      const BuiltinRecord* record = library.records + k;
      if (record->handler.function != fn) continue;
      ctx->currentClass =
          BuiltinClassId(lib, record->kind < 0 ? -record->kind : record->kind);
      return RunBuiltinHandler(ctx, fn, nargin, nargout, BuiltinUserData(ctx, record));
    }
  }
  return RunBuiltinHandler(ctx, fn, nargin, nargout, ctx->defaultUserData);
}

namespace {

enum class LoopExit { kContinue, kStop };

// A few instructions that each call a long builtin may take seconds
// without reaching the instruction count of a poll: after a slow
// instruction, the loop head also polls once this much time has passed
// since the poll before, so that the break test and the host's progress
// report (through the break check) run between long builtin calls.
constexpr int64_t kTimedPollNs = 100000000;  // the progress report interval

// Whether a poll is due by elapsed time; *deadline 0: the first slow
// instruction since the last poll starts the period.
bool TimedPollDue(int64_t* deadline) {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  const int64_t now = int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
  if (*deadline == 0) {
    *deadline = now + kTimedPollNs;
    return false;
  }
  return now >= *deadline;
}

// The loop head's poll, due by the count of passes (or by time after slow
// instructions, which sets the count), or brought forward by the break flag
// (passes: the loop's count, past its increment). Brought forward by the
// flag, it tests the break only for untrusted code: that is charged with
// the passes and one check of its clock at the count, so that a command
// run again for room stops a stretch at the same charge as the run before
// whenever the flag rose in either run. The count goes on from `passes` of
// the answer.
struct HeadPoll {
  Status status;
  int passes;
};

// Kept out of the loop, whose registers its body would take.
[[gnu::noinline]] HeadPoll PollAtHead(InterpreterContext* ctx, int passes) {
  if (passes <= kPollInterval + 1 && IsRunningRestricted(ctx)) {
    return HeadPoll{PollBreak(ctx) ? kCtlHalted : kOk, passes};
  }
  return HeadPoll{PollInterrupts(ctx), 0};
}

// The result of a time-slice step: true when the run must end (nothing
// left to run), with *pc moved to the state now running otherwise.
bool TimeSliceStep(InterpreterContext* ctx, const uint16_t** pc, bool* ended) {
  *ended = false;
  bool yield;
  if (ctx->yieldCallback != nullptr) {
    yield = ctx->yieldCallback(ctx, ctx->yieldArg);
  } else if (ctx->clock != nullptr) {
    double t = ctx->clock(ctx->clockData, ctx->timerSlots, true, true);
    yield = AddSliceTime(ctx, t) > ctx->sliceLength;
  } else {
    yield = ctx->yieldArg != 0;
  }
  if (!yield) return false;
  SaveLocation(ctx, *pc);
  if (YieldExecution(ctx, pc)) {
    *ended = true;
    return true;
  }
  return true;
}

// What the run loop does next after an instruction that did not simply
// lead to the next one.
enum class LoopNext {
  kTop,     // the loop's top: frames may have changed
  kHead,    // the loop head, which polls and runs pending calls
  kFinish,  // nothing more to run here: the run ends
  kStop,    // the run stops here with its status
};

// Where the loop goes on, with the status and the program counter it goes
// on with. They come back by value, so that the loop keeps its own in
// registers.
struct LoopStep {
  LoopNext next;
  Status status;
  const uint16_t* pc;
};

// The time slice after an instruction while other execution states wait:
// the run ends when nothing is left to run; otherwise the loop goes on at
// the state now running.
LoopStep TimeSliceNext(InterpreterContext* ctx, Status status, const uint16_t* pc) {
  bool ended = false;
  TimeSliceStep(ctx, &pc, &ended);
  if (ended) return {LoopNext::kFinish, kOk, pc};
  return {LoopNext::kTop, status, pc};
}

// The error path of status: an operator overload may take the failed
// instruction instr (null when the error belongs to no instruction), a
// catch may take the error; otherwise the run stops with its traceback.
LoopStep FailInstruction(InterpreterContext* ctx, Status status, const uint16_t* instr,
                         const uint16_t* pc) {
  CloseRoomOf(ctx, kAllBlocks);  // what handles the error may read any variable
  if (ctx->errorFunction < 0 && ctx->errorLine <= 0) RecordErrorLocation(ctx, status, 0);
  if (ctx->errorName[0] == 0 && status != kErrUser && status != kCtlHalted && instr) {
    NameFailedInstruction(ctx, instr);
  }
  Status overloadStatus = status;
  if (instr && TryOperatorOverload(ctx, instr, &overloadStatus, &pc)) {
    if (overloadStatus == 0) {
      if (pc == nullptr) return {LoopNext::kFinish, status, pc};
      return {LoopNext::kTop, status, pc};
    }
    status = overloadStatus;
  }
  if (ctx->currentErrorSlot < 0) {
    char message[kErrorMessageBytes];
    CopyErrorMessage(ctx, status, message, sizeof message, true, nullptr);
    // Without a slot the error keeps its table message.
    (void)SetCurrentError(ctx, status, message, -1, false);
  }
  RetireCurrentError(ctx);
  // What untrusted code spent up to here counts should the host run the
  // command again.
  ReadUntrustedClockAtError(ctx);
  // A shortage the host makes room for and runs again after is nobody's
  // to catch or to see.
  const bool passesCatches = status != kCtlHalted && ctx->roomShortagePasses != nullptr &&
                             ctx->roomShortagePasses(ctx, status, ctx->roomShortageData);
  const bool catches = status != kCtlHalted && !passesCatches;
  const bool restricted = IsUncatchableWhenRestricted(ctx, status);
  // The statements the error ends leave their variables as they were.
  TakeBackCreations(ctx, ValuesAnErrorDiscards(ctx, catches, restricted));
  if (catches) {
    CodeLocation target{};
    if (UnwindToCatch(ctx, restricted, &target)) {
      // A catch of trusted code takes an error of untrusted code: it is
      // the trusted code's last error from now on.
      if (!IsInsideUntrustedCode(ctx)) AdoptLastErrorForTrustedCode(ctx);
      ctx->location = target;
      return {LoopNext::kTop, status, CodeLocationPointer(ctx)};
    }
    if (RunEndsInTrustedCode(ctx)) AdoptLastErrorForTrustedCode(ctx);
  }
  ctx->location.area = kAreaNone;
  if (status != kCtlDeclined && !passesCatches) ShowTraceback(ctx, status);
  return {LoopNext::kStop, status, pc};
}

// A yield of the running state at pc: the run ends when nothing is left to
// run, goes on when another state took over, and stops suspended otherwise.
LoopStep YieldAt(InterpreterContext* ctx, Status status, const uint16_t* pc) {
  if (YieldExecution(ctx, &pc)) return {LoopNext::kFinish, kOk, pc};
  if (ctx->runningState != 0) return {LoopNext::kTop, status, pc};
  return {LoopNext::kStop, kCtlSuspended, pc};
}

// What an instruction's status asks: 0 goes on, the control codes yield,
// wait for input, take a break request or stop in the debugger; an error
// takes the error path. instr is the instruction, pc where the run stands.
LoopStep AfterStatus(InterpreterContext* ctx, Status status, const uint16_t* instr,
                     const uint16_t* pc) {
  if (status == 0) return {LoopNext::kTop, status, pc};
  CloseRoomOf(ctx, kAllBlocks);
  if (status == kCtlSkipAndYield) {
    pc = instr + InstructionLength(instr);
    SaveLocation(ctx, pc);
    return YieldAt(ctx, status, pc);
  }
  if (status == kCtlNeedInput) {
    SaveLocation(ctx, instr);
    return {LoopNext::kStop, status, instr};
  }
  if (status == kCtlRetryLater) {
    SaveLocation(ctx, instr);
    if (ctx->runningState != 0) return {LoopNext::kStop, kCtlSuspended, instr};
    return YieldAt(ctx, status, instr);
  }
  if (status == kCtlSuspended) {
    status = HandleBreakRequest(ctx);
    if (status == kCtlSuspended) {
      SaveLocation(ctx, pc);
      return {LoopNext::kStop, status, pc};
    }
    if (status == kCtlHalted) return FailInstruction(ctx, status, instr, pc);
  }
  if (status == kCtlDebugStop) {
    SaveLocation(ctx, pc);
    if (CallFrame* frame = CurrentFrame(ctx); frame && frame->debugMode >= 2) {
      frame->debugArea = ctx->location.area;
      frame->debugOffset = ctx->location.offset;
    }
    ctx->errorCode = kCtlDebugStop;
    return {LoopNext::kStop, status, pc};
  }
  return FailInstruction(ctx, status, instr, pc);
}

// Where the loop goes after a fast path took the instruction instr (and
// maybe more after it).
LoopStep AfterFusedStep(InterpreterContext* ctx, const FusedStep& fused, Status status,
                        const uint16_t* instr) {
  switch (fused.outcome) {
    case FusedOutcome::kNotTaken:
    case FusedOutcome::kHead: break;
    case FusedOutcome::kFastDone:
      if (ctx->stateListHead != 0) return TimeSliceNext(ctx, status, fused.pc);
      break;
    case FusedOutcome::kSuspend: return AfterStatus(ctx, kCtlSuspended, instr, fused.pc);
    case FusedOutcome::kFailed:
      return AfterStatus(ctx, fused.status, fused.failed, fused.failed + 1);
    case FusedOutcome::kStopped:
      // As at the loop head: a break belongs to the statement it stopped,
      // a spent sandbox budget to no instruction.
      return FailInstruction(ctx, fused.status, fused.status == kCtlHalted ? fused.pc : nullptr,
                             fused.pc);
  }
  return {LoopNext::kHead, status, fused.pc};
}

// The end of a run with nothing more to run here: a thread whose outermost
// frame returned is over. The run answers its status, or suspended when a
// state it switched to still has code to run.
Status FinishRun(InterpreterContext* ctx, Status status, bool outerRunning) {
  // Nothing outside the machine sees a value's room; a run inside another
  // (a callback) leaves the rooms of the values it did not read.
  if (!outerRunning) CloseRoomOf(ctx, kAllBlocks);
  ctx->location.area = kAreaNone;
  if (ctx->runningState != 0) {
    int32_t thread = ctx->runningState;
    SwitchExecutionState(ctx, 0);
    RemoveExecutionState(ctx, thread);
  }
  status = ctx->location.area != kAreaNone ? kCtlSuspended : status;
  if (!ctx->location.safe) ctx->running = outerRunning ? 1 : 0;
  return status == kCtlRetryLater ? kCtlSuspended : status;
}

// A run stopped with status: a suspended thread waits for its turn, a
// failed one is over.
Status StopRun(InterpreterContext* ctx, Status status, bool outerRunning) {
  if (!outerRunning) CloseRoomOf(ctx, kAllBlocks);
  if (ctx->runningState != 0) {
    if (status == 0 || status == kCtlSuspended || status == kCtlRetryLater) {
      SwitchExecutionState(ctx, 0);
    } else {
      int32_t thread = ctx->runningState;
      SwitchExecutionState(ctx, 0);
      RemoveExecutionState(ctx, thread);
    }
  }
  if (!ctx->location.safe) ctx->running = outerRunning ? 1 : 0;
  return status == kCtlRetryLater ? kCtlSuspended : status;
}

}  // namespace

namespace {

// How the loop runs an opcode: one of the cases of its switch. The opcodes
// the loop runs itself lie all over the opcode range, which the compiler
// turns into a tree of comparisons; a byte for each opcode makes the
// switch one indexed jump.
enum class LoopCase : uint8_t {
  kOperation,  // the operation table's
  kBuiltin,    // the call of a library builtin (and a negative opcode word)
  kNop,
  kPushZeroOrOne,
  kPushRealInt,
  kPop,
  kJump,
  kDoNotJump,
  kStmtInfo,
  kConditionalJump,
  kShortCircuit,
  kJumpIfDiff,
  kGetVar,
  kPushString,
  kPushVarRef,
  kSetVar,
  kHorzCat,
  kVertCat,
  kScalarArithmetic,  // the four the loop does on two real scalars itself
  kArithmetic,
  kUMinus,
  kMod,
  kGetCount,
  kGetFor,
  kCall,
  kMakeVec,
  kDiscardCount,
  kReturn,
  kSetCatch,
  kAbort,
};

using LoopCaseTable = std::array<LoopCase, kOpcodeCount>;

constexpr LoopCaseTable MakeLoopCases() {
  LoopCaseTable t{};  // kOperation
  t[kOpNop] = LoopCase::kNop;
  t[kOpPush0] = t[kOpPush1] = LoopCase::kPushZeroOrOne;
  t[kOpPushRealInt] = LoopCase::kPushRealInt;
  t[kOpPop] = LoopCase::kPop;
  t[kOpJump] = LoopCase::kJump;
  t[kOpDoNotJump] = LoopCase::kDoNotJump;
  t[kOpStmtInfo] = LoopCase::kStmtInfo;
  t[kOpJumpIfTrue] = t[kOpJumpIfFalse] = LoopCase::kConditionalJump;
  t[kOpJumpOr] = t[kOpJumpAnd] = LoopCase::kShortCircuit;
  t[kOpJumpIfDiff] = LoopCase::kJumpIfDiff;
  t[kOpGetVar] = LoopCase::kGetVar;
  t[kOpPushString] = LoopCase::kPushString;
  t[kOpPushVarRefGet] = t[kOpPushVarRefSet] = LoopCase::kPushVarRef;
  t[kOpSetVar] = LoopCase::kSetVar;
  t[kOpHorzCat] = LoopCase::kHorzCat;
  t[kOpVertCat] = LoopCase::kVertCat;
  for (const int32_t op : {kOpPlus, kOpMinus, kOpTimes, kOpMTimes, kOpRDivide}) {
    t[static_cast<size_t>(op)] = LoopCase::kScalarArithmetic;
  }
  t[kOpMRDivide] = t[kOpPower] = LoopCase::kArithmetic;
  t[kOpUMinus] = LoopCase::kUMinus;
  t[kOpMod] = LoopCase::kMod;
  t[kOpGetCount] = LoopCase::kGetCount;
  t[kOpGetFor] = LoopCase::kGetFor;
  t[kOpCall] = LoopCase::kCall;
  t[kOpMakeVec] = LoopCase::kMakeVec;
  t[kOpDiscardCount] = LoopCase::kDiscardCount;
  t[kOpRet] = t[kOpRetExpr] = LoopCase::kReturn;
  t[kOpSetCatch] = LoopCase::kSetCatch;
  t[kOpAbort] = LoopCase::kAbort;
  return t;
}

constexpr LoopCaseTable kLoopCases = MakeLoopCases();

// A word past the opcode table, or negative, calls a library builtin.
inline LoopCase LoopCaseOf(int32_t op) {
  return static_cast<uint32_t>(op) < static_cast<uint32_t>(kOpcodeCount)
             ? kLoopCases[static_cast<size_t>(op)]
             : LoopCase::kBuiltin;
}

}  // namespace

Status RunBytecode(InterpreterContext* ctx, bool interruptible) {
  if (ctx->running && !ctx->location.safe) return kErrBadContext;
  if (ctx->errorCode == kCtlDebugStop) return kCtlDebugStop;
  RunPendingCall(ctx, nullptr);
  if (ctx->location.area == kAreaNone) {
    if (ctx->stateListHead == 0) return kOk;
    SwitchExecutionState(ctx, -1);
  }
  if (ctx->clock != nullptr && ctx->stateListHead != 0) {
    ctx->clock(ctx->clockData, ctx->timerSlots, true, true);
  }
  const bool outerRunning = ctx->running != 0;
  const uint16_t* pc = LocationPointer(ctx);
  ctx->running = 1;
  int pollCounter = 0;
  int64_t pollDeadline = 0;  // see TimedPollDue
  Status status = kOk;
  const uint16_t* instr = nullptr;
  ScopeCache scope;
  FastPathMemory fastPaths;
  fastPaths.interruptible = interruptible;
  FusedStep fused;
  LoopStep step{};
  // The operation table is filled once, in place: its rows lie at a fixed
  // address from its first.
  const OpEntry* const operations = &OperationOf(0);

  for (;;) {
    // After a slow instruction frames may have changed.
    scope.forFrame = ScopeCache::kNoScope;
  head:
    // Loop head.
    if (pc == nullptr) break;
    ClearErrorState(ctx);
  cleared_head:
    // The loop head after an instruction done in the loop itself, which
    // leaves the error state as the head before it cleared it.
    if (ctx->pendingCallCount > 0) {
      CloseRoomOf(ctx, kAllBlocks);  // a host's call may read any variable
      scope.forFrame = ScopeCache::kNoScope;
      RunPendingCall(ctx, &pc);
      if (pc == nullptr) break;
    }
    // A break signal is seen at the next pass, however few instructions
    // the builtins between passes leave.
    if (pollCounter++ > kPollInterval || gBreakRaised.load(std::memory_order_relaxed)) {
      const HeadPoll poll = PollAtHead(ctx, pollCounter);
      pollCounter = poll.passes;
      pollDeadline = 0;
      status = poll.status;
      if (status != 0) {
        // A spent sandbox budget belongs to no instruction.
        instr = status == kCtlHalted ? pc : nullptr;
        goto failed;
      }
    }

  fetch:
    instr = pc;
    {
      const int32_t op = CodeWordValue(*pc++);
      switch (LoopCaseOf(op)) {
        case LoopCase::kNop: goto fetch;
        case LoopCase::kPushZeroOrOne:
          status = PushRealScalar(ctx, op == kOpPush1 ? 1.0 : 0.0);
          if (status == 0) goto fetch;
          goto failed;
        case LoopCase::kPushRealInt:
          // Restricted code's operations are charged to its budget, and a
          // shared value on the stacks is copied out before an operation:
          // both are the operation's.
          if (ctx->sharedOnStacks != 0 || FrameIsRestricted(ctx)) goto operation;
          status = PushRealScalar(ctx, WordOperand(instr, 0));
          if (status != 0) goto status_path;
          pc = instr + operations[op].length;
          goto fast_done;
        case LoopCase::kPop: PopValues(ctx, 1); goto fetch;
        case LoopCase::kJump: {
          const int32_t d = CodeWordValue(*pc++);
          pc += d;
          if (d < 0) {
            if (interruptible) {
              status = kCtlSuspended;
              goto status_path;
            }
            // A backward jump closes a loop: it passes the loop head, so
            // that a loop of fast instructions alone (`while true; end`)
            // still polls the break key and the sandbox budget.
            goto cleared_head;
          }
          goto fetch;
        }
        case LoopCase::kDoNotJump: ++pc; goto fetch;
        case LoopCase::kStmtInfo: {
          const int32_t function = CodeWordValue(pc[0]);
          const int32_t line = CodeWordValue(pc[1]);
          pc += 2;
          if (PlainStatementInfo(ctx, function, line)) goto fetch;
          CloseRoomOf(ctx, kAllBlocks);  // a debugger may show any variable
          status = StatementHook(ctx, function, line);
          if (status == 0) goto fetch;
          goto status_path;
        }
        case LoopCase::kConditionalJump: {
          bool truth = false;
          status = PopCondition(ctx, &truth);
          if (status != 0) goto failed;
          const int32_t d = CodeWordValue(*pc++);
          if (truth == (op == kOpJumpIfTrue)) {
            pc += d;
            if (d < 0 && interruptible && op == kOpJumpIfFalse) {
              status = kCtlSuspended;
              goto status_path;
            }
          }
          break;
        }
        case LoopCase::kShortCircuit: {
          bool truth = false;
          status = GetConditionArg(ctx, 0, &truth);
          if (status != 0) goto failed;
          const int32_t d = CodeWordValue(*pc++);
          if (truth == (op == kOpJumpOr)) {
            pc += d;  // keep the operand as the result
          } else {
            PopValues(ctx, 1);
          }
          break;
        }
        case LoopCase::kJumpIfDiff: {
          bool matched = false;
          status = MaterializeTopValues(ctx, 2);
          if (status == 0) status = OpJumpIfDiff(ctx, &matched);
          if (status != 0) goto failed;
          const int32_t d = CodeWordValue(*pc++);
          if (!matched) pc += d;
          break;
        }
        case LoopCase::kGetVar:
          if (GetVarMayFuse(ctx, &fastPaths, instr)) {
            fused = TryFusedOpcode(ctx, &scope, &fastPaths, op, instr, pollCounter);
            if (fused.outcome != FusedOutcome::kNotTaken) goto fused_done;
          }
          if (!FastGetVar(ctx, &scope, CodeWordValue(*pc))) goto operation;
          ++pc;
          goto fast_done;
        case LoopCase::kPushString:
          if (IsNamedCallSite(instr)) {
            fused = TryFusedOpcode(ctx, &scope, &fastPaths, op, instr, pollCounter);
            if (fused.outcome != FusedOutcome::kNotTaken) goto fused_done;
          }
          if (!PushLiteralRow(ctx, instr)) goto operation;
          pc = instr + ByteStringInstructionLength(StringOperandLength(instr));
          goto fast_done;
        case LoopCase::kPushVarRef:
          fused = TryFusedOpcode(ctx, &scope, &fastPaths, op, instr, pollCounter);
          if (fused.outcome != FusedOutcome::kNotTaken) goto fused_done;
          goto operation;
        case LoopCase::kSetVar:
          if (!FastSetVar(ctx, &scope, CodeWordValue(*pc))) goto operation;
          ++pc;
          goto fast_done;
        case LoopCase::kHorzCat:
          if (const uint16_t* end = FastExtremeOfScalars(ctx, instr)) {
            pc = end;
            goto fast_done;
          }
          if (IsSharedColumnRow(ctx, instr)) {
            pc = instr + 2;
            goto fast_done;
          }
          if (!ConcatenateOntoVariable(ctx, &scope, instr, &status)) goto operation;
          if (status != 0) goto failed;
          pc = instr + 4;
          goto fast_done;
        case LoopCase::kVertCat:
          if (!ConcatenateUnderVariable(ctx, &scope, instr, &status)) goto operation;
          if (status != 0) goto failed;
          pc = instr + 4;
          goto fast_done;
        case LoopCase::kScalarArithmetic:
          if (FastScalarArithmetic(ctx, op)) goto fast_done;
          [[fallthrough]];
        case LoopCase::kArithmetic:
          if (StoreArithmeticResult(ctx, op, pc, &status)) {
            if (status != 0) goto failed;
            pc += 2;
            goto fast_done;
          }
          if (!FrameIsRestricted(ctx) && PushElementwiseOfShared(ctx, op)) goto fast_done;
          goto operation;
        case LoopCase::kUMinus:
          if (!FrameIsRestricted(ctx) && PushNegationOfShared(ctx)) goto fast_done;
          goto operation;
        case LoopCase::kMod:
          // Restricted code's operations are charged to its budget: the door.
          if (!FrameIsRestricted(ctx) && FastScalarArithmetic(ctx, op)) goto fast_done;
          goto operation;
        case LoopCase::kGetCount: {
          fused = TryFusedOpcode(ctx, &scope, &fastPaths, op, instr, pollCounter);
          if (fused.outcome != FusedOutcome::kNotTaken) goto fused_done;
          bool exhausted = false;
          if (FastGetCount(ctx, &exhausted)) {
            const int32_t d = CodeWordValue(*pc++);
            if (exhausted) pc += d;
            goto fast_done;
          }
          status = OpGetCount(ctx, &exhausted);
          if (status != 0) goto failed;
          const int32_t d = CodeWordValue(*pc++);
          if (exhausted) pc += d;
          break;
        }
        case LoopCase::kGetFor: {
          bool exhausted = false;
          status = MaterializeTopValues(ctx, 1);
          if (status == 0) status = OpGetFor(ctx, &exhausted);
          if (status != 0) goto failed;
          const int32_t d = CodeWordValue(*pc++);
          if (exhausted) pc += d;
          break;
        }
        case LoopCase::kCall:
          if (MayBeRegisterCall(instr)) {
            fused = TryFusedOpcode(ctx, &scope, &fastPaths, op, instr, pollCounter);
            if (fused.outcome != FusedOutcome::kNotTaken) goto fused_done;
          }
          goto operation;
        case LoopCase::kMakeVec:
          status = MaterializeTopValues(ctx, CodeWordValue(pc[0]));
          if (status == 0) status = OpMakeVec(ctx, CodeWordValue(pc[0]));
          if (status != 0) goto failed;
          ++pc;
          break;
        case LoopCase::kDiscardCount:
          status = OpDiscardCount(ctx);
          if (status != 0) goto failed;
          break;
        case LoopCase::kReturn: {
          SaveLocation(ctx, pc);
          status = op == kOpRet ? ReturnFromFunction(ctx) : ReturnFromExpression(ctx);
          if (status != 0) {
            pc = instr + 1;
            goto failed;
          }
          pc = LocationPointer(ctx);
          if (pc == nullptr) goto finished;
          if (interruptible && op == kOpRet) {
            status = kCtlSuspended;
            goto status_path;
          }
          goto untimed;
        }
        case LoopCase::kSetCatch: {
          const int32_t d = CodeWordValue(pc[0]);
          const int32_t keep = CodeWordValue(pc[1]);
          pc += 2;
          if (CallFrame* frame = CurrentFrame(ctx)) {
            if (d <= 0) {
              frame->catchArea = kAreaNone;
            } else {
              frame->catchArea = ctx->location.area;
              frame->catchOffset = CodeOffsetInArea(ctx, ctx->location.area, pc + d);
              frame->catchKeep = keep;
            }
          }
          break;
        }
        case LoopCase::kAbort:
          if (ctx->runningState == 0) {
            status = kOk;
            goto finished;
          }
          {
            int32_t thread = ctx->runningState;
            SwitchExecutionState(ctx, 0);
            RemoveExecutionState(ctx, thread);
            pc = LocationPointer(ctx);
          }
          break;
        case LoopCase::kBuiltin: {
          bool onStack = false;
          status = CallBuiltinInstruction(ctx, instr, &onStack);
          // Scalar arithmetic done on the stack ran no builtin: the loop's own.
          if (onStack) {
            pc = instr + kBuiltinCallWords;
            goto fast_done;
          }
          if (status == 0 || status == kCtlSuspended || status == kCtlDebugStop) {
            pc = LocationPointer(ctx);
          } else {
            pc = instr + 1;
          }
          if (status != 0) goto status_path;
          if (pc == nullptr) goto finished;
          break;
        }
        case LoopCase::kOperation:
        operation : {
          const OpEntry& entry = operations[op];
          if (entry.fn == nullptr) {
            status = kErrNotSupported;
            goto failed;
          }
          const int32_t length = entry.length ? entry.length : InstructionLength(instr);
          if (!DescribedInputsOnStack(ctx, entry, instr)) {
            status = kErrIllegal;
            goto failed;
          }
          if (ctx->sharedOnStacks != 0 && !(entry.flags & kOpSharedInputs)) {
            status = GiveOperationCopies(ctx, instr);
            if (status != 0) goto failed;
          }
          if (entry.flags & kOpReloadPc) SaveLocationOffset(ctx, instr + length);
          const bool restricted = FrameIsRestricted(ctx);
          const int32_t frameBefore = ctx->frameIndex;
          status = restricted && IsUntrustedBudgetSpent(ctx) ? kErrTimeout : entry.fn(ctx, instr);
          if (status != 0) goto status_path;
          if (entry.flags & kOpReloadPc) {
            pc = LocationPointer(ctx);
            if (pc == nullptr) goto finished;
          } else {
            pc = instr + length;
          }
          // Builtins compiled to operations are charged like the others:
          // a few long ones spend the budget before any poll comes.
          if (restricted && (status = ChargeUntrustedTime(ctx)) != 0) {
            instr = nullptr;
            goto failed;
          }
          if (ctx->frameIndex > frameBefore) goto untimed;
          break;
        }
      }
    }
    // A slow instruction succeeded: the time slice, then the loop head
    // (which polls when the time since the last poll asks for it).
    // Slow instructions that charge untrusted code nothing themselves are
    // charged at this poll too.
    if (TimedPollDue(&pollDeadline)) pollCounter = kPollInterval + 1;
  untimed:
    // A call that entered a function, or a return into code, ran nothing
    // long: the code it goes on with passes the loop head and is counted,
    // and the time since the last poll waits for the next slow instruction.
    if (ctx->stateListHead == 0) continue;
    step = TimeSliceNext(ctx, status, pc);
    goto settle;

  fast_done:
    // An instruction done in the loop itself, which changed no frame: the
    // time slice (which may switch states), then the loop head.
    if (ctx->stateListHead == 0) goto cleared_head;
    step = TimeSliceNext(ctx, status, pc);
    goto settle;

  fused_done:
    // A fast path took the instruction, and maybe more after it.
    pc = fused.pc;
    pollCounter = fused.pollCounter;
    if (fused.outcome == FusedOutcome::kHead) goto head;
    step = AfterFusedStep(ctx, fused, status, instr);
    goto settle;

  status_path:
    step = AfterStatus(ctx, status, instr, pc);
    goto settle;

  failed:
    step = FailInstruction(ctx, status, instr, pc);

  settle:
    status = step.status;
    pc = step.pc;
    switch (step.next) {
      case LoopNext::kTop: continue;
      case LoopNext::kHead: goto head;
      case LoopNext::kFinish: goto finished;
      case LoopNext::kStop: return StopRun(ctx, status, outerRunning);
    }
  }

finished:
  // The program counter became null: nothing more to run here.
  return FinishRun(ctx, status, outerRunning);
}

namespace {

// Whether the nearest frame that returns to the host, from the current one
// down, lies above the waiting run's top frame.
bool EnteredAboveWaitingRun(InterpreterContext* ctx, int32_t waitingFrame) {
  int32_t index = ctx->frameIndex;
  while (index > waitingFrame) {
    const CallFrame* frame = FrameAt(ctx, index);
    if (frame->returnArea == kAreaNone) return true;
    if (frame->returnArea == kAreaTopLevelEnd || frame->link <= 0) return false;
    index -= frame->link;
  }
  return false;
}

}  // namespace

Status RunEnteredCall(InterpreterContext* ctx, bool interruptible, int32_t waitingFrame) {
  if (!ctx->running || ctx->location.safe) return RunBytecode(ctx, interruptible);
  if (ctx->stateListHead != 0 || ctx->runningState != 0 ||
      !EnteredAboveWaitingRun(ctx, waitingFrame)) {
    return kErrBadContext;
  }
  // The entered function runs as a run of its own; the waiting run's flag
  // is set again for the builtin that waits.
  ctx->running = 0;
  const Status status = RunBytecode(ctx, interruptible);
  ctx->running = 1;
  return status;
}

}  // namespace kx
