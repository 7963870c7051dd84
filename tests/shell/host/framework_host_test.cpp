// The framework host: a refused block request is halved, the memory is
// created with the host's fixed arguments, the block grows by the growth
// rule, the clocks and the break key are installed, and the builtin tables
// go in in their fixed order; the status text of progress reports.
#include "shell/host/framework_host.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/framework/framework_tables.h"
#include "app/framework/framework_errors.h"
#include "app/framework/framework_memory.h"
#include "engine/machine/builtins.h"
#include "lib/tables/core_builtins.h"
#include "engine/status/status.h"
#include "lib/array/array_builtins.h"
#include "shell/host/host_files.h"

namespace kx {
namespace {

size_t gRefusedAbove = 0;
void* AllocateUpTo(size_t bytes) { return bytes > gRefusedAbove ? nullptr : std::calloc(1, bytes); }

TEST(FrameworkHostBlock, RefusedRequestIsHalved) {
  FrameworkHost host;
  gRefusedAbove = (1 << 20) + 8;
  int64_t size = 4 << 20;
  uint8_t* block = AllocateFrameworkBlock(&host, &size, &AllocateUpTo);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 1 << 20);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block + 1192) % 16, 0u);
  EXPECT_EQ(block[size - 1], 0);
  std::free(host.allocation);
  gRefusedAbove = 0;
  size = 4 << 20;
  EXPECT_EQ(AllocateFrameworkBlock(&host, &size, &AllocateUpTo), nullptr);
  EXPECT_EQ(OpenFrameworkHost(&host, 4 << 20, 0, &AllocateUpTo), kErrOutOfMem);
}

TEST(FrameworkHostBlock, CreatedWithTheHostArguments) {
  FrameworkHost host;
  ASSERT_EQ(OpenFrameworkHost(&host, 1 << 20, 64 << 20), kOk);
  FrameworkHeader* h = HostHeader(&host);
  EXPECT_EQ(ReadHeader(h, kHdrThirdArgument), 0);
  EXPECT_EQ(ReadHeader(h, kHdrLineEndingMode), 1);  // LF
  EXPECT_EQ(ReadHeader(h, kHdrSingleWindow), 1);
  EXPECT_EQ(host.record.blockBytes, 1 << 20);
  // Clocks: the context's own slots and the header's, started.
  InterpreterContext* ctx = HostContext(&host);
  EXPECT_EQ(ctx->clock, &MeasureElapsedTime);
  EXPECT_EQ(ctx->timerSlots, host.record.interpreterTimerSlots);
  EXPECT_EQ(ReadHeader(h, kHdrTimerStride), 8);
  EXPECT_NE(host.record.headerTimerSlots[0], 0.0);
  EXPECT_GE(MeasureElapsedTime(nullptr, &host.record.headerTimerSlots[0], true, false), 0.0);
  // The break key.
  ASSERT_NE(host.record.breakTest, nullptr);
  EXPECT_FALSE(host.record.breakTest(nullptr));
  std::raise(SIGINT);
  EXPECT_TRUE(host.record.breakTest(nullptr));
  EXPECT_FALSE(host.record.breakTest(nullptr));
  CloseFrameworkHost(&host);
  EXPECT_EQ(host.record.block, nullptr);
}

TEST(FrameworkHostBlock, GrowthByTheRuleUpToTheLimit) {
  FrameworkHost host;
  ASSERT_EQ(OpenFrameworkHost(&host, 1 << 20, 2 << 20), kOk);
  uint8_t* block = host.record.block;
  int64_t size = 1 << 20;
  ASSERT_TRUE(GrowFrameworkBlock(FrameworkBlock{&block}, &size, 0, &host));
  EXPECT_EQ(size, 3 << 19);
  EXPECT_EQ(block, host.record.block);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block + 1192) % 16, 0u);
  ASSERT_TRUE(GrowFrameworkBlock(FrameworkBlock{&block}, &size, 0, &host));
  EXPECT_EQ(size, 2 << 20);  // capped at the limit
  EXPECT_FALSE(GrowFrameworkBlock(FrameworkBlock{&block}, &size, 0, &host));
  CloseFrameworkHost(&host);
}

// The flags of the mapping that holds address (/proc/self/smaps "VmFlags"),
// or "" when none does.
std::string MappingFlags(const void* address) {
  std::FILE* maps = std::fopen("/proc/self/smaps", "r");
  if (maps == nullptr) return "";
  const auto at = reinterpret_cast<uintptr_t>(address);
  char line[512];
  bool inside = false;
  std::string flags;
  while (flags.empty() && std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long start = 0;
    unsigned long end = 0;
    if (std::sscanf(line, "%lx-%lx ", &start, &end) == 2) {
      inside = start <= at && at < end;
    } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
      flags = line + 8;
    }
  }
  std::fclose(maps);
  return flags;
}

bool HasFlag(const std::string& flags, const std::string& flag) {
  std::istringstream words(flags);
  std::string word;
  while (words >> word) {
    if (word == flag) return true;
  }
  return false;
}

Status InstallNothing(InterpreterContext*, void*) { return kOk; }

// Whether the whole huge pages of the data stack and of the variable heap
// (where whole arrays live), but the first and the last of each, are
// advised for huge pages, and there are some.
bool ArrayAreasAdvised(FrameworkHost* host) {
  const InterpreterContext* ctx = HostContext(host);
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  bool advised = true;
  int pages = 0;
  const double* areas[][2] = {{ctx->dataBase, ctx->dataBase + ctx->dataCapacity},
                              {ctx->heapBase, ctx->heapBase + ctx->heapSize}};
  for (const auto& area : areas) {
    const uintptr_t from =
        (reinterpret_cast<uintptr_t>(area[0]) + 2 * kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(area[1]) - kHugePage) & ~(kHugePage - 1);
    for (uintptr_t at = from; at < to; at += kHugePage, ++pages) {
      advised = advised && HasFlag(MappingFlags(reinterpret_cast<const void*>(at)), "hg");
    }
  }
  return advised && pages > 0;
}

TEST(FrameworkHostBlock, ArrayAreasAskForHugePagesAndKeepThemThroughGrowth) {
  // Where the kernel has no transparent huge pages the advice is refused
  // and the block is an ordinary mapping.
  std::FILE* thp = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
  const bool hugePages = thp != nullptr;
  if (thp != nullptr) std::fclose(thp);
  FrameworkHost host;
  ASSERT_EQ(OpenFrameworkHost(&host, 64 << 20, 1 << 30), kOk);
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(host.allocation) % kHugePage, 0u);
  // The alignment's spare pages are given back on both sides.
  const size_t pageBytes = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t mapped = (host.allocationBytes + pageBytes - 1) / pageBytes * pageBytes;
  EXPECT_EQ(MappingFlags(static_cast<uint8_t*>(host.allocation) + mapped), "");
  ASSERT_EQ(InstallRuntimeBuiltinTables(&host, &InstallNothing, nullptr, false), kOk);
  // The context and the regions, written a little here and there, stay on
  // small pages; the array areas ask for huge ones.
  EXPECT_FALSE(HasFlag(MappingFlags(host.record.block), "hg"));
  if (hugePages) {
    EXPECT_TRUE(ArrayAreasAdvised(&host));
  }
  // Another mapping right after the block makes growth move it; the
  // repartitioned areas ask again.
  void* neighbour = ::mmap(static_cast<uint8_t*>(host.allocation) + mapped + 4096, 4096, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_TRUE(GrowFrameworkHost(&host, 256 << 20, kErrDataOverflow));
  EXPECT_GE(host.record.blockBytes, 256 << 20);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(host.allocation) % kHugePage, 0u);
  if (hugePages) {
    EXPECT_TRUE(ArrayAreasAdvised(&host));
  }
  // The mapping is whole again before each growth: a second one works.
  ASSERT_TRUE(GrowFrameworkHost(&host, 512 << 20, kErrDataOverflow));
  EXPECT_GE(host.record.blockBytes, 512 << 20);
  if (neighbour != MAP_FAILED) ::munmap(neighbour, 4096);
  CloseFrameworkHost(&host);
}

const BuiltinRecord* FirstRecordOfLibrary(const InterpreterContext* ctx, int32_t fromOldest) {
  return ctx->libraries[ctx->libraryCount - 1 - fromOldest].records;
}

// The console's way to lay out a large first block: created small, then
// grown in steps whose room goes to the data stack, the plot region, the
// state region, the record region and last the heap.
std::vector<FrameworkGrowthStep> ConsoleSteps(int64_t size, int64_t first) {
  const int64_t room = first - size;
  const FrameworkGrowthStep parts[] = {{6, kErrDataOverflow},
                                       {2, kKxPlotOverflow},
                                       {2, kKxVariableTooLargeForUndo},
                                       {1, kKxNotEnoughMemoryForFile}};
  std::vector<FrameworkGrowthStep> steps;
  int64_t target = size;
  for (const FrameworkGrowthStep& part : parts) {
    target += room / 16 * part.size;
    steps.push_back({target, part.errorCode});
  }
  steps.push_back({first, kErrVarOverflow});
  return steps;
}

void GrowInConsoleSteps(FrameworkHost* host, int64_t first) {
  const int64_t size = FrameworkMemoryInUse(HostHeader(host));
  for (const FrameworkGrowthStep& step : ConsoleSteps(size, first)) {
    ASSERT_TRUE(GrowFrameworkHost(host, step.size, step.errorCode));
  }
}

// What of a laid-out block carries anything: the sizes and places of the
// regions and areas, and the bytes of the header, the context's areas in
// use, the whole function table and the head and tail of every other region.
std::string LayoutOf(FrameworkHost* host) {
  FrameworkHeader* h = HostHeader(host);
  InterpreterContext* ctx = HostContext(host);
  const uint8_t* block = host->record.block;
  std::string out;
  auto bytes = [&out](const void* at, int64_t count) {
    out.append(static_cast<const char*>(at), static_cast<size_t>(count));
  };
  auto number = [&out](int64_t v) { out += std::to_string(v) + ","; };
  for (int k = 0; k < kRegionCount; ++k) number(RegionSize(h, k));
  for (int64_t v : {int64_t{ctx->dataCapacity}, int64_t{ctx->heapSize},
                    int64_t{ctx->descCapacity}, int64_t{ctx->codeSize},
                    int64_t{ctx->funcTableCapacity}, int64_t{ctx->funcTableUsed},
                    int64_t{ctx->codeEnd}, int64_t{ctx->symbolExtent}, int64_t{ctx->dataTop},
                    int64_t{ctx->descTop}}) {
    number(v);
  }
  for (const void* base : {static_cast<const void*>(ctx->dataBase),
                           static_cast<const void*>(ctx->heapBase),
                           static_cast<const void*>(ctx->descBase),
                           static_cast<const void*>(ctx->codeBase)}) {
    number(static_cast<const uint8_t*>(base) - block);
  }
  bytes(block, kFrameworkHeaderBytes);
  bytes(ctx->dataBase, int64_t{ctx->dataTop} * 8);
  bytes(ctx->heapBase, 4096);
  bytes(ctx->descBase, int64_t{ctx->descTop} * 4);
  bytes(ctx->codeBase, int64_t{ctx->codeEnd} * 2);
  bytes(CodeAreaEnd(ctx) + ctx->symbolExtent, -int64_t{ctx->symbolExtent});
  for (int k = kInterpreterRegion + 1; k < kRegionCount; ++k) {
    const int64_t n = std::min<int64_t>(RegionSize(h, k), 4096);
    bytes(RegionStart(h, k), n);
    bytes(RegionStart(h, k) + RegionSize(h, k) - n, n);
  }
  return out;
}

// A block created in the layout of the steps ends as one created small and
// grown step by step: same sizes, places and contents (the function table's
// unused entries, never copied, read zero as the copied ones do).
TEST(FrameworkHostBlock, ABlockCreatedGrownEqualsOneGrownStepByStep) {
  const int64_t created = 4 << 20, first = 64 << 20, limit = 2 * first;
  FrameworkHost grown;
  ASSERT_EQ(OpenFrameworkHost(&grown, created, limit), kOk);
  EXPECT_EQ(FrameworkMemoryInUse(HostHeader(&grown)), CreatedFrameworkMemoryInUse(created));
  GrowInConsoleSteps(&grown, first);

  const std::vector<FrameworkGrowthStep> steps =
      ConsoleSteps(CreatedFrameworkMemoryInUse(created), first);
  FrameworkHost laidOut;
  ASSERT_EQ(OpenGrownFrameworkHost(&laidOut, created, steps.data(), static_cast<int>(steps.size()),
                                   limit),
            kOk);
  EXPECT_EQ(laidOut.record.blockBytes, first);
  EXPECT_EQ(FrameworkMemoryInUse(HostHeader(&laidOut)), FrameworkMemoryInUse(HostHeader(&grown)));
  EXPECT_TRUE(LayoutOf(&laidOut) == LayoutOf(&grown));
  // It works as the other: a growth past it moves the regions again.
  EXPECT_TRUE(GrowFrameworkHost(&laidOut, first + (8 << 20), kErrVarOverflow));
  EXPECT_TRUE(GrowFrameworkHost(&grown, first + (8 << 20), kErrVarOverflow));
  EXPECT_TRUE(LayoutOf(&laidOut) == LayoutOf(&grown));
  CloseFrameworkHost(&laidOut);
  CloseFrameworkHost(&grown);
}

// Steps that would not grow the block are refused before anything is made.
TEST(FrameworkHostBlock, StepsThatDoNotGrowTheBlockAreRefused) {
  const int64_t created = 4 << 20;
  struct Case {
    const char* what;
    FrameworkGrowthStep steps[2];
  };
  const Case cases[] = {
      {"a step no larger than the block", {{created - (1 << 20), kErrDataOverflow},
                                           {created + (8 << 20), kErrVarOverflow}}},
      {"a step smaller than the one before", {{created + (8 << 20), kErrDataOverflow},
                                              {created + (4 << 20), kErrVarOverflow}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameworkHost host;
    EXPECT_EQ(OpenGrownFrameworkHost(&host, created, c.steps, 2, 64 << 20), kKxExhaustedResources);
    EXPECT_EQ(host.record.block, nullptr);
  }
}

TEST(FrameworkHostProgress, StatusTextOfTheReports) {
  struct Case {
    bool active;
    double fraction;
    const char* text;
  };
  const Case cases[] = {{true, 0.5, "50 %"},   {true, 0.999, "99 %"}, {true, 1, "100 %"},
                        {true, 0, "0 %"},      {true, -1, "Running"}, {true, NAN, "Running"},
                        {false, 0.5, ""},      {false, -1, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressStatusText(c.active, c.fraction), c.text) << c.active << " " << c.fraction;
  }
}

TEST(FrameworkHostTables, FixedOrderAndContent) {
  FrameworkHost host;
  ASSERT_EQ(OpenFrameworkHost(&host, 1 << 20, 0), kOk);
  ASSERT_EQ(InstallRuntimeBuiltinTables(&host, &InstallNothing, nullptr, false), kOk);
  InterpreterContext* ctx = HostContext(&host);
  // Oldest first: the core tables, the framework's main table, (the host's
  // tables), the figure table.
  const int32_t core = kCoreBuiltinTableCount;
  ASSERT_EQ(ctx->libraryCount, core + 2);
  for (int32_t k = 0; k < core; ++k) {
    EXPECT_EQ(FirstRecordOfLibrary(ctx, k), kCoreBuiltinTables[k]);
  }
  EXPECT_EQ(FirstRecordOfLibrary(ctx, core), FrameworkMainTable());
  EXPECT_EQ(FirstRecordOfLibrary(ctx, core + 1), FrameworkFigureTable());
  EXPECT_EQ(FrameworkMainTable()[0].handler.errorTable, kFrameworkErrorTable);
  // The framework's groups are trusted.
  EXPECT_EQ(ctx->libraries[0].trusted, 1);
  EXPECT_EQ(ctx->libraries[1].trusted, 1);
  // Every change here is a format change of compiled code and dumps:
  // builtin numbers follow these tables and their order.
  EXPECT_EQ(InstalledTablesChecksum(ctx), 0x54b3b52eu);
  CloseFrameworkHost(&host);
}

}  // namespace
}  // namespace kx
