// What the compiler takes from the rest of the front end: the lookup of a
// user function visible from a library scope (the function table's lookup,
// called directly) and the protocol of the generic-function hook records.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kx {

// The handler of a builtin record named "+genericFun0" or "+genericFun": asked
// by the compiler about a name that is no variable; 0 claims the name, which
// is then passed to the record's builtin as its first argument. The record
// keeps the handler in its `handler.function` field, cast to BuiltinHandler.
using GenericFunctionHook = int (*)(InterpreterContext* ctx, const char* name, int length,
                                    int32_t library, int reserved1, int reserved2,
                                    int reserved3, void* userData);

// Entry index of the user function `name` visible from `library` (its own
// functions and those of the libraries it uses), or -1. The name need not
// be terminated; anyClass accepts methods of every class.
int32_t FindVisibleFunction(InterpreterContext* ctx, const char* name, int32_t length,
                            int32_t library, bool anyClass);

}  // namespace kx
