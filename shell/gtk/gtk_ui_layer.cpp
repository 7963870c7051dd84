// The GTK entries of the platform layer (see gtk_ui_layer.h).
#include "shell/gtk/gtk_ui_layer.h"

#include <gdk/gdkx.h>
#include <gtk/gtkunixprint.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// Xlib names its int result `Status` with a macro: here the name is the
// runtime's status type.
#undef Status

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/status/kernel_stop.h"
#include "engine/text/services_builtins.h"
#include "shell/platform/atomic_file.h"
#include "shell/print/page_file.h"
#include "shell/gtk/about_box.h"
#include "shell/gtk/gtk_busy.h"
#include "shell/gtk/gtk_input.h"
#include "shell/host/framework_host.h"

namespace kx {

namespace {

GtkShell* ShellOf(void* context) { return static_cast<GtkShell*>(context); }

// A close request came during a handler's run (see "a handler that runs
// long" below): what the stopped run would report in a message box is
// left out, the program is closing.
bool gClosingAfterRun = false;
GtkWindow* Parent(GtkShell* shell) { return GTK_WINDOW(shell->window); }

// How many dialogs wait for the user now (one opened from another's loop
// counts too); and whether a break that came meanwhile ends the program,
// so that no dialog holds the end up.
int gDialogsWaiting = 0;
bool gEndingOnBreak = false;

// A dialog waits for the user while this lives; the timers skip their
// ticks meanwhile.
class DialogWait {
 public:
  DialogWait() { ++gDialogsWaiting; }
  ~DialogWait() { --gDialogsWaiting; }
  DialogWait(const DialogWait&) = delete;
  DialogWait& operator=(const DialogWait&) = delete;

 private:
  GtkBusyScope busy_;
};

// Runs a dialog modally.
gint RunDialog(GtkWidget* dialog) {
  if (gEndingOnBreak) return GTK_RESPONSE_CANCEL;
  DialogWait wait;
  return gtk_dialog_run(GTK_DIALOG(dialog));
}

// --- dialogs ---

int32_t GtkMessageBox(void* context, const char* title, const char* text, int32_t kind) {
  GtkShell* shell = ShellOf(context);
  // The program closes once the stopped run has ended: no box holds it up.
  if (gClosingAfterRun || gEndingOnBreak) {
    return kind == kUiMessageOkCancel ? kUiAnswerCancel : kUiAnswerOk;
  }
  const GtkMessageType type = kind == kUiMessageError     ? GTK_MESSAGE_ERROR
                              : kind == kUiMessageOkCancel ? GTK_MESSAGE_QUESTION
                                                           : GTK_MESSAGE_INFO;
  const GtkButtonsType buttons = kind == kUiMessageOkCancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
  GtkWidget* dialog = gtk_message_dialog_new(Parent(shell), GTK_DIALOG_MODAL, type, buttons, "%s",
                                             text != nullptr ? text : "");
  if (title != nullptr && title[0] != 0) gtk_window_set_title(GTK_WINDOW(dialog), title);
  const gint response = RunDialog(dialog);
  gtk_widget_destroy(dialog);
  if (kind != kUiMessageOkCancel) return kUiAnswerOk;
  return response == GTK_RESPONSE_OK ? kUiAnswerOk : kUiAnswerCancel;
}

bool GtkInputText(void* context, const char* title, const char* prompt, std::string* answer) {
  GtkShell* shell = ShellOf(context);
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      title != nullptr ? title : "", Parent(shell),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "_Cancel",
      GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 8);
  gtk_box_set_spacing(GTK_BOX(content), 6);
  GtkWidget* label = gtk_label_new(prompt != nullptr ? prompt : "");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), answer->c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), entry, FALSE, FALSE, 0);
  gtk_widget_show_all(dialog);
  const bool ok = RunDialog(dialog) == GTK_RESPONSE_OK;
  if (ok) *answer = gtk_entry_get_text(GTK_ENTRY(entry));
  gtk_widget_destroy(dialog);
  return ok;
}

bool GtkChooseColor(void* context, uint32_t* color) {
  GtkShell* shell = ShellOf(context);
  GtkWidget* dialog = gtk_color_chooser_dialog_new("Background Colour", Parent(shell));
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
  const GdkRGBA start = GdkColorOfColorRef(*color);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &start);
  const bool ok = RunDialog(dialog) == GTK_RESPONSE_OK;
  if (ok) {
    GdkRGBA chosen;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &chosen);
    *color = ColorRefOfGdkColor(chosen);
  }
  gtk_widget_destroy(dialog);
  return ok;
}

// The family the desktop draws a face name with ("Liberation Sans" for
// "Arial" where only the Liberation fonts are installed): the chooser
// lists installed families only, and shows the current font selected
// only under its own name.
std::string InstalledFamilyOf(const std::string& name) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* wanted = pango_font_description_new();
  pango_font_description_set_family(wanted, name.empty() ? "Arial" : name.c_str());
  pango_font_description_set_size(wanted, 11 * PANGO_SCALE);
  std::string family = name;
  if (PangoFont* loaded = pango_font_map_load_font(map, context, wanted)) {
    PangoFontDescription* described = pango_font_describe(loaded);
    const char* actual = pango_font_description_get_family(described);
    if (actual != nullptr && actual[0] != '\0') family = actual;
    pango_font_description_free(described);
    g_object_unref(loaded);
  }
  pango_font_description_free(wanted);
  g_object_unref(context);
  return family;
}

bool GtkChooseFont(void* context, UiFont* font) {
  GtkShell* shell = ShellOf(context);
  GtkWidget* dialog = gtk_font_chooser_dialog_new("Figure Font", Parent(shell));
  UiFont shown = *font;
  shown.name = InstalledFamilyOf(font->name);
  gtk_font_chooser_set_font(GTK_FONT_CHOOSER(dialog), FontDescriptionOfUiFont(shown).c_str());
  bool ok = RunDialog(dialog) == GTK_RESPONSE_OK;
  if (ok) {
    gchar* chosen = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(dialog));
    ok = UiFontOfFontDescription(chosen, font);
    g_free(chosen);
  }
  gtk_widget_destroy(dialog);
  return ok;
}

gboolean IsExecutableFile(const GtkFileFilterInfo* info, gpointer data) {
  (void)data;
  return info->filename != nullptr && g_file_test(info->filename, G_FILE_TEST_IS_REGULAR) &&
         g_file_test(info->filename, G_FILE_TEST_IS_EXECUTABLE);
}

void AddFilters(GtkFileChooser* chooser, const UiFileRequest* request) {
  if (request->executablesOnly) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Programs");
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, &IsExecutableFile, nullptr,
                               nullptr);
    gtk_file_chooser_add_filter(chooser, filter);
  }
  for (int32_t i = 0; request->filters != nullptr && i < request->filterCount; ++i) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request->filters[i].description.c_str());
    for (const std::string& pattern : SplitFilterPatterns(request->filters[i].patterns)) {
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

bool RunFileChooser(GtkShell* shell, const UiFileRequest* request, std::string* path, bool save) {
  const char* title = !request->title.empty() ? request->title.c_str() : save ? "Save" : "Open";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title, Parent(shell), save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // The chooser opens on the current folder: its list of recent files
  // (where it opens otherwise) turns typing into a search whose model GTK
  // leaves unset.
  gchar* folder = g_get_current_dir();
  gtk_file_chooser_set_current_folder(chooser, folder);
  g_free(folder);
  AddFilters(chooser, request);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, request->confirmOverwrite);
    if (!request->initialName.empty()) {
      const std::string& name = request->initialName;
      if (name.find('/') != std::string::npos) {
        gtk_file_chooser_set_filename(chooser, name.c_str());
        gchar* base = g_path_get_basename(name.c_str());
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(base);
      } else {
        gtk_file_chooser_set_current_name(chooser, name.c_str());
      }
    }
  }
  bool ok = RunDialog(dialog) == GTK_RESPONSE_ACCEPT;
  if (ok) {
    gchar* chosen = gtk_file_chooser_get_filename(chooser);
    ok = chosen != nullptr;
    // An open dialog answers only files that exist.
    if (ok && !save && request->mustExist && !g_file_test(chosen, G_FILE_TEST_EXISTS)) ok = false;
    if (ok) *path = chosen;
    g_free(chosen);
  }
  gtk_widget_destroy(dialog);
  return ok;
}

bool GtkChooseOpenFile(void* context, const UiFileRequest* request, std::string* path) {
  return RunFileChooser(ShellOf(context), request, path, false);
}
bool GtkChooseSaveFile(void* context, const UiFileRequest* request, std::string* path) {
  return RunFileChooser(ShellOf(context), request, path, true);
}

// --- clipboard ---

GtkClipboard* Clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

void GtkSetClipboardText(void* context, const char* text, size_t length) {
  GtkShell* shell = ShellOf(context);
  shell->clipboardText.assign(text != nullptr ? text : "", text != nullptr ? length : 0);
  shell->clipboardHasText = true;
  gtk_clipboard_set_text(Clipboard(), shell->clipboardText.data(),
                         static_cast<gint>(shell->clipboardText.size()));
  gtk_clipboard_store(Clipboard());
}

bool GtkGetClipboardText(void* context, std::string* text) {
  GtkShell* shell = ShellOf(context);
  if (!shell->clipboardHasText) return false;
  *text = shell->clipboardText;
  return true;
}

constexpr const char* kSvgTarget = "image/svg+xml";
constexpr const char* kPngTarget = "image/png";

void ProvideFigure(GtkClipboard* clipboard, GtkSelectionData* selection, guint info, gpointer data) {
  (void)clipboard;
  const GtkShell* shell = static_cast<const GtkShell*>(data);
  const std::string& bytes = info == 0 ? shell->figureSvg : shell->figurePng;
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

void ForgetFigure(GtkClipboard* clipboard, gpointer data) {
  (void)clipboard;
  (void)data;  // the bytes stay until the next copy replaces them
}

void GtkSetClipboardFigure(void* context, const std::string* svg, const std::string* png) {
  GtkShell* shell = ShellOf(context);
  shell->figureSvg = svg != nullptr ? *svg : std::string();
  shell->figurePng = png != nullptr ? *png : std::string();
  GtkTargetEntry targets[2] = {{const_cast<gchar*>(kSvgTarget), 0, 0},
                               {const_cast<gchar*>(kPngTarget), 0, 1}};
  gtk_clipboard_set_with_data(Clipboard(), targets, 2, &ProvideFigure, &ForgetFigure, shell);
  gtk_clipboard_set_can_store(Clipboard(), targets, 2);
  shell->clipboardHasText = false;
  shell->clipboardText.clear();
}

void ReceiveClipboardText(GtkClipboard* clipboard, const gchar* text, gpointer data) {
  (void)clipboard;
  GtkShell* shell = static_cast<GtkShell*>(data);
  shell->clipboardHasText = text != nullptr;
  shell->clipboardText.clear();
  // Line ends become LF; CR LF from other programs is accepted.
  for (const gchar* p = text; p != nullptr && *p != 0; ++p) {
    if (p[0] == '\r' && p[1] == '\n') continue;
    shell->clipboardText.push_back(*p);
  }
}

void OnClipboardOwnerChange(GtkClipboard* clipboard, GdkEvent* event, gpointer data) {
  (void)event;
  gtk_clipboard_request_text(clipboard, &ReceiveClipboardText, data);
}

// --- cursor, timers, view, frame ---

void GtkSetCursorKind(void* context, int32_t kind) { SetViewCursorKind(&ShellOf(context)->view, kind); }

gboolean TimerTick(gpointer data) {
  auto* slot = static_cast<GtkTimerSlot*>(data);
  // No tick inside a dialog's nested loop or while a handler runs; a tick
  // runs handlers itself (idle handlers, pending execution).
  if (!GtkShellBusy() && slot->fn != nullptr) {
    GtkHandlerRunScope run;
    slot->ticking = true;
    slot->fn(slot->data);
    slot->ticking = false;
  }
  // A tick that found nothing to do rests the timer (GtkPauseTimer).
  if (!slot->paused) return G_SOURCE_CONTINUE;
  slot->source = 0;
  return G_SOURCE_REMOVE;
}

void GtkStopTimer(void* context, int32_t timer) {
  if (timer < 0 || timer > 1) return;
  GtkTimerSlot& slot = ShellOf(context)->timers[timer];
  if (slot.source != 0) g_source_remove(slot.source);
  slot = GtkTimerSlot{};
}

void GtkStartTimer(void* context, int32_t timer, int32_t periodMs, UiTimerFn fn, void* data) {
  if (timer < 0 || timer > 1 || fn == nullptr) return;
  GtkStopTimer(context, timer);
  GtkTimerSlot& slot = ShellOf(context)->timers[timer];
  slot.fn = fn;
  slot.data = data;
  slot.periodMs = static_cast<guint>(periodMs > 0 ? periodMs : 1);
  slot.source = g_timeout_add(slot.periodMs, &TimerTick, &slot);
}

// The timer rests until WakeGtkTimers: its source goes (at the end of the
// tick that asks).
void GtkPauseTimer(void* context, int32_t timer) {
  if (timer < 0 || timer > 1) return;
  GtkTimerSlot& slot = ShellOf(context)->timers[timer];
  if (slot.fn == nullptr || slot.paused) return;
  slot.paused = true;
  if (!slot.ticking && slot.source != 0) {
    g_source_remove(slot.source);
    slot.source = 0;
  }
}

void GtkRequestRepaint(void* context) { RequestViewRepaint(&ShellOf(context)->view); }

// Reduces a requested view size to what the screen shows whole: the work
// area of the window's monitor less the frame around the view; says so on
// standard error when it does.
void ClampViewToScreen(GtkShell* shell, int extraWidth, int extraHeight, int32_t* width,
                       int32_t* height) {
  GdkDisplay* display = gtk_widget_get_display(shell->window);
  GdkWindow* window = gtk_widget_get_window(shell->window);
  GdkMonitor* monitor = window != nullptr ? gdk_display_get_monitor_at_window(display, window)
                                          : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const int32_t widest = area.width - extraWidth > 1 ? area.width - extraWidth : 1;
  const int32_t highest = area.height - extraHeight > 1 ? area.height - extraHeight : 1;
  if (*width <= widest && *height <= highest) return;
  std::fprintf(stderr, "%s: the view size %dx%d is reduced to %dx%d, the screen's\n",
               shell->program.c_str(), static_cast<int>(*width), static_cast<int>(*height),
               static_cast<int>(*width < widest ? *width : widest),
               static_cast<int>(*height < highest ? *height : highest));
  if (*width > widest) *width = widest;
  if (*height > highest) *height = highest;
}

bool GtkSetViewSize(void* context, int32_t width, int32_t height) {
  GtkShell* shell = ShellOf(context);
  if (shell->view.area == nullptr || width <= 0 || height <= 0) return false;
  const bool realized = gtk_widget_get_realized(shell->view.area);
  int windowWidth = 0, windowHeight = 0;
  gtk_window_get_size(Parent(shell), &windowWidth, &windowHeight);
  // What the frame around the view takes (not known before it is shown).
  const int extraWidth =
      realized ? windowWidth - gtk_widget_get_allocated_width(shell->view.area) : 0;
  const int extraHeight =
      realized ? windowHeight - gtk_widget_get_allocated_height(shell->view.area) : 0;
  ClampViewToScreen(shell, extraWidth, extraHeight, &width, &height);
  shell->pendingViewWidth = width;
  shell->pendingViewHeight = height;
  shell->pendingAllocations = 3;
  if (!realized) {
    // Before the window is shown the area asks for the size; the frame
    // lifts the request once it is on the screen.
    gtk_widget_set_size_request(shell->view.area, width, height);
    return true;
  }
  gtk_window_resize(Parent(shell), width + extraWidth, height + extraHeight);
  return true;
}

bool GtkGetViewSize(void* context, int32_t* width, int32_t* height) {
  GtkShell* shell = ShellOf(context);
  if (shell->view.area == nullptr) return false;
  if (shell->pendingViewWidth > 0) {
    *width = shell->pendingViewWidth;
    *height = shell->pendingViewHeight;
  } else if (gtk_widget_get_realized(shell->view.area)) {
    *width = gtk_widget_get_allocated_width(shell->view.area);
    *height = gtk_widget_get_allocated_height(shell->view.area);
  } else {
    return false;  // not on the screen yet: the view has no size of its own
  }
  return true;
}

void ForgetPendingViewSize(GtkWidget* area, GdkRectangle* allocation, gpointer data) {
  (void)area;
  auto* shell = static_cast<GtkShell*>(data);
  // The asked size, or a few allocations later whatever the window system
  // gave (it may hold the window to other bounds).
  const bool given = allocation->width == shell->pendingViewWidth &&
                     allocation->height == shell->pendingViewHeight;
  if (given || --shell->pendingAllocations <= 0) {
    shell->pendingViewWidth = shell->pendingViewHeight = 0;
    shell->pendingAllocations = 0;
  }
}

void GtkSetTitle(void* context, const char* title) {
  gtk_window_set_title(Parent(ShellOf(context)), title != nullptr ? title : "");
}

void GtkSetFrameOptions(void* context, bool showToolbar, bool resizable) {
  (void)showToolbar;  // the GTK frame has no toolbar
  gtk_window_set_resizable(Parent(ShellOf(context)), resizable);
}

void GtkSetStatusText(void* context, const char* text) {
  GtkShell* shell = ShellOf(context);
  if (shell->statusText != nullptr) gtk_label_set_text(GTK_LABEL(shell->statusText), text != nullptr ? text : "");
}

// --- a handler that runs long ---
//
// The interpreter runs on the GUI thread, so while a handler runs the main
// loop does not. The progress reports and break-key tests it makes come
// here, and once the run has lasted a moment the window is kept alive: the
// busy cursor is shown, and the window's events are dispatched (the menu
// just chosen goes away, the progress pane and uncovered parts are
// painted). Input is not given to the windows meanwhile: Escape, Ctrl+C and
// Ctrl+Break (Pause) ask the handler to stop; a close request (the
// window's close button, Ctrl+Q) stops it too and is kept; every other
// key or click is kept as well and given back once the run has ended, in
// its order (the close then ends the program).

GtkShell* gRunShell = nullptr;   // the shell whose window shows a run's feedback
bool gBusyCursorShown = false;
bool gBreakRequested = false;

GQueue gHeldInput = G_QUEUE_INIT;  // copies of the input held during a run

// A run shorter than this shows no feedback and holds no input.
constexpr gint64 kFeedbackDelayUs = 300000;
// Input held beyond this many events is dropped.
constexpr guint kMaximumHeldInput = 1000;

bool IsBreakKeyEvent(const GdkEventKey* key) {
  const bool ctrl = (key->state & GDK_CONTROL_MASK) != 0;
  switch (key->keyval) {
    case GDK_KEY_Escape: return true;
    case GDK_KEY_Pause:
    case GDK_KEY_Break: return ctrl;
    case GDK_KEY_c:
    case GDK_KEY_C: return ctrl;
    default: return false;
  }
}

bool IsUserInput(GdkEventType type) {
  switch (type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
    case GDK_DELETE:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_DRAG_ENTER:
    case GDK_DRAG_LEAVE:
    case GDK_DRAG_MOTION:
    case GDK_DROP_START:
      return true;
    default:
      return false;
  }
}

bool IsCloseRequest(const GdkEvent* event) {
  if (event->type == GDK_DELETE) return true;
  return event->type == GDK_KEY_PRESS && (event->key.state & GDK_CONTROL_MASK) != 0 &&
         (event->key.keyval == GDK_KEY_q || event->key.keyval == GDK_KEY_Q);
}

void DispatchOutsideInput(GdkEvent* event, gpointer data) {
  (void)data;
  if (event->type == GDK_KEY_PRESS && IsBreakKeyEvent(&event->key)) {
    gBreakRequested = true;
    return;
  }
  if (IsCloseRequest(event)) {
    gBreakRequested = true;
    gClosingAfterRun = true;
  }
  if (!IsUserInput(event->type)) {
    gtk_main_do_event(event);
    return;
  }
  // A break key's release goes with its press.
  if (event->type == GDK_KEY_RELEASE && IsBreakKeyEvent(&event->key)) return;
  if (g_queue_get_length(&gHeldInput) < kMaximumHeldInput) {
    g_queue_push_tail(&gHeldInput, gdk_event_copy(event));
  }
}

// The input held during the run goes back to the event queue, for the main
// loop to dispatch after the run.
void GiveBackHeldInput() {
  while (GdkEvent* event = static_cast<GdkEvent*>(g_queue_pop_head(&gHeldInput))) {
    gdk_event_put(event);
    gdk_event_free(event);
  }
}

// GTK's own dispatch, as gtk_init installs it; every event wakes the
// timers that rest.
void DispatchEveryEvent(GdkEvent* event, gpointer data) {
  (void)data;
  if (gRunShell != nullptr) WakeGtkTimers(gRunShell);
  gtk_main_do_event(event);
}

void SetWindowCursor(GtkWidget* widget, const char* name) {
  GdkWindow* window = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
  if (window == nullptr) return;
  GdkDisplay* display = gdk_window_get_display(window);
  GdkCursor* cursor = name != nullptr ? gdk_cursor_new_from_name(display, name) : nullptr;
  gdk_window_set_cursor(window, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
}

// The outermost run ended: a break request left over belongs to it, and
// the cursors the run replaced come back.
void EndRunFeedback() {
  gBreakRequested = false;
  gClosingAfterRun = false;
  GiveBackHeldInput();
  if (gRunShell == nullptr || !gBusyCursorShown) return;
  gBusyCursorShown = false;
  SetWindowCursor(gRunShell->window, nullptr);
  gRunShell->view.cursorKind = -1;
  SetViewCursorKind(&gRunShell->view, 0);
}

// At most this many sources are dispatched per call, so that a flood of
// events cannot hold the handler up.
constexpr int kMaximumDispatches = 200;

void KeepWindowAlive(GtkShell* shell) {
  if (!GtkHandlerRunning() || GtkDispatchingInsideRun() || shell->window == nullptr ||
      !gtk_widget_get_realized(shell->window) ||
      g_get_monotonic_time() - GtkHandlerRunStartedAt() < kFeedbackDelayUs) {
    return;
  }
  gRunShell = shell;
  if (!gBusyCursorShown) {
    gBusyCursorShown = true;
    SetWindowCursor(shell->window, "wait");
    SetWindowCursor(shell->view.area, "wait");
  }
  GtkInsideRunScope inside;
  gdk_event_handler_set(&DispatchOutsideInput, nullptr, nullptr);
  for (int k = 0; k < kMaximumDispatches && g_main_context_pending(nullptr); ++k) {
    g_main_context_iteration(nullptr, FALSE);
  }
  gdk_event_handler_set(&DispatchEveryEvent, nullptr, nullptr);
}

void GtkSetProgressText(void* context, const char* text) {
  GtkShell* shell = ShellOf(context);
  if (shell->progressText == nullptr) return;
  const char* shown = text != nullptr ? text : "";
  if (std::strcmp(gtk_label_get_text(GTK_LABEL(shell->progressText)), shown) == 0) return;
  gtk_label_set_text(GTK_LABEL(shell->progressText), shown);
  KeepWindowAlive(shell);
}

void GtkMenusChanged(void* context) {
  GtkShell* shell = ShellOf(context);
  if (shell->rebuildMenus != nullptr) shell->rebuildMenus(shell);
}

// --- printing ---
//
// A break (SIGINT, or the window's break keys) while a page is made stops
// it: a page whose handlers it halted, or whose painting it cut short, is
// neither written nor printed, and the old file stays as it was. The
// window goes on, as after a halted handler; no message box follows.

bool GtkTestBreakKey(void* context);

// The stop test of a page's painting and writing, which runs no handler
// and so has no handler's break test around it.
struct PageBreak {
  GtkShell* shell;
  bool seen;  // the page saw the break first: no handler has said so
};

Status AskPageBreak(void* data) {
  auto* stop = static_cast<PageBreak*>(data);
  // Both are asked, so that neither is left for a later test.
  const bool signalled = FrameworkBreakTest(nullptr);
  const bool pressed = GtkTestBreakKey(stop->shell);
  if (!signalled && !pressed) return kOk;
  stop->seen = true;
  return kCtlHalted;
}

// A page that the break stopped while it was painted: said on standard
// error, as a halted handler says it.
void TellPageBreak(const PageBreak& stop) {
  if (!stop.seen) return;
  std::fflush(stdout);
  std::fputs("Execution halted\n", stderr);
}

// A page's fit lays the window out for the page: the view follows its own
// size again before anything else is shown, or a paint of the view while
// a message box waits would draw the page's layout.
void FollowViewAfterPage(GtkShell* shell) {
  const KXViewDocument& document = shell->view.document;
  if (document.followSize == nullptr || shell->view.area == nullptr) return;
  const int width = gtk_widget_get_allocated_width(shell->view.area);
  const int height = gtk_widget_get_allocated_height(shell->view.area);
  if (width > 1 && height > 1) document.followSize(document.data, width, height);
}

struct PrintJob {
  GtkShell* shell = nullptr;
  const UiPrintRequest* page = nullptr;
  Status status = kOk;
};

// The page's size is known once the operation begins: the figure is fitted
// to it there (its handlers run), before any page is drawn.
void BeginPrintJob(GtkPrintOperation* operation, GtkPrintContext* context, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  const UiPrintRequest* page = job->page;
  if (page->fit == nullptr) return;
  job->status = page->fit(page->data, gtk_print_context_get_width(context),
                          gtk_print_context_get_height(context));
  if (job->status == kCtlHalted) gtk_print_operation_cancel(operation);
}

// The page as it was fitted: painting runs no handler.
void DrawPrintPage(GtkPrintOperation* operation, GtkPrintContext* context, gint number,
                   gpointer data) {
  (void)number;
  auto* job = static_cast<PrintJob*>(data);
  PageBreak stop{job->shell, false};
  job->status = RunWithStopTest(&AskPageBreak, &stop, [&]() {
    return job->page->paint(job->page->data, gtk_print_context_get_cairo_context(context),
                            gtk_print_context_get_width(context),
                            gtk_print_context_get_height(context));
  });
  TellPageBreak(stop);
  if (job->status == kCtlHalted) gtk_print_operation_cancel(operation);
}

// A print that failed, where the user is: a message box naming the file
// or the printer and the cause, and the same line on standard error.
void ShowPrintFailure(GtkShell* shell, const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", shell->program.c_str(), text.c_str());
  GtkMessageBox(shell, "Print", text.c_str(), kUiMessageError);
}

// The cause of a page that could not be written to the file.
std::string PageFileFailure(const std::string& path, Status status, int error) {
  if (error != 0) return path + WriteFailureText(error);
  return path + ": cannot be written: " +
         (status == kDrawCannotWrite ? "the page cannot be made" : "the page cannot be drawn");
}

// One page through a print operation, with no dialog: to the printer the
// settings name (with the page setup chosen), or shown by the desktop's
// previewer. 0, the page's status, or kDrawCannotWrite with the toolkit's
// message in *message.
Status RunPrintOperation(GtkShell* shell, GtkPrintOperationAction action,
                         GtkPrintSettings* settings, GtkPageSetup* setup,
                         const UiPrintRequest* page, std::string* message) {
  PrintJob job{shell, page, kOk};
  GtkPrintOperation* operation = gtk_print_operation_new();
  gtk_print_operation_set_n_pages(operation, 1);
  gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
  const gchar* title = gtk_window_get_title(Parent(shell));
  gtk_print_operation_set_job_name(operation, title != nullptr && title[0] != 0 ? title : "Kestrix");
  if (settings != nullptr) gtk_print_operation_set_print_settings(operation, settings);
  if (setup != nullptr) gtk_print_operation_set_default_page_setup(operation, setup);
  g_signal_connect(operation, "begin-print", G_CALLBACK(BeginPrintJob), &job);
  g_signal_connect(operation, "draw-page", G_CALLBACK(DrawPrintPage), &job);
  GError* error = nullptr;
  GtkPrintOperationResult result;
  {
    GtkBusyScope busy;
    result = gtk_print_operation_run(operation, action, Parent(shell), &error);
  }
  FollowViewAfterPage(shell);
  Status status = job.status;
  if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
    status = kDrawCannotWrite;
    *message = error != nullptr && error->message != nullptr ? error->message : "the job failed";
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(operation);
  return status;
}

// The page as a page setup lays it out: the paper, and the part within
// its margins that the figure fills (as a print operation gives it).
PageGeometry GeometryOfSetup(GtkPageSetup* setup) {
  PageGeometry page;
  page.paperWidth = gtk_page_setup_get_paper_width(setup, GTK_UNIT_POINTS);
  page.paperHeight = gtk_page_setup_get_paper_height(setup, GTK_UNIT_POINTS);
  page.left = gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS);
  page.top = gtk_page_setup_get_top_margin(setup, GTK_UNIT_POINTS);
  page.width = gtk_page_setup_get_page_width(setup, GTK_UNIT_POINTS);
  page.height = gtk_page_setup_get_page_height(setup, GTK_UNIT_POINTS);
  return page;
}

// The page written to a file by the runtime: whole, or not at all with
// the old file kept and the failure shown (a break is no failure).
Status WritePageOrTell(GtkShell* shell, const std::string& path, PageFormat format,
                       GtkPageSetup* setup, const UiPrintRequest* page) {
  int error = 0;
  PageBreak stop{shell, false};
  const PageStopTest test{&AskPageBreak, &stop};
  const Status status = WritePageFile(path, format, GeometryOfSetup(setup), *page, &error, &test);
  FollowViewAfterPage(shell);
  TellPageBreak(stop);
  if (status != 0 && status != kCtlHalted) {
    ShowPrintFailure(shell, PageFileFailure(path, status, error));
  }
  return status;
}

// File > Print: the print dialog, then the page to the chosen printer. The
// toolkit's own file printer ("Print to File") would write over the old
// file in place: its file is written by the runtime instead. The page
// setup of File > Print Setup and the settings of the last print are used,
// and the settings chosen are kept.
Status GtkPrintPage(void* context, const UiPrintRequest* page) {
  GtkShell* shell = ShellOf(context);
  if (page == nullptr || page->paint == nullptr) return kOk;
  GtkWidget* dialog = gtk_print_unix_dialog_new("Print", Parent(shell));
  GtkPrintUnixDialog* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_embed_page_setup(chooser, TRUE);
  if (shell->printSettings != nullptr)
    gtk_print_unix_dialog_set_settings(chooser, shell->printSettings);
  if (shell->pageSetup != nullptr) gtk_print_unix_dialog_set_page_setup(chooser, shell->pageSetup);
  if (RunDialog(dialog) != GTK_RESPONSE_OK) {
    gtk_widget_destroy(dialog);
    return kOk;
  }
  GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(chooser);
  const std::string printerName = printer != nullptr ? gtk_printer_get_name(printer) : "";
  GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(chooser);
  GtkPageSetup* setup = GTK_PAGE_SETUP(g_object_ref(gtk_print_unix_dialog_get_page_setup(chooser)));
  const gchar* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
  gchar* file = printer != nullptr && gtk_printer_is_virtual(printer) && uri != nullptr
                    ? g_filename_from_uri(uri, nullptr, nullptr)
                    : nullptr;
  gtk_widget_destroy(dialog);
  if (shell->printSettings != nullptr) g_object_unref(shell->printSettings);
  shell->printSettings = GTK_PRINT_SETTINGS(g_object_ref(settings));
  Status status = kOk;
  if (file != nullptr) {
    const gchar* format = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
    status = WritePageOrTell(shell, file, PageFormatOfName(format != nullptr ? format : ""), setup,
                             page);
  } else {
    std::string message;
    status =
        RunPrintOperation(shell, GTK_PRINT_OPERATION_ACTION_PRINT, settings, setup, page, &message);
    if (status != 0 && status != kCtlHalted) {
      ShowPrintFailure(shell, printerName + ": cannot be printed: " +
                                  (message.empty() ? "the page cannot be drawn" : message));
    }
  }
  g_free(file);
  g_object_unref(setup);
  g_object_unref(settings);
  return status;
}

bool GtkRunPageSetup(void* context) {
  GtkShell* shell = ShellOf(context);
  if (shell->printSettings == nullptr) shell->printSettings = gtk_print_settings_new();
  if (gEndingOnBreak) return false;
  GtkPageSetup* chosen = nullptr;
  {
    DialogWait wait;
    // Cancel answers the setup it was given (a copy): nothing to tell apart.
    chosen = gtk_print_run_page_setup_dialog(Parent(shell), shell->pageSetup, shell->printSettings);
  }
  if (chosen == nullptr) return false;
  if (shell->pageSetup != nullptr) g_object_unref(shell->pageSetup);
  shell->pageSetup = chosen;
  return true;
}

// The program GTK starts to show a preview: the first word of the
// desktop's preview command; empty when none is set or it is not
// installed.
std::string InstalledPreviewer() {
  gchar* command = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-print-preview-command", &command, nullptr);
  std::string found;
  gchar** argv = nullptr;
  if (command != nullptr && g_shell_parse_argv(command, nullptr, &argv, nullptr) && argv[0] != nullptr) {
    gchar* path = g_find_program_in_path(argv[0]);
    if (path != nullptr) found = path;
    g_free(path);
  }
  g_strfreev(argv);
  g_free(command);
  return found;
}

// Without a previewer GTK could only report that it failed to start one:
// the page is written as a PDF in the cache folder (whole, as every file)
// and opened with the desktop's viewer, and the user is told where it is.
Status GtkPrintPreview(void* context, const UiPrintRequest* page) {
  GtkShell* shell = ShellOf(context);
  if (page == nullptr || page->paint == nullptr) return kOk;
  if (!InstalledPreviewer().empty()) {
    std::string message;
    const Status status = RunPrintOperation(shell, GTK_PRINT_OPERATION_ACTION_PREVIEW,
                                            shell->printSettings, shell->pageSetup, page, &message);
    if (status != 0 && !message.empty()) ShowPrintFailure(shell, "Print Preview: " + message);
    return status;
  }
  gchar* folder = g_build_filename(g_get_user_cache_dir(), "kestrix", nullptr);
  g_mkdir_with_parents(folder, 0700);
  gchar* path = g_build_filename(folder, "preview.pdf", nullptr);
  g_free(folder);
  GtkPageSetup* setup = shell->pageSetup != nullptr ? GTK_PAGE_SETUP(g_object_ref(shell->pageSetup))
                                                    : gtk_page_setup_new();
  const Status status = WritePageOrTell(shell, path, PageFormat::kPdf, setup, page);
  g_object_unref(setup);
  if (status == 0) {
    gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
    const bool opened = uri != nullptr && StartUrlOpener(uri);
    g_free(uri);
    const std::string text =
        std::string("No print previewer is installed; the page was written to ") + path +
        (opened ? " and opened with the desktop's viewer." : ".");
    GtkMessageBox(shell, "Print Preview", text.c_str(), kUiMessageOk);
  }
  g_free(path);
  return status;
}

// --- desktop ---

bool GtkOpenUri(void* context, const char* uri) {
  (void)context;
  return uri != nullptr && uri[0] != 0 && StartUrlOpener(uri);
}

void GtkQuit(void* context) {
  GtkShell* shell = ShellOf(context);
  shell->quitRequested = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

bool DialogWaiting() { return gDialogsWaiting > 0; }

void EndDialogsOnBreak() {
  gEndingOnBreak = true;
  // A handler that opened a dialog stops at its next break test.
  gBreakRequested = true;
  // Every modal dialog shown is cancelled: the runtime's own and those
  // that the toolkit's dialogs open from theirs (the question whether to
  // replace a file), whose loops run inside the runtime's.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) g_object_ref(w->data);
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWidget* window = GTK_WIDGET(w->data);
    if (GTK_IS_DIALOG(window) && gtk_widget_get_visible(window) &&
        gtk_window_get_modal(GTK_WINDOW(window))) {
      gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
    }
  }
  g_list_free_full(windows, g_object_unref);
}

namespace {

// Looked at no more often than every 50 ms: while a handler runs, the
// window's events are dispatched first (Escape, Ctrl+C and Ctrl+Pause
// among them are break requests); then Ctrl+Pause held down on X11.
bool GtkTestBreakKey(void* context) {
  static gint64 lastPoll = 0;
  const gint64 now = g_get_monotonic_time();
  if (now - lastPoll < 50000) return false;
  lastPoll = now;
  KeepWindowAlive(ShellOf(context));
  if (gBreakRequested) {
    gBreakRequested = false;
    return true;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  char keys[32];
  XQueryKeymap(x, keys);
  auto down = [&](KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(x, symbol);
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
  };
  return down(XK_Pause) && (down(XK_Control_L) || down(XK_Control_R));
}

// --- text windows, About ---

EditWin* TextWindow(GtkShell* shell, int32_t which) {
  if (which != kUiTextWindowVersion && which != kUiTextWindowHelp) return nullptr;
  return &shell->textWindows[which];
}

void GtkShowTextWindow(void* context, int32_t which, const char* caption, const char* markup) {
  GtkShell* shell = ShellOf(context);
  EditWin* win = TextWindow(shell, which);
  if (win == nullptr) return;
  if (win->window == nullptr) {
    CreateEditWin(win, Parent(shell), which == kUiTextWindowVersion ? "About KX File" : "KX File Help");
  }
  ShowEditWin(win, caption != nullptr ? caption : "", markup != nullptr ? markup : "");
}

void GtkHideTextWindow(void* context, int32_t which) {
  EditWin* win = TextWindow(ShellOf(context), which);
  if (win != nullptr) HideEditWin(win);
}

bool GtkTextWindowExists(void* context, int32_t which) {
  EditWin* win = TextWindow(ShellOf(context), which);
  return win != nullptr && win->window != nullptr;
}

void GtkShowAboutBox(void* context, const char* heading, const char* body, const char* footer) {
  ShowAboutBox(Parent(ShellOf(context)), heading, body, footer);
}

}  // namespace

GdkRGBA GdkColorOfColorRef(uint32_t color) {
  return GdkRGBA{(color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                 ((color >> 16) & 0xFF) / 255.0, 1.0};
}

uint32_t ColorRefOfGdkColor(const GdkRGBA& color) {
  auto byte = [](double v) {
    const double scaled = std::round(std::fmin(std::fmax(v, 0.0), 1.0) * 255.0);
    return static_cast<uint32_t>(scaled);  // within 0 .. 255 after the clamp
  };
  return byte(color.red) | (byte(color.green) << 8) | (byte(color.blue) << 16);
}

std::string FontDescriptionOfUiFont(const UiFont& font) {
  const int32_t points = font.height < 0 ? -font.height : font.height;
  return (font.name.empty() ? std::string("Arial") : font.name) + (font.bold ? " Bold" : "") +
         (font.italic ? " Italic" : "") + " " + std::to_string(points > 0 ? points : 9);
}

bool UiFontOfFontDescription(const char* description, UiFont* font) {
  if (description == nullptr) return false;
  PangoFontDescription* parsed = pango_font_description_from_string(description);
  const char* family = pango_font_description_get_family(parsed);
  const gint size = pango_font_description_get_size(parsed);
  bool ok = family != nullptr && family[0] != 0 && size > 0;
  if (ok) {
    font->name = family;
    // Points to a negative whole height; at least one point.
    const double points = std::round(static_cast<double>(size) / PANGO_SCALE);
    font->height = -static_cast<int32_t>(points < 1 ? 1 : points > 1000 ? 1000 : points);
    font->bold = pango_font_description_get_weight(parsed) > PANGO_WEIGHT_NORMAL;
    font->italic = pango_font_description_get_style(parsed) != PANGO_STYLE_NORMAL;
  }
  pango_font_description_free(parsed);
  return ok;
}

std::vector<std::string> SplitFilterPatterns(const std::string& patterns) {
  return SplitNonEmpty(patterns, ";");
}

void FillGtkUiLayer(GtkShell* shell, UiLayer* layer) {
  *layer = UiLayer{};
  layer->context = shell;
  layer->messageBox = &GtkMessageBox;
  layer->inputText = &GtkInputText;
  layer->chooseColor = &GtkChooseColor;
  layer->chooseFont = &GtkChooseFont;
  layer->chooseOpenFile = &GtkChooseOpenFile;
  layer->chooseSaveFile = &GtkChooseSaveFile;
  layer->setClipboardText = &GtkSetClipboardText;
  layer->getClipboardText = &GtkGetClipboardText;
  layer->setClipboardFigure = &GtkSetClipboardFigure;
  layer->setCursorKind = &GtkSetCursorKind;
  layer->startTimer = &GtkStartTimer;
  layer->stopTimer = &GtkStopTimer;
  layer->pauseTimer = &GtkPauseTimer;
  layer->requestRepaint = &GtkRequestRepaint;
  // A paint now is the next frame's, as every request.
  layer->repaintNow = &GtkRequestRepaint;
  layer->setViewSize = &GtkSetViewSize;
  layer->getViewSize = &GtkGetViewSize;
  layer->setTitle = &GtkSetTitle;
  layer->setFrameOptions = &GtkSetFrameOptions;
  layer->setStatusText = &GtkSetStatusText;
  layer->setProgressText = &GtkSetProgressText;
  layer->menusChanged = &GtkMenusChanged;
  layer->printPage = &GtkPrintPage;
  layer->pageSetup = &GtkRunPageSetup;
  layer->printPreview = &GtkPrintPreview;
  layer->openUri = &GtkOpenUri;
  layer->quit = &GtkQuit;
  layer->testBreakKey = &GtkTestBreakKey;
  layer->showTextWindow = &GtkShowTextWindow;
  layer->hideTextWindow = &GtkHideTextWindow;
  layer->textWindowExists = &GtkTextWindowExists;
  layer->showAboutBox = &GtkShowAboutBox;
}

void KeepWindowAliveDuringRuns(GtkShell* shell) {
  gRunShell = shell;
  SetHandlerRunEndedHook(&EndRunFeedback);
  gdk_event_handler_set(&DispatchEveryEvent, nullptr, nullptr);
}

void WakeGtkTimers(GtkShell* shell) {
  for (GtkTimerSlot& slot : shell->timers) {
    if (!slot.paused) continue;
    slot.paused = false;
    // A tick under way (a dialog of its handler) keeps its source.
    if (slot.source == 0) slot.source = g_timeout_add(slot.periodMs, &TimerTick, &slot);
  }
  if (shell->wakeToolStates != nullptr) shell->wakeToolStates(shell);
}

void FollowViewAllocation(GtkShell* shell) {
  g_signal_connect(shell->view.area, "size-allocate", G_CALLBACK(ForgetPendingViewSize), shell);
}

void WatchGtkClipboard(GtkShell* shell) {
  g_signal_connect(Clipboard(), "owner-change", G_CALLBACK(OnClipboardOwnerChange), shell);
  gtk_clipboard_request_text(Clipboard(), &ReceiveClipboardText, shell);
}

void ReleaseGtkUiLayer(GtkShell* shell) {
  for (int32_t i = 0; i < 2; ++i) GtkStopTimer(shell, i);
  if (shell->toolStateSource != 0) g_source_remove(shell->toolStateSource);
  shell->toolStateSource = 0;
  SetHandlerRunEndedHook(nullptr);
  if (gRunShell == shell) gRunShell = nullptr;
  while (GdkEvent* event = static_cast<GdkEvent*>(g_queue_pop_head(&gHeldInput))) {
    gdk_event_free(event);
  }
  if (shell->printSettings != nullptr) g_object_unref(shell->printSettings);
  shell->printSettings = nullptr;
  if (shell->pageSetup != nullptr) g_object_unref(shell->pageSetup);
  shell->pageSetup = nullptr;
  g_signal_handlers_disconnect_by_data(Clipboard(), shell);
}

}  // namespace kx
