// The gaps of a list, cell array or structure array whose elements change
// size (the elements of a structure array: the fields of its structures),
// at any depth of a value (a room of value_room.h): cells kept inside the
// container's data between its records, each gap marked by its first cell
// (kRoomMarker), so that a record that grows takes its cells from the gap
// behind its element, which a write pulls there from further on, instead
// of moving every record behind it. Gaps lie behind every few records and
// behind the element written last, so that a container written in any
// order moves few records a write. The records' cell counts are the
// value's; the element indexes of the gaps' container and of the
// containers around it hold where the records lie (element_index.h), and a
// walk steps over the marked gaps (NextRecordAt).
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// Lays the records of the gaps' container end to end again, and what lies
// behind the container with them (references on the running stack follow
// their records, and so does *offset, a record of the block, when given).
// The room's slot stays.
void LayOutElementGaps(InterpreterContext* ctx, ValueRoom* room, int32_t* offset);
inline void CloseElementGap(InterpreterContext* ctx, ValueRoom* room) {
  LayOutElementGaps(ctx, room, nullptr);
}

// References on the running stack to records of block in the cells
// [from, to) follow them: they moved by delta.
void NoteStackReferencesMoved(InterpreterContext* ctx, int32_t block, int32_t from, int32_t to,
                              int32_t delta);
// References on the running stack to the records of block `from` follow
// the value, grown into block `to`.
void NoteStackReferencesRegrown(InterpreterContext* ctx, int32_t from, int32_t to);

// The record of a variable's block at *offset, of oldCells data cells,
// changes by delta cells; enclosing[0 .. depth - 1] are the offsets of the
// containers around it, the value's root first. When the value is held by a
// variable alone (*holder) and the records behind this one are many, the
// record grows or shrinks into the gaps of the deepest long container
// around it: only the records between the record and the gap behind its
// element move, and those the gap is pulled past. *block, *offset and the
// enclosing offsets follow their records. *done is false when the record
// must change the usual way instead: nothing changed then, but the block's
// room closed.
Status ResizeRecordInGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int32_t* offset,
                         int32_t* enclosing, int32_t depth, int32_t oldCells, int32_t delta,
                         bool* done);

}  // namespace kx
