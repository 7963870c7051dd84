// The plot builders as a framework memory runs them: the records they
// write, read back with the list walker, the scales they widen, the room
// they ask for, and the figure windows they make.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/framework/framework_errors.h"
#include "app/framework/window_records.h"
#include "engine/status/status.h"
#include "engine/machine/vm.h"
#include "engine/compiler/run_source.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "tests/app/framework/framework_fixture.h"
#include "tests/graphics/figure/list_walker.h"

namespace kx {
namespace {

class PlotBuilderTest : public testing::FrameworkTest {
 protected:
  Status Run(const std::string& text) {
    // A command may suspend instead of finishing. It is resumed until it ends, so callers see the
    // final status.
    Status status = ExecuteCommandLine(ctx(), text.data(), static_cast<int32_t>(text.size()));
    while (status == kCtlSuspended) status = RunBytecode(ctx(), false);
    return status;
  }
  std::vector<testing::WalkedRecord> List() {
    OpenDisplayList list;
    // Without an open list the result is empty, which the size assertions in the tests turn into a
    // failure before any record is indexed.
    if (!GetOpenDisplayList(h(), &list)) return {};
    return testing::WalkList(list.data, list.used);
  }
  uint8_t* Window() { return FindWindowRecord(ReadHeader(h(), kHdrCurrentWindow), h()); }
  uint8_t* Subplot(int i) { return SubplotOf(Window(), i); }
};

TEST_F(PlotBuilderTest, LineRecordCarriesTheDrawStyleAndTheData) {
  ASSERT_EQ(Run("plot(1:3, [5 6 7], id=4)"), kOk);
  const auto records = List();
  // The first record written to an empty list brings a subplot marker with it, hence two records
  // for one plot.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].code, kDlSubplotMarker);
  const testing::WalkedRecord& line = records[1];
  EXPECT_EQ(line.code, kDlLine2D);
  EXPECT_EQ(line.id1, 4);
  EXPECT_EQ(line.id2, 1);
  const StyleRecord s = testing::DecodeStyle(line.payload.data(), false);
  const StyleRecord draw = WindowDrawStyle(Window());
  EXPECT_EQ(s.lineStyle, draw.lineStyle);
  EXPECT_EQ(s.flags, draw.flags);
  EXPECT_TRUE(SameRgba(s.color, draw.color));
  EXPECT_TRUE(SameRgba(s.markerFaceColor, draw.markerFaceColor));
  // Eight doubles of style come first, then the point count 3, then all x values and all y values.
  const std::vector<double> points(line.payload.begin() + 8, line.payload.end());
  EXPECT_EQ(points, (std::vector<double>{3, 1, 2, 3, 5, 6, 7}));
  EXPECT_TRUE(WindowFlags(Window()) & kUpdateRepaint);
}

TEST_F(PlotBuilderTest, ThreeDLinesMarkTheSubplot) {
  ASSERT_EQ(Run("plot3([1 2], [3 4], [5 6])"), kOk);
  const auto records = List();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].code, kDlLine3D);
  // Eight style doubles and the count make 9; two points with three coordinates each add 6.
  EXPECT_EQ(records[1].payload.size(), 9u + 6u);
  EXPECT_EQ(ReadField(Subplot(0), kSp3D), 1);
  EXPECT_EQ(AxisLower(Subplot(0), kAxisZ), 5);
  EXPECT_EQ(AxisUpper(Subplot(0), kAxisZ), 6);
}

TEST_F(PlotBuilderTest, FirstInfiniteLineWidensTheScaleADegenerateOneDoesNot) {
  ASSERT_EQ(Run("line([1 0], 2)"), kOk);
  // The x limits reach from 0 to the line's offset 2, and y, along which the line has no bound,
  // gets -1..1.
  EXPECT_EQ(AxisLower(Subplot(0), kAxisX), 0);
  EXPECT_EQ(AxisUpper(Subplot(0), kAxisX), 2);
  EXPECT_EQ(AxisLower(Subplot(0), kAxisY), -1);
  EXPECT_EQ(AxisUpper(Subplot(0), kAxisY), 1);
  ASSERT_EQ(Run("clf; line([0 0], 1)"), kOk);
  // The record is written; the automatic limits stay as the reset left them.
  const auto records = List();
  ASSERT_EQ(records.size(), 2u);
  // The offset 1 is still stored, although [0 0] gives the line no direction.
  EXPECT_EQ(records[1].payload[6], 1);
  for (int axis : {kAxisX, kAxisY}) {
    EXPECT_EQ(AxisLower(Subplot(0), axis), ReadField(Subplot(0), kSpStartLower[axis]));
    EXPECT_EQ(AxisUpper(Subplot(0), axis), ReadField(Subplot(0), kSpStartUpper[axis]));
  }
}

TEST_F(PlotBuilderTest, BarsWidenBothAxes) {
  ASSERT_EQ(Run("bar([3 1 2])"), kOk);
  EXPECT_DOUBLE_EQ(AxisLower(Subplot(0), kAxisX), 0.6);
  EXPECT_DOUBLE_EQ(AxisUpper(Subplot(0), kAxisX), 3.4);
  EXPECT_EQ(AxisLower(Subplot(0), kAxisY), 0);
  EXPECT_EQ(AxisUpper(Subplot(0), kAxisY), 3);
  ASSERT_EQ(Run("barh([1 2; 3 4], 'i')"), kOk);
  const auto records = List();
  // No clf in between, so barh adds to the same list: one marker, the first bars, the second bars.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].payload[4], 3);  // horizontal and interleaved
  // Seven leading doubles, then six for the 2 x 2 matrix: two positions and four values.
  EXPECT_EQ(records[2].payload.size(), 7u + 3u * 2u);
}

TEST_F(PlotBuilderTest, TextsAndLegendsDecode) {
  ASSERT_EQ(Run("text(1, 2, 'naïve', 'br'); legend(\"one\\ntwo\", 'r,b')"), kOk);
  const auto records = List();
  ASSERT_EQ(records.size(), 3u);
  const auto& text = records[1];
  EXPECT_EQ(text.code, kDlText2D);
  EXPECT_EQ(text.payload[3], 0xa);
  // The length counts UTF-8 bytes, not characters: the ï takes two, so five letters make 6.
  EXPECT_EQ(text.payload[4], 6);
  EXPECT_EQ(testing::DecodeText(text.payload.data() + 5, 6), "na\xc3\xafve");
  const auto& legend = records[2];
  ASSERT_EQ(legend.code, kDlLegend);
  EXPECT_EQ(legend.payload[0], 2);
  // Six leading doubles, then one full style of 8 per entry: the styles start at 6 and 14, and the
  // text at 6 + 2 * 8 = 22.
  EXPECT_TRUE(SameRgba(testing::DecodeStyle(legend.payload.data() + 6, false).color,
                       Rgba{255, 0, 0, 255}));
  EXPECT_TRUE(SameRgba(testing::DecodeStyle(legend.payload.data() + 14, false).color,
                       Rgba{0, 0, 255, 255}));
  EXPECT_EQ(testing::DecodeText(legend.payload.data() + 22, 7), "one\ntwo");
}

TEST_F(PlotBuilderTest, TicksAndTickFormatOpenTheSection) {
  ASSERT_EQ(Run("tickformat('y', '%g')"), kOk);
  auto records = List();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].code, kDlSubplotMarker);
  EXPECT_EQ(records[1].code, kDlTickFormat);
  // The clf drops the tick format record; otherwise the list would hold more than the two records
  // expected below.
  ASSERT_EQ(Run("clf; ticks('x', [1 2], \"a\\nb\")"), kOk);
  records = List();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].code, kDlSubplotMarker);
  EXPECT_EQ(testing::DecodeText(records[1].payload.data() + 6, 3), "a\nb");
  EXPECT_TRUE(ReadField(Subplot(0), kSpOptions) & 0x10);
}

TEST_F(PlotBuilderTest, FigureWindowsAreCreatedAndSelected) {
  ASSERT_EQ(Run("a = figure; b = figure;"), kOk);
  EXPECT_EQ(WindowCount(h()), 2);
  // No window has this id, so the call fails, and the window made last stays the current one.
  EXPECT_EQ(Run("figure(b + 1)"), kKxInvalidFigureId);
  const int32_t second = ReadHeader(h(), kHdrCurrentWindow);
  ASSERT_EQ(Run("currentfigure(a);"), kOk);
  EXPECT_EQ(ReadHeader(h(), kHdrCurrentWindow), second - 1);
  // currentfigure opens no list: the open block is still the second one's.
  EXPECT_EQ(ReadHeader(h(), kHdrOpenBlockWindow), second);
  EXPECT_EQ(ReadField(FindWindowRecord(second, h()), kWinFigureOpen), 1);
}

// Room: the records must fit with the marker an empty list receives, and
// the list is never filled to its very end.
TEST(PlotRoom, RecordsFitCountsTheMarkerOfAnEmptyList) {
  double data[64] = {};
  // The null pointers show that the check needs only the used length and the capacity.
  PlotTarget t{nullptr, nullptr, nullptr, data, 30, 0};
  EXPECT_FALSE(RecordsFit(&t, 25));  // 0 + 5 + 25 reaches the capacity
  EXPECT_TRUE(RecordsFit(&t, 24));
  // A list already in use needs no marker, so the 5 now counts as used length and the same limit
  // applies.
  t.used = 5;
  EXPECT_FALSE(RecordsFit(&t, 25));
  EXPECT_TRUE(RecordsFit(&t, 24));
  // 2^40 cut to 32 bits would be 0 and seem to fit; the count must be compared in 64 bits.
  EXPECT_FALSE(RecordsFit(&t, int64_t{1} << 40));
}

// The automatic scale skips NaN and infinities wherever they stand in a
// long run of values, and a run of nothing else leaves the limits alone.
TEST(AutomaticScale, NonFiniteValuesAreSkipped) {
  uint8_t sp[kSubplotRecordBytes] = {};
  InitSubplot(sp);
  ResetAutoScale(sp, true);
  std::vector<double> x(37), y(37);
  for (size_t k = 0; k < x.size(); ++k) {
    // Unspoiled, x would run from -10 to 26 and y from 0 to 18. Spoiling both ends of x leaves
    // -9..25.
    x[k] = static_cast<double>(k) - 10;
    y[k] = 0.5 * static_cast<double>(k);
  }
  x[0] = NAN;
  x[3] = -HUGE_VAL;
  x[36] = HUGE_VAL;
  y[20] = NAN;
  y[8] = -HUGE_VAL;
  ExtendAutoScale(sp, x.data(), y.data(), nullptr, 37);
  EXPECT_EQ(AxisLower(sp, kAxisX), -9);
  EXPECT_EQ(AxisUpper(sp, kAxisX), 25);
  EXPECT_EQ(AxisLower(sp, kAxisY), 0);
  // This 18 is y[36], whose x is infinite: each coordinate is judged on its own, and a bad x does
  // not discard its y.
  EXPECT_EQ(AxisUpper(sp, kAxisY), 18);
  const std::vector<double> none(19, NAN);
  ExtendAutoScale(sp, none.data(), none.data(), nullptr, 19);
  EXPECT_EQ(AxisLower(sp, kAxisX), -9);
  EXPECT_EQ(AxisUpper(sp, kAxisY), 18);
}

TEST(PlotRoom, PackedTextsHaveZeroPadding) {
  // Nine bytes leave seven of padding in the second double. The last bytes of -1 are not zero, so
  // padding left unwritten would show up in DecodeText.
  double out[2] = {-1, -1};
  PackTextBytes(out, reinterpret_cast<const uint8_t*>("abcdefghi"), 9);
  EXPECT_EQ(testing::DecodeText(out, 9), "abcdefghi");
}

}  // namespace
}  // namespace kx
