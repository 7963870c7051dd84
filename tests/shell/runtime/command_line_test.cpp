// The runtime's command line: kestrix [console|--console] [FILE], where a
// ".kx" file, a dump file or a packed program is opened and other files
// are ignored, beside the headless form, which opens any file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "shell/runtime/headless.h"

namespace kx {
namespace {

HeadlessOptions Parse(std::vector<std::string> words, int* status) {
  std::vector<char*> argv;
  words.insert(words.begin(), "kestrix");
  for (std::string& w : words) argv.push_back(w.data());
  HeadlessOptions options;
  *status = ParseHeadlessOptions(static_cast<int>(argv.size()), argv.data(), &options);
  ApplyFileRule(&options);
  return options;
}

TEST(CommandLine, ConsoleSwitchAndFile) {
  struct Case {
    std::vector<std::string> words;
    bool headless, console;
    const char* file;
  };
  const Case cases[] = {
      {{}, false, false, ""},
      {{"console", "app.kx"}, false, true, "app.kx"},
      {{"--console"}, false, true, ""},
      // "Console" is an ordinary parameter: a file, ignored as not ".kx".
      {{"Console"}, false, false, ""},
      {{"data.kxd"}, false, false, ""},
      {{"--headless", "app.kxdump"}, true, false, "app.kxdump"},
      {{"console", "--headless", "a.kx"}, true, true, "a.kx"},
  };
  for (const Case& c : cases) {
    int status = -1;
    const HeadlessOptions options = Parse(c.words, &status);
    const std::string what = c.words.empty() ? "(none)" : c.words[0];
    EXPECT_EQ(status, 0) << what;
    EXPECT_EQ(options.headless, c.headless) << what;
    EXPECT_EQ(options.console, c.console) << what;
    EXPECT_EQ(options.file, c.file) << what;
  }
  // A file that ends with a dump's trailer (a dump file, or a program with
  // an application packed into it) is opened whatever its name.
  const std::string dump = ::testing::TempDir() + "command_line.kxd";
  {
    std::ofstream out(dump, std::ios::binary);
    out << "dump bytes" << "KXDUMP01" << std::string(8, '\0');
  }
  int dumpStatus = -1;
  EXPECT_EQ(Parse({dump}, &dumpStatus).file, dump);
  EXPECT_EQ(dumpStatus, 0);
  std::remove(dump.c_str());
  int status = 0;
  ::testing::internal::CaptureStderr();
  Parse({"/p", "--bogus"}, &status);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace kx
