// The library of a sandbox's own function definitions (see
// sandbox_library.h): its naming, the declaration and compilation of the
// text's functions into it, and their retirement once the sandbox ends.
#include "engine/compiler/sandbox_library.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/values/keys.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/library.h"
#include "engine/machine/calls/lookup.h"

namespace kx {

namespace {

constexpr char kLibraryPrefix[] = "(sandbox@";
constexpr int kLibraryPrefixLength = sizeof kLibraryPrefix - 1;
constexpr char kRetiredName[] = "(retired)";

// The depth a sandbox library belongs to, or -1 for any other library.
int32_t SandboxLibraryDepth(InterpreterContext* ctx, const uint8_t* entry) {
  if (!IsLibraryEntry(entry) || ReadField(entry, kLibName) == 0) return -1;
  const char* name = nullptr;
  int length = 0;
  if (KeyName(ctx, ReadField(entry, kLibName), &name, &length) != 0 ||
      length <= kLibraryPrefixLength + 1 ||
      std::memcmp(name, kLibraryPrefix, kLibraryPrefixLength) != 0) {
    return -1;
  }
  int32_t depth = 0;
  for (int k = kLibraryPrefixLength; k < length - 1; ++k) {
    if (name[k] < '0' || name[k] > '9' || depth > 100000000) return -1;
    depth = depth * 10 + (name[k] - '0');
  }
  return depth;
}

// The sandboxes running below the current frame: the frames of the chain
// where sandboxed code starts (a sandbox frame above a frame that is not
// sandboxed; trusted code that a sandbox called runs in between).
int32_t RunningSandboxes(InterpreterContext* ctx) {
  int32_t count = 0;
  int32_t index = ctx->frameIndex;
  bool above = false;  // the frame above the one looked at is sandboxed
  while (index >= 0) {
    const CallFrame* frame = FrameAt(ctx, index);
    const bool sandboxed = FrameMark(frame->restricted) == kMarkSandboxed;
    if (above && !sandboxed) ++count;
    above = sandboxed;
    if (frame->link <= 0) break;
    index -= frame->link;
  }
  return above ? count + 1 : count;
}

// Whether nothing but the retired code lies in the code area from `mark`
// on: no function, use list or precedence list is kept there.
bool CodeAreaFreeFrom(InterpreterContext* ctx, int32_t mark) {
  for (int32_t i = 0; i < EntriesInUse(ctx); ++i) {
    const uint8_t* e = EntryAt(ctx, i);
    if (EntryHoldsCodeOffset(e) && ReadField(e, kEntryPlace) >= mark) return false;
  }
  return true;
}

// Retires the function entries of sandbox library `library`: renamed so
// that no lookup finds them, without code. The code goes back to the area
// when nothing compiled after it is kept.
void RetireLibrary(InterpreterContext* ctx, int32_t library, KeyId retired) {
  int32_t mark = INT32_MAX;
  bool any = false;
  for (int32_t i = 1; i < EntriesInUse(ctx); ++i) {
    uint8_t* e = EntryAt(ctx, i);
    if (!IsFunctionEntry(e) || EntryLibrary(e) != library || ReadField(e, kFnName) == retired) {
      continue;
    }
    const int32_t code = ReadField(e, kFnCode);
    if (code > 0 && code < mark) mark = code;
    WriteField(e, kFnName, retired);
    WriteField(e, kFnCode, kCodeDeclared);
    WriteField(e, kFnClass, 0);
    any = true;
  }
  if (!any) return;
  NoteFunctionTableChange(ctx);
  if (mark < ctx->codeEnd && mark >= ctx->funcTableCapacity * kFunctionEntryWords &&
      CodeAreaFreeFrom(ctx, mark)) {
    ctx->codeEnd = mark;
  }
}

// A header of the text, as found by the scanner.
struct Definition {
  int32_t position;
  int32_t line;
  std::string name;
  std::string className;
  bool isPrivate;
  bool hide;
};

Status ScanDefinitions(InterpreterContext* ctx, const char* text, int32_t length,
                       std::vector<Definition>* out) {
  FunctionHeaderScan scan;
  scan.line = 1;
  for (;;) {
    const Status status = ScanFunctionHeader(ctx, text, length, &scan, false);
    if (status == kErrEof) return kOk;
    if (status != 0) return status;
    const Status checked = CheckFunctionHeaderNames(ctx, scan);
    if (checked != 0) return checked;
    out->push_back(Definition{
        scan.position, scan.line, std::string(scan.name, static_cast<size_t>(scan.nameLength)),
        scan.className != nullptr
            ? std::string(scan.className, static_cast<size_t>(scan.classLength))
            : std::string(),
        scan.isPrivate, scan.hideImplementation});
  }
}

int32_t FindDefinition(InterpreterContext* ctx, int32_t library, const Definition& d) {
  const char* cls = d.className.empty() ? nullptr : d.className.data();
  return FindFunctionInLibrary(ctx, cls, static_cast<int>(d.className.size()), d.name.data(),
                               static_cast<int>(d.name.size()), library, false, nullptr);
}

// Gives a retired entry of the library the definition's name, so that the
// table does not grow with every sandbox that defines functions.
Status ReuseRetiredEntry(InterpreterContext* ctx, int32_t library, KeyId retired,
                         const Definition& d) {
  for (int32_t i = 1; i < EntriesInUse(ctx); ++i) {
    uint8_t* e = EntryAt(ctx, i);
    if (ReadField(e, kFnName) != retired || EntryLibrary(e) != library) continue;
    KeyId name = 0, cls = 0;
    Status status =
        InternKey(ctx, d.name.data(), static_cast<int>(d.name.size()), kNameLimit, &name);
    if (status == 0 && !d.className.empty()) {
      status = InternKey(ctx, d.className.data(), static_cast<int>(d.className.size()), kNameLimit,
                         &cls);
    }
    if (status != 0) return status;
    e = EntryAt(ctx, i);
    WriteField(e, kFnName, name);
    WriteField(e, kFnWord, static_cast<uint32_t>(library) | kEntryRestrictedBit);
    WriteField(e, kFnCode, kCodeDeclared);
    WriteField(e, kFnClass, cls);
    NoteFunctionTableChange(ctx);
    return kOk;
  }
  return kOk;
}

// Declares every definition in the library, restricted, then compiles each;
// of two definitions of one name the later one counts, as in a script.
Status DeclareAndCompile(InterpreterContext* ctx, const char* text, int32_t length, int32_t library,
                         KeyId retired) {
  std::vector<Definition> definitions;
  if (Status status = ScanDefinitions(ctx, text, length, &definitions)) return status;
  for (const Definition& d : definitions) {
    if (FindDefinition(ctx, library, d) < 0) {
      if (Status status = ReuseRetiredEntry(ctx, library, retired, d)) return status;
    }
    int32_t index = -1;
    const char* cls = d.className.empty() ? nullptr : d.className.data();
    Status status = DeclareFunction(
        ctx, d.name.data(), static_cast<int>(d.name.size()), cls,
        static_cast<int>(d.className.size()), library,
        {.isPrivate = d.isPrivate, .restricted = true, .hideImplementation = d.hide}, 0, &index);
    if (status != 0) return status;
    uint8_t* e = EntryAt(ctx, index);
    if (ReadField(e, kFnCode) == kCodePending) WriteField(e, kFnCode, kCodeDeclared);
  }
  for (size_t k = 0; k < definitions.size(); ++k) {
    const Definition& d = definitions[k];
    bool later = false;
    for (size_t m = k + 1; m < definitions.size() && !later; ++m) {
      later = definitions[m].name == d.name && definitions[m].className == d.className;
    }
    if (later) continue;
    const int32_t index = FindDefinition(ctx, library, d);
    if (index < 0) return kErrIllegal;
    const Status status =
        CompileFunctionOnDemand(ctx, index, text + d.position, length - d.position, true, d.line);
    if (status != 0) return status;
  }
  return kOk;
}

}  // namespace

bool TextDefinesFunctions(InterpreterContext* ctx, const char* text, int32_t length) {
  FunctionHeaderScan scan;
  scan.line = 1;
  // A header the scanner cannot read is reported when the text's
  // definitions are declared.
  return ScanFunctionHeader(ctx, text, length, &scan, false) != kErrEof;
}

Status DefineSandboxFunctions(InterpreterContext* ctx, const char* text, int32_t length,
                              int32_t scope, int32_t* library) {
  *library = -1;
  // The sandboxes of this depth and deeper have ended.
  const int32_t running = RunningSandboxes(ctx);
  RetireSandboxFunctions(ctx, running);
  const std::string name = std::string(kLibraryPrefix) + std::to_string(running + 1) + ")";
  KeyId retired = 0, key = 0;
  Status status = InternKey(ctx, kRetiredName, -1, kNameLimit, &retired);
  if (status == 0) status = InternKey(ctx, name.c_str(), -1, kNameLimit, &key);
  int32_t index = -1;
  if (status == 0) status = FindOrAddLibraryByKey(ctx, key, true, &index);
  if (status == 0) status = SetLibraryView(ctx, index, NormalizeScope(ctx, scope));
  if (status == 0) status = DeclareAndCompile(ctx, text, length, index, retired);
  if (status != 0) {
    if (index >= 0) RetireLibrary(ctx, index, retired);
    return status;
  }
  *library = index;
  return kOk;
}

KeyId RetiredFunctionKey(InterpreterContext* ctx) { return LookupKey(ctx, kRetiredName, -1); }

void RetireEndedSandboxFunctions(InterpreterContext* ctx) {
  if (RetiredFunctionKey(ctx) == 0) return;
  RetireSandboxFunctions(ctx, RunningSandboxes(ctx));
}

void RetireSandboxFunctions(InterpreterContext* ctx, int32_t running) {
  // Nothing to do before the first sandbox that defined functions.
  const KeyId retired = LookupKey(ctx, kRetiredName, -1);
  if (retired == 0) return;
  for (int32_t i = 1; i < EntriesInUse(ctx); ++i) {
    if (SandboxLibraryDepth(ctx, EntryAt(ctx, i)) > running) RetireLibrary(ctx, i, retired);
  }
}

}  // namespace kx
