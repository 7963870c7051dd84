// Source loading through the reader hooks, character-set declarations and
// conversion, include expansion, and the cutting of one function's source
// out of its library.
//
// Include expansion replaces the statement by "\n_pragma line 0\n", the
// included text, and "\n_pragma line k-1\n" (k the line of the include
// statement), so that the included lines count from 1 and the lines after
// the statement keep the numbers they have in the including file.
#include "engine/compiler/source.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "engine/machine/builtins.h"
#include "engine/machine/errors.h"
#include "engine/values/keys.h"
#include "engine/compiler/libpath.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/lexer.h"
#include "engine/compiler/library.h"
#include "engine/text_kernels/unicode.h"

namespace kx {

// The file library's "+readlib" reader follows the reader-hook protocol.
static_assert(std::is_same_v<decltype(&ReadLibraryFromPath), SourceReaderFn>);

namespace {

// Names are cut to this many bytes; arrays that hold one add a byte for the final NUL.
constexpr int kSourceNameLimit = 32;
// Room between a text and an included text read behind it.
constexpr int32_t kIncludeGapBytes = 32;
constexpr char kIncludePragma[] = "\n_pragma line 0\n";

// A terminated copy is needed because the name of an include statement points into the source
// buffer, where no NUL follows it, while reader hooks get a plain C string.
struct SourceName {
  char text[kSourceNameLimit + 1] = {};
  int length = 0;
};

// A negative length means that the name ends at its NUL. A null name gives the empty name, and a
// name over the limit is cut without an error.
SourceName CopySourceName(const char* name, int length) {
  SourceName n;
  if (name == nullptr) return n;
  if (length < 0) length = static_cast<int>(strnlen(name, kSourceNameLimit));
  if (length > kSourceNameLimit) length = kSourceNameLimit;
  std::memcpy(n.text, name, static_cast<size_t>(length));
  n.text[length] = 0;
  // Measured again after the copy, so that a NUL inside the given length ends the name there.
  n.length = static_cast<int>(std::strlen(n.text));
  return n;
}

// Asks the reader hooks in turn; 0 when one delivered, kCtlSourceMissing when none did,
// or a hook's error.
Status AskReaderHooks(InterpreterContext* ctx, const SourceName& name, const SourceRequest& request,
                      char* buffer, int32_t size, int32_t* length, int32_t* line,
                      bool* restricted) {
  const char* hookName = request.library ? kLibraryReaderHook : kFunctionReaderHook;
  // Passing the last record back in continues the search behind it, so hooks are asked in the
  // order in which the lookup finds them, until one delivers or fails.
  for (const BuiltinRecord* r = FindBuiltinRecord(ctx, hookName, nullptr, 0, nullptr);
       r != nullptr; r = FindBuiltinRecord(ctx, hookName, r, 0, nullptr)) {
    const SourceReaderFn reader = HookOfRecord<SourceReaderFn>(r);
    if (reader == nullptr) continue;
    void* userData = BuiltinUserData(ctx, r);
    // The extensions are NUL-terminated strings laid end to end, closed by an empty one. For
    // "a\0b\0\0" the hook is asked with a, then with b, and then the loop stops. A null list asks
    // the hook once without an extension; an empty list does not ask it at all.
    const char* extension = request.extensions;
    do {
      const char* ext = extension != nullptr && extension[0] != 0 ? extension : nullptr;
      if (extension != nullptr && ext == nullptr) break;  // the list's end
      // The hook starts from the caller's line number, so one that sets no line leaves the number
      // as it was.
      SourceReadResult result{.line = line != nullptr ? *line : 0};
      const Status status = reader(ctx,
                                   {.name = name.text,
                                    .extension = ext,
                                    .originHint = request.originHint,
                                    .buffer = buffer,
                                    .size = size},
                                   &result, userData);
      *length = result.length;
      if (line != nullptr) *line = result.line;
      if (status == 0) {
        // The flag is only ever set here, never cleared: one restricted source among the includes
        // marks the whole expanded text as restricted.
        if (result.restricted) *restricted = true;
        return kOk;
      }
      // Only "missing" moves on to the next extension or hook. Any other error ends the search, so
      // a failed read is not covered up by a later hook.
      if (status != kCtlSourceMissing) return status;
      // Steps over the extension and its NUL to the next one in the list.
      if (extension != nullptr) extension += std::strlen(extension) + 1;
    } while (extension != nullptr);
  }
  return kCtlSourceMissing;
}

// The line number at byte `position`, counting line ends (CR, LF or CR LF)
// from startLine and honouring "_pragma line n" at line starts.
int32_t LineAtPosition(const char* text, int32_t position, int32_t startLine) {
  int32_t line = startLine;
  bool atLineStart = true;
  for (int32_t i = 0; i < position; ++i) {
    if (atLineStart) {
      int32_t j = i;
      while (j < position && IsBlankByte(static_cast<uint8_t>(text[j]))) ++j;
      if (MatchSourceKeyword(position, text, &j, "_pragma")) {
        while (j < position && IsBlankByte(static_cast<uint8_t>(text[j]))) ++j;
        if (MatchSourceKeyword(position, text, &j, "line")) {
          while (j < position && IsBlankByte(static_cast<uint8_t>(text[j]))) ++j;
          int64_t number = 0;
          bool any = false;
          while (j < position && IsDigitByte(static_cast<uint8_t>(text[j]))) {
            // Once another digit could overflow, further digits are dropped, which keeps the
            // number within int32_t for the cast below.
            if (number < INT32_MAX / 10) number = number * 10 + (text[j] - '0');
            any = true;
            ++j;
          }
          if (any) line = static_cast<int32_t>(number);
        }
      }
    }
    const char c = text[i];
    // CR LF counts once, at the LF: the CR before it is passed over. A lone CR counts by itself,
    // as does a CR that is the last byte before the position.
    if (c == '\n' || (c == '\r' && (i + 1 >= position || text[i + 1] != '\n'))) {
      ++line;
      atLineStart = true;
    } else if (c != '\r') {
      atLineStart = false;
    }
  }
  return line;
}

// Declared ahead because loading is recursive: LoadText calls ExpandIncludes, which calls
// ExpandOneInclude, which loads the included text through LoadText again.
Status LoadText(InterpreterContext* ctx, const SourceRequest& request, char* buffer, int32_t size,
                int32_t* length, int32_t* line, bool* restricted);

// An include statement found in the text (see ProcessIncludes).
struct IncludeStatement {
  int32_t position = 0;      // of the statement
  int32_t length = 0;        // of the statement
  bool ifExists = false;     // a missing source includes nothing
  int32_t namePosition = 0;  // of the included source's name
  int32_t nameLength = 0;
};

// Replaces the include statement by the included text, read into the
// buffer behind the present text.
Status ExpandOneInclude(InterpreterContext* ctx, const SourceRequest& request, char* buffer,
                        int32_t size, int32_t* length, int32_t startLine,
                        const IncludeStatement& include, bool* restricted) {
  const int32_t start = include.position;
  const int32_t statementLength = include.length;
  const bool ifExists = include.ifExists;
  // The included text is read behind the present one, so the statement and everything after it
  // stay intact until the included text has arrived. The sum is 64 bits wide so that it cannot
  // overflow before the check.
  const int64_t innerAt = int64_t{*length} + kIncludeGapBytes;
  if (innerAt > size) return kErrDataOverflow;
  SourceRequest inner = request;
  // Points into the buffer itself. This holds during the inner load because that load gets only
  // the part from innerAt on.
  inner.name = buffer + include.namePosition;
  inner.nameLength = include.nameLength;
  // Each level has one less to spend. ExpandIncludes refuses an include at 0, so the depth never
  // falls to the negative values that switch expansion off.
  inner.includeDepth = request.includeDepth - 1;
  inner.quiet = ifExists;
  int32_t innerLength = 0, innerLine = 1;
  Status status = LoadText(ctx, inner, buffer + innerAt, static_cast<int32_t>(size - innerAt),
                           &innerLength, &innerLine, restricted);
  if (ifExists && (status == kErrSrcNotFound || status == kErrLibNotFound ||
                   status == kCtlSourceMissing)) {
    status = kOk;
    innerLength = 0;
  }
  if (status != 0) return status;

  char after[48];
  const int32_t includeLine = LineAtPosition(buffer, start, startLine);
  const int afterLength = std::snprintf(after, sizeof after, "\n_pragma line %d\n",
                                        static_cast<int>(includeLine - 1));
  const int32_t beforeLength = static_cast<int32_t>(sizeof kIncludePragma - 1);
  const int32_t rest = *length - start - statementLength;
  const int64_t restAt = innerAt + innerLength + afterLength;
  const int64_t newLength = int64_t{start} + beforeLength + innerLength + afterLength + rest;
  // The working area reaches further than the result: in the example above 247 bytes are needed
  // for a text of 171. A buffer that would just hold the result is therefore refused.
  if (restAt + rest > size || newLength > size) return kErrDataOverflow;
  std::memcpy(buffer + innerAt + innerLength, after, static_cast<size_t>(afterLength));
  // The rest must be moved out first, since the next move writes over its old place.
  std::memmove(buffer + restAt, buffer + start + statementLength, static_cast<size_t>(rest));
  std::memmove(buffer + start + beforeLength, buffer + innerAt,
               static_cast<size_t>(innerLength + afterLength + rest));
  std::memcpy(buffer + start, kIncludePragma, static_cast<size_t>(beforeLength));
  *length = static_cast<int32_t>(newLength);
  return kOk;
}

Status ExpandIncludes(InterpreterContext* ctx, const SourceRequest& request, const SourceName& name,
                      char* buffer, int32_t size, int32_t* length, int32_t startLine,
                      bool* restricted) {
  // Each round searches from the beginning again, because the expansion has moved everything
  // behind the statement. The included text was expanded by its own load, so the search goes on to
  // the next statement of this text.
  for (;;) {
    int32_t position = -1, statementLength = 0, namePosition = 0, nameLength = 0;
    bool ifExists = false;
    Status status = ProcessIncludes(ctx, buffer, *length, &position, &statementLength, &ifExists,
                                    &namePosition, &nameLength);
    if (status != 0) {
      return RaiseErrorFromTemplate(ctx, status, -1, 0, name.length, name.text);
    }
    if (position < 0) return kOk;
    // Checked only once an include has been found, so a text at depth 0 may still be loaded if it
    // includes nothing.
    if (request.includeDepth == 0) {
      return RaiseErrorFromTemplate(ctx, kErrIncludeDepth, -1, 0, name.length, name.text);
    }
    const IncludeStatement include{.position = position,
                                   .length = statementLength,
                                   .ifExists = ifExists,
                                   .namePosition = namePosition,
                                   .nameLength = nameLength};
    status = ExpandOneInclude(ctx, request, buffer, size, length, startLine, include, restricted);
    if (status != 0) return status;
  }
}

Status LoadText(InterpreterContext* ctx, const SourceRequest& request, char* buffer, int32_t size,
                int32_t* length, int32_t* line, bool* restricted) {
  const SourceName name = CopySourceName(request.name, request.nameLength);
  const Status missing = request.library ? kErrLibNotFound : kErrSrcNotFound;
  *length = 0;
  if (size < 0) size = 0;
  Status status = AskReaderHooks(ctx, name, request, buffer, size, length, line, restricted);
  if (status == kCtlSourceMissing) {
    // Raising only records the message: `missing` is the answer.
    if (!request.quiet) (void)RaiseErrorFromTemplate(ctx, missing, -1, 0, name.length, name.text);
    return missing;
  }
  if (status != 0) return status;
  // Without a buffer the call only asks whether a hook delivers the source, and *length is
  // whatever the hook reported.
  if (buffer == nullptr) return kOk;
  // The hook's length is checked before it is used as an index into the buffer below.
  if (*length < 0 || *length > size) return kErrDataOverflow;
  // A source that was delivered but is empty is answered like one that was not found.
  if (*length == 0) {
    if (!request.quiet) {
      // Raising only records the message: `missing` is the answer.
      (void)RaiseErrorFromTemplate(ctx, missing, -1, 0, name.length, name.text);
      RetireCurrentError(ctx);
    }
    return missing;
  }
  // A text whose includes are expanded gets a closing line end if it has none. This takes one more
  // byte of the buffer, and a full buffer is an overflow.
  if (request.includeDepth >= 0 && buffer[*length - 1] != '\n' && buffer[*length - 1] != '\r') {
    if (*length >= size) return kErrDataOverflow;
    buffer[(*length)++] = '\n';
  }
  if (request.convertCharset) {
    // Only the first converter record is used. Conversion comes before expansion, and an included
    // text passes through here in its own load, so each source is converted by its own declaration
    // before the texts are joined.
    if (const BuiltinRecord* r = FindBuiltinRecord(ctx, kCharsetHook, nullptr, 0, nullptr)) {
      const CharsetConverterFn convert = HookOfRecord<CharsetConverterFn>(r);
      if (convert != nullptr) {
        status = convert(ctx, buffer, size, length, BuiltinUserData(ctx, r));
        if (status != 0) return status;
        // The converter may change the length, so it is checked again.
        if (*length < 0 || *length > size) return kErrDataOverflow;
      }
    }
  }
  // A negative depth means that the text is wanted as it is, with include statements left in
  // place.
  if (request.includeDepth < 0) return kOk;
  return ExpandIncludes(ctx, request, name, buffer, size, length, line != nullptr ? *line : 1,
                        restricted);
}

// Only the first text is folded, and only for ASCII letters, so the second one must be given in
// lower case.
bool EqualsIgnoringCase(const char* a, int32_t n, const char* b) {
  if (static_cast<int32_t>(std::strlen(b)) != n) return false;
  for (int32_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The hyphen belongs to names such as "utf-8", which would otherwise end after "utf".
bool IsCharsetNameByte(char c) {
  return IsIdentifierByte(static_cast<uint8_t>(c)) || c == '-';
}

// A key whose name cannot be read equals no text.
bool KeyTextEquals(InterpreterContext* ctx, KeyId key, const char* text, int32_t length) {
  const char* name = nullptr;
  int n = 0;
  if (KeyName(ctx, key, &name, &n) != 0) return false;
  return n == length && std::memcmp(name, text, static_cast<size_t>(n)) == 0;
}

}  // namespace

BuiltinRecord MakeSourceReaderRecord(const char* hookName, SourceReaderFn reader,
                                     void* userData) {
  BuiltinRecord r{};
  // The record starts zeroed and its last name byte is never written, so a hook name that is too
  // long is cut but still terminated.
  std::strncpy(r.name, hookName, kBuiltinNameBytes - 1);
  r.handler.function = HookAsHandler(reader);
  r.userData = userData;
  return r;
}

BuiltinRecord MakeCharsetConverterRecord(CharsetConverterFn converter, void* userData) {
  BuiltinRecord r{};
  std::strncpy(r.name, kCharsetHook, kBuiltinNameBytes - 1);
  r.handler.function = HookAsHandler(converter);
  r.userData = userData;
  return r;
}

ExtensionListText LibraryExtensionList(const InterpreterContext* ctx) {
  // The context keeps one extension; the list's end is the zero after it.
  ExtensionListText list{};
  if (ctx->libraryExtension != nullptr) {
    // The last two bytes stay zero: one ends the extension and the other ends the list. Without an
    // extension the list is empty, and AskReaderHooks then calls no hook.
    std::strncpy(list.text, ctx->libraryExtension, sizeof list.text - 2);
  }
  return list;
}

// Tells only that a record is registered. AskReaderHooks still passes over a record whose function
// is null.
bool HasFunctionReaderHook(InterpreterContext* ctx) {
  return FindBuiltinRecord(ctx, kFunctionReaderHook, nullptr, 0, nullptr) != nullptr;
}

Status LoadSourceText(InterpreterContext* ctx, const SourceRequest& request, char* buffer,
                      int32_t size, int32_t* length, int32_t* line, bool* restricted) {
  // Locals stand in for outputs the caller may leave null, since the restricted flag is written
  // further down without a null check. Both outputs are set on failure too.
  int32_t startLine = 1;
  bool fromRestricted = false;
  const Status status = LoadText(ctx, request, buffer, size, length, &startLine, &fromRestricted);
  if (line != nullptr) *line = startLine;
  if (restricted != nullptr) *restricted = fromRestricted;
  return status;
}

// A negative *position starts at the beginning of the text; otherwise the search goes on behind
// the statement at *position. Success with *position at -1 means that no include is left. On a
// syntax error *position is the start of the faulty statement.
Status ProcessIncludes(InterpreterContext* ctx, const char* text, int32_t length, int32_t* position,
                       int32_t* statementLength, bool* ifExists, int32_t* namePosition,
                       int32_t* nameLength) {
  int32_t p = *position;
  if (p >= 0) {
    // The extra step guarantees progress when no statement could be skipped; without it the search
    // could stay on the same byte for ever.
    if (!SkipStatementText(&p, ctx, text, length, nullptr) && p < length) ++p;
  } else {
    p = 0;
  }
  for (;;) {
    SkipSourceBlanks(&p, ctx, text, length, true, true, nullptr);
    if (p >= length) {
      *position = -1;
      return kOk;
    }
    const int32_t start = p;
    bool exists = false;
    if (MatchSourceKeyword(length, text, &p, "includeifexists")) {
      exists = true;
    } else if (!MatchSourceKeyword(length, text, &p, "include")) {
      // Statements are passed whole: strings and comments cannot hide a
      // statement end or an include.
      if (!SkipStatementText(&p, ctx, text, length, nullptr) && p < length) ++p;
      continue;
    }
    while (p < length && IsBlankByte(static_cast<uint8_t>(text[p]))) ++p;
    if (p >= length || !IsIdentifierByte(static_cast<uint8_t>(text[p]))) {
      *position = start;
      return kErrIncludeSyntax;
    }
    const int32_t nameStart = p;
    while (p < length && IsIdentifierByte(static_cast<uint8_t>(text[p]))) ++p;
    const int32_t nameEnd = p;
    while (p < length && IsBlankByte(static_cast<uint8_t>(text[p]))) ++p;
    // A second index looks past the gap for the end of the statement. What the gap holds is thus
    // not part of the statement and stays in the text.
    int32_t q = p;
    SkipSourceGap(&q, ctx, text, length, true, nullptr);
    // Only a line end, a semicolon, a comma or the end of the text may follow the name. The
    // terminator is not counted: for "include lib1;" the name is at 8 with 4 bytes, and the
    // statement length is 12.
    if (q < length && !IsLineEndByte(static_cast<uint8_t>(text[q])) && text[q] != ';' &&
        text[q] != ',') {
      *position = start;
      return kErrIncludeSyntax;
    }
    *position = start;
    *statementLength = p - start;
    *ifExists = exists;
    *namePosition = nameStart;
    *nameLength = nameEnd - nameStart;
    return kOk;
  }
}

// Leaves the source at the start of the buffer. A library function is found by loading the whole
// library, so the buffer must have room for all of it with its includes expanded, not just for the
// function.
Status LoadFunctionSource(InterpreterContext* ctx, int32_t index, char* buffer, int32_t size,
                          int32_t* length, int32_t* line) {
  *length = 0;
  if (!IsFunctionIndex(ctx, index)) return kErrUndefFunOrVar;
  if (line != nullptr) *line = 1;
  const uint8_t* e = EntryAt(ctx, index);
  const int32_t library = EntryLibrary(e);
  char name[kSourceNameLimit + 1];
  CopyEntryName(ctx, index, name, sizeof name);
  // A function outside any library has a source of its own, which is loaded under the function's
  // name with no expansion of includes. *line stays 1.
  if (library == 0) {
    SourceRequest request{name, -1, kFunctionExtensions, false, nullptr, -1, false, false};
    return LoadSourceText(ctx, request, buffer, size, length, nullptr, nullptr);
  }
  if (!IsLibraryIndex(ctx, library)) return kErrUndefFunOrVar;
  char libraryName[kSourceNameLimit + 1];
  CopyEntryName(ctx, library, libraryName, sizeof libraryName);
  const ExtensionListText extensions = LibraryExtensionList(ctx);
  UseListView list;
  // The folder is only a hint to the reader. An empty one is passed as null, the same as having
  // none.
  const char* origin = ReadUseList(ctx, library, &list) && list.originFolder != nullptr &&
                               list.originFolder[0] != 0
                           ? list.originFolder
                           : nullptr;
  SourceRequest request{libraryName, -1, extensions.text, true, origin, kMaxIncludeDepth,
                        true,        false};
  int32_t textLength = 0, startLine = 1;
  Status status = LoadSourceText(ctx, request, buffer, size, &textLength, &startLine, nullptr);
  if (status != 0) return status;
  FunctionHeaderScan scan;
  // Headers are numbered from the line at which the reader says the text starts.
  scan.line = startLine;
  for (;;) {
    status = ScanFunctionHeader(ctx, buffer, textLength, &scan, true);
    // The library was loaded but holds no matching header, which is reported as a missing source.
    if (status == kErrEof) return kErrSrcNotFound;
    if (status != 0) return status;
    if (!KeyTextEquals(ctx, ReadField(e, kFnName), scan.name, scan.nameLength)) continue;
    const KeyId cls = ReadField(e, kFnClass);
    // The class has to agree in both directions: a header without a class fits only an entry
    // without one. Functions of the same name in different classes are told apart this way.
    const bool classMatches =
        scan.className == nullptr
            ? cls == 0
            : cls != 0 && KeyTextEquals(ctx, cls, scan.className, scan.classLength);
    if (!classMatches) continue;
    *length = textLength - scan.position;
    // The text runs from the header to the end of the library, so later functions come along
    // behind the wanted one. Source and target lie in the same buffer and can overlap.
    std::memmove(buffer, buffer + scan.position, static_cast<size_t>(*length));
    if (line != nullptr) *line = scan.line;
    return kOk;
  }
}

// The name found points into the text and is not terminated, so it is valid only with its length
// and while the text stays unchanged.
bool DetectSourceCharset(const char* text, int32_t length, const char** name,
                         int32_t* nameLength) {
  int32_t p = 0;
  // A UTF-8 byte order mark is passed over, as the comment sign would otherwise not be the first
  // byte of the line.
  if (length >= 3 && static_cast<uint8_t>(text[0]) == 0xEF &&
      static_cast<uint8_t>(text[1]) == 0xBB && static_cast<uint8_t>(text[2]) == 0xBF) {
    p = 3;
  }
  static constexpr char kDeclaration[] = "charset=";
  const int32_t declarationLength = static_cast<int32_t>(sizeof kDeclaration - 1);
  // Only the first two lines can hold the declaration, and the comment sign must be the first byte
  // of its line.
  for (int lineNumber = 0; lineNumber < 2 && p < length; ++lineNumber) {
    int32_t q = -1;
    if (text[p] == '%') {
      q = p + 1;
    } else if (text[p] == '/' && p + 1 < length && text[p + 1] == '/') {
      q = p + 2;
    }
    if (q >= 0) {
      while (q < length && IsBlankByte(static_cast<uint8_t>(text[q]))) ++q;
      // At least one byte must follow the equals sign. If it is not a name byte, the declaration
      // still counts, with an empty name, which CharsetCodeFromName reports as unknown.
      if (q + declarationLength < length &&
          std::memcmp(text + q, kDeclaration, static_cast<size_t>(declarationLength)) == 0) {
        const int32_t start = q + declarationLength;
        int32_t end = start;
        while (end < length && IsCharsetNameByte(text[end])) ++end;
        *name = text + start;
        *nameLength = end - start;
        return true;
      }
    }
    while (p < length && !IsLineEndByte(static_cast<uint8_t>(text[p]))) ++p;
    // CR, LF and CR LF each end one line, so a CR LF file does not use up both lines at once.
    if (p < length && text[p] == '\r') ++p;
    if (p < length && text[p] == '\n') ++p;
  }
  return false;
}

int CharsetCodeFromName(const char* text, int32_t length) {
  const char* name = nullptr;
  int32_t n = 0;
  if (!DetectSourceCharset(text, length, &name, &n)) return kCharsetNone;
  // The names must be in lower case for EqualsIgnoringCase. The ASCII names map to UTF-8 because
  // ASCII text is already valid UTF-8 and needs no conversion.
  static constexpr struct {
    const char* name;
    int code;
  } kNames[] = {
      {"ascii", kCharsetUtf8},          {"usascii", kCharsetUtf8},
      {"utf-8", kCharsetUtf8},          {"utf8", kCharsetUtf8},
      {"iso-8859-1", kCharsetLatin1},   {"iso-latin-1", kCharsetLatin1},
      {"macintosh", kCharsetMacRoman},  {"macosroman", kCharsetMacRoman},
  };
  for (const auto& entry : kNames) {
    if (EqualsIgnoringCase(name, n, entry.name)) return entry.code;
  }
  // A declared but unlisted name differs from no declaration: ConvertSourceCharset fails on the
  // first and leaves the text alone on the second.
  return kCharsetUnknown;
}

Status ConvertSourceCharset(InterpreterContext* ctx, char* buffer, int32_t size, int32_t* length,
                            void* userData) {
  (void)ctx;
  (void)userData;
  if (*length < 0 || *length > size) return kErrDataOverflow;
  const int code = CharsetCodeFromName(buffer, *length);
  if (code == kCharsetNone || code == kCharsetAscii || code == kCharsetUtf8) return kOk;
  if (code == kCharsetUnknown) return kErrCharset;
  // An upper bound for the converted size, in 64 bits so that it cannot overflow. 100 bytes of a
  // single-byte set ask for room for 400, even if the result turns out shorter.
  const int64_t needed = code >= kCharsetUtf16BeBom && code <= kCharsetUtf16Le
                             ? int64_t{*length} / 2 * 6 + 6
                             : int64_t{*length} * 4;
  // Checked before any byte is written, so on an overflow the buffer and *length are unchanged.
  if (size < needed || size < ConvertedTextSize(*length, code, kCharsetUtf8)) {
    return kErrDataOverflow;
  }
  int64_t converted = 0;
  auto* bytes = reinterpret_cast<uint8_t*>(buffer);
  // Source and target are the same buffer: the converted text replaces the original in place.
  ConvertToUtf8(code, bytes, *length, bytes, &converted);
  *length = static_cast<int32_t>(converted);
  return kOk;
}

}  // namespace kx
