// What the instance-dump fuzz target and its seed generator share: a
// framework memory with the runtime's builtin tables and the console
// output dropped, the small application whose dump every structured input
// starts from, the host block it lives in, and that dump split into its
// parts and framed again.
//
// The block lives in one of two halves of an arena kept for the whole run:
// a fresh block in a fresh process's pages costs a page fault per page,
// which made each input cost milliseconds. The sanitizers still see what
// a realloc'ed block shows them: the bytes past the block's end are
// poisoned, and a growth moves the block to the other half and poisons the
// one it left, so that an address kept across a growth is reported.
#pragma once

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/framework/app_compiler.h"
#include "app/framework/framework_block.h"
#include "app/framework/instance_dump.h"
#include "app/framework/instance_events.h"
#include "app/framework/window_records.h"
#include "engine/machine/context.h"
#include "engine/machine_tables/dump_blocks.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/text/console_io.h"
#include "shell/host/framework_host.h"

namespace kx::fuzzing {

// A fresh memory is smaller than the one the fixture was dumped from, so
// that a restore grows it; the growth limit keeps a hostile size cheap (a
// need above it is refused as a need above the host's maximum is).
constexpr int64_t kFreshBytes = 256 << 10;
constexpr int64_t kFixtureBytes = 512 << 10;
constexpr int64_t kGrowthLimit = 48 << 20;
// Room for a block at the limit with the host's 8 leading bytes.
constexpr size_t kArenaHalfBytes = static_cast<size_t>(kGrowthLimit) + 64;

struct BlockArena {
  uint8_t* half[2] = {nullptr, nullptr};
  int current = 0;
};

inline BlockArena* Arena() {
  static BlockArena arena = [] {
    BlockArena a;
    for (uint8_t*& h : a.half) {
      h = static_cast<uint8_t*>(std::aligned_alloc(16, kArenaHalfBytes));
      if (h != nullptr) ASAN_POISON_MEMORY_REGION(h, kArenaHalfBytes);
    }
    return a;
  }();
  return &arena;
}

inline bool ArenaReady() {
  const BlockArena* arena = Arena();
  return arena->half[0] != nullptr && arena->half[1] != nullptr;
}

// The host's zero-filled allocation, always at the start of half 0.
inline void* ArenaBlock(size_t bytes) {
  BlockArena* arena = Arena();
  if (!ArenaReady() || bytes > kArenaHalfBytes) return nullptr;
  ASAN_POISON_MEMORY_REGION(arena->half[arena->current], kArenaHalfBytes);
  arena->current = 0;
  ASAN_UNPOISON_MEMORY_REGION(arena->half[0], bytes);
  std::memset(arena->half[0], 0, bytes);
  return arena->half[0];
}

// The host's growth (the growth rule with the host's limit), moving the
// block to the other half.
inline bool GrowArenaBlock(FrameworkBlock block, int64_t* size, int64_t requested, void* data) {
  auto* host = static_cast<FrameworkHost*>(data);
  int64_t next = 0;
  if (!NextMemorySize(host->limit, &next, requested, *size)) return false;
  if (next > host->record.blockBytes) {
    const size_t bytes = static_cast<size_t>(next) + 8;
    if (!ArenaReady() || bytes > kArenaHalfBytes) return false;
    BlockArena* arena = Arena();
    uint8_t* from = arena->half[arena->current];
    arena->current = 1 - arena->current;
    uint8_t* memory = arena->half[arena->current];
    ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
    std::memcpy(memory, from, host->allocationBytes);
    std::memset(memory + host->allocationBytes, 0, bytes - host->allocationBytes);
    ASAN_POISON_MEMORY_REGION(from, kArenaHalfBytes);
    host->allocation = memory;
    host->allocationBytes = bytes;
    host->record.blockBytes = next;
  }
  host->record.block = static_cast<uint8_t*>(host->allocation) + 8;
  *block.base = host->record.block;
  *size = next;
  return true;
}

struct FuzzFramework {
  FrameworkHost host;
  ConsoleIo io;  // no sinks: the applications' output is dropped
  Status status = kErrInit;  // until the host opens

  explicit FuzzFramework(int64_t size = kFreshBytes) {
    status = OpenFrameworkHost(&host, size, kGrowthLimit, &ArenaBlock);
    if (status != 0) return;
    host.record.growMemory = &GrowArenaBlock;
    status = InstallRuntimeBuiltinTables(
        &host,
        [](InterpreterContext* ctx, void* data) {
          return InstallConsoleIo(ctx, static_cast<ConsoleIo*>(data));
        },
        &io);
  }
  // The arena keeps its halves; the host must not free them.
  ~FuzzFramework() {
    host.allocation = nullptr;
    CloseFrameworkHost(&host);
  }
  FuzzFramework(const FuzzFramework&) = delete;
  FuzzFramework& operator=(const FuzzFramework&) = delete;

  FrameworkHeader* h() { return HostHeader(&host); }
  FrameworkBlock block() { return HostBlock(&host.record); }
  uint32_t checksum() { return InstalledTablesChecksum(HostContext(&host)); }
};

// One figure with a subplot and a short line, a variable in the state
// store with an undo level, menu, idle, restore and beforedump handlers.
inline constexpr char kFixtureApplication[] =
    "title \"Dump\"\n"
    "variables xs, n\n"
    "functions {@\n"
    "function drawline(xs)\n"
    "scale([0 5 0 5]);\n"
    "plot(1:numel(xs), xs, id=1);\n"
    "@}\n"
    "init xs = [1 3 2 4]\n"
    "init n = 0\n"
    "figure \"Line\"\n"
    "draw drawline(xs)\n"
    "keydown \"+\" n = n + 1\n"
    "beginmenu \"Points\"\n"
    "menu \"Flatten\" xs = 2 * ones(size(xs))\n"
    "endmenu\n"
    "idle n = n + 0\n"
    "restore n = n + 1;\n"
    "beforedump n = n - 1;\n";

// Writes the dump of the fixture application into *dump: 0, or the
// failing step's status.
inline Status WriteFixtureDump(std::vector<uint8_t>* dump, DumpLayout* layout) {
  FuzzFramework fm(kFixtureBytes);
  if (fm.status != 0) return fm.status;
  int32_t id = -1;
  Status status = CompileApplicationSource(fm.h(), &id, kFixtureApplication,
                                           sizeof kFixtureApplication - 1, nullptr, 0);
  if (status != 0) return status;
  WriteField(FindWindowRecord(id, fm.h()), kWinUpdateFlags, kUpdateCompile | kUpdateInit);
  if ((status = HandleResize(fm.block())) != 0) return status;
  if ((status = HandleKeyDown(fm.block(), id, '+')) != 0) return status;
  DumpStream s{};
  OpenMemoryDumpWriter(&s);
  status = WriteInstanceDump(fm.block(), &s, kGrowthLimit, fm.checksum(), layout);
  if (status == 0) dump->assign(s.bytes, s.bytes + s.size);
  CloseDumpStream(&s);
  return status;
}

// The fixture's dump as the parts that edits work on, the context image
// kept as written.
constexpr int kPartCount = 8;
constexpr int kListPart = 7;

struct DumpParts {
  std::vector<uint8_t> part[kPartCount];  // header, heap, windows, records, names, tables,
                                          // store heap, list
  std::vector<uint8_t> image;
  bool ok = false;
};

inline bool ReadPart(DumpStream* s, std::vector<uint8_t>* part, int64_t bytes) {
  if (bytes < 0 || bytes > INT32_MAX) return false;
  part->assign(static_cast<size_t>(bytes), 0);
  return ReadDumpBlock(part->data(), part->size(), s);
}

inline DumpParts SplitFixtureDump() {
  DumpParts d;
  std::vector<uint8_t> dump;
  DumpLayout layout;
  if (WriteFixtureDump(&dump, &layout) != 0) return d;
  DumpStream s{};
  OpenMemoryDumpReader(&s, dump.data(), dump.size());
  std::vector<uint8_t>& header = d.part[0];
  uint8_t count[4];
  if (!ReadPart(&s, &header, kDumpHeaderBytes) || s.ops->read(&s, count, 4) != 4 ||
      !ReadPart(&s, &d.part[kListPart], LoadI32(count))) {
    return d;
  }
  if (s.position > layout.heap) return d;
  d.image.assign(dump.begin() + static_cast<std::ptrdiff_t>(s.position),
                 dump.begin() + static_cast<std::ptrdiff_t>(layout.heap));
  s.position = layout.heap;
  const uint8_t* hd = header.data();
  const int64_t sizes[6] = {
      ReadField(hd, kDhHeapBytes),
      int64_t{ReadField(hd, kDhWindowCount)} * kWindowRecordBytes,
      int64_t{ReadField(hd, kDhRecordWords)} * 4,
      ReadField(hd, kDhNameTableBytes),
      ReadField(hd, kDhStoreTableBytes),
      int64_t{ReadField(hd, kDhStoreHeapUnits)} * 8,
  };
  for (int k = 0; k < 6; ++k) {
    if (!ReadPart(&s, &d.part[1 + k], sizes[k])) return d;
  }
  d.ok = true;
  return d;
}

// The dump stream of the parts: the header block, the list count and
// block, the image as written, then the framework parts.
inline std::vector<uint8_t> FrameParts(const DumpParts& d) {
  DumpStream s{};
  OpenMemoryDumpWriter(&s);
  std::vector<uint8_t> header = d.part[0];
  header.resize(kDumpHeaderBytes, 0);
  uint8_t count[4];
  StoreI32(count, static_cast<int32_t>(d.part[kListPart].size()));
  bool ok = WriteDumpBlock(header.data(), header.size(), &s) && s.ops->write(&s, count, 4) &&
            WriteDumpBlock(d.part[kListPart].data(), d.part[kListPart].size(), &s) &&
            s.ops->write(&s, d.image.data(), d.image.size());
  for (int k = 1; ok && k < kListPart; ++k) {
    ok = WriteDumpBlock(d.part[k].data(), d.part[k].size(), &s);
  }
  std::vector<uint8_t> dump;
  if (ok) dump.assign(s.bytes, s.bytes + s.size);
  CloseDumpStream(&s);
  return dump;
}

}  // namespace kx::fuzzing
