// The built-in manipulations of a figure window: zoom in both axes or
// along x, scale drag, the 3-D camera moves, the legend and scale-overview
// drags, and selecting, moving and resizing subplots of a free layout,
// with the small operations they share (selection, resize handles, the
// scale-overview parts, scale-sync propagation).
//
// The scale and camera arithmetic is the figure model's; this file decides
// when it runs, with which points and for which subplots.
#include <cmath>

#include "app/framework/window_records.h"
#include "engine/status/status.h"
#include "lib/figure_records/camera_transform.h"
#include "graphics/figure/drawing_table.h"
#include "graphics/figure/figure_interaction.h"
#include "lib/figure_records/scales.h"
#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/interact/framework_services.h"
#include "graphics/render/interact/interaction.h"
#include "graphics/render/interact/interaction_internal.h"
#include "graphics/render/interaction_state.h"
#include "graphics/render/renderer.h"

namespace kx {
namespace {

// Plot area edges by index: 0 and 1 bound x, 2 and 3 bound y. Either pair may descend, so callers
// take absolute values for extents and compare 2 with 3 to learn the y direction.
double Area(const uint8_t* sp, int i) { return ReadField(sp, kSpPlotArea[i]); }
int32_t ScaleFlagsOf(const uint8_t* sp) { return ReadField(sp, kSpScaleFlags); }

// Shift swaps the direction of each zoom action: kActionZoom without shift and kActionZoomInverted
// with shift both zoom in. For actions that are no zoom the answer is false, which reads as "zooms
// out", so test IsZoom or IsZoomX first.
bool ZoomsIn(int32_t action, bool shift) {
  return (action == kActionZoom && !shift) || (action == kActionZoomInverted && shift) ||
         (action == kActionZoomX && !shift) || (action == kActionZoomXInverted && shift);
}
// Here the inverted action starts out as the x-only one, and shift turns it into the drag of both
// axes.
bool XOnlyDrag(int32_t action, bool shift) {
  return (action == kActionDrag && shift) || (action == kActionDragInverted && !shift);
}
bool IsZoom(int32_t a) { return a == kActionZoom || a == kActionZoomInverted; }
bool IsZoomX(int32_t a) { return a == kActionZoomX || a == kActionZoomXInverted; }
bool IsDrag(int32_t a) { return a == kActionDrag || a == kActionDragInverted; }

const DrawingFunctionTable& Table(FrameworkHeader* h) {
  // Without a host record, or with one that has no table, the screen table supplies the grid
  // spacing and hit tolerance, so callers get a table in either case.
  FrameworkHostRecord* host = HeaderHost(h);
  return host != nullptr && host->drawingTable != nullptr ? *host->drawingTable
                                                          : kScreenDrawingTable;
}

// Ends the manipulation before it began; answers `status`.
Status Refused(FrameworkHeader* h, Status status = kCtlEventNotUsed) {
  // With drag subplot -1 and action 0 in the header, nothing of the refused press stays recorded
  // as a running manipulation.
  SetDragSubplot(h, -1);
  SetDragAction(h, 0);
  return status;
}

// DragSubplot and, while its sync mode is none, every follower of the mask.
uint32_t ManipulatedSubplots(FrameworkHeader* h, const uint8_t* sp, int32_t subplot) {
  // The shift needs a subplot index from 0 to 31; -1, the header's value for "no drag", must be
  // ruled out before the call.
  uint32_t mask = 1u << subplot;
  // The selection joins in only for an unsynchronized subplot. A synchronized one is followed by
  // its group through PropagateScaleSync, which returns at once for kSyncNone, so only one of the
  // two ways applies to a given manipulation.
  if (ReadField(sp, kSpSyncMode) == kSyncNone) mask |= SelectionMask(h);
  return mask;
}

// Ends a manipulation that changed the layout; a failure to store the
// layout variables is answered.
Status FinishLayoutChange(FrameworkBlock block, int32_t windowId, int32_t flags) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr) return kOk;
  WriteField(w, kWinSelection, static_cast<int32_t>(SelectionMask(h)));
  const Status status = StoreLayoutVariables(h, windowId);
  // Storing the variables may leave the old header and window addresses stale, so both are found
  // again before the flags are added. The window may also be gone by then; the drag action is
  // cleared regardless.
  h = HeaderOf(block);
  w = FindWindowRecord(windowId, h);
  if (w != nullptr) AddWindowFlags(w, flags);
  SetDragAction(h, 0);
  return status;
}

// --- zoom ---------------------------------------------------------------------------

void ReleaseZoom(FrameworkBlock block, int32_t windowId, int32_t subplot, int32_t action,
                 bool shift) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(windowId, h);
  uint8_t* source = SubplotOf(w, subplot);
  const bool in = ZoomsIn(action, shift);
  const uint32_t mask = ManipulatedSubplots(h, source, subplot);
  // The pressed subplot first, so that its sync group follows it.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < kSubplotCapacity; ++i) {
      // Pass 0 lets through only the pressed subplot, pass 1 only the others. With mask 0b1011 and
      // subplot 1 the order is 1, 0, 3.
      if (!(mask & (1u << i)) || (pass == 0) != (i == subplot)) continue;
      uint8_t* sp = SubplotOf(w, i);
      // The corners are read afresh for each subplot because the two calls below shift them in
      // place from the pressed subplot to this one; shifting shared variables would add the
      // offsets up.
      double x0 = DragRect(h, 0), y0 = DragRect(h, 1), x1 = DragRect(h, 2), y1 = DragRect(h, 3);
      AddSubplotOffset(sp, source, &x0, &y0);
      AddSubplotOffset(sp, source, &x1, &y1);
      if (IsZoomX(action)) {
        if (in) {
          ZoomInX(sp, x0, x1);
        } else {
          // Zooming out needs a single point. It is corner 0, which ManipulationDrag keeps at the
          // pointer for this case, while zooming in uses both corners.
          ZoomOutX(sp, x0);
        }
      } else if (in) {
        ZoomIn(sp, x0, x1, y0, y1);
      } else {
        ZoomOut(sp, x0, y0);
      }
      if (i == subplot) PropagateScaleSync(h, windowId, subplot);
    }
  }
}

// --- camera -------------------------------------------------------------------------

// Applies one camera drag step; false when the plotting area is empty (no
// camera change then: the displacements would be divided by zero).
bool CameraStep(FrameworkHeader* h, uint8_t* sp, int32_t action, bool shift, double x, double y) {
  // For most actions slots 0 and 1 hold the pointer of the previous step, so each call applies
  // only the movement since then. For kActionDollyForward they hold the camera distance at the
  // press and the last radius from the area's center, as set by ManipulationPress.
  const double x0 = DragRect(h, 0), y0 = DragRect(h, 1);
  const double width = std::fabs(Area(sp, 1) - Area(sp, 0));
  const double height = std::fabs(Area(sp, 3) - Area(sp, 2));
  if (!(width > 0 || height > 0)) return false;
  const bool upward = ReadField(sp, kSpUnitBottom) >= 0;
  double dx = (x - x0) * M_PI / 2, dy = (y - y0) * M_PI / 2;
  if (upward) dy = -dy;
  ScaleByPlotAreaHalfExtent(sp, &dx, &dy);
  const double cx = 0.5 * (Area(sp, 0) + Area(sp, 1)), cy = 0.5 * (Area(sp, 2) + Area(sp, 3));
  switch (action) {
    case kActionOrbit: CameraOrbit(sp, -dx, dy); break;
    case kActionPanTilt: {
      const double angle = GetCameraViewAngle(sp);
      // The pan is divided by the view angle, so the same pointer movement pans less under a wide
      // angle than under a narrow one. The test above keeps a zero angle out of the division.
      if (angle > 0) CameraPan(sp, 0.06 * dx / angle, -0.06 * dy / angle);
      break;
    }
    case kActionRoll:
      // The roll is the angle the pointer swept around the area's center since the last step.
      // Going from straight right of the center to straight below or above it gives a quarter
      // turn, whatever the radius.
      CameraRoll(sp, std::atan2(y - cy, x - cx) - std::atan2(y0 - cy, x0 - cx));
      break;
    case kActionDollyLateral: CameraDolly(sp, false, x0 - x, upward ? y - y0 : y0 - y, 0); break;
    case kActionDollyForward: {
      const double r = std::hypot(x - cx, y - cy);
      const double distance = CameraDistance(sp), diagonal = std::hypot(width, height);
      // The distance is a divisor below, so a zero, infinite or NaN distance skips the dolly. The
      // diagonal cannot be zero here, as the empty area was turned away at the top.
      if (std::isfinite(distance) && distance > 0) {
        // The change of radius is scaled by the distance at the press (x0) over the present
        // distance. With r 60, y0 50, x0 4, factor 1, distance 2 and diagonal 100, dz is 10 * 2 *
        // 4 / (2 * 100) = 0.4.
        const double dz = (r - y0) * 2 * x0 * ReadField(sp, kSpXFactor) / (distance * diagonal);
        CameraDolly(sp, shift, 0, 0, dz);
      }
      // Only the radius advances. Falling through to the common store below would overwrite the
      // press distance in slot 0 with a pointer coordinate.
      SetDragRect(h, 1, r);
      return true;
    }
    default: break;
  }
  SetDragRect(h, 0, x);
  SetDragRect(h, 1, y);
  return true;
}

// --- select, move, resize -----------------------------------------------------------

// Which edges of one axis follow the pointer in a free-layout move or
// resize.
struct SnapEdges {
  bool low;        // the low edge e0 follows, else the high edge e1
  bool move;       // a move: the other edge follows too
  bool ascending;  // pixels grow from e0 to e1 on this axis
};

// One axis of a free-layout move or resize: the new edges of [e0, e1] for
// the pointer p (last applied pointer last), grid g. Returns the applied
// pointer.
double SnapAxis(double* e0, double* e1, double p, double last, double g, const SnapEdges& edges) {
  const bool move = edges.move, ascending = edges.ascending;
  double applied = p;
  if (edges.low) {
    // Rounds the edge, not the pointer, to a multiple of g, then expresses the result as a
    // pointer. With e0 10, g 8, last 100 and p 105, the edge would be 15, rounds to 16, and
    // applied becomes 106. Since the caller stores 106 as the next `last`, the movement lost or
    // gained by rounding is made up in later steps.
    applied = g * std::floor((*e0 + p - last) / g + 0.5) + last - *e0;
    if (!move) {
      const double edge = *e0 + applied - last;
      // A resize stops one grid step short of the opposite edge, so the subplot can neither
      // collapse nor turn over. The comparison flips with the axis direction because on a
      // descending axis e0 is the larger pixel value.
      if (ascending ? edge > *e1 - g : edge < *e1 + g) applied = (ascending ? *e1 - g : *e1 + g) - *e0 + last;
    }
    *e0 += applied - last;
    if (move) *e1 += applied - last;
  } else {
    // For the high edge the signed size is rounded rather than the edge position, so e1 lands on
    // the grid only if e0 does. With e0 10, e1 50, g 8 and a pointer movement of 5, the size 45
    // rounds to 48 and e1 becomes 58.
    applied = last - (*e1 - *e0) + g * std::floor((*e1 - *e0 + p - last) / g + 0.5);
    const double edge = *e1 + applied - last;
    if (ascending ? edge < *e0 + g : edge > *e0 - g) applied = (ascending ? *e0 + g : *e0 - g) - *e1 + last;
    *e1 += applied - last;
  }
  return applied;
}

// A drag in a grid layout: the selected subplots move by whole cells to
// the cell under the pointer, clamped so that all of them stay in the grid.
Status DragGridSelection(FrameworkBlock block, int32_t windowId, bool copy, double x, double y) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(windowId, h);
  const int32_t rows = ReadField(w, kWinRows), columns = ReadField(w, kWinColumns);
  const int32_t pressed = DragSubplot(h);
  // The column count is a divisor below, and a negative pressed index would give a meaningless row
  // and column.
  if (columns < 1 || pressed < 0) return kOk;
  int32_t cell = SubplotAtPoint(w, x, y, true);
  // Outside the cells the pressed cell stands in, which makes both displacements zero and so
  // brings the target back to the pressed cell.
  if (cell < 0) cell = pressed;
  // The displacement is counted from the cell of the press, not from the last target: this
  // function changes neither the drag subplot nor the selection mask of the header.
  // MoveGridSubplots therefore receives the mask of the press with the total displacement.
  int32_t dc = cell % columns - pressed % columns, dr = cell / columns - pressed / columns;
  const uint32_t mask = SelectionMask(h);
  // Each clamp only brings dc or dr closer to zero, so a later subplot cannot undo the limit set
  // by an earlier one. In 3 columns, with 3 and 4 selected, 4 pressed and the pointer in cell 0,
  // dc and dr start at -1; subplot 3 sits in column 0 and makes dc 0, so the target is 4 - 3 + 0 =
  // 1.
  for (int32_t i = 0; i < rows * columns && i < kSubplotCapacity; ++i) {
    if (!(mask & (1u << i))) continue;
    const int32_t r = i / columns, c = i % columns;
    if (c + dc < 0) dc = -c;
    if (c + dc >= columns) dc = columns - 1 - c;
    if (r + dr < 0) dr = -r;
    if (r + dr >= rows) dr = rows - 1 - r;
  }
  const int32_t target = pressed + dr * columns + dc;
  const int32_t previous = ReadHeader(h, kHdrGridDragTarget);
  // While the target stays the same nothing is moved in the grid; only the offset from the drag
  // origin is recorded and a repaint requested. Slots 2 and 3 take the pointer so that
  // DragSelection can skip a repeated position.
  if (target == previous) {
    SetDragRect(h, 2, x);
    SetDragRect(h, 3, y);
    if (x != DragRect(h, 0) || y != DragRect(h, 1)) {
      WriteHeader(h, kHdrGridDragShown, 1);
      WriteHeader(h, kHdrGridDragOffset[0], x - DragRect(h, 0));
      WriteHeader(h, kHdrGridDragOffset[1], y - DragRect(h, 1));
    }
    AddWindowFlags(w, kUpdateRepaint);
    return kOk;
  }
  double before[4] = {0, 0, 0, 0};
  // The viewport of the old target must be read before the move and the new layout, since it is
  // compared with the new one below. On the first step after a press there is no old target (-1).
  if (previous >= 0) GetSubplotViewport(SubplotOf(w, previous), &before[0], &before[1], &before[2], &before[3]);
  uint32_t shifted = 0;
  for (int32_t i = 0; i < kSubplotCapacity; ++i) {
    // The clamping above keeps the shifted bits inside the grid. Moving 0b011 by one row of 3
    // columns gives 0b011000.
    if (mask & (1u << i)) shifted |= 1u << (i + dr * columns + dc);
  }
  WriteField(w, kWinSelection, static_cast<int32_t>(shifted));
  const Status moved = MoveGridSubplots(block, windowId, mask, dc, dr, copy);
  h = HeaderOf(block);
  w = FindWindowRecord(windowId, h);
  if (w == nullptr) return kKxNonexistentInstance;
  // Written again because the record was looked up anew after the move and need not hold the value
  // stored before it.
  WriteField(w, kWinSelection, static_cast<int32_t>(shifted));
  // The window is laid out and drawn after a failed move as well: the move
  // may have rearranged the subplots before its failure.
  LayoutSubplots(h, windowId);
  (void)Services().redrawSubplotsNow(block, windowId);  // its handlers report their own errors
  h = HeaderOf(block);
  w = FindWindowRecord(windowId, h);
  if (w == nullptr) return kKxNonexistentInstance;
  if (previous >= 0) {
    double after[4];
    GetSubplotViewport(SubplotOf(w, target), &after[0], &after[1], &after[2], &after[3]);
    // The drag origin travels with the subplot, so that later offsets are measured from its new
    // cell. If the low x edge goes from 0 to 200, an origin of 50 becomes 250 and a pointer at 260
    // gives an offset of 10.
    SetDragRect(h, 0, DragRect(h, 0) + after[0] - before[0]);
    SetDragRect(h, 1, DragRect(h, 1) + after[2] - before[2]);
  }
  WriteHeader(h, kHdrGridDragTarget, target);
  WriteHeader(h, kHdrGridDragShown, 0);
  AddWindowFlags(w, kUpdateEvent);
  return moved;
}

// Slots 2 and 3 hold the last applied pointer, and a move to the same position ends here without a
// repaint. A grid layout goes on to DragGridSelection, where shift means copy; a free layout moves
// or resizes the selected viewports directly.
Status DragSelection(FrameworkBlock block, int32_t windowId, bool shift, double x, double y) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(windowId, h);
  if ((ReadField(w, kWinUiOptions) & 0x4) || (x == DragRect(h, 2) && y == DragRect(h, 3)))
    return kOk;
  WriteHeader(h, kHdrGridDragShown, 0);
  if (!ReadField(w, kWinFreeLayout)) return DragGridSelection(block, windowId, shift, x, y);
  const int32_t corner = ReadHeader(h, kHdrResizeCorner);
  const DrawingFunctionTable& table = Table(h);
  // A spacing of zero or less is replaced by 1, since SnapAxis divides by it; the edges then round
  // to whole units.
  const double g = table.spacingX > 0 ? table.spacingX : 1, gy = table.spacingY > 0 ? table.spacingY : 1;
  const double px = DragRect(h, 2), py = DragRect(h, 3);
  double ax = x, ay = y;
  const uint32_t mask = SelectionMask(h);
  for (int32_t i = 0; i < kSubplotCapacity; ++i) {
    if (!(mask & (1u << i))) continue;
    uint8_t* sp = SubplotOf(w, i);
    double x0, x1, y0, y1;
    GetSubplotViewport(sp, &x0, &x1, &y0, &y1);
    const bool ascending = IsViewportYAscending(sp);
    // Corner 0 is a move, in which the low edges lead and the high ones follow. Codes 1 to 4 come
    // from HitSubplotResizeHandle: 1 and 3 lie on the low x edge, 1 and 2 on the low y edge.
    const bool lowX = corner == 0 || corner == 1 || corner == 3;
    const bool lowY = corner == 0 || corner == 1 || corner == 2;
    ax = SnapAxis(&x0, &x1, x, px, g, {.low = lowX, .move = corner == 0, .ascending = true});
    ay = SnapAxis(&y0, &y1, y, py, gy, {.low = lowY, .move = corner == 0, .ascending = ascending});
    SetSubplotViewport(sp, x0, x1, y0, y1);
  }
  // The applied pointer is stored instead of the real one, which is what lets SnapAxis make up its
  // rounding on the next step.
  SetDragRect(h, 2, ax);
  SetDragRect(h, 3, ay);
  if (corner > 0) return Services().refreshWindowDrawing(block, windowId);
  MarkRepaint(block, windowId, kUpdateRepaint);
  return kOk;
}

// Updates the selection, copies it to the header for the whole drag, and opens the undo scope that
// ManipulationRelease abandons if a grid drag moved nothing. The steps after the scope look up the
// header and window again, because the calls between may have changed them.
Status PressSelection(FrameworkBlock block, int32_t windowId, int32_t subplot, bool shift, double x,
                      double y) {
  const FrameworkServices& s = Services();
  FrameworkHeader* h = HeaderOf(block);
  SetSubplotSelected(h, windowId, subplot, shift);
  uint8_t* w = FindWindowRecord(windowId, h);
  SetSelectionMask(h, static_cast<uint32_t>(ReadField(w, kWinSelection)));
  // The -1 marks that no grid step has run yet; DragGridSelection and ManipulationRelease both
  // test for it.
  WriteHeader(h, kHdrGridDragTarget, -1);
  WriteHeader(h, kHdrGridDragShown, 0);
  for (int k = 0; k < 4; ++k) SetDragRect(h, k, k % 2 == 0 ? x : y);
  if (Status stored = StoreLayoutVariables(h, windowId)) return Refused(HeaderOf(block), stored);
  Status status = OpenUndoScope(InteractionUndoScope(block, windowId));
  if (status != 0) return Refused(HeaderOf(block));
  h = HeaderOf(block);
  w = FindWindowRecord(windowId, h);
  if (w == nullptr) return kKxNonexistentInstance;
  if (ReadField(w, kWinFreeLayout)) {
    // Raising the selected subplots can change their indices. The pressed one is followed through
    // `tracked` and the selection is read back from the window; with the old values the drag would
    // act on other subplots. The layout variables are then stored a second time for the new order.
    int32_t tracked = DragSubplot(h);
    RaiseSelectedSubplots(h, windowId, &tracked);
    SetDragSubplot(h, tracked);
    SetSelectionMask(h, static_cast<uint32_t>(ReadField(w, kWinSelection)));
    const Status stored = StoreLayoutVariables(h, windowId);
    status = s.refreshWindowDrawing(block, windowId);
    // An error of the refresh takes precedence over one from storing the variables.
    if (status == 0) status = stored;
  } else {
    AddWindowFlags(w, kUpdateRepaint);
  }
  // Only the answer changes here: the selection and the undo scope of the press stay in place.
  if (shift || s.isScriptApplication(block, windowId)) return kCtlEventNotUsed;
  return status;
}

}  // namespace

// --- operations of their own -------------------------------------------------------------

void SetSubplotSelected(FrameworkHeader* h, int32_t windowId, int32_t subplot, bool toggle) {
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr) return;
  const int32_t n = ReadField(w, kWinRows) * ReadField(w, kWinColumns);
  if (subplot < 0 || subplot >= n || subplot >= kSubplotCapacity) return;
  uint32_t selection = static_cast<uint32_t>(ReadField(w, kWinSelection));
  const uint32_t bit = 1u << subplot;
  // Without toggle, pressing a subplot that is already selected keeps the whole selection, so that
  // several can be dragged together. From 0b0110, subplot 2 leaves it as it is and subplot 0 makes
  // it 0b0001; with toggle, subplot 2 gives 0b0010.
  if (toggle) {
    selection ^= bit;
  } else if (!(selection & bit)) {
    selection = bit;
  }
  WriteField(w, kWinSelection, static_cast<int32_t>(selection));
  AddWindowFlags(w, kUpdateEvent);
}

// Only selected subplots have handles. The search runs from the highest index down, so where
// handles overlap the highest index wins. A handle reaches 3 pixels to each side of its corner,
// limits included, and both outputs are left untouched when nothing is hit.
bool HitSubplotResizeHandle(uint8_t* window, int32_t* corner, double x, double y,
                            int32_t* subplot) {
  const uint32_t selection = static_cast<uint32_t>(ReadField(window, kWinSelection));
  for (int32_t i = kSubplotCapacity - 1; i >= 0; --i) {
    if (!(selection & (1u << i))) continue;
    double x0, x1, y0, y1;
    GetSubplotViewport(SubplotOf(window, i), &x0, &x1, &y0, &y1);
    const double cx[4] = {x0, x1, x0, x1}, cy[4] = {y0, y0, y1, y1};
    for (int k = 0; k < 4; ++k) {
      if (std::fabs(x - cx[k]) <= 3 && std::fabs(y - cy[k]) <= 3) {
        *corner = k + 1;
        *subplot = i;
        return true;
      }
    }
  }
  return false;
}

// True means only that the subplot has an overview and the mode is not selection; a point that
// misses it still gives true, with part 0. Callers must look at the part too. It is a bit set: 1
// and 2 are the x edges, 4 and 8 the y edges, and 3 or 12 stands for the whole extent of that
// axis.
bool HitScaleOverview(FrameworkHeader* h, const uint8_t* sp, int32_t* part, double x, double y) {
  double rect[4];
  if (ManipulationMode(h) == kActionSelect || !GetScaleOverview(sp, rect)) return false;
  const double xs[2] = {rect[0], rect[1]}, ys[2] = {rect[2], rect[3]};
  double px[2], py[2];
  TransformPointsToPixels(sp, xs, ys, nullptr, 2, px, py, nullptr);
  const double t = Table(h).hitTolerance;
  // The first edge is tested first, so it wins when the box is so narrow that both edges are
  // within the tolerance.
  int32_t hbits = std::fabs(x - px[0]) < t ? 1 : std::fabs(x - px[1]) < t ? 2 : 0;
  if ((x - px[1]) * (x - px[0]) <= 0) {
    if (hbits == 0) {
      hbits = 3;
    } else if ((x - (3 * px[0] + px[1]) / 4) * (x - (3 * px[1] + px[0]) / 4) <= 0) {
      hbits = 3;
    }
  }
  int32_t result = hbits;
  if (std::fabs(y - py[0]) < t) {
    result = hbits | 4;
  } else if (std::fabs(y - py[1]) < t) {
    result = hbits | 8;
  }
  if ((y - py[1]) * (y - py[0]) <= 0) {
    if (hbits == 0) {
      result = 12;
    } else if ((y - (3 * py[0] + py[1]) / 4) * (y - (3 * py[1] + py[0]) / 4) <= 0) {
      result = hbits | 12;
    }
  }
  const bool emptyX = rect[0] == rect[1], emptyY = rect[2] == rect[3];
  // An axis whose overview range is empty offers nothing to grab, so its bits are dropped and the
  // other axis alone decides.
  if (emptyX) result &= ~3;
  if (emptyY) result &= ~12;
  // With both axes in use the point must hit in both. An edge of one axis combined with the body
  // of the other is reduced to the edge: 3 | 4 becomes 4 and 12 | 1 becomes 1. Corners such as 1 |
  // 4 and the full body 15 stay whole.
  if (!emptyX && !emptyY) {
    if (!(result & 3) || !(result & 12)) {
      result = 0;
    } else if (result == (3 | 4) || result == (3 | 8)) {
      result &= 12;
    } else if (result == (12 | 1) || result == (12 | 2)) {
      result &= 3;
    }
  }
  if (part != nullptr) *part = result;
  return true;
}

// Followers must match in both mode and group; the same group number under another mode is not a
// match. The pressed subplot is the source and must already carry its new scale, so callers run
// this after changing it.
void PropagateScaleSync(FrameworkHeader* h, int32_t windowId, int32_t subplot) {
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr) return;
  const uint8_t* sp = SubplotOf(w, subplot);
  const int32_t mode = ReadField(sp, kSpSyncMode), group = ReadField(sp, kSpSyncGroup);
  if (mode == kSyncNone) return;
  for (int32_t i = 0; i < kSubplotCapacity; ++i) {
    const uint8_t* other = SubplotOf(w, i);
    if (i != subplot && ReadField(other, kSpSyncMode) == mode &&
        ReadField(other, kSpSyncGroup) == group) {
      SyncSubplotScale(h, windowId, subplot, i, mode);
    }
  }
}

// --- press, drag, release of the built-in actions -----------------------------------------

Status ManipulationPress(FrameworkBlock block, int32_t windowId, int32_t subplot, int32_t action,
                         bool shift, double x, double y) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* sp = SubplotOf(FindWindowRecord(windowId, h), subplot);
  if (action == kActionSelect) return PressSelection(block, windowId, subplot, shift, x, y);
  const int32_t flags = ScaleFlagsOf(sp);
  // The scale tests come before the undo scope is opened, so a press refused here leaves no scope
  // behind. Flag 0x40 bars only the zoom along x, while 0x200 bars both kinds.
  if (IsZoom(action) && ((flags & 0x200) || !CanZoomXY(sp, ZoomsIn(action, shift)))) return Refused(h);
  if (IsZoomX(action) && ((flags & 0x240) || !CanZoomX(sp, ZoomsIn(action, shift)))) return Refused(h);
  const Status status = OpenUndoScope(InteractionUndoScope(block, windowId));
  h = HeaderOf(block);
  if (status != 0) return Refused(h);
  // Both corners start at the pressed point, so a release without any drag hands the zoom an empty
  // rectangle.
  for (int k = 0; k < 4; ++k) SetDragRect(h, k, k % 2 == 0 ? x : y);
  WriteHeader(h, kHdrDragRectanglePending, 0);
  if (action == kActionDollyForward) {
    sp = SubplotOf(FindWindowRecord(windowId, h), subplot);
    // This action needs no pointer position: slot 0 takes the camera distance and slot 1 the
    // pointer's radius from the area's center, the pair CameraStep expects. The subplot is looked
    // up again because opening the scope may have made the earlier address stale.
    SetDragRect(h, 0, CameraDistance(sp));
    SetDragRect(h, 1, std::hypot(x - 0.5 * (Area(sp, 0) + Area(sp, 1)),
                                 y - 0.5 * (Area(sp, 2) + Area(sp, 3))));
  }
  return kOk;
}

Status LegendDrag(FrameworkBlock block, int32_t windowId, double x, double y) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = nullptr;
  uint8_t* sp = nullptr;
  if (!LookUpRecords(block, windowId, DragSubplot(h), &w, &sp)) return kKxNonexistentInstance;
  const uint8_t* ec = HeaderEventContext(h);
  // The position is computed from the values of the press, not from the previous step, so no error
  // builds up. With a start of 40, a press at 100 and the pointer at 130, the new left is 70.
  const double left = ReadField(ec, kEcX0) + x - ReadField(ec, kEcPressPixelX);
  const double top = ReadField(ec, kEcY0) + y - ReadField(ec, kEcPressPixelY);
  bool changed =
      left != ReadField(sp, kSpLegendPosition[0]) || top != ReadField(sp, kSpLegendPosition[1]);
  WriteField(sp, kSpLegendPosition[0], left);
  WriteField(sp, kSpLegendPosition[1], top);
  const double cx = x + ReadField(ec, kEcDx), cy = y + ReadField(ec, kEcDy);
  int32_t bits = 0;
  if (cx < 0.5 * (Area(sp, 0) + Area(sp, 1))) bits |= kOptLegendCornerA;
  // Comparing with the direction of the area makes the bit independent of how y runs: it is set
  // when the point is in the half next to edge 3. For edges 300 and 100, y 150 sets it; for edges
  // 100 and 300, y 250 does.
  if ((cy < 0.5 * (Area(sp, 2) + Area(sp, 3))) != (Area(sp, 2) < Area(sp, 3))) bits |= kOptLegendCornerB;
  const int32_t before = ReadField(sp, kSpOptions);
  SetSubplotOptions(sp, bits, kOptLegendCornerA | kOptLegendCornerB);
  changed = changed || before != ReadField(sp, kSpOptions);
  if (changed) AddWindowFlags(w, kUpdateRepaint);
  return kOk;
}

// Each branch keeps its own state in the drag rectangle. Zooming in only stretches the rectangle
// and leaves the scale to ManipulationRelease, while the overview, scale drag and camera branches
// change the subplot at every step and redraw.
Status ManipulationDrag(FrameworkBlock block, int32_t windowId, int32_t action, bool shift,
                        double x, double y) {
  FrameworkHeader* h = HeaderOf(block);
  const int32_t subplot = DragSubplot(h);
  uint8_t* w = nullptr;
  uint8_t* sp = nullptr;
  if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
  if (action == kActionSelect) return DragSelection(block, windowId, shift, x, y);
  if (action == kActionOverview) {
    // The flags must equal kEcfOverview exactly; any further bit makes the step do nothing. The
    // part to drag is taken from the record's kEcIx field.
    if (EcFlags(HeaderEventContext(h)) != kEcfOverview) return kOk;
    double lastX = DragRect(h, 0), lastY = DragRect(h, 1);
    DragScaleOverview(sp, &lastX, &lastY, ReadField(HeaderEventContext(h), kEcIx), x, y,
                      Table(h).hitTolerance);
    SetDragRect(h, 0, lastX);
    SetDragRect(h, 1, lastY);
    PropagateScaleSync(h, windowId, subplot);
    return Services().refreshWindowDrawing(block, windowId);
  }
  // The press made the same test, but the flags may have changed since then, so it is repeated
  // here and at the release.
  if (IsZoomX(action) && (ScaleFlagsOf(sp) & 0x240)) {
    SetDragSubplot(h, -1);
    return kCtlEventNotUsed;
  }
  if (IsZoom(action) || IsZoomX(action)) {
    // No rectangle is drawn for these cases; corner 0 follows the pointer instead, and ReleaseZoom
    // zooms out around it. For a zoom along x its y value stays as it was, since only x is used.
    if (ReadField(sp, kSp3D) || !ZoomsIn(action, shift)) {
      SetDragRect(h, 0, x);
      if (IsZoom(action)) SetDragRect(h, 1, y);
      return kOk;
    }
    ClampToViewport(sp, &x, &y);
    WriteHeader(h, kHdrDragRectanglePending, 1);
    SetDragRect(h, 2, x);
    if (IsZoomX(action)) {
      SetDragRect(h, 1, 0);
      SetDragRect(h, 3, 0);
    } else {
      SetDragRect(h, 3, y);
    }
    AddWindowFlags(w, kUpdateRepaint);
    return kOk;
  }
  if (IsDrag(action)) {
    ClampToViewport(sp, &x, &y);
    // The displacement is taken from the last step, as corner 0 moves on to the clamped pointer
    // after each one. Storing the unclamped pointer would lose movement when it comes back into
    // the viewport.
    const double dx = x - DragRect(h, 0), dy = y - DragRect(h, 1);
    const uint32_t mask = ManipulatedSubplots(h, sp, subplot);
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t i = 0; i < kSubplotCapacity; ++i) {
        if (!(mask & (1u << i)) || (pass == 0) != (i == subplot)) continue;
        uint8_t* target = SubplotOf(w, i);
        if (XOnlyDrag(action, shift)) {
          DragScaleX(target, dx);
        } else {
          DragScale(target, dx, dy);
        }
        if (i == subplot) PropagateScaleSync(h, windowId, subplot);
      }
    }
    SetDragRect(h, 0, x);
    SetDragRect(h, 1, y);
    return Services().refreshWindowDrawing(block, windowId);
  }
  if (!CameraStep(h, sp, action, shift, x, y)) return kOk;
  return Services().refreshWindowDrawing(block, windowId);
}

// Zooms are carried out here; scale and camera drags already took effect step by step, so only
// their layout is stored and the windows flagged. The overview branch just clears the action.
Status ManipulationRelease(FrameworkBlock block, int32_t windowId, int32_t subplot, int32_t action,
                           bool shift) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = nullptr;
  uint8_t* sp = nullptr;
  if (!LookUpRecords(block, windowId, subplot, &w, &sp)) return kKxNonexistentInstance;
  if (action == kActionOverview) {
    SetDragAction(h, 0);
    return kOk;
  }
  if (action == kActionSelect) {
    WriteHeader(h, kHdrGridDragShown, 0);
    Status status = kOk;
    if (!ReadField(w, kWinFreeLayout) && ReadHeader(h, kHdrGridDragTarget) == -1) {
      // A press that moved nothing leaves no level; the press opened it,
      // so only levels gone meanwhile (a reset) could refuse the drop.
      (void)AbandonUndoScope(InteractionUndoScope(block, windowId));
    } else {
      status = StoreLayoutVariables(h, windowId);
    }
    MarkRepaint(block, windowId, kUpdateRepaint);
    // The header is fetched again because storing the variables or abandoning the scope may have
    // made `h` stale.
    SetDragAction(HeaderOf(block), 0);
    return status;
  }
  if (IsZoom(action) || IsZoomX(action)) {
    if (IsZoomX(action) && (ScaleFlagsOf(sp) & 0x240)) return kCtlEventNotUsed;
    ReleaseZoom(block, windowId, subplot, action, shift);
    (void)Services().refreshWindowDrawing(block, windowId);  // its handlers report their own errors
    // The refresh can run handlers, so `w` and `sp` must not be used after it; FinishLayoutChange
    // looks the window up for itself and accepts that it may be gone.
    return FinishLayoutChange(block, windowId,
                              IsZoomX(action) ? kUpdateRepaint : kUpdateRepaint | kUpdateEvent);
  }
  return FinishLayoutChange(block, windowId, kUpdateRepaint | kUpdateEvent);
}

}  // namespace kx
