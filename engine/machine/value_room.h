// The room a value keeps inside its variable block while it grows, one
// slot of the context's table a value (ctx->rooms):
// - a gap behind an element of a list, cell array or structure array that
//   changes size (record_gap.h), so that the elements behind it stay put;
// - a gap between the real and the imaginary part of a complex array grown
//   at its end (complex_gap.h), so that neither part moves;
// - room behind the rows of a matrix grown by columns (column_room.h).
// The room is never part of the value: its header and record counts are
// the value's, and no room is ever written out.
//
// When a value's room closes (the value laid end to end again), and only
// then:
// - the value is read whole: pushed on a stack, shared or copied, which is
//   how it is captured, passed to a function, returned, shown or compared
//   (HolderPlace, PushTargetValue of a record that holds the room), or read
//   by an operation that walks or copies the record holding the room and
//   has no index to cross it;
// - it gains a second holder (AddHolder): a block that holds room is held by
//   its variable alone, so no shared value or view names a record of it;
// - it is moved (its block grows into a new one, the heap gives spare room
//   back), or another value's room takes its slot when all are in use;
// - a whole value is stored over it (the room is then forgotten);
// - the running code leaves the machine: the outermost run ends, stops or
//   fails, a host call, a debugger or another execution state runs; so
//   images, dumps, undo levels and exchange text, which are taken between
//   runs, see every value end to end.
// Any other instruction leaves it open: writes and reads of other values,
// calls of user functions, anonymous functions, library builtins and
// callbacks. An element assignment into the value, the size of the value
// (`end`) and a read of one element reach its records through the
// container's element index, which knows where the records behind a gap
// lie (element_index.h); references on the running stack follow the
// records they name.
//
// A room opens only for a value held by a frame's slot or by a global's or
// persistent's entry, and only while no other execution state exists.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/machine/context.h"
#include "engine/machine_tables/value.h"
#include "engine/values/containers.h"
#include "engine/values/element_index.h"
#include "engine/values/room_gaps.h"

namespace kx {

// Cells the block's gap adds to the record at offset (0 when it holds none).
int32_t GapCellsWithin(InterpreterContext* ctx, int32_t block, int32_t offset);

// Closes the room of block (kAllBlocks: every room), the value laid end to
// end.
void CloseRoomOf(InterpreterContext* ctx, int32_t block);
// Closes the room of block when the record at *offset holds it (any room of
// the value for offset 0); *offset follows its record.
void CloseRoomWithin(InterpreterContext* ctx, int32_t block, int32_t* offset);
// Closes the room of block, *offset (a record of block) following its
// record.
void CloseRoomFollowing(InterpreterContext* ctx, int32_t block, int32_t* offset);
// Forgets the room of a block whose contents are gone (freed, rewritten
// whole), or of every block (kAllBlocks): nothing moves.
void ForgetRoomOf(InterpreterContext* ctx, int32_t block);

// Whether a room may open in block, held by *holder: a frame's slot or a
// global's or persistent's entry that names the block itself, and no other
// execution state.
bool MayHoldRoom(InterpreterContext* ctx, const int32_t* holder, int32_t block);
// Whether the next write of block is to be made without room (the last one
// closed too soon): counts it.
bool SkipsRoom(InterpreterContext* ctx, int32_t block);
// A slot for a new room of block: its own, a free one, or the least
// recently used one, whose room closes first. Marked open with kind.
ValueRoom* OpenRoomSlot(InterpreterContext* ctx, int32_t block, RoomKind kind);
// Notes a write through the room.
void NoteRoomWrite(InterpreterContext* ctx, ValueRoom* r);
// The room's slot goes (nothing moved: its room is used up or laid out).
void ReleaseRoomSlot(InterpreterContext* ctx, ValueRoom* r);
// Closes the room r whose value its own code has just laid end to end (a
// value read whole right after its first write makes the next writes skip
// making room, as CloseRoomOf does).
void CloseRoomLaidOut(InterpreterContext* ctx, ValueRoom* r);
// Grows block for `need` cells, its value kept, *holder and *block naming
// the block it moved to. False when the heap has no room: a room that does
// not fit is no shortage, nothing is noted.
bool GrowBlockForRoom(InterpreterContext* ctx, int32_t* holder, int32_t* block, int64_t need);

}  // namespace kx
