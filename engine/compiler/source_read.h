// The reader hooks' protocol: what a "+readlib" or "+readfn" hook is
// asked for and what it answers (engine/compiler/source.h asks them).
// Apart from source.h so that readers outside the engine (the framework's
// embedded libraries, the file library) declare theirs without the
// machine's context.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// What a reader hook is asked for.
struct SourceReadRequest {
  const char* name = nullptr;        // zero-terminated, at most 32 characters
  const char* extension = nullptr;   // or null
  const char* originHint = nullptr;  // the origin's folder, or null
  char* buffer = nullptr;            // null: only say whether the source exists
  int32_t size = 0;                  // of buffer
  int32_t offset = 0;                // always 0 here
};

// What a reader hook answers besides its status. The asker sets each field
// before the call; a reader writes those it knows.
struct SourceReadResult {
  int32_t length = 0;       // bytes read
  int32_t line = 0;         // the line at which the text starts
  bool restricted = false;  // the text comes from a restricted location
};

// Reader hook: (context, request, result, user data). 0 read (or exists);
// kCtlSourceMissing not here (the next extension or hook is tried);
// anything else is returned to the caller.
using SourceReaderFn = Status (*)(InterpreterContext* ctx, const SourceReadRequest& request,
                                  SourceReadResult* result, void* userData);

}  // namespace kx
