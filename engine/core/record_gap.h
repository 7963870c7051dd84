// The gaps values keep while they grow (the rooms of value_room.h that lie
// inside a value):
// - the gap of a list, cell array or structure array whose elements change
//   size (the elements of a structure array: the fields of its structures),
//   at any depth of the value: cells kept inside the container's data, right
//   behind the element that holds the record last resized, so that a record
//   that grows takes its new cells from the gap instead of moving every
//   record behind it. The records' cell counts are the value's; the records
//   behind the gap lie its cells further on, and the element indexes of the
//   gap's container and of the containers around it hold where they lie
//   (element_index.h);
// - the gap of a complex array grown at its end: room between its real and
//   its imaginary part, so that neither moves when an element is appended.
//   Only the array read of an indexed assignment (ReadArrayRecord, through
//   ImagPartOf) knows where the imaginary part lies.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/status.h"

namespace kx {

// Lays the value of an element gap, or of a complex array's gap, end to end
// again (the records behind the gap, or the imaginary part, move back;
// references on the running stack follow them). The room's slot stays.
void CloseElementGap(InterpreterContext* ctx, ValueRoom* room);
void CloseImagGap(InterpreterContext* ctx, ValueRoom* room);

// The record of a variable's block at *offset, of oldCells data cells,
// changes by delta cells; enclosing[0 .. depth - 1] are the offsets of the
// containers around it, the value's root first. When the value is held by a
// variable alone (*holder) and the records behind this one are many, the
// record grows or shrinks into a gap of the deepest long container around
// it, kept behind the element of that container that holds the record (a
// gap is made when there is none, with room for many growths): only the
// records between the record and the gap move. *block, *offset and the
// enclosing offsets follow their records. *done is false when the record
// must change the usual way instead: nothing changed then, but the block's
// room closed.
Status ResizeRecordInGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int32_t* offset,
                         int32_t* enclosing, int32_t depth, int32_t oldCells, int32_t delta,
                         bool* done);

// A complex array that grows at its end, the whole value of a variable's
// block: where its parts lie and how many elements it has and will have.
struct ComplexGrowth {
  int32_t dataAt;        // cell of the block where the real part starts
  int32_t elementBytes;  // bytes of one part of one element
  int64_t oldNumel;
  int64_t numel;
  int32_t cells;  // the grown record's data cells
};

// The complex array at `offset` of *block grows: when the block is the one
// a variable holds alone (*holder), its imaginary part lies apart from its
// real part, with room for both to grow (a gap between them), and the new
// elements are zero; *block follows the record. *done is false when the
// record must grow the usual way instead (the block's room closed).
Status GrowComplexInGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int32_t offset,
                        const ComplexGrowth& g, bool* done);

// Where the imaginary part of the complex array at `offset` of block lies
// when it lies apart from the real part; null otherwise.
uint8_t* ImagPartOf(InterpreterContext* ctx, int32_t block, int32_t offset);

}  // namespace kx
