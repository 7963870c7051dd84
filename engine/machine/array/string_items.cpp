// Tables of the strings of lists and cell arrays. The container's records
// were checked by the layout reader; each item is checked here to be a
// well-formed char array inside its record.
#include "engine/machine/array/string_items.h"

#include <cstring>

#include "engine/values/containers.h"
#include "engine/values/shares.h"
#include "engine/machine/context.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/array_kernels/merge_sort.h"
#include "engine/array_kernels/radix_sort.h"

namespace kx {

namespace {

bool ReadCharRecord(InterpreterContext* ctx, const double* record, StringItem* item) {
  ElementHeader h;
  std::memcpy(&h, ElementValueRecord(ctx, record), sizeof h);
  if (h.flags != kFlagTypedBlock || h.aux != kBlockCharArray || h.cells < 2) return false;
  const double* data = ElementValueRecord(ctx, record) + kElementHeaderCells;
  const ArrayHeaderView a = ReadArrayHeader(data);
  if (a.ndims < 2 || a.ndims > kMaxDims || ArrayHeaderCells(a.ndims) > h.cells) return false;
  int64_t n = 1;
  for (int k = 0; k < a.ndims; ++k) {
    if (a.dims[k] < 0) return false;
    n *= a.dims[k];
    if (n > kMaxFloatElements) return false;
  }
  if (int64_t{ArrayHeaderCells(a.ndims)} * 8 + n * 2 > int64_t{h.cells} * 8) return false;
  item->record = record;
  item->units = reinterpret_cast<const char16_t*>(data + ArrayHeaderCells(a.ndims));
  item->length = n;
  return true;
}

}  // namespace

Status CountStringItems(InterpreterContext* ctx, int position, int32_t* count, int32_t* cells) {
  ContainerLayout layout;
  const Status status = GetContainerInfoArg(ctx, position, kFamilyListCell, &layout);
  if (status != 0) return status;
  *count = layout.numel;
  *cells = DescAt(ctx, position)->cells;
  return kOk;
}

Status ReadStringItems(InterpreterContext* ctx, int position, StringItem* items) {
  ContainerLayout layout;
  const Status status = GetContainerInfoArg(ctx, position, kFamilyListCell, &layout);
  if (status != 0) return status;
  const double* record = layout.first;
  for (int32_t k = 0; k < layout.numel; ++k) {
    if (!ReadCharRecord(ctx, record, &items[k])) return kErrWrongType;
    ElementHeader h;
    std::memcpy(&h, record, sizeof h);
    record += kElementHeaderCells + h.cells;
  }
  return kOk;
}

namespace {

// Below this count the merge sort orders a list as quickly as the radix
// sort sets itself up.
constexpr int32_t kRadixStringMinCount = 128;

// Units every item starts with (at most the shortest item's length).
int64_t SharedPrefixLength(const StringItem* items, int32_t n) {
  if (n == 0) return 0;
  int64_t shared = items[0].length;
  for (int32_t k = 1; k < n && shared > 0; ++k) {
    const int64_t limit = shared < items[k].length ? shared : items[k].length;
    int64_t same = 0;
    while (same < limit && items[k].units[same] == items[0].units[same]) ++same;
    shared = same;
  }
  return shared;
}

// The four units from `from` on, the first in the high bits, missing units
// as 0: keys that differ order their strings as the strings order; equal
// keys leave it open.
uint64_t PrefixKey(const StringItem& item, int64_t from) {
  uint64_t key = 0;
  for (int64_t k = from; k < from + 4; ++k) {
    key = (key << 16) | (k < item.length ? item.units[k] : 0u);
  }
  return key;
}

}  // namespace

bool OrderStringItems(const StringItem* items, int32_t n, bool descending, int32_t* order,
                      int32_t* spare, uint64_t* keys, uint64_t* spareKeys, uint32_t* spareOrder,
                      const SortStop* stop) {
  // A radix sort by the four units after the prefix all items share, then a
  // merge sort of each run of equal keys by the rest of the strings; short
  // lists by the merge sort alone.
  const int64_t shared = SharedPrefixLength(items, n);
  const int sign = descending ? -1 : 1;
  const auto before = [items, shared, sign](int32_t v, int32_t w) {
    const StringItem& a = items[v];
    const StringItem& b = items[w];
    const int c =
        CompareUnitRuns(a.units + shared, a.length - shared, b.units + shared, b.length - shared);
    return sign * c < 0;
  };
  if (n < kRadixStringMinCount) {
    for (int32_t k = 0; k < n; ++k) order[k] = k;
    return MergeSortIndices(n, order, spare, before, stop);
  }
  const uint64_t flip = descending ? ~uint64_t{0} : 0;
  for (int32_t k = 0; k < n; ++k) keys[k] = PrefixKey(items[k], shared) ^ flip;
  auto* sorted = reinterpret_cast<uint32_t*>(order);
  if (!RadixOrderKeys(n, keys, spareKeys, sorted, spareOrder, stop)) return false;
  for (int32_t start = 0; start < n;) {
    int32_t end = start + 1;
    while (end < n && keys[end] == keys[start]) ++end;
    if (end - start > 1 &&
        !MergeSortIndices(end - start, order + start, spare + start, before, stop)) {
      return false;
    }
    start = end;
  }
  return true;
}

int CompareStringItems(int32_t i, int32_t j, void* user) {
  const StringItem* items = static_cast<const StringItem*>(user);
  return CompareUnitRuns(items[i].units, items[i].length, items[j].units, items[j].length);
}

Status PushStringItemList(InterpreterContext* ctx, const StringItem* items, const int32_t* order,
                          int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const Status status = PushValueRecord(ctx, items[order[k]].record);
    if (status != 0) return status;
  }
  return MakeList(ctx, count, false, nullptr, 0);
}

}  // namespace kx
