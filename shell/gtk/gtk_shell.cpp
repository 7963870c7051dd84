// The window mode of the runtime program (RunGtkShell, declared with the
// program's entry in apps/kestrix/gui_entry.h): opens the display, builds
// the main frame with its view and the platform layer's GTK entries,
// starts the runtime in it (settings, host, the embedded application, the
// 10 ms and 20 ms timers), runs the GTK main loop until the program is
// asked to end, then closes the document and keeps the window's placement
// in the settings.
#include <gtk/gtk.h>

#include <string>

#include "app/framework/framework_memory.h"
#include "app/framework/instance_events.h"
#include "apps/kestrix/gui_entry.h"
#include "apps/zpa/console_host.h"
#include "engine/core/vm.h"
#include "shell/document/runtime_document.h"
#include "shell/gtk/gtk_ui_layer.h"
#include "shell/gtk/kx_main_frame.h"
#include "shell/host/framework_host.h"
#include "shell/host/runtime_host.h"
#include "shell/settings/runtime_settings.h"

namespace kx {

namespace {

struct WindowRuntime {
  GtkShell shell;
  UiLayer ui;
  RuntimeDocument doc;
  ConsoleHost host;
  bool hostOpen = false;
};

// The 10 ms timer: the interpreter's pending execution, then the draw
// handlers that are due.
void FrameTick(void* data) {
  auto* runtime = static_cast<WindowRuntime*>(data);
  RuntimeDocument* doc = &runtime->doc;
  if (!DocumentLoaded(doc)) return;
  RunBytecode(doc->host->ctx, true);
  RequestDocumentRedraw(doc);
}

// The 20 ms timer: the idle handler when no handler runs, then the
// windows it changed.
void ViewTick(void* data) {
  auto* runtime = static_cast<WindowRuntime*>(data);
  RuntimeDocument* doc = &runtime->doc;
  if (!DocumentLoaded(doc)) return;
  if (HeaderByte(DocumentHeader(doc), kHdrHandlerRunning) == 0 && doc->windowId >= 0) {
    RunIdleHandler(doc->windowId, DocumentBlock(doc), true);
  }
  UpdateDirtyWindows(doc);
}

void ShowStatusText(FrameworkHeader* memory, int32_t windowId, const char* text, void* data) {
  (void)memory;
  (void)windowId;
  const auto* ui = static_cast<const UiLayer*>(data);
  if (ui->setStatusText != nullptr) ui->setStatusText(ui->context, text);
}

// The break key of the window mode: Ctrl+C (SIGINT) as everywhere, or the
// desktop's own key (Ctrl+Pause on X11).
const UiLayer* gBreakLayer = nullptr;
bool WindowBreakTest(void* data) {
  const bool signalled = FrameworkBreakTest(data);
  const bool pressed = gBreakLayer != nullptr && gBreakLayer->testBreakKey != nullptr &&
                       gBreakLayer->testBreakKey(gBreakLayer->context);
  return signalled || pressed;
}

void InstallWindowCallbacks(WindowRuntime* runtime) {
  FrameworkHostRecord* record = HeaderHost(DocumentHeader(&runtime->doc));
  record->windowCommand = &RuntimeWindowCommand;
  record->windowData = &runtime->ui;
  record->progress = &RuntimeProgress;
  record->progressData = &runtime->ui;
  record->statusText = &ShowStatusText;
  record->statusData = &runtime->ui;
  gBreakLayer = &runtime->ui;
  record->breakTest = &WindowBreakTest;
  runtime->host.ctx->breakCheck = &WindowBreakTest;
}

// Settings, host and callbacks, then the application and the timers.
void StartWindowRuntime(WindowRuntime* runtime, const HeadlessOptions& options) {
  RuntimeDocument* doc = &runtime->doc;
  doc->ui = &runtime->ui;
  doc->headless = false;
  doc->programPath = RunningProgramPath();
  doc->programLocation = ProgramFolderOf(doc->programPath);
  doc->settingsPath = SettingsFilePath(doc->programPath);
  ReadSettings(doc->settingsPath, &doc->settings);
  doc->helpFile = FindHelpFile(doc->programLocation);
  ConsoleHostOptions hostOptions;
  // The first block is the whole limit (its pages cost nothing until
  // used), so that a restored dump fits without growing.
  hostOptions.memoryLimit = static_cast<size_t>(doc->settings.memMax);
  hostOptions.acceptNewWindows = false;
  const int opened = OpenConsoleHost(&runtime->host, hostOptions);
  runtime->hostOpen = runtime->host.ctx != nullptr;
  if (runtime->hostOpen) {
    // Without "console" the application's output goes nowhere, as a
    // desktop program's does; its error stream stays.
    if (!options.console) {
      runtime->host.io.out = nullptr;
      BuildConsoleIoTable(&runtime->host.io);
    }
    doc->host = &runtime->host;
    doc->layoutError = 0;
    ApplyInterpreterSettings(doc);
    InstallWindowCallbacks(runtime);
    LoadEmbeddedApplication(doc);
    if (DocumentLoaded(doc)) HandleResize(DocumentBlock(doc));
  } else {
    doc->layoutError = opened != 0 ? opened : kStatusNotLoaded;
  }
  UiLayer& ui = runtime->ui;
  ui.startTimer(ui.context, kUiTimerFrame, kUiFramePeriodMs, &FrameTick, runtime);
  ui.startTimer(ui.context, kUiTimerView, kUiViewPeriodMs, &ViewTick, runtime);
}

void StopWindowRuntime(WindowRuntime* runtime) {
  RuntimeDocument* doc = &runtime->doc;
  for (int32_t timer : {kUiTimerFrame, kUiTimerView}) runtime->ui.stopTimer(runtime->ui.context, timer);
  CloseDocument(doc);
  gBreakLayer = nullptr;
  if (runtime->hostOpen) CloseConsoleHost(&runtime->host);
  doc->host = nullptr;
  runtime->hostOpen = false;
}

// After the window is on the screen, a view size asked before it was
// shown stops holding the area: the user may make the window smaller.
void ReleaseViewSizeRequest(GtkWidget* area, gpointer data) {
  (void)data;
  gtk_widget_set_size_request(area, -1, -1);
}

}  // namespace

int RunGtkShell(const HeadlessOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) return kGuiNoDisplay;
  auto* runtime = new WindowRuntime;
  GtkShell* shell = &runtime->shell;
  FillGtkUiLayer(shell, &runtime->ui);
  FillMainFrameEntries(&runtime->ui);
  CreateMainFrame(shell, &runtime->doc);
  runtime->doc.ui = &runtime->ui;
  WatchGtkClipboard(shell);
  StartWindowRuntime(runtime, options);
  RestoreMainFramePlacement(shell, runtime->doc.settings.placement);
  RebuildMainFrameMenus(shell);
  g_signal_connect(shell->view.area, "map", G_CALLBACK(ReleaseViewSizeRequest), nullptr);
  gtk_widget_show_all(shell->window);
  if (!shell->quitRequested) gtk_main();
  runtime->doc.settings.placement = MainFramePlacement(shell);
  if (!runtime->doc.settingsPath.empty()) {
    WriteSettings(runtime->doc.settingsPath, runtime->doc.settings, kSettingsPlacement);
  }
  StopWindowRuntime(runtime);
  ReleaseGtkUiLayer(shell);
  DestroyKXView(&shell->view);
  gtk_widget_destroy(shell->window);
  delete runtime;
  return 0;
}

}  // namespace kx
