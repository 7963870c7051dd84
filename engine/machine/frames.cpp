// Call frames: entry with argument checks and binding, the two returns,
// unwinding, code locations and the frame queries.
#include "engine/machine/frames.h"

#include <cstring>

#include "engine/values/containers.h"
#include "engine/machine/errors.h"
#include "engine/values/heap.h"
#include "engine/values/keys.h"
#include "engine/values/machine_invariants.h"
#include "engine/values/push.h"
#include "engine/machine/sandbox.h"
#include "engine/values/sandbox_state.h"
#include "engine/values/boxes.h"
#include "engine/values/shares.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vars.h"
#include "engine/machine/vm.h"
#include "engine/machine_tables/bytecode.h"

namespace kx {

namespace {

CallbackUnwindFn gCallbackUnwind = nullptr;

const uint8_t* AreaBase(InterpreterContext* ctx, int32_t area) {
  switch (area) {
    case kAreaCode:
      return reinterpret_cast<const uint8_t*>(ctx->codeBase);
    case kAreaDataStack:
      return reinterpret_cast<const uint8_t*>(ctx->dataBase);
    case kAreaHeap:
      return reinterpret_cast<const uint8_t*>(ctx->heapBase);
    default:
      return nullptr;
  }
}

int64_t AreaBytes(InterpreterContext* ctx, int32_t area) {
  switch (area) {
    case kAreaCode:
      return int64_t{ctx->codeSize} * 2;
    case kAreaDataStack:
      return int64_t{ctx->dataCapacity} * 8;
    case kAreaHeap:
      return int64_t{ctx->heapSize} * 8;
    default:
      return 0;
  }
}

// Where a function header's variable names lie, as CallFrame::names encodes it.
int32_t NamesLocationOf(InterpreterContext* ctx, const uint16_t* header) {
  if (header == nullptr || !HeaderHasVariableNames(header) || HeaderVariableCount(header) == 0) {
    return -1;
  }
  const uint16_t* names = header + HeaderVariableNamePosition(header, 0);
  // Code loaded in the code area, where almost every header lies.
  const int64_t word = names - ctx->codeBase;
  if (word > 0 && word < ctx->codeSize) return static_cast<int32_t>(word);
  int32_t inCode = CodeOffsetInArea(ctx, kAreaCode, names);
  if (inCode >= 0) return inCode / 2 > 0 ? inCode / 2 : -1;
  int32_t inData = CodeOffsetInArea(ctx, kAreaDataStack, names);
  if (inData >= 2) return -inData;
  return -1;
}

const char* NameTableOfFrame(InterpreterContext* ctx, CallFrame* frame) {
  int32_t where = frame->names;
  if (where == 0) {
    return reinterpret_cast<const char*>(FrameSlots(frame) + FrameSlotCount(frame));
  }
  if (where > 0) return reinterpret_cast<const char*>(ctx->codeBase + where);
  if (where < -1) return reinterpret_cast<const char*>(ctx->dataBase) + (-where);
  return nullptr;
}

int32_t CountKeys(InterpreterContext* ctx, int nargin) {
  int32_t keys = 0;
  for (int p = 1; p < nargin; ++p) {
    if (IsNamedArgKey(DescAt(ctx, p)->flags)) ++keys;
  }
  return keys;
}

// Collects every key/value pair among the top nargin values into one new
// structure, in argument order, which becomes the last input.
Status GatherNamedIntoStruct(InterpreterContext* ctx, int* nargin) {
  int pairs = GatherNamedArgs(ctx, *nargin);
  Status status = PushEmptyStruct(ctx);
  if (status != 0) return status;
  // The pairs lie below the new structure: key, value, key, value, ...
  for (int i = 0; i < pairs; ++i) {
    int keyPosition = 2 * pairs - 2 * i;  // the structure is at 0
    KeyId key = DescAt(ctx, keyPosition)->aux;
    RollValues(ctx, keyPosition + 1, 1);  // key to the top
    PopValues(ctx, 1);
    RollValues(ctx, keyPosition, 1);  // its value to the top, above the struct
    status = AddStructField(ctx, key);
    if (status != 0) return status;
  }
  *nargin -= 2 * pairs - 1;  // the pairs became one structure
  return kOk;
}

// Input variable receiving the value of a named argument: the input whose
// name equals the key's text.
Status FindInputByName(InterpreterContext* ctx, const uint16_t* header, KeyId key,
                       int32_t* variable) {
  const char* name = nullptr;
  int length = 0;
  if (KeyName(ctx, key, &name, &length) != 0 || length > kVariableNameBytes) {
    return kErrUnknownNamedArg;
  }
  if (!HeaderHasVariableNames(header)) return kErrUnknownNamedArg;
  for (int32_t k = 0; k < HeaderInputWordCount(header); ++k) {
    int32_t v = HeaderInputVariable(header, k);
    if (v < 0) continue;
    char stored[kVariableNameBytes + 1];
    CopyHeaderVariableName(header, v, stored);
    if (static_cast<int>(std::strlen(stored)) == length && std::memcmp(stored, name, length) == 0) {
      *variable = v;
      return kOk;
    }
  }
  return kErrUnknownNamedArg;
}

Status BindToSlot(InterpreterContext* ctx, int32_t* slots, int32_t variable, int32_t slotCount) {
  if (variable < 0 || variable >= slotCount) {
    PopValues(ctx, 1);  // an input declared "~" (or none): dropped
    return kOk;
  }
  if (slots[variable] != -1) return kErrNamedArgReassign;
  int32_t block = -1;
  Status status = PopValueIntoNewBlock(ctx, &block);
  if (status != 0) return status;
  slots[variable] = block;
  return kOk;
}

// Binds the named-variables structure on top: one variable per field.
Status BindStructFields(InterpreterContext* ctx, CallFrame* frame, int32_t fields) {
  char* names = reinterpret_cast<char*>(FrameSlots(frame) + fields);
  std::memset(names, 0, static_cast<size_t>(fields) * kVariableNameBytes);
  for (int32_t f = 0; f < fields; ++f) {
    const char* name = nullptr;
    int32_t length = 0;
    Status status = GetFieldName(ctx, 0, f + 1, &name, &length);
    if (status != 0) return status;
    if (length > kVariableNameBytes) length = kVariableNameBytes;
    std::memcpy(names + f * kVariableNameBytes, name, length);
    KeyId key = 0;
    status = GetFieldKeyId(ctx, 0, f + 1, &key);
    if (status == 0) status = PushStructField(ctx, 0, key);
    if (status != 0) return status;
    int32_t block = -1;
    status = PopValueIntoNewBlock(ctx, &block);
    if (status != 0) return status;
    FrameSlots(frame)[f] = block;
  }
  PopValues(ctx, 1);
  return kOk;
}

bool HasNamedArgKey(InterpreterContext* ctx, int nargin) {
  for (int p = 0; p < nargin; ++p) {
    if (IsNamedArgKey(DescAt(ctx, p)->flags)) return true;
  }
  return false;
}

// Binds the arguments above the frame's words (which end at valuesBase) to
// its slots, from the last input to the first; a key/value pair binds the
// input the key names.
Status BindInputs(InterpreterContext* ctx, const uint16_t* header, int32_t* slots,
                  int32_t slotCount, int nargin, int32_t valuesBase) {
  const int32_t inputs = header ? HeaderInputWordCount(header) : 0;
  Status status = kOk;
  if (!HasNamedArgKey(ctx, nargin)) {
    // Positional arguments only: argument k binds input k.
    for (int32_t k = nargin - 1; status == 0 && k >= 0; --k) {
      const int32_t variable = k < inputs ? HeaderInputVariable(header, k) : -1;
      status = BindToSlot(ctx, slots, variable, slotCount);
    }
    return status;
  }
  int32_t positional = 0;
  for (int p = 0; p < nargin; ++p) {
    if (p + 1 < nargin && IsNamedArgKey(DescAt(ctx, p + 1)->flags)) {
      ++p;
      continue;
    }
    if (IsNamedArgKey(DescAt(ctx, p)->flags)) continue;
    ++positional;
  }
  int32_t position = positional;  // 1-based position of the next positional input
  while (status == 0 && ctx->descTop > valuesBase) {
    if (ctx->descTop - kDescWords > valuesBase && IsNamedArgKey(DescAt(ctx, 1)->flags)) {
      int32_t variable = -1;
      status = header ? FindInputByName(ctx, header, DescAt(ctx, 1)->aux, &variable)
                      : kErrUnknownNamedArg;
      if (status == 0) status = BindToSlot(ctx, slots, variable, slotCount);
      if (status == 0) PopValues(ctx, 1);  // the key
      continue;
    }
    int32_t k = position - 1;
    int32_t variable = (k >= 0 && k < inputs) ? HeaderInputVariable(header, k) : -1;
    status = BindToSlot(ctx, slots, variable, slotCount);
    --position;
  }
  return status;
}

int32_t DebugModeForEntry(InterpreterContext* ctx, const CallFrame* caller,
                          const uint16_t* header) {
  bool hidden = header && (HeaderFlags(header) & kFnHideImplementation) && !ctx->revealHidden;
  if (caller && caller->debugMode == 3 && !hidden) return 2;
  return 0;
}

}  // namespace

void SetCallbackUnwind(CallbackUnwindFn fn) { gCallbackUnwind = fn; }

const uint16_t* CodeLocationPointerOf(InterpreterContext* ctx, int32_t area, int32_t offset) {
  if (area == kAreaStatic) return nullptr;  // no static code in this build
  const uint8_t* base = AreaBase(ctx, area);
  if (base == nullptr || offset < 0 || offset >= AreaBytes(ctx, area)) return nullptr;
  return reinterpret_cast<const uint16_t*>(base + offset);
}

const uint16_t* CodeAreaEnd(InterpreterContext* ctx, int32_t area) {
  const uint8_t* base = AreaBase(ctx, area);
  return base == nullptr ? nullptr : reinterpret_cast<const uint16_t*>(base + AreaBytes(ctx, area));
}

const uint16_t* CodeLocationPointer(InterpreterContext* ctx) {
  return CodeLocationPointerOf(ctx, ctx->location.area, ctx->location.offset);
}

int32_t CodeOffsetInArea(InterpreterContext* ctx, int32_t area, const uint16_t* pointer) {
  const uint8_t* base = AreaBase(ctx, area);
  if (base == nullptr || pointer == nullptr) return -1;
  int64_t offset = reinterpret_cast<const uint8_t*>(pointer) - base;
  if (offset < 0 || offset >= AreaBytes(ctx, area)) return -1;
  return static_cast<int32_t>(offset);
}

void SaveCodeOffset(InterpreterContext* ctx, const uint16_t* pointer) {
  int32_t area = ctx->location.area;
  if (area != kAreaCode && area != kAreaDataStack && area != kAreaHeap) return;
  const uint8_t* base = AreaBase(ctx, area);
  ctx->location.offset =
      static_cast<int32_t>(reinterpret_cast<const uint8_t*>(pointer) - base);
}

void GetCodeLocation(InterpreterContext* ctx, CodeLocation* location) { *location = ctx->location; }

void SetCodeLocation(InterpreterContext* ctx, const CodeLocation* location) {
  ctx->location.area = location->area;
  ctx->location.offset = location->offset;
  ctx->location.safe = 0;
}

void GetDescriptorTop(InterpreterContext* ctx, int32_t* top) { *top = ctx->descTop; }

namespace {

// The shape of most calls: compiled code taking its arguments one to one,
// none of them a key of a named argument, nothing gathered into varargin
// or a structure, no inline function value below them.
bool IsPositionalEntry(InterpreterContext* ctx, const EnterRequest& request) {
  if (request.header == nullptr || request.expression || request.namedVariables) return false;
  if (HeaderFlags(request.header) & (kFnConstantDefinition | kFnVarargin | kFnNamedargin)) {
    return false;
  }
  return !HasNamedArgKey(ctx, request.nargin);
}

// Inserts a frame of frameInts words below the nargin argument descriptors,
// its slotCount variable slots unset, and gives the frame's index. The
// caller has checked the room.
int32_t InsertFrameBelowArguments(InterpreterContext* ctx, int nargin, int32_t frameInts,
                                  int32_t slotCount) {
  const int32_t frameIndex = ctx->descTop - kDescWords * nargin;
  int32_t* words = ctx->descBase + frameIndex;
  std::memmove(words + frameInts, words, static_cast<size_t>(nargin) * 12);
  int32_t* slots = words + kFrameHeaderInts;
  for (int32_t i = 0; i < slotCount; ++i) slots[i] = -1;
  ctx->descTop += frameInts;
  return frameIndex;
}

// Writes the words of the frame entered at frameIndex for request, its
// header, nargin and nargout as they are once the arguments are arranged:
// those of an entry of compiled code taking its arguments one to one, which
// the general entry then sets apart where it differs.
[[gnu::always_inline]] inline void WriteEnteredFrame(InterpreterContext* ctx,
                                                     const EnterRequest& request,
                                                     const uint16_t* header, int32_t frameIndex,
                                                     int nargin, int nargout) {
  const CallFrame* caller = CurrentFrame(ctx);
  const int32_t callerIndex = ctx->frameIndex;
  const CodeLocation* const returnLocation = request.returnLocation;
  const int32_t flags = header ? HeaderFlags(header) : 0;
  const int32_t outputs = header ? HeaderOutputCount(header) : 0;
  *FrameOfWords(ctx->descBase + frameIndex) = CallFrame{
      .returnArea = returnLocation ? returnLocation->area : 0,
      .returnOffset = returnLocation ? returnLocation->offset : 0,
      .link = callerIndex >= 0 ? frameIndex - callerIndex : -1,
      .catchArea = 0,
      .catchOffset = 0,
      .catchKeep = 0,
      .expression = 0,
      .debugArea = 0,
      .debugOffset = 0,
      .scope = request.scope,
      .classContext = request.classContext,
      .varCount = header ? HeaderVariableCount(header) : 0,
      .outputsRequested = nargout >= 0 ? nargout : (outputs > 0 ? -1 : -2),
      .inputs = nargin,
      .outputsToReturn = (flags & kFnVarargout) ? outputs - 1 : (nargout >= 0 ? nargout : 1),
      .namedVarCount = 0,
      .callback = request.callback ? 1 : 0,
      .restricted = (returnLocation && caller) ? caller->restricted : 0,
      .line = -1,
      .function = -1,
      .debugMode = DebugModeForEntry(ctx, caller, header),
      .names = NamesLocationOf(ctx, header),
  };
}

// Makes the frame written at frameIndex the current one.
void MakeEnteredFrameCurrent(InterpreterContext* ctx, int32_t frameIndex) {
  const int32_t callerIndex = ctx->frameIndex;
  ctx->frameIndex = frameIndex;
  CheckStackBounds(ctx);
  CheckFrameLink(ctx, frameIndex);
  NoteFrameEntered(ctx, callerIndex);
}

// EnterFunction for a positional entry: the same checks, frame and binding
// as the general path takes for it, without the steps that only gathered
// or named arguments need.
Status EnterPositionalFrame(InterpreterContext* ctx, const EnterRequest& request) {
  const uint16_t* header = request.header;
  const int32_t flags = HeaderFlags(header);
  const int nargin = request.nargin;
  const int nargout = request.nargout;
  if (HeaderInputWordCount(header) < nargin) return kErrTooManyArgin;
  if (!(flags & kFnVarargout) && nargout > HeaderOutputCount(header)) return kErrTooManyArgout;
  const int32_t varCount = HeaderVariableCount(header);
  const int32_t frameInts = kFrameHeaderInts + varCount;
  if (FreeDescriptorInts(ctx) < frameInts) return kErrStackOverflow;

  const int32_t frameIndex = InsertFrameBelowArguments(ctx, nargin, frameInts, varCount);
  int32_t* words = ctx->descBase + frameIndex;
  int32_t* slots = words + kFrameHeaderInts;
  WriteEnteredFrame(ctx, request, header, frameIndex, nargin, nargout);
  MakeEnteredFrameCurrent(ctx, frameIndex);

  // Argument k binds input k, from the last to the first.
  Status status = kOk;
  for (int32_t k = nargin - 1; status == 0 && k >= 0; --k) {
    status = BindToSlot(ctx, slots, HeaderInputVariable(header, k), varCount);
  }
  return status;
}

}  // namespace

Status EnterFunction(InterpreterContext* ctx, const EnterRequest& request) {
  if (IsPositionalEntry(ctx, request)) return EnterPositionalFrame(ctx, request);
  const bool expression = request.expression;
  const bool namedVariables = request.namedVariables;
  // Both counts and the header change as the arguments are arranged.
  const uint16_t* header = request.header;
  int nargin = request.nargin;
  int nargout = request.nargout;
  if (expression) {
    // The callee is an inline function value just below the arguments.
    const ValueDescriptor callee = *DescAt(ctx, nargin);
    if (callee.flags != kFlagTypedBlock || callee.aux != kBlockInline || callee.cells < 1) {
      return kErrWrongType;
    }
    header = reinterpret_cast<const uint16_t*>(DataAt(ctx, nargin)) + 1;
    if (!(HeaderFlags(header) & kFnConstantDefinition)) {
      double* bound = nullptr;
      const char* text = nullptr;
      int32_t textLength = 0;
      // Bound values become the first input.
      if (GetInlineFunctionParts(ctx, nargin, &text, &textLength, &bound) == 0 && bound) {
        Status status = PushValueRecord(ctx, bound);
        if (status != 0) return status;
        BuryTopValue(ctx, nargin + 1);
        ++nargin;
      }
    }
  }
  // A constant definition, inline or a library's, takes no input and gives
  // its one value; its frame has no header.
  if (header && (HeaderFlags(header) & kFnConstantDefinition)) {
    if (nargin != 0) return kErrTooManyArgin;
    if (nargout != -1 && nargout != 1) return kErrTooManyArgout;
    nargout = 1;
    header = nullptr;
  }
  if (namedVariables && (expression || nargin > 1)) return kErrIllegal;

  const int32_t flags = header ? HeaderFlags(header) : 0;
  // Arguments gathered into a list or a structure are copied into it; the
  // others are bound as they come, shared ones taken over by their slots.
  if (namedVariables || (flags & (kFnVarargin | kFnNamedargin))) {
    const Status status = MaterializeTopValues(ctx, nargin);
    if (status != 0) return status;
  }
  if (header) {
    int32_t keys = CountKeys(ctx, nargin);
    int32_t declared = HeaderInputWordCount(header) - ((flags & kFnNamedargin) ? 1 : 0);
    int32_t given = nargin - keys - ((flags & kFnNamedargin) ? keys : 0);
    if (!(flags & kFnVarargin) && declared < given) return kErrTooManyArgin;
    if (!(flags & kFnVarargout) && nargout > HeaderOutputCount(header)) {
      return kErrTooManyArgout;
    }
    if (flags & kFnNamedargin) {
      Status status = GatherNamedIntoStruct(ctx, &nargin);
      if (status != 0) return status;
    }
    if (flags & kFnVarargin) {
      int32_t inputs = HeaderInputWordCount(header);
      int32_t positional = nargin - ((flags & kFnNamedargin) ? 1 : 0);
      int32_t pairs = 0;
      if (!(flags & kFnNamedargin)) {
        pairs = GatherNamedArgs(ctx, positional);
        positional -= 2 * pairs;
      }
      int32_t fixed = inputs - 1 - ((flags & kFnNamedargin) ? 1 : 0);
      int32_t m = positional - fixed;
      if (m >= 0) {
        // Bring the last m positional inputs to the top, wrap them in a
        // list, and put the named part back above it.
        int above = 2 * pairs + ((flags & kFnNamedargin) ? 1 : 0);
        RollValues(ctx, above + m, m);
        Status status = MakeList(ctx, m, false, nullptr, 0);
        if (status != 0) return status;
        BuryTopValue(ctx, above + 1);
        nargin = nargin - m + 1;
      }
    }
  }

  int32_t varCount = header ? HeaderVariableCount(header) : 0;
  int32_t structFields = 0;
  if (namedVariables) {
    ContainerLayout layout{};
    if (nargin != 1 || GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout) != 0) {
      return kErrIllegal;
    }
    structFields = layout.fields;
  }
  const int32_t slotCount = namedVariables ? structFields : varCount;
  const int32_t frameInts =
      namedVariables ? kFrameHeaderInts + 9 * structFields : kFrameHeaderInts + varCount;
  if (FreeDescriptorInts(ctx) < frameInts) return kErrStackOverflow;

  const int32_t frameIndex = InsertFrameBelowArguments(ctx, nargin, frameInts, slotCount);
  int32_t* words = ctx->descBase + frameIndex;
  int32_t* slots = words + kFrameHeaderInts;

  // The header is written whole, once, before binding, so that an error
  // while binding unwinds this frame.
  WriteEnteredFrame(ctx, request, header, frameIndex, nargin, nargout);
  CallFrame* frame = FrameOfWords(words);
  // An inline function that restricted code made stays restricted wherever
  // it is called: handing it to trusted code does not lift the limits.
  const bool handedOver = expression && (flags & kFnRestricted) && frame->restricted == 0;
  if (handedOver) frame->restricted = RestrictedWord(kMarkRestricted, NewOriginToken(ctx));
  frame->expression = expression ? 1 : 0;
  frame->function = expression ? -2 : -1;
  if (namedVariables) {
    frame->varCount = 0;
    frame->namedVarCount = structFields;
    frame->names = 0;
  }
  MakeEnteredFrameCurrent(ctx, frameIndex);
  if (handedOver) BeginUntrustedCall(ctx);

  Status status = kOk;
  if (namedVariables) {
    status = BindStructFields(ctx, frame, structFields);
  } else {
    status = BindInputs(ctx, header, slots, slotCount, nargin, frameIndex + frameInts);
    if (status == 0 && header && (flags & kFnVarargin)) {
      int32_t index = HeaderInputWordCount(header) - 1 - ((flags & kFnNamedargin) ? 1 : 0);
      int32_t variable = HeaderInputVariable(header, index);
      if (variable >= 0 && variable < slotCount && slots[variable] == -1) {
        status = PushEmptyList(ctx);
        if (status == 0) status = BindToSlot(ctx, slots, variable, slotCount);
      }
    }
  }
  return status;
}

void FreeFrameVariables(InterpreterContext* ctx, CallFrame* frame) {
  int32_t* slots = FrameSlots(frame);
  for (int32_t i = 0, n = FrameSlotCount(frame); i < n; ++i) {
    ReleaseHolderValue(ctx, slots[i]);
    slots[i] = -1;
  }
}

namespace {

// Pops the current frame (its value stack first) and makes the caller
// current. Returns the popped frame's index.
void PopFrame(InterpreterContext* ctx, CallFrame* frame) {
  const int32_t index = ctx->frameIndex;
  const int32_t base = index + FrameInts(frame);
  const bool sandboxed = FrameMark(frame->restricted) == kMarkSandboxed;
  while (ctx->descTop > base) PopValues(ctx, 1);
  ctx->descTop = index;
  ctx->frameIndex = frame->link > 0 ? index - frame->link : -1;
  CheckStackBounds(ctx);
  NoteFrameLeft(ctx, index, ctx->frameIndex);
  if (SandboxFrameMayHaveEnded(ctx)) {
    LeaveEndedSandbox(ctx);
  } else if (sandboxed) {
    LeaveSandboxedFrame(ctx);
  }
  if (UntrustedRunMayHaveEnded(ctx)) LeaveEndedUntrustedRun(ctx);
}

Status ResumeCallback(InterpreterContext* ctx, const CodeLocation& back, int results) {
  const uint16_t* at = CodeLocationPointerOf(ctx, back.area, back.offset);
  if (at == nullptr) return kErrIllegal;
  int32_t opcodeWord = CodeWordValue(at[-3]);
  int32_t nargout = CodeWordValue(at[-1]);
  // The builtin whose instruction ends at the return location is called
  // again, with nargin = -1 - results.
  return CallBuiltinByNumber(ctx, opcodeWord, -1 - results, nargout);
}

}  // namespace

// Pushes a copy of element `index` (1-based) of the list at place.
Status PushListElementOfPlace(InterpreterContext* ctx, ValuePlace place, int32_t index) {
  const double* cells = PlaceRecord(ctx, place);
  const ValueDescriptor list = VarBlockDescriptor(cells);
  const double* data = cells + kVarBlockHeaderCells;
  int64_t at = 0;
  for (int32_t k = 1; at < list.cells; ++k) {
    ElementHeader h;
    std::memcpy(&h, data + at, sizeof h);
    if (h.cells < 0 || at + 2 + h.cells > list.cells) break;
    if (k == index) {
      const ValuePlace value = ElementValuePlace(
          ctx,
          ValuePlace{place.block, place.offset + kVarBlockHeaderCells + static_cast<int32_t>(at)});
      ValueDescriptor v{};
      const Status sized = PlaceValueOutDescriptor(ctx, value, &v);
      if (sized != 0) return sized;
      if (FreeDescriptorInts(ctx) < 3) return kErrStackOverflow;
      if (FreeDataCells(ctx) < v.cells) return kErrDataOverflow;
      (void)CopyPlaceValueOut(ctx, value, v.cells, ctx->dataBase + ctx->dataTop,
                              CopyOutPoll::kAtOnce);  // at once: never stops
      CommitTopValue(ctx, v);
      return kOk;
    }
    at += 2 + int64_t{h.cells};
  }
  return kErrNotEnoughVarargoutEl;
}

int32_t ListLengthOfPlace(InterpreterContext* ctx, ValuePlace place) {
  const double* cells = PlaceRecord(ctx, place);
  const ValueDescriptor list = VarBlockDescriptor(cells);
  if (list.flags != kFlagContainer || list.aux != kContList) return -1;
  const double* data = cells + kVarBlockHeaderCells;
  int32_t count = 0;
  for (int64_t at = 0; at < list.cells; ++count) {
    ElementHeader h;
    std::memcpy(&h, data + at, sizeof h);
    if (h.cells < 0) break;
    at += 2 + int64_t{h.cells};
  }
  return count;
}

// Whether the code a frame returns to runs on with its results (the next
// instruction takes them, sharing or not as it can): a location in code,
// and no builtin or host waiting for them.
bool ReturnsIntoCode(const CodeLocation& back, bool callback) {
  return !callback &&
         (back.area == kAreaCode || back.area == kAreaDataStack || back.area == kAreaHeap);
}

// The callback step of both returns, then the void value when asked.
Status FinishReturnStep(InterpreterContext* ctx, bool callback, const CodeLocation& back,
                        int32_t results, bool pushVoid) {
  if (callback && back.area != kAreaNone) return ResumeCallback(ctx, back, results);
  if (pushVoid) return PushVoid(ctx);
  return kOk;
}

namespace {

// The return of a frame that hands back no result (a call as a statement,
// or one whose outputs give nothing where that is allowed): its variables
// are given up and the frame goes, as the general return does it with
// nothing kept but the varargout word, written where it writes it.
Status ReturnWithoutResults(InterpreterContext* ctx, CallFrame* frame, const CodeLocation& back,
                            bool callback, bool pushVoid, int32_t varargoutBlock) {
  if (int64_t{ctx->frameIndex} + 1 > ctx->descCapacity || ctx->descTop + 1 > ctx->descCapacity) {
    return kErrStackOverflow;
  }
  ctx->descBase[ctx->descCapacity - 1] = varargoutBlock;
  int32_t* slots = FrameSlots(frame);
  for (int32_t v = 0, n = FrameSlotCount(frame); v < n; ++v) {
    if (slots[v] != -1) ReleaseHolderValue(ctx, slots[v]);
  }
  PopFrame(ctx, frame);
  ctx->location = back;
  return FinishReturnStep(ctx, callback, back, 0, pushVoid && !callback);
}

}  // namespace

Status ReturnFromFunction(InterpreterContext* ctx) {
  CallFrame* frame = CurrentFrame(ctx);
  if (frame == nullptr) {
    ctx->location.area = kAreaNone;
    return kOk;
  }
  const CodeLocation back{frame->returnArea, 0, {0, 0, 0}, frame->returnOffset};
  const int32_t requested = frame->outputsRequested;
  const int32_t toReturn = frame->outputsToReturn;
  const bool callback = frame->callback != 0;
  int32_t* slots = FrameSlots(frame);
  const int32_t slotCount = FrameSlotCount(frame);
  // An output's holder: the slot's own word (its block or a view), or the
  // block of the global it links to; -1 unset.
  auto outputHolder = [&](int32_t v, bool* local) {
    *local = true;
    if (v >= slotCount || slots[v] < 0) return -1;
    if (!IsGlobalLinkBlock(ctx, slots[v])) {
      return HolderPlace(ctx, slots[v]).block >= 0 ? slots[v] : -1;
    }
    *local = false;
    const ValuePlace p = ResolveSlotPlace(ctx, slots[v]);
    return p.offset == 0 ? p.block : -1;
  };
  auto outputBlock = [&](int32_t v) {
    bool local = false;
    return outputHolder(v, &local);
  };

  // How many results, and how many of them come from output variables; the
  // rest are elements of varargout (output number toReturn).
  int32_t results = 0, fromVariables = 0;
  bool pushVoid = false;
  int32_t varargoutBlock = -1;
  if (requested == -2) {
    pushVoid = true;
  } else if (requested == -1) {
    if (toReturn == 0) {  // only varargout: its first element, if any
      varargoutBlock = outputBlock(0);
      if (varargoutBlock >= 0 && ListLengthOfPlace(ctx, HolderPlace(ctx, varargoutBlock)) > 0) {
        results = 1;
      } else {
        pushVoid = true;
      }
    } else if (outputBlock(0) >= 0) {
      results = fromVariables = 1;
    } else {
      pushVoid = true;
    }
  } else {
    fromVariables = toReturn < requested ? toReturn : requested;
    results = requested;
    for (int32_t v = 0; v < fromVariables; ++v) {
      if (outputBlock(v) < 0) return RaiseErrorFromTemplate(ctx, kErrUndefVar, v, 0, -1, nullptr);
    }
    if (results > fromVariables) {
      varargoutBlock = outputBlock(toReturn);
      int32_t available =
          varargoutBlock >= 0 ? ListLengthOfPlace(ctx, HolderPlace(ctx, varargoutBlock)) : -1;
      if (available < 0) return kErrVarargoutNotList;
      if (available < results - fromVariables) return kErrNotEnoughVarargoutEl;
    }
  }
  if (results == 0) {
    return ReturnWithoutResults(ctx, frame, back, callback, pushVoid, varargoutBlock);
  }

  // Keep the holders that supply results at the far end of the descriptor
  // stack while the frame is popped and its other variables given up.
  const int32_t frameIndex = ctx->frameIndex;
  // kept[v]: the holder of output v; local[v]: whether the frame's slot is
  // that holder (a global's own block stays when the frame goes).
  const int32_t keep = 2 * fromVariables + 1;
  if (int64_t{frameIndex} + 3 * int64_t{results} + keep > ctx->descCapacity ||
      ctx->descTop + keep > ctx->descCapacity) {
    return kErrStackOverflow;
  }
  int32_t* kept = ctx->descBase + ctx->descCapacity - keep;
  int32_t* local = kept + fromVariables + 1;
  for (int32_t v = 0; v < fromVariables; ++v) {
    bool isLocal = false;
    kept[v] = outputHolder(v, &isLocal);
    local[v] = isLocal ? 1 : 0;
  }
  kept[fromVariables] = varargoutBlock;
  const ValuePlace varargout = HolderPlace(ctx, varargoutBlock);
  for (int32_t v = 0; v < slotCount; ++v) {
    int32_t block = slots[v];
    if (block == -1) continue;
    bool supplies = v < fromVariables && local[v];
    if (!supplies) ReleaseHolderValue(ctx, block);
  }
  PopFrame(ctx, frame);
  ctx->location = back;

  // Results from the last to the first, so that the first ends on top. A
  // result that goes back into running code is handed over as it is held
  // (the slot's holder passes to the value); others are copied.
  const bool share = ReturnsIntoCode(back, callback);
  for (int32_t j = results - 1; j >= 0; --j) {
    Status status;
    if (j < fromVariables) {
      const ValuePlace place = HolderPlace(ctx, kept[j]);
      if (share && local[j] && IsShareableValue(ctx, PlaceDescriptor(ctx, place))) {
        status = PushSharedValueTakingHolder(ctx, place);
        if (status == 0) {
          if (kept[j] != place.block) FreeVarBlock(ctx, kept[j]);  // a view, handed over
          local[j] = 0;
        }
      } else {
        status = PushPlaceValue(ctx, place, share, -1);
      }
      if (status == kErrDataOverflow) status = kErrDataOverflowVar;
    } else {
      status = PushListElementOfPlace(ctx, varargout, j - fromVariables + 1);
    }
    if (status != 0) return status;
  }
  for (int32_t v = 0; v < fromVariables; ++v) {
    if (local[v]) ReleaseHolderValue(ctx, kept[v]);
  }
  return FinishReturnStep(ctx, callback, back, results, pushVoid && !callback);
}

Status ReturnFromExpression(InterpreterContext* ctx) {
  CallFrame* frame = CurrentFrame(ctx);
  if (frame == nullptr) {
    ctx->location.area = kAreaNone;
    return kOk;
  }
  const CodeLocation back{frame->returnArea, 0, {0, 0, 0}, frame->returnOffset};
  const bool callback = frame->callback != 0;
  const int32_t frameIndex = ctx->frameIndex;
  const int32_t base = frameIndex + FrameInts(frame);
  const int32_t onStack = (ctx->descTop - base) / kDescWords;
  int32_t keep = frame->outputsRequested;
  if (keep < 0) keep = 0;
  if (keep > onStack) keep = onStack;
  // A builtin or the host that waits for the values gets them as copies.
  if (!ReturnsIntoCode(back, callback)) {
    const Status status = MaterializeTopValues(ctx, keep);
    if (status != 0) return status;
  }
  (void)DropBelowResults(ctx, keep, onStack - keep);  // a stop stays with the call (push.h)
  FreeFrameVariables(ctx, frame);
  const int32_t newFrame = frame->link > 0 ? frameIndex - frame->link : -1;
  const bool sandboxed = FrameMark(frame->restricted) == kMarkSandboxed;
  std::memmove(ctx->descBase + frameIndex, ctx->descBase + base, static_cast<size_t>(keep) * 12);
  ctx->descTop = frameIndex + kDescWords * keep;
  ctx->frameIndex = newFrame;
  CheckStackBounds(ctx);
  NoteFrameLeft(ctx, frameIndex, newFrame);
  if (SandboxFrameMayHaveEnded(ctx)) {
    LeaveEndedSandbox(ctx);
  } else if (sandboxed) {
    LeaveSandboxedFrame(ctx);
  }
  if (UntrustedRunMayHaveEnded(ctx)) LeaveEndedUntrustedRun(ctx);
  ctx->location = back;
  return FinishReturnStep(ctx, callback, back, keep, false);
}

namespace {

// Pops the current frame on an unwind, telling the unwind hook first when
// a builtin's callback frame goes.
void PopUnwoundFrame(InterpreterContext* ctx) {
  CallFrame* frame = CurrentFrame(ctx);
  if (frame->callback != 0 && gCallbackUnwind != nullptr) {
    gCallbackUnwind(ctx, ctx->frameIndex);
    frame = CurrentFrame(ctx);
  }
  FreeFrameVariables(ctx, frame);
  PopFrame(ctx, frame);
}

// The nearest frame with a catch, up to the first frame entered by the
// host; an error that restricted code may not catch passes the catches of
// restricted frames on to the unrestricted code around them. -1 when none
// takes the error (or `catches` is false), *first then being the frame the
// run began in (0 without frames).
int32_t CatchingFrame(InterpreterContext* ctx, bool catches, bool restricted, int32_t* first) {
  int32_t index = ctx->frameIndex;
  *first = index < 0 ? 0 : index;
  while (index >= 0) {
    CallFrame* frame = FrameAt(ctx, index);
    *first = index;
    if (catches && frame->catchArea != kAreaNone && !(restricted && frame->restricted != 0)) {
      return index;
    }
    if (frame->returnArea == kAreaTopLevelEnd || frame->returnArea == kAreaNone) return -1;
    if (frame->link <= 0) return -1;
    index -= frame->link;
  }
  return -1;
}

// The values of a frame that its catch keeps: those of the enclosing
// constructs (and the callee of an expression frame).
int32_t CaughtValuesKept(const CallFrame* frame) { return frame->catchKeep + frame->expression; }

}  // namespace

int32_t ValuesAnErrorDiscards(InterpreterContext* ctx, bool catches, bool restricted) {
  int32_t first = 0;
  const int32_t index = CatchingFrame(ctx, catches, restricted, &first);
  if (index < 0) return first;
  const CallFrame* target = FrameAt(ctx, index);
  return index + FrameInts(target) + kDescWords * CaughtValuesKept(target);
}

bool UnwindToCatch(InterpreterContext* ctx, bool restricted, CodeLocation* location) {
  int32_t first = 0;
  const int32_t index = CatchingFrame(ctx, true, restricted, &first);
  if (index < 0) return false;
  CallFrame* target = FrameAt(ctx, index);
  if (location == nullptr) return true;

  // Pop the frames above the target, freeing their variables.
  while (ctx->frameIndex > index) PopUnwoundFrame(ctx);
  // Keep the oldest values of the frame's value stack.
  const int32_t base = index + FrameInts(target);
  const int32_t keep = CaughtValuesKept(target);
  while ((ctx->descTop - base) / kDescWords > keep) PopValues(ctx, 1);
  location->area = target->catchArea;
  location->safe = 0;
  location->offset = target->catchOffset;
  return true;
}

void UnwindFrames(InterpreterContext* ctx, int32_t target) {
  while (ctx->frameIndex >= 0) {
    CallFrame* frame = CurrentFrame(ctx);
    if (frame->returnArea == kAreaTopLevelEnd) break;
    if (target == -1 && frame->debugArea != kAreaNone) break;
    if (target > 0 && ctx->frameIndex < target) break;
    bool last = frame->link <= 0;
    PopUnwoundFrame(ctx);
    if (last) break;
  }
  if (target == 0) ctx->location.area = kAreaNone;
}

Status UnwindFramesService(InterpreterContext* ctx, int32_t target) {
  UnwindFrames(ctx, target);
  return kOk;
}

bool IsInsideFunction(InterpreterContext* ctx) {
  int32_t index = ctx->frameIndex;
  while (index >= 0) {
    CallFrame* frame = FrameAt(ctx, index);
    bool bottom = frame->link <= 0;
    if (frame->varCount > 0 || bottom) {
      return !bottom || frame->returnArea != kAreaTopLevelEnd;
    }
    index -= frame->link;
  }
  return false;
}

bool IsInHiddenFunction(InterpreterContext* ctx) {
  if (ctx->revealHidden) return false;
  int32_t index = ctx->frameIndex;
  while (index >= 0) {
    CallFrame* frame = FrameAt(ctx, index);
    int32_t function = frame->function;
    if (IsValidEntryIndex(ctx, function) && IsHiddenFunctionEntry(ctx, function)) return true;
    if (frame->returnArea == kAreaNone || frame->returnArea == kAreaTopLevelEnd) break;
    if (frame->link <= 0) break;
    index -= frame->link;
  }
  return false;
}

const char* VariableNameOfSlot(InterpreterContext* ctx, int32_t slot) {
  CallFrame* frame = ScopeFrame(ctx);
  if (frame == nullptr || slot < 0 || slot >= FrameSlotCount(frame)) return nullptr;
  const char* table = NameTableOfFrame(ctx, frame);
  return table ? table + int64_t{slot} * kVariableNameBytes : nullptr;
}

void NoteFrameEntered(InterpreterContext* ctx, int32_t callerIndex) {
  int32_t scope = -1;
  if (callerIndex >= 0) {
    if (FrameSlotCount(FrameAt(ctx, callerIndex)) != 0) {
      scope = callerIndex;
    } else if (ctx->scopeCacheFrame == callerIndex) {
      scope = ctx->scopeCacheScope;
    } else {
      ForgetScopeCache(ctx);
      return;
    }
  }
  ctx->scopeCacheFrame = ctx->frameIndex;
  ctx->scopeCacheScope = scope;
}

void NoteFrameLeft(InterpreterContext* ctx, int32_t leftIndex, int32_t callerIndex) {
  // The scope of the left frame's callers is the caller's own scope, which
  // is also its callers' when the caller has no slots.
  if (ctx->scopeCacheFrame != leftIndex || callerIndex < 0 ||
      FrameSlotCount(FrameAt(ctx, callerIndex)) != 0) {
    ForgetScopeCache(ctx);
    return;
  }
  ctx->scopeCacheFrame = callerIndex;
}

}  // namespace kx
