// The function-table services installed for the compiler.
#include "engine/frontend/compiler_hooks.h"

#include "engine/core/keys.h"

namespace kx {

namespace {

const FunctionTableServices* gServices = nullptr;

}  // namespace

void SetFunctionTableServices(const FunctionTableServices* services) { gServices = services; }

const FunctionTableServices* GetFunctionTableServices() { return gServices; }

int32_t FindVisibleFunction(InterpreterContext* ctx, const char* name, int32_t length,
                            int32_t library, bool anyClass) {
  if (gServices == nullptr || gServices->findFunctionInLibrary == nullptr) return -1;
  // A name never interned cannot name a function.
  if (LookupKey(ctx, name, length) == 0) return -1;
  return gServices->findFunctionInLibrary(ctx, nullptr, anyClass ? -1 : 0, name, length, library,
                                          true, nullptr);
}

}  // namespace kx
