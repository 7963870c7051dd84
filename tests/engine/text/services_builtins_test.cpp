// tic and toc over a clock callback the test controls, getenv with bytes
// of any value, and launchurl with an opener program that does nothing.
#include "engine/text/services_builtins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/machine/args.h"
#include "engine/machine/builtin_records.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "tests/engine/core/context_fixture.h"

namespace kx::testing {
namespace {

// A clock whose readings the test sets: wall time and processor time.
struct FakeClock {
  double wall = 0;
  double cpu = 0;
  // Slot address from the latest callback, kept so that a test can check which timer slot a
  // builtin chose.
  double* lastSlot = nullptr;
  bool lastWall = false;
};

// Returns the chosen reading minus what the slot holds, so a slot at 10 and a wall time of 12 give
// 2. The slot changes only on a restart.
double MeasureFake(void* data, double* slot, bool wallTime, bool restart) {
  auto* clock = static_cast<FakeClock*>(data);
  clock->lastSlot = slot;
  clock->lastWall = wallTime;
  const double now = wallTime ? clock->wall : clock->cpu;
  const double elapsed = now - *slot;
  // The difference is already taken here; storing first would make every restart return 0.
  if (restart) *slot = now;
  return elapsed;
}

class TimerTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ctx->clock = &MeasureFake;
    ctx->clockData = &clock;
    ctx->timerSlots = slots;
    // The stride counts bytes: 16 bytes are two doubles, so slot 2 starts at slots + 4, and the
    // eight doubles cover slots 0 to 3.
    ctx->timerSlotStride = 16;  // slot 2 lies 32 bytes after slot 0
  }
  // Calls a timer builtin on the nargin values on top; its real result,
  // when asked for, is popped into *result.
  Status Call(BuiltinHandler handler, int nargin, int nargout, double* result = nullptr) {
    const Status status = handler(ctx, nargin, nargout, nullptr);
    // A failed call pops nothing here, so its arguments are still on the stack and the test
    // removes them.
    if (status == 0 && result != nullptr) {
      EXPECT_EQ(PopRealScalar(ctx, result), kOk);
    }
    return status;
  }
  // Pushes a key and its value, two stack entries, which is why callers pass nargin 2.
  void PushCpuTimeOption(bool on) {
    KeyId key = 0;
    ASSERT_EQ(InternKey(ctx, "CPUTime", -1, 32, &key), kOk);
    ASSERT_EQ(PushNamedArgKey(ctx, key), kOk);
    ASSERT_EQ(PushLogicalScalar(ctx, on ? 1 : 0), kOk);
  }

  FakeClock clock;
  double slots[8] = {};
};

TEST_F(TimerTest, TicRestartsSlotTwoAndTocReadsIt) {
  clock.wall = 100;
  const int depth = Depth();
  ASSERT_EQ(Call(&tic, 0, 0), kOk);
  EXPECT_EQ(Depth(), depth);  // nothing pushed
  EXPECT_EQ(clock.lastSlot, slots + 4);
  EXPECT_TRUE(clock.lastWall);
  EXPECT_EQ(slots[4], 100);
  clock.wall = 101.5;
  double elapsed = -1;
  ASSERT_EQ(Call(&toc, 0, 1, &elapsed), kOk);
  EXPECT_EQ(elapsed, 1.5);
  clock.wall = 103;
  ASSERT_EQ(Call(&toc, 0, 1, &elapsed), kOk);
  // 103 - 100; had the first toc restarted the slot at 101.5, this would be 1.5.
  EXPECT_EQ(elapsed, 3);  // toc does not restart
}

TEST_F(TimerTest, ATimeStampFromTicMeasuresWithoutRestarting) {
  clock.wall = 10;
  ASSERT_EQ(Call(&tic, 0, 0), kOk);
  clock.wall = 12;
  double stamp = 0;
  // With an output asked for, tic hands back the time since the slot's start, 12 - 10, and leaves
  // the slot at 10.
  ASSERT_EQ(Call(&tic, 0, 1, &stamp), kOk);
  EXPECT_EQ(stamp, 2);
  EXPECT_EQ(slots[4], 10);
  clock.wall = 17;
  ASSERT_EQ(PushRealScalar(ctx, stamp), kOk);
  double elapsed = 0;
  ASSERT_EQ(Call(&toc, 1, 1, &elapsed), kOk);
  // The slot gives 17 - 10 = 7, and taking off the stamp of 2 leaves 5.
  EXPECT_EQ(elapsed, 5);  // from the stamp
}

TEST_F(TimerTest, CpuTimeOptionMeasuresProcessorTime) {
  clock.cpu = 7;
  // Far from the processor time, so a reading of the wrong clock would show up in the slot.
  clock.wall = 1000;
  PushCpuTimeOption(true);
  ASSERT_EQ(Call(&tic, 2, 0), kOk);
  EXPECT_FALSE(clock.lastWall);
  EXPECT_EQ(slots[4], 7);
  clock.cpu = 7.25;
  PushCpuTimeOption(true);
  double elapsed = 0;
  ASSERT_EQ(Call(&toc, 2, 1, &elapsed), kOk);
  EXPECT_EQ(elapsed, 0.25);
  PushCpuTimeOption(false);
  ASSERT_EQ(Call(&toc, 2, 1, &elapsed), kOk);
  // An option set to false selects wall time again, although the slot was started from processor
  // time.
  EXPECT_TRUE(clock.lastWall);
}

TEST_F(TimerTest, TicWithoutAnyOutputLeavesTheVoidValue) {
  const int depth = Depth();
  // An nargout of -1 differs from 0: one void value is pushed instead of nothing.
  ASSERT_EQ(Call(&tic, 0, -1), kOk);
  EXPECT_EQ(Depth(), depth + 1);
  EXPECT_EQ(Desc(0).flags, kFlagVoid);
}

TEST_F(TimerTest, ArgumentsAndAMissingClockAreRefused) {
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  EXPECT_EQ(Call(&tic, 1, 0), kErrTooManyArgin);
  // The 1 from the refused tic is still below, so toc sees two plain numbers and no key.
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  EXPECT_EQ(Call(&toc, 2, 1), kErrTooManyArgin);
  PopValues(ctx, 2);
  KeyId other = 0;
  ASSERT_EQ(InternKey(ctx, "Other", -1, 32, &other), kOk);
  ASSERT_EQ(PushNamedArgKey(ctx, other), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  EXPECT_EQ(Call(&toc, 2, 1), kErrUnknownNamedArg);
  PopValues(ctx, 2);
  ctx->clock = nullptr;
  EXPECT_EQ(Call(&tic, 0, 0), kErrIllegal);
  EXPECT_EQ(Call(&toc, 0, 1), kErrIllegal);
}

// --- getenv ------------------------------------------------------------------------------

class EnvironmentTest : public ContextTest {
 protected:
  // getenv(name) as the units of its result.
  std::u16string Get(const char* name) {
    EXPECT_EQ(PushStringFromBytes(ctx, -1, name), kOk);
    // The four arguments pick the builtin handler, not the C library function of the same name.
    EXPECT_EQ(getenv(ctx, 1, 1, nullptr), kOk);
    char16_t* units = nullptr;
    int32_t n = 0;
    EXPECT_EQ(GetWideStringArg(ctx, 0, &units, &n), kOk);
    // Copied before the pop, while the value that units refers to is still on the stack.
    std::u16string value(units, units + n);
    PopValues(ctx, 1);
    return value;
  }
};

TEST_F(EnvironmentTest, ValueBytesBecomeUnitsOneByOne) {
  const int depth = Depth();
  ASSERT_EQ(::setenv("KX_TEST_GETENV", "a\xc3\xa4z", 1), 0);
  // The two bytes c3 a4 stay two units; decoding them as UTF-8 would give the single unit e4.
  EXPECT_EQ(Get("KX_TEST_GETENV"), (std::u16string{u'a', 0xc3, 0xa4, u'z'}));
  ASSERT_EQ(::unsetenv("KX_TEST_GETENV"), 0);
  EXPECT_EQ(Get("KX_TEST_GETENV"), u"");
  EXPECT_EQ(Depth(), depth);  // the name was replaced by the value
}

TEST_F(EnvironmentTest, NamesWithEqualsSignsNameNoVariable) {
  ASSERT_EQ(::setenv("KX_TEST_A", "B=C", 1), 0);
  EXPECT_EQ(Get("KX_TEST_A"), u"B=C");
  // The environment entry reads KX_TEST_A=B=C, so a plain prefix comparison would take this name
  // as set and return C.
  EXPECT_EQ(Get("KX_TEST_A=B"), u"");
  EXPECT_EQ(Get(""), u"");
  ASSERT_EQ(::unsetenv("KX_TEST_A"), 0);
}

TEST_F(EnvironmentTest, NameMustBeText) {
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  EXPECT_EQ(getenv(ctx, 1, 1, nullptr), kErrWrongType);
}

// --- launchurl ---------------------------------------------------------------------------

class LaunchUrlTest : public ContextTest {
 protected:
  // The opener is set without a ctx, so it is put back here rather than left to the next test.
  void TearDown() override { SetUrlOpenerProgram(nullptr); }
  // launchurl(url) with one output.
  bool Opens(const std::u16string& url) {
    // The units are copied by count, which lets a URL carry a zero unit or a surrogate pair.
    char16_t* units = nullptr;
    EXPECT_EQ(AllocCharRow(ctx, static_cast<int32_t>(url.size()), &units), kOk);
    std::copy(url.begin(), url.end(), units);
    EXPECT_EQ(launchurl(ctx, 1, 1, nullptr), kOk);
    bool opened = false;
    EXPECT_EQ(PopBoolean(ctx, &opened), kOk);
    return opened;
  }
};

TEST_F(LaunchUrlTest, OnlyWebAndMailSchemesAreOpened) {
  SetUrlOpenerProgram("true");  // an opener that opens nothing
  struct Case {
    std::u16string url;
    bool opened;
  };
  // The colon belongs to the scheme test: "http:" passes and "http" does not. The last URL is
  // joined from pieces because a single literal would end at its zero unit.
  const Case cases[] = {
      {u"http://example.org/", true},
      {u"https://example.org/a?b=c d", true},
      {u"mailto:someone@example.org", true},
      {u"https://example.org/\u00e4\U0001F600", true},
      {u"file:///etc/passwd", false},
      {u"ftp://example.org/", false},
      {u"HTTP://example.org/", false},  // schemes compare with case
      {u"notes.txt", false},
      {u"http:", true},
      {u"http", false},
      {u"", false},
      {u"https://example.org/\nrm -rf /", false},  // control characters
      {std::u16string(u"https://a") + u'\0' + u"b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Opens(c.url), c.opened) << std::string(c.url.begin(), c.url.end());
  }
}

TEST_F(LaunchUrlTest, AnOpenerThatCannotBeStartedGivesFalse) {
  SetUrlOpenerProgram("/nonexistent/kx-url-opener");
  // The scheme is an accepted one, so false can only come from the failed start, and the call
  // itself still returns kOk.
  EXPECT_FALSE(Opens(u"https://example.org/"));
}

TEST_F(LaunchUrlTest, WithoutOutputNothingIsPushed) {
  SetUrlOpenerProgram("true");
  const int depth = Depth();
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "notes.txt"), kOk);
  EXPECT_EQ(launchurl(ctx, 1, 0, nullptr), kOk);
  // The refused URL is no error: the argument is consumed and, with nargout 0, no false replaces
  // it.
  EXPECT_EQ(Depth(), depth);
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  EXPECT_EQ(launchurl(ctx, 1, 1, nullptr), kErrWrongArgType);
}

}  // namespace
}  // namespace kx::testing
