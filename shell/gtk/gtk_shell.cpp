// The window mode of the runtime program (RunGtkShell, declared with the
// program's entry in shell/runtime/gui_entry.h): opens the display, builds
// the main frame with its view and the platform layer's GTK entries,
// starts the runtime over that layer (OpenRuntime: settings, host, the
// application, the 10 ms and 20 ms timers), registers the document types
// at the first start, runs the GTK main loop until
// the program is asked to end, keeps the window's placement in the
// settings and closes the runtime; a break that comes while nothing runs
// ends the program instead, as it ends the headless runtime.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "shell/runtime/gui_entry.h"
#include "shell/runtime/headless.h"
#include "shell/document/runtime_document.h"
#include "shell/gtk/gtk_ui_layer.h"
#include "shell/gtk/kx_main_frame.h"
#include "shell/gtk/gtk_busy.h"
#include "shell/host/framework_host.h"
#include "shell/host/runtime_host.h"
#include "engine/machine/vm.h"
#include "shell/registration/registration.h"
#include "shell/settings/runtime_settings.h"

namespace kx {

namespace {

struct WindowRuntime {
  GtkShell shell;
  UiLayer ui;
  // The runtime over the GTK layer (a copy of ui in run->layer); File >
  // Open puts another in its place.
  HeadlessRun* run = new HeadlessRun;
  // A break came while nothing ran: the program ends on it.
  bool halted = false;
  guint breakCheck = 0;  // a break is being looked at (EndOnIdleBreak)
  WindowRuntime() = default;
  WindowRuntime(const WindowRuntime&) = delete;
  WindowRuntime& operator=(const WindowRuntime&) = delete;
  ~WindowRuntime() { delete run; }
};

void ShowStatusText(FrameworkHeader* memory, int32_t windowId, const char* text, void* data) {
  (void)memory;
  (void)windowId;
  RuntimeDocument* doc = &static_cast<WindowRuntime*>(data)->run->doc;
  // The hints of a figure come and go with the mouse: an empty one leaves
  // the note of a failed handler in place, and none replaces the note of a
  // failed init.
  if ((text[0] == '\0' && doc->handlerNoteShown) || doc->initNoteShown) return;
  doc->handlerNoteShown = false;
  if (doc->ui->setStatusText != nullptr) doc->ui->setStatusText(doc->ui->context, text);
}

// What the window mode adds to the runtime's start: status texts of the
// figure (hints of the built-in modes) in the status bar.
void AdaptRuntimeToWindow(WindowRuntime* runtime) {
  FrameworkHostRecord& record = runtime->run->host.framework.record;
  record.statusText = &ShowStatusText;
  record.statusData = runtime;
}

// The note of a failed handler stays until the next key or click (seen
// before the window or the view handle it).
gboolean ClearNoteOnInput(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)widget;
  if (event->type == GDK_KEY_PRESS || event->type == GDK_BUTTON_PRESS) {
    ClearHandlerNote(&static_cast<WindowRuntime*>(data)->run->doc);
  }
  return FALSE;
}

// After the window is on the screen, a view size asked before it was
// shown stops holding the area: the user may make the window smaller.
void ReleaseViewSizeRequest(GtkWidget* area, gpointer data) {
  (void)data;
  gtk_widget_set_size_request(area, -1, -1);
}

// A break (SIGINT: Ctrl+C in the terminal) is seen by the handler that
// runs. One that comes while nothing runs is seen here and ends the
// program as it ends the headless runtime; left pending, it would stop the
// user's next command instead. Nothing runs while a dialog waits for the
// user either (a message box, the Print and Open dialogs, the choosers and
// prompts that handlers open): the dialogs close as cancelled and the
// program ends the same way. The break wakes the main loop (the engine's
// wake pipe); while something runs that sees it first, it is looked at
// again this often.
constexpr guint kIdleBreakPeriodMs = 50;

gboolean EndOnIdleBreak(gpointer data) {
  auto* runtime = static_cast<WindowRuntime*>(data);
  if (!runtime->halted && GtkShellBusy() && !DialogWaiting()) return G_SOURCE_CONTINUE;
  runtime->breakCheck = 0;
  // Gone: a handler took it.
  if (runtime->halted || !FrameworkBreakTest(nullptr)) return G_SOURCE_REMOVE;
  runtime->halted = true;
  runtime->shell.quitRequested = true;
  if (DialogWaiting()) EndDialogsOnBreak();
  if (gtk_main_level() > 0) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void LookAtBreak(WindowRuntime* runtime) {
  if (runtime->breakCheck == 0) {
    runtime->breakCheck = g_timeout_add(kIdleBreakPeriodMs, &EndOnIdleBreak, runtime);
  }
}

gboolean OnBreakWake(gint fd, GIOCondition condition, gpointer data) {
  (void)condition;
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
  LookAtBreak(static_cast<WindowRuntime*>(data));
  return G_SOURCE_CONTINUE;
}

// Without a wake pipe the break is looked for in every period.
gboolean PollForBreak(gpointer data) {
  LookAtBreak(static_cast<WindowRuntime*>(data));
  return G_SOURCE_CONTINUE;
}

// Watches for a break from now on (one that came before is looked at
// once): the source to remove at the end.
guint WatchForBreak(WindowRuntime* runtime) {
  LookAtBreak(runtime);
  const int wake = BreakSignalWakeDescriptor();
  if (wake < 0) return g_timeout_add(kIdleBreakPeriodMs, &PollForBreak, runtime);
  return g_unix_fd_add(wake, G_IO_IN, &OnBreakWake, runtime);
}

// File > Open: the chosen file in a runtime of its own, which takes the
// place of the one shown once it has loaded; then the window shows the
// new document (menus, title) with what the window adds to it.
bool OpenFileInWindow(void* data, const std::string& path) {
  auto* runtime = static_cast<WindowRuntime*>(data);
  const bool opened = ReopenRuntime(&runtime->run, path) == 0;
  if (opened) {
    // The status bar speaks of the application now shown: a note of the
    // one before goes.
    RuntimeDocument* doc = &runtime->run->doc;
    if (!doc->initNoteShown && doc->ui->setStatusText != nullptr) {
      doc->ui->setStatusText(doc->ui->context, "");
    }
    AdaptRuntimeToWindow(runtime);
    ShowDocumentInMainFrame(&runtime->shell, &runtime->run->doc);
  }
  return opened;
}

}  // namespace

int RunGtkShell(const HeadlessOptions& options) {
  // The window class is the program's file name (its first letter in upper
  // case), which the desktop entry names as StartupWMClass.
  gchar* name = g_path_get_basename(RunningProgramPath().c_str());
  g_set_prgname(name);
  g_free(name);
  if (!gtk_init_check(nullptr, nullptr)) return kGuiNoDisplay;
  auto* runtime = new WindowRuntime;
  GtkShell* shell = &runtime->shell;
  shell->program = options.program;
  RuntimeDocument* doc = &runtime->run->doc;
  FillGtkUiLayer(shell, &runtime->ui);
  FillMainFrameEntries(&runtime->ui);
  CreateMainFrame(shell, doc);
  WatchGtkClipboard(shell);
  KeepWindowAliveDuringRuns(shell);
  // A message box of the start (a file that does not load, a failed init)
  // waits for the user too: the break watch is there from the start.
  const guint breakWatch = WatchForBreak(runtime);
  int status = OpenRuntime(runtime->run, options, &runtime->ui);
  if (status != 0 && runtime->halted) {
    // The application did not load: there is no instance to leave.
    std::fputs("Execution halted\n", stderr);
  }
  if (status == 0) {
    AdaptRuntimeToWindow(runtime);
    doc->openFile = &OpenFileInWindow;
    doc->openFileData = runtime;
    // The document types are registered with the desktop at the first
    // start (when no trace of a registration is found).
    RegisterOnFirstStart(doc->programPath, false);
    ShowMainFrameBars(shell);
    RestoreMainFramePlacement(shell, doc->settings.placement);
    RebuildMainFrameMenus(shell);
    g_signal_connect(shell->view.area, "map", G_CALLBACK(ReleaseViewSizeRequest), nullptr);
    g_signal_connect(shell->window, "event", G_CALLBACK(ClearNoteOnInput), runtime);
    g_signal_connect(shell->view.area, "event", G_CALLBACK(ClearNoteOnInput), runtime);
    gtk_widget_show_all(shell->window);
    if (!shell->quitRequested) gtk_main();
    if (runtime->halted) {
      status = HaltRuntime(runtime->run);
    } else {
      doc = &runtime->run->doc;
      doc->settings.placement = MainFramePlacement(shell);
      doc->settingsAtClose |= kSettingsPlacement;
      CloseRuntime(runtime->run);
    }
  }
  g_source_remove(breakWatch);
  if (runtime->breakCheck != 0) g_source_remove(runtime->breakCheck);
  ReleaseGtkUiLayer(shell);
  DestroyKXView(&shell->view);
  gtk_widget_destroy(shell->window);
  delete runtime;
  return status;
}

}  // namespace kx
