// A context in a big block for the benchmarks that run builtins on large
// operands.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "engine/core/context.h"

namespace kx::bench {

// A context whose data stack takes all but 16 MiB of a large block.
struct BigContext {
  explicit BigContext(int64_t dataBytes) {
    const int64_t base = int64_t{16} << 20;
    bytes = base + dataBytes;
    block = std::aligned_alloc(64, static_cast<size_t>(bytes));
    // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
    (void)CreateInterpreterContext(static_cast<size_t>(base), block, &ctx);
    ResetInterpreterContext(ctx);
    MakeContextRelocatable(ctx);
    (void)RelocateContext(ctx, bytes, 3);
  }
  ~BigContext() { std::free(block); }
  int64_t bytes;
  void* block;
  InterpreterContext* ctx = nullptr;
};

}  // namespace kx::bench
