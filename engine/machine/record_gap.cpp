// The gaps inside a container whose elements change size: spreading them
// through its records, pulling one behind the element that grows, growing
// and shrinking into it, and laying the records end to end again.
#include "engine/machine/record_gap.h"

#include <cstring>

#include "engine/values/element_index.h"
#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/machine/ref.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/value_room.h"

namespace kx {

namespace {

// Containers of fewer data cells, or records with fewer cells behind them,
// move what is behind the record: the move is short.
constexpr int32_t kGapMinContainerCells = 512;
constexpr int32_t kGapMinTailCells = 256;
// Spread gaps lie behind every this many records: a write far from the
// last one pulls a gap past about as many records.
constexpr int32_t kRecordsPerGap = 32;
// The records a write looks past for a gap before the gaps are spread
// again.
constexpr int32_t kMostRecordsToGap = 4 * kRecordsPerGap;
// A gap this few records behind the one pulled behind a growing element
// joins it while every write followed the one before it; a write further
// from the one before it lands away from them.
constexpr int32_t kJoinedRecords = 2;

// The offsets a caller holds of records that move: the containers around a
// resized record (the value's root first) and the record itself.
struct Followers {
  int32_t* enclosing = nullptr;
  int32_t depth = 0;
  int32_t* offset = nullptr;

  // The records in the cells [from, to) moved by delta.
  void Move(int32_t from, int32_t to, int32_t delta) const {
    for (int32_t k = 0; k < depth; ++k) {
      if (enclosing[k] >= from && enclosing[k] < to) enclosing[k] += delta;
    }
    if (offset != nullptr && *offset >= from && *offset < to) *offset += delta;
  }
};

// Moves the records of block in the cells [from, to), whole and in order,
// by delta cells: the element indexes, the references on the stack and the
// followers follow them. A mover that knows which records of the gaps'
// container those are names them in run.
void MoveRecords(InterpreterContext* ctx, int32_t block, int32_t from, int32_t to, int32_t delta,
                 const Followers& f, const RecordRun* run = nullptr) {
  if (from >= to || delta == 0) return;
  double* base = ctx->heapBase + block;
  std::memmove(base + from + delta, base + from, static_cast<size_t>(to - from) * 8);
  NoteRecordsMoved(ctx, block, from, to, delta, run);
  NoteStackReferencesMoved(ctx, block, from, to, delta);
  f.Move(from, to, delta);
}

// The cells of the block's value: its root record, the gaps left out.
int32_t ValueCells(InterpreterContext* ctx, int32_t block) {
  return kElementHeaderCells + ReadRecordHeader(ctx->heapBase + block).cells;
}

int32_t RecordEnd(InterpreterContext* ctx, int32_t block, int32_t offset) {
  return offset + kElementHeaderCells + ReadRecordHeader(ctx->heapBase + block + offset).cells;
}

void AddCells(double* record, int32_t delta) {
  ElementHeader h = ReadRecordHeader(record);
  h.cells += delta;
  WriteRecordHeader(record, h);
}

// Where the data of the gaps' container start, and where they end with the
// gaps.
struct OwnerData {
  int32_t start;
  int32_t end;
};
OwnerData DataOf(InterpreterContext* ctx, const ValueRoom& r) {
  const int32_t start = r.owner + kElementHeaderCells;
  return {start, start + ReadRecordHeader(ctx->heapBase + r.block + r.owner).cells + r.cells};
}

// The first two words of the record or gap at `at`: its flags or the gap's
// marker, then the cells behind its first two (a record's data cells, a
// gap's cells less two), so that one step passes either.
struct LeadWords {
  int32_t flags;
  int32_t cells;
};
LeadWords ReadLeadWords(const double* at) {
  LeadWords w;
  std::memcpy(&w, at, sizeof w);
  return w;
}

// The first gap from `from` on in a container's data that end at `end`,
// passing at most `most` records (*passed of them); -1 when there is none
// so near. The count is kept apart from *passed: a store through it could
// be a cell of the block, as far as the compiler knows.
int32_t FindGapAfter(const double* base, int32_t from, int32_t end, int32_t most, int32_t* passed) {
  int32_t records = 0;
  int32_t found = -1;
  if (most < 0) from = end;
  for (int32_t at = from; at < end; ++records) {
    const LeadWords w = ReadLeadWords(base + at);
    if (w.flags == kRoomMarker) {
      found = at;
      break;
    }
    if (records == most) break;
    at += kElementHeaderCells + w.cells;
  }
  *passed = records;
  return found;
}

// An element of the gaps' container: the container's index, and the
// element's number (from 0) in it.
struct IndexedElement {
  ElementIndex index;
  int32_t number;
};

// The nearest gap before the element e of the gaps' container, passing at
// least `least` records and at most `most` (*passed of them): its offset,
// or -1 when there is none so near.
int32_t FindGapBefore(InterpreterContext* ctx, const ValueRoom& r, const IndexedElement& e,
                      int32_t least, int32_t most, int32_t* passed) {
  if (most < least) return -1;
  const int32_t* offsets = e.index.offsets;
  const int32_t data = r.owner + kElementHeaderCells;
  const double* records = ctx->heapBase + r.block + data;
  const int32_t k = e.number;
  int32_t i = k - least;
  int32_t found = -1;
  for (; i >= 0 && k - i <= most; --i) {
    const int32_t before =
        i > 0 ? offsets[i - 1] + kElementHeaderCells + ReadLeadWords(records + offsets[i - 1]).cells
              : 0;
    if (before < offsets[i]) {
      found = data + before;
      break;
    }
  }
  *passed = k - (found >= 0 ? i : i + 1);
  return found;
}

// Marks `cells` cells at `at` of a container's data (that end at `end`) as
// a gap, joined with a gap right behind it when `join`.
void PlaceGap(double* base, int32_t at, int32_t cells, int32_t end, bool join) {
  const int32_t behind = at + cells;
  if (join && behind < end && IsRoomMarker(base + behind)) cells += RoomMarkerCells(base + behind);
  WriteRoomMarker(base + at, cells);
}

// Whether the gaps a write passes stay where they lie: once a write of the
// room landed away from the one before it, later writes may land behind
// those that follow each other, and find the gaps there. While every write
// followed the one before (a container filled in order, forwards or
// backwards), the gap that follows them takes in those it meets.
bool KeepsPassedGaps(const ValueRoom& r) { return r.scattered != 0; }

// Lays the records of the gaps' container end to end, and moves what lies
// behind the container down by the gaps' cells.
void LayOut(InterpreterContext* ctx, ValueRoom* r, const Followers& f) {
  const int32_t block = r->block;
  const double* base = ctx->heapBase + block;
  const OwnerData data = DataOf(ctx, *r);
  const int32_t used = ValueCells(ctx, block) + r->cells;
  int32_t removed = 0;
  int32_t records = 0;  // the records passed
  for (int32_t at = data.start; at < data.end;) {
    if (IsRoomMarker(base + at)) {
      const int32_t cells = RoomMarkerCells(base + at);
      removed += cells;
      at += cells;
      continue;
    }
    const int32_t start = at;
    RecordRun run{r->owner, records, 0};
    while (at < data.end && !IsRoomMarker(base + at)) {
      at += kElementHeaderCells + ReadRecordHeader(base + at).cells;
      ++run.count;
    }
    records += run.count;
    MoveRecords(ctx, block, start, at, -removed, f, &run);
  }
  const RecordRun behind{r->owner, records, 0};
  MoveRecords(ctx, block, data.end, used, -r->cells, f, &behind);
  r->cells = 0;
}

// Closes the block's room, the followers following their records.
void CloseFollowing(InterpreterContext* ctx, ValueRoom* r, const Followers& f) {
  if (r->kind != kRoomElements) {
    CloseRoomOf(ctx, r->block);
    return;
  }
  LayOut(ctx, r, f);
  CloseRoomLaidOut(ctx, r);
}

// The depth (in enclosing) of the container the gaps for the record go in:
// the deepest long list, cell array or structure array around it; -1 none.
int32_t GapContainerDepth(InterpreterContext* ctx, int32_t block, const int32_t* enclosing,
                          int32_t depth) {
  for (int32_t j = depth - 1; j >= 0; --j) {
    const ElementHeader h = ReadRecordHeader(ctx->heapBase + block + enclosing[j]);
    if (h.flags == kFlagContainer &&
        (h.aux == kContList || h.aux == kContCell || h.aux == kContStructArray) &&
        h.cells >= kGapMinContainerCells) {
      return j;
    }
  }
  return -1;
}

// The record at `element` among the records of the container at `owner`,
// found through the container's index: e->number is -1 when it is not one
// of them. The index holds while no record moves.
void FindRecordIn(InterpreterContext* ctx, int32_t block, int32_t owner, int32_t element,
                  IndexedElement* e) {
  e->number = -1;
  if (!FindElementIndex(ctx, block, owner, true, &e->index)) return;
  const int32_t relative = element - owner - kElementHeaderCells;
  const int32_t k = RecordAtOrBefore(e->index, relative);
  if (k >= 0 && e->index.offsets[k] == relative) e->number = k;
}

// Notes a write of the record numbered k of the gaps' container: whether
// it landed away from the one before.
void NoteWriteAt(ValueRoom* r, int32_t k) {
  if (r->writes > 0 && (k > r->lastRecord + kJoinedRecords || k < r->lastRecord - kJoinedRecords)) {
    r->scattered = 1;
  }
  r->lastRecord = k;
}

// The gaps a spread lays out: `behind` cells right behind the record of
// the container at `element`, `each` behind every kRecordsPerGap-th record.
struct Spread {
  int32_t element;
  int64_t behind;
  int64_t each;
};

// Lays the records of the container at `owner` of block (end to end,
// `index` its element index) out with the gaps of s, what lies behind the
// container moved up past them; returns the gaps' cells.
int32_t SpreadGaps(InterpreterContext* ctx, int32_t block, int32_t owner, const ElementIndex& index,
                   const Spread& s, const Followers& f) {
  double* base = ctx->heapBase + block;
  const int32_t data = owner + kElementHeaderCells;
  const int32_t n = index.records;
  const int32_t end = data + ReadRecordHeader(base + owner).cells;
  const int32_t e = RecordAtOrBefore(index, s.element - data);
  // The gaps' cells before record i (i = n: all of them).
  const auto shiftOf = [&](int32_t i) {
    return static_cast<int32_t>(int64_t{i / kRecordsPerGap} * s.each + (i > e ? s.behind : 0));
  };
  const int32_t total = shiftOf(n);
  const RecordRun behind{owner, n, 0};
  MoveRecords(ctx, block, end, ValueCells(ctx, block), total, f, &behind);
  // The records from the last, in runs that move alike; a run's end is
  // where the run after it started before it moved.
  int32_t runEnd = end;
  for (int32_t i = n; i > 0;) {
    const int32_t shift = shiftOf(i - 1);
    int32_t j = i - 1;
    while (j > 0 && shiftOf(j - 1) == shift) --j;
    const int32_t from = data + index.offsets[j];
    const RecordRun run{owner, j, i - j};
    MoveRecords(ctx, block, from, runEnd, shift, f, &run);
    runEnd = from;
    i = j;
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t cells = shiftOf(i + 1) - shiftOf(i);
    if (cells > 0) WriteRoomMarker(base + RecordEnd(ctx, block, data + index.offsets[i]), cells);
  }
  return total;
}

// Opens the gaps of the container at `owner` of *block, laid end to end:
// its records spread with a gap behind every few of them and a larger one
// behind the record of `element`, which is to grow by delta; the block
// grown for them when it must (*holder and *block then naming the new one).
// Null when the heap has no room for them.
ValueRoom* OpenGaps(InterpreterContext* ctx, int32_t* holder, int32_t* block, int32_t owner,
                    int32_t element, int32_t delta, const Followers& f) {
  const int64_t quarter = ReadRecordHeader(ctx->heapBase + *block + owner).cells / 4;
  ElementIndex index;
  if (!FindElementIndex(ctx, *block, owner, true, &index)) return nullptr;
  const int64_t gaps = index.records / kRecordsPerGap;
  int64_t each = gaps > 0 ? quarter / gaps : 0;
  if (each < kElementHeaderCells) each = 0;
  const Spread s{element, delta + 2 * quarter - each * gaps, each};
  const int64_t total = s.behind + each * gaps;
  if (total > INT32_MAX / 2 ||
      !GrowBlockForRoom(ctx, holder, block, int64_t{ValueCells(ctx, *block)} + total) ||
      !FindElementIndex(ctx, *block, owner, true, &index)) {
    return nullptr;  // no room for gaps is no shortage: the record changes the usual way
  }
  ValueRoom* r = OpenRoomSlot(ctx, *block, kRoomElements);
  r->owner = owner;
  r->cells = SpreadGaps(ctx, *block, owner, index, s, f);
  return r;
}

// The records a write looks back past for a gap, the gap `after` (of
// afterCells cells, afterPassed records on) found behind the element: a gap
// before it, which holds at most the room's other cells, is taken only
// when it gives as many cells for the records it moves, so none further
// back could be (a write that follows the one before looks back no
// further than the gap it follows).
int32_t MostRecordsBefore(const ValueRoom& r, int32_t after, int32_t afterCells,
                          int32_t afterPassed) {
  if (after < 0 || afterCells <= 0) return kMostRecordsToGap;
  const int64_t others = int64_t{r.cells} - afterCells;
  const int64_t most = others * (afterPassed + 1) / afterCells - 1;
  return most < kMostRecordsToGap ? static_cast<int32_t>(most) : kMostRecordsToGap;
}

// The records a write looks past for a gap behind its element, the gap
// before it (of beforeCells cells, beforePassed records back) found: a gap
// behind it, which holds at most the room's other cells, is taken only
// when it gives more cells for the records it moves; -1 when none could.
int32_t MostRecordsAfter(const ValueRoom& r, int32_t beforeCells, int32_t beforePassed) {
  if (beforeCells <= 0) return kMostRecordsToGap;
  const int64_t others = int64_t{r.cells} - beforeCells;
  if (others <= 0) return -1;
  const int64_t most = (others * (beforePassed + 1) - 1) / beforeCells - 1;
  return most < kMostRecordsToGap ? static_cast<int32_t>(most) : kMostRecordsToGap;
}

// Pulls a gap of at least `need` cells right behind the record at
// *element (e in the index) of the gaps' container: the nearest gap before
// or behind it, the records between (the element among them, when the gap
// lay before it) going past it, then the next gaps behind joined while it
// is too small.
// False when no gap lies near enough (the gaps as they were, but for one
// pulled behind the element).
bool PullGapBehind(InterpreterContext* ctx, ValueRoom* r, const int32_t* element,
                   const IndexedElement& e, int32_t need, const Followers& f) {
  const int32_t block = r->block;
  double* base = ctx->heapBase + block;
  const OwnerData data = DataOf(ctx, *r);
  int32_t end = RecordEnd(ctx, block, *element);
  // A gap right before the element, or a record or two before it, where
  // writes that follow each other leave it, is looked for first: found,
  // the gaps behind the element are looked for only as far as one could
  // still be taken; else the walk back waits for the gap behind.
  int32_t afterPassed = 0, beforePassed = 0;
  int32_t before = FindGapBefore(ctx, *r, e, 0, kJoinedRecords, &beforePassed);
  const bool nearBefore = before >= 0;
  int32_t beforeCells = nearBefore ? RoomMarkerCells(base + before) : 0;
  const int32_t mostAfter =
      nearBefore ? MostRecordsAfter(*r, beforeCells, beforePassed) : kMostRecordsToGap;
  int32_t after = FindGapAfter(base, end, data.end, mostAfter, &afterPassed);
  int32_t afterCells = after >= 0 ? RoomMarkerCells(base + after) : 0;
  if (after >= 0 && KeepsPassedGaps(*r)) {
    // A gap a record or two further on that gives more cells for the
    // records it moves is taken past the nearer one, which stays: the
    // gap that follows writes going backwards passes the small ones.
    int32_t passed = 0;
    const int32_t next = FindGapAfter(base, after + afterCells, data.end, kJoinedRecords, &passed);
    const int32_t nextCells = next >= 0 ? RoomMarkerCells(base + next) : 0;
    if (next >= 0 &&
        int64_t{nextCells} * (afterPassed + 1) > int64_t{afterCells} * (afterPassed + passed + 1)) {
      after = next;
      afterCells = nextCells;
      afterPassed += passed;
    }
  }
  // A gap before the element lies within the records the gap behind it
  // leaves to look back past, or is not taken.
  const int32_t mostBefore = MostRecordsBefore(*r, after, afterCells, afterPassed);
  if (!nearBefore) {
    before = FindGapBefore(ctx, *r, e, kJoinedRecords + 1, mostBefore, &beforePassed);
    beforeCells = before >= 0 ? RoomMarkerCells(base + before) : 0;
  } else if (beforePassed > mostBefore) {
    before = -1;
  }
  // The gap that gives the most cells for the records it moves: a large
  // gap that follows the writes along the elements stays the one they use,
  // and takes in the small ones it passes.
  const bool useBefore = before >= 0 && (after < 0 || int64_t{beforeCells} * (afterPassed + 1) >=
                                                          int64_t{afterCells} * (beforePassed + 1));
  // The records that move are numbered from the element's: those the
  // walks passed.
  const int32_t k = e.number;
  int32_t cells = 0;
  if (useBefore) {
    cells = beforeCells;
    const RecordRun run{r->owner, k - beforePassed, beforePassed + 1};
    MoveRecords(ctx, block, before + cells, end, -cells, f, &run);
    end -= cells;
  } else if (after >= 0) {
    cells = afterCells;
    const RecordRun run{r->owner, k + 1, afterPassed};
    MoveRecords(ctx, block, end, after, cells, Followers{}, &run);
  } else {
    return false;
  }
  const bool join = !KeepsPassedGaps(*r);
  PlaceGap(base, end, cells, data.end, join);
  cells = RoomMarkerCells(base + end);
  // The next gaps join it while it is too small; and gaps a record or two
  // further on, when the gap that follows the writes takes in those it
  // meets.
  for (;;) {
    int32_t passed = 0;
    const bool small = cells < need;
    if (!small && !join) return true;
    const int32_t next = FindGapAfter(base, end + cells, data.end,
                                      small ? kMostRecordsToGap : kJoinedRecords, &passed);
    if (next < 0) return !small;
    const int32_t more = RoomMarkerCells(base + next);
    const RecordRun run{r->owner, k + 1, passed};
    MoveRecords(ctx, block, end + cells, next, more, Followers{}, &run);
    PlaceGap(base, end, cells + more, data.end, true);
    cells = RoomMarkerCells(base + end);
  }
}

// The record at *f.offset (of oldCells data cells) inside the record at
// `element` of the gaps' container changes by delta, the gap behind the
// element giving or taking the cells: the records between the two ends
// move, and the record and every container around it take the new count.
void ResizeBeforeGap(InterpreterContext* ctx, ValueRoom* r, int32_t element, const Followers& f,
                     int32_t oldCells, int32_t delta) {
  const int32_t block = r->block;
  double* base = ctx->heapBase + block;
  const OwnerData data = DataOf(ctx, *r);
  const int32_t offset = *f.offset;
  const int32_t end = offset + kElementHeaderCells + oldCells;
  const int32_t elementEnd = RecordEnd(ctx, block, element);
  const int32_t gap = elementEnd < data.end && IsRoomMarker(base + elementEnd)
                          ? RoomMarkerCells(base + elementEnd)
                          : 0;
  if (elementEnd > end) {
    std::memmove(base + end + delta, base + end, static_cast<size_t>(elementEnd - end) * 8);
    NoteStackReferencesMoved(ctx, block, end, elementEnd, delta);
  }
  if (delta > 0) std::memset(base + end, 0, static_cast<size_t>(delta) * 8);
  NoteRecordResizedInGap(ctx, block, offset, oldCells, delta, r->owner, elementEnd);
  AddCells(base + offset, delta);
  for (int32_t k = 0; k < f.depth; ++k) AddCells(base + f.enclosing[k], delta);
  if (gap - delta > 0) {
    PlaceGap(base, elementEnd + delta, gap - delta, data.end, !KeepsPassedGaps(*r));
  }
  r->cells -= delta;
  NoteRoomWrite(ctx, r);
  if (r->cells == 0) ReleaseRoomSlot(ctx, r);  // used up: the value lies end to end
}

}  // namespace

namespace {

// Calls visit(words) with the words of each slot reference on the running
// stack. A walk that finds none spares the walks after it until the next
// reference is pushed.
template <class Visit>
void ForEachStackSlotReference(InterpreterContext* ctx, Visit visit) {
  if (ctx->slotReferencesAbsent != 0) return;
  bool found = false;
  WalkStack(
      CurrentStack(ctx), [](int32_t) {},
      [&](const int32_t* d, double* data) {
        if (d[0] != kFlagVariableReference || d[1] != kReferenceCells) return;
        auto* words = reinterpret_cast<uint8_t*>(data);
        if (LoadI32(words + 4 * kRefTag) != kRefTagSlot) return;
        found = true;
        visit(words);
      });
  if (!found) ctx->slotReferencesAbsent = 1;
}

}  // namespace

// References on the running stack to records of block in the cells
// [from, to) follow them: they moved by delta.
void NoteStackReferencesMoved(InterpreterContext* ctx, int32_t block, int32_t from, int32_t to,
                              int32_t delta) {
  ForEachStackSlotReference(ctx, [&](uint8_t* words) {
    if (LoadI32(words + 4 * kRefBlock) != block) return;
    const int32_t offset = LoadI32(words + 4 * kRefOffset);
    if (offset >= from && offset < to) StoreI32(words + 4 * kRefOffset, offset + delta);
  });
}

// References on the running stack to records of block `from` follow the
// value to block `to`, a larger copy of it that replaced it (a write waiting
// in a caller while a callee grows the same global's value).
void NoteStackReferencesRegrown(InterpreterContext* ctx, int32_t from, int32_t to) {
  ForEachStackSlotReference(ctx, [&](uint8_t* words) {
    if (LoadI32(words + 4 * kRefBlock) == from) StoreI32(words + 4 * kRefBlock, to);
  });
}

void LayOutElementGaps(InterpreterContext* ctx, ValueRoom* room, int32_t* offset) {
  LayOut(ctx, room, Followers{nullptr, 0, offset});
}

Status ResizeRecordInGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int32_t* offset,
                         int32_t* enclosing, int32_t depth, int32_t oldCells, int32_t delta,
                         bool* done) {
  *done = false;
  const Followers f{enclosing, depth, offset};
  ValueRoom* r = OpenRoomOf(ctx, *block);
  const bool mayGap = delta != 0 && *offset > 0 && depth > 0 && MayHoldRoom(ctx, holder, *block);
  const int32_t j = mayGap ? GapContainerDepth(ctx, *block, enclosing, depth) : -1;
  const int32_t owner = j >= 0 ? enclosing[j] : -1;
  if (r != nullptr && (r->kind != kRoomElements || r->owner != owner)) {
    CloseFollowing(ctx, r, f);  // one room a value
    r = nullptr;
  }
  if (j < 0) return kOk;
  int32_t* element = j + 1 < depth ? &enclosing[j + 1] : offset;
  IndexedElement e;
  FindRecordIn(ctx, *block, owner, *element, &e);
  const int32_t number = e.number;
  if (number < 0 ||
      (r == nullptr &&
       ValueCells(ctx, *block) - (*offset + kElementHeaderCells + oldCells) < kGapMinTailCells)) {
    if (r != nullptr) CloseFollowing(ctx, r, f);
    return kOk;
  }
  if (r == nullptr && SkipsRoom(ctx, *block)) return kOk;
  if (r != nullptr) NoteWriteAt(r, number);
  if (delta < 0 && r == nullptr) {
    // A record that shrinks leaves its cells as a gap.
    r = OpenRoomSlot(ctx, *block, kRoomElements);
    r->owner = owner;
  } else if (delta > 0 && (r == nullptr || !PullGapBehind(ctx, r, element, e, delta, f))) {
    // No gap near enough: the gaps are spread again, a large one behind
    // the element.
    const int32_t scattered = r != nullptr ? r->scattered : 0;
    if (r != nullptr) {
      LayOut(ctx, r, f);
      ReleaseRoomSlot(ctx, r);
    }
    r = OpenGaps(ctx, holder, block, owner, *element, delta, f);
    if (r == nullptr) return kOk;
    r->scattered = scattered;  // what the writes taught outlives the spread
  }
  r->lastRecord = number;
  ResizeBeforeGap(ctx, r, *element, f, oldCells, delta);
  *done = true;
  return kOk;
}

}  // namespace kx
