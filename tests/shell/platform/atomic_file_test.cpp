// Whole-file writes that a signal ends: the program dies of the signal as
// it would have, and its temporary file dies with it; the old file is left
// as it was (or, when the signal came after the rename, is the new one).
#include "shell/platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kx {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AtomicFile, ASignalThatEndsTheProgramWhileItWritesTakesTheTemporaryFileAlong) {
  // Large enough that the write and its flush are still going when the
  // signal comes.
  constexpr size_t kBytes = size_t{128} << 20;
  for (const int signal : {SIGTERM, SIGINT}) {
    std::string pattern = (fs::temp_directory_path() / "kx-atomic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path target = folder / "old.bin";
    std::ofstream(target, std::ios::binary) << "old";
    // The sign that the write has begun: its temporary file appears.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(signal, SIG_DFL);
      const std::vector<char> bytes(kBytes, 'n');
      WriteFileWhole(target.string(), bytes.data(), bytes.size());
      _exit(0);
    }
    std::vector<char> events(4096);
    ASSERT_GT(read(watch, events.data(), events.size()), 0);
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(watch);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"old.bin"}) << signal;
    const std::string content = ReadAll(target);
    EXPECT_TRUE(content == "old" || content.size() == kBytes) << signal;
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace kx
