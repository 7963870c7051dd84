// What the parts of the headless runtime share, for them alone: the run
// (headless.cpp: options, loading, the run of the events, the desktop's
// runtime), the event-script reader (headless_script.cpp: lines, argument
// checks, the sources of events), the events (headless_events.cpp: their
// actions and table, the timers, the dialog replies) and the packer
// (headless_pack.cpp). The runtime's interface is shell/runtime/headless.h.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/framework/framework_block.h"
#include "engine/status/kernel_stop.h"
#include "engine/status/status.h"
#include "shell/platform/atomic_file.h"
#include "shell/runtime/headless.h"

namespace kx::headless_parts {

constexpr int kExitLoad = 1;
constexpr int kExitUsage = 2;

// --- the run (headless.cpp) ---

// The program's own lines go to standard output, its messages to standard
// error after what standard output holds.
void Out(const std::string& text);
void Err(const std::string& text);
// Marks the run failed after an event whose status is a failure.
void NoteStatus(HeadlessRun* run, Status status);
// An event that failed after its message: the run goes on (0).
int Failed(HeadlessRun* run);
// The break test of the run: the break key or a SIGINT marks the run
// interrupted.
bool RunBreakTest(void* data);
int OpenRun(HeadlessRun* run, const HeadlessOptions& options, const UiLayer* desktop = nullptr);
int LoadApplication(HeadlessRun* run);
// Sizes the window and runs its first updates: 0, or a failed handler's
// status.
Status StartApplication(HeadlessRun* run);
int StoppedByBreak(HeadlessRun* run);
struct EventSource;
int RunEvents(HeadlessRun** shown, EventSource* source);

// --- the event-script reader (headless_script.cpp) ---

// A count from 1 to limit: an unquoted run of at most nine decimal digits.
bool IsCount(const ScriptToken& t, int64_t limit);
// A finite number.
bool ParseNumber(const ScriptToken& t, double* v);

// The argument checks of the table of events.
std::string CheckNoArgs(const ScriptEvent& e);
std::string CheckSize(const ScriptEvent& e);
std::string CheckKey(const ScriptEvent& e);
std::string CheckOneString(const ScriptEvent& e);
std::string CheckPasteAs(const ScriptEvent& e);
std::string CheckTick(const ScriptEvent& e);
std::string CheckAnswer(const ScriptEvent& e);
std::string CheckPath(const ScriptEvent& e);
std::string CheckWindowPath(const ScriptEvent& e);
std::string CheckCommandId(const ScriptEvent& e);
std::string CheckPdfPath(const ScriptEvent& e);
std::string CheckSvgPath(const ScriptEvent& e);
std::string CheckText(const ScriptEvent& e);
std::string CheckMode(const ScriptEvent& e);
std::string CheckPoint(const ScriptEvent& e);
std::string CheckPress(const ScriptEvent& e);
std::string CheckWheel(const ScriptEvent& e);
std::string CheckClock(const ScriptEvent& e);
std::string CheckDataPoint(const ScriptEvent& e);

const EventRow* FindEventRow(const std::string& name);

// Where the events come from: a script file read and checked whole before
// anything runs, or a pipe, FIFO or terminal whose lines run as they arrive.
struct EventSource {
  std::string label;                // "-" or the script's path
  std::vector<ScriptEvent> events;  // a script file, checked
  size_t next = 0;
  int fd = -1;          // a stream: its descriptor (closed at the end unless 0)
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
int OpenEventSource(const HeadlessOptions& options, EventSource* source);

enum class NextEvent { kEvent, kEnd, kInterrupted, kRefused };

NextEvent NextScriptEvent(HeadlessRun* run, EventSource* source, ScriptEvent* event);

// --- the events (headless_events.cpp) ---

FrameworkHeader* RunHeader(HeadlessRun* run);
// The updates that are due, as the shell's timers run them: 0, or the
// status of a failure after its report.
Status RunPendingUpdates(HeadlessRun* run);
// Closes the instance and writes the number format back to the settings.
void CloseRun(HeadlessRun* run);
// Headless runs read the virtual clock; a desktop keeps the real one.
void UseScriptClock(HeadlessRun* run);
// The shell's 10 ms and 20 ms timers.
void FrameTimer(void* data);
void ViewTimer(void* data);
// The dialog callback: the next queued reply (none: Cancel).
bool ScriptDialog(const DialogRequest& request, void* data);
// The stop test of a file the run writes (its data: a WriterStop): the
// break key or a SIGINT, or a handler that the break stopped meanwhile.
struct WriterStop {
  HeadlessRun* run;
  bool seen;  // the writer saw the break first: no one has said so yet
};
Status AskWriterStop(void* data);
// Runs write() (a status) with the run's break as the stop test of the
// dump blocks, file pieces and drawing it does: kCtlHalted after a break,
// the file it wrote dropped and "Execution halted" shown, else write's
// status.
template <typename Write>
Status RunWriter(HeadlessRun* run, Write&& write) {
  WriterStop stop{run, false};
  const Status status = RunWithStopTest(&AskWriterStop, &stop, static_cast<Write&&>(write));
  if (stop.seen) Err("Execution halted\n");
  return status;
}
// Writes head (a runtime, or nothing) and the dump of the running memory
// with its trailer to path, whole or not at all, the dump streamed to the
// file as it is made: 0; kCtlHalted after a break; the dump's status when
// it cannot be made, or kErrIoErr with *writeError the file's error number.
Status WriteDumpFile(HeadlessRun* run, const std::string& path, const std::string& head,
                     mode_t mode, int* writeError);

}  // namespace kx::headless_parts
