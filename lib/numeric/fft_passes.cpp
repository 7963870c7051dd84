// The Stockham passes of the FFT kernel and its twiddle table (see
// fft_passes.h). The butterflies of radix 4, 2, 3 and 5 work on local
// copies of their R elements; the twiddles of a pass depend on p only, so
// the loop over the interleaved sequences q runs with them fixed.
#include "lib/numeric/fft_passes.h"

#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/numeric/numeric_constants.h"

namespace kx {

namespace {

using numeric::kTwoPi;

// cosine[j] + i sine[j] for j < count: the first 32 and every 32nd from
// cos and sin, each other one as the product of two of those (j = 32a + b:
// w^(32a) · w^b), so no error accumulates and each stays within about an
// ulp.
void FillByProducts(int32_t n, int32_t count, double sign, double* cosine, double* sine) {
  const double theta = kTwoPi / n;
  for (int32_t j = 0; j < count; ++j) {
    const int32_t b = j % 32;
    if (j < 32 || b == 0) {
      cosine[j] = std::cos(theta * j);
      sine[j] = sign * std::sin(theta * j);
    } else {
      const int32_t a = j - b;
      cosine[j] = cosine[a] * cosine[b] - sine[a] * sine[b];
      sine[j] = cosine[a] * sine[b] + sine[a] * cosine[b];
    }
  }
}

// One pass: radix R over L = R·m, s sequences, the first pass's reading
// layout in inStep and inStride.
struct Pass {
  const double* xr;
  const double* xi;
  double* yr;
  double* yi;
  int64_t inStep;
  int64_t inStride;
  int64_t s;
  int32_t m;
  int64_t rootStep;  // table index of w_L
  double scale;
  bool inverse;
};

// t = w · b; the exact form leaves out a term whose twiddle part is zero.
template <bool kExact>
inline void Rotate(double wr, double wi, double* br, double* bi) {
  const double r = *br, i = *bi;
  if constexpr (kExact) {
    *br = (wr != 0.0 ? wr * r : 0.0) - (wi != 0.0 ? wi * i : 0.0);
    *bi = (wr != 0.0 ? wr * i : 0.0) + (wi != 0.0 ? wi * r : 0.0);
  } else {
    *br = wr * r - wi * i;
    *bi = wr * i + wi * r;
  }
}

// Butterflies in place on R elements: b_k = Σ_j a_j ω_R^(jk).
struct Radix2 {
  static constexpr int kRadix = 2;
  explicit Radix2(bool) {}
  void operator()(double* r, double* i) const {
    const double tr = r[0] - r[1], ti = i[0] - i[1];
    r[0] += r[1];
    i[0] += i[1];
    r[1] = tr;
    i[1] = ti;
  }
};

struct Radix4 {
  static constexpr int kRadix = 4;
  double sign;  // -1 forward, +1 inverse
  explicit Radix4(bool inv) : sign(inv ? 1.0 : -1.0) {}
  void operator()(double* r, double* i) const {
    const double t0r = r[0] + r[2], t0i = i[0] + i[2];
    const double t1r = r[0] - r[2], t1i = i[0] - i[2];
    const double t2r = r[1] + r[3], t2i = i[1] + i[3];
    const double dr = r[1] - r[3], di = i[1] - i[3];
    // (a1 - a3) · ω_4 with ω_4 = -i forward, +i inverse.
    const double t3r = -sign * di;
    const double t3i = sign * dr;
    r[0] = t0r + t2r;
    i[0] = t0i + t2i;
    r[2] = t0r - t2r;
    i[2] = t0i - t2i;
    r[1] = t1r + t3r;
    i[1] = t1i + t3i;
    r[3] = t1r - t3r;
    i[3] = t1i - t3i;
  }
};

struct Radix3 {
  static constexpr int kRadix = 3;
  double sine;  // sin(2 pi/3), signed for the direction
  explicit Radix3(bool inv) : sine(inv ? 0.8660254037844386 : -0.8660254037844386) {}
  void operator()(double* r, double* i) const {
    const double sr = r[1] + r[2], si = i[1] + i[2];
    const double dr = sine * (r[1] - r[2]), di = sine * (i[1] - i[2]);
    const double ur = r[0] - 0.5 * sr, ui = i[0] - 0.5 * si;
    r[0] += sr;
    i[0] += si;
    // ± i·d
    r[1] = ur - di;
    i[1] = ui + dr;
    r[2] = ur + di;
    i[2] = ui - dr;
  }
};

struct Radix5 {
  static constexpr int kRadix = 5;
  static constexpr double kC1 = 0.30901699437494745;   // cos(2 pi/5)
  static constexpr double kC2 = -0.80901699437494745;  // cos(4 pi/5)
  double s1;                                           // sin(2 pi/5), signed
  double s2;                                           // sin(4 pi/5), signed
  explicit Radix5(bool inv)
      : s1(inv ? 0.95105651629515353 : -0.95105651629515353),
        s2(inv ? 0.58778525229247314 : -0.58778525229247314) {}
  void operator()(double* r, double* i) const {
    const double t1r = r[1] + r[4], t1i = i[1] + i[4];
    const double t2r = r[2] + r[3], t2i = i[2] + i[3];
    const double t3r = r[1] - r[4], t3i = i[1] - i[4];
    const double t4r = r[2] - r[3], t4i = i[2] - i[3];
    const double u1r = r[0] + kC1 * t1r + kC2 * t2r, u1i = i[0] + kC1 * t1i + kC2 * t2i;
    const double u2r = r[0] + kC2 * t1r + kC1 * t2r, u2i = i[0] + kC2 * t1i + kC1 * t2i;
    // v = i·(s1 t3 + s2 t4) and i·(s2 t3 - s1 t4)
    const double v1r = -(s1 * t3i + s2 * t4i), v1i = s1 * t3r + s2 * t4r;
    const double v2r = -(s2 * t3i - s1 * t4i), v2i = s2 * t3r - s1 * t4r;
    r[0] += t1r + t2r;
    i[0] += t1i + t2i;
    r[1] = u1r + v1r;
    i[1] = u1i + v1i;
    r[4] = u1r - v1r;
    i[4] = u1i - v1i;
    r[2] = u2r + v2r;
    i[2] = u2i + v2i;
    r[3] = u2r - v2r;
    i[3] = u2i - v2i;
  }
};

// A pass of a radix with a butterfly of its own; kUnitStep when the
// sequences lie next to each other (every pass but a real-pair mode's
// first), which lets the loop over them run on vector registers.
template <class Butterfly, bool kExact, bool kUnitStep>
void RunPass(const Pass& pass, const FftRoots& roots) {
  constexpr int R = Butterfly::kRadix;
  const Butterfly fly(pass.inverse);
  const int64_t s = pass.s;
  const int64_t m = pass.m;
  const int64_t jStep = m * pass.inStride;
  for (int64_t p = 0; p < m; ++p) {
    double wr[R], wi[R];
    for (int k = 1; k < R; ++k) {
      const int64_t at = k * p * pass.rootStep;
      wr[k] = roots.cosine[at];
      wi[k] = roots.sine[at];
    }
    const double* __restrict xr = pass.xr + p * pass.inStride;
    const double* __restrict xi = pass.xi + p * pass.inStride;
    double* __restrict yr = pass.yr + s * R * p;
    double* __restrict yi = pass.yi + s * R * p;
    // Iteration q writes q + k·s only: no two iterations touch one element.
#pragma GCC ivdep
    for (int64_t q = 0; q < s; ++q) {
      double br[R], bi[R];
      const int64_t from = kUnitStep ? q : q * pass.inStep;
      for (int j = 0; j < R; ++j) {
        br[j] = xr[from + j * jStep] * pass.scale;
        bi[j] = xi[from + j * jStep] * pass.scale;
      }
      fly(br, bi);
      // At p = 0 every twiddle is 1 (a product by 1 + 0i is exact for a
      // finite value, and the exact form leaves it out).
      for (int k = 1; k < R; ++k) Rotate<kExact>(wr[k], wi[k], &br[k], &bi[k]);
      for (int k = 0; k < R; ++k) {
        yr[q + k * s] = br[k];
        yi[q + k * s] = bi[k];
      }
    }
  }
}

// The twiddles w^p, w^2p, w^3p of one radix-4 step.
struct Radix4Twiddles {
  double w1r, w1i, w2r, w2i, w3r, w3i;
};

// One radix-4 step over s neighbouring sequences: inputs at q + j·jStep,
// outputs at q + k·s. Restricted parameters (not locals) let the loop run
// on vector registers.
void Radix4Run(const double* __restrict xr, const double* __restrict xi, double* __restrict yr,
               double* __restrict yi, int64_t s, int64_t jStep, const Radix4Twiddles& w,
               double scale, double sign) {
  // Iteration q writes q + k·s only: no two iterations touch one element.
#pragma GCC ivdep
  for (int64_t q = 0; q < s; ++q) {
    const double a0r = xr[q] * scale, a0i = xi[q] * scale;
    const double a1r = xr[q + jStep] * scale, a1i = xi[q + jStep] * scale;
    const double a2r = xr[q + 2 * jStep] * scale, a2i = xi[q + 2 * jStep] * scale;
    const double a3r = xr[q + 3 * jStep] * scale, a3i = xi[q + 3 * jStep] * scale;
    const double t0r = a0r + a2r, t0i = a0i + a2i;
    const double t1r = a0r - a2r, t1i = a0i - a2i;
    const double t2r = a1r + a3r, t2i = a1i + a3i;
    const double t3r = -sign * (a1i - a3i), t3i = sign * (a1r - a3r);
    const double b1r = t1r + t3r, b1i = t1i + t3i;
    const double b2r = t0r - t2r, b2i = t0i - t2i;
    const double b3r = t1r - t3r, b3i = t1i - t3i;
    yr[q] = t0r + t2r;
    yi[q] = t0i + t2i;
    yr[q + s] = w.w1r * b1r - w.w1i * b1i;
    yi[q + s] = w.w1r * b1i + w.w1i * b1r;
    yr[q + 2 * s] = w.w2r * b2r - w.w2i * b2i;
    yi[q + 2 * s] = w.w2r * b2i + w.w2i * b2r;
    yr[q + 3 * s] = w.w3r * b3r - w.w3i * b3i;
    yi[q + 3 * s] = w.w3r * b3i + w.w3i * b3r;
  }
}

// Radix 4 over neighbouring sequences with plain products.
void RunRadix4Pass(const Pass& pass, const FftRoots& roots) {
  const int64_t m = pass.m;
  const int64_t step = pass.rootStep;
  const double sign = pass.inverse ? 1.0 : -1.0;
  for (int64_t p = 0; p < m; ++p) {
    const Radix4Twiddles w{roots.cosine[p * step],     roots.sine[p * step],
                           roots.cosine[2 * p * step], roots.sine[2 * p * step],
                           roots.cosine[3 * p * step], roots.sine[3 * p * step]};
    Radix4Run(pass.xr + p * pass.inStride, pass.xi + p * pass.inStride, pass.yr + pass.s * 4 * p,
              pass.yi + pass.s * 4 * p, pass.s, m * pass.inStride, w, pass.scale, sign);
  }
}

// A pass of any other radix R: each output a direct sum over its R inputs
// (ω_R^(jk) is the table's entry (jk mod R)·m·rootStep).
template <bool kExact>
void RunDirectPass(const Pass& pass, int32_t radix, const FftRoots& roots) {
  const int64_t s = pass.s;
  const int64_t m = pass.m;
  const int64_t jStep = m * pass.inStride;
  const int64_t omegaStep = m * pass.rootStep;
  for (int64_t p = 0; p < m; ++p) {
    const double* xr = pass.xr + p * pass.inStride;
    const double* xi = pass.xi + p * pass.inStride;
    for (int64_t k = 0; k < radix; ++k) {
      const int64_t twiddle = k * p * pass.rootStep;
      double* yr = pass.yr + s * (radix * p + k);
      double* yi = pass.yi + s * (radix * p + k);
      for (int64_t q = 0; q < s; ++q) {
        const int64_t from = q * pass.inStep;
        double sr = 0.0, si = 0.0;
        int64_t index = 0;  // (j·k) mod R
        for (int64_t j = 0; j < radix; ++j) {
          double ar = xr[from + j * jStep] * pass.scale;
          double ai = xi[from + j * jStep] * pass.scale;
          if (index != 0) {
            Rotate<kExact>(roots.cosine[index * omegaStep], roots.sine[index * omegaStep], &ar,
                           &ai);
          }
          sr += ar;
          si += ai;
          index += k;
          if (index >= radix) index -= radix;
        }
        if (twiddle != 0) Rotate<kExact>(roots.cosine[twiddle], roots.sine[twiddle], &sr, &si);
        yr[q] = sr;
        yi[q] = si;
      }
    }
  }
}

template <bool kExact, bool kUnitStep>
void RunPassOfRadixWithStep(const Pass& pass, int32_t radix, const FftRoots& roots) {
  if (!kExact && kUnitStep && radix == 4) {
    RunRadix4Pass(pass, roots);
    return;
  }
  switch (radix) {
    case 4: RunPass<Radix4, kExact, kUnitStep>(pass, roots); break;
    case 2: RunPass<Radix2, kExact, kUnitStep>(pass, roots); break;
    case 3: RunPass<Radix3, kExact, kUnitStep>(pass, roots); break;
    case 5: RunPass<Radix5, kExact, kUnitStep>(pass, roots); break;
    default: RunDirectPass<kExact>(pass, radix, roots); break;
  }
}

template <bool kExact>
void RunPassOfRadix(const Pass& pass, int32_t radix, const FftRoots& roots) {
  if (pass.inStep == 1) {
    RunPassOfRadixWithStep<kExact, true>(pass, radix, roots);
  } else {
    RunPassOfRadixWithStep<kExact, false>(pass, radix, roots);
  }
}

// The radix of the next pass over a length: 4 while it divides, then 2,
// 3, 5 and the other primes in increasing order.
int32_t NextRadix(int32_t len) {
  if (len % 4 == 0) return 4;
  if (len % 2 == 0) return 2;
  for (int32_t f = 3; int64_t{f} * f <= len; f += 2) {
    if (len % f == 0) return f;
  }
  return len;
}

}  // namespace

void FillFftRoots(int32_t n, bool inverse, double* cosine, double* sine) {
  const double sign = inverse ? 1.0 : -1.0;
  if (n % 4 != 0) {
    FillByProducts(n, n, sign, cosine, sine);
    if (n % 2 == 0) {
      cosine[n / 2] = -1.0;
      sine[n / 2] = 0.0;
    }
    return;
  }
  const int32_t quarter = n / 4;
  if (n % 8 == 0) {
    // The first octant from cos and sin; the second by the exact
    // reflection cos(pi/2 - t) = sin(t).
    const int32_t eighth = n / 8;
    FillByProducts(n, eighth + 1, sign, cosine, sine);
    for (int32_t j = eighth + 1; j <= quarter; ++j) {
      cosine[j] = sign * sine[quarter - j];
      sine[j] = sign * cosine[quarter - j];
    }
  } else {
    FillByProducts(n, quarter + 1, sign, cosine, sine);
    cosine[quarter] = 0.0;
    sine[quarter] = sign;
  }
  // The other quarters: w^j = w^(n/4) · w^(j - n/4) with w^(n/4) = -+i.
  for (int32_t j = quarter + 1; j < n; ++j) {
    cosine[j] = -sign * sine[j - quarter];
    sine[j] = sign * cosine[j - quarter];
  }
}

bool RunFftPasses(const FftPassInput& input, FftSplit first, FftSplit second, const FftRoots& roots,
                  bool inverse, bool exact, FftResultPlace* place) {
  *place = FftResultPlace::kInput;
  Pass pass{input.in.re,         input.in.im,    first.re,        first.im,
            input.inStep,        input.inStride, input.sequences, input.len,
            roots.n / input.len, input.scale,    inverse};
  int32_t rest = input.len;
  bool intoFirst = true;
  while (rest > 1) {
    const int32_t radix = NextRadix(rest);
    pass.m = rest / radix;
    if (exact) {
      RunPassOfRadix<true>(pass, radix, roots);
    } else {
      RunPassOfRadix<false>(pass, radix, roots);
    }
    *place = intoFirst ? FftResultPlace::kFirst : FftResultPlace::kSecond;
    if (KernelShouldStop()) return false;
    // The next pass reads this one's output with s·R sequences.
    pass.xr = pass.yr;
    pass.xi = pass.yi;
    intoFirst = !intoFirst;
    const FftSplit& to = intoFirst ? first : second;
    pass.yr = to.re;
    pass.yi = to.im;
    pass.s *= radix;
    pass.inStep = 1;
    pass.inStride = pass.s;
    pass.rootStep *= radix;
    pass.scale = 1.0;
    rest = pass.m;
  }
  return true;
}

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

}  // namespace kx
