// The mixed-radix FFT: decimation in time over a stack of pass records, a
// direct Fourier sum per factor, and a radix-2 transform for the
// power-of-two parts.
//
// Level h of the decomposition writes into the output pair when h is even
// and into the input pair when h is odd, reading its sub-results from the
// other pair, so no buffer besides the two argument pairs is needed. The
// radix-2 transform works on contiguous data and runs the short spans block
// by block while the block stays in cache, then the long spans as whole
// passes; its twiddles come from one table per call.
//
// A length with a large prime factor would make that factor's direct sum
// cost on the order of length x factor operations (length² for a prime):
// such lengths are transformed whole by Bluestein's chirp transform, a
// convolution done with power-of-two transforms of at least twice the
// length, in O(n log n), whenever the work space holds its buffers (about
// 7 x 4 x length doubles at most).
//
// The break test (kernel_stop.h) is asked after each combine, each
// sequence and each long pass of the radix-2 transform; when it says stop,
// the transform ends with its output incomplete.
#include "lib/numeric/fft.h"

#include <cmath>

#include "engine/core/kernel_stop.h"
#include "lib/numeric/numeric_constants.h"

namespace kx {

namespace {

using numeric::kTwoPi;

// Doubles of one pass record (six int32 in three cells).
constexpr int64_t kRecordDoubles = 3;
// Spans of the radix-2 transform up to this length run block by block.
constexpr int32_t kCacheBlock = 2048;

bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// floor(log3(len)) + 1: the most levels a decomposition can have.
int32_t MaxLevels(int32_t len) {
  int32_t levels = 1;
  for (int64_t p = 3; p <= len; p *= 3) ++levels;
  return levels;
}

// --- radix 2 --------------------------------------------------------------------------

// The elements [begin, end) of a sequence a pass goes over.
struct ElementRange {
  int32_t begin;
  int32_t end;
};

// The twiddles of a span: entries 0, step, 2 step, ... of the table.
struct TwiddleWalk {
  const double* cosine;
  const double* sine;
  int32_t step;
};

// Butterflies of one span c over the elements begin, begin + c, ... below
// end (element i at i * stride). Contiguous data get a loop of their own.
template <bool kContiguous>
void Radix2Span(double* re, double* im, int32_t stride, ElementRange elements, int32_t c,
                TwiddleWalk twiddles) {
  const double* cosine = twiddles.cosine;
  const double* sine = twiddles.sine;
  const int32_t tableStep = twiddles.step;
  const int32_t begin = elements.begin;
  const int32_t end = elements.end;
  const int32_t half = c / 2;
  const int64_t s = kContiguous ? 1 : stride;
  for (int32_t p = begin; p < end; p += c) {
    double* ar = re + p * s;
    double* ai = im + p * s;
    double* br = ar + half * s;
    double* bi = ai + half * s;
    for (int32_t i = 0; i < half; ++i) {
      const double wr = cosine[i * tableStep];
      const double wi = sine[i * tableStep];
      const int64_t at = i * s;
      const double tr = wr * br[at] - wi * bi[at];
      const double ti = wr * bi[at] + wi * br[at];
      br[at] = ar[at] - tr;
      bi[at] = ai[at] - ti;
      ar[at] = ar[at] + tr;
      ai[at] = ai[at] + ti;
    }
  }
}

// The bit-reversed load fused with the first two spans (c = 2 and c = 4,
// whose twiddles are 1 and -+i): the four outputs 4q ... 4q + 3 come from
// the inputs r, r + n/2, r + n/4, r + 3n/4 with r the (log2 n - 2)-bit
// reversal of q, scaled by 1/n for the inverse.
void BitReversedRadix4Load(double* dstRe, double* dstIm, int64_t dstStride, const double* srcRe,
                           const double* srcIm, int64_t srcStride, int32_t len, double scale,
                           bool inverse) {
  const int64_t half = int64_t{len / 2} * srcStride;
  const int64_t quarter = int64_t{len / 4} * srcStride;
  const uint32_t top = static_cast<uint32_t>(len / 4) >> 1;
  uint32_t r = 0;
  for (int64_t q = 0; q < len / 4; ++q) {
    const int64_t i0 = int64_t{r} * srcStride;
    const double x0r = scale * srcRe[i0], x0i = scale * srcIm[i0];
    const double x1r = scale * srcRe[i0 + half], x1i = scale * srcIm[i0 + half];
    const double x2r = scale * srcRe[i0 + quarter], x2i = scale * srcIm[i0 + quarter];
    const double x3r = scale * srcRe[i0 + half + quarter], x3i = scale * srcIm[i0 + half + quarter];
    const double a0r = x0r + x1r, a0i = x0i + x1i;
    const double a1r = x0r - x1r, a1i = x0i - x1i;
    const double b0r = x2r + x3r, b0i = x2i + x3i;
    const double b1r = x2r - x3r, b1i = x2i - x3i;
    // t = w * b1 with w = -i forward, +i inverse.
    const double tr = inverse ? -b1i : b1i;
    const double ti = inverse ? b1r : -b1r;
    const int64_t o = 4 * q * dstStride;
    dstRe[o] = a0r + b0r;
    dstIm[o] = a0i + b0i;
    dstRe[o + dstStride] = a1r + tr;
    dstIm[o + dstStride] = a1i + ti;
    dstRe[o + 2 * dstStride] = a0r - b0r;
    dstIm[o + 2 * dstStride] = a0i - b0i;
    dstRe[o + 3 * dstStride] = a1r - tr;
    dstIm[o + 3 * dstStride] = a1i - ti;
    uint32_t bit = top;
    while (bit != 0 && (r & bit) != 0) {
      r ^= bit;
      bit >>= 1;
    }
    r |= bit;
  }
}

// Two spans c and 2c in one pass over the elements begin ... end: the four
// elements i, i + c/2, i + c, i + 3c/2 of each block of 2c go through both
// levels of butterflies while they are loaded. The twiddle of the second
// level's upper pair is the lower one's times -+i.
template <bool kContiguous>
void Radix2SpanPair(double* re, double* im, int32_t stride, ElementRange elements, int32_t c,
                    bool inverse, TwiddleWalk twiddles) {
  const double* cosine = twiddles.cosine;
  const double* sine = twiddles.sine;
  const int32_t tableStep = twiddles.step;
  const int32_t begin = elements.begin;
  const int32_t end = elements.end;
  const int32_t half = c / 2;
  const int64_t s = kContiguous ? 1 : stride;
  for (int32_t p = begin; p < end; p += 2 * c) {
    double* r0 = re + p * s;
    double* i0 = im + p * s;
    double* r1 = r0 + half * s;
    double* i1 = i0 + half * s;
    double* r2 = r0 + c * s;
    double* i2 = i0 + c * s;
    double* r3 = r2 + half * s;
    double* i3 = i2 + half * s;
    for (int32_t i = 0; i < half; ++i) {
      const int64_t at = i * s;
      const double wr = cosine[2 * i * tableStep];
      const double wi = sine[2 * i * tableStep];
      const double vr = cosine[i * tableStep];
      const double vi = sine[i * tableStep];
      // Span c: (0, 1) and (2, 3) with w.
      double tr = wr * r1[at] - wi * i1[at];
      double ti = wr * i1[at] + wi * r1[at];
      const double a0r = r0[at] + tr, a0i = i0[at] + ti;
      const double a1r = r0[at] - tr, a1i = i0[at] - ti;
      tr = wr * r3[at] - wi * i3[at];
      ti = wr * i3[at] + wi * r3[at];
      const double a2r = r2[at] + tr, a2i = i2[at] + ti;
      const double a3r = r2[at] - tr, a3i = i2[at] - ti;
      // Span 2c: (0, 2) with v, (1, 3) with v times -i (forward) or +i.
      tr = vr * a2r - vi * a2i;
      ti = vr * a2i + vi * a2r;
      r0[at] = a0r + tr;
      i0[at] = a0i + ti;
      r2[at] = a0r - tr;
      i2[at] = a0i - ti;
      const double ur = vr * a3r - vi * a3i;
      const double ui = vr * a3i + vi * a3r;
      tr = inverse ? -ui : ui;
      ti = inverse ? ur : -ur;
      r1[at] = a1r + tr;
      i1[at] = a1i + ti;
      r3[at] = a1r - tr;
      i3[at] = a1i - ti;
    }
  }
}

// The spans from first up to last (powers of two) over the elements of a
// sequence of length len, two at a time while they fit.
struct SpanRange {
  int32_t first;
  int32_t last;
};

template <bool kContiguous>
void RunSpans(double* re, double* im, int32_t stride, ElementRange elements, SpanRange spans,
              int32_t len, bool inverse, const FftTwiddleTable& table) {
  const int32_t ratio = table.length / len;  // a table made for a longer length
  const bool longPasses = elements.end - elements.begin > kCacheBlock;
  int32_t c = spans.first;
  for (; 2 * c <= spans.last; c *= 4) {
    if (longPasses && KernelShouldStop()) return;
    Radix2SpanPair<kContiguous>(re, im, stride, elements, c, inverse,
                                TwiddleWalk{table.cosine, table.sine, ratio * (len / (2 * c))});
  }
  if (c <= spans.last) {
    Radix2Span<kContiguous>(re, im, stride, elements, c,
                            TwiddleWalk{table.cosine, table.sine, ratio * (len / c)});
  }
}

// The butterflies of spans 8 and longer of a sequence of length len (>= 4)
// in place: the short spans block by block, the long ones over the whole
// sequence.
void Radix2Butterflies(double* re, double* im, int32_t stride, int32_t len, bool inverse,
                       const FftTwiddleTable& table) {
  const int32_t block = len < kCacheBlock ? len : kCacheBlock;
  for (int32_t start = 0; start < len; start += block) {
    // A long sequence asks the break test every 64 blocks.
    if (start > 0 && start % (64 * block) == 0 && KernelShouldStop()) return;
    if (stride == 1) {
      RunSpans<true>(re, im, 1, ElementRange{start, start + block}, SpanRange{8, block}, len,
                     inverse, table);
    } else {
      RunSpans<false>(re, im, stride, ElementRange{start, start + block}, SpanRange{8, block}, len,
                      inverse, table);
    }
  }
  if (stride == 1) {
    RunSpans<true>(re, im, 1, ElementRange{0, len}, SpanRange{block * 2, len}, len, inverse, table);
  } else {
    RunSpans<false>(re, im, stride, ElementRange{0, len}, SpanRange{block * 2, len}, len, inverse,
                    table);
  }
}

// Bit-reversed load with the inverse's scale (the reversed index kept by a
// reversed increment).
void BitReversedLoad(double* dstRe, double* dstIm, int32_t dstStride, const double* srcRe,
                     const double* srcIm, int32_t srcStride, int32_t len, double scale) {
  uint32_t r = 0;
  const uint32_t top = static_cast<uint32_t>(len) >> 1;
  for (int32_t i = 0; i < len; ++i) {
    const int64_t from = int64_t{static_cast<int32_t>(r)} * srcStride;
    dstRe[int64_t{i} * dstStride] = scale * srcRe[from];
    dstIm[int64_t{i} * dstStride] = scale * srcIm[from];
    uint32_t bit = top;
    while (bit != 0 && (r & bit) != 0) {
      r ^= bit;
      bit >>= 1;
    }
    r |= bit;
  }
}

// The span-by-span form with twiddles from a recurrence (no table), for any
// stride.
void Radix2ByRecurrence(double* re, double* im, int32_t stride, int32_t len, bool inverse) {
  for (int32_t c = 2; c <= len; c *= 2) {
    if (len > kCacheBlock && KernelShouldStop()) return;
    const double theta = kTwoPi / c;
    const double rr = std::cos(theta);
    const double ri = inverse ? std::sin(theta) : -std::sin(theta);
    double wr = 1.0, wi = 0.0;
    for (int32_t i = 0; i < c / 2; ++i) {
      for (int32_t p = i; p < len; p += c) {
        const int64_t a = int64_t{p} * stride;
        const int64_t b = int64_t{p + c / 2} * stride;
        const double tr = wr * re[b] - wi * im[b];
        const double ti = wr * im[b] + wi * re[b];
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
      const double nr = wr * rr - wi * ri;
      wi = wr * ri + wi * rr;
      wr = nr;
    }
  }
}

// --- Bluestein's chirp transform -------------------------------------------------------

// Lengths with a prime factor above this go through the chirp transform.
constexpr int32_t kLargestDirectFactor = 128;

// The largest prime factor of len (1 for 1).
int32_t LargestPrimeFactor(int32_t len) {
  int32_t rest = len;
  int32_t largest = 1;
  while (rest % 2 == 0) {
    rest /= 2;
    largest = 2;
  }
  for (int32_t p = 3; int64_t{p} * p <= rest; p += 2) {
    while (rest % p == 0) {
      rest /= p;
      largest = p;
    }
  }
  return rest > 1 ? rest : largest;
}

bool UsesChirpTransform(int32_t len) { return LargestPrimeFactor(len) > kLargestDirectFactor; }

// Direct sums up to this many operations (length x largest factor) stay
// acceptable when the work space cannot hold the chirp transform; longer
// ones ask for its space (a smaller block then grows).
constexpr int64_t kDirectSumBudget = 1 << 22;

bool NeedsChirpTransform(int32_t len) {
  const int32_t p = LargestPrimeFactor(len);
  return p > kLargestDirectFactor && int64_t{len} * p > kDirectSumBudget;
}

// The power-of-two length of the convolution: at least 2·len − 1.
int64_t ChirpLength(int32_t len) {
  int64_t m = 1;
  while (m < 2 * int64_t{len} - 1) m *= 2;
  return m;
}

// Work of the chirp transform: the radix-2 table (m/2 + m/2), the
// transformed chirp (2m), the sequence (2m) and the transform buffer (2m),
// and the chirp itself (2·len).
int64_t ChirpWorkDoubles(int32_t len) { return 7 * ChirpLength(len) + 2 * int64_t{len}; }

struct ChirpPlan {
  int32_t len;
  int32_t m;
  bool inverse;
  double* cosine;  // the forward radix-2 table of length m
  double* sine;
  double* chirpRe;  // e^(-+i pi k²/len), k < len
  double* chirpIm;
  double* bRe;  // the transform of the conjugate chirp, wrapped
  double* bIm;
  double* aRe;  // the sequence times the chirp, zero-padded
  double* aIm;
  double* tRe;  // the transform buffer
  double* tIm;
};

// The forward radix-2 transform of length m from a into t.
void ForwardRadix2(const ChirpPlan& c, const double* re, const double* im, double* toRe,
                   double* toIm) {
  const FftTwiddleTable table{c.cosine, c.sine, c.m};
  FftRadix2Transform(toRe, toIm, re, im, c.m, 1, 1, false, &table);
}

ChirpPlan PlanChirp(int32_t len, bool inverse, double* work) {
  ChirpPlan c{};
  c.len = len;
  c.m = static_cast<int32_t>(ChirpLength(len));
  c.inverse = inverse;
  const int64_t m = c.m;
  c.cosine = work;
  c.sine = work + m / 2;
  c.bRe = work + m;
  c.bIm = c.bRe + m;
  c.aRe = c.bIm + m;
  c.aIm = c.aRe + m;
  c.tRe = c.aIm + m;
  c.tIm = c.tRe + m;
  c.chirpRe = c.tIm + m;
  c.chirpIm = c.chirpRe + len;
  BuildRadix2Twiddles(c.m, false, c.cosine, c.sine);
  // k² mod 2·len in integers keeps the angle exact for any k.
  const double sign = inverse ? 1.0 : -1.0;
  const int64_t period = 2 * int64_t{len};
  for (int64_t k = 0; k < len; ++k) {
    const int64_t q = (k * k) % period;
    const double angle = numeric::kTwoPi * 0.5 * static_cast<double>(q) / len;
    c.chirpRe[k] = std::cos(angle);
    c.chirpIm[k] = sign * std::sin(angle);
  }
  for (int64_t k = 0; k < m; ++k) {
    c.aRe[k] = 0.0;
    c.aIm[k] = 0.0;
  }
  for (int64_t k = 0; k < len; ++k) {
    c.aRe[k] = c.chirpRe[k];
    c.aIm[k] = -c.chirpIm[k];
    if (k > 0) {
      c.aRe[m - k] = c.chirpRe[k];
      c.aIm[m - k] = -c.chirpIm[k];
    }
  }
  ForwardRadix2(c, c.aRe, c.aIm, c.bRe, c.bIm);
  return c;
}

// One sequence (element e at e·stride of the pairs) through the chirp
// transform: X_k = w_k · Σ_t (x_t w_t) conj(w_(k−t)) with w_k the chirp.
void ChirpTransform(const ChirpPlan& c, const double* inRe, const double* inIm, double* outRe,
                    double* outIm, int64_t stride) {
  const int64_t m = c.m;
  for (int64_t k = 0; k < c.len; ++k) {
    const double xr = inRe[k * stride], xi = inIm[k * stride];
    c.aRe[k] = xr * c.chirpRe[k] - xi * c.chirpIm[k];
    c.aIm[k] = xr * c.chirpIm[k] + xi * c.chirpRe[k];
  }
  for (int64_t k = c.len; k < m; ++k) {
    c.aRe[k] = 0.0;
    c.aIm[k] = 0.0;
  }
  ForwardRadix2(c, c.aRe, c.aIm, c.tRe, c.tIm);
  // The product with the chirp's transform, conjugated: the inverse
  // transform is the conjugate of the forward one of the conjugate.
  for (int64_t k = 0; k < m; ++k) {
    const double pr = c.tRe[k] * c.bRe[k] - c.tIm[k] * c.bIm[k];
    const double pi = c.tRe[k] * c.bIm[k] + c.tIm[k] * c.bRe[k];
    c.tRe[k] = pr;
    c.tIm[k] = -pi;
  }
  ForwardRadix2(c, c.tRe, c.tIm, c.aRe, c.aIm);
  const double scale = (c.inverse ? 1.0 / c.len : 1.0) / static_cast<double>(m);
  for (int64_t k = 0; k < c.len; ++k) {
    const double vr = c.aRe[k], vi = -c.aIm[k];
    outRe[k * stride] = (vr * c.chirpRe[k] - vi * c.chirpIm[k]) * scale;
    outIm[k * stride] = (vr * c.chirpIm[k] + vi * c.chirpRe[k]) * scale;
  }
}

// --- the decomposition ------------------------------------------------------------------

// cosine[j] + i sine[j] = e^(-+2 pi i j/len) for j < count: every 32nd from
// cos and sin, those in between by one complex product each, so the error
// stays a few ulps at any length.
void FillTwiddles(int32_t len, int32_t count, bool inverse, double* cosine, double* sine) {
  const double theta = kTwoPi / len;
  const double sign = inverse ? 1.0 : -1.0;
  const double stepCos = std::cos(theta);
  const double stepSin = sign * std::sin(theta);
  for (int32_t j = 0; j < count; ++j) {
    if (j % 32 == 0) {
      cosine[j] = std::cos(theta * j);
      sine[j] = sign * std::sin(theta * j);
    } else {
      cosine[j] = cosine[j - 1] * stepCos - sine[j - 1] * stepSin;
      sine[j] = cosine[j - 1] * stepSin + sine[j - 1] * stepCos;
    }
  }
}

struct BufferPair {
  double* re;
  double* im;
};

struct Transform {
  BufferPair pair[2];  // [0] output (even levels), [1] input (odd levels)
  bool inverse;
  double* cosine;       // len doubles
  double* sine;         // len doubles
  int32_t tableLength;  // g of the combine table held, 0 for none
  FftTwiddleTable radix2;
  bool inputCopied;
  int32_t rootCount;  // the root record as it starts
  int32_t rootStep;
  int32_t rootStride;
  int32_t rootLength;
};

// Twiddles of a combine of length g (every 32nd from cos and sin, those in
// between by one complex product), kept while the next combine has the
// same length.
void BuildCombineTable(Transform& t, int32_t g) {
  if (t.tableLength == g) return;
  FillTwiddles(g, g, t.inverse, t.cosine, t.sine);
  t.tableLength = g;
  t.radix2.length = 0;  // the table space now holds the combine's twiddles
}

// Combines the f children of the parent sibling at offset o, stride s,
// length g, from the pair of the children's parity into the parent's.
void Combine(Transform& t, int parentLevel, int32_t o, int32_t s, int32_t g, int32_t f) {
  BuildCombineTable(t, g);
  const BufferPair& from = t.pair[(parentLevel + 1) % 2];
  const BufferPair& to = t.pair[parentLevel % 2];
  const int32_t m = g / f;
  const double scale = t.inverse ? 1.0 / f : 1.0;
  const int64_t childStride = int64_t{s} * f;
  // The results go where the children are read from in the other pair, so
  // the whole parent can be written while reading.
  for (int32_t k = 0; k < g; ++k) {
    const int64_t at = o + int64_t{k % m} * childStride;
    double xr = 0.0, xi = 0.0;
    int32_t index = 0;  // (j * k) mod g
    for (int32_t j = 0; j < f; ++j) {
      const int64_t y = at + int64_t{j} * s;
      const double yr = from.re[y], yi = from.im[y];
      const double wr = t.cosine[index], wi = t.sine[index];
      xr += yr * wr - yi * wi;
      xi += yr * wi + yi * wr;
      index += k;
      if (index >= g) index -= g;
    }
    const int64_t x = o + int64_t{k} * s;
    to.re[x] = xr * scale;
    to.im[x] = xi * scale;
  }
}

// Radix-2 transform of one sibling from the pair of parity (h+1) mod 2 into
// that of parity h mod 2; contiguous sequences use the table.
void Radix2Sibling(Transform& t, int level, int32_t offset, int32_t stride, int32_t g) {
  const BufferPair& from = t.pair[(level + 1) % 2];
  const BufferPair& to = t.pair[level % 2];
  if (t.radix2.length < g || t.tableLength != 0) {
    // Power-of-two parts share one table of the largest length met.
    BuildRadix2Twiddles(g, t.inverse, t.cosine, t.sine);
    t.radix2 = FftTwiddleTable{t.cosine, t.sine, g};
    t.tableLength = 0;
  }
  FftRadix2Transform(to.re + offset, to.im + offset, from.re + offset, from.im + offset, g, stride,
                     stride, t.inverse, &t.radix2);
}

// Copies every element of the root sequences from the input pair into the
// output pair.
void CopyRootInput(Transform& t) {
  for (int32_t c = 0; c < t.rootCount; ++c) {
    for (int32_t e = 0; e < t.rootLength; ++e) {
      const int64_t at = int64_t{c} * t.rootStep + int64_t{e} * t.rootStride;
      t.pair[0].re[at] = t.pair[1].re[at];
      t.pair[0].im[at] = t.pair[1].im[at];
    }
  }
}

// Splits the complex transform Z of a pair of real sequences (a at offset
// o, b at o + 1) into the transforms of a and b.
void SplitRealPair(double* re, double* im, int64_t o, int32_t stride, int32_t len) {
  auto at = [&](int32_t k) { return o + int64_t{k} * stride; };
  for (int32_t k = 0; k <= len / 2; ++k) {
    const int32_t mirror = k == 0 ? 0 : len - k;
    const double zr = re[at(k)], zi = im[at(k)];
    const double mr = re[at(mirror)], mi = im[at(mirror)];
    const double ar = (zr + mr) / 2.0, ai = (zi - mi) / 2.0;
    const double br = (zi + mi) / 2.0, bi = (mr - zr) / 2.0;
    re[at(k)] = ar;
    im[at(k)] = ai;
    re[at(k) + 1] = br;
    im[at(k) + 1] = bi;
    if (mirror != k) {
      re[at(mirror)] = ar;
      im[at(mirror)] = -ai;
      re[at(mirror) + 1] = br;
      im[at(mirror) + 1] = -bi;
    }
  }
}

}  // namespace

int64_t FftWorkDoubles(int32_t len) {
  if (len > 1 && NeedsChirpTransform(len)) return ChirpWorkDoubles(len);
  return 2 * int64_t{len} + kRecordDoubles * MaxLevels(len);
}

void BuildRadix2Twiddles(int32_t len, bool inverse, double* cosine, double* sine) {
  if (len < 8) {
    FillTwiddles(len, len / 2, inverse, cosine, sine);
    return;
  }
  // The first octant from cos and sin; the others by the exact reflections
  // cos(pi/2 - t) = sin(t) and cos(pi/2 + t) = -sin(t).
  const int32_t eighth = len / 8;
  const int32_t quarter = len / 4;
  FillTwiddles(len, eighth + 1, inverse, cosine, sine);
  const double sign = inverse ? 1.0 : -1.0;
  for (int32_t j = eighth + 1; j <= quarter; ++j) {
    cosine[j] = sign * sine[quarter - j];
    sine[j] = sign * cosine[quarter - j];
  }
  for (int32_t j = quarter + 1; j < len / 2; ++j) {
    cosine[j] = -sign * sine[j - quarter];
    sine[j] = sign * cosine[j - quarter];
  }
}

void FftRadix2Transform(double* dstRe, double* dstIm, const double* srcRe, const double* srcIm,
                        int32_t len, int32_t srcStride, int32_t dstStride, bool inverse,
                        const FftTwiddleTable* table) {
  const double scale = inverse ? 1.0 / len : 1.0;
  if (table != nullptr && len >= 4 && table->length >= len) {
    BitReversedRadix4Load(dstRe, dstIm, dstStride, srcRe, srcIm, srcStride, len, scale, inverse);
    Radix2Butterflies(dstRe, dstIm, dstStride, len, inverse, *table);
    return;
  }
  BitReversedLoad(dstRe, dstIm, dstStride, srcRe, srcIm, srcStride, len, scale);
  if (len >= 2) Radix2ByRecurrence(dstRe, dstIm, dstStride, len, inverse);
}

int32_t ChooseFftFactor(int32_t g) {
  if (g % 3 == 0) return 3;
  if (g > 25) {
    for (int32_t p = 5; p == 5 || int64_t{p} * p < g; p += 6) {
      if (g % p == 0) return p;
      if (g % (p + 2) == 0) return p + 2;
    }
  }
  int32_t odd = g;
  while (odd % 2 == 0) odd /= 2;
  return odd;
}

FftStatus FftTransform(const FftBuffers& out, const FftBuffers& in, const FftLayout& layout,
                       bool inverse, double* work, int64_t workCount) {
  double* outRe = out.re;
  double* outIm = out.im;
  double* inRe = in.re;
  double* inIm = in.im;
  const int32_t len = layout.len;
  const int32_t count = layout.count;
  const int32_t stride = layout.stride;
  if (len < 1 || count < 1) return kFftDone;
  if (workCount < FftWorkDoubles(len)) return kFftWorkTooSmall;
  const bool realPairs = inIm == nullptr;
  if (realPairs) inIm = inRe + 1;
  // The chirp transform when its larger work space is there; otherwise
  // the direct sums, which FftWorkDoubles allows only while they are cheap.
  if (len > 1 && UsesChirpTransform(len) && workCount >= ChirpWorkDoubles(len)) {
    const ChirpPlan plan = PlanChirp(len, inverse, work);
    if (KernelShouldStop()) return kFftInterrupted;
    const int32_t sequences = realPairs ? count / 2 : count;
    const int32_t step = realPairs ? 2 : 1;
    for (int32_t c = 0; c < sequences; ++c) {
      const int64_t at = int64_t{c} * step;
      ChirpTransform(plan, inRe + at, inIm + at, outRe + at, outIm + at, stride);
      if (KernelShouldStop()) return kFftInterrupted;
    }
    if (realPairs) {
      for (int32_t p = 0; p < count / 2; ++p)
        SplitRealPair(outRe, outIm, 2 * int64_t{p}, stride, len);
    }
    return kFftDone;
  }
  Transform t{};
  t.pair[0] = BufferPair{outRe, outIm};
  t.pair[1] = BufferPair{inRe, inIm};
  t.inverse = inverse;
  t.cosine = work;
  t.sine = work + len;
  auto* records = reinterpret_cast<FftPassRecord*>(work + 2 * int64_t{len});
  records[0] = FftPassRecord{0, len, realPairs ? count / 2 : count, stride, realPairs ? 2 : 1, 0};
  t.rootCount = records[0].count;
  t.rootStep = records[0].step;
  t.rootStride = stride;
  t.rootLength = len;
  int level = 0;
  for (;;) {
    FftPassRecord& r = records[level];
    if (r.done == r.count) {
      if (level == 0) break;
      --level;
      FftPassRecord& parent = records[level];
      Combine(t, level, parent.offset, parent.stride, parent.length, r.count);
      ++parent.done;
      parent.offset += parent.step;
      if (KernelShouldStop()) return kFftInterrupted;
      continue;
    }
    if (r.length == 1) {
      if (level % 2 == 0) {
        for (int32_t c = 0; c < r.count; ++c) {
          const int64_t at = r.offset + int64_t{c} * r.step;
          outRe[at] = t.pair[1].re[at];
          outIm[at] = t.pair[1].im[at];
        }
      }
      r.done = r.count;
      continue;
    }
    if (IsPowerOfTwo(r.length)) {
      if (level % 2 == 1 && !t.inputCopied) {
        CopyRootInput(t);
        t.inputCopied = true;
      }
      for (int32_t c = 0; c < r.count; ++c) {
        Radix2Sibling(t, level, r.offset + c * r.step, r.stride, r.length);
        if (KernelShouldStop()) return kFftInterrupted;
      }
      r.done = r.count;
      continue;
    }
    const int32_t f = ChooseFftFactor(r.length);
    records[level + 1] = FftPassRecord{r.offset, r.length / f, f, r.stride * f, r.stride, 0};
    ++level;
  }
  if (realPairs) {
    for (int32_t p = 0; p < count / 2; ++p)
      SplitRealPair(outRe, outIm, 2 * int64_t{p}, stride, len);
  }
  return kFftDone;
}

}  // namespace kx
