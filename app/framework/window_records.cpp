// Window records: creation with the window's state table and room taken
// from the display-list heap, deletion, lookups, update flags, host data,
// the open display-list block and the reset of a window's layout.
#include "app/framework/window_records.h"

#include <algorithm>
#include <cstring>

#include "app/framework/embedded_files.h"
#include "app/framework/figure_model.h"
#include "app/framework/name_table.h"
#include "app/framework/state_store.h"
#include "engine/text_kernels/numconv.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/style_records.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// The variables every window's state table declares, in this order.
constexpr int32_t kWindowVariables[] = {kVarPl,    kVarSsync, kVarPpl,    kVar3d,      kVarTitle,
                                        kVarVersion, kVarHelp, kVarKxpath, kVarKxdpath, kVarXdata};

// Doubles of the plot region that the heap may use with n windows.
int32_t HeapRegionDoubles(const FrameworkHeader* h, int32_t windows) {
  const int64_t bytes = int64_t{RegionSize(h, kPlotRegion)} - int64_t{windows} * kWindowRecordBytes;
  return static_cast<int32_t>(bytes >= 0 ? bytes / 8 : -1);
}

// Index of the record of a window id, -1 when none.
int32_t IndexOfWindow(FrameworkHeader* h, int32_t id) {
  const int32_t n = WindowCount(h);
  for (int32_t i = 0; i < n; ++i) {
    if (WindowIdOf(WindowRecordAt(h, i)) == id) return i;
  }
  return -1;
}

// The record the host-data accessors mean by an id.
uint8_t* HostDataWindow(int32_t id, FrameworkHeader* h) {
  if (ReadHeader(h, kHdrSingleWindow) && WindowCount(h) == 1) return WindowRecordAt(h, 0);
  return FindWindowRecord(id == -1 ? ReadHeader(h, kHdrCurrentWindow) : id, h);
}

// Keeps the header's open-block position in step with the heap, which
// compaction may have moved.
void SyncOpenBlock(FrameworkHeader* h) {
  if (ReadHeader(h, kHdrOpenBlockWindow) < 0) return;
  int32_t position = 0, capacity = 0;
  if (FindOpenDisplayListBlock(DisplayListHeapOf(h), &position, &capacity)) {
    WriteHeader(h, kHdrOpenBlockPosition, position);
    WriteHeader(h, kHdrOpenBlockSize, capacity);
  } else {
    WriteHeader(h, kHdrOpenBlockWindow, -1);
  }
}

// A heap that shrinks while a block is open: the open list is committed
// (its room beyond the used length goes back to the heap), the heap is
// resized, and the list is opened again where the heap now has room.
Status ResizeHeapFor(FrameworkHeader* h, int32_t windows) {
  double* heap = DisplayListHeapOf(h);
  const int32_t regionDoubles = HeapRegionDoubles(h, windows);
  SyncOpenBlock(h);
  const int32_t open = ReadHeader(h, kHdrOpenBlockWindow);
  if (open < 0 || regionDoubles - 4 >= HeapLength(heap)) {
    return ResizeDisplayListHeap(regionDoubles, heap);
  }
  CommitDisplayListBlock(ReadHeader(h, kHdrOpenBlockPosition) + 1, heap, open,
                         ReadHeader(h, kHdrOpenBlockUsed));
  const Status status = ResizeDisplayListHeap(regionDoubles, heap);
  int32_t data = 0, used = 0, capacity = 0;
  if (OpenDisplayListBlock(heap, open, &data, &used, &capacity) != 0) {
    WriteHeader(h, kHdrOpenBlockWindow, -1);  // the list stays committed
    return status;
  }
  WriteHeader(h, kHdrOpenBlockPosition, data - 1);
  WriteHeader(h, kHdrOpenBlockSize, capacity);
  WriteHeader(h, kHdrOpenBlockUsed, used);
  return status;
}

Status DeclareWindowVariables(uint8_t* store, int32_t id) {
  Status status = CreateStateTable(store, id);
  for (int32_t code : kWindowVariables) {
    if (status != 0) break;
    status = AddStateVariable(store, id, code, 0);
  }
  return status;
}

// Who makes a window now. Restricted code (in a restricted frame or below
// it) makes it for its origin, to which it then belongs: the sandboxed
// window the code came from, or the code's own token. Other code that runs
// for a sandboxed window makes it for that window.
struct WindowMaker {
  bool restricted = false;
  int32_t instance = -1;
};

WindowMaker CurrentWindowMaker(FrameworkHeader* h) {
  WindowMaker maker;
  InterpreterContext* ctx = FrameworkContext(h);
  if (ctx == nullptr) return maker;
  if (IsInsideUntrustedCode(ctx)) {
    maker.restricted = true;
    maker.instance = RunningOrigin(ctx);
    return maker;
  }
  const PlotBuiltinContext* plot = PlotContextOf(ctx);
  if (plot != nullptr) maker.instance = plot->windowId;
  maker.restricted = maker.instance >= 0 && IsWindowSandboxed(maker.instance, h);
  return maker;
}

// Whether a window made now must be sandboxed: the header's default, text
// that cannot be trusted is being compiled, or restricted code makes it,
// so that nothing untrusted code creates gets more rights than it has,
// however many windows deep.
bool CreatedSandboxed(FrameworkHeader* h, const WindowMaker& maker) {
  if (maker.restricted || ReadHeader(h, kHdrSandboxDefault) != 0) return true;
  InterpreterContext* ctx = FrameworkContext(h);
  return ctx != nullptr && IsUntrustedCodeRunning(ctx);
}

int32_t UntrustedWindowCount(FrameworkHeader* h) {
  int32_t count = 0;
  for (int32_t i = 0, n = WindowCount(h); i < n; ++i) {
    count += ReadField(WindowRecordAt(h, i), kWinUntrustedMade) != 0 ? 1 : 0;
  }
  return count;
}

void FillNewRecord(FrameworkHeader* h, uint8_t* r, int32_t id, const WindowMaker& maker) {
  std::memset(r, 0, kWindowRecordBytes);
  WriteField(r, kWinId, id);
  WriteField(r, kWinPendingHandler, -1);
  WriteField(r, kWinSandbox, CreatedSandboxed(h, maker) ? 1 : 0);
  WriteField(r, kWinUntrustedMade, maker.restricted ? 1 : 0);
  WriteField(r, kWinMaker, maker.restricted ? maker.instance : -1);
  WriteField(r, kWinIdleEnabled, 1);
  WriteField(r, kWinLastIdle, -1);
  const LayoutRecord margin =
      FigureStylePlotMargin(BytesAt(HeaderBytes(h), kHdrDefaultFigureStyle));
  WriteField(r, kWinCenteredLabels,
             !(margin.centeredLabelWidth <= 0 && margin.centeredLabelHeight <= 0));
  WriteField(r, kWinPlotRect[1], 1);
  WriteField(r, kWinPlotRect[3], 1);
  WriteField(r, kWinSubplotCapacity, kSubplotCapacity);
  WriteField(r, kWinHoveredSubplot, -1);
  WriteField(r, kWinFocusedControl, -1);
  WriteField(r, kWinListPosition, -1);
  WriteField(r, kWinProgress, -1);
  WriteField(r, kWinUpdateFlags, kUpdateVariables);
  WriteField(r, kWinLanguage, -2);
}

}  // namespace

int32_t WindowCount(const FrameworkHeader* h) {
  const int32_t n = ReadHeader(h, kHdrWindowCount);
  return n > 0 ? n : 0;
}

uint8_t* WindowRecordAt(FrameworkHeader* h, int32_t index) {
  return RegionStart(h, kPlotRegion) + RegionSize(h, kPlotRegion) -
         (int64_t{index} + 1) * kWindowRecordBytes;
}

int32_t WindowIdOf(const uint8_t* record) { return ReadField(record, kWinId); }
uint8_t* SubplotOf(uint8_t* record, int32_t index) {
  return BytesAt(record, kWinSubplots) + index * kSubplotRecordBytes;
}
uint8_t* SpringOf(uint8_t* record, int32_t index) {
  return BytesAt(record, kWinSprings) + index * kSpringBytes;
}

int32_t WindowFlags(const uint8_t* record) { return ReadField(record, kWinUpdateFlags); }
void AddWindowFlags(uint8_t* record, int32_t bits) {
  WriteField(record, kWinUpdateFlags, WindowFlags(record) | bits);
}
void ClearWindowFlags(uint8_t* record, int32_t bits) {
  WriteField(record, kWinUpdateFlags, WindowFlags(record) & ~bits);
}

Status CreateWindowRecord(FrameworkHeader* h, int32_t* id) {
  const WindowMaker maker = CurrentWindowMaker(h);
  if (maker.restricted && UntrustedWindowCount(h) >= kUntrustedWindowQuota) {
    return kKxCannotCreateFigure;
  }
  const int32_t n = WindowCount(h);
  Status status = ResizeHeapFor(h, n + 1);
  if (status != 0) return status;
  const int32_t newId = ReadHeader(h, kHdrNextWindowId);
  uint8_t* store = RegionStart(h, kStateRegion);
  status = DeclareWindowVariables(store, newId);
  if (status != 0) {
    (void)DropStateTable(store, newId);  // cleanup: the creation fails already
    (void)ResizeHeapFor(h, n);           // cleanup, back to the size the heap had
    return status;
  }
  WriteHeader(h, kHdrNextWindowId, newId + 1);
  WriteHeader(h, kHdrWindowCount, n + 1);
  FillNewRecord(h, WindowRecordAt(h, n), newId, maker);
  ResetWindowLayout(h, newId, true);
  *id = newId;
  return kOk;
}

void DeleteWindowRecord(FrameworkHeader* h, int32_t id) {
  if (FrameworkHostRecord* host = HeaderHost(h)) CloseEmbeddedFiles(host, id);
  // A window without a table has nothing to drop.
  (void)DropStateTable(RegionStart(h, kStateRegion), id);
  if (ReadHeader(h, kHdrOpenBlockWindow) == id) {
    // The deleted window's list is being built: its room goes back.
    OpenDisplayList list;
    if (GetOpenDisplayList(h, &list)) {
      CommitDisplayListBlock(ReadHeader(h, kHdrOpenBlockPosition) + 1, DisplayListHeapOf(h), id, 0);
    }
    WriteHeader(h, kHdrOpenBlockWindow, -1);
  }
  FreeDisplayListBlock(DisplayListHeapOf(h), id);
  const int32_t index = IndexOfWindow(h, id);
  if (index < 0) return;
  const int32_t n = WindowCount(h);
  // The later records (lower addresses) close the gap, in creation order.
  uint8_t* lowest = WindowRecordAt(h, n - 1);
  std::memmove(lowest + kWindowRecordBytes, lowest,
               static_cast<size_t>(n - 1 - index) * kWindowRecordBytes);
  std::memset(lowest, 0, kWindowRecordBytes);
  WriteHeader(h, kHdrWindowCount, n - 1);
  (void)ResizeHeapFor(h, n - 1);  // one window fewer: the heap only grows
  if (ReadHeader(h, kHdrCurrentWindow) == id) WriteHeader(h, kHdrCurrentWindow, -1);
}

uint8_t* FindWindowRecord(int32_t id, FrameworkHeader* h) {
  const int32_t index = IndexOfWindow(h, id);
  return index >= 0 ? WindowRecordAt(h, index) : nullptr;
}

uint8_t* GetWindowUpdateFlags(int32_t id, FrameworkHeader* h) {
  uint8_t* r = FindWindowRecord(id, h);
  return r != nullptr ? FieldAddress(r, kWinUpdateFlags) : nullptr;
}

void MarkAllWindowsUpdated(FrameworkHeader* h) {
  const int32_t n = WindowCount(h);
  for (int32_t i = 0; i < n; ++i) AddWindowFlags(WindowRecordAt(h, i), kUpdateEvent);
}

int32_t NextWindowToRepaint(int32_t id, FrameworkHeader* h) {
  const int32_t n = WindowCount(h);
  int32_t i = id == -1 ? 0 : IndexOfWindow(h, id) + 1;
  if (id != -1 && i == 0) return -1;
  for (; i < n; ++i) {
    uint8_t* r = WindowRecordAt(h, i);
    if (WindowFlags(r) & kUpdateRepaint) return WindowIdOf(r);
  }
  return -1;
}

bool WindowNeedsRepaint(int32_t id, FrameworkHeader* h) {
  const uint8_t* r = FindWindowRecord(id, h);
  return r != nullptr && (WindowFlags(r) & kUpdateRepaint) != 0;
}

int32_t SetWindowHostData(int32_t id, FrameworkHeader* h, uint32_t data) {
  uint8_t* r = HostDataWindow(id, h);
  if (r == nullptr) return -1;
  WriteField(r, kWinHostHandle, static_cast<int32_t>(data));
  return ReadHeader(h, kHdrCurrentWindow);
}

int32_t GetWindowHostData(int32_t id, FrameworkHeader* h, uint32_t* data) {
  uint8_t* r = HostDataWindow(id, h);
  *data = r != nullptr ? static_cast<uint32_t>(ReadField(r, kWinHostHandle)) : 0;
  return r != nullptr ? ReadHeader(h, kHdrCurrentWindow) : -1;
}

void SetWindowSandbox(int32_t id, FrameworkHeader* h, bool sandboxed) {
  uint8_t* r = FindWindowRecord(id, h);
  if (r == nullptr || (ReadField(r, kWinSandbox) != 0) == sandboxed) return;
  WriteField(r, kWinSandbox, sandboxed ? 1 : 0);
  AddWindowFlags(r, kUpdateVariables);
}

bool IsWindowSandboxed(int32_t id, FrameworkHeader* h) {
  const uint8_t* r = FindWindowRecord(id, h);
  return r != nullptr && ReadField(r, kWinSandbox) != 0;
}

bool WindowBelongsTo(FrameworkHeader* h, int32_t target, int32_t owner) {
  // Up the makers from the target; a chain read from a dump may loop, so
  // the walk takes at most one step per window.
  int32_t id = target;
  if (owner == -1) return false;
  for (int32_t steps = WindowCount(h); id != owner; --steps) {
    const uint8_t* r = id >= 0 && steps >= 0 ? FindWindowRecord(id, h) : nullptr;
    if (r == nullptr || ReadField(r, kWinUntrustedMade) == 0) return false;
    id = ReadField(r, kWinMaker);
  }
  return true;
}

Status CheckWindowAccess(InterpreterContext* ctx, int32_t target) {
  if (!IsRunningRestricted(ctx)) return kOk;
  // The code's origin decides, never the window it happens to run in.
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  const int32_t origin = RunningOrigin(ctx);
  if (h == nullptr || origin == kNoOrigin) return kErrSecViolation;
  return WindowBelongsTo(h, target, origin) ? kOk : kErrSecViolation;
}

Status CheckRunningWindowAccess(InterpreterContext* ctx) {
  const PlotBuiltinContext* plot = PlotContextOf(ctx);
  if (plot == nullptr || plot->windowId < 0) return kOk;
  return CheckWindowAccess(ctx, plot->windowId);
}

void KeepTrustedPlotTarget(InterpreterContext* ctx, int32_t save, bool putBack) {
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  FrameworkHostRecord* host = h != nullptr ? HeaderHost(h) : nullptr;
  if (host == nullptr || save < 0 || save >= kTrustedPlotTargetSaves) return;
  SavedPlotTarget& s = host->trustedPlotTargets[save];
  if (!putBack) {
    s = SavedPlotTarget{true,
                        host->plotContext.windowId,
                        host->plotContext.freePlotting,
                        ReadHeader(h, kHdrCurrentWindow),
                        ReadHeader(h, kHdrOpenBlockWindow),
                        ReadHeader(h, kHdrRunningSubplot),
                        ReadHeader(h, kHdrLastChosenSubplot)};
    return;
  }
  if (!s.saved) return;
  s.saved = false;
  // The untrusted code's list is committed and the trusted one reopened;
  // windows that have gone meanwhile are addressed no more.
  if (ReadHeader(h, kHdrOpenBlockWindow) != s.openBlockWindow) {
    EndDisplayListBlock(h);
    if (s.openBlockWindow >= 0 && FindWindowRecord(s.openBlockWindow, h) != nullptr &&
        BeginDisplayListBlock(false, s.openBlockWindow, h) != 0) {
      EndDisplayListBlock(h);
    }
  }
  WriteHeader(h, kHdrRunningSubplot, s.runningSubplot);
  WriteHeader(h, kHdrLastChosenSubplot, s.lastChosenSubplot);
  const auto present = [h](int32_t id) { return FindWindowRecord(id, h) != nullptr ? id : -1; };
  WriteHeader(h, kHdrCurrentWindow, present(s.currentWindow));
  host->plotContext.windowId = present(s.windowId);
  host->plotContext.freePlotting = s.freePlotting;
}

Status BeginDisplayListBlock(bool fresh, int32_t id, FrameworkHeader* h) {
  EndDisplayListBlock(h);
  double* heap = DisplayListHeapOf(h);
  int32_t data = 0, used = 0, capacity = 0;
  if (fresh) {
    FreeDisplayListBlock(heap, id);
    if (!OpenFreshDisplayListBlock(heap, &data, &capacity)) return kKxPlotOverflow;
  } else {
    const Status status = OpenDisplayListBlock(heap, id, &data, &used, &capacity);
    if (status != 0) return status;
  }
  WriteHeader(h, kHdrOpenBlockWindow, id);
  WriteHeader(h, kHdrOpenBlockPosition, data - 1);
  WriteHeader(h, kHdrOpenBlockSize, capacity);
  WriteHeader(h, kHdrOpenBlockUsed, used);
  WriteHeader(h, kHdrRunningSubplot, -1);
  return kOk;
}

void EndDisplayListBlock(FrameworkHeader* h) {
  const int32_t id = ReadHeader(h, kHdrOpenBlockWindow);
  if (id >= 0) {
    SyncOpenBlock(h);
    if (ReadHeader(h, kHdrOpenBlockWindow) >= 0) {
      CommitDisplayListBlock(ReadHeader(h, kHdrOpenBlockPosition) + 1, DisplayListHeapOf(h), id,
                             ReadHeader(h, kHdrOpenBlockUsed));
    }
  }
  WriteHeader(h, kHdrOpenBlockWindow, -1);
  WriteHeader(h, kHdrOpenBlockPosition, 0);
  WriteHeader(h, kHdrOpenBlockSize, 0);
  WriteHeader(h, kHdrOpenBlockUsed, 0);
}

bool GetOpenDisplayList(FrameworkHeader* h, OpenDisplayList* list) {
  SyncOpenBlock(h);
  const int32_t id = ReadHeader(h, kHdrOpenBlockWindow);
  if (id < 0) return false;
  list->windowId = id;
  list->data = DisplayListHeapOf(h) + ReadHeader(h, kHdrOpenBlockPosition) + 1;
  list->capacity = ReadHeader(h, kHdrOpenBlockSize);
  const int32_t used = ReadHeader(h, kHdrOpenBlockUsed);
  list->used = used < 0 ? 0 : used > list->capacity ? list->capacity : used;
  return true;
}

void SetOpenDisplayListUsed(FrameworkHeader* h, int32_t used) {
  WriteHeader(h, kHdrOpenBlockUsed, used);
}

void ResetWindowLayout(FrameworkHeader* h, int32_t id, bool resetRectangle) {
  uint8_t* r = FindWindowRecord(id, h);
  if (r == nullptr) return;
  WriteField(r, kWinRows, 1);
  WriteField(r, kWinColumns, 1);
  WriteField(r, kWinFreeLayout, 0);
  if (resetRectangle) {
    const double rect[4] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) WriteField(r, kWinPlotRect[i], rect[i]);
  }
  WriteField(r, kWinHoveredSubplot, -1);
  WriteField(r, kWinFocusedControl, -1);
  uint8_t* sp = SubplotOf(r, 0);
  WriteField(sp, kSpFigure, kUnknownFigure);
  for (int k = 0; k < kFigureHandlerCount; ++k) WriteField(sp, kSpHandlers[k], kNoHandler);
  WriteHeader(h, kHdrLastChosenSubplot, 0);
  InitSubplot(sp);
  WriteField(sp, kSpSyncGroup, 0);
  WriteField(sp, kSpSyncMode, kSyncNone);
  WriteField(sp, kSpFigure, kNoFigure);
  std::memcpy(BytesAt(r, kWinFigureStyle), BytesAt(HeaderBytes(h), kHdrDefaultFigureStyle),
              kFigureStyleBytes);
}

namespace {

// The most room a record of a window's list takes in a 2-D subplot; the
// sections start at their subplot markers (before the first: subplot 0).
int64_t ListDrawingRoom(const double* list, int64_t used, uint8_t* window) {
  int64_t largest = 0;
  bool flat = !ReadField(SubplotOf(window, 0), kSp3D);
  for (int64_t at = 0; used - at >= kRecordHeaderDoubles;) {
    const int64_t length = DoubleToInt32Saturate(list[at + 3]);
    if (length < 0 || length > used - at - kRecordHeaderDoubles) break;
    if (DoubleToInt32Saturate(list[at]) == kDlSubplotMarker && length >= 1) {
      const int32_t k = DoubleToInt32Saturate(list[at + kRecordHeaderDoubles]);
      flat = k >= 0 && k < kSubplotCapacity && !ReadField(SubplotOf(window, k), kSp3D);
    } else if (flat) {
      largest = std::max(largest, RecordDrawingDoubles(list, at, used));
    }
    at += kRecordHeaderDoubles + length;
  }
  return largest;
}

}  // namespace

int64_t LargestDrawingRoom(FrameworkHeader* h) {
  OpenDisplayList open{};
  const bool opened = GetOpenDisplayList(h, &open);
  const double* heap = DisplayListHeapOf(h);
  int64_t largest = 0;
  for (int32_t i = 0; i < WindowCount(h); ++i) {
    uint8_t* window = WindowRecordAt(h, i);
    const int32_t id = WindowIdOf(window);
    if (opened && open.windowId == id) {
      largest = std::max(largest, ListDrawingRoom(open.data, open.used, window));
      continue;
    }
    int32_t data = 0, length = 0;
    if (FindDisplayListBlock(heap, id, &data, &length)) {
      largest = std::max(largest, ListDrawingRoom(heap + data, length, window));
    }
  }
  return largest;
}

int64_t FreeDrawingRoom(FrameworkHeader* h) {
  const double* heap = DisplayListHeapOf(h);
  OpenDisplayList open{};
  const int64_t reserved = GetOpenDisplayList(h, &open) ? int64_t{open.capacity} - open.used : 0;
  return int64_t{HeapLength(heap)} - UsedDisplayListDoubles(heap) + reserved - kBlockHeadDoubles;
}

void GetFreeDisplayListSpace(FrameworkHeader* h, int32_t* position, int64_t* bytes) {
  int32_t data = -1, capacity = -3;
  FindLargestFreeBlock(DisplayListHeapOf(h), true, &data, &capacity, nullptr);
  SyncOpenBlock(h);
  if (position) *position = data;
  if (bytes) *bytes = capacity > 0 ? int64_t{capacity} * 8 : 0;
}

}  // namespace kx
