// Variable references: pushing, checking and moving them, reading and
// writing element records inside variable blocks, and the reference opcodes.
#include "engine/machine/ref.h"

#include <cstring>
#include <vector>

#include "engine/machine/apply.h"
#include "engine/values/break_poll.h"
#include "engine/values/containers.h"
#include "engine/machine/created_records.h"
#include "engine/values/element_index.h"
#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/machine/index.h"
#include "engine/values/keys.h"
#include "engine/machine/objects.h"
#include "engine/values/push.h"
#include "engine/machine/complex_gap.h"
#include "engine/machine/record_gap.h"
#include "engine/machine/value_room.h"
#include "engine/values/boxes.h"
#include "engine/values/shares.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "engine/machine/calls/lookup.h"

namespace kx {

namespace {

void SetRecordCells(double* record, int32_t cells) {
  ElementHeader h = ReadRecordHeader(record);
  h.cells = cells;
  std::memcpy(record, &h, sizeof h);
}

// The cells [*start, *end) of the container record at `cur` (holding `gap`
// cells of a gap beside its records, record_gap.h): false when it
// is no container, runs past `used`, or does not hold `offset`.
bool ContainerCellsHolding(const double* block, int64_t used, int64_t cur, int64_t offset,
                           int32_t gap, int64_t* start, int64_t* end) {
  const ElementHeader h = ReadRecordHeader(block + cur);
  if (h.flags != kFlagContainer || h.cells < 0) return false;
  *start = cur + kElementHeaderCells;
  *end = *start + h.cells + gap;
  return *end <= used && offset >= *start && offset < *end;
}

// Walks the records of the container at `container` (its cells [*s, end),
// the gap g beside them when it holds one) to the one that holds `offset`,
// leaving its start in *s. False when a record runs past the end.
bool FindChildHolding(const double* block, const GapView& g, int32_t container, int64_t end,
                      int64_t offset, int64_t* s) {
  *s = SkipRoomMarkers(block, g, container, *s);
  int64_t visited = 0;
  for (;; ++visited) {
    if (end - *s < kElementHeaderCells) return false;
    const ElementHeader c = ReadRecordHeader(block + *s);
    if (c.cells < 0 || c.cells > end - *s - kElementHeaderCells) return false;
    const int64_t next = NextRecordAt(block, g, container, *s);
    if (offset < next) break;
    *s = next;
  }
  CountContainerRecordVisits(visited + 1);
  return true;
}

// The word a slot position names: a word of the descriptor stack, or word 2
// of a variable entry of the function table; null for anything else.
int32_t* HolderAtSlotPosition(InterpreterContext* ctx, int32_t position) {
  if (position >= 0 && position < ctx->descTop) return ctx->descBase + position;
  const uintptr_t address =
      reinterpret_cast<uintptr_t>(ctx->descBase) + static_cast<uintptr_t>(int64_t{position} * 4);
  const uintptr_t code = reinterpret_cast<uintptr_t>(ctx->codeBase);
  if (address < code) return nullptr;
  const uintptr_t relative = address - code;
  constexpr uintptr_t kEntryBytes = kFunctionEntryBytes;
  if (relative % kEntryBytes != static_cast<uintptr_t>(kGlobalBlock.offset)) return nullptr;
  const uintptr_t entry = relative / kEntryBytes;
  if (entry > INT32_MAX || !IsValidEntryIndex(ctx, static_cast<int32_t>(entry))) return nullptr;
  uint8_t* words = EntryAt(ctx, static_cast<int32_t>(entry));
  if (!IsVariableEntry(words)) return nullptr;
  return GlobalBlockHolder(words);
}

int32_t SlotPositionOf(InterpreterContext* ctx, const int32_t* holder) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(holder);
  const uintptr_t b = reinterpret_cast<uintptr_t>(ctx->descBase);
  return static_cast<int32_t>(static_cast<int64_t>(a - b) / 4);
}

double* BlockStart(InterpreterContext* ctx, const RefTarget& t) { return ctx->heapBase + t.block; }

// Cells of the variable's value block in use: its root record.
int64_t UsedCells(const double* block) {
  return kElementHeaderCells + int64_t{ReadRecordHeader(block).cells};
}

// Releases the cells of a block from `keep` on as a free block.
void ShrinkVarBlock(InterpreterContext* ctx, int32_t block, int32_t keep) {
  const int32_t length = HeapBlockLength(ctx, block);
  if (length < 0 || keep >= length) return;
  uint32_t& header = HeapHeaderWord(ctx->heapBase, block);
  header = (header & ~kHeapLengthMask) | static_cast<uint32_t>(keep);
  uint32_t* freed = reinterpret_cast<uint32_t*>(ctx->heapBase + block + keep);
  freed[0] = static_cast<uint32_t>(length - keep - 1);
  freed[1] = 0;
  NoteFreedHeapCell(ctx, block + keep);
}

// Offset of the first of the records of the container at `container` of
// block, from `start` on (at most `count` of them), whose key is key; -1
// when none. The gap g is stepped over.
int32_t FindKeyedRecord(const double* block, const GapView& g, int32_t container, int32_t start,
                        int32_t count, KeyId key) {
  int64_t at = SkipRoomMarkers(block, g, container, start);
  for (int32_t k = 0; k < count; ++k) {
    const ElementHeader h = ReadRecordHeader(block + at);
    if (h.key == key) {
      CountContainerRecordVisits(k + 1);
      return static_cast<int32_t>(at);
    }
    at = NextRecordAt(block, g, container, at);
  }
  CountContainerRecordVisits(count);
  return -1;
}

// Offset of the field record whose key is key of the structure at
// `structure` of block (of `cells` data cells), the gap g stepped over; -1
// when it has none.
int32_t WalkToFieldRecord(const double* block, const GapView& g, int32_t structure, int32_t cells,
                          KeyId key) {
  const int64_t data = int64_t{structure} + kElementHeaderCells;
  const bool holdsGap = g.cells > 0 && structure <= g.owner && g.owner < data + cells;
  const int64_t end = data + cells + (holdsGap ? g.cells : 0);
  int64_t at = SkipRoomMarkers(block, g, structure, data);
  int32_t visited = 0;
  for (; at < end; ++visited) {
    if (ReadRecordHeader(block + at).key == key) {
      CountContainerRecordVisits(visited + 1);
      return static_cast<int32_t>(at);
    }
    at = NextRecordAt(block, g, structure, at);
  }
  CountContainerRecordVisits(visited);
  return -1;
}

// Offset of the field record of key of the structure (or an object's part)
// the target designates; -1 when it has none. A long structure's fields are
// found through its index by key, a short one's by a walk up to its end.
int32_t FindFieldRecord(InterpreterContext* ctx, const RefTarget& t, KeyId key) {
  int32_t found = -1;
  if (FindIndexedField(ctx, t.block, t.offset, key, &found)) return found;
  const double* block = BlockStart(ctx, t);
  return WalkToFieldRecord(block, GapViewOf(ctx, t.block), t.offset,
                           ReadRecordHeader(block + t.offset).cells, key);
}

int32_t SkipRecords(const double* block, int32_t start, int64_t count) {
  int32_t at = start;
  CountContainerRecordVisits(count);
  for (int64_t k = 0; k < count; ++k)
    at += kElementHeaderCells + ReadRecordHeader(block + at).cells;
  return at;
}

bool IsContainerOf(const ValueDescriptor& d, int32_t kind) {
  return d.flags == kFlagContainer && d.aux == kind;
}

}  // namespace

// The index size of the designated container; its element index, when it
// has one, spares the count of its records.
Status TargetContainerSize(InterpreterContext* ctx, const RefTarget& t, ContainerIndexSize* size) {
  const ValueDescriptor d = TargetDescriptor(ctx, t);
  double* data = TargetRecord(ctx, t) + kElementHeaderCells;
  ElementIndex index;
  if (FindElementIndex(ctx, t.block, t.offset, true, &index)) {
    return ReadCountedContainerIndexSize(d, data, index.records, size);
  }
  // A walk cannot cross a gap: the container is laid end to end first.
  int32_t offset = t.offset;
  CloseRoomWithin(ctx, t.block, &offset);
  return ReadContainerIndexSize(d, data, size);
}

namespace {

// The value of a named member (BlockKind 8) at position, with k values
// above it as arguments: the function it names is called with them.
Status CallNamedMember(InterpreterContext* ctx, int position, int32_t nargout) {
  const ValueDescriptor d = *DescAt(ctx, position);
  const double* data = DataAt(ctx, position);
  KeyId key = 0;
  for (int64_t at = 0; at + kElementHeaderCells <= d.cells;) {
    const ElementHeader h = ReadRecordHeader(data + at);
    if (h.cells < 0) break;
    if (h.flags == kFlagResumeMarker) key = h.aux;
    at += kElementHeaderCells + int64_t{h.cells};
  }
  const char* name = nullptr;
  int length = 0;
  if (key == 0 || KeyName(ctx, key, &name, &length) != 0) return kErrWrongType;
  if (Status dropped = DropBelowResults(ctx, position, 1)) return dropped;
  const Status status = CallFunctionByName(ctx, name, length, CurrentScope(ctx), position, nargout,
                                           false, false, true);
  if (status == kErrUndefFun)
    return RaiseErrorFromTemplate(ctx, kErrUndefField, -1, key, -1, nullptr);
  return status;
}

// Appends `count` elements holding [] to the designated list.
Status AppendEmptyElements(InterpreterContext* ctx, RefTarget* t, int64_t count) {
  const int64_t cells = TargetDescriptor(ctx, *t).cells + count * kElementHeaderCells;
  if (cells > INT32_MAX) return kErrVarOverflow;
  return ResizeElementRecord(ctx, t, static_cast<int32_t>(cells));
}

// The growth of a linear element number m (1-based) beyond a container of
// the given size: rows grow as rows, columns as columns.
bool LinearContainerGrowth(const ContainerIndexSize& s, int32_t m, int32_t* ndims, int32_t* dims) {
  if (s.ndims != 2) return false;
  *ndims = 2;
  if (s.dims[0] <= 1) {
    dims[0] = 1;
    dims[1] = m;
    return true;
  }
  if (s.dims[1] <= 1) {
    dims[0] = m;
    dims[1] = 1;
    return true;
  }
  return false;
}

// Offset of element e (0-based) of the designated container in brace mode,
// at once from the container's element index when it has one.
int32_t ElementRecordOffset(InterpreterContext* ctx, const RefTarget& t,
                            const ContainerIndexSize& s, int64_t e) {
  const double* block = BlockStart(ctx, t);
  const double* data = TargetRecord(ctx, t) + kElementHeaderCells;
  const int32_t skip = static_cast<int32_t>(s.first - data);
  ElementIndex index;
  if (FindElementIndex(ctx, t.block, t.offset, true, &index)) {
    // The first element is record 0 (a list, a structure) or record 1,
    // behind the dimension record, nearly always: the search is for the rest.
    const int32_t leading = index.records > 0 && index.offsets[0] == skip ? 0
                            : index.records > 1 && index.offsets[1] == skip
                                ? 1
                                : RecordAtOrBefore(index, skip);
    if (leading >= 0 && index.offsets[leading] == skip && e >= 0 &&
        e < int64_t{index.records} - leading) {
      CountContainerRecordVisits(1);
      return t.offset + kElementHeaderCells + index.offsets[leading + e];
    }
  }
  int32_t offset = t.offset;
  CloseRoomWithin(ctx, t.block, &offset);  // reached by a walk
  return SkipRecords(block, t.offset + kElementHeaderCells + skip, e);
}

// Walks from the record at `from` of a variable block down to the record
// that starts at `offset`, calling enclosing(o) for every container record
// on the way. A long container on the way is crossed through its element
// index (the record holding the offset found by a search of the table,
// built when missing and `build` is set) instead of a walk over its
// records. False when offset is not the start of
// a record nested in the one at `from`, or a record runs past `used` cells.
template <typename Enclosing>
bool WalkToRecord(InterpreterContext* ctx, int32_t blockIndex, int64_t used, int32_t offset,
                  int32_t from, bool build, Enclosing&& enclosing) {
  const double* block = ctx->heapBase + blockIndex;
  int64_t cur = from;
  while (cur != offset) {
    // A record whose value lies elsewhere holds no record of this block.
    if (IsBoxRecord(block + cur)) return false;
    int64_t start = 0;
    int64_t end = 0;
    const int32_t gap = GapCellsWithin(ctx, blockIndex, static_cast<int32_t>(cur));
    if (!ContainerCellsHolding(block, used, cur, offset, gap, &start, &end)) return false;
    ElementIndex index;
    int64_t s = start;
    if (FindElementIndex(ctx, blockIndex, static_cast<int32_t>(cur), build, &index)) {
      const int32_t k = RecordAtOrBefore(index, static_cast<int32_t>(offset - start));
      if (k < 0) return false;
      CountContainerRecordVisits(1);
      s = start + index.offsets[k];
    } else if (!FindChildHolding(block, GapViewOf(ctx, blockIndex), static_cast<int32_t>(cur), end,
                                 offset, &s)) {
      return false;
    }
    enclosing(static_cast<int32_t>(cur));
    cur = s;
  }
  const ElementHeader h = ReadRecordHeader(block + offset);
  return h.cells >= 0 && offset + kElementHeaderCells + int64_t{h.cells} <= used;
}

bool IsNestedRecord(InterpreterContext* ctx, int32_t blockIndex, int64_t used, int32_t offset,
                    int32_t from) {
  return WalkToRecord(ctx, blockIndex, used, offset, from, true, [](int32_t) {});
}

// Containers a record may lie in, at the most, for it to change size into a
// gap (values nest deeper only by design).
constexpr int32_t kMostEnclosingRecords = 64;

// The offsets of the containers around the designated record of a value a
// variable holds, the root first; their count (0 for another holder, the
// root itself, or a record nested deeper than kMostEnclosingRecords).
int32_t EnclosingRecords(InterpreterContext* ctx, const RefTarget& t, int32_t* enclosing) {
  if (t.offset <= 0 || !MayHoldRoom(ctx, t.holder, t.block)) return 0;
  const double* block = ctx->heapBase + t.block;
  const int64_t used = UsedCells(block) + GapCellsWithin(ctx, t.block, 0);
  int32_t depth = 0;
  bool deep = false;
  const bool found = WalkToRecord(ctx, t.block, used, t.offset, 0, true, [&](int32_t o) {
    if (depth < kMostEnclosingRecords) {
      enclosing[depth++] = o;
    } else {
      deep = true;
    }
  });
  return found && !deep ? depth : 0;
}

// Element e of a short list that is the value of a block, found by the one
// walk that also checks its records as a count of them would: -1 when the
// list has no element e or a record runs past it.
int32_t ShortListElement(const double* block, int64_t e) {
  const ElementHeader root = ReadRecordHeader(block);
  const double* data = block + kElementHeaderCells;
  int32_t found = -1;
  int64_t k = 0;
  for (int32_t at = 0; at < root.cells; ++k) {
    if (root.cells - at < kElementHeaderCells) return -1;
    const ElementHeader h = ReadRecordHeader(data + at);
    if (h.cells < 0 || h.cells > root.cells - at - kElementHeaderCells) return -1;
    if (k == e) found = kElementHeaderCells + at;
    at += kElementHeaderCells + h.cells;
  }
  CountContainerRecordVisits(k);
  return found;
}

// Element e of a short cell array that is the value of a block, found by
// the one walk that also checks its records as a reading of its layout
// would: -1 when it has no element e, or its records do not match its
// dimensions or run past it.
int32_t ShortCellElement(const double* block, int64_t e) {
  const ElementHeader root = ReadRecordHeader(block);
  const double* data = block + kElementHeaderCells;
  IndexedShape shape;
  if (!ReadIndexedShape(data, root.cells, false, &shape) || e >= shape.numel) return -1;
  int32_t at = shape.dimensionLength;
  int32_t found = -1;
  int64_t k = 0;
  for (; at < root.cells; ++k) {
    if (root.cells - at < kElementHeaderCells) return -1;
    const ElementHeader h = ReadRecordHeader(data + at);
    if (h.cells < 0 || h.cells > root.cells - at - kElementHeaderCells) return -1;
    if (k == e) found = kElementHeaderCells + at;
    at += kElementHeaderCells + h.cells;
  }
  CountContainerRecordVisits(k + 1);
  return k == shape.numel ? found : -1;
}

// Element e of a long cell array that is the value of a block, through its
// element index: record 0 its dimension record, the elements the records
// after it. False when the index does not say (the reading of the layout
// then decides).
bool IndexedCellElement(InterpreterContext* ctx, int32_t block, int64_t e, int32_t* offset) {
  ElementIndex index;
  if (!FindElementIndex(ctx, block, 0, true, &index)) return false;
  const double* data = ctx->heapBase + block + kElementHeaderCells;
  IndexedShape shape;
  if (index.records < 1 || index.offsets[0] != 0 ||
      !ReadIndexedShape(data, ReadRecordHeader(data - kElementHeaderCells).cells, false, &shape) ||
      shape.numel != int64_t{index.records} - 1 || e >= shape.numel ||
      index.offsets[1] != shape.dimensionLength) {
    return false;
  }
  CountContainerRecordVisits(1);
  *offset = kElementHeaderCells + index.offsets[1 + e];
  return true;
}

// Element e of a long list that is the value of a block, through its
// element index: its records are its elements. False when the index does
// not say (the reading of the layout then decides).
bool IndexedListElement(InterpreterContext* ctx, int32_t block, int64_t e, int32_t* offset) {
  ElementIndex index;
  if (!FindElementIndex(ctx, block, 0, true, &index) || index.records < 1 ||
      index.offsets[0] != 0 || e >= index.records) {
    return false;
  }
  CountContainerRecordVisits(1);
  *offset = kElementHeaderCells + index.offsets[e];
  return true;
}

// Field key of structure e of the structure array at the start of a block,
// through the element index of its records: the dimension record (record 0)
// gives the shape and the field count, and the fields of structure e are
// the records 1 + e * fields on. False when the index does not say (the
// reference's own reading of the layout then decides).
bool IndexedElementField(const double* block, const ElementIndex& index, int64_t e, KeyId key,
                         int32_t* offset) {
  const double* data = block + kElementHeaderCells;
  const ElementHeader h = ReadRecordHeader(data);
  if (index.records < 2 || index.offsets[0] != 0 ||
      index.offsets[1] != kElementHeaderCells + h.cells || h.flags != kFlagTypedBlock ||
      h.aux != kBlockNumericArray || h.cells < 2) {
    return false;
  }
  int32_t w[4];
  std::memcpy(w, data + kElementHeaderCells, sizeof w);
  const int32_t m = w[3];
  if (w[0] != kElemInt32 || w[1] != 2 || w[2] != 1 || m < 3 || m - 1 > kMaxDims ||
      h.cells != 2 + (m + 1) / 2) {
    return false;
  }
  int32_t values[kMaxDims + 1];
  std::memcpy(values, data + kElementHeaderCells + 2, static_cast<size_t>(m) * 4);
  int64_t numel = 1;
  for (int32_t k = 0; k + 1 < m; ++k) {
    if (values[k] < 0) return false;
    numel *= values[k];
    if (numel > INT32_MAX) return false;
  }
  const int64_t fields = values[m - 1];
  if (fields <= 0 || numel * fields != int64_t{index.records} - 1 || e >= numel ||
      e * fields > INT32_MAX) {
    return false;
  }
  const int64_t first = 1 + e * fields;
  for (int64_t f = 0; f < fields; ++f) {
    const int32_t at = kElementHeaderCells + index.offsets[first + f];
    if (ReadRecordHeader(block + at).key == key) {
      *offset = at;
      CountContainerRecordVisits(1);
      return true;
    }
  }
  return false;
}

// Element e of a long list, or of a cell array, found without the reading
// of its layout (ElementOfBlockValue's other cases, kept out of its short
// list's way): false when neither way says.
[[gnu::noinline]] bool ElementFoundAtOnce(InterpreterContext* ctx, int32_t block, int64_t e,
                                          int32_t* offset) {
  const ElementHeader root = ReadRecordHeader(ctx->heapBase + block);
  if (root.aux == kContList) return IndexedListElement(ctx, block, e, offset);
  if (root.cells < kElementIndexMinCells && !HoldsRoom(ctx, block)) {
    *offset = ShortCellElement(ctx->heapBase + block, e);
    return *offset >= 0;
  }
  return IndexedCellElement(ctx, block, e, offset);
}

// ElementOfBlockValue's record, wherever its value lies.
bool ElementRecordOfBlockValue(InterpreterContext* ctx, int32_t block, int64_t e, int32_t* offset) {
  const ElementHeader root = ReadRecordHeader(ctx->heapBase + block);
  if (root.flags != kFlagContainer || (root.aux != kContList && root.aux != kContCell) || e < 0) {
    return false;
  }
  if (root.aux == kContList && root.cells < kElementIndexMinCells && !HoldsRoom(ctx, block)) {
    *offset = ShortListElement(ctx->heapBase + block, e);
    return *offset >= 0;
  }
  if (ElementFoundAtOnce(ctx, block, e, offset)) return true;
  RefTarget t;
  t.block = block;
  ContainerIndexSize s;
  if (TargetContainerSize(ctx, t, &s) != 0 || e >= s.numel) return false;
  *offset = ElementRecordOffset(ctx, t, s, e);
  return true;
}

}  // namespace

bool ElementOfBlockValue(InterpreterContext* ctx, int32_t block, int64_t e, int32_t* offset) {
  return ElementRecordOfBlockValue(ctx, block, e, offset) &&
         ElementHoldsValueInline(ctx, block, ctx->heapBase + block + *offset);
}

bool IsVariableHolder(InterpreterContext* ctx, const int32_t* holder) {
  if (holder >= ctx->descBase && holder < ctx->descBase + ctx->descTop) return true;
  const auto address = reinterpret_cast<uintptr_t>(holder);
  const auto code = reinterpret_cast<uintptr_t>(ctx->codeBase);
  if (address < code) return false;
  const uintptr_t entry = (address - code) / kFunctionEntryBytes;
  if (entry > INT32_MAX || !IsValidEntryIndex(ctx, static_cast<int32_t>(entry))) return false;
  uint8_t* words = EntryAt(ctx, static_cast<int32_t>(entry));
  return IsVariableEntry(words) && GlobalBlockHolder(words) == holder;
}

namespace {

// FieldOfBlockElement's record, wherever its value lies.
bool FieldRecordOfBlockElement(InterpreterContext* ctx, int32_t block, int64_t e, KeyId key,
                               int32_t* offset) {
  const ElementHeader root = ReadRecordHeader(ctx->heapBase + block);
  if (root.flags != kFlagContainer || root.aux != kContStructArray || e < 0 || key == 0 ||
      HoldsRoom(ctx, block)) {
    return false;
  }
  ElementIndex index;
  if (FindElementIndex(ctx, block, 0, true, &index) &&
      IndexedElementField(ctx->heapBase + block, index, e, key, offset)) {
    return true;
  }
  RefTarget t;
  t.block = block;
  ContainerIndexSize s;
  if (TargetContainerSize(ctx, t, &s) != 0 || e >= s.numel || s.fields <= 0 ||
      e * s.fields > INT32_MAX) {
    return false;
  }
  // The fields of structure e, in the order the walk of a reference meets them.
  const double* cells = ctx->heapBase + block;
  int32_t at = ElementRecordOffset(ctx, t, s, e * s.fields);
  for (int32_t f = 0; f < s.fields; ++f) {
    const ElementHeader h = ReadRecordHeader(cells + at);
    if (h.key == key) {
      *offset = at;
      return true;
    }
    at += kElementHeaderCells + h.cells;
  }
  return false;
}

}  // namespace

bool FieldOfBlockElement(InterpreterContext* ctx, int32_t block, int64_t e, KeyId key,
                         int32_t* offset) {
  return FieldRecordOfBlockElement(ctx, block, e, key, offset) &&
         ElementHoldsValueInline(ctx, block, ctx->heapBase + block + *offset);
}

// --- reading references --------------------------------------------------------------------

Status CheckTarget(InterpreterContext* ctx, const RefTarget& t) {
  if (t.holder == nullptr) return kErrIllegal;
  if (t.view >= 0) {
    if (*t.holder != t.view || t.write || !IsViewBlock(ctx, t.view) ||
        HolderPlace(ctx, t.view).block != t.block) {
      return kErrIllegal;
    }
  } else if (*t.holder != t.block) {
    return kErrIllegal;
  }
  const int32_t length = HeapBlockLength(ctx, t.block);
  if (length < kElementHeaderCells) return kErrIllegal;
  const double* block = ctx->heapBase + t.block;
  const ElementHeader root = ReadRecordHeader(block);
  if (root.flags == kFlagVariableReference || root.cells < 0 ||
      root.cells > length - kElementHeaderCells) {
    return kErrIllegal;
  }
  // Through a view: the record it names, or one nested in it.
  const int32_t from = t.view >= 0 ? HolderPlace(ctx, t.view).offset : 0;
  if (t.offset == from) {
    if (from == 0) return kOk;
    const ElementHeader h = ReadRecordHeader(block + from);
    return from > 0 && h.cells >= 0 &&
                   from + kElementHeaderCells + int64_t{h.cells} <= UsedCells(block)
               ? kOk
               : kErrIllegal;
  }
  if (t.offset < from) return kErrIllegal;
  const int64_t used = UsedCells(block) + GapCellsWithin(ctx, t.block, 0);
  return IsNestedRecord(ctx, t.block, used, t.offset, from) ? kOk : kErrIllegal;
}

namespace {

// Walks from the variable's value down to the designated record, calling
// visit(offset, depth) for every record on the way, the designated one
// last; false when the walk fails.
template <typename Visit>
bool WalkDownTo(InterpreterContext* ctx, const RefTarget& t, Visit&& visit) {
  const int64_t used = UsedCells(BlockStart(ctx, t)) + GapCellsWithin(ctx, t.block, 0);
  int32_t depth = 0;
  if (!WalkToRecord(ctx, t.block, used, t.offset, 0, true,
                    [&](int32_t enclosing) { visit(enclosing, depth++); })) {
    return false;
  }
  visit(t.offset, depth);
  return true;
}

}  // namespace

int32_t RecordDepth(InterpreterContext* ctx, const RefTarget& t) {
  int32_t found = -1;
  return WalkDownTo(ctx, t, [&](int32_t, int32_t depth) { found = depth; }) ? found : -1;
}

bool EnclosingRecordAt(InterpreterContext* ctx, const RefTarget& t, int32_t depth,
                       int32_t* offset) {
  bool found = false;
  const bool walked = WalkDownTo(ctx, t, [&](int32_t at, int32_t d) {
    if (d == depth) {
      *offset = at;
      found = true;
    }
  });
  return walked && found;
}

namespace {

// Reads and checks the reference whose descriptor d lies at descriptor
// index `at` and whose words are `words`.
Status ReadReferenceWords(InterpreterContext* ctx, const ValueDescriptor& d, const uint8_t* words,
                          int32_t at, RefTarget* t) {
  if (d.flags != kFlagVariableReference || d.cells != kReferenceCells) return kErrIllegal;
  const int32_t tag = LoadI32(words + 4 * kRefTag);
  if (tag != kRefTagSlot && tag != kRefTagSlotView) return kErrIllegal;
  RefTarget r;
  if (tag == kRefTagSlotView) r.view = LoadI32(words + 4 * kRefSpare);
  r.holder = HolderAtSlotPosition(ctx, LoadI32(words + 4 * kRefSlot));
  r.block = LoadI32(words + 4 * kRefBlock);
  r.offset = LoadI32(words + 4 * kRefOffset);
  r.write = LoadI32(words + 4 * kRefMode) == kRefModeWrite;
  r.created = LoadI32(words + 4 * kRefCreated) != 0;
  r.variable = LoadI32(words + 4 * kRefVariable);
  if (r.write) {
    r.at = at;
    r.log = static_cast<uint32_t>(LoadI32(words + 4 * kRefSpare));
  }
  const Status status = CheckTarget(ctx, r);
  if (status != 0) return status;
  *t = r;
  return kOk;
}

}  // namespace

Status ReadReference(InterpreterContext* ctx, int position, RefTarget* t) {
  if (position < 0 || !HasStackValues(ctx, position + 1)) return kErrIllegal;
  return ReadReferenceWords(ctx, *DescAt(ctx, position),
                            reinterpret_cast<const uint8_t*>(DataAt(ctx, position)),
                            ctx->descTop - kDescWords * (position + 1), t);
}

Status ReadReferenceAt(InterpreterContext* ctx, int32_t at, int32_t data, RefTarget* t) {
  if (at < 0 || at > ctx->descTop - kDescWords || data < 0 ||
      data > ctx->dataTop - kReferenceCells) {
    return kErrIllegal;
  }
  const int32_t* w = ctx->descBase + at;
  return ReadReferenceWords(ctx, ValueDescriptor{w[0], w[1], w[2]},
                            reinterpret_cast<const uint8_t*>(ctx->dataBase + data), at, t);
}

void UpdateReference(InterpreterContext* ctx, int position, const RefTarget& t) {
  uint8_t* words = reinterpret_cast<uint8_t*>(DataAt(ctx, position));
  StoreI32(words + 4 * kRefBlock, t.block);
  StoreI32(words + 4 * kRefOffset, t.offset);
  StoreI32(words + 4 * kRefCreated, t.created ? 1 : 0);
  // A read through a view that entered a box reads the slot's own block now.
  if (!t.write && t.view < 0) StoreI32(words + 4 * kRefTag, kRefTagSlot);
}

double* TargetRecord(InterpreterContext* ctx, const RefTarget& t) {
  return ctx->heapBase + t.block + t.offset;
}

ValueDescriptor TargetDescriptor(InterpreterContext* ctx, const RefTarget& t) {
  const ElementHeader h = ReadRecordHeader(TargetRecord(ctx, t));
  return ValueDescriptor{h.flags, h.cells, h.aux};
}

Status PushTargetValue(InterpreterContext* ctx, const RefTarget& t) {
  int32_t offset = t.offset;
  CloseRoomWithin(ctx, t.block, &offset);  // copied end to end
  ValueDescriptor d{};
  const Status sized = PlaceValueOutDescriptor(ctx, ValuePlace{t.block, offset}, &d);
  if (sized != 0) return sized;
  if (FreeDescriptorInts(ctx) < kDescWords) return kErrStackOverflow;
  if (FreeDataCells(ctx) < d.cells) return kErrDataOverflow;
  // A large copy stops on untrusted code's budget; nothing is pushed then.
  const Status copied = CopyPlaceValueOut(ctx, ValuePlace{t.block, offset}, d.cells,
                                          DataTopPtr(ctx), CopyOutPoll::kPolled);
  if (copied != 0) return copied;
  int32_t* w = ctx->descBase + ctx->descTop;
  w[0] = d.flags;
  w[1] = d.cells;
  w[2] = d.aux;
  ctx->descTop += kDescWords;
  ctx->dataTop += d.cells;
  return kOk;
}

Status ReplaceReferenceByCopy(InterpreterContext* ctx, int position) {
  RefTarget t;
  Status status = ReadReference(ctx, position, &t);
  if (status != 0) return status;
  status = PushTargetValue(ctx, t);
  if (status != 0) return status;
  TakeBackCreation(ctx, t);  // the reference copied stores nothing
  BuryTopValue(ctx, position + 1);
  return DropBelowResults(ctx, position + 1, 1);
}

Status MakeTargetWritable(InterpreterContext* ctx, RefTarget* t) {
  if (t->view >= 0) return kErrIllegal;
  if (IsBlockPrivate(ctx, t->block)) return kOk;
  const Status status = WritableCells(ctx, t->holder, nullptr);
  if (status != 0) return status;
  t->block = *t->holder;
  return kOk;
}

Status RaiseVariableError(InterpreterContext* ctx, Status code, int32_t variable, KeyId key,
                          int32_t integer) {
  if (variable < 0) return code;
  return RaiseErrorFromTemplate(ctx, code, variable, key, integer, nullptr);
}

Status PushVariableReference(InterpreterContext* ctx, int32_t variable, bool write) {
  if (FreeDescriptorInts(ctx) <= kDescWords) {
    return RaiseErrorFromTemplate(ctx, kErrStackOverflowVar, variable, 0, -1, nullptr);
  }
  if (FreeDataCells(ctx) <= kReferenceCells) {
    (void)DataShortage(ctx, kReferenceCells + 1);  // notes the shortage; the error raised is below
    return RaiseErrorFromTemplate(ctx, kErrDataOverflowVar, variable, 0, -1, nullptr);
  }
  CallFrame* frame = ScopeFrame(ctx);
  if (frame == nullptr || variable < 0 || variable >= FrameSlotCount(frame)) return kErrIllegal;
  int32_t* holder = FrameSlots(frame) + variable;
  if (*holder >= 0 && IsGlobalLinkBlock(ctx, *holder)) {
    const int32_t entry = LoadI32(
        reinterpret_cast<const uint8_t*>(ctx->heapBase + *holder + kElementHeaderCells) + 8);
    if (!IsValidEntryIndex(ctx, entry)) return kErrIllegal;
    holder = GlobalBlockHolder(EntryAt(ctx, entry));
  }
  // A write goes into a block of the variable's own; a read through a view
  // reads the record the view names.
  if (write) {
    const Status status = WritableCells(ctx, holder, nullptr);
    if (status != 0) return status;
  }
  int32_t block = *holder;
  int32_t view = -1, offset = 0;
  if (!write && block >= 0 && IsViewBlock(ctx, block)) {
    const ValuePlace place = HolderPlace(ctx, block);
    if (place.block < 0) return kErrIllegal;
    view = block;
    block = place.block;
    offset = place.offset;
  }
  bool created = false;
  if (block < 0 || HeapBlockLength(ctx, block) < kElementHeaderCells) {
    if (!write) return RaiseErrorFromTemplate(ctx, kErrUndefVar, variable, 0, -1, nullptr);
    const Status status = AllocVarBlock(ctx, kElementHeaderCells, true, &block);
    if (status != 0) return status;
    WriteRecordHeader(ctx->heapBase + block, kFlagContainer, 0, kContList, 0);
    *holder = block;
    created = true;
  }
  const int32_t words[8] = {write ? kRefModeWrite : kRefModeRead,
                            view >= 0 ? kRefTagSlotView : kRefTagSlot,
                            SlotPositionOf(ctx, holder),
                            block,
                            offset,
                            created ? 1 : 0,
                            variable,
                            view >= 0 ? view : 0};
  std::memcpy(DataTopPtr(ctx), words, sizeof words);
  ctx->slotReferencesAbsent = 0;  // a record move must walk the stack again
  int32_t* d = ctx->descBase + ctx->descTop;
  d[0] = kFlagVariableReference;
  d[1] = kReferenceCells;
  d[2] = 0;
  ctx->descTop += kDescWords;
  ctx->dataTop += kReferenceCells;
  return kOk;
}

// --- element records -----------------------------------------------------------------------

Status ReadArrayRecord(InterpreterContext* ctx, const RefTarget& t, ArrayLayout* view) {
  if (ReadArrayLayout(TargetDescriptor(ctx, t), TargetRecord(ctx, t) + kElementHeaderCells, view) !=
      0) {
    return RaiseVariableError(ctx, kErrWrongVarType, t.variable, 0, -1);
  }
  if (view->im != nullptr) {
    if (uint8_t* apart = ImagPartOf(ctx, t.block, t.offset)) view->im = apart;
  }
  return kOk;
}

Status ResizeElementRecord(InterpreterContext* ctx, RefTarget* t, int32_t cells) {
  return ResizeElementRecordWithin(ctx, t, cells, nullptr, 0);
}

Status ResizeElementRecordWithin(InterpreterContext* ctx, RefTarget* t, int32_t cells,
                                 int32_t* known, int32_t knownDepth) {
  if (cells < 0) return kErrIllegal;
  const Status writable = MakeTargetWritable(ctx, t);
  if (writable != 0) return writable;
  double* block = BlockStart(ctx, *t);
  const int64_t used = UsedCells(block);
  const int32_t old = ReadRecordHeader(block + t->offset).cells;
  const int64_t delta = int64_t{cells} - old;
  // A whole value rewritten, even by one of its size, holds no room after.
  if (t->offset == 0) CloseRoomOf(ctx, t->block);
  if (delta == 0) return kOk;
  // A record inside a long list, cell or structure array changes size into
  // a gap.
  int32_t found[kMostEnclosingRecords];
  int32_t* enclosing = known != nullptr ? known : found;
  int32_t depth = knownDepth;
  if (known == nullptr) {
    depth = EnclosingRecords(ctx, *t, found);
  } else if (t->offset <= 0 || !MayHoldRoom(ctx, t->holder, t->block)) {
    depth = 0;
  }
  bool done = false;
  const Status inGap = ResizeRecordInGap(ctx, t->holder, &t->block, &t->offset, enclosing, depth,
                                         old, static_cast<int32_t>(delta), &done);
  if (inGap != 0 || done) return inGap;
  block = BlockStart(ctx, *t);
  const int64_t tail = t->offset + kElementHeaderCells + int64_t{old};
  const int64_t newUsed = used + delta;
  if (newUsed > kHeapLengthMask || newUsed > INT32_MAX) return kErrVarOverflow;
  const int32_t length = HeapBlockLength(ctx, t->block);
  if (delta > 0 && newUsed > length) {
    // The block grows with room to spare (heap.h): a value grown element
    // by element is not copied whole at every step.
    int32_t grown = t->block;
    const Status status =
        GrowVarBlock(ctx, &grown, static_cast<int32_t>(used), static_cast<int32_t>(newUsed));
    if (status != 0) return status;
    NoteStackReferencesRegrown(ctx, t->block, grown);
    *t->holder = grown;
    t->block = grown;
    block = BlockStart(ctx, *t);
  }
  std::memmove(block + tail + delta, block + tail, static_cast<size_t>(used - tail) * 8);
  if (delta > 0) std::memset(block + tail, 0, static_cast<size_t>(delta) * 8);
  NoteStackReferencesMoved(ctx, t->block, static_cast<int32_t>(tail), static_cast<int32_t>(used),
                           static_cast<int32_t>(delta));
  // The enclosing records still hold their old counts while the walk reads
  // them; each is adjusted once the walk has stepped into it. Their indexes
  // lead the walk but none is built from cells half moved.
  WalkToRecord(ctx, t->block, INT64_MAX, t->offset, 0, false, [&](int32_t around) {
    SetRecordCells(block + around,
                   ReadRecordHeader(block + around).cells + static_cast<int32_t>(delta));
  });
  SetRecordCells(block + t->offset, cells);
  if (delta < 0) ShrinkVarBlock(ctx, t->block, static_cast<int32_t>(newUsed));
  NoteRecordResized(ctx, t->block, t->offset, old, static_cast<int32_t>(delta));
  return kOk;
}

// --- nested writes -------------------------------------------------------------------------

namespace {

// The most cells of a value a nested write copies in one step (a longer
// one is copied by the store, which polls).
constexpr int32_t kNestedWriteMostCells = 4096;

// The record a list at *t (inside around[0 .. depth - 1]) gains behind its
// last element, by one resize: d's header written there, its cells zero, its
// offset in *record. The list's index, when it has one, is set aside while
// it grows and gains the record (a list that holds a gap is left to the
// instructions: *record -1). Nothing changed but the index on an error.
Status AppendListRecord(InterpreterContext* ctx, RefTarget* t, int32_t* around, int32_t depth,
                        const ValueDescriptor& d, int32_t* record) {
  *record = -1;
  const int32_t old = TargetDescriptor(ctx, *t).cells;
  const int64_t grown = int64_t{old} + kElementHeaderCells + d.cells;
  if (grown > INT32_MAX) return kErrVarOverflow;
  if (GapCellsWithin(ctx, t->block, t->offset) != 0) return kOk;
  const IndexAside aside = SetIndexAside(ctx, t->block, t->offset);
  const Status status =
      ResizeElementRecordWithin(ctx, t, static_cast<int32_t>(grown), around, depth);
  // A resize that failed leaves the index set aside gone: nothing moved,
  // the index is built again when asked for.
  if (status != 0) return status;
  *record = t->offset + kElementHeaderCells + old;
  WriteRecordHeader(BlockStart(ctx, *t) + *record, d.flags, d.cells, d.aux, 0);
  PutIndexBack(ctx, aside, t->block, t->offset, old);
  return kOk;
}

// Whether t designates a list or cell array, and its size in *s.
bool IsBraceContainer(InterpreterContext* ctx, const RefTarget& t, ContainerIndexSize* s) {
  const ValueDescriptor d = TargetDescriptor(ctx, t);
  return (IsContainerOf(d, kContList) || IsContainerOf(d, kContCell)) &&
         TargetContainerSize(ctx, t, s) == 0;
}

// Whether a container of size s is a list row (or empty), which one more
// element grows at its end.
bool GrowsAtItsEnd(const ContainerIndexSize& s) {
  return s.kind == kContList && s.ndims == 2 && s.dims[0] <= 1;
}

// The value on top into element j of the list or cell array at *list
// (inside the root, at offset 0): in place of that element, or appended
// behind the last of a list row.
Status PutListElement(InterpreterContext* ctx, RefTarget* list, int64_t j, const ValueDescriptor& d,
                      bool* done) {
  ContainerIndexSize s;
  if (!IsBraceContainer(ctx, *list, &s) || j < 0 || j > s.numel ||
      (j == s.numel && !GrowsAtItsEnd(s))) {
    return kOk;
  }
  int32_t around[2] = {0, list->offset};
  RefTarget e = *list;
  Status status = kOk;
  if (j == s.numel) {
    status = AppendListRecord(ctx, list, around, 1, d, &e.offset);
    e.block = list->block;
    if (e.offset < 0) return kOk;
  } else {
    e.offset = ElementRecordOffset(ctx, *list, s, j);
    if (!ElementHoldsValueInline(ctx, e.block, TargetRecord(ctx, e))) return kOk;
    const ElementHeader h = ReadRecordHeader(TargetRecord(ctx, e));
    status = ResizeElementRecordWithin(ctx, &e, d.cells, around, 2);
    if (status == 0) {
      WriteRecordHeader(TargetRecord(ctx, e), d.flags, d.cells, d.aux, h.key);
      DropElementIndexesWithin(ctx, e.block, e.offset, d.cells);
    }
  }
  // A resize that fails changed nothing: the instructions run and raise it.
  if (status != 0) return kOk;
  std::memcpy(TargetRecord(ctx, e) + kElementHeaderCells, DataAt(ctx, 0),
              static_cast<size_t>(d.cells) * 8);
  *done = true;
  return kOk;
}

// c{k}{1} = v one past the end of the list c at *t: the list {v} appended.
Status AppendListOfOne(InterpreterContext* ctx, RefTarget* t, const ValueDescriptor& d,
                       bool* done) {
  const ValueDescriptor list{kFlagContainer, kElementHeaderCells + d.cells, kContList};
  int32_t around[1] = {0};
  int32_t offset = 0;
  if (AppendListRecord(ctx, t, around, 0, list, &offset) != 0 || offset < 0) return kOk;
  double* record = ctx->heapBase + t->block + offset + kElementHeaderCells;
  WriteRecordHeader(record, d.flags, d.cells, d.aux, 0);
  std::memcpy(record + kElementHeaderCells, DataAt(ctx, 0), static_cast<size_t>(d.cells) * 8);
  *done = true;
  return kOk;
}

}  // namespace

Status AppendStructField(InterpreterContext* ctx, RefTarget* t, const char* name, int32_t length,
                         bool* done) {
  *done = false;
  const ValueDescriptor d = *DescAt(ctx, 0);
  const bool storable = d.flags == kFlagPlain || d.flags == kFlagTypedBlock ||
                        (d.flags == kFlagContainer && d.aux != kContValueSequence);
  if (!storable || d.cells > kNestedWriteMostCells || t->offset != 0 ||
      !IsBlockPrivate(ctx, t->block) || !IsContainerOf(TargetDescriptor(ctx, *t), kContStruct)) {
    return kOk;
  }
  // The name is interned as the instructions intern it, once they are sure
  // to go on to the field.
  KeyId key = 0;
  if (InternKey(ctx, name, length, kNameLimit, &key) != 0 || key == 0) return kOk;
  int32_t around[1] = {0};
  int32_t offset = 0;
  // A failed resize changed nothing: the instructions run and raise it.
  if (AppendListRecord(ctx, t, around, 0, d, &offset) != 0 || offset < 0) return kOk;
  double* record = ctx->heapBase + t->block + offset;
  WriteRecordHeader(record, d.flags, d.cells, d.aux, key);
  DropElementIndexesWithin(ctx, t->block, offset, d.cells);
  std::memcpy(record + kElementHeaderCells, DataAt(ctx, 0), static_cast<size_t>(d.cells) * 8);
  *done = true;
  return kOk;
}

Status WriteNestedElement(InterpreterContext* ctx, RefTarget* t, int64_t k, KeyId field, int64_t j,
                          bool* done) {
  *done = false;
  const ValueDescriptor d = *DescAt(ctx, 0);
  if ((d.flags != kFlagPlain && d.flags != kFlagTypedBlock) || d.cells > kNestedWriteMostCells ||
      IsSharedValueAt(ctx, 0) || t->offset != 0 || !IsBlockPrivate(ctx, t->block) || k < 0) {
    return kOk;
  }
  RefTarget list = *t;
  if (field != 0) {
    if (!IsContainerOf(TargetDescriptor(ctx, *t), kContStruct)) return kOk;
    list.offset = FindFieldRecord(ctx, *t, field);
    if (list.offset <= 0 || !ElementHoldsValueInline(ctx, list.block, TargetRecord(ctx, list))) {
      return kOk;
    }
    const Status status = PutListElement(ctx, &list, k, d, done);
    t->block = list.block;
    return status;
  }
  ContainerIndexSize s;
  if (!IsBraceContainer(ctx, *t, &s) || k > s.numel) return kOk;
  if (k == s.numel) return j == 0 && GrowsAtItsEnd(s) ? AppendListOfOne(ctx, t, d, done) : kOk;
  list.offset = ElementRecordOffset(ctx, *t, s, k);
  if (!ElementHoldsValueInline(ctx, list.block, TargetRecord(ctx, list))) return kOk;
  const Status status = PutListElement(ctx, &list, j, d, done);
  t->block = list.block;
  return status;
}

namespace {

// The blocks the boxes of the record at t name, which it gives up when it
// is written over (none in a block that holds no box).
Status BoxTargetsOfTarget(InterpreterContext* ctx, RefTarget* t, std::vector<int32_t>* targets) {
  if (!BlockHoldsBoxes(ctx, t->block)) return kOk;
  // Only the writer's own block gives up boxes: a shared one keeps them
  // for its other holders, and the copy holds its own.
  const Status status = MakeTargetWritable(ctx, t);
  if (status != 0) return status;
  ForEachBoxOfRecord(ctx, ValuePlace{t->block, t->offset},
                     [&](const double* box) { targets->push_back(BoxTarget(box)); });
  return kOk;
}

void DropBoxTargets(InterpreterContext* ctx, const std::vector<int32_t>& targets) {
  for (const int32_t target : targets) DropHolder(ctx, target);
}

// Whether the value at position, of descriptor d, is stored into the
// record at t as a box: a list, cell array, structure or structure array
// of at least BoxMinCells() cells stored into an element or a field.
bool StoresAsBox(const RefTarget& t, const ValueDescriptor& d) {
  return t.offset > 0 && t.view < 0 && d.flags == kFlagContainer && d.aux >= kContList &&
         d.aux <= kContStructArray && d.cells >= BoxMinCells();
}

// The records of the shared value at position, copied as they lie into the
// record at offset of block: the boxes among them are holders of what they
// name too.
void AddHoldersOfCopiedBoxes(InterpreterContext* ctx, int position, int32_t block, int32_t offset,
                             int32_t cells) {
  if (!BlockHoldsBoxes(ctx, SharedValuePlace(DataAt(ctx, position)).block)) return;
  AddBoxHoldersWithin(ctx, block, int64_t{block} + offset + kElementHeaderCells, cells);
}

// The block a box of the value at position names: the shared value's own
// when it names a whole value block (one more holder of it), else a new
// block holding a copy of the value. -1 when there is no room for one (the
// value is stored inline then).
int32_t BoxBlockOfValue(InterpreterContext* ctx, int position, bool inPlace,
                        const ValueDescriptor& d) {
  if (inPlace) {
    const ValuePlace place = SharedValuePlace(DataAt(ctx, position));
    if (place.offset == 0 && !IsViewBlock(ctx, place.block) &&
        !IsGlobalLinkBlock(ctx, place.block)) {
      AddHolder(ctx, place.block);
      return place.block;
    }
  }
  int32_t block = -1;
  if (AllocVarBlock(ctx, d.cells + kElementHeaderCells, true, &block) != 0) return -1;
  WriteRecordHeader(ctx->heapBase + block, d.flags, d.cells, d.aux, 0);
  const double* from = inPlace ? ValueDataAt(ctx, position) : DataAt(ctx, position);
  std::memcpy(ctx->heapBase + block + kElementHeaderCells, from, static_cast<size_t>(d.cells) * 8);
  if (inPlace) AddHoldersOfCopiedBoxes(ctx, position, block, 0, d.cells);
  return block;
}

// Stores the value at position into the record at t as a box naming
// `box`, which the box then holds.
Status StoreBox(InterpreterContext* ctx, RefTarget* t, int32_t box, const ValueDescriptor& d) {
  const Status status = ResizeElementRecord(ctx, t, kBoxCells);
  if (status != 0) {
    DropHolder(ctx, box);
    return status;
  }
  double* rec = TargetRecord(ctx, *t);
  const KeyId key = ReadRecordHeader(rec).key;
  WriteRecordHeader(rec, kFlagBoxed, kBoxCells, d.aux, key);
  const int32_t words[2] = {box, 0};
  std::memcpy(rec + kElementHeaderCells, words, sizeof words);
  DropElementIndexesWithin(ctx, t->block, t->offset, kBoxCells);
  MarkBlockHoldingBoxes(ctx, t->block);
  return kOk;
}

// A read through a view that enters a box: the variable's slot takes a
// block of its own holding the record the view names, as a write would
// make it, and e (the box's record) is then a record of that block.
Status OwnViewedValue(InterpreterContext* ctx, RefTarget* e) {
  const int32_t from = HolderPlace(ctx, *e->holder).offset;
  const Status status = WritableCells(ctx, e->holder, nullptr);
  if (status != 0) return status;
  e->block = *e->holder;
  e->offset -= from;
  ctx->slotReferencesAbsent = 0;  // the reading reference becomes a slot reference
  return kOk;
}

// Lays the value of the box at offset `record` of t's block back into the
// record, which then holds it as any element does: a reference never
// crosses a box, so one that goes into a boxed element unboxes it first
// (for a read, in a block of the variable's own, as a write would make it).
// The record may move meanwhile (gaps opened in its container): *record
// follows it.
Status UnboxElement(InterpreterContext* ctx, RefTarget* t, int32_t* record) {
  RefTarget e = *t;
  e.offset = *record;
  const int32_t target = BoxTarget(TargetRecord(ctx, e));
  if (HeapBlockLength(ctx, target) < kElementHeaderCells) return kErrIllegal;
  const ElementHeader v = ReadRecordHeader(ctx->heapBase + target);
  if (v.cells < 0 || int64_t{v.cells} + kElementHeaderCells > HeapBlockLength(ctx, target)) {
    return kErrIllegal;
  }
  // Where the record a view names lies in its block: at 0 in the slot's own.
  const int32_t viewed = t->view >= 0 ? HolderPlace(ctx, t->view).offset : 0;
  e.write = true;  // the unboxing is a write whatever the reference does
  e.view = -1;
  Status status = t->view >= 0 ? OwnViewedValue(ctx, &e) : MakeTargetWritable(ctx, &e);
  if (status != 0) return status;
  // The copy may have moved the element's box: the one the block holds now.
  const int32_t held = BoxTarget(TargetRecord(ctx, e));
  status = ResizeElementRecord(ctx, &e, v.cells);
  if (status != 0) return status;
  double* rec = TargetRecord(ctx, e);
  WriteRecordHeader(rec, v.flags, v.cells, v.aux, ReadRecordHeader(rec).key);
  std::memcpy(rec + kElementHeaderCells, ctx->heapBase + held + kElementHeaderCells,
              static_cast<size_t>(v.cells) * 8);
  DropElementIndexesWithin(ctx, e.block, e.offset, v.cells);
  if (BlockHoldsBoxes(ctx, held)) {
    AddBoxHoldersWithin(ctx, e.block, int64_t{e.block} + e.offset + kElementHeaderCells, v.cells);
  }
  DropHolder(ctx, held);
  t->block = e.block;
  t->offset -= viewed;
  t->view = -1;
  *record = e.offset;
  return kOk;
}

}  // namespace

Status StoreValueInTarget(InterpreterContext* ctx, RefTarget* t, int position) {
  // A shared value of another block is copied once, from where it lies (a
  // call's result stored into an element); one of the target's own block
  // becomes a copy on the stack first, the resize moving what it names.
  const bool inPlace = ctx->sharedOnStacks != 0 && IsSharedValueAt(ctx, position) &&
                       SharedValuePlace(DataAt(ctx, position)).block != t->block;
  Status status = inPlace ? kOk : MaterializeValueAt(ctx, position);
  if (status != 0) return status;
  const ValueDescriptor d = inPlace ? ValueDescriptorAt(ctx, position) : *DescAt(ctx, position);
  // What the record held goes once the value is stored.
  std::vector<int32_t> released;
  status = BoxTargetsOfTarget(ctx, t, &released);
  if (status != 0) return status;
  if (StoresAsBox(*t, d)) {
    const int32_t box = BoxBlockOfValue(ctx, position, inPlace, d);
    if (box >= 0) {
      status = StoreBox(ctx, t, box, d);
      if (status == 0) DropBoxTargets(ctx, released);
      return status;
    }
  }
  status = ResizeElementRecord(ctx, t, d.cells);
  if (status != 0) return status;
  DropBoxTargets(ctx, released);
  double* rec = TargetRecord(ctx, *t);
  const KeyId key = ReadRecordHeader(rec).key;
  WriteRecordHeader(rec, d.flags, d.cells, d.aux, key);
  DropElementIndexesWithin(ctx, t->block, t->offset, d.cells);
  const double* from = inPlace ? ValueDataAt(ctx, position) : DataAt(ctx, position);
  status = CopyCellsPolled(ctx, rec + kElementHeaderCells, from, d.cells);
  if (status != 0) {
    // Stopped midway (untrusted code's budget): the target holds [], never
    // a part of the value.
    (void)StoreEmptyValue(ctx, t, kFlagPlain, 0);  // shrinks the record: it cannot fail
    return status;
  }
  if (inPlace) AddHoldersOfCopiedBoxes(ctx, position, t->block, t->offset, d.cells);
  return kOk;
}

Status StoreEmptyValue(InterpreterContext* ctx, RefTarget* t, int32_t flags, int32_t aux) {
  std::vector<int32_t> released;
  Status status = BoxTargetsOfTarget(ctx, t, &released);
  if (status != 0) return status;
  status = ResizeElementRecord(ctx, t, 0);
  if (status != 0) return status;
  DropBoxTargets(ctx, released);
  double* rec = TargetRecord(ctx, *t);
  WriteRecordHeader(rec, flags, 0, aux, ReadRecordHeader(rec).key);
  return kOk;
}

Status AppendEmptyField(InterpreterContext* ctx, RefTarget* t, KeyId key, int32_t* fieldOffset) {
  const int32_t cells = TargetDescriptor(ctx, *t).cells;
  const Status status = ResizeElementRecord(ctx, t, cells + kElementHeaderCells);
  if (status != 0) return status;
  WriteRecordHeader(TargetRecord(ctx, *t) + kElementHeaderCells + cells, kFlagPlain, 0, 0, key);
  if (fieldOffset) *fieldOffset = t->offset + kElementHeaderCells + cells;
  return kOk;
}

namespace {

// Pushes the structure array of d whose data are `data` (of size s) with
// the field key added, empty, to every structure.
Status PushStructuresWithField(InterpreterContext* ctx, const ValueDescriptor& d,
                               const double* data, const ContainerIndexSize& s, KeyId key) {
  const int32_t m = s.ndims + 1;
  const int32_t dimensionLength = kElementHeaderCells + DimensionRecordCells(m);
  const int64_t fieldCells = d.cells - (s.first - data);
  const int64_t total = dimensionLength + fieldCells + int64_t{s.numel} * kElementHeaderCells;
  if (total > INT32_MAX || FreeDataCells(ctx) < total) return kErrDataOverflow;
  if (FreeDescriptorInts(ctx) < kDescWords) return kErrStackOverflow;
  double* out = DataTopPtr(ctx);
  int32_t values[kMaxDims + 1];
  for (int32_t j = 0; j < s.ndims; ++j) values[j] = s.dims[j];
  values[s.ndims] = s.fields + 1;
  WriteDimensionRecord(out, m, values);
  double* at = out + dimensionLength;
  const double* from = s.first;
  for (int32_t e = 0; e < s.numel; ++e) {
    const int64_t run = SkipRecords(from, 0, s.fields);
    std::memcpy(at, from, static_cast<size_t>(run) * 8);
    at += run;
    from += run;
    WriteRecordHeader(at, kFlagPlain, 0, 0, key);
    at += kElementHeaderCells;
  }
  int32_t* desc = ctx->descBase + ctx->descTop;
  desc[0] = kFlagContainer;
  desc[1] = static_cast<int32_t>(total);
  desc[2] = kContStructArray;
  ctx->descTop += kDescWords;
  ctx->dataTop += static_cast<int32_t>(total);
  return kOk;
}

// Rewrites the container at t as build makes it from a copy of its value
// laid flat (build(d, data) pushes the new value): for a block that holds
// boxes, whose records a rewrite never copies as they lie.
template <typename Build>
Status RewriteFromFlatCopy(InterpreterContext* ctx, RefTarget* t, Build&& build) {
  Status status = PushTargetValue(ctx, *t);
  if (status != 0) return status;
  status = build(*DescAt(ctx, 0), DataAt(ctx, 0));  // the copy, on top
  if (status == 0) {
    status = StoreValueInTarget(ctx, t, 0);
    PopValues(ctx, 1);
  }
  PopValues(ctx, 1);
  return status;
}

}  // namespace

Status AddFieldToEveryStructure(InterpreterContext* ctx, RefTarget* t, KeyId key) {
  CloseRoomFollowing(ctx, t->block, &t->offset);  // every structure is rewritten
  const ValueDescriptor d = TargetDescriptor(ctx, *t);
  if (IsContainerOf(d, kContStruct)) return AppendEmptyField(ctx, t, key, nullptr);
  if (BlockHoldsBoxes(ctx, t->block)) {
    return RewriteFromFlatCopy(ctx, t, [&](const ValueDescriptor& flat, double* data) -> Status {
      ContainerIndexSize s;
      if (ReadContainerIndexSize(flat, data, &s) != 0 || s.kind != kContStructArray) {
        return kErrWrongType;
      }
      return PushStructuresWithField(ctx, flat, data, s, key);
    });
  }
  ContainerIndexSize s;
  Status status = TargetContainerSize(ctx, *t, &s);
  if (status != 0 || s.kind != kContStructArray) return kErrWrongType;
  status = PushStructuresWithField(ctx, d, TargetRecord(ctx, *t) + kElementHeaderCells, s, key);
  if (status != 0) return status;
  status = StoreValueInTarget(ctx, t, 0);
  PopValues(ctx, 1);
  return status;
}

Status BuildGrownContainer(InterpreterContext* ctx, const ValueDescriptor& d, const double* data,
                           int32_t ndims, const int32_t* dims) {
  ContainerIndexSize s;
  Status status = ReadContainerIndexSize(d, const_cast<double*>(data), &s);
  if (status != 0) return status;
  if (ndims < 2 || ndims > kMaxDims) return kErrBadDim;
  const bool structs = s.kind == kContStruct || s.kind == kContStructArray;
  // New structures take the field names of the first one; without one
  // there is nothing to name their fields after.
  const int32_t per = structs ? (s.numel > 0 ? s.fields : 0) : 1;
  int32_t nd = ndims > s.ndims ? ndims : s.ndims;
  int32_t newDims[kMaxDims + 1];  // and the field count of the dimension record
  int64_t newNumel = 1;
  for (int32_t j = 0; j < nd; ++j) {
    newDims[j] = j < ndims ? dims[j] : 1;
    if (newDims[j] < 0) return kErrBadSize;
    newNumel *= newDims[j];
    if (newNumel > kMaxIntegerElements) return kErrObjTooLarge;
  }
  while (nd > 2 && newDims[nd - 1] == 1) --nd;
  // Work space: start and length of every old element.
  void* block = nullptr;
  status = AllocTypedBlock(ctx, int64_t{s.numel} * 8, kBlockRawBytes, &block);
  if (status != 0) return status;
  int32_t* runs = static_cast<int32_t*>(block);
  int32_t at = static_cast<int32_t>(s.first - data);
  for (int32_t e = 0; e < s.numel; ++e) {
    const int32_t end = SkipRecords(data, at, per);
    runs[2 * e] = at;
    runs[2 * e + 1] = end - at;
    at = end;
  }
  const int32_t emptyCells = structs ? per * kElementHeaderCells : kElementHeaderCells;
  int32_t order[kMaxDims];
  order[0] = 1;
  order[1] = 0;
  for (int32_t j = 2; j < nd; ++j) order[j] = j;
  // Old element of each new element in storage order, -1 for a new one.
  auto forEach = [&](auto&& visit) {
    int32_t c[kMaxDims] = {};
    for (int64_t e = 0; e < newNumel; ++e) {
      bool inside = true;
      for (int32_t j = 0; j < nd; ++j) {
        if (c[j] >= (j < s.ndims ? s.dims[j] : 1)) inside = false;
      }
      visit(inside ? LinearOffsetFromSubscripts(nd, c, s.ndims, s.dims) : -1);
      for (int32_t o = 0; o < nd; ++o) {
        const int32_t j = order[o];
        if (++c[j] < newDims[j]) break;
        c[j] = 0;
      }
    }
  };
  int64_t cells = 0;
  forEach([&](int64_t old) { cells += old >= 0 ? runs[2 * old + 1] : emptyCells; });
  const int32_t m = structs ? nd + 1 : nd;
  const int32_t dimensionLength = kElementHeaderCells + DimensionRecordCells(m);
  const int64_t total = dimensionLength + cells;
  if (total > INT32_MAX || FreeDataCells(ctx) < total) {
    PopValues(ctx, 1);
    return kErrDataOverflow;
  }
  if (FreeDescriptorInts(ctx) < kDescWords) {
    PopValues(ctx, 1);
    return kErrStackOverflow;
  }
  double* out = DataTopPtr(ctx);
  newDims[nd] = per;
  WriteDimensionRecord(out, m, newDims);
  double* to = out + dimensionLength;
  forEach([&](int64_t old) {
    if (old >= 0) {
      std::memcpy(to, data + runs[2 * old], static_cast<size_t>(runs[2 * old + 1]) * 8);
      to += runs[2 * old + 1];
      return;
    }
    if (!structs) {
      WriteRecordHeader(to, kFlagPlain, 0, 0, 0);
      to += kElementHeaderCells;
      return;
    }
    int32_t from = static_cast<int32_t>(s.first - data);
    for (int32_t f = 0; f < per; ++f) {
      const ElementHeader h = ReadRecordHeader(data + from);
      WriteRecordHeader(to, kFlagPlain, 0, 0, h.key);
      to += kElementHeaderCells;
      from += kElementHeaderCells + h.cells;
    }
  });
  int32_t* desc = ctx->descBase + ctx->descTop;
  desc[0] = kFlagContainer;
  desc[1] = static_cast<int32_t>(total);
  desc[2] = structs ? kContStructArray : kContCell;
  ctx->descTop += kDescWords;
  ctx->dataTop += static_cast<int32_t>(total);
  return DropBelowResults(ctx, 1, 1);
}

namespace {

// The size of a cell or structure array grown to ndims x dims, trailing
// dimensions of 1 dropped; false when it has other dimensions than s.
bool GrownSizeOf(const ContainerIndexSize& s, int32_t ndims, const int32_t* dims, int32_t* newDims,
                 int64_t* newNumel) {
  int32_t nd = ndims > s.ndims ? ndims : s.ndims;
  *newNumel = 1;
  for (int32_t j = 0; j < nd; ++j) {
    newDims[j] = j < ndims ? dims[j] : 1;
    if (newDims[j] < 0) return false;
    *newNumel *= newDims[j];
  }
  while (nd > 2 && newDims[nd - 1] == 1) --nd;
  return nd == s.ndims && *newNumel <= kMaxIntegerElements;
}

// Grows the designated cell or structure array where it lies, when its
// elements keep their places in the grown size: the new elements are
// appended as empty records (a new structure's fields named as the first
// one's) and the size record takes the new size. *done is false when the
// container must be rebuilt instead.
Status GrowContainerInPlace(InterpreterContext* ctx, RefTarget* t, int32_t ndims,
                            const int32_t* dims, bool* done) {
  *done = false;
  ContainerIndexSize s;
  Status status = TargetContainerSize(ctx, *t, &s);
  const ValueDescriptor d = TargetDescriptor(ctx, *t);
  const bool structs = d.aux == kContStructArray;
  if (status != 0 || (d.aux != kContCell && !structs) || (structs && s.numel == 0)) return kOk;
  int32_t newDims[kMaxDims];
  int64_t newNumel = 0;
  if (!GrownSizeOf(s, ndims, dims, newDims, &newNumel) ||
      !GrowthKeepsPlaces(s.ndims, s.dims, newDims)) {
    return kOk;
  }
  const int32_t per = structs ? s.fields : 1;
  const int64_t cells = d.cells + (newNumel - s.numel) * per * kElementHeaderCells;
  if (cells > INT32_MAX) return kErrVarOverflow;
  const int64_t firstAt = s.first - (TargetRecord(ctx, *t) + kElementHeaderCells);
  const int32_t oldCells = d.cells;
  status = ResizeElementRecord(ctx, t, static_cast<int32_t>(cells));
  if (status != 0) return status;
  double* data = TargetRecord(ctx, *t) + kElementHeaderCells;
  // The fields of each new structure: named in turn as the first one's.
  int64_t from = firstAt;
  int32_t f = 0;
  for (int64_t at = oldCells; structs && at < cells; at += kElementHeaderCells) {
    const ElementHeader h = ReadRecordHeader(data + from);
    WriteRecordHeader(data + at, kFlagPlain, 0, 0, h.key);
    from += kElementHeaderCells + h.cells;
    if (++f == per) {
      f = 0;
      from = firstAt;
    }
  }
  // The size record: an int32 row of the dimensions (and, for structures,
  // the count of fields).
  int32_t* size = reinterpret_cast<int32_t*>(data + kElementHeaderCells);
  for (int32_t j = 0; j < s.ndims; ++j) size[4 + j] = newDims[j];
  *done = true;
  return kOk;
}

}  // namespace

Status GrowContainerRecord(InterpreterContext* ctx, RefTarget* t, int32_t ndims,
                           const int32_t* dims) {
  CloseRoomFollowing(ctx, t->block, &t->offset);  // its records are read end to end
  bool done = false;
  Status status = GrowContainerInPlace(ctx, t, ndims, dims, &done);
  if (status != 0 || done) return status;
  if (BlockHoldsBoxes(ctx, t->block)) {
    return RewriteFromFlatCopy(ctx, t, [&](const ValueDescriptor& flat, double* data) -> Status {
      return BuildGrownContainer(ctx, flat, data, ndims, dims);
    });
  }
  status = BuildGrownContainer(ctx, TargetDescriptor(ctx, *t),
                               TargetRecord(ctx, *t) + kElementHeaderCells, ndims, dims);
  if (status != 0) return status;
  status = StoreValueInTarget(ctx, t, 0);
  PopValues(ctx, 1);
  return status;
}

// --- moving references -----------------------------------------------------------------------

namespace {

// Moves the reference into the value of the element or field record at
// offset `record` of its block: a boxed one is laid back in its record
// first, a reference staying in its variable's block.
Status EnterElementRecord(InterpreterContext* ctx, RefTarget* t, int32_t record, bool created) {
  if (IsBoxRecord(ctx->heapBase + t->block + record)) {
    const Status status = UnboxElement(ctx, t, &record);
    if (status != 0) return status;
  }
  const ValuePlace value = ElementValuePlace(ctx, ValuePlace{t->block, record});
  t->block = value.block;
  t->offset = value.offset;
  t->created = created;
  return kOk;
}

}  // namespace

Status NavigateToField(InterpreterContext* ctx, RefTarget* t, KeyId key, KeyId classContext,
                       bool* asValue) {
  *asValue = false;
  ValueDescriptor d = TargetDescriptor(ctx, *t);
  if (t->write && t->created && !IsContainerOf(d, kContStruct)) {
    NoteCreation(ctx, t, nullptr);
    const Status status = StoreEmptyValue(ctx, t, kFlagContainer, kContStruct);
    if (status != 0) return status;
    t->created = false;
    d = TargetDescriptor(ctx, *t);
  }
  if (IsContainerOf(d, kContStructArray)) {
    *asValue = true;
    return kOk;
  }
  if (d.flags == kFlagContainer && IsObjectKind(d.aux)) {
    // Fields of an object are reached only by the methods of its class, and
    // of a parent's class in that parent's part.
    if (classContext == 0) return kErrInvalidFieldAccess;
    int32_t offset = 0, cells = 0;
    const Status status = FindClassPart(ctx, d.aux, TargetRecord(ctx, *t) + kElementHeaderCells,
                                        d.cells, classContext, &offset, &cells);
    if (status == kErrUndefField) return kErrInvalidFieldAccess;
    if (status != 0) return status;
    // The part's record starts two cells before its data.
    t->offset += offset;
    d = TargetDescriptor(ctx, *t);
  } else if (!IsContainerOf(d, kContStruct)) {
    return RaiseVariableError(ctx, kErrFieldOfNonStruct, t->variable, key, -1);
  }
  const int32_t found = FindFieldRecord(ctx, *t, key);
  if (found >= 0) {
    return EnterElementRecord(ctx, t, found, false);
  }
  if (!t->write) return RaiseErrorFromTemplate(ctx, kErrUndefField, -1, key, -1, nullptr);
  int32_t offset = 0;
  NoteCreation(ctx, t, nullptr);
  const Status status = AppendEmptyField(ctx, t, key, &offset);
  if (status != 0) return status;
  return EnterElementRecord(ctx, t, offset, true);
}

Status NavigateToElement(InterpreterContext* ctx, RefTarget* t, int32_t n, int32_t colonMask,
                         int32_t k, bool structMode, KeyId key, bool* asValue) {
  *asValue = false;
  if (n > kMaxSubscripts) return kErrBadDim;
  const int32_t mask = colonMask & ((1 << (n > 0 ? n : 0)) - 1);
  ValueDescriptor d = TargetDescriptor(ctx, *t);
  auto accepted = [&](const ValueDescriptor& v) {
    return structMode ? IsContainerOf(v, kContStruct) || IsContainerOf(v, kContStructArray)
                      : IsContainerOf(v, kContList) || IsContainerOf(v, kContCell);
  };
  // Integer scalar subscripts, 0-based.
  int32_t subs[kMaxDims];
  bool scalar = n >= 1 && mask == 0 && k == n;
  for (int32_t j = 0; j < n && scalar; ++j) {
    int32_t v = 0;
    scalar = ReadScalarSubscript(ctx, k - 1 - j, &v);
    subs[j] = v - 1;
  }
  if (!accepted(d)) {
    if (!(t->write && t->created)) {
      return RaiseVariableError(ctx, kErrElementOfNonList, t->variable, 0,
                                scalar ? subs[0] + 1 : -1);
    }
    NoteCreation(ctx, t, nullptr);
    const Status status =
        StoreEmptyValue(ctx, t, kFlagContainer, structMode ? kContStruct : kContList);
    if (status != 0) return status;
    t->created = false;
    d = TargetDescriptor(ctx, *t);
  }
  if (!scalar) {
    *asValue = true;
    return kOk;
  }
  ContainerIndexSize s;
  Status status = TargetContainerSize(ctx, *t, &s);
  if (status != 0) return status;
  if (n >= 2 && n < s.ndims) return RaiseVariableError(ctx, kErrWrongNumInd, t->variable, 0, n);
  bool inside = true;
  if (n == 1) {
    inside = subs[0] < s.numel;
  } else {
    for (int32_t j = 0; j < n; ++j) inside = inside && subs[j] < (j < s.ndims ? s.dims[j] : 1);
  }
  bool created = false;
  if (!inside) {
    if (!t->write) return RaiseVariableError(ctx, kErrIndexOutOfRange, t->variable, 0, -1);
    int32_t nd = 2;
    int32_t dims[kMaxDims];
    if (n == 1) {
      if (!LinearContainerGrowth(s, subs[0] + 1, &nd, dims)) {
        return RaiseVariableError(ctx, kErrIndexOutOfRange, t->variable, 0, subs[0] + 1);
      }
    } else {
      nd = n > s.ndims ? n : s.ndims;
      for (int32_t j = 0; j < nd; ++j) {
        const int32_t old = j < s.ndims ? s.dims[j] : 1;
        dims[j] = j < n && subs[j] + 1 > old ? subs[j] + 1 : old;
      }
    }
    NoteCreation(ctx, t, &s);
    bool rowOfList = s.kind == kContList && dims[0] == 1;
    for (int32_t j = 2; j < nd; ++j) rowOfList = rowOfList && dims[j] == 1;
    if (rowOfList) {
      status = AppendEmptyElements(ctx, t, int64_t{dims[1]} - s.numel);
    } else {
      status = GrowContainerRecord(ctx, t, nd, dims);
    }
    if (status != 0) return status;
    status = TargetContainerSize(ctx, *t, &s);
    if (status != 0) return status;
    created = true;
  }
  const int64_t e = n == 1 ? subs[0] : LinearOffsetFromSubscripts(n, subs, s.ndims, s.dims);
  if (!structMode) {
    return EnterElementRecord(ctx, t, ElementRecordOffset(ctx, *t, s, e), created);
  }
  // Structure mode: field key of structure e.
  const int32_t fields = s.kind == kContStruct ? s.records : s.fields;
  int32_t start = ElementRecordOffset(ctx, *t, s, e * fields);
  int32_t found =
      FindKeyedRecord(BlockStart(ctx, *t), GapViewOf(ctx, t->block), t->offset, start, fields, key);
  if (found < 0) {
    if (!t->write) return RaiseErrorFromTemplate(ctx, kErrUndefField, -1, key, -1, nullptr);
    NoteCreation(ctx, t, &s);
    status = AddFieldToEveryStructure(ctx, t, key);
    if (status != 0) return status;
    status = TargetContainerSize(ctx, *t, &s);
    if (status != 0) return status;
    const int32_t now = s.kind == kContStruct ? s.records : s.fields;
    start = ElementRecordOffset(ctx, *t, s, e * now);
    found =
        FindKeyedRecord(BlockStart(ctx, *t), GapViewOf(ctx, t->block), t->offset, start, now, key);
    if (found < 0) return kErrIllegal;
    created = true;
  }
  return EnterElementRecord(ctx, t, found, created);
}

Status NavigateToElementAt(InterpreterContext* ctx, RefTarget* t, int64_t e) {
  ContainerIndexSize s;
  const Status status = TargetContainerSize(ctx, *t, &s);
  if (status != 0) return status;
  if (e < 0 || e >= s.numel) return kErrIndexOutOfRange;
  return EnterElementRecord(ctx, t, ElementRecordOffset(ctx, *t, s, e), false);
}

// --- opcodes --------------------------------------------------------------------------------

Status getvarfromref(InterpreterContext* ctx) {
  if (!HasStackValues(ctx, 1)) return kOk;  // an index read that left nothing
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (d.flags == kFlagVariableReference) {
    RefTarget t;
    Status status = ReadReference(ctx, 0, &t);
    if (status != 0) return status;
    // A large element is read as a shared value: z = s.f, z = c{k} and an
    // element passed on copy nothing. An element of a value that keeps room
    // is copied instead: a second holder would close the room.
    status = IsShareableValueOf(ctx, ValuePlace{t.block, t.offset}, TargetDescriptor(ctx, t)) &&
                     (t.offset == 0 || !HoldsRoom(ctx, t.block))
                 ? PushSharedValue(ctx, ValuePlace{t.block, t.offset})
                 : PushTargetValue(ctx, t);
    if (status != 0) return status;
    return DropBelowResults(ctx, 1, 1);
  }
  if (d.flags == kFlagTypedBlock && d.aux == kBlockFunctionName) return CallNamedMember(ctx, 0, 1);
  return kOk;
}

namespace {

// The array the reference t designates, as an indexed read reads it: the
// imaginary part where it lies, a matrix's rows laid end to end first.
// False for a value of another kind.
bool ReadRoomArray(InterpreterContext* ctx, RefTarget* t, const ValueDescriptor& d,
                   ArrayLayout* view) {
  if (ReadArrayLayout(d, TargetRecord(ctx, *t) + kElementHeaderCells, view) != 0) return false;
  const ValueRoom* room = t->offset == 0 ? OpenRoomOf(ctx, t->block) : nullptr;
  if (room == nullptr) return true;
  if (room->kind == kRoomImag) {
    if (uint8_t* apart = ImagPartOf(ctx, t->block, 0)) view->im = apart;
    return true;
  }
  CloseRoomOf(ctx, t->block);
  return ReadArrayLayout(d, TargetRecord(ctx, *t) + kElementHeaderCells, view) == 0;
}

// Whether the variable reference at position k names a function value
// that the values above it are the arguments of: they then go on to its
// parameters as they are, shared values included.
bool CallsFunctionValue(InterpreterContext* ctx, int32_t k, int32_t mask) {
  if (mask != 0 || IsSharedValueAt(ctx, k) || DescAt(ctx, k)->flags != kFlagVariableReference) {
    return false;
  }
  RefTarget t;
  if (ReadReference(ctx, k, &t) != 0) return false;
  const ValueDescriptor d = TargetDescriptor(ctx, t);
  return d.flags == kFlagTypedBlock && (d.aux == kBlockInline || d.aux == kBlockFunctionReference);
}

// A cell of two dimensions with one column and more than one row.
bool IsColumnCell(const ValueDescriptor& d, const ContainerIndexSize& s) {
  return IsContainerOf(d, kContCell) && s.ndims == 2 && s.dims[1] == 1 && s.dims[0] > 1;
}

}  // namespace

Status getvarindfromref(InterpreterContext* ctx, int32_t n, int32_t colonMask, int32_t nargout) {
  int32_t k = 0;
  Status status = CheckIndexArguments(ctx, colonMask, n, true, &k);
  if (status != 0) return status;
  const int32_t mask = colonMask & ((1 << n) - 1);
  // Subscripts are read where they lie: a shared one becomes a copy first.
  if (ctx->sharedOnStacks != 0 && !CallsFunctionValue(ctx, k, mask)) {
    status = MaterializeTopValues(ctx, k + 1);
    if (status != 0) return status;
  }
  const ValueDescriptor v = *DescAt(ctx, k);
  if (v.flags != kFlagVariableReference) {
    if (v.flags == kFlagTypedBlock && v.aux == kBlockFunctionName && mask == 0) {
      return CallNamedMember(ctx, k, nargout);
    }
    return extractmat(ctx, n, colonMask, nargout);
  }
  RefTarget t;
  status = ReadReference(ctx, k, &t);
  if (status != 0) return status;
  const ValueDescriptor d = TargetDescriptor(ctx, t);
  ArrayLayout view;
  const bool isArray = ReadRoomArray(ctx, &t, d, &view);
  IndexList index{};
  // The records are copied as they lie: a value holding boxes is read
  // laid flat, by the general path.
  const bool listRead =
      (IsContainerOf(d, kContList) || IsContainerOf(d, kContCell)) && n == 1 &&
      !BlockHoldsBoxes(ctx, t.block) &&
      (mask != 0 || (ReadIndexList(ctx, 0, &index) == 0 && index.kind != IndexList::kMask));
  if (isArray || listRead) {
    status = CheckSingleOutputCount(nargout);
    if (status != 0) return status;
    if (isArray) {
      int32_t badIndex = -1;
      status = ExtractSubarray(ctx, view, n, colonMask, 0, &badIndex);
      if (status == kErrIndexOutOfRange) {
        return RaiseVariableError(ctx, status, t.variable, 0, badIndex);
      }
      if (status == 0) status = DropBelowResults(ctx, 1, k + 1);
    } else {
      ContainerIndexSize s;
      status = TargetContainerSize(ctx, t, &s);
      if (status != 0) return status;
      const double* rec = TargetRecord(ctx, t);
      const int32_t cells = d.cells - static_cast<int32_t>(s.first - (rec + kElementHeaderCells));
      // An index of more than one row shapes the result as a cell, and so
      // does a row of positions in a column cell: a column, as the same
      // cell as a value gives.
      int32_t shape[kMaxDims];
      const int32_t shapeDims = index.ndims;
      for (int32_t j = 0; j < shapeDims; ++j) shape[j] = index.dims[j];
      if (mask == 0 && IsColumnCell(d, s) && shapeDims == 2 && shape[0] == 1 && shape[1] > 1) {
        shape[0] = shape[1];
        shape[1] = 1;
      }
      const bool reshape = mask == 0 && (shapeDims > 2 || shape[0] > 1);
      // A long container's element index spares the walk over its records.
      ElementIndex table;
      const int32_t skip = static_cast<int32_t>(s.first - (rec + kElementHeaderCells));
      const bool indexed = FindElementIndex(ctx, t.block, t.offset, true, &table) &&
                           table.records - s.numel >= 0 &&
                           table.offsets[table.records - s.numel] == skip;
      if (!indexed) CloseRoomWithin(ctx, t.block, &t.offset);  // walked end to end
      status =
          ExtractListElements(ctx, s.first, cells, s.numel, mask != 0,
                              indexed ? table.offsets + (table.records - s.numel) : nullptr, skip);
      if (status == 0 && reshape) status = ReshapeTopContainer(ctx, shapeDims, shape);
      if (status == 0) status = DropBelowResults(ctx, 1, 1);
    }
    if (status != 0) return status;
    if (nargout == 0) PopValues(ctx, 1);
    return kOk;
  }
  if (d.flags == kFlagTypedBlock && (d.aux == kBlockInline || d.aux == kBlockFunctionReference) &&
      mask == 0) {
    // A function value held in the variable is called from where it lies:
    // its captured values are bound without a copy.
    if (IsShareableValue(ctx, d)) {
      status = PushSharedValue(ctx, ValuePlace{t.block, t.offset});
      if (status == 0) {
        BuryTopValue(ctx, k + 1);
        status = DropBelowResults(ctx, k + 1, 1);
      }
    } else {
      status = ReplaceReferenceByCopy(ctx, k);
    }
    if (status != 0) return status;
    return CallIndexedFunctionValue(ctx, k + 1, CurrentScope(ctx), nargout);
  }
  if (d.flags == kFlagContainer && d.aux >= kContList && d.aux <= kContStructArray) {
    status = ReplaceReferenceByCopy(ctx, k);
    if (status != 0) return status;
    return extractmat(ctx, n, colonMask, nargout);
  }
  return RaiseVariableError(ctx, kErrWrongVarType, t.variable, 0, -1);
}

Status setvarfromref(InterpreterContext* ctx) {
  if (!HasStackValues(ctx, 1)) return kErrIllegal;
  const ValueDescriptor top = *DescAt(ctx, 0);
  if (top.flags == kFlagContainer && top.aux == kContValueSequence) return kErrValueSeqAsgn;
  if (top.flags != kFlagVariableReference || !HasStackValues(ctx, 2)) return kErrIllegal;
  RefTarget t;
  Status status = ReadReference(ctx, 0, &t);
  if (status != 0) return status;
  const ValueDescriptor v = *DescAt(ctx, 1);
  if (v.flags == kFlagVoid) {
    PopValues(ctx, 2);
    return kOk;
  }
  if (v.flags == kFlagContainer && v.aux == kContValueSequence) {
    // As for a variable: a sequence of exactly one value assigns it.
    RollValues(ctx, 2, 1);
    int32_t count = 0;
    status = ExplodeTopContainer(ctx, &count);
    if (status != 0) return status;
    if (count != 1) {
      PopValues(ctx, count);
      return kErrFreeListAssignment;
    }
    RollValues(ctx, 2, 1);
  }
  status = StoreValueInTarget(ctx, &t, 1);
  if (status != 0) return status;
  ForgetCreation(ctx, t);
  PopValues(ctx, 2);
  return kOk;
}

}  // namespace kx
