// The events of the headless runtime: the actions of the script's events
// (application, drawing, interaction and shell events) and their table, the
// shell's timers and the replies to dialogs as the run plays them.
//
// Everything the application writes goes to standard output through the
// console streams; the program's own lines (event echo, dialog prompts,
// event outputs) go through the same FILE buffer, so their order holds.
#include "shell/runtime/headless_parts.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/framework/app_builtins.h"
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
#include "engine/machine/args.h"
#include "engine/machine_tables/dump_blocks.h"
#include "engine/machine/errors.h"
#include "engine/machine/objects.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "lib/figure_records/scales.h"
#include "shell/platform/atomic_file.h"
#include "shell/host/framework_host.h"
#include "graphics/figure/subplot_layout.h"
#include "graphics/render/interact/framework_services.h"
#include "graphics/render/interact/interaction.h"
#include "graphics/render/interaction_state.h"
#include "shell/drawing/cairo_table.h"
#include "shell/drawing/window_paint.h"
#include "shell/menus/menu_tree.h"
#include "shell/runtime/headless.h"

namespace kx {

using namespace headless_parts;

namespace {

// The handle of the running block, kept in the host's record.
FrameworkBlock RunBlock(HeadlessRun* run) { return HostBlock(&run->host.framework.record); }

// The event's line in the script, as "run.events:3", the place that
// messages on its failures name.
std::string ScriptLine(const HeadlessRun* run, const ScriptEvent& e) {
  return (run->options.script == "-" ? std::string("-") : run->options.script) + ":" +
         std::to_string(e.line);
}

std::string EventPlace(const HeadlessRun* run, const ScriptEvent& e) {
  return ScriptLine(run, e) + ": ";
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

Status PushVariableValue(InterpreterContext* ctx, void* data) {
  (void)ctx;
  const auto* v = static_cast<const ApplicationVariable*>(data);
  return PushApplicationVariable(v->code, 0, v->h, v->id);
}

// The comment line that stands for a value whose text is too long to
// print, as "% big: 1x10000000 double, too large to show".
std::string TooLargeLine(InterpreterContext* ctx, const std::string& name,
                         ApplicationVariable* variable) {
  std::string line = "% " + name + ":";
  if (PushVariableValue(ctx, variable) == 0) {
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    if (GetArgDims(ctx, 0, &ndims, dims, nullptr) == 0) {
      for (int32_t k = 0; k < ndims; ++k) line += (k == 0 ? " " : "x") + std::to_string(dims[k]);
    }
    const char* className = nullptr;
    int classLength = 0;
    if (ClassNameOfValue(ctx, &className, &classLength)) {
      line += " " + std::string(className, static_cast<size_t>(classLength));
    }
    PopValues(ctx, 1);
  }
  return line + ", too large to show\n";
}

int VarsEvent(HeadlessRun* run, const ScriptEvent& e) {
  (void)e;
  if (run->closed) return 0;
  FrameworkHeader* h = HostHeader(&run->host.framework);
  InterpreterContext* ctx = FrameworkContext(h);
  int32_t code = 0;
  for (int32_t k = 0;
       StateVariableCode(RegionStart(h, kStateRegion), run->doc.windowId, k, true, &code) == 0;
       ++k) {
    if (code < kFirstApplicationCode) continue;
    if (!IsStateValueSet(RegionStart(h, kStateRegion), run->doc.windowId, LevelsBack{0}, code))
      continue;
    const char* stored = nullptr;
    int32_t length = 0;
    if (NameOfCode(&stored, RegionStart(h, kNameRegion), code, &length) != 0) continue;
    const std::string name(stored, static_cast<size_t>(length));
    // Written whole or not at all: a value that cannot be shown is named.
    ApplicationVariable variable{h, run->doc.windowId, code};
    std::string text;
    const Status status = AppendValueAssignment(ctx, name, &PushVariableValue, &variable, &text);
    if (status == 0) {
      Out(text);
      continue;
    }
    // A value whose text does not fit any buffer is summed up in a line.
    if (status == kErrDataOverflow) {
      Out(TooLargeLine(ctx, name, &variable));
      continue;
    }
    char message[kErrorMessageBytes];
    int messageLength = 0;
    CopyMessageOfCode(ctx, status, message, sizeof message, &messageLength);
    Err("vars: " + name +
        " cannot be shown: " + std::string(message, static_cast<size_t>(messageLength)) + "\n");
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

// The failure of an export or a drawing log, at the event's line.
int ReportDrawingStatus(HeadlessRun* run, const ScriptEvent& e, Status status, int writeError) {
  if (status == 0) return 0;
  const std::string& path = e.args[1].text;
  if (status == kKxNonexistentInstance || status == kDrawUnknownFileType) {
    Err(EventPlace(run, e) + e.name + " " + e.args[0].text + " " + path + ": " +
        (status == kKxNonexistentInstance ? "no such window" : "unknown file type") + "\n");
  } else if (writeError != 0) {
    Err(WriteFailureMessage(ScriptLine(run, e), path, writeError) + "\n");
  } else {
    Err(EventPlace(run, e) + path + ": cannot be written: the figure cannot be drawn\n");
  }
  return Failed(run);
}

int ExportEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  ApplyDrawingPreferences(run);
  const int32_t id = std::atoi(e.args[0].text.c_str());
  int writeError = 0;
  const Status status = RunWriter(run, [&]() {
    return ExportWindow(HostHeader(&run->host.framework), id, e.args[1].text.c_str(),
                        run->ui.viewWidth, run->ui.viewHeight, run->options.fixedMetrics,
                        &writeError);
  });
  if (status == kCtlHalted) return 0;  // a break ends the run
  return ReportDrawingStatus(run, e, status, writeError);
}

int DrawLogEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  ApplyDrawingPreferences(run);
  const int32_t id = std::atoi(e.args[0].text.c_str());
  int writeError = 0;
  const Status status = RunWriter(run, [&]() {
    return WriteWindowDrawLog(HostHeader(&run->host.framework), id, e.args[1].text.c_str(),
                              run->ui.viewWidth, run->ui.viewHeight, &writeError);
  });
  if (status == kCtlHalted) return 0;  // a break ends the run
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

struct InteractionRun {
  HeadlessRun* run = nullptr;
  bool captured = false;
  bool shift = false;  // held from the press to the release
  bool clockInstalled = false;
  double clockRestart = 0;
  FrameworkServices services{};
};

InteractionRun gInteraction;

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
  return RunBlock(run);
}

int ReportInteraction(HeadlessRun* run, Status status) {
  if (status != 0) Out("status " + std::to_string(status.code()) + "\n");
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
  const Status status = FigureMouseDown(block, run->doc.windowId, shift, x, y);
  gInteraction.captured = status == 0;
  gInteraction.shift = shift;
  return ReportInteraction(run, status);
}

int Move(HeadlessRun* run, double x, double y) {
  FrameworkBlock block = InteractionBlock(run);
  if (!gInteraction.captured) {
    return ReportInteraction(run, FigureMouseHover(block, run->doc.windowId, false, x, y));
  }
  const Status status = FigureMouseDrag(block, run->doc.windowId, gInteraction.shift, x, y);
  if (status != 0 && status != kCtlMoveDropped) gInteraction.captured = false;
  return ReportInteraction(run, status);
}

int ModeEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  WriteHeader(HostHeader(&run->host.framework), kHdrManipulationMode,
              std::atoi(e.args[0].text.c_str()));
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
  return ReportInteraction(
      run, FigureMouseUp(InteractionBlock(run), run->doc.windowId, gInteraction.shift));
}

int HoverEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  return ReportInteraction(run, FigureMouseHover(InteractionBlock(run), run->doc.windowId, false,
                                                 Number(e.args[0]), Number(e.args[1])));
}

int WheelEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  return ReportInteraction(
      run, FigureMouseWheel(InteractionBlock(run), run->doc.windowId, false, Number(e.args[0]),
                            Number(e.args[1]), 0, Number(e.args[2])));
}

int DoubleClickEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  return ReportInteraction(run, FigureDoubleClick(InteractionBlock(run), run->doc.windowId, false,
                                                  Number(e.args[0]), Number(e.args[1])));
}

int ContextEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  FigureContextSelect(InteractionBlock(run), run->doc.windowId, Number(e.args[0]),
                      Number(e.args[1]));
  return ReportInteraction(run, kOk);
}

int CursorEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  InteractionBlock(run);
  const int32_t kind = GetFigureCursorKind(HostHeader(&run->host.framework), run->doc.windowId,
                                           false, Number(e.args[0]), Number(e.args[1]));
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
  return ReportInteraction(run,
                           FigureMouseHover(InteractionBlock(run), run->doc.windowId, false, x, y));
}

}  // namespace

// The dialog callback: the next queued reply (none: Cancel).
bool headless_parts::ScriptDialog(const DialogRequest& request, void* data) {
  auto* run = static_cast<HeadlessRun*>(data);
  Out("dialog: " + std::string(request.prompt, static_cast<size_t>(request.promptLength)) + "\n");
  if (run->ui.replies.empty()) return false;
  const DialogReply reply = run->ui.replies.front();
  run->ui.replies.pop_front();
  if (!reply.ok) return false;
  if (reply.hasText && request.buffer != nullptr && request.length != nullptr) {
    const int32_t n = static_cast<int32_t>(reply.text.size()) < request.capacity
                          ? static_cast<int32_t>(reply.text.size())
                          : request.capacity;
    std::memcpy(request.buffer, reply.text.data(), static_cast<size_t>(n));
    *request.length = n;
  }
  return true;
}

// --- the application -------------------------------------------------------------------

FrameworkHeader* headless_parts::RunHeader(HeadlessRun* run) {
  return HostHeader(&run->host.framework);
}

namespace {

// The layout follows the view when their sizes differ (a size a handler
// asked for, or the view's own after a print laid the window out for its
// page): true when it did.
bool FollowRunView(HeadlessRun* run) {
  int32_t width = run->ui.viewWidth, height = run->ui.viewHeight;
  const UiLayer& layer = run->layer;
  if (!run->doc.headless &&
      (layer.getViewSize == nullptr || !layer.getViewSize(layer.context, &width, &height))) {
    return false;
  }
  return FollowViewSize(&run->doc, width, height);
}

}  // namespace

// What the shell's timers do between events: the updates that are due
// (the handlers of the windows waiting for a compile, an init, a resize or
// a draw). 0, or the status of a failure after its report: a handler's
// error is on standard error already, another gets a line there; a
// desktop shows a failed init in a message box. An application whose init
// failed is left alone until it is reset or another is opened, so that its
// failure is reported once.
Status headless_parts::RunPendingUpdates(HeadlessRun* run) {
  if (run->closed || DocumentInitFailed(&run->doc)) return kOk;
  run->doc.failedHandler.clear();
  Status status = kOk;
  // A view size that a handler asked for (kxwindowsize) reaches the layout
  // as a resize of the window would bring it; its handlers run then.
  for (int round = 0; round < 2 && status == 0; ++round) {
    status = HandleResize(RunBlock(run));
    if (!FollowRunView(run)) break;
  }
  if (run->doc.headless) UpdateDirtyWindows(&run->doc);
  if (status == 0 || status == kCtlDeclined) return kOk;
  if (run->doc.failedHandler.empty()) {
    Err(run->options.program + ": " + FrameworkErrorText(status, RunHeader(run)) + "\n");
  }
  if (!run->doc.headless && DocumentInitFailed(&run->doc)) {
    ShowMessage(&run->doc, CommandFailureText(&run->doc, status, "Initialization error"),
                kUiMessageError);
    ShowInitState(&run->doc);
  }
  return status;
}

// Closes the instance and writes the number format back to the settings
// (a failed write fails the run).
void headless_parts::CloseRun(HeadlessRun* run) {
  if (run->closed) return;
  if (!CloseDocument(&run->doc)) run->failed = true;
  run->closed = true;
}

namespace {

// The virtual clock: seconds moved only by events; CPU time reads 0.
double ScriptClock(void* data, double* slot, bool wallTime, bool restart) {
  const auto* run = static_cast<const HeadlessRun*>(data);
  const double now = wallTime ? run->clock : 0;
  const double elapsed = now - *slot;
  if (restart) *slot = now;
  return elapsed;
}

}  // namespace

// Headless runs read the virtual clock; a desktop keeps the real one.
void headless_parts::UseScriptClock(HeadlessRun* run) {
  if (!run->doc.headless) return;
  FrameworkHostRecord* host = HeaderHost(RunHeader(run));
  host->clock = &ScriptClock;
  host->clockData = run;
}

namespace {

int SizeEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  int32_t width = std::atoi(e.args[0].text.c_str());
  int32_t height = std::atoi(e.args[1].text.c_str());
  ClampHeadlessViewSize(run->options.program, &width, &height);
  run->ui.viewWidth = width;
  run->ui.viewHeight = height;
  ResizeWindowLayout(RunHeader(run), run->doc.windowId, 0, width, 0, height);
  if (uint8_t* w = FindWindowRecord(run->doc.windowId, RunHeader(run))) {
    AddWindowFlags(w, kUpdateResize);
  }
  return 0;
}

int KeyEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  uint32_t code = 0;
  KeyCodeOfToken(e.args[0].text, &code);
  const Status status = HandleKeyDown(RunBlock(run), run->doc.windowId, static_cast<int32_t>(code));
  // A key that no handler takes and that has no action of its own was not
  // used, as a press on nothing: no failure of the run.
  NoteStatus(run, status == kKxUndefinedElement ? kOk : status);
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
  const uint8_t state =
      UpdateMenuStates(h, run->doc.windowId, offset, NextMenuStamp(run), nullptr, 0);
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
  while (NextMenuEntry(RunHeader(run), run->doc.windowId, kMenuEntries, &position, &text,
                       &length) == 0) {
    entries.emplace_back(position, std::string(text, static_cast<size_t>(length)));
  }
  for (const auto& entry : entries) {
    const uint8_t state =
        UpdateMenuStates(RunHeader(run), run->doc.windowId, entry.first, stamp, nullptr, 0);
    Out("\"" + entry.second + "\" " + ((state & kMenuEnabled) ? "enabled" : "disabled") + " " +
        ((state & kMenuChecked) ? "checked" : "unchecked") + "\n");
  }
  return 0;
}

int PasteAsEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  std::string text = e.args[1].text;
  if (!e.args[1].quoted && !ReadWholeFile(text.c_str() + 1, &text)) {
    Err(ReadFailureMessage(ScriptLine(run, e), e.args[1].text.substr(1), errno) + "\n");
    return Failed(run);
  }
  const int32_t offset =
      FindLabelledRecord(RunHeader(run), run->doc.windowId, kRecordImport, e.args[0].text);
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
  const int32_t offset =
      FindLabelledRecord(RunHeader(run), run->doc.windowId, kRecordExport, e.args[0].text);
  if (offset < 0) {
    Err(EventPlace(run, e) + "no export entry \"" + e.args[0].text + "\"\n");
    return Failed(run);
  }
  std::string text;
  if (Status s = RunExportHandler(run->doc.windowId, RunBlock(run), offset, &text)) {
    Err("export " + std::to_string(s.code()) + "\n");
    return Failed(run);
  }
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  Out(text);
  return 0;
}

int InputEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  const std::string& text = e.args[0].text;
  const Status status = RunInputHandler(run->doc.windowId, RunBlock(run), text.data(),
                                        static_cast<int32_t>(text.size()), -1);
  if (status == 0) {
    // The draw and watch handlers show their own errors.
    (void)RefreshWindowDrawing(RunBlock(run), run->doc.windowId);
    (void)RunWatchHandlers(RunBlock(run), run->doc.windowId);  // they show their own errors
  } else {
    Err(EventPlace(run, e) + FrameworkErrorText(status, RunHeader(run)) + "\n");
    run->failed = true;
  }
  return 0;
}

// Undo or redo as the Edit menu chooses it; "Cannot undo" or "Cannot
// redo" at either end of the levels, at the event's line.
int StepEvent(HeadlessRun* run, const ScriptEvent& e, bool undo) {
  if (run->closed) return 0;
  const Status status = undo ? UndoApplication(run->doc.windowId, RunBlock(run))
                             : RedoApplication(run->doc.windowId, RunBlock(run));
  if (status == 0) return 0;
  Err(EventPlace(run, e) + FrameworkErrorText(status, RunHeader(run)) + "\n");
  return Failed(run);
}

int UndoEvent(HeadlessRun* run, const ScriptEvent& e) { return StepEvent(run, e, true); }
int RedoEvent(HeadlessRun* run, const ScriptEvent& e) { return StepEvent(run, e, false); }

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
  if (w != nullptr && ReadField(w, kWinNextIdle) > run->clock) {
    run->clock = ReadField(w, kWinNextIdle);
  }
  NoteStatus(run, RunIdleHandler(run->doc.windowId, RunBlock(run), true));
  return 0;
}

}  // namespace

namespace {

// A timer that found nothing waiting may rest until the next event (a
// desktop's window then sleeps); the paints it asked for are the view's.
void RestWhenIdle(HeadlessRun* run, int32_t timer) {
  if (run->layer.pauseTimer != nullptr && !DocumentWorkDue(&run->doc)) {
    run->layer.pauseTimer(run->layer.context, timer);
  }
}

}  // namespace

// The 10 ms timer: the virtual clock moves on, the interpreter continues
// its pending execution, then the redraw request.
// Both timers wait while a handler runs (a dialog's nested main loop on a
// desktop).
void headless_parts::FrameTimer(void* data) {
  auto* run = static_cast<HeadlessRun*>(data);
  if (run->closed || DocumentHandlerRunning(&run->doc)) return;
  run->ticks += kUiFramePeriodMs;
  run->clock = static_cast<double>(run->ticks) / 1000.0;
  // A thread that yielded goes on at the next pass.
  const Status status = ContinuePendingExecution(&run->doc);
  if (status != kCtlSuspended) NoteStatus(run, status);
  RequestDocumentRedraw(&run->doc);
  RestWhenIdle(run, kUiTimerFrame);
}

// The 20 ms timer: the idle handler, the updates that are due (a new size
// of the view among them), then the windows they made dirty.
void headless_parts::ViewTimer(void* data) {
  auto* run = static_cast<HeadlessRun*>(data);
  if (run->closed || DocumentHandlerRunning(&run->doc)) return;
  NoteStatus(run, RunIdleHandler(run->doc.windowId, RunBlock(run), true));
  NoteStatus(run, RunPendingUpdates(run));
  UpdateDirtyWindows(&run->doc);
  RestWhenIdle(run, kUiTimerView);
}

namespace {

// N passes of the 20 ms timer, with the two passes of the 10 ms timer
// before each.
int TickEvent(HeadlessRun* run, const ScriptEvent& e) {
  const int count = std::atoi(e.args[0].text.c_str());
  RunHeadlessTimers(&run->ui, 2 * count);
  return 0;
}

// --- the shell's menus, clipboard and printing ---

// The command's state, then the command when it is enabled.
int CommandEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  const int32_t id = std::atoi(e.args[0].text.c_str());
  BuildMenuBar(&run->doc);  // the application's ids as the menus show them
  const CommandState state = CommandStateOf(&run->doc, id);
  Out(CommandStateWords(state) + "\n");
  if (state.enabled) NoteStatus(run, RunMenuCommand(&run->doc, id, nullptr));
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
// Print or Print Preview written to the path. A disabled command writes
// nothing and fails the event.
int PrintEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  ApplyDrawingPreferences(run);
  const bool preview = e.name == "preview";
  run->ui.printPath = e.args[0].text;
  run->ui.printStatus = kOk;
  bool ran = false;
  // The page's failure is the layer's printStatus, told below.
  const Status status = RunWriter(run, [&]() {
    // A page that fails sets printStatus.
    (void)RunMenuCommand(&run->doc, preview ? kCmdPrintPreview : kCmdPrint, &ran);
    return run->ui.printStatus;
  });
  run->ui.printPath.clear();
  if (status == kCtlHalted) return 0;  // a break ends the run
  const std::string failed = EventPlace(run, e) + e.args[0].text + ": cannot be written: ";
  if (!ran) {
    Err(failed + (preview ? "Print Preview" : "Print") + " is disabled\n");
  } else if (run->ui.printStatus == 0) {
    return 0;
  } else if (run->ui.printError != 0) {
    Err(WriteFailureMessage(ScriptLine(run, e), e.args[0].text, run->ui.printError) + "\n");
  } else {
    Err(failed + "the page cannot be drawn\n");
  }
  return Failed(run);
}

int CopyFigureEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  ApplyDrawingPreferences(run);
  run->ui.clipboardSvg.clear();
  int error = 0;
  // The file is open while the copy is made: a break meanwhile drops it.
  const Status status = RunWriter(run, [&]() {
    return WriteWholeFileWith(
        e.args[0].text, kKeepFileMode, kDrawCannotWrite, &error, [&](WholeFileWrite* file) {
          const Status copied = RunMenuCommand(&run->doc, kCmdCopy, nullptr);
          // A figure that cannot be drawn leaves the clipboard empty.
          if (copied != 0 || run->ui.clipboardSvg.empty()) {
            return copied != 0 ? copied : kDrawCannotWrite;
          }
          const std::string& svg = run->ui.clipboardSvg;
          return WriteWholeFilePiece(file, svg.data(), svg.size()) == 0 ? kOk : kDrawCannotWrite;
        });
  });
  if (status == 0 || status == kCtlHalted) return 0;  // a break ends the run
  if (error != 0) {
    Err(WriteFailureMessage(ScriptLine(run, e), e.args[0].text, error) + "\n");
  } else {
    Err(EventPlace(run, e) + e.args[0].text + ": cannot be written: the figure cannot be drawn\n");
  }
  run->failed = true;
  return 0;
}

int GuiEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  const std::string& name = e.args[0].text;
  bool enabled = false;
  bool checked = false;
  if (RunGuiCommand(RunHeader(run), run->doc.windowId, name.data(),
                    static_cast<int32_t>(name.size()), 0, &enabled, &checked) != 0) {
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
  if (GetStateLevels(RegionStart(RunHeader(run), kStateRegion), run->doc.windowId, &levels,
                     &current) != 0) {
    levels = 1;
    current = 0;
  }
  Out("undo " + std::to_string(current) + " redo " + std::to_string(levels - 1 - current) + "\n");
  return 0;
}

}  // namespace

namespace {

// A dump on its way to its file, with the trailer's checksum.
struct DumpFileSink {
  WholeFileWrite* file;
  uint32_t checksum;
};

bool PutDumpBytes(void* data, const void* bytes, size_t size) {
  auto* sink = static_cast<DumpFileSink*>(data);
  sink->checksum = AddToDumpChecksum(sink->checksum, bytes, size);
  return WriteWholeFilePiece(sink->file, bytes, size) == 0;
}

// The dump of the running memory after head, with its trailer, into the
// open file: 0, or the dump's status (the file's failure in file->error).
Status PutDump(HeadlessRun* run, const std::string& head, WholeFileWrite* file) {
  if (head.size() > UINT32_MAX) return kErrIoErr;
  if (WriteWholeFilePiece(file, head.data(), head.size()) != 0) return kErrIoErr;
  DumpFileSink sink{file, 0};
  DumpStream stream{};
  OpenSinkDumpWriter(&stream, &PutDumpBytes, &sink);
  const Status status = WriteInstanceDump(RunBlock(run), &stream, run->host.framework.limit,
                                          InstalledTablesChecksum(ConsoleContext(&run->host)));
  if (status != 0) return status;
  const std::string trailer = DumpTrailerOf(sink.checksum, static_cast<uint32_t>(head.size()));
  return WriteWholeFilePiece(file, trailer.data(), trailer.size()) == 0 ? kOk : kErrIoErr;
}

}  // namespace

Status headless_parts::AskWriterStop(void* data) {
  auto* stop = static_cast<WriterStop*>(data);
  // A handler the writer ran that the break stopped has said so.
  if (stop->run->interrupted) return kCtlHalted;
  if (!RunBreakTest(stop->run)) return kOk;
  stop->seen = true;
  return kCtlHalted;
}

Status headless_parts::WriteDumpFile(HeadlessRun* run, const std::string& path,
                                     const std::string& head, mode_t mode, int* writeError) {
  return RunWriter(run, [&]() {
    return WriteWholeFileWith(path, mode, kErrIoErr, writeError,
                              [&](WholeFileWrite* file) { return PutDump(run, head, file); });
  });
}

namespace {

int DumpEvent(HeadlessRun* run, const ScriptEvent& e) {
  if (run->closed) return 0;
  const std::string path = e.args[0].text;
  int error = 0;
  const Status status = WriteDumpFile(run, path, "", kKeepFileMode, &error);
  if (status == 0 || status == kCtlHalted) return 0;  // a break ends the run
  if (error != 0) {
    Err(WriteFailureMessage(ScriptLine(run, e), path, error) + "\n");
  } else {
    Err(EventPlace(run, e) + FrameworkErrorText(status, RunHeader(run)) + "\n");
  }
  run->failed = true;
  return 0;
}

}  // namespace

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

}  // namespace kx
