// The console interpreter host: its framework memory, tables and streams,
// running one text to its end, growing the block when the text overflows
// an area, and context images of the host's interpreter.
#include "apps/zpa/console_host.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/framework/framework_memory.h"
#include "engine/core/builtins.h"
#include "engine/core/errors.h"
#include "engine/core/heap.h"
#include "shell/host/framework_snapshot.h"
#include "shell/host/host_files.h"
#include "engine/core/image.h"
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
  // Up to capacity bytes, ending after a line end: the stream reader may
  // ask for a single byte, and input may hold NUL bytes. Standard input
  // cannot seek, so CR LF becomes one LF here, where the next byte can be
  // put back.
  int32_t n = 0;
  while (n < capacity) {
    int c = std::getc(stdin);
    if (c == EOF) break;
    if (c == '\r') {
      const int next = std::getc(stdin);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, stdin);
      }
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n' || c == '\r') break;
  }
  *delivered = n;
  return n == 0 ? kErrEof : 0;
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

namespace {

// The console's own tables, between the framework's main and figure tables.
int InstallConsoleTables(InterpreterContext* ctx, void* data) {
  auto* host = static_cast<ConsoleHost*>(data);
  int status = InstallBuiltinLibrary(ctx, kHostTable);
  if (status == 0) status = InstallConsoleIo(ctx, &host->io);
  if (status == 0) status = platform::InstallFileLibrary(ctx);
  if (status == 0) status = InstallBuiltinLibrary(ctx, host->readerTable);
  return status;
}

void NoteBlock(ConsoleHost* host) {
  host->block = host->framework.record.block;
  host->size = static_cast<size_t>(host->framework.record.blockBytes);
  host->ctx = HostContext(&host->framework);
}

}  // namespace

int OpenConsoleHost(ConsoleHost* host, const ConsoleHostOptions& options) {
  host->limit = options.memoryLimit;
  host->reportGrowth = options.reportGrowth;
  int status = OpenFrameworkHost(&host->framework, static_cast<int64_t>(options.memoryBytes),
                                 static_cast<int64_t>(options.memoryLimit));
  if (status != 0) return status;
  NoteBlock(host);
  host->io.out = &WriteToStdout;
  host->io.err = &WriteToStderr;
  host->io.in = &ReadFromStdin;
  // Libraries are looked for in the current folder, then in the -L folders.
  host->searchPath.assign(1, ';');
  for (const std::string& folder : options.libraryPath) {
    host->searchPath.append(folder);
    host->searchPath.push_back(';');
  }
  host->reader = LibraryReaderSettings{&ReadLibraryCallback,
                                       LibrarySearchPath{host->searchPath.c_str(), '/', false}};
  host->readerTable[0] =
      MakeSourceReaderRecord("+readlib", &ReadLibraryFromSearchPath, &host->reader);
  host->readerTable[1] = MakeCharsetConverterRecord(&ConvertSourceCharset, nullptr);
  status = InstallRuntimeBuiltinTables(&host->framework, &InstallConsoleTables, host);
  if (status != 0) return status;
  InterpreterContext* ctx = host->ctx;
  // Extensions come last: the host's own builtins keep their numbers
  // whatever the folder holds.
  int extensionStatus = 0;
  if (options.loadExtensions) {
    const char* folder =
        options.extensionFolder.empty() ? nullptr : options.extensionFolder.c_str();
    extensionStatus = LoadExtensionFolder(ctx, folder, nullptr, 0, nullptr);
  }
  ctx->optimizationLevel = options.optimizationLevel;
  ctx->stmtInfo = options.statementInfo ? 1 : 0;
  ResetInterpreterContext(ctx);
  return extensionStatus;
}

void CloseConsoleHost(ConsoleHost* host) {
  CloseFrameworkHost(&host->framework);
  host->block = nullptr;
  host->ctx = nullptr;
}

namespace {

// --- the context before a command --------------------------------------------------------

bool IsAreaOverflow(int status) { return status >= kErrStackOverflow && status <= kErrCodeOverflow; }

// The area a failed run lacked room in (an overflow code, 1 to 6), or 0
// when more memory would not help. The compiler's statement records live
// in the free part of the data stack: a full record area is a data-stack
// overflow; the function table grows with the code area.
int ShortArea(int status) {
  if (IsAreaOverflow(status)) return status;
  if (status == kErrCompOutOfMemory || status == kErrExprTooLarge) return kErrDataOverflow;
  if (status == kErrTooManyUserFun) return kErrCodeOverflow;
  return 0;
}

// Cells of the heap up to the end of its last block in use (all of it when
// the chain is damaged).
int32_t HeapCellsInUse(InterpreterContext* ctx) {
  const int32_t size = ctx->heapSize;
  int32_t end = 0;
  for (int64_t header = 0; header < size;) {
    const uint32_t word = *HeapHeaderWord(ctx->heapBase, static_cast<int32_t>(header) + 1);
    const int64_t next = header + 1 + (word & kHeapLengthMask);
    if (next > size) return size;
    if ((word & kHeapInUse) != 0) end = static_cast<int32_t>(next);
    header = next;
  }
  return end;
}

// The parts of the block a command can change, at their addresses when
// the snapshot was taken: the record; the bottom of the data-stack area
// with the cells in use; the heap up to its last block in use; the
// descriptor ints in use; the code words in use; the symbol table.
struct BlockPart {
  uint8_t* at;
  size_t bytes;
};

constexpr int kSnapshotParts = 6;

void SnapshotParts(InterpreterContext* ctx, int32_t heapCells, BlockPart parts[kSnapshotParts]) {
  uint8_t* block = ContextBlockStart(ctx);
  uint8_t* dataEnd = reinterpret_cast<uint8_t*>(ctx->dataBase + ctx->dataTop);
  const size_t symbolBytes = static_cast<size_t>(-static_cast<int64_t>(ctx->symbolExtent));
  parts[0] = {block, kContextRecordBytes};
  parts[1] = {block + kContextRecordBytes, static_cast<size_t>(dataEnd - block) - kContextRecordBytes};
  parts[2] = {reinterpret_cast<uint8_t*>(ctx->heapBase), static_cast<size_t>(heapCells) * 8};
  parts[3] = {reinterpret_cast<uint8_t*>(ctx->descBase), static_cast<size_t>(ctx->descTop) * 4};
  parts[4] = {reinterpret_cast<uint8_t*>(ctx->codeBase), static_cast<size_t>(ctx->codeEnd) * 2};
  parts[5] = {CodeAreaEnd(ctx) - symbolBytes, symbolBytes};
}

// The snapshot: the heap's cell count, then the parts in order.
void TakeSnapshot(ConsoleHost* host) {
  InterpreterContext* ctx = host->ctx;
  const int32_t heapCells = HeapCellsInUse(ctx);
  BlockPart parts[kSnapshotParts];
  SnapshotParts(ctx, heapCells, parts);
  size_t total = sizeof heapCells;
  for (const BlockPart& p : parts) total += p.bytes;
  host->snapshot.resize(total);
  uint8_t* out = host->snapshot.data();
  std::memcpy(out, &heapCells, sizeof heapCells);
  out += sizeof heapCells;
  for (const BlockPart& p : parts) {
    std::memcpy(out, p.at, p.bytes);
    out += p.bytes;
  }
  SaveFrameworkState(HostHeader(&host->framework), &host->frameworkSnapshot);
}

// Puts the block back as it was when the snapshot was taken. The record
// comes first: the other parts lie where its registers then said. The heap
// after the last block in use becomes one free block.
void RestoreSnapshot(ConsoleHost* host) {
  RestoreFrameworkState(HostHeader(&host->framework), host->frameworkSnapshot);
  InterpreterContext* ctx = host->ctx;
  const uint8_t* in = host->snapshot.data();
  int32_t heapCells = 0;
  std::memcpy(&heapCells, in, sizeof heapCells);
  in += sizeof heapCells;
  std::memcpy(static_cast<void*>(ctx), in, kContextRecordBytes);
  BlockPart parts[kSnapshotParts];
  SnapshotParts(ctx, heapCells, parts);
  for (int k = 0; k < kSnapshotParts; ++k) {
    if (k == 2) {
      RelocateVariableHeap(reinterpret_cast<const double*>(in), heapCells, ctx->heapBase,
                           ctx->heapSize);
    } else if (k > 0) {
      std::memcpy(parts[k].at, in, parts[k].bytes);
    }
    in += parts[k].bytes;
  }
}

// Where each file open before a command stood (-1 for free entries and
// streams that cannot seek).
struct FilePositions {
  off_t at[platform::kFileTableEntries];
};

FilePositions NoteFilePositions(const platform::FileLibrary& files) {
  FilePositions p;
  for (int k = 0; k < platform::kFileTableEntries; ++k) {
    const int handle = files.files[k].handle;
    p.at[k] = handle >= 0 ? ::lseek(handle, 0, SEEK_CUR) : -1;
  }
  return p;
}

// Whether the file table can go back to what it was: a file that was open
// before the command and has been closed cannot be opened again, and one
// that the failed run has read or written has moved on (running the command
// again would write its bytes twice).
bool FileTableRestorable(const platform::FileLibrary& before, const FilePositions& positions) {
  const platform::FileLibrary* now = platform::ProcessFileLibrary();
  for (int k = 0; k < platform::kFileTableEntries; ++k) {
    const int handle = before.files[k].handle;
    if (handle < 0) continue;
    if (now->files[k].handle != handle) return false;
    if (::lseek(handle, 0, SEEK_CUR) != positions.at[k]) return false;
  }
  return true;
}

// The file table goes back with the context: files that a failed run has
// opened are closed.
void RestoreFileTable(const platform::FileLibrary& before) {
  platform::FileLibrary* now = platform::ProcessFileLibrary();
  for (int k = 0; k < platform::kFileTableEntries; ++k) {
    const int handle = now->files[k].handle;
    if (handle >= 0 && handle != before.files[k].handle) ::close(handle);
    now->files[k] = before.files[k];
  }
  now->base = before.base;
}

// --- output of a command that may run again -----------------------------------------------

// Keeps the first bytes shown on each descriptor for matching; beyond them
// a repeated run is matched by count alone.
constexpr size_t kShownBytesKept = 1u << 20;

void Show(CommandOutput* o, int s, const char* bytes, size_t count) {
  if (count == 0) return;
  if (o->sink[s] != nullptr) o->sink[s](o->sinkData[s], bytes, static_cast<int32_t>(count));
  if (o->shown[s].size() < kShownBytesKept) {
    o->shown[s].append(bytes, std::min(count, kShownBytesKept - o->shown[s].size()));
  }
  o->shownCount[s] += static_cast<int64_t>(count);
}

void ShowHeldErrors(CommandOutput* o) {
  Show(o, 1, o->heldErrors.data(), o->heldErrors.size());
  o->heldErrors.clear();
}

// Skips the bytes that an earlier run of the command has shown already;
// returns how many of `count` to skip.
size_t AlreadyShown(CommandOutput* o, int s, const char* bytes, size_t count) {
  size_t skip = 0;
  while (skip < count && !o->diverged[s] && o->matched[s] < o->shownBefore[s]) {
    const int64_t at = o->matched[s];
    if (at < static_cast<int64_t>(o->shown[s].size()) && o->shown[s][at] != bytes[skip]) {
      o->diverged[s] = true;
      break;
    }
    ++o->matched[s];
    ++skip;
  }
  return skip;
}

// Descriptor 1 is shown at once (after the errors written before it);
// descriptor 2 is held until descriptor 1 is written, input is read or the
// run is over, so that the message of an overflow that makes the command
// run again is never shown.
void CommandOut(void* data, const char* bytes, int32_t count) {
  auto* o = static_cast<CommandOutput*>(data);
  const size_t skip = AlreadyShown(o, 0, bytes, static_cast<size_t>(count));
  if (skip == static_cast<size_t>(count)) return;
  ShowHeldErrors(o);
  Show(o, 0, bytes + skip, static_cast<size_t>(count) - skip);
  // This run has written them too: later bytes are matched after them.
  o->matched[0] += static_cast<int64_t>(count) - static_cast<int64_t>(skip);
}

void CommandErr(void* data, const char* bytes, int32_t count) {
  auto* o = static_cast<CommandOutput*>(data);
  const size_t skip = AlreadyShown(o, 1, bytes, static_cast<size_t>(count));
  o->heldErrors.append(bytes + skip, static_cast<size_t>(count) - skip);
  o->matched[1] += static_cast<int64_t>(count) - static_cast<int64_t>(skip);
}

int CommandIn(void* data, char* buffer, int32_t capacity, int32_t* delivered) {
  auto* o = static_cast<CommandOutput*>(data);
  *delivered = 0;
  if (o->in == nullptr) return kErrEof;
  ShowHeldErrors(o);
  o->readInput = true;
  return o->in(o->inData, buffer, capacity, delivered);
}

// Puts the command's sinks and source in place of the host's for one text.
void BeginCommandOutput(ConsoleHost* host) {
  CommandOutput* o = &host->output;
  *o = CommandOutput{};
  o->sink[0] = host->io.out;
  o->sinkData[0] = host->io.outData;
  o->sink[1] = host->io.err;
  o->sinkData[1] = host->io.errData;
  o->in = host->io.in;
  o->inData = host->io.inData;
  host->io.out = &CommandOut;
  host->io.outData = o;
  host->io.err = &CommandErr;
  host->io.errData = o;
  host->io.in = &CommandIn;
  host->io.inData = o;
}

void EndCommandOutput(ConsoleHost* host) {
  CommandOutput* o = &host->output;
  ShowHeldErrors(o);
  host->io.out = o->sink[0];
  host->io.outData = o->sinkData[0];
  host->io.err = o->sink[1];
  host->io.errData = o->sinkData[1];
  host->io.in = o->in;
  host->io.inData = o->inData;
  o->shown[0].clear();
  o->shown[1].clear();
}

// A new run of the command: its output is matched from the start again,
// and what the failed run held back is dropped.
void RestartCommandOutput(CommandOutput* o) {
  o->heldErrors.clear();
  for (int s = 0; s < 2; ++s) {
    o->shownBefore[s] = o->shownCount[s];
    o->matched[s] = 0;
  }
}

int RunOnce(ConsoleHost* host, const char* text, int32_t length) {
  int status = ExecuteCommandLine(host->ctx, text, length);
  while (status == kCtlSuspended) status = RunBytecode(host->ctx, false);
  return status;
}

// Whether the growth rule lets the framework memory grow.
bool CanGrow(ConsoleHost* host) {
  const int64_t current = FrameworkMemoryInUse(HostHeader(&host->framework));
  int64_t next = 0;
  return NextMemorySize(host->framework.limit, &next, 0, current) && next > current;
}

void DropText(void*, const char*, int32_t) {}

}  // namespace

int GrowConsoleHost(ConsoleHost* host, int overflowCode) {
  if (!CanGrow(host)) return overflowCode;
  // The growth line goes to the host's error sink, outside the command's
  // output, when the host shows growth; else nowhere.
  const ConsoleSinkFn err = host->io.err;
  void* const errData = host->io.errData;
  const bool inCommand = err == &CommandErr;
  host->io.err = !host->reportGrowth ? &DropText : inCommand ? host->output.sink[1] : err;
  host->io.errData = !host->reportGrowth ? nullptr : inCommand ? host->output.sinkData[1] : errData;
  const bool grown = ExpandFrameworkMemory(&host->framework.record.block, overflowCode);
  host->io.err = err;
  host->io.errData = errData;
  if (!grown) return overflowCode;
  NoteBlock(host);
  host->growth.push_back(host->size);
  return 0;
}

int RunSourceText(ConsoleHost* host, const char* text, size_t length) {
  if (length > INT32_MAX) return kErrObjTooLarge;
  const int32_t n = static_cast<int32_t>(length);
  if (!CanGrow(host)) return RunOnce(host, text, n);

  BeginCommandOutput(host);
  const platform::FileLibrary filesBefore = *platform::ProcessFileLibrary();
  const FilePositions positionsBefore = NoteFilePositions(filesBefore);
  TakeSnapshot(host);
  int status = RunOnce(host, text, n);
  while (ShortArea(status) != 0 && !host->output.readInput && CanGrow(host) &&
         FileTableRestorable(filesBefore, positionsBefore)) {
    // The failed run is undone (what it has shown stays shown); should the
    // block not grow after all, the command has had no effect and its
    // overflow is shown.
    RestoreSnapshot(host);
    RestoreFileTable(filesBefore);
    if (GrowConsoleHost(host, ShortArea(status)) != 0) break;
    TakeSnapshot(host);
    RestartCommandOutput(&host->output);
    status = RunOnce(host, text, n);
  }
  EndCommandOutput(host);
  return status;
}

int SaveConsoleImage(ConsoleHost* host, std::vector<uint8_t>* bytes) {
  uint8_t* saved = nullptr;
  size_t size = 0;
  const int status = SaveContextImageToMemory(host->ctx, &saved, &size);
  if (status == 0) bytes->assign(saved, saved + size);
  std::free(saved);
  return status;
}

int RestoreConsoleImage(ConsoleHost* host, const void* bytes, size_t size) {
  int status = RestoreContextImageFromMemory(host->ctx, bytes, size);
  // A refused image leaves the context as it was, so it can grow and read
  // the image again.
  while (IsAreaOverflow(status) && GrowConsoleHost(host, status) == 0) {
    status = RestoreContextImageFromMemory(host->ctx, bytes, size);
  }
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
