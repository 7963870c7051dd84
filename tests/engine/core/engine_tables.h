// The builtin table the interpreter's tests install in place of the core
// tables, which are assembled above the libraries: the interpreter's error
// messages and the engine's own builtins the tests call, so that the tests
// link nothing above the engine.
#pragma once

#include "engine/core/context.h"
#include "engine/core/status.h"

namespace kx {

Status InstallEngineBuiltinTable(InterpreterContext* ctx);

}  // namespace kx
