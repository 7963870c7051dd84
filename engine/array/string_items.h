// The strings of a list or cell array seen in place, for sort, unique and
// the set operations: a table of the items' element records and code units
// (built in scratch cells), their order, and a list built from copies of
// chosen items.
#pragma once

#include <cstdint>

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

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

// String order of items i and j of the table given as user data: code
// units one by one over the shorter length, then the lengths.
int CompareStringItems(int32_t i, int32_t j, void* user);

inline bool StringItemsEqual(const StringItem& a, const StringItem& b) {
  if (a.length != b.length) return false;
  for (int64_t k = 0; k < a.length; ++k) {
    if (a.units[k] != b.units[k]) return false;
  }
  return true;
}

// Pushes one list holding copies of items[order[0]], items[order[1]], ...
// (count of them). The items must lie below the top and the room for the
// copies must have been checked against any scratch in use.
Status PushStringItemList(InterpreterContext* ctx, const StringItem* items, const int32_t* order,
                          int32_t count);

}  // namespace kx
