// An application's functions: compiled into its library when the instance
// is loaded, and served to the interpreter as the library "_KX_" + name
// from the application's source record.
#include <cstring>

#include "app/framework/framework_errors.h"
#include "app/framework/record_lookups.h"
#include "app/framework/window_records.h"
#include "engine/status/status.h"
#include "engine/machine/traceback.h"
#include "engine/compiler/library.h"

namespace kx {

namespace {

constexpr char kEmbeddedLibraryPrefix[] = "_KX_";

// The function block of the first source record that has one: its text
// (inside the record region), length and first line.
bool FunctionBlock(FrameworkHeader* h, int32_t id, const char** text, int32_t* length,
                   int32_t* line) {
  int32_t position = -1;
  while (FindHandlerRecord(h, id, &position, kRecordSource) == 0) {
    const int32_t words = RecordLengthAt(h, position);
    if (words < kSourceTextWord) continue;
    const int32_t offset = RecordWord(h, position + kSourceBlockOffsetWord);
    const int32_t blockLength = RecordWord(h, position + kSourceBlockLengthWord);
    const int32_t textLength = RecordWord(h, position + kSourceTextLengthWord);
    if (blockLength < 0) continue;
    // The block must lie inside the stored text, which lies inside the record.
    if (textLength < 0 || textLength > (words - kSourceTextWord) * 4 || offset < 0 ||
        offset > textLength || blockLength > textLength - offset) {
      continue;
    }
    *text =
        reinterpret_cast<const char*>(RecordWordAddress(h, position + kSourceTextWord)) + offset;
    *length = blockLength;
    *line = RecordWord(h, position + kSourceBlockLineWord);
    return true;
  }
  return false;
}

// The instance a library name after "_KX_" stands for: an application's
// name, or the decimal id of an instance (the library the compiler names).
int32_t EmbeddedLibraryInstance(FrameworkHeader* h, const char* rest) {
  const int32_t length = static_cast<int32_t>(std::strlen(rest));
  const int32_t byName = FindApplicationByName(h, rest, length);
  if (byName >= 0 || length == 0 || length > 9) return byName;
  int32_t id = 0;
  for (int32_t k = 0; k < length; ++k) {
    if (rest[k] < '0' || rest[k] > '9') return -1;
    id = id * 10 + (rest[k] - '0');
  }
  int32_t header = 0;
  return FindApplicationHeader(h, id, &header) == 0 && ApplicationModuleWord(h, id) != 0 ? id : -1;
}


// Compiles the application's "use" statements and its function block into
// its library. Shown: each error is shown and the compile goes on (0 is
// answered); otherwise the first error ends it, unshown, with its line in
// the context.
Status CompileFunctionsOf(FrameworkHeader* h, int32_t id, bool shown) {
  InterpreterContext* ctx = FrameworkContext(h);
  const int32_t library = ApplicationModuleWord(h, id);
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return kKxNonexistentInstance;
  const bool restricted = IsWindowSandboxed(id, h);
  auto settle = [&](Status status) {
    if (status == kErrFunNotFound) return kOk;
    if (status != 0 && shown) {
      ShowError(ctx, status, true);
      return kOk;
    }
    return status;
  };
  if (library != 0) {
    int32_t position = -1;
    while (FindHandlerRecord(h, id, &position, kRecordUse) == 0) {
      const char* text = nullptr;
      int32_t length = 0;
      if (!ReadStringField(h, position + kRecordPayloadWord, position + RecordLengthAt(h, position),
                           &text, &length)) {
        continue;
      }
      const Status status =
          settle(CompileLibrarySource(ctx, library, text, length, 1, restricted, true, nullptr));
      if (status != 0) return status;
    }
    const char* block = nullptr;
    int32_t length = 0;
    int32_t line = 1;
    if (FunctionBlock(h, id, &block, &length, &line) && length > 0) {
      const Status status = settle(
          CompileLibrarySource(ctx, library, block, length, line, restricted, true, nullptr));
      if (status != 0) return status;
    }
  }
  w = FindWindowRecord(id, h);
  ClearWindowFlags(w, kUpdateCompile);
  AddWindowFlags(w, kUpdateInit);
  return kOk;
}

}  // namespace

Status CompileApplicationFunctions(FrameworkHeader* h, int32_t id) {
  return CompileFunctionsOf(h, id, true);
}

Status CompileLoadedApplicationFunctions(FrameworkHeader* h, int32_t id) {
  return CompileFunctionsOf(h, id, false);
}

Status ReadEmbeddedLibrary(InterpreterContext* ctx, const SourceReadRequest& request,
                           SourceReadResult* result, void* userData) {
  (void)userData;
  const char* name = request.name;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  const int32_t prefix = static_cast<int32_t>(sizeof kEmbeddedLibraryPrefix - 1);
  if (h == nullptr || name == nullptr || std::strncmp(name, kEmbeddedLibraryPrefix, prefix) != 0) {
    return kCtlSourceMissing;
  }
  const int32_t id = EmbeddedLibraryInstance(h, name + prefix);
  const char* block = nullptr;
  int32_t blockLength = 0;
  int32_t firstLine = 1;
  if (id < 0 || !FunctionBlock(h, id, &block, &blockLength, &firstLine)) return kCtlSourceMissing;
  result->restricted = IsWindowSandboxed(id, h);
  result->line = firstLine;
  if (request.buffer == nullptr) {
    result->length = blockLength;
    return kOk;
  }
  const int32_t offset = request.offset;
  const int32_t start = offset < 0 ? 0 : offset > blockLength ? blockLength : offset;
  const int32_t count = blockLength - start < request.size ? blockLength - start : request.size;
  if (count > 0) std::memcpy(request.buffer, block + start, static_cast<size_t>(count));
  result->length = count;
  return kOk;
}

}  // namespace kx
