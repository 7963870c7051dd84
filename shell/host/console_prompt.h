// The console's reading of statements from standard input: at a terminal,
// line by line at a prompt ("> ", "... " inside an open block), each block
// run once its keywords are closed; from a pipe or a file, all of it as one
// command line.
#pragma once

#include "shell/host/console_host.h"

namespace kx {

// Reads and runs standard input until its end or quit: the console's exit
// code (0, or 1 after an uncaught error when the input was not a terminal).
int RunConsoleInput(ConsoleHost* host);

}  // namespace kx
