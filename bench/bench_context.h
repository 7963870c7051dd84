// A context in a big block for the benchmarks that run builtins on large
// operands.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/machine_state.h"
#include "engine/machine/context.h"

namespace kx::bench {

// A context whose data stack takes all but 16 MiB of a large block. The
// block lies on huge pages where the system has them, as the console's data
// stack does, and every page of it is touched once here: a builtin's first
// write to a page is then not timed as its own (on a virtual machine a
// fault can cost tens of microseconds).
struct BigContext {
  explicit BigContext(int64_t dataBytes) {
    constexpr int64_t kHugePage = int64_t{2} << 20;
    const int64_t base = int64_t{16} << 20;
    bytes = (base + dataBytes + kHugePage - 1) / kHugePage * kHugePage;
    block = std::aligned_alloc(static_cast<size_t>(kHugePage), static_cast<size_t>(bytes));
    // Refused without transparent huge pages: the block works the same.
    (void)::madvise(block, static_cast<size_t>(bytes), MADV_HUGEPAGE);
    std::memset(block, 0, static_cast<size_t>(bytes));
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)CreateInterpreterContext(static_cast<size_t>(base), block, &ctx);
    ResetInterpreterContext(ctx);
    MakeContextRelocatable(ctx);
    (void)RelocateContext(ctx, bytes, kErrDataOverflow);
  }
  ~BigContext() { std::free(block); }
  int64_t bytes;
  void* block;
  InterpreterContext* ctx = nullptr;
};

}  // namespace kx::bench
