// The figure interaction against a mock framework: hit tests, the handler
// order of press, drag and release with undo levels and statuses, the move
// limit, the pointer actions, the scale overview and cursors, subplot moves
// and resizes on the layout grid, the sphere sensor, hovers, and the
// mended faults (singular plane sensor, empty plotting area, logarithmic
// bars).
#include <cmath>
#include <vector>

#include "app/framework/framework_memory.h"
#include "app/framework/state_store.h"
#include "engine/status/status.h"
#include "lib/figure_records/camera_transform.h"
#include "lib/figure_records/scales.h"
#include "graphics/figure/subplot_layout.h"
#include "graphics/render/recording_table.h"
#include "graphics/render/renderer.h"
#include "tests/graphics/render/interact/mock_framework.h"

namespace kx::testing {
namespace {

// The pixels in these tests follow from two linear scales: x pixel = 50 + 50 x and y pixel = 320 -
// 30 y. The point (5, 5) is therefore at pixel (300, 170), and y = 1 is at pixel 290. A change of
// the fixture's shape would shift the expected numbers below.
class HitTest : public InteractionTest {};

// The three points lie at pixels 100, 300 and 500 in the row y 170. The pointer at (296, 174) is 4
// pixels off the middle one in both directions, so the index, counted from 1, is 2. x0 and y0 hold
// the point itself, x and y the pointer in axis units: (296 - 50) / 50 = 4.92 and (320 - 174) / 30
// = 4.8667.
TEST_F(HitTest, LinePointNearestThePointer) {
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 1, 3, 7, LinePayload({1, 5, 9}, {5, 5, 5}));
  Commit(l);
  ASSERT_TRUE(Hit(296, 174));
  EXPECT_EQ(ReadField(Ec(), kEcId), 3);
  EXPECT_EQ(ReadField(Ec(), kEcNb), 7);
  EXPECT_EQ(ReadField(Ec(), kEcIx), 2);
  EXPECT_EQ(ReadField(Ec(), kEcX0), 5);
  EXPECT_EQ(ReadField(Ec(), kEcY0), 5);
  EXPECT_NEAR(ReadField(Ec(), kEcX), 4.92, 1e-4);
  EXPECT_NEAR(ReadField(Ec(), kEcY), 4.8667, 1e-4);
  EXPECT_EQ(EcFlags(Ec()), 0x383f);
  ASSERT_TRUE(Hit(296, 174, true));
  // Holding Shift adds the bit 0x400 to the flags and leaves the others as they were.
  EXPECT_EQ(EcFlags(Ec()), 0x3c3f);
}

// The pointer is exactly on the points at x = 7 and x = 9, pixels 400 and 500, and still hits
// nothing. Point 3 at pixel 300 is the last of the five that is reported.
TEST_F(HitTest, AreaNeverReportsItsLastTwoPoints) {
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 4, 3, 7, LinePayload({1, 3, 5, 7, 9}, {1, 1, 1, 1, 1}));
  Commit(l);
  for (double x : {400.0, 500.0}) {  // points 4 and 5
    ASSERT_TRUE(Hit(x, 290));
    EXPECT_EQ(ReadField(Ec(), kEcId), -1) << x;
  }
  ASSERT_TRUE(Hit(300, 290));
  EXPECT_EQ(ReadField(Ec(), kEcIx), 3);
}

TEST_F(HitTest, InfiniteLineIsAWeakHit) {
  std::vector<double> l;
  Marker(&l, 0);
  // The last three numbers are the coefficients of 1 x + 0 y = 2, a vertical line at pixel 150.
  Record(&l, 5, 4, 0, {0, 0, 0, 0, 1, 0, 2});  // x = 2
  Commit(l);
  // The pointer is 10 pixels right of the line. The hit projects it onto the line, so x0 is 2 and
  // y0 is the pointer's own y, 5. The flags lack 0x2000, the bit of the index, because a line has
  // no points to count.
  ASSERT_TRUE(Hit(160, 170));
  EXPECT_EQ(ReadField(Ec(), kEcId), 4);
  EXPECT_EQ(ReadField(Ec(), kEcX0), 2);
  EXPECT_EQ(ReadField(Ec(), kEcY0), 5);
  EXPECT_EQ(EcFlags(Ec()), 0x183f);

  // A line point accepted before it keeps the infinite line out.
  l.clear();
  Marker(&l, 0);
  // x = 2.4 is pixel 170, so the point is 10 pixels to the right of the pointer, just as far as
  // the infinite line is to the left. At equal distance the point keeps the hit.
  Record(&l, 1, 3, 7, LinePayload({2.4}, {5}));
  Record(&l, 5, 4, 0, {0, 0, 0, 0, 1, 0, 2});
  Commit(l);
  ASSERT_TRUE(Hit(160, 170));
  EXPECT_EQ(ReadField(Ec(), kEcId), 3);
}

TEST_F(HitTest, LegendOnlyWithItsOption) {
  std::vector<double> l;
  Marker(&l, 0);
  // The legend's box is given by its centre (520, 48) and its half sizes 22 and 20, so it covers x
  // 498..542 and y 28..68.
  Record(&l, 62, 0, 0, {0, 0, 520, 48, 22, 20});
  Record(&l, 1, 3, 7, LinePayload({9.2}, {9}));  // after the legend: never tested
  Commit(l);
  WriteField(Sp(), kSpOptions, kOptLegend);
  ASSERT_TRUE(Hit(510, 50));
  EXPECT_EQ(EcFlags(Ec()), 0x1003f);
  // x0 and y0 are the box's left and top edges in pixels, 520 - 22 and 48 - 20. dx and dy are the
  // centre minus the pointer, 520 - 510 and 48 - 50. A legend drag needs this offset to keep the
  // box from jumping to the pointer.
  EXPECT_EQ(ReadField(Ec(), kEcX0), 498);
  EXPECT_EQ(ReadField(Ec(), kEcY0), 28);
  EXPECT_EQ(ReadField(Ec(), kEcDx), 10);
  EXPECT_EQ(ReadField(Ec(), kEcDy), -2);
  // Without the option the legend record no longer ends the walk, so the line point behind it is
  // reached: (9.2, 9) is pixel (510, 50), right under the pointer.
  WriteField(Sp(), kSpOptions, 0);
  ASSERT_TRUE(Hit(510, 50));
  EXPECT_FALSE(EcFlags(Ec()) & kEcfLegend);
  EXPECT_EQ(ReadField(Ec(), kEcId), 3);
}

// False means that there was nothing to search, true that a section was walked, even an empty one.
// Before the commit there is no list at all. Afterwards the list has a marker for subplot 0 and
// none for subplot 1, so the probe of subplot 1 fails.
TEST_F(HitTest, NoListOrNoSectionIsFalse) {
  EXPECT_FALSE(Hit(100, 100));
  std::vector<double> l;
  Marker(&l, 0);
  Commit(l);
  EXPECT_TRUE(Hit(100, 100));
  const HitProbe probe{.windowId = id, .subplot = 1, .sp = Sp(1), .x = 100, .y = 100};
  EXPECT_FALSE(HitTestDisplayList(h(), probe, nullptr, Ec()));
}

// Fault mended: on a logarithmic x axis the half width of a bar is its
// drawn extent, position ± width/2 transformed.
TEST_F(HitTest, BarsOnALogarithmicAxisUseTheDrawnExtent) {
  WriteField(Sp(), kSpScaleFlags, kScaleLogX);
  WriteField(Sp(), kSpXOffset, 50);
  WriteField(Sp(), kSpXFactor, 100);  // pixel = 50 + 100 ln x
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 8, 2, 0, {0, 0, 0, 0, 0, 0.5, 1, 10, 5});  // one bar at 10, width 0.5, value 5
  Commit(l);
  // The bar reaches from 9.75 to 10.25. Its right edge lies 100 ln 1.025 = 2.47 pixels from the
  // centre, so 2 pixels off is a hit and 3 pixels off is a miss. Half the width times the axis
  // factor would give 25 pixels and accept both.
  const double centre = 50 + 100 * std::log(10.0);  // half extent about 2.5 pixels
  ASSERT_TRUE(Hit(centre + 2, 170));
  EXPECT_EQ(ReadField(Ec(), kEcId), 2);
  EXPECT_EQ(ReadField(Ec(), kEcIx), 1);
  EXPECT_EQ(ReadField(Ec(), kEcY0), 5);
  ASSERT_TRUE(Hit(centre + 3, 170));
  EXPECT_EQ(ReadField(Ec(), kEcId), -1);
}

// --- press, drag, release ------------------------------------------------------------

class MouseHandlers : public InteractionTest {
 protected:
  // Gives each test of this group one line whose middle point is at pixel (300, 170), where the
  // presses land. The handlers are left to the tests, because which of them exist decides the
  // order of undo levels being checked.
  void SetUp() override {
    InteractionTest::SetUp();
    std::vector<double> l;
    Marker(&l, 0);
    Record(&l, 1, 3, 7, LinePayload({1, 5, 9}, {5, 5, 5}));
    Commit(l);
  }
};

TEST_F(MouseHandlers, PressMoveReleaseRunTheHandlersInOneUndoLevel) {
  SetHandlers({kSlotMouseDown, kSlotMouseDrag, kSlotMouseUp});
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 300, 170), kOk);
  // mousedown stores in the press's level, the drag in a second one over it.
  EXPECT_EQ(Join(mock.log),
            "PushUndoLevel, mousedown(31, 0), refresh, PushUndoLevel, mousedrag(32, 1), refresh");
  // The bit 0x40 of the axis state is set while the drag runs and cleared by the release. A press
  // that ends early has to clear it too, as the declined mousedown below checks.
  EXPECT_EQ(AxisState(Sp(), 0) & 0x40, 0x40);
  mock.log.clear();
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 350, 140), kOk);
  // The second drag handler call pushes no level: it stores in the one opened at the press, so a
  // long drag does not pile up levels.
  EXPECT_EQ(Join(mock.log), "idle, mousedrag(32, 1), refresh");
  // The pointer at (350, 140) is (350 - 50) / 50 = 6 and (320 - 140) / 30 = 6 in axis units.
  EXPECT_DOUBLE_EQ(ReadField(Ec(), kEcX1), 6);
  EXPECT_DOUBLE_EQ(ReadField(Ec(), kEcY1), 6);
  mock.log.clear();
  EXPECT_EQ(FigureMouseUp(Block(), id, false), kOk);
  // The fold merges the drag's level into the one of mousedown, so that a single undo takes back
  // the whole press. It comes after mouseup, whose changes belong to the same step.
  EXPECT_EQ(Join(mock.log), "mouseup(34, 1), FoldUndoLevel, refresh, watch");
  EXPECT_TRUE(WindowFlags(Window()) & kUpdateEvent);
  EXPECT_EQ(DragSubplot(h()), -1);
  EXPECT_EQ(DragAction(h()), 0);
  // Both legend coordinates hold -1e9 after a release, also when the drag did not concern a
  // legend.
  EXPECT_EQ(ReadField(Sp(), kSpLegendPosition[0]), -1e9);
  EXPECT_EQ(ReadField(Sp(), kSpLegendPosition[1]), -1e9);
  EXPECT_EQ(AxisState(Sp(), 0) & 0x40, 0);
  // The first release ended the drag, so a second one finds nothing to finish and reports the
  // event as unused.
  EXPECT_EQ(FigureMouseUp(Block(), id, false), kCtlEventNotUsed);
}

// A declined mousedown undoes the start of the press: its level is dropped, mousedrag does not run
// although it is installed, there is no refresh, and no drag is left for later moves to continue.
TEST_F(MouseHandlers, DecliningMousedownEndsThePress) {
  SetHandlers({kSlotMouseDown, kSlotMouseDrag});
  mock.status["mousedown"] = kCtlDeclined;
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 300, 170), kCtlDeclined);
  EXPECT_EQ(Join(mock.log), "PushUndoLevel, mousedown(31, 0), DropUndoLevel");
  EXPECT_EQ(AxisState(Sp(), 0) & 0x40, 0);
  EXPECT_EQ(DragSubplot(h()), -1);
}

// The decline of mousedrag passes the same move on to mousedragcont. The level pushed for
// mousedrag stays open and serves the second handler, and the drag goes on in subplot 0.
TEST_F(MouseHandlers, DecliningMousedragFallsBackToMousedragcont) {
  SetHandlers({kSlotMouseDrag, kSlotMouseDragCont});
  mock.status["mousedrag"] = kCtlDeclined;
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 300, 170), kOk);
  EXPECT_EQ(Join(mock.log), "PushUndoLevel, mousedrag(32, 1), mousedragcont(33, 0), refresh");
  EXPECT_EQ(DragSubplot(h()), 0);
}

// An error differs from a decline: it ends the drag, drops the level with what the handler had
// stored, and still refreshes so that the window shows the restored state. The handler's status is
// returned to the caller unchanged.
TEST_F(MouseHandlers, FailingDragDropsTheUndoLevel) {
  SetHandlers({kSlotMouseDrag});
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 300, 170), kOk);
  mock.log.clear();
  mock.status["mousedrag"] = kErrUndefArgin;
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 310, 170), kErrUndefArgin);
  EXPECT_EQ(Join(mock.log), "idle, mousedrag(32, 1), DropUndoLevel, refresh");
  EXPECT_EQ(DragSubplot(h()), -1);
  // At the press the same error ends the press.
  mock.log.clear();
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 300, 170), kErrUndefArgin);
  EXPECT_EQ(Join(mock.log), "PushUndoLevel, mousedrag(32, 1), DropUndoLevel, refresh");
  EXPECT_EQ(DragSubplot(h()), -1);
  EXPECT_EQ(DragAction(h()), 0);
}

// With mouseup alone, the level is still pushed at the press, before any handler has run. There is
// just this one level, so the release has nothing to fold, unlike the case with mousedown.
TEST_F(MouseHandlers, OnlyMouseupOpensTheUndoLevelAtThePress) {
  SetHandlers({kSlotMouseUp});
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 300, 170), kOk);
  EXPECT_EQ(Join(mock.log), "PushUndoLevel");
  mock.log.clear();
  EXPECT_EQ(FigureMouseUp(Block(), id, false), kOk);
  EXPECT_EQ(Join(mock.log), "mouseup(34, 1), refresh, watch");
}

// One press is one undo level: mousedown stores in a level of its own,
// dropped when it stored nothing; handlers after it store in a second one,
// folded into the first at the release.
TEST_F(MouseHandlers, APressIsOneUndoLevel) {
  // Each row gives the handlers, whether they store anything, the status of mousedrag, and the
  // expected status and logs. The rows that differ only in the second column show its effect: a
  // mousedown that stored nothing has its level dropped after the refresh, and then the release
  // has no second level to fold.
  const struct {
    std::initializer_list<int> handlers;
    bool stored;
    Status dragStatus;
    Status pressStatus;
    const char* press;
    const char* release;  // null: the press ended
  } cases[] = {
      {{kSlotMouseDown},
       true,
       kOk,
       kOk,
       "PushUndoLevel, mousedown(31, 0), refresh",
       "refresh, watch"},
      {{kSlotMouseDown},
       false,
       kOk,
       kOk,
       "PushUndoLevel, mousedown(31, 0), refresh, DropUndoLevel",
       "refresh, watch"},
      {{kSlotMouseDown, kSlotMouseUp},
       true,
       kOk,
       kOk,
       "PushUndoLevel, mousedown(31, 0), refresh, PushUndoLevel",
       "mouseup(34, 1), FoldUndoLevel, refresh, watch"},
      {{kSlotMouseDown, kSlotMouseUp},
       false,
       kOk,
       kOk,
       "PushUndoLevel, mousedown(31, 0), refresh, DropUndoLevel, PushUndoLevel",
       "mouseup(34, 1), refresh, watch"},
      {{kSlotMouseDown, kSlotMouseDrag},
       true,
       kErrUndefArgin,
       kErrUndefArgin,
       "PushUndoLevel, mousedown(31, 0), refresh, PushUndoLevel, mousedrag(32, 1), DropUndoLevel, "
       "refresh",
       nullptr},
  };
  for (const auto& c : cases) {
    // Clears slots 1 to 10 so that no handler of the previous row takes part. Slot 0 has to stay,
    // since a press without it is not used.
    for (int k = 1; k < 11; ++k) mock.slots[k] = kNoHandler;
    SetHandlers(c.handlers);
    mock.stored = c.stored;
    mock.status["mousedrag"] = c.dragStatus;
    mock.log.clear();
    EXPECT_EQ(FigureMouseDown(Block(), id, false, 300, 170), c.pressStatus);
    EXPECT_EQ(Join(mock.log), c.press);
    mock.log.clear();
    if (c.release == nullptr) {
      // After a failed press the header must count no levels to fold, or a later release would
      // fold a level that this press does not own.
      EXPECT_EQ(ReadHeader(h(), kHdrPressLevelsToFold), 0);
      continue;
    }
    EXPECT_EQ(FigureMouseUp(Block(), id, false), kOk);
    EXPECT_EQ(Join(mock.log), c.release);
  }
}

TEST_F(MouseHandlers, PressOutsideEverySubplotOrWithoutDrawHandler) {
  SetHandlers({kSlotMouseDown});
  // Pixel (10, 10) lies left of and above the plotting area, so the installed mousedown handler
  // does not run.
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 10, 10), kCtlEventNotUsed);
  mock.slots[0] = kNoHandler;
  SetHandlers({});
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 300, 170), kCtlEventNotUsed);
  EXPECT_TRUE(mock.log.empty());
  // An unknown window is an error of its own, distinct from an event that merely finds no taker.
  EXPECT_EQ(FigureMouseDown(Block(), id + 100, false, 300, 170), kKxNonexistentInstance);
}

TEST_F(MouseHandlers, MovesFasterThanTheThresholdAreDropped) {
  SetHandlers({kSlotMouseDrag});
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 300, 170), kOk);
  mock.log.clear();
  // The clock is installed after the press, so the press itself is not subject to the limit. It
  // reads 0.01 seconds, below the threshold of 0.05, and the move is dropped.
  mock.clockInstalled = true;
  mock.clockSeconds = 0.01;
  WriteHeader(h(), kHdrMoveThreshold, 0.05);
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 310, 170), kCtlMoveDropped);
  // A dropped drag move still makes the idle call, which comes before the test of the clock. A
  // dropped hover makes no call at all.
  EXPECT_EQ(Join(mock.log), "idle");
  mock.log.clear();
  EXPECT_EQ(FigureMouseHover(Block(), id, false, 310, 170), kCtlMoveDropped);
  EXPECT_TRUE(mock.log.empty());
  // Once the threshold has passed the interval becomes the threshold.
  mock.clockSeconds = 0.06;
  WriteHeader(h(), kHdrMoveInterval, 0.02);
  // 0.06 seconds is past the threshold of 0.05, so the move runs. It then replaces the threshold
  // by the interval, 0.02.
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 310, 170), kOk);
  EXPECT_EQ(ReadHeader(h(), kHdrMoveThreshold), 0.02);
}

// The block moves inside a handler: the records are found again.
TEST_F(MouseHandlers, BlockMovingInsideAHandler) {
  SetHandlers({kSlotMouseDown, kSlotMouseDrag, kSlotMouseUp});
  // Kept as a plain address for one comparison only: it must not be read through after the press,
  // because the block is gone from there by then.
  uint8_t* before = BytesOf(Block());
  // Every handler call asks for 4 MiB more than is in use, which forces the block to a new address
  // in the middle of an event. Pointers to the window, the subplot or the event context taken
  // before the call are stale after it.
  mock.duringHandler = [](FrameworkBlock block) {
    auto* hh = HeaderOf(block);
    ASSERT_EQ(EnsureFrameworkMemorySize(block, FrameworkMemoryInUse(hh) + (4 << 20)), kOk);
  };
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 300, 170), kOk);
  EXPECT_NE(BytesOf(Block()), before);
  // Sp() and Ec() look their records up anew at each use, so these checks read the moved block.
  // They show that the code behind the press wrote there as well and not to the old address.
  EXPECT_EQ(DragSubplot(h()), 0);
  EXPECT_EQ(AxisState(Sp(), 0) & 0x40, 0x40);
  mock.duringHandler = nullptr;
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 350, 140), kOk);
  EXPECT_DOUBLE_EQ(ReadField(Ec(), kEcX1), 6);
  EXPECT_EQ(FigureMouseUp(Block(), id, false), kOk);
  EXPECT_EQ(AxisState(Sp(), 0) & 0x40, 0);
}

// --- actions, overview, cursor ---------------------------------------------------------

TEST_F(InteractionTest, ResolveManipulationAction) {
  // The subplot is three-dimensional for the table. There Shift turns modes 4 and 8 into action
  // 14, and mode 4 without it is 11. Mode 3 becomes 15 in perspective but keeps its own number in
  // an orthographic view.
  uint8_t* sp = Sp();
  WriteField(sp, kSp3D, 1);
  struct Case {
    int32_t mode;
    bool shift, orthographic;
    int32_t action;
  } cases[] = {{4, true, false, 14}, {4, false, false, 11}, {8, true, false, 14},
               {3, false, false, 15}, {3, false, true, 3},  {7, false, true, 7},
               {2, false, false, 2}};
  for (const Case& c : cases) {
    SetMode(c.mode);
    WriteField(sp, kSpOrthographic, c.orthographic);
    EXPECT_EQ(ResolveManipulationAction(h(), sp, 0, c.shift, id, 100, 100), c.action) << c.mode;
  }
  WriteField(sp, kSp3D, 0);
  // A flat subplot without a valid scale has no limits to change: mode 2 falls back to action 1,
  // while mode 5 does not need the scale and stays 5.
  WriteField(sp, kSpScaleValid, 0);
  SetMode(5);
  EXPECT_EQ(ResolveManipulationAction(h(), sp, 0, false, id, 100, 100), 5);
  SetMode(2);
  EXPECT_EQ(ResolveManipulationAction(h(), sp, 0, false, id, 100, 100), 1);
}

TEST_F(InteractionTest, ScaleOverviewPartsAndCursors) {
  uint8_t* sp = Sp();
  // Even entries are the lower edges and odd ones the upper edges, so the area is 0..400 both
  // ways. With offset 0 and factor 1 an axis value equals its pixel, and the overview's rectangle
  // covers pixels 100..200.
  for (int k = 0; k < 4; ++k) WriteField(sp, kSpPlotArea[k], k % 2 == 0 ? 0 : 400);
  WriteField(sp, kSpXOffset, 0);
  WriteField(sp, kSpXFactor, 1);
  WriteField(sp, kSpYOffset, 0);
  WriteField(sp, kSpYFactor, 1);
  SetScaleOverview(sp, 100, 200, 100, 200, true);
  SetMode(2);
  // The part is a sum of edge bits: 105 is near the left edge and gives 1, y 110 is near the edge
  // at y 100 and gives 4, the corner gives 1 + 4 = 5. The inside gives 15, the four edges
  // together, which moves the whole rectangle. A cursor of -1 means that none is checked.
  struct Case {
    double x, y;
    int32_t part, cursor;
  } cases[] = {{150, 150, 15, 6}, {105, 150, 1, 12}, {150, 110, 4, 11}, {105, 105, 5, 16},
               {300, 300, 0, -1}};
  for (const Case& c : cases) {
    int32_t part = -1;
    ASSERT_TRUE(HitScaleOverview(h(), sp, &part, c.x, c.y));
    EXPECT_EQ(part, c.part) << c.x << "," << c.y;
    if (c.cursor >= 0) {
      EXPECT_EQ(GetFigureCursorKind(h(), id, false, c.x, c.y), c.cursor);
    }
  }
  // In mode 5 the overview is not offered, although the pointer is still inside its rectangle.
  // Here the part may be null.
  SetMode(5);
  EXPECT_FALSE(HitScaleOverview(h(), sp, nullptr, 150, 150));
}

// --- select, move, resize ---------------------------------------------------------------

class SelectMode : public InteractionTest {
 protected:
  // Puts subplot 0 at x 100..300, y 50..250 in a free layout. The selection is a mask with one bit
  // per subplot, so 1 selects subplot 0, and its corners can be taken at once.
  void SetUp() override {
    InteractionTest::SetUp();
    WriteField(Window(), kWinFreeLayout, 1);
    SetSubplotViewport(Sp(), 100, 300, 50, 250);
    WriteField(Window(), kWinSelection, 1);
    SetMode(5);
  }
  void ExpectRect(double x0, double x1, double y0, double y1) {
    double r[4];
    GetSubplotViewport(Sp(), &r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ(r[0], x0);
    EXPECT_EQ(r[1], x1);
    EXPECT_EQ(r[2], y0);
    EXPECT_EQ(r[3], y1);
  }
};

// The pointer moves the corner by 33 and 31 pixels, which makes the size 233 by 231. Each size is
// rounded to a multiple of 8, here 232, so the edges land on 100 + 232 and 50 + 232 while the
// opposite corner stays put.
TEST_F(SelectMode, ResizeByACornerSnapsToTheGrid) {
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 300, 250), kOk);
  EXPECT_EQ(ReadHeader(h(), kHdrResizeCorner), 4);
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 333, 281), kOk);
  ExpectRect(100, 332, 50, 282);
  EXPECT_EQ(FigureMouseUp(Block(), id, false), kOk);
  EXPECT_EQ(DragAction(h()), 0);
}

// A move rounds positions, not sizes: the left edge goes to 100 + 13 = 113 and snaps to 112, the
// top edge to 50 + 5 = 55 and snaps to 56. The right and bottom edges follow, so the size stays
// 200 by 200.
TEST_F(SelectMode, MoveSnapsTheLeftAndTopEdges) {
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 150, 100), kOk);
  EXPECT_EQ(ReadHeader(h(), kHdrResizeCorner), 0);
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 163, 105), kOk);
  ExpectRect(112, 312, 56, 256);
}

TEST_F(SelectMode, ResizeStopsAtOneGridStep) {
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 300, 250), kOk);
  // The pointer is dragged past the opposite corner. The rectangle does not turn over but stops at
  // one grid step of 8 pixels, measured from the fixed corner (100, 50).
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 20, 10), kOk);
  ExpectRect(100, 108, 50, 58);
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 100, 50), kOk);  // corner 1
  EXPECT_EQ(ReadHeader(h(), kHdrResizeCorner), 1);
  // Now the corner at (108, 58) is the fixed one, and the edges being dragged stop at 108 - 8 and
  // 58 - 8. The rectangle is already that small, so nothing changes.
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 400, 400), kOk);
  ExpectRect(100, 108, 50, 58);
}

// Shift clears the bit of the selected subplot. The event is reported as unused, so no move or
// resize starts from it.
TEST_F(SelectMode, ShiftPressTogglesTheSelectionOnly) {
  EXPECT_EQ(FigureMouseDown(Block(), id, true, 150, 100), kCtlEventNotUsed);
  EXPECT_EQ(ReadField(Window(), kWinSelection), 0);
}

// --- sensors -----------------------------------------------------------------------------

TEST(SphereSensor, IntersectRaySphere) {
  // Both angles start at 1 so that an expected 0 proves that they were written.
  double az = 1, el = 1;
  const double d[3] = {-1, 0, 0};
  const double a1[3] = {2, 0, 0};
  IntersectRaySphere(&az, &el, a1, d, 1);
  EXPECT_EQ(az, 0);
  EXPECT_EQ(el, 0);
  // This ray runs along y = 2 and misses the sphere of radius 1. The angles are then those of the
  // ray's point nearest the centre, (0, 2, 0), hence the azimuth of a quarter turn.
  const double a2[3] = {2, 2, 0};
  IntersectRaySphere(&az, &el, a2, d, 1);
  EXPECT_DOUBLE_EQ(az, M_PI / 2);
  EXPECT_EQ(el, 0);
}

class PlaneSensor : public InteractionTest {
 protected:
  // Reduces the camera to the identity: an orthographic view, unit aspect and a view matrix of
  // ones on the diagonal. With offset 0 and factor 1, the pointer's pixel is directly the point on
  // the plane, so (3, 4) can be checked without further arithmetic.
  void SetUp() override {
    InteractionTest::SetUp();
    uint8_t* sp = Sp();
    WriteField(sp, kSp3D, 1);
    WriteField(sp, kSpOrthographic, 1);
    for (int i = 0; i < 3; ++i) {
      WriteField(sp, kSpAspectReciprocal[i], 1);
      for (int k = 0; k < 4; ++k) WriteField(sp, kSpViewMatrix[4 * i + k], i == k ? 1 : 0);
    }
    WriteField(sp, kSpXOffset, 0);
    WriteField(sp, kSpXFactor, 1);
    WriteField(sp, kSpYOffset, 0);
    WriteField(sp, kSpYFactor, 1);
  }
};

TEST_F(PlaneSensor, PointerOnThePlane) {
  uint8_t ec[kEventContextBytes] = {};
  const double u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
  PlaneSensorPoint(u, v, 3, 4, Sp(), ec);
  EXPECT_EQ(EcFlags(ec), 0x3a4);
  EXPECT_DOUBLE_EQ(ReadField(ec, kEcQ[0]), 3);
  EXPECT_DOUBLE_EQ(ReadField(ec, kEcQ[1]), 4);
  EXPECT_DOUBLE_EQ(ReadField(ec, kEcX1), 3);
  EXPECT_DOUBLE_EQ(ReadField(ec, kEcY1), 4);
  EXPECT_DOUBLE_EQ(ReadField(ec, kEcZ1), 0);
}

// Fault mended: a singular system (the ray parallel to the plane) keeps the
// previous values and leaves their flags clear instead of handing NaN on.
TEST_F(PlaneSensor, SingularSystemKeepsThePreviousValues) {
  uint8_t ec[kEventContextBytes] = {};
  WriteField(ec, kEcQ[0], 7);
  WriteField(ec, kEcZ1, 8);
  // The flags are set beforehand to show that they are cleared, and the id flag is added to show
  // that unrelated bits survive.
  SetEcFlags(ec, 0x3a4 | kEcfId);
  // v is twice u, so the two span a line and not a plane, and the system for the coordinates along
  // them has no single solution.
  const double u[3] = {1, 0, 0}, v[3] = {2, 0, 0};
  PlaneSensorPoint(u, v, 3, 4, Sp(), ec);
  EXPECT_EQ(EcFlags(ec), kEcfId);
  EXPECT_EQ(ReadField(ec, kEcQ[0]), 7);
  EXPECT_EQ(ReadField(ec, kEcZ1), 8);
}

// Fault mended: a camera drag over an empty plotting area changes nothing
// (the displacements would be divided by a zero half extent).
TEST_F(InteractionTest, CameraDragOverAnEmptyPlottingArea) {
  uint8_t* sp = Sp();
  WriteField(sp, kSp3D, 1);
  InitCameraDefaults(sp);
  UpdateCameraTransform(sp);
  SetMode(4);
  ASSERT_EQ(FigureMouseDown(Block(), id, false, 300, 170), kOk);
  EXPECT_EQ(DragAction(h()), kActionOrbit);
  // Collects the nine numbers of position, target and up vector, so that a change in any of them
  // shows in one comparison. It calls Sp() for each read and therefore stays valid if the block
  // moves in between.
  auto camera = [this] {
    std::vector<double> v;
    for (RecordArray<double, 3> field : {kSpCameraPosition, kSpCameraTarget, kSpCameraUp}) {
      for (int k = 0; k < 3; ++k) v.push_back(ReadField(Sp(), field[k]));
    }
    return v;
  };
  const std::vector<double> before = camera();
  sp = Sp();
  // With the four edges at 300 the area has no width and no height. This is done after the press,
  // because the press needs the pointer to be inside the area.
  for (int k = 0; k < 4; ++k) WriteField(sp, kSpPlotArea[k], 300);
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 340, 200), kOk);
  EXPECT_EQ(camera(), before);
  // With an area the same drag orbits the camera.
  ShapeS1(0);
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 380, 230), kOk);
  EXPECT_NE(camera(), before);
}

// --- hover --------------------------------------------------------------------------------

TEST_F(InteractionTest, HoverLeavesTheOldSubplotFirst) {
  WriteField(Window(), kWinColumns, 2);
  mock.slots[kSlotMouseOver] = 20;
  mock.slots[kSlotMouseOut] = 21;
  ShapeS1(0);
  ShapeS1(1, 600);  // B: area x 650..1150
  EXPECT_EQ(FigureMouseHover(Block(), id, false, 300, 170), kOk);
  EXPECT_EQ(Join(mock.log), "mouseover(36, 0)");
  EXPECT_EQ(ReadField(Window(), kWinHoveredSubplot), 0);
  mock.log.clear();
  EXPECT_EQ(FigureMouseHover(Block(), id, false, 900, 170), kOk);
  EXPECT_EQ(Join(mock.log), "mouseout(37, 0), mouseover(36, 0), refresh");
  EXPECT_EQ(ReadField(Window(), kWinHoveredSubplot), 1);
  mock.log.clear();
  EXPECT_EQ(FigureMouseHover(Block(), id, false, 600, 170), kOk);
  EXPECT_EQ(Join(mock.log), "mouseout(37, 0), refresh");
  EXPECT_EQ(ReadField(Window(), kWinHoveredSubplot), -1);
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

// The drag starts at the point (1, 1), pixel (100, 290). A pointer on that very pixel counts as
// not moved and gives the gain ratio 1.
TEST_F(InteractionTest, TrackingClampsThePointerAndFollowsARootLocus) {
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 47, 3, 0, {1, 0, 1, 2, 4});  // 4 / (s + 2)
  Commit(l);
  uint8_t ec[kEventContextBytes] = {};
  WriteField(ec, kEcId, 3);
  WriteField(ec, kEcX0, 1);
  WriteField(ec, kEcY0, 1);
  bool moved = true;
  UpdateDragContext(&moved, h(), id, 0, Sp(), false, ec, 100, 290);
  EXPECT_FALSE(moved);
  EXPECT_EQ(EcFlags(ec), kEcfX1 | kEcfY1 | kEcfQ);
  EXPECT_DOUBLE_EQ(ReadField(ec, kEcQ[0]), 1);
  UpdateDragContext(&moved, h(), id, 0, Sp(), true, ec, 600, 290);
  EXPECT_TRUE(moved);
  // The area ends at pixel 550, so the pointer at 600 is held there and x1 is the axis end, 10.
  // Without the clamp the locus would be evaluated at x = 11.
  EXPECT_EQ(ReadField(ec, kEcPixelX), 550);
  EXPECT_DOUBLE_EQ(ReadField(ec, kEcX1), 10);
  EXPECT_TRUE(EcFlags(ec) & kEcfShift);
  // Re(4 / (12 + j)) / Re(4 / (3 + j)) = (48 / 145) / (12 / 10)
  EXPECT_NEAR(ReadField(ec, kEcQ[0]), (48.0 / 145) / 1.2, 1e-12);
}

// The selection 3 stands for subplots 0 and 1. It is cleared before the handler runs, and the
// release of a click is not needed for that.
TEST_F(InteractionTest, DoubleClickClearsTheSelectionFirst) {
  SetHandlers({kSlotDoubleClick});
  WriteField(Window(), kWinSelection, 3);
  EXPECT_EQ(FigureDoubleClick(Block(), id, false, 300, 170), kOk);
  EXPECT_EQ(ReadField(Window(), kWinSelection), 0);
  EXPECT_EQ(Join(mock.log), "mousedoubleclick(35, 0), refresh, watch");
  mock.log.clear();
  // In mode 2 the double click is accepted with kOk but does not reach the installed handler.
  SetMode(2);
  EXPECT_EQ(FigureDoubleClick(Block(), id, false, 300, 170), kOk);
  EXPECT_TRUE(mock.log.empty());
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

class BuiltInModes : public InteractionTest {
 protected:
  std::vector<std::string> hints;
  // The host keeps a plain function pointer, which is why this is static and gets the fixture's
  // list of hints through the data pointer.
  static void Hint(FrameworkHeader*, int32_t, const char* text, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(text);
  }
  void SetUp() override {
    InteractionTest::SetUp();
    SetAxisLimits(Sp(), kAxisX, 0, 10);
    SetAxisLimits(Sp(), kAxisY, 0, 10);
    HeaderHost(h())->statusText = &Hint;
    HeaderHost(h())->statusData = &hints;
  }
  // The callback is taken away before the base class cleans up, so that no late status text is
  // written to this fixture's list.
  void TearDown() override {
    HeaderHost(h())->statusText = nullptr;
    InteractionTest::TearDown();
  }
};

TEST_F(BuiltInModes, ZoomRectangleBecomesTheLimits) {
  SetMode(2);
  // The press at (100, 50) is the axis point (1, 9). No handler is installed, yet an undo level is
  // pushed, since the built-in zoom changes the limits itself.
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 100, 50), kOk);
  EXPECT_EQ(Join(mock.log), "PushUndoLevel");
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 300, 200), kOk);
  EXPECT_EQ(ReadHeader(h(), kHdrDragRectanglePending), 1);
  // Entries 2 and 3 of the rectangle are the corner that follows the pointer, while the corner of
  // the press stays fixed.
  EXPECT_EQ(DragRect(h(), 2), 300);
  EXPECT_EQ(DragRect(h(), 3), 200);
  // The window painter shows the band while the drag runs, and not after.
  DrawingLog during, after;
  PaintWindowWithFrames(h(), id, RecordingDrawingTable(), &during);
  EXPECT_NE(during.text.find("frame 100 50 300 200\n"), std::string::npos) << during.text;
  EXPECT_EQ(FigureMouseUp(Block(), id, false), kOk);
  EXPECT_EQ(WindowFlags(Window()) & (kUpdateRepaint | kUpdateEvent), kUpdateRepaint | kUpdateEvent);
  // The paint that follows shows the zoomed figure: no other is due.
  PaintWindowWithFrames(h(), id, RecordingDrawingTable(), &after);
  EXPECT_EQ(after.text.find("frame"), std::string::npos) << after.text;
  EXPECT_EQ(WindowFlags(Window()) & kUpdateRepaint, 0);
  // The corner (300, 200) is the axis point (5, 4). Pixels grow downwards, so the y of the
  // release, 4, becomes the lower limit and the y of the press, 9, the upper one.
  EXPECT_NEAR(AxisLower(Sp(), kAxisX), 1, 1e-12);
  EXPECT_NEAR(AxisUpper(Sp(), kAxisX), 5, 1e-12);
  EXPECT_NEAR(AxisLower(Sp(), kAxisY), 4, 1e-12);
  EXPECT_NEAR(AxisUpper(Sp(), kAxisY), 9, 1e-12);
  EXPECT_EQ(DragAction(h()), 0);
}

TEST_F(BuiltInModes, ForbiddenZoomIsRefusedWithoutHintOrCursor) {
  SetMode(2);
  EXPECT_EQ(FigureMouseHover(Block(), id, false, 300, 170), kOk);
  EXPECT_EQ(Join(hints), "Zoom (hold down the Shift key to zoom out)");
  EXPECT_EQ(GetFigureCursorKind(h(), id, false, 300, 170), 2);
  EXPECT_EQ(GetFigureCursorKind(h(), id, true, 300, 170), 3);
  hints.clear();
  // With the scale flag 0x200 set, zooming is off for this subplot. The press, the hint and the
  // cursor have to agree on that: no undo level is pushed, no text is shown, and the cursor falls
  // back to 0.
  WriteField(Sp(), kSpScaleFlags, 0x200);
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 100, 50), kCtlEventNotUsed);
  EXPECT_TRUE(mock.log.empty());
  EXPECT_EQ(FigureMouseHover(Block(), id, false, 300, 170), kOk);
  EXPECT_TRUE(hints.empty());
  EXPECT_EQ(GetFigureCursorKind(h(), id, false, 300, 170), 0);
}

TEST_F(BuiltInModes, WheelInDragModeShiftsByOneVerticalUnit) {
  SetMode(4);
  // The vertical unit is 15 pixels. At 30 pixels per axis unit, one wheel step shifts the limits
  // by 15 / 30 = 0.5. The check uses the absolute value and so leaves the direction open.
  WriteField(Sp(), kSpUnitBottom, -15);
  const double before = AxisLower(Sp(), kAxisY);
  EXPECT_EQ(FigureMouseWheel(Block(), id, false, 300, 170, 0, -1), kOk);
  EXPECT_NEAR(std::fabs(AxisLower(Sp(), kAxisY) - before), 0.5, 1e-12);  // 15 pixels
  EXPECT_EQ(Join(mock.log), "idle, refresh");
}

TEST_F(BuiltInModes, LegendDragFollowsThePointerAndSetsTheAnchorBits) {
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 62, 0, 0, {0, 0, 520, 48, 22, 20});
  Commit(l);
  WriteField(Sp(), kSpOptions, kOptLegend);
  EXPECT_EQ(FigureMouseHover(Block(), id, false, 510, 50), kOk);
  EXPECT_EQ(Join(hints), "Drag legend");
  EXPECT_EQ(FigureMouseDown(Block(), id, false, 510, 50), kOk);
  EXPECT_EQ(Join(mock.log), "PushUndoLevel");  // the hover over the legend ran no handler
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 400, 250), kOk);
  // The offset taken at the press, (10, -2), is added to the pointer: the centre is (410, 248),
  // and less the half sizes 22 and 20 the box's corner is (388, 228).
  EXPECT_EQ(ReadField(Sp(), kSpLegendPosition[0]), 388);
  EXPECT_EQ(ReadField(Sp(), kSpLegendPosition[1]), 228);
  // The mask 0xc00000 isolates the two anchor bits, which choose the corner that the legend is
  // attached to after the drag.
  EXPECT_EQ(ReadField(Sp(), kSpOptions) & 0xc00000, kOptLegendCornerB);
  EXPECT_EQ(FigureMouseUp(Block(), id, false), kOk);
  EXPECT_EQ(ReadField(Sp(), kSpLegendPosition[0]), -1e9);
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

TEST_F(InteractionTest, DragOutOfOneSubplotIntoAnother) {
  WriteField(Window(), kWinColumns, 2);
  SetHandlers({kSlotMouseDrag, kSlotDragIn, kSlotDragOut});
  ShapeS1(0);
  ShapeS1(1, 600);
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 1, 3, 7, LinePayload({1, 5, 9}, {5, 5, 5}));
  // Subplot 1 gets a section without elements. The ids found after the crossing can therefore not
  // come from a hit there.
  Marker(&l, 1);
  Commit(l);
  ASSERT_EQ(FigureMouseDown(Block(), id, false, 300, 170), kOk);
  mock.log.clear();
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 900, 170), kOk);
  // The level of the first subplot is dropped before dragout runs, and a new one is pushed after
  // dragin. The drag in the new subplot thus starts with a level of its own, and the two
  // transition handlers run outside both.
  EXPECT_EQ(Join(mock.log),
            "idle, DropUndoLevel, dragout(40, 0), dragin(39, 0), PushUndoLevel, mousedrag(32, 1), "
            "refresh");
  EXPECT_EQ(DragSubplot(h()), 1);
  // The element travels with the drag: the dragin context keeps its ids.
  EXPECT_EQ(ReadField(Ec(), kEcId), 3);
  EXPECT_EQ(ReadField(Ec(), kEcIx), 2);
  EXPECT_EQ(ReadField(Ec(), kEcSubplot), 1);
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

TEST(GridMoves, SourcesOfEveryCell) {
  // The mask has one bit per cell, counted along the rows. Entry i of the sources names the cell
  // whose content ends in cell i. In the last row of the table, cells 0 and 1 move to 1 and 2, and
  // the displaced cell 2 goes to the freed cell 0: {2, 0, 1, 3}.
  struct Case {
    int32_t rows, columns;
    uint32_t mask;
    int32_t dc, dr;
    bool copy;
    std::vector<int32_t> sources;
  } cases[] = {
      {1, 3, 0x1, 2, 0, false, {2, 1, 0}},    // onto an occupied cell: exchanged
      {1, 3, 0x1, 2, 0, true, {0, 1, 0}},     // copy: the target is replaced
      {2, 2, 0x3, 0, 1, false, {2, 3, 0, 1}},  // a row moves down
      {1, 4, 0x3, 1, 0, false, {2, 0, 1, 3}},  // two cells move right by one
  };
  for (const Case& c : cases) {
    // The buffer has room for the largest grid, while the comparison reads just the rows x columns
    // entries of this case.
    int32_t sources[kSubplotCapacity];
    GridMoveSources(c.rows, c.columns, c.mask, c.dc, c.dr, c.copy, sources);
    EXPECT_EQ(std::vector<int32_t>(sources, sources + c.rows * c.columns), c.sources)
        << c.mask << " " << c.dc << " " << c.dr << " " << c.copy;
  }
}

class GridDrag : public InteractionTest {
 protected:
  // Three cells of 300 pixels share the window, with centres at x 150, 450 and 750. Subplot i gets
  // the x limits i..i + 1, so its lower limit works as a label that shows where its content has
  // gone.
  void SetUp() override {
    InteractionTest::SetUp();
    ASSERT_EQ(ClearStateTable(fm.store(), id), kOk);
    SetGridLayout(h(), id, 1, 3);
    ResizeWindowLayout(h(), id, 0, 900, 0, 300);
    for (int i = 0; i < 3; ++i) {
      WriteField(Sp(i), kSpScaleValid, 1);
      SetScaleLimits(Sp(i), i, i + 1, 0, 1);
    }
    SetMode(5);
  }
  double Lower(int i) { return AxisLower(Sp(i), kAxisX); }
};

TEST_F(GridDrag, MovingOntoAnOccupiedCellExchanges) {
  ASSERT_EQ(FigureMouseDown(Block(), id, false, 150, 150), kOk);
  EXPECT_EQ(ReadField(Window(), kWinSelection), 1);
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 750, 150), kOk);
  // Cells 0 and 2 have changed places. The selection follows the moved subplot: the mask goes from
  // bit 0, value 1, to bit 2, value 4.
  EXPECT_EQ(Lower(0), 2);
  EXPECT_EQ(Lower(1), 1);
  EXPECT_EQ(Lower(2), 0);
  EXPECT_EQ(ReadField(Window(), kWinSelection), 4);
  EXPECT_EQ(ReadHeader(h(), kHdrGridDragTarget), 2);
  // Back to the middle cell: computed again from the layout of the press.
  EXPECT_EQ(FigureMouseDrag(Block(), id, false, 450, 150), kOk);
  // From the press's order 0, 1, 2 the exchange of cells 0 and 1 gives 1, 0, 2. Going on from the
  // order 2, 1, 0 on the screen would give 2, 0, 1, and a drag across several cells would scramble
  // the grid.
  EXPECT_EQ(Lower(0), 1);
  EXPECT_EQ(Lower(1), 0);
  EXPECT_EQ(Lower(2), 2);
  EXPECT_EQ(FigureMouseUp(Block(), id, false), kOk);
  EXPECT_EQ(DragAction(h()), 0);
}

TEST_F(GridDrag, CopyReplacesTheTargetAndKeepsTheSource) {
  ASSERT_EQ(FigureMouseDown(Block(), id, false, 150, 150), kOk);
  // Shift during the move turns the exchange into a copy: cell 2 takes the content of cell 0, its
  // own content is replaced, and cell 0 keeps what it had.
  EXPECT_EQ(FigureMouseDrag(Block(), id, true, 750, 150), kOk);
  EXPECT_EQ(Lower(0), 0);
  EXPECT_EQ(Lower(1), 1);
  EXPECT_EQ(Lower(2), 0);
}

TEST_F(GridDrag, ReleaseWithoutATargetDropsTheUndoLevel) {
  ASSERT_EQ(FigureMouseDown(Block(), id, false, 150, 150), kOk);
  mock.log.clear();
  // The press has already opened an undo level. As no cell was reached, nothing changed, and the
  // level is dropped so that it does not leave an undo step without effect.
  EXPECT_EQ(FigureMouseUp(Block(), id, false), kOk);
  EXPECT_EQ(Join(mock.log), "DropUndoLevel");
}

}  // namespace
}  // namespace kx::testing
