// The console interpreter host: its framework memory, tables and streams,
// running one text to its end, growing the block when the text overflows
// an area, and context images of the host's interpreter.
#include "shell/host/console_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

#include "app/framework/framework_memory.h"
#include "app/framework/region_split.h"
#include "app/framework/state_store.h"
#include "lib/figure_records/display_list.h"
#include "shell/host/console_figures.h"
#include "graphics/figure/plot_frame.h"
#include "app/framework/framework_errors.h"
#include "app/framework/instance_events.h"
#include "engine/machine/builtins.h"
#include "engine/machine/errors.h"
#include "engine/values/heap.h"
#include "shell/host/framework_snapshot.h"
#include "shell/host/host_files.h"
#include "engine/core/image.h"
#include "engine/values/push.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm.h"
#include "engine/extensions/extensions.h"
#include "engine/extensions/introspect.h"
#include "engine/compiler/run_source.h"
#include "engine/compiler/source.h"
#include "shell/platform/file_library.h"

namespace kx {

void WriteToStdout(void*, const char* bytes, int32_t count) {
  std::fwrite(bytes, 1, static_cast<size_t>(count), stdout);
}

void WriteToStdoutAtOnce(void* data, const char* bytes, int32_t count) {
  WriteToStdout(data, bytes, count);
  std::fflush(stdout);
}

void WriteToStderr(void*, const char* bytes, int32_t count) {
  std::fflush(stdout);
  std::fwrite(bytes, 1, static_cast<size_t>(count), stderr);
}

Status ReadFromStdin(void*, char* buffer, int32_t capacity, int32_t* delivered) {
  std::fflush(stdout);
  if (capacity <= 0) {
    *delivered = 0;
    return kOk;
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
  return n == 0 ? kErrEof : kOk;
}

namespace {

// Standard input's controls, over the source the console reads it from.
Status ConsoleStandardInputControl(int32_t request, int32_t* value, void* data) {
  return ConsoleInputControl(&static_cast<ConsoleHost*>(data)->io, request, value);
}

}  // namespace

int StdinAtEnd(void*) {
  std::fflush(stdout);
  const int c = std::getc(stdin);
  if (c == EOF) return 1;
  std::ungetc(c, stdin);
  return 0;
}

namespace {

// quit: the handler of the host's quit hook. A program with a hook of its
// own gets the request and the caller goes on. In the console the run ends
// here with status 0 (what is left of the command does not run) and the
// host notes that the console is to end; the program then stops with
// status 0. A handler is never cut short: its frames belong to the handler
// engine, which unwinds them itself, so the console ends after it.
Status QuitConsole(InterpreterContext* ctx, int, int, void* userData) {
  auto* host = static_cast<ConsoleHost*>(userData);
  if (host->quitHook != nullptr) {
    host->quitHook(host->quitData);
    return kOk;
  }
  host->quitRequested = true;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  if (h == nullptr || ReadHeader(h, kHdrHandlerRunning) == 0) ctx->location.area = kAreaNone;
  return kOk;
}

// The host's own builtins; quit's user data is the host (set when the
// table is copied into it).
constinit const BuiltinRecord kHostTable[kHostTableRecords] = {
    TableMarker("@Kestrix"),
    TableRecord("quit", &QuitConsole, nullptr, 0, 0, 0, 0),
    TableRecord("hasfeature", &hasfeature, nullptr, 1, 1, 1, 1),
    TableRecord("displaylist", &displaylist, nullptr, 0, 1, 1, 1),
    TableMarker(""),
};
constexpr int kQuitRecord = 1;

}  // namespace

namespace {

// Half the physical memory, or the ceiling when the system does not say.
size_t HalfPhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageBytes = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageBytes <= 0) return kMemoryCeilingBytes;
  return static_cast<size_t>(pages) / 2 * static_cast<size_t>(pageBytes);
}

bool GuardHandlerRun(int32_t phase, void* data);

// The console's own tables, between the framework's main and figure
// tables. The host table is copied so that quit can reach this host.
Status InstallConsoleTables(InterpreterContext* ctx, void* data) {
  auto* host = static_cast<ConsoleHost*>(data);
  std::copy(std::begin(kHostTable), std::end(kHostTable), host->hostTable);
  host->hostTable[kQuitRecord].userData = host;
  Status status = InstallBuiltinLibrary(ctx, host->hostTable);
  if (status == 0) status = InstallConsoleIo(ctx, &host->io);
  if (status == 0) status = platform::InstallFileLibrary(ctx);
  if (status == 0) status = InstallBuiltinLibrary(ctx, host->readerTable);
  if (status == 0 && host->programTable != nullptr) {
    status = InstallBuiltinLibrary(ctx, host->programTable);
  }
  return status;
}

// A large first block is laid out for numerical work rather than by the
// framework's creation split (which gives the interpreter three eighths of
// the block, and the data stack an eighth of that): the framework memory
// is laid out as if created in 32 MiB and grown to the whole block in
// steps. Of the new room three eighths go to the data stack (the
// temporaries of array expressions), an eighth to the plot region (display
// lists and figure windows), an eighth to the state region (the values of
// application variables with their undo levels), a sixteenth to the record
// region (compiled applications and their embedded files), the rest to the
// variable heap: a block at the limit cannot grow for any of them later,
// so each gets its room now. The block is mapped whole and created in that
// layout at once: no region moves, and the start touches no page the block
// would not use. A small first block (-m) keeps the creation split.
constexpr size_t kLaidOutFirstBlockBytes = size_t{256} << 20;
constexpr int64_t kCreatedBlockBytes = int64_t{32} << 20;

struct LayoutStep {
  int64_t sixteenths;  // sixteenths of the new room
  Status code;         // the overflow code whose area takes them
};

constexpr LayoutStep kLayoutSteps[] = {
    {6, kErrDataOverflow}, {2, kKxPlotOverflow}, {2, kKxVariableTooLargeForUndo},
    {1, kKxNotEnoughMemoryForFile},
};

constexpr int kConsoleLayoutSteps = static_cast<int>(std::size(kLayoutSteps)) + 1;

// The growth steps a first block of `first` bytes is laid out by; 0 when
// it keeps the creation split.
int ConsoleLayoutSteps(int64_t first, bool creationSplit, FrameworkGrowthStep* steps) {
  if (first < static_cast<int64_t>(kLaidOutFirstBlockBytes) || creationSplit) return 0;
  const int64_t size = CreatedFrameworkMemoryInUse(kCreatedBlockBytes);
  const int64_t room = first - size;
  int64_t target = size;
  int count = 0;
  for (const LayoutStep& step : kLayoutSteps) {
    target += room / 16 * step.sixteenths;
    steps[count++] = FrameworkGrowthStep{target, step.code};
  }
  steps[count++] = FrameworkGrowthStep{first, kErrVarOverflow};
  return count;
}

// The interpreter's area sizes in a first block of `first` bytes, with a
// bottom area of bottomCells.
bool PlanStartAreas(int64_t first, bool creationSplit, int64_t bottomCells,
                    ContextAreaSizes* areas, int64_t regions[kRegionCount]) {
  FrameworkGrowthStep steps[kConsoleLayoutSteps];
  const int count = ConsoleLayoutSteps(first, creationSplit, steps);
  const int64_t created = count > 0 ? kCreatedBlockBytes : first;
  int64_t interpreterAfter[kConsoleLayoutSteps];
  Status codes[kConsoleLayoutSteps];
  if (!PlanGrownRegions(created, nullptr, 0, regions, nullptr)) return false;
  const int64_t createdInterpreter = regions[kInterpreterRegion];
  if (!PlanGrownRegions(created, steps, count, regions, interpreterAfter)) return false;
  for (int k = 0; k < count; ++k) codes[k] = steps[k].errorCode;
  *areas = PlanContextAreas(createdInterpreter, interpreterAfter, codes, count, bottomCells);
  return true;
}

Status OpenConsoleMemory(ConsoleHost* host, const ConsoleMemorySizes& sizes, bool creationSplit) {
  const int64_t first = static_cast<int64_t>(sizes.first);
  const int64_t limit = static_cast<int64_t>(sizes.limit);
  FrameworkGrowthStep steps[kConsoleLayoutSteps];
  const int count = ConsoleLayoutSteps(first, creationSplit, steps);
  if (count == 0) return OpenFrameworkHost(&host->framework, first, limit);
  return OpenGrownFrameworkHost(&host->framework, kCreatedBlockBytes, steps, count, limit);
}

}  // namespace

ConsoleMemorySizes ChooseConsoleMemorySizes(size_t requestedFirst, size_t requestedLimit) {
  ConsoleMemorySizes s{};
  s.limit = requestedLimit != 0 ? requestedLimit
                                : std::min(kMemoryCeilingBytes, HalfPhysicalMemory());
  s.limit = std::min(s.limit, kMemoryCeilingBytes);
  s.first = requestedFirst != 0 ? requestedFirst : s.limit;
  s.first = std::min(s.first, std::max(s.limit, kMinimumBlockBytes));
  return s;
}

Status OpenConsoleHost(ConsoleHost* host, const ConsoleHostOptions& options) {
  const ConsoleMemorySizes sizes =
      ChooseConsoleMemorySizes(options.memoryBytes, options.memoryLimit);
  host->limit = sizes.limit;
  host->reportGrowth = options.reportGrowth;
  host->creationSplit = options.creationSplit;
  Status status = OpenConsoleMemory(host, sizes, options.creationSplit);
  if (status != 0) return status;
  InstallConsoleWindowCallbacks(&host->framework.record);
  host->framework.record.handlerRunGuard = &GuardHandlerRun;
  host->framework.record.handlerRunGuardData = host;
  host->io.out = &WriteToStdout;
  host->io.err = &WriteToStderr;
  host->io.in = &ReadFromStdin;
  host->io.inEnd = &StdinAtEnd;
  host->framework.record.standardInputControl = &ConsoleStandardInputControl;
  host->framework.record.standardInputControlData = host;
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
  host->programTable = options.programTable;
  status = InstallRuntimeBuiltinTables(&host->framework, &InstallConsoleTables, host,
                                       options.installLapack);
  if (status != 0) return status;
  // New windows get the console's callbacks: laid out at the console's
  // figure size, never shown.
  if (options.acceptNewWindows) InstallConsoleWindowCallbacks(&host->framework.record);
  InterpreterContext* ctx = ConsoleContext(host);
  // Extensions come last: the host's own builtins keep their numbers
  // whatever the folder holds.
  Status extensionStatus = kOk;
  if (options.loadExtensions && !options.extensionFolder.empty()) {
    extensionStatus =
        LoadExtensionFolder(ctx, options.extensionFolder.c_str(), nullptr, 0, nullptr);
  }
  ctx->optimizationLevel = options.optimizationLevel;
  ctx->stmtInfo = options.statementInfo ? 1 : 0;
  ResetInterpreterContext(ctx);
  return extensionStatus;
}

void CloseConsoleHost(ConsoleHost* host) {
  // The files stay open for the process; their buffered output is written
  // (a failure is noted in the file's entry).
  (void)platform::FlushProcessFiles();
  CloseFrameworkHost(&host->framework);
}

namespace {

// --- the context before a command --------------------------------------------------------

bool IsAreaOverflow(Status status) {
  return status.code() >= kErrStackOverflow.code() && status.code() <= kErrCodeOverflow.code();
}

// The area a failed run lacked room in (an overflow code, kErrStackOverflow
// to kErrCodeOverflow, or the framework's memory error for its region), or
// 0 when more memory would not help. The compiler's statement records live in the free part of the
// data stack: a full record area is a data-stack overflow; the function
// table grows with the code area.
Status ShortArea(Status status) {
  if (IsAreaOverflow(status)) return status;
  if (status == kErrCompOutOfMemory || status == kErrExprTooLarge) return kErrDataOverflow;
  if (status == kErrTooManyUserFun) return kErrCodeOverflow;
  // The framework's regions: the display-list heap and the window records,
  // the records, the names and the undo store.
  if (IsFrameworkMemoryError(status)) return status;
  return kOk;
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
  InterpreterContext* ctx = ConsoleContext(host);
  const int32_t heapCells = VariableHeapCellsInUse(ctx->heapBase, ctx->heapSize);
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
  host->plotContextBefore = host->framework.record.plotContext;
}

// Puts the block back as it was when the snapshot was taken. The record
// comes first: the other parts lie where its registers then said. The heap
// after the last block in use becomes one free block.
void RestoreSnapshot(ConsoleHost* host) {
  RestoreFrameworkState(HostHeader(&host->framework), host->frameworkSnapshot);
  PlotBuiltinContext* plot = &host->framework.record.plotContext;
  *plot = PlotBuiltinContext{plot->memory, host->plotContextBefore.windowId,
                             host->plotContextBefore.freePlotting, 0};
  InterpreterContext* ctx = ConsoleContext(host);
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
  ResetHeapScanStart(ctx);
}

FilePositions NoteFilePositions(const platform::FileLibrary& files) {
  FilePositions p;
  for (int k = 0; k < platform::kFileTableEntries; ++k) {
    const int handle = files.files[k].handle;
    p.at[k] = handle >= 0 ? ::lseek(handle, 0, SEEK_CUR) : -1;
  }
  return p;
}

FilesBefore NoteFilesBefore() {
  FilesBefore f{*platform::ProcessFileLibrary(), {}};
  f.positions = NoteFilePositions(f.table);
  return f;
}

// Why a failed run cannot be undone and run again, or null when it can.
// What the run did outside the block stays done: a file opened for writing
// was created or truncated, bytes written to any file would be written
// twice, input read is gone, and a file that was open before the command
// and has been closed cannot be opened again, nor one that has moved on be
// put back where it was; output beyond what its record holds could not be
// compared with a run again's.
const char* WhyNotRunAgain(const FilesBefore& before, const CommandOutput& output) {
  if (const char* reason = WhyOutputKeepsFromRunningAgain(output)) return reason;
  const platform::FileLibrary* now = platform::ProcessFileLibrary();
  if (now->writeOpens != before.table.writeOpens) return "it has opened a file for writing";
  if (now->writes != before.table.writes) return "it has written to a file";
  for (int k = 0; k < platform::kFileTableEntries; ++k) {
    const int handle = before.table.files[k].handle;
    if (handle < 0) continue;
    if (now->files[k].handle != handle) return "it has closed a file open before it";
    if (::lseek(handle, 0, SEEK_CUR) != before.positions.at[k]) {
      return "it has moved in a file open before it";
    }
  }
  return nullptr;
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

// Puts the command's sinks and source in place of the host's for one text.
void BeginCommandOutput(ConsoleHost* host) {
  CommandOutput* o = &host->output;
  *o = CommandOutput{};
  o->limits = host->outputLimits;
  o->sink[0] = host->io.out;
  o->sinkData[0] = host->io.outData;
  o->sink[1] = host->io.err;
  o->sinkData[1] = host->io.errData;
  o->noteSink = host->io.err;
  o->noteData = host->io.errData;
  host->io.out = &CommandOut;
  host->io.outData = o;
  host->io.err = &CommandErr;
  host->io.errData = o;
  TakeInputThrough(&host->io, o);
}

void EndCommandOutput(ConsoleHost* host) {
  CommandOutput* o = &host->output;
  EndRecordedRun(o);
  host->io.out = o->sink[0];
  host->io.outData = o->sinkData[0];
  host->io.err = o->sink[1];
  host->io.errData = o->sinkData[1];
  GiveInputBack(&host->io, o);
}

// Whether the growth rule lets the framework memory grow.
bool CanGrow(ConsoleHost* host) {
  const int64_t current = FrameworkMemoryInUse(HostHeader(&host->framework));
  int64_t next = 0;
  return NextMemorySize(host->framework.limit, &next, 0, current) && next > current;
}

// What keeping the state before a command costs, roughly: the heaps' parts
// in use and the code area.
int64_t SnapshotBytes(ConsoleHost* host) {
  FrameworkHeader* h = HostHeader(&host->framework);
  InterpreterContext* ctx = ConsoleContext(host);
  return 8 * (int64_t{VariableHeapCellsInUse(ctx->heapBase, ctx->heapSize)} +
              StateHeapExtent(RegionStart(h, kStateRegion)) +
              DisplayListHeapExtent(DisplayListHeapOf(h))) +
         2 * int64_t{ctx->codeEnd};
}

// Whether a command that runs short can run again with more room: the
// block can grow, or, at the limit, the state before the command is small
// enough to keep a copy of (a re-split then gives the room).
bool MayRunAgain(ConsoleHost* host) {
  if (CanGrow(host)) return true;
  const int64_t budget =
      std::max<int64_t>(int64_t{64} << 20, FrameworkMemoryInUse(HostHeader(&host->framework)) / 16);
  return SnapshotBytes(host) <= budget;
}

// The catches of a command let a shortage pass when more room can be had
// and the command can run again in it (see RunCommandText).
bool CommandShortagePasses(InterpreterContext*, Status status, void* data) {
  auto* host = static_cast<ConsoleHost*>(data);
  if (ShortArea(status) == 0) return false;
  FrameworkHeader* h = HostHeader(&host->framework);
  NoteRunShortage(h, status);
  if (!RoomObtainable(h, ShortArea(status)) || host->commandFiles == nullptr ||
      WhyNotRunAgain(*host->commandFiles, host->output) != nullptr) {
    return false;
  }
  host->shortagePassed = true;
  return true;
}

// One run of the text; with passing, a shortage passes its catches.
Status RunOnce(ConsoleHost* host, const char* text, int32_t length, bool passing) {
  // The context is looked up again after each step: a run may grow the
  // block and move it.
  host->shortagePassed = false;
  ConsoleContext(host)->roomShortagePasses = passing ? &CommandShortagePasses : nullptr;
  ConsoleContext(host)->roomShortageData = host;
  Status status = ExecuteCommandLine(ConsoleContext(host), text, length);
  while (status == kCtlSuspended) status = RunBytecode(ConsoleContext(host), false);
  ConsoleContext(host)->roomShortagePasses = nullptr;
  return status;
}

void DropText(void*, const char*, int32_t) {}

// The size a command or handler that failed for room would have needed:
// the first block that has the room from the start, else (the need not
// known) the next size of the growth rule.
int64_t NeededBlockBytes(ConsoleHost* host, Status status, bool handler) {
  const int64_t fitting = FirstFittingBlock(host, status, handler);
  if (fitting > 0) return fitting;
  const int64_t current = FrameworkMemoryInUse(HostHeader(&host->framework));
  int64_t next = 0;
  if (!NextMemorySize(host->framework.limit, &next, 0, current)) next = current;
  return fitting < 0 ? static_cast<int64_t>(kMemoryCeilingBytes) + 1 : next;
}

// After the overflow message of a command or handler that is not run
// again: the block it would have needed, and why it did not get it.
void ReportNotRunAgain(ConsoleHost* host, const char* what, Status status, const char* reason,
                       ConsoleSinkFn sink, void* sinkData) {
  const int64_t needed = NeededBlockBytes(host, status, std::strcmp(what, "handler") == 0);
  char line[192];
  const int n = std::snprintf(line, sizeof line,
                              "The %s needs a memory block of %lld bytes and was not run "
                              "again in one: %s\n",
                              what, static_cast<long long>(needed), reason);
  if (sink != nullptr) sink(sinkData, line, std::min(n, static_cast<int>(sizeof line) - 1));
}

// --- handlers that may run again after growth ----------------------------------------------

// Why a handler that failed for memory cannot run again, or null: the
// command's rule (files written, console input read) and dialogs asked,
// whose answers are spent. Output is no reason: as for commands, a new run
// shows only what differs from what the earlier runs have shown.
const char* WhyHandlerNotRunAgain(ConsoleHost* host) {
  const HandlerRunNotes& notes = host->handlerRun;
  if (const char* reason = WhyNotRunAgain(notes.files, notes.output)) return reason;
  if (host->framework.record.dialogsShown != notes.dialogsShown) return "it has asked the user";
  return nullptr;
}

// A handler starts: its output and input go through the command's sinks
// (descriptor 2 stays the host's: the errors of each attempt are shown).
void BeginHandlerRun(ConsoleHost* host) {
  HandlerRunNotes& notes = host->handlerRun;
  notes.files = NoteFilesBefore();
  notes.dialogsShown = host->framework.record.dialogsShown;
  CommandOutput* o = &notes.output;
  *o = CommandOutput{};
  o->limits = host->outputLimits;
  o->what = "handler";
  o->noteSink = host->io.err;
  o->noteData = host->io.errData;
  o->sink[0] = host->io.out;
  o->sinkData[0] = host->io.outData;
  host->io.out = &CommandOut;
  host->io.outData = o;
  if (host->io.in != nullptr) TakeInputThrough(&host->io, o);
}

void EndHandlerRun(ConsoleHost* host) {
  CommandOutput* o = &host->handlerRun.output;
  EndRecordedRun(o);
  if (host->io.outData == o) {
    host->io.out = o->sink[0];
    host->io.outData = o->sinkData[0];
  }
  if (host->io.inData == o) GiveInputBack(&host->io, o);
}

// The guard of handler runs (see HandlerRunPhase). Nested runs (make
// handlers inside a handler) belong to the outermost one.
bool GuardHandlerRun(int32_t phase, void* data) {
  auto* host = static_cast<ConsoleHost*>(data);
  HandlerRunNotes& notes = host->handlerRun;
  switch (phase) {
    case kHandlerRunStarts:
      if (notes.depth++ == 0) BeginHandlerRun(host);
      return false;
    case kHandlerRunAsked:
      return notes.depth > 0 && WhyHandlerNotRunAgain(host) != nullptr;
    case kHandlerRunFailed: {
      if (notes.depth == 0) return false;
      if (const char* reason = WhyHandlerNotRunAgain(host)) {
        ReportNotRunAgain(host, "handler", host->framework.record.shortStatus, reason,
                          host->io.err, host->io.errData);
        return true;
      }
      // The next run: files the failed one opened are closed, and its
      // output is compared from the start again.
      RestoreFileTable(notes.files.table);
      notes.files = NoteFilesBefore();
      RestartCommandOutput(&notes.output);
      return false;
    }
    default:
      if (notes.depth > 0 && --notes.depth == 0) EndHandlerRun(host);
      return false;
  }
}

}  // namespace

Status GrowConsoleHost(ConsoleHost* host, Status overflowCode) {
  // The growth line goes to the host's error sink, outside the command's
  // output, when the host shows growth; else nowhere.
  const ConsoleSinkFn err = host->io.err;
  void* const errData = host->io.errData;
  const bool inCommand = err == &CommandErr;
  host->io.err = !host->reportGrowth ? &DropText : inCommand ? host->output.sink[1] : err;
  host->io.errData = !host->reportGrowth ? nullptr : inCommand ? host->output.sinkData[1] : errData;
  const size_t before = ConsoleBlockBytes(host);
  const bool grown = ExpandFrameworkMemory(HostBlock(&host->framework.record), overflowCode);
  host->io.err = err;
  host->io.errData = errData;
  if (!grown) return overflowCode;
  // The list being built gets the new room of the plot region.
  ReopenDisplayListAfterGrowth(HostHeader(&host->framework));
  if (ConsoleBlockBytes(host) != before) host->growth.push_back(ConsoleBlockBytes(host));
  return kOk;
}

int64_t FirstFittingBlock(ConsoleHost* host, Status status, bool handler) {
  const int kind = RoomKindOf(status);
  const FrameworkHostRecord& record = host->framework.record;
  if (kind < 0 || record.shortStatus == 0 || RoomKindOf(record.shortArea) != kind ||
      record.shortNeed <= 0) {
    return 0;
  }
  if (record.shortNeed >= INT32_MAX) return -1;
  const int64_t bottom = BottomAreaCells(ConsoleContext(host));
  // A value made on the data stack is mostly kept in a variable next (and
  // a variable's value was mostly made there): at the console on the heap,
  // from a handler in the state store as well.
  const int64_t cells = record.shortNeed;
  auto fits = [&](int64_t first) {
    ContextAreaSizes areas{};
    int64_t regions[kRegionCount];
    if (!PlanStartAreas(first, host->creationSplit, bottom, &areas, regions)) return false;
    // The store's heap has seven eighths of its region.
    const bool stored = !handler || regions[kStateRegion] / 64 * 7 >= cells + cells / 4;
    switch (kind) {
      case kRoomDescriptors:
        return areas.Q >= cells;
      case kRoomDataStack:
        return areas.D >= cells && areas.H >= cells && stored;
      case kRoomVariables:
        return areas.H >= cells && areas.D >= cells && stored;
      default:
        return areas.W >= cells;
    }
  };
  // The split of a first block changes at kLaidOutFirstBlockBytes: below
  // and above it the room grows with the block, so each side is searched
  // on its own, in steps of 4 KiB.
  const int64_t step = 4096;
  const int64_t laidOut = static_cast<int64_t>(kLaidOutFirstBlockBytes);
  const int64_t ceiling = static_cast<int64_t>(kMemoryCeilingBytes);
  auto firstFit = [&](int64_t low, int64_t high) -> int64_t {
    if (low > high || !fits(high)) return -1;
    int64_t lo = low / step, hi = high / step;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (fits(mid * step)) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return std::min(high, hi * step);
  };
  const int64_t small = firstFit(static_cast<int64_t>(kMinimumBlockBytes),
                                 host->creationSplit ? ceiling : laidOut - step);
  if (small > 0 || host->creationSplit) return small;
  return firstFit(laidOut, ceiling);
}

namespace {

// After an overflow that no more room came for: the size that would have
// held it and the options that start the console with it, or, with the
// need not known, the option that raises the limit when the ceiling
// allows more.
void HintAtLimit(ConsoleHost* host, Status status) {
  if (ShortArea(status) == 0 || CanGrow(host)) return;
  const int64_t fitting = FirstFittingBlock(host, ShortArea(status), false);
  char line[192];
  int n = 0;
  if (fitting < 0) {
    n = std::snprintf(line, sizeof line,
                      "The command needs a memory block larger than the largest of %lld bytes\n",
                      static_cast<long long>(kMemoryCeilingBytes));
  } else if (fitting > 0 && static_cast<size_t>(fitting) > host->limit) {
    n = std::snprintf(line, sizeof line,
                      "The command needs a memory block of %lld bytes: -m %lld -M %lld start "
                      "the console with one\n",
                      static_cast<long long>(fitting), static_cast<long long>(fitting),
                      static_cast<long long>(fitting));
  } else if (fitting > static_cast<int64_t>(ConsoleBlockBytes(host))) {
    n = std::snprintf(line, sizeof line,
                      "The command needs a memory block of %lld bytes: -m %lld starts the "
                      "console with one\n",
                      static_cast<long long>(fitting), static_cast<long long>(fitting));
  } else if (host->limit < kMemoryCeilingBytes) {
    // The need is not known, or the block holds it and what ran out is the
    // room the command had taken before it: only a higher limit helps.
    n = std::snprintf(line, sizeof line,
                      "The memory block is at its limit of %lld bytes: -M SIZE starts "
                      "the console with a higher one\n",
                      static_cast<long long>(host->limit));
  }
  if (n > 0) host->io.err(host->io.errData, line, std::min(n, static_cast<int>(sizeof line) - 1));
}

Status RunCommandText(ConsoleHost* host, const char* text, size_t length) {
  if (length > INT32_MAX) return kErrObjTooLarge;
  const int32_t n = static_cast<int32_t>(length);
  BeginRoomRun(HostHeader(&host->framework));
  if (!MayRunAgain(host)) {
    const Status status = RunOnce(host, text, n, false);
    HintAtLimit(host, status);
    return status;
  }

  BeginCommandOutput(host);
  FilesBefore files = NoteFilesBefore();
  host->commandFiles = &files;
  TakeSnapshot(host);
  Status status = RunOnce(host, text, n, true);
  while (ShortArea(status) != 0) {
    if (const char* reason = WhyNotRunAgain(files, host->output)) {
      ReportNotRunAgain(host, "command", ShortArea(status), reason, &CommandErr, &host->output);
      break;
    }
    // The failed run is undone (what it has shown stays shown); should the
    // block get no more room after all, the command has had no effect and
    // its overflow is shown. What its untrusted code spent stays spent.
    const bool passed = host->shortagePassed;
    // A shortage of untrusted code that did not pass the catches (the
    // block at its ceiling, or the budget spent) has been its error.
    if (!passed && HeaderHost(HostHeader(&host->framework))->shortInUntrustedCode) break;
    const UntrustedSpending spent = UntrustedSpendingOfRun(ConsoleContext(host));
    RestoreSnapshot(host);
    CarryUntrustedSpending(ConsoleContext(host), spent);
    RestoreFileTable(files.table);
    const bool roomMade = GrowConsoleHost(host, ShortArea(status)) == 0;
    if (!roomMade && !passed) break;
    files = NoteFilesBefore();
    if (roomMade) TakeSnapshot(host);
    RestartCommandOutput(&host->output);
    // A shortage that passed the command's catches for room that did not
    // come reaches them now.
    status = RunOnce(host, text, n, roomMade);
    if (!roomMade) break;
  }
  host->commandFiles = nullptr;
  EndCommandOutput(host);
  ForgetUntrustedSpending(ConsoleContext(host));
  HintAtLimit(host, status);
  return status;
}

}  // namespace

Status RunSourceText(ConsoleHost* host, const char* text, size_t length) {
  const Status status = RunCommandText(host, text, length);
  // Applications loaded by the command initialise and draw now, as the
  // shell's timers would make them; figures take the sizes asked for.
  if (host->framework.record.block != nullptr) {
    ApplyRequestedFigureSizes(HostHeader(&host->framework));
    // Their handlers show their own errors; the command's status stands.
    (void)HandleResize(HostBlock(&host->framework.record));
    ReopenCurrentFigureWindow(HostHeader(&host->framework));
  }
  // What the command and its handlers have written is in their files when
  // the console shows the prompt again (a failure is noted in the file's
  // entry, for its fclose).
  (void)platform::FlushProcessFiles();
  return status;
}

Status SaveConsoleImage(ConsoleHost* host, std::vector<uint8_t>* bytes) {
  uint8_t* saved = nullptr;
  size_t size = 0;
  const Status status = SaveContextImageToMemory(ConsoleContext(host), &saved, &size);
  if (status == 0) bytes->assign(saved, saved + size);
  std::free(saved);
  return status;
}

Status RestoreConsoleImage(ConsoleHost* host, const void* bytes, size_t size) {
  Status status = RestoreContextImageFromMemory(ConsoleContext(host), bytes, size);
  // A refused image leaves the context as it was, so it can grow and read
  // the image again.
  while (IsAreaOverflow(status) && GrowConsoleHost(host, status) == 0) {
    status = RestoreContextImageFromMemory(ConsoleContext(host), bytes, size);
  }
  return status;
}

std::string ErrorIdentifierOf(ConsoleHost* host, Status code) {
  InterpreterContext* ctx = ConsoleContext(host);
  if (PushErrorIdentifier(ctx, code) != 0) return "";
  char buffer[160];
  int32_t length = 0;
  std::string id;
  if (PopStringToBuffer(ctx, buffer, sizeof buffer, &length) == 0) id.assign(buffer, length);
  return id;
}

namespace {

// Reads to the end in pieces, up to `limit` bytes; growth that the system
// refuses ends the read as a failure, never the program.
bool ReadBoundedStream(FILE* stream, size_t limit, std::string* text) {
  std::string bytes;
  char piece[1 << 16];
  for (;;) {
    const size_t n = std::fread(piece, 1, sizeof piece, stream);
    if (n > 0) {
      if (n > limit - std::min(limit, bytes.size())) {
        errno = EFBIG;
        return false;
      }
      try {
        bytes.append(piece, n);
      } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
      }
    }
    if (n < sizeof piece) break;
  }
  if (std::ferror(stream)) return false;
  text->swap(bytes);
  return true;
}

}  // namespace

bool ReadWholeFile(const char* path, std::string* text) {
  struct stat info {};
  if (path == nullptr || stat(path, &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // Nothing larger than the memory ceiling can be an application, a dump
  // or a script the runtime could hold; streams get a bound of their own.
  const size_t limit = S_ISREG(info.st_mode) ? size_t{0x7FF00000} + (1 << 20) : kStreamReadLimit;
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > limit) {
    errno = EFBIG;
    return false;
  }
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  const bool ok = ReadBoundedStream(file, limit, text);
  const int saved = errno;
  std::fclose(file);
  errno = saved;
  return ok;
}

bool ReadWholeStream(FILE* stream, std::string* text) {
  return ReadBoundedStream(stream, kStreamReadLimit, text);
}

// A memory size: digits and an optional suffix K, M or G (powers of 1024).
// False for anything else and for sizes past 2047 MiB.
bool ParseMemorySize(const char* text, size_t* bytes) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long digits = std::strtoull(text, &end, 10);
  if (end == text || errno != 0 || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  unsigned long long scale = 1;
  if (*end != 0) {
    const char suffix = static_cast<char>(std::toupper(static_cast<unsigned char>(*end)));
    scale = suffix == 'K' ? 1ull << 10 : suffix == 'M' ? 1ull << 20 : suffix == 'G' ? 1ull << 30 : 0;
    if (scale == 0 || end[1] != 0) return false;
  }
  if (digits > 0x7ff00000ull / scale) return false;
  *bytes = static_cast<size_t>(digits * scale);
  return true;
}

}  // namespace kx
