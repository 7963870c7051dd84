// The window mode of the runtime program: one call from main. Opens the
// display, builds the main frame with its view and the platform layer's
// GTK entries, starts the runtime in it (settings, host, the embedded
// application or a .kx file, the 10 ms and 20 ms timers), runs the GTK
// main loop until the program is asked to end, then closes the document
// and keeps the window's placement in the settings.
#pragma once

namespace kx {

// Opens the display (GTK's own options are taken out of argv); false when
// none can be opened, and the program then runs headless.
bool OpenGtkDisplay(int* argc, char*** argv);

// The window mode; the program's exit status.
int RunGtkShell(int argc, char** argv);

}  // namespace kx
