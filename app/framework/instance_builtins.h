// The instance builtins of the main table (group "!Kestrix"): call a
// public handler of another instance (`kxcall`), list the instances and
// read their titles, run or query a GUI command (`kxguicmd`), read or set
// the selected subplots (`kxselect`), and the obsolete `findstr`. Their
// user data is the PlotBuiltinContext, whose instance is the one whose
// handler runs.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"

namespace kx {

Status kxcall(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status kxcurrentinstance(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status kxinstances(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status kxinstancetitle(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status kxguicmd(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status kxselect(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// The obsolete `findstr`: a warning on stream 2, then `strfind`.
Status findstr(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// Has the interpreter tell kxcall of the callback frames an unwind pops, so
// that an error in a called handler gives back its caller. The host
// installs it once before it runs any code.
void InstallKxcallUnwindHook();

// The first publichandler record of the instance with exactly this name:
// 0 with its payload's record offset; kKxUndefinedElement none; kKxNonexistentInstance no instance.
Status FindPublicHandler(FrameworkHeader* h, int32_t id, const char* name, int32_t length,
                         int32_t* offset);

// The GUI commands of a window, by name (case-insensitive): query 0 executes,
// 'e' and 'c' ask whether the command is enabled or checked: 0 with the
// answers; kErrUnknownOpt for an unknown command.
Status RunGuiCommand(FrameworkHeader* h, int32_t id, const char* name, int32_t length, char query,
                     bool* enabled, bool* checked);

}  // namespace kx
