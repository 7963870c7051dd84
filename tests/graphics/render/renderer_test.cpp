// The renderer on S1 through the recording table: tick steps and tick
// marks, legend, margins, images, sections, the rubber band, and whole
// sections with hostile records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "graphics/figure/figure_style.h"
#include "lib/figure_records/scales.h"
#include "graphics/render/decorations.h"
#include "graphics/render/image.h"
#include "graphics/render/interaction_state.h"
#include "graphics/render/legend.h"
#include "graphics/render/recording_table.h"
#include "graphics/render/renderer.h"
#include "graphics/render/text_panel.h"
#include "graphics/render/ticks.h"
#include "render_fixture.h"
#include "window_fixture.h"

namespace kx {
namespace {

using testing::BlackLine;
using testing::Geometries;
using testing::Lines;
using testing::LinesOf;
using testing::ListBuilder;
using testing::QuotedTexts;
using testing::SubplotS1;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TickStepsTest, LinearStepsAndLabels) {
  TickSteps st;
  ASSERT_TRUE(ComputeTickSteps(0.3, 0.7, 0.7, 0.01, 0.05, true, &st));
  EXPECT_EQ(st.major, 0.1);
  EXPECT_EQ(st.minor, 0.020000000000000004);
  EXPECT_EQ(st.firstLabel, 0.30000000000000004);
  EXPECT_EQ(st.labelStep, 0.1);
  // Empty, absurd and NaN ranges fail.
  EXPECT_FALSE(ComputeTickSteps(2, 2, 2, 0.1, 0.1, true, &st));
  EXPECT_EQ(st.firstMajor, 2);
  EXPECT_FALSE(ComputeTickSteps(0, 1e19, 1e19, 1, 1, true, &st));
  EXPECT_FALSE(ComputeTickSteps(kNaN, 1, 1, 1, 1, true, &st));
  EXPECT_EQ(st.major, 1);
}

TEST(TickStepsTest, TinyNumbersHaveTicksWhileANearlyEmptyRangeHasNone) {
  // 1e-9 .. 1e-8 over 500 pixels: ticks at least 10 pixels and labels 50
  // pixels apart are 1.8e-10 and 9e-10 in data units.
  TickSteps st;
  ASSERT_TRUE(ComputeTickSteps(1e-9, 1e-8, 1e-8, 1.8e-10, 9e-10, true, &st));
  EXPECT_DOUBLE_EQ(st.major, 1e-9);
  EXPECT_DOUBLE_EQ(st.firstMajor, 1e-9);
  EXPECT_DOUBLE_EQ(st.labelStep, 1e-9);
  // Numbers close together far from 0 have ticks down to a range of 1e-12
  // of their size; below it the range stays without ticks.
  ASSERT_TRUE(ComputeTickSteps(1, 1 + 1e-9, 1 + 1e-9, 1e-10, 1e-10, true, &st));
  EXPECT_NEAR(st.major, 1e-9, 1e-20);
  EXPECT_FALSE(ComputeTickSteps(1, 1 + 1e-13, 1 + 1e-13, 1e-14, 1e-14, true, &st));
  EXPECT_FALSE(ComputeTickSteps(0, 0, 0, 1e-10, 1e-10, true, &st));
}

TEST(TickStepsTest, LogarithmicSequences) {
  // 1..1000 over 300 pixels: rTick = exp(10 / f), rLabel = exp(42 / f).
  const double f = 300 / std::log(1000.0);
  LogTickChoice c;
  ASSERT_TRUE(ChooseLogTickSequences(1, 1000, std::exp(10 / f), std::exp(6 * 7 / f), &c));
  EXPECT_EQ(c.fineIndex, 6);
  EXPECT_EQ(c.decadeIndex, 5);
  EXPECT_EQ(c.labelIndex, 5);
  EXPECT_EQ(c.firstDecade, 1);
  // Finer sequences with fractional mantissas take T8 for the decades.
  ASSERT_TRUE(ChooseLogTickSequences(2, 3, 1.01, 1.01, &c));
  EXPECT_EQ(c.fineIndex, 11);
  EXPECT_EQ(c.decadeIndex, 8);
  EXPECT_EQ(c.labelIndex, 13);
}

// The labels of a linear axis show the digits that tell neighbours apart
// and all take one form: fixed point, or exponent form when fixed point
// would be much longer.
TEST(TickStepsTest, LinearLabelsAreDistinctInOneForm) {
  struct Case {
    double first, step, stop;
    const char* labels;
  } cases[] = {
      {1, 0.01, 1.105, "1 1.01 1.02 1.03 1.04 1.05 1.06 1.07 1.08 1.09 1.1"},
      {20.5, 0.1, 21.55, "20.5 20.6 20.7 20.8 20.9 21 21.1 21.2 21.3 21.4 21.5"},
      {10000, 2, 10010.5, "10000 10002 10004 10006 10008 10010"},
      {0, 10000, 50001, "0 10000 20000 30000 40000 50000"},
      {-1, 0.5, 1.1, "-1 -0.5 0 0.5 1"},
      {0, 5e5, 2.0001e6, "0 5e5 1e6 1.5e6 2e6"},
      {0, 1e-5, 5.1e-5, "0 1e-5 2e-5 3e-5 4e-5 5e-5"},
      {1.2e6, 2e4, 1.2601e6, "1200000 1220000 1240000 1260000"},
      {1.001e-3, 1e-6, 1.0035e-3, "0.001001 0.001002 0.001003"},
  };
  for (const Case& c : cases) {
    const LinearLabelForm form = ChooseLinearLabelForm(c.first, c.step, c.stop, 100);
    std::string labels;
    StepTickValues(c.first, c.step, c.stop, 100, true, [&](double v) {
      char buffer[24];
      const int32_t n = FormatLinearLabel(form, v, buffer);
      labels += (labels.empty() ? "" : " ") + std::string(buffer, n);
    });
    EXPECT_EQ(labels, c.labels) << c.first << " by " << c.step;
  }
  // Values no axis of sense reaches still give short texts.
  for (double v : {1e300, -1e300, 1e-300, 5e-324, 1e19, -0.0}) {
    char buffer[24];
    for (bool exponent : {false, true}) {
      const int32_t n = FormatLogLabel(exponent, v, buffer);
      EXPECT_TRUE(n > 0 && n <= 20) << v;
      EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(n)) << v;
    }
  }
}

TEST(TicksTest, LinearXTicksOnS1) {
  SubplotS1 s1(0x2 | 0x8 | kOptMargin);
  DrawingLog log;
  TickFormats formats;
  DrawTicks(s1.sp(), BlackLine(), nullptr, nullptr, formats,
            TickSurface{.table = RecordingDrawingTable(),
                        .context = &log,
                        .scratch = nullptr,
                        .scratchBytes = 0});
  std::vector<std::string> expected;
  for (int k = 0; k < 20; ++k) {
    const std::string x = ShortestNumber(50 + 25 * k);
    expected.push_back("poly 2 " + x + ",320 " + x + ",318");
    expected.push_back("poly 2 " + x + ",20 " + x + ",22");
  }
  expected.push_back("poly 2 50,320 50,316");
  expected.push_back("poly 2 50,20 50,24");
  for (int v = 0; v < 10; ++v) {
    expected.push_back("text " + ShortestNumber(50 + 50 * v) + " 322.4 4 \"" + std::to_string(v) +
                       "\" none");
  }
  EXPECT_EQ(Geometries(log.text), expected);
}

// Numbers of the x axis keep clear of the axis label at its end, however
// wide they are: each ends half a digit before the label begins.
TEST(TicksTest, XNumbersKeepClearOfTheAxisLabel) {
  SubplotS1 s1(0x2 | 0x8 | kOptMargin);
  uint8_t* sp = s1.sp();
  WriteField(sp, kSpXFactor, 50);
  // 10008 stands at x 470, 8 pixels inside the reserve's edge (478).
  WriteField(sp, kSpXOffset, 50 - 50 * 9999.6);
  SetAxisLimits(sp, kAxisX, 9999.6, 10009.6);
  SetSubplotTexts(sp, "time / s", 8, nullptr, 0, nullptr, 0);
  DrawingLog log;
  DrawTicks(sp, BlackLine(), nullptr, nullptr, TickFormats{},
            TickSurface{.table = RecordingDrawingTable(),
                        .context = &log,
                        .scratch = nullptr,
                        .scratchBytes = 0});
  // The label "time / s" (8 digits of 8 pixels) ends at x 550.
  const double labelLeft = 550 - 8 * 8;
  int numbers = 0;
  for (const std::string& line : LinesOf(log.text, "text")) {
    if (line.find(" 4 \"") == std::string::npos) continue;
    ++numbers;
    const double x = std::atof(line.c_str() + 5);
    EXPECT_LE(x + 0.5 * 5 * 8, labelLeft - 4) << line;
  }
  EXPECT_GE(numbers, 5);
  EXPECT_NE(log.text.find("text 550 322.4 6 \"time / s\""), std::string::npos) << log.text;
}

// Numbers of the x axis stay inside the subplot's rectangle: one that
// would cross its edge ends at it, or is left out when it would then come
// within half a digit of its neighbour.
TEST(TicksTest, XNumbersStayInsideTheRectangle) {
  auto number = [](int x, int anchor, int k) {
    return "text " + std::to_string(x) + " 322.4 " + std::to_string(anchor) + " \"100000000" +
           std::to_string(k) + "\" none";
  };
  const std::vector<std::string> middle = {number(149, 4, 1), number(248, 4, 2),
                                           number(347, 4, 3), number(446, 4, 4)};
  auto row = [&](std::string first, std::vector<std::string> last) {
    std::vector<std::string> texts = {first};
    texts.insert(texts.end(), middle.begin(), middle.end());
    texts.insert(texts.end(), last.begin(), last.end());
    return texts;
  };
  struct Case {
    double left, right;  // the rectangle's edges
    std::vector<std::string> texts;
  } cases[] = {
      {0, 600, row(number(50, 4, 0), {number(545, 4, 5)})},  // all inside
      {20, 580, row(number(20, 5, 0), {number(580, 6, 5)})},  // both ends moved in
      {0, 560, row(number(50, 4, 0), {})},  // moved in, it would touch 1000000004
  };
  for (const Case& c : cases) {
    SubplotS1 s1(0x2 | 0x8 | kOptMargin);
    uint8_t* sp = s1.sp();
    WriteField(sp, kSpRect[0], c.left);
    WriteField(sp, kSpRect[1], c.right);
    WriteField(sp, kSpXFactor, 99);  // numbers 80 pixels wide at 50, 149, ..., 545
    WriteField(sp, kSpXOffset, 50 - 99 * 1e9);
    SetAxisLimits(sp, kAxisX, 1e9, 1e9 + 5);
    DrawingLog log;
    DrawTicks(sp, BlackLine(), nullptr, nullptr, TickFormats{},
              TickSurface{.table = RecordingDrawingTable(),
                          .context = &log,
                          .scratch = nullptr,
                          .scratchBytes = 0});
    EXPECT_EQ(LinesOf(log.text, "text"), c.texts) << c.left << " " << c.right;
  }
}

TEST(TicksTest, LogXTicksAndLabels) {
  SubplotS1 s1(0x2 | 0x8 | kOptMargin);
  uint8_t* sp = s1.sp();
  const double f = 300 / std::log(1000.0);
  WriteField(sp, kSpPlotArea[1], 350);
  WriteField(sp, kSpXFactor, f);
  WriteField(sp, kSpXOffset, 50);
  WriteField(sp, kSpScaleFlags, kScaleLogX);
  WriteField(sp, kSpUnitExtraWidth, 7);
  SetAxisLimits(sp, kAxisX, 1, 1000);
  DrawingLog log;
  DrawTicks(sp, BlackLine(), nullptr, nullptr, TickFormats{},
            TickSurface{.table = RecordingDrawingTable(),
                        .context = &log,
                        .scratch = nullptr,
                        .scratchBytes = 0});
  std::vector<std::string> texts;
  for (const std::string& line : LinesOf(log.text, "text")) texts.push_back(line);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find(" 4 \"1\" none"), std::string::npos);
  EXPECT_NE(texts[1].find(" 4 \"10\" none"), std::string::npos);
  EXPECT_NE(texts[2].find(" 4 \"100\" none"), std::string::npos);
  // Fine marks at 1, 2, 5 per decade (9 values) and decades (3), both edges.
  EXPECT_EQ(LinesOf(log.text, "poly").size(), 2u * (9 + 3));
}

// The labels of a logarithmic axis take one form too: fixed point while
// every label is short, else all of them in exponent form.
TEST(TicksTest, LogLabelsTakeOneForm) {
  struct Case {
    double lo, hi;
    bool exponent;
  } cases[] = {{1, 1000, false}, {0.01, 100, false}, {1, 1e5, false},
               {1, 1e8, true},   {1e-7, 1, true},    {1e-3, 1e4, false}};
  for (const Case& c : cases) {
    SubplotS1 s1(0x2 | 0x8 | kOptMargin);
    uint8_t* sp = s1.sp();
    const double f = 500 / std::log(c.hi / c.lo);
    WriteField(sp, kSpXFactor, f);
    WriteField(sp, kSpXOffset, 50 - f * std::log(c.lo));
    WriteField(sp, kSpScaleFlags, kScaleLogX);
    WriteField(sp, kSpUnitExtraWidth, 7);
    SetAxisLimits(sp, kAxisX, c.lo, c.hi);
    DrawingLog log;
    DrawTicks(sp, BlackLine(), nullptr, nullptr, TickFormats{},
              TickSurface{.table = RecordingDrawingTable(),
                          .context = &log,
                          .scratch = nullptr,
                          .scratchBytes = 0});
    std::vector<std::string> labels;
    for (const std::string& line : LinesOf(log.text, "text")) {
      const size_t open = line.find('"');
      labels.push_back(line.substr(open + 1, line.find('"', open + 1) - open - 1));
    }
    ASSERT_GE(labels.size(), 3u) << c.lo;
    for (size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(labels[i].find('e') != std::string::npos, c.exponent) << c.lo << " " << labels[i];
      if (i > 0) {
        EXPECT_NE(labels[i], labels[i - 1]);
      }
    }
  }
}

// Logarithmic axes of tens to hundreds of decades: neighbouring labels
// never overlap (x: half their widths apart at 8 pixels a character; y: a
// line of 16 pixels apart), and they keep to round exponents.
TEST(TicksTest, LogLabelsOfManyDecadesStayApart) {
  struct Case {
    double lo, hi;
    const char* xLabels;  // "" when only the spacing is checked
  } cases[] = {
      {2e-10, 5e9, "1e-8 1e-6 1e-4 1e-2 1e0 1e2 1e4 1e6 1e8"},
      {2e-41, 5e40, "1e-40 1e-30 1e-20 1e-10 1e0 1e10 1e20 1e30 1e40"},
      {2e-151, 5e150, "1e-150 1e-100 1e-50 1e0 1e50 1e100 1e150"},
      {1e-290, 1e290, ""},
      {1e-7, 1e250, ""},
  };
  for (const Case& c : cases) {
    SubplotS1 s1(0x2 | 0x8 | 0x40 | 0x100 | kOptMargin);
    uint8_t* sp = s1.sp();
    const double decades = std::log(c.hi) - std::log(c.lo);
    const double fx = 500 / decades, fy = -300 / decades;
    WriteField(sp, kSpXFactor, fx);
    WriteField(sp, kSpXOffset, 50 - fx * std::log(c.lo));
    WriteField(sp, kSpYFactor, fy);
    WriteField(sp, kSpYOffset, 320 - fy * std::log(c.lo));
    WriteField(sp, kSpScaleFlags, kScaleLogX | kScaleLogY);
    SetAxisLimits(sp, kAxisX, c.lo, c.hi);
    SetAxisLimits(sp, kAxisY, c.lo, c.hi);
    DrawingLog log;
    DrawTicks(sp, BlackLine(), nullptr, nullptr, TickFormats{},
              TickSurface{.table = RecordingDrawingTable(),
                          .context = &log,
                          .scratch = nullptr,
                          .scratchBytes = 0});
    struct Label {
      double x, y;
      std::string text;
    };
    std::vector<Label> xs, ys;
    for (const std::string& line : LinesOf(log.text, "text")) {
      double x = 0, y = 0;
      int anchor = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "text %lf %lf %d", &x, &y, &anchor), 3) << line;
      const size_t open = line.find('"');
      const std::string text = line.substr(open + 1, line.find('"', open + 1) - open - 1);
      (anchor == 4 ? xs : ys).push_back({x, y, text});
    }
    ASSERT_GE(xs.size(), 3u) << c.lo;
    ASSERT_GE(ys.size(), 3u) << c.lo;
    std::string xText;
    for (size_t i = 0; i < xs.size(); ++i) {
      xText += (i ? " " : "") + xs[i].text;
      if (i == 0) continue;
      const double room =
          static_cast<double>(8 * (xs[i].text.size() + xs[i - 1].text.size())) / 2.0;
      EXPECT_GE(xs[i].x - xs[i - 1].x, room) << c.lo << ": " << xs[i - 1].text << " " << xs[i].text;
    }
    for (size_t i = 1; i < ys.size(); ++i) {
      EXPECT_GE(std::fabs(ys[i].y - ys[i - 1].y), 16) << c.lo << ": " << ys[i].text;
    }
    if (c.xLabels[0] != '\0') {
      EXPECT_EQ(xText, c.xLabels);
    }
  }
}

TEST(TicksTest, SteppingEndsWhereValuesStopGrowing) {
  // A range of four units near 1e16: the minor step 0.1 no longer moves v.
  SubplotS1 s1(0x2 | 0x8 | 0x40 | 0x100 | kOptMargin);
  uint8_t* sp = s1.sp();
  WriteField(sp, kSpXFactor, 125);
  WriteField(sp, kSpXOffset, 50 - 125 * 1e16);
  SetAxisLimits(sp, kAxisX, 1e16, 1e16 + 4);
  DrawingLog log;
  DrawTicks(sp, BlackLine(), nullptr, nullptr, TickFormats{},
            TickSurface{.table = RecordingDrawingTable(),
                        .context = &log,
                        .scratch = nullptr,
                        .scratchBytes = 0});
  EXPECT_LT(Lines(log.text).size(), 500u);
  EXPECT_FALSE(LinesOf(log.text, "poly").empty());
}

// A decibel axis from -40 to 0 dB with the automatic margin (0.8 dB on
// each side): its numbers stop short of the label and of the "[dB]" below
// it only when they are drawn.
TEST(TicksTest, DecibelNumbersStopShortOfTheLabelOnlyWhenItIsDrawn) {
  struct Case {
    const char* label;
    const char* texts;  // every text drawn, in order
  } cases[] = {
      {"", "-40 -30 -20 -10 0"},
      {"gain", "-40 -30 -20 gain [dB]"},  // the label and "[dB]" take 20 to 60
      {" ", "-40 -30 -20 -10   [dB]"},    // "[dB]" stands at the top edge
  };
  for (const Case& c : cases) {
    SubplotS1 s1(0x40 | 0x100 | kOptMargin);
    uint8_t* sp = s1.sp();
    WriteField(sp, kSpScaleFlags, kScaleDbY);
    const double fy = -0.96 * 300 / std::log(100.0);
    WriteField(sp, kSpYFactor, fy);
    WriteField(sp, kSpYOffset, 314 - fy * std::log(0.01));
    SetAxisLimits(sp, kAxisY, 0.01, 1);
    SetSubplotTexts(sp, nullptr, 0, c.label, static_cast<int32_t>(std::strlen(c.label)), nullptr,
                    0);
    DrawingLog log;
    DrawTicks(sp, BlackLine(), nullptr, nullptr, TickFormats{},
              TickSurface{.table = RecordingDrawingTable(),
                          .context = &log,
                          .scratch = nullptr,
                          .scratchBytes = 0});
    EXPECT_EQ(QuotedTexts(LinesOf(log.text, "text")), c.texts) << "label \"" << c.label << "\"";
  }
}

TEST(TicksTest, CustomTicksConsumeTheirLabelLines) {
  SubplotS1 s1(kOptMargin | 0x10);
  DrawingLog log;
  const double values[4] = {-5, 2, 4, 6};
  const char labels[] = "a\nb";
  DrawCustomTicks(s1.sp(), BlackLine(), nullptr,
                  CustomTicks{.axis = 0,
                              .longCount = 4,
                              .longAt = values,
                              .shortCount = 0,
                              .shortAt = nullptr,
                              .labelLength = 3,
                              .labels = labels},
                  TickSurface{.table = RecordingDrawingTable(),
                              .context = &log,
                              .scratch = nullptr,
                              .scratchBytes = 0});
  // -5 lies outside and still takes "a": 2 gets "b", 4 "a", 6 "b".
  std::vector<std::string> texts = LinesOf(log.text, "text");
  EXPECT_EQ(texts, (std::vector<std::string>{"text 150 322.4 4 \"b\" none",
                                             "text 250 322.4 4 \"a\" none",
                                             "text 350 322.4 4 \"b\" none"}));
}

ListBuilder LegendList(const std::vector<double>& box) {
  ListBuilder b;
  const int64_t at = b.Begin(kDlLegend);
  b.Add({2, 4});
  b.Add(box);
  b.Style(BlackLine(), false);
  b.Style(BlackLine(), false);
  b.Text("a\nbb");
  b.End(at);
  return b;
}

TEST(LegendTest, BoxPlaceIsWrittenBackAndTooWideLegendsAreSkipped) {
  SubplotS1 s1(kOptLegend);
  ListBuilder b = LegendList({0, 0, 0, 0});
  RecordView r;
  ASSERT_TRUE(ReadRecord(b.d.data(), 0, static_cast<int64_t>(b.d.size()), &r));
  DrawingLog log;
  DrawLegend(s1.sp(), r, true, nullptr, nullptr, 0, RecordingDrawingTable(), &log);
  EXPECT_EQ(std::vector<double>(b.d.begin() + 6, b.d.begin() + 10),
            (std::vector<double>{504, 48, 38, 20}));
  // Samples 2.5 line heights long (40 pixels): two periods of a dash.
  EXPECT_EQ(Geometries(log.text),
            (std::vector<std::string>{
                "font none 0 0 none", "measure \"M\"", "measure \"a\"", "measure \"a\"",
                "measure \"bb\"", "measure \"bb\"", "poly 5 466,28 542,28 542,68 466,68 466,28",
                "poly 2 470,38 510,38", "text 514 38 1 \"a\" none", "poly 2 470,58 510,58",
                "text 514 58 1 \"bb\" none"}));
  // Too wide for the area: nothing drawn, the record keeps its box.
  WriteField(s1.sp(), kSpPlotArea[1], 90);
  ListBuilder small = LegendList({1, 2, 3, 4});
  ASSERT_TRUE(ReadRecord(small.d.data(), 0, static_cast<int64_t>(small.d.size()), &r));
  log.text.clear();
  DrawLegend(s1.sp(), r, true, nullptr, nullptr, 0, RecordingDrawingTable(), &log);
  EXPECT_TRUE(LinesOf(log.text, "poly").empty());
  EXPECT_TRUE(LinesOf(log.text, "text").empty());
  EXPECT_EQ(std::vector<double>(small.d.begin() + 6, small.d.begin() + 10),
            (std::vector<double>{1, 2, 3, 4}));
}

TEST(MarginsTest, FixedUnitsAndDefaultMargins) {
  SubplotS1 s1(kOptMargin);
  const DrawingFunctionTable noMeasure = RecordingTableWithout(1u << kSlotMeasureText);
  DrawingLog log;
  ComputeSubplotMarginsFromFont(&log, &noMeasure, nullptr, s1.sp());
  std::vector<double> units, margins;
  for (int i = 0; i < 5; ++i) units.push_back(ReadField(s1.sp(), kSpMarginUnits[i]));
  for (int i = 0; i < 6; ++i) margins.push_back(ReadField(s1.sp(), kSpMargins[i]));
  EXPECT_EQ(units, (std::vector<double>{10, 12, 10, 12, 12}));
  EXPECT_EQ(margins, (std::vector<double>{4, 1, 1.5, 1.5, 0, 0}));
  EXPECT_EQ(ReadField(s1.sp(), kSpMarginsStale), 0);
}

// --- images -------------------------------------------------------------------------

uint64_t Fnv(const std::vector<uint8_t>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Hex(uint64_t h) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
  return buffer;
}

// A subplot whose data (0..2, 0..2) covers pixels 0..100 on both axes.
struct ImageSubplot : SubplotS1 {
  ImageSubplot() {
    const double area[4] = {0, 100, 0, 100};
    for (int i = 0; i < 4; ++i) WriteField(bytes, kSpPlotArea[i], area[i]);
    WriteField(bytes, kSpXOffset, 0);
    WriteField(bytes, kSpXFactor, 50);
    WriteField(bytes, kSpYOffset, 100);
    WriteField(bytes, kSpYFactor, -50);
  }
};

TEST(ImageTest, NearestBlocksAndWholeMultiples) {
  ImageSubplot s;
  std::vector<double> scratch(8192);
  const uint8_t samples[4] = {10, 20, 30, 40};
  ImageSamples image;
  image.planes[0] = samples;
  image.rows = 2;
  image.columns = 2;
  const double rect[4] = {0, 0, 2, 2};
  DrawingLog log;
  DrawResampledImage(image, nullptr, 0, scratch.data(), static_cast<int64_t>(scratch.size()),
                     s.sp(), RecordingDrawingTable(), &log, rect);
  std::vector<uint8_t> expected(10000);
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 100; ++j) expected[i * 100 + j] = samples[(i / 50) * 2 + j / 50];
  }
  EXPECT_EQ(log.text, "image 0 0 100 100 1 1 grey " + Hex(Fnv(expected)) + "\n");
  // Three columns with the whole-multiple flag: 99 pixels, half a pixel in.
  const uint8_t three[6] = {1, 2, 3, 4, 5, 6};
  image.planes[0] = three;
  image.columns = 3;
  image.wholeMultiple = true;
  log.text.clear();
  DrawResampledImage(image, nullptr, 0, scratch.data(), static_cast<int64_t>(scratch.size()),
                     s.sp(), RecordingDrawingTable(), &log, rect);
  EXPECT_EQ(log.text.compare(0, 26, "image 0.5 0 99 100 1 1 gre"), 0) << log.text;
}

TEST(ImageTest, ColormapRows) {
  const double map[12] = {0, 0.25, 0.5, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ColormapColor(map, 4, 0.24).r, 0);
  EXPECT_EQ(ColormapColor(map, 4, 0.25).r, 63);
  EXPECT_EQ(ColormapColor(map, 4, 1.0).r, 255);
  EXPECT_EQ(ColormapColor(map, 4, -3).r, 0);
  EXPECT_EQ(ColormapColor(map, 4, kNaN).r, 0);
  EXPECT_EQ(ColormapColor(nullptr, 0, 0.5).g, 127);
  EXPECT_EQ(ColormapColor(nullptr, 0, kNaN).b, 0);
}

TEST(ImageTest, ScratchSmallImagesAndSingleRows) {
  ImageSubplot s;
  const uint8_t samples[4] = {10, 20, 30, 40};
  ImageSamples image;
  image.planes[0] = samples;
  image.rows = 2;
  image.columns = 2;
  image.threePlanes = false;
  // 3 x 3 pixels need ceil(27 / 8) = 4 doubles: 3 draw nothing.
  const double rect[4] = {0, 0, 0.06, 0.06};
  DrawingLog log;
  std::vector<double> three(3), four(4);
  const double map[6] = {0, 1, 0, 1, 0, 1};
  DrawResampledImage(image, map, 2, three.data(), 3, s.sp(), RecordingDrawingTable(), &log, rect);
  EXPECT_EQ(log.text, "");
  DrawResampledImage(image, map, 2, four.data(), 4, s.sp(), RecordingDrawingTable(), &log, rect);
  EXPECT_EQ(log.text.compare(0, 20, "image 0 97 3 3 1 1 g"), 0) << log.text;
  // Under one device pixel: nothing.
  log.text.clear();
  const double tiny[4] = {0, 0, 0.01, 1};
  std::vector<double> scratch(4096);
  DrawResampledImage(image, nullptr, 0, scratch.data(), 4096, s.sp(), RecordingDrawingTable(),
                     &log, tiny);
  EXPECT_EQ(log.text, "");
  // One sample row, bilinear and bicubic: constant down each column.
  const uint8_t row[2] = {0, 200};
  image.planes[0] = row;
  image.rows = 1;
  const double rect2[4] = {0, 0, 2, 2};
  for (int mode : {1, 3}) {
    image.interpolation = mode;
    log.text.clear();
    DrawResampledImage(image, nullptr, 0, scratch.data(), 4096, s.sp(), RecordingDrawingTable(),
                       &log, rect2);
    const uint8_t* out = reinterpret_cast<const uint8_t*>(scratch.data());
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[99], 200);
    EXPECT_EQ(out[99 * 100 + 99], 200);
    EXPECT_EQ(out[50 * 100 + 30], out[30]);
  }
}

// --- sections ----------------------------------------------------------------------

TEST(SectionTest, FindSubplotMarker) {
  ListBuilder b;
  b.Marker(0);
  const int64_t at = b.Begin(kDlLine2D);
  b.d.resize(b.d.size() + 21, 0);
  b.End(at);
  b.Marker(1);
  b.Line(BlackLine(), {1}, {1});
  int64_t position = -1;
  ASSERT_TRUE(FindSubplotMarkerInList(b.d.data(), static_cast<int64_t>(b.d.size()), &position, -1));
  EXPECT_EQ(position, 35);
  ASSERT_TRUE(FindSubplotMarkerInList(b.d.data(), static_cast<int64_t>(b.d.size()), &position, 1));
  EXPECT_EQ(position, 30);
  EXPECT_FALSE(FindSubplotMarkerInList(b.d.data(), static_cast<int64_t>(b.d.size()), &position, 2));
  // Without a leading marker, the records before the first marker are
  // section 0 and that marker opens section 1.
  ListBuilder c;
  c.Line(BlackLine(), {1}, {1});
  c.Marker(0);
  ASSERT_TRUE(FindSubplotMarkerInList(c.d.data(), static_cast<int64_t>(c.d.size()), &position, 0));
  EXPECT_EQ(position, 0);
  ASSERT_TRUE(FindSubplotMarkerInList(c.d.data(), static_cast<int64_t>(c.d.size()), &position, 1));
  EXPECT_EQ(position, 15);
}

class PaintTest : public testing::OneWindowTest {
 protected:
  void SetUp() override {
    OneWindowTest::SetUp();
    SubplotS1 s1(kOptFrame | 0x2 | 0x8 | 0x40 | 0x100 | kOptMargin);
    std::memcpy(Sp(), s1.sp(), kSubplotRecordBytes);
  }
};

TEST_F(PaintTest, AListMustStartWithAMarker) {
  ListBuilder b;
  b.Line(BlackLine(), {1, 2}, {1, 2});
  Commit(b.d);
  DrawingLog log;
  int64_t position = 0;
  EXPECT_FALSE(PaintSubplot(h(), id, &position, RecordingDrawingTable(), &log, nullptr));
  EXPECT_EQ(log.text, "");
}

TEST_F(PaintTest, OneSectionIsPaintedInItsOrder) {
  ListBuilder b;
  b.Marker(0);
  b.Line(BlackLine(), {1, 2}, {1, 2});
  Commit(b.d);
  DrawingLog log;
  int64_t position = 0;
  EXPECT_FALSE(PaintSubplot(h(), id, &position, RecordingDrawingTable(), &log, nullptr));
  EXPECT_EQ(position, static_cast<int64_t>(b.d.size()));
  const std::vector<std::string> g = Geometries(log.text);
  // Set-up measures the control font's "M" before anything is drawn: for
  // the unit, the text row and the three framed control kinds.
  ASSERT_GE(g.size(), 12u);
  EXPECT_EQ(g[9], "measure \"M\"");
  EXPECT_EQ(g[10], "clip 50 550 20 320");
  EXPECT_EQ(g[11], "poly 5 50,20 550,20 550,320 50,320 50,20");  // the plot background
  const size_t line = log.text.find("poly 2 100,290 150,260");
  const size_t unclip = log.text.find("unclip");
  const size_t ticks = log.text.find("text 50 322.4 4 \"0\" none");
  EXPECT_LT(line, unclip);
  EXPECT_LT(unclip, ticks);
  EXPECT_NE(ticks, std::string::npos);
  EXPECT_EQ(Lines(log.text).back(), "unclip");
}

TEST_F(PaintTest, RubberBands) {
  uint8_t* w = FindWindowRecord(id, h());
  RubberBand band;
  band.pending = true;
  band.dragSubplot = 0;
  band.rect[0] = 10;
  band.rect[1] = 20;
  band.rect[2] = 50;
  band.rect[3] = 60;
  DrawingLog log;
  DrawRubberBands(w, band, RecordingDrawingTable(), &log);
  EXPECT_EQ(log.text, "frame 10 20 50 60\n");
  log.text.clear();
  const DrawingFunctionTable noFrame = RecordingTableWithout(1u << kSlotFrameRect);
  DrawRubberBands(w, band, &noFrame, &log);
  EXPECT_EQ(log.text,
            "poly 5 10,20 50,20 50,60 10,60 10,20 | 0 0 45 0 1 0 000000ff 000000ff 000000ff "
            "ffffffff\n");
  // x only: the band spans the plotting area's height.
  WriteField(SubplotOf(w, 0), kSpPlotArea[2], 5);
  WriteField(SubplotOf(w, 0), kSpPlotArea[3], 95);
  band.rect[1] = band.rect[3] = 0;
  log.text.clear();
  DrawRubberBands(w, band, RecordingDrawingTable(), &log);
  EXPECT_EQ(log.text, "frame 10 5 50 95\n");
}

// The window painter draws the band of a zoom drag under way from the
// header's drag words, and frames the selected subplots: their whole
// rectangles, with corner squares in a free layout, shifted while the
// selection is dragged across the grid.
class WindowFramesTest : public testing::OneWindowTest {
 protected:
  void SetUp() override {
    OneWindowTest::SetUp();
    uint8_t* w = FindWindowRecord(id, h());
    WriteField(w, kWinColumns, 2);
    const double areas[2][4] = {{50, 250, 20, 320}, {350, 550, 40, 300}};
    const double rects[2][4] = {{0, 300, 0, 340}, {300, 600, 0, 340}};
    for (int i = 0; i < 2; ++i) {
      uint8_t* sp = SubplotOf(w, i);
      for (int k = 0; k < 4; ++k) {
        WriteField(sp, kSpPlotArea[k], areas[i][k]);
        WriteField(sp, kSpRect[k], rects[i][k]);
      }
    }
  }
  std::string Paint(const DrawingFunctionTable* table) {
    DrawingLog log;
    PaintWindowWithFrames(h(), id, table, &log);
    return log.text;
  }
  std::string PaintFigureOnly() {
    DrawingLog log;
    PaintWindowFigureOnly(h(), id, RecordingDrawingTable(), &log);
    return log.text;
  }
  void Drag(int32_t subplot, double x0, double y0, double x1, double y1, uint32_t mask) {
    WriteHeader(h(), kHdrDragSubplot, subplot);
    WriteHeader(h(), kHdrDragRectanglePending, 1);
    SetSelectionMask(h(), mask);
    const double r[4] = {x0, y0, x1, y1};
    for (int k = 0; k < 4; ++k) SetDragRect(h(), k, r[k]);
  }
};

TEST_F(WindowFramesTest, RubberBandOfTheDragUnderWay) {
  struct Case {
    const char* what;
    int32_t subplot;
    double rect[4];
    uint32_t mask;
    const char* log;
  } cases[] = {
      {"zoom drag in subplot 0", 0, {100, 100, 200, 200}, 0, "frame 100 100 200 200\n"},
      {"followed by subplot 1, translated", 0, {100, 100, 200, 200}, 3,
       "frame 100 100 200 200\nframe 400 120 500 220\n"},
      {"x only: each band spans its own area", 0, {100, 0, 200, 0}, 3,
       "frame 100 20 200 320\nframe 400 40 500 300\n"},
      {"drag ended (no drag subplot)", -1, {100, 100, 200, 200}, 0, ""},
  };
  for (const Case& c : cases) {
    Drag(c.subplot, c.rect[0], c.rect[1], c.rect[2], c.rect[3], c.mask);
    EXPECT_EQ(Paint(RecordingDrawingTable()), c.log) << c.what;
    // Prints and copies show the figure without the band.
    EXPECT_EQ(PaintFigureOnly(), "") << c.what;
  }
  WriteHeader(h(), kHdrDragRectanglePending, 0);
  WriteHeader(h(), kHdrDragSubplot, 0);
  EXPECT_EQ(Paint(RecordingDrawingTable()), "") << "not pending";
}

TEST_F(WindowFramesTest, SelectedSubplotsAreFramed) {
  uint8_t* w = FindWindowRecord(id, h());
  WriteField(w, kWinSelection, 2);
  EXPECT_EQ(Paint(RecordingDrawingTable()), "frame 300 0 600 340\n");
  EXPECT_EQ(PaintFigureOnly(), "") << "prints and copies are not framed";
  // A free layout adds 6 x 6 squares centred on the corners.
  WriteField(w, kWinFreeLayout, 1);
  EXPECT_EQ(Paint(RecordingDrawingTable()),
            "frame 300 0 600 340\nframe 297 -3 303 3\nframe 297 337 303 343\n"
            "frame 597 -3 603 3\nframe 597 337 603 343\n");
  WriteField(w, kWinFreeLayout, 0);
  // Dragged across the grid: shifted by the drag offset.
  WriteHeader(h(), kHdrGridDragShown, 1);
  WriteHeader(h(), kHdrGridDragOffset[0], -40);
  WriteHeader(h(), kHdrGridDragOffset[1], 10);
  EXPECT_EQ(Paint(RecordingDrawingTable()), "frame 260 10 560 350\n");
  WriteHeader(h(), kHdrGridDragShown, 0);
  // Without a frame slot: the outline, clipped to the rectangle.
  const DrawingFunctionTable noFrame = RecordingTableWithout(1u << kSlotFrameRect);
  EXPECT_EQ(Paint(&noFrame),
            "clip 300 600 0 340\n"
            "poly 5 300,0 600,0 600,340 300,340 300,0 | 0 0 45 0 1 0 000000ff 000000ff 000000ff "
            "ffffffff\nunclip\n");
}

// A subplot title starts at the plotting area's left edge; one too long
// for the room to the rectangle's right edge moves left, at most to the
// rectangle's left edge. Titles that cannot be too long are not measured.
TEST(RenderTest, LongTitlesStayInsideTheRectangle) {
  struct Case {
    int32_t length;
    const char* text;  // the expected draw call
  } cases[] = {
      // Widths measured with a digit (8 pixels) of room after the text.
      {10, "text 50 10 1"},  // 10 x 16 fits unmeasured
      {60, "text 50 10 1"},  // 488 pixels fit in 550
      {70, "text 32 10 1"},  // 568 pixels: moved left
      {80, "text 0 10 1"},   // 648 pixels: from the rectangle's left edge
  };
  for (const Case& c : cases) {
    SubplotS1 s1(0);
    const std::string title(static_cast<size_t>(c.length), 'W');
    SetSubplotTitle(s1.sp(), title.c_str(), c.length);
    DrawingLog log;
    DrawSubplotName(s1.sp(), nullptr, nullptr, 0, RecordingDrawingTable(), &log);
    EXPECT_NE(log.text.find(c.text), std::string::npos) << c.length << ": " << log.text;
    EXPECT_EQ(LinesOf(log.text, "measure").size(), c.length > 10 ? 1u : 0u) << c.length;
  }
}

TEST(RenderTest, TextsAtPointsAndFontRecords) {
  SubplotS1 s1(0);
  ListBuilder b;
  b.Marker(0);
  const int64_t font = b.Begin(kDlFont);
  b.Add({0, 1, 4278190335.0});  // figure-font size, bold, opaque red
  b.Text(std::string(1, '\0'));
  b.End(font);
  const int64_t text = b.Begin(kDlText2D);
  b.Add({2, 3, 0, 5, 2});
  b.Text("hi");
  b.End(text);
  const int64_t reset = b.Begin(kDlFontReset);
  b.End(reset);
  std::vector<double> scratch(64);
  DrawingLog log;
  int64_t position = 0;
  RenderDisplayList(b.d.data(), &position, static_cast<int64_t>(b.d.size()), s1.sp(), nullptr,
                    false, RenderFocus{}, {RecordingDrawingTable(), &log, scratch.data(), 64});
  EXPECT_EQ(Lines(log.text),
            (std::vector<std::string>{"font none 0 64 none", "measure \"M\"",
                                      "font none 0 64 000000ff", "measure \"M\"",
                                      "font none 0 64 000000ff", "measure \"M\"",
                                      "font none 0 64 000000ff", "measure \"M\"",
                                      "font none 0 64 000000ff", "measure \"M\"",
                                      "clip 50 550 20 320", "font none 0 1 ff0000ff",
                                      "text 150 230 5 \"hi\" none", "font none 0 64 none",
                                      "unclip", "clip 0 600 0 360", "unclip"}));
}

TEST(RenderTest, TextRecordsFormAPanel) {
  SubplotS1 s1(0);
  WriteField(s1.sp(), kSpScaleValid, 0);
  ListBuilder b;
  b.Marker(0);
  const int64_t at = b.Begin(kDlText);
  b.Add({5});
  b.Text("a\tb\nc");
  b.End(at);
  std::vector<double> scratch(64);
  DrawingLog log;
  int64_t position = 0;
  RenderDisplayList(b.d.data(), &position, static_cast<int64_t>(b.d.size()), s1.sp(), nullptr,
                    false, RenderFocus{}, {RecordingDrawingTable(), &log, scratch.data(), 64});
  // Unit 1.6 (divisor 2): rows of 10 + 10 pixels; two lines centred in the
  // area; columns 250 pixels apart; labels 1 pixel right of their column.
  std::vector<std::string> drawn;
  for (const std::string& line : Geometries(log.text)) {
    if (line.compare(0, 4, "poly") == 0 || line.compare(0, 4, "text") == 0) drawn.push_back(line);
  }
  EXPECT_EQ(drawn, (std::vector<std::string>{"poly 5 50,150 550,150 550,190 50,190 50,150",
                                             "text 51 160 1 \"a\" 000000ff",
                                             "text 301 160 1 \"b\" 000000ff",
                                             "text 51 180 1 \"c\" 000000ff"}));
}

TEST(TextPanelTest, TabStopsAndPanelStart) {
  EXPECT_NEAR(TabStopPosition(3, 1, 0, 400, 0, nullptr), 133.333, 1e-3);
  EXPECT_EQ(TabStopPosition(6, 2, 0, 400, 0, nullptr), 160);
  const double stops[2] = {50, 120};
  std::vector<double> at;
  for (int k = 0; k < 5; ++k) at.push_back(TabStopPosition(1, k, 10, 500, 2, stops));
  EXPECT_EQ(at, (std::vector<double>{10, 60, 130, 200, 270}));
  EXPECT_EQ(TabStopPosition(1, 3, 10, 500, 1, stops), 160);
  EXPECT_EQ(TabStopPosition(1, 1, 500, 10, 2, stops), 450);
  // Columns read from a record may be negative or past int32 when a
  // control adds its offset: the edge, or far right, never a stray read.
  EXPECT_EQ(TabStopPosition(1, -7, 10, 500, 2, stops), 10);
  EXPECT_EQ(TabStopPosition(1, int64_t{INT32_MAX} + 2, 10, 500, 2, stops), 10 + 120 + 70 * 2147483647.0);
  // A 300-pixel panel in a 200-pixel area starts scrolling.
  SubplotS1 s1(0);
  WriteField(s1.sp(), kSpPlotArea[2], 0);
  WriteField(s1.sp(), kSpPlotArea[3], 200);
  SetAxisState(s1.sp(), kAxisY, kLimitsNone);
  WriteField(s1.sp(), kSpYOffset, 150);
  double start = 0;
  ComputePanelStart(false, false, 300, s1.sp(), &start);
  EXPECT_EQ(AxisState(s1.sp(), kAxisY), kLimitsGiven);
  EXPECT_EQ(AxisUpper(s1.sp(), kAxisY), 100);
  EXPECT_EQ(start, 0);
  WriteField(s1.sp(), kSpYOffset, 150);
  ComputePanelStart(false, false, 300, s1.sp(), &start);
  EXPECT_EQ(start, -100);
  ComputePanelStart(false, false, 100, s1.sp(), &start);
  EXPECT_EQ(AxisState(s1.sp(), kAxisY), kLimitsNone);
  EXPECT_EQ(start, 50);
}

TEST(RenderTest, EmptySectionAndHostileRecords) {
  SubplotS1 s1(kOptFrame | 0x2 | 0x8 | 0x40 | 0x100 | kOptMargin | kOptLegend | kOptGridX |
               kOptGridY);
  ListBuilder b;
  b.Marker(0);
  b.Marker(1);
  std::vector<double> scratch(1024);
  DrawingLog log;
  int64_t position = 0;
  EXPECT_TRUE(RenderDisplayList(b.d.data(), &position, static_cast<int64_t>(b.d.size()), s1.sp(),
                                nullptr, false, RenderFocus{},
                                {RecordingDrawingTable(), &log, scratch.data(), 1024}));
  EXPECT_EQ(position, 5);
  EXPECT_FALSE(LinesOf(log.text, "text").empty());
  // A section of hostile records: counts past the payload, NaN, huge,
  // negative lengths; it is walked to its end without a fault.
  ListBuilder h;
  h.Marker(0);
  for (int32_t code : {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 57, 58, 59, 62, 63, 64, 65, 73, 74, 75,
                       77, 200, -4}) {
    for (double count : {kNaN, 1e300, -1e300, 2147483647.0, 3.0}) {
      const int64_t at = h.Begin(code);
      h.Add({count, count, count, count, count, count, count, count, count, count});
      h.End(at);
    }
  }
  const int64_t bad = h.Begin(kDlLine2D);
  h.Add({1, 2});
  h.End(bad);
  h.d[bad + 3] = -5;  // a negative length steps over the header alone
  h.Line(BlackLine(), {1, 2}, {1, 2});
  log.text.clear();
  position = 0;
  EXPECT_FALSE(RenderDisplayList(h.d.data(), &position, static_cast<int64_t>(h.d.size()), s1.sp(),
                                 nullptr, false, RenderFocus{},
                                 {RecordingDrawingTable(), &log, scratch.data(), 1024}));
  // The walk ends at the list's end, or before a last partial header.
  EXPECT_LE(position, static_cast<int64_t>(h.d.size()));
  EXPECT_GT(position, static_cast<int64_t>(h.d.size()) - 4);
  EXPECT_EQ(ReadField(s1.sp(), kSpAltInUse), 0);
}

}  // namespace
}  // namespace kx
