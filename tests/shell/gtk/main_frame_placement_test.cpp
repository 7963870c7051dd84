// The main frame's stored placement fitted to the screen: kept when it
// fits, moved back onto the screen when it reaches beyond it, held between
// the minimum size and the screen's size, refused when its edges make no
// rectangle. No display needed.
#include <gtest/gtest.h>

#include "shell/gtk/kx_main_frame.h"

namespace kx {
namespace {

WindowPlacementSetting Stored(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  WindowPlacementSetting p;
  p.left = left;
  p.top = top;
  p.right = right;
  p.bottom = bottom;
  return p;
}

TEST(MainFramePlacement, FitsTheStoredRectangleToTheScreen) {
  const GdkRectangle screen{0, 0, 1280, 1024};
  const struct {
    WindowPlacementSetting stored;
    bool used;
    GdkRectangle placed;  // x, y, width, height
  } cases[] = {
      // Right edge 1250: inside a 1280 x 1024 screen, kept as it is.
      {Stored(450, 300, 1250, 900), true, {450, 300, 800, 600}},
      {Stored(100, 300, 900, 900), true, {100, 300, 800, 600}},
      // Off the screen: moved back, its size kept.
      {Stored(2000, 1500, 2800, 2100), true, {480, 424, 800, 600}},
      {Stored(1200, 100, 2000, 700), true, {480, 100, 800, 600}},
      // Larger than the screen: the screen; smaller than the minimum: the
      // minimum.
      {Stored(0, 0, 3000, 2000), true, {0, 0, 1280, 1024}},
      {Stored(10, 10, 20, 20), true, {10, 10, 320, 240}},
      // No rectangle: the default place stays.
      {Stored(-1, 300, 800, 900), false, {}},
      {Stored(800, 300, 100, 900), false, {}},
      {Stored(100, 900, 800, 300), false, {}},
      {Stored(-1, -1, -1, -1), false, {}},
      // Edges near the int32 limits do not overflow.
      {Stored(2147483000, 0, 2147483647, 500), true, {633, 0, 647, 500}},
  };
  for (const auto& c : cases) {
    GdkRectangle placed{-7, -7, -7, -7};
    const bool used = FitPlacementToScreen(c.stored, screen, &placed);
    EXPECT_EQ(used, c.used) << c.stored.left << "," << c.stored.top;
    if (!used || !c.used) continue;
    EXPECT_EQ(placed.x, c.placed.x) << c.stored.left << "," << c.stored.top;
    EXPECT_EQ(placed.y, c.placed.y) << c.stored.left << "," << c.stored.top;
    EXPECT_EQ(placed.width, c.placed.width) << c.stored.left << "," << c.stored.top;
    EXPECT_EQ(placed.height, c.placed.height) << c.stored.left << "," << c.stored.top;
  }
}

// A work area that does not start at the origin (a panel on the left).
TEST(MainFramePlacement, TheWorkAreaMayStartAwayFromTheOrigin) {
  const GdkRectangle area{64, 32, 1216, 992};
  GdkRectangle placed{};
  ASSERT_TRUE(FitPlacementToScreen(Stored(0, 0, 800, 600), area, &placed));
  EXPECT_EQ(placed.x, 64);
  EXPECT_EQ(placed.y, 32);
  EXPECT_EQ(placed.width, 800);
  EXPECT_EQ(placed.height, 600);
}

}  // namespace
}  // namespace kx
