// The introspection builtins. Every request of info, and inmem, either
// writes one line per entry on a stream or, with one output, collects one
// value per entry in a list that becomes the result (a structure array for
// the requests whose entries are structures).
#include "engine/extensions/introspect.h"

#include <charconv>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/machine/builtin_records.h"
#include "engine/values/boxes.h"
#include "engine/values/containers.h"
#include "engine/machine_tables/error_table.h"
#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"
#include "engine/machine/text.h"
#include "engine/machine/threads.h"
#include "engine/machine/traceback.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vars.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/library.h"
#include "engine/machine/calls/lookup.h"
#include "engine/compiler/sandbox_library.h"

namespace kx {

// Reports on the running interpreter: variables, libraries, functions, builtins, operators, error
// messages, sizes, threads and memory. The handler info takes off the stream option, turns its
// argument into an InfoRequest, pops the arguments and calls AnswerRequest, which prepares a
// stream block or a stack value and lets RunRequest choose the lister. The listers share one
// InfoOutput, whose status turns later steps into no-ops after a failure; when entries are
// collected, the growing list must be on top of the stack between entries. The name tests (which,
// isglobal, iskeyword, hasfeature) go another way: they read the name inside the argument, push
// the answer above it and only then drop the argument.
const char* const kKeywordList[kKeywordCount] = {
    "break", "case", "catch", "classdef", "continue", "else", "elseif", "end",
    "endfunction", "for", "function", "global", "goto", "hideimplementation", "if",
    "include", "includeifexists", "otherwise", "parfor", "persistent", "private", "public",
    "repeat", "return", "spmd", "switch", "try", "until", "use", "useifexists", "while",
    "_pragma",
};

// Needs no terminating zero in text, because the length is compared apart from the bytes. Case
// counts: "End" is not a keyword. Null or empty text gives false.
bool IsKeyword(const char* text, int32_t length) {
  if (text == nullptr || length <= 0) return false;
  for (const char* keyword : kKeywordList) {
    // The length goes first. It keeps memcmp inside both texts and stops "end" (3) from matching
    // the front of "endfunction" (11).
    if (std::strlen(keyword) == static_cast<size_t>(length) &&
        std::memcmp(keyword, text, static_cast<size_t>(length)) == 0) {
      return true;
    }
  }
  return false;
}

namespace {

// --- output ------------------------------------------------------------------------

// Where a request goes: lines on a stream, or entries appended to the list
// on top of the stack (collect). The first failure sticks.
struct InfoOutput {
  InterpreterContext* ctx;
  // Used only while lines are written; a collecting request never touches the stream.
  int32_t fd;
  // True when the caller asked for an output. The list, or the single structure, then has to be on
  // the stack before the next entry is added.
  bool collect;
  // Starts as kOk. The output helpers test it before acting, so a lister can chain many calls and
  // leave the check to its loop condition or to AnswerRequest.
  Status status;
};

// A negative length means the text ends at a zero byte. Names from fixed-width tables may lack
// that zero, so callers pass their length.
void Put(InfoOutput* out, const char* text, int64_t length = -1) {
  if (out->status != 0) return;
  if (length < 0) length = static_cast<int64_t>(std::strlen(text));
  out->status = StreamWrite(out->ctx, out->fd, text, static_cast<int32_t>(length));
}

// The longest value, -9223372036854775808, takes 20 characters, so 24 are enough. to_chars writes
// no terminating zero, which is why the length comes from the end pointer.
void PutInteger(InfoOutput* out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  Put(out, digits, result.ptr - digits);
}

void EndLine(InfoOutput* out) {
  if (out->status == 0) out->status = StreamWriteNewline(out->ctx, out->fd);
}

// --- values ----------------------------------------------------------------------------

// Appends the value on top to the list below it; pops it on failure.
Status AppendTopToList(InterpreterContext* ctx) {
  const Status status = MakeList(ctx, 1, true, nullptr, 0);
  // With the value popped, the list is on top again, as it is after a success. ListLibraries
  // counts on this when it cleans up after a failed append.
  if (status != 0) PopValues(ctx, 1);
  return status;
}

// Adds the value on top to the structure below it as field `field`.
Status AddTopAsField(InterpreterContext* ctx, const char* field) {
  KeyId key = 0;
  // The field name becomes a key first, since AddStructField takes a key and not a text. -1 marks
  // the name as zero-terminated.
  Status status = InternKey(ctx, field, -1, kNameLimit, &key);
  if (status == 0) status = AddStructField(ctx, key);
  // One pop serves both failures, of the key and of the field, because the value is still on top
  // in either case. The structure is left uppermost.
  if (status != 0) PopValues(ctx, 1);
  return status;
}

// The pattern of the four field helpers: push the value, then fold it into the structure below. A
// failed push is returned at once, as there is no value for AddTopAsField to pop. The structure
// must be on top when they are called.
Status AddTextField(InterpreterContext* ctx, const char* field, const char* text, int32_t length) {
  const Status status = PushStringFromBytes(ctx, length, text);
  return status != 0 ? status : AddTopAsField(ctx, field);
}

Status AddRealField(InterpreterContext* ctx, const char* field, double x) {
  const Status status = PushRealScalar(ctx, x);
  return status != 0 ? status : AddTopAsField(ctx, field);
}

Status AddLogicalField(InterpreterContext* ctx, const char* field, bool value) {
  const Status status = PushLogicalScalar(ctx, value ? 1 : 0);
  return status != 0 ? status : AddTopAsField(ctx, field);
}

// Gives an entry a field it has no value for, so that the entries of one listing keep the same set
// of fields.
Status AddEmptyField(InterpreterContext* ctx, const char* field) {
  const Status status = PushEmptyMatrix(ctx);
  return status != 0 ? status : AddTopAsField(ctx, field);
}

// One entry that is a text: a line, or a char row appended to the list.
void EmitTextEntry(InfoOutput* out, const char* text, int32_t length) {
  // While collecting, the list must be directly on top here; an unfinished structure above it
  // would be taken for the list.
  if (out->status != 0) return;
  if (!out->collect) {
    Put(out, text, length);
    EndLine(out);
    return;
  }
  out->status = PushStringFromBytes(out->ctx, length, text);
  if (out->status == 0) out->status = AppendTopToList(out->ctx);
}

// Starts a structure entry (collect only); FinishStructEntry appends it.
void StartStructEntry(InfoOutput* out) {
  // Until FinishStructEntry the structure lies above the list, and the field helpers work on it.
  // Nothing else may stay on the stack in between.
  if (out->status == 0) out->status = PushEmptyStruct(out->ctx);
}

void FinishStructEntry(InfoOutput* out) {
  // After a failed field this does nothing, so a half-built structure never enters the list.
  if (out->status == 0) out->status = AppendTopToList(out->ctx);
}

// --- names -------------------------------------------------------------------------

struct NameText {
  // The empty text as default means a name that cannot be read still has a valid pointer with
  // length 0, which Put and AddTextField can take without a null test.
  const char* text = "";
  int length = 0;
};

NameText KeyText(InterpreterContext* ctx, KeyId key) {
  NameText name;
  // A failed lookup may have written one of the two fields already, so both are set back. Key 0
  // means no name and is not looked up; a function without a class has it.
  if (key == 0 || KeyName(ctx, key, &name.text, &name.length) != 0) name = NameText{};
  return name;
}

NameText EntryNameText(InterpreterContext* ctx, int32_t index) {
  NameText name;
  // As in KeyText, failure gives the empty name and not an error: the listing goes on with a blank
  // in that place.
  if (FunctionEntryName(ctx, index, &name.text, &name.length) != 0) name = NameText{};
  return name;
}

// The libraries in the use list of `library`, oldest first.
template <typename Visit>
void ForEachUsedLibrary(InterpreterContext* ctx, int32_t library, Visit visit) {
  UseListView view;
  // A library whose use list cannot be read is treated like one that uses nothing.
  if (!ReadUseList(ctx, library, &view)) return;
  for (int32_t k = 0; k < view.capacity; ++k) {
    // Through int16_t a slot of 0xffff reads as -1. The first negative slot ends the list, even
    // when the capacity is larger.
    const int32_t used = static_cast<int16_t>(view.slots[k]);
    if (used < 0) break;
    // An index that is not a library is passed over, and the walk goes on with the next slot.
    if (IsLibraryIndex(ctx, used)) visit(used);
  }
}

// --- variables (request "v") ---------------------------------------------------------

// The frame whose variables "v" lists: outward from the current frame
// through frames without variables, stopping at a function or inline
// function frame. Null when there is none.
CallFrame* ListedVariableFrame(InterpreterContext* ctx) {
  // Walks by index and not by pointer, since link is a distance: from frame 5 with link 2 the walk
  // goes on at frame 3.
  int32_t index = ctx->frameIndex;
  while (index >= 0) {
    CallFrame* frame = FrameAt(ctx, index);
    // Tested before the kind of the frame, so a function frame that has variables is listed too.
    if (FrameSlotCount(frame) != 0) return frame;
    // A function without variables of its own gives null. Walking on would show the variables of
    // its caller as if they were its own.
    if (frame->function >= 0 || frame->function == -2) return nullptr;
    // A link of zero or less marks the outermost frame. Without this test a link of 0 would leave
    // index unchanged and the loop would not end.
    if (frame->link <= 0) return nullptr;
    index -= frame->link;
  }
  return nullptr;
}

// The descriptor and data of the value a slot holds; false for an unset
// slot (or a block that cannot hold what its header says).
bool SlotValue(InterpreterContext* ctx, int32_t slot, ValueDescriptor* d, double** data) {
  const int32_t length = HeapBlockLength(ctx, slot);
  // A block shorter than the header has no descriptor to read, so the slot counts as unset.
  if (slot < 0 || length < kVarBlockHeaderCells) return false;
  if (IsViewBlock(ctx, slot)) {  // the record the view names
    const ValuePlace place = HolderPlace(ctx, slot);
    // A view that leads to no block is reported as unset, like an empty slot.
    if (place.block < 0) return false;
    *d = PlaceDescriptor(ctx, place);
    *data = PlaceRecord(ctx, place) + kVarBlockHeaderCells;
    return true;
  }
  double* block = ctx->heapBase + slot;
  *d = VarBlockDescriptor(block);
  // The sum is made in 64 bits, so a cell count near 2^31 cannot wrap and pass the test. The
  // descriptor has been stored by now: callers may use d and data only after a true result.
  if (d->cells < 0 || int64_t{d->cells} + kVarBlockHeaderCells > length) return false;
  *data = block + kVarBlockHeaderCells;
  return true;
}

void DescribeSizedValue(InfoOutput* out, const char* what, int32_t cells) {
  Put(out, what);
  Put(out, " size=");
  PutInteger(out, cells);
}

void DescribeTypedBlock(InfoOutput* out, const ValueDescriptor& d, const double* data) {
  const bool array =
      d.aux == kBlockNumericArray || d.aux == kBlockCharArray || d.aux == kBlockLogicalArray;
  // The three array kinds have an array header at the start of their data; other blocks are
  // described by their cell count alone, and their data is not read.
  if (!array) {
    DescribeSizedValue(out, d.aux == kBlockInline ? "inline function" : "binary data", d.cells);
    return;
  }
  // A block without cells has no header to read. It is described from a zero header, which prints
  // "ndim=0".
  const ArrayHeaderView h = d.cells >= 1 ? ReadArrayHeader(data) : ArrayHeaderView{0, 0, nullptr};
  Put(out, d.aux == kBlockNumericArray ? "array"
           : d.aux == kBlockCharArray  ? "char array"
                                       : "logical array");
  Put(out, " ndim=");
  PutInteger(out, h.ndims);
  // The element code is looked at for numeric arrays only; char and logical arrays have no complex
  // form here.
  if (d.aux == kBlockNumericArray && h.code == kElemComplexDouble) Put(out, " complex");
}

// The cells of a slot's container as a user sees it: in a block that holds
// boxes, with every box's value laid in its place, as one built in one
// piece holds them.
int32_t ShownContainerCells(InterpreterContext* ctx, int32_t slot, const ValueDescriptor& d) {
  const ValuePlace place = HolderPlace(ctx, slot);
  // Only a block with boxes needs the extra work; for the others the descriptor already holds the
  // right count.
  if (place.block < 0 || !BlockHoldsBoxes(ctx, place.block)) return d.cells;
  ValueDescriptor flat{};
  // When the flat size cannot be worked out, the stored count is shown instead. A description does
  // not fail because of it.
  return PlaceValueOutDescriptor(ctx, place, &flat) == 0 ? flat.cells : d.cells;
}

// The count is taken through the slot, not from d, because boxes make the two differ. Lists show
// their number of elements as well as their cells.
void DescribeContainer(InfoOutput* out, int32_t slot, const ValueDescriptor& d, double* data) {
  const int32_t cells = ShownContainerCells(out->ctx, slot, d);
  switch (d.aux) {
    case kContStruct: DescribeSizedValue(out, "struct", cells); return;
    case kContStructArray: DescribeSizedValue(out, "struct array", cells); return;
    case kContCell: DescribeSizedValue(out, "cell array", cells); return;
    case kContValueSequence: DescribeSizedValue(out, "value sequence", cells); return;
    case kContList: {
      ContainerLayout layout{};
      // A list whose layout cannot be read is shown with length 0 and does not end the listing.
      const bool read = ReadContainerLayout(d, data, kFamilyListCell, &layout) == 0;
      Put(out, "list length=");
      PutInteger(out, read ? layout.numel : 0);
      Put(out, " size=");
      PutInteger(out, cells);
      return;
    }
    default: {
      // A negative aux is the key of the object's class. Other unknown values get an empty class
      // name.
      const NameText name = d.aux < 0 ? KeyText(out->ctx, d.aux) : NameText{};
      Put(out, "object class=");
      Put(out, name.text, name.length);
      Put(out, " size=");
      PutInteger(out, cells);
      return;
    }
  }
}

// The flags decide first (unset, reference, plain double), and only then the container and block
// kinds, whose aux has another meaning. For doubles aux is the column count; for containers it is
// the kind or class. A new kind must be tested before the last branch, which calls the rest binary
// data.
void DescribeSlot(InfoOutput* out, int32_t slot) {
  ValueDescriptor d{};
  double* data = nullptr;
  if (!SlotValue(out->ctx, slot, &d, &data)) {
    Put(out, "not defined");
  } else if (d.flags == kFlagVariableReference) {
    Put(out, "global");
  } else if (IsPlainDouble(d.flags)) {
    // A complex element takes two cells. With 12 cells and aux 3, perRow is 6 and the text is "2x3
    // complex"; the same cells as real values give "4x3".
    const int32_t perRow = d.flags == kFlagComplex ? 2 * d.aux : d.aux;
    // A matrix without columns would divide by zero here, so its row count is given as 0 and it
    // reads "0x0".
    PutInteger(out, perRow > 0 ? d.cells / perRow : 0);
    Put(out, "x");
    PutInteger(out, d.aux);
    if (d.flags == kFlagComplex) Put(out, " complex");
  } else if (IsContainer(d)) {
    DescribeContainer(out, slot, d, data);
  } else if (IsTypedBlock(d)) {
    DescribeTypedBlock(out, d, data);
  } else {
    DescribeSizedValue(out, "binary data", d.cells);
  }
}

void ListVariables(InfoOutput* out) {
  InterpreterContext* ctx = out->ctx;
  CallFrame* frame = ListedVariableFrame(ctx);
  // With one output the empty list that AnswerRequest pushed stays as the answer; only the text
  // form says so in words.
  if (frame == nullptr) {
    if (!out->collect) {
      Put(out, "No variable");
      EndLine(out);
    }
    return;
  }
  const int32_t count = FrameSlotCount(frame);
  for (int32_t v = 0; v < count && out->status == 0; ++v) {
    const char* name = VariableNameOfSlot(ctx, v);
    // Slots without a name are left out in both forms, so the number of entries can be smaller
    // than the slot count.
    if (name == nullptr || name[0] == 0) continue;
    // A name may fill all kNameLimit bytes without a zero at the end, so the search for one is
    // bounded.
    const int32_t nameLength = static_cast<int32_t>(strnlen(name, kNameLimit));
    const int32_t slot = FrameSlots(frame)[v];
    if (out->collect) {
      StartStructEntry(out);
      if (out->status == 0) out->status = AddTextField(ctx, "name", name, nameLength);
      ValueDescriptor d{};
      double* data = nullptr;
      if (out->status == 0) {
        // Only the true or false of SlotValue is wanted here; d and data are dropped. A slot
        // linked to a global counts as defined.
        out->status = AddLogicalField(ctx, "defined", SlotValue(ctx, slot, &d, &data));
      }
      FinishStructEntry(out);
      continue;
    }
    Put(out, name, nameLength);
    Put(out, " (");
    DescribeSlot(out, slot);
    Put(out, ")");
    EndLine(out);
  }
}

// --- libraries and functions ("l", "u", "f", "m", inmem) --------------------------------

void ListLibraries(InfoOutput* out) {
  InterpreterContext* ctx = out->ctx;
  // Starts at 0, while the function and variable lists start at 1: entry 0 can be a library.
  for (int32_t index = 0; index < ctx->funcTableUsed && out->status == 0; ++index) {
    if (!IsLibraryIndex(ctx, index)) continue;
    const NameText name = EntryNameText(ctx, index);
    if (!out->collect) {
      Put(out, name.text, name.length);
      bool first = true;
      // Gives lines such as "main: core, text", or just "main" when nothing is used. The flag
      // first picks ": " once and ", " after that.
      ForEachUsedLibrary(ctx, index, [&](int32_t used) {
        const NameText usedName = EntryNameText(ctx, used);
        Put(out, first ? ": " : ", ");
        Put(out, usedName.text, usedName.length);
        first = false;
      });
      EndLine(out);
      continue;
    }
    StartStructEntry(out);
    if (out->status == 0) out->status = AddTextField(ctx, "library", name.text, name.length);
    // The stack now holds the result list, the structure and this list of names. The names are
    // appended to the uppermost, which then becomes a field of the structure below it.
    if (out->status == 0) out->status = PushEmptyList(ctx);
    // Ends the loop through its condition. It also keeps the pop further down from running when
    // there is no list of names, where it would remove something else.
    if (out->status != 0) continue;
    ForEachUsedLibrary(ctx, index, [&](int32_t used) {
      const NameText usedName = EntryNameText(ctx, used);
      if (out->status == 0) out->status = PushStringFromBytes(ctx, usedName.length, usedName.text);
      if (out->status == 0) out->status = AppendTopToList(ctx);
    });
    if (out->status == 0) {
      out->status = AddTopAsField(ctx, "sublibraries");
    } else {
      // A failed push or append has left the list of names on top, so one pop brings the structure
      // back up. AddTopAsField does this itself when it is the one that fails.
      PopValues(ctx, 1);
    }
    FinishStructEntry(out);
  }
}

void ListUsedLibraries(InfoOutput* out) {
  InterpreterContext* ctx = out->ctx;
  // Takes the libraries of the scope that called the builtin, not of the whole table, and in the
  // order of its use list.
  ForEachUsedLibrary(ctx, CurrentScope(ctx), [&](int32_t used) {
    const NameText name = EntryNameText(ctx, used);
    EmitTextEntry(out, name.text, name.length);
  });
}

// kPlain and kMethods split the functions by class and include those not compiled yet. kInMemory
// takes both sorts, but only when compiled.
enum class FunctionListing { kPlain, kMethods, kInMemory };

// Compiled functions read "lib:12/name", or "lib:12/.name" when private; methods read
// "lib:12/cls::name". Parentheses, as in "(lib/name)", mark a function not compiled yet, which has
// no source line to show.
void WriteFunctionLine(InfoOutput* out, const uint8_t* entry, const NameText& library,
                       const NameText& className, const NameText& name, const uint16_t* header) {
  const bool compiled = header != nullptr;
  if (!compiled) Put(out, "(");
  // Library 0 stands for no library: the prefix is left out, and the source line with it.
  if (EntryLibrary(entry) != 0) {
    Put(out, library.text, library.length);
    if (compiled) {
      Put(out, ":");
      PutInteger(out, HeaderSourceLine(header));
    }
    Put(out, EntryHasBit(entry, kEntryPrivateBit) ? "/." : "/");
  }
  if (className.length > 0) {
    Put(out, className.text, className.length);
    Put(out, "::");
  }
  Put(out, name.text, name.length);
  if (!compiled) Put(out, ")");
  EndLine(out);
}

// The set of fields depends on the listing and not on the entry, so the structures of one listing
// match when they are turned into an array.
void CollectFunction(InfoOutput* out, FunctionListing listing, const uint8_t* entry,
                     const NameText& className, const NameText& name, const uint16_t* header) {
  InterpreterContext* ctx = out->ctx;
  const NameText library =
      EntryLibrary(entry) != 0 ? EntryNameText(ctx, EntryLibrary(entry)) : NameText{};
  StartStructEntry(out);
  // A reference, so that a failure is stored in out->status itself, where FinishStructEntry and
  // the loop in ListFunctions see it.
  Status& s = out->status;
  if (s == 0) s = AddTextField(ctx, "library", library.text, library.length);
  if (s == 0 && listing != FunctionListing::kPlain) {
    s = AddTextField(ctx, "class", className.text, className.length);
  }
  if (s == 0) s = AddTextField(ctx, "name", name.text, name.length);
  // An in-memory listing has compiled functions only, so the field would be true throughout and is
  // left out.
  if (s == 0 && listing != FunctionListing::kInMemory) {
    s = AddLogicalField(ctx, "loaded", header != nullptr);
  }
  if (s == 0) {
    // A function that is not compiled gets an empty matrix as its line, which keeps the field and
    // cannot be mistaken for a line number.
    s = header != nullptr ? AddRealField(ctx, "line", HeaderSourceLine(header))
                          : AddEmptyField(ctx, "line");
  }
  FinishStructEntry(out);
}

void ListFunctions(InfoOutput* out, FunctionListing listing) {
  InterpreterContext* ctx = out->ctx;
  const KeyId retired = RetiredFunctionKey(ctx);
  for (int32_t index = 1; index < ctx->funcTableUsed && out->status == 0; ++index) {
    if (!IsFunctionIndex(ctx, index)) continue;
    // Entries do not move while values are pushed; the pointer stays valid.
    const uint8_t* entry = EntryAt(ctx, index);
    const KeyId nameKey = ReadField(entry, kFnName), classKey = ReadField(entry, kFnClass);
    // The test for 0 matters: without it, entries with name key 0 would be dropped whenever no
    // retired key exists.
    if (retired != 0 && nameKey == retired) continue;  // a sandbox's, ended
    const bool method = classKey != 0;
    // Null when the function has not been compiled. This pointer is what "loaded", the parentheses
    // and the in-memory filter are based on.
    const uint16_t* header = CompiledFunctionHeaderOf(ctx, index);
    if (listing == FunctionListing::kPlain && method) continue;
    if (listing == FunctionListing::kMethods && !method) continue;
    if (listing == FunctionListing::kInMemory && header == nullptr) continue;
    const NameText name = KeyText(ctx, nameKey);
    const NameText className = KeyText(ctx, classKey);
    if (out->collect) {
      CollectFunction(out, listing, entry, className, name, header);
    } else {
      // The library name is looked up even for index 0; WriteFunctionLine does not use it then.
      const NameText library = EntryNameText(ctx, EntryLibrary(entry));
      WriteFunctionLine(out, entry, library, className, name, header);
    }
  }
}

// Global ("g") or persistent ("p") variable entries.
void ListSharedVariables(InfoOutput* out, bool persistent) {
  InterpreterContext* ctx = out->ctx;
  for (int32_t index = 1; index < ctx->funcTableUsed && out->status == 0; ++index) {
    const uint8_t* entry = EntryAt(ctx, index);
    // An owner of 0 or more makes the variable persistent, a negative one makes it global. With
    // owner 7 and persistent true both sides are true, so the entry is listed; for "g" it is
    // skipped.
    if (!IsVariableEntry(entry) || (ReadField(entry, kGlobalOwner) >= 0) != persistent) continue;
    const NameText name = KeyText(ctx, ReadField(entry, kGlobalName));
    EmitTextEntry(out, name.text, name.length);
  }
}

// --- builtins, operators, error messages ("b", "o", "e", "internal") --------------------

void EmitBuiltin(InfoOutput* out, const char* module, int32_t moduleLength, const char* name,
                 int32_t nameLength, bool trusted) {
  // Lines read "module/name", with " u" added when the builtin is not in a trusted group.
  if (!out->collect) {
    Put(out, module, moduleLength);
    Put(out, "/");
    Put(out, name, nameLength);
    if (!trusted) Put(out, " u");
    EndLine(out);
    return;
  }
  StartStructEntry(out);
  Status& s = out->status;
  if (s == 0) s = AddTextField(out->ctx, "name", name, nameLength);
  if (s == 0) s = AddTextField(out->ctx, "module", module, moduleLength);
  if (s == 0) s = AddLogicalField(out->ctx, "trusted", trusted);
  FinishStructEntry(out);
}

// Leaves out records that serve another purpose and start with a sign, such as "=" for features,
// "+errmsgtable", and the "<" of methods.
bool IsListedBuiltinName(const BuiltinRecord* record) {
  const char c = record->name[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The inline builtins come first. They are in a table of their own, outside ctx->libraries, and
// are given the module "ZPA" and counted as trusted.
void ListBuiltins(InfoOutput* out) {
  for (int32_t i = 0; i < InlineBuiltinCount() && out->status == 0; ++i) {
    const char* name = InlineBuiltinTable()[i].name;
    const int32_t length = static_cast<int32_t>(strnlen(name, sizeof InlineBuiltinTable()[i].name));
    EmitBuiltin(out, "ZPA", 3, name, length, true);
  }
  InterpreterContext* ctx = out->ctx;
  for (int32_t lib = 0; lib < ctx->libraryCount && out->status == 0; ++lib) {
    const BuiltinLibrary& library = ctx->libraries[lib];
    // Set anew for each library, so a group cannot reach into the next one. Records before the
    // first marker have an empty module and are not trusted.
    const BuiltinRecord* marker = nullptr;
    for (int32_t k = 0; k < library.count && out->status == 0; ++k) {
      const BuiltinRecord* record = library.records + k;
      const BuiltinNameClass nameClass = ClassifyBuiltinName(record);
      if (nameClass == kNameTrustedGroup || nameClass == kNameUntrustedGroup) {
        // A group lasts until the next marker, so the order of the records in a library decides
        // the module they are listed under.
        marker = record;
        continue;
      }
      if (!IsListedBuiltinName(record)) continue;
      // The first character of a marker is its sign and not part of the name: "@tools" with length
      // 6 gives the module "tools" with length 5.
      const char* module = marker != nullptr ? marker->name + 1 : "";
      const int32_t moduleLength = marker != nullptr ? BuiltinNameLength(marker) - 1 : 0;
      const bool trusted = marker != nullptr && ClassifyBuiltinName(marker) == kNameTrustedGroup;
      EmitBuiltin(out, module, moduleLength, record->name, BuiltinNameLength(record), trusted);
    }
  }
}

const char* OperatorKindName(int32_t kindCode) {
  switch (kindCode) {
    case 1:
      return "prefix";
    case 2:
      return "infix";
    case 3:
      return "postfix";
    default:
      return "special";
  }
}

void ListOperators(InfoOutput* out) {
  // The loop has no upper bound of its own; NextOperator ends it by returning null past the last
  // operator.
  for (int32_t i = 0; out->status == 0; ++i) {
    int32_t kindCode = 0, precedence = 0;
    const char* function = nullptr;
    const char* token = NextOperator(i, &kindCode, &function, &precedence);
    if (token == nullptr) break;
    // sizeof does not build an OperatorEntry, it only takes the width of the field. The search is
    // bounded by it, as a token may fill the field without a zero.
    const int32_t tokenLength = static_cast<int32_t>(strnlen(token, sizeof(OperatorEntry{}.token)));
    const int32_t functionLength =
        function != nullptr
            ? static_cast<int32_t>(strnlen(function, sizeof(OperatorEntry{}.functionName)))
            : 0;
    if (!out->collect) {
      Put(out, token, tokenLength);
      if (functionLength > 0) {
        Put(out, " (");
        Put(out, function, functionLength);
        Put(out, ")");
      }
      EndLine(out);
      continue;
    }
    StartStructEntry(out);
    Status& s = out->status;
    if (s == 0) s = AddTextField(out->ctx, "name", token, tokenLength);
    // An operator without a function still gets the field, as an empty text, and the null pointer
    // is not passed on.
    if (s == 0)
      s = AddTextField(out->ctx, "function", functionLength > 0 ? function : "", functionLength);
    if (s == 0) s = AddTextField(out->ctx, "kind", OperatorKindName(kindCode), -1);
    if (s == 0) s = AddRealField(out->ctx, "priority", precedence);
    FinishStructEntry(out);
  }
}

void ListErrorMessages(InfoOutput* out) {
  InterpreterContext* ctx = out->ctx;
  for (int32_t lib = 0; lib < ctx->libraryCount && out->status == 0; ++lib) {
    const BuiltinLibrary& library = ctx->libraries[lib];
    for (int32_t k = 0; k < library.count && out->status == 0; ++k) {
      const BuiltinRecord* record = library.records + k;
      // The name decides how the handler is read: function records fill handler.function, so
      // errorTable is looked at only under this name.
      if (!BuiltinNameEquals(record, "+errmsgtable") || record->handler.errorTable == nullptr) {
        continue;
      }
      // The table carries no count. A row with a null message ends it, so a table without that row
      // would be read past its end.
      for (const ErrorTableRow* row = record->handler.errorTable;
           row->message != nullptr && out->status == 0; ++row) {
        // Any '%' leaves the message out, wherever it is in the text.
        if (std::strchr(row->message, '%') != nullptr) continue;
        // A row without identifier is still listed. Its line then begins with the blank that
        // follows the identifier.
        const char* id = row->identifier != nullptr ? row->identifier : "";
        if (!out->collect) {
          Put(out, id);
          Put(out, " ");
          Put(out, row->message);
          EndLine(out);
          continue;
        }
        StartStructEntry(out);
        if (out->status == 0) out->status = AddTextField(ctx, "id", id, -1);
        if (out->status == 0) out->status = AddTextField(ctx, "msg", row->message, -1);
        FinishStructEntry(out);
      }
    }
  }
}

// Shows the records as they are, with group markers and special names, where ListBuiltins filters
// them.
void ListRecordNames(InfoOutput* out) {
  InterpreterContext* ctx = out->ctx;
  for (int32_t lib = 0; lib < ctx->libraryCount && out->status == 0; ++lib) {
    // The separator is an entry like the others: with one output, three libraries add two "-"
    // texts to the list.
    if (lib > 0) EmitTextEntry(out, "-", 1);
    const BuiltinLibrary& library = ctx->libraries[lib];
    for (int32_t k = 0; k < library.count && out->status == 0; ++k) {
      const BuiltinRecord* record = library.records + k;
      EmitTextEntry(out, record->name, BuiltinNameLength(record));
    }
  }
}

// --- sizes and threads ("s", "t") ----------------------------------------------------

struct SizeLine {
  // Serves both as the label of a line and, in ListSizes, as a field name, so these names have to
  // be valid for fields too. ShowMemory has its own field names because its labels end in ": ".
  const char* name;
  int64_t bytes;
};
constexpr SizeLine kSizeLines[] = {{"int", sizeof(int32_t)},
                                   {"double", sizeof(double)},
                                   {"single", sizeof(float)},
                                   {"ptr", sizeof(void*)}};

void ListSizes(InfoOutput* out) {
  InterpreterContext* ctx = out->ctx;
  if (!out->collect) {
    for (const SizeLine& line : kSizeLines) {
      Put(out, line.name);
      Put(out, ": ");
      PutInteger(out, line.bytes);
      Put(out, " bytes");
      EndLine(out);
    }
    Put(out, "little-endian");
    EndLine(out);
    Put(out, "array layout: row-wise");
    EndLine(out);
    return;
  }
  Status& s = out->status;
  // Sets the status without testing it, as this is the first step of the request. The structure is
  // itself the result, with no list below it, so nothing is appended at the end.
  s = PushEmptyStruct(ctx);
  for (const SizeLine& line : kSizeLines) {
    if (s == 0) s = AddRealField(ctx, line.name, static_cast<double>(line.bytes));
  }
  // The two fields repeat what the text form says in words, so a change to one form has to be made
  // in both.
  if (s == 0) s = AddLogicalField(ctx, "be", false);
  if (s == 0) s = AddLogicalField(ctx, "columnwise", false);
}

void ListThreads(InfoOutput* out) {
  InterpreterContext* ctx = out->ctx;
  int32_t guard = 0;
  // Follows the chain of states until id 0. The guard limits the steps to heapSize, so a chain
  // that leads back to itself still ends.
  for (int32_t id = ctx->stateListHead; id != 0 && guard < ctx->heapSize && out->status == 0;
       ++guard) {
    ExecutionStateRecord state{};
    // A state that cannot be read ends the listing early without an error, because the next id
    // would have come from it.
    if (!ReadThreadState(ctx, id, &state)) break;
    if (!out->collect) {
      PutInteger(out, id);
      EndLine(out);
    } else {
      StartStructEntry(out);
      if (out->status == 0) out->status = AddRealField(ctx, "id", id);
      if (out->status == 0) out->status = AddRealField(ctx, "totaltime", state.totalTime);
      FinishStructEntry(out);
    }
    id = state.nextState;
  }
}

// --- memory ----------------------------------------------------------------------------

struct MemoryUse {
  // All five are bytes. variables, descr and data add up to used; max is worked out from the
  // capacities.
  int64_t used, max, data, descr, variables;
};

MemoryUse MeasureMemory(InterpreterContext* ctx) {
  MemoryUse m{};
  // Counts read as unsigned: a count of 2^31 or more is not negative.
  const int64_t heapCells = static_cast<uint32_t>(CountUsedVarCells(ctx));
  // Data cells take 8 bytes and descriptors 4. The product is made in 64 bits: 2^31 cells give
  // 2^34 bytes. With dataTop 100, descTop 50 and 1000 heap cells the parts are 800, 200 and 8000,
  // and used is 9000.
  m.data = 8 * int64_t{static_cast<uint32_t>(ctx->dataTop)};
  m.descr = 4 * int64_t{static_cast<uint32_t>(ctx->descTop)};
  m.variables = 8 * heapCells;
  m.used = m.variables + m.descr + m.data;
  m.max = 4 * int64_t{static_cast<uint32_t>(ctx->descCapacity)} +
          8 * int64_t{static_cast<uint32_t>(ctx->dataCapacity)} +
          8 * int64_t{static_cast<uint32_t>(ctx->heapSize)};
  return m;
}

void ShowMemory(InfoOutput* out, bool details) {
  const MemoryUse m = MeasureMemory(out->ctx);
  const SizeLine lines[] = {{"Used: ", m.used},
                            {"Max: ", m.max},
                            {"Data: ", m.data},
                            {"Descr: ", m.descr},
                            {"Variables: ", m.variables}};
  // The two general figures come first in both arrays, so a shorter count is enough to leave out
  // the details. kFields must keep the same order as lines.
  const int count = details ? 5 : 2;
  if (!out->collect) {
    for (int i = 0; i < count && out->status == 0; ++i) {
      Put(out, lines[i].name);
      // WriteMemorySize takes the context and not an InfoOutput, so the check that Put makes has
      // to be written out here.
      if (out->status == 0) out->status = WriteMemorySize(out->ctx, out->fd, lines[i].bytes);
      EndLine(out);
    }
    return;
  }
  static constexpr const char* kFields[] = {"used", "max", "data", "descr", "variables"};
  InterpreterContext* ctx = out->ctx;
  Status& s = out->status;
  s = PushEmptyStruct(ctx);
  for (int i = 0; i < count && s == 0; ++i) {
    s = AddRealField(ctx, kFields[i], static_cast<double>(lines[i].bytes));
  }
}

// --- requests -------------------------------------------------------------------------

// What info, inmem or memory is asked for.
enum class InfoRequest {
  kVersion,
  kVariables,
  kLibraries,
  kFunctions,
  kMethods,
  kGlobals,
  kPersistents,
  kUsedLibraries,
  kBuiltins,
  kOperators,
  kErrorMessages,
  kSizes,
  kThreads,
  kRecordNames,
  kInMemory,
  kMemory,
  kMemoryDetails,
};

// False for the requests whose entries are texts. A new request of that sort must be added here,
// or its list of texts would be handed to StructListToStructArray. The version and the
// single-structure requests are answered before this is asked.
bool CollectsStructures(InfoRequest request) {
  switch (request) {
    case InfoRequest::kGlobals:
    case InfoRequest::kPersistents:
    case InfoRequest::kUsedLibraries:
    case InfoRequest::kRecordNames:
      return false;
    default:
      return true;
  }
}

// Requests whose one output is a single structure rather than a list.
bool GivesOneStructure(InfoRequest request) {
  return request == InfoRequest::kSizes || request == InfoRequest::kMemory ||
         request == InfoRequest::kMemoryDetails;
}

// Upper case letters are not accepted. On an unknown letter the request is left as it was.
Status RequestOfLetter(char16_t letter, InfoRequest* request) {
  switch (letter) {
    case u'v': *request = InfoRequest::kVariables; return kOk;
    case u'l': *request = InfoRequest::kLibraries; return kOk;
    case u'f': *request = InfoRequest::kFunctions; return kOk;
    case u'm': *request = InfoRequest::kMethods; return kOk;
    case u'g': *request = InfoRequest::kGlobals; return kOk;
    case u'p': *request = InfoRequest::kPersistents; return kOk;
    case u'u': *request = InfoRequest::kUsedLibraries; return kOk;
    case u'b': *request = InfoRequest::kBuiltins; return kOk;
    case u'o': *request = InfoRequest::kOperators; return kOk;
    case u'e': *request = InfoRequest::kErrorMessages; return kOk;
    case u's': *request = InfoRequest::kSizes; return kOk;
    case u't': *request = InfoRequest::kThreads; return kOk;
    default:
      return kErrUnknownOpt;  // "I" included: it stands for inmem
  }
}

bool UnitsEqual(const char16_t* units, int32_t n, const char* text) {
  // A negative n becomes a huge size_t and matches nothing, so the loop runs only over units that
  // exist in both texts.
  if (static_cast<size_t>(n) != std::strlen(text)) return false;
  for (int32_t i = 0; i < n; ++i) {
    // The byte is read as unsigned, otherwise one of 0x80 or more would become negative and never
    // equal its unit.
    if (units[i] != static_cast<unsigned char>(text[i])) return false;
  }
  return true;
}

// The request of info's argument at position 0.
Status ReadInfoRequest(InterpreterContext* ctx, InfoRequest* request) {
  if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
  char16_t* units = nullptr;
  int32_t n = 0;
  Status status = GetWideStringArg(ctx, 0, &units, &n);
  if (status != 0) return status;
  // An empty text has no first unit, which the last line reads.
  if (n == 0) return kErrUnknownOpt;
  // The whole word is compared before the first letter counts. "internals" does not match, and its
  // "i" is then an unknown option.
  if (UnitsEqual(units, n, "internal")) {
    *request = InfoRequest::kRecordNames;
    return kOk;
  }
  // Only the first unit counts, so "variables" asks for the same as "v".
  return RequestOfLetter(units[0], request);
}

Status ReadMemoryRequest(InterpreterContext* ctx, int n, InfoRequest* request) {
  *request = InfoRequest::kMemory;
  if (n == 0) return kOk;
  char16_t* units = nullptr;
  int32_t length = 0;
  // A wrong type, a text that cannot be read and another word all give the same error here, where
  // ReadInfoRequest tells a wrong type apart.
  if (!IsCharArg(ctx, 0) || GetWideStringArg(ctx, 0, &units, &length) != 0 ||
      !UnitsEqual(units, length, "details")) {
    return kErrUnknownOpt;
  }
  *request = InfoRequest::kMemoryDetails;
  return kOk;
}

void RunRequest(InfoOutput* out, InfoRequest request) {
  switch (request) {
    case InfoRequest::kVersion:
      EmitTextEntry(out, kVersionText, -1);
      return;
    case InfoRequest::kVariables:
      ListVariables(out);
      return;
    case InfoRequest::kLibraries:
      ListLibraries(out);
      return;
    case InfoRequest::kFunctions:
      ListFunctions(out, FunctionListing::kPlain);
      return;
    case InfoRequest::kMethods:
      ListFunctions(out, FunctionListing::kMethods);
      return;
    case InfoRequest::kInMemory:
      ListFunctions(out, FunctionListing::kInMemory);
      return;
    case InfoRequest::kGlobals:
      ListSharedVariables(out, false);
      return;
    case InfoRequest::kPersistents:
      ListSharedVariables(out, true);
      return;
    case InfoRequest::kUsedLibraries:
      ListUsedLibraries(out);
      return;
    case InfoRequest::kBuiltins:
      ListBuiltins(out);
      return;
    case InfoRequest::kOperators:
      ListOperators(out);
      return;
    case InfoRequest::kErrorMessages:
      ListErrorMessages(out);
      return;
    case InfoRequest::kSizes:
      ListSizes(out);
      return;
    case InfoRequest::kThreads:
      ListThreads(out);
      return;
    case InfoRequest::kRecordNames:
      ListRecordNames(out);
      return;
    case InfoRequest::kMemory:
      ShowMemory(out, false);
      return;
    case InfoRequest::kMemoryDetails:
      ShowMemory(out, true);
      return;
  }
}

// Runs a request with its arguments already removed.
Status AnswerRequest(InterpreterContext* ctx, int32_t fd, InfoRequest request, int nargout) {
  // One output or more means collect. Both 0 and a negative nargout write to the stream; they
  // differ only in the void value at the end.
  InfoOutput out{ctx, fd, nargout > 0, kOk};
  // The version is a single text, so it is pushed alone; through the list path the caller would
  // get a list with one element.
  if (request == InfoRequest::kVersion && out.collect) {
    return PushStringFromBytes(ctx, -1, kVersionText);
  }
  if (!out.collect) {
    if (Status opened = OpenOutputBlock(ctx, fd); opened != 0) return opened;
    RunRequest(&out, request);
    // The block is closed after a failure too, and the status of the request goes in with it, so
    // that its error is what comes back.
    if (Status status = CloseOutputBlock(ctx, fd, out.status); status != 0) return status;
    // A negative nargout stands for a caller that needs some value in place of a result; with 0
    // nothing is pushed.
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }
  // This comes before the empty list is pushed, because these requests push their own structure
  // and a list below it would be left on the stack.
  if (GivesOneStructure(request)) {
    RunRequest(&out, request);
    return out.status;
  }
  Status status = PushEmptyList(ctx);
  if (status != 0) return status;
  RunRequest(&out, request);
  if (out.status != 0) return out.status;
  // Done once at the end, when the list is complete and on top again.
  return CollectsStructures(request) ? StructListToStructArray(ctx) : kOk;
}

// Removes the named argument fd (into *fd) from the top *n arguments; any
// other named argument gives kErrUnknownNamedArg.
Status TakeStreamOption(InterpreterContext* ctx, int* n, int32_t* fd) {
  *fd = kStdoutDescriptor;
  if (ctx->keyFd != 0 && FindNamedArg(ctx, *n, ctx->keyFd) >= 0) {
    Status status = TakeNamedIntegerArg(ctx, n, ctx->keyFd, true, fd);
    if (status != 0) return status;
  }
  // Counted after fd has been taken out, so a named argument that is still there is an unknown
  // one. On success *n covers positional arguments only.
  return CountNamedArgs(ctx, *n) > 0 ? kErrUnknownNamedArg : kOk;
}

// The name argument of which, isglobal, iskeyword and hasfeature as 8-bit
// text (each unit's low byte) in place; kErrWrongArgType when it is not text.
Status ReadNameArg(InterpreterContext* ctx, char** name, int32_t* length) {
  if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
  // The bytes lie inside the argument on the stack, so it must not be popped before the answer
  // that uses them has been built.
  return GetStringArg(ctx, 0, name, length);
}

// Slot index of the variable `name` of the current scope, or -1.
int32_t FindScopeVariable(InterpreterContext* ctx, const char* name, int32_t length) {
  // A longer name cannot be in the table, and the limit keeps memcmp inside one entry.
  if (length <= 0 || length > kNameLimit) return -1;
  int32_t count = 0;
  const char* names = nullptr;
  GetVariableTable(ctx, &count, &names);
  for (int32_t v = 0; v < count; ++v) {
    // The names lie one after another in fields of kNameLimit bytes. The offset is made in 64 bits
    // so that a large count cannot overflow it.
    const char* entry = names + int64_t{v} * kNameLimit;
    if (std::memcmp(entry, name, static_cast<size_t>(length)) != 0) continue;
    // Equal bytes may be only the front of a longer name: "ab" matches the start of "abc", but the
    // third byte is 'c' and not 0. A name that fills the field has no zero to look for.
    if (length == kNameLimit || entry[length] == 0) return v;
  }
  return -1;
}

Status ReplaceArgument(InterpreterContext* ctx, Status status) {
  // The push has already run when this is called, so the result lies above the one argument, which
  // is then taken out from under it. After a failed push the argument stays.
  return status != 0 ? status : DropBelowResults(ctx, 1, 1);
}

// "prefix/name" as the result.
Status PushTaggedName(InterpreterContext* ctx, const char* prefix, const char* name,
                      int32_t length) {
  const int32_t prefixLength = static_cast<int32_t>(std::strlen(prefix));
  char16_t* units = nullptr;
  // One unit is added for the slash: "(var)" and "x" need 5 + 1 + 1 = 7.
  const Status status = AllocCharRow(ctx, prefixLength + 1 + length, &units);
  if (status != 0) return status;
  // The name lies in the argument below: read it only after the allocation
  // succeeded, and before anything else moves.
  for (int32_t i = 0; i < prefixLength; ++i) units[i] = static_cast<unsigned char>(prefix[i]);
  units[prefixLength] = u'/';
  for (int32_t i = 0; i < length; ++i) {
    // Each byte becomes one unit; the unsigned step keeps values of 0x80 and more from turning
    // into large units.
    units[prefixLength + 1 + i] = static_cast<unsigned char>(name[i]);
  }
  return kOk;
}

bool IsBuiltinName(InterpreterContext* ctx, const char* name, int32_t length) {
  // The name may be as long as the name field of a record. The buffer has one byte more and starts
  // as zeros, so the copy is terminated.
  if (length <= 0 || length > kBuiltinNameBytes) return false;
  char terminated[kBuiltinNameBytes + 1] = {};
  std::memcpy(terminated, name, static_cast<size_t>(length));
  // A zero byte inside the name would cut the copy short, and "abs", a zero and "x" would be found
  // as "abs". Such names are refused.
  if (std::strlen(terminated) != static_cast<size_t>(length)) return false;
  if (FindBuiltinRecord(ctx, terminated, nullptr, 0, nullptr) != nullptr) return true;
  return FindInlineBuiltin(name, static_cast<size_t>(length)) != nullptr;
}

// The builtin an info record stands for.
enum class InfoCommand { kInfo, kInmem, kMemory };

}  // namespace

// --- handlers ---------------------------------------------------------------------------

Status WriteMemorySize(InterpreterContext* ctx, int32_t fd, int64_t bytes) {
  // Below 65536 the exact bytes are shown, then KB, and from 64 MB on MB, rounded down: 65535
  // gives "65535 bytes", 65536 "64 KB", 100000 "97 KB" and 67108864 "64 MB".
  const char* unit = " KB";
  int64_t count = bytes >> 10;
  if (bytes >= (int64_t{64} << 20)) {
    count = bytes >> 20;
    unit = " MB";
  } else if (bytes < 65536) {
    count = bytes;
    unit = " bytes";
  }
  const Status status = StreamWriteNumber(ctx, fd, static_cast<double>(count));
  return status != 0 ? status : StreamWrite(ctx, fd, unit, -1);
}

// Three builtins share this handler, and the address in userData tells which one was called. Until
// the request is known the arguments stay on the stack, so the early returns leave them as they
// were.
Status info(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  InfoCommand command = InfoCommand::kInfo;
  if (!DecodeSelector<InfoCommand>(userData,
                                   {{&kInfoSelector, InfoCommand::kInfo},
                                    {&kInmemSelector, InfoCommand::kInmem},
                                    {&kMemorySelector, InfoCommand::kMemory}},
                                   &command)) {
    return kErrIllegal;
  }
  if (nargin < 0) return kErrBadArg;
  int n = nargin;
  int32_t fd = kStdoutDescriptor;
  // Goes before the count checks, as n must no longer include the stream option: memory("details",
  // fd=2) has one argument left.
  Status status = TakeStreamOption(ctx, &n, &fd);
  if (status != 0) return status;
  InfoRequest request = InfoRequest::kVersion;
  switch (command) {
    case InfoCommand::kMemory:
      if (n > 1) return kErrBadArg;
      status = ReadMemoryRequest(ctx, n, &request);
      break;
    case InfoCommand::kInmem:
      if (n > 0) return kErrBadArg;
      request = InfoRequest::kInMemory;
      break;
    case InfoCommand::kInfo:
      if (n > 1) return kErrBadArg;
      // Without an argument the request stays kVersion.
      if (n == 1) status = ReadInfoRequest(ctx, &request);
      break;
  }
  if (status != 0) return status;
  // The request and fd are held in locals by now, so the arguments can go; results are pushed
  // where they were.
  PopValues(ctx, n);
  return AnswerRequest(ctx, fd, request, nargout);
}

Status AnswerPlatformTest(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  // The answer a platform-test record gives.
  bool answer = false;
  // The answer belongs to the record that names this handler, not to a test made at run time. Any
  // other address is refused.
  if (!DecodeSelector<bool>(userData, {{&kPlatformTrue, true}, {&kPlatformFalse, false}},
                            &answer)) {
    return kErrIllegal;
  }
  if (nargin > 0) return kErrTooManyArgin;
  return PushLogicalScalar(ctx, answer ? 1 : 0);
}

Status which(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 1) return kErrTooManyArgin;
  char* name = nullptr;
  int32_t length = 0;
  Status status = ReadNameArg(ctx, &name, &length);
  if (status != 0) return status;
  // The order of the tests is the answer when a name means several things: a variable hides a
  // function, a function hides a builtin, and keywords come last. For a variable x the result is
  // "(var)/x".
  if (FindScopeVariable(ctx, name, length) >= 0) {
    return ReplaceArgument(ctx, PushTaggedName(ctx, "(var)", name, length));
  }
  const int32_t function =
      length > 0 ? FindFunctionInScope(ctx, name, length, CurrentScope(ctx)) : -1;
  if (function >= 0) {
    char path[kFunctionPathBytes] = {};
    const int pathLength = FormatFunctionPath(ctx, function, path, sizeof path);
    return ReplaceArgument(ctx, PushStringFromBytes(ctx, pathLength, path));
  }
  if (IsBuiltinName(ctx, name, length)) {
    return ReplaceArgument(ctx, PushTaggedName(ctx, "(native)", name, length));
  }
  if (IsKeyword(name, length)) {
    return ReplaceArgument(ctx, PushTaggedName(ctx, "(keyword)", name, length));
  }
  // An unknown name is not an error; the answer is an empty text.
  return ReplaceArgument(ctx, PushStringFromBytes(ctx, 0, ""));
}

Status isglobal(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 1) return kErrTooManyArgin;
  char* name = nullptr;
  int32_t length = 0;
  Status status = ReadNameArg(ctx, &name, &length);
  if (status != 0) return status;
  bool linked = false;
  const int32_t v = FindScopeVariable(ctx, name, length);
  // A name that is not found, or a missing frame, leaves the answer false.
  if (CallFrame* frame = ScopeFrame(ctx); v >= 0 && frame != nullptr) {
    ValueDescriptor d{};
    double* data = nullptr;
    // The flags mean something only when SlotValue succeeds, so it goes first. The slot itself
    // must hold the reference; a global of that name that is not linked in this scope gives false.
    linked = SlotValue(ctx, FrameSlots(frame)[v], &d, &data) && d.flags == kFlagVariableReference;
  }
  return ReplaceArgument(ctx, PushLogicalScalar(ctx, linked ? 1 : 0));
}

Status iskeyword(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (nargin > 1) return kErrTooManyArgin;
  if (nargin == 1) {
    char* name = nullptr;
    int32_t length = 0;
    Status status = ReadNameArg(ctx, &name, &length);
    if (status != 0) return status;
    return ReplaceArgument(ctx, PushLogicalScalar(ctx, IsKeyword(name, length) ? 1 : 0));
  }
  // Without an argument the answer is the whole keyword list, in the order of kKeywordList. After
  // a failure the loop runs on without doing anything.
  Status status = PushEmptyList(ctx);
  for (const char* keyword : kKeywordList) {
    if (status == 0) status = PushStringFromBytes(ctx, -1, keyword);
    if (status == 0) status = AppendTopToList(ctx);
  }
  return status;
}

// A feature is present when a builtin record named "=" and the feature exists, so "threads" is
// looked up as "=threads". Adding such a record is enough to announce one.
bool HasFeatureMarker(InterpreterContext* ctx, const char* name, int32_t length) {
  // The "=" takes one byte of the name field, so the name must be shorter than the field and not
  // just as long.
  if (name == nullptr || length <= 0 || length >= kBuiltinNameBytes) return false;
  char marker[kBuiltinNameBytes + 1] = {'='};
  std::memcpy(marker + 1, name, static_cast<size_t>(length));
  // One more than length, for the "=". A zero byte inside the name makes the text shorter and is
  // refused, so it cannot match by its front part.
  if (std::strlen(marker) != static_cast<size_t>(length) + 1) return false;
  return FindBuiltinRecord(ctx, marker, nullptr, 0, nullptr) != nullptr;
}

Status hasfeature(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 1) return kErrTooManyArgin;
  char* name = nullptr;
  int32_t length = 0;
  Status status = ReadNameArg(ctx, &name, &length);
  if (status != 0) return status;
  // An unknown feature gives false and no error, so programs can ask about any name.
  return ReplaceArgument(ctx, PushLogicalScalar(ctx, HasFeatureMarker(ctx, name, length) ? 1 : 0));
}

}  // namespace kx
