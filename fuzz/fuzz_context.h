// The context that the image fuzz target and its seed generator share: a
// block of a fixed size with the core builtin tables and a small table of
// their own installed in the same order, so that builtin numbers in seed
// images mean the same thing to the target.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine/core/machine_state.h"
#include "engine/machine/builtins.h"
#include "engine/machine/context.h"
#include "lib/tables/core_builtins.h"

namespace kx::fuzzing {

constexpr size_t kFuzzBlockBytes = 256 * 1024;

inline Status FuzzNoteBuiltin(InterpreterContext*, int, int, void*) { return kOk; }

inline const BuiltinRecord kFuzzTable[] = {
    {{&FuzzNoteBuiltin}, nullptr, 0, "note", 0, 0, 0, 0},
    {{&FuzzNoteBuiltin}, nullptr, 0, "other", 0, 1, 0, 1},
    {{nullptr}, nullptr, 0, "", 0, 0, 0, 0},
};

// Creates, prepares and resets a context in block (kFuzzBlockBytes, 16-byte
// aligned). Null when that fails.
inline InterpreterContext* MakeFuzzContext(void* block) {
  std::memset(block, 0, kFuzzBlockBytes);
  InterpreterContext* ctx = nullptr;
  if (CreateInterpreterContext(kFuzzBlockBytes, block, &ctx) != 0) return nullptr;
  if (InstallCoreBuiltinTables(ctx) != 0 || InstallBuiltinLibrary(ctx, kFuzzTable) != 0) {
    return nullptr;
  }
  ResetInterpreterContext(ctx);
  return ctx;
}

}  // namespace kx::fuzzing
