// The functions that a sandbox's text defines: they live in a library of
// that sandbox's own, whose name is no identifier (no library file, use
// statement or declaration can name it), compiled restricted. The text runs
// in that library's scope, which sees what the calling code sees; code
// anywhere else never sees the library, so a definition named like a
// function of the calling code is private to the sandbox and changes
// nothing that trusted code calls. When the sandbox ends (return, error,
// timeout, cleared stacks) its definitions are retired: their entries can
// no longer be found by name and wait to be reused by the next sandbox,
// and their code is given back when it lies at the end of the code area.
//
// Owns: the sandbox libraries "(sandbox@N)", N the depth of the sandbox
// (1 for one started outside every sandbox, 2 for one started by trusted
// code that such a sandbox called, ...), and the retired entries
// "(retired)".
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// Whether the text holds a function definition.
bool TextDefinesFunctions(InterpreterContext* ctx, const char* text, int32_t length);

// Declares and compiles the functions the text defines in the library of a
// sandbox started from the current frame, made to see what `scope` sees;
// *library receives it. Definitions of sandboxes that have ended are
// retired first. On failure the definitions are retired again. The text
// must lie outside the free part of the data stack.
Status DefineSandboxFunctions(InterpreterContext* ctx, const char* text, int32_t length,
                              int32_t scope, int32_t* library);

// Retires the definitions of the sandboxes deeper than `running` (0: all):
// those sandboxes have ended. Moves no code that anything may still run.
void RetireSandboxFunctions(InterpreterContext* ctx, int32_t running);
// The same for the sandboxes that no frame of the current chain runs.
void RetireEndedSandboxFunctions(InterpreterContext* ctx);

// The name key of retired entries, 0 while there are none: listings of
// functions pass them over.
KeyId RetiredFunctionKey(InterpreterContext* ctx);

}  // namespace kx
