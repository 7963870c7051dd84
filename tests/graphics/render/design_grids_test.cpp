// Control-design grids and the root-locus region painter on S1 through
// the recording table: curve points, circles, the grid kinds, values that
// draw nothing, pixel values and colours, and paints that end at any zoom.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "graphics/render/design_grids.h"
#include "graphics/render/recording_table.h"
#include "graphics/render/root_locus_painter.h"
#include "render_fixture.h"

namespace kx {
namespace {

using testing::BlackLine;
using testing::Geometries;
using testing::LinesOf;
using testing::SubplotS1;

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DesignGridsTest, ZPlaneFrequencyCurve) {
  double xs[16], ys[16];
  ZPlaneFrequencyPoints(kPi / 2, xs, ys);
  EXPECT_NEAR(xs[0], 0, 1e-6);
  EXPECT_NEAR(ys[0], 1, 1e-6);
  EXPECT_NEAR(xs[15], 0.207880, 1e-6);
  EXPECT_NEAR(ys[15], 0, 1e-6);
  // Drawn as two polylines of 16 points, the second mirrored.
  SubplotS1 s1;
  DrawingLog log;
  DrawZPlaneFrequencyCurve(RecordingDrawingTable(), s1.sp(), BlackLine(), &log, kPi / 2);
  const std::vector<std::string> polys = LinesOf(log.text, "poly");
  ASSERT_EQ(polys.size(), 2u);
  EXPECT_EQ(polys[0].substr(0, 15), "poly 16 50,290 ");
  EXPECT_EQ(polys[1].substr(0, 15), "poly 16 50,350 ");
}

TEST(DesignGridsTest, NyquistMagnitudeCircle) {
  double centre = 0, radius = 0;
  NyquistMagnitudeCircle(std::pow(10.0, 0.1), &centre, &radius);
  EXPECT_NEAR(centre, -2.709714, 1e-6);
  EXPECT_NEAR(radius, 2.152402, 1e-6);
}

TEST(DesignGridsTest, ZPlaneDampingCurves) {
  SubplotS1 s1;  // pixel = (50 + 50x, 320 - 30y)
  DrawingLog log;
  // Zero damping: the unit circle's halves, ending at (-1, 0).
  DrawZPlaneDampingCurve(RecordingDrawingTable(), s1.sp(), BlackLine(), &log, 0);
  std::vector<std::string> polys = LinesOf(log.text, "poly");
  ASSERT_GE(polys.size(), 2u);
  // The last run of the upper half ends on the axis near x = -1 (pixel 0):
  // the crossing is interpolated along the last chord.
  const std::string upper = testing::Geometry(polys[polys.size() - 2]);
  const std::string last = upper.substr(upper.rfind(' ') + 1);
  EXPECT_NEAR(std::stod(last.substr(0, last.find(','))), 0, 0.05);
  EXPECT_EQ(last.substr(last.find(',')), ",320");
  EXPECT_EQ(polys.size() % 2, 0u);
  // Values above 1, below 0 or NaN draw nothing; 1 is the segment 0 .. 1.
  for (double zeta : {1.5, -0.1, kNaN}) {
    log.text.clear();
    DrawZPlaneDampingCurve(RecordingDrawingTable(), s1.sp(), BlackLine(), &log, zeta);
    EXPECT_EQ(log.text, "") << zeta;
  }
  DrawZPlaneDampingCurve(RecordingDrawingTable(), s1.sp(), BlackLine(), &log, 1);
  EXPECT_EQ(testing::Geometry(log.text), "poly 2 50,320 100,320");
}

TEST(DesignGridsTest, SPlaneCirclesAndGridKinds) {
  SubplotS1 s1;
  WriteField(s1.sp(), kSpXOffset, 250);  // the left edge is x = -4
  WriteField(s1.sp(), kSpOptions, kOptGridFull);
  std::vector<double> list = {kDlSGrid, -1, -1, 4, 0, 0, 0, 0};
  StyleRecord style = BlackLine();
  PackStyleIntoRecord(style, list.data(), 0, true);
  RecordView r;
  ASSERT_TRUE(ReadRecord(list.data(), 0, static_cast<int64_t>(list.size()), &r));
  DrawingLog log;
  DrawDesignGridRecord(r, s1.sp(), RecordingDrawingTable(), &log);
  const std::vector<std::string> ellipses = LinesOf(log.text, "ellipse");
  ASSERT_EQ(ellipses.size(), 10u);
  // D = 10 pi: radii pi, 2 pi, ... 10 pi, 50 pixels per unit.
  EXPECT_EQ(ellipses[0].substr(0, 24), "ellipse 250 320 157.0796");
  EXPECT_EQ(ellipses[9].substr(0, 24), "ellipse 250 320 1570.796");
  // The imaginary axis and nine damping lines of three points.
  EXPECT_EQ(LinesOf(log.text, "poly").size(), 10u);
  // The basic kind: the axis only; no kind: nothing.
  WriteField(s1.sp(), kSpOptions, kOptGridBasic);
  log.text.clear();
  DrawDesignGridRecord(r, s1.sp(), RecordingDrawingTable(), &log);
  EXPECT_EQ(Geometries(log.text), (std::vector<std::string>{"poly 2 250,320 250,20"}));
  WriteField(s1.sp(), kSpOptions, 0);
  log.text.clear();
  DrawDesignGridRecord(r, s1.sp(), RecordingDrawingTable(), &log);
  EXPECT_EQ(log.text, "");
}

TEST(DesignGridsTest, NicholsContoursForFivePeriodsAtMost) {
  SubplotS1 s1;
  // Phase -40 .. 0 radians over 500 pixels, magnitude 0 .. 10.
  WriteField(s1.sp(), kSpXFactor, 12.5);
  WriteField(s1.sp(), kSpXOffset, 550);
  DrawingLog log;
  DrawNicholsMagnitudeContour(RecordingDrawingTable(), s1.sp(), BlackLine(), &log, 2);
  // Two branches, each with its mirror, for k0 = 0 .. k1 = 4: 20 copies.
  EXPECT_EQ(LinesOf(log.text, "poly 16").size(), 20u);
  log.text.clear();
  DrawNicholsMagnitudeContour(RecordingDrawingTable(), s1.sp(), BlackLine(), &log, 1);
  EXPECT_EQ(LinesOf(log.text, "poly 16").size(), 10u);
}

TEST(RootLocusTest, PixelValuesAndColours) {
  // p = s^2 + 1, W = I.
  const double c[3] = {1, 0, 1}, w[4] = {1, 0, 0, 1};
  double work[4];
  uint8_t rgb[3];
  const double at_i = EvaluateRootLocusPixel(c, w, work, 2, 0, 1);
  EXPECT_EQ(at_i, 0);
  RootLocusPixelColour(at_i, 0, nullptr, nullptr, rgb);
  EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{0, 0, 0}));
  const double at_0 = EvaluateRootLocusPixel(c, w, work, 2, 0, 0);
  EXPECT_EQ(at_0, 1);
  RootLocusPixelColour(at_0, 0, nullptr, nullptr, rgb);
  EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{102, 102, 255}));
  const double at_1 = EvaluateRootLocusPixel(c, w, work, 2, 1, 0);
  EXPECT_EQ(at_1, 2);
  RootLocusPixelColour(at_1, 0, nullptr, nullptr, rgb);
  EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{204, 204, 204}));
  // Levels 0.01 and 1 in red and green.
  const double levels[2] = {0.01, 1};
  const uint8_t colours[6] = {255, 0, 0, 0, 255, 0};
  struct {
    double d;
    int r, g, b;
  } cases[] = {{0.005, 255, 0, 0}, {0.5, 0, 255, 0}, {3, 255, 255, 255}, {kNaN, 255, 0, 0}};
  for (const auto& k : cases) {
    RootLocusPixelColour(k.d, 2, levels, colours, rgb);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{k.r, k.g, k.b})) << k.d;
  }
}

// y pixel = 320 - 32 y, x pixel = 50 + 64 x: rows and columns of exact
// data steps.
SubplotS1 ExactS1() {
  SubplotS1 s1;
  WriteField(s1.sp(), kSpXFactor, 64);
  WriteField(s1.sp(), kSpYFactor, -32);
  SetAxisLimits(s1.sp(), kAxisX, 0, 500.0 / 64);
  SetAxisLimits(s1.sp(), kAxisY, 0, 300.0 / 32);
  return s1;
}

TEST(RootLocusTest, RowsMirroredAboutTheRealAxis) {
  SubplotS1 s1 = ExactS1();
  const double c[3] = {1, 0, 1}, w[4] = {1, 0, 0, 1};
  std::vector<double> scratch(1024);
  DrawingLog log;
  PaintRootLocusRegion({c, w, 2}, {0, nullptr, nullptr}, scratch.data(), 1024, s1.sp(),
                       RecordingDrawingTable(), &log);
  // The axis at y 320 is the area's edge: only the rows above it show.
  const std::vector<std::string> images = LinesOf(log.text, "image");
  ASSERT_EQ(images.size(), 299u);
  EXPECT_EQ(images[0].substr(0, 26), "image 50 319 500 1 1 1 rgb");
  // Without the image slot, or with too little scratch, nothing.
  log.text.clear();
  const DrawingFunctionTable noImages = RecordingTableWithout(1u << kSlotDrawImage);
  PaintRootLocusRegion({c, w, 2}, {0, nullptr, nullptr}, scratch.data(), 1024, s1.sp(), &noImages,
                       &log);
  PaintRootLocusRegion({c, w, 2}, {0, nullptr, nullptr}, scratch.data(), 100, s1.sp(),
                       RecordingDrawingTable(), &log);
  EXPECT_EQ(log.text, "");
}

// Fault mended: steps of zero, of less than the spacing of doubles at the
// view's magnitude (deep zoom), or not finite, used to keep the paint
// going for ever; columns and rows now come from the pixel extents.
TEST(RootLocusTest, EveryZoomEnds) {
  const double c[3] = {1, 0, 1}, w[4] = {1, 0, 0, 1};
  std::vector<double> scratch(1024);
  DrawingLog log;
  SubplotS1 deep = ExactS1();
  WriteField(deep.sp(), kSpXFactor, 1e30);
  WriteField(deep.sp(), kSpXOffset, 50 - 1e30 * 1e16);
  WriteField(deep.sp(), kSpYFactor, -1e30);
  WriteField(deep.sp(), kSpYOffset, 320 + 1e30 * 1e10);
  PaintRootLocusRegion({c, w, 2}, {0, nullptr, nullptr}, scratch.data(), 1024, deep.sp(),
                       RecordingDrawingTable(), &log);
  EXPECT_LE(LinesOf(log.text, "image").size(), 2u * 302);
  for (double factor : {0.0, kNaN, 1e308 * 10}) {
    SubplotS1 flat = ExactS1();
    WriteField(flat.sp(), kSpXFactor, factor);
    log.text.clear();
    PaintRootLocusRegion({c, w, 2}, {0, nullptr, nullptr}, scratch.data(), 1024, flat.sp(),
                         RecordingDrawingTable(), &log);
    EXPECT_EQ(log.text, "") << factor;
  }
}

TEST(RootLocusTest, RecordsWhoseCountsDoNotFitAreSkipped) {
  SubplotS1 s1 = ExactS1();
  std::vector<double> scratch(1024);
  DrawingLog log;
  for (double n : {-1.0, 0.0, 1e9, kNaN, 3.0}) {
    std::vector<double> list = {kDlRootLocusRegion, -1, -1, 6, n, 1, 0, 1, 1, 0};
    RecordView r;
    ASSERT_TRUE(ReadRecord(list.data(), 0, static_cast<int64_t>(list.size()), &r));
    DrawRootLocusRegionRecord(r, s1.sp(), scratch.data(), 1024, RecordingDrawingTable(), &log);
  }
  EXPECT_EQ(log.text, "");
}

}  // namespace
}  // namespace kx
