// Stored forms of the style, font and layout records: field by field,
// little-endian, reserved bytes zero.
#include "lib/figure_records/style_records.h"

#include <cstring>

#include "engine/core/value.h"

namespace kx {

Rgba LoadRgba(const uint8_t* bytes) { return Rgba{bytes[0], bytes[1], bytes[2], bytes[3]}; }

void StoreRgba(uint8_t* bytes, const Rgba& color) {
  bytes[0] = color.r;
  bytes[1] = color.g;
  bytes[2] = color.b;
  bytes[3] = color.a;
}

void LoadStyleRecord(const uint8_t* bytes, StyleRecord* style) {
  style->lineWidth = LoadI32(bytes + 0);
  style->markerSize = LoadI32(bytes + 4);
  style->lineStyle = static_cast<char>(bytes[8]);
  style->marker = static_cast<char>(bytes[9]);
  style->flags = bytes[10];
  style->penShape = bytes[11];
  style->color = LoadRgba(bytes + 12);
  style->fillColor = LoadRgba(bytes + 16);
  style->markerEdgeColor = LoadRgba(bytes + 20);
  style->markerFaceColor = LoadRgba(bytes + 24);
}

void StoreStyleRecord(uint8_t* bytes, const StyleRecord& style) {
  StoreI32(bytes + 0, style.lineWidth);
  StoreI32(bytes + 4, style.markerSize);
  bytes[8] = static_cast<uint8_t>(style.lineStyle);
  bytes[9] = static_cast<uint8_t>(style.marker);
  bytes[10] = style.flags;
  bytes[11] = style.penShape;
  StoreRgba(bytes + 12, style.color);
  StoreRgba(bytes + 16, style.fillColor);
  StoreRgba(bytes + 20, style.markerEdgeColor);
  StoreRgba(bytes + 24, style.markerFaceColor);
}

void LoadFontRecord(const uint8_t* bytes, FontRecord* font) {
  std::memcpy(font->name, bytes, kFontNameBytes);
  font->name[kFontNameBytes - 1] = 0;
  font->size = LoadF64(bytes + 32);
  font->color = LoadRgba(bytes + 40);
  font->flags = bytes[44];
}

void StoreFontRecord(uint8_t* bytes, const FontRecord& font) {
  std::memset(bytes, 0, kFontRecordBytes);
  const size_t n = strnlen(font.name, kFontNameBytes - 1);
  std::memcpy(bytes, font.name, n);
  StoreF64(bytes + 32, font.size);
  StoreRgba(bytes + 40, font.color);
  bytes[44] = font.flags;
}

void LoadLayoutRecord(const uint8_t* bytes, LayoutRecord* layout) {
  layout->left = LoadF64(bytes + 0);
  layout->right = LoadF64(bytes + 8);
  layout->top = LoadF64(bytes + 16);
  layout->bottom = LoadF64(bytes + 24);
  layout->centeredLabelWidth = LoadF64(bytes + 32);
  layout->centeredLabelHeight = LoadF64(bytes + 40);
  layout->fixedControlVPos = bytes[48] != 0 ? 1 : 0;
}

void StoreLayoutRecord(uint8_t* bytes, const LayoutRecord& layout) {
  std::memset(bytes, 0, kLayoutRecordBytes);
  StoreF64(bytes + 0, layout.left);
  StoreF64(bytes + 8, layout.right);
  StoreF64(bytes + 16, layout.top);
  StoreF64(bytes + 24, layout.bottom);
  StoreF64(bytes + 32, layout.centeredLabelWidth);
  StoreF64(bytes + 40, layout.centeredLabelHeight);
  bytes[48] = layout.fixedControlVPos != 0 ? 1 : 0;
}

}  // namespace kx
