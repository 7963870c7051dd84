// The room behind the rows of a matrix grown by columns (a room of
// value_room.h): matrices lie row by row, so a new column puts an element at
// the end of every row and would move all rows but the first. A real matrix
// held by a variable that grows by columns (`x(:,end+1) = v`) instead lies
// with each row `stride` elements apart in its block, twice its columns, so
// that the next columns fill the room behind the rows without moving them.
// The value's header, its size and its cell count are the value's; only the
// rows but the first lie further on.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/machine/ref.h"
#include "engine/status/status.h"
#include "engine/machine/subscript.h"

namespace kx {

// Lays the rows of the matrix of the room end to end again; the room's slot
// stays.
void CloseColumnRoom(InterpreterContext* ctx, ValueRoom* room);

// Whether the real array `old`, the value of the block a frame slot holds
// alone (t), grows to ndims x dims by columns alone: a matrix of two rows
// or more given columns at its end.
bool GrowsByColumns(InterpreterContext* ctx, const RefTarget& t, const ArrayLayout& old,
                    int32_t ndims, const int32_t* dims);

// Gives the matrix `old` (see GrowsByColumns) `cols` columns, the new ones
// zero: into the room behind its rows, made (twice the columns) when there
// is none or too little. *grown receives its layout in storage: dims[1] is
// the elements a row takes in the block, which strides the writes.
Status GrowColumnsInRoom(InterpreterContext* ctx, RefTarget* t, const ArrayLayout& old,
                         int32_t cols, ArrayLayout* grown);

}  // namespace kx
