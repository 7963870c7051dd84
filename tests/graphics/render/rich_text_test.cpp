// Labels as plain text and as formulas through the recording table.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/render/recording_table.h"
#include "graphics/render/rich_text.h"
#include "render_fixture.h"

namespace kx {
namespace {

using testing::LinesOf;
using testing::SubplotS1;

struct RichCase {
  SubplotS1 s1;
  std::vector<double> work = std::vector<double>(1 << 16);
  DrawingLog log;
  explicit RichCase(int32_t options) : s1(options) {}
  double Measure(const char* text, int32_t length, bool width,
                 const DrawingFunctionTable* table = RecordingDrawingTable()) {
    return MeasureRichText(s1.sp(), nullptr, width, text, length, work.data(),
                           static_cast<int64_t>(work.size() * 8), table, &log);
  }
  void Draw(const char* text, int32_t length, bool dim = false) {
    DrawRichText(
        {.text = text, .length = length, .x = 100, .y = 50, .alignment = 1},
        {.formula = true, .dim = dim},
        {RecordingDrawingTable(), &log, work.data(), static_cast<int64_t>(work.size() * 8)});
  }
};

TEST(RichTextTest, MathOffMeasuresTheCharacters) {
  RichCase c(0);
  EXPECT_EQ(c.Measure("$x$", 3, true), 24 + 8);  // 8 per byte plus the tick width
  EXPECT_EQ(c.Measure("$x$", 3, false), 16);
}

TEST(RichTextTest, PlainLabelsWithMathAreLaidOutInTimes) {
  RichCase c(kOptMath);
  // Width 8 per byte; height: the box 2 x max(-bottom, top) plus half the
  // box of "0". Recording metrics: base = -4 - 4.8, top = base + 0.8 x 16;
  // "A", "b" and "0" have no descender: bottom = base / 2.
  const double base = -4 - 4.8;
  const double box = 2 * std::max(-base * 0.5, base + 0.8 * 16);
  const double zero = box;
  EXPECT_EQ(c.Measure("Ab", 2, true), 16);
  EXPECT_DOUBLE_EQ(c.Measure("Ab", 2, false), box + 0.5 * zero);
  EXPECT_FALSE(LinesOf(c.log.text, "font \"Times\"").empty());
  // Without a measure slot: 10 pixels a byte, 60 high.
  const DrawingFunctionTable noMeasure = RecordingTableWithout(1u << kSlotMeasureText);
  EXPECT_EQ(c.Measure("abc", 3, true, &noMeasure), 30);
  EXPECT_EQ(c.Measure("abc", 3, false, &noMeasure), 60);
}

TEST(RichTextTest, FormulasAndFailedLayouts) {
  RichCase c(kOptMath);
  EXPECT_EQ(c.Measure("<", 1, true), 0);
  c.log.text.clear();
  c.Draw("<", 1);
  EXPECT_TRUE(LinesOf(c.log.text, "text").empty());
  // A TeX fraction: the numerator and denominator as texts and the bar as a
  // line, all drawn.
  c.log.text.clear();
  c.Draw("$\\frac{a}{b}$", 12);
  EXPECT_EQ(LinesOf(c.log.text, "text").size(), 2u);
  EXPECT_FALSE(LinesOf(c.log.text, "poly").empty());
  EXPECT_GT(c.Measure("$\\frac{a}{b}$", 12, true), 0);
  // A dim formula is black at half alpha.
  c.log.text.clear();
  c.Draw("<mi>x</mi>", 10, true);
  EXPECT_NE(c.log.text.find("font \"Times\" 12.8 2 0000007f"), std::string::npos) << c.log.text;
  // Too little work area: nothing.
  c.log.text.clear();
  DrawRichText({.text = "<mi>x</mi>", .length = 10, .x = 100, .y = 50, .alignment = 1},
               {.formula = true}, {RecordingDrawingTable(), &c.log, c.work.data(), 64});
  EXPECT_TRUE(LinesOf(c.log.text, "text").empty());
}

}  // namespace
}  // namespace kx
