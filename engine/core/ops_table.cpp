// The operation table: what each opcode that is not handled inside the
// loop itself calls, with the selector letters and counts of its
// instruction. Opcodes whose operation this build lacks have no entry and
// fail with kErrNotSupported ("Not supported"). What each operation takes and leaves
// is said above its row of kOpcodeTable (opcode_table.cpp).
#include <array>
#include <cmath>
#include <cstring>

#include "engine/core/args.h"
#include "engine/core/assign.h"
#include "engine/core/container_builtins.h"
#include "engine/core/containers.h"
#include "engine/core/convert.h"
#include "engine/text/display.h"
#include "engine/core/error_builtins.h"
#include "engine/core/errors.h"
#include "engine/text/fileio_builtins.h"
#include "engine/core/frames.h"
#include "engine/core/index.h"
#include "engine/core/objects.h"
#include "engine/text/printf.h"
#include "engine/core/push.h"
#include "engine/core/ref.h"
#include "engine/core/sandbox.h"
#include "engine/text/rows.h"
#include "engine/text/scanf.h"
#include "engine/core/stack.h"
#include "engine/core/status.h"
#include "engine/core/subscript.h"
#include "engine/text/streams.h"
#include "engine/core/text.h"
#include "engine/core/value.h"
#include "engine/core/vars.h"
#include "engine/core/vm.h"
#include "engine/core/vm_internal.h"
#include "engine/core/bytecode.h"
#include "engine/frontend/call_ops.h"
#include "engine/frontend/inline.h"
#include "engine/array/array_ops.h"

namespace kx {

namespace {

int Nin(const uint16_t* instr) {
  int32_t in = 0, out = 0;
  (void)InstructionStackEffect(instr, &in, &out);  // every opcode of the table is described
  return in;
}
int Nout(const uint16_t* instr) {
  int32_t in = 0, out = 0;
  (void)InstructionStackEffect(instr, &in, &out);  // every opcode of the table is described
  return out;
}
int W(const uint16_t* instr, int k) { return CodeWordValue(instr[1 + k]); }

// Operations whose first operand word counts their values without the
// table describing it (rolln, clear, assert, error, warning, rethrow): code
// from a dump or an image may name more values than there are.
bool CountedValuesOnStack(InterpreterContext* ctx, const uint16_t* instr) {
  return HasStackValues(ctx, W(instr, 0));
}

// Conversions report 47 where their operation says 46, so that a user
// class can define them as methods.
Status As47(Status status) { return status == kErrWrongType ? kErrWrongArgType : status; }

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
  return StreamWrite(ctx, 1, reinterpret_cast<const char*>(instr + 2), n);
}

Status DispWideString(InterpreterContext* ctx, const uint16_t* instr) {
  int32_t n = StringOperandLength(instr);
  return StreamWriteWide(ctx, 1, reinterpret_cast<const char16_t*>(instr + 2), n);
}

// list2num: the items of the list on top, concatenated horizontally.
Status List2Num(InterpreterContext* ctx) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (d.flags != kFlagContainer || (d.aux != kContList && d.aux != kContCell)) {
    return kErrWrongArgType;
  }
  int32_t count = 0;
  Status status = ExplodeTopContainer(ctx, &count);
  if (status != 0) return status;
  return ConcatenateValues(ctx, count, 2);
}

Status HorzCatOrMakeList(InterpreterContext* ctx, const uint16_t* instr, bool makeList) {
  int count = 0;
  Status status = ExplodeValueSequences(ctx, W(instr, 0), &count);
  if (status != 0) return status;
  return makeList ? makelist(ctx, count) : ConcatenateValues(ctx, count, 2);
}

// getvar shares a value that may be shared; showvar displays a copy.
Status GetVarOp(InterpreterContext* ctx, const uint16_t* instr, bool shared) {
  const int32_t v = W(instr, 0);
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
  const int32_t v = W(instr, 0);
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
      status = DisplayValue(ctx, 1);
      if (status != 0) return status;
    }
    if (count == 0) return kOk;
  }
  Status status = SetVariable(ctx, v);
  if (status != 0) return status;
  status = GetVariable(ctx, v);
  if (status != 0) return status;
  return DisplayNamedValue(ctx, v);
}

Status ShowVar(InterpreterContext* ctx, const uint16_t* instr) {
  Status status = GetVarOp(ctx, instr, false);
  if (status != 0) return status;
  return DisplayNamedValue(ctx, W(instr, 0));
}

Status GlobalOp(InterpreterContext* ctx, const uint16_t* instr) {
  CallFrame* frame = CurrentFrame(ctx);
  if (frame && frame->restricted) return kErrSecViolationGlobal;
  int32_t kind = W(instr, 1);
  int32_t scope = -1;
  if (kind != 0) scope = frame ? frame->function : -1;
  return DeclareGlobal(ctx, W(instr, 0), scope);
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
  const int32_t v = W(instr, 0);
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
  const Status status = setvarindfromref(ctx, W(instr, 0), ColonMask(instr, 1));
  if (status == 0 && CodeWordValue(instr[3]) == kOpSetVarFromRef) SaveCodeOffset(ctx, instr + 4);
  return status;
}

using Table = std::array<OpEntry, kOpcodeCount>;

#define OP(code, body)                                             \
  t[code] = OpEntry {                                              \
    [](InterpreterContext* ctx, const uint16_t* instr) -> Status { \
      (void)ctx;                                                   \
      (void)instr;                                                 \
      return body;                                                 \
    },                                                             \
        kOpPlain, 0                                                \
  }

// Operations that can run long: the core kernels they call ask for the
// break key.
#define OP_LONG(code, body) OP(code, RunWithKernelStop(ctx, [&]() -> Status { return body; }))

// Fixed instruction lengths, so the loop need not work them out each time.
void FillLengths(Table& t) {
  for (int32_t op = 0; op < kOpcodeCount; ++op) {
    const OpcodeInfo& info = kOpcodeTable[op].info;
    if (info.operandKind >= kOperandByteString) continue;
    uint16_t word = ToCodeWord(op);
    t[op].length = static_cast<uint8_t>(InstructionLength(&word));
  }
}

Table BuildTable() {
  Table t{};
  // Constants and literals.
  OP(kOpPushJ, PushComplexScalar(ctx, 0, 1));
  OP(kOpPushPi, MachinePush(ctx, 3.141592653589793));
  OP(kOpPushGoldenRatio, MachinePush(ctx, (std::sqrt(5.0) + 1) * 0.5));
  OP(kOpPushInf, PushFloatConstant(ctx, FloatConstant::kInf, Nin(instr)));
  OP(kOpPushNan, PushFloatConstant(ctx, FloatConstant::kNan, Nin(instr)));
  OP(kOpRealmin, PushFloatConstant(ctx, FloatConstant::kRealmin, Nin(instr)));
  OP(kOpRealmax, PushFloatConstant(ctx, FloatConstant::kRealmax, Nin(instr)));
  OP(kOpFlintmax, PushFloatConstant(ctx, FloatConstant::kFlintmax, Nin(instr)));
  OP(kOpEps, eps(ctx, Nin(instr)));
  OP(kOpNull, PushNull(ctx));
  OP(kOpPushTrue, BuildLogicalArray(ctx, Nin(instr), LogicalFill::kTrue));
  OP(kOpPushFalse, BuildLogicalArray(ctx, Nin(instr), LogicalFill::kFalse));
  OP(kOpPushRealInt, MachinePush(ctx, W(instr, 0)));
  OP(kOpPushIntImag, PushComplexScalar(ctx, 0, W(instr, 0)));
  OP(kOpPushReal, MachinePush(ctx, DoubleOperand(instr)));
  OP(kOpPushImag, PushComplexScalar(ctx, 0, DoubleOperand(instr)));
  OP(kOpPushSingleReal, PushSingleScalar(ctx, DoubleOperand(instr), false));
  OP(kOpPushSingleImag, PushSingleScalar(ctx, DoubleOperand(instr), true));
  OP(kOpPushInt8, [&] { int8_t v = static_cast<int8_t>(instr[1] & 0xff); return PushIntegerScalar(ctx, 1, false, &v); }());
  OP(kOpPushUint8, [&] { uint8_t v = static_cast<uint8_t>(instr[1] & 0xff); return PushIntegerScalar(ctx, 1, true, &v); }());
  OP(kOpPushInt16, [&] { int16_t v = static_cast<int16_t>(instr[1]); return PushIntegerScalar(ctx, 2, false, &v); }());
  OP(kOpPushUint16, [&] { uint16_t v = instr[1]; return PushIntegerScalar(ctx, 2, true, &v); }());
  OP(kOpPushInt32, [&] { int32_t v = W(instr, 0); return PushIntegerScalar(ctx, 4, false, &v); }());
  OP(kOpPushUint32, [&] { int32_t v = W(instr, 0); return PushIntegerScalar(ctx, 4, true, &v); }());
  OP(kOpPushInt32Wide, [&] { int32_t v = Int32Operand(instr); return PushIntegerScalar(ctx, 4, false, &v); }());
  OP(kOpPushUint32Wide, [&] { int32_t v = Int32Operand(instr); return PushIntegerScalar(ctx, 4, true, &v); }());
  OP(kOpPushInt64Short, [&] { int64_t v = W(instr, 0); return PushIntegerScalar(ctx, 8, false, &v); }());
  OP(kOpPushUint64Short, [&] { int64_t v = W(instr, 0); return PushIntegerScalar(ctx, 8, true, &v); }());
  OP(kOpPushInt64Wide, [&] { int64_t v = Int64Operand(instr); return PushIntegerScalar(ctx, 8, false, &v); }());
  OP(kOpPushUint64Wide, [&] { int64_t v = Int64Operand(instr); return PushIntegerScalar(ctx, 8, true, &v); }());
  // Operands: start, end, step.
  OP(kOpPushIntRange, PushRealRange(ctx, W(instr, 0), W(instr, 2), W(instr, 1), 0));
  OP(kOpPushString, PushByteStringOperand(ctx, instr));
  OP(kOpPushWString, PushWideStringOperand(ctx, instr));
  OP(kOpPushUint8Array, PushByteArrayOperand(ctx, instr));
  OP(kOpPushVoid, PushVoid(ctx));
  OP(kOpPushKey, PushNamedArgKey(ctx, W(instr, 0)));
  OP(kOpPushEmptyA, PushEmptyMatrix(ctx));
  OP(kOpInfo, InfoOp(ctx));
  OP(kOpDispString, DispString(ctx, instr));
  OP(kOpDispWString, DispWideString(ctx, instr));
  // Stack words.
  OP(kOpPickN, PickValues(ctx, W(instr, 0) - W(instr, 1), W(instr, 1)));
  OP(kOpRollN, CountedValuesOnStack(ctx, instr) ? (RollValues(ctx, W(instr, 0), W(instr, 1)), kOk)
                                                : kErrIllegal);
  // Display.
  OP(kOpShow, disp(ctx, Nin(instr), Nout(instr)));
  OP(kOpFormat, format(ctx, Nin(instr), Nout(instr)));
  OP(kOpShowWithVarName, ShowVar(ctx, instr));
  OP(kOpRat, rat(ctx, Nin(instr), Nout(instr)));
  OP(kOpSprintf, sprintf(ctx, Nin(instr), Nout(instr)));
  OP(kOpFprintf, fprintf(ctx, Nin(instr), Nout(instr)));
  OP(kOpRedirect, redirect(ctx, Nin(instr), Nout(instr)));
  // Formatted input, binary data and stream control.
  OP_LONG(kOpSscanf, sscanf(ctx, Nin(instr), Nout(instr)));
  OP_LONG(kOpFscanf, fscanf(ctx, Nin(instr), Nout(instr)));
  OP_LONG(kOpFgetl, ReadTextLine(ctx, Nin(instr), Nout(instr), true));
  OP_LONG(kOpFgets, ReadTextLine(ctx, Nin(instr), Nout(instr), false));
  OP_LONG(kOpFread, ReadBinaryData(ctx, Nin(instr), Nout(instr), BinaryReadSource::kStream));
  OP(kOpSread, ReadBinaryData(ctx, Nin(instr), Nout(instr), BinaryReadSource::kValue));
  OP(kOpFwrite, WriteBinaryData(ctx, Nin(instr), Nout(instr), BinaryWriteTarget::kStream));
  OP(kOpSwrite, WriteBinaryData(ctx, Nin(instr), Nout(instr), BinaryWriteTarget::kCharRow));
  OP(kOpBwrite, WriteBinaryData(ctx, Nin(instr), Nout(instr), BinaryWriteTarget::kByteRow));
  OP(kOpFclose, fclose(ctx, Nin(instr), Nout(instr)));
  OP(kOpFflush, fflush(ctx, Nin(instr), Nout(instr)));
  OP(kOpFseek, SeekStream(ctx, Nin(instr), Nout(instr)));
  OP(kOpFrewind, SeekStream(ctx, Nin(instr), 0));
  OP(kOpFtell, ftell(ctx, Nin(instr), Nout(instr)));
  OP(kOpFeof, feof(ctx, Nin(instr), Nout(instr)));
  OP(kOpClc, clc(ctx, Nin(instr), Nout(instr)));
  // Construction and lists.
  OP(kOpHorzCat, HorzCatOrMakeList(ctx, instr, false));
  OP(kOpMakeList, HorzCatOrMakeList(ctx, instr, true));
  OP(kOpVertCat, ConcatenateValues(ctx, Nin(instr), 1));
  OP(kOpCat, ConcatenateValues(ctx, Nin(instr), -1));
  OP(kOpList2Num, List2Num(ctx));
  // Lists, structures and cells.
  OP(kOpNum2List, num2list(ctx, Nin(instr)));
  OP(kOpNum2Cell, num2cell(ctx, Nin(instr)));
  OP(kOpIsList, islist(ctx));
  OP(kOpIsCell, iscell(ctx));
  OP(kOpRepList, replist(ctx));
  OP(kOpStruct, struct_(ctx, Nin(instr)));
  OP(kOpStructArray, structarray(ctx, Nin(instr)));
  OP(kOpStruct2Cell, struct2cell(ctx));
  OP(kOpCell2Struct, cell2struct(ctx, Nin(instr)));
  OP(kOpIsStruct, isstruct(ctx));
  OP(kOpIsField, isfield(ctx));
  OP(kOpGetField, getfield(ctx));
  OP(kOpSetField, setfield(ctx));
  OP(kOpRmField, rmfield(ctx));
  OP(kOpFieldName, fieldnames(ctx));
  OP(kOpOrderFields, orderfields(ctx, Nin(instr), Nout(instr)));
  OP(kOpStructMerge, structmerge(ctx));
  OP(kOpAddToList, MakeList(ctx, 1, true, nullptr, 0));
  OP(kOpPrependToList, prependtolist(ctx, Nin(instr)));
  OP(kOpJoin, join(ctx, Nin(instr)));
  OP(kOpCell, cell(ctx, Nin(instr)));
  OP(kOpZeros, BuildConstantArray(ctx, ConstantFill::kZeros, Nin(instr)));
  OP(kOpOnes, BuildConstantArray(ctx, ConstantFill::kOnes, Nin(instr)));
  OP(kOpEye, BuildConstantArray(ctx, ConstantFill::kEye, Nin(instr)));
  OP(kOpRand, DrawRandomArray(ctx, RandomDistribution::kUniform, Nin(instr)));
  OP(kOpRandn, DrawRandomArray(ctx, RandomDistribution::kNormal, Nin(instr)));
  OP(kOpRandi, randi(ctx, Nin(instr)));
  OP(kOpRng, rng(ctx, Nin(instr), Nout(instr)));
  OP_LONG(kOpMagic, magic(ctx));
  OP(kOpColon, colon(ctx, Nin(instr)));
  OP_LONG(kOpSub2Ind, sub2ind(ctx, Nin(instr)));
  OP_LONG(kOpInd2Sub, ind2sub(ctx, Nout(instr)));
  OP_LONG(kOpRepMat, repmat(ctx, Nin(instr)));
  OP_LONG(kOpNdGrid, BuildGrid(ctx, Nin(instr), Nout(instr), GridKind::kNdgrid));
  OP_LONG(kOpMeshGrid, BuildGrid(ctx, Nin(instr), Nout(instr), GridKind::kMeshgrid));
  OP(kOpLinSpace, BuildSpacedVector(ctx, Nin(instr), Spacing::kLinear));
  OP(kOpLogSpace, BuildSpacedVector(ctx, Nin(instr), Spacing::kLogarithmic));
  // Shape.
  OP(kOpNDims, ndims(ctx));
  OP(kOpSize, size(ctx, Nin(instr), Nout(instr)));
  OP(kOpLength, PushLengthOrNumel(ctx, CountKind::kLength));
  OP(kOpNumel, PushLengthOrNumel(ctx, CountKind::kNumel));
  OP(kOpReshape, ReshapeArray(ctx, Nin(instr)));
  OP(kOpSqueeze, Squeeze(ctx));
  OP_LONG(kOpPermute, PermuteDims(ctx, PermuteDirection::kForward));
  OP_LONG(kOpIPermute, PermuteDims(ctx, PermuteDirection::kInverse));
  OP(kOpTranspose, TransposeArray(ctx));
  OP(kOpCTranspose, [&] {
    // Only numbers have conjugates: cells, structure arrays and the other
    // arrays are transposed and left as they are.
    Status status = TransposeArray(ctx);
    const ValueDescriptor d = *DescAt(ctx, 0);
    const bool numeric = d.flags == kFlagComplex ||
                         (d.flags == kFlagTypedBlock && d.aux == kBlockNumericArray);
    return status == 0 && numeric ? conj(ctx) : status;
  }());
  OP(kOpFlipLr, fliplr(ctx));
  OP(kOpFlipUd, FlipAlongDim(ctx, FlipKind::kFlipud));
  OP(kOpFlipDim, FlipAlongDim(ctx, FlipKind::kFlipdim));
  OP(kOpRot90, rot90(ctx, Nin(instr)));
  OP_LONG(kOpDiag, diag(ctx, Nin(instr)));
  OP(kOpTril, ExtractTriangle(ctx, Nin(instr), Triangle::kLower));
  OP(kOpTriu, ExtractTriangle(ctx, Nin(instr), Triangle::kUpper));
  // Elementwise.
  OP(kOpUPlus, uplus(ctx));
  OP(kOpUMinus, uminus(ctx));
  OP(kOpConj, conj(ctx));
  OP(kOpComplex, complex(ctx));
  OP(kOpImag, imag(ctx));
  OP(kOpAbs, abs(ctx));
  OP(kOpAngle, angle(ctx));
  OP(kOpSign, sign(ctx));
  OP(kOpFix, RoundElementwise(ctx, Rounding::kFix));
  OP(kOpFloor, RoundElementwise(ctx, Rounding::kFloor));
  OP(kOpCeil, RoundElementwise(ctx, Rounding::kCeil));
  OP(kOpRound, RoundElementwise(ctx, Rounding::kRound));
  OP_LONG(kOpRoundN, roundn(ctx));
  OP(kOpExp, ApplyExpLogSqrt(ctx, ExpLogFunction::kExp));
  OP(kOpExpm1, ApplyExpLogSqrt(ctx, ExpLogFunction::kExpm1));
  OP(kOpLog, ApplyExpLogSqrt(ctx, ExpLogFunction::kLog));
  OP(kOpLog10, ApplyExpLogSqrt(ctx, ExpLogFunction::kLog10));
  OP(kOpLog1p, ApplyExpLogSqrt(ctx, ExpLogFunction::kLog1p));
  OP(kOpLog2, ApplyExpLogSqrt(ctx, ExpLogFunction::kLog2));
  OP(kOpSqrt, ApplyExpLogSqrt(ctx, ExpLogFunction::kSqrt));
  OP(kOpRealLog, ApplyRealLogSqrt(ctx, RealOnlyFunction::kRealLog));
  OP(kOpRealSqrt, ApplyRealLogSqrt(ctx, RealOnlyFunction::kRealSqrt));
  OP(kOpAtan2, atan2(ctx));
  OP(kOpNot, not_(ctx));
  OP(kOpSin, ApplyTrigFunction(ctx, TrigFunction::kSin));
  OP(kOpCos, ApplyTrigFunction(ctx, TrigFunction::kCos));
  OP(kOpTan, ApplyTrigFunction(ctx, TrigFunction::kTan));
  OP(kOpSec, ApplyTrigFunction(ctx, TrigFunction::kSec));
  OP(kOpCsc, ApplyTrigFunction(ctx, TrigFunction::kCsc));
  OP(kOpCot, ApplyTrigFunction(ctx, TrigFunction::kCot));
  OP(kOpAsin, ApplyTrigFunction(ctx, TrigFunction::kAsin));
  OP(kOpAcos, ApplyTrigFunction(ctx, TrigFunction::kAcos));
  OP(kOpAtan, ApplyTrigFunction(ctx, TrigFunction::kAtan));
  OP(kOpAsec, ApplyTrigFunction(ctx, TrigFunction::kAsec));
  OP(kOpAcsc, ApplyTrigFunction(ctx, TrigFunction::kAcsc));
  OP(kOpAcot, ApplyTrigFunction(ctx, TrigFunction::kAcot));
  OP(kOpSinc, ApplyTrigFunction(ctx, TrigFunction::kSinc));
  OP(kOpSinh, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kSinh));
  OP(kOpCosh, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kCosh));
  OP(kOpTanh, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kTanh));
  OP(kOpSech, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kSech));
  OP(kOpCsch, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kCsch));
  OP(kOpCoth, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kCoth));
  OP(kOpAsinh, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAsinh));
  OP(kOpAcosh, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAcosh));
  OP(kOpAtanh, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAtanh));
  OP(kOpAsech, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAsech));
  OP(kOpAcsch, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAcsch));
  OP(kOpAcoth, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAcoth));
  // Reductions.
  OP_LONG(kOpDet, det(ctx));
  OP(kOpSum, ReduceStatistic(ctx, ReduceKind::kSum, Nin(instr)));
  OP(kOpProd, ReduceStatistic(ctx, ReduceKind::kProd, Nin(instr)));
  OP(kOpMean, ReduceStatistic(ctx, ReduceKind::kMean, Nin(instr)));
  OP(kOpMedian, ReduceStatistic(ctx, ReduceKind::kMedian, Nin(instr)));
  OP(kOpVar, ReduceStatistic(ctx, ReduceKind::kVar, Nin(instr)));
  OP(kOpStd, ReduceStatistic(ctx, ReduceKind::kStd, Nin(instr)));
  OP_LONG(kOpMoment, ReduceStatistic(ctx, ReduceKind::kMoment, Nin(instr)));
  OP_LONG(kOpSkewness, ReduceStatistic(ctx, ReduceKind::kSkewness, Nin(instr)));
  OP_LONG(kOpKurtosis, ReduceStatistic(ctx, ReduceKind::kKurtosis, Nin(instr)));
  OP_LONG(kOpCov, cov(ctx, Nin(instr)));
  OP(kOpCumSum, AccumulateAlongDim(ctx, Nin(instr), AccumulateKind::kCumsum));
  OP(kOpCumProd, AccumulateAlongDim(ctx, Nin(instr), AccumulateKind::kCumprod));
  OP(kOpCumMax, AccumulateAlongDim(ctx, Nin(instr), AccumulateKind::kCummax));
  OP(kOpCumMin, AccumulateAlongDim(ctx, Nin(instr), AccumulateKind::kCummin));
  OP(kOpTrace, trace(ctx));
  OP(kOpDiff, diff(ctx, Nin(instr)));
  OP_LONG(kOpKron, kron(ctx));
  OP(kOpAny, TestAnyAll(ctx, AnyAllTest::kAny, Nin(instr)));
  OP(kOpAll, TestAnyAll(ctx, AnyAllTest::kAll, Nin(instr)));
  OP(kOpMin, ComputeMinMax(ctx, Nin(instr), Extremum::kMin, Nout(instr)));
  OP(kOpMax, ComputeMinMax(ctx, Nin(instr), Extremum::kMax, Nout(instr)));
  OP(kOpCross, cross(ctx, Nin(instr)));
  OP(kOpDot, dot(ctx, Nin(instr)));
  OP(kOpFind, find(ctx, Nin(instr), Nout(instr)));
  OP(kOpNnz, nnz(ctx));
  // Sorting and sets.
  OP(kOpSort, sort(ctx, Nin(instr), Nout(instr)));
  OP_LONG(kOpUnique, unique(ctx, Nout(instr)));
  OP_LONG(kOpUnion, union_(ctx, Nout(instr)));
  OP_LONG(kOpIntersect, intersect(ctx, Nout(instr)));
  OP_LONG(kOpSetDiff, setdiff(ctx, Nout(instr)));
  OP_LONG(kOpSetXor, setxor(ctx, Nout(instr)));
  OP_LONG(kOpIsMember, ismember(ctx, Nout(instr)));
  // Arithmetic.
  OP(kOpPlus, ElementwiseBinaryOp(ctx, BinaryOp::kPlus));
  OP(kOpMinus, ElementwiseBinaryOp(ctx, BinaryOp::kMinus));
  OP(kOpTimes, ElementwiseBinaryOp(ctx, BinaryOp::kTimes));
  OP(kOpRDivide, ElementwiseBinaryOp(ctx, BinaryOp::kRDivide));
  OP(kOpLDivide, ElementwiseBinaryOp(ctx, BinaryOp::kLDivide));
  OP(kOpRem, ElementwiseBinaryOp(ctx, BinaryOp::kRem));
  OP(kOpMod, ElementwiseBinaryOp(ctx, BinaryOp::kMod));
  OP(kOpPower, ElementwiseBinaryOp(ctx, BinaryOp::kPower));
  OP(kOpRealPow, ElementwiseBinaryOp(ctx, BinaryOp::kRealPow));
  OP_LONG(kOpMTimes, mtimes(ctx));
  OP_LONG(kOpMRDivide, mrdivide(ctx));
  OP_LONG(kOpMLDivide, mldivide(ctx));
  OP_LONG(kOpMPower, mpower(ctx));
  OP_LONG(kOpInv, inv(ctx));
  OP_LONG(kOpConv, conv(ctx, Nin(instr)));
  OP_LONG(kOpConv2, conv2(ctx, Nin(instr)));
  OP_LONG(kOpDeconv, deconv(ctx, Nout(instr)));
  OP_LONG(kOpFilter, filter(ctx, Nin(instr), Nout(instr)));
  OP(kOpAddPol, addpol(ctx));
  // Comparisons and logic.
  OP(kOpEq, CompareElementwise(ctx, Comparison::kEq));
  OP(kOpNe, CompareElementwise(ctx, Comparison::kNe));
  OP(kOpLt, CompareElementwise(ctx, Comparison::kLt));
  OP(kOpGt, CompareElementwise(ctx, Comparison::kGt));
  OP(kOpLe, CompareElementwise(ctx, Comparison::kLe));
  OP(kOpGe, CompareElementwise(ctx, Comparison::kGe));
  OP(kOpAnd, CombineLogical(ctx, LogicalOp::kAnd));
  OP(kOpOr, CombineLogical(ctx, LogicalOp::kOr));
  OP(kOpXor, CombineLogical(ctx, LogicalOp::kXor));
  OP(kOpSame, TestSameValue(ctx, SameTest::kSame));
  OP(kOpUnSame, TestSameValue(ctx, SameTest::kUnsame));
  OP(kOpIsEqual, isequal(ctx, Nin(instr)));
  // Tests and classes.
  OP(kOpIsChar, ischar(ctx));
  OP(kOpIsNumeric, isnumeric(ctx));
  OP(kOpIsFloat, isfloat(ctx));
  OP(kOpIsInteger, isinteger(ctx));
  OP(kOpIsScalar, isscalar(ctx));
  OP(kOpIsVector, TestArrayShape(ctx, ShapeTest::kVector));
  OP(kOpIsColumn, TestArrayShape(ctx, ShapeTest::kColumn));
  OP(kOpIsRow, TestArrayShape(ctx, ShapeTest::kRow));
  OP(kOpIsMatrix, TestArrayShape(ctx, ShapeTest::kMatrix));
  OP(kOpIsEmpty, isempty(ctx));
  OP(kOpIsLogical, islogical(ctx));
  OP(kOpIsFinite, TestFloatClass(ctx, FloatClassTest::kFinite));
  OP(kOpIsInf, TestFloatClass(ctx, FloatClassTest::kInf));
  OP(kOpIsNan, TestFloatClass(ctx, FloatClassTest::kNan));
  OP(kOpClass, class_(ctx, Nin(instr)));
  OP(kOpIsObject, isobject(ctx));
  OP(kOpIsA, isa(ctx));
  OP(kOpMethods, methods(ctx, Nout(instr)));
  OP(kOpSuperClasses, superclasses(ctx));
  OP(kOpInferiorTo, DeclareClassPrecedence(ctx, Nin(instr), false));
  OP(kOpSuperiorTo, DeclareClassPrecedence(ctx, Nin(instr), true));
  OP(kOpIsNull, isnull(ctx));
  OP(kOpSwapBytes, swapbytes(ctx));
  OP(kOpCast, ConvertNumericClass(ctx, NumericConversion::kCast));
  OP(kOpTypeCast, ConvertNumericClass(ctx, NumericConversion::kTypecast));
  OP(kOpSetStr, ConvertToChar(ctx, 1));
  OP(kOpChar, ConvertToChar(ctx, Nin(instr)));
  // Text.
  OP(kOpIsLetter, TestCharClass(ctx, CharClassTest::kLetter));
  OP(kOpIsDigit, TestCharClass(ctx, CharClassTest::kDigit));
  OP(kOpIsSpace, TestCharClass(ctx, CharClassTest::kSpace));
  OP(kOpUpper, ConvertCase(ctx, LetterCase::kUpper));
  OP(kOpLower, ConvertCase(ctx, LetterCase::kLower));
  OP(kOpStrCmp, CompareStrings(ctx, Nin(instr), StringMatch::kExact));
  OP(kOpStrCmpI, CompareStrings(ctx, Nin(instr), StringMatch::kIgnoreCase));
  OP_LONG(kOpStrFind, strfind(ctx));
  OP(kOpStrMatch, strmatch(ctx, Nin(instr)));
  OP_LONG(kOpStrRep, strrep(ctx));
  OP(kOpDeBlank, TrimBlanks(ctx, BlankTrim::kTrailing));
  OP(kOpStrTrim, TrimBlanks(ctx, BlankTrim::kBoth));
  OP(kOpStrTok, strtok(ctx, Nin(instr), Nout(instr)));
  // Class conversions.
  OP(kOpReal, As47(DropImaginaryPart(ctx)));
  OP(kOpDouble, As47(ConvertArgToFloatClass(ctx, 0, false, nullptr)));
  OP(kOpSingle, As47(ConvertArgToFloatClass(ctx, 0, true, nullptr)));
  OP(kOpInt8, As47(ConvertArgToIntegerClass(ctx, 0, 1, false, false)));
  OP(kOpInt16, As47(ConvertArgToIntegerClass(ctx, 0, 2, false, false)));
  OP(kOpInt32, As47(ConvertArgToIntegerClass(ctx, 0, 4, false, false)));
  OP(kOpUint8, As47(ConvertArgToIntegerClass(ctx, 0, 1, true, false)));
  OP(kOpUint16, As47(ConvertArgToIntegerClass(ctx, 0, 2, true, false)));
  OP(kOpUint32, As47(ConvertArgToIntegerClass(ctx, 0, 4, true, false)));
  OP(kOpInt64, As47(ConvertArgToIntegerClass(ctx, 0, 8, false, false)));
  OP(kOpUint64, As47(ConvertArgToIntegerClass(ctx, 0, 8, true, false)));
  OP(kOpLogical, As47(ConvertArgToLogical(ctx, 0)));
  // Variables.
  OP(kOpGlobal, GlobalOp(ctx, instr));
  OP(kOpClear, CountedValuesOnStack(ctx, instr) ? ClearBuiltin(ctx, W(instr, 0)) : kErrIllegal);
  OP(kOpGetVar, GetVarOp(ctx, instr, true));
  OP(kOpSetVar, SetVariable(ctx, W(instr, 0)));
  OP(kOpShowVar, ShowVar(ctx, instr));
  OP(kOpSetShowVar, SetShowVar(ctx, instr));
  OP(kOpInc, IncrementVariable(ctx, W(instr, 0), 1.0));
  OP(kOpDec, IncrementVariable(ctx, W(instr, 0), -1.0));
  OP(kOpClearOp, (ClearVariableSlot(ctx, W(instr, 0)), kOk));
  OP(kOpVar2Struct, PushVariablesStruct(ctx));
  OP(kOpIsDefined, PushIsDefined(ctx, W(instr, 0)));
  OP(kOpNargin, ArgCountOp(ctx, false, W(instr, 0)));
  OP(kOpNargout, ArgCountOp(ctx, true, W(instr, 0)));
  // Function values.
  OP(kOpDeal, DealOp(ctx, W(instr, 0), W(instr, 1)));
  OP(kOpStr2Fun, Str2Fun(ctx, FrameScope(ctx)));
  OP(kOpStr2FunInContext, Str2Fun(ctx, W(instr, 0)));
  OP(kOpFun2Str, Fun2Str(ctx));
  OP(kOpIsFun, IsFun(ctx));
  OP(kOpInline, inline_(ctx, Nin(instr), FrameScope(ctx)));
  OP(kOpExist, exist(ctx, Nin(instr), FrameScope(ctx)));
  OP(kOpAssert, CountedValuesOnStack(ctx, instr) ? OpAssert(ctx, W(instr, 0)) : kErrIllegal);
  // Errors.
  OP(kOpError,
     CountedValuesOnStack(ctx, instr) ? ErrorBuiltin(ctx, W(instr, 0), false) : kErrIllegal);
  OP(kOpWarning,
     CountedValuesOnStack(ctx, instr) ? ErrorBuiltin(ctx, W(instr, 0), true) : kErrIllegal);
  OP(kOpRethrow,
     CountedValuesOnStack(ctx, instr) ? RethrowBuiltin(ctx, W(instr, 0)) : kErrIllegal);
  OP(kOpLastErr, LastErrBuiltin(ctx, W(instr, 0)));
  OP(kOpLastError, LastErrorBuiltin(ctx));
  OP(kOpPushCaughtError, LastErrorStruct(ctx));
  // Calls resolved at run time: they move execution to the callee.
  t[kOpCall] = OpEntry{&OpCallByKey, kOpReloadPc, 0};
  t[kOpFeval] = OpEntry{[](InterpreterContext* ctx, const uint16_t* instr) {
                          return OpFeval(ctx, instr, false);
                        },
                        kOpReloadPc, 0};
  t[kOpBuiltin] = OpEntry{[](InterpreterContext* ctx, const uint16_t* instr) {
                            return OpFeval(ctx, instr, true);
                          },
                          kOpReloadPc, 0};
  t[kOpFevalFreeListArgs] = OpEntry{&OpFevalFreeListArgs, kOpReloadPc, 0};
  t[kOpEval] = OpEntry{&OpEval, kOpReloadPc, 0};
  // Indexing and variable references.
  OP(kOpSubsRef, subsref(ctx));
  OP(kOpSubsAsgn, subsasgn(ctx));
  OP(kOpExtractField, ExtractField(ctx, W(instr, 0)));
  OP(kOpExtractIndField, ExtractIndirectField(ctx));
  OP(kOpExtractMat, extractmat(ctx, W(instr, 0), ColonMask(instr, 1), W(instr, 2)));
  OP(kOpExtractListEl, extractlistel(ctx, W(instr, 0), ColonMask(instr, 1)));
  OP(kOpExtractStructArrayEl,
     ExtractStructArrayElement(ctx, W(instr, 0), ColonMask(instr, 1), W(instr, 2)));
  OP(kOpExtractStructArrayElInd,
     ExtractStructArrayElementByName(ctx, W(instr, 0), ColonMask(instr, 1)));
  OP(kOpGetExprBeg, PushIndexBound(ctx, W(instr, 0), W(instr, 1), W(instr, 2), false));
  OP(kOpGetExprEnd, PushIndexBound(ctx, W(instr, 0), W(instr, 1), W(instr, 2), true));
  OP(kOpMatrixRow, PushRowColNumbers(ctx, W(instr, 0), W(instr, 2), false));
  OP(kOpMatrixCol, PushRowColNumbers(ctx, W(instr, 0), W(instr, 2), true));
  OP(kOpPushVarRefGet, PushVarRefGetOp(ctx, instr));
  OP(kOpPushVarRefSet, PushVariableReference(ctx, W(instr, 0), true));
  OP(kOpGetVarFromRef, getvarfromref(ctx));
  OP(kOpGetVarIndFromRef, getvarindfromref(ctx, W(instr, 0), ColonMask(instr, 1), W(instr, 2)));
  OP(kOpSetVarFromRef, setvarfromref(ctx));
  OP(kOpSetVarIndFromRef, SetVarIndFromRefOp(ctx, instr));
  // These may call a function value or skip the instruction after them.
  for (int32_t op : {kOpExtractMat, kOpGetVarFromRef, kOpGetVarIndFromRef, kOpSetVarIndFromRef}) {
    t[op].flags = kOpReloadPc;
  }
  // These take shared values as they are: stores that take them over, the
  // moves of values on the stack, and calls that bind them to parameters
  // (getvarindfromref when it calls a function value held in a variable;
  // it gives an index of an array copies of shared subscripts itself).
  for (int32_t op : {kOpGetVar, kOpSetVar, kOpSetShowVar, kOpPickN, kOpRollN, kOpDeal, kOpCall,
                     kOpFeval, kOpBuiltin, kOpFevalFreeListArgs, kOpGetVarIndFromRef}) {
    t[op].flags |= kOpSharedInputs;
  }
  // Builtins that read their argument through the readers and write
  // nothing of it: its shape, its class, reductions, find, and the
  // roundings (whose result then goes into a new value).
  for (int32_t op : {kOpNumel, kOpLength, kOpNDims, kOpSize, kOpIsEmpty, kOpClass, kOpSum, kOpProd,
                     kOpMean, kOpDot, kOpFind, kOpRound, kOpFloor, kOpCeil, kOpFix}) {
    t[op].flags |= kOpSharedInputs;
  }
  FillLengths(t);
  return t;
}

#undef OP

const Table kOperationTable = BuildTable();

}  // namespace

const OpEntry& OperationOf(int32_t opcode) { return kOperationTable[opcode]; }

}  // namespace kx
