// The framework builtins of the application layer (main table, group
// "!Kestrix"): cancel, progress, kxtitle, kxversion, kxhelp, kxwindowsize,
// idlestate, kxcurrentlanguage and the hook "+genericFun0"; and the figure
// table's kxload and kxvariables. Their user data is the PlotBuiltinContext.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kx {

int cancel(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int progress(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int kxtitle(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int kxversion(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int kxhelp(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int kxwindowsize(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int idlestate(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int kxcurrentlanguage(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int kxload(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int kxvariables(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// "+genericFun0": at compile time (mode 0) claims the application variables
// of the instance whose handler is being compiled and adds them to its
// inputs; at run time (mode 1) replaces the name by the variable's value.
int GenericVariableHook(InterpreterContext* ctx, const char* name, int length, int32_t library,
                        int mode, int nargin, int nargout, void* userData);

}  // namespace kx
