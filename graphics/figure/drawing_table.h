// The drawing back end as the figure model and the renderer see it: a
// DrawingFunctionTable of twelve slots (any may be empty; 4 and 11 always
// are) followed by the drawing parameters that layout and interaction read
// (line scales, subplot spacing, hit tolerance, the direction of the
// device's y axis).
//
// Coordinates handed to the slots are device pixels with y growing
// downward unless `yUp` is set; every slot takes the drawing context last.
// The framework header keeps the address of the table in force (the screen
// table after creation); the parameter-only screen and print tables below
// have every slot empty.
#pragma once

#include <cstdint>

#include "lib/figure_records/style_records.h"

namespace kx {

using PushClipSlot = void (*)(double x0, double x1, double y0, double y1, void* context);
using PopClipSlot = void (*)(void* context);
// The open polyline with the style's pen, filled with Fill, closed when the
// first and last points coincide.
using PolygonSlot = void (*)(const double* xs, const double* ys, int32_t count,
                             const StyleRecord* style, void* context);
using EllipseSlot = void (*)(double cx, double cy, double rx, double ry, const StyleRecord* style,
                             void* context);
// Alignment bits: 0x1 left end at x, 0x2 right end, neither centred; 0x4 top
// at y, 0x8 bottom, neither centred. No colour: the selected font's colour.
using DrawStringSlot = void (*)(double x, double y, const char* text, int32_t length,
                                int32_t alignment, const Rgba* color, void* context);
// Width, line spacing, negated cell descent, 0.4 x cell ascent; each output
// may be null; all 0 for an empty text.
using MeasureTextSlot = void (*)(const char* text, int32_t length, double* width,
                                 double* lineSpacing, double* descent, double* midHeight,
                                 void* context);
// Name zero-terminated or null; size in points; flags 0x1 bold, 0x2 italic,
// 0x4 underline. No name, size 0 and no colour: the view's default font.
using SelectFontSlot = void (*)(const char* name, double size, uint8_t flags, const Rgba* color,
                                void* context);
using FrameRectSlot = void (*)(double x0, double y0, double x1, double y1, void* context);
// Planes of columns x rows bytes, row by row; grey when green or blue is null.
using DrawImageSlot = void (*)(double x, double y, int32_t columns, int32_t rows,
                               int32_t horizontalZoom, int32_t verticalZoom, const uint8_t* red,
                               const uint8_t* green, const uint8_t* blue, void* context);
using PixelScaleSlot = void (*)(double* sx, double* sy, void* context);

struct DrawingFunctionTable {
  PushClipSlot pushClip;        // 0
  PopClipSlot popClip;          // 1
  PolygonSlot polygon;          // 2
  EllipseSlot ellipse;          // 3
  void* unusedSlot4;            // 4
  DrawStringSlot drawString;    // 5
  MeasureTextSlot measureText;  // 6
  SelectFontSlot selectFont;    // 7
  FrameRectSlot frameRect;      // 8
  DrawImageSlot drawImage;      // 9
  PixelScaleSlot pixelScale;    // 10
  void* unusedSlot11;           // 11
  // Line-width scale, marker scale, horizontal and vertical spacing of the
  // legend and of subplots added or moved on the layout grid (pixels), hit
  // tolerance (pixels).
  double lineScale;
  double markerScale;
  double spacingX;
  double spacingY;
  double hitTolerance;
  uint8_t yUp;        // device y grows upward
  uint8_t noMarkers;  // lines are drawn without markers
};

// The parameters of the screen table (1, 1, 8, 8, 20, y down) and of the
// print table (1, 1, 24, 24, 20, y down), no slots.
extern const DrawingFunctionTable kScreenDrawingTable;
extern const DrawingFunctionTable kPrintDrawingTable;

}  // namespace kx
