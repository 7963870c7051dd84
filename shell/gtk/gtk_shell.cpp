// The window mode of the runtime program (RunGtkShell, declared with the
// program's entry in shell/runtime/gui_entry.h): opens the display, builds
// the main frame with its view and the platform layer's GTK entries,
// starts the runtime over that layer (OpenRuntime: settings, host, the
// application, the 10 ms and 20 ms timers), registers the document types
// at the first start, runs the GTK main loop until
// the program is asked to end, keeps the window's placement in the
// settings and closes the runtime.
#include <gtk/gtk.h>

#include <string>

#include "shell/runtime/gui_entry.h"
#include "shell/runtime/headless.h"
#include "shell/document/runtime_document.h"
#include "shell/gtk/gtk_ui_layer.h"
#include "shell/gtk/kx_main_frame.h"
#include "shell/host/runtime_host.h"
#include "shell/registration/registration.h"
#include "shell/settings/runtime_settings.h"

namespace kx {

namespace {

struct WindowRuntime {
  GtkShell shell;
  UiLayer ui;
  HeadlessRun run;  // the runtime over the GTK layer (a copy of ui in run.layer)
};

void ShowStatusText(FrameworkHeader* memory, int32_t windowId, const char* text, void* data) {
  (void)memory;
  (void)windowId;
  const auto* ui = static_cast<const UiLayer*>(data);
  if (ui->setStatusText != nullptr) ui->setStatusText(ui->context, text);
}

// What the window mode adds to the runtime's start: status texts of the
// figure (hints of the built-in modes) in the status bar.
void AdaptRuntimeToWindow(WindowRuntime* runtime) {
  FrameworkHostRecord& record = runtime->run.host.framework.record;
  record.statusText = &ShowStatusText;
  record.statusData = &runtime->run.layer;
}

// After the window is on the screen, a view size asked before it was
// shown stops holding the area: the user may make the window smaller.
void ReleaseViewSizeRequest(GtkWidget* area, gpointer data) {
  (void)data;
  gtk_widget_set_size_request(area, -1, -1);
}

// File > Open: the runtime opened again around the chosen file (the
// menus follow through the layer), then what the window adds to it.
int OpenFileInWindow(void* data, const std::string& path) {
  auto* runtime = static_cast<WindowRuntime*>(data);
  const int status = ReopenRuntime(&runtime->run, path);
  if (status == 0) AdaptRuntimeToWindow(runtime);
  return status;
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
  RuntimeDocument* doc = &runtime->run.doc;
  FillGtkUiLayer(shell, &runtime->ui);
  FillMainFrameEntries(&runtime->ui);
  CreateMainFrame(shell, doc);
  WatchGtkClipboard(shell);
  KeepWindowAliveDuringRuns(shell);
  int status = OpenRuntime(&runtime->run, options, &runtime->ui);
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
    gtk_widget_show_all(shell->window);
    if (!shell->quitRequested) gtk_main();
    doc->settings.placement = MainFramePlacement(shell);
    SaveDocumentSettings(doc, kSettingsPlacement);
    CloseRuntime(&runtime->run);
  }
  ReleaseGtkUiLayer(shell);
  DestroyKXView(&shell->view);
  gtk_widget_destroy(shell->window);
  delete runtime;
  return status;
}

}  // namespace kx
