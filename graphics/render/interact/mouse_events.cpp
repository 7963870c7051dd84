// Press, drag and release in a figure window: the subplot under the
// pointer, the pointer action, and for the application's mouse handlers
// the hit test, the handler order (mousedown, mousedrag or mousedragcont,
// mouseup, dragout and dragin) inside one undo level per press, the refreshes and
// the interaction state between the events. The built-in actions are in
// manipulations.cpp.
//
// After every handler call the window and subplot records are looked up
// again: a handler may move the block.
#include <cstring>
#include <initializer_list>

#include "app/framework/window_records.h"
#include "engine/status/status.h"
#include "graphics/figure/figure_interaction.h"
#include "lib/figure_records/scales.h"
#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/interact/control_press.h"
#include "graphics/render/interact/framework_services.h"
#include "graphics/render/interact/interaction.h"
#include "graphics/render/interact/interaction_internal.h"
#include "graphics/render/interaction_state.h"

namespace kx {
namespace {

struct SlotName {
  HandlerKind kind;
  const char* name;
};
// Kinds and names of the handler slots (draw has no mouse kind).
constexpr SlotName kSlotNames[11] = {{kHandlerDraw, "draw"},
                                     {kHandlerMouseDown, "mousedown"},
                                     {kHandlerMouseDrag, "mousedrag"},
                                     {kHandlerMouseDragCont, "mousedragcont"},
                                     {kHandlerMouseUp, "mouseup"},
                                     {kHandlerMouseDoubleClick, "mousedoubleclick"},
                                     {kHandlerMouseOver, "mouseover"},
                                     {kHandlerMouseOut, "mouseout"},
                                     {kHandlerMouseScroll, "mousescroll"},
                                     {kHandlerDragIn, "dragin"},
                                     {kHandlerDragOut, "dragout"}};

bool Contains(double a, double b, double v) { return (v >= a) == (v < b); }

// Whether the subplot scrolls as a control panel (no scale, overflowing).
bool ScrollsPanel(const uint8_t* sp) {
  return !ReadField(sp, kSpScaleValid) && AxisState(sp, kAxisY) == 2;
}

bool AreaDescends(const uint8_t* sp) {
  return ReadField(sp, kSpPlotArea[2]) >= ReadField(sp, kSpPlotArea[3]);
}

// Selection step of the press (7).
void ApplyPressSelection(FrameworkHeader* h, uint8_t* w, int32_t subplot, int32_t action,
                         bool shift) {
  const uint32_t selection = static_cast<uint32_t>(ReadField(w, kWinSelection));
  if (selection == 0) SetSelectionMask(h, 0);
  if (action == kActionSelect || selection == 0) return;
  if (action != kActionHandlers) {
    const bool xOnly = action == kActionZoomX || (action == kActionDrag && shift) ||
                       (action == kActionDragInverted && !shift);
    const uint8_t* pressed = SubplotOf(w, subplot);
    uint32_t mask = 0;
    int members = 0;
    for (int32_t i = 0; i < kSubplotCapacity; ++i) {
      if (!(selection & (1u << i))) continue;
      if (IsSameScaleMapping(SubplotOf(w, i), pressed, xOnly)) {
        mask |= 1u << i;
        ++members;
      }
    }
    SetSelectionMask(h, members >= 2 ? mask : 0);
  }
  WriteField(w, kWinSelection, 0);
  AddWindowFlags(w, kUpdateRepaint | kUpdateEvent);
}

Status EndPress(FrameworkBlock block, int32_t windowId, int32_t subplot, Status status) {
  uint8_t* w = nullptr;
  uint8_t* sp = nullptr;
  FrameworkHeader* h = HeaderOf(block);
  if (LookUpRecords(block, windowId, subplot, &w, &sp)) SetHandlerManipulation(sp, false);
  SetDragSubplot(h, -1);
  SetDragAction(h, 0);
  return status;
}

// mousedrag, then mousedragcont when mousedrag is missing or declines.
Status RunDragHandlers(FrameworkBlock block, int32_t windowId, int32_t subplot, bool* dragContRan) {
  uint8_t* w = nullptr;
  uint8_t* sp = nullptr;
  if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
  const bool hasCont = HasHandler(sp, kSlotMouseDragCont);
  Status status = kCtlDeclined;
  if (HasHandler(sp, kSlotMouseDrag)) status = RunSlotHandler(block, windowId, subplot, kSlotMouseDrag, 1);
  *dragContRan = false;
  if (status == kCtlDeclined && hasCont) {
    if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
    *dragContRan = true;
    status = RunSlotHandler(block, windowId, subplot, kSlotMouseDragCont, 0);
  }
  return status;
}

// One press, from mousedown to the release, is one undo level. It opens
// before mousedown; when mousedown stored something and handlers follow
// (they read their inputs one level back, so they must find mousedown's
// output there), a second level opens over it and the release folds the
// two into one. A level that nothing was stored in is dropped.
//
// Dropping or folding a level this press opened fails only when the
// window's levels went meanwhile (a handler reset the application): there
// is nothing left to close then, so those steps answer nothing.

// Drops the newest level of the press: the one the handlers after
// mousedown store in (mousedown's own level stays).
void DropFollowLevel(FrameworkBlock block, int32_t windowId) {
  // A level gone meanwhile (a reset) leaves nothing to drop.
  (void)AbandonUndoScope(InteractionUndoScope(block, windowId));
  WriteHeader(HeaderOf(block), kHdrPressLevelsToFold, 0);
}

// The level of the handlers after mousedown; over a level that holds
// mousedown's output it is folded into that one at the release.
Status OpenFollowLevel(FrameworkBlock block, int32_t windowId, bool overDownLevel) {
  const Status status = OpenUndoScope(InteractionUndoScope(block, windowId));
  if (status == 0 && overDownLevel) WriteHeader(HeaderOf(block), kHdrPressLevelsToFold, 1);
  return status;
}

// The release: the two levels of the press become one.
void FoldPressLevels(FrameworkBlock block, int32_t windowId) {
  if (!ReadHeader(HeaderOf(block), kHdrPressLevelsToFold)) return;
  WriteHeader(HeaderOf(block), kHdrPressLevelsToFold, 0);
  // A level gone meanwhile (a reset) leaves nothing to fold.
  (void)FoldUndoScope(InteractionUndoScope(block, windowId));
}

// mousedown in a level of its own, which stays only when it holds a
// stored value: 0 (with *stored), or the status that ends the press.
Status RunMouseDown(FrameworkBlock block, int32_t windowId, int32_t subplot, bool* stored) {
  const FrameworkServices& s = Services();
  const UndoScope level = InteractionUndoScope(block, windowId);
  Status status = OpenUndoScope(level);
  if (status != 0) return status;
  status = RunSlotHandler(block, windowId, subplot, kSlotMouseDown, 0);
  *stored = status == 0 && s.undoLevelChanged(block, windowId);
  if (status == 0) status = s.refreshWindowDrawing(block, windowId);
  if (!*stored) (void)AbandonUndoScope(level);  // a level gone meanwhile needs no drop
  return status;
}

Status PressHandlers(FrameworkBlock block, int32_t windowId, int32_t subplot, bool shift, double x,
                     double y) {
  const FrameworkServices& s = Services();
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = nullptr;
  uint8_t* sp = nullptr;
  LookUpRecords(block, windowId, subplot, &w, &sp);
  uint8_t* ec = HeaderEventContext(h);
  bool handled = false;
  HitTestDisplayList(h,
                     {.windowId = windowId,
                      .subplot = subplot,
                      .sp = sp,
                      .x = x,
                      .y = y,
                      .shift = shift,
                      .press = true},
                     &handled, ec);
  const bool script = s.isScriptApplication(block, windowId);
  if (script) UpdateDragContext(nullptr, h, windowId, subplot, sp, shift, ec, x, y);
  if (!ReadField(sp, kSpScaleValid) && ReadField(ec, kEcId) == -1) {
    if (!ScrollsPanel(sp)) {
      SetDragSubplot(h, -1);
      return kOk;
    }
    const double offset = ReadField(sp, kSpYOffset);
    WriteField(ec, kEcPressPixelY, AreaDescends(sp) ? y - offset : y + offset);
    AddWindowFlags(w, kUpdateRepaint);
    return kOk;
  }
  if (EcFlags(ec) & kEcfLegend) {
    if (Status stored = StoreLayoutVariables(h, windowId)) {
      return EndPress(block, windowId, subplot, stored);
    }
    const Status status = OpenUndoScope(InteractionUndoScope(block, windowId));
    WriteHeader(HeaderOf(block), kHdrGridDragShown, 0);
    return status == 0 ? kOk : EndPress(block, windowId, subplot, status);
  }
  // A figure without handler records leaves none to run.
  (void)s.resolveFigureHandlers(block, windowId, subplot, ReadField(ec, kEcId));
  if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
  if (ReadField(w, kWinFocusedControl) >= 0) {
    // A text field took the focus: keys edit it from now on.
    AddWindowFlags(w, kUpdateRepaint);
    return kOk;
  }
  SetHandlerManipulation(sp, true);
  const bool down = HasHandler(sp, kSlotMouseDown);
  bool downStored = false;
  if (down) {
    const Status status = RunMouseDown(block, windowId, subplot, &downStored);
    if (status != 0) return EndPress(block, windowId, subplot, status);
    if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
  }
  if (!HasHandler(sp, kSlotMouseDrag) && !HasHandler(sp, kSlotMouseDragCont)) {
    if (HasHandler(sp, kSlotMouseUp)) {
      const Status status = OpenFollowLevel(block, windowId, downStored);
      if (status != 0) return EndPress(block, windowId, subplot, status);
      h = HeaderOf(block);
      LookUpRecords(block, windowId, subplot, &w, &sp);
      UpdateDragContext(nullptr, h, windowId, subplot, sp, shift, HeaderEventContext(h), x, y);
      return kOk;
    }
    // A press that mousedown took ends at the release.
    if (down || script || handled) return kOk;
    return EndPress(block, windowId, subplot, kCtlEventNotUsed);
  }
  Status status = OpenFollowLevel(block, windowId, downStored);
  if (status != 0) return EndPress(block, windowId, subplot, status);
  h = HeaderOf(block);
  if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
  ec = HeaderEventContext(h);
  UpdateDragContext(nullptr, h, windowId, subplot, sp, shift, ec, x, y);
  if (EcFlags(ec) & kEcfControlTracked) return kOk;
  bool contRan = false;
  status = RunDragHandlers(block, windowId, subplot, &contRan);
  const bool keep = status == 0 || (status == kCtlDeclined && contRan);
  if (!keep) DropFollowLevel(block, windowId);
  (void)s.refreshWindowDrawing(block, windowId);  // its handlers report their own errors
  if (status == kCtlDeclined && contRan) status = kOk;
  return status == 0 ? kOk : EndPress(block, windowId, subplot, status);
}

// A move that left the subplot with a dragout handler there, into another
// subplot with a dragin handler: the element moves over. 0 to go on with
// the handlers of DragSubplot (possibly the new subplot); any other status
// ends the move.
Status DragBetweenSubplots(FrameworkBlock block, int32_t windowId, int32_t subplot, bool shift,
                           double x, double y) {
  const FrameworkServices& s = Services();
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = nullptr;
  uint8_t* sp = nullptr;
  if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
  const int32_t j = SubplotAtPoint(w, x, y, false);
  if (j < 0 || j == subplot) return kOk;
  const int32_t elementId = ReadField(HeaderEventContext(h), kEcId);
  // A figure without handler records leaves none to run.
  (void)s.resolveFigureHandlers(block, windowId, j, elementId);
  h = HeaderOf(block);
  uint8_t* target = nullptr;
  if (!LookUpRecords(block, windowId, j, &w, &target) || !HasHandler(target, kSlotDragIn))
    return kOk;
  uint8_t local[kEventContextBytes] = {};
  if (!HitTestDisplayList(h,
                          {.windowId = windowId,
                           .subplot = j,
                           .sp = target,
                           .x = x,
                           .y = y,
                           .shift = shift},
                          nullptr, local)) {
    return kOk;
  }
  // The element leaves with the level of the drag; a new one opens after
  // dragin (mousedown's level, if any, stays to be folded).
  (void)AbandonUndoScope(InteractionUndoScope(block, windowId));
  Status status = RunSlotHandler(block, windowId, subplot, kSlotDragOut, 0);
  h = HeaderOf(block);
  if (status != 0) {
    WriteHeader(h, kHdrPressLevelsToFold, 0);
    (void)s.refreshWindowDrawing(block, windowId);  // the press fails already
    SetDragSubplot(HeaderOf(block), -1);
    return status;
  }
  if (ReadHeader(h, kHdrHandlerCancelFlag)) {
    return OpenUndoScope(InteractionUndoScope(block, windowId));
  }
  uint8_t* ec = HeaderEventContext(h);
  uint8_t saved[kEventContextBytes];
  std::memcpy(saved, ec, kEventContextBytes);
  for (RecordField<double> field : {kEcX, kEcY, kEcX0, kEcY0}) {
    WriteField(local, field, ReadField(ec, field));
  }
  for (RecordField<int32_t> field : {kEcId, kEcNb, kEcIx})
    WriteField(local, field, ReadField(ec, field));
  SetEcFlags(local, (EcFlags(local) & ~0x381b) | (EcFlags(ec) & 0x381b));
  std::memcpy(ec, local, kEventContextBytes);
  status = RunSlotHandler(block, windowId, j, kSlotDragIn, 0);
  const Status undo = OpenUndoScope(InteractionUndoScope(block, windowId));
  h = HeaderOf(block);
  if (status == 0) {
    SetDragSubplot(h, j);
  } else {
    std::memcpy(HeaderEventContext(h), saved, kEventContextBytes);
  }
  return undo;
}

Status DragHandlers(FrameworkBlock block, int32_t windowId, int32_t subplot, bool shift, double x,
                    double y) {
  const FrameworkServices& s = Services();
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = nullptr;
  uint8_t* sp = nullptr;
  LookUpRecords(block, windowId, subplot, &w, &sp);
  uint8_t* ec = HeaderEventContext(h);
  if (ScrollsPanel(sp) && ReadField(ec, kEcId) == -1) {
    const double press = ReadField(ec, kEcPressPixelY);
    double offset = AreaDescends(sp) ? y - press : press - y;
    const double range = AxisUpper(sp, kAxisY);
    if (offset < 0) offset = 0;
    else if (offset > range) offset = range;
    WriteField(sp, kSpYOffset, offset);
    AddWindowFlags(w, kUpdateRepaint);
    return kOk;
  }
  if (EcFlags(ec) & kEcfLegend) return LegendDrag(block, windowId, x, y);
  if (s.isScriptApplication(block, windowId)) {
    UpdateDragContext(nullptr, h, windowId, subplot, sp, shift, ec, x, y);
    WriteField(w, kWinScriptEventBlank, 1);  // read by _event, cleared by the refresh
    const Status status = s.refreshWindowDrawing(block, windowId);
    h = HeaderOf(block);
    if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
    uint8_t local[kEventContextBytes] = {};
    HitTestDisplayList(h,
                       {.windowId = windowId,
                        .subplot = subplot,
                        .sp = sp,
                        .x = x,
                        .y = y,
                        .shift = shift},
                       nullptr, local);
    UpdateDragContext(nullptr, h, windowId, subplot, sp, shift, HeaderEventContext(h), x, y);
    AddWindowFlags(w, kUpdateRepaint);
    return status == kCtlNotNow ? kOk : status;
  }
  bool left = false;
  UpdateDragContext(&left, h, windowId, subplot, sp, shift, ec, x, y);
  if (left && HasHandler(sp, kSlotDragOut)) {
    const Status status = DragBetweenSubplots(block, windowId, subplot, shift, x, y);
    if (status != 0) return status;
  }
  h = HeaderOf(block);
  const int32_t current = DragSubplot(h);
  Status status = kOk;
  if (!(EcFlags(HeaderEventContext(h)) & kEcfControlTracked)) {
    bool contRan = false;
    status = RunDragHandlers(block, windowId, current, &contRan);
    if (status == kCtlDeclined && contRan) status = kOk;
    if (status != 0) DropFollowLevel(block, windowId);
  }
  // A tracked control (an open popup list, a pressed button) keeps its
  // state in the display list: no handler ran, so nothing to redraw, and
  // a rebuild would close the list and release the button mid-drag.
  if (!(EcFlags(HeaderEventContext(HeaderOf(block))) & kEcfControlTracked)) {
    // The drag answers its own status; a redraw that fails leaves the last
    // picture on screen.
    (void)s.refreshWindowDrawing(block, windowId);
  }
  h = HeaderOf(block);
  if (status == 0) {
    MarkRepaint(block, windowId, kUpdateRepaint);
    return kOk;
  }
  SetDragSubplot(h, -1);
  return status;
}

}  // namespace

// --- shared helpers ----------------------------------------------------------------------

bool LookUpRecords(FrameworkBlock block, int32_t windowId, int32_t subplot, uint8_t** window,
                   uint8_t** sp) {
  uint8_t* w = FindWindowRecord(windowId, HeaderOf(block));
  *window = w;
  if (w == nullptr) return false;
  if (sp != nullptr) *sp = subplot >= 0 && subplot < kSubplotCapacity ? SubplotOf(w, subplot) : nullptr;
  return sp == nullptr || *sp != nullptr;
}

int32_t HandlerSlot(const uint8_t* sp, int slot) { return ReadField(sp, kSpHandlers[slot]); }
bool HasHandler(const uint8_t* sp, int slot) { return HandlerSlot(sp, slot) >= 0; }

void MarkRepaint(FrameworkBlock block, int32_t windowId, int32_t bits) {
  uint8_t* w = FindWindowRecord(windowId, HeaderOf(block));
  if (w != nullptr) AddWindowFlags(w, bits);
}

void SetHandlerManipulation(uint8_t* sp, bool on) {
  for (int axis = 0; axis < 4; ++axis) {
    const int32_t state = AxisState(sp, axis);
    SetAxisState(sp, axis, on ? state | 0x40 : state & ~0x40);
  }
}

Status RunSlotHandler(FrameworkBlock block, int32_t windowId, int32_t subplot, int slot,
                      int32_t makeFlag) {
  uint8_t* w = nullptr;
  uint8_t* sp = nullptr;
  if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
  return RunMouseHandler(block, windowId, subplot, HandlerSlot(sp, slot), kSlotNames[slot].kind,
                         makeFlag, kSlotNames[slot].name);
}

bool MoveTooSoon(FrameworkBlock block) {
  const FrameworkServices& s = Services();
  double elapsed = 0;
  if (!s.readMoveClock(block, false, &elapsed)) return false;
  FrameworkHeader* h = HeaderOf(block);
  if (elapsed < ReadHeader(h, kHdrMoveThreshold)) return true;
  s.readMoveClock(block, true, &elapsed);
  WriteHeader(h, kHdrMoveThreshold, ReadHeader(h, kHdrMoveInterval));
  return false;
}

int32_t SubplotAtPoint(uint8_t* window, double x, double y, bool useRectangle) {
  const int32_t n = ReadField(window, kWinRows) * ReadField(window, kWinColumns);
  const RecordArray<double, 4> field = useRectangle ? kSpRect : kSpPlotArea;
  for (int32_t i = (n < kSubplotCapacity ? n : kSubplotCapacity) - 1; i >= 0; --i) {
    const uint8_t* sp = SubplotOf(window, i);
    if (Contains(ReadField(sp, field[0]), ReadField(sp, field[1]), x) &&
        Contains(ReadField(sp, field[2]), ReadField(sp, field[3]), y)) {
      return i;
    }
  }
  return -1;
}

// --- entry points ------------------------------------------------------------------------

int32_t ResolveManipulationAction(FrameworkHeader* h, uint8_t* sp, int32_t subplot, bool shift,
                                  int32_t windowId, double x, double y) {
  const int32_t mode = ManipulationMode(h);
  if (!ReadField(sp, kSpScaleValid)) return mode == kActionSelect ? kActionSelect : kActionHandlers;
  if (mode != kActionSelect) {
    uint8_t local[kEventContextBytes] = {};
    if (HitTestDisplayList(h,
                           {.windowId = windowId,
                            .subplot = subplot,
                            .sp = sp,
                            .x = x,
                            .y = y,
                            .shift = shift},
                           nullptr, local) &&
        (EcFlags(local) & kEcfLegend)) {
      return kActionLegend;
    }
  }
  if (ReadField(sp, kSp3D)) {
    if (mode == kActionZoomX || mode == kActionZoomXInverted) {
      return ReadField(sp, kSpOrthographic) ? mode : kActionDollyForward;
    }
    if (mode == kActionDrag || mode == kActionDragInverted) {
      return shift ? kActionDollyLateral : kActionOrbit;
    }
  }
  return mode;
}

Status FigureMouseDown(FrameworkBlock block, int32_t windowId, bool shift, double x, double y) {
  const FrameworkServices& s = Services();
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr) return kKxNonexistentInstance;
  const bool script = s.isScriptApplication(block, windowId);
  if (!s.hasFigureRecord(block, windowId) && !script) return kCtlEventNotUsed;
  if (ReadField(w, kWinFocusedControl) >= 0) {
    // The focused text field hands its number over before the press.
    // Its handler reports its own errors; the press goes on.
    (void)CommitTextField(block, windowId, true);
    h = HeaderOf(block);
    w = FindWindowRecord(windowId, h);
    if (w == nullptr) return kKxNonexistentInstance;
    WriteField(w, kWinFocusedControl, -1);
  }
  const int32_t mode = ManipulationMode(h);
  // The mouseout handler reports its own errors.
  if (mode != kActionHandlers) (void)LeaveHoveredSubplot(block, windowId, true, nullptr);
  h = HeaderOf(block);
  if (!LookUpRecords(block, windowId, -1, &w, nullptr)) return kKxNonexistentInstance;
  SetDragSubplot(h, -1);
  WriteHeader(h, kHdrResizeCorner, 0);
  WriteHeader(h, kHdrPressLevelsToFold, 0);
  int32_t subplot = -1, corner = 0;
  if (mode == kActionSelect && ReadField(w, kWinFreeLayout) != 0 &&
      HitSubplotResizeHandle(w, &corner, x, y, &subplot)) {
    WriteHeader(h, kHdrResizeCorner, corner);
  } else {
    subplot = SubplotAtPoint(w, x, y, mode == kActionSelect);
  }
  if (subplot < 0) {
    if (mode == kActionSelect) {
      WriteField(w, kWinSelection, 0);
      AddWindowFlags(w, kUpdateRepaint | kUpdateEvent);
    }
    return kCtlEventNotUsed;
  }
  uint8_t* sp = SubplotOf(w, subplot);
  if (!HasHandler(sp, kSlotDraw) && !script && mode != kActionSelect) return kCtlEventNotUsed;
  SetDragSubplot(h, subplot);
  int32_t action = ResolveManipulationAction(h, sp, subplot, shift, windowId, x, y);
  if (action == kActionLegend) action = kActionHandlers;
  ApplyPressSelection(h, w, subplot, action, shift);
  uint8_t* ec = HeaderEventContext(h);
  SetEcFlags(ec, 0);
  int32_t part = 0;
  if (HitScaleOverview(h, sp, &part, x, y)) {
    if (part != 0) {
      SetDragAction(h, kActionOverview);
      SetEcFlags(ec, kEcfOverview);
      WriteField(ec, kEcIx, part);
      WriteField(ec, kEcPressPixelX, x);
      WriteField(ec, kEcPressPixelY, y);
      SetDragRect(h, 0, x);
      SetDragRect(h, 1, y);
      if (Status stored = StoreLayoutVariables(h, windowId)) {
        return EndPress(block, windowId, subplot, stored);
      }
      const Status status = OpenUndoScope(InteractionUndoScope(block, windowId));
      WriteHeader(HeaderOf(block), kHdrGridDragShown, 0);
      return status == 0 ? kOk : EndPress(block, windowId, subplot, status);
    }
    if (!(action == kActionHandlers &&
          s.figureHasMouseHandlers(block, windowId, ReadField(sp, kSpFigure)))) {
      return EndPress(block, windowId, subplot, kCtlEventNotUsed);
    }
  }
  SetDragAction(h, action);
  if (action == kActionHandlers) return PressHandlers(block, windowId, subplot, shift, x, y);
  if ((action >= kActionZoom && action <= kActionDragInverted) ||
      (action >= kActionOrbit && action <= kActionDollyForward)) {
    return ManipulationPress(block, windowId, subplot, action, shift, x, y);
  }
  return EndPress(block, windowId, subplot, kCtlEventNotUsed);
}

Status FigureMouseDrag(FrameworkBlock block, int32_t windowId, bool shift, double x, double y) {
  const FrameworkServices& s = Services();
  const Status idle = s.runIdleHandler(block, windowId);
  FrameworkHeader* h = HeaderOf(block);
  if (idle != 0 && idle != kCtlNotNow) {
    SetDragSubplot(h, -1);
    return idle;
  }
  if (DragSubplot(h) == -1) return kCtlEventNotUsed;
  if (MoveTooSoon(block)) return kCtlMoveDropped;
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr) {
    SetDragSubplot(h, -1);
    return kKxNonexistentInstance;
  }
  if (ReadField(w, kWinFocusedControl) >= 0) return kOk;
  const int32_t action = DragAction(h);
  if (action == kActionHandlers) return DragHandlers(block, windowId, DragSubplot(h), shift, x, y);
  if ((action >= kActionZoom && action <= kActionDragInverted) ||
      (action >= kActionOrbit && action <= kActionDollyForward) || action == kActionOverview) {
    return ManipulationDrag(block, windowId, action, shift, x, y);
  }
  SetDragSubplot(h, -1);
  return kCtlEventNotUsed;
}

Status FigureMouseUp(FrameworkBlock block, int32_t windowId, bool shift) {
  const FrameworkServices& s = Services();
  FrameworkHeader* h = HeaderOf(block);
  if (DragSubplot(h) == -1) return kCtlEventNotUsed;
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr) return kKxNonexistentInstance;
  const bool focused = ReadField(w, kWinFocusedControl) >= 0;
  if (ReadField(w, kWinIdleMode) == 1 && !focused) WriteField(w, kWinIdleMode, 2);
  if (focused) return kOk;
  const int32_t subplot = DragSubplot(h);
  SetDragSubplot(h, -1);
  uint8_t* sp = SubplotOf(w, subplot);
  uint8_t* ec = HeaderEventContext(h);
  const int32_t action = DragAction(h);
  const int32_t mode = ManipulationMode(h);
  const bool builtInMode = mode == 2 || mode == 3 || mode == 4 || mode == 6 || mode == 7 || mode == 8;
  if (!ReadField(sp, kSpScaleValid) && builtInMode && ReadField(ec, kEcId) == -1) return kOk;
  if (action != kActionHandlers) {
    if ((action >= kActionZoom && action <= kActionDragInverted) ||
        (action >= kActionOrbit && action <= kActionDollyForward) || action == kActionOverview) {
      return ManipulationRelease(block, windowId, subplot, action, shift);
    }
    SetDragAction(h, 0);
    return kOk;
  }
  Status status = kOk;
  bool dropped = false;  // the level of the handlers went with a failure
  if ((EcFlags(ec) & kEcfControlTracked) && HasHandler(sp, kSlotMouseDrag)) {
    status = RunSlotHandler(block, windowId, subplot, kSlotMouseDrag, 1);
    if (status != 0) DropFollowLevel(block, windowId);
    dropped = status != 0;
    if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
  }
  SetHandlerManipulation(sp, false);
  WriteField(sp, kSpLegendPosition[0], -1e9);
  WriteField(sp, kSpLegendPosition[1], -1e9);
  if (HasHandler(sp, kSlotMouseUp)) {
    status = RunSlotHandler(block, windowId, subplot, kSlotMouseUp, 1);
    if (status != 0 && !dropped) DropFollowLevel(block, windowId);
  }
  FoldPressLevels(block, windowId);
  (void)s.refreshWindowDrawing(block, windowId);  // the handlers report their own errors
  (void)s.runWatchHandlers(block, windowId);      // as above
  h = HeaderOf(block);
  ec = HeaderEventContext(h);
  WriteField(ec, kEcSubplot, 0);
  SetEcFlags(ec, 0);
  WriteField(ec, kEcAltScale, 0);
  SetDragAction(h, 0);
  MarkRepaint(block, windowId, kUpdateEvent);
  return status;
}

}  // namespace kx
