// The runtime's headless mode: loads an application (a .kx text compiled
// as kxload compiles it, without a view), runs its pending updates, then
// reads an event script and runs each event as the shell would deliver it,
// with a virtual clock so that runs are deterministic.
//
// Events are rows of a table (name, argument check, action): each part of
// the system that brings a kind of event fills its rows. A row without action
// stops the run with exit code 2 "not available yet". Every line of a script
// file is checked before anything runs; a script read from a pipe, a FIFO
// or a terminal runs each line as it arrives (a driver sends an event and
// waits for its output), a bad line ending the run there.
//
// Exit status: 0; 1 when the application cannot be loaded, an event failed
// (its error shown; the run goes on) or the break key (SIGINT) stopped the
// run; 2 for bad options and script lines; 3 without an application.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/status/status.h"
#include "shell/host/console_host.h"
#include "shell/host/runtime_host.h"
#include "shell/document/runtime_document.h"
#include "shell/platform/ui_headless.h"

namespace kx {

struct ScriptToken {
  bool quoted = false;
  std::string text;
};

struct ScriptEvent {
  int line = 0;
  std::string text;              // the line as written
  std::string name;
  std::vector<ScriptToken> args;  // blank-separated tokens after the name
  std::string rest;              // the raw text after the name and one blank
};

using DialogReply = HeadlessReply;

struct HeadlessOptions {
  bool headless = false;   // --headless: the event-script runner, never a window
  bool console = false;    // "console" or "--console": application output on stdout
  std::string file;        // empty: the program's own embedded application
  std::string script;      // empty: no events; "-": standard input
  bool echo = false;
  int32_t width = 0;       // 0: the application's size or 640 x 480
  int32_t height = 0;
  size_t memoryBytes = 0;
  size_t memoryLimit = 0;
  bool records = false;    // print the compiled record stream instead
  bool fixedMetrics = false;  // --metrics fixed: texts measured as the recording table does
  std::string program = "kestrix";  // the name messages start with: argv[0]'s last part
};

// The run keeps pointers to itself (the document to the host and the
// platform layer, the layer to the headless record): it never moves.
struct HeadlessRun {
  ConsoleHost host;
  HeadlessOptions options;
  HeadlessUi ui;       // dialog replies, clipboard, the view's size (paints and exports)
  UiLayer layer;       // over ui
  RuntimeDocument doc;  // the application shown: doc.windowId
  RuntimeWindow window;  // the framework's window commands: the layer and doc.windowId
  bool closed = false;
  double clock = 0;  // seconds; moved only by events
  int64_t ticks = 0;  // milliseconds moved by tick events
  int32_t menuStamp = 0;
  // An event failed (its error was shown): the run goes on and ends with
  // status 1.
  bool failed = false;
  // The break key stopped a handler or the wait for the next event: the
  // run ends with status 1 after the event.
  bool interrupted = false;
  HeadlessRun() = default;
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;
};

// Checks an event's arguments: an empty string when they are fine, else the
// message.
using EventCheckFn = std::string (*)(const ScriptEvent& event);
// Runs an event: 0, or the exit code that ends the run after a message on
// stderr. An event that fails without ending the run marks run->failed.
using EventActionFn = int (*)(HeadlessRun* run, const ScriptEvent& event);

struct EventRow {
  const char* name;
  EventCheckFn check;    // null: any arguments
  EventActionFn action;  // null: not available yet
};

// The rows, ended by a row with a null name.
extern const EventRow kEventTable[];

// Splits a script line into an event: an empty string, or the message of a
// malformed line (an unterminated string, a bad escape).
std::string ParseScriptLine(const std::string& line, ScriptEvent* event);

// Reads and checks a whole script: 0, or 2 after "SCRIPT:LINE: message" on
// stderr.
int ReadEventScript(const std::string& name, const std::string& text,
                    std::vector<ScriptEvent>* events);

// The key code of a `key` event's token: one UTF-8 character, a key name
// (up, down, left, right = U+F700-U+F703, backspace, tab, enter, escape,
// delete) or U+XXXX; false for anything else.
bool KeyCodeOfToken(const std::string& text, uint32_t* code);

// The last part of a program's path ("kestrix" for an empty one).
std::string ProgramName(const char* path);

// Parses the command line: kestrix [console|--console] [FILE], or the
// headless form with --headless and its options. 0, or 2 after a message.
// Messages name the program as it was called (a packed program by its own
// name).
int ParseHeadlessOptions(int argc, char** argv, HeadlessOptions* options);

// What the plain form opens: a ".kx" file, a dump file or a packed program;
// any other file is ignored (the embedded application runs). The
// --headless form opens any file.
void ApplyFileRule(HeadlessOptions* options);

// The whole headless run: the exit code.
int RunHeadless(const HeadlessOptions& options);

// The runtime for a desktop (the window mode): the host, settings and
// document with the desktop's platform layer (its timers started through
// it), the application loaded and started. 0, or the exit code after a
// message (3: no application embedded). CloseRuntime closes the instance,
// writes the settings back and frees the host.
int OpenRuntime(HeadlessRun* run, const HeadlessOptions& options, const UiLayer* desktop);
void CloseRuntime(HeadlessRun* run);
// Ends the desktop's runtime on a break that came while no handler ran, as
// the headless run ends on one: "Execution halted" on standard error, the
// instance not closed (its terminate handlers do not run, nothing is
// written back), the host freed. The exit code (1).
int HaltRuntime(HeadlessRun* run);

// Opens another file in place of the application shown (File > Open). The
// file is loaded into a run of its own first, as the command line's FILE
// is (packed program or dump file, else application text), with the
// session's preferences and the script's state; only once it has loaded
// does the shown application close (its terminate handlers run, its
// settings are written) and *shown become the new run, which then starts
// (the old run is freed; the new one keeps its File > Open). A file that
// cannot be loaded leaves the shown run exactly as it was (application,
// variables, undo levels) and tells why: on standard error, and in a
// message box on a desktop. 0, or the exit code after the message.
int ReopenRuntime(HeadlessRun** shown, const std::string& path);
// Makes File > Open of the shown run's document open files through
// ReopenRuntime into *shown, which the caller keeps as the run shown.
void InstallFileOpener(HeadlessRun** shown);

// The trailer of packed programs (DumpTrailer, ReadPackedDump) belongs to
// the document (shell/document/runtime_document.h).

// The packer: an application loaded as the headless run loads it, its
// events run, then written as the runtime followed by the dump of its
// memory and the trailer (or as a dump file alone).
struct PackOptions {
  HeadlessOptions run;   // the application, events, -M
  std::string output;
  std::string runtime;   // empty: kestrix beside the packer
  bool dumpOnly = false;
};
int ParsePackOptions(int argc, char** argv, PackOptions* options);

// The mark that the runtime program carries (as one text, the two halves
// together); the packer refuses to pack a file without it. The packer
// itself holds only the halves, so that it is never taken for a runtime.
#define KX_RUNTIME_MARK_HEAD "Kestrix runtime program"
#define KX_RUNTIME_MARK_TAIL ", mark 1"
bool HoldsRuntimeMark(const std::string& program);
int RunPacker(const PackOptions& options);

// One line per record of the instance's application: its word offset from
// the header record, kind, length and payload words (a handler's value
// record as "...").
std::string FormatApplicationRecords(FrameworkHeader* h, int32_t id);

}  // namespace kx
