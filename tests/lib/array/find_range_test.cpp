// find, the colon operator in every class (double, complex, single,
// integer), and the magic squares.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/lib/array/numerics_fixture.h"

namespace kx {
namespace {

using testing::NumericsTest;
using testing::OpCase;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using FindRangeTest = NumericsTest;

TEST_F(FindRangeTest, FindWithOneOutput) {
  auto find1 = [&](int nargin) { return [=, this] { return find(ctx, nargin, 1); }; };
  Run({
      {"find([0 3 0 5])", [&] { PushRow({0, 3, 0, 5}); }, find1(1), 0, kElemDouble, {1, 2}, {2, 4}},
      {"find([0 1; 0 0]) is 2", [&] { PushMatrix(2, 2, {0, 1, 0, 0}); }, find1(1), 0, kElemDouble,
       {1, 1}, {2}},
      {"find([0 1; 1 1]) in storage order", [&] { PushMatrix(2, 2, {0, 1, 1, 1}); }, find1(1), 0,
       kElemDouble, {3, 1}, {2, 3, 4}},
      {"find([0 1 1 1], 2, 'last')", [&] { PushRow({0, 1, 1, 1}); PushScalar(2); PushText("last"); },
       find1(3), 0, kElemDouble, {1, 2}, {3, 4}},
      {"find([1 1 1], 2)", [&] { PushRow({1, 1, 1}); PushScalar(2); }, find1(2), 0, kElemDouble,
       {1, 2}, {1, 2}},
      {"find(x, 0) is empty", [&] { PushRow({1, 1}); PushScalar(0); }, find1(2), 0, kElemDouble,
       {0, 0}, {}},
      {"find([NaN 0 1i])", [&] { PushRow({kNaN, 0, 0}, {0, 0, 1}); }, find1(1), 0, kElemDouble,
       {1, 2}, {1, 3}},
      {"find of a char row", [&] { PushChars({1, 3}, {0, 'a', 0}); }, find1(1), 0, kElemDouble,
       {1, 1}, {2}},
      {"find(zeros(2,2,2) with a one, 1)",
       [&] { PushDoubles({2, 2, 2}, {0, 0, 0, 0, 0, 1, 0, 0}); PushScalar(1); }, find1(2), 0,
       kElemDouble, {1, 1}, {6}},
      {"find([1 2], 1, 'x')", [&] { PushRow({1, 2}); PushScalar(1); PushText("x"); }, find1(3),
       kErrUnknownOpt, 0, {}, {}},
      {"find with a numeric direction", [&] { PushRow({1, 2}); PushScalar(1); PushScalar(1); },
       find1(3), kErrWrongType, 0, {}, {}},
      {"find of a list", [&] { PushScalarList({1}); }, find1(1), kErrWrongArgType, 0, {}, {}},
  });
}

TEST_F(FindRangeTest, FindRowsColumnsAndValues) {
  // [r, c] = find([0 1; 1 1]): r = [1; 2; 2], c = [2; 1; 2].
  PushMatrix(2, 2, {0, 1, 1, 1});
  ASSERT_EQ(find(ctx, 1, 2), kOk);
  ASSERT_EQ(Depth(), 2);
  ExpectTop(kElemDouble, {3, 1}, {1, 2, 2});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {3, 1}, {2, 1, 2});
  PopValues(ctx, 1);

  // [r, c, v] of an int8 row keeps the class of the values.
  PushInts(1, false, {1, 4}, {0, -3, 0, 7});
  ASSERT_EQ(find(ctx, 1, 3), kOk);
  ASSERT_EQ(Depth(), 3);
  ExpectTop(kElemDouble, {1, 2}, {1, 1});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {1, 2}, {2, 4});
  PopValues(ctx, 1);
  ExpectTop(kElemInt8, {1, 2}, {-3, 7});
  PopValues(ctx, 1);

  // Complex values keep both parts.
  PushRow({0, 2}, {0, 3});
  ASSERT_EQ(find(ctx, 1, 3), kOk);
  PopValues(ctx, 2);
  ExpectTop(kElemComplexDouble, {1, 1}, {2}, {3});
  PopValues(ctx, 1);

  PushDoubles({2, 2, 2}, std::vector<double>(8));
  EXPECT_EQ(find(ctx, 1, 2), kErrBadSize);
}

TEST_F(FindRangeTest, RealRangesCountWithTheirTolerance) {
  // 0:0.1:0.3 has 4 elements, the last of them the end (3 * 0.1 would pass it).
  ASSERT_EQ(PushRealRange(ctx, 0, 0.1, 0.3, 0), kOk);
  ExpectTop(kElemDouble, {1, 4}, {0, 0.1, 0.2, 0.3});
  PopValues(ctx, 1);
  // A count that is NaN gives no element: 0:0:0, 1:NaN.
  ASSERT_EQ(PushRealRange(ctx, 0, 0, 0, 0), kOk);
  ExpectTop(kElemDouble, {0, 0}, {});
  PopValues(ctx, 1);
  ASSERT_EQ(PushRealRange(ctx, 1, 1, kNaN, 0), kOk);
  ExpectTop(kElemDouble, {0, 0}, {});
  PopValues(ctx, 1);
  EXPECT_EQ(PushRealRange(ctx, 1, 0, 5, 0), kErrObjTooLarge);
  EXPECT_EQ(Depth(), 0);
}

TEST_F(FindRangeTest, Colon) {
  auto colon2 = [&] { return colon(ctx, 2); };
  auto colon3 = [&] { return colon(ctx, 3); };
  Run({
      {"colon(1, 3)", [&] { PushScalar(1); PushScalar(3); }, colon2, 0, kElemDouble, {1, 3},
       {1, 2, 3}},
      {"colon(5, -1, 1)", [&] { PushScalar(5); PushScalar(-1); PushScalar(1); }, colon3, 0,
       kElemDouble, {1, 5}, {5, 4, 3, 2, 1}},
      {"5:4:3 in double is empty", [&] { PushScalar(5); PushScalar(4); PushScalar(3); }, colon3, 0,
       kElemDouble, {0, 0}, {}},
      {"int8(1):int8(3)", [&] { PushInt(1, false, 1); PushInt(1, false, 3); }, colon2, 0, kElemInt8,
       {1, 3}, {1, 2, 3}},
      {"int8(5):int8(-2):int8(1)", [&] { PushInt(1, false, 5); PushInt(1, false, -2); PushInt(1, false, 1); },
       colon3, 0, kElemInt8, {1, 3}, {5, 3, 1}},
      {"int8(5):int8(4):int8(3) is 5", [&] { PushInt(1, false, 5); PushInt(1, false, 4); PushInt(1, false, 3); },
       colon3, 0, kElemInt8, {1, 1}, {5}},
      {"int8(1):int8(0):int8(3)", [&] { PushInt(1, false, 1); PushInt(1, false, 0); PushInt(1, false, 3); },
       colon3, kErrDataOverflow, 0, {}, {}},
      {"int8(3):int8(1) is empty", [&] { PushInt(1, false, 3); PushInt(1, false, 1); }, colon2, 0,
       kElemInt8, {0, 0}, {}},
      {"uint8(5):int8(-2):uint8(1) counts down",
       [&] { PushInt(1, true, 5); PushInt(1, false, -2); PushInt(1, true, 1); }, colon3, 0,
       kElemUInt8, {1, 3}, {5, 3, 1}},
      {"int8(1):3 is double", [&] { PushInt(1, false, 1); PushScalar(3); }, colon2, 0, kElemDouble,
       {1, 3}, {1, 2, 3}},
      {"int64 range", [&] { PushInt(8, false, -2); PushInt(8, false, 1); }, colon2, 0, kElemInt64,
       {1, 4}, {-2, -1, 0, 1}},
      {"int8([1 2]):int8(3)", [&] { PushInts(1, false, {1, 2}, {1, 2}); PushInt(1, false, 3); },
       colon2, kErrNonScalarArg, 0, {}, {}},
      {"colon(1+1i, 1+1i, 3+3i)", [&] { PushComplex(1, 1); PushComplex(1, 1); PushComplex(3, 3); },
       colon3, 0, kElemComplexDouble, {1, 3}, {1, 2, 3}, {1, 2, 3}},
      {"colon(1i, 0, 2i)", [&] { PushComplex(0, 1); PushScalar(0); PushComplex(0, 2); }, colon3,
       kErrDataOverflow, 0, {}, {}},
      {"colon(2i, 2i) is one element", [&] { PushComplex(0, 2); PushComplex(0, 2); }, colon2, 0,
       kElemComplexDouble, {1, 1}, {0}, {2}},
      {"single(1):single(0.5):2", [&] { PushSingle(1); PushSingle(0.5f); PushScalar(2); }, colon3,
       0, kElemDouble, {1, 3}, {1, 1.5, 2}},
      {"single(1):single(2)", [&] { PushSingle(1); PushSingle(2); }, colon2, 0, kElemSingle,
       {1, 2}, {1, 2}},
      {"[1 2]:3", [&] { PushRow({1, 2}); PushScalar(3); }, colon2, kErrWrongType, 0, {}, {}},
      {"a list in a range", [&] { PushScalarList({1}); PushScalar(3); }, colon2, kErrWrongArgType,
       0, {}, {}},
  });
}

TEST_F(FindRangeTest, MagicSquaresOfTheDocumentedOrders) {
  auto magic1 = [&] { return magic(ctx); };
  Run({
      {"magic(3)", [&] { PushScalar(3); }, magic1, 0, kElemDouble, {3, 3},
       {8, 1, 6, 3, 5, 7, 4, 9, 2}},
      {"magic(4)", [&] { PushScalar(4); }, magic1, 0, kElemDouble, {4, 4},
       {16, 2, 3, 13, 5, 11, 10, 8, 9, 7, 6, 12, 4, 14, 15, 1}},
      {"magic(6)", [&] { PushScalar(6); }, magic1, 0, kElemDouble, {6, 6},
       {35, 1, 6, 26, 19, 24, 3, 32, 7, 21, 23, 25, 31, 9, 2, 22, 27, 20,
        8, 28, 33, 17, 10, 15, 30, 5, 34, 12, 14, 16, 4, 36, 29, 13, 18, 11}},
      {"magic(2)", [&] { PushScalar(2); }, magic1, 0, kElemDouble, {2, 2}, {1, 3, 4, 2}},
      {"magic(1)", [&] { PushScalar(1); }, magic1, 0, kElemDouble, {1, 1}, {1}},
      {"magic(0)", [&] { PushScalar(0); }, magic1, 0, kElemDouble, {0, 0}, {}},
      {"magic(NaN)", [&] { PushScalar(kNaN); }, magic1, 0, kElemDouble, {0, 0}, {}},
      {"magic(3.7) truncates", [&] { PushScalar(3.7); }, magic1, 0, kElemDouble, {3, 3},
       {8, 1, 6, 3, 5, 7, 4, 9, 2}},
      {"magic(16384)", [&] { PushScalar(16384); }, magic1, kErrObjTooLarge, 0, {}, {}},
      {"magic('a')", [&] { PushText("a"); }, magic1, kErrWrongArgType, 0, {}, {}},
      {"magic([3 4])", [&] { PushRow({3, 4}); }, magic1, kErrWrongArgType, 0, {}, {}},
  });
  PushScalar(10);
  ASSERT_EQ(magic(ctx), kOk);
  const testing::TopValue t = Top();
  EXPECT_EQ(std::vector<double>(t.re.begin(), t.re.begin() + 10),
            (std::vector<double>{92, 99, 1, 8, 15, 67, 74, 51, 58, 40}));
}

TEST_F(FindRangeTest, EveryMagicSquareIsMagic) {
  for (int32_t n = 3; n <= 40; ++n) {
    SCOPED_TRACE(n);
    std::vector<double> m(static_cast<size_t>(n) * n);
    BuildMagicSquare(n, m.data());
    const double sum = n * (static_cast<double>(n) * n + 1) / 2;
    std::vector<bool> seen(static_cast<size_t>(n) * n + 1, false);
    double d1 = 0, d2 = 0;
    for (int32_t i = 0; i < n; ++i) {
      double row = 0, col = 0;
      for (int32_t j = 0; j < n; ++j) {
        row += m[i * n + j];
        col += m[j * n + i];
        const double x = m[i * n + j];
        ASSERT_TRUE(x >= 1 && x <= n * n);
        seen[static_cast<size_t>(x)] = true;
      }
      EXPECT_EQ(row, sum);
      EXPECT_EQ(col, sum);
      d1 += m[i * n + i];
      d2 += m[i * n + (n - 1 - i)];
    }
    EXPECT_EQ(d1, sum);
    EXPECT_EQ(d2, sum);
    for (int32_t k = 1; k <= n * n; ++k) EXPECT_TRUE(seen[k]);
  }
}

}  // namespace
}  // namespace kx
