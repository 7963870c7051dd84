// Stored forms of the style, font and layout records: field by field,
// little-endian, reserved bytes zero.
#include "lib/figure_records/style_records.h"

#include <cstring>

namespace kx {

// Converts style, font and layout records between working structs and stored bytes, one field at a
// time, so that struct padding does not reach storage. Each Load has a Store that uses the same
// field positions, and the colours inside the records go through LoadRgba and StoreRgba. No state
// is kept between calls; the caller supplies a buffer of the full record size.
Rgba LoadRgba(const uint8_t* bytes) { return Rgba{bytes[0], bytes[1], bytes[2], bytes[3]}; }

void StoreRgba(uint8_t* bytes, const Rgba& color) {
  bytes[0] = color.r;
  bytes[1] = color.g;
  bytes[2] = color.b;
  bytes[3] = color.a;
}

void LoadStyleRecord(const uint8_t* bytes, StyleRecord* style) {
  style->lineWidth = ReadField(bytes, kSrLineWidth);
  style->markerSize = ReadField(bytes, kSrMarkerSize);
  style->lineStyle = static_cast<char>(ReadField(bytes, kSrLineStyle));
  style->marker = static_cast<char>(ReadField(bytes, kSrMarker));
  style->flags = ReadField(bytes, kSrFlags);
  style->penShape = ReadField(bytes, kSrPenShape);
  style->color = LoadRgba(BytesAt(bytes, kSrColor));
  style->fillColor = LoadRgba(BytesAt(bytes, kSrFillColor));
  style->markerEdgeColor = LoadRgba(BytesAt(bytes, kSrMarkerEdgeColor));
  style->markerFaceColor = LoadRgba(BytesAt(bytes, kSrMarkerFaceColor));
}

// Needs no clearing beforehand: the ten fields cover bytes 0 to 27 without a gap, so old buffer
// contents are fully overwritten.
void StoreStyleRecord(uint8_t* bytes, const StyleRecord& style) {
  WriteField(bytes, kSrLineWidth, style.lineWidth);
  WriteField(bytes, kSrMarkerSize, style.markerSize);
  WriteField(bytes, kSrLineStyle, static_cast<uint8_t>(style.lineStyle));
  WriteField(bytes, kSrMarker, static_cast<uint8_t>(style.marker));
  WriteField(bytes, kSrFlags, style.flags);
  WriteField(bytes, kSrPenShape, style.penShape);
  StoreRgba(BytesAt(bytes, kSrColor), style.color);
  StoreRgba(BytesAt(bytes, kSrFillColor), style.fillColor);
  StoreRgba(BytesAt(bytes, kSrMarkerEdgeColor), style.markerEdgeColor);
  StoreRgba(BytesAt(bytes, kSrMarkerFaceColor), style.markerFaceColor);
}

void LoadFontRecord(const uint8_t* bytes, FontRecord* font) {
  std::memcpy(font->name, BytesAt(bytes, kFrName), kFontNameBytes);
  // A stored name may fill all 32 bytes without a zero; this cuts it to 31 so that string calls
  // stop inside the array.
  font->name[kFontNameBytes - 1] = 0;
  font->size = ReadField(bytes, kFrSize);
  font->color = LoadRgba(BytesAt(bytes, kFrColor));
  font->flags = ReadField(bytes, kFrFlags);
}

void StoreFontRecord(uint8_t* bytes, const FontRecord& font) {
  // Zeroes the reserved bytes 45 to 47 and the rest of the name field, so equal fonts give equal
  // bytes.
  std::memset(bytes, 0, kFontRecordBytes);
  // Stopping at 31 keeps the last name byte zero. "Arial" gives n = 5, and bytes 5 to 31 stay
  // zero.
  const size_t n = strnlen(font.name, kFontNameBytes - 1);
  std::memcpy(BytesAt(bytes, kFrName), font.name, n);
  WriteField(bytes, kFrSize, font.size);
  StoreRgba(BytesAt(bytes, kFrColor), font.color);
  WriteField(bytes, kFrFlags, font.flags);
}

void LoadLayoutRecord(const uint8_t* bytes, LayoutRecord* layout) {
  layout->left = ReadField(bytes, kLrLeft);
  layout->right = ReadField(bytes, kLrRight);
  layout->top = ReadField(bytes, kLrTop);
  layout->bottom = ReadField(bytes, kLrBottom);
  layout->centeredLabelWidth = ReadField(bytes, kLrCenteredLabelWidth);
  layout->centeredLabelHeight = ReadField(bytes, kLrCenteredLabelHeight);
  // Any non-zero stored byte becomes 1, the same form StoreLayoutRecord writes.
  layout->fixedControlVPos = ReadField(bytes, kLrFixedControlVPos) != 0 ? 1 : 0;
}

void StoreLayoutRecord(uint8_t* bytes, const LayoutRecord& layout) {
  // Bytes 49 to 55 belong to no field and get their zeros only here.
  std::memset(bytes, 0, kLayoutRecordBytes);
  WriteField(bytes, kLrLeft, layout.left);
  WriteField(bytes, kLrRight, layout.right);
  WriteField(bytes, kLrTop, layout.top);
  WriteField(bytes, kLrBottom, layout.bottom);
  WriteField(bytes, kLrCenteredLabelWidth, layout.centeredLabelWidth);
  WriteField(bytes, kLrCenteredLabelHeight, layout.centeredLabelHeight);
  WriteField(bytes, kLrFixedControlVPos,
             static_cast<uint8_t>(layout.fixedControlVPos != 0 ? 1 : 0));
}

}  // namespace kx
