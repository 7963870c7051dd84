// The strings of a list or cell array seen in place, for sort, unique and
// the set operations: a table of the items' element records and code units
// (built in scratch cells), their order, and a list built from copies of
// chosen items.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"
#include "engine/array_kernels/shell_sort.h"

namespace kx {

struct StringItem {
  const double* record;  // element record: header cells, then the value's cells
  const char16_t* units;
  int64_t length;
};

// Cells one StringItem takes in a scratch table.
constexpr int32_t kStringItemCells = 3;
static_assert(sizeof(StringItem) <= kStringItemCells * 8);

// Item count and data cells of the list or cell array at a position; kErrWrongType for
// other values.
Status CountStringItems(InterpreterContext* ctx, int position, int32_t* count, int32_t* cells);

// Fills items[0 .. count-1] with the items at a position (count from
// CountStringItems); kErrWrongType when an item is not a char array.
Status ReadStringItems(InterpreterContext* ctx, int position, StringItem* items);

// String order of two runs of code units: unit by unit over the shorter
// length, then the lengths; -1, 0 or 1. Equal stretches are skipped four
// units at a time.
inline int CompareUnitRuns(const char16_t* a, int64_t na, const char16_t* b, int64_t nb) {
  const int64_t n = na < nb ? na : nb;
  int64_t k = 0;
  for (; k + 4 <= n; k += 4) {
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, a + k, sizeof x);
    std::memcpy(&y, b + k, sizeof y);
    if (x != y) break;
  }
  for (; k < n; ++k) {
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  }
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

// Fills order[0 .. n) with the item indices in string order (descending
// when asked), equal strings by ascending index. Scratch: spare n ints,
// keys and spareKeys n words each, spareOrder n ints. False when the stop
// test ended it.
bool OrderStringItems(const StringItem* items, int32_t n, bool descending, int32_t* order,
                      int32_t* spare, uint64_t* keys, uint64_t* spareKeys, uint32_t* spareOrder,
                      const SortStop* stop);

// String order of items i and j of the table given as user data.
int CompareStringItems(int32_t i, int32_t j, void* user);

inline bool StringItemsEqual(const StringItem& a, const StringItem& b) {
  return a.length == b.length && CompareUnitRuns(a.units, a.length, b.units, b.length) == 0;
}

// Pushes one list holding copies of items[order[0]], items[order[1]], ...
// (count of them). The items must lie below the top and the room for the
// copies must have been checked against any scratch in use.
Status PushStringItemList(InterpreterContext* ctx, const StringItem* items, const int32_t* order,
                          int32_t count);

}  // namespace kx
