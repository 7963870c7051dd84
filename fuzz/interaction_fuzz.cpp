// libFuzzer target over the figure interaction: a window of one or two
// subplots whose display list comes from the input, optionally painted
// through the recording table first (so that the geometry a paint writes
// back into control records exists, as in a window), then a short
// sequence of pointer and key events replayed through the entry points
// the shell and the headless program call. The handlers are those of the
// interaction tests' mock framework: every one returns 0 unless a flag
// makes mousedown or mousedrag decline.
//
// Byte 0: window flags (bit 0 paint first and after every event, bit 1 a
// second subplot right of the first, bit 2 subplot 0 without a scale, bit 3
// 3-D, bit 4 legend shown, bit 5 a scrolling control panel, bit 6 free
// layout, bit 7 a script application). Byte 1: manipulation mode (mod 18).
// Byte 2: handlers mousedown .. dragin present (bit k: slot k + 1).
// Byte 3: event count (mod 17). Byte 4: bit 0 dragout present, bit 1
// mousedrag declines, bit 2 mousedown declines, bit 3 no figure mouse
// handlers, bit 4 handlers have drawing outputs, bit 5 an orthographic
// camera. Byte 5: the window's subplot selection. Bytes 6-7 unused.
// Bytes 8-103: 16 events of 6 bytes (kind, selector, x and y as little-
// endian 16-bit codes, see EventCoordinate). From byte 104 on: the display
// list as doubles.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "app/framework/instance_events.h"
#include "lib/figure_records/camera_transform.h"
#include "graphics/render/interact/control_press.h"
#include "graphics/render/interact/interaction.h"
#include "graphics/render/recording_table.h"
#include "graphics/render/renderer.h"
#include "tests/graphics/render/interact/mock_services.h"

namespace {

using kx::testing::FrameworkMemory;
using kx::testing::MockFramework;

constexpr size_t kHeaderBytes = 8;
constexpr size_t kEventBytes = 6;
constexpr int kEventSlots = 16;
constexpr size_t kListStart = kHeaderBytes + kEventBytes * kEventSlots;

// 0 .. 0xFFF7 are pixels from -200 in steps of 1/32; the last eight codes
// are values no pointer has but a hostile caller may pass.
double EventCoordinate(uint16_t v) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  static const double special[8] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300,
                                    -1e300, 2147483648.0, -2147483649.0, 1e-310};
  if (v >= 0xFFF8) return special[v - 0xFFF8];
  return v / 32.0 - 200;
}

// Keys a text field knows: the arrows, backspace, tab, return, line feed,
// escape and a few characters it accepts.
constexpr uint16_t kKnownKeys[12] = {0xF700, 0xF701, 0xF702, 0xF703, 8, 9, 13, 10, 27, '1', '.', 'e'};

void ShapeWindow(FrameworkMemory* fm, int32_t id, const uint8_t* head, const int32_t slots[11]) {
  uint8_t* w = kx::FindWindowRecord(id, fm->h());
  const uint8_t flags = head[0];
  const int32_t subplots = (flags & 0x2) ? 2 : 1;
  kx::WriteField(w, kx::kWinColumns, subplots);
  kx::WriteField(w, kx::kWinSelection, head[5] & ((1 << subplots) - 1));
  kx::WriteField(w, kx::kWinFreeLayout, (flags & 0x40) ? 1 : 0);
  for (int32_t i = 0; i < subplots; ++i) {
    uint8_t* sp = kx::SubplotOf(w, i);
    kx::testing::ShapeInteractionSubplot(sp, 600.0 * i, slots);
    kx::SetAxisLimits(sp, kx::kAxisX, 0, 10);
    kx::SetAxisLimits(sp, kx::kAxisY, 0, 10);
    int32_t options = kx::ReadField(sp, kx::kSpOptions);
    if (flags & 0x10) options |= kx::kOptLegend;
    kx::WriteField(sp, kx::kSpOptions, options);
    if (flags & 0x8) {
      kx::WriteField(sp, kx::kSp3D, 1);
      kx::WriteField(sp, kx::kSpOrthographic, (head[4] & 0x20) ? 1 : 0);
      kx::SetAxisLimits(sp, kx::kAxisZ, 0, 10);
      for (int a = 0; a < 3; ++a) kx::SetAxisState(sp, a, kx::kLimitsGiven);
      kx::UpdateCameraTransform(sp);
    }
  }
  uint8_t* first = kx::SubplotOf(w, 0);
  if (flags & 0x4) kx::WriteField(first, kx::kSpScaleValid, 0);
  if (flags & 0x20) kx::SetAxisState(first, kx::kAxisY, 2);
  kx::WriteHeader(fm->h(), kx::kHdrManipulationMode, head[1] % 18);
}

void Paint(FrameworkMemory* fm, int32_t id) {
  kx::DrawingLog log;
  kx::PaintWindowWithFrames(fm->h(), id, kx::RecordingDrawingTable(), &log);
}

// One event (a refused one is an answer, not a finding): kind in bits 0-2 (press, drag, release,
// wheel, key, hover, double click, context selection or cursor query), shift in bit 3, the wheel's
// direction and the context-or-cursor choice in bit 4.
void Replay(FrameworkMemory* fm, int32_t id, const uint8_t* e) {
  const bool shift = e[0] & 0x8, alternative = e[0] & 0x10;
  const uint16_t a = static_cast<uint16_t>(e[2] | e[3] << 8);
  const uint16_t b = static_cast<uint16_t>(e[4] | e[5] << 8);
  const double x = EventCoordinate(a), y = EventCoordinate(b);
  kx::FrameworkBlock block = fm->block();
  switch (e[0] & 0x7) {
    case 0: (void)kx::FigureMouseDown(block, id, shift, x, y); break;
    case 1: (void)kx::FigureMouseDrag(block, id, shift, x, y); break;
    case 2: (void)kx::FigureMouseUp(block, id, shift); break;
    case 3: (void)kx::FigureMouseWheel(block, id, shift, x, y, 0, alternative ? 1 : -1); break;
    case 4: {
      // A key goes to the focused text field, as the framework's key
      // handling does while one has the focus.
      const uint16_t key = e[1] < 12 ? kKnownKeys[e[1]] : a;
      uint8_t* w = kx::FindWindowRecord(id, fm->h());
      if (w != nullptr && kx::ReadField(w, kx::kWinFocusedControl) >= 0) {
        (void)kx::FigureTextFieldKey(block, id, key);
      }
      break;
    }
    case 5: (void)kx::FigureMouseHover(block, id, shift, x, y); break;
    case 6: (void)kx::FigureDoubleClick(block, id, shift, x, y); break;
    default:
      if (alternative) {
        (void)kx::FigureContextSelect(block, id, x, y);
      } else {
        kx::GetFigureCursorKind(fm->h(), id, shift, x, y);
      }
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kListStart) return 0;
  FrameworkMemory fm;
  if (fm.status != 0) return 0;
  MockFramework mock;
  for (int k = 1; k <= 8; ++k) mock.slots[k] = (data[2] >> (k - 1)) & 1 ? 10 + k : kx::kNoHandler;
  if (data[4] & 0x1) mock.slots[10] = 20;
  if (data[4] & 0x2) mock.status["mousedrag"] = kx::kCtlDeclined;
  if (data[4] & 0x4) mock.status["mousedown"] = kx::kCtlDeclined;
  mock.mouseHandlers = !(data[4] & 0x8);
  mock.drawingOutputs = data[4] & 0x10;
  mock.script = data[0] & 0x80;
  kx::testing::gMock = &mock;
  kx::InstallFrameworkServices(&kx::testing::kMockServices);

  const int32_t id = kx::testing::NewInteractionWindow(&fm);
  std::vector<double> list((size - kListStart) / 8);
  if (!list.empty()) std::memcpy(list.data(), data + kListStart, list.size() * 8);
  if (id >= 0 && kx::testing::CommitWindowList(&fm, id, list.data(), list.size())) {
    ShapeWindow(&fm, id, data, mock.slots);
    const bool paint = data[0] & 0x1;
    if (paint) Paint(&fm, id);
    const int events = data[3] % (kEventSlots + 1);
    for (int k = 0; k < events; ++k) {
      Replay(&fm, id, data + kHeaderBytes + kEventBytes * k);
      if (paint) Paint(&fm, id);
    }
  }
  kx::InstallFrameworkServices(nullptr);
  kx::testing::gMock = nullptr;
  return 0;
}
