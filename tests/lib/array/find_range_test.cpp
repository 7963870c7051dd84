// find, the colon operator in every class (double, complex, single,
// integer), and the magic squares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/lib/array/numerics_fixture.h"

namespace kx {
namespace {

using testing::NumericsTest;
using testing::OpCase;
using testing::TopValue;

// Means different things per function in these tests: find counts NaN as nonzero, while a NaN
// range end or a NaN magic order gives an empty 0 x 0 result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using FindRangeTest = NumericsTest;

TEST_F(FindRangeTest, FindWithOneOutput) {
  // The inner lambda copies nargin because it runs after find1 has returned, when the parameter
  // itself is gone. The final 1 asks for a single output.
  auto find1 = [&](int nargin) { return [=, this] { return find(ctx, nargin, 1); }; };
  // Each row pushes its arguments, makes the call, then lists the expected status, class,
  // dimensions and elements. Rows that expect an error carry class 0 and empty lists.
  Run({
      {"find([0 3 0 5])",
       [&] {
         PushRow({0, 3, 0, 5});
       },
       find1(1),
       kOk,
       kElemDouble,
       {1, 2},
       {2, 4}},
      {"find([0 1; 0 0]) is 2",
       [&] {
         PushMatrix(2, 2, {0, 1, 0, 0});
       },
       find1(1),
       kOk,
       kElemDouble,
       {1, 1},
       {2}},
      {"find([0 1; 1 1]) in storage order",
       [&] {
         // Stored row by row as 0 1 1 1, so the positions are 2, 3 and 4. The argument is not a
         // row, so the result is a 3 x 1 column.
         PushMatrix(2, 2, {0, 1, 1, 1});
       },
       find1(1),
       kOk,
       kElemDouble,
       {3, 1},
       {2, 3, 4}},
      {"find([0 1 1 1], 2, 'last')",
       [&] {
         // The nonzeros sit at 2, 3 and 4. 'last' keeps the final two but still lists them in
         // ascending order, 3 then 4.
         PushRow({0, 1, 1, 1});
         PushScalar(2);
         PushText("last");
       },
       find1(3),
       kOk,
       kElemDouble,
       {1, 2},
       {3, 4}},
      {"find([1 1 1], 2)",
       [&] {
         PushRow({1, 1, 1});
         PushScalar(2);
       },
       find1(2),
       kOk,
       kElemDouble,
       {1, 2},
       {1, 2}},
      {"find(x, 0) is empty",
       [&] {
         // A limit of 0 gives 0 x 0 rather than 1 x 0, although the argument is a row.
         PushRow({1, 1});
         PushScalar(0);
       },
       find1(2),
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"find([NaN 0 1i])",
       [&] {
         // The second list holds the imaginary parts, so element 3 is 0+1i: its real part is zero
         // and it must still be found. NaN counts as nonzero too.
         PushRow({kNaN, 0, 0}, {0, 0, 1});
       },
       find1(1),
       kOk,
       kElemDouble,
       {1, 2},
       {1, 3}},
      {"find of a char row",
       [&] {
         // Characters are tested by code, so the two units with code 0 are skipped and only 'a' at
         // position 2 is reported.
         PushChars({1, 3}, {0, 'a', 0});
       },
       find1(1),
       kOk,
       kElemDouble,
       {1, 1},
       {2}},
      {"find(zeros(2,2,2) with a one, 1)",
       [&] {
         // With more than two dimensions a single output still works: it is the linear position in
         // storage order, here 6, and the result is a column.
         PushDoubles({2, 2, 2}, {0, 0, 0, 0, 0, 1, 0, 0});
         PushScalar(1);
       },
       find1(2),
       kOk,
       kElemDouble,
       {1, 1},
       {6}},
      {"find([1 2], 1, 'x')",
       [&] {
         PushRow({1, 2});
         PushScalar(1);
         PushText("x");
       },
       find1(3),
       kErrUnknownOpt,
       0,
       {},
       {}},
      {"find with a numeric direction",
       [&] {
         // A direction that is not text is a type error, unlike the unknown word in the case
         // above, which is an option error.
         PushRow({1, 2});
         PushScalar(1);
         PushScalar(1);
       },
       find1(3),
       kErrWrongType,
       0,
       {},
       {}},
      {"find of a list", [&] { PushScalarList({1}); }, find1(1), kErrWrongArgType, 0, {}, {}},
  });
}

TEST_F(FindRangeTest, FindRowsColumnsAndValues) {
  // [r, c] = find([0 1; 1 1]): r = [1; 2; 2], c = [2; 1; 2].
  PushMatrix(2, 2, {0, 1, 1, 1});
  // Several outputs are left with the first on top: r is checked and popped, then c, and v lies
  // deepest when it is asked for.
  ASSERT_EQ(find(ctx, 1, 2), kOk);
  ASSERT_EQ(Depth(), 2);
  ExpectTop(kElemDouble, {3, 1}, {1, 2, 2});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {3, 1}, {2, 1, 2});
  PopValues(ctx, 1);

  // [r, c, v] of an int8 row keeps the class of the values.
  PushInts(1, false, {1, 4}, {0, -3, 0, 7});
  // The nonzeros are in columns 2 and 4 of the only row, so r is 1 1 and c is 2 4. Both are double
  // even for an int8 argument; only v is int8.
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
  // Drops r and c to reach v, the single element 2+3i.
  PopValues(ctx, 2);
  ExpectTop(kElemComplexDouble, {1, 1}, {2}, {3});
  PopValues(ctx, 1);

  // Rows and columns are defined for two dimensions only, so a 2 x 2 x 2 argument is refused when
  // two outputs are asked for, even with no nonzero in it.
  PushDoubles({2, 2, 2}, std::vector<double>(8));
  EXPECT_EQ(find(ctx, 1, 2), kErrBadSize);
}

// One class of find's argument: pushes an array of the given dimensions
// whose element k is nonzero where nonzero[k] is set, drawing zeros and
// nonzeros from the class's hard cases (-0 and NaN, an imaginary part
// alone, a nonzero high byte alone) by position.
struct FindClass {
  const char* name;
  // Takes the dimensions and one flag per element in storage order; the number of flags must equal
  // the product of the dimensions.
  std::function<void(const std::vector<int32_t>&, const std::vector<bool>&)> push;
};

// The positions (from 1) of the set flags, in storage order.
std::vector<double> SetPositions(const std::vector<bool>& nonzero) {
  std::vector<double> positions;
  for (size_t k = 0; k < nonzero.size(); ++k) {
    // Positions count from 1, so a flag at index 0 is reported as 1.
    if (nonzero[k]) positions.push_back(static_cast<double>(k + 1));
  }
  return positions;
}

// Flag patterns over n elements: none, all, every third, runs of 70 (words
// of 64 partly and wholly set), pseudo-random halves and 1 %, the last
// element alone, the first and last three.
std::vector<std::pair<std::string, std::vector<bool>>> FlagPatterns(int64_t n) {
  std::vector<std::pair<std::string, std::vector<bool>>> patterns;
  // Calls the predicate once for each element in ascending order. The random patterns depend on
  // this, since each call of draw moves the shared state on.
  auto add = [&](const char* name, const std::function<bool(int64_t)>& at) {
    std::vector<bool> flags(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) flags[static_cast<size_t>(k)] = at(k);
    patterns.emplace_back(name, flags);
  };
  // The fixed seed restarts at every call, so a given n yields the same flags for each class and a
  // failure can be reproduced. The two random patterns share the state, so reordering the add
  // calls would change their flags.
  uint64_t state = 12345;
  auto draw = [&state]() {
    // The unsigned product wraps modulo 2^64, which this kind of generator relies on. The result
    // comes from the high bits because the low ones repeat with short periods.
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(state >> 33) % 1000;
  };
  add("none", [](int64_t) { return false; });
  add("all", [](int64_t) { return true; });
  add("every third", [](int64_t k) { return k % 3 == 1; });
  // Elements 0 to 69 are set and 70 to 139 clear. The first word of 64 is therefore full, while
  // the second has only its first 6 flags set.
  add("runs of 70", [](int64_t k) { return k / 70 % 2 == 0; });
  add("half at random", [&](int64_t) { return draw() < 500; });
  add("1 % at random", [&](int64_t) { return draw() < 10; });
  add("the last alone", [n](int64_t k) { return k == n - 1; });
  // The two ends overlap in short arrays: for n of 6 or less every flag is set.
  add("three at each end", [n](int64_t k) { return k < 3 || k >= n - 3; });
  return patterns;
}

TEST_F(FindRangeTest, FindListsTheNonzeroPositionsOfEveryClassShapeAndDensity) {
  const double nan = kNaN;
  const double inf = std::numeric_limits<double>::infinity();
  // Nonzero and zero values of the floating classes, chosen by position.
  // (The smallest subnormal number of each class.)
  auto realNonzero = [=](size_t k, bool single) {
    // The subnormal must suit the class: 0x1p-1074 would become 0 when narrowed to float, and an
    // element flagged as nonzero would then be zero.
    const double values[] = {1.5, -2, nan, single ? 0x1p-149 : 0x1p-1074, -inf};
    return values[k % 5];
  };
  // -0.0 has its sign bit set yet equals zero, so a test of the raw bits would wrongly report it.
  auto realZero = [](size_t k) { return k % 2 == 0 ? 0.0 : -0.0; };
  auto pushReal = [&](bool single) {
    // Copies the helpers and the flag single, because the closure is kept in a FindClass and runs
    // after pushReal has returned.
    return [=, this](const std::vector<int32_t>& dims, const std::vector<bool>& nonzero) {
      std::vector<double> re(nonzero.size());
      for (size_t k = 0; k < re.size(); ++k)
        re[k] = nonzero[k] ? realNonzero(k, single) : realZero(k);
      if (!single) return PushDoubles(dims, re);
      // Narrowing loses nothing here: 1.5, -2 and 0x1p-149 are exact in float, and NaN, the
      // infinity and the sign of zero carry over.
      PushSingles(dims, std::vector<float>(re.begin(), re.end()));
    };
  };
  auto pushComplex = [&](bool single) {
    return [=, this](const std::vector<int32_t>& dims, const std::vector<bool>& nonzero) {
      std::vector<double> re(nonzero.size());
      std::vector<double> im(nonzero.size());
      for (size_t k = 0; k < re.size(); ++k) {
        // Nonzero: the imaginary part alone, the real part alone, NaN with
        // -0; zero: the zeros of both signs.
        const int kind = static_cast<int>(k % 3);
        // Kind 0 is 0-1i, kind 1 has real part 3, and kind 2 has NaN. A search that looked at the
        // real parts alone would miss every kind 0 element.
        re[k] = nonzero[k] ? (kind == 0 ? 0.0 : kind == 1 ? 3.0 : nan) : realZero(k);
        // The shift by one gives a zero element parts of opposite sign: 0 and -0 at even k, -0 and
        // 0 at odd k.
        im[k] = nonzero[k] ? (kind == 0 ? -1.0 : -0.0) : realZero(k + 1);
      }
      if (!single) return PushDoubles(dims, re, im);
      PushSingles(dims, std::vector<float>(re.begin(), re.end()),
                  std::vector<float>(im.begin(), im.end()));
    };
  };
  // Integers: -1 and a value whose low byte is 0.
  auto pushInts = [&](int32_t size, bool isUnsigned) {
    return [=, this](const std::vector<int32_t>& dims, const std::vector<bool>& nonzero) {
      // For 2 bytes this is 1 << 15 = 0x8000, whose low byte is 0, so a test of the low byte alone
      // would miss it. One-byte classes have no higher byte and use 1.
      const int64_t high = size == 1 ? 1 : int64_t{1} << (8 * size - 1);
      std::vector<int64_t> values(nonzero.size());
      for (size_t k = 0; k < values.size(); ++k) values[k] = nonzero[k] ? (k % 2 ? -1 : high) : 0;
      PushInts(size, isUnsigned, dims, values);
    };
  };
  const FindClass classes[] = {
      {"double", pushReal(false)},
      {"complex double", pushComplex(false)},
      {"single", pushReal(true)},
      {"complex single", pushComplex(true)},
      {"int8", pushInts(1, false)},
      {"uint8", pushInts(1, true)},
      {"int16", pushInts(2, false)},
      {"uint16", pushInts(2, true)},
      {"int32", pushInts(4, false)},
      {"uint32", pushInts(4, true)},
      {"int64", pushInts(8, false)},
      {"uint64", pushInts(8, true)},
      {"logical",
       [this](const std::vector<int32_t>& dims, const std::vector<bool>& nonzero) {
         PushLogicals(dims, std::vector<uint8_t>(nonzero.begin(), nonzero.end()));
       }},
      {"char",
       [this](const std::vector<int32_t>& dims, const std::vector<bool>& nonzero) {
         std::vector<char16_t> units(nonzero.size());
         // 256 is 0x0100: a nonzero code unit whose low byte is 0, missed if characters were
         // narrowed to bytes before the test.
         for (size_t k = 0; k < units.size(); ++k) units[k] = nonzero[k] ? (k % 2 ? 'a' : 256) : 0;
         PushChars(dims, units);
       }},
  };
  // Lengths 63, 64 and 65 lie on both sides of a 64-element word, and 130 spans two words and a
  // remainder. Rows, columns, a matrix and a 3-D array cover the rules for the result's shape.
  const std::vector<std::vector<int32_t>> shapes = {{1, 1},  {1, 5},   {63, 1},   {1, 64},
                                                    {65, 1}, {1, 130}, {10, 100}, {2, 5, 130}};
  for (const FindClass& cls : classes) {
    for (const std::vector<int32_t>& dims : shapes) {
      int64_t n = 1;
      for (int32_t d : dims) n *= d;
      // Only a two-dimensional argument with one row gives a row result; the others give columns.
      // For 1 x 1 both readings agree.
      const bool row = dims.size() == 2 && dims[0] == 1;
      for (const auto& [pattern, nonzero] : FlagPatterns(n)) {
        // Dimensions past the first are folded together, so 2 x 5 x 130 is shown as 2 x 650.
        SCOPED_TRACE(std::string(cls.name) + ", " + std::to_string(dims[0]) + " x " +
                     std::to_string(n / dims[0]) + ", " + pattern);
        const std::vector<double> all = SetPositions(nonzero);
        const auto count = static_cast<int64_t>(all.size());
        // find(x), then find(x, k) and find(x, k, 'last') for limits around
        // the count: the first or last min(k, count) positions.
        std::vector<int64_t> limits = {-1};  // no limit
        // With count 5 the limits become -1, 0, 1, 4, 5 and 8. With count 0, count - 1 is -1,
        // which would be taken for the no-limit mark, so negatives are dropped along with
        // duplicates.
        for (int64_t limit : {int64_t{0}, int64_t{1}, count - 1, count, count + 3}) {
          if (limit >= 0 && std::find(limits.begin(), limits.end(), limit) == limits.end()) {
            limits.push_back(limit);
          }
        }
        for (int64_t limit : limits) {
          for (bool last : {false, true}) {
            // The direction is the third argument, so it cannot be given without a limit.
            if (limit < 0 && last) continue;
            SCOPED_TRACE(limit < 0 ? std::string("no limit")
                                   : (last ? "last " : "first ") + std::to_string(limit));
            PushScalar(-7);  // below the argument, to be left as it was
            cls.push(dims, nonzero);
            int nargin = 1;
            if (limit >= 0) {
              PushScalar(static_cast<double>(limit));
              nargin = 2;
              if (last) {
                PushText("last");
                nargin = 3;
              }
            }
            ASSERT_EQ(find(ctx, nargin, 1), kOk);
            // The marker and one result: find must have removed all its arguments, whichever of
            // the three forms was called.
            ASSERT_EQ(Depth(), 2);
            // A limit above the count is cut to it: count 5 with limit 8 expects 5 positions.
            // Without this the iterators below would run outside the vector.
            const int64_t k = limit < 0 ? count : std::min(limit, count);
            const std::vector<double> expected(last ? all.end() - k : all.begin(),
                                               last ? all.end() : all.begin() + k);
            // No positions means 0 x 0, whether the limit is 0 or the argument has no nonzero.
            const std::vector<int32_t> shape =
                k == 0 ? std::vector<int32_t>{0, 0}
                       : std::vector<int32_t>{row ? 1 : static_cast<int32_t>(k),
                                              row ? static_cast<int32_t>(k) : 1};
            ExpectTop(kElemDouble, shape, expected);
            PopValues(ctx, 1);
            ExpectTop(kElemDouble, {1, 1}, {-7});
            PopValues(ctx, 1);
          }
        }
        // The form with rows and columns accepts only two dimensions, so 3-D shapes end here.
        if (dims.size() > 2) continue;
        // [r, c, v] = find(x): rows and columns of the positions in storage
        // order (row by row), the values in x's class.
        PushScalar(-7);
        cls.push(dims, nonzero);
        // Read before the call, because find consumes its argument. Taking the expected values
        // from here gives them as the class stores them, for instance after narrowing to single.
        const TopValue x = Top();
        ASSERT_EQ(find(ctx, 1, 3), kOk);
        // The marker plus r, c and v.
        ASSERT_EQ(Depth(), 4);
        const std::vector<int32_t> shape =
            count == 0 ? std::vector<int32_t>{0, 0}
                       : std::vector<int32_t>{row ? 1 : static_cast<int32_t>(count),
                                              row ? static_cast<int32_t>(count) : 1};
        std::vector<double> rows;
        std::vector<double> columns;
        std::vector<double> re;
        std::vector<double> im;
        for (double position : all) {
          const auto p = static_cast<int64_t>(position) - 1;
          // Storage is row by row, so dims[1] is the stride. In a 10 x 100 array position 205
          // gives p = 204, hence row 204 / 100 + 1 = 3 and column 204 % 100 + 1 = 5.
          rows.push_back(static_cast<double>(p / dims[1] + 1));
          columns.push_back(static_cast<double>(p % dims[1] + 1));
          re.push_back(x.re[static_cast<size_t>(p)]);
          if (x.complex) im.push_back(x.im[static_cast<size_t>(p)]);
        }
        ExpectTop(kElemDouble, shape, rows);
        PopValues(ctx, 1);
        ExpectTop(kElemDouble, shape, columns);
        PopValues(ctx, 1);
        // The class and elements of v are compared only when there is a nonzero; an empty v is
        // just popped, so that the marker comes to the top.
        if (count > 0) ExpectTop(x.code, shape, re, im);
        PopValues(ctx, 1);
        ExpectTop(kElemDouble, {1, 1}, {-7});
        PopValues(ctx, 1);
      }
    }
  }
}

// The arguments after the context are start, step and end, in that order.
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
  // A zero step that can never reach the end makes the count infinite, reported as too large an
  // object. In 0:0:0 the count is 0/0, a NaN, and the result is merely empty.
  EXPECT_EQ(PushRealRange(ctx, 1, 0, 5, 0), kErrObjTooLarge);
  // The failed call must leave nothing on the stack.
  EXPECT_EQ(Depth(), 0);
}

TEST_F(FindRangeTest, Colon) {
  // Two operands are start and end with a step of 1; three are start, step and end.
  auto colon2 = [&] { return colon(ctx, 2); };
  auto colon3 = [&] { return colon(ctx, 3); };
  Run({
      {"colon(1, 3)",
       [&] {
         PushScalar(1);
         PushScalar(3);
       },
       colon2,
       kOk,
       kElemDouble,
       {1, 3},
       {1, 2, 3}},
      {"colon(5, -1, 1)",
       [&] {
         PushScalar(5);
         PushScalar(-1);
         PushScalar(1);
       },
       colon3,
       kOk,
       kElemDouble,
       {1, 5},
       {5, 4, 3, 2, 1}},
      {"5:4:3 in double is empty",
       [&] {
         PushScalar(5);
         PushScalar(4);
         PushScalar(3);
       },
       colon3,
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"int8(1):int8(3)",
       [&] {
         PushInt(1, false, 1);
         PushInt(1, false, 3);
       },
       colon2,
       kOk,
       kElemInt8,
       {1, 3},
       {1, 2, 3}},
      {"int8(5):int8(-2):int8(1)",
       [&] {
         PushInt(1, false, 5);
         PushInt(1, false, -2);
         PushInt(1, false, 1);
       },
       colon3,
       kOk,
       kElemInt8,
       {1, 3},
       {5, 3, 1}},
      {"int8(5):int8(4):int8(3) is empty, as 5:4:3 is",
       [&] {
         // A positive step with the end below the start gives no element; the result is 0 x 0 but
         // keeps the class int8.
         PushInt(1, false, 5);
         PushInt(1, false, 4);
         PushInt(1, false, 3);
       },
       colon3,
       kOk,
       kElemInt8,
       {0, 0},
       {}},
      {"int8(1):int8(0):int8(3)",
       [&] {
         // For integers a zero step is kErrDataOverflow, whereas PushRealRange reports 1:0:5 as
         // kErrObjTooLarge.
         PushInt(1, false, 1);
         PushInt(1, false, 0);
         PushInt(1, false, 3);
       },
       colon3,
       kErrDataOverflow,
       0,
       {},
       {}},
      {"int8(3):int8(1) is empty",
       [&] {
         PushInt(1, false, 3);
         PushInt(1, false, 1);
       },
       colon2,
       kOk,
       kElemInt8,
       {0, 0},
       {}},
      {"uint8(5):int8(-2):uint8(1) counts down",
       [&] {
         // The ends decide the class of the result. The step may be signed while they are
         // unsigned, and its sign must survive: 5, 3, 1 and not an empty range.
         PushInt(1, true, 5);
         PushInt(1, false, -2);
         PushInt(1, true, 1);
       },
       colon3,
       kOk,
       kElemUInt8,
       {1, 3},
       {5, 3, 1}},
      {"int8(1):3 is double",
       [&] {
         // One double operand is enough to make the result double; the integer class holds only
         // when the operands are integers.
         PushInt(1, false, 1);
         PushScalar(3);
       },
       colon2,
       kOk,
       kElemDouble,
       {1, 3},
       {1, 2, 3}},
      {"int64 range",
       [&] {
         PushInt(8, false, -2);
         PushInt(8, false, 1);
       },
       colon2,
       kOk,
       kElemInt64,
       {1, 4},
       {-2, -1, 0, 1}},
      {"int8([1 2]):int8(3)",
       [&] {
         // An integer array as operand reports kErrNonScalarArg, while the double row [1 2]
         // further down reports kErrWrongType.
         PushInts(1, false, {1, 2}, {1, 2});
         PushInt(1, false, 3);
       },
       colon2,
       kErrNonScalarArg,
       0,
       {},
       {}},
      {"colon(1+1i, 1+1i, 3+3i)",
       [&] {
         // Start, step and end lie on one line in the complex plane: two steps of 1+1i lead from
         // 1+1i to 3+3i, so there are three elements.
         PushComplex(1, 1);
         PushComplex(1, 1);
         PushComplex(3, 3);
       },
       colon3,
       kOk,
       kElemComplexDouble,
       {1, 3},
       {1, 2, 3},
       {1, 2, 3}},
      {"colon(1i, 0, 2i)",
       [&] {
         PushComplex(0, 1);
         PushScalar(0);
         PushComplex(0, 2);
       },
       colon3,
       kErrDataOverflow,
       0,
       {},
       {}},
      {"colon(2i, 2i) is one element",
       [&] {
         // Equal ends give the start alone, 0+2i, with no step taken.
         PushComplex(0, 2);
         PushComplex(0, 2);
       },
       colon2,
       kOk,
       kElemComplexDouble,
       {1, 1},
       {0},
       {2}},
      {"single(1):single(0.5):2",
       [&] {
         // The double end turns the result into double although start and step are single; the
         // next case, with both operands single, stays single.
         PushSingle(1);
         PushSingle(0.5f);
         PushScalar(2);
       },
       colon3,
       kOk,
       kElemDouble,
       {1, 3},
       {1, 1.5, 2}},
      {"single(1):single(2)",
       [&] {
         PushSingle(1);
         PushSingle(2);
       },
       colon2,
       kOk,
       kElemSingle,
       {1, 2},
       {1, 2}},
      {"[1 2]:3",
       [&] {
         PushRow({1, 2});
         PushScalar(3);
       },
       colon2,
       kErrWrongType,
       0,
       {},
       {}},
      {"a list in a range",
       [&] {
         PushScalarList({1});
         PushScalar(3);
       },
       colon2,
       kErrWrongArgType,
       0,
       {},
       {}},
  });
}

TEST_F(FindRangeTest, MagicSquaresOfTheDocumentedOrders) {
  // Expected squares are listed row by row, so magic(3) has the rows 8 1 6, 3 5 7 and 4 9 2.
  auto magic1 = [&] { return magic(ctx); };
  Run({
      {"magic(3)",
       [&] { PushScalar(3); },
       magic1,
       kOk,
       kElemDouble,
       {3, 3},
       {8, 1, 6, 3, 5, 7, 4, 9, 2}},
      {"magic(4)",
       [&] { PushScalar(4); },
       magic1,
       kOk,
       kElemDouble,
       {4, 4},
       {16, 2, 3, 13, 5, 11, 10, 8, 9, 7, 6, 12, 4, 14, 15, 1}},
      {"magic(6)",
       [&] { PushScalar(6); },
       magic1,
       kOk,
       kElemDouble,
       {6, 6},
       {35, 1,  6,  26, 19, 24, 3,  32, 7,  21, 23, 25, 31, 9,  2,  22, 27, 20,
        8,  28, 33, 17, 10, 15, 30, 5,  34, 12, 14, 16, 4,  36, 29, 13, 18, 11}},
      {"magic(2)", [&] { PushScalar(2); }, magic1, kOk, kElemDouble, {2, 2}, {1, 3, 4, 2}},
      {"magic(1)", [&] { PushScalar(1); }, magic1, kOk, kElemDouble, {1, 1}, {1}},
      {"magic(0)", [&] { PushScalar(0); }, magic1, kOk, kElemDouble, {0, 0}, {}},
      {"magic(NaN)", [&] { PushScalar(kNaN); }, magic1, kOk, kElemDouble, {0, 0}, {}},
      {"magic(3.7) truncates",
       [&] { PushScalar(3.7); },
       magic1,
       kOk,
       kElemDouble,
       {3, 3},
       {8, 1, 6, 3, 5, 7, 4, 9, 2}},
      {"magic(16384)", [&] { PushScalar(16384); }, magic1, kErrObjTooLarge, 0, {}, {}},
      {"magic('a')", [&] { PushText("a"); }, magic1, kErrWrongArgType, 0, {}, {}},
      {"magic([3 4])",
       [&] {
         PushRow({3, 4});
       },
       magic1,
       kErrWrongArgType,
       0,
       {},
       {}},
  });
  PushScalar(10);
  ASSERT_EQ(magic(ctx), kOk);
  const testing::TopValue t = Top();
  // Compares the first row only; it adds up to 505 = 10 * 101 / 2, the magic sum of order 10.
  EXPECT_EQ(std::vector<double>(t.re.begin(), t.re.begin() + 10),
            (std::vector<double>{92, 99, 1, 8, 15, 67, 74, 51, 58, 40}));
}

TEST_F(FindRangeTest, EveryMagicSquareIsMagic) {
  // Starts at 3 because the result for order 2, with rows 1 3 and 4 2, is not magic. The span up
  // to 40 takes in odd orders, multiples of 4 and even orders that are not.
  for (int32_t n = 3; n <= 40; ++n) {
    SCOPED_TRACE(n);
    std::vector<double> m(static_cast<size_t>(n) * n);
    BuildMagicSquare(n, m.data());
    // The numbers 1 to n * n shared equally among n rows: for n = 3, 3 * 10 / 2 = 15. The values
    // are small integers, exact in double, so they can be compared with ==.
    const double sum = n * (static_cast<double>(n) * n + 1) / 2;
    // One slot more than there are cells, so that a value can be its own index; slot 0 stays
    // unused.
    std::vector<bool> seen(static_cast<size_t>(n) * n + 1, false);
    double d1 = 0, d2 = 0;
    for (int32_t i = 0; i < n; ++i) {
      double row = 0, col = 0;
      for (int32_t j = 0; j < n; ++j) {
        row += m[i * n + j];
        // Swapping the indices lets the same inner loop add up column i beside row i.
        col += m[j * n + i];
        const double x = m[i * n + j];
        // Must come before the next line, which uses x as an index: a value outside 1 to n * n
        // would write past the vector. NaN fails it as well.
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
    // There are n * n cells and n * n possible values, so if each value was seen, none occurs
    // twice.
    for (int32_t k = 1; k <= n * n; ++k) EXPECT_TRUE(seen[k]);
  }
}

}  // namespace
}  // namespace kx
