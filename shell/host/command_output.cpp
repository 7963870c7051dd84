// The record of what a command or handler that may run again has shown,
// and the comparison of a run again's output with it (see
// command_output.h).
#include "shell/host/command_output.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

namespace kx {

namespace {

// --- line digests -------------------------------------------------------------------------

struct DigestKey {
  uint64_t k0, k1;
};

// Drawn once per process, so that no text written to be shown can be
// made to share a digest with another.
DigestKey DrawDigestKey() {
  uint64_t words[2] = {};
  if (getrandom(words, sizeof words, 0) != static_cast<ssize_t>(sizeof words)) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    words[0] = static_cast<uint64_t>(now) ^ 0x9e3779b97f4a7c15u;
    words[1] = (static_cast<uint64_t>(::getpid()) << 32) ^ reinterpret_cast<uintptr_t>(&words);
  }
  return DigestKey{words[0], words[1]};
}

const DigestKey& ProcessDigestKey() {
  static const DigestKey key = DrawDigestKey();
  return key;
}

uint64_t RotateLeft(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

void SipRound(uint64_t v[4]) {
  v[0] += v[1];
  v[1] = RotateLeft(v[1], 13);
  v[1] ^= v[0];
  v[0] = RotateLeft(v[0], 32);
  v[2] += v[3];
  v[3] = RotateLeft(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = RotateLeft(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = RotateLeft(v[1], 17);
  v[1] ^= v[2];
  v[2] = RotateLeft(v[2], 32);
}

void AbsorbWord(LineDigest* d, uint64_t word) {
  d->v[3] ^= word;
  SipRound(d->v);
  SipRound(d->v);
  d->v[0] ^= word;
}

// The word of eight bytes, the first the lowest.
uint64_t LittleEndianWord(const char* bytes) {
  uint64_t word = 0;
  for (int k = 7; k >= 0; --k) word = (word << 8) | static_cast<unsigned char>(bytes[k]);
  return word;
}

void FeedLineDigest(LineDigest* d, const char* bytes, size_t count) {
  size_t k = 0;
  while (k < count) {
    if (d->bytes % 8 == 0 && count - k >= 8) {
      AbsorbWord(d, LittleEndianWord(bytes + k));
      d->bytes += 8;
      k += 8;
      continue;
    }
    const unsigned shift = static_cast<unsigned>(d->bytes % 8) * 8;
    d->tail |= uint64_t{static_cast<unsigned char>(bytes[k++])} << shift;
    if (++d->bytes % 8 == 0) {
      AbsorbWord(d, d->tail);
      d->tail = 0;
    }
  }
}

uint64_t LineDigestValue(LineDigest d) {
  const uint64_t last = d.tail | (d.bytes << 56);
  AbsorbWord(&d, last);
  d.v[2] ^= 0xff;
  for (int k = 0; k < 4; ++k) SipRound(d.v);
  return d.v[0] ^ d.v[1] ^ d.v[2] ^ d.v[3];
}

// --- the record -------------------------------------------------------------------------

// A line past the kept bytes ends after its line end, or as a piece once
// it holds as many bytes as are kept.
size_t PieceBytes(const CommandOutput* o) { return std::max<size_t>(o->limits.keptBytes, 1); }

// Of `count` bytes, those up to and including the first line end.
size_t UpToLineEnd(const char* bytes, size_t count) {
  const void* end = std::memchr(bytes, '\n', count);
  return end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - bytes) + 1 : count;
}

void EndShownLine(CommandOutput* o, int s) {
  ShownRecord& r = o->shown[s];
  if (r.lines.size() < o->limits.lineDigests) {
    try {
      r.lines.push_back(LineDigestValue(r.open));
    } catch (const std::bad_alloc&) {
      o->tooLarge = true;
    }
  } else {
    o->tooLarge = true;
  }
  r.open = StartedLineDigest();
}

// Bytes shown past the kept bytes join the record as line digests.
void DigestShown(CommandOutput* o, int s, const char* bytes, size_t count) {
  ShownRecord& r = o->shown[s];
  const size_t piece = PieceBytes(o);
  while (count > 0) {
    const size_t take = UpToLineEnd(bytes, std::min(count, piece - r.open.bytes));
    FeedLineDigest(&r.open, bytes, take);
    bytes += take;
    count -= take;
    if (bytes[-1] == '\n' || r.open.bytes == piece) EndShownLine(o, s);
  }
}

// Bytes shown join the kept bytes while they are whole and the write fits.
void KeepShown(CommandOutput* o, int s, const char* bytes, size_t count) {
  ShownRecord& r = o->shown[s];
  if (r.count == static_cast<int64_t>(r.kept.size()) && count <= o->limits.keptBytes &&
      r.kept.size() <= o->limits.keptBytes - count) {
    try {
      r.kept.append(bytes, count);
      return;
    } catch (const std::bad_alloc&) {
      // From here the record is kept as digests.
    }
  }
  DigestShown(o, s, bytes, count);
}

void SendToSink(CommandOutput* o, int s, const char* bytes, size_t count) {
  if (o->sink[s] != nullptr) o->sink[s](o->sinkData[s], bytes, static_cast<int32_t>(count));
  o->lastShown[s] = static_cast<unsigned char>(bytes[count - 1]);
}

void Show(CommandOutput* o, int s, const char* bytes, size_t count) {
  if (count == 0) return;
  SendToSink(o, s, bytes, count);
  KeepShown(o, s, bytes, count);
  o->shown[s].count += static_cast<int64_t>(count);
}

// Cuts the record back to its first `at` bytes, at most the kept ones.
void CutRecordInKept(CommandOutput* o, int s, size_t at) {
  ShownRecord& r = o->shown[s];
  r.kept.resize(at);
  r.lines.clear();
  r.open = StartedLineDigest();
  r.count = static_cast<int64_t>(at);
}

// Where the line holding the kept byte before `at` starts.
size_t KeptLineStart(const std::string& kept, size_t at) {
  const size_t end = at > 0 ? kept.rfind('\n', at - 1) : std::string::npos;
  return end == std::string::npos ? 0 : end + 1;
}

// --- a run again leaves the record ------------------------------------------------------

// What is on screen ends with a line end before anything is shown again
// or noted: an unfinished line is not run into. Only the stream is
// written; the record keeps the bytes the runs wrote.
void FinishShownLine(CommandOutput* o, int s) {
  if (o->lastShown[s] < 0 || o->lastShown[s] == '\n') return;
  SendToSink(o, s, "\n", 1);
}

void NoteRunDiffers(CommandOutput* o) {
  if (o->noted) return;
  o->noted = true;
  char line[128];
  const int n = std::snprintf(line, sizeof line,
                              "The %s ran again with more room and its output differs from "
                              "here on\n",
                              o->what);
  if (o->noteSink != nullptr && n > 0) {
    o->noteSink(o->noteData, line, std::min(n, static_cast<int>(sizeof line) - 1));
  }
}

void BeginDifference(CommandOutput* o, int s) {
  o->run[s].differs = true;
  FinishShownLine(o, s);
  NoteRunDiffers(o);
}

// Shows again the kept bytes of the line that holds the kept byte before
// `at`, up to `at`, whatever their length, and cuts the record back to
// them: from there the record is the run's.
void ShowKeptLineHead(CommandOutput* o, int s, size_t at) {
  const std::string& kept = o->shown[s].kept;
  const size_t start = KeptLineStart(kept, at);
  if (at > start) SendToSink(o, s, kept.data() + start, at - start);
  CutRecordInKept(o, s, at);
}

// The run again writes other bytes than the kept ones at `at`: its line
// is shown again from its start.
void LeaveKeptRecord(CommandOutput* o, int s, size_t at) {
  BeginDifference(o, s);
  ShowKeptLineHead(o, s, at);
}

void DropHeldLine(RunComparison* run) {
  run->held.clear();
  run->heldDigest = StartedLineDigest();
}

// The line the run holds back differs from the record's: the record is
// cut back to where the line starts and the line is shown whole (its
// head from the kept bytes when it starts there; a line matched in pieces
// before has lost its head, and its rest goes on a line of its own).
void LeaveDigestedRecord(CommandOutput* o, int s) {
  RunComparison& run = o->run[s];
  ShownRecord& r = o->shown[s];
  BeginDifference(o, s);
  const int64_t start = run.written - static_cast<int64_t>(run.held.size());
  if (start <= static_cast<int64_t>(r.kept.size()) && !run.headGone) {
    ShowKeptLineHead(o, s,
                     std::min(r.kept.size(), static_cast<size_t>(std::max<int64_t>(start, 0))));
  } else {
    r.lines.resize(std::min(run.line, r.lines.size()));
    r.open = StartedLineDigest();
    r.count = start;
  }
  Show(o, s, run.held.data(), run.held.size());
  DropHeldLine(&run);
}

// Decides on the held line once it can be: the same as the record's line
// (dropped: the record already shows it) or not (shown whole).
void CompareHeldLine(CommandOutput* o, int s) {
  RunComparison& run = o->run[s];
  const ShownRecord& r = o->shown[s];
  const bool ended =
      !run.held.empty() && (run.held.back() == '\n' || run.held.size() == PieceBytes(o));
  if (run.line < r.lines.size()) {
    if (!ended) return;
    if (LineDigestValue(run.heldDigest) != r.lines[run.line]) {
      LeaveDigestedRecord(o, s);
      return;
    }
    run.headGone = run.held.back() != '\n';
    ++run.line;
    DropHeldLine(&run);
    return;
  }
  // The record's last line, not ended: the run reaches the record's end
  // when it has written as much of it, the same.
  if (!ended && run.held.size() < r.open.bytes) return;
  if (!ended && run.held.size() == r.open.bytes &&
      LineDigestValue(run.heldDigest) == LineDigestValue(r.open)) {
    DropHeldLine(&run);
    return;
  }
  LeaveDigestedRecord(o, s);
}

// Compares bytes of the run past the kept bytes with the digests, holding
// back its line until it can be compared; the bytes taken (the rest go
// past the record, or the run has left it).
size_t CompareWithDigests(CommandOutput* o, int s, const char* bytes, size_t count) {
  RunComparison& run = o->run[s];
  const ShownRecord& r = o->shown[s];
  size_t taken = 0;
  while (taken < count && !run.differs) {
    if (run.held.empty() && run.written >= r.count) break;
    size_t room = PieceBytes(o) - run.held.size();
    if (run.line >= r.lines.size()) {
      room = r.open.bytes > run.held.size()
                 ? std::min<uint64_t>(room, r.open.bytes - run.held.size())
                 : 0;
    }
    if (room == 0) {
      // The record holds bytes here that no line of it accounts for.
      LeaveDigestedRecord(o, s);
      break;
    }
    const size_t take = UpToLineEnd(bytes + taken, std::min(count - taken, room));
    try {
      run.held.append(bytes + taken, take);
    } catch (const std::bad_alloc&) {
      // No room to hold the line: what is held is shown, and so is the rest.
      LeaveDigestedRecord(o, s);
      break;
    }
    FeedLineDigest(&run.heldDigest, bytes + taken, take);
    run.written += static_cast<int64_t>(take);
    taken += take;
    CompareHeldLine(o, s);
  }
  return taken;
}

// Compares bytes of the run with the kept bytes: the bytes that are the
// same; at the first that differs the run leaves the record.
size_t CompareWithKept(CommandOutput* o, int s, const char* bytes, size_t count) {
  RunComparison& run = o->run[s];
  const std::string& kept = o->shown[s].kept;
  if (run.written >= static_cast<int64_t>(kept.size())) return 0;
  const size_t at = static_cast<size_t>(run.written);
  const size_t span = std::min(count, kept.size() - at);
  const size_t same =
      static_cast<size_t>(std::mismatch(bytes, bytes + span, kept.data() + at).first - bytes);
  run.written += static_cast<int64_t>(same);
  if (same < span) LeaveKeptRecord(o, s, at + same);
  return same;
}

// What a run again writes is compared with what the runs before it have
// shown: bytes the same as those shown are not shown again; from the line
// where it first differs the run's output is shown. The overflow of a run
// that is to run again is never written (it passes the command's catches
// unshown).
void ShowOnce(CommandOutput* o, int s, const char* bytes, int32_t count) {
  RunComparison& run = o->run[s];
  size_t n = static_cast<size_t>(count);
  if (!run.differs) {
    const size_t same = CompareWithKept(o, s, bytes, n);
    bytes += same;
    n -= same;
  }
  if (!run.differs) {
    const size_t taken = CompareWithDigests(o, s, bytes, n);
    bytes += taken;
    n -= taken;
  }
  run.written += static_cast<int64_t>(n);
  Show(o, s, bytes, n);
}

// A line held back is shown now: the run reads input, or it is the last.
void ShowHeldLines(CommandOutput* o) {
  for (int s = 0; s < 2; ++s) {
    if (!o->run[s].held.empty()) LeaveDigestedRecord(o, s);
  }
}

}  // namespace

LineDigest StartedLineDigest() {
  const DigestKey& key = ProcessDigestKey();
  return LineDigest{{key.k0 ^ 0x736f6d6570736575u, key.k1 ^ 0x646f72616e646f6du,
                     key.k0 ^ 0x6c7967656e657261u, key.k1 ^ 0x7465646279746573u},
                    0,
                    0};
}

void CommandOut(void* data, const char* bytes, int32_t count) {
  ShowOnce(static_cast<CommandOutput*>(data), 0, bytes, count);
}

void CommandErr(void* data, const char* bytes, int32_t count) {
  ShowOnce(static_cast<CommandOutput*>(data), 1, bytes, count);
}

Status CommandIn(void* data, char* buffer, int32_t capacity, int32_t* delivered) {
  auto* o = static_cast<CommandOutput*>(data);
  *delivered = 0;
  if (o->in == nullptr) return kErrEof;
  o->readInput = true;
  // A prompt held back is on screen before the input is waited for.
  ShowHeldLines(o);
  return o->in(o->inData, buffer, capacity, delivered);
}

// The end test only looks: the input stays for a run again.
int CommandInEnd(void* data) {
  const auto* o = static_cast<const CommandOutput*>(data);
  if (o->in == nullptr) return 1;
  return o->inEnd != nullptr ? o->inEnd(o->inData) : -1;
}

void TakeInputThrough(ConsoleIo* io, CommandOutput* o) {
  o->in = io->in;
  o->inData = io->inData;
  o->inEnd = io->inEnd;
  io->in = &CommandIn;
  io->inData = o;
  io->inEnd = &CommandInEnd;
}

void GiveInputBack(ConsoleIo* io, const CommandOutput* o) {
  io->in = o->in;
  io->inData = o->inData;
  io->inEnd = o->inEnd;
}

void RestartCommandOutput(CommandOutput* o) {
  for (RunComparison& run : o->run) run = RunComparison{};
}

void EndRecordedRun(CommandOutput* o) {
  ShowHeldLines(o);
  // The kept run wrote less than the record holds: what it did not write
  // stays on screen, and the user is told so.
  for (int s = 0; s < 2; ++s) {
    if (!o->run[s].differs && o->run[s].written < o->shown[s].count) {
      FinishShownLine(o, s);
      NoteRunDiffers(o);
    }
  }
}

const char* WhyOutputKeepsFromRunningAgain(const CommandOutput& o) {
  if (o.readInput) return "it has read console input";
  if (o.tooLarge) return "it has shown more output than a run again can be compared with";
  return nullptr;
}

}  // namespace kx
