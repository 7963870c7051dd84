// In-figure controls: the panel layout of sliders, push buttons, check
// boxes, radio buttons, popup menus and text fields (records 66 to 72) in
// a section, and the drawing of each kind, which writes the geometry it
// drew back into the record for the hit test and the control presses.
//
// Every payload is read through the checked record reader; a record
// whose counts or texts do not fit its payload is skipped. Write-backs
// stay inside the payload.
#pragma once

#include <cstdint>

#include "graphics/render/control_canvas.h"
#include "graphics/render/record_reader.h"

namespace kx {

// The live range of a slider being dragged (the control track slot).
struct SliderDragRange {
  bool active = false;
  int32_t id1 = -1, id2 = -1;
  double low = 0, high = 0;
};

// The panel state of one section: shared drawing state, metrics, tab
// stops, the area and the running position along the panel's flow.
struct ControlPanel {
  ControlDraw draw;
  ControlMetrics metrics;
  const double* stops = nullptr;
  int32_t stopCount = 0;
  int32_t columns = 1;  // the largest number of tab columns of a line
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // plotting area
  double charWidth = 8;                   // the subplot's character width
  bool verticalControls = false;          // as the prescan left it
  bool pinned = false;                    // the style's FixedControlVPos
  bool nameOnly = false;
  double panelExtent = 0;
  bool panelStarted = false;
  double running = 0;
  double rowPosition = 0;
  int64_t openPopup = -1;  // record position of an open popup menu
  double openPopupRunning = 0;
  int32_t selectionStart = -1, selectionEnd = -1;  // of the focused text field
  int64_t focusedPosition = -1;
  SliderDragRange drag;
  // The widest slider label of each of the first label columns, measured
  // by the prescan: the tracks after one column's labels start together,
  // clear of the widest (a later column's sliders go by their own label).
  static constexpr int32_t kAlignedLabelColumns = 8;
  double sliderLabelWidths[kAlignedLabelColumns] = {};
};

// The prescan's contribution of a control record to the panel extent and
// the column count.
void CountControlRecord(const RecordView& r, ControlPanel* panel);

// Draws a control record of the walk (66 .. 72); sp supplies the panel
// start and the scroll state.
void DrawControlRecord(const RecordView& r, ControlPanel* panel, uint8_t* sp);

// Draws the open popup menu again, open, on top (the end of the walk).
void DrawOpenPopupMenu(double* list, int64_t end, ControlPanel* panel);

// The panel start, computed once per section.
void StartControlPanel(ControlPanel* panel, bool alongX, uint8_t* sp);

}  // namespace kx
