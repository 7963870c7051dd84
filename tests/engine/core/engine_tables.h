// The builtin table the interpreter's tests install in place of the core
// tables, which are assembled above the libraries: the interpreter's error
// messages and the engine's own builtins the tests call, so that the tests
// link nothing above the engine.
#pragma once

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

Status InstallEngineBuiltinTable(InterpreterContext* ctx);

}  // namespace kx
