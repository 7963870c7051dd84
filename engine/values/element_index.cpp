// Element indexes of containers in variable blocks: the tables (kept per
// thread, outside the interpreter's block), their slots in the context
// record, building, finding and dropping them, and the count of records
// visited by container walks.
#include "engine/values/element_index.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "engine/values/containers.h"
#include "engine/values/heap.h"
#include "engine/values/room_gaps.h"
#include "engine/machine_tables/value.h"

namespace kx {

namespace {

// Tables this thread keeps; the oldest goes when a new one needs room.
constexpr int kTablesPerThread = 16;

struct IndexTable {
  int64_t serial = 0;
  int32_t records = 0;
  int32_t capacity = 0;
  std::unique_ptr<int32_t[]> offsets;
  // A structure's records by field key (open addressing, record number + 1,
  // 0 empty; at most half the slots used), for the first `keyed` records:
  // records appended later are added when a field is looked up.
  std::unique_ptr<int32_t[]> keySlots;
  uint32_t keyMask = 0;
  int32_t keyed = 0;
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

IndexTable* TableOfSerial(int64_t serial) {
  for (IndexTable& t : tTables.tables) {
    if (t.serial == serial) return &t;
  }
  return nullptr;
}

// The slots (by their numbers in the context named) and the tables
// FindElementIndex found last: a statement asks for the same container
// several times over (its size, its element, its resize), and a loop asks
// of a few containers in turn (a cell array read, a structure written).
// Memos checked against the slot at each use; why per thread and when they
// go stale: docs/design-values.md, "What a thread remembers of its last
// look-ups".
struct LastMatch {
  const InterpreterContext* ctx = nullptr;
  int32_t slot = 0;
  IndexTable* table = nullptr;
};
thread_local LastMatch tLastMatch;
// The memos of the containers asked before the last one, asked when it is
// not the last one's.
constexpr int kEarlierMatches = 3;
thread_local LastMatch tEarlierMatches[kEarlierMatches];
thread_local int tEarlierMatchNext = 0;

// Whether memo m still describes the container at (block, offset) with
// that header.
bool MatchStands(const LastMatch& m, const InterpreterContext* ctx, int32_t block, int32_t offset,
                 int32_t cells, int32_t aux) {
  if (m.ctx != ctx || m.table == nullptr) return false;
  const ElementIndexSlot& s = ctx->elementIndexSlots[m.slot];
  return s.serial != 0 && s.block == block && s.offset == offset && s.cells == cells &&
         s.aux == aux && m.table->serial == s.serial;
}

// The table an earlier memo holds for the container, that memo becoming
// the last one; null when none does.
IndexTable* EarlierMatchingTable(const InterpreterContext* ctx, int32_t block, int32_t offset,
                                 int32_t cells, int32_t aux) {
  for (LastMatch& m : tEarlierMatches) {
    if (MatchStands(m, ctx, block, offset, cells, aux)) {
      std::swap(m, tLastMatch);
      return tLastMatch.table;
    }
  }
  return nullptr;
}

void NoteLastMatch(const InterpreterContext* ctx, const ElementIndexSlot* slot, IndexTable* table) {
  const int32_t number = static_cast<int32_t>(slot - ctx->elementIndexSlots);
  if (tLastMatch.ctx != ctx || tLastMatch.slot != number) {
    LastMatch* earlier = &tEarlierMatches[tEarlierMatchNext];
    for (LastMatch& m : tEarlierMatches) {
      if (m.ctx == ctx && m.slot == number) earlier = &m;
    }
    if (earlier == &tEarlierMatches[tEarlierMatchNext]) {
      tEarlierMatchNext = (tEarlierMatchNext + 1) % kEarlierMatches;
    }
    *earlier = tLastMatch;
  }
  tLastMatch = LastMatch{ctx, number, table};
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

// Walks the records of the container at `container` of block (`cells` data
// cells of them its value's, a gap beside when it holds one) into a table
// of this thread; false when a record runs past the data.
bool BuildTable(const double* block, int32_t container, int32_t cells, const GapView& gap,
                IndexTable* table) {
  const int32_t data = container + kElementHeaderCells;
  const int64_t end =
      int64_t{data} + cells + (gap.cells > 0 && container <= gap.owner ? gap.cells : 0);
  const int64_t first = SkipRoomMarkers(block, gap, container, data);
  int32_t records = 0;
  for (int64_t at = first; at < end; ++records) {
    if (end - at < kElementHeaderCells) return false;
    const int32_t length = ReadRecordHeader(block + at).cells;
    if (length < 0 || length > end - at - kElementHeaderCells) return false;
    at = NextRecordAt(block, gap, container, at);
  }
  CountContainerRecordVisits(records);
  if (table->capacity < records || table->capacity > 4 * int64_t{records} + 1024) {
    table->offsets.reset(new (std::nothrow) int32_t[static_cast<size_t>(records) + 1]);
    table->capacity = table->offsets ? records : 0;
    if (!table->offsets) return false;
  }
  int32_t* out = table->offsets.get();
  int64_t at = first;
  for (int32_t k = 0; k < records; ++k) {
    out[k] = static_cast<int32_t>(at - data);
    at = NextRecordAt(block, gap, container, at);
  }
  table->records = records;
  table->keyed = 0;  // the keys are tabled when a field is first looked up
  return true;
}

// The slot a new table takes: the next in turn, passing over those of
// values that hold a gap (their walks could not cross it) while others are
// left.
ElementIndexSlot* NextFreeSlot(InterpreterContext* ctx) {
  int32_t next = ctx->elementIndexNext;
  if (next < 0 || next >= kElementIndexSlots) next = 0;
  for (int tries = 0; tries < kElementIndexSlots; ++tries) {
    const int32_t k = (next + tries) % kElementIndexSlots;
    const ElementIndexSlot& s = ctx->elementIndexSlots[k];
    if (s.serial == 0 || GapViewOf(ctx, s.block).cells == 0) {
      next = k;
      break;
    }
  }
  ctx->elementIndexNext = (next + 1) % kElementIndexSlots;
  return &ctx->elementIndexSlots[next];
}

}  // namespace

namespace {

// The table of the container whose header h lies at (block, offset) of a
// block of `length` cells, when it is not the one found last: from an
// earlier memo, from its slot, or built; null when there is none. Kept
// apart so that a look-up of the table found last costs a few tests.
[[gnu::noinline]] IndexTable* FindOrBuildIndex(InterpreterContext* ctx, int32_t block,
                                               int32_t offset, int32_t length,
                                               const ElementHeader& h, bool build) {
  IndexTable* earlier = EarlierMatchingTable(ctx, block, offset, h.cells, h.aux);
  if (earlier != nullptr && int64_t{h.cells} <= length - offset - kElementHeaderCells) {
    return earlier;
  }
  const GapView gap = GapViewOf(ctx, block);
  const bool holdsGap = gap.cells > 0 && offset <= gap.owner &&
                        int64_t{gap.owner} < int64_t{offset} + kElementHeaderCells + h.cells;
  // A walk cannot cross a gap: the table is the way.
  if (holdsGap) build = true;
  if (int64_t{h.cells} + (holdsGap ? gap.cells : 0) > length - offset - kElementHeaderCells) {
    return nullptr;
  }
  ElementIndexSlot* slot = MatchingSlot(ctx, block, offset, h.cells, h.aux);
  if (slot != nullptr) {
    IndexTable* table = TableOfSerial(slot->serial);
    if (table != nullptr) {
      NoteLastMatch(ctx, slot, table);
      return table;
    }
  } else {
    if (!build) return nullptr;
    slot = NextFreeSlot(ctx);
  }
  IndexTable* table = &tTables.tables[tTables.next];
  tTables.next = (tTables.next + 1) % kTablesPerThread;
  table->serial = 0;
  slot->serial = 0;
  if (!BuildTable(ctx->heapBase + block, offset, h.cells, holdsGap ? gap : GapView{}, table)) {
    return nullptr;
  }
  table->serial = gNextSerial.fetch_add(1, std::memory_order_relaxed);
  *slot = ElementIndexSlot{table->serial, block, offset, h.cells, h.aux};
  ctx->elementIndexesHeld = 1;
  NoteLastMatch(ctx, slot, table);
  return table;
}

// The table of the container record at (block, offset), built when missing
// and `build` is set; null as FindElementIndex answers false.
IndexTable* FindIndexTable(InterpreterContext* ctx, int32_t block, int32_t offset, bool build) {
  const int32_t length = HeapBlockLength(ctx, block);
  if (length < 0 || offset < 0 || int64_t{offset} + kElementHeaderCells > length) return nullptr;
  const ElementHeader h = ReadRecordHeader(ctx->heapBase + block + offset);
  // A short container is walked; it holds no gap either, as no container
  // of its few cells has one inside.
  if (h.flags != kFlagContainer || h.cells < kElementIndexMinCells) return nullptr;
  // The table found last, for the container asked again: a table follows
  // every move of its records, gaps' included, so it holds as it was.
  if (MatchStands(tLastMatch, ctx, block, offset, h.cells, h.aux) &&
      int64_t{h.cells} <= length - offset - kElementHeaderCells) {
    return tLastMatch.table;
  }
  return FindOrBuildIndex(ctx, block, offset, length, h, build);
}

}  // namespace

bool FindElementIndex(InterpreterContext* ctx, int32_t block, int32_t offset, bool build,
                      ElementIndex* index) {
  const IndexTable* table = FindIndexTable(ctx, block, offset, build);
  if (table == nullptr) return false;
  index->offsets = table->offsets.get();
  index->records = table->records;
  return true;
}

namespace {

// Appends `count` records of two cells (empty values) from cell `at` on to a
// table; false when no room could be made.
bool AppendEmptyRecords(IndexTable* table, int32_t at, int32_t count) {
  const int64_t records = int64_t{table->records} + count;
  if (records > INT32_MAX / 2) return false;
  if (records > table->capacity) {
    const int64_t capacity = 2 * records + 16;
    std::unique_ptr<int32_t[]> grown(new (std::nothrow) int32_t[static_cast<size_t>(capacity) + 1]);
    if (!grown) return false;
    std::memcpy(grown.get(), table->offsets.get(), static_cast<size_t>(table->records) * 4);
    table->offsets = std::move(grown);
    table->capacity = static_cast<int32_t>(capacity);
  }
  for (int32_t k = 0; k < count; ++k) {
    table->offsets[table->records + k] = at + k * kElementHeaderCells;
  }
  table->records = static_cast<int32_t>(records);
  return true;
}

// The table of a slot whose container had `oldCells` data cells follows a
// resize by delta of the record at `offset` inside it; false when it cannot
// (the slot is dropped then).
bool FollowResize(ElementIndexSlot* slot, int32_t offset, int32_t oldCells, int32_t delta) {
  IndexTable* table = TableOfSerial(slot->serial);
  if (table == nullptr) return false;
  const int32_t data = slot->offset + kElementHeaderCells;
  if (offset == slot->offset) {
    // The container itself grew at its end: only as empty records.
    if (delta < 0 || delta % kElementHeaderCells != 0 ||
        !AppendEmptyRecords(table, oldCells, delta / kElementHeaderCells)) {
      return false;
    }
  } else {
    const ElementIndex index{table->offsets.get(), table->records};
    const int32_t k = RecordAtOrBefore(index, offset - data);
    if (k < 0) return false;
    for (int32_t j = k + 1; j < table->records; ++j) table->offsets[j] += delta;
  }
  // A table that changed gets a new serial: a copy of the slot made before
  // (a snapshot) never reads it as the old one.
  table->serial = gNextSerial.fetch_add(1, std::memory_order_relaxed);
  slot->serial = table->serial;
  slot->cells += delta;
  return true;
}

}  // namespace

void NoteRecordResized(InterpreterContext* ctx, int32_t block, int32_t offset, int32_t oldCells,
                       int32_t delta) {
  if (delta == 0) return;
  const int64_t oldEnd = int64_t{offset} + kElementHeaderCells + oldCells;
  for (ElementIndexSlot& s : ctx->elementIndexSlots) {
    if (s.block != block || s.serial == 0) continue;  // most slots are another block's or empty
    const int64_t containerEnd = int64_t{s.offset} + kElementHeaderCells + s.cells;
    if (s.offset >= oldEnd) {
      s.offset += delta;  // behind the record: moved with what follows it
    } else if (s.offset == offset || (s.offset < offset && offset < containerEnd)) {
      if (!FollowResize(&s, offset, oldCells, delta)) s.serial = 0;
    } else if (s.offset > offset) {
      s.serial = 0;  // inside the record: its contents are rewritten
    }
  }
}

IndexAside SetIndexAside(InterpreterContext* ctx, int32_t block, int32_t offset) {
  for (ElementIndexSlot& s : ctx->elementIndexSlots) {
    if (s.serial != 0 && s.block == block && s.offset == offset) {
      const IndexAside aside{static_cast<int32_t>(&s - ctx->elementIndexSlots), s.serial};
      s.serial = 0;  // no note and no look-up reads it meanwhile
      return aside;
    }
  }
  return IndexAside{};
}

void PutIndexBack(InterpreterContext* ctx, const IndexAside& aside, int32_t block, int32_t offset,
                  int32_t oldCells) {
  if (aside.slot < 0 || aside.slot >= kElementIndexSlots) return;
  ElementIndexSlot& slot = ctx->elementIndexSlots[aside.slot];
  IndexTable* table = TableOfSerial(aside.serial);
  if (slot.serial != 0 || table == nullptr) return;
  for (const ElementIndexSlot& s : ctx->elementIndexSlots) {
    if (s.serial != 0 && s.block == block && s.offset == offset) return;  // built again meanwhile
  }
  const ElementHeader h = ReadRecordHeader(ctx->heapBase + block + offset);
  if (!AppendEmptyRecords(table, oldCells, 1)) return;
  table->serial = gNextSerial.fetch_add(1, std::memory_order_relaxed);
  slot = ElementIndexSlot{table->serial, block, offset, h.cells, h.aux};
  ctx->elementIndexesHeld = 1;
}

namespace {

// Whether run names exactly the records of a table (of a container whose
// data start at `data`) that lie in the cells [from, to): the records
// before it lie before from, those behind it at or past to.
bool RunStands(const IndexTable& table, int32_t data, int32_t from, int32_t to,
               const RecordRun& run) {
  const int32_t* offsets = table.offsets.get();
  const int32_t first = run.first, end = run.first + run.count;
  if (first < 0 || run.count < 0 || end > table.records) return false;
  return (first == 0 || offsets[first - 1] < from - data) &&
         (run.count == 0 || (offsets[first] >= from - data && offsets[end - 1] < to - data)) &&
         (end == table.records || offsets[end] >= to - data);
}

// The table of slot s, of a container that starts before the cells
// [from, to), follows the records among them that moved by delta.
void FollowRecordsMoved(ElementIndexSlot* s, int32_t from, int32_t to, int32_t delta,
                        const RecordRun* run) {
  IndexTable* table = TableOfSerial(s->serial);
  if (table == nullptr) {
    s->serial = 0;
    return;
  }
  const int32_t data = s->offset + kElementHeaderCells;
  int32_t k = 0, end = 0;
  if (run != nullptr && run->owner == s->offset && RunStands(*table, data, from, to, *run)) {
    k = run->first;
    end = run->first + run->count;
  } else {
    const ElementIndex index{table->offsets.get(), table->records};
    k = RecordAtOrBefore(index, from - data - 1) + 1;
    end = k;
    while (end < table->records && table->offsets[end] < to - data) ++end;
  }
  if (k >= end) return;
  for (int32_t* offset = table->offsets.get() + k; offset < table->offsets.get() + end; ++offset) {
    *offset += delta;
  }
  table->serial = gNextSerial.fetch_add(1, std::memory_order_relaxed);
  s->serial = table->serial;
}

}  // namespace

void NoteRecordsMoved(InterpreterContext* ctx, int32_t block, int32_t from, int32_t to,
                      int32_t delta, const RecordRun* run) {
  if (delta == 0) return;
  for (ElementIndexSlot& s : ctx->elementIndexSlots) {
    if (s.block != block || s.serial == 0) continue;
    if (s.offset >= from && s.offset < to) {
      s.offset += delta;  // the container moved whole: its table holds
    } else if (s.offset < from) {
      FollowRecordsMoved(&s, from, to, delta, run);
    }
  }
}

void NoteRecordResizedInGap(InterpreterContext* ctx, int32_t block, int32_t offset,
                            int32_t oldCells, int32_t delta, int32_t owner, int32_t limit) {
  if (delta == 0) return;
  const int64_t oldEnd = int64_t{offset} + kElementHeaderCells + oldCells;
  for (ElementIndexSlot& s : ctx->elementIndexSlots) {
    if (s.block != block || s.serial == 0) continue;  // most slots are another block's or empty
    const int64_t containerEnd = int64_t{s.offset} + kElementHeaderCells + s.cells;
    if (s.offset >= oldEnd && s.offset < limit) {
      s.offset += delta;  // behind the record, inside its element: moved with it
    } else if (s.offset <= owner && owner < containerEnd) {
      // The gap's container or one around it: its records stay where they
      // lie, the gap took or gave the cells.
      IndexTable* table = TableOfSerial(s.serial);
      if (table == nullptr) {
        s.serial = 0;
        continue;
      }
      table->serial = gNextSerial.fetch_add(1, std::memory_order_relaxed);
      s.serial = table->serial;
      s.cells += delta;
    } else if (s.offset == offset || (s.offset < offset && offset < containerEnd)) {
      if (!FollowResize(&s, offset, oldCells, delta)) s.serial = 0;
    } else if (s.offset > offset && s.offset < oldEnd) {
      s.serial = 0;  // inside the record: its contents are rewritten
    }
  }
}

void DropElementIndexesWithin(InterpreterContext* ctx, int32_t block, int32_t offset,
                              int32_t cells) {
  const int64_t end = int64_t{offset} + kElementHeaderCells + cells;
  for (ElementIndexSlot& s : ctx->elementIndexSlots) {
    if (s.block == block && s.offset >= offset && s.offset < end) s.serial = 0;
  }
}

void MoveElementIndexes(InterpreterContext* ctx, int32_t from, int32_t to) {
  for (ElementIndexSlot& s : ctx->elementIndexSlots) {
    if (s.serial != 0 && s.block == to) s.serial = 0;
  }
  for (ElementIndexSlot& s : ctx->elementIndexSlots) {
    if (s.block == from) s.block = to;
  }
}

void DropHeldElementIndexes(InterpreterContext* ctx, int32_t block) {
  bool dropped = false;
  for (ElementIndexSlot& s : ctx->elementIndexSlots) {
    if (s.serial != 0 && (block == kAllBlocks || s.block == block)) {
      s.serial = 0;
      dropped = true;
    }
  }
  if (!dropped) return;
  // The flag is cleared once the last table went.
  for (const ElementIndexSlot& s : ctx->elementIndexSlots) {
    if (s.serial != 0) return;
  }
  ctx->elementIndexesHeld = 0;
}

namespace {

uint32_t KeySlotOf(KeyId key, uint32_t mask) {
  return (static_cast<uint32_t>(key) * 2654435761u >> 7) & mask;
}

// The slot of field key among a structure's tabled records: the one that
// names its record, or the empty one where it would go.
int32_t* FieldKeySlot(const IndexTable& table, const double* data, KeyId key) {
  for (uint32_t at = KeySlotOf(key, table.keyMask);; at = (at + 1) & table.keyMask) {
    int32_t* slot = &table.keySlots[at];
    if (*slot == 0 || ReadRecordHeader(data + table.offsets[*slot - 1]).key == key) return slot;
  }
}

// Tables the keys of the structure's records not tabled yet (all of them
// when the slots must grow); false when no memory could be had.
bool TableFieldKeys(IndexTable* table, const double* data) {
  const uint64_t wanted = uint64_t{static_cast<uint32_t>(table->records)} * 2 + 1;
  if (table->keySlots == nullptr || wanted > uint64_t{table->keyMask} + 1) {
    uint32_t capacity = 64;
    while (capacity < wanted) capacity *= 2;
    table->keySlots.reset(new (std::nothrow) int32_t[capacity]);
    if (table->keySlots == nullptr) return false;
    table->keyMask = capacity - 1;
    table->keyed = 0;
  }
  if (table->keyed == 0) {
    std::memset(table->keySlots.get(), 0, (size_t{table->keyMask} + 1) * sizeof(int32_t));
  }
  for (; table->keyed < table->records; ++table->keyed) {
    const KeyId key = ReadRecordHeader(data + table->offsets[table->keyed]).key;
    int32_t* slot = FieldKeySlot(*table, data, key);
    if (*slot == 0) *slot = table->keyed + 1;  // the first record of a key, as a walk finds it
  }
  return true;
}

}  // namespace

bool FindIndexedField(InterpreterContext* ctx, int32_t block, int32_t offset, KeyId key,
                      int32_t* field) {
  IndexTable* table = FindIndexTable(ctx, block, offset, true);
  if (table == nullptr) return false;
  const double* record = ctx->heapBase + block + offset;
  if (ReadRecordHeader(record).aux != kContStruct || IsGapContainer(ctx, block, offset)) {
    return false;
  }
  const double* data = record + kElementHeaderCells;
  if (!TableFieldKeys(table, data)) return false;
  const int32_t at = *FieldKeySlot(*table, data, key);
  CountContainerRecordVisits(1);
  *field = at == 0 ? -1 : offset + kElementHeaderCells + table->offsets[at - 1];
  return true;
}

namespace {

// The slots RecordAtOrBefore answered last, the last two different ones
// for each of the few tables asked lately: a statement asks for the record
// it writes several times over, and a loop for the one behind it next,
// while a nested write or a loop that fills two containers asks of several
// tables in turn, and a loop that writes both along a container and at
// scattered places of it returns to where it swept after each scattered
// one. Only where a search starts (see docs/design-values.md, "What a
// thread remembers of its last look-ups").
struct LastRecord {
  const int32_t* offsets;
  int32_t k;
  int32_t before;  // the answer k replaced
};
constexpr int kLastRecords = 4;
thread_local LastRecord tLastRecords[kLastRecords] = {};
thread_local int tLastRecordNext = 0;

// The hints kept for the table of `offsets`, taken over from the oldest
// when the table has none.
LastRecord* LastRecordOf(const int32_t* offsets) {
  for (LastRecord& r : tLastRecords) {
    if (r.offsets == offsets) return &r;
  }
  LastRecord& r = tLastRecords[tLastRecordNext];
  tLastRecordNext = (tLastRecordNext + 1) % kLastRecords;
  r = LastRecord{offsets, 0, 0};
  return &r;
}

// Whether slot k of index is the last one that starts at or before `at`.
bool IsRecordAtOrBefore(const ElementIndex& index, int32_t k, int32_t at) {
  return k >= 0 && k < index.records && index.offsets[k] <= at &&
         (k + 1 == index.records || index.offsets[k + 1] > at);
}

// k, now the last answer of the hints at r.
int32_t NoteAnswer(LastRecord* r, int32_t k) {
  if (r->k != k) r->before = r->k;
  r->k = k;
  return k;
}

}  // namespace

int32_t RecordAtOrBefore(const ElementIndex& index, int32_t at) {
  LastRecord* last = LastRecordOf(index.offsets);
  if (IsRecordAtOrBefore(index, last->k, at)) return last->k;
  if (IsRecordAtOrBefore(index, last->k + 1, at)) return NoteAnswer(last, last->k + 1);
  if (IsRecordAtOrBefore(index, last->before, at)) return NoteAnswer(last, last->before);
  if (IsRecordAtOrBefore(index, last->before + 1, at)) return NoteAnswer(last, last->before + 1);
  int32_t lo = 0, hi = index.records;  // the answer lies in [lo - 1, hi - 1]
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (index.offsets[mid] <= at) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo > 0) NoteAnswer(last, lo - 1);
  return lo - 1;
}

int64_t ContainerRecordVisits() { return tRecordVisits; }

void CountContainerRecordVisits(int64_t records) { tRecordVisits += records; }

}  // namespace kx
