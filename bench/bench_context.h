// Shared by the benchmarks that run builtins on large operands: a context
// in a big block and a deterministic sequence of test values.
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
    CreateInterpreterContext(static_cast<size_t>(base), block, &ctx);
    ResetInterpreterContext(ctx);
    MakeContextRelocatable(ctx);
    RelocateContext(ctx, bytes, 3);
  }
  ~BigContext() { std::free(block); }
  int64_t bytes;
  void* block;
  InterpreterContext* ctx = nullptr;
};

// Deterministic values in [-1, 1).
struct Sequence {
  uint64_t state = 88172645463325252u;
  double Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
  }
};

}  // namespace kx::bench
