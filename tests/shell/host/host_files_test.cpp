// The console host's library reader over real files in temporary folders,
// the library search through it, and the clock callback's slot handling.
#include "shell/host/host_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/compiler/libpath.h"
#include "engine/status/status.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary folder holding two subfolders, first and second, so that the
// search tests can tell which folder a file came from. Read wraps the callback and checks its
// length answer on every call, on success and on failure alike.
class HostFilesTest : public ::testing::Test {
 protected:
  fs::path root;

  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string; afterwards it holds the real folder name.
    std::string pattern = (fs::path(::testing::TempDir()) / "kxlibXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directory(root / "first");
    fs::create_directory(root / "second");
  }
  void TearDown() override {
    // The overload with an error code does not report a failed removal by throwing, so cleanup
    // cannot turn a passed test into a failed one.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  void WriteFile(const fs::path& path, const std::string& content) {
    // Binary mode keeps the bytes on disk equal to content, which the exact-size reads depend on.
    // The stream closes on return, so the data is written out before a test reads it.
    std::ofstream f(path, std::ios::binary);
    f << content;
  }

  // Reads with the host callback into a buffer of the given size.
  Status Read(const fs::path& path, int32_t size, std::string* text, int32_t offset = 0,
              int urlFlag = 0) {
    std::string buffer(static_cast<size_t>(size), '\0');
    // Starts at -1, which neither branch below accepts, so a callback that leaves the length unset
    // is caught.
    int32_t length = -1;
    const Status status =
        ReadLibraryCallback(path.c_str(), urlFlag, buffer.data(), size, &length, offset);
    if (status == 0) {
      EXPECT_GE(length, 0);
      EXPECT_LE(length, size);
      *text = buffer.substr(0, static_cast<size_t>(length));
    } else {
      // A refusal must still set the length to zero; text keeps what it held before.
      EXPECT_EQ(length, 0);
    }
    return status;
  }
};

TEST_F(HostFilesTest, ReadsLocalFiles) {
  const std::string content = "function y = f(x)\ny = x;\n";
  WriteFile(root / "util.zpl", content);
  std::string text;
  EXPECT_EQ(Read(root / "util.zpl", 100, &text), kOk);
  EXPECT_EQ(text, content);
  // The content is 25 bytes and so is the size passed: a full buffer is a success, with no byte
  // reserved for a terminator.
  EXPECT_EQ(Read(root / "util.zpl", static_cast<int32_t>(content.size()), &text), kOk);
  EXPECT_EQ(text, content);  // exactly filling the buffer
  // Offset 9 skips "function ", so the text begins at "y = f(x)".
  EXPECT_EQ(Read(root / "util.zpl", 100, &text, 9), kOk);
  EXPECT_EQ(text, content.substr(9));

  WriteFile(root / "empty.zpl", "");
  EXPECT_EQ(Read(root / "empty.zpl", 10, &text), kOk);
  EXPECT_EQ(text, "");
}

TEST_F(HostFilesTest, RefusalsAndTheirAnswers) {
  WriteFile(root / "util.zpl", "0123456789");
  std::string text;
  // Ten bytes against a buffer of nine: the read is refused as a whole instead of being cut short.
  EXPECT_EQ(Read(root / "util.zpl", 9, &text), kErrDataOverflow);
  EXPECT_EQ(Read(root / "missing.zpl", 100, &text), kErrFileNotFound);
  EXPECT_EQ(Read(root / "first", 100, &text), kErrFileNotFound);  // a folder
  EXPECT_EQ(Read(root / "util.zpl", 100, &text, -1), kErrFileNotFound);
  // The URL flag is never served, even for a path that exists locally.
  EXPECT_EQ(Read(root / "util.zpl", 100, &text, 0, 1), kErrFileNotFound);
  // Called directly, because Read always supplies a path and a buffer.
  int32_t length = -1;
  EXPECT_EQ(ReadLibraryCallback(nullptr, 0, nullptr, 0, &length, 0), kErrFileNotFound);
  EXPECT_EQ(ReadLibraryCallback("", 0, nullptr, 0, &length, 0), kErrFileNotFound);
}

TEST_F(HostFilesTest, ExistenceQueryWithoutBuffer) {
  WriteFile(root / "util.zpl", "abc");
  int32_t length = -1;
  // With a null buffer and size 0 the callback only answers whether the file exists. The three
  // bytes in it cause no overflow, and the length of 0 does not mean that the file is empty.
  EXPECT_EQ(ReadLibraryCallback((root / "util.zpl").c_str(), 0, nullptr, 0, &length, 0), kOk);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(ReadLibraryCallback((root / "nope.zpl").c_str(), 0, nullptr, 0, &length, 0),
            kErrFileNotFound);
}

TEST_F(HostFilesTest, SearchThroughFoldersOfThePath) {
  // The first folder has only another name in it, so the search must go past it to succeed.
  WriteFile(root / "second" / "util.zpl", "second");
  WriteFile(root / "first" / "other.zpl", "first other");
  const std::string entries = (root / "first").string() + ";" + (root / "second").string();
  const LibrarySearchPath path{entries.c_str(), '/', false};
  char buffer[64] = {};
  int32_t length = -1;
  // Starts true so that the check below proves the search cleared it.
  bool url = true;
  ASSERT_EQ(FindLibraryFileOnPath(&path, &ReadLibraryCallback,
                                  {.name = "util",
                                   .extension = "zpl",
                                   .buffer = buffer,
                                   .size = sizeof buffer,
                                   .length = &length},
                                  &url),
            kOk);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "second");
  EXPECT_FALSE(url);

  // The folder of the hint comes first.
  WriteFile(root / "first" / "util.zpl", "first");
  // The hint names a file that is never created; only its folder matters. Since the path lists
  // just the second folder, the answer "first" can come only through the hint.
  const std::string hint = (root / "first" / "app.kxa").string();
  const LibrarySearchPath onlySecond{(root / "second").c_str(), '/', false};
  ASSERT_EQ(FindLibraryFileOnPath(&onlySecond, &ReadLibraryCallback,
                                  {.name = "util",
                                   .extension = "zpl",
                                   .originHint = hint.c_str(),
                                   .buffer = buffer,
                                   .size = sizeof buffer,
                                   .length = &length},
                                  &url),
            kOk);
  // The buffer is reused and "first" is shorter than the earlier "second", so the text must be cut
  // by length, not by a terminator.
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "first");

  // A file too large for the buffer is skipped like a missing one.
  WriteFile(root / "second" / "big.zpl", std::string(100, 'x'));
  // The 100 bytes exceed the 64 of the buffer. The callback's own overflow answer does not reach
  // the caller, who sees only "not found".
  EXPECT_EQ(FindLibraryFileOnPath(&path, &ReadLibraryCallback,
                                  {.name = "big",
                                   .extension = "zpl",
                                   .buffer = buffer,
                                   .size = sizeof buffer,
                                   .length = &length},
                                  &url),
            kErrFileNotFound);
  EXPECT_EQ(FindLibraryFileOnPath(&path, &ReadLibraryCallback,
                                  {.name = "none",
                                   .extension = "zpl",
                                   .buffer = buffer,
                                   .size = sizeof buffer,
                                   .length = &length},
                                  &url),
            kErrFileNotFound);
}

TEST(HostClock, InstallClockCallbacksFillsTheContext) {
  testing::ContextBlock cb;
  ASSERT_EQ(cb.status, kOk);
  InstallClockCallbacks(cb.ctx);
  EXPECT_EQ(cb.ctx->clock, &MeasureElapsedTime);
  EXPECT_NE(cb.ctx->timerSlots, nullptr);
  EXPECT_EQ(cb.ctx->timerSlotStride, 8);
  EXPECT_EQ(cb.ctx->clockData, nullptr);
}

// The slot is typed double but carries the bits of a 64-bit integer reading. Copying the bytes
// recovers it, where a cast would convert the value.
int64_t SlotBits(const double& slot) {
  int64_t bits = 0;
  std::memcpy(&bits, &slot, sizeof bits);
  return bits;
}

TEST(HostClock, RestartStoresTheReadingAndReadsLeaveTheSlot) {
  for (bool wallTime : {true, false}) {
    double slot = 0;
    MeasureElapsedTime(nullptr, &slot, wallTime, true);
    const int64_t start = SlotBits(slot);
    EXPECT_GT(start, 0) << "a raw reading in nanoseconds";
    EXPECT_GE(MeasureElapsedTime(nullptr, &slot, wallTime, false), 0.0);
    // A read without restart must not move the start, or later reads would measure from the wrong
    // moment.
    EXPECT_EQ(SlotBits(slot), start);
    EXPECT_GE(MeasureElapsedTime(nullptr, &slot, wallTime, true), 0.0);
    // Equality is allowed because two readings can fall on the same clock tick.
    EXPECT_GE(SlotBits(slot), start);
  }
  EXPECT_EQ(MeasureElapsedTime(nullptr, nullptr, true, true), 0.0);
}

TEST(HostClock, SlotFromAnotherClockGivesANumberNotAFault) {
  double slot = 0;
  // As a start time this lies after any present reading, so the elapsed time is negative. Taken as
  // a double the same bits are a NaN, which would fail the comparison.
  const int64_t farFuture = INT64_MAX;
  std::memcpy(&slot, &farFuture, sizeof slot);
  const double elapsed = MeasureElapsedTime(nullptr, &slot, true, false);
  EXPECT_LT(elapsed, 0.0);
  // The distance from this start to a non-negative reading does not fit in 64 signed bits, so only
  // a finite result is asked for, not a particular value.
  const int64_t farPast = INT64_MIN;
  std::memcpy(&slot, &farPast, sizeof slot);
  EXPECT_TRUE(std::isfinite(MeasureElapsedTime(nullptr, &slot, false, false)));
}

}  // namespace
}  // namespace kx
