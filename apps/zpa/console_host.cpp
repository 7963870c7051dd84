// The console interpreter host: block, context, tables, streams, clocks and
// the break key, and running one text to its end.
#include "apps/zpa/console_host.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/builtins.h"
#include "engine/core/core_builtins.h"
#include "engine/core/errors.h"
#include "engine/core/host_files.h"
#include "engine/core/push.h"
#include "engine/core/status.h"
#include "engine/core/text.h"
#include "engine/core/value.h"
#include "engine/core/vm.h"
#include "engine/frontend/extensions.h"
#include "engine/frontend/introspect.h"
#include "engine/frontend/run_source.h"
#include "engine/frontend/source.h"
#include "shell/platform/file_library.h"

namespace kx {

void WriteToStdout(void*, const char* bytes, int32_t count) {
  std::fwrite(bytes, 1, static_cast<size_t>(count), stdout);
}

void WriteToStderr(void*, const char* bytes, int32_t count) {
  std::fflush(stdout);
  std::fwrite(bytes, 1, static_cast<size_t>(count), stderr);
}

int ReadFromStdin(void*, char* buffer, int32_t capacity, int32_t* delivered) {
  std::fflush(stdout);
  if (capacity <= 0) {
    *delivered = 0;
    return 0;
  }
  if (std::fgets(buffer, capacity, stdin) == nullptr) return kErrEof;
  *delivered = static_cast<int32_t>(std::strlen(buffer));
  return 0;
}

namespace {

// A record with one input and one output, or a marker without handler.
constexpr BuiltinRecord HostRecord(const char* name, BuiltinHandler handler, uint8_t counts) {
  BuiltinRecord r{};
  for (int i = 0; name[i] != 0 && i < kBuiltinNameBytes; ++i) r.name[i] = name[i];
  r.handler.function = handler;
  r.minIn = r.maxIn = r.minOut = r.maxOut = counts;
  return r;
}

// The host's own builtins.
constinit const BuiltinRecord kHostTable[] = {
    HostRecord("@Kestrix", nullptr, 0),
    HostRecord("hasfeature", &hasfeature, 1),
    HostRecord("", nullptr, 0),
};

}  // namespace

int OpenConsoleHost(ConsoleHost* host, const ConsoleHostOptions& options) {
  host->size = options.memoryBytes;
  host->limit = options.memoryLimit;
  host->block = std::aligned_alloc(16, host->size);
  if (host->block == nullptr) return kErrOutOfMem;
  std::memset(host->block, 0, host->size);
  int status = CreateInterpreterContext(host->size, host->block, &host->ctx);
  if (status != 0) return status;
  InterpreterContext* ctx = host->ctx;
  status = InstallCoreBuiltinTables(ctx);
  if (status == 0) status = InstallBuiltinLibrary(ctx, kHostTable);
  if (status != 0) return status;
  host->io.out = &WriteToStdout;
  host->io.err = &WriteToStderr;
  host->io.in = &ReadFromStdin;
  status = InstallConsoleIo(ctx, &host->io);
  if (status != 0) return status;
  status = platform::InstallFileLibrary(ctx);
  if (status != 0) return status;
  // Libraries are looked for in the current folder, then in the -L folders.
  host->searchPath = ";";
  for (const std::string& folder : options.libraryPath) host->searchPath += folder + ";";
  host->reader = LibraryReaderSettings{&ReadLibraryCallback,
                                       LibrarySearchPath{host->searchPath.c_str(), '/', false}};
  host->readerTable[0] =
      MakeSourceReaderRecord("+readlib", &ReadLibraryFromSearchPath, &host->reader);
  host->readerTable[1] = MakeCharsetConverterRecord(&ConvertSourceCharset, nullptr);
  status = InstallBuiltinLibrary(ctx, host->readerTable);
  if (status != 0) return status;
  // Extensions come last: the host's own builtins keep their numbers
  // whatever the folder holds.
  int extensionStatus = 0;
  if (options.loadExtensions) {
    const char* folder =
        options.extensionFolder.empty() ? nullptr : options.extensionFolder.c_str();
    extensionStatus = LoadExtensionFolder(ctx, folder, nullptr, 0, nullptr);
  }
  InstallClockCallbacks(ctx);
  ctx->breakCheck = &BreakFlagCheck;
  ctx->optimizationLevel = options.optimizationLevel;
  ctx->stmtInfo = options.statementInfo ? 1 : 0;
  ResetInterpreterContext(ctx);
  return extensionStatus;
}

void CloseConsoleHost(ConsoleHost* host) {
  std::free(host->block);
  host->block = nullptr;
  host->ctx = nullptr;
}

int RunSourceText(ConsoleHost* host, const char* text, size_t length) {
  InterpreterContext* ctx = host->ctx;
  if (length > INT32_MAX) return kErrObjTooLarge;
  int status = ExecuteCommandLine(ctx, text, static_cast<int32_t>(length));
  while (status == kCtlSuspended) status = RunBytecode(ctx, false);
  return status;
}

std::string ErrorIdentifierOf(ConsoleHost* host, int code) {
  InterpreterContext* ctx = host->ctx;
  if (PushErrorIdentifier(ctx, code) != 0) return "";
  char buffer[160];
  int32_t length = 0;
  std::string id;
  if (PopStringToBuffer(ctx, buffer, sizeof buffer, &length) == 0) id.assign(buffer, length);
  return id;
}

}  // namespace kx
