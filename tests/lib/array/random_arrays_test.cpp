// Random arrays: the first words of each generator after seeding, the
// uniform, normal and raw draws shaped into arrays, the seeding form of
// rand, randi's bounds and classes, and rng's settings structure, which
// restores a sequence exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/values/containers.h"
#include "engine/values/keys.h"
#include "engine/machine_tables/random.h"
#include "engine/status/status.h"
#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

using testing::ArrayTest;
using testing::TopValue;

class RandomArraysTest : public ArrayTest {
 protected:
  // rand(1, n, 'raw'), popped.
  std::vector<double> RawWords(int n) {
    PushScalar(1);
    PushScalar(n);
    PushText("raw");
    EXPECT_EQ(DrawRandomArray(ctx, RandomDistribution::kUniform, 3), kOk);
    const TopValue t = Top();
    PopValues(ctx, 1);
    return t.re;
  }
  void SelectMethod(const char* name) {
    PushText(name);
    ASSERT_EQ(rng(ctx, 1, 0), kOk);
  }
  // The status of op over the values push leaves, which are then dropped.
  kx::Status Status(kx::Status (*op)(InterpreterContext*, int), int nargin,
                    const std::function<void()>& push) {
    const int depth = Depth();
    push();
    const kx::Status status = op(ctx, nargin);
    PopValues(ctx, Depth() - depth);
    return status;
  }
};

TEST_F(RandomArraysTest, FirstWordsOfEachMethod) {
  // A fresh context runs "kiss" from its default words.
  EXPECT_EQ(RawWords(3), (std::vector<double>{769445856, 742012328, 2121196314}));
  SelectMethod("default");
  EXPECT_EQ(RawWords(3), (std::vector<double>{769445856, 742012328, 2121196314}));
  SelectMethod("mcg16807");
  EXPECT_EQ(RawWords(3), (std::vector<double>{470211272, 101027544, 1457850878}));
  SelectMethod("mwc");
  EXPECT_EQ(RawWords(3), (std::vector<double>{820856226, 2331188998, 4033440000}));
  // "original" seeded with 5 and 0 runs with w1 = 5, w2 = 1; "overton32"
  // with one word derives its three words from it (values by the steps of
  // the generators).
  PushRow({5, 0});
  PushText("original");
  ASSERT_EQ(rng(ctx, 2, 0), kOk);
  EXPECT_EQ(RawWords(3), (std::vector<double>{1021956481, 3210870398, 2750841623}));
  PushScalar(7);
  PushText("overton32");
  ASSERT_EQ(rng(ctx, 2, 0), kOk);
  EXPECT_EQ(RawWords(3), (std::vector<double>{2785407015, 968115679, 3022997769}));
  // Uniform draws are the words over the range.
  SelectMethod("kiss");
  PushScalar(1);
  PushScalar(2);
  ASSERT_EQ(DrawRandomArray(ctx, RandomDistribution::kUniform, 2), kOk);
  ExpectTop(kElemDouble, {1, 2}, {769445856 / 4294967296.0, 742012328 / 4294967296.0});
  PopValues(ctx, 1);
}

TEST_F(RandomArraysTest, ShapesAndOptions) {
  PushScalar(2);
  PushScalar(3);
  ASSERT_EQ(DrawRandomArray(ctx, RandomDistribution::kUniform, 2), kOk);
  TopValue t = Top();
  EXPECT_EQ(t.dims, (std::vector<int32_t>{2, 3}));
  for (double u : t.re) {
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
  PopValues(ctx, 1);
  PushScalar(2);
  PushText("single");
  ASSERT_EQ(DrawRandomArray(ctx, RandomDistribution::kUniform, 2), kOk);
  t = Top();
  EXPECT_EQ(t.code, kElemSingle);
  EXPECT_EQ(t.dims, (std::vector<int32_t>{2, 2}));
  PopValues(ctx, 1);
  PushRow({2, 1, 3});
  ASSERT_EQ(DrawRandomArray(ctx, RandomDistribution::kNormal, 1), kOk);
  t = Top();
  EXPECT_EQ(t.dims, (std::vector<int32_t>{2, 1, 3}));
  PopValues(ctx, 1);
  PushText("raw");
  ASSERT_EQ(DrawRandomArray(ctx, RandomDistribution::kUniform, 1), kOk);
  t = Top();
  EXPECT_EQ(t.re[0], std::floor(t.re[0]));
  EXPECT_LE(t.re[0], 4294967295.0);
  PopValues(ctx, 1);
  EXPECT_EQ(Status([](InterpreterContext* c,
                      int n) { return DrawRandomArray(c, RandomDistribution::kNormal, n); },
                   2,
                   [&] {
                     PushScalar(2);
                     PushText("raw");
                   }),
            kErrUnknownOpt);
  EXPECT_EQ(Status([](InterpreterContext* c,
                      int n) { return DrawRandomArray(c, RandomDistribution::kUniform, n); },
                   1, [&] { PushText("Double"); }),
            kErrUnknownOpt);
  EXPECT_EQ(Status([](InterpreterContext* c,
                      int n) { return DrawRandomArray(c, RandomDistribution::kUniform, n); },
                   1, [&] { PushList(0); }),
            kErrWrongArgType);
}

TEST_F(RandomArraysTest, SeedingFormOfRand) {
  std::vector<double> first;
  for (int run = 0; run < 2; ++run) {
    SelectMethod("mwc");
    PushText("seed");
    PushScalar(5);
    ASSERT_EQ(DrawRandomArray(ctx, RandomDistribution::kUniform, 2), kOk);
    ExpectTop(kElemDouble, {0, 0}, {});
    PopValues(ctx, 1);
    EXPECT_EQ(ctx->rngMethod, kRngKiss);
    PushScalar(3);
    ASSERT_EQ(DrawRandomArray(ctx, RandomDistribution::kUniform, 1), kOk);
    if (run == 0) {
      first = Top().re;
    } else {
      EXPECT_EQ(Top().re, first);
    }
    PopValues(ctx, 1);
  }
  EXPECT_EQ(Status([](InterpreterContext* c,
                      int n) { return DrawRandomArray(c, RandomDistribution::kUniform, n); },
                   2,
                   [&] {
                     PushText("seed");
                     PushRow({1, 2, 3, 4, 5});
                   }),
            kErrBadSize);
}

TEST_F(RandomArraysTest, NormalDrawNeverTakesTheLogarithmOfZero) {
  // "overton32" seeded with three zero words draws only zero words.
  PushRow({0, 0, 0});
  PushText("overton32");
  ASSERT_EQ(rng(ctx, 2, 0), kOk);
  PushScalar(1);
  PushScalar(4);
  ASSERT_EQ(DrawRandomArray(ctx, RandomDistribution::kNormal, 2), kOk);
  for (double v : Top().re) EXPECT_TRUE(std::isfinite(v));
  PopValues(ctx, 1);
}

TEST_F(RandomArraysTest, Randi) {
  PushScalar(10);
  PushScalar(1);
  PushScalar(50);
  ASSERT_EQ(randi(ctx, 3), kOk);
  TopValue t = Top();
  EXPECT_EQ(t.dims, (std::vector<int32_t>{1, 50}));
  for (double v : t.re) {
    EXPECT_EQ(v, std::floor(v));
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 10);
  }
  PopValues(ctx, 1);
  PushRow({5, 7});
  PushScalar(2);
  ASSERT_EQ(randi(ctx, 2), kOk);
  t = Top();
  EXPECT_EQ(t.dims, (std::vector<int32_t>{2, 2}));
  for (double v : t.re) {
    EXPECT_GE(v, 5);
    EXPECT_LE(v, 7);
  }
  PopValues(ctx, 1);
  PushScalar(10);
  PushScalar(3);
  PushText("uint8");
  ASSERT_EQ(randi(ctx, 3), kOk);
  EXPECT_EQ(Top().code, kElemUInt8);
  EXPECT_EQ(Top().dims, (std::vector<int32_t>{3, 3}));
  PopValues(ctx, 1);
  PushScalar(4);
  PushText("single");
  ASSERT_EQ(randi(ctx, 2), kOk);
  EXPECT_EQ(Top().code, kElemSingle);
  PopValues(ctx, 1);
  // The draw is floor(u · imax) + 1 of the uniform draws.
  SelectMethod("kiss");
  PushScalar(10);
  PushScalar(1);
  PushScalar(2);
  ASSERT_EQ(randi(ctx, 3), kOk);
  ExpectTop(kElemDouble, {1, 2},
            {std::floor(769445856 / 4294967296.0 * 10) + 1,
             std::floor(742012328 / 4294967296.0 * 10) + 1});
  PopValues(ctx, 1);
  // Refused bounds leave the generator as it was.
  const uint32_t before = ctx->rngWords[0];
  EXPECT_EQ(Status(randi, 1, [&] { PushScalar(2.5); }), kErrNonIntArg);
  EXPECT_EQ(Status(randi, 1, [&] { PushRow({1, 2, 3}); }), kErrBadSize);
  EXPECT_EQ(ctx->rngWords[0], before);
  EXPECT_EQ(Status(randi, 2, [&] { PushScalar(10); PushText("int128"); }), kErrUnknownOpt);
  EXPECT_EQ(Status(randi, 1, [&] { PushText("a"); }), kErrWrongArgType);
}

TEST_F(RandomArraysTest, RngStructureRestoresTheSequence) {
  for (const char* method : {"kiss", "original", "mcg16807", "overton32", "mwc"}) {
    SCOPED_TRACE(method);
    SelectMethod(method);
    RawWords(7);  // somewhere inside the sequence
    ASSERT_EQ(rng(ctx, 0, 1), kOk);  // s = rng
    const std::vector<double> ahead = RawWords(5);
    ASSERT_EQ(rng(ctx, 1, 0), kOk);  // rng(s)
    EXPECT_EQ(RawWords(5), ahead);
  }
  // The fields of the structure.
  SelectMethod("mcg16807");
  ASSERT_EQ(rng(ctx, 0, -1), kOk);  // a displayed rng gives the structure
  KeyId stateKey = 0;
  KeyId rawmaxKey = 0;
  ASSERT_EQ(InternKey(ctx, "state", -1, 32, &stateKey), kOk);
  ASSERT_EQ(InternKey(ctx, "rawmax", -1, 32, &rawmaxKey), kOk);
  ASSERT_EQ(PushStructField(ctx, 0, ctx->keyType), kOk);
  TopValue t = Top();
  EXPECT_EQ(t.code, kElemChar);
  EXPECT_EQ(std::string(t.re.begin(), t.re.end()), "mcg16807");
  PopValues(ctx, 1);
  ASSERT_EQ(PushStructField(ctx, 0, stateKey), kOk);
  ExpectTop(kElemDouble, {1, 1}, {1144108930});
  PopValues(ctx, 1);
  ASSERT_EQ(PushStructField(ctx, 0, rawmaxKey), kOk);
  ExpectTop(kElemDouble, {1, 1}, {2147483647});
  PopValues(ctx, 2);
  // Without a "type" field the method is "kiss"; without "state" the seed
  // is 0, which takes the defaults.
  SelectMethod("mwc");
  ASSERT_EQ(PushEmptyStruct(ctx), 0);
  ASSERT_EQ(rng(ctx, 1, 0), kOk);
  EXPECT_EQ(ctx->rngMethod, kRngKiss);
  EXPECT_EQ(RawWords(1), (std::vector<double>{769445856}));
  const int depth = Depth();
  PushRow({1, 2, 3, 4, 5});
  EXPECT_EQ(rng(ctx, 1, 0), kErrBadSize);
  PopValues(ctx, Depth() - depth);
  PushText("KISS");
  EXPECT_EQ(rng(ctx, 1, 0), kErrUnknownOpt);
  PopValues(ctx, Depth() - depth);
  PushScalar(1);
  PushScalar(2);
  EXPECT_EQ(rng(ctx, 2, 0), kErrWrongType);
  PopValues(ctx, Depth() - depth);
  // With arguments and an undetermined output count the void value.
  PushScalar(3);
  ASSERT_EQ(rng(ctx, 1, -1), kOk);
  EXPECT_EQ(Desc(0).flags, kFlagVoid);
  PopValues(ctx, 1);
}

}  // namespace
}  // namespace kx
