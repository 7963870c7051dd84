// The interpreter host for a terminal: a framework memory (shell/host)
// whose interpreter context has the core, framework and figure tables and
// the console's own: the console streams (descriptor 1 and 2 to sinks, 0
// from a source), the files and the library reader; the clock and the
// break key come with the framework host. The console program and the ZPA
// case runner both use it.
//
// The block grows when a command overflows one of the interpreter's areas
// (codes 1 to 6, and the compiler's 186 and 189, whose record area is the
// free part of the data stack): the context and the framework regions go
// back to the state they had before the command, the framework memory
// grows one and a half times (at most the memory limit) with the new room
// for the area that overflowed, and the whole command runs again. See
// RunSourceText.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/builtin_records.h"
#include "engine/text/console_io.h"
#include "engine/core/context.h"
#include "engine/text/libpath.h"
#include "shell/host/framework_host.h"

namespace kx {

struct ConsoleHostOptions {
  size_t memoryBytes = 16u << 20;   // the first block
  size_t memoryLimit = 128u << 20;  // growth stops here (at most 0x7FF00000)
  bool reportGrowth = false;        // write each new block size on descriptor 2
  int optimizationLevel = 1;
  bool statementInfo = true;        // line numbers in errors and tracebacks
  std::vector<std::string> libraryPath;  // folders searched for .zpl files
  // Extension libraries (.so) are loaded from this folder; empty: the
  // folder "KXRuntimeExt" beside the program.
  std::string extensionFolder;
  bool loadExtensions = true;
};

// What a command has written, so that a run that failed with an overflow
// and runs again after growth does not show its output twice: index 0 is
// descriptor 1, index 1 descriptor 2.
struct CommandOutput {
  ConsoleSinkFn sink[2] = {};  // the host's sinks while the command runs
  void* sinkData[2] = {};
  ConsoleSourceFn in = nullptr;
  void* inData = nullptr;
  std::string shown[2];         // the first bytes shown (kept up to a cap)
  int64_t shownCount[2] = {};   // all bytes shown by the command's runs
  int64_t shownBefore[2] = {};  // of which the earlier runs have shown
  int64_t matched[2] = {};      // bytes of the current run found among those
  bool diverged[2] = {};        // a run wrote something else: show everything
  std::string heldErrors;       // descriptor 2 since the last write on 1
  bool readInput = false;       // input was consumed: the command cannot run again
};

struct ConsoleHost {
  FrameworkHost framework;  // the block and its host record
  void* block = nullptr;    // the framework memory's block
  size_t size = 0;          // its size
  size_t limit = 0;
  bool reportGrowth = false;  // show each new block size on descriptor 2
  std::vector<size_t> growth;          // every size the block has grown to, in order
  std::vector<uint8_t> snapshot;       // the context before the running command
  std::vector<uint8_t> frameworkSnapshot;  // and the framework regions
  CommandOutput output;
  InterpreterContext* ctx = nullptr;
  ConsoleIo io;
  std::string searchPath;  // the library search path, entries separated by ';'
  LibraryReaderSettings reader{};
  BuiltinRecord readerTable[3] = {};
};

// Sinks and source default to the process's standard streams. The host's
// own table ("@Kestrix": hasfeature) is installed after the core tables;
// the extension libraries are loaded after all other tables. An extension
// that fails is reported on the standard error stream and gives 601
// ("ZPA:ext"); the host is usable all the same.
int OpenConsoleHost(ConsoleHost* host, const ConsoleHostOptions& options);
void CloseConsoleHost(ConsoleHost* host);

// Compiles and runs one text as a command line (functions written in it are
// declared into the command-line library). Errors are shown on descriptor 2;
// returns the final status (0 when everything ran).
//
// When the text fails with an area overflow and the block may still grow,
// the run is undone and the text runs again in a larger block, until it
// ends otherwise or the limit is reached (then the overflow is shown and
// returned). Undoing restores everything in the block and the file table
// (files the failed run opened are closed); what lies outside cannot be
// taken back, so a run that has read console input or closed a file that
// was open before is not repeated, and bytes a failed run has written to
// files are written again. Output the failed run has shown is not shown
// again: the repeated run's output is matched against it and only what
// follows is shown (should the repeated run write something else, all of
// it from there on is shown). The overflow message of a run that is
// repeated is never shown. host->ctx changes when the block grows.
int RunSourceText(ConsoleHost* host, const char* text, size_t length);

// Grows the framework memory by the growth rule, giving the new room to
// the area named by the overflow code (1 to 6). The context keeps its
// state. 0, or the overflow code when the limit is reached, the areas
// cannot grow or host memory cannot be had.
int GrowConsoleHost(ConsoleHost* host, int overflowCode);

// The context image of the host's interpreter, written into *bytes; a
// command must not be running. 0 or the status of SaveContextImage.
int SaveConsoleImage(ConsoleHost* host, std::vector<uint8_t>* bytes);

// Reads an image saved by a host with the same options (its builtin
// libraries installed in the same order) into this host, growing the block
// while the image does not fit. 0, or the status of RestoreContextImage
// (the context is then unchanged).
int RestoreConsoleImage(ConsoleHost* host, const void* bytes, size_t size);

// The identifier of an error code ("ZPA:..." for the interpreter's codes,
// the interned identifier for a negative code; empty for 0).
std::string ErrorIdentifierOf(ConsoleHost* host, int code);

// Standard-stream sinks and source.
void WriteToStdout(void* data, const char* bytes, int32_t count);
void WriteToStderr(void* data, const char* bytes, int32_t count);
int ReadFromStdin(void* data, char* buffer, int32_t capacity, int32_t* delivered);

}  // namespace kx
