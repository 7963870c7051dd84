// The figure interaction's entry points: what the shell's view calls for
// the mouse of a figure window (press, drag, release, hover, wheel, double
// click, context selection, cursor), the hit test of a subplot's display
// list and the drag tracking of the pressed element.
//
// Operations take the block's handle (handlers may move the block)
// and the window id, return 0 or a status (kCtlDeclined a handler declined, kKxNonexistentInstance
// no such window, kCtlEventNotUsed the event was not used, kCtlNotNow a script runs or a
// text field has the focus, kCtlMoveDropped a move came too soon), and look the
// window and subplot records up again after every handler call. Control
// records (66 .. 72) are hit and tracked by control_press.h.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"

namespace kx {

// --- press, drag, release --------------------------------------------------------

Status FigureMouseDown(FrameworkBlock block, int32_t windowId, bool shift, double x, double y);
Status FigureMouseDrag(FrameworkBlock block, int32_t windowId, bool shift, double x, double y);
Status FigureMouseUp(FrameworkBlock block, int32_t windowId, bool shift);
int32_t ResolveManipulationAction(FrameworkHeader* h, uint8_t* sp, int32_t subplot, bool shift,
                                  int32_t windowId, double x, double y);

// --- hover, wheel, double click, context, cursor ---------------------------------

Status LeaveHoveredSubplot(FrameworkBlock block, int32_t windowId, bool refresh,
                           bool* refreshNeeded);
Status FigureMouseHover(FrameworkBlock block, int32_t windowId, bool shift, double x, double y);
Status FigureMouseWheel(FrameworkBlock block, int32_t windowId, bool shift, double x, double y,
                        double wheelX, double wheelY);
Status FigureDoubleClick(FrameworkBlock block, int32_t windowId, bool shift, double x, double y);
void FigureContextSelect(FrameworkBlock block, int32_t windowId, double x, double y);
int32_t GetFigureCursorKind(FrameworkHeader* h, int32_t windowId, bool shift, double x, double y);
// The hint a move to the point shows in a built-in mode (zoom, drag,
// select), found without running anything; "" where it shows none.
const char* FigureModeHint(FrameworkHeader* h, int32_t windowId, bool shift, double x, double y);

// --- built-in manipulation helpers ------------------------------------------------

void SetSubplotSelected(FrameworkHeader* h, int32_t windowId, int32_t subplot, bool toggle);
bool HitSubplotResizeHandle(uint8_t* window, int32_t* corner, double x, double y,
                            int32_t* subplot);
bool HitScaleOverview(FrameworkHeader* h, const uint8_t* sp, int32_t* part, double x, double y);
void PropagateScaleSync(FrameworkHeader* h, int32_t windowId, int32_t subplot);
// Rebuilds a grid layout from the layout variables of the press so that
// the masked subplots appear shifted by whole cells (copy: they also stay).
Status MoveGridSubplots(FrameworkBlock block, int32_t windowId, uint32_t mask, int32_t dc,
                        int32_t dr, bool copy);
// The source cell of every cell of such a move.
void GridMoveSources(int32_t rows, int32_t columns, uint32_t mask, int32_t dc, int32_t dr,
                     bool copy, int32_t* sources);

// The subplot whose plotting area (or, with useRectangle, whose rectangle)
// contains the point, highest index first; -1 none.
int32_t SubplotAtPoint(uint8_t* window, double x, double y, bool useRectangle);

// --- hit test and drag tracking --------------------------------------------------

// A pixel tested against a subplot's section of the display list.
struct HitProbe {
  int32_t windowId = 0;
  int32_t subplot = 0;
  uint8_t* sp = nullptr;  // the subplot's record
  double x = 0;
  double y = 0;
  bool shift = false;    // the shift key is down
  bool press = false;    // a button press: the control under it takes it
};

// ec: an EventContext record (the header's or a local one of
// kEventContextBytes bytes). Hits count within the installed drawing
// table's tolerance. False without a committed list or section.
bool HitTestDisplayList(FrameworkHeader* h, const HitProbe& probe, bool* handled, uint8_t* ec);

void UpdateDragContext(bool* moved, FrameworkHeader* h, int32_t windowId, int32_t subplot,
                       uint8_t* sp, bool shift, uint8_t* ec, double x, double y);
void PlaneSensorPoint(const double u[3], const double v[3], double x, double y, const uint8_t* sp,
                      uint8_t* ec);
void SphereSensorPoint(double x, double y, const double centre[3], const uint8_t* sp,
                       uint8_t* ec);
void IntersectRaySphere(double* azimuth, double* elevation, const double a[3], const double d[3],
                        double r);
void SolvePlaneCoordinates(const double b[3], const double w[3], const double u[3],
                           const double v[3], double* t0, double* t1);

}  // namespace kx
