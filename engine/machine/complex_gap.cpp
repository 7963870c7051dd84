// The gap of a complex array grown at its end: room between its real and
// its imaginary part, so that neither moves when an element is appended.
#include "engine/machine/complex_gap.h"

#include <cstring>

#include "engine/values/heap.h"
#include "engine/values/push.h"
#include "engine/values/shares.h"
#include "engine/machine/subscript.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/value_room.h"

namespace kx {

namespace {

// Complex arrays whose parts are shorter move the imaginary part at every
// growth: the move is short.
constexpr int64_t kImagGapMinBytes = 2048;

uint8_t* BlockBytes(InterpreterContext* ctx, int32_t block) {
  return reinterpret_cast<uint8_t*>(ctx->heapBase + block);
}

// Whether the open gap r of the complex array of block has room for
// g.numel elements in both parts.
bool ImagGapHolds(InterpreterContext* ctx, const ValueRoom& r, const ComplexGrowth& g) {
  const int64_t length = HeapBlockLength(ctx, r.block);
  const int64_t realRoom = (int64_t{r.imagAt} - g.dataAt) * 8 / g.elementBytes;
  const int64_t imagRoom = (length - r.imagAt) * 8 / g.elementBytes;
  return g.numel <= realRoom && g.numel <= imagRoom;
}

// Opens the gap of the complex array of block (laid out end to end): the
// block grows for twice the new elements in each part, and the imaginary
// part moves to the middle of the room behind the real part.
ValueRoom* OpenImagGap(InterpreterContext* ctx, int32_t* holder, int32_t* block,
                       const ComplexGrowth& g) {
  const int64_t partCells = (2 * g.numel * g.elementBytes + 7) / 8;
  if (!GrowBlockForRoom(ctx, holder, block, g.dataAt + 2 * partCells)) return nullptr;
  const int32_t length = HeapBlockLength(ctx, *block);
  const int32_t at = g.dataAt + (length - g.dataAt) / 2;
  uint8_t* base = BlockBytes(ctx, *block);
  const int64_t part = g.oldNumel * g.elementBytes;
  std::memmove(base + int64_t{at} * 8, base + int64_t{g.dataAt} * 8 + part,
               static_cast<size_t>(part));
  ValueRoom* r = OpenRoomSlot(ctx, *block, kRoomImag);
  r->imagAt = at;
  return r;
}

}  // namespace

void CloseImagGap(InterpreterContext* ctx, ValueRoom* r) {
  double* base = ctx->heapBase + r->block;
  const ElementHeader h = ReadRecordHeader(base);
  ArrayLayout v;
  if (ReadArrayLayout(ValueDescriptor{h.flags, h.cells, h.aux}, base + kElementHeaderCells, &v) !=
          0 ||
      v.im == nullptr) {
    return;  // the value was replaced whole: nothing lies apart
  }
  std::memmove(v.im, BlockBytes(ctx, r->block) + int64_t{r->imagAt} * 8,
               static_cast<size_t>(v.numel * v.elementBytes));
}

Status GrowComplexInGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int32_t offset,
                        const ComplexGrowth& g, bool* done) {
  *done = false;
  // An array inside a container grows the usual way (its container's gaps
  // take the cells).
  if (offset != 0) return kOk;
  ValueRoom* r = OpenRoomOf(ctx, *block);
  if (r == nullptr || r->kind != kRoomImag || !ImagGapHolds(ctx, *r, g)) {
    if (r != nullptr && r->kind == kRoomImag) {
      CloseImagGap(ctx, r);  // used up: a larger one opens
      ReleaseRoomSlot(ctx, r);
    } else if (r != nullptr) {
      CloseRoomOf(ctx, *block);
    }
    if (!MayHoldRoom(ctx, holder, *block) || g.numel * g.elementBytes < kImagGapMinBytes ||
        SkipsRoom(ctx, *block)) {
      return kOk;
    }
    r = OpenImagGap(ctx, holder, block, g);
    if (r == nullptr) return kOk;
  }
  uint8_t* real = BlockBytes(ctx, *block) + int64_t{g.dataAt} * 8;
  uint8_t* imag = BlockBytes(ctx, *block) + int64_t{r->imagAt} * 8;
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

bool AppendToComplexRowInGap(InterpreterContext* ctx, int32_t* holder, int32_t* block,
                             const ArrayLayout& x) {
  ArrayLayout e;
  if (ReadArrayLayout(ValueDescriptorAt(ctx, 0), ValueDataAt(ctx, 0), &e) != 0 || x.ndims != 2 ||
      x.dims[0] != 1 || !x.complex || e.ndims != 2 || e.dims[0] != 1 || e.numel < 1 ||
      e.elementBytes != x.elementBytes) {
    return false;
  }
  const int64_t numel = x.numel + e.numel;
  const int32_t header = x.kind < 0 ? 0 : ArrayHeaderCells(2);
  const int64_t cells = header + (2 * numel * x.elementBytes + 7) / 8;
  if (numel > kMaxFloatElements || cells > INT32_MAX) return false;
  const ComplexGrowth g{kElementHeaderCells + header, x.elementBytes, x.numel, numel,
                        static_cast<int32_t>(cells)};
  bool done = false;
  if (GrowComplexInGap(ctx, holder, block, 0, g, &done) != 0 || !done) return false;
  // The size: a plain complex matrix's columns, a typed array's header.
  double* record = ctx->heapBase + *block;
  const int32_t dims[2] = {1, static_cast<int32_t>(numel)};
  if (x.kind < 0) {
    const ElementHeader h = ReadRecordHeader(record);
    WriteRecordHeader(record, h.flags, h.cells, dims[1], h.key);
  } else {
    WriteArrayHeader(record + kElementHeaderCells, x.code, 2, dims);
  }
  // e again: the growth may have moved the heap's blocks.
  if (ReadArrayLayout(ValueDescriptorAt(ctx, 0), ValueDataAt(ctx, 0), &e) != 0) return false;
  const int64_t kept = x.numel * x.elementBytes;
  const auto bytes = static_cast<size_t>(e.numel * e.elementBytes);
  std::memcpy(BlockBytes(ctx, *block) + int64_t{g.dataAt} * 8 + kept, e.re, bytes);
  if (e.im != nullptr) std::memcpy(ImagPartOf(ctx, *block, 0) + kept, e.im, bytes);
  PopValues(ctx, 1);
  return true;
}

uint8_t* ImagPartOf(InterpreterContext* ctx, int32_t block, int32_t offset) {
  if (offset != 0) return nullptr;
  const ValueRoom* r = OpenRoomOf(ctx, block);
  if (r == nullptr || r->kind != kRoomImag) return nullptr;
  return BlockBytes(ctx, block) + int64_t{r->imagAt} * 8;
}

}  // namespace kx
