// The platform layer of the runtime program: everything the shell asks of
// the desktop (dialogs, clipboard, cursors, timers, repaint, status bar,
// menus, printing, URIs, text windows, quitting) as one table of
// functions with a context pointer. The window mode fills it with GTK 3,
// the headless mode with standard error and the event script's answers.
//
// The shell's mode-independent parts (settings, host, document, commands,
// menus, file dialog builtins, registration) reach the desktop only through
// this table; they never include a toolkit header. The table only grows:
// entries are added at the end, never renamed or removed.
//
// Texts are UTF-8 with LF line ends. An entry may be null when a mode has
// nothing to do for it; callers treat a null entry as "nothing done"
// (false, cancel, empty).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/status/status.h"

typedef struct _cairo cairo_t;  // as cairo.h declares it

namespace kx {

// Message boxes: the buttons offered and the answer.
enum UiMessageKind : int32_t {
  kUiMessageOk = 0,        // information, OK only
  kUiMessageError = 1,     // an error, OK only
  kUiMessageOkCancel = 2,  // a question, OK and Cancel
};
enum UiAnswer : int32_t {
  kUiAnswerCancel = 0,
  kUiAnswerOk = 1,
};

// One filter row of a file dialog: a description and its patterns
// separated by ";" (for example "txt/jpeg" and "*.txt;*.jpeg").
struct UiFileFilter {
  std::string description;
  std::string patterns;
};

struct UiFileRequest {
  std::string title;            // empty: the toolkit's default title
  const UiFileFilter* filters = nullptr;
  int32_t filterCount = 0;
  std::string initialName;      // save dialogs: the proposed name
  bool mustExist = false;       // open dialogs: the chosen file must exist
  bool confirmOverwrite = false;  // save dialogs: ask before replacing a file
  bool executablesOnly = false;   // open dialogs: executable regular files only
};

// A font as the figure font settings keep it: a face name and a negative
// height read as points.
struct UiFont {
  std::string name;
  int32_t height = -11;
  // The style as the font chooser gave it (bold: a weight above 400).
  bool bold = false;
  bool italic = false;
};

// The two background clocks of the runtime.
enum UiTimer : int32_t {
  kUiTimerFrame = 0,  // 10 ms: pending interpreter work, then redraw requests
  kUiTimerView = 1,   // 20 ms: the idle handler, then dirty windows
};
constexpr int32_t kUiFramePeriodMs = 10;
constexpr int32_t kUiViewPeriodMs = 20;
using UiTimerFn = void (*)(void* data);

// The two text windows of the document.
enum UiTextWindow : int32_t {
  kUiTextWindowVersion = 0,  // the application's version text
  kUiTextWindowHelp = 1,     // the application's help text
};

// The frame's bars.
enum UiBar : int32_t {
  kUiBarToolbar = 0,
  kUiBarStatus = 1,
};

// Lays the document out for a page of width x height (points) and runs the
// handlers that size brings (resize, then draw): the step before the page
// is painted, never a part of it. 0, or kCtlHalted when a break stopped one
// of those handlers (it has said so): the page is then not the figure asked
// for and is not made. Other failures of a handler have been reported by
// it; the page shows what the display list holds.
using UiFitPageFn = Status (*)(void* data, double width, double height);
// Paints one page of size width x height (points) on cr through the
// printer drawing table, as the document is laid out: no handler runs. 0
// or a status.
using UiPaintPageFn = Status (*)(void* data, cairo_t* cr, double width, double height);

// A page written to a file: its format, its paper and the printable part
// of it, and the stop test asked while it is painted and written.
enum class PageFormat { kPdf, kPostScript, kSvg };

// The paper and its printable part, in points: the painter gets a page of
// width x height whose origin lies at (left, top) of the paper.
struct PageGeometry {
  double paperWidth = 0, paperHeight = 0;
  double left = 0, top = 0;
  double width = 0, height = 0;
};

// The stop test of a page's painting and writing, for a caller that has
// none open around the write (kernel_stop.h): 0 to go on, else the status
// to end with.
struct PageStopTest {
  Status (*ask)(void* data) = nullptr;
  void* data = nullptr;
};

struct UiPrintRequest;
// Writes the requested page to path (print to file); the print unit's
// writer, as shell/print/page_file.h describes it.
using UiWritePageFn = Status (*)(const std::string& path, PageFormat format,
                                 const PageGeometry& page, const UiPrintRequest& request,
                                 int* error, const PageStopTest* stop);

// One page to print, in two steps as every export takes them: fit once the
// page's size is known (before a toolkit starts drawing its pages), then
// paint where the page is drawn (a toolkit's page callback). data is both
// functions' first argument. write puts the page in a file instead, for a
// layer that prints to files (null: it cannot be written).
struct UiPrintRequest {
  UiFitPageFn fit = nullptr;
  UiPaintPageFn paint = nullptr;
  void* data = nullptr;
  UiWritePageFn write = nullptr;
};

struct UiLayer {
  void* context = nullptr;

  // Dialogs. A message box answers kUiAnswerOk or kUiAnswerCancel (OK-only
  // boxes answer kUiAnswerOk once closed).
  int32_t (*messageBox)(void* context, const char* title, const char* text,
                        int32_t kind) = nullptr;
  // A prompt with an edit field starting with *answer; true on OK with the
  // edited text in *answer.
  bool (*inputText)(void* context, const char* title, const char* prompt,
                    std::string* answer) = nullptr;
  // Colour chooser starting at *color (0x00BBGGRR); true on OK.
  bool (*chooseColor)(void* context, uint32_t* color) = nullptr;
  // Font chooser starting at *font; true on OK.
  bool (*chooseFont)(void* context, UiFont* font) = nullptr;
  // File choosers; true on OK with the chosen path, false on cancel.
  bool (*chooseOpenFile)(void* context, const UiFileRequest* request,
                         std::string* path) = nullptr;
  bool (*chooseSaveFile)(void* context, const UiFileRequest* request,
                         std::string* path) = nullptr;

  // Clipboard. Text is UTF-8 with LF line ends; get answers false when the
  // clipboard holds no text. Menu updates call get: it must answer from
  // text cached at the last owner change, never wait for the owner.
  void (*setClipboardText)(void* context, const char* text, size_t length) = nullptr;
  bool (*getClipboardText)(void* context, std::string* text) = nullptr;
  // A figure copy: SVG ("image/svg+xml") and PNG ("image/png") bytes.
  void (*setClipboardFigure)(void* context, const std::string* svg,
                             const std::string* png) = nullptr;

  // The cursor of the view for a hover kind of the interaction layer
  // (0-23; above 23 leaves the cursor unchanged).
  void (*setCursorKind)(void* context, int32_t kind) = nullptr;

  // Timers: start calls fn(data) every periodMs until stopped; a mode
  // skips ticks while a modal dialog or a handler is running.
  void (*startTimer)(void* context, int32_t timer, int32_t periodMs, UiTimerFn fn,
                     void* data) = nullptr;
  void (*stopTimer)(void* context, int32_t timer) = nullptr;

  // The view: repaint soon, or now (window command "u").
  void (*requestRepaint)(void* context) = nullptr;
  void (*repaintNow)(void* context) = nullptr;
  // The view's outer size (window commands "S" and "s"); false without a
  // view.
  bool (*setViewSize)(void* context, int32_t width, int32_t height) = nullptr;
  bool (*getViewSize)(void* context, int32_t* width, int32_t* height) = nullptr;
  // The main window's title (the document title).
  void (*setTitle)(void* context, const char* title) = nullptr;
  // What the application's window record asks of the frame.
  void (*setFrameOptions)(void* context, bool showToolbar, bool resizable) = nullptr;

  // Status bar: pane 0 (application status texts) and pane 1 (progress:
  // "50 %", "Running" or empty).
  void (*setStatusText)(void* context, const char* text) = nullptr;
  void (*setProgressText)(void* context, const char* text) = nullptr;

  // The menu tree (shell/menus) changed: the mode rebuilds its menu bar.
  void (*menusChanged)(void* context) = nullptr;

  // Prints one page; 0 on success (or when the user cancels), else a
  // status.
  Status (*printPage)(void* context, const UiPrintRequest* page) = nullptr;

  // Opens a URI (file:// or http(s)://) with the desktop; true when
  // started.
  bool (*openUri)(void* context, const char* uri) = nullptr;

  // Asks the program to end (the builtin quit, closing the main window).
  void (*quit)(void* context) = nullptr;

  // The break key: true once after it was pressed since the last test.
  bool (*testBreakKey)(void* context) = nullptr;

  // Text windows: show (create on first use) with a caption and a markup
  // text, or hide.
  void (*showTextWindow)(void* context, int32_t which, const char* caption,
                         const char* markup) = nullptr;
  void (*hideTextWindow)(void* context, int32_t which) = nullptr;
  // Whether a text window was created (refreshes touch only those).
  bool (*textWindowExists)(void* context, int32_t which) = nullptr;
  // The About box with its heading, body and footer (texts with LF).
  void (*showAboutBox)(void* context, const char* heading, const char* body,
                       const char* footer) = nullptr;

  // Shows or hides the toolbar or the status bar (kUiBarToolbar,
  // kUiBarStatus).
  void (*setBarVisible)(void* context, int32_t bar, bool visible) = nullptr;
  // Whether a bar is shown now (the application may hide the toolbar);
  // null: the bars follow the settings alone.
  bool (*isBarVisible)(void* context, int32_t bar) = nullptr;

  // The page setup dialog; the chosen setup is kept for the later prints
  // and previews. True on OK.
  bool (*pageSetup)(void* context) = nullptr;
  // Shows the page that printPage would print, without printing it; 0, or
  // a status.
  Status (*printPreview)(void* context, const UiPrintRequest* page) = nullptr;

  // A timer found nothing to do: the mode may stop calling it until
  // something new comes (input, a command, a new size of the window), and
  // then calls it again. Null: the timer goes on as it is.
  void (*pauseTimer)(void* context, int32_t timer) = nullptr;
};

}  // namespace kx
