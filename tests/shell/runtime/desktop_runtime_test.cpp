// The runtime opened for a desktop's platform layer: not headless, its
// timers started through the layer, the application's console output
// dropped unless "console" was given, and the settings written on closing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/runtime/headless.h"

namespace kx {
namespace {

std::string RunCounter(bool console, HeadlessUi* desktop) {
  const std::string config = ::testing::TempDir() + (console ? "desktop_console" : "desktop_quiet");
  std::filesystem::remove_all(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  UiLayer layer = HeadlessUiLayer(desktop);
  HeadlessOptions options;
  options.file = std::string(std::getenv("KX_SOURCE_DIR")) + "/examples/counter.kx";
  options.console = console;
  HeadlessRun run;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(OpenRuntime(&run, options, &layer), 0);
  EXPECT_FALSE(run.doc.headless);
  EXPECT_EQ(run.doc.title, "Counter");
  EXPECT_NE(desktop->timerFn[kUiTimerFrame], nullptr);
  EXPECT_NE(desktop->timerFn[kUiTimerView], nullptr);
  CloseRuntime(&run);
  EXPECT_TRUE(std::filesystem::exists(config + "/velmora"));
  return ::testing::internal::GetCapturedStdout();
}

TEST(DesktopRuntime, ConsoleOutputOnlyWithTheConsoleSwitch) {
  HeadlessUi quiet;
  EXPECT_EQ(RunCounter(false, &quiet), "");
  HeadlessUi console;
  const std::string shown = RunCounter(true, &console);
  EXPECT_NE(shown.find("draw n=0"), std::string::npos) << shown;
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace kx
