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

#include "engine/core/builtin_api.h"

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

// A StyleRecord's stored fields; the colours are Rgba words.
inline constexpr RecordField<int32_t> kSrLineWidth{0};
inline constexpr RecordField<int32_t> kSrMarkerSize{4};
inline constexpr RecordField<uint8_t> kSrLineStyle{8};
inline constexpr RecordField<uint8_t> kSrMarker{9};
inline constexpr RecordField<uint8_t> kSrFlags{10};
inline constexpr RecordField<uint8_t> kSrPenShape{11};
inline constexpr RecordBytes kSrColor{12, 4};
inline constexpr RecordBytes kSrFillColor{16, 4};
inline constexpr RecordBytes kSrMarkerEdgeColor{20, 4};
inline constexpr RecordBytes kSrMarkerFaceColor{24, 4};
static_assert(FieldsLaidOut(kStyleRecordBytes, kSrLineWidth, kSrMarkerSize, kSrLineStyle, kSrMarker,
                            kSrFlags, kSrPenShape, kSrColor, kSrFillColor, kSrMarkerEdgeColor,
                            kSrMarkerFaceColor));
static_assert(kSrMarkerFaceColor.End() == kStyleRecordBytes);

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

// A FontRecord's stored fields; bytes 45 to 47 are reserved (zero).
inline constexpr RecordBytes kFrName{0, kFontNameBytes};
inline constexpr RecordField<double> kFrSize{32};
inline constexpr RecordBytes kFrColor{40, 4};
inline constexpr RecordField<uint8_t> kFrFlags{44};
static_assert(FieldsLaidOut(kFontRecordBytes, kFrName, kFrSize, kFrColor, kFrFlags));

struct LayoutRecord {
  double left, right, top, bottom;  // margins in character units
  double centeredLabelWidth, centeredLabelHeight;
  uint8_t fixedControlVPos;
};

constexpr int kLayoutRecordBytes = 56;

// A LayoutRecord's stored fields; bytes 49 to 55 are reserved (zero).
inline constexpr RecordField<double> kLrLeft{0};
inline constexpr RecordField<double> kLrRight{8};
inline constexpr RecordField<double> kLrTop{16};
inline constexpr RecordField<double> kLrBottom{24};
inline constexpr RecordField<double> kLrCenteredLabelWidth{32};
inline constexpr RecordField<double> kLrCenteredLabelHeight{40};
inline constexpr RecordField<uint8_t> kLrFixedControlVPos{48};
static_assert(FieldsLaidOut(kLayoutRecordBytes, kLrLeft, kLrRight, kLrTop, kLrBottom,
                            kLrCenteredLabelWidth, kLrCenteredLabelHeight, kLrFixedControlVPos));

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

// A part of a FigureStyle: the nested record at `offset`, typed by the
// record it holds, so that a font part is read and written only as a font.
template <typename Record, int32_t Bytes>
struct FigureStylePart {
  int32_t offset;
  constexpr int32_t End() const { return offset + Bytes; }
};
using StylePart = FigureStylePart<StyleRecord, kStyleRecordBytes>;
using FontPart = FigureStylePart<FontRecord, kFontRecordBytes>;
using LayoutPart = FigureStylePart<LayoutRecord, kLayoutRecordBytes>;

// The parts at their stored offsets, in the order of the style's keys.
inline constexpr StylePart kFsDraw{0};
inline constexpr StylePart kFsWinbg{28};
inline constexpr StylePart kFsPlotbg{56};
inline constexpr StylePart kFsControlbg{84};
inline constexpr StylePart kFsGrid{112};
inline constexpr StylePart kFsXygrid{140};
inline constexpr StylePart kFsFrame{168};
inline constexpr StylePart kFsHilight{196};
inline constexpr StylePart kFsLegend{224};
inline constexpr StylePart kFsScaleOverview{252};
inline constexpr FontPart kFsTitleFont{280};
inline constexpr FontPart kFsTickFont{328};
inline constexpr FontPart kFsLabelFont{376};
inline constexpr FontPart kFsLegendFont{424};
inline constexpr FontPart kFsFigFont{472};
inline constexpr FontPart kFsControlFont{520};
inline constexpr LayoutPart kFsPlotMargin{568};

inline constexpr StylePart kFsStyles[kStyleKeyCount] = {
    kFsDraw,   kFsWinbg, kFsPlotbg,  kFsControlbg, kFsGrid,
    kFsXygrid, kFsFrame, kFsHilight, kFsLegend,    kFsScaleOverview};
inline constexpr FontPart kFsFonts[kFontKeyCount] = {kFsTitleFont,  kFsTickFont, kFsLabelFont,
                                                     kFsLegendFont, kFsFigFont,  kFsControlFont};

// The parts tile the style: in order, without gaps, to its last byte.
static_assert(FieldsLaidOut(kFigureStyleBytes, kFsDraw, kFsWinbg, kFsPlotbg, kFsControlbg, kFsGrid,
                            kFsXygrid, kFsFrame, kFsHilight, kFsLegend, kFsScaleOverview,
                            kFsTitleFont, kFsTickFont, kFsLabelFont, kFsLegendFont, kFsFigFont,
                            kFsControlFont, kFsPlotMargin));
static_assert(kStyleKeyCount * kStyleRecordBytes + kFontKeyCount * kFontRecordBytes +
                  kLayoutRecordBytes ==
              kFigureStyleBytes);
static_assert(kFsScaleOverview.End() == kFsTitleFont.offset);
static_assert(kFsControlFont.End() == kFsPlotMargin.offset);
static_assert(kFsPlotMargin.End() == kFigureStyleBytes);
static_assert(kFigureStyleBytes % 8 == 0);  // a subplot-style record's payload is whole doubles

inline StyleRecord LoadStylePart(const uint8_t* style, StylePart part) {
  StyleRecord record;
  LoadStyleRecord(style + part.offset, &record);
  return record;
}
inline FontRecord LoadFontPart(const uint8_t* style, FontPart part) {
  FontRecord record;
  LoadFontRecord(style + part.offset, &record);
  return record;
}
inline void StoreStylePart(uint8_t* style, StylePart part, const StyleRecord& record) {
  StoreStyleRecord(style + part.offset, record);
}
inline void StoreFontPart(uint8_t* style, FontPart part, const FontRecord& record) {
  StoreFontRecord(style + part.offset, record);
}

// The style's plot margins.
inline LayoutRecord FigureStylePlotMargin(const uint8_t* style) {
  LayoutRecord layout;
  LoadLayoutRecord(style + kFsPlotMargin.offset, &layout);
  return layout;
}
inline void StoreFigureStylePlotMargin(uint8_t* style, const LayoutRecord& layout) {
  StoreLayoutRecord(style + kFsPlotMargin.offset, layout);
}

}  // namespace kx
