// Function lookup by name in library scopes, dispatch on object arguments,
// and the set-up of calls by name and through function values.
//
// A builtin called by name runs through a fragment of code words pushed as
// a value below its arguments, in an expression frame that owns it: the
// machine then needs no second way of calling builtins, and the fragment
// disappears with the frame.
#include "engine/machine/calls/lookup.h"

#include <array>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/machine/compiler_entries.h"
#include "engine/values/containers.h"
#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/sandbox.h"
#include "engine/values/shares.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/subscript.h"
#include "engine/machine/text.h"
#include "engine/machine/traceback.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vars.h"
#include "engine/machine/vm.h"
#include "engine/machine/vm_internal.h"
#include "engine/machine/calls/call_frames.h"
#include "engine/machine/calls/functable.h"
#include "engine/machine/calls/handover.h"
#include "engine/machine/name_bytes.h"
#include "engine/machine/compiler_records.h"
#include "engine/machine/array/array_ops.h"

namespace kx {

namespace {

// Names as the lookups take them: a NUL-terminated copy of the identifier
// at the start of the given text.
struct NameText {
  char text[kFunctionNameLimit + 1] = {};
  int length = 0;
  bool tooLong = false;
};

NameText CutName(const char* text, int length) {
  NameText n;
  if (text == nullptr) return n;
  if (length < 0) length = static_cast<int>(std::strlen(text));
  int k = 0;
  while (k < length && IsIdentifierByte(static_cast<uint8_t>(text[k]))) ++k;
  if (k > kFunctionNameLimit) {
    n.tooLong = true;
    k = kFunctionNameLimit;
  }
  std::memcpy(n.text, text, static_cast<size_t>(k));
  n.length = k;
  return n;
}

enum class ClassMatch { kAny, kPlain, kClass };

bool ClassWordMatches(const uint8_t* e, ClassMatch mode, KeyId classKey) {
  const KeyId cls = ReadField(e, kFnClass), name = ReadField(e, kFnName);
  switch (mode) {
    case ClassMatch::kAny: return true;
    case ClassMatch::kPlain: return cls == 0 || cls == name;
    case ClassMatch::kClass: return cls == classKey || cls == name;
  }
  return false;
}

// The first function entry of `library` named nameKey that matches.
int32_t FindInOneLibrary(InterpreterContext* ctx, KeyId nameKey, ClassMatch mode, KeyId classKey,
                         int32_t library, bool ownLibrary) {
  const int32_t used = EntriesInUse(ctx);
  for (int32_t i = 1; i < used; ++i) {
    const uint8_t* e = EntryAt(ctx, i);
    if (ReadField(e, kFnName) != nameKey || EntryLibrary(e) != library) continue;
    if (!ClassWordMatches(e, mode, classKey)) continue;
    if (EntryHasBit(e, kEntryPrivateBit) && !ownLibrary && !ctx->revealHidden) {
      continue;
    }
    return i;
  }
  return -1;
}

// The scope list: the library, then its use list from the last slot to the
// first.
int32_t FindByKeys(InterpreterContext* ctx, KeyId nameKey, ClassMatch mode, KeyId classKey,
                   int32_t library, bool searchUseList, KeyId* foundClass) {
  if (nameKey == 0) return -1;
  int32_t found = FindInOneLibrary(ctx, nameKey, mode, classKey, library, true);
  UseListView list;
  if (found < 0 && searchUseList && Compiler().readUseList(ctx, library, &list)) {
    for (int32_t s = list.capacity - 1; s >= 0 && found < 0; --s) {
      const int32_t other = CodeWordValue(list.slots[s]);
      if (other < 0 || other == library || !IsLibraryIndex(ctx, other)) continue;
      found = FindInOneLibrary(ctx, nameKey, mode, classKey, other, false);
    }
  }
  if (found >= 0 && foundClass != nullptr) *foundClass = ReadField(EntryAt(ctx, found), kFnClass);
  return found;
}

// The class of a user object (a container whose kind is a class KeyId), 0
// for anything else.
KeyId UserObjectClass(const ValueDescriptor& d) {
  return d.flags == kFlagContainer && d.aux < 0 ? d.aux : 0;
}

// The class among the arguments that takes precedence, and its position.
KeyId ChooseDispatchClass(InterpreterContext* ctx, int nargin, int* position) {
  KeyId chosen = 0;
  *position = -1;
  const Args args = ArgsOf(ctx, nargin);
  for (int k = 0; k < nargin; ++k) {
    const KeyId cls = UserObjectClass(*DescAt(ctx, args.At(k)));
    if (cls == 0) continue;
    if (chosen == 0 || ClassPrecedes(ctx, cls, chosen)) {
      chosen = cls;
      *position = args.At(k);
    }
  }
  return chosen;
}

// Searches the classes of the parents of the object at `position`, depth
// first, keeping one pair of cursors per level in the free data stack.
Status FindInParents(InterpreterContext* ctx, KeyId nameKey, int32_t scope, int position,
                     int32_t* found, KeyId* foundClass) {
  const ValueDescriptor d = *DescAt(ctx, position);
  const int64_t base = DataAt(ctx, position) - ctx->dataBase;
  int64_t* levels = reinterpret_cast<int64_t*>(ctx->dataBase + ctx->dataTop);
  const int64_t maxLevels = FreeDataCells(ctx) / 2;
  if (maxLevels < 1) return kErrDataOverflow;
  int64_t depth = 1;
  levels[0] = base;
  levels[1] = base + d.cells;
  while (depth > 0) {
    int64_t* at = levels + 2 * (depth - 1);
    if (at[0] + kElementHeaderCells > at[1]) {
      --depth;
      continue;
    }
    ElementHeader h;
    std::memcpy(&h, ctx->dataBase + at[0], sizeof h);
    const int64_t dataStart = at[0] + kElementHeaderCells;
    if (h.cells < 0 || dataStart + h.cells > at[1]) {
      --depth;
      continue;
    }
    const bool parent = h.flags == kFlagContainer && h.aux < 0 && h.aux == h.key;
    if (!parent) {
      // Parents are the leading fields: the first other field ends them.
      --depth;
      continue;
    }
    const int32_t index = FindByKeys(ctx, nameKey, ClassMatch::kClass, h.aux, scope, true, nullptr);
    if (index >= 0) {
      *found = index;
      *foundClass = h.aux;
      return kOk;
    }
    at[0] = dataStart + h.cells;
    if (depth >= maxLevels) return kErrDataOverflow;
    levels[2 * depth] = dataStart;
    levels[2 * depth + 1] = dataStart + h.cells;
    ++depth;
  }
  return kOk;
}

// The first argument that is a native object (typed block of a class).
int32_t NativeObjectKind(InterpreterContext* ctx, int nargin) {
  const Args args = ArgsOf(ctx, nargin);
  for (int k = 0; k < nargin; ++k) {
    const ValueDescriptor d = *DescAt(ctx, args.At(k));
    if (d.flags == kFlagTypedBlock && d.aux >= kBlockFirstNativeClass) return d.aux;
  }
  return 0;
}

bool CountInRange(int n, int minimum, int maximum) {
  return n >= minimum && (maximum >= kUnboundedArgs || n <= maximum);
}

struct ResolveFailure {
  Status code = kOk;
  int count = -1;
};

// Whether a builtin record of the name takes the counts (into *out); a record
// of the name that does not leaves its count error in *failure.
bool FindBuiltinRecordFor(InterpreterContext* ctx, const NameText& name, int nargin, int nargout,
                          ResolvedFunction* out, ResolveFailure* failure) {
  const ClassId native = NativeObjectKind(ctx, nargin);
  int32_t opcode = kFirstBuiltinOpcode;
  for (int32_t lib = 0; lib < ctx->libraryCount; ++lib) {
    const BuiltinLibrary& library = ctx->libraries[lib];
    for (int32_t k = 0; k < library.count; ++k, ++opcode) {
      const BuiltinRecord* r = library.records + k;
      if (native == 0 ? r->kind > 0 : (r->kind == 0 || BuiltinClassId(lib, r->kind) != native)) {
        continue;
      }
      if (BuiltinNameLength(r) != name.length ||
          std::memcmp(r->name, name.text, static_cast<size_t>(name.length)) != 0) {
        continue;
      }
      if (!CountInRange(nargin, r->minIn, r->maxIn)) {
        *failure = ResolveFailure{kErrIncorrectNargin, nargin};
        continue;
      }
      if (nargout >= 0 && !CountInRange(nargout, r->minOut, r->maxOut)) {
        *failure = ResolveFailure{kErrIncorrectNargout, nargout};
        continue;
      }
      out->record = r;
      out->opcode = opcode;
      return true;
    }
  }
  return false;
}

// Resolve's answer when it found the function.
Status Found(bool* found) {
  *found = true;
  return kOk;
}

// ResolveFunction without raising when nothing is found: *found says whether
// *out holds a function (it does not when the status is an error).
Status Resolve(InterpreterContext* ctx, const NameText& name, int32_t scope, int nargin,
               int nargout, int wants, ResolvedFunction* out, ResolveFailure* failure,
               bool* found) {
  *out = ResolvedFunction{};
  *found = false;
  if (name.tooLong || name.length == 0) return kOk;
  if (wants & kResolveUser) {
    const KeyId nameKey = LookupKey(ctx, name.text, name.length);
    if (nameKey != 0) {
      if (wants & kResolveDispatch) {
        int position = -1;
        const KeyId cls = ChooseDispatchClass(ctx, nargin, &position);
        if (cls != 0) {
          // The class the method belongs to: the chosen class, or the
          // constructor's own when the name is a class's constructor.
          out->entry =
              FindByKeys(ctx, nameKey, ClassMatch::kClass, cls, scope, true, &out->classKey);
          if (out->entry >= 0) return Found(found);
          Status status = FindInParents(ctx, nameKey, scope, position, &out->entry, &out->classKey);
          if (status != 0) return status;
          if (out->entry >= 0) return Found(found);
        }
      }
      // A constructor (a method named like its class) found by its plain
      // name runs in its class, like any method.
      out->entry = FindByKeys(ctx, nameKey, ClassMatch::kPlain, 0, scope, true, &out->classKey);
      if (out->entry >= 0) return Found(found);
    }
  }
  if (wants & kResolveBuiltin) {
    if (FindBuiltinRecordFor(ctx, name, nargin, nargout, out, failure)) return Found(found);
  }
  if (wants & kResolveInline) {
    const InlineBuiltinEntry* entry = FindInlineBuiltin(name.text, static_cast<size_t>(name.length));
    if (entry != nullptr) {
      if (!CountAdmits(entry->inputs, nargin)) return kErrIncorrectNargin;
      if (nargout >= 0 && !CountAdmits(entry->outputs, nargout)) return kErrIncorrectNargout;
      out->inlineEntry = entry;
      return Found(found);
    }
  }
  return kOk;
}

Status RaiseNotFound(InterpreterContext* ctx, const NameText& name, const ResolveFailure& failure) {
  const Status code = failure.code != 0 ? failure.code : kErrUndefFun;
  return RaiseErrorFromTemplate(ctx, code, -1, 0, failure.code != 0 ? failure.count : -1,
                                name.text);
}

int32_t CodeByteOffset(InterpreterContext* ctx, const uint16_t* word) {
  return static_cast<int32_t>(reinterpret_cast<const uint8_t*>(word) -
                              reinterpret_cast<const uint8_t*>(ctx->codeBase));
}

// Enters user function `index`, compiled with `header`, whose arguments are
// on top.
Status EnterCompiledFunction(InterpreterContext* ctx, const uint16_t* header, int32_t index,
                             KeyId cls, int nargin, int nargout, bool continueRun) {
  const CodeLocation back = ctx->location;
  const int32_t library = EntryLibrary(EntryAt(ctx, index));
  Status status = EnterFunction(ctx, {.returnLocation = continueRun ? &back : nullptr,
                                      .header = header,
                                      .scope = library,
                                      .classContext = cls,
                                      .nargin = nargin,
                                      .nargout = nargout});
  if (status != 0) {
    // Arguments that the function does not take: the error names it.
    const char* name = nullptr;
    int n = 0;
    if ((status == kErrTooManyArgin || status == kErrTooManyArgout) && ctx->errorName[0] == 0 &&
        FunctionEntryName(ctx, index, &name, &n) == 0) {
      const int kept = n < kErrorNameChars ? n : kErrorNameChars;
      std::memcpy(ctx->errorName, name, static_cast<size_t>(kept));
      ctx->errorName[kept] = '\0';
    }
    ctx->location.area = kAreaNone;
    return status;
  }
  CallFrame* frame = CurrentFrame(ctx);
  if (HeaderFlags(header) & kFnTrusted) frame->restricted = kMarkUnrestricted;
  // A restricted function called from a sandbox stays under its limits.
  if ((HeaderFlags(header) & kFnRestricted) && frame->restricted == kMarkUnrestricted) {
    frame->restricted = RestrictedWord(kMarkRestricted, NewOriginToken(ctx));
    BeginUntrustedCall(ctx);
  }
  ctx->location = CodeLocation{kAreaCode, 0, {0, 0, 0}, CodeByteOffset(ctx, HeaderCode(header))};
  ctx->errorFunction = -1;
  return kOk;
}

// Enters a user function whose arguments are on top, compiling it first
// when it has no code yet.
Status EnterUserFunction(InterpreterContext* ctx, const NameText& name, int32_t index, KeyId cls,
                         int nargin, int nargout, bool continueRun) {
  if (ReadField(EntryAt(ctx, index), kFnCode) <= 0) {
    Status status = CompileFunctionOnDemand(ctx, index, nullptr, 0, true, 1);
    if (status != 0) {
      ctx->location.area = kAreaNone;
      return status;
    }
  }
  const uint16_t* header = CompiledFunctionHeaderOf(ctx, index);
  if (header == nullptr) {
    ctx->location.area = kAreaNone;
    return RaiseErrorFromTemplate(ctx, kErrUndefFun, -1, 0, -1, name.text);
  }
  return EnterCompiledFunction(ctx, header, index, cls, nargin, nargout, continueRun);
}

// Whether the inline builtin's operation computes its one output from its
// inputs alone, whatever they are (numbers, texts, tests of a value): it
// reads no variable and no frame, and calls back no code.
constexpr int32_t kComputesFromInputsAlone[] = {
    kOpAbs,     kOpSign,     kOpSqrt,    kOpFloor,   kOpCeil,   kOpRound,     kOpFix,
    kOpExp,     kOpLog,      kOpLog10,   kOpLog2,    kOpSin,    kOpCos,       kOpTan,
    kOpAtan2,   kOpReal,     kOpImag,    kOpConj,    kOpMod,    kOpRem,       kOpMin,
    kOpMax,     kOpSum,      kOpProd,    kOpMean,    kOpAny,    kOpAll,       kOpIsNan,
    kOpIsInf,   kOpIsFinite, kOpUpper,   kOpLower,   kOpStrCmp, kOpStrTrim,   kOpStrRep,
    kOpStrFind, kOpDouble,   kOpChar,    kOpLogical, kOpIsChar, kOpIsNumeric, kOpIsLogical,
    kOpIsCell,  kOpIsStruct, kOpIsField, kOpCumSum,  kOpFind,   kOpNnz,       kOpNot,
    kOpUMinus,  kOpSprintf};

// The same list by opcode, asked at every call by name.
constexpr std::array<bool, kOpcodeCount> kComputesFromInputsAloneByOpcode = [] {
  std::array<bool, kOpcodeCount> set{};
  for (const int32_t op : kComputesFromInputsAlone) set[static_cast<size_t>(op)] = true;
  return set;
}();

bool ComputesFromInputsAlone(int32_t opcode) {
  return opcode >= 0 && opcode < kOpcodeCount &&
         kComputesFromInputsAloneByOpcode[static_cast<size_t>(opcode)];
}

// Whether nargin inputs and one output are counts the entry takes, the
// input count one that its code word holds (more go to the fragment, which
// joins them or refuses them).
bool TakesCounts(const InlineBuiltinEntry& e, int nargin) {
  return nargin <= INT16_MAX && CountAdmits(e.inputs, nargin) && CountAdmits(e.outputs, 1);
}

// Whether an inline builtin's operation, given nargin inputs on top, reads
// them where they lie and always gives its one result: the call then runs
// the operation at once, without a frame for a fragment (numel(c{k}),
// size(s.data, 1)).
bool RunsAtOnce(InterpreterContext* ctx, const ResolvedFunction& r, int nargin, int nargout) {
  if (r.entry >= 0 || r.inlineEntry == nullptr || nargout != 1) return false;
  if (ctx->profilerActive != 0 || ctx->breakpointCount > 0 || ctx->tracedFunction != -1) {
    return false;
  }
  if (ComputesFromInputsAlone(r.inlineEntry->opcode)) return TakesCounts(*r.inlineEntry, nargin);
  switch (r.inlineEntry->opcode) {
    case kOpNumel:
    case kOpLength:
    case kOpNDims:
    case kOpIsEmpty: return nargin == 1;
    case kOpSize: {
      int32_t dimension = 0;
      return nargin == 1 ||
             (nargin == 2 && ReadScalarSubscript(ctx, 0, &dimension) && dimension >= 1);
    }
    case kOpSscanf: return nargin == 2;
    default: return false;
  }
}

// Whether RunsAtOnce answers for the opcode without reading the inputs.
bool RunsAtOnceWhateverInputs(int32_t opcode, int nargin) {
  if (ComputesFromInputsAlone(opcode)) return true;  // RunsAtOnce counts them
  switch (opcode) {
    case kOpNumel:
    case kOpLength:
    case kOpNDims:
    case kOpIsEmpty:
    case kOpSize: return nargin == 1;
    case kOpSscanf: return nargin == 2;
    default: return false;
  }
}

// The operation of an inline builtin run on the inputs on top, as its
// fragment would run it; the running code goes on after the call.
Status RunOperationAtOnce(InterpreterContext* ctx, const ResolvedFunction& r, int nargin) {
  const int32_t opcode = r.inlineEntry->opcode;
  const OpEntry& entry = OperationOf(opcode);
  if (entry.fn == nullptr) return kErrNotSupported;
  // An operation that does not read shared values where they lie gets
  // copies, as the machine gives them.
  if (ctx->sharedOnStacks != 0 && !(entry.flags & kOpSharedInputs)) {
    const Status status = MaterializeTopValues(ctx, nargin);
    if (status != 0) return status;
  }
  uint16_t words[3];
  int n = 0;
  words[n++] = ToCodeWord(opcode);
  if (IsVariableCount(r.inlineEntry->inputs)) words[n++] = ToCodeWord(nargin);
  if (IsVariableCount(r.inlineEntry->outputs)) words[n++] = ToCodeWord(1);
  const Status status = entry.fn(ctx, words);
  // A failure is named after the operation, as the failed instruction of
  // its fragment would name it.
  if (status != 0 && status != kErrUser && status != kCtlHalted && ctx->errorName[0] == 0) {
    char name[kFunctionNameBufferBytes + 1] = {};
    OpcodeFunctionName(opcode, nullptr, nullptr, name, false);
    std::strncpy(ctx->errorName, name, sizeof ctx->errorName - 1);
  }
  return status;
}

// A builtin record or an inline builtin called through a fragment:
// [opcode][nargin][nargout] (counts as the opcode needs them), a pop per
// surplus output, pushvoid when the caller's count was unknown and the
// builtin gives nothing, retexpr.
// A fragment counts its inputs in one code word.
constexpr int kMaxFragmentInputs = 32767;

// The dimension a concatenation opcode joins along (-1: its first input
// names it); 0 for other opcodes.
int ConcatenationDimension(int32_t opcode) {
  switch (opcode) {
    case kOpHorzCat: return 2;
    case kOpVertCat: return 1;
    case kOpCat: return -1;
    default: return 0;
  }
}

// A call of a builtin with more inputs than a fragment can count (a long
// expanded list): horzcat, vertcat and cat join them at once, leaving the
// one value that the fragment, as horzcat of it, then returns; any other
// builtin fails with a message that names the limit.
Status JoinSurplusInputs(InterpreterContext* ctx, int32_t* opcode, int* nargin) {
  const int dimension = ConcatenationDimension(*opcode);
  if (dimension == 0) {
    // Without a slot for the message the error keeps its table message.
    (void)SetCurrentError(ctx, kErrTooManyArgin,
                          "Too many input arguments (a builtin takes at most 32767)", -1, false);
    return kErrTooManyArgin;
  }
  const Status status = ConcatenateValues(ctx, *nargin, dimension);
  if (status != 0) return status;
  *opcode = kOpHorzCat;
  *nargin = 1;
  return kOk;
}

Status EnterBuiltinFragment(InterpreterContext* ctx, const ResolvedFunction& r, int32_t scope,
                            int nargin, int nargout, bool continueRun) {
  const bool unknown = nargout < 0;
  int32_t minOut = 0, maxOut = -1, opcode = 0;
  bool inWord = true, outWord = true;
  if (r.record != nullptr) {
    minOut = r.record->minOut;
    maxOut = r.record->maxOut >= kUnboundedArgs ? -1 : r.record->maxOut;
    opcode = r.opcode;
  } else {
    minOut = CountMinimum(r.inlineEntry->outputs);
    maxOut = CountMaximum(r.inlineEntry->outputs);
    opcode = r.inlineEntry->opcode;
    inWord = IsVariableCount(r.inlineEntry->inputs);
    outWord = IsVariableCount(r.inlineEntry->outputs);
  }
  if (inWord && nargin > kMaxFragmentInputs) {
    const Status status = JoinSurplusInputs(ctx, &opcode, &nargin);
    if (status != 0) return status;
  }
  int32_t count = unknown ? (minOut > 0 ? 1 : 0) : nargout;
  if (maxOut >= 0 && count > maxOut) return kErrTooManyArgout;
  int32_t surplus = 0;
  if (count < minOut) {
    surplus = minOut - count;
    count = minOut;
  }
  if (surplus > 1000) return kErrTooManyArgout;
  uint16_t words[1024];
  int32_t n = 0;
  words[n++] = ToCodeWord(opcode);
  if (inWord) words[n++] = ToCodeWord(nargin);
  if (outWord) words[n++] = ToCodeWord(count);
  for (int32_t k = 0; k < surplus; ++k) words[n++] = ToCodeWord(kOpPop);
  if (unknown && count == 0) words[n++] = ToCodeWord(kOpPushVoid);
  words[n++] = ToCodeWord(kOpRetExpr);
  // Room for the frame, the fragment's descriptor and its cells.
  if (FreeDescriptorInts(ctx) < kFrameHeaderInts + 3) return kErrStackOverflow;
  if (FreeDataCells(ctx) < (int64_t{n} * 2 + 7) / 8) return kErrDataOverflow;
  const CodeLocation back = ctx->location;
  Status status = EnterExpressionFrame(ctx, continueRun ? &back : nullptr, scope,
                                       unknown ? 1 : nargout, nargin);
  if (status == 0) status = PushCodeWords(ctx, words, n);
  if (status != 0) {
    ctx->location.area = kAreaNone;
    return status;
  }
  BuryTopValue(ctx, nargin + 1);
  SetDataStackLocation(ctx, DataAt(ctx, nargin));
  ctx->errorFunction = -1;
  ctx->errorLine = 0;
  return kOk;
}

// The header of the inline function value at `position` and the byte
// offset of its first instruction on the data stack; kErrWrongType for a damaged one.
Status InlineFunctionCode(InterpreterContext* ctx, int position, const uint16_t** header,
                          int32_t* codeOffset) {
  const ValueDescriptor d = *DescAt(ctx, position);
  if (d.flags != kFlagTypedBlock || d.aux != kBlockInline || d.cells < 1) return kErrWrongType;
  const uint16_t* words = reinterpret_cast<const uint16_t*>(DataAt(ctx, position));
  const int64_t available = int64_t{d.cells} * 4 - 1;
  const int32_t count = words[0];
  if (count < kHeaderFixedWords || count > available) return kErrWrongType;
  const uint16_t* h = words + 1;
  if (!IsCompiledFunctionHeaderSound(h, count)) return kErrWrongType;
  *header = h;
  *codeOffset = static_cast<int32_t>(reinterpret_cast<const uint8_t*>(HeaderCode(h)) -
                                     reinterpret_cast<const uint8_t*>(ctx->dataBase));
  return kOk;
}

// A shared inline function value below the nargin arguments: its captured
// values become the first argument as a shared value (the parameter takes
// it as a view), and the callee a copy of the function without them (its
// code and text: the few cells the frame runs). Any other callee stays.
Status ShareCapturedValues(InterpreterContext* ctx, int* nargin, bool* shared) {
  *shared = false;
  if (!IsSharedValueAt(ctx, *nargin)) return kOk;
  const ValuePlace place = SharedValuePlace(DataAt(ctx, *nargin));
  const double* data = ValueDataAt(ctx, *nargin);
  double* bound = nullptr;
  const Status parts = GetInlineFunctionParts(ctx, *nargin, nullptr, nullptr, &bound);
  const uint16_t* words = reinterpret_cast<const uint16_t*>(data);
  const ValueDescriptor d = ValueDescriptorAt(ctx, *nargin);
  if (parts != 0 || bound == nullptr || words[0] < kHeaderFixedWords ||
      int64_t{words[0]} > int64_t{d.cells} * 4 - 1 ||
      !IsCompiledFunctionHeaderSound(words + 1, words[0]) ||
      (HeaderFlags(words + 1) & kFnConstantDefinition)) {
    return MaterializeValueAt(ctx, *nargin);
  }
  const int32_t codeCells = static_cast<int32_t>(bound - data);
  const int32_t boundOffset = static_cast<int32_t>(bound - ctx->heapBase) - place.block;
  Status status = PushSharedValue(ctx, ValuePlace{place.block, boundOffset});
  if (status != 0) return status;
  BuryTopValue(ctx, *nargin + 1);
  status = MaterializeValuePrefix(ctx, *nargin + 1, codeCells);
  if (status != 0) return status;
  ++*nargin;
  *shared = true;
  return kOk;
}

// The code of an inline function that captured several values starts by
// unpacking them from the list its first input holds:
//   (a, b, ...) = deal(_{:});
// which compiles to [stmtinfo] [pushvarrefget u] [extractlistel 1 1]
// [getvarfromref] [pushstring 'deal'] [fevalfreelistargs 2 k] and k setvars.
// When the frame's first input holds the captured list as a view, each
// variable is bound straight to its element (a view, or a copy of a small
// one) and the run starts after the unpacking: what it leaves is what the
// unpacking leaves, without the captured values copied out and back. Any
// other code, a list of another length, or a `deal` that is not the
// builtin runs as it is.
void UnpackCapturedValues(InterpreterContext* ctx, const uint16_t* header) {
  if (ctx->breakpointCount > 0 || ctx->profilerActive != 0 || ctx->tracedFunction != -1) return;
  CallFrame* frame = CurrentFrame(ctx);
  const uint16_t* start = CodeLocationPointer(ctx);
  const uint16_t* end = CodeAreaEnd(ctx, ctx->location.area);
  if (frame == nullptr || frame->debugMode != 0 || start == nullptr || end == nullptr) return;
  const uint16_t* p = start;
  auto has = [&](int32_t words) { return end - p >= words; };
  if (has(3) && CodeWordValue(p[0]) == kOpStmtInfo) p += 3;
  if (!has(2) || CodeWordValue(p[0]) != kOpPushVarRefGet) return;
  const int32_t list = CodeWordValue(p[1]);
  p += 2;
  if (!has(3) || CodeWordValue(p[0]) != kOpExtractListEl || CodeWordValue(p[1]) != 1 ||
      CodeWordValue(p[2]) != 1) {
    return;
  }
  p += 3;
  if (!has(1) || CodeWordValue(p[0]) != kOpGetVarFromRef) return;
  p += 1;
  if (!has(ByteStringInstructionLength(4)) || CodeWordValue(p[0]) != kOpPushString ||
      StringOperandLength(p) != 4 || std::memcmp(p + 2, "deal", 4) != 0) {
    return;
  }
  p += ByteStringInstructionLength(4);
  if (!has(3) || CodeWordValue(p[0]) != kOpFevalFreeListArgs || CodeWordValue(p[1]) != 2) return;
  const int32_t count = CodeWordValue(p[2]);
  p += 3;
  constexpr int32_t kMostUnpacked = 64;
  int32_t variables[kMostUnpacked];
  const int32_t slotCount = FrameSlotCount(frame);
  int32_t* slots = FrameSlots(frame);
  if (count < 2 || count > kMostUnpacked || list < 0 || list >= slotCount ||
      HeaderInputWordCount(header) < 1 || HeaderInputVariable(header, 0) != list ||
      !IsViewBlock(ctx, slots[list])) {
    return;
  }
  for (int32_t j = 0; j < count; ++j, p += 2) {
    if (!has(2) || CodeWordValue(p[0]) != kOpSetVar) return;
    variables[j] = CodeWordValue(p[1]);
    if (variables[j] < 0 || variables[j] >= slotCount || variables[j] == list ||
        slots[variables[j]] != -1) {
      return;
    }
  }
  // Element places of the captured list, exactly `count` of them.
  const ValuePlace place = HolderPlace(ctx, slots[list]);
  const ValueDescriptor d = PlaceDescriptor(ctx, place);
  if (d.flags != kFlagContainer || d.aux != kContList) return;
  ValuePlace elements[kMostUnpacked];
  int32_t found = 0;
  for (int64_t at = 0; at < d.cells; ++found) {
    const ElementHeader h = ReadRecordHeader(PlaceRecord(ctx, place) + 2 + at);
    if (found == count || h.cells < 0 || at + 2 + h.cells > d.cells) return;
    elements[found] = ElementValuePlace(
        ctx, ValuePlace{place.block, static_cast<int32_t>(place.offset + 2 + at)});
    at += 2 + int64_t{h.cells};
  }
  if (found != count) return;
  ResolvedFunction deal;
  if (ResolveFunction(ctx, "deal", 4, frame->scope, 1, count, kResolveUser | kResolveInline,
                      &deal) != 0 ||
      deal.entry >= 0 || deal.inlineEntry == nullptr || deal.inlineEntry->opcode != kOpDeal) {
    return;
  }
  for (int32_t j = 0; j < count; ++j) {
    int32_t held = -1;
    if (PushPlaceValue(ctx, elements[j], true, -1) != 0 || PopValueIntoNewBlock(ctx, &held) != 0) {
      return;  // the code unpacks what is left
    }
    FrameSlots(CurrentFrame(ctx))[variables[j]] = held;
  }
  SaveCodeOffset(ctx, p);
}

// Enters the inline function lying below the nargin arguments; the frame
// takes the function value onto its own stack.
Status EnterInlineFunction(InterpreterContext* ctx, int32_t scope, int nargin, int nargout,
                           bool continueRun, bool callback) {
  const uint16_t* header = nullptr;
  int32_t codeOffset = 0;
  bool sharedCallee = false;
  Status status = ShareCapturedValues(ctx, &nargin, &sharedCallee);
  if (status != 0) return status;
  status = InlineFunctionCode(ctx, nargin, &header, &codeOffset);
  if (status != 0) return status;
  const CodeLocation back = ctx->location;
  status = EnterFunction(ctx, {.returnLocation = continueRun ? &back : nullptr,
                               .scope = scope,
                               .nargin = nargin,
                               .nargout = nargout,
                               .expression = true,
                               .callback = callback});
  if (status == 0) status = SinkCurrentFrame(ctx, 1);
  if (status != 0) {
    ctx->location.area = kAreaNone;
    return status;
  }
  ctx->location = CodeLocation{kAreaDataStack, 0, {0, 0, 0}, codeOffset};
  ctx->errorFunction = -1;
  if (sharedCallee) UnpackCapturedValues(ctx, header);
  return kOk;
}

// Name and context word of the function reference at `position`.
Status ReadFunctionReference(InterpreterContext* ctx, int position, NameText* name,
                             int32_t* scope) {
  const ValueDescriptor d = *DescAt(ctx, position);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(DataAt(ctx, position));
  const int64_t bytes = int64_t{d.cells} * 8;
  if (bytes < 5) return kErrWrongType;
  const int32_t length = LoadU16(p);
  if (int64_t{length} + 4 > bytes) return kErrWrongType;
  *scope = static_cast<int16_t>(LoadU16(p + 2));
  *name = CutName(reinterpret_cast<const char*>(p + 4), length);
  if (name->length != length) name->tooLong = true;
  return kOk;
}

bool IsFunctionBlock(const ValueDescriptor& d, int32_t kind) {
  return d.flags == kFlagTypedBlock && d.aux == kind;
}

// The text argument at `position` as a function name: kErrNullName empty, kErrFunNotFound longer
// than a name can be, else the error of reading text.
Status ReadNameArgument(InterpreterContext* ctx, int position, NameText* name) {
  if (!IsCharArg(ctx, position)) return kErrWrongType;
  char buffer[kFunctionNameLimit + 1];
  int32_t length = 0;
  Status status = GetStringArgToBuffer(ctx, position, buffer, kFunctionNameLimit, &length);
  if (status == kErrObjTooLarge) return kErrFunNotFound;
  if (status != 0) return status;
  if (length == 0) return kErrNullName;
  *name = CutName(buffer, length);
  return kOk;
}

}  // namespace

int32_t NormalizeScope(InterpreterContext* ctx, int32_t scope) {
  return IsLibraryIndex(ctx, scope) ? scope : 0;
}

int32_t CurrentScope(InterpreterContext* ctx) {
  const CallFrame* frame = CurrentFrame(ctx);
  return frame != nullptr ? NormalizeScope(ctx, frame->scope) : 0;
}

int32_t FindFunctionInLibrary(InterpreterContext* ctx, const char* className, int classLength,
                              const char* name, int length, int32_t library, bool searchUseList,
                              KeyId* foundClass) {
  if (foundClass != nullptr) *foundClass = 0;
  const NameText n = CutName(name, length);
  if (n.length == 0 || n.tooLong) return -1;
  const KeyId nameKey = LookupKey(ctx, n.text, n.length);
  if (nameKey == 0) return -1;
  ClassMatch mode = ClassMatch::kPlain;
  KeyId classKey = 0;
  if (classLength < 0 && className == nullptr) {
    mode = ClassMatch::kAny;
  } else if (className != nullptr && classLength != 0) {
    const NameText c = CutName(className, classLength);
    if (c.length == 0 || c.tooLong) return -1;
    classKey = LookupKey(ctx, c.text, c.length);
    if (classKey == 0) return -1;
    mode = ClassMatch::kClass;
  }
  return FindByKeys(ctx, nameKey, mode, classKey, NormalizeScope(ctx, library), searchUseList,
                    foundClass);
}

int32_t FindFunctionInScope(InterpreterContext* ctx, const char* text, int length,
                            int32_t library) {
  if (text == nullptr) return -1;
  if (length < 0) length = static_cast<int>(std::strlen(text));
  const void* colon = std::memchr(text, ':', static_cast<size_t>(length));
  if (colon == nullptr) {
    return FindFunctionInLibrary(ctx, nullptr, 0, text, length, library, true, nullptr);
  }
  const int at = static_cast<int>(static_cast<const char*>(colon) - text);
  if (at + 1 >= length || text[at + 1] != ':') return -1;
  return FindFunctionInLibrary(ctx, text, at, text + at + 2, length - at - 2, library, true,
                               nullptr);
}

bool ClassPrecedes(InterpreterContext* ctx, KeyId a, KeyId b) {
  const int32_t used = EntriesInUse(ctx);
  const int32_t tableEnd = ctx->funcTableCapacity * kFunctionEntryWords;
  for (int32_t i = 1; i < used; ++i) {
    const uint8_t* e = EntryAt(ctx, i);
    const KeyId cls = ReadField(e, kPrecClass);
    if (!IsPrecedenceEntry(e) || (cls != a && cls != b)) continue;
    const int32_t offset = ReadField(e, kPrecList);
    if (offset < tableEnd || offset >= ctx->codeEnd) continue;
    const int32_t count = CodeWordValue(ctx->codeBase[offset]);
    if (count < 0 || int64_t{offset} + 1 + count > ctx->codeEnd) continue;
    const KeyId other = cls == a ? b : a;
    for (int32_t k = 0; k < count; ++k) {
      if (CodeWordValue(ctx->codeBase[offset + 1 + k]) != other) continue;
      const bool superior = ReadField(e, kPrecSuperior) == 1;
      return cls == a ? superior : !superior;
    }
  }
  return false;
}

Status ResolveFunction(InterpreterContext* ctx, const char* name, int length, int32_t scope,
                       int nargin, int nargout, int wants, ResolvedFunction* out) {
  const NameText n = CutName(name, length);
  ResolveFailure failure;
  bool found = false;
  const Status status =
      Resolve(ctx, n, NormalizeScope(ctx, scope), nargin, nargout, wants, out, &failure, &found);
  if (status == kOk && !found) return RaiseNotFound(ctx, n, failure);
  return status;
}

namespace {

// --- builtins found by name, remembered ---------------------------------------

bool HasUserObjectArgument(InterpreterContext* ctx, int nargin);

BuiltinCallCacheEntry* BuiltinCallSlot(InterpreterContext* ctx, const NameText& name, int32_t scope,
                                       int nargin) {
  uint32_t hash = 2166136261u;
  for (int i = 0; i < name.length; ++i) {
    hash = (hash ^ static_cast<uint8_t>(name.text[i])) * 16777619u;
  }
  hash = (hash ^ static_cast<uint32_t>(scope)) * 16777619u;
  hash = (hash ^ static_cast<uint32_t>(nargin)) * 16777619u;
  return &ctx->builtinCallCache[hash % kBuiltinCallCacheEntries];
}

// Whether a call by name may take its builtin from the cache: without an
// object argument (a method of the object's class could answer) and with a
// name the entry holds.
bool MayRememberBuiltinCall(InterpreterContext* ctx, const NameText& name, int nargin) {
  return name.length > 0 && name.length <= kCachedCallNameBytes && !name.tooLong &&
         !HasUserObjectArgument(ctx, nargin) && NativeObjectKind(ctx, nargin) == 0;
}

// The builtin that the name found in this generation of the function table
// and the builtin libraries, when the same lookup was made before.
bool RememberedBuiltinCall(InterpreterContext* ctx, const NameText& name, int32_t scope, int nargin,
                           int wants, ResolvedFunction* out) {
  const BuiltinCallCacheEntry* c = BuiltinCallSlot(ctx, name, scope, nargin);
  if (c->length != name.length || c->scope != scope || c->nargin != nargin || c->wants != wants ||
      c->generation != ctx->functionTableGeneration || c->reveal != ctx->revealHidden ||
      std::memcmp(c->name, name.text, static_cast<size_t>(name.length)) != 0) {
    return false;
  }
  *out = ResolvedFunction{};
  if (c->opcode >= kFirstBuiltinOpcode) {
    out->record = BuiltinRecordByNumber(ctx, c->opcode - kFirstBuiltinOpcode);
    out->opcode = c->opcode;
    return out->record != nullptr;
  }
  if (c->inlineRow < 0 || c->inlineRow >= InlineBuiltinCount()) return false;
  out->inlineEntry = &InlineBuiltinTable()[c->inlineRow];
  return true;
}

void RememberBuiltinCall(InterpreterContext* ctx, const NameText& name, int32_t scope, int nargin,
                         int wants, const ResolvedFunction& r, int32_t generation) {
  if (generation != ctx->functionTableGeneration) return;  // the tables changed meanwhile
  if (r.entry >= 0 || (r.record == nullptr && r.inlineEntry == nullptr)) return;
  BuiltinCallCacheEntry* c = BuiltinCallSlot(ctx, name, scope, nargin);
  *c = BuiltinCallCacheEntry{};
  std::memcpy(c->name, name.text, static_cast<size_t>(name.length));
  c->length = name.length;
  c->scope = scope;
  c->nargin = nargin;
  c->wants = wants;
  c->generation = generation;
  c->reveal = ctx->revealHidden;
  c->opcode = r.record != nullptr ? r.opcode : 0;
  c->inlineRow =
      r.record != nullptr ? -1 : static_cast<int32_t>(r.inlineEntry - InlineBuiltinTable());
}

// Resolve, through the cache of builtins found by name where it may serve.
Status ResolveRemembering(InterpreterContext* ctx, const NameText& name, int32_t scope, int nargin,
                          int wants, ResolvedFunction* out, ResolveFailure* failure, bool* found) {
  const bool cacheable = MayRememberBuiltinCall(ctx, name, nargin);
  if (cacheable && RememberedBuiltinCall(ctx, name, scope, nargin, wants, out)) {
    *found = true;
    return kOk;
  }
  const int32_t generation = ctx->functionTableGeneration;
  const Status status = Resolve(ctx, name, scope, nargin, -1, wants, out, failure, found);
  if (status == 0 && *found && cacheable) {
    RememberBuiltinCall(ctx, name, scope, nargin, wants, *out, generation);
  }
  return status;
}

// Where CallByName looks for the name, and how the call goes on.
struct NameCallMode {
  bool userOnly = false;      // user functions only
  bool builtinsOnly = false;  // builtins only
  bool continueRun = false;   // the call continues the running code
  bool atOnce = false;        // the running code takes the results itself
};

// CallFunctionByName; *userEntry is the user function entered (-1 for none).
Status CallByName(InterpreterContext* ctx, const char* name, int length, int32_t scope, int nargin,
                  int nargout, const NameCallMode& mode, int32_t* userEntry) {
  const bool userOnly = mode.userOnly;
  const bool builtinsOnly = mode.builtinsOnly;
  const bool continueRun = mode.continueRun;
  *userEntry = -1;
  const NameText n = CutName(name, length);
  scope = NormalizeScope(ctx, scope);
  int wants = kResolveDispatch;
  if (!builtinsOnly) wants |= kResolveUser;
  if (!userOnly) wants |= kResolveBuiltin | kResolveInline;
  ResolvedFunction r;
  ResolveFailure failure;
  bool found = false;
  const Status status = ResolveRemembering(ctx, n, scope, nargin, wants, &r, &failure, &found);
  if (status != 0) {
    ctx->location.area = kAreaNone;
    return status;
  }
  if (!found) {
    ctx->location.area = kAreaNone;
    if (userOnly) return RaiseErrorFromTemplate(ctx, kErrUndefFunOrVar, -1, 0, -1, n.text);
    return RaiseNotFound(ctx, n, failure);
  }
  if (r.entry >= 0) {
    *userEntry = r.entry;
    return EnterUserFunction(ctx, n, r.entry, r.classKey, nargin, nargout, continueRun);
  }
  if (mode.atOnce && RunsAtOnce(ctx, r, nargin, nargout)) return RunOperationAtOnce(ctx, r, nargin);
  return EnterBuiltinFragment(ctx, r, scope, nargin, nargout, continueRun);
}

// Whether any of the top nargin values is a user object (a call with one
// dispatches on its class); also true when nargin does not fit the stack,
// which leaves such a call to the general path.
bool HasUserObjectArgument(InterpreterContext* ctx, int nargin) {
  if (nargin < 0 || int64_t{nargin} * kDescWords > ctx->descTop) return true;
  for (int p = 0; p < nargin; ++p) {
    if (UserObjectClass(*DescAt(ctx, p)) != 0) return true;
  }
  return false;
}

CallTargetCacheEntry* CallTargetSlot(InterpreterContext* ctx, KeyId key, int32_t scope) {
  const uint32_t hash = static_cast<uint32_t>(key) * 2654435761u + static_cast<uint32_t>(scope);
  return &ctx->callTargetCache[(hash >> 8) % kCallTargetCacheEntries];
}

// The user function entry that a call of key in scope found in the current
// generation of the function table, or -1.
int32_t RememberedCallTarget(InterpreterContext* ctx, KeyId key, int32_t scope) {
  const CallTargetCacheEntry* c = CallTargetSlot(ctx, key, scope);
  if (c->key != key || c->scope != scope || c->generation != ctx->functionTableGeneration ||
      (c->reveal & kCalleeRevealBits) != ctx->revealHidden) {
    return -1;
  }
  return c->entry;
}

void RememberCallTarget(InterpreterContext* ctx, KeyId key, int32_t scope, int32_t entry,
                        int32_t generation) {
  if (generation != ctx->functionTableGeneration) return;  // the table changed meanwhile
  *CallTargetSlot(ctx, key, scope) =
      CallTargetCacheEntry{key, scope, entry, generation, ctx->revealHidden};
}

// The compiled header of the user function that a remembered call of key
// in scope found, or null. The header's soundness depends only on the code
// area, and a change of the code drops the remembered call: it is checked
// once while the call stays remembered.
const uint16_t* RememberedCalleeHeader(InterpreterContext* ctx, KeyId key, int32_t scope,
                                       int32_t* entryOut) {
  const int32_t entry = RememberedCallTarget(ctx, key, scope);
  if (entry <= 0 || entry >= ctx->funcTableUsed || entry >= ctx->funcTableCapacity) return nullptr;
  const uint8_t* e = EntryAt(ctx, entry);
  const int32_t code = ReadField(e, kFnCode);
  if (ReadField(e, kFnName) != key || code <= 0) return nullptr;
  *entryOut = entry;
  CallTargetCacheEntry* c = CallTargetSlot(ctx, key, scope);
  if ((c->reveal & kCalleeHeaderSound) != 0) return ctx->codeBase + code;
  const uint16_t* header = CompiledFunctionHeaderOf(ctx, entry);
  if (header != nullptr) c->reveal |= kCalleeHeaderSound;
  return header;
}

}  // namespace

Status CallFunctionByName(InterpreterContext* ctx, const char* name, int length, int32_t scope,
                          int nargin, int nargout, bool userOnly, bool builtinsOnly,
                          bool continueRun) {
  int32_t entry = -1;
  return CallByName(
      ctx, name, length, scope, nargin, nargout,
      {.userOnly = userOnly, .builtinsOnly = builtinsOnly, .continueRun = continueRun}, &entry);
}

const uint16_t* RememberedCallee(InterpreterContext* ctx, KeyId key, int32_t scope,
                                 int32_t* library) {
  int32_t entry = -1;
  const uint16_t* header = RememberedCalleeHeader(ctx, key, NormalizeScope(ctx, scope), &entry);
  if (header != nullptr) *library = EntryLibrary(EntryAt(ctx, entry));
  return header;
}

// A call without object arguments resolves to the same user function as
// long as the function table and the use lists stay as they were, so the
// entry is remembered per key and scope. Only a compiled function is
// entered straight from the cache; anything else takes the general path.
Status CallFunctionByKey(InterpreterContext* ctx, KeyId key, int32_t scope, int nargin,
                         int nargout) {
  scope = NormalizeScope(ctx, scope);
  const bool plain = !HasUserObjectArgument(ctx, nargin);
  if (plain) {
    int32_t entry = -1;
    const uint16_t* header = RememberedCalleeHeader(ctx, key, scope, &entry);
    if (header != nullptr) {
      HandOverStoredBackArgument(ctx, header, nargin, nargout);
      return EnterCompiledFunction(ctx, header, entry, ReadField(EntryAt(ctx, entry), kFnClass),
                                   nargin, nargout, true);
    }
  }
  const char* name = nullptr;
  int length = 0;
  if (KeyName(ctx, key, &name, &length) != 0) return kErrUndefFun;
  const int32_t generation = ctx->functionTableGeneration;
  int32_t entry = -1;
  const Status status =
      CallByName(ctx, name, length, scope, nargin, nargout, {.continueRun = true}, &entry);
  if (status == 0 && plain && entry > 0) RememberCallTarget(ctx, key, scope, entry, generation);
  return status;
}

namespace {

// Whether the function reference at position carries the restricted mark.
bool IsRestrictedReferenceAt(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = *DescAt(ctx, position);
  return IsRestrictedFunctionReferenceBlock(reinterpret_cast<const uint8_t*>(DataAt(ctx, position)),
                                            int64_t{d.cells} * 8);
}

// Calls the function a reference names; a reference that restricted code
// made runs restricted whoever calls it: the calling frame wears the mark
// while the call is set up, so that a builtin is judged by the group rule
// and an entered frame copies the mark.
Status CallReferencedFunction(InterpreterContext* ctx, const NameText& name, int32_t scope,
                              int nargin, int nargout, bool continueRun, bool restricted) {
  CallFrame* caller = CurrentFrame(ctx);
  if (!restricted || (caller != nullptr && caller->restricted != kMarkUnrestricted)) {
    return CallFunctionByName(ctx, name.text, name.length, scope, nargin, nargout, false, false,
                              continueRun);
  }
  if (caller == nullptr) return kErrSecViolation;
  const int32_t callerIndex = ctx->frameIndex;
  caller->restricted = RestrictedWord(kMarkRestricted, NewOriginToken(ctx));
  // A builtin named runs then and there, in the caller's frame: what it
  // changes of the trusted state is put back when the call is over.
  BeginUntrustedCall(ctx);
  const Status status = CallFunctionByName(ctx, name.text, name.length, scope, nargin, nargout,
                                           false, false, continueRun);
  // The call may have moved the block: find the frame again.
  if (ctx->frameIndex >= callerIndex) FrameAt(ctx, callerIndex)->restricted = kMarkUnrestricted;
  EndReferencedCall(ctx, callerIndex);
  if (ctx->frameIndex > callerIndex && CurrentFrame(ctx)->restricted != kMarkUnrestricted) {
    BeginUntrustedRun(ctx);
  }
  return status;
}

}  // namespace

Status CallFunctionValue(InterpreterContext* ctx, int nargin, bool builtinsOnly, int32_t scope,
                         int nargout, bool continueRun) {
  if (nargin < 1) return kErrTooFewArgin;
  // The function value lies right below its arguments: its position is
  // their count.
  const int argumentCount = nargin - 1;
  const int position = argumentCount;
  // A shared function value is entered where it lies (EnterInlineFunction);
  // any other shared callee is read as a copy.
  if (IsSharedValueAt(ctx, position) &&
      !(IsFunctionBlock(ValueDescriptorAt(ctx, position), kBlockInline) && !builtinsOnly)) {
    const Status status = MaterializeValueAt(ctx, position);
    if (status != 0) return status;
  }
  if (!builtinsOnly) {
    if (DescAt(ctx, position)->flags == kFlagVariableReference && !IsSharedValueAt(ctx, position)) {
      const OpEntry& read = OperationOf(kOpGetVarFromRef);
      if (read.fn == nullptr) return kErrNotSupported;
      RollValues(ctx, position + 1, 1);
      const uint16_t instruction[1] = {ToCodeWord(kOpGetVarFromRef)};
      Status status = read.fn(ctx, instruction);
      if (status != 0) return status;
      BuryTopValue(ctx, position + 1);
      if (IsSharedValueAt(ctx, position) &&
          !IsFunctionBlock(ValueDescriptorAt(ctx, position), kBlockInline)) {
        status = MaterializeValueAt(ctx, position);
        if (status != 0) return status;
      }
    }
    const ValueDescriptor d = ValueDescriptorAt(ctx, position);
    if (IsFunctionBlock(d, kBlockInline)) {
      return EnterInlineFunction(ctx, NormalizeScope(ctx, scope), argumentCount, nargout,
                                 continueRun, false);
    }
    if (IsFunctionBlock(d, kBlockFunctionReference)) {
      NameText name;
      int32_t context = 0;
      Status status = ReadFunctionReference(ctx, position, &name, &context);
      if (status != 0) return status;
      if (name.tooLong) return kErrFunNotFound;
      const bool restricted = IsRestrictedReferenceAt(ctx, position);
      status = DropBelowResults(ctx, argumentCount, 1);
      if (status != 0) return status;
      return CallReferencedFunction(ctx, name, context, argumentCount, nargout, continueRun,
                                    restricted);
    }
    if (IsFunctionBlock(d, kBlockFunctionName)) {
      char name[kFunctionNameLimit + 1];
      KeyId key = 0;
      Status status = FunRefName(ctx, position, name, &key);
      if (status != 0) return status;
      return CallFunctionByName(ctx, name, -1, scope, nargin, nargout, false, false, continueRun);
    }
  }
  if (!IsCharArg(ctx, position)) return kErrWrongArgType;
  NameText name;
  Status status = ReadNameArgument(ctx, position, &name);
  if (status != 0) return status;
  status = DropBelowResults(ctx, argumentCount, 1);
  if (status != 0) return status;
  return CallFunctionByName(ctx, name.text, name.length, scope, argumentCount, nargout, false,
                            builtinsOnly, continueRun);
}

Status CallFreeListFunction(InterpreterContext* ctx, int nargin, int32_t scope, int nargout) {
  const int argumentCount = nargin - 1;
  if (nargin < 1 || DescAt(ctx, argumentCount)->flags == kFlagVariableReference ||
      !IsCharArg(ctx, argumentCount)) {
    return CallFunctionValue(ctx, nargin, false, scope, nargout, true);
  }
  NameText name;
  Status status = ReadNameArgument(ctx, argumentCount, &name);
  if (status != 0) return status;
  status = DropBelowResults(ctx, argumentCount, 1);
  if (status != 0) return status;
  int32_t entry = -1;
  return CallByName(ctx, name.text, name.length, scope, argumentCount, nargout,
                    {.continueRun = true, .atOnce = true}, &entry);
}

namespace {

// Whether the count values from position `first` upwards are values a
// builtin takes as they are: none spread, none an object to dispatch on.
bool PlainArguments(InterpreterContext* ctx, int first, int count) {
  for (int p = first; p < first + count; ++p) {
    // Only a reference needs the look through to the value it names.
    const ValueDescriptor* top = DescAt(ctx, p);
    const ValueDescriptor d =
        top->flags == kFlagVariableReference ? ValueDescriptorAt(ctx, p) : *top;
    if ((d.flags == kFlagContainer && d.aux == kContValueSequence) || UserObjectClass(d) != 0 ||
        (d.flags == kFlagTypedBlock && d.aux >= kBlockFirstNativeClass)) {
      return false;
    }
  }
  return true;
}

constexpr int kAtOnceWants = kResolveDispatch | kResolveUser | kResolveBuiltin | kResolveInline;

// The inline builtin the name finds, as a call by name finds it, when it
// is one that runs as one operation at once.
bool FindAtOnceBuiltin(InterpreterContext* ctx, const NameText& name, int32_t scope,
                       int argumentCount, ResolvedFunction* r) {
  if (name.length == 0 || name.tooLong) return false;
  const int wants = kAtOnceWants;
  scope = NormalizeScope(ctx, scope);
  // The arguments hold no object: a builtin found by this name before
  // serves as it is.
  bool found = name.length <= kCachedCallNameBytes &&
               RememberedBuiltinCall(ctx, name, scope, argumentCount, wants, r);
  ResolveFailure failure;
  if (!found &&
      ResolveRemembering(ctx, name, scope, argumentCount, wants, r, &failure, &found) != 0) {
    return false;
  }
  return found && r->entry < 0 && r->inlineEntry != nullptr;
}

}  // namespace

Status CallFreeListAtOnce(InterpreterContext* ctx, int argumentCount, int32_t scope, int nargout,
                          bool* done) {
  *done = false;
  if (nargout != 1 || argumentCount < 1 || !HasStackValues(ctx, argumentCount + 1) ||
      DescAt(ctx, 0)->flags == kFlagVariableReference || !IsCharArg(ctx, 0) ||
      !PlainArguments(ctx, 1, argumentCount)) {
    return kOk;
  }
  NameText name;
  ResolvedFunction r;
  if (ReadNameArgument(ctx, 0, &name) != 0 ||
      !FindAtOnceBuiltin(ctx, name, scope, argumentCount, &r) ||
      !RunsAtOnceWhateverInputs(r.inlineEntry->opcode, argumentCount) ||
      !RunsAtOnce(ctx, r, argumentCount, nargout)) {
    return kOk;
  }
  *done = true;
  PopValues(ctx, 1);
  return RunOperationAtOnce(ctx, r, argumentCount);
}

namespace {

// The site of a named call of the running code: picked by where its name
// lies in the block, so a site keeps its slot while its code stays put.
uint8_t* NamedCallSite(InterpreterContext* ctx, const char* name) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(name) - reinterpret_cast<uintptr_t>(ctx);
  return &ctx->namedCallSites[(offset >> 1) % kNamedCallSites];
}

// The builtin call entry a site points at, when it holds this very call:
// the same name, scope and input count, looked up in this generation.
const BuiltinCallCacheEntry* SiteCallEntry(InterpreterContext* ctx, uint8_t site, const char* name,
                                           int length, int32_t scope, int argumentCount) {
  if (site == 0 || site > kBuiltinCallCacheEntries || length > kCachedCallNameBytes) {
    return nullptr;
  }
  const BuiltinCallCacheEntry& c = ctx->builtinCallCache[site - 1];
  if (c.length != length || c.scope != scope || c.nargin != argumentCount ||
      c.wants != kAtOnceWants || c.generation != ctx->functionTableGeneration ||
      c.reveal != ctx->revealHidden) {
    return nullptr;
  }
  // A name is a few bytes: compared here rather than by a call.
  for (int k = 0; k < length; ++k) {
    if (c.name[k] != name[k]) return nullptr;
  }
  return &c;
}

// What FindAtOnceBuiltin finds for the call, read from the entry its site
// points at: *known false when the site knows nothing sure.
bool SiteAtOnceBuiltin(InterpreterContext* ctx, const char* name, int length, int32_t scope,
                       int argumentCount, ResolvedFunction* r, bool* known) {
  *known = false;
  const BuiltinCallCacheEntry* c =
      SiteCallEntry(ctx, *NamedCallSite(ctx, name), name, length, scope, argumentCount);
  if (c == nullptr) return false;
  if (c->opcode >= kFirstBuiltinOpcode) {
    // A builtin record: a call made by the general way.
    *known = BuiltinRecordByNumber(ctx, c->opcode - kFirstBuiltinOpcode) != nullptr;
    return false;
  }
  if (c->inlineRow < 0 || c->inlineRow >= InlineBuiltinCount()) return false;
  *r = ResolvedFunction{};
  r->inlineEntry = &InlineBuiltinTable()[c->inlineRow];
  *known = true;
  return true;
}

// Points the site at the entry the lookup of its name just left, if any.
void RememberNamedCallSite(InterpreterContext* ctx, const char* name, int length, int32_t scope,
                           int argumentCount) {
  const NameText n = CutName(name, length);
  if (n.length != length || n.tooLong || length > kCachedCallNameBytes) return;
  const BuiltinCallCacheEntry* slot =
      BuiltinCallSlot(ctx, n, NormalizeScope(ctx, scope), argumentCount);
  const auto index = static_cast<int>(slot - ctx->builtinCallCache);
  if (SiteCallEntry(ctx, static_cast<uint8_t>(index + 1), name, length, scope, argumentCount) !=
      nullptr) {
    *NamedCallSite(ctx, name) = static_cast<uint8_t>(index + 1);
  }
}

}  // namespace

Status CallNamedAtOnce(InterpreterContext* ctx, const char* name, int length, int argumentCount,
                       int32_t scope, int nargout, bool* done) {
  *done = false;
  if (nargout != 1 || argumentCount < 1 || length < 1 || !HasStackValues(ctx, argumentCount) ||
      !PlainArguments(ctx, 0, argumentCount)) {
    return kOk;
  }
  // The site answers from the entry it points at; else the name is looked
  // up, and the site learns where the lookup left it.
  ResolvedFunction r;
  bool known = false;
  bool found = SiteAtOnceBuiltin(ctx, name, length, scope, argumentCount, &r, &known);
  if (!known) {
    found = FindAtOnceBuiltin(ctx, CutName(name, length), scope, argumentCount, &r);
    RememberNamedCallSite(ctx, name, length, scope, argumentCount);
  }
  if (!found || !RunsAtOnce(ctx, r, argumentCount, nargout)) return kOk;
  *done = true;
  return RunOperationAtOnce(ctx, r, argumentCount);
}

int32_t AtOnceOperationOfName(InterpreterContext* ctx, const char* name, int length,
                              int argumentCount, int32_t scope) {
  ResolvedFunction r;
  if (length < 1 || argumentCount < 1 ||
      !FindAtOnceBuiltin(ctx, CutName(name, length), scope, argumentCount, &r) ||
      !ComputesFromInputsAlone(r.inlineEntry->opcode) || !RunsAtOnce(ctx, r, argumentCount, 1)) {
    return -1;
  }
  return r.inlineEntry->opcode;
}

Status FunRefName(InterpreterContext* ctx, int position, char* name, KeyId* key) {
  ValueDescriptor* d = DescAt(ctx, position);
  if (d->flags != kFlagTypedBlock || d->aux != kBlockFunctionName) return kErrIllegal;
  RollValues(ctx, position + 1, 1);
  // The block's data are the records of a list: the bound value, then the
  // name marker.
  d = DescAt(ctx, 0);
  d->flags = kFlagContainer;
  d->aux = kContList;
  int32_t count = 0;
  Status status = ExplodeTopContainer(ctx, &count);
  if (status != 0) return status;
  const ValueDescriptor marker = *DescAt(ctx, 0);
  if (count != 2 || marker.flags != kFlagResumeMarker) {
    PopValues(ctx, count);
    return kErrIllegal;
  }
  const char* text = nullptr;
  int length = 0;
  if (KeyName(ctx, marker.aux, &text, &length) != 0 || length > kFunctionNameLimit) {
    PopValues(ctx, count);
    return kErrIllegal;
  }
  std::memcpy(name, text, static_cast<size_t>(length));
  name[length] = 0;
  if (key != nullptr) *key = marker.aux;
  PopValues(ctx, 1);
  BuryTopValue(ctx, position + 1);
  return kOk;
}

Status FindProgramFunction(InterpreterContext* ctx, const char* libraryName,
                           const char* functionName, const char* source, int32_t length,
                           int32_t* function) {
  const uint16_t* header = nullptr;
  const Status status = Compiler().findOrCompileProgramFunction(ctx, libraryName, functionName,
                                                                source, length, &header);
  *function = status == 0 ? static_cast<int32_t>(header - ctx->codeBase) : -1;
  return status;
}

Status EnterProgramFunction(InterpreterContext* ctx, int32_t function, int nargin, int nargout) {
  const uint16_t* header = ctx->codeBase + function;
  const CodeLocation back = ctx->location;
  const Status status = EnterFunction(ctx, {.returnLocation = &back,
                                            .header = header,
                                            .scope = CurrentScope(ctx),
                                            .nargin = nargin,
                                            .nargout = nargout});
  if (status != 0) return status;
  ctx->location =
      CodeLocation{kAreaCode, 0, {0, 0, 0}, CodeOffsetInArea(ctx, kAreaCode, HeaderCode(header))};
  ctx->errorFunction = -1;
  return kOk;
}

namespace {

// PrepareFunctionArgCall without moving the function argument.
Status PrepareCallOfArgument(InterpreterContext* ctx, int position, int nargin, int nargout,
                             bool markReference, int32_t scope) {
  if (PollBreak(ctx)) return kCtlHalted;
  scope = NormalizeScope(ctx, scope);
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);
  Status status = kOk;
  bool mark = true;
  if (IsCharArg(ctx, position)) {
    NameText name;
    status = ReadNameArgument(ctx, position, &name);
    if (status == 0) {
      status = CallFunctionByName(ctx, name.text, name.length, scope, nargin, nargout, false,
                                  false, true);
    }
  } else if (IsFunctionBlock(d, kBlockInline)) {
    status = PickValues(ctx, position, 1);
    if (status != 0) return status;
    BuryTopValue(ctx, nargin + 1);
    return EnterInlineFunction(ctx, scope, nargin, nargout, true, true);
  } else if (IsFunctionBlock(d, kBlockFunctionReference)) {
    NameText name;
    int32_t context = 0;
    status = MaterializeValueAt(ctx, position);
    if (status == 0) status = ReadFunctionReference(ctx, position, &name, &context);
    if (status == 0 && name.tooLong) status = kErrFunNotFound;
    if (status == 0) {
      status = CallReferencedFunction(ctx, name, context, nargin, nargout, true,
                                      IsRestrictedReferenceAt(ctx, position));
    }
    mark = markReference;
  } else {
    return kErrWrongType;
  }
  if (status == 0 && mark) CurrentFrame(ctx)->callback = 1;
  return status;
}

}  // namespace

Status PrepareFunctionArgCall(InterpreterContext* ctx, int position, int nargin, int nargout,
                              bool markReference) {
  return PrepareFunctionArgCallInScope(ctx, position, nargin, nargout, markReference,
                                       CurrentScope(ctx));
}

Status PrepareArgCallInPlace(InterpreterContext* ctx, int position, int nargin, int nargout,
                             bool markReference) {
  return PrepareCallOfArgument(ctx, position, nargin, nargout, markReference, CurrentScope(ctx));
}

Status PrepareFunctionArgCallInScope(InterpreterContext* ctx, int position, int nargin, int nargout,
                                     bool markReference, int32_t scope) {
  const Status status = ShareFunctionArgument(ctx, position);
  if (status != 0) return status;
  return PrepareCallOfArgument(ctx, position, nargin, nargout, markReference, scope);
}

Status GetFunctionSignature(InterpreterContext* ctx, const FunctionByName& function,
                            FunctionSignature* signature) {
  int32_t inputs = 0, outputs = 0;
  bool vin = false, named = false, vout = false;
  const int32_t index =
      function.className != nullptr
          ? FindFunctionInLibrary(ctx, function.className, function.classLength, function.name,
                                  function.length, function.library, function.searchUseList,
                                  nullptr)
          : FindFunctionInScope(ctx, function.name, function.length, function.library);
  const NameText n = CutName(function.name, function.length);
  if (index >= 0) {
    if (ReadField(EntryAt(ctx, index), kFnCode) <= 0) {
      Status status = CompileFunctionOnDemand(ctx, index, nullptr, 0, true, 1);
      if (status != 0) return status;
    }
    const uint16_t* header = CompiledFunctionHeaderOf(ctx, index);
    if (header == nullptr) return RaiseErrorFromTemplate(ctx, kErrUndefFun, -1, 0, -1, n.text);
    inputs = HeaderInputWordCount(header);
    outputs = HeaderOutputCount(header);
    vin = (HeaderFlags(header) & kFnVarargin) != 0;
    named = (HeaderFlags(header) & kFnNamedargin) != 0;
    vout = (HeaderFlags(header) & kFnVarargout) != 0;
  } else if (const BuiltinRecord* r =
                 n.length > 0 && !n.tooLong ? FindBuiltinRecord(ctx, n.text, nullptr, 0, nullptr)
                                            : nullptr) {
    inputs = r->maxIn;
    outputs = r->maxOut;
    vin = r->maxIn == kUnboundedArgs || r->maxIn == kNamedArgsAccepted;
    named = r->maxIn == kNamedArgsAccepted;
    vout = r->maxOut >= kUnboundedArgs;
  } else if (const InlineBuiltinEntry* e =
                 n.length > 0 ? FindInlineBuiltin(n.text, static_cast<size_t>(n.length))
                              : nullptr) {
    const int32_t maxIn = CountMaximum(e->inputs), maxOut = CountMaximum(e->outputs);
    inputs = maxIn < 0 ? 32767 : maxIn;
    outputs = maxOut < 0 ? 32767 : maxOut;
    vin = maxIn < 0;
    named = CountAcceptsNamedArgs(e->inputs);
    vout = maxOut < 0;
  } else {
    return RaiseErrorFromTemplate(ctx, kErrUndefFunOrVar, -1, 0, -1, n.text);
  }
  *signature = {inputs, outputs, vin, named, vout};
  return kOk;
}

namespace {

// The numbers of inputs and outputs of a function by name; either may be
// null.
Status GetFunctionCounts(InterpreterContext* ctx, const FunctionByName& function, int32_t* nargin,
                         int32_t* nargout) {
  FunctionSignature signature;
  const Status status = GetFunctionSignature(ctx, function, &signature);
  if (status != 0) return status;
  if (nargin) *nargin = signature.nargin;
  if (nargout) *nargout = signature.nargout;
  return kOk;
}

}  // namespace

Status GetFunctionArgCounts(InterpreterContext* ctx, int position, KeyId classKey, int32_t library,
                            int32_t* nargin, int32_t* nargout) {
  const char* className = nullptr;
  int classLength = 0;
  if (classKey != 0 && KeyName(ctx, classKey, &className, &classLength) != 0) {
    className = nullptr;
    classLength = 0;
  }
  const ValueDescriptor d = *DescAt(ctx, position);
  if (IsCharArg(ctx, position)) {
    char buffer[kFunctionNameLimit + 1];
    int32_t length = 0;
    Status status = GetStringArgToBuffer(ctx, position, buffer, kFunctionNameLimit, &length);
    if (status == kErrObjTooLarge) return kErrUndefFun;
    if (status != 0) return status;
    return GetFunctionCounts(ctx, {buffer, length, className, classLength, library}, nargin,
                             nargout);
  }
  if (IsFunctionBlock(d, kBlockInline)) {
    const uint16_t* header = nullptr;
    int32_t codeOffset = 0;
    Status status = InlineFunctionCode(ctx, position, &header, &codeOffset);
    if (status != 0) return status;
    double* bound = nullptr;
    const char* text = nullptr;
    int32_t textLength = 0;
    status = GetInlineFunctionParts(ctx, position, &text, &textLength, &bound);
    if (status != 0) return status;
    if (nargin) *nargin = HeaderInputWordCount(header) - (bound != nullptr ? 1 : 0);
    if (nargout) *nargout = HeaderOutputCount(header);
    return kOk;
  }
  if (IsFunctionBlock(d, kBlockFunctionReference)) {
    NameText name;
    int32_t context = 0;
    Status status = ReadFunctionReference(ctx, position, &name, &context);
    if (status != 0) return status;
    if (name.tooLong) return kErrUndefFun;
    return GetFunctionCounts(ctx, {name.text, name.length, className, classLength, context}, nargin,
                             nargout);
  }
  return kErrWrongType;
}

Status PushFunctionArgCount(InterpreterContext* ctx, int32_t scope, bool outputs) {
  int32_t inputs = 0, results = 0;
  Status status = GetFunctionArgCounts(ctx, 0, 0, NormalizeScope(ctx, scope), &inputs, &results);
  if (status != 0) return status;
  PopValues(ctx, 1);
  return PushRealScalar(ctx, outputs ? results : inputs);
}

Status RunFunctionByName(InterpreterContext* ctx, const char* name, int32_t scope, int nargin,
                         int nargout, bool restricted) {
  const NameText n = CutName(name, -1);
  const int32_t frameIndex = ctx->frameIndex;
  ResolvedFunction r;
  ResolveFailure failure;
  bool found = false;
  Status status = Resolve(ctx, n, NormalizeScope(ctx, scope), nargin, nargout,
                          kResolveUser | kResolveDispatch, &r, &failure, &found);
  // Functions are not compiled here: one without code is undefined.
  const uint16_t* header =
      status == kOk && found ? CompiledFunctionHeaderOf(ctx, r.entry) : nullptr;
  if (status == kOk && header == nullptr) status = kErrUndefFun;
  if (status == 0) {
    // The function runs in the scope of its own library.
    status = EnterFunction(ctx, {.header = header,
                                 .scope = EntryLibrary(EntryAt(ctx, r.entry)),
                                 .classContext = r.classKey,
                                 .nargin = nargin,
                                 .nargout = nargout});
  }
  if (status != 0) {
    if (ctx->frameIndex != frameIndex) UnwindFrames(ctx, frameIndex + 1);
    std::memset(ctx->errorName, 0, sizeof ctx->errorName);
    std::memcpy(ctx->errorName, n.text, static_cast<size_t>(n.length));
    ctx->errorFunction = -1;
    ctx->errorLine = 0;
    ctx->errorFlag = 0;
    ShowError(ctx, status, true);
    ctx->location.area = kAreaNone;
    return status;
  }
  if (restricted) {
    CurrentFrame(ctx)->restricted = RestrictedWord(kMarkRestricted, NewOriginToken(ctx));
    BeginUntrustedRun(ctx);
  }
  ctx->location = CodeLocation{kAreaCode, 0, {0, 0, 0}, CodeByteOffset(ctx, HeaderCode(header))};
  return RunBytecode(ctx, false);
}

}  // namespace kx
