// The compiler's view of the function table.
#include "engine/compiler/compiler_hooks.h"

#include "engine/values/keys.h"
#include "engine/machine/calls/lookup.h"

namespace kx {

int32_t FindVisibleFunction(InterpreterContext* ctx, const char* name, int32_t length,
                            int32_t library, bool anyClass) {
  // A name never interned cannot name a function.
  if (LookupKey(ctx, name, length) == 0) return -1;
  return FindFunctionInLibrary(ctx, nullptr, anyClass ? -1 : 0, name, length, library, true,
                               nullptr);
}

}  // namespace kx
