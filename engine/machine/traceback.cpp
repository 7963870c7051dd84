// Error display: names and location texts of function-table entries, the
// message line of an error and the traceback of the frame chain, written on
// the error stream.
//
// Function-table entries are read only: four int32 words each (word 0 < 0 a
// function named by that KeyId, 0 a library; word 1 the function's library
// index with the private bit 31 and the hidden bit 29, or the library's name
// key; word 3 the class-name key of a method).
#include "engine/machine/stream_entries.h"
#include "engine/machine/traceback.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/machine/compiler_records.h"
#include "engine/machine/stream_descriptors.h"
#include "engine/values/keys.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"

namespace kx {

namespace {

constexpr int kMessageBytes = kErrorMessageBytes;

bool EntryInTable(const InterpreterContext* ctx, int32_t index) {
  return index >= 0 && index < ctx->funcTableUsed && index < ctx->funcTableCapacity;
}

// The script file the console runs as its command line ("" for none): its
// name stands where the command line's code is named.
constexpr int kScriptNameBytes = 64;
char gScriptName[kScriptNameBytes] = "";

// Appends at most up to `limit` (exclusive) of the buffer; the caller keeps
// the bytes from limit on for the parts that follow and the NUL.
struct LimitedText {
  char* buffer;
  int size;
  int length = 0;

  void Append(const char* text, int n, int reserve) {
    const int limit = size - reserve;
    for (int i = 0; i < n && length < limit; ++i) buffer[length++] = text[i];
  }
  void Append(const char* text, int reserve) {
    Append(text, static_cast<int>(std::strlen(text)), reserve);
  }
  bool EndsWith(char c) const { return length > 0 && buffer[length - 1] == c; }
  void Finish() {
    if (size > 0) buffer[length] = '\0';
  }
};

// "lib/" or "lib/." for a function entry of a library other than the base.
void AppendLibraryPart(InterpreterContext* ctx, const uint8_t* entry, LimitedText* out) {
  const int32_t library = EntryLibrary(entry);
  if (library == 0) return;
  const char* name = nullptr;
  int n = 0;
  if (FunctionEntryName(ctx, library, &name, &n) != 0) return;
  out->Append(name, n, 2);
  out->Append("/", 2);
  if (EntryHasBit(entry, kEntryPrivateBit)) out->Append(".", 2);
}

void AppendClassPart(InterpreterContext* ctx, KeyId classKey, LimitedText* out) {
  const char* name = nullptr;
  int n = 0;
  if (classKey == 0 || KeyName(ctx, classKey, &name, &n) != 0) return;
  out->Append(name, n, 3);
  out->Append("::", 3);
}

void AppendNamePart(InterpreterContext* ctx, int32_t index, LimitedText* out) {
  const char* name = nullptr;
  int n = 0;
  if (FunctionEntryName(ctx, index, &name, &n) == 0) out->Append(name, n, 1);
}

// Library, class and name of an entry; the class comes from the entry, or
// from a frame's class context when classKey is given.
void AppendEntryLocation(InterpreterContext* ctx, int32_t index, const KeyId* classKey,
                         LimitedText* out) {
  if (EntryInTable(ctx, index)) {
    const uint8_t* entry = EntryAt(ctx, index);
    if (IsFunctionEntry(entry)) {
      AppendLibraryPart(ctx, entry, out);
      AppendClassPart(ctx, classKey ? *classKey : ReadField(entry, kFnClass), out);
    }
  }
  AppendNamePart(ctx, index, out);
}

// Whether a function-table entry is a function of the command line.
bool IsCommandLineFunction(InterpreterContext* ctx, int32_t index) {
  if (!EntryInTable(ctx, index)) return false;
  const uint8_t* entry = EntryAt(ctx, index);
  if (!IsFunctionEntry(entry)) return false;
  const int32_t library = EntryLibrary(entry);
  const char* name = nullptr;
  int n = 0;
  if (library == 0 || FunctionEntryName(ctx, library, &name, &n) != 0) return false;
  const int cli = static_cast<int>(std::strlen(kCommandLineLibrary));
  return n == cli && std::memcmp(name, kCommandLineLibrary, static_cast<size_t>(cli)) == 0;
}

// A place in the command line's code, in words: the script file, the
// function ("function NAME") and the line, joined by ", ". The line of
// code outside functions shows from line 2 on, or from line 1 when the
// script is named; nothing at all leaves the text empty.
void AppendCommandLinePlace(InterpreterContext* ctx, int32_t function, const KeyId* classKey,
                            int32_t line, LimitedText* out) {
  const int start = out->length;
  auto separate = [&]() {
    if (out->length > start) out->Append(", ", 1);
  };
  out->Append(gScriptName, 1);
  if (function >= 0) {
    separate();
    out->Append("function ", 1);
    const uint8_t* entry = EntryAt(ctx, function);
    AppendClassPart(ctx, classKey ? *classKey : ReadField(entry, kFnClass), out);
    AppendNamePart(ctx, function, out);
  }
  if (line > 1 || (line > 0 && out->length > start)) {
    separate();
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "line %d", static_cast<int>(line));
    out->Append(digits, n, 1);
  }
}

bool FrameRunsHiddenFunction(InterpreterContext* ctx, int32_t frameIndex) {
  const int32_t function = FrameAt(ctx, frameIndex)->function;
  return IsValidEntryIndex(ctx, function) && IsHiddenFunctionEntry(ctx, function);
}

void StoreErrorNameOfFunction(InterpreterContext* ctx, int32_t function) {
  const char* name = "";
  int n = 0;
  if (function == -2) {
    name = "(inline)";
    n = 8;
  } else if (function < 0 || FunctionEntryName(ctx, function, &name, &n) != 0) {
    n = 0;
  }
  if (n > kErrorNameChars) n = kErrorNameChars;
  std::memcpy(ctx->errorName, name, static_cast<size_t>(n));
  ctx->errorName[n] = '\0';
}

// The traceback's writes are best effort: a failed write of an error being
// shown has nowhere else to go.
void WriteRecursionCount(InterpreterContext* ctx, int64_t frames) {
  // A failed write of the traceback has nowhere to be reported.
  (void)Streams().writeNumber(ctx, kStderrDescriptor, static_cast<double>(frames));
  (void)Streams().write(ctx, kStderrDescriptor, " recursive calls", -1);  // nowhere to report it
  (void)Streams().writeNewline(ctx, kStderrDescriptor);                   // nowhere to report it
}

void WriteFrameLine(InterpreterContext* ctx, const CallFrame* frame) {
  char part[kFunctionPathBytes];
  LimitedText out{part, sizeof part};
  const int32_t function = frame->function;
  const KeyId classContext = frame->classContext;
  if (IsCommandLineFunction(ctx, function)) {
    AppendCommandLinePlace(ctx, function, &classContext, frame->line, &out);
    out.Finish();
    (void)Streams().write(ctx, kStderrDescriptor, "-> ", 3);          // nowhere to report it
    (void)Streams().write(ctx, kStderrDescriptor, part, out.length);  // nowhere to report it
    (void)Streams().writeNewline(ctx, kStderrDescriptor);             // nowhere to report it
    return;
  }
  if (function == -2) {
    out.Append("(inline)", 1);
  } else {
    AppendEntryLocation(ctx, function, &classContext, &out);
  }
  out.Finish();
  (void)Streams().write(ctx, kStderrDescriptor, "-> ", 3);           // nowhere to report it
  (void)Streams().write(ctx, kStderrDescriptor, part, out.length);   // nowhere to report it
  (void)Streams().write(ctx, kStderrDescriptor, ";", 1);             // nowhere to report it
  (void)Streams().writeNumber(ctx, kStderrDescriptor, frame->line);  // nowhere to report it
  (void)Streams().writeNewline(ctx, kStderrDescriptor);              // nowhere to report it
}

}  // namespace

Status FunctionEntryName(InterpreterContext* ctx, int32_t index, const char** name, int* length) {
  auto answer = [&](const char* text, int n) {
    if (name) *name = text;
    if (length) *length = n;
    return kOk;
  };
  if (index < 0) return answer("(none)", 6);
  if (!EntryInTable(ctx, index)) return kErrUndefFun;
  const uint8_t* entry = EntryAt(ctx, index);
  KeyId key = 0;
  if (IsFunctionEntry(entry)) {
    key = ReadField(entry, kFnName);
  } else if (IsLibraryEntry(entry)) {
    key = ReadField(entry, kLibName);
    if (key == 0) return answer("(base)", 6);
  } else {
    return kErrUndefFun;  // a variable or precedence entry names no function
  }
  const char* text = nullptr;
  int n = 0;
  if (KeyName(ctx, key, &text, &n) != 0) return kErrUndefFun;
  return answer(text, n);
}

int32_t FormatErrorLocation(InterpreterContext* ctx, char* buffer, int size, char* nameBuffer,
                            int nameSize) {
  if (buffer != nullptr && size > 0) {
    LimitedText out{buffer, size};
    const int32_t function = ctx->errorFunction;
    if (function == -2) {
      out.Append("(inline)", 1);
    } else if (function >= 0) {
      AppendEntryLocation(ctx, function, nullptr, &out);
    }
    out.Finish();
  }
  if (nameBuffer != nullptr && nameSize > 0) {
    const unsigned char first = static_cast<unsigned char>(ctx->errorName[0]);
    int n = 0;
    if (first >= 33 && first <= 127) {
      n = static_cast<int>(strnlen(ctx->errorName, kErrorNameChars));
      if (n > nameSize - 1) n = nameSize - 1;
      std::memcpy(nameBuffer, ctx->errorName, static_cast<size_t>(n));
    }
    nameBuffer[n] = '\0';
  }
  return ctx->errorLine;
}

int FormatFunctionPath(InterpreterContext* ctx, int32_t index, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  LimitedText out{buffer, size};
  if (index < 0) {
    out.Append("(none)", 1);
  } else {
    AppendEntryLocation(ctx, index, nullptr, &out);
  }
  out.Finish();
  return out.length;
}

void SetScriptSourceName(const char* name) {
  std::snprintf(gScriptName, sizeof gScriptName, "%s", name != nullptr ? name : "");
}

int32_t CallerFrameIndex(InterpreterContext* ctx, int32_t frameIndex) {
  if (frameIndex < 0 || int64_t{frameIndex} + kFrameHeaderInts > ctx->descTop) return -1;
  const CallFrame* frame = FrameAt(ctx, frameIndex);
  if (frame->returnArea == kAreaNone) return -1;
  const int32_t link = frame->link;
  if (link <= 0 || link > frameIndex) return -1;
  return frameIndex - link;
}

namespace {

// The place of the context's error as the message line shows it: " (" +
// location + ";" + line + ")" (code of the command line: its place in
// words) and " '" + name + "'" unless the message names it, each when
// known. Returns the length written into the buffer (NUL-terminated).
int FormatErrorPlace(InterpreterContext* ctx, const char* message, int length, char* buffer,
                     int size) {
  char location[kErrorLocationBytes];
  char name[kErrorLocationBytes];
  const int32_t line = FormatErrorLocation(ctx, location, sizeof location, name, sizeof name);
  LimitedText suffix{buffer, size};
  const int32_t function = ctx->errorFunction;
  const bool inFunction = IsCommandLineFunction(ctx, function);
  if (function == -1 || inFunction || std::strcmp(location, "(base)") == 0) {
    // Code of the command line or the script: its place in words.
    suffix.Append(" (", 1);
    const int opened = suffix.length;
    AppendCommandLinePlace(ctx, inFunction ? function : -1, nullptr, line, &suffix);
    if (suffix.length == opened) {
      suffix.length -= 2;
    } else {
      suffix.Append(")", 1);
    }
  } else if (location[0] != '\0' || line > 1) {
    suffix.Append(" (", 1);
    const int opened = suffix.length;
    if (location[0] != '\0' && std::strcmp(location, "(base)") != 0) {
      suffix.Append(location, 1);
      if (line > 0) suffix.Append(";", 1);
    }
    if (line > 1 || (line > 0 && suffix.EndsWith(';'))) {
      char digits[16];
      int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(line));
      suffix.Append(digits, n, 1);
    }
    if (suffix.length == opened) {
      suffix.length -= 2;
    } else {
      suffix.Append(")", 1);
    }
  }
  // The name the error concerns, unless the message names it already.
  const std::string quoted = std::string("'") + name + "'";
  const std::string shown(message, static_cast<size_t>(length));
  if (name[0] != '\0' && shown.find(quoted) == std::string::npos) {
    suffix.Append(" '", 1);
    suffix.Append(name, 1);
    suffix.Append("'", 1);
  }
  suffix.Finish();
  return suffix.length;
}

}  // namespace

void ShowError(InterpreterContext* ctx, Status code, bool retire) {
  char message[kMessageBytes];
  int length = 0;
  CopyErrorMessage(ctx, code, message, sizeof message, retire, &length);
  if (retire) {
    // Without a slot the error keeps its table message.
    (void)SetCurrentError(ctx, code, message, length, false);
    RetireCurrentError(ctx);
  }
  if (length == 0) return;
  // Best effort, as the traceback's writes.
  (void)Streams().write(ctx, kStderrDescriptor, message, length);
  char suffix[kErrorSuffixChars + 1];
  const int n = FormatErrorPlace(ctx, message, length, suffix, sizeof suffix);
  if (n > 0) (void)Streams().write(ctx, kStderrDescriptor, suffix, n);  // nowhere to report it
  (void)Streams().writeNewline(ctx, kStderrDescriptor);                 // nowhere to report it
}

std::string ErrorLineText(InterpreterContext* ctx, Status code) {
  char message[kMessageBytes];
  int length = 0;
  CopyErrorMessage(ctx, code, message, sizeof message, false, &length);
  if (length == 0) return "";
  char suffix[kErrorSuffixChars + 1];
  const int n = FormatErrorPlace(ctx, message, length, suffix, sizeof suffix);
  return std::string(message, static_cast<size_t>(length)) +
         std::string(suffix, static_cast<size_t>(n));
}

void ShowTraceback(InterpreterContext* ctx, Status code) {
  int32_t start = ctx->frameIndex;
  if (ctx->errorFlag && start >= 0) {
    const int32_t caller = CallerFrameIndex(ctx, start);
    if (caller >= 0) start = caller;
  }

  // Nothing that happened inside a hidden implementation shows: the
  // outermost hidden frame stands for the error, its caller for the place.
  if (!ctx->revealHidden && start >= 0) {
    int32_t hidden = -1;
    int32_t walked = 0;
    for (int32_t f = start; f >= 0 && walked < kMaxTracebackFrames;
         f = CallerFrameIndex(ctx, f), ++walked) {
      if (FrameRunsHiddenFunction(ctx, f)) hidden = f;
    }
    if (hidden >= 0) {
      const int32_t caller = CallerFrameIndex(ctx, hidden);
      ctx->errorFunction = caller >= 0 ? FrameAt(ctx, caller)->function : -1;
      ctx->errorLine = caller >= 0 ? FrameAt(ctx, caller)->line : -1;
      StoreErrorNameOfFunction(ctx, FrameAt(ctx, hidden)->function);
      start = hidden;
    }
  }

  const int32_t first = start >= 0 ? CallerFrameIndex(ctx, start) : -1;
  ShowError(ctx, code, false);
  if (first < 0) return;

  int64_t repeats = 0;
  bool havePrevious = false;
  int32_t previousFunction = 0;
  int32_t previousLine = 0;
  int32_t walked = 0;
  for (int32_t f = first; f >= 0 && walked < kMaxTracebackFrames; ++walked) {
    const CallFrame* frame = FrameAt(ctx, f);
    if (frame->returnArea == kAreaNone) break;  // entered by the host
    const int32_t function = frame->function;
    const int32_t line = frame->line;
    const bool listed = function >= 0 || function == -2;
    if (havePrevious && listed && function == previousFunction && line == previousLine) {
      ++repeats;
    } else {
      if (repeats > 0) WriteRecursionCount(ctx, repeats + 1);
      repeats = 0;
      if (listed) WriteFrameLine(ctx, frame);
    }
    havePrevious = true;
    previousFunction = function;
    previousLine = line;
    f = CallerFrameIndex(ctx, f);
  }
  if (repeats > 0) WriteRecursionCount(ctx, repeats + 1);
}

}  // namespace kx
