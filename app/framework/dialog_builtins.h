// The dialog builtins of the untrusted group "@KXdlg": `dialogset` builds
// the option set of `dialog`; `dialog` asks the host's dialog callback for
// OK or Cancel or lets the user edit values written as source text, which
// are read back by evaluating the edited text (safe code only) in the
// caller's variables.
//
// The edited text lives in a buffer that this file owns for the call, not
// in the block: a host dialog may repaint, and painting takes free room of
// the display-list heap as scratch.
#pragma once

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

Status dialog(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// Counts a question put to the user (a dialog, a file chooser, a line
// asked for standard input) in the framework's host record: a handler that
// asked is not run again after growth, for the answer is spent.
void NoteUserAsked(InterpreterContext* ctx);
Status dialogset(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
