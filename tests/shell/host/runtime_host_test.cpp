// The runtime's host pieces over the platform layer: window commands "S"
// and "s", the progress pane's texts, the program folder, the help file's
// URI, and a block request refused once.
#include "shell/host/runtime_host.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "engine/machine/vm.h"
#include "shell/host/framework_host.h"
#include "shell/platform/ui_headless.h"

namespace kx {
namespace {

// The size goes through the headless layer and comes back from it, so 's' reports what 'S' stored.
// The second argument, 0, equals the shown window's number, which is what lets both commands reach
// the view.
TEST(RuntimeHost, ASizeSetByWindowCommandIsReadBack) {
  HeadlessUi ui;
  UiLayer layer = HeadlessUiLayer(&ui);
  const int32_t shown = 0;
  RuntimeWindow window{&layer, &shown};
  int32_t size[2] = {400, 300};
  EXPECT_TRUE(RuntimeWindowCommand(nullptr, 0, 'S', size, 0, &window));
  int32_t back[2] = {0, 0};
  EXPECT_TRUE(RuntimeWindowCommand(nullptr, 0, 's', back, 0, &window));
  EXPECT_EQ(back[0], 400);
  EXPECT_EQ(back[1], 300);
  // Without a size, without a view or for another command: false.
  EXPECT_FALSE(RuntimeWindowCommand(nullptr, 0, 'S', nullptr, 0, &window));
  EXPECT_FALSE(RuntimeWindowCommand(nullptr, 0, 'q', size, 0, &window));
  UiLayer noView;
  RuntimeWindow without{&noView, &shown};
  EXPECT_FALSE(RuntimeWindowCommand(nullptr, 0, 's', back, 0, &without));
}

// The commands act on the window they name: another window (an instance a
// handler loaded) neither retitles nor resizes the one shown.
TEST(RuntimeHost, WindowCommandsOfAnotherWindowLeaveTheViewAlone) {
  HeadlessUi ui;
  UiLayer layer = HeadlessUiLayer(&ui);
  const int32_t shown = 0;
  RuntimeWindow window{&layer, &shown};
  EXPECT_TRUE(RuntimeWindowCommand(nullptr, 0, 't', const_cast<char*>("Host"), 0, &window));
  EXPECT_EQ(ui.title, "Host");
  // A title for a window that is not shown still returns true although it changes nothing, while a
  // size for such a window, below, returns false.
  EXPECT_TRUE(RuntimeWindowCommand(nullptr, 1, 't', const_cast<char*>("Other"), 0, &window));
  EXPECT_EQ(ui.title, "Host");
  int32_t size[2] = {400, 300};
  EXPECT_FALSE(RuntimeWindowCommand(nullptr, 1, 'S', size, 0, &window));
  EXPECT_EQ(ui.viewWidth, 0);
  EXPECT_TRUE(RuntimeWindowCommand(nullptr, 0, 'S', size, 0, &window));
  EXPECT_EQ(ui.viewWidth, 400);
}

// The fraction is cut, not rounded, to whole percent: 0.999 gives 99. A negative fraction means
// the amount is unknown and shows "Running", an inactive state gives an empty text whatever the
// fraction, and 1e300 stops at the largest int32_t instead of overflowing.
TEST(RuntimeHost, ProgressTexts) {
  struct Case {
    bool active;
    double fraction;
    const char* text;
  };
  const Case cases[] = {{true, 0.5, "50 %"}, {true, -1, "Running"}, {true, 0, "0 %"},
                        {true, 0.999, "99 %"}, {false, 0.5, ""}, {true, 1e300, "2147483647 %"}};
  for (const Case& c : cases) EXPECT_EQ(ProgressText(c.active, c.fraction), c.text) << c.fraction;
  HeadlessUi ui;
  UiLayer layer = HeadlessUiLayer(&ui);
  RuntimeProgress(true, 3.0, 0.25, &layer);
  EXPECT_EQ(ui.progressText, "25 %");
}

// Only a last folder named exactly x64 or x86 is dropped, so /A/x64/prog gives /A, while X64 and
// x64a stay. A program path without a slash has no folder and gives an empty text.
TEST(RuntimeHost, ProgramFolderSkipsAnArchitectureFolder) {
  struct Case {
    const char* program;
    const char* folder;
  };
  const Case cases[] = {{"/A/x64/prog", "/A"},      {"/A/X64/prog", "/A/X64"},
                        {"/A/x86/prog", "/A"},      {"/A/x64a/prog", "/A/x64a"},
                        {"/A/prog", "/A"},          {"prog", ""}};
  for (const Case& c : cases) EXPECT_EQ(ProgramFolderOf(c.program), c.folder) << c.program;
}

// The slashes stay as they are, and the percent sign itself becomes %25. A relative path gives no
// URI, and a folder that does not exist gives no help file.
TEST(RuntimeHost, TheHelpUriIsPercentEncoded) {
  EXPECT_EQ(FileUri("/opt/my docs/#1 100%/index.htm"),
            "file:///opt/my%20docs/%231%20100%25/index.htm");
  EXPECT_EQ(FileUri("relative/index.htm"), "");
  EXPECT_EQ(FindHelpFile(::testing::TempDir() + "no_such_folder"), "");
}

bool gBreakPressed = false;
// Asking clears the press, so one press is reported once.
bool PressedOnce(void*) {
  const bool pressed = gBreakPressed;
  gBreakPressed = false;
  return pressed;
}

TEST(RuntimeHost, TheBreakTestSeesSigintAndTheDesktopsKey) {
  UiLayer layer;
  layer.testBreakKey = &PressedOnce;
  EXPECT_FALSE(RuntimeBreakTest(&layer));
  gBreakPressed = true;
  EXPECT_TRUE(RuntimeBreakTest(&layer));
  EXPECT_FALSE(RuntimeBreakTest(&layer));
  // The handler must be in place before the raise, since SIGINT's default action would end the
  // test program.
  InstallBreakSignalHandler();
  std::raise(SIGINT);
  EXPECT_TRUE(RuntimeBreakTest(&layer));
  EXPECT_FALSE(RuntimeBreakTest(nullptr));
}

int gRefusals = 0;
// With gRefusals at 1 the first call returns null and the second allocates; the counter then stays
// at or below zero, so later calls allocate too.
void* RefuseOnce(size_t bytes) {
  if (gRefusals-- > 0) return nullptr;
  return std::calloc(1, bytes);
}

TEST(RuntimeHost, ABlockRefusedOnceHasHalfTheSize) {
  FrameworkHost host;
  gRefusals = 1;
  // The size goes in as the wish and comes out as what was granted: 4 MiB is refused, then 2 MiB
  // succeeds.
  int64_t size = 4 << 20;
  ASSERT_NE(AllocateFrameworkBlock(&host, &size, &RefuseOnce), nullptr);
  EXPECT_EQ(size, 2 << 20);
  // The block came from calloc in RefuseOnce, so free releases it, through the pointer kept in the
  // host.
  std::free(host.allocation);
}

}  // namespace
}  // namespace kx
