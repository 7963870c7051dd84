// Shell-sort kernels over int32 arrays and index permutations. They allocate
// nothing and never fail; the gap sequence is 1, 4, 13, 40, ... (3h + 1),
// used from the largest term below the count down to 1.

#include "lib/array/array_ops.h"

namespace kx {

namespace {

int FirstGapNotBelow(int n) {
  int h = 1;
  while (h < n) h = 3 * h + 1;
  return h;
}

}  // namespace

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

}  // namespace kx
