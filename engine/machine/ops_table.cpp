// The operation table: what each opcode that is not handled inside the
// loop itself calls, and the length of its instruction. The operations of
// the inline builtins come from their doors (operation_door.h), each kept
// beside its kernel; the doors of the machine's own builtins and the other
// operations (literals, variables, indexing, calls) are bound here, once,
// when the list of door sets is installed. Here too: the list of inline
// builtins read off the doors, and the check of both. Opcodes whose operation this build lacks
// have no entry and fail with kErrNotSupported ("Not supported"). What each
// operation takes and leaves is said above its row of kOpcodeTable
// (opcode_table.cpp).
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/machine/args.h"
#include "engine/machine/assign.h"
#include "engine/machine/compiler_entries.h"
#include "engine/machine/container_builtins.h"
#include "engine/values/containers.h"
#include "engine/machine/convert.h"
#include "engine/machine/error_builtins.h"
#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/machine/index.h"
#include "engine/values/invariant.h"
#include "engine/machine/objects.h"
#include "engine/machine/operation_door.h"
#include "engine/values/push.h"
#include "engine/machine/ref.h"
#include "engine/machine/sandbox.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/stream_entries.h"
#include "engine/machine/subscript.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vars.h"
#include "engine/machine/vm.h"
#include "engine/machine/vm_internal.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/calls/call_ops.h"
#include "engine/machine/array/array_ops.h"

namespace kx {

namespace {

// Operations whose first operand word counts their values without the
// table describing it (rolln, clear, assert, error, warning, rethrow): code
// from a dump or an image may name more values than there are.
bool CountedValuesOnStack(InterpreterContext* ctx, const uint16_t* instr) {
  return HasStackValues(ctx, OperationWord(instr, 0));
}

Status MachinePush(InterpreterContext* ctx, double x) { return PushRealScalar(ctx, x); }

Status PushIntegerScalar(InterpreterContext* ctx, int32_t size, bool isUnsigned,
                         const void* bytes) {
  void* data = nullptr;
  int32_t dims[2] = {1, 1};
  Status status = AllocIntegerArray(ctx, 2, dims, size, isUnsigned, &data);
  if (status == 0) std::memcpy(data, bytes, size);
  return status;
}

Status PushSingleScalar(InterpreterContext* ctx, double value, bool imaginary) {
  float *re = nullptr, *im = nullptr;
  int32_t dims[2] = {1, 1};
  Status status = AllocSingleArray(ctx, 2, dims, &re, imaginary ? &im : nullptr);
  if (status != 0) return status;
  float f = static_cast<float>(value);
  if (imaginary) {
    re[0] = 0.0f;
    im[0] = f;
  } else {
    re[0] = f;
  }
  return kOk;
}

Status PushByteStringOperand(InterpreterContext* ctx, const uint16_t* instr) {
  int32_t n = StringOperandLength(instr);
  return PushStringFromBytes(ctx, n, reinterpret_cast<const char*>(instr + 2));
}

Status PushWideStringOperand(InterpreterContext* ctx, const uint16_t* instr) {
  int32_t n = StringOperandLength(instr);
  char16_t* units = nullptr;
  Status status = AllocCharRow(ctx, n, &units);
  if (status == 0 && n > 0) std::memcpy(units, instr + 2, static_cast<size_t>(n) * 2);
  return status;
}

Status PushByteArrayOperand(InterpreterContext* ctx, const uint16_t* instr) {
  int32_t n = ByteArrayOperandLength(instr);
  int32_t dims[2] = {1, n};
  if (n <= 0) dims[0] = dims[1] = 0;
  void* data = nullptr;
  Status status = AllocIntegerArray(ctx, 2, dims, 1, true, &data);
  if (status == 0 && n > 0) std::memcpy(data, instr + 3, static_cast<size_t>(n));
  return status;
}

Status DispString(InterpreterContext* ctx, const uint16_t* instr) {
  int32_t n = StringOperandLength(instr);
  return Streams().write(ctx, 1, reinterpret_cast<const char*>(instr + 2), n);
}

Status DispWideString(InterpreterContext* ctx, const uint16_t* instr) {
  int32_t n = StringOperandLength(instr);
  return Streams().writeWide(ctx, 1, reinterpret_cast<const char16_t*>(instr + 2), n);
}

// list2num: the items of the list on top, concatenated horizontally.
Status List2Num(InterpreterContext* ctx) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (d.flags != kFlagContainer || (d.aux != kContList && d.aux != kContCell)) {
    return kErrWrongArgType;
  }
  int32_t count = 0;
  Status status = ExplodeTopContainerMakingRoom(ctx, &count);
  if (status != 0) return status;
  return ConcatenateValues(ctx, count, 2);
}

Status HorzCatOrMakeList(InterpreterContext* ctx, const uint16_t* instr, bool makeList) {
  int count = 0;
  Status status = ExplodeValueSequences(ctx, OperationWord(instr, 0), &count);
  if (status != 0) return status;
  return makeList ? makelist(ctx, count) : ConcatenateValues(ctx, count, 2);
}

// getvar shares a value that may be shared; showvar displays a copy.
Status GetVarOp(InterpreterContext* ctx, const uint16_t* instr, bool shared) {
  const int32_t v = OperationWord(instr, 0);
  Status status = shared ? GetVariableShared(ctx, v) : GetVariable(ctx, v);
  if (status == kErrUndefVar) {
    CallFrame* frame = CurrentFrame(ctx);
    if (frame && v < frame->varCount) {
      status = RaiseErrorFromTemplate(ctx, kErrUndefArgin, v, 0, -1, nullptr);
    }
  }
  return status;
}

Status SetShowVar(InterpreterContext* ctx, const uint16_t* instr) {
  const int32_t v = OperationWord(instr, 0);
  const ValueDescriptor top = *DescAt(ctx, 0);
  if (top.flags == kFlagVoid) {
    PopValues(ctx, 1);
    return kOk;
  }
  if (top.flags == kFlagContainer && top.aux == kContValueSequence) {
    int32_t count = 0;
    Status status = ExplodeTopContainer(ctx, &count);
    if (status != 0) return status;
    // Every element but the last is displayed in order, the last assigned.
    for (int32_t k = count - 1; k >= 1; --k) {
      RollValues(ctx, k + 1, 1);
      status = Streams().displayValue(ctx, 1);
      if (status != 0) return status;
    }
    if (count == 0) return kOk;
  }
  Status status = SetVariable(ctx, v);
  if (status != 0) return status;
  status = GetVariable(ctx, v);
  if (status != 0) return status;
  return Streams().displayNamedValue(ctx, v);
}

Status ShowVar(InterpreterContext* ctx, const uint16_t* instr) {
  Status status = GetVarOp(ctx, instr, false);
  if (status != 0) return status;
  return Streams().displayNamedValue(ctx, OperationWord(instr, 0));
}

Status GlobalOp(InterpreterContext* ctx, const uint16_t* instr) {
  CallFrame* frame = CurrentFrame(ctx);
  if (frame && frame->restricted) return kErrSecViolationGlobal;
  int32_t kind = OperationWord(instr, 1);
  int32_t scope = -1;
  if (kind != 0) scope = frame ? frame->function : -1;
  return DeclareGlobal(ctx, OperationWord(instr, 0), scope);
}

Status ArgCountOp(InterpreterContext* ctx, bool outputs, int flag) {
  if (flag != 0) return OpFunctionArgCount(ctx, outputs);
  CallFrame* frame = CurrentFrame(ctx);
  int32_t count = 0;
  if (frame && frame->returnArea != kAreaTopLevelEnd) {
    count = outputs ? frame->outputsRequested : frame->inputs;
  }
  return PushRealScalar(ctx, count < 0 ? 0 : count);
}

Status DealOp(InterpreterContext* ctx, int n, int m) {
  if (m < 0) {
    if (n == 0) return PushVoid(ctx);
    m = 1;
  }
  if (n == 1) {
    if (m == 0) {
      PopValues(ctx, 1);
      return kOk;
    }
    for (int k = 1; k < m; ++k) {
      Status status = PickValues(ctx, 0, 1);
      if (status != 0) return status;
    }
    return kOk;
  }
  if (n < m) return kErrTooManyArgout;
  PopValues(ctx, n - m);
  ReverseValues(ctx, m);
  return kOk;
}

Status Str2Fun(InterpreterContext* ctx, int32_t scope) {
  char* text = nullptr;
  int32_t n = 0;
  if (GetStringArg(ctx, 0, &text, &n) != 0) return kErrWrongArgType;
  // The name's length is a 16-bit field of the reference.
  if (n > 0xffff) return kErrObjTooLarge;
  void* block = nullptr;
  // A reference made by restricted code takes the restriction along.
  const bool restricted = IsRunningRestricted(ctx);
  // The text stays where it is below the new block.
  Status status =
      AllocTypedBlock(ctx, int64_t{n} + (restricted ? 6 : 5), kBlockFunctionReference, &block);
  if (status != 0) return status;
  uint8_t* p = static_cast<uint8_t*>(block);
  StoreU16(p, static_cast<uint16_t>(n));
  StoreU16(p + 2, static_cast<uint16_t>(scope));
  std::memcpy(p + 4, text, n);
  p[4 + n] = 0;
  if (restricted) p[5 + n] = kFunctionReferenceRestrictedMark;
  return DropBelowResults(ctx, 1, 1);
}

Status Fun2Str(InterpreterContext* ctx) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (d.flags != kFlagTypedBlock ||
      (d.aux != kBlockInline && d.aux != kBlockFunctionReference)) {
    return kErrWrongArgType;
  }
  const char* text = nullptr;
  int32_t length = 0;
  if (d.aux == kBlockInline) {
    double* bound = nullptr;
    Status status = GetInlineFunctionParts(ctx, 0, &text, &length, &bound);
    if (status != 0) return status;
    if (length < 1) return kErrWrongType;
  } else {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(DataAt(ctx, 0));
    length = LoadU16(p);
    if (int64_t{length} + 5 > int64_t{d.cells} * 8) return kErrWrongType;
    text = reinterpret_cast<const char*>(p + 4);
  }
  Status status = PushStringFromBytes(ctx, length, text);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

Status IsFun(InterpreterContext* ctx) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  bool fun = d.flags == kFlagTypedBlock &&
             (d.aux == kBlockInline || d.aux == kBlockFunctionReference);
  PopValues(ctx, 1);
  return PushLogicalScalar(ctx, fun ? 1 : 0);
}

int32_t FrameScope(InterpreterContext* ctx) {
  CallFrame* frame = CurrentFrame(ctx);
  return frame ? frame->scope : -1;
}

Status InfoOp(InterpreterContext* ctx) { return PushStringFromBytes(ctx, -1, kVersionText); }

// The colon mask operand of an indexing instruction (16 bits).
int32_t ColonMask(const uint16_t* instr, int k) { return instr[1 + k]; }

Status PushVarRefGetOp(InterpreterContext* ctx, const uint16_t* instr) {
  const int32_t v = OperationWord(instr, 0);
  Status status = PushVariableReference(ctx, v, false);
  if (status == kErrUndefVar) {
    CallFrame* frame = CurrentFrame(ctx);
    if (frame && v < frame->varCount) {
      status = RaiseErrorFromTemplate(ctx, kErrUndefArgin, v, 0, -1, nullptr);
    }
  }
  return status;
}

// The compiler follows an indexed assignment target with setvarfromref;
// setvarindfromref has stored already and leaves nothing for it, so the
// run continues after it.
Status SetVarIndFromRefOp(InterpreterContext* ctx, const uint16_t* instr) {
  const Status status = setvarindfromref(ctx, OperationWord(instr, 0), ColonMask(instr, 1));
  if (status == 0 && CodeWordValue(instr[3]) == kOpSetVarFromRef) SaveCodeOffset(ctx, instr + 4);
  return status;
}

using Table = std::array<OpEntry, kOpcodeCount>;

// The doors of the inline builtins of the machine itself: the constants of
// the code, the variables, function values, errors, calls and indexing,
// whose operations use this file's helpers, and a few whose kernels have no
// door set of their own yet. A row gives the name, its place, the argument
// counts and what the operation does; DOOR_LONG marks the ones that can run
// long (their kernels ask for the break key), DOOR_SHARED the ones that
// read their arguments through the readers and write nothing of them.
// ALIAS gives a second name to the opcode of the door above it.
#define DOOR_ROW(name, code, place, in, out, use, flags, body) \
  Door(name, code, place, in, out, DOOR_OPERATION(body), use, flags)
#define DOOR(name, code, place, in, out, body) \
  DOOR_ROW(name, code, place, in, out, RestrictedUse::kQuick, kOpPlain, body)
#define DOOR_LONG(name, code, place, in, out, body) \
  DOOR_ROW(name, code, place, in, out, RestrictedUse::kLong, kOpPlain, body)
#define DOOR_SHARED(name, code, place, in, out, body) \
  DOOR_ROW(name, code, place, in, out, RestrictedUse::kQuick, kOpSharedInputs, body)
#define ALIAS(name, code, place, in, out) Door(name, code, place, in, out, nullptr)

constinit const OperationDoor kCoreDoors[] = {
    // Constants and literals.
    DOOR("i", kOpPushJ, 96, 0, 1, PushComplexScalar(ctx, 0, 1)),
    ALIAS("j", kOpPushJ, 138, 0, 1),
    DOOR("pi", kOpPushPi, 191, 0, 1, MachinePush(ctx, 3.141592653589793)),
    DOOR("goldenratio", kOpPushGoldenRatio, 93, 0, 1, MachinePush(ctx, (std::sqrt(5.0) + 1) * 0.5)),
    DOOR("null", kOpNull, 182, 0, 1, PushNull(ctx)),
    DOOR("info", kOpInfo, 102, 0, 1, InfoOp(ctx)),
    // Display.
    DOOR("rat", kOpRat, 197, NamedCountAtLeast(0), CountRange(1, 2),
         Streams().rat(ctx, OperationInputs(instr), OperationOutputs(instr))),
    DOOR("redirect", kOpRedirect, 205, CountRange(0, 3), CountRange(0, 1),
         Streams().redirect(ctx, OperationInputs(instr), OperationOutputs(instr))),
    // Construction and lists.
    DOOR("horzcat", kOpHorzCat, 95, CountAtLeast(0), 1, HorzCatOrMakeList(ctx, instr, false)),
    DOOR("list2num", kOpList2Num, 148, 1, 1, List2Num(ctx)),
    // Variables.
    DOOR("clear", kOpClear, 30, CountAtLeast(0), 0,
         CountedValuesOnStack(ctx, instr) ? ClearBuiltin(ctx, OperationWord(instr, 0))
                                          : kErrIllegal),
    DOOR("variables", kOpVar2Struct, 177, 0, 1, PushVariablesStruct(ctx)),
    DOOR("isdefined", kOpIsDefined, 115, 1, 1, PushIsDefined(ctx, OperationWord(instr, 0))),
    DOOR("nargin", kOpNargin, 173, CountRange(0, 1), 1,
         ArgCountOp(ctx, false, OperationWord(instr, 0))),
    DOOR("nargout", kOpNargout, 174, CountRange(0, 1), 1,
         ArgCountOp(ctx, true, OperationWord(instr, 0))),
    // Function values.
    DOOR_SHARED("deal", kOpDeal, 176, CountAtLeast(0), CountAtLeast(0),
                DealOp(ctx, OperationWord(instr, 0), OperationWord(instr, 1))),
    DOOR("str2fun", kOpStr2Fun, 237, 1, 1, Str2Fun(ctx, FrameScope(ctx))),
    DOOR("fun2str", kOpFun2Str, 89, 1, 1, Fun2Str(ctx)),
    DOOR("isfun", kOpIsFun, 120, 1, 1, IsFun(ctx)),
    DOOR("inline", kOpInline, 103, CountAtLeast(1), 1,
         Compiler().inlineFunction(ctx, OperationInputs(instr), FrameScope(ctx))),
    DOOR("exist", kOpExist, 61, CountRange(1, 2), 1,
         Compiler().exist(ctx, OperationInputs(instr), FrameScope(ctx))),
    DOOR("assert", kOpAssert, 16, CountAtLeast(1), 0,
         CountedValuesOnStack(ctx, instr) ? OpAssert(ctx, OperationWord(instr, 0)) : kErrIllegal),
    // Errors.
    DOOR("error", kOpError, 59, NamedCountAtLeast(0), 0,
         CountedValuesOnStack(ctx, instr) ? ErrorBuiltin(ctx, OperationWord(instr, 0), false)
                                          : kErrIllegal),
    DOOR("warning", kOpWarning, 278, CountAtLeast(1), 0,
         CountedValuesOnStack(ctx, instr) ? ErrorBuiltin(ctx, OperationWord(instr, 0), true)
                                          : kErrIllegal),
    DOOR("rethrow", kOpRethrow, 210, NamedCountAtLeast(0), 0,
         CountedValuesOnStack(ctx, instr) ? RethrowBuiltin(ctx, OperationWord(instr, 0))
                                          : kErrIllegal),
    // Calls resolved at run time: they move execution to the callee.
    DOOR_ROW("feval", kOpFeval, 68, CountAtLeast(0), CountAtLeast(0), RestrictedUse::kQuick,
             kOpReloadPc | kOpSharedInputs, OpFeval(ctx, instr, false)),
    DOOR_ROW("builtin", kOpBuiltin, 20, CountAtLeast(0), CountAtLeast(0), RestrictedUse::kQuick,
             kOpReloadPc | kOpSharedInputs, OpFeval(ctx, instr, true)),
    DOOR_ROW("eval", kOpEval, 60, 1, CountAtLeast(0), RestrictedUse::kQuick, kOpReloadPc,
             OpEval(ctx, instr)),
    // Indexing.
    DOOR("subsref", kOpSubsRef, 251, 2, 1, subsref(ctx)),
    DOOR("subsasgn", kOpSubsAsgn, 250, 3, 1, subsasgn(ctx)),
};

#undef ALIAS
#undef DOOR_SHARED
#undef DOOR_LONG
#undef DOOR
#undef DOOR_ROW

#define OP(code, body)                                             \
  t[code] = OpEntry {                                              \
    [](InterpreterContext* ctx, const uint16_t* instr) -> Status { \
      (void)ctx;                                                   \
      (void)instr;                                                 \
      return body;                                                 \
    },                                                             \
        kOpPlain, 0                                                \
  }

// Fixed instruction lengths, so the loop need not work them out each time.
void FillLengths(Table& t) {
  for (int32_t op = 0; op < kOpcodeCount; ++op) {
    const OpcodeInfo& info = kOpcodeTable[op].info;
    if (info.operandKind >= kOperandByteString) continue;
    uint16_t word = ToCodeWord(op);
    t[op].length = static_cast<uint8_t>(InstructionLength(&word));
  }
}

// The described stack inputs, so the loop need not read the opcode table
// for each operation it checks them for.
void FillInputCounts(Table& t) {
  for (int32_t op = 0; op < kOpcodeCount; ++op) {
    const int32_t stack = kOpcodeTable[op].info.stack;
    if (op == kOpIsDefined || stack == kStackUndescribed) {
      t[op].inputs = kInputsUnchecked;
    } else if ((stack >> 4) == kStackCountInOperand) {
      t[op].inputs = kInputsInOperand;
    } else {
      t[op].inputs = static_cast<int8_t>(stack >> 4);
    }
  }
}

struct Machine {
  Table operations;
  std::array<const OperationDoor*, kOpcodeCount> doorOfOpcode;
};

// Filled in place, once, by the installation of the door sets, so the loop
// reads its rows at a fixed address as before.
Machine machine{};

// A long operation runs its door's function with the stop test open to the
// kernels it calls.
Status RunLongDoor(InterpreterContext* ctx, const uint16_t* instr) {
  const OpFn run = machine.doorOfOpcode[static_cast<size_t>(InstructionOpcode(instr))]->run;
  return RunWithKernelStop(ctx, [&]() -> Status { return run(ctx, instr); });
}

// Every door that runs an operation binds its opcode.
void BindDoors(Machine& m, const OperationDoorSet* const* sets) {
  for (const OperationDoorSet* const* set = sets; (*set)->doors != nullptr; ++set) {
    for (int32_t k = 0; k < (*set)->count; ++k) {
      const OperationDoor& door = (*set)->doors[k];
      if (door.run == nullptr || door.opcode < 0 || door.opcode >= kOpcodeCount) continue;
      const bool isLong = door.restricted == RestrictedUse::kLong;
      m.operations[static_cast<size_t>(door.opcode)] =
          OpEntry{isLong ? &RunLongDoor : door.run, door.flags, 0};
      m.doorOfOpcode[static_cast<size_t>(door.opcode)] = &door;
    }
  }
}

// The operations that are no builtin's: literals, the moves of values,
// variables, indexing and calls.
void BindMachineOperations(Table& t) {
  // Constants and literals.
  OP(kOpPushRealInt, MachinePush(ctx, OperationWord(instr, 0)));
  OP(kOpPushIntImag, PushComplexScalar(ctx, 0, OperationWord(instr, 0)));
  OP(kOpPushReal, MachinePush(ctx, DoubleOperand(instr)));
  OP(kOpPushImag, PushComplexScalar(ctx, 0, DoubleOperand(instr)));
  OP(kOpPushSingleReal, PushSingleScalar(ctx, DoubleOperand(instr), false));
  OP(kOpPushSingleImag, PushSingleScalar(ctx, DoubleOperand(instr), true));
  OP(kOpPushInt8, [&] { int8_t v = static_cast<int8_t>(instr[1] & 0xff); return PushIntegerScalar(ctx, 1, false, &v); }());
  OP(kOpPushUint8, [&] { uint8_t v = static_cast<uint8_t>(instr[1] & 0xff); return PushIntegerScalar(ctx, 1, true, &v); }());
  OP(kOpPushInt16, [&] { int16_t v = static_cast<int16_t>(instr[1]); return PushIntegerScalar(ctx, 2, false, &v); }());
  OP(kOpPushUint16, [&] { uint16_t v = instr[1]; return PushIntegerScalar(ctx, 2, true, &v); }());
  OP(kOpPushInt32, [&] {
    int32_t v = OperationWord(instr, 0);
    return PushIntegerScalar(ctx, 4, false, &v);
  }());
  OP(kOpPushUint32, [&] {
    int32_t v = OperationWord(instr, 0);
    return PushIntegerScalar(ctx, 4, true, &v);
  }());
  OP(kOpPushInt32Wide, [&] { int32_t v = Int32Operand(instr); return PushIntegerScalar(ctx, 4, false, &v); }());
  OP(kOpPushUint32Wide, [&] { int32_t v = Int32Operand(instr); return PushIntegerScalar(ctx, 4, true, &v); }());
  OP(kOpPushInt64Short, [&] {
    int64_t v = OperationWord(instr, 0);
    return PushIntegerScalar(ctx, 8, false, &v);
  }());
  OP(kOpPushUint64Short, [&] {
    int64_t v = OperationWord(instr, 0);
    return PushIntegerScalar(ctx, 8, true, &v);
  }());
  OP(kOpPushInt64Wide, [&] { int64_t v = Int64Operand(instr); return PushIntegerScalar(ctx, 8, false, &v); }());
  OP(kOpPushUint64Wide, [&] { int64_t v = Int64Operand(instr); return PushIntegerScalar(ctx, 8, true, &v); }());
  // Operands: start, end, step.
  OP(kOpPushIntRange, PushRealRange(ctx, OperationWord(instr, 0), OperationWord(instr, 2),
                                    OperationWord(instr, 1), 0));
  OP(kOpPushString, PushByteStringOperand(ctx, instr));
  OP(kOpPushWString, PushWideStringOperand(ctx, instr));
  OP(kOpPushUint8Array, PushByteArrayOperand(ctx, instr));
  OP(kOpPushVoid, PushVoid(ctx));
  OP(kOpPushKey, PushNamedArgKey(ctx, OperationWord(instr, 0)));
  OP(kOpPushEmptyA, PushEmptyMatrix(ctx));
  OP(kOpDispString, DispString(ctx, instr));
  OP(kOpDispWString, DispWideString(ctx, instr));
  // Stack words.
  OP(kOpPickN,
     PickValues(ctx, OperationWord(instr, 0) - OperationWord(instr, 1), OperationWord(instr, 1)));
  OP(kOpRollN, CountedValuesOnStack(ctx, instr)
                   ? (RollValues(ctx, OperationWord(instr, 0), OperationWord(instr, 1)), kOk)
                   : kErrIllegal);
  // Display.
  OP(kOpShowWithVarName, ShowVar(ctx, instr));
  // Construction and lists.
  OP(kOpMakeList, HorzCatOrMakeList(ctx, instr, true));
  // Lists, structures and cells.
  OP(kOpAddToList, MakeList(ctx, 1, true, nullptr, 0));
  OP(kOpPrependToList, prependtolist(ctx, OperationInputs(instr)));
  // Variables.
  OP(kOpGlobal, GlobalOp(ctx, instr));
  OP(kOpGetVar, GetVarOp(ctx, instr, true));
  OP(kOpSetVar, SetVariable(ctx, OperationWord(instr, 0)));
  OP(kOpShowVar, ShowVar(ctx, instr));
  OP(kOpSetShowVar, SetShowVar(ctx, instr));
  OP(kOpInc, IncrementVariable(ctx, OperationWord(instr, 0), 1.0));
  OP(kOpDec, IncrementVariable(ctx, OperationWord(instr, 0), -1.0));
  OP(kOpClearOp, (ClearVariableSlot(ctx, OperationWord(instr, 0)), kOk));
  // Function values.
  OP(kOpStr2FunInContext, Str2Fun(ctx, OperationWord(instr, 0)));
  // Errors.
  OP(kOpPushCaughtError, LastErrorStruct(ctx));
  // Calls resolved at run time: they move execution to the callee.
  t[kOpCall] = OpEntry{&OpCallByKey, kOpReloadPc, 0};
  t[kOpFevalFreeListArgs] = OpEntry{&OpFevalFreeListArgs, kOpReloadPc, 0};
  // Indexing and variable references.
  OP(kOpExtractField, ExtractField(ctx, OperationWord(instr, 0)));
  OP(kOpExtractIndField, ExtractIndirectField(ctx));
  OP(kOpExtractMat,
     extractmat(ctx, OperationWord(instr, 0), ColonMask(instr, 1), OperationWord(instr, 2)));
  OP(kOpExtractListEl, extractlistel(ctx, OperationWord(instr, 0), ColonMask(instr, 1)));
  OP(kOpExtractStructArrayEl,
     ExtractStructArrayElement(ctx, OperationWord(instr, 0), ColonMask(instr, 1),
                               OperationWord(instr, 2)));
  OP(kOpExtractStructArrayElInd,
     ExtractStructArrayElementByName(ctx, OperationWord(instr, 0), ColonMask(instr, 1)));
  OP(kOpGetExprBeg, PushIndexBound(ctx, OperationWord(instr, 0), OperationWord(instr, 1),
                                   OperationWord(instr, 2), false));
  OP(kOpGetExprEnd, PushIndexBound(ctx, OperationWord(instr, 0), OperationWord(instr, 1),
                                   OperationWord(instr, 2), true));
  OP(kOpMatrixRow, PushRowColNumbers(ctx, OperationWord(instr, 0), OperationWord(instr, 2), false));
  OP(kOpMatrixCol, PushRowColNumbers(ctx, OperationWord(instr, 0), OperationWord(instr, 2), true));
  OP(kOpPushVarRefGet, PushVarRefGetOp(ctx, instr));
  OP(kOpPushVarRefSet, PushVariableReference(ctx, OperationWord(instr, 0), true));
  OP(kOpGetVarFromRef, getvarfromref(ctx));
  OP(kOpGetVarIndFromRef,
     getvarindfromref(ctx, OperationWord(instr, 0), ColonMask(instr, 1), OperationWord(instr, 2)));
  OP(kOpSetVarFromRef, setvarfromref(ctx));
  OP(kOpSetVarIndFromRef, SetVarIndFromRefOp(ctx, instr));
  // These may call a function value or skip the instruction after them.
  for (int32_t op : {kOpExtractMat, kOpGetVarFromRef, kOpGetVarIndFromRef, kOpSetVarIndFromRef}) {
    t[op].flags = kOpReloadPc;
  }
  // These take shared values as they are: stores that take them over or
  // copy them from where they lie (setvarfromref), the moves of values on
  // the stack, and calls that bind them to parameters
  // (getvarindfromref when it calls a function value held in a variable;
  // it gives an index of an array copies of shared subscripts itself).
  for (int32_t op : {kOpGetVar, kOpSetVar, kOpSetShowVar, kOpPickN, kOpRollN, kOpCall,
                     kOpFevalFreeListArgs, kOpGetVarIndFromRef, kOpSetVarFromRef}) {
    t[op].flags |= kOpSharedInputs;
  }
}

#undef OP

void BuildMachine(Machine& m, const OperationDoorSet* const* sets) {
  BindDoors(m, sets);
  BindMachineOperations(m.operations);
  FillLengths(m.operations);
  FillInputCounts(m.operations);
}

constexpr OperationDoorSet kNoDoors{nullptr, 0};
const OperationDoorSet* const kNoDoorSets[] = {&kNoDoors};

std::atomic<const OperationDoorSet* const*> installedDoorSets{nullptr};
std::once_flag machineBuilt;

}  // namespace

constinit const OperationDoorSet kCoreDoorSet = DoorSetOf(kCoreDoors);

void InstallOperationDoorSets(const OperationDoorSet* const* sets) {
  std::call_once(machineBuilt, [sets] {
    BuildMachine(machine, sets);
    installedDoorSets.store(sets, std::memory_order_release);
  });
  KX_INVARIANT(installedDoorSets.load(std::memory_order_acquire) == sets);
}

const OperationDoorSet* const* OperationDoorSets() {
  const OperationDoorSet* const* sets = installedDoorSets.load(std::memory_order_acquire);
  KX_INVARIANT(sets != nullptr);
  return sets != nullptr ? sets : kNoDoorSets;
}

const OpEntry& OperationOf(int32_t opcode) { return machine.operations[opcode]; }

uint64_t OperationStackCounts(const uint16_t* instr) {
  int32_t in = 0, out = 0;
  (void)InstructionStackEffect(instr, &in, &out);  // every door's opcode is described
  return uint64_t{static_cast<uint32_t>(out)} << 32 | static_cast<uint32_t>(in);
}

const OperationDoor* DoorOfOpcode(int32_t opcode) {
  if (opcode < 0 || opcode >= kOpcodeCount) return nullptr;
  return machine.doorOfOpcode[static_cast<size_t>(opcode)];
}

namespace {

// The opcodes BindMachineOperations binds: read off a table it fills, so
// the list cannot drift from the rows. Their entries replace any door's.
const std::array<bool, kOpcodeCount>& MachineOwnOpcodes() {
  static const std::array<bool, kOpcodeCount> own = [] {
    Table scratch{};
    BindMachineOperations(scratch);
    std::array<bool, kOpcodeCount> bound{};
    for (size_t op = 0; op < bound.size(); ++op) bound[op] = scratch[op].fn != nullptr;
    return bound;
  }();
  return own;
}

// The compiler finds a builtin by the first door of its name, so a second
// door of that name would hide the first one's kernel. The names are
// sorted once, so that a duplicate lies beside its twin (the caller has
// checked that there are no more doors than places).
bool DoorNamesAreDistinct(const OperationDoorSet* const* sets) {
  std::array<const char*, kInlineBuiltinRoom> names{};
  size_t count = 0;
  for (const OperationDoorSet* const* set = sets; (*set)->doors != nullptr; ++set) {
    for (int32_t k = 0; k < (*set)->count && count < names.size(); ++k) {
      names[count++] = (*set)->doors[k].name;
    }
  }
  const auto before = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
  std::sort(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count), before);
  for (size_t k = 1; k < count; ++k) {
    if (std::strcmp(names[k - 1], names[k]) == 0) return false;
  }
  return true;
}

}  // namespace

Status CheckOperationDoors(const OperationDoorSet* const* sets) {
  std::array<bool, kInlineBuiltinRoom> placed{};
  std::array<uint8_t, kOpcodeCount> named{};
  std::array<uint8_t, kOpcodeCount> runners{};
  const std::array<bool, kOpcodeCount>& machineOwn = MachineOwnOpcodes();
  int32_t count = 0;
  for (const OperationDoorSet* const* set = sets; (*set)->doors != nullptr; ++set) {
    for (int32_t k = 0; k < (*set)->count; ++k) {
      const OperationDoor& door = (*set)->doors[k];
      if (++count > kInlineBuiltinRoom) return kErrInit;
      if (door.name[0] == 0 || door.name[sizeof door.name - 1] != 0) return kErrInit;
      if (door.opcode < 0 || door.opcode >= kOpcodeCount || machineOwn[door.opcode])
        return kErrInit;
      if (door.place < 0 || door.place >= kInlineBuiltinRoom || placed[door.place]) return kErrInit;
      placed[door.place] = true;
      named[door.opcode] = 1;
      if (door.run != nullptr) ++runners[door.opcode];
    }
  }
  for (int32_t place = 0; place < count; ++place) {
    if (!placed[place]) return kErrInit;
  }
  for (int32_t op = 0; op < kOpcodeCount; ++op) {
    if (named[op] != 0 && runners[op] != 1) return kErrInit;
  }
  return DoorNamesAreDistinct(sets) ? kOk : kErrInit;
}


// ---------------------------------------------------------------------------
// The list of inline builtins, read off the doors

namespace {

struct InlineBuiltinList {
  std::array<InlineBuiltinEntry, kInlineBuiltinRoom + 1> entries;  // and the end marker
  int32_t count;
};

int32_t CountDoors() {
  int64_t count = 0;
  for (const OperationDoorSet* const* set = OperationDoorSets(); (*set)->doors != nullptr; ++set) {
    count += (*set)->count;
  }
  return count > kInlineBuiltinRoom ? kInlineBuiltinRoom : static_cast<int32_t>(count);
}

// Each door's entry at its place. A place out of range or taken twice
// leaves an empty entry, which CheckOpcodeTables refuses.
InlineBuiltinList ReadInlineBuiltinsOffDoors() {
  InlineBuiltinList list{};
  list.count = CountDoors();
  for (const OperationDoorSet* const* set = OperationDoorSets(); (*set)->doors != nullptr; ++set) {
    for (int32_t k = 0; k < (*set)->count; ++k) {
      const OperationDoor& door = (*set)->doors[k];
      if (door.place < 0 || door.place >= list.count) continue;
      InlineBuiltinEntry& entry = list.entries[static_cast<size_t>(door.place)];
      if (entry.name[0] != 0) continue;
      entry.opcode = door.opcode;
      entry.inputs = door.inputs;
      entry.outputs = door.outputs;
      std::memcpy(entry.name, door.name, sizeof entry.name);
    }
  }
  list.entries[static_cast<size_t>(list.count)].opcode = -1;
  return list;
}

const InlineBuiltinList& InlineBuiltins() {
  static const InlineBuiltinList list = ReadInlineBuiltinsOffDoors();
  return list;
}

}  // namespace

const InlineBuiltinEntry* InlineBuiltinTable() { return InlineBuiltins().entries.data(); }
int32_t InlineBuiltinCount() { return InlineBuiltins().count; }

const char* InlineBuiltinNameAt(int32_t index) {
  if (index < 0 || index >= InlineBuiltinCount()) return nullptr;
  return InlineBuiltinTable()[index].name;
}

const InlineBuiltinEntry* FindInlineBuiltin(const char* name, size_t length) {
  if (length >= sizeof(InlineBuiltinEntry::name)) return nullptr;
  const InlineBuiltinEntry* table = InlineBuiltinTable();
  const int32_t count = InlineBuiltinCount();
  for (int32_t i = 0; i < count; ++i) {
    const InlineBuiltinEntry& entry = table[i];
    if (std::strncmp(entry.name, name, length) == 0 && entry.name[length] == 0) return &entry;
  }
  return nullptr;
}

const InlineBuiltinEntry* FindInlineBuiltinByOpcode(int32_t opcode) {
  const InlineBuiltinEntry* table = InlineBuiltinTable();
  const int32_t count = InlineBuiltinCount();
  for (int32_t i = 0; i < count; ++i) {
    if (table[i].opcode == opcode) return &table[i];
  }
  return nullptr;
}

namespace {

bool IsInlineEntrySound(const InlineBuiltinEntry& entry) {
  if (entry.opcode < 0 || entry.opcode >= kOpcodeCount) return false;
  if (entry.name[0] == 0 || std::memchr(entry.name, 0, sizeof entry.name) == nullptr) return false;
  const OpcodeInfo& row = kOpcodeTable[entry.opcode].info;
  if (row.stack == kStackUndescribed) return true;
  const int32_t inputNibble = row.stack >> 4;
  const int32_t outputNibble = row.stack & 15;
  if (!IsVariableCount(entry.inputs) && entry.inputs != inputNibble) return false;
  if (!IsVariableCount(entry.outputs) && entry.outputs != outputNibble) return false;
  const int32_t variableCounts =
      (IsVariableCount(entry.inputs) ? 1 : 0) + (IsVariableCount(entry.outputs) ? 1 : 0);
  return variableCounts == 0 || variableCounts == row.operandCount;
}

}  // namespace

Status CheckOpcodeTables() {
  if (CheckFormatTables() != 0) return kErrInit;
  if (CheckOperationDoors(OperationDoorSets()) != 0) return kErrInit;
  const InlineBuiltinEntry* inlineTable = InlineBuiltinTable();
  const int32_t inlineCount = InlineBuiltinCount();
  for (int32_t i = 0; i < inlineCount; ++i) {
    if (!IsInlineEntrySound(inlineTable[i])) return kErrInit;
  }
  return inlineTable[inlineCount].opcode == -1 ? kOk : kErrInit;
}

void OpcodeFunctionName(int32_t opcode, BuiltinNameLookupFn lookup, const void* lookupData,
                        char* buffer, bool operatorForm) {
  std::memset(buffer, 0, kFunctionNameBufferBytes);
  const char* name = nullptr;
  if (const InlineBuiltinEntry* entry = FindInlineBuiltinByOpcode(opcode)) {
    name = entry->name;
  } else if (opcode >= kFirstBuiltinOpcode && lookup != nullptr) {
    name = lookup(lookupData, opcode - kFirstBuiltinOpcode);
  }
  if (name == nullptr) return;
  if (operatorForm) {
    if (const char* token = OperatorTokenForFunction(name)) name = token;
  }
  for (size_t i = 0; i < kFunctionNameBufferBytes && name[i] != 0; ++i) buffer[i] = name[i];
}

}  // namespace kx
