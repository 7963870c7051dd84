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
#include "engine/core/operation_door.h"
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

// Binds opcodes to functions that take the context and the instruction, work on the value stack
// and return a status. BuildMachine fills the constant kMachine at start-up: first from the doors,
// the rows that also give builtins their names and places, then from the operations that are no
// builtin's, and last with the fixed instruction lengths. The running machine reads it through
// OperationOf and DoorOfOpcode. CheckOperationDoors tests the rules that the door lists must keep,
// which the filling itself does not report on. The helpers above the rows decode operands and
// carry the operations that need more than one call.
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
// Operand words follow the opcode, so operand 0 is instr[1]. CodeWordValue gives the number that a
// word stands for, which is why masks and raw bits are read from instr directly instead.
int W(const uint16_t* instr, int k) { return CodeWordValue(instr[1 + k]); }

// Operations whose first operand word counts their values without the
// table describing it (rolln, clear, assert, error, warning, rethrow): code
// from a dump or an image may name more values than there are.
bool CountedValuesOnStack(InterpreterContext* ctx, const uint16_t* instr) {
  // Asked before the count is used to reach down the stack. The rows that call this answer false
  // with kErrIllegal instead of running their operation.
  return HasStackValues(ctx, W(instr, 0));
}

// Conversions report 47 where their operation says 46, so that a user
// class can define them as methods.
Status As47(Status status) { return status == kErrWrongType ? kErrWrongArgType : status; }

Status MachinePush(InterpreterContext* ctx, double x) { return PushRealScalar(ctx, x); }

// Pushes a 1 by 1 integer array whose element is copied as raw bytes, so `bytes` must point to a
// variable of at least `size` bytes. isUnsigned picks the class and converts nothing: the four
// bytes of -1 read as 4294967295 when it is set.
Status PushIntegerScalar(InterpreterContext* ctx, int32_t size, bool isUnsigned,
                         const void* bytes) {
  void* data = nullptr;
  int32_t dims[2] = {1, 1};
  Status status = AllocIntegerArray(ctx, 2, dims, size, isUnsigned, &data);
  if (status == 0) std::memcpy(data, bytes, size);
  return status;
}

// With `imaginary` the number becomes the imaginary part of a complex single whose real part is
// set to 0. The value arrives as a double and is narrowed, so 0.1 is stored as the float nearest
// to it.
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

// The text lies in the code itself, two words in, behind the opcode and one more word.
// StringOperandLength finds its length in bytes.
Status PushByteStringOperand(InterpreterContext* ctx, const uint16_t* instr) {
  int32_t n = StringOperandLength(instr);
  return PushStringFromBytes(ctx, n, reinterpret_cast<const char*>(instr + 2));
}

// Laid out as the byte string, but with 16-bit units, so n units take 2 * n bytes. The row is
// allocated first and filled in place; a length of 0 leaves an empty row and copies nothing.
Status PushWideStringOperand(InterpreterContext* ctx, const uint16_t* instr) {
  int32_t n = StringOperandLength(instr);
  char16_t* units = nullptr;
  Status status = AllocCharRow(ctx, n, &units);
  if (status == 0 && n > 0) std::memcpy(units, instr + 2, static_cast<size_t>(n) * 2);
  return status;
}

// The bytes begin three words into the instruction, one word later than those of a string. A
// length of 0 or less gives a 0 by 0 array, not a 1 by 0 one, and five bytes give a 1 by 5 uint8
// row.
Status PushByteArrayOperand(InterpreterContext* ctx, const uint16_t* instr) {
  int32_t n = ByteArrayOperandLength(instr);
  int32_t dims[2] = {1, n};
  if (n <= 0) dims[0] = dims[1] = 0;
  void* data = nullptr;
  Status status = AllocIntegerArray(ctx, 2, dims, 1, true, &data);
  if (status == 0 && n > 0) std::memcpy(data, instr + 3, static_cast<size_t>(n));
  return status;
}

// Writes the literal straight from the code to stream 1 and puts nothing on the stack. The
// stream's status is the result of the operation.
Status DispString(InterpreterContext* ctx, const uint16_t* instr) {
  int32_t n = StringOperandLength(instr);
  return StreamWrite(ctx, 1, reinterpret_cast<const char*>(instr + 2), n);
}

// The same for 16-bit units; n counts units, not bytes, and is passed on as such.
Status DispWideString(InterpreterContext* ctx, const uint16_t* instr) {
  int32_t n = StringOperandLength(instr);
  return StreamWriteWide(ctx, 1, reinterpret_cast<const char16_t*>(instr + 2), n);
}

// list2num: the items of the list on top, concatenated horizontally.
Status List2Num(InterpreterContext* ctx) {
  // Cells are taken as well as lists. Opening the container puts its items on the stack in its
  // place, and their number tells the concatenation how many values to join along dimension 2.
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (d.flags != kFlagContainer || (d.aux != kContList && d.aux != kContCell)) {
    return kErrWrongArgType;
  }
  int32_t count = 0;
  Status status = ExplodeTopContainer(ctx, &count);
  if (status != 0) return status;
  return ConcatenateValues(ctx, count, 2);
}

// A value sequence among the operands stands for all its elements, so sequences are opened before
// the values are joined. The number joined can therefore differ from the instruction's operand:
// three operands, one of them a sequence of two, join four values, and an empty sequence makes
// them two.
Status HorzCatOrMakeList(InterpreterContext* ctx, const uint16_t* instr, bool makeList) {
  int count = 0;
  Status status = ExplodeValueSequences(ctx, W(instr, 0), &count);
  if (status != 0) return status;
  return makeList ? makelist(ctx, count) : ConcatenateValues(ctx, count, 2);
}

// getvar shares a value that may be shared; showvar displays a copy.
Status GetVarOp(InterpreterContext* ctx, const uint16_t* instr, bool shared) {
  // An unset variable whose number lies below the frame's varCount gets an error raised from the
  // template with that number, so the report can say which one it was. Without a frame, or for a
  // higher number, the plain kErrUndefVar goes out.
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

// Assigns the top value to variable v and displays it. A void value is dropped and a sequence is
// opened first, so what reaches the assignment at the end is one ordinary value.
Status SetShowVar(InterpreterContext* ctx, const uint16_t* instr) {
  const int32_t v = W(instr, 0);
  const ValueDescriptor top = *DescAt(ctx, 0);
  // Nothing is assigned or shown for a void value, and the variable keeps what it had.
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
      // Rolling k + 1 values by one brings the deepest element left to the top, where it is
      // displayed and consumed. With a, b, c the loop rolls three values and shows a, then rolls
      // two and shows b; c remains for the assignment.
      RollValues(ctx, k + 1, 1);
      status = DisplayValue(ctx, 1);
      if (status != 0) return status;
    }
    // An empty sequence has left nothing on the stack to assign. Going on would store whatever
    // value lies below it.
    if (count == 0) return kOk;
  }
  // The assignment takes the value off the stack, so it is read back from the variable to be
  // displayed under the variable's name.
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

// Restricted code is refused before anything is declared. A kind of 0 declares with scope -1; any
// other kind passes the running function's index as the scope, so the variable is tied to that
// function. Without a frame the scope is -1 as well.
Status GlobalOp(InterpreterContext* ctx, const uint16_t* instr) {
  CallFrame* frame = CurrentFrame(ctx);
  if (frame && frame->restricted) return kErrSecViolationGlobal;
  int32_t kind = W(instr, 1);
  int32_t scope = -1;
  if (kind != 0) scope = frame ? frame->function : -1;
  return DeclareGlobal(ctx, W(instr, 0), scope);
}

// A nonzero flag means that the question comes with an argument of its own, and OpFunctionArgCount
// answers it. With 0 the answer is about the running call and comes from the current frame:
// outputsRequested or inputs.
Status ArgCountOp(InterpreterContext* ctx, bool outputs, int flag) {
  if (flag != 0) return OpFunctionArgCount(ctx, outputs);
  CallFrame* frame = CurrentFrame(ctx);
  int32_t count = 0;
  // The top level is no call with arguments, so it keeps the count of 0, as does a machine without
  // a frame.
  if (frame && frame->returnArea != kAreaTopLevelEnd) {
    count = outputs ? frame->outputsRequested : frame->inputs;
  }
  // A negative count in the frame is reported as 0.
  return PushRealScalar(ctx, count < 0 ? 0 : count);
}

// Hands n inputs out as m outputs. One input is repeated; otherwise the surplus is popped from the
// top and the rest turned round. Inputs a, b, c with m = 2 lose c, and reversing a, b leaves b, a,
// so the first output ends on top.
Status DealOp(InterpreterContext* ctx, int n, int m) {
  // A negative m asks for what there is: void when there is no input, otherwise a single output.
  if (m < 0) {
    if (n == 0) return PushVoid(ctx);
    m = 1;
  }
  if (n == 1) {
    if (m == 0) {
      PopValues(ctx, 1);
      return kOk;
    }
    // The input itself serves as one output, so m - 1 copies are made: two for m = 3 and none for
    // m = 1.
    for (int k = 1; k < m; ++k) {
      Status status = PickValues(ctx, 0, 1);
      if (status != 0) return status;
    }
    return kOk;
  }
  // Only a single input is repeated. With none, or with two and more, each output needs an input
  // of its own.
  if (n < m) return kErrTooManyArgout;
  PopValues(ctx, n - m);
  ReverseValues(ctx, m);
  return kOk;
}

// Builds a function reference from the text on top. Its bytes are the name's length (2), the scope
// (2), the name, a NUL and, for restricted code, one mark byte. The name "sin" thus takes 3 + 5 =
// 8 bytes, or 9 with the mark. Names longer than 65535 bytes are refused because the length would
// not fit its field.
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
  // A scope of -1, which FrameScope gives when there is no frame, is stored as 0xffff.
  StoreU16(p + 2, static_cast<uint16_t>(scope));
  std::memcpy(p + 4, text, n);
  p[4 + n] = 0;
  if (restricted) p[5 + n] = kFunctionReferenceRestrictedMark;
  // The text lies below the new reference and is removed only now that its bytes have been copied.
  return DropBelowResults(ctx, 1, 1);
}

// Gives the text of an inline function or the name in a reference. Both are read where they lie
// inside the value, so that value has to stay on the stack until the string has been pushed above
// it.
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
    // An inline function without text is treated as a wrong type, not as an empty string.
    if (length < 1) return kErrWrongType;
  } else {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(DataAt(ctx, 0));
    length = LoadU16(p);
    // The stored length is compared with the block's real size before the name is read. A block of
    // one cell has 8 bytes, and 5 of them go to the length, the scope and the NUL, so it can hold
    // a name of up to 3 bytes.
    if (int64_t{length} + 5 > int64_t{d.cells} * 8) return kErrWrongType;
    text = reinterpret_cast<const char*>(p + 4);
  }
  Status status = PushStringFromBytes(ctx, length, text);
  if (status != 0) return status;
  // Leaves the string alone on the stack by removing the function value beneath it.
  return DropBelowResults(ctx, 1, 1);
}

Status IsFun(InterpreterContext* ctx) {
  // Copied because the value is popped before the answer is pushed.
  const ValueDescriptor d = *DescAt(ctx, 0);
  bool fun = d.flags == kFlagTypedBlock &&
             (d.aux == kBlockInline || d.aux == kBlockFunctionReference);
  PopValues(ctx, 1);
  return PushLogicalScalar(ctx, fun ? 1 : 0);
}

// The scope handed to the operations that make functions or look them up by name; -1 when nothing
// runs.
int32_t FrameScope(InterpreterContext* ctx) {
  CallFrame* frame = CurrentFrame(ctx);
  return frame ? frame->scope : -1;
}

Status InfoOp(InterpreterContext* ctx) { return PushStringFromBytes(ctx, -1, kVersionText); }

// The colon mask operand of an indexing instruction (16 bits).
int32_t ColonMask(const uint16_t* instr, int k) { return instr[1 + k]; }

// What GetVarOp does for values, done for references: the variable is about to be read, so an
// unset one is reported here in the same way. References made for storing go to
// PushVariableReference directly with `true` and skip this step.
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
  // This instruction is three words long, so instr[3] is the next opcode and instr + 4 lies just
  // after it. Saving that place makes the run pass over a setvarfromref; with any other opcode
  // next, the run goes on as usual. The loop takes the saved place up because the entry carries
  // kOpReloadPc.
  if (status == 0 && CodeWordValue(instr[3]) == kOpSetVarFromRef) SaveCodeOffset(ctx, instr + 4);
  return status;
}

using Table = std::array<OpEntry, kOpcodeCount>;

// The doors of the inline builtins whose operations this file binds: their
// kernels lie in the machine's own files and in the text and array parts.
// A row gives the name, its place, the argument counts and what the
// operation does; DOOR_LONG marks the ones that can run long (their kernels
// ask for the break key), DOOR_SHARED the ones that read their arguments
// through the readers and write nothing of them: shape, class, reductions,
// find and the roundings (whose result then goes into a new value). ALIAS
// gives a second name to the opcode of the door above it.
#define DOOR_ROW(name, code, place, in, out, use, flags, body)       \
  Door(                                                              \
      name, code, place, in, out,                                    \
      [](InterpreterContext* ctx, const uint16_t* instr) -> Status { \
        (void)ctx;                                                   \
        (void)instr;                                                 \
        return body;                                                 \
      },                                                             \
      use, flags)
// `body` is an expression that yields a Status. The lambda around it captures nothing, which lets
// it become a plain function pointer, so ctx and instr are the local names a body can use.
#define DOOR(name, code, place, in, out, body) \
  DOOR_ROW(name, code, place, in, out, RestrictedUse::kQuick, kOpPlain, body)
// kLong makes BindDoors route the opcode through RunLongDoor instead of binding the body directly.
#define DOOR_LONG(name, code, place, in, out, body) \
  DOOR_ROW(name, code, place, in, out, RestrictedUse::kLong, kOpPlain, body)
// The flag promises that the body does not write to its arguments. On an operation that changes
// them in place, the change would also reach the other holders of a shared value.
#define DOOR_SHARED(name, code, place, in, out, body) \
  DOOR_ROW(name, code, place, in, out, RestrictedUse::kQuick, kOpSharedInputs, body)
// Without a function the row only adds a name. BindDoors passes over it, and CheckOperationDoors
// demands that another row supply the function for the opcode.
#define ALIAS(name, code, place, in, out) Door(name, code, place, in, out, nullptr)

// A row reads: name, opcode, place, inputs, outputs, body. Places need not rise from row to row,
// but over all the sets together they must be unique and leave no gap, so a new builtin takes the
// next free one. constinit makes the rows part of constant initialisation, so they are complete
// before kMachine is built from them at start-up.
constinit const OperationDoor kCoreDoors[] = {
    // Constants and literals.
    DOOR("i", kOpPushJ, 96, 0, 1, PushComplexScalar(ctx, 0, 1)),
    ALIAS("j", kOpPushJ, 138, 0, 1),
    DOOR("pi", kOpPushPi, 191, 0, 1, MachinePush(ctx, 3.141592653589793)),
    DOOR("goldenratio", kOpPushGoldenRatio, 93, 0, 1, MachinePush(ctx, (std::sqrt(5.0) + 1) * 0.5)),
    DOOR("inf", kOpPushInf, 99, CountRange(0, 17), 1,
         PushFloatConstant(ctx, FloatConstant::kInf, Nin(instr))),
    ALIAS("Inf", kOpPushInf, 100, CountRange(0, 17), 1),
    DOOR("nan", kOpPushNan, 171, CountRange(0, 17), 1,
         PushFloatConstant(ctx, FloatConstant::kNan, Nin(instr))),
    ALIAS("NaN", kOpPushNan, 172, CountRange(0, 17), 1),
    DOOR("realmin", kOpRealmin, 202, CountRange(0, 17), 1,
         PushFloatConstant(ctx, FloatConstant::kRealmin, Nin(instr))),
    DOOR("realmax", kOpRealmax, 201, CountRange(0, 17), 1,
         PushFloatConstant(ctx, FloatConstant::kRealmax, Nin(instr))),
    DOOR("flintmax", kOpFlintmax, 77, CountRange(0, 1), 1,
         PushFloatConstant(ctx, FloatConstant::kFlintmax, Nin(instr))),
    DOOR("eps", kOpEps, 57, CountRange(0, 1), 1, eps(ctx, Nin(instr))),
    DOOR("null", kOpNull, 182, 0, 1, PushNull(ctx)),
    DOOR("true", kOpPushTrue, 265, CountRange(0, 16), 1,
         BuildLogicalArray(ctx, Nin(instr), LogicalFill::kTrue)),
    DOOR("false", kOpPushFalse, 65, CountRange(0, 16), 1,
         BuildLogicalArray(ctx, Nin(instr), LogicalFill::kFalse)),
    DOOR("info", kOpInfo, 102, 0, 1, InfoOp(ctx)),
    // Display.
    DOOR("disp", kOpShow, 54, NamedCountAtLeast(0), 0, disp(ctx, Nin(instr), Nout(instr))),
    DOOR("format", kOpFormat, 82, CountRange(0, 2), 0, format(ctx, Nin(instr), Nout(instr))),
    DOOR("rat", kOpRat, 197, NamedCountAtLeast(0), CountRange(1, 2),
         rat(ctx, Nin(instr), Nout(instr))),
    DOOR("sprintf", kOpSprintf, 231, NamedCountAtLeast(0), 1,
         sprintf(ctx, Nin(instr), Nout(instr))),
    DOOR("fprintf", kOpFprintf, 83, NamedCountAtLeast(0), CountRange(0, 1),
         fprintf(ctx, Nin(instr), Nout(instr))),
    DOOR("redirect", kOpRedirect, 205, CountRange(0, 3), CountRange(0, 1),
         redirect(ctx, Nin(instr), Nout(instr))),
    // Formatted input, binary data and stream control.
    DOOR_LONG("sscanf", kOpSscanf, 235, 2, CountRange(1, 3), sscanf(ctx, Nin(instr), Nout(instr))),
    DOOR_LONG("fscanf", kOpFscanf, 86, CountRange(1, 2), CountRange(1, 2),
              fscanf(ctx, Nin(instr), Nout(instr))),
    DOOR_LONG("fgetl", kOpFgetl, 70, CountRange(1, 2), 1,
              ReadTextLine(ctx, Nin(instr), Nout(instr), true)),
    DOOR_LONG("fgets", kOpFgets, 71, CountRange(1, 2), 1,
              ReadTextLine(ctx, Nin(instr), Nout(instr), false)),
    DOOR_LONG("fread", kOpFread, 84, CountRange(1, 3), CountRange(0, 2),
              ReadBinaryData(ctx, Nin(instr), Nout(instr), BinaryReadSource::kStream)),
    DOOR("sread", kOpSread, 234, CountRange(1, 3), CountRange(0, 2),
         ReadBinaryData(ctx, Nin(instr), Nout(instr), BinaryReadSource::kValue)),
    DOOR("fwrite", kOpFwrite, 90, CountRange(2, 3), 1,
         WriteBinaryData(ctx, Nin(instr), Nout(instr), BinaryWriteTarget::kStream)),
    DOOR("swrite", kOpSwrite, 256, CountRange(1, 2), 1,
         WriteBinaryData(ctx, Nin(instr), Nout(instr), BinaryWriteTarget::kCharRow)),
    DOOR("bwrite", kOpBwrite, 21, CountRange(1, 2), 1,
         WriteBinaryData(ctx, Nin(instr), Nout(instr), BinaryWriteTarget::kByteRow)),
    DOOR("fclose", kOpFclose, 66, 1, 0, fclose(ctx, Nin(instr), Nout(instr))),
    DOOR("fflush", kOpFflush, 69, 1, 0, fflush(ctx, Nin(instr), Nout(instr))),
    DOOR("fseek", kOpFseek, 87, CountRange(2, 3), CountRange(0, 1),
         SeekStream(ctx, Nin(instr), Nout(instr))),
    DOOR("frewind", kOpFrewind, 85, 1, 0, SeekStream(ctx, Nin(instr), 0)),
    DOOR("ftell", kOpFtell, 88, 1, 1, ftell(ctx, Nin(instr), Nout(instr))),
    DOOR("feof", kOpFeof, 67, 1, 1, feof(ctx, Nin(instr), Nout(instr))),
    DOOR("clc", kOpClc, 29, CountRange(0, 1), 0, clc(ctx, Nin(instr), Nout(instr))),
    // Construction and lists.
    DOOR("horzcat", kOpHorzCat, 95, CountAtLeast(0), 1, HorzCatOrMakeList(ctx, instr, false)),
    DOOR("vertcat", kOpVertCat, 277, CountAtLeast(0), 1, ConcatenateValues(ctx, Nin(instr), 1)),
    DOOR("cat", kOpCat, 23, CountAtLeast(1), 1, ConcatenateValues(ctx, Nin(instr), -1)),
    DOOR("list2num", kOpList2Num, 148, 1, 1, List2Num(ctx)),
    // Lists, structures and cells.
    DOOR("num2list", kOpNum2List, 184, CountRange(1, 2), 1, num2list(ctx, Nin(instr))),
    DOOR("num2cell", kOpNum2Cell, 183, CountRange(1, 2), 1, num2cell(ctx, Nin(instr))),
    DOOR("islist", kOpIsList, 123, 1, 1, islist(ctx)),
    DOOR("iscell", kOpIsCell, 112, 1, 1, iscell(ctx)),
    DOOR("replist", kOpRepList, 207, 2, 1, replist(ctx)),
    DOOR("struct", kOpStruct, 245, NamedCountAtLeast(0), 1, struct_(ctx, Nin(instr))),
    DOOR("structarray", kOpStructArray, 247, NamedCountAtLeast(0), 1, structarray(ctx, Nin(instr))),
    DOOR("struct2cell", kOpStruct2Cell, 246, 1, 1, struct2cell(ctx)),
    DOOR("cell2struct", kOpCell2Struct, 27, CountRange(2, 3), 1, cell2struct(ctx, Nin(instr))),
    DOOR("isstruct", kOpIsStruct, 136, 1, 1, isstruct(ctx)),
    DOOR("isfield", kOpIsField, 119, 2, 1, isfield(ctx)),
    DOOR("getfield", kOpGetField, 92, 2, 1, getfield(ctx)),
    DOOR("setfield", kOpSetField, 220, 3, 1, setfield(ctx)),
    DOOR("rmfield", kOpRmField, 211, 2, 1, rmfield(ctx)),
    DOOR("fieldnames", kOpFieldName, 72, 1, 1, fieldnames(ctx)),
    DOOR("orderfields", kOpOrderFields, 188, CountRange(1, 2), CountRange(1, 2),
         orderfields(ctx, Nin(instr), Nout(instr))),
    DOOR("structmerge", kOpStructMerge, 248, 2, 1, structmerge(ctx)),
    DOOR("join", kOpJoin, 139, CountAtLeast(0), 1, join(ctx, Nin(instr))),
    DOOR("cell", kOpCell, 26, CountRange(1, 16), 1, cell(ctx, Nin(instr))),
    DOOR("zeros", kOpZeros, 280, CountRange(1, 16), 1,
         BuildConstantArray(ctx, ConstantFill::kZeros, Nin(instr))),
    DOOR("ones", kOpOnes, 186, CountRange(1, 16), 1,
         BuildConstantArray(ctx, ConstantFill::kOnes, Nin(instr))),
    DOOR("eye", kOpEye, 64, CountRange(1, 3), 1,
         BuildConstantArray(ctx, ConstantFill::kEye, Nin(instr))),
    DOOR("rand", kOpRand, 194, CountRange(0, 16), 1,
         DrawRandomArray(ctx, RandomDistribution::kUniform, Nin(instr))),
    DOOR("randn", kOpRandn, 196, CountRange(0, 16), 1,
         DrawRandomArray(ctx, RandomDistribution::kNormal, Nin(instr))),
    DOOR("randi", kOpRandi, 195, CountRange(1, 16), 1, randi(ctx, Nin(instr))),
    DOOR("rng", kOpRng, 212, CountRange(0, 2), CountRange(0, 1), rng(ctx, Nin(instr), Nout(instr))),
    DOOR_LONG("magic", kOpMagic, 157, 1, 1, magic(ctx)),
    DOOR("colon", kOpColon, 31, CountRange(2, 3), 1, colon(ctx, Nin(instr))),
    DOOR_LONG("sub2ind", kOpSub2Ind, 249, CountAtLeast(0), 1, sub2ind(ctx, Nin(instr))),
    DOOR_LONG("ind2sub", kOpInd2Sub, 98, 2, CountRange(1, 16), ind2sub(ctx, Nout(instr))),
    DOOR_LONG("repmat", kOpRepMat, 208, CountRange(2, 3), 1, repmat(ctx, Nin(instr))),
    DOOR_LONG("ndgrid", kOpNdGrid, 175, CountRange(1, 16), CountRange(1, 16),
              BuildGrid(ctx, Nin(instr), Nout(instr), GridKind::kNdgrid)),
    DOOR_LONG("meshgrid", kOpMeshGrid, 161, CountRange(1, 2), CountRange(1, 2),
              BuildGrid(ctx, Nin(instr), Nout(instr), GridKind::kMeshgrid)),
    DOOR("linspace", kOpLinSpace, 147, CountRange(2, 3), 1,
         BuildSpacedVector(ctx, Nin(instr), Spacing::kLinear)),
    DOOR("logspace", kOpLogSpace, 154, CountRange(2, 3), 1,
         BuildSpacedVector(ctx, Nin(instr), Spacing::kLogarithmic)),
    // Shape.
    DOOR_SHARED("ndims", kOpNDims, 178, 1, 1, ndims(ctx)),
    DOOR_SHARED("size", kOpSize, 228, CountRange(1, 2), CountRange(1, 16),
                size(ctx, Nin(instr), Nout(instr))),
    DOOR_SHARED("length", kOpLength, 146, 1, 1, PushLengthOrNumel(ctx, CountKind::kLength)),
    DOOR_SHARED("numel", kOpNumel, 185, 1, 1, PushLengthOrNumel(ctx, CountKind::kNumel)),
    DOOR("reshape", kOpReshape, 209, CountRange(1, 17), 1, ReshapeArray(ctx, Nin(instr))),
    DOOR("squeeze", kOpSqueeze, 233, 1, 1, Squeeze(ctx)),
    DOOR_LONG("permute", kOpPermute, 189, 2, 1, PermuteDims(ctx, PermuteDirection::kForward)),
    DOOR_LONG("ipermute", kOpIPermute, 110, 2, 1, PermuteDims(ctx, PermuteDirection::kInverse)),
    DOOR("transpose", kOpTranspose, 261, 1, 1, TransposeArray(ctx)),
    DOOR("ctranspose", kOpCTranspose, 44, 1, 1,
         [&] {
           // Only numbers have conjugates: cells, structure arrays and the other
           // arrays are transposed and left as they are.
           Status status = TransposeArray(ctx);
           // Read after the transposition, so this describes the result and not the argument.
           const ValueDescriptor d = *DescAt(ctx, 0);
           // Real plain doubles are left out as well: each is its own conjugate, so the extra pass
           // would change nothing.
           const bool numeric = d.flags == kFlagComplex ||
                                (d.flags == kFlagTypedBlock && d.aux == kBlockNumericArray);
           // conj runs only on a result that exists; a failed transposition passes its own status
           // on.
           return status == 0 && numeric ? conj(ctx) : status;
         }()),
    DOOR("fliplr", kOpFlipLr, 79, 1, 1, fliplr(ctx)),
    DOOR("flipud", kOpFlipUd, 80, 1, 1, FlipAlongDim(ctx, FlipKind::kFlipud)),
    DOOR("flipdim", kOpFlipDim, 78, 2, 1, FlipAlongDim(ctx, FlipKind::kFlipdim)),
    DOOR("rot90", kOpRot90, 213, CountRange(1, 2), 1, rot90(ctx, Nin(instr))),
    DOOR_LONG("diag", kOpDiag, 52, CountRange(1, 2), 1, diag(ctx, Nin(instr))),
    DOOR("tril", kOpTril, 262, CountRange(1, 2), 1,
         ExtractTriangle(ctx, Nin(instr), Triangle::kLower)),
    DOOR("triu", kOpTriu, 263, CountRange(1, 2), 1,
         ExtractTriangle(ctx, Nin(instr), Triangle::kUpper)),
    // Elementwise.
    DOOR("uplus", kOpUPlus, 274, 1, 1, uplus(ctx)),
    DOOR("uminus", kOpUMinus, 270, 1, 1, uminus(ctx)),
    DOOR("conj", kOpConj, 33, 1, 1, conj(ctx)),
    DOOR("complex", kOpComplex, 32, 2, 1, complex(ctx)),
    DOOR("imag", kOpImag, 97, 1, 1, imag(ctx)),
    DOOR("abs", kOpAbs, 0, 1, 1, abs(ctx)),
    DOOR("angle", kOpAngle, 10, 1, 1, angle(ctx)),
    DOOR("sign", kOpSign, 223, 1, 1, sign(ctx)),
    DOOR_SHARED("fix", kOpFix, 76, 1, 1, RoundElementwise(ctx, Rounding::kFix)),
    DOOR_SHARED("floor", kOpFloor, 81, 1, 1, RoundElementwise(ctx, Rounding::kFloor)),
    DOOR_SHARED("ceil", kOpCeil, 25, 1, 1, RoundElementwise(ctx, Rounding::kCeil)),
    DOOR_SHARED("round", kOpRound, 214, 1, 1, RoundElementwise(ctx, Rounding::kRound)),
    DOOR_LONG("roundn", kOpRoundN, 215, 2, 1, roundn(ctx)),
    DOOR("exp", kOpExp, 62, 1, 1, ApplyExpLogSqrt(ctx, ExpLogFunction::kExp)),
    DOOR("expm1", kOpExpm1, 63, 1, 1, ApplyExpLogSqrt(ctx, ExpLogFunction::kExpm1)),
    DOOR("log", kOpLog, 149, 1, 1, ApplyExpLogSqrt(ctx, ExpLogFunction::kLog)),
    DOOR("log10", kOpLog10, 150, 1, 1, ApplyExpLogSqrt(ctx, ExpLogFunction::kLog10)),
    DOOR("log1p", kOpLog1p, 151, 1, 1, ApplyExpLogSqrt(ctx, ExpLogFunction::kLog1p)),
    DOOR("log2", kOpLog2, 152, 1, 1, ApplyExpLogSqrt(ctx, ExpLogFunction::kLog2)),
    DOOR("sqrt", kOpSqrt, 232, 1, 1, ApplyExpLogSqrt(ctx, ExpLogFunction::kSqrt)),
    DOOR("reallog", kOpRealLog, 200, 1, 1, ApplyRealLogSqrt(ctx, RealOnlyFunction::kRealLog)),
    DOOR("realsqrt", kOpRealSqrt, 204, 1, 1, ApplyRealLogSqrt(ctx, RealOnlyFunction::kRealSqrt)),
    DOOR("atan2", kOpAtan2, 18, 2, 1, atan2(ctx)),
    DOOR("not", kOpNot, 181, 1, 1, not_(ctx)),
    DOOR("sin", kOpSin, 224, 1, 1, ApplyTrigFunction(ctx, TrigFunction::kSin)),
    DOOR("cos", kOpCos, 36, 1, 1, ApplyTrigFunction(ctx, TrigFunction::kCos)),
    DOOR("tan", kOpTan, 257, 1, 1, ApplyTrigFunction(ctx, TrigFunction::kTan)),
    DOOR("sec", kOpSec, 217, 1, 1, ApplyTrigFunction(ctx, TrigFunction::kSec)),
    DOOR("csc", kOpCsc, 42, 1, 1, ApplyTrigFunction(ctx, TrigFunction::kCsc)),
    DOOR("cot", kOpCot, 38, 1, 1, ApplyTrigFunction(ctx, TrigFunction::kCot)),
    DOOR("asin", kOpAsin, 14, 1, 1, ApplyTrigFunction(ctx, TrigFunction::kAsin)),
    DOOR("acos", kOpAcos, 1, 1, 1, ApplyTrigFunction(ctx, TrigFunction::kAcos)),
    DOOR("atan", kOpAtan, 17, 1, 1, ApplyTrigFunction(ctx, TrigFunction::kAtan)),
    DOOR("asec", kOpAsec, 12, 1, 1, ApplyTrigFunction(ctx, TrigFunction::kAsec)),
    DOOR("acsc", kOpAcsc, 5, 1, 1, ApplyTrigFunction(ctx, TrigFunction::kAcsc)),
    DOOR("acot", kOpAcot, 3, 1, 1, ApplyTrigFunction(ctx, TrigFunction::kAcot)),
    DOOR("sinc", kOpSinc, 225, 1, 1, ApplyTrigFunction(ctx, TrigFunction::kSinc)),
    DOOR("sinh", kOpSinh, 227, 1, 1, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kSinh)),
    DOOR("cosh", kOpCosh, 37, 1, 1, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kCosh)),
    DOOR("tanh", kOpTanh, 258, 1, 1, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kTanh)),
    DOOR("sech", kOpSech, 218, 1, 1, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kSech)),
    DOOR("csch", kOpCsch, 43, 1, 1, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kCsch)),
    DOOR("coth", kOpCoth, 39, 1, 1, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kCoth)),
    DOOR("asinh", kOpAsinh, 15, 1, 1, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAsinh)),
    DOOR("acosh", kOpAcosh, 2, 1, 1, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAcosh)),
    DOOR("atanh", kOpAtanh, 19, 1, 1, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAtanh)),
    DOOR("asech", kOpAsech, 13, 1, 1, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAsech)),
    DOOR("acsch", kOpAcsch, 6, 1, 1, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAcsch)),
    DOOR("acoth", kOpAcoth, 4, 1, 1, ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAcoth)),
    // Reductions.
    DOOR_LONG("det", kOpDet, 51, 1, 1, det(ctx)),
    DOOR("diff", kOpDiff, 53, CountRange(1, 3), 1, diff(ctx, Nin(instr))),
    DOOR_LONG("kron", kOpKron, 140, 2, 1, kron(ctx)),
    DOOR("any", kOpAny, 11, CountRange(1, 2), 1, TestAnyAll(ctx, AnyAllTest::kAny, Nin(instr))),
    DOOR("all", kOpAll, 8, CountRange(1, 2), 1, TestAnyAll(ctx, AnyAllTest::kAll, Nin(instr))),
    DOOR("min", kOpMin, 163, CountRange(1, 3), CountRange(1, 2),
         ComputeMinMax(ctx, Nin(instr), Extremum::kMin, Nout(instr))),
    DOOR("max", kOpMax, 158, CountRange(1, 3), CountRange(1, 2),
         ComputeMinMax(ctx, Nin(instr), Extremum::kMax, Nout(instr))),
    DOOR_SHARED("find", kOpFind, 74, CountRange(1, 3), CountRange(1, 3),
                find(ctx, Nin(instr), Nout(instr))),
    // Sorting and sets.
    DOOR("sort", kOpSort, 230, CountRange(1, 3), CountRange(0, 2),
         sort(ctx, Nin(instr), Nout(instr))),
    DOOR_LONG("unique", kOpUnique, 272, 1, CountRange(1, 3), unique(ctx, Nout(instr))),
    DOOR_LONG("union", kOpUnion, 271, 2, CountRange(1, 3), union_(ctx, Nout(instr))),
    DOOR_LONG("intersect", kOpIntersect, 109, 2, CountRange(1, 3), intersect(ctx, Nout(instr))),
    DOOR_LONG("setdiff", kOpSetDiff, 219, 2, CountRange(1, 3), setdiff(ctx, Nout(instr))),
    DOOR_LONG("setxor", kOpSetXor, 222, 2, CountRange(1, 3), setxor(ctx, Nout(instr))),
    DOOR_LONG("ismember", kOpIsMember, 125, 2, CountRange(1, 2), ismember(ctx, Nout(instr))),
    // Arithmetic.
    DOOR("plus", kOpPlus, 190, 2, 1, ElementwiseBinaryOp(ctx, BinaryOp::kPlus)),
    DOOR("minus", kOpMinus, 164, 2, 1, ElementwiseBinaryOp(ctx, BinaryOp::kMinus)),
    DOOR("times", kOpTimes, 259, 2, 1, ElementwiseBinaryOp(ctx, BinaryOp::kTimes)),
    DOOR("rdivide", kOpRDivide, 198, 2, 1, ElementwiseBinaryOp(ctx, BinaryOp::kRDivide)),
    DOOR("ldivide", kOpLDivide, 144, 2, 1, ElementwiseBinaryOp(ctx, BinaryOp::kLDivide)),
    DOOR("rem", kOpRem, 206, 2, 1, ElementwiseBinaryOp(ctx, BinaryOp::kRem)),
    DOOR("mod", kOpMod, 166, 2, 1, ElementwiseBinaryOp(ctx, BinaryOp::kMod)),
    DOOR("power", kOpPower, 192, 2, 1, ElementwiseBinaryOp(ctx, BinaryOp::kPower)),
    DOOR("realpow", kOpRealPow, 203, 2, 1, ElementwiseBinaryOp(ctx, BinaryOp::kRealPow)),
    DOOR_LONG("mtimes", kOpMTimes, 170, 2, 1, mtimes(ctx)),
    DOOR_LONG("mrdivide", kOpMRDivide, 169, 2, 1, mrdivide(ctx)),
    DOOR_LONG("mldivide", kOpMLDivide, 165, 2, 1, mldivide(ctx)),
    DOOR_LONG("mpower", kOpMPower, 168, 2, 1, mpower(ctx)),
    DOOR_LONG("inv", kOpInv, 104, 1, 1, inv(ctx)),
    DOOR_LONG("conv", kOpConv, 34, CountRange(2, 3), 1, conv(ctx, Nin(instr))),
    DOOR_LONG("conv2", kOpConv2, 35, CountRange(2, 3), 1, conv2(ctx, Nin(instr))),
    DOOR_LONG("deconv", kOpDeconv, 50, 2, CountRange(1, 2), deconv(ctx, Nout(instr))),
    DOOR_LONG("filter", kOpFilter, 73, CountRange(3, 5), CountRange(1, 2),
              filter(ctx, Nin(instr), Nout(instr))),
    DOOR("addpol", kOpAddPol, 7, 2, 1, addpol(ctx)),
    // Comparisons and logic.
    DOOR("eq", kOpEq, 58, 2, 1, CompareElementwise(ctx, Comparison::kEq)),
    DOOR("ne", kOpNe, 179, 2, 1, CompareElementwise(ctx, Comparison::kNe)),
    DOOR("lt", kOpLt, 156, 2, 1, CompareElementwise(ctx, Comparison::kLt)),
    DOOR("gt", kOpGt, 94, 2, 1, CompareElementwise(ctx, Comparison::kGt)),
    DOOR("le", kOpLe, 145, 2, 1, CompareElementwise(ctx, Comparison::kLe)),
    DOOR("ge", kOpGe, 91, 2, 1, CompareElementwise(ctx, Comparison::kGe)),
    DOOR("and", kOpAnd, 9, 2, 1, CombineLogical(ctx, LogicalOp::kAnd)),
    DOOR("or", kOpOr, 187, 2, 1, CombineLogical(ctx, LogicalOp::kOr)),
    DOOR("xor", kOpXor, 279, 2, 1, CombineLogical(ctx, LogicalOp::kXor)),
    DOOR("same", kOpSame, 216, 2, 1, TestSameValue(ctx, SameTest::kSame)),
    DOOR("unsame", kOpUnSame, 273, 2, 1, TestSameValue(ctx, SameTest::kUnsame)),
    DOOR("isequal", kOpIsEqual, 118, CountAtLeast(1), 1, isequal(ctx, Nin(instr))),
    // Tests and classes.
    DOOR("ischar", kOpIsChar, 113, 1, 1, ischar(ctx)),
    DOOR("isnumeric", kOpIsNumeric, 128, 1, 1, isnumeric(ctx)),
    DOOR("isfloat", kOpIsFloat, 129, 1, 1, isfloat(ctx)),
    DOOR("isinteger", kOpIsInteger, 130, 1, 1, isinteger(ctx)),
    DOOR("isscalar", kOpIsScalar, 134, 1, 1, isscalar(ctx)),
    DOOR("isvector", kOpIsVector, 137, 1, 1, TestArrayShape(ctx, ShapeTest::kVector)),
    DOOR("iscolumn", kOpIsColumn, 114, 1, 1, TestArrayShape(ctx, ShapeTest::kColumn)),
    DOOR("isrow", kOpIsRow, 133, 1, 1, TestArrayShape(ctx, ShapeTest::kRow)),
    DOOR("ismatrix", kOpIsMatrix, 131, 1, 1, TestArrayShape(ctx, ShapeTest::kMatrix)),
    DOOR_SHARED("isempty", kOpIsEmpty, 117, 1, 1, isempty(ctx)),
    DOOR("islogical", kOpIsLogical, 124, 1, 1, islogical(ctx)),
    DOOR("isfinite", kOpIsFinite, 75, 1, 1, TestFloatClass(ctx, FloatClassTest::kFinite)),
    DOOR("isinf", kOpIsInf, 121, 1, 1, TestFloatClass(ctx, FloatClassTest::kInf)),
    DOOR("isnan", kOpIsNan, 126, 1, 1, TestFloatClass(ctx, FloatClassTest::kNan)),
    DOOR_SHARED("class", kOpClass, 28, CountAtLeast(1), 1, class_(ctx, Nin(instr))),
    DOOR("isobject", kOpIsObject, 132, 1, 1, isobject(ctx)),
    DOOR("isa", kOpIsA, 111, 2, 1, isa(ctx)),
    DOOR("methods", kOpMethods, 162, 1, CountRange(0, 1), methods(ctx, Nout(instr))),
    DOOR("superclasses", kOpSuperClasses, 253, 1, 1, superclasses(ctx)),
    DOOR("inferiorto", kOpInferiorTo, 101, CountAtLeast(0), 0,
         DeclareClassPrecedence(ctx, Nin(instr), false)),
    DOOR("superiorto", kOpSuperiorTo, 254, CountAtLeast(0), 0,
         DeclareClassPrecedence(ctx, Nin(instr), true)),
    DOOR("isnull", kOpIsNull, 127, 1, 1, isnull(ctx)),
    DOOR("swapbytes", kOpSwapBytes, 255, 1, 1, swapbytes(ctx)),
    DOOR("cast", kOpCast, 22, 2, 1, ConvertNumericClass(ctx, NumericConversion::kCast)),
    DOOR("typecast", kOpTypeCast, 264, 2, 1,
         ConvertNumericClass(ctx, NumericConversion::kTypecast)),
    DOOR("setstr", kOpSetStr, 221, 1, 1, ConvertToChar(ctx, 1)),
    DOOR("char", kOpChar, 24, CountAtLeast(0), 1, ConvertToChar(ctx, Nin(instr))),
    // Text.
    DOOR("isletter", kOpIsLetter, 122, 1, 1, TestCharClass(ctx, CharClassTest::kLetter)),
    DOOR("isdigit", kOpIsDigit, 116, 1, 1, TestCharClass(ctx, CharClassTest::kDigit)),
    DOOR("isspace", kOpIsSpace, 135, 1, 1, TestCharClass(ctx, CharClassTest::kSpace)),
    DOOR("upper", kOpUpper, 275, 1, 1, ConvertCase(ctx, LetterCase::kUpper)),
    DOOR("lower", kOpLower, 155, 1, 1, ConvertCase(ctx, LetterCase::kLower)),
    DOOR("strcmp", kOpStrCmp, 238, CountRange(2, 3), 1,
         CompareStrings(ctx, Nin(instr), StringMatch::kExact)),
    DOOR("strcmpi", kOpStrCmpI, 239, CountRange(2, 3), 1,
         CompareStrings(ctx, Nin(instr), StringMatch::kIgnoreCase)),
    DOOR_LONG("strfind", kOpStrFind, 240, 2, 1, strfind(ctx)),
    DOOR("strmatch", kOpStrMatch, 241, CountRange(2, 3), 1, strmatch(ctx, Nin(instr))),
    DOOR_LONG("strrep", kOpStrRep, 242, 3, 1, strrep(ctx)),
    DOOR("deblank", kOpDeBlank, 49, 1, 1, TrimBlanks(ctx, BlankTrim::kTrailing)),
    DOOR("strtrim", kOpStrTrim, 244, 1, 1, TrimBlanks(ctx, BlankTrim::kBoth)),
    DOOR("strtok", kOpStrTok, 243, CountRange(1, 2), CountRange(1, 2),
         strtok(ctx, Nin(instr), Nout(instr))),
    // Class conversions.
    DOOR("real", kOpReal, 199, 1, 1, As47(DropImaginaryPart(ctx))),
    DOOR("double", kOpDouble, 56, 1, 1, As47(ConvertArgToFloatClass(ctx, 0, false, nullptr))),
    DOOR("single", kOpSingle, 226, 1, 1, As47(ConvertArgToFloatClass(ctx, 0, true, nullptr))),
    DOOR("int8", kOpInt8, 108, 1, 1, As47(ConvertArgToIntegerClass(ctx, 0, 1, false, false))),
    DOOR("int16", kOpInt16, 105, 1, 1, As47(ConvertArgToIntegerClass(ctx, 0, 2, false, false))),
    DOOR("int32", kOpInt32, 106, 1, 1, As47(ConvertArgToIntegerClass(ctx, 0, 4, false, false))),
    DOOR("uint8", kOpUint8, 269, 1, 1, As47(ConvertArgToIntegerClass(ctx, 0, 1, true, false))),
    DOOR("uint16", kOpUint16, 266, 1, 1, As47(ConvertArgToIntegerClass(ctx, 0, 2, true, false))),
    DOOR("uint32", kOpUint32, 267, 1, 1, As47(ConvertArgToIntegerClass(ctx, 0, 4, true, false))),
    DOOR("int64", kOpInt64, 107, 1, 1, As47(ConvertArgToIntegerClass(ctx, 0, 8, false, false))),
    DOOR("uint64", kOpUint64, 268, 1, 1, As47(ConvertArgToIntegerClass(ctx, 0, 8, true, false))),
    DOOR("logical", kOpLogical, 153, 1, 1, As47(ConvertArgToLogical(ctx, 0))),
    // Variables.
    DOOR("clear", kOpClear, 30, CountAtLeast(0), 0,
         CountedValuesOnStack(ctx, instr) ? ClearBuiltin(ctx, W(instr, 0)) : kErrIllegal),
    DOOR("variables", kOpVar2Struct, 177, 0, 1, PushVariablesStruct(ctx)),
    DOOR("isdefined", kOpIsDefined, 115, 1, 1, PushIsDefined(ctx, W(instr, 0))),
    DOOR("nargin", kOpNargin, 173, CountRange(0, 1), 1, ArgCountOp(ctx, false, W(instr, 0))),
    DOOR("nargout", kOpNargout, 174, CountRange(0, 1), 1, ArgCountOp(ctx, true, W(instr, 0))),
    // Function values.
    DOOR_SHARED("deal", kOpDeal, 176, CountAtLeast(0), CountAtLeast(0),
                DealOp(ctx, W(instr, 0), W(instr, 1))),
    DOOR("str2fun", kOpStr2Fun, 237, 1, 1, Str2Fun(ctx, FrameScope(ctx))),
    DOOR("fun2str", kOpFun2Str, 89, 1, 1, Fun2Str(ctx)),
    DOOR("isfun", kOpIsFun, 120, 1, 1, IsFun(ctx)),
    DOOR("inline", kOpInline, 103, CountAtLeast(1), 1, inline_(ctx, Nin(instr), FrameScope(ctx))),
    DOOR("exist", kOpExist, 61, CountRange(1, 2), 1, exist(ctx, Nin(instr), FrameScope(ctx))),
    DOOR("assert", kOpAssert, 16, CountAtLeast(1), 0,
         CountedValuesOnStack(ctx, instr) ? OpAssert(ctx, W(instr, 0)) : kErrIllegal),
    // Errors.
    DOOR("error", kOpError, 59, NamedCountAtLeast(0), 0,
         CountedValuesOnStack(ctx, instr) ? ErrorBuiltin(ctx, W(instr, 0), false) : kErrIllegal),
    DOOR("warning", kOpWarning, 278, CountAtLeast(1), 0,
         CountedValuesOnStack(ctx, instr) ? ErrorBuiltin(ctx, W(instr, 0), true) : kErrIllegal),
    DOOR("rethrow", kOpRethrow, 210, NamedCountAtLeast(0), 0,
         CountedValuesOnStack(ctx, instr) ? RethrowBuiltin(ctx, W(instr, 0)) : kErrIllegal),
    DOOR("lasterr", kOpLastErr, 142, 0, CountRange(1, 2), LastErrBuiltin(ctx, W(instr, 0))),
    DOOR("lasterror", kOpLastError, 143, 0, 1, LastErrorBuiltin(ctx)),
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

// Pairs the rows with their number, the form in which the walks over the door sets read them.
constexpr OperationDoorSet kCoreDoorSet = DoorSetOf(kCoreDoors);

// Writes the entry of one opcode into the table named t, which must be in scope. The entry starts
// with plain flags and a length of 0: later steps add the flags some operations need, and
// FillLengths the length. A body with a comma outside parentheses would be split into several
// macro arguments.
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
    // This relies on the order of the operand kinds: those from kOperandByteString on have a
    // length that depends on the instruction's own data. Their entries keep 0, so the length has
    // to be worked out from the instruction when it runs.
    if (info.operandKind >= kOperandByteString) continue;
    // A made-up instruction of just the opcode word is enough, since a fixed length depends on
    // nothing behind it. The kinds skipped above must not get here, because measuring them would
    // read past this single word.
    uint16_t word = ToCodeWord(op);
    t[op].length = static_cast<uint8_t>(InstructionLength(&word));
  }
}

// Both arrays are indexed by opcode. `operations` holds what the loop calls, and doorOfOpcode the
// row it came from, null for an opcode that no door with a function names. For a long door the two
// differ: the entry calls RunLongDoor, and the door keeps the real function.
struct Machine {
  Table operations;
  std::array<const OperationDoor*, kOpcodeCount> doorOfOpcode;
};

// Declared ahead to break a circle: RunLongDoor reads kMachine, while building kMachine needs the
// address of RunLongDoor.
Machine BuildMachine();
// Filled once during static initialisation and constant from then on. RunLongDoor looks into it
// when an instruction runs, not while it is being built.
const Machine kMachine = BuildMachine();

// A long operation runs its door's function with the stop test open to the
// kernels it calls.
Status RunLongDoor(InterpreterContext* ctx, const uint16_t* instr) {
  // One function stands for all long doors and is told nothing but the instruction, so it finds
  // the door again by the opcode. BindDoors sets the entry and doorOfOpcode together, so an opcode
  // that leads here has a door with a function.
  const OpFn run = kMachine.doorOfOpcode[static_cast<size_t>(InstructionOpcode(instr))]->run;
  return RunWithKernelStop(ctx, [&]() -> Status { return run(ctx, instr); });
}

// Every door that runs an operation binds its opcode.
void BindDoors(Machine& m) {
  // The list has no length; the set whose doors are null ends it.
  for (const OperationDoorSet* const* set = kOperationDoorSets; (*set)->doors != nullptr; ++set) {
    for (int32_t k = 0; k < (*set)->count; ++k) {
      const OperationDoor& door = (*set)->doors[k];
      // Aliases have no function to bind. An opcode outside the arrays is passed over so that
      // nothing is written past them; reporting it is left to CheckOperationDoors.
      if (door.run == nullptr || door.opcode < 0 || door.opcode >= kOpcodeCount) continue;
      const bool isLong = door.restricted == RestrictedUse::kLong;
      // Writing the entry replaces what an earlier door left there, so with two functions for one
      // opcode the later would count. CheckOperationDoors rejects such a list. The length stays 0
      // until FillLengths runs.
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
  OP(kOpPushRealInt, MachinePush(ctx, W(instr, 0)));
  // The zero real part makes this an imaginary number, as in the three forms for other operands
  // that do the same.
  OP(kOpPushIntImag, PushComplexScalar(ctx, 0, W(instr, 0)));
  OP(kOpPushReal, MachinePush(ctx, DoubleOperand(instr)));
  OP(kOpPushImag, PushComplexScalar(ctx, 0, DoubleOperand(instr)));
  OP(kOpPushSingleReal, PushSingleScalar(ctx, DoubleOperand(instr), false));
  OP(kOpPushSingleImag, PushSingleScalar(ctx, DoubleOperand(instr), true));
  // A byte literal uses the low half of its word. A low byte of 0xff gives -1 here and 255 in the
  // unsigned form below.
  OP(kOpPushInt8, [&] { int8_t v = static_cast<int8_t>(instr[1] & 0xff); return PushIntegerScalar(ctx, 1, false, &v); }());
  OP(kOpPushUint8, [&] { uint8_t v = static_cast<uint8_t>(instr[1] & 0xff); return PushIntegerScalar(ctx, 1, true, &v); }());
  // The raw word is the value, with its sixteen bits kept as they are: 0xffff gives -1 here and
  // 65535 in the unsigned form. W is not used, so the word is not decoded.
  OP(kOpPushInt16, [&] { int16_t v = static_cast<int16_t>(instr[1]); return PushIntegerScalar(ctx, 2, false, &v); }());
  OP(kOpPushUint16, [&] { uint16_t v = instr[1]; return PushIntegerScalar(ctx, 2, true, &v); }());
  // The short form takes its value from one operand word through W, whereas the wide form further
  // down has a full 32-bit operand in the code.
  OP(kOpPushInt32, [&] { int32_t v = W(instr, 0); return PushIntegerScalar(ctx, 4, false, &v); }());
  OP(kOpPushUint32, [&] { int32_t v = W(instr, 0); return PushIntegerScalar(ctx, 4, true, &v); }());
  OP(kOpPushInt32Wide, [&] { int32_t v = Int32Operand(instr); return PushIntegerScalar(ctx, 4, false, &v); }());
  OP(kOpPushUint32Wide, [&] { int32_t v = Int32Operand(instr); return PushIntegerScalar(ctx, 4, true, &v); }());
  // v has to be 64 bits wide because PushIntegerScalar copies eight bytes from it. The word's
  // value is sign-extended on the way: -1 fills all eight bytes with ones, which the unsigned form
  // below reads as 2^64 - 1.
  OP(kOpPushInt64Short, [&] { int64_t v = W(instr, 0); return PushIntegerScalar(ctx, 8, false, &v); }());
  OP(kOpPushUint64Short, [&] { int64_t v = W(instr, 0); return PushIntegerScalar(ctx, 8, true, &v); }());
  // The bits of the operand are passed on unchanged, so the signed variable also serves the
  // unsigned form that follows.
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
  OP(kOpDispString, DispString(ctx, instr));
  OP(kOpDispWString, DispWideString(ctx, instr));
  // Stack words.
  OP(kOpPickN, PickValues(ctx, W(instr, 0) - W(instr, 1), W(instr, 1)));
  // RollValues gives no status, so the comma supplies kOk. The parentheses around the pair keep
  // that comma from ending the macro argument. kOpClearOp below is written the same way.
  OP(kOpRollN, CountedValuesOnStack(ctx, instr) ? (RollValues(ctx, W(instr, 0), W(instr, 1)), kOk)
                                                : kErrIllegal);
  // Display.
  OP(kOpShowWithVarName, ShowVar(ctx, instr));
  // Construction and lists.
  OP(kOpMakeList, HorzCatOrMakeList(ctx, instr, true));
  // Lists, structures and cells.
  OP(kOpAddToList, MakeList(ctx, 1, true, nullptr, 0));
  OP(kOpPrependToList, prependtolist(ctx, Nin(instr)));
  // Variables.
  OP(kOpGlobal, GlobalOp(ctx, instr));
  // `true` lets the stack share the variable's value instead of copying it, which is why this
  // opcode is also in the list of those with kOpSharedInputs below.
  OP(kOpGetVar, GetVarOp(ctx, instr, true));
  OP(kOpSetVar, SetVariable(ctx, W(instr, 0)));
  OP(kOpShowVar, ShowVar(ctx, instr));
  OP(kOpSetShowVar, SetShowVar(ctx, instr));
  // Counting up and down share one function; only the sign of the amount differs.
  OP(kOpInc, IncrementVariable(ctx, W(instr, 0), 1.0));
  OP(kOpDec, IncrementVariable(ctx, W(instr, 0), -1.0));
  OP(kOpClearOp, (ClearVariableSlot(ctx, W(instr, 0)), kOk));
  // Function values.
  OP(kOpStr2FunInContext, Str2Fun(ctx, W(instr, 0)));
  // Errors.
  OP(kOpPushCaughtError, LastErrorStruct(ctx));
  // Bound without the macro because the function already has the entry's signature and needs a
  // flag other than kOpPlain. A call moves execution into the callee, so the loop must fetch its
  // code place again afterwards.
  t[kOpCall] = OpEntry{&OpCallByKey, kOpReloadPc, 0};
  t[kOpFevalFreeListArgs] = OpEntry{&OpFevalFreeListArgs, kOpReloadPc, 0};
  // Indexing and variable references.
  OP(kOpExtractField, ExtractField(ctx, W(instr, 0)));
  OP(kOpExtractIndField, ExtractIndirectField(ctx));
  // The first word counts the subscripts, and the mask, read as raw bits, marks the colons among
  // them: x(:, k) has a count of 2 and bit 0 set.
  OP(kOpExtractMat, extractmat(ctx, W(instr, 0), ColonMask(instr, 1), W(instr, 2)));
  OP(kOpExtractListEl, extractlistel(ctx, W(instr, 0), ColonMask(instr, 1)));
  OP(kOpExtractStructArrayEl,
     ExtractStructArrayElement(ctx, W(instr, 0), ColonMask(instr, 1), W(instr, 2)));
  OP(kOpExtractStructArrayElInd,
     ExtractStructArrayElementByName(ctx, W(instr, 0), ColonMask(instr, 1)));
  // One function serves both ends of a subscript, with the last argument telling which. The row
  // and column numbers below are paired in the same way, but they leave operand word 1 unread.
  OP(kOpGetExprBeg, PushIndexBound(ctx, W(instr, 0), W(instr, 1), W(instr, 2), false));
  OP(kOpGetExprEnd, PushIndexBound(ctx, W(instr, 0), W(instr, 1), W(instr, 2), true));
  OP(kOpMatrixRow, PushRowColNumbers(ctx, W(instr, 0), W(instr, 2), false));
  OP(kOpMatrixCol, PushRowColNumbers(ctx, W(instr, 0), W(instr, 2), true));
  OP(kOpPushVarRefGet, PushVarRefGetOp(ctx, instr));
  // `true` asks for a reference to store through, so a variable that has no value yet is not
  // turned into an undefined argument error as in the reading form above.
  OP(kOpPushVarRefSet, PushVariableReference(ctx, W(instr, 0), true));
  OP(kOpGetVarFromRef, getvarfromref(ctx));
  OP(kOpGetVarIndFromRef, getvarindfromref(ctx, W(instr, 0), ColonMask(instr, 1), W(instr, 2)));
  OP(kOpSetVarFromRef, setvarfromref(ctx));
  OP(kOpSetVarIndFromRef, SetVarIndFromRefOp(ctx, instr));
  // These may call a function value or skip the instruction after them.
  for (int32_t op : {kOpExtractMat, kOpGetVarFromRef, kOpGetVarIndFromRef, kOpSetVarIndFromRef}) {
    // Assigned, not or-ed, so this loop has to stay ahead of the next one. kOpGetVarIndFromRef is
    // in both lists and would lose kOpSharedInputs if the order were turned round.
    t[op].flags = kOpReloadPc;
  }
  // These take shared values as they are: stores that take them over, the
  // moves of values on the stack, and calls that bind them to parameters
  // (getvarindfromref when it calls a function value held in a variable;
  // it gives an index of an array copies of shared subscripts itself).
  for (int32_t op : {kOpGetVar, kOpSetVar, kOpSetShowVar, kOpPickN, kOpRollN, kOpCall,
                     kOpFevalFreeListArgs, kOpGetVarIndFromRef}) {
    // Or-ed, so that the opcodes that move execution, such as kOpCall, keep the kOpReloadPc they
    // were given above.
    t[op].flags |= kOpSharedInputs;
  }
}

#undef OP

Machine BuildMachine() {
  // Zeroed first, so an opcode that no step binds keeps a null function and a null door. That is
  // what tells an operation this build lacks from one it has.
  Machine m{};
  // The doors go first, so an opcode bound in both steps would run the machine's own operation
  // while doorOfOpcode still named its door.
  BindDoors(m);
  BindMachineOperations(m.operations);
  // Has to be last: the two steps before it write whole entries with a length of 0 and would wipe
  // out the lengths.
  FillLengths(m.operations);
  return m;
}

}  // namespace

// The opcode is not tested here, so the caller must pass one from 0 to kOpcodeCount - 1. The
// reference points into the constant table and stays valid for the whole run. An opcode that
// nothing binds still gives an entry, one without a function.
const OpEntry& OperationOf(int32_t opcode) { return kMachine.operations[opcode]; }

// Takes any number, unlike OperationOf. Null means that the opcode is out of range or that no door
// supplies its function, as for the variable and call instructions. For an opcode with two names
// the answer is the row with the function: "inf" and not its alias "Inf".
const OperationDoor* DoorOfOpcode(int32_t opcode) {
  if (opcode < 0 || opcode >= kOpcodeCount) return nullptr;
  return kMachine.doorOfOpcode[static_cast<size_t>(opcode)];
}

// Tests the rules that the opcode tables and the numbering of inline builtins rest on, and returns
// kErrInit at the first one broken. It reads only the list it is given and changes nothing, so it
// can be run on a list other than the one the table was built from.
Status CheckOperationDoors(const OperationDoorSet* const* sets) {
  // `placed` marks the places already taken, `named` the opcodes that some door mentions, and
  // `runners` counts for each opcode the doors that bring a function.
  std::array<bool, kInlineBuiltinRoom> placed{};
  std::array<uint8_t, kOpcodeCount> named{};
  std::array<uint8_t, kOpcodeCount> runners{};
  int32_t count = 0;
  for (const OperationDoorSet* const* set = sets; (*set)->doors != nullptr; ++set) {
    for (int32_t k = 0; k < (*set)->count; ++k) {
      const OperationDoor& door = (*set)->doors[k];
      // Tested for each door as it comes, so count never passes the size of `placed` by the time
      // the gap check below uses it as its bound.
      if (++count > kInlineBuiltinRoom) return kErrInit;
      // The name is a fixed array. Its first byte must not be NUL, so it is not empty, and its
      // last byte must be, so reading it as a C string ends inside the array.
      if (door.name[0] == 0 || door.name[sizeof door.name - 1] != 0) return kErrInit;
      // Tested before `named` and `runners` are indexed with it.
      if (door.opcode < 0 || door.opcode >= kOpcodeCount) return kErrInit;
      // The bounds come first so that `placed` is read only at a valid index. A place that is
      // already taken means two builtins with the same number.
      if (door.place < 0 || door.place >= kInlineBuiltinRoom || placed[door.place]) return kErrInit;
      placed[door.place] = true;
      named[door.opcode] = 1;
      // Aliases are not counted, so "inf" and "Inf" together give their opcode one function.
      if (door.run != nullptr) ++runners[door.opcode];
    }
  }
  // With count doors on distinct places, the numbering has no gap exactly when 0 to count - 1 are
  // all taken. Doors on 0, 1 and 3 fail at place 2.
  for (int32_t place = 0; place < count; ++place) {
    if (!placed[place]) return kErrInit;
  }
  for (int32_t op = 0; op < kOpcodeCount; ++op) {
    // No function would leave a name whose opcode does nothing, and two would let the order of the
    // sets decide which one runs. Opcodes that no door names are not tested here, since
    // BindMachineOperations may supply them.
    if (named[op] != 0 && runners[op] != 1) return kErrInit;
  }
  return kOk;
}

// The end mark of the list below: the walks in BindDoors and CheckOperationDoors stop when they
// meet null doors.
constexpr OperationDoorSet kNoDoors{nullptr, 0};
// BindDoors reads this list while kMachine is built during static initialisation. It holds nothing
// but addresses, so it is already in place then. Sets are bound in this order, and kNoDoors must
// remain the last entry.
const OperationDoorSet* const kOperationDoorSets[] = {&kCoreDoorSet, &kReductionDoorSet, &kNoDoors};

}  // namespace kx
