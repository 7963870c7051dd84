// Search of a run of 16-bit code units in a longer one: the substring
// search of strrep. Like the other kernels here it allocates nothing and
// never fails.
#pragma once

#include <cstdint>

namespace kx {

// The first place p, from <= p <= n - m, where pattern[0 .. m) starts in
// text[0 .. n); -1 when there is none. m is at least 1.
int64_t FindUnits(const char16_t* text, int64_t n, int64_t from, const char16_t* pattern,
                  int64_t m);

}  // namespace kx
