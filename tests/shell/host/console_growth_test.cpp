// The console host grows its block when a command overflows an area, and
// runs the command again from the state it had before it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/framework/instance_events.h"
#include "engine/machine/builtin_records.h"
#include "engine/status/status.h"
#include "shell/platform/file_library.h"
#include "tests/shell/host/console_fixture.h"

namespace kx {
namespace {

using testing::CapturedHost;

constexpr size_t kSmallBlock = 64 * 1024;
// The interpreter region is three eighths of the framework memory.
constexpr size_t kLargeBlock = 48u << 20;
constexpr size_t kGrowthLimit = 64u << 20;

const char kRecursion[] =
    "function r = depth(n)\n"
    "  if n == 0\n"
    "    r = 0;\n"
    "  else\n"
    "    r = 1 + depth(n - 1);\n"
    "  end\n"
    "endfunction\n";

std::string DeepRecursion() { return std::string(kRecursion) + "disp(depth(2000))\n"; }

// One function with many local variables.
std::string ManyVariables() {
  std::string s = "function r = many\n";
  for (int k = 0; k < 1500; ++k) s += "  v" + std::to_string(k) + " = " + std::to_string(k) + ";\n";
  s += "  r = v0 + v700 + v1499;\nendfunction\ndisp(many)\n";
  return s;
}

// The same at the command line: the top-level frame's table grows.
std::string ManyTopLevelVariables() {
  std::string s;
  for (int k = 0; k < 1000; ++k) s += "w" + std::to_string(k) + " = " + std::to_string(k) + "; ";
  return s + "\ndisp(w0 + w999)\n";
}

std::string LargeArrays() {
  return "x = zeros(1, 100000) + 1;\n"
         "y = x' * 2;\n"
         "disp(sum(x) + sum(y))\n";
}

std::string ManyFunctions() {
  std::string s;
  for (int k = 0; k < 400; ++k) {
    s += "function r = fn" + std::to_string(k) + "(x)\n  r = x + " + std::to_string(k) +
         ";\nendfunction\n";
  }
  return s + "disp(fn0(1) + fn250(1) + fn399(1))\n";
}

// Each structure interns a new field name.
std::string ManyNames() {
  return "for k = 1:3000\n"
         "  s = struct(sprintf('key%d', k), k);\n"
         "end\n"
         "disp(s.key3000)\n";
}

// The text as a ZPA expression: quotes doubled, line ends as char(10).
std::string ZpaText(const std::string& text) {
  std::string s = "['";
  for (char ch : text) {
    if (ch == '\n') {
      s += "', char(10), '";
    } else {
      s += ch;
      if (ch == '\'') s += '\'';
    }
  }
  return s + "']";
}

std::string Sizes(const std::vector<size_t>& sizes) {
  std::string s;
  for (size_t n : sizes) s += (s.empty() ? "" : " ") + std::to_string(n);
  return s;
}

struct GrowthCase {
  const char* name;
  std::string (*source)();
  std::vector<Status> overflows;  // what the text gives in the small block alone
};

TEST(ConsoleGrowth, EachAreaFilledInTurnFinishesInALargerBlock) {
  const GrowthCase cases[] = {
      {"deep recursion", &DeepRecursion, {kErrStackOverflow, kErrStackOverflowVar}},
      {"many variables", &ManyVariables, {kErrExprTooLarge, kErrCompOutOfMemory}},
      {"many command-line variables", &ManyTopLevelVariables,
       {kErrStackOverflow, kErrExprTooLarge, kErrCompOutOfMemory}},
      {"large arrays", &LargeArrays, {kErrDataOverflow, kErrDataOverflowVar}},
      {"many functions", &ManyFunctions, {kErrCodeOverflow, kErrTooManyUserFun}},
      {"many interned names", &ManyNames, {kErrCodeOverflow}},
  };
  std::string report;
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.source();

    CapturedHost reference(kLargeBlock, kLargeBlock);
    ASSERT_EQ(reference.opened, kOk);
    ASSERT_EQ(reference.Run(text), kOk) << reference.err;
    ASSERT_FALSE(reference.out.empty());

    // The small block alone cannot hold the computation.
    CapturedHost fixed(kSmallBlock, kSmallBlock);
    ASSERT_EQ(fixed.opened, kOk);
    const Status overflow = fixed.Run(text);
    EXPECT_NE(std::find(c.overflows.begin(), c.overflows.end(), overflow), c.overflows.end())
        << overflow.code() << " " << fixed.err;
    EXPECT_TRUE(fixed.host.growth.empty());

    // Growing, it gives what the large block gives, without a word about
    // the overflows on the way.
    CapturedHost grown(kSmallBlock, kGrowthLimit);
    ASSERT_EQ(grown.opened, kOk);
    ASSERT_EQ(grown.Run(text), kOk) << grown.err;
    EXPECT_EQ(grown.out, reference.out);
    EXPECT_EQ(grown.err, "");
    ASSERT_FALSE(grown.host.growth.empty());
    EXPECT_EQ(ConsoleBlockBytes(&grown.host), grown.host.growth.back());
    EXPECT_LE(ConsoleBlockBytes(&grown.host), kGrowthLimit);

    // The grown interpreter goes on working.
    ASSERT_EQ(grown.Run("disp(40 + 2)"), kOk) << grown.err;
    EXPECT_EQ(grown.out, "        42\n");

    const std::string sizes = Sizes(grown.host.growth);
    report += std::string(report.empty() ? "" : "; ") + c.name + ": 65536 " + sizes;
    std::printf("block sizes (%s): 65536 %s\n", c.name, sizes.c_str());
  }
  ::testing::Test::RecordProperty("block_sizes", report);
}

TEST(ConsoleGrowth, APartlyRunCommandRunsAgainFromItsStartAndShowsItsOutputOnce) {
  CapturedHost host(kSmallBlock, kGrowthLimit);
  ASSERT_EQ(host.opened, kOk);
  ASSERT_EQ(host.Run(std::string(kRecursion) + "x = 1;"), kOk) << host.err;
  ASSERT_EQ(host.Run("disp('before'); warning('careful'); x = x + 1; d = depth(3000); disp(x)"),
            kOk)
      << host.err;
  EXPECT_EQ(host.out, "before\n         2\n");
  EXPECT_EQ(host.err.find("careful"), host.err.rfind("careful")) << host.err;
  EXPECT_NE(host.err.find("careful"), std::string::npos);
  EXPECT_GE(host.host.growth.size(), 2u);
  ASSERT_EQ(host.Run("disp(x); disp(d)"), kOk) << host.err;
  EXPECT_EQ(host.out, "         2\n      3000\n");
}

// An overflow inside try grows the block as one outside it does; at the
// limit the catch receives it.
TEST(ConsoleGrowth, AnOverflowInsideTryGrowsTheBlockAsOneOutsideIt) {
  struct Case {
    const char* text;
    const char* output;
  };
  const Case cases[] = {
      {"try; x = zeros(1, 20000); catch e; disp(e.message); end; disp(numel(x))", "     20000\n"},
      {"disp('before'); try; d = depth(3000); catch e; disp(e.identifier); end; disp(d)",
       "before\n      3000\n"},
      {"r = 0; try; try; y = ones(1, 30000); catch; r = 1; end; catch; r = 2; end; disp([r "
       "numel(y)])",
       "         0     30000\n"},
      // A sandbox's new frame finds no descriptor room for its names.
      {"try; sandbox('q = 2; disp(q)'); catch e; disp(e.message); end", "         2\n"},
      {"try; sandbox('q = a + 1; disp(q)', struct('a', 1)); catch e; disp(e.message); end",
       "         2\n"},
      // The plot region, for a display list and for figure windows.
      {"try; plot(1:40000); disp('plotted'); catch e; disp(e.message); end", "plotted\n"},
      {"k = 0; try; while k < 100; figure; plot(1:10); k = k + 1; end; catch e; "
       "disp(e.message); end; disp(k)",
       "       100\n"},
  };
  for (const Case& c : cases) {
    CapturedHost host(kSmallBlock, kGrowthLimit);
    ASSERT_EQ(host.opened, kOk);
    ASSERT_EQ(host.Run(kRecursion), kOk) << host.err;
    EXPECT_EQ(host.Run(c.text), kOk) << c.text << "\n" << host.err;
    EXPECT_EQ(host.out, c.output) << c.text;
    EXPECT_FALSE(host.host.growth.empty()) << c.text;
  }
  CapturedHost limited(kSmallBlock, kSmallBlock);
  ASSERT_EQ(limited.opened, kOk);
  EXPECT_EQ(limited.Run("try; x = zeros(1, 20000); catch e; disp(e.identifier); end"), kOk);
  EXPECT_EQ(limited.out, "ZPA:dataOverflow\n");
}

TEST(ConsoleGrowth, AtTheLimitTheOverflowIsShownOnceAndTheHostGoesOn) {
  CapturedHost host(kSmallBlock, 2 * kSmallBlock);
  ASSERT_EQ(host.opened, kOk);
  ASSERT_EQ(host.Run(kRecursion), kOk) << host.err;
  // Which area runs out first at the limit depends on how the block's
  // regions are split there: each frame takes descriptors and data cells.
  // Either overflow is the command's error, shown once.
  const Status status = host.Run("disp('start'); depth(100000)");
  ASSERT_TRUE(status == kErrStackOverflow || status == kErrDataOverflow) << host.err;
  const bool descriptors = status == kErrStackOverflow;
  EXPECT_EQ(ErrorIdentifierOf(&host.host, status),
            descriptors ? "ZPA:stackOverflow" : "ZPA:dataOverflow");
  EXPECT_EQ(host.out, "start\n");
  const std::string message = descriptors ? "Stack overflow" : "Data stack overflow";
  ASSERT_NE(host.err.find(message), std::string::npos) << host.err;
  EXPECT_EQ(host.err.find(message), host.err.rfind(message)) << host.err;
  EXPECT_EQ(host.err.find("overflow"), host.err.rfind("overflow")) << host.err;
  // The overflow ends with the option that would have helped.
  const std::string hint =
      "The memory block is at its limit of 131072 bytes: -M SIZE starts the console with a "
      "higher one\n";
  ASSERT_GE(host.err.size(), hint.size());
  EXPECT_EQ(host.err.substr(host.err.size() - hint.size()), hint) << host.err;
  // One and a half times the 63488 bytes of the regions in a 64 KiB block,
  // then the limit.
  EXPECT_EQ(host.host.growth, (std::vector<size_t>{95232, 131072}));
  ASSERT_EQ(host.Run("disp(depth(10))"), kOk) << host.err;
  EXPECT_EQ(host.out, "        10\n");
}

TEST(ConsoleGrowth, WithoutRoomToGrowTheCommandFailsAsBefore) {
  CapturedHost host(kSmallBlock, kSmallBlock);
  ASSERT_EQ(host.opened, kOk);
  ASSERT_EQ(host.Run(kRecursion), kOk) << host.err;
  EXPECT_EQ(host.Run("depth(3000)"), kErrStackOverflow);
  EXPECT_NE(host.err.find("Stack overflow"), std::string::npos);
  EXPECT_NE(host.err.find("at its limit of 65536 bytes: -M SIZE"), std::string::npos) << host.err;
  EXPECT_TRUE(host.host.growth.empty());
}

// A file that the test makes and removes.
struct TempFile {
  std::filesystem::path path;
  explicit TempFile(const char* tag, const std::string& content = "") {
    path = std::filesystem::temp_directory_path() /
           (std::string("kx_growth_") + tag + "_" + std::to_string(::getpid()) + ".txt");
    std::ofstream(path) << content;
  }
  ~TempFile() { std::filesystem::remove(path); }
  std::string Read() const {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
};

TEST(ConsoleGrowth, FilesOpenedForReadingByAFailedRunAreClosedBeforeItRunsAgain) {
  const TempFile file("r", "41\n");
  CapturedHost host(kSmallBlock, kGrowthLimit);
  ASSERT_EQ(host.opened, kOk);
  ASSERT_EQ(host.Run(kRecursion), kOk) << host.err;
  const std::string text = "fd = fopen('" + file.path.string() +
                           "'); n = fscanf(fd, '%d'); d = depth(3000); fclose(fd); disp(n + d)";
  ASSERT_EQ(host.Run(text), kOk) << host.err;
  EXPECT_EQ(host.out, "      3041\n");
  EXPECT_FALSE(host.host.growth.empty());
  const platform::FileLibrary* files = platform::ProcessFileLibrary();
  for (const platform::OpenFile& f : files->files) EXPECT_EQ(f.handle, -1);
}

// What a failed run did to files stays done, so the command is not run
// again: its overflow is its error, with the size it would have needed.
TEST(ConsoleGrowth, ARunThatOpenedAFileForWritingIsNotRunAgain) {
  struct Case {
    const char* tag;
    const char* before;  // the file's content before the command
    const char* text;    // P stands for the file's path
    const char* after;   // the file's content after it
    const char* reason;
  };
  const Case cases[] = {
      {"append", "", "f = fopen(P, 'a'); fprintf(f, 'one line\\n'); fclose(f); x = zeros(1, 4e6);",
       "one line\n", "opened a file for writing"},
      {"counter", "7\n",
       "f = fopen(P); n = fscanf(f, '%d'); fclose(f); f = fopen(P, 'w'); "
       "fprintf(f, '%d\\n', n + 1); fclose(f); disp(n + 1); x = zeros(1, 4e6);",
       "8\n", "opened a file for writing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const TempFile file(c.tag, c.before);
    CapturedHost host(kSmallBlock, kGrowthLimit);
    ASSERT_EQ(host.opened, kOk);
    std::string text = c.text;
    const std::string quoted = "'" + file.path.string() + "'";
    for (size_t at = text.find('P'); at != std::string::npos; at = text.find('P', at)) {
      text.replace(at, 1, quoted);
      at += quoted.size();
    }
    EXPECT_EQ(host.Run(text), kErrDataOverflow);
    EXPECT_EQ(file.Read(), c.after);
    EXPECT_TRUE(host.host.growth.empty());
    EXPECT_NE(host.err.find("Data stack overflow"), std::string::npos) << host.err;
    // The first block in which the array of 32 MB finds room from the
    // start: the first one laid out for numerical work.
    EXPECT_NE(host.err.find("needs a memory block of 268435456 bytes"), std::string::npos)
        << host.err;
    EXPECT_NE(host.err.find(c.reason), std::string::npos) << host.err;
    // Started with that block, the text runs; with one step less, not.
    CapturedHost named(268435456, 0);
    ASSERT_EQ(named.opened, kOk);
    EXPECT_EQ(named.Run(text), kOk) << named.err;
    EXPECT_EQ(named.err, "");
    CapturedHost smaller(268435456 - 4096, 0);
    ASSERT_EQ(smaller.opened, kOk);
    EXPECT_EQ(smaller.Run(text), kErrDataOverflow);
  }
}

// Starting with more memory never fails where starting with less
// succeeds: a text that fills the data stack, the variables, the plot
// region and the figure windows (one of them inside try) gives the same
// output from a small block that grows, from a block at its limit and at
// the default, and no overflow shows.
TEST(ConsoleGrowth, TheSameTextGivesTheSameOutputFromEveryStart) {
  const std::string text =
      "x = [ones(1, 200000), 2]; x = [x, 3];\n"
      "try; y = zeros(1500); catch e; disp(e.message); end\n"
      "plot(1:300000);\n"
      "k = 0; while k < 200; figure; plot(1:10); k = k + 1; end\n"
      "fprintf('%d %g %d %d\\n', numel(x), sum(x), numel(y), k)";
  const std::pair<size_t, size_t> starts[] = {
      {1u << 20, kGrowthLimit}, {kGrowthLimit, kGrowthLimit}, {0, 0}};
  for (const auto& [first, limit] : starts) {
    SCOPED_TRACE(first);
    CapturedHost host(first, limit);
    ASSERT_EQ(host.opened, kOk);
    EXPECT_EQ(host.Run(text), kOk) << host.err;
    EXPECT_EQ(host.out, "200002 200005 2250000 200\n");
    EXPECT_EQ(host.err, "");
  }
}

// The same shortages inside try in an application's handlers: the
// handler runs again with more room, and its protected code succeeds
// without a word about the overflows, from a small block and from one at
// its limit. The key handler makes the value or the windows; the draw
// handler, which runs after the events that change its input, plots.
TEST(ConsoleGrowth, AShortageInsideTryInAHandlerMakesRoomToo) {
  struct Case {
    const char* keyBody;   // of the key handler, inside try; gives r
    const char* drawBody;  // of the draw handler, inside try
    const char* output;
  };
  const Case cases[] = {
      {"x = zeros(1, 300000); r = numel(x);", "", "    300000\n"},
      {"r = 200000;", "plot(1:n); disp('plotted');", "    200000\nplotted\n"},
      {"for j = 1:200; figure; plot(1:10); end; r = j;", "", "       200\n"},
  };
  const std::pair<size_t, size_t> starts[] = {{1u << 20, kGrowthLimit},
                                              {kGrowthLimit, kGrowthLimit}};
  for (const auto& [first, limit] : starts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.keyBody) + c.drawBody + " from " + std::to_string(first));
      CapturedHost host(first, limit);
      ASSERT_EQ(host.opened, kOk);
      const std::string app =
          std::string("title \"T\"\nvariables r\ninit r = 10\nfigure \"F\"\n") +
          "draw drawn(r)\nkeydown \"k\" r = made()\nkeydown \"v\" disp(r)\n" +
          "functions {@\nfunction r = made()\nr = -1;\ntry\n" + c.keyBody +
          "\ncatch e\ndisp(e.message);\nend\n\nfunction drawn(n)\nif n > 10\ntry\n" +
          c.drawBody + "\ncatch e\ndisp(e.message);\nend\nend\n@}\n";
      ASSERT_EQ(host.Run("id = kxload(" + ZpaText(app) + ");"), kOk) << host.err;
      FrameworkBlock block = HostBlock(&host.host.framework.record);
      host.out.clear();
      host.err.clear();
      EXPECT_EQ(HandleKeyDown(block, 0, 'k'), kOk) << host.err;
      const std::string keyErrors = host.err;
      ASSERT_EQ(host.Run(""), kOk) << host.err;
      EXPECT_EQ(HandleKeyDown(block, 0, 'v'), kOk) << host.err;
      EXPECT_EQ(host.out, c.output);
      for (const std::string& err : {keyErrors, host.err}) {
        EXPECT_EQ(err.find("overflow"), std::string::npos) << err;
        EXPECT_EQ(err.find("Exhausted"), std::string::npos) << err;
        EXPECT_EQ(err.find("handler"), std::string::npos) << err;
      }
    }
  }
}

// The size in "... a memory block of N bytes ..." of the errors.
size_t NamedBlockBytes(const std::string& err) {
  const std::string mark = "a memory block of ";
  const size_t at = err.find(mark);
  return at == std::string::npos ? 0 : std::stoull(err.substr(at + mark.size()));
}

// At its limit the block is split again: an array that fits beside its
// copy in the block is made; one that does not is an error followed by the
// block size and the options that start the console with it, and a
// console started so runs it.
TEST(ConsoleGrowth, AtTheLimitAnOverflowNamesTheBlockThatHoldsIt) {
  CapturedHost host(kGrowthLimit, kGrowthLimit);
  ASSERT_EQ(host.opened, kOk);
  const std::string fits = "x = zeros(1, 3e6); disp(numel(x))";
  ASSERT_EQ(host.Run(fits), kOk) << host.err;
  EXPECT_EQ(host.out, "   3000000\n");
  EXPECT_EQ(host.err, "");
  const std::string large = "y = zeros(1, 5e6); disp(numel(y))";
  EXPECT_NE(host.Run(large), kOk);
  const size_t named = NamedBlockBytes(host.err);
  ASSERT_GT(named, kGrowthLimit) << host.err;
  const std::string n = std::to_string(named);
  EXPECT_NE(host.err.find(": -m " + n + " -M " + n + " start the console with one\n"),
            std::string::npos)
      << host.err;
  CapturedHost started(named, named);
  ASSERT_EQ(started.opened, kOk);
  EXPECT_EQ(started.Run(large), kOk) << started.err;
  EXPECT_EQ(started.out, "   5000000\n");
}

// A handler that wrote a file before it overflowed is not run again; the
// block its error names holds it from the start.
TEST(ConsoleGrowth, AHandlerNotRunAgainNamesTheBlockThatHoldsIt) {
  const TempFile file("handler");
  const std::string app =
      "title \"W\"\nvariables big\ninit big = 0\nkeydown \"g\" big = made()\n"
      "functions {@\nfunction b = made()\nfd = fopen('" + file.path.string() +
      "', 'w');\nfclose(fd);\nb = zeros(1500);\n@}\n";
  CapturedHost small(1u << 20, kGrowthLimit);
  ASSERT_EQ(small.opened, kOk);
  ASSERT_EQ(small.Run("id = kxload(" + ZpaText(app) + ");"), kOk) << small.err;
  small.err.clear();
  EXPECT_NE(HandleKeyDown(HostBlock(&small.host.framework.record), 0, 'g'), kOk);
  EXPECT_NE(small.err.find("not run again in one: it has opened a file for writing"),
            std::string::npos)
      << small.err;
  const size_t named = NamedBlockBytes(small.err);
  ASSERT_GT(named, 1u << 20) << small.err;
  CapturedHost started(named, std::max(named, kGrowthLimit));
  ASSERT_EQ(started.opened, kOk);
  ASSERT_EQ(started.Run("id = kxload(" + ZpaText(app) + ");"), kOk) << started.err;
  started.err.clear();
  EXPECT_EQ(HandleKeyDown(HostBlock(&started.host.framework.record), 0, 'g'), kOk) << started.err;
  EXPECT_EQ(started.err, "");
  EXPECT_TRUE(started.host.growth.empty());
}

TEST(ConsoleGrowth, ARunThatReadConsoleInputIsNotRunAgain) {
  CapturedHost host(kSmallBlock, kGrowthLimit);
  ASSERT_EQ(host.opened, kOk);
  ASSERT_EQ(host.Run(kRecursion), kOk) << host.err;
  std::string input = "5\n";
  host.host.io.in = [](void* data, char* buffer, int32_t capacity, int32_t* delivered) {
    auto* rest = static_cast<std::string*>(data);
    *delivered = static_cast<int32_t>(std::min<size_t>(rest->size(), static_cast<size_t>(capacity)));
    std::copy_n(rest->data(), *delivered, buffer);
    rest->erase(0, static_cast<size_t>(*delivered));
    return *delivered == 0 ? kErrEof : kOk;
  };
  host.host.io.inData = &input;
  EXPECT_EQ(host.Run("n = fgetl(0); d = depth(3000);"), kErrStackOverflow);
  EXPECT_TRUE(host.host.growth.empty());
  EXPECT_NE(host.err.find("read console input"), std::string::npos) << host.err;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const char kRunAgainNote[] = "ran again with more room and its output differs from here on\n";

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The errors without the growth lines a handler's runs report.
std::string WithoutGrowthLines(const std::string& err) {
  std::string rest;
  for (const std::string& line : Lines(err)) {
    if (line.rfind("KX memory expanded to ", 0) != 0) rest += line + "\n";
  }
  return rest;
}

// A first block and its growth limit to start from.
struct BlockStart {
  const char* name;
  size_t first, limit;
};

// The starts a run again must be invisible from: a small block that grows,
// a block at its limit, and room from the start (the console's own sizes,
// with no room left to grow).
std::vector<BlockStart> EveryStart(size_t small) {
  return {{"a small block that grows", small, kGrowthLimit},
          {"a block at its limit", kGrowthLimit, kGrowthLimit},
          {"room from the start", 0, 0}};
}

// A sandbox budget that instructions use up long before the clock does:
// instructions decide, not the machine's speed.
void GiveSandboxesAnInstructionBudget(CapturedHost* host) {
  InterpreterContext* ctx = ConsoleContext(&host->host);
  ctx->sandboxInstructionBudget = 1000000;
  ctx->sandboxTimeBudgetMs = 600000;
}

// What a command or handler that lists the memory, runs a sandbox and
// then needs room wrote: from the first listing's "Used: " line to the
// end of the kept run, which is its listing ("Max: ..."), the sandbox's
// result and the last line given. The kept run's "Max: " line goes to
// *keptMax when asked for.
void ExpectKeptRun(const std::string& out, const std::string& lastLine, std::string* keptMax) {
  const std::vector<std::string> lines = Lines(out);
  ASSERT_GE(lines.size(), 4u) << out;
  EXPECT_EQ(lines.front().rfind("Used: ", 0), 0u) << out;
  EXPECT_EQ(Occurrences(out, "sandbox failed"), 0u) << out;
  const std::vector<std::string> kept(lines.end() - 3, lines.end());
  EXPECT_EQ(kept[0].rfind("Max: ", 0), 0u) << out;
  EXPECT_EQ(kept[1], "sandbox finished") << out;
  EXPECT_EQ(kept[2], lastLine) << out;
  if (keptMax != nullptr) *keptMax = kept[0];
}

// Output that a run again writes differently is compared with what was
// shown, not counted: the memory listing's size changes as the block
// grows, so each run again leaves the record at that line and shows it
// whole from there. The user is told once; the output ends with the kept
// run's.
TEST(ConsoleGrowth, OutputThatChangesBetweenRunsIsShownOnce) {
  CapturedHost host(kSmallBlock, kGrowthLimit);
  ASSERT_EQ(host.opened, kOk);
  ASSERT_EQ(host.Run(kRecursion), kOk) << host.err;
  ASSERT_EQ(host.Run("memory; d = depth(3000); disp(d)"), kOk) << host.err;
  EXPECT_GE(host.host.growth.size(), 2u);
  const std::string out = host.out;
  const std::vector<std::string> lines = Lines(out);
  const std::string err = host.err;
  ASSERT_EQ(host.Run("memory"), kOk) << host.err;
  const std::string keptMax = Lines(host.out).at(1);
  ASSERT_GE(lines.size(), 4u) << out;
  EXPECT_EQ(lines.front().rfind("Used: ", 0), 0u) << out;
  // The listing's lines as each run shows them: the used bytes may change
  // too, as a small block's frames get fewer spare slots.
  for (size_t k = 1; k + 1 < lines.size(); ++k) {
    const bool listing = lines[k].rfind("Max: ", 0) == 0 || lines[k].rfind("Used: ", 0) == 0;
    EXPECT_TRUE(listing) << out;
    if (k > 1 && lines[k].rfind("Max: ", 0) == 0) {
      EXPECT_NE(lines[k], lines[k - 1]) << out;
    }
  }
  EXPECT_EQ(lines[lines.size() - 2], keptMax) << out;
  EXPECT_EQ(lines.back(), "      3000") << out;
  EXPECT_EQ(err, std::string("The command ") + kRunAgainNote);
}

// A run again that writes less than the runs before it have shown leaves
// their lines on screen: the user is told once that the output differs.
TEST(ConsoleGrowth, ARunAgainThatWritesLessIsNoted) {
  CapturedHost host(kSmallBlock, kGrowthLimit);
  ASSERT_EQ(host.opened, kOk);
  ASSERT_EQ(host.Run(kRecursion), kOk) << host.err;
  ASSERT_EQ(host.Run("m = memory; disp('a'); if m.max < 20000, disp('small'); end; "
                     "d = depth(3000);"),
            kOk)
      << host.err;
  EXPECT_GE(host.host.growth.size(), 2u);
  EXPECT_EQ(host.out, "a\nsmall\n");
  EXPECT_EQ(host.err, std::string("The command ") + kRunAgainNote);
}

// A text that writes output that changes between runs before the
// shortage, runs a sandbox on most of its budget, then makes an array
// that needs room: the same output after the listing and the same
// variables from a small block that grows, from a block at its limit and
// from one with room from the start. Running again gives the sandbox no
// fresh budget, nor charges it what it spent in the runs before twice.
TEST(ConsoleGrowth, ARunAgainIsInvisibleFromEveryStart) {
  const std::string text =
      "memory\n"
      "try\n"
      "  sandbox('s = 0; for k = 1:2.4e5, end');\n"
      "  r = 'sandbox finished';\n"
      "catch e\n"
      "  r = ['sandbox failed: ' e.identifier];\n"
      "end\n"
      "disp(r)\n"
      "x = zeros(1, 3e6);\n"
      "disp(r)\n";
  for (const BlockStart& start : EveryStart(kSmallBlock)) {
    SCOPED_TRACE(start.name);
    CapturedHost host(start.first, start.limit);
    ASSERT_EQ(host.opened, kOk);
    GiveSandboxesAnInstructionBudget(&host);
    ASSERT_EQ(host.Run(text), kOk) << host.err;
    // Each run again that differs is shown whole from its listing's
    // second line: the output ends with the kept run's.
    std::string keptMax;
    ASSERT_NO_FATAL_FAILURE(ExpectKeptRun(host.out, "sandbox finished", &keptMax));
    if (start.first == 0) {
      EXPECT_EQ(host.err, "");
      EXPECT_TRUE(host.host.growth.empty());
    } else {
      EXPECT_TRUE(host.err.empty() || host.err == std::string("The command ") + kRunAgainNote)
          << host.err;
    }
    if (start.first < start.limit) {
      EXPECT_FALSE(host.host.growth.empty());
    }
    // The listing of the kept run is that of the block the command ends in.
    ASSERT_EQ(host.Run("fprintf('%s|%d|%d|%d\\n', r, numel(x), exist('k'), exist('s'))"), kOk)
        << host.err;
    EXPECT_EQ(host.out, "sandbox finished|3000000|0|0\n");
    ASSERT_EQ(host.Run("clear x; memory"), kOk) << host.err;
    EXPECT_EQ(Lines(host.out).at(1), keptMax);
  }
}

// The lines of a sandbox that counted to a multiple of 500 at a time until
// it ran out of processor time, its timeout, and the last line after it.
void ExpectCountsThenTimeout(const std::string& out, const std::string& last) {
  const std::vector<std::string> lines = Lines(out);
  ASSERT_GE(lines.size(), 3u) << out;
  for (size_t k = 0; k + 2 < lines.size(); ++k) {
    const std::string count = std::to_string(500 * (k + 1));
    EXPECT_EQ(lines[k], std::string(10 - count.size(), ' ') + count) << out;
  }
  EXPECT_EQ(lines[lines.size() - 2], "ZPA:timeout");
  EXPECT_EQ(lines.back(), last);
}

// A sandbox that ran out of processor time before the shortage runs out at
// the same point in each run again: the same lines, no fresh budget, and
// nothing for the user to be told.
TEST(ConsoleGrowth, ASandboxOutOfTimeRunsOutAtTheSamePointWhenRunAgain) {
  CapturedHost host(kSmallBlock, kGrowthLimit);
  ASSERT_EQ(host.opened, kOk);
  ASSERT_EQ(host.Run(kRecursion), kOk) << host.err;
  InterpreterContext* ctx = ConsoleContext(&host.host);
  ctx->sandboxInstructionBudget = INT32_MAX;
  ctx->sandboxTimeBudgetMs = 30;
  ASSERT_EQ(host.Run("try; sandbox('k = 0; while true, k = k + 1; if mod(k, 500) == 0, "
                     "disp(k), end, end'); catch e; disp(e.identifier); end; "
                     "d = depth(3000); disp(d)"),
            kOk)
      << host.err;
  EXPECT_GE(host.host.growth.size(), 2u);
  EXPECT_EQ(host.err, "") << host.out;
  ExpectCountsThenTimeout(host.out, "      3000");
}

// The same in an application's key handler: the sandbox's lines are
// shown once, it times out at the same point, and the handler finishes.
TEST(ConsoleGrowth, ASandboxOutOfTimeInAHandlerRunsOutAtTheSamePointWhenRunAgain) {
  CapturedHost host(1u << 20, kGrowthLimit);
  ASSERT_EQ(host.opened, kOk);
  InterpreterContext* ctx = ConsoleContext(&host.host);
  ctx->sandboxInstructionBudget = INT32_MAX;
  ctx->sandboxTimeBudgetMs = 30;
  const std::string app =
      "title \"T\"\nvariables r\ninit r = 0\nfigure \"F\"\nkeydown \"k\" r = made()\n"
      "functions {@\nfunction r = made()\ntry\n  sandbox('k = 0; while true, k = k + 1; "
      "if mod(k, 500) == 0, disp(k), end, end');\ncatch e\n  disp(e.identifier);\nend\n"
      "x = zeros(1, 300000);\nr = numel(x);\ndisp(r)\n@}\n";
  ASSERT_EQ(host.Run("id = kxload(" + ZpaText(app) + ");"), kOk) << host.err;
  host.out.clear();
  host.err.clear();
  EXPECT_EQ(HandleKeyDown(HostBlock(&host.host.framework.record), 0, 'k'), kOk) << host.err;
  EXPECT_NE(host.err.find("KX memory expanded to "), std::string::npos);
  EXPECT_EQ(WithoutGrowthLines(host.err), "") << host.out;
  ExpectCountsThenTimeout(host.out, "    300000");
}

// The same in an application's handler, which shares the command's output
// path: the key handler lists the memory, runs a sandbox on most of its
// budget and makes an array that needs room.
TEST(ConsoleGrowth, AHandlerRunAgainIsInvisibleFromEveryStart) {
  const std::string app =
      "title \"T\"\nvariables r\ninit r = 'none'\nfigure \"F\"\n"
      "keydown \"k\" r = made()\nkeydown \"v\" disp(r)\n"
      "functions {@\nfunction r = made()\nmemory\ntry\n"
      "  sandbox('s = 0; for k = 1:2.4e5, end');\n  r = 'sandbox finished';\n"
      "catch e\n  r = ['sandbox failed: ' e.identifier];\nend\ndisp(r)\n"
      "x = zeros(1, 300000);\ndisp(numel(x))\n@}\n";
  for (const BlockStart& start : EveryStart(1u << 20)) {
    SCOPED_TRACE(start.name);
    CapturedHost host(start.first, start.limit);
    ASSERT_EQ(host.opened, kOk);
    GiveSandboxesAnInstructionBudget(&host);
    ASSERT_EQ(host.Run("id = kxload(" + ZpaText(app) + ");"), kOk) << host.err;
    FrameworkBlock block = HostBlock(&host.host.framework.record);
    host.out.clear();
    host.err.clear();
    EXPECT_EQ(HandleKeyDown(block, 0, 'k'), kOk) << host.err;
    ASSERT_NO_FATAL_FAILURE(ExpectKeptRun(host.out, "    300000", nullptr));
    // Growth is reported between the attempts of a handler; the note is
    // given once.
    EXPECT_EQ(Occurrences(host.err, kRunAgainNote),
              Occurrences(host.err, std::string("The handler ") + kRunAgainNote));
    EXPECT_LE(Occurrences(host.err, kRunAgainNote), 1u) << host.err;
    if (start.first == 0) {
      EXPECT_EQ(host.err, "");
      EXPECT_TRUE(host.host.growth.empty());
    }
    ASSERT_EQ(host.Run(""), kOk) << host.err;
    EXPECT_EQ(HandleKeyDown(HostBlock(&host.host.framework.record), 0, 'v'), kOk) << host.err;
    EXPECT_EQ(host.out, "sandbox finished\n");
  }
}

// A sandbox inside which the command runs short of room is charged, in
// each run again, what it had spent up to the shortage once: one that
// finishes with room from the start finishes from every start, and one
// over its budget times out from every start, at the same point.
TEST(ConsoleGrowth, ASandboxShortOfRoomInsideItselfFinishesFromEveryStart) {
  struct Row {
    const char* name;
    const char* code;  // the sandbox's text
    const char* result;
  };
  const Row rows[] = {
      {"two thirds of the budget, then an array that needs room",
       "for k = 1:1.6e5, end; y = zeros(1, 3e6);", "sandbox finished"},
      {"a third, then three arrays that each need more",
       "for k = 1:8e4, end; y1 = zeros(1, 2e5); y2 = zeros(1, 6e5); y3 = zeros(1, 1.8e6);",
       "sandbox finished"},
      {"more than the budget, then the array", "for k = 1:3e5, end; y = zeros(1, 3e6);",
       "ZPA:timeout"},
  };
  for (const Row& row : rows) {
    for (const BlockStart& start : EveryStart(kSmallBlock)) {
      SCOPED_TRACE(std::string(row.name) + ", " + start.name);
      CapturedHost host(start.first, start.limit);
      ASSERT_EQ(host.opened, kOk);
      GiveSandboxesAnInstructionBudget(&host);
      ASSERT_EQ(host.Run(std::string("try\n  sandbox('") + row.code +
                         "');\n  r = 'sandbox finished';\ncatch e\n  r = e.identifier;\nend\n"
                         "disp(r)\n"),
                kOk)
          << host.err;
      EXPECT_EQ(host.out, std::string(row.result) + "\n");
      EXPECT_EQ(host.err, "");
      if (start.first < start.limit && std::string(row.result) != "ZPA:timeout") {
        EXPECT_FALSE(host.host.growth.empty());
      }
      ASSERT_EQ(host.Run("fprintf('%s|%d%d%d\\n', r, exist('y'), exist('y3'), exist('k'))"), kOk);
      EXPECT_EQ(host.out, std::string(row.result) + "|000\n");
    }
  }
}

// Whether the line is n a's and then |digits.digits| (a time in seconds).
bool IsTimedLine(const std::string& line, size_t n) {
  if (line.size() < n + 5 || line.compare(0, n, std::string(n, 'a')) != 0) return false;
  if (line[n] != '|' || line.back() != '|') return false;
  const std::string time = line.substr(n + 1, line.size() - n - 2);
  const size_t dot = time.find('.');
  return dot != std::string::npos && dot > 0 && time.size() - dot - 1 == 9 &&
         time.find_first_not_of("0123456789.") == std::string::npos;
}

// Whether text is `lines` lines of 99 x's and a line end, then tail.
bool IsLinesOfXThen(const std::string& text, size_t lines, const std::string& tail) {
  if (text.size() != lines * 100 + tail.size() ||
      text.compare(lines * 100, tail.size(), tail) != 0) {
    return false;
  }
  const std::string line = std::string(99, 'x') + "\n";
  for (size_t at = 0; at < lines * 100; at += 100) {
    if (text.compare(at, 100, line) != 0) return false;
  }
  return true;
}

// 70,000,000 bytes of output (700,000 lines of 100 bytes), more than the
// record keeps whole, then a shortage: the same bytes, once, and no note.
// Under the sanitizers each run's output costs seconds: the block at its
// limit runs the command twice; every start is tried below with a record
// that keeps less.
TEST(ConsoleGrowth, SeventyMegabytesOfOutputThenAShortageAreShownOnce) {
  CapturedHost host(kGrowthLimit, kGrowthLimit);
  ASSERT_EQ(host.opened, kOk);
  ASSERT_EQ(host.Run("line = uint8([repmat('x', 1, 99) 10]);\nblock = repmat(line, 1, 10000);\n"
                     "for k = 1:70\n  fwrite(1, block);\nend\nx = zeros(1, 3e6);\n"
                     "disp(numel(x))\n"),
            kOk)
      << host.err;
  EXPECT_EQ(host.err, "");
  EXPECT_GT(host.out.size(), kKeptOutputBytes);
  EXPECT_TRUE(IsLinesOfXThen(host.out, 700000, "   3000000\n"));
}

// The same past a record that keeps 64 KiB whole, from every start: lines
// that are the same are shown once; a line that differs (a time, 1,513
// bytes) is shown again whole, on a line of its own, the kept run's last.
TEST(ConsoleGrowth, OutputPastTheKeptBytesIsShownOnceFromEveryStart) {
  const std::string lines =
      "line = uint8([repmat('x', 1, 99) 10]);\nblock = repmat(line, 1, 100);\n"
      "for k = 1:7\n  fwrite(1, block);\nend\n";
  for (const BlockStart& start : EveryStart(kSmallBlock)) {
    SCOPED_TRACE(start.name);
    {
      CapturedHost host(start.first, start.limit);
      ASSERT_EQ(host.opened, kOk);
      host.host.outputLimits.keptBytes = 64 << 10;
      ASSERT_EQ(host.Run(lines + "x = zeros(1, 3e6);\ndisp(numel(x))\n"), kOk) << host.err;
      EXPECT_EQ(host.err, "");
      if (start.first < start.limit) {
        EXPECT_FALSE(host.host.growth.empty());
      }
      EXPECT_TRUE(IsLinesOfXThen(host.out, 700, "   3000000\n"));
    }
    CapturedHost host(start.first, start.limit);
    ASSERT_EQ(host.opened, kOk);
    host.host.outputLimits.keptBytes = 64 << 10;
    ASSERT_EQ(host.Run("tic;\n" + lines +
                       "fprintf('%s|%.9f|\\n', repmat('a', 1, 1500), toc);\n"
                       "x = zeros(1, 3e6);\ndisp('end')\n"),
              kOk)
        << host.err;
    EXPECT_LE(Occurrences(host.err, kRunAgainNote), 1u);
    ASSERT_GT(host.out.size(), 70000u);
    const std::vector<std::string> timed = Lines(host.out.substr(70000));
    ASSERT_GE(timed.size(), 2u);
    EXPECT_EQ(timed.back(), "end");
    for (size_t k = 0; k + 1 < timed.size(); ++k) EXPECT_TRUE(IsTimedLine(timed[k], 1500)) << k;
    EXPECT_TRUE(IsLinesOfXThen(host.out.substr(0, 70000), 700, ""));
  }
}

// Each run prints a time that differs from run to run before it runs
// short of room: each differing line is shown again whole and on a line of
// its own, whatever its length, and the kept run's line comes last, whole.
TEST(ConsoleGrowth, ALineThatDiffersIsShownAgainWholeOnALineOfItsOwn) {
  for (const BlockStart& start : EveryStart(kSmallBlock)) {
    SCOPED_TRACE(start.name);
    {
      CapturedHost host(start.first, start.limit);
      ASSERT_EQ(host.opened, kOk);
      ASSERT_EQ(host.Run("tic;\nfprintf('progress: %.9f', toc);\nx = zeros(1, 3e6);\n"
                         "fprintf(' done\\n');\n"),
                kOk)
          << host.err;
      const std::vector<std::string> lines = Lines(host.out);
      ASSERT_FALSE(lines.empty());
      for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("progress: ", 0), 0u) << host.out;
        EXPECT_EQ(Occurrences(line, "progress:"), 1u) << host.out;
      }
      EXPECT_EQ(Occurrences(host.out, " done"), 1u) << host.out;
      EXPECT_EQ(lines.back().substr(lines.back().size() - 5), " done") << host.out;
      EXPECT_LE(Occurrences(host.err, kRunAgainNote), 1u);
    }
    for (const size_t n : {900, 1500, 3000}) {
      SCOPED_TRACE(n);
      CapturedHost host(start.first, start.limit);
      ASSERT_EQ(host.opened, kOk);
      ASSERT_EQ(host.Run("tic;\nfprintf('%s|%.9f|\\n', repmat('a', 1, " + std::to_string(n) +
                         "), toc);\nx = zeros(1, 3e6);\ndisp('end')\n"),
                kOk)
          << host.err;
      const std::vector<std::string> lines = Lines(host.out);
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines.back(), "end");
      for (size_t k = 0; k + 1 < lines.size(); ++k) EXPECT_TRUE(IsTimedLine(lines[k], n)) << k;
      EXPECT_LE(Occurrences(host.err, kRunAgainNote), 1u);
    }
  }
}

// The same in an application's handler, with a line of 1,513 bytes.
TEST(ConsoleGrowth, AHandlersDifferingLineIsShownAgainWhole) {
  const std::string app =
      "title \"T\"\nvariables r\ninit r = 0\nfigure \"F\"\nkeydown \"k\" r = timed()\n"
      "functions {@\nfunction r = timed()\ntic;\n"
      "fprintf('%s|%.9f|\\\\n', repmat('a', 1, 1500), toc);\n"
      "x = zeros(1, 300000);\nr = numel(x);\ndisp('long end')\n@}\n";
  for (const BlockStart& start : EveryStart(1u << 20)) {
    SCOPED_TRACE(start.name);
    CapturedHost host(start.first, start.limit);
    ASSERT_EQ(host.opened, kOk);
    ASSERT_EQ(host.Run("id = kxload(" + ZpaText(app) + ");"), kOk) << host.err;
    host.out.clear();
    host.err.clear();
    EXPECT_EQ(HandleKeyDown(HostBlock(&host.host.framework.record), 0, 'k'), kOk) << host.err;
    const std::vector<std::string> lines = Lines(host.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "long end");
    for (size_t k = 0; k + 1 < lines.size(); ++k) EXPECT_TRUE(IsTimedLine(lines[k], 1500)) << k;
    EXPECT_LE(Occurrences(host.err, kRunAgainNote), 1u) << host.err;
  }
}

// Untrusted code of an application short of room inside itself: the
// handler of a sandboxed window (one stretch), and a sandbox in a script
// application, which runs again as a handler does (the shortage passes
// its catches). Each is charged what it had spent up to the shortage
// once: what finishes with room from the start finishes from every start,
// with nothing said about the overflows; a handler over its budget times
// out from every start.
TEST(ConsoleGrowth, AnApplicationShortOfRoomInUntrustedCodeFinishesFromEveryStart) {
  const auto handlerApp = [](const char* loop) {
    return "id = kxload(" +
           ZpaText(std::string("title \"T\"\nvariables r\ninit r = 0\nfigure \"F\"\n") +
                   "keydown \"k\" r = made()\nfunctions {@\nfunction r = made()\ns = 0;\n" +
                   "for i = 1:" + loop + ", s = s + i; end\nx = zeros(1, 300000);\n" +
                   "r = numel(x);\ndisp(r)\n@}\n") +
           "); kxguicmd('kx/sandbox', id);";
  };
  const std::string script =
      "try\n  sandbox('for k = 1:1.6e5, end; y = zeros(1, 300000);');\n"
      "  disp('sandbox finished')\ncatch e\n  disp(e.identifier)\nend\n";
  struct Row {
    const char* name;
    std::string command;  // loads the application
    bool keyDown;         // its key handler runs then
    const char* output;   // empty: the handler times out
  };
  const Row rows[] = {
      {"a sandboxed window's handler", handlerApp("9e4"), true, "    300000\n"},
      {"a sandboxed window's handler over its budget", handlerApp("2e5"), true, ""},
      {"a sandbox in a script application", "id = kxload(" + ZpaText(script) + ");", false,
       "sandbox finished\n"},
  };
  for (const Row& row : rows) {
    for (const BlockStart& start : EveryStart(1u << 20)) {
      SCOPED_TRACE(std::string(row.name) + ", " + start.name);
      CapturedHost host(start.first, start.limit);
      ASSERT_EQ(host.opened, kOk);
      GiveSandboxesAnInstructionBudget(&host);
      ASSERT_EQ(host.Run(row.command), kOk) << host.err;
      Status status = kOk;
      if (row.keyDown) {
        host.out.clear();
        host.err.clear();
        status = HandleKeyDown(HostBlock(&host.host.framework.record), 0, 'k');
      }
      EXPECT_EQ(host.out, row.output);
      if (*row.output == 0) {
        EXPECT_NE(host.err.find("Timeout"), std::string::npos) << host.err;
        continue;
      }
      EXPECT_EQ(status, kOk) << host.err;
      EXPECT_EQ(WithoutGrowthLines(host.err), "");
      if (start.first < start.limit) {
        EXPECT_NE(host.err.find("KX memory expanded to "), std::string::npos);
      }
    }
  }
}

// countpass() counts the runs of a command or handler: the count lies
// outside the block, where undoing a failed run does not reach it.
int gPasses = 0;
Status CountPass(InterpreterContext*, int, int, void*) {
  ++gPasses;
  return kOk;
}
const BuiltinRecord kPassTable[] = {
    TableMarker("@passes"),
    TableRecord("countpass", &CountPass, nullptr, 0, 0, 0, 0),
    TableMarker(""),
};

// A spread of 10^6 values takes three descriptor ints each, more than the
// descriptor stack of a block holds. Its count is known before it pushes
// anything: the stack takes what it lacks from the free end of the heap
// beneath it, and the command or handler runs once, at the limit as from a
// small first block that has grown to hold c (a run again for a re-split
// or a growth of the block ran it twice; steps of half the stack, seven
// times).
TEST(ConsoleGrowth, ASpreadOfManyValuesRunsOnce) {
  struct Case {
    const char* what;
    size_t first, limit;
    bool handler;  // the spread runs in a key handler, else as a command
  };
  const Case cases[] = {
      {"a command at the limit", 256u << 20, 256u << 20, false},
      {"a handler at the limit", 256u << 20, 256u << 20, true},
      {"a command from a small first block", 64u << 20, 1u << 30, false},
  };
  const std::string spread = "countpass(); t = [c{:}]; disp(numel(t)); disp(isequal(t, 1:1e6));";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedHost host(c.first, c.limit, kPassTable);
    ASSERT_EQ(host.opened, kOk);
    ASSERT_EQ(host.Run("c = num2cell(1:1e6);"), kOk) << host.err;
    const size_t grownBefore = host.host.growth.size();
    gPasses = 0;
    if (c.handler) {
      const std::string app =
          "title \"S\"\nvariables r\ninit r = 0\nkeydown \"k\" r = spread()\n"
          "functions {@\nfunction r = spread()\nc = num2cell(1:1e6);\n" +
          spread + "\nr = 1;\n@}\n";
      ASSERT_EQ(host.Run("clear c; id = kxload(" + ZpaText(app) + ");"), kOk) << host.err;
      host.out.clear();
      host.err.clear();
      EXPECT_EQ(HandleKeyDown(HostBlock(&host.host.framework.record), 0, 'k'), kOk) << host.err;
    } else {
      EXPECT_EQ(host.Run(spread), kOk) << host.err;
    }
    EXPECT_EQ(host.out, "   1000000\ntrue\n");
    EXPECT_EQ(WithoutGrowthLines(host.err), "");
    EXPECT_EQ(gPasses, 1);
    EXPECT_EQ(host.host.growth.size(), grownBefore);
  }
}

// A recursion deep enough to fill the descriptor stack of a block at its
// limit many times over: the stack's need is not known, and its room is
// taken from the others' spare in one large step, so the command or
// handler runs again once (steps of half the stack ran it seven times).
TEST(ConsoleGrowth, ADeepRecursionAtTheLimitRunsAgainOnce) {
  struct Case {
    const char* what;
    bool handler;  // the recursion runs in a key handler, else as a command
  };
  const Case cases[] = {{"a command", false}, {"a handler", true}};
  const std::string body = "countpass(); disp(depth(200000));";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedHost host(1u << 30, 1u << 30, kPassTable);
    ASSERT_EQ(host.opened, kOk);
    gPasses = 0;
    if (c.handler) {
      const std::string app =
          "title \"R\"\nvariables r\ninit r = 0\nkeydown \"k\" r = deep()\n"
          "functions {@\n" +
          std::string(kRecursion) + "function r = deep()\n" + body + "\nr = 1;\nendfunction\n@}\n";
      ASSERT_EQ(host.Run("id = kxload(" + ZpaText(app) + ");"), kOk) << host.err;
      host.out.clear();
      host.err.clear();
      gPasses = 0;
      EXPECT_EQ(HandleKeyDown(HostBlock(&host.host.framework.record), 0, 'k'), kOk) << host.err;
    } else {
      EXPECT_EQ(host.Run(std::string(kRecursion) + body), kOk) << host.err;
    }
    EXPECT_EQ(host.out, "    200000\n");
    EXPECT_EQ(WithoutGrowthLines(host.err), "");
    EXPECT_EQ(gPasses, 2);
    EXPECT_TRUE(host.host.growth.empty());
  }
}

// An array far larger than one step of the growth rule, whose size the
// data stack knew when it refused it: the block takes the rule's steps
// for it at once, each with its line and the size one run per step would
// reach, so the command runs again once for the array (and once more for
// the variables that keep it), not once per step.
TEST(ConsoleGrowth, AKnownNeedTakesTheRuleStepsAtOnce) {
  CapturedHost host(64u << 20, 1u << 30, kPassTable);
  ASSERT_EQ(host.opened, kOk);
  gPasses = 0;
  EXPECT_EQ(host.Run("countpass(); z = zeros(3000, 4000); disp(numel(z));"), kOk) << host.err;
  EXPECT_EQ(host.out, "  12000000\n");
  EXPECT_EQ(WithoutGrowthLines(host.err), "");
  EXPECT_EQ(gPasses, 3);
  // Four steps of half the block in two growths: 96, 144 and 216 MB at
  // once, then 324 MB (as one run per step reaches).
  ASSERT_EQ(host.host.growth.size(), 2u);
  EXPECT_EQ(host.host.growth.back(), size_t{339707904});
}

// A block whose limit cannot hold the spread: the command runs short at
// the limit and its overflow is its error, shown once with the size of
// block that would have held it; c is as it was and the console goes on.
TEST(ConsoleGrowth, ASpreadBeyondTheLimitFailsWithItsOverflow) {
  CapturedHost host(6u << 20, 6u << 20, kPassTable);
  ASSERT_EQ(host.opened, kOk);
  ASSERT_EQ(host.Run("c = num2cell(1:1e5);"), kOk) << host.err;
  gPasses = 0;
  const Status status = host.Run("countpass(); t = [c{:}];");
  EXPECT_EQ(status, kErrStackOverflow) << host.err;
  EXPECT_EQ(host.err,
            "Stack overflow 'horzcat'\n"
            "The command needs a memory block of 25640960 bytes: -m 25640960 -M 25640960 "
            "start the console with one\n");
  EXPECT_GE(gPasses, 1);
  EXPECT_TRUE(host.host.growth.empty());
  ASSERT_EQ(host.Run("disp(numel(c)); disp(c{end});"), kOk) << host.err;
  EXPECT_EQ(host.out, "    100000\n    100000\n");
}

// The console's own sizes: the limit is the smaller of the ceiling that
// 32-bit offsets allow and half the physical memory, and the first block
// is the whole limit unless asked otherwise.
TEST(ConsoleMemory, SizesChosenForTheConsole) {
  const ConsoleMemorySizes defaults = ChooseConsoleMemorySizes(0, 0);
  const size_t half = static_cast<size_t>(::sysconf(_SC_PHYS_PAGES)) / 2 *
                      static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_EQ(defaults.limit, std::min<size_t>(0x7FF00000, half));
  EXPECT_EQ(defaults.first, defaults.limit);
  struct Case {
    size_t first, limit, chosenFirst, chosenLimit;
  };
  const Case cases[] = {
      {16u << 20, 64u << 20, 16u << 20, 64u << 20},
      {0, 64u << 20, 64u << 20, 64u << 20},
      {1u << 30, 64u << 20, 64u << 20, 64u << 20},
      {0, size_t{4} << 30, 0x7FF00000, 0x7FF00000},
  };
  for (const Case& c : cases) {
    const ConsoleMemorySizes s = ChooseConsoleMemorySizes(c.first, c.limit);
    EXPECT_EQ(s.first, c.chosenFirst);
    EXPECT_EQ(s.limit, c.chosenLimit);
  }
}

// With the console's own sizes, arrays far beyond the old first block and
// limit are made without growing.
TEST(ConsoleMemory, TheDefaultBlockHoldsLargeArraysWithoutGrowing) {
  ConsoleHost host;
  ConsoleHostOptions options;
  options.loadExtensions = false;
  ASSERT_EQ(OpenConsoleHost(&host, options), kOk);
  std::string out;
  host.io.out = &testing::AppendToString;
  host.io.outData = &out;
  host.io.err = &testing::AppendToString;
  host.io.errData = &out;
  const std::string text = "x = zeros(1, 3e6); y = x + 1; disp(numel(y) + sum(x))";
  EXPECT_EQ(RunSourceText(&host, text.data(), text.size()), kOk) << out;
  EXPECT_EQ(out, "   3000000\n");
  EXPECT_TRUE(host.growth.empty());
  CloseConsoleHost(&host);
}

TEST(ConsoleGrowth, ARunThatWroteToAFileOpenBeforeItIsNotRunAgain) {
  const TempFile file("w");
  CapturedHost host(kSmallBlock, kGrowthLimit);
  ASSERT_EQ(host.opened, kOk);
  ASSERT_EQ(host.Run(kRecursion), kOk) << host.err;
  ASSERT_EQ(host.Run("fd = fopen('" + file.path.string() + "', 'w');"), kOk) << host.err;
  // The overflow comes after the write: running again would write twice.
  EXPECT_EQ(host.Run("fprintf(fd, 'line\\n'); d = depth(3000);"), kErrStackOverflow);
  EXPECT_NE(host.err.find("Stack overflow"), std::string::npos);
  EXPECT_NE(host.err.find("written to a file"), std::string::npos) << host.err;
  EXPECT_TRUE(host.host.growth.empty());
  ASSERT_EQ(host.Run("fclose(fd);"), kOk) << host.err;
  EXPECT_EQ(file.Read(), "line\n");
}

// File output is buffered: what a command wrote is in the file when the
// command ends, and a command that runs again for room writes its bytes
// once, whether the shortage came before its write or after it.
TEST(ConsoleGrowth, FilesWrittenThroughTheBufferGetEachByteOnce) {
  struct Case {
    const char* tag;
    const char* text;  // the second command
    Status status;
    bool runsAgain;
  };
  const Case cases[] = {
      {"before", "d = depth(3000); fprintf(fd, 'b\\n');", kOk, true},
      {"after", "fprintf(fd, 'b\\n'); d = depth(3000);", kErrStackOverflow, false},
      {"position", "p = ftell(fd); d = depth(3000); fprintf(fd, '%d\\n', p);", kOk, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const TempFile file(c.tag);
    CapturedHost host(kSmallBlock, kGrowthLimit);
    ASSERT_EQ(host.opened, kOk);
    ASSERT_EQ(host.Run(kRecursion), kOk) << host.err;
    ASSERT_EQ(host.Run("fd = fopen('" + file.path.string() + "', 'w'); fprintf(fd, '2\\n');"), kOk);
    EXPECT_EQ(file.Read(), "2\n");
    EXPECT_EQ(host.Run(c.text), c.status) << host.err;
    EXPECT_EQ(host.host.growth.empty(), !c.runsAgain);
    ASSERT_EQ(host.Run("fclose(fd);"), kOk) << host.err;
    EXPECT_EQ(file.Read(), c.tag[0] == 'p' ? "2\n2\n" : "2\nb\n");
  }
}

// The error report of a command comes after the bytes it wrote: they are in
// the file when the report's first byte reaches standard error.
TEST(ConsoleGrowth, FilesHoldWhatWasWrittenBeforeAnErrorIsReported) {
  const TempFile file("report");
  CapturedHost host(kSmallBlock, kGrowthLimit);
  ASSERT_EQ(host.opened, kOk);
  struct Seen {
    const TempFile* file;
    std::string atReport;
    bool reported = false;
  } seen{&file, {}, false};
  host.host.io.err = [](void* data, const char*, int32_t) {
    auto* s = static_cast<Seen*>(data);
    if (!s->reported) s->atReport = s->file->Read();
    s->reported = true;
  };
  host.host.io.errData = &seen;
  EXPECT_NE(host.Run("fd = fopen('" + file.path.string() +
                     "', 'w'); fprintf(fd, 'kept\\n'); error('stop here');"),
            kOk);
  EXPECT_TRUE(seen.reported);
  EXPECT_EQ(seen.atReport, "kept\n");
}

// A handler of an application loaded at the console grows the block (its
// init needs more than the first megabyte): every command after it, the
// context image of the grown host and a host restored from that image find
// the block where it now is.
TEST(ConsoleGrowth, AGrowthInsideAHandlerMovesNothingTheHostStillUses) {
  constexpr size_t kFirst = 1u << 20;
  CapturedHost host(kFirst, kGrowthLimit);
  ASSERT_EQ(host.opened, kOk);
  const std::string load =
      "id = kxload(['title \"G\"', char(10), 'variables big', char(10), "
      "'init big = ones(1, 400000)', char(10), "
      "'keydown \"s\" disp(sum(big))', char(10)]);";
  ASSERT_EQ(host.Run(load), kOk) << host.err;
  // The handler ran again after each growth: its overflows were not shown.
  EXPECT_EQ(host.err.find("in init handler"), std::string::npos) << host.err;
  EXPECT_EQ(host.err.find("overflow"), std::string::npos) << host.err;
  EXPECT_GT(ConsoleBlockBytes(&host.host), kFirst);
  EXPECT_EQ(host.Run("x = 2 * ones(1, 100000); disp(sum(x))"), kOk) << host.err;
  EXPECT_EQ(host.out, "    200000\n");
  host.out.clear();
  FrameworkBlock block = HostBlock(&host.host.framework.record);
  EXPECT_EQ(HandleKeyDown(block, 0, 's'), kOk) << host.err;
  EXPECT_EQ(host.out, "    400000\n");

  std::vector<uint8_t> image;
  ASSERT_EQ(SaveConsoleImage(&host.host, &image), kOk);
  CapturedHost restored(kFirst, kGrowthLimit);
  ASSERT_EQ(restored.opened, kOk);
  ASSERT_EQ(RestoreConsoleImage(&restored.host, image.data(), image.size()), kOk);
  EXPECT_EQ(restored.Run("disp(sum(x))"), kOk) << restored.err;
  EXPECT_EQ(restored.out, "    200000\n");
}

// Console input for a handler: one line, then the end.
struct OneLine {
  std::string line = "abc\n";
  size_t position = 0;
};

Status ReadOneLine(void* data, char* buffer, int32_t capacity, int32_t* delivered) {
  auto* source = static_cast<OneLine*>(data);
  const size_t n = std::min(source->line.size() - source->position, static_cast<size_t>(capacity));
  std::copy_n(source->line.begin() + static_cast<std::ptrdiff_t>(source->position), n, buffer);
  source->position += n;
  *delivered = static_cast<int32_t>(n);
  return n == 0 ? kErrEof : kOk;
}

// A text inside a quoted ZPA string.
std::string Quoted(std::string text) {
  for (size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2)) {
    text.insert(at, 1, '\'');
  }
  return text;
}

// A handler that overflows the block after reading console input or
// writing a file is not run again (its error names the block it would have
// needed); one that did neither runs again in a larger block, and what it
// printed is shown once.
TEST(ConsoleGrowth, AHandlerThatActedOutsideTheBlockIsNotRunAgain) {
  const TempFile file("h");
  struct Case {
    const char* what;
    std::string call;
    const char* reason;  // null: run again after growth
    const char* out;
  };
  const Case cases[] = {
      {"console input", "deal(numel(fgetl(0)), ones(1, 400000))", "it has read console input", ""},
      {"a file written", "deal(fopen('" + file.path.string() + "', 'w'), ones(1, 400000))",
       "it has opened a file for writing", ""},
      {"output", "deal(fprintf('x'), ones(1, 400000))", nullptr, "x"},
      {"nothing outside", "deal(1, ones(1, 400000))", nullptr, ""},
  };
  for (const Case& c : cases) {
    CapturedHost host(1u << 20, kGrowthLimit);
    ASSERT_EQ(host.opened, kOk);
    OneLine input;
    host.host.io.in = &ReadOneLine;
    host.host.io.inData = &input;
    const std::string load = "id = kxload(['title \"H\"', char(10), 'variables n, big', char(10), "
                             "'keydown \"k\" [n, big] = " + Quoted(c.call) + "', char(10)]);";
    ASSERT_EQ(host.Run(load), kOk) << c.what << host.err;
    host.err.clear();
    host.out.clear();
    FrameworkBlock block = HostBlock(&host.host.framework.record);
    const Status status = HandleKeyDown(block, 0, 'k');
    EXPECT_EQ(host.out, c.out) << c.what;
    if (c.reason == nullptr) {
      EXPECT_EQ(status, kOk) << c.what << host.err;
      EXPECT_GT(ConsoleBlockBytes(&host.host), 1u << 20) << c.what;
      continue;
    }
    EXPECT_NE(status, kOk) << c.what;
    EXPECT_EQ(ConsoleBlockBytes(&host.host), 1u << 20) << c.what;
    EXPECT_NE(host.err.find(std::string("was not run again in one: ") + c.reason),
              std::string::npos)
        << c.what << ": " << host.err;
  }
}

}  // namespace
}  // namespace kx
