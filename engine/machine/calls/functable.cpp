// The function table: declaration, compilation on first call and of every
// pending function, discarding and dropping compiled code, growth and reset.
//
// Compiled code is packed behind the table. Moving it (growing the table,
// discarding code) is done only while no code location is current, since
// frames and locations refer to compiled code by offset.
#include "engine/machine/calls/functable.h"

#include <cstring>

#include "engine/machine/compiler_entries.h"
#include "engine/machine/errors.h"
#include "engine/values/keys.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/name_bytes.h"
#include "engine/machine/compiler_records.h"
#include "engine/machine/calls/lookup.h"

namespace kx {

namespace {

// The table lies at the start of the code area, and its capacity, not its used count, sets where
// compiled code may begin. Compiled code runs from here to codeEnd, so an offset below this value
// cannot be compiled code.
int32_t TableEndWords(const InterpreterContext* ctx) {
  return ctx->funcTableCapacity * kFunctionEntryWords;
}

// The mask works because the alignment is a power of two: with 4 words, 5 becomes 8 and 8 stays 8.
int32_t RoundUpToAlign(int32_t words) {
  return (words + kFunctionAlignWords - 1) & ~(kFunctionAlignWords - 1);
}

// Length of the identifier at the start of a name (cut at the first
// character that is not a letter, digit or "_").
int IdentifierPrefix(const char* text, int length) {
  if (text == nullptr) return 0;
  // A negative length means the text is NUL-terminated.
  if (length < 0) length = static_cast<int>(std::strlen(text));
  int n = 0;
  while (n < length && IsIdentifierByte(static_cast<uint8_t>(text[n]))) ++n;
  return n;
}

// Appends a function entry; kErrTooManyUserFun when the table is full after growing.
Status AppendFunctionEntry(InterpreterContext* ctx, const char* name, int length,
                           const char* className, int classLength, uint32_t word1, int32_t* entry) {
  if (ctx->funcTableUsed >= ctx->funcTableCapacity) {
    if (Status status = GrowFunctionTable(ctx)) return status;
  }
  // GrowFunctionTable also answers kOk when it could not grow, so the room has to be tested again.
  if (ctx->funcTableUsed >= ctx->funcTableCapacity) return kErrTooManyUserFun;
  // Both keys are made before the entry is touched: a failure here leaves the table as it was.
  // Class key 0 stands for no class.
  KeyId key = 0;
  if (Status status = InternKey(ctx, name, length, kNameLimit, &key)) return status;
  KeyId classKey = 0;
  if (classLength > 0) {
    if (Status status = InternKey(ctx, className, classLength, kNameLimit, &classKey))
      return status;
  }
  NoteFunctionTableChange(ctx);
  uint8_t* e = EntryAt(ctx, ctx->funcTableUsed);
  WriteField(e, kFnName, key);
  WriteField(e, kFnWord, word1);
  // Marks the function as waiting for CompilePendingFunctions.
  WriteField(e, kFnCode, kCodePending);
  WriteField(e, kFnClass, classKey);
  *entry = ctx->funcTableUsed++;
  return kOk;
}

// The bits share one word with the library index; callers join the two with OR.
uint32_t FunctionFlagBits(const FunctionAccess& access) {
  return (access.isPrivate ? kEntryPrivateBit : 0) | (access.restricted ? kEntryRestrictedBit : 0) |
         (access.hideImplementation ? kEntryHiddenBit : 0);
}

// The name of entry `index` as an error detail (NUL-terminated).
struct EntryNameText {
  char text[kNameLimit + 1];
};
// Returned by value: the text lives until the end of the full expression that uses it, long enough
// for a call that takes NameOf(...).text.
EntryNameText NameOf(InterpreterContext* ctx, int32_t index) {
  EntryNameText name{};
  CopyEntryName(ctx, index, name.text, sizeof name.text);
  return name;
}

}  // namespace

// --- entry helpers ---------------------------------------------------------------

bool IsLibraryIndex(InterpreterContext* ctx, int32_t index) {
  return index >= 0 && index < EntriesInUse(ctx) && IsLibraryEntry(EntryAt(ctx, index));
}

// Entry 0 is refused here, while IsLibraryIndex admits it.
bool IsFunctionIndex(InterpreterContext* ctx, int32_t index) {
  return index >= 1 && index < EntriesInUse(ctx) && IsFunctionEntry(EntryAt(ctx, index));
}

// Null unless the entry is a function whose offset lies between the table end and codeEnd and
// whose header passes the check against the words left up to codeEnd. Pending and declared
// functions therefore give null.
const uint16_t* CompiledFunctionHeaderOf(InterpreterContext* ctx, int32_t index) {
  if (!IsFunctionIndex(ctx, index)) return nullptr;
  const int32_t offset = ReadField(EntryAt(ctx, index), kFnCode);
  if (offset < TableEndWords(ctx) || offset >= ctx->codeEnd) return nullptr;
  const uint16_t* header = ctx->codeBase + offset;
  if (!IsCompiledFunctionHeaderSound(header, ctx->codeEnd - offset)) return nullptr;
  return header;
}

int32_t FreeCodeWords(const InterpreterContext* ctx) {
  // The symbol table's lowest byte may share a word with the code: count
  // every word it touches.
  const int32_t symbolWords = (1 - ctx->symbolExtent) / 2;
  // symbolExtent is zero or negative, in bytes below the end of the area. The division above
  // rounds up: -4 gives 5 / 2 = 2 words, -5 gives 6 / 2 = 3.
  const int32_t free = ctx->codeSize - symbolWords - ctx->codeEnd;
  return free > 0 ? free : 0;
}

// With a positive size the buffer ends up NUL-terminated in every case: empty for an index out of
// range, a zero key or a failed key lookup, and cut when the name is too long.
void CopyEntryName(InterpreterContext* ctx, int32_t index, char* buffer, int size) {
  if (size <= 0) return;
  buffer[0] = 0;
  if (index < 0 || index >= EntriesInUse(ctx)) return;
  const KeyId key = EntryNameKey(EntryAt(ctx, index));
  const char* name = nullptr;
  int length = 0;
  if (key == 0 || KeyName(ctx, key, &name, &length) != 0) return;
  // One byte is kept for the NUL: a 10-character name in an 8-byte buffer keeps 7.
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, name, static_cast<size_t>(length));
  buffer[length] = 0;
}

// --- operations ---------------------------------------------------------------------

Status GrowFunctionTable(InterpreterContext* ctx) {
  // Growing moves compiled code, which must not happen under a running machine or a current
  // location. This is not an error, so callers that need room compare used count and capacity
  // afterwards.
  if (ctx->location.area != kAreaNone || ctx->running) return kOk;
  const int32_t free = FreeCodeWords(ctx);
  // The table grows with the free space, about one entry per 256 free words: 1025 free words give
  // 4 entries. Up to 512 the quotient is below 2, and the smallest step of 2 applies if more than
  // 16 words are free.
  int32_t step = (free - 1) / 256;
  if (step < 2) {
    if (free <= 16) return kOk;
    step = 2;
  }
  const int32_t words = step * kFunctionEntryWords;
  const int32_t tableEnd = TableEndWords(ctx);
  // Source and target may overlap, hence memmove. The words uncovered behind the old table are
  // then cleared for the new entries.
  std::memmove(ctx->codeBase + tableEnd + words, ctx->codeBase + tableEnd,
               static_cast<size_t>(ctx->codeEnd - tableEnd) * 2);
  std::memset(ctx->codeBase + tableEnd, 0, static_cast<size_t>(words) * 2);
  // Variable entries hold heap blocks in word 2: they stay as they are.
  for (int32_t i = 0; i < EntriesInUse(ctx); ++i) {
    uint8_t* e = EntryAt(ctx, i);
    // Markers such as pending or declared are not positive and must keep their value; real offsets
    // follow the moved code.
    const int32_t offset = ReadField(e, kEntryPlace);
    if (EntryHoldsCodeOffset(e) && offset > 0) WriteField(e, kEntryPlace, offset + words);
  }
  ctx->codeEnd += words;
  NoteCodeChange(ctx);
  // Raised last: TableEndWords depends on the capacity, and the move above needs the old end.
  ctx->funcTableCapacity += step;
  return kOk;
}

// Tries three ways in order: refresh the entry already in this library, take over one from
// otherLibrary, or append a new pending entry. *entry stays -1 on every failure.
Status DeclareFunction(InterpreterContext* ctx, const char* name, int length, const char* className,
                       int classLength, int32_t library, const FunctionAccess& access,
                       int32_t otherLibrary, int32_t* entry) {
  *entry = -1;
  if (!IsLibraryIndex(ctx, library)) return kErrIllegal;
  // Trailing text is ignored: "foo(x)" declares foo, with length 3.
  const int n = IdentifierPrefix(name, length);
  const int c = className != nullptr && classLength != 0 ? IdentifierPrefix(className, classLength)
                                                         : 0;
  // A class name with no identifier at its start counts as no class.
  const char* cls = c > 0 ? className : nullptr;
  int32_t found = FindFunctionInLibrary(ctx, cls, c, name, n, library, false, nullptr);
  if (found >= 0) {
    NoteFunctionTableChange(ctx);
    uint8_t* e = EntryAt(ctx, found);
    // The library index and the code field stay, so a function that is already compiled remains
    // so.
    uint32_t w = ReadField(e, kFnWord) & ~(kEntryPrivateBit | kEntryHiddenBit);
    // A declaration again keeps the entry's restriction.
    w |= FunctionFlagBits(
        {.isPrivate = access.isPrivate, .hideImplementation = access.hideImplementation});
    WriteField(e, kFnWord, w);
    *entry = found;
    return kOk;
  }
  // A private declaration does not take over a function of another library, and library 0 is not
  // searched as the other one.
  if (otherLibrary > 0 && otherLibrary != library && !access.isPrivate &&
      IsLibraryIndex(ctx, otherLibrary)) {
    found = FindFunctionInLibrary(ctx, cls, c, name, n, otherLibrary, false, nullptr);
    if (found >= 0) {
      // The function is handed to this library with its code state.
      NoteFunctionTableChange(ctx);
      // The word is written whole, which replaces the old library index along with the old flags.
      WriteField(EntryAt(ctx, found), kFnWord,
                 static_cast<uint32_t>(library) | (access.restricted ? kEntryRestrictedBit : 0));
      *entry = found;
      return kOk;
    }
  }
  const uint32_t word1 = static_cast<uint32_t>(library) | FunctionFlagBits(access);
  return AppendFunctionEntry(ctx, name, n, cls, c, word1, entry);
}

namespace {

bool IsCommandLineLibrary(InterpreterContext* ctx, int32_t library) {
  if (!IsLibraryIndex(ctx, library)) return false;
  const char* name = nullptr;
  int length = 0;
  const KeyId key = ReadField(EntryAt(ctx, library), kLibName);
  if (key == 0 || KeyName(ctx, key, &name, &length) != 0) return false;
  // The length is compared first, since the key's name comes with a length and need not end in
  // NUL.
  const int cliLength = static_cast<int>(std::strlen(kCommandLineLibrary));
  return length == cliLength && std::memcmp(name, kCommandLineLibrary, cliLength) == 0;
}

}  // namespace

// Compiles one function behind the existing code. With a null source the text is loaded first, and
// length and firstLine come from the loader. codeEnd and the entry's offset change only after a
// successful compile, so a failed one leaves its output in space that still counts as free.
Status CompileFunctionOnDemand(InterpreterContext* ctx, int32_t index, const char* source,
                               int32_t length, bool moreFunctions, int32_t firstLine) {
  if (!IsFunctionIndex(ctx, index)) return kErrUndefFunOrVar;
  uint8_t* e = EntryAt(ctx, index);
  // A positive value is the offset of existing code, which has to be discarded before the function
  // can be compiled again.
  if (ReadField(e, kFnCode) > 0) {
    ctx->errorFunction = -1;
    ctx->errorLine = 0;
    return RaiseErrorFromTemplate(ctx, kErrFunAlreadyDefined, -1, ReadField(e, kFnName), -1,
                                  nullptr);
  }
  // Set before anything can fail: the function is no longer pending, so a scan for pending
  // functions does not take it up again.
  WriteField(e, kFnCode, kCodeDeclared);
  const int32_t descTop = ctx->descTop;
  if (source == nullptr) {
    // The source goes into the free descriptor stack and stays reserved
    // there while it is compiled.
    char* buffer = reinterpret_cast<char*>(ctx->descBase + ctx->descTop);
    // Computed in 64 bits because the byte count can exceed an int32_t; the loader's size is
    // capped below.
    const int64_t bytes = int64_t{FreeDescriptorInts(ctx)} * 4;
    const int32_t size = bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
    int32_t line = 1;
    Status status = Compiler().loadFunctionSource(ctx, index, buffer, size, &length, &line);
    // A function of the command line has no source to read: its line
    // failed to compile, and the function is not defined.
    if (status == kErrSrcNotFound ||
        (status == kErrLibNotFound && IsCommandLineLibrary(ctx, EntryLibrary(e)))) {
      return RaiseErrorFromTemplate(ctx, kErrUndefFunOrVar, -1, 0, -1, NameOf(ctx, index).text);
    }
    // The source buffer is the descriptor stack, so a text that does not fit is reported as an
    // overflow of that stack. descTop has not moved yet and needs no restoring on these returns.
    if (status == kErrDataOverflow) return kErrStackOverflow;
    if (status != 0) return status;
    source = buffer;
    firstLine = line;
    // Bytes rounded up to whole ints: 10 bytes reserve 3.
    ctx->descTop += (length + 3) / 4;
  }
  // With codeEnd at 1001 the code starts at 1004, and the 3 words skipped are taken off the free
  // space.
  const int32_t start = RoundUpToAlign(ctx->codeEnd);
  const int32_t free = FreeCodeWords(ctx) - (start - ctx->codeEnd);
  if (free - 1 < kHeaderFixedWords) {
    ctx->descTop = descTop;
    return kErrCodeOverflow;
  }
  ctx->errorFunction = index;
  int32_t words = 0;
  CompileSourceRequest request{};
  request.output = ctx->codeBase + start;
  request.library = EntryLibrary(e);
  request.text = source;
  request.length = length;
  request.stopAtNextHeader = moreFunctions;
  request.outputSpace = free - 1;
  request.wordsWritten = &words;
  // The mode carries the index of the entry being compiled.
  request.mode = index;
  request.startLine = firstLine;
  request.forwardReferences = Compiler().hasFunctionReaderHook(ctx);
  // A function of a restricted source is untrusted text: its names count
  // against the quota of untrusted code.
  const bool untrusted = EntryHasBit(e, kEntryRestrictedBit);
  const int32_t compiling = untrusted ? BeginUntrustedCompile(ctx, false) : 0;
  Status status = Compiler().compileSource(ctx, request);
  // Ends the untrusted section before the status is looked at, so that a failed compile closes it
  // too.
  if (untrusted) EndUntrustedCompile(ctx, compiling);
  // Releases the source text, on success and on failure alike.
  ctx->descTop = descTop;
  e = EntryAt(ctx, index);
  if (status != 0) {
    WriteField(e, kFnCode, kCodeDeclared);
    return status;
  }
  uint16_t* header = ctx->codeBase + start;
  // The compile request does not carry the entry's restricted and hidden bits, so they are put
  // into the finished header here.
  int32_t flags = HeaderFlags(header);
  if (EntryHasBit(e, kEntryRestrictedBit)) flags |= kFnRestricted;
  if (EntryHasBit(e, kEntryHiddenBit)) flags |= kFnHideImplementation;
  header[0] = ToCodeWord(flags);
  std::memset(ctx->codeBase + ctx->codeEnd, 0, static_cast<size_t>(start - ctx->codeEnd) * 2);
  WriteField(e, kFnCode, start);
  // The length is rounded up as well: 10 words written take 12.
  ctx->codeEnd = start + RoundUpToAlign(words);
  NoteCodeChange(ctx);
  return kOk;
}

// Compiles text as a function with a fixed name in library 0, reusing its entry if there is one.
// Code left from an earlier call must have been discarded, or CompileFunctionOnDemand reports the
// function as already defined.
Status CompileDeclarationFunction(InterpreterContext* ctx, const char* text, int32_t length) {
  const int n = static_cast<int>(std::strlen(kDeclarationFunctionName));
  int32_t index = FindFunctionInLibrary(ctx, nullptr, 0, kDeclarationFunctionName, n, 0, false,
                                        nullptr);
  if (index < 0) {
    Status status = AppendFunctionEntry(ctx, kDeclarationFunctionName, n, nullptr, 0, 0, &index);
    if (status != 0) return status;
  } else {
    NoteFunctionTableChange(ctx);
    uint8_t* e = EntryAt(ctx, index);
    WriteField(e, kFnWord, ReadField(e, kFnWord) & ~(kEntryPrivateBit | kEntryHiddenBit));
  }
  return CompileFunctionOnDemand(ctx, index, text, length, false, 1);
}

// Loads and compiles until no entry is pending. A source that cannot be loaded is recorded and the
// scan goes on, with kErrFunNotFound at the end; a compile error ends the scan at once.
Status CompilePendingFunctions(InterpreterContext* ctx) {
  bool failed = false;
  for (int32_t i = 0; i < EntriesInUse(ctx); ++i) {
    uint8_t* e = EntryAt(ctx, i);
    if (!IsFunctionEntry(e) || ReadField(e, kFnCode) != kCodePending) continue;
    // Cleared before loading, so each restart of the scan passes over functions that failed to
    // load and the loop comes to an end.
    WriteField(e, kFnCode, kCodeDeclared);
    ctx->errorFunction = -1;
    // The larger of the free parts of the two stacks holds the source.
    const int64_t dataBytes = int64_t{FreeDataCells(ctx)} * 8;
    const int64_t descBytes = int64_t{FreeDescriptorInts(ctx)} * 4;
    const bool onData = dataBytes >= descBytes;
    const int64_t bytes = onData ? dataBytes : descBytes;
    char* buffer = onData ? reinterpret_cast<char*>(ctx->dataBase + ctx->dataTop)
                          : reinterpret_cast<char*>(ctx->descBase + ctx->descTop);
    int32_t length = 0, line = 1;
    Status status = Compiler().loadFunctionSource(
        ctx, i, buffer, bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes), &length,
        &line);
    if (status != 0) {
      // Records the message; the code it echoes is answered below through `failed`.
      (void)RaiseErrorFromTemplate(ctx, kErrFunNotFound, -1, ReadField(EntryAt(ctx, i), kFnName),
                                   -1, nullptr);
      failed = true;
      continue;
    }
    // The stack top is moved over the source so that compiling cannot use that space for something
    // else. Whole units are reserved: 10 bytes take 2 data cells or 3 descriptor ints.
    const int32_t dataTop = ctx->dataTop, descTop = ctx->descTop;
    if (onData) {
      ctx->dataTop += (length + 7) / 8;
    } else {
      ctx->descTop += (length + 3) / 4;
    }
    status = CompileFunctionOnDemand(ctx, i, buffer, length, true, line);
    ctx->dataTop = dataTop;
    ctx->descTop = descTop;
    if (status != 0) return status;
    // The loop's increment turns this into 0.
    i = -1;  // compiling may have made other functions pending: scan again
  }
  return failed ? kErrFunNotFound : kOk;
}

// Removes the code of one function and closes the gap by moving down all code behind it. The entry
// itself stays, as declared rather than pending. Nothing here tests for a current code location;
// the caller must see to that.
Status DiscardFunctionCode(InterpreterContext* ctx, int32_t index) {
  if (!IsFunctionIndex(ctx, index)) return kOk;
  uint8_t* e = EntryAt(ctx, index);
  const int32_t start = ReadField(e, kFnCode);
  if (start <= 0) return kOk;
  WriteField(e, kFnCode, kCodeDeclared);
  NoteCodeChange(ctx);
  if (start < TableEndWords(ctx) || start >= ctx->codeEnd) return kOk;
  // The code has no stored length here: it ends at the nearest higher offset held by an entry, or
  // at codeEnd if there is none.
  int32_t end = ctx->codeEnd;
  for (int32_t i = 0; i < EntriesInUse(ctx); ++i) {
    const uint8_t* other = EntryAt(ctx, i);
    const int32_t offset = ReadField(other, kEntryPlace);
    if (EntryHoldsCodeOffset(other) && offset > start && offset < end) end = offset;
  }
  // What follows may begin off the 4-word grid (use lists and precedence
  // lists are not aligned): the gap is a whole number of 4-word units so
  // that compiled functions behind it stay aligned.
  const int32_t gap = (end - start) & ~(kFunctionAlignWords - 1);
  // Code from 1000 to 1010 gives a gap of 8: what follows moves to 1002, and two words stay
  // unused.
  if (gap <= 0) return kOk;
  for (int32_t i = 0; i < EntriesInUse(ctx); ++i) {
    uint8_t* other = EntryAt(ctx, i);
    const int32_t offset = ReadField(other, kEntryPlace);
    // Everything behind the gap shifts by the same amount as the move below, so offsets and code
    // stay in step.
    if (EntryHoldsCodeOffset(other) && offset >= end) WriteField(other, kEntryPlace, offset - gap);
  }
  std::memmove(ctx->codeBase + end - gap, ctx->codeBase + end,
               static_cast<size_t>(ctx->codeEnd - end) * 2);
  ctx->codeEnd -= gap;
  return kOk;
}

// Discarding leaves the entries in place, so the indices stay valid during the loop. It starts at
// 1 because entry 0 is not taken as a function.
Status DiscardAllFunctionCode(InterpreterContext* ctx) {
  for (int32_t i = 1; i < EntriesInUse(ctx); ++i) {
    if (!IsFunctionEntry(EntryAt(ctx, i))) continue;
    if (Status status = DiscardFunctionCode(ctx, i)) return status;
  }
  return kOk;
}

// Takes back the newest entry if it is a function; a library or variable entry at the end is left
// alone.
Status DropLastFunction(InterpreterContext* ctx) {
  const int32_t last = EntriesInUse(ctx) - 1;
  if (last < 1) return kOk;
  const uint8_t* e = EntryAt(ctx, last);
  if (!IsFunctionEntry(e)) return kOk;
  // Only compiled code gives its space back; a function without code
  // leaves the code end alone.
  const int32_t code = ReadField(e, kFnCode);
  // Gives up everything from this function's code onwards, so its code must be the last in the
  // area.
  if (code >= TableEndWords(ctx) && code <= ctx->codeEnd) ctx->codeEnd = code;
  ctx->funcTableUsed = last;
  NoteFunctionTableChange(ctx);
  return kOk;
}

Status ResetFunctionTable(InterpreterContext* ctx) {
  // Has to run before the used count is reset, since that count bounds the loop.
  for (int32_t i = 0; i < EntriesInUse(ctx); ++i) WriteField(EntryAt(ctx, i), kEntryPlace, -1);
  // Entry 0 remains in use, cleared to zero. The capacity is kept, so a table that has grown stays
  // at that size.
  ctx->funcTableUsed = 1;
  NoteFunctionTableChange(ctx);
  std::memset(EntryAt(ctx, 0), 0, kFunctionEntryBytes);
  ctx->codeEnd = TableEndWords(ctx);
  return kOk;
}

void SetCompileEventHook(InterpreterContext* ctx, CompileEventFn hook, void* data) {
  // The hook is stored under another function type. NotifyCompileHook casts it back before the
  // call, because calling through the wrong type is undefined.
  ctx->compileHook = reinterpret_cast<CompileHookFn>(reinterpret_cast<void (*)()>(hook));
  ctx->compileHookData = data;
}

// Without a hook the event counts as accepted; otherwise the hook's own status goes back to the
// caller. A negative length means NUL-terminated text, and null text then has length 0.
Status NotifyCompileHook(InterpreterContext* ctx, int event, int32_t a, int32_t b, const char* text,
                         int32_t length) {
  if (ctx->compileHook == nullptr) return kOk;
  if (length < 0) length = text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
  const auto hook =
      reinterpret_cast<CompileEventFn>(reinterpret_cast<void (*)()>(ctx->compileHook));
  return hook(ctx, event, a, b, text, length, ctx->compileHookData);
}

}  // namespace kx
