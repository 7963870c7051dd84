// The control track slot: the ids of the control last hit in a press and,
// for a slider, its range at the press. One interaction runs at a time, so
// the slot lives in the interaction fields of the framework header (the
// subplot record has no room for it); it belongs to the drag's subplot.
// The press writes it; the renderer reads it to keep a dragged slider's
// range steady.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"

namespace kx {

inline constexpr RecordField<int32_t> kHdrControlTrackId1{1152};
inline constexpr RecordField<int32_t> kHdrControlTrackId2{1156};
inline constexpr RecordField<double> kHdrControlTrackLow{1160};
inline constexpr RecordField<double> kHdrControlTrackHigh{1168};
// The column count of a pressed button row: a handler run at the press
// may rebuild the list before the row is drawn again.
inline constexpr RecordField<int32_t> kHdrControlTrackColumns{1176};
static_assert(kHdrControlTrackColumns.End() <= 1180, "inside the interaction state");

inline void SetControlTrack(FrameworkHeader* h, int32_t id1, int32_t id2) {
  WriteHeader(h, kHdrControlTrackId1, id1);
  WriteHeader(h, kHdrControlTrackId2, id2);
}
inline void SetControlTrackRange(FrameworkHeader* h, double low, double high) {
  WriteHeader(h, kHdrControlTrackLow, low);
  WriteHeader(h, kHdrControlTrackHigh, high);
}

}  // namespace kx
