// Shell sorts of doubles over raw arrays: the sort kernels of the array
// numerics that the linear-algebra kernels call too, so they sit below both
// libraries and know nothing of values, contexts or the stacks. They
// allocate nothing and never fail; the gap sequence is 1, 4, 13, 40, ...
// (3h + 1), used from the largest term below the count down to 1. Element
// k lies at k * stride (a negative stride walks backward from the given
// element).
#pragma once

#include <cstdint>

namespace kx {

// The stop test of a long sort, asked every kSortStopStride elements of a
// pass: true ends the sort at once, leaving the elements permuted but not
// sorted, and the sort answers false. Null never stops.
struct SortStop {
  bool (*stop)(void* data);
  void* data;
};
constexpr int kSortStopStride = 1 << 16;

// The first gap of a sort of n elements: the smallest term of 1, 4, 13, ...
// not below n (the sorts divide it by 3 before the first pass).
int ShellSortFirstGap(int n);

// The sort loop itself: one gapped insertion sort per gap. Acc loads and
// stores one element (all its parts) at a position; before(v, w) tells
// whether v goes before w. False when the stop test ended it.
template <typename Acc, typename Before>
bool ShellSortWith(int n, Acc& acc, Before before, const SortStop* stop = nullptr) {
  if (n <= 1) return true;
  const bool stoppable = stop != nullptr && stop->stop != nullptr && n > kSortStopStride;
  for (int h = ShellSortFirstGap(n); h > 1;) {
    h /= 3;
    for (int i = h; i < n; ++i) {
      if (stoppable && (i & (kSortStopStride - 1)) == 0 && stop->stop(stop->data)) return false;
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
  return true;
}

// In place, ascending or (descending nonzero) descending; NaN ends last in
// both directions.
bool ShellSortReal(int n, double* values, int32_t stride, int descending,
                   const SortStop* stop = nullptr);

// Equal values (and NaNs among themselves) are ordered by ascending
// companion; the companion (at the same stride) moves with its element.
bool ShellSortRealWithIndex(int n, double* values, double* companions, int32_t stride,
                            int descending, const SortStop* stop = nullptr);

// By squared modulus, then absolute real part, then imaginary part;
// elements with a NaN part last; with companions (or null) equal elements
// are ordered by ascending companion.
bool ShellSortComplex(int n, double* companions, double* re, double* im, int32_t stride,
                      int descending, const SortStop* stop = nullptr);

// Ascending in the walking direction; the int32 array, read with the same
// stride from the given element, moves along.
void ShellSortRealCarryInts(int n, int32_t* carried, double* values, int32_t stride);

}  // namespace kx
