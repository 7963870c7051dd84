// Tests of the random generators: published start sequences, seeding rules,
// name lookup and the variates.
#include "engine/machine_tables/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {
namespace {

// Drives the random generators through a context that holds their entire state: a method id and
// four 32-bit words. RngSetSeed chooses the method and fills the words, and RngNextWord and
// RngDraw advance them, so a test must seed before it expects a known sequence. The fixture gives
// each test a fresh context, and its helpers collect words or compare the state. Further tests
// check the name lookup and the generator table, and a derived fixture prepares a state whose next
// word is 0.
class RandomTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order, so the owner must come before the raw pointer
  // taken from it.
  std::unique_ptr<InterpreterContext> owner = std::make_unique<InterpreterContext>();
  InterpreterContext* ctx = owner.get();

  std::vector<uint32_t> NextWords(int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(RngNextWord(ctx));
    return out;
  }
  void ExpectState(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
    EXPECT_EQ(ctx->rngWords[0], w1);
    EXPECT_EQ(ctx->rngWords[1], w2);
    EXPECT_EQ(ctx->rngWords[2], w3);
    EXPECT_EQ(ctx->rngWords[3], w4);
  }
};

TEST_F(RandomTest, DefaultSequencesOfEachGenerator) {
  struct Case {
    int32_t method;
    std::vector<uint32_t> words;
  };
  const Case cases[] = {
      {kRngKiss, {769445856u, 742012328u, 2121196314u}},
      {kRngMcg16807, {470211272u, 101027544u, 1457850878u}},
      {kRngMwc, {820856226u, 2331188998u, 4033440000u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // A seed count of 0 with a null pointer asks for the method's default state.
    RngSetSeed(ctx, c.method, 0, nullptr);
    EXPECT_EQ(ctx->rngMethod, c.method);
    EXPECT_EQ(NextWords(3), c.words);
  }
}

TEST_F(RandomTest, ContextSeedingReproducesTheKissSequence) {
  const uint32_t zero = 0;
  RngSetSeed(ctx, kRngKiss, 1, &zero);
  // A single zero word leads to the same state as no seed at all, as the words drawn next confirm.
  ExpectState(362436069u, 521288629u, 380116160u, 123456789u);
  const std::vector<uint32_t> first = NextWords(3);
  EXPECT_EQ(first, (std::vector<uint32_t>{769445856u, 742012328u, 2121196314u}));
  // These draws move the state well past the start, so the repeat below can come only from seeding
  // again.
  NextWords(10);
  RngSetSeed(ctx, kRngKiss, 1, &zero);
  EXPECT_EQ(NextWords(3), first);
}

TEST_F(RandomTest, MethodZeroInSeedKeepsTheCurrentGenerator) {
  RngSetSeed(ctx, kRngMwc, 0, nullptr);
  const uint32_t seed[2] = {0, 0};
  // Method 0 means no change of generator, but the words are still reseeded. The two zeros are
  // replaced by defaults, which gives the default first word.
  RngSetSeed(ctx, 0, 2, seed);
  EXPECT_EQ(ctx->rngMethod, kRngMwc);
  EXPECT_EQ(NextWords(1)[0], 820856226u);
}

TEST_F(RandomTest, UnknownMethodIdInSeedKeepsTheCurrentGenerator) {
  RngSetSeed(ctx, kRngMcg16807, 0, nullptr);
  RngSetSeed(ctx, 42, 0, nullptr);
  EXPECT_EQ(ctx->rngMethod, kRngMcg16807);
  EXPECT_EQ(NextWords(1)[0], 470211272u);
}

TEST_F(RandomTest, KissZeroWordsTakeTheirPositionsDefault) {
  const uint32_t seed[4] = {7, 0, 9, 0};
  RngSetSeed(ctx, kRngKiss, 4, seed);
  ExpectState(7, 521288629u, 9, 123456789u);
  const uint32_t five[5] = {1, 2, 3, 4, 5};  // a fifth word is ignored
  RngSetSeed(ctx, kRngKiss, 5, five);
  ExpectState(1, 2, 3, 4);
}

TEST_F(RandomTest, MwcZeroWordsTakeDefaultsAndWordsThreeAndFourAreCleared) {
  // Seeding the other generator first leaves nonzero values in words three and four, so the zeros
  // expected below prove that they were cleared.
  RngSetSeed(ctx, kRngKiss, 0, nullptr);
  const uint32_t seed[2] = {0, 0};
  RngSetSeed(ctx, kRngMwc, 2, seed);
  ExpectState(362436069u, 521288629u, 0, 0);
}

TEST_F(RandomTest, OriginalReplacesOnlyAZeroSecondWord) {
  const uint32_t seed[2] = {5, 0};
  RngSetSeed(ctx, kRngOriginal, 2, seed);
  // The second word drives a shift register made of shifts and exclusive ors, which could never
  // leave 0. The congruential first word has an additive constant and may start at 0.
  ExpectState(5, 1, 0, 0);
  // Shift register from 1: 1 ^ 1<<13 = 0x2001, >>17 changes nothing,
  // 0x2001 ^ 0x2001<<5 = 0x42021; congruential word 1664525 * 5 + 1013904223.
  const uint32_t expected = 0x42021u ^ (1664525u * 5u + 1013904223u);
  EXPECT_EQ(RngNextWord(ctx), expected);

  const uint32_t zeros[2] = {0, 0};
  RngSetSeed(ctx, kRngOriginal, 2, zeros);
  ExpectState(0, 1, 0, 0);
}

TEST_F(RandomTest, Mcg16807Seeding) {
  const uint32_t zero = 0;
  RngSetSeed(ctx, kRngMcg16807, 1, &zero);
  ExpectState(1144108930u, 0, 0, 0);
  RngSetSeed(ctx, kRngMcg16807, 0, nullptr);
  ExpectState(1144108930u, 0, 0, 0);
  EXPECT_EQ(RngNextWord(ctx), 470211272u);
}

TEST_F(RandomTest, Mcg16807NegativeSeedsGiveWordsInsideTheModulus) {
  // Words read as negative signed seeds, down to the most negative one.
  for (uint32_t seed : {0xFFFFFFFBu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(seed);
    RngSetSeed(ctx, kRngMcg16807, 1, &seed);
    const uint32_t word = RngNextWord(ctx);
    EXPECT_GE(word, 1u);
    // The modulus itself is allowed as a word, since a state at the modulus stays there.
    EXPECT_LE(word, 2147483647u);
  }
}

TEST_F(RandomTest, Mcg16807SeedAtTheModulusRepeatsAndGivesUniformOne) {
  const uint32_t seed = 2147483647u;
  RngSetSeed(ctx, kRngMcg16807, 1, &seed);
  // The modulus is also this generator's range, so the uniform value is 2147483647 / 2147483647 =
  // 1.0. Callers can't rely on a result below 1 here.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(RngDraw(ctx, RngDrawKind::kUniform), 1.0);
  EXPECT_EQ(ctx->rngWords[0], 2147483647u);
}

TEST_F(RandomTest, Overton32Seeding) {
  RngSetSeed(ctx, kRngOverton32, 0, nullptr);
  ExpectState(735593496u, 1640766258u, 481793190u, 0);

  const uint32_t s = 0xFFFFFFFFu;
  RngSetSeed(ctx, kRngOverton32, 1, &s);
  // One seed word is spread over three streams: its low 24 bits, its low 20 bits and its top 19
  // bits are added to the three default words. For 0x12345678 the first two parts are 0x345678 and
  // 0x45678.
  ExpectState(0xFFFFFFu + 735593496u, 0xFFFFFu + 1640766258u, 0x7FFFFu + 481793190u, 0);

  const uint32_t s2 = 0x12345678u;
  RngSetSeed(ctx, kRngOverton32, 1, &s2);
  ExpectState(0x345678u + 735593496u, 0x45678u + 1640766258u, (0x12345678u >> 13) + 481793190u,
              0);
}

TEST_F(RandomTest, Overton32KeepsZeroWordsWhoseStreamsStayZero) {
  const uint32_t seed[3] = {7, 0, 0};
  RngSetSeed(ctx, kRngOverton32, 3, seed);
  ExpectState(7, 0, 0, 0);
  for (int i = 0; i < 4; ++i) {
    const uint32_t word = RngNextWord(ctx);
    EXPECT_EQ(ctx->rngWords[1], 0u);
    EXPECT_EQ(ctx->rngWords[2], 0u);
    // With two streams at 0 the combined word is simply the first stream.
    EXPECT_EQ(word, ctx->rngWords[0]);
  }
}

TEST_F(RandomTest, MethodsOutsideTheTableGiveZeroAndKeepTheirState) {
  for (int32_t method : {0, 6, -1}) {
    SCOPED_TRACE(method);
    // The method is set directly because RngSetSeed would ignore an unknown id and keep the
    // current generator.
    ctx->rngMethod = method;
    ctx->rngWords[0] = 11;
    ctx->rngWords[1] = 22;
    EXPECT_EQ(RngNextWord(ctx), 0u);
    EXPECT_EQ(RngDraw(ctx, RngDrawKind::kUniform), 0.0);
    EXPECT_EQ(RngDraw(ctx, RngDrawKind::kNormal), 0.0);
    // The range is 1 and not 0 for a method without a generator, so dividing by it stays defined.
    EXPECT_EQ(RngDraw(ctx, RngDrawKind::kRange), 1.0);
    ExpectState(11, 22, 0, 0);
  }
}

TEST(RandomNames, LookupIsExactAndCaseSensitive) {
  struct Case {
    const char* text;
    int length;
    Status status;
    int32_t id;
  };
  // A length of -1 means zero-terminated text. With a length given, the bytes must match a whole
  // name: "kiss" cut to 3 is refused, while "mwcxyz" cut to 3 is "mwc".
  const Case cases[] = {
      {"default", -1, kOk, kRngKiss},
      {"kiss", -1, kOk, kRngKiss},
      {"original", -1, kOk, kRngOriginal},
      {"mcg16807", -1, kOk, kRngMcg16807},
      {"overton32", -1, kOk, kRngOverton32},
      {"mwc", -1, kOk, kRngMwc},
      {"mwcxyz", 3, kOk, kRngMwc},  // only length bytes count
      {"KISS", -1, kErrUnknownOpt, -7},
      {"Default", -1, kErrUnknownOpt, -7},
      {"kiss", 3, kErrUnknownOpt, -7},
      {"kiss ", 5, kErrUnknownOpt, -7},
      {"", -1, kErrUnknownOpt, -7},
      {"", 0, kErrUnknownOpt, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The id starts at -7 so that the failing rows can show that it is left untouched.
    int32_t id = -7;
    EXPECT_EQ(RngMethodFromName(c.text, c.length, &id), c.status);
    EXPECT_EQ(id, c.id);
  }
  int32_t id = -7;
  EXPECT_EQ(RngMethodFromName(nullptr, 4, &id), kErrUnknownOpt);
  EXPECT_EQ(id, -7);
}

TEST(RandomNames, TableRowsAreIndexedByIdWithTheirRanges) {
  // Rows can be reached by using the id as index, which holds only while the table order follows
  // the ids.
  for (int i = 0; i < kRandomGeneratorCount; ++i) EXPECT_EQ(RandomGeneratorTable[i].id, i);
  EXPECT_EQ(RandomGeneratorTable[kRngNone].range, 1.0);
  EXPECT_EQ(RandomGeneratorTable[kRngKiss].range, 4294967296.0);
  EXPECT_EQ(RandomGeneratorTable[kRngMcg16807].range, 2147483647.0);
}

TEST_F(RandomTest, UniformRawAndRangeKinds) {
  RngSetSeed(ctx, kRngKiss, 0, nullptr);
  EXPECT_EQ(RngDraw(ctx, RngDrawKind::kUniform), 769445856.0 / 4294967296.0);
  EXPECT_EQ(RngDraw(ctx, RngDrawKind::kRange), 4294967296.0);  // draws nothing
  // The second word of the sequence appears here, since asking for the range consumed none.
  EXPECT_EQ(RngDraw(ctx, RngDrawKind::kRawWord), 742012328.0);

  RngSetSeed(ctx, kRngMcg16807, 0, nullptr);
  EXPECT_EQ(RngDraw(ctx, RngDrawKind::kRange), 2147483647.0);
  EXPECT_EQ(RngDraw(ctx, RngDrawKind::kUniform), 470211272.0 / 2147483647.0);

  EXPECT_EQ(RngDraw(ctx, static_cast<RngDrawKind>(7)), 0.0);
  EXPECT_EQ(RngNextWord(ctx), 101027544u);  // an unknown kind drew nothing
}

TEST_F(RandomTest, RawWordsAboveTwoToThe31AreNeverNegative) {
  RngSetSeed(ctx, kRngMwc, 0, nullptr);
  EXPECT_EQ(RngDraw(ctx, RngDrawKind::kRawWord), 820856226.0);
  // This word is above 2^31. Converted through a signed 32-bit integer it would come out as
  // -1963778298.
  EXPECT_EQ(RngDraw(ctx, RngDrawKind::kRawWord), 2331188998.0);
  EXPECT_EQ(RngDraw(ctx, RngDrawKind::kRawWord), 4033440000.0);
}

TEST_F(RandomTest, NormalUsesFirstWordInLogarithmAndSecondInSine) {
  RngSetSeed(ctx, kRngKiss, 0, nullptr);
  const double u1 = 769445856.0 / 4294967296.0;
  const double u2 = 742012328.0 / 4294967296.0;
  // The order of the two words matters: the first sets the radius and the second the angle, and
  // swapping them would give another value from the same state.
  const double expected = std::sqrt(-2.0 * std::log(u1)) * std::sin(2.0 * std::numbers::pi * u2);
  EXPECT_EQ(RngDraw(ctx, RngDrawKind::kNormal), expected);
  EXPECT_EQ(RngNextWord(ctx), 2121196314u);  // exactly two words consumed
}

// "mwc" state whose next word is 0 and the one after 65536:
// z = 28567 * 2^16 + 1 steps to 36969 + 28567 = 2^16, and 2^16 << 16 wraps
// to 0; w = 0 stays 0. The following z is 1, giving the word 2^16.
class ZeroWordTest : public RandomTest {
 protected:
  void SetUp() override {
    const uint32_t seed[2] = {(28567u << 16) | 1u, 0};
    RngSetSeed(ctx, kRngMwc, 2, seed);
    // The word must be cleared after seeding, and the state has to be in place before the first
    // draw of each test.
    ctx->rngWords[1] = 0;  // seeding would replace the zero by a default
  }
};

TEST_F(ZeroWordTest, UniformOfAZeroWordIsExactlyZero) {
  EXPECT_EQ(RngDraw(ctx, RngDrawKind::kUniform), 0.0);
  // The second word is 2^16, so the value is 2^-16. It also confirms that the prepared state
  // advances as described above.
  EXPECT_EQ(RngDraw(ctx, RngDrawKind::kUniform), 65536.0 / 4294967296.0);
}

TEST_F(ZeroWordTest, NormalOfAZeroFirstWordIsFinite) {
  // A zero first word stands for the smallest non-zero word, 1 / 2^32.
  const double expected = std::sqrt(-2.0 * std::log(1.0 / 4294967296.0)) *
                          std::sin(2.0 * std::numbers::pi * (65536.0 / 4294967296.0));
  // Without the substitution the logarithm of 0 would make the radius infinite.
  const double normal = RngDraw(ctx, RngDrawKind::kNormal);
  EXPECT_TRUE(std::isfinite(normal));
  EXPECT_EQ(normal, expected);
}

TEST_F(RandomTest, NormalOfAllZeroWordsIsZeroNotNaN) {
  const uint32_t seed[3] = {0, 0, 0};
  RngSetSeed(ctx, kRngOverton32, 3, seed);
  // The second word is 0 too, so the sine is 0. The product is 0 only because the radius is
  // finite; infinity times 0 would be NaN.
  EXPECT_EQ(RngDraw(ctx, RngDrawKind::kNormal), 0.0);
}

}  // namespace
}  // namespace kx
