// Element indexes of containers in variable blocks: the tables (kept per
// thread, outside the interpreter's block), their slots in the context
// record, building, finding and dropping them, and the count of records
// visited by container walks.
#include "engine/core/element_index.h"

#include <atomic>
#include <memory>

#include "engine/core/containers.h"
#include "engine/core/context.h"
#include "engine/core/heap.h"
#include "engine/core/value.h"

namespace kx {

namespace {

// Tables this thread keeps; the oldest goes when a new one needs room.
constexpr int kTablesPerThread = 8;

struct IndexTable {
  int64_t serial = 0;
  int32_t records = 0;
  int32_t capacity = 0;
  std::unique_ptr<int32_t[]> offsets;
};

struct ThreadTables {
  IndexTable tables[kTablesPerThread];
  int next = 0;
};

thread_local ThreadTables tTables;
thread_local int64_t tRecordVisits = 0;

// Serials are unique in the process: a slot never names another thread's
// table or one built for other contents.
std::atomic<int64_t> gNextSerial{1};

const IndexTable* TableOfSerial(int64_t serial) {
  for (const IndexTable& t : tTables.tables) {
    if (t.serial == serial) return &t;
  }
  return nullptr;
}

// The slot of the container at (block, offset) whose table still matches
// its header; null when there is none.
ElementIndexSlot* MatchingSlot(InterpreterContext* ctx, int32_t block, int32_t offset,
                               int32_t cells, int32_t aux) {
  for (ElementIndexSlot& s : ctx->elementIndexSlots) {
    if (s.serial != 0 && s.block == block && s.offset == offset) {
      if (s.cells == cells && s.aux == aux) return &s;
      s.serial = 0;  // the container changed without a drop: never trust it
    }
  }
  return nullptr;
}

// Walks the records of a container's data into a table of this thread;
// false when a record runs past the data.
bool BuildTable(const double* data, int32_t cells, IndexTable* table) {
  int32_t records = 0;
  for (int32_t at = 0; at < cells; ++records) {
    if (cells - at < kElementHeaderCells) return false;
    const int32_t length = ReadRecordHeader(data + at).cells;
    if (length < 0 || length > cells - at - kElementHeaderCells) return false;
    at += kElementHeaderCells + length;
  }
  CountContainerRecordVisits(records);
  if (table->capacity < records || table->capacity > 4 * int64_t{records} + 1024) {
    table->offsets.reset(new (std::nothrow) int32_t[static_cast<size_t>(records) + 1]);
    table->capacity = table->offsets ? records : 0;
    if (!table->offsets) return false;
  }
  int32_t* out = table->offsets.get();
  int32_t at = 0;
  for (int32_t k = 0; k < records; ++k) {
    out[k] = at;
    at += kElementHeaderCells + ReadRecordHeader(data + at).cells;
  }
  table->records = records;
  return true;
}

}  // namespace

bool FindElementIndex(InterpreterContext* ctx, int32_t block, int32_t offset, bool build,
                      ElementIndex* index) {
  const int32_t length = HeapBlockLength(ctx, block);
  if (length < 0 || offset < 0 || int64_t{offset} + kElementHeaderCells > length) return false;
  const ElementHeader h = ReadRecordHeader(ctx->heapBase + block + offset);
  if (h.flags != kFlagContainer || h.cells < kElementIndexMinCells ||
      h.cells > length - offset - kElementHeaderCells) {
    return false;
  }
  ElementIndexSlot* slot = MatchingSlot(ctx, block, offset, h.cells, h.aux);
  if (slot != nullptr) {
    const IndexTable* table = TableOfSerial(slot->serial);
    if (table != nullptr) {
      index->offsets = table->offsets.get();
      index->records = table->records;
      return true;
    }
  } else {
    if (!build) return false;
    int32_t next = ctx->elementIndexNext;
    if (next < 0 || next >= kElementIndexSlots) next = 0;
    slot = &ctx->elementIndexSlots[next];
    ctx->elementIndexNext = (next + 1) % kElementIndexSlots;
  }
  IndexTable* table = &tTables.tables[tTables.next];
  tTables.next = (tTables.next + 1) % kTablesPerThread;
  table->serial = 0;
  slot->serial = 0;
  if (!BuildTable(ctx->heapBase + block + offset + kElementHeaderCells, h.cells, table)) {
    return false;
  }
  table->serial = gNextSerial.fetch_add(1, std::memory_order_relaxed);
  *slot = ElementIndexSlot{table->serial, block, offset, h.cells, h.aux};
  index->offsets = table->offsets.get();
  index->records = table->records;
  return true;
}

void DropElementIndexes(InterpreterContext* ctx, int32_t block) {
  for (ElementIndexSlot& s : ctx->elementIndexSlots) {
    if (block == kAllBlocks || s.block == block) s.serial = 0;
  }
}

int32_t RecordAtOrBefore(const ElementIndex& index, int32_t at) {
  int32_t lo = 0, hi = index.records;  // the answer lies in [lo - 1, hi - 1]
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (index.offsets[mid] <= at) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo - 1;
}

int64_t ContainerRecordVisits() { return tRecordVisits; }

void CountContainerRecordVisits(int64_t records) { tRecordVisits += records; }

}  // namespace kx
