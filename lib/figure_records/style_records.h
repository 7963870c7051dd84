// The records of plot styles: Rgba colours, the 28-byte StyleRecord, the
// 48-byte FontRecord and the 56-byte LayoutRecord, in memory and as the
// stored bytes they take inside figure styles, window records, display
// lists and dumps.
//
// The in-memory structs are working copies; stored bytes are read and
// written only through the Load/Store functions below (little-endian,
// reserved bytes written as zero).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx {

struct Rgba {
  uint8_t r, g, b, a;
};

inline bool SameRgba(const Rgba& x, const Rgba& y) {
  return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
}

// StyleRecord flags.
enum StyleFlags : uint8_t {
  kStyleDefaultColor = 0x01,  // the colours are not the item's own
  kStyleThick = 0x02,
  kStyleFill = 0x04,
  kStyleArrowStart = 0x08,
  kStyleArrowEnd = 0x10,
  kStyleStems = 0x20,
  kStyleStairs = 0x40,
  kStyleNoFaceColor = 0x80,  // no marker face colour given
};

struct StyleRecord {
  int32_t lineWidth;   // width x 1,000,000; 0 the back end's default
  int32_t markerSize;  // size x 1,000,000; 0 the default (8)
  char lineStyle;      // 0 none, '_' solid, '-' dashed, ':' dotted, '!' dash-dot, 'n'
  char marker;         // 0 none, . o x + * ^ v < > d [
  uint8_t flags;       // StyleFlags
  uint8_t penShape;    // bit 0 mitred corners, bit 1 flat ends
  Rgba color;
  Rgba fillColor;
  Rgba markerEdgeColor;
  Rgba markerFaceColor;
};

constexpr int kStyleRecordBytes = 28;
static_assert(sizeof(StyleRecord) == kStyleRecordBytes);

// FontRecord flags.
enum FontFlags : uint8_t {
  kFontBold = 0x01,
  kFontItalic = 0x02,
  kFontUnderline = 0x04,
  kFontNoColor = 0x40,  // the colour word is not used
  kFontOutline = 0x80,
};

constexpr int kFontNameBytes = 32;  // at most 31 bytes and a NUL

struct FontRecord {
  char name[kFontNameBytes];  // UTF-8, zero-terminated; empty: the view's font
  double size;                // 0: the default size
  Rgba color;
  uint8_t flags;
};

constexpr int kFontRecordBytes = 48;
static_assert(offsetof(FontRecord, size) == kFontNameBytes);

struct LayoutRecord {
  double left, right, top, bottom;  // margins in character units
  double centeredLabelWidth, centeredLabelHeight;
  uint8_t fixedControlVPos;
};

constexpr int kLayoutRecordBytes = 56;

void LoadStyleRecord(const uint8_t* bytes, StyleRecord* style);
void StoreStyleRecord(uint8_t* bytes, const StyleRecord& style);
void LoadFontRecord(const uint8_t* bytes, FontRecord* font);
void StoreFontRecord(uint8_t* bytes, const FontRecord& font);
void LoadLayoutRecord(const uint8_t* bytes, LayoutRecord* layout);
void StoreLayoutRecord(uint8_t* bytes, const LayoutRecord& layout);

// Colour words: bytes red, green, blue, alpha.
Rgba LoadRgba(const uint8_t* bytes);
void StoreRgba(uint8_t* bytes, const Rgba& color);

// The FigureStyle: ten style records, six fonts and the plot margins, 624
// bytes wherever it lives (the framework header, each window record,
// subplot-style records of display lists).
constexpr int32_t kFigureStyleBytes = 624;
constexpr int32_t kFigureStyleDoubles = kFigureStyleBytes / 8;
constexpr int kStyleKeyCount = 10;
constexpr int kFontKeyCount = 6;
constexpr int kPlotMarginOffset = 568;

static_assert(kStyleKeyCount * kStyleRecordBytes + kFontKeyCount * kFontRecordBytes ==
              kPlotMarginOffset);
static_assert(kPlotMarginOffset + kLayoutRecordBytes == kFigureStyleBytes);
static_assert(kFigureStyleBytes % 8 == 0);  // a subplot-style record's payload is whole doubles

// The style's plot margins (the LayoutRecord at kPlotMarginOffset).
inline LayoutRecord FigureStylePlotMargin(const uint8_t* style) {
  LayoutRecord layout;
  LoadLayoutRecord(style + kPlotMarginOffset, &layout);
  return layout;
}

}  // namespace kx
