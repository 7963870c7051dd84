// Display-list records and the display-list heap: markers, packed styles,
// block search, reservation of the open block, commit, free, compaction,
// resize and move.
//
// Sizes and owners are doubles in the block; they are read through the
// checked conversion and a size that is not a whole number, is zero or runs
// past the area ends a walk. Never keeps an address across a call: results
// are positions.
#include "lib/figure_records/display_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/builtin_api.h"

namespace kx {

namespace {

// Size double of the block at area index k; 0 when it is not a usable size
// for an area of length L (the walk then stops).
int32_t BlockSizeAt(const double* heap, int32_t k, int32_t length) {
  // heap[0] is the header, so the block at area index k has its size in heap[k + 1], its owner in
  // heap[k + 2] and its contents from heap[k + 3]. A positive size marks a block in use, a
  // negative one a free block.
  int32_t s = 0;
  // INT32_MIN is refused because its absolute value does not fit an int32.
  if (!DoubleToInt32Exact(heap[k + 1], &s) || s == 0 || s == INT32_MIN) return 0;
  // This keeps every walk inside the area: at k = 90 in an area of 100, a size of 20 or -20 is
  // refused.
  if (std::abs(s) > length - k) return 0;
  return s;
}

void SetBlockSize(double* heap, int32_t k, int32_t s) { heap[k + 1] = static_cast<double>(s); }

bool OwnerIs(const double* heap, int32_t k, int32_t owner) {
  int32_t v = 0;
  return DoubleToInt32Exact(heap[k + 2], &v) && v == owner;
}

void SetCompacted(double* heap, bool compacted) {
  // The flag is byte 4 of the header double, beside the 32-bit length at its start.
  reinterpret_cast<uint8_t*>(heap)[4] = compacted ? 1 : 0;
}

void SetHeapLength(double* heap, int32_t length) { StoreI32(heap, length); }

// Area index of the first used block owned by `owner`, -1 when none.
int32_t FindBlockOf(const double* heap, int32_t owner) {
  const int32_t length = HeapLength(heap);
  for (int32_t k = 0; k < length;) {
    const int32_t s = BlockSizeAt(heap, k, length);
    if (s == 0) break;
    // Free blocks have negative sizes and fail the first test, so an owner left behind in a freed
    // block is not matched.
    if (s >= kBlockHeadDoubles && OwnerIs(heap, k, owner)) return k;
    k += std::abs(s);
  }
  return -1;
}

// The largest free block after merging neighbouring free blocks: area
// index (-1 none), its size and the total free size.
struct FreeSearch {
  int32_t best = -1;
  int32_t bestSize = 0;
  int32_t total = 0;
};

FreeSearch SearchFreeBlocks(double* heap) {
  FreeSearch r;
  const int32_t length = HeapLength(heap);
  for (int32_t k = 0; k < length;) {
    int32_t s = BlockSizeAt(heap, k, length);
    if (s == 0) break;
    if (s > 0) {
      k += s;
      continue;
    }
    // Free: absorb the free blocks that follow it.
    int32_t size = -s;
    // Sizes -10, -20 and 5 become -30 and 5. The old size of the absorbed block stays in memory,
    // but a walk now steps over it. Since the search writes these merged sizes, it needs a
    // writable heap.
    for (int32_t j = k + size; j < length;) {
      const int32_t next = BlockSizeAt(heap, j, length);
      if (next >= 0) break;
      size += -next;
      j += -next;
    }
    SetBlockSize(heap, k, -size);
    r.total += size;
    // The strict comparison keeps the first of several equally large blocks.
    if (size > r.bestSize) {
      r.best = k;
      r.bestSize = size;
    }
    k += size;
  }
  return r;
}

// Marks the free block at k as the open block.
void ReserveBlock(double* heap, int32_t k) {
  // The positive size takes the block out of the free ones, and the special owner lets
  // FindOpenDisplayListBlock find it until the commit names the window.
  const int32_t s = std::abs(BlockSizeAt(heap, k, HeapLength(heap)));
  SetBlockSize(heap, k, s);
  heap[k + 2] = static_cast<double>(kOpenBlockOwner);
}

void FreeBlockAt(double* heap, int32_t k) {
  const int32_t s = BlockSizeAt(heap, k, HeapLength(heap));
  // Freeing flips the sign and leaves the contents alone; neighbouring free blocks are joined
  // later by SearchFreeBlocks. A block that is already free stays as it is.
  if (s > 0) SetBlockSize(heap, k, -s);
  // A new hole may have appeared, so FindLargestFreeBlock may consider compaction again.
  SetCompacted(heap, false);
}

}  // namespace

namespace {

// A count stored in a payload double, saturated (NaN reads 0).
int64_t PayloadCount(const double* payload, int64_t length, int64_t index) {
  return index < length ? DoubleToInt32Saturate(payload[index]) : 0;
}

// The longest root-locus branch of a record: its points.
int64_t LongestBranch(const double* p, int64_t length) {
  int64_t longest = 0;
  // Each branch is a count m followed by 2m doubles, so after a count of 3 the next count lies 7
  // doubles further on.
  for (int64_t at = kBranchesFirst; at < length;) {
    if (!(p[at] >= 0)) break;  // a negative or NaN count ends the branches
    const int64_t m = DoubleToInt32Saturate(p[at]);
    // A count that claims more points than the payload can hold ends the walk, and the longest
    // branch so far stands.
    if (m > (length - at - 1) / 2) break;
    longest = std::max(longest, m);
    at += 1 + 2 * m;
  }
  return longest;
}

int64_t PseudocolorDrawingDoubles(const double* p, int64_t length) {
  const int32_t mode = static_cast<int32_t>(PayloadCount(p, length, kPcolorMode));
  const int64_t a = PayloadCount(p, length, kPcolorRows);
  const int64_t b = PayloadCount(p, length, kPcolorColumns);
  // Bounding both counts by the payload length keeps a damaged record from asking for a huge
  // drawing.
  if (a < 1 || b < 1 || a > length || b > length) return 0;
  return GridDrawingDoubles(PcolorXNodes(mode, a, b), PcolorYNodes(mode, a, b), std::max(a, b));
}

}  // namespace

int64_t RecordDrawingDoubles(const double* list, int64_t at, int64_t end) {
  // A record that does not fit between at and end, header and payload, needs 0 doubles, as do the
  // record codes not listed below.
  if (list == nullptr || at < 0 || end - at < kRecordHeaderDoubles) return 0;
  const int64_t length = DoubleToInt32Saturate(list[at + kRecordPayloadLength]);
  if (length < 0 || length > end - at - kRecordHeaderDoubles) return 0;
  const double* p = list + at + kRecordHeaderDoubles;
  // The stored count is capped at the payload length, so a damaged count cannot inflate the
  // result.
  const int64_t points = std::min(PayloadCount(p, length, kPointRunCount), length);
  switch (DoubleToInt32Saturate(list[at + kRecordCode])) {
    case kDlLine2D:
    case kDlNyquistCurve:
    case kDlArea:
    case kDlLine3D: return points > 0 ? PointRunDrawingDoubles(points) : 0;
    case kDlCircle:
    case kDlEllipse: {
      const int64_t n = std::min(PayloadCount(p, length, kCircleCount), length);
      return n > 0 ? CircleDrawingDoubles(n) : 0;
    }
    case kDlRootLocusBranch: return BranchDrawingDoubles(LongestBranch(p, length));
    case kDlPseudocolor: return PseudocolorDrawingDoubles(p, length);
    default: return 0;
  }
}

bool AppendSubplotMarker(int32_t* used, double* list, int32_t subplot) {
  // The caller must have kSubplotMarkerDoubles free at this place; *used then moves on to the next
  // record.
  double* r = list + *used;
  r[kRecordCode] = kDlSubplotMarker;
  r[kRecordFirstId] = -1;
  r[kRecordSecondId] = -1;
  r[kRecordPayloadLength] = 1;
  r[kRecordHeaderDoubles] = subplot;
  *used += kSubplotMarkerDoubles;
  return true;
}

namespace {

// One payload double holding a few bytes, the rest zero.
double PackBytes(const uint8_t* bytes, int count) {
  // The unused bytes are zeroed so that equal inputs give equal doubles. The result is a container
  // for bytes: its numeric value means nothing, and it has to be taken apart with PackedByte.
  uint8_t b[8] = {};
  std::memcpy(b, bytes, static_cast<size_t>(count));
  double d;
  std::memcpy(&d, b, 8);
  return d;
}

double PackColor(const Rgba& c) {
  const uint8_t b[4] = {c.r, c.g, c.b, c.a};
  return PackBytes(b, 4);
}

// Byte `byte` of a double's storage.
uint8_t PackedByte(double d, int byte) {
  uint8_t b[8];
  std::memcpy(b, &d, 8);
  return b[byte];
}

Rgba UnpackColor(double d) {
  return {PackedByte(d, 0), PackedByte(d, 1), PackedByte(d, 2), PackedByte(d, 3)};
}

}  // namespace

void PackStyleIntoRecord(const StyleRecord& style, double* list, int32_t record, bool shortForm) {
  double* p = list + record + kRecordHeaderDoubles;
  const uint8_t lineAndFlags[2] = {static_cast<uint8_t>(style.lineStyle), style.flags};
  p[kStyleLineWidth] = style.lineWidth;
  p[kStyleLineAndFlags] = PackBytes(lineAndFlags, 2);
  p[kStyleColor] = PackColor(style.color);
  p[kStyleFillColor] = PackColor(style.fillColor);
  // The short form ends here, so its records need room for the first four style doubles and
  // nothing of the marker.
  if (shortForm) return;
  const uint8_t marker = static_cast<uint8_t>(style.marker);
  p[kStyleMarkerSize] = style.markerSize;
  p[kStyleMarker] = PackBytes(&marker, 1);
  p[kStyleMarkerEdgeColor] = PackColor(style.markerEdgeColor);
  p[kStyleMarkerFaceColor] = PackColor(style.markerFaceColor);
}

void ReadPackedStyle(const double* packed, bool shortForm, StyleRecord* out) {
  out->lineWidth = DoubleToInt32Saturate(packed[kStyleLineWidth]);
  out->lineStyle = static_cast<char>(PackedByte(packed[kStyleLineAndFlags], 0));
  out->flags = PackedByte(packed[kStyleLineAndFlags], 1);
  // With the default colour flag set, the colours in the record are ignored and the line and fill
  // colours already in *out stay. The caller should therefore fill *out beforehand.
  const bool ownColors = (out->flags & kStyleDefaultColor) == 0;
  if (ownColors) {
    out->color = UnpackColor(packed[kStyleColor]);
    out->fillColor = UnpackColor(packed[kStyleFillColor]);
  }
  if (shortForm) return;
  out->markerSize = DoubleToInt32Saturate(packed[kStyleMarkerSize]);
  out->marker = static_cast<char>(PackedByte(packed[kStyleMarker], 0));
  if (ownColors) {
    out->markerEdgeColor = UnpackColor(packed[kStyleMarkerEdgeColor]);
    out->markerFaceColor = UnpackColor(packed[kStyleMarkerFaceColor]);
  } else if (out->marker != 0) {
    out->markerEdgeColor = {0, 0, 0, 255};
    out->markerFaceColor = {255, 255, 255, 255};
  }
}

int32_t HeapLength(const double* heap) {
  const int32_t length = LoadI32(heap);
  // A negative stored length reads as 0, so the walks over such a heap end at once.
  return length > 0 ? length : 0;
}

bool HeapCompacted(const double* heap) { return reinterpret_cast<const uint8_t*>(heap)[4] != 0; }

void InitDisplayListHeap(double* heap, int32_t length) {
  // The header is cleared before the length and the flag are written into it; the other order
  // would wipe them.
  heap[0] = 0;  // the bytes that carry nothing are zero
  SetHeapLength(heap, length);
  SetCompacted(heap, true);
  if (length <= 0) return;
  // The whole area starts as one free block. Its owner slot is written only if the block is long
  // enough to have one.
  SetBlockSize(heap, 0, -length);
  if (length >= kBlockHeadDoubles) heap[2] = -1;
}

bool FindDisplayListBlock(const double* heap, int32_t windowId, int32_t* dataPosition,
                          int32_t* dataLength) {
  // Negative ids are turned away before the search, so no window lookup can match a block by a
  // negative owner.
  const int32_t k = windowId >= 0 ? FindBlockOf(heap, windowId) : -1;
  if (k < 0) return false;
  if (dataPosition) *dataPosition = k + 3;
  if (dataLength) *dataLength = BlockSizeAt(heap, k, HeapLength(heap)) - kBlockHeadDoubles;
  return true;
}

bool FindOpenDisplayListBlock(const double* heap, int32_t* position, int32_t* capacity) {
  const int32_t k = FindBlockOf(heap, kOpenBlockOwner);
  if (k < 0) return false;
  if (position) *position = k + 2;
  if (capacity) *capacity = BlockSizeAt(heap, k, HeapLength(heap)) - kBlockHeadDoubles;
  return true;
}

void FindLargestFreeBlock(double* heap, bool allowCompaction, int32_t* dataPosition,
                          int32_t* capacity, int32_t* totalFree) {
  FreeSearch r = SearchFreeBlocks(heap);
  // Compaction must be worth its copying: the free space is scattered, is more than an eighth of
  // the area, and something was freed since the last time. Free blocks of 600, 500 and 400 in an
  // area of 8000 qualify, as 1500 exceeds both 1200 and 1000.
  if (allowCompaction && r.total > 2 * r.bestSize && r.total > HeapLength(heap) / 8 &&
      !HeapCompacted(heap)) {
    CompactDisplayListHeap(heap);
    // Compaction moves blocks, so the earlier search result is no longer valid.
    r = SearchFreeBlocks(heap);
  }
  // Without a free block the position is -1 and the capacity negative, which
  // OpenFreshDisplayListBlock tests for.
  if (dataPosition) *dataPosition = r.best >= 0 ? r.best + 3 : -1;
  if (capacity) *capacity = r.best >= 0 ? r.bestSize - kBlockHeadDoubles : -3;
  if (totalFree) *totalFree = r.total;
}

Status OpenDisplayListBlock(double* heap, int32_t windowId, int32_t* dataPosition, int32_t* used,
                            int32_t* capacity) {
  // This search also merges neighbouring free blocks, so the size read after the window's own
  // block further down covers the whole free run there.
  FreeSearch free = SearchFreeBlocks(heap);
  int32_t own = FindBlockOf(heap, windowId);
  const int32_t length = HeapLength(heap);
  if (own < 0) {
    // A window without a list starts an empty one in the largest free block.
    if (free.best < 0 || free.bestSize < kBlockHeadDoubles) return kKxPlotOverflow;
    ReserveBlock(heap, free.best);
    *dataPosition = free.best + 3;
    *used = 0;
    *capacity = free.bestSize - kBlockHeadDoubles;
    return kOk;
  }
  const int32_t s = BlockSizeAt(heap, own, length);
  const int32_t d = s - kBlockHeadDoubles;
  // Continue in place when the free block after it is large enough.
  const int32_t next = own + s;
  const int32_t nextSize = next < length ? BlockSizeAt(heap, next, length) : 0;
  // Growing in place saves the copy, but is done only if it offers at least half of all free
  // space. With d = 100, a free neighbour of 300 and 700 free in total, 400 passes against 350.
  if (nextSize < 0 && d + (-nextSize) >= free.total / 2) {
    // nextSize is negative, so subtracting it adds the neighbour to the block. The neighbour's
    // head becomes room for records too, which is why the capacity grows by its full size.
    SetBlockSize(heap, own, s - nextSize);
    heap[own + 2] = static_cast<double>(kOpenBlockOwner);
    *dataPosition = own + 3;
    *used = d;
    *capacity = d - nextSize;
    return kOk;
  }
  if (2 * (free.bestSize - kBlockHeadDoubles) < free.total) {
    // The three results are not used: the call is made for the compaction it may do. Blocks may
    // have moved, so both the free block and the window's own block are looked up again.
    int32_t position = 0, room = 0, total = 0;
    FindLargestFreeBlock(heap, true, &position, &room, &total);
    free = SearchFreeBlocks(heap);
    own = FindBlockOf(heap, windowId);
  }
  const int32_t room = free.bestSize - kBlockHeadDoubles;
  // The earlier records must fit whole: never cut a list inside a record.
  if (free.best < 0 || own < 0 || d > room) return kKxPlotOverflow;
  // The records are copied before the old block is freed. Freeing flips a sign without merging, so
  // free.best still denotes the same block when it is reserved next.
  std::memmove(heap + free.best + 3, heap + own + 3, static_cast<size_t>(d) * 8);
  FreeBlockAt(heap, own);
  ReserveBlock(heap, free.best);
  *dataPosition = free.best + 3;
  *used = d;
  *capacity = room;
  return kOk;
}

bool OpenFreshDisplayListBlock(double* heap, int32_t* dataPosition, int32_t* capacity) {
  int32_t position = -1, room = -3;
  FindLargestFreeBlock(heap, true, &position, &room, nullptr);
  if (position < 0 || room < 0) return false;
  // Subtracting 3 turns the data position back into the area index of the block.
  ReserveBlock(heap, position - 3);
  *dataPosition = position;
  *capacity = room;
  return true;
}

void CommitDisplayListBlock(int32_t dataPosition, double* heap, int32_t windowId, int32_t used) {
  const int32_t length = HeapLength(heap);
  const int32_t k = dataPosition - 3;
  // The block head is found from the data position alone, so a position outside the area, or a
  // block too short for a head, changes nothing.
  if (k < 0 || k >= length) return;
  const int32_t s = std::abs(BlockSizeAt(heap, k, length));
  if (s < kBlockHeadDoubles) return;
  // An empty list keeps no block: the whole reservation becomes free again.
  if (used <= 0) {
    SetBlockSize(heap, k, -s);
    SetCompacted(heap, false);
    return;
  }
  if (used > s - kBlockHeadDoubles) used = s - kBlockHeadDoubles;
  heap[k + 2] = static_cast<double>(windowId);
  const int32_t blockSize = used + kBlockHeadDoubles;
  // The unused end becomes a free block of its own: 500 reserved and a blockSize of 120 leave -380
  // at k + 120. The rest may be a single double, so just its size is written and no owner.
  if (s != blockSize) SetBlockSize(heap, k + blockSize, -(s - blockSize));
  SetBlockSize(heap, k, blockSize);
}

void FreeDisplayListBlock(double* heap, int32_t windowId) {
  const int32_t k = windowId >= 0 ? FindBlockOf(heap, windowId) : -1;
  if (k >= 0) FreeBlockAt(heap, k);
}

int32_t CompactDisplayListHeap(double* heap) {
  const int32_t length = HeapLength(heap);
  int32_t to = 0;
  for (int32_t k = 0; k < length;) {
    const int32_t s = BlockSizeAt(heap, k, length);
    if (s == 0) break;
    if (s > 0) {
      // The block moves with its size and owner. Source and target may overlap, hence memmove, and
      // as to is at most k, blocks not yet visited are not overwritten. Sizes 10, -20 and 30 end
      // as 10, 30 and -20.
      if (to != k) std::memmove(heap + to + 1, heap + k + 1, static_cast<size_t>(s) * 8);
      to += s;
    }
    k += std::abs(s);
  }
  if (to < length) {
    SetBlockSize(heap, to, -(length - to));
    if (length - to >= kBlockHeadDoubles) heap[to + 2] = -1;
  }
  SetCompacted(heap, true);
  // The result is the data position of the free tail; with no free space left it lies beyond the
  // area.
  return to + 3;
}

int32_t UsedDisplayListDoubles(const double* heap) {
  const int32_t length = HeapLength(heap);
  int32_t used = 0;
  for (int32_t k = 0; k < length;) {
    const int32_t s = BlockSizeAt(heap, k, length);
    if (s == 0) break;
    if (s > 0) used += s;
    k += std::abs(s);
  }
  return used;
}

int32_t DisplayListHeapExtent(const double* heap) {
  const int32_t length = HeapLength(heap);
  int32_t extent = 0;
  for (int32_t k = 0; k < length;) {
    const int32_t s = BlockSizeAt(heap, k, length);
    if (s == 0) return length;
    k += std::abs(s);
    // Free blocks count only when a used one follows: sizes 10, -20, 30 and -40 give 60. A damaged
    // chain gives the full length above, so that nothing in use is taken for free.
    if (s > 0) extent = k;
  }
  return extent;
}

void FreeDisplayListTail(double* heap, int32_t from) {
  const int32_t length = HeapLength(heap);
  if (from < 0 || from >= length) return;
  // Everything from here to the end becomes one free block, whatever it held. So from must be a
  // block boundary with nothing in use behind it, such as the result of DisplayListHeapExtent.
  SetBlockSize(heap, from, -(length - from));
  if (length - from >= kBlockHeadDoubles) heap[from + 2] = -1;
}

namespace {

// Sets the length of a heap to newLength; false when a shrink does not fit.
bool ChangeHeapLength(double* heap, int32_t newLength) {
  const int32_t length = HeapLength(heap);
  if (newLength == length) return true;
  if (newLength > length) {
    // The added space becomes a free block starting at the old end, so the memory for newLength
    // must already be there.
    SetBlockSize(heap, length, -(newLength - length));
    if (newLength - length >= kBlockHeadDoubles) heap[length + 2] = -1;
    SetHeapLength(heap, newLength);
    return true;
  }
  // Shrinking cuts from the end, so the blocks in use are first pushed to the front. Reducing 1000
  // to 400 with 300 in use leaves a free tail of 100.
  CompactDisplayListHeap(heap);
  const int32_t used = UsedDisplayListDoubles(heap);
  // The free tail needs at least one double for its size. On failure the length stays as it was,
  // though the blocks may have moved.
  if (used >= newLength) return false;
  SetBlockSize(heap, used, -(newLength - used));
  if (newLength - used >= kBlockHeadDoubles) heap[used + 2] = -1;
  SetHeapLength(heap, newLength);
  return true;
}

}  // namespace

Status ResizeDisplayListHeap(int32_t regionDoubles, double* heap) {
  return ChangeHeapLength(heap, regionDoubles - 4) ? kOk : kKxExhaustedResources;
}

// Area doubles up to the end of the last block in use (the open block
// included); the whole length when the chain is damaged.
int32_t EndOfUsedBlocks(const double* heap) {
  const int32_t length = HeapLength(heap);
  int32_t end = 0;
  for (int32_t k = 0; k < length;) {
    const int32_t s = BlockSizeAt(heap, k, length);
    if (s == 0) return length;
    if (s > 0) end = k + s;
    k += std::abs(s);
  }
  return end;
}

// Only the blocks up to the last one in use move: the free space after
// them is laid out again at the new place as the heap takes its length.
void MoveDisplayListHeap(double* newPlace, const double* oldPlace, int32_t regionDoubles) {
  // The end is worked out before the move, which may overwrite the old place when the two regions
  // overlap.
  const int32_t end = EndOfUsedBlocks(oldPlace);
  if (newPlace != oldPlace) {
    // The extra double is the header in front of the area.
    std::memmove(newPlace, oldPlace, (static_cast<size_t>(end) + 1) * 8);
  }
  FitMovedDisplayListHeap(newPlace, end, regionDoubles);
}

void FitMovedDisplayListHeap(double* heap, int32_t end, int32_t regionDoubles) {
  // With the length set to the end of the used blocks, the change to the full length adds the rest
  // as one fresh free block.
  SetHeapLength(heap, end);
  ChangeHeapLength(heap, regionDoubles - 4);
}

bool DisplayListHeapIsSound(const double* heap, int32_t doubles, const int32_t* owners,
                            int32_t ownerCount) {
  if (doubles < 1) return false;
  // The raw value is read here, since HeapLength would turn a negative length into 0 and hide it.
  const int32_t length = LoadI32(heap);
  if (length < 0 || length != doubles - 1) return false;
  std::vector<bool> seen(static_cast<size_t>(ownerCount > 0 ? ownerCount : 0), false);
  for (int32_t k = 0; k < length;) {
    const int32_t s = BlockSizeAt(heap, k, length);
    if (s == 0) return false;
    if (s > 0) {
      int32_t owner = 0;
      if (s < kBlockHeadDoubles || !DoubleToInt32Exact(heap[k + 2], &owner)) return false;
      int32_t found = -1;
      for (int32_t j = 0; j < ownerCount && found < 0; ++j) {
        if (owners[j] == owner) found = j;
      }
      // Each used block must belong to a listed owner, and no owner may have two. Free blocks need
      // just a usable size.
      if (found < 0 || seen[static_cast<size_t>(found)]) return false;
      seen[static_cast<size_t>(found)] = true;
    }
    k += std::abs(s);
  }
  return true;
}

}  // namespace kx
