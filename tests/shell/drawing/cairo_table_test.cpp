// The cairo and Pango drawing table by pixel probes, and whole figure
// windows painted, exported and compared with golden PNGs.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/framework/app_compiler.h"
#include "app/framework/instance_events.h"
#include "app/framework/window_records.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/scales.h"
#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/interaction_state.h"
#include "graphics/render/recording_table.h"
#include "graphics/render/renderer.h"
#include "shell/drawing/cairo_table.h"
#include "shell/drawing/window_paint.h"
#include "tests/graphics/render/render_fixture.h"
#include "tests/graphics/render/window_fixture.h"
#include "tests/shell/drawing/window_paint_fixture.h"

namespace kx {
namespace {

using testing::BlackLine;
using testing::CheckGolden;
using testing::CheckVectorExports;
using testing::Image;
using testing::kHeight;
using testing::kWidth;
using testing::LinesOf;
using testing::ListBuilder;
using testing::WindowPaintTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A 100 x 100 white image surface with a drawing context on it.
struct Canvas {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
  cairo_t* cr = cairo_create(surface);
  CairoDrawingContext context;
  const DrawingFunctionTable* t = CairoDrawingTable();
  Canvas() {
    UsePinnedFontConfig(SourceFontConfigPath());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    OpenCairoDrawingContext(&context, cr, 100, 100, true);
  }
  ~Canvas() {
    CloseCairoDrawingContext(&context);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // The pixel's red, green and blue as 0xRRGGBB.
  uint32_t Pixel(int x, int y) {
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    uint32_t v;
    std::memcpy(&v, data + y * cairo_image_surface_get_stride(surface) + 4 * x, 4);
    return v & 0xffffff;
  }
};

// A solid line two pixels wide in its own colour.
StyleRecord WideLine(Rgba color) {
  StyleRecord s = BlackLine();
  s.flags = 0;
  s.color = color;
  s.lineWidth = 2000000;
  return s;
}

StyleRecord Filled(Rgba fill) {
  StyleRecord s = BlackLine();
  s.lineStyle = 0;
  s.flags = kStyleFill;
  s.fillColor = fill;
  return s;
}

TEST(CairoTableTest, EllipseRadiusLimit) {
  Canvas c;
  const StyleRecord red = Filled({255, 0, 0, 255});
  c.t->ellipse(5020, 50, 5000, 5000, &red, &c.context);
  EXPECT_EQ(c.Pixel(50, 50), 0xff0000u);
  Canvas d;
  d.t->ellipse(5020, 50, 5000.001, 5000.001, &red, &d.context);
  EXPECT_EQ(d.Pixel(50, 50), 0xffffffu);
}

TEST(CairoTableTest, FrameRectanglesAreCulledAgainstTheSurface) {
  Canvas c;
  c.t->frameRect(-10, 5, -1, 50, &c.context);
  c.t->frameRect(200, 5, 300, 50, &c.context);
  for (int x = 0; x < 100; x += 3) EXPECT_EQ(c.Pixel(x, 20), 0xffffffu);
  c.t->frameRect(-10.5, 5.5, 10.5, 50.5, &c.context);
  EXPECT_EQ(c.Pixel(10, 20), 0x808080u);
}

// A line of 600 points climbing to y, level from x 40 to 60, falling again.
std::vector<double> LongLineWithALevelRun(double y, bool wantX) {
  std::vector<double> v;
  for (int i = 0; i < 600; ++i) {
    const double x = 10 + 80.0 * i / 599;
    v.push_back(wantX ? x : (x < 40 ? y - (40 - x) : x > 60 ? y - (x - 60) : y));
  }
  return v;
}

// Thin horizontal and vertical strokes cover whole pixels, whether alone
// or the level runs of longer lines (equal data give equal pixels), and two
// triangles sharing an edge leave no light seam between them.
TEST(CairoTableTest, CrispThinStrokesAndSeamlessFacets) {
  struct Case {
    const char* what;
    std::vector<double> xs, ys;
    int ink[2], clear[2][2];  // a pixel that is fully inked; two left white
  } cases[] = {
      {"vertical at 30.3", {30.3, 30.3}, {10, 90}, {30, 50}, {{29, 50}, {31, 50}}},
      {"vertical at 40", {40, 40}, {10, 90}, {40, 50}, {{39, 50}, {41, 50}}},
      {"horizontal at 60.7", {10, 90}, {60.7, 60.7}, {50, 60}, {{50, 59}, {50, 61}}},
      {"level run at 60.2 between slopes", {10, 40, 60, 90}, {30, 60.2, 60.2, 30}, {50, 60},
       {{50, 59}, {50, 61}}},
      {"level run at 60.2 of a long line", LongLineWithALevelRun(60.2, true),
       LongLineWithALevelRun(60.2, false), {50, 60}, {{50, 59}, {50, 61}}},
      {"upright run at 30.3 between slopes", {10, 30.3, 30.3, 10}, {10, 40, 60, 90}, {30, 50},
       {{29, 50}, {31, 50}}},
  };
  for (const Case& k : cases) {
    Canvas c;
    const StyleRecord line = BlackLine();
    c.t->polygon(k.xs.data(), k.ys.data(), static_cast<int32_t>(k.xs.size()), &line,
                 &c.context);
    EXPECT_EQ(c.Pixel(k.ink[0], k.ink[1]), 0x000000u) << k.what;
    for (const auto& p : k.clear) EXPECT_EQ(c.Pixel(p[0], p[1]), 0xffffffu) << k.what;
  }
  Canvas c;
  const StyleRecord blue = Filled({0, 0, 255, 255});
  const double ax[4] = {10, 90.3, 10, 10}, ay[4] = {10, 10, 90.6, 10};
  const double bx[4] = {90.3, 90.3, 10, 90.3}, by[4] = {10, 90.6, 90.6, 10};
  c.t->polygon(ax, ay, 4, &blue, &c.context);
  c.t->polygon(bx, by, 4, &blue, &c.context);
  // Along the shared diagonal every pixel is the fill colour.
  for (int k = 15; k < 85; ++k) {
    const int x = k, y = static_cast<int>(10 + (90.6 - 10) * (90.3 - x - 0.5) / 80.3);
    ASSERT_EQ(c.Pixel(x, y), 0x0000ffu) << x << "," << y;
  }
}

TEST(CairoTableTest, ImagesAreRepeatedByTheirZooms) {
  Canvas c;
  const uint8_t grey[6] = {0, 50, 100, 150, 200, 250};  // 2 columns, 3 rows
  c.t->drawImage(10, 10, 2, 3, 4, 2, grey, nullptr, nullptr, &c.context);
  EXPECT_EQ(c.Pixel(10, 10), 0x000000u);
  EXPECT_EQ(c.Pixel(17, 10), 0x323232u);
  EXPECT_EQ(c.Pixel(13, 15), 0xc8c8c8u);
  EXPECT_EQ(c.Pixel(17, 15), 0xfafafau);
  EXPECT_EQ(c.Pixel(18, 10), 0xffffffu);
  EXPECT_EQ(c.Pixel(10, 16), 0xffffffu);
  const uint8_t r[1] = {255}, g[1] = {0}, b[1] = {0};
  c.t->drawImage(50, 50, 1, 1, 0, 1, r, g, b, &c.context);  // zoom 0: nothing
  EXPECT_EQ(c.Pixel(50, 50), 0xffffffu);
  c.t->drawImage(50, 50, 1, 1, 1, 1, r, g, b, &c.context);
  EXPECT_EQ(c.Pixel(50, 50), 0xff0000u);
}

// Long opaque solid lines go to the stroker without the points that do
// not bend them: a one-point spike and the far end stay drawn.
TEST(CairoTableTest, LongLinesKeepEveryBend) {
  Canvas c;
  StyleRecord line = BlackLine();
  line.lineWidth = 2000000;
  std::vector<double> xs, ys;
  for (int i = 0; i < 800; ++i) {
    xs.push_back(5 + i * 0.1);
    ys.push_back(20 + i * 0.01 + (i == 403 ? 5 : 0));
  }
  c.t->polygon(xs.data(), ys.data(), static_cast<int32_t>(xs.size()), &line, &c.context);
  EXPECT_LT(c.Pixel(45, 27) >> 16, 0x40u);  // the spike's tip (45.3, 29.03)
  EXPECT_EQ(c.Pixel(20, 21), 0x000000u);  // on the straight run (y 21.5 at x 20)
  EXPECT_EQ(c.Pixel(84, 27), 0x000000u);  // near the last point (84.9, 27.99)
  EXPECT_EQ(c.Pixel(20, 30), 0xffffffu);
  EXPECT_EQ(c.Pixel(92, 28), 0xffffffu);
}

// Circle markers come from stamps kept across paints; each paint still
// honours its own clip.
TEST(CairoTableTest, MarkerStampsFollowTheClip) {
  const StyleRecord red = Filled({255, 0, 0, 255});
  for (int paint = 0; paint < 2; ++paint) {
    Canvas c;
    c.t->pushClip(0, 50, 0, 100, &c.context);
    c.t->ellipse(30.25, 40.5, 3, 3, &red, &c.context);
    c.t->ellipse(50, 60, 3, 3, &red, &c.context);
    c.t->popClip(&c.context);
    c.t->ellipse(80.25, 40.5, 3, 3, &red, &c.context);
    EXPECT_EQ(c.Pixel(30, 40), 0xff0000u);
    EXPECT_EQ(c.Pixel(80, 40), 0xff0000u);
    EXPECT_EQ(c.Pixel(48, 60), 0xff0000u);
    EXPECT_EQ(c.Pixel(51, 60), 0xffffffu);  // beyond the clip
    EXPECT_EQ(c.Pixel(30, 46), 0xffffffu);
  }
}

TEST(CairoTableTest, NonFiniteAndHugeVerticesAndUnmatchedClips) {
  Canvas c;
  StyleRecord line = BlackLine();
  line.lineWidth = 3000000;
  // An unmatched pop is ignored; drawing goes on.
  c.t->popClip(&c.context);
  const double xs[5] = {10, 90, kNaN, -1e300, 1e300};
  const double ys[5] = {20, 20, 50, 60, 60};
  c.t->polygon(xs, ys, 5, &line, &c.context);
  EXPECT_EQ(c.Pixel(50, 20), 0x000000u);  // the first finite run
  EXPECT_EQ(c.Pixel(50, 60), 0x000000u);  // a huge segment held within range
  EXPECT_EQ(c.Pixel(50, 50), 0xffffffu);
  // Clips nest by save and restore.
  c.t->pushClip(0, 50, 0, 100, &c.context);
  c.t->pushClip(0, 100, 0, 100, &c.context);
  c.t->popClip(&c.context);
  const StyleRecord blue = Filled({0, 0, 255, 255});
  const double bx[5] = {0, 100, 100, 0, 0}, by[5] = {80, 80, 90, 90, 80};
  c.t->polygon(bx, by, 5, &blue, &c.context);
  EXPECT_EQ(c.Pixel(25, 85), 0x0000ffu);
  EXPECT_EQ(c.Pixel(75, 85), 0xffffffu);
  c.t->popClip(&c.context);
  c.t->popClip(&c.context);
  c.t->polygon(bx, by, 5, &blue, &c.context);
  EXPECT_EQ(c.Pixel(75, 85), 0x0000ffu);
  EXPECT_EQ(cairo_status(c.cr), CAIRO_STATUS_SUCCESS);
}

TEST(CairoTableTest, MeasuringAndFonts) {
  Canvas c;
  double w = -1, s = -1, d = -1, m = -1;
  c.t->measureText("", 0, &w, &s, &d, &m, &c.context);
  EXPECT_EQ(w + s + d + m, 0);
  c.t->measureText("abc", 3, &w, &s, &d, &m, &c.context);  // fixed metrics
  EXPECT_EQ(w, 24);
  EXPECT_EQ(s, 16);
  c.context.fixedMetrics = false;
  c.t->selectFont("Arial", 22, 0, nullptr, &c.context);
  double wide = 0;
  c.t->measureText("abc", 3, &wide, &s, &d, &m, &c.context);
  c.t->selectFont(nullptr, 0, 0, nullptr, &c.context);
  double normal = 0, s11 = 0;
  c.t->measureText("abc", 3, &normal, &s11, &d, &m, &c.context);
  EXPECT_GT(wide, 1.8 * normal);
  EXPECT_GT(s11, 11);
  EXPECT_LT(d, 0);
  EXPECT_GT(m, 0);
  // Text is drawn in the font's colour, or the given one.
  const Rgba green = {0, 160, 0, 255};
  c.t->selectFont("Arial", 40, 1, &green, &c.context);
  c.t->drawString(50, 50, "MM\xff", 3, 0, nullptr, &c.context);  // a bad byte is replaced
  int inked = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) inked += c.Pixel(x, y) == 0x00a000u;
  }
  EXPECT_GT(inked, 50);
}

// The window mode's preferences: thick lines double the default pen
// widths (thin 1 -> 2, thick 2 -> 4); a font selection without name, size
// or colour restores the chosen view font.
TEST(CairoTableTest, ThickLinesAndViewFontPreferences) {
  // Dark rows of column 50 crossed by a horizontal line at y = 50.
  auto inkRows = [](const StyleRecord& style) {
    Canvas c;
    const double xs[2] = {10, 90}, ys[2] = {50, 50};
    c.t->polygon(xs, ys, 2, &style, &c.context);
    int rows = 0;
    for (int y = 40; y < 60; ++y) rows += (c.Pixel(50, y) >> 16) < 0x80;
    return rows;
  };
  auto measure = [] {
    Canvas c;
    c.context.fixedMetrics = false;
    c.t->selectFont(nullptr, 0, 0, nullptr, &c.context);
    double width = 0;
    c.t->measureText("MMMM", 4, &width, nullptr, nullptr, nullptr, &c.context);
    return width;
  };
  StyleRecord thin = BlackLine();
  StyleRecord thick = BlackLine();
  thick.flags |= kStyleThick;
  const double normalWidth = measure();
  EXPECT_EQ(inkRows(thin), 1);
  EXPECT_EQ(inkRows(thick), 2);
  SetDrawingPreferences("Liberation Serif", -22, true);
  EXPECT_EQ(inkRows(thin), 2);
  EXPECT_EQ(inkRows(thick), 4);
  EXPECT_GT(measure(), 1.8 * normalWidth);
  // An unusable height gives 9 points; the defaults come back.
  SetDrawingPreferences("", 0, false);
  EXPECT_LT(measure(), normalWidth);
  SetDrawingPreferences("Arial", -11, false);
  EXPECT_EQ(measure(), normalWidth);
  EXPECT_EQ(inkRows(thin), 1);
  // The view font's style: bold and italic as chosen, upright again after.
  auto viewFontStyle = [] {
    Canvas c;
    c.t->selectFont(nullptr, 0, 0, nullptr, &c.context);
    return std::make_pair(pango_font_description_get_weight(c.context.font),
                          pango_font_description_get_style(c.context.font));
  };
  SetDrawingPreferences("Liberation Serif", -11, false, 3);
  EXPECT_EQ(viewFontStyle(), std::make_pair(PANGO_WEIGHT_BOLD, PANGO_STYLE_ITALIC));
  SetDrawingPreferences("Liberation Serif", -11, false, 1);
  EXPECT_EQ(viewFontStyle(), std::make_pair(PANGO_WEIGHT_BOLD, PANGO_STYLE_NORMAL));
  SetDrawingPreferences("Arial", -11, false);
  EXPECT_EQ(viewFontStyle(), std::make_pair(PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL));
}

// --- whole windows ------------------------------------------------------------------

TEST_F(WindowPaintTest, LinesWithGridAndLegend) {
  Limits(0, 10, 0, 10, 0);
  uint8_t* sp = Sp();
  WriteField(sp, kSpOptions, ReadField(sp, kSpOptions) | kOptGridX | kOptGridY | kOptLegend);
  ListBuilder b;
  b.Marker(0);
  StyleRecord red = BlackLine();
  red.flags = 0;
  red.color = {220, 0, 0, 255};
  red.lineWidth = 2000000;
  StyleRecord blue = red;
  blue.color = {0, 0, 200, 255};
  blue.lineStyle = '-';
  blue.marker = 'o';
  blue.markerEdgeColor = {0, 0, 200, 255};
  blue.markerFaceColor = {255, 255, 255, 255};
  StyleRecord green = red;
  green.color = {0, 150, 0, 255};
  green.lineStyle = ':';
  green.lineWidth = 3000000;
  b.Line(red, {0, 2, 4, 6, 8, 10}, {1, 3, 2, 5, 4, 7});
  b.Line(blue, {1, 3, 5, 7, 9}, {8, 6, 7, 3, 2});
  b.Line(green, {0, 10}, {5, 9});
  const int64_t at = b.Begin(kDlLegend);
  b.Add({3, 14, 0, 0, 0, 0});
  b.Style(red, false);
  b.Style(blue, false);
  b.Style(green, false);
  b.Text("red\nblue\ngreen");
  b.End(at);
  Commit(b.d);
  const std::string out = Path("lines.png"), golden = Golden("lines.png");
  CheckGolden(h(), id, "lines", out, golden);
  // Probes from the layout: plotting area and a point of the red line.
  Image made(out);
  sp = Sp();
  const double x0 = ReadField(sp, kSpPlotArea[0]), y1 = ReadField(sp, kSpPlotArea[3]);
  double px = 0, py = 0;
  const double dx = 4, dy = 2;
  TransformPointsToPixels(sp, &dx, &dy, nullptr, 1, &px, &py, nullptr);
  EXPECT_EQ(made.At(static_cast<int>(px), static_cast<int>(py)) & 0xff0000u, 0xdc0000u);
  EXPECT_EQ(made.At(static_cast<int>(x0) - 2, static_cast<int>(y1) - 20), 0xffffffu);
  CheckVectorExports(h(), id, Path("lines"), golden);
}

// A Bode magnitude on log-log axes with a y label wider than the default
// margin: the margin grows, the label stays inside the window.
TEST_F(WindowPaintTest, LogLogWithTitle) {
  Limits(1, 1000, 0.01, 100, kScaleLogX | kScaleLogY);
  SetSubplotTitle(Sp(), "Log-log", 7);
  SetSubplotTexts(Sp(), "rad/s", 5, "magnitude", 9, nullptr, 0);
  ListBuilder b;
  b.Marker(0);
  StyleRecord s = WideLine({120, 0, 160, 255});
  std::vector<double> x, y;
  for (int i = 0; i <= 30; ++i) {
    x.push_back(std::pow(10.0, i / 10.0));
    y.push_back(0.01 * std::pow(10.0, i / 7.5));
  }
  b.Line(s, x, y);
  Commit(b.d);
  const std::string out = Path("loglog.png"), golden = Golden("loglog.png");
  CheckGolden(h(), id, "loglog", out, golden);
  // The label's first column lies inside the window: the left margin
  // (in tick-font digits of 8 pixels) holds the label and half a digit.
  EXPECT_GE(ReadField(Sp(), kSpPlotArea[0]), 9 * 8 + 4);
  DrawingLog log;
  PaintWindowWithFrames(h(), id, RecordingDrawingTable(), &log);
  const std::vector<std::string> labels = LinesOf(log.text, "text");
  bool found = false;
  for (const std::string& line : labels) {
    if (line.find("\"magnitude\"") == std::string::npos) continue;
    found = true;
    // "text X Y 6 ...": its right end at X, 9 digits of 8 pixels wide.
    EXPECT_GE(std::atof(line.c_str() + 5) - 9 * 8, 0) << line;
  }
  EXPECT_TRUE(found);
  CheckVectorExports(h(), id, Path("loglog"), golden);
}

// A y label longer than a quarter of the window's width is wrapped beside
// the axis at blanks, a word wider than the room staying whole: from 300 x 150
// to 640 x 480 every line of it lies inside the window, the
// plotting area keeps more than half the width, and the label leaves the
// axis room for more than one number below it.
TEST_F(WindowPaintTest, LongYLabelIsWrappedBesideTheAxis) {
  Limits(1, 10, 0, 100, 0);
  SetSubplotTexts(Sp(), "time (s)", 8, "step response in millivolts", 27, nullptr, 0);
  ListBuilder b;
  b.Marker(0);
  std::vector<double> x, y;
  for (int i = 1; i <= 10; ++i) {
    x.push_back(i);
    y.push_back(i * i);
  }
  b.Line(BlackLine(), x, y);
  Commit(b.d);
  const std::string out = Path("long_label.png"), golden = Golden("long_label.png");
  CheckGolden(h(), id, "long_label", out, golden);
  struct Case {
    int32_t width, height;
    std::vector<std::string> lines;  // the labels' draw calls, in order
    std::string numbers;             // the y numbers drawn
  } cases[] = {
      // Fixed metrics: 8 pixels a character; each line ends half a digit
      // off the axis, and the widest begins inside the window.
      {300,
       200,
       {"text 276 178.4 6 \"time (s)\" none", "text 92 24 6 \"step\" none",
        "text 92 40 6 \"response in\" none", "text 92 56 6 \"millivolts\" none"},
       "0 50"},
      // Lower still, the label widens its margin rather than take more than
      // half the axis's height.
      {300,
       150,
       {"text 276 128.4 6 \"time (s)\" none", "text 116 24 6 \"step response\" none",
        "text 116 40 6 \"in millivolts\" none"},
       "0 50"},
      {kWidth,
       kHeight,
       {"text 296 218.4 6 \"time (s)\" none", "text 92 24 6 \"step\" none",
        "text 92 40 6 \"response in\" none", "text 92 56 6 \"millivolts\" none"},
       "0 20 40 60"},
      {640,
       480,
       {"text 616 458.4 6 \"time (s)\" none", "text 140 24 6 \"step response in\" none",
        "text 140 40 6 \"millivolts\" none"},
       "0 10 20 30 40 50 60 70 80 90"},
  };
  for (const Case& c : cases) {
    ResizeWindowLayout(h(), id, 0, c.width, 0, c.height);
    DrawingLog log;
    PaintWindowWithFrames(h(), id, RecordingDrawingTable(), &log);
    std::vector<std::string> label;
    std::string numbers;
    for (const std::string& line : LinesOf(log.text, "text")) {
      if (line.find(" 6 \"") != std::string::npos) label.push_back(line);
      const size_t open = line.find(" 2 \"");
      if (open == std::string::npos) continue;
      numbers += (numbers.empty() ? "" : " ") + line.substr(open + 4, line.rfind('"') - open - 4);
    }
    EXPECT_EQ(label, c.lines) << c.width;
    EXPECT_EQ(numbers, c.numbers) << c.width;
    const double x0 = ReadField(Sp(), kSpPlotArea[0]), x1 = ReadField(Sp(), kSpPlotArea[1]);
    EXPECT_GT(x1 - x0, 0.5 * c.width) << c.width;
  }
}

// A Bode magnitude in decibels without a y label: the numbers reach the
// top of the axis, 0 dB included.
TEST_F(WindowPaintTest, DecibelAxisWithoutLabel) {
  Limits(0.1, 10, 0.01, 1.1, kScaleLogX | kScaleDbY);
  ListBuilder b;
  b.Marker(0);
  StyleRecord s = WideLine({0, 90, 160, 255});
  std::vector<double> x, y;
  for (int i = 0; i <= 40; ++i) {
    const double w = 0.1 * std::pow(10.0, i / 20.0);
    x.push_back(w);
    y.push_back(1 / std::sqrt(1 + std::pow(w, 4)));  // 0 dB falling to -40 dB
  }
  b.Line(s, x, y);
  Commit(b.d);
  const std::string out = Path("decibel.png"), golden = Golden("decibel.png");
  CheckGolden(h(), id, "decibel", out, golden);
  DrawingLog log;
  PaintWindowWithFrames(h(), id, RecordingDrawingTable(), &log);
  std::vector<std::string> numbers;  // right-aligned: the y numbers
  for (const std::string& line : LinesOf(log.text, "text")) {
    if (line.find(" 2 \"") != std::string::npos) numbers.push_back(line);
  }
  EXPECT_EQ(testing::QuotedTexts(numbers), "-40 -30 -20 -10 0");
}

// Data from 1.01 to 1.10: every y label shows the hundredths.
TEST_F(WindowPaintTest, NarrowRangeLabels) {
  Limits(1, 10, 1.01, 1.1, 0);
  ListBuilder b;
  b.Marker(0);
  StyleRecord s = WideLine({0, 90, 160, 255});
  s.marker = 'o';
  s.markerEdgeColor = s.color;
  std::vector<double> x, y;
  for (int i = 1; i <= 10; ++i) {
    x.push_back(i);
    y.push_back(1 + 0.01 * i);
  }
  b.Line(s, x, y);
  Commit(b.d);
  const std::string out = Path("narrow.png"), golden = Golden("narrow.png");
  CheckGolden(h(), id, "narrow", out, golden);
  DrawingLog log;
  PaintWindowWithFrames(h(), id, RecordingDrawingTable(), &log);
  // Labels every 0.02 (the height allows no finer step), each once.
  for (const char* label : {"\"1.02\"", "\"1.04\"", "\"1.06\"", "\"1.08\"", "\"1.1\""}) {
    const size_t at = log.text.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    EXPECT_EQ(log.text.find(label, at + 1), std::string::npos) << label;
  }
}

// Log-log axes of three hundred decades in a small window: labels every
// hundred decades on round exponents, none overlapping.
TEST_F(WindowPaintTest, LogLogOfThreeHundredDecades) {
  Limits(1e-150, 1e150, 1e-150, 1e150, kScaleLogX | kScaleLogY);
  ListBuilder b;
  b.Marker(0);
  StyleRecord s = WideLine({0, 90, 160, 255});
  b.Line(s, {1e-150, 1e-50, 1e50, 1e150}, {1e-150, 1e50, 1e-50, 1e150});
  Commit(b.d);
  const std::string out = Path("loglog300.png"), golden = Golden("loglog300.png");
  CheckGolden(h(), id, "loglog300", out, golden);
  DrawingLog log;
  PaintWindowWithFrames(h(), id, RecordingDrawingTable(), &log);
  for (const char* label : {"\"1e-100\"", "\"1e0\"", "\"1e100\""}) {
    EXPECT_NE(log.text.find(label), std::string::npos) << label;
  }
  for (const char* label : {"\"1e-50\"", "\"1e50\"", "\"1e-144\"", "\"1e-138\""}) {
    EXPECT_EQ(log.text.find(label), std::string::npos) << label;
  }
}

// A zoom drag under way: the band in the subplot, drawn over the plot.
TEST_F(WindowPaintTest, ZoomDragInProgress) {
  Limits(0, 10, 0, 10, 0);
  uint8_t* sp = Sp();
  WriteField(sp, kSpOptions, ReadField(sp, kSpOptions) | kOptGridX | kOptGridY);
  ListBuilder b;
  b.Marker(0);
  StyleRecord s = WideLine({200, 60, 0, 255});
  b.Line(s, {0, 2, 4, 6, 8, 10}, {2, 6, 3, 8, 5, 9});
  Commit(b.d);
  WriteHeader(h(), kHdrDragSubplot, 0);
  WriteHeader(h(), kHdrDragRectanglePending, 1);
  const double band[4] = {90.4, 60.6, 210.2, 150.8};
  for (int k = 0; k < 4; ++k) SetDragRect(h(), k, band[k]);
  const std::string out = Path("zoomdrag.png"), golden = Golden("zoomdrag.png");
  CheckGolden(h(), id, "zoomdrag", out, golden);
  // The band's edges are one crisp grey column and row.
  Image made(out);
  EXPECT_EQ(made.At(90, 100), 0x808080u);
  EXPECT_EQ(made.At(150, 60), 0x808080u);
  EXPECT_EQ(made.At(210, 100), 0x808080u);
  CheckVectorExports(h(), id, Path("zoomdrag"), golden);
}

TEST_F(WindowPaintTest, ColormappedImage) {
  Limits(0, 4, 0, 3, 0);
  ListBuilder b;
  b.Marker(0);
  const int64_t cm = b.Begin(kDlColormap);
  b.Add({4, 0, 0.2, 1, 1, 0, 0.6, 1, 0, 0.8, 1, 0.2, 0});
  b.End(cm);
  const int64_t at = b.Begin(kDlIndexImage);
  b.Add({0, 3, 4, 0, 0, 4, 3});
  b.Text(std::string("\x00\x40\x80\xff\x40\x80\xff\x00\x80\xff\x00\x40", 12));
  b.End(at);
  Commit(b.d);
  const std::string out = Path("image.png"), golden = Golden("image.png");
  CheckGolden(h(), id, "image", out, golden);
  // The top-left sample (value 0) takes colormap row 0: (0, 0, 0.8).
  uint8_t* sp = Sp();
  double px = 0, py = 0;
  const double dx = 0.5, dy = 2.5;
  TransformPointsToPixels(sp, &dx, &dy, nullptr, 1, &px, &py, nullptr);
  Image made(out);
  EXPECT_EQ(made.At(static_cast<int>(px), static_cast<int>(py)), 0x0000ccu);
  CheckVectorExports(h(), id, Path("image"), golden);
}

// Control records for the panel goldens: payloads as the control
// builtins write them, ids positive unless the control is to be faded.
int64_t AddControl(ListBuilder* b, int32_t code, double id1, std::vector<double> payload,
                   const std::string& text) {
  const int64_t at = b->Begin(code);
  b->d[at + 1] = id1;
  b->d[at + 2] = 1;
  b->Add(payload);
  b->Text(text);
  b->End(at);
  return at;
}

std::vector<double> ButtonRow(double value, double pressed, std::vector<double> colours,
                              const std::string& label) {
  std::vector<double> p = {value, pressed, 0, 0, 0, double(colours.size())};
  p.insert(p.end(), colours.begin(), colours.end());
  p.push_back(double(label.size()));
  return p;
}

void AddButtons(ListBuilder* b, int32_t code, double id1, double value, double pressed,
                std::vector<double> colours, const std::string& label) {
  AddControl(b, code, id1, ButtonRow(value, pressed, colours, label), label);
}

// Tab stops 48, 96 and 144 pixels wide columns (fixed metrics: 8 per byte).
void AddTabStops(ListBuilder* b) {
  AddControl(b, kDlTabs, -1, {3, 0, 0, 0, 20}, "Gain__\tStop__\tStop__");
}

// A panel subplot whose text field at `focused` has the selection.
void FocusField(FrameworkHeader* h, int32_t id, int64_t focused, int32_t start, int32_t end) {
  uint8_t* w = FindWindowRecord(id, h);
  WriteField(w, kWinFocusedControl, 0);
  WriteField(w, kWinListPosition, static_cast<int32_t>(focused));
  WriteField(w, kWinTextSelection[0], start);
  WriteField(w, kWinTextSelection[1], end);
}

constexpr double kRedWord = 0xff0000ffu, kBlueWord = 0xffff0000u;  // Rgba words

// The subplot as a panel without scale, and its list begun with the
// marker and the tab stops.
ListBuilder PanelList(uint8_t* sp) {
  WriteField(sp, kSpScaleValid, 0);
  WriteField(sp, kSpMarginsStale, 1);
  ListBuilder b;
  b.Marker(0);
  AddTabStops(&b);
  return b;
}

// A decimal text field "Value" showing 3.25; its record position.
int64_t AddValueField(ListBuilder* b) {
  const std::string field = std::string("Value") + '\0' + "3.25" + '\0' + std::string(10, '\0');
  return AddControl(b, kDlTextField, 9, {0, 0, 0, 0, 0, 3.25, 1, 10, double(field.size())}, field);
}

// Sliders with one thumb and with several tinted ones, push buttons up
// and pressed, check boxes and radio buttons off, on and pressed (one box
// tinted), and a focused text field with its caret.
TEST_F(WindowPaintTest, ControlPanelButtonsAndSliders) {
  ListBuilder b = PanelList(Sp());
  AddControl(&b, kDlSlider, 1, {0, 1, -1, 0, 0, 0, 0, 1, 0.3, 1, 4}, "Gain");
  AddControl(&b, kDlSlider, 2,
             {0, 1, -1, 0, 0, 0, 0, 3, 0.1, 0.5, 0.9, kRedWord, 1, kBlueWord, 5}, "Range");
  AddButtons(&b, kDlPushButton, 3, 2, 0, {}, "Act\tRun\tStop");
  AddButtons(&b, kDlCheckBox, 4, 2, 1, {1, kRedWord, 1}, "Show\tA\tB\tC");
  AddButtons(&b, kDlRadioButton, 5, 3, 1, {}, "Mode\tX\tY\tZ");
  const int64_t focused = AddValueField(&b);
  Commit(b.d);
  FocusField(h(), id, focused, 2, 2);
  const std::string out = Path("controls.png"), golden = Golden("controls.png");
  CheckGolden(h(), id, "controls", out, golden);
}

// A faded row, a closed popup menu and an open one with its highlighted
// item, and a focused text field with a selection beside a plain one.
TEST_F(WindowPaintTest, ControlPanelMenusAndFields) {
  ListBuilder b = PanelList(Sp());
  AddButtons(&b, kDlCheckBox, -7, 1, 0, {}, "Faded\tOn\tOff");
  const std::string items = std::string("Low") + '\0' + "Mid" + '\0' + "High" + '\0';
  AddControl(&b, kDlPopupMenu, 8, {1, -1, 3, 4, double(items.size()), 0, 0, 0, 0, 0, 0, 0, 0, 1},
             "Size" + items);
  const int64_t focused = AddValueField(&b);
  const std::string other = std::string("Hex") + '\0' + "ff" + '\0' + std::string(12, '\0');
  AddControl(&b, kDlTextField, 10, {0, 0, 0, 0, 2, 255, 1, 16, double(other.size())}, other);
  // Open with "High" highlighted; its list hangs below the selected "Low".
  AddControl(&b, kDlPopupMenu, 8, {1, 3, 3, 5, double(items.size()), 0, 0, 0, 0, 0, 0, 0, 0, 1},
             "Level" + items);
  Commit(b.d);
  FocusField(h(), id, focused, 1, 3);
  const std::string out = Path("controls_menus.png"), golden = Golden("controls_menus.png");
  CheckGolden(h(), id, "controls_menus", out, golden);
}

// Twenty sliders overflow the panel; scrolled by 40 pixels, the overflow
// marks show at both ends.
TEST_F(WindowPaintTest, ScrolledControlPanel) {
  ListBuilder b = PanelList(Sp());
  for (int k = 1; k <= 20; ++k) {
    const std::string label = "S" + std::to_string(k);
    AddControl(&b, kDlSlider, k, {0, 1, -1, 0, 0, 0, 0, 1, 0.05 * k, 1, double(label.size())},
               label);
  }
  Commit(b.d);
  // Laid out once (margins and panel state), then scrolled as the wheel does.
  DrawingLog first;
  PaintWindowWithFrames(h(), id, RecordingDrawingTable(), &first);
  SetAxisState(Sp(), kAxisY, kLimitsGiven);
  WriteField(Sp(), kSpYOffset, 40);
  const std::string out = Path("panel_scrolled.png"), golden = Golden("panel_scrolled.png");
  CheckGolden(h(), id, "panel_scrolled", out, golden);
  DrawingLog log;
  PaintWindowWithFrames(h(), id, RecordingDrawingTable(), &log);
  EXPECT_GE(LinesOf(log.text, "text").size(), 2u);
  size_t marks = 0;
  for (size_t at = log.text.find("\"...\""); at != std::string::npos;
       at = log.text.find("\"...\"", at + 1)) {
    ++marks;
  }
  EXPECT_EQ(marks, 2u);
}

// A full z-plane grid and a full Nichols grid side by side.
TEST_F(WindowPaintTest, ZPlaneAndNicholsGrids) {
  uint8_t* w = FindWindowRecord(id, h());
  WriteField(w, kWinColumns, 2);
  InitSubplot(SubplotOf(w, 1));
  ResizeWindowLayout(h(), id, 0, kWidth, 0, kHeight);
  for (int k = 0; k < 2; ++k) {
    uint8_t* sp = SubplotOf(FindWindowRecord(id, h()), k);
    const bool nichols = k == 1;
    WriteField(sp, kSpScaleValid, 1);
    WriteField(sp, kSpScaleFlags, nichols ? kScaleLogY : 0);
    SetAxisLimits(sp, kAxisX, nichols ? -4 * 3.141592653589793 : -1.2, nichols ? 0 : 1.2);
    SetAxisLimits(sp, kAxisY, nichols ? 0.1 : -1.2, nichols ? 10 : 1.2);
    SetAxisState(sp, kAxisX, kLimitsGiven);
    SetAxisState(sp, kAxisY, kLimitsGiven);
    WriteField(sp, kSpOptions,
               (ReadField(sp, kSpOptions) & ~kOptGridKinds) | kOptFrame | kOptGridFull);
    WriteField(sp, kSpMarginsStale, 1);
  }
  ListBuilder b;
  StyleRecord grid = BlackLine();
  grid.flags = 0;
  grid.lineStyle = ':';
  grid.color = {90, 90, 90, 255};
  for (int k = 0; k < 2; ++k) {
    b.Marker(k);
    const int64_t at = b.Begin(k == 0 ? kDlZGrid : kDlNGrid);
    b.Style(grid, true);
    b.End(at);
  }
  Commit(b.d);
  const std::string out = Path("design_grids.png"), golden = Golden("design_grids.png");
  CheckGolden(h(), id, "design_grids", out, golden);
}

TEST_F(WindowPaintTest, DrawLogAndUnknownWindows) {
  Limits(0, 10, 0, 10, 0);
  ListBuilder b;
  b.Marker(0);
  b.Line(BlackLine(), {0, 10}, {0, 10});
  Commit(b.d);
  const std::string log = Path("draw.log");
  ASSERT_EQ(WriteWindowDrawLog(h(), id, log.c_str(), kWidth, kHeight), kOk);
  FILE* f = std::fopen(log.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buffer[64] = {0};
  ASSERT_GT(std::fread(buffer, 1, sizeof buffer - 1, f), 0u);
  std::fclose(f);
  EXPECT_EQ(std::string(buffer).compare(0, 4, "font"), 0) << buffer;
  EXPECT_EQ(WriteWindowDrawLog(h(), id + 99, log.c_str(), kWidth, kHeight), kKxNonexistentInstance);
  EXPECT_EQ(PaintWindowOffscreen(h(), id, kWidth, kHeight, true), kOk);
  EXPECT_EQ(PaintWindowOffscreen(h(), id + 99, kWidth, kHeight, true), kKxNonexistentInstance);
  EXPECT_EQ(ExportWindow(h(), id + 99, Path("x.png").c_str(), 10, 10, true),
            kKxNonexistentInstance);
  EXPECT_EQ(ExportWindow(h(), id, Path("x.bmp").c_str(), 10, 10, true), kDrawUnknownFileType);
  EXPECT_EQ(ExportWindow(h(), id, "/nonexistent-dir/x.png", 10, 10, true), kDrawCannotWrite);
}

// Painting only paints: on a surface of a new size the window is laid out
// for it and its resize and draw handlers are left due, to run as a step
// of their own (the pending updates, or FitWindowToSize before an export
// or a print), never from inside the paint.
class PaintHandlersTest : public testing::FrameworkTest {};

TEST_F(PaintHandlersTest, APaintAtANewSizeRunsNoHandler) {
  UsePinnedFontConfig(SourceFontConfigPath());
  const std::string source =
      "variables n\ninit n = 0\nresize n = n + 1\nfigure \"F\"\n"
      "draw fprintf('draw %d\\n', n)\n";
  int32_t id = -1;
  ASSERT_EQ(CompileApplicationSource(h(), &id, source.data(), static_cast<int32_t>(source.size()),
                                     nullptr, 0),
            kOk);
  WriteField(FindWindowRecord(id, h()), kWinUpdateFlags, kUpdateCompile | kUpdateInit);
  ASSERT_EQ(HandleResize(fm.block()), kOk) << fm.err;
  FitWindowToSize(h(), id, kWidth, kHeight);  // the resize handler counts it
  ASSERT_EQ(fm.out.substr(fm.out.size() - 7), "draw 1\n") << fm.out;
  fm.out.clear();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 300);
  EXPECT_EQ(PaintWindowToSurface(h(), id, surface, true, CairoDrawingTable()), kOk);
  cairo_surface_destroy(surface);
  EXPECT_EQ(fm.out, "");
  EXPECT_EQ(HandleResize(fm.block()), kOk) << fm.err;
  EXPECT_EQ(fm.out, "draw 2\n");
}

}  // namespace
}  // namespace kx
