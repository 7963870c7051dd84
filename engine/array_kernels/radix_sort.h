// Radix sorts of doubles over raw arrays: the fast path of the double sort.
// They give exactly the order the Shell sorts give (ascending or descending,
// NaN last, equal values with companions by ascending companion), in linear
// time, with scratch arrays the caller provides. Like the Shell sorts they
// allocate nothing and never fail; element k lies at k * stride.
#pragma once

#include <cstdint>

#include "engine/array_kernels/shell_sort.h"

namespace kx {

// True when equal values of the n elements could still be told apart by
// their bits: a -0 beside a +0, or NaNs of different payloads. The Shell
// sort without companions leaves such elements in an order of its own, so
// the radix sort without companions only serves arrays where this is false.
bool HasDistinctEqualValues(int n, const double* values, int32_t stride);

// In place, as ShellSortReal, for arrays without distinct equal values.
// keys and spare hold n words each. A stop test (as the Shell sorts take
// it) is asked between passes; false when it ended the sort, the values
// then as they were.
bool RadixSortReal(int n, double* values, int32_t stride, int descending, uint64_t* keys,
                   uint64_t* spare, const SortStop* stop = nullptr);

// As ShellSortRealWithIndex with companions 1, 2, ..., n (the positions),
// which this sort writes itself: the order is total, so the result is the
// Shell sort's bit for bit. keys and spareKeys hold n words each, order and
// spareOrder n ints each.
// False when the stop test ended it (values as they were, positions not).
bool RadixSortRealWithPositions(int n, double* values, double* positions, int32_t stride,
                                int descending, uint64_t* keys, uint64_t* spareKeys,
                                uint32_t* order, uint32_t* spareOrder,
                                const SortStop* stop = nullptr);

// The ascending order of n values without moving them: order[k] becomes
// the index of the k-th value, equal values (-0 and +0 are one value) by
// ascending index, NaNs last by ascending index: the order the Shell sort
// with companions 0, 1, ..., n - 1 gives them. keys and spareKeys hold n
// words each, spareOrder n ints. False when the stop test ended it (order
// then holds no useful order).
bool RadixOrderReal(int n, const double* values, uint64_t* keys, uint64_t* spareKeys,
                    uint32_t* order, uint32_t* spareOrder, const SortStop* stop = nullptr);

// Sorts n keys ascending by unsigned value, stably, and writes to order
// the index each sorted key had (order[k] = where keys[k] came from).
// spareKeys holds n words, spareOrder n ints. False when the stop test
// ended it (keys and order then hold no useful order).
bool RadixOrderKeys(int n, uint64_t* keys, uint64_t* spareKeys, uint32_t* order,
                    uint32_t* spareOrder, const SortStop* stop = nullptr);

}  // namespace kx
