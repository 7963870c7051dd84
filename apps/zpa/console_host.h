// The interpreter host for a terminal: one memory block with a context,
// the core builtin tables, the console streams (descriptor 1 and 2 to
// sinks, 0 from a source), the library reader, the clock and the break key.
// The console program and the ZPA case runner both use it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/core/builtin_records.h"
#include "engine/core/console_io.h"
#include "engine/core/context.h"
#include "engine/core/libpath.h"

namespace kx {

struct ConsoleHostOptions {
  size_t memoryBytes = 16u << 20;   // the first block
  size_t memoryLimit = 1u << 30;    // growth stops here
  int optimizationLevel = 1;
  bool statementInfo = true;        // line numbers in errors and tracebacks
  std::vector<std::string> libraryPath;  // folders searched for .zpl files
  // Extension libraries (.so) are loaded from this folder; empty: the
  // folder "KXRuntimeExt" beside the program.
  std::string extensionFolder;
  bool loadExtensions = true;
};

struct ConsoleHost {
  void* block = nullptr;
  size_t size = 0;
  size_t limit = 0;
  InterpreterContext* ctx = nullptr;
  ConsoleIo io;
  std::string searchPath;  // the library search path, entries separated by ';'
  LibraryReaderSettings reader{};
  BuiltinRecord readerTable[3] = {};
  double timerSlots[8] = {};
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
int RunSourceText(ConsoleHost* host, const char* text, size_t length);

// The identifier of an error code ("ZPA:..." for the interpreter's codes,
// the interned identifier for a negative code; empty for 0).
std::string ErrorIdentifierOf(ConsoleHost* host, int code);

// Standard-stream sinks and source.
void WriteToStdout(void* data, const char* bytes, int32_t count);
void WriteToStderr(void* data, const char* bytes, int32_t count);
int ReadFromStdin(void* data, char* buffer, int32_t capacity, int32_t* delivered);

}  // namespace kx
