// The host of a framework memory, as every program uses it (the console
// now, the runtime programs later): a zero-filled block (a refused request
// is halved; by default pages mapped from the system), the framework memory created in it with the host's fixed
// arguments, growth by the interpreter's growth rule and realloc, the
// clocks, the break key and the installation of the builtin tables in
// their fixed order.
//
// Owns the allocation and the FrameworkHostRecord. The block starts 8
// bytes into the allocation so that the interpreter context, 1192 bytes
// further, lies on the 16-byte boundary its cells need; realloc keeps that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/framework/framework_header.h"
#include "app/framework/framework_memory.h"
#include "engine/status/status.h"

namespace kx {

// The largest block 32-bit offsets allow.
constexpr int64_t kMemoryCeiling = 0x7FF00000;

using BlockAllocatorFn = void* (*)(size_t bytes);  // zero-filled or null

struct FrameworkHost {
  void* allocation = nullptr;  // block - 8
  size_t allocationBytes = 0;
  bool mapped = false;         // mapped by the host (no allocator given)
  int64_t limit = 0;           // growth stops here (0: the ceiling)
  FrameworkHostRecord record;  // block, size, callbacks
};

// Allocates a zero-filled block of *size bytes through allocate (null:
// pages mapped from the system), halving a refused request while it stays at least 8192 bytes;
// *size receives the size obtained. The block address (allocation + 8),
// or null.
uint8_t* AllocateFrameworkBlock(FrameworkHost* host, int64_t* size, BlockAllocatorFn allocate);

// Allocates the block and creates the framework memory in it with the
// arguments (0, 1, 0, LF), after installing the figure model and the key
// editor of focused text fields; installs the growth callback, the clocks,
// the break test and the UTF-8 text codecs. The core tables and the framework's main table are
// installed; the host's own tables follow with InstallRuntimeBuiltinTables.
Status OpenFrameworkHost(FrameworkHost* host, int64_t size, int64_t limit,
                         BlockAllocatorFn allocate = nullptr);

// OpenFrameworkHost for a block laid out as if created at `size` and grown
// by the steps (CreateGrownFrameworkMemory): the whole block, of the last
// step's size, is mapped at once; its pages cost memory only once touched.
Status OpenGrownFrameworkHost(FrameworkHost* host, int64_t size, const FrameworkGrowthStep* steps,
                              int stepCount, int64_t limit);
void CloseFrameworkHost(FrameworkHost* host);

inline FrameworkHeader* HostHeader(FrameworkHost* host) {
  return reinterpret_cast<FrameworkHeader*>(host->record.block);
}
inline InterpreterContext* HostContext(FrameworkHost* host) {
  return FrameworkContext(HostHeader(host));
}

// Installs the host's builtin tables: the library lapack first (unless
// left out), then the host's own (through the callback), then the
// framework's figure table; marks the host's groups trusted and resets the
// interpreter. With the tables the framework memory installed at its
// creation the order is fixed: core tables, framework main table, lapack,
// host tables, figure table; extension libraries come after all of them.
// Builtin numbers follow this order.
using HostTablesInstaller = Status (*)(InterpreterContext* ctx, void* data);
Status InstallRuntimeBuiltinTables(FrameworkHost* host, HostTablesInstaller installHostTables,
                                   void* data, bool installLapack = true);

// The growth callback of the header: the growth rule with the host's
// limit, then realloc (or remapping the host's own pages).
bool GrowFrameworkBlock(FrameworkBlock block, int64_t* size, int64_t requested, void* data);
// Whether GrowFrameworkBlock would give the block more room now (the
// limit not yet reached); data is the FrameworkHost.
bool FrameworkGrowthPossible(const uint8_t* block, void* data);

// Grows the block to `size` bytes (at most the host's limit) and gives the
// new room to the regions as after a memory error with errorCode (an
// interpreter overflow code: to that area of the interpreter). Writes no
// message. False when the block cannot grow; nothing has moved then.
bool GrowFrameworkHost(FrameworkHost* host, int64_t size, Status errorCode);

// The break test: true once after Ctrl+C (SIGINT).
bool FrameworkBreakTest(void* data);

// FNV-1a over the names and kinds of every installed library's records,
// oldest library first (0xFF after each): pins the builtin numbering.
uint32_t InstalledTablesChecksum(const InterpreterContext* ctx);

// The status-bar text of a progress report of the handler engine: empty
// when the handler has ended, "Running" without a known fraction, else the
// fraction in whole percent, truncated ("50 %").
std::string ProgressStatusText(bool active, double fraction);

}  // namespace kx
