// libFuzzer target over the figure renderer: random bytes as a display
// list (doubles from byte 8 on) drawn into subplot S1 through the
// recording table. Display lists come from dumps, so every count, length
// and value may be hostile; the renderer must skip what does not fit.
//
// Byte 0: scale flags (bit 0 log x, bit 1 log y, bit 2 decibel y, bit 3
// polar, bit 4 alternative scale shown). Byte 1: option bits added to the
// frame, ticks, labels and margin (bit 0 legend, bit 1 grids, bit 2 math,
// bit 3 ticks records, bit 4 no frame, bit 5 3-D). Byte 2: scratch size,
// 16 x byte 2 doubles. Byte 3, in 3-D: bit 0 a perspective camera, bit 1
// the camera below the box. Bytes 4-7 are not used.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/figure_records/camera_transform.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/recording_table.h"
#include "graphics/render/renderer.h"

namespace {

// A 3-D box 0..10 on every axis, seen from the front or from below.
void SetUpCamera(uint8_t* sp, uint8_t camera) {
  kx::SetAxisLimits(sp, kx::kAxisZ, 0, 10);
  for (int a = 0; a < 3; ++a) kx::SetAxisState(sp, a, kx::kLimitsGiven);
  kx::WriteField(sp, kx::kSpOrthographic, (camera & 0x1) ? 0 : 1);
  if (camera & 0x2) {
    kx::WriteField(sp, kx::kSpCameraAuto,
                   kx::ReadField(sp, kx::kSpCameraAuto) & ~kx::kCameraAutoPosition);
    const double below[3] = {-20, 30, -40};
    for (int k = 0; k < 3; ++k) kx::WriteField(sp, kx::kSpCameraPosition[k], below[k]);
  }
  kx::UpdateCameraTransform(sp);
}

void SetUpSubplot(uint8_t* sp, uint8_t scale, uint8_t extra, uint8_t camera) {
  kx::InitSubplot(sp);
  const double rect[4] = {0, 600, 0, 360}, area[4] = {50, 550, 20, 320};
  for (int i = 0; i < 4; ++i) {
    kx::WriteField(sp, kx::kSpRect[i], rect[i]);
    kx::WriteField(sp, kx::kSpPlotArea[i], area[i]);
  }
  kx::WriteField(sp, kx::kSpXOffset, 50);
  kx::WriteField(sp, kx::kSpXFactor, 50);
  kx::WriteField(sp, kx::kSpYOffset, 320);
  kx::WriteField(sp, kx::kSpYFactor, -30);
  kx::WriteField(sp, kx::kSpAltOffset, 320);
  kx::WriteField(sp, kx::kSpAltFactor, -3);
  kx::SetAxisLimits(sp, kx::kAxisX, 0, 10);
  kx::SetAxisLimits(sp, kx::kAxisY, 0, 10);
  kx::WriteField(sp, kx::kSpScaleValid, 1);
  kx::WriteField(sp, kx::kSpMarginsStale, 0);
  int32_t flags = 0;
  if (scale & 0x1) flags |= kx::kScaleLogX;
  if (scale & 0x2) flags |= kx::kScaleLogY;
  if (scale & 0x4) flags |= kx::kScaleDbY;
  kx::WriteField(sp, kx::kSpScaleFlags, flags);
  kx::WriteField(sp, kx::kSpPolar, (scale & 0x8) ? 1 : 0);
  kx::WriteField(sp, kx::kSpAltShown, (scale & 0x10) ? 1 : 0);
  kx::WriteField(sp, kx::kSp3D, (extra & 0x20) ? 1 : 0);
  int32_t options = kx::kOptFrame | kx::kOptMargin | kx::kOptLabel | 0x1 | 0x2 | 0x8 | 0x20 |
                    0x40 | 0x100;
  if (extra & 0x1) options |= kx::kOptLegend;
  if (extra & 0x2) options |= kx::kOptGridX | kx::kOptGridY;
  if (extra & 0x4) options |= kx::kOptMath;
  if (extra & 0x8) options |= 0x10 | 0x200;
  if (extra & 0x10) options &= ~kx::kOptFrame;
  kx::WriteField(sp, kx::kSpOptions, options);
  kx::SetSubplotTitle(sp, "fuzz", 4);
  if (kx::ReadField(sp, kx::kSp3D)) SetUpCamera(sp, camera);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  static uint8_t sp[kx::kSubplotRecordBytes];
  SetUpSubplot(sp, data[0], data[1], data[3]);
  std::vector<double> list((size - 8) / 8);
  if (!list.empty()) std::memcpy(list.data(), data + 8, list.size() * 8);
  std::vector<double> scratch(16 * static_cast<size_t>(data[2]) + 1);
  kx::DrawingLog log;
  int64_t position = 0;
  const auto end = static_cast<int64_t>(list.size());
  // Section after section, as a window paints them; every walk advances.
  for (int section = 0; section < 32 && position < end; ++section) {
    const int64_t before = position;
    kx::RenderDisplayList(list.data(), &position, end, sp, nullptr, false, kx::RenderFocus{},
                          {.table = kx::RecordingDrawingTable(),
                           .context = &log,
                           .scratch = scratch.data(),
                           .scratchDoubles = static_cast<int64_t>(scratch.size()) - 1});
    if (position <= before) break;
    log.text.clear();
  }
  return 0;
}
