// The interpreter host for a terminal: a framework memory (shell/host)
// whose interpreter context has the core, framework and figure tables and
// the console's own: the console streams (descriptor 1 and 2 to sinks, 0
// from a source), the files and the library reader; the clock and the
// break key come with the framework host. The console program and the ZPA
// case runner both use it.
//
// The block grows when a command overflows one of the interpreter's areas
// (kErrStackOverflow to kErrCodeOverflow, and the compiler's
// kErrCompOutOfMemory and kErrExprTooLarge, whose record area is the
// free part of the data stack) or the framework's regions (the plot region
// and its window records): the context and the framework regions go back
// to the state they had before the command, the framework memory grows one
// and a half times (at most the memory limit) with the new room for the
// area that overflowed, or at the limit is split again toward it, and the
// whole command runs again, unless its failed run did something outside
// the block that running it again would repeat. See RunSourceText.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/machine/builtin_records.h"
#include "engine/status/status.h"
#include "engine/text/console_io.h"
#include "engine/machine/context.h"
#include "engine/compiler/libpath.h"
#include "shell/host/command_output.h"
#include "shell/host/framework_host.h"
#include "shell/platform/file_library.h"

namespace kx {

// The memory of the console's interpreter, chosen in this one place.
//
// The ceiling is the largest block that the 32-bit offsets of everything
// stored in the block and in saved images can address (the 0x7FF00000 to
// which the MemMax setting is clamped); arrays beyond it are out of reach
// by design. The limit by default is the ceiling or half the physical
// memory, whichever is smaller, and the first block is the limit itself:
// the block is mapped zeroed from the system, and its fresh pages cost
// nothing until they are touched, so ordinary work never has to grow the
// block (growth runs the whole command again). -m and -M choose other
// sizes.
constexpr size_t kMemoryCeilingBytes = 0x7FF00000;

struct ConsoleMemorySizes {
  size_t first;  // bytes of the first block
  size_t limit;  // growth stops here
};

// The sizes for the options' requests (0: the default): the limit at most
// the ceiling, the first block at most the limit.
ConsoleMemorySizes ChooseConsoleMemorySizes(size_t requestedFirst, size_t requestedLimit);

struct ConsoleHostOptions {
  size_t memoryBytes = 0;  // the first block; 0: as large as the limit
  size_t memoryLimit = 0;  // growth stops here; 0: the default limit
  // The first block keeps the framework's creation split however large it
  // is: a dump restored into it grows it by that split to the size the dump
  // was written from, and finds every region at least as large as there.
  bool creationSplit = false;
  bool reportGrowth = false;        // write each new block size on descriptor 2
  int optimizationLevel = 1;
  bool statementInfo = true;        // line numbers in errors and tracebacks
  std::vector<std::string> libraryPath;  // folders searched for .zpl files
  // Every extension library (.so) of this folder is loaded, the user's own
  // choice (zpa -X). Empty: none is loaded here; a runtime loads only the
  // extensions its application names, from "KXRuntimeExt" beside the
  // program, so that a library that merely lies there never runs.
  std::string extensionFolder;
  bool loadExtensions = true;
  // The builtin library lapack, installed after the host's own tables and
  // before the extensions; without it the core linear-algebra builtins
  // and the operators' own det and inv answer.
  bool installLapack = true;
  // A table of the program's own, installed after the console's tables
  // (the runtime's file dialogs); null: none. It must outlive the host.
  const BuiltinRecord* programTable = nullptr;
  // The console accepts every new figure window (kxload works; no view is
  // shown); a host without views leaves this off, and kxload gives
  // kKxCreateFigureUnsupported.
  bool acceptNewWindows = true;
};

// Where each file open before a command stood (-1 for free entries and
// streams that cannot seek).
struct FilePositions {
  int64_t at[platform::kFileTableEntries];
};

// What the file system held of the file library when a command started.
struct FilesBefore {
  platform::FileLibrary table;
  FilePositions positions;
};

// A handler that may run again after growth, as it stood when it started:
// it runs again only when it has done nothing outside the block that a new
// run would repeat (the console's rule for commands, with dialogs as
// well), and a new run shows only the output that differs from what the
// earlier runs have shown.
struct HandlerRunNotes {
  int depth = 0;
  FilesBefore files{};
  int64_t dialogsShown = 0;
  CommandOutput output;  // descriptor 1 and console input meanwhile
};

// Records of the host's own table ("@Kestrix": quit, hasfeature,
// displaylist), the empty terminator included.
constexpr int kHostTableRecords = 5;

struct ConsoleHost {
  // The block and its host record. The block's address, its size and the
  // interpreter context move whenever the block grows, inside any command,
  // handler, restore or dump: they are read from here each time (see
  // ConsoleContext), never kept.
  FrameworkHost framework;
  size_t limit = 0;
  bool reportGrowth = false;  // show each new block size on descriptor 2
  std::vector<size_t> growth;          // every size the block has grown to, in order
  std::vector<uint8_t> snapshot;       // the context before the running command
  std::vector<uint8_t> frameworkSnapshot;  // and the framework regions
  CommandOutput output;
  HandlerRunNotes handlerRun;
  // How much output the records of commands and handlers keep whole, and
  // how many line digests past that (the defaults of command_output.h).
  ShownRecordLimits outputLimits;
  ConsoleIo io;
  std::string searchPath;  // the library search path, entries separated by ';'
  LibraryReaderSettings reader{};
  BuiltinRecord readerTable[3] = {};
  BuiltinRecord hostTable[kHostTableRecords] = {};
  const BuiltinRecord* programTable = nullptr;  // see ConsoleHostOptions
  bool quitRequested = false;  // quit ran: the console ends after this command
  // A program's own answer to quit (the runtime posts a close request to
  // its window, which ends the instance after the running handler); null:
  // the console's, which ends the command and then the program.
  void (*quitHook)(void* data) = nullptr;
  void* quitData = nullptr;
  PlotBuiltinContext plotContextBefore{};  // the plot context before the running command
  bool creationSplit = false;  // the first block kept the framework's creation split
  // While a command runs that may run again: the files as they stood when
  // it started, and whether a shortage has passed its catches (the command
  // then runs again in a block with more room).
  const FilesBefore* commandFiles = nullptr;
  bool shortagePassed = false;
};

// The interpreter context where the block now lies (null once closed).
// Read it again after every call that may grow the block.
inline InterpreterContext* ConsoleContext(ConsoleHost* host) {
  return host->framework.record.block != nullptr ? HostContext(&host->framework) : nullptr;
}
// The block's size as allocated now.
inline size_t ConsoleBlockBytes(const ConsoleHost* host) {
  return static_cast<size_t>(host->framework.record.blockBytes);
}

// Sinks and source default to the process's standard streams. The host's
// own table ("@Kestrix": quit, hasfeature, displaylist) is installed after the core tables,
// then the console streams, the file library and the library reader, then
// the library lapack (unless the options leave it out); the extension
// libraries are loaded after all other tables. An extension
// that fails is reported on the standard error stream and gives kErrExt
// ("ZPA:ext"); the host is usable all the same.
Status OpenConsoleHost(ConsoleHost* host, const ConsoleHostOptions& options);
void CloseConsoleHost(ConsoleHost* host);

// Compiles and runs one text as a command line (functions written in it are
// declared into the command-line library). Errors are shown on descriptor 2;
// returns the final status (0 when everything ran).
//
// When the text fails with an area overflow and the block may still grow
// (or, at the limit, be split again toward that area), the run is undone
// and the text runs again with more room, until it ends otherwise or no
// more room can be had (then the overflow is shown and returned). Such an
// overflow passes every catch of the text, so that it behaves the same
// with and without try; when no room comes after all, the text runs once
// more with its catches. At the limit the state before the text is kept
// only while it is small (a sixteenth of the block, at least 64 MiB); a
// console that holds more runs its commands once, as a block that cannot
// grow did. Undoing restores everything in the block and the file table
// (files the failed run opened are closed); what lies outside cannot be
// taken back, so a run that has read console input, opened a file for
// writing, written to any file, closed or moved a file that was open
// before, or shown more output than its record can hold (see
// command_output.h) is not repeated: its overflow is its error, followed
// by a line that names the size of the first block in which it would have
// had the room from the start. What a repeated run writes is compared with
// what the earlier runs have shown on each descriptor: the same bytes are
// not shown again; from the line where it first differs it is shown
// whole, on a line of its own, after a note on descriptor 2 (once per
// command) that the command ran again with more room. Its stretches of
// untrusted code are charged as they were (see CarryUntrustedSpending).
// The overflow message of a run that is repeated is never shown. The
// context moves when the block grows.
Status RunSourceText(ConsoleHost* host, const char* text, size_t length);

// Grows the framework memory by the growth rule, giving the new room to
// the area named by the overflow code; at the limit, re-splits the block
// toward that area (region_split.h). The context keeps its state. 0, or
// the overflow code when the area can get no more room.
Status GrowConsoleHost(ConsoleHost* host, Status overflowCode);

// The first block size at which the room a failed run lacked (its status,
// with the need the interpreter noted) is there from the start, when the
// host is opened at that size with its split: running the same text from a
// fresh start with -m of that size finds the room, and room to keep the
// value it made in a variable (for a handler, in the state store too). 0
// when the need is not known; -1 when no block up to the ceiling has it.
int64_t FirstFittingBlock(ConsoleHost* host, Status status, bool handler);

// The context image of the host's interpreter, written into *bytes; a
// command must not be running. 0 or the status of SaveContextImage.
Status SaveConsoleImage(ConsoleHost* host, std::vector<uint8_t>* bytes);

// Reads an image saved by a host with the same options (its builtin
// libraries installed in the same order) into this host, growing the block
// while the image does not fit. 0, or the status of RestoreContextImage
// (the context is then unchanged).
Status RestoreConsoleImage(ConsoleHost* host, const void* bytes, size_t size);

// The identifier of an error code ("ZPA:..." for the interpreter's codes,
// the interned identifier for a negative code; empty for 0).
std::string ErrorIdentifierOf(ConsoleHost* host, Status code);

// Standard-stream sinks and source. WriteToStdoutAtOnce hands every write
// to the system at once, for a program whose output is followed while it
// runs and that may be killed before its exit flushes standard output.
void WriteToStdout(void* data, const char* bytes, int32_t count);
void WriteToStdoutAtOnce(void* data, const char* bytes, int32_t count);
void WriteToStderr(void* data, const char* bytes, int32_t count);
Status ReadFromStdin(void* data, char* buffer, int32_t capacity, int32_t* delivered);
// The end test of ReadFromStdin's input: waits for a byte, puts it back.
int StdinAtEnd(void* data);

// The whole file as bytes; false when it cannot be read: a folder, a
// failed read, or (errno EFBIG) more than any file the programs take: a
// regular file past the memory ceiling, a stream (a pipe, a device such
// as /dev/zero) past kStreamReadLimit bytes.
constexpr size_t kStreamReadLimit = size_t{256} << 20;
bool ReadWholeFile(const char* path, std::string* text);
// The same bound on a stream already open (standard input).
bool ReadWholeStream(FILE* stream, std::string* text);

// A memory size: digits and an optional suffix K, M or G (powers of 1024).
// False for anything else and for sizes past 2047 MiB.
bool ParseMemorySize(const char* text, size_t* bytes);

}  // namespace kx
