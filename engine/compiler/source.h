// Source loading: every source text (a library file, a function outside any
// library, an included file) is asked for by name from reader hooks,
// builtin records named "+readlib" (library sources) and "+readfn"
// (functions outside libraries). Once a text arrives it gets a final
// newline, is converted from its declared character set to UTF-8 by the
// first "+convertcharset" hook, and its "include" statements are expanded.
// The source of one function is cut out of its library's text.
//
// Owns: the reader-hook protocol, the character-set declaration of sources
// and the include expansion. The interpreter never opens a file itself.
//
// A reader hook's record keeps its SourceReaderFn in handler.function
// (cast; use MakeSourceReaderRecord) and its user data in userData.
#pragma once

#include <cstdint>

#include "engine/machine/builtin_records.h"
#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/compiler/source_read.h"

namespace kx {

// Character-set hook: converts `*length` bytes in buffer (of `size` bytes)
// in place; 0, kErrCharset for an unknown declared character set, or kErrDataOverflow.
using CharsetConverterFn = Status (*)(InterpreterContext* ctx, char* buffer, int32_t size,
                                      int32_t* length, void* userData);

constexpr const char* kLibraryReaderHook = "+readlib";
constexpr const char* kFunctionReaderHook = "+readfn";
constexpr const char* kCharsetHook = "+convertcharset";

// Extension list of functions outside libraries: texts separated by zero
// bytes, ended by an empty text.
constexpr const char kFunctionExtensions[] = ".m\0";

// The context's library extension as an extension list.
struct ExtensionListText {
  char text[40];
};
ExtensionListText LibraryExtensionList(const InterpreterContext* ctx);

// Includes nest at most this deep below a library or function source.
constexpr int32_t kMaxIncludeDepth = 4;

// Hook records for a host's builtin table.
BuiltinRecord MakeSourceReaderRecord(const char* hookName, SourceReaderFn reader,
                                     void* userData);
BuiltinRecord MakeCharsetConverterRecord(CharsetConverterFn converter, void* userData);

// The "+convertcharset" converter of the file library.
Status ConvertSourceCharset(InterpreterContext* ctx, char* buffer, int32_t size, int32_t* length,
                            void* userData);

// What LoadSourceText is asked to do.
struct SourceRequest {
  const char* name;
  int32_t nameLength;        // at most 32 characters are used; < 0: up to the NUL
  const char* extensions;    // extension list, or null
  bool library;              // "+readlib" (true) or "+readfn"
  const char* originHint;    // may be null
  int32_t includeDepth;      // < 0: no final newline and no includes
  bool convertCharset;
  bool quiet;                // no error message for a missing source
};

// Reads a source into buffer (null: only whether it exists). 0, kErrSrcNotFound or
// kErrLibNotFound
// for a missing source (raised unless quiet), or another error. *length
// receives its length, *line (may be null) the line of its first byte,
// *restricted (may be null) whether it comes from a restricted location.
Status LoadSourceText(InterpreterContext* ctx, const SourceRequest& request, char* buffer,
                      int32_t size, int32_t* length, int32_t* line, bool* restricted);

// The next include statement at or after *position (-1: from the start; else
// the statement at *position is passed first). 0 with *position -1 when
// there is none, or 225.
Status ProcessIncludes(InterpreterContext* ctx, const char* text, int32_t length, int32_t* position,
                       int32_t* statementLength, bool* ifExists, int32_t* namePosition,
                       int32_t* nameLength);

// The source of function entry `index` at the start of buffer: 0, kErrUndefFunOrVar
// (no such entry), kErrSrcNotFound, or an error. *line receives the line of its header.
Status LoadFunctionSource(InterpreterContext* ctx, int32_t index, char* buffer, int32_t size,
                          int32_t* length, int32_t* line);

// Whether any "+readfn" hook is installed (unknown names may then name
// functions outside libraries).
bool HasFunctionReaderHook(InterpreterContext* ctx);

// The character-set declaration of a text: true with its name.
bool DetectSourceCharset(const char* text, int32_t length, const char** name,
                         int32_t* nameLength);
// CharsetCode of a text's declaration: 0 none, 1 unknown, 3, 8 or 9.
int CharsetCodeFromName(const char* text, int32_t length);

}  // namespace kx
