// The runtime program's side of the interpreter host, over the platform
// layer: the window commands of the framework ("S", "s", "t", "u"), the
// progress text of the status bar, the break test, the program folder and
// the help file.
//
// Mode-independent: every effect on the desktop goes through the UiLayer
// table; nothing here keeps a pointer into the block.
#pragma once

#include <cstdint>
#include <string>

#include "app/framework/framework_header.h"
#include "shell/platform/ui_layer.h"

namespace kx {

// The window the runtime shows: the platform layer that shows it, and the
// framework id of the window in its view (the document's, which may change).
struct RuntimeWindow {
  const UiLayer* layer = nullptr;
  const int32_t* shownId = nullptr;
};

// The window command callback of the header (data: a RuntimeWindow). For
// the window shown:
//   'S' makes the view's outer size the int32 pair of the argument;
//   's' stores the view's outer size in the pair, or, while the view has
//       no size of its own (not on the screen yet), the size the window
//       is laid out at;
//   't' sets the title to the UTF-8 text of the argument;
//   'u' repaints the view now.
// Another window (an instance loaded by a handler) has no frame here: 's'
// answers its layout's size, 't' leaves the title shown alone (true), 'S'
// is refused. False without an argument, a size to tell or for any other
// command.
bool RuntimeWindowCommand(FrameworkHeader* memory, int32_t windowId, int32_t command,
                          void* argument, uint32_t hostHandle, void* data);

// The dialog callback of the header on a desktop (data: the UiLayer), for
// `dialog` and the handlers' standard input: with an answer buffer the
// prompt dialog, its edit field starting with the current answer (on OK
// at most `capacity` bytes of the edited text go back, true); without
// one a message box, OK and Cancel when asked (true for OK), else OK alone
// (false).
bool RuntimeDialog(const DialogRequest& request, void* data);

// The break test of the header and the interpreter (data: the UiLayer):
// SIGINT since the last test (the framework host's flag), or the
// desktop's own break key.
bool RuntimeBreakTest(void* data);

// The progress pane's text: empty when not active, "Running" for a
// negative fraction, else the percentage truncated, as "50 %".
std::string ProgressText(bool active, double fraction);

// The progress callback of the header (data: the UiLayer).
void RuntimeProgress(bool active, double elapsed, double fraction, void* data);

// The program's folder: the path cut at its last "/"; a last component
// exactly "x86" or "x64" gives its parent.
std::string ProgramFolderOf(const std::string& programPath);

// The absolute path of the running program (/proc/self/exe); empty when
// it cannot be read.
std::string RunningProgramPath();

// The help file "<folder>/Doc/index.htm" when it exists, else empty.
std::string FindHelpFile(const std::string& programFolder);

// A file URI for a path with every reserved byte percent-encoded; empty
// for a relative path.
std::string FileUri(const std::string& path);

}  // namespace kx
