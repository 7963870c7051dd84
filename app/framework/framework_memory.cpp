// The framework memory: creation, region initialisation, growth and the
// repartition that moves the regions into a larger block.
//
// Regions only move toward the end of the block, the last one first, so
// no region is overwritten before it has moved; the interpreter region
// never moves, it only grows.
#include "app/framework/framework_memory.h"


#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "app/framework/embedded_files.h"
#include "app/framework/figure_model.h"
#include "app/framework/framework_errors.h"
#include "app/framework/name_table.h"
#include "app/framework/region_split.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "engine/machine/builtins.h"
#include "lib/tables/core_builtins.h"
#include "engine/core/machine_state.h"
#include "engine/status/status.h"
#include "engine/machine/calls/functable.h"
#include "engine/text_kernels/numfmt.h"
#include "engine/streams/streams.h"
#include "lib/figure_records/display_list.h"

namespace kx {

namespace {

constexpr int32_t kMinBlockBytes = 8192;
constexpr int32_t kInputStreamBlock = 1024;
// Up to this size a block grows by half; past it, to the ceiling.
constexpr int64_t kHalfStepLimitBytes = int64_t{1} << 30;
// The most steps of the growth rule one shortage takes at once.
constexpr int kMaxGrowthStepsAtOnce = 16;

// The five sizes of the creation split of `usable` bytes.
void CreationSplit(int64_t usable, int64_t sizes[kRegionCount]) {
  sizes[0] = sizes[1] = usable / 8 * 3;
  sizes[2] = sizes[3] = usable / 32;
  sizes[4] = usable - sizes[0] - sizes[1] - sizes[2] - sizes[3];
}

int64_t UsableBytes(int64_t size) {
  return (size - kFrameworkOverheadBytes) / kRegionGranule * kRegionGranule;
}

InterpreterContext* ResolveFrameworkContext(void* data) {
  auto* host = static_cast<FrameworkHostRecord*>(data);
  return reinterpret_cast<InterpreterContext*>(host->block + kFrameworkHeaderBytes);
}

void ClearHostCallbacks(FrameworkHostRecord* host) {
  host->growMemory = nullptr;
  host->growData = nullptr;
  host->growthPossible = nullptr;
  host->handlerRunGuard = nullptr;
  host->handlerRunGuardData = nullptr;
  host->storesWaitForGrowth = false;
  host->variablesChanged = nullptr;
  host->variablesChangedData = nullptr;
  host->handlerError = nullptr;
  host->handlerErrorData = nullptr;
  host->clock = nullptr;
  host->clockData = nullptr;
  host->breakTest = nullptr;
  host->breakTestData = nullptr;
  host->createWindow = nullptr;
  host->windowCommand = nullptr;
  host->windowData = nullptr;
  host->statusText = nullptr;
  host->statusData = nullptr;
  host->dialog = nullptr;
  host->dialogData = nullptr;
  host->standardInputControl = nullptr;
  host->standardInputControlData = nullptr;
  host->progress = nullptr;
  host->progressData = nullptr;
  host->drawingTable = Figures().screenDrawingTable;
  host->drawingContext = nullptr;
  host->inputText = nullptr;
  host->inputRegion = -1;
  host->inputLength = -1;
  host->inputPosition = 0;
  host->inputLineRead = false;
  host->embeddedFileBase = 0;
  CloseEmbeddedFiles(host, -1);
  host->exchangeText = nullptr;
  host->exchangeLength = 0;
  host->typedLine.clear();
  host->typedPosition = 0;
  host->typedState = kInputArmed;
}

// Points the interpreter at the host record again (after a move).
void LinkContext(FrameworkHeader* h, FrameworkHostRecord* host) {
  InterpreterContext* ctx = FrameworkContext(h);
  host->plotContext.memory = h;
  SetDefaultUserData(ctx, &host->plotContext);
}

// The room after the interpreter's own overflow goes to the area the code
// names; for other codes the default split, or, when that would shrink an
// area, the data stack.
// The bytes from freshStart to freshEnd, when given, were never written
// (RelocateContextOverFreshBytes). When the last resort fails too, nothing
// moves, the interpreter keeps its areas and its failure is answered.
Status RelocateInterpreter(InterpreterContext* ctx, int64_t newSize, Status code,
                           const uint8_t* freshStart = nullptr, const uint8_t* freshEnd = nullptr) {
  if (newSize <= 0) return RelocateContext(ctx, 0, code);  // turns the offsets back into pointers
  if (RelocateContextOverFreshBytes(ctx, newSize, code, freshStart, freshEnd) == 0) return kOk;
  // RelocateContext rebased the pointers before it refused: offsets again.
  MakeContextRelocatable(ctx);
  return RelocateContext(ctx, newSize, kErrDataOverflow);
}

// New sizes for regions of the sizes `old` grown to `usable` bytes; false
// when a region would shrink.
bool GrownRegionSizes(const int64_t old[kRegionCount], int64_t usable, Status code,
                      int64_t sizes[kRegionCount]) {
  int64_t total = 0;
  for (int k = 0; k < kRegionCount; ++k) {
    sizes[k] = old[k];
    total += old[k];
  }
  int takes = -1;
  if (code.code() >= 1 && code.code() <= 9999) {
    takes = kInterpreterRegion;
  } else if (code == kKxPlotOverflow) {
    takes = kPlotRegion;
  } else if (code == kKxNotEnoughMemoryForFile) {
    takes = kRecordRegion;
  } else if (code == kKxVariableTooLargeForUndo) {
    takes = kStateRegion;
  }
  if (takes >= 0) {
    sizes[takes] = usable - (total - old[takes]);
  } else {
    CreationSplit(usable, sizes);
    // After growths that gave their room to one region, the creation split
    // of the whole would shrink another: then every region keeps its size
    // and the new room alone is split by the creation fractions.
    bool shrinks = false;
    for (int k = 0; k < kRegionCount; ++k) shrinks |= sizes[k] < old[k];
    if (shrinks && usable > total) {
      CreationSplit(usable - total, sizes);
      for (int k = 0; k < kRegionCount; ++k) sizes[k] += old[k];
    }
  }
  if (usable <= 0) return false;
  for (int k = 0; k < kRegionCount; ++k) {
    if (sizes[k] < old[k] || sizes[k] > INT32_MAX) return false;
  }
  return true;
}

bool RepartitionSizes(const FrameworkHeader* h, int64_t usable, Status code,
                      int64_t sizes[kRegionCount]) {
  int64_t old[kRegionCount];
  for (int k = 0; k < kRegionCount; ++k) old[k] = RegionSize(h, k);
  return GrownRegionSizes(old, usable, code, sizes);
}

}  // namespace

bool PlanGrownRegions(int64_t createdSize, const FrameworkGrowthStep* steps, int stepCount,
                      int64_t sizes[kRegionCount], int64_t* interpreterAfter) {
  CreationSplit(UsableBytes(createdSize), sizes);
  int64_t inUse = UsableBytes(createdSize);
  for (int k = 0; k < stepCount; ++k) {
    int64_t old[kRegionCount];
    std::copy(sizes, sizes + kRegionCount, old);
    if (steps[k].size <= inUse || !GrownRegionSizes(old, UsableBytes(steps[k].size),
                                                    steps[k].errorCode, sizes)) {
      return false;
    }
    inUse = 0;
    for (int r = 0; r < kRegionCount; ++r) inUse += sizes[r];
    interpreterAfter[k] = sizes[kInterpreterRegion];
  }
  return true;
}

namespace {

void WriteGrowthMessage(FrameworkHeader* h, int64_t size) {
  char text[64] = "KX memory expanded to ";
  const int prefix = static_cast<int>(std::strlen(text));
  const int n = FormatMemorySize(size, text + prefix, static_cast<int>(sizeof text) - prefix);
  InterpreterContext* ctx = FrameworkContext(h);
  // Best effort: a note on the error stream.
  (void)StreamWrite(ctx, kStderrDescriptor, text, prefix + n);
  (void)StreamWriteNewline(ctx, kStderrDescriptor);  // as above
}

}  // namespace

bool IsFrameworkMemoryError(Status status) {
  switch (status.code()) {
    case kErrStackOverflow.code():
    case kErrStackOverflowVar.code():
    case kErrDataOverflow.code():
    case kErrDataOverflowVar.code():
    case kErrVarOverflow.code():
    case kErrCodeOverflow.code():
    case kErrCompOutOfMemory.code():
    case kErrTooManyUserFun.code():
    case kKxExhaustedResources.code():
    case kKxPlotOverflow.code():
    case kKxNoMoreNameSlot.code():
    case kKxNotEnoughMemoryForFile.code():
    case kKxTooManyVariablesForUndo.code():
    case kKxVariableTooLargeForUndo.code(): return true;
    default:
      return false;
  }
}

int FormatMemorySize(int64_t bytes, char* buffer, int size) {
  int position = 0;
  const bool megabytes = bytes >= 1048576;
  const double value = megabytes ? static_cast<double>(bytes) / 1048576 : static_cast<double>(bytes) / 1024;
  FormatDouble(buffer, position, size,
               NumberFormat{.conversion = 'f', .precision = megabytes ? 1 : 0}, value);
  const char* unit = megabytes ? " MB" : " KB";
  for (int i = 0; unit[i] != 0 && position < size - 1; ++i) buffer[position++] = unit[i];
  buffer[position < size ? position : size - 1] = 0;
  return position;
}

namespace {

// The interpreter's part of the growth steps, while its areas hold little
// more than the installed tables: each step that grows the interpreter
// region repartitions the areas as a grown block does. Nothing past the
// areas laid out so far has been written (the block reads zero), so the
// function table's unused entries stay where they are.
// A step the interpreter could not take fails the creation.
Status GrowFreshInterpreter(InterpreterContext* ctx, int64_t createdBytes,
                            const FrameworkGrowthStep* steps, const int64_t* interpreterAfter,
                            int stepCount) {
  const uint8_t* start = reinterpret_cast<const uint8_t*>(ctx);
  int64_t current = createdBytes;
  for (int k = 0; k < stepCount; ++k) {
    const int64_t next = interpreterAfter[k];
    if (next <= current) continue;
    MakeContextRelocatable(ctx);
    const Status status =
        RelocateInterpreter(ctx, next, steps[k].errorCode, start + current, start + next);
    if (status != 0) return status;
    current = next;
  }
  return kOk;
}

Status CreateLaidOut(int64_t size, const FrameworkGrowthStep* steps, int stepCount, void* block,
                     FrameworkHostRecord* host, FrameworkHeader** header,
                     const FrameworkSetup& setup) {
  *header = nullptr;
  if (size < kMinBlockBytes) return kKxTooSmallBuffer;
  int64_t sizes[kRegionCount];
  int64_t interpreterAfter[kMaxFrameworkGrowthSteps] = {};
  if (stepCount < 0 || stepCount > kMaxFrameworkGrowthSteps ||
      !PlanGrownRegions(size, steps, stepCount, sizes, interpreterAfter)) {
    return kKxExhaustedResources;
  }
  int64_t created[kRegionCount];
  CreationSplit(UsableBytes(size), created);
  auto* h = static_cast<FrameworkHeader*>(block);
  std::memset(block, 0, kFrameworkHeaderBytes);
  for (int k = 0; k < kRegionCount; ++k) SetRegionSize(h, k, static_cast<int32_t>(sizes[k]));
  *header = h;
  host->block = static_cast<uint8_t*>(block);
  InterpreterContext* ctx = nullptr;
  Status status = CreateInterpreterContext(static_cast<size_t>(created[kInterpreterRegion]),
                                           HeaderBytes(h) + kFrameworkHeaderBytes, &ctx);
  if (status != 0) {
    *header = nullptr;
    return status;
  }
  SetCopyBuiltinRecords(ctx, setup.copyBuiltinRecords);
  SetFrameworkHost(ctx, host);
  host->plotContext = PlotBuiltinContext{h, -1, 0, 0};
  status = host->installTables != nullptr ? host->installTables(ctx) : InstallCoreBuiltinTables(ctx);
  if (status != 0) return status;
  status =
      GrowFreshInterpreter(ctx, created[kInterpreterRegion], steps, interpreterAfter, stepCount);
  LinkContext(h, host);
  if (status != 0) return status;
  // kErrSecViolation only tells that the marking stopped at "@Kestrix".
  (void)MarkHostLibraryTrusted(ctx);
  SetCallQueueResolver(ctx, &ResolveFrameworkContext, host);
  SetCompilerSettings(ctx, 4, true, false);
  ResetInterpreterContext(ctx);

  ClearHostCallbacks(host);
  WriteHeader(h, kHdrThirdArgument, setup.thirdArgument);
  WriteHeader(h, kHdrLineEndingMode, setup.lineEndingMode);
  WriteHeader(h, kHdrInputStream, ReserveFileDescriptors(ctx, kInputStreamBlock));
  WriteHeader(h, kHdrInputRemaining, 0);
  WriteHeader(h, kHdrSandboxDefault, 0);
  WriteHeader(h, kHdrManipulationMode, 1);
  WriteHeader(h, kHdrInteractiveHilight, 1);
  WriteHeader(h, kHdrDragState, 0);
  WriteHeader(h, kHdrSingleWindow, setup.singleWindow ? 1 : 0);
  Figures().storeStyleTemplate(BytesAt(HeaderBytes(h), kHdrDefaultFigureStyle));
  WriteHeader(h, kHdrLastChosenSubplot, 0);
  WriteHeader(h, kHdrMouseRateInterval, 0);
  WriteHeader(h, kHdrMinIdleDelay, 0.001);
  return InitFrameworkRegions(h);
}

}  // namespace

Status CreateFrameworkMemory(int64_t size, void* block, FrameworkHostRecord* host,
                             FrameworkHeader** header, const FrameworkSetup& setup) {
  return CreateLaidOut(size, nullptr, 0, block, host, header, setup);
}

Status CreateGrownFrameworkMemory(int64_t createdSize, const FrameworkGrowthStep* steps,
                                  int stepCount, void* block, FrameworkHostRecord* host,
                                  FrameworkHeader** header, const FrameworkSetup& setup) {
  return CreateLaidOut(createdSize, steps, stepCount, block, host, header, setup);
}

int64_t CreatedFrameworkMemoryInUse(int64_t size) { return UsableBytes(size); }

Status InitFrameworkRegions(FrameworkHeader* h) {
  uint8_t* store = RegionStart(h, kStateRegion);
  if (RegionSize(h, kNameRegion) < kMinNameRegionBytes) {
    // The regions fail already; the store is left empty.
    (void)InitStateStore(store, RegionSize(h, kStateRegion));
    return kKxTooSmallNameBuffer;
  }
  uint8_t* names = RegionStart(h, kNameRegion);
  InitNameTable(names, NameTableCapacityFor(RegionSize(h, kNameRegion)));
  Status status = InitStateStore(store, RegionSize(h, kStateRegion));
  if (status != 0) return status;
  status = AddStandardNames(names);
  if (status != 0) return status;
  InitDisplayListHeap(DisplayListHeapOf(h), RegionSize(h, kPlotRegion) / 8 - 4);
  WriteHeader(h, kHdrWindowCount, 0);
  WriteHeader(h, kHdrNextWindowId, 0);
  WriteHeader(h, kHdrCurrentWindow, -1);
  WriteHeader(h, kHdrOpenBlockWindow, -1);
  WriteHeader(h, kHdrOpenBlockPosition, 0);
  WriteHeader(h, kHdrOpenBlockSize, 0);
  WriteHeader(h, kHdrOpenBlockUsed, 0);
  WriteHeader(h, kHdrRunningSubplot, -1);
  WriteHeader(h, kHdrRecordWordsUsed, 0);
  if (Status reset = ResetFunctionTable(FrameworkContext(h))) return reset;
  WriteHeader(h, kHdrHandlerRunning, 0);
  // The interaction fields, from the drag state up to the host slots at 1184, cleared as one
  // run; then the few that start at other values.
  std::memset(FieldAddress(HeaderBytes(h), kHdrDragState), 0, 1184 - kHdrDragState.offset);
  WriteHeader(h, kHdrHitResult, -1);
  WriteHeader(h, kHdrTakenHitResult, -1);
  WriteHeader(h, kHdrInteractionState, -1);
  WriteHeader(h, kHdrCursorFlag, 1);
  return kOk;
}

bool RepartitionFrameworkMemory(FrameworkHeader* h, int64_t newSize, Status errorCode) {
  FrameworkHostRecord* host = HeaderHost(h);
  InterpreterContext* ctx = FrameworkContext(h);
  int64_t sizes[kRegionCount];
  if (newSize <= FrameworkMemoryInUse(h) ||
      !RepartitionSizes(h, UsableBytes(newSize), errorCode, sizes)) {
    // A size of 0 only turns the offsets back into pointers: it cannot fail.
    (void)RelocateInterpreter(ctx, 0, errorCode);
    LinkContext(h, host);
    return false;
  }
  uint8_t* oldStart[kRegionCount];
  int32_t oldSize[kRegionCount];
  for (int k = 0; k < kRegionCount; ++k) {
    oldStart[k] = RegionStart(h, k);
    oldSize[k] = RegionSize(h, k);
  }
  const int32_t windows = WindowCount(h);
  for (int k = 0; k < kRegionCount; ++k) SetRegionSize(h, k, static_cast<int32_t>(sizes[k]));

  // From the last region to the first, each toward the end of the block.
  MoveStateStore(RegionStart(h, kStateRegion), oldStart[kStateRegion], RegionSize(h, kStateRegion));
  // Of the name table only the head and the entries in use carry anything
  // (as with the other regions, the rest is free space).
  uint8_t* names = RegionStart(h, kNameRegion);
  const int64_t nameBytes =
      kNameTableHeadBytes + int64_t{NameTableCount(oldStart[kNameRegion])} * kNameEntryBytes;
  std::memmove(names, oldStart[kNameRegion],
               static_cast<size_t>(std::min<int64_t>(nameBytes, oldSize[kNameRegion])));
  const int32_t capacity = NameTableCapacityFor(RegionSize(h, kNameRegion));
  if (capacity >= NameTableCount(names)) SetNameTableCapacity(names, capacity);
  // Of the record region only the words in use carry anything.
  const int64_t recordBytes = int64_t{ReadHeader(h, kHdrRecordWordsUsed)} * 4;
  std::memmove(RegionStart(h, kRecordRegion), oldStart[kRecordRegion],
               static_cast<size_t>(std::clamp<int64_t>(recordBytes, 0, oldSize[kRecordRegion])));
  uint8_t* oldPlotEnd = oldStart[kPlotRegion] + oldSize[kPlotRegion];
  for (int32_t i = 0; i < windows; ++i) {
    std::memmove(WindowRecordAt(h, i), oldPlotEnd - (int64_t{i} + 1) * kWindowRecordBytes,
                 kWindowRecordBytes);
  }
  const int64_t heapBytes = int64_t{RegionSize(h, kPlotRegion)} - int64_t{windows} * kWindowRecordBytes;
  MoveDisplayListHeap(DisplayListHeapOf(h), reinterpret_cast<double*>(oldStart[kPlotRegion]),
                      static_cast<int32_t>(heapBytes / 8));

  // A block whose growth reads zero was never written past the old regions'
  // end: the interpreter's new room from there on need not be cleared.
  const uint8_t* oldEnd = oldStart[0] + oldSize[0];
  for (int k = 1; k < kRegionCount; ++k) {
    oldEnd = std::max<const uint8_t*>(oldEnd, oldStart[k] + oldSize[k]);
  }
  const int64_t interpreter = RegionSize(h, kInterpreterRegion);
  const uint8_t* interpreterEnd = RegionStart(h, kInterpreterRegion) + interpreter;
  const bool fresh = host->grownBytesReadZero && oldEnd < interpreterEnd;
  const Status status =
      RelocateInterpreter(ctx, interpreter > oldSize[kInterpreterRegion] ? interpreter : 0,
                          errorCode, fresh ? oldEnd : nullptr, fresh ? interpreterEnd : nullptr);
  LinkContext(h, host);
  if (host->areasPlaced != nullptr) host->areasPlaced(reinterpret_cast<uint8_t*>(h), host->growData);
  // The other regions have their new room; an interpreter that could not
  // take its own keeps its old areas inside its grown region, and the
  // growth did not give it what it asked for.
  return status == 0;
}

namespace {

// One growth of the block by the host, to `requested` bytes or by the
// rule's step when 0, the areas split again for the room that ran short and
// the growth line written. False when the block did not move (nothing was
// split or written).
bool GrowAndSplit(FrameworkBlock block, int64_t requested, Status errorCode) {
  FrameworkHeader* h = HeaderOf(block);
  FrameworkHostRecord* host = HeaderHost(h);
  int64_t size = FrameworkMemoryInUse(h);
  MakeContextRelocatable(FrameworkContext(h));
  const bool grown = host->growMemory(block, &size, requested, host->growData);
  h = HeaderOf(block);
  if (!RepartitionFrameworkMemory(h, grown ? size : 0, errorCode)) return false;
  WriteGrowthMessage(h, size);
  return true;
}

// After a growth by the rule's step for a shortage whose need was noted
// (a large array, the whole of a list being built): while the area still
// lacks room for that need, the block takes the rule's next step at once,
// the area taking all its room, each step with its line. The sizes are the
// ones runs again one step at a time would reach, without those runs.
void GrowOnToNotedNeed(FrameworkBlock block, Status errorCode) {
  for (int step = 0;
       step < kMaxGrowthStepsAtOnce && AreaShortOfNotedNeed(HeaderOf(block), errorCode); ++step) {
    if (!GrowAndSplit(block, 0, errorCode)) return;
  }
}

}  // namespace

bool ExpandFrameworkMemory(FrameworkBlock block, Status errorCode) {
  auto* h = HeaderOf(block);
  FrameworkHostRecord* host = HeaderHost(h);
  if (host->growMemory == nullptr) return false;
  const int64_t size = FrameworkMemoryInUse(h);
  const int64_t roomBefore = RoomSize(h, errorCode);
  // The block grows by half (to the ceiling past 1 GiB) unless the
  // descriptor stack ran short of more than that for values it was asked
  // to hold at once: then it grows in one step by what the stack lacks and
  // a quarter of its need to work in (the stack takes all of the new
  // room), as a re-split at the limit gives it. The other areas' noted
  // needs are met by the steps of half the block, as they always were.
  const int64_t shortBy = DescriptorsShortBy(h, errorCode);
  const int64_t requested =
      shortBy > size / 2 && size <= kHalfStepLimitBytes
          ? size + (shortBy + kRegionGranule - 1) / kRegionGranule * kRegionGranule
          : 0;
  if (GrowAndSplit(block, requested, errorCode)) {
    if (requested == 0) GrowOnToNotedNeed(block, errorCode);
    KeepShortRoom(HeaderOf(block), errorCode, roomBefore);
    return true;
  }
  // A block that cannot grow gives the room that ran short what the others
  // can spare.
  return ResplitFrameworkMemory(HeaderOf(block), errorCode);
}

Status EnsureFrameworkMemorySize(FrameworkBlock block, int64_t needed) {
  auto* h = HeaderOf(block);
  FrameworkHostRecord* host = HeaderHost(h);
  int64_t size = FrameworkMemoryInUse(h);
  if (size >= needed) return kOk;
  if (host->growMemory == nullptr) return kKxExhaustedResources;
  MakeContextRelocatable(FrameworkContext(h));
  // The smallest block whose usable bytes (whole granules after the
  // header) reach the need: one byte more would ask for more than a limit
  // equal to the size the dump was written from.
  const int64_t blockNeeded =
      kFrameworkOverheadBytes + (needed + kRegionGranule - 1) / kRegionGranule * kRegionGranule;
  // Each call either reaches the need or brings the size nearer the limit,
  // where the growth rule refuses.
  bool grown = true;
  for (int attempt = 0; grown && size < blockNeeded && attempt < 64; ++attempt) {
    grown = host->growMemory(block, &size, blockNeeded, host->growData);
  }
  h = HeaderOf(block);
  // No memory error names a region (kOk): the regions split by the
  // creation fractions.
  if (!grown || size < blockNeeded) {
    RepartitionFrameworkMemory(h, 0, kOk);
    return kKxExhaustedResources;
  }
  return RepartitionFrameworkMemory(h, size, kOk) ? kOk : kKxExhaustedResources;
}

double HeaderSeconds(FrameworkHeader* h, int slot, bool wallTime, bool restart) {
  FrameworkHostRecord* host = HeaderHost(h);
  if (host == nullptr || host->clock == nullptr || slot < 0 || slot >= kHeaderTimerSlots) return 0;
  return host->clock(host->clockData, &host->headerTimerSlots[slot], wallTime, restart);
}

void InstallClockCallbacks(FrameworkHeader* h, ClockFn clock) {
  FrameworkHostRecord* host = HeaderHost(h);
  InterpreterContext* ctx = FrameworkContext(h);
  host->clock = clock;
  host->clockData = nullptr;
  SetMachineClock(ctx, clock, host->interpreterTimerSlots, 8, nullptr);
  WriteHeader(h, kHdrTimerStride, 8);
  for (int slot : {0, 2, 3}) {
    if (clock != nullptr) clock(nullptr, &host->headerTimerSlots[slot], true, true);
  }
}

}  // namespace kx
