// The framework host: block allocation, creation, growth, clocks, the
// break key and the builtin tables in their fixed order.
#include "shell/host/framework_host.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/framework/figure_model.h"
#include "app/framework/framework_memory.h"
#include "app/framework/framework_tables.h"
#include "app/framework/instance_events.h"
#include "app/framework/instance_builtins.h"
#include "app/framework/window_records.h"
#include "engine/machine/builtins.h"
#include "engine/machine/context.h"
#include "engine/text_kernels/numconv.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine/vm.h"
#include "engine/streams/streams.h"
#include "engine/text_kernels/unicode.h"
#include "graphics/figure/figure_model_table.h"
#include "graphics/render/interact/control_press.h"
#include "lib/linalg/lapack/lapack_library.h"
#include "shell/host/host_files.h"

namespace kx {

namespace {

constexpr int64_t kMinHostBlockBytes = 8192;
// Keeps block + 1192 on a 16-byte boundary in a 16-byte aligned allocation.
constexpr size_t kBlockLead = 8;
static_assert((kBlockLead + kFrameworkHeaderBytes) % 16 == 0);

// The default block is mapped zero-filled straight from the system: its
// pages cost memory only once they are touched, so a large first block
// costs little more than a small one until it is used, and growth remaps
// the pages instead of copying them.
//
// A large block starts on a huge-page boundary, and the interpreter's data
// stack and variable heap, where whole arrays live, ask for transparent huge
// pages: the first touch of a large array then costs one fault per 2 MiB
// instead of one per 4 KiB page. The rest of the block (the context, the
// code, the application regions), written a little here and there, stays on
// small pages, which a small program needs no more of. Where the system has
// huge pages off the advice changes nothing.
constexpr size_t kHugePageBytes = size_t{2} << 20;

void* MapAnonymous(size_t bytes, int protection) {
  void* memory =
      ::mmap(nullptr, bytes, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

// The first huge-page boundary of a mapping of bytes + kHugePageBytes at
// raw, with the mapping trimmed to the whole pages from there that hold
// bytes.
uint8_t* TrimToHugePageBoundary(void* raw, size_t bytes) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const size_t pageBytes = page > 0 ? static_cast<size_t>(page) : 4096;
  const size_t mapped = (bytes + pageBytes - 1) / pageBytes * pageBytes;
  auto* start = static_cast<uint8_t*>(raw);
  const uintptr_t at = reinterpret_cast<uintptr_t>(start);
  const size_t head = (kHugePageBytes - at % kHugePageBytes) % kHugePageBytes;
  if (head > 0) ::munmap(start, head);
  const size_t tail = kHugePageBytes - head;
  if (tail > 0) ::munmap(start + head + mapped, tail);
  return start + head;
}

// Advice on the whole huge pages within [start, end). Refused where the
// kernel has no transparent huge pages: the block works the same without.
void AdviseWholeHugePages(const void* start, const void* end, int advice) {
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + kHugePageBytes - 1) &
                         ~uintptr_t{kHugePageBytes - 1};
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~uintptr_t{kHugePageBytes - 1};
  // A refused advice keeps small pages, which serve as well.
  if (from < to) (void)::madvise(reinterpret_cast<void*>(from), to - from, advice);
}

// The areas but their first and last huge pages: those hold what every
// program keeps there (the tables' copies and the first variables at the
// start, scratch at the far end of the data stack), which a small program
// would otherwise pay whole huge pages for.
void AdviseArea(const double* start, int64_t cells) {
  constexpr int64_t kEdgeCells = int64_t{kHugePageBytes} / 8;
  if (cells > 2 * kEdgeCells) {
    AdviseWholeHugePages(start + kEdgeCells, start + cells - kEdgeCells, MADV_HUGEPAGE);
  }
}

void AdviseArrayAreas(uint8_t* block, void* data) {
  auto* host = static_cast<FrameworkHost*>(data);
  if (!host->mapped) return;
  const InterpreterContext* ctx = FrameworkContext(reinterpret_cast<FrameworkHeader*>(block));
  AdviseArea(ctx->dataBase, ctx->dataCapacity);
  AdviseArea(ctx->heapBase, ctx->heapSize);
}

void* MapZeroedBlock(size_t bytes) {
  if (bytes < kHugePageBytes) return MapAnonymous(bytes, PROT_READ | PROT_WRITE);
  void* raw = MapAnonymous(bytes + kHugePageBytes, PROT_READ | PROT_WRITE);
  if (raw == nullptr) return MapAnonymous(bytes, PROT_READ | PROT_WRITE);
  return TrimToHugePageBoundary(raw, bytes);
}

// Growth of a mapped block: in place where the pages after it are free,
// else moved to a huge-page boundary, where its huge pages stay whole
// (a move to another offset within a huge page would split them). The
// advice of the areas divides the mapping, which mremap cannot take: one
// advice over the whole block makes it one mapping again (its huge pages
// stay), and the areas are advised anew once the repartition has placed
// them (AdviseArrayAreas).
void* RemapBlock(void* block, size_t oldBytes, size_t bytes) {
  // Refused only where the areas' advice was refused too: the mapping is one already.
  (void)::madvise(block, oldBytes, MADV_NOHUGEPAGE);
  void* grown = ::mremap(block, oldBytes, bytes, 0);
  if (grown == MAP_FAILED && bytes >= kHugePageBytes) {
    void* reserved = MapAnonymous(bytes + kHugePageBytes, PROT_NONE);
    if (reserved != nullptr) {
      uint8_t* target = TrimToHugePageBoundary(reserved, bytes);
      grown = ::mremap(block, oldBytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, target);
      if (grown == MAP_FAILED) ::munmap(target, bytes);
    }
  }
  if (grown == MAP_FAILED) grown = ::mremap(block, oldBytes, bytes, MREMAP_MAYMOVE);
  return grown == MAP_FAILED ? nullptr : grown;
}

void* ResizeAllocation(FrameworkHost* host, size_t bytes) {
  if (!host->mapped) return std::realloc(host->allocation, bytes);
  return RemapBlock(host->allocation, host->allocationBytes, bytes);
}

int64_t EffectiveLimit(int64_t limit) {
  return limit <= 0 || limit > kMemoryCeiling ? kMemoryCeiling : limit;
}

}  // namespace

uint8_t* AllocateFrameworkBlock(FrameworkHost* host, int64_t* size, BlockAllocatorFn allocate) {
  host->mapped = allocate == nullptr;
  if (allocate == nullptr) allocate = &MapZeroedBlock;
  int64_t request = *size < kMemoryCeiling ? *size : kMemoryCeiling;
  while (request >= kMinHostBlockBytes) {
    void* memory = allocate(static_cast<size_t>(request) + kBlockLead);
    if (memory != nullptr) {
      host->allocation = memory;
      host->allocationBytes = static_cast<size_t>(request) + kBlockLead;
      *size = request;
      return static_cast<uint8_t*>(memory) + kBlockLead;
    }
    request /= 2;
  }
  return nullptr;
}

namespace {

// The framework memory created at `size`, or, with steps, at `size` and
// grown by them into a block of the last step's size.
Status OpenLaidOut(FrameworkHost* host, int64_t size, const FrameworkGrowthStep* steps,
                   int stepCount, int64_t limit, BlockAllocatorFn allocate) {
  *host = FrameworkHost{};
  host->limit = EffectiveLimit(limit);
  int64_t blockSize = stepCount > 0 ? steps[stepCount - 1].size : size;
  uint8_t* block = AllocateFrameworkBlock(host, &blockSize, allocate);
  if (block == nullptr) return kErrOutOfMem;
  // A refused request was halved: the steps no longer fit, the block is
  // created at the size it got.
  if (stepCount > 0 && blockSize < steps[stepCount - 1].size) {
    stepCount = 0;
    size = blockSize;
  }
  if (stepCount == 0) size = std::min(size, blockSize);
  FrameworkHeader* header = nullptr;
  InstallFigureModel(&kFigureModelTable);
  SetFocusedControlKeyHandler(&FigureTextFieldKey);
  host->record.installTables = &InstallFrameworkBuiltinTables;
  const FrameworkSetup setup{.lineEndingMode = kLineEndLF};
  const Status status =
      stepCount > 0
          ? CreateGrownFrameworkMemory(size, steps, stepCount, block, &host->record, &header, setup)
          : CreateFrameworkMemory(size, block, &host->record, &header, setup);
  if (status != 0) {
    CloseFrameworkHost(host);
    return status;
  }
  host->record.blockBytes = stepCount > 0 ? blockSize : size;
  host->record.growMemory = &GrowFrameworkBlock;
  host->record.growData = host;
  host->record.growthPossible = &FrameworkGrowthPossible;
  host->record.grownBytesReadZero = host->mapped;
  host->record.areasPlaced = &AdviseArrayAreas;
  InstallClockCallbacks(header, &MeasureElapsedTime);
  InstallBreakSignalHandler();
  InstallKxcallUnwindHook();
  SetTrustedHostStateHook(&KeepTrustedPlotTarget);
  host->record.breakTest = &FrameworkBreakTest;
  InterpreterContext* ctx = FrameworkContext(header);
  ctx->breakCheck = &BreakFlagCheck;
  // Text in and out of the interpreter is UTF-8: sources, console and file
  // output, display-list texts, application titles, menus and help texts.
  ctx->bomLength = &Utf8BomLength;
  ctx->charDecoder = &Utf8CharDecoder;
  ctx->charEncoder = &Utf8CharEncoder;
  return kOk;
}

}  // namespace

Status OpenFrameworkHost(FrameworkHost* host, int64_t size, int64_t limit,
                         BlockAllocatorFn allocate) {
  return OpenLaidOut(host, size, nullptr, 0, limit, allocate);
}

Status OpenGrownFrameworkHost(FrameworkHost* host, int64_t size, const FrameworkGrowthStep* steps,
                              int stepCount, int64_t limit) {
  return OpenLaidOut(host, size, steps, stepCount, limit, nullptr);
}

void CloseFrameworkHost(FrameworkHost* host) {
  if (host->mapped) {
    if (host->allocation != nullptr) ::munmap(host->allocation, host->allocationBytes);
  } else {
    std::free(host->allocation);
  }
  host->allocation = nullptr;
  host->allocationBytes = 0;
  host->record.block = nullptr;
  host->record.blockBytes = 0;
}

bool GrowFrameworkBlock(FrameworkBlock block, int64_t* size, int64_t requested, void* data) {
  auto* host = static_cast<FrameworkHost*>(data);
  int64_t next = 0;
  // A limit set after the opening (a dump's, a command line's) may be 0 or
  // beyond the ceiling: growth never passes the ceiling.
  if (!NextMemorySize(EffectiveLimit(host->limit), &next, requested, *size)) return false;
  if (next > host->record.blockBytes) {
    void* memory = ResizeAllocation(host, static_cast<size_t>(next) + kBlockLead);
    if (memory == nullptr) return false;
    host->allocation = memory;
    host->allocationBytes = static_cast<size_t>(next) + kBlockLead;
    host->record.blockBytes = next;
  }
  host->record.block = static_cast<uint8_t*>(host->allocation) + kBlockLead;
  *block.base = host->record.block;
  *size = next;
  return true;
}

bool FrameworkGrowthPossible(const uint8_t* block, void* data) {
  auto* host = static_cast<FrameworkHost*>(data);
  const int64_t current = FrameworkMemoryInUse(reinterpret_cast<const FrameworkHeader*>(block));
  int64_t next = 0;
  return NextMemorySize(EffectiveLimit(host->limit), &next, 0, current) && next > current;
}

bool GrowFrameworkHost(FrameworkHost* host, int64_t size, Status errorCode) {
  FrameworkHeader* header = HostHeader(host);
  int64_t current = FrameworkMemoryInUse(header);
  if (host->record.growMemory == nullptr || size <= current) return false;
  MakeContextRelocatable(FrameworkContext(header));
  const bool grown =
      host->record.growMemory(HostBlock(&host->record), &current, size, host->record.growData);
  return RepartitionFrameworkMemory(HostHeader(host), grown ? current : 0, errorCode);
}

bool FrameworkBreakTest(void* data) { return BreakFlagCheck(data); }

Status InstallRuntimeBuiltinTables(FrameworkHost* host, HostTablesInstaller installHostTables,
                                   void* data, bool installLapack) {
  InterpreterContext* ctx = HostContext(host);
  Status status = installLapack ? InstallLapackLibrary(ctx) : kOk;
  if (status == 0 && installHostTables != nullptr) status = installHostTables(ctx, data);
  if (status == 0) status = InstallBuiltinLibrary(ctx, FrameworkFigureTable());
  if (status != 0) return status;
  // kErrSecViolation there only says that the marking stopped at a
  // "@Kestrix" table (the host's own), as it is meant to.
  (void)MarkHostLibraryTrusted(ctx);
  ResetInterpreterContext(ctx);
  AdviseArrayAreas(host->record.block, host);
  return kOk;
}

uint32_t InstalledTablesChecksum(const InterpreterContext* ctx) {
  uint32_t h = 0x811c9dc5u;
  auto mix = [&h](uint8_t byte) {
    h ^= byte;
    h *= 0x01000193u;
  };
  for (int32_t i = ctx->libraryCount - 1; i >= 0; --i) {
    const BuiltinLibrary& library = ctx->libraries[i];
    for (int32_t r = 0; r < library.count; ++r) {
      const BuiltinRecord* record = library.records + r;
      const int n = BuiltinNameLength(record);
      for (int k = 0; k < n; ++k) mix(static_cast<uint8_t>(record->name[k]));
      mix(0);
      const uint32_t kind = static_cast<uint32_t>(record->kind);
      for (int k = 0; k < 4; ++k) mix(static_cast<uint8_t>(kind >> (8 * k)));
    }
    mix(0xFF);
  }
  return h;
}

std::string ProgressStatusText(bool active, double fraction) {
  if (!active) return "";
  if (!(fraction >= 0)) return "Running";
  const int32_t percent = DoubleToInt32Saturate(std::trunc(fraction * 100));
  return std::to_string(percent) + " %";
}

}  // namespace kx
