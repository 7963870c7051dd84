// What the mouse road, the shell's figure menus and kxguicmd call: zoom
// and drag of a subplot's scale, the scale overview, the display options
// of a window and its selected subplots, and the named GUI commands. The
// 3-D camera motions are declared beside the camera
// (camera_transform.h), included here.
//
// Pixel arguments are window pixels. Windows are named by id; an unknown
// id makes a function do nothing (false, 0 where it returns a value). To
// mark a window is to add bits to its update flags.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/camera_transform.h"

namespace kx {

// --- zoom and drag ---------------------------------------------------------------------

bool CanZoomXY(uint8_t* sp, bool zoomIn);
bool CanZoomX(uint8_t* sp, bool zoomIn);
void ZoomIn(uint8_t* sp, double x0, double x1, double y0, double y1);
void ZoomInX(uint8_t* sp, double x0, double x1);
void ZoomOut(uint8_t* sp, double x, double y);
void ZoomOutX(uint8_t* sp, double x);
void DragScale(uint8_t* sp, double dx, double dy);
void DragScaleX(uint8_t* sp, double dx);
bool ClampToViewport(const uint8_t* sp, double* x, double* y);
// edges: 1 x0, 2 x1, 4 y0, 8 y1 (15 the whole rectangle).
void DragScaleOverview(uint8_t* sp, double* lastX, double* lastY, int32_t edges, double x, double y,
                       double minimumSize);
// axes 1: x only; anything else both. A factor above 1 zooms in.
void ZoomSelectedSubplots(FrameworkHeader* h, int32_t id, double factor, int32_t axes);

// --- display options of the selected subplots -----------------------------------------

// Each out-pointer may be null.
void GetSelectedScaleFlags(FrameworkHeader* h, int32_t id, int32_t* common, int32_t* userMask,
                           int32_t* mixed);
void SetSelectedScaleFlags(FrameworkHeader* h, int32_t id, int32_t flags);
void GetSelectedFigureOptions(FrameworkHeader* h, int32_t id, int32_t* common,
                              int32_t* applicable, int32_t* mixed);
Status SetSelectedFigureOptions(FrameworkHeader* h, int32_t id, int32_t value, int32_t mask);
bool GetCenteredLabels(FrameworkHeader* h, int32_t id);
void SetCenteredLabels(FrameworkHeader* h, int32_t id, bool on);
bool IsSelectedScaleLocked(FrameworkHeader* h, int32_t id, bool* mixed);
bool CanLockSelectedScale(FrameworkHeader* h, int32_t id);
void ToggleSelectedScaleLock(FrameworkHeader* h, int32_t id);
bool IsSelectedOverviewLocked(FrameworkHeader* h, int32_t id, bool* mixed);
bool CanLockSelectedOverview(FrameworkHeader* h, int32_t id);
void ToggleSelectedOverviewLock(FrameworkHeader* h, int32_t id);
// The camera options as flags: 0x1 auto target, 0x2 auto view point, 0x4
// auto up vector, 0x8 perspective (OR over the selection); *mixed the
// bits that differ. True when a selected subplot is 3-D.
bool GetSelected3dOptions(FrameworkHeader* h, int32_t id, int32_t* options, int32_t* mixed);
void SetSelectedAutoTarget(FrameworkHeader* h, int32_t id, bool on);
void SetSelectedAutoViewPoint(FrameworkHeader* h, int32_t id, bool on);
void SetSelectedAutoUpVector(FrameworkHeader* h, int32_t id, bool on);
void SetSelectedPerspective(FrameworkHeader* h, int32_t id, bool on);
bool IsIdleProcessingOn(FrameworkHeader* h, int32_t id);
bool HasIdleHandler(FrameworkHeader* h, int32_t id);
void SetIdleProcessing(FrameworkHeader* h, int32_t id, bool on);
// The application text chosen by the letter, in the host encoding; it
// stays readable only until the next value is pushed (copy it at once).
// kKxUndefinedElement when the value is not text.
Status GetApplicationTextString(FrameworkHeader* h, int32_t id, char letter, const char** text,
                                int32_t* length);

// --- GUI commands ------------------------------------------------------------------------

// GuiCommand codes of the names; 0 when unknown.
int32_t LookupGuiCommand(const char* name, int32_t length);
// The code of "kx/sandbox". Run by the user (the shell's menu) it toggles
// the window's sandbox; application code may only switch it on.
constexpr int32_t kGuiCommandSandbox = 42;
bool IsGuiCommandEnabled(int32_t code, int32_t id, FrameworkHeader* h);
bool IsGuiCommandChecked(bool* mixed, FrameworkHeader* h, int32_t code, int32_t id);
// 0, or kErrNotSupported for a code that names no command.
Status ExecuteGuiCommand(int32_t code, FrameworkHeader* h, int32_t id);
bool InstanceHasApplication(FrameworkHeader* h, int32_t id);

}  // namespace kx
