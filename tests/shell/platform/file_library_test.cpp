// The file library on real files in a temporary folder: fopen modes, text
// and binary line ends, every precision name written, read back and sought
// in both modes, text lines with CR LF, redirection and capture, closed and
// unknown descriptors, library files and the UTF-8 conversions.
#include "shell/platform/file_library.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/machine/convert.h"
#include "engine/text/dump.h"
#include "engine/streams/fileio_builtins.h"
#include "engine/compiler/libpath.h"
#include "engine/values/push.h"
#include "engine/streams/scanf.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"
#include "engine/machine/text.h"
#include "engine/machine/vm.h"
#include "engine/machine/builtins.h"
#include "tests/engine/core/memory_stream_fixture.h"
#include "tests/engine/core/output_fixture.h"

namespace kx::platform {
namespace {

namespace fs = std::filesystem;
using kx::testing::OutputTest;
using kx::testing::TopDoubles;
using kx::testing::TopScalar;
using kx::testing::TopText;

class FileLibraryTest : public OutputTest {
 protected:
  FileLibrary library;
  fs::path folder;

  void SetUp() override {
    OutputTest::SetUp();
    ASSERT_EQ(InstallFileLibrary(ctx, &library), kOk);
    std::string pattern = (fs::temp_directory_path() / "kx-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    CloseAllFiles(&library);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  std::string PathOf(const std::string& name) { return (folder / name).string(); }
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void PushText(const std::string& text) {
    ASSERT_EQ(PushStringFromUtf8(ctx, static_cast<int32_t>(text.size()), text.data()), kOk);
  }
  void PushRow(const std::vector<double>& values) {
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, 1, static_cast<int32_t>(values.size()), &re, nullptr), kOk);
    for (size_t i = 0; i < values.size(); ++i) re[i] = values[i];
  }
  // fopen of a path; returns the descriptor (-1 included), or -2 after an
  // error, whose status goes to *status.
  double Open(const std::string& path, const char* mode = nullptr, Status* status = nullptr) {
    PushText(path);
    if (mode) PushText(mode);
    const Status s = fopen(ctx, mode ? 2 : 1, 1, &library);
    if (status) *status = s;
    if (s != 0) {
      PopValues(ctx, Depth());
      return -2;
    }
    const double fd = TopScalar(ctx);
    PopValues(ctx, 1);
    return fd;
  }
  Status Close(double fd) {
    EXPECT_EQ(PushRealScalar(ctx, fd), kOk);
    const Status status = kx::fclose(ctx, 1, 0);
    if (status != 0) PopValues(ctx, Depth());
    return status;
  }
  // fgetl of an open file: its next line, without the line end.
  std::string NextLine(double fd) {
    EXPECT_EQ(PushRealScalar(ctx, fd), kOk);
    EXPECT_EQ(ReadTextLine(ctx, 1, 1, true), kOk);
    const std::string text = TopText(ctx);
    PopValues(ctx, 1);
    return text;
  }
  // The end test of an open file.
  bool AtEnd(double fd) {
    bool end = false;
    EXPECT_EQ(StreamControl(ctx, static_cast<int>(fd), IocEof, 0, nullptr, &end), kOk);
    return end;
  }
};

TEST_F(FileLibraryTest, ModesOpenCreateAppendAndRefuse) {
  EXPECT_EQ(Open(PathOf("missing")), -1);
  EXPECT_EQ(Open(PathOf("missing"), "a"), -1);
  EXPECT_EQ(Open(""), -1);
  EXPECT_EQ(Open(folder.string()), -1);  // a folder is no file

  const double fd = Open(PathOf("f.txt"), "w");
  EXPECT_EQ(fd, kFirstLibraryDescriptor);
  EXPECT_EQ(StreamWrite(ctx, static_cast<int>(fd), "abc", 3), kOk);
  ASSERT_EQ(Close(fd), kOk);
  const double append = Open(PathOf("f.txt"), "a");
  ASSERT_GE(append, 0);
  EXPECT_EQ(StreamWrite(ctx, static_cast<int>(append), "de", 2), kOk);
  ASSERT_EQ(Close(append), kOk);
  EXPECT_EQ(ReadFile("f.txt"), "abcde");

  const double reading = Open(PathOf("f.txt"), "r");
  EXPECT_EQ(StreamWrite(ctx, static_cast<int>(reading), "x", 1), kErrIoErr);  // read only
  Status status = kOk;
  EXPECT_EQ(Open(PathOf("f.txt"), "x", &status), -2);
  EXPECT_EQ(status, kErrUnknownOpt);

  std::vector<double> open = {reading};
  while (open.size() < kFileTableEntries) open.push_back(Open(PathOf("f.txt")));
  for (double d : open) EXPECT_GE(d, 0);
  EXPECT_EQ(Open(PathOf("f.txt"), nullptr, &status), -2);
  EXPECT_EQ(status, kErrTooManyOpenFiles);
}

TEST_F(FileLibraryTest, NonAsciiNamesAreUtf8Paths) {
  const std::string name = "\xC3\xA9t\xC3\xA9-\xF0\x9F\x98\x80.txt";
  const double fd = Open(PathOf(name), "w");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Close(fd), kOk);
  EXPECT_TRUE(fs::exists(folder / fs::path(name)));
}

TEST_F(FileLibraryTest, TextModesWriteLfAndReadCrLfAsOneLineEnd) {
  const double fd = Open(PathOf("t.txt"), "wt");
  const int d = static_cast<int>(fd);
  EXPECT_EQ(StreamWrite(ctx, d, "a\rb\nc", 5), kOk);
  EXPECT_EQ(StreamWrite(ctx, d, "x\r", 2), kOk);  // CR here, LF in the next call
  EXPECT_EQ(StreamWrite(ctx, d, "\ny", 2), kOk);
  EXPECT_EQ(StreamWriteNewline(ctx, d), kOk);
  ASSERT_EQ(Close(fd), kOk);
  EXPECT_EQ(ReadFile("t.txt"), "a\nb\ncx\ny\n");

  WriteFile("dos.txt", "a\r\nb\rc\n");
  const double in = Open(PathOf("dos.txt"), "rq");
  char buffer[16];
  int32_t n = 0;
  ASSERT_EQ(StreamRead(ctx, static_cast<int>(in), buffer, 2, false, &n), kOk);
  EXPECT_EQ(std::string(buffer, n), "a\n");
  ASSERT_EQ(StreamRead(ctx, static_cast<int>(in), buffer, sizeof buffer, false, &n), kOk);
  EXPECT_EQ(std::string(buffer, n), "b\nc\n");  // the LF after the CR was dropped
  EXPECT_EQ(StreamRead(ctx, static_cast<int>(in), buffer, sizeof buffer, false, &n), kErrEof);
}

TEST_F(FileLibraryTest, ControlRequestsSeekTellAndTestTheEnd) {
  WriteFile("c.bin", "0123456789");
  const int fd = static_cast<int>(Open(PathOf("c.bin")));
  bool atEnd = true;
  EXPECT_EQ(StreamControl(ctx, fd, IocEof, 0, nullptr, &atEnd), kOk);
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(StreamControl(ctx, fd, IocSeekEnd, -3, nullptr, nullptr), kOk);
  int32_t position = 0;
  EXPECT_EQ(StreamControl(ctx, fd, IocTell, 0, &position, nullptr), kOk);
  EXPECT_EQ(position, 7);
  EXPECT_EQ(StreamControl(ctx, fd, IocBytesAvailable, 0, &position, nullptr), kOk);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(StreamControl(ctx, fd, IocSeekCurrent, 3, nullptr, nullptr), kOk);
  EXPECT_EQ(StreamControl(ctx, fd, IocEof, 0, nullptr, &atEnd), kOk);
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(StreamControl(ctx, fd, IocSeekBegin, -1, nullptr, nullptr), kErrIoErr);
  EXPECT_EQ(StreamControl(ctx, fd, IocClear, 0, nullptr, nullptr), kErrIllegal);
}

// Output is gathered and reaches the file at each point that writes it
// out; until then another reader sees nothing. Each case writes two
// pieces, takes one step, and reads the file from outside.
TEST_F(FileLibraryTest, BufferedOutputReachesTheFileAtEachFlushPoint) {
  struct Case {
    const char* name;
    const char* mode;
    std::function<Status(int)> step;
  };
  auto control = [this](int32_t request) {
    return [this, request](int fd) {
      int32_t value = 0;
      bool atEnd = false;
      return StreamControl(ctx, fd, request, 0, &value, &atEnd);
    };
  };
  const Case cases[] = {
      {"fflush", "w", control(IocFlush)},
      {"ftell", "w", control(IocTell)},
      {"feof", "w", control(IocEof)},
      {"bytes available", "w", control(IocBytesAvailable)},
      {"seek", "w", control(IocSeekCurrent)},
      {"read of the same stream", "w",
       [this](int fd) {
         char byte = 0;
         int32_t n = 0;
         const Status status = StreamRead(ctx, fd, &byte, 1, false, &n);
         return status == kErrEof ? kOk : status;
       }},
      {"fopen of another file", "w",
       [this](int) { return Open(PathOf("other"), "w") >= 0 ? kOk : kErrIoErr; }},
      {"a report on standard error", "w",
       [this](int) { return StreamWrite(ctx, kStderrDescriptor, "oops\n", -1); }},
      {"every file at the end", "w",
       [this](int) { return FlushAllFiles(&library) == 0 ? kOk : kErrIoErr; }},
      {"fclose", "w", [this](int fd) { return Close(fd); }},
      {"fclose in text mode", "wt", [this](int fd) { return Close(fd); }},
      {"fflush after a", "a", control(IocFlush)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("b.txt", "");
    const int fd = static_cast<int>(Open(PathOf("b.txt"), c.mode));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(StreamWrite(ctx, fd, "first line\n", -1), kOk);
    ASSERT_EQ(StreamWrite(ctx, fd, "second", -1), kOk);
    EXPECT_EQ(ReadFile("b.txt"), "");
    EXPECT_EQ(c.step(fd), kOk);
    EXPECT_EQ(ReadFile("b.txt"), "first line\nsecond");
    CloseAllFiles(&library);
  }
  EXPECT_EQ(console.err, std::string("oops\n"));
}

// The position counts the buffered bytes; a seek and a write in the middle
// of the file land where they should, in both modes and across the
// buffer's size (a CR LF written in two calls with the buffer full
// between them is one line end in a text mode).
TEST_F(FileLibraryTest, PositionsSeeksAndReadsBackFollowTheBufferedBytes) {
  for (const char* mode : {"w", "wt"}) {
    SCOPED_TRACE(mode);
    const int fd = static_cast<int>(Open(PathOf("p.txt"), mode));
    const std::string fill(static_cast<size_t>(kWriteBufferBytes - 1), 'a');
    ASSERT_EQ(StreamWrite(ctx, fd, fill.data(), static_cast<int32_t>(fill.size())), kOk);
    ASSERT_EQ(StreamWrite(ctx, fd, "\r", 1), kOk);
    ASSERT_EQ(StreamWrite(ctx, fd, "\nbcdef", 6), kOk);
    int32_t position = 0;
    ASSERT_EQ(StreamControl(ctx, fd, IocTell, 0, &position, nullptr), kOk);
    const bool text = mode[1] == 't';
    const int32_t size = kWriteBufferBytes + 5 + (text ? 0 : 1);
    EXPECT_EQ(position, size);
    ASSERT_EQ(StreamControl(ctx, fd, IocSeekCurrent, -4, nullptr, nullptr), kOk);
    ASSERT_EQ(StreamWrite(ctx, fd, "XY", 2), kOk);
    ASSERT_EQ(StreamControl(ctx, fd, IocSeekCurrent, -3, nullptr, nullptr), kOk);
    char back[8] = {};
    int32_t n = 0;
    ASSERT_EQ(StreamRead(ctx, fd, back, sizeof back, false, &n), kOk);
    EXPECT_EQ(std::string(back, n), "bXYef");
    ASSERT_EQ(StreamWrite(ctx, fd, "!", 1), kOk);  // at the end, after the read
    ASSERT_EQ(Close(fd), kOk);
    EXPECT_EQ(ReadFile("p.txt"), fill + (text ? "\n" : "\r\n") + "bXYef!");
  }
}

// Files refuse bytes beyond 8 while an object of this lives (the process's
// file size limit, its signal ignored, so that write answers EFBIG).
struct SmallFileLimit {
  rlimit saved{};
  void (*savedSignal)(int) = SIG_DFL;
  bool set = false;
  SmallFileLimit() {
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return;
    savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 8;
    set = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~SmallFileLimit() {
    if (set) ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);
  }
};

// A write to a file opened for reading fails at once; a write that the
// file refuses fails where the buffer is written out (fflush), and the
// file's fclose reports the loss too, also when another file's fopen
// wrote the buffer out; a pipe or device gets each write at once.
TEST_F(FileLibraryTest, AWriteThatFailsIsReportedWhereTheBufferIsWrittenOut) {
  WriteFile("r.txt", "abc");
  const int reading = static_cast<int>(Open(PathOf("r.txt")));
  EXPECT_EQ(StreamWrite(ctx, reading, "x", 1), kErrIoErr);
  ASSERT_EQ(Close(reading), kOk);
  EXPECT_EQ(ReadFile("r.txt"), "abc");
  const std::string twelve = "twelve bytes";
  {
    const SmallFileLimit limit;
    ASSERT_TRUE(limit.set);
    const int flushed = static_cast<int>(Open(PathOf("f.txt"), "w"));
    EXPECT_EQ(StreamWrite(ctx, flushed, twelve.data(), 12), kOk);
    EXPECT_EQ(StreamControl(ctx, flushed, IocFlush, 0, nullptr, nullptr), kErrIoErr);
    EXPECT_EQ(Close(flushed), kErrIoErr);  // the loss stays with the file

    const int later = static_cast<int>(Open(PathOf("l.txt"), "w"));
    EXPECT_EQ(StreamWrite(ctx, later, twelve.data(), 12), kOk);
    EXPECT_GE(Open(PathOf("other"), "w"), 0);
    EXPECT_EQ(FlushAllFiles(&library), EFBIG);
    EXPECT_EQ(Close(later), kErrIoErr);
    EXPECT_EQ(FlushAllFiles(&library), 0);
  }
  EXPECT_EQ(ReadFile("l.txt"), "twelve b");
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const int device = static_cast<int>(Open("/dev/full", "w"));
  ASSERT_GE(device, 0);
  EXPECT_EQ(StreamWrite(ctx, device, "lost", 4), kErrIoErr);
  EXPECT_EQ(Close(device), kErrIoErr);
}

// A reader at the other end of a pipe gets each write at once.
TEST_F(FileLibraryTest, APipeGetsEachWriteAtOnce) {
  const std::string fifo = PathOf("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int fd = static_cast<int>(Open(fifo, "w"));  // read and write: no wait for a reader
  ASSERT_GE(fd, 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(StreamWrite(ctx, fd, "ping\n", 5), kOk);
  char got[8] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 5);
  EXPECT_EQ(std::string(got, 5), "ping\n");
  ::close(reader);
  ASSERT_EQ(Close(fd), kOk);
}

// The end test answers from the read-ahead while it holds bytes, and asks
// the file once it is spent: the last line of a file with or without a
// final line end is the end, and a line appended by another writer after
// it is found.
TEST_F(FileLibraryTest, TheEndTestFollowsTheReadAheadAndAFileThatGrows) {
  for (const std::string last : {"two\n", "two"}) {
    SCOPED_TRACE(last);
    WriteFile("e.txt", "one\n" + last);
    const double fd = Open(PathOf("e.txt"));
    EXPECT_FALSE(AtEnd(fd));
    EXPECT_EQ(NextLine(fd), "one");
    EXPECT_FALSE(AtEnd(fd));
    EXPECT_EQ(NextLine(fd), "two");
    EXPECT_TRUE(AtEnd(fd));
    std::ofstream(PathOf("e.txt"), std::ios::binary | std::ios::app) << "three\n";
    EXPECT_FALSE(AtEnd(fd));
    EXPECT_EQ(NextLine(fd), "three");
    EXPECT_TRUE(AtEnd(fd));
    ASSERT_EQ(Close(fd), kOk);
  }
}

// Values that fit each precision's class and hold no CR byte, so that they
// pass a text mode unchanged, and their bytes as the precision orders them.
std::vector<double> ValuesFor(const PrecisionRow& row) {
  if (row.isChar) return {65, 66, 120};
  if (row.isFloat) return {1.5, -2.25, row.size == 8 ? 1e300 : 0.5};
  if (row.isUnsigned) return {1, 2, row.size == 1 ? 200.0 : 40000.0};
  return {1, -2, 100};
}

std::string BytesFor(const PrecisionRow& row, const std::vector<double>& values) {
  std::string all;
  for (double v : values) {
    uint8_t b[8] = {};
    if (row.isFloat && row.size == 8) {
      std::memcpy(b, &v, 8);
    } else if (row.isFloat) {
      const float f = static_cast<float>(v);
      std::memcpy(b, &f, 4);
    } else {
      const int64_t i = static_cast<int64_t>(v);
      std::memcpy(b, &i, row.size);
    }
    std::string s(reinterpret_cast<char*>(b), row.size);
    if (row.swap) s.assign(s.rbegin(), s.rend());
    all += s;
  }
  return all;
}

TEST_F(FileLibraryTest, EveryPrecisionIsWrittenReadBackAndSoughtInBothModes) {
  for (const char* mode : {"w", "wt"}) {
    for (const PrecisionRow* row = kPrecisionTable; row->name[0] != 0; ++row) {
      SCOPED_TRACE(std::string(mode) + " " + row->name);
      const std::vector<double> values = ValuesFor(*row);
      const double fd = Open(PathOf("p.bin"), mode);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(PushRealScalar(ctx, fd), kOk);
      PushRow(values);
      PushText(row->name);
      ASSERT_EQ(WriteBinaryData(ctx, 3, 1, BinaryWriteTarget::kStream), kOk);
      EXPECT_EQ(TopScalar(ctx), 3);
      PopValues(ctx, 1);

      // Back to the start, read everything keeping the class.
      ASSERT_EQ(PushRealScalar(ctx, fd), kOk);
      ASSERT_EQ(SeekStream(ctx, 1, 0), kOk);
      ASSERT_EQ(PushRealScalar(ctx, fd), kOk);
      ASSERT_EQ(PushRealScalar(ctx, INFINITY), kOk);
      PushText(row->name);
      ASSERT_EQ(ReadBinaryData(ctx, 3, 1, BinaryReadSource::kStream), kOk);
      EXPECT_EQ(TopDoubles(ctx), values);
      PopValues(ctx, 1);

      // The second element onwards, after a seek from the beginning.
      ASSERT_EQ(PushRealScalar(ctx, fd), kOk);
      ASSERT_EQ(PushRealScalar(ctx, row->size), kOk);
      PushText("bof");
      ASSERT_EQ(SeekStream(ctx, 3, 1), kOk);
      EXPECT_EQ(TopScalar(ctx), 0);
      PopValues(ctx, 1);
      ASSERT_EQ(PushRealScalar(ctx, fd), kOk);
      ASSERT_EQ(ftell(ctx, 1, 1), kOk);
      EXPECT_EQ(TopScalar(ctx), row->size);
      PopValues(ctx, 1);
      ASSERT_EQ(PushRealScalar(ctx, fd), kOk);
      PushRow({2});
      PushText(std::string("*") + row->name);
      ASSERT_EQ(ReadBinaryData(ctx, 3, 1, BinaryReadSource::kStream), kOk);
      if (!row->isChar) {
        ASSERT_EQ(ConvertArgToFloatClass(ctx, 0, false, nullptr), kOk);
        EXPECT_EQ(TopDoubles(ctx), (std::vector<double>{values[1], values[2]}));
      } else {
        EXPECT_EQ(TopText(ctx), "Bx");
      }
      PopValues(ctx, 1);
      ASSERT_EQ(PushRealScalar(ctx, fd), kOk);
      ASSERT_EQ(kx::feof(ctx, 1, 1), kOk);
      bool atEnd = false;
      ASSERT_EQ(GetBooleanArg(ctx, 0, &atEnd), kOk);
      EXPECT_TRUE(atEnd);
      PopValues(ctx, 1);
      ASSERT_EQ(Close(fd), kOk);

      EXPECT_EQ(ReadFile("p.bin"), BytesFor(*row, values));
      EXPECT_EQ(Depth(), 0);
    }
  }
}

TEST_F(FileLibraryTest, TextLinesOfBinaryFilesEndAtCrLfCrOrLf) {
  WriteFile("lines.txt", "ab\r\ncd\re\n1 2\r\n3");
  const double fd = Open(PathOf("lines.txt"));
  std::vector<std::string> lines;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(PushRealScalar(ctx, fd), kOk);
    ASSERT_EQ(ReadTextLine(ctx, 1, 1, k != 1), kOk);
    lines.push_back(TopText(ctx));
    PopValues(ctx, 1);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cd\n", "e"}));
  for (const std::vector<double>& expected :
       {std::vector<double>{1, 2}, std::vector<double>{3}, std::vector<double>{}}) {
    ASSERT_EQ(PushRealScalar(ctx, fd), kOk);
    PushText("%d");
    ASSERT_EQ(kx::fscanf(ctx, 2, 1), kOk);
    EXPECT_EQ(TopDoubles(ctx), expected);
    PopValues(ctx, 1);
  }
}

// A CR LF split by the read-ahead, its CR the last byte of one block and
// its LF the first byte of the next, is one line end: the position and the
// end test come after the LF, in binary and in text mode.
TEST_F(FileLibraryTest, ACrLfSplitByTheReadAheadIsOneLineEnd) {
  const int32_t before = kReadAheadBytes - 3;
  WriteFile("split.txt", std::string(static_cast<size_t>(before), 'a') + "bc\r\nd\r\n");
  for (const char* mode : {"r", "rt"}) {
    SCOPED_TRACE(mode);
    const double fd = Open(PathOf("split.txt"), mode);
    std::vector<char> front(static_cast<size_t>(before));
    int32_t n = 0;
    ASSERT_EQ(StreamRead(ctx, static_cast<int>(fd), front.data(), before, false, &n), kOk);
    ASSERT_EQ(n, before);
    EXPECT_EQ(NextLine(fd), "bc");
    int32_t position = 0;
    EXPECT_EQ(StreamControl(ctx, static_cast<int>(fd), IocTell, 0, &position, nullptr), kOk);
    EXPECT_EQ(position, kReadAheadBytes + 1);
    EXPECT_FALSE(AtEnd(fd));
    EXPECT_EQ(NextLine(fd), "d");
    EXPECT_TRUE(AtEnd(fd));
    ASSERT_EQ(Close(fd), kOk);
  }
}

// A line of 1 MB, read through a hook that counts the reads: the library
// reads ahead in blocks, and the break key ends the line's read.
struct CountingReader {
  FileLibrary* library = nullptr;
  int64_t reads = 0;
  BuiltinRecord table[2] = {};

  static Status Read(InterpreterContext* ctx, FileDescriptor fd, char* buffer, int32_t capacity,
                     int32_t* delivered, void* userData) {
    auto* counter = static_cast<CountingReader*>(userData);
    ++counter->reads;
    return FileReadHook(ctx, fd, buffer, capacity, delivered, counter->library);
  }
};

TEST(FileLibraryLongLines, ALineIsReadInBlocksAndStopsForTheBreakKey) {
  kx::testing::ContextBlock cb(size_t{64} << 20);
  ASSERT_EQ(cb.status, kOk);
  InterpreterContext* ctx = cb.ctx;
  FileLibrary library;
  ASSERT_EQ(InstallFileLibrary(ctx, &library), kOk);
  CountingReader counter;
  counter.library = &library;
  counter.table[0] = MakeReadHookRecord(&CountingReader::Read, &counter, false);
  ASSERT_EQ(InstallBuiltinLibrary(ctx, counter.table), kOk);
  std::string pattern = (fs::temp_directory_path() / "kx-line-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path path = fs::path(pattern) / "line.txt";
  constexpr int32_t kLine = 1000000;
  std::ofstream(path, std::ios::binary) << std::string(kLine, 'a') << "\nsecond\n";

  auto open = [&] {
    const std::string name = path.string();
    EXPECT_EQ(PushStringFromUtf8(ctx, static_cast<int32_t>(name.size()), name.data()), kOk);
    EXPECT_EQ(fopen(ctx, 1, 1, &library), kOk);
    return TopScalar(ctx);  // stays as fgetl's argument
  };
  open();
  ASSERT_EQ(ReadTextLine(ctx, 1, 1, true), kOk);
  const std::u16string line = kx::testing::TopUnits(ctx);
  EXPECT_EQ(line.size(), size_t{kLine});
  EXPECT_TRUE(line == std::u16string(kLine, u'a'));
  PopValues(ctx, 1);
  ASSERT_EQ(PushRealScalar(ctx, library.base), kOk);
  ASSERT_EQ(ReadTextLine(ctx, 1, 1, true), kOk);
  EXPECT_EQ(TopText(ctx), "second");
  PopValues(ctx, 1);
  EXPECT_LT(counter.reads, 300);

  open();
  ctx->breakCheck = &BreakFlagCheck;
  RaiseBreakFlag();
  EXPECT_EQ(ReadTextLine(ctx, 1, 1, true), kCtlHalted);
  ctx->breakCheck = nullptr;
  CloseAllFiles(&library);
  fs::remove_all(pattern);
}

TEST_F(FileLibraryTest, RedirectionAndCaptureReachFiles) {
  const double fd = Open(PathOf("out.txt"), "w");
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(PushRealScalar(ctx, fd), kOk);
  ASSERT_EQ(redirect(ctx, 2, 0), kOk);
  EXPECT_EQ(StreamWrite(ctx, 1, "hello ", -1), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(PushRealScalar(ctx, fd), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(redirect(ctx, 3, 0), kOk);  // copy mode: to 1 and then to the file
  EXPECT_EQ(StreamWrite(ctx, 1, "both", -1), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(redirect(ctx, 2, 0), kOk);

  // dumpvar on the file's descriptor.
  ASSERT_EQ(PushRealScalar(ctx, fd), kOk);
  PushText("m");
  PushRow({1, 2});
  ASSERT_EQ(dumpvar(ctx, 3, 0, nullptr), kOk);
  ASSERT_EQ(Close(fd), kOk);
  EXPECT_EQ(ReadFile("out.txt"), "hello bothm = [1,2];\n");
  EXPECT_EQ(console.out, "both");

  char captured[32] = {};
  int32_t used = 0;
  ctx->capture = CaptureBuffer{captured, sizeof captured, &used};
  PushRow({3, 4});
  ASSERT_EQ(
      DumpValue(DumpRequest{ctx, 0, nullptr, kCaptureDescriptor, -1, 1, 15}, nullptr, nullptr),
      kOk);
  EXPECT_EQ(std::string(captured, used), "[3,4]");
}

TEST_F(FileLibraryTest, ClosedAndUnknownDescriptorsAreBadFileIds) {
  WriteFile("c.txt", "abc\n");
  const double fd = Open(PathOf("c.txt"));
  ASSERT_EQ(Close(fd), kOk);
  for (double d : {fd, 5000.0, 1023.0}) {
    SCOPED_TRACE(d);
    ASSERT_EQ(PushRealScalar(ctx, d), kOk);
    EXPECT_EQ(ReadBinaryData(ctx, 1, 1, BinaryReadSource::kStream), kErrBadFileID);
    PopValues(ctx, Depth());
    ASSERT_EQ(PushRealScalar(ctx, d), kOk);
    PushRow({1});
    EXPECT_EQ(WriteBinaryData(ctx, 2, 1, BinaryWriteTarget::kStream), kErrBadFileID);
    PopValues(ctx, Depth());
    ASSERT_EQ(PushRealScalar(ctx, d), kOk);
    EXPECT_EQ(ReadTextLine(ctx, 1, 1, true), kErrBadFileID);
    PopValues(ctx, Depth());
    ASSERT_EQ(PushRealScalar(ctx, d), kOk);
    EXPECT_EQ(kx::ftell(ctx, 1, 1), kErrBadFileID);
    PopValues(ctx, Depth());
    ASSERT_EQ(PushRealScalar(ctx, d), kOk);
    EXPECT_EQ(kx::feof(ctx, 1, 1), kErrBadFileID);
    PopValues(ctx, Depth());
    EXPECT_EQ(Close(d), kErrBadFileID);
  }
  PushText("all");
  EXPECT_EQ(kx::fclose(ctx, 1, 0), kOk);

  // Before its first fopen the library claims no descriptor at all.
  FileLibrary fresh;
  char byte = 0;
  int32_t n = 0;
  EXPECT_EQ(FileReadHook(ctx, 1024, &byte, 1, &n, &fresh), kCtlHookNotMine);
  EXPECT_EQ(FileCloseHook(ctx, kAllDescriptors, &fresh), kCtlHookNotMine);
}

TEST_F(FileLibraryTest, LibraryFilesAreReadFromAnOffsetAndReportTheirLength) {
  WriteFile("lib.zpl", "function f\nend\n");
  WriteFile("empty.zpl", "");
  char buffer[64] = {};
  int32_t length = -1;
  EXPECT_EQ(ReadLibraryCallback(PathOf("lib.zpl").c_str(), 0, buffer, sizeof buffer, &length, 0),
            kOk);
  EXPECT_EQ(std::string(buffer, length), "function f\nend\n");
  EXPECT_EQ(ReadLibraryCallback(PathOf("lib.zpl").c_str(), 0, buffer, sizeof buffer, &length, 9),
            kOk);
  EXPECT_EQ(std::string(buffer, length), "f\nend\n");
  EXPECT_EQ(ReadLibraryCallback(PathOf("lib.zpl").c_str(), 0, buffer, 4, &length, 0),
            kErrDataOverflow);
  EXPECT_EQ(length, 15);
  EXPECT_EQ(ReadLibraryCallback(PathOf("lib.zpl").c_str(), 0, nullptr, 0, &length, 0), kOk);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(ReadLibraryCallback(PathOf("empty.zpl").c_str(), 0, buffer, 64, &length, 0),
            kErrFileNotFound);
  EXPECT_EQ(ReadLibraryCallback(PathOf("none.zpl").c_str(), 0, buffer, 64, &length, 0),
            kErrFileNotFound);
  EXPECT_EQ(ReadLibraryCallback("https://example.org/lib.zpl", 1, buffer, 64, &length, 0),
            kErrFileNotFound);

  // Through the table's "+readlib" record, from the folder of the origin.
  const BuiltinRecord& reader = library.table[7];
  ASSERT_STREQ(reader.name, "+readlib");
  const auto read = reinterpret_cast<decltype(&ReadLibraryFromPath)>(
      reinterpret_cast<void (*)()>(reader.handler.function));
  const std::string origin = PathOf("app.kx");
  SourceReadResult result{.restricted = true};
  ASSERT_EQ(read(ctx,
                 {.name = "lib",
                  .extension = "zpl",
                  .originHint = origin.c_str(),
                  .buffer = buffer,
                  .size = sizeof buffer},
                 &result, reader.userData),
            kOk);
  EXPECT_EQ(std::string(buffer, result.length), "function f\nend\n");
  EXPECT_FALSE(result.restricted);
}

TEST_F(FileLibraryTest, TextConversionsKeepCharactersOutsideTheBasicPlane) {
  EXPECT_EQ(Utf8ToCString("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(CStringToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToCString("a\xC3\xA9\xE2\x82\xAC"), u"a\u00e9\u20ac");
  EXPECT_EQ(Utf8ToCString("a\xFF"
                          "b\xC3",
                          4),
            u"ab");  // bad and cut bytes are dropped
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  EXPECT_EQ(CStringToUtf8(lone), "x\xEF\xBF\xBDy");
  EXPECT_EQ(Utf8LengthOfCString(u"a\u00e9\u20ac\U0001F600", -1), 10);
  const char16_t withNul[] = {u'a', 0, u'b'};
  EXPECT_EQ(CStringToUtf8(withNul, 3), std::string("a\0b", 3));
  char small[3];
  EXPECT_EQ(EncodeCStringAsUtf8(u"ab\u20ac", -1, small, sizeof small), 5);
  EXPECT_EQ(std::string(small, 2), "ab");  // only whole characters are written
}

}  // namespace
}  // namespace kx::platform
