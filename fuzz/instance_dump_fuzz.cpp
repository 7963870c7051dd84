// libFuzzer target over RestoreInstanceDump into a fresh framework memory
// with the installed builtin tables' checksum.
//
// The first input byte chooses how the rest is read. Even: the bytes are a
// dump stream as they stand (header, extension list, context image and
// the framework parts, with their block framing and zlib). Odd: the rest
// is a list of edits to the dump of the fixture application (see
// instance_dump_fixture.h), made on the uncompressed framework parts,
// which are then framed again, so that every check behind the block
// framing is reached. Bits 1-2 of the first byte choose the paint size.
//
// An edit is: one byte, bits 0-1 the kind (0 overwrite, 1 insert, 2 erase,
// 3 overwrite and make the header's size word of the part agree with its
// new length), bits 3-5 the part (0 header, 1 display-list heap, 2 window
// records, 3 record stream, 4 name table, 5 store tables, 6 store heap,
// 7 extension list); a 24-bit offset into the part (modulo its length + 1);
// a byte count n; then n bytes (erase uses only n).
//
// After a restore the memory is used as the runtime would use it: every
// window is laid out, drawn by its handlers and painted once through the
// recording table; then the memory is dumped again (unless a handler was
// left suspended inside a run), and that dump must restore into another
// fresh memory. Handlers run against a budget of
// interpreter polls, so that no input runs for long.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/framework/framework_header.h"
#include "app/framework/instance_dump.h"
#include "app/framework/window_drawing.h"
#include "app/framework/window_records.h"
#include "engine/machine_tables/dump_blocks.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "fuzz/instance_dump_fixture.h"
#include "graphics/figure/subplot_layout.h"
#include "graphics/render/recording_table.h"
#include "graphics/render/renderer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kx::fuzzing::FuzzFramework;

using kx::fuzzing::DumpParts;
using kx::fuzzing::FrameParts;
using kx::fuzzing::kListPart;
using kx::fuzzing::kPartCount;
using kx::fuzzing::SplitFixtureDump;

constexpr int kPollBudget = 400;
constexpr size_t kMaxPartBytes = 1 << 20;

int gPolls = 0;

bool BudgetSpent(void*) { return ++gPolls > kPollBudget; }

void LimitInterpreterRuns(FuzzFramework* fm) {
  gPolls = 0;
  kx::InterpreterContext* ctx = kx::HostContext(&fm->host);
  ctx->breakCheck = &BudgetSpent;
  ctx->breakCheckArg = nullptr;
  fm->host.record.breakTest = nullptr;
}

// The byte offset of the header word that gives part k's size, and its
// unit in bytes (0: none). The edits work on the header's raw bytes.
void SizeWordOf(int k, int* offset, int* unit) {
  static const int kOffsets[kPartCount] = {0,
                                           kx::kDhHeapBytes.offset,
                                           kx::kDhWindowCount.offset,
                                           kx::kDhRecordWords.offset,
                                           kx::kDhNameTableBytes.offset,
                                           kx::kDhStoreTableBytes.offset,
                                           kx::kDhStoreHeapUnits.offset,
                                           0};
  static const int kUnits[kPartCount] = {0, 1, kx::kWindowRecordBytes, 4, 1, 1, 8, 1};
  *offset = kOffsets[k];
  *unit = kUnits[k];
}

// Applies the edits of the input to the parts.
void ApplyEdits(const uint8_t* data, size_t size, DumpParts* d) {
  size_t at = 0;
  while (at + 5 <= size) {
    const uint8_t op = data[at];
    const int k = (op >> 3) & 7;
    const size_t offset = data[at + 1] | size_t{data[at + 2]} << 8 | size_t{data[at + 3]} << 16;
    size_t n = data[at + 4];
    at += 5;
    Bytes& part = d->part[k];
    const size_t where = offset % (part.size() + 1);
    const int kind = op & 3;
    if (kind == 2) {
      part.erase(part.begin() + static_cast<std::ptrdiff_t>(where),
                 part.begin() + static_cast<std::ptrdiff_t>(std::min(part.size(), where + n)));
      continue;
    }
    if (n > size - at) n = size - at;
    const uint8_t* bytes = data + at;
    at += n;
    if (kind == 1 && part.size() + n <= kMaxPartBytes) {
      part.insert(part.begin() + static_cast<std::ptrdiff_t>(where), bytes, bytes + n);
      continue;
    }
    const size_t fit = std::min(n, part.size() - where);
    if (fit > 0) std::memcpy(part.data() + where, bytes, fit);
    if (kind != 3) continue;
    int word = 0, unit = 0;
    SizeWordOf(k, &word, &unit);
    if (unit == 0 || k == kListPart) continue;
    part.resize(part.size() / static_cast<size_t>(unit) * static_cast<size_t>(unit));
    kx::StoreI32(d->part[0].data() + word, static_cast<int32_t>(part.size() / static_cast<size_t>(unit)));
  }
}

// Extension names load when they are short and plain; others fail as a
// missing library does.
kx::Status LoadNamedExtension(kx::InterpreterContext*, const char* name, void*) {
  const size_t n = std::strlen(name);
  if (n == 0 || n > 16) return kx::kErrExt;
  for (size_t i = 0; i < n; ++i) {
    if (!(name[i] >= 'a' && name[i] <= 'z')) return kx::kErrExt;
  }
  return kx::kOk;
}

kx::Status Restore(FuzzFramework* fm, const Bytes& dump) {
  kx::DumpStream s{};
  kx::OpenMemoryDumpReader(&s, dump.data(), dump.size());
  int64_t maximum = 0;
  LimitInterpreterRuns(fm);
  return kx::RestoreInstanceDump(&maximum, &s, fm->block(), &kx::InstalledTablesChecksum, &LoadNamedExtension,
                                 nullptr);
}

// Lays out, draws and paints every window once through the recording table.
void PaintEveryWindow(FuzzFramework* fm, double width, double height) {
  for (int32_t i = 0; i < kx::WindowCount(fm->h()); ++i) {
    const int32_t id = kx::WindowIdOf(kx::WindowRecordAt(fm->h(), i));
    kx::ResizeWindowLayout(fm->h(), id, 0, width, 0, height);
    // A handler that fails to draw leaves the window as it was: it is
    // painted all the same.
    (void)kx::RefreshWindowDrawing(fm->block(), id);
    if (kx::FindWindowRecord(id, fm->h()) == nullptr) continue;
    kx::DrawingLog log;
    kx::FrameworkHostRecord* host = kx::HeaderHost(fm->h());
    host->drawingTable = kx::RecordingDrawingTable();
    host->drawingContext = &log;
    kx::PaintWindowWithFrames(fm->h(), id, kx::RecordingDrawingTable(), &log);
    host->drawingTable = nullptr;
    host->drawingContext = nullptr;
  }
}

// The dump of the memory, or nothing while the interpreter is inside a run
// (a handler left suspended), which refuses to be dumped (kErrBadContext).
// Any other failure is a finding.
Bytes DumpAgain(FuzzFramework* fm) {
  kx::DumpStream s{};
  kx::OpenMemoryDumpWriter(&s);
  const kx::Status status =
      kx::WriteInstanceDump(fm->block(), &s, kx::fuzzing::kGrowthLimit, fm->checksum());
  if (status != 0 && status != kx::kErrBadContext) __builtin_trap();
  Bytes dump;
  if (status == 0) dump.assign(s.bytes, s.bytes + s.size);
  kx::CloseDumpStream(&s);
  return dump;
}

// The fixture's parts, made once. LLVMFuzzerInitialize makes them before
// the first input, so that what stays allocated for the whole run (the
// parts, the block arena, the interpreter's caches) is not counted against
// the first input: libFuzzer runs an input whose allocations outnumber its
// frees once more and scans the heap for leaks after it.
const DumpParts& Fixture() {
  static const DumpParts fixture = SplitFixtureDump();
  return fixture;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!Fixture().ok) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const DumpParts& fixture = Fixture();  // whole: LLVMFuzzerInitialize ran first
  if (size == 0) return 0;
  Bytes dump;
  if (data[0] & 1) {
    DumpParts d = fixture;
    ApplyEdits(data + 1, size - 1, &d);
    dump = FrameParts(d);
  } else {
    dump.assign(data + 1, data + size);
  }
  static const double kSizes[4][2] = {{320, 240}, {1, 1}, {0, 0}, {4000, 30}};
  const double* paint = kSizes[(data[0] >> 1) & 3];
  Bytes again;
  {
    FuzzFramework fm;
    if (fm.status != 0) __builtin_trap();
    if (Restore(&fm, dump) != 0) return 0;
    LimitInterpreterRuns(&fm);
    PaintEveryWindow(&fm, paint[0], paint[1]);
    again = DumpAgain(&fm);
  }
  if (again.empty()) return 0;
  FuzzFramework second;
  if (second.status != 0 || Restore(&second, again) != 0) __builtin_trap();
  return 0;
}
