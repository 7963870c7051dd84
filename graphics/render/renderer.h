// The display-list renderer: one subplot's section of a window's display
// list drawn through a DrawingFunctionTable (margins from the figure fonts,
// background, grids, frame, the plot records, texts, legend, ticks and
// title), the painting of a window's sections one after another, and the
// lookup of a section's subplot marker.
//
// Never allocates: pixel coordinates and image bitmaps go to the scratch
// area the caller lends (the free space of the display-list heap). Every
// record is read through the checked record reader; records whose counts
// do not fit their payload are skipped.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"
#include "graphics/figure/drawing_table.h"
#include "graphics/render/controls.h"

namespace kx {

// The control-focus words of the window record (the focused text field)
// and the live range of a slider being dragged in the subplot.
struct RenderFocus {
  int32_t subplot = -1;
  int32_t position = -1;
  int32_t selectionStart = -1;
  int32_t selectionEnd = -1;
  SliderDragRange sliderDrag;
};

// What a section is drawn with: the drawing table and its context, and the
// scratch area lent to the drawers.
struct RenderSurface {
  const DrawingFunctionTable* table;
  void* context;
  double* scratch;
  int64_t scratchDoubles;
};

// Measures "0" in the style's fonts, stores the margin units and applies
// the style's plot margins (4, 1, 1.5, 1.5, 0, 0 without a style).
void ComputeSubplotMarginsFromFont(void* context, const DrawingFunctionTable* table,
                                   const uint8_t* figureStyle, uint8_t* sp);

// Draws the section starting at *position (normally a subplot marker) up to
// the next marker after it or `end`. True when it stopped at another
// marker; *position names the record where the walk stopped.
// figureStyle: the style's 624 bytes or null.
bool RenderDisplayList(double* list, int64_t* position, int64_t end, uint8_t* sp,
                       const uint8_t* figureStyle, bool highlight, const RenderFocus& focus,
                       const RenderSurface& surface);

// The rubber band of a zoom or selection drag, in the pixels of the drag's
// subplot; both y values 0 constrain x only.
struct RubberBand {
  bool pending = false;
  int32_t dragSubplot = -1;
  uint32_t selectionMask = 0;
  double rect[4] = {0, 0, 0, 0};  // x0, y0, x1, y1
};

// Draws the band into the drag's subplot and every selected one.
void DrawRubberBands(uint8_t* window, const RubberBand& band, const DrawingFunctionTable* table,
                     void* context);

// The band of the zoom drag under way, from the interaction words of the
// header: pending only while a drag runs in some subplot and the drag
// has asked for it.
RubberBand RubberBandOfHeader(const FrameworkHeader* memory);

// The closed outline (x0,y0) (x1,y0) (x1,y1) (x0,y1) through the polygon
// slot with `style`, clipped to the rectangle itself (so a wide pen stays
// inside); nothing without a polygon slot.
void DrawFrameRect(const DrawingFunctionTable* table, void* context, const StyleRecord* style,
                   double x0, double x1, double y0, double y1);
// The same outline unclipped, thin solid opaque black; nothing without a
// polygon slot.
void DrawRectOutline(void* context, const DrawingFunctionTable* table, double x0, double x1,
                     double y0, double y1);

// One paint's window, resolved once where the paint begins and passed
// down to every step. A paint creates and removes no window and does not
// grow the block (the display list heap's compaction moves list blocks
// only), so the record stays where it was found until the paint ends.
struct WindowPaint {
  FrameworkHeader* memory = nullptr;
  int32_t windowId = -1;
  uint8_t* window = nullptr;  // the window's record
};

// The paint record of the window; false when there is no such window.
bool OpenWindowPaint(FrameworkHeader* memory, int32_t windowId, WindowPaint* paint);

// Frames every subplot selected in the window (its whole rectangle), with
// 6 x 6 squares on the corners in a free layout; shifted by the drag
// offset while selected subplots are dragged across the grid.
void DrawSelectedSubplotFrames(const WindowPaint& paint, const DrawingFunctionTable* table,
                               void* context);

// What a paint shows. The screen shows the state of the interaction with
// the figure besides the figure: the highlight of subplots whose figure
// has mouse handlers, the rubber band of a drag under way and the frames
// of the selected subplots. Prints and copies show the figure alone.
enum class PaintView { kScreen, kFigureOnly };

// The window as the screen shows it: every section, the rubber band of a
// zoom drag under way, then the frames of the selected subplots. The
// window's repaint bit is cleared: it is shown as it is.
void PaintWindowWithFrames(const WindowPaint& paint, const DrawingFunctionTable* table,
                           void* context);
// The same for the window of that id (nothing without one).
void PaintWindowWithFrames(FrameworkHeader* memory, int32_t windowId,
                           const DrawingFunctionTable* table, void* context);

// The window as prints and copies show it: every section, without the
// highlight, the rubber band and the selection frames.
void PaintWindowFigureOnly(const WindowPaint& paint, const DrawingFunctionTable* table,
                           void* context);
void PaintWindowFigureOnly(FrameworkHeader* memory, int32_t windowId,
                           const DrawingFunctionTable* table, void* context);

// Paints the section at *position of the window's list (the committed block,
// or the open one of the current window) and the rubber band. True when
// another section follows.
bool PaintSubplot(const WindowPaint& paint, int64_t* position, const DrawingFunctionTable* table,
                  void* context, const RubberBand* band, PaintView view = PaintView::kScreen);
// The same for the window of that id (false without one).
bool PaintSubplot(FrameworkHeader* memory, int32_t windowId, int64_t* position,
                  const DrawingFunctionTable* table, void* context, const RubberBand* band,
                  PaintView view = PaintView::kScreen);

// Every section of the window (at most rows x columns), then the band.
void PaintWindowSections(const WindowPaint& paint, const DrawingFunctionTable* table, void* context,
                         const RubberBand* band, PaintView view = PaintView::kScreen);

// n >= 0: the marker of section n; n < 0: just after the last marker.
bool FindSubplotMarker(FrameworkHeader* memory, int64_t* position, int32_t windowId, int32_t n);
// The same over a list of `length` doubles.
bool FindSubplotMarkerInList(const double* list, int64_t length, int64_t* position, int32_t n);

void ScaleByPlotAreaHalfExtent(const uint8_t* sp, double* dx, double* dy);

}  // namespace kx
