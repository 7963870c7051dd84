// Boxes (shares.h): the walks over the boxes a value holds, the value laid
// flat out of its block, and the holders its boxes are of the blocks they
// name.
#pragma once

#include <cstdint>

#include "engine/values/shares.h"

namespace kx {

// A list, cell array, structure or structure array of at least this many
// cells stored into an element or a field is boxed: below it the copy
// costs less than the block a box needs.
constexpr int32_t kBoxMinCells = 64;
// kBoxMinCells; the test configuration reads it from the environment
// variable KX_BOX_MIN_CELLS when set, so that the tests can run with every
// stored container boxed.
int32_t BoxMinCells();

// Calls visit(box) for every box among the records of a container's data
// (`cells` cells from `data`), at any depth inside the block: a walk in
// record order that steps into every container it meets and over every
// other record. A record that runs past the data ends the walk.
template <typename Visit>
void ForEachBoxWithin(const double* data, int64_t cells, Visit&& visit) {
  for (int64_t at = 0; at + 2 <= cells;) {
    const ElementHeader h = ReadRecordHeader(data + at);
    if (h.cells < 0 || at + 2 + int64_t{h.cells} > cells) return;
    if (h.flags == kFlagBoxed) visit(data + at);
    // A container's records follow its header: the walk goes on into them.
    at += h.flags == kFlagContainer ? 2 : 2 + int64_t{h.cells};
  }
}

// The same for the value of the record at place: its own boxes when it is a
// container, none for another value; the box itself when it is one.
template <typename Visit>
void ForEachBoxOfRecord(InterpreterContext* ctx, ValuePlace place, Visit&& visit) {
  const double* record = PlaceRecord(ctx, place);
  const ElementHeader h = ReadRecordHeader(record);
  if (h.flags == kFlagBoxed) {
    visit(record);
  } else if (h.flags == kFlagContainer) {
    ForEachBoxWithin(record + 2, h.cells, visit);
  }
}

// The descriptor of the value of the record at place as it reads out of its
// block: the record's own, with every box's value laid in its place (a box
// at place reads as the value it names). kErrDataOverflow when the value
// laid flat exceeds what a value can hold, kErrIllegal for a box naming no
// value block.
Status PlaceValueOutDescriptor(InterpreterContext* ctx, ValuePlace place, ValueDescriptor* d);

// Copies the value of the record at place, laid flat, to `to`: the first
// `cells` cells of it (PlaceValueOutDescriptor's count for all). 0 when
// done, else the stop test's status with the copy incomplete.
Status CopyPlaceValueOut(InterpreterContext* ctx, ValuePlace place, int64_t cells, double* to,
                         CopyOutPoll poll);

// The same for a container record read where it lies in the heap, whose
// block the reader does not know (an element of a shared value entered
// through ElementValueRecord): its descriptor laid flat, and the flat copy
// of its `cells` cells (the descriptor's count), made at once.
Status HeapRecordValueOutDescriptor(InterpreterContext* ctx, const double* record,
                                    ValueDescriptor* d);
void CopyHeapRecordValueOut(InterpreterContext* ctx, const double* record, int64_t cells,
                            double* to);

// One holder more of the block each box among the records of `cells` data
// cells at `data` names (a copy of those records made, into a block of
// `into`, which is marked as holding boxes when one is found).
void AddBoxHoldersWithin(InterpreterContext* ctx, int32_t into, int64_t data, int64_t cells);

}  // namespace kx
