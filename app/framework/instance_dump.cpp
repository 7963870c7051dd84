// Writing and restoring instance dumps. The writer compacts the heaps so
// that free space is neither written nor carries stale bytes; the reader
// reads each framework part into host memory, checks it, and only then puts
// it in place.
#include "app/framework/instance_dump.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/framework/app_records.h"
#include "app/framework/framework_errors.h"
#include "app/framework/framework_memory.h"
#include "app/framework/handler_engine.h"
#include "app/framework/name_table.h"
#include "app/framework/region_split.h"
#include "app/framework/record_lookups.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "engine/machine_tables/dump_blocks.h"
#include "engine/core/image.h"
#include "engine/status/kernel_stop.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "lib/figure_records/display_list.h"

namespace kx {

namespace {

constexpr int32_t kMaxExtensionListBytes = 1 << 20;
constexpr int32_t kLastRecordKind = kRecordScript;

bool WriteRaw(DumpStream* stream, const void* bytes, size_t n) {
  return stream->ops->write(stream, bytes, n);
}


// Runs the beforedump handlers of every instance in record order.
void RunBeforeDumpHandlers(FrameworkBlock block) {
  for (int32_t i = 0; i < WindowCount(HeaderOf(block)); ++i) {
    const int32_t id = WindowIdOf(WindowRecordAt(HeaderOf(block), i));
    int32_t header = 0;
    if (FindApplicationHeader(HeaderOf(block), id, &header) != 0) continue;
    // The handlers report their own errors; the dump goes on.
    (void)RunHandlersOfKind(block, id, kRecordBeforeDump, kHandlerBeforeDump, "beforedump",
                            nullptr);
  }
}

void PutInt(uint8_t* bytes, RecordField<int32_t> field, int64_t v) {
  WriteField(bytes, field, static_cast<int32_t>(v));
}

}  // namespace

// The extension names of every application, separated by ";".
std::string ExtensionList(FrameworkHeader* h) {
  std::string list;
  const int32_t used = RecordWordsUsed(h);
  for (int32_t i = 0; i < used;) {
    const int32_t length = RecordLengthAt(h, i);
    if (length == 0) break;
    const char* text = nullptr;
    int32_t n = 0;
    if (RecordWord(h, i + kRecordKindWord) == kRecordExtension &&
        ReadStringField(h, i + kRecordPayloadWord, i + length, &text, &n) && n > 0) {
      if (!list.empty()) list.push_back(';');
      list.append(text, static_cast<size_t>(n));
    }
    i += length;
  }
  return list;
}

int32_t FirstApplicationId(FrameworkHeader* h) {
  for (int32_t i = 0; i < WindowCount(h); ++i) {
    const int32_t id = WindowIdOf(WindowRecordAt(h, i));
    int32_t header = 0;
    if (FindApplicationHeader(h, id, &header) == 0) return id;
  }
  return -1;
}

Status WriteInstanceDump(FrameworkBlock block, DumpStream* stream, int64_t maximumSize,
                         uint32_t tablesChecksum, DumpLayout* layout) {
  RunBeforeDumpHandlers(block);
  FrameworkHeader* h = HeaderOf(block);
  EndDisplayListBlock(h);
  // What a fresh memory (no records yet) compares with the need: the sum
  // of the region sizes.
  int64_t needed = 0;
  for (int region = 0; region < kRegionCount; ++region) needed += RegionSize(h, region);
  if (needed > INT32_MAX || maximumSize > INT32_MAX) return kKxExhaustedResources;
  // The display-list heap, compacted: its used blocks and a length that
  // covers just them.
  // The compactions and the copy before the first block take long for a
  // large state: a stop is asked for after each, and ends the dump with
  // nothing written.
  double* heap = DisplayListHeapOf(h);
  CompactDisplayListHeap(heap);
  if (Status status = KernelStopStatus()) return status;
  const int32_t extent = DisplayListHeapExtent(heap);
  std::vector<double> heapCopy(heap, heap + 1 + extent);
  StoreI32(heapCopy.data(), extent);
  if (Status status = KernelStopStatus()) return status;
  // The window records without host handles and pending updates.
  const int32_t count = WindowCount(h);
  const uint8_t* recordsStart = count > 0 ? WindowRecordAt(h, count - 1) : RegionStart(h, kPlotRegion);
  std::vector<uint8_t> windows(recordsStart, recordsStart + int64_t{count} * kWindowRecordBytes);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* w = windows.data() + int64_t{i} * kWindowRecordBytes;
    WriteField(w, kWinHostHandle, 0);
    WriteField(w, kWinUpdateFlags, 0);
    WriteField(w, kWinPendingHandler, -1);
    // A window made by untrusted code that came from no window keeps the
    // maker's token only while that code runs: in a dump it has none.
    if (ReadField(w, kWinMaker) < -1) WriteField(w, kWinMaker, -1);
  }
  uint8_t* store = RegionStart(h, kStateRegion);
  // A level an event kept may still hold the oldest one aside: a dump holds none.
  CommitHeldUndoLevels(store);
  CompactStateStore(store);
  if (Status status = KernelStopStatus()) return status;
  const int32_t tableBytes = StateTableBytesInUse(store);
  const int32_t heapUnits = StateHeapExtent(store);
  // The store's heap is written from the block itself (it may hold most of
  // the state); an empty heap is dumped as one free unit.
  const uint64_t emptyHeap = 0;
  const size_t storeHeapBytes = static_cast<size_t>(heapUnits > 0 ? heapUnits : 1) * 8;
  // Of the name table only the head and the entries in use carry anything:
  // the rest of the region is free space, however large the layout made it.
  const uint8_t* nameTable = RegionStart(h, kNameRegion);
  const int32_t nameBytes = static_cast<int32_t>(std::min<int64_t>(
      kNameTableHeadBytes + int64_t{NameTableCount(nameTable)} * kNameEntryBytes,
      RegionSize(h, kNameRegion)));

  uint8_t header[kDumpHeaderBytes] = {};
  PutInt(header, kDhNeededSize, needed);
  PutInt(header, kDhMaximumSize, maximumSize);
  PutInt(header, kDhSourceLength, 0);
  PutInt(header, kDhHeapBytes, static_cast<int64_t>(heapCopy.size()) * 8);
  PutInt(header, kDhWindowCount, count);
  PutInt(header, kDhRecordWords, RecordWordsUsed(h));
  PutInt(header, kDhNameTableBytes, nameBytes);
  PutInt(header, kDhTablesChecksum, static_cast<int32_t>(tablesChecksum));
  PutInt(header, kDhStoreTableBytes, tableBytes);
  PutInt(header, kDhStoreHeapUnits, static_cast<int64_t>(storeHeapBytes / 8));
  PutInt(header, kDhStoreRegionBytes, RegionSize(h, kStateRegion));
  PutInt(header, kDhCurrentWindow, ReadHeader(h, kHdrCurrentWindow));
  PutInt(header, kDhNextWindowId, ReadHeader(h, kHdrNextWindowId));
  WriteField(header, kDhSandboxDefault, ReadHeader(h, kHdrSandboxDefault));
  PutInt(header, kDhManipulationMode, ReadHeader(h, kHdrManipulationMode));
  std::memcpy(BytesAt(header, kDhFigureStyle), BytesAt(HeaderBytes(h), kHdrDefaultFigureStyle),
              kFigureStyleBytes);
  WriteField(header, kDhInteractiveHilight, ReadHeader(h, kHdrInteractiveHilight));
  WriteField(header, kDhPaintingHint, ReadHeader(h, kHdrPaintingHint));

  const std::string extensions = ExtensionList(h);
  uint8_t countBytes[4];
  StoreI32(countBytes, static_cast<int32_t>(extensions.size()));
  if (Status status = KernelStopStatus()) return status;
  bool ok = WriteDumpBlock(header, sizeof header, stream) && WriteRaw(stream, countBytes, 4);
  if (ok && !extensions.empty()) ok = WriteDumpBlock(extensions.data(), extensions.size(), stream);
  if (!ok) return kErrIoErr;
  if (Status status = SaveContextImage(FrameworkContext(h), stream)) return status;
  h = HeaderOf(block);
  DumpLayout here;
  if (layout == nullptr) layout = &here;
  struct Part {
    size_t* start;
    const void* bytes;
    size_t size;
  };
  const Part parts[] = {
      {&layout->heap, heapCopy.data(), heapCopy.size() * 8},
      {&layout->windows, windows.data(), windows.size()},
      {&layout->records, RecordWordAddress(h, 0), static_cast<size_t>(RecordWordsUsed(h)) * 4},
      {&layout->names, RegionStart(h, kNameRegion), static_cast<size_t>(nameBytes)},
      {&layout->storeTables, RegionStart(h, kStateRegion), static_cast<size_t>(tableBytes)},
      {&layout->storeHeap,
       heapUnits > 0 ? static_cast<const void*>(StateHeapStart(RegionStart(h, kStateRegion)))
                     : &emptyHeap,
       storeHeapBytes},
      {&layout->source, "", 0},
  };
  for (const Part& part : parts) {
    *part.start = stream->size;
    if (!WriteDumpBlock(part.bytes, part.size, stream)) return kErrIoErr;
  }
  return kOk;
}

namespace {

struct DumpSizes {
  int64_t needed;
  int64_t maximum;
  int32_t sourceLength;
  int32_t heapBytes;
  int32_t windowCount;
  int32_t recordWords;
  int32_t nameBytes;
  int32_t storeTableBytes;
  int32_t storeHeapUnits;
  int32_t storeRegionBytes;
};

DumpSizes ReadSizes(const uint8_t* header) {
  return DumpSizes{ReadField(header, kDhNeededSize),     ReadField(header, kDhMaximumSize),
                   ReadField(header, kDhSourceLength),   ReadField(header, kDhHeapBytes),
                   ReadField(header, kDhWindowCount),    ReadField(header, kDhRecordWords),
                   ReadField(header, kDhNameTableBytes), ReadField(header, kDhStoreTableBytes),
                   ReadField(header, kDhStoreHeapUnits), ReadField(header, kDhStoreRegionBytes)};
}

bool SizesAreSane(const DumpSizes& s) {
  if (!(s.needed > 0 && s.maximum >= 0 && s.sourceLength >= 0 && s.heapBytes >= 8 &&
        s.heapBytes % 8 == 0 && s.windowCount >= 0 && s.windowCount <= 4096 && s.recordWords >= 0 &&
        s.nameBytes >= kNameTableHeadBytes && s.storeTableBytes >= kStateStoreHeaderBytes &&
        s.storeHeapUnits >= 1)) {
    return false;
  }
  // The writer's state region held the store and lay inside the memory it
  // needed.
  const int64_t storeBytes = StateStoreBytesFor(s.storeTableBytes, s.storeHeapUnits);
  return storeBytes > 0 && storeBytes <= s.needed;
}

// Region checks (step 4): 0 when everything fits, else the code to grow by.
Status MissingRoom(FrameworkHeader* h, const DumpSizes& s) {
  // One window more than the dump holds, as the heap is sized for it.
  const int64_t plot = (int64_t{s.windowCount} + 1) * kWindowRecordBytes + s.heapBytes;
  if (RegionSize(h, kPlotRegion) < plot) return kKxPlotOverflow;
  if (RecordWordCapacity(h) < s.recordWords) return kKxNotEnoughMemoryForFile;
  if (RegionSize(h, kNameRegion) < s.nameBytes) return kKxTooSmallNameBuffer;
  // The store is laid out for its region: its tables and its heap must fit
  // the parts that layout gives them. The need is noted, so that a block
  // at its limit gives the store that much of what the others can spare.
  if (!StateStoreHolds(RegionSize(h, kStateRegion), s.storeTableBytes, s.storeHeapUnits)) {
    // The writer's share, which held the store and left the other regions
    // what they needed, when it says; never less than the store needs.
    const int64_t least = StateStoreBytesFor(s.storeTableBytes, s.storeHeapUnits);
    const int64_t share = s.storeRegionBytes <= s.needed ? s.storeRegionBytes : 0;
    NoteStoreNeed(h, std::max(least, share));
    return kKxVariableTooLargeForUndo;
  }
  return kOk;
}

bool WindowsAreSound(const std::vector<uint8_t>& windows, int32_t count, int32_t nextId,
                     std::vector<int32_t>* ids) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* w = windows.data() + int64_t{i} * kWindowRecordBytes;
    const int32_t id = ReadField(w, kWinId);
    const int32_t kind = ReadField(w, kWinKind);
    const int32_t rows = ReadField(w, kWinRows);
    const int32_t columns = ReadField(w, kWinColumns);
    const uint8_t untrustedMade = ReadField(w, kWinUntrustedMade);
    const int32_t maker = ReadField(w, kWinMaker);
    if (id < 0 || id >= nextId || kind < 0 || kind > 2 || rows < 0 || columns < 0 ||
        int64_t{rows} * columns > kSubplotCapacity || untrustedMade > 1 ||
        (untrustedMade != 0 && (maker < -1 || maker >= nextId))) {
      return false;
    }
    for (int32_t other : *ids) {
      if (other == id) return false;
    }
    ids->push_back(id);
  }
  return true;
}

bool RecordsAreSound(const std::vector<int32_t>& words) {
  const auto used = static_cast<int64_t>(words.size());
  for (int64_t i = 0; i < used;) {
    const int32_t kind = words[static_cast<size_t>(i + kRecordKindWord)];
    if (i + kRecordLengthWord >= used) return false;
    const int32_t length = words[static_cast<size_t>(i + kRecordLengthWord)];
    if (kind < 1 || kind > kLastRecordKind || length < kRecordFrameWords || length > used - i) {
      return false;
    }
    i += length;
  }
  return true;
}

bool NameTableIsSound(const std::vector<uint8_t>& table, int32_t capacity) {
  const int32_t count = LoadI32(table.data() + 4);
  return count >= 0 && count <= capacity &&
         int64_t{kNameTableHeadBytes} + int64_t{count} * kNameEntryBytes <= static_cast<int64_t>(table.size());
}

// Steps 6 to 10 once the context image is in place.
Status RestoreRegions(DumpStream* stream, FrameworkBlock block, const uint8_t* dumpHeader,
                      const DumpSizes& s) {
  std::vector<double> heap(static_cast<size_t>(s.heapBytes / 8));
  std::vector<uint8_t> windows(static_cast<size_t>(s.windowCount) * kWindowRecordBytes);
  std::vector<int32_t> records(static_cast<size_t>(s.recordWords));
  std::vector<uint8_t> names(static_cast<size_t>(s.nameBytes));
  if (!ReadDumpBlock(heap.data(), heap.size() * 8, stream) ||
      !ReadDumpBlock(windows.data(), windows.size(), stream) ||
      !ReadDumpBlock(records.data(), records.size() * 4, stream) ||
      !ReadDumpBlock(names.data(), names.size(), stream)) {
    return kErrInit;
  }
  std::vector<int32_t> ids;
  const int32_t nameCapacity = NameTableCapacityFor(s.nameBytes);
  if (!WindowsAreSound(windows, s.windowCount, ReadField(dumpHeader, kDhNextWindowId), &ids) ||
      !DisplayListHeapIsSound(heap.data(), static_cast<int32_t>(heap.size()), ids.data(),
                              static_cast<int32_t>(ids.size())) ||
      !RecordsAreSound(records) || !NameTableIsSound(names, nameCapacity)) {
    return kErrInit;
  }
  FrameworkHeader* h = HeaderOf(block);
  // The store is read (and checked) in place; the other regions follow.
  const StateStoreDumpSizes storeSizes{s.storeTableBytes, s.storeHeapUnits};
  if (Status status = RestoreStateStore(stream, RegionStart(h, kStateRegion), storeSizes)) {
    return status == kKxVariableTooLargeForUndo ? status : kErrInit;
  }
  // Its values are checked as the handlers' are, before anything reads them.
  const auto soundValue = [](const double* record, int32_t units, void* data) {
    return IsValueRecordSound(static_cast<InterpreterContext*>(data), record, units);
  };
  if (!EveryStoredValue(RegionStart(h, kStateRegion), soundValue, FrameworkContext(h))) {
    return kErrInit;
  }
  uint8_t* plot = RegionStart(h, kPlotRegion);
  std::memcpy(plot, heap.data(), heap.size() * 8);
  const int32_t plotBytes = RegionSize(h, kPlotRegion);
  // Lists that leave no room for the window records make the dump unsound.
  if (ResizeDisplayListHeap((plotBytes - (s.windowCount + 1) * kWindowRecordBytes) / 8,
                            DisplayListHeapOf(h)) != 0) {
    return kErrInit;
  }
  if (s.windowCount > 0) {
    std::memcpy(plot + plotBytes - windows.size(), windows.data(), windows.size());
  }
  WriteHeader(h, kHdrWindowCount, s.windowCount);
  if (!records.empty()) std::memcpy(RecordWordAddress(h, 0), records.data(), records.size() * 4);
  SetRecordWordsUsed(h, s.recordWords);
  // The handlers' function values are checked against the restored
  // interpreter before any handler can run.
  if (!HandlerValuesAreSound(h)) return kErrInit;
  // The table may name more entries than the dump carried room for: its
  // capacity is that of the region it is restored into.
  uint8_t* nameRegion = RegionStart(h, kNameRegion);
  std::memcpy(nameRegion, names.data(), names.size());
  SetNameTableCapacity(nameRegion, NameTableCapacityFor(RegionSize(h, kNameRegion)));
  WriteHeader(h, kHdrCurrentWindow, ReadField(dumpHeader, kDhCurrentWindow));
  WriteHeader(h, kHdrNextWindowId, ReadField(dumpHeader, kDhNextWindowId));
  WriteHeader(h, kHdrSandboxDefault, ReadField(dumpHeader, kDhSandboxDefault));
  WriteHeader(h, kHdrManipulationMode, ReadField(dumpHeader, kDhManipulationMode));
  std::memcpy(BytesAt(HeaderBytes(h), kHdrDefaultFigureStyle), BytesAt(dumpHeader, kDhFigureStyle),
              kFigureStyleBytes);
  WriteHeader(h, kHdrInteractiveHilight, ReadField(dumpHeader, kDhInteractiveHilight));
  WriteHeader(h, kHdrPaintingHint, ReadField(dumpHeader, kDhPaintingHint));
  return kOk;
}

void RunRestoreHandlers(FrameworkBlock block) {
  for (int32_t i = 0; i < WindowCount(HeaderOf(block)); ++i) {
    const int32_t id = WindowIdOf(WindowRecordAt(HeaderOf(block), i));
    int32_t header = 0;
    if (FindApplicationHeader(HeaderOf(block), id, &header) != 0) continue;
    // The handlers report their own errors; the restore goes on.
    (void)RunHandlersOfKind(block, id, kRecordRestore, kHandlerRestore, "restore", nullptr);
  }
  FrameworkHeader* h = HeaderOf(block);
  for (int32_t i = 0; i < WindowCount(h); ++i) {
    uint8_t* w = WindowRecordAt(h, i);
    int32_t idle = -1;
    const bool hasIdle = FindHandlerRecord(h, WindowIdOf(w), &idle, kRecordIdle) == 0;
    w = WindowRecordAt(h, i);
    WriteField(w, kWinIdleState, hasIdle ? 2 : 0);
    WriteField(w, kWinNextIdle, -1);
    WriteField(w, kWinLastIdle, -1);
    WriteField(w, kWinIdleMode, 0);
  }
}

}  // namespace

namespace {

// The names of a ";"-separated list, each once, in their order; empty
// names are left out.
std::vector<std::string> ExtensionNames(const std::string& list) {
  std::vector<std::string> names;
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    start = end + 1;
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(std::move(name));
  }
  return names;
}

// Whether every name of `names` is among those of `list`.
bool NamesOnlyListed(const std::string& names, const std::string& list) {
  const std::vector<std::string> listed = ExtensionNames(list);
  for (const std::string& name : ExtensionNames(names)) {
    if (std::find(listed.begin(), listed.end(), name) == listed.end()) return false;
  }
  return true;
}

}  // namespace

Status LoadExtensionList(InterpreterContext* ctx, const std::string& list,
                         DumpExtensionLoaderFn loader, void* loaderData) {
  for (const std::string& name : ExtensionNames(list)) {
    const Status status = loader != nullptr ? loader(ctx, name.c_str(), loaderData) : kErrExt;
    if (status != 0) return status;
  }
  return kOk;
}

Status RestoreInstanceDump(int64_t* maximumSize, DumpStream* stream, FrameworkBlock block,
                           TablesChecksumFn tablesChecksum, DumpExtensionLoaderFn loader,
                           void* loaderData) {
  uint8_t header[kDumpHeaderBytes];
  if (!ReadDumpBlock(header, sizeof header, stream)) return kErrEof;
  const DumpSizes s = ReadSizes(header);
  if (!SizesAreSane(s)) return kErrInit;
  uint8_t countBytes[4];
  if (stream->ops->read(stream, countBytes, 4) != 4) return kErrEof;
  const int32_t listBytes = LoadI32(countBytes);
  if (listBytes < 0 || listBytes > kMaxExtensionListBytes) return kErrInit;
  std::string list(static_cast<size_t>(listBytes), '\0');
  if (listBytes > 0) {
    if (!ReadDumpBlock(list.data(), list.size(), stream)) return kErrInit;
    const Status status =
        LoadExtensionList(FrameworkContext(HeaderOf(block)), list, loader, loaderData);
    if (status != 0) return status;
  }
  // Stored code numbers builtins across every installed table, the named
  // extensions' included: the tables must be the dump's.
  const uint32_t installed =
      tablesChecksum != nullptr ? tablesChecksum(FrameworkContext(HeaderOf(block))) : 0;
  if (static_cast<uint32_t>(ReadField(header, kDhTablesChecksum)) != installed) return kErrInit;
  // The caller passes its growth limit: the growth below already honours
  // the dump's maximum. A dump without one (0) keeps the caller's.
  if (maximumSize != nullptr && s.maximum > 0) *maximumSize = s.maximum;
  if (s.maximum > 0 && s.needed > s.maximum) return kKxExhaustedResources;
  if (EnsureFrameworkMemorySize(block, s.needed) != 0) return kKxExhaustedResources;
  BeginRoomRun(HeaderOf(block));
  const size_t imageStart = stream->position;
  // Growth and the image's own memory errors alternate; each round grows
  // the block or ends.
  for (int round = 0;; ++round) {
    if (round > 64) return kKxExhaustedResources;
    const Status missing = MissingRoom(HeaderOf(block), s);
    if (missing == kKxTooSmallNameBuffer) return missing;
    if (missing != 0) {
      if (!ExpandFrameworkMemory(block, missing)) return missing;
      continue;
    }
    stream->position = imageStart;
    const Status status = RestoreContextImage(FrameworkContext(HeaderOf(block)), stream);
    if (status == 0) break;
    if (IsFrameworkMemoryError(status) && ExpandFrameworkMemory(block, status)) continue;
    return status;
  }
  if (Status status = RestoreRegions(stream, block, header, s)) return status;
  // The records may name only extensions the list loaded: a dump of this
  // memory names them all in its list, and must load again.
  if (!NamesOnlyListed(ExtensionList(HeaderOf(block)), list)) return kErrInit;
  RunRestoreHandlers(block);
  return kOk;
}

}  // namespace kx
