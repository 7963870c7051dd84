/*
 * Four builtin handlers that refuse every call with kErrNotSupported, reading no argument and
 * pushing no result on the context.
 */
#include "lib/numeric/numeric_builtins.h"
#include "engine/core/status.h"
namespace kx {
int linprog(InterpreterContext*, int, int, void*) { return kErrNotSupported; }
int odeset(InterpreterContext*, int, int, void*) { return kErrNotSupported; }
int RungeKuttaSolver(InterpreterContext*, int, int, void*) { return kErrNotSupported; }
int ode23s(InterpreterContext*, int, int, void*) { return kErrNotSupported; }
}
