// Library sources and use lists: the header scanner, the declaration of the
// functions of a source and of the libraries it uses, use statements and
// the use-list blocks in the code area.
#include "engine/compiler/library.h"

#include <cstring>
#include <vector>

#include "engine/machine/errors.h"
#include "engine/values/keys.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "engine/compiler/compiler.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/lexer.h"
#include "engine/machine/calls/lookup.h"
#include "engine/compiler/source.h"

namespace kx {

namespace {

// A new use list starts with 16 slots. The same number is added to a list smaller than that, and
// larger lists double, so capacities run 16, 32, 64.
constexpr int32_t kNewUseListSlots = 16;
constexpr uint16_t kFreeSlot = 0xFFFF;  // -1 as an int16 word

// Out of range reads give 0, which equals none of the characters the callers compare with, so they
// can look one or two bytes past a position without a bounds test of their own.
uint8_t ByteAt(const char* text, int32_t length, int32_t pos) {
  return pos >= 0 && pos < length ? static_cast<uint8_t>(text[pos]) : 0;
}

void SkipBlanksOnLine(const char* text, int32_t length, int32_t* pos) {
  while (*pos < length && IsBlankByte(static_cast<uint8_t>(text[*pos]))) ++*pos;
}

bool AtStatementEnd(const char* text, int32_t length, int32_t pos) {
  const uint8_t c = ByteAt(text, length, pos);
  return pos >= length || IsLineEndByte(c) || c == ';' || c == ',';
}

// Returns pos itself when no identifier byte stands there, so an empty name shows as end equal to
// start.
int32_t IdentifierEnd(const char* text, int32_t length, int32_t pos) {
  while (pos < length && IsIdentifierByte(static_cast<uint8_t>(text[pos]))) ++pos;
  return pos;
}

// Passes one statement (one character when nothing can be passed).
void PassStatement(InterpreterContext* ctx, const char* text, int32_t length, int32_t* pos,
                   int32_t* line) {
  // The extra step guarantees progress: without it the loops of ScanFunctionHeader and
  // ProcessUseStatements would meet the same character again and never end.
  if (!SkipStatementText(pos, ctx, text, length, line) && *pos < length) ++*pos;
}

// Passes the rest of a line up to a newline, carriage return or ";".
void PassToStatementEnd(const char* text, int32_t length, int32_t* pos) {
  // A comma does not stop the loop, because it separates the names of a use statement: "use a, b"
  // is passed as one piece.
  while (*pos < length && !IsLineEndByte(static_cast<uint8_t>(text[*pos])) && text[*pos] != ';') {
    ++*pos;
  }
}

// The function name of a header after "function": an optional output list
// or output name with "=", then name or class "::" name. kErrBadFunHeader otherwise.
Status ParseHeaderName(const char* text, int32_t length, int32_t* pos, FunctionHeaderScan* scan) {
  int32_t p = *pos;
  const uint8_t first = ByteAt(text, length, p);
  if (first == '(' || first == '[') {
    // A line end stops the search, so an output list has to close on the line where it opens.
    while (p < length && text[p] != ')' && text[p] != ']' &&
           !IsLineEndByte(static_cast<uint8_t>(text[p]))) {
      ++p;
    }
    if (p >= length || (text[p] != ')' && text[p] != ']')) return kErrBadFunHeader;
    ++p;
    SkipBlanksOnLine(text, length, &p);
    // An output list must be followed by a single "="; "==" is a comparison and refused.
    if (ByteAt(text, length, p) != '=' || ByteAt(text, length, p + 1) == '=') {
      return kErrBadFunHeader;
    }
    ++p;
    SkipBlanksOnLine(text, length, &p);
  } else {
    if (!IsNameStartByte(first)) return kErrBadFunHeader;
    const int32_t end = IdentifierEnd(text, length, p);
    // q looks ahead while p stays on the name. Only a single "=" after it moves p on; otherwise
    // the name just passed is the function's own and is read again below.
    int32_t q = end;
    SkipBlanksOnLine(text, length, &q);
    if (ByteAt(text, length, q) == '=' && ByteAt(text, length, q + 1) != '=') {
      p = q + 1;  // that was an output name
      SkipBlanksOnLine(text, length, &p);
    }
  }
  if (!IsNameStartByte(ByteAt(text, length, p))) return kErrBadFunHeader;
  int32_t end = IdentifierEnd(text, length, p);
  scan->name = text + p;
  scan->nameLength = end - p;
  scan->className = nullptr;
  scan->classLength = 0;
  // The "::" must follow the class name directly, and the function name must follow the "::"
  // directly; no blanks are skipped on either side.
  if (ByteAt(text, length, end) == ':' && ByteAt(text, length, end + 1) == ':') {
    const int32_t nameStart = end + 2;
    if (!IsNameStartByte(ByteAt(text, length, nameStart))) return kErrBadFunHeader;
    scan->className = scan->name;
    scan->classLength = scan->nameLength;
    end = IdentifierEnd(text, length, nameStart);
    scan->name = text + nameStart;
    scan->nameLength = end - nameStart;
  }
  *pos = end;
  return kOk;
}

// Stores the line and hands the code back, so that a scanner can report both in one return
// statement.
Status ScannerError(InterpreterContext* ctx, Status code, int32_t line) {
  ctx->errorLine = line;
  return code;
}

// Statement keywords that open a block whose statement the scanner skips.
constexpr const char* kBlockWithExpression[] = {"if", "switch", "while", "for", "parfor"};
// Nothing belonging to these keywords follows them, so the scanner goes on right behind the
// keyword and a statement on the same line is examined by itself. The keywords above have an
// expression, which is passed together with them.
constexpr const char* kBlockKeywords[] = {"try", "repeat", "spmd"};

int FirstFreeSlot(const UseListView& list) {
  for (int32_t s = 0; s < list.capacity; ++s) {
    if (list.slots[s] == kFreeSlot) return s;
  }
  return -1;
}

// Records library `other` in the use list of `library` as the most recently
// used.
Status RecordUse(InterpreterContext* ctx, int32_t library, int32_t other, const char* originPath) {
  NoteFunctionTableChange(ctx);
  UseListView list;
  if (ReadUseList(ctx, library, &list)) {
    int32_t last = -1, at = -1;
    for (int32_t s = 0; s < list.capacity; ++s) {
      if (list.slots[s] == kFreeSlot) continue;
      last = s;
      if (CodeWordValue(list.slots[s]) == other) at = s;
    }
    if (at >= 0) {
      // Closes the gap and puts the library at the end. With slots 3, 5, 7, free and other = 3, at
      // is 0 and last is 2, which gives 5, 7, 3, free.
      for (int32_t s = at; s < last; ++s) list.slots[s] = list.slots[s + 1];
      list.slots[last] = ToCodeWord(other);
      return kOk;
    }
    const int free = FirstFreeSlot(list);
    if (free >= 0) {
      list.slots[free] = ToCodeWord(other);
      return kOk;
    }
  }
  if (Status status = GrowUseList(ctx, library, originPath)) return status;
  // The list must be read again, because growing may have put it in a new block and the old view
  // would still point at the abandoned one.
  if (!ReadUseList(ctx, library, &list)) return kErrIllegal;
  const int free = FirstFreeSlot(list);
  if (free < 0) return kErrIllegal;
  list.slots[free] = ToCodeWord(other);
  return kOk;
}

// Discards the compiled code of every function of `library`.
Status DiscardLibraryCode(InterpreterContext* ctx, int32_t library) {
  for (int32_t i = 1; i < EntriesInUse(ctx); ++i) {
    const uint8_t* e = EntryAt(ctx, i);
    if (!IsFunctionEntry(e) || EntryLibrary(e) != library) continue;
    if (Status status = DiscardFunctionCode(ctx, i)) return status;
  }
  return kOk;
}

bool LibrarySourceExists(InterpreterContext* ctx, const char* name, int32_t length,
                         const char* originPath) {
  const ExtensionListText extensions = LibraryExtensionList(ctx);
  SourceRequest request{name, length, extensions.text, true, originPath, -1, false, true};
  int32_t textLength = 0;
  // A null buffer asks for no text. Only kErrLibNotFound counts as absent; any other failure
  // counts as existing, so "useifexists" does not silently pass over a source that is there but
  // gives trouble.
  return LoadSourceText(ctx, request, nullptr, 0, &textLength, nullptr, nullptr) !=
         kErrLibNotFound;
}

// How a use statement takes a library.
struct UseMode {
  bool ifExists = false;      // "useifexists": a library without source is passed over
  bool reload = false;        // its compiled code is discarded
  bool markUnloaded = false;  // with reload: it counts as not loaded, to be read again
};

// One library name of a use statement.
Status UseLibrary(InterpreterContext* ctx, int32_t library, const char* name, int32_t length,
                  const char* originPath, const UseMode& mode) {
  const bool ifExists = mode.ifExists;
  const bool reload = mode.reload;
  const bool markUnloaded = mode.markUnloaded;
  // This test comes before the entry is made, so that an absent optional library leaves no
  // unloaded entry behind for DeclareLibraryFunctions to trip over.
  if (ifExists && !LibrarySourceExists(ctx, name, length, originPath)) return kOk;
  int32_t other = -1;
  // A new entry is made as not loaded; that mark is what later makes DeclareLibraryFunctions read
  // its source.
  if (Status status = FindOrAddLibrary(ctx, name, length, false, &other)) return status;
  // A library that names itself needs no slot, and its code is not discarded by its own use
  // statement.
  if (other == library) return kOk;
  if (Status status = RecordUse(ctx, library, other, originPath)) return status;
  const bool commandLine = length >= 4 && std::memcmp(name, kCommandLineLibrary, 4) == 0;
  if (reload && !commandLine) {
    NoteFunctionTableChange(ctx);
    if (Status status = DiscardLibraryCode(ctx, other)) return status;
    // Overwriting the field with -1 also drops the library's way to its use list, so the next read
    // of its source starts a fresh one.
    if (markUnloaded) WriteField(EntryAt(ctx, other), kLibUses, -1);
  }
  return kOk;
}

// The first library entry that is not loaded, or -1.
int32_t NextUnloadedLibrary(InterpreterContext* ctx) {
  for (int32_t i = 0; i < EntriesInUse(ctx); ++i) {
    const uint8_t* e = EntryAt(ctx, i);
    // kLibUses has three kinds of value: -1 for not loaded, 0 for loaded without a use list, and
    // otherwise the code area offset of the use-list block.
    if (IsLibraryEntry(e) && ReadField(e, kLibUses) == -1) return i;
  }
  return -1;
}

// Marks a library loaded after its source or use statements failed, so that
// it is not read again in the same declaration (a use list it has stays).
void MarkLoaded(InterpreterContext* ctx, int32_t library) {
  uint8_t* e = EntryAt(ctx, library);
  if (ReadField(e, kLibUses) == -1) WriteField(e, kLibUses, 0);
  NoteFunctionTableChange(ctx);
}

// Declares every function whose header is in the source.
Status DeclareSourceFunctions(InterpreterContext* ctx, int32_t library, const char* text,
                              int32_t length, int32_t firstLine, bool restricted, bool strict,
                              int32_t otherLibrary) {
  FunctionHeaderScan scan;
  // The scan lives across the whole loop: each call resumes at the header found before, and
  // private or hideimplementation stays in force for the functions that follow.
  scan.line = firstLine;
  for (;;) {
    Status status = ScanFunctionHeader(ctx, text, length, &scan, strict);
    // Reaching the end of the text is the normal way out, not an error.
    if (status == kErrEof) return kOk;
    if (status != 0) return status;
    int32_t index = -1;
    status =
        DeclareFunction(ctx, scan.name, scan.nameLength, scan.className, scan.classLength, library,
                        {.isPrivate = scan.isPrivate,
                         .restricted = restricted,
                         .hideImplementation = scan.hideImplementation},
                        otherLibrary, &index);
    if (status != 0) return status;
    uint8_t* e = EntryAt(ctx, index);
    // Only a pending entry is changed to declared; a function that already has code, or another
    // state, keeps it.
    if (ReadField(e, kFnCode) == kCodePending) WriteField(e, kFnCode, kCodeDeclared);
  }
}

}  // namespace

// A block holds the distance from its start to the slots, the capacity, the origin folder packed
// two bytes to a word, and then the slots. The view points straight into the code area, so it goes
// stale once the list moves.
bool ReadUseList(InterpreterContext* ctx, int32_t library, UseListView* view) {
  *view = UseListView{};
  if (!IsLibraryIndex(ctx, library)) return false;
  const int32_t offset = ReadField(EntryAt(ctx, library), kLibUses);
  const int32_t tableEnd = ctx->funcTableCapacity * kFunctionEntryWords;
  // Blocks lie behind the function table, so the marks -1 and 0 fail this test as well and read as
  // "no list". The sums are made in 64 bits so that a large offset cannot wrap round.
  if (offset < tableEnd || int64_t{offset} + 2 > ctx->codeEnd) return false;
  const int32_t listOffset = CodeWordValue(ctx->codeBase[offset]);
  const int32_t capacity = CodeWordValue(ctx->codeBase[offset + 1]);
  if (listOffset < 2 || capacity < 0 ||
      int64_t{offset} + listOffset + capacity > ctx->codeEnd) {
    return false;
  }
  view->blockOffset = offset;
  view->slots = ctx->codeBase + offset + listOffset;
  view->capacity = capacity;
  // The folder fills everything between the two head words and the slots, padding included: a slot
  // distance of 5 gives 6 bytes.
  view->folderBytes = (listOffset - 2) * 2;
  const char* folder = reinterpret_cast<const char*>(ctx->codeBase + offset + 2);
  // The folder is handed out only when a zero lies within its bytes, so reading it as a C string
  // stays inside the block.
  if (view->folderBytes > 0 && std::memchr(folder, 0, static_cast<size_t>(view->folderBytes))) {
    view->originFolder = folder;
  }
  return true;
}

int32_t FindLibraryEntry(InterpreterContext* ctx, KeyId key) {
  for (int32_t i = 0; i < EntriesInUse(ctx); ++i) {
    const uint8_t* e = EntryAt(ctx, i);
    if (IsLibraryEntry(e) && ReadField(e, kLibName) == key) return i;
  }
  return -1;
}

Status FindOrAddLibrary(InterpreterContext* ctx, const char* name, int length, bool loaded,
                        int32_t* index) {
  *index = -1;
  // A negative length means a zero-terminated name; a null name counts as empty.
  if (length < 0) length = name != nullptr ? static_cast<int>(std::strlen(name)) : 0;
  // The name ends at its first byte that cannot be in an identifier, so "abc.d" finds or adds the
  // library "abc".
  const int32_t n = name != nullptr ? IdentifierEnd(name, length, 0) : 0;
  KeyId key = 0;
  if (Status status = InternKey(ctx, name, n, kNameLimit, &key)) return status;
  return FindOrAddLibraryByKey(ctx, key, loaded, index);
}

Status FindOrAddLibraryByKey(InterpreterContext* ctx, KeyId key, bool loaded, int32_t* index) {
  *index = FindLibraryEntry(ctx, key);
  // For an entry that exists, loaded has no effect: its state stays as it was.
  if (*index >= 0) return kOk;
  // Use lists name libraries by int16 indexes.
  if (ctx->funcTableUsed >= ctx->funcTableCapacity || ctx->funcTableUsed > kMaxUseListSlots) {
    return kErrTooManyUserFun;
  }
  NoteFunctionTableChange(ctx);
  uint8_t* e = EntryAt(ctx, ctx->funcTableUsed);
  WriteField(e, kEntryHead, kEntryKindLibrary);
  WriteField(e, kLibName, key);
  WriteField(e, kLibUses, loaded ? 0 : -1);
  WriteField(e, kLibSpare, 0);
  *index = ctx->funcTableUsed++;
  return kOk;
}

// A library without a use list uses nothing. The free mark is tested apart, so that it is never
// taken for an index.
bool LibraryUsesLibrary(InterpreterContext* ctx, int32_t library, int32_t other) {
  UseListView list;
  if (!ReadUseList(ctx, library, &list)) return false;
  for (int32_t s = 0; s < list.capacity; ++s) {
    if (list.slots[s] != kFreeSlot && CodeWordValue(list.slots[s]) == other) return true;
  }
  return false;
}

// Gives library the same uses as from, in the same order, followed by from itself as the most
// recent. If both are the same library, its list has just been emptied when it is read for
// copying, so it ends up using nothing.
Status SetLibraryView(InterpreterContext* ctx, int32_t library, int32_t from) {
  if (!IsLibraryIndex(ctx, library) || !IsLibraryIndex(ctx, from)) return kErrIllegal;
  NoteFunctionTableChange(ctx);
  UseListView list;
  if (ReadUseList(ctx, library, &list)) {
    for (int32_t s = 0; s < list.capacity; ++s) list.slots[s] = kFreeSlot;
  }
  // The slots are copied first: recording may move the lists.
  std::vector<int32_t> uses;
  if (ReadUseList(ctx, from, &list)) {
    for (int32_t s = 0; s < list.capacity; ++s) {
      const int32_t other = CodeWordValue(list.slots[s]);
      if (list.slots[s] != kFreeSlot && other != library) uses.push_back(other);
    }
  }
  if (from != library) uses.push_back(from);
  for (const int32_t other : uses) {
    if (Status status = RecordUse(ctx, library, other, nullptr)) return status;
  }
  return kOk;
}

// Makes a first list, or enlarges the one there is. The origin path matters only for a first list;
// later growth carries the stored folder along and ignores the argument.
Status GrowUseList(InterpreterContext* ctx, int32_t library, const char* originPath) {
  if (!IsLibraryIndex(ctx, library)) return kErrIllegal;
  NoteFunctionTableChange(ctx);
  UseListView old;
  const bool has = ReadUseList(ctx, library, &old);
  // The origin folder: up to and including the last separator, or the
  // whole text with its terminating zero.
  int32_t folderBytes = 0;
  if (has) {
    folderBytes = old.folderBytes;
  } else if (originPath != nullptr) {
    const int64_t n = static_cast<int64_t>(std::strlen(originPath));
    int64_t last = -1;
    for (int64_t i = 0; i < n; ++i) {
      if (originPath[i] == '/' || originPath[i] == '\\') last = i;
    }
    // For "lib/a.m" the last separator is at 3, so 4 bytes "lib/" are kept. "a.m" has no
    // separator, so all 4 bytes including its zero are kept.
    const int64_t bytes = last >= 0 ? last + 1 : n + 1;
    if (bytes > 2 * kMaxUseListSlots) return kErrCodeOverflow;
    folderBytes = static_cast<int32_t>(bytes);
  }
  const int32_t oldCapacity = has ? old.capacity : 0;
  const int32_t newCapacity = !has ? kNewUseListSlots
                              : oldCapacity < kNewUseListSlots ? oldCapacity + kNewUseListSlots
                                                               : oldCapacity * 2;
  if (newCapacity > kMaxUseListSlots) return kErrCodeOverflow;
  // Tests the room for the largest case before anything is written. A first list with 4 folder
  // bytes takes 5 + 16 = 21 words; the test computes 2 + 0 + 17 = 19 and passes from 21 free words
  // up.
  if (int64_t{folderBytes} / 2 + 2 * int64_t{oldCapacity} + 17 >= FreeCodeWords(ctx) - 1) {
    return kErrCodeOverflow;
  }
  // When the old slots end exactly at the code end, the list grows where it is: going from 16 to
  // 32 slots marks 16 more words free and raises the code end by 16. Nothing is copied and
  // kLibUses stays valid.
  if (has && int64_t{old.blockOffset} + (old.slots - (ctx->codeBase + old.blockOffset)) +
                     oldCapacity == ctx->codeEnd) {
    for (int32_t s = oldCapacity; s < newCapacity; ++s) old.slots[s] = kFreeSlot;
    ctx->codeBase[old.blockOffset + 1] = ToCodeWord(newCapacity);
    ctx->codeEnd += newCapacity - oldCapacity;
    return kOk;
  }
  // A new block at the code end; the old one is abandoned where it lies.
  // The origin folder goes with the list, so that functions of the library
  // are still found beside it.
  const int32_t block = ctx->codeEnd;
  // A first list leaves one word more than folderBytes / 2, so at least one zero byte follows the
  // folder: 4 bytes get 6, and 5 bytes also get 6. An old block's folder size already includes
  // this padding and is taken over unchanged.
  const int32_t listOffset = has ? old.folderBytes / 2 + 2 : 3 + folderBytes / 2;
  uint16_t* words = ctx->codeBase + block;
  words[0] = ToCodeWord(listOffset);
  words[1] = ToCodeWord(newCapacity);
  // Clearing the folder area first supplies the terminating zero that ReadUseList looks for; the
  // copy below does not write one after a folder cut at its separator.
  std::memset(words + 2, 0, static_cast<size_t>(listOffset - 2) * 2);
  if (has) {
    std::memcpy(words + 2, ctx->codeBase + old.blockOffset + 2,
                static_cast<size_t>(old.folderBytes));
  } else if (folderBytes > 0) {
    std::memcpy(words + 2, originPath, static_cast<size_t>(folderBytes));
  }
  uint16_t* slots = words + listOffset;
  for (int32_t s = 0; s < newCapacity; ++s) {
    slots[s] = s < oldCapacity ? old.slots[s] : kFreeSlot;
  }
  WriteField(EntryAt(ctx, library), kLibUses, block);
  ctx->codeEnd = block + listOffset + newCapacity;
  return kOk;
}

// kErrNameTooLong when the header's function or class name is longer than names may be.
Status CheckFunctionHeaderNames(InterpreterContext* ctx, const FunctionHeaderScan& scan) {
  if (scan.nameLength > kNameLimit) {
    return RaiseErrorFromTemplate(ctx, kErrNameTooLong, -1, 0, scan.nameLength, scan.name);
  }
  if (scan.classLength > kNameLimit) {
    return RaiseErrorFromTemplate(ctx, kErrNameTooLong, -1, 0, scan.classLength, scan.className);
  }
  return kOk;
}

// Finds the next "function" or "define" header. A negative position starts at the beginning of the
// text; otherwise position stands on the header found last, whose statement is passed first. On
// success position and line belong to the keyword of the new header, not to the text behind it, so
// the same scan can be handed in again. kErrEof means there are no more headers.
Status ScanFunctionHeader(InterpreterContext* ctx, const char* source, int32_t length,
                          FunctionHeaderScan* scan, bool strict) {
  int32_t p = scan->position < 0 ? 0 : scan->position;
  int32_t line = scan->line > 0 ? scan->line : 1;
  int32_t depth = 0;
  bool expecting = true;
  if (scan->position >= 0) {
    if (MatchSourceKeyword(length, source, &p, "function")) {
      PassStatement(ctx, source, length, &p, &line);
      // The scan resumes inside the body of this function, where ordinary statements are allowed,
      // so no header is expected yet.
      depth = 1;
      expecting = false;
    } else if (MatchSourceKeyword(length, source, &p, "define")) {
      PassStatement(ctx, source, length, &p, &line);
      expecting = false;
    }
  }
  for (int64_t statements = 0;; ++statements) {
    SkipSourceBlanks(&p, ctx, source, length, true, true, &line);
    scan->position = p;
    scan->line = line;
    if (p >= length) return kErrEof;
    // Text of untrusted code pays for the scan with its stretch's time.
    if (statements % kCompilePollStatements == kCompilePollStatements - 1) {
      if (Status status = PollUntrustedCompile(ctx)) return status;
    }
    if (MatchSourceKeyword(length, source, &p, "function")) {
      // q is a copy: if nothing follows the keyword, p stays right behind it and the statement
      // falls through to the checks further down.
      int32_t q = p;
      SkipBlanksOnLine(source, length, &q);
      if (!AtStatementEnd(source, length, q)) {
        const Status status = ParseHeaderName(source, length, &q, scan);
        return status == 0 ? kOk : ScannerError(ctx, status, line);
      }
    } else if (MatchSourceKeyword(length, source, &p, "define")) {
      SkipBlanksOnLine(source, length, &p);
      if (!IsNameStartByte(ByteAt(source, length, p))) {
        return ScannerError(ctx, kErrBadDefinition, line);
      }
      scan->name = source + p;
      scan->nameLength = IdentifierEnd(source, length, p) - p;
      scan->className = nullptr;
      scan->classLength = 0;
      return kOk;
    } else if (MatchSourceKeyword(length, source, &p, "useifexists") ||
               MatchSourceKeyword(length, source, &p, "use")) {
      // Use statements are only passed here; ProcessUseStatements handles them in a pass of its
      // own.
      PassToStatementEnd(source, length, &p);
      continue;
    } else if (MatchSourceKeyword(length, source, &p, "includeifexists") ||
               MatchSourceKeyword(length, source, &p, "include")) {
      return ScannerError(ctx, kErrIncludeNotPermitted, line);
    } else if (MatchSourceKeyword(length, source, &p, "private")) {
      expecting = true;
      // Stays set across calls until "public" clears it: after one "private", each later function
      // of the source is private too.
      scan->isPrivate = true;
      continue;
    } else if (MatchSourceKeyword(length, source, &p, "public")) {
      expecting = true;
      scan->isPrivate = false;
      continue;
    } else if (MatchSourceKeyword(length, source, &p, "hideimplementation")) {
      expecting = true;
      scan->hideImplementation = true;
      continue;
    } else if (MatchSourceKeyword(length, source, &p, "endfunction")) {
      --depth;
      expecting = true;
      continue;
    } else if (MatchSourceKeyword(length, source, &p, "_pragma")) {
      SkipBlanksOnLine(source, length, &p);
      if (MatchSourceKeyword(length, source, &p, "line")) {
        SkipBlanksOnLine(source, length, &p);
        int64_t number = 0;
        bool any = false;
        while (p < length && IsDigitByte(static_cast<uint8_t>(source[p]))) {
          // Digits are dropped once the number reaches INT32_MAX / 10 = 214748364. The largest
          // result is 2147483639, which still fits the 32-bit line.
          if (number < INT32_MAX / 10) number = number * 10 + (source[p] - '0');
          any = true;
          ++p;
        }
        if (any) line = static_cast<int32_t>(number);
      }
      SkipStatementText(&p, ctx, source, length, &line);
      continue;
    }
    // "function" without anything after it is an ordinary statement here.
    if (expecting && strict) return ScannerError(ctx, kErrExpectedFunHeader, line);
    bool matched = false;
    for (const char* keyword : kBlockKeywords) {
      if (MatchSourceKeyword(length, source, &p, keyword)) {
        ++depth;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    for (const char* keyword : kBlockWithExpression) {
      if (MatchSourceKeyword(length, source, &p, keyword)) {
        ++depth;
        matched = true;
        break;
      }
    }
    // "until" closes a "repeat" block, but a condition follows it, so it goes on to PassStatement
    // rather than continuing right behind the keyword as "end" does.
    if (!matched && MatchSourceKeyword(length, source, &p, "until")) {
      --depth;
      matched = true;
    }
    if (!matched && MatchSourceKeyword(length, source, &p, "end")) {
      if (--depth < 0) expecting = true;
      continue;
    }
    PassStatement(ctx, source, length, &p, &line);
  }
}

// Examines the text statement by statement without regard to nesting, so a use statement inside a
// function body counts like one at the top. On an error it returns without marking the library
// loaded; DeclareLibraryFunctions does that itself.
Status ProcessUseStatements(InterpreterContext* ctx, int32_t library, const char* source,
                            int32_t length, const char* originPath, int32_t firstLine, bool reload,
                            bool markUnloaded) {
  ClearErrorLocation(ctx);
  if (!IsLibraryIndex(ctx, library)) return kErrIllegal;
  UseListView list;
  // The list is created even if no use statement follows, since its block is also where the origin
  // folder is kept.
  if (!ReadUseList(ctx, library, &list) && originPath != nullptr) {
    if (Status status = GrowUseList(ctx, library, originPath)) return status;
  }
  int32_t p = 0;
  int32_t line = firstLine > 0 ? firstLine : 1;
  while (p < length) {
    SkipSourceBlanks(&p, ctx, source, length, true, true, &line);
    if (p >= length) break;
    bool ifExists = MatchSourceKeyword(length, source, &p, "useifexists");
    if (!ifExists && !MatchSourceKeyword(length, source, &p, "use")) {
      PassStatement(ctx, source, length, &p, &line);
      continue;
    }
    SkipBlanksOnLine(source, length, &p);
    if (p >= length || IsLineEndByte(static_cast<uint8_t>(source[p])) || source[p] == ';') {
      continue;  // a use statement without names
    }
    for (;;) {
      if (!IsNameStartByte(ByteAt(source, length, p))) {
        ctx->errorLine = line;
        return kErrBadLibName;
      }
      const int32_t start = p;
      p = IdentifierEnd(source, length, p);
      Status status =
          UseLibrary(ctx, library, source + start, p - start, originPath,
                     {.ifExists = ifExists, .reload = reload, .markUnloaded = markUnloaded});
      if (status != 0) {
        ctx->errorLine = line;
        return status;
      }
      SkipBlanksOnLine(source, length, &p);
      // Anything but a comma ends the list of names; what is left on the line is then passed as
      // the next statement.
      if (ByteAt(source, length, p) != ',') break;
      ++p;
      SkipBlanksOnLine(source, length, &p);
      // A comma promises another name, so "use a," is refused, while a bare "use" is accepted
      // above.
      if (p >= length || IsLineEndByte(static_cast<uint8_t>(source[p])) || source[p] == ';') {
        ctx->errorLine = line;
        return kErrBadLibName;
      }
    }
  }
  // A library that has no list by now goes from not loaded to loaded; an offset already stored is
  // left alone.
  MarkLoaded(ctx, library);
  return kOk;
}

// Handles the given source first, then works through the table: as long as an entry is marked not
// loaded, its source is read, its use statements are processed, which may add further entries, and
// its functions are declared. Each entry taken is marked loaded on success and on failure, so the
// loop ends.
Status DeclareLibraryFunctions(InterpreterContext* ctx, int32_t library, const char* source,
                               int32_t length, const char* originPath, int32_t firstLine,
                               bool reload, bool strict) {
  ClearErrorLocation(ctx);
  Status status =
      ProcessUseStatements(ctx, library, source, length, originPath, firstLine, reload, true);
  if (status != 0) {
    if (IsLibraryIndex(ctx, library)) MarkLoaded(ctx, library);
    return status;
  }
  // Sources of used libraries are read into the free data stack and kept
  // there (the data top raised over them) while they are declared.
  const int32_t dataTop = ctx->dataTop;
  int32_t current = library;
  bool restricted = false;
  int32_t other = 0;
  const char* text = source;
  int32_t textLength = length;
  int32_t line = firstLine;
  Status remembered = kOk;
  const ExtensionListText extensions = LibraryExtensionList(ctx);
  for (;;) {
    status = DeclareSourceFunctions(ctx, current, text, textLength, line, restricted, strict,
                                    other);
    if (status != 0) break;
    int32_t next = -1;
    int32_t readLength = 0, readLine = 1;
    bool readRestricted = false;
    char* buffer = nullptr;
    for (;;) {
      next = NextUnloadedLibrary(ctx);
      if (next < 0) break;
      // Each source is read to the same place, over the one before, whose functions are declared
      // by then. The top must be put back before the free space is computed below.
      ctx->dataTop = dataTop;
      buffer = reinterpret_cast<char*>(ctx->dataBase + ctx->dataTop);
      const int64_t bytes = int64_t{FreeDataCells(ctx)} * 8;
      char name[kNameLimit + 1];
      CopyEntryName(ctx, next, name, sizeof name);
      SourceRequest request{name, -1, extensions.text, true, originPath, kMaxIncludeDepth,
                            true, false};
      status = LoadSourceText(ctx, request, buffer,
                              bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes),
                              &readLength, &readLine, &readRestricted);
      if (status == 0) break;
      // A source that cannot be read does not stop the others. The failure is kept, the next
      // unloaded library is tried, and the last such failure is returned once none are left.
      MarkLoaded(ctx, next);
      remembered = status;
    }
    if (next < 0) {
      status = remembered;
      break;
    }
    // The top is raised in whole cells of 8 bytes, rounded up: 17 bytes take 3 cells. It happens
    // before the text is processed, so that anything put on the stack lands behind it.
    ctx->dataTop += (readLength + 7) / 8;
    other = LibraryUsesLibrary(ctx, library, next) ? library : 0;
    // The last argument is false here, unlike in the first call: libraries used by a used library
    // are not marked for reading again. Otherwise two libraries that use each other would be
    // reread without end.
    status = ProcessUseStatements(ctx, next, buffer, readLength, originPath, readLine, reload,
                                  false);
    if (status != 0) {
      MarkLoaded(ctx, next);
      break;
    }
    current = next;
    restricted = readRestricted;
    // Leniency covers only the source handed in by the caller; sources that were read from
    // libraries are scanned strictly.
    strict = true;
    text = buffer;
    textLength = readLength;
    line = readLine;
  }
  // Each way out of the loop comes through here, so the data stack returns to its height on entry
  // after errors too.
  ctx->dataTop = dataTop;
  return status;
}

// Goes over the source twice. The first pass declares every function and the used libraries, the
// second compiles each function, so a body may call one that is defined further down.
Status CompileLibrarySource(InterpreterContext* ctx, int32_t library, const char* source,
                            int32_t length, int32_t firstLine, bool restricted, bool lenient,
                            const char* originPath) {
  Status status =
      DeclareLibraryFunctions(ctx, library, source, length, originPath, firstLine, true, !lenient);
  if (status != 0) return status;
  if (length < 0) return CompilePendingFunctions(ctx);
  FunctionHeaderScan scan;
  scan.line = firstLine;
  for (;;) {
    status = ScanFunctionHeader(ctx, source, length, &scan, !lenient);
    if (status == kErrEof) break;
    if (status != 0) return status;
    status = CheckFunctionHeaderNames(ctx, scan);
    if (status != 0) return status;
    int32_t index = -1;
    // The function was declared in the first pass already; this call gets its index and applies
    // the caller's restricted flag, which the first pass did not have.
    status =
        DeclareFunction(ctx, scan.name, scan.nameLength, scan.className, scan.classLength, library,
                        {.isPrivate = scan.isPrivate,
                         .restricted = restricted,
                         .hideImplementation = scan.hideImplementation},
                        0, &index);
    if (status != 0) return status;
    // Code left from an earlier compilation is discarded first, so that the function is compiled
    // from this text.
    if (ReadField(EntryAt(ctx, index), kFnCode) > 0) status = DiscardFunctionCode(ctx, index);
    if (status != 0) return status;
    // The compiler gets the text from this header's keyword to the end of the whole source, with
    // the line of the header as its starting line.
    status = CompileFunctionOnDemand(ctx, index, source + scan.position, length - scan.position,
                                     true, scan.line);
    if (status != 0) return status;
  }
  // At the end of the text position equals the place reached, so it is 0 only for an empty source,
  // which then leaves pending functions alone.
  return scan.position > 0 ? CompilePendingFunctions(ctx) : kOk;
}

Status FindOrCompileProgramFunction(InterpreterContext* ctx, const char* libraryName,
                                    const char* functionName, const char* source, int32_t length,
                                    const uint16_t** header) {
  *header = nullptr;
  KeyId key = 0;
  Status status = InternKey(ctx, libraryName, -1, kNameLimit, &key);
  int32_t library = -1;
  // The entry is added as loaded because its source comes from the caller; otherwise it would be
  // looked for on the search path.
  if (status == 0) status = FindOrAddLibraryByKey(ctx, key, true, &library);
  if (status != 0) return status;
  int32_t index = FindFunctionInLibrary(ctx, nullptr, 0, functionName, -1, library, false, nullptr);
  // The source is used only when the function is absent or has no compiled code. A function
  // already compiled is returned as it is, even if the text passed in differs.
  if (index < 0 || CompiledFunctionHeaderOf(ctx, index) == nullptr) {
    status = CompileLibrarySource(ctx, library, source, length, 1, false, false, nullptr);
    if (status != 0) return status;
    index = FindFunctionInLibrary(ctx, nullptr, 0, functionName, -1, library, false, nullptr);
  }
  *header = index >= 0 ? CompiledFunctionHeaderOf(ctx, index) : nullptr;
  // The source may compile well and still not define the wanted function; that is reported as
  // undefined, with *header null.
  return *header != nullptr ? kOk : kErrUndefFun;
}

}  // namespace kx
