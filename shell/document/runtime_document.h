// The runtime's one document: the application instance shown, identified
// by the framework's window id, with what the shell keeps about it (title,
// about text, modified flag, program location, settings) and the
// operations of the embedded application: locating the dump behind the
// running program, restoring it, loading the extensions it names, reset,
// redraw requests, dirty-window updates, error messages and closing.
//
// Both modes (window and headless) drive the same record; every effect on
// the desktop goes through the UiLayer. The block is reached through the
// host record each time: nothing here keeps an address into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"
#include "shell/document/app_menu_tables.h"
#include "shell/platform/ui_layer.h"
#include "shell/settings/runtime_settings.h"

namespace kx {

struct ConsoleHost;

constexpr int32_t kTitleCharacters = 120;

struct RuntimeDocument {
  ConsoleHost* host = nullptr;  // null or without a block: not loaded
  Status layoutError = kCtlEventNotUsed;
  const UiLayer* ui = nullptr;
  RuntimeSettings settings;
  std::string settingsPath;     // empty: settings are not written
  std::string programPath;      // the running program, absolute
  // The program file chosen at start-up in place of the running program
  // (empty: none): its extension folder is the one used.
  std::string extensionProgramPath;
  std::string programLocation;  // kxfilepath: the program's folder, or the chosen file
  std::string helpFile;         // empty: none found
  bool headless = false;
  int32_t windowId = -1;
  bool modified = false;
  std::string title;            // at most 120 characters
  std::string applicationText;  // the text stored with the dump
  std::string aboutText;        // composed after a restore
  std::string refusedExtension; // the extension a restore could not load
  std::vector<std::string> loadedExtensions;  // into the host's context, in order
  AppMenuTables menus;
  // The error of the last handler that failed (its message line with the
  // place, a line end and "in NAME handler"), as standard error shows it;
  // cleared before each command that reports its handlers' failures.
  std::string failedHandler;
  bool handlerNoteShown = false;  // the status bar's first pane shows one
  bool initNoteShown = false;     // it shows kInitFailedNote
  // Opens another file in place of the application shown, as the command
  // line's FILE is opened (the mode that loaded the document installs it;
  // null: the document cannot open files). True when the file is shown;
  // false when it cannot be loaded: the reason has been shown, and the
  // application shown stays.
  bool (*openFile)(void* data, const std::string& path) = nullptr;
  void* openFileData = nullptr;
  // Parts of the settings written with the number format when the
  // document closes (SettingsPart; the window's placement at the end).
  uint32_t settingsAtClose = 0;
};

bool DocumentLoaded(const RuntimeDocument* doc);
FrameworkHeader* DocumentHeader(RuntimeDocument* doc);
FrameworkBlock DocumentBlock(RuntimeDocument* doc);

// --- the program file ---

// Packed programs and dump files end with "KXDUMP01", the CRC-32 of the
// dump and the dump's offset in the file (both 32-bit little-endian); a
// dump file's offset is 0.
constexpr size_t kDumpTrailerBytes = 16;  // magic, CRC-32, offset
uint32_t DumpChecksum(const std::string& dump);
// The checksum of a dump written in pieces: crc from 0 on, each piece added.
uint32_t AddToDumpChecksum(uint32_t crc, const void* bytes, size_t size);
std::string DumpTrailer(const std::string& dump, uint32_t offset);
std::string DumpTrailerOf(uint32_t checksum, uint32_t offset);
// The dump of a file: 0; kErrFileNotFound when it cannot be opened; kErrEof
// without the trailer or with an offset at or past the trailer (no dump
// there); kErrInit for a CRC mismatch or a read that falls short.
Status ReadPackedDump(const char* path, std::string* dump);
// Whether the file ends with the trailer (its dump is not read or checked).
bool HasDumpTrailer(const char* path);
// Whether the file begins as a dump does (its first block a compressed
// header), whatever its end: a file that does but has no trailer is a
// damaged dump, not application text.
bool StartsAsDump(const char* path);

// The growth limit a dump may set: its own, held between the current block
// size and the largest block (0x7FF00000), so that a crafted dump can
// neither lift the limit nor put it under the memory in use.
int64_t ClampDumpMaximum(int64_t dumpMaximum, int64_t currentSize);

// An extension name a dump may carry: letters, digits, "_", "-" and "."
// only, not empty, no "..".
bool IsSafeExtensionName(const char* name);
// The extension folder: "KXRuntimeExt" beside the running program.
std::string RuntimeExtensionFolder(const std::string& programPath);
// The dump reader's extension loader (data: the RuntimeDocument): loads
// "<folder>/<name>.so" into the context by its absolute path, the folder
// beside the program (or beside the program file chosen instead), once per
// host (loadedExtensions). 0; kErrExt when the name is not a plain file name,
// the file is missing or is no regular file, or the library cannot be
// loaded or installed (the reason is on stream 2); the name is then kept
// in refusedExtension. Only the extensions an application names are ever
// loaded: a library that merely lies in the folder never runs.
Status LoadRuntimeExtension(InterpreterContext* ctx, const char* name, void* data);
// The application compiler's extension loader (ExtensionNamedFn, data: the
// RuntimeDocument): 0 for an extension loaded already;
// kStatusExtensionInstalled after loading one (the text is compiled again);
// kErrExt as LoadRuntimeExtension, and for a new one while code runs.
Status LoadNamedApplicationExtension(InterpreterContext* ctx, const char* name, int32_t length,
                                     void* data);

// Restores a dump into the host's fresh memory: the dump's limit clamped,
// the window id, about text, title, menus and frame options set. 0 or the
// framework's status (the window id stays -1).
Status RestoreDocumentDump(RuntimeDocument* doc, const std::string& dump);

// What follows the loading of an application (restored or compiled, its
// window id set): the about text, the title, the menus, the frame options
// and the requested size.
void ApplicationLoaded(RuntimeDocument* doc);

// Start-up restore from the running program: the dump behind it, or, when
// it has none (kErrEof), a file chosen in a file dialog that names what it
// asks for: a packed program or a dump file is restored (a program becomes
// the program location); an application file (".kx") is answered with
// kStatusChoseApplicationFile and its path in *source, for the caller to
// open as File > Open does. In headless mode or on cancel kErrEof is
// answered.
// Other failures are shown and answered.
Status LoadEmbeddedApplication(RuntimeDocument* doc, std::string* source);

// Whether a path names an application file (ends with ".kx").
bool IsApplicationFileName(const std::string& path);

// Copies the settings into the interpreter and the framework: the
// optimisation level (4, or 0 when CodeOptimization is 0), the
// discard-assertions flag, the number format (DisplayFormat with 24 and -1
// after it) and the interactive-highlight flag.
void ApplyInterpreterSettings(RuntimeDocument* doc);

// Writes the named parts of the settings (SettingsPart) when the document
// keeps settings; a file that cannot be written is reported on standard
// error with its cause, and in a window in the status bar (the values
// stay in force for the session), and the answer is false.
bool SaveDocumentSettings(RuntimeDocument* doc, uint32_t parts);

// After the settings were read: each line the reader refused is reported
// on standard error, and the number format is written back with the
// defaults that took its place.
void RepairRefusedSettings(RuntimeDocument* doc);

// --- the application ---

// "title\nhostText\nversion": the title and its line end only with a
// title, the version and the line end before it only with a version.
std::string ComposeAboutText(const std::string& title, const std::string& hostText,
                             const std::string& version);

// The framework's text of a code, or "Error N" when it has none (or the
// host is not loaded).
std::string FrameworkErrorMessage(RuntimeDocument* doc, Status code);
// A message box with that text.
void ReportFrameworkError(RuntimeDocument* doc, Status code);
// The same for a failed restore, with the name of a refused extension.
void ReportRestoreError(RuntimeDocument* doc, Status code);
// The framework's text of a failed command, or the command's fallback
// ("Reset error", "Menu error", "Choose Plot error") when it has none.
std::string FailureMessage(RuntimeDocument* doc, Status status, const char* fallback);
// A message box through the platform layer (title "Kestrix").
int32_t ShowMessage(RuntimeDocument* doc, const std::string& text, int32_t kind);

// Command 10002: reset the application; on failure the error's text, or
// "Reset error" when it has none. The status.
Status ResetDocument(RuntimeDocument* doc);

// --- failures of the application's handlers ---

// The framework's handlerError (data: the document): the error is kept in
// failedHandler for the command that ran the handler, and shown as a
// one-line note ("MESSAGE in NAME handler ...", the handler's place as
// the framework names it) in the status bar's first pane until the next
// event.
void NoteHandlerError(FrameworkHeader* h, int32_t windowId, const char* message, const char* place,
                      void* data);
// The next event has come: the note leaves the status bar.
void ClearHandlerNote(RuntimeDocument* doc);
// The message box text of a failed command: the error of the handler that
// failed in it, as standard error shows it, when one did; else
// FailureMessage's text.
std::string CommandFailureText(RuntimeDocument* doc, Status status, const char* fallback);
// Whether the application's init failed (until a reset or another file):
// the pending updates and redraws leave it alone, and none of its handlers
// runs (keys, mouse, menu entries, idle) until an init succeeds.
bool DocumentInitFailed(RuntimeDocument* doc);
// What the status bar says while the init has failed, and what a headless
// event that would run the application's handlers answers then.
inline constexpr char kInitFailedNote[] = "Initialization failed: use File > Open or Reset Data";
// The status bar follows the init: the note once the init has failed (it
// stays, figure hints do not replace it), nothing once an init succeeded.
void ShowInitState(RuntimeDocument* doc);

// Whether the document's window owns an application.
bool DocumentHasApplication(RuntimeDocument* doc);

// The application's text of a letter ("t", "v", "h") as a string; false
// when it is not text or is empty (an empty help or version text offers
// nothing to show, so its command is disabled and its window hidden).
bool ApplicationTextOf(RuntimeDocument* doc, char letter, std::string* text);

// The first `count` characters of a UTF-8 text.
std::string Utf8FirstCharacters(const std::string& text, size_t count);

// The title from the application (first 120 characters), set as the
// window title.
void RefreshDocumentTitle(RuntimeDocument* doc);

// After a user event: repaint the windows that ask for it, refresh menus
// and title of an application whose menus changed.
void UpdateDirtyWindows(RuntimeDocument* doc);
// The layout of the document's window follows a new size of its view
// (width x height pixels): laid out afresh, its resize handlers and then
// its draw handlers due. Nothing runs here; what is due runs with the
// pending updates, or, when the size came while a handler ran, before the
// drawing that follows that handler. True when the layout changed.
bool FollowViewSize(RuntimeDocument* doc, int32_t width, int32_t height);

// Whether a handler of the framework is running (the timers wait: a
// modal dialog's nested main loop must not start another).
bool DocumentHandlerRunning(RuntimeDocument* doc);
// Whether the timers have work: the interpreter's pending execution (its
// queued calls and cooperative threads), or TimedWorkPending's. Without
// it they may rest until the next event.
bool DocumentWorkDue(RuntimeDocument* doc);
// The 10 ms timer's redraw request: drawing resumed, due draw handlers run.
void RequestDocumentRedraw(RuntimeDocument* doc);
// The frame timer's first step: the interpreter's pending execution (its
// queued calls and cooperative threads) runs one time slice. Nothing runs
// while the interpreter is already running (the timer fires inside a
// handler's dialog): it is never entered twice. A failure is shown as the
// document shows framework errors. The interpreter's status; 0 when
// nothing ran.
Status ContinuePendingExecution(RuntimeDocument* doc);
// Asks the view to repaint soon.
void UpdateAllViews(RuntimeDocument* doc);

// A file was opened in place of the application shown: its absolute path
// goes to the front of the recent files (each once, at most 4), which the
// settings keep.
void NoteRecentFile(RuntimeDocument* doc, const std::string& path);

// Copies the interpreter's number format into the settings (the defaults
// when the host is not loaded).
void KeepNumberFormat(RuntimeDocument* doc);
// Closes the instance and writes the number format back to the settings,
// with the parts of settingsAtClose, in one write: false when they could
// not be written (said on standard error and, in a window, in a message
// box).
bool CloseDocument(RuntimeDocument* doc);


}  // namespace kx
