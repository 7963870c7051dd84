// A command that runs short of room runs again once for each shortage: the
// area that refused room noted what it needed, and the room made for the
// next run (a re-split at the limit, a growth below it) holds that.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/builtin_records.h"
#include "engine/core/status.h"
#include "tests/shell/host/console_fixture.h"

namespace kx {
namespace {

using testing::CapturedHost;

// runmark() counts the runs of a command: the count lies outside the
// block, where undoing a failed run does not reach.
int gRuns = 0;
Status RunMark(InterpreterContext*, int, int, void*) {
  ++gRuns;
  return kOk;
}
const BuiltinRecord kRunMarkTable[] = {
    MakeBuiltinRecord("@runmark", nullptr, nullptr, 0, 0, 0, 0, 0),
    MakeBuiltinRecord("runmark", &RunMark, nullptr, 0, 0, 0, 0, 0),
    BuiltinRecord{},
};

constexpr size_t kMiB = size_t{1} << 20;

struct RoomCase {
  const char* what;
  size_t first, limit;  // the block's first size and its limit
  const char* text;     // runs runmark() first
  const char* out;
  int mostRuns;
  size_t mostGrowths;
};

TEST(ConsoleRoom, EachShortageRunsTheCommandAgainOnce) {
  // At the limit the first two start with the areas of a block laid out
  // at once: the descriptor stack holds about a third of the million
  // descriptors a spread of 10^6 values takes, and the sort's and set
  // builtin's tables likewise. Halving steps took 7, 13 and 10 runs.
  const RoomCase cases[] = {
      {"a spread of 10^6 values at the limit", 256 * kMiB, 256 * kMiB,
       "runmark(); c = num2cell(1:1e6); t = [c{:}]; fprintf('%d %d %d\\n', numel(t), t(end), "
       "sum(t))",
       "1000000 1000000 500000500000\n", 2, 0},
      {"a sort of 10^6 texts at the limit", 256 * kMiB, 256 * kMiB,
       "runmark(); c = num2cell(char(65 + mod(1:1e6, 26))); s = sort(c); "
       "fprintf('%d %s%s%s%s\\n', numel(s), s{1}, s{38461}, s{38462}, s{end})",
       "1000000 AABZ\n", 4, 0},
      {"the set of 10^6 texts at the limit", 256 * kMiB, 256 * kMiB,
       "runmark(); c = num2cell(char(65 + mod(1:1e6, 26))); u = unique(c); disp([u{:}])",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ\n", 3, 0},
      // Growing by half the block each time took three growths: the data
      // stack's need is met by one, the heap's by another.
      {"an array of 8 * 10^6 from a small block", 64 * kMiB, 1024 * kMiB,
       "runmark(); x = zeros(1, 8e6) + 1; fprintf('%d\\n', sum(x))", "8000000\n", 3, 2},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedHost host(c.first, c.limit, kRunMarkTable);
    ASSERT_EQ(host.opened, kOk);
    gRuns = 0;
    ASSERT_EQ(host.Run(c.text), kOk) << host.err;
    EXPECT_EQ(host.out, c.out);
    EXPECT_EQ(host.err, "");
    EXPECT_GE(gRuns, 2);  // the case runs short
    EXPECT_LE(gRuns, c.mostRuns);
    EXPECT_LE(host.host.growth.size(), c.mostGrowths);
  }
}

}  // namespace
}  // namespace kx
