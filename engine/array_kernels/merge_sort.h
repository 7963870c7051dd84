// A stable merge sort of index permutations by a caller's order: the sort
// of elements that only a comparison can order (strings, single and
// integer-coded elements). It makes about n log2 n comparisons, where the
// Shell sort makes far more, and keeps equal elements in their given
// order by itself. Like the other sort kernels it allocates nothing and
// never fails; the caller gives a spare array of n ints.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/array_kernels/shell_sort.h"

namespace kx {

// Runs of this many elements are sorted by insertion before the merges.
constexpr int kMergeSortRun = 16;

// Sorts indices[0 .. n) stably: before(v, w) tells whether index v goes
// strictly before index w. spare holds n ints. The stop test (as the Shell
// sorts take it) is asked every kSortStopStride merged elements; false when
// it ended the sort, indices then a permutation of what they were.
template <typename Before>
bool MergeSortIndices(int n, int32_t* indices, int32_t* spare, Before before,
                      const SortStop* stop = nullptr) {
  if (n <= 1) return true;
  const bool stoppable = stop != nullptr && stop->stop != nullptr && n > kSortStopStride;
  for (int start = 0; start < n; start += kMergeSortRun) {
    const int end = n - start < kMergeSortRun ? n : start + kMergeSortRun;
    for (int i = start + 1; i < end; ++i) {
      const int32_t v = indices[i];
      int j = i;
      for (; j > start && before(v, indices[j - 1]); --j) indices[j] = indices[j - 1];
      indices[j] = v;
    }
  }
  int32_t* src = indices;
  int32_t* dst = spare;
  int64_t sinceAsked = 0;
  bool stopped = false;
  for (int64_t width = kMergeSortRun; width < n && !stopped; width *= 2) {
    for (int64_t lo = 0; lo < n; lo += 2 * width) {
      const int64_t mid = lo + width < n ? lo + width : n;
      const int64_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      int64_t i = lo;
      int64_t j = mid;
      int64_t k = lo;
      // Runs already in order (common in nearly sorted input) are copied.
      if (mid < hi && before(src[mid], src[mid - 1])) {
        while (i < mid && j < hi) dst[k++] = before(src[j], src[i]) ? src[j++] : src[i++];
      }
      std::memcpy(dst + k, src + i, static_cast<size_t>(mid - i) * sizeof(int32_t));
      k += mid - i;
      std::memcpy(dst + k, src + j, static_cast<size_t>(hi - j) * sizeof(int32_t));
      sinceAsked += hi - lo;
      if (stoppable && sinceAsked >= kSortStopStride) {
        sinceAsked = 0;
        if (stop->stop(stop->data)) {
          stopped = true;
          break;
        }
      }
    }
    if (stopped) break;
    int32_t* swap = src;
    src = dst;
    dst = swap;
  }
  if (src != indices) std::memcpy(indices, src, static_cast<size_t>(n) * sizeof(int32_t));
  return !stopped;
}

}  // namespace kx
