// Substring search over code units. On x86-64 eight places are tried at a
// time: SSE2 compares of the pattern's first unit with the units at those
// places and of its last unit with the units m - 1 further on give a mask
// of the places where both ends match, and only those are compared in
// full; other processors and the last few places go one place at a time.
#include "engine/array_kernels/unit_search.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kx {

namespace {

constexpr int64_t kLanes = 8;

bool MatchesAt(const char16_t* text, int64_t p, const char16_t* pattern, int64_t m) {
  return std::memcmp(text + p, pattern, static_cast<size_t>(m) * sizeof(char16_t)) == 0;
}

int64_t FindOneByOne(const char16_t* text, int64_t n, int64_t from, const char16_t* pattern,
                     int64_t m) {
  for (int64_t p = from; p + m <= n; ++p) {
    if (text[p] == pattern[0] && MatchesAt(text, p, pattern, m)) return p;
  }
  return -1;
}

}  // namespace

int64_t FindUnits(const char16_t* text, int64_t n, int64_t from, const char16_t* pattern,
                  int64_t m) {
  if (m < 1 || from < 0) return -1;
  int64_t p = from;
#if defined(__x86_64__)
  const __m128i first = _mm_set1_epi16(static_cast<short>(pattern[0]));
  const __m128i last = _mm_set1_epi16(static_cast<short>(pattern[m - 1]));
  // Places p .. p + 7 need units up to p + 7 + m - 1.
  for (; p + kLanes + m - 1 <= n; p += kLanes) {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
    const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p + m - 1));
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi16(heads, first), _mm_cmpeq_epi16(tails, last));
    // Two mask bits per lane; the even ones are taken.
    uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(both)) & 0x5555u;
    while (mask != 0) {
      const int64_t lane = __builtin_ctz(mask) / 2;
      if (MatchesAt(text, p + lane, pattern, m)) return p + lane;
      mask &= mask - 1;
    }
  }
#endif
  return FindOneByOne(text, n, p, pattern, m);
}

}  // namespace kx
