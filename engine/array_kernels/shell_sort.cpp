// Shell sorts of doubles (alone, with a companion array, complex, with
// carried ints). Each is one gapped insertion sort per gap over an accessor
// that loads and stores one element with all its parts.
#include "engine/array_kernels/shell_sort.h"

#include <cmath>

namespace kx {

namespace {

struct RealAcc {
  double* values;
  int64_t stride;
  double Load(int k) const { return values[k * stride]; }
  void Store(int k, double v) const { values[k * stride] = v; }
};

struct RealPair {
  double value;
  double companion;
};
struct RealPairAcc {
  double* values;
  double* companions;
  int64_t stride;
  RealPair Load(int k) const { return {values[k * stride], companions[k * stride]}; }
  void Store(int k, RealPair v) const {
    values[k * stride] = v.value;
    companions[k * stride] = v.companion;
  }
};

struct ComplexItem {
  double re;
  double im;
  double companion;
};
struct ComplexAcc {
  double* re;
  double* im;
  double* companions;  // may be null
  int64_t stride;
  ComplexItem Load(int k) const {
    return {re[k * stride], im[k * stride], companions ? companions[k * stride] : 0.0};
  }
  void Store(int k, ComplexItem v) const {
    re[k * stride] = v.re;
    im[k * stride] = v.im;
    if (companions) companions[k * stride] = v.companion;
  }
};

struct CarryItem {
  double value;
  int32_t carried;
};
struct CarryAcc {
  double* values;
  int32_t* carried;
  int64_t stride;
  CarryItem Load(int k) const { return {values[k * stride], carried[k * stride]}; }
  void Store(int k, CarryItem v) const {
    values[k * stride] = v.value;
    carried[k * stride] = v.carried;
  }
};

// Ascending v < w, descending v > w; a NaN w is passed by every number.
template <bool kDescending>
inline bool RealBefore(double v, double w) {
  if (kDescending ? v > w : v < w) return true;
  return std::isnan(w) && !std::isnan(v);
}

template <bool kDescending>
bool SortReal(int n, double* values, int32_t stride, const SortStop* stop) {
  RealAcc acc{values, stride};
  return ShellSortWith(
      n, acc, [](double v, double w) { return RealBefore<kDescending>(v, w); }, stop);
}

// Equal values and NaNs among themselves keep ascending companions, which
// makes the order total and so the sort stable.
template <bool kDescending>
bool SortRealWithIndex(int n, double* values, double* companions, int32_t stride,
                       const SortStop* stop) {
  RealPairAcc acc{values, companions, stride};
  return ShellSortWith(
      n, acc,
      [](const RealPair& v, const RealPair& w) {
        if (RealBefore<kDescending>(v.value, w.value)) return true;
        const bool tie = v.value == w.value || (std::isnan(v.value) && std::isnan(w.value));
        return tie && w.companion > v.companion;
      },
      stop);
}

inline bool HasNaNPart(const ComplexItem& z) { return std::isnan(z.re) || std::isnan(z.im); }

// -1, 0 or 1: order of two complex numbers without NaN parts by squared
// modulus, then absolute real part, then imaginary part.
inline int CompareComplexValues(const ComplexItem& v, const ComplexItem& w) {
  const double mv = v.re * v.re + v.im * v.im;
  const double mw = w.re * w.re + w.im * w.im;
  if (mv != mw) return mv < mw ? -1 : 1;
  const double av = std::fabs(v.re);
  const double aw = std::fabs(w.re);
  if (av != aw) return av < aw ? -1 : 1;
  if (v.im != w.im) return v.im < w.im ? -1 : 1;
  return 0;
}

}  // namespace

int ShellSortFirstGap(int n) {
  int h = 1;
  while (h < n) h = 3 * h + 1;
  return h;
}

bool ShellSortReal(int n, double* values, int32_t stride, int descending, const SortStop* stop) {
  return descending ? SortReal<true>(n, values, stride, stop)
                    : SortReal<false>(n, values, stride, stop);
}

bool ShellSortRealWithIndex(int n, double* values, double* companions, int32_t stride,
                            int descending, const SortStop* stop) {
  return descending ? SortRealWithIndex<true>(n, values, companions, stride, stop)
                    : SortRealWithIndex<false>(n, values, companions, stride, stop);
}

// Elements with a NaN part go last in both directions and count as equal
// among themselves; equal elements keep ascending companions.
bool ShellSortComplex(int n, double* companions, double* re, double* im, int32_t stride,
                      int descending, const SortStop* stop) {
  ComplexAcc acc{re, im, companions, stride};
  const bool down = descending != 0;
  const bool withCompanions = companions != nullptr;
  auto before = [down, withCompanions](const ComplexItem& v, const ComplexItem& w) {
    const bool vNaN = HasNaNPart(v);
    const bool wNaN = HasNaNPart(w);
    int c = 0;
    if (vNaN || wNaN) {
      c = vNaN == wNaN ? 0 : (vNaN ? 1 : -1);
    } else {
      c = CompareComplexValues(v, w);
      if (down) c = -c;
    }
    if (c != 0) return c < 0;
    return withCompanions && w.companion > v.companion;
  };
  return ShellSortWith(n, acc, before, stop);
}

void ShellSortRealCarryInts(int n, int32_t* carried, double* values, int32_t stride) {
  CarryAcc acc{values, carried, stride};
  ShellSortWith(n, acc, [](const CarryItem& v, const CarryItem& w) { return w.value > v.value; });
}

}  // namespace kx
