// The framework host: block allocation, creation, growth, clocks, the
// break key and the builtin tables in their fixed order.
#include "shell/host/framework_host.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/host/builtin_tables.h"
#include "app/framework/framework_memory.h"
#include "app/framework/instance_builtins.h"
#include "engine/core/builtins.h"
#include "engine/core/context.h"
#include "engine/core/numconv.h"
#include "engine/core/status.h"
#include "engine/core/vm.h"
#include "engine/text/streams.h"
#include "engine/text/unicode.h"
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
void* MapZeroedBlock(size_t bytes) {
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void* ResizeAllocation(FrameworkHost* host, size_t bytes) {
  if (!host->mapped) return std::realloc(host->allocation, bytes);
  void* moved = ::mremap(host->allocation, host->allocationBytes, bytes, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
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
int OpenLaidOut(FrameworkHost* host, int64_t size, const FrameworkGrowthStep* steps,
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
  host->record.installTables = &InstallFrameworkBuiltinTables;
  const int status =
      stepCount > 0 ? CreateGrownFrameworkMemory(size, steps, stepCount, block, &host->record,
                                                 &header, false, true, 0, kLineEndLF)
                    : CreateFrameworkMemory(size, block, &host->record, &header, false, true, 0,
                                            kLineEndLF);
  if (status != 0) {
    CloseFrameworkHost(host);
    return status;
  }
  host->record.blockBytes = stepCount > 0 ? blockSize : size;
  host->record.growMemory = &GrowFrameworkBlock;
  host->record.growData = host;
  host->record.growthPossible = &FrameworkGrowthPossible;
  InstallClockCallbacks(header, &MeasureElapsedTime);
  InstallBreakSignalHandler();
  InstallKxcallUnwindHook();
  host->record.breakTest = &FrameworkBreakTest;
  InterpreterContext* ctx = FrameworkContext(header);
  ctx->breakCheck = &BreakFlagCheck;
  // Text in and out of the interpreter is UTF-8: sources, console and file
  // output, display-list texts, application titles, menus and help texts.
  ctx->bomLength = &Utf8BomLength;
  ctx->charDecoder = &Utf8CharDecoder;
  ctx->charEncoder = &Utf8CharEncoder;
  return 0;
}

}  // namespace

int OpenFrameworkHost(FrameworkHost* host, int64_t size, int64_t limit, BlockAllocatorFn allocate) {
  return OpenLaidOut(host, size, nullptr, 0, limit, allocate);
}

int OpenGrownFrameworkHost(FrameworkHost* host, int64_t size, const FrameworkGrowthStep* steps,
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

bool GrowFrameworkBlock(uint8_t** block, int64_t* size, int64_t requested, void* data) {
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
  *block = host->record.block;
  *size = next;
  return true;
}

bool FrameworkGrowthPossible(const uint8_t* block, void* data) {
  auto* host = static_cast<FrameworkHost*>(data);
  const int64_t current = FrameworkMemoryInUse(reinterpret_cast<const FrameworkHeader*>(block));
  int64_t next = 0;
  return NextMemorySize(EffectiveLimit(host->limit), &next, 0, current) && next > current;
}

bool GrowFrameworkHost(FrameworkHost* host, int64_t size, int errorCode) {
  FrameworkHeader* header = HostHeader(host);
  int64_t current = FrameworkMemoryInUse(header);
  if (host->record.growMemory == nullptr || size <= current) return false;
  MakeContextRelocatable(FrameworkContext(header));
  const bool grown =
      host->record.growMemory(&host->record.block, &current, size, host->record.growData);
  return RepartitionFrameworkMemory(HostHeader(host), grown ? current : 0, errorCode);
}

bool FrameworkBreakTest(void* data) { return BreakFlagCheck(data); }

int InstallRuntimeBuiltinTables(FrameworkHost* host, HostTablesInstaller installHostTables,
                                void* data, bool installLapack) {
  InterpreterContext* ctx = HostContext(host);
  int status = installLapack ? InstallLapackLibrary(ctx) : 0;
  if (status == 0 && installHostTables != nullptr) status = installHostTables(ctx, data);
  if (status == 0) status = InstallBuiltinLibrary(ctx, kFrameworkFigureTable);
  if (status != 0) return status;
  MarkHostLibraryTrusted(ctx);
  ResetInterpreterContext(ctx);
  return 0;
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
