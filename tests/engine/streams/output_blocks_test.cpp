// Blocks of output: every display, dump, listing and trace wraps its
// writes in one block of its stream, closes the block also when a write
// failed, and passes on an error that the stream's buffering hook answers.
#include <gtest/gtest.h>

#include <string>

#include "engine/machine/builtins.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"
#include "lib/tables/core_builtins.h"
#include "tests/engine/compiler/runtime_fixture.h"

namespace kx::testing {
namespace {

// Stands before the console on one descriptor: logs every block it is told
// of as "fd+" (begins) and "fd-" (ends), answers the begin and the end as
// told, and fails the writes inside when told to.
struct BlockRecorder {
  FileDescriptor own = kStdoutDescriptor;
  std::string log;
  Status openAnswer = kOk;
  Status closeAnswer = kOk;
  bool failWrites = false;
};

Status RecordBlock(InterpreterContext*, FileDescriptor fd, int32_t flag, void* userData) {
  auto* r = static_cast<BlockRecorder*>(userData);
  if (fd != r->own) return kCtlHookNotMine;
  r->log += std::to_string(fd) + (flag != 0 ? "+" : "-");
  return flag != 0 ? r->openAnswer : r->closeAnswer;
}

// Leaves the bytes to the console unless the writes are to fail.
Status FailWrite(InterpreterContext*, FileDescriptor fd, const char*, int32_t count,
                 void* userData) {
  auto* r = static_cast<BlockRecorder*>(userData);
  if (fd != r->own || count == 0 || !r->failWrites) return kCtlHookNotMine;
  return kErrIoErr;
}

class OutputBlocksTest : public RuntimeTest {
 protected:
  OutputBlocksTest() { installTables = &InstallCoreBuiltinTables; }
  void SetUp() override {
    RuntimeTest::SetUp();
    recorderTable[0] = MakeBufferingHookRecord(&RecordBlock, &recorder);
    recorderTable[1] = MakeWriteHookRecord(&FailWrite, &recorder, kLineEndLF);
    ASSERT_EQ(InstallBuiltinLibrary(ctx, recorderTable), kOk);
    ResetInterpreterContext(ctx);
    functions.texts["sq"] = "function y = sq(x)\ny = x^2;\n";
    libraries.texts["units"] =
        "function m = meter::meter(v)\ns.v = v;\nm = class(s, 'meter');\nendfunction\n"
        "function r = meter::plus(a, b)\nr = a;\nendfunction\n";
  }
  BlockRecorder recorder;
  BuiltinRecord recorderTable[3] = {};
};

// Every kind of caller, with the blocks it makes on its stream when all
// goes well and when the end of a block fails (the first failure stops it).
TEST_F(OutputBlocksTest, EveryWriterOpensAndClosesItsBlocksAndPassesFailuresOn) {
  const struct {
    const char* what;
    const char* source;
    FileDescriptor fd;
    const char* blocks;
    const char* closeFailing;
  } cases[] = {
      {"display of a value", "disp([1 2 3])", 1, "1+1-", "1+1-"},
      {"display on the error stream", "disp(7, fd=2)", 2, "2+2-", "2+2-"},
      // The named display holds the value's display inside its own block.
      {"display of a named variable", "x = 5", 1, "1+1+1-1-", "1+1+1-1-"},
      {"dump to a stream", "dumpvar([1 2; 3 4])", 1, "1+1-", "1+1-"},
      {"dump to the error stream", "dumpvar('text', fd=2)", 2, "2+2-", "2+2-"},
      {"introspection listing", "info", 1, "1+1-", "1+1-"},
      {"introspection listing on a stream", "y = sq(2); inmem(fd=2)", 2, "2+2-", "2+2-"},
      {"methods of a class", "use units; methods meter", 1, "1+1-", "1+1-"},
      {"methods of no class", "methods nosuch", 1, "1+1-", "1+1-"},
      {"quadrature trace", "q = quad(@(x) x.^2, 0, 1, [], 1);", 2, "2+2-2+2-2+2-", "2+2-"},
  };
  for (const auto& c : cases) {
    // The text of the caller's stream.
    auto text = [&] { return c.fd == kStdoutDescriptor ? out : err; };
    recorder = BlockRecorder{};
    recorder.own = c.fd;
    ClearOutput();
    EXPECT_EQ(Run(c.source), kOk) << c.what << ": " << err;
    EXPECT_EQ(recorder.log, c.blocks) << c.what;
    const std::string written = text();
    const std::string firstLine = written.substr(0, written.find('\n'));
    ASSERT_FALSE(firstLine.empty()) << c.what;

    // A write inside the block fails: the block is closed all the same.
    recorder = BlockRecorder{};
    recorder.own = c.fd;
    recorder.failWrites = true;
    EXPECT_EQ(Run(c.source), kErrIoErr) << c.what;
    EXPECT_EQ(recorder.log, std::to_string(c.fd) + "+" + std::to_string(c.fd) + "-") << c.what;

    // The stream refuses the block: nothing is written and nothing closed.
    recorder = BlockRecorder{};
    recorder.own = c.fd;
    recorder.openAnswer = kErrIoErr;
    ClearOutput();
    EXPECT_EQ(Run(c.source), kErrIoErr) << c.what;
    EXPECT_EQ(recorder.log, std::to_string(c.fd) + "+") << c.what;
    EXPECT_EQ(text().find(firstLine), std::string::npos) << c.what;

    // The end of the block fails after its text went out.
    recorder = BlockRecorder{};
    recorder.own = c.fd;
    recorder.closeAnswer = kErrIoErr;
    ClearOutput();
    EXPECT_EQ(Run(c.source), kErrIoErr) << c.what;
    EXPECT_EQ(recorder.log, c.closeFailing) << c.what;
    EXPECT_EQ(text().rfind(firstLine, 0), 0u) << c.what;
  }
}

}  // namespace
}  // namespace kx::testing
