// The subplot layout of a window: grid and free layouts with their springs,
// selection, the figure shown in each subplot and its handler positions,
// scale synchronisation between subplots, and the layout variables _pl,
// _ssync and _3d through which undo, redo and dumps keep the layout.
//
// Windows are named by id; an unknown id makes a function do nothing (or
// return kKxNonexistentInstance where stated). To mark a window is to add bits to its
// update flags. Subplots in use: rows x columns (columns 1 in free
// layout), at most 25.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/core/builtin_api.h"

namespace kx {

// SubplotSpring: six stiffnesses in 0..1 (x: left gap, width, right gap;
// y: gap at the y0 edge, height, gap at the y1 edge).
constexpr double kAbsoluteSpring[6] = {1, 1, 0, 1, 1, 0};
constexpr double kRelativeSpring[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};

int32_t SubplotsInUse(const uint8_t* window);

// --- layout ---------------------------------------------------------------------------

void SetGridLayout(FrameworkHeader* h, int32_t id, int32_t rows, int32_t columns);
Status SetGridLayoutWithUndo(FrameworkHeader* h, int32_t id, int32_t rows, int32_t columns);
Status SetFreeLayout(FrameworkHeader* h, int32_t id, bool absolute);
void MakeLayoutFree(FrameworkHeader* h, int32_t id);
void GetFreeLayoutMode(FrameworkHeader* h, int32_t id, bool* absolute, bool* relative);
void GetGridLayout(FrameworkHeader* h, int32_t id, int32_t* rows, int32_t* columns);
void LayoutSubplots(FrameworkHeader* h, int32_t id);
void ResizeWindowLayout(FrameworkHeader* h, int32_t id, double x0, double x1, double y0, double y1);
void SetWindowPlotSize(FrameworkHeader* h, int32_t id, double width, double height);
bool GetRequestedWindowSize(FrameworkHeader* h, int32_t id, double* width, double* height);
void GetSubplotsExtent(FrameworkHeader* h, int32_t id, double* x0, double* x1, double* y0,
                       double* y1);
// The bounds of the window's figure, as a copy takes them: the rectangle of
// the single selected subplot; without one, the union of all subplot
// rectangles in a free layout, else the window's layout rectangle. All 0
// for an unknown window.
void GetFigureExtent(int32_t id, FrameworkHeader* h, double* x0, double* x1, double* y0,
                     double* y1);

// The edges of a rectangle [a0, a1] inside a window [w0, w1] after the
// window becomes [n0, n0 + (w1 - w0) + delta], by the spring rule with the
// three stiffnesses of that axis.
void SpringEdges(double w0, double w1, double a0, double a1, const double stiffness[3],
                 double delta, double* new0, double* new1);

// --- selection -----------------------------------------------------------------------

// The subplots that selection commands act on: the selection mask, or the
// only subplot of a 1x1 layout.
uint32_t SelectedSubplotMask(const uint8_t* window);

int32_t GetSelectedSubplot(FrameworkHeader* h, int32_t id);
Status SelectAllSubplots(FrameworkHeader* h, int32_t id, bool select);
void RemoveSelectedSubplots(FrameworkHeader* h, int32_t id);
void RaiseSelectedSubplots(FrameworkHeader* h, int32_t id, int32_t* tracked);

// --- figures in subplots -------------------------------------------------------------

Status AssignFigureToSubplots(FrameworkHeader* h, int32_t id, int32_t row, int32_t column,
                              int32_t figure, bool force);
Status ResolveFigureHandlers(FrameworkHeader* h, uint8_t* sp, int32_t figure, int32_t id,
                             int32_t itemId);
bool FigureHasMouseHandlers(FrameworkHeader* h, int32_t id, int32_t figure);
bool HasFigureChoices(FrameworkHeader* h, int32_t id);
void ClearSubplotFigures(FrameworkHeader* h, int32_t id);
Status ChoosePlot(FrameworkHeader* h, int32_t id, int32_t figure);
int32_t GetSubplotFigure(FrameworkHeader* h, int32_t id, int32_t row, int32_t column);
bool GetSubplotFigureName(FrameworkHeader* h, int32_t id, int32_t row, int32_t column,
                          const char** name, int32_t* length);

// --- scale synchronisation -------------------------------------------------------------

void SetSubplotScaleSync(FrameworkHeader* h, int32_t id, int32_t index, int32_t group,
                         int32_t mode);
void SyncSubplotScale(FrameworkHeader* h, int32_t id, int32_t from, int32_t to, int32_t mode);
void CopySubplotScale(const uint8_t* source, uint8_t* target, bool x, bool y);
int32_t NextScaleSyncGroup(FrameworkHeader* h, int32_t id);
void SetSelectedScaleSync(FrameworkHeader* h, int32_t id, int32_t mode);
void SelectScaleSyncGroup(FrameworkHeader* h, int32_t id);
int32_t GetSelectedScaleSync(FrameworkHeader* h, int32_t id, int32_t* applicable, int32_t* mixed);
bool AnySelectedScaleSynced(FrameworkHeader* h, int32_t id);

// --- layout variables -------------------------------------------------------------------

// Stores _pl, _ssync and _3d at the current level. A value that cannot be
// made or does not fit the store keeps the previous one while the others
// are still stored; the first such failure is answered (e.g.
// kKxVariableTooLargeForUndo). A window without a state table stores none.
Status StoreLayoutVariables(FrameworkHeader* h, int32_t id);
// The camera rows of the 3-D subplots (the value of _3d): subplot index,
// auto flags, orthographic and automatic-aspect bytes, position, target,
// up vector, zoom factor, data aspect.
constexpr int32_t kCameraRowValues = 17;
Status PushCameraMatrix(InterpreterContext* ctx, uint8_t* window);
// One such row (its index already checked) into the subplot's camera.
void ApplyCameraRow(uint8_t* sp, const double* row);
// Rebuilds the layout from the variables; a variable that is missing or
// has another shape is skipped.
void RestoreLayoutFromVariables(FrameworkHeader* h, int32_t id);

// LayoutFlagsWord bits of _pl.
enum LayoutFlagsWord : int32_t {
  kPlLogX = 0x1,
  kPlGridX = 0x20,
  kPlLogY = 0x40,
  kPlDbY = 0x80,
  kPlGridY = 0x800,
  kPlEqual = 0x1000,
  kPlBasicGrid = 0x2000,
  kPlFullGrid = 0x4000,
  kPlNoFrame = 0x8000,
  kPlNoLabel = 0x10000,
  kPlSelected = 0x20000,
  kPlLegend = 0x40000,
  kPlNoMargin = 0x80000,
  kPlLegendCornerA = 0x100000,
  kPlLegendCornerB = 0x200000,
  kPlUnit = 0x400000,
  kPlOverview = 0x800000,
  kPlMath = 0x1000000,
};

// The LayoutFlagsWord of a subplot (the selection bit when selected).
int32_t SubplotLayoutFlags(const uint8_t* sp, bool selected);

}  // namespace kx
