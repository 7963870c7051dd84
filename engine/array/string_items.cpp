// Tables of the strings of lists and cell arrays. The container's records
// were checked by the layout reader; each item is checked here to be a
// well-formed char array inside its record.
#include "engine/array/string_items.h"

#include <cstring>

#include "engine/core/containers.h"
#include "engine/core/context.h"
#include "engine/core/stack.h"
#include "engine/core/status.h"
#include "engine/core/value.h"

namespace kx {

namespace {

// Accepts a record only if its header, its dimensions and then its character data fit in the cells
// it declares. The item is written only after every check passes, and it points into the record
// instead of copying the text.
bool ReadCharRecord(const double* record, StringItem* item) {
  ElementHeader h;
  std::memcpy(&h, record, sizeof h);
  if (h.flags != kFlagTypedBlock || h.aux != kBlockCharArray || h.cells < 2) return false;
  const double* data = record + kElementHeaderCells;
  const ArrayHeaderView a = ReadArrayHeader(data);
  if (a.ndims < 2 || a.ndims > kMaxDims || ArrayHeaderCells(a.ndims) > h.cells) return false;
  int64_t n = 1;
  // The limit is tested after each factor, so an oversized product is rejected before the next
  // dimension multiplies it. A zero dimension gives an empty string, which is accepted.
  for (int k = 0; k < a.ndims; ++k) {
    if (a.dims[k] < 0) return false;
    n *= a.dims[k];
    if (n > kMaxFloatElements) return false;
  }
  // Cells are 8 bytes and characters 2, so a 1×5 string needs 10 bytes, hence two cells beyond the
  // array header.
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

// The caller provides room for one item per container element. The items borrow the container's
// memory, so they are usable only while it stays in place.
Status ReadStringItems(InterpreterContext* ctx, int position, StringItem* items) {
  ContainerLayout layout;
  const Status status = GetContainerInfoArg(ctx, position, kFamilyListCell, &layout);
  if (status != 0) return status;
  const double* record = layout.first;
  for (int32_t k = 0; k < layout.numel; ++k) {
    if (!ReadCharRecord(record, &items[k])) return kErrWrongType;
    ElementHeader h;
    std::memcpy(&h, record, sizeof h);
    record += kElementHeaderCells + h.cells;
  }
  return kOk;
}

// Orders by UTF-16 code unit, without locale or case rules; a prefix sorts first, so "ab" precedes
// "abc".
int CompareStringItems(int32_t i, int32_t j, void* user) {
  const StringItem* items = static_cast<const StringItem*>(user);
  const StringItem& a = items[i];
  const StringItem& b = items[j];
  const int64_t n = a.length < b.length ? a.length : b.length;
  for (int64_t k = 0; k < n; ++k) {
    if (a.units[k] != b.units[k]) return a.units[k] < b.units[k] ? -1 : 1;
  }
  if (a.length != b.length) return a.length < b.length ? -1 : 1;
  return 0;
}

// Pushes the original records in the sequence given by order, then has MakeList build a list of
// count elements.
Status PushStringItemList(InterpreterContext* ctx, const StringItem* items, const int32_t* order,
                          int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const Status status = PushValueRecord(ctx, items[order[k]].record);
    if (status != 0) return status;
  }
  return MakeList(ctx, count, false, nullptr, 0);
}

}  // namespace kx
