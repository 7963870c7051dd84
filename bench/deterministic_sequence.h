// Deterministic pseudo-random doubles for the benchmarks' inputs
// (xorshift64), the same on every run and machine.
#pragma once

#include <cstdint>

namespace kx::bench {

// Values in [-1, 1).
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
