// The headless platform layer: message boxes write "message: TEXT" on
// standard error; prompts, choosers and file dialogs print "dialog: TEXT"
// on standard output and take the next queued reply of the event script
// (`answer ["TEXT"]`, `cancel`; none queued: cancel; a colour is answered
// as "#RRGGBB", a font as "NAME SIZE" in points, a file by its path); the
// clipboard is a value in the record; timers, cursors, windows and the
// visibility of the bars are recorded, not shown; a printed or previewed
// page is written as a PDF to the path the `print` or `preview` event names; the page setup is a
// dialog ("dialog: page setup") answered like the others.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "shell/platform/ui_layer.h"

namespace kx {

struct HeadlessReply {
  bool ok = false;
  bool hasText = false;
  std::string text;
};

struct HeadlessUi {
  std::deque<HeadlessReply> replies;
  bool hasClipboardText = false;
  std::string clipboardText;
  std::string clipboardSvg;  // the last figure copy
  std::string clipboardPng;
  int32_t viewWidth = 0;
  int32_t viewHeight = 0;
  std::string title;
  std::string statusText;
  std::string progressText;
  int32_t cursorKind = 0;
  // The toolbar and the status bar: shown as the settings say (the runtime
  // sets barShown from them), the toolbar hidden for an application that
  // asks for none, either toggled by View.
  bool barShown[2] = {true, true};
  bool barVisible[2] = {true, true};
  bool quitRequested = false;
  std::string program = "kestrix";  // the name its messages go by (a packed program's own)
  std::string printPath;  // where the next printed page goes (empty: nowhere)
  Status printStatus = kOk;
  int printError = 0;  // the error number of a page that could not be written, else 0
  UiTimerFn timerFn[2] = {};
  void* timerData[2] = {};
};

// The largest view of the headless runtime, in pixels each way (its paints,
// exports and printed pages have the view's size): a larger request is
// reduced to it.
constexpr int32_t kLargestHeadlessView = 8192;

// Reduces a requested view size to kLargestHeadlessView each way, and says
// so on standard error under the program's name; true when the size was
// reduced.
bool ClampHeadlessViewSize(const std::string& program, int32_t* width, int32_t* height);

// A table over the record (which must outlive it).
UiLayer HeadlessUiLayer(HeadlessUi* ui);

// Runs the due passes of both timers: `passes` passes of the 10 ms timer
// and, at every second one, of the 20 ms timer.
void RunHeadlessTimers(HeadlessUi* ui, int32_t passes);

}  // namespace kx
