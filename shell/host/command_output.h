// The output of a command or handler that may run again after growth:
// what it has shown on each descriptor, and what a run again writes
// compared with that, so that no byte is shown twice and none is lost.
//
// The record keeps the first bytes shown whole (ShownRecordLimits::
// keptBytes); past them it keeps a keyed digest of each line. A run again
// is compared byte by byte with the kept bytes and line by line with the
// digests: past the kept bytes it holds back its line until the line has
// ended, drops it when its digest is the record's and shows it whole when
// it is not. From the line where a run again first differs it is shown,
// after a note on the host's descriptor 2 (once), on a line of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/status/status.h"
#include "engine/text/console_io.h"

namespace kx {

// How much of a descriptor's output is kept whole to be compared with
// what a run again writes; past it each line is known by its digest, and
// a line longer than this is digested in pieces of this size.
constexpr size_t kKeptOutputBytes = size_t{64} << 20;
// How many lines past the kept bytes the record keeps digests of (8 bytes
// each): a command that shows more is not run again, as one that wrote to
// a file is not.
constexpr size_t kShownLineDigests = size_t{8} << 20;

struct ShownRecordLimits {
  size_t keptBytes = kKeptOutputBytes;
  size_t lineDigests = kShownLineDigests;
};

// A keyed 64-bit digest of a line (SipHash-2-4 under a key drawn once per
// process), taken as its bytes arrive.
struct LineDigest {
  uint64_t v[4];
  uint64_t tail;   // the bytes of the word not yet absorbed
  uint64_t bytes;  // bytes taken so far
};
LineDigest StartedLineDigest();

// One descriptor's record as the user has it: the output of the run shown
// last, the earlier runs' bytes where it wrote no further.
struct ShownRecord {
  std::string kept;                       // its first bytes, whole
  std::vector<uint64_t> lines;            // past them, the digest of each ended line
  LineDigest open = StartedLineDigest();  // and of the line not ended yet
  int64_t count = 0;                      // bytes in the record
};

// One descriptor of the run under way, as it compares with the record.
struct RunComparison {
  int64_t written = 0;   // bytes the run has written
  bool differs = false;  // the run has left the record
  // The run's line past the kept bytes, held back until it has ended and
  // been compared with the record's line number `line`.
  std::string held;
  LineDigest heldDigest = StartedLineDigest();
  size_t line = 0;
  bool headGone = false;  // the held bytes go on a longer line matched in pieces
};

// What a command (or handler) has written: index 0 is descriptor 1, index
// 1 descriptor 2.
struct CommandOutput {
  ConsoleSinkFn sink[2] = {};  // the host's sinks while the command runs
  void* sinkData[2] = {};
  ConsoleSourceFn in = nullptr;
  void* inData = nullptr;
  ConsoleEndFn inEnd = nullptr;
  ShownRecordLimits limits;
  ShownRecord shown[2];
  RunComparison run[2];
  int lastShown[2] = {-1, -1};   // the last byte handed to each sink (-1 none)
  bool noted = false;            // the user has been told that a run differs
  const char* what = "command";  // for the note: "command" or "handler"
  ConsoleSinkFn noteSink = nullptr;
  void* noteData = nullptr;
  bool readInput = false;  // input was consumed: the command cannot run again
  bool tooLarge = false;   // the record ran out of room: no run again
};

// The sinks and source a command's streams go through while it runs.
void CommandOut(void* data, const char* bytes, int32_t count);
void CommandErr(void* data, const char* bytes, int32_t count);
Status CommandIn(void* data, char* buffer, int32_t capacity, int32_t* delivered);
int CommandInEnd(void* data);

// The command's source stands in for the host's, and gives it back.
void TakeInputThrough(ConsoleIo* io, CommandOutput* o);
void GiveInputBack(ConsoleIo* io, const CommandOutput* o);

// A run that is undone: the next run is compared from the start again
// (what this one held back is dropped; what it has shown stays shown).
void RestartCommandOutput(CommandOutput* o);
// The run that is kept has ended: a line it holds back is shown, and when
// it wrote less than the record holds the user is told.
void EndRecordedRun(CommandOutput* o);

// Why what the command has written keeps it from running again, or null.
const char* WhyOutputKeepsFromRunningAgain(const CommandOutput& o);

}  // namespace kx
