// Convolution, filtering and polynomial addition: conv along either
// dimension with its shape options, conv2 (a true convolution: the kernel
// is flipped), deconv with its remainder (also for a numerator shorter than
// the denominator), filter with initial and final states along any
// dimension, and addpol's alignment on the last coefficient.
#include <gtest/gtest.h>

#include <functional>

#include "engine/machine/array/convolution_kernels.h"
#include "engine/math/processor.h"
#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

using testing::ArrayTest;
using testing::SameDoubles;
using testing::TopValue;

using Case = testing::ResultCase;

// Each helper returns a closure rather than calling the builtin, so a table can be built first and
// the call made later, once the operands of that case are on the stack.
class ConvolutionTest : public ArrayTest {
 protected:
  void Run(const std::vector<Case>& cases) { RunResultCases(cases); }
  // nargin is captured by value because the closure outlives this call. It has to equal the number
  // of values the case pushes, options included.
  std::function<Status()> Conv(int nargin) {
    return [this, nargin] { return conv(ctx, nargin); };
  }
  std::function<Status()> Conv2(int nargin) {
    return [this, nargin] { return conv2(ctx, nargin); };
  }
  // The 1 asks for a single output. The second output, the final state, is checked apart from the
  // table at the end of the Filter test.
  std::function<Status()> Filter(int nargin) {
    return [this, nargin] { return filter(ctx, nargin, 1); };
  }
};

TEST_F(ConvolutionTest, Conv) {
  const auto a = [&] { PushRow({1, 2, 3}); };
  const auto b = [&] { PushRow({1, 1}); };
  // Each case gives the pushes, the call and the expected status; on success the element type,
  // dimensions, real parts and, if complex, imaginary parts follow. Matrix values are listed row
  // by row.
  Run({
      {"full",
       [&] {
         a();
         b();
       },
       Conv(2),
       kOk,
       kElemDouble,
       {1, 4},
       {1, 3, 5, 3}},
      {"same takes the offset floor((Lb-1)/2)",
       [&] {
         // With a kernel of 2 the offset is floor(1/2) = 0, so the result is the first three of
         // the full values 1, 3, 5, 3.
         a();
         b();
         PushText("same");
       },
       Conv(3),
       kOk,
       kElemDouble,
       {1, 3},
       {1, 3, 5}},
      {"'s' is same",
       [&] {
         a();
         b();
         PushText("s");
       },
       Conv(3),
       kOk,
       kElemDouble,
       {1, 3},
       {1, 3, 5}},
      {"same with an odd kernel is centred",
       [&] {
         // The full result is 1, 3, 6, 9, 7, 4. The offset floor((3-1)/2) = 1 drops the first
         // value, and four are kept to match the first operand.
         PushRow({1, 2, 3, 4});
         PushRow({1, 1, 1});
         PushText("same");
       },
       Conv(3),
       kOk,
       kElemDouble,
       {1, 4},
       {3, 6, 9, 7}},
      {"valid",
       [&] {
         // Only positions where the kernel lies wholly inside the row count: 3 - 2 + 1 = 2 values,
         // 1+2 and 2+3.
         a();
         b();
         PushText("valid");
       },
       Conv(3),
       kOk,
       kElemDouble,
       {1, 2},
       {3, 5}},
      {"'' and 'f' are full",
       [&] {
         a();
         b();
         PushText("");
       },
       Conv(3),
       kOk,
       kElemDouble,
       {1, 4},
       {1, 3, 5, 3}},
      {"valid shorter than the kernel is 0x0",
       [&] {
         // The length would be 2 - 3 + 1 = 0, and the result is then 0x0, not 1x0.
         PushRow({1, 2});
         PushRow({1, 1, 1});
         PushText("v");
       },
       Conv(3),
       kOk,
       kElemDouble,
       {0, 0}},
      {"a row and a column convolve along dimension 1",
       [&] {
         // Each one-element column of the row is convolved with the whole column kernel, giving 1
         // + 2 - 1 = 2 rows that both repeat 1, 2, 3.
         a();
         PushMatrix(2, 1, {1, 1});
       },
       Conv(2),
       kOk,
       kElemDouble,
       {2, 3},
       {1, 2, 3, 1, 2, 3}},
      {"the rows of a matrix, dimension 2 given",
       [&] {
         // A numeric third argument is the dimension, not a shape. The one row kernel serves both
         // rows: [1 2] gives 1, 3, 2 and [3 4] gives 3, 7, 4.
         PushMatrix(2, 2, {1, 2, 3, 4});
         b();
         PushScalar(2);
       },
       Conv(3),
       kOk,
       kElemDouble,
       {2, 3},
       {1, 3, 2, 3, 7, 4}},
      {"matching columns along dimension 1",
       [&] {
         // Columns are paired one to one: [1;3] with [1;1] gives 1, 4, 3, and [2;4] with [0;1]
         // gives 0, 2, 4.
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushMatrix(2, 2, {1, 0, 1, 1});
       },
       Conv(2),
       kOk,
       kElemDouble,
       {3, 2},
       {1, 0, 4, 2, 3, 4}},
      {"complex operands",
       [&] {
         // The row is [1, i], so the sums are 1, 1+i and i.
         PushRow({1, 0}, {0, 1});
         b();
       },
       Conv(2),
       kOk,
       kElemComplexDouble,
       {1, 3},
       {1, 1, 0},
       {0, 1, 1}},
      {"an empty operand gives []",
       [&] {
         a();
         PushMatrix(0, 0, {});
       },
       Conv(2),
       kOk,
       kElemDouble,
       {0, 0}},
      {"dimension 3 fails with 34",
       [&] {
         a();
         b();
         PushScalar(3);
       },
       Conv(3), kErrBadDim, 0},
      {"'fu' fails with 109",
       [&] {
         // One-letter forms such as "s" and "v" are accepted, but a longer prefix of a shape name
         // is not.
         a();
         b();
         PushText("fu");
       },
       Conv(3), kErrUnknownOpt, 0},
      {"unequal column counts fail with 20",
       [&] {
         // With 2 and 3 columns there is no one-to-one pairing, and neither operand is a single
         // vector that could be reused for the other's columns.
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushMatrix(2, 3, {1, 1, 1, 1, 1, 1});
       },
       Conv(2), kErrIncompSize, 0},
      {"four arguments need the shape last",
       [&] {
         a();
         b();
         PushScalar(1);
         PushScalar(2);
       },
       Conv(4), kErrWrongArgType, 0},
      {"a non-plain operand fails with 47",
       [&] {
         PushInts(1, false, {1, 2}, {1, 2});
         b();
       },
       Conv(2), kErrWrongArgType, 0},
  });
}

TEST_F(ConvolutionTest, Conv2) {
  const auto m3 = [&] { PushMatrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}); };
  Run({
      {"full",
       [&] {
         // A kernel of ones sums whatever it covers: a corner sees one element, the centre all
         // four, 1+2+3+4 = 10. Being symmetric, it cannot reveal a missing flip; a later case does
         // that.
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushMatrix(2, 2, {1, 1, 1, 1});
       },
       Conv2(2),
       kOk,
       kElemDouble,
       {3, 3},
       {1, 3, 2, 4, 10, 6, 3, 7, 4}},
      {"same with a centred unit kernel keeps the matrix",
       [&] {
         m3();
         PushMatrix(3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0});
         PushText("same");
       },
       Conv2(3),
       kOk,
       kElemDouble,
       {3, 3},
       {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"the kernel is flipped: a top-left unit moves the matrix up and left",
       [&] {
         // After the flip the unit sits at the bottom right, so output (i, j) reads element (i+1,
         // j+1). The first value is therefore 5, and the last row and column read past the grid
         // and are 0. Without the flip the matrix would move down and right.
         m3();
         PushMatrix(3, 3, {1, 0, 0, 0, 0, 0, 0, 0, 0});
         PushText("same");
       },
       Conv2(3),
       kOk,
       kElemDouble,
       {3, 3},
       {5, 6, 0, 8, 9, 0, 0, 0, 0}},
      {"valid",
       [&] {
         // The first window holds 1+2+4+5 = 12 and the last 5+6+8+9 = 28.
         m3();
         PushMatrix(2, 2, {1, 1, 1, 1});
         PushText("valid");
       },
       Conv2(3),
       kOk,
       kElemDouble,
       {2, 2},
       {12, 16, 24, 28}},
      {"valid too small is []",
       [&] {
         PushMatrix(2, 2, {1, 1, 1, 1});
         m3();
         PushText("valid");
       },
       Conv2(3),
       kOk,
       kElemDouble,
       {0, 0}},
      {"conv2(A, []) is A",
       [&] {
         // This differs from conv, where an empty operand makes the result empty.
         m3();
         PushMatrix(0, 0, {});
       },
       Conv2(2),
       kOk,
       kElemDouble,
       {3, 3},
       {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"one complex operand",
       [&] {
         PushMatrix(1, 2, {1, 2}, {1, 0});
         PushMatrix(1, 1, {2});
       },
       Conv2(2),
       kOk,
       kElemComplexDouble,
       {1, 2},
       {2, 4},
       {2, 0}},
      {"both complex",
       [&] {
         // (1+i)(1-i) = 2. The result stays complex although its imaginary part is zero, so the
         // element type is not narrowed.
         PushComplex(1, 1);
         PushComplex(1, -1);
       },
       Conv2(2),
       kOk,
       kElemComplexDouble,
       {1, 1},
       {2},
       {0}},
      {"unknown shape",
       [&] {
         m3();
         m3();
         PushText("x");
       },
       Conv2(3), kErrUnknownOpt, 0},
      {"an empty grid is the result as it is",
       [&] {
         PushMatrix(0, 0, {});
         m3();
         PushText("same");
       },
       Conv2(3),
       kOk,
       kElemDouble,
       {0, 0}},
      {"a single operand fails with 47",
       [&] {
         // Singles are refused here, not widened to double.
         PushSingles({2, 2}, {1, 2, 3, 4});
         m3();
       },
       Conv2(2), kErrWrongArgType, 0},
  });
}

// conv2 term by term, each index checked at each term: the order of the
// terms every form of the kernel must keep.
void TermByTermConv2(const Conv2Operand& a, const Conv2Operand& b, const Conv2Window& w, double* yr,
                     double* yi) {
  // The window gives the output size and the grid position of the first kernel term. A null yi
  // selects the real sum; otherwise both operands need imaginary parts, since the complex branch
  // reads a.im and b.im.
  for (int32_t i = 0; i < w.rows; ++i) {
    for (int32_t j = 0; j < w.cols; ++j) {
      double sr = 0.0;
      double si = 0.0;
      for (int32_t k = 0; k < b.rows; ++k) {
        // The sum is taken in 64 bits and may be negative. With offR = -1, i = 0 and k = 0 it is
        // -1, a row above the grid.
        const int64_t ia = int64_t{i} + w.offR + k;
        if (ia < 0 || ia >= a.rows) continue;
        for (int32_t l = 0; l < b.cols; ++l) {
          const int64_t ja = int64_t{j} + w.offC + l;
          // A column outside the grid must be skipped before the flat index is formed, or column
          // -1 of row 1 would read the last element of row 0. Skipping also differs from
          // multiplying by zero, which would give NaN for an infinite kernel element.
          if (ja < 0 || ja >= a.cols) continue;
          const int64_t at = ia * a.cols + ja;
          // The kernel is read from its last element backwards, which is the flip: for a 3x3
          // kernel k = l = 0 gives index 8 and k = l = 2 gives index 0. The grid is still walked
          // forwards, and that fixes the order of the additions.
          const int64_t bt = int64_t{b.rows - 1 - k} * b.cols + (b.cols - 1 - l);
          if (yi == nullptr) {
            sr += b.re[bt] * a.re[at];
          } else {
            // Floating-point addition is not associative, so regrouping these products could
            // change the last bits that the test compares.
            sr += b.re[bt] * a.re[at] - b.im[bt] * a.im[at];
            si += b.re[bt] * a.im[at] + b.im[bt] * a.re[at];
          }
        }
      }
      yr[int64_t{i} * w.cols + j] = sr;
      if (yi) yi[int64_t{i} * w.cols + j] = si;
    }
  }
}

// Scrambled values in [-2, 2) with NaN, infinities and signed zeros among
// them when `specials`.
std::vector<double> Conv2Data(int64_t n, double seed, bool specials) {
  std::vector<double> v(static_cast<size_t>(n));
  for (int64_t k = 0; k < n; ++k) {
    // fmod leaves a fraction in [0, 1), which is stretched to [-2, 2). For k = 0 and seed 0.1 it
    // is 0.718..., giving about 0.872. The values depend only on k and seed, so each run sees the
    // same data.
    v[static_cast<size_t>(k)] =
        4 * std::fmod(static_cast<double>(k + 1) * 0.6180339887498949 + seed, 1.0) - 2;
  }
  // The size check keeps the fixed indices and n - 5 in bounds. Small arrays, such as a 3x3
  // kernel, therefore stay finite even when specials are asked for.
  if (specials && n > 20) {
    v[3] = std::nan("");
    v[7] = -0.0;
    v[11] = HUGE_VAL;
    v[n - 5] = -HUGE_VAL;
    v[n / 2] = 0.0;
  }
  return v;
}

// Bytes are compared because == would reject equal NaNs and accept -0.0 for 0.0. Sizes are
// compared first, and the empty case returns early since data() of an empty vector may be null.
bool SameBits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() &&
         (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}

// For each shape and option a plain reference sum is built, then compared bit for bit with the
// kernel at each usable lane count and with the builtin run through the stack. A change to the
// order of additions in the kernel can fail here even if the result is numerically as good.
TEST_F(ConvolutionTest, Conv2KeepsTheBitsOfTheTermByTermSum) {
  struct Shape {
    int32_t ar, ac, br, bc;
    bool aComplex, bComplex, specials;
  };
  // Grids narrower and wider than the vector blocks, odd and even
  // kernels, kernels larger than the grid, rows and columns, complex
  // operands, non-finite elements.
  const Shape shapes[] = {
      {37, 41, 3, 3, false, false, false}, {37, 41, 5, 5, false, false, true},
      {37, 41, 4, 2, false, false, true},  {37, 41, 1, 7, false, false, false},
      {37, 41, 6, 1, false, false, true},  {12, 13, 20, 30, false, false, true},
      {37, 41, 1, 1, false, false, true},  {1, 45, 1, 3, false, false, true},
      {1, 45, 3, 3, false, false, false},  {45, 1, 3, 1, false, false, true},
      {45, 1, 3, 3, false, false, false},  {20, 70, 2, 5, false, false, true},
      {9, 33, 3, 4, true, false, true},    {9, 33, 3, 3, false, true, true},
      {9, 33, 2, 3, true, true, true},     {3, 3, 5, 5, true, true, false},
  };
  const char* const options[] = {"full", "same", "valid"};
  for (const Shape& s : shapes) {
    // The seeds differ so that the four arrays hold different data. Special values are requested
    // only for the real part of the grid and the imaginary part of the kernel.
    const std::vector<double> are = Conv2Data(int64_t{s.ar} * s.ac, 0.1, s.specials);
    const std::vector<double> aim = Conv2Data(int64_t{s.ar} * s.ac, 0.3, false);
    const std::vector<double> bre = Conv2Data(int64_t{s.br} * s.bc, 0.7, false);
    const std::vector<double> bim = Conv2Data(int64_t{s.br} * s.bc, 0.9, s.specials);
    // A null imaginary pointer is what marks an operand as real.
    const Conv2Operand a{s.ar, s.ac, are.data(), s.aComplex ? aim.data() : nullptr};
    const Conv2Operand b{s.br, s.bc, bre.data(), s.bComplex ? bim.data() : nullptr};
    for (const char* option : options) {
      SCOPED_TRACE(::testing::Message()
                   << s.ar << "x" << s.ac << " by " << s.br << "x" << s.bc << " " << option
                   << (s.aComplex ? " a complex" : "") << (s.bComplex ? " b complex" : ""));
      // Full: 37x41 by 3x3 gives 39x43 with offsets of -2, so at output row 0 only the last kernel
      // step, k = 2, reaches grid row 0.
      Conv2Window w{s.ar + s.br - 1, s.ac + s.bc - 1, 1 - s.br, 1 - s.bc};
      // Same: the integer division is done before the negation. Kernel sizes 3 and 4 give offsets
      // -1 and -2, and both start at row 1 of the full result, which agrees with floor((n-1)/2).
      if (option[0] == 's') w = {s.ar, s.ac, -(s.br / 2), -(s.bc / 2)};
      if (option[0] == 'v') w = {s.ar - s.br + 1, s.ac - s.bc + 1, 0, 0};
      // Each side is tested before multiplying, because two negative sides would give a positive
      // count: 12x13 by 20x30 leaves a valid window of -7 by -16.
      const int64_t n = w.rows < 1 || w.cols < 1 ? 0 : int64_t{w.rows} * w.cols;
      // The reference: the real parts alone, the one imaginary part against
      // the other operand's real part, or the complex products.
      std::vector<double> yr(static_cast<size_t>(n));
      // For two real operands yi stays empty, so the last comparison also requires the builtin's
      // result to have no imaginary part.
      std::vector<double> yi(s.aComplex || s.bComplex ? static_cast<size_t>(n) : 0);
      const Conv2Operand ar{s.ar, s.ac, are.data(), nullptr};
      const Conv2Operand br{s.br, s.bc, bre.data(), nullptr};
      if (n > 0 && s.aComplex && s.bComplex) {
        TermByTermConv2(a, b, w, yr.data(), yi.data());
      } else if (n > 0) {
        TermByTermConv2(ar, br, w, yr.data(), nullptr);
        // At most one of these two passes runs, since two complex operands took the first branch.
        // With one real operand the imaginary part is a real convolution of its own; using complex
        // products with a zero imaginary part instead would turn infinities into NaN.
        if (s.aComplex)
          TermByTermConv2({s.ar, s.ac, aim.data(), nullptr}, br, w, yi.data(), nullptr);
        if (s.bComplex)
          TermByTermConv2(ar, {s.br, s.bc, bim.data(), nullptr}, w, yi.data(), nullptr);
      }
      // Every form of the kernel, the complex products among them.
      for (const int lanes : {1, 2, 4}) {
        // With an empty window there is nothing to compute, so the kernel is not called. The break
        // leaves only the lane loop, and the builtin is still checked below.
        if (n == 0) break;
#if defined(__x86_64__)
        // Four lanes are tried only if the processor running the test reports AVX; elsewhere that
        // width is skipped, not failed.
        if (lanes == 4 && !ProcessorHasAvx()) continue;
#else
        if (lanes == 4) continue;
#endif
        SCOPED_TRACE(lanes);
        // The buffers start at 1, not 0, so an element the kernel leaves unwritten, or adds to
        // instead of setting, does not pass as a correct zero.
        std::vector<double> kr(static_cast<size_t>(n), 1.0);
        std::vector<double> ki(static_cast<size_t>(n), 1.0);
        if (s.aComplex && s.bComplex) {
          ASSERT_TRUE(Convolve2(lanes, a, b, w, kr.data(), ki.data()));
          EXPECT_TRUE(SameBits(ki, yi));
        } else {
          // With at most one complex operand only the real pass is compared here. The imaginary
          // pass is covered by the builtin's result below.
          ASSERT_TRUE(Convolve2(lanes, ar, br, w, kr.data(), nullptr));
        }
        EXPECT_TRUE(SameBits(kr, yr));
      }
      // The builtin: its window, its passes and its result's shape.
      PushMatrix(s.ar, s.ac, are, s.aComplex ? aim : std::vector<double>{});
      PushMatrix(s.br, s.bc, bre, s.bComplex ? bim : std::vector<double>{});
      PushText(option);
      ASSERT_EQ(conv2(ctx, 3), kOk);
      const TopValue t = Top();
      // An empty valid window must come back as 0x0 even if only one side is too short, as with
      // 1x45 by 3x3.
      if (n == 0) {
        EXPECT_EQ(t.dims, (std::vector<int32_t>{0, 0}));
      } else {
        EXPECT_EQ(t.dims, (std::vector<int32_t>{w.rows, w.cols}));
        EXPECT_TRUE(SameBits(t.re, yr));
        EXPECT_TRUE(SameBits(t.im, yi));
      }
      // The result is removed in each round so that the next shape starts from the same stack
      // depth.
      PopValues(ctx, 1);
    }
  }
}

// The quotient is on top of the stack and the remainder below it, so the two are checked in that
// order with a pop between. The remainder has one element fewer than the denominator, not the
// numerator's length.
TEST_F(ConvolutionTest, Deconv) {
  // [q, r] = deconv([1 5 6], [1 2]): q = [1 3], r = [0].
  PushRow({1, 5, 6});
  PushRow({1, 2});
  ASSERT_EQ(deconv(ctx, 2), kOk);
  ExpectTop(kElemDouble, {1, 2}, {1, 3});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {1, 1}, {0});
  PopValues(ctx, 1);
  // Columns in, columns out; one output.
  PushMatrix(3, 1, {2, 4, 2});
  PushRow({1, 1});
  ASSERT_EQ(deconv(ctx, 1), kOk);
  ExpectTop(kElemDouble, {2, 1}, {2, 2});
  PopValues(ctx, 1);
  // A numerator shorter than the denominator: no quotient, and the
  // remainder is the numerator with leading zeros, nothing read before it.
  PushRow({1, 2});
  PushRow({1, 2, 3, 4});
  ASSERT_EQ(deconv(ctx, 2), kOk);
  ExpectTop(kElemDouble, {0, 0}, {});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {1, 3}, {0, 1, 2});
  PopValues(ctx, 1);
  // Complex denominator, real numerator: 1 / i = -i.
  PushRow({1, 1});
  PushComplex(0, 1);
  ASSERT_EQ(deconv(ctx, 1), kOk);
  ExpectTop(kElemComplexDouble, {1, 2}, {0, 0}, {-1, -1});
  PopValues(ctx, 1);
  // The depth is noted so that each failing call below can be cleaned up by difference, however
  // many values it leaves on the stack.
  const int depth = Depth();
  PushRow({1, 2, 3});
  PushMatrix(2, 2, {1, 2, 3, 4});
  EXPECT_EQ(deconv(ctx, 1), kErrIncompSize);
  PopValues(ctx, Depth() - depth);
  // An empty denominator is reported with the same status as a matrix one.
  PushRow({1, 2, 3});
  PushMatrix(0, 0, {});
  EXPECT_EQ(deconv(ctx, 1), kErrIncompSize);
  PopValues(ctx, Depth() - depth);
  PushInts(1, false, {1, 2}, {1, 2});
  PushRow({1});
  EXPECT_EQ(deconv(ctx, 1), kErrWrongArgType);
  PopValues(ctx, Depth() - depth);
}

TEST_F(ConvolutionTest, Filter) {
  const auto x = [&] { PushRow({1, 2, 3, 4}); };
  Run({
      {"recursive filter",
       [&] {
         // Each output is the input plus half the previous output: 1, then 1 + 0.5 = 1.5, then 1 +
         // 0.75 = 1.75.
         PushScalar(1);
         PushRow({1, -0.5});
         PushRow({1, 1, 1});
       },
       Filter(3),
       kOk,
       kElemDouble,
       {1, 3},
       {1, 1.5, 1.75}},
      {"FIR impulse response",
       [&] {
         PushRow({1, 2, 3});
         PushScalar(1);
         PushRow({1, 0, 0, 0});
       },
       Filter(3),
       kOk,
       kElemDouble,
       {1, 4},
       {1, 2, 3, 0}},
      {"a(1) normalises",
       [&] {
         // Dividing both rows by 2 gives b = [1 2] and a = [1 0.5]. The second output is then 2 +
         // 2*1 - 0.5*1 = 3.5.
         PushRow({2, 4});
         PushRow({2, 1});
         x();
       },
       Filter(3),
       kOk,
       kElemDouble,
       {1, 4},
       {1, 3.5, 5.25, 7.375}},
      {"initial condition",
       [&] {
         // The state is added to the first output, 1 + 2 = 3, and later values feel it only
         // through the recursion: 1 + 1.5 = 2.5, then 1 + 1.25 = 2.25.
         PushScalar(1);
         PushRow({1, -0.5});
         PushRow({1, 1, 1});
         PushScalar(2);
       },
       Filter(4),
       kOk,
       kElemDouble,
       {1, 3},
       {3, 2.5, 2.25}},
      {"an empty initial condition is none",
       [&] {
         PushScalar(1);
         PushRow({1, -0.5});
         PushRow({1, 1, 1});
         PushMatrix(0, 0, {});
       },
       Filter(4),
       kOk,
       kElemDouble,
       {1, 3},
       {1, 1.5, 1.75}},
      {"each column of a matrix",
       [&] {
         // These coefficients form a running sum, taken down each column and restarted for the
         // next: 1, 4 and 2, 6.
         PushScalar(1);
         PushRow({1, -1});
         PushMatrix(2, 2, {1, 2, 3, 4});
       },
       Filter(3),
       kOk,
       kElemDouble,
       {2, 2},
       {1, 2, 4, 6}},
      {"along dimension 2",
       [&] {
         PushScalar(1);
         PushRow({1, -1});
         PushMatrix(2, 2, {1, 2, 3, 4});
         // The empty state is a placeholder that lets the dimension be passed as the fifth
         // argument.
         PushMatrix(0, 0, {});
         PushScalar(2);
       },
       Filter(5),
       kOk,
       kElemDouble,
       {2, 2},
       {1, 3, 3, 7}},
      {"one state per column",
       [&] {
         // The states 10 and 20 belong to columns 1 and 2, so the running sums 1, 4 and 2, 6
         // become 11, 14 and 22, 26.
         PushScalar(1);
         PushRow({1, -1});
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushRow({10, 20});
       },
       Filter(4),
       kOk,
       kElemDouble,
       {2, 2},
       {11, 22, 14, 26}},
      {"single signals give single results",
       [&] {
         // The signal alone is single here; the double coefficients do not widen the result.
         PushScalar(1);
         PushRow({1, -0.5});
         PushSingles({1, 3}, {1, 1, 1});
       },
       Filter(3),
       kOk,
       kElemSingle,
       {1, 3},
       {1, 1.5, 1.75}},
      {"complex coefficients",
       [&] {
         PushComplex(0, 1);
         PushScalar(1);
         PushRow({1, 2});
       },
       Filter(3),
       kOk,
       kElemComplexDouble,
       {1, 2},
       {0, 0},
       {1, 2}},
      {"int8 signals fail with 46",
       [&] {
         PushScalar(1);
         PushScalar(1);
         PushInts(1, false, {1, 2}, {1, 2});
       },
       Filter(3), kErrWrongType, 0},
      {"b not a row fails with 105",
       [&] {
         PushMatrix(2, 1, {1, 1});
         PushScalar(1);
         x();
       },
       Filter(3), kErrNonScalarArg, 0},
      {"an empty a fails with 21",
       [&] {
         PushScalar(1);
         PushMatrix(0, 0, {});
         x();
       },
       Filter(3), kErrBadSize, 0},
      {"dimension 0 fails with 34",
       [&] {
         PushScalar(1);
         PushScalar(1);
         x();
         PushMatrix(0, 0, {});
         PushScalar(0);
       },
       Filter(5), kErrBadDim, 0},
      {"a state of the wrong size fails with 20",
       [&] {
         // Two columns with one delay each need two states, so a single scalar is refused and not
         // spread over the columns.
         PushScalar(1);
         PushRow({1, -1});
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushScalar(1);
       },
       Filter(4), kErrIncompSize, 0},
  });
  // The final state is the second output: 0.875 after [1 1 1].
  PushScalar(1);
  PushRow({1, -0.5});
  PushRow({1, 1, 1});
  // The state is what the next output would inherit, 0.5 * 1.75 = 0.875. It lies below the
  // filtered signal on the stack.
  ASSERT_EQ(filter(ctx, 3, 2), kOk);
  ExpectTop(kElemDouble, {1, 3}, {1, 1.5, 1.75});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {1, 1}, {0.875});
  PopValues(ctx, 1);
  // filter([2 4], [2 1], x) equals filter([1 2], [1 0.5], x).
  PushRow({1, 2});
  PushRow({1, 0.5});
  x();
  ASSERT_EQ(filter(ctx, 3, 1), kOk);
  ExpectTop(kElemDouble, {1, 4}, {1, 3.5, 5.25, 7.375});
  PopValues(ctx, 1);
}

// addpol takes no argument count, so one closure serves the whole table and each case pushes
// exactly two operands.
TEST_F(ConvolutionTest, Addpol) {
  const auto run = [this] { return addpol(ctx); };
  Run({
      {"aligned on the last coefficient",
       [&] {
         // The shorter row is treated as [0 1 1], so the sum is 1, 2+1, 3+1.
         PushRow({1, 2, 3});
         PushRow({1, 1});
       },
       run,
       kOk,
       kElemDouble,
       {1, 3},
       {1, 3, 4}},
      {"the shorter one first",
       [&] {
         PushRow({1, 1});
         PushRow({1, 2, 3});
       },
       run,
       kOk,
       kElemDouble,
       {1, 3},
       {1, 3, 4}},
      {"neither contains the other",
       [&] {
         // The result takes the larger extent in each dimension, 2x2, and both operands are placed
         // at its bottom right: [0 0; 1 2] plus [0 1; 0 1].
         PushRow({1, 2});
         PushMatrix(2, 1, {1, 1});
       },
       run,
       kOk,
       kElemDouble,
       {2, 2},
       {0, 1, 1, 3}},
      {"an empty operand",
       [&] {
         PushMatrix(0, 0, {});
         PushRow({1, 2});
       },
       run,
       kOk,
       kElemDouble,
       {1, 2},
       {1, 2}},
      {"one complex operand",
       [&] {
         // The scalar i lands on the last coefficient only, giving 1 and 2+i.
         PushRow({1, 2});
         PushComplex(0, 1);
       },
       run,
       kOk,
       kElemComplexDouble,
       {1, 2},
       {1, 2},
       {0, 1}},
      {"both complex, in place",
       [&] {
         PushRow({1, 2}, {1, 1});
         PushComplex(0, 1);
       },
       run,
       kOk,
       kElemComplexDouble,
       {1, 2},
       {1, 2},
       {1, 2}},
      {"non-plain operands fail with 47",
       [&] {
         // One single operand is enough to be refused, unlike filter, which accepts a single
         // signal.
         PushRow({1});
         PushSingle(1);
       },
       run, kErrWrongArgType, 0},
  });
}

}  // namespace
}  // namespace kx
