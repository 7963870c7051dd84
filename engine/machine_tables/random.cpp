// Pseudo-random numbers: generator steps, seeding and variates over the
// generator fields of the InterpreterContext. All state arithmetic is done in
// uint32_t, so it wraps modulo 2^32 by definition.
#include "engine/machine_tables/random.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/machine_tables/context_record.h"
#include "engine/status/status.h"

namespace kx {

// The order of the rows must follow the RngMethod ids, because RangeOfMethod and RngMethodFromName
// use an id directly as the index.
const RandomGeneratorRow RandomGeneratorTable[kRandomGeneratorCount] = {
    {kRngNone, nullptr, 1.0},
    {kRngKiss, "kiss", 4294967296.0},
    {kRngOriginal, "original", 4294967296.0},
    {kRngMcg16807, "mcg16807", 2147483647.0},
    {kRngOverton32, "overton32", 4294967296.0},
    {kRngMwc, "mwc", 4294967296.0},
};

const uint32_t kRngDefaultSeedWords[4] = {362436069u, 521288629u, 380116160u, 123456789u};

namespace {

constexpr uint32_t kMcgDefaultSeed = 1144108930u;
constexpr uint32_t kOvertonDefaultWords[3] = {735593496u, 1640766258u, 481793190u};

bool IsKnownMethod(int32_t method) { return method >= kRngKiss && method <= kRngMwc; }

// The id is checked before it indexes the table. An unknown id gets 1.0, so RngDraw can still
// divide and its zero word stays 0.
double RangeOfMethod(int32_t method) {
  return IsKnownMethod(method) ? RandomGeneratorTable[method].range : 1.0;
}

// Both rotations need n from 1 to 31, since n = 0 would shift a 32-bit word by 32, which is
// undefined.
uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Multiply-with-carry halves shared by "kiss" and "mwc".
uint32_t StepMwcZ(uint32_t z) { return 36969u * (z & 0xFFFFu) + (z >> 16); }
// The low half is the digit and the high half the carry. The sum stays below 2^32, but a state of
// 0 would stay 0, hence the non-zero seeds.
uint32_t StepMwcW(uint32_t w) { return 18000u * (w & 0xFFFFu) + (w >> 16); }

// Steps four words independently and mixes them: two multiply-with-carry halves, a congruential
// word and a xorshift word.
uint32_t NextKiss(uint32_t* s) {
  uint32_t jsr = s[3];
  jsr ^= jsr << 17;
  jsr ^= jsr >> 13;
  jsr ^= jsr << 5;
  const uint32_t z = StepMwcZ(s[0]);
  const uint32_t w = StepMwcW(s[1]);
  const uint32_t jcong = 69069u * s[2] + 1234567u;
  s[0] = z;
  s[1] = w;
  s[2] = jcong;
  s[3] = jsr;
  return (((z << 16) + w) ^ jcong) + jsr;
}

// Xors a xorshift word with a congruential one. A zero s[1] would stay zero, so seeding replaces
// it by 1.
uint32_t NextOriginal(uint32_t* s) {
  uint32_t x = s[1];
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  s[1] = x;
  s[0] = 1664525u * s[0] + 1013904223u;
  return s[1] ^ s[0];
}

// Lehmer's 16807 * s mod (2^31 - 1) by Schrage's method. The word is read as
// signed; the products stay far inside int64_t, so nothing can overflow.
uint32_t NextMcg16807(uint32_t* s) {
  const int64_t seed = static_cast<int32_t>(s[0]);
  // Here 127773 and 2836 are the quotient and remainder of 2^31 - 1 by 16807. Seed 127773 gives 0
  // - 2836, and adding the modulus makes 2147480811, which is 16807 * 127773.
  int64_t t = 16807 * (seed % 127773) - 2836 * (seed / 127773);
  if (t <= 0) t += 2147483647;
  s[0] = static_cast<uint32_t>(t);
  return s[0];
}

uint32_t NextOverton32(uint32_t* s) {
  s[0] = RotateRight(s[0] * 2648253259u, 14);
  s[1] = RotateLeft(s[1] * 773663125u, 16);
  s[2] = RotateLeft(s[2] * 1834882833u, 15);
  return s[0] + s[1] + s[2];
}

uint32_t NextMwc(uint32_t* s) {
  s[0] = StepMwcZ(s[0]);
  s[1] = StepMwcW(s[1]);
  return (s[0] << 16) + s[1];
}

// With a count of 0 the words are not read, so they may be null. Entries past the copied ones keep
// what the caller put there.
void CopyWords(uint32_t* state, const uint32_t* words, int count, int limit) {
  const int n = count < limit ? count : limit;
  for (int i = 0; i < n; ++i) state[i] = words[i];
}

// Defaults go in by position: "kiss" seeded with the single word 5 starts from 5, 521288629,
// 380116160, 123456789.
void FillZerosWithDefaults(uint32_t* state, int n) {
  for (int i = 0; i < n; ++i) {
    if (state[i] == 0) state[i] = kRngDefaultSeedWords[i];
  }
}

void SeedOverton32(uint32_t* state, const uint32_t* words, int count) {
  if (count == 0) {
    for (int i = 0; i < 3; ++i) state[i] = kOvertonDefaultWords[i];
  } else if (count == 1) {
    // One seed is spread over three words by adding its low 24 bits, low 20 bits and top 19 bits
    // to the defaults. Seed 1 gives 735593497, 1640766259 and 481793190.
    const uint32_t s = words[0];
    state[0] = (s & 0xFFFFFFu) + kOvertonDefaultWords[0];
    state[1] = (s & 0xFFFFFu) + kOvertonDefaultWords[1];
    state[2] = (s >> 13) + kOvertonDefaultWords[2];
  } else {
    CopyWords(state, words, count, 3);  // zeros are kept
  }
}

// The uniform that enters the logarithm of the normal variate: a zero word
// would give ln 0 and an infinite (or NaN) result, so it counts as the
// smallest non-zero word instead. Every other word gives word / range.
double UniformForLogarithm(uint32_t word, double range) {
  return word == 0 ? 1.0 / range : static_cast<double>(word) / range;
}

}  // namespace

Status RngMethodFromName(const char* text, int length, int32_t* id) {
  if (text == nullptr || id == nullptr) return kErrUnknownOpt;
  const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  auto matches = [&](const char* name) {
    // Comparing lengths first rejects prefixes such as "kis" and keeps memcmp within both texts.
    return std::strlen(name) == n && std::memcmp(name, text, n) == 0;
  };
  if (matches("default")) {
    *id = kRngKiss;
    return kOk;
  }
  // Starts at kRngKiss because row 0 has a null name, which strlen must not get.
  for (int m = kRngKiss; m <= kRngMwc; ++m) {
    if (matches(RandomGeneratorTable[m].name)) {
      *id = m;
      return kOk;
    }
  }
  return kErrUnknownOpt;
}

uint32_t RngNextWord(InterpreterContext* ctx) {
  uint32_t* s = ctx->rngWords;
  switch (ctx->rngMethod) {
    case kRngKiss: return NextKiss(s);
    case kRngOriginal: return NextOriginal(s);
    case kRngMcg16807: return NextMcg16807(s);
    case kRngOverton32: return NextOverton32(s);
    case kRngMwc: return NextMwc(s);
    default: return 0;
  }
}

void RngSetSeed(InterpreterContext* ctx, int32_t method, int count, const uint32_t* words) {
  // The method is settled first, since the seeding rules below depend on it.
  if (IsKnownMethod(method)) ctx->rngMethod = method;
  if (count < 0 || words == nullptr) count = 0;
  if (count > 4) count = 4;
  uint32_t* state = ctx->rngWords;
  // Clears words left by the previous generator, so that the same seed always gives the same
  // state.
  for (int i = 0; i < 4; ++i) state[i] = 0;
  switch (ctx->rngMethod) {
    case kRngKiss:
      CopyWords(state, words, count, 4);
      FillZerosWithDefaults(state, 4);
      break;
    case kRngOriginal:
      CopyWords(state, words, count, 2);
      if (state[1] == 0) state[1] = 1;
      break;
    case kRngMcg16807:
      // Zero is replaced because NextMcg16807 would turn it into 2147483647 and then repeat that
      // value forever.
      state[0] = (count >= 1 && words[0] != 0) ? words[0] : kMcgDefaultSeed;
      break;
    case kRngOverton32:
      SeedOverton32(state, words, count);
      break;
    case kRngMwc:
      CopyWords(state, words, count, 2);
      FillZerosWithDefaults(state, 2);
      break;
    default:
      break;
  }
}

double RngDraw(InterpreterContext* ctx, RngDrawKind kind) {
  const double range = RangeOfMethod(ctx->rngMethod);
  switch (kind) {
    case RngDrawKind::kUniform: return static_cast<double>(RngNextWord(ctx)) / range;
    case RngDrawKind::kNormal: {
      // Box-Muller transform. Separate statements fix which word feeds the logarithm and which the
      // sine. With a range of 2^32, the smallest u1 limits the magnitude to about 6.66.
      const double u1 = UniformForLogarithm(RngNextWord(ctx), range);
      const double u2 = static_cast<double>(RngNextWord(ctx)) / range;
      return std::sqrt(-2.0 * std::log(u1)) * std::sin(2.0 * std::numbers::pi * u2);
    }
    case RngDrawKind::kRawWord: return static_cast<double>(RngNextWord(ctx));
    case RngDrawKind::kRange: return range;
    default:
      return 0.0;
  }
}

}  // namespace kx
