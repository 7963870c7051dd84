// Text panels of subplots: the drawing unit and bitmap divisor, the text
// row metrics, control-font selection, plain labels, tab stops, multi-line
// text records and the start of a panel in its plotting area.
//
// The in-figure controls that share these rows (sliders, buttons, popup
// menus, text fields) are drawn elsewhere; their rows in ControlMetrics
// stay 0 here.
#pragma once

#include <cstdint>

#include "graphics/figure/drawing_table.h"
#include "lib/figure_records/style_records.h"

namespace kx {

// Three doubles per kind (width part, up, down): text row, check box,
// radio button, push button, text field, popup menu, slider.
struct ControlMetrics {
  double values[21] = {};
  double TextWidthPart() const { return values[0]; }
  double TextUp() const { return values[1]; }
  double TextDown() const { return values[2]; }
};

// d = 4, 2 or 1 from the unit over the pixel scale; sx, sy the scale.
int32_t ChooseBitmapDivisor(const DrawingFunctionTable* table, void* context, double unit,
                            double* sx, double* sy);

// Selects the requested font merged over the default (with the slot only).
void SelectControlFont(const DrawingFunctionTable* table, const FontRecord* requested,
                       const FontRecord& fallback, void* context);
// MergeFont: name, size and colour missing from the request come from the
// default; the request's flags stay.
void MergeFont(const DrawingFunctionTable* table, const FontRecord& requested,
               const FontRecord& fallback, void* context);

// The text row: width part 4 / d, up = down = 4 / d + trunc(h) / 2.
void TextRowMetrics(const DrawingFunctionTable* table, void* context, const FontRecord& controlFont,
                    int32_t divisor, double out[3]);

struct LabelContext {
  const DrawingFunctionTable* table;
  void* context;
  const FontRecord* controlFont;
  int32_t divisor;
  bool math;  // the subplot's math option
  void* scratch;
  int64_t scratchBytes;
};
// The ink of a label: flags 0x20 or 0x40, no colour of its own (black);
// faded: alpha halved.
struct LabelInk {
  uint8_t flags;
  Rgba color;
  bool faded;
};

// A one-line label left of nothing: the control font over the label font,
// at x + 2 / d, vertically centred on y. An empty text draws nothing.
void DrawPlainLabel(const LabelContext& lc, const char* text, int32_t length, const LabelInk& ink,
                    double x, double y);
// Rich text in the control font with the math option, else a plain label.
void DrawControlLabel(const LabelContext& lc, const char* text, int32_t length, const LabelInk& ink,
                      double x, double y);

// The width from x that DrawControlLabel draws the text over (0 for none).
double ControlLabelWidth(const LabelContext& lc, const char* text, int32_t length);

double TabStopPosition(int32_t columns, int64_t k, double x0, double x1, int32_t stopCount,
                       const double* stops);

// The tab columns of a text panel and the stops that place them.
struct TabLayout {
  const double* stops;
  int32_t stopCount;
  int32_t columns;
};

// Draws a text record line by line, field by field; advances *running.
void DrawMultilineText(double* running, const ControlMetrics& metrics, const TabLayout& tabs,
                       const char* text, int32_t length, const LabelInk& ink,
                       const LabelContext& lc, double x0, double x1);

// The start of a panel of the given extent along its flow; updates the
// subplot's scroll state while the panel overflows.
void ComputePanelStart(bool alongX, bool pinned, double extent, uint8_t* sp, double* position);

// The stops of a tab-stop record's header fields (written into stops); a
// field that begins with a backspace (8) counts 30 units more.
void ComputeTabStops(const DrawingFunctionTable* table, void* context,
                     const FontRecord& controlFont, double unit, const char* header,
                     int32_t length, int32_t count, double* stops);

}  // namespace kx
