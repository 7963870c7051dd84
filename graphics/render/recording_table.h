// The recording drawing table: a DrawingFunctionTable whose slots write one
// line of text per call into a log, so that tests and the headless program
// can compare a paint call by call.
//
// Slots 0-3 and 5-9 (no pixel scale), parameters 1, 1, 8, 8, 20, y down.
// Measuring is fixed: width 8 per byte, line spacing 16, descent -4, mid
// height 4.8 for a non-empty text and all 0 for an empty one. Numbers are
// written in the shortest text that reads back, colours as rrggbbaa, style
// and marker characters as decimal codes:
//   clip X0 X1 Y0 Y1 | unclip | poly N X,Y ... | w ms ls mk fl pf c f me mf
//   ellipse CX CY RX RY | style | text X Y ALIGN "..." COLOUR|none
//   measure "..." | font "NAME"|none SIZE FLAGS COLOUR|none
//   frame X0 Y0 X1 Y1 | image X Y COLS ROWS H V grey|rgb FNV1A64
// Texts are written as their printable ASCII bytes; a quote, a backslash
// and every other byte as \NNN (decimal).
#pragma once

#include <cstdint>
#include <string>

#include "graphics/figure/drawing_table.h"

namespace kx {

// Slot numbers of the table, for dropping slots from a recording table.
enum DrawingSlot : int {
  kSlotPushClip = 0,
  kSlotPopClip = 1,
  kSlotPolygon = 2,
  kSlotEllipse = 3,
  kSlotDrawString = 5,
  kSlotMeasureText = 6,
  kSlotSelectFont = 7,
  kSlotFrameRect = 8,
  kSlotDrawImage = 9,
};

// The context of a recording table: the log it appends to.
struct DrawingLog {
  std::string text;
};

// The full recording table.
const DrawingFunctionTable* RecordingDrawingTable();
// A copy of it without the slots whose bits (1 << slot) are set.
DrawingFunctionTable RecordingTableWithout(uint32_t droppedSlots);

// The recording numbers of measuring, for back ends that measure the same
// way (fixed metrics).
void RecordingMeasure(int32_t length, double* width, double* lineSpacing, double* descent,
                      double* midHeight);

// Shortest text of a double that reads back to it ("nan", "inf", "-inf").
std::string ShortestNumber(double v);

}  // namespace kx
