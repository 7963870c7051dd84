// The text readers on every kind of stream they take: regular files and
// pipes opened with fopen in binary and text mode, embedded files in text
// and base64 mode, the console's standard input and the input handler's
// stream. The same lines, with every kind of line end, go through each
// reader (fgetl, fgets, fscanf, a loop on feof, fread mixed with fgetl,
// ftell with fseek and frewind); every kind must give what the lines are,
// as a regular file does. The readers run in a public handler of a loaded
// application, where efopen reaches its files, or in its input handler;
// standard input comes from a pipe put in place of descriptor 0.
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/framework/app_menus.h"
#include "app/framework/framework_header.h"
#include "shell/host/console_host.h"
#include "tests/shell/host/console_fixture.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using testing::CapturedHost;

// The lines are 12, 3.5 and -7; `ending` follows each of them, or only the
// first two when the last line has no line end.
struct LineEnd {
  const char* name;
  const char* ending;
  bool endsLastLine;
};
const LineEnd kLineEnds[] = {{"LF", "\n", true},
                             {"CR LF", "\r\n", true},
                             {"CR", "\r", true},
                             {"no line end after the last line", "\n", false}};

std::string LinesWith(const LineEnd& e) {
  return std::string("12") + e.ending + "3.5" + e.ending + "-7" + (e.endsLastLine ? e.ending : "");
}

enum class Source { kFile, kPipe, kEmbedded, kStandardInput, kInputHandler };

// How runlines opens the stream: fopen with the mode, efopen with it, or
// descriptor 0; the input handler reads its own stream. A stream without
// controls has neither end test nor position (the input handler's: "Bad
// file ID"), and only the readers of lines apply.
struct Kind {
  const char* name;
  Source source;
  const char* mode;
  bool seekable;
  bool hasControls = true;
};
const Kind kKinds[] = {{"file, binary", Source::kFile, "r", true},
                       {"file, text mode", Source::kFile, "rt", true},
                       {"pipe, binary", Source::kPipe, "r", false},
                       {"pipe, text mode", Source::kPipe, "rt", false},
                       {"embedded text", Source::kEmbedded, "text", true},
                       {"embedded base64", Source::kEmbedded, "base64", true},
                       {"standard input", Source::kStandardInput, "stdin", false},
                       {"input handler's stream", Source::kInputHandler, "", false, false}};

// What each reader of readwith() below shows for the lines: fgets' line
// feeds as '|'; the position after the first line, or -1 and a refused
// seek (-1) on a stream that has none.
std::string Expected(const std::string& reader, const LineEnd& e, bool seekable) {
  const std::string lastEnd = e.endsLastLine ? "|" : "";
  if (reader == "fgetl" || reader == "fscanf") return "[12][3.5][-7][]";
  if (reader == "fgets") return "[12|][3.5|][-7" + lastEnd + "][]";
  if (reader == "feof") return "[12][3.5][-7]";
  if (reader == "mixed") return "[1][2][3.][5][-7" + lastEnd + "]1";
  if (!seekable) return "[12]-1[3.5]-1[-7][]";
  const size_t afterFirst = 2 + std::string(e.ending).size();
  return "[12]" + std::to_string(afterFirst) + "[3.5]0[3.5][12]";
}
const char* const kReaders[] = {"fgetl", "fgets", "fscanf", "feof", "mixed", "seek"};
bool ReadsLinesOnly(const std::string& reader) {
  return reader == "fgetl" || reader == "fgets" || reader == "fscanf";
}

const char kReaderFunctions[] = R"(function out = readwith(fd, reader)
out = '';
if strcmp(reader, 'fgetl')
  for k = 1:4
    out = [out '[' fgetl(fd) ']'];
  end
elseif strcmp(reader, 'fgets')
  for k = 1:4
    out = [out '[' strrep(fgets(fd), char(10), '|') ']'];
  end
elseif strcmp(reader, 'fscanf')
  for k = 1:4
    out = [out '[' sprintf('%g', fscanf(fd, '%f')) ']'];
  end
elseif strcmp(reader, 'feof')
  while ~feof(fd)
    out = [out '[' fgetl(fd) ']'];
  end
elseif strcmp(reader, 'mixed')
  a = fread(fd, 1, '*char'); b = fgetl(fd); c = fread(fd, 2, '*char'); d = fgetl(fd);
  e = strrep(fgets(fd), char(10), '|');
  out = sprintf('[%s][%s][%s][%s][%s]%d', a, b, c, d, e, feof(fd));
else
  l1 = fgetl(fd); p = ftell(fd); l2 = fgetl(fd); s = fseek(fd, p, 'bof'); l3 = fgetl(fd);
  frewind(fd); l4 = fgetl(fd);
  out = sprintf('[%s]%d[%s]%d[%s][%s]', l1, p, l2, s, l3, l4);
end

function out = runlines(c)
if strcmp(c{1}, 'stdin')
  fd = 0;
elseif strcmp(c{1}, 'text') || strcmp(c{1}, 'base64')
  fd = efopen(c{2}, c{1});
else
  fd = fopen(c{2}, c{1});
end
out = readwith(fd, c{3});
if fd ~= 0
  fclose(fd);
end

function showinput(fd, reader)
disp(readwith(fd, reader));
)";

std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = 0;
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    for (size_t k = 0; k < 3; ++k) {
      group = group << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0u);
    }
    for (size_t k = 0; k < 4; ++k) {
      out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

// A ZPA expression of a text that may hold line ends of any kind.
std::string ZpaText(const std::string& text) {
  std::string s = "['";
  for (char ch : text) {
    if (ch == '\n' || ch == '\r') {
      s += "', char(" + std::to_string(static_cast<int>(ch)) + "), '";
    } else {
      s += ch;
      if (ch == '\'') s += '\'';
    }
  }
  return s + "']";
}

// The application: the readers, and per line end k the embedded files "tk"
// (text; an embedded text block always ends with a line end, so there is
// none for the last kind) and "bk" (base64).
std::string Application() {
  std::string app = "title \"Lines\"\nvariables reader\nfunctions {@\n" +
                    std::string(kReaderFunctions) +
                    "@}\npublichandler \"run\" _xdata = runlines(_xdata)\n"
                    "publichandler \"use\" reader = _xdata\n"
                    "input showinput(_fd, reader)\n";
  for (size_t k = 0; k < std::size(kLineEnds); ++k) {
    const std::string data = LinesWith(kLineEnds[k]);
    if (kLineEnds[k].endsLastLine) {
      app += "embeddedfile \"t" + std::to_string(k) + "\" {@\n" + data + "@}\n";
    }
    app += "embeddedfile \"b" + std::to_string(k) + "\" {@\n" + Base64(data) + "\n@}\n";
  }
  return app;
}

// A pipe that holds the bytes and then ends: its reading end.
int PipeHolding(const std::string& bytes) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  const bool written =
      ::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(ends[1]);
  if (!written) {
    ::close(ends[0]);
    return -1;
  }
  return ends[0];
}

// Descriptor 0 reads the bytes for as long as the object lives.
class StandardInputHolding {
 public:
  explicit StandardInputHolding(const std::string& bytes) : saved_(::dup(0)) {
    const int pipe = PipeHolding(bytes);
    ok_ = saved_ >= 0 && pipe >= 0 && ::dup2(pipe, 0) == 0;
    if (pipe >= 0) ::close(pipe);
    Forget();
  }
  ~StandardInputHolding() {
    Forget();
    if (saved_ >= 0) {
      ::dup2(saved_, 0);
      ::close(saved_);
    }
  }
  StandardInputHolding(const StandardInputHolding&) = delete;
  StandardInputHolding& operator=(const StandardInputHolding&) = delete;
  bool ok() const { return ok_; }

 private:
  static void Forget() {
    __fpurge(stdin);
    std::clearerr(stdin);
  }
  int saved_;
  bool ok_ = false;
};

class LineReadersTest : public ::testing::Test {
 protected:
  CapturedHost host{size_t{16} << 20, size_t{64} << 20};
  fs::path folder;
  int32_t application = -1;

  // The input handler reads the bytes as its input text with the reader.
  std::string ReadInput(const std::string& bytes, const char* reader) {
    EXPECT_EQ(host.Run("kxcall(id, 'use', '" + std::string(reader) + "');"), kOk) << host.err;
    host.out.clear();
    const Status status = RunInputHandler(application, HostBlock(&host.host.framework.record),
                                          bytes.data(), static_cast<int32_t>(bytes.size()), -1);
    EXPECT_EQ(status, kOk) << host.err;
    EXPECT_EQ(host.err, "");
    return host.out;
  }

  void SetUp() override {
    ASSERT_EQ(host.opened, kOk);
    std::string pattern = (fs::path(::testing::TempDir()) / "kx-lines-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    for (size_t k = 0; k < std::size(kLineEnds); ++k) {
      std::ofstream(folder / ("lines" + std::to_string(k)), std::ios::binary)
          << LinesWith(kLineEnds[k]);
    }
    ASSERT_EQ(host.Run("id = kxload(" + ZpaText(Application()) + "); fprintf('%d', id);"), kOk)
        << host.err;
    application = std::stoi(host.out);
    host.host.io.in = &ReadFromStdin;
    host.host.io.inEnd = &StdinAtEnd;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // What runlines shows for one kind, line end (by index) and reader.
  std::string Read(const Kind& kind, size_t lineEnd, const char* reader) {
    const std::string bytes = LinesWith(kLineEnds[lineEnd]);
    std::string name;
    int pipe = -1;
    switch (kind.source) {
      case Source::kFile: name = (folder / ("lines" + std::to_string(lineEnd))).string(); break;
      case Source::kPipe:
        pipe = PipeHolding(bytes);
        EXPECT_GE(pipe, 0);
        name = "/dev/fd/" + std::to_string(pipe);
        break;
      case Source::kEmbedded:
        name = (kind.mode[0] == 't' ? "t" : "b") + std::to_string(lineEnd);
        break;
      case Source::kStandardInput: break;
      case Source::kInputHandler: return Shown(ReadInput(bytes, reader));
    }
    StandardInputHolding input(kind.source == Source::kStandardInput ? bytes : "");
    EXPECT_TRUE(input.ok());
    const Status status = host.Run("disp(kxcall(id, 'run', {'" + std::string(kind.mode) + "', '" +
                                   name + "', '" + reader + "'}));");
    if (pipe >= 0) ::close(pipe);
    EXPECT_EQ(status, kOk) << host.err;
    EXPECT_EQ(host.err, "");
    return Shown(host.out);
  }

  // One line shown: without its line end.
  static std::string Shown(std::string out) {
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};

TEST_F(LineReadersTest, EveryKindOfStreamGivesTheLinesWithEveryReader) {
  for (const Kind& kind : kKinds) {
    for (size_t e = 0; e < std::size(kLineEnds); ++e) {
      // An embedded text block cannot end without a line end.
      if (kind.source == Source::kEmbedded && kind.mode[0] == 't' && !kLineEnds[e].endsLastLine) {
        continue;
      }
      for (const char* reader : kReaders) {
        if (!kind.hasControls && !ReadsLinesOnly(reader)) continue;
        SCOPED_TRACE(std::string(kind.name) + ", " + kLineEnds[e].name + ", " + reader);
        EXPECT_EQ(Read(kind, e, reader), Expected(reader, kLineEnds[e], kind.seekable));
      }
    }
  }
}

}  // namespace
}  // namespace kx
