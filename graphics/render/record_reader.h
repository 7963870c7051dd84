// The one checked reader of display-list records for the renderer.
//
// Display lists come from dumps as well as from the plot builtins, so every
// count in a payload is hostile: counts pass through one saturating
// conversion, and every read and write-back is bounded by the record's
// payload length. A record whose counts do not fit is skipped by its caller.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/text_kernels/numconv.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/style_records.h"

namespace kx {

// Truncates toward zero and saturates to the int32 range; NaN gives 0.
int32_t SaturatingCount(double v);

// One record at `position` of a list: its code and its payload.
struct RecordView {
  double* list = nullptr;  // the whole list (write-backs go here)
  int64_t position = 0;    // of the record's code
  int32_t code = 0;        // truncated toward zero
  int64_t length = 0;      // payload doubles, never past the list's end

  double* payload() const { return list + position + kRecordHeaderDoubles; }
  // True when [offset, offset + count) lies inside the payload (64-bit).
  bool Holds(int64_t offset, int64_t count) const {
    return offset >= 0 && count >= 0 && offset <= length && count <= length - offset;
  }
  double At(int64_t i) const { return Holds(i, 1) ? payload()[i] : 0.0; }
  int32_t CountAt(int64_t i) const { return SaturatingCount(At(i)); }
  void Set(int64_t i, double v) const {
    if (Holds(i, 1)) payload()[i] = v;
  }
  // Bytes packed eight to a double from payload double `offset`; null when
  // `bytes` of them do not fit.
  const char* Text(int64_t offset, int64_t bytes) const {
    if (bytes < 0 || !Holds(offset, (bytes + 7) / 8)) return nullptr;
    return reinterpret_cast<const char*>(payload() + offset);
  }
};

// Reads the header of the record at `position` of a list of `end` doubles.
// False when no whole header fits; the payload length is cut to the list.
bool ReadRecord(double* list, int64_t position, int64_t end, RecordView* record);

// The position of the next record (saturated; always past `position`).
int64_t NextRecordPosition(const RecordView& record);

// The low bytes of a payload double's storage.
inline uint8_t PayloadByte(const double* d, int byte) {
  uint8_t bytes[8];
  std::memcpy(bytes, d, 8);
  return bytes[byte];
}

// A colour stored as its Rgba word, an unsigned integer in a double.
inline Rgba RgbaFromWord(double stored) {
  const uint32_t word = DoubleToUInt32Wrap(stored);
  return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
          static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
}

}  // namespace kx
