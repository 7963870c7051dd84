// The record of what a command that runs again has shown: runs replayed
// write by write, with small kept parts so that lines past them are
// compared by their digests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/host/command_output.h"

namespace kx {
namespace {

void Append(void* data, const char* bytes, int32_t count) {
  static_cast<std::string*>(data)->append(bytes, static_cast<size_t>(count));
}

// One write of a run: to descriptor 1 (s = 0) or 2 (s = 1).
struct Write {
  int s;
  std::string bytes;
};
using Run = std::vector<Write>;

// The same text in pieces of `size` bytes.
Run Pieces(const std::string& text, size_t size) {
  Run run;
  for (size_t at = 0; at < text.size(); at += size) run.push_back({0, text.substr(at, size)});
  return run;
}

struct Replayed {
  std::string out, err, notes;
  bool tooLarge = false;
};

// Every run but the last is undone; the last is kept.
Replayed Replay(const std::vector<Run>& runs, ShownRecordLimits limits) {
  Replayed r;
  CommandOutput o;
  o.limits = limits;
  o.sink[0] = &Append;
  o.sinkData[0] = &r.out;
  o.sink[1] = &Append;
  o.sinkData[1] = &r.err;
  o.noteSink = &Append;
  o.noteData = &r.notes;
  for (size_t k = 0; k < runs.size(); ++k) {
    if (k > 0) RestartCommandOutput(&o);
    for (const Write& w : runs[k]) {
      (w.s == 0 ? CommandOut : CommandErr)(&o, w.bytes.data(),
                                           static_cast<int32_t>(w.bytes.size()));
    }
  }
  EndRecordedRun(&o);
  r.tooLarge = WhyOutputKeepsFromRunningAgain(o) != nullptr;
  return r;
}

const char kNote[] = "The command ran again with more room and its output differs from here on\n";

struct ReplayCase {
  const char* name;
  size_t keptBytes;
  std::vector<Run> runs;
  std::string out;  // what the user has on descriptor 1 at the end
  bool noted;
};

// A run again shows nothing it has shown before; from the line where it
// first differs it is shown whole, on a line of its own; the note comes
// once. Rows with a small kept part compare past it by line digests.
TEST(CommandOutputRecord, ARunAgainShowsEachLineOnceAndADifferingLineWhole) {
  // Past the kept part a line longer than it is compared in pieces of its
  // size: the rows keep their lines shorter unless they show that limit.
  const std::string lines = "line one\nline two\nline three is longer\ntail\n";
  const std::string kept16 = "0123456789abcde\n";
  const std::vector<ReplayCase> cases = {
      {"the same lines past the kept bytes, in other pieces",
       24,
       {{{0, lines}}, Pieces(lines, 1), Pieces(lines, 7)},
       lines,
       false},
      {"the same unfinished line past the kept bytes, then its end",
       16,
       {{{0, kept16}, {0, "working..."}}, {{0, kept16 + "working..."}, {0, " done\n"}}},
       kept16 + "working... done\n",
       false},
      {"an unfinished line that differs, kept whole",
       1024,
       {{{0, "progress: 1"}}, {{0, "progress: 22"}}, {{0, "progress: 3"}, {0, " done\n"}}},
       "progress: 1\nprogress: 22\nprogress: 3 done\n",
       true},
      {"an unfinished line that differs, past the kept bytes",
       16,
       {{{0, kept16}, {0, "progress: 1"}},
        {{0, kept16}, {0, "progress: 22"}},
        {{0, kept16}, {0, "progress: 3"}, {0, " done\n"}}},
       kept16 + "progress: 1\nprogress: 22\nprogress: 3 done\n",
       true},
      {"a differing line whose head is kept",
       16,
       {{{0, "ab\nccccc"}, {0, "cccccccc|1|\n"}, {0, "end\n"}},
        {{0, "ab\nccccc"}, {0, "cccccccc|2|\n"}, {0, "end\n"}}},
       "ab\nccccccccccccc|1|\nend\nccccccccccccc|2|\nend\n",
       true},
      {"a differing line past the kept bytes, after lines that are the same",
       8,
       {{{0, "abcdefgh"}, {0, "same\nxx|1|\nend\n"}}, {{0, "abcdefghsame\nxx|2|\nend\n"}}},
       "abcdefghsame\nxx|1|\nend\nxx|2|\nend\n",
       true},
      {"a line longer than the kept part, matched in pieces: the rest on its own line",
       4,
       {{{0, "abcdefghij|1|\n"}}, {{0, "abcdefghij|2|\n"}}},
       "abcdefghij|1|\nij|2|\n",
       true},
      {"the kept run writes less", 1024, {{{0, "a\nb\nc"}}, {{0, "a\nb\n"}}}, "a\nb\nc\n", true},
      {"the kept run ends inside a line it holds back",
       8,
       {{{0, "01234567"}, {0, "abcdefg\n"}}, {{0, "01234567"}, {0, "abcdefg"}}},
       "01234567abcdefg\n01234567abcdefg",
       true},
  };
  for (const ReplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Replayed r = Replay(c.runs, ShownRecordLimits{c.keptBytes, 1000});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.notes, c.noted ? kNote : "");
    EXPECT_FALSE(r.tooLarge);
  }
}

// Descriptor 2 has a record of its own; an unfinished line there is
// finished before the note.
TEST(CommandOutputRecord, EachDescriptorIsComparedOnItsOwn) {
  const Replayed r = Replay({{{0, "out\n"}, {1, "warn 1"}}, {{0, "out\n"}, {1, "warn 2\n"}}},
                            ShownRecordLimits{8, 1000});
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "warn 1\nwarn 2\n");
  EXPECT_EQ(r.notes, kNote);
}

// A record that cannot hold another line digest keeps the command from
// running again, as a file written does.
TEST(CommandOutputRecord, OutputPastTheDigestsKeepsTheCommandFromRunningAgain) {
  EXPECT_FALSE(Replay({{{0, "abcd"}, {0, "\ne\n"}}}, ShownRecordLimits{4, 2}).tooLarge);
  EXPECT_TRUE(Replay({{{0, "abcd"}, {0, "\ne\nf\n"}}}, ShownRecordLimits{4, 2}).tooLarge);
}

}  // namespace
}  // namespace kx
