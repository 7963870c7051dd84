// Instance life cycle and user events: init, reset, terminate, close, the
// drawing refresh, watch handlers, keys, idle, undo and redo, and pending
// updates. Window addresses are looked up again after every handler.
#include "app/framework/instance_events.h"

#include <string>

#include "app/framework/app_menus.h"
#include "app/framework/app_records.h"
#include "app/framework/figure_model.h"
#include "app/framework/framework_errors.h"
#include "app/framework/framework_memory.h"
#include "app/framework/handler_engine.h"
#include "app/framework/record_lookups.h"
#include "app/framework/region_split.h"
#include "app/framework/state_store.h"
#include "app/framework/undo_scope.h"
#include "app/framework/window_records.h"
#include "engine/machine/frames.h"
#include "engine/core/machine_state.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine/traceback.h"
#include "engine/machine/vm.h"
#include "engine/compiler/run_source.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

constexpr int32_t kIdleOff = 0;
constexpr int32_t kIdleReady = 1;
constexpr int32_t kIdleActive = 2;
constexpr int32_t kMarkerDoubles = 5;

// The first figure record of the application, as an offset from its header.
int32_t FirstFigure(FrameworkHeader* h, int32_t id) {
  int32_t header = 0;
  int32_t position = -1;
  if (FindApplicationHeader(h, id, &header) != 0) return -1;
  if (FindHandlerRecord(h, id, &position, kRecordFigure) != 0) return -1;
  return position - header;
}

Status RunDrawHandler(FrameworkBlock block, int32_t id, int32_t subplot, int32_t recordOffset,
                      bool hitCopy) {
  HandlerCall call;
  if (Status status =
          HandlerCallForRecord(HeaderOf(block), id, recordOffset, kHandlerDraw, "draw", &call)) {
    return status;
  }
  call.subplot = subplot;
  call.hitCopy = hitCopy;
  return InvokeHandler(block, call);
}

// Draws every subplot into a freshly opened block: the status.
Status DrawSubplots(FrameworkBlock block, int32_t id, bool hitCopy, bool markDrawn) {
  Status status = kOk;
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(id, h);
  const int32_t count = ReadField(w, kWinRows) * ReadField(w, kWinColumns);
  for (int32_t k = 0; k < count && k < kSubplotCapacity; ++k) {
    h = HeaderOf(block);
    w = FindWindowRecord(id, h);
    if (w == nullptr) return kKxNonexistentInstance;
    WriteHeader(h, kHdrRunningSubplot, k);
    OpenDisplayList list{};
    if (!GetOpenDisplayList(h, &list) || list.capacity - list.used < kMarkerDoubles) break;
    int32_t used = list.used;
    AppendSubplotMarker(&used, list.data, k);
    SetOpenDisplayListUsed(h, used);
    uint8_t* sp = SubplotOf(w, k);
    ResetAutoScale(sp, true);
    const int32_t draw = ReadField(sp, kSpHandlers[0]);
    if (draw >= 0) {
      status = RunDrawHandler(block, id, k, draw, hitCopy);
      if (status != 0) break;
    }
    if (markDrawn) WriteField(SubplotOf(FindWindowRecord(id, HeaderOf(block)), k), kSpDrawn, 1);
  }
  return status;
}

}  // namespace

double IdleDelay(int32_t mode, double cpu, double given) {
  double delay = 0.1;
  if (mode == 0) {
    delay = cpu / 0.9;
    if (delay < 0.1) delay = 0.1;
  } else if (mode == 1) {
    delay = given;
  } else if (mode == 2) {
    delay = given > 0 ? cpu / given : kMaximumIdleDelay;
  }
  if (!(delay >= kMinimumIdleDelay)) delay = kMinimumIdleDelay;  // NaN too
  if (delay > kMaximumIdleDelay) delay = kMaximumIdleDelay;
  return delay;
}

Status InitApplication(FrameworkBlock block, int32_t id) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return kKxNonexistentInstance;
  if (ReadField(w, kWinInitFailed)) return kKxInitInstanceFailed;
  if (IsScriptApplication(h, id)) {
    WriteField(w, kWinKind, 2);
    WriteField(w, kWinScriptDue, 1);
    ResetWindowLayout(h, id, false);
    const Status status = RefreshWindowDrawing(block, id);
    if (status != 0) {
      if (uint8_t* again = FindWindowRecord(id, HeaderOf(block)))
        WriteField(again, kWinInitFailed, 1);
    }
    return status;
  }
  WriteField(w, kWinKind, HasApplicationRecords(h, id) ? 1 : 0);
  int32_t header = 0;
  Status status = FindApplicationHeader(h, id, &header);
  if (status != 0) {
    WriteField(w, kWinInitFailed, 1);
    return status;
  }
  WriteField(w, kWinNextIdle, -1);
  WriteField(w, kWinLastIdle, -1);
  WriteField(w, kWinIdleState, kIdleReady);
  if (ReadField(w, kWinInitialised)) {
    // The handlers report their own errors; the init goes on.
    (void)RunTerminateHandlers(block, id);
    h = HeaderOf(block);
    w = FindWindowRecord(id, h);
  }
  (void)Figures().selectAllSubplots(h, id, false);  // the window was just found
  status = ClearStateTable(RegionStart(h, kStateRegion), id);
  if (status == 0) {
    ResetWindowLayout(h, id, false);
    const int32_t figure = FirstFigure(h, id);
    if (figure >= 0) status = Figures().assignFigureToSubplots(h, id, -1, -1, figure, true);
  }
  int32_t position = -1;
  if (status == 0 && FindHandlerRecord(h, id, &position, kRecordUserInterface) == 0 &&
      RecordLengthAt(h, position) > kUiOptionsWord) {
    WriteField(FindWindowRecord(id, h), kWinUiOptions, RecordWord(h, position + kUiOptionsWord));
  }
  if (status == 0) {
    AddWindowFlags(FindWindowRecord(id, h), kUpdateSuspended);
    status = RunHandlersOfKind(block, id, kRecordInit, kHandlerInit, "init", nullptr);
    h = HeaderOf(block);
    ClearWindowFlags(FindWindowRecord(id, h), kUpdateSuspended);
    FreeDisplayListBlock(DisplayListHeapOf(h), id);
  }
  if (status == 0) {
    position = -1;
    if (FindHandlerRecord(h, id, &position, kRecordData) == 0) {
      status = RunDataRecordInput(block, id, position);
      h = HeaderOf(block);
    }
    if (status == 0) {
      w = FindWindowRecord(id, h);
      WriteField(w, kWinInitialised, 1);
      int32_t idle = -1;
      WriteField(w, kWinIdleState,
                 FindHandlerRecord(h, id, &idle, kRecordIdle) == 0 ? kIdleActive : kIdleOff);
    }
  }
  w = FindWindowRecord(id, h);
  WriteField(w, kWinIdleMode, 0);
  if (status != 0) {
    WriteField(w, kWinInitFailed, 1);
    return status;
  }
  // The init's drawing is the first at this size: no resize is due.
  ClearWindowFlags(w, kUpdateResize);
  status = RefreshWindowDrawing(block, id);
  w = FindWindowRecord(id, HeaderOf(block));
  if (w != nullptr) {
    ClearWindowFlags(w, kUpdateInit | kUpdateResize);
    AddWindowFlags(w, kUpdateEvent);
  }
  return status;
}

Status ResetApplication(int32_t id, FrameworkBlock block) {
  uint8_t* w = FindWindowRecord(id, HeaderOf(block));
  if (w == nullptr) return kKxNonexistentInstance;
  WriteField(w, kWinInitFailed, 0);
  return InitApplication(block, id);
}

Status RunTerminateHandlers(FrameworkBlock block, int32_t id) {
  uint8_t* w = FindWindowRecord(id, HeaderOf(block));
  if (w == nullptr || !ReadField(w, kWinInitialised)) return kOk;
  WriteField(w, kWinInitialised, 0);
  WriteField(w, kWinIdleState, kIdleOff);
  return RunHandlersOfKind(block, id, kRecordTerminate, kHandlerTerminate, "terminate", nullptr);
}

Status CloseApplication(FrameworkBlock block, int32_t id) {
  const Status status = RunTerminateHandlers(block, id);
  FrameworkHeader* h = HeaderOf(block);
  RemoveApplicationRecords(id, h);
  DeleteWindowRecord(h, id);
  return status;
}

Status RunLanguageInitHandlers(FrameworkBlock block, int32_t id) {
  int32_t ran = 0;
  Status status = RunHandlersOfKind(block, id, kSearchLanguageInit, kHandlerInit, "init", &ran);
  uint8_t* w = FindWindowRecord(id, HeaderOf(block));
  if (w == nullptr) return status;
  if (ran > 0) {
    ClearWindowFlags(w, kUpdateLanguage);
    const Status refreshed = RefreshWindowDrawing(block, id);
    if (status == 0) status = refreshed;
    w = FindWindowRecord(id, HeaderOf(block));
    if (w == nullptr) return status;
  }
  ClearWindowFlags(w, kUpdateLanguage);
  AddWindowFlags(w, kUpdateMenus);
  return status;
}

namespace {

// The init of a window that is not initialised, its functions compiled
// first when the pending updates have not compiled them yet (the compile
// would ask for the init once more).
Status InitialiseNow(FrameworkBlock block, int32_t id) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return kKxNonexistentInstance;
  if (WindowFlags(w) & kUpdateCompile) {
    if (Status status = CompileApplicationFunctions(h, id)) return status;
  }
  return InitApplication(block, id);
}

// The resize handlers of the window, in record order until one fails (it
// reports its own error); the drawing is due after them. Their status.
Status RunResizeHandlers(FrameworkBlock block, int32_t id) {
  const Status status =
      RunHandlersOfKind(block, id, kRecordResize, kHandlerResize, "resize", nullptr);
  if (uint8_t* w = FindWindowRecord(id, HeaderOf(block))) {
    ClearWindowFlags(w, kUpdateResize);
    AddWindowFlags(w, kUpdateDraw);
  }
  return status;
}

Status RefreshDrawing(FrameworkBlock block, int32_t id) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return kKxNonexistentInstance;
  if (WindowFlags(w) & kUpdateSuspended) return kOk;
  if (ReadField(w, kWinKind) == 2 && ReadField(w, kWinScriptRunning)) return kCtlNotNow;
  WriteField(w, kWinFocusedControl, -1);
  const bool script = ReadField(w, kWinKind) == 2;
  if (!script && !HasApplicationRecords(h, id)) {
    WriteField(w, kWinInitialised, 1);
    ClearWindowFlags(w, kUpdateDraw);
    AddWindowFlags(w, kUpdateRepaint);
    return kOk;
  }
  // While a handler runs (one of its builtins changed a layout), no other
  // handler can run: the drawing, with the init it may need, stays due
  // and is made once that handler is done.
  if (!script && ReadHeader(h, kHdrHandlerRunning)) {
    AddWindowFlags(w, kUpdateDraw);
    return kOk;
  }
  // A new size that came meanwhile (while a handler ran) is told to the
  // resize handlers before the draw handlers draw for it.
  Status resized = kOk;
  if (!script && ReadField(w, kWinInitialised) && (WindowFlags(w) & kUpdateResize)) {
    resized = RunResizeHandlers(block, id);
    h = HeaderOf(block);
    w = FindWindowRecord(id, h);
    if (w == nullptr) return resized;
  }
  FreeDisplayListBlock(DisplayListHeapOf(h), id);
  Status status = kOk;
  if (script) {
    const int32_t count = ReadField(w, kWinRows) * ReadField(w, kWinColumns);
    for (int32_t k = 0; k < count && k < kSubplotCapacity; ++k) ResetAutoScale(SubplotOf(w, k), true);
    status = BeginDisplayListBlock(true, id, h);
    if (status == 0) status = RunScriptApplication(block, id);
    h = HeaderOf(block);
    EndDisplayListBlock(h);
    w = FindWindowRecord(id, h);
    if (w != nullptr && status != kCtlNotNow) {
      WriteField(w, kWinScriptDue, 0);
      WriteField(w, kWinScriptEventBlank, 0);
      ClearWindowFlags(w, kUpdateDraw);
      AddWindowFlags(w, kUpdateRepaint);
    }
    return status;
  }
  if (!ReadField(w, kWinInitialised)) {
    status = InitialiseNow(block, id);
    if (status != 0) return status;
    h = HeaderOf(block);
    w = FindWindowRecord(id, h);
    if (w == nullptr) return kKxNonexistentInstance;
    // The init refreshed the drawing already.
    return kOk;
  }
  status = BeginDisplayListBlock(true, id, h);
  if (status == 0) status = DrawSubplots(block, id, true, true);
  if (status == 0) status = resized;
  h = HeaderOf(block);
  EndDisplayListBlock(h);
  w = FindWindowRecord(id, h);
  if (w == nullptr) return status;
  const Status stored = Figures().storeLayoutVariables(h, id);
  w = FindWindowRecord(id, h);
  ClearWindowFlags(w, kUpdateDraw);
  AddWindowFlags(w, kUpdateRepaint | kUpdateVariables);
  return status != 0 ? status : stored;
}

}  // namespace

Status RefreshWindowDrawing(FrameworkBlock block, int32_t id) {
  // Reached from a builtin (a command at the console), the refresh runs
  // the window's handlers at once; the list that the waiting code plots
  // into is committed for it and opened again after it, at its subplot.
  FrameworkHeader* h = HeaderOf(block);
  const bool waiting = FrameworkContext(h)->running != 0;
  const int32_t open = ReadHeader(h, kHdrOpenBlockWindow);
  const int32_t subplot = ReadHeader(h, kHdrRunningSubplot);
  const Status status = RefreshDrawing(block, id);
  if (!waiting) return status;
  h = HeaderOf(block);
  if (open >= 0 && ReadHeader(h, kHdrOpenBlockWindow) != open &&
      FindWindowRecord(open, h) != nullptr) {
    EndDisplayListBlock(h);
    if (BeginDisplayListBlock(false, open, h) != 0) return status;
  }
  WriteHeader(h, kHdrRunningSubplot, subplot);
  return status;
}

Status InitialiseIfDue(FrameworkBlock block, int32_t id) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr || ReadField(w, kWinInitialised) || ReadField(w, kWinInitFailed) ||
      (WindowFlags(w) & kUpdateSuspended) || ReadHeader(h, kHdrHandlerRunning) ||
      IsScriptApplication(h, id) || !HasApplicationRecords(h, id)) {
    return kOk;
  }
  return InitialiseNow(block, id);
}

int32_t SubplotDrawnAlone(FrameworkHeader* h, int32_t id) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr || ReadField(w, kWinKind) == 2) return -1;
  int32_t k = Figures().selectedSubplot(h, id);
  if (k < 0 && ReadField(w, kWinRows) == 1 && ReadField(w, kWinColumns) == 1) k = 0;
  if (k < 0 || k >= kSubplotCapacity || ReadField(SubplotOf(w, k), kSpHandlers[0]) < 0) return -1;
  return k;
}

Status RedrawSubplotsNow(FrameworkBlock block, int32_t id) {
  FrameworkHeader* h = HeaderOf(block);
  if (FindWindowRecord(id, h) == nullptr) return kKxNonexistentInstance;
  FreeDisplayListBlock(DisplayListHeapOf(h), id);
  Status status = BeginDisplayListBlock(true, id, h);
  if (status == 0) status = DrawSubplots(block, id, false, false);
  EndDisplayListBlock(HeaderOf(block));
  return status;
}

namespace {

// The watch handlers whose variables were stored since level `reference`
// (the level the event started from): a watched variable runs its handler
// when it has a value now and its slot is not the one it had there. A
// handler that watches nothing always runs.
Status RunWatchHandlersSince(FrameworkBlock block, int32_t id, int32_t reference) {
  int32_t position = -1;
  for (;;) {
    FrameworkHeader* h = HeaderOf(block);
    if (FindHandlerRecord(h, id, &position, kRecordWatch) != 0) return kOk;
    int32_t header = 0;
    if (Status status = FindApplicationHeader(h, id, &header)) return status;
    const int32_t length = RecordLengthAt(h, position);
    const int32_t watched =
        length > kWatchCountWord ? RecordWord(h, position + kWatchCountWord) : 0;
    bool run = watched <= 0;
    const uint8_t* store = RegionStart(h, kStateRegion);
    for (int32_t k = 0; k < watched && kWatchCodesWord + k < length && !run; ++k) {
      const int32_t code = RecordWord(h, position + kWatchCodesWord + k);
      run = IsStateValueSet(store, id, LevelsBack{0}, code) &&
            IsStateSlotOtherThanAt(store, id, code, LevelIndex{reference});
    }
    if (!run) continue;
    HandlerCall call;
    call.id = id;
    call.offset = HandlerOffsetOfRecord(h, header, position);
    call.kind = kHandlerWatch;
    call.name = "watch";
    if (call.offset < 0) continue;
    if (Status status = InvokeHandler(block, call)) return status;
  }
}

// The level before the current one, where an event's own level was opened
// (-1 when the current level is the first).
int32_t PreviousLevel(FrameworkBlock block, int32_t id) {
  int32_t levels = 0;
  int32_t current = 0;
  if (GetStateLevels(RegionStart(HeaderOf(block), kStateRegion), id, &levels, &current) != 0) {
    return -1;
  }
  return current - 1;
}

}  // namespace

Status RunWatchHandlers(FrameworkBlock block, int32_t id) {
  return RunWatchHandlersSince(block, id, PreviousLevel(block, id));
}

namespace {

// Refresh, watch and the event flag after a handled user event; the watch
// handlers compare with level `reference`.
Status AfterUserEvent(FrameworkBlock block, int32_t id, int32_t reference) {
  Status status = RefreshWindowDrawing(block, id);
  const Status watched = RunWatchHandlersSince(block, id, reference);
  if (status == 0) status = watched;
  if (uint8_t* w = FindWindowRecord(id, HeaderOf(block))) AddWindowFlags(w, kUpdateEvent);
  return status;
}

// The keydown record for a key: its index, or -1.
int32_t FindKeyRecord(FrameworkHeader* h, int32_t id, int32_t key) {
  int32_t position = -1;
  int32_t withoutFilter = -1;
  while (FindHandlerRecord(h, id, &position, kRecordKeyDown) == 0) {
    const char* text = nullptr;
    int32_t length = 0;
    if (!ReadStringField(h, position + kRecordPayloadWord, position + RecordLengthAt(h, position),
                         &text, &length)) {
      continue;
    }
    if (length == 0) {
      withoutFilter = position;
      continue;
    }
    // The filter's first character, decoded from UTF-8.
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    int32_t first = b[0];
    if (b[0] >= 0xC0 && length >= 2) {
      const int n = b[0] >= 0xF0 ? 4 : b[0] >= 0xE0 ? 3 : 2;
      first = b[0] & (0x3F >> (n - 1));
      for (int k = 1; k < n && k < length; ++k) first = (first << 6) | (b[k] & 0x3F);
    }
    if (first == key) return position;
  }
  return withoutFilter;
}

}  // namespace

namespace {
FocusedControlKeyHandler gFocusedControlKeys = nullptr;
}  // namespace

void SetFocusedControlKeyHandler(FocusedControlKeyHandler handler) {
  gFocusedControlKeys = handler;
}

Status HandleKeyDown(FrameworkBlock block, int32_t id, int32_t key) {
  FrameworkHeader* h = HeaderOf(block);
  int32_t header = 0;
  uint8_t* window = FindWindowRecord(id, h);
  if (window == nullptr) return kKxNonexistentInstance;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  if (ReadField(window, kWinFocusedControl) >= 0 && gFocusedControlKeys != nullptr) {
    return gFocusedControlKeys(block, id, static_cast<uint16_t>(key & 0xFFFF));
  }
  const int32_t record = FindKeyRecord(h, id, key);
  if (record < 0) return DefaultKeyAction(id, block, key);
  HandlerCall call;
  if (Status status =
          HandlerCallForRecord(h, id, record - header, kHandlerKeyDown, "keydown", &call)) {
    return status;
  }
  call.key = key;
  if (Status status = InvokeWithUndoLevel(block, call))
    return status == kCtlDeclined ? kOk : status;
  // The handlers that follow the key's report their own errors.
  (void)AfterUserEvent(block, id, PreviousLevel(block, id));
  return kOk;
}

namespace {

// The figure shown next ("+", step 1) or before (step -1) in the single
// selected subplot among the labelled figure records; -1 when there is no
// single selected subplot or no figure to choose.
int32_t SteppedFigure(FrameworkHeader* h, int32_t id, int32_t step) {
  const int32_t index = Figures().selectedSubplot(h, id);
  if (index < 0) return -1;
  const int32_t shown = ReadField(SubplotOf(FindWindowRecord(id, h), index), kSpFigure);
  int32_t first = -1;
  int32_t last = -1;
  int32_t before = -1;  // the entry before the shown one
  int32_t after = -1;   // the entry after the shown one
  bool passed = false;
  int32_t position = -1;
  const char* text = nullptr;
  int32_t length = 0;
  // Each round moves to a later record, so the walk ends.
  while (NextMenuEntry(h, id, kMenuFigures, &position, &text, &length) == 0) {
    if (length <= 0) continue;
    if (first < 0) first = position;
    if (passed && after < 0) after = position;
    if (position == shown) passed = true;
    if (!passed) before = position;
    last = position;
  }
  if (first < 0) return -1;
  if (step > 0) return passed && after >= 0 ? after : first;
  return passed && before >= 0 ? before : last;
}

Status RefreshAfterKey(FrameworkBlock block, int32_t id) {
  (void)RefreshWindowDrawing(block, id);  // its handlers report their own errors
  return kOk;
}

// The undo and redo keys of a figure step where they can and do nothing
// at either end of the levels, as the menu's disabled items would.
Status QuietStep(Status status) {
  return status == kKxCannotUndo || status == kKxCannotRedo ? kOk : status;
}

}  // namespace

Status DefaultKeyAction(int32_t id, FrameworkBlock block, int32_t key) {
  FrameworkHeader* h = HeaderOf(block);
  if (FindWindowRecord(id, h) == nullptr) return kKxNonexistentInstance;
  switch (key) {
    case 8:
    case 127:
      return Figures().choosePlot(h, id, -1);
    case '+':
    case '-': {
      const int32_t figure = SteppedFigure(h, id, key == '+' ? 1 : -1);
      return figure < 0 ? kOk : Figures().choosePlot(h, id, figure);
    }
    case 'g':
    case 'G': {
      int32_t common = 0;
      Figures().getSelectedFigureOptions(h, id, &common, nullptr, nullptr);
      const int32_t kind = key == 'g' ? kOptGridBasic : kOptGridFull;
      const Status status = Figures().setSelectedFigureOptions(
          h, id, (common & kind) ? kOptGridNone : kind, kOptGridKinds);
      if (status != 0) return status;
      return RefreshAfterKey(block, id);
    }
    case 'l':
    case 'L':
    case 'd': {
      int32_t common = 0;
      Figures().getSelectedScaleFlags(h, id, &common, nullptr, nullptr);
      const int32_t bit = key == 'l' ? kScaleLogX : key == 'L' ? kScaleLogY : kScaleDbY;
      Figures().setSelectedScaleFlags(h, id, common ^ bit);
      return RefreshAfterKey(block, id);
    }
    case 'o':
      Figures().toggleSelectedScaleLock(h, id);
      return RefreshAfterKey(block, id);
    case '9':
    case 'z': return QuietStep(UndoApplication(id, block));
    case '0':
    case 'Z': return QuietStep(RedoApplication(id, block));
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
      WriteHeader(h, kHdrManipulationMode, key - '0');
      MarkAllWindowsUpdated(h);
      return kOk;
    case 'j':
    case 'k':
    case 'n':
    case 'm': {
      int32_t rows = 1;
      int32_t columns = 1;
      Figures().getGridLayout(h, id, &rows, &columns);
      if (key == 'j' && rows > 1) --rows;
      if (key == 'k' && rows < 4) ++rows;
      if (key == 'n' && columns > 1) --columns;
      if (key == 'm' && columns < 4) ++columns;
      return Figures().setGridLayoutWithUndo(h, id, rows, columns);
    }
    default:
      return kKxUndefinedElement;
  }
}

Status RunIdleHandler(int32_t id, FrameworkBlock block, bool redraw) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return kKxNonexistentInstance;
  const double now = HeaderSeconds(h, 0, true, false);
  const double due = ReadField(w, kWinNextIdle);
  if ((due > 0 && now > 0 && now < due) || !ReadField(w, kWinIdleEnabled) ||
      ReadField(w, kWinIdleState) != kIdleActive) {
    return kCtlNotNow;
  }
  int32_t header = 0;
  int32_t position = -1;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  if (FindHandlerRecord(h, id, &position, kRecordIdle) != 0) return kOk;
  HeaderSeconds(h, 1, false, true);
  WriteField(w, kWinIdleMode, 0);
  HandlerCall call;
  call.id = id;
  call.offset = HandlerOffsetOfRecord(h, header, position);
  call.kind = kHandlerIdle;
  call.name = "idle";
  Status status = call.offset < 0 ? kKxUndefinedElement : InvokeHandler(block, call);
  h = HeaderOf(block);
  w = FindWindowRecord(id, h);
  if (w == nullptr) return status;
  const double cpu = HeaderSeconds(h, 1, false, false);
  const double delay = IdleDelay(ReadField(w, kWinIdleMode), cpu, ReadField(w, kWinNextIdle));
  WriteField(w, kWinNextIdle, now + delay);
  WriteField(w, kWinLastIdle, now);
  if (status != 0) {
    WriteField(w, kWinIdleState, kIdleOff);
    return status == kCtlDeclined ? kOk : status;
  }
  if (redraw && !ReadHeader(h, kHdrCancelledFlag)) {
    const int32_t count = ReadField(w, kWinRows) * ReadField(w, kWinColumns);
    const bool drawn = count > 1 || (count == 1 && ReadField(SubplotOf(w, 0), kSpHandlers[0]) >= 0);
    if (drawn && RedrawSubplotsNow(block, id) != 0) {
      if (uint8_t* again = FindWindowRecord(id, HeaderOf(block))) {
        WriteField(again, kWinIdleState, kIdleOff);
      }
    }
  }
  return kOk;
}

namespace {

// 0, or kKxCannotUndo / kKxCannotRedo at either end of the levels.
Status StepLevel(int32_t id, FrameworkBlock block, bool undo) {
  FrameworkHeader* h = HeaderOf(block);
  // A step runs no statement of the application: the line of an earlier
  // error (a handler's, its cancel, code run at top level) places none of
  // its failures.
  ForgetErrorLine(FrameworkContext(h));
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  int32_t left = 0;
  if (Status status = StepUndoLevel(block, id, undo, &left)) return status;
  Figures().restoreLayoutFromVariables(h, id);
  // The watched variables that differ from the level just left.
  // The handlers that follow the step report their own errors.
  (void)AfterUserEvent(block, id, left);
  return kOk;
}

}  // namespace

Status UndoApplication(int32_t id, FrameworkBlock block) { return StepLevel(id, block, true); }
Status RedoApplication(int32_t id, FrameworkBlock block) { return StepLevel(id, block, false); }

namespace {

// The pending work of the i-th window: its functions, its init or resize
// handlers and its drawing. 0 or the first failure. A window whose init
// failed is left alone until a reset or a new load clears the failure: its
// failure was reported when it happened, and asking again would only
// answer "Instance initialization failed" on every pass.
Status UpdateWindow(FrameworkBlock block, int32_t i) {
  FrameworkHeader* h = HeaderOf(block);
  const int32_t id = WindowIdOf(WindowRecordAt(h, i));
  uint8_t* w = WindowRecordAt(h, i);
  if (ReadField(w, kWinInitFailed)) return kOk;
  if (WindowFlags(w) & kUpdateCompile) {
    if (Status status = CompileApplicationFunctions(h, id)) return status;
    w = FindWindowRecord(id, h);
  }
  ClearWindowFlags(w, kUpdateSuspended);
  if (WindowFlags(w) & kUpdateInit) {
    if (Status status = InitApplication(block, id)) return status;
  } else {
    if (WindowFlags(w) & kUpdateResize) {
      const Status status = RunResizeHandlers(block, id);
      w = FindWindowRecord(id, HeaderOf(block));
      if (w == nullptr) return kOk;
      if (status != 0) return status;
    }
    // The handlers report their own errors.
    if (WindowFlags(w) & kUpdateLanguage) (void)RunLanguageInitHandlers(block, id);
  }
  w = FindWindowRecord(id, HeaderOf(block));
  if (w != nullptr && (WindowFlags(w) & kUpdateDraw)) return RefreshWindowDrawing(block, id);
  return kOk;
}

}  // namespace

bool TimedWorkPending(FrameworkHeader* h) {
  constexpr int32_t kWaiting =
      kUpdateDraw | kUpdateResize | kUpdateInit | kUpdateCompile | kUpdateLanguage | kUpdateMenus;
  for (int32_t i = 0; i < WindowCount(h); ++i) {
    const uint8_t* w = WindowRecordAt(h, i);
    if (ReadField(w, kWinInitFailed)) continue;
    if (WindowFlags(w) & kWaiting) return true;
    if (ReadField(w, kWinIdleEnabled) && ReadField(w, kWinIdleState) == kIdleActive) return true;
  }
  return false;
}

Status HandleResize(FrameworkBlock block) {
  constexpr int32_t kPending = kUpdateDraw | kUpdateResize | kUpdateInit | kUpdateCompile | kUpdateLanguage;
  FrameworkHeader* h = HeaderOf(block);
  bool any = false;
  for (int32_t i = 0; i < WindowCount(h); ++i) any |= (WindowFlags(WindowRecordAt(h, i)) & kPending) != 0;
  if (!any) return kOk;
  EndDisplayListBlock(h);
  // A window that fails (an application whose init fails, however often
  // it is asked again) holds up none of the others: the first failure is
  // reported once every window had its turn.
  Status first = kOk;
  for (int32_t i = 0; i < WindowCount(HeaderOf(block)); ++i) {
    const Status status = UpdateWindow(block, i);
    if (first == 0) first = status;
  }
  return first;
}

namespace {

// One run of a script application's text: its status. *ran stays false
// when the script did not start (it runs already: kCtlNotNow).
Status RunScriptOnce(FrameworkBlock block, int32_t id, const MachineMark& before, bool* ran) {
  *ran = false;
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return kKxNonexistentInstance;
  if (ReadField(w, kWinScriptRunning)) return kCtlNotNow;
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  const int32_t script = header + RecordLengthAt(h, header);
  const char* text = nullptr;
  int32_t length = 0;
  if (RecordLengthAt(h, header) == 0 || script >= RecordWordsUsed(h) ||
      RecordWord(h, script + kRecordKindWord) != kRecordScript ||
      !ReadStringField(h, script + kRecordPayloadWord, script + RecordLengthAt(h, script), &text,
                       &length)) {
    return kKxUndefinedElement;
  }
  WriteField(w, kWinScriptRunning, 1);
  *ran = true;
  InterpreterContext* ctx = FrameworkContext(h);
  *PlotContextOf(ctx) = PlotBuiltinContext{h, id, 1, 0};
  WriteHeader(h, kHdrRunningSubplot, ReadField(w, kWinRows) * ReadField(w, kWinColumns) - 1);
  // Compiled from a copy: the compilation may use the free parts of the
  // block.
  const std::string source(text, static_cast<size_t>(length));
  Status status = ExecuteCommandLine(ctx, source.data(), length);
  if (status == kCtlSuspended) {
    const bool sandboxed = IsWindowSandboxed(id, h);
    if (sandboxed && CurrentFrame(ctx) != nullptr) RestrictCurrentFrameFor(ctx, id);
    ClearWindowFlags(w, ~0);
    while (status == kCtlSuspended) status = RunBytecode(ctx, false);
  }
  h = HeaderOf(block);
  w = FindWindowRecord(id, h);
  if (w != nullptr) WriteField(w, kWinScriptRunning, 0);
  if (status != 0 && status != kCtlDebugStop) UnwindFramesAboveMark(FrameworkContext(h), before);
  return status;
}

// The runs of a script application, as a handler's: while it may run
// again in more room a shortage passes its catches unshown and the block
// grows (or is split again) for another run; when no room comes after
// all, one more run lets its catches see the shortage.
Status RunScriptAttempts(FrameworkBlock block, int32_t id, bool mayGrow) {
  bool passing = mayGrow;
  for (;;) {
    FrameworkHeader* h = HeaderOf(block);
    InterpreterContext* ctx = FrameworkContext(h);
    const MachineMark before = MarkMachine(ctx);
    FrameworkHostRecord* host = HeaderHost(h);
    if (host != nullptr) host->shortagePassed = false;
    const RoomShortageHook outer = InstallShortageTest(ctx, mayGrow, passing);
    bool ran = false;
    const Status status = RunScriptOnce(block, id, before, &ran);
    h = HeaderOf(block);
    SetRoomShortageTest(FrameworkContext(h), outer);
    if (!ran) return status;
    const bool passed = host != nullptr && host->shortagePassed && IsFrameworkMemoryError(status);
    if (mayGrow && passing) {
      const bool grown = GrowForAnotherRun(block, status);
      if (grown || passed) {
        passing = grown;
        continue;
      }
    }
    *PlotContextOf(FrameworkContext(h)) = PlotBuiltinContext{h, id, 0, 0};
    WriteHeader(h, kHdrRunningSubplot, -1);
    return status;
  }
}

}  // namespace

Status RunScriptApplication(FrameworkBlock block, int32_t id) {
  // Run from inside running code (a builtin that redraws), the block may
  // not grow: that code keeps addresses into it. A script that acted
  // outside the block is not run again after growth.
  const bool mayGrow = FrameworkContext(HeaderOf(block))->running == 0;
  if (mayGrow) {
    GuardRun(HeaderOf(block), kHandlerRunStarts);
    BeginRoomRun(HeaderOf(block));
  }
  const Status status = RunScriptAttempts(block, id, mayGrow);
  if (mayGrow) {
    GuardRun(HeaderOf(block), kHandlerRunEnds);
    ForgetUntrustedSpending(FrameworkContext(HeaderOf(block)));
  }
  return status;
}

}  // namespace kx
