// Invariant checks of the machine. In the test configuration (the sanitizer
// build defines KX_CHECK_INVARIANTS) a broken invariant stops the program
// at once with the condition and where it was checked, before the damage
// spreads into the memory block; in every other build a check compiles to
// nothing and its condition is not evaluated.
//
// KX_INVARIANT states what holds when the code is right, never what input
// may break: bad input is refused with a status, as everywhere else.
#pragma once

#include <cstdio>
#include <cstdlib>

#if defined(KX_CHECK_INVARIANTS) && KX_CHECK_INVARIANTS

namespace kx {

[[noreturn]] inline void InvariantBroken(const char* condition, const char* file, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::abort();
}

}  // namespace kx

#define KX_INVARIANT(condition) \
  ((condition) ? static_cast<void>(0) : ::kx::InvariantBroken(#condition, __FILE__, __LINE__))

#else

// Unevaluated, so that the variables a check names count as used.
#define KX_INVARIANT(condition) static_cast<void>(sizeof(!(condition)))

#endif
