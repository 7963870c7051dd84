// The break check of the control kernels' long loops (samplers, the root
// locus walk, simulations): a callback and its data word, so that the
// kernels stay free of the interpreter. A null record, or one without a
// callback, never breaks.
#pragma once

#include <cstdint>

namespace kx {

struct BreakPoll {
  bool (*requested)(void* data);
  void* data;
};

// Asks every `interval`-th call (counted in *counter), so that a loop can
// call it on each pass.
inline bool BreakRequestedEvery(const BreakPoll* poll, int32_t* counter, int32_t interval) {
  if (poll == nullptr || poll->requested == nullptr) return false;
  if (++*counter < interval) return false;
  *counter = 0;
  return poll->requested(poll->data);
}

}  // namespace kx
