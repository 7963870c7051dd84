// The artwork of the in-figure controls: check boxes, radio buttons, the
// nine-piece frames of push buttons, text fields, popup menus and popup
// lists, and the slider's track, thumb and pointer, at their stored sizes
// (four times the smallest size drawn), with alpha.
//
// The pixels are our own, painted procedurally once, on first use, into
// static read-only storage; nothing is loaded from anywhere. The sizes,
// margins, insets and colours are fixed by the control catalogue; the
// drawing code never depends on the artwork beyond them.
#pragma once

#include <cstdint>

#include "lib/figure_records/style_records.h"

namespace kx {

// A planar image; a grey bitmap points its three colour planes at one
// plane. alpha null: opaque.
struct ControlBitmap {
  int32_t width = 0;
  int32_t height = 0;
  const uint8_t* red = nullptr;
  const uint8_t* green = nullptr;
  const uint8_t* blue = nullptr;
  const uint8_t* alpha = nullptr;
};

// Check box or radio button: the icon size, its margins and three states
// (0 off, 1 on, 2 pressed).
struct ControlIconSet {
  int32_t width, height;
  int32_t leftMargin, labelGap, topMargin, bottomMargin;
  ControlBitmap states[3];
};

enum FramePiece : int {
  kPieceLeft = 0,
  kPieceRight,
  kPieceTop,
  kPieceBottom,
  kPieceTopLeft,
  kPieceBottomLeft,
  kPieceTopRight,
  kPieceBottomRight,
};

struct ControlFramePieces {
  ControlBitmap pieces[8];  // in FramePiece order
  Rgba fill, highlight, text;
  int32_t dim;
};

struct ControlInsets {
  int32_t left, right, top, bottom;
};

// A framed kind's inner inset, frame inset and placement offset.
struct ControlFrameInsets {
  ControlInsets inner, frame, offset;
};

struct SliderArt {
  ControlBitmap trackLeft, trackMiddle, trackRight, thumb, pointer;
};

struct ControlArtCatalogue {
  ControlIconSet checkBox, radioButton;
  ControlFramePieces pushButton, pushButtonPressed, textField, popupMenu, popupList;
  SliderArt slider;
};

// The catalogue, painted on the first call.
const ControlArtCatalogue& ControlArt();

extern const ControlFrameInsets kPushButtonInsets;
extern const ControlFrameInsets kTextFieldInsets;
extern const ControlFrameInsets kPopupMenuInsets;
extern const ControlFrameInsets kPopupListInsets;

}  // namespace kx
