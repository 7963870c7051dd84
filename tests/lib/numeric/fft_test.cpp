// The FFT kernel against a direct Fourier sum: mixed radices, strided
// sequences, the real-pair mode, inverse round trips, the factor choice and
// the work-space check.
#include "lib/numeric/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kx {
namespace {

// Checks the fast transform against a slow sum of n * n terms on deterministic data. MakeSignal
// fills a buffer, Transform runs FftTransform on it out of place, and DirectDft computes the
// reference for one sequence. Element t of a sequence lies at first + t * stride. Transform's
// result keeps that interleaved layout while the reference is packed, and MaxError bridges the
// two. Two further tests call the factor choice and the radix-2 routine directly.
constexpr double kTwoPi = 6.283185307179586;

// The two vectors run in parallel and have equal length; Transform sizes both output vectors from
// re alone.
struct Signal {
  std::vector<double> re;
  std::vector<double> im;
};

// Deterministic test data.
Signal MakeSignal(int64_t n, int seed) {
  Signal s{std::vector<double>(n), std::vector<double>(n)};
  for (int64_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i);
    s.re[i] = std::sin(0.37 * (x + 1) * (seed + 1)) + 0.25 * std::cos(1.3 * x);
    s.im[i] = std::cos(0.91 * (x + 2) * (seed + 3)) - 0.5 * std::sin(0.17 * x * x);
  }
  return s;
}

// The direct sum of one sequence (element t at t * stride from first).
Signal DirectDft(const Signal& x, int64_t first, int32_t stride, int32_t n, bool inverse) {
  Signal out{std::vector<double>(n), std::vector<double>(n)};
  // The forward transform uses the negative exponent and no scaling. The inverse uses the positive
  // one and divides by n, so a forward and an inverse run together give the input back.
  const double sign = inverse ? 1.0 : -1.0;
  for (int32_t k = 0; k < n; ++k) {
    long double sr = 0, si = 0;
    for (int32_t t = 0; t < n; ++t) {
      // The product k * t is formed in 64 bits and reduced modulo n first, which keeps the angle
      // below one turn and its rounding error small. For n = 1536 and k = t = 1535 the product
      // 2356225 reduces to 1.
      const long double angle = sign * kTwoPi * static_cast<double>((int64_t{k} * t) % n) / n;
      const long double xr = x.re[first + int64_t{t} * stride];
      const long double xi = x.im[first + int64_t{t} * stride];
      sr += xr * std::cos(angle) - xi * std::sin(angle);
      si += xr * std::sin(angle) + xi * std::cos(angle);
    }
    out.re[k] = static_cast<double>(inverse ? sr / n : sr);
    out.im[k] = static_cast<double>(inverse ? si / n : si);
  }
  return out;
}

// Runs FftTransform on copies; the output pair comes back.
Signal Transform(Signal input, int32_t stride, int32_t len, int32_t count, bool inverse,
                 bool realPairs = false) {
  // The output is as large as the whole input, not just len elements, because count sequences
  // share the buffer.
  Signal out{std::vector<double>(input.re.size()), std::vector<double>(input.re.size())};
  std::vector<double> work(FftWorkDoubles(len));
  const FftStatus status =
      FftTransform(FftBuffers{out.re.data(), out.im.data()},
                   FftBuffers{input.re.data(), realPairs ? nullptr : input.im.data()},
                   FftLayout{.len = len, .count = count, .stride = stride}, inverse, work.data(),
                   static_cast<int64_t>(work.size()));
  // An EXPECT is needed here because an ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(status, kFftDone);
  return out;
}

// Here a is strided and b is packed, so first and stride apply to a alone.
double MaxError(const Signal& a, int64_t first, int32_t stride, const Signal& b, int32_t n) {
  double worst = 0, scale = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int64_t at = first + int64_t{k} * stride;
    worst = std::max({worst, std::fabs(a.re[at] - b.re[k]), std::fabs(a.im[at] - b.im[k])});
    scale = std::max({scale, std::fabs(b.re[k]), std::fabs(b.im[k])});
  }
  // The error is relative to the largest reference component. The floor of 1.0 makes it absolute
  // for small results and avoids a division by zero for an all-zero reference.
  return worst / std::max(scale, 1.0);
}

TEST(Fft, LengthFourExample) {
  Signal x{{1, 2, 3, 4}, {0, 0, 0, 0}};
  Signal y = Transform(x, 1, 4, 1, false);
  // Element 1 is 1 - 2i - 3 + 4i = -2 + 2i. The factors are 1, -1, i and -i, so exact comparison
  // is possible.
  EXPECT_EQ(y.re, (std::vector<double>{10, -2, -2, -2}));
  EXPECT_EQ(y.im, (std::vector<double>{0, 2, 0, -2}));
}

TEST(Fft, MixedRadixLengthsMatchTheDirectSum) {
  for (int32_t n :
       {1, 2, 3, 5, 6, 7, 9, 12, 15, 20, 25, 27, 50, 58, 64, 97, 100, 243, 256, 360, 1000, 1536}) {
    const Signal x = MakeSignal(n, n);
    for (bool inverse : {false, true}) {
      const Signal y = Transform(x, 1, n, 1, inverse);
      EXPECT_LE(MaxError(y, 0, 1, DirectDft(x, 0, 1, n, inverse), n), 1e-13)
          << n << (inverse ? " inverse" : "");
    }
  }
}

TEST(Fft, InterleavedSequencesAndRealPairs) {
  // Four sequences of length 12 and of length 16 interleaved with stride 4
  // (the columns of a matrix), as complex data and as real pairs.
  for (int32_t n : {12, 16, 45}) {
    // Sequence s starts at element s and continues in steps of 4, so 4 * n elements hold all four.
    Signal x = MakeSignal(4 * n, 7);
    const Signal complex = Transform(x, 4, n, 4, false);
    Signal realOnly = x;
    // The zeros serve the direct sum below. The real-pair run passes a null imaginary input and
    // never reads them.
    std::fill(realOnly.im.begin(), realOnly.im.end(), 0.0);
    const Signal pairs = Transform(realOnly, 4, n, 4, false, true);
    for (int s = 0; s < 4; ++s) {
      EXPECT_LE(MaxError(complex, s, 4, DirectDft(x, s, 4, n, false), n), 1e-13) << n;
      EXPECT_LE(MaxError(pairs, s, 4, DirectDft(realOnly, s, 4, n, false), n), 1e-13) << n;
    }
  }
}

TEST(Fft, InverseUndoesForwardForManyLengths) {
  std::vector<int32_t> lengths;
  for (int32_t n = 1; n <= 64; ++n) lengths.push_back(n);
  for (int32_t n : {97, 243, 1000, 1024, 4096, 6000}) lengths.push_back(n);
  for (int32_t n : lengths) {
    const Signal x = MakeSignal(n, 3);
    // No rescaling is needed before comparing with x, since the inverse already divides by n.
    const Signal back = Transform(Transform(x, 1, n, 1, false), 1, n, 1, true);
    EXPECT_LE(MaxError(back, 0, 1, x, n), 1e-13) << n;
  }
}

TEST(Fft, Radix2WithoutATableEqualsTheTableForm) {
  const int32_t n = 512;
  const Signal x = MakeSignal(n, 5);
  Signal a{std::vector<double>(n), std::vector<double>(n)};
  Signal b = a;
  std::vector<double> cosine(n / 2), sine(n / 2);
  // The table for length n holds n / 2 cosines and n / 2 sines, and its direction must match the
  // transform it is used for.
  BuildRadix2Twiddles(n, false, cosine.data(), sine.data());
  const FftTwiddleTable table{cosine.data(), sine.data(), n};
  FftRadix2Transform(a.re.data(), a.im.data(), x.re.data(), x.im.data(), n, 1, 1, false, &table);
  FftRadix2Transform(b.re.data(), b.im.data(), x.re.data(), x.im.data(), n, 1, 1, false, nullptr);
  EXPECT_LE(MaxError(a, 0, 1, b, n), 1e-13);
  // Agreement of the two forms would not reveal an error common to both, so one is also held
  // against the direct sum.
  EXPECT_LE(MaxError(a, 0, 1, DirectDft(x, 0, 1, n, false), n), 1e-13);
}

TEST(Fft, FactorChoice) {
  // Pairs of length and expected factor. Apart from 25, which is taken whole, the factor is the
  // largest prime in the length: 242 = 2 * 11 * 11 gives 11, and 50 gives 5, not 25.
  const int32_t cases[][2] = {{12, 3}, {20, 5},   {25, 25}, {50, 5}, {58, 29}, {10007, 10007},
                              {28, 7}, {1000, 5}, {14, 7},  {98, 7}, {242, 11}};
  for (const auto& c : cases) EXPECT_EQ(ChooseFftFactor(c[0]), c[1]) << c[0];
}

TEST(Fft, WorkSpaceTooSmallTouchesNothing) {
  Signal x = MakeSignal(30, 1);
  Signal out{std::vector<double>(30, 7.0), std::vector<double>(30, 7.0)};
  // One double less than required is the tightest size that must be refused. The output is
  // prefilled with 7.0 so that a write to it would show.
  std::vector<double> work(FftWorkDoubles(30) - 1);
  EXPECT_EQ(
      FftTransform(FftBuffers{out.re.data(), out.im.data()}, FftBuffers{x.re.data(), x.im.data()},
                   FftLayout{.len = 30, .count = 1, .stride = 1}, false, work.data(),
                   static_cast<int64_t>(work.size())),
      kFftWorkTooSmall);
  EXPECT_EQ(out.re, std::vector<double>(30, 7.0));
}

}  // namespace
}  // namespace kx
