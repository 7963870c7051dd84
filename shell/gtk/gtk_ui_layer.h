// The platform layer of the window mode: the UiLayer table filled with
// GTK 3. Dialogs are modal GTK dialogs over the main window (the timers
// skip their ticks while one runs), the clipboard is GTK's CLIPBOARD
// selection (text in UTF-8 with LF; a figure offered as image/svg+xml and
// image/png), cursors are freedesktop names, timers are g_timeout_add
// sources, printing is one page: to a printer through a GtkPrintOperation,
// to a file (the print dialog's "Print to File", the preview's PDF) written
// whole by the runtime itself, its failure told in a message box.
//
// Owns the main window's widgets it creates (see kx_main_frame.h for the
// frame itself); never calls the framework except through the view.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/gtk/kx_view.h"
#include "shell/gtk/text_windows.h"
#include "shell/platform/ui_layer.h"

namespace kx {

struct GtkTimerSlot {
  guint source = 0;
  UiTimerFn fn = nullptr;
  void* data = nullptr;
  guint periodMs = 0;
  bool paused = false;   // resting until the next event (no source meanwhile)
  bool ticking = false;  // its function runs now
};

struct GtkShell {
  GtkWidget* window = nullptr;  // the main frame
  GtkWidget* box = nullptr;
  GtkWidget* menuBar = nullptr;
  GtkWidget* toolbar = nullptr;         // the frame's commands as buttons
  GtkWidget* statusBar = nullptr;       // the box of the two panes
  GtkWidget* statusText = nullptr;      // pane 0
  GtkWidget* progressText = nullptr;    // pane 1
  GtkAccelGroup* accelerators = nullptr;
  guint toolStateSource = 0;            // the toolbar's state refresh
  // What starts that refresh again when the timers wake (the frame's).
  void (*wakeToolStates)(GtkShell* shell) = nullptr;
  KXView view;
  EditWin textWindows[2];
  GtkTimerSlot timers[2];
  // The clipboard's text as last seen (read when its owner changes, so
  // that menu updates never wait for another program).
  std::string clipboardText;
  bool clipboardHasText = false;
  // The figure this program offers on the clipboard.
  std::string figureSvg, figurePng;
  // A view size asked for and not yet given by the window system (the
  // resize is asynchronous): what the view's size reads until then.
  int32_t pendingViewWidth = 0, pendingViewHeight = 0;
  int32_t pendingAllocations = 0;  // allocations still awaited before giving up
  GtkPrintSettings* printSettings = nullptr;
  GtkPageSetup* pageSetup = nullptr;  // File > Print Setup's choice; null: the default
  bool quitRequested = false;
  std::string program = "kestrix";  // the name its messages go by (a packed program's own)
  // Called when the menu tree changed (the frame rebuilds its bar).
  void (*rebuildMenus)(GtkShell* shell) = nullptr;
  void* menuData = nullptr;
};

// Fills the table with the shell's GTK entries; context is the shell.
void FillGtkUiLayer(GtkShell* shell, UiLayer* layer);

// While a handler runs long, its progress reports and break-key tests keep
// the window alive: the busy cursor, the window's own events dispatched,
// input held except the break keys (Escape, Ctrl+C, Ctrl+Pause) and a
// close request (the close button, Ctrl+Q), which stops the handler and
// closes the program after it. This installs the hook that takes the
// cursor back when the run ends.
void KeepWindowAliveDuringRuns(GtkShell* shell);

// Whether a dialog waits for the user (a message box, a prompt, a colour,
// font or file chooser, the Print, Print Setup and Open dialogs). Nothing
// runs meanwhile: a break (SIGINT) that comes then ends the program as it
// does when the window is idle, and EndDialogsOnBreak closes every dialog
// shown (answered as by Cancel), lets no other dialog open and asks a
// handler that opened one to stop.
bool DialogWaiting();
void EndDialogsOnBreak();

// Starts following the view's allocation (a size asked for is read back
// until the window system has given it).
void FollowViewAllocation(GtkShell* shell);

// Timers that rest (nothing was due at their last tick) run again: every
// event of the window system wakes them, and a command chosen from the
// menus or the toolbar, which runs after its event, once it has run.
void WakeGtkTimers(GtkShell* shell);

// Starts following the clipboard's owner changes.
void WatchGtkClipboard(GtkShell* shell);

// Releases the timers, the print settings, the page setup and the copied
// figure.
void ReleaseGtkUiLayer(GtkShell* shell);

// Converts between the settings' colour (0x00BBGGRR) and GDK's.
GdkRGBA GdkColorOfColorRef(uint32_t color);
uint32_t ColorRefOfGdkColor(const GdkRGBA& color);

// The font chooser's description of a settings font ("Arial 11" for
// height -11, "Arial Bold Italic 11" with the style) and back: the height
// is minus the size in points, rounded; bold is a weight above normal
// (400), italic any slanted style.
std::string FontDescriptionOfUiFont(const UiFont& font);
bool UiFontOfFontDescription(const char* description, UiFont* font);

// The patterns of a filter row ("*.txt;*.jpeg") one by one.
std::vector<std::string> SplitFilterPatterns(const std::string& patterns);

}  // namespace kx
