// The exponential of doubles (elementary_exp.h gives the method): one
// sequence of IEEE operations, written once over a "form" that says how
// many lanes a value has and how the table is read, run for single values
// and for vectors of 2 (SSE2), 4 (AVX2, gathers) or 8 (AVX-512, gathers)
// lanes. Without fused multiply-adds (the build contracts none) every form
// rounds each step alike, so they all give the same bits.
//
// Arguments beyond ±700 (and NaNs) leave the common steps: their results
// may overflow or be subnormal, and one value at a time settles them.
#include "engine/math/elementary_exp.h"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/math/processor.h"

namespace kx {

namespace {

constexpr uint64_t kIndexMask = (uint64_t{1} << kExpTableBits) - 1;
constexpr int kScaleShift = 52 - kExpTableBits;
constexpr uint64_t kMagnitudeMask = 0x7FFFFFFFFFFFFFFF;

// x·N/ln2 + 1.5·2^52 rounds to an integer (the round to nearest of x·N/ln2
// for |x·N/ln2| < 2^51) whose low bits are those of the integer itself.
constexpr double kRoundingShift = 0x1.8p52;

// The common steps serve |x| <= 700: 2^k·s_j is a normal double and
// neither it nor the result overflows or is subnormal.
constexpr int64_t kCommonLimitBits = std::bit_cast<int64_t>(700.0);

// Beyond these every result is Inf or +0.
constexpr double kOverflowBound = 710.0;
constexpr double kUnderflowBound = -746.0;

struct ScalarForm {
  using D = double;
  using U = uint64_t;
  static void Lookup(const U& index, D* tail, U* scaleBits) {
    *tail = kExpTable[index].tail;
    *scaleBits = kExpTable[index].scaleBits;
  }
};

// The steps every path shares: the reduction of x and the sum of the
// remainders, tmp, with 2^k·s_j as the bits of a double (whose exponent
// field has overflowed when the result is outside the common range).
template <typename Form>
inline void ExpSteps(const typename Form::D& x, typename Form::D* tmp,
                     typename Form::U* scaleBits) {
  using D = typename Form::D;
  using U = typename Form::U;
  const D z = x * kExpInvLn2N;
  const D shifted = z + kRoundingShift;
  const U ki = __builtin_bit_cast(U, shifted);
  const D kd = shifted - kRoundingShift;
  // x - kd·head is exact; r carries the one rounding of adding the tail's product.
  const D r = x - kd * kExpLn2NHead - kd * kExpLn2NTail;
  D tail;
  U bits;
  Form::Lookup(ki & kIndexMask, &tail, &bits);
  const D r2 = r * r;
  const D p23 = kExpPolynomial[0] + r * kExpPolynomial[1];
  const D p45 = kExpPolynomial[2] + r * kExpPolynomial[3];
  *tmp = tail + r + r2 * p23 + r2 * r2 * p45;
  *scaleBits = bits + (ki << kScaleShift);
}

// Results that may overflow, be subnormal or NaN, one at a time.
[[gnu::noinline]] double ExpOutside(double x) {
  if (x != x) return x + x;
  if (x > kOverflowBound) return HUGE_VAL;
  if (x < kUnderflowBound) return 0.0;
  double tmp;
  uint64_t scaleBits;
  ExpSteps<ScalarForm>(x, &tmp, &scaleBits);
  if (x > 0) {
    // The sum scaled by 2^-1009, then back: the exact product is Inf just
    // when the rounded sum exceeds the largest double.
    const double scale = std::bit_cast<double>(scaleBits - (uint64_t{1009} << 52));
    return 0x1p1009 * (scale + scale * tmp);
  }
  // The result scaled by 2^1022. Below 1 it is subnormal: rounded to 53
  // bits first and again into the subnormal grid it could be off by more
  // than half a step, so the exact sum is rounded once, as 1 + y on the
  // grid of 2^-52 (that of the subnormals scaled by 2^1022).
  const double scale = std::bit_cast<double>(scaleBits + (uint64_t{1022} << 52));
  const double product = scale * tmp;
  double y = scale + product;
  if (y < 1.0) {
    const double error = (scale - y) + product;  // exact: y + error = scale + product
    const double sum = 1.0 + y;
    const double low = ((1.0 - sum) + y) + error;
    y = (sum + low) - 1.0;
  }
  return 0x1p-1022 * y;
}

bool Outside(double x) {
  return static_cast<int64_t>(std::bit_cast<uint64_t>(x) & kMagnitudeMask) > kCommonLimitBits;
}

// Whole vectors: the common steps for every lane, then the lanes outside
// the common range again one at a time.
template <typename Form>
inline void ExpVectors(const double* in, double* out, int64_t vectors) {
  using D = typename Form::D;
  using U = typename Form::U;
  constexpr int L = Form::kLanes;
  for (int64_t v = 0; v < vectors; ++v) {
    D x;
    std::memcpy(&x, in + v * L, sizeof x);
    D tmp;
    U scaleBits;
    ExpSteps<Form>(x, &tmp, &scaleBits);
    const D scale = __builtin_bit_cast(D, scaleBits);
    D y = scale + scale * tmp;
    if (Form::AnyOutside(__builtin_bit_cast(U, x) & kMagnitudeMask)) {
      double lanes[L];
      double results[L];
      std::memcpy(lanes, &x, sizeof x);
      std::memcpy(results, &y, sizeof y);
      for (int i = 0; i < L; ++i) {
        if (Outside(lanes[i])) results[i] = ExpOutside(lanes[i]);
      }
      std::memcpy(&y, results, sizeof y);
    }
    std::memcpy(out + v * L, &y, sizeof y);
  }
}

#if defined(__x86_64__)

typedef double TwoDoubles __attribute__((vector_size(16)));
typedef uint64_t TwoWords __attribute__((vector_size(16)));
typedef int64_t TwoSigned __attribute__((vector_size(16)));
typedef double FourDoubles __attribute__((vector_size(32)));
typedef uint64_t FourWords __attribute__((vector_size(32)));
typedef double EightDoubles __attribute__((vector_size(64)));
typedef uint64_t EightWords __attribute__((vector_size(64)));

// Table reads of 2 lanes are two loads; wider forms gather. The entries
// are pairs of 8-byte words: entry j is word 2j and 2j + 1. A gather
// keeps what its register held in lanes it does not read, so it waits for
// the last value written there, which could chain every vector to the one
// before: each starts from zeros the compiler cannot see through (it would
// drop a known zero start, all lanes being read).
const double* TailWords() { return &kExpTable[0].tail; }
const long long* ScaleWords() {
  return reinterpret_cast<const long long*>(&kExpTable[0].scaleBits);
}

struct Sse2Form {
  using D = TwoDoubles;
  using U = TwoWords;
  static constexpr int kLanes = 2;
  static void Lookup(const U& index, D* tail, U* scaleBits) {
    *tail = D{kExpTable[index[0]].tail, kExpTable[index[1]].tail};
    *scaleBits = U{kExpTable[index[0]].scaleBits, kExpTable[index[1]].scaleBits};
  }
  static bool AnyOutside(const U& magnitude) {
    const auto above = __builtin_bit_cast(TwoSigned, magnitude) > kCommonLimitBits;
    return _mm_movemask_pd(__builtin_bit_cast(__m128d, above)) != 0;
  }
};

struct Avx2Form {
  using D = FourDoubles;
  using U = FourWords;
  static constexpr int kLanes = 4;
  __attribute__((target("avx2"))) static __m256i FreshZeros() {
    __m256i z;
    __asm__("vpxor %0, %0, %0" : "=x"(z));
    return z;
  }
  __attribute__((target("avx2"))) static void Lookup(const U& index, D* tail, U* scaleBits) {
    const __m256i words = __builtin_bit_cast(__m256i, index << 1);
    const __m256i all = _mm256_set1_epi64x(-1);
    *tail = __builtin_bit_cast(D, _mm256_mask_i64gather_pd(_mm256_castsi256_pd(FreshZeros()),
                                                           TailWords(), words,
                                                           _mm256_castsi256_pd(all), 8));
    *scaleBits = __builtin_bit_cast(
        U, _mm256_mask_i64gather_epi64(FreshZeros(), ScaleWords(), words, all, 8));
  }
  __attribute__((target("avx2"))) static bool AnyOutside(const U& magnitude) {
    const __m256i limit = _mm256_set1_epi64x(kCommonLimitBits);
    const __m256i above = _mm256_cmpgt_epi64(__builtin_bit_cast(__m256i, magnitude), limit);
    return _mm256_movemask_pd(_mm256_castsi256_pd(above)) != 0;
  }
};

struct Avx512Form {
  using D = EightDoubles;
  using U = EightWords;
  static constexpr int kLanes = 8;
  __attribute__((target("avx512f"))) static __m512i FreshZeros() {
    __m512i z;
    __asm__("vpxorq %0, %0, %0" : "=v"(z));
    return z;
  }
  __attribute__((target("avx512f"))) static void Lookup(const U& index, D* tail,
                                                        U* scaleBits) {
    const __m512i words = __builtin_bit_cast(__m512i, index << 1);
    *tail = __builtin_bit_cast(D, _mm512_mask_i64gather_pd(_mm512_castsi512_pd(FreshZeros()),
                                                           0xFF, words, TailWords(), 8));
    *scaleBits = __builtin_bit_cast(
        U, _mm512_mask_i64gather_epi64(FreshZeros(), 0xFF, words, ScaleWords(), 8));
  }
  __attribute__((target("avx512f"))) static bool AnyOutside(const U& magnitude) {
    const __m512i limit = _mm512_set1_epi64(kCommonLimitBits);
    return _mm512_cmpgt_epi64_mask(__builtin_bit_cast(__m512i, magnitude), limit) != 0;
  }
};

// Each form's loop, compiled for its instruction set with every step
// inlined into it.
__attribute__((flatten)) void RunTwo(const double* in, double* out, int64_t vectors) {
  ExpVectors<Sse2Form>(in, out, vectors);
}

__attribute__((target("avx2"), flatten)) void RunFour(const double* in, double* out,
                                                      int64_t vectors) {
  ExpVectors<Avx2Form>(in, out, vectors);
}

__attribute__((target("avx512f"), flatten)) void RunEight(const double* in, double* out,
                                                          int64_t vectors) {
  ExpVectors<Avx512Form>(in, out, vectors);
}

int WidestLanes() {
  if (ProcessorHasAvx512()) return 8;
  if (ProcessorHasAvx2()) return 4;
  return 2;
}

#endif  // __x86_64__

}  // namespace

double ExpValue(double x) {
  if (Outside(x)) return ExpOutside(x);
  double tmp;
  uint64_t scaleBits;
  ExpSteps<ScalarForm>(x, &tmp, &scaleBits);
  const double scale = std::bit_cast<double>(scaleBits);
  return scale + scale * tmp;
}

bool ExpArray(int lanes, const double* in, double* out, int64_t count) {
  int64_t done = 0;
#if defined(__x86_64__)
  if (lanes == 0) lanes = WidestLanes();
  if ((lanes == 4 && !ProcessorHasAvx2()) || (lanes == 8 && !ProcessorHasAvx512())) return false;
  if (lanes != 2 && lanes != 4 && lanes != 8) return false;
  const int64_t vectors = count / lanes;
  switch (lanes) {
    case 8: RunEight(in, out, vectors); break;
    case 4: RunFour(in, out, vectors); break;
    default: RunTwo(in, out, vectors); break;
  }
  done = vectors * lanes;
#else
  if (lanes != 0) return false;
#endif
  // The last elements one at a time: the same steps, the same bits.
  for (int64_t i = done; i < count; ++i) out[i] = ExpValue(in[i]);
  return true;
}

}  // namespace kx
