// The headless runtime: options, loading, the event-script reader with its
// table of events, the replies to dialogs, and the record listing.
//
// Everything the application writes goes to standard output through the
// console streams; the program's own lines (event echo, dialog prompts,
// event outputs) go through the same FILE buffer, so their order holds.
#include "shell/runtime/headless.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "app/framework/app_builtins.h"
#include "app/framework/app_compiler.h"
#include "app/framework/app_menus.h"
#include "app/framework/handler_engine.h"
#include "app/framework/instance_dump.h"
#include "app/framework/instance_builtins.h"
#include "app/framework/instance_events.h"
#include "app/framework/app_records.h"
#include "app/framework/framework_errors.h"
#include "app/framework/framework_memory.h"
#include "app/framework/name_table.h"
#include "app/framework/record_lookups.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "app/framework/event_variables.h"
#include "engine/core/dump_blocks.h"
#include "engine/core/errors.h"
#include "engine/core/numconv.h"
#include "engine/core/status.h"
#include "engine/text/dump.h"
#include "lib/figure_records/scales.h"
#include "shell/platform/atomic_file.h"
#include "shell/host/framework_host.h"
#include "shell/host/interruptible_read.h"
#include "graphics/figure/subplot_layout.h"
#include "graphics/render/interact/framework_services.h"
#include "graphics/render/interact/interaction.h"
#include "graphics/render/interact/interaction_state.h"
#include "shell/drawing/cairo_table.h"
#include "shell/dialogs/file_dialogs.h"
#include "shell/host/runtime_host.h"
#include "shell/menus/menu_tree.h"

namespace kx {

namespace {

constexpr int kExitLoad = 1;
constexpr int kExitFailed = 1;  // an event failed, or the break key ended the run
constexpr int kExitUsage = 2;
constexpr int kExitNothingEmbedded = 3;
constexpr int32_t kDefaultWidth = 640;
constexpr int32_t kDefaultHeight = 480;

void Out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void Err(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// Statuses of handlers and events that are no failure: a declined event,
// one the interaction did not use, a move dropped, a script still running.
bool IsFailure(int status) {
  return status != 0 && status != kCtlDeclined && status != kCtlEventNotUsed &&
         status != kCtlNotNow && status != kCtlMoveDropped;
}

// Marks the run failed after an event whose status is a failure.
void NoteStatus(HeadlessRun* run, int status) {
  if (IsFailure(status)) run->failed = true;
}

// An event that failed after its message: the run goes on.
int Failed(HeadlessRun* run) {
  run->failed = true;
  return 0;
}

// After a failed ReadWholeFile: why, after the file's name.
std::string ReadFailureText() { return errno == EFBIG ? ": too large" : ": cannot be read"; }

// --- script lines --------------------------------------------------------------------

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Blank-separated tokens; strings in double quotes with \" \\ \n \r \t.
std::string Tokenize(const std::string& text, std::vector<ScriptToken>* tokens) {
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p >= text.size()) break;
    ScriptToken token;
    if (text[p] == '"') {
      token.quoted = true;
      ++p;
      bool closed = false;
      while (p < text.size()) {
        const char ch = text[p++];
        if (ch == '"') {
          closed = true;
          break;
        }
        if (ch != '\\') {
          token.text.push_back(ch);
          continue;
        }
        if (p >= text.size()) return "unterminated string";
        const char e = text[p++];
        switch (e) {
          case '"': token.text.push_back('"'); break;
          case '\\': token.text.push_back('\\'); break;
          case 'n': token.text.push_back('\n'); break;
          case 'r': token.text.push_back('\r'); break;
          case 't': token.text.push_back('\t'); break;
          default: return std::string("bad escape \\") + e;
        }
      }
      if (!closed) return "unterminated string";
      if (p < text.size() && !IsBlank(text[p])) return "blank expected after a string";
    } else {
      while (p < text.size() && !IsBlank(text[p])) token.text.push_back(text[p++]);
    }
    tokens->push_back(token);
  }
  return "";
}

// An unquoted run of at most nine decimal digits.
bool IsDigits(const ScriptToken& t) {
  if (t.quoted || t.text.empty() || t.text.size() > 9) return false;
  for (char ch : t.text) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

bool IsCount(const ScriptToken& t, int64_t limit) {
  if (!IsDigits(t)) return false;
  const int64_t v = std::atoll(t.text.c_str());
  return v >= 1 && v <= limit;
}

// --- argument checks -------------------------------------------------------------------

std::string Usage(const ScriptEvent& e, const char* form) {
  return e.name + ": expected " + form;
}

std::string CheckNoArgs(const ScriptEvent& e) {
  if (!e.rest.empty()) return e.name + ": takes no arguments";
  return "";
}

std::string CheckSize(const ScriptEvent& e) {
  if (e.args.size() != 2 || !IsCount(e.args[0], 100000) || !IsCount(e.args[1], 100000)) {
    return Usage(e, "W H");
  }
  return "";
}

std::string CheckKey(const ScriptEvent& e) {
  uint32_t code = 0;
  if (e.args.size() != 1 || !KeyCodeOfToken(e.args[0].text, &code)) {
    return Usage(e, "one character, a key name or U+XXXX");
  }
  return "";
}

std::string CheckOneString(const ScriptEvent& e) {
  if (e.args.size() != 1 || !e.args[0].quoted) return Usage(e, "\"TEXT\"");
  return "";
}

std::string CheckPasteAs(const ScriptEvent& e) {
  if (e.args.size() != 2 || !e.args[0].quoted ||
      (!e.args[1].quoted && (e.args[1].text.size() < 2 || e.args[1].text[0] != '@'))) {
    return Usage(e, "\"LABEL\" \"TEXT\" or \"LABEL\" @PATH");
  }
  return "";
}

std::string CheckTick(const ScriptEvent& e) {
  if (e.args.size() != 1 || !IsCount(e.args[0], 1000000)) return Usage(e, "a count N");
  return "";
}

std::string CheckAnswer(const ScriptEvent& e) {
  if (e.args.size() > 1 || (e.args.size() == 1 && !e.args[0].quoted)) return Usage(e, "[\"TEXT\"]");
  return "";
}

std::string CheckPath(const ScriptEvent& e) {
  if (e.args.size() != 1 || e.args[0].text.empty()) return Usage(e, "PATH");
  return "";
}

// WINDOW PATH: a window id and a file.
std::string CheckWindowPath(const ScriptEvent& e) {
  if (e.args.size() != 2 || !IsDigits(e.args[0]) || e.args[1].text.empty()) {
    return Usage(e, "WINDOW PATH");
  }
  return "";
}

std::string CheckCommandId(const ScriptEvent& e) {
  if (e.args.size() != 1 || !IsCount(e.args[0], 65535)) return Usage(e, "a command id");
  return "";
}

// PATH ending in the extension.
std::string CheckPathWith(const ScriptEvent& e, const char* extension) {
  const std::string& path = e.args.empty() ? std::string() : e.args[0].text;
  const size_t n = std::strlen(extension);
  if (e.args.size() != 1 || path.size() <= n || path.compare(path.size() - n, n, extension) != 0) {
    return Usage(e, (std::string("PATH") + extension).c_str());
  }
  return "";
}
std::string CheckPdfPath(const ScriptEvent& e) { return CheckPathWith(e, ".pdf"); }
std::string CheckSvgPath(const ScriptEvent& e) { return CheckPathWith(e, ".svg"); }

std::string CheckText(const ScriptEvent& e) {
  (void)e;
  return "";
}

// --- actions -------------------------------------------------------------------------

int EchoEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)run;
  Out(e.rest + "\n");
  return 0;
}

int EvalEvent(HeadlessRun* run, const ScriptEvent& e) {
  NoteStatus(run, RunSourceText(&run->host, e.rest.data(), e.rest.size()));
  return 0;
}

struct ApplicationVariable {
  FrameworkHeader* h;
  int32_t id;
  int32_t code;
};

int PushVariableValue(InterpreterContext* ctx, void* data) {
  (void)ctx;
  const auto* v = static_cast<const ApplicationVariable*>(data);
  return PushApplicationVariable(v->code, 0, v->h, v->id);
}

int VarsEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)e;
  if (run->closed) return 0;
  FrameworkHeader* h = HostHeader(&run->host.framework);
  InterpreterContext* ctx = FrameworkContext(h);
  int32_t code = 0;
  for (int32_t k = 0; StateVariableCode(k, run->doc.windowId, RegionStart(h, kStateRegion), true, &code) == 0;
       ++k) {
    if (code < kFirstApplicationCode) continue;
    if (!IsStateValueSet(RegionStart(h, kStateRegion), run->doc.windowId, 0, code)) continue;
    const char* stored = nullptr;
    int32_t length = 0;
    if (NameOfCode(&stored, RegionStart(h, kNameRegion), code, &length) != 0) continue;
    const std::string name(stored, static_cast<size_t>(length));
    // Written whole or not at all: a value that cannot be shown is named.
    ApplicationVariable variable{h, run->doc.windowId, code};
    std::string text;
    const int status = AppendValueAssignment(ctx, name, &PushVariableValue, &variable, &text);
    if (status == 0) {
      Out(text);
      continue;
    }
    char message[kErrorMessageBytes];
    int messageLength = 0;
    CopyMessageOfCode(ctx, status, message, sizeof message, &messageLength);
    Err("vars: " + name + " cannot be shown: " +
        std::string(message, static_cast<size_t>(messageLength)) + "\n");
  }
  std::fflush(stdout);
  return 0;
}

// --- paints and exports ---

// Paints, exports and prints draw with the figure font and lines of the
// settings, as the window's view does.
void ApplyDrawingPreferences(const HeadlessRun* run) {
  const RuntimeSettings& s = run->doc.settings;
  const uint8_t style = (s.figFontBold ? 1 : 0) | (s.figFontItalic ? 2 : 0);
  SetDrawingPreferences(s.figFontName.c_str(), s.figFontSize, s.thickLines != 0, style);
}

// What a repaint of every window does, off screen.
int PaintEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)e;
  if (run->closed) return 0;
  ApplyDrawingPreferences(run);
  FrameworkHeader* h = HostHeader(&run->host.framework);
  for (int32_t k = 0; k < WindowCount(h); ++k) {
    const int32_t id = WindowIdOf(WindowRecordAt(h, k));
    NoteStatus(run, PaintWindowOffscreen(h, id, run->ui.viewWidth, run->ui.viewHeight,
                                         run->options.fixedMetrics));
    h = HostHeader(&run->host.framework);  // a draw handler may have grown the memory
  }
  return 0;
}

int ReportDrawingStatus(HeadlessRun* run, const ScriptEvent& e, int status, int writeError) {
  if (status == 0) return 0;
  const std::string what =
      status == kKxNonexistentInstance ? "no such window"
      : status == kDrawUnknownFileType? "unknown file type"
      : writeError != 0 ? "cannot write the file: " + WriteFailureCause(writeError)
                        : "cannot draw the figure";
  Err(run->options.program + ": " + e.name + " " + e.args[0].text + " " + e.args[1].text + ": " +
      what + "\n");
  return Failed(run);
}

int ExportEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  ApplyDrawingPreferences(run);
  const int32_t id = std::atoi(e.args[0].text.c_str());
  int writeError = 0;
  const int status = ExportWindow(HostHeader(&run->host.framework), id, e.args[1].text.c_str(),
                                  run->ui.viewWidth, run->ui.viewHeight, run->options.fixedMetrics,
                                  &writeError);
  return ReportDrawingStatus(run, e, status, writeError);
}

int DrawLogEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  ApplyDrawingPreferences(run);
  const int32_t id = std::atoi(e.args[0].text.c_str());
  int writeError = 0;
  const int status = WriteWindowDrawLog(HostHeader(&run->host.framework), id,
                                        e.args[1].text.c_str(), run->ui.viewWidth,
                                        run->ui.viewHeight, &writeError);
  return ReportDrawingStatus(run, e, status, writeError);
}

int AnswerEvent(HeadlessRun* run, const ScriptEvent& e) {
  DialogReply reply;
  reply.ok = true;
  if (!e.args.empty()) {
    reply.hasText = true;
    reply.text = e.args[0].text;
  }
  run->ui.replies.push_back(reply);
  return 0;
}

int CancelEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)e;
  run->ui.replies.push_back(DialogReply{});
  return 0;
}

// --- the interaction's events ---
//
// The view's rules: a press that returns 0 captures the mouse; while it is
// captured a move goes to FigureMouseDrag (kCtlMoveDropped ignored, 0 repaints, any
// other status ends the capture) and a release to FigureMouseUp, both with
// the press's Shift state (held through the drag); without
// a capture a move is a hover. Statuses other than 0 print as "status N";
// hint texts print as hint "...". The move clock is virtual: "clock S"
// sets the run's clock, which the move-rate limit reads.

int RunPendingUpdates(HeadlessRun* run);

struct InteractionRun {
  HeadlessRun* run = nullptr;
  bool captured = false;
  bool shift = false;  // held from the press to the release
  bool clockInstalled = false;
  double clockRestart = 0;
  FrameworkServices services{};
};
InteractionRun gInteraction;

bool ParseNumber(const ScriptToken& t, double* v) {
  if (t.quoted || t.text.empty()) return false;
  char* end = nullptr;
  *v = std::strtod(t.text.c_str(), &end);
  return end == t.text.c_str() + t.text.size() && std::isfinite(*v);
}

bool NumbersFrom(const ScriptEvent& e, size_t first, size_t count) {
  double v = 0;
  for (size_t k = first; k < first + count; ++k) {
    if (k >= e.args.size() || !ParseNumber(e.args[k], &v)) return false;
  }
  return true;
}

std::string CheckMode(const ScriptEvent& e) {
  if (e.args.size() != 1 || !IsCount(e.args[0], 15)) return Usage(e, "N (1 to 15)");
  return "";
}
std::string CheckPoint(const ScriptEvent& e) {
  if (e.args.size() != 2 || !NumbersFrom(e, 0, 2)) return Usage(e, "X Y");
  return "";
}
std::string CheckPress(const ScriptEvent& e) {
  const bool shift = e.args.size() == 3 && !e.args[2].quoted && e.args[2].text == "shift";
  if ((e.args.size() != 2 && !shift) || !NumbersFrom(e, 0, 2)) return Usage(e, "X Y [shift]");
  return "";
}
std::string CheckWheel(const ScriptEvent& e) {
  if (e.args.size() != 3 || !NumbersFrom(e, 0, 3)) return Usage(e, "X Y DY");
  return "";
}
std::string CheckClock(const ScriptEvent& e) {
  double v = 0;
  if (e.args.size() != 1 || !ParseNumber(e.args[0], &v) || v < 0) return Usage(e, "SECONDS");
  return "";
}
std::string CheckDataPoint(const ScriptEvent& e) {
  const bool shift = e.args.size() == 4 && !e.args[3].quoted && e.args[3].text == "shift";
  if ((e.args.size() != 3 && !shift) || !IsDigits(e.args[0]) || !NumbersFrom(e, 1, 2)) {
    return Usage(e, "S X Y");
  }
  return "";
}

double Number(const ScriptToken& t) {
  double v = 0;
  ParseNumber(t, &v);
  return v;
}

bool ReadVirtualClock(FrameworkBlock block, bool restart, double* seconds) {
  (void)block;
  if (!gInteraction.clockInstalled || gInteraction.run == nullptr) return false;
  *seconds = gInteraction.run->clock - gInteraction.clockRestart;
  if (restart) gInteraction.clockRestart = gInteraction.run->clock;
  return true;
}

void PrintHint(FrameworkHeader* memory, int32_t windowId, const char* text, void* data) {
  (void)memory;
  (void)windowId;
  (void)data;
  Out("hint \"" + std::string(text) + "\"\n");
}

// Installs the services (with the virtual clock) and the hint printer.
FrameworkBlock InteractionBlock(HeadlessRun* run) {
  if (gInteraction.run != run) {
    gInteraction = InteractionRun{};
    gInteraction.run = run;
    gInteraction.services = FrameworkOwnServices();
    gInteraction.services.readMoveClock = &ReadVirtualClock;
    InstallFrameworkServices(&gInteraction.services);
  }
  run->host.framework.record.statusText = &PrintHint;
  return HostBlock(&run->host.framework.record);
}

int ReportInteraction(HeadlessRun* run, int status) {
  if (status != 0) Out("status " + std::to_string(status) + "\n");
  NoteStatus(run, status);
  NoteStatus(run, RunPendingUpdates(run));
  std::fflush(stdout);
  return 0;
}

// The window pixel of data point (x, y) in subplot s; false without one.
bool DataPointPixel(HeadlessRun* run, const ScriptEvent& e, double* px, double* py) {
  uint8_t* w = FindWindowRecord(run->doc.windowId, HostHeader(&run->host.framework));
  const int64_t s = std::atoll(e.args[0].text.c_str());
  if (w == nullptr || s >= kSubplotCapacity) return false;
  const double x = Number(e.args[1]), y = Number(e.args[2]);
  TransformPointsToPixels(SubplotOf(w, static_cast<int32_t>(s)), &x, &y, nullptr, 1, px, py,
                          nullptr);
  return std::isfinite(*px) && std::isfinite(*py);
}

int Press(HeadlessRun* run, bool shift, double x, double y) {
  FrameworkBlock block = InteractionBlock(run);
  const int status = FigureMouseDown(block, run->doc.windowId, shift, x, y);
  gInteraction.captured = status == 0;
  gInteraction.shift = shift;
  return ReportInteraction(run, status);
}

int Move(HeadlessRun* run, double x, double y) {
  FrameworkBlock block = InteractionBlock(run);
  if (!gInteraction.captured) return ReportInteraction(run, FigureMouseHover(block, run->doc.windowId, false, x, y));
  const int status = FigureMouseDrag(block, run->doc.windowId, gInteraction.shift, x, y);
  if (status != 0 && status != kCtlMoveDropped) gInteraction.captured = false;
  return ReportInteraction(run, status);
}

int ModeEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  SetHeaderInt(HostHeader(&run->host.framework), kHdrManipulationMode, std::atoi(e.args[0].text.c_str()));
  return 0;
}
int PressEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  return Press(run, e.args.size() == 3, Number(e.args[0]), Number(e.args[1]));
}
int MoveEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  return Move(run, Number(e.args[0]), Number(e.args[1]));
}
int ReleaseEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)e;
  if (run->closed || !gInteraction.captured) return 0;
  gInteraction.captured = false;
  return ReportInteraction(run, FigureMouseUp(InteractionBlock(run), run->doc.windowId,
                                             gInteraction.shift));
}
int HoverEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  return ReportInteraction(run, FigureMouseHover(InteractionBlock(run), run->doc.windowId, false,
                                                 Number(e.args[0]), Number(e.args[1])));
}
int WheelEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  return ReportInteraction(run, FigureMouseWheel(InteractionBlock(run), run->doc.windowId, false,
                                                 Number(e.args[0]), Number(e.args[1]), 0,
                                                 Number(e.args[2])));
}
int DoubleClickEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  return ReportInteraction(run, FigureDoubleClick(InteractionBlock(run), run->doc.windowId, false,
                                                  Number(e.args[0]), Number(e.args[1])));
}
int ContextEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  FigureContextSelect(InteractionBlock(run), run->doc.windowId, Number(e.args[0]), Number(e.args[1]));
  return ReportInteraction(run, 0);
}
int CursorEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  InteractionBlock(run);
  const int32_t kind = GetFigureCursorKind(HostHeader(&run->host.framework), run->doc.windowId, false,
                                           Number(e.args[0]), Number(e.args[1]));
  Out("cursor " + std::to_string(kind) + "\n");
  return 0;
}
int ClockEvent(HeadlessRun* run, const ScriptEvent& e) {
  InteractionBlock(run);
  if (!gInteraction.clockInstalled) gInteraction.clockRestart = Number(e.args[0]);
  gInteraction.clockInstalled = true;
  run->clock = Number(e.args[0]);
  return 0;
}
int DataPointEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  double x = 0, y = 0;
  if (!DataPointPixel(run, e, &x, &y)) {
    Err(run->options.program + ": " + e.name + ": no such subplot or point\n");
    return Failed(run);
  }
  if (e.name == "press@") return Press(run, e.args.size() == 4, x, y);
  if (e.name == "move@") return Move(run, x, y);
  return ReportInteraction(run, FigureMouseHover(InteractionBlock(run), run->doc.windowId, false, x, y));
}

// The dialog callback: the next queued reply (none: Cancel).
bool ScriptDialog(const char* title, int32_t titleLength, const char* prompt, int32_t promptLength,
                  char* buffer, int32_t capacity, int32_t* length, bool cancelButton,
                  bool okDefault, void* data) {
  (void)title;
  (void)titleLength;
  (void)cancelButton;
  (void)okDefault;
  auto* run = static_cast<HeadlessRun*>(data);
  Out("dialog: " + std::string(prompt, static_cast<size_t>(promptLength)) + "\n");
  if (run->ui.replies.empty()) return false;
  const DialogReply reply = run->ui.replies.front();
  run->ui.replies.pop_front();
  if (!reply.ok) return false;
  if (reply.hasText && buffer != nullptr && length != nullptr) {
    const int32_t n = static_cast<int32_t>(reply.text.size()) < capacity
                          ? static_cast<int32_t>(reply.text.size())
                          : capacity;
    std::memcpy(buffer, reply.text.data(), static_cast<size_t>(n));
    *length = n;
  }
  return true;
}

// --- the application -------------------------------------------------------------------

FrameworkBlock RunBlock(HeadlessRun* run) {
  return HostBlock(HeaderHost(HostHeader(&run->host.framework)));
}

FrameworkHeader* RunHeader(HeadlessRun* run) { return HostHeader(&run->host.framework); }

// The layout follows the view when their sizes differ: true when it did.
bool FollowViewSize(HeadlessRun* run) {
  FrameworkHeader* h = RunHeader(run);
  uint8_t* w = FindWindowRecord(run->doc.windowId, h);
  const double width = run->ui.viewWidth, height = run->ui.viewHeight;
  if (w == nullptr || width <= 0 || height <= 0) return false;
  const double laidX = LoadF64(w + kWinPlotRect + 8) - LoadF64(w + kWinPlotRect);
  const double laidY = std::fabs(LoadF64(w + kWinPlotRect + 24) - LoadF64(w + kWinPlotRect + 16));
  if (laidX == width && laidY == height) return false;
  ResizeWindowLayout(h, run->doc.windowId, 0, width, 0, height);
  return true;
}

// What the shell's timers do between events: the updates that are due
// (the handlers of the windows waiting for a compile, an init, a resize or
// a draw). 0, or the status of a failure after its report: a handler's
// error is on standard error already, another gets a line there; a
// desktop shows a failed init in a message box. An application whose init
// failed is left alone until it is reset or another is opened, so that its
// failure is reported once.
int RunPendingUpdates(HeadlessRun* run) {
  if (run->closed || DocumentInitFailed(&run->doc)) return 0;
  run->doc.failedHandler.clear();
  int status = 0;
  // A view size that a handler asked for (kxwindowsize) reaches the layout
  // as a resize of the window would bring it; its handlers run then.
  for (int round = 0; round < 2 && status == 0; ++round) {
    status = HandleResize(RunBlock(run));
    if (!run->doc.headless || !FollowViewSize(run)) break;
  }
  if (run->doc.headless) UpdateDirtyWindows(&run->doc);
  if (status == 0 || status == kCtlDeclined) return 0;
  if (run->doc.failedHandler.empty()) {
    Err(run->options.program + ": " + FrameworkErrorText(status, RunHeader(run)) + "\n");
  }
  if (!run->doc.headless && DocumentInitFailed(&run->doc)) {
    ShowMessage(&run->doc, CommandFailureText(&run->doc, status, "Initialization error"),
                kUiMessageError);
  }
  return status;
}

// Closes the instance and writes the number format back to the settings
// (a failed write fails the run).
void CloseRun(HeadlessRun* run) {
  if (run->closed) return;
  if (!CloseDocument(&run->doc)) run->failed = true;
  run->closed = true;
}

// The virtual clock: seconds moved only by events; CPU time reads 0.
double ScriptClock(void* data, double* slot, bool wallTime, bool restart) {
  const auto* run = static_cast<const HeadlessRun*>(data);
  const double now = wallTime ? run->clock : 0;
  const double elapsed = now - *slot;
  if (restart) *slot = now;
  return elapsed;
}

// Headless runs read the virtual clock; a desktop keeps the real one.
void UseScriptClock(HeadlessRun* run) {
  if (!run->doc.headless) return;
  FrameworkHostRecord* host = HeaderHost(RunHeader(run));
  host->clock = &ScriptClock;
  host->clockData = run;
}

std::string EventPlace(const HeadlessRun* run, const ScriptEvent& e) {
  return (run->options.script == "-" ? std::string("-") : run->options.script) + ":" +
         std::to_string(e.line) + ": ";
}

int SizeEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  int32_t width = std::atoi(e.args[0].text.c_str());
  int32_t height = std::atoi(e.args[1].text.c_str());
  ClampHeadlessViewSize(run->options.program, &width, &height);
  run->ui.viewWidth = width;
  run->ui.viewHeight = height;
  ResizeWindowLayout(RunHeader(run), run->doc.windowId, 0, width, 0, height);
  if (uint8_t* w = FindWindowRecord(run->doc.windowId, RunHeader(run))) AddWindowFlags(w, kUpdateResize);
  return 0;
}

int KeyEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  uint32_t code = 0;
  KeyCodeOfToken(e.args[0].text, &code);
  NoteStatus(run, HandleKeyDown(RunBlock(run), run->doc.windowId, static_cast<int32_t>(code)));
  return 0;
}

// A menu stamp of its own for every question, as the shell's menu updates.
int32_t NextMenuStamp(HeadlessRun* run) { return ++run->menuStamp; }

int AppMenuEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  const std::string& label = e.args[0].text;
  FrameworkHeader* h = RunHeader(run);
  const int32_t offset = FindLabelledRecord(h, run->doc.windowId, kRecordMenu, label);
  if (offset < 0) {
    Err(EventPlace(run, e) + "no menu entry \"" + label + "\"\n");
    return Failed(run);
  }
  const uint8_t state = UpdateMenuStates(h, run->doc.windowId, offset, NextMenuStamp(run), nullptr, 0);
  if (!(state & kMenuEnabled)) {
    Err(EventPlace(run, e) + "menu entry \"" + label + "\" is disabled\n");
    return Failed(run);
  }
  NoteStatus(run, RunMenuHandler(run->doc.windowId, RunBlock(run), offset));
  return 0;
}

int AppMenusEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)e;
  if (run->closed) return 0;
  const int32_t stamp = NextMenuStamp(run);
  int32_t position = -1;
  const char* text = nullptr;
  int32_t length = 0;
  std::vector<std::pair<int32_t, std::string>> entries;
  while (NextMenuEntry(RunHeader(run), run->doc.windowId, kMenuEntries, &position, &text, &length) == 0) {
    entries.emplace_back(position, std::string(text, static_cast<size_t>(length)));
  }
  for (const auto& entry : entries) {
    const uint8_t state = UpdateMenuStates(RunHeader(run), run->doc.windowId, entry.first, stamp, nullptr, 0);
    Out("\"" + entry.second + "\" " + ((state & kMenuEnabled) ? "enabled" : "disabled") + " " +
        ((state & kMenuChecked) ? "checked" : "unchecked") + "\n");
  }
  return 0;
}

int PasteAsEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  std::string text = e.args[1].text;
  if (!e.args[1].quoted && !ReadWholeFile(text.c_str() + 1, &text)) {
    Err(EventPlace(run, e) + e.args[1].text.substr(1) + ReadFailureText() + "\n");
    return Failed(run);
  }
  const int32_t offset = FindLabelledRecord(RunHeader(run), run->doc.windowId, kRecordImport, e.args[0].text);
  if (offset < 0) {
    Err(EventPlace(run, e) + "no import entry \"" + e.args[0].text + "\"\n");
    return Failed(run);
  }
  NoteStatus(run, RunImportHandler(text.data(), RunBlock(run), run->doc.windowId, offset,
                                   static_cast<int32_t>(text.size())));
  return 0;
}

int CopyAsEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  const int32_t offset = FindLabelledRecord(RunHeader(run), run->doc.windowId, kRecordExport, e.args[0].text);
  if (offset < 0) {
    Err(EventPlace(run, e) + "no export entry \"" + e.args[0].text + "\"\n");
    return Failed(run);
  }
  std::string text;
  if (int s = RunExportHandler(run->doc.windowId, RunBlock(run), offset, &text)) {
    Err("export " + std::to_string(s) + "\n");
    return Failed(run);
  }
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  Out(text);
  return 0;
}

int InputEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  const std::string& text = e.args[0].text;
  const int status = RunInputHandler(run->doc.windowId, RunBlock(run), text.data(),
                                     static_cast<int32_t>(text.size()), -1);
  if (status == 0) {
    RefreshWindowDrawing(RunBlock(run), run->doc.windowId);
    RunWatchHandlers(RunBlock(run), run->doc.windowId);
  } else {
    Err(EventPlace(run, e) + FrameworkErrorText(status, RunHeader(run)) + "\n");
    run->failed = true;
  }
  return 0;
}

int UndoEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)e;
  if (!run->closed) UndoApplication(run->doc.windowId, RunBlock(run));
  return 0;
}

int RedoEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)e;
  if (!run->closed) RedoApplication(run->doc.windowId, RunBlock(run));
  return 0;
}

int ResetEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)e;
  if (!run->closed) NoteStatus(run, ResetApplication(run->doc.windowId, RunBlock(run)));
  return 0;
}

int CloseEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)e;
  CloseRun(run);
  return 0;
}

int IdleEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)e;
  if (run->closed) return 0;
  const uint8_t* w = FindWindowRecord(run->doc.windowId, RunHeader(run));
  if (w != nullptr && LoadF64(w + kWinNextIdle) > run->clock) run->clock = LoadF64(w + kWinNextIdle);
  NoteStatus(run, RunIdleHandler(run->doc.windowId, RunBlock(run), true));
  return 0;
}

// The 10 ms timer: the virtual clock moves on, the interpreter continues
// its pending execution, then the redraw request.
// Both timers wait while a handler runs (a dialog's nested main loop on a
// desktop).
void FrameTimer(void* data) {
  auto* run = static_cast<HeadlessRun*>(data);
  if (run->closed || DocumentHandlerRunning(&run->doc)) return;
  run->ticks += kUiFramePeriodMs;
  run->clock = static_cast<double>(run->ticks) / 1000.0;
  // A thread that yielded goes on at the next pass.
  const int status = ContinuePendingExecution(&run->doc);
  if (status != kCtlSuspended) NoteStatus(run, status);
  RequestDocumentRedraw(&run->doc);
}

// The 20 ms timer: the idle handler, then the windows it made dirty.
void ViewTimer(void* data) {
  auto* run = static_cast<HeadlessRun*>(data);
  if (run->closed || DocumentHandlerRunning(&run->doc)) return;
  NoteStatus(run, RunIdleHandler(run->doc.windowId, RunBlock(run), true));
  UpdateDirtyWindows(&run->doc);
  NoteStatus(run, RunPendingUpdates(run));
}

// N passes of the 20 ms timer, with the two passes of the 10 ms timer
// before each.
int TickEvent(HeadlessRun* run, const ScriptEvent& e) {
  const int count = std::atoi(e.args[0].text.c_str());
  RunHeadlessTimers(&run->ui, 2 * count);
  return 0;
}

// --- the shell's menus, clipboard and printing ---

int WriteFileBytes(const std::string& path, const std::string& bytes,
                   mode_t mode = kKeepFileMode);

// The command's state, then the command when it is enabled.
int CommandEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  const int32_t id = std::atoi(e.args[0].text.c_str());
  BuildMenuBar(&run->doc);  // the application's ids as the menus show them
  const CommandState state = CommandStateOf(&run->doc, id);
  Out(CommandStateWords(state) + "\n");
  if (state.enabled) NoteStatus(run, RunMenuCommand(&run->doc, id));
  return 0;
}

int MenuEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)e;
  if (run->closed) return 0;
  Out(FormatMenuTree(&run->doc, BuildMenuBar(&run->doc)));
  return 0;
}

int ClipboardSetEvent(HeadlessRun* run, const ScriptEvent& e) {
  const std::string& text = e.args[0].text;
  run->layer.setClipboardText(run->layer.context, text.data(), text.size());
  return 0;
}

int ClipboardGetEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)e;
  std::string text;
  if (!run->layer.getClipboardText(run->layer.context, &text)) {
    Out("clipboard: no text\n");
    return 0;
  }
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  Out(text);
  return 0;
}

// `print PATH.pdf` and `preview PATH.pdf`: the page of the File menu's
// Print or Print Preview written to the path.
int PrintEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  ApplyDrawingPreferences(run);
  run->ui.printPath = e.args[0].text;
  run->ui.printStatus = 0;
  RunMenuCommand(&run->doc, e.name == "preview" ? kCmdPrintPreview : kCmdPrint);
  if (run->ui.printStatus != 0) {
    Err(EventPlace(run, e) + e.args[0].text +
        (run->ui.printError != 0 ? WriteFailureText(run->ui.printError)
                                 : std::string(": cannot be written: the page cannot be drawn")) +
        "\n");
    run->failed = true;
  }
  run->ui.printPath.clear();
  return 0;
}

int CopyFigureEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  ApplyDrawingPreferences(run);
  run->ui.clipboardSvg.clear();
  RunMenuCommand(&run->doc, kCmdCopy);
  if (run->ui.clipboardSvg.empty()) {
    Err(EventPlace(run, e) + e.args[0].text + ": cannot be written: the figure cannot be drawn\n");
    run->failed = true;
  } else if (int error = WriteFileBytes(e.args[0].text, run->ui.clipboardSvg)) {
    Err(EventPlace(run, e) + e.args[0].text + WriteFailureText(error) + "\n");
    run->failed = true;
  }
  return 0;
}

int GuiEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  const std::string& name = e.args[0].text;
  bool enabled = false;
  bool checked = false;
  if (RunGuiCommand(RunHeader(run), run->doc.windowId, name.data(), static_cast<int32_t>(name.size()), 0,
                    &enabled, &checked) != 0) {
    Err(EventPlace(run, e) + "no such command \"" + name + "\"\n");
    run->failed = true;
  }
  return 0;
}

int HistoryEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)e;
  if (run->closed) return 0;
  int32_t levels = 0;
  int32_t current = 0;
  if (GetStateLevels(RegionStart(RunHeader(run), kStateRegion), run->doc.windowId, &levels, &current) != 0) {
    levels = 1;
    current = 0;
  }
  Out("undo " + std::to_string(current) + " redo " + std::to_string(levels - 1 - current) + "\n");
  return 0;
}


// The dump of the running memory, and the trailer that follows it in a
// file whose dump starts at `offset`.
int MakeDump(HeadlessRun* run, std::string* dump) {
  DumpStream stream{};
  OpenMemoryDumpWriter(&stream);
  const int status = WriteInstanceDump(RunBlock(run), &stream, run->host.framework.limit,
                                       InstalledTablesChecksum(ConsoleContext(&run->host)));
  if (status == 0) dump->assign(reinterpret_cast<const char*>(stream.bytes), stream.size);
  CloseDumpStream(&stream);
  return status;
}


// Whole or not at all: a failed write leaves the old file as it was. 0 or
// the error number.
int WriteFileBytes(const std::string& path, const std::string& bytes, mode_t mode) {
  return WriteFileWhole(path, bytes.data(), bytes.size(), mode);
}

int DumpEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  std::string dump;
  const int status = MakeDump(run, &dump);
  const std::string path = e.args[0].text;
  if (status != 0) {
    Err(EventPlace(run, e) + FrameworkErrorText(status, RunHeader(run)) + "\n");
    run->failed = true;
  } else if (int error = WriteFileBytes(path, dump + DumpTrailer(dump, 0))) {
    Err(EventPlace(run, e) + path + WriteFailureText(error) + "\n");
    run->failed = true;
  }
  return 0;
}

// A file that cannot be loaded: the reason on standard error and, on a
// desktop, in a message box.
int LoadFailed(HeadlessRun* run, const std::string& text) {
  Err(text + "\n");
  if (!run->doc.headless) ShowMessage(&run->doc, text, kUiMessageError);
  return kExitLoad;
}

// The load error of a file, naming the extension that was refused.
int ReportLoadFailure(HeadlessRun* run, const std::string& label, int status) {
  const std::string& extension = run->doc.refusedExtension;
  return LoadFailed(run, label + ": " + FrameworkErrorText(status, RunHeader(run)) +
                             (status == kErrExt && !extension.empty()
                                  ? " \"" + extension + "\""
                                  : ""));
}

// The compile error of an application file with the line it names (the
// framework's own errors carry it already).
int ReportCompileFailure(HeadlessRun* run, const std::string& label, int status) {
  if (status == kErrExt) return ReportLoadFailure(run, label, status);
  std::string text = label + ": " + FrameworkErrorText(status, RunHeader(run));
  const int32_t line = ConsoleContext(&run->host)->errorLine;
  if (status < kKxExhaustedResources && line > 0) text += " (line " + std::to_string(line) + ")";
  return LoadFailed(run, text);
}

int CompileFile(HeadlessRun* run, const std::string& text) {
  for (;;) {
    FrameworkHeader* h = HostHeader(&run->host.framework);
    int32_t id = -1;
    int status = CompileApplicationSource(h, &id, text.data(), static_cast<int32_t>(text.size()),
                                          nullptr, 0);
    if (status == 0) {
      run->doc.windowId = id;
      h = HostHeader(&run->host.framework);
      uint8_t* w = FindWindowRecord(id, h);
      StoreI32(w + kWinUpdateFlags, kUpdateCompile | kUpdateInit);
      w[kWinInitFailed] = 0;
      // The functions are compiled with the file: an error there is the
      // file's, with its line.
      status = CompileLoadedApplicationFunctions(h, id);
      if (status == 0) return 0;
    }
    if (IsFrameworkMemoryError(status) && GrowConsoleHost(&run->host, status) == 0) continue;
    // An extension named by the text has just been installed: the text is
    // compiled again over the new tables. Each round adds an extension.
    if (status == kStatusExtensionInstalled) continue;
    return ReportCompileFailure(run, run->options.file, status);
  }
}


int RestoreDump(HeadlessRun* run, const std::string& label, const std::string& dump) {
  UseScriptClock(run);
  const int status = RestoreDocumentDump(&run->doc, dump);
  // A refused extension is named, so that the user knows what is missing.
  if (status != 0) return ReportLoadFailure(run, label, status);
  // -M keeps its limit over the dump's.
  if (run->options.memoryLimit != 0) run->host.framework.limit = run->options.memoryLimit;
  return 0;
}

int LoadApplication(HeadlessRun* run) {
  std::string dump;
  if (run->options.file.empty() && !run->doc.headless) {
    // A desktop offers to choose another application when this program
    // carries none; an application file chosen there is opened below.
    std::string source;
    const int status = LoadEmbeddedApplication(&run->doc, &source);
    if (status == kStatusChoseApplicationFile) {
      run->options.file = source;
    } else {
      if (status == 0 && run->options.memoryLimit != 0) {
        run->host.framework.limit = run->options.memoryLimit;
      }
      return status == 0 ? 0 : status == kErrEof ? kExitNothingEmbedded : kExitLoad;
    }
  }
  if (run->options.file.empty()) {
    const int status = ReadPackedDump(run->doc.programPath.c_str(), &dump);
    if (status == kErrEof || status == kErrFileNotFound) {
      Err(run->options.program + ": no application embedded\n");
      return kExitNothingEmbedded;
    }
    if (status != 0) {
      Err(run->options.program + ": " + FrameworkErrorText(status, RunHeader(run)) + "\n");
      return kExitLoad;
    }
    return RestoreDump(run, run->options.program, dump);
  }
  const std::string& file = run->options.file;
  const int packed = ReadPackedDump(file.c_str(), &dump);
  if (packed == 0) return RestoreDump(run, file, dump);
  // A trailer whose offset points past it names a dump that is not there:
  // the file is a broken program, not application text.
  const bool trailer = packed == kErrEof && HasDumpTrailer(file.c_str());
  if (trailer || (packed != kErrEof && packed != kErrFileNotFound)) {
    return LoadFailed(run, file + ": " + FrameworkErrorText(packed, RunHeader(run)));
  }
  // A dump that lost its end is no application text either.
  if (packed == kErrEof && StartsAsDump(file.c_str())) {
    return LoadFailed(run, file + ": cannot be read as a dump (it is damaged or cut short)");
  }
  std::string text;
  if (!ReadWholeFile(file.c_str(), &text)) return LoadFailed(run, file + ReadFailureText());
  const int status = CompileFile(run, text);
  if (status == 0) ApplicationLoaded(&run->doc);
  return status;
}

// Sizes the window and runs its first updates (the first draw): 0, or the
// status of a handler that failed.
int StartApplication(HeadlessRun* run) {
  FrameworkHeader* h = HostHeader(&run->host.framework);
  const uint8_t* w = FindWindowRecord(run->doc.windowId, h);
  double width = run->options.width;
  double height = run->options.height;
  if (width <= 0 && w != nullptr && LoadF64(w + kWinRequestedSize) > 0 &&
      LoadF64(w + kWinRequestedSize + 8) > 0) {
    width = LoadF64(w + kWinRequestedSize);
    height = LoadF64(w + kWinRequestedSize + 8);
  }
  if (width <= 0) {
    width = kDefaultWidth;
    height = kDefaultHeight;
  }
  // The size an application stored may be anything a dump holds.
  int32_t w32 = DoubleToInt32Saturate(width);
  int32_t h32 = DoubleToInt32Saturate(height);
  if (w32 < 1 || h32 < 1) {
    w32 = kDefaultWidth;
    h32 = kDefaultHeight;
  }
  ClampHeadlessViewSize(run->options.program, &w32, &h32);
  run->ui.viewWidth = w32;
  run->ui.viewHeight = h32;
  ResizeWindowLayout(h, run->doc.windowId, 0, w32, 0, h32);
  UseScriptClock(run);
  return RunPendingUpdates(run);
}

const EventRow* FindEventRow(const std::string& name) {
  for (const EventRow* row = kEventTable; row->name != nullptr; ++row) {
    if (name == row->name) return row;
  }
  return nullptr;
}

std::string ScriptLabel(const HeadlessOptions& options) {
  return options.script == "-" ? std::string("-") : options.script;
}

}  // namespace

bool KeyCodeOfToken(const std::string& text, uint32_t* code) {
  static const struct {
    const char* name;
    uint32_t code;
  } kKeyNames[] = {{"up", 0xF700},    {"down", 0xF701},  {"left", 0xF702},
                   {"right", 0xF703}, {"backspace", 8},  {"tab", 9},
                   {"enter", 13},     {"escape", 27},    {"delete", 127}};
  for (const auto& key : kKeyNames) {
    if (text == key.name) {
      *code = key.code;
      return true;
    }
  }
  if (text.size() > 2 && text.size() <= 8 && text[0] == 'U' && text[1] == '+') {
    uint32_t v = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      const char ch = text[i];
      const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                        : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                        : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                                                 : -1;
      if (digit < 0) return false;
      v = v * 16 + static_cast<uint32_t>(digit);
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return false;
    *code = v;
    return true;
  }
  // One UTF-8 character.
  const auto lead = static_cast<unsigned char>(text.empty() ? 0 : text[0]);
  const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (n == 0 || text.size() != n) return false;
  uint32_t v = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return false;
    v = (v << 6) | (b & 0x3F);
  }
  if (v == 0 || v > 0x10FFFF) return false;
  *code = v;
  return true;
}

// Events by name. The actions of events whose subsystems have not landed
// are null: such an event stops the run with exit code 2.
const EventRow kEventTable[] = {
    {"size", &CheckSize, &SizeEvent},
    {"key", &CheckKey, &KeyEvent},
    {"appmenu", &CheckOneString, &AppMenuEvent},
    {"appmenus", &CheckNoArgs, &AppMenusEvent},
    {"pasteas", &CheckPasteAs, &PasteAsEvent},
    {"copyas", &CheckOneString, &CopyAsEvent},
    {"input", &CheckOneString, &InputEvent},
    {"undo", &CheckNoArgs, &UndoEvent},
    {"redo", &CheckNoArgs, &RedoEvent},
    {"reset", &CheckNoArgs, &ResetEvent},
    {"close", &CheckNoArgs, &CloseEvent},
    {"idle", &CheckNoArgs, &IdleEvent},
    {"tick", &CheckTick, &TickEvent},
    {"answer", &CheckAnswer, &AnswerEvent},
    {"cancel", &CheckNoArgs, &CancelEvent},
    {"gui", &CheckOneString, &GuiEvent},
    {"eval", &CheckText, &EvalEvent},
    {"vars", &CheckNoArgs, &VarsEvent},
    {"history", &CheckNoArgs, &HistoryEvent},
    {"echo", &CheckText, &EchoEvent},
    {"dump", &CheckPath, &DumpEvent},
    // The renderer's events.
    {"paint", &CheckNoArgs, &PaintEvent},
    {"export", &CheckWindowPath, &ExportEvent},
    {"drawlog", &CheckWindowPath, &DrawLogEvent},
    // The interaction's events.
    {"mode", &CheckMode, &ModeEvent},
    {"press", &CheckPress, &PressEvent},
    {"move", &CheckPoint, &MoveEvent},
    {"release", &CheckNoArgs, &ReleaseEvent},
    {"hover", &CheckPoint, &HoverEvent},
    {"wheel", &CheckWheel, &WheelEvent},
    {"dblclick", &CheckPoint, &DoubleClickEvent},
    {"context", &CheckPoint, &ContextEvent},
    {"cursor", &CheckPoint, &CursorEvent},
    {"clock", &CheckClock, &ClockEvent},
    {"press@", &CheckDataPoint, &DataPointEvent},
    {"move@", &CheckDataPoint, &DataPointEvent},
    {"hover@", &CheckDataPoint, &DataPointEvent},
    // The shell's events.
    {"command", &CheckCommandId, &CommandEvent},
    {"menu", &CheckNoArgs, &MenuEvent},
    {"clipboard-set", &CheckOneString, &ClipboardSetEvent},
    {"clipboard-get", &CheckNoArgs, &ClipboardGetEvent},
    {"print", &CheckPdfPath, &PrintEvent},
    {"preview", &CheckPdfPath, &PrintEvent},
    {"copyfigure", &CheckSvgPath, &CopyFigureEvent},
    {nullptr, nullptr, nullptr},
};

std::string ParseScriptLine(const std::string& line, ScriptEvent* event) {
  event->text = line;
  size_t p = 0;
  while (p < line.size() && IsBlank(line[p])) ++p;
  const size_t start = p;
  while (p < line.size() && !IsBlank(line[p])) ++p;
  event->name = line.substr(start, p - start);
  event->rest = p < line.size() ? line.substr(p + 1) : std::string();
  event->args.clear();
  return Tokenize(event->rest, &event->args);
}

namespace {

// One line of a script: an empty text when it is an event (in *event) or
// blank or a comment (*skip), else why it is refused.
std::string CheckScriptLine(std::string line, ScriptEvent* event, bool* skip) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t p = 0;
  while (p < line.size() && IsBlank(line[p])) ++p;
  *skip = p == line.size() || line[p] == '#';
  if (*skip) return "";
  const std::string tokenError = ParseScriptLine(line, event);
  const EventRow* row = FindEventRow(event->name);
  if (row == nullptr) return "unknown event \"" + event->name + "\"";
  if (row->check != nullptr && row->check != &CheckText && !tokenError.empty()) {
    return event->name + ": " + tokenError;
  }
  return row->check != nullptr ? row->check(*event) : "";
}

}  // namespace

int ReadEventScript(const std::string& name, const std::string& text,
                    std::vector<ScriptEvent>* events) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    ScriptEvent event;
    event.line = number;
    bool skip = false;
    const std::string message = CheckScriptLine(line, &event, &skip);
    if (!message.empty()) {
      Err(name + ":" + std::to_string(number) + ": " + message + "\n");
      return kExitUsage;
    }
    if (!skip) events->push_back(event);
  }
  return 0;
}

std::string ProgramName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const std::string name = slash != nullptr ? slash + 1 : path;
  return name.empty() ? "kestrix" : name;
}

int ParseHeadlessOptions(int argc, char** argv, HeadlessOptions* options) {
  if (argc > 0) options->program = ProgramName(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--headless") {
      options->headless = true;
    } else if (a == "console" || a == "--console") {
      options->console = true;
    } else if (a == "--echo") {
      options->echo = true;
    } else if (a == "--records") {
      options->records = true;
    } else if (a == "--events" && hasValue) {
      options->script = argv[++i];
    } else if (a == "--size" && hasValue) {
      const std::string v = argv[++i];
      const size_t x = v.find('x');
      const ScriptToken w{false, x == std::string::npos ? v : v.substr(0, x)};
      const ScriptToken hgt{false, x == std::string::npos ? "" : v.substr(x + 1)};
      if (!IsCount(w, 100000) || !IsCount(hgt, 100000)) {
        Err(options->program + ": bad size " + v + " (expected WxH)\n");
        return kExitUsage;
      }
      options->width = std::atoi(w.text.c_str());
      options->height = std::atoi(hgt.text.c_str());
    } else if ((a == "-m" || a == "-M") && hasValue) {
      size_t bytes = 0;
      if (!ParseMemorySize(argv[++i], &bytes)) {
        Err(options->program + ": bad memory size " + argv[i] + "\n");
        return kExitUsage;
      }
      (a == "-m" ? options->memoryBytes : options->memoryLimit) = bytes;
    } else if (a == "--metrics" && hasValue && std::strcmp(argv[i + 1], "fixed") == 0) {
      options->fixedMetrics = true;
      ++i;
    } else if (!a.empty() && a[0] != '-' && options->file.empty()) {
      options->file = a;
    } else {
      Err(options->program + ": bad option " + a + "\n");
      return kExitUsage;
    }
  }
  return 0;
}

void ApplyFileRule(HeadlessOptions* options) {
  if (options->headless) return;
  // An application file, a dump file or a packed program is opened as
  // File > Open opens it; any other file is ignored.
  const std::string& f = options->file;
  if (!IsApplicationFileName(f) && !HasDumpTrailer(f.c_str()) && !StartsAsDump(f.c_str())) {
    options->file.clear();
  }
}

std::string FormatApplicationRecords(FrameworkHeader* h, int32_t id) {
  int32_t header = 0;
  if (FindApplicationHeader(h, id, &header) != 0) return "";
  std::string out;
  const int32_t used = RecordWordsUsed(h);
  for (int32_t i = header; i < used;) {
    const int32_t length = RecordLengthAt(h, i);
    if (length == 0) break;
    const int32_t kind = RecordWord(h, i);
    if (kind == kRecordApplicationHeader && i != header) break;
    int32_t shown = length;
    const int32_t payload = HandlerPayloadIndex(h, i);
    if (payload >= 0) {
      const int64_t codes = int64_t{RecordWord(h, payload)} + RecordWord(h, payload + 1);
      const int64_t end = int64_t{payload} + 2 + codes - i;
      if (codes >= 0 && end <= length) shown = static_cast<int32_t>(end);
    }
    const int32_t head[3] = {i - header, kind, length};
    for (int32_t k = 0; k < 3; ++k) {
      if (k > 0) out.push_back(' ');
      out += std::to_string(head[k]);
    }
    for (int32_t k = 2; k < shown; ++k) {
      out.push_back(' ');
      out += std::to_string(RecordWord(h, i + k));
    }
    if (shown < length) out += " ...";
    out += "\n";
    i += length;
  }
  return out;
}

namespace {

// Where the events come from: a script file read and checked whole before
// anything runs, or a pipe, FIFO or terminal whose lines run as they arrive.
struct EventSource {
  std::string label;  // "-" or the script's path
  std::vector<ScriptEvent> events;  // a script file, checked
  size_t next = 0;
  int fd = -1;  // a stream: its descriptor (closed at the end unless 0)
  std::string pending;  // a stream's bytes after the last line end
  size_t searched = 0;  // the bytes of pending known to hold no line end
  int lineNumber = 0;
  bool ended = false;
  EventSource() = default;
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;
  ~EventSource() {
    if (fd > 0) close(fd);
  }
};

// Opens the script of the options: 0, or the exit code after a message.
int OpenEventSource(const HeadlessOptions& options, EventSource* source) {
  source->label = ScriptLabel(options);
  if (options.script.empty()) return 0;
  const bool standardInput = options.script == "-";
  struct stat info {};
  const bool known = standardInput ? fstat(STDIN_FILENO, &info) == 0
                                   : stat(options.script.c_str(), &info) == 0;
  if (known && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    // Never blocks for a FIFO without a writer: the waits that follow do,
    // and the break key ends them.
    source->fd = standardInput ? STDIN_FILENO : open(options.script.c_str(), O_RDONLY | O_NONBLOCK);
    if (source->fd >= 0) return 0;
  }
  std::string text;
  const bool read = standardInput ? ReadWholeStream(stdin, &text)
                                  : ReadWholeFile(options.script.c_str(), &text);
  if (!read) {
    Err(options.script + ReadFailureText() + "\n");
    return kExitUsage;
  }
  return ReadEventScript(source->label, text, &source->events);
}

// The break test of the run: the break key of the platform layer or a
// SIGINT; either marks the run interrupted.
bool RunBreakTest(void* data) {
  auto* run = static_cast<HeadlessRun*>(data);
  if (!RuntimeBreakTest(&run->layer)) return false;
  run->interrupted = true;
  return true;
}

enum class NextEvent { kEvent, kEnd, kInterrupted, kRefused };

// The next line of a stream as an event; kRefused after the message of a
// bad line or a failed read.
NextEvent NextStreamedEvent(HeadlessRun* run, EventSource* source, ScriptEvent* event) {
  for (;;) {
    const size_t end = source->pending.find('\n', source->searched);
    source->searched = end == std::string::npos ? source->pending.size() : 0;
    if (end == std::string::npos && !source->ended) {
      if (source->pending.size() > kStreamReadLimit) {
        Err(source->label + ": too large\n");
        return NextEvent::kRefused;
      }
      const ReadOutcome read = ReadWhenReady(source->fd, &source->pending, &RunBreakTest, run);
      if (read == ReadOutcome::kInterrupted) return NextEvent::kInterrupted;
      if (read == ReadOutcome::kFailed) {
        Err(source->label + ReadFailureText() + "\n");
        return NextEvent::kRefused;
      }
      source->ended = read == ReadOutcome::kEnd;
      continue;
    }
    if (end == std::string::npos && source->pending.empty()) return NextEvent::kEnd;
    const size_t length = end == std::string::npos ? source->pending.size() : end;
    const std::string line = source->pending.substr(0, length);
    source->pending.erase(0, end == std::string::npos ? length : length + 1);
    source->searched = 0;
    *event = ScriptEvent{};
    event->line = ++source->lineNumber;
    bool skip = false;
    const std::string message = CheckScriptLine(line, event, &skip);
    if (!message.empty()) {
      Err(source->label + ":" + std::to_string(event->line) + ": " + message + "\n");
      return NextEvent::kRefused;
    }
    if (!skip) return NextEvent::kEvent;
  }
}

NextEvent NextScriptEvent(HeadlessRun* run, EventSource* source, ScriptEvent* event) {
  if (source->fd >= 0) return NextStreamedEvent(run, source, event);
  if (source->next >= source->events.size()) return NextEvent::kEnd;
  *event = source->events[source->next++];
  return NextEvent::kEvent;
}

// The builtin quit of the runtime: a close request to the main window
// (the platform layer's quit); the running handler goes on to its end.
void RequestRuntimeQuit(void* data) {
  const UiLayer* layer = &static_cast<HeadlessRun*>(data)->layer;
  if (layer->quit != nullptr) layer->quit(layer->context);
}

// What the process keeps of the run shown: the file dialogs' layer, the
// program location of kxfilepath and the two timers.
void AttachRunToLayer(HeadlessRun* run) {
  SetFileDialogLayer(&run->layer);
  SetProgramLocationSource(&run->doc.programLocation);
  run->layer.startTimer(run->layer.context, kUiTimerFrame, kUiFramePeriodMs, &FrameTimer, run);
  run->layer.startTimer(run->layer.context, kUiTimerView, kUiViewPeriodMs, &ViewTimer, run);
}

int OpenRun(HeadlessRun* run, const HeadlessOptions& options, const UiLayer* desktop = nullptr) {
  // Headless figures measure their texts with the fonts the tests were
  // made with; a desktop keeps the system's fonts (its menus and dialogs
  // use them too).
  if (desktop == nullptr) UsePinnedFontConfig(SourceFontConfigPath());
  run->options = options;
  run->ui.program = options.program;
  RuntimeDocument& doc = run->doc;
  run->layer = desktop != nullptr ? *desktop : HeadlessUiLayer(&run->ui);
  doc.ui = &run->layer;
  doc.headless = desktop == nullptr;
  doc.programPath = RunningProgramPath();
  doc.programLocation = ProgramFolderOf(doc.programPath);
  doc.extensionProgramPath.clear();
  doc.helpFile = FindHelpFile(doc.programLocation);
  doc.settingsPath = SettingsFilePath(doc.programPath);
  ReadSettings(doc.settingsPath, &doc.settings);
  for (int32_t bar : {kUiBarToolbar, kUiBarStatus}) {
    run->ui.barShown[bar] = BarShownBySettings(&doc, bar);
    run->ui.barVisible[bar] = run->ui.barShown[bar];
  }
  ConsoleHostOptions hostOptions;
  hostOptions.memoryBytes = options.memoryBytes;
  hostOptions.memoryLimit = options.memoryLimit;
  if (options.file.empty() || HasDumpTrailer(options.file.c_str())) {
    // A dump starts in the block the settings ask for (MemMin, MemMax;
    // -m and -M before them), split as the framework creates it; the
    // restore grows it to what the dump needs, up to the dump's maximum.
    if (hostOptions.memoryBytes == 0) hostOptions.memoryBytes = static_cast<size_t>(doc.settings.memMin);
    if (hostOptions.memoryLimit == 0) hostOptions.memoryLimit = static_cast<size_t>(doc.settings.memMax);
    hostOptions.creationSplit = true;
  }
  hostOptions.acceptNewWindows = false;
  hostOptions.programTable = kFileDialogTable;
  const int opened = OpenConsoleHost(&run->host, hostOptions);
  if (opened != 0 && ConsoleContext(&run->host) == nullptr) {
    Err(options.program + ": cannot start the interpreter\n");
    return kExitLoad;
  }
  doc.host = &run->host;
  doc.layoutError = 0;
  // Extensions come into this host only as its application names them.
  doc.loadedExtensions.clear();
  run->host.framework.record.extensionNamed = &LoadNamedApplicationExtension;
  run->host.framework.record.extensionNamedData = &doc;
  run->host.quitHook = &RequestRuntimeQuit;
  run->host.quitData = run;
  // A desktop shows the application's console output only when asked to
  // ("console"); the headless runner always writes it. Errors always go
  // to standard error.
  if (!doc.headless && !options.console) {
    run->host.io.out = nullptr;
    BuildConsoleIoTable(&run->host.io);
  }
  // The program's standard input may hold the event script: handlers read
  // theirs through the dialogs' replies.
  run->host.io.in = nullptr;
  ApplyInterpreterSettings(&doc);
  FrameworkHostRecord& record = run->host.framework.record;
  // A desktop asks the user; the headless runner takes the script's replies.
  record.dialog = doc.headless ? &ScriptDialog : &RuntimeDialog;
  record.dialogData = doc.headless ? static_cast<void*>(run) : static_cast<void*>(&run->layer);
  record.handlerError = &NoteHandlerError;
  record.handlerErrorData = &doc;
  record.windowCommand = &RuntimeWindowCommand;
  record.windowData = &run->layer;
  record.progress = &RuntimeProgress;
  record.progressData = &run->layer;
  record.breakTest = &RunBreakTest;
  record.breakTestData = run;
  InterpreterContext* ctx = ConsoleContext(&run->host);
  ctx->breakCheck = &RunBreakTest;
  ctx->breakCheckArg = run;
  AttachRunToLayer(run);
  return 0;
}

// A close request of the program (the builtin quit, File > Exit) ends the
// run as the window's closing would: the instance closes (its terminate
// handlers run once) and no further event is read.
bool QuitRequested(HeadlessRun* run) {
  if (!run->doc.headless || !run->ui.quitRequested) return false;
  CloseRun(run);
  return true;
}

// The break key (or SIGINT) came while no handler ran: nothing more runs.
int Halted() {
  Err("Execution halted\n");
  return kExitFailed;
}

// After the start: the exit code when the break key stopped a handler (its
// message shown) or came while none ran, else 0.
int StoppedByBreak(HeadlessRun* run) {
  if (run->interrupted) return kExitFailed;
  return RunBreakTest(run) ? Halted() : 0;
}

// Runs the events after the start: 0 when they ran (failed ones marked in
// the run's `failed`) or quit ended them, else the exit code that ends the
// run. An event may put another run in the place of the one shown
// (File > Open).
int RunEvents(HeadlessRun** shown, EventSource* source) {
  for (;;) {
    HeadlessRun* run = *shown;
    ScriptEvent event;
    const NextEvent next = NextScriptEvent(run, source, &event);
    if (next == NextEvent::kEnd) return 0;
    if (next == NextEvent::kRefused) return kExitUsage;
    if (next == NextEvent::kInterrupted || RunBreakTest(run)) return Halted();
    if (run->options.echo) Out("> " + event.text + "\n");
    const EventRow* row = FindEventRow(event.name);
    if (row->action == nullptr) {
      Err(source->label + ":" + std::to_string(event.line) + ": " + event.name +
          ": not available yet\n");
      return kExitUsage;
    }
    if (int status = row->action(run, event)) return status;
    run = *shown;
    NoteStatus(run, RunPendingUpdates(run));
    // A driver that sent the event reads its output now.
    std::fflush(stdout);
    // A handler that the break key stopped has shown "Execution halted".
    if (run->interrupted) return kExitFailed;
    if (QuitRequested(run)) return 0;
  }
}

}  // namespace

namespace {

int OpenFileOfRun(void* data, const std::string& path) {
  return ReopenRuntime(static_cast<HeadlessRun**>(data), path);
}

}  // namespace

void InstallFileOpener(HeadlessRun** shown) {
  (*shown)->doc.openFile = &OpenFileOfRun;
  (*shown)->doc.openFileData = shown;
}

int RunHeadless(const HeadlessOptions& options) {
  EventSource source;
  if (int status = OpenEventSource(options, &source)) return status;
  // File > Open puts another run in this one's place.
  HeadlessRun* shown = new HeadlessRun;
  struct RunOwner {
    HeadlessRun** run;
    ~RunOwner() { delete *run; }
  } owner{&shown};
  HeadlessRun& run = *shown;
  if (int status = OpenRun(&run, options)) return status;
  InstallFileOpener(&shown);
  int status = LoadApplication(&run);
  if (status == 0 && options.records) {
    Out(FormatApplicationRecords(HostHeader(&run.host.framework), run.doc.windowId));
    std::fflush(stdout);
    CloseConsoleHost(&run.host);
    return 0;
  }
  if (status != 0) {
    CloseConsoleHost(&run.host);
    return status;
  }
  // An application whose init fails ends the run: its error is shown.
  const int started = StartApplication(&run);
  if (started != 0 && !run.interrupted && DocumentInitFailed(&run.doc)) {
    CloseRun(&run);
    std::fflush(stdout);
    CloseConsoleHost(&run.host);
    return kExitLoad;
  }
  NoteStatus(&run, started);
  status = StoppedByBreak(&run);
  if (status == 0 && !QuitRequested(&run)) status = RunEvents(&shown, &source);
  if (status == 0) {
    CloseRun(shown);
    if (shown->failed) status = kExitFailed;
  }
  std::fflush(stdout);
  CloseConsoleHost(&shown->host);
  return status;
}

int OpenRuntime(HeadlessRun* run, const HeadlessOptions& options, const UiLayer* desktop) {
  if (int status = OpenRun(run, options, desktop)) return status;
  if (int status = LoadApplication(run)) {
    CloseConsoleHost(&run->host);
    return status;
  }
  // A file the desktop opened is one of its recent files.
  if (!run->options.file.empty()) NoteRecentFile(&run->doc, run->options.file);
  StartApplication(run);
  return 0;
}

int ReopenRuntime(HeadlessRun** shown, const std::string& path) {
  HeadlessRun* old = *shown;
  const bool headless = old->doc.headless;
  const UiLayer desktop = old->layer;
  // A dump restores only into fresh memory: the file is loaded into a run
  // of its own, as at start-up, with the preferences of the session and
  // the script's state (dialog replies, clipboard, clock).
  auto fresh = std::make_unique<HeadlessRun>();
  fresh->ui = old->ui;
  fresh->clock = old->clock;
  fresh->ticks = old->ticks;
  fresh->menuStamp = old->menuStamp;
  fresh->failed = old->failed;
  HeadlessOptions options = old->options;
  options.file = path;
  KeepNumberFormat(&old->doc);
  int status = OpenRun(fresh.get(), options, headless ? nullptr : &desktop);
  if (status == 0) {
    fresh->doc.settings = old->doc.settings;
    ApplyInterpreterSettings(&fresh->doc);
    status = LoadApplication(fresh.get());
  }
  if (status != 0) {
    // The application shown stays as it was; the reason has been shown.
    // Replies the attempt took are gone.
    old->ui.replies = fresh->ui.replies;
    if (ConsoleContext(&fresh->host) != nullptr) CloseConsoleHost(&fresh->host);
    AttachRunToLayer(old);
    return status;
  }
  // The new application is in: the old one ends (its terminate handlers,
  // its settings written) and the new one takes its place.
  CloseRun(old);
  CloseConsoleHost(&old->host);
  HeadlessRun* run = fresh.release();
  run->doc.openFile = old->doc.openFile;
  run->doc.openFileData = old->doc.openFileData;
  *shown = run;
  delete old;
  AttachRunToLayer(run);
  NoteRecentFile(&run->doc, path);
  NoteStatus(run, StartApplication(run));
  return 0;
}

void CloseRuntime(HeadlessRun* run) {
  CloseRun(run);
  SetFileDialogLayer(nullptr);
  SetProgramLocationSource(nullptr);
  std::fflush(stdout);
  CloseConsoleHost(&run->host);
}

int ParsePackOptions(int argc, char** argv, PackOptions* options) {
  options->run.program = "kxpack";  // the run's own messages name the packer
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "-o" && hasValue) {
      options->output = argv[++i];
    } else if (a == "--events" && hasValue) {
      options->run.script = argv[++i];
    } else if (a == "--runtime" && hasValue) {
      options->runtime = argv[++i];
    } else if (a == "-M" && hasValue) {
      size_t bytes = 0;
      if (!ParseMemorySize(argv[++i], &bytes)) {
        Err(std::string("kxpack: bad memory size ") + argv[i] + "\n");
        return kExitUsage;
      }
      options->run.memoryLimit = bytes;
    } else if (a == "--dump-only") {
      options->dumpOnly = true;
    } else if (!a.empty() && a[0] != '-' && options->run.file.empty()) {
      options->run.file = a;
    } else {
      Err("kxpack: bad option " + a + "\n");
      return kExitUsage;
    }
  }
  if (options->run.file.empty() || options->output.empty()) {
    Err("kxpack: usage: kxpack APP.kx -o OUT [--events SCRIPT] [--runtime PATH] [-M MAX] "
        "[--dump-only]\n");
    return kExitUsage;
  }
  if (options->runtime.empty() && !options->dumpOnly) {
    // The runtime beside the packer.
    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(n > 0 ? static_cast<size_t>(n) : 0);
    const size_t slash = self.rfind('/');
    options->runtime = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/kestrix";
  }
  return 0;
}

// The extensions a packed program will ask for must be names the runtime
// loads: a name with a folder in it ("/", "..") would never start.
int CheckPackedExtensions(FrameworkHeader* h) {
  const std::string list = ExtensionList(h);
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(start, end - start);
    if (!name.empty() && !IsSafeExtensionName(name.c_str())) {
      Err("kxpack: extension \"" + name + "\": not a name of the extension folder\n");
      return kExitLoad;
    }
    start = end + 1;
  }
  return 0;
}

bool HoldsRuntimeMark(const std::string& program) {
  const std::string mark = std::string(KX_RUNTIME_MARK_HEAD) + KX_RUNTIME_MARK_TAIL;
  return program.find(mark) != std::string::npos;
}

namespace {

// The runtime to pack, without the application it may carry already: 0,
// or the exit code after a message. A file that does not hold the
// runtime's mark would make a program that cannot start.
int ReadPackedRuntime(const std::string& path, std::string* runtime) {
  if (!ReadWholeFile(path.c_str(), runtime)) {
    Err(path + ReadFailureText() + "\n");
    return kExitLoad;
  }
  if (!HoldsRuntimeMark(*runtime)) {
    Err("kxpack: " + path + ": not a Kestrix runtime\n");
    return kExitLoad;
  }
  std::string embedded;
  if (ReadPackedDump(path.c_str(), &embedded) == 0) {
    runtime->resize(runtime->size() - kDumpTrailerBytes - embedded.size());
  }
  return 0;
}

// The events of the pack and what stops it: 0, or the exit code after
// the message. A program packed from an interrupted run or one whose
// events failed would keep a state nobody asked for; one whose first draw
// fails would show an error at every start.
int RunPackEvents(HeadlessRun* run, EventSource* source) {
  const int started = StartApplication(run);
  int status = StoppedByBreak(run);
  if (status == 0 && started != 0) {
    Err("kxpack: " + run->options.file + ": the first draw failed, nothing written\n");
    return kExitLoad;
  }
  HeadlessRun* shown = run;  // the packer opens no other file
  if (status == 0) status = RunEvents(&shown, source);
  if (run->interrupted) {
    Err("kxpack: interrupted: nothing written\n");
    return kExitLoad;
  }
  if (status == 0 && run->failed) {
    Err("kxpack: an event failed, nothing written\n");
    return kExitLoad;
  }
  return status;
}

}  // namespace

int RunPacker(const PackOptions& options) {
  EventSource source;
  if (int status = OpenEventSource(options.run, &source)) return status;
  std::string runtime;
  if (!options.dumpOnly) {
    if (int status = ReadPackedRuntime(options.runtime, &runtime)) return status;
  }
  HeadlessRun run;
  if (int status = OpenRun(&run, options.run)) return status;
  run.doc.settingsPath.clear();  // the packer keeps no preferences
  int status = LoadApplication(&run);
  if (status == 0) status = CheckPackedExtensions(RunHeader(&run));
  if (status == 0) status = RunPackEvents(&run, &source);
  std::string dump;
  if (status == 0 && MakeDump(&run, &dump) != 0) {
    Err("kxpack: " + std::string(FrameworkErrorText(kErrInit, RunHeader(&run))) + "\n");
    status = kExitLoad;
  }
  std::fflush(stdout);
  CloseConsoleHost(&run.host);
  if (status != 0) return status;
  if (runtime.size() > UINT32_MAX) {
    Err("kxpack: the runtime is too large\n");
    return kExitLoad;
  }
  const std::string bytes = runtime + dump + DumpTrailer(dump, static_cast<uint32_t>(runtime.size()));
  if (int error = WriteFileBytes(options.output, bytes, options.dumpOnly ? 0644 : 0755)) {
    Err(options.output + WriteFailureText(error) + "\n");
    return kExitLoad;
  }
  return 0;
}

}  // namespace kx
