// Shell-sort kernels over int32 arrays and index permutations, and the
// element comparators of the classes that have no kernel of their own (the
// double sorts live in engine/array_kernels, below the linear algebra that
// calls them too). They allocate nothing and never fail; the gap sequence
// is that of the double sorts.

#include <cmath>
#include <cstring>

#include "engine/machine/context.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/array/array_ops.h"

namespace kx {

namespace {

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

// An index permutation as the sort loop's elements.
struct IndexAcc {
  int32_t* indices;
  int32_t Load(int k) const { return indices[k]; }
  void Store(int k, int32_t v) const { indices[k] = v; }
};

}  // namespace

void ShellSortInts(int32_t* values, int count) {
  if (count <= 1) return;
  for (int h = ShellSortFirstGap(count); h > 1;) {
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
  for (int h = ShellSortFirstGap(count); h > 1;) {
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
bool ShellSortIndicesByCompare(int n, ElementComparator compare, int32_t* indices, void* user,
                               int descending, const SortStop* stop) {
  for (int i = 0; i < n; ++i) indices[i] = i;
  IndexAcc acc{indices};
  const auto before = [compare, user, descending](int32_t v, int32_t w) {
    int c = compare(v, w, user);
    if (descending) c = -c;
    return c < 0 || (c == 0 && w > v);
  };
  return ShellSortWith(n, acc, before, stop);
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
  if (position < 0 || int64_t{kDescWords} * (position + 1) > ctx->descTop) return false;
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
