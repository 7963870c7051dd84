// Stream dispatch through hook records: routing of redirected standard
// streams, line endings per record, line-mode reads, closing, control
// requests, the capture descriptor and the builtin redirect.
#include "engine/streams/streams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/text/console_io.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "tests/engine/core/context_fixture.h"
#include "tests/engine/core/output_fixture.h"

namespace kx {
namespace {

using testing::ContextTest;
using testing::OutputTest;

// The wildcard differs from -1, the number LogClose records when every descriptor is closed, so a
// log that owns everything cannot be confused with a close of everything.
constexpr int kAnyDescriptor = -100;

// A hook that claims one descriptor (or all) and logs what it receives.
struct HookLog {
  // Left at the default, the hook takes any descriptor; tests set one number where the dispatch
  // has to move on to another hook.
  int own = kAnyDescriptor;
  // Returned only after the call has been logged, so a failing hook still shows what reached it.
  // LogClose does not use it.
  Status answer = kOk;
  std::vector<std::pair<int, std::string>> writes;
  std::vector<int> flags;   // "+iocbuffering"
  std::vector<int> closes;  // "+fclose"
  std::string input;        // "+read": bytes delivered one call at a time
  // Read position in input; setting it back to 0 delivers the same input again.
  size_t next = 0;
  // What ByteRead answers once input is used up. Setting it to kOk imitates a source that has
  // nothing to give at the moment but has not ended.
  Status atEnd = kErrEof;
  int32_t controlValue = 0;
};

bool Claims(const HookLog* log, int fd) { return log->own == kAnyDescriptor || log->own == fd; }

Status LogWrite(InterpreterContext*, FileDescriptor fd, const char* bytes, int32_t count,
                void* ud) {
  // The user data is the HookLog address given to the record maker, so the log must live as long
  // as writes can reach the hook.
  auto* log = static_cast<HookLog*>(ud);
  // Declining comes before logging, so a log holds only calls its hook accepted, and the
  // dispatcher can offer the descriptor to the next hook.
  if (!Claims(log, fd)) return kCtlHookNotMine;
  // The text is copied by count, not up to a NUL, because written bytes may contain NULs and the
  // pointer need not stay valid after the call.
  log->writes.emplace_back(fd, std::string(bytes, static_cast<size_t>(count)));
  return log->answer;
}

Status LogBuffering(InterpreterContext*, FileDescriptor fd, int32_t flag, void* ud) {
  auto* log = static_cast<HookLog*>(ud);
  if (!Claims(log, fd)) return kCtlHookNotMine;
  log->flags.push_back(flag);
  return log->answer;
}

Status LogClose(InterpreterContext*, FileDescriptor fd, void* ud) {
  auto* log = static_cast<HookLog*>(ud);
  // A close of all descriptors skips the ownership test, so a hook owning 1024 logs it as well, as
  // -1.
  if (fd != kAllDescriptors && !Claims(log, fd)) return kCtlHookNotMine;
  log->closes.push_back(fd);
  return kOk;
}

Status ByteRead(InterpreterContext*, FileDescriptor fd, char* buffer, int32_t capacity,
                int32_t* delivered, void* ud) {
  auto* log = static_cast<HookLog*>(ud);
  if (!Claims(log, fd)) return kCtlHookNotMine;
  *delivered = 0;
  // The delivered count is already 0 here, so the end status never comes with a stale count.
  if (log->next >= log->input.size()) return log->atEnd;
  // Copies as much as fits and does not stop at line ends: with capacity 6, "xyz\nmore" gives
  // "xyz\nmo". Splitting into lines is therefore left entirely to StreamRead.
  int32_t n = 0;
  while (n < capacity && log->next < log->input.size()) buffer[n++] = log->input[log->next++];
  *delivered = n;
  return kOk;
}

Status ControlWithAnswer(InterpreterContext*, FileDescriptor fd, int32_t, int32_t* value,
                         void* ud) {
  auto* log = static_cast<HookLog*>(ud);
  if (!Claims(log, fd)) return kCtlHookNotMine;
  *value = log->controlValue;
  // The value has been stored before this point, so an error answer still carries one; the control
  // test depends on that.
  return log->answer;
}

// One library of hook records (terminated), kept alive by the test.
struct HookTable {
  std::vector<BuiltinRecord> records;
  explicit HookTable(std::initializer_list<BuiltinRecord> r) : records(r) {
    // InstallBuiltinLibrary receives a pointer without a count, so a zero record has to mark the
    // end. It is added in the constructor, before data() is taken, because later growth could move
    // the records.
    records.push_back(BuiltinRecord{});
  }
};

class StreamsTest : public ContextTest {
 protected:
  // Keeps each installed table for the whole test. Growth of this vector moves only the pointers,
  // not the tables.
  std::vector<std::unique_ptr<HookTable>> tables;
  void Install(std::initializer_list<BuiltinRecord> records) {
    tables.push_back(std::make_unique<HookTable>(records));
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // without its hooks.
    ASSERT_EQ(InstallBuiltinLibrary(ctx, tables.back()->records.data()), kOk);
  }
  Status Redirect(std::initializer_list<double> args, int nargout = 0) {
    // Arguments go onto the stack from left to right, and their number becomes the argument count.
    // EXPECT is used because ASSERT cannot appear in a function that returns a value.
    for (double a : args) EXPECT_EQ(PushRealScalar(ctx, a), kOk);
    return redirect(ctx, static_cast<int>(args.size()), nargout);
  }
};

TEST_F(StreamsTest, WithoutWriteHooksConsoleStreamsSucceedAndOthersAreBadFileIds) {
  // A count of -1 means that the text ends at its NUL.
  for (int fd : {1, 2, 3}) EXPECT_EQ(StreamWrite(ctx, fd, "text", -1), kOk) << fd;
  EXPECT_EQ(StreamWrite(ctx, 5, "text", -1), kErrBadFileID);
  EXPECT_EQ(StreamWriteNewline(ctx, 1), kOk);
  EXPECT_EQ(StreamWriteNewline(ctx, 1024), kErrBadFileID);
  // The same descriptor 1 that accepts text without a hook refuses a buffering request.
  EXPECT_EQ(StreamSetBuffering(ctx, 1, 1), kErrBadFileID);  // no special case for buffering
}

// The older hook would also accept descriptor 7, so its single logged write proves that the newer
// library was asked first and that its kOk ended the dispatch. The write to 1 shows the other
// path: the newer hook declines and the older one gets the text.
TEST_F(StreamsTest, NewerLibrariesSeeDescriptorsFirstAndOthersPassWith302) {
  HookLog older, newer;
  newer.own = 7;
  Install({MakeWriteHookRecord(&LogWrite, &older, kLineEndLF)});
  Install({MakeWriteHookRecord(&LogWrite, &newer, kLineEndLF)});
  EXPECT_EQ(StreamWrite(ctx, 7, "to 7", -1), kOk);
  EXPECT_EQ(StreamWrite(ctx, 1, "ab\0cd", 5), kOk);  // an explicit count keeps NUL bytes
  ASSERT_EQ(newer.writes.size(), 1u);
  EXPECT_EQ(newer.writes[0].second, "to 7");
  ASSERT_EQ(older.writes.size(), 1u);
  // The expected string needs its length of 5 as well; built from the literal alone it would end
  // after "ab".
  EXPECT_EQ(older.writes[0], std::make_pair(1, std::string("ab\0cd", 5)));
}

// Each hook owns one descriptor, so the bytes it logs show which line-end form was taken from its
// own record. One library can thus mix all three forms.
TEST_F(StreamsTest, LineEndsTakeTheFormOfEachRecord) {
  HookLog crlf, cr, lf;
  crlf.own = 10;
  cr.own = 11;
  lf.own = 12;
  Install({MakeWriteHookRecord(&LogWrite, &crlf, kLineEndCRLF),
           MakeWriteHookRecord(&LogWrite, &cr, kLineEndCR),
           MakeWriteHookRecord(&LogWrite, &lf, kLineEndLF)});
  for (int fd : {10, 11, 12}) EXPECT_EQ(StreamWriteNewline(ctx, fd), kOk);
  EXPECT_EQ(crlf.writes.at(0).second, "\r\n");
  EXPECT_EQ(cr.writes.at(0).second, "\r");
  EXPECT_EQ(lf.writes.at(0).second, "\n");
}

TEST_F(StreamsTest, LineEndingOfStandardOutputComesFromTheFirstAcceptingHook) {
  // Room for the longest ending, "\r\n", and its NUL. The filler characters make the string
  // comparison fail if the terminator is not written.
  char ending[3] = {'?', '?', '?'};
  GetStreamLineEnding(ctx, ending);
  EXPECT_STREQ(ending, "\n");  // no hook: LF
  HookLog console;
  Install({MakeWriteHookRecord(&LogWrite, &console, kLineEndCRLF)});
  GetStreamLineEnding(ctx, ending);
  EXPECT_STREQ(ending, "\r\n");
}

TEST_F(StreamsTest, LineEndingFollowsTheHooksThatAnswerForIt) {
  char ending[3] = {};
  HookLog crlf, cr;
  Install({MakeWriteHookRecord(&LogWrite, &crlf, kLineEndCRLF)});
  // Asking twice checks that a query does not change the answer to the next one.
  for (int k = 0; k < 2; ++k) {
    GetStreamLineEnding(ctx, ending);
    EXPECT_STREQ(ending, "\r\n");
  }
  // A newer library answers first; one whose hook declines leaves it.
  Install({MakeWriteHookRecord(&LogWrite, &cr, kLineEndCR)});
  GetStreamLineEnding(ctx, ending);
  EXPECT_STREQ(ending, "\r");
  // This hook owns only descriptor 9, so it declines standard output and its LF must not replace
  // the CR of the library below it.
  HookLog other;
  other.own = 9;
  Install({MakeWriteHookRecord(&LogWrite, &other, kLineEndLF)});
  GetStreamLineEnding(ctx, ending);
  EXPECT_STREQ(ending, "\r");
}

// With copying on, a write to 1 goes to 1 first and then to 2. The hook for 1 fails, so its status
// is returned and the copy to 2 is not attempted, although a working hook owns 2.
TEST_F(StreamsTest, HookErrorsStopTheDispatchAndTheCopy) {
  HookLog failing, copy;
  failing.own = 1;
  failing.answer = kErrIoErr;
  copy.own = 2;
  Install({MakeWriteHookRecord(&LogWrite, &copy, kLineEndLF)});
  Install({MakeWriteHookRecord(&LogWrite, &failing, kLineEndLF)});
  // The third argument, 1, turns copying on: descriptor 1 keeps its own output and 2 receives it
  // too.
  ASSERT_EQ(Redirect({1, 2, 1}), kOk);
  EXPECT_EQ(StreamWrite(ctx, 1, "x", 1), kErrIoErr);
  EXPECT_TRUE(copy.writes.empty());
}

struct RoutingCase {
  const char* name;
  // Each inner vector holds the arguments of one redirect call, and the calls are made in order.
  std::vector<std::vector<double>> redirects;
  std::vector<int> destinations;  // descriptors that receive a write to 1, in order
};

TEST_F(StreamsTest, RedirectionRoutesStandardOutput) {
  // In the "target copies itself" row, 2 already sends copies to 7 when 1 is redirected to 2 with
  // a copy. The write then reaches only 1, neither 2 nor 7. The "restored" row shows that
  // redirecting a stream to its own number undoes an earlier redirect.
  const RoutingCase cases[] = {
      {"default", {}, {1}},
      {"without copy", {{1, 2}}, {2}},
      {"with copy", {{1, 2, 1}}, {1, 2}},
      {"target copies itself", {{2, 7, 1}, {1, 2, 1}}, {1}},
      {"to a library descriptor", {{1, 9}}, {9}},
      {"restored", {{1, 2}, {1, 1}}, {1}},
  };
  for (const RoutingCase& c : cases) {
    // Each case gets its own context, since redirects are kept in the context and would carry over
    // into the next row.
    testing::ContextBlock fresh;
    ASSERT_EQ(fresh.status, kOk);
    InterpreterContext* x = fresh.ctx;
    // One hook accepts every descriptor, so the order of its log is the order in which the
    // destinations were served.
    HookLog log;
    HookTable table{MakeWriteHookRecord(&LogWrite, &log, kLineEndLF)};
    ASSERT_EQ(InstallBuiltinLibrary(x, table.records.data()), kOk);
    for (const auto& r : c.redirects) {
      for (double a : r) ASSERT_EQ(PushRealScalar(x, a), kOk);
      ASSERT_EQ(redirect(x, static_cast<int>(r.size()), 0), kOk) << c.name;
    }
    EXPECT_EQ(StreamWrite(x, 1, "abc", -1), kOk) << c.name;
    std::vector<int> got;
    for (const auto& w : log.writes) {
      EXPECT_EQ(w.second, "abc") << c.name;
      got.push_back(w.first);
    }
    EXPECT_EQ(got, c.destinations) << c.name;
  }
}

TEST_F(StreamsTest, RedirectRefusesLoopsAndOtherDescriptors) {
  ASSERT_EQ(Redirect({1, 2}), kOk);
  // With 1 already sent to 2, this would close a circle. The request fails, and the two checks
  // below show that neither stream's target has changed.
  EXPECT_NE(Redirect({2, 1}), kOk);  // "ZPA:redirectLoop"
  EXPECT_EQ(ctx->stderrTarget, 2);
  EXPECT_EQ(ctx->stdoutTarget, 2);
  ASSERT_EQ(Redirect({1, 1}), kOk);
  EXPECT_EQ(ctx->stdoutTarget, 1);
  // Descriptors 1 and 2 can be redirected; 3 and 0 are refused as sources, whether or not a target
  // is given.
  EXPECT_EQ(Redirect({3, 1}), kErrBadFileID);
  EXPECT_EQ(Redirect({0}), kErrBadFileID);
}

TEST_F(StreamsTest, RedirectReportsTheSettings) {
  ASSERT_EQ(Redirect({2, 7, 1}), kOk);
  // One argument with one output asks for a setting instead of changing it. The answer is a 1-by-2
  // row: the target, 7, then the copy flag, 1.
  ASSERT_EQ(Redirect({2}, 1), kOk);
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  ASSERT_EQ(PopMatrix(ctx, &rows, &cols, &re, nullptr), kOk);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cols, 2);
  EXPECT_EQ(re[0], 7);
  EXPECT_EQ(re[1], 1);
  ASSERT_EQ(Redirect({}, 1), kOk);
  ASSERT_EQ(PopMatrix(ctx, &rows, &cols, &re, nullptr), kOk);
  ASSERT_EQ(rows * cols, 4);
  // Without arguments both streams are reported as target and copy flag: 1, 0 for standard output,
  // which is untouched, then 7, 1 for standard error.
  EXPECT_EQ(std::vector<double>(re, re + 4), (std::vector<double>{1, 0, 7, 1}));
}

class RedirectListingTest : public OutputTest {};

TEST_F(RedirectListingTest, ListsBothStreamsOnStandardOutput) {
  ASSERT_EQ(redirect(ctx, 0, 0), kOk);
  EXPECT_EQ(console.out, "stdout (fd=1) -> fd=1\nstderr (fd=2) -> fd=2\n");
  console.out.clear();
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 1024), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(redirect(ctx, 3, 0), kOk);
  EXPECT_EQ(console.out, "");  // setting writes nothing
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  // Taken while the argument is still on the stack. With an output count of -1 the call swaps that
  // argument for one void value, so the depth stays the same.
  const int depth = Depth();
  ASSERT_EQ(redirect(ctx, 1, -1), kOk);
  EXPECT_EQ(console.out, "stderr (fd=2) -> fd=1024 copy\n");
  EXPECT_EQ(Depth(), depth);  // the argument replaced by the void value
  EXPECT_EQ(Desc(0).flags, kFlagVoid);
}

// The hook hands over raw bytes; StreamRead has to end the line. A "\r" ends it and is delivered
// as "\n". With capacity 4, "abcdefgh\n" stops at "abcd" without a line end. End of file counts as
// an error only when no byte came before it.
TEST_F(StreamsTest, LineModeReadsThroughAByteHook) {
  struct Case {
    const char* input;
    int32_t capacity;
    Status status;
    std::string line;
  } cases[] = {
      {"ab\rcd", 16, kOk, "ab\n"}, {"ab\n", 16, kOk, "ab\n"},
      {"ab", 16, kOk, "ab"},  // end of file after some bytes
      {"", 16, kErrEof, ""},       {"abcdefgh\n", 4, kOk, "abcd"},
  };
  HookLog log;
  log.own = 0;
  Install({MakeReadHookRecord(&ByteRead, &log, false)});
  for (const Case& c : cases) {
    log.input = c.input;
    log.next = 0;
    char buffer[16] = {};
    // Starts at -1 so that a read that leaves the count unset cannot pass: the conversion to
    // size_t below would give an impossible length. The end-of-file case must therefore set it to
    // 0.
    int32_t count = -1;
    EXPECT_EQ(StreamRead(ctx, 0, buffer, c.capacity, true, &count), c.status) << c.input;
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), c.line) << c.input;
  }
}

TEST_F(StreamsTest, ReadsWithoutLineModeTakeWhatTheHookDelivers) {
  // Without hooks, standard input reads as ended, while an unclaimed descriptor such as 1030 is a
  // bad file id.
  EXPECT_EQ(StreamRead(ctx, 0, nullptr, 0, false, nullptr), kErrEof);  // no hook
  EXPECT_EQ(StreamRead(ctx, 1030, nullptr, 0, false, nullptr), kErrBadFileID);
  HookLog log;
  log.own = 0;
  log.input = "xyz\nmore";
  Install({MakeReadHookRecord(&ByteRead, &log, false)});
  char buffer[8] = {};
  int32_t count = 0;
  ASSERT_EQ(StreamRead(ctx, 0, buffer, 6, false, &count), kOk);
  EXPECT_EQ(std::string(buffer, 6), "xyz\nmo");
  EXPECT_EQ(StreamRead(ctx, 5, buffer, 6, false, &count), kErrBadFileID);
  log.input.clear();
  log.next = 0;
  log.atEnd = kOk;  // no data now and no error
  // The hook reports success with zero bytes. That is neither a line nor the end of the file, so
  // the caller is told to try again.
  EXPECT_EQ(StreamRead(ctx, 0, buffer, 6, true, &count), kCtlRetryLater);
}

// Unlike a write, a close of all descriptors does not stop at the first hook that accepts it. A
// close of 1024 then reaches only its owner, so a has two entries and b still one.
TEST_F(StreamsTest, ClosingAllDescriptorsReachesEveryHookOnce) {
  HookLog a, b;
  a.own = 1024;
  b.own = 2048;
  Install({MakeCloseHookRecord(&LogClose, &a)});
  Install({MakeCloseHookRecord(&LogClose, &b)});
  EXPECT_EQ(StreamClose(ctx, kAllDescriptors), kOk);
  EXPECT_EQ(a.closes, std::vector<int>{-1});
  EXPECT_EQ(b.closes, std::vector<int>{-1});
  EXPECT_EQ(StreamClose(ctx, 1024), kOk);
  EXPECT_EQ(a.closes.size(), 2u);
  EXPECT_EQ(b.closes.size(), 1u);
  EXPECT_EQ(StreamClose(ctx, 99), kErrBadFileID);
}

TEST_F(StreamsTest, ControlAnswersAreCopiedWhateverTheHookAnswers) {
  int32_t position = -1;
  EXPECT_EQ(StreamControl(ctx, 1024, IocTell, 0, &position, nullptr), kErrBadFileID);
  HookLog log;
  log.own = 1024;
  log.controlValue = 77;
  log.answer = kErrIoErr;
  Install({MakeControlHookRecord(&ControlWithAnswer, &log)});
  // The hook's error is passed on and its value of 77 is still stored in position.
  EXPECT_EQ(StreamControl(ctx, 1024, IocTell, 0, &position, nullptr), kErrIoErr);
  EXPECT_EQ(position, 77);
  log.answer = kOk;
  log.controlValue = 1;
  bool eof = false;
  // The end-of-file request answers through the bool pointer, with the hook's value of 1 becoming
  // true; the position pointer may be null.
  EXPECT_EQ(StreamControl(ctx, 1024, IocEof, 0, nullptr, &eof), kOk);
  EXPECT_TRUE(eof);
}

// The hook owns only 2, so a request on 1 fails until 1 is redirected there. Buffering follows the
// same routing as written text.
TEST_F(StreamsTest, BufferingFlagsReachTheHookOfTheRoutedStream) {
  HookLog log;
  log.own = 2;
  Install({MakeBufferingHookRecord(&LogBuffering, &log)});
  EXPECT_EQ(StreamSetBuffering(ctx, 1, 1), kErrBadFileID);
  ASSERT_EQ(Redirect({1, 2}), kOk);
  EXPECT_EQ(StreamSetBuffering(ctx, 1, 1), kOk);
  EXPECT_EQ(StreamSetBuffering(ctx, 1, 0), kOk);
  EXPECT_EQ(log.flags, (std::vector<int>{1, 0}));
  EXPECT_EQ(StreamSetBuffering(ctx, kCaptureDescriptor, 1), kOk);
}

// The pair around a block of output: no hook is nothing to group, any
// other failure reaches the caller, and the close is made whatever came
// before it and reports the first failure.
TEST_F(StreamsTest, OutputBlocksPassRealFailuresOnAndAlwaysClose) {
  HookLog log;
  log.own = 1024;
  Install({MakeBufferingHookRecord(&LogBuffering, &log)});
  struct Case {
    const char* what;
    FileDescriptor fd;
    Status hookAnswer;
    Status sofar;  // the status before the close
    Status opened, closed;
    std::vector<int> flags;  // what the hook saw
  } cases[] = {
      {"no hook claims the descriptor", 5, kOk, kOk, kOk, kOk, {}},
      {"no hook, the body failed", 5, kOk, kErrIoErr, kOk, kErrIoErr, {}},
      {"the hook takes the block", 1024, kOk, kOk, kOk, kOk, {1, 0}},
      {"the hook fails", 1024, kErrIoErr, kOk, kErrIoErr, kErrIoErr, {1, 0}},
      {"the body failed first", 1024, kErrIoErr, kErrEof, kErrIoErr, kErrEof, {1, 0}},
      {"capture needs no hook", kCaptureDescriptor, kErrIoErr, kOk, kOk, kOk, {}},
  };
  // Open and close are called for every row, even when the open failed. A row where both the body
  // and the hook fail must return kErrEof, the status from before the close, not the hook's
  // kErrIoErr.
  for (const Case& c : cases) {
    log.flags.clear();
    log.answer = c.hookAnswer;
    EXPECT_EQ(OpenOutputBlock(ctx, c.fd), c.opened) << c.what;
    EXPECT_EQ(CloseOutputBlock(ctx, c.fd, c.sofar), c.closed) << c.what;
    EXPECT_EQ(log.flags, c.flags) << c.what;
  }
}

TEST_F(StreamsTest, CaptureDescriptorAppendsUntilFull) {
  EXPECT_EQ(StreamWrite(ctx, kCaptureDescriptor, "dropped", -1), kOk);  // capture off
  char buffer[8] = {};
  int32_t used = 0;
  // The buffer, its capacity and a pointer to the fill count; each write advances the count held
  // in this test.
  ctx->capture = CaptureBuffer{buffer, 8, &used};
  EXPECT_EQ(StreamWrite(ctx, kCaptureDescriptor, "abc", -1), kOk);
  EXPECT_EQ(StreamWriteNewline(ctx, kCaptureDescriptor), kOk);
  // Four of eight bytes are in use, so five more do not fit. Nothing is stored in part: the count
  // stays at 4, and the four-byte write that follows fills the buffer exactly.
  EXPECT_EQ(StreamWrite(ctx, kCaptureDescriptor, "defgh", 5), kErrDataOverflow);
  EXPECT_EQ(used, 4);
  EXPECT_EQ(StreamWrite(ctx, kCaptureDescriptor, "defg", 4), kOk);
  EXPECT_EQ(std::string(buffer, 8), "abc\ndefg");
  EXPECT_EQ(StreamWriteNewline(ctx, kCaptureDescriptor), kErrDataOverflow);
  used = 9;  // a count beyond the capacity is refused, never written past
  EXPECT_EQ(StreamWrite(ctx, kCaptureDescriptor, "", 0), kErrDataOverflow);
  // The buffer and its count are locals of this test, so the context must let go of them before
  // they disappear.
  ctx->capture = CaptureBuffer{nullptr, 0, nullptr};
}

// A reservation returns the first number of its block and moves the next free one past it: 1024,
// then 2048, then 3072. Zero and negative sizes only report the next free number.
TEST_F(StreamsTest, DescriptorReservationsFollowEachOther) {
  EXPECT_EQ(ReserveFileDescriptors(ctx, 1024), 1024);
  EXPECT_EQ(ReserveFileDescriptors(ctx, 1024), 2048);
  EXPECT_EQ(ReserveFileDescriptors(ctx, -5000), 3072);  // nothing handed back
  EXPECT_EQ(ReserveFileDescriptors(ctx, 0), 3072);
  // Adding 1024 here would overflow int32_t, so the next free number stops at INT32_MAX.
  ctx->nextFileDescriptor = INT32_MAX - 10;
  EXPECT_EQ(ReserveFileDescriptors(ctx, 1024), INT32_MAX - 10);
  EXPECT_EQ(ctx->nextFileDescriptor, INT32_MAX);
}

class StreamTextTest : public OutputTest {};

TEST_F(StreamTextTest, NumbersWideTextAndLineEndsReachTheConsole) {
  EXPECT_EQ(StreamWriteNumber(ctx, 1, 2.5), kOk);
  EXPECT_EQ(StreamWrite(ctx, 1, " ", -1), kOk);
  EXPECT_EQ(StreamWriteNumber(ctx, 1, 1.0 / 3.0), kOk);  // g with 4 digits
  EXPECT_EQ(StreamWrite(ctx, 1, " ", -1), kOk);
  EXPECT_EQ(StreamWriteNumber(ctx, 1, 2.5e9), kOk);
  EXPECT_EQ(StreamWriteNewline(ctx, 1), kOk);
  EXPECT_EQ(StreamWriteWide(ctx, 2, u"wide", -1), kOk);
  // An explicit count cuts the text: two of three units are written, giving "ab" right after
  // "wide".
  EXPECT_EQ(StreamWriteWide(ctx, 2, u"abc", 2), kOk);
  EXPECT_EQ(console.out, "2.5 0.3333 2.5e9\n");
  EXPECT_EQ(console.err, "wideab");
  EXPECT_EQ(Depth(), 0);  // the temporary row of the wide write is gone
}

// The source gives as much as it is asked for, across line ends. The second read can still return
// "second" only if the first one took nothing beyond "first\n". The last line has no line end and
// still succeeds; the end of the file is reported by the next read.
TEST_F(StreamTextTest, ConsoleReadsDeliverLinesByteByByte) {
  struct Source {
    std::string text;
    size_t next = 0;
    static Status Read(void* data, char* buffer, int32_t capacity, int32_t* delivered) {
      auto* s = static_cast<Source*>(data);
      if (s->next >= s->text.size()) return kErrEof;
      int32_t n = 0;
      while (n < capacity && s->next < s->text.size()) buffer[n++] = s->text[s->next++];
      *delivered = n;
      return kOk;
    }
  } source{"first\nsecond"};
  // The console keeps only the function and a pointer to the local source, so it may not be read
  // after this test has returned.
  console.io.in = &Source::Read;
  console.io.inData = &source;
  char buffer[32];
  int32_t count = 0;
  ASSERT_EQ(StreamRead(ctx, 0, buffer, 32, true, &count), kOk);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "first\n");
  ASSERT_EQ(StreamRead(ctx, 0, buffer, 32, true, &count), kOk);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "second");
  EXPECT_EQ(StreamRead(ctx, 0, buffer, 32, true, &count), kErrEof);
}

}  // namespace
}  // namespace kx
