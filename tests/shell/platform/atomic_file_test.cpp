// Whole-file writes that a signal ends: the program dies of the signal as
// it would have, and its temporary file dies with it; the old file is left
// as it was (or, when the signal came after the rename, is the new one).
// Writes in steps that a stop test ends, dropped ones, and nested ones.
#include "shell/platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/status/status.h"
#include "tests/engine/core/counting_stop.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using testing::AskCountingStop;
using testing::CountingStop;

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

// A folder of its own with old.bin holding "old".
struct Scratch {
  fs::path folder;
  fs::path target;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "kx-atomic-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    folder = pattern;
    target = folder / "old.bin";
    std::ofstream(target, std::ios::binary) << "old";
  }
  ~Scratch() { fs::remove_all(folder); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(AtomicFile, AStopWhileAFileIsWrittenInStepsKeepsTheOldFileAndNoTemporaryFile) {
  // Three megabytes in one piece: a stop test before each megabyte and one
  // before the rename.
  const std::vector<char> bytes(size_t{3} << 20, 'n');
  const struct {
    int stopAt;
    int error;
    const char* when;
  } kCases[] = {
      {1, ECANCELED, "before the first megabyte"},
      {3, ECANCELED, "before the last megabyte"},
      {4, ECANCELED, "once all is written, before the rename"},
      {0, 0, "never"},
  };
  for (const auto& c : kCases) {
    Scratch scratch;
    CountingStop asker{c.stopAt};
    WholeFileWrite w;
    int finished = -1;
    const Status status = RunWithStopTest(&AskCountingStop, &asker, [&]() {
      EXPECT_EQ(BeginWholeFile(scratch.target.string(), kKeepFileMode, &w), 0);
      EXPECT_EQ(WriteWholeFilePiece(&w, bytes.data(), bytes.size()), c.stopAt == 4 ? 0 : c.error);
      finished = FinishWholeFile(&w);
      return kOk;
    });
    EXPECT_EQ(finished, c.error) << c.when;
    EXPECT_EQ(status, c.error != 0 ? kCtlHalted : kOk) << c.when;
    EXPECT_EQ(asker.asked, c.stopAt != 0 ? c.stopAt : 4) << c.when;
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"old.bin"}) << c.when;
    EXPECT_EQ(ReadAll(scratch.target).size(), c.error != 0 ? 3 : bytes.size()) << c.when;
  }
}

TEST(AtomicFile, EveryNameTheFolderTakesIsWrittenThoughItsTemporaryNameWouldBeTooLong) {
  // The temporary name adds 8 bytes to the target's: from 8 bytes below
  // the folder's limit (247 of 255) it is cut to fit. One byte past the
  // limit no file can be made.
  Scratch probe;
  const long limit = pathconf(probe.folder.c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 16);
  const struct {
    long belowLimit;
    int error;
  } kCases[] = {{8, 0}, {7, 0}, {1, 0}, {0, 0}, {-1, ENAMETOOLONG}};
  for (const auto& c : kCases) {
    Scratch scratch;
    const auto length = static_cast<size_t>(limit - c.belowLimit);
    // A name of two-byte characters, so that a cut inside one would show.
    std::string name;
    while (name.size() + 2 <= length) name += "\xc3\xa9";
    name.resize(length, 'a');
    const fs::path target = scratch.folder / name;
    std::vector<std::string> written{name, "old.bin"};
    std::sort(written.begin(), written.end());
    EXPECT_EQ(WriteFileWhole(target.string(), "new", 3), c.error) << length;
    if (c.error == 0) {
      EXPECT_EQ(ReadAll(target), "new") << length;
      EXPECT_EQ(scratch.Names(), written) << length;
    } else {
      EXPECT_EQ(WriteFailureCause(c.error), "File name too long");
      EXPECT_EQ(scratch.Names(), std::vector<std::string>{"old.bin"}) << length;
    }
    // Over an old file of that name too.
    if (c.error == 0) {
      EXPECT_EQ(WriteFileWhole(target.string(), "newer", 5), 0) << length;
      EXPECT_EQ(ReadAll(target), "newer") << length;
      EXPECT_EQ(scratch.Names(), written) << length;
    }
  }
}

TEST(AtomicFile, AWriteDroppedBeforeItsFirstBytesNeverOpensAFifo) {
  Scratch scratch;
  const fs::path fifo = scratch.folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // No reader ever comes: opening the FIFO for writing would wait forever.
  WholeFileWrite w;
  ASSERT_EQ(BeginWholeFile(fifo.string(), kKeepFileMode, &w), 0);
  DropWholeFile(&w);
  EXPECT_EQ(w.error, ECANCELED);
  EXPECT_EQ(w.fd, -1);
}

TEST(AtomicFile, NestedWritesEachLandAndASignalEndingThemTakesEveryTemporaryFileAlong) {
  {
    Scratch scratch;
    const fs::path inner = scratch.folder / "inner.bin";
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    WholeFileWrite outer, nested;
    ASSERT_EQ(BeginWholeFile(scratch.target.string(), kKeepFileMode, &outer), 0);
    ASSERT_EQ(WriteWholeFilePiece(&outer, "outer", 5), 0);
    ASSERT_EQ(BeginWholeFile(inner.string(), kKeepFileMode, &nested), 0);
    ASSERT_EQ(WriteWholeFilePiece(&nested, "inner", 5), 0);
    EXPECT_EQ(FinishWholeFile(&nested), 0);
    EXPECT_EQ(FinishWholeFile(&outer), 0);
    EXPECT_EQ(ReadAll(scratch.target), "outer");
    EXPECT_EQ(ReadAll(inner), "inner");
    EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"inner.bin", "old.bin"}));
    // The disposition of before the writes is back.
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
  }
  Scratch scratch;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGTERM, SIG_DFL);
    WholeFileWrite outer, nested;
    BeginWholeFile(scratch.target.string(), kKeepFileMode, &outer);
    WriteWholeFilePiece(&outer, "outer", 5);
    BeginWholeFile((scratch.folder / "inner.bin").string(), kKeepFileMode, &nested);
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"old.bin"});
  EXPECT_EQ(ReadAll(scratch.target), "old");
}

}  // namespace
}  // namespace kx
