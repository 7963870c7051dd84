// What the compiler takes from the rest of the front end: the lookup of a
// user function visible from a library scope (the function table's lookup,
// called directly). The generic-function hook records' protocol is
// GenericFunctionHook (engine/machine/builtin_records.h).
#pragma once

#include <cstdint>

#include "engine/machine/context.h"

namespace kx {

// Entry index of the user function `name` visible from `library` (its own
// functions and those of the libraries it uses), or -1. The name need not
// be terminated; anyClass accepts methods of every class.
int32_t FindVisibleFunction(InterpreterContext* ctx, const char* name, int32_t length,
                            int32_t library, bool anyClass);

}  // namespace kx
