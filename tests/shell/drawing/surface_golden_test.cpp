// A shaded 3-D surface with its box and axes, painted through the cairo
// table and compared with its golden PNG, with probes of the lighting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/figure_records/camera_transform.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "tests/graphics/render/render_fixture.h"
#include "tests/graphics/render/surface_record.h"
#include "tests/shell/drawing/window_paint_fixture.h"

namespace kx {
namespace {

using testing::BlackLine;
using testing::CheckGolden;
using testing::Image;
using testing::ListBuilder;
using testing::WindowPaintTest;

constexpr int kGrid = 20;

double Height(double x, double y) { return x * std::exp(-x * x - y * y); }

// The grid over [-2, 2]^2 coloured by z through the range, shaded, with
// the style's edges.
void SurfaceRecord(ListBuilder* b) {
  StyleRecord edges = BlackLine();
  edges.flags = 0;
  edges.color = {40, 40, 40, 255};
  edges.lineWidth = 500000;
  const int64_t at = b->Begin(kDlPolygons3D);
  b->Add(testing::GridSurfacePayload(kGrid, 2, &Height, 0x1 | 0x2 | 0x200 | 0x400, edges));
  b->End(at);
}

// Eight colours from deep blue through green to dark red.
void Colormap(ListBuilder* b) {
  const int64_t at = b->Begin(kDlColormap);
  b->Add({8});
  b->Add({0.0, 0.0, 0.0, 0.2, 0.6, 1.0, 1.0, 0.6});   // red
  b->Add({0.0, 0.3, 0.7, 0.9, 0.9, 0.6, 0.2, 0.0});   // green
  b->Add({0.6, 1.0, 0.9, 0.5, 0.2, 0.0, 0.0, 0.0});   // blue
  b->End(at);
}

TEST_F(WindowPaintTest, ShadedSurfaceWithBoxAndAxes) {
  uint8_t* sp = Sp();
  WriteField(sp, kSp3D, 1);
  SetAxisLimits(sp, kAxisX, -2, 2);
  SetAxisLimits(sp, kAxisY, -2, 2);
  SetAxisLimits(sp, kAxisZ, -0.5, 0.5);
  for (int a = 0; a < 3; ++a) SetAxisState(sp, a, kLimitsGiven);
  WriteField(sp, kSpCameraAuto, ReadField(sp, kSpCameraAuto) | kCameraFillBox);
  WriteField(sp, kSpOptions,
             ReadField(sp, kSpOptions) | kOptFrame | kOptGridX | kOptGridY | kOptGridZ);
  SetSubplotTexts(sp, "x", 1, "y", 1, "z", 1);
  WriteField(sp, kSpMarginsStale, 1);
  ListBuilder b;
  b.Marker(0);
  Colormap(&b);
  const int64_t light = b.Begin(kDlLightAngle);
  // From the front left and above: (cos 1 cos 0.8, sin 1 cos 0.8, sin 0.8) turned to -x.
  b.Add({-0.55, -0.45, 0.7, 1, 1, 1});
  b.End(light);
  const int64_t material = b.Begin(kDlMaterial);
  b.Add({0.35, 0.65, 1, 3, 1});
  b.End(material);
  SurfaceRecord(&b);
  Commit(b.d);
  const std::string out = Path("surface3d.png"), golden = Golden("surface3d.png");
  CheckGolden(h(), id, "surface3d", out, golden);
  // Probes from the camera: the peak at (0.7, 0) faces the light, the pit
  // at (-0.7, 0) lies in the colormap's blue; both differ from the
  // white background.
  sp = Sp();
  Image made(out);
  auto pixelAt = [&](double x, double y) {
    double px = 0, py = 0;
    const double z = Height(x, y);
    TransformPointsToPixels(sp, &x, &y, &z, 1, &px, &py, nullptr);
    return made.At(static_cast<int>(px), static_cast<int>(py));
  };
  const uint32_t peak = pixelAt(0.75, 0.1), pit = pixelAt(-0.75, 0.1);
  EXPECT_NE(peak, 0xffffffu);
  EXPECT_GT(peak >> 16 & 0xff, peak & 0xff) << std::hex << peak;  // red over blue
  EXPECT_GT(pit & 0xff, pit >> 16 & 0xff) << std::hex << pit;     // blue over red
}

}  // namespace
}  // namespace kx
