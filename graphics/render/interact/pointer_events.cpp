// Hover, wheel, double click, the selection before a context menu and the
// cursor query of a figure window: the mouseover, mouseout, mousescroll
// and mousedoubleclick handlers, the hint texts of the built-in modes,
// scrolling of control panels and wheel drags of the scales.
//
// Handlers may move the block: records are looked up again after each.
#include <cmath>

#include "app/framework/window_records.h"
#include "engine/status/status.h"
#include "graphics/figure/figure_interaction.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/interact/framework_services.h"
#include "graphics/render/interact/interaction.h"
#include "graphics/render/interact/interaction_internal.h"
#include "graphics/render/interaction_state.h"

namespace kx {
namespace {

// The host record and its status callback are both optional; without either one the text is
// dropped and the caller learns nothing of it.
void ShowHint(FrameworkBlock block, int32_t windowId, const char* text) {
  FrameworkHeader* h = HeaderOf(block);
  FrameworkHostRecord* host = HeaderHost(h);
  if (host != nullptr && host->statusText != nullptr) {
    host->statusText(h, windowId, text, host->statusData);
  }
}

// Shift reverses the direction of the action: kActionZoom without Shift asks for zooming in (true
// != false), with Shift for zooming out, and the inverted action swaps the two. Scale flag 0x200
// blocks both kinds of zoom, while 0x40, part of the 0x240 mask, blocks the x zoom alone. Whatever
// is not one of the two xy zooms is treated as an x zoom, so callers must pass one of the four
// zoom actions.
bool ZoomAllowed(const uint8_t* sp, int32_t action, bool shift) {
  const int32_t flags = ReadField(sp, kSpScaleFlags);
  if (action == kActionZoom || action == kActionZoomInverted) {
    const bool in = (action == kActionZoom) != shift;
    return !(flags & 0x200) && CanZoomXY(const_cast<uint8_t*>(sp), in);
  }
  const bool in = (action == kActionZoomX) != shift;
  return !(flags & 0x240) && CanZoomX(const_cast<uint8_t*>(sp), in);
}

// The text for an action, or null when there is nothing to show, as for a zoom that ZoomAllowed
// turns down. The texts are literals, so the caller has nothing to release.
const char* ActionHint(uint8_t* w, const uint8_t* sp, int32_t action, bool shift, double x,
                       double y) {
  switch (action) {
    case kActionZoom:
    case kActionZoomInverted:
    case kActionZoomRefused:
      // A refused zoom keeps the zoom text. It has to be tested first, because ZoomAllowed would
      // take kActionZoomRefused for an x zoom.
      return action == kActionZoomRefused || ZoomAllowed(sp, action, shift)
                 ? "Zoom (hold down the Shift key to zoom out)"
                 : nullptr;
    case kActionZoomX:
    case kActionZoomXInverted:
      return ZoomAllowed(sp, action, shift)
                 ? "Zoom along x axis (hold down the Shift key to zoom out)" : nullptr;
    case kActionDrag:
    case kActionDragInverted: return "Drag (hold down the Shift key to drag along x axis)";
    case kActionSelect: {
      int32_t corner = 0, subplot = -1;
      // Same test as in FigureMouseDown, so "Resize" appears where a press would take hold of a
      // resize handle.
      if (ReadField(w, kWinFreeLayout) && HitSubplotResizeHandle(w, &corner, x, y, &subplot)) {
        return "Resize";
      }
      return "Select (hold down the Shift key for multiple selection)";
    }
    case kActionMoveCloser: return "Move closer (hold down the Shift key to move away)";
    case kActionOrbit: return "Orbit around target";
    case kActionPanTilt: return "Pan and tilt camera";
    case kActionRoll: return "Roll camera around view axis";
    case kActionDollyLateral: return "Make camera dolly laterally";
    case kActionDollyForward:
      return shift ? "Make camera dolly forward (fixed target)" : "Make camera dolly forward";
    case kActionLegend: return "Drag legend";
    default: return nullptr;
  }
}

// True when the mode leaves the pointer to the application's handlers. The negated tests below
// therefore select the built-in modes.
bool Manipulating(FrameworkHeader* h) { return ManipulationMode(h) == kActionHandlers; }

}  // namespace

// Runs mouseout for the subplot stored in kWinHoveredSubplot, if it has that handler, and then
// forgets the subplot. With refresh the window is redrawn at once; without it, refreshNeeded tells
// the caller that a redraw is owed, so that it can be combined with a later one. refreshNeeded may
// be null.
Status LeaveHoveredSubplot(FrameworkBlock block, int32_t windowId, bool refresh,
                           bool* refreshNeeded) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr) return kKxNonexistentInstance;
  if (refreshNeeded != nullptr) *refreshNeeded = false;
  const int32_t hovered = ReadField(w, kWinHoveredSubplot);
  Status status = kOk;
  // -1 stands for no hovered subplot; the range test keeps it from being used as an index.
  if (hovered >= 0 && hovered < kSubplotCapacity && HasHandler(SubplotOf(w, hovered), kSlotMouseOut)) {
    uint8_t* ec = HeaderEventContext(h);
    // The context still holds values of an earlier event; subplot, flags and alternate scale are
    // reset so that mouseout does not run with them.
    WriteField(ec, kEcSubplot, 0);
    SetEcFlags(ec, 0);
    WriteField(ec, kEcAltScale, 0);
    status = RunSlotHandler(block, windowId, hovered, kSlotMouseOut, 0);
    if (status == 0 && refresh) {
      status = Services().refreshWindowDrawing(block, windowId);
    } else if (status == 0 && refreshNeeded != nullptr) {
      *refreshNeeded = true;
    }
  }
  // The hovered subplot is cleared even when mouseout or the redraw failed, otherwise the next
  // move would run the same failing handler again.
  w = FindWindowRecord(windowId, HeaderOf(block));
  if (w != nullptr) WriteField(w, kWinHoveredSubplot, -1);
  return status;
}

// Built-in modes show a hint and stop there. In handler mode a move runs mouseout of the subplot
// left behind, then the hit test, then mouseover, since mouseover reads the context that the hit
// test fills.
Status FigureMouseHover(FrameworkBlock block, int32_t windowId, bool shift, double x, double y) {
  const FrameworkServices& s = Services();
  // Tested before anything changes: a dropped move leaves the hovered subplot as it was, and a
  // later move still finds it and runs its mouseout.
  if (MoveTooSoon(block)) return kCtlMoveDropped;
  // The mouseout handler reports its own errors.
  if (!Manipulating(HeaderOf(block))) (void)LeaveHoveredSubplot(block, windowId, true, nullptr);
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr) return kKxNonexistentInstance;
  if (ReadField(w, kWinFocusedControl) >= 0) return kCtlNotNow;
  // The early returns below leave no drag subplot behind. Handler mode sets it again once the
  // subplot is known to have a draw handler.
  SetDragSubplot(h, -1);
  const int32_t subplot = SubplotAtPoint(w, x, y, false);
  if (subplot < 0) return LeaveHoveredSubplot(block, windowId, true, nullptr);
  uint8_t* sp = SubplotOf(w, subplot);
  int32_t part = 0;
  // The overview takes the move unless three things hold together: no part of its rectangle is hit
  // (part 0), the mode is that of the handlers, and the figure has mouse handlers. FigureMouseDown
  // makes the same exception for a press.
  if (HitScaleOverview(h, sp, &part, x, y) &&
      (part != 0 || !Manipulating(h) ||
       !s.figureHasMouseHandlers(block, windowId, ReadField(sp, kSpFigure)))) {
    ShowHint(block, windowId, "Drag or resize the scale overview rectangle");
    return kOk;
  }
  if (!Manipulating(h)) {
    if (!HasHandler(sp, kSlotDraw)) return kOk;
    const int32_t action = ResolveManipulationAction(h, sp, subplot, shift, windowId, x, y);
    const char* hint = ActionHint(w, sp, action, shift, x, y);
    if (hint != nullptr) ShowHint(block, windowId, hint);
    return kOk;
  }
  // In handler mode a subplot without draw counts as being outside: the subplot hovered before
  // gets its mouseout.
  if (!HasHandler(sp, kSlotDraw)) return LeaveHoveredSubplot(block, windowId, true, nullptr);
  // Stays 0 unless something below claims the status text, as the legend hint does; the end of the
  // function replaces the text while it is still 0.
  WriteField(w, kWinStatusSet, 0);  // LegendTipShown
  SetDragSubplot(h, subplot);
  bool refreshNeeded = false;
  // Going from subplot 2 to subplot 3 runs mouseout of 2 here with its redraw postponed, so that
  // one redraw can serve both mouseout and mouseover. A failing mouseout ends the move before
  // mouseover.
  if (ReadField(w, kWinHoveredSubplot) >= 0 && ReadField(w, kWinHoveredSubplot) != subplot) {
    const Status status = LeaveHoveredSubplot(block, windowId, false, &refreshNeeded);
    if (status != 0) return status;
  }
  h = HeaderOf(block);
  if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
  uint8_t* ec = HeaderEventContext(h);
  HitTestDisplayList(h,
                     {.windowId = windowId,
                      .subplot = subplot,
                      .sp = sp,
                      .x = x,
                      .y = y,
                      .shift = shift},
                     nullptr, ec);
  // A figure without handler records leaves none to run.
  (void)s.resolveFigureHandlers(block, windowId, subplot, ReadField(ec, kEcId));
  h = HeaderOf(block);
  if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
  Status status = kOk;
  // The legend goes before the application: over it, mouseover does not run.
  if (EcFlags(HeaderEventContext(h)) & kEcfLegend) {
    WriteHeader(h, kHdrCursorHint, 1);
    ShowHint(block, windowId, "Drag legend");
    WriteField(w, kWinStatusSet, 1);
  } else if (HasHandler(sp, kSlotMouseOver)) {
    // Read before the run, because the query for drawing outputs afterwards must concern the
    // handler that ran, whatever became of the records meanwhile.
    const int32_t position = HandlerSlot(sp, kSlotMouseOver);
    status = RunSlotHandler(block, windowId, subplot, kSlotMouseOver, 0);
    h = HeaderOf(block);
    if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
    if (status == 0) {
      // Stored ahead of the early return, so that leaving the subplot runs mouseout even if this
      // redraw fails. That redraw also covers one owed by mouseout.
      WriteField(w, kWinHoveredSubplot, subplot);
      if (!ReadHeader(h, kHdrHandlerCancelFlag) &&
          s.handlerHasDrawingOutputs(block, windowId, position)) {
        return s.refreshWindowDrawing(block, windowId);
      }
    }
  } else {
    WriteHeader(h, kHdrCursorHint, 0);
  }
  if (refreshNeeded) status = s.refreshWindowDrawing(block, windowId);
  h = HeaderOf(block);
  w = FindWindowRecord(windowId, h);
  if (w == nullptr) return kKxNonexistentInstance;
  // Also reached without a mouseover handler: a subplot that has mouseout alone must be remembered
  // too.
  if (status == 0) WriteField(w, kWinHoveredSubplot, subplot);
  if (ReadField(w, kWinStatusSet) == 0) ShowHint(block, windowId, "");
  if (refreshNeeded && status == 0) AddWindowFlags(w, kUpdateRepaint);
  return status;
}

// The wheel scrolls a control panel, runs mousescroll, or drags the scale in the drag modes;
// otherwise it is ignored with kOk. An idle handler that fails with something other than
// kCtlNotNow ends the event first.
Status FigureMouseWheel(FrameworkBlock block, int32_t windowId, bool shift, double x, double y,
                        double wheelX, double wheelY) {
  const FrameworkServices& s = Services();
  // The mouseout handler reports its own errors.
  if (!Manipulating(HeaderOf(block))) (void)LeaveHoveredSubplot(block, windowId, true, nullptr);
  const Status idle = s.runIdleHandler(block, windowId);
  if (idle != 0 && idle != kCtlNotNow) return idle;
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr) return kKxNonexistentInstance;
  const int32_t subplot = SubplotAtPoint(w, x, y, false);
  if (subplot < 0) return kOk;
  uint8_t* sp = SubplotOf(w, subplot);
  if (!ReadField(sp, kSpScaleValid) && AxisState(sp, kAxisY) == 2) {
    // The offset stays between 0 and the upper limit of the y axis: with a limit of 300, an offset
    // of 290, a unit of 10 and wheelY 3, the sum 320 becomes 300.
    double offset = ReadField(sp, kSpYOffset) + ReadField(sp, kSpUnitBottom) * wheelY;
    if (offset < 0) offset = 0;
    else if (offset > AxisUpper(sp, kAxisY)) offset = AxisUpper(sp, kAxisY);
    WriteField(sp, kSpYOffset, offset);
    AddWindowFlags(w, kUpdateRepaint);
    return kOk;
  }
  // Without a valid scale this gives kActionHandlers in every mode but select, so mousescroll can
  // run in a zoom mode too. Over a legend on a valid scale, outside select mode, it gives
  // kActionLegend and the wheel does nothing.
  const int32_t action = ResolveManipulationAction(h, sp, subplot, shift, windowId, x, y);
  if (action == kActionHandlers) {
    if (s.resolveFigureHandlers(block, windowId, subplot,
                                ReadField(HeaderEventContext(h), kEcId)) != 0) {
      return kOk;
    }
    h = HeaderOf(block);
    if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
    if (!HasHandler(sp, kSlotMouseScroll)) return kOk;
    const int32_t position = HandlerSlot(sp, kSlotMouseScroll);
    uint8_t* ec = HeaderEventContext(h);
    HitTestDisplayList(h,
                       {.windowId = windowId,
                        .subplot = subplot,
                        .sp = sp,
                        .x = x,
                        .y = y,
                        .shift = shift},
                       nullptr, ec);
    // Written after the hit test, which fills the same context, so that mousescroll finds the
    // wheel's own values.
    WriteField(ec, kEcDx, wheelX);
    WriteField(ec, kEcDy, wheelY);
    AddEcFlags(ec, kEcfExplicitD);
    if (Status status = RunSlotHandler(block, windowId, subplot, kSlotMouseScroll, 0)) {
      return status;  // the caller reports the failed handler
    }
    w = FindWindowRecord(windowId, HeaderOf(block));
    if (w == nullptr) return kKxNonexistentInstance;
    // Makes a later move out of this subplot run its mouseout, even if no mouseover came first.
    WriteField(w, kWinHoveredSubplot, subplot);
    if (!s.handlerHasDrawingOutputs(block, windowId, position)) return kOk;
    return s.refreshWindowDrawing(block, windowId);
  }
  if (action == kActionDrag || action == kActionDragInverted) {
    // The absolute value makes the direction independent of the sign of the unit: with wheelY 2,
    // units of 0.5 and -0.5 both give -1.
    DragScale(sp, -std::fabs(ReadField(sp, kSpUnitWidth)) * wheelX,
              -std::fabs(ReadField(sp, kSpUnitBottom)) * wheelY);
    PropagateScaleSync(h, windowId, subplot);
    (void)s.refreshWindowDrawing(block, windowId);  // its handlers report their own errors
  }
  return kOk;
}

Status FigureDoubleClick(FrameworkBlock block, int32_t windowId, bool shift, double x, double y) {
  const FrameworkServices& s = Services();
  FrameworkHeader* h = HeaderOf(block);
  if (!Manipulating(h)) return kOk;
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr) return kKxNonexistentInstance;
  SetDragSubplot(h, -1);
  WriteHeader(h, kHdrResizeCorner, 0);
  const int32_t subplot = SubplotAtPoint(w, x, y, false);
  if (subplot < 0) return kOk;
  uint8_t* sp = SubplotOf(w, subplot);
  if (!HasHandler(sp, kSlotDoubleClick)) return kOk;
  // One of the two is cleared per double click: a pending subplot selection if there is one, else
  // the selection mask.
  if (ReadField(w, kWinSelection) != 0) {
    WriteField(w, kWinSelection, 0);
    AddWindowFlags(w, kUpdateRepaint | kUpdateEvent);
  } else {
    SetSelectionMask(h, 0);
  }
  HitTestDisplayList(h,
                     {.windowId = windowId,
                      .subplot = subplot,
                      .sp = sp,
                      .x = x,
                      .y = y,
                      .shift = shift},
                     nullptr, HeaderEventContext(h));
  const Status status = RunSlotHandler(block, windowId, subplot, kSlotDoubleClick, 0);
  if (status == 0) {
    (void)s.refreshWindowDrawing(block, windowId);  // the handlers report their own errors
    (void)s.runWatchHandlers(block, windowId);      // as above
    MarkRepaint(block, windowId, kUpdateEvent);
  }
  return status;
}

// Selects by playing a press and a release at the same point in select mode. The caller's mode is
// saved first and put back whether or not the press was taken; otherwise the window would stay in
// select mode.
void FigureContextSelect(FrameworkBlock block, int32_t windowId, double x, double y) {
  // The mouseout handler reports its own errors.
  if (!Manipulating(HeaderOf(block))) (void)LeaveHoveredSubplot(block, windowId, true, nullptr);
  const int32_t mode = ManipulationMode(HeaderOf(block));
  WriteHeader(HeaderOf(block), kHdrManipulationMode, kActionSelect);
  // A context selection shows no errors.
  if (FigureMouseDown(block, windowId, false, x, y) == 0)
    (void)FigureMouseUp(block, windowId, false);  // a context selection shows no errors
  WriteHeader(HeaderOf(block), kHdrManipulationMode, mode);
}

// The text a move would show in a built-in mode, without showing it or running a handler. Null
// from ActionHint becomes an empty text, so the result can be used unchecked.
const char* FigureModeHint(FrameworkHeader* h, int32_t windowId, bool shift, double x, double y) {
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr || Manipulating(h)) return "";
  const int32_t subplot = SubplotAtPoint(w, x, y, false);
  if (subplot < 0) return "";
  uint8_t* sp = SubplotOf(w, subplot);
  if (!HasHandler(sp, kSlotDraw)) return "";
  const int32_t action = ResolveManipulationAction(h, sp, subplot, shift, windowId, x, y);
  const char* hint = ActionHint(w, sp, action, shift, x, y);
  return hint != nullptr ? hint : "";
}

// Follows the choices of FigureMouseDown in the same order (resize handle, subplot, scale
// overview, action), so that the cursor announces what a press would do. A change to one belongs
// in the other. 0 is the answer where nothing reacts.
int32_t GetFigureCursorKind(FrameworkHeader* h, int32_t windowId, bool shift, double x, double y) {
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr) return 0;
  uint8_t* bytes = HeaderBytes(h);
  // The block refers to the local variable bytes, so it must not be kept beyond this call.
  const FrameworkBlock block{&bytes};
  const FrameworkServices& s = Services();
  const int32_t mode = ManipulationMode(h);
  int32_t corner = 0, subplot = -1;
  if (!(mode == kActionSelect && ReadField(w, kWinFreeLayout) &&
        HitSubplotResizeHandle(w, &corner, x, y, &subplot))) {
    // A failed handle test must leave corner at 0, because select mode derives its cursor from it.
    corner = 0;
    subplot = SubplotAtPoint(w, x, y, mode == kActionSelect);
  }
  if (subplot < 0) return 0;
  uint8_t* sp = SubplotOf(w, subplot);
  const bool script = s.isScriptApplication(block, windowId);
  if (!HasHandler(sp, kSlotDraw) && !script && mode != kActionSelect) return 0;
  int32_t part = 0;
  if (HitScaleOverview(h, sp, &part, x, y)) {
    // part combines the bits 1, 2, 4 and 8. One of 1 and 2 together with one of 4 and 8 gives 14
    // to 17, the codes that select mode computes as 13 + corner. Part 0 goes on to the action when
    // the handlers own the figure.
    switch (part) {
      case 1: return 12;
      case 2: return 13;
      case 4: return 11;
      case 8: return 10;
      case 3: return 7;
      case 12: return 8;
      case 15: return 6;
      case 5: return 16;
      case 6: return 17;
      case 9: return 14;
      case 10: return 15;
      case 7: case 11: case 13: case 14: return 1;
      default:
        if (!(mode == kActionHandlers &&
              s.figureHasMouseHandlers(block, windowId, ReadField(sp, kSpFigure)))) {
          return 0;
        }
    }
  }
  const int32_t action = ResolveManipulationAction(h, sp, subplot, shift, windowId, x, y);
  // The probe writes to a local context, so asking for the cursor leaves the one in the header,
  // which the handlers read, as it was.
  uint8_t local[kEventContextBytes] = {};
  const HitProbe probe{.windowId = windowId,
                       .subplot = subplot,
                       .sp = sp,
                       .x = x,
                       .y = y,
                       .shift = shift};
  switch (action) {
    case kActionHandlers: {
      if (script) {
        if (!HitTestDisplayList(h, probe, nullptr, local)) return 24;
        if (EcFlags(local) & kEcfLegend) return 6;
        return ReadField(local, kEcId) >= 0 ? 1 : 0;
      }
      if (!HasHandler(sp, kSlotMouseDown) && !HasHandler(sp, kSlotMouseDrag) &&
          !HasHandler(sp, kSlotMouseDragCont) && !HasHandler(sp, kSlotMouseUp)) {
        return 0;
      }
      if (!ReadField(sp, kSpScaleValid)) {
        if (!HitTestDisplayList(h, probe, nullptr, local)) return 24;
        // No element under the pointer: 6 where a press would begin to scroll the panel, as in
        // PressHandlers, else 0.
        if (ReadField(local, kEcId) < 0) return AxisState(sp, kAxisY) == 2 ? 6 : 0;
        WriteHeader(h, kHdrCursorHint, 1);
      }
      // A cursor hint of 0 counts just for the subplot of the last handler; over another subplot
      // the answer is 1.
      return ReadHeader(h, kHdrCursorHint) != 0 || ReadHeader(h, kHdrLastHandlerSubplot) != subplot
                 ? 1
                 : 0;
    }
    case kActionZoom:
    case kActionZoomInverted:
      if (!ZoomAllowed(sp, action, shift)) return 0;
      // 2 for zooming in and 3 for zooming out: kActionZoom with Shift zooms out (true == true)
      // and gives 3. The x zoom below does the same with 4 and 5.
      return (action == kActionZoom) == shift ? 3 : 2;
    case kActionZoomX:
    case kActionZoomXInverted:
      if (!ZoomAllowed(sp, action, shift)) return 0;
      return (action == kActionZoomX) == shift ? 5 : 4;
    case kActionDrag:
    case kActionDragInverted:
      if (!ReadField(sp, kSpScaleValid)) return 0;
      // 7 goes with a drag along x alone, which is kActionDrag with Shift or the inverted action
      // without it, as in ApplyPressSelection.
      return (action == kActionDrag) == shift ? 7 : 6;
    // Corner 1 gives 14 and corner 4 gives 17; without a resize handle it is 9.
    case kActionSelect: return corner == 0 ? 9 : 13 + corner;
    case kActionOrbit: return shift ? 19 : 18;
    case kActionPanTilt: return 21;
    case kActionRoll: return 20;
    case kActionDollyLateral: return 22;
    case kActionDollyForward: return 23;
    case kActionLegend: return 1;
    default: return 0;
  }
}

}  // namespace kx
