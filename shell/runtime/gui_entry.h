// The single call point of the window mode. The GTK shell defines
// RunGtkShell when it is built in (the build then defines
// KX_HAVE_GTK_SHELL); without it, or without a display, the program runs
// headless.
#pragma once

#include "shell/runtime/headless.h"

namespace kx {

// Answered by RunGtkShell when no display can be opened.
constexpr int kGuiNoDisplay = -1;

// Runs the window mode with the parsed options: the exit code, or
// kGuiNoDisplay.
int RunGtkShell(const HeadlessOptions& options);

}  // namespace kx
