// The headless runtime's run: the options, the loading of an application
// (application text, dump file or packed program), the run of the events
// with the break key and File > Open, the runtime of a desktop, and the
// record listing. The event-script reader, the events and the packer are
// parts of their own (shell/runtime/headless_parts.h).
//
// Everything the application writes goes to standard output through the
// console streams; the program's own lines (event echo, dialog prompts,
// event outputs) go through the same FILE buffer, so their order holds.
#include "shell/runtime/headless.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/framework/app_compiler.h"
#include "app/framework/handler_engine.h"
#include "app/framework/app_records.h"
#include "app/framework/framework_errors.h"
#include "app/framework/framework_memory.h"
#include "app/framework/record_lookups.h"
#include "app/framework/window_records.h"
#include "engine/machine_tables/dump_blocks.h"
#include "engine/text_kernels/numconv.h"
#include "engine/status/status.h"
#include "shell/platform/atomic_file.h"
#include "shell/host/framework_host.h"
#include "graphics/figure/subplot_layout.h"
#include "graphics/render/interaction_state.h"
#include "shell/drawing/cairo_table.h"
#include "shell/dialogs/file_dialogs.h"
#include "shell/host/runtime_host.h"
#include "shell/menus/menu_tree.h"
#include "shell/runtime/headless_parts.h"

namespace kx {

using namespace headless_parts;

namespace {

constexpr int32_t kDefaultWidth = 640;
constexpr int32_t kDefaultHeight = 480;
constexpr int kExitFailed = 1;  // an event failed, or the break key ended the run
constexpr int kExitNothingEmbedded = 3;

}  // namespace

void headless_parts::Out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void headless_parts::Err(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

namespace {

// Statuses of handlers and events that are no failure: a declined event,
// one the interaction did not use, a move dropped, a script still running.
bool IsFailure(Status status) {
  return status != 0 && status != kCtlDeclined && status != kCtlEventNotUsed &&
         status != kCtlNotNow && status != kCtlMoveDropped;
}

}  // namespace

// Marks the run failed after an event whose status is a failure.
void headless_parts::NoteStatus(HeadlessRun* run, Status status) {
  if (IsFailure(status)) run->failed = true;
}

// An event that failed after its message: the run goes on.
int headless_parts::Failed(HeadlessRun* run) {
  run->failed = true;
  return 0;
}

namespace {

// A file that cannot be loaded: the reason on standard error and, on a
// desktop, in a message box.
int LoadFailed(HeadlessRun* run, const std::string& text) {
  Err(text + "\n");
  if (!run->doc.headless) ShowMessage(&run->doc, text, kUiMessageError);
  return kExitLoad;
}

// The load error of a file, naming the extension that was refused.
int ReportLoadFailure(HeadlessRun* run, const std::string& label, Status status) {
  const std::string& extension = run->doc.refusedExtension;
  return LoadFailed(run,
                    label + ": " + FrameworkErrorText(status, RunHeader(run)) +
                        (status == kErrExt && !extension.empty() ? " \"" + extension + "\"" : ""));
}

// The compile error of an application file with the line it names (the
// framework's own errors carry it already).
int ReportCompileFailure(HeadlessRun* run, const std::string& label, Status status) {
  if (status == kErrExt) return ReportLoadFailure(run, label, status);
  std::string text = label + ": " + FrameworkErrorText(status, RunHeader(run));
  const int32_t line = ConsoleContext(&run->host)->errorLine;
  if (status.code() < kKxExhaustedResources.code() && line > 0)
    text += " (line " + std::to_string(line) + ")";
  return LoadFailed(run, text);
}

int CompileFile(HeadlessRun* run, const std::string& text) {
  for (;;) {
    FrameworkHeader* h = HostHeader(&run->host.framework);
    int32_t id = -1;
    Status status = CompileApplicationSource(h, &id, text.data(), static_cast<int32_t>(text.size()),
                                             nullptr, 0);
    if (status == 0) {
      run->doc.windowId = id;
      // The handlers' errors name the file with their lines.
      run->host.framework.record.sourceFileWindow = id;
      run->host.framework.record.sourceFile = run->options.file;
      h = HostHeader(&run->host.framework);
      uint8_t* w = FindWindowRecord(id, h);
      WriteField(w, kWinUpdateFlags, kUpdateCompile | kUpdateInit);
      WriteField(w, kWinInitFailed, 0);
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
  const Status status = RestoreDocumentDump(&run->doc, dump);
  // A refused extension is named, so that the user knows what is missing.
  if (status != 0) return ReportLoadFailure(run, label, status);
  // -M keeps its limit over the dump's.
  if (run->options.memoryLimit != 0) run->host.framework.limit = run->options.memoryLimit;
  return 0;
}

}  // namespace

int headless_parts::LoadApplication(HeadlessRun* run) {
  std::string dump;
  if (run->options.file.empty() && !run->doc.headless) {
    // A desktop offers to choose another application when this program
    // carries none; an application file chosen there is opened below.
    std::string source;
    const Status status = LoadEmbeddedApplication(&run->doc, &source);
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
    const Status status = ReadPackedDump(run->doc.programPath.c_str(), &dump);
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
  const Status packed = ReadPackedDump(file.c_str(), &dump);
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
  if (!ReadWholeFile(file.c_str(), &text)) {
    return LoadFailed(run, ReadFailureMessage(run->options.program, file, errno));
  }
  const int status = CompileFile(run, text);
  if (status == 0) ApplicationLoaded(&run->doc);
  return status;
}

// Sizes the window and runs its first updates (the first draw): 0, or the
// status of a handler that failed.
Status headless_parts::StartApplication(HeadlessRun* run) {
  FrameworkHeader* h = HostHeader(&run->host.framework);
  const uint8_t* w = FindWindowRecord(run->doc.windowId, h);
  double width = run->options.width;
  double height = run->options.height;
  if (width <= 0 && w != nullptr && ReadField(w, kWinRequestedSize[0]) > 0 &&
      ReadField(w, kWinRequestedSize[1]) > 0) {
    width = ReadField(w, kWinRequestedSize[0]);
    height = ReadField(w, kWinRequestedSize[1]);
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
    const int32_t kind = RecordWord(h, i + kRecordKindWord);
    if (kind == kRecordApplicationHeader && i != header) break;
    int32_t shown = length;
    const int32_t payload = HandlerPayloadIndex(h, i);
    if (payload >= 0) {
      // Up to the compiled call, whose bytes differ from build to build.
      const int64_t codes = int64_t{RecordWord(h, payload + kHandlerInputCountWord)} +
                            RecordWord(h, payload + kHandlerOutputCountWord);
      const int64_t end = int64_t{payload} + kHandlerCodesWord + codes - i;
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

// The break test of the run: the break key of the platform layer or a
// SIGINT; either marks the run interrupted.
bool headless_parts::RunBreakTest(void* data) {
  auto* run = static_cast<HeadlessRun*>(data);
  if (!RuntimeBreakTest(&run->layer)) return false;
  run->interrupted = true;
  return true;
}

namespace {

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

}  // namespace

int headless_parts::OpenRun(HeadlessRun* run, const HeadlessOptions& options,
                            const UiLayer* desktop) {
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
  RepairRefusedSettings(&doc);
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
    if (hostOptions.memoryBytes == 0) {
      hostOptions.memoryBytes = static_cast<size_t>(doc.settings.memMin);
    }
    if (hostOptions.memoryLimit == 0) {
      hostOptions.memoryLimit = static_cast<size_t>(doc.settings.memMax);
    }
    hostOptions.creationSplit = true;
  }
  hostOptions.acceptNewWindows = false;
  hostOptions.programTable = kFileDialogTable;
  const Status opened = OpenConsoleHost(&run->host, hostOptions);
  if (opened != 0 && ConsoleContext(&run->host) == nullptr) {
    Err(options.program + ": cannot start the interpreter\n");
    return kExitLoad;
  }
  doc.host = &run->host;
  doc.layoutError = kOk;
  // Extensions come into this host only as its application names them.
  doc.loadedExtensions.clear();
  run->host.framework.record.extensionNamed = &LoadNamedApplicationExtension;
  run->host.framework.record.extensionNamedData = &doc;
  run->host.quitHook = &RequestRuntimeQuit;
  run->host.quitData = run;
  // A desktop shows the application's console output only when asked to
  // ("console"), and then each write as it is made: a window has no
  // events after which its output would be flushed, and standard output
  // is fully buffered when it is a file or a pipe. The headless runner
  // always writes it (flushed after each event). Errors always go to
  // standard error.
  if (!doc.headless) {
    run->host.io.out = options.console ? &WriteToStdoutAtOnce : nullptr;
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
  run->window = RuntimeWindow{&run->layer, &doc.windowId};
  record.windowData = &run->window;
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

namespace {

// A close request of the program (the builtin quit, File > Exit) ends the
// run as the window's closing would: the instance closes (its terminate
// handlers run once) and no further event is read.
bool QuitRequested(HeadlessRun* run) {
  if (!run->doc.headless || !run->ui.quitRequested) return false;
  CloseRun(run);
  return true;
}

// The events that run the application's own handlers (keys, the mouse,
// its menu, import, export and input entries, idle): after a failed init
// none runs until an init succeeds (reset, File > Open).
bool RunsApplicationHandlers(const std::string& name) {
  static const char* const kNames[] = {"key",   "appmenu",  "pasteas", "copyas",  "input",
                                       "idle",  "press",    "move",    "release", "hover",
                                       "wheel", "dblclick", "press@",  "move@",   "hover@"};
  for (const char* known : kNames) {
    if (name == known) return true;
  }
  return false;
}

// The event is refused when the application's init has failed: its line
// says so, and the event counts as failed.
bool RefusedAfterFailedInit(HeadlessRun* run, const EventSource& source, const ScriptEvent& event) {
  if (run->closed || !RunsApplicationHandlers(event.name) || !DocumentInitFailed(&run->doc)) {
    return false;
  }
  Err(source.label + ":" + std::to_string(event.line) + ": " + kInitFailedNote + "\n");
  run->failed = true;
  return true;
}

// The windows whose init failed. Each failure is reported once, by what
// ran the init (an instance a handler loaded may init within the handler's
// event, through the updates a console command or a menu entry runs).
int32_t FailedInits(HeadlessRun* run) {
  if (run->closed) return 0;
  FrameworkHeader* h = RunHeader(run);
  int32_t count = 0;
  for (int32_t i = 0; i < WindowCount(h); ++i) {
    if (ReadField(WindowRecordAt(h, i), kWinInitFailed)) ++count;
  }
  return count;
}

// The break key (or SIGINT) came while no handler ran: nothing more runs.
int Halted() {
  Err("Execution halted\n");
  return kExitFailed;
}

}  // namespace

// After the start: the exit code when the break key stopped a handler (its
// message shown) or came while none ran, else 0.
int headless_parts::StoppedByBreak(HeadlessRun* run) {
  if (run->interrupted) return kExitFailed;
  return RunBreakTest(run) ? Halted() : 0;
}

// Runs the events after the start: 0 when they ran (failed ones marked in
// the run's `failed`) or quit ended them, else the exit code that ends the
// run. An event may put another run in the place of the one shown
// (File > Open).
int headless_parts::RunEvents(HeadlessRun** shown, EventSource* source) {
  for (;;) {
    HeadlessRun* run = *shown;
    ScriptEvent event;
    const NextEvent next = NextScriptEvent(run, source, &event);
    // A break that came during the last event, after its last test, still
    // ends the run.
    if (next == NextEvent::kEnd) return StoppedByBreak(run);
    if (next == NextEvent::kRefused) return kExitUsage;
    if (next == NextEvent::kInterrupted || RunBreakTest(run)) return Halted();
    if (run->options.echo) Out("> " + event.text + "\n");
    const EventRow* row = FindEventRow(event.name);
    if (row->action == nullptr) {
      Err(source->label + ":" + std::to_string(event.line) + ": " + event.name +
          ": not available yet\n");
      return kExitUsage;
    }
    const HeadlessRun* before = run;
    const int32_t failedInits = FailedInits(run);
    if (!RefusedAfterFailedInit(run, *source, event)) {
      if (int status = row->action(run, event)) return status;
    }
    run = *shown;
    NoteStatus(run, RunPendingUpdates(run));
    // An init that failed during the event fails it, wherever it ran.
    if (run == before && FailedInits(run) > failedInits) run->failed = true;
    // A driver that sent the event reads its output now.
    std::fflush(stdout);
    // A handler that the break key stopped has shown "Execution halted".
    if (run->interrupted) return kExitFailed;
    if (QuitRequested(run)) return 0;
  }
}

namespace {

bool OpenFileOfRun(void* data, const std::string& path) {
  auto** shown = static_cast<HeadlessRun**>(data);
  if (ReopenRuntime(shown, path) == 0) return true;
  // The run shown stays, and the event that asked for the file failed.
  (*shown)->failed = true;
  return false;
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
  const Status started = StartApplication(&run);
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
  // A failed start has been reported (a failed init in a message box);
  // the window opens all the same.
  (void)StartApplication(run);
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

int HaltRuntime(HeadlessRun* run) {
  const int status = Halted();
  // Taken for closed, the instance is released as it stands.
  run->closed = true;
  CloseRuntime(run);
  return status;
}

}  // namespace kx
