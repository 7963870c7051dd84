// The transform of interleaved sequences: the choice between the Stockham
// passes (fft_passes.cpp) and the chirp transform, the real modes, and the
// steps that bring each result into the output pair.
//
// A length with a large prime factor would make that factor's direct sum
// cost on the order of length x factor operations (length² for a prime):
// such lengths are transformed whole by Bluestein's chirp transform, a
// convolution done with transforms of the shortest length of factors 2, 3
// and 5 (a multiple of 4) of at least twice the length, in O(n log n),
// whenever the work space holds its buffers (about 8 x 2 x length doubles
// and a little more).
//
// An input that holds a NaN or an infinity runs the passes with exact
// twiddles (see RunFftPasses), so that an infinity stays one where the
// transform is infinite.
#include "lib/numeric/fft.h"

#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/numeric/fft_passes.h"
#include "lib/numeric/numeric_constants.h"

namespace kx {

namespace {

// --- Bluestein's chirp transform -------------------------------------------------------

// Lengths with a prime factor above this go through the chirp transform.
constexpr int32_t kLargestDirectFactor = 128;

bool UsesChirpTransform(int32_t len) { return LargestPrimeFactor(len) > kLargestDirectFactor; }

// Direct sums up to this many operations (length x largest factor) stay
// acceptable when the work space cannot hold the chirp transform; longer
// ones ask for its space (a smaller block then grows).
constexpr int64_t kDirectSumBudget = 1 << 22;

bool NeedsChirpTransform(int32_t len) {
  const int32_t p = LargestPrimeFactor(len);
  return p > kLargestDirectFactor && int64_t{len} * p > kDirectSumBudget;
}

// The length of the convolution: the least 4·2^a·3^b·5^c of at least
// 2·len − 1 (the next power of two can be nearly twice as long).
int64_t ChirpLength(int32_t len) {
  const int64_t least = 2 * int64_t{len} - 1;
  int64_t best = 4;
  while (best < least) best *= 2;
  for (int64_t five = 4; five < best; five *= 5) {
    for (int64_t three = five; three < best; three *= 3) {
      int64_t m = three;
      while (m < least) m *= 2;
      if (m < best) best = m;
    }
  }
  return best;
}

// Work of the chirp transform: the twiddle table (2m), the transformed
// chirp (2m), the sequence (2m) and the second buffer (2m), and the chirp
// itself (2·len).
int64_t ChirpWorkDoubles(int32_t len) { return 8 * ChirpLength(len) + 2 * int64_t{len}; }

struct ChirpPlan {
  int32_t len;
  int32_t m;
  bool inverse;
  FftRoots roots;   // forward, of length m
  double* chirpRe;  // e^(-+i pi k²/len), k < len
  double* chirpIm;
  FftSplit b;  // the transform of the conjugate chirp, wrapped
  FftSplit a;  // the sequence times the chirp, zero-padded
  FftSplit t;  // the second buffer
};

// The forward transform of length m of `from`, with `other` as the second
// buffer; returns the pair that holds the result (from or other).
FftSplit ForwardConvolution(const ChirpPlan& c, FftSplit from, FftSplit other) {
  const FftPassInput input{from, 1, 1, c.m, 1, 1.0};
  FftResultPlace place = FftResultPlace::kInput;
  RunFftPasses(input, other, from, c.roots, false, false, &place);
  return place == FftResultPlace::kFirst ? other : from;
}

// The chirp e^(-+i pi k²/len) = w^q with w = e^(-+2 pi i/(2·len)) and
// q = k² mod 2·len kept in integers, so the angle is exact for any k; w^q
// is w^(hi·B) · w^lo with q = hi·B + lo, from two tables of about
// sqrt(2·len) entries each (in the second buffer, free until the
// transforms run) instead of a cos and a sin per element.
void FillChirp(const ChirpPlan& c, bool inverse) {
  const double sign = inverse ? 1.0 : -1.0;
  const int64_t period = 2 * int64_t{c.len};
  int shift = 0;  // block = 2^shift, at least the square root of the period
  while ((int64_t{1} << (2 * shift)) < period) ++shift;
  const int64_t block = int64_t{1} << shift;
  const int64_t blocks = ((period - 1) >> shift) + 1;
  double* fineRe = c.t.re;
  double* fineIm = c.t.re + block;
  double* coarseRe = c.t.im;
  double* coarseIm = c.t.im + blocks;
  for (int64_t j = 0; j < block; ++j) {
    const double angle = numeric::kTwoPi * static_cast<double>(j) / static_cast<double>(period);
    fineRe[j] = std::cos(angle);
    fineIm[j] = sign * std::sin(angle);
  }
  for (int64_t j = 0; j < blocks; ++j) {
    const double angle =
        numeric::kTwoPi * static_cast<double>(j * block) / static_cast<double>(period);
    coarseRe[j] = std::cos(angle);
    coarseIm[j] = sign * std::sin(angle);
  }
  int64_t q = 0;  // k² mod period, stepped by 2k + 1
  for (int64_t k = 0; k < c.len; ++k) {
    const int64_t hi = q >> shift, lo = q & (block - 1);
    c.chirpRe[k] = coarseRe[hi] * fineRe[lo] - coarseIm[hi] * fineIm[lo];
    c.chirpIm[k] = coarseRe[hi] * fineIm[lo] + coarseIm[hi] * fineRe[lo];
    q += 2 * k + 1;  // below 2·period
    if (q >= period) q -= period;
  }
}

ChirpPlan PlanChirp(int32_t len, bool inverse, double* work) {
  ChirpPlan c{};
  c.len = len;
  c.m = static_cast<int32_t>(ChirpLength(len));
  c.inverse = inverse;
  const int64_t m = c.m;
  c.roots = FftRoots{work, work + m, c.m};
  c.b = FftSplit{work + 2 * m, work + 3 * m};
  c.a = FftSplit{work + 4 * m, work + 5 * m};
  c.t = FftSplit{work + 6 * m, work + 7 * m};
  c.chirpRe = work + 8 * m;
  c.chirpIm = c.chirpRe + len;
  FillFftRoots(c.m, false, work, work + m);
  FillChirp(c, inverse);
  for (int64_t k = 0; k < m; ++k) {
    c.a.re[k] = 0.0;
    c.a.im[k] = 0.0;
  }
  for (int64_t k = 0; k < len; ++k) {
    c.a.re[k] = c.chirpRe[k];
    c.a.im[k] = -c.chirpIm[k];
    if (k > 0) {
      c.a.re[m - k] = c.chirpRe[k];
      c.a.im[m - k] = -c.chirpIm[k];
    }
  }
  const FftSplit result = ForwardConvolution(c, c.a, c.b);
  if (result.re != c.b.re) {
    std::memcpy(c.b.re, result.re, static_cast<size_t>(m) * sizeof(double));
    std::memcpy(c.b.im, result.im, static_cast<size_t>(m) * sizeof(double));
  }
  return c;
}

// One sequence (element e at e·stride; inIm null for a real one) through
// the chirp transform: X_k = w_k · Σ_t (x_t w_t) conj(w_(k−t)) with w_k the
// chirp.
void ChirpTransform(const ChirpPlan& c, const double* inRe, const double* inIm, double* outRe,
                    double* outIm, int64_t stride) {
  const int64_t m = c.m;
  for (int64_t k = 0; k < c.len; ++k) {
    const double xr = inRe[k * stride], xi = inIm != nullptr ? inIm[k * stride] : 0.0;
    c.a.re[k] = xr * c.chirpRe[k] - xi * c.chirpIm[k];
    c.a.im[k] = xr * c.chirpIm[k] + xi * c.chirpRe[k];
  }
  for (int64_t k = c.len; k < m; ++k) {
    c.a.re[k] = 0.0;
    c.a.im[k] = 0.0;
  }
  const FftSplit z = ForwardConvolution(c, c.a, c.t);
  // The product with the chirp's transform, conjugated: the inverse
  // transform is the conjugate of the forward one of the conjugate.
  for (int64_t k = 0; k < m; ++k) {
    const double pr = z.re[k] * c.b.re[k] - z.im[k] * c.b.im[k];
    const double pi = z.re[k] * c.b.im[k] + z.im[k] * c.b.re[k];
    z.re[k] = pr;
    z.im[k] = -pi;
  }
  const FftSplit other = z.re == c.a.re ? c.t : c.a;
  const FftSplit v = ForwardConvolution(c, z, other);
  const double scale = (c.inverse ? 1.0 / c.len : 1.0) / static_cast<double>(m);
  for (int64_t k = 0; k < c.len; ++k) {
    const double vr = v.re[k], vi = -v.im[k];
    outRe[k * stride] = (vr * c.chirpRe[k] - vi * c.chirpIm[k]) * scale;
    outIm[k * stride] = (vr * c.chirpIm[k] + vi * c.chirpRe[k]) * scale;
  }
}

// Splits the complex transform Z of a pair of real sequences (a at offset
// o, b at o + 1) into the transforms of a and b, in place.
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

// Every sequence through the chirp transform; real pairs are split after.
FftStatus ChirpTransformAll(const FftBuffers& out, const FftBuffers& in, const FftLayout& layout,
                            bool inverse, double* work) {
  const ChirpPlan plan = PlanChirp(layout.len, inverse, work);
  if (KernelShouldStop()) return kFftInterrupted;
  const bool realPairs = in.im == nullptr && layout.count % 2 == 0;
  const int32_t sequences = realPairs ? layout.count / 2 : layout.count;
  const int32_t step = realPairs ? 2 : 1;
  for (int32_t c = 0; c < sequences; ++c) {
    const int64_t at = int64_t{c} * step;
    const double* inIm = realPairs ? in.re + at + 1 : (in.im != nullptr ? in.im + at : nullptr);
    ChirpTransform(plan, in.re + at, inIm, out.re + at, out.im + at, layout.stride);
    if (KernelShouldStop()) return kFftInterrupted;
  }
  if (realPairs) {
    for (int32_t p = 0; p < sequences; ++p) {
      SplitRealPair(out.re, out.im, 2 * int64_t{p}, layout.stride, layout.len);
    }
  }
  return kFftDone;
}

// --- the passes and the real modes ------------------------------------------------------

bool AllFinite(const double* values, int64_t count) {
  bool finite = true;
  for (int64_t i = 0; i < count; ++i) finite = finite && std::isfinite(values[i]);
  return finite;
}

void CopySplit(FftSplit to, FftSplit from, int64_t count) {
  std::memcpy(to.re, from.re, static_cast<size_t>(count) * sizeof(double));
  std::memcpy(to.im, from.im, static_cast<size_t>(count) * sizeof(double));
}

FftSplit PlaceOf(FftResultPlace place, FftSplit first, FftSplit second, FftSplit input) {
  if (place == FftResultPlace::kFirst) return first;
  if (place == FftResultPlace::kSecond) return second;
  return input;
}

// Complex sequences: the passes from the input into the output pair; a
// result left in the input pair is copied over.
FftStatus TransformComplex(const FftBuffers& out, const FftBuffers& in, const FftLayout& layout,
                           double scale, const FftRoots& roots, bool inverse) {
  const FftSplit first{out.re, out.im};
  const FftSplit second{in.re, in.im};
  const int64_t cells = int64_t{layout.len} * layout.count;
  const bool exact = !AllFinite(in.re, cells) || !AllFinite(in.im, cells);
  const FftPassInput input{second, 1, layout.stride, layout.len, layout.count, scale};
  FftResultPlace place = FftResultPlace::kInput;
  if (!RunFftPasses(input, first, second, roots, inverse, exact, &place)) return kFftInterrupted;
  if (place != FftResultPlace::kFirst) CopySplit(first, second, cells);
  return kFftDone;
}

// X_a and X_b of each pair from Z (pair q's element k at q + pairs·k of
// z) into the output (sequences 2q and 2q + 1): X_a[k] = (Z[k] + conj
// Z[len − k])/2, X_b[k] = (Z[k] − conj Z[len − k])/(2i).
void SplitPairs(FftSplit z, const FftBuffers& out, int32_t pairs, int32_t len) {
  const int64_t count = 2 * int64_t{pairs};
  for (int64_t q = 0; q < pairs; ++q) {
    for (int32_t k = 0; k <= len / 2; ++k) {
      const int64_t mirror = k == 0 ? 0 : len - k;
      const double zr = z.re[q + pairs * int64_t{k}], zi = z.im[q + pairs * int64_t{k}];
      const double mr = z.re[q + pairs * mirror], mi = z.im[q + pairs * mirror];
      const double ar = (zr + mr) / 2.0, ai = (zi - mi) / 2.0;
      const double br = (zi + mi) / 2.0, bi = (mr - zr) / 2.0;
      const int64_t at = 2 * q + count * k;
      const int64_t atMirror = 2 * q + count * mirror;
      out.re[at] = ar;
      out.im[at] = ai;
      out.re[at + 1] = br;
      out.im[at + 1] = bi;
      out.re[atMirror] = ar;
      out.im[atMirror] = -ai;
      out.re[atMirror + 1] = br;
      out.im[atMirror + 1] = -bi;
    }
  }
}

// Pairs of real sequences: sequence 2q as the real part, 2q + 1 as the
// imaginary part of one complex sequence. The split reads the other pair
// than it writes, so a result in the output pair moves to the input's.
FftStatus TransformRealPairs(const FftBuffers& out, const FftBuffers& in, const FftLayout& layout,
                             double scale, const FftRoots& roots, bool inverse) {
  const int32_t pairs = layout.count / 2;
  const int64_t half = int64_t{pairs} * layout.len;
  const FftSplit first{out.re, out.im};
  const FftSplit second{in.re, in.re + half};
  const FftPassInput input{FftSplit{in.re, in.re + 1}, 2, layout.stride, layout.len, pairs, scale};
  FftResultPlace place = FftResultPlace::kInput;
  if (!RunFftPasses(input, first, second, roots, inverse, false, &place)) return kFftInterrupted;
  if (place == FftResultPlace::kFirst) CopySplit(second, first, half);
  SplitPairs(second, out, pairs, layout.len);
  return kFftDone;
}

// X of a real sequence of length n = 2h from Z, the transform of
// z[t] = x[2t] + i x[2t + 1]: with E and O the transforms of the even and
// odd elements, E[k] = (Z[k] + conj Z[h − k])/2, O[k] = (Z[k] − conj
// Z[h − k])/(2i), X[k] = E[k] + w^k O[k] and X[h + k] = E[k] − w^k O[k];
// the other halves are their conjugates. z may be the output's first half.
void UnpackHalfLength(FftSplit z, const FftBuffers& out, int32_t h, const FftRoots& roots) {
  const double z0r = z.re[0], z0i = z.im[0];
  out.re[0] = z0r + z0i;
  out.im[0] = 0.0;
  out.re[h] = z0r - z0i;
  out.im[h] = 0.0;
  const int32_t n = 2 * h;
  for (int32_t k = 1; k <= h / 2; ++k) {
    const int32_t mk = h - k;
    const double zr = z.re[k], zi = z.im[k];
    const double mr = z.re[mk], mi = z.im[mk];
    const double er = (zr + mr) * 0.5, ei = (zi - mi) * 0.5;
    const double orr = (zi + mi) * 0.5, oi = (mr - zr) * 0.5;
    const double wr = roots.cosine[k], wi = roots.sine[k];
    const double tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
    out.re[k] = er + tr;
    out.im[k] = ei + ti;
    out.re[n - k] = er + tr;
    out.im[n - k] = -(ei + ti);
    out.re[h + k] = er - tr;
    out.im[h + k] = ei - ti;
    out.re[mk] = er - tr;
    out.im[mk] = -(ei - ti);
  }
}

// One real sequence of even length n as the complex sequence of length
// n/2 of its even (real part) and odd (imaginary part) elements.
FftStatus TransformHalfLength(const FftBuffers& out, const FftBuffers& in, int32_t len,
                              double scale, const FftRoots& roots, bool inverse) {
  const int32_t h = len / 2;
  const FftSplit first{out.re, out.im};
  const FftSplit second{in.re, in.re + h};
  const FftSplit input{in.re, in.re + 1};
  const FftPassInput passes{input, 1, 2, h, 1, scale};
  FftResultPlace place = FftResultPlace::kInput;
  if (!RunFftPasses(passes, first, second, roots, inverse, false, &place)) return kFftInterrupted;
  if (place == FftResultPlace::kInput) {
    // Length 2: no pass ran to apply the inverse's scale.
    in.re[0] *= scale;
    in.re[1] *= scale;
  }
  UnpackHalfLength(PlaceOf(place, first, second, input), out, h, roots);
  return kFftDone;
}

bool LayoutTaken(const FftBuffers& in, const FftLayout& layout) {
  if (layout.stride != layout.count) return false;
  if (in.im != nullptr || layout.count % 2 == 0) return true;
  return layout.count == 1 && layout.len % 2 == 0;
}

}  // namespace

int64_t FftWorkDoubles(int32_t len) {
  if (len > 1 && NeedsChirpTransform(len)) return ChirpWorkDoubles(len);
  return 2 * int64_t{len};
}

FftStatus FftTransform(const FftBuffers& out, const FftBuffers& in, const FftLayout& layout,
                       bool inverse, double* work, int64_t workCount) {
  const int32_t len = layout.len;
  const int32_t count = layout.count;
  if (len < 1 || count < 1) return kFftDone;
  if (!LayoutTaken(in, layout)) return kFftBadLayout;
  if (workCount < FftWorkDoubles(len)) return kFftWorkTooSmall;
  if (len == 1) {
    for (int32_t c = 0; c < count; ++c) {
      out.re[c] = in.re[c];
      out.im[c] = in.im != nullptr ? in.im[c] : 0.0;
    }
    return kFftDone;
  }
  // The chirp transform when its larger work space is there; otherwise
  // the direct sums, which FftWorkDoubles allows only while they are cheap.
  if (UsesChirpTransform(len) && workCount >= ChirpWorkDoubles(len)) {
    return ChirpTransformAll(out, in, layout, inverse, work);
  }
  FillFftRoots(len, inverse, work, work + len);
  const FftRoots roots{work, work + len, len};
  const double scale = inverse ? 1.0 / len : 1.0;
  if (in.im != nullptr) return TransformComplex(out, in, layout, scale, roots, inverse);
  if (count % 2 == 0) return TransformRealPairs(out, in, layout, scale, roots, inverse);
  return TransformHalfLength(out, in, len, scale, roots, inverse);
}

}  // namespace kx
