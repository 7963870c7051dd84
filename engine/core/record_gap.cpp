// The gaps values keep inside themselves while they grow: the gap behind an
// element of a container at any depth (made, moved behind the element that
// grows, grown into, laid out again) and the gap between the parts of a
// complex array grown at its end.
#include "engine/core/record_gap.h"

#include <cstring>

#include "engine/core/element_index.h"
#include "engine/core/frames.h"
#include "engine/core/heap.h"
#include "engine/core/ref.h"
#include "engine/core/subscript.h"
#include "engine/core/value.h"
#include "engine/core/value_room.h"

namespace kx {

namespace {

// Containers of fewer data cells, or records with fewer cells behind them,
// move what is behind the record: the move is short.
constexpr int32_t kGapMinContainerCells = 512;
constexpr int32_t kGapMinTailCells = 256;
// Complex arrays whose parts are shorter move the imaginary part at every
// growth: the move is short.
constexpr int64_t kImagGapMinBytes = 2048;

// References on the running stack to records of block in the cells
// [from, to) follow them: they moved by delta.
void NoteStackReferencesMoved(InterpreterContext* ctx, int32_t block, int32_t from, int32_t to,
                              int32_t delta) {
  WalkStack(
      CurrentStack(ctx), [](int32_t) {},
      [&](const int32_t* d, double* data) {
        if (d[0] != kFlagVariableReference || d[1] != kReferenceCells) return;
        auto* words = reinterpret_cast<uint8_t*>(data);
        if (LoadI32(words + 4 * kRefTag) != kRefTagSlot ||
            LoadI32(words + 4 * kRefBlock) != block) {
          return;
        }
        const int32_t offset = LoadI32(words + 4 * kRefOffset);
        if (offset >= from && offset < to) StoreI32(words + 4 * kRefOffset, offset + delta);
      });
}

// The records of block in the cells [from, to) moved by delta, whole and in
// order: the element indexes and the references on the stack follow them.
void NoteMove(InterpreterContext* ctx, int32_t block, int32_t from, int32_t to, int32_t delta) {
  NoteRecordsMoved(ctx, block, from, to, delta);
  NoteStackReferencesMoved(ctx, block, from, to, delta);
}

// The cells of the block's value: its root record, a gap left out.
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

uint8_t* BlockBytes(InterpreterContext* ctx, int32_t block) {
  return reinterpret_cast<uint8_t*>(ctx->heapBase + block);
}

// Grows block for `need` cells, its value kept, *holder and *block naming
// the block it moved to. False when the heap has no room: no shortage then.
bool GrowForGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int64_t need) {
  if (need > kHeapLengthMask) return false;
  if (need <= HeapBlockLength(ctx, *block)) return true;
  int32_t grown = *block;
  const Status shortArea = ctx->shortArea;
  const int32_t shortAreaNeed = ctx->shortAreaNeed;
  if (GrowVarBlock(ctx, &grown, ValueCells(ctx, *block), static_cast<int32_t>(need)) != 0) {
    ctx->shortArea = shortArea;
    ctx->shortAreaNeed = shortAreaNeed;
    return false;
  }
  *holder = grown;
  *block = grown;
  return true;
}

// --- the gap behind an element -------------------------------------------------------------

// The offsets that follow the records they name while a gap moves or
// closes: the containers around a resized record and the record itself.
struct Followers {
  int32_t* enclosing;
  int32_t depth;
  int32_t* offset;

  // The records at or behind `from` moved by delta.
  void Move(int32_t from, int32_t delta) const {
    for (int32_t k = 0; k < depth; ++k) {
      if (enclosing[k] >= from) enclosing[k] += delta;
    }
    if (*offset >= from) *offset += delta;
  }
};

// Closes the block's room, the followers following their records.
void CloseFollowing(InterpreterContext* ctx, ValueRoom* r, const Followers& f) {
  if (r->kind == kRoomElements) f.Move(r->at + r->cells, -r->cells);
  CloseRoomOf(ctx, r->block);
}

// The depth (in enclosing) of the container a gap for the record goes in:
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

// Whether the record at `element` is one of the records of the container at
// `owner`, found through the container's index.
bool IsRecordOf(InterpreterContext* ctx, int32_t block, int32_t owner, int32_t element) {
  ElementIndex index;
  if (!FindElementIndex(ctx, block, owner, true, &index)) return false;
  const int32_t relative = element - owner - kElementHeaderCells;
  const int32_t k = RecordAtOrBefore(index, relative);
  return k >= 0 && index.offsets[k] == relative;
}

// Whether a gap pays for the record that ends at `end`: many cells of the
// value lie behind it, or the open gap r lies right behind its element.
bool GapPays(InterpreterContext* ctx, int32_t block, const ValueRoom* r, int32_t end,
             int32_t elementEnd) {
  const int32_t gap = r != nullptr ? r->cells : 0;
  int64_t behind = int64_t{ValueCells(ctx, block)} + gap - end;
  if (r != nullptr && r->at >= end) behind -= gap;
  return behind >= kGapMinTailCells || (r != nullptr && r->at == elementEnd);
}

// Moves the open gap r to start at the end of the element at f's
// enclosing[j] (or *f.offset), the element and the records in it following.
void MoveGapBehind(InterpreterContext* ctx, ValueRoom* r, int32_t element, const Followers& f) {
  double* base = ctx->heapBase + r->block;
  const int32_t at = r->at, gap = r->cells;
  const int32_t end = RecordEnd(ctx, r->block, element);
  if (at == end) return;
  if (element >= at + gap) {
    // The element lies behind the gap: it and those between come down.
    std::memmove(base + at, base + at + gap, static_cast<size_t>(end - at - gap) * 8);
    NoteMove(ctx, r->block, at + gap, end, -gap);
    f.Move(at + gap, -gap);
    r->at = end - gap;
  } else {
    // The records between the element and the gap go up.
    std::memmove(base + end + gap, base + end, static_cast<size_t>(at - end) * 8);
    NoteMove(ctx, r->block, end, at, gap);
    r->at = end;
  }
}

// Opens a gap of at least `least` cells in the container at `owner`, behind
// its record ending at `end`, the block grown for it when it must (*holder
// and *block then naming the new one). Null when the heap has no room.
ValueRoom* OpenGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int32_t owner,
                   int32_t end, int32_t least) {
  const int32_t used = ValueCells(ctx, *block);
  const int64_t cells = int64_t{least} + used / 2;
  // No room for a gap is no shortage: the record changes the usual way.
  if (!GrowForGap(ctx, holder, block, int64_t{used} + cells)) return nullptr;
  double* base = ctx->heapBase + *block;
  std::memmove(base + end + cells, base + end, static_cast<size_t>(used - end) * 8);
  NoteMove(ctx, *block, end, used, static_cast<int32_t>(cells));
  ValueRoom* r = OpenRoomSlot(ctx, *block, kRoomElements);
  r->owner = owner;
  r->at = end;
  r->cells = static_cast<int32_t>(cells);
  return r;
}

// The gap r lies right behind the element at `element`; the record at
// *f.offset inside it (or the element itself) changes from oldCells by
// delta: the records between the two ends move, the record and every
// container around it take the new count, and the gap gives or takes the
// cells.
void ResizeBeforeGap(InterpreterContext* ctx, ValueRoom* r, int32_t element, const Followers& f,
                     int32_t oldCells, int32_t delta) {
  const int32_t block = r->block;
  double* base = ctx->heapBase + block;
  const int32_t offset = *f.offset;
  const int32_t end = offset + kElementHeaderCells + oldCells;
  const int32_t elementEnd = RecordEnd(ctx, block, element);
  if (elementEnd > end) {
    std::memmove(base + end + delta, base + end, static_cast<size_t>(elementEnd - end) * 8);
    NoteStackReferencesMoved(ctx, block, end, elementEnd, delta);
  }
  if (delta > 0) std::memset(base + end, 0, static_cast<size_t>(delta) * 8);
  NoteRecordResizedInGap(ctx, block, offset, oldCells, delta, r->owner, elementEnd);
  AddCells(base + offset, delta);
  for (int32_t k = 0; k < f.depth; ++k) AddCells(base + f.enclosing[k], delta);
  r->at += delta;
  r->cells -= delta;
  NoteRoomWrite(ctx, r);
  if (r->cells == 0) ReleaseRoomSlot(ctx, r);  // used up: the value lies end to end
}

// --- the gap between a complex array's parts ------------------------------------------------

// Whether the open gap r of the complex array of block has room for
// g.numel elements in both parts.
bool ImagGapHolds(InterpreterContext* ctx, const ValueRoom& r, const ComplexGrowth& g) {
  const int64_t length = HeapBlockLength(ctx, r.block);
  const int64_t realRoom = (int64_t{r.at} - g.dataAt) * 8 / g.elementBytes;
  const int64_t imagRoom = (length - r.at) * 8 / g.elementBytes;
  return g.numel <= realRoom && g.numel <= imagRoom;
}

// Opens the gap of the complex array of block (laid out end to end): the
// block grows for twice the new elements in each part, and the imaginary
// part moves to the middle of the room behind the real part.
ValueRoom* OpenImagGap(InterpreterContext* ctx, int32_t* holder, int32_t* block,
                       const ComplexGrowth& g) {
  const int64_t partCells = (2 * g.numel * g.elementBytes + 7) / 8;
  if (!GrowForGap(ctx, holder, block, g.dataAt + 2 * partCells)) return nullptr;
  const int32_t length = HeapBlockLength(ctx, *block);
  const int32_t at = g.dataAt + (length - g.dataAt) / 2;
  uint8_t* base = BlockBytes(ctx, *block);
  const int64_t part = g.oldNumel * g.elementBytes;
  std::memmove(base + int64_t{at} * 8, base + int64_t{g.dataAt} * 8 + part,
               static_cast<size_t>(part));
  ValueRoom* r = OpenRoomSlot(ctx, *block, kRoomImag);
  r->at = at;
  return r;
}

}  // namespace

void CloseElementGap(InterpreterContext* ctx, ValueRoom* r) {
  const int32_t block = r->block, at = r->at, gap = r->cells;
  const int32_t used = ValueCells(ctx, block);
  double* base = ctx->heapBase + block;
  std::memmove(base + at, base + at + gap, static_cast<size_t>(used - at) * 8);
  NoteMove(ctx, block, at + gap, used + gap, -gap);
}

void CloseImagGap(InterpreterContext* ctx, ValueRoom* r) {
  double* base = ctx->heapBase + r->block;
  const ElementHeader h = ReadRecordHeader(base);
  ArrayLayout v;
  if (ReadArrayLayout(ValueDescriptor{h.flags, h.cells, h.aux}, base + kElementHeaderCells, &v) !=
          0 ||
      v.im == nullptr) {
    return;  // the value was replaced whole: nothing lies apart
  }
  std::memmove(v.im, BlockBytes(ctx, r->block) + int64_t{r->at} * 8,
               static_cast<size_t>(v.numel * v.elementBytes));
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
  const int32_t end = *offset + kElementHeaderCells + oldCells;
  if (!IsRecordOf(ctx, *block, owner, *element) ||
      !GapPays(ctx, *block, r, end, RecordEnd(ctx, *block, *element))) {
    if (r != nullptr) CloseFollowing(ctx, r, f);
    return kOk;
  }
  if (r == nullptr && SkipsRoom(ctx, *block)) return kOk;
  if (r != nullptr) {
    MoveGapBehind(ctx, r, *element, f);
    if (r->cells < delta) {
      CloseFollowing(ctx, r, f);  // too small: a larger one opens
      r = nullptr;
    }
  }
  if (r == nullptr) {
    const int32_t elementEnd = RecordEnd(ctx, *block, *element);
    if (delta < 0) {
      // A record that shrinks leaves its cells as the gap.
      r = OpenRoomSlot(ctx, *block, kRoomElements);
      r->owner = owner;
      r->at = elementEnd;
    } else {
      r = OpenGap(ctx, holder, block, owner, elementEnd, delta);
      if (r == nullptr) return kOk;
    }
  }
  // The record's own indexes describe what it held; its containers' hold.
  ResizeBeforeGap(ctx, r, *element, f, oldCells, delta);
  *done = true;
  return kOk;
}

Status GrowComplexInGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int32_t offset,
                        const ComplexGrowth& g, bool* done) {
  *done = false;
  ValueRoom* r = OpenRoomOf(ctx, *block);
  if (r == nullptr || r->kind != kRoomImag || offset != 0 || !ImagGapHolds(ctx, *r, g)) {
    if (r != nullptr && r->kind == kRoomImag) {
      CloseImagGap(ctx, r);  // used up: a larger one opens
      ReleaseRoomSlot(ctx, r);
    } else if (r != nullptr) {
      CloseRoomOf(ctx, *block);
    }
    if (offset != 0 || !MayHoldRoom(ctx, holder, *block) ||
        g.numel * g.elementBytes < kImagGapMinBytes || SkipsRoom(ctx, *block)) {
      return kOk;
    }
    r = OpenImagGap(ctx, holder, block, g);
    if (r == nullptr) return kOk;
  }
  uint8_t* real = BlockBytes(ctx, *block) + int64_t{g.dataAt} * 8;
  uint8_t* imag = BlockBytes(ctx, *block) + int64_t{r->at} * 8;
  const int64_t kept = g.oldNumel * g.elementBytes;
  const auto added = static_cast<size_t>((g.numel - g.oldNumel) * g.elementBytes);
  std::memset(real + kept, 0, added);
  std::memset(imag + kept, 0, added);
  ElementHeader h = ReadRecordHeader(ctx->heapBase + *block);
  h.cells = g.cells;
  WriteRecordHeader(ctx->heapBase + *block, h);
  NoteRoomWrite(ctx, r);
  *done = true;
  return kOk;
}

uint8_t* ImagPartOf(InterpreterContext* ctx, int32_t block, int32_t offset) {
  if (offset != 0) return nullptr;
  const ValueRoom* r = OpenRoomOf(ctx, block);
  if (r == nullptr || r->kind != kRoomImag) return nullptr;
  return BlockBytes(ctx, block) + int64_t{r->at} * 8;
}

}  // namespace kx
