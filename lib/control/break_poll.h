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

// The interval for BreakRequestedEvery in a loop whose passes each cost
// about `workPerPass` multiply-adds (a state update costs n·n): a pass
// count that spends a few milliseconds between two asks, at most `most`,
// at least every pass.
inline int32_t PollIntervalForWork(int64_t workPerPass, int32_t most) {
  constexpr int64_t kWorkBetweenAsks = int64_t{1} << 22;
  const int64_t passes = kWorkBetweenAsks / (workPerPass > 1 ? workPerPass : 1);
  return static_cast<int32_t>(passes < 1 ? 1 : (passes > most ? most : passes));
}

}  // namespace kx
