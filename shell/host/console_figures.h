// Figures in the console: its window callbacks (a figure window gets the
// plotting rectangle 0..640 x 0..480 pixels and is never shown) and the
// read-back builtin displaylist that the tests use.
#pragma once

#include "app/framework/framework_header.h"
#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// Installs the console's create-window and window-command callbacks.
void InstallConsoleWindowCallbacks(FrameworkHostRecord* host);

// Lays out every window whose requested plotting size (subplotsize) differs
// from its plotting rectangle at that size, as a shown window would be
// resized: the console's part after each command (and at drawnow).
void ApplyRequestedFigureSizes(FrameworkHeader* memory);

// L = displaylist, L = displaylist(id): the display list of the addressed
// window (or of figure window id) as a 1 x n row of its doubles, bit for
// bit; [] when the list is empty. kKxInvalidFigureId for an id that is no figure window.
Status displaylist(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
