// Boxes: the value of a record laid flat out of its block, and the holders
// boxes are of the blocks they name.
#include "engine/values/boxes.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/values/break_poll.h"
#include "engine/values/invariant.h"
#include "engine/values/value_hooks.h"

namespace kx {

namespace {

constexpr int32_t kHeaderCells = 2;  // a record's (or a variable block's) header

// Whether block is a value block whose root record lies whole in it: what a
// box must name.
bool IsBoxableBlock(InterpreterContext* ctx, int32_t block) {
  const int32_t length = block >= 0 ? HeapBlockLength(ctx, block) : -1;
  if (length < kHeaderCells) return false;
  const ElementHeader h = ReadRecordHeader(ctx->heapBase + block);
  return h.cells >= 0 && int64_t{h.cells} + kHeaderCells <= length && h.flags != kFlagBoxed &&
         h.flags != kFlagVariableReference;
}

// Adds to *total the cells each box of the value at place adds laid flat,
// and those of the boxes in the blocks they name, through a work list (a
// degenerate tree is as deep as it is long). False for a damaged box or a
// total beyond a value's.
bool AddBoxedCells(InterpreterContext* ctx, ValuePlace place, int64_t* total) {
  std::vector<int32_t> work;
  bool damaged = false;
  auto note = [&](const double* box) {
    const int32_t target = BoxTarget(box);
    if (!IsBoxableBlock(ctx, target)) {
      damaged = true;
      return;
    }
    *total += ReadRecordHeader(ctx->heapBase + target).cells - int64_t{kBoxCells};
    work.push_back(target);
  };
  ForEachBoxOfRecord(ctx, place, note);
  while (!work.empty() && !damaged && *total <= INT32_MAX) {
    const int32_t block = work.back();
    work.pop_back();
    if (BlockHoldsBoxes(ctx, block)) ForEachBoxOfRecord(ctx, ValuePlace{block, 0}, note);
  }
  return !damaged && *total <= INT32_MAX;
}

// One step of the flat copy: the rest of a container's records to copy,
// [from, end) as heap cell indices, and where its header was written in
// the copy (-1: the value's own data, which has no header there).
struct FlatCopyStep {
  int64_t from;
  int64_t end;
  int64_t header;
};

// Copies n cells, polled for untrusted code's budget when asked and long.
Status CopyRun(InterpreterContext* ctx, double* to, const double* from, int64_t n,
               CopyOutPoll poll) {
  if (poll == CopyOutPoll::kPolled && n > kPolledCopyCells) {
    return MachineHooks().copyCellsPolled(ctx, to, from, n, MachineHooks().pollLongBuiltin);
  }
  if (n > 0) std::memmove(to, from, static_cast<size_t>(n) * 8);
  return kOk;
}

// Writes a container's header into the copy at `at`, its cells counted
// once the records inside are written.
void WriteOpenHeader(double* to, int64_t at, const ElementHeader& h, int32_t key) {
  WriteRecordHeader(to + at, h.flags, 0, h.aux, key);
}

void CloseHeader(double* to, const FlatCopyStep& step, int64_t out) {
  if (step.header < 0) return;
  int32_t cells = static_cast<int32_t>(out - step.header - kHeaderCells);
  std::memcpy(reinterpret_cast<uint8_t*>(to + step.header) + 4, &cells, 4);
}

// The flat copy of the container data [from, from + cells) of the heap into
// `out`: each box's value in place of the box, each container's count of
// cells that of its records laid flat. Through a work list; nothing in the
// heap moves meanwhile. The cells written: *written.
Status CopyFlatRecords(InterpreterContext* ctx, int64_t from, int64_t cells, double* out,
                       CopyOutPoll poll, int64_t* written) {
  std::vector<FlatCopyStep> steps{{from, from + cells, -1}};
  int64_t at = 0;
  const double* heap = ctx->heapBase;
  while (!steps.empty()) {
    FlatCopyStep& step = steps.back();
    if (step.from >= step.end) {
      CloseHeader(out, step, at);
      steps.pop_back();
      continue;
    }
    const ElementHeader h = ReadRecordHeader(heap + step.from);
    if (h.flags == kFlagBoxed) {
      const int32_t target = BoxTarget(heap + step.from);
      const ElementHeader th = ReadRecordHeader(heap + target);
      step.from += kHeaderCells + kBoxCells;
      WriteOpenHeader(out, at, th, h.key);
      const int64_t header = at;
      at += kHeaderCells;
      if (th.flags == kFlagContainer) {
        steps.push_back(
            {int64_t{target} + kHeaderCells, int64_t{target} + kHeaderCells + th.cells, header});
      } else {
        const Status status = CopyRun(ctx, out + at, heap + target + kHeaderCells, th.cells, poll);
        if (status != 0) return status;
        at += th.cells;
        CloseHeader(out, FlatCopyStep{0, 0, header}, at);
      }
    } else if (h.flags == kFlagContainer) {
      const int64_t inside = step.from + kHeaderCells;
      step.from = inside + h.cells;
      WriteOpenHeader(out, at, h, h.key);
      steps.push_back({inside, inside + h.cells, at});
      at += kHeaderCells;
    } else {
      const int64_t n = kHeaderCells + int64_t{h.cells};
      const Status status = CopyRun(ctx, out + at, heap + step.from, n, poll);
      if (status != 0) return status;
      step.from += n;
      at += n;
    }
  }
  *written = at;
  return kOk;
}

}  // namespace

int32_t BoxMinCells() {
#if defined(KX_CHECK_INVARIANTS) && KX_CHECK_INVARIANTS
  static const int32_t cells = [] {
    const char* text = std::getenv("KX_BOX_MIN_CELLS");
    return text != nullptr && *text != 0 ? static_cast<int32_t>(std::atol(text)) : kBoxMinCells;
  }();
  return cells;
#else
  return kBoxMinCells;
#endif
}

Status PlaceValueOutDescriptor(InterpreterContext* ctx, ValuePlace place, ValueDescriptor* d) {
  *d = PlaceDescriptor(ctx, place);
  if (!BlockHoldsBoxes(ctx, place.block)) return kOk;
  if (d->flags == kFlagBoxed) {
    const int32_t target = BoxTarget(PlaceRecord(ctx, place));
    if (!IsBoxableBlock(ctx, target)) return kErrIllegal;
    *d = PlaceDescriptor(ctx, ValuePlace{target, 0});
    place = ValuePlace{target, 0};
    if (!BlockHoldsBoxes(ctx, target)) return kOk;
  }
  int64_t total = d->cells;
  if (!AddBoxedCells(ctx, place, &total)) {
    return total > INT32_MAX ? kErrDataOverflow : kErrIllegal;
  }
  d->cells = static_cast<int32_t>(total);
  return kOk;
}

Status CopyPlaceValueOut(InterpreterContext* ctx, ValuePlace place, int64_t cells, double* to,
                         CopyOutPoll poll) {
  const double* record = PlaceRecord(ctx, place);
  if (!BlockHoldsBoxes(ctx, place.block)) return CopyRecordValueOut(ctx, record, cells, to, poll);
  ElementHeader h = ReadRecordHeader(record);
  if (h.flags == kFlagBoxed) {
    place = ValuePlace{BoxTarget(record), 0};
    record = PlaceRecord(ctx, place);
    h = ReadRecordHeader(record);
  }
  // Only a container holds boxes; a part of one is never asked for.
  if (h.flags != kFlagContainer || !BlockHoldsBoxes(ctx, place.block)) {
    return CopyRecordValueOut(ctx, record, cells, to, poll);
  }
  int64_t written = 0;
  const Status status = CopyFlatRecords(ctx, int64_t{place.block} + place.offset + kHeaderCells,
                                        h.cells, to, poll, &written);
  KX_INVARIANT(status != 0 || written == cells);
  return status;
}

Status HeapRecordValueOutDescriptor(InterpreterContext* ctx, const double* record,
                                    ValueDescriptor* d) {
  const ElementHeader h = ReadRecordHeader(record);
  *d = ValueDescriptor{h.flags, h.cells, h.aux};
  int64_t total = h.cells;
  // A place counted from the heap's start: the record's own block is not known.
  const ValuePlace at{0, static_cast<int32_t>(record - ctx->heapBase)};
  if (!AddBoxedCells(ctx, at, &total)) {
    return total > INT32_MAX ? kErrDataOverflow : kErrIllegal;
  }
  d->cells = static_cast<int32_t>(total);
  return kOk;
}

void CopyHeapRecordValueOut(InterpreterContext* ctx, const double* record, int64_t cells,
                            double* to) {
  const ElementHeader h = ReadRecordHeader(record);
  int64_t written = 0;
  // At once: never stops.
  (void)CopyFlatRecords(ctx, (record - ctx->heapBase) + kHeaderCells, h.cells, to,
                        CopyOutPoll::kAtOnce, &written);
  KX_INVARIANT(written == cells);
}

void AddBoxHoldersWithin(InterpreterContext* ctx, int32_t into, int64_t data, int64_t cells) {
  bool found = false;
  ForEachBoxWithin(ctx->heapBase + data, cells, [&](const double* box) {
    found = true;
    AddHolder(ctx, BoxTarget(box));
  });
  if (found) MarkBlockHoldingBoxes(ctx, into);
}

bool ValueHoldsBox(const ValueDescriptor& d, const double* data) {
  if (d.flags == kFlagBoxed) return true;
  if (d.flags != kFlagContainer) return false;
  bool found = false;
  ForEachBoxWithin(data, d.cells, [&](const double*) { found = true; });
  return found;
}

}  // namespace kx
