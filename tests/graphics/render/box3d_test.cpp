// The 3-D box and axes through the recording table: far and near corners
// from the camera, the back edges, and where the tick labels stand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/figure_records/camera_transform.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/box3d.h"
#include "graphics/render/recording_table.h"
#include "render_fixture.h"

namespace kx {
namespace {

using testing::BlackLine;
using testing::LinesOf;

// A 3-D subplot over x 10..11, y 20..21, z 100..200 in a 600 x 400 area.
struct Subplot3D {
  uint8_t sp[kSubplotRecordBytes];
  Subplot3D() {
    InitSubplot(sp);
    const double area[4] = {50, 550, 20, 420};
    for (int i = 0; i < 4; ++i) {
      WriteField(sp, kSpRect[i], area[i]);
      WriteField(sp, kSpPlotArea[i], area[i]);
    }
    WriteField(sp, kSpUnitWidth, 8);
    WriteField(sp, kSpUnitBottom, 16);
    WriteField(sp, kSp3D, 1);
    SetAxisLimits(sp, kAxisX, 10, 11);
    SetAxisLimits(sp, kAxisY, 20, 21);
    SetAxisLimits(sp, kAxisZ, 100, 200);
    for (int a = 0; a < 3; ++a) SetAxisState(sp, a, kLimitsGiven);
    WriteField(sp, kSpOptions, 0x2 | 0x8 | 0x40 | 0x100 | 0x800 | 0x2000 | kOptFrame);
    UpdateCameraTransform(sp);
  }
  void Camera(bool orthographic, std::vector<double> position, std::vector<double> target) {
    WriteField(sp, kSpOrthographic, orthographic ? 1 : 0);
    WriteField(sp, kSpCameraAuto, 0);
    for (int k = 0; k < 3; ++k) {
      WriteField(sp, kSpCameraPosition[k], position[k]);
      WriteField(sp, kSpCameraTarget[k], target[k]);
    }
    UpdateCameraTransform(sp);
  }
};

TEST(Box3DTest, FarCornerFollowsTheCamera) {
  const struct {
    bool orthographic;
    std::vector<double> position, target, far;
  } cases[] = {
      {true, {-3, -2, 1}, {0, 0, 0}, {11, 21, 100}},
      {true, {3, 2, -1}, {0, 0, 0}, {10, 20, 200}},
      {true, {0, 0, 1}, {0, 0, 0}, {10, 20, 100}},  // 0 counts as positive
      {false, {20, 20.5, 300}, {10.5, 20.5, 150}, {10, 20, 100}},  // level: low is far
      {false, {0, 30, 0}, {10.5, 20.5, 150}, {11, 20, 200}},
  };
  for (const auto& c : cases) {
    Subplot3D s;
    s.Camera(c.orthographic, c.position, c.target);
    BoxCorners3D box;
    BoxOutline3D(s.sp, &box);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(box.far[k], c.far[k]) << k;
      EXPECT_EQ(box.near[k], box.far[k] == box.lo[k] ? box.hi[k] : box.lo[k]);
    }
    // The outline closes on its first point.
    EXPECT_EQ(box.outlineX[6], box.outlineX[0]);
    EXPECT_EQ(box.outlineY[6], box.outlineY[0]);
  }
}

TEST(Box3DTest, BackEdgesMeetAtTheFarCorner) {
  for (bool flipped : {false, true}) {
    Subplot3D s;
    s.Camera(true, flipped ? std::vector<double>{3, 2, -1} : std::vector<double>{-3, -2, 1},
             {0, 0, 0});
    WriteField(s.sp, kSpOptions, kOptFrame);  // no ticks, no grid
    StyleRecord grid = BlackLine();
    grid.color = {1, 2, 3, 255};
    DrawingLog log;
    Draw3dBox(s.sp, BlackLine(), BlackLine(), grid, RecordingDrawingTable(), &log);
    const std::vector<std::string> polys = LinesOf(log.text, "poly");
    ASSERT_EQ(polys.size(), 4u) << log.text;  // the filled outline and three back edges
    BoxCorners3D box;
    BoxOutline3D(s.sp, &box);
    double fx = 0, fy = 0;
    TransformPointsToPixels(s.sp, &box.far[0], &box.far[1], &box.far[2], 1, &fx, &fy, nullptr);
    const std::string far = ShortestNumber(fx) + "," + ShortestNumber(fy);
    for (int k = 1; k < 4; ++k) {
      EXPECT_NE(polys[k].find(far), std::string::npos) << polys[k] << " " << far;
      EXPECT_NE(polys[k].find("010203ff"), std::string::npos);
    }
  }
}

struct Label {
  std::string text;
  int anchor;
};

std::vector<Label> Labels(const std::string& log) {
  std::vector<Label> out;
  for (const std::string& line : LinesOf(log, "text")) {
    double x = 0, y = 0;
    int anchor = 0;
    char text[64] = {0};
    if (std::sscanf(line.c_str(), "text %lf %lf %d \"%63[^\"]\"", &x, &y, &anchor, text) == 4) {
      out.push_back({text, anchor});
    }
  }
  return out;
}

TEST(Box3DTest, LabelsBesideTheirEdges) {
  Subplot3D s;
  SetSubplotTexts(s.sp, "xx", 2, "yy", 2, "", 0);
  DrawingLog log;
  Draw3dAxes(s.sp, BlackLine(), nullptr, RecordingDrawingTable(), &log);
  int xs = 0, ys = 0, zs = 0;
  for (const Label& l : Labels(log.text)) {
    const double v = std::atof(l.text.c_str());
    if (l.text == "xx" || (v >= 10 && v <= 11)) {
      ++xs;
      // The x edge runs across the screen: labels above or below.
      EXPECT_TRUE(l.anchor == 4 || l.anchor == 8) << l.text;
    } else if (l.text == "yy" || (v >= 20 && v <= 21)) {
      ++ys;
    } else if (v >= 100 && v <= 200) {
      ++zs;
      // The z edge is upright: labels left or right of it.
      EXPECT_TRUE(l.anchor == 1 || l.anchor == 2) << l.text;
    } else {
      ADD_FAILURE() << "unexpected label " << l.text;
    }
  }
  EXPECT_GE(xs, 2);
  EXPECT_GE(ys, 2);
  EXPECT_GE(zs, 2);  // numbers without an axis label
  EXPECT_EQ(LinesOf(log.text, "text").size(), static_cast<size_t>(xs + ys + zs));
  // Without the tick-label bits only the outline is stroked.
  WriteField(s.sp, kSpOptions, kOptFrame);
  DrawingLog bare;
  Draw3dAxes(s.sp, BlackLine(), nullptr, RecordingDrawingTable(), &bare);
  EXPECT_EQ(LinesOf(bare.text, "text").size(), 0u);
  EXPECT_EQ(LinesOf(bare.text, "poly").size(), 1u);
}

TEST(Box3DTest, EmptyAxisRangeAndMissingSlots) {
  Subplot3D s;
  SetAxisLimits(s.sp, kAxisZ, 100, 100);  // no extent: no scale, no marks or labels on z
  UpdateCameraTransform(s.sp);
  DrawingLog log;
  Draw3dBox(s.sp, BlackLine(), BlackLine(), BlackLine(), RecordingDrawingTable(), &log);
  Draw3dAxes(s.sp, BlackLine(), nullptr, RecordingDrawingTable(), &log);
  for (const Label& l : Labels(log.text)) EXPECT_LT(std::atof(l.text.c_str()), 100) << l.text;
  // No polygon slot: nothing at all.
  const DrawingFunctionTable noPolygon = RecordingTableWithout(1u << kSlotPolygon);
  DrawingLog none;
  Draw3dBox(s.sp, BlackLine(), BlackLine(), BlackLine(), &noPolygon, &none);
  Draw3dAxes(s.sp, BlackLine(), nullptr, &noPolygon, &none);
  EXPECT_EQ(none.text, "");
}

}  // namespace
}  // namespace kx
