// Shell-sort kernels over doubles (alone, with a companion array, complex,
// with carried ints), int32 arrays and index permutations, and the element
// comparators of the classes that have no kernel of their own. They allocate
// nothing and never fail; the gap sequence is 1, 4, 13, 40, ... (3h + 1),
// used from the largest term below the count down to 1.

#include <cmath>
#include <cstring>

#include "engine/core/value.h"
#include "lib/array/array_ops.h"

namespace kx {

namespace {

int FirstGapNotBelow(int n) {
  int h = 1;
  while (h < n) h = 3 * h + 1;
  return h;
}

// One gapped insertion sort per gap. Acc loads and stores one element (all
// its parts) at a position; before(v, w) tells whether v goes before w.
template <typename Acc, typename Before>
void ShellSortWith(int n, Acc& acc, Before before) {
  if (n <= 1) return;
  for (int h = FirstGapNotBelow(n); h > 1;) {
    h /= 3;
    for (int i = h; i < n; ++i) {
      const auto v = acc.Load(i);
      int j = i;
      while (j >= h) {
        const auto w = acc.Load(j - h);
        if (!before(v, w)) break;
        acc.Store(j, w);
        j -= h;
      }
      acc.Store(j, v);
    }
  }
}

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
  CarryItem Load(int k) const { return {values[k * stride], carried[k]}; }
  void Store(int k, CarryItem v) const {
    values[k * stride] = v.value;
    carried[k] = v.carried;
  }
};

// Ascending v < w, descending v > w; a NaN w is passed by every number.
template <bool kDescending>
inline bool RealBefore(double v, double w) {
  if (kDescending ? v > w : v < w) return true;
  return std::isnan(w) && !std::isnan(v);
}

template <bool kDescending>
void SortReal(int n, double* values, int32_t stride) {
  RealAcc acc{values, stride};
  ShellSortWith(n, acc, [](double v, double w) { return RealBefore<kDescending>(v, w); });
}

// Equal values and NaNs among themselves keep ascending companions, which
// makes the order total and so the sort stable.
template <bool kDescending>
void SortRealWithIndex(int n, double* values, double* companions, int32_t stride) {
  RealPairAcc acc{values, companions, stride};
  ShellSortWith(n, acc, [](const RealPair& v, const RealPair& w) {
    if (RealBefore<kDescending>(v.value, w.value)) return true;
    const bool tie = v.value == w.value || (std::isnan(v.value) && std::isnan(w.value));
    return tie && w.companion > v.companion;
  });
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

template <typename T>
int CompareValues(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

template <typename T>
int CompareIntegerElements(int32_t i, int32_t j, void* user) {
  const ElementCompareContext* c = static_cast<const ElementCompareContext*>(user);
  const T* p = static_cast<const T*>(c->firstElement);
  return CompareValues(p[int64_t{i} * c->elementStride], p[int64_t{j} * c->elementStride]);
}

}  // namespace

void ShellSortReal(int n, double* values, int32_t stride, int descending) {
  if (descending) {
    SortReal<true>(n, values, stride);
  } else {
    SortReal<false>(n, values, stride);
  }
}

void ShellSortRealWithIndex(int n, double* values, double* companions, int32_t stride,
                            int descending) {
  if (descending) {
    SortRealWithIndex<true>(n, values, companions, stride);
  } else {
    SortRealWithIndex<false>(n, values, companions, stride);
  }
}

// Elements with a NaN part go last in both directions and count as equal
// among themselves; equal elements keep ascending companions.
void ShellSortComplex(int n, double* companions, double* re, double* im, int32_t stride,
                      int descending) {
  ComplexAcc acc{re, im, companions, stride};
  const bool down = descending != 0;
  const bool withCompanions = companions != nullptr;
  ShellSortWith(n, acc, [down, withCompanions](const ComplexItem& v, const ComplexItem& w) {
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
  });
}

void ShellSortRealCarryInts(int n, int32_t* carried, double* values, int32_t stride) {
  CarryAcc acc{values, carried, stride};
  ShellSortWith(n, acc, [](const CarryItem& v, const CarryItem& w) { return w.value > v.value; });
}

void ShellSortInts(int32_t* values, int count) {
  if (count <= 1) return;
  for (int h = FirstGapNotBelow(count); h > 1;) {
    h /= 3;
    for (int i = h; i < count; ++i) {
      int32_t v = values[i];
      int j = i;
      while (j >= h && v < values[j - h]) {
        values[j] = values[j - h];
        j -= h;
      }
      values[j] = v;
    }
  }
}

void ShellSortIntPairs(int32_t* keys, int32_t* companions, int count) {
  if (count <= 1) return;
  for (int h = FirstGapNotBelow(count); h > 1;) {
    h /= 3;
    for (int i = h; i < count; ++i) {
      int32_t v = keys[i];
      int32_t c = companions[i];
      int j = i;
      while (j >= h && v < keys[j - h]) {
        keys[j] = keys[j - h];
        companions[j] = companions[j - h];
        j -= h;
      }
      keys[j] = v;
      companions[j] = c;
    }
  }
}

// The index tie-break makes the order total, which keeps the sort stable in
// both directions although Shell sort itself is not.
void ShellSortIndicesByCompare(int n, ElementComparator compare, int32_t* indices,
                               void* user, int descending) {
  for (int i = 0; i < n; ++i) indices[i] = i;
  if (n <= 1) return;
  for (int h = FirstGapNotBelow(n); h > 1;) {
    h /= 3;
    for (int i = h; i < n; ++i) {
      int32_t v = indices[i];
      int j = i;
      while (j >= h) {
        int32_t w = indices[j - h];
        int c = compare(v, w, user);
        if (descending) c = -c;
        if (!(c < 0 || (c == 0 && w > v))) break;
        indices[j] = w;
        j -= h;
      }
      indices[j] = v;
    }
  }
}

int CompareUint8Elements(int32_t i, int32_t j, void* user) {
  return CompareIntegerElements<uint8_t>(i, j, user);
}
int CompareUint16Elements(int32_t i, int32_t j, void* user) {
  return CompareIntegerElements<uint16_t>(i, j, user);
}
int CompareUint32Elements(int32_t i, int32_t j, void* user) {
  return CompareIntegerElements<uint32_t>(i, j, user);
}
int CompareUint64Elements(int32_t i, int32_t j, void* user) {
  return CompareIntegerElements<uint64_t>(i, j, user);
}
int CompareInt8Elements(int32_t i, int32_t j, void* user) {
  return CompareIntegerElements<int8_t>(i, j, user);
}
int CompareInt16Elements(int32_t i, int32_t j, void* user) {
  return CompareIntegerElements<int16_t>(i, j, user);
}
int CompareInt32Elements(int32_t i, int32_t j, void* user) {
  return CompareIntegerElements<int32_t>(i, j, user);
}
int CompareInt64Elements(int32_t i, int32_t j, void* user) {
  return CompareIntegerElements<int64_t>(i, j, user);
}

// Exactly one NaN: the number first when nanLast is 1, the NaN first
// otherwise (the descending sort negates that). Complex values: one with a
// NaN part after one without, under the same rule; otherwise by squared
// modulus, then squared real part (both in single precision), then
// imaginary part.
int CompareSingleElements(int32_t i, int32_t j, void* user) {
  const ElementCompareContext* c = static_cast<const ElementCompareContext*>(user);
  const float* re = static_cast<const float*>(c->firstElement);
  const float* im = static_cast<const float*>(c->imagParts);
  const int64_t a = int64_t{i} * c->elementStride;
  const int64_t b = int64_t{j} * c->elementStride;
  const int nanSide = c->nanLast ? 1 : -1;
  if (im == nullptr) {
    const bool aNaN = std::isnan(re[a]);
    const bool bNaN = std::isnan(re[b]);
    if (aNaN || bNaN) return aNaN == bNaN ? 0 : (aNaN ? nanSide : -nanSide);
    return CompareValues(re[a], re[b]);
  }
  const bool aNaN = std::isnan(re[a]) || std::isnan(im[a]);
  const bool bNaN = std::isnan(re[b]) || std::isnan(im[b]);
  if (aNaN || bNaN) return aNaN == bNaN ? 0 : (aNaN ? nanSide : -nanSide);
  const float ma = re[a] * re[a] + im[a] * im[a];
  const float mb = re[b] * re[b] + im[b] * im[b];
  if (ma != mb) return ma < mb ? -1 : 1;
  const float ra = re[a] * re[a];
  const float rb = re[b] * re[b];
  if (ra != rb) return ra < rb ? -1 : 1;
  return CompareValues(im[a], im[b]);
}

namespace {

// Units and length of the char array at a position; false for anything
// else (or a malformed block).
bool ReadCharItem(InterpreterContext* ctx, int position, const char16_t** units, int64_t* n) {
  if (position < 0 || int64_t{3} * (position + 1) > ctx->descTop) return false;
  const ValueDescriptor d = *DescAt(ctx, position);
  if (d.flags != kFlagTypedBlock || d.aux != kBlockCharArray || d.cells < 2) return false;
  const double* data = DataAt(ctx, position);
  const ArrayHeaderView h = ReadArrayHeader(data);
  if (h.ndims < 2 || h.ndims > kMaxDims || ArrayHeaderCells(h.ndims) > d.cells) return false;
  int64_t count = 1;
  for (int k = 0; k < h.ndims; ++k) {
    if (h.dims[k] < 0) return false;
    count *= h.dims[k];
    if (count > kMaxFloatElements) return false;
  }
  if (int64_t{ArrayHeaderCells(h.ndims)} * 8 + count * 2 > int64_t{d.cells} * 8) return false;
  *units = reinterpret_cast<const char16_t*>(data + ArrayHeaderCells(h.ndims));
  *n = count;
  return true;
}

}  // namespace

int CompareStringElements(int32_t i, int32_t j, void* user) {
  InterpreterContext* ctx = static_cast<InterpreterContext*>(user);
  const char16_t* a = nullptr;
  const char16_t* b = nullptr;
  int64_t na = 0;
  int64_t nb = 0;
  if (!ReadCharItem(ctx, i + 1, &a, &na) || !ReadCharItem(ctx, j + 1, &b, &nb)) return 0;
  const int64_t n = na < nb ? na : nb;
  for (int64_t k = 0; k < n; ++k) {
    if (a[k] != b[k]) return a[k] < b[k] ? 1 : -1;
  }
  if (na != nb) return na < nb ? 1 : -1;
  return 0;
}

ElementComparator IntegerComparatorFor(int32_t code) {
  switch (code) {
    case kElemInt8: return CompareInt8Elements;
    case kElemInt16: return CompareInt16Elements;
    case kElemInt32: return CompareInt32Elements;
    case kElemInt64: return CompareInt64Elements;
    case kElemUInt8: return CompareUint8Elements;
    case kElemUInt16: return CompareUint16Elements;
    case kElemUInt32: return CompareUint32Elements;
    case kElemUInt64: return CompareUint64Elements;
    default: return nullptr;
  }
}

}  // namespace kx
