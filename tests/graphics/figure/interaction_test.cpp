// Zoom and drag, the 3-D camera and the GUI commands on subplots whose
// plotting area is 0..1000 pixels in both directions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "app/framework/event_variables.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "graphics/figure/figure_interaction.h"
#include "lib/figure_records/scales.h"
#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"
#include "tests/app/framework/framework_fixture.h"

namespace kx {
namespace {

// A subplot with the plotting area 0..1000 x 0..1000 (y growing down).
void PrepareSubplot(uint8_t* sp) {
  InitSubplot(sp);
  // The plotting area is 1000 pixels wide and high, so a view of 0..10 puts 100 pixels on each
  // unit and the expected limits can be worked out by hand.
  const double area[4] = {0, 1000, 1000, 0};
  for (int i = 0; i < 4; ++i) WriteField(sp, kSpPlotArea[i], area[i]);
}

// The record lies in the fixture itself and needs no framework memory. GoogleTest builds a new
// fixture for each test, so no zoom state carries over.
class ZoomTest : public ::testing::Test {
 protected:
  uint8_t sp[kSubplotRecordBytes] = {};
  void SetUp() override { PrepareSubplot(sp); }
  void View(double x0, double x1, double y0, double y1) {
    SetScaleLimits(sp, x0, x1, y0, y1);
    // A failed ASSERT here only leaves View; the calling test still runs on.
    ASSERT_EQ(ReadField(sp, kSpScaleValid), 1);
  }
  double PixelOfX(double x) {
    double px = 0;
    // Converts one x alone through the scale in force, log scale included; the y and z inputs and
    // outputs are left null.
    TransformPointsToPixels(sp, &x, nullptr, nullptr, 1, &px, nullptr, nullptr);
    return px;
  }
};

TEST_F(ZoomTest, AClickHalvesTheViewAroundThePoint) {
  View(0, 10, 0, 10);
  EXPECT_DOUBLE_EQ(PixelOfX(4), 400);
  // The arguments are x start, x end, y start, y end, and equal ends make a click. Pixel 400 is x
  // = 4: its distances 4 and 6 to the limits halve to 2 and 3, giving 2..7, and the point stays
  // under pixel 400.
  ZoomIn(sp, 400, 400, 500, 500);
  EXPECT_DOUBLE_EQ(AxisLower(sp, kAxisX), 2);
  EXPECT_DOUBLE_EQ(AxisUpper(sp, kAxisX), 7);
  EXPECT_EQ(AxisState(sp, kAxisX), kLimitsFixed);
  EXPECT_EQ(AxisState(sp, kAxisY), kLimitsFixed);
}

TEST_F(ZoomTest, ARectangleBecomesTheView) {
  View(0, 10, 0, 10);
  // Dragged from right to left (600 to 200), yet the limits come out in rising order, 2 and 6.
  ZoomIn(sp, 600, 200, 500, 700);
  EXPECT_DOUBLE_EQ(AxisLower(sp, kAxisX), 2);
  EXPECT_DOUBLE_EQ(AxisUpper(sp, kAxisX), 6);
}

TEST_F(ZoomTest, ZoomingOutOnALogAxis) {
  WriteField(sp, kSpScaleFlags, kScaleLogX);
  View(1, 100, 0, 10);
  // On the log axis 10 is the middle of 1..100. Doubling the two decades around it gives four,
  // from 0.1 to 1000.
  ZoomOut(sp, PixelOfX(10), 500);
  EXPECT_NEAR(AxisLower(sp, kAxisX), 0.1, 1e-12);
  EXPECT_NEAR(AxisUpper(sp, kAxisX), 1000, 1e-9);
}

TEST_F(ZoomTest, ZoomingInStopsAtTheRecordedBound) {
  View(0, 10, 0, 10);
  int zooms = 0;
  for (; zooms < 20; ++zooms) {
    const double before = AxisUpper(sp, kAxisX) - AxisLower(sp, kAxisX);
    ZoomIn(sp, 500, 500, 500, 500);
    // Exact equality is meant: a refused zoom leaves the limits untouched. The count therefore
    // holds only zooms that took effect, and the cap of 20 ends the loop if no zoom is ever
    // refused.
    if (AxisUpper(sp, kAxisX) - AxisLower(sp, kAxisX) == before) break;
  }
  // Bound 0.5 from the range 10: five halvings reach 0.3125, below it.
  EXPECT_EQ(zooms, 5);
  // The flag asks about zooming in; at the bound that is refused while zooming out stays possible.
  EXPECT_FALSE(CanZoomXY(sp, true));
  EXPECT_TRUE(CanZoomXY(sp, false));
}

TEST_F(ZoomTest, DraggingShiftsTheLimitsAndKeepsTheFactor) {
  View(0, 500, 0, 10);
  ASSERT_DOUBLE_EQ(ReadField(sp, kSpXFactor), 2);
  // 1000 pixels over 500 units is a factor of 2, so 10 pixels move the limits by 10 / 2 = 5,
  // downwards, and the content follows the pointer. The y axis becomes fixed too, although its
  // shift is 0.
  DragScale(sp, 10, 0);
  EXPECT_DOUBLE_EQ(AxisLower(sp, kAxisX), -5);
  EXPECT_DOUBLE_EQ(AxisUpper(sp, kAxisX), 495);
  EXPECT_DOUBLE_EQ(ReadField(sp, kSpXFactor), 2);
  EXPECT_EQ(AxisState(sp, kAxisY), kLimitsFixed);
}

TEST_F(ZoomTest, DragXWithEqualScalesMovesBothAxes) {
  View(0, 500, 0, 10);
  WriteField(sp, kSpScaleFlags, kScaleEqual);
  // Puts y in a state other than fixed, so the check below passes only if the x drag itself
  // changed it.
  SetAxisState(sp, kAxisY, kLimitsGiven);
  DragScaleX(sp, 10);
  EXPECT_EQ(AxisState(sp, kAxisY), kLimitsFixed);
}

TEST_F(ZoomTest, AClickIn3DZoomsTheCamera) {
  View(0, 10, 0, 10);
  WriteField(sp, kSp3D, 1);
  // In 3-D the click doubles the camera zoom and leaves the axis limits alone. It must also clear
  // the automatic zoom bit, or the UpdateCameraTransform below could replace the 2 with a computed
  // zoom.
  ZoomIn(sp, 500, 500, 500, 500);
  EXPECT_EQ(ReadField(sp, kSpCameraZoom), 2);
  EXPECT_EQ(ReadField(sp, kSpCameraAuto) & kCameraAutoZoom, 0);
  EXPECT_DOUBLE_EQ(AxisUpper(sp, kAxisX), 10);
  UpdateCameraTransform(sp);
  EXPECT_EQ(ReadField(sp, kSpCameraZoom), 2);
}

TEST_F(ZoomTest, TheOverviewEdgeStopsAtTheMinimumWidth) {
  View(0, 1000, 0, 1000);
  SetScaleOverview(sp, 100, 300, 100, 300, true);
  double lastX = 100, lastY = 500;
  // Pixels equal units here. The lower x edge is pulled from 100 towards 900 but must stay 20
  // short of the upper edge at 300, so it stops at 280. lastX reports 280 rather than 900, the
  // place the edge really reached.
  DragScaleOverview(sp, &lastX, &lastY, 1, 900, 500, 20);
  EXPECT_DOUBLE_EQ(ReadField(sp, kSpOverviewRect[0]), 280);
  EXPECT_DOUBLE_EQ(ReadField(sp, kSpOverviewRect[1]), 300);
  EXPECT_DOUBLE_EQ(lastX, 280);
  EXPECT_EQ(ReadField(sp, kSpOverviewState), kLimitsFixed);
}

TEST(CameraTest, AFreshViewLooksFromTheDefaultDirection) {
  uint8_t sp[kSubplotRecordBytes] = {};
  PrepareSubplot(sp);
  UpdateCameraTransform(sp);
  // The third row starts with the view direction (-3, -2, 1) / sqrt(14), the first with the
  // horizontal right vector (2, -3, 0) / sqrt(13), and the second is the third crossed with the
  // first.
  const double expected[3][4] = {{0.5547002, -0.8320503, 0, 0},
                                 {0.2223748, 0.1482499, 0.9636241, 0},
                                 {-0.8017837, -0.5345225, 0.2672612, -1}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      // The matrix is stored row by row. The tolerance is half a unit of the seventh decimal, the
      // rounding of the expected numbers.
      EXPECT_NEAR(ReadField(sp, kSpViewMatrix[4 * r + c]), expected[r][c], 5e-8) << r << "," << c;
    }
  }
  EXPECT_EQ(ReadField(sp, kSpViewMatrix[4 * 3 + 3]), 1);
}

TEST(CameraTest, AspectRatiosSnap) {
  const struct {
    double in, out;
  } cases[] = {{4.53, 4.5}, {4.6, 4.6}, {1.31, 4.0 / 3}, {7.4, 7}, {1.0, 1.0}, {2.26, 2.25}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(SnapAspectRatio(c.in), c.out) << c.in;
}

TEST(CameraTest, AutomaticAspectFollowsTheLimits) {
  uint8_t sp[kSubplotRecordBytes] = {};
  PrepareSubplot(sp);
  WriteField(sp, kSp3D, 1);
  SetScaleLimits3D(sp, 0, 10, 0, 1, 0, 1);
  EXPECT_EQ(ReadField(sp, kSpDataAspect[0]), 10);
  EXPECT_EQ(ReadField(sp, kSpDataAspect[1]), 1);
}

TEST(CameraTest, UpAlongTheViewFallsBackToAHorizontalRightVector) {
  uint8_t sp[kSubplotRecordBytes] = {};
  PrepareSubplot(sp);
  WriteField(sp, kSpCameraAuto, 0);
  // This up vector is parallel to the default view direction, so their cross product vanishes and
  // gives no right vector. The expected one is built from the direction alone as (-dy, dx) /
  // hypot(dx, dy). The automatic bits are cleared first so that the vector written here is used.
  const double up[3] = {-3, -2, 1};
  for (int k = 0; k < 3; ++k) WriteField(sp, kSpCameraUp[k], up[k]);
  UpdateCameraTransform(sp);
  const double n = std::sqrt(14.0);
  const double dx = -3 / n, dy = -2 / n;
  const double rn = std::hypot(dx, dy);
  EXPECT_NEAR(ReadField(sp, kSpViewMatrix[0]), -dy / rn, 1e-12);
  EXPECT_NEAR(ReadField(sp, kSpViewMatrix[1]), dx / rn, 1e-12);
}

TEST(CameraTest, FillingABoxSeenEdgeOnStaysFinite) {
  uint8_t sp[kSubplotRecordBytes] = {};
  PrepareSubplot(sp);
  WriteField(sp, kSp3D, 1);
  WriteField(sp, kSpCameraAuto, 15 | kCameraFillBox);
  // A box of no extent projects to a point.
  for (int axis : {kAxisX, kAxisY, kAxisZ}) {
    SetAxisLimits(sp, axis, 1, 1);
    SetAxisState(sp, axis, kLimitsAuto);
  }
  UpdateCameraTransform(sp);
  EXPECT_TRUE(std::isfinite(ReadField(sp, kSpXFactor)));
  EXPECT_TRUE(std::isfinite(ReadField(sp, kSpYFactor)));
}

TEST(CameraTest, ViewAngleAndDistance) {
  uint8_t sp[kSubplotRecordBytes] = {};
  PrepareSubplot(sp);
  WriteField(sp, kSp3D, 1);
  // A new subplot is orthographic, which counts as a camera infinitely far away. A view angle of
  // 30 switches to perspective, and an angle of 0 switches back.
  EXPECT_EQ(CameraDistance(sp), HUGE_VAL);
  SetCameraViewAngle(sp, 30);
  EXPECT_EQ(ReadField(sp, kSpOrthographic), 0);
  EXPECT_NEAR(GetCameraViewAngle(sp), 30, 1e-9);
  SetCameraViewAngle(sp, 0);
  EXPECT_EQ(ReadField(sp, kSpOrthographic), 1);
  EXPECT_EQ(GetCameraViewAngle(sp), 0);
}

TEST(GuiCommandTest, NamesAndLayoutCodes) {
  const struct {
    const char* name;
    int32_t code;
  } cases[] = {{"ACTION/ZOOM", 3}, {"layout/2x3", 56}, {"LAYOUT/4x4", 67}, {"layout/2X3", 0},
               {"layout/5x1", 0}, {"layout/2x0", 0},  {"grid/No", 34},     {"layout/free", 69},
               {"action/zoo", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(LookupGuiCommand(c.name, static_cast<int32_t>(std::strlen(c.name))), c.code)
        << c.name;
  }
}

class GuiWindowTest : public testing::FrameworkTest {
 protected:
  int32_t id = -1;
  void SetUp() override {
    testing::FrameworkTest::SetUp();
    id = fm.NewWindow();
    ASSERT_GE(id, 0);
    ASSERT_EQ(ClearStateTable(fm.store(), id), kOk);
  }
  // Looks the record up on each call, so no test keeps its address across a command.
  uint8_t* Sp() { return SubplotOf(FindWindowRecord(id, h()), 0); }
};

TEST_F(GuiWindowTest, GridNoTwiceLeavesTheBasicGrid) {
  WriteField(Sp(), kSpScaleFlagsMask, 0);
  WriteField(Sp(), kSpAvailableOptions, kOptGridKinds);
  const int32_t code = LookupGuiCommand("grid/no", 7);
  ASSERT_EQ(ExecuteGuiCommand(code, h(), id), kOk);
  EXPECT_EQ(ReadField(Sp(), kSpOptions) & kOptGridKinds, kOptGridNone);
  // Choosing the grid kind that is already set switches back to the basic grid.
  ASSERT_EQ(ExecuteGuiCommand(code, h(), id), kOk);
  EXPECT_EQ(ReadField(Sp(), kSpOptions) & kOptGridKinds, kOptGridBasic);
  EXPECT_TRUE(WindowFlags(FindWindowRecord(id, h())) & kUpdateVariables);
}

TEST_F(GuiWindowTest, ModesAndUnsupportedCodes) {
  ASSERT_EQ(ExecuteGuiCommand(3, h(), id), kOk);
  EXPECT_EQ(ReadHeader(h(), kHdrManipulationMode), 2);
  // Starts as true to show that the call itself clears it.
  bool mixed = true;
  EXPECT_TRUE(IsGuiCommandChecked(&mixed, h(), 3, id));
  EXPECT_FALSE(mixed);
  EXPECT_EQ(ExecuteGuiCommand(99, h(), id), kErrNotSupported);
  // Without an application the reset is not enabled: nothing happens.
  EXPECT_EQ(ExecuteGuiCommand(1, h(), id), kOk);
  EXPECT_FALSE(WindowFlags(FindWindowRecord(id, h())) & kUpdateInit);
}

TEST_F(GuiWindowTest, LogAndDecibelExcludeEachOther) {
  // Log x on and changeable: asking for log and decibel x turns log x off;
  // decibel x lies outside the changeable bits.
  WriteField(Sp(), kSpScaleFlagsMask, 0x13);
  WriteField(Sp(), kSpScaleFlags, kScaleLogX);
  // The newly asked bit beats the one already on: 0x9 adds 0x8 to the present 0x1, so 0x1 goes,
  // and the mask 0x13 then keeps 0x8 out, leaving 0.
  SetSelectedScaleFlags(h(), id, 0x9);
  EXPECT_EQ(ReadField(Sp(), kSpScaleFlags), 0);
  // Log y on: asking for both turns decibel y on and log y off.
  WriteField(Sp(), kSpScaleFlags, kScaleLogY);
  SetSelectedScaleFlags(h(), id, 0x12);
  EXPECT_EQ(ReadField(Sp(), kSpScaleFlags), kScaleDbY);
  // A bit outside the mask does not change.
  WriteField(Sp(), kSpScaleFlagsMask, 0x2);
  WriteField(Sp(), kSpScaleFlags, 0);
  SetSelectedScaleFlags(h(), id, kScaleLogX);
  EXPECT_EQ(ReadField(Sp(), kSpScaleFlags), 0);
}

TEST_F(GuiWindowTest, ScaleLockSkipsSubplotsWithoutAValidScale) {
  WriteField(FindWindowRecord(id, h()), kWinFigureOpen, 1);
  WriteField(Sp(), kSpScaleValid, 1);
  EXPECT_FALSE(IsSelectedScaleLocked(h(), id, nullptr));
  ToggleSelectedScaleLock(h(), id);
  EXPECT_TRUE(IsSelectedScaleLocked(h(), id, nullptr));
  // A scale counts as locked only while both axes are fixed; taking y back is enough to unlock it.
  SetAxisState(Sp(), kAxisY, kLimitsGiven);
  EXPECT_FALSE(IsSelectedScaleLocked(h(), id, nullptr));
}

TEST_F(GuiWindowTest, ApplicationTextsAreReadAndPopped) {
  ASSERT_EQ(SetApplicationText("Demo", h(), id, 4, 't'), kOk);
  const char* text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(GetApplicationTextString(h(), id, 't', &text, &length), kOk);
  // The string is built from the returned length, not from a terminator.
  EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "Demo");
  // A failing read must also leave the descriptor stack at its old height, or each failure would
  // leak an entry.
  const int32_t before = ctx()->descTop;
  EXPECT_EQ(GetApplicationTextString(h(), id, 'q', &text, &length), kErrIllegal);
  EXPECT_EQ(ctx()->descTop, before);
}

}  // namespace
}  // namespace kx
