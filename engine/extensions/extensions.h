// Extension libraries: shared objects (".so") that add builtins at run time,
// loaded with dlopen by absolute path from an extension folder, without
// changing the current directory. The binary interface (entry points,
// records, service table, callback record) is the public header
// include/kestrix/extension.h.
//
// Owns the process-wide lists of loaded extensions and the records made
// for old-style extensions. They only grow: libraries are never unloaded
// and their shutdown entry points are never called, because installed
// builtin tables point into them.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "include/kestrix/extension.h"

namespace kx {

// The folder name extension libraries are loaded from, beside the program.
inline constexpr char kExtensionFolderName[] = "KXRuntimeExt";

// At most this many new-style extensions are loaded in the process.
constexpr int kMaxNewStyleExtensions = 64;
// Records made for old-style extensions (group markers and end records
// included), for the whole process.
constexpr int kMaxOldStyleRecords = 255;

// The folder "KXRuntimeExt" beside the running program (from
// /proc/self/exe) into buffer; false when it cannot be told or does not fit.
bool DefaultExtensionFolder(char* buffer, int32_t size);

// Loads every regular file whose name ends in ".so" in `folder` (null: the
// default folder), in name order, while fewer than 64 new-style
// extensions are loaded. With a filter (filterLength > 0) only files whose
// name begins with the filter (ASCII case ignored) and ends there or
// continues with "." are loaded. The old-style records this call adds are
// installed as one builtin library at the end. A folder that does not
// exist loads nothing. Every library that fails is reported on stream 2
// and the others are still loaded; the result is 0, or kErrExt ("ZPA:ext")
// when any failed. *loaded (may be null) is set when a library was loaded.
Status LoadExtensionFolder(InterpreterContext* ctx, const char* folder, const char* filter,
                           int32_t filterLength, bool* loaded);

// Loads one library by path (made absolute) as LoadExtensionFolder does:
// 0 (also when the filter passes it over), or kErrExt after reporting why on
// stream 2: it cannot be loaded, offers neither interface, or fails to
// install.
Status LoadExtensionLibrary(InterpreterContext* ctx, const char* path, const char* filter,
                            int32_t filterLength, bool* loaded);

// The handler of every old-style record; its user data is the function.
Status CallOldStyleExtension(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// Calls an old-style function with the nargin arguments on top of the
// stack: named arguments are gathered into one structure argument placed
// last; a request for input (2) is answered with a line of standard input
// as one more argument. On success the first nargout results (one, or the
// void value, when nargout is negative) replace the arguments, the first
// result on top. Errors: the function's own (kErrUnknown when it failed without
// one), kErrTooManyArgout when it gave fewer results than asked for.
Status CallExtensionFunction(InterpreterContext* ctx, ext::ExtensionFunction function, int nargin,
                             int nargout);

// A callback record for the context: the callbacks, the context, no
// arguments, no results, the free data stack as scratch region (kOk).
Status FillExtensionCallbackRecord(ext::CallbackRecord* record, InterpreterContext* ctx);

// Whether every slot of the context's service table holds the function
// that the public header types it as; *firstMismatch (may be null)
// receives the first slot that does not (-1 when all do).
bool ServiceTableMatchesExtensionHeader(InterpreterContext* ctx, int* firstMismatch);

}  // namespace kx
