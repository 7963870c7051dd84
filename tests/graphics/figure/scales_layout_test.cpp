// Scales and the subplot layout: maps from automatic limits, logarithmic
// axes, plotting areas inside margins, springs, grid and free layouts,
// selection, figures and the layout variables through undo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "app/framework/event_variables.h"
#include "app/framework/name_table.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "engine/machine/args.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "lib/figure_records/scales.h"
#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"
#include "tests/app/framework/framework_fixture.h"

namespace kx {
namespace {

// Subplot fields are read and written at their own type only: a run is
// read element by element, a text through its bytes, a field is no byte
// offset to add to or index a record with, and a field of another type
// does not stand in for a double one.
template <typename Record, typename Field>
concept CanRead = requires(Record record, Field field) {
  ReadField(record, field);
};
template <typename Record, typename Field, typename Value>
concept CanWrite = requires(Record record, Field field, Value value) {
  WriteField(record, field, value);
};
template <typename Field>
concept IndexesARecord = requires(uint8_t* record, Field field) {
  record[field];
};
template <typename Field>
concept AddsToAnOffset = requires(Field field) {
  field + 8;
};
static_assert(CanRead<const uint8_t*, decltype(kSpLower[kAxisY])>);
static_assert(!CanRead<const uint8_t*, decltype(kSpLower)>);
static_assert(!CanRead<const uint8_t*, decltype(kSpTitle)>);
static_assert(CanWrite<uint8_t*, decltype(kSpLower[0]), double>);
static_assert(!CanWrite<uint8_t*, decltype(kSpLower[0]), int32_t*>);
static_assert(!CanWrite<const uint8_t*, decltype(kSpOptions), int32_t>);
static_assert(!std::is_convertible_v<decltype(kSpOptions), RecordField<double>>);
static_assert(!IndexesARecord<decltype(kSp3D)> && !AddsToAnOffset<decltype(kSpRect[0])>);

class ScaleTest : public ::testing::Test {
 protected:
  uint8_t sp[kSubplotRecordBytes] = {};
  void SetUp() override {
    InitSubplot(sp);
    ResetAutoScale(sp, true);
  }
  double F(RecordField<double> field) { return ReadField(sp, field); }
};

TEST_F(ScaleTest, LinearMapOfAutomaticLimits) {
  const double v[5] = {1, 2, 3, 4, 5};
  ExtendAutoScale(sp, v, v, nullptr, 5);
  EXPECT_EQ(F(kSpXFactor), 240);
  EXPECT_EQ(F(kSpXOffset), -220);
  EXPECT_EQ(F(kSpYFactor), -240);
  EXPECT_EQ(F(kSpYOffset), 1220);
  EXPECT_EQ(ReadField(sp, kSpScaleValid), 1);
  double px[5], py[5];
  TransformPointsToPixels(sp, v, v, nullptr, 5, px, py, nullptr);
  EXPECT_EQ(px[0], 20);
  EXPECT_EQ(px[4], 980);
  EXPECT_EQ(py[0], 980);
  double x = 0, y = 0;
  PixelToData(sp, 500, 500, &x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 3);
}

// Data of any representable spread fill the axis between the margins,
// whatever their size or distance from 0; a spread below 1e-12 of their
// size is widened to that.
TEST_F(ScaleTest, DataCloseTogetherFillTheAxis) {
  const struct {
    double first, step;
    double lastPixel, tolerance;
  } cases[] = {
      {1.01, 0.01, 980, 1e-3},
      {1 + 1e-9, 1e-9, 980, 1e-3},
      {1e-9, 1e-9, 980, 1e-3},
      {-1e6 + 1e-4, 1e-4, 980, 1e-3},
      // Nine units in the last place over a span of about 1e-12 (rounded
      // to the units of 1): about two pixels.
      {1 + 0x1p-52, 0x1p-52, 20 + 960 * 9 * 0x1p-52 / 1e-12, 0.1},
  };
  for (const auto& c : cases) {
    ResetAutoScale(sp, true);
    double v[10];
    for (int k = 0; k < 10; ++k) v[k] = c.first + k * c.step;
    ExtendAutoScale(sp, v, nullptr, nullptr, 10);
    double p[2];
    const double ends[2] = {v[0], v[9]};
    TransformPointsToPixels(sp, ends, nullptr, nullptr, 2, p, nullptr, nullptr);
    EXPECT_NEAR(p[0], 20, 1e-3) << c.first;
    EXPECT_NEAR(p[1], c.lastPixel, c.tolerance) << c.first;
  }
}

TEST_F(ScaleTest, EqualValuesShowTheRangeAroundThem) {
  const double v[2] = {5, 5};
  ExtendAutoScale(sp, v, nullptr, nullptr, 2);
  const double four = 4, six = 6;
  double p4 = 0, p6 = 0;
  TransformPointsToPixels(sp, &four, nullptr, nullptr, 1, &p4, nullptr, nullptr);
  TransformPointsToPixels(sp, &six, nullptr, nullptr, 1, &p6, nullptr, nullptr);
  EXPECT_EQ(p4, 20);
  EXPECT_EQ(p6, 980);
}

TEST_F(ScaleTest, LogarithmicAxis) {
  WriteField(sp, kSpScaleFlags, kScaleLogX);
  const double x[2] = {0, 100};
  ExtendAutoScale(sp, x, nullptr, nullptr, 2);
  EXPECT_NEAR(F(kSpXOffset), 660, 1e-9);
  // A value a logarithm cannot take repeats the previous pixel.
  const double v[3] = {1, -1, 10};
  double px[3];
  TransformPointsToPixels(sp, v, nullptr, nullptr, 3, px, nullptr, nullptr);
  EXPECT_EQ(px[1], px[0]);
  EXPECT_GT(px[2], px[0]);
}

// Limits six hundred decades apart, whose ratio no double holds, still
// map: 1 lies halfway between 1e-300 and 1e300.
TEST_F(ScaleTest, ALogarithmicAxisOfSixHundredDecades) {
  WriteField(sp, kSpScaleFlags, kScaleLogX);
  const double x[2] = {1e-300, 1e300};
  ExtendAutoScale(sp, x, nullptr, nullptr, 2);
  double px[3];
  const double v[3] = {1e-300, 1, 1e300};
  TransformPointsToPixels(sp, v, nullptr, nullptr, 3, px, nullptr, nullptr);
  EXPECT_NEAR(px[0], 20, 1e-6);
  EXPECT_NEAR(px[1], 500, 1e-6);
  EXPECT_NEAR(px[2], 980, 1e-6);
}

TEST_F(ScaleTest, PlaceholdersWithoutLimitsAndLargeFactors) {
  ComputeScale(sp, 0.04, true);  // limits +1e30, -1e30: no data yet
  EXPECT_EQ(F(kSpXFactor), 1e-9);
  EXPECT_EQ(ReadField(sp, kSpScaleValid), 0);
  SetAxisLimits(sp, kAxisX, 1, 2);
  WriteField(sp, kSpXFactor, 2e9);
  double lo = 0, hi = 0;
  GetVisibleXRange(sp, &lo, &hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 2);
  // Infinities are ignored like NaN by automatic limits.
  ResetAutoScale(sp, false);
  const double v[4] = {INFINITY, 2, NAN, -INFINITY};
  ExtendAutoScale(sp, v, v, nullptr, 4);
  EXPECT_EQ(AxisLower(sp, kAxisX), 2);
  EXPECT_EQ(AxisUpper(sp, kAxisX), 2);
}

TEST_F(ScaleTest, FixedLimitsFilterTheOtherAxis) {
  SetScaleLimits(sp, 0, 10, 5, 1);  // y pair not increasing: y untouched
  EXPECT_EQ(AxisState(sp, kAxisX), kLimitsFixed);
  EXPECT_EQ(AxisState(sp, kAxisY), kLimitsAuto);
  const double x[3] = {1, 20, 3};
  const double y[3] = {7, 100, 9};
  ExtendAutoScale(sp, x, y, nullptr, 3);
  EXPECT_EQ(AxisLower(sp, kAxisY), 7);
  EXPECT_EQ(AxisUpper(sp, kAxisY), 9);  // the point outside x 0..10 does not count
}

TEST_F(ScaleTest, EqualScalesTakeTheSmallerFactor) {
  SetSubplotViewport(sp, 0, 2000, 0, 1000);  // the margins are on: units 12, 20
  WriteField(sp, kSpScaleFlags, kScaleEqual);
  const double v[2] = {0, 1};
  ExtendAutoScale(sp, v, v, nullptr, 2);
  EXPECT_EQ(std::fabs(F(kSpXFactor)), std::fabs(F(kSpYFactor)));
  EXPECT_LT(std::fabs(F(kSpXFactor)), 1000);
}

TEST_F(ScaleTest, PlottingAreaInsideTheMargins) {
  SetSubplotMargins(sp, 5, 3, 1.5, 1.5, 0, 0);
  SetSubplotViewport(sp, 0, 600, 0, 400);
  std::vector<double> area;
  for (int i = 0; i < 4; ++i) area.push_back(F(kSpPlotArea[i]));
  EXPECT_EQ(area, (std::vector<double>{60, 564, 30, 370}));
  EXPECT_EQ(ReadField(sp, kSpViewportStatus), 0);
  // The alternative axis takes the left inset on the right too.
  WriteField(sp, kSpAltShown, 1);
  SetSubplotViewport(sp, 0, 600, 0, 400);
  EXPECT_EQ(F(kSpPlotArea[1]), 540);
  // A rectangle smaller than the top margin: status 1, the whole rectangle.
  SetSubplotViewport(sp, 0, 600, 0, 20);
  EXPECT_EQ(ReadField(sp, kSpViewportStatus), 1);
  EXPECT_EQ(F(kSpPlotArea[3]), 20);
  // An empty plotting area: status 2, one point, factors 1e-30 (never 0).
  SetSubplotViewport(sp, 0, 100, 0, 400);
  EXPECT_EQ(ReadField(sp, kSpViewportStatus), 2);
  EXPECT_EQ(F(kSpPlotArea[0]), F(kSpPlotArea[1]));
  EXPECT_EQ(F(kSpXOffset), 0);
  EXPECT_EQ(F(kSpXFactor), 1e-30);
  EXPECT_EQ(F(kSpYFactor), 1e-30);
  double x = 0;
  PixelToData(sp, 10, 10, &x, nullptr);
  EXPECT_TRUE(std::isfinite(x));
}

TEST_F(ScaleTest, TextsAreCutAndEndWithZeros) {
  const std::string long1(200, 'x');
  SetSubplotTexts(sp, long1.c_str(), 200, "yy", 2, "zz", 2);
  SubplotTexts t;
  GetSubplotTexts(sp, &t);
  EXPECT_EQ(t.xLength, 125);
  EXPECT_EQ(t.yLength, 0);
  EXPECT_EQ(BytesAt(sp, kSpLabels)[127], 0);
  SetSubplotTexts(sp, "x", 1, "why", 3, "z", 1);
  GetSubplotTexts(sp, &t);
  EXPECT_EQ(std::string(t.y, t.yLength), "why");
  EXPECT_EQ(t.packedLength, 8);
  // A UTF-8 character is never cut in two.
  std::string title(127, 'a');
  title += "\xc3\xa4";
  SetSubplotTitle(sp, title.c_str(), -1);
  EXPECT_EQ(SubplotTitleLength(sp), 127);
}

TEST(Springs, RelativeAndAbsolute) {
  double a = 0, b = 0;
  SpringEdges(0, 1000, 100, 300, kRelativeSpring, 1000, &a, &b);
  EXPECT_EQ(a, 200);
  EXPECT_EQ(b, 600);
  SpringEdges(0, 1000, 100, 300, kAbsoluteSpring, 1000, &a, &b);
  EXPECT_EQ(a, 100);
  EXPECT_EQ(b, 300);
  const double rigidWidthFree[3] = {0.5, 0, 0.5};  // a zero width stiffness
  SpringEdges(0, 1000, 100, 300, rigidWidthFree, 1000, &a, &b);
  EXPECT_EQ(a, 100);
  EXPECT_EQ(b, 1300);
  const double zeros[3] = {0.5, 0.5, 0.5};
  SpringEdges(0, 0, 0, 0, zeros, 100, &a, &b);  // no gaps at all: no division by zero
  EXPECT_TRUE(std::isfinite(a) && std::isfinite(b));
}

class LayoutTest : public testing::FrameworkTest {
 protected:
  int32_t id = -1;
  uint8_t* w() { return FindWindowRecord(id, h()); }
  uint8_t* sp(int i) { return SubplotOf(w(), i); }
  void SetUp() override {
    FrameworkTest::SetUp();
    id = fm.NewWindow();
    ASSERT_GE(id, 0);
    ASSERT_EQ(ClearStateTable(fm.store(), id), kOk);
    ResizeWindowLayout(h(), id, 0, 1000, 0, 800);
  }
  void Figures(std::vector<int32_t> figures) {
    for (size_t i = 0; i < figures.size(); ++i) {
      WriteField(sp(static_cast<int>(i)), kSpFigure, figures[i]);
    }
  }
  std::vector<int32_t> FiguresInUse() {
    std::vector<int32_t> f;
    for (int32_t i = 0; i < SubplotsInUse(w()); ++i) f.push_back(ReadField(sp(i), kSpFigure));
    return f;
  }
  std::pair<int32_t, int32_t> Grid() {
    int32_t r = 0, c = 0;
    GetGridLayout(h(), id, &r, &c);
    return {r, c};
  }
  std::vector<double> Rect(int i) {
    double x0, x1, y0, y1;
    GetSubplotViewport(sp(i), &x0, &x1, &y0, &y1);
    return {x0, x1, y0, y1};
  }
  std::vector<double> Variable(int32_t code, int32_t* rows = nullptr) {
    EXPECT_EQ(PushApplicationVariable(code, 0, h(), id), kOk);
    int32_t r = 0, c = 0;
    double* re = nullptr;
    std::vector<double> v;
    if (GetMatrixArg(ctx(), 0, &r, &c, &re, nullptr) == 0) v.assign(re, re + int64_t{r} * c);
    if (rows != nullptr) *rows = r;
    PopValues(ctx(), 1);
    return v;
  }
};

TEST_F(LayoutTest, GridRequestsBeyondTheCapacityAreReduced) {
  SetGridLayout(h(), id, 6, 5);
  EXPECT_EQ(Grid(), std::make_pair(5, 5));
  SetGridLayout(h(), id, 1, 30);
  EXPECT_EQ(Grid(), std::make_pair(1, 25));
  SetGridLayout(h(), id, 0, -3);  // at least one row and column
  EXPECT_EQ(Grid(), std::make_pair(1, 1));
}

TEST_F(LayoutTest, ShrinkingKeepsTheSelectedSubplots) {
  SetGridLayout(h(), id, 3, 3);
  Figures({0, 1, 2, 3, 4, 5, 6, 7, 8});
  WriteField(w(), kWinSelection, (1 << 4) | (1 << 7));
  SetGridLayout(h(), id, 2, 1);
  EXPECT_EQ(FiguresInUse(), (std::vector<int32_t>{4, 7}));
  EXPECT_EQ(ReadField(w(), kWinSelection), 0);
  EXPECT_EQ(ReadField(sp(2), kSpFigure), kNoFigure);
}

TEST_F(LayoutTest, GrowingKeepsRowsAndColumns) {
  SetGridLayout(h(), id, 2, 2);
  Figures({0, 1, 10, 11});
  SetGridLayout(h(), id, 2, 3);
  EXPECT_EQ(FiguresInUse(), (std::vector<int32_t>{0, 1, kNoFigure, 10, 11, kNoFigure}));
  EXPECT_EQ(Rect(4), (std::vector<double>{1000.0 / 3, 2000.0 / 3, 400, 800}));
  EXPECT_TRUE(WindowFlags(w()) & kUpdateDraw);
}

TEST_F(LayoutTest, ResizeFollowsTheSprings) {
  ASSERT_EQ(SetFreeLayout(h(), id, true), kOk);
  SetSubplotViewport(sp(0), 100, 300, 50, 250);
  ResizeWindowLayout(h(), id, 0, 2000, 0, 1600);
  EXPECT_EQ(Rect(0), (std::vector<double>{100, 300, 50, 250}));
  bool absolute = false, relative = false;
  GetFreeLayoutMode(h(), id, &absolute, &relative);
  EXPECT_TRUE(absolute);
  EXPECT_FALSE(relative);

  ASSERT_EQ(SetFreeLayout(h(), id, false), kOk);
  ResizeWindowLayout(h(), id, 0, 4000, 0, 3200);
  EXPECT_EQ(Rect(0), (std::vector<double>{200, 600, 100, 500}));
  GetFreeLayoutMode(h(), id, &absolute, &relative);
  EXPECT_TRUE(relative);
  EXPECT_TRUE(WindowFlags(w()) & kUpdateResize);
}

TEST_F(LayoutTest, ChoosingAFigureInFreeLayoutAddsASubplot) {
  ASSERT_EQ(SetFreeLayout(h(), id, true), kOk);
  SetSubplotViewport(sp(0), 100, 300, 50, 250);
  ASSERT_EQ(ChoosePlot(h(), id, 4), kOk);
  EXPECT_EQ(SubplotsInUse(w()), 2);
  EXPECT_EQ(Rect(1), (std::vector<double>{108, 308, 58, 258}));
  EXPECT_EQ(ReadField(w(), kWinSelection), 1 << 1);
  EXPECT_EQ(ReadField(sp(1), kSpFigure), 4);
  EXPECT_EQ(GetSelectedSubplot(h(), id), 1);
  EXPECT_EQ(GetSubplotFigure(h(), id, -1, -1), 4);
  // Removing the selected subplot leaves the first one.
  ASSERT_EQ(ChoosePlot(h(), id, -1), kOk);
  EXPECT_EQ(SubplotsInUse(w()), 1);
  EXPECT_EQ(ReadField(sp(0), kSpFigure), kNoFigure);
}

TEST_F(LayoutTest, SelectionCommands) {
  SetGridLayout(h(), id, 2, 2);
  ASSERT_EQ(SelectAllSubplots(h(), id, true), kOk);
  EXPECT_EQ(ReadField(w(), kWinSelection), 0xF);
  EXPECT_EQ(GetSelectedSubplot(h(), id), -1);
  WriteField(w(), kWinUiOptions, kUiNoSelectAll);
  ASSERT_EQ(SelectAllSubplots(h(), id, false), kOk);
  EXPECT_EQ(ReadField(w(), kWinSelection), 0xF);  // forbidden by the application
  EXPECT_EQ(SelectAllSubplots(h(), 99, true), kKxNonexistentInstance);
  // Raising the selected subplots draws them last.
  MakeLayoutFree(h(), id);
  Figures({0, 1, 2, 3});
  WriteField(w(), kWinSelection, 1 << 0);
  int32_t tracked = 0;
  RaiseSelectedSubplots(h(), id, &tracked);
  EXPECT_EQ(FiguresInUse(), (std::vector<int32_t>{1, 2, 3, 0}));
  EXPECT_EQ(tracked, 3);
  EXPECT_EQ(ReadField(w(), kWinSelection), 1 << 3);
}

TEST_F(LayoutTest, UndoOfFreeLayoutRestoresTheGrid) {
  SetGridLayout(h(), id, 2, 2);
  Figures({3, 4, 5, 6});
  SetScaleLimits(sp(1), 2, 7, 0, 1);
  WriteField(w(), kWinSelection, 1 << 2);
  EXPECT_EQ(Variable(kVarSsync), std::vector<double>{});
  ASSERT_EQ(StoreLayoutVariables(h(), id), kOk);
  const std::vector<double> pl = Variable(kVarPl);
  ASSERT_EQ(pl.size(), 2u + 4 * 6);
  EXPECT_EQ(pl[0], 2);
  EXPECT_EQ(pl[2 + 6], 4);
  EXPECT_NEAR(pl[2 + 6 + 2], 2, 1e-9);
  EXPECT_NEAR(pl[2 + 6 + 3], 7, 1e-9);
  EXPECT_TRUE(static_cast<int32_t>(pl[2 + 12 + 1]) & kPlSelected);

  ASSERT_EQ(SetFreeLayout(h(), id, true), kOk);
  EXPECT_EQ(Grid(), std::make_pair(4, 1));
  ASSERT_EQ(StateUndo(fm.store(), id), kOk);
  RestoreLayoutFromVariables(h(), id);
  EXPECT_EQ(Grid(), std::make_pair(2, 2));
  EXPECT_EQ(ReadField(w(), kWinFreeLayout), 0);
  EXPECT_EQ(FiguresInUse(), (std::vector<int32_t>{3, 4, 5, 6}));
  EXPECT_EQ(AxisState(sp(1), kAxisX), kLimitsFixed);
  double lo = 0, hi = 0;
  GetVisibleXRange(sp(1), &lo, &hi);
  EXPECT_NEAR(lo, 2, 1e-9);
  EXPECT_NEAR(hi, 7, 1e-9);
  EXPECT_EQ(ReadField(w(), kWinSelection), 1 << 2);
}

TEST_F(LayoutTest, ScaleSyncVariableAndGroups) {
  SetGridLayout(h(), id, 1, 2);
  ASSERT_EQ(SelectAllSubplots(h(), id, true), kOk);
  SetScaleLimits(sp(0), 0, 10, 0, 5);
  SetSelectedScaleSync(h(), id, kSyncXY);
  EXPECT_EQ(ReadField(sp(0), kSpSyncGroup), 1);
  EXPECT_EQ(ReadField(sp(1), kSpSyncGroup), 1);
  EXPECT_EQ(AxisState(sp(1), kAxisX), kLimitsFixed);
  double lo = 0, hi = 0;
  GetVisibleXRange(sp(1), &lo, &hi);
  EXPECT_NEAR(lo, 0, 1e-9);
  EXPECT_NEAR(hi, 10, 1e-9);
  int32_t applicable = 0, mixed = 0;
  EXPECT_EQ(GetSelectedScaleSync(h(), id, &applicable, &mixed), kSyncXY);
  EXPECT_EQ(applicable, 0xf);
  EXPECT_EQ(mixed, 0);
  ASSERT_EQ(StoreLayoutVariables(h(), id), kOk);
  int32_t rows = 0;
  EXPECT_EQ(Variable(kVarSsync, &rows), (std::vector<double>{3, 1, 3, 1}));
  EXPECT_EQ(rows, 2);
}

// A store that cannot take the layout's value keeps the previous one, and
// the failure is answered rather than left for the undo to find.
TEST_F(LayoutTest, LayoutVariablesThatDoNotFitTheStoreAnswerTheFailure) {
  SetGridLayout(h(), id, 2, 2);
  Figures({3, 4, 5, 6});
  // A filler variable takes the most the store can give but for a few
  // units: less room than the four subplots' _pl needs.
  int32_t filler = 0;
  ASSERT_EQ(InternName("filler", fm.names(), -1, &filler), kOk);
  ASSERT_EQ(AddStateVariable(fm.store(), id, filler, 0), kOk);
  const auto fits = [&](int32_t units) {
    double* data = nullptr;
    return SetStateValue(fm.store(), id, LevelsBack{0}, filler, units, &data) == 0;
  };
  int32_t lo = 1, hi = fm.region(kStateRegion) / 8;
  ASSERT_TRUE(fits(lo));
  ASSERT_FALSE(fits(hi));
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    (fits(mid) ? lo : hi) = mid;
  }
  ASSERT_TRUE(fits(lo - 4));
  EXPECT_EQ(StoreLayoutVariables(h(), id), kKxVariableTooLargeForUndo);
  EXPECT_EQ(Variable(kVarPl), std::vector<double>{});
}

TEST_F(LayoutTest, LayoutVariablesOfAnotherShapeAreSkipped) {
  SetGridLayout(h(), id, 2, 2);
  Figures({3, 4, 5, 6});
  double* re = nullptr;
  ASSERT_EQ(AllocMatrix(ctx(), 1, 5, &re, nullptr), kOk);
  const double bad[5] = {2, 2, 1, 2, 3};
  std::memcpy(re, bad, sizeof bad);
  ASSERT_EQ(SetApplicationVariable(h(), id, 0, kVarPl, 0), kOk);
  PopValues(ctx(), 1);
  ASSERT_EQ(AllocMatrix(ctx(), 1, 2, &re, nullptr), kOk);
  re[0] = 1e300;  // not a 17-column matrix
  re[1] = NAN;
  ASSERT_EQ(SetApplicationVariable(h(), id, 0, kVar3d, 0), kOk);
  PopValues(ctx(), 1);
  RestoreLayoutFromVariables(h(), id);
  EXPECT_EQ(Grid(), std::make_pair(2, 2));
  EXPECT_EQ(FiguresInUse(), (std::vector<int32_t>{3, 4, 5, 6}));
}

}  // namespace
}  // namespace kx
