// Objects and classes: class names of values, parent parts, the class
// builtins, and the machine's operator overloading on the error path.
//
// An object's parents live inside it: each parent is a leading element whose
// value is the parent object and whose field key is the parent's class.
// Searches over them walk element records with explicit cursors in the free
// data stack and check every record against its container's bounds.
#include "engine/machine/objects.h"

#include <cstring>
#include <iterator>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/machine/compiler_entries.h"
#include "engine/values/containers.h"
#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/machine/index.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/sandbox.h"
#include "engine/machine/ref.h"
#include "engine/values/shares.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/stream_entries.h"
#include "engine/machine/subscript.h"
#include "engine/machine/text.h"
#include "engine/machine/traceback.h"
#include "engine/machine/vars.h"
#include "engine/machine/vm.h"
#include "engine/machine/vm_internal.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/calls/functable.h"
#include "engine/machine/calls/lookup.h"

namespace kx {

namespace {



bool IsUserObject(const ValueDescriptor& d) {
  return d.flags == kFlagContainer && IsObjectKind(d.aux);
}

// A parent part: a container element whose non-zero kind is its field key.
bool IsParentPart(const ElementHeader& h) {
  return h.flags == kFlagContainer && h.aux != 0 && h.aux == h.key;
}

// --- class names ---------------------------------------------------------------------------

struct TypeName {
  int32_t code;
  const char* name;
};

// Names of the values that are not user objects, by a code of their own.
enum TypeNameCode : int32_t {
  kTypeDouble,
  kTypeChar,
  kTypeList,
  kTypeStruct,
  kTypeCell,
  kTypeStructArray,
  kTypeInline,
  kTypeFunRef,
  kTypeNull,
  kTypeBinary,
};

constexpr TypeName kTypeNames[] = {
    {kTypeDouble, "double"},   {kTypeChar, "char"},        {kTypeList, "list"},
    {kTypeStruct, "struct"},   {kTypeCell, "cell"},        {kTypeStructArray, "structarray"},
    {kTypeInline, "inline"},   {kTypeFunRef, "funref"},    {kTypeNull, "null"},
    {kTypeBinary, "binary"},
};

bool TypeNameOf(int32_t code, const char** name, int* length) {
  for (const TypeName& t : kTypeNames) {
    if (t.code != code) continue;
    *name = t.name;
    *length = static_cast<int>(std::strlen(t.name));
    return true;
  }
  return false;
}

bool Named(const char* text, const char** name, int* length) {
  *name = text;
  *length = static_cast<int>(std::strlen(text));
  return true;
}

const char* IntegerClassName(int32_t code) {
  switch (code) {
    case kElemInt8: return "int8";
    case kElemInt16: return "int16";
    case kElemInt32: return "int32";
    case kElemInt64: return "int64";
    case kElemUInt8: return "uint8";
    case kElemUInt16: return "uint16";
    case kElemUInt32: return "uint32";
    case kElemUInt64: return "uint64";
    default: return nullptr;
  }
}

bool TypedBlockClassName(InterpreterContext* ctx, const ValueDescriptor& d, const double* data,
                         const char** name, int* length) {
  switch (d.aux) {
    case kBlockLogicalArray: return Named("logical", name, length);
    case kBlockCharArray: return Named("char", name, length);
    case kBlockInline: return TypeNameOf(kTypeInline, name, length);
    case kBlockFunctionReference: return TypeNameOf(kTypeFunRef, name, length);
    case kBlockNull: return TypeNameOf(kTypeNull, name, length);
    case kBlockRawBytes:
    case kBlockFunctionName:
    case 1: return TypeNameOf(kTypeBinary, name, length);
    case kBlockNumericArray: {
      if (d.cells < 1) return false;
      const int32_t code = ReadArrayHeader(data).code;
      if (code == kElemDouble || code == kElemComplexDouble) {
        return TypeNameOf(kTypeDouble, name, length);
      }
      if (code == kElemSingle || code == kElemComplexSingle) return Named("single", name, length);
      const char* integer = IntegerClassName(code);
      return integer != nullptr && Named(integer, name, length);
    }
    default:
      if (d.aux < kBlockFirstNativeClass) return false;
      if (const char* native = GetNativeClassName(ctx, d.aux, length)) {
        *name = native;
        return true;
      }
      return TypeNameOf(kTypeBinary, name, length);
  }
}

bool ClassNameAt(InterpreterContext* ctx, int position, const char** name, int* length) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  switch (d.flags) {
    case kFlagPlain:
    case kFlagComplex: return TypeNameOf(kTypeDouble, name, length);
    case kFlagTypedBlock:
      return TypedBlockClassName(ctx, d, ValueDataAt(ctx, position), name, length);
    case kFlagContainer:
      switch (d.aux) {
        case kContList: return TypeNameOf(kTypeList, name, length);
        case kContStruct: return TypeNameOf(kTypeStruct, name, length);
        case kContCell: return TypeNameOf(kTypeCell, name, length);
        case kContStructArray: return TypeNameOf(kTypeStructArray, name, length);
        default: return d.aux < 0 && KeyName(ctx, d.aux, name, length) == 0;
      }
    case kFlagVoid:
    case kFlagNamedArgKey:
    case kFlagVariableReference:
    case kFlagResumeMarker: return TypeNameOf(kTypeBinary, name, length);
    default: return false;
  }
}

// --- text arguments ------------------------------------------------------------------------

// A class or method name read from a char argument: its first 32 bytes
// (the low byte of each unit) and its full length.
struct NameArg {
  char text[kNameLimit + 1] = {};
  int32_t length = 0;
  bool tooLong() const { return length > kNameLimit; }
  int32_t kept() const { return length > kNameLimit ? kNameLimit : length; }
};

Status ReadNameArg(InterpreterContext* ctx, int position, NameArg* out) {
  if (!IsCharArg(ctx, position)) return kErrWrongArgType;
  char16_t* units = nullptr;
  int32_t length = 0;
  if (GetWideStringArg(ctx, position, &units, &length) != 0) return kErrWrongArgType;
  out->length = length;
  for (int32_t i = 0; i < out->kept(); ++i) out->text[i] = static_cast<char>(units[i] & 0xff);
  out->text[out->kept()] = 0;
  return kOk;
}

// The key of a name argument, interned with the name limit.
Status InternNameArg(InterpreterContext* ctx, const NameArg& name, KeyId* key) {
  if (name.tooLong()) return kErrNameTooLong;
  return InternKey(ctx, name.text, name.length, kNameLimit, key);
}

// --- class ------------------------------------------------------------------------------------

// Inserts the parent object at `position` in front of the elements of the
// object on top.
Status InsertParentPart(InterpreterContext* ctx, int position) {
  const ValueDescriptor object = *DescAt(ctx, 0);
  const ValueDescriptor parent = *DescAt(ctx, position);
  if (!IsUserObject(parent)) return kErrNonObjectArg;
  const double* data = DataAt(ctx, 0);
  for (int64_t at = 0; at < object.cells;) {
    if (at + kElementHeaderCells > object.cells) return kErrWrongType;
    const ElementHeader h = ReadRecordHeader(data + at);
    if (h.cells < 0 || at + kElementHeaderCells + h.cells > object.cells) return kErrWrongType;
    if (h.key == parent.aux) return kErrUndefField;
    at += kElementHeaderCells + int64_t{h.cells};
  }
  const int64_t grow = int64_t{parent.cells} + kElementHeaderCells;
  if (FreeDataCells(ctx) < grow || object.cells + grow > INT32_MAX) return kErrDataOverflow;
  double* objectData = DataAt(ctx, 0);
  std::memmove(objectData + grow, objectData, static_cast<size_t>(object.cells) * 8);
  // The parent lies below the object, out of the way of the move.
  const double* parentData = DataAt(ctx, position);
  WriteRecordHeader(objectData, ElementHeader{parent.flags, parent.cells, parent.aux, parent.aux});
  std::memcpy(objectData + kElementHeaderCells, parentData, static_cast<size_t>(parent.cells) * 8);
  DescAt(ctx, 0)->cells = static_cast<int32_t>(object.cells + grow);
  ctx->dataTop += static_cast<int32_t>(grow);
  return kOk;
}

Status PushClassName(InterpreterContext* ctx) {
  const char* name = nullptr;
  int length = 0;
  if (!ClassNameOfValue(ctx, &name, &length)) {
    name = "???";
    length = 3;
  }
  // The name lives in a table or in the symbol table, not in the value.
  Status status = PushStringFromBytes(ctx, length, name);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

// --- precedence -------------------------------------------------------------------------------

bool SamePrecedenceList(InterpreterContext* ctx, KeyId cls, const uint16_t* list, int32_t n) {
  const int32_t used = EntriesInUse(ctx);
  const int32_t tableEnd = ctx->funcTableCapacity * kFunctionEntryWords;
  for (int32_t i = 1; i < used; ++i) {
    const uint8_t* e = EntryAt(ctx, i);
    if (!IsPrecedenceEntry(e) || ReadField(e, kPrecClass) != cls) continue;
    const int32_t offset = ReadField(e, kPrecList);
    if (offset < tableEnd || offset >= ctx->codeEnd) continue;
    if (CodeWordValue(ctx->codeBase[offset]) != n) continue;
    if (int64_t{offset} + 1 + n > ctx->codeEnd) continue;
    if (std::memcmp(ctx->codeBase + offset + 1, list + 1, static_cast<size_t>(n) * 2) == 0) {
      return true;
    }
  }
  return false;
}

// --- subscript structures ------------------------------------------------------------------

KeyId FixedKey(InterpreterContext* ctx, KeyId* slot, const char* name) {
  // A name it cannot intern keeps key 0, which names nothing.
  if (*slot == 0) (void)InternKey(ctx, name, -1, kNameLimit, slot);
  return *slot;
}

// Replaces the subs value on top by the structure {type, subs} (typeFirst)
// or {subs, type}.
Status PushSubscriptStruct(InterpreterContext* ctx, const char* type, bool typeFirst) {
  const KeyId typeKey = FixedKey(ctx, &ctx->keyType, "type");
  const KeyId subsKey = FixedKey(ctx, &ctx->keySubs, "subs");
  if (typeKey == 0 || subsKey == 0) return kErrCodeOverflow;
  Status status = PushEmptyStruct(ctx);
  if (status != 0) return status;
  auto addType = [&]() {
    Status s = PushStringFromBytes(ctx, static_cast<int32_t>(std::strlen(type)), type);
    return s != 0 ? s : AddStructField(ctx, typeKey);
  };
  if (typeFirst) status = addType();
  if (status != 0) return status;
  RollValues(ctx, 2, 1);  // the subs to the top
  status = AddStructField(ctx, subsKey);
  if (status == 0 && !typeFirst) status = addType();
  return status;
}

// Replaces the k index values of n subscripts on top by a list of the n
// subscripts in order, colons given as ":".
Status CollectSubscripts(InterpreterContext* ctx, int32_t n, int32_t mask, int32_t k) {
  int32_t pushed = 0;
  int32_t value = 0;
  for (int32_t j = 0; j < n; ++j, ++pushed) {
    Status status;
    if (mask & (1 << j)) {
      status = PushStringFromBytes(ctx, 1, ":");
    } else {
      status = PickValues(ctx, k - 1 - value + pushed, 1);
      ++value;
    }
    if (status != 0) return status;
  }
  Status status = MakeList(ctx, n, false, nullptr, 0);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, k);
}

// The operands of an indexing instruction: where the indexed value lies and
// what kind of subscript it takes.
struct IndexOperands {
  int32_t n = 0;
  int32_t mask = 0;
  int32_t k = 0;         // index values on the stack
  int position = 0;      // of the indexed value (or reference)
  const char* type = nullptr;
};

bool ReadIndexOperands(const uint16_t* instr, IndexOperands* io) {
  const int32_t op = InstructionOpcode(instr);
  switch (op) {
    case kOpExtractField:
      io->type = ".";
      io->position = 0;
      return true;
    case kOpExtractIndField:
      io->type = ".";
      io->position = 1;
      return true;
    case kOpExtractMat:
    case kOpGetVarIndFromRef:
    case kOpSetVarIndFromRef:
    case kOpExtractListEl: {
      io->type = op == kOpExtractListEl ? "{}" : "()";
      io->n = WordOperand(instr, 0);
      if (io->n < 0 || io->n > kMaxSubscripts) return false;
      io->mask = instr[2] & ((1 << io->n) - 1);
      for (int32_t j = 0; j < io->n; ++j) io->k += (io->mask & (1 << j)) == 0 ? 1 : 0;
      io->position = io->k;
      return true;
    }
    default: return false;
  }
}

// The subs of the structure on top: the field name, or the subscripts.
Status PushSubs(InterpreterContext* ctx, const uint16_t* instr, const IndexOperands& io) {
  if (io.type[0] != '.') return CollectSubscripts(ctx, io.n, io.mask, io.k);
  if (InstructionOpcode(instr) == kOpExtractIndField) return kOk;  // the name is on top
  const char* name = nullptr;
  int length = 0;
  Status status = KeyName(ctx, WordOperand(instr, 0), &name, &length);
  if (status != 0) return status;
  return PushStringFromBytes(ctx, length, name);
}

// --- the error path -------------------------------------------------------------------------

bool IsOverloadStatus(Status status) {
  return status == kErrWrongVarType || status == kErrFieldOfNonStruct ||
         status == kErrElementOfNonList || status == kErrUndefField ||
         status == kErrInvalidFieldAccess || status == kErrWrongArgType;
}

void DropCurrentError(InterpreterContext* ctx) {
  if (ctx->currentErrorSlot >= 0) {
    FreeVarBlock(ctx, ctx->currentErrorSlot);
    ctx->currentErrorSlot = -1;
  }
}

// The error name of a failed dispatch: the class name (at most 28
// characters), "::" and the method, 32 characters in all.
void NameMethodInError(InterpreterContext* ctx, int32_t cls, const char* method) {
  char text[kNameLimit + 1] = {};
  int n = 0;
  const char* name = nullptr;
  int length = 0;
  if ((cls < 0 && KeyName(ctx, cls, &name, &length) == 0) ||
      (cls >= kBlockFirstNativeClass && (name = GetNativeClassName(ctx, cls, &length)) != nullptr)) {
    n = length < 28 ? length : 28;
    std::memcpy(text, name, static_cast<size_t>(n));
  }
  for (const char* p = "::"; *p && n < kNameLimit; ++p) text[n++] = *p;
  for (const char* p = method; *p && n < kNameLimit; ++p) text[n++] = *p;
  text[n] = 0;
  std::memset(ctx->errorName, 0, sizeof ctx->errorName);
  std::memcpy(ctx->errorName, text, static_cast<size_t>(n));
}

const char* BuiltinNameForNumber(const void* data, int32_t number) {
  auto* ctx = static_cast<InterpreterContext*>(const_cast<void*>(data));
  const BuiltinRecord* r = BuiltinRecordByNumber(ctx, number);
  return r != nullptr ? r->name : nullptr;
}

// The first user object among the top n values, from the deepest.
int32_t FirstObjectAmong(InterpreterContext* ctx, int n) {
  for (int p = n - 1; p >= 0; --p) {
    const ValueDescriptor d = *DescAt(ctx, p);
    if (IsUserObject(d)) return d.aux;
  }
  return 0;
}

// The descriptor of the value at position, or of the element the variable
// reference there designates; false when there is none.
bool ReferencedDescriptor(InterpreterContext* ctx, int position, ValueDescriptor* d) {
  if (position < 0 || !HasStackValues(ctx, position + 1)) return false;
  *d = *DescAt(ctx, position);
  if (d->flags != kFlagVariableReference) return true;
  RefTarget t;
  if (ReadReference(ctx, position, &t) != 0) return false;
  *d = TargetDescriptor(ctx, t);
  return true;
}

// The class id of a native object (a typed block of a class) at position
// or designated by the variable reference there, else 0.
int32_t NativeClassAt(InterpreterContext* ctx, int position) {
  ValueDescriptor d;
  if (!ReferencedDescriptor(ctx, position, &d)) return 0;
  return d.flags == kFlagTypedBlock && d.aux >= kBlockFirstNativeClass ? d.aux : 0;
}

// The first native object among the top n values, from the deepest.
int32_t FirstNativeObjectAmong(InterpreterContext* ctx, int n) {
  for (int p = n - 1; p >= 0; --p) {
    const int32_t cls = NativeClassAt(ctx, p);
    if (cls != 0) return cls;
  }
  return 0;
}

struct Dispatch {
  int32_t cls = 0;       // the object's class, for error names
  const char* method = nullptr;
  int nargin = 0;
  int nargout = 0;
  bool display = false;  // a missing method displays the value instead
  bool native = false;   // cls is a native class: its methods are builtins
};

// The class whose method takes over: a user object's class first, else a
// native object's. false when there is neither, or when only a native
// class may take over (nativeOnly) and the object is a user-class one.
bool ChooseDispatchTarget(int32_t userClass, int32_t nativeClass, bool nativeOnly,
                          Dispatch* call) {
  call->native = userClass == 0 && nativeClass != 0;
  call->cls = userClass != 0 ? userClass : nativeClass;
  return call->cls != 0 && (call->native || !nativeOnly);
}

// The failed instruction handled: execution goes on at next.
bool Continue(const uint16_t* next, Status* status, const uint16_t** pc) {
  *pc = next;
  *status = kOk;
  return true;
}

// The failed instruction handled with an error named after the method.
bool FailMethod(InterpreterContext* ctx, const Dispatch& call, Status s, Status* status) {
  NameMethodInError(ctx, call.cls, call.method);
  *status = s;
  return true;
}

// A class without the method: a display shows the value the standard way;
// anything else is an undefined function.
bool WithoutMethod(InterpreterContext* ctx, const Dispatch& call, const uint16_t* resume,
                   Status* status, const uint16_t** pc) {
  if (!call.display || call.nargin != 1) return FailMethod(ctx, call, kErrUndefFun, status);
  const Status s = Streams().displayValue(ctx, kStdoutDescriptor);
  return s == 0 ? Continue(resume, status, pc) : FailMethod(ctx, call, s, status);
}

// A native class's method: the builtin record of the class with that name
// (checked first, so that a missing method never falls back to the
// operation that failed).
bool CallNativeMethod(InterpreterContext* ctx, const Dispatch& call, const uint16_t* resume,
                      Status* status, const uint16_t** pc) {
  if (FindNativeMethod(ctx, call.cls, call.method, call.nargin, call.nargout, nullptr) ==
      nullptr) {
    return WithoutMethod(ctx, call, resume, status, pc);
  }
  SaveCodeOffset(ctx, resume);
  const Status s = CallFunctionByName(ctx, call.method, -1, CurrentScope(ctx), call.nargin,
                                      call.nargout, false, true, true);
  return s == 0 ? Continue(CodeLocationPointer(ctx), status, pc) : FailMethod(ctx, call, s, status);
}

// Calls the method with its arguments on top; the method's return resumes
// at `resume`. Returns true when the failed instruction has been handled
// (*status its new outcome).
bool CallMethod(InterpreterContext* ctx, const Dispatch& call, const uint16_t* resume,
                Status* status, const uint16_t** pc) {
  if (call.native) return CallNativeMethod(ctx, call, resume, status, pc);
  SaveCodeOffset(ctx, resume);
  const CodeLocation back = ctx->location;
  const Status s = CallFunctionByName(ctx, call.method, -1, CurrentScope(ctx), call.nargin,
                                      call.nargout, true, false, true);
  if (s == 0) return Continue(CodeLocationPointer(ctx), status, pc);
  if (s != kErrUndefFunOrVar) return FailMethod(ctx, call, s, status);
  DropCurrentError(ctx);
  ctx->location = back;
  return WithoutMethod(ctx, call, resume, status, pc);
}

// The failed instruction's own name as a method name; false when it has none
// that a user function could carry.
bool OperationMethodName(InterpreterContext* ctx, int32_t op, char* buffer) {
  OpcodeFunctionName(op, &BuiltinNameForNumber, ctx, buffer, false);
  const unsigned char first = static_cast<unsigned char>(buffer[0]);
  return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_';
}

bool IsDisplayOpcode(int32_t op) {
  return op == kOpShow || op == kOpShowVar || op == kOpSetShowVar || op == kOpShowWithVarName;
}

bool IsSizeKeywordOpcode(int32_t op) {
  return op == kOpGetExprBeg || op == kOpGetExprEnd || op == kOpMatrixRow || op == kOpMatrixCol;
}

const char* SizeKeywordMethod(int32_t op) {
  switch (op) {
    case kOpGetExprBeg: return "beginning";
    case kOpGetExprEnd: return "end";
    case kOpMatrixRow: return "matrixrow";
    default: return "matrixcol";
  }
}

// Whether the methods of class context may read the fields of the object
// at position (or designated by the reference there): their class is the
// object's or one of its parents'.
bool MayAccessFields(InterpreterContext* ctx, int position, KeyId classContext) {
  if (classContext == 0) return false;
  ValueDescriptor d = *DescAt(ctx, position);
  const double* data = DataAt(ctx, position);
  if (d.flags == kFlagVariableReference) {
    RefTarget t;
    if (ReadReference(ctx, position, &t) != 0) return false;
    d = TargetDescriptor(ctx, t);
    data = TargetRecord(ctx, t) + kElementHeaderCells;
  }
  int32_t offset = 0, cells = 0;
  return IsUserObject(d) &&
         FindClassPart(ctx, d.aux, data, d.cells, classContext, &offset, &cells) == 0;
}

// subsasgn through a fragment that calls the method and stores its result
// through the reference left below the arguments.
bool DispatchSubsasgn(InterpreterContext* ctx, const uint16_t* instr, int32_t cls, bool native,
                      const uint16_t* resume, Status* status, const uint16_t** pc) {
  static const char kMethod[] = "subsasgn";
  Status s = BuildSubsasgnArguments(ctx, instr);
  const int32_t scope = CurrentScope(ctx);
  ResolvedFunction r;
  if (s == 0 && native) {
    // The fragment's call finds the class's builtin by the object argument.
    if (FindNativeMethod(ctx, cls, kMethod, 3, 1, nullptr) == nullptr) s = kErrUndefFun;
  } else if (s == 0) {
    s = ResolveFunction(ctx, kMethod, -1, scope, 3, -1, kResolveUser | kResolveDispatch, &r);
    if (s == 0 && r.entry < 0) s = kErrUndefFun;
  }
  KeyId key = 0;
  if (s == 0 && native) {
    s = InternKey(ctx, kMethod, -1, kNameLimit, &key);
  } else if (s == 0) {
    key = LookupKey(ctx, kMethod, -1);
    if (key == 0) s = kErrUndefFun;
  }
  if (s == 0) {
    const uint16_t words[] = {ToCodeWord(kOpCall),   ToCodeWord(key), 3, 1,
                              ToCodeWord(kOpRollN),  2,               1,
                              ToCodeWord(kOpSetVarFromRef)};
    SaveCodeOffset(ctx, resume);
    s = Compiler().enterCodeFragment(ctx, 0, 0, words, static_cast<int32_t>(std::size(words)), 4,
                                     scope);
    if (s == 0) {
      *pc = CodeLocationPointer(ctx);
      *status = kOk;
      return true;
    }
  }
  // The message of a missing method is made from its code and name.
  if (s == kErrUndefFun) DropCurrentError(ctx);
  NameMethodInError(ctx, cls, kMethod);
  *status = s;
  return true;
}

}  // namespace

// --- class names and parts -----------------------------------------------------------------------

bool ClassNameOfValue(InterpreterContext* ctx, const char** name, int* length) {
  if (!HasStackValues(ctx, 1)) return false;
  return ClassNameAt(ctx, 0, name, length);
}

Status FindClassPart(InterpreterContext* ctx, KeyId objectClass, const double* data, int32_t cells,
                     KeyId wanted, int32_t* offset, int32_t* partCells) {
  if (objectClass == wanted) {
    *offset = 0;
    *partCells = cells;
    return kOk;
  }
  if (objectClass == 0) return kErrWrongType;
  // Levels of {next element, end} as cell offsets from data.
  double* levels = DataTopPtr(ctx);
  const int64_t maxLevels = FreeDataCells(ctx) / 2;
  if (maxLevels < 1) return kErrDataOverflow;
  levels[0] = 0;
  levels[1] = cells;
  int64_t depth = 1;
  while (depth > 0) {
    double* level = levels + 2 * (depth - 1);
    const int64_t at = static_cast<int64_t>(level[0]);
    const int64_t end = static_cast<int64_t>(level[1]);
    if (at + kElementHeaderCells > end) {
      --depth;
      continue;
    }
    const ElementHeader h = ReadRecordHeader(data + at);
    const int64_t start = at + kElementHeaderCells;
    if (h.cells < 0 || start + h.cells > end) return kErrWrongType;
    level[0] = static_cast<double>(start + h.cells);
    if (!IsParentPart(h)) continue;
    if (h.aux == wanted) {
      *offset = static_cast<int32_t>(start);
      *partCells = h.cells;
      return kOk;
    }
    if (depth >= maxLevels) return kErrDataOverflow;
    levels[2 * depth] = static_cast<double>(start);
    levels[2 * depth + 1] = static_cast<double>(start + h.cells);
    ++depth;
  }
  return kErrUndefField;
}

int32_t ObjectKindAt(InterpreterContext* ctx, int position) {
  ValueDescriptor d;
  return ReferencedDescriptor(ctx, position, &d) && IsUserObject(d) ? d.aux : 0;
}

// --- builtins ----------------------------------------------------------------------------------

Status class_(InterpreterContext* ctx, int nargin) {
  if (nargin < 1) return kErrTooFewArgin;
  if (!HasStackValues(ctx, nargin)) return kErrIllegal;
  if (nargin == 1) return PushClassName(ctx);
  // class(s, name, parents...) makes an object of its arguments.
  Status materialized = MaterializeTopValues(ctx, nargin);
  if (materialized != 0) return materialized;
  const Args a = ArgsOf(ctx, nargin);
  if (a.Descriptor(0).flags != kFlagContainer) return kErrWrongArgType;
  NameArg name;
  Status status = ReadNameArg(ctx, a.At(1), &name);
  if (status != 0) return status;
  if (name.length > 0) {
    KeyId key = 0;
    status = InternNameArg(ctx, name, &key);
    if (status != 0) return status;
    DescAt(ctx, a.At(0))->aux = key;
  }
  if (nargin == 2) {
    PopValues(ctx, 1);
    return kOk;
  }
  // The object on top, the parents below it, the last one nearest: each is
  // put in front of the elements, so they end up in argument order.
  const int parentCount = nargin - 2;
  RollValues(ctx, nargin, 1);
  for (int position = 1; position <= parentCount; ++position) {
    status = InsertParentPart(ctx, position);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 1, 1 + parentCount);  // the name and the parents
}

Status isobject(InterpreterContext* ctx) {
  if (!HasStackValues(ctx, 1)) return kErrIllegal;
  const bool object = IsUserObject(*DescAt(ctx, 0));
  PopValues(ctx, 1);
  return PushLogicalScalar(ctx, object ? 1 : 0);
}

Status isnull(InterpreterContext* ctx) {
  if (!HasStackValues(ctx, 1)) return kErrIllegal;
  const ValueDescriptor d = *DescAt(ctx, 0);
  const bool null = d.flags == kFlagTypedBlock && d.aux == kBlockNull;
  PopValues(ctx, 1);
  return PushLogicalScalar(ctx, null ? 1 : 0);
}

Status isa(InterpreterContext* ctx) {
  if (!HasStackValues(ctx, 2)) return kErrIllegal;
  NameArg name;
  Status status = ReadNameArg(ctx, 0, &name);
  if (status != 0) return status;
  const ValueDescriptor d = *DescAt(ctx, 1);
  bool result = false;
  auto is = [&](const char* group) {
    return !name.tooLong() && std::strcmp(name.text, group) == 0;
  };
  auto elementCode = [&]() { return d.cells >= 1 ? ReadArrayHeader(DataAt(ctx, 1)).code : -1; };
  if (name.length == 0) {
    result = false;
  } else if (IsUserObject(d)) {
    const KeyId wanted = name.tooLong() ? 0 : LookupKey(ctx, name.text, name.length);
    int32_t offset = 0, cells = 0;
    result = wanted != 0 &&
             FindClassPart(ctx, d.aux, DataAt(ctx, 1), d.cells, wanted, &offset, &cells) == 0;
  } else if (is("numeric")) {
    result = IsPlainDouble(d.flags) || (IsTypedBlock(d) && d.aux == kBlockNumericArray);
  } else if (is("integer")) {
    result = IsTypedBlock(d) &&
             (d.aux == kBlockNumericArray || d.aux == kBlockCharArray ||
              d.aux == kBlockLogicalArray) &&
             IsIntegerCode(elementCode());
  } else if (is("float")) {
    if (IsPlainDouble(d.flags)) {
      result = true;
    } else if (IsTypedBlock(d) && d.aux == kBlockNumericArray) {
      const int32_t code = elementCode();
      result = code == kElemDouble || code == kElemComplexDouble || code == kElemSingle ||
               code == kElemComplexSingle;
    }
  } else if (is("cell")) {
    result = d.flags == kFlagContainer && (d.aux == kContList || d.aux == kContCell);
  } else {
    const char* cls = nullptr;
    int length = 0;
    result = ClassNameAt(ctx, 1, &cls, &length) && length == name.length &&
             std::memcmp(cls, name.text, static_cast<size_t>(length)) == 0;
  }
  PopValues(ctx, 2);
  return PushLogicalScalar(ctx, result ? 1 : 0);
}

Status methods(InterpreterContext* ctx, int nargout) {
  if (!HasStackValues(ctx, 1)) return kErrIllegal;
  if (nargout > 1) return kErrTooManyArgout;
  NameArg name;
  Status status = ReadNameArg(ctx, 0, &name);
  if (status != 0) return status;
  const KeyId key = name.tooLong() ? 0 : LookupKey(ctx, name.text, name.length);
  if (key == 0) {
    if (nargout == 1) {
      PopValues(ctx, 1);
      return PushEmptyList(ctx);
    }
    static const char kNoMethod[] = "No method for class ";
    char16_t* units = nullptr;
    int32_t length = 0;
    status = GetWideStringArg(ctx, 0, &units, &length);
    if (status != 0) return status;
    if ((status = Streams().openOutputBlock(ctx, kStdoutDescriptor)) != 0) return status;
    status = Streams().write(ctx, kStdoutDescriptor, kNoMethod, sizeof kNoMethod - 1);
    if (status == 0) status = Streams().writeWide(ctx, kStdoutDescriptor, units, length);
    if (status == 0) status = Streams().writeNewline(ctx, kStdoutDescriptor);
    status = Streams().closeOutputBlock(ctx, kStdoutDescriptor, status);
    if (status != 0) return status;
    PopValues(ctx, 1);
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }
  PopValues(ctx, 1);
  if (nargout < 1 && (status = Streams().openOutputBlock(ctx, kStdoutDescriptor)) != 0)
    return status;
  const int32_t used = EntriesInUse(ctx);
  int count = 0;
  for (int32_t i = 1; i < used && status == 0; ++i) {
    const uint8_t* e = EntryAt(ctx, i);
    if (!IsFunctionEntry(e) || ReadField(e, kFnClass) != key) continue;
    if (EntryHasBit(e, kEntryPrivateBit) && !ctx->revealHidden) continue;
    const char* text = nullptr;
    int length = 0;
    if (FunctionEntryName(ctx, i, &text, &length) != 0) continue;
    if (nargout == 1) {
      status = PushStringFromBytes(ctx, length, text);
      if (status == 0) ++count;
    } else {
      status = Streams().write(ctx, kStdoutDescriptor, text, length);
      if (status == 0) status = Streams().writeNewline(ctx, kStdoutDescriptor);
    }
  }
  if (nargout < 1) status = Streams().closeOutputBlock(ctx, kStdoutDescriptor, status);
  if (status != 0) return status;
  if (nargout == 1) return MakeList(ctx, count, false, nullptr, 0);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

Status superclasses(InterpreterContext* ctx) {
  if (!HasStackValues(ctx, 1)) return kErrIllegal;
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (!IsUserObject(d)) return kErrWrongArgType;
  Status status = PushEmptyList(ctx);
  if (status != 0) return status;
  for (int64_t at = 0; at < d.cells;) {
    // The object lies just below the list.
    const double* data = DataAt(ctx, 1);
    if (at + kElementHeaderCells > d.cells) return kErrWrongType;
    const ElementHeader h = ReadRecordHeader(data + at);
    if (h.cells < 0 || at + kElementHeaderCells + h.cells > d.cells) return kErrWrongType;
    at += kElementHeaderCells + int64_t{h.cells};
    const int32_t kind = h.flags == kFlagContainer ? h.aux : 0;
    if (kind != h.key) continue;
    if (h.key == 0) return kErrInvalidKey;
    const char* name = nullptr;
    int length = 0;
    status = KeyName(ctx, kind, &name, &length);
    if (status == 0) status = PushStringFromBytes(ctx, length, name);
    if (status == 0) status = MakeList(ctx, 1, true, nullptr, 0);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 1, 1);
}

Status DeclareClassPrecedence(InterpreterContext* ctx, int nargin, bool superior) {
  const KeyId cls = CurrentClassContext(ctx);
  if (cls == 0) return kErrNotInMethod;
  if (nargin <= 0) return kOk;
  if (!HasStackValues(ctx, nargin)) return kErrIllegal;
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  // Precedence lists hold for a class everywhere and for good: restricted
  // code (which may name its methods after any class) declares none. A
  // trusted method that it calls declares its list when trusted code
  // calls it.
  if (IsRunningRestricted(ctx)) {
    PopValues(ctx, nargin);
    return kOk;
  }
  if (ctx->funcTableUsed >= ctx->funcTableCapacity) status = GrowFunctionTable(ctx);
  if (status != 0) return status;
  if (ctx->funcTableUsed >= ctx->funcTableCapacity) return kErrTooManyUserFun;
  if (int64_t{nargin} + 1 > FreeCodeWords(ctx) || nargin > INT16_MAX) return kErrCodeOverflow;
  // The list goes to the end of the code, its length first; the last input
  // fills the last word.
  for (int word = nargin; word >= 1; --word) {
    NameArg name;
    status = ReadNameArg(ctx, 0, &name);
    KeyId key = 0;
    if (status == 0) status = InternNameArg(ctx, name, &key);
    if (status != 0) return status;
    // Interning may have grown the symbol table towards the list.
    if (int64_t{nargin} + 1 > FreeCodeWords(ctx)) return kErrCodeOverflow;
    ctx->codeBase[ctx->codeEnd + word] = ToCodeWord(key);
    PopValues(ctx, 1);
  }
  uint16_t* list = ctx->codeBase + ctx->codeEnd;
  list[0] = ToCodeWord(nargin);
  // The first declaration of a list stays in force.
  if (SamePrecedenceList(ctx, cls, list, nargin)) return kOk;
  uint8_t* e = EntryAt(ctx, ctx->funcTableUsed);
  WriteField(e, kEntryHead, kEntryKindPrecedence);
  WriteField(e, kPrecClass, cls);
  WriteField(e, kPrecList, ctx->codeEnd);
  WriteField(e, kPrecSuperior, superior ? 1 : 0);
  ++ctx->funcTableUsed;
  ctx->codeEnd += nargin + 1;
  return kOk;
}

// --- arguments of methods ----------------------------------------------------------------------

Status BuildSubsrefArguments(InterpreterContext* ctx, const uint16_t* instr) {
  const int32_t op = InstructionOpcode(instr);
  IndexOperands io;
  if (op == kOpSetVarIndFromRef || !ReadIndexOperands(instr, &io)) return kErrInvalidFieldAccess;
  if (!HasStackValues(ctx, io.position + 1)) return kErrIllegal;
  Status status = PushSubs(ctx, instr, io);
  if (status == 0) status = PushSubscriptStruct(ctx, io.type, io.type[0] == '.');
  if (status != 0) return status;
  if (DescAt(ctx, 1)->flags == kFlagVariableReference) status = ReplaceReferenceByCopy(ctx, 1);
  return status;
}

Status BuildSubsasgnArguments(InterpreterContext* ctx, const uint16_t* instr) {
  const int32_t op = InstructionOpcode(instr);
  IndexOperands io;
  if (op == kOpExtractMat || op == kOpGetVarIndFromRef || !ReadIndexOperands(instr, &io)) {
    return kErrInvalidFieldAccess;
  }
  if (!HasStackValues(ctx, io.position + 2)) return kErrIllegal;
  if (DescAt(ctx, io.position)->flags != kFlagVariableReference) return kErrIllegal;
  Status status = PushSubs(ctx, instr, io);
  if (status == 0) status = PushSubscriptStruct(ctx, io.type, io.type[0] == '.');
  if (status != 0) return status;
  // v, reference, structure: the object is copied out of the variable.
  RefTarget t;
  status = ReadReference(ctx, 1, &t);
  if (status == 0) status = PushTargetValue(ctx, t);
  if (status != 0) return status;
  RollValues(ctx, 4, 1);  // reference, structure, object, v
  RollValues(ctx, 3, 1);  // reference, object, v, structure
  RollValues(ctx, 2, 1);  // reference, object, structure, v
  return kOk;
}

Status BuildSizeMethodArguments(InterpreterContext* ctx, const uint16_t* instr) {
  if (!IsSizeKeywordOpcode(InstructionOpcode(instr))) return kErrInvalidFieldAccess;
  const int32_t depth = WordOperand(instr, 0);
  if (depth < 0 || !HasStackValues(ctx, depth + 1)) return kErrIllegal;
  Status status;
  if (DescAt(ctx, depth)->flags == kFlagVariableReference) {
    RefTarget t;
    status = ReadReference(ctx, depth, &t);
    if (status == 0) status = PushTargetValue(ctx, t);
  } else {
    status = PickValues(ctx, depth, 1);
  }
  if (status == 0) status = PushRealScalar(ctx, WordOperand(instr, 1));
  if (status == 0) status = PushRealScalar(ctx, WordOperand(instr, 2));
  return status;
}

// --- the machine's hook ------------------------------------------------------------------------

bool TryOperatorOverload(InterpreterContext* ctx, const uint16_t* instr, Status* status,
                         const uint16_t** pc) {
  // Value services refuse native objects with kErrWrongType: that status dispatches
  // for them (user-class objects fail with the statuses of the list).
  const bool nativeOnly = *status == kErrWrongType;
  if (!IsOverloadStatus(*status) && !nativeOnly) return false;
  const int32_t op = InstructionOpcode(instr);
  if (op < 0) return false;
  const uint16_t* after = instr + InstructionLength(instr);
  Dispatch call;

  if (IsDisplayOpcode(op)) {
    // The display instructions leave the value they show on top; disp(...)
    // leaves its arguments.
    call.nargin = op == kOpShow ? WordOperand(instr, 0) : 1;
    if (call.nargin < 1 || !HasStackValues(ctx, call.nargin)) return false;
    if (!ChooseDispatchTarget(FirstObjectAmong(ctx, call.nargin),
                              FirstNativeObjectAmong(ctx, call.nargin), nativeOnly, &call)) {
      return false;
    }
    call.method = "disp";
    call.nargout = 0;
    call.display = true;
    return CallMethod(ctx, call, after, status, pc);
  }

  if (op == kOpExtractField || op == kOpExtractIndField || op == kOpExtractMat ||
      op == kOpExtractListEl || op == kOpGetVarIndFromRef || op == kOpSetVarIndFromRef) {
    IndexOperands io;
    if (!ReadIndexOperands(instr, &io)) return false;
    // extractindfield drops the name before it looks the field up: without
    // the name on top the failure came from the lookup itself.
    if (op == kOpExtractIndField && !IsCharArg(ctx, 0)) return false;
    if (!ChooseDispatchTarget(ObjectKindAt(ctx, io.position), NativeClassAt(ctx, io.position),
                              nativeOnly, &call)) {
      return false;
    }
    const int32_t cls = call.cls;
    if (!call.native && (op == kOpExtractField || op == kOpExtractIndField) &&
        MayAccessFields(ctx, io.position, CurrentClassContext(ctx))) {
      // A method reaching its own part of the object: a missing field is
      // its own error, not one for subsref (which would meet it again).
      return false;
    }
    const bool stores = InstructionOpcode(after) == kOpSetVarFromRef;
    const bool assignment =
        op == kOpSetVarIndFromRef ||
        (stores && (op == kOpExtractField || op == kOpExtractIndField || op == kOpExtractListEl));
    if (assignment) {
      // The fragment stores the result itself: the store that follows is passed over.
      const uint16_t* resume = stores ? after + InstructionLength(after) : after;
      return DispatchSubsasgn(ctx, instr, cls, call.native, resume, status, pc);
    }
    const Status s = BuildSubsrefArguments(ctx, instr);
    call.method = "subsref";
    if (s != 0) {
      NameMethodInError(ctx, cls, call.method);
      *status = s;
      return true;
    }
    call.nargin = 2;
    call.nargout = op == kOpExtractMat || op == kOpGetVarIndFromRef ? WordOperand(instr, 2) : 1;
    return CallMethod(ctx, call, after, status, pc);
  }

  if (IsSizeKeywordOpcode(op)) {
    const int position = WordOperand(instr, 0);
    if (!ChooseDispatchTarget(ObjectKindAt(ctx, position), NativeClassAt(ctx, position),
                              nativeOnly, &call)) {
      return false;
    }
    call.method = SizeKeywordMethod(op);
    const Status s = BuildSizeMethodArguments(ctx, instr);
    if (s != 0) {
      NameMethodInError(ctx, call.cls, call.method);
      *status = s;
      return true;
    }
    call.nargin = 3;
    call.nargout = 1;
    return CallMethod(ctx, call, after, status, pc);
  }

  // The class builtins' own refusals stand: a class cannot take over the
  // inquiries and the construction that define it.
  if (op >= kOpClass && op <= kOpIsNull) return false;
  // A class's own builtin (method or class function) that refused its
  // operands keeps its error: dispatch would only call it again.
  if (op >= kFirstBuiltinOpcode) {
    const BuiltinRecord* record = BuiltinRecordByNumber(ctx, op - kFirstBuiltinOpcode);
    if (record != nullptr && record->kind != 0) return false;
  }
  // Any other instruction: the method of its own name, with its operands.
  int32_t in = 0, out = 0;
  if (InstructionStackEffect(instr, &in, &out) != 0 || in < 1 || !HasStackValues(ctx, in)) {
    return false;
  }
  if (!ChooseDispatchTarget(FirstObjectAmong(ctx, in), FirstNativeObjectAmong(ctx, in), nativeOnly,
                            &call)) {
    return false;
  }
  char name[kFunctionNameBufferBytes + 1] = {};
  if (!OperationMethodName(ctx, op, name)) return false;
  call.method = name;
  call.nargin = in;
  call.nargout = out;
  return CallMethod(ctx, call, after, status, pc);
}

// The doors of the class queries: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kObjectDoors[] = {
    Door("class", kOpClass, 28, CountAtLeast(1), 1,
         DOOR_OPERATION(class_(ctx, OperationInputs(instr))), RestrictedUse::kQuick,
         kOpSharedInputs),
    Door("isobject", kOpIsObject, 132, 1, 1, DOOR_OPERATION(isobject(ctx))),
    Door("isa", kOpIsA, 111, 2, 1, DOOR_OPERATION(isa(ctx))),
    Door("methods", kOpMethods, 162, 1, CountRange(0, 1),
         DOOR_OPERATION(methods(ctx, OperationOutputs(instr)))),
    Door("superclasses", kOpSuperClasses, 253, 1, 1, DOOR_OPERATION(superclasses(ctx))),
    Door("inferiorto", kOpInferiorTo, 101, CountAtLeast(0), 0,
         DOOR_OPERATION(DeclareClassPrecedence(ctx, OperationInputs(instr), false))),
    Door("superiorto", kOpSuperiorTo, 254, CountAtLeast(0), 0,
         DOOR_OPERATION(DeclareClassPrecedence(ctx, OperationInputs(instr), true))),
    Door("isnull", kOpIsNull, 127, 1, 1, DOOR_OPERATION(isnull(ctx))),
};

constinit const OperationDoorSet kObjectDoorSet = DoorSetOf(kObjectDoors);

}  // namespace kx
