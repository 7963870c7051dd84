// Plot records on S1 through the recording table: point runs and their
// clipping, infinite lines, pcolor cells, bars, circles, root-locus
// branches, and hostile payloads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <limits>
#include <vector>

#include "graphics/render/plot_records.h"
#include "graphics/render/recording_table.h"
#include "render_fixture.h"

namespace kx {
namespace {

using testing::BlackLine;
using testing::Geometries;
using testing::ListBuilder;
using testing::SubplotS1;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct PlotCase {
  SubplotS1 s1;
  std::vector<double> scratch = std::vector<double>(4096);
  DrawingLog log;
  const DrawingFunctionTable* table = RecordingDrawingTable();
  double far = 100 * (500 + 300);

  PlotDrawContext Context(const double* colormap = nullptr, int32_t k = 0) {
    return PlotDrawContext{s1.sp(), scratch.data(), static_cast<int64_t>(scratch.size()), far,
                           colormap, k, table, &log};
  }
  RecordView View(ListBuilder& b, int64_t at = 0) {
    RecordView r;
    EXPECT_TRUE(ReadRecord(b.d.data(), at, static_cast<int64_t>(b.d.size()), &r));
    return r;
  }
};

TEST(PlotRecordsTest, ANaNSplitsARunAndMarkersStandOnlyAtRealPoints) {
  PlotCase c;
  ListBuilder b;
  StyleRecord s = BlackLine();
  s.marker = 'o';
  b.Line(s, {0, 1, 2, 3, 4}, {1, 2, kNaN, 4, 5});
  DrawPointRuns(c.Context(), c.View(b));
  EXPECT_EQ(Geometries(c.log.text),
            (std::vector<std::string>{"poly 2 50,290 100,260", "ellipse 50 290 4 4",
                                      "ellipse 100 260 4 4", "poly 2 200,200 250,170",
                                      "ellipse 200 200 4 4", "ellipse 250 170 4 4"}));
}

TEST(PlotRecordsTest, FarSegmentsAreClippedAlongTheirOwnDirection) {
  // A 100-pixel area; a segment from (50, 50) to (10000, 1e7) pixels keeps
  // its direction up to the enlarged area's edge.
  PlotCase c;
  uint8_t* sp = c.s1.sp();
  for (int i = 0; i < 4; ++i) WriteField(sp, kSpPlotArea[i], i % 2 ? 100 : 0);
  WriteField(sp, kSpXOffset, 0);
  WriteField(sp, kSpXFactor, 1);
  WriteField(sp, kSpYOffset, 0);
  WriteField(sp, kSpYFactor, 1);
  c.far = 100 * 200;
  ListBuilder b;
  StyleRecord s = BlackLine();
  s.marker = 'x';
  b.Line(s, {50, 10000}, {50, 1e7});
  DrawPointRuns(c.Context(), c.View(b));
  const std::vector<std::string> g = Geometries(c.log.text);
  ASSERT_EQ(g.size(), 3u);  // the clipped line and the two strokes of one marker
  // The end lies on the line through both points, at y = 100 + far.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_EQ(std::sscanf(g[0].c_str(), "poly 2 %lf,%lf %lf,%lf", &x0, &y0, &x1, &y1), 4);
  EXPECT_EQ(x0, 50);
  EXPECT_EQ(y0, 50);
  EXPECT_NEAR(y1, 20100, 1e-6);
  EXPECT_NEAR((x1 - 50) / (y1 - 50), (10000.0 - 50) / (1e7 - 50), 1e-12);
  EXPECT_EQ(g[1], "poly 2 46,46 54,54");
}

TEST(PlotRecordsTest, FilledAreasAreClippedAsPolygons) {
  PlotCase c;
  ListBuilder b;
  StyleRecord s = BlackLine();
  s.flags |= kStyleFill;
  s.lineStyle = 0;
  // A triangle with one corner a billion units below the area.
  b.Line(s, {0, 10, 5}, {0, 0, -1e9}, kDlArea);
  DrawPointRuns(c.Context(), c.View(b));
  const std::vector<std::string> g = Geometries(c.log.text);
  ASSERT_EQ(g.size(), 1u);
  // Every vertex handed on lies inside the area enlarged by the far distance.
  std::istringstream in(g[0].substr(5));
  int n = 0;
  in >> n;
  EXPECT_GE(n, 3);
  for (int i = 0; i < n; ++i) {
    double x = 0, y = 0;
    char comma = 0;
    in >> x >> comma >> y;
    EXPECT_LE(std::fabs(x), 50 + 550 + c.far);
    EXPECT_LE(y, 320 + c.far);
  }
}

TEST(PlotRecordsTest, ArrowsStemsAndOnePointRuns) {
  PlotCase c;
  ListBuilder b;
  StyleRecord s = BlackLine();
  s.flags |= kStyleArrowEnd;
  b.Line(s, {0, 1}, {0, 0});
  DrawPointRuns(c.Context(), c.View(b));
  EXPECT_EQ(Geometries(c.log.text),
            (std::vector<std::string>{"poly 2 50,320 100,320", "poly 4 88,326 100,320 88,314 88,326"}));
  // A one-point line draws a one-point polygon and no arrow.
  c.log.text.clear();
  ListBuilder one;
  one.Line(s, {2}, {2});
  DrawPointRuns(c.Context(), c.View(one));
  EXPECT_EQ(Geometries(c.log.text), (std::vector<std::string>{"poly 1 150,260"}));
  // Stems from the x axis, then the markers alone (line style 0).
  c.log.text.clear();
  StyleRecord stem = BlackLine();
  stem.flags |= kStyleStems;
  stem.marker = 'o';
  ListBuilder st;
  st.Line(stem, {1, 2}, {3, 4});
  DrawPointRuns(c.Context(), c.View(st));
  EXPECT_EQ(Geometries(c.log.text),
            (std::vector<std::string>{"poly 2 100,320 100,230", "poly 2 150,320 150,200",
                                      "poly 2 100,230 150,200", "ellipse 100 230 4 4",
                                      "ellipse 150 200 4 4"}));
  EXPECT_NE(testing::Lines(c.log.text)[2].find("| 0 0 0 111 "), std::string::npos);
}

TEST(PlotRecordsTest, InfiniteLineWithFillClosesToTheAreaEdge) {
  PlotCase c;
  ListBuilder b;
  StyleRecord s = BlackLine();
  s.flags |= kStyleFill;
  const int64_t at = b.Begin(kDlInfiniteLine);
  b.Style(s, true);
  b.Add({1, 0, 2});  // x = 2
  b.End(at);
  DrawInfiniteLine(c.Context(), c.View(b));
  EXPECT_EQ(Geometries(c.log.text),
            (std::vector<std::string>{"poly 4 150,320 150,20 50,20 50,320"}));
}

// A pcolor record of 2 x 2 nodes without coordinates (x = 1, 2 and y = 1,
// 2), so of one cell; the node values row by row.
void AddPcolorCell(ListBuilder& b, std::initializer_list<double> nodes) {
  const int64_t at = b.Begin(kDlPseudocolor);
  StyleRecord s = BlackLine();
  s.lineStyle = 0;
  b.Style(s, true);
  b.Add({0, 2, 2});
  b.Add(nodes);
  b.End(at);
}

TEST(PlotRecordsTest, PcolorCellsTakeTheMeanOfTheirNodes) {
  PlotCase c;
  ListBuilder b;
  AddPcolorCell(b, {0, 1, 1, 0});
  DrawPcolor(c.Context(), c.View(b));
  EXPECT_EQ(c.log.text,
            "poly 4 100,290 150,290 150,260 100,260 | 0 0 0 0 4 0 000000ff 7f7f7fff 000000ff "
            "ffffffff\n");
  // Through a 4-colour colormap the mean 0.5 takes row 2.
  c.log.text.clear();
  const double map[12] = {0, 0.25, 0.5, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  DrawPcolor(c.Context(map, 4), c.View(b));
  EXPECT_NE(c.log.text.find(" 7f0000ff "), std::string::npos);
}

TEST(PlotRecordsTest, PcolorGreyIsHeldToBlackAndWhiteBeyondZeroAndOne) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct {
    double value;  // of all four nodes, so of the one cell
    const char* fill;
  } cases[] = {
      {0, "000000ff"},     {0.25, "3f3f3fff"},  {0.5, "7f7f7fff"},  {1, "ffffffff"},
      {1.01, "ffffffff"},  {1.5, "ffffffff"},   {255, "ffffffff"},  {kInf, "ffffffff"},
      {-0.01, "000000ff"}, {-kInf, "000000ff"}, {kNaN, "000000ff"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.value);
    PlotCase c;
    ListBuilder b;
    AddPcolorCell(b, {t.value, t.value, t.value, t.value});
    DrawPcolor(c.Context(), c.View(b));
    EXPECT_EQ(c.log.text, std::string("poly 4 100,290 150,290 150,260 100,260 | 0 0 0 0 4 0 "
                                      "000000ff ") +
                              t.fill + " 000000ff ffffffff\n");
  }
}

TEST(PlotRecordsTest, BarsAreClampedToOneAreaBeyondTheEdge) {
  PlotCase c;
  ListBuilder b;
  const int64_t at = b.Begin(kDlBars);
  b.Style(BlackLine(), true);
  b.Add({0, 1, 1, 2, 1e6});  // vertical, width 1, one bar at 2 up to 1e6
  b.End(at);
  DrawBars(c.Context(), c.View(b));
  EXPECT_EQ(Geometries(c.log.text),
            (std::vector<std::string>{"poly 5 125,320 175,320 175,-280 125,-280 125,320"}));
}

TEST(PlotRecordsTest, CirclesEllipsesAndBranches) {
  PlotCase c;
  ListBuilder b;
  const int64_t at = b.Begin(kDlCircle);
  b.Style(BlackLine(), true);
  b.Add({1, 2, 3, 1});  // one circle at (2, 3), radius 1
  b.End(at);
  DrawCirclesOrEllipses(c.Context(), c.View(b));
  EXPECT_EQ(Geometries(c.log.text), (std::vector<std::string>{"ellipse 150 230 50 30"}));
  c.log.text.clear();
  ListBuilder r;
  const int64_t at2 = r.Begin(kDlRootLocusBranch);
  r.Style(BlackLine(), true);
  r.Add({2, 0, 1, 0, 0, 1, 1, 1, -1, 5});  // two branches, then the end
  r.End(at2);
  DrawRootLocusBranches(c.Context(), c.View(r));
  EXPECT_EQ(Geometries(c.log.text),
            (std::vector<std::string>{"poly 2 50,320 100,320", "poly 1 100,290"}));
}

TEST(PlotRecordsTest, HostileCountsSkipTheRecord) {
  const double huge = 1e300;
  const std::vector<std::vector<double>> payloads = {
      {5},      // n past the payload
      {kNaN},   // NaN count
      {huge},   // saturating count
      {-huge},  // negative
      {2147483647.0},
  };
  for (const std::vector<double>& tail : payloads) {
    for (int32_t code : {kDlLine2D, kDlCircle, kDlBars, kDlPseudocolor, kDlRootLocusBranch}) {
      PlotCase c;
      ListBuilder b;
      const int64_t at = b.Begin(code);
      b.Style(BlackLine(), code == kDlLine2D ? false : true);
      b.Add(tail);
      b.Add({1, 2, 3});
      b.End(at);
      const PlotDrawContext pc = c.Context();
      const RecordView r = c.View(b);
      DrawPointRuns(pc, r);
      DrawCirclesOrEllipses(pc, r);
      DrawBars(pc, r);
      DrawPcolor(pc, r);
      DrawRootLocusBranches(pc, r);
      SCOPED_TRACE(code);
    }
  }
  // A record whose length runs past the list's end is cut to the list.
  ListBuilder b;
  b.Line(BlackLine(), {1, 2}, {1, 2});
  b.d[3] = 1e12;
  RecordView r;
  ASSERT_TRUE(ReadRecord(b.d.data(), 0, static_cast<int64_t>(b.d.size()), &r));
  EXPECT_EQ(r.length, static_cast<int64_t>(b.d.size()) - 4);
  EXPECT_EQ(SaturatingCount(kNaN), 0);
  EXPECT_EQ(SaturatingCount(-1e300), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(SaturatingCount(-2.9), -2);
}

}  // namespace
}  // namespace kx
