// Figures at the console: the plotting area of a console figure, plot
// commands spread over several commands, and plots and figures that need
// a large plot region in the default first block.
#include <gtest/gtest.h>

#include <string>

#include "tests/shell/host/console_fixture.h"

namespace kx {
namespace {

using testing::CapturedHost;

constexpr size_t kBlock = size_t{256} << 20;

TEST(ConsoleFigures, AFigureIsLaidOutAt640By480) {
  CapturedHost console(kBlock, kBlock);
  ASSERT_EQ(console.opened, kOk);
  ASSERT_EQ(console.Run("plot(1); fprintf('%g %g\\n', subplotsize)"), kOk) << console.err;
  EXPECT_EQ(console.out, "640 480\n");
  // Equal scales over that area: the x span is 640/480 times the y span.
  ASSERT_EQ(console.Run("clf; scale('equal'); plot([0 10], [0 1]); scale('lock'); "
                        "s = scale; fprintf('%.6f\\n', (s(2) - s(1)) / (s(4) - s(3)))"),
            kOk)
      << console.err;
  EXPECT_EQ(console.out, "1.333333\n");
}

// A size asked for with subplotsize is taken as a shown window would take
// it: after the command, or at once with drawnow; the plots already made
// stay in the figure.
TEST(ConsoleFigures, TheSizeAskedForIsTakenAfterTheCommandOrAtDrawnow) {
  CapturedHost console(kBlock, kBlock);
  ASSERT_EQ(console.opened, kOk);
  const char* const steps[][2] = {
      {"plot(1); subplotsize([800 600]); fprintf('%g %g\\n', subplotsize)", "640 480\n"},
      {"fprintf('%g %g\\n', subplotsize)", "800 600\n"},
      {"subplotsize(320, 200); drawnow; fprintf('%g %g\\n', subplotsize)", "320 200\n"},
      {"plot(2); fprintf('%d %g %g\\n', numel(displaylist), subplotsize)", "35 320 200\n"},
      {"figure; plot(1); fprintf('%g %g\\n', subplotsize)", "640 480\n"},
  };
  for (const auto& step : steps) {
    ASSERT_EQ(console.Run(step[0]), kOk) << step[0] << ": " << console.err;
    EXPECT_EQ(console.out, step[1]) << step[0];
  }
}

TEST(ConsoleFigures, PlotCommandsInSeparateCommandsWriteIntoTheFigure) {
  // Each Run is one command, as a line typed at the terminal.
  CapturedHost console(kBlock, kBlock);
  ASSERT_EQ(console.opened, kOk);
  // One line record of 1 point is 4 + 11 doubles, after the 5 of the marker.
  const char* const steps[][2] = {
      {"plot(1);", ""},
      {"plot(2);", ""},
      {"fprintf('%d\\n', numel(displaylist))", "35\n"},
      {"clf", ""},
      {"plot(3);", ""},
      {"fprintf('%d\\n', numel(displaylist))", "20\n"},
      {"figure;", ""},
      {"plot(4);", ""},
      {"L = displaylist; fprintf('%d %g\\n', numel(L), L(end))", "20 4\n"},
      // Commands that make the window's draw handlers due.
      {"redraw", ""},
      {"plot(5);", ""},
      {"subplotparam({1});", ""},
      {"plot(6);", ""},
      {"L = displaylist; fprintf('%d %g %g\\n', numel(L), L(35), L(50))", "50 5 6\n"},
  };
  for (const auto& step : steps) {
    ASSERT_EQ(console.Run(step[0]), kOk) << step[0] << ": " << console.err;
    EXPECT_EQ(console.out, step[1]) << step[0];
  }
}

// The default block is as large as the limit, so it cannot grow: its plot
// region must already hold large plots and many figures.
TEST(ConsoleFigures, TheDefaultBlockHoldsLargePlotsAndManyFigures) {
  CapturedHost console(0, 0);
  ASSERT_EQ(console.opened, kOk);
  ASSERT_EQ(console.Run("plot(1:395000); fprintf('%d\\n', numel(displaylist))"), kOk)
      << console.err;
  EXPECT_EQ(console.out, "790018\n");
  ASSERT_EQ(console.Run("for k = 1:600; figure; plot(1:10); end; disp('ok')"), kOk) << console.err;
  EXPECT_EQ(console.out, "ok\n");
}

}  // namespace
}  // namespace kx
