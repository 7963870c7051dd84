// The nonzero elements of a raw array, taken 64 at a time as a word of bits
// (bit i set when element p + i is nonzero). On x86-64 a whole word comes
// from SSE2 compares of 16 bytes at a time; a shorter word (the last one)
// and other processors test element by element. A word with many bits set
// writes its positions eight at a time, with no branch on an element: from
// a table of the 256 byte values, or with AVX-512 by compressing a vector
// of eight positions; a word with few bits set writes them one by one, and
// an empty word (most of a sparse array's) writes nothing.
#include "engine/array_kernels/nonzero_positions.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/math/processor.h"

namespace kx {

namespace {

constexpr int kWordElements = 64;
// A word with at most this many bits set writes them one by one: cheaper
// than the eight bytes of a whole word.
constexpr int kFewBits = 6;

// Bits set in w (the baseline x86-64 has no population-count instruction).
int BitCount(uint64_t w) {
  w = w - ((w >> 1) & 0x5555555555555555u);
  w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
  w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((w * 0x0101010101010101u) >> 56);
}

bool NonzeroAt(const NonzeroElements& x, int64_t p) {
  switch (x.test) {
    case NonzeroTest::kDouble:
      return static_cast<const double*>(x.re)[p] != 0 ||
             (x.im != nullptr && static_cast<const double*>(x.im)[p] != 0);
    case NonzeroTest::kSingle:
      return static_cast<const float*>(x.re)[p] != 0 ||
             (x.im != nullptr && static_cast<const float*>(x.im)[p] != 0);
    case NonzeroTest::kBytes: break;
  }
  uint64_t bits = 0;
  std::memcpy(&bits, static_cast<const uint8_t*>(x.re) + p * x.width, static_cast<size_t>(x.width));
  return bits != 0;
}

// The word of the n elements from position p, element by element: the
// last word, and every word on processors other than x86-64.
uint64_t WordByElement(const NonzeroElements& x, int64_t p, int n) {
  uint64_t word = 0;
  for (int i = 0; i < n; ++i) word |= uint64_t{NonzeroAt(x, p + i)} << i;
  return word;
}

#if defined(__x86_64__)
// The words of whole runs of 64 elements by SSE2 compares, one reader for
// each kind of element: Whole(p) is the word from position p. Each
// compare gives a lane of all ones for a zero element; the lanes are
// narrowed to bytes and their top bits gathered, 16 elements at a time.

__m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The zero flags of 16 elements from four vectors of 32-bit lanes.
uint64_t ZeroBits16(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
  return static_cast<uint32_t>(_mm_movemask_epi8(bytes));
}

// One 32-bit lane for each 64-bit lane of lo and hi.
__m128i Narrow64(__m128i lo, __m128i hi) {
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
}

// 16 flags at a time, gathered into the word's nonzero bits.
template <class Flags16>
uint64_t WordOfFlags(Flags16 flags16) {
  uint64_t zeros = 0;
  for (int q = 0; q < 4; ++q) zeros |= flags16(q) << (16 * q);
  return ~zeros;
}

struct ByteWords {
  const uint8_t* re;
  uint64_t Whole(int64_t p) const {
    const uint8_t* at = re + p;
    return WordOfFlags([at](int q) -> uint64_t {
      return static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(Load(at + 16 * q), _mm_setzero_si128())));
    });
  }
};

struct HalfWords {  // two bytes an element (int16, uint16, char)
  const uint8_t* re;
  uint64_t Whole(int64_t p) const {
    const uint8_t* at = re + 2 * p;
    return WordOfFlags([at](int q) -> uint64_t {
      const __m128i zero = _mm_setzero_si128();
      const __m128i a = _mm_cmpeq_epi16(Load(at + 32 * q), zero);
      const __m128i b = _mm_cmpeq_epi16(Load(at + 32 * q + 16), zero);
      return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
    });
  }
};

struct QuadWords {  // int32, uint32
  const uint8_t* re;
  uint64_t Whole(int64_t p) const {
    const uint8_t* at = re + 4 * p;
    return WordOfFlags([at](int q) -> uint64_t {
      const uint8_t* v = at + 64 * q;
      const __m128i zero = _mm_setzero_si128();
      return ZeroBits16(_mm_cmpeq_epi32(Load(v), zero), _mm_cmpeq_epi32(Load(v + 16), zero),
                        _mm_cmpeq_epi32(Load(v + 32), zero), _mm_cmpeq_epi32(Load(v + 48), zero));
    });
  }
};

struct OctWords {  // int64, uint64
  const uint8_t* re;
  static __m128i ZeroLanes(const uint8_t* v) {
    const __m128i halves = _mm_cmpeq_epi32(Load(v), _mm_setzero_si128());
    return _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
  }
  static __m128i ZeroLanes4(const uint8_t* v) { return Narrow64(ZeroLanes(v), ZeroLanes(v + 16)); }
  uint64_t Whole(int64_t p) const {
    const uint8_t* at = re + 8 * p;
    return WordOfFlags([at](int q) -> uint64_t {
      const uint8_t* v = at + 128 * q;
      return ZeroBits16(ZeroLanes4(v), ZeroLanes4(v + 32), ZeroLanes4(v + 64), ZeroLanes4(v + 96));
    });
  }
};

template <bool kComplex>
struct SingleWords {
  const float* re;
  const float* im;
  __m128i ZeroLanes4(int64_t p) const {
    __m128 flags = _mm_cmpeq_ps(_mm_loadu_ps(re + p), _mm_setzero_ps());
    if (kComplex) flags = _mm_and_ps(flags, _mm_cmpeq_ps(_mm_loadu_ps(im + p), _mm_setzero_ps()));
    return _mm_castps_si128(flags);
  }
  uint64_t Whole(int64_t p) const {
    return WordOfFlags([this, p](int q) -> uint64_t {
      const int64_t at = p + 16 * q;
      return ZeroBits16(ZeroLanes4(at), ZeroLanes4(at + 4), ZeroLanes4(at + 8),
                        ZeroLanes4(at + 12));
    });
  }
};

template <bool kComplex>
struct DoubleWords {
  const double* re;
  const double* im;
  __m128i ZeroLanes2(int64_t p) const {
    __m128d flags = _mm_cmpeq_pd(_mm_loadu_pd(re + p), _mm_setzero_pd());
    if (kComplex) flags = _mm_and_pd(flags, _mm_cmpeq_pd(_mm_loadu_pd(im + p), _mm_setzero_pd()));
    return _mm_castpd_si128(flags);
  }
  __m128i ZeroLanes4(int64_t p) const { return Narrow64(ZeroLanes2(p), ZeroLanes2(p + 2)); }
  uint64_t Whole(int64_t p) const {
    return WordOfFlags([this, p](int q) -> uint64_t {
      const int64_t at = p + 16 * q;
      return ZeroBits16(ZeroLanes4(at), ZeroLanes4(at + 4), ZeroLanes4(at + 8),
                        ZeroLanes4(at + 12));
    });
  }
};

// Runs body with the reader of x's elements.
template <class Body>
void WithWords(const NonzeroElements& x, Body&& body) {
  const auto* bytes = static_cast<const uint8_t*>(x.re);
  switch (x.test) {
    case NonzeroTest::kDouble: {
      const auto* re = static_cast<const double*>(x.re);
      const auto* im = static_cast<const double*>(x.im);
      if (im != nullptr) return body(DoubleWords<true>{re, im});
      return body(DoubleWords<false>{re, im});
    }
    case NonzeroTest::kSingle: {
      const auto* re = static_cast<const float*>(x.re);
      const auto* im = static_cast<const float*>(x.im);
      if (im != nullptr) return body(SingleWords<true>{re, im});
      return body(SingleWords<false>{re, im});
    }
    case NonzeroTest::kBytes: break;
  }
  switch (x.width) {
    case 1: return body(ByteWords{bytes});
    case 2: return body(HalfWords{bytes});
    case 4: return body(QuadWords{bytes});
    default: return body(OctWords{bytes});
  }
}
#else
// Without SSE2 every word is read element by element.
struct ElementWords {
  const NonzeroElements* x;
  uint64_t Whole(int64_t p) const { return WordByElement(*x, p, kWordElements); }
};

template <class Body>
void WithWords(const NonzeroElements& x, Body&& body) {
  body(ElementWords{&x});
}
#endif

// The word from position p: whole runs by the reader, the last (shorter)
// one element by element.
template <class Words>
uint64_t WordAt(const Words& words, const NonzeroElements& x, int64_t p) {
  if (x.count - p >= kWordElements) return words.Whole(p);
  return WordByElement(x, p, static_cast<int>(x.count - p));
}

// For each byte value, the positions (from 1) of its set bits, then
// padding, and their number: 16 KiB, which stays in the first-level cache
// beside the streams of elements and positions.
struct ByteTable {
  alignas(64) double offsets[256][8];
  int32_t count[256];
};

constexpr ByteTable MakeByteTable() {
  ByteTable table{};
  for (int m = 0; m < 256; ++m) {
    int n = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if ((m >> bit & 1) != 0) table.offsets[m][n++] = bit + 1;
    }
    table.count[m] = n;
  }
  return table;
}

constexpr ByteTable kBytePositions = MakeByteTable();

// out[t] = base + offsets[t] for t < 8 (all the loads before the stores:
// out may lie anywhere).
void AddOffsets8(double* out, double base, const double* offsets) {
#if defined(__x86_64__)
  const __m128d b = _mm_set1_pd(base);
  const __m128d v0 = _mm_add_pd(b, _mm_load_pd(offsets));
  const __m128d v1 = _mm_add_pd(b, _mm_load_pd(offsets + 2));
  const __m128d v2 = _mm_add_pd(b, _mm_load_pd(offsets + 4));
  const __m128d v3 = _mm_add_pd(b, _mm_load_pd(offsets + 6));
  _mm_storeu_pd(out, v0);
  _mm_storeu_pd(out + 2, v1);
  _mm_storeu_pd(out + 4, v2);
  _mm_storeu_pd(out + 6, v3);
#else
  double v[8];
  for (int t = 0; t < 8; ++t) v[t] = base + offsets[t];
  std::memcpy(out, v, sizeof v);
#endif
}

// The positions of word's bits (bit i: position base + i + 1) from out[j]
// on; the new j. Writes up to out[j + 63] whatever the bits.
int64_t WriteWholeWord(uint64_t word, double base, double* out, int64_t j) {
  if (word == ~uint64_t{0}) {
    for (int i = 0; i < kWordElements; ++i) out[j + i] = base + (i + 1);
    return j + kWordElements;
  }
  for (int q = 0; q < kWordElements / 8; ++q, base += 8) {
    const auto m = static_cast<unsigned>(word >> (8 * q) & 255);
    AddOffsets8(out + j, base, kBytePositions.offsets[m]);
    j += kBytePositions.count[m];
  }
  return j;
}

#if defined(__x86_64__)
// The same with AVX-512: each byte's eight positions in one vector,
// compressed to the byte's set bits in one instruction.
__attribute__((target("avx512f,popcnt"))) int64_t WriteWholeWordAvx512(uint64_t word, double base,
                                                                       double* out, int64_t j) {
  __m512d positions = _mm512_add_pd(_mm512_set1_pd(base), _mm512_set_pd(8, 7, 6, 5, 4, 3, 2, 1));
  for (int q = 0; q < kWordElements / 8; ++q) {
    const auto m = static_cast<__mmask8>(word >> (8 * q));
    _mm512_storeu_pd(out + j, _mm512_maskz_compress_pd(m, positions));
    j += __builtin_popcount(m);
    positions = _mm512_add_pd(positions, _mm512_set1_pd(8));
  }
  return j;
}
#endif

// The same bit by bit, up to out[k - 1].
int64_t WriteBits(uint64_t word, double base, double* out, int64_t j, int64_t k) {
  for (; word != 0 && j < k; word &= word - 1) {
    out[j++] = base + (__builtin_ctzll(word) + 1);
  }
  return j;
}

// The list with a whole-word writer of the form write(word, base, out, j).
// A word with many bits, while 64 or more positions may still come, goes
// to that writer (which needs the slack); the others bit by bit.
template <class WholeWord>
int64_t ListWith(const NonzeroElements& x, int64_t from, int64_t k, double* out,
                 WholeWord writeWholeWord) {
  int64_t j = 0;
  WithWords(x, [&](const auto& words) {
    for (int64_t p = from; j < k && p < x.count; p += kWordElements) {
      const uint64_t word = WordAt(words, x, p);
      if (word == 0) continue;
      const auto base = static_cast<double>(p);
      if (k - j >= kWordElements && BitCount(word) > kFewBits) {
        j = writeWholeWord(word, base, out, j);
      } else {
        j = WriteBits(word, base, out, j, k);
      }
    }
  });
  return j;
}

}  // namespace

int64_t CountNonzeros(const NonzeroElements& x, int64_t limit) {
  if (limit == 0) return 0;
  int64_t total = 0;
  WithWords(x, [&](const auto& words) {
    for (int64_t p = 0; p < x.count; p += kWordElements) {
      total += BitCount(WordAt(words, x, p));
      if (limit > 0 && total >= limit) {
        total = limit;
        return;
      }
    }
  });
  return total;
}

int64_t LastNonzerosFrom(const NonzeroElements& x, int64_t limit, int64_t* count) {
  *count = 0;
  if (limit == 0 || x.count == 0) return 0;
  int64_t total = 0;
  int64_t from = 0;
  WithWords(x, [&](const auto& words) {
    for (int64_t p = (x.count - 1) / kWordElements * kWordElements; p >= 0; p -= kWordElements) {
      uint64_t word = WordAt(words, x, p);
      const int bits = BitCount(word);
      if (limit > 0 && total + bits >= limit) {
        // The lowest bits beyond the limit are not among the last ones.
        for (int64_t drop = total + bits - limit; drop > 0; --drop) word &= word - 1;
        total = limit;
        from = p + __builtin_ctzll(word);
        return;
      }
      total += bits;
    }
  });
  *count = total;
  return from;
}

int64_t ListNonzeroPositions(const NonzeroElements& x, int64_t from, int64_t k, double* out) {
#if defined(__x86_64__)
  if (ProcessorHasAvx512()) return ListWith(x, from, k, out, WriteWholeWordAvx512);
#endif
  return ListWith(x, from, k, out, WriteWholeWord);
}

}  // namespace kx
