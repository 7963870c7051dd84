// The pieces the in-figure controls are drawn from: the bitmap divisor and
// the control metrics, the canvas in the scratch area that control
// bitmaps are reduced, tinted and blended into, the icons of check boxes
// and radio buttons, nine-piece frames with a text in them, the popup
// list and the slider's track, and the plain vector look used when the
// drawing table has no image slot.
//
// Never allocates: a canvas lives in the scratch area it is lent and is
// not drawn when it does not fit. Texts are UTF-8 and are only ever cut
// at code-point boundaries.
#pragma once

#include <cstdint>

#include "graphics/figure/drawing_table.h"
#include "lib/figure_records/style_records.h"
#include "graphics/render/control_art.h"
#include "graphics/render/text_panel.h"

namespace kx {

// Row kinds of ControlMetrics (three doubles each).
enum ControlMetricKind : int {
  kMetricText = 0,
  kMetricCheckBox = 1,
  kMetricRadio = 2,
  kMetricPushButton = 3,
  kMetricTextField = 4,
  kMetricPopup = 5,
  kMetricSlider = 6,
};

inline double MetricWidth(const ControlMetrics& m, int kind) { return m.values[3 * kind]; }
inline double MetricUp(const ControlMetrics& m, int kind) { return m.values[3 * kind + 1]; }
inline double MetricDown(const ControlMetrics& m, int kind) { return m.values[3 * kind + 2]; }

// What every control drawing shares: the table, the scratch area, the
// control font, the divisor and pixel scale, the unit, the panel
// background and whether the control is faded.
struct ControlDraw {
  const DrawingFunctionTable* table = nullptr;
  void* context = nullptr;
  void* scratch = nullptr;
  int64_t scratchBytes = 0;
  const FontRecord* controlFont = nullptr;
  int32_t divisor = 2;
  double sx = 1, sy = 1;
  double unit = 1;
  Rgba background = {255, 255, 255, 255};
  bool faded = false;
  bool math = false;  // the subplot's rich-label option
};

// Divisor, pixel scale and unit for a control font (sx, sy from the table).
void PrepareControlDraw(ControlDraw* cd, double unit);

void CheckBoxMetrics(const ControlDraw& cd, double out[3]);
void RadioButtonMetrics(const ControlDraw& cd, double out[3]);
void PushButtonMetrics(const ControlDraw& cd, double out[3]);
void TextFieldMetrics(const ControlDraw& cd, double out[3]);
void PopupMenuMetrics(const ControlDraw& cd, double out[3]);
void SliderMetrics(const ControlDraw& cd, double out[3]);
// All seven kinds in the order of ControlMetrics.
void FillControlMetrics(const ControlDraw& cd, ControlMetrics* metrics);

// --- canvas -----------------------------------------------------------------------------------

struct ControlCanvas {
  int32_t width = 0, height = 0;
  uint8_t* red = nullptr;
  uint8_t* green = nullptr;
  uint8_t* blue = nullptr;
};

// False when 3·W·H bytes do not fit the scratch area (or W, H < 1).
bool InitControlCanvas(ControlCanvas* canvas, int32_t width, int32_t height, void* scratch,
                       int64_t scratchBytes, const Rgba* background);
// The pixel keeps its brightness and takes the tint's hue (BT.601 YUV).
void TintColor(uint8_t* r, uint8_t* g, uint8_t* b, const Rgba& tint);
void BlendControlBitmap(int32_t divisor, const Rgba* tint, bool dim, bool fade,
                        ControlCanvas* canvas, int32_t x, int32_t y, const ControlBitmap& bitmap);
void FillCanvasRect(ControlCanvas* canvas, int32_t x, int32_t y, int32_t w, int32_t h,
                    const Rgba& colour, bool dim, const Rgba* tint);
// Copies column x (rows y .. y + h) over `count` columns to its right, or
// row y (columns x .. x + w) over `count` rows below it.
void ReplicateCanvasColumn(ControlCanvas* canvas, int32_t x, int32_t y, int32_t h, int32_t count);
void ReplicateCanvasRow(ControlCanvas* canvas, int32_t x, int32_t y, int32_t w, int32_t count);
void DrawCanvas(const ControlDraw& cd, const ControlCanvas& canvas, double x, double y);

// --- icons, frames, framed texts --------------------------------------------------------------

// A check box or radio button in state 0, 1 or 2 on the row centred at
// `centre`, its box starting at x0 (vector look without the image slot).
void DrawControlIcon(const ControlDraw& cd, const ControlIconSet& set, bool radio, int32_t state,
                     const Rgba* tint, double x0, double centre);

struct HighlightBand {
  double x = 0, y = 0, width = 0, height = 0;  // from the content's corner, pixels
};

// The text of a framed control, aligned 'l', 'c' or 'r' and cut to
// `available` pixels (< 0: no limit), with an optional selection
// [start, end) or caret (start = end >= 0).
struct FramedText {
  const char* text = nullptr;
  int32_t length = 0;
  char alignment = 'l';
  int32_t start = -1;
  int32_t end = -1;
  double available = -1;
};

// Returns the width of the text drawn.
double DrawFramedText(const ControlDraw& cd, const ControlFramePieces& pieces,
                      const ControlFrameInsets& insets, const FramedText& framed, const Rgba* tint,
                      bool pressed, double x0, double centre);

// The number of bytes of the text's first code points within `bytes`.
int32_t Utf8CutEnd(const char* text, int32_t length);     // drops the last code point
int32_t Utf8FirstLength(const char* text, int32_t length);  // bytes of the first code point

// Text width and line height in the control font (8 per byte and 10
// without the measure slot).
void MeasureControlText(const ControlDraw& cd, const char* text, int32_t length, double* width,
                        double* height);

// --- popup list and slider ----------------------------------------------------------------------

struct PopupListExtent {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// The open list of a popup menu at x, its `selected` item on the row at
// `centre`; `hovered` (or -1) highlighted. Items are zero-ended.
PopupListExtent DrawPopupList(const ControlDraw& cd, const char* items, int32_t length,
                              int64_t selected, int64_t hovered, double x, double centre);

// The track of length L from x0 on the row at `centre`, and up to ten
// thumbs at positions u (0 .. 1) with colour words (1: default).
void DrawSliderTrack(const ControlDraw& cd, double x0, double centre, double length,
                     const double* positions, const double* colours, int32_t count);

// An Rgba from a stored colour word; false for the default word 1.
bool ControlColour(double word, Rgba* out);

}  // namespace kx
